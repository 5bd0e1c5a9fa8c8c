// Axial copies (transforms against Eigen, instances of a placed layer, merging into sub-layers,
// a degenerate axis), the box gizmo by mode and its centre, and the layer copies: instance
// commands, mirrored instances, half-density and empty copies, the hidden part as a layer,
// un-instancing and merging instances.
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelExport.h"
#include "tests/app/MC/MCTestField.h"
#include "tests/app/MC/PenSymmetry.h"
#include "tests/app/MC/VoxTreeScene.h"
#include "tests/app/MC/VoxelTestUtil.h"
#include "tests/support/vdb/VdbLevelSet.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "comms/render/cWidget.h"
#include "comms/widgets/cWidgets.h"

#include <Eigen/Geometry>

#include <array>
#include <cmath>
#include <string>
#include <vector>

using comms::cMat4;
using comms::cVec3;

namespace {

// Fixture for tests that change the tool's shared settings. Each test starts with four copies
// about the world Z axis, merged into the volume rather than made as instances, and with new
// instances going under their source.
class LayerClones : public VoxTreeScene {
protected:
    void SetUp() override {
        VoxTreeScene::SetUp();
        T::NumAxialClones = 4;
        T::MergeAxialAsInstances = false;
        T::InstInSubtree = true;
        m_VoxelSculptTool.SHandler.Pivot1 = {0, 0, 0};
        m_VoxelSculptTool.SHandler.Pivot2 = {0, 0, 10};
    }
    // Puts the shared settings back for later tests. The pivots return to (10, 10, 20) and (30,
    // 50, 60), not to the Z axis that SetUp chose, and the base class goes last because the tree
    // is still its own to take down.
    void TearDown() override {
        cVoxelExport_Services::ResetAll();
        T::NumAxialClones = 4;
        T::MergeAxialAsInstances = false;
        T::InstInSubtree = true;
        T::CurrentMode = 0;
        m_VoxelSculptTool.SHandler.Pivot1 = {10, 10, 20};
        m_VoxelSculptTool.SHandler.Pivot2 = {30, 50, 60};
        VoxTreeScene::TearDown();
    }
    using T = VoxelSculptTool;
};

// A meshed box of half size 6 around c in object space.
VoxTreeBranch *AddBox(VoxTreeBranch *Parent, const char *Name, cVec3 c, const cMat4 &Place = cMat4::Identity) {
    VoxTreeBranch *b = Parent->Add(Name, false, &Place);
    // d is the distance to the nearest face, positive inside and negative outside. With c = (20,
    // 0, 0), voxel (24, 0, 0) gives 6 - 4 = 2 and voxel (28, 0, 0) gives -2. Place moves only the
    // layer and has no part in the fill, so c must leave the box within the -40 to 40 range.
    FillField(*b->Vob, -40, 40, [&](int x, int y, int z) {
        const float d = std::min({6 - std::fabs(x - c.x), 6 - std::fabs(y - c.y), 6 - std::fabs(z - c.z)});
        return ToDensity(d);
    });
    MeshAll(*b->Vob);
    b->Vob->UpdateMesh(false);
    DropBackups(*b->Vob);
    return b;
}

// True where the interpolated density is above half of full scale, 32767.5. The point is in the
// object's own space, so a caller with a world point must first take it through the layer's
// inverse transform.
bool Inside(VolumeObject *o, cVec3 p) { return o->GetInterpValue(p, false) > 0.5f * 65535; }

std::string NameOf(const VoxTreeBranch *b) { return b->Name.cpchar(); }

// Carries a vector over to Eigen, so that expected positions come from other maths than the code
// under test.
Eigen::Vector3f E(cVec3 v) { return {v.x, v.y, v.z}; }

} // namespace

// The expected point is built in steps: place the probe, move P1 to the origin, turn by 360 * k /
// n degrees, move back. In the first row with k = 1, (3, -4, 5) is placed at (53, -4, 5) and
// turned by 90 degrees to (4, 53, 5).
TEST_F(LayerClones, AxialTransformsAreTheObjectsFollowedByTurnsAboutTheAxis) {
    struct Row {
        const char *Why;
        int n;
        cVec3 P1, P2;
        cMat4 Place;
        bool Relative;
    } Rows[] = {
        {"4 about world Z through the origin", 4, {0, 0, 0}, {0, 0, 10}, cMat4::Translation(50, 0, 0), false},
        {"3 about X through (0, 10, 0), a turned object", 3, {0, 10, 0}, {5, 10, 0},
         cMat4::RotationY(30) * cMat4::Translation(1, 2, 3), false},
        {"relative: the first is the identity", 6, {0, 0, 0}, {0, -3, 0}, cMat4::Translation(7, 0, 2), true},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        VoxTreeBranch *b = RootVTree.Add(r.Place, "L");
        CurVObj = b->Vob;
        T::NumAxialClones = r.n;
        m_VoxelSculptTool.SHandler.Pivot1 = r.P1;
        m_VoxelSculptTool.SHandler.Pivot2 = r.P2;
        DynArray<cMat4, 15> List;
        m_VoxelSculptTool.CollectAxialTransforms(List, r.Relative);
        ASSERT_EQ(List.Count(), r.n);
        // Only the direction of the axis counts, not its length. The last row's (0, -3, 0) becomes
        // (0, -1, 0), so its copies turn the opposite way from those about +Y.
        const Eigen::Vector3f Axis = E(r.P2 - r.P1).normalized();
        const cVec3 Probe(3, -4, 5);
        for (int k = 0; k < r.n; k++) {
            const cVec3 Placed = cVec3::TransformCoordinate(Probe, r.Place);
            const Eigen::Vector3f Want =
                Eigen::AngleAxisf(float(2 * M_PI * k / r.n), Axis) * (E(Placed) - E(r.P1)) + E(r.P1);
            // A relative transform stays in object space: placed afterwards it lands alike.
            const cVec3 Got = r.Relative ? cVec3::TransformCoordinate(cVec3::TransformCoordinate(Probe, List[k]), r.Place)
                                         : cVec3::TransformCoordinate(Probe, List[k]);
            EXPECT_LT((E(Got) - Want).norm(), 1e-5f * 100) << "copy " << k;
        }
    }
}

// Pivot1 stays at the origin, so a Pivot2 of (0, 0, 0) leaves an axis without direction. The
// transform list must then be empty, as it must for a count of zero or less, and applying the
// copies must leave the volume as it was in both the merging and the instance mode.
TEST_F(LayerClones, NoAxisOrNoCountMakesNoCopies) {
    VoxTreeBranch *b = AddBox(&RootVTree, "Rock", {20, 0, 0});
    CurVObj = b->Vob;
    struct Row {
        const char *Why;
        int n;
        cVec3 P2;
    } Rows[] = {{"coinciding ends", 4, {0, 0, 0}}, {"count 0", 0, {0, 0, 10}}, {"negative count", -2, {0, 0, 10}}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        T::NumAxialClones = r.n;
        m_VoxelSculptTool.SHandler.Pivot2 = r.P2;
        DynArray<cMat4, 15> List;
        m_VoxelSculptTool.CollectAxialTransforms(List, false);
        EXPECT_EQ(List.Count(), 0);
        for (bool AsInstances : {false, true}) {
            T::MergeAxialAsInstances = AsInstances;
            m_VoxelSculptTool.APPLY_AXIAL(b->Vob);
            EXPECT_EQ(RootVTree.ChildObjects.Count(), 1);
            EXPECT_TRUE(Inside(b->Vob, {20, 0, 0}));
            // With a valid axis and four copies, the half turn would fill this point from the box
            // at (20, 0, 0).
            EXPECT_FALSE(Inside(b->Vob, {-20, 0, 0}));
        }
    }
}

TEST_F(LayerClones, AxialInstancesOfAPlacedLayerLieOnTheCircleAboutTheAxis) {
    struct Row {
        const char *Why;
        cMat4 Place;
    } Rows[] = {{"at the identity", cMat4::Identity},
                {"moved to (50, 0, 0) and turned", cMat4::RotationZ(30) * cMat4::Translation(50, 0, 0)}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // Every row counts children and so needs an empty tree; copies left from the row before
        // would spoil the count.
        ClearTree();
        VoxTreeBranch *b = RootVTree.Add(r.Place, "Rock");
        CurVObj = b->Vob;
        T::MergeAxialAsInstances = true;
        m_VoxelSculptTool.APPLY_AXIAL(b->Vob);
        // The copies hang under the source, in turn order.
        ASSERT_EQ(b->ChildObjects.Count(), 3);
        const cVec3 Origin = cVec3::TransformCoordinate({0, 0, 0}, r.Place);
        // The source itself stands for turn 0, so a count of four adds three instances, and turn k
        // is found at child k - 1.
        for (int k = 1; k < 4; k++) {
            VoxTreeBranch *c = b->ChildObjects[k - 1];
            // An instance shares the source's volume and differs only in its transform.
            EXPECT_EQ(c->Vob, b->Vob);
            // Although the copy hangs under the source, its Tr holds the full placement and not an
            // offset from the parent. In the second row the origin lies at (50, 0, 0), so the
            // copies go to (0, 50, 0), (-50, 0, 0) and (0, -50, 0).
            EXPECT_TRUE(cMat4::Equals(c->Tr, r.Place * cMat4::RotationZ(90.0f * float(k)), 1e-4f)) << k;
            const cVec3 Want = cVec3::TransformCoordinate(Origin, cMat4::RotationZ(90.0f * float(k)));
            EXPECT_LT((cVec3::TransformCoordinate({0, 0, 0}, c->Tr) - Want).Length(), 1e-3f) << k;
        }
    }
}

// One call on the parent must also copy within the volumes of its children, each from its own box.
// All three layers sit at the identity, so object and world space agree here. A's box at (0, 20,
// 5) goes to (-20, 0, 5), (0, -20, 5) and (20, 0, 5), with z unchanged by the turns.
TEST_F(LayerClones, MergedAxialCopiesReachEverySubLayerThatIsNotAnInstance) {
    VoxTreeBranch *Top = AddBox(&RootVTree, "Top", {20, 0, 0});
    VoxTreeBranch *A = AddBox(Top, "A", {0, 20, 5});
    VoxTreeBranch *B = AddBox(Top, "B", {0, -20, -5});
    CurVObj = Top->Vob;
    m_VoxelSculptTool.APPLY_AXIAL(Top->Vob);
    for (VoxTreeBranch *x : {Top, A, B}) {
        SCOPED_TRACE(NameOf(x));
        const cVec3 c = x == Top ? cVec3(20, 0, 0) : x == A ? cVec3(0, 20, 5) : cVec3(0, -20, -5);
        for (int k = 0; k < 4; k++) {
            EXPECT_TRUE(Inside(x->Vob, cVec3::TransformCoordinate(c, cMat4::RotationZ(90.0f * float(k))))) << k;
        }
        // The boxes reach no nearer to the axis than 20 - 6 = 14, so the middle must stay empty.
        EXPECT_FALSE(Inside(x->Vob, {0, 0, 0}));
    }
}

// The rows run in order on one placer, and each depends on the state the row before left. From
// mode 21 to 22 the gizmo stays on and keeps its transform; going on to mode 30 with TransformMode
// 0 turns it off and resets the transform.
TEST_F(LayerClones, TheBoxGizmoIsOnByMode) {
    struct Row {
        int Mode, TransformMode;
        bool On;
    } Rows[] = {{21, 0, true}, {22, 1, true}, {30, 0, false}, {30, 1, true}, {39, 1, true}, {16, 1, false}};
    CubePlacer &P = m_VoxelSculptTool.CHandler.Placer;
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Mode * 10 + r.TransformMode);
        T::CurrentMode = r.Mode;
        T::TransformMode = r.TransformMode;
        // A transform other than the identity is planted before each call, so that a reset can be
        // told from a transform left alone.
        P.Transform3 = cMat4::Translation(1, 2, 3);
        const bool Was = P.Active;
        m_VoxelSculptTool.ProcessHandlers();
        EXPECT_EQ(P.Active, r.On);
        // Switching either way starts the transforms again; staying keeps them.
        EXPECT_EQ(cMat4::Equals(P.Transform3, cMat4::Identity, 0), Was != r.On);
    }
    // The fixture's TearDown puts back CurrentMode but not these three, so the test does it here.
    T::TransformMode = 1;
    P.Active = false;
    P.AutoSize = false;
}

TEST_F(LayerClones, TheBoxGizmoCentresOnTheFilledCellsOnceAndThenOnTheRememberedCentre) {
    VoxTreeBranch *b = RootVTree.Add(cMat4::Translation(100, 0, 0), "L");
    VOCellCash Cache;
    // Cells are 8 voxels wide, so x = 3 falls in cell 0 and x = 19 in cell 2. The filled cells
    // span 0 to 24 in x and 0 to 8 in y and z. Their middle is (12, 4, 4), which the layer's shift
    // of 100 takes to (112, 4, 4).
    b->Vob->SetPreciseValue(3, 3, 3, 65535, Cache);   // cell (0, 0, 0)
    b->Vob->SetPreciseValue(19, 3, 3, 65535, Cache);  // cell (2, 0, 0)
    MeshAll(*b->Vob);
    CurVObj = b->Vob;
    CubePlacer &P = m_VoxelSculptTool.CHandler.Placer;
    T::CurrentMode = 0;
    // Mode 0 has no box gizmo, so the layer must not be marked as centred; otherwise the later
    // call in mode 21 would take a centre that was never worked out.
    m_VoxelSculptTool.CentrifyCGizmo();
    EXPECT_FALSE(b->GizmoCenrtified);
    T::CurrentMode = 21;
    m_VoxelSculptTool.CentrifyCGizmo();
    EXPECT_LT((P.Center - cVec3(112, 4, 4)).Length(), 1e-4f);
    EXPECT_TRUE(b->GizmoCenrtified);
    // Once the layer is marked, the stored centre is used as it stands. It comes back as (1, 2, 3)
    // without the layer's shift of 100, so GizmoCenter is kept in world space.
    b->GizmoCenter = {1, 2, 3};
    m_VoxelSculptTool.CentrifyCGizmo();
    EXPECT_LT((P.Center - cVec3(1, 2, 3)).Length(), 1e-4f);
}

// Eye and Tail are there to show the position. Within the subtree the instance is appended after
// the existing child Eye, one level deeper; otherwise it goes in directly after its source, ahead
// of Tail, on the same level.
TEST_F(LayerClones, NewInstancePlacementFollowsInstInSubtree) {
    for (bool InSubtree : {true, false}) {
        SCOPED_TRACE(InSubtree);
        ClearTree();
        VoxTreeBranch *s = RootVTree.Add(cMat4::Identity, "Head");
        s->Add("Eye", false, &cMat4::Identity);
        RootVTree.Add(cMat4::Identity, "Tail");
        CurVObj = s->Vob;
        T::InstInSubtree = InSubtree;
        m_VoxelSculptTool.NewInstance();
        if (InSubtree) {
            ASSERT_EQ(s->ChildObjects.Count(), 2);
            EXPECT_EQ(NameOf(s->ChildObjects[1]), "Head_inst000");
            EXPECT_EQ(s->ChildObjects[1]->Level, s->Level + 1);
        } else {
            ASSERT_EQ(RootVTree.ChildObjects.Count(), 3);
            EXPECT_EQ(NameOf(RootVTree.ChildObjects[1]), "Head_inst000");
            EXPECT_EQ(RootVTree.ChildObjects[1]->Level, s->Level);
        }
    }
}

// The order of the factors decides where the mirror lies. Place * Scaling mirrors in the world, so
// an origin placed at (10, 5, 0) goes to (-10, 5, 0) for X. Scaling * Place mirrors in the layer's
// own space first, so the origin stays at (10, 5, 0) and only the shape flips.
TEST_F(LayerClones, MirrorInstancesAndInversion) {
    const cMat4 Place = cMat4::RotationY(40) * cMat4::Translation(10, 5, 0);
    struct Row {
        const char *Why;
        void (VoxelSculptTool::*Run)();
        cMat4 Want;
    } Rows[] = {{"mirror X after the placement", &VoxelSculptTool::NewMirrorX, Place * cMat4::Scaling(-1, 1, 1)},
                {"mirror Z after the placement", &VoxelSculptTool::NewMirrorZ, Place * cMat4::Scaling(1, 1, -1)},
                {"inverse after the placement", &VoxelSculptTool::NewInverse, Place * cMat4::Scaling(-1, -1, -1)},
                {"mirror instance without symmetry: the layer's own X", &VoxelSculptTool::NewMirrorInstance,
                 cMat4::Scaling(-1, 1, 1) * Place}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        ClearTree();
        VoxTreeBranch *s = RootVTree.Add(Place, "Arm");
        CurVObj = s->Vob;
        // Outside the subtree the copy is a sibling right after its source, which is why it is
        // looked up as the root's child 1.
        T::InstInSubtree = false;
        (m_VoxelSculptTool.*r.Run)();
        ASSERT_EQ(RootVTree.ChildObjects.Count(), 2);
        EXPECT_TRUE(cMat4::Equals(RootVTree.ChildObjects[1]->Tr, r.Want, 1e-4f));
    }
}

TEST_F(LayerClones, HalfDensityAndEmptyCopiesOfTheSpace) {
    VoxTreeBranch *s = AddBox(&RootVTree, "Head", {0, 0, 0}, cMat4::Translation(5, 0, 0));
    // The symmetry centre must follow the change of density: (4, 6, 8) becomes (2, 3, 4) when the
    // scale doubles.
    const PenSymmetry Symmetry(0, 0, cVec3(4, 6, 8));
    // The call returns false although it adds a layer, so the new layer is found through the tree,
    // right after its source. It also becomes the current one.
    EXPECT_FALSE(s->CloneDegrade());
    ASSERT_EQ(RootVTree.ChildObjects.Count(), 2);
    VoxTreeBranch *d = RootVTree.ChildObjects[1];
    EXPECT_EQ(NameOf(d), "Head_degrade");
    EXPECT_TRUE(cMat4::Equals(d->Vob->Transform, s->Vob->Transform * cMat4::Scaling(2), 1e-5f));
    EXPECT_LT((GeneralPen::SymmCenter - cVec3(2, 3, 4)).Length(), 1e-6f);
    EXPECT_TRUE(Inside(d->Vob, {0, 0, 0})) << "the surface is voxelised at half density";
    EXPECT_EQ(CurVObj, d->Vob);

    // The copy is taken from s, not from the layer now current. It goes in right after s and
    // pushes the half-density layer to index 2. It takes over the transform but no cells, and
    // asking the root for such a copy gives null.
    VoxTreeBranch *e = s->CloneSpaceVT();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(NameOf(e), "Head_space_copy");
    EXPECT_EQ(RootVTree.ChildObjects[1], e);
    EXPECT_TRUE(cMat4::Equals(e->Vob->Transform, s->Vob->Transform, 0));
    EXPECT_EQ(e->Vob->Cells.elem_count(), 0);
    EXPECT_EQ(RootVTree.CloneSpaceVT(), nullptr);
}

TEST_F(LayerClones, TheHiddenPartBecomesALayerOnlyWhenThereIsOne) {
    VoxTreeBranch *s = AddBox(&RootVTree, "Head", {0, 0, 0});
    EXPECT_EQ(s->SeparateHidden(), nullptr);
    EXPECT_EQ(RootVTree.ChildObjects.Count(), 1);
    VoxTreeBranch *h = AddBox(&RootVTree, "Other", {10, 0, 0});
    // Other's volume is lent as the hidden part and still belongs to its own layer.
    s->Vob->HiddenObject = h->Vob;
    VoxTreeBranch *n = s->SeparateHidden();
    // Cleared before the assertions, because a failing ASSERT leaves the test at once and would
    // let teardown meet two layers that point to one volume.
    s->Vob->HiddenObject = nullptr;
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(NameOf(n), "Head_Hidden");
    EXPECT_EQ(RootVTree.ChildObjects[1], n);
    EXPECT_TRUE(Inside(n->Vob, {10, 0, 0}));
    // Other's box spans 4 to 16 in x and Head's spans -6 to 6, so the origin tells them apart: the
    // new layer must hold the hidden part alone.
    EXPECT_FALSE(Inside(n->Vob, {0, 0, 0}));
}

TEST_F(LayerClones, UnInstancingRenamesAndHandsTheSharedObjectOver) {
    VoxTreeBranch *Owner = AddBox(&RootVTree, "Rock", {0, 0, 0});
    VoxTreeBranch *I1 = Owner->Clone(false, nullptr, true, false, cMat4::Translation(30, 0, 0), false);
    VoxTreeBranch *I2 = Owner->Clone(false, nullptr, true, false, cMat4::Translation(0, 30, 0), false);
    ASSERT_NE(I2, nullptr);
    VolumeObject *Shared = Owner->Vob;
    EXPECT_EQ(NameOf(I1), "Rock_inst000");
    // The instance gets a volume of its own with the same content, and "_inst" drops out of its
    // name.
    I1->UnIstance(true);
    EXPECT_EQ(NameOf(I1), "Rock_000");
    EXPECT_NE(I1->Vob, Shared);
    EXPECT_TRUE(Inside(I1->Vob, {0, 0, 0}));
    // When the owner leaves, the shared volume is not copied for the remaining instance. It passes
    // to I2, which stops being an instance, and the volume's transform must then be that of its
    // new owner.
    Owner->UnIstance(true);
    EXPECT_FALSE(I2->Instance);
    EXPECT_EQ(I2->Vob, Shared);
    EXPECT_TRUE(cMat4::Equals(Shared->Transform, I2->Tr, 0));
}

// Only S and its instance share a volume. Alone must keep the very same object, not an equal copy,
// along with its link to a hidden part, while the shared pair must end with two volumes.
TEST_F(LayerClones, UnInstanceAllLeavesUnsharedObjectsAsTheyWere) {
    VoxTreeBranch *Alone = AddBox(&RootVTree, "Alone", {0, 0, 0});
    VoxTreeBranch *Hid = AddBox(&RootVTree, "Hid", {5, 0, 0});
    VoxTreeBranch *S = AddBox(&RootVTree, "Shared", {0, 0, 0});
    VoxTreeBranch *I = S->Clone(false, nullptr, true, false, cMat4::Translation(20, 0, 0), false);
    VolumeObject *AloneObj = Alone->Vob;
    AloneObj->HiddenObject = Hid->Vob;
    AloneObj->IsCached = false;
    CurVObj = AloneObj;
    m_VoxelSculptTool.UnInstanceAll();
    EXPECT_EQ(Alone->Vob, AloneObj);
    EXPECT_EQ(AloneObj->HiddenObject, Hid->Vob);
    EXPECT_NE(S->Vob, I->Vob);
    EXPECT_FALSE(I->Instance);
    // Hid still owns that volume, so the link is cut before the tree is taken down.
    AloneObj->HiddenObject = nullptr;
}

TEST_F(LayerClones, MergingThreeChildlessInstancesLeavesOneLayerWithTheirUnion) {
    VoxTreeBranch *A = AddBox(&RootVTree, "Rock", {0, 0, 0});
    AddBox(&RootVTree, "Keep", {0, 0, 0});
    A->Clone(false, nullptr, true, false, cMat4::Translation(20, 0, 0), false);
    A->Clone(false, nullptr, true, false, cMat4::Translation(0, 20, 0), false);
    ASSERT_EQ(RootVTree.ChildObjects.Count(), 4);
    CurVObj = A->Vob;
    m_VoxelSculptTool.MergeAllInstancesLikeThis();
    // Merged layers leave the tree in this cleanup, so the children can be counted only after it.
    RootVTree.ProcessNodeCleanup();
    ASSERT_EQ(RootVTree.ChildObjects.Count(), 2);
    // Making the last instance current made it the owner, so it is the one kept.
    VoxTreeBranch *C = RootVTree.ChildObjects[0];
    EXPECT_FALSE(C->Instance);
    EXPECT_EQ(NameOf(RootVTree.ChildObjects[1]), "Keep");
    // The layer that remains has its own placement, while the points to test are in the world, and
    // Inside wants object space.
    const auto InWorld = [C](cVec3 p) { return Inside(C->Vob, cVec3::TransformCoordinate(p, C->InvTr)); };
    for (cVec3 p : {cVec3(0, 0, 0), cVec3(20, 0, 0), cVec3(0, 20, 0)}) {
        EXPECT_TRUE(InWorld(p)) << p.x << " " << p.y;
    }
    // The boxes stand at the origin, at 20 along x and at 20 along y. Filled space here would mean
    // that the two shifts had been added together.
    EXPECT_FALSE(InWorld({20, 20, 0}));
}

// Follows one selection through its states. When widgets are made, the bind point sets CurrPos;
// while the same point stays handled, a changed CurrPos is carried back to the bind point. Each
// step relies on the state left by the step before.
TEST_F(LayerClones, WidgetsStandOnTheHandledPointAndARebuildFollowsAnotherPoint) {
    T::CurrentMode = 32;
    T::ApplyToWholeCurve = false;
    SplineBox &Box = m_VoxelSculptTool.CurvesBox;
    Box.CurCurve = 0, Box.CurPoint = 0, Box.DragState = 0;
    T::BindPoint.Pos = {1, 2, 3};
    m_VoxelSculptTool.ProcessHandlers();
    ASSERT_NE(T::MoveTool, nullptr);
    EXPECT_NE(T::ScaleTool, nullptr);
    EXPECT_EQ(T::RotTool, nullptr) << "the rotate widget only with ApplyToWholeCurve";
    EXPECT_LT((T::CurrPos - cVec3(1, 2, 3)).Length(), 1e-6f);
    // The same key keeps the widgets; another point makes them again at its bind point.
    const comms::cWidget *Kept = T::MoveTool;
    m_VoxelSculptTool.ProcessHandlers();
    EXPECT_EQ(T::MoveTool, Kept);
    // The selection has to change along with the bind point, since widgets are made anew only for
    // another point.
    Box.CurPoint = 1;
    T::BindPoint.Pos = {4, 5, 6};
    m_VoxelSculptTool.ProcessHandlers();
    EXPECT_LT((T::CurrPos - cVec3(4, 5, 6)).Length(), 1e-6f);
    // A drag of the move widget carries the bind point.
    T::HandlerStateChanged = 0;
    // Writing CurrPos directly acts as a drag of the widget. The handled point is unchanged, so
    // the next call moves the bind point and raises HandlerStateChanged.
    T::CurrPos = {7, 5, 6};
    m_VoxelSculptTool.ProcessHandlers();
    EXPECT_LT((T::BindPoint.Pos - cVec3(7, 5, 6)).Length(), 1e-6f);
    EXPECT_EQ(T::HandlerStateChanged, 1);
    // A drag in progress on the curve itself takes the widgets away, although the point is still
    // selected.
    Box.DragState = 1;
    m_VoxelSculptTool.ProcessHandlers();
    EXPECT_EQ(T::MoveTool, nullptr);
    EXPECT_EQ(T::ScaleTool, nullptr);
    Box.CurCurve = Box.CurPoint = -1, Box.DragState = 0;
    m_VoxelSculptTool.ResetHandlers();
    EXPECT_EQ(T::BindPoint.Pos.Length(), 0);
}

TEST_F(LayerClones, AWidgetGrabTakesAnUndoStepExceptInTransposeMode) {
    VoxTreeBranch *b = RootVTree.Add(cMat4::Identity, "L");
    CurVObj = LastUsedVO = b->Vob;
    SplineBox &Box = m_VoxelSculptTool.CurvesBox;
    for (int Mode : {32, 16}) {
        SCOPED_TRACE(Mode);
        // Both rows make the widget in mode 32 and only then switch to the mode under test, so the
        // grab is the same and the mode alone decides about the undo step.
        T::CurrentMode = 32;
        Box.CurCurve = 0, Box.CurPoint = 0, Box.DragState = 0;
        m_VoxelSculptTool.ProcessHandlers();
        ASSERT_NE(T::MoveTool, nullptr);
        T::CurrentMode = Mode;
        // Cleared just before the grab, so that a value of true can only come from the call that
        // follows.
        SomethingVODropped = false;
        comms::cWidgets::SetCapture(T::MoveTool);
        ASSERT_TRUE(T::MoveTool->IsCaptured());
        m_VoxelSculptTool.ProcessHandlers();
        EXPECT_EQ(SomethingVODropped, Mode != 16);
        comms::cWidgets::ReleaseCapture();
        m_VoxelSculptTool.ResetHandlers();
        T::CurrentMode = 0;
        // Running once more without capture and in mode 0 lets the handler see the release, so the
        // next row starts with a fresh grab.
        m_VoxelSculptTool.ProcessHandlers();
    }
    Box.CurCurve = Box.CurPoint = -1;
}

// The merged volume is checked against a union built separately from meshes. The box centre is
// sqrt(14 * 14 + 3 * 3), about 14.3, from the axis. Centres 60 degrees apart are equally far from
// each other, which is less than the box width of 16, so neighbours overlap and a plain sum of
// volumes would be too large.
TEST_F(LayerClones, MergedAxialUnionMatchesOpenVdbUnionOfThePlacedBoxes) {
    // A box of half size 8 whose centre is 14 off the axis: neighbouring copies overlap.
    const cVec3 c(14, 3, 0);
    const float h = 8;
    VoxTreeBranch *b = RootVTree.Add(cMat4::Identity, "Rock");
    FillField(*b->Vob, -40, 40, [&](int x, int y, int z) {
        return ToDensity(std::min({h - std::fabs(x - c.x), h - std::fabs(y - c.y), h - std::fabs(z - c.z)}));
    });
    MeshAll(*b->Vob);
    b->Vob->UpdateMesh(false);
    DropBackups(*b->Vob);
    CurVObj = b->Vob;
    T::NumAxialClones = 6;
    m_VoxelSculptTool.APPLY_AXIAL(b->Vob);
    MeshAll(*b->Vob);
    VdbLevelSet Ours;
    Ours.FromDensity(*b->Vob, 4);

    VdbLevelSet Peer;
    for (int k = 0; k < 6; k++) {
        const cMat4 R = cMat4::RotationZ(60.0f * float(k));
        std::vector<std::array<float, 3>> P;
        for (int i = 0; i < 8; i++) {
            // The bits of i choose the side in x, y and z. Corner 5 has bits 0 and 2 set, which
            // gives (22, -5, 8) before the turn.
            const cVec3 q = cVec3::TransformCoordinate(
                c + cVec3((i & 1) != 0 ? h : -h, (i & 2) != 0 ? h : -h, (i & 4) != 0 ? h : -h), R);
            P.push_back({q.x, q.y, q.z});
        }
        // Two triangles per face, with indices in the corner order above. All are wound to face
        // outwards, and a turn does not change that; a new corner order would need a new table.
        const std::vector<std::array<uint32_t, 3>> Tris = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6},
                                                           {0, 1, 4}, {1, 5, 4}, {2, 6, 3}, {3, 6, 7},
                                                           {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
        VdbLevelSet One;
        One.FromMesh(P, Tris, 3);
        if (k == 0) {
            Peer.CopyFrom(One);
        } else {
            Peer.Union(One);
        }
    }
    const double Want = Peer.Volume();
    // One box holds 16 * 16 * 16 = 4096 voxels. Five boxes can reach 20480 at most, so a larger
    // volume proves that the sixth copy is there.
    EXPECT_GT(Want, 5.0 * 16 * 16 * 16) << "the copies overlap but are six";
    EXPECT_NEAR(Ours.Volume(), Want, 0.03 * Want);
}
