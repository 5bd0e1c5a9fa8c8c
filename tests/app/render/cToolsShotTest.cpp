// Pictures of the application's gizmo variants on the real driver, compared with committed
// references (tests/app/render/references/).
#include "app/render/cTools.h"
#include "comms/core/cPlane.h"
#include "tests/comms/render/GLWindow.h"
#include "tests/comms/render/GizmoFixture.h"
#include "tests/support/TestUtil.h"

using namespace comms;

namespace {

constexpr int ShotW = 600, ShotH = 300;
constexpr int MaxDifferentPixels = 40;

class AppGizmoShots : public rendertest::GLWindow {
protected:
    void SetUp() override {
        rendertest::InstallFont("Calibri 11");
        GLWindow::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        const int Nearest =
            cRender::GetSamplerStateID(cFilter::Nearest, cAddressMode::Clamp, cAddressMode::Clamp, cAddressMode::Clamp);
        m_Target = cRender::AddRenderTarget(ShotW, ShotH, cFormat::Rgba8, Nearest, false, 0);
        ASSERT_GE(m_Target, 0);
        m_Viewer.SetLookAtViewProjection(cVec3(6, 5, 10), cVec3::Zero, 50.0f, cRect(0, 0, ShotW, ShotH), 0.1f, 100.0f);
        cInput::Init();
        cInput_MousePos = cVec2(2, 2);
    }

    // The world point under a window point, in the plane through the origin facing the viewer.
    cVec3 At(float x, float y) const {
        const cSeg Ray = m_Viewer.GetPickRay(cVec2(x, y));
        const cPlane Plane(m_Viewer.m_Forward, 0.0f);
        cVec3 Hit = cVec3::Zero;
        EXPECT_TRUE(Plane.RayIntersection(Ray.A, Ray.Dir, nullptr, &Hit));
        return Hit;
    }
    cVec2 ScreenOf(const cVec3 &p) const {
        const cVec3 s = cVec3::TransformCoordinate(p, m_Viewer.m_WorldToScreen);
        return cVec2(s.x, s.y);
    }

    void Shoot(std::initializer_list<cWidget *> Gizmos, const std::string &Name) {
        cRender::PushRenderTarget(&m_Target, 1, -1, nullptr, false);
        cRender::SetViewer(&m_Viewer);
        cRender::Clear(true, true, cColor(0.2f, 0.2f, 0.25f, 1), 1.0f);
        for (cWidget *g : Gizmos) {
            cRender::SetDepthState(-1);
            cRender::SetCullMode(cCullMode::None);
            g->IsHot(false);
            g->OnRender();
        }
        cRender::PopRenderTarget();
        cImage Out;
        ASSERT_TRUE(cRender::SaveRenderTarget(m_Target, &Out));
        rendertest::ExpectMatchesReference(
            Out, Name, pelmtest::SourceDir() + "/tests/app/render/references/" + Name + ".png", MaxDifferentPixels);
    }

    gizmotest::StandInHost m_Host;
    int m_Target = -1;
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
    cInput_MousePos = ScreenOf(X.A + X.Dir * (0.6f * X.Length));
    ASSERT_TRUE(m.OnButtonDown(cInput::LeftButton));
    cInput_MousePos = ScreenOf(X.A + X.Dir * (0.6f * X.Length + 2.0f));
    m.OnMouseMove();
    Shoot({&m}, "gizmos_app_move_drag");
}
