// The rotate gizmo's picks and drags through window points of a fixed viewer.
#include "comms/core/cMat3.h"
#include "comms/core/cQuat.h"
#include "comms/render/cRotateTool.h"
#include "tests/comms/render/GizmoFixture.h"

#include <cmath>

using namespace comms;
using gizmotest::ExpectVec;

namespace {

// Fixture for the tests below. The gizmo is bound to m_Orient and m_Pos by address, so a drag
// writes its result straight into m_Orient, and a test resets the object by assigning to it.
class RotateGizmo : public gizmotest::GizmoFixture {
protected:
    void SetUp() override {
        GizmoFixture::SetUp();
        // Straight down -Z at the centre: the sphere's front faces the viewer.
        Look(cVec3(0, 0, 10), cVec3::Zero);
        m_Gizmo.Bind(&m_Orient, &m_Pos, cSpace::Parent);
        // OnSphere reads m_R, so the frame has to be calculated before a test aims at the sphere.
        // A failed assertion here skips the test body.
        ASSERT_TRUE(m_Gizmo.CalcFrame());
    }

    // The point of the sphere in the unit direction d from the centre.
    cVec3 OnSphere(const cVec3 &d) const { return m_Pos + d * m_Gizmo.m_R; }
    // The direction at angle a (degrees) on the ring about X, from +Y towards +Z.
    static cVec3 OnRingX(float a) {
        // 0 gives +Y and 90 gives +Z. With the viewer at z = 10, angles between 0 and 180 have a
        // positive Z and lie on the near half.
        return cVec3(0, std::cos(a * cMath::RadsPerDeg), std::sin(a * cMath::RadsPerDeg));
    }
    // Compares matrix rows rather than angles, because different angle triples can describe the
    // same rotation.
    static void ExpectRotation(const cAngles &Got, const cMat3 &Want) {
        const cMat3 m = Got.ToMat3();
        for (int r = 0; r < 3; r++) {
            ExpectVec(m.GetRow(r), Want.GetRow(r), 2e-3f);
        }
    }

    cVec3 m_Pos = cVec3::Zero;
    // All three angles are non-zero, so multiplying the grab orientation and the turn in the wrong
    // order would show up.
    cAngles m_Orient = cAngles(10, 20, 30);
    cRotateTool m_Gizmo;
};

} // namespace

TEST_F(RotateGizmo, QuarterTurnOnARingTurnsTheGrabOrientationAboutItsAxis) {
    const cMat3 Grab = m_Orient.ToMat3();
    // Both ends on the half of the ring that faces the viewer.
    struct Row {
        float From, To;
        // The signed difference To - From: 150 - 60 = 90, and 30 - 120 = -90.
        float Angle;
    } Rows[] = {{60, 150, 90}, {120, 30, -90}};
    for (const Row &r : Rows) {
        // The previous row left the object turned, while every row is compared with the same Grab.
        m_Orient = cAngles(10, 20, 30);
        MouseAt(OnSphere(OnRingX(r.From)));
        ASSERT_TRUE(m_Gizmo.OnButtonDown(cInput::LeftButton));
        EXPECT_EQ(m_Gizmo.m_Mode, cRotateTool::ModeAxisX);
        MouseAt(OnSphere(OnRingX(r.To)));
        m_Gizmo.OnMouseMove();
        EXPECT_NEAR(m_Gizmo.m_CurAngle, r.Angle, 0.05f);
        // Rows are the object's axes, so the grab orientation applies first and the turn about the
        // parent's X after it.
        ExpectRotation(m_Orient, Grab * cMat3::Rotation(cVec3::AxisX, r.Angle));
        m_Gizmo.OnButtonUp(cInput::LeftButton);
    }
}

TEST_F(RotateGizmo, FullTurnGivesOnlyTheAngleBetweenGrabAndCurrentDirections) {
    const cMat3 Grab = m_Orient.ToMat3();
    MouseAt(OnSphere(OnRingX(60)));
    ASSERT_TRUE(m_Gizmo.OnButtonDown(cInput::LeftButton));
    // Round the visible half ring and back past the start, then 20 degrees on.
    for (float a = 60; a <= 170; a += 10) {
        MouseAt(OnSphere(OnRingX(a)));
        m_Gizmo.OnMouseMove();
    }
    // The sweep ends at 10, which is 50 degrees behind the grab at 60. The last move to 80 must
    // still give 80 - 60 = 20, applied to the orientation at the grab and not to that of the
    // previous move.
    for (float a = 170; a >= 10; a -= 10) {
        MouseAt(OnSphere(OnRingX(a)));
        m_Gizmo.OnMouseMove();
    }
    MouseAt(OnSphere(OnRingX(80)));
    m_Gizmo.OnMouseMove();
    EXPECT_NEAR(m_Gizmo.m_CurAngle, 20.0f, 0.05f);
    ExpectRotation(m_Orient, Grab * cMat3::Rotation(cVec3::AxisX, 20));
}

TEST_F(RotateGizmo, ClickNearTheViewRingTurnsAboutTheViewDirection) {
    // A sphere almost as large as the view ring: the ring wins where both lie.
    m_Gizmo.m_RingFactor = 0.97f;
    ASSERT_TRUE(m_Gizmo.CalcFrame());
    // Read after CalcFrame. The radii in the rows are multiples of this length: 1.07 is 0.07 L off
    // the view ring and still picks it, 1.1 is 0.1 L off and misses.
    const float L = m_Gizmo.m_L;
    struct Row {
        float Radius;
        int Mode;
        const char *Why;
    } Rows[] = {
        {0.95f, cRotateTool::ModeView, "on the sphere and within 0.08 L of the view ring"},
        {1.07f, cRotateTool::ModeView, "outside the sphere, within the tolerance"},
        {1.1f, cRotateTool::ModeNone, "beyond the tolerance and the sphere"},
        {0.5f, cRotateTool::ModeFree, "on the sphere between the rings"},
    };
    // Lies in the plane facing the viewer, 45 degrees from X and Y, so the points stay clear of
    // the rings about those axes, which are seen edge-on.
    const cVec3 Dir = cVec3::Normalize(cVec3(1, 1, 0));
    for (const Row &r : Rows) {
        MouseAt(ScreenOf(m_Pos + Dir * (r.Radius * L)));
        EXPECT_EQ(m_Gizmo.CalcMode(), r.Mode) << r.Why;
    }
    MouseAt(ScreenOf(m_Pos + Dir * (0.95f * L)));
    ASSERT_TRUE(m_Gizmo.OnButtonDown(cInput::LeftButton));
    ExpectVec(m_Gizmo.m_RotAxis, m_Viewer.m_Forward, 1e-6f);
    const cMat3 Grab = m_Orient.ToMat3();
    // The target is built with the same rotation as the expected result, so the test needs no
    // assumption about which way a positive angle turns on screen.
    const cVec3 Turned = cVec3::Transform(Dir, cMat3::Rotation(m_Viewer.m_Forward, 40));
    // The grab was at 0.95 L and this point is at L: only the direction from the centre counts.
    MouseAt(ScreenOf(m_Pos + Turned * L));
    m_Gizmo.OnMouseMove();
    ExpectRotation(m_Orient, Grab * cMat3::Rotation(m_Viewer.m_Forward, 40));
}

TEST_F(RotateGizmo, WithFreeRotationOffAClickBetweenTheRingsIsNotConsumed) {
    // Normalised this is about (0.35, 0.35, 0.87), some 20 degrees or more from the plane of each
    // axis ring, so only the sphere itself is hit.
    const cVec3 Between = OnSphere(cVec3::Normalize(cVec3(0.4f, 0.4f, 1)));
    MouseAt(Between);
    ASSERT_TRUE(m_Gizmo.OnButtonDown(cInput::LeftButton));
    EXPECT_EQ(m_Gizmo.m_Mode, cRotateTool::ModeFree);
    m_Gizmo.OnButtonUp(cInput::LeftButton);

    m_Gizmo.m_NoFreeRotation = true;
    // The mouse has not moved since the free drag above, so the flag alone makes the difference.
    EXPECT_FALSE(m_Gizmo.OnButtonDown(cInput::LeftButton));
    EXPECT_FALSE(Captured(&m_Gizmo));
    EXPECT_EQ(m_Gizmo.ContinueMode(cRotateTool::ModeFree), cRotateTool::ModeNone);
    MouseAt(OnSphere(OnRingX(60)));
    EXPECT_TRUE(m_Gizmo.OnButtonDown(cInput::LeftButton)) << "the rings still work";
}

TEST_F(RotateGizmo, DegenerateAxisLeavesTheOrientationUnchanged) {
    // The first point starts a ring drag, the second a free one, so both ways of finding the axis
    // are covered.
    for (const cVec3 &Grab : {OnSphere(OnRingX(60)), OnSphere(cVec3::Normalize(cVec3(0.4f, 0.3f, 1)))}) {
        m_Orient = cAngles(10, 20, 30);
        MouseAt(Grab);
        ASSERT_TRUE(m_Gizmo.OnButtonDown(cInput::LeftButton));
        MouseAt(ScreenOf(Grab) + cVec2(15, 25));
        m_Gizmo.OnMouseMove();
        const cAngles Moved = m_Orient;
        // Makes sure the drag really turned the object, otherwise the comparison below would prove
        // nothing.
        EXPECT_NE(Moved, cAngles(10, 20, 30));
        // Back at the grab point: current and grab directions are equal, there is no axis.
        MouseAt(Grab);
        m_Gizmo.OnMouseMove();
        // Exact equality: the move writes nothing, so the orientation stays as the previous move
        // left it and does not return to 10, 20, 30.
        EXPECT_EQ(m_Orient, Moved) << "mode " << m_Gizmo.m_Mode;
        m_Gizmo.OnButtonUp(cInput::LeftButton);
    }
}

TEST_F(RotateGizmo, MiddleButtonRepeatsTheRingModeFromTheMouse) {
    MouseAt(OnSphere(OnRingX(60)));
    ASSERT_TRUE(m_Gizmo.OnButtonDown(cInput::LeftButton));
    m_Gizmo.OnButtonUp(cInput::LeftButton);
    // The mode is kept in a global, outside the gizmo, so the test sets it with its own left click
    // before relying on it.
    EXPECT_EQ(g_RepeatManipulator.RotateMode, cRotateTool::ModeAxisX);
    const cMat3 Grab = m_Orient.ToMat3();
    // Anywhere, even off the sphere: the grab direction is projected into the ring's plane.
    MouseAt(cVec2(600, 400));
    ASSERT_TRUE(m_Gizmo.OnButtonDown(cInput::MiddleButton));
    EXPECT_EQ(m_Gizmo.m_Mode, cRotateTool::ModeAxisX);
    EXPECT_NEAR(cVec3::Dot(m_Gizmo.m_GrabDir, cVec3::AxisX), 0.0f, 1e-5f);
    EXPECT_NEAR(m_Gizmo.m_GrabDir.Length(), 1.0f, 1e-5f);
    // The press alone turns nothing, even though the mouse is far from the ring.
    ExpectRotation(m_Orient, Grab);
    m_Gizmo.OnButtonUp(cInput::MiddleButton);
    EXPECT_FALSE(Captured(&m_Gizmo));
    EXPECT_EQ(m_Gizmo.ContinueMode(7), cRotateTool::ModeNone);
}

TEST_F(RotateGizmo, AxesFollowTheSpaceAndTheParent) {
    // The parent's first row is (2, 0, 0) turned by 90 degrees to (0, 2, 0), which normalises to
    // +Y.
    m_Gizmo.SetParent(cMat4::Scaling(2.0f) * cMat4::RotationZ(90));
    m_Gizmo.SetSpace(cSpace::Parent);
    ASSERT_TRUE(m_Gizmo.CalcFrame());
    ExpectVec(m_Gizmo.m_Axes[0], cVec3::AxisY, 1e-6f, "the parent's rows, normalised");
    m_Gizmo.SetSpace(cSpace::Local);
    ASSERT_TRUE(m_Gizmo.CalcFrame());
    const cMat3 Local = m_Orient.ToMat3();
    for (int k = 0; k < 3; k++) {
        // In local space the object's own rows are carried through the parent, whose scale of 2
        // must be normalised away again.
        ExpectVec(m_Gizmo.m_Axes[k], cVec3::Normalize(cVec3::TransformNormal(Local.GetRow(k), m_Gizmo.m_Parent)),
                  1e-5f);
        EXPECT_NEAR(m_Gizmo.m_Axes[k].Length(), 1.0f, 1e-5f);
    }
}
