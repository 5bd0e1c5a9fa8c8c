// The pen, strip and mask pickers in the running program (offscreen) on a scratch library:
// the grid and its change key, selection and deletion, the roads that add files, group
// deletion and the preview refresh, the strip and mask rows, the tooltip's channel strip and
// the pen views.
#include "app/panels/PenPickers.h"

#include "app/options/AppOptions.h"
#include "app/panels/ToolPanels.h"
#include "app/render/IRenderSystem.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInterface.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenLibrary.h"
#include "app/tools/PenMaterials.h"
#include "app/tools/Obj2Pen.h"
#include "app/ui/UiShellHooks.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/VScroller.h"
#include "comms/core/cIO.h"
#include "comms/render/cWidget.h"
#include "comms/widgets/cWidgets.h"

#include "tests/app/ui/UiTestData.h"
#include "tests/comms/image/AbrFiles.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Counts the questions put through the Ask hook. SetUp zeroes it, and a test zeroes it again just
// before the action whose questions it counts.
int Asked = 0;
// What the Ask hook returns: false plays a user who refuses the deletion.
bool Answer = true;
// Takes the place of the question box, so a deletion runs straight through in a test and leaves
// its trace in Asked.
bool CountedAsk(const char *, const char *) {
    Asked++;
    return Answer;
}
// Plays an object dialog that was closed without accepting; a test puts it in the ObjectToPen
// hook.
bool Cancelled(const char *, const char *) { return false; }
// The Ctrl key as the panels see it, through Modifier. Tests set it around a selection to turn a
// plain click into a Ctrl-click.
bool Held = false;
bool Modifier() { return Held; }

// Runs a test's closure from inside a frame's render pass, where drawing code can be called as the
// program calls it.
class Painter : public comms::cWidget {
public:
    void OnRender() override {
        // Calling an empty std::function throws, so a Painter without a closure just draws
        // nothing.
        if (Draw) {
            Draw();
        }
    }
    std::function<void()> Draw;
};

// The library's roots lie in the scratch folder; the lists start from its files and whatever
// they held before comes back afterwards.
// One program serves the suite; each test's windows die with it and a frame frees them.
class PenPickers : public ::testing::Test {
protected:
    // Starting the program is the costly part, so one 640 x 480 instance is shared. Tests must
    // therefore put back every global they touch.
    static void SetUpTestSuite() { App = std::make_unique<pelmtest::OffscreenApp>(640, 480, pelmtest::CopyUiData); }
    static void TearDownTestSuite() { App.reset(); }
    void SetUp() override {
        ASSERT_TRUE(App->IsUp());
        // A second on the clock: nothing an earlier test pressed counts as a double click.
        App->Steps(2, 1.0);
        // Kept as a string of its own, because the next line replaces the folder; TearDown hands
        // it back.
        KeptWrite = comms::cIO::GetDefaultSourceWriteFolder().ToCharPtr();
        // From here on files are written to this test's scratch folder rather than to the
        // program's own.
        comms::cIO::SetDefaultSourceWriteFolder(Dir.Path().c_str());
        // The Saved arrays are new and empty for each test, so a swap both empties the live list
        // and stores its contents, without copying or deleting a shape.
        GeneralPen::RadialShapes.Swap(SavedShapes);
        GeneralPen::Strips.Swap(SavedStrips);
        GeneralPen::Patterns.Swap(SavedPatterns);
        GeneralPen::SelectedShapes.Swap(SavedSelection);
        // Filled by position, so the order must match the fields of Kept: three pointers, three
        // indexes, then the pen.
        Kept = {GeneralPen::CurrentShapePtr, GeneralPen::CurrentStripPtr, GeneralPen::CurrentPatternPtr,
                GeneralPen::CurrentShape, GeneralPen::CurrentStrip, GeneralPen::CurrentPattern, GeneralPen::CurrentPen};
        KeptIcons = {AppOptions::PenIconSize, AppOptions::StripIconSize, AppOptions::MaskIconSize};
        Asked = 0;
        Answer = true;
        Held = false;
        cPenPicker_Hooks::Ask = CountedAsk;
        cPanel_Hooks::Ctrl = Modifier;
        // Shift reads as released throughout, so the state of a real keyboard cannot change a
        // selection.
        cPanel_Hooks::Shift = [] { return false; };
        // The three library roots exist before the first ReadLibraries, even in a test that puts
        // no file in one of them.
        fs::create_directories(Dir.File("textures/patterns"));
        fs::create_directories(Dir.File("textures/strips"));
        fs::create_directories(Dir.File("textures/masks"));
    }
    void TearDown() override {
        // The arrays hold raw pointers, so the test's shapes are deleted before Free drops them.
        // The program's own shapes are still in the Saved arrays and are not touched.
        for (int i = 0; i < GeneralPen::RadialShapes.Count(); i++) {
            delete GeneralPen::RadialShapes[i];
        }
        for (int i = 0; i < GeneralPen::Strips.Count(); i++) {
            delete GeneralPen::Strips[i];
        }
        for (int i = 0; i < GeneralPen::Patterns.Count(); i++) {
            delete GeneralPen::Patterns[i];
        }
        GeneralPen::RadialShapes.Free();
        GeneralPen::Strips.Free();
        GeneralPen::Patterns.Free();
        GeneralPen::SelectedShapes.Free();
        // The second swap undoes the one in SetUp. It must follow the Free calls, or the test's
        // deleted shapes would stay in the lists.
        GeneralPen::RadialShapes.Swap(SavedShapes);
        GeneralPen::Strips.Swap(SavedStrips);
        GeneralPen::Patterns.Swap(SavedPatterns);
        GeneralPen::SelectedShapes.Swap(SavedSelection);
        // The current pointers may still name shapes deleted above, so they go back together with
        // their indexes.
        GeneralPen::CurrentShapePtr = Kept.Shape;
        GeneralPen::CurrentStripPtr = Kept.Strip;
        GeneralPen::CurrentPatternPtr = Kept.Pattern;
        GeneralPen::CurrentShape = Kept.ShapeIndex;
        GeneralPen::CurrentStrip = Kept.StripIndex;
        GeneralPen::CurrentPattern = Kept.PatternIndex;
        GeneralPen::CurrentPen = Kept.Pen;
        AppOptions::PenIconSize = KeptIcons[0];
        AppOptions::StripIconSize = KeptIcons[1];
        AppOptions::MaskIconSize = KeptIcons[2];
        cPenPicker_Hooks::ResetAll();
        cPanel_Hooks::ResetAll();
        KillHashes();
        // Covers the windows from Window() and also the palettes a test has added to the list
        // itself.
        for (BaseWidget *w : Windows) {
            w->Destroy();
        }
        // Must come before the folder lists are read again below, so that they are read with the
        // program's own write folder in place.
        comms::cIO::SetDefaultSourceWriteFolder(KeptWrite.c_str());
        // The folder lists named the scratch folder's sub-folders.
        for (ItemsFolder *f : {static_cast<ItemsFolder *>(&GeneralPen::PFolder), static_cast<ItemsFolder *>(&GeneralPen::SFolder),
                               static_cast<ItemsFolder *>(&GeneralPen::MskFolder)}) {
            f->ReadFolderInfo();
            // The field is set directly rather than through SetCurrentFolder, which fills the
            // shape lists: those have just been restored.
            f->CurrentFolder = 0;
        }
        App->Step();
    }

    // A 16 x 16 pen file of one texel value.
    std::string PenFile(const std::string &Rel, MCLTexel t = {0xFFFFFFFFu, 0.5f, 0.0f, 0.0f}) {
        MCLPattern p;
        EXPECT_TRUE(p.CreateEmpty(16, 16));
        // 256 is 16 x 16; every texel gets the same value, so any sample of the pen gives the same
        // result.
        for (int i = 0; i < 256; i++) {
            p.Texels[i] = t;
        }
        const std::string Path = Dir.File(Rel);
        // Rel may lie in a folder SetUp did not make, such as "elsewhere" or a brush-set folder.
        fs::create_directories(fs::path(Path).parent_path());
        // EXPECT and not ASSERT: the fatal form returns without a value, which a function
        // returning a string does not allow.
        EXPECT_TRUE(p.SaveToFile(Path.c_str()));
        return Path;
    }
    // A picture through ImageMagick; false when it is missing.
    bool Picture(const std::string &Path, const std::string &Colour) {
        fs::create_directories(fs::path(Path).parent_path());
        // The path is quoted for the shell, the error output is dropped and only the exit status
        // counts. Callers wrap the call in ASSERT_TRUE, so without the tool their test fails.
        return std::system(("convert -size 8x8 xc:" + Colour + " -depth 8 '" + Path + "' 2>/dev/null").c_str()) == 0;
    }
    // Rereads the folders and opens the root of each, which fills the lists. Afterwards the shapes
    // are six built-in ones with the files from index 6 on, while strips and masks have a single
    // built-in entry at index 0.
    void ReadLibraries() {
        GeneralPen::PFolder.ReadFolderInfo();
        GeneralPen::PFolder.SetCurrentFolder(0);
        GeneralPen::SFolder.ReadFolderInfo();
        GeneralPen::SFolder.SetCurrentFolder(0);
        GeneralPen::MskFolder.ReadFolderInfo();
        GeneralPen::MskFolder.SetCurrentFolder(0);
    }
    // Turns a shape into something comparable: a file pen gives its file name without folder or
    // extension, any other shape gives "builtin". Indexes would not do, since they shift when a
    // shape is deleted.
    static std::string Name(BasicPenShape *s) {
        auto *p = dynamic_cast<PatternPen *>(s);
        return p != nullptr ? fs::path(p->Pattern.FileName.cpchar()).stem().string() : "builtin";
    }
    static std::vector<std::string> Names(DynArray<BasicPenShape *> &L) {
        std::vector<std::string> Out;
        for (int i = 0; i < L.Count(); i++) {
            Out.push_back(Name(L[i]));
        }
        return Out;
    }
    // A 200 x 340 window in the interface's root.
    BaseWidget *Window(float Width = 200, float Height = 340) {
        // The root owns the window, while Windows only remembers it so that TearDown can destroy
        // it.
        BaseWidget *W = new BaseWidget;
        W->Width = Width;
        W->Height = Height;
        W->Flags |= WidgetVisible;
        // Without an interface root the window becomes an active widget of its own.
        if (PenInterface::Root != nullptr) {
            PenInterface::Root->AddSubWidget(W);
        } else {
            Widgets::AddActiveWidget(W);
        }
        Windows.push_back(W);
        return W;
    }
    static void Build(BaseWidget *W, bool (*Draw)()) {
        // The draw functions take no window and work on the current widget, so W is made current
        // for the call. Push and pop must stay paired, or later widgets would land in W.
        W->PushCurrentWidget();
        Draw();
        BaseWidget::PopCurrentWidget();
    }
    // The grid's container: the live child holding the backdrops.
    static BaseWidget *Grid(BaseWidget *W) {
        for (int i = 0; i < W->SubWidgets.Count(); i++) {
            BaseWidget *c = W->SubWidgets[i];
            // The container is known by its shape, a first child that is a PanelWidget. The live
            // test skips containers a rebuild has replaced but no frame has freed yet.
            if (BaseWidget::IsLive(c) && c->SubWidgets.Count() > 0 && dynamic_cast<PanelWidget *>(c->SubWidgets[0])) {
                return c;
            }
        }
        return nullptr;
    }
    // The children not yet marked for removal, in order. A null widget gives an empty list, so the
    // result of Grid can be passed on unchecked.
    static std::vector<BaseWidget *> Live(BaseWidget *w) {
        std::vector<BaseWidget *> Out;
        for (int i = 0; w != nullptr && i < w->SubWidgets.Count(); i++) {
            if (BaseWidget::IsLive(w->SubWidgets[i])) {
                Out.push_back(w->SubWidgets[i]);
            }
        }
        return Out;
    }
    // Cell icons of a grid: each backdrop's icon, then the "add" icon.
    static std::vector<DrawTexRect *> Icons(BaseWidget *Box) {
        // Keeps the order of the cells, so Icons(...)[i] belongs to list entry i, and the size is
        // the list's count plus one for the "add" icon.
        std::vector<DrawTexRect *> Out;
        for (BaseWidget *c : Live(Box)) {
            // A list entry's icon is the first child of its backdrop, while the "add" icon lies in
            // the container without one.
            if (auto *Back = dynamic_cast<PanelWidget *>(c)) {
                Out.push_back(dynamic_cast<DrawTexRect *>(Back->SubWidgets[0]));
            } else if (auto *Icon = dynamic_cast<DrawTexRect *>(c)) {
                Out.push_back(Icon);
            }
        }
        return Out;
    }

    static inline std::unique_ptr<pelmtest::OffscreenApp> App;
    // Each test has its own fixture object and so its own folder, which outlives TearDown.
    pelmtest::TempDir Dir;
    std::string KeptWrite;
    DynArray<BasicPenShape *> SavedShapes, SavedStrips;
    DynArray<TextureMask *> SavedPatterns;
    DynArray<int> SavedSelection;
    struct {
        BasicPenShape *Shape, *Strip;
        TextureMask *Pattern;
        int ShapeIndex, StripIndex, PatternIndex, Pen;
    } Kept{};
    std::vector<int> KeptIcons;
    std::vector<BaseWidget *> Windows;
};

TEST(PenPickerGrid, ColumnsRowsAndRightToLeftCells) {
    struct Row {
        float Width;
        int Count, Nominal, Columns, Pitch, Rows;
        const char *Why;
    } Rows[] = {
        {16, 6, 16, 1, 0, 7, "16 pixels or less still make one column"},
        {10, 0, 16, 1, 0, 1, "an empty list keeps the add cell"},
        {216, 6, 16, 12, 16, 1, "six shapes and the add cell in one row"},
        {216, 12, 16, 12, 16, 2, "the add cell opens a second row"},
        {216, 11, 64, 3, 66, 4, "huge icons: three columns"},
    };
    // The rows include the add cell: 12 shapes make 13 cells, which over 12 columns need 2 rows,
    // and 11 shapes make 12 cells, which over 3 columns need 4.
    for (const Row &r : Rows) {
        const PickerGrid g = MakePickerGrid(r.Width, r.Count, r.Nominal);
        EXPECT_EQ(g.Columns, r.Columns) << r.Why;
        EXPECT_EQ(g.Pitch, r.Pitch) << r.Why;
        EXPECT_EQ(g.Rows, r.Rows) << r.Why;
    }
    // Three columns with cells counted from the right: cell 0 is two pitches in, cell 2 is at x 0,
    // and cell 3 starts the second row back at the right edge.
    const PickerGrid g = MakePickerGrid(216, 6, 64);
    EXPECT_EQ(g.CellX(0), 2 * g.Pitch) << "the first cell sits at the right edge";
    EXPECT_EQ(g.CellX(2), 0);
    EXPECT_EQ(g.CellY(3), g.Pitch);
    EXPECT_EQ(g.CellX(3), 2 * g.Pitch);
}

TEST(PenPickerGrid, SelectionGridOfTheCurrentPenIcon) {
    struct Row {
        int Selected, Rows, Columns;
        float Cell;
    } Rows[] = {{3, 2, 2, 32}, {2, 1, 2, 32}, {1, 1, 1, 64}};
    // The icon is divided by its columns: three selected pens make a 2 x 2 grid of 64 / 2 = 32
    // pixel cells with one left empty, two share one row, and one keeps the full 64.
    for (const Row &r : Rows) {
        const SelectionGrid g = MakeSelectionGrid(r.Selected, 64);
        EXPECT_EQ(g.Rows, r.Rows) << r.Selected;
        EXPECT_EQ(g.Columns, r.Columns) << r.Selected;
        EXPECT_FLOAT_EQ(g.Cell, r.Cell) << r.Selected;
    }
}

TEST_F(PenPickers, ThePenWindowsAreMadeAndFilled) {
    PenFile("textures/patterns/a.mclp");
    ReadLibraries();
    // The hooks go in before the menus are made, since the windows are filled through them.
    Panels_InstallHooks();
    int y = 40;
    cInterface_Services::CreateStripMenu(nullptr, y);
    cInterface_Services::CreateMasksMenu(nullptr, y);
    for (BaseWidget *W : {PenInterface::PensPalette, PenInterface::PenOptPalette, PenInterface::StripsPalette,
                          PenInterface::MasksPalette}) {
        ASSERT_NE(W, nullptr);
        // These windows were not made by Window(), so they are listed here for TearDown to
        // destroy.
        Windows.push_back(W);
        EXPECT_NE(Grid(W), nullptr) << W->Name.cpchar();
    }
    // Eight is six built-in shapes, a.mclp and the add icon; the strips and masks below show just
    // their "none" cell and the add icon.
    EXPECT_EQ(Icons(Grid(PenInterface::PensPalette)).size(), 8u);
    EXPECT_EQ(Icons(Grid(PenInterface::StripsPalette)).size(), 2u);
    EXPECT_EQ(Icons(Grid(PenInterface::MasksPalette)).size(), 2u);
    // The options window's first draw replaces the picker it was filled with.
    PenInterface::PenOptPalette->CallCallbacks(WM_Draw);
    EXPECT_EQ(Grid(PenInterface::PenOptPalette), nullptr);
    const std::vector<BaseWidget *> Top = Live(PenInterface::PenOptPalette);
    ASSERT_FALSE(Top.empty());
    ASSERT_NE(dynamic_cast<PanelWidget *>(Top[0]), nullptr);
    EXPECT_EQ(Top[0]->Width, 40.0f);
}

TEST_F(PenPickers, ThePenOptionsShowTheCurrentShapeAndRebuildOnlyWhenTheirKeyMoves) {
    PenFile("textures/patterns/a.mclp");
    ReadLibraries();
    ASSERT_EQ(GeneralPen::RadialShapes.Count(), 7);
    // Index 6 is a.mclp, the first shape after the six built-in ones.
    PenInterface::SelectPenShape(6);
    BaseWidget *W = Window();
    // Forgets the key an earlier window may have left, so the first draw has to build.
    PrevPenOptHash = -1;
    Build(W, &PenInterface::DrawPenOptions);
    std::vector<BaseWidget *> Top = Live(W);
    ASSERT_EQ(Top.size(), 2u) << "the icon's backdrop and the panel's holder";
    auto *Back = dynamic_cast<PanelWidget *>(Top[0]);
    ASSERT_NE(Back, nullptr);
    EXPECT_EQ(Back->Color, 0xE0000000u);
    ASSERT_EQ(Back->SubWidgets.Count(), 1);
    auto *Icon = dynamic_cast<DrawTexRect *>(Back->SubWidgets[0]);
    ASSERT_NE(Icon, nullptr);
    EXPECT_EQ(Icon->Hint, "@@@PEN6");
    EXPECT_EQ(Icon->Width, 40.0f);
    EXPECT_EQ(Top[1]->Y, 42.0f);
    // The holder starts at 42, two pixels under the 40 pixel icon, and ends two pixels above the
    // bottom: 42 + 296 = 338 of 340.
    EXPECT_EQ(Top[1]->Height, 340.0f - 44.0f);
    EXPECT_GT(Live(Top[1]).size(), 2u) << "the shape's members and the scroll bar";

    struct Row {
        std::function<void()> Change;
        bool Rebuilds;
        const char *Why;
    } Rows[] = {
        {[] {}, false, "nothing changed"},
        {[&] { W->Width = 260; }, true, "the width"},
        {[&] { W->Height = 300; }, true, "the height"},
        {[] { PenInterface::AssignIconSize(0, 2); }, true, "the icon size"},
        {[] { GeneralPen::CurrentPen = 1; }, false, "the current material"},
        {[] { PenInterface::SelectPenShape(2); }, true, "the current shape"},
        {[&] { W->DestroySubWidgets(); }, true, "an emptied window"},
        {[&] { AddNewPenShape(PenFile("elsewhere/b.mclp").c_str(), false); }, true, "the count"},
    };
    // The rows share one window and their changes add up, so each row is judged against the state
    // the row before left. Reordering them can change what is expected.
    for (const Row &r : Rows) {
        // Builds are counted per picker: slot 4 is this window, slot 0 the pen grid and slot 2 the
        // masks. The difference shows a rebuild even where the new widgets would look like the old
        // ones.
        const int Before = PickerBuilds[4];
        r.Change();
        Build(W, &PenInterface::DrawPenOptions);
        EXPECT_EQ(PickerBuilds[4] - Before, r.Rebuilds ? 1 : 0) << r.Why;
    }
    // A built-in shape has a panel too; a window too short for one shows only the icon.
    PenInterface::SelectPenShape(0);
    // By the layout above, a height of 52 leaves the panel only 52 - 44 = 8 pixels, so it is left
    // out.
    W->Height = 52;
    Build(W, &PenInterface::DrawPenOptions);
    Top = Live(W);
    ASSERT_EQ(Top.size(), 1u);
    EXPECT_EQ(dynamic_cast<DrawTexRect *>(Top[0]->SubWidgets[0])->Hint, "@@@PEN0");
}

TEST_F(PenPickers, TheGridFollowsTheListAndRebuildsOnlyWhenItsKeyMoves) {
    PenFile("textures/patterns/a.mclp");
    ReadLibraries();
    BaseWidget *W = Window();
    Build(W, &PenInterface::DrawPenSubmenu);
    std::vector<DrawTexRect *> Cells = Icons(Grid(W));
    ASSERT_EQ(Cells.size(), 8u) << "six shapes, the pen and the add icon";
    // Neighbouring cells lie one icon width plus one pixel apart.
    const float P = Cells[0]->Width + 1;
    // An icon's own X is relative to its backdrop, so the places of two cells are compared through
    // their parents.
    EXPECT_GT(Cells[0]->GetParentWidget()->X, Cells[1]->GetParentWidget()->X) << "rows fill from the right";
    // The add icon has no backdrop, so its own X is already relative to the container and can be
    // set against the last backdrop's.
    EXPECT_EQ(Cells[7]->X, Cells[6]->GetParentWidget()->X - P) << "the add icon follows the last shape";
    EXPECT_EQ(Cells[6]->Hint, "@@@PEN6");

    struct Row {
        std::function<void()> Change;
        bool Rebuilds;
        const char *Why;
    } Rows[] = {
        {[] {}, false, "nothing changed"},
        {[&] { W->Width = 260; }, true, "the width"},
        {[&] { W->Height = 300; }, true, "the height"},
        {[] { PenInterface::AssignIconSize(0, 2); }, true, "the icon size"},
        {[] { PenInterface::AssignIconSize(1, 3); }, false, "the strips' icon size"},
        {[] { GeneralPen::CurrentPen = 1; }, true, "the current material"},
        {[] { PenInterface::SelectPenShape(2); }, false, "the current shape"},
        {[] { InvalidateSet(0); }, true, "InvalidateSet"},
        {[] { InvalidateSet(3); }, false, "a set without a key"},
        {[&] { AddNewPenShape(PenFile("elsewhere/b.mclp").c_str(), false); }, true, "the count"},
    };
    // The key differs from the options window's: here the current material forces a rebuild and
    // the current shape does not, while there it is the other way round. As there, the changes add
    // up from row to row.
    for (const Row &r : Rows) {
        const int Before = PickerBuilds[0];
        r.Change();
        Build(W, &PenInterface::DrawPenSubmenu);
        EXPECT_EQ(PickerBuilds[0] - Before, r.Rebuilds ? 1 : 0) << r.Why;
    }
}

TEST_F(PenPickers, SelectionAndDeletionKeepNamingTheSameShapes) {
    for (const char *n : {"p6", "p7", "p8", "p9"}) {
        PenFile(std::string("textures/patterns/") + n + ".mclp");
    }
    // Pens p6 to p9 stand at the indexes in their names. In the first row 8 is current, 9 is added
    // and 7 is deleted: the indexes fall to 7 and 8, yet must still name p8 and p9. In the second
    // row the current p8 goes, p9 slides into its place and becomes current, and only p6 stays
    // selected.
    struct Row {
        int Current;
        std::vector<int> Extra; // Ctrl-clicked after selecting Current
        int Delete;             // -1: CloseCurPen
        std::string NowCurrent;
        std::vector<std::string> NowSelected;
    } Rows[] = {
        {8, {9}, 7, "p8", {"p8", "p9"}},
        {8, {6}, 8, "p9", {"p6"}},
        {8, {9}, 9, "p8", {"p8"}},
        {9, {}, 9, "p8", {}},
        {9, {}, -1, "builtin", {}},
        {7, {9, 8}, 6, "p7", {"p7", "p9", "p8"}},
    };
    for (const Row &r : Rows) {
        // The row before deleted a pen along with its file, so the four files are written anew and
        // each row starts with ten shapes.
        for (const char *n : {"p6", "p7", "p8", "p9"}) {
            PenFile(std::string("textures/patterns/") + n + ".mclp");
        }
        ReadLibraries();
        ASSERT_EQ(GeneralPen::RadialShapes.Count(), 10);
        // The first selection must be a plain click, which replaces what the previous row left;
        // only the extras are Ctrl-clicks.
        Held = false;
        PenInterface::SelectPenShape(r.Current);
        Held = true;
        for (int e : r.Extra) {
            PenInterface::SelectPenShape(e);
        }
        Held = false;
        EXPECT_EQ(GeneralPen::CurrentShape, r.Current) << "Ctrl-clicks keep the current shape";
        EXPECT_EQ(GeneralPen::SelectedShapes.Count(), int(r.Extra.size()) + 1);
        if (r.Delete < 0) {
            PenInterface::CloseCurPen();
        } else {
            PenInterface::DeletePen(r.Delete);
        }
        EXPECT_EQ(Name(GeneralPen::CurrentShapePtr), r.NowCurrent) << r.Delete;
        // The pointer and the index are stored separately, so both must have moved together.
        EXPECT_EQ(GeneralPen::CurrentShapePtr, GeneralPen::RadialShapes[GeneralPen::CurrentShape]);
        std::vector<std::string> Selected;
        for (int i = 0; i < GeneralPen::SelectedShapes.Count(); i++) {
            const int k = GeneralPen::SelectedShapes[i];
            // Fatal on purpose: a stale index would read past the end of the list on the next
            // line.
            ASSERT_LT(k, GeneralPen::RadialShapes.Count());
            Selected.push_back(Name(GeneralPen::RadialShapes[k]));
        }
        EXPECT_EQ(Selected, r.NowSelected) << r.Delete;
        EXPECT_EQ(GeneralPen::RadialShapes.Count(), 9);
    }
    // A plain click empties the selection first.
    for (const char *n : {"p6", "p7", "p8", "p9"}) {
        PenFile(std::string("textures/patterns/") + n + ".mclp");
    }
    ReadLibraries();
    // A Ctrl-click on 7 first leaves a selection for the plain click to clear; without it a count
    // of one would prove little.
    Held = true;
    PenInterface::SelectPenShape(7);
    Held = false;
    PenInterface::SelectPenShape(8);
    EXPECT_EQ(GeneralPen::SelectedShapes.Count(), 1);
    EXPECT_EQ(GeneralPen::CurrentShape, 8);
    // A refused question, a built-in shape and an index past the list change nothing.
    Answer = false;
    EXPECT_FALSE(PenInterface::DeletePen(8));
    // Set back to true so that the next two refusals come from the index and not from the answer.
    Answer = true;
    EXPECT_FALSE(PenInterface::DeletePen(-2));
    EXPECT_FALSE(PenInterface::DeletePen(40));
    EXPECT_EQ(GeneralPen::RadialShapes.Count(), 10);
}

TEST_F(PenPickers, FilesComeInByTheirRoads) {
    ReadLibraries();
    const std::string F = Dir.File("textures/patterns/");
    // A layered file: one shape, its ".mclp" in the folder.
    const std::string Psd = Dir.File("in/layers.psd");
    fs::create_directories(Dir.File("in"));
    // In a PSD the first picture is the merged image and the ones after it are layers, so five
    // colours make a file with several layers.
    ASSERT_EQ(std::system(("convert -size 8x8 xc:gray50 xc:black xc:white xc:gray50 xc:red -alpha on -depth 8 '" + Psd +
                           "' 2>/dev/null")
                              .c_str()),
              0);
    BasicPenShape *s = AddNewPenShape(Psd.c_str(), true);
    ASSERT_NE(s, nullptr);
    // One more than the six built-in shapes: the layers together make a single pen.
    EXPECT_EQ(GeneralPen::RadialShapes.Count(), 7);
    EXPECT_TRUE(fs::exists(F + "layers.mclp"));
    EXPECT_EQ(GeneralPen::CurrentShape, 6);

    // A brush file of three brushes: three shapes numbered from 000.
    std::vector<abrtest::Brush> Brushes;
    for (int k = 0; k < 3; k++) {
        // 16 bytes fill a 4 x 4 sample, with the values 40, 100 and 160 for the three brushes, so
        // that they differ.
        Brushes.push_back({false, abrtest::RawSample(4, 4, std::string(16, char(40 + 60 * k))), ""});
    }
    const std::string Abr = Dir.File("in/set.abr");
    ASSERT_TRUE(pelmtest::WriteFile(Abr, abrtest::Abr12(1, Brushes)));
    AddNewPenShape(Abr.c_str(), true);
    EXPECT_EQ(Names(GeneralPen::RadialShapes),
              (std::vector<std::string>{"builtin", "builtin", "builtin", "builtin", "builtin", "builtin", "layers",
                                        "set_000", "set_001", "set_002"}));
    // The last brush added becomes current: six built-in shapes, "layers" at 6 and the set at 7 to
    // 9.
    EXPECT_EQ(GeneralPen::CurrentShape, 9);

    // A cancelled object dialog adds nothing and makes the last shape current.
    cPenPicker_Hooks::ObjectToPen = Cancelled;
    // The last shape is current already, so another is chosen first to make the jump back to 9
    // visible.
    PenInterface::SelectPenShape(2);
    EXPECT_EQ(AddNewPenShape(Dir.File("in/model.obj").c_str(), true), nullptr);
    EXPECT_EQ(GeneralPen::RadialShapes.Count(), 10);
    EXPECT_EQ(GeneralPen::CurrentShape, 9);

    // A picture of the folder is not copied; one of the same name from elsewhere gets "_1"
    // and leaves the pen already there as it was.
    ASSERT_TRUE(Picture(F + "dot.png", "gray60"));
    ASSERT_NE(AddNewPenShape((F + "dot.png").c_str(), true), nullptr);
    EXPECT_FALSE(fs::exists(F + "dot_1.png"));
    const std::string Old = pelmtest::ReadFile(F + "dot.mclp");
    // Two empty strings would also compare equal below, so the first pen's file must have
    // contents.
    ASSERT_FALSE(Old.empty());
    // A different grey from the first picture, so overwriting dot.mclp would change its bytes.
    ASSERT_TRUE(Picture(Dir.File("in/dot.png"), "gray20"));
    ASSERT_NE(AddNewPenShape(Dir.File("in/dot.png").c_str(), true), nullptr);
    EXPECT_EQ(pelmtest::ReadFile(F + "dot.mclp"), Old);
    EXPECT_TRUE(fs::exists(F + "dot_1.mclp"));
    EXPECT_EQ(Name(GeneralPen::CurrentShapePtr), "dot_1");

    // A brush set of a taken name goes beside the old one.
    AddNewPenShape(Abr.c_str(), false);
    EXPECT_TRUE(fs::exists(F + "set_1_000.mclp"));

    // An unreadable file on the strip road leaves no file behind.
    const std::string Fbx = Dir.File("in/model.FBX");
    ASSERT_TRUE(pelmtest::WriteFile(Fbx, "not a picture"));
    // Counted before the call, so that neither a new strip nor a leftover file can go unnoticed.
    const int Strips = GeneralPen::Strips.Count();
    EXPECT_EQ(AddNewPenStrip(Fbx.c_str()), nullptr);
    EXPECT_EQ(GeneralPen::Strips.Count(), Strips);
    EXPECT_FALSE(fs::exists(Dir.File("textures/strips/model.FBX")));
}

TEST_F(PenPickers, GroupDeletionTakesOnlyTheNumberedFilesOfTheSet) {
    // A pen's stored path may use either separator, and the group must be found with both.
    for (const char *Sep : {"/", "\\"}) {
        // abc_001 begins with the same letter as the set and b_000 shares its folder; both must
        // survive when the set "a" is deleted.
        for (const char *n : {"a_000", "a_001", "abc_001", "a_002", "b_000"}) {
            PenFile(std::string("textures/patterns/AbrBrushes/") + n + ".mclp");
        }
        GeneralPen::PFolder.ReadFolderInfo();
        for (int i = 0; i < GeneralPen::PFolder.Folders.Count(); i++) {
            // The folder is looked up by name, so the test does not depend on the order in which
            // folders are listed.
            if (std::string(GeneralPen::PFolder.GetFolderShortName(i)) == "AbrBrushes") {
                GeneralPen::PFolder.SetCurrentFolder(i);
            }
        }
        // Six built-in shapes and the five files of the folder.
        ASSERT_EQ(GeneralPen::RadialShapes.Count(), 11);
        int First = -1;
        for (int i = 0; i < GeneralPen::RadialShapes.Count(); i++) {
            auto *p = dynamic_cast<PatternPen *>(GeneralPen::RadialShapes[i]);
            if (p != nullptr && Name(p) == "a_001") {
                First = i;
                std::string Path = p->Pattern.FileName.cpchar();
                // Changes only the path held in memory; the file on disk stays where it is. In the
                // "/" round it has no effect.
                std::replace(Path.begin(), Path.end(), '/', Sep[0]);
                p->Pattern.FileName.Assign(Path.c_str());
            }
        }
        ASSERT_GE(First, 0);
        Asked = 0;
        // Started from the middle file, so the deletion has to reach both a lower and a higher
        // number.
        EXPECT_TRUE(PenInterface::DeletePenGrp(First));
        // One question covers the whole group, not one per file.
        EXPECT_EQ(Asked, 1) << Sep;
        std::vector<std::string> Left = Names(GeneralPen::RadialShapes);
        // Drops the six built-in shapes, then sorts, so that only the names left count and not
        // their order.
        Left.erase(Left.begin(), Left.begin() + 6);
        std::sort(Left.begin(), Left.end());
        EXPECT_EQ(Left, (std::vector<std::string>{"abc_001", "b_000"})) << Sep;
        EXPECT_TRUE(fs::exists(Dir.File("textures/patterns/AbrBrushes/abc_001.mclp")));
        EXPECT_FALSE(fs::exists(Dir.File("textures/patterns/AbrBrushes/a_002.mclp")));
    }
    // Outside a brush-set folder nothing is asked or deleted.
    PenFile("textures/patterns/a_000.mclp");
    ReadLibraries();
    Asked = 0;
    EXPECT_FALSE(PenInterface::DeletePenGrp(6));
    EXPECT_EQ(Asked, 0);
}

TEST_F(PenPickers, RefreshingPreviewsKeepsAPensOwnPicture) {
    const std::string F = Dir.File("textures/patterns/");
    ASSERT_TRUE(Picture(F + "own.png", "gray50"));
    PenFile("textures/patterns/cached.mclp");
    ReadLibraries();
    ASSERT_EQ(GeneralPen::RadialShapes.Count(), 8);
    PatternPen *Own = nullptr, *Cached = nullptr;
    // The two file pens are told apart by name, so their order in the list does not matter.
    for (int i = 6; i < 8; i++) {
        auto *p = dynamic_cast<PatternPen *>(GeneralPen::RadialShapes[i]);
        (Name(p) == "own" ? Own : Cached) = p;
    }
    ASSERT_TRUE(Own != nullptr && Cached != nullptr);
    // Gives this pen a preview loaded from its own picture in the library, which a refresh must
    // not take for a cache file.
    Own->PreviewTextureBW = IRS->GetTextureID((F + "own.png").c_str(), false);
    ASSERT_NE(Own->PreviewTextureBW, -1);
    ntot = 0;
    // Asking for the preview of a pen without a picture makes one and writes it to the cache,
    // which the check below confirms.
    ASSERT_NE(Cached->GetPreviewTextureBW(), -1);
    const std::string Cache = comms::cIO::ResolveWritePath(Cached->PreviewCacheName().c_str(), false).ToCharPtr();
    ASSERT_TRUE(fs::exists(Cache));
    PenInterface::RefreshPensPreviews();
    EXPECT_TRUE(fs::exists(F + "own.png"));
    EXPECT_FALSE(fs::exists(Cache));
    // Both textures are forgotten, whether or not a cache file was deleted, so the next request
    // has to fetch them again.
    EXPECT_EQ(Own->PreviewTextureBW, -1);
    EXPECT_EQ(Cached->PreviewTextureBW, -1);
}

TEST_F(PenPickers, StripAndMaskRows) {
    PenFile("textures/strips/s1.mclp");
    ASSERT_TRUE(Picture(Dir.File("textures/masks/m1.png"), "gray50"));
    ASSERT_TRUE(Picture(Dir.File("textures/masks/m2.png"), "gray70"));
    ReadLibraries();
    // One file and the no-strip entry; the masks have two files and the no-mask entry.
    ASSERT_EQ(GeneralPen::Strips.Count(), 2);
    ASSERT_EQ(GeneralPen::Patterns.Count(), 3);

    BaseWidget *S = Window();
    Build(S, &PenInterface::DrawPenStripSubmenu);
    std::vector<DrawTexRect *> Strips = Icons(Grid(S));
    ASSERT_EQ(Strips.size(), 3u);
    EXPECT_EQ(Strips[0]->Color, 0x80FFFFFFu) << "the no-strip cell is dimmed";
    EXPECT_EQ(static_cast<PanelWidget *>(Strips[0]->GetParentWidget())->Color, 0u);
    // Counts a widget's draw callbacks, which shows whether a cell has an extra drawing step
    // without rendering it.
    auto Draws = [](BaseWidget *w) {
        int n = 0;
        for (int i = 0; i < w->Callbacks.Count(); i++) {
            n += w->Callbacks[i]->Code == WM_Draw ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(Draws(Strips[0]) + 1, Draws(Strips[1])) << "the no-strip cell has no draw step of its own";
    EXPECT_EQ(Strips[1]->Hint, "@@@STR1");
    PenInterface::SelectPenStrip(1);
    EXPECT_EQ(GeneralPen::CurrentStripPtr, GeneralPen::Strips[1]);
    PenInterface::SelectPenStrip(0);
    EXPECT_EQ(GeneralPen::CurrentStripPtr, GeneralPen::Strips[0]) << "clicking it switches strips off";

    BaseWidget *M = Window();
    Build(M, &PenInterface::DrawPenMaskSubmenu);
    std::vector<DrawTexRect *> Masks = Icons(Grid(M));
    ASSERT_EQ(Masks.size(), 4u);
    // Looks for a live child with the menu's name, since the menu hangs on the icon that was
    // pressed.
    auto HasMenu = [](BaseWidget *w) {
        for (int i = 0; i < w->SubWidgets.Count(); i++) {
            if (BaseWidget::IsLive(w->SubWidgets[i]) && w->SubWidgets[i]->Name == "PROPPANEL") {
                return true;
            }
        }
        return false;
    };
    // The menu is made by the first right press.
    for (DrawTexRect *m : {Masks[0], Masks[1]}) {
        // The menu is built into the current widget, so the icon is made current around the call,
        // as Build does for windows.
        m->PushCurrentWidget();
        m->CallCallbacks(WM_RightDown);
        BaseWidget::PopCurrentWidget();
    }
    EXPECT_FALSE(HasMenu(Masks[0])) << "the no-mask cell has no menu";
    ASSERT_TRUE(HasMenu(Masks[1]));
    // rfind with position 0 is a "starts with" test: the hint opens with the mask's name on a line
    // of its own.
    EXPECT_EQ(std::string(Masks[1]->Hint.cpchar()).rfind("m1\n", 0), 0u);

    // Its first line deletes the mask after the question.
    BaseWidget *Menu = nullptr;
    for (BaseWidget *c : Live(Masks[1])) {
        Menu = c->Name == "PROPPANEL" ? c : Menu;
    }
    ASSERT_NE(Menu, nullptr);
    std::vector<BaseWidget *> Lines = Live(Menu);
    ASSERT_FALSE(Lines.empty());
    Asked = 0;
    Lines[0]->PushCurrentWidget();
    Lines[0]->CallCallbacks(WM_LeftDown);
    BaseWidget::PopCurrentWidget();
    EXPECT_EQ(Asked, 1);
    // Three entries less the deleted m1: the no-mask entry and m2.
    EXPECT_EQ(GeneralPen::Patterns.Count(), 2);
    EXPECT_FALSE(fs::exists(Dir.File("textures/masks/m1.png")));
    // The deletion took the file too, so it is made again before the mask is added back.
    ASSERT_TRUE(Picture(Dir.File("textures/masks/m1.png"), "gray50"));
    EXPECT_EQ(AddNewMask(Dir.File("textures/masks/m1.png").c_str()), 1);

    PenInterface::SelectPenMask(1);
    ASSERT_TRUE(Picture(Dir.File("in/m3.png"), "gray90"));
    EXPECT_EQ(AddNewMask(Dir.File("in/m3.png").c_str()), 1);
    EXPECT_EQ(GeneralPen::CurrentPattern, 1) << "an added mask keeps the current one";
    EXPECT_TRUE(fs::exists(Dir.File("textures/masks/m3.png")));
    // Deleting a mask before the current one keeps the same mask current.
    PenInterface::SelectPenMask(2);
    // Compared by pointer because deleting mask 1 moves mask 2 down to index 1; an unchanged index
    // would name another mask.
    TextureMask *Current = GeneralPen::CurrentPatternPtr;
    PenInterface::DeleteMask(-1);
    EXPECT_EQ(GeneralPen::CurrentPatternPtr, Current);

    // The mask key follows the strip index.
    Build(M, &PenInterface::DrawPenMaskSubmenu);
    const int Before = PickerBuilds[2];
    Build(M, &PenInterface::DrawPenMaskSubmenu);
    EXPECT_EQ(PickerBuilds[2], Before);
    // The strip was off, at index 0, so this changes the strip index and nothing about the masks
    // themselves.
    PenInterface::SelectPenStrip(1);
    Build(M, &PenInterface::DrawPenMaskSubmenu);
    EXPECT_EQ(PickerBuilds[2], Before + 1);
}

// A pen whose picture reports no height.
struct FlatPen : PatternPen {
    // An aspect of 0 would be a division by zero if the strip's rows were scaled by it unchecked.
    float GetAspect() override { return 0.0f; }
};

TEST_F(PenPickers, TheTooltipStripReadsEveryChannel) {
    PatternPen Pen;
    FlatPen Flat;
    for (PatternPen *p : {&Pen, static_cast<PatternPen *>(&Flat)}) {
        ASSERT_TRUE(p->Pattern.CreateEmpty(8, 8));
        for (int i = 0; i < 64; i++) {
            // Each channel gets a different value, so a block that read the wrong channel would
            // show it.
            p->Pattern.Texels[i] = {0xFF336699u, 0.0f, 0.5f, 1.0f};
        }
    }
    // The strip is made of 64 pixel wide blocks, and each column is a block's start plus 10. For
    // specular, 0.5 x 255 = 127.5 is cut to 127, which is the 0x7F in the alpha byte.
    struct Row {
        int Column;
        uint32_t Pixel;
        const char *Why;
    } Rows[] = {
        {10, 0xFF336699u, "the colour"},
        {64 + 10, 0xFFFFFFFFu, "the alpha"},
        {128 + 10, 0x80FFFFFFu, "depth 0 gives alpha 128"},
        {192 + 10, 0x7FFFFFFFu, "specular 0.5 at alpha 1 gives 127"},
        {256 + 10, 0xFFFFFFFFu, "erase 1 gives 255"},
        {320 + 10, 0u, "nothing after the five blocks"},
    };
    // A row is 512 pixels wide though the five blocks fill only 5 x 64 = 320; pixels beyond them
    // must stay 0.
    std::vector<uint32_t> Strip(512 * 64);
    // The flat pen's rows are sampled as a square's rather than divided by its aspect.
    for (PatternPen *p : {&Pen, static_cast<PatternPen *>(&Flat)}) {
        MakeChannelStrip(*p, Strip.data());
        for (const Row &r : Rows) {
            // The first, a middle and the last of the 64 rows, so a wrong row scale shows at
            // either end.
            for (int y : {0, 31, 63}) {
                EXPECT_EQ(Strip[size_t(y) * 512 + size_t(r.Column)], r.Pixel) << r.Why << " row " << y;
            }
        }
    }
}

TEST_F(PenPickers, TheTooltipSamplesAPenOnceAndDrawsAtItsPosition) {
    PenFile("textures/patterns/tip.mclp", {0xFF336699u, 0.0f, 0.5f, 1.0f});
    ReadLibraries();
    BasicPenShape *Tip = GeneralPen::RadialShapes[6];
    BasicPenShape *Builtin = GeneralPen::RadialShapes[0];
    int Builds = 0;
    auto *P = new Painter;
    // The closure holds references to this test's locals, so the widget has to be freed before the
    // test returns.
    P->Draw = [&] {
        const int Before = ChannelStripBuilds;
        PenInterface::DrawFullPenThumbnail(Builtin, 20, 20, 0, 0);
        EXPECT_EQ(ChannelStripBuilds, Before) << "a built-in shape draws nothing";
        PenInterface::DrawFullPenThumbnail(Tip, 40, 100, 0, 0);
        // Adds up over the frames, so a pen sampled again in each frame would give 3 instead of 1.
        Builds += ChannelStripBuilds - Before;
    };
    comms::cWidgets::AddWidget(P, 3);
    App->Steps(3);
    EXPECT_EQ(Builds, 1) << "three frames over the same pen sample it once";
    ASSERT_TRUE(App->Shoot());
    // Places are written as the thumbnail's position, 40 and 100, plus an offset inside it, so the
    // test also fails if the position is ignored.
    App->ExpectPixel(40 + 200, 100 + 20, 0xFF000000u, 2, "the black field");
    // The blocks start 67 pixels in and 28 down. Erase is the fifth, at 4 x 64 = 256, and the
    // point lies 20 by 30 pixels inside it.
    App->ExpectPixel(40 + 67 + 256 + 20, 100 + 28 + 30, 0xFFFFFFFFu, 2, "erase 1 over black");
    // The blocks blend over the black field; the window's own alpha is not compared.
    struct Row {
        int x, y;
        uint32_t Rgb;
        const char *Why;
    } Rows[] = {
        {40 + 67 + 128 + 20, 100 + 28 + 30, 0x808080u, "depth 0: half white over black"},
        {40 + 67 + 20, 100 + 28 + 30, 0x996633u, "the colour block"},
        {40 + 67 + 192 + 20, 100 + 28 + 30, 0x7F7F7Fu, "specular 0.5"},
    };
    for (const Row &r : Rows) {
        const uint32_t p = App->Pixel(r.x, r.y);
        // Compares the lower three bytes one by one and leaves out the top one, the alpha; 3 steps
        // either way allow for rounding in the blend.
        for (int c = 0; c < 3; c++) {
            EXPECT_NEAR(int((p >> (8 * c)) & 255), int((r.Rgb >> (8 * c)) & 255), 3) << r.Why;
        }
    }
    comms::cWidgets::FreeWidget(P, true);
}

TEST_F(PenPickers, TheFixedLayoutPickerScrollsAboveThreeHundredPixels) {
    for (int k = 0; k < 40; k++) {
        PenFile("textures/patterns/f" + std::to_string(k) + ".mclp");
    }
    ReadLibraries();
    // True when a live child holds a scroll bar and is capped at 300 pixels high, so both halves
    // of the rule are checked at once.
    auto Scrolls = [](BaseWidget *W) {
        for (BaseWidget *c : Live(W)) {
            for (BaseWidget *g : Live(c)) {
                if (dynamic_cast<VScroller *>(g) != nullptr) {
                    return c->Height == 300;
                }
            }
        }
        return false;
    };
    BaseWidget *W = Window();
    Build(W, &PenInterface::DrawPenShapeSubmenu);
    EXPECT_TRUE(Scrolls(W));
    // Goes from the end so that the indexes still to come stay valid, and leaves eight shapes: the
    // six built-in ones and two files. The negative argument still names shape i.
    for (int i = GeneralPen::RadialShapes.Count() - 1; i >= 8; i--) {
        PenInterface::DeletePen(-i);
    }
    Build(W, &PenInterface::DrawPenShapeSubmenu);
    EXPECT_FALSE(Scrolls(W));
}

} // namespace

// An object becomes a pen through the dialog: accepted it adds the pen, closed it adds nothing.
TEST_F(PenPickers, AnObjectGoesThroughTheDialog) {
    // ObjectToPen is not replaced in this test, so the call below reaches the real dialog.
    ReadLibraries();
    const std::string F = Dir.File("textures/patterns/"), Model = Dir.File("in/box.obj");
    fs::create_directories(Dir.File("in"));
    // A cube from -1 to 1 on each axis: eight corners and six four-sided faces, whose corner
    // numbers start at 1 as OBJ requires.
    ASSERT_TRUE(pelmtest::WriteFile(Model, "o box\nv -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\n"
                                           "v 1 1 1\nv -1 1 1\nf 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\n"
                                           "f 3 4 8 7\nf 4 1 5 8\n"));
    // Where the dialog will stand: centred, the preview shrunk to the window.
    const int h = App->Height(), m = UiShellHooks::MenuHeight();
    // Repeats the dialog's own layout, because the clicks below are given in window pixels. A
    // window too short for the menu, the full preview and 100 pixels more gets a shrunken preview
    // of at least 64.
    const int ViewY = h < m + Obj2Pen::ViewSize + 100 ? std::max(h - m - 100, 64) : Obj2Pen::ViewSize;
    const int Left = App->Width() / 2 - Obj2Pen::ViewSize / 2 - 4, Top = h / 2 - ViewY / 2 - 4;
    // The first point closes the dialog at its top right corner, the second accepts just below the
    // preview. Closing comes first, while the folder holds no pen of this object.
    const struct {
        int x, y;
        bool Added;
    } Rows[] = {{Left + 520 - 8, Top - 8, false}, {Left + 36, Top + ViewY + 13, true}};
    // The pen is named after the object and a time stamp.
    auto Pens = [&] {
        // The time stamp cannot be known in advance, so files are counted by their "box_" prefix
        // and extension.
        int n = 0;
        for (const auto &e : fs::directory_iterator(F)) {
            const std::string Name = e.path().filename().string();
            n += Name.rfind("box_", 0) == 0 && e.path().extension() == ".mclp";
        }
        return n;
    };
    for (const auto &r : Rows) {
        const int Before = GeneralPen::RadialShapes.Count();
        // The click is given before the call because AddNewPenShape returns only once the dialog
        // is done; a click after it would come too late.
        App->Click(r.x, r.y);
        EXPECT_EQ(AddNewPenShape(Model.c_str(), true) != nullptr, r.Added);
        EXPECT_EQ(GeneralPen::RadialShapes.Count(), Before + (r.Added ? 1 : 0));
        EXPECT_EQ(Pens(), r.Added ? 1 : 0);
        App->Steps(2);
    }
}
