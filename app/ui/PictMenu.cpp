/*
 * Builds a button that shows one picture from an icon sheet and opens a popup of pictures to
 * choose from. Create makes the button's frame, its icon and the hidden popup, then wires them
 * together through callbacks. AddPict fills two parallel lists, Cells and Hints, and OnDraw turns
 * these into popup widgets and lays them out on each draw. A click on a picture stores its list
 * position in Selected and in the caller's variable, and the next OnDraw shows it on the button.
 */
#include "app/ui/PictMenu.h"

#include "app/render/IRenderSystem.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/KeyState.h"
#include "app/ui/TextManager.h"
#include "app/ui/WidgetBehaviours.h"

namespace {


// Counts only entries that pass IsLive, because OnDraw destroys children and adds replacements in
// the same pass, so the list's plain size would not be a reliable measure.
int LiveChildren(const BaseWidget *w) {
    int n = 0;
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        n += BaseWidget::IsLive(w->SubWidgets[i]) ? 1 : 0;
    }
    return n;
}

} // namespace

// Fewer than 5 pictures stay in one row. Otherwise the rows are the largest k with k * k <= Count,
// and the columns are Count / k rounded up: 7 pictures give k = 2, so 2 rows of 4. A Count of 0
// gives 0 columns, so a caller must not divide by them.
void PictMenu::GridShape(int Count, int &GridColumns, int &GridRows) {
    if (Count < 5) {
        GridRows = 1;
        GridColumns = Count;
        return;
    }
    int k = 1;
    while (k < 99 && (k + 1) * (k + 1) <= Count) {
        k++;
    }
    GridRows = k;
    GridColumns = (Count + k - 1) / k;
}

// Selected starts at 0 whatever ValueArg points to; that variable is written only on a click.
void PictMenu::Create(Rct r, int TextureArg, int ColumnsArg, int RowsArg, int *ValueArg, int LayoutArg) {
    X = r.x, Y = r.y, Width = r.w, Height = r.h;
    Texture = TextureArg;
    Columns = ColumnsArg;
    Rows = RowsArg;
    Value = ValueArg;
    Layout = LayoutArg;
    Selected = 0;
    Margin = 2;
    FixedCell = -1;
    CellSize = 0;

    FrameWidget *Back = new FrameWidget;
    if (Back != nullptr) {
        Back->Width = Width, Back->Height = Height;
        Back->Color = 0;
        AddSubWidget(Back);
    }
    Popup = new FrameWidget;
    Icon = new DrawTexRect(Texture, 0, Columns, Rows);
    if (Popup == nullptr || Icon == nullptr) {
        delete Popup;
        delete Icon;
        Popup = nullptr, Icon = nullptr;
        return;
    }
    Icon->X = Icon->Y = float(Margin);
    Icon->Width = Width - 2 * float(Margin);
    Icon->Height = Height - 2 * float(Margin);
    Popup->Width = Width, Popup->Height = Height;
    Popup->Color = Color;
    Popup->FrameKind = -3;
    // The name moves to the popup, where OnDraw uses it as the key of the title text. It must
    // therefore be set before Create; an empty one means no title.
    Popup->Name.Assign(Name);
    Name.Assign("");
    Popup->Flags &= ~WidgetVisible;
    AddSubWidget(Popup);
    AddSubWidget(Icon);

    Popup->AddCallback(WM_Draw, new wpcallback<BaseWidget>(Popup, &BaseWidget::HideSubmenu, intptr_t(this)), false);
    AddCallback(WM_Draw, new wpcallback<PictMenu>(this, &PictMenu::OnDraw), false);
    Popup->AddCallback(WM_LeftDown, new wpcallback<BaseWidget>(Popup, &BaseWidget::CloseOnClick), false);
    AddCallback(WN_DrawnUnderPointer,
                new wpcallback<PictMenu>(this, &PictMenu::ShowSubmenu, intptr_t(Popup), intptr_t(Popup->X),
                                         intptr_t(Popup->Y)),
                false);
}

int PictMenu::CreateDefault(Rct r, int *ValueArg, int LayoutArg) {
    const int Sheet = GetBaseIcons();
    if (Sheet < 0) {
        return Sheet;
    }
    // Cells of the sheet are 32 pixels square, so a sheet 256 pixels wide gives 8 columns.
    Create(r, Sheet, IRS->GetTextureWidth(Sheet) / 32, IRS->GetTextureHeight(Sheet) / 32, ValueArg, LayoutArg);
    return Sheet;
}

// Cells and Hints must keep equal lengths, since one index reads both. When the hint can't be
// added, the cell just appended is taken out again.
void PictMenu::AddPict(int Cell, const char *HintID) {
    if (Cells.Add(Cell) >= 0 && Hints.Add(HintID) < 0) {
        Cells.Del(Cells.Count() - 1, 1);
    }
}

void PictMenu::AssignSubPopup(int Key, bool Shift, bool Ctrl, bool Alt) {
    if (Popup != nullptr) {
        Popup->AssignPopup(this, Key, Shift, Ctrl, Alt);
    }
}

// Runs while the button is drawn under the pointer and only sets the visible flag; hiding is left
// to the popup's own callbacks. More than ShowSubmTime milliseconds must have passed since
// LeaveTime.
bool PictMenu::ShowSubmenu(intptr_t GridArg, intptr_t, intptr_t) {
    BaseWidget *Grid = reinterpret_cast<BaseWidget *>(GridArg);
    if (Grid == nullptr || _KEY(1) != 0 || (Flags & WidgetEnabled) == 0) {
        return false;
    }
    if (WidgetTimeMs() - LeaveTime > Widgets::ShowSubmTime) {
        Grid->Flags |= WidgetVisible;
    }
    return false;
}

// Index is a position in Cells, not a cell number of the sheet.
bool PictMenu::OnClick(intptr_t Index) {
    Selected = int(Index);
    if (Value != nullptr) {
        *Value = Selected;
    }
    return false;
}

// Registered on the title but called on the menu, so the title is reached through CurrentWidget.
// It follows the popup's width, which OnDraw may change.
bool PictMenu::SetHdrWidth(intptr_t GridArg) {
    const BaseWidget *Grid = reinterpret_cast<const BaseWidget *>(GridArg);
    if (Grid != nullptr && CurrentWidget != nullptr) {
        CurrentWidget->Width = Grid->Width;
    }
    return false;
}

bool PictMenu::OnDraw() {
    if (Popup == nullptr || Icon == nullptr) {
        return false;
    }
    const int n = Cells.Count();
    const float M = float(Margin), w = Width, h = Height;
    if (n > 0) {
        // A selection outside the list falls back to the first picture. FixedCell, unless -1,
        // overrides both.
        const int Chosen = Selected >= 0 && Selected < n ? Cells[Selected] : Cells[0];
        Icon->SetIcon(Texture, FixedCell != -1 ? FixedCell : Chosen, Columns, Rows);
        if (CellSize == 0) {
            Icon->Width = Icon->Height = h - 2 * M;
            // Centres the square icon: with w = 100, h = 36 and M = 2 it is 32 wide at X = 34,
            // leaving 34 on the right.
            Icon->X = M + (w - h) / 2;
            Icon->Y = M;
        }
    }
    int C = 0, R = 0;
    GridShape(n, C, R);
    const float b = CellSize != 0 ? float(CellSize) : h - 2 * M;

    const bool Titled = Popup->Name.Length() != 0;
    // The extra 2 are the title and the pin. Only the number is compared, so swapping a cell for
    // another without changing the count does not rebuild the popup.
    if (LiveChildren(Popup) != n + (Titled ? 2 : 0)) {
        for (int i = 0; i < Popup->SubWidgets.Count(); i++) {
            if (BaseWidget::IsLive(Popup->SubWidgets[i])) {
                Popup->SubWidgets[i]->Destroy();
            }
        }
        if (Titled) {
            if (FrameWidget *Title = new FrameWidget) {
                Title->Height = 16, Title->Width = 100, Title->Y = -16;
                Title->Font = 12;
                Title->Text.Assign(TextManager::GetText(Popup->Name.cpchar()));
                Title->AllowMotion(Popup, false);
                Title->Color = InterfaceColors::HeadersColor();
                Title->TextColor = WidgetBehaviourHooks::HeadersFontColor();
                Title->OwnColor = 1;
                Title->AddCallback(WM_Draw, new wpcallback<PictMenu>(this, &PictMenu::SetHdrWidth, intptr_t(Popup)),
                                   false);
                Popup->AddSubWidget(Title);
            }
            Popup->AllowPermanentTopmost(0, -16, false);
        }
        for (int i = 0; i < n; i++) {
            DrawTexRect *Cell = new DrawTexRect(Texture, Cells[i], Columns, Rows);
            if (Cell == nullptr) {
                continue;
            }
            Cell->Color = 0xFFFFFFFFu;
            Cell->SetHint(Hints[i]);
            // The index is bound when the widget is made, so the order of Cells must not change
            // while these widgets live.
            Cell->AddCallback(WM_LeftDown, new wpcallback<PictMenu>(this, &PictMenu::OnClick, intptr_t(i)), false);
            Popup->AddSubWidget(Cell);
        }
    }

    // The pictures are the last n live children, after the title and the pin.
    DynArray<BaseWidget *> Pictures;
    for (int i = 0; i < Popup->SubWidgets.Count(); i++) {
        if (BaseWidget::IsLive(Popup->SubWidgets[i])) {
            Pictures.Add(Popup->SubWidgets[i]);
        }
    }
    // Negative when fewer than n live children exist; the layout loops then place nothing.
    const int First = Pictures.Count() - n;
    const bool Pinned = (Popup->Flags2 & WidgetPinned) != 0;
    // One column above the button. With b = 32, M = 2 and 3 pictures, Side is 28 and the height
    // 88, so the pictures sit at Y = 58, 30 and 2.
    if (Layout == 2) {
        const float Side = b - 2 * M;
        Popup->Width = b;
        Popup->Height = float(n) * Side + 2 * M;
        if (!Pinned) {
            Popup->X = 0, Popup->Y = -Popup->Height;
        }
        // Stacked upward from the frame's bottom edge, the first picture nearest the button.
        for (int k = 0; k < n && First >= 0; k++) {
            BaseWidget *Cell = Pictures[First + k];
            Cell->Width = Cell->Height = Side;
            Cell->X = M;
            Cell->Y = Popup->Height - M - Side * float(k + 1);
        }
        return false;
    }
    Popup->Width = float(C) * b + 2 * M;
    Popup->Height = float(R) * b + 2 * M;
    // A pinned popup keeps its position but is still resized. Otherwise layout 0 opens to the
    // left, 3 below with a gap of 15, and other values to the right.
    if (!Pinned) {
        if (Layout == 0) {
            Popup->X = -Popup->Width, Popup->Y = 0;
        } else if (Layout == 3) {
            Popup->X = 0, Popup->Y = h + 15;
        } else {
            Popup->X = w, Popup->Y = 0;
        }
    }
    for (int k = 0; k < n && First >= 0; k++) {
        BaseWidget *Cell = Pictures[First + k];
        // C is at least 1 here, because the loop runs only when n > 0.
        const int Row = k / C, Col = k % C;
        Cell->Width = Cell->Height = b;
        // Layout 0 mirrors the columns so that each row starts beside the button: with C = 4, b =
        // 32 and M = 2, column 0 is at X = 98 and column 3 at 2.
        Cell->X = Layout == 0 ? float(C - 1 - Col) * b + M : M + float(Col) * b;
        Cell->Y = M + float(Row) * b;
    }
    return false;
}
