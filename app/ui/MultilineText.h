// Multiline interface text: wrapping at a width, breaks at good places, justification,
// alignment and a small inline markup between braces (colours and their stack, fonts,
// alignment, icons, pictures, floating side boxes, extra line space, links). The same
// function measures without drawing. Texts are decoded with ReadUTF8 and drawn with the glyph
// pages (UniText.h). Layout state lives on the stack; nothing is allocated per character.
//
// Coordinates are the tree's: x right, y down; y is the top of the first line. The line height
// of a font is its number (the size in pixels).
// Main thread only (the hovered link is a static).
#pragma once

#include <cstdint>

struct MultilineHooks {
    // The theme is dark (icons from "textures/dark/"). Default true.
    static bool (*IsDark)();
    // The tree's pointer position. Default far outside.
    static int (*MouseX)();
    static int (*MouseY)();
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

// The command of the link under the pointer, kept between frames.
extern char ActiveRefCom[256];
// Receives the command of a clicked link (nothing here runs it).
extern char GlobalTextCommand[256];
extern char GlobalTextMouseOverCommand[256];
extern const char Unbreakables[14];

// Height of the text; Width is the wrap width on entry and the used width on return. The
// seventh argument is not used. A null text or font 0 gives 0 and draws nothing.
int DrawMultilineText(int x, int y, const char *Text, int Font, unsigned Color, int &Width, int, unsigned char Align,
                      bool Draw);
// Measures, then draws with the left edge at x - width / 2; the width used.
int DrawCenetrAlignedText(int x, int y, const char *Text, int Width, int Font, unsigned Color);
// Measures; when Draw, draws with the top at y - height. y - height.
int DrawBottomAlignedText(int x, int y, const char *Text, int Width, int Font, unsigned Color, int Align, bool Draw);
// Copies at most Size - 5 bytes of Source; when the text is wider than Width it is cut and
// ends with the byte 0x85 (the ellipsis glyph). Destination holds Size bytes.
void LimitString(const char *Source, char *Destination, int Size, int Width);
// The same cutting from the front, the result starting with "..."; 1 when shortened.
int LimitStringBack(const char *Source, char *Destination, int Size, int Width);
