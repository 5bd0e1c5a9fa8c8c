/*
 * Checks camera paths built from stored cameras: states go in through AddCamera, SetupSplines
 * turns them into position, forward and up splines, and SetCameraFromTime, given a time from 0 to
 * 1, moves the global viewer, whose state the tests read back. With fewer than two cameras the
 * path is an orbit about the Y axis that starts at the current view. The fixture puts its own
 * viewer behind the global pointer, and its helper that makes a camera state also moves that
 * viewer, so a test that needs a certain view sets it again.
 */
#include "app/MC/render/CameraTracker.h"

#include "app/MC/render/RenderParams.h"
#include "app/painttools/StdPen.h"
#include "comms/render/cRender.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using comms::cVec3;

class CameraTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Kept = comms::cRender::s_Viewer;
        comms::cRender::s_Viewer = &View;
        LookFrom(cVec3(0, 2, 10), cVec3(0, 0, 0));
    }
    void TearDown() override {
        comms::cRender::s_Viewer = Kept;
        RParam.CCW = false;
    }
    void LookFrom(const cVec3 &Eye, const cVec3 &Target) {
        View.SetLookAtViewProjection(Eye, Target, 60, comms::cRect(0, 0, 640, 480), 0.1f, 1000);
    }
    comms::cViewer::State Camera(const cVec3 &Eye, const cVec3 &Target) {
        LookFrom(Eye, Target);
        return View.m_State;
    }
    static void ExpectNear(const cVec3 &a, const cVec3 &b, float Tol) {
        EXPECT_NEAR(a.x, b.x, Tol);
        EXPECT_NEAR(a.y, b.y, Tol);
        EXPECT_NEAR(a.z, b.z, Tol);
    }

    comms::cViewer View;
    comms::cViewer *Kept = nullptr;
};

// The angle of the view position about the Y axis, in degrees.
float Azimuth(const cVec3 &p) { return float(std::atan2(p.x, p.z) * 180.0 / M_PI); }

TEST_F(CameraTrackerTest, FewCamerasOrbitTheYAxis) {
    struct Case {
        const char *Why;
        int Cameras;
        bool CCW;
    } Cases[] = {{"no camera", 0, false}, {"one camera", 1, false}, {"counter-clockwise", 0, true}};
    float Steps[3] = {0, 0, 0};
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        RParam.CCW = c.CCW;
        LookFrom(cVec3(0, 2, 10), cVec3(0, 0, 0));
        CameraTracker t;
        if (c.Cameras == 1) {
            t.AddCamera(Camera(cVec3(6, 3, 8), cVec3(0, 0, 0)));
        }
        // Read after AddCamera: with one camera the view is then at (6, 3, 8), which gives an
        // orbit of radius 10 at height 3.
        const cVec3 Start = View.m_State.Pos;
        const cVec3 StartForward = View.m_Forward;
        ASSERT_TRUE(t.SetupSplines(false)) << "a generated orbit is closed whatever the argument";
        const float Radius = std::hypot(Start.x, Start.z);
        float Step = 0;
        for (int i = 0; i <= 64; i++) {
            t.SetCameraFromTime(float(i) / 64.0f);
            const cVec3 p = View.m_State.Pos;
            EXPECT_NEAR(std::hypot(p.x, p.z), Radius, 1e-3f);
            EXPECT_NEAR(p.y, Start.y, 1e-3f);
            if (i == 1) {
                // One step is 360 / 64 = 5.625 degrees. The remainder brings the difference into
                // -180 to 180, so going from 178 to -176.375 gives 5.625 and not -354.375.
                Step = std::remainder(Azimuth(p) - Azimuth(Start), 360.0f);
                EXPECT_NEAR(std::fabs(Step), 5.625f, 1e-3f);
            }
        }
        ExpectNear(View.m_State.Pos, Start, 1e-3f);
        ExpectNear(View.m_Forward, StartForward, 1e-3f);
        Steps[&c - Cases] = Step;
    }
    EXPECT_GT(Steps[0] * Steps[1], 0) << "one turning sense";
    EXPECT_LT(Steps[0] * Steps[2], 0) << "CCW reverses the direction";
}

TEST_F(CameraTrackerTest, TwoCamerasAtOnePlaceGiveNoPath) {
    CameraTracker t;
    // The distance between the two is 0, which leaves no length to spread the time over, although
    // the targets differ.
    t.AddCamera(Camera(cVec3(1, 1, 1), cVec3(0, 0, 0)));
    t.AddCamera(Camera(cVec3(1, 1, 1), cVec3(5, 0, 0)));
    EXPECT_FALSE(t.SetupSplines(false));
    EXPECT_TRUE(t.PosSpline.Segments.IsEmpty());
    EXPECT_EQ(t.UpSpline.Times.Count(), 0);
    EXPECT_EQ(t.ForwardSpline.Times.Count(), 0);
    const cVec3 Before = View.m_State.Pos;
    t.SetCameraFromTime(0.5f);
    ExpectNear(View.m_State.Pos, Before, 0);
}

TEST_F(CameraTrackerTest, OpenPathStartsAtTheFirstCameraAndClosedReturnsToIt) {
    const cVec3 Eyes[3] = {cVec3(0, 0, 10), cVec3(10, 0, 0), cVec3(0, 5, -10)};
    for (bool Closed : {false, true}) {
        SCOPED_TRACE(Closed ? "closed" : "open");
        CameraTracker t;
        for (const cVec3 &e : Eyes) {
            t.AddCamera(Camera(e, cVec3(0, 0, 0)));
        }
        // The loop left the view at the last eye; it goes back to the first to record the forward
        // axis expected at time 0.
        LookFrom(Eyes[0], cVec3(0, 0, 0));
        const cVec3 Forward = View.m_Forward;
        ASSERT_TRUE(t.SetupSplines(Closed));
        t.SetCameraFromTime(0);
        ExpectNear(View.m_State.Pos, Eyes[0], 1e-4f);
        ExpectNear(View.m_Forward, Forward, 1e-3f);
        t.SetCameraFromTime(1);
        ExpectNear(View.m_State.Pos, Closed ? Eyes[0] : Eyes[2], 1e-4f);
    }
}

TEST_F(CameraTrackerTest, ParametersAreChordLengths) {
    CameraTracker t;
    const cVec3 Eyes[3] = {cVec3(0, 0, 10), cVec3(1, 0, 10), cVec3(10, 0, 10)};
    for (const cVec3 &e : Eyes) {
        t.AddCamera(Camera(e, e + cVec3(0, 0, -1)));
    }
    ASSERT_TRUE(t.SetupSplines(false));
    // The chords are 1 and 9 long, so the middle camera sits at 1 / 10 = 0.1 and not at 0.5; 0.55
    // is halfway through the second chord, x = 1 + 4.5.
    t.SetCameraFromTime(0.1f);
    ExpectNear(View.m_State.Pos, Eyes[1], 1e-5f);
    t.SetCameraFromTime(0.55f);
    EXPECT_NEAR(View.m_State.Pos.x, 5.5f, 0.5f) << "halfway along the path, not at the middle camera";
}

TEST_F(CameraTrackerTest, SideAxisIsForwardCrossUp) {
    CameraTracker t;
    t.AddCamera(Camera(cVec3(0, 0, 10), cVec3(0, 0, 0)));
    t.AddCamera(Camera(cVec3(10, 10, 0), cVec3(0, 0, 0)));
    ASSERT_TRUE(t.SetupSplines(false));
    t.SetCameraFromTime(0.5f);
    cVec3 F = t.ForwardSpline.GetCurrentValue(0.5f, false, 0.0f);
    cVec3 U = t.UpSpline.GetCurrentValue(0.5f, false, 0.0f);
    F *= 1.0f / F.Length();
    U *= 1.0f / U.Length();
    // Forward and up are interpolated separately, so between cameras they need not be
    // perpendicular. The cross product of the unit axes is then shorter than 1 and has to be
    // normalised; this check makes sure that the case is really met.
    ASSERT_GT(std::fabs(cVec3::Dot(F, U)), 1e-3f) << "the interpolated up leans on the forward axis";
    cVec3 S = cVec3::Cross(F, U);
    S *= 1.0f / S.Length();
    ExpectNear(View.m_Right, S, 2e-3f);
}

TEST_F(CameraTrackerTest, CameraShortcutsAddTheirStoredState) {
    CameraShortcut Shortcut;
    Shortcut.Camera = Camera(cVec3(4, 1, 6), cVec3(0, 0, 0));
    // Moves the view away, so that the last check holds only if AddCamera itself applied the
    // stored state.
    LookFrom(cVec3(0, 2, 10), cVec3(0, 0, 0));
    CameraTracker t;
    t.AddCamera(&Shortcut);
    t.AddCamera(static_cast<CameraShortcut *>(nullptr));
    ASSERT_EQ(t.Positions.Count(), 1);
    ExpectNear(t.Positions[0], cVec3(4, 1, 6), 1e-5f);
    ExpectNear(View.m_State.Pos, cVec3(4, 1, 6), 1e-5f);
}

} // namespace
