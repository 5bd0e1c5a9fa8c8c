// The navigation drags and clicks with an injected cursor, button and tablet flag, the
// navigation row, the button groups and the combo box's commands, in the running program.
#include "app/options/AppOptions.h"
#include "app/options/OptionServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/ClassArray.h"
#include "app/render/IRenderSystem.h"
#include "app/shell/Navigation.h"
#include "app/shell/PenInterface.h"
#include "app/shell/ShellServices.h"
#include "app/shell/TestObj.h"
#include "app/shell/ViewOperations.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PickAcceptor.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ComboBox.h"
#include "app/ui/DockSpace.h"
#include "tests/app/ui/DockTestUtil.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "comms/core/cIO.h"
#include "comms/platform/cInput.h"
#include "comms/render/cFreeViewer.h"
#include "comms/render/cRender.h"

#include "tests/app/shell/SharedShellApp.h"
#include "tests/app/ui/UiTestData.h"

#include <SDL.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace shelltest;
using comms::cVec3;

namespace navtest {

// The injected devices.
struct Devices {
    // The hooks in NavyInput are plain function pointers, so the lambdas put there can't capture;
    // static members give them a state the tests can set between frames.
    static bool Left, Pen;
    static int x, y;
    // The injected warp only records its target here. It leaves x and y alone, so a test that
    // wants the cursor back on the anchor has to move it there itself.
    static std::vector<std::pair<int, int>> Warps;
    // The window system's answer to warps, the relative-mode switches and the motion read.
    static bool NoWarps;
    // The switches in the order they came, true for on and false for off, so a test can compare
    // the whole sequence and notice a repeated one.
    static std::vector<bool> RelativeCalls;
    // Reading the motion doesn't clear it: the same pair is handed out again at the next read, so
    // a test sets new values before each frame whose motion matters.
    static int mx, my;
};
bool Devices::NoWarps = false;
std::vector<bool> Devices::RelativeCalls;
int Devices::mx = 0, Devices::my = 0;
bool Devices::Left = true, Devices::Pen = false;
int Devices::x = 0, Devices::y = 0;
std::vector<std::pair<int, int>> Devices::Warps;

// What a steered object was asked, in order.
struct Recorder : NavyAcceptor {
    // Op is 0 for rotate, 1 for translate, 2 for scale and 3 for reset. Arguments a call lacks are
    // stored as zero, which lets a test compare all four numbers whatever the call was.
    void tex_rotate(float x, float y, float a) override { Calls.push_back({0, x, y, a, 0}); }
    void tex_translate(float dx, float dy) override { Calls.push_back({1, dx, dy, 0, 0}); }
    void tex_scale(float x, float y, float sx, float sy) override { Calls.push_back({2, x, y, sx, sy}); }
    void tex_reset() override { Calls.push_back({3, 0, 0, 0, 0}); }
    struct Call {
        int Op;
        float a, b, c, d;
    };
    std::vector<Call> Calls;
};

// A navigation scheme: its events are texts.
class TestScheme : public BaseClass {
public:
    PELM_CLASS_BASICS(TestScheme)
    void RegisterMembers() override {
        // Registration is per class, not per object: the static flag and the empty member list
        // both have to agree before Events is registered, so constructing further schemes adds no
        // second entry.
        static bool Done = false;
        if (!Done && GetClassStorage()->Members.Count() == 0) {
            // The null pointer only carries the type ClassArray<_str> into the call; there is no
            // object behind it.
            Done = true;
            RegisterOneMember(_get_cmemb(static_cast<ClassArray<_str> *>(nullptr), "ClassArray<_str>"), &Events,
                              "Events", nullptr, GetClassName(), false, 0xFFFFFFFFu);
        }
    }
    bool CheckDirectCasting() override { return true; }
    // Empties the list before filling it, so repeated calls replace the texts and don't append.
    // Every text becomes a _str made with new and handed to Events; nothing is freed here after
    // the Add.
    void Set(std::initializer_list<const char *> Texts) {
        Events.DeleteAll();
        for (const char *t : Texts) {
            _str *s = new _str;
            s->Assign(t);
            Events.Add(s);
        }
    }
    // Copies the texts out in list order, so the result can be compared with a plain vector and
    // outlives a later replacement of Events.
    std::vector<std::string> Texts() {
        std::vector<std::string> v;
        for (int i = 0; i < Events.Count(); i++) {
            v.push_back(Events[i]->cpchar());
        }
        return v;
    }
    ClassArray<_str> Events;
};
// The scheme that the NaviScheme hook hands out. It is a global because the hook can't capture; it
// points at an object local to a test, so TearDown sets it back to null.
TestScheme *Scheme = nullptr;

// A copy of the camera's values, taken so that the viewer can be sent home and moved a second way
// before the two results are compared.
struct ViewerState {
    comms::cQuat Orient;
    cVec3 Pos;
    float Fov;
};
ViewerState StateOf(const comms::cFreeViewer *v) { return {v->m_State.Orient, v->m_State.Pos, v->m_State.FovDeg}; }
// Compares the quaternions component by component, so q and -q count as different although they
// are the same turn. Position may differ by 1e-3 in distance, while the field of view has to match
// exactly.
void ExpectSame(const ViewerState &a, const ViewerState &b, const std::string &Why) {
    EXPECT_NEAR(a.Orient.x, b.Orient.x, 1e-5) << Why;
    EXPECT_NEAR(a.Orient.y, b.Orient.y, 1e-5) << Why;
    EXPECT_NEAR(a.Orient.z, b.Orient.z, 1e-5) << Why;
    EXPECT_NEAR(a.Orient.w, b.Orient.w, 1e-5) << Why;
    EXPECT_NEAR((a.Pos - b.Pos).Length(), 0.0f, 1e-3f) << Why;
    EXPECT_EQ(a.Fov, b.Fov) << Why;
}

// One program for the suite: each test puts back what it changes beyond the shared fixture.
class Navigation : public SharedShellApp {
protected:
    void SetUp() override {
        ShellApp::SetUp();
        // The program's functions are saved before the lines below overwrite them; saved later,
        // TearDown would put the fakes back. The values go in by position, so their order must
        // follow the members of Kept.
        Kept = {NavyInput::LeftDown, NavyInput::Cursor, NavyInput::PenPressed, NavyInput::Warp};
        NavyInput::LeftDown = [] { return Devices::Left; };
        NavyInput::Cursor = [](int &x, int &y) {
            x = Devices::x;
            y = Devices::y;
        };
        NavyInput::PenPressed = [] { return Devices::Pen; };
        NavyInput::Warp = [](int x, int y) { Devices::Warps.push_back({x, y}); };
        KeptRelative = {NavyInput::WarpRefused, NavyInput::SetRelative, NavyInput::Motion};
        NavyInput::WarpRefused = [] { return Devices::NoWarps; };
        NavyInput::SetRelative = [](bool On) { Devices::RelativeCalls.push_back(On); };
        NavyInput::Motion = [](int &dx, int &dy) {
            dx = Devices::mx;
            dy = Devices::my;
        };
        Devices::NoWarps = false;
        Devices::RelativeCalls.clear();
        Devices::mx = Devices::my = 0;
        // The button counts as held from the start, so a drag begun by a click goes on through
        // every ProcessNavy until the test sets Left to false.
        Devices::Left = true;
        Devices::Pen = false;
        Devices::Warps.clear();
        KeptAmbient = AppOptions::LightAmbient;
        KeptPivot = AppOptions::PivotType;
        KeptMode = AppOptions::UseBackgrImage;
        // Only the first light is saved, which is the one a test here writes.
        KeptLight = GlobalLightList[0];
        KeptRadius = GeneralPen::PenRadius;
        KeptCenter = WorldCenter;
        // The program's start-up has read the options, so they may be written.
        KeptWasRead = AppOptions::WasRead;
        AppOptions::WasRead = true;
        KeptScheme = cShell_Services::NaviScheme;
        KeptResetStage = cShell_Services::ResetNaviKeyStage;
    }
    void TearDown() override {
        // The drag is ended by hand because a test may finish with the button still held, and the
        // mode would otherwise reach the next test in the same program.
        CurNavyMode = 0;
        // After a drag with an acceptor this can still hold the address of a Recorder from the
        // test's stack, which no longer exists here.
        TP_Global = nullptr;
        SlowMode = false;
        NavyInput::LeftDown = Kept.LeftDown;
        NavyInput::Cursor = Kept.Cursor;
        NavyInput::PenPressed = Kept.PenPressed;
        NavyInput::Warp = Kept.Warp;
        NavyInput::WarpRefused = KeptRelative.WarpRefused;
        NavyInput::SetRelative = KeptRelative.SetRelative;
        NavyInput::Motion = KeptRelative.Motion;
        AppOptions::LightAmbient = KeptAmbient;
        AppOptions::PivotType = KeptPivot;
        AppOptions::UseBackgrImage = KeptMode;
        GlobalLightList[0] = KeptLight;
        GeneralPen::PenRadius = KeptRadius;
        WorldCenter = KeptCenter;
        AppOptions::WasRead = KeptWasRead;
        cShell_Services::NaviScheme = KeptScheme;
        cShell_Services::ResetNaviKeyStage = KeptResetStage;
        Scheme = nullptr;
        comms::cInput::FreeEvents();
        SharedShellApp::TearDown();
    }
    comms::cFreeViewer *Viewer() { return GetFreeViewer(); }
    // A click on a button at (100, 100), then the cursor at (100 + dx, 100 + dy) for one frame
    // of the drag.
    void Drag(int Code, intptr_t Acceptor, int dx, int dy) {
        // The cursor is placed before the click because the click takes its position as the
        // anchor, from which the frame's offset is measured.
        Devices::x = 100;
        Devices::y = 100;
        // A failed assertion returns from Drag only; the calling test carries on with its next
        // line.
        ASSERT_TRUE(PenInterface::instance()->OnNavyClick(Code, Acceptor));
        Devices::x = 100 + dx;
        Devices::y = 100 + dy;
        // Applies the offset once. Since the fake warp doesn't move the cursor, a further
        // ProcessNavy with the mouse would find the same offset from the anchor again.
        ProcessNavy();
    }
    std::string UserFile(const char *Name) { return std::string(OptionServices::UserFolder().ToCharPtr()) + Name; }
    // The members' order is part of the contract with SetUp, which fills this struct and
    // KeptRelative from brace lists.
    struct {
        bool (*LeftDown)();
        void (*Cursor)(int &, int &);
        bool (*PenPressed)();
        void (*Warp)(int, int);
    } Kept;
    struct {
        bool (*WarpRefused)();
        void (*SetRelative)(bool);
        void (*Motion)(int &, int &);
    } KeptRelative;
    BaseClass *(*KeptScheme)() = nullptr;
    void (*KeptResetStage)() = nullptr;
    float KeptAmbient = 0;
    int KeptPivot = 0, KeptMode = 0;
    cVec3 KeptLight, KeptCenter;
    float KeptRadius = 0;
    bool KeptWasRead = false;
};

TEST_F(Navigation, ACameraDragTurnsAtTheRateOfItsButtonAndDevice) {
    ASSERT_TRUE(Start());
    ASSERT_NE(Viewer(), nullptr);
    struct Row {
        // The low byte is the kind of movement and 256 added to it halves the rate; a pen doubles
        // it. Code 256 with a pen is therefore 0.5 * 2 = 1.
        int Code;
        bool Pen;
        float Rate;
        const char *Why;
    } Rows[] = {
        {0, false, 1.0f, "the row's rotate button with the mouse"},
        {256, false, 0.5f, "the NAVIGATOR window's rotate button: half rate"},
        {0, true, 2.0f, "a pen turns at twice the mouse rate"},
        {256, true, 1.0f, "a pen on the NAVIGATOR window"},
        {1, false, 1.0f, "move"},
        {258, false, 0.5f, "zoom on the NAVIGATOR window"},
    };
    for (const Row &r : Rows) {
        Devices::Pen = r.Pen;
        // Both ways of moving start from the home position, as the result depends on where the
        // camera stood.
        Viewer()->Home();
        Drag(r.Code, 0, 20, -8);
        const ViewerState Dragged = StateOf(Viewer());
        Viewer()->Home();
        // The expected state comes from MoveCamera with the deltas already scaled. For code 256
        // with the mouse, the drag of (20, -8) has to equal MoveCamera(10, -4, 0).
        MoveCamera(20 * r.Rate, -8 * r.Rate, r.Code & 0xFF);
        ExpectSame(Dragged, StateOf(Viewer()), r.Why);
    }
}

TEST_F(Navigation, AMouseDragWarpsTheCursorBackAndAPenMovesTheAnchor) {
    ASSERT_TRUE(Start());
    Drag(0, 0, 20, -8);
    ASSERT_EQ(Devices::Warps.size(), 1u);
    EXPECT_EQ(Devices::Warps[0], std::make_pair(100, 100));
    EXPECT_EQ(NavyClickX, 100);
    Devices::Warps.clear();
    // The fake cursor still stands at (120, 92), so this frame has to ask for a warp again.
    ProcessNavy();
    EXPECT_TRUE(Devices::Warps.empty() == false) << "the cursor is still away from the anchor";
    Devices::x = 100;
    Devices::y = 100;
    Devices::Warps.clear();
    ProcessNavy();
    EXPECT_TRUE(Devices::Warps.empty()) << "no warp onto the anchor it is on";
    Devices::Pen = true;
    // With a pen there is no warp. The anchor follows the pen instead, from (100, 100) to (100 +
    // 20, 100 - 8) = (120, 92), so the next frame would measure from there.
    Drag(0, 0, 20, -8);
    EXPECT_TRUE(Devices::Warps.empty());
    EXPECT_EQ(NavyClickX, 120);
    EXPECT_EQ(NavyClickY, 92);
}

TEST_F(Navigation, WhereWarpsAreRefusedADragRunsInRelativeModeOnTheMotionSinceTheLastFrame) {
    ASSERT_TRUE(Start());
    ASSERT_NE(Viewer(), nullptr);
    // Set before the click, because the click itself is what switches relative mode on.
    Devices::NoWarps = true;
    Viewer()->Home();
    Devices::x = Devices::y = 100;
    ASSERT_TRUE(PenInterface::instance()->OnNavyClick(0, 0));
    ASSERT_EQ(Devices::RelativeCalls, std::vector<bool>{true});
    // The absolute cursor is frozen on Wayland; only the motion counts.
    Devices::x = Devices::y = 500;
    Devices::mx = 20;
    Devices::my = -8;
    ProcessNavy();
    Devices::mx = 6;
    Devices::my = 3;
    ProcessNavy();
    const ViewerState Dragged = StateOf(Viewer());
    Viewer()->Home();
    // Two calls, one per frame, and not one with the sum (26, -5): the drag applies each frame's
    // motion to the camera as the previous frame left it.
    MoveCamera(20, -8, 0);
    MoveCamera(6, 3, 0);
    ExpectSame(Dragged, StateOf(Viewer()), "two frames of relative motion");
    EXPECT_TRUE(Devices::Warps.empty()) << "nothing is warped";
    EXPECT_EQ(NavyClickX, 100);
    EXPECT_EQ(NavyClickY, 100);
    // The state to compare has been taken already, so the camera's further movement by the
    // unchanged motion in this frame doesn't matter; only the anchor is looked at.
    Devices::Pen = true;
    ProcessNavy();
    EXPECT_EQ(NavyClickX, 100) << "a pen keeps the anchor too";
    Devices::Left = false;
    ProcessNavy();
    EXPECT_EQ(Devices::RelativeCalls, (std::vector<bool>{true, false})) << "released with the button";
    // One more frame with the button up, to show that the switch-off happens on the frame that
    // ends the drag and isn't repeated.
    ProcessNavy();
    EXPECT_EQ(Devices::RelativeCalls.size(), 2u) << "switched off once";
}

TEST_F(Navigation, TheTexturePreviewRectangleIsClearedWhileThePreviewIsHidden) {
    ASSERT_TRUE(Start());
    BaseWidget *KeptPreview = PenInterface::ColorTexturePreview;
    BaseWidget *Parent = new BaseWidget, *Preview = new BaseWidget;
    // Both widgets need the flag: the preview counts as shown only while its ancestors are visible
    // too, which the second case checks by hiding Parent alone.
    Parent->Flags |= WidgetVisible;
    Preview->Flags |= WidgetVisible;
    Parent->AddSubWidget(Preview);
    PenInterface::ColorTexturePreview = Preview;
    const float Shown[4] = {10, 20, 256, 256};
    std::copy(Shown, Shown + 4, PMS.TexPreviewRect);
    // With no button held there is no drag, so the check on the preview has to happen in
    // ProcessNavy outside drags as well.
    Devices::Left = false;
    ProcessNavy();
    EXPECT_EQ(PMS.TexPreviewRect[2], 256.0f) << "shown: kept";
    Parent->Flags &= ~uint32_t(WidgetVisible);
    ProcessNavy();
    EXPECT_EQ(PMS.TexPreviewRect[0] + PMS.TexPreviewRect[1] + PMS.TexPreviewRect[2] + PMS.TexPreviewRect[3], 0.0f)
        << "an ancestor hidden";
    // Filled again because the frame before cleared it; otherwise the check without a preview
    // would pass on the old zeros.
    std::copy(Shown, Shown + 4, PMS.TexPreviewRect);
    PenInterface::ColorTexturePreview = nullptr;
    ProcessNavy();
    EXPECT_EQ(PMS.TexPreviewRect[2], 0.0f) << "no preview";
    delete Parent;
    PenInterface::ColorTexturePreview = KeptPreview;
}

TEST_F(Navigation, DuringADragNoWidgetSeesTheLeftButtonAndItEndsWithTheButton) {
    ASSERT_TRUE(Start());
    // Set to true before each call, so that finding it false afterwards proves that this very call
    // took the press away.
    Widgets::lPressed = true;
    Drag(0, 0, 4, 0);
    EXPECT_FALSE(Widgets::lPressed) << "the click takes the press";
    EXPECT_EQ(CurNavyMode, 1);
    Widgets::lPressed = true;
    ProcessNavy();
    EXPECT_FALSE(Widgets::lPressed) << "every frame of the drag";
    Devices::Left = false;
    // The frame that finds the button up ends the drag. The flag is set again after it, so the
    // next frame shows what happens with no drag running.
    ProcessNavy();
    EXPECT_EQ(CurNavyMode, 0);
    Widgets::lPressed = true;
    ProcessNavy();
    EXPECT_TRUE(Widgets::lPressed) << "after the drag the widgets have the button again";
}

TEST_F(Navigation, TheFieldOfViewButtonsRightPressGivesFiftyAndLabelCShowsTheDragsValue) {
    ASSERT_TRUE(Start());
    comms::cViewer *v = GetViewer();
    ASSERT_NE(v, nullptr);
    v->m_State.FovDeg = 23.7f;
    EXPECT_TRUE(PenInterface::instance()->OnNavyClick(32, 0));
    EXPECT_EQ(v->m_State.FovDeg, 50.0f);
    TextWidget Label;
    BaseWidget *KeptCurrent = BaseWidget::CurrentWidget;
    BaseWidget::CurrentWidget = &Label;
    // Label codes are the drag's code plus 100. The click writes into the current widget and
    // returns false. The text starts as stale so that an emptied label can be told from an
    // untouched one.
    auto Shown = [&](int Code) {
        Label.Text.Assign("stale");
        EXPECT_FALSE(PenInterface::instance()->OnNavyClick(Code, 0));
        return std::string(Label.Text.cpchar());
    };
    EXPECT_EQ(Shown(107), "") << "no drag";
    // Starts from the 50 degrees set by code 32: thirty pixels to the left add ten degrees, giving
    // 60.
    Drag(7, 0, -30, 0);
    EXPECT_NEAR(v->m_State.FovDeg, 60.0f, 0.01f);
    // The label cuts the fraction off and doesn't round, so the expected text is made from the
    // value itself; a result just under 60 would read 59.
    EXPECT_EQ(Shown(107), std::to_string(int(v->m_State.FovDeg)));
    EXPECT_EQ(Shown(106), "") << "the ambient label belongs to another drag";
    // Labels 106 and 105 show hundredths: 0.25 reads 25 and a light of 0.8 reads 80. These drags
    // have a zero offset, so they make their mode current without changing the value.
    AppOptions::LightAmbient = 0.25f;
    Drag(6, 0, 0, 0);
    EXPECT_EQ(Shown(106), "25");
    GlobalLightList[0] = cVec3(0, 0, 0.8f);
    Drag(5, 0, 0, 0);
    EXPECT_EQ(Shown(105), "80");
    // Label lives on the stack, so the global must stop pointing at it before the test returns.
    BaseWidget::CurrentWidget = KeptCurrent;
}

TEST_F(Navigation, TheResetOfAGroupResetsTheCameraForAcceptorsZeroAndOneAndOnlyTheObjectOtherwise) {
    ASSERT_TRUE(Start());
    Recorder Object;
    Viewer()->Home();
    const ViewerState Home = StateOf(Viewer());
    // The acceptor travels as an integer: 0 and 1 stand for the camera, any other value here is
    // the object's address. The object comes last, so the first two rounds can require that it has
    // received no calls.
    for (intptr_t Acceptor : {intptr_t(0), intptr_t(1), reinterpret_cast<intptr_t>(&Object)}) {
        // Turns the camera away from home first; without that a reset that did nothing would look
        // right.
        MoveCamera(40, 10, 0);
        EXPECT_TRUE(PenInterface::instance()->OnNavyClick(259, Acceptor));
        if (Acceptor == 0 || Acceptor == 1) {
            ExpectSame(StateOf(Viewer()), Home, "the camera reset for acceptor " + std::to_string(Acceptor));
            EXPECT_TRUE(Object.Calls.empty());
        } else {
            EXPECT_GT(std::fabs(StateOf(Viewer()).Orient.w - Home.Orient.w) +
                          std::fabs(StateOf(Viewer()).Orient.y - Home.Orient.y),
                      1e-4f)
                << "the camera stays turned";
            ASSERT_EQ(Object.Calls.size(), 1u);
            EXPECT_EQ(Object.Calls[0].Op, 3);
        }
        Viewer()->Home();
    }
}

TEST_F(Navigation, AnAcceptorIsSteeredByTheDragAndScaleCode264ShrinksXAndStretchesY) {
    ASSERT_TRUE(Start());
    const Rct V = IRS->GetViewPort();
    struct Row {
        int Code;
        // The drag is (10, 4) with the mouse. At half rate that is an angle or scale step of 10 *
        // 0.5 / 100 = 0.05 and a shift of (-5, 2). Code 264 gives scales 0.95 and 1.05; code 8, at
        // full rate, gives 0.9 and 1.1.
        Recorder::Call Expect;
    } Rows[] = {
        {256, {0, V.w / 2, V.h / 2, 10 * 0.5f / 100, 0}},
        {257, {1, -10 * 0.5f, 4 * 0.5f, 0, 0}},
        {258, {2, V.w / 2, V.h / 2, 1 + 10 * 0.5f / 100, 1 + 10 * 0.5f / 100}},
        {264, {2, V.w / 2, V.h / 2, 1 - 10 * 0.5f / 100, 1 + 10 * 0.5f / 100}},
        {8, {2, V.w / 2, V.h / 2, 1 - 10.0f / 100, 1 + 10.0f / 100}},
    };
    for (const Row &r : Rows) {
        // A new recorder for every row, so the count of one call below belongs to this row's drag
        // alone.
        Recorder Object;
        Drag(r.Code, reinterpret_cast<intptr_t>(&Object), 10, 4);
        EXPECT_EQ(TP_Global, &Object);
        ASSERT_EQ(Object.Calls.size(), 1u) << r.Code;
        const Recorder::Call &c = Object.Calls[0];
        EXPECT_EQ(c.Op, r.Expect.Op) << r.Code;
        EXPECT_FLOAT_EQ(c.a, r.Expect.a) << r.Code;
        EXPECT_FLOAT_EQ(c.b, r.Expect.b) << r.Code;
        EXPECT_FLOAT_EQ(c.c, r.Expect.c) << r.Code;
        EXPECT_FLOAT_EQ(c.d, r.Expect.d) << r.Code;
    }
    // TP_Global still holds the address of the last row's Recorder, which went out of scope with
    // the loop; this click replaces it with null.
    EXPECT_TRUE(PenInterface::instance()->OnNavyClick(0, 0));
    EXPECT_EQ(TP_Global, nullptr) << "acceptor 0 is the camera";
}

TEST_F(Navigation, AnAmbientDragStaysWithinZeroAndOne) {
    ASSERT_TRUE(Start());
    // The first two offsets overshoot either end by far. 51 has to stay last, because the check
    // after the loop reads what its drag left: 0.5 + 51 / 256, about 0.699.
    for (int dx : {100000, -100000, 51}) {
        AppOptions::LightAmbient = 0.5f;
        Drag(6, 0, dx, 0);
        EXPECT_GE(AppOptions::LightAmbient, 0.0f) << dx;
        EXPECT_LE(AppOptions::LightAmbient, 1.0f) << dx;
    }
    EXPECT_FLOAT_EQ(AppOptions::LightAmbient, 0.5f + 51.0f / 256) << "raw deltas, without the rate";
}

TEST_F(Navigation, WithoutAFreeDockAreaBothFrameClicksDoNothing) {
    // Has to be set before Start, which builds the program; without the root there is no free area
    // for a frame to fit into.
    MakeRoot = false;
    ASSERT_TRUE(Start());
    float x, y, w, h;
    ASSERT_FALSE(EmptyDockRect(&x, &y, &w, &h));
    Viewer()->Home();
    // Moves the camera off its home position, so that an unwanted framing or reset by either code
    // would show.
    MoveCamera(30, 5, 0);
    const ViewerState Before = StateOf(Viewer());
    WorldCenter = cVec3(1, 2, 3);
    for (int Code : {34, 35}) {
        EXPECT_TRUE(PenInterface::instance()->OnNavyClick(Code, 0));
        ExpectSame(StateOf(Viewer()), Before, "code " + std::to_string(Code));
        EXPECT_EQ(WorldCenter, cVec3(1, 2, 3));
    }
}

TEST_F(Navigation, ThePickPointFrameIsThePointWidenedByThreePenRadii) {
    // A program of its own (another size), since a panel is docked on the right: the root dock
    // then keeps its filler beside it, the free dock area the frame is fitted into.
    ASSERT_TRUE(Start(640, 480));
    if (PenInterface::RootDock == nullptr) {
        // The bare interface has no dock tree: the root dock as the interface build makes it.
        DockSpace *Dock = new DockSpace;
        ASSERT_GE(Widgets::AddActiveWidget(Dock), 0);
        PenInterface::RootDock = Dock;
        BaseWidget::AddImportantWidget(&PenInterface::RootDock);
        Dock->X = 0, Dock->Y = 20, Dock->Width = 640, Dock->Height = 445;
    }
    PenInterface::RootDock->InsertPanel(TestHeader("Side", 400, 60, {"#SidePanel"}), 3);
    // The docked panel is laid out while the program runs its frames, so the free area is read
    // only after them.
    App->Steps(2);
    float x, y, w, h;
    ASSERT_TRUE(EmptyDockRect(&x, &y, &w, &h)) << "the interface has a free dock area";
    const cVec3 KeptPick = PMS.LastPick.Point;
    PMS.LastPick.Point = cVec3(3, -1, 2);
    // Three radii are 1.5. Around the point (3, -1, 2) that gives a box from (1.5, -2.5, 0.5) to
    // (4.5, 0.5, 3.5), the one framed by hand below.
    GeneralPen::PenRadius = 0.5f;
    WorldCenter = cVec3(7, 7, 7);
    Viewer()->Home();
    EXPECT_TRUE(PenInterface::instance()->OnNavyClick(35, 0));
    const ViewerState Framed = StateOf(Viewer());
    EXPECT_EQ(WorldCenter, cVec3(7, 7, 7)) << "the pick-point frame leaves the pivot";
    Viewer()->Home();
    // EmptyDockRect gives a corner and a size, while the rectangle here takes two corners, hence x
    // + w and y + h.
    Viewer()->Frame(comms::cBounds(cVec3(1.5f, -2.5f, 0.5f), cVec3(4.5f, 0.5f, 3.5f)), comms::cMat4::Identity,
                    comms::cRect(x, y, x + w, y + h));
    ExpectSame(Framed, StateOf(Viewer()), "the box of the point and 1.5 units on every side");
    // Put back here because the fixture's TearDown doesn't keep the last pick.
    PMS.LastPick.Point = KeptPick;
}

// The navigation row in a panel of its own.
class NaviRow : public Navigation {
protected:
    void Build() {
        Panel = new BaseWidget;
        // The size is set before the controls are created, since the row is placed from the
        // panel's width.
        Panel->Width = 600;
        Panel->Height = 18;
        PenInterface::CreateNavigationControls(Panel);
        for (int i = 0; i < Panel->SubWidgets.Count(); i++) {
            if (auto *c = dynamic_cast<ComboBox *>(Panel->SubWidgets[i])) {
                Combo = c;
            }
        }
        ASSERT_NE(Combo, nullptr);
    }
    void TearDown() override {
        // Deleting null is harmless, so a test that stopped before Build is covered too. Build
        // overwrites Panel without freeing it, so a test that builds twice deletes the first one
        // itself.
        delete Panel;
        Navigation::TearDown();
    }
    // The combo box's line showing Text, or the text the table gives for the key Text (an
    // earlier program in this process may have loaded one), the submenus' lines too; null when
    // none.
    TextWidget *Line(const char *Text, BaseWidget *From = nullptr) {
        // Without From the search starts at the combo box, so Build must have succeeded. The
        // starting widget itself isn't compared, only what lies below it.
        BaseWidget *w = From != nullptr ? From : Combo;
        const std::string Shown = TextManager::GetText(Text);
        for (int i = 0; i < w->SubWidgets.Count(); i++) {
            BaseWidget *c = w->SubWidgets[i];
            auto *t = dynamic_cast<TextWidget *>(c);
            if (t != nullptr && (std::string(t->Text.cpchar()) == Text || t->Text.cpchar() == Shown)) {
                return t;
            }
            // Depth first: a line's own submenu is searched before the line after it, and the
            // first match is returned.
            if (TextWidget *Deeper = Line(Text, c)) {
                return Deeper;
            }
        }
        return nullptr;
    }
    BaseWidget *Panel = nullptr;
    ComboBox *Combo = nullptr;
};

TEST_F(NaviRow, ElevenButtonsThreeLabelsAndTheComboBoxStandInARow) {
    ASSERT_TRUE(Start());
    Build();
    // Positions count back from the panel's right edge: the first button stands 15 button widths
    // left of 600, the eleven buttons follow without gaps and the combo box comes after them.
    const int c = PenInterface::ToolsetHeight - 3, x0 = 600 - 15 * c;
    std::vector<float> Buttons;
    int Labels = 0;
    for (int i = 0; i < Panel->SubWidgets.Count(); i++) {
        BaseWidget *w = Panel->SubWidgets[i];
        if (dynamic_cast<DrawTexRect *>(w) != nullptr) {
            Buttons.push_back(w->X);
            EXPECT_EQ(w->Width, float(c));
        } else if (dynamic_cast<ComboBox *>(w) == nullptr) {
            Labels++;
            EXPECT_EQ(w->X, float(x0 - 2 * PenInterface::ToolsetHeight));
        }
    }
    ASSERT_EQ(Buttons.size(), 11u);
    for (int k = 0; k < 11; k++) {
        EXPECT_EQ(Buttons[size_t(k)], float(x0 + k * c)) << k;
    }
    EXPECT_EQ(Labels, 3);
    EXPECT_EQ(Combo->X, float(x0 + 11 * c));
    EXPECT_EQ(Combo->Width, float(5 * c));
    EXPECT_NE(Panel->Find("$NAVIFRAME", false), nullptr);
    EXPECT_NE(Panel->Find("$NAVIFRAME2", false), nullptr);
    EXPECT_NE(AppOptions::GetHotKey("NAVIFRAME2"), nullptr) << "Shift+Z offered";
}

TEST_F(NaviRow, SchemeFilesGiveTheCustomSchemeLineAndNoneGiveNone) {
    ASSERT_TRUE(Start());
    Build();
    EXPECT_EQ(Line("Custom_scheme"), nullptr) << "no scheme files";
    EXPECT_NE(Line("VIEW_FRONT"), nullptr);
    // The lines are made when the row is built, so a scheme file added now shows up only in a new
    // row. The old panel goes first, as Build would lose its pointer.
    delete Panel;
    const std::string Folder = std::string(getenv("HOME")) + "/NavigationPresets";
    std::filesystem::create_directories(Folder);
    std::ofstream(Folder + "/Sculptor.navigation") << "<TestScheme/>\n";
    // Cleared so that the assertion in Build can't pass on the pointer into the deleted panel.
    Combo = nullptr;
    Build();
    EXPECT_NE(Line("Custom_scheme"), nullptr);
    EXPECT_NE(Line("Sculptor"), nullptr) << "the scheme's name without folder and extension";
}

TEST_F(NaviRow, AfterAnyLineTheComboBoxShowsItsTitleLine) {
    ASSERT_TRUE(Start());
    Build();
    for (const char *Text : {"VIEW_TOP", "rotate_around_world_center", "ADD_CAM_PRESET"}) {
        TextWidget *l = Line(Text);
        ASSERT_NE(l, nullptr) << Text;
        // Set away from 0 first, so the 0 found afterwards must come from the line's own callback.
        Combo->Selected = 3;
        l->CallCallbacks(WM_LeftDown);
        EXPECT_EQ(Combo->Selected, 0) << Text;
    }
}

TEST_F(Navigation, AGroupOfOnlyAResetHintHasOneButtonAtXWithThatHint) {
    ASSERT_TRUE(Start());
    struct Case {
        const char *Hints[4];
        // The expected X of each button, and by its length their number. The step is the size 20.
        // A null hint gives no button and takes no place, while an empty hint still gets one: R at
        // 7, the empty one at 7 + 20 = 27.
        std::vector<float> Xs;
    } Cases[] = {
        {{nullptr, nullptr, nullptr, "RESET_IT"}, {7}},
        {{"R", "M", "S", "RESET_IT"}, {7, 27, 47, 67}},
        {{"R", nullptr, "", nullptr}, {7, 27}},
    };
    for (const Case &c : Cases) {
        BaseWidget Panel;
        PenInterface::CreateExtraNavy(&Panel, 7, 3, 20, 0, c.Hints[0], c.Hints[1], c.Hints[2], c.Hints[3]);
        ASSERT_EQ(size_t(Panel.SubWidgets.Count()), c.Xs.size());
        for (int i = 0; i < Panel.SubWidgets.Count(); i++) {
            EXPECT_EQ(Panel.SubWidgets[i]->X, c.Xs[size_t(i)]);
            EXPECT_EQ(Panel.SubWidgets[i]->Y, 3.0f);
        }
        if (c.Xs.size() == 1) {
            EXPECT_STREQ(Panel.SubWidgets[0]->Hint.cpchar(), "RESET_IT");
        }
    }
}

// ---- the combo box's commands

TEST_F(Navigation, APivotIsStoredAndWrittenAtOnceABackgroundModeIsNotWritten) {
    ASSERT_TRUE(Start());
    const std::string File = UserFile("Options.xml");
    struct Row {
        int Code;
        bool Writes;
        // -1 means that the row doesn't check this value. The pivot codes count from 11, so 14
        // stores 3 and 11 stores 0.
        int Pivot, Mode;
    } Rows[] = {
        {258, false, -1, 1}, {257, false, -1, 0}, {259, false, -1, 2}, {14, true, 3, -1}, {11, true, 0, -1},
    };
    for (const Row &r : Rows) {
        // Removed before each command, so a file found afterwards was written by that command.
        std::filesystem::remove(File);
        EXPECT_TRUE(PenInterface::instance()->SelView(r.Code));
        EXPECT_EQ(std::filesystem::exists(File), r.Writes) << r.Code;
        if (r.Pivot >= 0) {
            EXPECT_EQ(AppOptions::PivotType, r.Pivot) << r.Code;
        }
        if (r.Mode >= 0) {
            EXPECT_EQ(AppOptions::UseBackgrImage, r.Mode) << r.Code;
        }
    }
}

TEST_F(Navigation, CancelOnTheSchemeEditorStillWritesTheOptions) {
    ASSERT_TRUE(Start());
    static int Stages = 0;
    // The counter is static so that the lambda can reach it without a capture. A static keeps its
    // value when the test runs again in one process, hence the reset.
    Stages = 0;
    cShell_Services::ResetNaviKeyStage = [] { Stages++; };
    // Answers the editor's box with 2, its Cancel, from within the box's own frame, so that
    // SelView can return without any input.
    MessageBoxHooks::OnModalFrame = [](BaseWidget *) { *MessageBoxHooks::Result() = 2; };
    const std::string File = UserFile("Options.xml");
    std::filesystem::remove(File);
    EXPECT_TRUE(PenInterface::instance()->SelView(16));
    EXPECT_TRUE(std::filesystem::exists(File));
    EXPECT_EQ(Stages, 1);
}

TEST_F(Navigation, APresetReplacesTheWholeEventListAndADamagedOneKeepsIt) {
    ASSERT_TRUE(Start());
    TestScheme Live;
    Scheme = &Live;
    cShell_Services::NaviScheme = [] { return static_cast<BaseClass *>(Scheme); };
    const std::string Folder = std::string(getenv("HOME")) + "/NavigationPresets";
    std::filesystem::create_directories(Folder);
    TestScheme Preset;
    Preset.Set({"rotate", "zoom"});
    // Written by the same class that reads it back, so the file has the format the loader expects;
    // the broken one below stops in the middle of an element.
    ASSERT_TRUE(Preset.WriteToFile((Folder + "/Two.navigation").c_str()));
    std::ofstream(Folder + "/Broken.navigation") << "<TestScheme><Events><_str>half";
    // The reader shows its parse error in a box; it is answered at once.
    MessageBoxHooks::OnModalFrame = [](BaseWidget *) { *MessageBoxHooks::Result() = 1; };
    AppOptions::UseBackgrImage = 2;
    TextWidget Line;
    BaseWidget *KeptCurrent = BaseWidget::CurrentWidget;
    BaseWidget::CurrentWidget = &Line;
    struct Row {
        const char *Text;
        std::vector<std::string> Events;
    } Rows[] = {
        {"#Two", {"rotate", "zoom"}},
        {"#Broken", {"rotate", "zoom"}},
        {"#Missing", {"rotate", "zoom"}},
    };
    // Three events against the preset's two: were the preset merged or written over the front of
    // the list, a leftover would show. The rows depend on their order, as the broken and missing
    // presets must leave what the first one loaded.
    Live.Set({"a", "b", "c"});
    for (const Row &r : Rows) {
        // Code 255 takes the preset's name from the current widget's text without the leading #,
        // so #Two loads Two.navigation.
        Line.Text.Assign(r.Text);
        EXPECT_TRUE(PenInterface::instance()->SelView(255));
        EXPECT_EQ(Live.Texts(), r.Events) << r.Text;
    }
    BaseWidget::CurrentWidget = KeptCurrent;
    EXPECT_EQ(AppOptions::UseBackgrImage, 2) << "the background mode stays";
    // The loop can't tell a kept list from a reloaded one, since both hold the same two texts.
    // With other events in place the difference is visible.
    Live.Set({"a", "b", "c"});
    Line.Text.Assign("#Broken");
    BaseWidget::CurrentWidget = &Line;
    PenInterface::instance()->SelView(255);
    BaseWidget::CurrentWidget = KeptCurrent;
    EXPECT_EQ(Live.Texts(), (std::vector<std::string>{"a", "b", "c"})) << "a damaged preset keeps the events";
}

// The program's own scheme takes the shipped preset, event for event; the key prompt of the
// scheme editor starts at its first stage.
TEST_F(Navigation, TheShippedPresetLoadsIntoTheSchemeInUse) {
    ASSERT_TRUE(Start());
    const std::string Shipped = pelmtest::ReadFile(pelmtest::SourceDir() + "/data/NavigationPresets/Pelmora.navigation");
    ASSERT_FALSE(Shipped.empty());
    int Events = 0;
    // Counts the opening tags in the raw text, which gives the expected number without going
    // through the loader under test.
    for (size_t At = Shipped.find("<NaviEvent>"); At != std::string::npos; At = Shipped.find("<NaviEvent>", At + 1)) {
        Events++;
    }
    ASSERT_GT(Events, 1);
    const std::string Folder = std::string(getenv("HOME")) + "/NavigationPresets";
    std::filesystem::create_directories(Folder);
    pelmtest::WriteFile(Folder + "/Pelmora.navigation", Shipped);
    ClassArray<NaviEvent> KeptEvents;
    // Sets the program's events aside and leaves the list empty, so the count below is the
    // preset's alone. The second Swap brings them back, and DeleteAll then frees the loaded ones.
    AppOptions::Navi.Events.Swap(KeptEvents);
    TextWidget Line;
    Line.Text.Assign("#Pelmora");
    BaseWidget *KeptCurrent = BaseWidget::CurrentWidget;
    BaseWidget::CurrentWidget = &Line;
    EXPECT_TRUE(PenInterface::instance()->SelView(255));
    BaseWidget::CurrentWidget = KeptCurrent;
    EXPECT_EQ(AppOptions::Navi.Events.Count(), Events);
    AppOptions::Navi.Events.Swap(KeptEvents);
    KeptEvents.DeleteAll();

    // Any stage but 0 would do; it makes the reset to the first stage visible.
    NaviKeyPressStage = 1;
    MessageBoxHooks::OnModalFrame = [](BaseWidget *) { *MessageBoxHooks::Result() = 2; };
    EXPECT_TRUE(PenInterface::instance()->SelView(16));
    EXPECT_EQ(NaviKeyPressStage, 0);
}

// The whole program at 1024 x 768 with the navigation row in a strip of its own, driven by
// SDL events: the program's own cursor, button and warp.
class NaviProgram : public ShellApp {};

TEST_F(NaviProgram, ARotateDragOnTheRowTurnsTheViewerAsTumbleAndKeepsTheCursorOnTheAnchor) {
    ASSERT_TRUE(Start(1024, 768, pelmtest::CopyUiData));
    App->ReportPushedButtons();
    auto *Strip = new BaseWidget;
    Strip->X = 100;
    Strip->Y = 400;
    Strip->Width = 600;
    Strip->Height = 18;
    Strip->Flags |= WidgetVisible;
    ASSERT_GE(Widgets::AddActiveWidget(Strip), 0);
    PenInterface::CreateNavigationControls(Strip);
    App->Steps(2);
    // The fourth button turns the camera.
    BaseWidget *Rotate = nullptr;
    int Buttons = 0;
    for (int i = 0; i < Strip->SubWidgets.Count(); i++) {
        // The counter goes up only for buttons, because the right side of the && isn't evaluated
        // for other widgets. Buttons++ == 3 is therefore true at the fourth one.
        if (dynamic_cast<DrawTexRect *>(Strip->SubWidgets[i]) != nullptr && Buttons++ == 3) {
            Rotate = Strip->SubWidgets[i];
        }
    }
    ASSERT_NE(Rotate, nullptr);
    // The screen position is known only after the steps above have laid the strip out. The middle
    // of the button is used so that the press surely lands on it.
    const int x = int(Rotate->ScreenX + Rotate->Width / 2), y = int(Rotate->ScreenY + Rotate->Height / 2);
    comms::cFreeViewer *Viewer = GetFreeViewer();
    ASSERT_NE(Viewer, nullptr);
    App->MouseMove(x, y);
    App->Step();
    App->MouseDown(x, y);
    App->Step();
    EXPECT_EQ(CurNavyMode, 1) << "the press on the rotate button starts the drag";
    // Taken after the press and before the first move, so it is the state from which the
    // comparison at the end starts again.
    const ViewerState Start = StateOf(Viewer);
    const int Moves[][2] = {{20, 6}, {15, -4}, {-7, 9}};
    for (const auto &m : Moves) {
        // The offsets are from the anchor, not from the previous move: the program has warped the
        // cursor back after each frame, so each pair is that frame's whole delta.
        App->MouseMove(x + m[0], y + m[1]);
        App->Step();
        int cx = 0, cy = 0;
        SDL_GetMouseState(&cx, &cy);
        EXPECT_EQ(cx, x) << "the cursor is back on the anchor";
        EXPECT_EQ(cy, y);
    }
    // Released on the anchor, so the last frame adds no movement of its own.
    App->MouseUp(x, y);
    App->Step();
    EXPECT_EQ(CurNavyMode, 0);
    const ViewerState Dragged = StateOf(Viewer);
    Viewer->m_State.Orient = Start.Orient;
    Viewer->m_State.Pos = Start.Pos;
    // Orientation and position were written straight into the state, so the viewer is brought up
    // to date before Tumble builds on them.
    Viewer->Update();
    for (const auto &m : Moves) {
        // The vertical delta changes sign: the first move (20, 6) becomes Tumble(20, -6). The
        // calls are made one per frame and in the same order, because turns about different axes
        // don't commute.
        Viewer->Tumble(comms::cVec2(float(m[0]), -float(m[1])));
    }
    ExpectSame(Dragged, StateOf(Viewer), "the drag and Tumble with its deltas");
}

} // namespace navtest
