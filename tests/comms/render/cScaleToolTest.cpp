// The scale gizmo's handles dragged through window points of a fixed viewer.
#include "comms/render/cScaleTool.h"
#include "tests/comms/render/GizmoFixture.h"

using namespace comms;
using gizmotest::ExpectVec;

namespace {

class ScaleGizmo : public gizmotest::GizmoFixture {
protected:
    void Bind() {
        m_Gizmo.Bind(&m_Scale, &m_Orient, &m_Pos);
        ASSERT_TRUE(m_Gizmo.CalcFrame());
        m_L = m_Gizmo.m_L;
    }
    // Press on the X handle and move the mouse to the point Out lengths from the centre.
    void DragX(float Out) {
        const cVec3 X = m_Gizmo.m_Dirs[0];
        MouseAt(m_Pos + X * m_L);
        ASSERT_TRUE(m_Gizmo.OnButtonDown(cInput::LeftButton));
        ASSERT_EQ(m_Gizmo.m_Mode, cScaleTool::ModeAxisX);
        MouseAt(m_Pos + X * (Out * m_L));
        m_Gizmo.OnMouseMove();
    }

    cVec3 m_Pos = cVec3::Zero;
    cVec3 m_Scale = cVec3(2, 3, 4);
    cAngles m_Orient = cAngles(0, 0, 0);
    cScaleTool m_Gizmo;
    float m_L = 0.0f;
};

} // namespace

TEST_F(ScaleGizmo, DraggingTheXHandleOutByLDoublesX) {
    Bind();
    DragX(2.0f);
    ExpectVec(m_Scale, cVec3(4, 3, 4), 1e-3f);
    EXPECT_NEAR(m_Gizmo.m_Factors[0], 2.0f, 1e-4f);
    // The frame stays as at the grab: the handle still starts at one length.
    ExpectVec(m_Gizmo.m_Handles[0], m_Pos + cVec3::AxisX * m_L, 1e-5f);
    m_Gizmo.OnButtonUp(cInput::LeftButton);
    EXPECT_FALSE(Captured(&m_Gizmo));
}

TEST_F(ScaleGizmo, DragFactorsAlongTheHandleLine) {
    struct Row {
        float Out, Factor;
        const char *Why;
    } Rows[] = {
        {1.0f, 1.0f, "at the grab point"},
        {1.5f, 1.5f, "half a length out"},
        {0.0f, 0.0f, "back past the grab point by L: nothing left"},
        {-0.5f, -0.5f, "further: negative"},
    };
    for (const Row &r : Rows) {
        m_Scale = cVec3(2, 3, 4);
        Bind();
        DragX(r.Out);
        EXPECT_NEAR(m_Scale.x, 2.0f * r.Factor, 1e-3f) << r.Why;
        EXPECT_EQ(m_Scale.y, 3.0f);
        m_Gizmo.OnButtonUp(cInput::LeftButton);
    }
}

TEST_F(ScaleGizmo, NegativeComponentFlipsItsHandleSoOutwardStillGrows) {
    m_Scale = cVec3(-2, 3, 4);
    Bind();
    ExpectVec(m_Gizmo.m_Dirs[0], cVec3::AxisNegX, 1e-6f);
    ExpectVec(m_Gizmo.m_Handles[0], cVec3(-m_L, 0, 0), 1e-5f);
    DragX(2.0f);
    ExpectVec(m_Scale, cVec3(-4, 3, 4), 1e-3f);
}

TEST_F(ScaleGizmo, CentreMovedRightByLDoublesTheVisibleAxesAndKeepsAHiddenOne) {
    Look(cVec3(0, 0, 10), cVec3::Zero); // Z points at the viewer
    Bind();
    EXPECT_FALSE(m_Gizmo.m_Visible[2]);
    MouseAt(m_Pos);
    ASSERT_TRUE(m_Gizmo.OnButtonDown(cInput::LeftButton));
    EXPECT_EQ(m_Gizmo.m_Mode, cScaleTool::ModeUniform);
    MouseAt(m_Pos + m_Viewer.m_Right * m_L);
    m_Gizmo.OnMouseMove();
    ExpectVec(m_Scale, cVec3(4, 6, 4), 1e-3f);
}

TEST_F(ScaleGizmo, ControlAtTheStartOfAnAxisDragScalesTheOtherTwo) {
    Bind();
    SetControl(true);
    DragX(2.0f);
    EXPECT_TRUE(m_Gizmo.m_OtherAxes);
    ExpectVec(m_Scale, cVec3(2, 6, 8), 1e-3f);
    m_Gizmo.OnButtonUp(cInput::LeftButton);
    EXPECT_FALSE(m_Gizmo.m_OtherAxes);

    // Pressed only once the drag is under way: nothing changes.
    SetControl(false);
    m_Scale = cVec3(2, 3, 4);
    DragX(1.5f);
    SetControl(true);
    MouseAt(m_Pos + m_Gizmo.m_Dirs[0] * (2.0f * m_L));
    m_Gizmo.OnMouseMove();
    ExpectVec(m_Scale, cVec3(4, 3, 4), 1e-3f);
    EXPECT_FALSE(m_Gizmo.m_OtherAxes);
    m_Gizmo.OnButtonUp(cInput::LeftButton);

    // The centre handle never takes the Control variant.
    MouseAt(m_Pos);
    ASSERT_TRUE(m_Gizmo.OnButtonDown(cInput::LeftButton));
    EXPECT_EQ(m_Gizmo.m_Mode, cScaleTool::ModeUniform);
    EXPECT_FALSE(m_Gizmo.m_OtherAxes);
}

TEST_F(ScaleGizmo, HandlesFollowTheOrientationAndTheCentreWinsATie) {
    m_Orient = cAngles(0, 90, 0);
    Bind();
    const cMat3 Local = m_Orient.ToMat3();
    for (int k = 0; k < 3; k++) {
        ExpectVec(m_Gizmo.m_Dirs[k], Local.GetRow(k), 1e-6f);
    }
    ExpectVec(m_Gizmo.m_Dirs[3], m_Viewer.m_Right, 0.0f);
    // A pick radius reaching from the centre to every handle: the centre still wins ties.
    m_Gizmo.m_PickFactor = 5.0f;
    MouseAt(m_Pos);
    EXPECT_EQ(m_Gizmo.CalcMode(), cScaleTool::ModeUniform);
    EXPECT_EQ(m_Gizmo.ContinueMode(9), cScaleTool::ModeNone);
}
