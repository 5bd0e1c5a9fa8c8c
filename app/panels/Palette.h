// The pen palette's views and files beside PenInterface's palette members (app/shell/
// PenInterface.h, the "palette and colour picker" block): the grid layouts of the "PALETTE"
// window and of the colour channel panel, the quick palette of the ring menu and its file,
// and the file used for the current palette.
//
// GeneralPen::Palette (app/tools/GeneralPen.h) is the list itself and the swatch reader and
// writer live there; this layer only shows, edits and files it. Main thread only.
#pragma once

#include "app/core/DynArray.h"

#include <cstdint>
#include <vector>

class BaseWidget;

// The file that keeps the current palette between runs; inserting, deleting and choosing a
// listed palette file save it at once.
extern const char *const CurrentPaletteFile;
// The quick palette file and its read-only default (66 little-endian words each, no header).
extern const char *const QuickPaletteFile;
extern const char *const QuickPaletteDefault;
constexpr int QuickPaletteBytes = 66 * 4;

// The quick palette: 0 white and 1 black (the centre disc's halves), then sector s of ring r
// at 2 + 4 * s + r (ring 0 innermost).
extern uint32_t GlobalPal[66];
// Set once GlobalPal has been read.
extern uint8_t initpal;
// The palette set aside while the quick palette is loaded or saved.
extern DynArray<unsigned> TempPal;
// The folder of the palette file dialogs, remembered under "ACODIR".
extern char AcoDir[512];

// Reads GlobalPal on the first call only: QuickPaletteFile when it holds exactly 264 bytes,
// else the default file under the same rule, else AssignPal. A file of another length is
// logged and not used, so no entry is left from an earlier read.
void InitGPal();
// Writes GlobalPal to QuickPaletteFile (safely: a failed write leaves the old file); false,
// logged, on failure.
bool SaveGPal();
// GlobalPal from the first 64 palette colours (black for missing ones), then SaveGPal.
void AssignPal();
// Moves the palette into TempPal (emptied first) and back.
void PushPalette();
void PopPalette();
// The GlobalPal index under the cursor on the current widget (the ring menu's disc), -1
// outside its outer ring or without a current widget.
int DetectPalClick();
// The same rule for a disc Width pixels wide and the offset (dx, dy) = centre - cursor.
int PalCellAt(float Width, float dx, float dy);
// The palette index of the grid's panel cell under the last right press (edges included),
// -1 when none or beyond the palette.
int FindPalIdx(BaseWidget *Grid);

// A cell of a palette grid, in its container's pixels.
struct PalCell {
    int x, y, w, h;
};
// The "PALETTE" window's cells for Count colours and the add button after them (Count + 1
// cells) in a window Width x Height: rows 12 apart from y 2, max(1, trunc(Width) / 12)
// columns spread over the whole width.
std::vector<PalCell> PaletteWindowCells(float Width, int Count);
// The colour channel panel's grid for Count colours in a content Width wide (at most 300)
// and a panel Height high: the cells shown (colours beyond the grid are not) and the grid's
// height; no cells and height 0 when the panel has no room for a row or a column.
std::vector<PalCell> ChannelPaletteCells(int Width, float Height, int Count, int &GridHeight);
// Builds that grid into Panel at (4, 86) with its right-click lines and the palette file menu
// in the panel's dock property panel; nothing when there is no room. The grid widget, or null.
BaseWidget *CreateChannelPalette(BaseWidget *Panel, int Width);
// Fills a dock property panel with the palette file lines and the palette files of
// "Palette/" (PenInterface::AcoList refilled).
void AddPaletteFileMenu(BaseWidget *PropPanel);
