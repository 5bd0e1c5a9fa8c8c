// The "PALETTE" window, the colour channel panel's grid, the palette file commands and the
// quick palette of the ring menu.
#include "app/panels/Palette.h"

#include "app/core/BinStream.h"
#include "app/core/PackedColor.h"
#include "app/options/AppOptions.h"
#include "app/panels/PanelCalls.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/render/RenderSystem.h"
#include "app/shell/QuickMenu.h"
#include "app/shell/QuickMenuServices.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenLibrary.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/FileLists.h"
#include "app/ui/KeyState.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/WidgetRouting.h"
#include "app/ui/WidgetsFolder.h"

#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"
#include "comms/render/RenderLookup.h"
#include "comms/platform/cLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using panels::Call;

// Shows the pen's palette as grids of colour cells and lets the user pick, insert, edit, delete,
// load and save colours. Both grids read GeneralPen::Palette: the window rebuilds from its draw
// callback when the colour count or its size changes, while the cells refresh their own colours at
// each draw. Right-click commands find their cell from the last right-click position. The quick
// palette is a separate set of 66 colours in GlobalPal, kept in its own file. Its load and save
// commands borrow GeneralPen::Palette for the file work, between PushPalette and PopPalette.
const char *const CurrentPaletteFile = "Palette/default.aco";
const char *const QuickPaletteFile = "ToolsPresets/palette64.dat";
const char *const QuickPaletteDefault = "ToolsPresets/palette64_def.dat";

// AssignPal puts white in entry 0 and black in entry 1; entries 2 to 65 are the 64 colours laid
// out in rings by PalCellAt.
uint32_t GlobalPal[66] = {};
uint8_t initpal = 0;
// Holds one saved palette only. A second PushPalette before PopPalette would replace the first.
DynArray<unsigned> TempPal;
char AcoDir[512] = "Palette/";

BaseWidget *PenInterface::ColorPicker = nullptr;
ClassArray<_str> PenInterface::AcoList;

namespace {

constexpr int CellSize = 12;
// The caption bar of a pop-up window.
constexpr int HeaderHeight = 16;

// Scales the pen colour from 0..1 to the 0..255 that the packing works in; OnPalClick divides by
// 255 on the way back. Any slot other than 0 means the second colour.
comms::cVec4 PenColour255(int Slot) {
    const comms::cVec4 &c = Slot == 0 ? GeneralPen::Color : GeneralPen::Color2;
    return comms::cVec4(c.x * 255, c.y * 255, c.z * 255, c.w * 255);
}

unsigned PackedPenColour(int Slot) {
    comms::cVec4 c = PenColour255(Slot);
    return V4D2DW(c);
}

bool SaveCurrentPalette() { return GeneralPen::SavePalette(CurrentPaletteFile); }

// Exactly QuickPaletteBytes of Path into GlobalPal; false (logged) for a missing file or one
// of another length, GlobalPal then untouched.
bool ReadQuickPalette(const char *Path) {
    if (!CheckIfFileExists(Path)) {
        return false;
    }
    MemoryBinStream File;
    if (!File.ReadFromFile(Path)) {
        return false;
    }
    // The loop below reads 66 * 4 = 264 bytes, so the length is settled before the first one is
    // read and a short file never leaves GlobalPal half filled.
    if (File.Size() != unsigned(QuickPaletteBytes)) {
        comms::cLog::Warning("Quick palette %s holds %u bytes, not %d: not used", Path, File.Size(),
                             QuickPaletteBytes);
        return false;
    }
    const uint8_t *b = static_cast<const uint8_t *>(File.GetData());
    for (int i = 0; i < 66; i++) {
        // Bytes are joined lowest first whatever the machine's byte order: 11 22 33 44 in hex
        // becomes 0x44332211. SaveGPal writes them in the same order.
        GlobalPal[i] = uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 |
                       uint32_t(b[4 * i + 3]) << 24;
    }
    return true;
}

// The panel cells of the right-click lines shared by both grids.
void AddGridLines(BaseWidget *Owner, BaseWidget *Grid) {
    BaseWidget *Panel = Owner->AssignPropPanel(true);
    if (Panel == nullptr) {
        return;
    }
    struct Line {
        const char *Key, *Hint;
        bool (*Command)(intptr_t);
        intptr_t Arg;
    };
    const Line Lines[] = {
        {"DELALL_PELM", "DELALL_PELM_HINT", &PenInterface::DelPalColor, -1},
        {"DEL_PELM", "DEL_PELM_HINT", &PenInterface::DelPalColor, reinterpret_cast<intptr_t>(Grid)},
        {"INS_PELM", "INS_PELM_HINT", &PenInterface::InsPalColor, reinterpret_cast<intptr_t>(Grid)},
        {"CHANGE_PELM", "CHANGE_PELM_HINT", &PenInterface::EditPalColor, reinterpret_cast<intptr_t>(Grid)},
    };
    for (const Line &l : Lines) {
        if (BaseWidget *w = Panel->AddPropPanelElement(l.Key, l.Hint, false)) {
            w->AddCallback(WM_LeftDown, Call(l.Command, l.Arg), false);
        }
    }
}

// The batch's default shader tints its triangles with a texture: the cells go out in one
// flush, after the last of them, through a plain colour shader.
bool FlushCells() {
    static comms::cRenderCachedID Solid;
    const int Shader = Solid.Get([] {
        return IRS->GetShaderID("SolidUI", comms::cVertex::PositionColoredTextured2::FormatID, "#define SCREEN_SPACE");
    });
    // The flush has to happen between setting and restoring the shader, since it is the flush that
    // draws the collected cells.
    rsSetShader(Shader);
    rsFlush();
    rsRestoreShader();
    return false;
}

// The tiny widget exists only for its draw callback. It has to be added after the last cell,
// otherwise later cells would miss the flush.
void AddFlush(BaseWidget *Parent) {
    BaseWidget *f = new BaseWidget;
    if (f == nullptr) {
        return;
    }
    panels::Place(f, 0, 0, 1, 1);
    f->Flags |= WidgetVisible;
    f->AddCallback(WM_Draw, Call(&FlushCells), false);
    Parent->AddSubWidget(f);
}

// Index must be a valid palette position, as the colour is read here unchecked. The caller passes
// Last for exactly one cell, which adds the flush behind it. Setting the top byte makes the cell
// opaque whatever the palette entry holds.
PanelWidget *AddPalCell(BaseWidget *Parent, const PalCell &c, int Index, bool Last, bool Clickable) {
    PanelWidget *Cell = new PanelWidget;
    if (Cell == nullptr) {
        return nullptr;
    }
    panels::Place(Cell, float(c.x), float(c.y), float(c.w), float(c.h));
    Cell->Flags |= WidgetVisible;
    Cell->Batched = 1;
    Cell->AddCallback(WM_Draw, Call(&PenInterface::OnPalItemDraw, Index), false);
    if (Clickable) {
        Cell->AddCallback(WM_LeftDown, Call(&PenInterface::OnPalClick, Index), false);
    }
    Cell->Color = GeneralPen::Palette[Index] | 0xFF000000u;
    Parent->AddSubWidget(Cell);
    if (Last) {
        AddFlush(Parent);
    }
    return Cell;
}

} // namespace

// ---- layouts

std::vector<PalCell> PaletteWindowCells(float Width, int Count) {
    // Spreads the rounding remainder over the columns so that a row fills the width without gaps.
    // For a width of 208 there are 17 columns: the first spans 0 to 12, the last 195 to 208, and
    // the next row starts at y = 14. At least one column is assumed, which keeps the division
    // valid for a very narrow window.
    std::vector<PalCell> Cells;
    const int d = int(Width);
    const float C = float(std::max(1, d / CellSize));
    int n = 0, y = 2;
    // Runs one past Count on purpose: the extra cell is the place of the add button, so the result
    // is never empty.
    for (int i = 0; i <= Count; i++) {
        const int x = int(float(n) * float(d) / C), Right = int(float(n + 1) * float(d) / C);
        Cells.push_back({x, y, Right - x, CellSize});
        n++;
        if (float(Right) >= Width) {
            n = 0;
            y += CellSize;
        }
    }
    return Cells;
}

// Fits rows at least 8 high into what remains below y = 86 with 4 to spare. A height of 200 leaves
// 110, which gives 13 rows of 8 and a GridHeight of 104. A width of 300 gives 25 columns, so at
// most 325 colours are shown and the rest are left out. Too little room returns no cells and a
// GridHeight of 0, which CreateChannelPalette takes as a reason to build nothing.
std::vector<PalCell> ChannelPaletteCells(int Width, float Height, int Count, int &GridHeight) {
    std::vector<PalCell> Cells;
    GridHeight = 0;
    const int X = Width / CellSize;
    const int Y = int(Height - 86 - 4);
    const int R = Y > 0 ? Y / 8 : 0;
    if (R <= 0 || X <= 0) {
        return Cells;
    }
    const int h = Y / R;
    GridHeight = h * R;
    const int Shown = std::min(Count, R * X);
    for (int k = 0; k < Shown; k++) {
        const int Column = k % X, Row = k / X;
        const int x = int(float(Column) * float(Width - 2) / float(X));
        const int Right = int(float(Column + 1) * float(Width - 2) / float(X));
        Cells.push_back({x, Row * h, Right - x, h});
    }
    return Cells;
}

// ---- the window

void PenInterface::CreatePalette() {
    if (Palette != nullptr) {
        return;
    }
    Palette = CreatePopUpWindow("PALETTE", "PALETTE", Rct{-208, float(MenuHeight + 17), 208, float(HeaderHeight + 110)},
                                true, 64, 2000, 64, 2000, false, false, true);
    if (Palette == nullptr) {
        return;
    }
    BaseWidget::AddImportantWidget(&Palette);
    Palette->AddCallback(WM_Draw, Call(&PenInterface::SetupPalette), false);
}

// Runs at every draw, so the common path only lays out the existing children. The key for 20
// colours in a 208 by 126 window is 20 + 208 + 126 + 1 = 355; a rebuild follows when it differs
// from PALH or when the content frame is missing or empty.
bool PenInterface::SetupPalette() {
    BaseWidget *W = BaseWidget::CurrentWidget;
    if (W == nullptr) {
        return false;
    }
    W->Flags |= WidgetClipChildren;
    // The grid lives in a content frame of its own, so that a rebuild keeps the window's
    // caption and grips.
    BaseWidget *Content = W->Find("PALGRID", false);
    const int Count = GeneralPen::Palette.Count();
    const int Key = Count + int(W->Width) + int(W->Height) + 1;
    if (Key == PALH && BaseWidget::IsLive(Content) && Content->SubWidgets.Count() > 0) {
        W->_setup_positions();
        return false;
    }
    PALH = Key;
    if (Content != nullptr) {
        Content->Destroy();
    }
    Content = new FrameWidget;
    if (Content == nullptr) {
        return false;
    }
    Content->Name.Assign("PALGRID");
    Content->Color = 0;
    panels::Place(Content, 0, 0, W->Width, W->Height);
    Content->Flags |= WidgetVisible;
    W->AddSubWidget(Content);
    const std::vector<PalCell> Cells = PaletteWindowCells(W->Width, Count);
    for (int i = 0; i < Count; i++) {
        // Cells built while ReszMask is nonzero get no click callback and stay that way until the
        // next rebuild.
        AddPalCell(Content, Cells[size_t(i)], i, i == Count - 1, ReszMask == 0);
    }
    // The last entry is the spare one from PaletteWindowCells, so this holds for an empty palette
    // too, where the add button takes the first place.
    const PalCell &a = Cells.back();
    DrawTexRect *Add = new DrawTexRect(0, 58, 1, 1);
    if (Add != nullptr) {
        panels::Place(Add, float(a.x), float(a.y), CellSize, CellSize);
        Add->Flags |= WidgetVisible;
        Add->SetHint("INS_PELM_HINT");
        Add->AddCallback(WM_LeftDown, Call(&PenInterface::AddPaletteItem), false);
        Content->AddSubWidget(Add);
    }
    AddGridLines(Content, Content);
    // In a dock the window shrinks or grows to its content. The new height also changes the key,
    // so the next draw may build once more before the key settles.
    if (W->CheckIfInDock()) {
        W->Height = Content->Height = float(a.y + 16);
    }
    AddPaletteFileMenu(Content->AssignDockPropPanel());
    W->_setup_positions();
    return false;
}

// Each file line stores only its position in AcoList, which is refilled here for whichever grid is
// being built. OnSelectPal2 looks the position up at click time, so the lines must follow the
// list's order.
void AddPaletteFileMenu(BaseWidget *Panel) {
    if (Panel == nullptr) {
        return;
    }
    if (BaseWidget *w = Panel->AddPropPanelElement("LOAD_PALETTE", nullptr, false)) {
        w->AddCallback(WM_LeftDown, Call(&PenInterface::LoadPalette), false);
    }
    if (BaseWidget *w = Panel->AddPropPanelElement("SAVE_PALETTE", nullptr, false)) {
        w->AddCallback(WM_LeftDown, Call(&PenInterface::SavePalette), false);
    }
    Panel->AddPropPanelElement("", nullptr, false);
    PenInterface::AcoList.DeleteAll();
    CreateSortedFileList("Palette/", "*.aco", PenInterface::AcoList);
    for (int j = 0; j < PenInterface::AcoList.Count(); j++) {
        const comms::cStr Text = comms::cStr::Format("#%s", PenInterface::AcoList[j]->cpchar());
        if (BaseWidget *w = Panel->AddPropPanelElement(Text.ToCharPtr(), nullptr, false)) {
            w->AddCallback(WM_LeftDown, Call(&PenInterface::OnSelectPal2, j), false);
        }
    }
}

// The width is capped at 300, and null is returned when the panel leaves no room for a row. The
// number of cells is fixed here; later draws change their colours, not their count. The grid's y
// of 86 must agree with the height reserved in ChannelPaletteCells.
BaseWidget *CreateChannelPalette(BaseWidget *Panel, int Width) {
    if (Panel == nullptr) {
        return nullptr;
    }
    Width = std::min(Width, 300);
    int GridHeight = 0;
    const int Count = GeneralPen::Palette.Count();
    const std::vector<PalCell> Cells = ChannelPaletteCells(Width, Panel->Height, Count, GridHeight);
    if (GridHeight == 0) {
        return nullptr;
    }
    BaseWidget *Grid = new BaseWidget;
    if (Grid == nullptr) {
        return nullptr;
    }
    panels::Place(Grid, 4, 86, float(Width), float(GridHeight));
    Grid->Flags |= WidgetVisible;
    Panel->AddSubWidget(Grid);
    AddGridLines(Grid, Grid);
    for (size_t k = 0; k < Cells.size(); k++) {
        AddPalCell(Grid, Cells[k], int(k), k + 1 == Cells.size(), true);
    }
    AddPaletteFileMenu(Panel->AssignDockPropPanel());
    return Grid;
}

// Takes the colour from the palette at each draw, because an edited or loaded colour does not move
// the window's key when the count stays the same. A cell whose index no longer exists keeps its
// last colour.
bool PenInterface::OnPalItemDraw(int Index) {
    if (BaseWidget *w = BaseWidget::CurrentWidget; w != nullptr && Index >= 0 && Index < GeneralPen::Palette.Count()) {
        w->Color = GeneralPen::Palette[Index] | 0xFF000000u;
    }
    return true;
}

// The button states are copied and then cleared, so that this press is not seen again by later
// code testing them. The right button sets the second colour and wins if both are down. Afterwards
// the nearest open folder above the cell is closed, which dismisses a grid shown inside one.
bool PenInterface::OnPalClick(int Index) {
    if (_NAVY() != 0) {
        return true;
    }
    const bool Left = Widgets::lPressed, Right = Widgets::rPressed;
    Widgets::lPressed = Widgets::rPressed = false;
    if ((!Left && !Right) || Index < 0 || Index >= GeneralPen::Palette.Count()) {
        return true;
    }
    const comms::cVec4 c = DW2V4D(GeneralPen::Palette[Index]);
    GeneralPen::SetColor(Right ? 1 : 0, comms::cVec4(c.x / 255, c.y / 255, c.z / 255, c.w / 255));
    for (BaseWidget *p = BaseWidget::CurrentWidget; p != nullptr; p = p->GetParentWidget()) {
        if (WidgetsFolder *f = dynamic_cast<WidgetsFolder *>(p); f != nullptr && f->Open) {
            f->SetState(false);
            break;
        }
    }
    return true;
}

// Appending raises the count, which moves the window's key, so the new cell appears at the next
// draw without an explicit rebuild.
bool PenInterface::AddPaletteItem() {
    GeneralPen::Palette.Add(PackedPenColour(0));
    return true;
}

// Uses the stored right-click position, since the mouse is over the menu line by the time a
// command runs. Only PanelWidget children are counted; cells are added in palette order, so the
// count is the palette index. Edges are inclusive on both sides, so a point on a shared border
// belongs to the earlier cell. Gives -1 when no cell is hit or the palette has become shorter.
int FindPalIdx(BaseWidget *Grid) {
    if (Grid == nullptr) {
        return -1;
    }
    const float x = float(Widgets::LastRmbX), y = float(Widgets::LastRmbY);
    int n = 0;
    for (int i = 0; i < Grid->SubWidgets.Count(); i++) {
        const BaseWidget *c = Grid->SubWidgets[i];
        if (dynamic_cast<const PanelWidget *>(c) == nullptr) {
            continue;
        }
        if (x >= c->ScreenX && x <= c->ScreenX + c->Width && y >= c->ScreenY && y <= c->ScreenY + c->Height) {
            return n < GeneralPen::Palette.Count() ? n : -1;
        }
        n++;
    }
    return -1;
}

// The pen's first colour goes in at the clicked cell's index, ahead of that cell's colour, and the
// result is written to the default palette file.
bool PenInterface::InsPalColor(intptr_t Grid) {
    const int i = FindPalIdx(reinterpret_cast<BaseWidget *>(Grid));
    if (i >= 0) {
        GeneralPen::Palette.Insert(i, PackedPenColour(0));
        SaveCurrentPalette();
    }
    return true;
}

bool PenInterface::DelPalColor(intptr_t Grid) {
    // Must be tested before the argument is treated as a pointer, because FindPalIdx would
    // dereference -1.
    if (Grid == -1) {
        GeneralPen::Palette.Clear();
        return true;
    }
    const int i = FindPalIdx(reinterpret_cast<BaseWidget *>(Grid));
    if (i >= 0) {
        GeneralPen::Palette.Del(i, 1);
        SaveCurrentPalette();
    }
    return true;
}

bool PenInterface::EditPalColor(intptr_t Grid) {
    const int i = FindPalIdx(reinterpret_cast<BaseWidget *>(Grid));
    if (i < 0) {
        return true;
    }
    // The dialog edits a copy, so a cancelled edit leaves the palette entry alone.
    unsigned c = GeneralPen::Palette[i];
    // The dialog runs frames: the palette may have changed under it.
    if (ShowColorPickerDialog(c) && i < GeneralPen::Palette.Count()) {
        GeneralPen::Palette[i] = c;
    }
    return true;
}

// ---- files

namespace {

// The palette file dialog; true with the chosen path.
bool AcoDialog(bool Save, comms::cStr &Path) {
    OpenFileDialog Open;
    SaveFileDialog Saving;
    // The cast gives both branches the same base type, so the reference binds to the chosen dialog
    // itself.
    BasicFileDialog &d = Save ? static_cast<BasicFileDialog &>(Saving) : Open;
    d.AddFilter("aco files", "*.aco");
    d.SetDefaultExtension("aco");
    AppOptions::RememFolderState("ACODIR", AcoDir, int(sizeof AcoDir));
    DString Folder(AcoDir);
    if (!PenInterface::ShowFileDialog(d, Folder, true)) {
        return false;
    }
    // The strict comparison leaves space for the terminating zero. A folder of 512 characters or
    // more is not stored, and AcoDir keeps its earlier value.
    if (std::strlen(Folder.cpchar()) < sizeof AcoDir) {
        std::strcpy(AcoDir, Folder.cpchar());
    }
    AppOptions::MemFolderState("ACODIR", AcoDir);
    Path = d.GetFilePath() != nullptr ? d.GetFilePath() : "";
    return !Path.IsEmpty();
}

} // namespace

// Replaces the contents of GeneralPen::Palette; LoadShortPal depends on this to receive the file's
// colours.
bool PenInterface::LoadPalette() {
    comms::cStr Path;
    if (AcoDialog(false, Path)) {
        GeneralPen::LoadPalette(Path.ToCharPtr());
    }
    return true;
}

bool PenInterface::SavePalette() {
    comms::cStr Path;
    if (AcoDialog(true, Path)) {
        GeneralPen::SavePalette(Path.ToCharPtr());
    }
    return true;
}

// The chosen palette becomes the default file too, but only after a successful load, so a failed
// one does not overwrite it.
bool PenInterface::OnSelectPal2(int Index) {
    if (Index >= 0 && Index < AcoList.Count() && GeneralPen::LoadPalette(AcoList[Index]->cpchar())) {
        SaveCurrentPalette();
    }
    return true;
}

bool PenInterface::OnSelectPal() {
    const TextWidget *t = dynamic_cast<const TextWidget *>(BaseWidget::CurrentWidget);
    if (t != nullptr && GeneralPen::LoadPalette(t->Text.cpchar())) {
        SaveCurrentPalette();
    }
    return true;
}

// Forces a rebuild at the next draw, since a key made of a count, two sizes and 1 is never -1.
bool PenInterface::OnPalResize() {
    PALH = -1;
    return false;
}

bool PenInterface::StorePal() { return false; }
bool PenInterface::RestorePal() { return false; }

// ---- the quick palette

void InitGPal() {
    if (initpal != 0) {
        return;
    }
    initpal = 1;
    if (!ReadQuickPalette(QuickPaletteFile) && !ReadQuickPalette(QuickPaletteDefault)) {
        AssignPal();
    }
}

bool SaveGPal() {
    MemoryBinStream File;
    for (uint32_t c : GlobalPal) {
        const uint8_t b[4] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
        File.Write(b, 4);
    }
    if (!File.WriteToFile(QuickPaletteFile)) {
        comms::cLog::Warning("Quick palette: %s not written", QuickPaletteFile);
        return false;
    }
    return true;
}

// Missing colours are filled with opaque black: a palette of 10 fills entries 2 to 11 and leaves
// 12 to 65 black. Colours past the 64th are dropped. The set is written to its file at once.
void AssignPal() {
    GlobalPal[0] = 0xFFFFFFFFu;
    GlobalPal[1] = 0xFF000000u;
    for (int k = 0; k < 64; k++) {
        GlobalPal[2 + k] = k < GeneralPen::Palette.Count() ? GeneralPen::Palette[k] : 0xFF000000u;
    }
    SaveGPal();
}

// Leaves the pen's palette empty, which LoadShortPal relies on to tell whether a file was loaded.
// Each call must be followed by PopPalette, or the pen's colours stay in TempPal.
void PushPalette() {
    TempPal.Clear();
    TempPal.AddValues(GeneralPen::Palette.ToPtr(), GeneralPen::Palette.Count());
    GeneralPen::Palette.Clear();
}

void PopPalette() {
    GeneralPen::Palette.Clear();
    GeneralPen::Palette.AddValues(TempPal.ToPtr(), TempPal.Count());
    TempPal.Clear();
}

// Saves only the 64 ring colours; the + 2 skips white and black. The pen's palette is put back
// whether or not the dialog was cancelled.
bool PenInterface::SaveShortPal() {
    PushPalette();
    GeneralPen::Palette.AddValues(GlobalPal + 2, 64);
    SavePalette();
    PopPalette();
    return false;
}

bool PenInterface::LoadShortPal() {
    PushPalette();
    LoadPalette();
    // Because the palette was emptied first, a count of 0 means cancelled or nothing read, and the
    // quick palette is kept. AssignPal has to run before PopPalette, while the loaded colours are
    // still in place.
    if (GeneralPen::Palette.Count() > 0) {
        AssignPal();
    }
    PopPalette();
    return false;
}

// Takes an offset of centre minus mouse and returns an index into GlobalPal, or -1 outside the
// outer radius. The list's radii are fractions of half the width. The inner disc is split in two:
// a positive dx gives entry 0, otherwise 1.
int PalCellAt(float w, float dx, float dy) {
    const float r = std::sqrt(dx * dx + dy * dy);
    if (r > PalRadiusList[5] * w / 2) {
        return -1;
    }
    if (r < PalRadiusList[1] * w / 2) {
        return dx > 0 ? 0 : 1;
    }
    // Counts how many of the three inner borders lie behind the point, giving 0 to 3, which needs
    // the radii to be in rising order.
    const int Ring = int(r > PalRadiusList[2] * w / 2) + int(r > PalRadiusList[3] * w / 2) +
                     int(r > PalRadiusList[4] * w / 2);
    const double Pi = 3.14159265358979323846;
    // Sixteen sectors of 22.5 degrees, shifted by four; the & 15 wraps negative results. For dx =
    // 1, dy = 0 the sector is 4 and the entries are 18 to 21. Angles of pi and -pi give 12 and -4,
    // and both wrap to 12. The highest result is 2 + 4 * 15 + 3 = 65, the last entry of GlobalPal.
    const int Sector = int(std::floor(std::atan2(double(dy), double(dx)) * 8 / Pi + 4)) & 15;
    return 2 + 4 * Sector + Ring;
}

int DetectPalClick() {
    const BaseWidget *w = BaseWidget::CurrentWidget;
    if (w == nullptr) {
        return -1;
    }
    const float cx = w->ScreenX + w->Width / 2, cy = w->ScreenY + w->Height / 2;
    // The subtraction runs from centre to mouse, the sign PalCellAt expects; swapping it would
    // pick the opposite sector.
    return PalCellAt(w->Width, cx - float(Widgets::MouseX), cy - float(Widgets::MouseY));
}
