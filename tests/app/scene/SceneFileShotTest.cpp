// A painted scene drawn under the offscreen driver before saving and again after loading the
// file into an empty scene: the two pictures match. Both are kept as PNG files in the working
// folder for a reviewer.
#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/scene/SceneFile.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/render/cRender.h"
#include "tests/app/paintmesh/PaintedCube.h"
#include "tests/comms/render/GLWindow.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using comms::cRender;
using comms::cVec3;

namespace {

constexpr int ShotW = 256, ShotH = 192;

class SceneFileShot : public rendertest::GLWindow {
protected:
    void SetUp() override {
        GLWindow::SetUp();
        comms::RegisterImageCodecs();
        paintedcube::RegisterFormats();
        cMeshDraw_Services::ResetAll();
        SceneFile_Services::ResetAll();
        PMS.Clear(true);
        CPMS = &PMS;
    }
    void TearDown() override {
        PMS.Clear(true);
        cMeshDraw_Services::ResetAll();
        SceneFile_Services::ResetAll();
        cPaintMesh_Services::ResetAll();
        GLWindow::TearDown();
    }

    // A cube, every side its own colour, two faces of the side facing the viewer half opaque,
    // with grids built as the program builds them: the positions live in the layer's points,
    // from which a load derives the corner vertices again.
    bool PaintedCube() {
        const uint32_t Colors[6] = {0xC0E02020u, 0x0020D040u, 0x802040E0u, 0xFFE0E020u, 0x40D020D0u, 0x0020E0E0u};
        PMS.Clear(true);
        paintedcube::Cube(PMS);
        if (PMS.LayerList.Count() == 0) {
            PMS.AddLayer(true, -1, -1);
        }
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            CreateOneSubSurf(f);
            LayerOnFace *L = PMS.GetCurrentLayer(f, false);
            if (L == nullptr) {
                return false;
            }
            const int Side = f / 4;
            for (int i = 0; i < PMS.Faces[f].GridW * PMS.Faces[f].GridH; i++) {
                L->Points[i].Color = Colors[Side];
                L->Points[i].Opacity = f % 4 < 2 && Side == 4 ? 0.5f : 1.0f;
            }
        }
        PMS.Apply_MT_Attrib(0, 0.0f, 0.0f);
        PMS.Apply_MT_Normals(0, 0.0f, 0.0f);
        PMS.SetAllDirty();
        PMS.UpdateDirtyFaces(false, -1);
        PMS.CreateMeshes();
        return true;
    }

    // Pixels that differ from the clear colour.
    static int Covered(const std::vector<unsigned char> &Shot) {
        int n = 0;
        for (size_t i = 0; i + 3 < Shot.size(); i += 4) {
            n += std::abs(int(Shot[i]) - 20) + std::abs(int(Shot[i + 1]) - 20) + std::abs(int(Shot[i + 2]) - 30) > 12;
        }
        return n;
    }

    // The scene drawn in colour-and-shading mode into a target with a depth buffer; R, G, B, A.
    std::vector<unsigned char> Draw(const std::string &Name) {
        const int Shot = cRender::AddRenderTarget(ShotW, ShotH, comms::cFormat::Rgba8, GetNearestSID(), false, 1);
        const int ShotDepth = cRender::AddRenderDepth(Shot);
        EXPECT_NE(Shot, -1);
        EXPECT_NE(ShotDepth, -1);
        const int Depth = cRender::GetDepthStateID(true, true, comms::cDepthFunc::LessEqual);
        const int Face = 0;
        cRender::PushRenderTarget(&Shot, 1, ShotDepth, &Face, false);
        cRender::Clear(true, true, comms::cColor(20 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1.0f), 1.0f);
        cRender::SetDepthState(Depth);
        PMS.RefineMeshes();
        PMS.Render();
        cRender::PopRenderTarget();
        comms::cImage Image;
        EXPECT_TRUE(cRender::SaveRenderTarget(Shot, &Image));
        const std::string File = (std::filesystem::current_path() / ("scenefile_" + Name + ".png")).string();
        EXPECT_TRUE(comms::SaveImage(File.c_str(), Image));
        const unsigned char *p = Image.GetPixels(0);
        return std::vector<unsigned char>(p, p + size_t(ShotW) * ShotH * 4);
    }
};

} // namespace

TEST_F(SceneFileShot, ReloadedSceneLooksAsBeforeSaving) {
    m_Viewer.m_State.Pos = cVec3(0, 0, 4);
    m_Viewer.Update();
    static int Mode = 0;
    cMeshDraw_Services::ShadeMode = [] { return Mode; };
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("cube.pmb");
    // Mode 0 shades with the grid normals, mode 3 shows the colour alone.
    for (Mode = 0; Mode <= 3; Mode += 3) {
        SCOPED_TRACE(Mode);
        ASSERT_TRUE(PaintedCube());
        const std::vector<unsigned char> Before = Draw("before" + std::to_string(Mode));
        ASSERT_TRUE(PMS.SaveMesh(Path.c_str()));
        PMS.Clear(true);
        ASSERT_EQ(PMS.Faces.Count(), 0);
        ASSERT_TRUE(PMS.LoadMesh(Path.c_str()));
        const std::vector<unsigned char> After = Draw("after" + std::to_string(Mode));
        const int Cover = Covered(Before);
        int Different = 0;
        int64_t Sum = 0;
        for (size_t i = 0; i + 3 < Before.size(); i += 4) {
            int d = 0;
            for (int k = 0; k < 3; k++) {
                d = std::max(d, std::abs(int(Before[i + k]) - int(After[i + k])));
            }
            Different += d > 8;
            Sum += d;
        }
        EXPECT_GT(Cover, ShotW * ShotH / 10) << "the cube covers a good part of the picture";
        // A load derives the corner vertices from the grids again, which may move a silhouette
        // by a pixel; the inside of every face must stay as it was.
        EXPECT_LE(Different, Cover / 25) << "pixels that changed by more than a small rounding";
        EXPECT_LT(double(Sum) / double(Before.size() / 4), 1.0) << "mean change per pixel";
    }
}

// Shader and texture ids belong to the backend that issued them: after a restart of the
// backend the scene is drawn again, not left blank by ids of the old one.
TEST_F(SceneFileShot, DrawnAgainAfterTheBackendRestarts) {
    static int Mode = 0;
    cMeshDraw_Services::ShadeMode = [] { return Mode; };
    for (int Start = 0; Start < 2; Start++) {
        SCOPED_TRACE(Start);
        if (Start > 0) {
            PMS.Clear(true);
            GLWindow::TearDown();
            GLWindow::SetUp();
        }
        m_Viewer.m_State.Pos = cVec3(0, 0, 4);
        m_Viewer.Update();
        for (Mode = 0; Mode <= 3; Mode += 3) {
            SCOPED_TRACE(Mode);
            ASSERT_TRUE(PaintedCube());
            EXPECT_GT(Covered(Draw("restart" + std::to_string(Start) + std::to_string(Mode))), ShotW * ShotH / 10);
        }
    }
}
