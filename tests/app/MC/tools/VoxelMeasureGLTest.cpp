// The voxel tool's measure mode drawn on the OpenGL backend under SDL's offscreen driver: a
// measure along X draws its red line from the start to the aligned end and the yellow markers
// at both, checked by pixel statistics.
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/tools/VoxelStrokes.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/render/mShapes.h"
#include "app/tools/GeneralPen.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/render/cRender.h"
#include "tests/app/render/UvSphere.h"
#include "tests/comms/render/GLWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace comms;

namespace {

const cViewer *s_Viewer = nullptr;
void ViewerProjection(cVec3 &p) { p = cVec3::TransformCoordinate(p, s_Viewer->m_WorldToScreen); }

class VoxelMeasureShot : public rendertest::GLWindow {
protected:
    static constexpr int Width = 200, Height = 150;
    void SetUp() override {
        rendertest::GLWindow::SetUp();
        SavedSphere = Shapes_Services::CreateSpherePatch;
        SavedProjection = IRS_Services::WorldToScreenSpace;
        SavedAlign = VoxelSculptTool::MeasureAlign;
        SavedScale = GeneralPen::MeasureScale;
        SavedM = *IRS->GetWorldViewProjTM();
        Shapes_Services::CreateSpherePatch = rendertest::UvSphere;
        m_Viewer.SetLookAtViewProjection(cVec3(0, 0, 10), cVec3::Zero, 50.0f, cRect(0, 0, float(Width), float(Height)),
                                         0.1f, 100.0f);
        s_Viewer = &m_Viewer;
        IRS_Services::WorldToScreenSpace = ViewerProjection;
        IRS->SetWorldViewProjTM(m_Viewer.m_ViewProjection);
    }
    void TearDown() override {
        Shapes_Services::CreateSpherePatch = SavedSphere;
        IRS_Services::WorldToScreenSpace = SavedProjection;
        VoxelSculptTool::MeasureAlign = SavedAlign;
        GeneralPen::MeasureScale = SavedScale;
        IRS->SetWorldViewProjTM(SavedM);
        rendertest::GLWindow::TearDown();
    }
    // Pixel (x, y) as R | G << 8 | B << 16; row 0 at the bottom, as the target and the
    // viewer's screen projection both count.
    uint32_t Px(const cImage &Im, int x, int y) const {
        if (x < 0 || y < 0 || x >= Width || y >= Height) {
            return 0;
        }
        const unsigned char *p = Im.GetPixels(0) + (size_t(y) * Width + size_t(x)) * 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
    static bool Red(uint32_t c) { return (c & 0xFF) > 200 && ((c >> 8) & 0xFF) < 60 && ((c >> 16) & 0xFF) < 60; }
    static bool Yellow(uint32_t c) {
        const int r = int(c & 0xFF), g = int((c >> 8) & 0xFF), b = int((c >> 16) & 0xFF);
        return r > 90 && g > 90 && std::abs(r - g) < 40 && b < r / 2;
    }
    cVec3 Screen(const cVec3 &p) const { return cVec3::TransformCoordinate(p, m_Viewer.m_WorldToScreen); }

    decltype(Shapes_Services::CreateSpherePatch) SavedSphere = nullptr;
    decltype(IRS_Services::WorldToScreenSpace) SavedProjection = nullptr;
    int SavedAlign = 0;
    float SavedScale = 1;
    cMat4 SavedM;
};

} // namespace

TEST_F(VoxelMeasureShot, AMeasureAlongXDrawsItsLineAndBothMarkers) {
    VoxelSculptTool::MeasureAlign = 1;
    GeneralPen::MeasureScale = 1;
    const cVec3 Start(-2, -1, 0), Pick(2, 1.5f, 0), End(2, -1, 0);
    const int Nearest =
        cRender::GetSamplerStateID(cFilter::Nearest, cAddressMode::Clamp, cAddressMode::Clamp, cAddressMode::Clamp);
    const int Target = cRender::AddRenderTarget(Width, Height, cFormat::Rgba8, Nearest, false, 0);
    ASSERT_GE(Target, 0);
    cRender::PushRenderTarget(&Target, 1, -1, nullptr, false);
    cRender::SetViewer(&m_Viewer);
    cRender::Clear(true, true, cColor(0.2f, 0.2f, 0.25f, 1), 1.0f);
    VoxMeasureStep(Start, false);
    VoxMeasureStep(Pick, true);
    ::rsFlush();
    cRender::PopRenderTarget();
    cImage Im;
    ASSERT_TRUE(cRender::SaveRenderTarget(Target, &Im));
    // Kept beside the test program to look at.
    RegisterImageCodecs();
    EXPECT_TRUE(SaveImage((std::filesystem::current_path() / "voxel_measure.png").string().c_str(), Im));

    const cVec3 s = Screen(Start), e = Screen(End), p = Screen(Pick);
    ASSERT_LT(s.x + 60, e.x);
    ASSERT_NEAR(s.y, e.y, 0.5f);
    const int Row = int(std::lround(s.y));
    // Red along the line between the markers, on the line's row or beside it.
    int Covered = 0, Columns = 0;
    for (int x = int(s.x) + 8; x <= int(e.x) - 8; x++) {
        Columns++;
        bool Any = false;
        for (int dy = -1; dy <= 1; dy++) {
            Any |= Red(Px(Im, x, Row + dy));
        }
        Covered += Any;
    }
    EXPECT_GE(Covered, Columns * 95 / 100) << Covered << " of " << Columns;
    // Nothing red on that row beyond the start or past the end.
    int Outside = 0;
    for (int x = 0; x < Width; x++) {
        if (x < int(s.x) - 6 || x > int(e.x) + 6) {
            for (int dy = -2; dy <= 2; dy++) {
                Outside += Red(Px(Im, x, Row + dy));
            }
        }
    }
    EXPECT_EQ(Outside, 0);
    // The second line climbs from the end to the pick.
    EXPECT_TRUE(Red(Px(Im, int(std::lround(e.x)), int(std::lround((e.y + p.y) / 2)))));
    // The two markers, yellow around their centres.
    for (const cVec3 &m : {s, e}) {
        int n = 0;
        for (int dy = -3; dy <= 3; dy++) {
            for (int dx = -3; dx <= 3; dx++) {
                n += Yellow(Px(Im, int(std::lround(m.x)) + dx, int(std::lround(m.y)) + dy));
            }
        }
        EXPECT_GE(n, 20) << m.x << ", " << m.y;
    }
    // No marker halfway.
    EXPECT_FALSE(Yellow(Px(Im, int(std::lround((s.x + e.x) / 2)), Row - 6)));
}
