// PictMenu: a picture button that shows one cell of an icon sheet and opens a grid of cells to
// choose from, writing the chosen index into a bound integer (owned by the caller, read and
// written while the widget lives). The grid opens like a hover menu, once the pointer has
// rested on the button for Widgets::ShowSubmTime ms, and closes by the pop-up rules; it is
// laid out afresh every frame, so pictures may be added at any time. Main thread only.
#pragma once

#include "app/core/DynArray.h"
#include "app/render/Rct.h"
#include "app/ui/BaseWidget.h"

class DrawTexRect;
class FrameWidget;

class PictMenu : public BaseWidget {
public:
    PictMenu() = default;
    PELM_CLASS_BASICS(PictMenu)
    bool CheckDirectCasting() override { return true; }

    void Init() {}
    // Places the button at r and builds its icon and hidden grid frame over a sheet of
    // Columns x Rows cells. Layout: 0 grid left of the button, 1 right of it, 2 one column
    // above it, 3 below it. Value may be null.
    void Create(Rct r, int Texture, int Columns, int Rows, int *Value, int Layout);
    // Create over the base icon sheet in 32-pixel cells; the sheet's texture, negative (and
    // nothing built) when there is no sheet.
    int CreateDefault(Rct r, int *Value, int Layout);
    // Appends a picture: its cell of the sheet and its hint key (kept, not copied).
    void AddPict(int Cell, const char *Hint);
    // The hotkey (with exactly these modifiers) opens the grid at the pointer.
    void AssignSubPopup(int Key, bool Shift, bool Ctrl, bool Alt);

    // Callback handlers (see Create and OnDraw for who registers which).
    bool OnDraw();
    bool ShowSubmenu(intptr_t Grid, intptr_t Unused1, intptr_t Unused2);
    bool OnClick(intptr_t Index);
    bool SetHdrWidth(intptr_t Grid);

    // Rows and columns of the grid of Count pictures: one row below 5, else isqrt(Count) rows.
    static void GridShape(int Count, int &GridColumns, int &GridRows);

    int Margin = 2;
    int *Value = nullptr;
    int Selected = 0;
    int Texture = -1;
    int Columns = 0, Rows = 0;
    int FixedCell = -1;
    DynArray<int, 15> Cells;
    DynArray<const char *, 15> Hints;
    int CellSize = 0;
    int Layout = 0;
    FrameWidget *Popup = nullptr;
    DrawTexRect *Icon = nullptr;
};
