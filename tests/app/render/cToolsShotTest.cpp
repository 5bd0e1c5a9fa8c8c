// Pictures of the application's gizmo variants on the real driver, compared with committed
// references (tests/app/render/references/).
#include "app/render/cTools.h"
#include "comms/core/cPlane.h"
#include "tests/comms/render/GizmoShots.h"

using namespace comms;

namespace {

class AppGizmoShots : public gizmotest::GizmoShots {
protected:
    AppGizmoShots() : GizmoShots(600, 300, "tests/app/render/references") {}

    // The world point under a window point, in the plane through the origin facing the viewer.
    cVec3 At(float x, float y) const {
        const cSeg Ray = m_Viewer.GetPickRay(cVec2(x, y));
        const cPlane Plane(m_Viewer.m_Forward, 0.0f);
        cVec3 Hit = cVec3::Zero;
        EXPECT_TRUE(Plane.RayIntersection(Ray.A, Ray.Dir, nullptr, &Hit));
        return Hit;
    }
};

} // namespace

TEST_F(AppGizmoShots, VariantsIdleAndTheMoveGizmoDragging) {
    cVec3 MovePos = At(110, 70), RotatePos = At(320, 150), ScalePos = At(450, 140);
    cVec3 Scale(1, 1, 1);
    cAngles Orient(0, 20, 0);
    CMoveTool m(&Orient, &MovePos, cSpace::Local);
    CRotateTool r(&Orient, &RotatePos, cSpace::Local);
    CScaleTool s(&Scale, &Orient, &ScalePos);
    Shoot({&m, &r, &s}, "gizmos_app_idle");

    ASSERT_TRUE(m.CalcFrame());
    const cSeg X = m.m_Axes[0];
    MouseAt(X.A + X.Dir * (0.6f * X.Length));
    ASSERT_TRUE(m.OnButtonDown(cInput::LeftButton));
    MouseAt(X.A + X.Dir * (0.6f * X.Length + 2.0f));
    m.OnMouseMove();
    Shoot({&m}, "gizmos_app_move_drag");
}
