/*
 * Draws the animated theme and derives its metrics from the height ratio of two fonts. The
 * constructor fixes Scale first, because S() turns design sizes into whole pixels through it, both
 * there and while drawing. Draw sets alpha blending, sends the part to the scroll-bar, form or
 * control painter, and then resets the world matrix and clip rectangle. The painters build their
 * colours from the tends in DrawArgs and draw most shapes through Pen, which applies the control's
 * grow transform and puts the world matrix back to identity after each shape. The painters keep no
 * state between calls, and the caret's blink is computed from the clock.
 */
#include "comms/widgets/cTheme_Fragile.h"

#include "comms/core/cMath.h"
#include "comms/platform/cLog.h"
#include "comms/platform/cTimer.h"
#include "comms/render/cRender.h"
#include "comms/widgets/cInterpolateAccelDecelLinear.h"
#include "comms/widgets/cThemeDraw.h"

#include <algorithm>
#include <cmath>

namespace comms {

namespace {

using P = cTheme::Parts;

cColor Rgb(int r, int g, int b, float a = 1.0f) { return cColor(r / 255.0f, g / 255.0f, b / 255.0f, a); }
// Multiplies the existing alpha instead of replacing it, so the enabled, visible and active
// factors can be applied one after another.
cColor WithAlpha(const cColor &c, float f) { return cColor(c.r, c.g, c.b, c.a * f); }
// t is not clamped: a tend outside 0..1 would run past both end values.
float Lerp(float a, float b, float t) { return a + (b - a) * t; }
cColor Lerp(const cColor &a, const cColor &b, float t) {
    return cColor(Lerp(a.r, b.r, t), Lerp(a.g, b.g, t), Lerp(a.b, b.b, t), Lerp(a.a, b.a, t));
}

// The default bound colour of the pen's shapes: fully transparent, so a shape fades out to
// nothing.
const cColor Clear(0.0f, 0.0f, 0.0f, 0.0f);
const cColor Gainsboro = Rgb(220, 220, 220);

// Face and text colours at hot tend t, opaque before the factors.
cColor Face(float t) { return Lerp(Gainsboro, cColor(1.0f, 1.0f, 1.0f, 1.0f), t); }
// Black throughout; only the opacity follows the tend, from one half at rest to full when hot.
cColor Ink(float t) { return cColor(0.0f, 0.0f, 0.0f, Lerp(0.5f, 1.0f, t)); }

// Rectangles that don't overlap give crossed edges: 0..10 with 20..30 yields Left 20 and Right 10.
// Test the result with IsEmpty before using it as a clip, because SetClipRect takes an empty
// rectangle as no clipping at all.
cRect Intersect(const cRect &a, const cRect &b) {
    return cRect(std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                 std::min(a.Bottom, b.Bottom));
}

// The edges are put back in order after the transform, since a turn or mirroring in M can leave
// Left beyond Right, which Intersect and the clip tests could not work with.
cRect Transformed(const cRect &r, const cMat4 &M) {
    cRect t = r;
    t.Transform(M);
    return cRect(std::min(t.Left, t.Right), std::min(t.Top, t.Bottom), std::max(t.Left, t.Right),
                 std::max(t.Top, t.Bottom));
}

cVec2 Centre(const cRect &r) { return cVec2((r.Left + r.Right) * 0.5f, (r.Top + r.Bottom) * 0.5f); }

// The facade's gradient flags describe a shape in its viewport pixels (y down). Shapes here
// are given in window pixels (y up), so a flag keeps its meaning on screen once mirrored: a
// segment that is not vertical keeps its ends (they are ordered by x) but swaps its sides; a
// vertical one keeps its sides but swaps its ends.
int ToViewFlags(int Flags, bool Vertical) {
    using RG = cRender::RadialGradient;
    // Exchanges two flag bits. Both are read before Flags is rewritten, so a pair that is both set
    // or both clear comes out unchanged.
    auto Swap = [&Flags](int a, int b) {
        const bool A = (Flags & a) != 0, B = (Flags & b) != 0;
        Flags = (Flags & ~(a | b)) | (A ? b : 0) | (B ? a : 0);
    };
    if (Vertical) {
        Swap(RG::CaveFrom, RG::CaveTo);
        Swap(RG::CutFrom, RG::CutTo);
        Swap(RG::FlatFrom, RG::FlatTo);
    } else {
        Swap(RG::HalfDownLeft, RG::HalfUpRight);
        Swap(RG::HalfDownLeftFlat, RG::HalfUpRightFlat);
    }
    return Flags;
}

// Draws gradient shapes given in window pixels through M (a grow or turn in window pixels).
struct Pen {
    float G; // gradient radius of capsules and shapes
    cMat4 M = cMat4::Identity;

    // M carried over to viewport pixels.
    void SetWorld() const {
        // Shapes reach the facade already mirrored by V or ToView. The first flip takes them back
        // to window pixels, M acts there, and the second flip returns them to the viewport. The
        // flip uses the full height, as those two helpers do, so it undoes itself and an identity
        // M leaves shapes where they are. SetWorldMatrix of cThemeDraw does not fit here, as it
        // expects unmirrored points and flips about the height less one.
        const cMat4 Flip =
            cMat4::Scaling(1.0f, -1.0f, 1.0f) * cMat4::Translation(0.0f, cThemeDraw::SurfaceHeight());
        cRender::SetWorldMatrix(Flip * M * Flip);
    }
    static cVec2 V(const cVec2 &p) { return cThemeDraw::CornerToView(p.x, p.y); }

    void Capsule(const cVec2 &a, const cVec2 &b, float r, int Flags, const cColor &c,
                 const cColor &Bound = Clear) const {
        Capsule(a, b, r, G, Flags, c, Bound);
    }
    void Capsule(const cVec2 &a, const cVec2 &b, float r, float g, int Flags, const cColor &c,
                 const cColor &Bound) const {
        // A segment of no length counts as not vertical, which matters for the discs drawn as
        // capsules with both ends at one point: their side flags are swapped, not their end flags.
        const bool Vertical = a.x == b.x && a.y != b.y;
        SetWorld();
        cRender::FillSegmentRadialGradient(V(a), V(b), r, g, 20.0f, ToViewFlags(Flags, Vertical), c, Bound);
        // Back to identity at once, because text and the plain cThemeDraw fills that follow are
        // given in final positions and would otherwise be moved by M too.
        cThemeDraw::ResetWorldMatrix();
    }
    void Shape(const cRect &r, float g, int Flags, const cColor &c, const cColor &Bound = Clear) const {
        // The longer side decides the direction in which the flags are read; a square counts as
        // horizontal.
        const bool Vertical = r.GetHeight() > r.GetWidth();
        SetWorld();
        cRender::FillSegmentRadialGradient(cThemeDraw::ToView(r), g, 20.0f, ToViewFlags(Flags, Vertical), c, Bound);
        cThemeDraw::ResetWorldMatrix();
    }
    void Circle(const cVec2 &p, float r, float g, float Power, const cColor &c, const cColor &Bound) const {
        SetWorld();
        cRender::FillCircleRadialGradient(V(p), r, g, Power, c, Bound);
        cThemeDraw::ResetWorldMatrix();
    }
    void RoundRect(const cRect &r, float Radius, float g, const cColor &c, const cColor &Bound) const {
        SetWorld();
        cRender::FillRectangleRadialGradient(cThemeDraw::ToView(r), Radius, g, 20.0f, c, Bound);
        cThemeDraw::ResetWorldMatrix();
    }
    void CaveCorner(const cRect &r, const cColor &c) const {
        SetWorld();
        cRender::DrawCaveCaveCorner(cThemeDraw::ToView(r), G, 20.0f, c, Clear);
        cThemeDraw::ResetWorldMatrix();
    }
    // Text at a point of the shapes' space; drawn with the world matrix at identity.
    void Text(int FontID, const char *s, const cVec2 &p, int Align, const cColor &c) const {
        // Only the anchor point goes through M. The text therefore moves with a growing control
        // but its glyphs keep their size.
        cThemeDraw::DrawString(FontID, s, cVec2::TransformCoordinate(p, M), Align, c);
    }
};

float TextWidth(int FontID, const char *s) { return cRender::MeasureStringCells(FontID, s).GetWidth(); }

cStr Piece(const cStr &Text, int Start, int Count) {
    cStr r;
    r.Append(Text, Start, Count);
    return r;
}

// A size within epsilon of zero on both axes means the theme has no such form button, and
// DrawFormPart then leaves it out.
bool IsZero(const cVec2 &v) { return std::fabs(v.x) <= cMath::Epsilon && std::fabs(v.y) <= cMath::Epsilon; }

} // namespace

// Rounds to the nearest whole pixel, halves upward. Negative metrics must negate the result, not
// the argument: at Scale 1.5, S(5) is 8 but S(-5) would be -7, and opposite offsets would no
// longer match.
float cTheme_Fragile::S(float k) const { return std::floor(k * Scale + 0.5f); }

// Takes its scale from the cell heights of the two Calibri fonts. If either is missing or has no
// usable height it returns early, leaving the base metrics: font ids of -1, zero sizes and zero
// rates.
cTheme_Fragile::cTheme_Fragile() {
    const int F11 = cRender::GetFontID("Calibri 11");
    const int F16 = cRender::GetFontID("Calibri 16");
    const int FB24 = cRender::GetFontID("Calibri B24");
    // Records are read after every id is known: loading a font may move them.
    const cRender::Font *Small = cRender::GetFont(F11);
    const cRender::Font *Large = cRender::GetFont(F16);
    if (Small == nullptr || Large == nullptr) {
        cLog::Warning("Fragile theme: the fonts \"Calibri 11\" and \"Calibri 16\" are needed; base metrics kept");
        return;
    }
    const int h11 = Small->Format.CellHeight, h16 = Large->Format.CellHeight;
    // A damaged or empty generated font would scale every metric to infinity or NaN.
    if (h11 <= 0 || h16 <= 0) {
        cLog::Warning("Fragile theme: font heights %d and %d are not usable; base metrics kept", h11, h16);
        return;
    }
    // Both heights are cast first, as an integer division would drop the fraction: heights of 18
    // and 27 give 1.5, not 1.
    const float s = (float)h16 / (float)h11;
    // Must be set before the first S() call below, since S() reads it.
    Scale = s;
    // Wp is rounded but J is not. At Scale 1.5, S(8) is 12, so Wp is 6, while J is 51. The panel
    // metrics below are sums of these two.
    const float Wp = std::floor(0.5f * S(8) + 0.5f);
    const float J = 34.0f * s;

    FocusOnHover = true;
    // These are tend units per second under the MoveTend rule: a rate of 5 carries a tend from 0
    // to 1 in 0.2 s, a rate of 4 in 0.25 s.
    HotRate = 5.0f;
    VisibleRate = EnabledRate = 4.0f;
    ActiveRate = 12.0f;
    // Negative, so ScaleTransforms shrinks a pressed control. At Scale 1.5 this is -9, and a
    // button 147 pixels wide is scaled by (147 - 18) / 147, about 0.88, which brings its left and
    // right sides in by 9 pixels each.
    PressedGrow = -S(6);
    NormalGrow = 0.0f;
    HotGrow = S(8);
    GrowRate = S(200);
    Spacing = S(10);
    // Half of the rounded spacing, left unrounded so that two halves always add up to Spacing: 7.5
    // for 15, where S(5) would give 8.
    HalfSpacing = S(10) / 2.0f;
    // A sum of separately rounded parts can differ from the rounded sum. At Scale 1.33 this is 11
    // + 3 = 14, while S(10) is 13.
    Indent = S(8) + S(2);
    LabelGap = LabelGap2 = S(10);
    TextPadX = S(2) + S(8);
    GoTabWraps = false;

    ScrollBar_Width = S(20);
    ScrollBar_ArrowLength = 0.0f;
    ScrollBar_MinThumb = 2.0f * S(20);
    ScrollBar_ArrowSpeed = S(18);
    ScrollBar_RepeatDelaySec = 0.4f;
    ScrollBar_RepeatRateSec = 0.06f;
    ScrollBar_ShareCorner = false;
    ScrollBar_WheelSpeed = S(40);
    ScrollBar_VOffset = cVec2(S(20), 0.0f);
    ScrollBar_VStart = 0.0f;
    ScrollBar_HOffset = cVec2(0.0f, -S(20));
    ScrollBar_HEnd = 0.0f;

    Form_MaxMargin = S(8);
    Form_Metric1 = S(8) + S(20);
    Form_Metric2 = 1.0f;
    Form_MinNormalSize = cVec2(S(200), S(200));
    Form_MinimizedSize = cVec2(S(200), S(8) + S(20));
    Form_CloseSize = cVec2(S(20), S(20));
    Form_CloseOffset = cVec2(-S(8), -S(8));
    Form_MinimizeSize = cVec2(S(30), S(20));
    // At Scale 1 the x offset is -56: the maximize offset of -28, less a button width of 30, plus
    // 2. Measured from the same edge, the two buttons overlap by two pixels, so change these
    // offsets and widths together.
    Form_MinimizeOffset = cVec2(-(S(20) + S(30) + S(8) - S(2)), -S(8));
    Form_MaximizeSize = cVec2(S(30), S(20));
    Form_MaximizeOffset = cVec2(-(S(8) + S(20)), -S(8));
    Form_CaptionOffset1 = cVec2(S(8), -S(8));
    Form_CaptionOffset2 = cVec2(-(S(8) + S(20)), -(S(8) + S(20)));
    // At Scale 1 the insets are 8, -28, -28 and 28. With y upward, a negative offset lowers the
    // upper edge and a positive one raises the lower edge. The right and lower margins are wider
    // than the left by S(20), the width of a scroll bar.
    Form_ClientInset[0] = S(8);
    Form_ClientInset[1] = -(S(8) + S(20));
    Form_ClientInset[2] = -(S(8) + S(20));
    Form_ClientInset[3] = S(8) + S(20);
    Form_GripSize = cVec2(S(20), S(20));
    Form_GripOffset = cVec2(-S(8), S(8));

    Button_FontID = F16;
    Button_PadX = S(8);
    Button_MinWidth = S(98);
    Button_Height = S(34);
    Button_IconSize = Button_ToolSize = cVec2(0.0f, 0.0f);
    BindButton_FontID = F16;
    BindButton_PadX = S(10);
    BindButton_MinWidth = S(98);
    BindButton_KeyWidth = S(32);
    BindButton_Height = S(34);
    BindButton_FitText = false;
    Slider_FontID = F16;
    Slider_MinLabelWidth = Slider_MaxLabelWidth = S(36);
    Slider_Width = S(278);
    Slider_Height = S(36);
    Slider_PadX = S(10);
    Slider_Decimals = 2;
    Slider_CaptionAlign = 1;
    Slider_ValueAlign = 5;
    Slider_RangeAlign = 2;
    Slider_ShowCaption = false;
    // DrawControl puts this between the slider's caption and its value when it joins them into one
    // text.
    Slider_CaptionSuffix = " ";
    CheckBox_FontID = F16;
    CheckBox_PadX = S(8);
    CheckBox_MinWidth = S(64);
    CheckBox_Height = S(34);
    ComboBox_FontID = F16;
    ComboBox_PadX = S(8);
    ComboBox_ArrowWidth = S(42);
    ComboBox_MinWidth = S(110);
    ComboBox_Height = S(34);
    ComboBox_CaptureList = false;
    ComboBox_ListBorder = 0.0f;
    ComboBox_ItemHeight = S(28);
    ComboBox_CloseOnLeave = false;
    ComboBox_MaxItems = 8;
    ComboBox_MinItems = 3;
    Edit_FontID = F16;
    Edit_PadX = S(8);
    Edit_Height = S(34);
    Edit_MinWidth = S(80);
    Edit_Width = S(120);
    Edit_CaretWidth = 2.0f;
    // Labels get no font and no size here, and Draw has no branch that paints them; the same holds
    // for the image and colour swatches.
    Label_FontID = -1;
    Label_PadX = Label_Height = Label_Width = 0.0f;
    Panel_FontID = FB24;
    Panel_Pad = J / 2.0f + Wp;
    Panel_Border[0] = Panel_Border[1] = Panel_Border[2] = 0.0f;
    // Only this sum is rounded. At Scale 1.5 it is 51 + 12 = 63, while Panel_Pad stays at 25.5 + 6
    // = 31.5.
    Panel_CaptionHeight = std::floor(J + 2.0f * Wp + 0.5f);
    Panel_Offset1 = cVec2(Wp, -Wp);
    Panel_Flag1 = true;
    Panel_Offset2 = J + Wp;
    Panel_Offset3 = -Wp - J;
    Panel_AlignWidth1 = S(100);
    Panel_AlignWidth2 = S(260);
    CompactCaptions = true;
    Panel_ClickToggles = true;
    Panel_NormalGrow = Wp;
    Panel_GrowRate = std::floor(0.5f * S(200) + 0.5f);
    Panel_Offset4 = cVec2(0.0f, 0.0f);
    Panel_LockedTakesFocus = false;
    Separator_Thickness = S(4.2f);
    Separator_Length = 0.0f;
    ToolBar_Height = ToolBar_Pad = 0.0f;
    ToolBar_TextureID = -1;
    ImageSwatch_FontID = -1;
    ImageSwatch_Size = ImageSwatch_ImageSize = cVec2(0.0f, 0.0f);
    ColorSwatch_FontID = -1;
    ColorSwatch_Size = ExtraMargin = cVec2(0.0f, 0.0f);
    // Must come after Spacing and CheckBox_Height are set, as it is computed from both: 2 * 15 +
    // 51 = 81 at Scale 1.5.
    FocusScrollMargin = 2.0f * Spacing + CheckBox_Height;
}

// Folds the time since the last caret move into one period of CaretBlinkSec and counts the periods
// passed. Even periods fade from 1 to 0 and odd ones from 0 to 1, so a caret that has just moved
// starts fully visible. With a period of 0.5 s, 0.6 s after a move lies 100 ms into the second
// period, where the caret is fading back in.
float cTheme_Fragile::CaretFade(float Now, float CaretTime) const {
    int n = 0;
    const float t = cMath::Periodic(Now, CaretTime, CaretTime + CaretBlinkSec, &n);
    // The interpolator counts milliseconds.
    const float Blink = CaretBlinkSec * 1000.0f;
    cInterpolateAccelDecelLinear<float> Fade;
    const bool Even = n % 2 == 0;
    Fade.Init(0.0f, Blink / 2.0f, Blink / 2.0f, Blink, Even ? 1.0f : 0.0f, Even ? 0.0f : 1.0f);
    return Fade.GetCurrentValue((t - CaretTime) * 1000.0f);
}

// The dispatch compares ranges of Parts values, so it depends on their order: 1 to 12 are scroll
// parts, 13 to 22 form parts and 32 to 41 controls. Values outside these ranges, and the tooltip,
// draw nothing. A new part placed inside a range reaches that painter, and DrawScrollPart would
// paint it as a right arrow.
void cTheme_Fragile::Draw(const DrawArgs &Args) const {
    if (!Args.ClipRect.IsEmpty()) {
        // Every part is translucent, solid fills too (which set no blend state of their own).
        cRender::SetBlendState(-1);
        cRender::SetBlendState(cRender::GetBlendStateID(cBlendFactor::SrcAlpha, cBlendFactor::InvSrcAlpha, cBlendMode::Add, 15));
        if (Args.Part >= P::VScrollBar && Args.Part <= P::HScrollRight) {
            DrawScrollPart(Args);
        } else if (Args.Part >= P::Form && Args.Part <= P::FormCaptionText) {
            DrawFormPart(Args);
        } else if (Args.Part >= P::Button && Args.Part <= P::Separator && Args.Part != P::ToolTip) {
            DrawControl(Args);
        }
    }
    // Runs even when nothing was drawn, so callers get back an identity world matrix and no
    // clipping on every path.
    cRender::SetWorldMatrix(cMat4::Identity);
    cRender::SetClipRect(cRect::Empty);
}

void cTheme_Fragile::DrawScrollPart(const DrawArgs &Args) const {
    const cRect &R = Args.Rect;
    const float x0 = R.Left, y0 = R.Top, x1 = R.Right, y1 = R.Bottom;
    // p is one design pixel at the current scale, 2 at Scale 1.5. Pressed parts are drawn smaller
    // by multiples of it.
    const float W = S(20), p = std::floor(Scale + 0.5f);
    // Parts of an inactive window keep 70 percent of their opacity and gain the rest as ActiveTend
    // rises to 1.
    const float V = Args.VisibleTend, A = 0.7f + 0.3f * Args.ActiveTend;
    const Pen Pn{S(36)};
    cThemeDraw::SetClipRect(Args.ClipRect);
    const int Part = Args.Part;
    const bool Vertical = Part == P::VScrollBar || Part == P::VScrollThumb || Part == P::VScrollPageUp ||
                          Part == P::VScrollPageDown || Part == P::VScrollUp || Part == P::VScrollDown;
    switch (Part) {
    case P::VScrollBar:
    case P::HScrollBar:
        // The bound colour repeats the same grey with zero alpha, so the edge fades in opacity
        // without a change of tint.
        Pn.Shape(R, S(18), Vertical ? 512 : 256, Rgb(50, 50, 50, 50.0f / 255.0f * V), Rgb(50, 50, 50, 0.0f));
        break;
    case P::VScrollThumb:
    case P::HScrollThumb: {
        // A disabled thumb fades out entirely.
        const float a = Args.EnabledTend * V * A;
        cRect r = R;
        // The inset is doubled along the bar. At Scale 1.5 a vertical thumb of 30 by 60 shrinks to
        // 26 by 52 around the same centre, which is why the dot below can still be placed from R.
        if (Args.IsPressed) {
            const float Across = p, Along = 2.0f * p;
            r = Vertical ? cRect(x0 + Across, y0 + Along, x1 - Across, y1 - Along)
                         : cRect(x0 + Along, y0 + Across, x1 - Along, y1 - Across);
        }
        Pn.Shape(r, S(36), 512, WithAlpha(Face(Args.HotTend), a));
        const float Dot = Args.IsPressed ? S(5) - p / 2.0f : S(5);
        const cColor DotColor = WithAlpha(Lerp(Rgb(96, 96, 96), cColor(0, 0, 0, 1), Args.HotTend), a);
        Pn.Circle(Centre(R), Dot, Dot, 10.0f, DotColor, WithAlpha(Face(Args.HotTend), 0.0f));
        break;
    }
    case P::VScrollPageUp:
    case P::VScrollPageDown:
    case P::HScrollPageLeft:
    case P::HScrollPageRight: {
        // The page areas are invisible until pressed, so the bar behind them shows through
        // unchanged.
        if (!Args.IsPressed) {
            break;
        }
        const cColor c(1.0f, 1.0f, 1.0f, 50.0f / 255.0f), b(1.0f, 1.0f, 1.0f, 0.0f);
        // The centre line lies on the bar's left edge, or on its upper edge for a horizontal bar,
        // with a radius equal to the bar's width, so one half of the capsule covers the bar. The
        // line is shifted by W toward the bar's middle: a round end centred at y1 - W then reaches
        // exactly y1.
        if (Part == P::VScrollPageUp) {
            Pn.Capsule(cVec2(x0, y0 - W), cVec2(x0, y1 - W), W, S(18), 513, c, b);
        } else if (Part == P::VScrollPageDown) {
            Pn.Capsule(cVec2(x0, y0 + W), cVec2(x0, y1 + W), W, S(18), 520, c, b);
        } else if (Part == P::HScrollPageLeft) {
            Pn.Capsule(cVec2(x0 + W, y1), cVec2(x1 + W, y1), W, S(18), 520, c, b);
        } else {
            Pn.Capsule(cVec2(x0 - W, y1), cVec2(x1 - W, y1), W, S(18), 513, c, b);
        }
        break;
    }
    default: {
        // Arrows: the tends multiply without the activity factor.
        const cColor c = WithAlpha(Face(Args.HotTend), Args.EnabledTend * V);
        cVec2 a, b;
        int Flags = 513;
        float In = 0.0f; // direction toward the bar's middle along it
        // The order of a and b matters because the flags tell the two ends apart. VScrollUp runs
        // from its outer end inward, whereas the page area above ran from its inner end outward
        // with the same flags; swapping the points would shape the wrong end.
        if (Part == P::VScrollUp) {
            a = cVec2(x0, y1 - W), b = cVec2(x0, y0 - W), In = -1.0f;
        } else if (Part == P::VScrollDown) {
            a = cVec2(x0, y1 + W), b = cVec2(x0, y0 + W), Flags = 520, In = 1.0f;
        } else if (Part == P::HScrollLeft) {
            a = cVec2(x0 + W, y1), b = cVec2(x1 + W, y1), Flags = 520, In = 1.0f;
        } else {
            a = cVec2(x0 - W, y1), b = cVec2(x1 - W, y1), In = -1.0f;
        }
        float r = W;
        if (Args.IsPressed) {
            // In along the bar and away from the edge the arrow sits on.
            const cVec2 d = Vertical ? cVec2(p, In * p) : cVec2(In * p, -p);
            a = cVec2(a.x + d.x, a.y + d.y);
            b = cVec2(b.x + d.x, b.y + d.y);
            // Moving the line in by p and cutting the radius by 2p leaves a gap of p on both
            // sides. At Scale 1.5 the radius drops from 30 to 26, so the shape covers 2 to 28 of
            // the 30 pixels across the bar.
            r = W - 2.0f * p;
        }
        Pn.Capsule(a, b, r, Flags, c);
        break;
    }
    }
}

void cTheme_Fragile::DrawFormPart(const DrawArgs &Args) const {
    const cRect &R = Args.Rect;
    const float x0 = R.Left, y0 = R.Top, x1 = R.Right, y1 = R.Bottom;
    const float W = S(20), p = std::floor(Scale + 0.5f);
    const float Act = Args.ActiveTend, A = 0.7f + 0.3f * Act;
    const Pen Pn{S(36)};
    cThemeDraw::SetClipRect(Args.ClipRect);
    // A form button's capsule pressed in: both ends inward by p and up by p, thinner.
    auto Button = [&](cVec2 a, cVec2 b, int Flags, bool Shrunk) {
        float r = W;
        if (Shrunk) {
            a = cVec2(a.x + p, a.y + p);
            b = cVec2(b.x - p, b.y + p);
            r = W - 2.0f * p;
        }
        Pn.Capsule(a, b, r, Flags, WithAlpha(Face(Args.HotTend), A));
    };
    // A restore button that is neither hot nor captured is drawn shrunk, as if held down, and
    // returns to full size under the pointer.
    const bool Idle = !Args.IsPartHot && !Args.IsPartCaptured;
    switch (Args.Part) {
    case P::Form: {
        // The radius equals the height of a minimized form, S(8) + S(20). A capsule centred on the
        // lower edge therefore fills the whole minimized form with its upper half.
        const float r = W + Form_MaxMargin, o = S(5);
        // The shadow's alpha is scaled by the active tend, so an inactive form casts none. It is
        // drawn before the translucent body, shifted right and down by o.
        const cColor Shadow(0.0f, 0.0f, 0.0f, 40.0f / 255.0f * Act);
        const cColor Body(1.0f, 1.0f, 1.0f, Lerp(100.0f, 180.0f, Act) / 255.0f);
        if (Args.IsMinimized) {
            Pn.Capsule(cVec2(x0 + r + o, y0 - o), cVec2(x1 - r + o, y0 - o), r, r, 64, Shadow, Clear);
            Pn.Capsule(cVec2(x0 + r, y0), cVec2(x1 - r, y0), r, r, 64, Body, Clear);
        } else {
            Pn.RoundRect(cRect(x0 + o, y0 - o, x1 + o, y1 - o), r, 0.0f, Shadow, Clear);
            Pn.RoundRect(R, r, 0.0f, Body, cColor(1.0f, 1.0f, 1.0f, 0.0f));
        }
        break;
    }
    case P::FormSizeGrip:
        Pn.CaveCorner(Args.IsPressed ? cRect(x0 + p, y0 + p, x1 - p, y1 - p) : R,
                      WithAlpha(Face(Args.HotTend), A));
        break;
    case P::FormClose: {
        const cColor c = WithAlpha(Lerp(cColor::IndianRed, cColor::Red, Args.HotTend), A);
        // On a minimized form the line stops W short of x1, so the round end reaches the form
        // button's right edge. Otherwise the size grip's corner shape is reused, turned by 90
        // degrees about the centre of R; the close button is square, so the turned shape still
        // covers the same area.
        if (Args.IsMinimized) {
            if (Args.IsPressed) {
                Pn.Capsule(cVec2(x0 - W + 2.0f * p, y0 + 2.0f * p), cVec2(x1 - W, y0 + p), W - 2.0f * p, 129, c);
            } else {
                Pn.Capsule(cVec2(x0 - W, y0), cVec2(x1 - W, y0), W, 129, c);
            }
        } else {
            Pen Turned = Pn;
            Turned.M = cMat4::RotationAt(Centre(R), 90.0f);
            Turned.CaveCorner(Args.IsPressed ? cRect(x0 + p, y0 + p, x1 - p, y1 - p) : R, c);
        }
        break;
    }
    case P::FormClient: cThemeDraw::FillRectangleSolid(R, Rgb(144, 152, 160, 180.0f / 255.0f)); break;
    case P::FormCaption:
        Pn.Shape(R, W, 64, Rgb(100, 112, 124, Lerp(120.0f, 180.0f, Act) / 255.0f), Rgb(100, 112, 124, 0.0f));
        break;
    case P::FormMinimize:
        // The size is zero when the constructor kept the base metrics, and the button is then left
        // out. The line starts W inside x0 here, and ends W inside x1 for the maximize button,
        // which puts the round ends on opposite outer sides of the pair.
        if (!IsZero(Form_MinimizeSize)) {
            Button(cVec2(x0 + W, y0), cVec2(x1, y0), 160, Args.IsPressed);
        }
        break;
    case P::FormRestoreMinimized: Button(cVec2(x0 + W, y0), cVec2(x1, y0), 160, Args.IsPressed || Idle); break;
    case P::FormMaximize:
    case P::FormRestoreMaximized:
        if (!IsZero(Form_MaximizeSize)) {
            const bool Shrunk = Args.IsPressed || (Args.Part == P::FormRestoreMaximized && Idle);
            Button(cVec2(x0, y0), cVec2(x1 - W, y0), 132, Shrunk);
        }
        break;
    case P::FormCaptionText:
        // Form_MinimizeOffset.x is negative, so the clip ends that far left of the right edge and
        // a long title is cut off before the form buttons.
        cThemeDraw::SetClipRect(Intersect(Args.ClipRect, cRect(x0, y0, x1 + Form_MinimizeOffset.x, y1)));
        cThemeDraw::DrawString(Button_FontID, Args.Text.ToCharPtr(), cVec2(x0 + S(15), y1 - p), 0,
                               Rgb(180, 192, 204, Lerp(150.0f, 255.0f, Act) / 255.0f));
        break;
    default: break;
    }
}

// Draws the text twice: a light copy shifted right and down by o, then the real one over it, which
// gives an embossed look. Alignment 6 makes the text end TextPadX inside the right edge of Rect2.
// The clip is widened to the whole ClipRect because callers have narrowed it to the control; they
// call this last, so nothing after it relies on the narrower clip.
void cTheme_Fragile::DrawCaption(const DrawArgs &Args, int FontID, const cColor &Text) const {
    const float o = S(1.4f);
    cThemeDraw::SetClipRect(Args.ClipRect);
    const cVec2 At(Args.Rect2.Right - TextPadX, Centre(Args.Rect2).y);
    const float V = Args.VisibleTend, A = 0.7f + 0.3f * Args.ActiveTend;
    cThemeDraw::DrawString(FontID, Args.Text2.ToCharPtr(), cVec2(At.x + o, At.y - o), 6, WithAlpha(Gainsboro, V * A));
    cThemeDraw::DrawString(FontID, Args.Text2.ToCharPtr(), At, 6, Text);
}

void cTheme_Fragile::DrawControl(const DrawArgs &Args) const {
    const int Part = Args.Part;
    // The list and the panel leave before the common steps, since they do without the enabled fade
    // and the hover band that spans the parent.
    if (Part == P::ComboBoxList) {
        DrawComboList(Args);
        return;
    }
    if (Part == P::Panel) {
        DrawPanel(Args);
        return;
    }
    const cRect &R = Args.Rect;
    const float x0 = R.Left, y0 = R.Top, x1 = R.Right, y1 = R.Bottom;
    const float H = y1 - y0, h = H / 2.0f;
    const cVec2 c = Centre(R);
    // A fully disabled control keeps a third of its opacity. The factors multiply: disabled in an
    // inactive window gives 0.33 * 0.7, about 0.23.
    const float E = 0.33f + 0.67f * Args.EnabledTend, V = Args.VisibleTend, A = 0.7f + 0.3f * Args.ActiveTend;
    const float f = E * V * A;
    if (Part == P::Separator) {
        const float m = S(10), o = S(1.4f);
        cThemeDraw::SetClipRect(Args.ClipRect);
        // The light strip lies o lower and o further right than the dark one drawn over it, so the
        // line looks engraved.
        cThemeDraw::FillRectangleSolid(cRect(x0 + o + m, y0, x1 - m, y1 - o), WithAlpha(Gainsboro, V * A));
        cThemeDraw::FillRectangleSolid(cRect(x0 + m, y0 + o, x1 - o - m, y1), cColor(0.0f, 0.0f, 0.0f, 0.5f * V * A));
        return;
    }
    // The hover band spans the whole parent.
    if (Args.HotTend > 0.0f) {
        // Drawn before the control so that it lies behind it. Half a Spacing is added above and
        // below, so the bands of two controls set Spacing apart meet without a gap.
        cThemeDraw::SetClipRect(Args.ClipRect);
        cThemeDraw::FillRectangleSolid(
            cRect(Args.ClipRect.Left, y0 - Spacing / 2.0f, Args.ClipRect.Right, y1 + Spacing / 2.0f),
            cColor(0.0f, 0.0f, 0.0f, 0.12f * Args.HotTend));
    }
    // Edit boxes branch off after the band because they share it, but before the clip below, since
    // DrawEdit sets several clips of its own.
    if (Part == P::Edit) {
        DrawEdit(Args, f);
        return;
    }
    cRect Clip = Transformed(R, Args.Transform);
    if (Part == P::Slider) {
        Clip.Round();
    }
    Clip = Intersect(Args.ClipRect, Clip);
    // This return is needed: SetClipRect treats an empty rectangle as no clipping, so a control
    // scrolled out of view would be painted over its surroundings.
    if (Clip.IsEmpty()) {
        return;
    }
    cThemeDraw::SetClipRect(Clip);
    Pen Pn{S(36)};
    Pn.M = Args.Transform;
    const float G = Pn.G;
    switch (Part) {
    case P::Button: {
        Pn.Shape(R, G, 0, WithAlpha(Face(Args.HotTend), f));
        Pn.Text(Button_FontID, Args.Text.ToCharPtr(), c, 5, WithAlpha(Ink(Args.HotTend), f));
        break;
    }
    case P::BindButton: {
        const cColor Fc = WithAlpha(Face(Args.HotTend), f), Tc = WithAlpha(Ink(Args.HotTend), f);
        // The caption and the key name sit on two separate shapes that share one hot tend, so both
        // light up together.
        Pn.Shape(Args.Rect4, G, 8, Fc);
        Pn.Shape(Args.Rect5, G, 0, Fc);
        Pn.Text(BindButton_FontID, Args.Text.ToCharPtr(), Centre(Args.Rect4), 5, Tc);
        Pn.Text(BindButton_FontID, Args.Text2.ToCharPtr(), Centre(Args.Rect5), 5, Tc);
        break;
    }
    case P::Slider: {
        const float ht = H / 2.0f;
        const cColor Fc = WithAlpha(Face(Args.HotTend), f), Tc = WithAlpha(Ink(Args.HotTend), f);
        // Painted from back to front: the grey track, the filled part over it, then the cap at the
        // maximum end, which fades in with Tend2. The cap's line is shifted left by ht so that its
        // round end reaches the right edge of Rect5.
        Pn.Capsule(cVec2(x0 + ht, c.y), cVec2(x1 - ht, c.y), ht, 0, Rgb(200, 200, 200, f));
        const float y2 = Centre(Args.Rect2).y, y5 = Centre(Args.Rect5).y;
        Pn.Capsule(cVec2(Args.Rect2.Left + ht, y2), cVec2(Args.Rect2.Right - ht + ht / 10.0f, y2), ht, 0, Fc);
        Pn.Capsule(cVec2(Args.Rect5.Left - ht, y5), cVec2(Args.Rect5.Right - ht, y5), ht, 1,
                   WithAlpha(Fc, Args.Tend2));
        // A caption of "Volume" and a value of "0.50" are drawn as "Volume 0.50", centred between
        // the two label areas.
        cStr Caption = Args.Text;
        Caption.Append(Slider_CaptionSuffix);
        Caption.Append(Args.Text2);
        const cVec2 c4 = Centre(Args.Rect4), c5 = Centre(Args.Rect5);
        Pn.Text(Slider_FontID, Caption.ToCharPtr(), cVec2((Args.Rect4.Right + Args.Rect5.Left) / 2.0f, (c4.y + c5.y) / 2.0f),
                5, Tc);
        // The minimum and maximum texts fade in with the hot tend, so they are invisible until the
        // slider is hovered.
        const cColor Range(0.0f, 0.0f, 0.0f, Args.HotTend * f);
        Pn.Text(Slider_FontID, Args.RangeTexts[0].ToCharPtr(), c4, 5, Range);
        Pn.Text(Slider_FontID, Args.RangeTexts[1].ToCharPtr(), cVec2(c5.x - 2.0f, c5.y), 5, Range);
        break;
    }
    case P::CheckBox: {
        const cColor Fc = WithAlpha(Face(Args.HotTend), f);
        Pn.Capsule(cVec2(x0 + h, c.y), cVec2(x1 - h, c.y), h, 1, Fc);
        // The knob follows the check tend, not the checked flag.
        Pn.Circle(cVec2(x0 + h, c.y), h, G, 20.0f, WithAlpha(Fc, Args.Tend2), Clear);
        // The text is centred in the space right of the knob, which takes up a square of side H.
        // With a width of 96 and H of 51, the centre lies at 73.5 from the left edge.
        Pn.Text(CheckBox_FontID, Args.Text.ToCharPtr(), cVec2((x0 + H + x1) / 2.0f, c.y), 5,
                WithAlpha(Ink(Args.HotTend), f));
        break;
    }
    case P::ComboBox: {
        const float Hb = ComboBox_Height;
        // Colours follow Tend2, the combo box's own highlight, and not HotTend, which drives only
        // the band behind it.
        const cColor Fc = WithAlpha(Face(Args.Tend2), f), Tc = WithAlpha(Ink(Args.Tend2), f);
        // The body is pieced together: an upper and a lower strip left of a square of side Hb, the
        // upper half of that square, and a disc over the square's centre. The pieces must share
        // edges and colour, or seams will show.
        Pn.Shape(cRect(x0, c.y, x1 - Hb, y1), G, 96, Fc);
        Pn.Shape(cRect(x0, y0, x1 - Hb, c.y), G, 264, Fc);
        Pn.Shape(cRect(x1 - Hb, c.y, x1, y1), G, 100, Fc);
        const cVec2 Arrow(x1 - Hb / 2.0f, c.y);
        Pn.Capsule(Arrow, Arrow, Hb / 2.0f, 256, Fc);
        Pn.Text(ComboBox_FontID, Args.Text.ToCharPtr(), cVec2(x0 + ComboBox_PadX, c.y), 4, Tc);
        Pn.Circle(Arrow, Hb / 8.0f, Hb / 2.0f, 20.0f, Tc, Clear);
        // Must stay last, since it replaces the clip set for the body.
        DrawCaption(Args, ComboBox_FontID, Tc);
        break;
    }
    default: break;
    }
}

void cTheme_Fragile::DrawComboList(const DrawArgs &Args) const {
    const float W = S(20), p = std::floor(Scale + 0.5f);
    const float V = Args.VisibleTend;
    const cColor Fc = WithAlpha(Face(Args.HotTend), V), Tc = WithAlpha(Ink(Args.HotTend), V);
    const Pen Pn{S(36)};
    const float G = Pn.G;
    const int n = Args.ItemRects.Count();
    // With one item or none, the list is a single shape like a button; from two items on it is a
    // rectangle with corners of radius W.
    if (n < 2) {
        Pn.Shape(Args.Rect, G, 0, Fc);
    } else {
        Pn.RoundRect(Args.Rect, W, G, Fc, Clear);
    }
    for (int k = 0; k < n; k++) {
        const cRect &ir = Args.ItemRects[k];
        if (ir.IsEmpty()) {
            continue;
        }
        const float ih = ir.Bottom - ir.Top, icy = (ir.Top + ir.Bottom) / 2.0f;
        // The first text is lowered by S(2) and the last raised by p, which moves both away from
        // the list's rounded ends.
        float ty = icy;
        if (n >= 2 && k == 0) {
            ty = icy - S(2);
        } else if (n >= 2 && k == n - 1) {
            ty = icy + p;
        }
        // There may be fewer texts than rectangles; the extra rows get an empty string instead of
        // reading past the end of Items.
        const char *Text = k < Args.Items.Count() ? Args.Items[k].ToCharPtr() : "";
        if (k != Args.HotItem) {
            cThemeDraw::DrawString(ComboBox_FontID, Text, cVec2(ir.Left + ComboBox_PadX, ty), 4,
                                   cColor(0.0f, 0.0f, 0.0f, 0.5f * V));
            continue;
        }
        // A copy of the pen, so the press transform affects only the hot item. It stays at
        // identity unless the mouse is down.
        Pen Hot = Pn;
        if (Args.IsPressed) {
            ScaleTransforms(ir, PressedGrow, &Hot.M, nullptr);
        }
        // The highlight follows the item's place in the list. An end item gets a strip of height W
        // at the list's outer edge plus a capsule for the rest: at Scale 1, a 28-pixel item has a
        // 20-pixel strip and a radius of 28 - 20 + 1 = 9, so the capsule reaches one pixel past
        // the item's inner edge. Items in between get one capsule of half their height.
        if (n == 1) {
            Hot.Shape(ir, G, 0, Fc);
        } else if (k == 0) {
            Hot.Shape(cRect(ir.Left, ir.Bottom - W, ir.Right, ir.Bottom), G, Args.HasScrollBar ? 96 : 64, Fc);
            Hot.Capsule(cVec2(ir.Left, ir.Bottom - W), cVec2(ir.Right, ir.Bottom - W), ih - W + p, 292, Fc);
        } else if (k == n - 1) {
            Hot.Shape(cRect(ir.Left, ir.Top, ir.Right, ir.Top + W), G, Args.HasScrollBar ? 288 : 256, Fc);
            Hot.Capsule(cVec2(ir.Left, ir.Top + W), cVec2(ir.Right, ir.Top + W), ih - W + p, 100, Fc);
        } else {
            Hot.Capsule(cVec2(ir.Left, icy), cVec2(ir.Right, icy), ih / 2.0f, 36, Fc);
        }
        Hot.Text(ComboBox_FontID, Text, cVec2(ir.Left + ComboBox_PadX, ty), 4, Tc);
    }
}

void cTheme_Fragile::DrawEdit(const DrawArgs &Args, float f) const {
    const cRect &R = Args.Rect;
    const float x0 = R.Left, y0 = R.Top, x1 = R.Right, y1 = R.Bottom;
    const float h = (y1 - y0) / 2.0f, cy = (y0 + y1) / 2.0f, p = std::floor(Scale + 0.5f);
    const cColor Fc = WithAlpha(Face(Args.HotTend), f), Tc = WithAlpha(Ink(Args.HotTend), f);
    Pen Pn{S(36)};
    Pn.M = Args.Transform;
    cThemeDraw::SetClipRect(Args.ClipRect);
    Pn.Capsule(cVec2(x0, cy), cVec2(x1, cy), h, 36, Fc);
    // The text area is the grown box less p at its left and right ends. If nothing of it is
    // visible, text and caret are skipped, but the caption below is still drawn.
    cRect Area = Transformed(R, Args.Transform);
    Area.Left += p;
    Area.Right -= p;
    Area = Intersect(Args.ClipRect, Area);
    if (!Area.IsEmpty()) {
        cThemeDraw::SetClipRect(Area);
        const int Font = Edit_FontID;
        // ScrollX is added, so a negative offset moves the text left. Selection, text and caret
        // all start from tx and therefore scroll together.
        const float tx = x0 + Edit_PadX + Args.ScrollX;
        const cStr &Text = Args.Text;
        auto Width = [&](int From, int Count) {
            // From is clamped first because the limit for Count depends on it; the upper bound
            // then cannot fall below 0, as std::clamp requires.
            From = std::clamp(From, 0, Text.Length());
            Count = std::clamp(Count, 0, Text.Length() - From);
            return TextWidth(Font, Piece(Text, From, Count).ToCharPtr());
        };
        if (Args.IsPressed) {
            // Keeps a selection that reaches beyond the text within it: for 5 characters, a start
            // of 3 and a length of 10 become 3 and 2.
            const int Sel = std::clamp(Args.SelStart, 0, Text.Length());
            const int SelLen = std::clamp(Args.SelLength, 0, Text.Length() - Sel);
            const float sx = tx + Width(0, Sel), sw = Width(Sel, SelLen);
            const cRect SelRect(sx, y0 + S(8), sx + sw, y1 - S(8));
            const cRect SelClip = Intersect(Transformed(SelRect, Args.Transform), Area);
            // Without a selection the rectangle has no width. Setting that as the clip would
            // remove clipping, and the fill below would repaint the whole box.
            if (!SelClip.IsEmpty()) {
                cThemeDraw::SetClipRect(SelClip);
                // The selection is the box's own capsule drawn again in grey through a narrow
                // clip, so it follows the box's outline. The clip must go back to Area before the
                // text is drawn.
                Pn.Capsule(cVec2(x0, cy), cVec2(x1, cy), h, 36, WithAlpha(Gainsboro, f));
                cThemeDraw::SetClipRect(Area);
            }
            float x = tx;
            // Splits the text before, inside and after the selection. For "abcdef" with start 2
            // and length 3 the cuts are 0, 2, 5, 6, giving "ab", "cde" and "f"; each run starts
            // where the measured width of the previous one ends.
            const int Cuts[4] = {0, Sel, Sel + SelLen, Text.Length()};
            for (int i = 0; i < 3; i++) {
                const cStr Part = Piece(Text, Cuts[i], Cuts[i + 1] - Cuts[i]);
                Pn.Text(Font, Part.ToCharPtr(), cVec2(x, cy), 4, Tc);
                x += TextWidth(Font, Part.ToCharPtr());
            }
            const float cx = tx + Width(0, Args.Cursor);
            // The solid fill does not go through the pen, so the caret is transformed by hand.
            // Rounding puts it on whole pixels, and resetting Right afterwards keeps its width
            // constant while the box grows or shrinks.
            cRect Caret = Transformed(cRect(cx, y0 + S(8), cx + Edit_CaretWidth, y1 - S(8)), Args.Transform);
            Caret.Round();
            Caret.Right = Caret.Left + Edit_CaretWidth;
            cThemeDraw::FillRectangleSolid(Caret,
                                           WithAlpha(Tc, CaretFade((float)cTimer::GetTimeSec(), Args.CaretTime)));
        } else {
            Pn.Text(Font, Text.ToCharPtr(), cVec2(tx, cy), 4, Tc);
        }
    }
    DrawCaption(Args, Edit_FontID, Tc);
}

void cTheme_Fragile::DrawPanel(const DrawArgs &Args) const {
    const cRect &R = Args.Rect;
    const float x0 = R.Left, y0 = R.Top, x1 = R.Right, y1 = R.Bottom;
    const float o = S(1.4f), CH = Panel_CaptionHeight;
    const float V = Args.VisibleTend, A = 0.7f + 0.3f * Args.ActiveTend, f = V * A;
    // Leaving on an empty clip is required here too, as SetClipRect would otherwise lift the
    // clipping.
    const cRect Clip = Intersect(Args.ClipRect, Transformed(R, Args.Transform));
    if (Clip.IsEmpty()) {
        return;
    }
    cThemeDraw::SetClipRect(Clip);
    const cColor Fc = WithAlpha(Face(Args.HotTend), f);
    // A locked panel ignores the hot tend, and its caption stays at half opacity.
    const cColor Tc = Args.IsLocked ? cColor(0.0f, 0.0f, 0.0f, 0.5f * f) : WithAlpha(Ink(Args.HotTend), f);
    if (!Args.IsLocked && Args.HotTend > 0.0f) {
        // On an expanded panel the band begins right of the side strip drawn below. Overlapping
        // them would darken the corner twice.
        cThemeDraw::FillRectangleSolid(cRect(x0 + (Args.IsExpanded ? Panel_Pad : 0.0f), y1 - CH, x1, y1),
                                       cColor(0.0f, 0.0f, 0.0f, 0.12f * Args.HotTend));
    }
    if (Args.IsExpanded) {
        cThemeDraw::FillRectangleSolid(cRect(x0, y0, x0 + Panel_Pad, y1), cColor(0.0f, 0.0f, 0.0f, 0.12f));
    }
    const cStr Caption = Args.Text.ToUpper();
    // A locked panel has no toggle mark, so its caption moves left to Panel_Pad; otherwise a space
    // of one caption height is left for the mark. The text is placed without Args.Transform, so it
    // stays still while the mark grows.
    const cVec2 At(x0 + CH / 8.0f + (Args.IsLocked ? Panel_Pad : CH), y1 - CH / 2.0f);
    cThemeDraw::DrawString(Panel_FontID, Caption.ToCharPtr(), cVec2(At.x + o, At.y - o), 4, WithAlpha(Gainsboro, f));
    cThemeDraw::DrawString(Panel_FontID, Caption.ToCharPtr(), At, 4, Tc);
    if (Args.IsLocked) {
        return;
    }
    Pen Pn{S(36)};
    Pn.M = Args.Transform;
    const cRect &r2 = Args.Rect2;
    const float hr = (r2.Bottom - r2.Top) / 2.0f;
    const cVec2 c = Centre(r2);
    // The mark is a disc with one squarer side: the upper half of Rect2 when expanded, the left
    // half when collapsed. Both pieces use the pen's transform, so they grow as one.
    if (Args.IsExpanded) {
        Pn.Shape(cRect(r2.Left, c.y, r2.Right, r2.Bottom), Pn.G, 100, Fc);
        Pn.Capsule(c, c, hr, 256, Fc);
    } else {
        Pn.Capsule(cVec2(r2.Left, c.y), c, hr, 20, Fc);
        Pn.Capsule(c, c, hr, 2, Fc);
    }
    Pn.Circle(c, hr / 4.0f, hr, 20.0f, Tc, Clear);
}

} // namespace comms
