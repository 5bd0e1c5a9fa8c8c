// Curve tubes merged into voxels against OpenVDB: the solid volume of the merged object and
// that of the union of meshToLevelSet of the same tube meshes, counted on the same samples.
#include "app/MC/prims/SplineBox.h"

#include "app/MC/voxel/VolumeObject.h"
#include "comms/render/cRender.h"
#include "excomms/cMeshConatainer.h"

#include "tests/app/MC/SplineRenderStub.h"
#include "tests/app/MC/SplineTubes.h"
#include "tests/app/MC/VoxTreeScene.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using comms::cVec3;

namespace {

// Merges several curve tubes into one VolumeObject and compares its solid volume with OpenVDB's
// union of the same meshes. CreateTempStructures has to run for each curve first, because the
// reference is built from its GenMesh; ToBody then fills the voxels. Both solids are counted at
// the same integer points, so the coarseness of the grid affects both alike. The base scene is set
// up before the globals are replaced and torn down after they are restored.
class SplineToVoxelsVdb : public VoxTreeScene {
protected:
    SplineRenderScope Render;
    void SetUp() override {
        VoxTreeScene::SetUp();
        KeptViewer = comms::cRender::s_Viewer;
        comms::cRender::s_Viewer = nullptr;
        KeptVO = CurVObj;
        CurVObj = nullptr;
    }
    void TearDown() override {
        comms::cRender::s_Viewer = KeptViewer;
        CurVObj = KeptVO;
        VoxTreeScene::TearDown();
    }
    comms::cViewer *KeptViewer = nullptr;
    VolumeObject *KeptVO = nullptr;
};

} // namespace

TEST_F(SplineToVoxelsVdb, MergedTubesHaveTheLevelSetsVolume) {
    SplineBox Box;
    AddTubeCurve(Box, {cVec3(0.3f, 0.2f, 0.1f), cVec3(60, 0.2f, 0.1f)}, 8);
    AddTubeCurve(Box, {cVec3(0, 30, 0), cVec3(30, 45, 10), cVec3(60, 30, 0)}, 6);
    AddTubeCurve(Box, {cVec3(15, -45, 0), cVec3(30, -30, 3), cVec3(45, -45, 0), cVec3(30, -60, -3)}, 5, true);
    const int Taper = AddTubeCurve(Box, {cVec3(-40, -20, 0), cVec3(-40, 30, 20)}, 3);
    // Widens the far end from 3 to 9, giving a tapering tube; it must precede the sampling below.
    Box.Points[Box.Curves[Taper]->Attribs[1].PointIndex].Radius = cVec3(9, 9, 9);
    // Crosses the first tube.
    AddTubeCurve(Box, {cVec3(20, -15, -15), cVec3(25, 15, 15)}, 4);

    VdbLevelSet Ref;
    bool First = true;
    for (int i = 0; i < Box.Curves.Count(); i++) {
        SplineCurve &c = *Box.Curves[i];
        c.CreateTempStructures(Box);
        ASSERT_NE(c.GenMesh, nullptr);
        const VdbMesh m = TubeTriangles(*c.GenMesh);
        VdbLevelSet One;
        One.FromMesh(m.Points, m.Triangles, 3);
        if (First) {
            Ref.CopyFrom(One);
            First = false;
        } else {
            Ref.Union(One);
        }
    }
    VolumeObject Vo;
    Box.ToBody(Vo, false);

    VOCellCash Cache;
    int64_t Ours = 0, Theirs = 0;
    for (int z = -40; z <= 40; z++) {
        for (int y = -80; y <= 70; y++) {
            for (int x = -60; x <= 80; x++) {
                // Inside means above the middle of the 16-bit range here, but a negative distance
                // in the level set.
                Ours += Vo.GetPreciseValue(x, y, z, Cache, false) > 32767;
                Theirs += Ref.Value(x, y, z) < 0;
            }
        }
    }
    // Keeps the division below away from zero and rules out agreement between two nearly empty
    // solids.
    ASSERT_GT(Theirs, 30000);
    const double dv = double(Ours) / double(Theirs) - 1;
    RecordProperty("volume_error", std::to_string(dv));
    EXPECT_LT(std::fabs(dv), 0.02) << Ours << " against " << Theirs;
}
