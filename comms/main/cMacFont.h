// The font the user picked and the text rasteriser that draws in it: textures of text.
//
// Fonts are fontconfig's families, numbered by their place in the sorted list of family names
// (cMacFont_Families). Until something is chosen the family is fontconfig's match for "Times
// New Roman", plain, 72 pixels. Glyphs are rendered with FreeType from the file fontconfig
// matches for the family and style.
//
// The font panel itself is drawn by the window's UI, reached through cMacFont_UI.
//
// Main thread only.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cStr.h"

#include <cstdint>

namespace comms {
class cImage;
}

// Font state; the family is -1 until cMacMain_FontInit ran.
extern int16_t cMacMain_FontFamily;
extern int16_t cMacMain_FontStyle;
extern int16_t cMacMain_FontSize;
extern int16_t cMacMain_PrevFontFamily;
extern int16_t cMacMain_PrevFontStyle;
extern int16_t cMacMain_PrevFontSize;

// Style bits.
enum { cMacFont_Bold = 1, cMacFont_Italic = 2 };

// fontconfig's family names, sorted, each once; read once per process. Empty without fonts.
const comms::cList<comms::cStr> &cMacFont_Families();
// Sets the default font when no family is set yet; the "previous" values follow, so that the
// first change query reports no change.
void cMacMain_FontInit();
// The panel's selection: each value is taken only when its Has flag is set. Always handled.
bool cMacMain_FontHandler(bool HasFamily, int16_t Family, bool HasStyle, int16_t Style, bool HasSize, int16_t Size);

// The smallest power of two at least N, within 32..4096.
int cMacFont_ImageSide(int N);

struct cMacFont_UI {
    // Shows the font panel when hidden, hides it when shown. Default: logs that no panel is
    // available.
    static void (*TogglePanel)();
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

namespace comms {

// Draws Text (UTF-8; invalid bytes are skipped) white on transparent into Image (Rgba8,
// premultiplied: red = green = blue = alpha = coverage) with power-of-two sides of 32 to 4096.
// Width and Height get the text's measured size: the right edge of its ink from the pen's
// start, and its ink height. The top of the ink touches the image's top edge; row 0 is the
// bottom row, as everywhere. Without a usable font the image is a cleared 32 x 32, the outs
// are not written and a line is logged. Either out may be null.
void cMain_DrawText(const char *Text, cImage *Image, int *Width, int *Height);
int cMain_GetTextSize();
// Sizes below 1 are taken as 1.
void cMain_SetTextSize(int Size);
void cMain_ChooseFont();
// Whether family, style or size changed since the last call that answered true.
bool cMain_GetFontChanged();
// The chosen family's name; "" when the family has none.
cStr cMain_GetFontName();

} // namespace comms
