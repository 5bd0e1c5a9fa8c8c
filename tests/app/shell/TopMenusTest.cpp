// The top menus on the real interface (offscreen): the "$" line names of every menu for the
// scene kinds against golden lists, the check lines and their groups, the default hotkeys,
// the Help and Extra menus with a test language and a fake "xdg-open" first on PATH, and the
// about box. With PELM_WRITE_GOLDEN set (run alone) the golden test writes its files.
#include "app/MC/voxel/VolumeObject.h"
#include "app/core/bitset.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/scene/MeshImport.h"
#include "app/shell/Hotkeys.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/MenuServices.h"
#include "app/shell/PenInterface.h"
#include "app/shell/ShellServices.h"
#include "app/shell/TopMenus.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/KeyState.h"
#include "app/ui/PropPanel.h"
#include "app/ui/TextManager.h"
#include "app/ui/TextMenu.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"

#include "tests/app/shell/InterfaceFixture.h"

#include <SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace shelltest;

namespace {

// A tool of a given page, with a name of choice (the voxel tool's, for one).
class PageTool : public RecordingTool {
public:
    // Page is a plain field, so a case moves the installed tool to another page by assigning a
    // string. The pointer itself is returned, so give it text that outlives the tool's use, such
    // as a literal.
    const char *GetPageID() override { return Page; }
    const char *Page = "Paint";
};

// The first live line named Name under Widget, searched depth first; null when none.
TextWidget *FindLine(BaseWidget *Widget, const char *Name) {
    // Accepting null lets lookups be nested: when the outer FindLine finds nothing, the inner call
    // gives null as well instead of reading through a null widget.
    if (Widget == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < Widget->SubWidgets.Count(); i++) {
        BaseWidget *c = Widget->SubWidgets[i];
        // A child that is not live is passed over together with everything under it, so a line
        // below it is not found even when its name matches.
        if (!BaseWidget::IsLive(c)) {
            continue;
        }
        TextWidget *t = dynamic_cast<TextWidget *>(c);
        if (t != nullptr && std::strcmp(t->Name.cpchar(), Name) == 0) {
            return t;
        }
        // The child's own name is tested before its subtree, and its subtree before the next
        // sibling. When a name occurs twice, as "$FlipPtexQuads" does, a search from the bar gives
        // the first one; to reach the other, start from the line that holds it.
        if (TextWidget *Deeper = FindLine(c, Name)) {
            return Deeper;
        }
    }
    return nullptr;
}

// The bar's header of the menu whose text key is Key; null when none.
BaseWidget *Header(const char *Key) {
    BaseWidget *Bar = PenInterface::TopMenuPanel;
    for (int i = 0; Bar != nullptr && i < Bar->SubWidgets.Count(); i++) {
        TextWidget *h = dynamic_cast<TextWidget *>(Bar->SubWidgets[i]);
        // The comparison is on the text shown, looked up now. A header built before its language
        // text was changed no longer matches until the bar is built again.
        if (h != nullptr && BaseWidget::IsLive(h) && std::strcmp(h->Text.cpchar(), TextManager::GetText(Key)) == 0) {
            return h;
        }
    }
    return nullptr;
}

// The "$" names of a menu's lines in order, submenu lines indented under their line.
void Walk(TextMenu *Menu, const std::string &Indent, std::vector<std::string> &Out) {
    // Callers hand in the bare result of a dynamic_cast, so a child widget that is not a menu
    // arrives as null and adds nothing.
    if (Menu == nullptr || Menu->Frame == nullptr) {
        return;
    }
    for (int i = 0; i < Menu->Frame->SubWidgets.Count(); i++) {
        TextWidget *t = dynamic_cast<TextWidget *>(Menu->Frame->SubWidgets[i]);
        // A widget whose name lacks the leading "$" is left out along with any submenu it holds,
        // which keeps the golden lists to the named lines.
        if (t == nullptr || !BaseWidget::IsLive(t) || t->Name.cpchar()[0] != '$') {
            continue;
        }
        Out.push_back(Indent + t->Name.cpchar());
        for (int k = 0; k < t->SubWidgets.Count(); k++) {
            // The indent grows by two spaces per level: a line "$A" whose submenu holds "$B" gives
            // "$A" and then "  $B".
            Walk(dynamic_cast<TextMenu *>(t->SubWidgets[k]), Indent + "  ", Out);
        }
    }
}

// Every header of the bar ("[text]") followed by its menu's lines.
std::vector<std::string> BarLines() {
    std::vector<std::string> Out;
    BaseWidget *Bar = PenInterface::TopMenuPanel;
    for (int i = 0; Bar != nullptr && i < Bar->SubWidgets.Count(); i++) {
        TextWidget *h = dynamic_cast<TextWidget *>(Bar->SubWidgets[i]);
        // The bar may hold widgets without a menu; they get no "[text]" entry, so the lists name
        // the headers that carry one.
        if (h == nullptr || !BaseWidget::IsLive(h) || !HoldsMenu(h)) {
            continue;
        }
        Out.push_back(std::string("[") + h->Text.cpchar() + "]");
        for (int k = 0; k < h->SubWidgets.Count(); k++) {
            Walk(dynamic_cast<TextMenu *>(h->SubWidgets[k]), "", Out);
        }
    }
    return Out;
}

std::string Joined(const std::vector<std::string> &Lines) {
    std::string s;
    for (const std::string &l : Lines) {
        // The last line gets its newline too, and an empty list gives an empty string. The golden
        // files are compared whole, so they must end in the same way.
        s += l + "\n";
    }
    return s;
}

// Gives the language text of Key the value Text (the item is made by the first lookup).
void SetText(const char *Key, const char *Text) {
    TextManager::GetText(Key);
    // The loop goes on after a match, so if several items share the ID they all get the text.
    for (int i = 0; i < TextManager::Text.Count(); i++) {
        TextItem *t = TextManager::Text[i];
        if (t != nullptr && std::strcmp(t->ID.cpchar(), Key) == 0) {
            t->Text.Assign(Text);
        }
    }
}

// These lists are globals because the hooks that fill them are plain function pointers: a lambda
// without captures cannot reach the fixture. SetUp empties them, so each test reads its own
// entries.
std::vector<std::string> Ran;
std::vector<std::string> Logged;
std::vector<std::string> Boxes;

// Keeps the tests from disturbing one another through the program's static state. SetUp saves
// options and hooks, Start moves the scene of the process aside and builds the interface for an
// empty one, and TearDown undoes both. A test that changes another static must save and restore
// it, here or by itself.
class MenuApp : public InterfaceApp {
public:
    // The scene cases below reach the helpers through the fixture.
    using InterfaceApp::App;
    void SetUp() override {
        InterfaceApp::SetUp();
        cInterface_Services::FillTopMenu = PenInterface::FillTopMenu;
        Ran.clear();
        Logged.clear();
        Boxes.clear();
        KeptLog = comms::cCoreHooks::LogLine;
        KeptBox = HelpHooks::ShowBox;
        KeptExec = PlatformShims_Services::Exec;
        // Swapping with the still empty Kept.Recent takes the list away and leaves an empty one
        // for the test, without copying entries or changing who owns them.
        Kept.Recent.Swap(AppOptions::RecentFiles);
        Kept.LowPoly = GeneralPen::ViewLoPoly;
        Kept.Flip = AppOptions::FlipPtexQuads;
        Kept.Grids = {AppOptions::RareGrid, AppOptions::NormalGrid, AppOptions::DenseGrid, AppOptions::CustomGrid};
        Kept.Nm = {PenInterface::SaveSpecInNM, PenInterface::SaveDispInNM, PenInterface::DontUseAnphaInNM,
                   PenInterface::DontUseAnphaAtAll};
        Kept.Page = BasicTool::CurrentPage;
        Kept.UpdatePage = AppOptions::UpdatePage.cpchar();
    }
    void TearDown() override {
        // Paged is a member of this fixture, so its address must leave the static tool list before
        // the fixture is destroyed. Counting down keeps the remaining indices valid after a
        // removal.
        for (int i = BasicTool::Tools.Count() - 1; i >= 0; i--) {
            if (BasicTool::Tools[i] == &Paged) {
                BasicTool::Tools.Del(i, 1);
            }
        }
        // PaintStore and PatchSpace may point at members of the fixture, which the targets do not
        // own. They are cleared first so that no target is deleted while still holding such a
        // pointer.
        for (int i = 0; i < PMS.RenderTargets.Count(); i++) {
            PMS.RenderTargets[i]->PaintStore = nullptr;
            PMS.RenderTargets[i]->PatchSpace = nullptr;
        }
        PMS.RenderTargets.DeleteAll();
        PMS.Faces.Clear();
        PMS.StoredPath = comms::cStr();
        // Stashed is set by Start after Kept holds the scene. In a test that never got there
        // Kept.Obj is still null, and copying it back would lose the current CurVObj.
        if (Stashed) {
            PMS.Faces.Swap(Kept.Faces);
            PMS.RenderTargets.Swap(Kept.Targets);
            PMS.StoredPath = Kept.StoredPath;
            CurVObj = Kept.Obj;
        }
        InterfaceApp::TearDown();
        cMenu_Services::ResetAll();
        // The hooks go back after the base TearDown, so whatever that still runs meets the hooks
        // of the test.
        comms::cCoreHooks::LogLine = KeptLog;
        HelpHooks::ShowBox = KeptBox;
        PlatformShims_Services::Exec = KeptExec;
        // The test's own entries are deleted before the swap; otherwise they would be moved into
        // Kept instead of the list being handed back over an empty one.
        AppOptions::RecentFiles.DeleteAll();
        AppOptions::RecentFiles.Swap(Kept.Recent);
        AppOptions::HotKeys.DeleteAll();
        GeneralPen::ViewLoPoly = Kept.LowPoly;
        AppOptions::FlipPtexQuads = Kept.Flip;
        // The indices follow the order in which SetUp filled the vectors: rare, normal, dense,
        // custom. A new option must be added at the same place in both.
        AppOptions::RareGrid = Kept.Grids[0], AppOptions::NormalGrid = Kept.Grids[1];
        AppOptions::DenseGrid = Kept.Grids[2], AppOptions::CustomGrid = Kept.Grids[3];
        PenInterface::SaveSpecInNM = Kept.Nm[0], PenInterface::SaveDispInNM = Kept.Nm[1];
        PenInterface::DontUseAnphaInNM = Kept.Nm[2], PenInterface::DontUseAnphaAtAll = Kept.Nm[3];
        BasicTool::CurrentPage = Kept.Page;
        AppOptions::UpdatePage.Assign(Kept.UpdatePage.c_str());
        // The "PtexWithoutPtex" scene writes this file. It is removed here rather than in that
        // test, so it also goes when an assertion ends the test early; when there is no such file
        // the call just fails and its result is ignored.
        std::remove(comms::cIO::ResolveWritePath("ToolsPresets/noptex.txt", false).ToCharPtr());
    }
    bool Start() {
        if (!InterfaceApp::Start(640, 480)) {
            return false;
        }
        BasicTool::InstallTool(&Paged, "ShellPageTool");
        BasicTool::ActivateTool("ShellPageTool");
        // Earlier tests of the process may leave a scene: each case starts from an empty one.
        Kept.Faces.Swap(PMS.Faces);
        // Kept is empty at this point, so the swaps leave PMS without faces and targets while the
        // old ones wait, untouched, for TearDown.
        Kept.Targets.Swap(PMS.RenderTargets);
        Kept.StoredPath = PMS.StoredPath;
        PMS.StoredPath = comms::cStr();
        Kept.Obj = CurVObj;
        CurVObj = nullptr;
        Stashed = true;
        // The first build saw that scene: build again with the defaults of an empty one.
        AppOptions::HotKeys.DeleteAll();
        PenInterface::CreatePenInterface();
        // False when no bar was built, so the ASSERT_TRUE around Start stops a test before it uses
        // the panel.
        return PenInterface::TopMenuPanel != nullptr;
    }
    // A scene of one face, painted per vertex.
    void Painted() {
        // Calling this again adds nothing, so the scene has exactly one face. The high-poly line's
        // test counts on that number.
        if (PMS.Faces.Count() == 0) {
            PMS.Faces.Add(FaceInfo{});
        }
    }
    // Makes the target on first use and then returns the same one, so PerPixel and Ptex can both
    // be applied to one target. PMS owns it.
    MRenderTarget *Target() {
        if (PMS.RenderTargets.Count() == 0) {
            PMS.RenderTargets.Add(new MRenderTarget);
        }
        return PMS.RenderTargets[0];
    }
    // The store is only tested for presence while the menus are built, never read.
    void PerPixel() { Target()->PaintStore = reinterpret_cast<ModelPointsScope *>(&StoreStandIn); }
    // What counts is a pointer that is not null; the set behind it belongs to the fixture and
    // stays empty.
    void Ptex() { Target()->PatchSpace = &Space; }
    void Recent(const char *Path) {
        // The list takes over the new string, and DeleteAll, in the golden loop or in TearDown,
        // frees it.
        _str *s = new _str;
        s->Assign(Path);
        AppOptions::RecentFiles.Add(s);
    }
    TextWidget *Line(const char *Name) { return FindLine(PenInterface::TopMenuPanel, Name); }
    // A left-button press on a line, as the widget host delivers it.
    void Press(TextWidget *l) {
        // A fatal assertion leaves this method only. The calling test goes on after a missing
        // line, with the failure recorded and no press made.
        ASSERT_NE(l, nullptr);
        l->pre_click();
        BaseWidget *Was = BaseWidget::CurrentWidget;
        // CurrentWidget names the pressed line while its callbacks run and then gets its earlier
        // value back, so the press leaves no trace for the next one.
        BaseWidget::CurrentWidget = l;
        l->CallCallbacks(WM_LeftDown);
        BaseWidget::CurrentWidget = Was;
    }
    // Static, so that lambdas without captures can call it. The text is copied into a std::string,
    // so passing the c_str() of a temporary is fine.
    static void Record(const char *What) { Ran.push_back(What); }

    PageTool Paged;
    bool Stashed = false;
    UnlimitedBitset Space;
    int StoreStandIn = 0;
    struct {
        ClassArray<_str> Recent;
        DynArray<FaceInfo, 15> Faces;
        ClassArray<MRenderTarget> Targets;
        comms::cStr StoredPath;
        VolumeObject *Obj = nullptr;
        int LowPoly = 0, Page = 0;
        bool Flip = false;
        std::vector<bool> Grids, Nm;
        std::string UpdatePage;
    } Kept;
    void (*KeptLog)(comms::cLogLevel, const char *) = nullptr;
    int (*KeptBox)(const char *, const char *, ClassArray<_str> &) = nullptr;
    bool (*KeptExec)(const char *, const char *, bool) = nullptr;
};

} // namespace

TEST_F(MenuApp, EveryMenuListsItsLinesForEachKindOfScene) {
    ASSERT_TRUE(Start());
    // The golden lists assume a scene without targets; a leftover one would show up as a
    // difference in the menus, far from its cause.
    ASSERT_EQ(PMS.RenderTargets.Count(), 0);
    struct Case {
        const char *Name;
        // A plain function pointer, hence the fixture as an argument. A fatal assertion inside
        // such a scene ends the scene and not the test.
        void (*Scene)(MenuApp &);
    };
    const Case Cases[] = {
        {"Empty", [](MenuApp &) {}},
        {"Painted",
         [](MenuApp &a) {
             a.Painted();
             a.Recent("/home/u/first.pmb");
             a.Recent("/home/u/scenes/my scene 2.pmb");
         }},
        {"PerPixel",
         [](MenuApp &a) {
             a.Painted();
             a.PerPixel();
         }},
        {"Ptex",
         [](MenuApp &a) {
             a.Painted();
             a.Ptex();
         }},
        {"PtexWithoutPtex",
         [](MenuApp &a) {
             a.Painted();
             a.Ptex();
             // The file must exist before the interface is built again, as it is
             // CreatePenInterface that turns AllowPtex off; the CreateTopMenu call in the loop
             // below would come too late to check it here.
             ASSERT_TRUE(pelmtest::WriteFile(
                 comms::cIO::ResolveWritePath("ToolsPresets/noptex.txt", true).ToCharPtr(), "\n"));
             PenInterface::CreatePenInterface();
             ASSERT_FALSE(PenInterface::AllowPtex);
         }},
        {"VoxelToolPerPixel",
         [](MenuApp &a) {
             a.Painted();
             a.PerPixel();
             a.Paged.Name.Assign("VOX_SCULPT_TOOL");
             a.Paged.Page = "Voxels";
         }},
        {"RetopoPage",
         [](MenuApp &a) {
             a.Painted();
             a.Paged.Page = "Retopo";
         }},
    };
    const std::string Golden = pelmtest::SourceDir() + "/tests/app/shell/golden/";
    // It is the variable's presence that counts: even an empty value switches to writing.
    const bool Write = std::getenv("PELM_WRITE_GOLDEN") != nullptr;
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        c.Scene(*this);
        PenInterface::CreateTopMenu();
        const std::string Got = Joined(BarLines());
        // The case name is part of the file name, "Empty" giving "MenusEmpty.txt", so renaming a
        // case means renaming its golden file.
        const std::string File = Golden + "Menus" + c.Name + ".txt";
        if (Write) {
            ASSERT_TRUE(pelmtest::WriteFile(File, Got));
        } else {
            EXPECT_EQ(Got, pelmtest::ReadFile(File));
        }
        // Back to an empty scene with the paint tool for the next case.
        for (int i = 0; i < PMS.RenderTargets.Count(); i++) {
            PMS.RenderTargets[i]->PaintStore = nullptr;
            PMS.RenderTargets[i]->PatchSpace = nullptr;
        }
        PMS.RenderTargets.DeleteAll();
        PMS.Faces.Clear();
        AppOptions::RecentFiles.DeleteAll();
        Paged.Name.Assign("ShellPageTool");
        Paged.Page = "Paint";
        // The "PtexWithoutPtex" scene leaves this off and its file in place. The later cases build
        // just the top menu, so setting the flag by hand is enough for them.
        PenInterface::AllowPtex = true;
    }
    if (Write) {
        // Nothing was compared in this mode, so the run is reported as skipped instead of passed.
        GTEST_SKIP() << "golden files written";
    }
}

TEST_F(MenuApp, MergeImportsThroughTheFirstCaseThatApplies) {
    ASSERT_TRUE(Start());
    cShell_Services::OpenObj = [](int m) { Record(("OpenObj " + std::to_string(m)).c_str()); };
    cShell_Services::OpenDPObj = [](int m) { Record(("OpenDPObj " + std::to_string(m)).c_str()); };
    cShell_Services::OpenRefObj = [](int m) { Record(("OpenRefObj " + std::to_string(m)).c_str()); };
    // The rows fix the order of precedence. In the first, a voxel tool wins although there is
    // per-pixel paint; in the second, per-pixel paint wins although there is a patch space. The
    // number tells apart the two cases that share OpenObj: 1 for the voxel tool, 3 for Ptex.
    const struct {
        bool Voxel, DP, Ptex;
        const char *Want;
    } Rows[] = {{true, true, false, "OpenObj 1"},
                {false, true, true, "OpenDPObj 1"},
                {false, false, true, "OpenObj 3"},
                {false, false, false, "OpenRefObj 1"}};
    Painted();
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Want);
        Target()->PaintStore = r.DP ? reinterpret_cast<ModelPointsScope *>(&StoreStandIn) : nullptr;
        Target()->PatchSpace = r.Ptex ? &Space : nullptr;
        Paged.Name.Assign(r.Voxel ? "VOX_SCULPT_TOOL" : "ShellPageTool");
        // The menu is built anew for each row, after the scene and the tool's name are set, and
        // Ran is emptied afterwards so that it holds what the press alone recorded.
        PenInterface::CreateTopMenu();
        Ran.clear();
        Press(Line("$MERGEOBJ"));
        EXPECT_EQ(Ran, (std::vector<std::string>{r.Want}));
    }
    Paged.Name.Assign("ShellPageTool");
}

TEST_F(MenuApp, AnEmptySceneKeepsTheFileMenuShort) {
    ASSERT_TRUE(Start());
    PenInterface::CreateTopMenu();
    EXPECT_TRUE(PenInterface::isNew);
    for (const char *Absent : {"$SAVE_FILE", "$MERGEOBJ", "$UNDO", "$ProjectThrough", "$SYMMETRY_X", "$FILLLAYER"}) {
        EXPECT_EQ(Line(Absent), nullptr) << Absent;
    }
    // Retopology data alone makes a scene.
    cMenu_Services::HasRetopoData = [] { return true; };
    PenInterface::CreateTopMenu();
    EXPECT_FALSE(PenInterface::isNew);
    EXPECT_NE(Line("$SAVE_FILE"), nullptr);
}

// Only the exchange gives the scene a way back: an imported model offers no "BringBackToApp",
// which would write over the user's own file.
TEST_F(MenuApp, AnImportedModelOffersNoWayBack) {
    ASSERT_TRUE(Start());
    pelmtest::TempDir Dir;
    const std::string Model = Dir.File("model.obj");
    ASSERT_TRUE(pelmtest::WriteFile(Model, "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nf 1/1 2/2 3/3\n"));
    // Set before the import on purpose: the missing line below then shows that reading the model
    // dropped the path, not that there was none to begin with.
    PMS.StoredPath = "/exchange/back.obj";
    // The import's options box takes its defaults, as OK would: nobody answers it here.
    const auto Ask = MeshImport_Services::AskAboutUV;
    MeshImport_Services::AskAboutUV = [](ImportOptions &o, PolyMesh *m) { return DefaultAskAboutUV(o, m); };
    const bool Read = PMS.ReadObj(Model.c_str(), true, nullptr, false);
    // Put back before the result is asserted, so a failed read does not leave the replacement in
    // place for later tests.
    MeshImport_Services::AskAboutUV = Ask;
    ASSERT_TRUE(Read);
    PenInterface::CreateTopMenu();
    EXPECT_NE(Line("$SAVE_FILE"), nullptr) << "the model makes a scene";
    EXPECT_EQ(Line("$BringBackToApp"), nullptr);
    PMS.StoredPath = "/exchange/back.obj";
    PenInterface::CreateTopMenu();
    EXPECT_NE(Line("$BringBackToApp"), nullptr) << "as the exchange's inbound step leaves it";
}

TEST_F(MenuApp, RadioGroupsLeaveAtMostOneLineChecked) {
    ASSERT_TRUE(Start());
    Painted();
    PenInterface::CreateTopMenu();
    // All the other grids start switched on, so a single press has to clear three of them, not
    // just the one that was last chosen.
    AppOptions::RareGrid = AppOptions::NormalGrid = AppOptions::CustomGrid = true;
    AppOptions::DenseGrid = false;
    Press(Line("$DENSE_GRID"));
    EXPECT_TRUE(AppOptions::DenseGrid);
    EXPECT_FALSE(AppOptions::RareGrid);
    EXPECT_FALSE(AppOptions::NormalGrid);
    EXPECT_FALSE(AppOptions::CustomGrid);

    bool *Nm[] = {&PenInterface::SaveSpecInNM, &PenInterface::SaveDispInNM, &PenInterface::DontUseAnphaInNM,
                  &PenInterface::DontUseAnphaAtAll};
    *Nm[0] = *Nm[2] = *Nm[3] = true;
    *Nm[1] = false;
    Press(Line("$SAVEDISPINNM"));
    EXPECT_EQ((std::vector<bool>{*Nm[0], *Nm[1], *Nm[2], *Nm[3]}), (std::vector<bool>{false, true, false, false}));
    // Pressing the checked line again clears it and brings none of the others back, which is why
    // the group may end with no line checked.
    Press(Line("$SAVEDISPINNM"));
    EXPECT_EQ((std::vector<bool>{*Nm[0], *Nm[1], *Nm[2], *Nm[3]}), (std::vector<bool>{false, false, false, false}));
}

TEST_F(MenuApp, BothPtexFlipLinesToggleOneOption) {
    ASSERT_TRUE(Start());
    Painted();
    Ptex();
    PenInterface::CreateTopMenu();
    BaseWidget *Textures = Header("Textures");
    // The two lines share a name, so each is looked up under its own parent line. The check that
    // they differ below rules out having found one widget twice.
    TextWidget *Import = FindLine(FindLine(Textures, "$Import"), "$FlipPtexQuads");
    TextWidget *Export = FindLine(FindLine(Textures, "$Export"), "$FlipPtexQuads");
    ASSERT_NE(Import, nullptr);
    ASSERT_NE(Export, nullptr);
    ASSERT_NE(Import, Export);
    AppOptions::FlipPtexQuads = false;
    Press(Import);
    EXPECT_TRUE(AppOptions::FlipPtexQuads);
    Press(Export);
    EXPECT_FALSE(AppOptions::FlipPtexQuads);
}

TEST_F(MenuApp, TheLowPolyLineFlipsTheModesLowestBit) {
    ASSERT_TRUE(Start());
    PenInterface::CreateTopMenu();
    TextWidget *l = Line("$VIEW_LOWPOLY");
    ASSERT_NE(l, nullptr);
    // A press toggles bit 0 and keeps the rest, so 2 becomes 3 and 3 becomes 2 again. The mark
    // follows the same bit: 0 and 2 are unmarked, 1 and 3 marked.
    const struct {
        int Before, After;
        bool Marked; // before the press
    } Rows[] = {{0, 1, false}, {1, 0, true}, {2, 3, true}, {3, 2, true}};
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Before);
        GeneralPen::ViewLoPoly = r.Before;
        BaseWidget::CurrentWidget = l;
        // Drawing brings the check value in line with the mode, so it has to come before the value
        // is read; setting ViewLoPoly alone does not.
        l->CallCallbacks(WM_Draw);
        BaseWidget::CurrentWidget = nullptr;
        ASSERT_NE(l->CheckValue, nullptr);
        EXPECT_EQ(*l->CheckValue, r.Marked);
        Press(l);
        EXPECT_EQ(GeneralPen::ViewLoPoly, r.After);
    }
}

TEST_F(MenuApp, DefaultHotkeysGoToFreeKeysOnly) {
    ASSERT_TRUE(Start());
    PenInterface::CreateTopMenu();
    const OneHotKey *Quick = AppOptions::GetHotKey("QuickPanel");
    ASSERT_NE(Quick, nullptr);
    EXPECT_EQ(Quick->Code, 192);
    const OneHotKey *Pens = AppOptions::GetHotKey("ID_PENSLIST");
    ASSERT_NE(Pens, nullptr);
    EXPECT_EQ(Pens->Code, 84);
    EXPECT_FALSE(Pens->Shift || Pens->Ctrl || Pens->Alt);
    const OneHotKey *Merge = AppOptions::GetHotKey("MERGE_DOWN");
    EXPECT_EQ(Merge, nullptr) << "no Layers menu in an empty scene";
    TextWidget *Restore = Line("$RestoreAllPagesLayout");
    ASSERT_NE(Restore, nullptr);
    // The hint's key has a small "a" in "all" where the line's name has a capital one. Keep the
    // spelling as it is when touching either.
    EXPECT_STREQ(Restore->Hint.cpchar(), TextManager::GetText("RestoreallPagesLayout_HINT"));
}

TEST_F(MenuApp, AHotkeyRunsItsLineWhileTheMenuIsClosed) {
    ASSERT_TRUE(Start());
    Hotkeys_InstallHooks();
    cMenu_Services::Commands[int(MenuCommand::SaveUV)] = [](intptr_t, intptr_t) {
        Record("SaveUV");
        return true;
    };
    // The defaults of the first build are dropped and the one hotkey is added before the menu is
    // built, leaving no other key to run a command. Its name is that of the line without the "$".
    AppOptions::HotKeys.DeleteAll();
    AppOptions::AddHotKey("EXPORTUV", 'U', false, true, false, false, true);
    PenInterface::CreateTopMenu();
    TextWidget *l = Line("$EXPORTUV");
    ASSERT_NE(l, nullptr);
    ASSERT_NE(l->GetParentWidget(), nullptr);
    EXPECT_FALSE(l->GetParentWidget()->IsVisible()) << "the menu is closed";
    App->KeyDown(SDL_SCANCODE_LCTRL);
    // Ctrl gets a step of its own, so it is already held when U arrives, and it is released after
    // the press.
    App->Step();
    App->PressKey(SDL_SCANCODE_U);
    App->KeyUp(SDL_SCANCODE_LCTRL);
    App->Step();
    EXPECT_EQ(Ran, (std::vector<std::string>{"SaveUV"}));
}

TEST_F(MenuApp, ExtraMenuAndHelpOpenOnlyWebAddresses) {
    ASSERT_TRUE(Start());
    pelmtest::TempDir Bin;
    const std::string Log = Bin.File("log");
    // The script writes each argument on a line of its own, so a log equal to one address and a
    // newline shows that the program was started once with that single argument.
    ASSERT_TRUE(pelmtest::WriteFile(Bin.File("xdg-open"),
                                    "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + Log + "'; done\n"));
    ASSERT_EQ(chmod(Bin.File("xdg-open").c_str(), 0755), 0);
    // The guard has to be made before setenv, while PATH still has the value to be kept.
    pelmtest::EnvGuard KeepPath("PATH");
    const char *Path = std::getenv("PATH");
    setenv("PATH", (Bin.Path() + ":" + (Path != nullptr ? Path : "")).c_str(), 1);
    PlatformShims_Services::Exec = comms::cIO::Exec;
    comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *t) { Logged.push_back(t); };
    // Removing the log first makes a refused address read back as an empty string. Reading it
    // straight after ShowHelp relies on the script having finished by then. ShowHelp is expected
    // to return true whether or not anything is opened.
    auto Opened = [&](int Type) {
        std::remove(Log.c_str());
        Logged.clear();
        EXPECT_TRUE(PenInterface::instance()->ShowHelp(Type));
        return pelmtest::ReadFile(Log);
    };

    // Without a title the bar has no Extra menu, whatever the items hold.
    SetText("@ADG_ITEM0", "Shop");
    PenInterface::CreateTopMenu();
    const std::vector<std::string> Plain = BarLines();
    EXPECT_EQ(std::count(Plain.begin(), Plain.end(), "[Extras]"), 0);

    SetText("@ADV_MENU1", "Extras");
    SetText("@ADG_ITEM1", "Gallery");
    SetText("@ADV_URL0", "https://example.org/shop");
    SetText("@ADV_URL1", "http://example.org/gallery");
    PenInterface::CreateTopMenu();
    const std::vector<std::string> Lines = BarLines();
    const auto At = std::find(Lines.begin(), Lines.end(), "[Extras]");
    ASSERT_NE(At, Lines.end());
    // The comparison runs to the end of the bar's lines, so it also requires Extras to be the last
    // menu. The items are named "$#" followed by their text.
    EXPECT_EQ(std::vector<std::string>(At, Lines.end()), (std::vector<std::string>{"[Extras]", "$#Shop", "$#Gallery"}));
    Press(Line("$#Shop"));
    EXPECT_EQ(pelmtest::ReadFile(Log), "https://example.org/shop\n");
    EXPECT_EQ(Opened(257), "http://example.org/gallery\n");

    // Refused are other schemes and a word with a leading dash, which a program could take for an
    // option. The scheme is matched without regard to case, and the address is passed on as
    // written, capitals included. A refusal logs exactly one line.
    const struct {
        const char *Address;
        bool Opens;
    } Rows[] = {{"file:///etc/passwd", false},
                {"javascript:alert(1)", false},
                {"-h", false},
                {"HTTPS://example.org/", true},
                {"https://example.org/forum", true}};
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Address);
        SetText("FORUM_URL", r.Address);
        const std::string Got = Opened(1);
        EXPECT_EQ(Got, r.Opens ? std::string(r.Address) + "\n" : "");
        EXPECT_EQ(Logged.size(), r.Opens ? 0u : 1u);
    }

    // The update page: nothing while the setting is empty, else the query.
    AppOptions::UpdatePage.Assign("");
    EXPECT_EQ(Opened(2), "");
    AppOptions::UpdatePage.Assign("https://example.org/update");
    const std::string Update = Opened(2);
    EXPECT_EQ(Update, "https://example.org/update?" + UpdateQuery() + "\n");
}

TEST_F(MenuApp, TheUpdateQueryCarriesNoRendererMarker) {
    const std::string q = UpdateQuery();
    // Searching backwards from position 0 can match at the start only, so this tests for a prefix.
    EXPECT_EQ(q.rfind("ver=", 0), 0u);
    for (const char *Marker : {"(DX64)", "(DX)", "(GL64)", "(GL)", "(CUDA)"}) {
        EXPECT_EQ(q.find(Marker), std::string::npos) << Marker;
    }
    EXPECT_NE(q.find(std::string(FEX_VersionString).substr(0, 7)), std::string::npos);
    EXPECT_EQ(q.substr(q.size() - 7), ";os=OSX");
}

TEST_F(MenuApp, TheAboutBoxShowsTheAuthorsOnlyWhenTheLanguageHasThem) {
    ASSERT_TRUE(Start());
    // Stores caption, number of buttons and text joined by "|", so one comparison with Head covers
    // the caption, the single button and the start of the text.
    HelpHooks::ShowBox = [](const char *Text, const char *Caption, ClassArray<_str> &Buttons) {
        Boxes.push_back(std::string(Caption) + "|" + std::to_string(Buttons.Count()) + "|" + Text);
        return 1;
    };
    SetText("ABOUT_TEXT", "About the program.");
    PenInterface::instance()->ShowHelp(3);
    SetText("AUTHORS", "Ann and Bo");
    PenInterface::instance()->ShowHelp(3);
    ASSERT_EQ(Boxes.size(), 2u);
    const std::string Head = std::string(TextManager::GetText("ABOUT")) + "|1|{img Textures\\PLM.dds}\n{AC}" +
                             FEX_VersionString;
    for (const std::string &b : Boxes) {
        EXPECT_EQ(b.rfind(Head, 0), 0u) << b;
        EXPECT_NE(b.find("{AL}"), std::string::npos);
    }
    EXPECT_EQ(Boxes[0].find("Ann and Bo"), std::string::npos);
    // "About the program." has 18 characters, so this checks that the box without authors ends
    // with the text; with them, their names and a line of two spaces come before it.
    EXPECT_EQ(Boxes[0].substr(Boxes[0].size() - 18), "About the program.");
    EXPECT_NE(Boxes[1].find("Ann and Bo\n  \nAbout the program."), std::string::npos);
}

TEST_F(MenuApp, HiPolyLinesCountFacesIn64Bits) {
    // The count is faces times 4, times 4 again per step of n, divided by 1000 and cut off: 999
    // faces give 3996, shown as 3k. The last row reaches 40000000 * 64 = 2560000000, above the
    // 2147483647 that a signed 32-bit integer can hold.
    const struct {
        long long Faces;
        int n;
        const char *Want;
    } Rows[] = {{0, 0, "X(0k poly)"},
                {999, 0, "X(3k poly)"},
                {40000000, 0, "X(160000k poly)"},
                {40000000, 1, "X(640000k poly)"},
                {40000000, 2, "X(2560000k poly)"}};
    for (const auto &r : Rows) {
        EXPECT_EQ(HiPolyText("X", r.Faces, r.n), r.Want) << r.Faces << " " << r.n;
    }
    // The draw callback keeps the line's text in step with the scene.
    ASSERT_TRUE(Start());
    Painted();
    PenInterface::CreateTopMenu();
    TextWidget *l = Line("$SAVEHIPOLYX64");
    ASSERT_NE(l, nullptr);
    BaseWidget::CurrentWidget = l;
    l->CallCallbacks(WM_Draw);
    BaseWidget::CurrentWidget = nullptr;
    // One face at step 2 makes 64 polygons, which shows as 0k.
    EXPECT_EQ(std::string(l->Text.cpchar()), HiPolyText(TextManager::GetText("SAVEHIPOLYX64"), 1, 2));
    // A changed text resizes the line to it.
    EXPECT_EQ(l->Width, float(GetTextWidth(l->Text.cpchar())));
}

TEST_F(MenuApp, TheWindowMenuMakesTheSevenPenSliders) {
    ASSERT_TRUE(Start());
    // Installed after Start, so the builds made there are not recorded. Each row holds the name, 1
    // if the slider is bound to PenRadius, the range and the scale; %g rounds to six digits, hence
    // 6.28319 for two pi.
    cMenu_Services::CreateSeparateSlider = [](const char *Name, float *Value, float Min, float Max,
                                              float Scale) -> BaseWidget * {
        char Row[160];
        std::snprintf(Row, sizeof Row, "%s %d %g %g %g", Name, Value == &GeneralPen::PenRadius ? 1 : 0, Min, Max,
                      Scale);
        Record(Row);
        return nullptr;
    };
    const float Kept = GeneralPen::MeasureScale;
    GeneralPen::MeasureScale = 2;
    PenInterface::CreateTopMenu();
    // Put back before the comparison. The local Kept hides the fixture's member of the same name
    // inside this test.
    GeneralPen::MeasureScale = Kept;
    EXPECT_EQ(Ran, (std::vector<std::string>{"PEN_DEPTH 0 0 1 1", "PEN_RADIUS 1 0 50 2", "PEN_ROTSN 0 0 6.28319 57.2958",
                                             "SMOOTH_DEG 0 0 1 1", "PEN_MASK 0 0 2 1", "PEN_SPEC 0 0 1 1",
                                             "PEN_SPEC_OPC 0 0 1 1"}));
    // The replacement returned null for each slider, and the menu keeps that result as it is.
    EXPECT_EQ(PenInterface::RadiusSlider, nullptr);
}

TEST_F(MenuApp, TheSymmetryMenuIsForgottenWithTheBar) {
    ASSERT_TRUE(Start());
    Painted();
    PenInterface::CreateTopMenu();
    ASSERT_NE(PenInterface::SymmMenu, nullptr);
    EXPECT_NE(FindLine(PenInterface::SymmMenu, "$SYMMETRY_X"), nullptr);
    PenInterface::TopMenuPanel->DestroySubWidgets();
    // Destroying the bar's children is followed by the sweep of dead widgets, and only then is the
    // pointer checked: it must not outlast the menu it named.
    Widgets::DestroyDeadWidgets();
    EXPECT_EQ(PenInterface::SymmMenu, nullptr);
}
