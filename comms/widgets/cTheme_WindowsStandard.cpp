/*
 * Paints a grey, bevelled desktop look from lines, solid fills and small pixel glyphs, and
 * supplies the metrics that go with it. The constructor fills the inherited metric fields and
 * looks up fonts and the tool bar texture through cRender; Draw later reads those fields without
 * changing them. Draw switches on the requested part, sets a clip, composes bevels through
 * FillRectangleWindowsStandard and glyphs through DrawDecalWindowsStandard, then lifts the clip.
 * Glyph shapes are kept as run tables that GetGlyph expands into point lists on its first call.
 * Vertical coordinates grow upwards, so a rectangle's Bottom is its upper edge on screen and Top
 * its lower one.
 */
#include "comms/widgets/cTheme_WindowsStandard.h"

#include "comms/core/cMath.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cTimer.h"
#include "comms/render/RenderLookup.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"
#include "comms/render/cViewer.h"
#include "comms/widgets/cThemeDraw.h"
#include "comms/widgets/cWnd.h"

#include <cmath>
#include <cstring>
#include <string>

namespace comms {

namespace {

using WS = cTheme_WindowsStandard::WindowsStandard;
using Parts = cTheme::Parts;
using D = cThemeDraw;

// Takes channels from 0 to 255 and sets alpha to 1, so WithAlpha can later scale a palette colour
// straight to the control's alpha.
constexpr cColor Rgb(int r, int g, int b) { return cColor(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); }

constexpr cColor Face = Rgb(212, 208, 200);
constexpr cColor Dark = Rgb(64, 64, 64);
constexpr cColor Grey = Rgb(128, 128, 128);
constexpr cColor White = Rgb(255, 255, 255);
constexpr cColor Black = Rgb(0, 0, 0);
constexpr cColor Highlight = Rgb(10, 36, 106);
constexpr cColor FocusFill = Rgb(147, 158, 170);
constexpr cColor DottedFocus = Rgb(43, 47, 55);
constexpr cColor DottedHighlight = Rgb(245, 219, 149);
constexpr cColor ToolTipFill = Rgb(255, 255, 225);

// Multiplies instead of replacing, so a colour that is already translucent keeps its proportion:
// alpha 0.5 drawn at 0.5 gives 0.25.
cColor WithAlpha(const cColor &c, float Alpha) { return cColor(c.r, c.g, c.b, c.a * Alpha); }

// Moves each edge inwards by d; 0..20 with d = 2 becomes 2..18. There is no clamp, so a rectangle
// narrower than 2 * d comes out with its edges crossed.
cRect Inset(const cRect &r, float d) { return cRect(r.Left + d, r.Top + d, r.Right - d, r.Bottom - d); }

cVec2 Centre(const cRect &r) { return cVec2((r.Left + r.Right) * 0.5f, (r.Top + r.Bottom) * 0.5f); }

// Whether the renderer's vendor string names a Radeon, looked up once per backend start.
bool IsAti() {
    static cRenderLookup l;
    static bool Ati = false;
    if (l.Fresh()) {
        const char *Vendor = cRender::GetVendor();
        // The result is recomputed from scratch on a fresh start, and a null vendor string counts
        // as no match. The search is case sensitive.
        Ati = Vendor != nullptr && std::strstr(Vendor, "RADEON") != nullptr;
    }
    return Ati;
}

// The short-line quirk of that vendor's type-2 renderer.
bool ShortLines() { return IsAti() && cRender::GetType() == 2; }

// Each cache must serve a single font name, because the name plays no part in what the cache hands
// back. That is why each caller below owns its own static.
int FontID(cRenderCachedID &Cache, const char *Name) {
    return Cache.Get([Name] { return cRender::GetFontID(Name); });
}

int CaptionFont() {
    static cRenderCachedID c;
    return FontID(c, "Tahoma B8");
}

int GroupBoxFont() {
    static cRenderCachedID c;
    return FontID(c, "Tahoma 8");
}

// The shader is requested for the PositionColored vertex format, which is what
// DrawDecalWindowsStandard fills in; the two must change together.
int GlyphShader() {
    static cRenderCachedID c;
    return c.Get([] { return cRender::GetShaderID("LinesPointsUI", cVertex::PositionColored::FormatID, nullptr); });
}

float TextWidth(int Font, const char *Text) { return cRender::MeasureStringCells(Font, Text).GetWidth(); }

// Text in black, or embossed (white one pixel right and down, then grey) when disabled.
void Text(int Font, const char *s, const cVec2 &p, int Align, bool Enabled, float Alpha) {
    if (Enabled) {
        D::DrawString(Font, s, p, Align, WithAlpha(Black, Alpha));
        return;
    }
    // The white copy goes first so that the grey text covers it where they overlap and white shows
    // just along the right and lower sides of the strokes.
    D::DrawString(Font, s, cVec2(p.x + 1.0f, p.y - 1.0f), Align, WithAlpha(White, Alpha));
    D::DrawString(Font, s, p, Align, WithAlpha(Grey, Alpha));
}

// ---- glyph tables ----------------------------------------------------------------------

// A run of pixels x0..x1 on row y in one colour.
struct Run {
    // Both ends are inclusive, so {0, 0, 5, 'K'} is six pixels and x0 == x1 is one. Coordinates
    // are relative to the glyph's origin, the point that GlyphAt places and turns it about.
    int y, x0, x1;
    char c; // K black, G grey, W white, F face
};

// Any letter without a case of its own, 'K' included, gives black.
cColor RunColour(char c) {
    switch (c) {
    case 'G': return Grey;
    case 'W': return White;
    case 'F': return Face;
    default: return Black;
    }
}

// N is deduced from the table, so rows can be added without touching a count. A non-null Override
// recolours all runs, which is how the disabled glyphs reuse the normal shapes. ArrowRuns expands
// to 1 + 3 + 5 + 7 = 16 points.
template <int N>
cList<cTheme_WindowsStandard::GlyphPoint> MakeGlyph(const Run (&Runs)[N], const cColor *Override = nullptr) {
    cList<cTheme_WindowsStandard::GlyphPoint> Points;
    for (const Run &r : Runs) {
        for (int x = r.x0; x <= r.x1; x++) {
            Points.Add({x, r.y, Override != nullptr ? *Override : RunColour(r.c)});
        }
    }
    return Points;
}

// Points up when unrotated: the single pixel at y = 2 is the tip and the seven-pixel row at y = -1
// is the base. Draw turns it for the other directions.
const Run ArrowRuns[] = {{2, 0, 0, 'K'}, {1, -1, 1, 'K'}, {0, -2, 2, 'K'}, {-1, -3, 3, 'K'}};
// White edge for the disabled arrow, on the upper left of the unrotated shape. The combo box draws
// it turned by 180 degrees, which brings the white to the lower right, as in the embossed text. No
// pixel overlaps ArrowRuns.
const Run ArrowDisabledExtra[] = {{3, -1, -1, 'W'}, {2, -2, -1, 'W'}, {1, -3, -2, 'W'}, {0, -4, -3, 'W'}};
// Hangs down and right from its origin, covering x 0..7 and y 0..-6, so Draw positions it by its
// upper left pixel.
const Run CrossRuns[] = {{0, 0, 1, 'K'},  {0, 6, 7, 'K'},  {-1, 1, 2, 'K'}, {-1, 5, 6, 'K'}, {-2, 2, 5, 'K'},
                         {-3, 3, 4, 'K'}, {-4, 2, 5, 'K'}, {-5, 1, 2, 'K'}, {-5, 5, 6, 'K'}, {-6, 0, 1, 'K'},
                         {-6, 6, 7, 'K'}};
const Run MinRuns[] = {{0, 0, 5, 'K'}, {-1, 0, 5, 'K'}};
const Run MaxRuns[] = {{0, 0, 8, 'K'},  {-1, 0, 8, 'K'}, {-2, 0, 0, 'K'}, {-2, 8, 8, 'K'}, {-3, 0, 0, 'K'},
                       {-3, 8, 8, 'K'}, {-4, 0, 0, 'K'}, {-4, 8, 8, 'K'}, {-5, 0, 0, 'K'}, {-5, 8, 8, 'K'},
                       {-6, 0, 0, 'K'}, {-6, 8, 8, 'K'}, {-7, 0, 0, 'K'}, {-7, 8, 8, 'K'}, {-8, 0, 8, 'K'}};
// Two overlapping frames. The front one spans x -2..3 and the back one x 0..5, with the back one's
// hidden pixels left out. Because the shape starts at x = -2, Draw has to place its origin further
// right than that of Max.
const Run RestoreRuns[] = {{0, 0, 5, 'K'},   {-1, 0, 5, 'K'},  {-2, 0, 0, 'K'},   {-2, 5, 5, 'K'},
                           {-3, -2, 3, 'K'}, {-3, 5, 5, 'K'},  {-4, -2, 3, 'K'},  {-4, 5, 5, 'K'},
                           {-5, -2, -2, 'K'}, {-5, 3, 5, 'K'}, {-6, -2, -2, 'K'}, {-6, 3, 3, 'K'},
                           {-7, -2, -2, 'K'}, {-7, 3, 3, 'K'}, {-8, -2, 3, 'K'}};
// Grows left and up from the origin, x -13..-1 and y 0..12, so it can be hung on the lower right
// corner of a rectangle. The runs of a row do not overlap, so their order does not affect the
// result.
const Run CornerRuns[] = {
    {12, -2, -2, 'W'},  {12, -1, -1, 'F'},
    {11, -2, -2, 'G'},  {11, -3, -3, 'W'},  {11, -1, -1, 'F'},
    {10, -3, -2, 'G'},  {10, -4, -4, 'W'},  {10, -1, -1, 'F'},
    {9, -4, -3, 'G'},   {9, -5, -5, 'W'},   {9, -1, -1, 'F'},
    {8, -5, -4, 'G'},   {8, -6, -6, 'W'},   {8, -2, -2, 'W'},   {8, -1, -1, 'F'},
    {7, -6, -5, 'G'},   {7, -2, -2, 'G'},   {7, -7, -7, 'W'},   {7, -3, -3, 'W'},   {7, -1, -1, 'F'},
    {6, -7, -6, 'G'},   {6, -3, -2, 'G'},   {6, -8, -8, 'W'},   {6, -4, -4, 'W'},   {6, -1, -1, 'F'},
    {5, -8, -7, 'G'},   {5, -4, -3, 'G'},   {5, -9, -9, 'W'},   {5, -5, -5, 'W'},   {5, -1, -1, 'F'},
    {4, -9, -8, 'G'},   {4, -5, -4, 'G'},   {4, -10, -10, 'W'}, {4, -6, -6, 'W'},   {4, -2, -2, 'W'},
    {4, -1, -1, 'F'},
    {3, -10, -9, 'G'},  {3, -6, -5, 'G'},   {3, -2, -2, 'G'},   {3, -11, -11, 'W'}, {3, -7, -7, 'W'},
    {3, -3, -3, 'W'},   {3, -1, -1, 'F'},
    {2, -11, -10, 'G'}, {2, -7, -6, 'G'},   {2, -3, -2, 'G'},   {2, -12, -12, 'W'}, {2, -8, -8, 'W'},
    {2, -4, -4, 'W'},   {2, -1, -1, 'F'},
    {1, -12, -11, 'G'}, {1, -8, -7, 'G'},   {1, -4, -3, 'G'},   {1, -13, -13, 'W'}, {1, -9, -9, 'W'},
    {1, -5, -5, 'W'},   {1, -1, -1, 'F'},
    {0, -13, -1, 'F'}};
// The origin is the lowest pixel of the tick; the shape covers x -2..4 and y 0..6.
const Run CheckRuns[] = {{6, 4, 4, 'K'},  {5, 3, 4, 'K'},  {4, -2, -2, 'K'}, {4, 2, 4, 'K'}, {3, -2, -1, 'K'},
                         {3, 1, 3, 'K'},  {2, -2, 2, 'K'}, {1, -1, 1, 'K'},  {0, 0, 0, 'K'}};

} // namespace

// Returns a pointer into a function-level static list, so the caller must neither free nor modify
// it, and it stays valid between calls. Styles that are not glyphs give null and a count of 0.
// Disabled changes just Check; the disabled arrow is a separate enum value.
const cTheme_WindowsStandard::GlyphPoint *cTheme_WindowsStandard::GetGlyph(WindowsStandard::Enum Glyph,
                                                                            bool Disabled, int *Count) {
    static const cList<GlyphPoint> Arrow = MakeGlyph(ArrowRuns);
    // Sixteen grey points from the arrow table followed by seven white edge points, 23 in all.
    static const cList<GlyphPoint> ArrowDisabled = [] {
        cList<GlyphPoint> p = MakeGlyph(ArrowRuns, &Grey);
        p.AddRange(MakeGlyph(ArrowDisabledExtra));
        return p;
    }();
    static const cList<GlyphPoint> Cross = MakeGlyph(CrossRuns);
    static const cList<GlyphPoint> Min = MakeGlyph(MinRuns);
    static const cList<GlyphPoint> Max = MakeGlyph(MaxRuns);
    static const cList<GlyphPoint> Restore = MakeGlyph(RestoreRuns);
    static const cList<GlyphPoint> Corner = MakeGlyph(CornerRuns);
    static const cList<GlyphPoint> Check = MakeGlyph(CheckRuns);
    static const cList<GlyphPoint> CheckDisabled = MakeGlyph(CheckRuns, &Grey);
    const cList<GlyphPoint> *g = nullptr;
    switch (Glyph) {
    case WS::Arrow: g = &Arrow; break;
    case WS::ArrowDisabled: g = &ArrowDisabled; break;
    case WS::Cross: g = &Cross; break;
    case WS::Min: g = &Min; break;
    case WS::Max: g = &Max; break;
    case WS::Restore: g = &Restore; break;
    case WS::Corner: g = &Corner; break;
    case WS::Check: g = Disabled ? &CheckDisabled : &Check; break;
    default: break;
    }
    *Count = g != nullptr ? g->Count() : 0;
    // Taking the address of element 0 needs a non-empty list, hence the count test next to the
    // null test.
    return g != nullptr && g->Count() > 0 ? &(*g)[0] : nullptr;
}

// ---- construction -----------------------------------------------------------------------

cTheme_WindowsStandard::cTheme_WindowsStandard() {
    const float Inf = cMath::Infinity;
    // The ids are resolved during construction, so cRender must be able to answer font lookups
    // before a theme is created.
    const int T8 = cRender::GetFontID("Tahoma 8"), TB8 = cRender::GetFontID("Tahoma B8");
    FocusOnHover = false;
    // Draw raises a hovered tool button when HotTend equals exactly 1, so a finite hot rate would
    // hold that look back until the ramp had finished.
    HotRate = VisibleRate = EnabledRate = ActiveRate = Inf;
    PressedGrow = NormalGrow = HotGrow = 0.0f;
    GrowRate = Inf;
    Spacing = HalfSpacing = 10.0f;
    Indent = 6.0f;
    LabelGap = LabelGap2 = 5.0f;
    TextPadX = 6.0f;
    ScrollBar_Width = ScrollBar_ArrowLength = 16.0f;
    ScrollBar_MinThumb = 8.0f;
    ScrollBar_ArrowSpeed = 16.0f;
    ScrollBar_RepeatDelaySec = 0.4f;
    ScrollBar_RepeatRateSec = 0.06f;
    ScrollBar_ShareCorner = true;
    ScrollBar_WheelSpeed = 40.0f;
    ScrollBar_VOffset = cVec2(0.0f, 0.0f);
    ScrollBar_VStart = 0.0f;
    ScrollBar_HOffset = cVec2(0.0f, 0.0f);
    ScrollBar_HEnd = 0.0f;
    Form_MaxMargin = 4.0f;
    Form_Metric1 = 22.0f;
    Form_Metric2 = 0.5f;
    Form_MinNormalSize = cVec2(200.0f, 180.0f);
    Form_MinimizedSize = cVec2(160.0f, 26.0f);
    Form_CloseSize = cVec2(16.0f, 14.0f);
    Form_CloseOffset = cVec2(-6.0f, -6.0f);
    Form_MinimizeSize = cVec2(16.0f, 14.0f);
    // Draw also uses the x value as the right limit of the caption text. The three buttons are 16
    // wide: offsets -40 and -24 make minimize and maximize touch, while -24 and -6 leave two
    // pixels before close.
    Form_MinimizeOffset = cVec2(-40.0f, -6.0f);
    Form_MaximizeSize = cVec2(16.0f, 14.0f);
    Form_MaximizeOffset = cVec2(-24.0f, -6.0f);
    Form_CaptionOffset1 = cVec2(4.0f, -4.0f);
    Form_CaptionOffset2 = cVec2(-4.0f, -22.0f);
    // Signed offsets in the order left, upper, right, lower, each added to the matching edge of
    // the form. For a form of 300 by 200 the client area is x 6..294 and y 26..175. The copy
    // relies on the member holding four floats as well.
    const float Inset[4] = {6.0f, -25.0f, -6.0f, 26.0f};
    std::memcpy(Form_ClientInset, Inset, sizeof Inset);
    Form_GripSize = cVec2(20.0f, 20.0f);
    Form_GripOffset = cVec2(-4.0f, 4.0f);
    Button_FontID = T8;
    Button_PadX = 5.0f;
    Button_MinWidth = 65.0f;
    Button_Height = 23.0f;
    Button_IconSize = cVec2(32.0f, 30.0f);
    Button_ToolSize = cVec2(29.0f, 23.0f);
    BindButton_FontID = T8;
    BindButton_PadX = 5.0f;
    BindButton_MinWidth = 0.0f;
    BindButton_KeyWidth = 65.0f;
    BindButton_Height = 23.0f;
    BindButton_FitText = true;
    Slider_FontID = T8;
    Slider_MinLabelWidth = 10.0f;
    Slider_MaxLabelWidth = 11.0f;
    Slider_Width = 261.0f;
    Slider_Height = 21.0f;
    const cRender::Font *Small = cRender::GetFont(T8);
    // The padding follows the font's cell height, and falls to zero when the font record is
    // missing instead of dereferencing null.
    Slider_PadX = Small != nullptr ? (float)Small->Format.CellHeight : 0.0f;
    Slider_Decimals = 3;
    Slider_CaptionAlign = Slider_ValueAlign = Slider_RangeAlign = 0;
    Slider_ShowCaption = true;
    Slider_CaptionSuffix = "";
    Slider_Steps = 20.0f;
    Slider_IntSteps = 20;
    CheckBox_FontID = T8;
    CheckBox_PadX = 5.0f;
    CheckBox_MinWidth = 0.0f;
    // Draw uses this as the width of the tick box too, so the box is square while the control
    // keeps this height.
    CheckBox_Height = 13.0f;
    ComboBox_FontID = T8;
    ComboBox_PadX = 5.0f;
    ComboBox_ArrowWidth = 23.0f;
    ComboBox_MinWidth = 0.0f;
    ComboBox_Height = 21.0f;
    ComboBox_CaptureList = true;
    ComboBox_ListBorder = 1.0f;
    ComboBox_ItemHeight = 16.0f;
    ComboBox_CloseOnLeave = true;
    ComboBox_MaxItems = 8;
    ComboBox_MinItems = 3;
    Edit_FontID = T8;
    Edit_PadX = 5.0f;
    Edit_Height = 21.0f;
    Edit_MinWidth = 65.0f;
    Edit_Width = 240.0f;
    Edit_CaretWidth = 1.0f;
    Label_FontID = T8;
    Label_PadX = 5.0f;
    Label_Height = 21.0f;
    Label_Width = 240.0f;
    Panel_FontID = TB8;
    Panel_Pad = 2.0f;
    Panel_Border[0] = Panel_Border[1] = Panel_Border[2] = 2.0f;
    Panel_CaptionHeight = 20.0f;
    Panel_Offset1 = cVec2(2.0f, -2.0f);
    Panel_Flag1 = false;
    Panel_Offset2 = Panel_Offset3 = 0.0f;
    Panel_AlignWidth1 = 185.0f;
    // Reads ScrollBar_Width, so it has to stay after that assignment; here it gives 290 + 16 =
    // 306.
    Panel_AlignWidth2 = 290.0f + ScrollBar_Width;
    CompactCaptions = false;
    Panel_ClickToggles = false;
    Panel_NormalGrow = 0.0f;
    Panel_GrowRate = 0.0f;
    Panel_Offset4 = cVec2(2.0f, -2.0f);
    Panel_LockedTakesFocus = true;
    Separator_Thickness = 2.0f;
    Separator_Length = 8.0f;
    ToolBar_Height = 30.0f;
    ToolBar_Pad = 2.0f;
    // Sampler ids belong to one start of the backend.
    static cRenderCachedID SamplerState;
    const int SamplerStateID = SamplerState.Get([] {
        return cRender::GetSamplerStateID(cFilter::Linear, cAddressMode::Wrap, cAddressMode::Wrap, cAddressMode::Wrap);
    });
    ToolBar_TextureID = cRender::GetTextureID("Textures/WindowsStandard/ToolBar", SamplerStateID);
    ImageSwatch_FontID = T8;
    ImageSwatch_Size = cVec2(165.0f, 165.0f);
    ImageSwatch_ImageSize = cVec2(135.0f, 135.0f);
    ColorSwatch_FontID = T8;
    ColorSwatch_Size = cVec2(64.0f, 64.0f);
    ExtraMargin = cVec2(10.0f, 10.0f);
}

// ---- bevels, fills and glyphs -----------------------------------------------------------

void cTheme_WindowsStandard::DrawRectangleWindowsStandard(const cRect &r, const cColor &a, const cColor &b,
                                                          const cColor &FaceColour, const cColor &c,
                                                          const cColor &d) const {
    // Colour a is the outer line along the upper and left sides and b the inner one; c is the
    // inner line along the lower and right sides and d the outer one. Swapping light and dark
    // between the pairs turns a raised box into a sunken one.
    const float x0 = r.Left, y0 = r.Top, x1 = r.Right, y1 = r.Bottom;
    // That renderer draws a line's last pixel too; four lines that would reach a pixel
    // another line draws end one short there.
    const float Short = ShortLines() ? 1.0f : 0.0f;
    // The fill covers the whole rectangle, borders included, so it has to come before the lines.
    D::FillRectangleSolid(r, FaceColour);
    // The a and b lines are drawn before c and d so that the later pair wins shared corners. For a
    // box 0..10 on a renderer that draws the last pixel, this line runs on to (9, 9), and the
    // final d line then covers that pixel.
    D::DrawLine(x0, y1 - 1.0f, x1 - 1.0f, y1 - 1.0f, a);
    D::DrawLine(x0, y0 + 1.0f, x0, y1 - Short, a);
    D::DrawLine(x0 + 1.0f, y1 - 2.0f, x1 - 2.0f, y1 - 2.0f, b);
    D::DrawLine(x0 + 1.0f, y0 + 2.0f, x0 + 1.0f, y1 - 2.0f, b);
    D::DrawLine(x0 + 1.0f, y0 + 1.0f, x1 - 1.0f, y0 + 1.0f, c);
    D::DrawLine(x1 - 2.0f, y0 + 2.0f, x1 - 2.0f, y1 - 1.0f - Short, c);
    D::DrawLine(x0, y0, x1 - Short, y0, d);
    D::DrawLine(x1 - 1.0f, y0 + 1.0f, x1 - 1.0f, y1 - Short, d);
}

// Maps a style to four bevel colours, outer and inner light side first. Flag means something
// different per style: the dark pattern for Dither, pressed in for CaptionButton, a face-coloured
// interior for Field; the others ignore it. Origin matters just to Dither and s just to GroupBox.
// Styles without a case draw nothing.
void cTheme_WindowsStandard::FillRectangleWindowsStandard(const cRect &r, WindowsStandard::Enum Style,
                                                          const cVec2 *Origin, bool Flag, const char *s,
                                                          float Alpha) const {
    auto A = [Alpha](const cColor &c) { return WithAlpha(c, Alpha); };
    auto Bevel = [&](const cColor &a, const cColor &b, const cColor &c, const cColor &d) {
        DrawRectangleWindowsStandard(r, A(a), A(b), A(Face), A(c), A(d));
    };
    switch (Style) {
    case WS::Raised: Bevel(Face, White, Grey, Dark); break;
    case WS::Pushed: Bevel(Grey, Face, Face, Grey); break;
    case WS::Dither: {
        // Without an explicit origin the pattern starts at the upper left corner of the rectangle
        // and so moves with it.
        const cVec2 o = Origin != nullptr ? *Origin : cVec2(r.Left, r.Bottom);
        if (Flag) {
            D::FillRectangleDither(r, o, A(Black), A(DottedFocus));
        } else {
            D::FillRectangleDither(r, o, A(White), A(Face));
        }
        break;
    }
    case WS::CaptionButton:
        if (Flag) {
            Bevel(Dark, Grey, Face, White);
        } else {
            Bevel(White, Face, Grey, Dark);
        }
        break;
    case WS::Field:
        // Calls the bevel routine directly because the Bevel helper fixes the interior to Face,
        // while a field is white unless Flag is set.
        DrawRectangleWindowsStandard(r, A(Grey), A(Dark), A(Flag ? Face : White), A(Face), A(White));
        break;
    case WS::Sunken: Bevel(Grey, Face, Face, White); break;
    case WS::GroupBox: {
        // Alternating grey and white gives an etched groove instead of a raised or sunken edge.
        Bevel(Grey, White, Grey, White);
        const int Font = GroupBoxFont();
        const char *Caption = s != nullptr ? s : "";
        const cRect Cells = cRender::MeasureStringCells(Font, Caption);
        const float w = Cells.GetWidth(), h = Cells.GetHeight();
        // Erases the border behind the caption, which straddles the upper edge. The patch is six
        // pixels wider than the text: for a width of 40 it spans 7..53 while the text occupies
        // 10..50, leaving three pixels on each side.
        D::FillRectangleSolid(cRect(r.Left + 7.0f, r.Bottom - h / 2.0f, r.Left + 13.0f + w, r.Bottom + h / 2.0f),
                              A(Face));
        D::DrawString(Font, Caption, cVec2(r.Left + 10.0f, r.Bottom + h / 2.0f - 2.0f), 0, A(Black));
        break;
    }
    case WS::Ridge: Bevel(White, Grey, White, Grey); break;
    case WS::RaisedThin: Bevel(White, Face, Face, Grey); break;
    default: break;
    }
}

// Draws a glyph as one point per pixel, in whole-pixel local coordinates that M moves and turns
// into place. The vertices are rebuilt on each call; the point list behind them is shared.
void cTheme_WindowsStandard::DrawDecalWindowsStandard(WindowsStandard::Enum Glyph, const cMat4 &M,
                                                      bool Disabled) const {
    int Count = 0;
    const GlyphPoint *Points = GetGlyph(Glyph, Disabled, &Count);
    // An unknown glyph stops here, which also keeps &v[0] below from being taken on an empty list.
    if (Points == nullptr) {
        return;
    }
    cList<cVertex::PositionColored> v;
    v.EnsureCapacity(Count);
    for (int i = 0; i < Count; i++) {
        // The colour comes straight from the glyph table; Draw's Alpha is not applied to glyphs.
        v.Add({cVec3((float)Points[i].x, (float)Points[i].y, 0.0f), Points[i].Color.ToDword()});
    }
    cRender::SetDepthState(-1);
    cRender::SetShader(GlyphShader());
    D::SetWorldMatrix(M);
    cRender::DrawArrays(cTopology::PointList, &v[0], Count);
    // The matrix is shared drawing state: left in place, it would shift and turn whatever is drawn
    // next.
    D::ResetWorldMatrix();
}

// ---- parts ------------------------------------------------------------------------------

namespace {

// The rotation is applied before the translation, so a glyph turns about its own origin and then
// moves to (x, y). Positive angles turn counter-clockwise: 90 makes the up arrow point left.
cMat4 GlyphAt(float x, float y, float Degrees) {
    const cMat4 t = cMat4::Translation(x, y);
    return Degrees == 0.0f ? t : cMat4::RotationZ(Degrees) * t;
}

// The viewer's window rectangle, or the whole window without a viewer.
cRect ViewerRect() {
    if (cRender::s_Viewer != nullptr) {
        return cRender::s_Viewer->m_State.Viewport;
    }
    int w = 0, h = 0;
    cRender::GetScreenSize(&w, &h);
    return cRect(0.0f, 0.0f, (float)w, (float)h);
}

} // namespace

// Tool tips are handled first because they ignore ClipRect. For the other parts an invisible
// control returns before it has set a clip, and a drawn one breaks out of the switch to the shared
// line that lifts the clip. A new case has to keep to that pattern or its clip leaks into later
// drawing.
void cTheme_WindowsStandard::Draw(const DrawArgs &Args) const {
    const cRect &CR = Args.ClipRect;
    const cRect &R = Args.Rect;
    const float x0 = R.Left, y0 = R.Top, x1 = R.Right, y1 = R.Bottom;
    const float Alpha = Args.Alpha;
    auto A = [Alpha](const cColor &c) { return WithAlpha(c, Alpha); };
    auto Fill = [&](const cRect &r, WS::Enum Style, bool Flag) {
        FillRectangleWindowsStandard(r, Style, nullptr, Flag, "", Alpha);
    };
    auto Glyph = [&](WS::Enum g, float x, float y, float Degrees, bool Disabled) {
        DrawDecalWindowsStandard(g, GlyphAt(x, y, Degrees), Disabled);
    };
    // A caption beside a control, drawn only where the clip leaves some of it.
    auto Caption = [&](int Font, const char *s, const cVec2 &p, int Align) {
        // The caption lies in Rect2, beside the control, so it needs the wider CR instead of the
        // clip cut down to the control. The call replaces the current clip, so it belongs after
        // the control's own drawing.
        if (!cWnd_Intersect(CR, Args.Rect2).IsEmpty()) {
            D::SetClipRect(CR);
            Text(Font, s, p, Align, Args.IsEnabled, Alpha);
        }
    };
    const cVec2 Mouse = cInput::GetMousePosition();
    const Parts::Enum Part = Args.Part;

    if (Part == Parts::ToolTip) {
        // The eight extra pixels leave four on each side of the text, which is centred in the box.
        const float w = cRender::MeasureStringCells(Button_FontID, Args.Text.ToCharPtr()).GetWidth() + 8.0f;
        cRect Box(0.0f, 0.0f, w, 16.0f);
        Box.AlignPoint(Args.Align, Args.Pos.x, Args.Pos.y);
        // Rounding after the alignment puts the one-pixel outline and the text on whole pixels
        // even when Pos is fractional.
        Box.Round();
        const cRect V = ViewerRect();
        float dx = 0.0f, dy = 0.0f;
        // Pushes the box back inside the viewer: with V.Right at 800, a box at 760..820 gets dx =
        // -20 and ends at 740..800. The right edge is tested first, so a tip too wide for the
        // viewer lines up on the right. Vertically just the upper edge is held in.
        if (Box.Right > V.Right) {
            dx = V.Right - Box.Right;
        } else if (Box.Left < V.Left) {
            dx = V.Left - Box.Left;
        }
        if (Box.Bottom > V.Bottom) {
            dy = V.Bottom - Box.Bottom;
        }
        Box = cRect(Box.Left + dx, Box.Top + dy, Box.Right + dx, Box.Bottom + dy);
        // Offset four pixels right and down, and drawn before the box so that just the protruding
        // part shows.
        const cRect Shadow(Box.Left + 4.0f, Box.Top - 4.0f, Box.Right + 4.0f, Box.Bottom - 4.0f);
        D::FillRectangleRadialGradient(Shadow, 4.0f, 0.0f, 1.0f, cColor(0.0f, 0.0f, 0.0f, 128.0f / 255.0f),
                                       cColor(0.0f, 0.0f, 0.0f, 0.0f));
        D::FillRectangleSolid(Box, ToolTipFill);
        D::DrawRectangle(Box, Black);
        D::DrawString(Button_FontID, Args.Text.ToCharPtr(), Centre(Box), 5, Black);
        D::SetClipRect(cRect::Empty);
        return;
    }

    // Lifting the clip is done by setting an empty rectangle, so an empty clip must stop here:
    // handed on to SetClipRect it would not hide the part.
    if (CR.IsEmpty()) {
        return;
    }
    const cRect CRR = cWnd_Intersect(CR, R);

    switch (Part) {
    case Parts::VScrollThumb:
    case Parts::HScrollThumb:
        D::SetClipRect(CR);
        // A disabled bar shows no thumb at all.
        if (Args.IsEnabled) {
            Fill(R, WS::Raised, false);
        }
        break;
    case Parts::VScrollPageUp:
    case Parts::HScrollPageLeft:
    case Parts::VScrollPageDown:
    case Parts::HScrollPageRight: {
        D::SetClipRect(CR);
        // Anchors the pattern at the end of the track away from the thumb: lower end for page
        // down, right end for page right, upper left corner for the other two. That end stays put
        // while the thumb moves, so the dither does not crawl during a drag.
        const cVec2 o = Part == Parts::VScrollPageDown    ? cVec2(x0, y0)
                        : Part == Parts::HScrollPageRight ? cVec2(x1, y1)
                                                          : cVec2(x0, y1);
        FillRectangleWindowsStandard(R, WS::Dither, &o, Args.IsPressed, "", Alpha);
        break;
    }
    case Parts::VScrollUp:
    case Parts::VScrollDown:
    case Parts::HScrollLeft:
    case Parts::HScrollRight: {
        D::SetClipRect(CR);
        const float Degrees = Part == Parts::VScrollUp     ? 0.0f
                              : Part == Parts::VScrollDown ? 180.0f
                              : Part == Parts::HScrollLeft ? 90.0f
                                                           : -90.0f;
        // Turning the arrow by 180 degrees also flips its uneven extent, y -1..2 becoming -2..1.
        // Lowering the up arrow by one pixel compensates: in a box 16 high it covers 7 - 1 to 7 +
        // 2 and the down arrow 8 - 2 to 8 + 1, both 6..9.
        const float Lift = Part == Parts::VScrollUp ? 1.0f : 0.0f;
        // The pressed look wins over the enabled one and moves the arrow one pixel right and down.
        // A button that is neither draws nothing.
        if (Args.IsPressed) {
            Fill(R, WS::Pushed, false);
            Glyph(WS::Arrow, x0 + 8.0f, y1 - 9.0f - Lift, Degrees, false);
        } else if (Args.IsEnabled) {
            Fill(R, WS::Raised, false);
            Glyph(WS::Arrow, x0 + 7.0f, y1 - 8.0f - Lift, Degrees, false);
        }
        break;
    }
    case Parts::Form: {
        D::SetClipRect(CR);
        Fill(R, WS::Raised, false);
        if (!Args.IsMinimized) {
            const float *In = Form_ClientInset;
            // The field border is two pixels thick and sits just outside the client area. For a
            // form of 300 by 200 that gives x 4..296 and y 24..177, two pixels above the strip
            // drawn along the lower edge.
            cRect F(x0 + In[0] - 2.0f, y0 + In[3] - 2.0f, x1 + In[2] + 2.0f, y1 + In[1] + 2.0f);
            if (Args.HasToolBar) {
                // The tool bar band takes 2 * 2 + 30 = 34 pixels from the upper end of the field,
                // so in the same example it covers y 143..177 and the field shrinks to end at 143.
                const float h = 2.0f * ToolBar_Pad + ToolBar_Height;
                Fill(cRect(F.Left, F.Bottom - h, F.Right, F.Bottom), WS::GroupBox, false);
                F.Bottom -= h;
            }
            Fill(F, WS::Field, true);
            Fill(cRect(x0 + 4.0f, y0 + 4.0f, x1 - 4.0f, y0 + 22.0f), WS::Sunken, false);
        }
        break;
    }
    case Parts::FormSizeGrip:
        D::SetClipRect(CR);
        // The glyph extends left and up from its origin, so the lower right corner is the right
        // anchor.
        Glyph(WS::Corner, x1, y0, 0.0f, false);
        break;
    case Parts::FormClose:
    case Parts::FormMinimize:
    case Parts::FormMaximize:
    case Parts::FormRestoreMinimized:
    case Parts::FormRestoreMaximized: {
        D::SetClipRect(CR);
        Fill(R, WS::CaptionButton, Args.IsPressed);
        const float p = Args.IsPressed ? 1.0f : 0.0f;
        // The offsets make up for the different glyph origins: Restore starts two columns left of
        // its origin, so x0 + 5 puts its first pixel at x0 + 3, the same as Max. The default case
        // serves both restore parts, and p shifts a pressed glyph right and down with its button.
        switch (Part) {
        case Parts::FormClose: Glyph(WS::Cross, x0 + 4.0f + p, y1 - 4.0f - p, 0.0f, false); break;
        case Parts::FormMinimize: Glyph(WS::Min, x0 + 4.0f + p, y1 - 10.0f - p, 0.0f, false); break;
        case Parts::FormMaximize: Glyph(WS::Max, x0 + 3.0f + p, y1 - 3.0f - p, 0.0f, false); break;
        default: Glyph(WS::Restore, x0 + 5.0f + p, y1 - 3.0f - p, 0.0f, false); break;
        }
        break;
    }
    case Parts::FormCaption:
        D::SetClipRect(CR);
        if (Args.IsActive) {
            D::FillRectangleLinearGradient(R, A(Highlight), A(Rgb(166, 202, 240)), cRender::LinearGradient::Horizontal);
        } else {
            D::FillRectangleLinearGradient(R, A(Grey), A(Rgb(192, 192, 192)), cRender::LinearGradient::Horizontal);
        }
        break;
    case Parts::FormCaptionText:
        // Cuts long titles off before the window buttons; the offset is negative, so the text ends
        // 40 pixels short of x1.
        D::SetClipRect(cWnd_Intersect(CR, cRect(x0, y0, x1 + Form_MinimizeOffset.x, y1)));
        D::DrawString(CaptionFont(), Args.Text.ToCharPtr(), cVec2(x0 + 5.0f, y1 - 2.0f), 0,
                      A(Args.IsActive ? White : Face));
        break;
    case Parts::Button: {
        if (!Args.IsVisible) {
            return;
        }
        D::SetClipRect(CRR);
        // An index of -1 selects the text button; any other value draws an icon from the tool bar
        // texture.
        if (Args.IconIndex == -1) {
            // The black frame takes the outermost pixel, so the bevel moves in by one and the
            // button keeps its overall size.
            if (Args.IsPressed || Args.HasFocus) {
                D::DrawRectangle(R, A(Black));
                Fill(Inset(R, 1.0f), Args.IsPressed ? WS::Pushed : WS::CaptionButton, false);
            } else {
                Fill(R, WS::CaptionButton, false);
            }
            cVec2 c = Centre(R);
            if (Args.IsPressed) {
                c = cVec2(c.x + 1.0f, c.y - 1.0f);
            }
            Text(Button_FontID, Args.Text.ToCharPtr(), c, 5, Args.IsEnabled, Alpha);
        } else {
            const cVec2 c = Centre(R);
            cRect Icon(c.x - 12.0f, c.y - 12.0f, c.x + 12.0f, c.y + 12.0f);
            cRender::IconState::Enum State = cRender::IconState::Normal;
            // Pressed is tested before hovered, so a held button looks sunken even with the mouse
            // over it. Hovering needs both a finished HotTend and the mouse inside R. An enabled
            // but idle icon gets no frame.
            if (Args.IsEnabled && Args.IsPressed) {
                Fill(R, WS::Sunken, false);
                Icon = cRect(Icon.Left + 1.0f, Icon.Top - 1.0f, Icon.Right + 1.0f, Icon.Bottom - 1.0f);
                State = cRender::IconState::Hot;
            } else if (Args.IsEnabled && Args.HotTend == 1.0f && cWnd_Contains(R, Mouse)) {
                Fill(R, WS::RaisedThin, false);
                State = cRender::IconState::Hot;
            } else if (!Args.IsEnabled) {
                State = cRender::IconState::Disabled;
            }
            D::DrawIcon(Icon, ToolBar_TextureID, Args.IconIndex, State, Alpha, 24, 24);
        }
        break;
    }
    case Parts::BindButton: {
        if (!Args.IsVisible) {
            return;
        }
        D::SetClipRect(CRR);
        // With focus or while pressed, the frame and bevel surround the whole control; otherwise
        // just the key box in Rect5 is raised. The key text stays centred in Rect5 either way.
        if (Args.IsPressed || Args.HasFocus) {
            D::DrawRectangle(R, A(Black));
            Fill(Inset(R, 1.0f), Args.IsPressed ? WS::Pushed : WS::CaptionButton, false);
        } else {
            Fill(Args.Rect5, WS::CaptionButton, false);
        }
        cVec2 c = Centre(Args.Rect5);
        if (Args.IsPressed) {
            c = cVec2(c.x + 1.0f, c.y - 1.0f);
        }
        Text(BindButton_FontID, Args.Text2.ToCharPtr(), c, 5, Args.IsEnabled, Alpha);
        if (!cWnd_Intersect(CR, Args.Rect2).IsEmpty()) {
            D::SetClipRect(CR);
            Text(BindButton_FontID, Args.Text.ToCharPtr(),
                 cVec2(Args.Rect2.Right - TextPadX, Centre(Args.Rect2).y), 6, Args.IsEnabled, Alpha);
        }
        break;
    }
    case Parts::Slider: {
        if (!Args.IsVisible) {
            return;
        }
        // The dotted frame reaches four pixels beyond the control above and below, so it is drawn
        // under CR before the clip narrows to the control.
        if (Args.HasFocus) {
            D::SetClipRect(CR);
            D::DrawRectangleDot(cRect(x0, y0 - 4.0f, x1, y1 + 4.0f), A(DottedFocus));
        }
        D::SetClipRect(CRR);
        // The groove runs between the facing sides of Rect4 and Rect5, along their centre lines.
        // Rounding the end points keeps its bevel lines on whole pixels.
        const cVec2 a = cVec2(Args.Rect4.Right, Centre(Args.Rect4).y).ToRound();
        const cVec2 b = cVec2(Args.Rect5.Left, Centre(Args.Rect5).y).ToRound();
        Fill(cRect(a.x, a.y - 2.0f, b.x, b.y + 2.0f), WS::Field, false);
        // The thumb is 11 by 21 with its middle column at Rect2.Right: for 100 it spans 95..106.
        // With the groove at y = 50 it covers 39..60.
        cRect Thumb(Args.Rect2.Right - 5.0f, a.y + 10.0f - 21.0f, Args.Rect2.Right - 5.0f + 11.0f, a.y + 10.0f);
        Thumb.Round();
        Fill(Thumb, WS::CaptionButton, false);
        // The pattern goes over the finished thumb, inset by two so that the bevel stays visible.
        if (Args.IsPressed || !Args.IsEnabled) {
            const cRect In = Inset(Thumb, 2.0f);
            const cVec2 o(In.Left, In.Bottom);
            FillRectangleWindowsStandard(In, WS::Dither, &o, false, "", Alpha);
        }
        if (!cWnd_Intersect(CR, Args.Rect3).IsEmpty()) {
            D::SetClipRect(CR);
            Text(Slider_FontID, Args.Text.ToCharPtr(), cVec2(Args.Rect3.Right - TextPadX, Centre(Args.Rect3).y), 6,
                 Args.IsEnabled, Alpha);
        }
        // The tip may lie outside the slider and the tool tip branch sets no clip before drawing,
        // so the clip has to be lifted first.
        D::SetClipRect(cRect::Empty);
        if (Args.IsPressed) {
            // Draw calls itself with a fresh set of arguments. The recursion stops after one level
            // because the tool tip branch returns before the switch. ClipRect can stay unset, as
            // that branch does not read it.
            DrawArgs Tip;
            Tip.Part = Parts::ToolTip;
            Tip.Pos = cVec2(Thumb.Left + 3.0f, Thumb.Bottom + 12.0f);
            Tip.Align = 0;
            Tip.Text = Args.Text2;
            Tip.VisibleTend = Args.VisibleTend;
            Draw(Tip);
        }
        break;
    }
    case Parts::CheckBox: {
        if (!Args.IsVisible) {
            return;
        }
        D::SetClipRect(CRR);
        const cRect Box(x0, y0, x0 + CheckBox_Height, y1);
        // The box turns face-coloured while an enabled control is pressed, and is always so when
        // disabled.
        Fill(Box, WS::Field, Args.IsEnabled ? Args.IsPressed : true);
        if (Args.IsChecked) {
            // With the glyph's extents the tick covers x0 + 3 to x0 + 9, which leaves three pixels
            // free on each side of a box 13 wide.
            Glyph(WS::Check, x0 + 5.0f, y1 - 10.0f, 0.0f, !Args.IsEnabled);
        }
        if (Args.HasFocus) {
            D::DrawRectangleDot(
                cRect(x0 + CheckBox_Height + CheckBox_PadX / 3.0f, y0, x1 - CheckBox_PadX / 3.0f, y1),
                A(DottedFocus));
        }
        Text(CheckBox_FontID, Args.Text.ToCharPtr(), cVec2(x0 + CheckBox_Height + CheckBox_PadX, y1), 0, Args.IsEnabled,
             Alpha);
        break;
    }
    case Parts::ComboBox: {
        if (!Args.IsVisible) {
            return;
        }
        D::SetClipRect(CRR);
        Fill(R, WS::Field, !Args.IsEnabled);
        // The inset clears the two-pixel field border, so the button spans x1 - 18 to x1 - 2 and
        // is 17 high in a control of height 21.
        const cRect Button = Inset(cRect(x1 - 20.0f, y0, x1, y1), 2.0f);
        Fill(Button, Args.IsPressed ? WS::Pushed : WS::Raised, false);
        const float p = Args.IsPressed ? 1.0f : 0.0f;
        // The disabled look comes from choosing the ArrowDisabled glyph, not from the last
        // argument, which GetGlyph applies to Check alone.
        Glyph(Args.IsEnabled ? WS::Arrow : WS::ArrowDisabled, Button.Left + 7.0f + p, Button.Bottom - 8.0f - p,
              180.0f, false);
        if (Args.HasFocus) {
            // Stops one pixel short of the arrow button at x1 - 18. The dots go over the black
            // outline, so black shows between them.
            const cRect f(x0 + 3.0f, y0 + 3.0f, x1 - 19.0f, y1 - 3.0f);
            D::FillRectangleSolid(f, A(Highlight));
            D::DrawRectangle(f, A(Black));
            D::DrawRectangleDot(f, A(DottedHighlight));
        }
        // Disabled is tested before focus, so a disabled box keeps grey text even if it has the
        // focus.
        const cColor TextColour = !Args.IsEnabled ? Grey : (Args.HasFocus ? White : Black);
        D::DrawString(ComboBox_FontID, Args.Text.ToCharPtr(), cVec2(x0 + ComboBox_PadX, y1 - 4.0f), 0, A(TextColour));
        Caption(ComboBox_FontID, Args.Text2.ToCharPtr(), cVec2(Args.Rect2.Right - TextPadX, Args.Rect2.Bottom - 4.0f),
                2);
        break;
    }
    case Parts::ComboBoxList: {
        // The list is clipped to its own rectangle because it opens outside the control it belongs
        // to, where the caller's clip could cut it off. An empty caller clip still prevents
        // drawing, through the earlier test.
        D::SetClipRect(R);
        D::FillRectangleSolid(R, A(White));
        D::DrawRectangle(R, A(Black));
        for (int i = 0; i < Args.ItemRects.Count(); i++) {
            const cRect &Item = Args.ItemRects[i];
            // Rows with an empty rectangle are skipped without renumbering, so i keeps matching
            // both Items and HotItem.
            if (Item.IsEmpty()) {
                continue;
            }
            // A rectangle with no matching item is drawn with empty text instead of reading past
            // the end of Items.
            const char *s = i < Args.Items.Count() ? Args.Items[i].ToCharPtr() : "";
            const cVec2 p(Item.Left + 4.0f, Centre(Item).y);
            if (i == Args.HotItem) {
                D::FillRectangleSolid(Item, A(Highlight));
                D::DrawString(ComboBox_FontID, s, p, 4, A(White));
                D::DrawRectangleDot(Item, A(DottedHighlight));
            } else {
                D::DrawString(ComboBox_FontID, s, p, 4, A(Black));
            }
        }
        break;
    }
    case Parts::Edit: {
        if (!Args.IsVisible) {
            return;
        }
        D::SetClipRect(CRR);
        Fill(R, WS::Field, Args.IsEnabled ? Args.IsReadOnly : true);
        // For an edit box IsPressed stands for editing in progress: selection and caret depend on
        // it. The focus fill marks a box that has the focus but is not being edited.
        if (Args.HasFocus && !Args.IsPressed) {
            D::FillRectangleSolid(Inset(R, 2.0f), A(FocusFill));
        }
        // Narrowed by two pixels at each side so that scrolled text cannot run over the field
        // border.
        D::SetClipRect(cWnd_Intersect(CR, cRect(x0 + 2.0f, y0, x1 - 2.0f, y1)));
        // ScrollX is added to the text origin, so negative values move the text left. Selection,
        // caret and text all start from this point and scroll together.
        const cVec2 o(x0 + Edit_PadX + Args.ScrollX, y1 - 3.0f);
        const std::string s = Args.Text.ToCharPtr();
        const int Len = (int)s.size();
        if (Args.IsEnabled && Args.IsPressed) {
            // Start and length are clamped before substr, which throws when its start lies past
            // the end. Comparing with Len - a avoids adding two caller values that could overflow.
            // With Len 5, a start of 3 and a length of 10 give a = 3 and n = 2.
            const int a = Args.SelStart < 0 ? 0 : (Args.SelStart > Len ? Len : Args.SelStart);
            const int n = Args.SelLength < 0 ? 0 : (Args.SelLength > Len - a ? Len - a : Args.SelLength);
            const std::string Before = s.substr(0, a), Sel = s.substr(a, n), After = s.substr(a + n);
            // The line is drawn in three pieces, each starting where the measured widths of the
            // earlier ones end, so the selected part can have its own colour.
            const float wBefore = TextWidth(Edit_FontID, Before.c_str());
            const float wSel = TextWidth(Edit_FontID, Sel.c_str());
            const float Top = y1 - 3.0f;
            // Reaches down to y1 - 3 - (height - 8), which is y0 + 5 at any height, the same lower
            // end as the caret.
            D::FillRectangleSolid(cRect(o.x + wBefore, Top - (R.GetHeight() - 8.0f), o.x + wBefore + wSel, Top),
                                  A(Highlight));
            D::DrawString(Edit_FontID, Before.c_str(), o, 0, A(Black));
            D::DrawString(Edit_FontID, Sel.c_str(), cVec2(o.x + wBefore, o.y), 0, A(White));
            D::DrawString(Edit_FontID, After.c_str(), cVec2(o.x + wBefore + wSel, o.y), 0, A(Black));
        } else {
            D::DrawString(Edit_FontID, s.c_str(), o, 0, A(Args.IsEnabled ? Black : Grey));
        }
        if (Args.IsPressed) {
            int n = 0;
            cMath::Periodic(cTimer::GetTimeSec(), Args.CaretTime, Args.CaretTime + CaretBlinkSec, &n);
            // Even periods show the caret and odd ones hide it. Counting starts at CaretTime, so a
            // caret that has just moved is visible at once.
            if (n % 2 == 0) {
                // The cursor is clamped separately from the selection, since substr needs a count
                // within the text to measure the right prefix.
                const int k = Args.Cursor < 0 ? 0 : (Args.Cursor > Len ? Len : Args.Cursor);
                const float x = o.x + TextWidth(Edit_FontID, s.substr(0, k).c_str());
                // Where the last pixel of a line is drawn as well, ending one lower keeps the
                // caret the same height.
                const float e = ShortLines() ? 4.0f : 3.0f;
                D::DrawLine(x, y0 + 5.0f, x, y1 - e, A(Black));
            }
        }
        Caption(Edit_FontID, Args.Text2.ToCharPtr(), cVec2(Args.Rect2.Right - TextPadX, Args.Rect2.Bottom - 4.0f), 2);
        break;
    }
    case Parts::Panel: {
        if (!Args.IsVisible) {
            return;
        }
        D::SetClipRect(CRR);
        Fill(R, WS::Ridge, false);
        // A locked panel has no arrow button, and both the focus strip and the caption below shift
        // left to use the space.
        if (!Args.IsLocked) {
            const cRect Button(x0 + 2.0f, y1 - 18.0f, x0 + 18.0f, y1 - 2.0f);
            Fill(Button, WS::Raised, false);
            // The arrow points down when the panel is expanded and right when it is collapsed.
            Glyph(WS::Arrow, Button.Left + 7.0f, Button.Bottom - 8.0f, Args.IsExpanded ? 180.0f : -90.0f, false);
        }
        if (Args.HasFocus) {
            // The inset strip starts at x0 + 2; adding 16 for an unlocked panel moves it to x0 +
            // 18, exactly the right edge of the arrow button.
            cRect Strip = Inset(cRect(x0, y1 - Panel_CaptionHeight, x1, y1), Panel_Pad);
            if (!Args.IsLocked) {
                Strip.Left += 16.0f;
            }
            D::FillRectangleSolid(Strip, A(FocusFill));
        }
        Text(Panel_FontID, Args.Text.ToCharPtr(), cVec2(x0 + Panel_Pad + (Args.IsLocked ? 4.0f : 24.0f), y1 - 3.0f), 0,
             Args.IsEnabled, Alpha);
        break;
    }
    case Parts::Separator: {
        if (!Args.IsVisible) {
            return;
        }
        D::SetClipRect(CRR);
        // In a tool bar the separator is a vertical groove at the middle of its rectangle;
        // elsewhere it is a horizontal one along the upper edge. The grey line is left of or above
        // the white one, which makes it look cut in.
        if (Args.InToolBar) {
            const float cx = (x0 + x1) / 2.0f;
            D::DrawLine(cx - 1.0f, y0 + 2.0f, cx - 1.0f, y1 - 2.0f, A(Grey));
            D::DrawLine(cx, y0 + 2.0f, cx, y1 - 2.0f, A(White));
        } else {
            D::DrawLine(x1, y1 - 1.0f, x0, y1 - 1.0f, A(Grey));
            D::DrawLine(x1, y1 - 2.0f, x0, y1 - 2.0f, A(White));
        }
        break;
    }
    case Parts::ImageSwatch: {
        if (!Args.IsVisible) {
            return;
        }
        // Uses the wider clip because the second image below is placed to the right of the first
        // and can leave R.
        D::SetClipRect(CR);
        const int Tex = Args.TextureID;
        const float th = (float)cRender::GetTextureHeight(Tex), tw = (float)cRender::GetTextureWidth(Tex);
        // A texture without a height has no proportions to fit into R, so it gets the placeholder
        // instead.
        if (th > 0.0f) {
            const cRect Image = cRect::Inscribe(cRect(0.0f, 0.0f, tw, th), R);
            D::FillRectangleTextured(Image, Tex, Args.IsEnabled ? 1.0f : 0.2f, false);
            if (cFormat::ChannelCount(cRender::GetTextureFormat(Tex)) == 4) {
                // The second copy, for textures with four channels, sits six pixels to the right
                // of the first: an image 100 wide is repeated 106 further on.
                const float dx = Image.GetWidth() + 6.0f;
                D::FillRectangleTextured(cRect(Image.Left + dx, Image.Top, Image.Right + dx, Image.Bottom), Tex,
                                         Args.IsEnabled ? 1.0f : 0.2f, true);
            }
        } else {
            cColor c = Grey;
            if (!Args.IsEnabled) {
                // Blends the grey 80 percent of the way to the face colour, matching the 0.2
                // opacity of disabled images. On a 0..255 scale red goes from 128 to 128 + 84 *
                // 0.8, about 195.
                c = cColor(Grey.r + (Face.r - Grey.r) * 0.8f, Grey.g + (Face.g - Grey.g) * 0.8f,
                           Grey.b + (Face.b - Grey.b) * 0.8f, 1.0f);
            }
            D::DrawNoPreview(R, A(c));
        }
        Caption(ImageSwatch_FontID, Args.Text.ToCharPtr(), cVec2(Args.Rect2.Right - TextPadX, Centre(Args.Rect2).y), 6);
        break;
    }
    case Parts::ColorSwatch: {
        if (!Args.IsVisible) {
            return;
        }
        D::SetClipRect(CRR);
        const cColor &c = Args.Color;
        // Three factors multiply: the control's alpha, the colour's own and 0.2 when disabled. The
        // outline below stays opaque, so a fully transparent colour still shows as a frame.
        D::FillRectangleSolid(R, cColor(c.r, c.g, c.b, Alpha * c.a * (Args.IsEnabled ? 1.0f : 0.2f)));
        D::DrawRectangle(R, Black);
        Caption(ColorSwatch_FontID, Args.Text.ToCharPtr(), cVec2(Args.Rect2.Right - TextPadX, Centre(Args.Rect2).y), 6);
        break;
    }
    case Parts::Label:
        if (!Args.IsVisible) {
            return;
        }
        // Uses the same two-pixel side margins as the edit box, so long text is cut at the same
        // place in both.
        D::SetClipRect(cWnd_Intersect(CR, cRect(x0 + 2.0f, y0, x1 - 2.0f, y1)));
        Text(Label_FontID, Args.Text.ToCharPtr(), cVec2(x0 + Label_PadX, y1 - 3.0f), 0, Args.IsEnabled, Alpha);
        Caption(Label_FontID, Args.Text2.ToCharPtr(), cVec2(Args.Rect2.Right - TextPadX, Args.Rect2.Bottom - 4.0f), 2);
        break;
    default:
        // The bars themselves, the client, the dock region and the sizing zones draw nothing.
        return;
    }
    D::SetClipRect(cRect::Empty);
}

} // namespace comms
