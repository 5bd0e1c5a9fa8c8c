// The 3D-mouse worker with injected device states: calibration, dead zones, the button
// names, the activation button's modes, and the pen parameters of the parameter mode.
#include "app/mouse3d/MouseSensor3D.h"
#include "app/mouse3d/MouseWorker3D.h"
#include "app/reflection/Enumerator.h"
#include "comms/main/cMacMain.h"
#include "comms/main/cMacTdx.h"
#include "comms/platform/cThread.h"
#include "comms/render/cFreeViewer.h"
#include "comms/render/cRender.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace comms;

namespace {

// Raw device state, as the device thread would leave it.
void Device(cVec3 t, cVec3 r = cVec3::Zero, int b1 = 0, int b2 = 0) {
    // The arrays are written under the mutex that guards them, so a reader that takes it sees one
    // whole device state and not a new translation beside an old rotation.
    cThread::LockMutex(&cMacMain_TdxMutex);
    cMacMain_TdxTranslation[0] = t.x, cMacMain_TdxTranslation[1] = t.y, cMacMain_TdxTranslation[2] = t.z;
    cMacMain_TdxRotation[0] = r.x, cMacMain_TdxRotation[1] = r.y, cMacMain_TdxRotation[2] = r.z;
    cMacMain_TdxButtonState[0] = b1, cMacMain_TdxButtonState[1] = b2;
    cThread::UnlockMutex(&cMacMain_TdxMutex);
}

// The clock in milliseconds. SetUp leaves it alone, so time runs on from test to test and does not
// jump back.
float s_Now = 0;
float Now() { return s_Now; }
Mouse3DOptions s_Options;
const Mouse3DOptions &Options() { return s_Options; }
Mouse3DPen s_Pen;
Mouse3DPen &Pen() { return s_Pen; }
std::vector<std::pair<int, int>> s_Panel; // (code, last key) of each callback run
int s_LastKey = 0;
void SetLastKey(int k) { s_LastKey = k; }
bool Yes() { return true; }

// The worker on stand-in services (clock, options, pen, quick panel); the services it found
// come back after each test, for the program runs of later tests.
class Worker : public ::testing::Test {
protected:
    // The found services are saved before anything replaces them. Options, pen and records start
    // from their defaults in each test, because file-scope values would otherwise carry over from
    // the test before.
    void SetUp() override {
        m_Saved = {Mouse3D_Services::NowMs,
                   Mouse3D_Services::Options,
                   Mouse3D_Services::Pen,
                   Mouse3D_Services::QuickPanelExists,
                   Mouse3D_Services::QuickPanelCallbacks,
                   Mouse3D_Services::SetLastKey};
        Reset3DMouseForTests();
        s_Options = Mouse3DOptions();
        s_Pen = Mouse3DPen();
        s_Panel.clear();
        s_LastKey = 0;
        Mouse3D_Services::NowMs = Now;
        Mouse3D_Services::Options = Options;
        Mouse3D_Services::Pen = Pen;
        Mouse3D_Services::QuickPanelExists = Yes;
        Mouse3D_Services::QuickPanelCallbacks = [](int Code) { s_Panel.push_back({Code, s_LastKey}); };
        Mouse3D_Services::SetLastKey = SetLastKey;
        MWorker.Init();
        Device(cVec3::Zero);
    }
    void TearDown() override {
        // The viewers given to cRender are locals of the test bodies and are gone by now, so the
        // pointer is cleared before later code can follow it.
        cRender::SetViewer(nullptr);
        Mouse3D_Services::NowMs = m_Saved.NowMs;
        Mouse3D_Services::Options = m_Saved.Options;
        Mouse3D_Services::Pen = m_Saved.Pen;
        Mouse3D_Services::QuickPanelExists = m_Saved.QuickPanelExists;
        Mouse3D_Services::QuickPanelCallbacks = m_Saved.QuickPanelCallbacks;
        Mouse3D_Services::SetLastKey = m_Saved.SetLastKey;
        // The device at rest with no button held, as the next test's program expects it.
        Device(cVec3::Zero);
        Reset3DMouseForTests();
    }

    // One frame, the clock advanced by Ms first.
    void Frame(float Ms = 1000.0f) {
        // The clock moves before the worker runs, so the worker sees Ms as the time since the last
        // frame. Whole milliseconds stay exact in a float up to 16,777,216, which is over 16,000
        // default frames.
        s_Now += Ms;
        Process3DMouse();
    }
    // Calibrates at rest with 20 frames.
    void Calibrate() {
        // The twentieth reading becomes the rest, so whatever state the device holds during these
        // frames turns into the zero point. Call it with the device at rest, or a later push is
        // measured from the wrong place.
        for (int i = 0; i < 20; i++) {
            Frame();
        }
    }

private:
    // Pointers to the services as SetUp found them. The braces in SetUp fill the fields in this
    // order.
    struct Services {
        float (*NowMs)();
        const Mouse3DOptions &(*Options)();
        Mouse3DPen &(*Pen)();
        bool (*QuickPanelExists)();
        void (*QuickPanelCallbacks)(int);
        void (*SetLastKey)(int);
    } m_Saved{};
};

} // namespace

// Translation is scaled by 0.4 with y and z negated: 20 on y gives -8 and -30 on z gives 12.
// Rotation keeps its size, also with y and z negated, and carries 1 in w.
TEST_F(Worker, ScaledReadings) {
    Device(cVec3(10, 20, -30), cVec3(1, 2, 3), 1, 0);
    const cVec3 t = _3DMGetTranslation();
    EXPECT_FLOAT_EQ(t.x, 4.0f);
    EXPECT_FLOAT_EQ(t.y, -8.0f);
    EXPECT_FLOAT_EQ(t.z, 12.0f);
    const cVec4 r = _3DMGetRotation();
    EXPECT_EQ(r, cVec4(1, -2, -3, 1));
    // Buttons count from 1, so the first state slot answers for key 1. Numbers outside 1 and 2
    // read as not pressed instead of reaching past the two slots.
    EXPECT_TRUE(_3DMGetKey(1));
    EXPECT_FALSE(_3DMGetKey(2));
    EXPECT_FALSE(_3DMGetKey(0));
    EXPECT_FALSE(_3DMGetKey(3));
}

TEST_F(Worker, TwentiethReadingIsTheRest) {
    // The raw values rise with each reading, which tells the last reading from an average: 20 x
    // 0.4 is 8, while the mean of 1 to 20 would give 4.2. Until the rest is known, readings are
    // zero.
    for (int i = 1; i <= 20; i++) {
        Device(cVec3((float)i, 0, 0), cVec3(0, (float)i, 0));
        EXPECT_EQ(MWorker.GetTranslation(), cVec3::Zero) << "reading " << i;
        EXPECT_EQ(MWorker.GetRotation(), cVec4(0, 0, 0, 1)) << "reading " << i;
    }
    EXPECT_FLOAT_EQ(MWorker.RestTranslation.x, 8.0f);
    EXPECT_FLOAT_EQ(MWorker.RestRotation.y, -20.0f);
    EXPECT_EQ(MWorker.RestRotation.w, 0.0f);
    // The 21st reading is measured from the rest.
    Device(cVec3(30, 0, 0), cVec3(0, 30, 0));
    // A raw 30 scales to 12, and 12 less the rest of 8 is 4. On y the rotation reads -30, and less
    // the rest of -20 that is -10.
    EXPECT_FLOAT_EQ(MWorker.GetTranslation().x, 4.0f);
    EXPECT_EQ(MWorker.GetRotation(), cVec4(0, -10, 0, 1));
}

// The bounds are closed in from both sides: translation length between 0.25 and 0.35, rotation
// length between 0.45 and about 0.52. In the third translation row each axis reads 0.24, inside by
// itself, but the length is about 0.34.
TEST_F(Worker, DeadZones) {
    Calibrate();
    struct Row {
        const char *Why;
        cVec3 Raw; // device units: readings are 0.4 of them on x
        bool Moves;
    } Translations[] = {
        {"0.25 is inside the dead zone", cVec3(0.625f, 0, 0), false},
        {"0.35 is outside", cVec3(0.875f, 0, 0), true},
        {"length counts, not one axis", cVec3(0.6f, -0.6f, 0), true},
    };
    for (const Row &r : Translations) {
        Device(r.Raw);
        EXPECT_EQ(MWorker.GetTranslation() != cVec3::Zero, r.Moves) << r.Why;
    }
    struct RotationRow {
        cVec3 Raw;
        bool Turns;
    } Rotations[] = {{cVec3(0.45f, 0, 0), false}, {cVec3(0.3f, 0.3f, 0.3f), true}, {cVec3(0, 0, -0.55f), true}};
    for (const RotationRow &r : Rotations) {
        Device(cVec3::Zero, r.Raw);
        const cVec4 Got = MWorker.GetRotation();
        // Inside the dead zone the turn is zero but w stays 1, as it does for a real turn.
        EXPECT_EQ(Got.w, 1.0f);
        EXPECT_EQ(Got.x != 0 || Got.y != 0 || Got.z != 0, r.Turns) << r.Raw.x << " " << r.Raw.z;
    }
}

TEST_F(Worker, ButtonNames) {
    Enumerator *Keys = ENUM.Get("M3D_KEYS");
    ASSERT_EQ(Keys->GetAmount(), 3);
    EXPECT_STREQ(Keys->GetStr(0), "None");
    EXPECT_STREQ(Keys->GetStr(2), "Key 2");
    EXPECT_EQ(Keys->Get("Key 1"), 1u);
    // The name "None" at index 0 is no button, so three names make two keys, and adding "Key 3"
    // makes three.
    EXPECT_EQ(MWorker.GetNumKeys(), 2);
    AddKeyToEnum("Key 3");
    EXPECT_EQ(Keys->Get("Key 3"), 3u);
    EXPECT_EQ(MWorker.GetNumKeys(), 3);
    InitKeyEmum();
    EXPECT_EQ(MWorker.GetNumKeys(), 0);
    Device(cVec3::Zero, cVec3::Zero, 1, 1);
    EXPECT_FALSE(MWorker.CheckKeyPressed(1)) << "no name, no button";
    // Init3DM brings the names back, and with them the buttons: the state set above has been held
    // all along, but read as not pressed while there were no names.
    Init3DM();
    EXPECT_TRUE(MWorker.CheckKeyPressed(1));
    EXPECT_FALSE(MWorker.CheckKeyPressed(0));
    EXPECT_FALSE(MWorker.CheckKeyPressed(3));
    MWorker.Emulated = true;
    EXPECT_FALSE(MWorker.CheckKeyPressed(2)) << "an emulated device has no buttons";
    EXPECT_EQ(MWorker.GetTranslation(), cVec3::Zero);
}

// The mode goes round 0, 1, 2, 3 and back to 0, one step at each press or release of the
// activation button. Repeated frames in the same state must not move it on, hence the doubled
// rows.
TEST_F(Worker, ActivationButtonWalksTheModes) {
    Calibrate();
    struct Step {
        int Button1, Button2;
        int Mode;
    } Steps[] = {
        {1, 0, 1}, {1, 0, 1}, // held: parameter mode
        {0, 0, 2}, {0, 0, 2}, // released: stays
        {1, 0, 3},            // held again: about to leave
        {0, 0, 0},            // released: camera mode
        {0, 1, 0},            // the other button changes no mode
    };
    int n = 0;
    for (const Step &s : Steps) {
        Device(cVec3::Zero, cVec3::Zero, s.Button1, s.Button2);
        Frame();
        EXPECT_EQ(VaryParamMode, s.Mode) << "step " << n++;
    }
    // The quick panel ran once, on entering, while the last key read 192.
    EXPECT_EQ(s_Panel, (std::vector<std::pair<int, int>>{{100, 192}}));
    EXPECT_EQ(s_LastKey, 0);

    // With the activation button on 2, button 1 is the other one; no activation button: no
    // mode changes at all.
    s_Options.M3D_ActivationKey = 2;
    // Button 2 is still down from the last step, where it changed nothing; now that it is the
    // activation button, being down is enough to enter mode 1. Letting it go would lead to mode 2,
    // but with the activation key at 0 the mode stays at 1.
    Device(cVec3::Zero, cVec3::Zero, 0, 1);
    Frame();
    EXPECT_EQ(VaryParamMode, 1);
    s_Options.M3D_ActivationKey = 0;
    Device(cVec3::Zero, cVec3::Zero, 0, 0);
    Frame();
    EXPECT_EQ(VaryParamMode, 1);
}

TEST_F(Worker, OtherButtonResetsTheCameras) {
    cFreeViewer::CtorArgs Args;
    Args.HomeDist = 50.0f;
    cFreeViewer Viewer(Args);
    Viewer.Home();
    const cVec3 Home = Viewer.m_State.Pos;
    cRender::SetViewer(&Viewer);
    Calibrate();
    Viewer.Track(cVec2(40, 25));
    // Without this check a Track that moved nothing would let the comparison with Home pass with
    // no reset at all.
    ASSERT_NE(Viewer.m_State.Pos, Home);
    Device(cVec3::Zero, cVec3::Zero, 0, 1);
    Frame();
    EXPECT_EQ(Viewer.m_State.Pos, Home);
    EXPECT_EQ(VaryParamMode, 0);
}

TEST_F(Worker, DeviceAtRestLeavesTheCameraAlone) {
    cFreeViewer Viewer;
    Viewer.Home();
    cRender::SetViewer(&Viewer);
    const cViewer::State Before = Viewer.m_State;
    // Forty frames cover the twenty of the calibration and twenty more with the rest known, so
    // neither phase may move the camera.
    for (int i = 0; i < 40; i++) {
        Frame(16);
    }
    EXPECT_EQ(Viewer.m_State.Pos, Before.Pos);
    EXPECT_EQ(VaryParamMode, 0);
    // A push moves it.
    Device(cVec3(0, 0, -100));
    Frame(16);
    EXPECT_NE(Viewer.m_State.Pos, Before.Pos);
}

TEST_F(Worker, ParameterModeChangesThePen) {
    // One second between frames: step 0.05.
    struct Row {
        const char *Why;
        cVec3 t, r; // raw device axes
        Mouse3DPen Before;
        // A pointer to the member the row expects to change, so that one loop can check it and
        // then take it out of the comparison of the whole pen.
        float Mouse3DPen::*Field;
        float Expected;
        bool ShowFalloff = false;
    };
    // The altered pens start close to a limit, so a single step crosses it: 3.9 + 0.2 for the
    // depth, 7.95 + 0.1 for the opacity, 0.1 - 0.25 for the specular degree, and 6 + 1.25 for the
    // rotation, which wraps to about 0.97.
    Mouse3DPen Pen;
    Mouse3DPen Spun = Pen;
    Spun.PenRotation = 6.0f;
    Mouse3DPen Deep = Pen;
    Deep.DeepDegree = 3.9f;
    Mouse3DPen Opaque = Pen;
    Opaque.ColorOpacity = 7.95f;
    Mouse3DPen Dull = Pen;
    Dull.SpecularDegree = 0.1f;
    const Row Rows[] = {
        {"push: radius grows by e^(2k), k = 4 x 0.05 x 0.5", cVec3(0, 0, -10), cVec3::Zero, Pen,
         &Mouse3DPen::PenRadius, 32.0f * std::exp(0.2f)},
        {"pull: radius shrinks", cVec3(0, 0, 10), cVec3::Zero, Pen, &Mouse3DPen::PenRadius, 32.0f * std::exp(-0.2f)},
        {"a tie goes to the first axis, the radius", cVec3(0, -10, -10), cVec3::Zero, Pen, &Mouse3DPen::PenRadius,
         32.0f * std::exp(0.2f)},
        {"up doubles: depth += 8 x 0.025", cVec3(0, -10, 0), cVec3::Zero, Pen, &Mouse3DPen::DeepDegree, 1.2f},
        {"down: depth -= 4 x 0.025", cVec3(0, 10, 0), cVec3::Zero, Pen, &Mouse3DPen::DeepDegree, 0.9f},
        {"depth stops at 4", cVec3(0, -10, 0), cVec3::Zero, Deep, &Mouse3DPen::DeepDegree, 4.0f},
        {"right: opacity += 4 x 0.025", cVec3(10, 0, 0), cVec3::Zero, Pen, &Mouse3DPen::ColorOpacity, 1.1f},
        {"opacity stops at 8", cVec3(10, 0, 0), cVec3::Zero, Opaque, &Mouse3DPen::ColorOpacity, 8.0f},
        {"spin: rotation += 10 x 0.5 x 0.05 x 5", cVec3::Zero, cVec3(0, -10, 0), Pen, &Mouse3DPen::PenRotation,
         1.25f},
        {"spin past 2 pi wraps", cVec3::Zero, cVec3(0, -10, 0), Spun, &Mouse3DPen::PenRotation,
         7.25f - 2.0f * 3.14159265f},
        {"spin back below 0 wraps", cVec3::Zero, cVec3(0, 10, 0), Pen, &Mouse3DPen::PenRotation,
         2.0f * 3.14159265f - 1.25f},
        {"tilt: focal shift += 10 x 0.5 x 0.05", cVec3::Zero, cVec3(10, 0, 0), Pen, &Mouse3DPen::FocalShift, 0.25f},
        {"tilt back: focal shift goes negative", cVec3::Zero, cVec3(-10, 0, 0), Pen, &Mouse3DPen::FocalShift, -0.25f},
        {"tilt with falloff shown", cVec3::Zero, cVec3(10, 0, 0), Pen, &Mouse3DPen::Falloff, 0.75f, true},
        {"roll: specular -= 10 x 0.05 x 0.5", cVec3::Zero, cVec3(0, 0, -10), Pen, &Mouse3DPen::SpecularDegree, 0.25f},
        {"specular stops at 0", cVec3::Zero, cVec3(0, 0, -10), Dull, &Mouse3DPen::SpecularDegree, 0.0f},
    };
    for (const Row &r : Rows) {
        Reset3DMouseForTests();
        s_Options.ShowFalloff = r.ShowFalloff;
        // The device goes back to rest before calibrating. Otherwise the last row's push would be
        // taken as the rest, and the same push would then read as zero.
        Device(cVec3::Zero);
        Calibrate();
        // The mode is set by hand, after the calibration frames, in place of the button walk. The
        // pen follows last, so those frames cannot have changed the values the row starts from.
        VaryParamMode = 2;
        s_Pen = r.Before;
        Device(r.t, r.r);
        Frame();
        EXPECT_NEAR(s_Pen.*r.Field, r.Expected, 1e-4f) << r.Why;
        // Nothing else of the pen changed.
        Mouse3DPen Others = s_Pen;
        // The expected change is undone in a copy, and the bytes of both pens are compared. A
        // field added to the pen later is covered without a change here.
        Others.*r.Field = r.Before.*r.Field;
        EXPECT_EQ(std::memcmp(&Others, &r.Before, sizeof Others), 0) << r.Why;
    }
}
