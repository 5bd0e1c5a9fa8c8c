// The move gizmo driven by pick rays through window points of a fixed viewer, and the input
// protocol the three engine gizmos share.
#include "comms/core/cMat3.h"
#include "comms/render/cMoveTool.h"
#include "comms/render/cRotateTool.h"
#include "comms/render/cScaleTool.h"
#include "tests/comms/render/GizmoFixture.h"

#include <cmath>

using namespace comms;
using gizmotest::ExpectVec;

namespace {

// Drives the gizmos as the widget host would: place the mouse, press a button, move and release,
// then compare the bound position with the motion expected. A press picks a mode from the handle
// under the mouse and takes the capture, moves write through the bound pointers, and the release
// of the same button ends the drag. Handle sizes come from CalcFrame, so tests run it first and
// aim at fractions of an arrow's length. The later tests cover the state the gizmos share: the
// mouse capture and g_RepeatManipulator, which records the last gizmo used and its mode for the
// middle button.
class MoveGizmo : public gizmotest::GizmoFixture {
protected:
    // World length of an axis arrow.
    float AxisLength(cMoveTool &g) {
        // m_Axes is filled by CalcFrame, so it has to run before the length is read. The check is
        // an EXPECT because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(g.CalcFrame());
        return g.m_Axes[0].Length;
    }
};

} // namespace

TEST_F(MoveGizmo, AxisDragChangesOnlyThatComponentByTheDistanceAlongTheLine) {
    cVec3 Pos(0, 0, 0);
    cMoveTool g(&Pos);
    const float L = AxisLength(g);
    // 0.7 of the length is well along the arrow, clear of the centre handle.
    MouseAt(cVec3(0.7f * L, 0, 0));
    ASSERT_TRUE(g.OnButtonDown(cInput::LeftButton));
    EXPECT_EQ(g.m_Mode, cMoveTool::ModeAxisX);
    EXPECT_TRUE(Captured(&g));

    // The mouse over a point of the axis line: the grab point lands there.
    MouseAt(cVec3(0.7f * L + 2.5f, 0, 0));
    EXPECT_TRUE(g.OnMouseMove());
    // The grab point keeps its place on the arrow: the mouse went 2.5 further along the axis, so
    // the position moves by 2.5 and does not jump to the mouse.
    ExpectVec(Pos, cVec3(2.5f, 0, 0), 1e-3f);
    // Off the line: x follows the closest point, y and z stay exactly.
    MouseAt(cVec3(0.7f * L - 1.0f, 3.0f, -2.0f));
    g.OnMouseMove();
    // Exact comparison, because an axis drag must leave the other two components free of even
    // rounding noise.
    EXPECT_EQ(Pos.y, 0.0f);
    EXPECT_EQ(Pos.z, 0.0f);
    // Just the sign is checked, since where the line comes closest to an off-axis ray depends on
    // the viewing direction.
    EXPECT_LT(Pos.x, 0.0f);
    EXPECT_TRUE(g.OnButtonUp(cInput::LeftButton));
    EXPECT_EQ(g.m_Mode, cMoveTool::ModeNone);
    EXPECT_FALSE(Captured(&g));
}

TEST_F(MoveGizmo, CentreDragStaysInItsPlane) {
    cVec3 Pos(1, 2, 3);
    cMoveTool g(&Pos);
    MouseAt(cVec3(1, 2, 3));
    ASSERT_TRUE(g.OnButtonDown(cInput::LeftButton));
    EXPECT_EQ(g.m_Mode, cMoveTool::ModePlane);
    ExpectVec(g.m_DragPlane.Normal, m_Viewer.m_Forward, 1e-6f, "no hidden axis: the plane faces the viewer");
    for (const cVec2 &p : {cVec2(100, 100), cVec2(500, 420), cVec2(320, 10)}) {
        MouseAt(p);
        g.OnMouseMove();
        // The drag plane passes through the starting position, so the displacement has no part
        // along its normal.
        EXPECT_NEAR(cVec3::Dot(Pos - cVec3(1, 2, 3), m_Viewer.m_Forward), 0.0f, 1e-3f);
        // The grab was at the centre itself, so there is no offset to keep and the centre must
        // project right under the mouse.
        const cVec2 s = ScreenOf(Pos);
        EXPECT_NEAR(s.x, p.x, 0.05f) << "the centre follows the mouse";
        EXPECT_NEAR(s.y, p.y, 0.05f);
    }
}

TEST_F(MoveGizmo, ControlClickDragsInThePlaneOfTheWorldAxis) {
    cVec3 Pos(0, 0, 0);
    cAngles Orient(0, 30, 0);
    cMoveTool g(&Orient, &Pos, cSpace::Local);
    ASSERT_TRUE(g.CalcFrame());
    const cSeg LocalX = g.m_Axes[0];
    // A yaw of 30 degrees gives the local X axis a z part of 0.5 in size, enough to tell a local
    // drag from a world one.
    EXPECT_GT(std::fabs(LocalX.Dir.z), 0.4f) << "the local X axis is not the world X axis";
    MouseAt(LocalX.A + LocalX.Dir * (0.7f * LocalX.Length));
    SetControl(true);
    ASSERT_TRUE(g.OnButtonDown(cInput::LeftButton));
    EXPECT_EQ(g.m_Mode, cMoveTool::ModePlane);
    // Zero tolerance: the normal is the world axis itself and not one computed from the turned
    // frame, even though the gizmo is in Local space.
    ExpectVec(g.m_DragPlane.Normal, cVec3::AxisX, 0.0f);
    MouseAt(cVec2(100, 300));
    g.OnMouseMove();
    EXPECT_NEAR(Pos.x, 0.0f, 1e-4f) << "stays in the world plane x = 0";
    // Shows that the drag really moved the position, as x would also stay zero if nothing
    // happened.
    EXPECT_GT(std::fabs(Pos.y) + std::fabs(Pos.z), 1.0f);
    g.OnButtonUp(cInput::LeftButton);

    // Without Control the same click drags along the local axis; hovering never takes the
    // Control variant.
    Pos = cVec3::Zero;
    // LocalX was measured with the gizmo at the origin, so the position is put back before the
    // mouse is aimed by it.
    MouseAt(LocalX.A + LocalX.Dir * (0.7f * LocalX.Length));
    // Control is still down here, and the false argument is what makes CalcMode ignore it.
    EXPECT_EQ(g.CalcMode(false), cMoveTool::ModeAxisX);
    SetControl(false);
    ASSERT_TRUE(g.OnButtonDown(cInput::LeftButton));
    EXPECT_EQ(g.m_Mode, cMoveTool::ModeAxisX);
}

TEST_F(MoveGizmo, AxisPointingAtTheViewerIsNeitherPickableNorDrawnAndTurnsTheCentrePlane) {
    // The eye straight above +Z of the centre but looking aside: the view direction at the
    // centre is Z while Forward is not.
    Look(cVec3(0, 0, 10), cVec3(4, 0, 0));
    cVec3 Pos(0, 0, 0);
    cMoveTool g(&Pos);
    ASSERT_TRUE(g.CalcFrame());
    EXPECT_TRUE(g.m_AxisVisible[0]);
    EXPECT_TRUE(g.m_AxisVisible[1]);
    EXPECT_FALSE(g.m_AxisVisible[2]);
    // The Z arrow covers the centre on screen: a click there takes the centre, not Z.
    MouseAt(cVec3(0, 0, 0.5f * g.m_Axes[2].Length));
    // With true, CalcMode prepares the drag plane as well as returning the mode, which is why the
    // normal can be read without a button press.
    EXPECT_EQ(g.CalcMode(true), cMoveTool::ModePlane);
    ExpectVec(g.m_DragPlane.Normal, cVec3::AxisZ, 1e-6f);
    EXPECT_GT(cVec3::Dot(m_Viewer.m_Forward, cVec3::AxisNegZ), 0.0f);
    // Forward is (4, 0, -10) over its length of 10.77, so its cosine with -Z is about 0.93. That
    // is far enough from 1 to tell the Z plane from one facing the viewer.
    EXPECT_LT(cVec3::Dot(m_Viewer.m_Forward, cVec3::AxisNegZ), 0.99f) << "not the viewer's plane";
}

TEST_F(MoveGizmo, PickExactlyAtTheCentreRadiusTakesNothing) {
    LookOrthoAlongNegZ();
    cVec3 Pos(0, 0, 0);
    cMoveTool g(&Pos);
    // 100 * 0.125 = 12.5 is exact in binary, so a distance equal to the radius is not blurred by
    // rounding.
    g.m_ScreenSize = 100.0f; // L = 100 units at one unit per pixel
    g.m_CenterFactor = 0.125f;
    ASSERT_TRUE(g.CalcFrame());
    ASSERT_EQ(g.m_CenterRadius, 12.5f) << "exact figures make the boundary exact";
    // Horizontal window offsets map to world x exactly here.
    const cVec2 c = ScreenOf(Pos);
    struct Row {
        // Offsets in pixels from the projected centre, where a positive dy runs along the Y arrow.
        // At 12.5 the circle no longer takes the point but the X axis passes through it, while at
        // -12.5 there is no X arrow on that side to take it.
        float dx, dy;
        int Mode;
        const char *Why;
    } Rows[] = {
        {-12.49f, 0, cMoveTool::ModePlane, "just inside the circle"},
        {-12.5f, 0, cMoveTool::ModeNone, "on the circle, as far from the Y axis: both tests are strict"},
        {12.5f, 0, cMoveTool::ModeAxisX, "on the X axis, inside its reach"},
        {-12.49f, 50, cMoveTool::ModeAxisY, "beside the Y axis, just inside its reach"},
        {-12.5f, 50, cMoveTool::ModeNone, "beside the Y axis at the radius"},
        {-30, -30, cMoveTool::ModeNone, "between the axes"},
    };
    for (const Row &r : Rows) {
        MouseAt(cVec2(c.x + r.dx, c.y + r.dy));
        EXPECT_EQ(g.CalcMode(true), r.Mode) << r.Why;
    }
}

TEST_F(MoveGizmo, LargeCentreDoublesThePickRadius) {
    cVec3 Pos(0, 0, 0);
    cMoveTool g(&Pos);
    ASSERT_TRUE(g.CalcFrame());
    // Up minus Right points to the upper left in the plane of the screen, away from the arrows.
    // 1.6 radii lie outside the normal circle and inside the doubled one.
    const cVec3 Aside = cVec3::Normalize(m_Viewer.m_Up - m_Viewer.m_Right) * (1.6f * g.m_CenterRadius);
    MouseAt(Aside);
    EXPECT_EQ(g.CalcMode(true), cMoveTool::ModeNone);
    g.m_LargeCenter = true;
    EXPECT_EQ(g.CalcMode(true), cMoveTool::ModePlane);
}

TEST_F(MoveGizmo, UnderAParentThePositionStaysLocalWhileTheHandleFollowsTheMouse) {
    const cMat4 Parent = cMat4::RotationY(90) * cMat4::Translation(5, 1, 0);
    cVec3 Pos(1, 0, 0);
    cMoveTool g(&Pos);
    g.SetParent(Parent);
    ASSERT_TRUE(g.CalcFrame());
    // Pos is in the parent's coordinates while the handles are drawn and picked in the world, so
    // the expected centre goes through the parent matrix.
    const cVec3 World = cVec3::TransformCoordinate(Pos, Parent);
    ExpectVec(g.m_Center, World, 1e-5f);
    ExpectVec(g.m_Axes[0].Dir, cVec3::TransformNormal(cVec3::AxisX, Parent), 1e-5f, "the parent's X in the world");
    const cVec3 Along = g.m_Axes[0].Dir;
    const float L = g.m_Axes[0].Length;
    MouseAt(World + Along * (0.6f * L));
    ASSERT_TRUE(g.OnButtonDown(cInput::LeftButton));
    EXPECT_EQ(g.m_Mode, cMoveTool::ModeAxisX);
    MouseAt(World + Along * (0.6f * L + 2.0f));
    g.OnMouseMove();
    // The parent's X points elsewhere in the world, so the world motion of 2 has to go back
    // through the parent's inverse before it is added: 1 + 2 = 3.
    ExpectVec(Pos, cVec3(3, 0, 0), 1e-3f, "two units along the parent's X, in the parent's coordinates");
    g.OnButtonUp(cInput::LeftButton);
    // m_Center belongs to the last computed frame and has to be refreshed after the position
    // changed.
    ASSERT_TRUE(g.CalcFrame());
    ExpectVec(g.m_Center, World + Along * 2.0f, 1e-3f);

    // A parent without an inverse falls back to the identity.
    g.SetParent(cMat4::Scaling(0.0f));
    EXPECT_EQ(g.m_ParentInverse, cMat4::Identity);
}

TEST_F(MoveGizmo, SpaceChangeDuringADragWaitsForItsEnd) {
    cVec3 Pos(0, 0, 0);
    cAngles Orient(0, 45, 0);
    cMoveTool g(&Orient, &Pos, cSpace::Parent);
    MouseAt(Pos);
    ASSERT_TRUE(g.OnButtonDown(cInput::LeftButton));
    // Applying the change now would turn the axes under a drag that began in the old space, so
    // just the request is stored and the button release applies it.
    g.SetSpace(cSpace::Local);
    EXPECT_EQ(g.m_Space, cSpace::Parent);
    EXPECT_EQ(g.m_RequestedSpace, cSpace::Local);
    g.OnButtonUp(cInput::LeftButton);
    EXPECT_EQ(g.m_Space, cSpace::Local);

    // Without an orientation the space stays Parent.
    g.Bind(&Pos);
    g.SetSpace(cSpace::Local);
    EXPECT_EQ(g.m_Space, cSpace::Parent);
    // The same rule holds when Local is asked for in the Bind call itself with a null orientation.
    g.Bind(nullptr, &Pos, cSpace::Local);
    EXPECT_EQ(g.m_Space, cSpace::Parent);
}

// ---- the input protocol shared by the engine gizmos

TEST_F(MoveGizmo, MiddleButtonRepeatsOnlyTheLastGizmosMode) {
    cVec3 PosA(0, 0, 0), PosB(0, 3, 0);
    cMoveTool a(&PosA), b(&PosB);
    const float L = AxisLength(a);
    // A complete drag leaves a and its X mode in the shared record, which the middle button reads
    // below.
    ASSERT_TRUE(Drag(a, ScreenOf(cVec3(0.7f * L, 0, 0)), ScreenOf(cVec3(0.7f * L + 1, 0, 0))));
    EXPECT_EQ(g_RepeatManipulator.MoveTool, &a);
    EXPECT_EQ(g_RepeatManipulator.MoveMode, cMoveTool::ModeAxisX);

    MouseAt(cVec2(20, 20)); // far from both: the repeat needs no handle under the mouse
    EXPECT_FALSE(b.OnButtonDown(cInput::MiddleButton)) << "b made no drag";
    EXPECT_FALSE(Captured(&b));
    ASSERT_TRUE(a.OnButtonDown(cInput::MiddleButton));
    EXPECT_EQ(a.m_Mode, cMoveTool::ModeAxisX);
    // The first drag already moved x, so the repeat is measured from here and not from zero.
    const float x = PosA.x;
    MouseAt(cVec2(60, 20));
    a.OnMouseMove();
    EXPECT_NE(PosA.x, x);
    EXPECT_EQ(PosA.y, 0.0f);
    EXPECT_TRUE(a.OnButtonUp(cInput::LeftButton)) << "consumed while captured";
    EXPECT_TRUE(Captured(&a)) << "only the remembered button ends the drag";
    a.OnButtonUp(cInput::MiddleButton);
    EXPECT_FALSE(Captured(&a));

    // Another kind of gizmo used last: the move gizmo no longer repeats.
    cVec3 Scale(1, 1, 1);
    cAngles Orient(0, 0, 0);
    cScaleTool s(&Scale, &Orient, &PosB);
    MouseAt(PosB);
    // A press and release without any motion is enough to replace the record.
    ASSERT_TRUE(s.OnButtonDown(cInput::LeftButton));
    s.OnButtonUp(cInput::LeftButton);
    // The record holds one gizmo at a time: noting the scale gizmo clears the move gizmo's entry,
    // so a middle press cannot start two kinds at once.
    EXPECT_EQ(g_RepeatManipulator.MoveTool, nullptr);
    EXPECT_EQ(g_RepeatManipulator.ScaleTool, &s);
    EXPECT_FALSE(a.OnButtonDown(cInput::MiddleButton));
}

TEST_F(MoveGizmo, DestroyingTheRecordedGizmoClearsTheRecord) {
    cVec3 Pos(0, 0, 0);
    cMoveTool Other(&Pos);
    {
        cMoveTool g(&Pos);
        MouseAt(Pos);
        ASSERT_TRUE(g.OnButtonDown(cInput::LeftButton));
        g.OnButtonUp(cInput::LeftButton);
        EXPECT_EQ(g_RepeatManipulator.MoveTool, &g);
    }
    // The record is a plain pointer, so the destructor has to clear it. Otherwise a later gizmo
    // built at the same address would match it and repeat a drag it never made.
    EXPECT_EQ(g_RepeatManipulator.MoveTool, nullptr);
    EXPECT_EQ(g_RepeatManipulator.MoveMode, 0);
    EXPECT_FALSE(Other.OnButtonDown(cInput::MiddleButton));

    // A gizmo that is not the recorded one leaves the record alone.
    cAngles Orient(0, 0, 0);
    cRotateTool r(&Orient, &Pos, cSpace::Parent);
    MouseAt(Pos);
    ASSERT_TRUE(r.OnButtonDown(cInput::LeftButton));
    r.OnButtonUp(cInput::LeftButton);
    { cMoveTool Gone(&Pos); }
    // A destructor that cleared the record without comparing the pointer would have wiped the
    // rotate gizmo's entry here.
    EXPECT_EQ(g_RepeatManipulator.RotateTool, &r);
}

TEST_F(MoveGizmo, UnboundGizmosNeverTakeTheCapture) {
    cMoveTool m;
    cRotateTool r;
    cScaleTool s;
    cVec3 Pos(0, 0, 0);
    cAngles Orient(0, 0, 0);
    // Binding part of what a gizmo needs must count as no binding, so that the code after its null
    // check can use each of the pointers.
    r.Bind(&Orient, nullptr, cSpace::Parent);
    s.Bind(&Pos, &Orient, nullptr);
    EXPECT_EQ(r.m_Orient, nullptr) << "both or neither";
    EXPECT_EQ(s.m_Scale, nullptr) << "all three or none";
    MouseAt(Pos);
    // Called through the base class, as a host would, to check that the three answer alike.
    cWidget *All[] = {&m, &r, &s};
    for (cWidget *w : All) {
        EXPECT_FALSE(w->IsHot(false));
        EXPECT_FALSE(w->OnButtonDown(cInput::LeftButton));
        EXPECT_FALSE(w->OnButtonDown(cInput::MiddleButton));
        EXPECT_FALSE(w->OnMouseMove());
        EXPECT_FALSE(w->OnButtonUp(cInput::LeftButton));
        // Drawing returns nothing to check; it just has to get through without using the null
        // bindings.
        w->OnRender();
    }
    EXPECT_EQ(gizmotest::g_Captured, nullptr);
    EXPECT_FALSE(m.CalcFrame());
    EXPECT_FALSE(r.CalcFrame());
    EXPECT_FALSE(s.CalcFrame());

    // Bound but without a viewer: nothing either.
    m.Bind(&Pos);
    // Handle sizes and pick rays come from the viewer, so a properly bound gizmo must also decline
    // when there is none.
    cRender::s_Viewer = nullptr;
    EXPECT_FALSE(m.IsHot(false));
    EXPECT_FALSE(m.OnButtonDown(cInput::LeftButton));
    m.OnRender();
}

TEST_F(MoveGizmo, HotFollowsTheHandleUnderTheMouseUnlessSomethingElseIsHotOrCaptured) {
    cVec3 Pos(0, 0, 0);
    cMoveTool g(&Pos), Other(&Pos);
    const float L = AxisLength(g);
    MouseAt(cVec3(0, 0.7f * L, 0));
    EXPECT_TRUE(g.IsHot(false));
    // IsHot also stores the handle it found, and must reset it to ModeNone when it answers false,
    // or a stale handle would remain as the hot one.
    EXPECT_EQ(g.m_HotMode, cMoveTool::ModeAxisY);
    EXPECT_FALSE(g.IsHot(true)) << "a widget above is hot";
    EXPECT_EQ(g.m_HotMode, cMoveTool::ModeNone);
    // Both gizmos share one position, so g still has its Y arrow under the mouse and the capture
    // is the one reason for it not to be hot.
    ASSERT_TRUE(Other.OnButtonDown(cInput::LeftButton));
    EXPECT_FALSE(g.IsHot(false)) << "another widget holds the capture";
    EXPECT_TRUE(Other.IsHot(false)) << "the captured gizmo stays hot";
    // g does not hold the capture, so it must leave the press alone even though the mouse is on
    // its handle.
    EXPECT_TRUE(g.OnButtonDown(cInput::RightButton) == false);
    Other.OnButtonUp(cInput::LeftButton);
    MouseAt(cVec2(5, 5));
    EXPECT_FALSE(g.IsHot(false));
    EXPECT_FALSE(g.OnButtonDown(cInput::RightButton)) << "other buttons are not taken";
}
