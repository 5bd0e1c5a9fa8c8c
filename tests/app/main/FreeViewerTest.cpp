// The free viewer that the start-up makes, steered through the program's whole input road:
// SDL events pushed at the offscreen window, the input queue, the widget host's capture
// and routing, and the frame's clock.
#include "app/Main.h"
#include "app/ui/WidgetRouting.h"
#include "comms/main/cMacMain.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cTimer.h"
#include "comms/render/cFreeViewer.h"
#include "comms/render/cRender.h"
#include "comms/widgets/cWidgets.h"

#include "tests/support/OffscreenApp.h"

#include <gtest/gtest.h>

using namespace comms;
using pelmtest::OffscreenApp;

namespace {

// Steers the camera viewer that start-up made with synthetic SDL input and checks its mode, its
// camera state and whether it holds the widget host's mouse capture. The fixture brings the
// program up in a 320 by 240 offscreen window, turns the viewer's own steering back on and runs
// one frame. The tests then queue events and step the program, so that a frame consumes them
// before anything is compared. The settings hooks and the gamepad state are process-wide, so
// teardown puts them back to off and empty for the next test.
bool On() { return true; }
bool Off() { return false; }
// Takes the place of the platform's button poll in the tumble test; the mask has bit 1 set, which
// the viewer reads as the right button being down.
unsigned RightHeld() { return 2u; }

class FreeViewerRun : public ::testing::Test {
protected:
    // A failed assertion here makes gtest skip the test body but still run TearDown, which is why
    // TearDown does not touch m_Viewer.
    void SetUp() override {
        ASSERT_TRUE(m_App.IsUp());
        // The cast gives null if start-up installed another kind of viewer, and the next assertion
        // then stops the test before the pointer is used.
        m_Viewer = dynamic_cast<cFreeViewer *>(cRender::s_Viewer);
        ASSERT_NE(m_Viewer, nullptr);
        // The program steers the camera through its navigation scheme, which switches the
        // viewer's own mouse steering off; these hold that steering itself.
        WidgetRoutingHooks::NaviKey = WidgetRoutingHooks::NaviButton = [](int) { return false; };
        m_Viewer->m_InputEnabled = true;
        m_App.Step();
    }
    void TearDown() override {
        cFreeViewer_Settings::ControlViewerWithGamepad = Off;
        cFreeViewer_Settings::ClassExplorerVisible = Off;
        cInput_GamepadState = cInput::GamepadState();
    }

    bool Captured() const { return cWidgets::IsCaptured(m_Viewer); }
    // The mode and whether the host's capture is the viewer's, after one frame.
    void ExpectMode(int Mode, bool Capture, const char *Why) {
        // Runs no frame itself, so the caller steps first. The modes as the tests meet them: 0
        // idle, 1 track, 2 tumble, 3 dolly, 4 waiting for a button while Alt is held.
        EXPECT_EQ(m_Viewer->m_Mode, Mode) << Why;
        EXPECT_EQ(Captured(), Capture) << Why;
    }
    void AltDown() {
        // Alt gets a frame of its own, so it is already down when the button or wheel event that
        // follows is handled.
        m_App.KeyDown(SDL_SCANCODE_LALT);
        m_App.Step();
    }
    void AltUp() {
        m_App.KeyUp(SDL_SCANCODE_LALT);
        m_App.Step();
    }

    OffscreenApp m_App{320, 240};
    // Borrowed from cRender::s_Viewer, not owned; it is looked up again for each test, because
    // gtest builds a new fixture and with it a new program.
    cFreeViewer *m_Viewer = nullptr;
};

} // namespace

TEST_F(FreeViewerRun, StartUpMakesTheFacadesViewer) {
    cFreeViewer &v = *m_Viewer;
    EXPECT_EQ(cWidgets::GetWidgetLayer(&v), 2);
    EXPECT_FLOAT_EQ(v.m_State.ZNear, 1.0f);
    EXPECT_EQ(v.m_State.ZFar, 4000.0f);
    EXPECT_EQ(v.m_HomeDist, 1000.0f);
    EXPECT_EQ(v.m_HomeOrthoScale, 1.0f);
    EXPECT_EQ(v.m_OrthoScale, 1.0f);
    EXPECT_EQ(v.m_Dist, 1000.0f);
    EXPECT_TRUE(v.m_State.InfiniteFarPlane);
    EXPECT_EQ(v.m_State.FovDeg, 50.0f);
    EXPECT_EQ(v.m_DollySpeed, 2.4f);
    EXPECT_EQ(v.m_Mode, 0);
    EXPECT_EQ(v.m_Center, cVec3::Zero);
    // The depth term of a perspective matrix tends to -1 as the far plane recedes, so this value
    // shows that the 4000 in ZFar is left out while InfiniteFarPlane is set.
    EXPECT_FLOAT_EQ(v.m_Projection.m[2][2], cMath::Epsilon - 1.0f) << "infinite far plane";
    // The frame gives it the window's rectangle.
    EXPECT_EQ(v.m_State.Viewport.GetWidth(), 320.0f);
    EXPECT_EQ(v.m_State.Viewport.GetHeight(), 240.0f);
}

TEST_F(FreeViewerRun, MiddleButtonTracksWithoutAlt) {
    const cVec3 Center = m_Viewer->m_Center;
    m_App.MouseMove(100, 100);
    m_App.MouseDown(100, 100, SDL_BUTTON_MIDDLE);
    m_App.Step();
    ExpectMode(1, true, "middle button: track");
    // The press needed its own frame: the mode became 1 there, after the host had already asked
    // for the cursor, so the open hand can first be seen in the frame of this move.
    m_App.MouseMove(130, 100);
    m_App.Step();
    // The host asks for the cursor before it hands out the frame's events.
    EXPECT_EQ(cMacMain_CurCursorIndex, (int)cInput::Cursor::OpenHand) << "the open hand while tracking";
    const cVec3 Moved = m_Viewer->m_Center - Center;
    // The scene follows the hand, so a drag of 30 pixels to the right shifts the centre against
    // m_Right. The bound of -1 tests direction and a visible size, not the exact scale.
    EXPECT_LT(cVec3::Dot(Moved, m_Viewer->m_Right), -1.0f) << "dragging right moves the centre left";
    m_App.MouseUp(130, 100, SDL_BUTTON_MIDDLE);
    m_App.Step();
    ExpectMode(0, false, "released");
}

TEST_F(FreeViewerRun, LeftRightAndWheelNeedAlt) {
    const cQuat Orient = m_Viewer->m_State.Orient;
    const cVec3 Center = m_Viewer->m_Center;
    struct Row {
        int Button;
        const char *Why;
    } Rows[] = {{SDL_BUTTON_LEFT, "left without Alt"}, {SDL_BUTTON_RIGHT, "right without Alt"}};
    for (const Row &r : Rows) {
        m_App.MouseDown(100, 100, r.Button);
        m_App.Step();
        m_App.MouseMove(140, 80);
        m_App.Step();
        m_App.MouseUp(140, 80, r.Button);
        m_App.Step();
        ExpectMode(0, false, r.Why);
    }
    m_App.Wheel(100, 100, 3);
    m_App.Step();
    ExpectMode(0, false, "wheel without Alt");
    // A released button leaves mode 0 even when its drag did something, as the middle button
    // shows, so the exact equality of orientation and centre is what proves the drags and the
    // wheel were ignored.
    EXPECT_EQ(m_Viewer->m_State.Orient, Orient);
    EXPECT_EQ(m_Viewer->m_Center, Center);

    // With Alt: left tumbles.
    AltDown();
    m_App.MouseDown(100, 100, SDL_BUTTON_LEFT);
    m_App.Step();
    ExpectMode(2, true, "Alt + left: tumble");
    m_App.MouseMove(120, 100);
    m_App.Step();
    EXPECT_NE(m_Viewer->m_State.Orient, Orient);
    EXPECT_EQ(m_Viewer->m_Center, Center) << "a tumble keeps the centre";
    m_App.MouseUp(120, 100, SDL_BUTTON_LEFT);
    m_App.Step();
    ExpectMode(4, true, "released with Alt held: waiting");

    // Right dollies.
    const float Dist = m_Viewer->m_Dist;
    m_App.MouseDown(120, 100, SDL_BUTTON_RIGHT);
    m_App.Step();
    ExpectMode(3, true, "Alt + right: dolly");
    m_App.MouseMove(140, 100);
    m_App.Step();
    // 20 pixels to the right at the dolly speed of 2.4 bring the eye 48 units closer, so a
    // distance of 1000 becomes 952.
    EXPECT_FLOAT_EQ(m_Viewer->m_Dist, Dist - 20 * 2.4f);
    m_App.MouseUp(140, 100, SDL_BUTTON_RIGHT);
    m_App.Step();
    AltUp();
    ExpectMode(0, false, "Alt released");
}

TEST_F(FreeViewerRun, DollyPastTheCentreAndTheOrthographicBounds) {
    const cVec3 F = m_Viewer->m_Forward, Eye = m_Viewer->m_State.Pos, Center = m_Viewer->m_Center;
    AltDown();
    m_App.MouseMove(0, 0);
    m_App.MouseDown(0, 0, SDL_BUTTON_RIGHT);
    m_App.Step();
    // Right and down: 319 + 239 pixels at 2.4 units, 1339 units, 339 past the centre.
    m_App.MouseMove(319, 239);
    m_App.Step();
    // The distance stops at zero instead of turning negative; what is left of the drag moves the
    // centre forward, so the eye still travels the full 1339.2 units.
    EXPECT_EQ(m_Viewer->m_Dist, 0.0f);
    EXPECT_NEAR(cVec3::Dot(m_Viewer->m_Center - Center, F), 558 * 2.4f - 1000.0f, 0.05f) << "pushed forward";
    EXPECT_NEAR(cVec3::Dot(m_Viewer->m_State.Pos - Eye, F), 558 * 2.4f, 0.05f) << "the eye went on";
    m_App.MouseUp(319, 239, SDL_BUTTON_RIGHT);
    m_App.Step();

    m_App.PressKey(SDL_SCANCODE_KP_5);
    ASSERT_TRUE(m_Viewer->m_State.IsOrtho);
    EXPECT_EQ(m_Viewer->m_OrthoScale, 1.0f);
    // A drag is bounded by the window, so the scale is driven up by twelve drags of 558 pixels,
    // each pressed again in the corner. The direction that approaches in perspective raises the
    // scale here, and the exact 1000 afterwards shows a clamp.
    for (int i = 0; i < 12; i++) {
        m_App.MouseMove(0, 0);
        m_App.MouseDown(0, 0, SDL_BUTTON_RIGHT);
        m_App.Step();
        m_App.MouseMove(319, 239);
        m_App.Step();
        m_App.MouseUp(319, 239, SDL_BUTTON_RIGHT);
        m_App.Step();
    }
    EXPECT_EQ(m_Viewer->m_OrthoScale, 1000.0f) << "stops at the limit";
    m_App.MouseDown(319, 0, SDL_BUTTON_RIGHT);
    m_App.Step();
    // One frame receives a move from 319 to -9681, a change of -10,000 pixels. However large the
    // step, the scale and the zoom have to stay above zero.
    m_App.MouseMove(-9681, 0);
    m_App.Step();
    EXPECT_GT(m_Viewer->m_OrthoScale, 0.0f) << "a -10,000-pixel dolly";
    EXPECT_GT(m_Viewer->m_State.OrthoZoom, 0.0f);
    m_App.MouseUp(-9681, 0, SDL_BUTTON_RIGHT);
    AltUp();
    ExpectMode(0, false, "done");
}

TEST_F(FreeViewerRun, ModesTakeAndReleaseTheCapture) {
    const cVec3 Eye = m_Viewer->m_State.Pos;
    AltDown();
    ExpectMode(0, false, "Alt alone");
    m_App.Wheel(100, 100, 2);
    m_App.Step();
    ExpectMode(4, true, "Alt + wheel: waiting, captured");
    // Two notches at 1.2 units give 1002.4. Since the eye stays put, it is the centre that moves
    // away along the view.
    EXPECT_FLOAT_EQ(m_Viewer->m_Dist, 1000.0f + 2 * 1.2f) << "the wheel aims";
    EXPECT_NEAR((m_Viewer->m_State.Pos - Eye).Length(), 0.0f, 1e-3f) << "the eye stays";
    m_App.MouseDown(100, 100, SDL_BUTTON_MIDDLE);
    m_App.Step();
    ExpectMode(1, true, "middle: track, capture kept");
    // The button that began a mode owns it: pressing or releasing left leaves the track alone, and
    // the middle button's release ends it, going to 4 because Alt is still down.
    m_App.MouseDown(100, 100, SDL_BUTTON_LEFT);
    m_App.Step();
    ExpectMode(1, true, "further buttons change nothing");
    m_App.MouseUp(100, 100, SDL_BUTTON_LEFT);
    m_App.Step();
    ExpectMode(1, true, "releasing another button changes nothing");
    m_App.MouseUp(100, 100, SDL_BUTTON_MIDDLE);
    m_App.Step();
    ExpectMode(4, true, "released with Alt held");
    AltUp();
    ExpectMode(0, false, "Alt released: capture released");
}

TEST_F(FreeViewerRun, TumbleWithTheRightButtonHeldTracks) {
    auto *Saved = cInput_Platform::GetMouseButtons;
    AltDown();
    m_App.MouseDown(100, 100, SDL_BUTTON_LEFT);
    m_App.Step();
    ExpectMode(2, true, "tumble");
    // Swapped in after the tumble has begun, so the press is handled as a plain left button. No
    // fatal assertion stands between here and the restore, so the process-wide pointer gets its
    // old value back.
    cInput_Platform::GetMouseButtons = RightHeld;
    const cQuat Orient = m_Viewer->m_State.Orient;
    const cVec3 Center = m_Viewer->m_Center;
    m_App.MouseMove(130, 100);
    m_App.Step();
    cInput_Platform::GetMouseButtons = Saved;
    EXPECT_EQ(m_Viewer->m_State.Orient, Orient);
    EXPECT_NE(m_Viewer->m_Center, Center);
    m_App.MouseUp(130, 100, SDL_BUTTON_LEFT);
    AltUp();
    m_App.Step();
    ExpectMode(0, false, "done");
}

TEST_F(FreeViewerRun, NumericPadViews) {
    struct Row {
        SDL_Scancode Key;
        cVec3 Forward;
        const char *Why;
    } Rows[] = {
        {SDL_SCANCODE_KP_1, cVec3::AxisY, "view 5"},   {SDL_SCANCODE_KP_2, cVec3::AxisNegZ, "view 3"},
        {SDL_SCANCODE_KP_4, cVec3::AxisX, "view 4"},   {SDL_SCANCODE_KP_6, cVec3::AxisNegX, "view 1"},
        {SDL_SCANCODE_KP_7, cVec3::AxisNegY, "view 2"}, {SDL_SCANCODE_KP_8, cVec3::AxisZ, "view 6"},
    };
    for (const Row &r : Rows) {
        m_App.PressKey(r.Key);
        m_App.Step();
        // Both directions are unit vectors, so a dot product near 1 means they agree; roll about
        // the view axis is not tested.
        EXPECT_NEAR(cVec3::Dot(m_Viewer->m_Forward, r.Forward), 1.0f, 1e-5f) << r.Why;
    }
    // Relies on the last row of the table, which left the camera looking along +Z. A row added
    // after it changes the direction expected below.
    m_App.PressKey(SDL_SCANCODE_KP_5);
    EXPECT_TRUE(m_Viewer->m_State.IsOrtho) << "5 toggles orthographic on";
    EXPECT_NEAR(cVec3::Dot(m_Viewer->m_Forward, cVec3::AxisZ), 1.0f, 1e-5f) << "keeping the view";
    m_App.PressKey(SDL_SCANCODE_KP_5);
    EXPECT_FALSE(m_Viewer->m_State.IsOrtho) << "and off";
    m_App.PressKey(SDL_SCANCODE_HOME);
    EXPECT_NEAR(cVec3::Dot(m_Viewer->m_Forward, cAngles(-28, 45, 0).ToForward()), 1.0f, 1e-5f) << "Home";

    m_Viewer->m_InputEnabled = false;
    // Without the disabled input this key would turn the view to -Z; the forward vector staying at
    // the Home view shows that it was ignored.
    m_App.PressKey(SDL_SCANCODE_KP_2);
    EXPECT_NEAR(cVec3::Dot(m_Viewer->m_Forward, cAngles(-28, 45, 0).ToForward()), 1.0f, 1e-5f)
        << "input disabled";
    m_Viewer->m_InputEnabled = true;
}

TEST_F(FreeViewerRun, GamepadFlightFollowsTheSettings) {
    // The stick stays pushed forward for the whole test, so whether the eye moves depends on the
    // settings and the mode alone.
    cInput_GamepadState.LeftThumb = cVec2(0.0f, 1.0f);
    struct Row {
        bool (*Setting)();
        bool (*Explorer)();
        bool Moves;
        const char *Why;
    } Rows[] = {
        {Off, Off, false, "setting off"},
        {On, On, false, "class explorer shown"},
        {On, Off, true, "setting on, explorer hidden"},
    };
    for (const Row &r : Rows) {
        cFreeViewer_Settings::ControlViewerWithGamepad = r.Setting;
        cFreeViewer_Settings::ClassExplorerVisible = r.Explorer;
        const cVec3 Eye = m_Viewer->m_State.Pos, F = m_Viewer->m_Forward;
        m_App.Step(0.1);
        const cVec3 Moved = m_Viewer->m_State.Pos - Eye;
        if (r.Moves) {
            // Flight runs at 50 units a second, so a frame of 0.1 seconds moves the eye 5 units.
            // The measured frame time is used, and it must be positive or standing still would
            // pass as well.
            const float s = cTimer::GetFrameTimeSec() * 50.0f;
            ASSERT_GT(s, 0.0f);
            EXPECT_NEAR(cVec3::Dot(Moved, F), s, 1e-3f) << r.Why;
            EXPECT_EQ(m_Viewer->m_Dist, 0.0f) << "flight puts the centre on the eye";
        } else {
            EXPECT_EQ(Moved, cVec3::Zero) << r.Why;
        }
    }
    // Not while a navigation mode is active.
    m_App.MouseDown(100, 100, SDL_BUTTON_MIDDLE);
    m_App.Step();
    // The last row left the setting on and the explorer hidden, so the stick would still fly the
    // camera here; the mouse does not move either, which leaves the track mode as the reason for
    // the eye staying still.
    const cVec3 Eye = m_Viewer->m_State.Pos;
    m_App.Step(0.1);
    EXPECT_EQ(m_Viewer->m_State.Pos, Eye) << "track mode";
    m_App.MouseUp(100, 100, SDL_BUTTON_MIDDLE);
    m_App.Step();
}
