// The per-frame routine in the real program: its first frame, the early end without an
// interface, titles, the pressure levels, interface rebuilds, the frame's keys, the tool
// hashes and file drops, with recording steps and the injected clock.
#include "app/MainServices.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/pens/TexturePattern.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/scene/SceneFile.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/Autosave.h"
#include "app/shell/PenInterface.h"
#include "app/shell/SceneWidget.h"
#include "app/shell/ShellServices.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenMaterials.h"
#include "app/tools/PickAcceptor.h"
#include "app/tools/TrajectoryMaster.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/IntfWidget.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "comms/main/cMacMain.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "comms/widgets/cWidgets.h"

#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/app/scene/SceneFixture.h"
#include "tests/app/shell/SharedShellApp.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace shelltest;

namespace {

// One program for the tests that only run frames; the tests of the start-up, and those that
// leave widgets or a window size behind, start one of their own.
using Frame = SharedShellApp;

// Looks for the widget by address in the list of active roots and does not read through the
// pointer. A child of an active root does not count, since the search does not go down into the
// sub-widgets.
bool IsActiveRoot(BaseWidget *w) {
    for (int i = 0; i < Widgets::ActiveWidgets.Count(); i++) {
        if (Widgets::ActiveWidgets[i] == w) {
            return true;
        }
    }
    return false;
}

TEST_F(Frame, FirstFrameStartsOnceEvenInsideItsOwnModalFrames) {
    // The crash-backup question is a modal box: the frames it renders run the routine
    // inside the first frame.
    static int Nested = 0;
    // The steps are replaced by lambdas that capture nothing, so what they share with the test has
    // to be static. A static keeps its value when the test is repeated in one process, hence the
    // reset here.
    Nested = 0;
    ShellSteps::TestAutoBackup = [] {
        Log.push_back("TestAutoBackup");
        // Nested is raised only after the inner call returns. If an inner frame ran the start-up
        // again, it would enter this step with Nested still at 0 and recurse without end, so
        // reaching 2 already shows that the inner frames skip the start.
        for (; Nested < 2; Nested++) {
            cMain_Services::TestObj();
        }
    };
    // This step writes down what it finds at the moment it is called: whether the start counts as
    // done, which background is an active root and whether the viewport exists. It also has to
    // make a root, because a frame without PenInterface::Root ends before the pen input that is
    // counted below.
    ShellSteps::CreatePenInterface = [] {
        Log.push_back(TestObj_Started() ? "CreatePenInterface after start" : "CreatePenInterface");
        // At this point Bkgr1 is already an active root and Bkgr is not. The check after the start
        // finds Bkgr active, so it is added between this step and the end of the start.
        Log.push_back(IsActiveRoot(Bkgr1) && !IsActiveRoot(Bkgr) ? "Bkgr1 only" : "backgrounds wrong");
        Log.push_back(TestObj_SceneWidget() != nullptr ? "viewport made" : "no viewport");
        BaseWidget *Root = new BaseWidget;
        Widgets::AddActiveWidget(Root);
        PenInterface::Root = Root;
        // The address of the slot is registered, not the widget, so that the slot itself can be
        // cleared when the widget is destroyed and later frames do not read a dead root.
        BaseWidget::AddImportantWidget(&PenInterface::Root);
    };
    ASSERT_TRUE(StartAlone());
    const std::vector<std::string> Want = {"InitClassList", "CreatePenInterface after start", "Bkgr1 only",
                                           "viewport made", "TestAutoBackup"};
    // Only the beginning of the log is compared, since entries of the frame's later steps may
    // follow. The size check has to stop the test first, because Log.begin() + Want.size() must
    // not pass the end.
    ASSERT_GE(Log.size(), Want.size());
    EXPECT_EQ(std::vector<std::string>(Log.begin(), Log.begin() + Want.size()), Want);
    EXPECT_EQ(Nested, 2);
    EXPECT_EQ(PenInputs, 3) << "both nested frames and the first frame itself reach the pen input";
    EXPECT_TRUE(IsActiveRoot(Bkgr));
    App->Steps(3);
    EXPECT_EQ(Count("InitClassList"), 1);
    EXPECT_EQ(Count("TestAutoBackup"), 1);
    EXPECT_EQ(Count("CreatePenInterface after start"), 1);
}

// The question is a real modal box, answered through its per-frame hook: the frames it runs
// go through the frame hook into the routine, which does not start again.
TEST_F(Frame, TheCrashBackupQuestionRunsFramesThatDoNotStartAgain) {
    static int BoxFrames = 0, Answer = -1, InputsWhileAsking = 0;
    BoxFrames = 0;
    Answer = -1;
    ShellSteps::TestAutoBackup = [] {
        Log.push_back("TestAutoBackup");
        // PenInputs keeps counting across frames, so the difference around the blocking call gives
        // the inputs that ran while the box was open.
        const int Before = PenInputs;
        Answer = ShowModalMessageBox("Load the backup?", "Backup", StdButtons::YesNo(), 0, nullptr, nullptr, nullptr, 0);
        InputsWhileAsking = PenInputs - Before;
    };
    MessageBoxHooks::OnModalFrame = [](BaseWidget *Box) {
        // The counter is raised in each box frame and compared for equality, so the button is
        // pressed once, in the third frame. Pressing 2 makes the box return 2, and BoxFrames stays
        // at 3 because no box frame follows the answer.
        if (++BoxFrames == 3) {
            MessageBoxHooks::Press(2, Box, nullptr);
        }
    };
    const bool Up = StartAlone();
    // The hook is taken back before the assertion. A failed ASSERT returns from the test at once,
    // and the hook would then stay set for the next modal box.
    MessageBoxHooks::OnModalFrame = nullptr;
    ASSERT_TRUE(Up);
    EXPECT_EQ(Answer, 2);
    EXPECT_EQ(BoxFrames, 3);
    EXPECT_GE(InputsWhileAsking, 3) << "the box's frames run the routine's tool work";
    EXPECT_EQ(Count("InitClassList"), 1);
    EXPECT_EQ(Count("TestAutoBackup"), 1);
    EXPECT_EQ(Count("CreatePenInterface"), 1);
    App->Steps(2);
    EXPECT_EQ(Count("InitClassList"), 1);
}

TEST_F(Frame, WithoutAnInterfaceRootTheFrameEndsBeforeTheTools) {
    MakeRoot = false;
    ASSERT_TRUE(Start());
    App->Steps(3);
    EXPECT_EQ(PenInterface::Root, nullptr);
    EXPECT_EQ(PenInputs, 0);
    EXPECT_EQ(Count("AutosaveStep"), 0);
    EXPECT_STREQ(SDL_GetWindowTitle(cMacMain_rWnd), "PELMORA 3.0 (GL)") << "the title comes before the end";

    // The drop is set up by hand: the file name first, then the flag the frame looks at. The frame
    // clears the flag even though it ends before the tools, as Root is still null.
    Widgets::LastDroppedFile.Assign("dropped.obj");
    Widgets::SomethingDropped = true;
    App->Step();
    EXPECT_FALSE(Widgets::SomethingDropped) << "a drop does not wait for an interface";
}

// A file command's dialog runs frames inside the command: the autosave, the exchange folder
// and a dropped file wait until it ends, then run in the next frame.
TEST_F(Frame, AutosaveExchangeAndDropsWaitWhileAFileCommandRuns) {
    ASSERT_TRUE(Start());
    cShell_Services::ProcessExternalFiles = [] { Log.push_back("Exchange"); };
    App->Step();
    // Entries of the frame before are dropped, so the zeros below speak for the two busy frames
    // alone.
    Log.clear();
    PenInterface::FileCommandBusy = true;
    Widgets::LastDroppedFile.Assign("dropped.obj");
    Widgets::SomethingDropped = true;
    App->Steps(2);
    EXPECT_EQ(Count("AutosaveStep"), 0);
    EXPECT_EQ(Count("Exchange"), 0);
    EXPECT_TRUE(Widgets::SomethingDropped) << "the drop waits";
    PenInterface::FileCommandBusy = false;
    App->Step();
    // Two frames were held back and one ran freely, yet each count is 1 and not 3: the waiting
    // frames are skipped, not made up for later.
    EXPECT_EQ(Count("AutosaveStep"), 1);
    EXPECT_EQ(Count("Exchange"), 1);
    EXPECT_FALSE(Widgets::SomethingDropped);
}

TEST_F(Frame, TitleNamesTheSceneAndItsChanges) {
    ASSERT_TRUE(Start());
    // The rows fix two rules. A scene without a name gets the plain title even when it has
    // changes, so the star appears only behind a name. A path is cut to its last part:
    // "/home/me/scenes/b.pmb" shows as "b.pmb".
    struct Row {
        const char *Scene;
        bool Changed;
        const char *Title;
    } Rows[] = {
        {"", false, "PELMORA 3.0 (GL)"},
        {"", true, "PELMORA 3.0 (GL)"},
        {"b.pmb", true, "b.pmb* - PELMORA 3.0 (GL)"},
        {"/home/me/scenes/b.pmb", false, "b.pmb - PELMORA 3.0 (GL)"},
    };
    for (const Row &r : Rows) {
        LastMeshName = r.Scene;
        UndoMaster::Changed = r.Changed;
        App->Step();
        EXPECT_STREQ(SDL_GetWindowTitle(cMacMain_rWnd), r.Title) << "\"" << r.Scene << "\" changed " << r.Changed;
    }
    LastMeshName = "";
    UndoMaster::Changed = false;
}

TEST_F(Frame, PressureLevelsAreNeverNegative) {
    ASSERT_TRUE(Start());
    const int Saved = AppOptions::PenPressureLevels;
    // Pairs of the value before the frame and the value after it. A negative level turns into its
    // positive counterpart, -1024 into 1024, while 0 and 512 stay. The frame writes the result
    // back into the option itself, which is why the old value is kept and restored.
    const int Rows[][2] = {{-1024, 1024}, {0, 0}, {512, 512}};
    for (const auto &r : Rows) {
        AppOptions::PenPressureLevels = r[0];
        App->Step();
        EXPECT_EQ(AppOptions::PenPressureLevels, r[1]) << r[0];
    }
    AppOptions::PenPressureLevels = Saved;
}

// Three reasons for a rebuild are tried in turn: a request through NeedRecreate, a switch of the
// small interface and a new window size. Each gives one rebuild over two frames and leaves the
// tool active, but only the new size sets GeoChanged.
TEST_F(Frame, RebuildsKeepTheToolAndRenderDataFollowOnlyTheSize) {
    ASSERT_TRUE(StartAlone());
    ActivateTool();
    App->Steps(2);
    ASSERT_EQ(Count("CreatePenInterface"), 0) << "no rebuild without a reason";

    // Cleared first, so that a later true can only come from the frames that follow.
    PolyMesh::GeoChanged = false;
    PenInterface::NeedRecreate = true;
    App->Steps(2);
    EXPECT_EQ(Count("CreatePenInterface"), 1);
    EXPECT_FALSE(PenInterface::NeedRecreate);
    EXPECT_TRUE(Tool.Active);
    EXPECT_STREQ(BasicTool::ActiveTool()->Name.cpchar(), "ShellTestTool");
    EXPECT_FALSE(PolyMesh::GeoChanged) << "asked for: the render data stay";

    Log.clear();
    const bool Small = AppOptions::SmallInterface;
    AppOptions::SmallInterface = !Small;
    App->Steps(2);
    EXPECT_EQ(Count("CreatePenInterface"), 1);
    EXPECT_FALSE(PolyMesh::GeoChanged) << "the small interface keeps the render data";
    AppOptions::SmallInterface = Small;
    // The switch back gets a frame of its own, so that whatever it logs is gone with the clear
    // below and is not counted for the new window size.
    App->Steps(1);

    Log.clear();
    const uint16_t Stamp = VolumeObject::RenderStamp;
    SDL_SetWindowSize(cMacMain_rWnd, 300, 200);
    App->Steps(2);
    EXPECT_EQ(Count("CreatePenInterface"), 1);
    // The stamp has 16 bits and may wrap, so the difference is cast back to 16 bits. From 65535 to
    // 0 the plain difference is -65535, and the cast makes it 1, the same as for a step from 7 to
    // 8.
    EXPECT_EQ(uint16_t(VolumeObject::RenderStamp - Stamp), 1) << "one rebuild draws the voxels anew once";
    EXPECT_TRUE(PolyMesh::GeoChanged) << "a new size rebuilds the render targets and meshes";
    EXPECT_TRUE(Tool.Active);
    PolyMesh::GeoChanged = false;
    App->Steps(2);
    EXPECT_FALSE(PolyMesh::GeoChanged) << "and only once";
    EXPECT_EQ(uint16_t(VolumeObject::RenderStamp - Stamp), 1);
}

// The frame hook around the routine gives it a viewport whose width is not a number, as the
// viewer would after a degenerate window size.
bool NanViewport = false;
void RoutineWithNanViewport() {
    comms::cViewer *v = comms::cRender::s_Viewer;
    if (!NanViewport || v == nullptr) {
        // Calls the routine directly. The hook cMain_Services::TestObj points to this function
        // during the test, so a call through the hook would recurse without end.
        TestObj();
        return;
    }
    // Viewport and clip rectangle are changed for the length of one routine call and put back
    // right after it, so the rest of the frame outside the routine works with the real ones.
    const comms::cRect Kept = v->m_State.Viewport;
    const comms::cRect Clip = comms::cRender::GetClipRect();
    // No clip rectangle: the viewer's rectangle is the viewport.
    comms::cRender::SetClipRect(comms::cRect(1.0f, 1.0f, 0.0f, 0.0f));
    // One edge is enough, since a width computed from it is not a number either. Ordered
    // comparisons with such a value are false, so a test for "width <= 0" alone would let it
    // through.
    v->m_State.Viewport.Right = std::nanf("");
    TestObj();
    v->m_State.Viewport = Kept;
    comms::cRender::SetClipRect(Clip);
}

TEST_F(Frame, AViewportWithoutASizeHidesTheInterfaceUntilASizeReturns) {
    ASSERT_TRUE(Start());
    ActivateTool();
    void (*Kept)() = cMain_Services::TestObj;
    cMain_Services::TestObj = RoutineWithNanViewport;
    // From here to the end the test uses only EXPECT checks, which do not leave the function, so
    // the line that restores the hook is reached even after a failure. An ASSERT added in between
    // would break that.
    NanViewport = true;
    const int Inputs = PenInputs;
    App->Steps(3);
    EXPECT_TRUE(HideInterface);
    EXPECT_TRUE(IntfHooks::HideInterface());
    EXPECT_EQ(PenInputs, Inputs) << "every such frame ends before the tools";
    EXPECT_EQ(Count("CreatePenInterface"), 3) << "every such frame tries the rebuild";

    NanViewport = false;
    Log.clear();
    // A single frame has to do both: rebuild the interface and go on to the tools. That is why
    // PenInputs rises by exactly one here.
    App->Step();
    EXPECT_FALSE(HideInterface);
    EXPECT_EQ(PenInputs, Inputs + 1);
    EXPECT_EQ(Count("CreatePenInterface"), 1);
    EXPECT_TRUE(Tool.Active);
    App->Steps(2);
    EXPECT_EQ(Count("CreatePenInterface"), 1) << "a valid size again: no more rebuilds";
    cMain_Services::TestObj = Kept;
}

TEST_F(Frame, AltHeldKeepsTabFromPlacingThePlaneForOneAndAHalfSeconds) {
    ASSERT_TRUE(Start());
    const bool Locked = AppOptions::LockSymmetry;
    // A locked symmetry plane also blocks the placing, as the end of the test shows, so the lock
    // is opened first to leave Alt as the only thing in the way.
    AppOptions::LockSymmetry = false;
    App->KeyDown(SDL_SCANCODE_LALT);
    App->Step();
    App->KeyUp(SDL_SCANCODE_LALT);
    App->KeyDown(SDL_SCANCODE_TAB);
    // The argument moves the injected clock, and the steps add up from the frame that saw Alt:
    // 1.0, then 1.4, then 1.6 seconds, with the limit of 1.5 between the last two. Tab stays down
    // all the while, so PlacePlane turns true without a new key press.
    App->Step(1.0);
    EXPECT_FALSE(LastInput.PlacePlane) << "1 s after Alt";
    App->Step(0.4);
    EXPECT_FALSE(LastInput.PlacePlane) << "1.4 s after Alt";
    App->Step(0.2);
    EXPECT_TRUE(LastInput.PlacePlane) << "1.6 s after Alt";
    AppOptions::LockSymmetry = true;
    App->Step();
    EXPECT_FALSE(LastInput.PlacePlane) << "a locked symmetry plane";
    App->KeyUp(SDL_SCANCODE_TAB);
    App->Step();
    EXPECT_FALSE(LastInput.PlacePlane);
    AppOptions::LockSymmetry = Locked;
}

TEST_F(Frame, LetterKeysCountAsReleasedWhileCtrlIsHeld) {
    ASSERT_TRUE(Start());
    App->KeyDown(SDL_SCANCODE_LCTRL);
    App->KeyDown(SDL_SCANCODE_V);
    App->Step();
    EXPECT_TRUE(LastInput.Ctrl);
    EXPECT_FALSE(LastInput.KeyV) << "Ctrl+V picks nothing";
    // V is not pressed again after Ctrl goes up. KeyV turns true in the next frame all the same,
    // so it follows the state of both keys in each frame and not the moment of the press.
    App->KeyUp(SDL_SCANCODE_LCTRL);
    App->Step();
    EXPECT_FALSE(LastInput.Ctrl);
    EXPECT_TRUE(LastInput.KeyV);
    App->KeyUp(SDL_SCANCODE_V);
    App->Step();
    EXPECT_FALSE(LastInput.KeyV);
}

TEST_F(Frame, AChangingParameterHashRebuildsThePanelEveryFrameButTheFirst) {
    ASSERT_TRUE(StartAlone());
    BaseWidget *Panel = new BaseWidget;
    Widgets::AddActiveWidget(Panel);
    PenInterface::ToolPanel = Panel;
    BaseWidget::AddImportantWidget(&PenInterface::ToolPanel);
    ActivateTool();
    // A write of the options with the layout stores the layout first. The start-up does not
    // read the options yet, and nothing is written before a read: this run counts as read.
    const bool KeptRead = AppOptions::WasRead;
    AppOptions::WasRead = true;
    void (*KeptLayout)() = AppOptions::StoreLayoutHook;
    AppOptions::StoreLayoutHook = [] { Log.push_back("options written"); };
    // This frame still sees a constant hash, which gives the state to compare with: no rebuild and
    // no write of the options.
    App->Step();
    EXPECT_EQ(Count("CreateInterface"), 0) << "the hash is the same every frame";
    EXPECT_EQ(Count("options written"), 0);
    Tool.ChangingHash = true;
    App->Step();
    EXPECT_EQ(Count("CreateInterface"), 1);
    // Each of these frames finds a hash that differs from the one before it, so the count goes
    // from 1 to 4, and the number of writes goes along with it.
    App->Steps(3);
    EXPECT_EQ(Count("CreateInterface"), 4);
    EXPECT_EQ(Count("options written"), 4) << "each rebuild writes the options";
    AppOptions::StoreLayoutHook = KeptLayout;
    AppOptions::WasRead = KeptRead;
    // The hash is constant from now on, but the first frame still compares it with the last
    // changing one and rebuilds, which makes 5. The second frame finds it equal and leaves the
    // panel alone.
    Tool.ChangingHash = false;
    App->Steps(2);
    EXPECT_EQ(Count("CreateInterface"), 5) << "one more frame sees the hash settle";
    PenInterface::ToolPanel = nullptr;
}

TEST_F(Frame, FirstHashesAreTakenWithoutARebuild) {
    // The tool is active from the first frame on, its hash new in every frame.
    Tool.Active = true;
    // Set before the start, so that the first frame already meets a hash it has nothing to compare
    // with. It has to store that hash without a rebuild; the next frame has a stored one, finds it
    // different and rebuilds once.
    Tool.ChangingHash = true;
    ASSERT_TRUE(StartAlone());
    BaseWidget *Panel = new BaseWidget;
    Widgets::AddActiveWidget(Panel);
    PenInterface::ToolPanel = Panel;
    BaseWidget::AddImportantWidget(&PenInterface::ToolPanel);
    EXPECT_EQ(Count("CreateInterface"), 0);
    App->Step();
    EXPECT_EQ(Count("CreateInterface"), 1);
    PenInterface::ToolPanel = nullptr;
}

TEST_F(Frame, TheStrokeColourIsForgottenOnlyWhileTheButtonIsUp) {
    ASSERT_TRUE(Start());
    ActivateTool();
    App->ReportPushedButtons();
    const struct Row {
        bool Held;
        float Want;
    } Rows[] = {{true, 0.5f}, {false, 0.0f}};
    for (const Row &r : Rows) {
        if (r.Held) {
            App->MouseDown(160, 120);
        }
        // One frame passes before the colour is set, so that the press or release has been taken
        // in and the second frame shows the effect of a steady button. The value 0.5 is exact in
        // binary, so it can be compared for equality.
        App->Step();
        fcolor0 = comms::cVec4(0.5f, 0.5f, 0.5f, 0.5f);
        App->Step();
        EXPECT_EQ(fcolor0.w, r.Want) << (r.Held ? "held" : "up");
        EXPECT_EQ(fcolor0.x, r.Want);
        if (r.Held) {
            App->MouseUp(160, 120);
            App->Step();
        }
    }
    fcolor0 = comms::cVec4(0.0f, 0.0f, 0.0f, 0.0f);
}

// A drop goes to the widgets under the pointer from the top down until one takes it.
std::vector<std::string> Drops;
// Writes its name down before it answers, so Drops also lists the widgets that refused. The result
// of Drop tells the walk whether to stop: true takes the file, false passes it on.
struct DropTarget {
    bool Takes;
    const char *Name;
    bool Drop() {
        Drops.push_back(Name);
        return Takes;
    }
};

TEST_F(Frame, ADropWalksDownUntilAWidgetTakesIt) {
    ASSERT_TRUE(StartAlone());
    Drops.clear();
    DropTarget Bottom{true, "bottom"}, Middle{false, "middle"}, Top{false, "top"};
    BaseWidget *Parent = nullptr;
    // The widgets are nested from the bottom up, each one the child of the one before. Only the
    // root is moved by 10, the children sit at 0 within their parent, so all three cover the same
    // square and the pointer at 50, 50 is over each of them.
    for (DropTarget *t : {&Bottom, &Middle, &Top}) {
        BaseWidget *w = new BaseWidget;
        w->X = Parent == nullptr ? 10.0f : 0.0f;
        w->Y = Parent == nullptr ? 10.0f : 0.0f;
        w->Width = 100;
        w->Height = 100;
        w->Flags |= WidgetVisible;
        w->AddCallback(0x12340009, new wpcallback<DropTarget>(t, &DropTarget::Drop), false);
        if (Parent == nullptr) {
            Widgets::AddActiveWidget(w);
        } else {
            Parent->AddSubWidget(w);
        }
        Parent = w;
    }
    App->MouseMove(50, 50);
    // The pointer needs a frame of its own to arrive before the drop, because the drop is handed
    // out by the pointer's position.
    App->Step();
    Widgets::LastDroppedFile.Assign("dropped.obj");
    Widgets::SomethingDropped = true;
    App->Step();
    EXPECT_FALSE(Widgets::SomethingDropped);
    EXPECT_EQ(Drops, (std::vector<std::string>{"top", "middle", "bottom"}));
}

// What the hint tests change, given back however they end: hints shown, Shift smoothing, no
// voxel object (another suite's may still be current), the current pen, and an empty scene.
struct HintState {
    // The member initialisers run before the constructor's body, so these hold the old values
    // although the body overwrites the globals. Moving the initial values into the body after the
    // assignments would keep the wrong ones.
    bool Hints = AppOptions::ShowHints;
    int Constraint = GeneralPen::ShiftConstraintMode;
    OnePenStyle *Pen = GeneralPen::CurrentPenPtr;
    VolumeObject *Voxels = CurVObj;
    HintState() {
        AppOptions::ShowHints = true;
        GeneralPen::ShiftConstraintMode = 0;
        CurVObj = nullptr;
    }
    ~HintState() {
        // The destructor also runs when an ASSERT leaves the test early, so neither the scene nor
        // the pointer to a test's local pen is left to the next test.
        PMS.Clear(false);
        AppOptions::ShowHints = Hints;
        GeneralPen::ShiftConstraintMode = Constraint;
        GeneralPen::CurrentPenPtr = Pen;
        CurVObj = Voxels;
    }
};

// The viewport's hint: the welcome without a scene; for a pen that paints a texture from its
// depth, colour or opacity pattern the material hint, before Shift's; the smoothing hint while
// Shift is held; else the default.
TEST_F(Frame, TheViewportHintFollowsTheScenePenAndShift) {
    ASSERT_TRUE(Start());
    ASSERT_NE(Bkgr1, nullptr);
    HintState Kept;
    // Both marks are negative, so the check for Channel >= 0 below lets only real pattern indexes
    // through to the arrays.
    constexpr int NoPen = -2, Plain = -1;
    const struct Row {
        bool Faces;
        int Channel; // the pattern that has texels, or NoPen, Plain
        bool Enabled;
        bool Shift;
        const char *Hint;
    } Rows[] = {
        {false, 1, true, false, "WELCOME"},
        {false, Plain, true, true, "WELCOME"},
        {true, NoPen, true, false, "DEFAULT_HINT"},
        {true, Plain, true, false, "DEFAULT_HINT"},
        {true, Plain, true, true, "DEFAULT_SHIFT_HINT"},
        {true, 0, true, false, "DEFAULT_MTL_HINT"},
        {true, 1, true, false, "DEFAULT_MTL_HINT"},
        {true, 2, true, false, "DEFAULT_MTL_HINT"},
        {true, 1, true, true, "DEFAULT_MTL_HINT"},
        {true, 0, false, false, "DEFAULT_HINT"},
        {true, 1, false, true, "DEFAULT_SHIFT_HINT"},
        {true, 2, false, false, "DEFAULT_HINT"},
        {true, 3, true, false, "DEFAULT_HINT"}, // specular is not among the three
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(std::string(r.Hint) + " channel " + std::to_string(r.Channel) + (r.Enabled ? "" : " off") +
                     (r.Shift ? " shift" : "") + (r.Faces ? "" : " empty"));
        PMS.Clear(false);
        if (r.Faces) {
            meshbuild::QuadGrid(PMS, 1, 1);
        }
        OnePenStyle Pen;
        if (r.Channel >= 0) {
            Pen.Channels[r.Channel] = new TexturePattern;
            // One texel is enough for the pattern to count as filled. ChannelEnabled is set apart
            // from it, since a filled but disabled pattern must give the same hint as a plain pen.
            Pen.Channels[r.Channel]->Width = Pen.Channels[r.Channel]->Height = 1;
            Pen.ChannelEnabled[r.Channel] = r.Enabled;
        }
        GeneralPen::CurrentPenPtr = r.Channel == NoPen ? nullptr : &Pen;
        if (r.Shift) {
            App->KeyDown(SDL_SCANCODE_LSHIFT);
        }
        App->Step();
        EXPECT_STREQ(Bkgr1->Hint.cpchar(), TextManager::GetText(r.Hint));
        // Pen lives for one pass of the loop, so the global pointer has to let go of it before the
        // pass ends. The next frame would otherwise read a destroyed pen.
        GeneralPen::CurrentPenPtr = Kept.Pen;
        if (r.Shift) {
            App->KeyUp(SDL_SCANCODE_LSHIFT);
        }
    }
    PMS.Clear(false);
    App->Step();
}

// While the status line shows the viewport's hint, it follows the scene in the first frame
// after a load, with no input.
std::string ScenePath;
TEST_F(Frame, TheStatusHintFollowsASceneLoadedWithoutInput) {
    ASSERT_TRUE(Start());
    ASSERT_NE(Bkgr1, nullptr);
    HintState Kept;
    ScenePath = Work.File("scene.pmb");
    scenetest::BuildScene(PMS, false);
    ASSERT_TRUE(PMS.SaveMesh(ScenePath.c_str()));
    // The scene is now on disk and no longer in memory, so the frames below start from the empty
    // state that shows the welcome.
    PMS.Clear(false);
    App->Step();
    App->MouseMove(100, 100);
    App->Step();
    // This has to hold before the load: the pointer is over the viewport and the status line shows
    // its hint. Without it a later DEFAULT_HINT would not prove that the line followed the scene.
    ASSERT_STREQ(Widgets::CurrentHint.cpchar(), TextManager::GetText("WELCOME"));
    ASSERT_TRUE(PMS.LoadMesh(ScenePath.c_str()));
    ASSERT_GT(PMS.Faces.Count(), 0);
    App->Step();
    EXPECT_STREQ(Bkgr1->Hint.cpchar(), TextManager::GetText("DEFAULT_HINT"));
    EXPECT_STREQ(Widgets::CurrentHint.cpchar(), TextManager::GetText("DEFAULT_HINT")) << "the status line shows it";
    PMS.Clear(false);
    App->Step();
}

// The crash backup, loaded by the program's own question inside the first frame after the
// pointer crossed the viewport below the box: the status line follows the loaded scene in
// the next frame, with no input after the answer.
int BoxFrames = 0;
TEST_F(Frame, TheStatusHintFollowsTheCrashBackupLoadedWithoutInput) {
    HintState Kept;
    // The user folder is the test's own.
    struct UserFolder {
        comms::cStr Path = cMain_WorkPath;
        ~UserFolder() {
            cMain_WorkPath = Path;
            ForgetSafeUserFolders();
        }
    } KeptFolder;
    // ForgetSafeUserFolders follows the change of the path here and again in the destructor above.
    // Keep the two together when the path is set anywhere else in the test.
    cMain_WorkPath = Work.Path().c_str();
    ForgetSafeUserFolders();
    char Backup[1024];
    AutosavePath("UserData/AutoBackupOnCrash.pmb", Backup, sizeof Backup);
    std::filesystem::create_directories(std::filesystem::path(Backup).parent_path());
    scenetest::BuildScene(PMS, false);
    ASSERT_TRUE(PMS.SaveMesh(Backup));
    // With the memory emptied, faces found after the start can only have come from the backup
    // file.
    PMS.Clear(false);
    UndoMaster::Changed = false;
    BoxFrames = 0;
    ShellSteps::TestAutoBackup = [] {
        MessageBoxHooks::OnModalFrame = [](BaseWidget *Box) {
            // The mouse event is queued in the first box frame and the answer comes in the fourth,
            // which leaves the frames between them to take the movement in. After the press no
            // more input is sent, so the hint must change by itself.
            if (++BoxFrames == 1) {
                SDL_Event Move = {};
                Move.type = SDL_MOUSEMOTION;
                Move.motion.windowID = SDL_GetWindowID(cMacMain_rWnd);
                Move.motion.x = 10;
                Move.motion.y = 230;
                SDL_PushEvent(&Move);
            } else if (BoxFrames == 4) {
                MessageBoxHooks::Press(1, Box, nullptr);
            }
        };
        TestAutoBackup_Restart();
        // The program's own question is called from inside the replaced step. The replacement
        // exists only to set the box hook before it and remove it after it.
        TestAutoBackup();
        MessageBoxHooks::OnModalFrame = nullptr;
    };
    ASSERT_TRUE(StartAlone());
    EXPECT_EQ(BoxFrames, 4);
    ASSERT_GT(PMS.Faces.Count(), 0) << "the backup was loaded";
    EXPECT_FALSE(std::filesystem::exists(Backup));
    App->Step();
    ASSERT_NE(Bkgr1, nullptr);
    EXPECT_STREQ(Bkgr1->Hint.cpchar(), TextManager::GetText("DEFAULT_HINT"));
    EXPECT_STREQ(Widgets::CurrentHint.cpchar(), TextManager::GetText("DEFAULT_HINT")) << "the status line shows it";
    UndoMaster::Changed = false;
}

TEST_F(Frame, TheFirstFrameGivesThePaintMeshItsTextureSize) {
    // A size other than the expected one is set first, so that 256 afterwards shows that the first
    // frame wrote it and that it was not left over.
    PMS.ExportSizeX = PMS.ExportSizeY = 1024;
    ASSERT_TRUE(StartAlone());
    EXPECT_EQ(PMS.ExportSizeX, 256);
    EXPECT_EQ(PMS.ExportSizeY, 256);
}

// A 4 x 4 grey picture as an uncompressed top-down TGA.
bool WriteTga(const std::string &Path) {
    // Built from a list of bytes and not from a string literal, because a literal converted to
    // std::string would end at its first zero byte. The pixels add 4 * 4 * 3 = 48 bytes to the 18
    // of the header, 66 in all.
    std::string b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 24, 0x20};
    b += std::string(4 * 4 * 3, char(0x80));
    FILE *f = std::fopen(Path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool Ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    // fclose stands first in the condition, so the file is closed even after a short write. Its
    // result counts too, since buffered data may fail to reach the disk only at this point.
    return std::fclose(f) == 0 && Ok;
}

// A new window size loses the textures with the render data: every pen's preview is made again.
TEST_F(Frame, ANewSizeRemakesThePensPreviews) {
    ASSERT_TRUE(StartAlone());
    const std::string Picture = Work.File("rock.tga");
    ASSERT_TRUE(WriteTga(Picture));
    OnePenStyle *Textured = new OnePenStyle, *Bare = new OnePenStyle;
    Textured->TextureNames[1].Assign(Picture.c_str());
    // Remembers where the test's own pens begin, so that the clean-up at the end leaves the pens
    // before them untouched.
    const int First = GeneralPen::Pens.Count();
    GeneralPen::Pens.Add(Textured);
    GeneralPen::Pens.Add(Bare);
    App->Steps(2);
    ASSERT_EQ(Textured->PreviewTexture, -1) << "no preview before the new size";
    SDL_SetWindowSize(cMacMain_rWnd, 300, 200);
    App->Steps(2);
    ASSERT_TRUE(PolyMesh::GeoChanged) << "the render data were rebuilt";
    EXPECT_NE(Textured->PreviewTexture, -1);
    EXPECT_EQ(IRS->GetTextureWidth(Textured->PreviewTexture), 64) << "the picture's preview";
    EXPECT_EQ(Bare->PreviewTexture, -1) << "a pen without a picture has none";
    // Runs from the end down to First, so that removing an entry does not move one that is still
    // to be visited. The texture is deleted before its pen, because the pen holds the only number
    // kept for it here.
    for (int i = GeneralPen::Pens.Count() - 1; i >= First; i--) {
        if (GeneralPen::Pens[i]->PreviewTexture != -1) {
            IRS->DeleteTexture(GeneralPen::Pens[i]->PreviewTexture);
        }
        delete GeneralPen::Pens[i];
        GeneralPen::Pens.Del(i, 1);
    }
}

// While a widget waits for a pick its prompt follows the pointer, 16 pixels above it.
struct TextDraw {
    int x, y;
    uint32_t Color;
    std::string Text;
};
std::vector<TextDraw> TextDraws;
decltype(IRS_Services::DrawMultilineText) DrawnTextKept = nullptr;
// Notes the call and passes it on, so the frame draws as usual and the caller still gets what
// comes back through MaxWidth. A null text is stored as an empty one, since a std::string must not
// be built from a null pointer.
void RecordText(int x, int y, const char *Text, int Size, uint32_t Color, int &MaxWidth, int MaxHeight, uint8_t Align,
                bool Flag) {
    TextDraws.push_back({x, y, Color, Text != nullptr ? Text : ""});
    DrawnTextKept(x, y, Text, Size, Color, MaxWidth, MaxHeight, Align, Flag);
}

TEST_F(Frame, AWaitingPickShowsItsPromptAboveThePointer) {
    ASSERT_TRUE(Start());
    PickAcceptor Waiting;
    Waiting.Hint = "Point#3";
    Waiting.Color = 0xFF2040C0u;
    // The real function must be kept before the hook is replaced: RecordText calls through
    // DrawnTextKept, which is null until this line.
    DrawnTextKept = IRS_Services::DrawMultilineText;
    IRS_Services::DrawMultilineText = RecordText;
    App->MouseMove(120, 90);
    GlobalPickAcceptor = &Waiting;
    TextDraws.clear();
    App->Step();
    // Waiting is a local object, so the global pointer is cleared right after the one frame that
    // needs it and before any check can leave the test.
    GlobalPickAcceptor = nullptr;
    std::vector<TextDraw> Prompts;
    // Other text of the interface may be drawn in the same frame, so the prompt is picked out by
    // its words. Finding exactly one also shows that it is not drawn twice.
    for (const TextDraw &d : TextDraws) {
        if (d.Text == "Point#3") {
            Prompts.push_back(d);
        }
    }
    ASSERT_EQ(Prompts.size(), 1u);
    EXPECT_EQ(Prompts[0].x, Widgets::MouseX);
    EXPECT_EQ(Prompts[0].y, Widgets::MouseY - 16);
    EXPECT_EQ(Prompts[0].Color, 0xFF2040C0u);
    TextDraws.clear();
    // The recorder stays in place for this second frame, which has no acceptor, and is taken out
    // only afterwards. The list was emptied first, so a prompt found in it would be a new one.
    App->Step();
    IRS_Services::DrawMultilineText = DrawnTextKept;
    for (const TextDraw &d : TextDraws) {
        EXPECT_NE(d.Text, "Point#3") << "no prompt once the pick came";
    }
}

} // namespace
