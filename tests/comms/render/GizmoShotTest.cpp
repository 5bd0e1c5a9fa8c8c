// Pictures of the engine gizmos on the real driver, idle and in the middle of a drag with
// their labels, compared with committed references (tests/comms/render/shots/).
#include "comms/render/cMoveTool.h"
#include "comms/render/cRotateTool.h"
#include "comms/render/cScaleTool.h"
#include "tests/comms/render/GizmoShots.h"

using namespace comms;

namespace {

class EngineGizmoShots : public gizmotest::GizmoShots {
protected:
    EngineGizmoShots() : GizmoShots(360, 360, "tests/comms/render/shots") {}

    cVec3 m_Pos = cVec3::Zero;
    cVec3 m_Scale = cVec3(1, 1, 1);
    cAngles m_Orient = cAngles(0, 20, 0);
};

} // namespace

TEST_F(EngineGizmoShots, Move) {
    cMoveTool g(&m_Orient, &m_Pos, cSpace::Local);
    Shoot({&g}, "gizmo_move_idle");
    ASSERT_TRUE(g.CalcFrame());
    const cSeg X = g.m_Axes[0];
    MouseAt(X.A + X.Dir * (0.6f * X.Length));
    ASSERT_TRUE(g.OnButtonDown(cInput::LeftButton));
    MouseAt(X.A + X.Dir * (0.6f * X.Length + 1.5f));
    g.OnMouseMove();
    Shoot({&g}, "gizmo_move_drag");
}

TEST_F(EngineGizmoShots, Rotate) {
    cRotateTool g(&m_Orient, &m_Pos, cSpace::Local);
    Shoot({&g}, "gizmo_rotate_idle");
    ASSERT_TRUE(g.CalcFrame());
    // Onto the Y ring where it comes nearest the eye, then a sixth of the way round it.
    const cVec3 Y = g.m_Axes[1];
    const cVec3 Eye = m_Viewer.m_State.Pos - m_Pos;
    const cVec3 Start = cVec3::Normalize(Eye - Y * cVec3::Dot(Eye, Y));
    MouseAt(m_Pos + Start * g.m_R);
    ASSERT_TRUE(g.OnButtonDown(cInput::LeftButton));
    ASSERT_EQ(g.m_Mode, cRotateTool::ModeAxisY);
    MouseAt(m_Pos + cVec3::Transform(Start, cMat3::Rotation(Y, -60)) * g.m_R);
    g.OnMouseMove();
    Shoot({&g}, "gizmo_rotate_drag");
}

TEST_F(EngineGizmoShots, Scale) {
    cScaleTool g(&m_Scale, &m_Orient, &m_Pos);
    Shoot({&g}, "gizmo_scale_idle");
    ASSERT_TRUE(g.CalcFrame());
    MouseAt(g.m_Handles[0]);
    ASSERT_TRUE(g.OnButtonDown(cInput::LeftButton));
    MouseAt(g.m_Handles[3] + g.m_Dirs[0] * (1.5f * g.m_L));
    g.OnMouseMove();
    Shoot({&g}, "gizmo_scale_drag");
}
