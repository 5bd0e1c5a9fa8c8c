// The layer booleans and the resampling held against OpenVDB on the same spheres: union,
// subtraction and intersection of two overlapping sphere layers against csgUnion,
// csgDifference and csgIntersection of the level sets, and a large sphere layer resampled by 2
// against resampleToMatch onto half the voxel size; solid volumes in scene units.
#include "tests/app/MC/MCTestField.h"
#include "tests/app/MC/VoxTreeScene.h"
#include "tests/app/MC/VoxelTestUtil.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include "app/MC/voxel/FieldShapes.h"
#include "app/MC/tools/VoxLayerOps.h"
#include "app/tools/SurfaceModificator.h"

#include <cmath>

using comms::cMat4;
using comms::cVec3;

namespace {

class VoxLayerOpsVdb : public VoxTreeScene {};

cVec3 gCentre(0, 0, 0);
float gRadius = 10;
constexpr float RampWidth = 4; // the ramp of ToDensity
float RampBall(const cVec3 &p) { return 0.5f + (gRadius - (p - gCentre).Length()) / RampWidth; }

// A meshed sphere layer written by the field-shape pass.
VoxTreeBranch *SphereLayer(const char *Name, cVec3 c, float r) {
    VoxTreeBranch *b = RootVTree.Add(Name, false, &cMat4::Identity);
    EXPECT_NE(b, nullptr);
    const float KeptR = SurfaceModificator::Radius, KeptPrev = SurfaceModificator::PrevR;
    SurfaceModificator::Radius = SurfaceModificator::PrevR = r;
    gCentre = c;
    gRadius = r;
    b->Vob->CreateFuncShape(RampBall, c, {c, c}, 0, false, false, false);
    SurfaceModificator::Radius = KeptR;
    SurfaceModificator::PrevR = KeptPrev;
    MeshAll(*b->Vob);
    b->Vob->UpdateMesh(false);
    DropBackups(*b->Vob);
    return b;
}

// The solid volume of a layer's object in scene units (its transform's uniform scale).
double SceneVolume(VolumeObject &o) {
    VdbLevelSet Ours;
    Ours.FromDensity(o, RampWidth);
    const double s = cVec3::TransformNormal(cVec3(0, 1, 0), o.Transform).Length();
    return Ours.Volume() * s * s * s;
}

} // namespace

TEST_F(VoxLayerOpsVdb, BooleansOfTwoSphereLayersMatchTheLevelSetCsg) {
    const cVec3 ca(0.3f, -0.2f, 0.1f), cb(17.1f, 2.3f, -1.4f);
    const float ra = 20, rb = 16;
    struct Row {
        const char *Why;
        int Operation;
        void (VdbLevelSet::*Csg)(VdbLevelSet &);
    } Rows[] = {
        {"union", 0, &VdbLevelSet::Union},
        {"subtraction", 1, &VdbLevelSet::Difference},
        {"intersection", 2, &VdbLevelSet::Intersection},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        ClearTree();
        VoxTreeBranch *A = SphereLayer("A", ca, ra);
        VoxTreeBranch *B = SphereLayer("B", cb, rb);
        A->MergeTo(B, r.Operation, false, false);
        EXPECT_EQ(CurVObj, B->Vob);
        VdbLevelSet Peer, Tool;
        Peer.MakeSphere(rb, {cb.x, cb.y, cb.z}, 3);
        Tool.MakeSphere(ra, {ca.x, ca.y, ca.z}, 3);
        (Peer.*r.Csg)(Tool);
        const double Ours = SceneVolume(*B->Vob), Want = Peer.Volume();
        RecordProperty(std::string("volume_error_") + r.Why, std::to_string(Ours / Want - 1));
        EXPECT_NEAR(Ours / Want, 1.0, 0.03) << Ours << " against " << Want;
    }
}

TEST_F(VoxLayerOpsVdb, SphereLayersResampledByTwoMatchTheResampledLevelSet) {
    const cVec3 c(0.3f, -0.2f, 0.1f);
    struct Row {
        const char *Why;
        float Radius;
        int Quality;
    } Rows[] = {
        {"a 256-voxel sphere, doubled (rsGood)", 120, 2},
        {"a smaller one voxelised again at twice the size (rsLinear)", 40, 0},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        ClearTree();
        ClearScene();
        VdbLevelSet Peer;
        Peer.MakeSphere(r.Radius, {c.x, c.y, c.z}, 3);
        Peer.Resample(0.5f);
        const double Want = Peer.Volume();
        VoxTreeBranch *b = SphereLayer("Big", c, r.Radius);
        b->Resample(2.0f, r.Quality);
        EXPECT_NEAR(cVec3::TransformNormal(cVec3(0, 1, 0), b->Vob->Transform).Length(), 0.5f, 1e-5f);
        const double Ours = SceneVolume(*b->Vob);
        RecordProperty("volume_error_r" + std::to_string(int(r.Radius)), std::to_string(Ours / Want - 1));
        EXPECT_NEAR(Ours / Want, 1.0, 0.02) << Ours << " against " << Want;
    }
}
