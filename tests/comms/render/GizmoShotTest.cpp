// Pictures of the engine gizmos on the real driver, idle and in the middle of a drag with
// their labels, compared with committed references (tests/comms/render/shots/).
#include "comms/render/cMoveTool.h"
#include "comms/render/cRotateTool.h"
#include "comms/render/cScaleTool.h"
#include "tests/comms/render/GLWindow.h"
#include "tests/comms/render/GizmoFixture.h"
#include "tests/support/TestUtil.h"

using namespace comms;

namespace {

constexpr int ShotW = 360, ShotH = 360;
// Pixels that may differ by more than the fuzz between driver builds.
constexpr int MaxDifferentPixels = 40;

class GizmoShots : public rendertest::GLWindow {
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
    }

    // Draws the gizmo as a frame would (hot widget first) into the target and compares.
    void Shoot(cWidget &Gizmo, const std::string &Name) {
        cRender::PushRenderTarget(&m_Target, 1, -1, nullptr, false);
        cRender::SetViewer(&m_Viewer);
        cRender::Clear(true, true, cColor(0.2f, 0.2f, 0.25f, 1), 1.0f);
        cRender::SetDepthState(-1);
        cRender::SetCullMode(cCullMode::None);
        Gizmo.IsHot(false);
        Gizmo.OnRender();
        cRender::PopRenderTarget();
        cImage Out;
        ASSERT_TRUE(cRender::SaveRenderTarget(m_Target, &Out));
        rendertest::ExpectMatchesReference(Out, Name,
                                           pelmtest::SourceDir() + "/tests/comms/render/shots/" + Name + ".png",
                                           MaxDifferentPixels);
    }

    cVec2 ScreenOf(const cVec3 &p) const {
        const cVec3 s = cVec3::TransformCoordinate(p, m_Viewer.m_WorldToScreen);
        return cVec2(s.x, s.y);
    }

    gizmotest::StandInHost m_Host;
    int m_Target = -1;
    cVec3 m_Pos = cVec3::Zero;
    cVec3 m_Scale = cVec3(1, 1, 1);
    cAngles m_Orient = cAngles(0, 20, 0);
};

} // namespace

TEST_F(GizmoShots, Move) {
    cMoveTool g(&m_Orient, &m_Pos, cSpace::Local);
    cInput_MousePos = cVec2(5, 5);
    Shoot(g, "gizmo_move_idle");
    ASSERT_TRUE(g.CalcFrame());
    const cSeg X = g.m_Axes[0];
    cInput_MousePos = ScreenOf(X.A + X.Dir * (0.6f * X.Length));
    ASSERT_TRUE(g.OnButtonDown(cInput::LeftButton));
    cInput_MousePos = ScreenOf(X.A + X.Dir * (0.6f * X.Length + 1.5f));
    g.OnMouseMove();
    Shoot(g, "gizmo_move_drag");
}

TEST_F(GizmoShots, Rotate) {
    cRotateTool g(&m_Orient, &m_Pos, cSpace::Local);
    cInput_MousePos = cVec2(5, 5);
    Shoot(g, "gizmo_rotate_idle");
    ASSERT_TRUE(g.CalcFrame());
    // Onto the Y ring where it comes nearest the eye, then a sixth of the way round it.
    const cVec3 Y = g.m_Axes[1];
    const cVec3 Eye = m_Viewer.m_State.Pos - m_Pos;
    const cVec3 Start = cVec3::Normalize(Eye - Y * cVec3::Dot(Eye, Y));
    cInput_MousePos = ScreenOf(m_Pos + Start * g.m_R);
    ASSERT_TRUE(g.OnButtonDown(cInput::LeftButton));
    ASSERT_EQ(g.m_Mode, cRotateTool::ModeAxisY);
    cInput_MousePos = ScreenOf(m_Pos + cVec3::Transform(Start, cMat3::Rotation(Y, -60)) * g.m_R);
    g.OnMouseMove();
    Shoot(g, "gizmo_rotate_drag");
}

TEST_F(GizmoShots, Scale) {
    cScaleTool g(&m_Scale, &m_Orient, &m_Pos);
    cInput_MousePos = cVec2(5, 5);
    Shoot(g, "gizmo_scale_idle");
    ASSERT_TRUE(g.CalcFrame());
    cInput_MousePos = ScreenOf(g.m_Handles[0]);
    ASSERT_TRUE(g.OnButtonDown(cInput::LeftButton));
    cInput_MousePos = ScreenOf(g.m_Handles[3] + g.m_Dirs[0] * (1.5f * g.m_L));
    g.OnMouseMove();
    Shoot(g, "gizmo_scale_drag");
}
