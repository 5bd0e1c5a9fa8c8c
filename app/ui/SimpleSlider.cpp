/*
 * Shows a bound number as a caption with a value box and lets the mouse change it. The
 * constructors and reset_class go through Init, which registers draw and on_mmove as callbacks. A
 * press on the caption makes on_mmove set WidgetFocused and DragStartX; from then on Drag, called
 * at the end of draw, turns the motion into a new value, so a slider that is not drawn does not
 * move. A press on the box goes to EditValue instead. Float values are changed in the visible
 * scale and converted back with ToRealScale, and both ways of editing report through
 * WN_ValueChanged.
 */
#include "app/ui/SimpleSlider.h"

#include "app/core/ToFloat.h"
#include "app/render/DrawFrame.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/EditAreaColors.h"
#include "app/ui/InputText.h"
#include "app/ui/KeyState.h"
#include "app/ui/MultilineText.h"
#include "app/ui/UniText.h"
#include "app/ui/WidgetRouting.h"
#include "comms/platform/cLog.h"
#include "comms/render/RenderLookup.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Truncation toward zero that saturates instead of overflowing (infinity and NaN included).
int Trunc(double v) {
    // The negated test also catches NaN, which fails the comparison, so the cast below sees just
    // values that fit an int.
    if (!(v > double(INT32_MIN))) {
        return std::isnan(v) ? 0 : INT32_MIN;
    }
    return v < double(INT32_MAX) ? int(v) : INT32_MAX;
}

// The value box and the caption's room, in screen pixels.
struct SliderLayout {
    float V = 0; // the value box's allowance
    float C = 0; // the caption's width
    Rct Box;
};

SliderLayout Layout(float X, float Y, float W, float H) {
    SliderLayout l;
    // A width of 200 gives V 45 and C 150; a width of 40 gives V 30 and C 5.
    l.V = W - 10 < 45 ? float(Trunc(W - 10)) : 45.0f;
    l.C = W - l.V - 5;
    l.Box = {X + W - l.V + 1, Y + 3, l.V - 6, H - 7};
    // A low slider keeps a box 16 pixels high, moved up by half the shortage: with H 20 the room
    // is 13, the shortage 3, and the integer division moves it up by 1.
    if (H - 7 < 16) {
        l.Box.y -= float(Trunc(16 - (H - 7)) / 2);
        l.Box.h = 16;
    }
    return l;
}

int ArrowsTexture() {
    static comms::cRenderCachedID Texture;
    return KeptTexture(Texture, "textures/BothSideArrows.tga");
}

// The tree's y (down from the viewer's top) as the batcher's (up from its bottom).
float UpwardY(float y) { return Upward(Rct{0, y, 0, 0}).y; }

} // namespace

SimpleSlider::SimpleSlider() { Init(); }

SimpleSlider::SimpleSlider(unsigned int Colour, float *Value, float Min, float Max) {
    // Init clears the binding and the range, so it has to run before the assignments below.
    Init();
    FloatValue = Value;
    MinValue = Min;
    MaxValue = Max;
    VisibleScale = 1;
    Reciprocal = false;
    Color = Colour;
}

void SimpleSlider::reset_class(void *Data) {
    SimpleSlider *s = Target(this, Data);
    s->BaseWidget::Init();
    s->Caption.Assign("");
    s->Init();
}

void SimpleSlider::Init() {
    Compact = true;
    FloatValue = nullptr;
    IntValue = nullptr;
    OwnValue = 0;
    MinValue = 0;
    MaxValue = 1;
    VisibleScale = 1;
    Reciprocal = false;
    CaptionFont = 12;
    CaptionColor = 0xFFFFFFFFu;
    Color = InterfaceColors::InterfaceColor();
    AddCallback(WM_Draw, new wpcallback<SimpleSlider>(this, &SimpleSlider::draw), false);
    AddCallback(WM_LeftDown, new wpcallback<SimpleSlider>(this, &SimpleSlider::on_mmove, intptr_t(0)), false);
    AddCallback(WM_Move, new wpcallback<SimpleSlider>(this, &SimpleSlider::on_mmove, intptr_t(1)), false);
    AddCallback(WM_LeftUp, new wpcallback<BaseWidget>(this, &BaseWidget::skip_lclick), false);
}

int SimpleSlider::AutoSize() {
    // Once Layout takes off 45 for the box and 5 for the gap, 58 leaves the caption 8 pixels more
    // than its text.
    Width = float(GetUStrWidth(Caption.cpchar()) + 58);
    return 1;
}

float SimpleSlider::ToVisibleScale(float v) const { return (Reciprocal ? 1 / v : v) * VisibleScale; }

float SimpleSlider::ToRealScale(float v) const {
    // Undoes ToVisibleScale in reverse order: with Reciprocal and scale 100, a stored 4 shows as
    // 25, and 25 gives 0.25, then 4 again.
    const float w = v / VisibleScale;
    return Reciprocal ? 1 / w : w;
}

float SimpleSlider::Current() const {
    if (IntValue != nullptr) {
        return float(*IntValue);
    }
    return FloatValue != nullptr ? *FloatValue : OwnValue;
}

void SimpleSlider::ValueText(char *Out, int Size) const {
    const float v = ToVisibleScale(Current());
    // Infinity and NaN skip the integer formats and are printed by the last branch. Trunc drops
    // the fraction, so 0.999 shows as 99%.
    if (VisibleScale == 100 && std::isfinite(v)) {
        std::snprintf(Out, std::size_t(Size), "%d%%", Trunc(v));
    } else if (IntValue != nullptr && std::isfinite(v)) {
        // A count reads as a count: "3", not "3.00".
        std::snprintf(Out, std::size_t(Size), "%ld", std::lround(v));
    } else if (std::fabs(v) <= 10 && v != 0) {
        std::snprintf(Out, std::size_t(Size), "%.02f", double(v));
    } else {
        std::snprintf(Out, std::size_t(Size), "%.00f", double(v));
    }
}

bool SimpleSlider::draw() {
    const float X = ScreenX, Y = ScreenY, W = Width, H = Height;
    const SliderLayout l = Layout(X, Y, W, H);
    // Color contributes just its alpha: the lower 24 bits are all set, so masking with Fade leaves
    // the RGB of the other colour alone.
    const uint32_t Fade = Color | 0x00FFFFFFu;
    const uint32_t Font = InterfaceColors::FontColor();
    const int LineHeight = GetTextHeight();
    if (Caption.Length() != 0) {
        char Cut[512];
        LimitString(Caption.cpchar(), Cut, sizeof Cut, Trunc(l.C));
        int Wrap = 10000;
        const uint32_t Ink = ((CaptionColor & 0xFF000000u) | (Font & 0x00FFFFFFu)) & Fade;
        DrawMultilineText(Trunc(X + 6), Trunc(Y + float(Trunc((H - float(LineHeight)) * 0.5f - 1))), Cut, CaptionFont, Ink,
                          Wrap, 0, 0, true);
        FlushUText();
        const int ay = Trunc((H - 16) * 0.5f + Y) + 1;
        DrawUserIcon(Trunc(X - 3), ay, ArrowsTexture(), 16, 0, Font);
        DrawUserIcon(Trunc(X + float(GetUStrWidth(Cut)) - 1), ay, ArrowsTexture(), 16, 1, Font);
    }
    rsRestoreShader();
    if (l.V != 0) {
        const float Bottom = UpwardY(l.Box.y + l.Box.h);
        rsLine(X, Bottom, l.Box.x, Bottom, 0.0f, Frame_Services::EditAreaBorderColor() & 0x80FFFFFFu);
        const uint32_t Area = (Flags & WidgetMouseOver) != 0 ? EditAreaColors::EditAreaBorderHighlightColor()
                                                             : EditAreaColors::EditAreaColor();
        rsRect(Upward(l.Box), 0.0f, Area & Fade);
        rsFrame(Upward(l.Box), 0.0f, Frame_Services::EditAreaBorderColor() & Fade);
        char Text[64];
        ValueText(Text, sizeof Text);
        const int V = Trunc(l.V);
        const float tx = float(Trunc(X + W) - V - 2 + (V - GetTextWidth(Text)) / 2);
        DrawText(tx, (H - float(LineHeight)) * 0.5f + Y - 1, Font & Fade, Text);
        FlushUText();
    } else {
        const float Base = UpwardY(Y + H - 3);
        rsLine(X, Base, X + l.C, Base, 0.0f, Font & 0x80FFFFFFu);
    }
    rsFlush(true, true, true, true);
    // Runs after the drawing, so a changed value shows from the next draw on.
    Drag();
    return false;
}

void SimpleSlider::Drag() {
    if ((Flags & WidgetFocused) == 0) {
        return;
    }
    // Polling the button here ends the drag even when it is released away from the slider and
    // on_mmove does not run.
    if (_KEY(1) == 0) {
        Flags &= ~WidgetFocused;
        return;
    }
    const int dx = Widgets::MouseX - DragStartX;
    if (dx == 0) {
        return;
    }
    const float a = ToVisibleScale(MaxValue), b = ToVisibleScale(MinValue);
    // A range of 0..1 at scale 100 spans 100 visible units, so a pixel is worth 0.5 and 20 pixels
    // move the stored value by 0.1.
    float Step = std::fabs(a - b) / 200;
    if (!std::isfinite(Step)) {
        // A reciprocal range end of 0 shows as infinity: the finite end sets the pace.
        Step = std::isfinite(a) ? std::fabs(a) / 200 : std::isfinite(b) ? std::fabs(b) / 200 : 0;
    }
    if (FloatValue != nullptr) {
        // The clamp comes after the conversion back, because MinValue and MaxValue are in stored
        // units. It turns infinity into a range end but lets NaN through, hence the finite test
        // below.
        const float v = std::min(std::max(ToRealScale(ToVisibleScale(*FloatValue) + float(dx) * Step), MinValue), MaxValue);
        if (std::isfinite(v)) {
            *FloatValue = v;
        }
        DragStartX = Widgets::MouseX;
    }
    if (IntValue != nullptr) {
        const int d = Trunc(double(dx) * double(Step));
        // DragStartX stays put until the motion adds up to a whole unit: with a range of 0..10 at
        // scale 1, 19 pixels give 0.95 and no change, 20 give 1. Moving it earlier would lose slow
        // drags.
        if (d != 0) {
            const int64_t v = std::min(std::max(int64_t(*IntValue) + d, int64_t(Trunc(MinValue))), int64_t(Trunc(MaxValue)));
            *IntValue = int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
            DragStartX = Widgets::MouseX;
        }
    }
    CallCallbacks(WN_ValueChanged);
}

bool SimpleSlider::on_mmove(intptr_t Moving) {
    const float X = ScreenX, W = Width;
    const float a = std::max(0.0f, float(Widgets::MouseX) - X - 5);
    CursorKind = a > W - 55 ? 0 : 2;
    if (_KEY(1) == 0) {
        Flags &= ~WidgetFocused;
        return false;
    }
    const bool Dragging = (Flags & WidgetFocused) != 0;
    if (Dragging || Moving == 0) {
        // With W 200, a press where a is below 140 starts a drag and one above 145 opens the
        // entry; the strip between does neither.
        if (a < W - 60 || Dragging) {
            if (Widgets::lPressed && Moving == 0) {
                Flags |= WidgetFocused;
                DragStartX = Widgets::MouseX;
            }
        } else if (a > W - 55 && Widgets::lPressed && ReszMask == 0 && Moving == 0) {
            EditValue();
        }
    }
    Widgets::lPressed = false;
    return true;
}

void SimpleSlider::EditValue() {
    // The entry gets the box's own size: longer input is cut.
    char Text[32] = "";
    if (IntValue != nullptr) {
        std::snprintf(Text, sizeof Text, "%d", *IntValue);
    } else if (FloatValue != nullptr) {
        std::snprintf(Text, sizeof Text, "%.02f", double(ToVisibleScale(*FloatValue)));
    }
    if (!InputText(Trunc(ScreenX + Width - 30), Trunc(ScreenY + Height * 0.5f), Text, sizeof Text)) {
        return;
    }
    if (FloatValue != nullptr) {
        const float v = ToRealScale(ToFloat(Text));
        // A typed 0 on a reciprocal slider becomes 1 / 0, infinity, and is refused before the
        // value or the callbacks are touched.
        if (!std::isfinite(v)) {
            comms::cLog::Message("Slider \"%s\": \"%s\" gives no finite value, kept %g", Caption.cpchar(), Text,
                                 double(*FloatValue));
            return;
        }
        *FloatValue = v;
    }
    // strtol reads the leading integer: "3.7" gives 3, and text without a number gives 0.
    if (IntValue != nullptr) {
        *IntValue = int(std::clamp<long>(std::strtol(Text, nullptr, 10), INT32_MIN, INT32_MAX));
    }
    CallCallbacks(WN_ValueChanged);
}
