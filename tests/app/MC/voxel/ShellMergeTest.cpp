// Shell merges: slabs along the normals with walls on open borders, the treatment of negative
// objects without and with layers, and the symmetry copies.
#include "app/MC/voxel/MeshMerger.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "excomms/cMeshConatainer.h"
#include "tests/app/MC/ClosedMeshes.h"
#include "tests/app/MC/MergeMeshes.h"
#include "tests/app/MC/PenSymmetry.h"
#include "tests/app/MC/ShellMeshes.h"
#include "tests/app/MC/VoxTreeScene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using comms::cMat4;
using comms::cMeshConatainer;

// Region handed to CountInside. It has to hold the widest slabs counted here, x from -21 for a
// mirrored square up to 40 for the sheet of two quads, with z from -3 to 3.
const std::array<int, 3> Lo = {-30, -30, -30}, Hi = {50, 50, 30};

// Merges m without moving it and without splitting objects into layers. Object -1 takes the whole
// mesh; Mode 0 adds the shell and Mode 1 subtracts it. The arguments are reordered on the way,
// since the merge takes Mode before In and Out.
void Shell(VolumeObject &o, cMeshConatainer &m, float In, float Out, int Object = -1, int Mode = 0, int Type = 0) {
    cMat4 I = cMat4::Identity;
    o.MergeModelShell(m, I, Mode, In, Out, false, Type, Object);
}

// A solid box merged into o, everything inside it reading full.
void Fill(VolumeObject &o, const std::array<float, 3> &lo, const std::array<float, 3> &hi) {
    cMeshConatainer Box;
    // Callers put the faces at half voxels, so no sample lies on a face: 0.5 to 30.5 fills samples
    // 1..30.
    AddBox(Box, "Fill", lo, hi);
    MeshMerger m;
    m.AddRawMesh(Box, -1);
    m.Merge2(&o, MeshMerger::Union, false);
}

TEST(ShellMerge, SlabsOfAnOpenSquare) {
    // The square [2.5, 21.5]^2 at z = 0.5 faces +z; its samples lie on x, y = 3..21.
    struct Row {
        const char *Why;
        // Thickness in voxels against the normal (In) and along it (Out).
        float In, Out;
        // 19 columns in x times 19 in y times the layers in z, so a slab 4 thick holds 19 * 19 * 4
        // = 1444.
        int Count;     // inside samples
        // The slab runs from 0.5 - In to 0.5 + Out. In = 4 spans -3.5 to 0.5 and takes z = -3..0;
        // 2 on both sides spans -1.5 to 2.5 and takes -1..2. Not compared when Count is 0.
        int zLo, zHi;  // their z range
    } Rows[] = {
        {"4 below the front side", 4, 0, 19 * 19 * 4, -3, 0},
        {"3 above it", 0, 3, 19 * 19 * 3, 1, 3},
        {"2 on both sides", 2, 2, 19 * 19 * 4, -1, 2},
        {"no thickness adds nothing", 0, 0, 0, 0, 0},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        cMeshConatainer m;
        AddSquare(m, "Square", 2.5f, 21.5f, 0.5f);
        VolumeObject o;
        Shell(o, m, r.In, r.Out);
        const InsideCount c = CountInside(o, Lo, Hi);
        EXPECT_EQ(c.Count, r.Count);
        // An empty result has no bounds to compare. Asking for zero cells is stricter than asking
        // for zero inside samples, as cells full of empty samples would fail it.
        if (r.Count == 0) {
            EXPECT_EQ(o.Cells.elem_count(), 0);
            continue;
        }
        EXPECT_EQ(c.Lo, (std::array<int, 3>{3, 3, r.zLo}));
        EXPECT_EQ(c.Hi, (std::array<int, 3>{21, 21, r.zHi}));
        EXPECT_EQ(m.Positions[0], comms::cVec3(2.5f, 2.5f, 0.5f)) << "positions are not moved";
    }
}

// Half a voxel inside a wall the distance across the wall takes part, so the sample reads far
// below one at the same depth in the middle of the slab; without a wall it would not.
TEST(ShellMerge, WallsCloseBordersOfTheChosenPolygons) {
    // Two quads sharing the edge x = 21.5 (positions shared), each its own object.
    cMeshConatainer m;
    // Two steps of 19 in x and one in y: the quads cover x = 2.5..21.5 and 21.5..40.5, that is
    // samples 3..21 and 22..40.
    AddSheet(m, "Left", 2.5f, 2.5f, 2, 1, 19.0f, [](float, float) { return 0.5f; });
    // Becomes object 1, the index written into the second quad below.
    m.Objects.Add(comms::cObject{"Right", cMat4::Identity});
    // The second quad of the row belongs to the second object.
    m.Polys[5][2] = 1;
    struct Row {
        const char *Why;
        int Object;
        // Column 21 ends the left quad and column 40 the right one, so 21 shows that the right
        // quad was left out.
        int xHi;            // last inside column
        bool WallAtShared;  // whether x = 21 reads as next to a wall
    } Rows[] = {
        {"the whole sheet: the shared edge is inner", -1, 40, false},
        {"one object: the shared edge is its border", 0, 21, true},
        {"the other object", 1, 40, true},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        VolumeObject o;
        Shell(o, m, 4, 0, r.Object);
        const InsideCount c = CountInside(o, Lo, Hi);
        EXPECT_EQ(c.Hi[0], r.xHi);
        // Both samples lie 1.5 below the sheet, so only a nearby wall can set them apart. Middle
        // is the centre column of the chosen quad, 12 or 31; Edge is half a voxel from x = 21.5,
        // on the side the chosen quad lies.
        const int Middle = SampleAt(o, r.Object == 1 ? 31 : 12, 12, -1);
        const int Edge = SampleAt(o, r.Object == 1 ? 22 : 21, 12, -1);
        // High enough that a drop of 8000 at the wall can still leave the edge sample above the
        // inside limit of 32767.
        EXPECT_GT(Middle, 50000);
        if (r.WallAtShared) {
            EXPECT_LT(Edge, Middle - 8000);
            EXPECT_GT(Edge, 32767);
        } else {
            // Without a wall the two readings should agree; 1000 allows for small differences in
            // sampling.
            EXPECT_GE(Edge, Middle - 1000);
        }
    }
}

TEST(ShellMerge, ClosedMeshBecomesAHollowShell) {
    cMeshConatainer m;
    ToContainer(SphereMesh({0.3f, -0.2f, 0.1f}, 20.0f), m);
    VolumeObject o;
    Shell(o, m, 2, 2);
    VOCellCash Cache;
    int Wrong = 0, Checked = 0;
    // The outer face is at radius 22, so 26 on every side reaches past the 3-voxel band into empty
    // space.
    for (int z = -26; z <= 26; z++) {
        for (int y = -26; y <= 26; y++) {
            for (int x = -26; x <= 26; x++) {
                const float d = std::sqrt((x - 0.3f) * (x - 0.3f) + (y + 0.2f) * (y + 0.2f) + (z - 0.1f) * (z - 0.1f));
                const bool In = o.GetPreciseValue(x, y, z, Cache, false) > 32767;
                // The shell's faces lie at distances 18 and 22. Within 1 of the sphere a sample
                // must be inside and beyond 3 outside; the band between, such as d = 21.5, is not
                // judged, because flat facets and rounding can shift the result there.
                if (std::fabs(d - 20.0f) < 1.0f) {
                    Wrong += !In;
                } else if (std::fabs(d - 20.0f) > 3.0f) {
                    Wrong += In;
                } else {
                    continue;
                }
                Checked++;
            }
        }
    }
    EXPECT_EQ(Wrong, 0);
    // The scan visits 53^3 = 148877 samples, so this floor shows that most were judged and that
    // zero errors means something.
    EXPECT_GT(Checked, 100000);
    EXPECT_EQ(SampleAt(o, 0, 0, 0), 0) << "hollow";
}

// The target is full over [0.5, 30.5]^2 x [-8.5, 4.5]; a body square over [2.5, 21.5]^2 and a
// negative square over [23.5, 29.5]^2, both at z = 0.5, are shelled 4 below.
TEST(ShellMerge, ObjectTreatmentWithoutLayers) {
    struct Row {
        const char *Why;
        // False passes null names, giving the mesh without objects that the last three rows need.
        bool Objects;
        // Type picks how negative objects are treated, and Mode 0 adds while Mode 1 subtracts.
        // With types 1 and 2 the negative is cut in either mode; Mode then decides only for the
        // body.
        int Type, Mode;
        // The target starts full, so true can mean added or left alone. The rows that expect no
        // effect use Mode 1, where a shell that was merged after all would turn the samples false.
        bool BodyIn, NegIn;
    } Rows[] = {
        {"type 0 adds both", true, 0, 0, true, true},
        {"type 0 subtracts both", true, 0, 1, false, false},
        {"type 1 cuts the negative, adds the body", true, 1, 0, true, false},
        {"type 1 subtracting", true, 1, 1, false, false},
        {"type 2 cuts the negative, adds the body", true, 2, 0, true, false},
        {"type 2 subtracting", true, 2, 1, false, false},
        {"another type does nothing", true, 3, 1, true, true},
        {"no objects, type 0: shelled whole", false, 0, 1, false, false},
        {"no objects, type 1: nothing", false, 1, 1, true, true},
        {"no objects, type 2: nothing", false, 2, 1, true, true},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        cMeshConatainer m;
        AddSquare(m, r.Objects ? "Body" : nullptr, 2.5f, 21.5f, 0.5f);
        // The word in the name makes the object negative. The tests spell it in upper, mixed and
        // lower case, so the match must ignore case.
        AddSquare(m, r.Objects ? "Cut_NEGATIVE" : nullptr, 23.5f, 29.5f, 0.5f);
        VolumeObject o;
        Fill(o, {0.5f, 0.5f, -8.5f}, {30.5f, 30.5f, 4.5f});
        Shell(o, m, 4, 0, -1, r.Mode, r.Type);
        EXPECT_EQ(SampleAt(o, 12, 12, -1) > 32767, r.BodyIn);
        EXPECT_EQ(SampleAt(o, 26, 26, -1) > 32767, r.NegIn);
        // z = -6 is under the slab's bottom at -3.5 but still within the fill, which reaches down
        // to -8.5.
        EXPECT_GT(SampleAt(o, 12, 12, -6), 32767) << "below the slabs nothing changes";
    }
}

TEST(ShellMerge, DamagedStreamMergesNothing) {
    cMeshConatainer m;
    AddSquare(m, "Square", 2.5f, 21.5f, 0.5f);
    // A header whose first number promises nine corners, with no entry after it. The intact square
    // before it must not be merged either, so the stream has to be checked before any voxel is
    // written.
    m.Polys.Add(comms::cVec<int, 3>{{9, 0, 0}}); // runs past the end
    VolumeObject o;
    Shell(o, m, 4, 0);
    EXPECT_EQ(o.Cells.elem_count(), 0);
}

using ShellLayers = VoxTreeScene;

TEST_F(ShellLayers, SplitGivesEachObjectALayer) {
    struct Row {
        const char *Why;
        int Type;
        bool CutThrough;
        // Counts Other as well: type 1 adds Body and gives 2, type 0 adds Body and the negative
        // and gives 3.
        int Children;     // child layers of Target afterwards
        bool TargetCut;   // the hole carved from Target
        bool OtherCut;    // and from the other layer
    } Rows[] = {
        {"type 1 cuts the target only", 1, false, 2, true, false},
        {"type 1 cutting through the layers", 1, true, 2, true, true},
        {"type 0 gives the negative a layer of its own", 0, false, 3, false, false},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // gtest runs SetUp once per test, not once per row, so the scene is rebuilt by hand to
        // keep one row's layers out of the next.
        TearDown();
        SetUp();
        VoxTreeBranch *Target = RootVTree.Add("Target", false, &cMat4::Identity);
        ASSERT_NE(Target, nullptr);
        VoxTreeBranch *Other = Target->Add("Other", false, &cMat4::Identity);
        ASSERT_NE(Other, nullptr);
        // Both layers are full over the same region, so a hole carved in either one shows at the
        // same sample.
        Fill(*Target->Vob, {0.5f, 0.5f, -8.5f}, {30.5f, 30.5f, 4.5f});
        Fill(*Other->Vob, {0.5f, 0.5f, -8.5f}, {30.5f, 30.5f, 4.5f});
        // Two lambdas have different types even when they look alike. The unary plus turns each
        // into a plain function pointer, which gives the conditional one common type.
        cVoxelTool_Services::CutThroughVolumes = r.CutThrough ? +[] { return true; } : +[] { return false; };
        cMeshConatainer m;
        AddSquare(m, "Body", 2.5f, 21.5f, 0.5f);
        AddBox(m, "hole_Negative", {23.5f, 23.5f, -6.5f}, {28.5f, 28.5f, -1.5f});
        VolumeObject *Current = Other->Vob;
        // Other is made current rather than Target, so the check after the merge can tell whether
        // the current object was put back.
        CurVObj = Current;
        cMat4 I = cMat4::Identity;
        // The second pass must find the layers of the first. New ones each time would leave 3
        // children instead of 2 for type 1, and 5 instead of 3 for type 0.
        for (int Pass = 0; Pass < 2; Pass++) {
            Target->Vob->MergeModelShell(m, I, 0, 4, 0, true, r.Type, -1);
        }
        EXPECT_EQ(CurVObj, Current);
        ASSERT_EQ(Target->ChildObjects.Count(), r.Children) << "layers are reused";
        // Other was added first and holds index 0, so Body follows it.
        VoxTreeBranch *Body = Target->ChildObjects[1];
        EXPECT_TRUE(Body->Name == "Body");
        EXPECT_GT(SampleAt(*Body->Vob, 12, 12, -1), 32767);
        EXPECT_EQ(SampleAt(*Body->Vob, 12, 12, -6), 0) << "a shell, not a solid";
        // (26, 26, -4) is the middle of the negative box, 2.5 voxels from its sides, top and
        // bottom.
        EXPECT_EQ(SampleAt(*Target->Vob, 26, 26, -4) <= 32767, r.TargetCut);
        EXPECT_EQ(SampleAt(*Other->Vob, 26, 26, -4) <= 32767, r.OtherCut);
    }
}

// m leads from the mesh to the target's voxels whatever the target's world placement: the
// solid cut and the layers' shells land where m puts them.
TEST_F(ShellLayers, SplitFollowsTheMatrixInAPlacedLayer) {
    const cMat4 Place = cMat4::Scaling(0.25f) * cMat4::Translation(5, -3, 2);
    VoxTreeBranch *Target = RootVTree.Add("Target", false, &Place);
    ASSERT_NE(Target, nullptr);
    // Large enough to hold the hole both where the mesh has it and where the matrix moves it, so
    // the two places can be told apart.
    Fill(*Target->Vob, {0.5f, 0.5f, -8.5f}, {60.5f, 60.5f, 4.5f});
    cMeshConatainer m;
    AddSquare(m, "Body", 2.5f, 21.5f, 0.5f);
    AddBox(m, "hole_negative", {3.5f, 3.5f, -6.5f}, {8.5f, 8.5f, -1.5f});
    // Moves the hole from 3.5..8.5 to 23.5..28.5 and the square from 2.5..21.5 to 22.5..41.5 in x
    // and y.
    cMat4 Shift = cMat4::Translation(20, 20, 0);
    Target->Vob->MergeModelShell(m, Shift, 0, 4, 0, true, 1, -1);
    EXPECT_LE(SampleAt(*Target->Vob, 26, 26, -4), 32767) << "carved where m puts the hole";
    // The middle of the hole before the shift; it would be carved if the matrix were ignored.
    EXPECT_GT(SampleAt(*Target->Vob, 6, 6, -4), 32767);
    ASSERT_EQ(Target->ChildObjects.Count(), 1);
    VolumeObject &Body = *Target->ChildObjects[0]->Vob;
    // The new layer shares the target's placement, so the same voxel coordinates mean the same
    // place in both.
    EXPECT_TRUE(Body.Transform == Place);
    // Near the centre of the shifted square. The next check reads the centre of the unshifted one,
    // which must be empty.
    EXPECT_GT(SampleAt(Body, 32, 32, -1), 32767);
    EXPECT_EQ(SampleAt(Body, 12, 12, -1), 0);
}

TEST_F(ShellLayers, SplitWithoutALayerDoesNothing) {
    // Not attached to any branch of the tree, so there is no layer to hang the objects' layers on.
    // Neither the volume nor the tree may change.
    VolumeObject Loose;
    cMeshConatainer m;
    AddSquare(m, "Body", 2.5f, 21.5f, 0.5f);
    cMat4 I = cMat4::Identity;
    Loose.MergeModelShell(m, I, 0, 4, 0, true, 1, -1);
    EXPECT_EQ(Loose.Cells.elem_count(), 0);
    EXPECT_EQ(RootVTree.ChildObjects.Count(), 0);
}

TEST(ShellMergeSymm, OneShellPerSymmetryCopy) {
    struct Row {
        const char *Why;
        int Mask, Type;
        // The square lies wholly at positive x and y, so its mirrored copies never overlap and the
        // count simply multiplies: four copies give 4 * 1444 = 5776.
        int Copies;
    } Rows[] = {
        {"no symmetry", 0, 0, 1},
        {"mirror across x", 1, 0, 2},
        {"mirror across x and y", 3, 0, 4},
        {"symmetry type -1 is off", 3, -1, 1},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        const PenSymmetry Symmetry(r.Mask, r.Type);
        cMeshConatainer m;
        AddSquare(m, "Square", 2.5f, 21.5f, 0.5f);
        VolumeObject o;
        cMat4 World = cMat4::Identity;
        o.MergeModelShellSymm(m, World, false, 4, 0, false, 0, -1);
        EXPECT_EQ(CountInside(o, Lo, Hi).Count, r.Copies * 19 * 19 * 4);
        EXPECT_GT(SampleAt(o, 12, 12, -1), 32767);
        // The mirror of the sample above across x, a mirror that both rows with several copies
        // have switched on.
        EXPECT_EQ(SampleAt(o, -12, 12, -1) > 32767, (r.Copies > 1));
        // Subtracting the same copies again empties every slab.
        o.MergeModelShellSymm(m, World, true, 4, 0, false, 0, -1);
        EXPECT_EQ(CountInside(o, Lo, Hi).Count, 0);
    }
    // The tool's hooks are static and outlive the test, so they are put back for the tests that
    // follow.
    cVoxelTool_Services::ResetAll();
}

TEST(ShellMergeSymm, MeshWithoutPositionsDoesNothing) {
    cMeshConatainer m;
    VolumeObject o;
    cMat4 World = cMat4::Identity;
    o.MergeModelShellSymm(m, World, false, 4, 0, false, 0, -1);
    EXPECT_EQ(o.Cells.elem_count(), 0);
}

} // namespace
