// The small widget classes most of the interface is built from, and the free functions that
// draw the standard icons.
//
// - TextWidget: a line of text, optionally a check box (CheckValue), a radio button
//   (RadioTarget/RadioValue) or carrying an icon. Bound values are owned by the caller.
// - FrameWidget: a TextWidget with a skinned frame behind the text.
// - DrawTexRect: a textured rectangle (icons, images).
// - PanelWidget: a flat rectangle with four corner colours.
//
// Text and frame widgets of exactly their class size come from their pools (BaseWidget.h).
// Colours are 0xAARRGGBB. The interface colours of the options are read through
// InterfaceColors, whose defaults are a dark theme with light text. Textures looked up by name
// are looked up once per process. Main thread only.
#pragma once

#include "app/reflection/DString.h"
#include "app/render/Rct.h"
#include "app/ui/BaseWidget.h"

#include <cstdint>

namespace comms {
struct cRenderCachedID;
}

// The option colours the widgets draw with; installed by the options.
struct InterfaceColors {
    static uint32_t (*FontColor)();          // default 0xFFDCDCDC
    static uint32_t (*FontHighlightColor)(); // default 0xFFFFFFFF
    static uint32_t (*InterfaceColor)();     // default 0xFF474747
    static uint32_t (*HighlightColor)();     // default 0xFF4F7BC0
    static uint32_t (*ButtonsColor)();       // default 0xFF5A5A5A
    static uint32_t (*HeadersColor)();       // default 0xFF363636 (caption bars)
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

// A rectangle of the tree (y down from the viewer's top) as the batcher takes it (y up).
Rct Upward(const Rct &r);

// Dark text, hence a light theme: the lowest byte of the font colour below 128.
bool IsDark();
// The colour's alpha with the red, green and blue of the font colour.
unsigned ModColor(unsigned &Color);

class TextWidget : public BaseWidget {
public:
    TextWidget();
    PELM_CLASS_BASICS(TextWidget)
    void reset_class(void *Data) override;
    bool CheckDirectCasting() override { return true; }

    // A cleared block of the text-widget pool for exactly this class, else of the heap.
    static void *operator new(std::size_t Size) noexcept;
    // The base's release, declared beside the class's own allocation so the pair matches.
    static void operator delete(void *Block);

    // The defaults; registers draw (101), pre_click and click (102).
    void Init();
    void AssignIcon(int Texture, int IconWidth, int IconHeight);
    // The width and height the text (with its check cell and icon) needs.
    int GetRealWidth();
    int GetRealHeight();

    bool draw();
    bool pre_click();
    bool click();

    DString Text;
    float AreaHeight = 0;
    int Align = 1;
    int VAlign = 1;
    int Font = 12;
    int WrapWidth = 10000;
    int RightMargin = 0;
    int LeftMargin = 0;
    int RadioGroup = 0;
    uint32_t TextColor = 0;
    uint32_t ShadowColor = 0;
    uint8_t Pressed = 0;
    uint8_t OwnColor = 0;
    uint8_t ForcedColor = 0;
    bool *CheckValue = nullptr;
    int *RadioTarget = nullptr;
    int RadioValue = 0;
    int IconWidth = 0, IconHeight = 0;
    int IconTexture = -1;

private:
    void InitText();

    // What the measuring of the shown text depends on besides its bytes.
    struct MeasureKey {
        int Limit, Wrap, Font, Encoding;
        unsigned Widths; // AsciiGlyphWidthsStamp, read after a renewal
        int Align;
    };
    static_assert(sizeof(MeasureKey) == 6 * sizeof(int), "keys are compared bytewise: no padding");
    // The last short plain text measured for drawing and the answer: a label measures the same
    // text every frame. Kept only for ASCII texts without markup that were not cut, whose
    // cutting and measuring read nothing but the key and the bytes.
    struct MeasuredText {
        static constexpr int Room = 24;
        int Length = -1; // -1: nothing kept
        char Text[Room] = {};
        MeasureKey Key = {};
        int Height = 0, Width = 0;

        bool Holds(const DString &t, const MeasureKey &k) const;
        void Note(const DString &t, const char *Shown, const MeasureKey &k, int h, int w);
    };
    MeasuredText Measured;
};

// One textured quad of the tree (r and uv from the top) with the screen shader, both units
// bound to Texture; drawn at once.
void TexturedQuad(int Texture, const Rct &r, const Rct &uv, uint32_t Color);

// Every frame drawn this frame that hints must keep out of.
extern DynArray<Rct> FrameRects;

class FrameWidget : public TextWidget {
public:
    FrameWidget();
    PELM_CLASS_BASICS(FrameWidget)
    void reset_class(void *Data) override;

    static void *operator new(std::size_t Size) noexcept;
    static void operator delete(void *Block);

    // The text defaults plus the frame's; draws the frame, then the text.
    void Init();
    bool draw();
    // Consumes a right click when bit 0 of Color is set and the frame is not flat.
    bool c_skip_rclick();

    int FrameTexture = -1;
    uint8_t Flat = 0;
    uint8_t HighlightStyle = 0;
    Rct FrameUV = {0, 0, 1, 1};
    int FrameKind = -1;
    float FrameScaleX = 1, FrameScaleY = 1;
    uint32_t HoverColor = 0;

private:
    void InitFrame();
};

class DrawTexRect : public BaseWidget {
public:
    DrawTexRect();
    // White, showing cell Index of a Columns x Rows sheet (see SetIcon).
    DrawTexRect(int Texture, int Index, int Columns, int Rows);
    // A missing texture name draws nothing.
    DrawTexRect(const char *TextureName, int Index, int Columns, int Rows);
    PELM_CLASS_BASICS(DrawTexRect)
    void reset_class(void *Data) override;
    bool CheckDirectCasting() override { return true; }

    void Init();
    bool draw();
    // Texture 0: the base icon sheet, -1: the small icons (both in 32-pixel cells, Columns
    // and Rows then ignored). A missing texture or a count of 0 leaves unit 0 at -1: the
    // widget draws nothing.
    DrawTexRect *SetIcon(int Texture, int Index, int Columns, int Rows);
    // The same with the counts from the texture's size and a cell size; nothing for a texture
    // without size.
    void SetIcon2(int Texture, int Index, int CellWidth, int CellHeight);

    Rct UV = {0, 0, 1, 1};
    int Textures[4] = {-1, -1, -1, -1};
    int Shader = -1;
    uint32_t CornerColors[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint8_t Square = 0;
};

class PanelWidget : public BaseWidget {
public:
    PanelWidget();
    PELM_CLASS_BASICS(PanelWidget)
    void reset_class(void *Data) override;

    void Init();
    bool draw();

    uint8_t Batched = 0;
    uint32_t CornerColors[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
};

// Cell (Icon & 3, Icon >> 2) of the base icon sheet drawn into r.
void DrawStdIcon(Rct r, int Icon, unsigned Color);
// The down arrow, 16 by 16, centred in r; pointing up when Flip is non-zero.
void DrawSmallIcon(Rct r, int Flip, unsigned Color);
// Cell Index of Texture in CellSize cells, drawn at (x, y); nothing for a missing texture or
// one smaller than a cell.
void DrawUserIcon(int x, int y, int Texture, int CellSize, int Index, unsigned Color);
// The down-arrow texture of the theme; -1 when missing.
int GetDownArrow();
// The base icon sheet of the theme (32-pixel cells) and its file name; negative when missing.
int GetBaseIcons();
const char *GetBaseIconsName();
// The texture of that file kept in Kept, looked up once per renderer start: an earlier start's
// ids name nothing, or another texture, in the next one. -1 while the file is missing.
int KeptTexture(comms::cRenderCachedID &Kept, const char *Name);
