// The voxel surfaces merged into the paint mesh, drawn by the paint mesh on the OpenGL backend
// (headless). The picture is kept as "MergeRefMesh.Scene.png" in the working folder for a
// reviewer (a copy lives in shots/) and checked by pixel statistics.
#include "app/MC/tools/MergeParams.h"
#include "app/MC/tools/MergeRefMesh.h"
#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/render/cRender.h"
#include "tests/app/MC/MCTestField.h"
#include "tests/app/MC/VdbShapes.h"
#include "tests/app/MC/VoxelSceneUtil.h"
#include "tests/app/paintmesh/PaintedCube.h"
#include "tests/comms/render/GLWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using comms::cMat4;
using comms::cRender;
using comms::cVec3;

namespace {

// Size of the picture; the coverage limits at the end are fractions of its 64000 pixels.
constexpr int ShotW = 320, ShotH = 200;

// Fixture that clears the voxel scene and the global paint mesh before and after each test, since
// both outlive it, on top of the window set-up of its base class.
class MergeRefMeshGL : public rendertest::GLWindow {
protected:
    void SetUp() override {
        GLWindow::SetUp();
        ClearScene();
        comms::RegisterImageCodecs();
        paintedcube::RegisterFormats();
        cMeshDraw_Services::ResetAll();
        PMS.Clear(true);
        CPMS = &PMS;
        // Answers the parameter box with OK, so the merge goes ahead without anyone to press a
        // button.
        MergeRefMesh_Services::AskParams = [](BaseClass *) { return 1; };
    }
    void TearDown() override {
        PMS.Clear(true);
        MergeRefMesh_Services::ResetAll();
        MrParams.PerformSimplification = false;
        cMeshDraw_Services::ResetAll();
        ClearScene();
        GLWindow::TearDown();
    }
};

} // namespace

TEST_F(MergeRefMeshGL, SphereAndTorusDrawn) {
    // The shapes sit 55 units to either side of x = 0, one for each half of the picture. The torus
    // is turned about its own centre before it is moved.
    const cMat4 Placement[2] = {cMat4::Translation(-55, 0, 0),
                                cMat4::Mul(cMat4::RotationX(60), cMat4::Translation(55, 0, 0))};
    for (int s = 0; s < 2; s++) {
        VolumeObject *o = new VolumeObject;
        o->LayerName.Assign(Shapes[s].Name);
        o->SetTransform(Placement[s]);
        VTree.Add(o);
        // The order matters: the field is sampled first, MeshAll builds the cell surfaces from it,
        // and the merge below reads those surfaces.
        FillField(*o, -Shapes[s].Extent, Shapes[s].Extent, Shapes[s].F);
        MeshAll(*o);
    }
    MrParams.PerformSimplification = true;
    MrParams.SimpDegree = 1;
    ASSERT_EQ(MergeRefMesh(), 0);
    ASSERT_GT(PMS.Faces.Count(), 1000);
    ASSERT_NE(PMS.RenderTargets[0]->ColorTexture, -1) << "the grey texture of the data folder";

    const int Shot = cRender::AddRenderTarget(ShotW, ShotH, comms::cFormat::Rgba8, GetNearestSID(), false, 1);
    const int ShotDepth = cRender::AddRenderDepth(Shot);
    ASSERT_NE(Shot, -1);
    ASSERT_NE(ShotDepth, -1);
    m_Viewer.m_State.Viewport = comms::cRect(0, 0, ShotW, ShotH);
    m_Viewer.m_State.Pos = cVec3(0, 0, 150);
    m_Viewer.Update();
    // The wireframe shows the simplified triangles.
    cMeshDraw_Services::DrawWireframe = [] { return true; };
    cMeshDraw_Services::WireframeColor = [] { return 0xFF3060C0u; };
    PMS.CreateMeshes();
    // Without cell meshes the picture would be bare background, so the test stops here rather than
    // at the pixel counts.
    ASSERT_GT(PMS.CellMeshes.elem_count(), 0);
    const int Face = 0;
    // No ASSERT stands between this push and the pop, so an early return cannot leave the target
    // bound.
    cRender::PushRenderTarget(&Shot, 1, ShotDepth, &Face, false);
    // The pixel loop below recognises the background by this colour, so the two must change
    // together. Depth 1 is the farthest, which lets the first surface drawn pass LessEqual.
    cRender::Clear(true, true, comms::cColor(20 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1.0f), 1.0f);
    cRender::SetDepthState(cRender::GetDepthStateID(true, true, comms::cDepthFunc::LessEqual));
    PMS.RefineMeshes();
    PMS.Render();
    cRender::PopRenderTarget();
    comms::cImage Image;
    ASSERT_TRUE(cRender::SaveRenderTarget(Shot, &Image));
    const std::string File = (std::filesystem::current_path() / "MergeRefMesh.Scene.png").string();
    // A failed save is reported, but the pixel checks still run on the image in memory.
    EXPECT_TRUE(comms::SaveImage(File.c_str(), Image));

    // The two shapes cover a good part of the picture; its left and right halves both hold one.
    const unsigned char *p = Image.GetPixels(0);
    int Covered = 0, Left = 0, Right = 0;
    for (int y = 0; y < ShotH; y++) {
        for (int x = 0; x < ShotW; x++) {
            const unsigned char *q = p + (size_t(y) * ShotW + size_t(x)) * 4;
            // Allows for small differences from the clear colour: (23, 22, 33) is off by 3 + 2 + 3
            // = 8 and counts as background, while (30, 30, 30) is off by 20 and counts as covered.
            if (std::abs(q[0] - 20) + std::abs(q[1] - 20) + std::abs(q[2] - 30) < 12) {
                continue;
            }
            Covered++;
            (x < ShotW / 2 ? Left : Right)++;
        }
    }
    // More than 8000 pixels must be covered and fewer than 57600; the upper limit catches a
    // picture filled edge to edge.
    EXPECT_GT(Covered, ShotW * ShotH / 8);
    EXPECT_LT(Covered, ShotW * ShotH * 9 / 10);
    // With 20000 covered pixels each half needs more than 4000, so one shape alone in its half is
    // not enough.
    EXPECT_GT(Left, Covered / 5);
    EXPECT_GT(Right, Covered / 5);
}
