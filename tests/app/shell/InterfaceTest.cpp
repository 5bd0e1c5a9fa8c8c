// The main interface of the running program (offscreen): its construction, the default
// hotkeys, the top menu bar with its appended controls and tool commands, the special hints,
// and the pop-up, docked and class-editor windows.
#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInterface.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/DockSpace.h"
#include "app/ui/SimpleSlider.h"
#include "app/ui/TextManager.h"
#include "app/ui/TextMenu.h"

#include "tests/app/shell/InterfaceFixture.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace shelltest;

namespace {

using Iface = InterfaceApp;

// The key-down callbacks of Root.
int KeyCallbacks() {
    // Callbacks are told apart by message code, so others registered on Root do not disturb the
    // number. The tests compare it before and after a second build.
    int n = 0;
    for (int i = 0; i < PenInterface::Root->Callbacks.Count(); i++) {
        n += PenInterface::Root->Callbacks[i]->Code == WM_KeyDown ? 1 : 0;
    }
    return n;
}

// Builds the interface again under each setting, so the size has to be set afresh on a root that
// already exists. X follows from the right edge: in a window 800 wide, the small panel would sit
// at 760 and the large one at 728.
TEST_F(Iface, RootPanelSizeFollowsTheSmallInterface) {
    ASSERT_TRUE(Start());
    const struct {
        bool Small;
        float W, H;
    } Rows[] = {{true, 40, 360}, {false, 72, 504}};
    for (const auto &r : Rows) {
        AppOptions::SmallInterface = r.Small;
        PenInterface::CreatePenInterface();
        EXPECT_EQ(PenInterface::Root->Width, r.W) << r.Small;
        EXPECT_EQ(PenInterface::Root->Height, r.H) << r.Small;
        EXPECT_EQ(PenInterface::Root->X, float(App->Width()) - r.W) << r.Small;
    }
}

// CreatePenInterface may run more than once in a session. Pointers held from the first build must
// stay valid, and a second build must not register the key handlers again, or each key press would
// be handled twice.
TEST_F(Iface, ASecondCallKeepsTheRootsAndOneKeyCallbackOfEachKind) {
    ASSERT_TRUE(Start());
    // Taken before the second build, so that the comparisons below test identity and not just that
    // some widget exists.
    BaseWidget *Whole = PenInterface::WholeScreen, *Root = PenInterface::Root;
    DockSpace *Dock = PenInterface::RootDock;
    ASSERT_NE(Whole, nullptr);
    ASSERT_NE(Root, nullptr);
    ASSERT_NE(Dock, nullptr);
    EXPECT_EQ(KeyCallbacks(), 2);
    PenInterface::CreatePenInterface();
    // A frame runs between the second build and the checks, so they cover the state after a frame
    // as well.
    App->Step();
    EXPECT_EQ(PenInterface::WholeScreen, Whole);
    EXPECT_EQ(PenInterface::Root, Root);
    EXPECT_EQ(PenInterface::RootDock, Dock);
    EXPECT_EQ(KeyCallbacks(), 2);
    // The hotkey definition runs before the dispatch.
    int First = -1;
    // The condition on First ends the search at the first match; until then each miss writes -1
    // again.
    for (int i = 0; i < Root->Callbacks.Count() && First < 0; i++) {
        First = Root->Callbacks[i]->Code == WM_KeyDown ? i : -1;
    }
    Log.clear();
    ASSERT_GE(First, 0);
    // Called directly and with an empty log, so the single entry expected below can come from this
    // callback alone.
    Root->Callbacks[First]->call();
    EXPECT_EQ(Log, std::vector<std::string>{"OnHotkeyDefinition 0"});
}

TEST_F(Iface, AnEmptySceneBuildsTheStartScreenAndNoTexturePreview) {
    ASSERT_TRUE(Start());
    EXPECT_TRUE(PenInterface::isNew);
    EXPECT_EQ(Count("TexPreview"), 0);
    EXPECT_EQ(Count("Thumbnails"), 1);
    EXPECT_EQ(PenInterface::ColorTexturePreview, nullptr);
}

// AllowPtex is set to true before each build, so a false afterwards is the work of
// CreatePenInterface. The row without the file must come first, because the file made by the
// second row is not removed here.
TEST_F(Iface, NoPtexFileClearsPtex) {
    ASSERT_TRUE(Start());
    // PELM_FILES_PATH has to be set by now, since the string is built straight from the value that
    // getenv returns.
    const std::string Folder = std::string(getenv("PELM_FILES_PATH")) + "/ToolsPresets";
    const struct {
        bool File;
        bool Ptex;
    } Rows[] = {{false, true}, {true, false}};
    for (const auto &r : Rows) {
        PenInterface::AllowPtex = true;
        if (r.File) {
            std::filesystem::create_directories(Folder);
            // Opened and closed without writing: an empty file is enough, so its presence counts
            // and not its content.
            FILE *f = std::fopen((Folder + "/noptex.txt").c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fclose(f);
        }
        PenInterface::CreatePenInterface();
        EXPECT_EQ(PenInterface::AllowPtex, r.Ptex) << r.File;
    }
}

// Sets the current language's text of Key (made as the key itself on first use).
void SetText(const char *Key, const char *Text) {
    // Called for its side effect: the entry must exist before the loop can find it by ID.
    TextManager::GetText(Key);
    for (int i = 0; i < TextManager::Text.Count(); i++) {
        if (std::strcmp(TextManager::Text[i]->ID.cpchar(), Key) == 0) {
            TextManager::Text[i]->Text.Assign(Text);
        }
    }
}

// Each row sets the text and the stored binding, builds the interface again and looks at the
// binding that results. A text equal to its own key counts as untranslated, which is why a null
// Translation is passed on as the ID itself.
TEST_F(Iface, DefaultHotkeysKeepTranslatedAndExistingBindings) {
    ASSERT_TRUE(Start());
    const struct {
        const char *ID;
        const char *Translation; // null: the language has no text
        int StoredCode;
        int Code;
        bool Ctrl;
        const char *Why;
    } Rows[] = {
        {"UNDO", "Undo", 85, 85, false, "a translated undo keeps its binding"},
        {"UNDO", nullptr, 85, 90, true, "an untranslated one is stored under its translation: Ctrl+Z again"},
        {"REDO", "Redo", 84, 84, false, "the same for redo"},
        {"REDO", nullptr, 84, 89, true, "the same for redo"},
        {"COPY", nullptr, 75, 75, false, "an existing binding is never overwritten"},
        {"NAVIFRAME", nullptr, 0, 65, false, "a missing default is added"},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        SetText(r.ID, r.Translation != nullptr ? r.Translation : r.ID);
        // Whatever the earlier build or row left for this ID goes first, so that StoredCode alone
        // decides the starting state.
        AppOptions::DeleteHotKey(r.ID);
        // A StoredCode of 0 leaves the ID without a binding. That is the NAVIFRAME row, where the
        // build has to supply code 65 itself.
        if (r.StoredCode != 0) {
            AppOptions::AddHotKey(r.ID, r.StoredCode, false, false, false, false, true);
        }
        AppOpt.Write(false);
        PenInterface::CreatePenInterface();
        const OneHotKey *k = AppOptions::GetHotKey(r.ID);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->Code, r.Code);
        EXPECT_EQ(k->Ctrl, r.Ctrl);
        // Puts the text back to its key, the untranslated state, so a translation set by this row
        // does not reach the next one.
        SetText(r.ID, r.ID);
    }
}

// The expected values fit an eighth of the height with a floor of 100: 1200 / 8 = 150 and 1000 / 8
// = 125, while 600 / 8 = 75 is raised to 100.
TEST_F(Iface, TheWarningBannerStaysBelowTheMenusAndCentred) {
    EXPECT_EQ(WarnBannerTop(600), 100);
    EXPECT_EQ(WarnBannerTop(1200), 150);
    EXPECT_EQ(WarnBannerTop(1000), 125);
    ASSERT_TRUE(Start());
    ASSERT_NE(PenInterface::InvWarn, nullptr);
    EXPECT_EQ(PenInterface::InvWarn->Y, 100);
    EXPECT_FALSE(PenInterface::InvWarn->IsVisible());
}

// ---- the menu bar

TEST_F(Iface, HeadersAreLaidOutFromTheirMeasuredWidths) {
    ASSERT_TRUE(Start());
    BaseWidget *Bar = PenInterface::TopMenuPanel;
    ASSERT_NE(Bar, nullptr);
    // Replays the layout next to the real one: x is where the next header must start. A header
    // whose text measures 30 is 38 wide, so the one after it starts 42 further on.
    int x = 0;
    int Headers = 0;
    for (int i = 0; i < Bar->SubWidgets.Count(); i++) {
        TextWidget *h = dynamic_cast<TextWidget *>(Bar->SubWidgets[i]);
        // Headers hold their menu; controls appended after them do not.
        if (h == nullptr || h->IsDead() || !HoldsMenu(h)) {
            continue;
        }
        Headers++;
        EXPECT_EQ(h->X, float(x)) << h->Text.cpchar();
        EXPECT_EQ(h->Width, float(h->GetRealWidth() + 8)) << h->Text.cpchar();
        EXPECT_EQ(h->Height, 24);
        // The gap of 4 is added after each header, the last one included, so the final x lies 4
        // past the end of the last header. The check of xm below relies on this.
        x = int(float(x) + h->Width + 4.0f);
    }
    EXPECT_EQ(Headers, 6);
    EXPECT_EQ(PenInterface::xm, x);
    // The bar is a tenth wider than the running position: an x of 400 gives 440. The product is
    // formed in double and then narrowed, hence the comparison with a float tolerance.
    EXPECT_FLOAT_EQ(Bar->Width, float(double(x) * 1.1));
}

// The whole list is compared, so an additional menu or a different order fails as well as a
// missing one.
TEST_F(Iface, AnEmptySceneHasNoSymmetryLayersFreezeOrHideMenu) {
    ASSERT_TRUE(Start());
    const std::vector<std::string> Want = {"menu:FILE", "menu:COMMANDS", "menu:VIEW", "menu:Textures", "menu:Windows",
                                           "menu:Help"};
    EXPECT_EQ(Menus, Want);
}

TEST_F(Iface, AnEmptyBarIsZeroWide) {
    ASSERT_TRUE(Start());
    EXPECT_GT(PenInterface::GetTopMenuWidth(), 0);
    // No frame runs between this and the next check, so the width must drop to 0 at once, without
    // waiting for later cleanup.
    PenInterface::TopMenuPanel->DestroySubWidgets();
    EXPECT_EQ(PenInterface::GetTopMenuWidth(), 0);
    // The first control on an empty bar starts at 0 and makes the bar as wide as itself, 30.
    BaseWidget *Blank = PenInterface::AddTopMenuBlank(30);
    EXPECT_EQ(Blank->X, 0);
    EXPECT_EQ(Blank->Height, 16);
    EXPECT_EQ(PenInterface::GetTopMenuWidth(), 30);
    // The delimiter starts 6 past the end of the blank, 30 + 6 = 36, and the bar then ends 3
    // further on, at 39.
    BaseWidget *After = PenInterface::AddTopMenuDelimiter();
    EXPECT_EQ(After->X, 36);
    EXPECT_EQ(PenInterface::GetTopMenuWidth(), 39);
}

// While its state is collapsed, a slider is not put on the bar, yet the caller still gets a valid
// pointer. Both calls return the same object, which has no parent, so callers may use the result
// without asking whether it is shown.
TEST_F(Iface, ACollapsedSliderAddsNothingAndAnswersTheSharedSlider) {
    ASSERT_TRUE(Start());
    float Value = 0.5f;
    // The state belongs to the ID, so setting it here decides what later AddTopMenuSlider calls
    // with the same ID do.
    AppOptions::GetSliderState("SHELL_TEST_SLIDER", false)->State = false;
    const int Before = PenInterface::TopMenuPanel->SubWidgets.Count();
    SimpleSlider *a = PenInterface::AddTopMenuSlider("SHELL_TEST_SLIDER", "", 10, &Value, 0, 1);
    SimpleSlider *b = PenInterface::AddTopMenuSlider("SHELL_TEST_SLIDER", "", 10, &Value, 0, 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetParentWidget(), nullptr);
    EXPECT_EQ(PenInterface::TopMenuPanel->SubWidgets.Count(), Before);
    AppOptions::GetSliderState("SHELL_TEST_SLIDER", false)->State = true;
    // Measured before the call, because the new slider must start at the old end of the bar.
    const int x = PenInterface::GetTopMenuWidth();
    SimpleSlider *c = PenInterface::AddTopMenuSlider("SHELL_TEST_SLIDER", "", 10, &Value, 0, 1);
    EXPECT_NE(c, a);
    EXPECT_EQ(c->GetParentWidget(), PenInterface::TopMenuPanel);
    EXPECT_EQ(c->X, float(x));
    // The width comes from the caption: a text 60 wide gives a slider of 108.
    EXPECT_EQ(c->Width, float(GetTextWidth(TextManager::GetText("SHELL_TEST_SLIDER")) + 48));
}

// A tool with four commands of category 7 and one of another category.
class CommandTool : public RecordingTool {
public:
    int GetNumCommands() override { return 5; }
    // Command 4 falls outside category 7, so a request for 7 has to leave it out although its hint
    // is a normal text.
    int GetMenuItemCategoty(int k) override { return k == 4 ? 0 : 7; }
    const char *GetCommandMessage(int k) override {
        static const char *const Names[] = {"SHELL_CMD_A", "SHELL_CMD_B", "SHELL_CMD_C", "SHELL_CMD_D", "SHELL_CMD_E"};
        return Names[k];
    }
    // The hint selects the outcome: a text makes a menu line, an empty string a separator, and
    // null nothing at all.
    const char *GetCommandHint(int k) override {
        static const char *const Hints[] = {"HINT_A", "", nullptr, "HINT_D", "HINT_E"};
        return Hints[k];
    }
    // The outputs are filled in for each command, but the return value decides whether they count.
    // Commands 0 and 3 both offer key 75 with Ctrl, which sets up the collision the test looks at.
    bool GetHotkey(int k, int &Key, bool &Ctrl, bool &Alt, bool &Shift) override {
        Key = 75;
        Ctrl = true;
        Alt = Shift = false;
        return k == 0 || k == 3;
    }
};

TEST_F(Iface, ToolCommandsBecomeLinesSeparatorsAndDefaultHotkeys) {
    ASSERT_TRUE(Start());
    // The tool lives on the stack while the global tool list holds its address, so the end of the
    // test takes it out of the list before it goes out of scope.
    CommandTool Tool;
    BasicTool::InstallTool(&Tool, "ShellCommandTool");
    TextMenu *Menu = new TextMenu(3, 0, nullptr);
    PenInterface::Root->AddSubWidget(Menu);
    // Without stored bindings for A and D, their default hotkeys are free to be added.
    AppOptions::DeleteHotKey("SHELL_CMD_A");
    AppOptions::DeleteHotKey("SHELL_CMD_D");
    // The menu's frame may have children of its own, so new entries are counted from this index.
    const int Before = Menu->Frame->SubWidgets.Count();
    PenInterface::AddToolsToMenu(7, Menu);
    std::vector<std::string> Names;
    for (int i = Before; i < Menu->Frame->SubWidgets.Count(); i++) {
        Names.push_back(Menu->Frame->SubWidgets[i]->Name.cpchar());
    }
    // A, a separator (with its spacer) for B's empty hint, nothing for C's null hint, D.
    ASSERT_GE(Names.size(), 3u);
    // The size check above comes first because front and back need a list that is not empty.
    EXPECT_EQ(Names.front(), "$SHELL_CMD_A");
    EXPECT_EQ(Names.back(), "$SHELL_CMD_D");
    EXPECT_EQ(std::count(Names.begin(), Names.end(), std::string("$SHELL_CMD_C")), 0);
    EXPECT_EQ(std::count(Names.begin(), Names.end(), std::string("$SHELL_CMD_E")), 0);
    // Between A and D only the separator line (a horizontal rule) and its spacer.
    ASSERT_EQ(Names.size(), 4u);
    // A sits at Before, so the next index is the rule and the one after that its spacer.
    const FrameWidget *Rule = dynamic_cast<FrameWidget *>(Menu->Frame->SubWidgets[Before + 1]);
    ASSERT_NE(Rule, nullptr);
    EXPECT_EQ(Rule->FrameTexture, -257);
    // A takes Ctrl+K; D offers the same combination on the same page and is refused.
    ASSERT_NE(AppOptions::GetHotKey("SHELL_CMD_A"), nullptr);
    EXPECT_EQ(AppOptions::GetHotKey("SHELL_CMD_A")->Code, 75);
    EXPECT_EQ(AppOptions::GetHotKey("SHELL_CMD_D"), nullptr);
    // A line whose ID has a binding keeps it.
    AppOptions::DeleteHotKey("SHELL_CMD_A");
    AppOptions::AddHotKey("SHELL_CMD_A", 76, false, false, false, false, true);
    // This appends a second set of lines to the same menu. The first set stays in place, so the
    // index Before still gives the first line for A further down.
    PenInterface::AddToolsToMenu(7, Menu);
    EXPECT_EQ(AppOptions::GetHotKey("SHELL_CMD_A")->Code, 76);
    // A click runs the command through DoComm with the tool's index, the command and the category.
    TextWidget *A = dynamic_cast<TextWidget *>(Menu->Frame->SubWidgets[Before]);
    ASSERT_NE(A, nullptr);
    Log.clear();
    // DoComm is logged with the tool's place in the global list, which depends on how many tools
    // are installed, so it is looked up here.
    int Tool_i = -1;
    for (int i = 0; i < BasicTool::Tools.Count(); i++) {
        Tool_i = BasicTool::Tools[i] == &Tool ? i : Tool_i;
    }
    // Running the left-button callbacks by hand imitates the click. The entry expected is the
    // tool's index, then command 0, then category 7.
    A->CallCallbacks(WM_LeftDown);
    EXPECT_EQ(Count(("DoComm " + std::to_string(Tool_i) + " 0 7").c_str()), 1);
    AppOptions::DeleteHotKey("SHELL_CMD_A");
    // Goes from the end to the start, so that deleting an entry does not shift any that are still
    // to be visited.
    for (int i = BasicTool::Tools.Count() - 1; i >= 0; i--) {
        if (BasicTool::Tools[i] == &Tool) {
            BasicTool::Tools.Del(i, 1);
        }
    }
}

// A tool that claims the hint "@@@TOOL" with a size of its own.
class HintTool : public RecordingTool {
public:
    // Each hint offered is logged, claimed or not, so a test can see that the tool was asked.
    bool HandleUnusualHint(const char *Hint, int, int) override {
        Log.push_back(std::string("hint:") + Hint);
        return std::strcmp(Hint, "@@@TOOL") == 0;
    }
    // For a foreign hint w and h stay untouched and false is returned, which leaves the size to
    // others.
    bool GetSpecificHintRect(const char *Hint, int &w, int &h) override {
        if (std::strcmp(Hint, "@@@TOOL") != 0) {
            return false;
        }
        w = 50, h = 20;
        return true;
    }
};

// The numbers tried lie just outside the valid range: with 12 shapes, 0 to 11 exist, so -1 and 12
// must draw nothing. The shorter hints end inside or right after the prefix; a missing number must
// not be taken for shape 0.
TEST_F(Iface, SpecialHintsDrawOnlyShapesThatExist) {
    ASSERT_TRUE(Start());
    const int Shapes = GeneralPen::RadialShapes.Count();
    const std::string Past = "@@@PEN" + std::to_string(Shapes);
    const struct {
        std::string Hint;
        int Drawn;
    } Rows[] = {{"@@@PEN-1", 0}, {Past, 0}, {"@@@", 0}, {"@@@PE", 0}, {"@@@PEN", 0}, {"@@@STR-1", 0}};
    for (const auto &r : Rows) {
        Log.clear();
        HandleSpecificHints(10, 20, 0, 0, r.Hint.c_str());
        EXPECT_EQ(Count("thumbnail"), r.Drawn) << r.Hint;
    }
    // With no shapes loaded, index 0 would itself be past the end, so the positive case is tested
    // when there is at least one.
    if (Shapes > 0) {
        Log.clear();
        HandleSpecificHints(10, 20, 0, 0, "@@@PEN0");
        EXPECT_EQ(Count("thumbnail"), 1);
    }
}

TEST_F(Iface, HintSizeComesFromTheFirstClaimingToolElse390By96) {
    ASSERT_TRUE(Start());
    // Starting from 0 shows that the default size is really written and not left over.
    int w = 0, h = 0;
    GetSpecificHintRect("@@@TOOL", w, h);
    EXPECT_EQ(w, 390);
    EXPECT_EQ(h, 96);
    HintTool Tool;
    BasicTool::InstallTool(&Tool, "ShellHintTool");
    GetSpecificHintRect("@@@TOOL", w, h);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 20);
    // The same hint now goes down the drawing path. The tool must be offered it exactly once.
    Log.clear();
    HandleSpecificHints(0, 0, 0, 0, "@@@TOOL");
    EXPECT_EQ(Count("hint:@@@TOOL"), 1);
    for (int i = BasicTool::Tools.Count() - 1; i >= 0; i--) {
        if (BasicTool::Tools[i] == &Tool) {
            BasicTool::Tools.Del(i, 1);
        }
    }
}

// The pop-up opens only after the pointer has rested on its trigger. The waits add up to 0, 0.1,
// 0.15 and 0.152 seconds, and only the last shows it, so the limit lies between the last two sums.
TEST_F(Iface, ShowSubmenuWaitsForTheRest) {
    ASSERT_TRUE(Start());
    BaseWidget Trigger;
    BaseWidget *Popup = new BaseWidget;
    // Starts hidden, otherwise the first steps could not tell a waiting pop-up from one already
    // shown.
    Popup->Flags &= ~uint32_t(WidgetVisible);
    PenInterface::Root->AddSubWidget(Popup);
    Trigger.Flags |= WidgetMouseOver;
    // The wait is measured from this time, so it is set right before the steps begin.
    Trigger.LeaveTime = WidgetTimeMs();
    BaseWidget::CurrentWidget = &Trigger;
    const struct {
        double Seconds;
        bool Shown;
    } Steps[] = {{0.0, false}, {0.1, false}, {0.05, false}, {0.002, true}};
    double Waited = 0;
    for (const auto &s : Steps) {
        App->Step(s.Seconds);
        Waited += s.Seconds;
        // Set again after each frame, since running a frame may change the current widget and
        // ShowSubmenu must find the trigger there.
        BaseWidget::CurrentWidget = &Trigger;
        PenInterface::instance()->ShowSubmenu(intptr_t(Popup), 30, 40);
        EXPECT_EQ(Popup->IsVisible(), s.Shown) << Waited;
    }
    EXPECT_EQ(Popup->X, 30);
    EXPECT_EQ(Popup->Y, 40);
    // Trigger is a local object, so the global pointer to it is cleared before the test returns.
    BaseWidget::CurrentWidget = nullptr;
}

// ---- windows

// The header a frame went to; null when it floats.
DockableHeader *HeaderOf(BaseWidget *w) { return dynamic_cast<DockableHeader *>(w->GetParentWidget()); }

// Certain IDs go to a fixed header whatever group is passed, and an ID such as MY_TOOL_PARAM_2
// gets a header named after itself. The others use the group name plus _SINGLE. Matching depends
// on case: "Mask" has a fixed header, while "MASK" and "layers" fall back to the group.
TEST_F(Iface, WindowsJoinTheirDockGroups) {
    ASSERT_TRUE(Start());
    const struct {
        const char *ID, *Group, *Header;
    } Rows[] = {
        {"Layers", "GRP", "LAYINFO_SINGLE"},        {"Blending", "GRP", "LAYINFO_SINGLE"},
        {"Pen", "GRP", "PENINFO_SINGLE"},           {"STRIPS", "GRP", "PENINFO_SINGLE"},
        {"Materials", "GRP", "MTLINFO_SINGLE"},     {"Mask", "GRP", "MTLINFO_SINGLE"},
        {"MASK", "GRP", "GRP_SINGLE"},              {"MY_TOOL_PARAM_2", "GRP", "MY_TOOL_PARAM_2_SINGLE"},
        {"Other", "GRP", "GRP_SINGLE"},             {"layers", "GRP", "GRP_SINGLE"},
    };
    // Windows of earlier rows stay open, so later rows also run with headers already present.
    for (const auto &r : Rows) {
        BaseWidget *w = PenInterface::CreatePopUpWindow2(r.ID, r.Group, r.ID, Rct{-300, 100, 200, 150}, false, 0, 0,
                                                         0, 0, false, false, true);
        ASSERT_NE(w, nullptr);
        DockableHeader *h = HeaderOf(w);
        ASSERT_NE(h, nullptr) << r.ID;
        EXPECT_STREQ(h->Name.cpchar(), r.Header) << r.ID;
        EXPECT_STREQ(w->Name.cpchar(), r.ID);
    }
}

// A header docked in the root dock with the pages given.
DockableHeader *DockedHeader(std::initializer_list<const char *> Pages) {
    DockableHeader *h = new DockableHeader;
    // The pages are laid out from this size; the tests expect a page 200 wide and 300 - 32 = 268
    // high.
    h->Width = 200, h->Height = 300;
    for (const char *p : Pages) {
        FrameWidget *f = new FrameWidget;
        f->Name.Assign(p);
        h->AddSubWidget(f);
    }
    PenInterface::RootDock->AddSubWidget(h);
    return h;
}

// Lists the pages in child order, so a comparison checks their order too. Destroyed children can
// still be in the list, so IsLive is asked before the name is read; children without a name are
// left out.
std::vector<BaseWidget *> LivePages(BaseWidget *h) {
    std::vector<BaseWidget *> v;
    for (int i = 0; i < h->SubWidgets.Count(); i++) {
        if (BaseWidget::IsLive(h->SubWidgets[i]) && h->SubWidgets[i]->Name.Length() != 0) {
            v.push_back(h->SubWidgets[i]);
        }
    }
    return v;
}

// No group is passed, so Blending has to find the header through the Layers page already docked
// there. The LAYINFO page must no longer be among the live ones afterwards. The requested 100 by
// 100 is not used: the page takes its place and size from the header.
TEST_F(Iface, BlendingFollowsADockedLayersAndAReopenedPageGoesFirst) {
    ASSERT_TRUE(Start());
    DockableHeader *h = DockedHeader({"LAYINFO", "Layers"});
    BaseWidget *Layers = LivePages(h).back();
    BaseWidget *Blending = PenInterface::CreatePopUpWindow2("Blending", "", "Blending", Rct{0, 0, 100, 100}, false, 0,
                                                            0, 0, 0, false, false, true);
    EXPECT_EQ(LivePages(h), (std::vector<BaseWidget *>{Layers, Blending}));
    EXPECT_EQ(Blending->X, 3);
    EXPECT_EQ(Blending->Y, 31);
    EXPECT_EQ(Blending->Width, 200);
    EXPECT_EQ(Blending->Height, 268);
}

// Here the header hangs under Root, not in the dock, and is found by its own name. Opening Layers
// again makes a new page in front of the old one, which is still alive at this point, so three
// pages are expected.
TEST_F(Iface, AReopenedWindowsPageGoesBeforeItsEarlierPage) {
    ASSERT_TRUE(Start());
    DockableHeader *h = new DockableHeader;
    h->Name.Assign("LAYINFO");
    h->Width = 200, h->Height = 300;
    PenInterface::Root->AddSubWidget(h);
    auto Open = [](const char *ID) {
        return PenInterface::CreatePopUpWindow2(ID, "", ID, Rct{0, 0, 100, 100}, false, 0, 0, 0, 0, false, false,
                                                true);
    };
    BaseWidget *Layers = Open("Layers");
    BaseWidget *Blending = Open("Blending");
    BaseWidget *Again = Open("Layers");
    EXPECT_EQ(HeaderOf(Again), h);
    EXPECT_EQ(LivePages(h), (std::vector<BaseWidget *>{Again, Layers, Blending}));
}

// The same ID and group would go to a shared header in the table above. Pinned, the window becomes
// a direct child of Root instead.
TEST_F(Iface, APinnedWindowFloatsWithItsCaptionBar) {
    ASSERT_TRUE(Start());
    BaseWidget *w = PenInterface::CreatePopUpWindow2("Layers", "GRP", "Layers", Rct{-300, 200, 180, 120}, true, 50,
                                                     500, 50, 500, false, true, true);
    EXPECT_EQ(w->GetParentWidget(), PenInterface::Root);
    EXPECT_EQ(w->PopupMode, 1);
    FrameWidget *Caption = nullptr;
    for (int i = 0; i < w->SubWidgets.Count() && Caption == nullptr; i++) {
        FrameWidget *f = dynamic_cast<FrameWidget *>(w->SubWidgets[i]);
        // The caption is recognised by its position: it starts 18 above the window and is 16 high,
        // which leaves a gap of 2 between them.
        Caption = f != nullptr && f->Y == -18 ? f : nullptr;
    }
    ASSERT_NE(Caption, nullptr);
    EXPECT_EQ(Caption->Width, 180);
    EXPECT_EQ(Caption->Height, 16);
    // The rectangle passed in is relative to the root, so a negative X places the window to the
    // left of the panel.
    EXPECT_EQ(w->ScreenX, PenInterface::Root->ScreenX - 300);
}

// The header grows around the requested rectangle: Y is 200 - 15 = 185 and the height 120 + 28 =
// 148. The page inside gets 148 - 32 = 116, slightly less than was asked for.
TEST_F(Iface, ANewFloatingHeaderIs28TallerAnd15Higher) {
    ASSERT_TRUE(Start());
    BaseWidget *w = PenInterface::CreatePopUpWindow2("Fresh", "FRESH_GROUP", "Fresh", Rct{-300, 200, 180, 120}, false,
                                                     0, 0, 0, 0, false, false, true);
    DockableHeader *h = HeaderOf(w);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->X, -300);
    EXPECT_EQ(h->Y, 185);
    EXPECT_EQ(h->Width, 180);
    EXPECT_EQ(h->Height, 148);
    EXPECT_EQ(w->Height, 116);
}

TEST_F(Iface, WindowsOpenWhollyInsideTheScreen) {
    ASSERT_TRUE(Start(800, 600));
    // The area windows may be moved in: x, y, width, height.
    const float *L = Widgets::MoveLimitations;
    const float RootX = PenInterface::Root->ScreenX;
    // The root panel ends at the right edge of the window and is at most 72 wide, so a window 210
    // wide at its origin would stick out by 138 or more unless it is moved.
    const struct {
        const char *Why, *ID;
        Rct r; // relative to the root, whose origin is not the screen's
        bool Pinned;
    } Rows[] = {
        {"a floating window past the right edge", "FarRight", Rct{RootX + 700, 100, 300, 200}, true},
        {"a floating window past the lower edge", "FarDown", Rct{-300, 900, 200, 200}, true},
        {"a floating window above the screen and taller than it", "Tall", Rct{-300, -50, 200, 2000}, true},
        {"a new floating header at the root's origin (right of the screen)", "AtOrigin", Rct{0, 100, 210, 300},
         false},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        BaseWidget *w = PenInterface::CreatePopUpWindow2(r.ID, r.ID, r.ID, r.r, true, 50, 3000, 50, 3000, false,
                                                         r.Pinned, true);
        ASSERT_NE(w, nullptr);
        // A floating window's caption bar sits above it; a header holds its own.
        BaseWidget *Outer = HeaderOf(w) != nullptr ? HeaderOf(w) : w;
        const float Above = Outer == w ? 18 : 0;
        // Screen coordinates are derived from the parents, so they are brought up to date before
        // being read.
        Outer->SetPositions();
        EXPECT_GE(Outer->ScreenX, L[0]);
        EXPECT_LE(Outer->ScreenX + Outer->Width, L[0] + L[2]);
        EXPECT_GE(Outer->ScreenY - Above, L[1]);
        EXPECT_LE(Outer->ScreenY + Outer->Height, L[1] + L[3]);
        // The upper and lower limits together force the window of height 2000 to shrink; this
        // rules out shrinking it to nothing.
        EXPECT_GT(Outer->Height, 0);
    }
}

TEST_F(Iface, ClassEditorContentEndsAboveTheMargins) {
    ASSERT_TRUE(Start());
    SliderState Object;
    // The gap below the content is Top + Bottom + 2: 0 + 25 + 2 = 27, 0 + 0 + 2 = 2 and 10 + 5 + 2
    // = 17.
    const struct {
        int Top, Bottom;
        float Gap;
    } Rows[] = {{0, 25, 27}, {0, 0, 2}, {10, 5, 17}};
    for (const auto &r : Rows) {
        BaseWidget *w = PenInterface::CreateClassEditorWindow(&Object, "ShellEditor", "ShellEditor",
                                                              Rct{-300, 100, 200, 300}, true, 80, 640, 80, 2500, false,
                                                              false, r.Top, r.Bottom);
        BaseWidget *Content = nullptr;
        for (int i = 0; i < w->SubWidgets.Count(); i++) {
            // Keeps the last frame child found, which is the one taken as the content.
            Content = dynamic_cast<FrameWidget *>(w->SubWidgets[i]) != nullptr ? w->SubWidgets[i] : Content;
        }
        ASSERT_NE(Content, nullptr);
        EXPECT_EQ(w->Height - (Content->Y + Content->Height), r.Gap) << r.Top << " " << r.Bottom;
        // A resize rebuilds it at the new height.
        w->Height += 40;
        // The callbacks are called by hand, so the current widget is set to the window being
        // resized first.
        BaseWidget::CurrentWidget = w;
        w->CallCallbacks(WN_Resized);
        // Read through the pointer taken before the resize: the content widget stays the same
        // object, and the gap must not absorb the added 40.
        EXPECT_EQ(w->Height - (Content->Y + Content->Height), r.Gap);
        w->Destroy();
    }
    // The last window has been destroyed, so the global pointer to it is cleared before the next
    // frame runs.
    BaseWidget::CurrentWidget = nullptr;
    App->Step();
}

// Edges belong to the rectangle: one ending at 10 touches one starting at 10, but not one starting
// at 10.5. In the last row b spans -6 to -1, which ends 1 above a.
TEST(Rct, RectanglesSharingAnEdgeOverlap) {
    const struct {
        Rct a, b;
        bool Overlap;
        const char *Why;
    } Rows[] = {
        {{0, 0, 10, 10}, {10, 0, 5, 5}, true, "a shared vertical edge"},
        {{0, 0, 10, 10}, {0, 10, 5, 5}, true, "a shared horizontal edge"},
        {{0, 0, 10, 10}, {10, 10, 5, 5}, true, "a shared corner"},
        {{0, 0, 10, 10}, {10.5f, 0, 5, 5}, false, "half a pixel apart"},
        {{0, 0, 10, 10}, {2, 2, 3, 3}, true, "inside"},
        {{0, 0, 10, 10}, {-5, -5, 30, 30}, true, "around"},
        {{0, 0, 10, 10}, {0, -6, 10, 5}, false, "above"},
    };
    for (const auto &r : Rows) {
        // Tested in both directions, because the answer must not depend on which rectangle is
        // asked.
        EXPECT_EQ(r.a.Overlap(r.b), r.Overlap) << r.Why;
        EXPECT_EQ(r.b.Overlap(r.a), r.Overlap) << r.Why;
    }
}

} // namespace
