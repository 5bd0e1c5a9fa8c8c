// A picture of the overlay helpers on the real driver (circles, arrows, curves, a scene
// circle and coarse and fine sphere markers), compared with the committed reference
// tests/app/render/references/overlay_helpers.png.
#include "app/render/DrawHelpers.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/render/mShapes.h"
#include "comms/core/cMath.h"
#include "comms/render/cRender.h"
#include "tests/app/render/UvSphere.h"
#include "tests/comms/render/GLWindow.h"
#include "tests/support/TestUtil.h"

#include <cmath>

using namespace comms;

namespace {

// The projection hook is a plain function pointer that receives just the point, so the camera has
// to reach ViewerProjection through this global. It must be set before the scene circle is drawn.
const cViewer *s_Viewer = nullptr;
void ViewerProjection(cVec3 &p) {
    p = cVec3::TransformCoordinate(p, s_Viewer->m_WorldToScreen);
}

class OverlayShot : public rendertest::GLWindow {};

} // namespace

TEST_F(OverlayShot, CirclesArrowsCurvesAndSpheres) {
    const int Width = 200, Height = 150;
    const int Nearest =
        cRender::GetSamplerStateID(cFilter::Nearest, cAddressMode::Clamp, cAddressMode::Clamp, cAddressMode::Clamp);
    int Target = cRender::AddRenderTarget(Width, Height, cFormat::Rgba8, Nearest, false, 0);
    ASSERT_GE(Target, 0);
    m_Viewer.SetLookAtViewProjection(cVec3(0, 0, 10), cVec3::Zero, 50.0f, cRect(0, 0, (float)Width, (float)Height),
                                     0.1f, 100.0f);
    // Both hooks are static and shared with other tests. They are swapped after the first ASSERT
    // and put back before the next one, because a failing ASSERT returns at once and would leave
    // the replacements installed.
    auto *SavedSphere = Shapes_Services::CreateSpherePatch;
    auto *SavedProjection = IRS_Services::WorldToScreenSpace;
    Shapes_Services::CreateSpherePatch = rendertest::UvSphere;
    s_Viewer = &m_Viewer;
    IRS_Services::WorldToScreenSpace = ViewerProjection;

    cRender::PushRenderTarget(&Target, 1, -1, nullptr, false);
    cRender::SetViewer(&m_Viewer);
    cRender::Clear(true, true, cColor(0.2f, 0.2f, 0.25f, 1), 1.0f);
    DrawThickCircle(30, 120, 3, 0xFFFFFF00u, 1);
    DrawThickCircle(30, 120, 20.5f, 0xFF00FF00u, 1);
    DrawThickArrow(60, 20, 180, 20, 0xFFFFFFFFu, 0xFFFF4040u, 3);
    DrawThickArrow(20, 20, 20, 80, 0xFF4040FFu, 0xFF40FFFFu, 2);
    DynArray<Vector2D, 15> Curve;
    // The 21 points give 20 joined segments, from x = 60 to 180, swinging up to 25 pixels about y
    // = 60. The sine's angle runs to 10 radians, a little over one and a half waves.
    for (int i = 0; i <= 20; i++) {
        Curve.Add({60.0f + i * 6.0f, 60.0f + 25.0f * sinf(i * 0.5f)});
    }
    DrawThickCurve(Curve, 0xFFFF80FFu, 1);
    // The axis has length 1 (0.36 + 0.64) and leans away from the view direction, so this circle
    // appears as an ellipse.
    DrawThickCircle(cVec3(1.5f, -1.5f, 0), cVec3(0, 0.6f, 0.8f), 1.2f, 0xFFFFFFFFu, 1);
    DrawCoolSphere(cVec3(-1.5f, 0.8f, 0), 0.9f, 0xFFFF8000u, false);
    // The last argument selects the fine mesh; the sphere before it uses the coarse one.
    DrawCoolSphere(cVec3(1.5f, 0.8f, 0), 0.9f, 0xFF40A0FFu, true);
    DrawCoolScreenSphere(cVec3(0, -2.2f, 0), 12, 0xFFE0E0E0u);
    cRender::PopRenderTarget();

    Shapes_Services::CreateSpherePatch = SavedSphere;
    IRS_Services::WorldToScreenSpace = SavedProjection;
    cImage Out;
    ASSERT_TRUE(cRender::SaveRenderTarget(Target, &Out));
    rendertest::ExpectMatchesReference(Out, "overlay_helpers",
                                       pelmtest::SourceDir() + "/tests/app/render/references/overlay_helpers.png", 40);
}
