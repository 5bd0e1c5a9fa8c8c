// Drawing voxel curves on a recording backend: passes, symmetry copies and the plain pass
// that leaves each mesh its own shader.
#include "app/MC/prims/SplineBox.h"

#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/render/Mesh.h"
#include "tests/app/MC/PenSymmetry.h"
#include "tests/app/MC/SplineRenderStub.h"

#include <gtest/gtest.h>

#include <vector>

using comms::cVec3;

namespace {

// Builds curves in a SplineBox, draws them through a recording stub and counts the draw calls. A
// mesh exists for drawing once CreateTempStructures has run, so the Curve helper calls it after
// the last point. SetUp clears the symmetry mask and the current volume, both global, so that
// earlier tests can't change the counts.
int &Mask = GeneralPen::SymmetryMask;

class SplineRender : public ::testing::Test {
protected:
    PenSymmetry Symmetry;
    SplineRenderScope Render;
    void SetUp() override {
        KeptVO = CurVObj;
        CurVObj = nullptr;
        Mask = 0;
    }
    void TearDown() override {
        CurVObj = KeptVO;
        cVoxelTool_Services::ResetAll();
    }
    void Curve(const std::vector<cVec3> &Pts) {
        const int c = Box.AddCurve();
        for (const cVec3 &p : Pts) {
            VertAttrib a;
            a.PointIndex = uint16_t(Box.AddPoint(p, cVec3(3, 3, 3)));
            Box.Curves[c]->Attribs.Add(a);
        }
        Box.Curves[c]->CreateTempStructures(Box);
    }
    int DrawsOf(void (*f)(SplineBox &)) {
        Render.Stub.Calls.clear();
        f(Box);
        return Render.Stub.Draws();
    }
    SplineBox Box;
    VolumeObject *KeptVO = nullptr;
};

TEST_F(SplineRender, EachPassDrawsEveryMeshOncePerSymmetryCopy) {
    Curve({cVec3(0, 0, 0), cVec3(40, 0, 0)});
    Curve({cVec3(0, 20, 0), cVec3(40, 30, 0)});
    Curve({cVec3(50, 50, 0)}); // one point: no display mesh
    ASSERT_NE(Box.Curves[0]->RenderMesh, nullptr);
    ASSERT_EQ(Box.Curves[2]->RenderMesh, nullptr);
    // Each set bit of the mask doubles the copies: mask 3 has two bits, so 4. With two drawable
    // curves Render gives 2 passes * 2 meshes * 4 = 16 draws and Render2 gives 8.
    const struct {
        int Mask, Copies;
    } Rows[] = {{0, 1}, {1, 2}, {3, 4}, {7, 8}};
    for (const auto &r : Rows) {
        Mask = r.Mask;
        EXPECT_EQ(DrawsOf([](SplineBox &b) { b.Render(false); }), 2 * 2 * r.Copies) << "mask " << r.Mask;
        EXPECT_EQ(DrawsOf([](SplineBox &b) { b.Render2(7); }), 2 * r.Copies) << "mask " << r.Mask;
    }
    const int Own = Box.Curves[0]->RenderMesh->getShader();
    // Own + 5 differs from the mesh's shader, so an override left behind would show.
    Box.Render2(Own + 5);
    EXPECT_EQ(Box.Curves[0]->RenderMesh->getShader(), Own) << "the mesh keeps its own shader";
}

} // namespace
