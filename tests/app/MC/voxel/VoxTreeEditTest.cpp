// Editing the voxel layer tree: the reflected members and class masks, deleting layers now and
// at the next walk with the hand-over of shared objects, moving layers by handle, unique names,
// the removal of unused objects, the panel strip's commands, and a randomised run that checks
// the tree's invariants after every step.
#include "tests/app/MC/VoxTreeScene.h"

#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/DragMetadata.h"
#include "comms/core/cStr.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using comms::cMat4;
using comms::cVec3;

namespace {

// Adds nothing of its own to VoxTreeScene. The tests and helpers below work on the globals
// RootVTree, VTree, CurVObj and LastUsedVO, so a layer's creation or selection early in a test
// decides what later calls see.
class VoxTreeEdit : public VoxTreeScene {};

// Counts captured log lines by a piece of their text, so rewording the refusal message brings the
// count to zero. The count is cumulative over the captured lines, so a test expects 1, then 2.
int Refusals() {
    return int(std::count_if(LogLines::Lines.begin(), LogLines::Lines.end(),
                             [](const std::string &l) { return l.find("without an inverse") != std::string::npos; }));
}

// Passes an explicit identity matrix, so the new layer does not take its parent's space as it may
// when the matrix is null. The check is not fatal: on failure the caller still receives the null
// pointer.
VoxTreeBranch *Layer(const char *Name, VoxTreeBranch *Parent = &RootVTree) {
    VoxTreeBranch *b = Parent->Add(Name, false, &cMat4::Identity);
    EXPECT_NE(b, nullptr);
    return b;
}

// Clones b so that both layers show one object, the clone shifted by dx along X. Tests that need b
// to be the owner afterwards call b's SelectCurrent, which turns the clone into the instance.
VoxTreeBranch *InstanceOf(VoxTreeBranch *b, float dx) {
    VoxTreeBranch *i = b->Clone(false, nullptr, true, false, cMat4::Translation(dx, 0, 0), false);
    EXPECT_NE(i, nullptr);
    return i;
}

// Lists the direct children in their order, not the whole subtree, so one comparison checks both
// which layers remain and where they stand.
std::vector<std::string> Names(const VoxTreeBranch *b) {
    std::vector<std::string> Out;
    for (int i = 0; i < b->ChildObjects.Count(); i++) {
        Out.push_back(b->ChildObjects[i]->Name.cpchar());
    }
    return Out;
}

// Compares addresses without reading through o, so it can also be asked about an object that may
// have been deleted.
bool InList(const VolumeObject *o) {
    for (int i = 0; i < VTree.Count(); i++) {
        if (VTree[i] == o) {
            return true;
        }
    }
    return false;
}

// ChangeParent and Approve take a layer as an integer; this is the layer's address in that form.
intptr_t Handle(const VoxTreeBranch *b) { return reinterpret_cast<intptr_t>(b); }

// The tree's invariants; Settled also asks that every listed object is shown by a layer or is
// the current, the last used object or a hidden companion (true right after
// RemoveUnusedVObjects). Answers the first broken one, "" when all hold.
std::string Broken(bool Settled) {
    DynArray<VoxTreeBranch *, 15> All;
    // The collected list starts with the root itself, so the root's children have their links
    // checked too. The root is no one's child, which is why its own level and parent are tested
    // separately.
    CollectChildVO(&RootVTree, &All);
    if (RootVTree.Level != 0 || RootVTree.ParentBranch != nullptr) {
        return "root";
    }
    // Number of non-instance layers for each object that a layer shows.
    std::unordered_map<VolumeObject *, int> Owners;
    for (int i = 0; i < All.Count(); i++) {
        VoxTreeBranch *b = All[i];
        for (int k = 0; k < b->ChildObjects.Count(); k++) {
            const VoxTreeBranch *c = b->ChildObjects[k];
            if (c->ParentBranch != b || c->Level != b->Level + 1) {
                return std::string("link or level of ") + c->Name.cpchar();
            }
        }
        // Tr and InvTr are stored separately, so code that writes one must renew the other. The
        // tolerance of 1e-4 leaves room for rounding built up over many compounded placements.
        if (!cMat4::Equals(b->InvTr * b->Tr, cMat4::Identity, 1e-4f)) {
            return std::string("InvTr of ") + b->Name.cpchar();
        }
        // A layer may lack an object; its links and matrices have been checked by now, and the
        // remaining rules concern the object.
        if (b->Vob == nullptr) {
            continue;
        }
        if (!InList(b->Vob)) {
            return std::string("object of ") + b->Name.cpchar() + " is not in VTree";
        }
        if (b->VobID != int(b->Vob->ObjectId)) {
            return std::string("VobID of ") + b->Name.cpchar();
        }
        // An instance adds 0 but still creates the entry. An object shown by two instances and no
        // owner therefore ends at 0 and is reported below, just like one with two owners.
        Owners[b->Vob] += b->Instance ? 0 : 1;
    }
    for (const auto &[o, n] : Owners) {
        if (n != 1) {
            return "an object with " + std::to_string(n) + " owners";
        }
    }
    if (Settled) {
        for (int i = 0; i < VTree.Count(); i++) {
            VolumeObject *o = VTree[i];
            // A companion has no layer of its own; it is known by another listed object's
            // HiddenObject pointing at it, hence the inner scan over the list.
            bool Companion = false;
            for (int k = 0; k < VTree.Count(); k++) {
                Companion = Companion || VTree[k]->HiddenObject == o;
            }
            if (Owners.count(o) == 0 && o != CurVObj && o != LastUsedVO && !Companion) {
                return "an object without a layer";
            }
        }
    }
    return "";
}

} // namespace

// ---- reflection

TEST_F(VoxTreeEdit, MembersAreRegisteredInOrderWithTheirFlags) {
    struct Row {
        const char *Name;
        bool Hidden, NotSaved;
        unsigned Mask;
    };
    std::vector<Row> Rows;
    static const char *const Tr[16] = {"Tr0", "Tr1", "Tr2",  "Tr3",  "Tr4",  "Tr5",  "Tr6",  "Tr7",
                                       "Tr8", "Tr9", "Tr10", "Tr11", "Tr12", "Tr13", "Tr14", "Tr15"};
    for (const char *n : Tr) {
        // The matrix floats are hidden in the interface yet saved, and their full mask makes them
        // pass in each mode.
        Rows.push_back({n, true, false, ~0u});
    }
    const std::vector<Row> Rest = {
        {"171115", false, true, ~0u},       {"OpenState", false, false, ~0u},  {"Visible", false, false, ~0u},
        {"VoxSurf", false, true, ~0u},      {"Root", false, false, ~0u},       {"+", false, false, ~0u},
        {"Name", true, false, ~0u},         {"Level", true, false, ~0u},       {"VobID", true, false, ~0u},
        {"GizmoCenrtified", true, false, ~0u}, {"GizmoCenter.x", true, false, ~0u},
        {"GizmoCenter.y", true, false, ~0u}, {"GizmoCenter.z", true, false, ~0u}, {"InCache", true, false, ~0u},
        {"Instance", true, false, ~0u},     {"CacheName", true, false, ~0u},   {"ExData", true, false, ~0u},
        {"ProxyScale", true, false, ~0u},   {"ChildObjects", false, false, 1u},
    };
    // 16 matrix floats and these 19 rows make the 35 members expected below. A member that is
    // added, removed or moved needs the same change here.
    Rows.insert(Rows.end(), Rest.begin(), Rest.end());

    VoxTreeBranch b;
    b.RegisterMembers();
    EXPECT_STREQ(b.GetClassName(), "VoxTreeBranch");
    EXPECT_STREQ(b.ChildObjects.GetClassName(), "ClassArray.VoxTreeBranch");
    OneClassStorage *s = b.GetClassStorage();
    ASSERT_NE(s, nullptr);
    // Fatal, because the loop indexes both the members and Rows up to 35.
    ASSERT_EQ(s->Members.Count(), 35);
    for (int i = 0; i < 35; i++) {
        const OneClassMemberStorage *m = s->Members[i];
        SCOPED_TRACE(Rows[size_t(i)].Name);
        EXPECT_STREQ(m->Name, Rows[size_t(i)].Name);
        EXPECT_EQ(m->Invisible, Rows[size_t(i)].Hidden);
        EXPECT_EQ(m->NotSaved, Rows[size_t(i)].NotSaved);
        EXPECT_EQ(m->Mask, Rows[size_t(i)].Mask);
    }
    // The matrix floats are Tr's, in storage order.
    b.Tr = cMat4::Translation(7, 8, 9);
    // Elements 12 to 14 hold the translation, so Translation(7, 8, 9) puts 8 in Tr13, and Tr15 is
    // the corner element 1.
    EXPECT_FLOAT_EQ(b.GetFloatField("Tr13", 0), 8.0f);
    EXPECT_FLOAT_EQ(b.GetFloatField("Tr15", 0), 1.0f);
    // A fresh node starts at the identity.
    VoxTreeBranch *u = RootVTree.CreateUniqSpace(true, "_x");
    ASSERT_NE(u, nullptr);
    EXPECT_TRUE(u->Tr == cMat4::Identity);
    EXPECT_TRUE(u->InvTr == cMat4::Identity);
    // CreateUniqSpace returns a layer that hangs nowhere in the tree, so the test has to delete
    // it.
    delete u;
    BaseClass *e = b.new_element();
    ASSERT_NE(dynamic_cast<VoxTreeBranch *>(e), nullptr);
    // The child array must point back at the new element that contains it, not at b, from which
    // the element was requested.
    EXPECT_EQ(static_cast<VoxTreeBranch *>(e)->ChildObjects.GetParent(), e);
    delete e;
}

TEST_F(VoxTreeEdit, TheClassMaskShowsChildrenOnlyForOpenNodesWithChildren) {
    // ChildObjects has mask 1 and the other 34 members have a full mask. Masks 8 and 2 share no
    // bit with 1, so 34 elements remain; mask 3 does, giving 35, as does the full mask in store
    // mode. A closed node with children (8) thus differs from an open one without them (2), though
    // both leave ChildObjects out.
    struct Row {
        bool Open, Child, Store;
        unsigned Mask;
        int Elements;
    } Rows[] = {
        {false, true, false, 8, 34}, {true, true, false, 3, 35},  {true, false, false, 2, 34},
        {false, false, true, ~0u, 35}, {true, true, true, ~0u, 35},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(testing::Message() << r.Open << r.Child << r.Store);
        VoxTreeBranch b;
        b.OpenState = r.Open;
        if (r.Child) {
            // The child goes straight into the array instead of through Add, so no volume object
            // is made for it.
            b.ChildObjects.Add(new VoxTreeBranch);
        }
        VoxTreeBranch::StoreMode = r.Store;
        EXPECT_EQ(b.GetClassMask(), r.Mask);
        EXPECT_EQ(b.GetAmountOfElements(), r.Elements);
        // StoreMode belongs to the class, not to b, so it must be put back before the next row or
        // test. The checks above do not return on failure, so this line is reached.
        VoxTreeBranch::StoreMode = false;
    }
}

// ---- adding

TEST_F(VoxTreeEdit, AMatrixWithoutInverseIsRefusedAndLogged) {
    LogLines Log;
    // A Y scale of 0 makes the determinant 0, so no inverse exists and the InvTr * Tr rule could
    // not be kept with this matrix.
    const cMat4 Flat = cMat4::Scaling(1, 0, 1);
    VoxTreeBranch *a = RootVTree.Add(Flat, "Flat");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->Tr == cMat4::Identity);
    EXPECT_TRUE(a->InvTr == cMat4::Identity);
    EXPECT_EQ(Refusals(), 1);

    const cMat4 Parent = cMat4::Translation(3, 0, 0);
    VoxTreeBranch *p = RootVTree.Add("P", false, &Parent);
    VoxTreeBranch *c = p->Add("C", false, &Flat);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(cMat4::Equals(c->Tr, Parent, 1e-6f)) << "the parent's space instead";
    EXPECT_TRUE(cMat4::Equals(c->InvTr * c->Tr, cMat4::Identity, 1e-5f));
    // One more than before: adding P with a proper matrix logs nothing, and adding C logs once.
    EXPECT_EQ(Refusals(), 2);
    EXPECT_EQ(Broken(false), "");
}

// The parent object's space is taken when its matrices carry the Y axis back to y in (0.9,
// 1.1) with a length below 1.1.
TEST_F(VoxTreeEdit, AChildStartsInItsParentsSpaceOnlyWhenItsMatricesAgree) {
    // Transform is a shift by 2 and InvTransform undoes the shift and then scales, so the Y axis
    // comes back with length InvScale. 1.05 lies within (0.9, 1.1) and the child takes the
    // parent's space; 1.2 is too long and 0.85 too short, so it starts at the identity.
    struct Row {
        float InvScale;
        bool Parents;
    } Rows[] = {{1.0f, true}, {1.05f, true}, {1.2f, false}, {0.85f, false}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.InvScale);
        const cMat4 M = cMat4::Translation(2, 0, 0);
        VoxTreeBranch *p = RootVTree.Add("P", false, &M);
        ASSERT_NE(p, nullptr);
        // Only the object's inverse is altered; its Transform keeps the shift by 2, which makes
        // the pair disagree for every InvScale other than 1.
        p->Vob->InvTransform = cMat4::Translation(-2, 0, 0) * cMat4::Scaling(r.InvScale);
        // Both ways of creating a child without giving a matrix, Add and Insert, must decide
        // alike.
        for (int Form = 0; Form < 2; Form++) {
            VoxTreeBranch *c = nullptr;
            if (Form == 0) {
                c = p->Add(nullptr, false, nullptr);
            } else {
                ASSERT_TRUE(p->Insert(0));
                // Insert reports success but not the layer, so the new child is fetched from the
                // index it was given, in front of the one made by Add.
                c = p->ChildObjects[0];
            }
            ASSERT_NE(c, nullptr);
            EXPECT_TRUE(cMat4::Equals(c->Tr, r.Parents ? M : cMat4::Identity, 1e-6f));
        }
    }
}

TEST_F(VoxTreeEdit, InsertPlacesANewLayerOrRefusesABadIndex) {
    VoxTreeBranch *a = Layer("A");
    Layer("B");
    const int Objects = VTree.Count();
    VolumeObject *Cur = CurVObj;
    // With two children, 3 and -1 are out of range. A refused call must leave the object list and
    // the current object as they were, which the next two checks confirm.
    EXPECT_FALSE(RootVTree.Insert(3));
    EXPECT_FALSE(RootVTree.Insert(-1));
    EXPECT_EQ(VTree.Count(), Objects) << "nothing is left behind";
    EXPECT_EQ(CurVObj, Cur);
    ASSERT_TRUE(RootVTree.Insert(1));
    ASSERT_EQ(RootVTree.ChildObjects.Count(), 3);
    VoxTreeBranch *n = RootVTree.ChildObjects[1];
    EXPECT_EQ(RootVTree.ChildObjects[0], a);
    EXPECT_EQ(n->Level, 1);
    EXPECT_EQ(CurVObj, n->Vob);
    EXPECT_EQ(Broken(true), "");
}

// ---- deleting

TEST_F(VoxTreeEdit, DeletingTheOnlyLayerChangesNothing) {
    VoxTreeBranch *a = Layer("A");
    Layer("Empty")->Vob = nullptr; // a layer without an object does not count
    // Clearing Vob above left the object of Empty in the list, second after A's. It is taken out
    // so that the count of 1 below stands for A's object alone.
    VTree.DelElement(1);
    a->Del();
    EXPECT_EQ(RootVTree.ChildObjects.Count(), 2);
    EXPECT_EQ(VTree.Count(), 1);
    EXPECT_EQ(RootVTree.Del(), 0) << "nor does deleting the root";
    EXPECT_EQ(RootVTree.ChildObjects.Count(), 2);
}

TEST_F(VoxTreeEdit, DeletingAnOwnerHandsItsObjectToAnInstance) {
    VoxTreeBranch *a = Layer("A");
    Layer("B");
    VoxTreeBranch *i = InstanceOf(a, 5);
    a->SelectCurrent(); // a owns again
    ASSERT_FALSE(a->Instance);
    ASSERT_TRUE(i->Instance);
    VolumeObject *o = a->Vob;
    a->Del();
    // A clone is placed right after its source, so the order was A, the instance, B; deleting A
    // leaves the instance first rather than last.
    EXPECT_EQ(Names(&RootVTree), (std::vector<std::string>{i->Name.cpchar(), "B"}));
    EXPECT_FALSE(i->Instance);
    EXPECT_EQ(CurVObj, o);
    EXPECT_EQ(VoxTreeBranch::Current(), i);
    EXPECT_TRUE(cMat4::Equals(o->Transform, cMat4::Translation(5, 0, 0), 1e-6f)) << "placed by the instance";
    // The object has a new owner, so the clean-up must find a layer showing it and leave it in the
    // list.
    RemoveUnusedVObjects();
    EXPECT_TRUE(InList(o));
    EXPECT_EQ(Broken(true), "");
}

TEST_F(VoxTreeEdit, DeletingAnOwnerWithoutInstancesDeletesItsSubtreesObjects) {
    VoxTreeBranch *a = Layer("A");
    Layer("A1", a);
    Layer("A2", a);
    VoxTreeBranch *b = Layer("B");
    VoxTreeBranch *bi = InstanceOf(b, 1);
    // Makes A current, so that deleting it forces the choice of another current layer.
    a->SelectCurrent();
    a->Del();
    // A, A1, A2 and B brought four objects, and B's instance shares B's. Deleting A takes three of
    // them, leaving B's.
    EXPECT_EQ(VTree.Count(), 1);
    EXPECT_EQ(VTree[0], b->Vob);
    EXPECT_EQ(VoxTreeBranch::Current(), b) << "the first remaining layer";
    EXPECT_EQ(CurVObj, b->Vob);
    EXPECT_TRUE(bi->Instance);
    EXPECT_EQ(Broken(true), "");
}

// An owner deep inside the deleted subtree whose object an instance outside it shows: the
// instance becomes the owner, now and at the next walk alike.
TEST_F(VoxTreeEdit, DeletingASubtreeHandsDeepOwnersOver) {
    for (int Deferred = 0; Deferred < 2; Deferred++) {
        SCOPED_TRACE(Deferred);
        // Each pass rebuilds the same tree from nothing, so immediate and deferred deletion are
        // judged on equal starting states.
        ClearTree();
        ClearScene();
        VoxTree_InstallHooks();
        VoxTreeBranch *a = Layer("A");
        VoxTreeBranch *a1 = Layer("A1", a);
        VoxTreeBranch *a11 = Layer("A11", a1);
        VoxTreeBranch *b = Layer("B");
        // The second argument places the clone under B, outside the subtree to be deleted. Its
        // shift of 3 along Y tells its placement apart from that of A11.
        VoxTreeBranch *Outside = a11->Clone(false, b, true, false, cMat4::Translation(0, 3, 0), false);
        ASSERT_NE(Outside, nullptr);
        ASSERT_EQ(Outside->ParentBranch, b);
        a11->SelectCurrent();
        ASSERT_TRUE(Outside->Instance);
        VolumeObject *o = a11->Vob;
        if (Deferred != 0) {
            // Marking alone removes nothing. The walk below drops marked layers because its third
            // argument, which asks to keep them, is false.
            SetDestroyState(a);
            DynArray<VORenderQueue> L;
            RootVTree.ProcessNode(L, false, false);
        } else {
            a->DelNoUndo();
        }
        EXPECT_EQ(Names(&RootVTree), (std::vector<std::string>{"B"}));
        EXPECT_FALSE(Outside->Instance);
        // Looking the object up in the tree must lead to its new owner, as must the Transform,
        // which becomes the heir's shift by (0, 3, 0).
        EXPECT_EQ(RootVTree.find(o), Outside);
        EXPECT_TRUE(cMat4::Equals(o->Transform, Outside->Tr, 1e-6f));
        RemoveUnusedVObjects();
        EXPECT_TRUE(InList(o));
        EXPECT_EQ(Broken(true), "");
        VolumeObject::SetCur(Outside); // finds its owner
        EXPECT_EQ(CurVObj, o);
    }
}

TEST_F(VoxTreeEdit, MarkedLayersGoAtTheNextWalk) {
    VoxTreeBranch *a = Layer("A");
    VoxTreeBranch *h = Layer("Hidden");
    VoxTreeBranch *h1 = Layer("H1", h);
    Layer("H2", h);
    VoxTreeBranch *c = Layer("C");
    h->Visible = false;
    // The clone becomes a sibling of C and shows the same object, so it is there to inherit it
    // when the marked C is dropped.
    VoxTreeBranch *ci = c->Clone(false, nullptr, true, false, cMat4::Translation(1, 0, 0), false);
    c->SelectCurrent();
    SetDestroyState(h1);
    SetDestroyState(c);
    EXPECT_TRUE(h1->DestroyState);
    DynArray<VORenderQueue> L;
    // Kept and skipped while asked to keep them.
    // Level + 1 of A, Hidden, H2 and the instance.
    EXPECT_EQ(RootVTree.ProcessNode(L, false, true), 2 + 2 + 3 + 2);
    EXPECT_EQ(RootVTree.ChildObjects.Count(), 4);
    EXPECT_EQ(h->ChildObjects.Count(), 2);
    // A visible-only walk still drops the marked child of a hidden layer.
    L.Clear();
    // Just A and the instance of C are visible and unmarked, each at level 1, so the sum is 2 + 2
    // = 4. Hidden and H2 add nothing.
    EXPECT_EQ(RootVTree.ProcessNode(L, true, false), 4);
    ASSERT_EQ(L.Count(), 2);
    EXPECT_EQ(L[0].Branch, a);
    EXPECT_EQ(L[1].Branch, ci);
    EXPECT_EQ(Names(h), (std::vector<std::string>{"H2"}));
    EXPECT_EQ(RootVTree.ChildObjects.Count(), 3) << "C went";
    EXPECT_FALSE(ci->Instance) << "its instance owns the object";
    // The settled form is not asked for here: H1 is gone from the tree, but RemoveUnusedVObjects
    // has not yet run to clear objects left without a layer.
    EXPECT_EQ(Broken(false), "");

    SetDestroyState(h);
    // Drops marked layers without filling a render list. Hidden takes H2 along, leaving A and the
    // former instance of C.
    RootVTree.ProcessNodeCleanup();
    EXPECT_EQ(RootVTree.ChildObjects.Count(), 2);
    RemoveUnusedVObjects();
    EXPECT_EQ(Broken(true), "");
}

// Each clone lands right after A, so the order is A, Hidden, Shown. Taking the first instance
// found would choose Hidden; the expected heir is the visible one further on, and the object moves
// to its placement, a shift by 2.
TEST_F(VoxTreeEdit, CheckInstanceRemovingPrefersAVisibleHeir) {
    VoxTreeBranch *a = Layer("A");
    VoxTreeBranch *Shown = InstanceOf(a, 2);
    VoxTreeBranch *Hidden = InstanceOf(a, 1); // listed before Shown
    a->SelectCurrent();
    Hidden->Visible = false;
    a->CheckInstanceRemoving();
    EXPECT_FALSE(a->Instance) << "only for a marked owner";
    // Set directly rather than through SetDestroyState, so the hand-over is tested on this one
    // layer without a walk or a deletion.
    a->DestroyState = true;
    a->CheckInstanceRemoving();
    EXPECT_TRUE(a->Instance);
    EXPECT_FALSE(Shown->Instance);
    EXPECT_TRUE(Hidden->Instance);
    EXPECT_TRUE(cMat4::Equals(a->Vob->Transform, Shown->Tr, 1e-6f));
}

TEST_F(VoxTreeEdit, TheFullWalkListsHiddenCompanions) {
    VoxTreeBranch *a = Layer("A");
    VolumeObject *Companion = cVoxelStore_Services::AddSpace(cMat4::Identity, "hidden");
    ASSERT_NE(Companion, nullptr);
    a->Vob->HiddenObject = Companion;
    a->SelectCurrent();
    DynArray<VORenderQueue> L;
    // The companion adds a second list entry, carrying the branch of the layer whose object points
    // to it, but nothing to the sum: A at level 1 still gives 2.
    EXPECT_EQ(RootVTree.ProcessNode(L, false, false), 2);
    ASSERT_EQ(L.Count(), 2);
    EXPECT_EQ(L[1].VObj, Companion);
    EXPECT_EQ(L[1].Branch, a);
    L.Clear();
    RootVTree.ProcessNode(L, true, false);
    EXPECT_EQ(L.Count(), 1);
    // A's object is current and now no object is the last used one, so the HiddenObject link is
    // all that can keep the companion listed.
    LastUsedVO = nullptr;
    RemoveUnusedVObjects();
    EXPECT_TRUE(InList(Companion));
}

// ---- moving, handles, lists

TEST_F(VoxTreeEdit, ChangeParentMovesByHandle) {
    VoxTreeBranch *a = Layer("A");
    VoxTreeBranch *a1 = Layer("A1", a);
    VoxTreeBranch *a11 = Layer("A11", a1);
    VoxTreeBranch *b = Layer("B");
    // The rows run in order on one tree, each starting from the state the previous one left. The
    // repeated moves to B bring A1 back under a layer, so that the following row shows a real
    // change to the top level.
    struct Row {
        VoxTreeBranch *Moved;
        intptr_t To;
        VoxTreeBranch *Parent;
        const char *Why;
    } Rows[] = {
        {a1, Handle(b), b, "under a listed layer, its subtree's levels follow"},
        {a1, Handle(a11), b, "not into its own subtree"},
        {a1, Handle(a1), b, "not under itself"},
        {a1, 0, &RootVTree, "0 names the top level"},
        {a1, Handle(b), b, ""},
        {a1, Handle(&RootVTree), &RootVTree, "the root lists no object, so it is not a handle"},
        {a1, Handle(b), b, ""},
        {a1, intptr_t(12345), &RootVTree, "a handle naming no layer"},
        {&RootVTree, Handle(b), nullptr, "the root stays"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // The return value is 0 for moves and refusals alike, so the parent pointer and the
        // invariants are what tell them apart.
        EXPECT_EQ(r.Moved->ChangeParent(r.To), 0);
        EXPECT_EQ(r.Moved->ParentBranch, r.Parent);
        EXPECT_EQ(Broken(false), "");
    }
    // A moved layer is appended to its new parent's children, so A1 ends up after B.
    EXPECT_EQ(Names(&RootVTree), (std::vector<std::string>{"A", "B", "A1"}));
    int k = -1;
    // FindParent also stores the child's index in k, here 0, and sets k to -1 when it finds no
    // parent, as for the root.
    EXPECT_EQ(FindParent(&RootVTree, a11, k), a1);
    EXPECT_EQ(k, 0);
    EXPECT_EQ(FindParent(&RootVTree, &RootVTree, k), nullptr);
    EXPECT_EQ(k, -1);
    // A11 travelled along when A1 was moved, so A1 still holds it and A no longer does.
    EXPECT_TRUE(find_ptr(a1, a11));
    EXPECT_FALSE(find_ptr(a, a11));
    EXPECT_EQ(VoxTreeBranch::Approve(Handle(a11)), a11);
    EXPECT_EQ(VoxTreeBranch::Approve(0), nullptr);
}

TEST_F(VoxTreeEdit, InstancesSelectionAndSubtreeFields) {
    VoxTreeBranch *a = Layer("A");
    VoxTreeBranch *b = Layer("B");
    VoxTreeBranch *i = InstanceOf(a, 4);
    comms::cList<VoxTreeBranch *> L;
    // B is put in beforehand to show that ListInstancesLikeThis replaces the list's contents. The
    // result includes the layer asked, along with its instance.
    L.Add(b);
    a->ListInstancesLikeThis(L);
    ASSERT_EQ(L.Count(), 2);
    EXPECT_EQ(L[0], a);
    EXPECT_EQ(L[1], i);

    b->Selected = i->Selected = true;
    // Selecting A clears the marks on the other layers and makes it the owner again, which the
    // field checks below depend on.
    a->SelectCurrent();
    EXPECT_TRUE(a->Selected);
    EXPECT_FALSE(b->Selected || i->Selected);
    EXPECT_FALSE(a->Instance);
    EXPECT_EQ(CurVObj, a->Vob);

    // The object is changed behind the layer's back and VobID is set wrong, so the next two calls
    // have something to bring up to date. SetupVOMat copies cache state and placement from the
    // object to its owner, and SetVIDS renews the identifiers over the subtree.
    a->Vob->IsCached = true;
    a->Vob->CacheFileName.Assign("cache/a.vox");
    a->Vob->SetTransform(cMat4::Translation(0, 0, 6));
    a->VobID = 0;
    SetupVOMat(&RootVTree);
    SetVIDS(&RootVTree);
    EXPECT_TRUE(a->InCache);
    EXPECT_STREQ(a->CacheName.cpchar(), "cache/a.vox");
    EXPECT_TRUE(cMat4::Equals(a->Tr, cMat4::Translation(0, 0, 6), 1e-6f));
    EXPECT_TRUE(cMat4::Equals(i->Tr, cMat4::Translation(4, 0, 0), 1e-6f)) << "an instance keeps its own";
    EXPECT_EQ(a->VobID, int(a->Vob->ObjectId));
    // Written after SetupVOMat, which takes an owner's Tr from its object. SetInvM then recomputes
    // the inverse: a scale of 2 gives 0.5.
    b->Tr = cMat4::Scaling(2);
    SetInvM(&RootVTree);
    EXPECT_TRUE(cMat4::Equals(b->InvTr, cMat4::Scaling(0.5f), 1e-6f));
    EXPECT_EQ(Broken(true), "");
}

// ---- names and objects

TEST_F(VoxTreeEdit, UniqueNamesCountPastTakenOnes) {
    VoxTreeBranch *s = Layer("Stone_copy002");
    struct Row {
        bool FromThis;
        const char *Suffix, *Expected;
    } Rows[] = {
        {true, "_copy", "Stone_copy000"},
        {true, "_copy", "Stone_copy001"},
        {true, "_copy", "Stone_copy003"},
        {false, "_x", "Root_x000"},
    };
    for (const Row &r : Rows) {
        VoxTreeBranch *u = s->CreateUniqSpace(r.FromThis, r.Suffix);
        ASSERT_NE(u, nullptr);
        EXPECT_STREQ(u->Name.cpchar(), r.Expected);
        EXPECT_EQ(u->Vob, nullptr);
        EXPECT_EQ(u->ParentBranch, nullptr);
        if (r.FromThis) {
            // Linked by hand, since the returned layer has no parent and no object. It must be in
            // the tree for its name to count as taken in the next row.
            u->ParentBranch = &RootVTree;
            u->Level = 1;
            RootVTree.ChildObjects.Add(u);
        } else {
            delete u;
        }
    }
}

// Taken counters count wherever they hang: deep in a chain, behind wide levels, with more
// than three digits; names too short or too long for a counter do not take one.
TEST_F(VoxTreeEdit, UniqueNamesSeeTakenCountersAnywhereInALargeTree) {
    VoxTreeBranch *Wide = Layer("Wide");
    for (int k = 0; k < 40; k++) {
        Layer(("Filler" + std::to_string(k)).c_str(), Wide);
    }
    VoxTreeBranch *Deep = Layer("Deep");
    for (int k = 0; k < 12; k++) {
        // Deep moves down with each step, so it ends at Chain11, twelve levels below the layer
        // named Deep.
        Deep = Layer(("Chain" + std::to_string(k)).c_str(), Deep);
    }
    Layer("Rock_copy000", Deep);
    Layer("Rock_copy001", Wide->ChildObjects[39]);
    Layer("Rock_copy02", Wide);      // two digits: no counter
    Layer("Rock_copy0003", Wide);    // a leading zero past three digits: no counter
    Layer("Rock_copy1000", Deep);    // counters past 999 take their own place only
    Layer("Rock_copy002", Wide->ChildObjects[0]);
    VoxTreeBranch *s = Layer("Rock", Wide->ChildObjects[20]);
    VoxTreeBranch *u = s->CreateUniqSpace(true, "_copy");
    ASSERT_NE(u, nullptr);
    // 000, 001 and 002 are taken in three different places, while 02, 0003 and 1000 do not block
    // 003.
    EXPECT_STREQ(u->Name.cpchar(), "Rock_copy003");
    delete u;
    Deep->Name.Assign("Rock_copy003"); // a name written in place counts at once
    u = s->CreateUniqSpace(true, "_copy");
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(u->Name.cpchar(), "Rock_copy004");
    delete u;
}

TEST_F(VoxTreeEdit, UnusedObjectsGoButTheCurrentAndLastUsedStay) {
    VoxTreeBranch *a = Layer("A");
    VolumeObject *Cur = cVoxelStore_Services::AddSpace(cMat4::Identity, "cur");
    VolumeObject *Last = cVoxelStore_Services::AddSpace(cMat4::Identity, "last");
    cVoxelStore_Services::AddSpace(cMat4::Identity, "gone");
    CurVObj = Cur;
    LastUsedVO = Last;
    // Four objects are listed and one goes: A's has a layer, and Cur and Last are protected.
    // Current status saves Cur for this call alone, because CurVObj then moves on to A's object.
    cVoxelStore_Services::RemoveUnusedVObjects();
    EXPECT_EQ(VTree.Count(), 3);
    EXPECT_TRUE(InList(Cur) && InList(Last));
    EXPECT_EQ(CurVObj, a->Vob) << "an unlisted current object gives way to the first listed one";
    EXPECT_EQ(LastUsedVO, Last);
    // Cur is neither shown nor current any more, so it goes now. Last follows in the next call,
    // once LastUsedVO no longer points to it.
    RemoveUnusedVObjects();
    EXPECT_EQ(VTree.Count(), 2);
    EXPECT_TRUE(InList(Last));
    LastUsedVO = nullptr;
    RemoveUnusedVObjects();
    EXPECT_EQ(VTree.Count(), 1);
    EXPECT_EQ(Broken(true), "");
}

TEST_F(VoxTreeEdit, ObjectsByIdentifier) {
    VoxTreeBranch *a = Layer("A");
    VoxTreeBranch *b = Layer("B");
    VoxTreeBranch *i = InstanceOf(a, 1);
    VTree.SelectSpace(a->VobID);
    EXPECT_EQ(CurVObj, a->Vob);
    // An identifier that belongs to no object leaves the list as it is.
    VTree.DelSpace(12345);
    EXPECT_EQ(VTree.Count(), 2);
    // Deletes the object but not the layers showing it: owner and instance stay in the tree with a
    // null Vob, and CurVObj becomes null instead of passing to B's object.
    VTree.DelSpace(a->VobID);
    EXPECT_EQ(VTree.Count(), 1);
    EXPECT_EQ(a->Vob, nullptr);
    EXPECT_EQ(i->Vob, nullptr) << "no layer keeps a deleted object";
    EXPECT_EQ(CurVObj, nullptr);
    EXPECT_EQ(VTree[0], b->Vob);
}

TEST_F(VoxTreeEdit, CheckUniqSuffixFindsAFreeName) {
    pelmtest::TempDir Dir;
    const std::string Base = Dir.Path() + "/a";
    // Present holds endings appended to Base. A free path comes back unchanged; otherwise the
    // first free counter goes before the extension, so with a.pmb and a_000.pmb present the result
    // is a_001.pmb. Without an extension it goes at the end.
    struct Row {
        std::vector<std::string> Present;
        std::string Path, Expected;
    } Rows[] = {
        {{}, Base + ".pmb", Base + ".pmb"},
        {{".pmb", "_000.pmb"}, Base + ".pmb", Base + "_001.pmb"},
        {{".pmb"}, Base + ".pmb", Base + "_000.pmb"},
        {{""}, Base, Base + "_000"},
    };
    for (const Row &r : Rows) {
        for (const std::string &p : r.Present) {
            // The temporary stream is closed at the end of this statement, so the file exists
            // before CheckUniqSuffix looks for it.
            std::ofstream(Base + p) << "x";
        }
        comms::cStr Path(r.Path.c_str());
        CheckUniqSuffix(Path);
        EXPECT_EQ(std::string(Path.ToCharPtr()), r.Expected);
        for (const std::string &p : r.Present) {
            // Removed again so that the next row finds just the files it names itself.
            std::remove((Base + p).c_str());
        }
    }
}

// ---- the panel strip

TEST_F(VoxTreeEdit, StripCommandsActOnTheCurrentLayer) {
    AddNewVolume(); // nothing current
    EXPECT_EQ(VTree.Count(), 0);
    VoxTreeBranch *a = Layer("A");
    Layer("B");
    a->SelectCurrent();
    AddNewVolume();
    ASSERT_EQ(RootVTree.ChildObjects.Count(), 3);
    VoxTreeBranch *n = RootVTree.ChildObjects[1];
    EXPECT_EQ(CurVObj, n->Vob) << "inserted right after A, and current";

    BaseWidget Dragged;
    BaseWidget::DroppedWidget = &Dragged;
    // The dropped widget has no drag data yet, so nothing may be deleted.
    TrashVolume();
    EXPECT_EQ(RootVTree.ChildObjects.Count(), 3) << "the drop carried nothing";
    DragMetadata *Meta = new DragMetadata;
    // The drop names A as its owner, yet A is still there afterwards: what goes is the current
    // layer, the one AddNewVolume inserted.
    Meta->Owner = a;
    Dragged.DragData = Meta;
    TrashVolume();
    // DroppedWidget is shared by the class and Dragged is local to this test, so the pointer must
    // not outlive it.
    BaseWidget::DroppedWidget = nullptr;
    EXPECT_EQ(Names(&RootVTree), (std::vector<std::string>{"A", "B"}));
    DelecteCurVolume();
    EXPECT_EQ(RootVTree.ChildObjects.Count(), 1);

    VOCellCash Cache;
    // Gives the voxel a non-zero value first, so that reading 0 afterwards proves the clearing.
    CurVObj->SetPreciseValue(3, 3, 3, 40000, Cache);
    ClearCurrLayer();
    EXPECT_EQ(CurVObj->GetPreciseValue(3, 3, 3, Cache, false), 0);

    BaseWidget *Panel = new BaseWidget;
    BaseWidget *Strip = new BaseWidget;
    Panel->Width = 200;
    Panel->Height = 300;
    Panel->AddSubWidget(Strip);
    // RedrawVtreeCmd takes no argument and finds the strip through this shared pointer, which is
    // cleared again before the widgets are deleted.
    BaseWidget::CurrentWidget = Strip;
    RedrawVtreeCmd();
    BaseWidget::CurrentWidget = nullptr;
    // The strip is laid out from its parent's size of 200 by 300: one unit in from the left, width
    // 200 - 1 = 199, top at 300 - 23 = 277 and a fixed height of 20, which leaves 3 units below
    // it.
    EXPECT_EQ(Strip->X, 1.0f);
    EXPECT_EQ(Strip->Y, 277.0f);
    EXPECT_EQ(Strip->Width, 199.0f);
    EXPECT_EQ(Strip->Height, 20.0f);
    delete Panel;
}

// ---- random edits keep the invariants

TEST_F(VoxTreeEdit, RandomEditsKeepTheInvariants) {
    LogLines Quiet;
    for (unsigned Seed = 1; Seed <= 4; Seed++) {
        SCOPED_TRACE(Seed);
        ClearTree();
        ClearScene();
        VoxTree_InstallHooks();
        // Seeded with a fixed number, so a failure can be repeated with the same build from the
        // seed, operation and step it reports.
        std::mt19937 Rng(Seed);
        // Returns 0 to n - 1; n must be positive, as 0 would divide by zero.
        auto Pick = [&Rng](int n) { return int(Rng() % unsigned(n)); };
        // Picks a random layer from a fresh list whose first entry is the root; starting at 1
        // leaves the root out. A tree with nothing but the root gives the root whatever was asked,
        // which also avoids Pick(0).
        auto AnyNode = [&](bool RootToo) -> VoxTreeBranch * {
            DynArray<VoxTreeBranch *, 15> All;
            CollectChildVO(&RootVTree, &All);
            if (All.Count() == 1) {
                return &RootVTree;
            }
            return RootToo ? All[Pick(All.Count())] : All[1 + Pick(All.Count() - 1)];
        };
        // Placements a layer keeps; clones compound them, so they stay near a unit scale.
        auto SomeMatrix = [&](bool Scaled) {
            // Scaled placements use 0.80 to 1.24, others exactly 1. The factor stays clear of 0,
            // so the matrix keeps an inverse; a negative X factor mirrors about half of them.
            const float s = Scaled ? 0.8f + float(Pick(45)) / 100.0f : 1.0f;
            return cMat4::Scaling(Pick(2) != 0 ? s : -s, s, s) * cMat4::RotationY(float(Pick(360))) *
                   cMat4::Translation(float(Pick(10)) - 5, float(Pick(10)) - 5, 0);
        };
        for (int Step = 0; Step < 300; Step++) {
            DynArray<VoxTreeBranch *, 15> All;
            CollectChildVO(&RootVTree, &All);
            // Below six nodes, the root included, just the two adding operations are drawn. The
            // tree therefore grows back after deletions, and AnyNode(false) in the other cases has
            // real layers to choose from.
            const int Op = All.Count() < 6 ? Pick(2) : Pick(11);
            bool Settled = false;
            switch (Op) {
            case 0: {
                const cMat4 m = SomeMatrix(true);
                // A null matrix sends Add down its other path, where the start comes from the
                // parent's space or the identity.
                AnyNode(true)->Add(nullptr, false, Pick(2) != 0 ? &m : nullptr);
                break;
            }
            case 1: {
                VoxTreeBranch *p = AnyNode(true);
                // Gives -1 up to the number of children; with three of them, -1 to 3. Refused
                // indices are part of the run and must leave the tree whole.
                p->Insert(Pick(p->ChildObjects.Count() + 2) - 1);
                break;
            }
            case 2:
            case 3: {
                VoxTreeBranch *b = AnyNode(false);
                // A clone shares or copies the source's object, so a layer without one is passed
                // over.
                if (b->Vob != nullptr) {
                    b->Clone(Pick(2) != 0, nullptr, true, Pick(2) != 0, SomeMatrix(false), false);
                }
                break;
            }
            case 4:
                AnyNode(false)->DelNoUndo();
                break;
            case 5: {
                // One time in four the handle is 0, 1 or 2: 0 names the top level, the others no
                // layer. Otherwise it is a random node, which may be the root, the moved layer
                // itself or one beneath it, so refused moves are covered too.
                const intptr_t h = Pick(4) == 0 ? intptr_t(Pick(3)) : Handle(AnyNode(true));
                AnyNode(false)->ChangeParent(h);
                break;
            }
            case 6: {
                SetDestroyState(AnyNode(false));
                DynArray<VORenderQueue> L;
                // Walks in full or over visible layers alone, dropping marked layers either way.
                RootVTree.ProcessNode(L, Pick(2) != 0, false);
                break;
            }
            case 7:
                SetDestroyState(AnyNode(false));
                RootVTree.ProcessNodeCleanup();
                break;
            case 8:
                AnyNode(false)->SelectCurrent();
                break;
            case 9:
                AnyNode(false)->Visible = Pick(2) != 0;
                break;
            // Pick(11) yields 0 to 10, so 10 lands here. It is the one step after which the
            // stricter check holds, since other operations may leave objects without a layer until
            // a clean-up.
            default:
                RemoveUnusedVObjects();
                Settled = true;
                break;
            }
            const std::string Why = Broken(Settled);
            // Fatal, so the run ends at the first broken rule and the message names the operation
            // that caused it, instead of going on with a damaged tree.
            ASSERT_EQ(Why, "") << "after operation " << Op << " at step " << Step;
        }
    }
}
