// Model instances: one voxelisation per model and parent, instance layers for later
// placements, the density rule, the stored parameters and the symmetric placements.
#include "app/MC/voxel/MeshMerger.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/scene/UndoMaster.h"
#include "excomms/cMeshConatainer.h"
#include "tests/app/MC/MergeMeshes.h"
#include "tests/app/MC/PenSymmetry.h"
#include "tests/app/MC/ShellMeshes.h"
#include "tests/app/MC/VoxTreeScene.h"
#include "comms/core/cCoreHooks.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <locale.h>
#include <string>
#include <vector>

namespace {

using comms::cMat4;
using comms::cMeshConatainer;
using comms::cVec3;

using ModelInstances = VoxTreeScene;

// A model of one box [-2, 2]^3 named Body, from the file Name.
void MakeModel(cMeshConatainer &m, const char *Name) {
    // The container's name is the file path, from which MergeInstance takes the layer's name. It
    // also serves tests that place the same model again.
    m.Name = Name;
    AddBox(m, "Body", {-2, -2, -2}, {2, 2, 2});
}

// Where M puts the local origin, which is the placement's position whatever its scale.
cVec3 Origin(const cMat4 &M) { return cVec3::TransformCoordinate(cVec3(0, 0, 0), M); }

bool Near(const cMat4 &a, const cMat4 &b) { return cMat4::Equals(a, b, 1e-5f); }

// The extent of the inside samples along x.
int InsideHalfWidth(VolumeObject &o) {
    // A thin bar along the x axis is enough for a box around the origin. The result is the
    // greatest x of an inside sample; a sample exactly on the face is not inside, so a box
    // reaching to 16 gives 15.
    const InsideCount c = CountInside(o, {-40, -1, -1}, {40, 1, 1});
    return c.Hi[0];
}

// Looks at direct children only and returns the first match, or null when there is none.
VoxTreeBranch *ChildNamed(VoxTreeBranch *b, const char *Name) {
    for (int i = 0; i < b->ChildObjects.Count(); i++) {
        if (b->ChildObjects[i]->Name == Name) {
            return b->ChildObjects[i];
        }
    }
    return nullptr;
}

// The layer's name is the file name without its folder and extension, with either kind of slash.
// The dot in the folder v1.2 must not be taken for the start of an extension, and a name with
// nothing left becomes Model.
TEST_F(ModelInstances, ModelNames) {
    struct Row {
        const char *File, *Layer;
    } Rows[] = {
        {"/models/Gear.obj", "Gear"},
        {"C:\\parts\\v1.2\\Cog.lwo", "Cog"},
        {"plain", "plain"},
        {"", "Model"},
        {"/models/.obj", "Model"},
    };
    const cMat4 Identity = cMat4::Identity;
    VoxTreeBranch *B = RootVTree.Add("Scene", false, &Identity);
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.File);
        cMeshConatainer m;
        MakeModel(m, r.File);
        B->MergeInstance(&m, cMat4::Identity);
        EXPECT_NE(ChildNamed(B, r.Layer), nullptr);
    }
}

TEST_F(ModelInstances, FirstPlacementVoxelisesLaterOnesShareTheVoxels) {
    const cMat4 Half = cMat4::Scaling(0.5f);
    VoxTreeBranch *B = RootVTree.Add("Scene", false, &Half);
    cMeshConatainer m;
    MakeModel(m, "/models/Gear.obj");
    // Transforms apply from left to right: a model point is first doubled, then moved by 10 along
    // x.
    const cMat4 X = cMat4::Scaling(2.0f) * cMat4::Translation(10, 0, 0);
    B->MergeInstance(&m, X);
    ASSERT_EQ(B->ChildObjects.Count(), 1);
    VoxTreeBranch *N = B->ChildObjects[0];
    // w = 0.5 / 2 (twice the parent's density), g = 2: the box spans 8 voxels per model unit.
    EXPECT_STREQ(N->ExData.cpchar(), "0.250000 2.000000");
    // 8 voxels per unit come from g / w = 2 / 0.25, so the half width of 2 units is 16 voxels and
    // the last inside sample is at 15.
    EXPECT_EQ(InsideHalfWidth(*N->Vob), 15);
    // Voxel coordinates go back to model units by w / g = 0.25 / 2 = 0.125, and from there X takes
    // them to their place. The layer and its volume must hold the same matrix.
    const cMat4 Expected = cMat4::Scaling(0.125f) * X;
    EXPECT_TRUE(Near(N->Tr, Expected));
    EXPECT_TRUE(Near(N->Vob->Transform, Expected));
    EXPECT_TRUE(Near(N->Tr * N->InvTr, cMat4::Identity));
    EXPECT_EQ(CurVObj, B->Vob) << "the parent becomes current";
    EXPECT_FALSE(N->Instance);

    // Both counts are taken before the second placement, so a second voxelisation would show as a
    // new volume or as changed cells.
    const int Objects = VTree.Count();
    const int Cells = N->Vob->Cells.elem_count();
    // Another scale than the first placement's. It must not lead to a denser volume; the
    // difference goes into the instance's transform.
    const cMat4 X2 = cMat4::Scaling(3.0f) * cMat4::Translation(0, 5, 0);
    B->MergeInstance(&m, X2);
    EXPECT_EQ(VTree.Count(), Objects) << "voxelised once";
    EXPECT_EQ(N->Vob->Cells.elem_count(), Cells);
    ASSERT_EQ(B->ChildObjects.Count(), 2);
    VoxTreeBranch *I = B->ChildObjects[1];
    EXPECT_EQ(I->Vob, N->Vob);
    // Shown at the size X2 gives: 16 voxels are 2 model units, 6 world units.
    EXPECT_TRUE(Near(I->Tr, cMat4::Scaling(0.125f) * X2));
    EXPECT_NEAR(cVec3::TransformCoordinate(cVec3(16, 0, 0), I->Tr).x, 6.0f, 1e-4f);
    EXPECT_TRUE(Near(N->Tr, Expected)) << "the model layer stays where it was";
    comms::cList<VoxTreeBranch *> Shown;
    // Gathers the layers that show this volume: the model layer itself and the one instance.
    RootVTree.CollectInstances(N->Vob, Shown);
    EXPECT_EQ(Shown.Count(), 2);
    EXPECT_EQ(CurVObj, B->Vob);
}

// The voxel size is the parent's divided by the density setting, and 0 acts as 1. Density 2 gives
// w = 0.5 and 2 / 0.5 = 4 voxels per model unit, so the box reaches 8 and the last inside sample
// is 7. Density 0 gives w = 1, 2 voxels per unit, a reach of 4 and a last sample of 3.
TEST_F(ModelInstances, DensityFollowsTheParent) {
    struct Row {
        float Density;
        int HalfWidth; // inside samples of the [-2, 2] box at scale 2 per unit of X
        const char *ExData;
    } Rows[] = {
        {2.0f, 7, "0.500000 2.000000"},
        {0.0f, 3, "1.000000 2.000000"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Density);
        // Each row needs a fresh scene, or the model would already be voxelised at the previous
        // row's density. The order leaves a scene set up at the end for the framework's own
        // TearDown.
        TearDown();
        SetUp();
        // Static because the hook is assigned a lambda without captures, which can still read a
        // static local. The value is set anew for each row.
        static float Density;
        Density = r.Density;
        cVoxelTool_Services::ExtraIntanceDensity = [] { return Density; };
        VoxTreeBranch *B = RootVTree.Add("Scene", false, &cMat4::Identity);
        cMeshConatainer m;
        MakeModel(m, "Gear.obj");
        B->MergeInstance(&m, cMat4::Scaling(2.0f));
        ASSERT_EQ(B->ChildObjects.Count(), 1);
        EXPECT_EQ(InsideHalfWidth(*B->ChildObjects[0]->Vob), r.HalfWidth);
        EXPECT_STREQ(B->ChildObjects[0]->ExData.cpchar(), r.ExData);
    }
}

// Later placements read the two numbers stored with the model layer. If either is missing or is
// not a number, nothing is placed, nothing is voxelised again and nothing is logged.
TEST_F(ModelInstances, EmptiedParametersStopPlacementsSilently) {
    VoxTreeBranch *B = RootVTree.Add("Scene", false, &cMat4::Identity);
    cMeshConatainer m;
    MakeModel(m, "Gear.obj");
    B->MergeInstance(&m, cMat4::Identity);
    ASSERT_EQ(B->ChildObjects.Count(), 1);
    const int Objects = VTree.Count();
    struct Row {
        const char *ExData;
        bool Placed;
    } Rows[] = {{"", false}, {"0.5", false}, {"abc 2", false}, {"0.5 2", true}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.ExData);
        // The text is overwritten on the model layer, the first child, as that is where a later
        // placement looks for its parameters.
        B->ChildObjects[0]->ExData.Assign(r.ExData);
        // Counted inside the loop, since the last row does add a child.
        const int Before = B->ChildObjects.Count();
        LogLines Log;
        B->MergeInstance(&m, cMat4::Identity);
        EXPECT_EQ(B->ChildObjects.Count(), Before + (r.Placed ? 1 : 0));
        EXPECT_EQ(VTree.Count(), Objects);
        if (!r.Placed) {
            EXPECT_TRUE(Log.Lines.empty());
        }
    }
}

TEST_F(ModelInstances, ParametersUseAPointInAnyLocale) {
    // German writes the decimal sign as a comma, so printing or reading through the locale would
    // give 0,5 or stop at the point. The test is skipped where the system does not have this
    // locale.
    const locale_t German = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    if (German == static_cast<locale_t>(0)) {
        GTEST_SKIP() << "no German locale on this machine";
    }
    // uselocale changes the calling thread only and returns the previous locale, which is needed
    // to put it back below.
    const locale_t Old = uselocale(German);
    VoxTreeBranch *B = RootVTree.Add("Scene", false, &cMat4::Identity);
    cMeshConatainer m;
    MakeModel(m, "Gear.obj");
    B->MergeInstance(&m, cMat4::Scaling(1.5f));
    const std::string Stored = B->ChildObjects[0]->ExData.cpchar();
    // Reads the stored text under the German locale. The instance's scale comes out as 0.5 / 1.5 x
    // 3 = 1, hence the identity expected below; numbers cut off at the point would give something
    // else.
    B->MergeInstance(&m, cMat4::Scaling(3.0f));
    // The old locale is restored before the German one is freed, as a locale must not be freed
    // while a thread uses it.
    uselocale(Old);
    freelocale(German);
    EXPECT_EQ(Stored, "0.500000 1.500000");
    ASSERT_EQ(B->ChildObjects.Count(), 2);
    // The model layer shows 3 voxels per model unit at 0.5 each; the instance at 1 each.
    EXPECT_TRUE(Near(B->ChildObjects[1]->Tr, cMat4::Identity));
}

// With the setting on, an object named as negative is cut out of the existing layers as well; with
// it off, the ground stays whole. The model's own body must be solid in both cases.
TEST_F(ModelInstances, NegativeObjectsCutTheLayersBelow) {
    struct Row {
        bool Respect;
        bool Cut;
    } Rows[] = {{true, true}, {false, false}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Respect);
        TearDown();
        SetUp();
        static bool Respect;
        Respect = r.Respect;
        // Assigned after SetUp, so that a fresh scene cannot undo the choice; the static lets a
        // lambda without captures read the row's value.
        cVoxelTool_Services::RespectNegativeVolumes = [] { return Respect; };
        VoxTreeBranch *B = RootVTree.Add("Scene", false, &cMat4::Identity);
        VoxTreeBranch *Ground = B->Add("Ground", false, &cMat4::Identity);
        cMeshConatainer Slab;
        // Solid from z = -20 up to 0, so the model placed at z = -3 sits inside the ground.
        AddBox(Slab, "Slab", {-20, -20, -20}, {20, 20, 0});
        MeshMerger Fill;
        Fill.AddRawMesh(Slab, -1);
        Fill.Merge2(Ground->Vob, MeshMerger::Union, false);
        cMeshConatainer m;
        MakeModel(m, "Gear.obj");
        // Larger than the body by one unit on each side. Placed at (5, 5, -3), it spans z from -6
        // to 0 and x and y from 2 to 8, so (5, 5, -3) lies in the hole and (-10, -10, -3) well
        // outside it.
        AddBox(m, "Hole_NEGATIVE", {-3, -3, -3}, {3, 3, 3});
        const int Level = UndoMaster::UndoLevel;
        B->MergeInstance(&m, cMat4::Translation(5, 5, -3));
        EXPECT_EQ(SampleAt(*Ground->Vob, 5, 5, -3) <= 32767, r.Cut);
        EXPECT_GT(SampleAt(*Ground->Vob, -10, -10, -3), 32767);
        // Without a cut the undo level must not rise, so a placement that leaves the ground alone
        // adds no empty step.
        EXPECT_EQ(UndoMaster::UndoLevel > Level, r.Cut) << "the cut is one undo step";
        VoxTreeBranch *Model = ChildNamed(B, "Gear");
        ASSERT_NE(Model, nullptr);
        EXPECT_GT(SampleAt(*Model->Vob, 0, 0, 0), 32767) << "the body is filled again over the hole";
    }
}

// Bits 0, 1 and 2 of the mask switch on the mirrors in x, y and z. Mirrors are not combined: mask
// 3 shows three layers and mask 7 four, not the four and eight that mirror images of mirror images
// would give.
TEST_F(ModelInstances, SymmetryPlacesOneInstancePerPlane) {
    struct Row {
        int Mask;
        int Shown;
    } Rows[] = {{0, 1}, {1, 2}, {3, 3}, {7, 4}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Mask);
        TearDown();
        SetUp();
        // The symmetry type does not matter here.
        const PenSymmetry Symmetry(r.Mask, -1);
        VoxTreeBranch *B = RootVTree.Add("Scene", false, &cMat4::Identity);
        cMeshConatainer m;
        MakeModel(m, "Gear.obj");
        const int Level = UndoMaster::UndoLevel;
        B->MergeInstanceSymm(&m, cMat4::Translation(10, 4, 2));
        EXPECT_GT(UndoMaster::UndoLevel, Level);
        VoxTreeBranch *Model = ChildNamed(B, "Gear");
        ASSERT_NE(Model, nullptr);
        comms::cList<VoxTreeBranch *> Shown;
        RootVTree.CollectInstances(Model->Vob, Shown);
        ASSERT_EQ(Shown.Count(), r.Shown);
        // The placement itself, followed by its mirror image in x, y and z, so plane Axis is found
        // at index Axis + 1.
        const cVec3 Expected[] = {{10, 4, 2}, {-10, 4, 2}, {10, -4, 2}, {10, 4, -2}};
        // The model layer first, then one instance per active plane (in any order).
        EXPECT_NEAR((Origin(Shown[0]->Tr) - Expected[0]).Length(), 0.0f, 1e-4f);
        for (int Axis = 0; Axis < 3; Axis++) {
            if (((r.Mask >> Axis) & 1) == 0) {
                continue;
            }
            int Found = 0;
            for (VoxTreeBranch *b : Shown) {
                // Adds one for each layer at the mirrored place. The total must be exactly one, so
                // both a missing and a doubled instance fail.
                Found += (Origin(b->Tr) - Expected[Axis + 1]).Length() < 1e-4f;
            }
            EXPECT_EQ(Found, 1) << "plane " << Axis;
        }
    }
}

// Placements relative to a placed parent mirror in the parent's own coordinates.
TEST_F(ModelInstances, MirrorsActInTheParentsCoordinates) {
    // Mask 1 mirrors in x alone. World x = 110 is 10 in the parent's coordinates, mirrored to -10,
    // which is 90 in the world; a mirror about the world origin would give -110.
    const PenSymmetry Symmetry(1);
    const cMat4 P = cMat4::Translation(100, 0, 0);
    VoxTreeBranch *B = RootVTree.Add("Scene", false, &P);
    cMeshConatainer m;
    MakeModel(m, "Gear.obj");
    B->MergeInstanceSymm(&m, cMat4::Translation(110, 0, 0));
    VoxTreeBranch *Model = ChildNamed(B, "Gear");
    ASSERT_NE(Model, nullptr);
    comms::cList<VoxTreeBranch *> Shown;
    RootVTree.CollectInstances(Model->Vob, Shown);
    ASSERT_EQ(Shown.Count(), 2);
    EXPECT_NEAR(Origin(Shown[1]->Tr).x, 90.0f, 1e-3f);
}

// A scale of 0 squeezes the model into a point and has no inverse. Unlike emptied parameters, this
// refusal is reported, with exactly one log line, and leaves no layer behind.
TEST_F(ModelInstances, CollapsingPlacementIsRefused) {
    VoxTreeBranch *B = RootVTree.Add("Scene", false, &cMat4::Identity);
    cMeshConatainer m;
    MakeModel(m, "Gear.obj");
    LogLines Log;
    B->MergeInstance(&m, cMat4::Scaling(0.0f));
    EXPECT_EQ(B->ChildObjects.Count(), 0);
    EXPECT_EQ(Log.Lines.size(), 1u);
}

} // namespace
