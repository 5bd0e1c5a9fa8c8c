/*
 * Lays out, measures and draws wrapped text whose commands stand in braces: colours, fonts,
 * alignment, links, pictures and side boxes. DrawMultilineText goes line by line with two states:
 * M finds where the line ends and how high it is, then D walks the same bytes from the line's
 * start and draws them, and TakeStyle carries the style back to M. Short texts without markup are
 * kept per thread and replayed instead. The link under the pointer is found while drawing and kept
 * in ActiveRefCom, which the next drawing uses to highlight it. The functions at the end build on
 * this to centre, bottom-align or shorten a text.
 */
#include "app/ui/MultilineText.h"
#include "comms/core/cHookRegistry.h"

#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "app/ui/UniText.h"
#include "comms/platform/cTimer.h"
#include "comms/render/cRender.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

namespace {
bool DarkTheme() { return true; }
// A pointer this far off lies outside any glyph of ordinary coordinates, so without installed
// mouse hooks no link is hovered.
int FarAway() { return -1000000; }
} // namespace

#define PELM_MULTILINE_HOOKS_ENTRIES(X, T) \
    X(T, IsDark, DarkTheme, Hook)          \
    X(T, MouseX, FarAway, Hook)            \
    X(T, MouseY, FarAway, Hook)
PELM_HOOK_TABLE(MultilineHooks, PELM_MULTILINE_HOOKS_ENTRIES)

char ActiveRefCom[256] = {};
// Receives the command of a hovered link while the left button is down. Nothing here clears it, so
// the reader has to.
char GlobalTextCommand[256] = {};
char GlobalTextMouseOverCommand[256] = {};
// These characters may run past the line's limit rather than start a new line, so a closing
// bracket or full stop stays with its word.
const char Unbreakables[14] = ".!,?%:'\")+-=@";

namespace {

// Ends the layout when a width is too small for even one character: the line's start then no
// longer advances and the text's end is never reached.
constexpr int MaxLines = 2500;
constexpr int MaxCommand = 2040;
constexpr int StackSize = 63;
// Marks a line end not found yet, and the bottom of a side box that lasts to the end of the text.
constexpr int NoEnd = 1000000;

// Src cut to 255 bytes, always terminated.
void CopyCommand(char *Dst, const char *Src) {
    const size_t n = strnlen(Src, 255);
    std::memmove(Dst, Src, n);
    Dst[n] = 0;
}

// Holds everything one pass over a line needs. Members before LinkCommand are copied as raw bytes,
// so a new plain value belongs above it; a new buffer belongs below and must be handled in Reset,
// CopyFrom and, if it is part of the style, in TakeStyle.
struct MultilineTemp {
    unsigned Color = 0;
    unsigned LinkColor = 0;
    int Font = 0;
    int DefFont = 0;
    unsigned DefColor = 0;
    int x = 0;
    int y = 0;
    int WidthLimit = 0;
    int LineStart = 0;
    int LineHeight = 0;
    int LineGap = 0;
    int PenX = 0;
    int LineSpace = 0;
    // LineEnd is where the line's text stops and NextStart where the next line begins; they differ
    // by the line-end bytes. For "ab", carriage return, line feed, "cd" they are 2 and 4.
    int LineEnd = NoEnd;
    int NextStart = 0;
    // The last place where the line may be broken, with the pen, character and blank counts as
    // they were there. Wrapping goes back to these values instead of measuring again.
    int BreakOffset = -1;
    int BreakPenX = 0;
    int BreakChars = 0;
    int BreakBlanks = 0;
    int Chars = 0;
    int Blanks = 0;
    int LBoxTop = 0, LBoxBottom = 0, LBoxWidth = 0;
    int RBoxTop = 0, RBoxBottom = 0, RBoxWidth = 0;
    // Extra pixels given to each blank of a justified line, found by the measuring pass and spent
    // by the drawing pass.
    int BlankExtra = 0;
    const char *Text = nullptr;
    bool HasRLink = false;
    int HoveredLink = -1;
    int LinkCounter = 0;
    bool InsideLink = false;
    int StackDepth = 0;
    int Align = 0;
    int DefAlign = 0;
    bool HoverSeen = false;
    bool Drawing = false;
    const int *AsciiWidth = nullptr; // glyph widths of the bytes below 0x80
    struct PlainLayout *Record = nullptr; // when set, the drawn glyphs are noted there too
    // The buffers come last: starting afresh and copying a state touch only their used parts.
    char LinkCommand[256] = {};
    char HoveredCommand[256] = {};
    unsigned ColorStack[StackSize] = {};

    // The state of a new object.
    void Reset();
    void CopyFrom(const MultilineTemp &From);

    bool DoOneLine(unsigned char Mode);
    void MeasurePlainRun(int &Pos, int Limit, int &PrevPos, int &PrevPenX, int &PrevChars, int &PrevBlanks);
    // Runs the command between braces; true when it ends the line.
    bool Execute(const char *Cmd, unsigned char Mode, int After);
    // With 63 colours saved, a further one still takes effect but the colour before it is not
    // saved.
    void Push(unsigned NewColor) {
        if (StackDepth < StackSize) {
            ColorStack[StackDepth++] = Color;
        }
        Color = NewColor;
    }
    // While measuring, y is the top of the line; for drawing it has already been moved to the
    // bottom.
    int LineTop(unsigned char Mode) const { return Mode == 0 ? y : y - LineHeight; }
    void TakeHeight(int h) {
        LineHeight = std::max(LineHeight, h);
        LineSpace = std::max(LineSpace, h);
    }
};

static_assert(std::is_trivially_copyable<MultilineTemp>::value && std::is_standard_layout<MultilineTemp>::value,
              "the state is copied bytewise up to its buffers");
constexpr size_t ScalarBytes = offsetof(MultilineTemp, LinkCommand);

// The layout of a short plain text (printable or control bytes below 0x80, no markup) for one
// font, width, alignment, encoding and glyph-width table: labels are laid out anew every frame
// with the same result. Such a text's layout depends on nothing else, and drawing it only
// places its glyphs, in order, at fixed offsets from the call's (x, y) in the call's colour.
struct PlainLayout {
    static constexpr int MaxText = 47;
    using Glyph = PlacedGlyph;
    int Length = -1; // -1: an empty slot
    char Text[MaxText + 1] = {};
    int Font = 0, Width = 0, Align = 0, Encoding = 0;
    unsigned Widths = 0;
    int Height = 0, Used = 0;
    int x = 0, y = 0;  // the origin of the call that noted the glyphs
    int Glyphs = -1;   // below 0: not noted (only measured, or too many)
    Glyph Placed[MaxText];
};

// Positions are stored relative to the call's origin, so the same text can be replayed elsewhere.
// Once the count is -2 it stays so for this layout, and the text is laid out anew for each
// drawing.
void NoteGlyph(PlainLayout &L, int x, int y, int Pos) {
    if (L.Glyphs >= 0 && L.Glyphs < PlainLayout::MaxText) {
        L.Placed[L.Glyphs++] = {x - L.x, y - L.y, Pos};
    } else {
        L.Glyphs = -2; // more than the room: never replayed
    }
}

// Whether the n bytes agree: keys are a few bytes long, shorter than a library call's set-up.
bool SameBytes(const char *a, const char *b, int n) {
    for (int i = 0; i < n; i++) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// The slot for Text's layout, filled with the key when it held another one; null for a text
// that is not plain and short.
PlainLayout *PlainSlot(const char *Text, int Font, int Width, unsigned char Align) {
    static thread_local PlainLayout Slots[64];
    uint32_t h = 2166136261u;
    int n = 0;
    for (; Text[n] != 0; n++) {
        const unsigned char c = (unsigned char)Text[n];
        // A text of exactly 47 bytes still fits: its terminator ends the loop before this test.
        if (n == PlainLayout::MaxText || c >= 0x80 || c == '{') {
            return nullptr;
        }
        h = (h ^ c) * 16777619u;
    }
    // The stamp stands for the glyph-width table in use, so a layout made with other widths no
    // longer matches.
    const unsigned Widths = AsciiGlyphWidthsStamp();
    h = (h ^ uint32_t(Font) ^ (uint32_t(Width) << 8) ^ (uint32_t(Align) << 24) ^ Widths) * 16777619u;
    PlainLayout &L = Slots[(h ^ (h >> 16)) & 63];
    // Different texts can hash to the same slot, so the whole key is compared and not just the
    // hash.
    if (L.Length == n && L.Font == Font && L.Width == Width && L.Align == Align && L.Encoding == EnableUnicode &&
        L.Widths == Widths && SameBytes(L.Text, Text, n)) {
        return &L;
    }
    L.Length = n;
    std::memcpy(L.Text, Text, size_t(n) + 1);
    L.Font = Font, L.Width = Width, L.Align = Align, L.Encoding = EnableUnicode, L.Widths = Widths;
    L.Height = -1; // not laid out yet
    L.Glyphs = -1;
    return &L;
}

// The commands are always terminated (CopyCommand): the bytes after the terminator are never read.
void CopyTerminated(char *Dst, const char *Src) { std::memcpy(Dst, Src, std::strlen(Src) + 1); }

// The colour stack is not cleared; with a StackDepth of 0 its old entries are not read.
void MultilineTemp::Reset() {
    static const MultilineTemp Fresh;
    std::memcpy(static_cast<void *>(this), &Fresh, ScalarBytes);
    LinkCommand[0] = 0;
    HoveredCommand[0] = 0;
}

// Copies only the colours in use. This runs for lines of marked or drawn text, so copying the full
// buffers would cost far more.
void MultilineTemp::CopyFrom(const MultilineTemp &From) {
    std::memcpy(static_cast<void *>(this), &From, ScalarBytes);
    CopyTerminated(LinkCommand, From.LinkCommand);
    CopyTerminated(HoveredCommand, From.HoveredCommand);
    std::memcpy(ColorStack, From.ColorStack, size_t(StackDepth) * sizeof ColorStack[0]);
}

// Characters after which a line may break.
struct BreakTable {
    bool After[256] = {};
    bool Unbreakable[256] = {};
    BreakTable() {
        for (const char *p = "!#%&)*+,-./:;=>?\\]^_`|}~@\x7f"; *p != 0; p++) {
            After[(unsigned char)*p] = true;
        }
        for (const char *p = Unbreakables; *p != 0; p++) {
            Unbreakable[(unsigned char)*p] = true;
        }
    }
};
const BreakTable Breaks;

bool IsBreakAfter(unsigned char p) { return Breaks.After[p]; }

// Returns the width to advance in either pass, so that measuring and drawing agree on where the
// following text starts. Measuring only raises the line; drawing sets the picture's bottom on the
// line's bottom edge.
int DrawPicture(MultilineTemp &S, unsigned char Mode, int Tex, int w, int h) {
    if (Mode == 0) {
        S.TakeHeight(h);
    }
    if (Mode == 1 && S.Drawing && w > 0 && h > 0 && Tex >= 0) {
        // Text still waiting to be drawn has to go out before the shader and texture change.
        FlushUText();
        static int Shader = -1, Generation = -1;
        rsSetShader(ScreenShader("hud_smooth", Shader, Generation));
        rsSetTexture(Tex, 0);
        DrawTexturedRectDown((float)(S.x + S.PenX), (float)(S.y - h), (float)w, (float)h, 0, 0, 1, 1, 0xFFFFFFFFu);
        rsFlush(true, true, true, true);
        rsRestoreShader();
    }
    return w > 0 ? w : 0;
}

int IconSheet() {
    // The theme is chosen once; the texture is looked up again for a new renderer.
    static const char *Name = MultilineHooks::IsDark() ? "textures/dark/Icons16.tga" : "textures/light/Icons16.tga";
    static int Tex = -1, Generation = -1;
    if (Generation != comms::cRender::GetGeneration()) {
        Tex = IRS->GetTextureID(Name, false);
        Generation = comms::cRender::GetGeneration();
    }
    return Tex;
}

// Both passes call this for the same command and must advance PenX by the same amount, or the
// drawn line would not match its measured width. Only "dy" ends the line. An unknown command, or
// one whose picture cannot be found, takes no space.
bool MultilineTemp::Execute(const char *Cmd, unsigned char Mode, int After) {
    const int F = Font;
    // Adds space below the line and ends it. The drawing pass changes nothing, as the measuring
    // pass has already stored the end.
    if (std::strncmp(Cmd, "dy", 2) == 0) {
        if (Mode == 0) {
            LineSpace += std::atoi(Cmd + 2);
            LineEnd = After;
            NextStart = After;
        }
        return true;
    }
    if (std::strncmp(Cmd, "ico", 3) == 0) {
        const int n = std::atoi(Cmd + 3);
        const int Tex = IconSheet();
        if (Mode == 1 && Drawing && Tex >= 0) {
            // The sheet consists of 16 pixel cells, counted row by row. On a sheet 256 wide there
            // are 16 columns, so icon 35 is column 3 of row 2.
            const int Cols = (int)(IRS->GetTextureWidth(Tex) * 0.0625f);
            const int Rows = (int)(IRS->GetTextureHeight(Tex) * 0.0625f);
            if (Cols > 0 && Rows > 0 && n >= 0) {
                FlushUText();
                static int Shader = -1, Generation = -1;
                rsSetShader(ScreenShader("hud_smooth", Shader, Generation));
                rsSetTexture(Tex, 0);
                const float du = 1.0f / Cols, dv = 1.0f / Rows;
                const int Top = y - LineHeight - (16 - LineHeight) / 2;
                DrawTexturedRectDown((float)(x + PenX), (float)Top, 16.0f, 16.0f, (n % Cols) * du, (n / Cols) * dv, du,
                                     dv, Color);
                rsFlush(true, true, true, true);
                rsRestoreShader();
            }
        }
        // Advances even if the sheet is missing, so the layout does not depend on the texture. The
        // icon does not raise the line's height.
        PenX += 16;
        return false;
    }
    if (std::strncmp(Cmd, "picY", 4) == 0 || std::strncmp(Cmd, "img ", 4) == 0) {
        FlushUText();
        const bool Pic = Cmd[0] == 'p';
        // The name starts after the first blank: "picY50 a.tga" asks for a.tga at a height of 50.
        // For "img " the name follows directly.
        const char *Name = Pic ? (std::strlen(Cmd) > 5 ? std::strchr(Cmd + 5, ' ') : nullptr) : Cmd + 4;
        if (Name == nullptr) {
            return false;
        }
        if (Pic) {
            Name++;
        }
        const int Tex = IRS->GetTextureID(Name, false);
        const int tw = Tex >= 0 ? IRS->GetTextureWidth(Tex) : 0;
        const int th = Tex >= 0 ? IRS->GetTextureHeight(Tex) : 0;
        if (tw <= 0 || th <= 0) {
            return false;
        }
        const int h = Pic ? std::atoi(Cmd + 4) : th;
        // Keeps the proportions: 200 by 100 at a height of 50 becomes 100 wide. The product is
        // formed in 64 bits so that large pictures do not overflow.
        const int w = Pic ? (int)((long long)tw * h / th) : tw;
        PenX += DrawPicture(*this, Mode, Tex, w, h);
        return false;
    }
    if (std::strncmp(Cmd, "tex ", 4) == 0) {
        FlushUText();
        int w = 0, h = 0, id = -1;
        if (std::sscanf(Cmd + 4, "%d%d%d", &w, &h, &id) != 3 || id == -1) {
            return false;
        }
        PenX += DrawPicture(*this, Mode, id, w, h);
        return false;
    }
    // The text after the blank is a side box, laid out by a nested DrawMultilineText. l and L put
    // it on the left, r and R on the right. The capitals keep lines narrow to the end of the text,
    // the small letters only beside the box.
    if ((Cmd[0] == 'l' || Cmd[0] == 'r' || Cmd[0] == 'L' || Cmd[0] == 'R') && std::strncmp(Cmd + 1, "frame", 5) == 0 &&
        Cmd[6] == ' ') {
        const bool Left = Cmd[0] == 'l' || Cmd[0] == 'L';
        const bool ToEnd = Cmd[0] == 'L' || Cmd[0] == 'R';
        if (Mode == 0) {
            int w = WidthLimit;
            // The call replaces w by the width really used, and that width is what later lines
            // make room for.
            const int h = DrawMultilineText(0, 0, Cmd + 7, F, Color, w, 10000, 0, false);
            const int Top = y;
            const int Bottom = ToEnd ? NoEnd : Top + h + 8;
            if (Left) {
                LBoxTop = Top, LBoxBottom = Bottom, LBoxWidth = w;
            } else {
                RBoxTop = Top, RBoxBottom = Bottom, RBoxWidth = w;
            }
        } else if (Mode == 1 && Drawing) {
            // Uses the width found by the measuring pass, so the box wraps within the space that
            // was reserved for it.
            int w = Left ? LBoxWidth : RBoxWidth;
            const int bx = Left ? x : x + WidthLimit - w;
            DrawMultilineText(bx, y - F, Cmd + 7, F, Color, w, 10000, 0, true);
        }
        return false;
    }
    if (Cmd[0] == 'C') {
        // A bare C goes back to the colour before the last push, or to the call's colour when
        // nothing was pushed, and also ends a link.
        if (Cmd[1] == 0) {
            Color = StackDepth > 0 ? ColorStack[--StackDepth] : DefColor;
            InsideLink = false;
            return false;
        }
        const char *Arg = Cmd[1] == ' ' ? Cmd + 2 : Cmd + 1;
        unsigned Hex = 0;
        char Tail = 0;
        // %c must find nothing: exactly one converted item means that the whole argument was a hex
        // number.
        if (Cmd[1] == ' ' && std::sscanf(Arg, "%X%c", &Hex, &Tail) == 1) {
            Push(Hex);
            return false;
        }
        if (Arg[0] != 0 && Arg[1] == 0) {
            static const char Letters[] = "BDGNRWY";
            static const unsigned Colors[] = {0xFF000000u, 0xFFFF0000u, 0xFF60A05Au, 0xFF502515u,
                                              0xFFB83B3Fu, 0xFFFFFFFFu, 0xFFFFFF00u};
            const char *p = std::strchr(Letters, Arg[0]);
            // An unknown letter pushes the current colour again, so the C that closes it still has
            // an entry of its own to take off.
            Push(p != nullptr ? Colors[p - Letters] : Color);
        }
        return false;
    }
    if (Cmd[0] == 'F') {
        // A bare F resets the colour along with the font but leaves the colour stack as it is.
        if (Cmd[1] == 0) {
            Font = DefFont;
            Color = DefColor;
        } else if (Cmd[1] >= '0' && Cmd[1] <= '9') {
            Font = std::atoi(Cmd + 1);
        }
        return false;
    }
    if (Cmd[0] == 'A' && (Cmd[1] == 0 || Cmd[2] == 0)) {
        switch (Cmd[1]) {
        case 0: Align = DefAlign; break;
        case 'L': Align = 0; break;
        case 'C': Align = 1; break;
        case 'R': Align = 2; break;
        default: break;
        }
        return false;
    }
    // Starts a link: a hex colour, a blank, then the command. "R FFFFFF00 open" is a yellow link
    // with the command "open".
    if (Cmd[0] == 'R' && Cmd[1] == ' ') {
        LinkCounter++;
        InsideLink = true;
        unsigned Hex = 0;
        std::sscanf(Cmd + 2, "%X", &Hex);
        LinkColor = Hex;
        const char *c = std::strchr(Cmd + 2, ' ');
        CopyCommand(LinkCommand, c != nullptr ? c + 1 : "");
        // HoveredCommand comes from the previous drawing, so a link can be coloured from its first
        // glyph on, before the pointer test of this pass reaches it. Comparing commands also
        // lights up other links that carry the same command.
        if (Mode != 0 && LinkCommand[0] != 0 && std::strcmp(LinkCommand, HoveredCommand) == 0) {
            Color = LinkColor;
            CopyCommand(GlobalTextMouseOverCommand, LinkCommand);
            if (Widgets::lPressed) {
                CopyCommand(GlobalTextCommand, LinkCommand);
            }
        }
        return false;
    }
    return false;
}

// The measuring pass over a run of plain printable ASCII within the line (no markup, quote,
// line end or wrap), with the state in registers: the bulk of most texts.
void MultilineTemp::MeasurePlainRun(int &Pos, int Limit, int &PrevPos, int &PrevPenX, int &PrevChars,
                                    int &PrevBlanks) {
    int Pen = PenX, NBlanks = Blanks, NChars = Chars, P = Pos;
    int BOff = BreakOffset, BPen = BreakPenX, BChars = BreakChars, BBlanks = BreakBlanks;
    int PP = PrevPos, PPen = PrevPenX, PChars = PrevChars, PBlanks = PrevBlanks;
    const bool Inner = EnableUnicode == 0;
    const int *W = AsciiWidth;
    for (;;) {
        const unsigned char c = (unsigned char)Text[P];
        if (c < 0x20 || c >= 0x80 || c == '{' || c == '"') {
            break;
        }
        const int w = W[c];
        // The character that does not fit is not consumed; DoOneLine meets it again and does the
        // wrapping.
        if (Pen + w > Limit && !Breaks.Unbreakable[c]) {
            break;
        }
        // The state before this character is kept because a line without a break point ends one
        // character back.
        PP = P, PPen = Pen, PChars = NChars, PBlanks = NBlanks;
        if (Inner) {
            // P > 0: a character of this line came before.
            const unsigned char p = (unsigned char)Text[P - 1];
            if ((c >= 'A' && c <= 'Z' && p >= 'a' && p <= 'z') || (c >= '0' && c <= '9' && !(p >= '0' && p <= '9')) ||
                Breaks.After[p] || c == '$' || c == '(' || c == '<' || c == '[') {
                BOff = P, BPen = Pen, BChars = NChars, BBlanks = NBlanks;
            }
        }
        if (c == ' ') {
            BOff = P, BPen = Pen, BChars = NChars, BBlanks = NBlanks;
            NBlanks++;
        }
        Pen += w;
        NChars++;
        P++;
    }
    // Nothing was taken, so the line's height must not grow by a font that has not shown a
    // character.
    if (P == Pos) {
        return;
    }
    LineHeight = std::max(LineHeight, Font);
    LineSpace = std::max(LineSpace, Font);
    LineGap = std::max(LineGap, Font / 8);
    PenX = Pen, Blanks = NBlanks, Chars = NChars, Pos = P;
    BreakOffset = BOff, BreakPenX = BPen, BreakChars = BChars, BreakBlanks = BBlanks;
    PrevPos = PP, PrevPenX = PPen, PrevChars = PChars, PrevBlanks = PBlanks;
}

// Mode 0 measures and sets LineEnd and NextStart; 1 draws and 2 only follows the style, both
// stopping at the LineEnd found before. Returns true when the next line would start at the
// terminator, meaning this was the last line.
bool MultilineTemp::DoOneLine(unsigned char Mode) {
    if (Mode == 0) {
        LineHeight = 0;
        LineGap = 0;
        LineSpace = 0;
        BreakOffset = -1;
        LineEnd = NoEnd;
        NextStart = NoEnd;
    }
    PenX = 0;
    Blanks = 0;
    Chars = 0;
    int Limit = WidthLimit;
    int Quotes = 0;
    bool First = true;
    bool BoxesDone = false;
    int Pos = LineStart;
    int PrevPos = LineStart, PrevPenX = 0, PrevChars = 0, PrevBlanks = 0;
    const int End = Mode == 0 ? NoEnd : LineEnd;
    for (;;) {
        // The fast run has to wait for the first character: by then the side boxes are accounted
        // for, a leading blank is dropped, and a byte exists before the current one.
        if (Mode == 0 && !First) {
            MeasurePlainRun(Pos, Limit, PrevPos, PrevPenX, PrevChars, PrevBlanks);
        }
        if (Pos >= End) {
            break;
        }
        const unsigned char c = (unsigned char)Text[Pos];
        if (c == 0) {
            if (Mode == 0) {
                LineEnd = NextStart = Pos;
            }
            break;
        }
        // After an odd number of quotes in this line a brace is ordinary text, so quoted braces
        // are shown as they stand.
        if (c == '{' && (Quotes & 1) == 0) {
            char Cmd[MaxCommand + 1];
            // Braces are counted because the text of a side box may hold commands itself. Without
            // a closing brace the command runs to the end of the text.
            int Depth = 1, k = Pos + 1, n = 0;
            while (Text[k] != 0) {
                if (Text[k] == '{') {
                    Depth++;
                } else if (Text[k] == '}' && --Depth == 0) {
                    break;
                }
                // Bytes past the limit are dropped from the command but still skipped in the text.
                if (n < MaxCommand) {
                    Cmd[n++] = Text[k];
                }
                k++;
            }
            Cmd[n] = 0;
            const int After = Text[k] == '}' ? k + 1 : k;
            const bool Ends = Execute(Cmd, Mode, After);
            Pos = After;
            if (Ends) {
                break;
            }
            continue;
        }
        // Done at the first character that is not a command, so a side box opened at the start of
        // a line already narrows that line. A left box moves the pen, a right box lowers the
        // limit.
        if (!BoxesDone) {
            BoxesDone = true;
            const int Top = LineTop(Mode);
            if (LBoxWidth > 0 && LBoxBottom > Top) {
                PenX += LBoxWidth;
            }
            if (RBoxWidth > 0 && RBoxBottom > Top) {
                Limit -= RBoxWidth;
            }
        }
        if (c == '"') {
            Quotes++;
        }
        if (InsideLink && Drawing && Mode != 0 &&
            (HoveredLink == LinkCounter || (LinkCommand[0] != 0 && std::strcmp(LinkCommand, HoveredCommand) == 0))) {
            Color = LinkColor;
            if (Widgets::lPressed) {
                CopyCommand(GlobalTextCommand, GlobalTextMouseOverCommand);
            }
        }
        // A line wrapped at a blank hands that blank to the next line: "ab cd" broken at offset 2
        // continues with " cd". Dropping it here keeps the left edge straight.
        if (c == ' ' && Pos == LineStart && First) {
            First = false;
            Pos++;
            continue;
        }
        First = false;
        int L = 1;
        // Bytes below 0x80 are themselves in every encoding.
        const int w = c < 0x80 ? AsciiWidth[c] : GetUTF8Width(Text + Pos, L);
        if (InsideLink && Drawing && Mode == 1) {
            const int mx = MultilineHooks::MouseX(), my = MultilineHooks::MouseY();
            // Tests the pointer against this glyph's cell, Font high and ending at the line's
            // bottom. The hit is remembered for the next drawing and also stops the timer that
            // forgets the link.
            if (x + PenX < mx && mx <= x + PenX + w && y - Font < my && my < y) {
                HoveredLink = LinkCounter;
                CopyCommand(HoveredCommand, LinkCommand);
                HoverSeen = true;
            }
        }
        if (Mode == 0 && PenX + w > Limit && !Breaks.Unbreakable[c]) {
            // Prefers the last break point. Without one, the line ends before the character placed
            // last: if "abcd" fitted and "e" does not, the line is "abc" and the next begins with
            // "d".
            if (BreakOffset > LineStart && c != '\n') {
                LineEnd = NextStart = BreakOffset;
                PenX = BreakPenX;
                Chars = BreakChars;
                Blanks = BreakBlanks;
            } else {
                LineEnd = NextStart = PrevPos;
                PenX = PrevPenX;
                Chars = PrevChars;
                Blanks = PrevBlanks;
            }
            break;
        }
        if (c == '\r') {
            if (Mode == 0) {
                LineEnd = Pos;
                // A carriage return with a line feed behind it is one line end, not two.
                NextStart = Pos + 1 + (Text[Pos + 1] == '\n' ? 1 : 0);
            }
            break;
        }
        if (c == '\n') {
            if (Mode == 0) {
                LineEnd = Pos;
                NextStart = Pos + 1;
            }
            break;
        }
        PrevPos = Pos, PrevPenX = PenX, PrevChars = Chars, PrevBlanks = Blanks;
        if (Mode == 0) {
            // Breaks inside words are looked for with EnableUnicode 0 only. A line may then break
            // before the N of "fileName", before the 1 of "abc12", and after the characters of the
            // After table.
            if (EnableUnicode == 0 && c < 0x80 && Pos > 0) {
                const unsigned char p = (unsigned char)Text[Pos - 1];
                bool Break = (c >= 'A' && c <= 'Z' && p >= 'a' && p <= 'z') ||
                             (c >= '0' && c <= '9' && !(p >= '0' && p <= '9')) || IsBreakAfter(p);
                if (!Break && (c == '\t' || c == '$' || c == '(' || c == '<' || c == '[' || c == '{')) {
                    Break = true;
                }
                if (Break) {
                    BreakOffset = Pos, BreakPenX = PenX, BreakChars = Chars, BreakBlanks = Blanks;
                }
            }
            if (c == ' ' && Pos > LineStart) {
                // The break lies at the blank itself, so its width does not count for the line
                // that ends there.
                BreakOffset = Pos, BreakPenX = PenX, BreakChars = Chars, BreakBlanks = Blanks;
            }
            LineHeight = std::max(LineHeight, Font);
            LineSpace = std::max(LineSpace, Font);
            LineGap = std::max(LineGap, Font / 8);
        }
        if (c == ' ') {
            Blanks++;
        }
        if (Mode == 1 && Drawing) {
            if (Record != nullptr) {
                NoteGlyph(*Record, x + PenX, y - Font, Pos);
            }
            DrawUTF8Char(x + PenX, y - Font, Text + Pos, Color);
        }
        // Measuring uses the natural width of blanks, because BlankExtra is known only once the
        // line is complete.
        if (c == ' ' && Mode != 0) {
            PenX += BlankExtra;
        }
        PenX += w;
        Chars++;
        Pos += L;
    }
    if (Mode == 0) {
        if (HasRLink || Blanks <= 1) {
            BlankExtra = 0;
        } else {
            // Spreads the free pixels over the blanks: a limit of 300, a pen at 288 and 4 blanks
            // give 3 each. More than 5 each would tear the line apart, so it is then left ragged.
            BlankExtra = (Limit - PenX) / Blanks;
            if (BlankExtra > 5) {
                BlankExtra = 0;
            }
        }
        if (LineEnd == NoEnd) {
            LineEnd = NextStart = Pos;
        }
    }
    return Text[NextStart] == 0;
}

// The hovered link is forgotten 200 ms after the last drawing that saw the pointer on one.
void AfterDrawing(bool HoverSeen) {
    static float Stamp = -1.0f;
    if (HoverSeen) {
        Stamp = -1.0f;
    } else {
        const float Now = comms::cTimer::GetTimeMs();
        if (Stamp < 0) {
            Stamp = Now;
        } else if (Now - Stamp > 200.0f) {
            ActiveRefCom[0] = 0;
        }
    }
}

// The values that pass from one line's drawing back to the next line's measuring.
void TakeStyle(MultilineTemp &To, const MultilineTemp &From) {
    To.Color = From.Color;
    To.Font = From.Font;
    To.Align = From.Align;
    std::memcpy(To.ColorStack, From.ColorStack, size_t(From.StackDepth) * sizeof To.ColorStack[0]);
    To.StackDepth = From.StackDepth;
    To.InsideLink = From.InsideLink;
    To.LinkColor = From.LinkColor;
    To.LinkCounter = From.LinkCounter;
    CopyTerminated(To.LinkCommand, From.LinkCommand);
    CopyTerminated(To.HoveredCommand, From.HoveredCommand);
    To.HoveredLink = From.HoveredLink;
    To.HoverSeen = To.HoverSeen || From.HoverSeen;
}

} // namespace

// Width goes in as the wrapping width and comes back as the width used, so a caller that draws
// after measuring must set it again. For a null text or font 0 the result is 0 and Width stays as
// it was.
int DrawMultilineText(int x, int y, const char *Text, int Font, unsigned Color, int &Width, int, unsigned char Align,
                      bool Draw) {
    if (Text == nullptr || Font == 0) {
        return 0;
    }
    FlushUText();
    // The state is large: keep it off a deeply nested stack (frame boxes recurse). The
    // outermost call, nearly every call, reuses one pair.
    static thread_local MultilineTemp Outermost[2];
    static thread_local int Depth = 0;
    PlainLayout *Known = nullptr;
    if (Depth == 0) {
        AsciiGlyphWidths(nullptr); // renews the kept table first, as the layout below would
        Known = PlainSlot(Text, Font, Width, Align);
        // A layout that was only measured has no glyphs noted; the first drawing goes the long way
        // once and notes them.
        if (Known != nullptr && Known->Height >= 0 && (!Draw || Known->Glyphs >= 0)) {
            if (Draw) {
                // A plain text's bytes lie below 0x80, and each decodes to itself whatever the
                // encoding: the glyph is drawn by its byte without the decoding.
                DrawPlacedGlyphs(x, y, Color, Text, Known->Placed, Known->Glyphs);
                // No link in a plain text: the hovered command goes back unchanged.
                AfterDrawing(false);
            }
            Width = Known->Used;
            return Known->Height;
        }
    }
    // Nested calls come from side boxes. Each takes a pair of its own, because the outer call is
    // still in the middle of using the shared one.
    MultilineTemp *Pair = Depth == 0 ? Outermost : new (std::nothrow) MultilineTemp[2];
    if (Pair == nullptr) {
        return 0;
    }
    Depth++;
    MultilineTemp &M = Pair[0];
    MultilineTemp &D = Pair[1];
    M.Reset();
    M.Color = M.DefColor = Color;
    M.Font = M.DefFont = Font;
    M.x = x;
    M.y = y;
    M.WidthLimit = Width;
    M.Text = Text;
    // Every command starts at a brace: the first one bounds the searches for markup.
    const char *Brace = std::strchr(Text, '{');
    M.HasRLink = Brace != nullptr && std::strstr(Brace, "{R") != nullptr;
    M.Align = M.DefAlign = Align;
    if (Draw) {
        // Measuring alone leaves the hovered command empty, so it never changes the global
        // commands.
        CopyCommand(M.HoveredCommand, ActiveRefCom);
    }
    if (Known != nullptr && Draw) {
        // The glyphs are noted while this call draws, relative to this origin.
        Known->x = x, Known->y = y;
        Known->Glyphs = 0;
        M.Record = Known;
    }
    int Height = 0;
    int Used = 0;
    bool RightBox = false;
    // Drawing may load the glyph pages; every call keeps the widths it began with, so only the
    // outermost call may renew the kept table.
    int Scratch[128];
    M.AsciiWidth = AsciiGlyphWidths(Depth == 1 ? nullptr : Scratch);
    // Without markup and without drawing the second pass of a line changes nothing.
    const bool Plain = !Draw && Brace == nullptr;
    for (int Line = 0; Line < MaxLines; Line++) {
        if (!Plain) {
            D.CopyFrom(M); // the state at the start of the line
        }
        const bool Last = M.DoOneLine(0);
        // From here on y is the bottom of the line, which is what the drawing pass expects.
        M.y += M.LineHeight;
        Height += M.LineSpace + (Last ? 0 : M.LineGap);
        int LineWidth = M.PenX;
        // A text of a single line and aligned lines are not justified. This must come before
        // BlankExtra is copied to D.
        if ((Last && Line == 0) || M.Align != 0) {
            M.BlankExtra = 0;
        } else if (M.Blanks > 0) {
            LineWidth += (M.Blanks - 1) * M.BlankExtra;
        }
        Used = std::max(Used, LineWidth);
        RightBox = RightBox || M.RBoxWidth > 0;
        if (!Plain) {
            // D still stands at the start of the line with the style from there; it takes over
            // just the results of measuring, so that it repeats the same line.
            D.LineHeight = M.LineHeight;
            D.LineGap = M.LineGap;
            D.LineSpace = M.LineSpace;
            D.LineEnd = M.LineEnd;
            D.NextStart = M.NextStart;
            D.BlankExtra = M.BlankExtra;
            D.y = M.y;
            D.LBoxTop = M.LBoxTop, D.LBoxBottom = M.LBoxBottom, D.LBoxWidth = M.LBoxWidth;
            D.RBoxTop = M.RBoxTop, D.RBoxBottom = M.RBoxBottom, D.RBoxWidth = M.RBoxWidth;
            D.Drawing = Draw;
            if (M.Align != 0 && Width >= 1 && Width <= 1999) {
                // Shifts the line by half the free width: 200 with a line of 120 gives 40. D is
                // copied afresh from M for the next line, so the shifts do not add up. Widths from
                // 2000 on count as unbounded.
                D.x += (Width - LineWidth) / 2;
            }
            D.DoOneLine(Draw ? 1 : 2);
            // M measured this line with its own copy of the style; what D ended with, including
            // the hovered link, is what the next line starts from.
            TakeStyle(M, D);
        }
        if (!Last) {
            M.y += std::max(M.LineSpace - M.LineHeight, M.LineGap);
        }
        M.LineStart = M.NextStart;
        if (Last) {
            break;
        }
    }
    const int Bottom = std::max(M.LBoxWidth > 0 ? M.LBoxBottom : y, M.RBoxWidth > 0 ? M.RBoxBottom : y);
    // A side box longer than the text beside it still counts in full.
    Height = std::max(Height, Bottom - y);
    if (((Align != 0 || M.Align != 0) && Width < 2000) || RightBox) {
        Used = Width;
    }
    if (Draw) {
        CopyCommand(ActiveRefCom, M.HoveredCommand);
        AfterDrawing(M.HoverSeen);
    }
    Depth--;
    if (Pair != Outermost) {
        delete[] Pair;
    }
    if (Known != nullptr) {
        // Stored at the very end, so a slot whose layout is not complete keeps its Height of -1.
        Known->Height = Height, Known->Used = Used;
    }
    Width = Used;
    return Height;
}

// x is the middle of the text. The first call finds the used width, the second starts half of it
// to the left: x = 100 and 60 used pixels start at 70. w2 begins with the full width again, so
// both calls wrap alike.
int DrawCenetrAlignedText(int x, int y, const char *Text, int Width, int Font, unsigned Color) {
    int w = Width;
    DrawMultilineText(x, y, Text, Font, Color, w, 10000, 0, false);
    int w2 = Width;
    DrawMultilineText(x - w / 2, y, Text, Font, Color, w2, 10000, 0, true);
    return w;
}

// y is the bottom edge and the return value the top edge, whether or not anything is drawn. Width
// is set anew for the second call because the first one replaced it.
int DrawBottomAlignedText(int x, int y, const char *Text, int Width, int Font, unsigned Color, int Align, bool Draw) {
    int w = Width;
    const int h = DrawMultilineText(x, y, Text, Font, Color, w, 10000, (unsigned char)Align, false);
    if (Draw) {
        w = Width;
        DrawMultilineText(x, y - h, Text, Font, Color, w, 10000, (unsigned char)Align, true);
    }
    return y - h;
}

namespace {

// Copies at most Size - 5 bytes (terminated); the copied length.
int CopyLimited(const char *Source, char *Destination, int Size) {
    if (Destination == nullptr || Size <= 0) {
        return -1;
    }
    Destination[0] = 0;
    if (Source == nullptr || Size <= 5) {
        return 0;
    }
    const int n = (int)strnlen(Source, (size_t)(Size - 5));
    std::memcpy(Destination, Source, (size_t)n);
    Destination[n] = 0;
    return n;
}

} // namespace

// Cuts at the end. Destination gets the copied text in any case; a negative Width, a text of up to
// 3 bytes, or one that fits is left uncut.
void LimitString(const char *Source, char *Destination, int Size, int Width) {
    const int n = CopyLimited(Source, Destination, Size);
    if (n < 0 || Width < 0 || n <= 3 || GetUStrWidth(Destination) <= Width) {
        return;
    }
    const int Ellipsis = GetTextWidth("\x85");
    int Acc = 0;
    for (int Pos = 0; Destination[Pos] != 0;) {
        int L = 1;
        const int w = GetCodeWidth(ReadUTF8(Destination + Pos, L));
        // Room for the ellipsis is reserved from the start. With an ellipsis of 8, characters of 7
        // and a width of 50, six are kept: 42 + 8 = 50. Going by whole characters keeps a
        // multi-byte one from being split.
        if (Ellipsis + Acc + w > Width) {
            Destination[Pos] = (char)0x85;
            Destination[Pos + 1] = 0;
            return;
        }
        Acc += w;
        Pos += L;
    }
}

// Cuts at the front so that the end of the text stays visible, as suits long paths. Returns 1 when
// it cut something and 0 otherwise.
int LimitStringBack(const char *Source, char *Destination, int Size, int Width) {
    const int n = CopyLimited(Source, Destination, Size);
    if (n < 0 || Width < 0 || n <= 6) {
        return 0;
    }
    int Need = GetUStrWidth(Destination);
    if (Need <= Width) {
        return 0;
    }
    // The three dots are counted before anything is dropped. Ten characters of 10 with dots of 3
    // need 109; for a width of 60 five are dropped, which leaves 59.
    Need += 3 * GetCodeWidth('.');
    int Pos = 0;
    while (Need > Width && Destination[Pos] != 0) {
        int L = 1;
        Need -= GetCodeWidth(ReadUTF8(Destination + Pos, L));
        Pos += L;
    }
    // With at most 3 bytes to drop, the dots simply cover the first three bytes and nothing has to
    // move.
    if (Pos <= 3) {
        Destination[0] = Destination[1] = Destination[2] = '.';
        return 1;
    }
    const int Rest = n - Pos;
    // The two ranges can overlap, hence memmove; the extra byte is the terminator. Pos is above 3
    // here, so the text moves towards the front and cannot outgrow the buffer.
    std::memmove(Destination + 3, Destination + Pos, (size_t)Rest + 1);
    Destination[0] = Destination[1] = Destination[2] = '.';
    return 1;
}
