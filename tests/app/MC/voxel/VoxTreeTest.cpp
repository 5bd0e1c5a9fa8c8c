// The voxel layer tree: naming, adding with reuse and parent space, finding owners and
// instances, copies and instances by Clone, transforms of shared objects, the walk, and the
// hooks through which the voxel engine reaches the tree.
#include "tests/app/MC/VoxTreeScene.h"

#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelMeshServices.h"

#include <string>
#include <vector>

using comms::cMat4;
using comms::cVec3;

namespace {

// Drives the layer tree through its global root: tests add branches under RootVTree, clone them,
// and read back names, links, levels, matrices and the object list VTree. A clone either gets an
// object of its own or shares that of its source. Where branches share one object, the owner has
// Instance false, and the object's Transform follows that owner's Tr. RootVTree, VTree, CurVObj
// and the service hooks are global, so the exact counts expected here need a tree and an object
// list that start empty. The closing test reaches the same tree through the hooks of the store,
// cache and undo services.
class VoxTree : public VoxTreeScene {};

std::string NameOf(const VoxTreeBranch *b) { return b->Name.cpchar(); }

// Returns plain strings so that one comparison checks the number, the names and the order of the
// children together, and a failure prints both lists.
std::vector<std::string> ChildNames(const VoxTreeBranch *b) {
    std::vector<std::string> Out;
    for (int i = 0; i < b->ChildObjects.Count(); i++) {
        Out.push_back(NameOf(b->ChildObjects[i]));
    }
    return Out;
}

void ExpectNear(const cMat4 &a, const cMat4 &b) { EXPECT_TRUE(cMat4::Equals(a, b, 1e-5f)); }

// Gives the volume some content in cell (0, 0, 0), which the copy test later looks up in the copy.
void FillCell(VolumeObject *o) {
    VOCellCash Cache;
    o->SetPreciseValue(3, 3, 3, 40000, Cache);
}

} // namespace

TEST_F(VoxTree, RootIsTheFirstNodeAndLaterNodesCountUp) {
    EXPECT_EQ(NameOf(&RootVTree), "Root");
    // The counter is read instead of assumed, because nodes made earlier in the same process have
    // moved it. With Before at 7 the nodes are Volume7 and Volume8 and the counter ends at 9.
    const int Before = VObjGUID;
    VoxTreeBranch a, b;
    EXPECT_EQ(NameOf(&a), "Volume" + std::to_string(Before));
    EXPECT_EQ(NameOf(&b), "Volume" + std::to_string(Before + 1));
    EXPECT_EQ(VObjGUID, Before + 2);
}

TEST_F(VoxTree, AddMakesANamedChildWithItsOwnObjectAndReusesByName) {
    const cMat4 m = cMat4::Translation(1, 2, 3);
    VoxTreeBranch *a = RootVTree.Add("Stone", true, &m);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ParentBranch, &RootVTree);
    EXPECT_EQ(a->Level, 1);
    ASSERT_NE(a->Vob, nullptr);
    EXPECT_EQ(VTree.Count(), 1);
    EXPECT_EQ(std::string(a->Vob->LayerName.cpchar()), "Stone");
    EXPECT_EQ(a->VobID, int(a->Vob->ObjectId));
    EXPECT_EQ(CurVObj, a->Vob);
    ExpectNear(a->Vob->Transform, m);
    // Tr and InvTr are stored separately, so the product shows that both were set from the same
    // matrix.
    ExpectNear(a->Tr * a->InvTr, cMat4::Identity);

    EXPECT_EQ(RootVTree.Add("Stone", true, nullptr), a) << "reuse returns the child of that name";
    EXPECT_EQ(VTree.Count(), 1);
    // With the second argument false an equal name is no reason for reuse: a second branch called
    // Stone appears with its own object. Names among siblings are therefore not unique after Add.
    VoxTreeBranch *b = RootVTree.Add("Stone", false, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);
    EXPECT_EQ(VTree.Count(), 2);
    EXPECT_EQ(ChildNames(&RootVTree), (std::vector<std::string>{"Stone", "Stone"}));
}

TEST_F(VoxTree, AChildWithoutMatrixStartsInASoundParentSpace) {
    // The parent needs a matrix other than the identity, otherwise a child that ignored its parent
    // would pass as well.
    const cMat4 Scaled = cMat4::Scaling(0.5f) * cMat4::Translation(4, 0, 0);
    VoxTreeBranch *p = RootVTree.Add("Parent", false, &Scaled);
    ASSERT_NE(p, nullptr);
    VoxTreeBranch *c = p->Add("Child", false, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Level, 2);
    ExpectNear(c->Tr, Scaled);
    ExpectNear(c->Vob->Transform, Scaled);
    // The root shows no object: its children start at the identity.
    VoxTreeBranch *d = RootVTree.Add(nullptr, false, nullptr);
    ASSERT_NE(d, nullptr);
    ExpectNear(d->Tr, cMat4::Identity);
    EXPECT_EQ(std::string(d->Vob->LayerName.cpchar()), NameOf(d)) << "the default name";
}

TEST_F(VoxTree, FindSkipsInstancesAndCollectInstancesListsEveryNode) {
    VoxTreeBranch *a = RootVTree.Add("A", false, &cMat4::Identity);
    VoxTreeBranch *b = RootVTree.Add("B", false, &cMat4::Identity);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The third argument makes the clone share the source's object, the fourth puts it below the
    // source instead of beside it.
    VoxTreeBranch *Inst = b->Clone(false, nullptr, true, true, cMat4::Translation(5, 0, 0), false);
    ASSERT_NE(Inst, nullptr);
    // Making the instance current handed ownership to it.
    EXPECT_FALSE(Inst->Instance);
    EXPECT_TRUE(b->Instance);
    // The search passes over branches marked Instance, so b is not returned although it comes
    // before its clone in the tree.
    EXPECT_EQ(RootVTree.find(b->Vob), Inst);
    EXPECT_EQ(RootVTree.find(nullptr), nullptr);
    comms::cList<VoxTreeBranch *> L;
    // This list has no such filter. Inst is a child of b, so b comes first.
    RootVTree.CollectInstances(b->Vob, L);
    ASSERT_EQ(L.Count(), 2);
    EXPECT_EQ(L[0], b);
    EXPECT_EQ(L[1], Inst);
    EXPECT_EQ(cVoxelMesh_Services::FindLayer(a->Vob), a);
    EXPECT_STREQ(cVoxelMesh_Services::LayerName(a), "A");
}

TEST_F(VoxTree, CopiesAreNamedUniquelyFromTheSourceName) {
    VoxTreeBranch *Head = RootVTree.Add("Head", false, &cMat4::Identity);
    ASSERT_NE(Head, nullptr);
    FillCell(Head->Vob);
    VoxTreeBranch *c0 = Head->Clone(false, nullptr, false, false, cMat4::Identity, false);
    ASSERT_NE(c0, nullptr);
    // This copy goes directly behind Head and pushes c0 back, which is why number 001 stands
    // before 000 in the child list below.
    VoxTreeBranch *c1 = Head->Clone(false, nullptr, false, false, cMat4::Identity, false);
    ASSERT_NE(c1, nullptr);
    // The source is itself a copy named Head_copy000. Cut at the suffix it gives Head again, and
    // as 000 and 001 are taken the result is Head_copy002, not a name with two suffixes.
    VoxTreeBranch *c2 = c0->Clone(false, nullptr, false, false, cMat4::Identity, false);
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(NameOf(c0), "Head_copy000");
    EXPECT_EQ(NameOf(c1), "Head_copy001");
    EXPECT_EQ(NameOf(c2), "Head_copy002") << "the name is cut at the suffix first";
    // Each copy lands right after its source.
    EXPECT_EQ(ChildNames(&RootVTree),
              (std::vector<std::string>{"Head", "Head_copy001", "Head_copy000", "Head_copy002"}));
    EXPECT_NE(c0->Vob, Head->Vob);
    EXPECT_EQ(VTree.Count(), 4);
    // The first flag is false so that the lookup does not create the cell it is meant to find.
    EXPECT_NE(c0->Vob->GetCell(0, 0, 0, false, false, false), nullptr) << "cells are copied";
    EXPECT_EQ(CurVObj, c2->Vob) << "the copy becomes current";
}

TEST_F(VoxTree, AnInstanceReproducesTheSubtreeSharingObjects) {
    VoxTreeBranch *s = RootVTree.Add("Body", false, &cMat4::Identity);
    ASSERT_NE(s, nullptr);
    VoxTreeBranch *k1 = s->Add("Arm", false, &cMat4::Identity);
    VoxTreeBranch *k2 = s->Add("Leg", false, &cMat4::Identity);
    ASSERT_NE(k1, nullptr);
    ASSERT_NE(k2, nullptr);
    std::vector<int> Modes;
    // The hook is a plain function pointer, so its lambda cannot capture Modes and reaches it
    // through this static pointer, which has to be set before Clone runs.
    static std::vector<int> *Seen;
    Seen = &Modes;
    cVoxelTool_Services::SetCurrentMode = [](int Mode, bool) { Seen->push_back(Mode); };
    const cMat4 m = cMat4::Translation(10, 0, 0);
    VoxTreeBranch *n = s->Clone(true, nullptr, true, false, m, true);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(NameOf(n), "Body_inst000");
    EXPECT_EQ(n->Vob, s->Vob);
    ASSERT_EQ(n->ChildObjects.Count(), 2);
    EXPECT_EQ(n->ChildObjects[0]->Vob, k1->Vob);
    EXPECT_EQ(n->ChildObjects[1]->Vob, k2->Vob);
    EXPECT_EQ(n->ChildObjects[0]->ParentBranch, n);
    EXPECT_EQ(n->ChildObjects[0]->Level, 2);
    // The children get the same matrix on the right as the copied branch itself, so the whole
    // subtree moves as one. With k2 at the identity, the new Leg sits at m.
    ExpectNear(n->ChildObjects[1]->Tr, k2->Tr * m);
    ExpectNear(n->Tr, s->Tr * m);
    // Six branches now hang below the root, but they share the three objects of Body, Arm and Leg.
    EXPECT_EQ(VTree.Count(), 3) << "instances add no object";
    ASSERT_FALSE(Modes.empty());
    // Just the last mode set is checked, so Clone may pass through others before it.
    EXPECT_EQ(Modes.back(), 22);
}

TEST_F(VoxTree, AsChildPutsTheCopyUnderItsSource) {
    VoxTreeBranch *s = RootVTree.Add("S", false, &cMat4::Identity);
    ASSERT_NE(s, nullptr);
    VoxTreeBranch *n = s->Clone(true, nullptr, true, true, cMat4::Scaling(-1, 1, 1), false);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->ParentBranch, s);
    EXPECT_EQ(n->Level, 2);
    EXPECT_EQ(s->ChildObjects.Count(), 1);
    EXPECT_EQ(RootVTree.ChildObjects.Count(), 1);
}

// Copied children sit one level below the copy, also when the copy goes under its source.
TEST_F(VoxTree, AsChildCopiesKeepTheLevelsOfTheirPlaces) {
    VoxTreeBranch *s = RootVTree.Add("S", false, &cMat4::Identity);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->Add("K", false, &cMat4::Identity), nullptr);
    VoxTreeBranch *n = s->Clone(true, nullptr, false, true, cMat4::Identity, false);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->ParentBranch, s);
    EXPECT_EQ(n->Level, 2);
    // Exactly one child, the copy of K. The new branch is by now a child of s too and must not be
    // taken for one of the children to copy, or it would end up containing itself.
    ASSERT_EQ(n->ChildObjects.Count(), 1);
    EXPECT_EQ(n->ChildObjects[0]->ParentBranch, n);
    EXPECT_EQ(n->ChildObjects[0]->Level, 3);
    EXPECT_EQ(s->ChildObjects.Count(), 2);
}

TEST_F(VoxTree, TheRootCannotBeCloned) {
    EXPECT_EQ(RootVTree.Clone(true, nullptr, false, false, cMat4::Identity, false), nullptr);
    EXPECT_EQ(RootVTree.ChildObjects.Count(), 0);
}

TEST_F(VoxTree, TransformsOfAllInstancesChangeTogether) {
    VoxTreeBranch *s = RootVTree.Add("S", false, &cMat4::Identity);
    ASSERT_NE(s, nullptr);
    VoxTreeBranch *n = s->Clone(false, nullptr, true, false, cMat4::Translation(0, 5, 0), false);
    ASSERT_NE(n, nullptr);
    VolumeObject *o = s->Vob;
    // Taken by value, since the next call overwrites both branch matrices.
    const cMat4 sTr = s->Tr, nTr = n->Tr;
    const cMat4 m = cMat4::Scaling(2.0f);
    // Here the matrix goes on the left of each branch's Tr, while Clone puts its matrix on the
    // right. Swapping the order would change where n ends up, because n has an offset.
    RootVTree.ApplyTransformToInstances(m, o);
    ExpectNear(s->Tr, m * sTr);
    ExpectNear(n->Tr, m * nTr);
    ExpectNear(n->Tr * n->InvTr, cMat4::Identity);
    // The owner is looked up instead of assumed to be s, because cloning hands ownership on and
    // the object's matrix must match the owner's.
    VoxTreeBranch *Owner = RootVTree.find(o);
    ASSERT_NE(Owner, nullptr);
    ExpectNear(o->Transform, Owner->Tr);
}

TEST_F(VoxTree, MakingAnInstanceCurrentMakesItTheOwner) {
    VoxTreeBranch *s = RootVTree.Add("S", false, &cMat4::Identity);
    ASSERT_NE(s, nullptr);
    VoxTreeBranch *n = s->Clone(false, nullptr, true, false, cMat4::Translation(3, 0, 0), false);
    ASSERT_NE(n, nullptr);
    // The two branches have different matrices, so the checks after each switch would catch an
    // object that kept the matrix of its previous owner.
    VolumeObject::SetCur(s);
    EXPECT_FALSE(s->Instance);
    EXPECT_TRUE(n->Instance);
    ExpectNear(s->Vob->Transform, s->Tr);
    VolumeObject::SetCur(n);
    EXPECT_TRUE(s->Instance);
    EXPECT_FALSE(n->Instance);
    ExpectNear(n->Vob->Transform, n->Tr);
}

TEST_F(VoxTree, TheWalkListsVisibleNodesInPreOrder) {
    VoxTreeBranch *a = RootVTree.Add("A", false, &cMat4::Identity);
    VoxTreeBranch *a1 = a->Add("A1", false, &cMat4::Identity);
    // Scaling one axis by -1 turns the handedness round, and the walk is expected to mark such a
    // branch as Inverted.
    const cMat4 Mirror = cMat4::Scaling(-1, 1, 1);
    VoxTreeBranch *b = RootVTree.Add("B", false, &Mirror);
    ASSERT_TRUE(a != nullptr && a1 != nullptr && b != nullptr);
    DynArray<VORenderQueue> L;
    cVoxelPick_Services::FillVisList(L);
    ASSERT_EQ(L.Count(), 3);
    EXPECT_EQ(L[0].Branch, a);
    EXPECT_EQ(L[1].Branch, a1);
    EXPECT_EQ(L[2].Branch, b);
    EXPECT_TRUE(b->Inverted);
    EXPECT_FALSE(a->Inverted);
    a->Visible = false;
    // L still holds the three entries from before, so a count of 1 also shows that the list is
    // refilled from scratch.
    cVoxelPick_Services::FillVisList(L);
    ASSERT_EQ(L.Count(), 1) << "a hidden node hides its subtree";
    EXPECT_EQ(L[0].Branch, b);

    DynArray<VoxTreeBranch *, 15> All;
    CollectChildVO(&RootVTree, &All);
    // This collection takes in the start node and ignores visibility: Root, A, A1 and B, although
    // A is still hidden.
    ASSERT_EQ(All.Count(), 4);
    EXPECT_EQ(All[0], &RootVTree);
    EXPECT_EQ(All[2], a1);
    EXPECT_TRUE(IsNameUniq(&RootVTree, nullptr));
    // Names are compared through the whole subtree, not just among the root's children: A1 lies
    // one level deeper.
    EXPECT_FALSE(IsNameUniq(&RootVTree, "A1"));
    EXPECT_TRUE(IsNameUniq(&RootVTree, "C"));
}

// The store and cache hooks the tree answers: volumes read without a tree get one flat layer
// each (never a second one), the cache's rescaling reaches every layer showing the volume.
TEST_F(VoxTree, StoreAndCacheHooks) {
    const cMat4 m = cMat4::Translation(0, 4, 0);
    VolumeObject *v = cVoxelStore_Services::AddSpace(m, "Loaded");
    ASSERT_NE(v, nullptr);
    // AddSpace makes the volume but no branch, so the layer has to come from AddFlatBranch.
    EXPECT_EQ(RootVTree.ChildObjects.Count(), 0);
    cVoxelStore_Services::AddFlatBranch(v);
    cVoxelStore_Services::AddFlatBranch(v);
    ASSERT_EQ(RootVTree.ChildObjects.Count(), 1);
    VoxTreeBranch *b = RootVTree.ChildObjects[0];
    EXPECT_STREQ(b->Name.cpchar(), "Loaded");
    EXPECT_EQ(b->Vob, v);
    EXPECT_EQ(b->Level, 1);
    ExpectNear(b->Tr, m);
    VolumeObject *r = cVoxelStore_Services::AddToRoot();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(RootVTree.ChildObjects.Count(), 2);
    EXPECT_EQ(RootVTree.ChildObjects[1]->Vob, r);

    // A second branch on the same volume is needed to see that the cache hooks below reach both.
    VoxTreeBranch *i = b->Clone(false, nullptr, true, false, cMat4::Identity, false);
    ASSERT_NE(i, nullptr);
    cVoxelCache_Services::ScaleInstances(v, 0.5f);
    ExpectNear(b->Tr, cMat4::Scaling(0.5f) * m);
    ExpectNear(i->Tr, cMat4::Scaling(0.5f) * m);
    cVoxelCache_Services::SetProxyScale(v, 0.25f);
    EXPECT_FLOAT_EQ(b->ProxyScale, 0.25f);
    EXPECT_FLOAT_EQ(i->ProxyScale, 0.25f);
    EXPECT_FLOAT_EQ(cVoxelCache_Services::GetProxyScale(v), 0.25f);
    cMat4 t;
    EXPECT_TRUE(cVolumeUndo_Services::BranchTransform(v, t));
    // A volume that no branch shows has no matrix to report, so the hook answers false.
    VolumeObject Loose;
    EXPECT_FALSE(cVolumeUndo_Services::BranchTransform(&Loose, t));
}
