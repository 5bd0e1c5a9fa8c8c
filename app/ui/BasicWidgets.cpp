/*
 * Sets up and paints the elementary widgets (text lines, framed lines, textured rectangles, plain
 * panels) and offers helpers that draw single icons out of sheets. Constructors and Init functions
 * fill in defaults and register draw and click callbacks; the draw callbacks answer false, so
 * painting consumes nothing. A framed line is painted by two callbacks in turn: the frame's first
 * settles the text colour, which the text's then reads. Widget rectangles measure y downward and
 * are turned over just before they reach the batcher. Colours come from InterfaceColors, and the
 * brightness of its font colour also picks between the light and dark pictures.
 */
#include "app/ui/BasicWidgets.h"
#include "comms/core/cHookRegistry.h"

#include "app/core/PackedColor.h"
#include "app/render/DrawFrame.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/ui/KeyState.h"
#include "app/ui/MultilineText.h"
#include "app/ui/UniText.h"
#include "app/ui/WidgetDrawing.h"
#include "comms/render/RenderLookup.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"

#include <cstring>

namespace {
uint32_t DefaultFont() { return 0xFFDCDCDCu; }
uint32_t DefaultFontHighlight() { return 0xFFFFFFFFu; }
uint32_t DefaultInterface() { return 0xFF474747u; }
uint32_t DefaultHighlight() { return 0xFF4F7BC0u; }
uint32_t DefaultButtons() { return 0xFF5A5A5Au; }
uint32_t DefaultHeaders() { return 0xFF363636u; }

// Alpha of the first colour, red, green and blue of the second: 0x80112233 with 0xFF4F7BC0 gives
// 0x804F7BC0.
uint32_t WithRgbOf(uint32_t AlphaFrom, uint32_t RgbFrom) { return (AlphaFrom & 0xFF000000u) | (RgbFrom & 0xFFFFFFu); }
// One channel stands for the font's brightness. The default font colour ends in 0xDC (220), which
// is above the 128 threshold and so selects the light pictures.
unsigned FontLowByte() { return InterfaceColors::FontColor() & 0xFFu; }

int ScreenShader() {
    static int Shader = -1, Generation = -1;
    // The :: is needed: the unqualified name would find this function itself, which takes no
    // arguments.
    return ::ScreenShader("hud_smooth", Shader, Generation);
}

int Checkers() {
    static comms::cRenderCachedID Light, Dark;
    return FontLowByte() >= 128 ? KeptTexture(Light, "textures/light/checkers.tga")
                                : KeptTexture(Dark, "textures/dark/checkers.tga");
}

int SmallIcons() {
    static comms::cRenderCachedID Sheet;
    return KeptTexture(Sheet, "textures\\icons\\smallicons.dds");
}

bool GrandparentHovered(BaseWidget *w) {
    BaseWidget *p = w->GetParentWidget();
    BaseWidget *pp = p != nullptr ? p->GetParentWidget() : nullptr;
    return pp != nullptr && (pp->Flags & WidgetMouseOver) != 0;
}

// Texture rows count from the top here, the batcher's from the bottom.
Rct UpwardUV(const Rct &uv) { return {uv.x, 1.0f - uv.y - uv.h, uv.w, uv.h}; }

} // namespace

// The first flush sends out earlier geometry under its own state, the second draws this quad
// before the shader is put back. Dropping either would let quads be drawn with the wrong shader or
// texture. r stays in downward coordinates, as DrawTexturedRectDown is given it unconverted.
void TexturedQuad(int Texture, const Rct &r, const Rct &uv, uint32_t Color) {
    rsFlush();
    rsSetShader(ScreenShader());
    rsSetTexture(Texture, 0);
    rsSetTexture(Texture, 1);
    DrawTexturedRectDown(r.x, r.y, r.w, r.h, uv.x, uv.y, uv.w, uv.h, Color);
    rsFlush();
    rsRestoreShader();
}

// The tree measures y downward from the top of the viewer, the batcher's rectangles upward
// from its bottom.
static float ViewerHeight() {
    const comms::cViewer *v = comms::cRender::s_Viewer;
    return v != nullptr ? v->m_State.Viewport.Bottom - v->m_State.Viewport.Top : 0.0f;
}
// The result's y is the rectangle's lower edge counted from the bottom: in a viewer 1080 high, y =
// 20 with height 30 becomes 1080 - 20 - 30 = 1030. Without a viewer the height counts as 0.
Rct Upward(const Rct &r) { return {r.x, ViewerHeight() - r.y - r.h, r.w, r.h}; }

#define PELM_INTERFACE_COLORS_ENTRIES(X, T)              \
    X(T, FontColor, DefaultFont, Hook)                   \
    X(T, FontHighlightColor, DefaultFontHighlight, Hook) \
    X(T, InterfaceColor, DefaultInterface, Hook)         \
    X(T, HighlightColor, DefaultHighlight, Hook)         \
    X(T, ButtonsColor, DefaultButtons, Hook)             \
    X(T, HeadersColor, DefaultHeaders, Hook)
PELM_HOOK_TABLE(InterfaceColors, PELM_INTERFACE_COLORS_ENTRIES)

DynArray<Rct> FrameRects;

// Tells of a dark font, not of a dark background: the default font colour gives false.
bool IsDark() { return FontLowByte() < 128; }

// Keeps only the alpha of Color and takes the rest from the current font colour; the argument is
// read, not changed, although it is passed by reference.
unsigned ModColor(unsigned &Color) { return WithRgbOf(Color, InterfaceColors::FontColor()); }

// ---- pools

void InitTWPool() {
    // The static's initialiser runs once, so the block size is set on the first allocation and not
    // again. The extra 16 bytes leave room for the header that TakeBlock puts before the object.
    static const bool Sized = (TextWidget_Pool.SetQuantSize(int(16 + sizeof(TextWidget))), true);
    (void)Sized;
}
void InitFWPool() {
    static const bool Sized = (FrameWidget_Pool.SetQuantSize(int(16 + sizeof(FrameWidget))), true);
    (void)Sized;
}

// The pool must have its size before TakeBlock uses it. A larger derived class passes its own
// Size, which differs from sizeof(TextWidget), and so lands on the heap. Being noexcept, a null
// result makes the new expression yield null without running the constructor.
void *TextWidget::operator new(std::size_t Size) noexcept {
    InitTWPool();
    return TakeBlock(Size, &TextWidget_Pool, sizeof(TextWidget));
}
void *FrameWidget::operator new(std::size_t Size) noexcept {
    InitFWPool();
    return TakeBlock(Size, &FrameWidget_Pool, sizeof(FrameWidget));
}
void TextWidget::operator delete(void *Block) { BaseWidget::operator delete(Block); }
void FrameWidget::operator delete(void *Block) { BaseWidget::operator delete(Block); }

// ---- TextWidget

TextWidget::TextWidget() { InitText(); }

void TextWidget::reset_class(void *Data) {
    Target(this, Data)->Init();
}

// The full reset: the base fields, then the text's. The constructor calls InitText alone because
// the base constructor has already run.
void TextWidget::Init() {
    BaseWidget::Init();
    InitText();
}

void TextWidget::InitText() {
    Text.Clear();
    AreaHeight = 0;
    Align = 1;
    VAlign = 1;
    Font = 12;
    // 10000 or more means no wrapping: draw then cuts the line to the widget's width instead.
    WrapWidth = 10000;
    RightMargin = LeftMargin = 0;
    RadioGroup = 0;
    TextColor = InterfaceColors::FontColor();
    ShadowColor = 0;
    Pressed = OwnColor = ForcedColor = 0;
    CheckValue = nullptr;
    RadioTarget = nullptr;
    RadioValue = 0;
    IconWidth = IconHeight = 0;
    IconTexture = -1;
    AddCallback(WM_Draw, new wpcallback<TextWidget>(this, &TextWidget::draw), true);
    // pre_click goes in ahead of click, because click does nothing while Pressed is 0.
    AddCallback(WM_LeftDown, new wpcallback<TextWidget>(this, &TextWidget::pre_click), true);
    AddCallback(WM_LeftDown, new wpcallback<TextWidget>(this, &TextWidget::click), true);
}

void TextWidget::AssignIcon(int Texture, int Width_, int Height_) {
    IconTexture = Texture;
    IconWidth = Width_;
    IconHeight = Height_;
}

int TextWidget::GetRealHeight() {
    int w = WrapWidth;
    // The last argument false makes this a measuring call without painting; w goes in as the wrap
    // width. An empty text measures 0 and is then counted as one line of the font's size.
    int h = DrawMultilineText(0, 0, Text.cpchar(), Font, 0, w, 0, uint8_t(Align), false);
    if (h == 0) {
        h = Font;
    }
    return IconTexture != -1 && IconHeight > h ? IconHeight : h;
}

int TextWidget::GetRealWidth() {
    int w = GetUStrWidth(Text.cpchar());
    if (CheckValue != nullptr || RadioTarget != nullptr) {
        int h = WrapWidth;
        int th = DrawMultilineText(0, 0, Text.cpchar(), Font, 0, h, 0, uint8_t(Align), false);
        if (th == 0) {
            th = Font;
        }
        // The check cell is reserved as a square as high as the line, plus a gap of 2. A text 50
        // wide and 12 high with a check cell and a 20 x 16 icon needs 50 + (16 + 2) + (20 + 2) =
        // 90. Margins are not included.
        w += std::max(th, IconTexture != -1 ? IconHeight : 0) + 2;
    }
    if (IconTexture != -1) {
        w += IconWidth + 2;
    }
    return w;
}

// Answers false so that the same press goes on to click. The mark is dropped by draw once the
// pointer is off the widget.
bool TextWidget::pre_click() {
    Pressed = 1;
    return false;
}

// Plain text with no bound variable lets the press pass on; a bound one changes its variable and
// consumes it.
bool TextWidget::click() {
    if ((CheckValue == nullptr && RadioTarget == nullptr) || Pressed == 0) {
        return false;
    }
    if (CheckValue != nullptr) {
        *CheckValue = !*CheckValue;
    }
    if (RadioTarget != nullptr) {
        *RadioTarget = RadioValue;
    }
    // Runs after this widget's own variable has changed but before the rest of its group is
    // cleared, so a callback that reads the siblings' variables still sees their old values.
    CallCallbacks(WN_ValueChanged);
    Widgets::lPressed = false;
    BaseWidget *p = GetParentWidget();
    // Only siblings under the same parent with the same non-zero RadioGroup are cleared; group 0
    // means the widget stands alone.
    if (RadioGroup != 0 && p != nullptr) {
        for (int i = 0; i < p->SubWidgets.Count(); i++) {
            TextWidget *t = dynamic_cast<TextWidget *>(p->SubWidgets[i]);
            if (t != nullptr && t != this && t->RadioGroup == RadioGroup && t->CheckValue != nullptr) {
                *t->CheckValue = false;
            }
        }
    }
    return true;
}

// True when the kept measurement was made for this very text and key. The key is compared byte by
// byte, so MeasureKey must have no padding. A Length of -1 matches no text and marks an empty
// record.
bool TextWidget::MeasuredText::Holds(const DString &t, const MeasureKey &k) const {
    if (Length != t.Length() || std::memcmp(&Key, &k, sizeof k) != 0) {
        return false;
    }
    const char *s = t.cpchar();
    for (int i = 0; i < Length; i++) {
        if (Text[i] != s[i]) {
            return false;
        }
    }
    return true;
}

void TextWidget::MeasuredText::Note(const DString &t, const char *Shown, const MeasureKey &k, int h, int w) {
    // The record is emptied first, so each early return below leaves nothing kept. Only a text
    // shown whole is kept, because on a later hit draw paints the full text without cutting it
    // again. Texts with '{' or bytes from 0x80 up are measured anew at each draw.
    Length = -1;
    const char *s = t.cpchar();
    const int n = t.Length();
    // Font 0 measures nothing and flushes nothing: left to the call.
    if (n >= Room || k.Font == 0 || std::strcmp(Shown, s) != 0) {
        return;
    }
    for (int i = 0; i < n; i++) {
        const unsigned char c = (unsigned char)s[i];
        if (c >= 0x80 || c == '{') {
            return;
        }
    }
    // No terminator is copied: Holds compares exactly Length characters.
    std::memcpy(Text, s, size_t(n));
    Length = n;
    Key = k;
    Height = h, Width = w;
}

bool TextWidget::draw() {
    // Done before the culling test, so a press is forgotten even when the widget is not painted.
    if ((Flags & WidgetMouseOver) == 0 && Pressed != 0) {
        Pressed = 0;
    }
    if (PaintCulled(this)) {
        return false;
    }
    const bool Bound = CheckValue != nullptr || RadioTarget != nullptr;
    // A check or radio cell is still drawn beside an empty text; an icon alone does not keep the
    // widget from ending here.
    if (Text.Length() == 0 && !Bound) {
        return false;
    }
    char Buf[256];
    const char *Shown = Text.cpchar();
    // The renewal the measuring would do first; the widths' stamp is then that of the widths
    // both the cutting and the measuring read.
    AsciiGlyphWidths(nullptr);
    // The room for an unwrapped line: width 200 with margins 5 and 3 leaves 200 - 2 - 3 - 5 = 190.
    // Wrapped text is not cut and uses 0.
    const int Limit = WrapWidth >= 10000 ? int(Width) - 2 - RightMargin - LeftMargin : 0;
    // Whatever changes the measured size must be part of this key; an input left out would let an
    // outdated size be reused.
    const MeasureKey Key = {Limit, WrapWidth, Font, EnableUnicode, AsciiGlyphWidthsStamp(), int(uint8_t(Align))};
    int w, h;
    if (Measured.Holds(Text, Key)) {
        w = Measured.Width, h = Measured.Height;
        // The measuring flushed the glyphs first: only a check cell or an icon drawn before the
        // text can tell.
        if (Bound || IconTexture != -1) {
            FlushUText();
        }
    } else {
        if (WrapWidth >= 10000) {
            LimitString(Shown, Buf, sizeof Buf, Limit);
            Shown = Buf;
        }
        // w goes in as the wrap width and comes back as the measured width, which the alignment
        // below needs. The painting calls get fresh copies for the same reason.
        w = WrapWidth;
        h = DrawMultilineText(0, 0, Shown, Font, 0, w, 0, uint8_t(Align), false);
        Measured.Note(Text, Shown, Key, h, w);
    }
    if (h == 0) {
        h = Font;
    }
    const float Area = AreaHeight != 0 ? AreaHeight : Height;
    // 1 centres, 2 puts the text at the bottom, other values at the top: with an area of 30 and a
    // text 12 high the offsets are 9, 18 and 0.
    int Offset = VAlign == 1 ? int((Area - h) / 2) : VAlign == 2 ? int(Area - h) : 0;
    if (IconTexture != -1) {
        // Beside an icon the text is centred on the icon's height whatever VAlign says: 16 against
        // 12 gives 2.
        Offset = (IconHeight - h) / 2;
    }
    int Start = 0;
    if (Bound) {
        const bool On = RadioTarget != nullptr ? *RadioTarget == RadioValue : *CheckValue;
        // Cells 0 and 1 are the check box off and on, 2 and 3 the radio button off and on.
        // RadioTarget decides the state when both variables are bound.
        const int Cell = (On ? 1 : 0) + (RadioGroup != 0 || RadioTarget != nullptr ? 2 : 0);
        DrawUserIcon(int(ScreenX), int(ScreenY) + Offset + h / 2 - 8, Checkers(), 16, Cell, 0xFFFFFFFFu);
        Start += 16;
    }
    if (IconTexture != -1) {
        TexturedQuad(IconTexture, {ScreenX + LeftMargin + Start, ScreenY, float(IconWidth), float(IconHeight)},
                     {0, 0, 1, 1}, 0xFFFFFFFFu);
        Start += IconWidth;
    }
    // Start is the room already taken by the cell and the icon. It is added after centring, so a
    // text 100 wide in a widget of 200 begins at 50, or at 66 behind a check cell.
    const int Position = Align != 0 ? Start + int((Width - LeftMargin - RightMargin - w) / 2) : Start + 4;
    const int ox = int(ScreenX) + LeftMargin, oy = int(ScreenY) + Offset;
    if (ShadowColor != 0) {
        int sw = WrapWidth;
        // Painted before the text so that the text covers it; it lies one pixel to the left and
        // one below.
        DrawMultilineText(ox + Position - 1, oy, Shown, Font, ShadowColor, sw, 0, uint8_t(Align), true);
    }
    // Unless a colour was set or forced, only the alpha of TextColor counts and the rest follows
    // the current font colour.
    const uint32_t Ink = OwnColor != 0 || ForcedColor != 0 ? TextColor : ModColor(TextColor);
    int dw = WrapWidth;
    DrawMultilineText(ox + Position, oy - 1, Shown, Font, Ink, dw, 0, uint8_t(Align), true);
    // The hotkey label needs left-aligned text and more than 30 spare pixels: beside a text 100
    // wide it appears from a width of 131, not at 130.
    if (Align == 0 && Text.Length() != 0 && Width > w + 30) {
        const char *Key = GetHotKeyHelper(HotKey, Flags2);
        if (Key != nullptr && Key[0] != 0) {
            const float kx = ScreenX + Width - RightMargin - GetTextWidth(Key) - 1;
            DrawText(kx, float(oy), ModColor(TextColor), Key);
        }
    }
    FlushUText();
    return false;
}

// ---- FrameWidget

FrameWidget::FrameWidget() { InitFrame(); }

void FrameWidget::reset_class(void *Data) {
    Target(this, Data)->Init();
}

void FrameWidget::Init() {
    TextWidget::Init();
    InitFrame();
}

void FrameWidget::InitFrame() {
    FrameTexture = -1;
    Flat = 0;
    HighlightStyle = 0;
    FrameUV = {0, 0, 1, 1};
    FrameKind = -1;
    FrameScaleX = FrameScaleY = 1;
    HoverColor = 0;
    Color = InterfaceColors::InterfaceColor();
    // Removes the text's draw that InitText registered, so that it can be added again behind the
    // frame's; otherwise the frame would cover the text. Draw callbacks added by others go too, so
    // they must be added after a reset.
    KillCallback(WM_Draw);
    AddCallback(WM_Draw, new wpcallback<FrameWidget>(this, &FrameWidget::draw), true);
    AddCallback(WM_Draw, new wpcallback<TextWidget>(this, &TextWidget::draw), true);
    AddCallback(WM_LeftDown, new wpcallback<BaseWidget>(this, &BaseWidget::skip_lclick), true);
    AddCallback(WM_LeftDown, new wpcallback<BaseWidget>(this, &BaseWidget::skip_rclick), true);
    AddCallback(WM_RightDown, new wpcallback<FrameWidget>(this, &FrameWidget::c_skip_rclick), true);
    AddCallback(WM_RightUp, new wpcallback<FrameWidget>(this, &FrameWidget::c_skip_rclick), true);
}

// The lowest bit of Color decides whether right clicks are swallowed: 0xFF474747 swallows them,
// 0xFF808080 lets them through. Changing a frame's colour can therefore change its mouse
// behaviour.
bool FrameWidget::c_skip_rclick() { return (Color & 1) != 0 && Flat == 0; }

bool FrameWidget::draw() {
    const Rct r = {ScreenX, ScreenY, Width, Height};
    uint32_t c = Color;
    const bool Over = (Flags & WidgetMouseOver) != 0;
    const bool Keep = (Flags & WidgetKeepHoverColor) != 0;
    // With a HoverColor and no own text colour the frame follows the interface colours, keeping
    // just its alpha. WidgetKeepHoverColor leaves the frame's colours as given, yet the text
    // colour is still set here. ForcedColor makes the text's draw use it unchanged.
    if (HoverColor != 0 && OwnColor == 0) {
        if (Over) {
            TextColor = InterfaceColors::FontHighlightColor();
            ForcedColor = 1;
            c = Keep ? HoverColor : WithRgbOf(HoverColor, InterfaceColors::HighlightColor());
        } else {
            uint32_t Candidate;
            if (HighlightStyle != 0) {
                TextColor = InterfaceColors::FontHighlightColor();
                Candidate = WithRgbOf(c, InterfaceColors::HighlightColor());
            } else {
                TextColor = InterfaceColors::FontColor();
                Candidate = WithRgbOf(c, InterfaceColors::ButtonsColor());
            }
            ForcedColor = 1;
            if (!Keep) {
                c = Candidate;
            }
        }
    } else if (HoverColor != 0 && Over) {
        c = HoverColor;
    }
    // Settled at the first draw that finds text and no texture, and stored: clearing the text
    // later does not bring -1 back.
    if (FrameKind == -1 && Text.Length() != 0 && Flat == 0 && FrameTexture == -1) {
        FrameKind = -2;
    }
    // A fully transparent frame is neither drawn nor listed in FrameRects, but its text is still
    // painted by the next callback.
    if ((c >> 24) == 0) {
        return false;
    }
    DrawFrame(Upward(r), Flat != 0 ? -2 : FrameTexture, FrameUV, c, FrameKind, FrameScaleX, FrameScaleY);
    if (Flat == 0 && (Over || GrandparentHovered(this))) {
        // The rectangle is stored in the tree's downward coordinates, not the turned ones given to
        // DrawFrame.
        FrameRects.Add(r);
    }
    return false;
}

// ---- DrawTexRect

DrawTexRect::DrawTexRect() { Init(); }

DrawTexRect::DrawTexRect(int Texture, int Index, int Columns, int Rows) {
    // Init must come before SetIcon, whose texture and UV it would otherwise reset. White then
    // replaces the base class's default grey.
    Init();
    Color = 0xFFFFFFFFu;
    SetIcon(Texture, Index, Columns, Rows);
}

DrawTexRect::DrawTexRect(const char *TextureName, int Index, int Columns, int Rows) {
    Init();
    Color = 0xFFFFFFFFu;
    // A missing picture must not turn into the small-icon sheet that SetIcon takes -1 for.
    const int Texture = TextureName != nullptr ? IRS->GetTextureID(TextureName, false) : -1;
    if (Texture >= 0) {
        SetIcon(Texture, Index, Columns, Rows);
    }
}

void DrawTexRect::reset_class(void *Data) {
    DrawTexRect *w = Target(this, Data);
    // Unlike TextWidget::Init, this class's Init leaves the base fields alone, so a reset has to
    // run both, base first.
    w->BaseWidget::Init();
    w->Init();
}

void DrawTexRect::Init() {
    UV = {0, 0, 1, 1};
    for (int &t : Textures) {
        t = -1;
    }
    Shader = ScreenShader();
    for (uint32_t &c : CornerColors) {
        c = 0xFFFFFFFFu;
    }
    Square = 0;
    AddCallback(WM_Draw, new wpcallback<DrawTexRect>(this, &DrawTexRect::draw), true);
}

bool DrawTexRect::draw() {
    if (PaintCulled(this)) {
        return false;
    }
    if (Textures[0] == -1) {
        return false;
    }
    Rct r = {ScreenX, ScreenY, Width, Height};
    if (Square != 0) {
        // Both sides take the larger one, growing from the top left corner: 20 x 32 is drawn as 32
        // x 32 and may reach beyond the widget.
        r.w = r.h = std::max(Width, Height);
    }
    rsFlush();
    rsSetShader(Shader);
    rsSetTexture(Textures[0], 0);
    rsSetTexture(Textures[1], 1);
    // Position and texture rows are both turned over, to match each other: a cell at v = 0.25 with
    // height 0.25 becomes v = 0.5.
    rsRect(Upward(r), UpwardUV(UV), 0.0f, ModDWORD(CornerColors[0], Color), ModDWORD(CornerColors[1], Color),
           ModDWORD(CornerColors[2], Color), ModDWORD(CornerColors[3], Color));
    rsFlush();
    rsRestoreShader();
    return false;
}

DrawTexRect *DrawTexRect::SetIcon(int Texture, int Index, int Columns, int Rows) {
    // 0 and -1 stand for the two built-in sheets. Their cells are 32 pixels, so the caller's
    // Columns and Rows are replaced by counts taken from the sheet's size.
    if (Texture == 0 || Texture == -1) {
        const int Sheet = Texture == 0 ? GetBaseIcons() : SmallIcons();
        Texture = Sheet;
        Columns = Sheet >= 0 ? IRS->GetTextureWidth(Sheet) / 32 : 0;
        Rows = Sheet >= 0 ? IRS->GetTextureHeight(Sheet) / 32 : 0;
    }
    // A sheet smaller than a cell (or a missing one) has no cells to show: nothing is drawn.
    Textures[0] = Texture < 0 || Columns <= 0 || Rows <= 0 ? -1 : Texture;
    if (Textures[0] == -1) {
        return this;
    }
    // Cells count from the left, row by row: index 5 in 4 columns and 8 rows is column 1, row 1,
    // giving {0.25, 0.125, 0.25, 0.125}.
    UV = {float(Index % Columns) / Columns, float(Index / Columns) / Rows, 1.0f / Columns, 1.0f / Rows};
    return this;
}

// Takes the cell size in pixels instead of counts: a 256 x 128 sheet with 32 x 32 cells has 8
// columns and 4 rows. Bad arguments leave the present icon, while a cell larger than the sheet
// gives a count of 0, after which nothing is drawn.
void DrawTexRect::SetIcon2(int Texture, int Index, int CellWidth, int CellHeight) {
    if (Texture < 0 || CellWidth <= 0 || CellHeight <= 0) {
        return;
    }
    const int tw = IRS->GetTextureWidth(Texture), th = IRS->GetTextureHeight(Texture);
    if (tw <= 0 || th <= 0) {
        return;
    }
    SetIcon(Texture, Index, tw / CellWidth, th / CellHeight);
}

// ---- PanelWidget

PanelWidget::PanelWidget() { Init(); }

void PanelWidget::reset_class(void *Data) {
    PanelWidget *w = Target(this, Data);
    w->BaseWidget::Init();
    w->Init();
}

void PanelWidget::Init() {
    Batched = 0;
    for (uint32_t &c : CornerColors) {
        c = 0xFFFFFFFFu;
    }
    AddCallback(WM_Draw, new wpcallback<PanelWidget>(this, &PanelWidget::draw), true);
}

bool PanelWidget::draw() {
    if (PaintCulled(this)) {
        return false;
    }
    // A batched panel neither restores the shader nor flushes, so that several can go out
    // together; it is drawn with whatever shader is current.
    if (Batched == 0) {
        rsRestoreShader();
    }
    rsRect(Upward({ScreenX, ScreenY, Width, Height}), 0.0f, ModDWORD(CornerColors[0], Color),
           ModDWORD(CornerColors[1], Color), ModDWORD(CornerColors[2], Color), ModDWORD(CornerColors[3], Color));
    if (Batched == 0) {
        rsFlush();
    }
    return false;
}

// ---- icons

const char *GetBaseIconsName() {
    return FontLowByte() <= 128 ? "textures\\dark\\baseicons.tga" : "textures\\light\\baseicons.tga";
}

int GetBaseIcons() {
    // One kept ID for each sheet, so a change of font colour switches sheets at the next call.
    static comms::cRenderCachedID Dark, Light;
    return FontLowByte() <= 128 ? KeptTexture(Dark, GetBaseIconsName()) : KeptTexture(Light, GetBaseIconsName());
}

int GetDownArrow() {
    static comms::cRenderCachedID Light, Dark;
    return FontLowByte() >= 128 ? KeptTexture(Light, "Textures/light/DownArrow.tga")
                                : KeptTexture(Dark, "Textures/dark/DownArrow.tga");
}

// Kept never sees Name, only the lookup, so each kept ID must be used with one name.
int KeptTexture(comms::cRenderCachedID &Kept, const char *Name) {
    return Kept.Get([Name] { return IRS->GetTextureID(Name, false); });
}

void DrawStdIcon(Rct r, int Icon, unsigned Color) {
    const int Sheet = GetBaseIcons();
    if (Sheet < 0) {
        return;
    }
    const int Columns = IRS->GetTextureWidth(Sheet) / 32, Rows = IRS->GetTextureHeight(Sheet) / 32;
    if (Columns <= 0 || Rows <= 0) {
        return;
    }
    // The index counts four icons to a row: icon 6 is column 2, row 1, which on a 128 x 256 sheet
    // starts at (0.5, 0.125).
    const Rct uv = {float(Icon & 3) / Columns, float(Icon >> 2) / Rows, 1.0f / Columns, 1.0f / Rows};
    TexturedQuad(Sheet, r, uv, Color);
}

void DrawSmallIcon(Rct r, int Flip, unsigned Color) {
    const int Arrow = GetDownArrow();
    if (Arrow < 0) {
        return;
    }
    // The arrow is 16 x 16 whatever the size of r, centred and put on whole pixels: x = 100 with
    // width 31 gives int(115.5) - 8 = 107.
    const float x = float(int(r.x + r.w / 2) - 8), y = float(int(r.y + r.h / 2) - 8);
    // Starting at the far edge with a height of -1 reads the rows backwards, which turns the arrow
    // upside down.
    const Rct uv = Flip != 0 ? Rct{0, 1, 1, -1} : Rct{0, 0, 1, 1};
    TexturedQuad(Arrow, {x, y, 16, 16}, uv, Color);
}

void DrawUserIcon(int x, int y, int Texture, int CellSize, int Index, unsigned Color) {
    if (Texture < 0 || CellSize <= 0) {
        return;
    }
    const int Columns = IRS->GetTextureWidth(Texture) / CellSize, Rows = IRS->GetTextureHeight(Texture) / CellSize;
    // A sheet smaller than one cell would otherwise divide by zero below.
    if (Columns == 0 || Rows == 0) {
        return;
    }
    const Rct uv = {float(Index % Columns) / Columns, float(Index / Columns) / Rows, 1.0f / Columns, 1.0f / Rows};
    TexturedQuad(Texture, {float(x), float(y), float(CellSize), float(CellSize)}, uv, Color);
}
