// An imported and subdivided model drawn on the OpenGL backend (headless). The picture is kept
// as "import_subdivided.png" in the working folder for a reviewer and checked by its coverage.
#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/VertexFormats.h"
#include "app/scene/MeshImport.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"
#include "tests/app/paintmesh/PaintedCube.h"
#include "tests/comms/render/GLWindow.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

using comms::cRender;
using comms::cVec3;

namespace {

// Fixture for one import drawn in a headless GL window. The services and the PMS mesh outlive a
// test, so both ends of the fixture clear them: the start drops what an earlier test left, the end
// what this one set.
class MeshImportGL : public rendertest::GLWindow {
protected:
    void SetUp() override {
        GLWindow::SetUp();
        comms::RegisterImageCodecs();
        paintedcube::RegisterFormats();
        cMeshDraw_Services::ResetAll();
        MeshImport_Services::ResetAll();
        PMS.Clear(true);
        // The test fills and draws PMS directly, so CPMS is pointed at the same mesh for code that
        // goes through the pointer.
        CPMS = &PMS;
    }
    void TearDown() override {
        PMS.Clear(true);
        cMeshDraw_Services::ResetAll();
        MeshImport_Services::ResetAll();
        GLWindow::TearDown();
    }
    pelmtest::TempDir Dir;
};

TEST_F(MeshImportGL, ASubdividedCubeDrawn) {
    const std::string Path = Dir.File("cube.obj");
    // The stream is a temporary that closes at the end of this statement, so the whole file is on
    // disk before ReadObj opens it. All six faces use the same four texture coordinates.
    std::ofstream(Path) << "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
                           "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                           "f 1/1 4/4 3/3 2/2\nf 5/1 6/2 7/3 8/4\nf 1/1 2/2 6/3 5/4\n"
                           "f 2/1 3/2 7/3 6/4\nf 3/1 4/2 8/3 7/4\nf 4/1 1/2 5/3 8/4\n";
    // Two levels of smooth subdivision, a small point budget.
    MeshImport_Services::AskAboutUV = [](ImportOptions &o, PolyMesh *) {
        o.Resolution = 0.02f;
        o.Preserve = false;
        // Each level splits a quad into four, so two levels multiply the polygon count by 4 * 4 =
        // 16; the six quads become the 96 faces expected below.
        o.Polygons *= 16;
        return 1 + 8;
    };
    ASSERT_TRUE(PMS.ReadObj(Path.c_str(), true, nullptr, false));
    EXPECT_EQ(PMS.Faces.Count(), 6 * 16);
    // Catmull-Clark pulls the cube's corners in: no position stays at a corner.
    float Far = 0.0f;
    for (int i = 0; i < PMS.Positions.Count(); i++) {
        Far = std::fmax(Far, PMS.Positions[i].Pos.Length());
    }
    // An input corner lies sqrt(3), about 1.73, from the origin, so the limit is about 1.56.
    EXPECT_LT(Far, std::sqrt(3.0f) * 0.9f);
    EXPECT_GT(PMS.CellMeshes.elem_count(), 0);

    const int ShotW = 256, ShotH = 192;
    const int Shot = cRender::AddRenderTarget(ShotW, ShotH, comms::cFormat::Rgba8, GetNearestSID(), false, 1);
    const int ShotDepth = cRender::AddRenderDepth(Shot);
    ASSERT_NE(Shot, -1);
    // Stored units times the model scale are scene units: the camera stands 4 model sizes off.
    m_Viewer.m_State.Pos = cVec3(0.0f, 0.0f, 3.0f * PMS.ModelScale);
    m_Viewer.Update();
    const int Face = 0;
    cRender::PushRenderTarget(&Shot, 1, ShotDepth, &Face, false);
    // The coverage count below compares pixels with this same 20, 20, 30 background, so the two
    // places must change together.
    cRender::Clear(true, true, comms::cColor(20 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1.0f), 1.0f);
    cRender::SetDepthState(cRender::GetDepthStateID(true, true, comms::cDepthFunc::LessEqual));
    PMS.RefineMeshes();
    PMS.Render();
    cRender::PopRenderTarget();
    comms::cImage Image;
    ASSERT_TRUE(cRender::SaveRenderTarget(Shot, &Image));
    // Written outside Dir, so the picture does not share the life of the temporary folder.
    const std::string File = (std::filesystem::current_path() / "import_subdivided.png").string();
    EXPECT_TRUE(comms::SaveImage(File.c_str(), Image));
    int Covered = 0;
    const unsigned char *p = Image.GetPixels(0);
    for (int i = 0; i < ShotW * ShotH; i++, p += 4) {
        // A pixel counts when its three channel differences add up to 12 or more: 24, 24, 34 gives
        // 4 + 4 + 4 and counts, 22, 22, 32 gives 6 and does not. Alpha is ignored.
        Covered += std::abs(p[0] - 20) + std::abs(p[1] - 20) + std::abs(p[2] - 30) >= 12;
    }
    EXPECT_GT(Covered, ShotW * ShotH / 10) << "the model covers a good part of the picture";
    // Of 49152 pixels, more than 4915 and fewer than 44236 must be covered; the upper bound
    // catches a picture filled from edge to edge.
    EXPECT_LT(Covered, ShotW * ShotH * 9 / 10);
}

} // namespace
