// The pie menu's geometry: the disc of colour rings and the circle of tool icons, shared by
// the drawing, the hit test and the tests. Pure functions, any thread.
#pragma once

// Ring radii as fractions of the disc's width (halved when used) and the pixel offsets of
// each ring's circle from the disc's centre.
extern const float PalRadiusList[6];
extern const float PalRadiusDX[6];
extern const float PalRadiusDY[6];

struct PieMenuSize {
    int R; // radius of the circle of icons
    int D; // width and height of the disc
};
// The disc for ToolCount tools of the page that appear in the tool panel.
PieMenuSize PieMenuSizeFor(int ToolCount);
// The palette cell at offset (dx, dy) (screen pixels, y down) from the centre of a disc Width
// wide: 0 or 1 on the inner disc's left or right half, 2 to 65 on the rings, -1 outside.
int PieCellAt(float Width, float dx, float dy);

// The open menu's state: the time (ms) of its last opening or drawing (-1 before the first);
// whether it closes at its next drawing; the page, tool-list hash and cursor of the quick
// panel's building.
extern int LastOpenRM;
extern bool ShouldDestroyRM;
extern int InitialSpPage;
extern int InitialSpHash;
extern int InitialSpMouseX;
extern int InitialSpMouseY;
