// The colour picker's record, its picking rules, the image view, the builder and the steps,
// the pen colour swatches, and the installation of the palette and the picker.
#include "app/panels/ColorPicker.h"

#include "app/core/PackedColor.h"
#include "app/options/AppOptions.h"
#include "app/options/OptionServices.h"
#include "app/panels/PanelCalls.h"
#include "app/panels/Palette.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/render/RenderSystem.h"
#include "app/render/RgbaImage.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/MenuServices.h"
#include "app/shell/QuickMenuServices.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenLibrary.h"
#include "app/tools/ToolDataStore.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ComboBox.h"
#include "app/ui/KeyState.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/SimpleSlider.h"
#include "app/ui/TextManager.h"

#include "comms/core/cHookRegistry.h"
#include "comms/core/cIO.h"
#include "comms/platform/cLog.h"
#include "comms/core/cStr.h"
#include "comms/image/cImageIO.h"
#include "comms/render/RenderLookup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using comms::cVec2;
using comms::cVec3;
using comms::cVec4;
using panels::Call;

namespace {

constexpr float Pi = 3.14159265358979f;

// Callbacks carry the record as an intptr_t argument, and each step turns it back here. The record
// must therefore outlive the widgets whose callbacks hold it.
ColorPickStruct *Rec(intptr_t r) { return reinterpret_cast<ColorPickStruct *>(r); }

// Vectors on the colour side hold blue in x, green in y and red in z; on the other side x is the
// hue in degrees, and y and z are saturation and value in 0..1.
cVec3 ToRgb(cVec3 hsv) {
    cVec3 c;
    HSVtoRGB(hsv, c);
    return c;
}

cVec3 ToHsv(cVec3 c) {
    cVec3 h;
    RGBtoHSV(c, h);
    return h;
}

// A packed colour of a blue, green, red vector 0..1, opaque.
uint32_t Packed(const cVec3 &c) {
    cVec4 v(c.x * 255, c.y * 255, c.z * 255, 255);
    return V4D2DW(v);
}

// atan2 gives -180..180, so a negative result is moved up a full turn: dy = -1, dx = 0 gives -90
// and comes back as 270. Both the picking and the marker code use y growing downward, so their
// angles agree.
float Degrees(float dy, float dx) {
    float h = std::atan2(dy, dx) * 180 / Pi;
    return h < 0 ? h + 360 : h;
}

// An angle brought into -45..45 degrees (radians) by steps of 90.
float IntoQuarter(float a) {
    const float q = Pi / 2;
    // fmod first brings the angle within one turn, so the loops below take only a few steps
    // however large the input is. For example 100 degrees becomes 10.
    a = std::fmod(a, 2 * Pi);
    while (a > Pi / 4) {
        a -= q;
    }
    while (a < -Pi / 4) {
        a += q;
    }
    return a;
}

// The platform clipboard's image as ARGB words, rows from the bottom.
bool PasteFromPlatform(std::vector<uint32_t> &Argb, int &Width, int &Height) {
    // The output arguments are written only after the image has been fetched and converted, so a
    // failed paste leaves the caller's values as they were.
    comms::cImage I;
    if (!comms::cIO::CopyFromClipboard(&I) || I.Width <= 0 || I.Height <= 0 || !I.ToFormat(comms::cFormat::Rgba8)) {
        return false;
    }
    const size_t n = size_t(I.Width) * size_t(I.Height);
    const unsigned char *p = I.GetPixels(0);
    Argb.resize(n);
    for (size_t i = 0; i < n; i++, p += 4) {
        // The converted bytes come as red, green, blue, alpha and go into one word with alpha on
        // top: 10, 20, 30, 255 becomes 0xFF0A141E. PastePickImage unpacks the words in the same
        // order.
        Argb[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    Width = I.Width, Height = I.Height;
    return true;
}

} // namespace

// PastePickImage reaches the clipboard through this table, not by calling PasteFromPlatform
// itself, so whatever stands in the entry must fill the same ARGB layout and sizes.
#define PELM_PICKER_HOOKS_ENTRIES(X, T)                                                            \
    X(T, PasteImageFromClipboard, PasteFromPlatform, Seam)
PELM_HOOK_TABLE(cPicker_Hooks, PELM_PICKER_HOOKS_ENTRIES)

// ---- the record

ColorPickStruct::ColorPickStruct() {
    // A new record edits the pen's two colours: slot 0 the first, slot 1 the second. Only
    // addresses are taken here, so a global record may be constructed before the pen's colours
    // are. A record meant for another target must clear these bindings, as DialogPicker does.
    Bind4[0] = &GeneralPen::Color;
    Bind4[1] = &GeneralPen::Color2;
}

// The record of the picker window. Steps compare a record's address with this one to decide
// whether a choice also goes into AppOptions.
ColorPickStruct CPick;

// Reads a slot from its first binding that is set, in the order three floats, four floats, packed
// word. A slot out of 0..3 or without a binding reads as black, and alpha is not reported.
cVec3 ColorPickStruct::GetColor(int Slot) const {
    if (Slot < 0 || Slot > 3) {
        return cVec3(0, 0, 0);
    }
    if (Bind3[Slot] != nullptr) {
        return cVec3(Bind3[Slot][0], Bind3[Slot][1], Bind3[Slot][2]);
    }
    if (Bind4[Slot] != nullptr) {
        return cVec3(Bind4[Slot]->x, Bind4[Slot]->y, Bind4[Slot]->z);
    }
    if (BindDW[Slot] != nullptr) {
        const cVec4 v = DW2V4D(*BindDW[Slot]);
        return cVec3(v.x / 255, v.y / 255, v.z / 255);
    }
    return cVec3(0, 0, 0);
}

// Unlike GetColor, this writes to each binding the slot has, so several targets of one slot stay
// in step. Alpha is left alone in all three forms, and a slot without bindings ignores the call.
void ColorPickStruct::SetColor(int Slot, const cVec3 &c) {
    if (Slot < 0 || Slot > 3) {
        return;
    }
    if (float *p = Bind3[Slot]) {
        p[0] = c.x, p[1] = c.y, p[2] = c.z;
    }
    if (cVec4 *p = Bind4[Slot]) {
        p->x = c.x, p->y = c.y, p->z = c.z;
    }
    if (uint32_t *p = BindDW[Slot]) {
        // The colour is packed with alpha 0 and merged with the alpha byte already stored: white
        // written over 0x80123456 gives 0x80FFFFFF.
        cVec4 v(c.x * 255, c.y * 255, c.z * 255, 0);
        *p = (V4D2DW(v) & 0x00FFFFFFu) | (*p & 0xFF000000u);
    }
}

// ---- the rules

float clamp01(float v) {
    // Zero becomes a tiny positive number on purpose. PickColorMove derives the hue and saturation
    // from the stored colour at each move, and pure black or grey would carry no hue to derive, so
    // dragging to the dark end and back would lose it.
    if (v < 1e-10f) {
        return 0.00001f;
    }
    return v > 1 ? 1 : v;
}

// Turns a point of the picker's 256 by 256 space into window coordinates, the reverse of
// GetIntCoor. With Left 100 and Width 200, x = 128 lands at 200.
cVec2 ToIntCoor(cVec2 p, float Left, float Top, float Width, float Height) {
    return cVec2(Left + p.x * Width / 256, Top + p.y * Height / 256);
}

// Gives the rectangle the picker is drawn in and picked from. Kinds 1 and 4 use the whole widget;
// the others use the largest centred square, so that circles stay round. A 200 by 120 widget gives
// a 120 square starting 40 to the right, the offset cut to whole units.
void GetCtlRct(const BaseWidget *w, const ColorPickStruct *R, float Out[4]) {
    float l = w->ScreenX, t = w->ScreenY, W = w->Width, H = w->Height;
    if (R->kind != 1 && R->kind != 4) {
        if (W > H) {
            l += std::trunc((W - H) / 2);
            W = H;
        } else if (H > W) {
            t += std::trunc((H - W) / 2);
            H = W;
        }
    }
    Out[0] = l, Out[1] = t, Out[2] = W, Out[3] = H;
}

// Gives the mouse in the picker's 256-unit space. The result is not limited to 0..256, because a
// drag may leave the field; ApplyPickDrag limits what it derives from it. An empty rectangle gives
// (-1, -1) instead of dividing by zero.
cVec2 GetIntCoor(const BaseWidget *w, const ColorPickStruct *R) {
    float r[4];
    GetCtlRct(w, R, r);
    if (r[2] <= 0 || r[3] <= 0) {
        return cVec2(-1, -1);
    }
    return cVec2((float(Widgets::MouseX) - r[0]) * 256 / r[2], (float(Widgets::MouseY) - r[1]) * 256 / r[3]);
}

// Chooses which part of the picker a press belongs to; PickColorClick stores the answer for the
// whole drag. The borders fall at or near the gaps between the parts DrawShapes draws: for kind 1
// the field ends at 223, the bar starts at 228 and the split is at 225.
int PickDragFor(int Kind, cVec2 p) {
    switch (Kind) {
    case 0: return std::hypot(p.x - 128, p.y - 128) > 94 ? 1 : 2;
    case 1: return p.y < 225 ? 1 : 2;
    case 2: return p.y < 234 ? 1 : 2;
    case 3: return p.x >= 42 && p.x < 214 && p.y >= 42 && p.y < 214 ? 1 : 2;
    // The image kind has a single part, but still needs a nonzero answer, since PickColorMove
    // takes 0 as no drag.
    default: return 1;
    }
}

// Changes only the components that the dragged part governs and leaves the rest of hsv as passed
// in. Its constants mirror those in PickMarkers and DrawShapes, so a change of geometry has to be
// made in all three.
void ApplyPickDrag(int Kind, int Drag, cVec2 p, cVec3 &hsv) {
    const float x = p.x, y = p.y;
    switch (Kind) {
    case 0:
        if (Drag == 1) {
            hsv.x = Degrees(y - 128, x - 128);
        } else {
            // Barycentric weights of the white (81, 46), hue (221, 126) and black (79, 204)
            // corners.
            const float ax = 81, ay = 46, bx = 221, by = 126, cx = 79, cy = 204;
            const float d = (by - cy) * (ax - cx) + (cx - bx) * (ay - cy);
            // a, b and c are the weights of the white, hue and black corners and add up to 1.
            // Value is the share that is not black, 1 - c, and saturation is the hue's share of
            // that, b / (1 - c). Halfway between white and hue, at (151, 86), a = b = 0.5 and c =
            // 0, which gives value 1 and saturation 0.5.
            const float a = ((by - cy) * (x - cx) + (cx - bx) * (y - cy)) / d;
            const float b = ((cy - ay) * (x - cx) + (ax - cx) * (y - cy)) / d;
            const float c = 1 - a - b;
            hsv.z = clamp01(1 - c);
            // At the black corner or past it 1 - c is zero or negative and cannot divide, so full
            // saturation is taken there.
            hsv.y = c >= 1 ? 1 : clamp01(b / (1 - c));
        }
        break;
    case 1:
        if (Drag == 1) {
            // The clamp holds the hue at the ends of the field when a drag leaves it sideways,
            // instead of wrapping round to the other end.
            hsv.x = std::clamp(x * 360 / 256, 0.0f, 360.0f);
            // Over the 218 units the marker spans, so that a press on the marker picks its
            // own saturation back.
            hsv.y = clamp01(1 - (y - 4) / 218);
        } else {
            hsv.z = clamp01(x / 256);
        }
        break;
    case 2:
        if (Drag == 1) {
            // The wheel's centre is (128, 119) and its marker radius 115. Past the rim the
            // saturation stays at 1 while the hue goes on following the angle.
            hsv.x = Degrees(y - 119, x - 128);
            hsv.y = clamp01(std::hypot(x - 128, y - 119) / 115);
        } else {
            // The bar runs from x = 2 to x = 254, so x = 128 gives a value of 0.5.
            hsv.z = clamp01((x - 2) / 252);
        }
        break;
    case 3:
        if (Drag == 1) {
            // The inner square spans 45..213 on both axes, with value growing upward; hence the
            // reversed y on the next step.
            hsv.y = clamp01((x - 45) / 168);
            hsv.z = clamp01(1 - (y - 45) / 168);
        } else {
            hsv.x = Degrees(y - 128, x - 128);
        }
        break;
    default: break;
    }
}

// Places the markers for a colour in the same 256-unit space the picking uses; DrawPickColor
// scales them to the window. The flag asks for a black centre in the white marker.
std::vector<PickMarker> PickMarkers(int Kind, const cVec3 &hsv) {
    const float h = hsv.x * Pi / 180, s = hsv.y, v = hsv.z;
    switch (Kind) {
    case 0:
        // The point is the mix of the three corners by their weights: 1 - v for black, s * v for
        // hue and v * (1 - s) for white. With s = 0.5 and v = 1 it is (151, 86), the point
        // ApplyPickDrag reads back as the same pair.
        return {{cVec2(79 * (1 - v) + 221 * s * v + 81 * v * (1 - s), 204 * (1 - v) + 126 * s * v + 46 * v * (1 - s)),
                 true},
                {cVec2(128 + 108 * std::cos(h), 128 + 114 * std::sin(h)), false}};
    // A hue of 180 with saturation 0.5 and value 0.75 gives the field marker at (128, 113) and the
    // bar marker at (192, 239).
    case 1: return {{cVec2(hsv.x * 256 / 360, (1 - s) * 218 + 4), true}, {cVec2(256 * v, 239), true}};
    case 2: return {{cVec2(128 + 115 * s * std::cos(h), 119 + 115 * s * std::sin(h)), true}, {cVec2(2 + 252 * v, 245), true}};
    case 3: {
        // Distance from the centre to the outline of a square of half side 109 in the direction h.
        // Dividing by the cosine stretches it toward the corners: at 45 degrees it is about 154,
        // which puts the marker at (237, 237).
        const float k = 109 / std::cos(IntoQuarter(h));
        return {{cVec2(45 + 168 * s, 45 + 168 * (1 - v)), true}, {cVec2(128 + std::cos(h) * k, 128 + std::sin(h) * k), true}};
    }
    default: return {};
    }
}

// Finds the image pixel under a window point, undoing the placement that DrawImage computes. It
// returns false outside the image, or when there is nothing to scale, and then Row is not written.
bool ImagePixelAt(float Left, float Top, float w, float h, int iw, int ih, float x, float y, int &u, int &Row) {
    // The lowest 20 units of the widget belong to the row of image buttons laid over it, so the
    // image is fitted into the height above them. DrawImage takes off the same 20.
    const float Ah = h - 20;
    if (iw <= 0 || ih <= 0 || w <= 0 || Ah <= 0) {
        return false;
    }
    // Window units per image pixel: the scale that fits the whole image, times the zoom. A 128 by
    // 64 image in a 256 by 148 widget fits at 2, so with zoom 1 and no shift a point 130 from the
    // left falls in column 65.
    const float k = std::min(w / float(iw), Ah / float(ih)) * ImNavyAcceptor::ImScale;
    // Written as a negation so that a NaN scale is refused along with zero and negative ones.
    if (!(k > 0)) {
        return false;
    }
    // Floor, not truncation: a point just left of or above the image is outside it.
    u = int(std::floor(float(iw) / 2 + ((x - Left) - w / 2) / k + ImNavyAcceptor::imDx / 2));
    const int q = int(std::floor(float(ih) / 2 + ((y - Top) - Ah / 2) / k + ImNavyAcceptor::imDy / 2));
    if (u < 0 || u >= iw || q < 0 || q >= ih) {
        return false;
    }
    // q counts rows from the top, while the pixels are stored from the bottom row up. In an image
    // 64 high, row 32 from the top is stored row 31.
    Row = ih - 1 - q;
    return true;
}

void addst(char *Text, int Size, const char *Item) {
    // Text must already hold a terminated string shorter than Size, since its length is measured
    // first and the room left is worked out from it.
    if (Text == nullptr || Item == nullptr || Size <= 0) {
        return;
    }
    const size_t n = std::strlen(Text);
    // The comma goes in only when there is something before it: "a" and then "b" gives "a,b". An
    // item that does not fit is cut, and the result stays terminated.
    std::snprintf(Text + n, size_t(Size) - n, n > 0 ? ",%s" : "%s", Item);
}

// ---- the image view

float ImNavyAcceptor::imW = 0, ImNavyAcceptor::imH = 0, ImNavyAcceptor::WW = 0, ImNavyAcceptor::WH = 0;
// The zoom is relative to the fitted size, so 1 shows the whole image. The shifts are in image
// pixels, and half of each is applied. All of this is static, hence one view shared by the picker
// window and the colour dialog.
float ImNavyAcceptor::ImScale = 1, ImNavyAcceptor::imDx = 0, ImNavyAcceptor::imDy = 0;
ImNavyAcceptor PIAC;

// Gives the scale at which the image just fits its area. The sizes are filled in by DrawImage, so
// before the first draw this is 0, which the callers treat as no image to move.
float ImNavyAcceptor::Fit() {
    if (!(imW > 0 && imH > 0 && WW > 0 && WH > 0)) {
        return 0;
    }
    return std::min(WW / imW, WH / imH);
}

void ImNavyAcceptor::tex_translate(float dx, float dy) {
    const float F = Fit();
    if (!(imW > 0 && imH > 0) || F == 0) {
        return;
    }
    // The factor 2 answers the halving in DrawImage, so the picture moves by exactly dx window
    // units. With F = 2 and zoom 2, dx = 10 adds 5 to the shift, and 5 * 4 / 2 is 10 again. The
    // vertical shift takes the opposite sign.
    imDx += 2 * dx / F / ImScale;
    imDy -= 2 * dy / F / ImScale;
    LimitWH();
}

// Zooms about the current shift; only the factor is used, and the point and the last argument are
// ignored.
void ImNavyAcceptor::tex_scale(float, float, float Factor, float) {
    ImScale *= Factor;
    LimitWH();
}

void ImNavyAcceptor::tex_reset() {
    const float F = Fit();
    // Switches between two views: from another zoom back to the fitted one, and from the fitted
    // one to one window unit per image pixel. An image fitted at 0.25 gets zoom 4 for that.
    if (ImScale != 1) {
        ImScale = 1;
    } else if (F > 0) {
        ImScale = 1 / F;
    }
    LimitWH();
}

// Brings zoom and shift back into range, and has to follow each change of either. Without it the
// image could be dragged out of sight or shrunk to nothing.
void ImNavyAcceptor::LimitWH() {
    const float F = Fit();
    if (F == 0) {
        return;
    }
    // The smallest zoom is the fitted view, or the true pixel size where that is smaller. An image
    // fitted at 4 may go down to 0.25; one fitted at 0.5 stops at 1.
    ImScale = std::max(ImScale, std::min(1 / F, 1.0f));
    // At the fitted size or below there is nothing hidden to move to, so the image is kept
    // centred.
    if (ImScale <= 1) {
        imDx = imDy = 0;
        return;
    }
    const float Z = F * ImScale;
    // Gap between the left edge of the fitted frame and that of the zoomed image; a positive one
    // is closed by shifting. For width 100, F = 1, zoom 2 and a shift of -80 the gap is 30, and
    // the shift becomes -50, where the edges meet.
    const float Gx = F * imW / 2 - (imW + imDx) * Z / 2;
    if (Gx > 0) {
        imDx += 2 * Gx / Z;
    }
    const float Gy = F * imH / 2 - (imH + imDy) * Z / 2;
    if (Gy > 0) {
        imDy += 2 * Gy / Z;
    }
    // The same for the far side: the fitted width less the image's right edge. In the same example
    // a shift of 80 leaves a gap of 30 and is brought back to 50.
    const float Rx = F * imW - (imW * Z + F * imW / 2 - (imW + imDx) * Z / 2);
    if (Rx > 0) {
        imDx -= 2 * Rx / Z;
    }
    const float Ry = F * imH - (imH * Z + F * imH / 2 - (imH + imDy) * Z / 2);
    if (Ry > 0) {
        imDy -= 2 * Ry / Z;
    }
}

// The signs are turned because tex_translate moves the view over the image, while this call takes
// the movement of the image.
void PenInterface::MovePicker(float dx, float dy) { PIAC.tex_translate(-dx, -dy); }

void PenInterface::ScalePicker(float dx, float dy) {
    // A right press without Ctrl, Alt or Shift picks the second colour from the image, so it must
    // not zoom at the same time.
    if (Widgets::rPressed && _CTRL() == 0 && _ALT() == 0 && _SHIFT() == 0) {
        return;
    }
    // The exponential makes equal movements there and back cancel out: 10 units multiply the zoom
    // by about 1.22, and -10 units divide it by the same.
    ImNavyAcceptor::ImScale *= std::exp((dx + dy) * 0.02f);
    ImNavyAcceptor::LimitWH();
}

bool PenInterface::IsInColorPicker(int x, int y) {
    // The window counts as hidden when it or one of its parents is. With no window the loop does
    // not run, and the null test after it answers.
    for (BaseWidget *w = ColorPicker; w != nullptr; w = w->GetParentWidget()) {
        if (!w->IsVisible()) {
            return false;
        }
    }
    if (ColorPicker == nullptr) {
        return false;
    }
    // DrawPickColor clears this area at each draw and only the image kind fills it again, so for
    // the other kinds it has no extent. Only the picker window's record is looked at, not the
    // dialog's.
    const float *a = CPick.ImageArea;
    return float(x) >= a[0] && float(x) <= a[0] + a[2] && float(y) >= a[1] && float(y) <= a[1] + a[3];
}

// ---- picking steps

bool PenInterface::PickColorClick(intptr_t r) {
    ColorPickStruct *R = Rec(r);
    // A press is left untaken while _NAVY() is nonzero, so it does not change the colour.
    if (R == nullptr || BaseWidget::CurrentWidget == nullptr || _NAVY() != 0) {
        return false;
    }
    // The part is chosen once, at the press. A drag that starts on the hue ring goes on turning
    // the hue even when the mouse crosses the triangle.
    R->drag = PickDragFor(R->kind, GetIntCoor(BaseWidget::CurrentWidget, R));
    // The press stays held for the drag: a taken press otherwise reads as released at the next
    // move. The drag keeps the moves that leave the field, and the tools behind it do not see
    // the press.
    Widgets::DontKillLP = true;
    Widgets::CaptureLP = true;
    // The first pick happens at the press itself, so a click without any movement also sets the
    // colour. It needs the drag set above.
    PickColorMove(r);
    return true;
}

bool PenInterface::PickColorMove(intptr_t r) {
    ColorPickStruct *R = Rec(r);
    BaseWidget *w = BaseWidget::CurrentWidget;
    if (R == nullptr || w == nullptr || R->drag == 0) {
        return false;
    }
    // The end of a drag is noticed here, at the first move with no button down. Without this
    // reset, plain mouse movement over the picker would go on picking.
    if (!Widgets::lPressed && !Widgets::rPressed) {
        R->drag = 0;
        return false;
    }
    // The left button sets slot 0, the right one slot 1; with both held the right one wins.
    const int Slot = Widgets::rPressed ? 1 : 0;
    if (R->kind == 4) {
        int u = 0, Row = 0;
        const comms::cImage &I = R->Image;
        // Over the empty border around the image the colour stays as it was, but the move still
        // counts as handled.
        if (!I.IsEmpty() && ImagePixelAt(w->ScreenX, w->ScreenY, w->Width, w->Height, I.Width, I.Height,
                                         float(Widgets::MouseX), float(Widgets::MouseY), u, Row)) {
            // The pixels are four bytes each, as LoadFirstImage leaves them, in the order red,
            // green, blue, alpha; they are turned round below to the record's blue, green, red.
            // The row offset is computed in 64 bits so that a large image does not overflow it.
            const unsigned char *p = I.GetPixels(0) + (int64_t(Row) * I.Width + u) * 4;
            R->SetColor(Slot, cVec3(float(p[2]) / 255, float(p[1]) / 255, float(p[0]) / 255));
        }
        return true;
    }
    // The start is slot 0 for either button. A right drag on the value bar therefore gives slot 1
    // the first colour's hue and saturation with the new value.
    cVec3 hsv = ToHsv(R->GetColor(0));
    ApplyPickDrag(R->kind, R->drag, GetIntCoor(w, R), hsv);
    R->SetColor(Slot, ToRgb(hsv));
    return true;
}

// The sliders write straight into the record's hsv or rgb, and this passes the group that changed
// on to slot 0. DrawPickColor later reads slot 0 back into both groups, which is how the other one
// follows.
bool PenInterface::ChannelChange(intptr_t r, int Which) {
    ColorPickStruct *R = Rec(r);
    if (R == nullptr) {
        return false;
    }
    if (Which == 0) {
        R->SetColor(0, ToRgb(R->hsv));
    } else if (Which == 1) {
        R->SetColor(0, R->rgb);
    }
    return false;
}

// ---- drawing

namespace {

// Handles of the picker's textures and shader; a negative one means not available, and
// DrawPickColor tests for that.
struct PickerGL {
    bool Loaded = false;
    int Shader = -1, LT = -1, RB = -1;
    int Back[4] = {-1, -1, -1, -1};
};

PickerGL &GL() {
    static PickerGL g;
    // The handles are looked up at the first draw, when the render system is in use. The flag is
    // set before the lookups, so a failed one is not tried again at each frame.
    if (!g.Loaded) {
        g.Loaded = true;
        static const char *Names[4] = {"Textures/cp_hsv.dds", "Textures/cp_hsv2.dds", "Textures/cp_hsv3.dds",
                                       "Textures/cp_hsv4.dds"};
        for (int i = 0; i < 4; i++) {
            g.Back[i] = IRS->GetTextureID(Names[i], true);
        }
        g.Shader = IRS->GetShaderID("inrect", comms::cVertex::PositionColoredTextured2::FormatID, "");
        g.LT = IRS->GetShaderVarID(g.Shader, "LT");
        g.RB = IRS->GetShaderVarID(g.Shader, "RB");
    }
    return g;
}

// Unit coordinates of the drawing rectangle to the batch, which the "inrect" shader maps
// between LT and RB: the batch stores (x, Up - y) as given.
struct UnitBatch {
    float Up;
    cVec3 P(float u, float v) const { return cVec3(u, Up - v, 0); }
    // The corners go in rows, not round the outline: top left, top right, bottom left, bottom
    // right, with the colours in the same order.
    void Quad(cVec2 a, cVec2 b, cVec2 c, cVec2 d, uint32_t ca, uint32_t cb, uint32_t cc, uint32_t cd) const {
        rsQuad2D(P(a.x, a.y), P(b.x, b.y), P(c.x, c.y), P(d.x, d.y), ca, cb, cc, cd, Rct{0, 0, 1, 1});
    }
    void Tri(cVec2 a, cVec2 b, cVec2 c, uint32_t ca, uint32_t cb, uint32_t cc) const {
        ::rsPoly2D(P(a.x, a.y), P(b.x, b.y), P(c.x, c.y), ca, cb, cc);
    }
};

uint32_t HsvPacked(float h, float s, float v) { return Packed(ToRgb(cVec3(h, s, v))); }

// Draws the coloured parts of a picker from vertex colours, in coordinates of 0..1. Multiplied by
// 256 they are the picking units, so the shapes must stay in line with ApplyPickDrag and
// PickMarkers.
void DrawShapes(const UnitBatch &B, int Kind, const cVec3 &hsv) {
    const float h = hsv.x, s = hsv.y, v = hsv.z;
    // The last point of the ring takes hue 0 instead of 360, which closes the circle on exactly
    // the colour it began with. The ring shows the current saturation and value, not pure hues.
    const auto Ring = [&](int k) { return HsvPacked(k == 32 ? 0 : float(k) * 360 / 32, s, v); };
    // A strip from black on the left to full value on the right, at the current hue and
    // saturation.
    const auto Bar = [&](float y0, float y1, float x0, float x1) {
        const uint32_t a = HsvPacked(h, s, 0), b = HsvPacked(h, s, 1);
        B.Quad(cVec2(x0, y0), cVec2(x1, y0), cVec2(x0, y1), cVec2(x1, y1), a, b, a, b);
    };
    switch (Kind) {
    case 0:
        // The ring is made of 32 quads between radii 96 and 128 in picking units, just outside the
        // border of 94 used by PickDragFor.
        for (int k = 1; k <= 32; k++) {
            const float a0 = float(k - 1) * 2 * Pi / 32, a1 = float(k) * 2 * Pi / 32;
            const auto At = [](float a, float r) { return cVec2(0.5f + r * std::cos(a), 0.5f + r * std::sin(a)); };
            B.Quad(At(a0, 0.375f), At(a0, 0.5f), At(a1, 0.375f), At(a1, 0.5f), Ring(k - 1), Ring(k - 1), Ring(k),
                   Ring(k));
        }
        // In picking units the corners are (80, 45), (223, 127) and (77, 207), within a few units
        // of the white, hue and black corners that ApplyPickDrag weighs.
        B.Tri(cVec2(0.3125f, 0.17578125f), cVec2(0.87109375f, 0.49609375f), cVec2(0.30078125f, 0.80859375f),
              HsvPacked(h, 0, 1), HsvPacked(h, 1, 1), HsvPacked(h, 1, 0));
        break;
    case 1:
        // The field is 64 columns wide, each 5.625 degrees of hue, in two rows: saturation 1 to
        // 0.5 and 0.5 to 0. Column 64 wraps to hue 0.
        for (int k = 0; k < 64; k++) {
            const float x0 = float(k) / 64, x1 = float(k + 1) / 64;
            const auto C = [&](int i, float sat) { return HsvPacked(i == 64 ? 0 : float(i) * 360 / 64, sat, v); };
            const float ym = 223.0f / 512, yb = 223.0f / 256;
            B.Quad(cVec2(x0, 0), cVec2(x1, 0), cVec2(x0, ym), cVec2(x1, ym), C(k, 1), C(k + 1, 1), C(k, 0.5f),
                   C(k + 1, 0.5f));
            B.Quad(cVec2(x0, ym), cVec2(x1, ym), cVec2(x0, yb), cVec2(x1, yb), C(k, 0.5f), C(k + 1, 0.5f), C(k, 0),
                   C(k + 1, 0));
        }
        // The bar covers 228..250 in picking units, so the marker at 239 sits in its middle.
        Bar(0.890625f, 0.9765625f, 0, 1);
        break;
    case 2: {
        // The wheel's centre is (128, 119) in picking units and its radius 116. Each slice has the
        // unsaturated colour at the centre and the full hue on the rim.
        const cVec2 c(0.5f, 0.46484375f);
        const float r = 0.453125f;
        for (int k = 0; k < 32; k++) {
            const float a0 = float(k) * 2 * Pi / 32, a1 = float(k + 1) * 2 * Pi / 32;
            B.Tri(c, cVec2(c.x + r * std::cos(a0), c.y + r * std::sin(a0)),
                  cVec2(c.x + r * std::cos(a1), c.y + r * std::sin(a1)), HsvPacked(h, 0, v),
                  HsvPacked(float(k) * 360 / 32, 1, v), HsvPacked(k + 1 == 32 ? 0 : float(k + 1) * 360 / 32, 1, v));
        }
        Bar(0.921875f, 0.9921875f, 0.0078125f, 0.9921875f);
        break;
    }
    case 3: {
        // Bends the circle into a square outline with the same cosine stretch that PickMarkers
        // uses, so the hue marker lies within the band. At 45 degrees a half side of 0.5 reaches
        // the corner of the drawing square.
        const auto At = [](float a, float r) {
            const float k = r / std::cos(IntoQuarter(a));
            return cVec2(0.5f + std::cos(a) * k, 0.5f + std::sin(a) * k);
        };
        for (int k = 1; k <= 32; k++) {
            const float a0 = float(k - 1) * 2 * Pi / 32, a1 = float(k) * 2 * Pi / 32;
            B.Quad(At(a0, 0.34375f), At(a0, 0.5f), At(a1, 0.34375f), At(a1, 0.5f), Ring(k - 1), Ring(k - 1), Ring(k),
                   Ring(k));
        }
        // The square covers 45..213 in picking units. Its colours depend on saturation times
        // value, which blending between corners only approximates, so 4 by 4 cells keep the shown
        // colours close to the picked ones.
        const float lo = 45.0f / 256, span = (213.0f - 45.0f) / 256;
        for (int r = 0; r < 4; r++) {
            for (int c = 0; c < 4; c++) {
                const auto P = [&](int i, int j) { return cVec2(lo + span * float(i) / 4, lo + span * float(j) / 4); };
                const auto C = [&](int i, int j) { return HsvPacked(h, float(i) / 4, 1 - float(j) / 4); };
                B.Quad(P(c, r), P(c + 1, r), P(c, r + 1), P(c + 1, r + 1), C(c, r), C(c + 1, r), C(c, r + 1),
                       C(c + 1, r + 1));
            }
        }
        break;
    }
    default: break;
    }
}

void DrawImage(ColorPickStruct *R, BaseWidget *w) {
    const comms::cImage &I = R->Image;
    const float Ah = w->Height - 20;
    if (I.Width <= 0 || I.Height <= 0 || Ah <= 0 || w->Width <= 0) {
        return;
    }
    // The sizes are left for the image view, whose Fit and limits work from the last drawn image
    // and area.
    ImNavyAcceptor::imW = float(I.Width), ImNavyAcceptor::imH = float(I.Height);
    ImNavyAcceptor::WW = w->Width, ImNavyAcceptor::WH = Ah;
    const float k = std::min(w->Width / float(I.Width), Ah / float(I.Height)) * ImNavyAcceptor::ImScale;
    // The viewport is narrowed to the image area so that a zoomed image does not cover the rest of
    // the window, and must be put back before anything else is drawn.
    const Rct Kept = IRS->GetViewPort();
    IRS->SetViewPort(Upward(Rct{w->ScreenX, w->ScreenY, w->Width, Ah}));
    // The image's left edge: the middle of the area less half the zoomed width, moved by half the
    // shift. ImagePixelAt solves the same placement for the pixel.
    const float l = w->ScreenX + w->Width / 2 + 1 - (float(I.Width) + ImNavyAcceptor::imDx) * k / 2;
    const float t = w->ScreenY + Ah / 2 - (float(I.Height) + ImNavyAcceptor::imDy) * k / 2;
    TexturedQuad(R->ImageTexture, Rct{l, t, float(I.Width) * k, float(I.Height) * k}, Rct{0, 0, 1, 1}, 0xFFFFFFFFu);
    // Kept for IsInColorPicker, which decides from it whether mouse movement belongs to the image.
    R->ImageArea[0] = w->ScreenX, R->ImageArea[1] = w->ScreenY, R->ImageArea[2] = w->Width, R->ImageArea[3] = Ah;
    IRS->SetViewPort(Kept);
}

} // namespace

bool PenInterface::DrawPickColor(intptr_t r) {
    ColorPickStruct *R = Rec(r);
    BaseWidget *w = BaseWidget::CurrentWidget;
    if (R == nullptr || w == nullptr) {
        return false;
    }
    // Cleared before anything else, so that an early return, or a switch from the image to another
    // kind, does not leave an old area that takes the mouse.
    std::fill(R->ImageArea, R->ImageArea + 4, 0.0f);
    if (R->kind == 4) {
        DrawImage(R, w);
        // The sliders point at these two fields, so they are refreshed at each draw to follow a
        // colour changed elsewhere.
        R->rgb = R->GetColor(0);
        R->hsv = ToHsv(R->rgb);
        return false;
    }
    const PickerGL &g = GL();
    if (g.Shader < 0 || g.LT < 0 || g.RB < 0) {
        return false;
    }
    float q[4];
    GetCtlRct(w, R, q);
    // LT and RB are clip-space corners of the whole window: a clipping parent narrows only the
    // scissor, never the viewport the shader maps into.
    const Rct V = InitVP;
    // The viewport's size divides the corners below, and an empty picker has nothing to show.
    if (q[2] <= 0 || q[3] <= 0 || V.w <= 0 || V.h <= 0) {
        return false;
    }
    const cVec3 hsv = ToHsv(R->GetColor(0));
    rsEnableZ(false);
    rsRestoreShader();
    rsSetShader(g.Shader);
    // A missing background leaves the shapes as they are.
    rsSetTexture(g.Back[R->kind] >= 0 ? g.Back[R->kind] : PenInterface::WhiteTexture, 0);
    // From window units to clip space, with y turned upward. In an 800 by 600 window the point
    // (200, 150) becomes (-0.5, 0.5).
    IRS->SetShaderVar(g.Shader, g.LT, cVec4(2 * q[0] / V.w - 1, 1 - 2 * q[1] / V.h, 1, 1));
    IRS->SetShaderVar(g.Shader, g.RB, cVec4(2 * (q[0] + q[2]) / V.w - 1, 1 - 2 * (q[1] + q[3]) / V.h, 1, 1));
    // The batch turns y upward from the viewer's bottom; Upward gives that height.
    DrawShapes(UnitBatch{Upward(Rct{0, 0, 0, 0}).y}, R->kind, hsv);
    // The queued shapes must go out while the shader and its corners are still set; the markers
    // after them use another shader and plain window coordinates.
    rsFlush();
    rsRestoreShader();
    static comms::cRenderCachedID Solid;
    rsSetShader(Solid.Get([] {
        return IRS->GetShaderID("SolidUI", comms::cVertex::PositionColoredTextured2::FormatID, "#define SCREEN_SPACE");
    }));
    // The markers are drawn last, over the shapes: a 4 by 4 white square, with a 2 by 2 black one
    // inside where the marker asks for it.
    for (const PickMarker &m : PickMarkers(R->kind, hsv)) {
        const cVec2 p = ToIntCoor(m.p, q[0], q[1], q[2], q[3]);
        rsRect(Upward(Rct{p.x - 2, p.y - 2, 4, 4}), 0, 0xFFFFFFFFu);
        if (m.BlackCentre) {
            rsRect(Upward(Rct{p.x - 1, p.y - 1, 2, 2}), 0, 0xFF000000u);
        }
    }
    rsFlush();
    rsRestoreShader();
    // Slot 0 is read again into the fields behind the sliders, so a pick, a pen change or the
    // other slider group shows up in both sets.
    R->rgb = R->GetColor(0);
    R->hsv = ToHsv(R->rgb);
    return false;
}

// ---- the builder and its steps

namespace {

// Makes a visible frame and hands it to Parent. Text is a key looked up through TextManager; null
// leaves out the caption or the hint.
BaseWidget *AddFrame(BaseWidget *Parent, float x, float y, float w, float h, const char *Text, const char *Hint) {
    FrameWidget *f = new FrameWidget;
    if (f == nullptr) {
        return nullptr;
    }
    panels::Place(f, x, y, w, h);
    f->Flags |= WidgetVisible;
    if (Text != nullptr) {
        f->Text.Assign(TextManager::GetText(Text));
    }
    if (Hint != nullptr) {
        f->SetHint(Hint);
    }
    Parent->AddSubWidget(f);
    return f;
}

bool OpensImage(const char *Path) {
    return Path != nullptr && Path[0] != 0 && CheckIfFileExists(Path);
}

// Loads the first history entry into the record: its texture, and its pixels in four bytes
// a pixel; Reload makes the texture read the file again.
void LoadFirstImage(ColorPickStruct *R, bool Reload) {
    if (AppOptions::ImgPath.Count() == 0) {
        return;
    }
    const char *Path = AppOptions::ImgPath[0]->cpchar();
    // The old pixels go first, so that a file that cannot be read does not leave the former image
    // there to pick from.
    R->Image.Free();
    R->ImageTexture = IRS->GetTextureID(Path, true);
    if (comms::cIO::LoadImage(Path, &R->Image) && R->Image.Width > 0) {
        // PickColorMove steps through the pixels at four bytes each, so other formats have to be
        // converted before use.
        R->Image.ToFormat(comms::cFormat::Rgba8);
        // The texture is looked up by its path, and a file changed on disk would otherwise still
        // show its earlier picture. Deleting the texture and asking again forces the reading.
        if (Reload && R->ImageTexture >= 0) {
            IRS->DeleteTexture(R->ImageTexture);
            R->ImageTexture = IRS->GetTextureID(Path, true);
        }
    }
}

// A history line's close button: at the line's right end, white while hovered, half
// transparent while its line is, else not shown.
bool DrawHistoryClose() {
    BaseWidget *c = BaseWidget::CurrentWidget;
    BaseWidget *Line = c != nullptr ? c->GetParentWidget() : nullptr;
    if (Line == nullptr) {
        return false;
    }
    // Set at each draw, because the line's width may change after the list was built; 24 is the
    // button's own width.
    c->X = Line->Width - 24;
    c->Color = (c->Flags & WidgetMouseOver) != 0      ? 0xFFFFFFFFu
               : (Line->Flags & WidgetMouseOver) != 0 ? 0x80FFFFFFu
                                                      : 0;
    return false;
}

// Index was fixed when the list was built, and removing an entry shifts the ones after it. The
// refresh rebuilds the lines with fresh numbers. The press is taken even when nothing was removed.
bool PressHistoryClose(intptr_t r, int Index) {
    if (Index >= 0 && Index < AppOptions::ImgPath.Count()) {
        AppOptions::ImgPath.DelElement(Index);
        Rec(r)->refresh = 1;
    }
    return true;
}

void FillHistory(ComboBox *Box, ColorPickStruct *R) {
    // Drops entries whose file is gone. Going from the end keeps the indexes still to be visited
    // valid after a removal.
    for (int i = AppOptions::ImgPath.Count() - 1; i >= 0; i--) {
        if (!OpensImage(AppOptions::ImgPath[i]->cpchar())) {
            AppOptions::ImgPath.DelElement(i);
        }
    }
    // The history is never left empty here: the first entry is the image shown, and with nothing
    // left the bundled picture takes that place.
    if (AppOptions::ImgPath.Count() == 0) {
        _str *s = new _str;
        s->Assign("PickData/sky.jpg");
        AppOptions::ImgPath.Add(s);
    }
    LoadFirstImage(R, false);
    const intptr_t r = reinterpret_cast<intptr_t>(R);
    for (int i = 0; i < AppOptions::ImgPath.Count(); i++) {
        const char *Path = AppOptions::ImgPath[i]->cpchar();
        int w = 0, h = 0;
        const int Preview = GetPreviewOfTexture(Path, 512, 128, &w, &h);
        const comms::cStr Hint = comms::cStr::Format("#{tex %d %d %d}", w, h, Preview);
        BaseWidget *Line = Box->AddLine(comms::cStr::Format("#%s", Path).ToCharPtr(), Hint.ToCharPtr());
        if (Line == nullptr) {
            continue;
        }
        if (w > 0 && h > 0) {
            DrawTexRect *Icon = new DrawTexRect(Preview, 0, 1, 1);
            if (Icon != nullptr) {
                // The icon is 32 high and as wide as the picture's proportions ask: 512 by 128
                // gives a width of 128. The test above keeps a zero height out of the division.
                panels::Place(Icon, 0, 0, float(w * 32 / h), 32);
                Icon->Flags |= WidgetVisible;
                Line->AddSubWidget(Icon);
            }
            Line->Height = 33;
        }
        DrawTexRect *Close = new DrawTexRect("textures/close.tga", 0, 1, 1);
        if (Close != nullptr) {
            panels::Place(Close, 0, 5, 24, 24);
            Close->Flags |= WidgetVisible;
            Close->AddCallback(WM_Draw, Call(&DrawHistoryClose), false);
            Close->AddCallback(WM_LeftDown, Call(&PressHistoryClose, r, i), false);
            Line->AddSubWidget(Close);
        }
    }
    // The clearing line comes after the images, so its index equals the number of history entries.
    // SelectPickImage recognises it by that, so nothing may be added before it.
    Box->AddLine("ClearImagesList", nullptr);
}

} // namespace

// Builds the picker's controls into H, and is called again for each change of kind or size. The
// record is bound to the widgets by address through callbacks and slider values, so it must live
// as long as they do.
void PenInterface::CreateColorPicker(BaseWidget *H, ColorPickStruct *R, bool WindowMode) {
    if (H == nullptr || R == nullptr) {
        return;
    }
    const intptr_t r = reinterpret_cast<intptr_t>(R);
    // Children already in H at this point belong to its owner. Their count is remembered so that a
    // rebuild destroys only what was added after them; the rebuild removes its own widgets first,
    // which makes the count come out the same.
    R->KeptChildren = 0;
    for (int i = 0; i < H->SubWidgets.Count() && BaseWidget::IsLive(H->SubWidgets[i]); i++) {
        R->KeptChildren++;
        BaseWidget *c = H->SubWidgets[i];
        // Draw callbacks find their widget in CurrentWidget, so it is set around the call and
        // restored afterwards.
        c->PushCurrentWidget();
        c->CallCallbacks(WM_Draw);
        BaseWidget::PopCurrentWidget();
    }
    // All callbacks of H are dropped, including those added by its owner. Otherwise each rebuild
    // would add another set of refresh and resize steps.
    for (int i = H->Callbacks.Count() - 1; i >= 0; i--) {
        delete H->Callbacks[i];
    }
    H->Callbacks.Clear();
    H->AddCallback(WM_Draw, Call(&PenInterface::CheckPickerRefresh, r), false);
    const bool Docked = H->CheckIfInDockableHeader() != nullptr;
    BaseWidget *C = H;
    H->Flags |= WidgetClipChildren;
    R->WindowMode = WindowMode ? 1 : 0;
    // A window also rebuilds when resized, since the layout below is computed from fixed sizes. A
    // floating one gets an inner frame as the parent of the controls; a docked one puts them
    // straight into H.
    if (WindowMode) {
        H->AddCallback(WN_Resized, Call(&PenInterface::SetPickerRefresh, r), false);
        if (!Docked) {
            H->AddCallback(WM_Draw, Call(&PenInterface::HideSubmenu, reinterpret_cast<intptr_t>(H)), false);
            C = AddFrame(H, 0, 0, H->Width, H->Height, nullptr, nullptr);
            if (C == nullptr) {
                return;
            }
        }
    }
    // The order in both tables is the kind's number, since the index is passed to PickColor.
    static const char *const KindLines[5] = {"TriangularPicker", "BarPicker", "RoundPicker", "QuadPicker", "ImagePicker"};
    static const char *const KindButtons[5] = {"HSL1", "HSL2", "HSL3", "HSL4", "IMG"};
    if (Docked) {
        if (BaseWidget *Panel = H->AssignDockPropPanel()) {
            for (int i = 0; i < 5; i++) {
                if (BaseWidget *l = Panel->AddPropPanelElement(KindLines[i], nullptr, false)) {
                    l->AddCallback(WM_LeftDown, Call(&PenInterface::PickColor, r, i), false);
                }
            }
            Panel->AddPropPanelElement("", nullptr, false);
        }
    } else {
        const int cw = int((C->Width - 8) / 5);
        for (int i = 0; i < 5; i++) {
            // The last button takes what whole-number division leaves over. At a width of 206 the
            // first four are 39 wide and the last is 42.
            const float w = i < 4 ? float(cw) : C->Width - 8 - float(4 * cw);
            BaseWidget *b = AddFrame(C, float(4 + i * cw), 1, w, 17, KindButtons[i], nullptr);
            if (b == nullptr) {
                continue;
            }
            b->AddCallback(WM_LeftDown, Call(&PenInterface::PickColor, r, i), false);
            b->AddCallback(WM_Draw, Call(&PenInterface::CheckPickColor, r, i), false);
            // The step is run once by hand so the button has its right colour before its first
            // draw.
            b->PushCurrentWidget();
            CheckPickColor(r, i);
            BaseWidget::PopCurrentWidget();
        }
    }
    const float L = C->Height, O = C->Width;
    // A docked picker that is wide and low has its sliders beside the field instead of below it; S
    // is the width set aside for them. Below a height of 75 they are left out and the field takes
    // the whole width. At 400 by 100, S is 200 and the field is 192 wide.
    const bool Wide = L < O / 2 && O > 350 && Docked;
    float S = 0;
    if (Wide) {
        S = L <= 140 ? 200 : 150;
        if (L < 75) {
            S = 0;
        }
    }
    BaseWidget *P = new BaseWidget;
    if (P == nullptr) {
        return;
    }
    // Outside the wide layout 68 units stay free below for the swatch and sliders. A floating
    // picker loses 18 more at the top to the row of kind buttons.
    panels::Place(P, 4, Docked ? 0 : 18, O - 8 - S, Wide ? L - 2 : L - (Docked ? 68 : 86));
    P->Flags |= WidgetVisible;
    P->AddCallback(WM_LeftDown, Call(&PenInterface::PickColorClick, r), false);
    P->AddCallback(WM_RightDown, Call(&PenInterface::PickColorClick, r), false);
    P->AddCallback(WM_Move, Call(&PenInterface::PickColorMove, r), false);
    P->AddCallback(WM_Draw, Call(&PenInterface::DrawPickColor, r), false);
    P->SetHint("COLOR_PICKER_HINT");
    C->AddSubWidget(P);

    // Top of the row of image buttons. It lies over the lowest 20 units of the field, the part
    // ImagePixelAt and DrawImage leave free. At a floating height of 284 the field ends at 216 and
    // the row starts at 196.
    const float B = Wide ? L - 23 : std::trunc(L - 8) - 80;
    if (R->kind == 4) {
        const intptr_t Over = intptr_t(int32_t(AppOptions::HighlightColor)), Off = intptr_t(int32_t(AppOptions::ButtonsColor));
        if (BaseWidget *Nav = AddFrame(C, 4, B, 56, 20, nullptr, nullptr)) {
            Nav->Color = AppOptions::InterfaceColor;
            // The pointer is turned into the base type before it becomes a number, because the
            // receiver reads it back as a NavyAcceptor and a base pointer may differ from the
            // object's own address.
            CreateExtraNavy(Nav, 0, 0, 18, reinterpret_cast<intptr_t>(static_cast<NavyAcceptor *>(&PIAC)), nullptr,
                            "NAVY_MOVE_HINT", "NAVY_SCALE_HINT", "NAVY_CENTER_HINT");
        }
        if (BaseWidget *b = AddFrame(C, 60, B, 40, 20, "SelImg", "SelImg_HINT")) {
            b->AddCallback(WM_LeftDown, Call(&PenInterface::SelectPickImage, r, -1), false);
            b->AddCallback(WM_Draw, Call(&PenInterface::ShowMouseOver, int(Over), int(Off)), false);
        }
        if (BaseWidget *b = AddFrame(C, 100, B, 40, 20, "Paste", "Paste_HINT")) {
            b->AddCallback(WM_LeftDown, Call(&PenInterface::PastePickImage, r), false);
            b->AddCallback(WM_Draw, Call(&PenInterface::ShowMouseOver, int(Over), int(Off)), false);
        }
        ComboBox *Box = new ComboBox;
        if (Box != nullptr) {
            panels::Place(Box, 139, B - 1, O - 142, 21);
            Box->Flags |= WidgetVisible;
            Box->SetHint("ImgHistory_HINT");
            Box->FixedText.Assign("#");
            FillHistory(Box, R);
            // Added after the list has been filled, so that changes made while filling it do not
            // run the selection step.
            Box->AddCallback(WN_ValueChanged, Call(&PenInterface::SelectPickImage, r, 1), false);
            C->AddSubWidget(Box);
        }
    }
    if (!(Wide && S == 0)) {
        // Width of the column for the swatch and mode button: a third of the width, but at most
        // 60.
        const float a = std::min(60.0f, std::trunc(O / 3));
        const float X = O - 8 - S;
        float sx = 4, sy = B + 20, Row0 = B + 20, SlX = a + 4, SlW = O - a - 2;
        // Beside the field, a height above 140 puts the sliders under the swatch at full width S;
        // a lower one puts them to its right. At 400 by 100 the swatch starts at x = 200 and the
        // sliders at 260, 140 wide.
        if (Wide) {
            sx = X + 8, sy = 6;
            if (L > 140) {
                Row0 = a + 6, SlX = X + 8, SlW = S;
            } else {
                Row0 = 6, SlX = X + a + 8, SlW = S - a;
            }
        }
        if (BaseWidget *Sw = AddFrame(C, sx, sy, a - 4, 42, nullptr, nullptr)) {
            Sw->AddCallback(WM_Draw, Call(&PenInterface::AssignColor, r), false);
            Sw->PushCurrentWidget();
            AssignColor(r);
            BaseWidget::PopCurrentWidget();
        }
        if (BaseWidget *m = AddFrame(C, sx, sy + 42, a - 4, 18, nullptr, nullptr)) {
            m->AddCallback(WM_Draw, Call(&PenInterface::SetRGBHSVText, r), false);
            m->AddCallback(WM_Draw, Call(&PenInterface::ShowMouseOver, int(AppOptions::HighlightColor),
                                         int(AppOptions::ButtonsColor)),
                           false);
            m->AddCallback(WM_LeftDown, Call(&PenInterface::ToggleRgbHsv, r), false);
        }
        // Value points into the record, which the slider edits in place. Scale is the factor given
        // to the slider for its shown number, and Group tells ChannelChange and
        // ToggleRgbHsvControl which set it belongs to.
        struct SliderRow {
            const char *Key;
            float *Value;
            float Min, Max, Scale;
            int Group;
        };
        // The two groups alternate, so each pair shares one row and only one of the two is shown.
        // Red is z and blue is x because of the record's blue, green, red order. Lightness stops
        // just above 0, as in clamp01, so that the hue is kept.
        const SliderRow Rows[6] = {
            {"Hue", &R->hsv.x, 0, 360, 1, 0},
            {"Red", &R->rgb.z, 0, 1, 255, 1},
            {"Saturation", &R->hsv.y, 0, 1, 100, 0},
            {"Green", &R->rgb.y, 0, 1, 255, 1},
            {"Lightness", &R->hsv.z, 0.00001f, 1, 100, 0},
            {"Blue", &R->rgb.x, 0, 1, 255, 1},
        };
        for (int i = 0; i < 6; i++) {
            const SliderRow &s = Rows[i];
            SimpleSlider *Sl = new SimpleSlider(AppOptions::ButtonsColor, s.Value, s.Min, s.Max);
            if (Sl == nullptr) {
                continue;
            }
            panels::Place(Sl, SlX, Row0 + float(i / 2) * 20, SlW, 20);
            Sl->Caption.Assign(TextManager::GetText(s.Key));
            Sl->VisibleScale = s.Scale;
            Sl->Flags |= WidgetVisible;
            Sl->AddCallback(WN_ValueChanged, Call(&PenInterface::ChannelChange, r, s.Group), false);
            C->AddSubWidget(Sl);
            // The visibility step hangs on the parent, not on the slider, so that it still runs
            // when the slider is hidden and can show it again.
            C->AddCallback(WM_Draw, Call(&PenInterface::ToggleRgbHsvControl, r, reinterpret_cast<intptr_t>(Sl), s.Group),
                           false);
        }
    }
    if (R->kind == 4) {
        // The image row shows only for the image kind (group 6).
        for (int i = 0; i < C->SubWidgets.Count(); i++) {
            // The row is found by position: the list starts one unit above B, and the swatch at B
            // + 20 is already outside. The field P is skipped.
            BaseWidget *c = C->SubWidgets[i];
            if (c != nullptr && c != P && c->Y >= B - 1 && c->Y < B + 20 && c->X < 139 + O) {
                C->AddCallback(WM_Draw, Call(&PenInterface::ToggleRgbHsvControl, r, reinterpret_cast<intptr_t>(c), 6),
                               false);
            }
        }
    }
    if (WindowMode && !Docked) {
        H->AllowResize(105, 600, 180, 600);
    }
    // Done last, when the children it has to position are there.
    H->_setup_positions();
}

// Steps only raise the refresh flag, and the rebuild waits for the host's next draw. Rebuilding
// inside a button's press would destroy the button while its callback is still running.
bool PenInterface::CheckPickerRefresh(intptr_t r) {
    ColorPickStruct *R = Rec(r);
    BaseWidget *H = BaseWidget::CurrentWidget;
    if (R == nullptr || H == nullptr || R->refresh == 0) {
        return false;
    }
    R->refresh = 0;
    // The owner's children come first in the list and stay; going from the end keeps the remaining
    // indexes valid.
    for (int i = H->SubWidgets.Count() - 1; i >= R->KeptChildren; i--) {
        if (H->SubWidgets[i] != nullptr) {
            H->SubWidgets[i]->Destroy();
        }
    }
    CreateColorPicker(H, R, R->WindowMode != 0);
    return false;
}

bool PenInterface::SetPickerRefresh(intptr_t r) {
    ColorPickStruct *R = Rec(r);
    BaseWidget *H = BaseWidget::CurrentWidget;
    if (R == nullptr || H == nullptr) {
        return false;
    }
    // The host's first child is stretched to the new width before the rebuild.
    if (H->SubWidgets.Count() > 0 && H->SubWidgets[0] != nullptr) {
        H->SubWidgets[0]->Width = H->Width;
    }
    for (int i = H->SubWidgets.Count() - 1; i >= R->KeptChildren; i--) {
        if (H->SubWidgets[i] != nullptr) {
            H->SubWidgets[i]->Destroy();
        }
    }
    CreateColorPicker(H, R, R->WindowMode != 0);
    return true;
}

bool PenInterface::PickColor(intptr_t r, int Kind) {
    if (ColorPickStruct *R = Rec(r); R != nullptr && Kind >= 0 && Kind <= 4) {
        R->kind = Kind;
        R->refresh = 1;
        // Only the picker window's choice goes into the options at once; the dialog's is passed on
        // by KeepDialogChoice.
        if (R == &CPick) {
            AppOptions::PickerType = Kind;
        }
    }
    return true;
}

bool PenInterface::CheckPickColor(intptr_t r, int Kind) {
    BaseWidget *w = BaseWidget::CurrentWidget;
    if (const ColorPickStruct *R = Rec(r); R != nullptr && w != nullptr) {
        const bool On = (w->Flags & WidgetMouseOver) != 0 || R->kind == Kind;
        w->Color = On ? AppOptions::HighlightColor : AppOptions::ButtonsColor;
    }
    return false;
}

bool PenInterface::ToggleRgbHsv(intptr_t r) {
    if (ColorPickStruct *R = Rec(r)) {
        // No rebuild is needed: both slider groups exist, and ToggleRgbHsvControl shows the right
        // one at the next draw.
        R->rgbMode = R->rgbMode == 0 ? 1 : 0;
        if (R == &CPick) {
            AppOptions::PickColorMode = R->rgbMode;
        }
    }
    return true;
}

bool PenInterface::ToggleRgbHsvControl(intptr_t r, intptr_t Widget, int Group) {
    const ColorPickStruct *R = Rec(r);
    BaseWidget *w = reinterpret_cast<BaseWidget *>(Widget);
    if (R == nullptr || w == nullptr) {
        return false;
    }
    // Groups 0 and 1 stand for the two slider modes, and from 2 on a group means the kind plus 2.
    // Group 6 is therefore shown for kind 4, the image.
    const bool Shown = Group <= 1 ? R->rgbMode == Group : R->kind == Group - 2;
    if (Shown) {
        w->Flags |= WidgetVisible;
    } else {
        w->Flags &= ~uint32_t(WidgetVisible);
    }
    return false;
}

bool PenInterface::SetRGBHSVText(intptr_t r) {
    TextWidget *t = dynamic_cast<TextWidget *>(BaseWidget::CurrentWidget);
    if (const ColorPickStruct *R = Rec(r); R != nullptr && t != nullptr) {
        t->Text.Assign(TextManager::GetText(R->rgbMode == 0 ? "HSL" : "RGB"));
    }
    return false;
}

bool PenInterface::AssignColor(intptr_t r) {
    if (const ColorPickStruct *R = Rec(r); R != nullptr && BaseWidget::CurrentWidget != nullptr) {
        BaseWidget::CurrentWidget->Color = Packed(R->GetColor(0));
    }
    return false;
}

// ---- images

bool PenInterface::SelectPickImage(intptr_t r, int Choice) {
    ColorPickStruct *R = Rec(r);
    if (R == nullptr) {
        return true;
    }
    // -1 comes from the button and asks for a file; another value comes from the history list,
    // where the choice is read from the list itself.
    if (Choice == -1) {
        OpenFileDialog d;
        AddImageFilter(d);
        d.SetDefaultExtension("jpg");
        static DString PickImgPath;
        AppOptions::RememFolderState("PICKIMG", PickImgPath);
        // A cancelled dialog or an empty path leaves the history, the image and the remembered
        // folder as they were.
        if (!ShowFileDialog(d, PickImgPath, true) || d.GetFilePath() == nullptr || d.GetFilePath()[0] == 0) {
            return true;
        }
        AppOptions::MemFolderState("PICKIMG", PickImgPath.cpchar());
        _str *s = new _str;
        s->Assign(d.GetFilePath());
        AppOptions::ImgPath.Insert(0, s);
    } else {
        const ComboBox *Box = dynamic_cast<const ComboBox *>(BaseWidget::CurrentWidget);
        const int i = Box != nullptr ? Box->Selected : -1;
        // The chosen entry moves to the front, because entry 0 is the image that is loaded and
        // shown.
        if (i >= 0 && i < AppOptions::ImgPath.Count()) {
            // An index equal to the number of entries is the clearing line, which empties the
            // history after a question. FillHistory then puts the bundled picture in at the
            // rebuild.
            AppOptions::ImgPath.Move(i, 0);
        } else if (i == AppOptions::ImgPath.Count() &&
                   ShowModalMessageBox(TextManager::GetText("AreYouSureYClearImages"), nullptr, StdButtons::YesNo(), 0,
                                       nullptr, nullptr, nullptr, 0) == 1) {
            AppOptions::ImgPath.DeleteAll();
        }
    }
    R->refresh = 1;
    if (AppOptions::ImgPath.Count() > 0) {
        // Reloading covers a file that was edited since its texture was made.
        LoadFirstImage(R, true);
    }
    return true;
}

bool PenInterface::PastePickImage(intptr_t r) {
    ColorPickStruct *R = Rec(r);
    std::vector<uint32_t> Argb;
    int w = 0, h = 0;
    // The count of words is checked against the sizes, since the copy loop below reads one word
    // for each pixel.
    if (R == nullptr || !cPicker_Hooks::PasteImageFromClipboard(Argb, w, h) || w <= 0 || h <= 0 ||
        Argb.size() < size_t(w) * size_t(h)) {
        return true;
    }
    comms::cStr Name;
    bool Free = false;
    // Looks for the first unused name, so an earlier paste is not overwritten: a 640 by 480 image
    // starts at PickData/ClipImg640x480_000.png.
    for (int k = 0; k <= 9999 && !Free; k++) {
        Name = comms::cStr::Format("PickData/ClipImg%dx%d_%03d.png", w, h, k);
        Free = !CheckIfFileExists(Name.ToCharPtr());
    }
    if (!Free) {
        comms::cLog::Warning("Paste: all 10000 names for a %d x %d clipboard image are taken; nothing added", w, h);
        return true;
    }
    comms::cImage I(comms::cFormat::Rgba8, w, h, 1, 1);
    unsigned char *p = I.GetPixels(0);
    if (p == nullptr) {
        return true;
    }
    for (size_t i = 0; i < size_t(w) * size_t(h); i++) {
        const uint32_t c = Argb[i];
        // Splits each ARGB word into red, green, blue, alpha bytes: 0xFF0A141E gives 10, 20, 30,
        // 255. The rows stay in the order they came.
        p[4 * i] = uint8_t(c >> 16), p[4 * i + 1] = uint8_t(c >> 8), p[4 * i + 2] = uint8_t(c), p[4 * i + 3] = uint8_t(c >> 24);
    }
    comms::cIO::ResolveWritePath(Name.ToCharPtr(), true); // makes the folder
    if (!comms::SaveImage(Name.ToCharPtr(), I)) {
        comms::cLog::Warning("Paste: %s not written", Name.ToCharPtr());
        return true;
    }
    // The record and the history change only once the file is written, so the list does not gain
    // an entry that cannot be opened.
    R->Image = I;
    _str *s = new _str;
    s->Assign(Name.ToCharPtr());
    AppOptions::ImgPath.Insert(0, s);
    R->ImageTexture = IRS->GetTextureID(Name.ToCharPtr(), true);
    R->refresh = 1;
    return true;
}

// ---- pen colour operations

bool PenInterface::GetCurrColor(int Slot) {
    // Shows a pen colour on the swatch being drawn, always opaque, so a transparent pen still has
    // a visible swatch.
    if (BaseWidget *w = BaseWidget::CurrentWidget; w != nullptr && (Slot == 0 || Slot == 1)) {
        const cVec4 &c = Slot == 0 ? GeneralPen::Color : GeneralPen::Color2;
        w->Color = Packed(cVec3(c.x, c.y, c.z));
    }
    return false;
}

bool PenInterface::SelectColor(int Slot) {
    if (Slot != 0 && Slot != 1) {
        return true;
    }
    const cVec4 &c = Slot == 0 ? GeneralPen::Color : GeneralPen::Color2;
    // The dialog works on a packed colour, so the pen's colour, alpha included, goes through bytes
    // and comes back in steps of 1/255.
    cVec4 v(c.x * 255, c.y * 255, c.z * 255, c.w * 255);
    unsigned p = V4D2DW(v);
    ShowColorPickerDialog(p);
    const cVec4 n = DW2V4D(p);
    GeneralPen::SetColor(Slot, cVec4(n.x / 255, n.y / 255, n.z / 255, n.w / 255));
    return true;
}

bool PenInterface::SetCorners(int First, int Second) {
    PanelWidget *w = dynamic_cast<PanelWidget *>(BaseWidget::CurrentWidget);
    if (w == nullptr) {
        return false;
    }
    const auto Of = [](int Main) {
        // Here nonzero means the first colour and zero the second, the reverse of the slot numbers
        // used by GetCurrColor and SelectColor.
        const cVec4 &c = Main != 0 ? GeneralPen::Color : GeneralPen::Color2;
        return Packed(cVec3(c.x, c.y, c.z));
    };
    w->CornerColors[0] = w->CornerColors[1] = Of(First);
    w->CornerColors[2] = w->CornerColors[3] = Of(Second);
    return false;
}

bool PenInterface::GetCurrSpecular() {
    if (BaseWidget *w = BaseWidget::CurrentWidget) {
        // The strength is shown as a grey with three equal channels.
        const float g = GeneralPen::SpecularDegree * 255;
        w->Color = Packed(cVec3(g / 255, g / 255, g / 255));
    }
    return false;
}

void PenInterface::CreatePicker() {
    // The window is made once; later calls find it and leave it and its state alone.
    if (ColorPicker != nullptr) {
        return;
    }
    ColorPicker = CreatePopUpWindow("Picker", "Picker", Rct{0, 0, 206, float(texborder2 + 284)}, true, 40, 3000, 50,
                                    3000, false, false, true);
    if (ColorPicker == nullptr) {
        return;
    }
    BaseWidget::AddImportantWidget(&ColorPicker);
    CreateColorPicker(ColorPicker, &CPick, true);
}

// ---- installation

namespace {

// The dialog's record: slot 0 bound to the first three floats of the dialog's colour vector
// (blue, green, red), whose alpha stays as it is.
ColorPickStruct DialogPick;

void DialogPicker(BaseWidget *Container, float *Rgba) {
    // The record starts afresh so that nothing from an earlier dialog remains. It is a single one,
    // so it serves one dialog at a time, and the caller's floats must last as long as the picker's
    // widgets.
    DialogPick = ColorPickStruct();
    // The constructor binds both slots to the pen, and SetColor writes to each binding, so without
    // this the dialog would change the pen as well. Slot 1 is left unbound, so a right press on
    // the dialog's picker changes nothing.
    DialogPick.Bind4[0] = DialogPick.Bind4[1] = nullptr;
    DialogPick.Bind3[0] = Rgba;
    // A stored kind outside 0..4 falls back to 1, the field with a bar.
    DialogPick.kind = AppOptions::PickerType >= 0 && AppOptions::PickerType <= 4 ? AppOptions::PickerType : 1;
    DialogPick.rgbMode = AppOptions::PickColorMode != 0 ? 1 : 0;
    PenInterface::CreateColorPicker(Container, &DialogPick, false);
}

void KeepDialogChoice() {
    // Carries the dialog's kind and slider mode over to the picker window's record and to the
    // options, so the next picker opens the same way.
    AppOptions::PickerType = CPick.kind = DialogPick.kind;
    AppOptions::PickColorMode = CPick.rgbMode = DialogPick.rgbMode;
}

void ChooseColorBody() {
    // The window may not exist yet, and it has to before it can be passed on.
    PenInterface::CreatePicker();
    cQuickMenu_Services::AutoShift2(PenInterface::ColorPicker);
}

} // namespace

void Picker_InstallHooks() {
    // The options are read here, so they must be loaded before this runs. Values out of range
    // become kind 1, and a nonzero mode counts as 1.
    CPick.kind = AppOptions::PickerType >= 0 && AppOptions::PickerType <= 4 ? AppOptions::PickerType : 1;
    CPick.rgbMode = AppOptions::PickColorMode != 0 ? 1 : 0;
    OptionServices::GetPicker = [](int &Type, int &Mode) { Type = CPick.kind, Mode = CPick.rgbMode; };
    OptionServices::SetPicker = [](int Type, int Mode) {
        // Applies the same limits as at installation, since kind later selects a texture from an
        // array of four or the image branch.
        CPick.kind = Type >= 0 && Type <= 4 ? Type : 1;
        CPick.rgbMode = Mode != 0 ? 1 : 0;
    };
    NaviServices::InColorPicker = PenInterface::IsInColorPicker;
    NaviServices::MovePicker = [](cVec2 d) { PenInterface::MovePicker(d.x, d.y); };
    NaviServices::ScalePicker = [](cVec2 d) { PenInterface::ScalePicker(d.x, d.y); };
    MessageBoxHooks::CreateColorPicker = DialogPicker;
    MessageBoxHooks::KeepPickerChoice = KeepDialogChoice;
    // Tools set colours through the record, so a sampled colour goes to whatever the slot is bound
    // to and keeps that target's alpha.
    cTool_Services::SetPickerColor = [](int Slot, const cVec3 &c) { CPick.SetColor(Slot, c); };
    cInterface_Services::CreatePalette = PenInterface::CreatePalette;
    cInterface_Services::CreatePicker = PenInterface::CreatePicker;
    using Q = cQuickMenu_Services;
    Q::GlobalPal = [] { return GlobalPal; };
    Q::InitGPal = InitGPal;
    Q::DetectPalClick = [](BaseWidget *Disc) {
        // The palette's function works on CurrentWidget, while the quick menu passes the disc as
        // an argument. The disc is put there for the call and the former widget restored, so that
        // the caller's own callback goes on undisturbed.
        BaseWidget *Kept = BaseWidget::CurrentWidget;
        BaseWidget::CurrentWidget = Disc;
        const int c = DetectPalClick();
        BaseWidget::CurrentWidget = Kept;
        return c;
    };
    Q::SaveShortPal = [] { PenInterface::SaveShortPal(); };
    Q::LoadShortPal = [] { PenInterface::LoadShortPal(); };
    using M = cMenu_Services;
    M::Commands[int(MenuCommand::ChooseColor)] = [](intptr_t, intptr_t) {
        ChooseColorBody();
        return true;
    };
    M::Commands[int(MenuCommand::ChoosePalette)] = [](intptr_t, intptr_t) {
        // Unlike the colour command, this does not create its window; without a palette the
        // command does nothing but still counts as handled.
        if (PenInterface::Palette != nullptr) {
            cQuickMenu_Services::AutoShift2(PenInterface::Palette);
        }
        return true;
    };
    M::Commands[int(MenuCommand::SwapColors)] = [](intptr_t, intptr_t) {
        // The picker's slots point at these two variables, so after the swap it shows the new
        // first colour without being told. Alpha is swapped along with the colour.
        std::swap(GeneralPen::Color, GeneralPen::Color2);
        return true;
    };
}
