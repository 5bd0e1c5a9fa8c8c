// The materials list, the folder import, material deletion, the channel menus and the material
// texture panel, in the running program (offscreen) on a scratch library.
#include "app/panels/Materials.h"

#include "app/options/AppOptions.h"
#include "app/panels/ToolPanels.h"
#include "app/render/PlatformShims.h"
#include "app/shell/PenInterface.h"
#include "app/shell/ShellServices.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenLibrary.h"
#include "app/tools/PenMaterials.h"
#include "app/tools/TexturePatternTransform.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ComboBox.h"
#include "app/ui/SimpleSlider.h"
#include "comms/core/cIO.h"

#include "tests/app/ui/UiTestData.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Keyed by address. Looking up a material that was never loaded adds it as false, which the
// deletion test relies on.
std::map<const OnePenStyle *, bool> MtlActive; // loaded by the last call
int MtlSaves = 0, MtlAsked = 0;
// MtlAnswer is the reply to the next question and MtlHeld the state of the Ctrl key; both reach
// the program through hooks.
bool MtlAnswer = true, MtlHeld = false;

void CountActivate(OnePenStyle *m) { MtlActive[m] = true; }
void CountDeActivate(OnePenStyle *m) { MtlActive[m] = false; }
// Counts a save and reports success without writing a file.
bool MtlCountSave() { return ++MtlSaves > 0; }
bool MtlCountedAsk(const char *, const char *) {
    MtlAsked++;
    return MtlAnswer;
}

// Starts the program for each test, then sets its material list, write folder and hooks aside, so
// that a test works on its own materials and a scratch folder. SetUp and TearDown mirror each
// other: whatever one replaces, the other puts back while the program is still up.
class Materials : public ::testing::Test {
protected:
    void SetUp() override {
        App = std::make_unique<pelmtest::OffscreenApp>(800, 600, pelmtest::CopyUiData);
        ASSERT_TRUE(App->IsUp());
        App->Steps(2);
        // Kept as a copy, because the next line replaces the folder. From there on the files a
        // test saves land in the scratch directory.
        KeptWrite = comms::cIO::GetDefaultSourceWriteFolder().ToCharPtr();
        comms::cIO::SetDefaultSourceWriteFolder(Dir.Path().c_str());
        // SavedPens is empty at this point, so the swap both stores the program's materials and
        // leaves an empty list.
        GeneralPen::Pens.Swap(SavedPens);
        KeptPen = GeneralPen::CurrentPen;
        KeptPenPtr = GeneralPen::CurrentPenPtr;
        KeptIcon = AppOptions::MtlIconSize;
        for (int k = 0; k < 4; k++) {
            KeptEnable[k] = GeneralPen::EnableChannel[k];
        }
        MtlActive.clear();
        MtlSaves = MtlAsked = 0;
        MtlAnswer = true;
        MtlHeld = false;
        // Loading, saving and asking are replaced by recorders. A test that needs the real ones
        // calls ResetAll itself.
        cMtlList_Hooks::Activate = CountActivate;
        cMtlList_Hooks::DeActivate = CountDeActivate;
        cMtlList_Hooks::Save = MtlCountSave;
        cPenPicker_Hooks::Ask = MtlCountedAsk;
        cPanel_Hooks::Ctrl = [] { return MtlHeld; };
        // Gives the list its entry 0 and makes it current, so that CurrentPenPtr no longer refers
        // to a material in SavedPens.
        Fill(0);
    }
    void TearDown() override {
        // Deletes the test's materials while they are still in the list; after the swap this would
        // delete the program's own.
        Clear();
        GeneralPen::Pens.Swap(SavedPens);
        GeneralPen::CurrentPen = KeptPen;
        GeneralPen::CurrentPenPtr = KeptPenPtr;
        AppOptions::MtlIconSize = KeptIcon;
        for (int k = 0; k < 4; k++) {
            GeneralPen::EnableChannel[k] = KeptEnable[k];
        }
        cMtlList_Hooks::ResetAll();
        cPenPicker_Hooks::ResetAll();
        cPanel_Hooks::ResetAll();
        KillHashes();
        for (BaseWidget *w : Windows) {
            if (BaseWidget::IsLive(w)) {
                w->Destroy();
            }
        }
        // The write folder returns before the folder list is read again, so the list no longer
        // reflects folders made in the scratch directory.
        comms::cIO::SetDefaultSourceWriteFolder(KeptWrite.c_str());
        GeneralPen::MFolder.ReadFolderInfo();
        GeneralPen::MFolder.CurrentFolder = 0;
        // Comes last, since the lines above still use widgets and lists of the running program.
        App.reset();
    }
    // Deletes the materials and empties the list; a null entry is fine, as deleting null does
    // nothing. CurrentPenPtr is left alone, so the caller has to set it before anything reads it.
    static void Clear() {
        for (int i = 0; i < GeneralPen::Pens.Count(); i++) {
            delete GeneralPen::Pens[i];
        }
        GeneralPen::Pens.Free();
    }
    // Entry 0 and n materials with all three paths; material 0 current.
    static void Fill(int n) {
        Clear();
        // Counts up to and including n, so the list has n + 1 entries. Fill(2) gives entry 0
        // without paths, then m1_0.png, m1_1.png and m1_3.png for entry 1 and the same with m2 for
        // entry 2. The names tell the materials apart when deletion moves their indices.
        for (int i = 0; i <= n; i++) {
            auto *m = new OnePenStyle;
            if (i > 0) {
                for (int k : {0, 1, 3}) {
                    m->TextureNames[k].Assign(("m" + std::to_string(i) + "_" + std::to_string(k) + ".png").c_str());
                }
            }
            GeneralPen::Pens.Add(m);
        }
        GeneralPen::CurrentPen = 0;
        GeneralPen::CurrentPenPtr = GeneralPen::Pens[0];
    }
    // Makes a visible window under the root and notes it in Windows, so that TearDown destroys it
    // if the program has not.
    BaseWidget *Window(float Width, float Height) {
        BaseWidget *W = new BaseWidget;
        W->Width = Width;
        W->Height = Height;
        W->Flags |= WidgetVisible;
        PenInterface::Root->AddSubWidget(W);
        Windows.push_back(W);
        return W;
    }
    // The panel functions fill the current widget, so W is pushed for the length of the call and
    // popped again.
    static void Build(BaseWidget *W, const std::function<void()> &Draw) {
        W->PushCurrentWidget();
        Draw();
        BaseWidget::PopCurrentWidget();
    }
    // The direct children that still exist. A null widget gives an empty list, so callers can pass
    // a failed lookup straight on.
    static std::vector<BaseWidget *> Live(BaseWidget *w) {
        std::vector<BaseWidget *> Out;
        for (int i = 0; w != nullptr && i < w->SubWidgets.Count(); i++) {
            if (BaseWidget::IsLive(w->SubWidgets[i])) {
                Out.push_back(w->SubWidgets[i]);
            }
        }
        return Out;
    }
    // Searches depth first and returns the first live descendant with the name, or null; w itself
    // is not compared.
    static BaseWidget *Named(BaseWidget *w, const char *Name) {
        for (BaseWidget *c : Live(w)) {
            if (c->Name == Name) {
                return c;
            }
            if (BaseWidget *d = Named(c, Name)) {
                return d;
            }
        }
        return nullptr;
    }
    // Counts at every depth below w, without w itself. The dynamic_cast also counts classes
    // derived from T.
    template <class T> static int CountOf(BaseWidget *w) {
        int n = 0;
        for (BaseWidget *c : Live(w)) {
            n += dynamic_cast<T *>(c) != nullptr ? 1 : 0;
            n += CountOf<T>(c);
        }
        return n;
    }
    // The grid's container: the live child holding the cells.
    static BaseWidget *Grid(BaseWidget *W) {
        // The container is recognised by its first child being a PanelWidget, so an empty one is
        // not found.
        for (BaseWidget *c : Live(W)) {
            if (c->SubWidgets.Count() > 0 && dynamic_cast<PanelWidget *>(c->SubWidgets[0])) {
                return c;
            }
        }
        return nullptr;
    }
    // Makes a small grey picture and any folders it needs. It returns false when ImageMagick
    // cannot run, which lets the caller skip its test.
    bool Picture(const std::string &Path) {
        fs::create_directories(fs::path(Path).parent_path());
        return std::system(("convert -size 8x8 xc:gray -depth 8 '" + Path + "' 2>/dev/null").c_str()) == 0;
    }

    std::unique_ptr<pelmtest::OffscreenApp> App;
    pelmtest::TempDir Dir;
    std::string KeptWrite;
    DynArray<OnePenStyle *> SavedPens;
    int KeptPen = 0, KeptIcon = 0;
    OnePenStyle *KeptPenPtr = nullptr;
    bool KeptEnable[4] = {};
    std::vector<BaseWidget *> Windows;
};

// Keeps empty paths empty, so that a slot without a file compares equal to "".
std::string FileOf(const std::string &p) { return p.empty() ? "" : fs::path(p).filename().string(); }

} // namespace

TEST_F(Materials, TheGridPutsEntryZeroRightAndRebuildsOnlyWithItsKey) {
    AppOptions::MtlIconSize = 1; // 32-pixel cells: 112 pixels give three columns
    // 16 pixels go to the margin: (112 - 16) / 32 = 3 columns.
    BaseWidget *W = Window(112, 200);
    Build(W, [] { PenInterface::CreateMtlList(); });
    BaseWidget *Box = Grid(W);
    ASSERT_NE(Box, nullptr);
    std::vector<BaseWidget *> Cells;
    for (BaseWidget *c : Live(Box)) {
        if (dynamic_cast<PanelWidget *>(c) != nullptr || dynamic_cast<DrawTexRect *>(c) != nullptr) {
            Cells.push_back(c);
        }
    }
    ASSERT_EQ(Cells.size(), 2u) << "entry 0 and the add button";
    // The row fills from the right: the third column starts at 2 * 32 = 64 and the one before it
    // at 32.
    EXPECT_EQ(Cells[0]->X, 64) << "entry 0 at the right of one row";
    EXPECT_EQ(Cells[1]->X, 32) << "the add button left of it";
    EXPECT_EQ(Cells[0]->Y, Cells[1]->Y);

    // The rows build on one another, and the first relies on the build made above. Each draws once
    // after its change and looks at whether MtlListBuilds moved. InvalidateSet(2) reaches this
    // list, while set 0 leaves it alone.
    struct Row {
        std::function<void()> Change;
        bool Rebuilds;
        const char *Why;
    } Rows[] = {
        {[] {}, false, "nothing changed"},
        {[&] { W->Width = 150; }, true, "the width"},
        {[&] { W->Height = 210; }, true, "the height"},
        {[] { PenInterface::AssignIconSize(3, 2); }, true, "the material icon size"},
        {[] { AppOptions::MaskIconSize++; }, true, "the mask icon size"},
        {[] { Fill(2); }, true, "the count"},
        {[] { PenInterface::SelectCurrentMtl(2); }, true, "the current material"},
        {[] { GeneralPen::EnableChannel[1] = !GeneralPen::EnableChannel[1]; }, false, "a channel switch"},
        {[] { InvalidateSet(2); }, true, "InvalidateSet"},
        {[] { InvalidateSet(0); }, false, "another set"},
    };
    // The mask icon size is not restored by the fixture, so this test keeps it and puts it back
    // after the loop.
    const int KeptMask = AppOptions::MaskIconSize;
    for (const Row &r : Rows) {
        const int Before = MtlListBuilds;
        r.Change();
        Build(W, [] { PenInterface::CreateMtlList(); });
        EXPECT_EQ(MtlListBuilds - Before, r.Rebuilds ? 1 : 0) << r.Why;
    }
    AppOptions::MaskIconSize = KeptMask;

    // Checks the column count alone: 47 pixels leave 31, less than one cell of 32, and still give
    // one column; 16 pixels leave nothing and give one as well; 144 pixels leave 128, two cells of
    // 64.
    struct Narrow {
        float Width;
        int Size, Columns;
    } Narrows[] = {{16 + 16 * 2 - 1, 1, 1}, {16, 3, 1}, {16 + 64 * 2, 3, 2}};
    for (const Narrow &n : Narrows) {
        EXPECT_EQ(MakePickerGrid(n.Width, 3, 16 * (n.Size + 1)).Columns, n.Columns) << n.Width;
    }
}

TEST_F(Materials, CellsShowTheirLookAsTheMaterialHasIt) {
    Fill(3);
    GeneralPen::Pens[2]->TextureNames[3].Assign(""); // depth and colour only
    GeneralPen::Pens[3]->TextureNames[0].Assign("");
    GeneralPen::Pens[3]->TextureNames[1].Assign(""); // specular only
    // A made-up texture id. It is enough here because the test reads the computed look and draws
    // nothing; the last line takes it off again before the material is deleted.
    GeneralPen::Pens[1]->PreviewTexture = 7;
    // Entry 3 becomes a new material with a specular path alone, and a null goes in behind it as
    // entry 4. Until the slot is assigned again it holds a freed address, so nothing may read the
    // list in between.
    delete GeneralPen::Pens[3];
    GeneralPen::Pens.Add(nullptr); // index 4: no material object
    GeneralPen::Pens[3] = new OnePenStyle;
    GeneralPen::Pens[3]->TextureNames[3].Assign("shine.png");
    PenInterface::SelectCurrentMtl(1);

    // Cell is -1 when no cell of the picture sheet is used, and a tint of 0 goes with an entry
    // that has no preview. Marks lists the small channel signs: 57 for depth, 58 for colour, 59
    // for specular. Entry 1 has all three paths but shows its preview instead, so its list is
    // empty.
    struct Row {
        int Index;
        bool Draws, BaseSheet;
        int Cell;
        uint32_t Tint;
        std::vector<int> Marks;
        bool Selected;
        const char *Why;
    } Rows[] = {
        {5, false, false, -1, 0, {}, false, "past the list"},
        {4, true, false, 4, 0xFFFFFFFFu, {}, false, "no material object"},
        {0, true, true, 0, 0x60FFFFFFu, {}, false, "the no-material entry"},
        {1, true, false, -1, 0xFFFFFFFFu, {}, true, "all three paths, a preview, current"},
        {-1, true, false, -1, 0xFFFFFFFFu, {}, true, "-1 is the current one"},
        {2, true, false, -1, 0u, {57, 58}, false, "depth and colour marks, no preview"},
        {3, true, false, -1, 0u, {59}, false, "the specular mark alone"},
    };
    for (const Row &r : Rows) {
        const MtlCellLook l = MtlCellOf(r.Index);
        EXPECT_EQ(l.Draws, r.Draws) << r.Why;
        // When nothing is drawn the other fields carry no meaning and are not compared.
        if (!r.Draws) {
            continue;
        }
        EXPECT_EQ(l.BaseSheet, r.BaseSheet) << r.Why;
        EXPECT_EQ(l.Cell, r.Cell) << r.Why;
        EXPECT_EQ(l.Tint, r.Tint) << r.Why;
        EXPECT_EQ(l.Marks, r.Marks) << r.Why;
        EXPECT_EQ(l.Selected, r.Selected) << r.Why;
    }
    GeneralPen::Pens[1]->PreviewTexture = -1;
}

// Works on names alone: no program runs and none of the files has to exist.
TEST(MaterialFiles, SuffixesGroupFilesIntoMaterials) {
    struct Row {
        // A name without its suffix is the material it belongs to, and an empty string in Groups
        // is a slot without a file. In the wall row one file carries two suffixes and fills two
        // slots. In the last row x_color.bmp displaces x_color.png, and the displaced file doesn't
        // become a material of its own, so two groups remain.
        std::vector<std::string> Files;
        std::vector<std::vector<std::string>> Groups; // {depth, colour, specular} names
        const char *Why;
    } Rows[] = {
        {{"d/rock_COLOR.png", "d/rock_DISPL.png", "d/rock_SPEC.png", "d/rock_prv.png"},
         {{"rock_DISPL.png", "rock_COLOR.png", "rock_SPEC.png"}},
         "three channels, the preview ignored"},
        {{"d/leaf_alpha.tga"}, {{"leaf_alpha.tga", "", ""}}, "ALPHA feeds depth"},
        {{"d/grass.jpg"}, {{"", "grass.jpg", ""}}, "no suffix: colour"},
        {{"d/wall_color_spec.jpg", "d/wall_depth.jpg"},
         {{"wall_depth.jpg", "wall_color_spec.jpg", "wall_color_spec.jpg"}},
         "every suffix of a name, in table order"},
        {{"d/STONE_BUMP.PNG", "d/stone_clr.TGA"}, {{"STONE_BUMP.PNG", "stone_clr.TGA", ""}}, "upper-case extensions"},
        {{"d/a_prv.png", "d/notes.txt", "d/b_PRV_x.png"}, {}, "previews and other files make nothing"},
        {{"d/x_color.png", "d/x_depth.png", "d/y.png", "d/x_color.bmp"},
         {{"x_depth.png", "x_color.bmp", ""}, {"", "y.png", ""}},
         "the last match of a slot wins and no file feeds two materials"},
    };
    for (const Row &r : Rows) {
        const std::vector<MtlFileGroup> g = GroupMaterialFiles(r.Files);
        // Must stop the test on a wrong count, because the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(g.size(), r.Groups.size()) << r.Why;
        for (size_t i = 0; i < g.size(); i++) {
            // The three slots follow each other here, unlike a material's TextureNames, where
            // specular is at 3.
            for (int s = 0; s < 3; s++) {
                EXPECT_EQ(FileOf(g[i].Slots[s]), r.Groups[i][s]) << r.Why << " group " << i << " slot " << s;
            }
        }
    }
}

TEST_F(Materials, AFolderImportBecomesASavedAndReselectedMaterialFolder) {
    const std::string Src = Dir.File("import/rocks/");
    // Five files that should make two materials: rock from three of them, grass from one, and
    // nothing from the preview.
    for (const char *f : {"rock_DISPL.png", "rock_COLOR.png", "rock_SPEC.png", "rock_prv.png", "grass.png"}) {
        if (!Picture(Src + f)) {
            GTEST_SKIP() << "ImageMagick's convert is missing";
        }
    }
    // With the recorder in place no file would be written, and this test reads back what was
    // saved.
    cMtlList_Hooks::ResetAll(); // real saving and loading
    // Reads the folders again now that the write folder is the scratch directory, then starts from
    // the first one.
    GeneralPen::MFolder.ReadFolderInfo();
    GeneralPen::MFolder.SetCurrentFolder(0);
    EXPECT_FALSE(ImportMaterialFolder(2, "C:/a.png")) << "a folder part of three characters";
    // One file is named, but its whole folder is imported, which is why grass appears as well. The
    // new material folder is named after the last part of the path, "rocks".
    ASSERT_TRUE(ImportMaterialFolder(2, Src + "rock_COLOR.png"));
    EXPECT_STREQ(GeneralPen::MFolder.GetFolderShortName(GeneralPen::MFolder.CurrentFolder), "rocks");
    ASSERT_EQ(GeneralPen::Pens.Count(), 3) << "entry 0, grass and rock, reloaded from the saved folder";
    std::vector<std::string> Names;
    for (int i = 1; i < 3; i++) {
        const OnePenStyle *m = GeneralPen::Pens[i];
        // Joined as depth|colour|specular, so a material with a colour texture alone reads
        // "|grass.png|".
        Names.push_back(FileOf(m->TextureNames[0].cpchar()) + "|" + FileOf(m->TextureNames[1].cpchar()) + "|" +
                        FileOf(m->TextureNames[3].cpchar()));
    }
    EXPECT_EQ(Names, (std::vector<std::string>{"|grass.png|", "rock_DISPL.png|rock_COLOR.png|rock_SPEC.png"}));
    EXPECT_TRUE(fs::exists(fs::path(comms::cIO::ResolveReadPath(GeneralPen::MFolder.GetCurrFolder()).ToCharPtr()) /
                           "0001.xml"));
}

TEST_F(Materials, DeletionKeepsTheRightMaterialCurrentAndReleasesTheOthers) {
    // Count includes entry 0, so Fill(3) starts with 4 and a deletion leaves 3. SameAs names the
    // current material by its file, because indices shift: with 3 current, deleting 1 moves it to
    // index 2, but its file is still m3_1.png. Deleting the current last one selects the new last,
    // whereas CloseCurMtl in the same place goes back to entry 0.
    struct Row {
        int Current;
        std::function<void()> Do;
        int Count, NowCurrent;
        const char *SameAs; // the file of the material now current
        const char *Why;
    } Rows[] = {
        {3, [] { PenInterface::DeleteMtl(3); }, 3, 2, "m2_1.png", "the current last: the new last"},
        {3, [] { PenInterface::CloseCurMtl(); }, 3, 0, "", "closing the last: material 0"},
        {3, [] { PenInterface::DeleteMtl(1); }, 3, 2, "m3_1.png", "one before the current: the same stays"},
        {2, [] { PenInterface::DeleteMtl(1); }, 3, 1, "m2_1.png", "one before a middle current: the same stays"},
        {1, [] { PenInterface::DeleteMtl(2); }, 3, 1, "m1_1.png", "one after the current"},
        {2, [] { PenInterface::DeleteMtl(0); }, 4, 2, "m2_1.png", "material 0 never"},
        {2, [] { PenInterface::CloseCurMtl(); }, 3, 2, "m3_1.png", "closing the middle: the next"},
    };
    for (const Row &r : Rows) {
        Fill(3);
        // The record is keyed by address, and a new material may get the address of a deleted one,
        // so old entries must not survive into the next row.
        MtlActive.clear();
        PenInterface::SelectCurrentMtl(r.Current);
        r.Do();
        ASSERT_EQ(GeneralPen::Pens.Count(), r.Count) << r.Why;
        EXPECT_EQ(GeneralPen::CurrentPen, r.NowCurrent) << r.Why;
        // The index and the pointer have to move together; code that uses one must find the same
        // material through the other.
        EXPECT_EQ(GeneralPen::CurrentPenPtr, GeneralPen::Pens[GeneralPen::CurrentPen]) << r.Why;
        EXPECT_STREQ(GeneralPen::CurrentPenPtr->TextureNames[1].cpchar(), r.SameAs) << r.Why;
        for (int i = 0; i < GeneralPen::Pens.Count(); i++) {
            const OnePenStyle *m = GeneralPen::Pens[i];
            // Exactly the current material may be loaded: the new one must have been activated and
            // the others released or never loaded.
            EXPECT_EQ(MtlActive[m], i == GeneralPen::CurrentPen) << r.Why << ": material " << i;
        }
    }
    Fill(2);
    PenInterface::SelectCurrentMtl(2);
    // The deletions above were answered yes. Now the question is still asked once, but the answer
    // is no.
    MtlAnswer = false;
    const int Before = MtlAsked;
    PenInterface::DeleteMtl(1);
    EXPECT_EQ(MtlAsked - Before, 1);
    EXPECT_EQ(GeneralPen::Pens.Count(), 3) << "a declined question deletes nothing";
}

TEST_F(Materials, ChannelMenusAreBuiltOnceAndPanelsOnlyOnTheirKey) {
    // Indexed by channel; the 0 at index 2 fills the gap between colour and specular and is not
    // tested.
    const int Heights[4] = {116, 88, 0, 92};
    for (int c : {0, 1, 3}) {
        EXPECT_EQ(PatternMenuHeight(c), Heights[c]) << c;
        BaseWidget *Host = Window(32, 32);
        BaseWidget *Frame = Window(32, 32);
        // Drawn twice on purpose: the second draw has to find the menu from the first, or the
        // frame would hold two.
        for (int k = 0; k < 2; k++) {
            Build(Frame, [&] { PenInterface::CreatePatternMenu(c, intptr_t(Host), PenInterface::StdShader); });
        }
        ASSERT_EQ(Live(Frame).size(), 1u) << "built once, channel " << c;
        EXPECT_EQ(Live(Frame)[0]->Height, Heights[c]);
        EXPECT_EQ(Live(Frame)[0]->Width, 240);
        EXPECT_EQ(CountOf<SimpleSlider>(Frame), ChannelSliderCount(c));
    }

    BaseWidget *P = Window(200, 300);
    // P serves both as the window being filled and as the host passed along.
    const auto Draw = [&] { Build(P, [&] { PenInterface::CreateResizablePatternMenu(1, intptr_t(P), 0); }); };
    struct Row {
        std::function<void()> Change;
        bool Rebuilds;
        // The rows follow each other without being undone. Size, palette length and page force a
        // rebuild; values that the built controls merely show don't.
        const char *Why;
    } Rows[] = {
        {[] {}, true, "the first draw"},
        {[] {}, false, "nothing changed"},
        {[&] { P->Width = 240; }, true, "the width"},
        {[&] { P->Height = 320; }, true, "the height"},
        {[] { GeneralPen::Palette.Add(0xFF00FF00u); }, true, "the palette's size"},
        {[] { BasicTool::CurrentPage++; }, true, "the page"},
        {[] { GeneralPen::ColorUsage = 2; }, false, "a value the panel shows"},
        {[] { PenInterface::SelectCurrentMtl(0); }, false, "the current material"},
    };
    const int KeptPage = BasicTool::CurrentPage;
    for (const Row &r : Rows) {
        const int Before = ChannelPanelBuilds[1];
        r.Change();
        Draw();
        EXPECT_EQ(ChannelPanelBuilds[1] - Before, r.Rebuilds ? 1 : 0) << r.Why;
    }
    BasicTool::CurrentPage = KeptPage;
    // Takes off the colour that the palette row appended, which is the last one.
    GeneralPen::Palette.Del(GeneralPen::Palette.Count() - 1, 1);
    EXPECT_STREQ(P->Name.cpchar(), "ColorChannel");
    EXPECT_NE(Named(P, "$MtlDisable"), nullptr);
    EXPECT_EQ(Named(P, "$MtlDisable")->X, 40) << "the colour panel's buttons right of the swatches";
    // Entry 0 has no texture to open or show, so these two buttons are hidden instead of left out.
    EXPECT_FALSE(Named(P, "$MtlOpen")->IsVisible()) << "no open button for material 0";
    EXPECT_FALSE(Named(P, "$MtlTex")->IsVisible());
    Fill(1);
    PenInterface::SelectCurrentMtl(1);
    // The change of material alone causes no rebuild, as the table above shows, so this draw has
    // to update the visibility of buttons that already exist.
    Draw();
    EXPECT_TRUE(Named(P, "$MtlOpen")->IsVisible());
    EXPECT_TRUE(Named(P, "$MtlTex")->IsVisible());
}

TEST_F(Materials, ChannelButtonsSwitchTheChannelAndSave) {
    Fill(1);
    PenInterface::SelectCurrentMtl(1);
    OnePenStyle *m = GeneralPen::Pens[1];
    // Enabled is the pen's switch for the channel, and UsesTexture the material's own flag. The
    // rows run on from each other: disabling changes the first and leaves the second as it was,
    // true in the first row and false in the last, where the blank before it had cleared it.
    // SelectBlank takes 0 for blank and 1 for texture.
    struct Row {
        std::function<bool()> Press;
        int Channel;
        bool Enabled, UsesTexture;
        const char *Why;
    } Rows[] = {
        {[] { return PenInterface::DisablePattern(0); }, 0, false, true, "disable"},
        {[] { return PenInterface::SelectBlank(0, 0); }, 0, true, false, "blank"},
        {[] { return PenInterface::SelectBlank(0, 1); }, 0, true, true, "texture"},
        {[] { return PenInterface::SelectBlank(3, 0); }, 3, true, false, "blank specular"},
        {[] { return PenInterface::DisablePattern(3); }, 3, false, false, "disable specular"},
    };
    for (const Row &r : Rows) {
        const int Before = MtlSaves;
        EXPECT_TRUE(r.Press()) << r.Why;
        EXPECT_EQ(GeneralPen::EnableChannel[r.Channel], r.Enabled) << r.Why;
        EXPECT_EQ(m->ChannelEnabled[r.Channel], r.UsesTexture) << r.Why;
        // One press makes one save, even though two flags may change.
        EXPECT_EQ(MtlSaves - Before, 1) << r.Why;
    }
    // The channels are numbered 0 to 3, so 4 is refused.
    EXPECT_FALSE(PenInterface::DisablePattern(4)) << "no such channel";
}

TEST_F(Materials, TheTexturePanelFollowsItsSwitches) {
    struct Op {
        float Opacity;
        int Line;
    } Ops[] = {{0.3f, 4}, {0.0f, 0}, {1.0f, 11}, {0.125f, 1}, {0.27f, 4}};
    for (const Op &o : Ops) {
        EXPECT_EQ(OpacityLine(o.Opacity), o.Line) << o.Opacity;
    }
    // The panel is 604 pixels wide and is centred in what the left toolset leaves free: 100 + (900
    // - 604) / 2 = 248. The next case starts at 200 and subtracts the root's position: 200 + 50 +
    // 73 - 10 = 313.
    EXPECT_FLOAT_EQ(MtlPanelX(0, 1000, 100, 0), 100 + (900 - 604) * 0.5f) << "no free dock: the viewport";
    EXPECT_FLOAT_EQ(MtlPanelX(200, 800, 50, 10), 200 + 50 + (750 - 604) * 0.5f - 10) << "over the free dock area";

    // A reference to the program's own setting, so writing More changes the panel's next build;
    // the old value goes back once the sliders are counted.
    bool &More = *cTool_Services::ExtendedMtlOp();
    const bool KeptMore = More;
    More = false;
    PenInterface::CreateMtlOpacityControl();
    BaseWidget *W = PenInterface::MtlOpacity;
    ASSERT_NE(W, nullptr);
    EXPECT_EQ(W->Y, PenInterface::MenuHeight + 20);
    EXPECT_EQ(W->Height, 16 + 41);
    EXPECT_EQ(CountOf<SimpleSlider>(W), 0);
    auto *Op = dynamic_cast<ComboBox *>(Named(W, "$Opacity"));
    ASSERT_NE(Op, nullptr);
    EXPECT_EQ(Op->GetElmCount(), 12);
    EXPECT_EQ(*Op->Value, 4) << "30 % for 0.3";
    // The mapping control depends on the active tool, so the test compares against what that tool
    // reports.
    EXPECT_EQ(Named(W, "$Mapping") != nullptr, BasicTool::ActiveTool()->SupportsCubeMapping());
    More = true;
    PenInterface::CreateMtlOpacityControl();
    // Passes when the old panel is gone, has been replaced or has changed its height. W may
    // therefore point to a destroyed widget, and it is read anew on the next line before further
    // use.
    EXPECT_FALSE(BaseWidget::IsLive(W) && W == PenInterface::MtlOpacity && W->Height == 16 + 41);
    W = PenInterface::MtlOpacity;
    EXPECT_EQ(W->Height, 16 + 95);
    EXPECT_EQ(CountOf<SimpleSlider>(W), 6) << "More shows the six adjustments";
    More = KeptMore;

    // Ctrl+H over the preview button cycles its label.
    BaseWidget *Prev = Named(W, "$TexPreview");
    ASSERT_NE(Prev, nullptr);
    const int KeptHide = GeneralPen::HideTexPreview;
    GeneralPen::HideTexPreview = 0;
    const int KeptKey = Widgets::lastKey;
    Widgets::lastKey = 72;
    std::vector<std::string> Labels;
    // Starting from 0, each press with Ctrl goes one label on and the third comes back to "Show".
    // The press without Ctrl leaves "Auto" standing.
    for (bool Ctrl : {true, true, false, true}) {
        MtlHeld = Ctrl;
        // The button is made current for both calls, as the key handler works on the widget under
        // way rather than on an argument.
        Prev->PushCurrentWidget();
        Prev->CallCallbacks(WM_KeyDown);
        PenInterface::ShowHideTex();
        BaseWidget::PopCurrentWidget();
        Labels.push_back(static_cast<TextWidget *>(Prev)->Text.cpchar());
    }
    EXPECT_EQ(Labels, (std::vector<std::string>{"Hide", "Auto", "Auto", "Show"}));
    Widgets::lastKey = KeptKey;
    GeneralPen::HideTexPreview = KeptHide;

    // Flips and reset act on the mask's projection with navigation type 1, else the material's.
    const int KeptType = PenInterface::MtlNavyType;
    for (int Type : {0, 1}) {
        PenInterface::MtlNavyType = Type;
        // On is the projection the buttons should act on for this navigation type, and Off the one
        // they must leave alone.
        TexturePatternTransform &On = Type == 1 ? TransMask : TransMtl, &Off = Type == 1 ? TransMtl : TransMask;
        for (bool (*Press)() : {&PenInterface::FlipTexX, &PenInterface::FlipTexY, &PenInterface::ResetTex}) {
            // Both matrices start equal before each press, so one saved copy serves to check that
            // Off stayed and that a flip changed On.
            On.UVMatrix = comms::cMat4::Translation(3.0f, 4.0f, 0.0f);
            Off.UVMatrix = On.UVMatrix;
            const comms::cMat4 Was = On.UVMatrix;
            EXPECT_TRUE(Press());
            EXPECT_TRUE(Off.UVMatrix == Was) << Type;
            // A change is demanded of the two flips; for ResetTex the loop checks its result and
            // that Off is untouched.
            if (Press != &PenInterface::ResetTex) {
                EXPECT_FALSE(On.UVMatrix == Was) << Type;
            }
        }
    }
    PenInterface::MtlNavyType = KeptType;
}

// The view menu's background and panorama lines ask for a picture with the texture chooser and
// take the chosen one.
TEST_F(Materials, TheBackgroundAndPanoramaLinesOpenTheTextureChooser) {
    // Static because the stub below is a lambda without captures, as a plain function pointer
    // needs. Static data also survives a repeated run of the test, hence the clear.
    static std::vector<std::string> Asked;
    static std::string Picture;
    Asked.clear();
    Picture = pelmtest::SourceDir() + "/data/Textures/checker0.tga";
    auto *KeptDialog = cShell_Services::ShowFileDialog;
    // Plays a user who accepts at once: it notes the first extension offered, fills in the path
    // and returns true.
    cShell_Services::ShowFileDialog = [](BasicFileDialog &d, DString &) {
        Asked.push_back(d.Extensions.Count() > 0 ? d.Extensions[0].ToCharPtr() : "");
        d.FilePath = Picture.c_str();
        return true;
    };
    const int KeptBack = AppOptions::BackgrImage, KeptSky = AppOptions::SkyBoxImage, KeptUse = AppOptions::UseBackgrImage;
    // Slot refers to the option itself, so the loop can empty it and then see the menu line fill
    // it. Use is the value the same line must give UseBackgrImage: 1 for the background, 2 for the
    // panorama.
    struct Row {
        int Code;
        int32_t &Slot;
        int Use;
    } Rows[] = {{262, AppOptions::BackgrImage, 1}, {263, AppOptions::SkyBoxImage, 2}};
    for (const Row &r : Rows) {
        // Emptied first, so that a picture chosen earlier cannot pass for the new one.
        r.Slot = -1;
        EXPECT_TRUE(PenInterface::instance()->SelView(r.Code));
        EXPECT_NE(r.Slot, -1) << r.Code;
        EXPECT_EQ(AppOptions::UseBackgrImage, r.Use) << r.Code;
    }
    // One entry for each line: the chooser opened exactly once per line, with tga as its first
    // extension.
    EXPECT_EQ(Asked, (std::vector<std::string>{"tga", "tga"}));
    cShell_Services::ShowFileDialog = KeptDialog;
    AppOptions::BackgrImage = KeptBack, AppOptions::SkyBoxImage = KeptSky, AppOptions::UseBackgrImage = KeptUse;
}
