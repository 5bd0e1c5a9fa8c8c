// The voxel render queue: what the layer walk lists (hidden layers, hidden-voxel companions,
// instances, the period preview, wrap and axial copies) with its signature, the entry's
// transforms, the layer placement pair and the random rotation table.
#include "tests/app/MC/VoxTreeScene.h"

#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/tools/WrapTool.h"
#include "app/MC/voxel/VoxToolSettings.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using comms::cMat4;
using comms::cVec3;

namespace {

// Fixture for the walk tests. VoxToolSettings::CurrentMode, CPeriod and Wrap are shared by every
// test in the process, so TearDown puts them back to mode 0, no period and one segment, and
// empties the wrap list, before the base class tears down the scene whose objects that list points
// to.
class VoxRenderQueue : public VoxTreeScene {
protected:
    void TearDown() override {
        VoxToolSettings::CurrentMode = 0;
        CPeriod = CurvePeriod();
        Wrap.ActiveObjects.Clear();
        Wrap.WrapSegments = 1;
        VoxTreeScene::TearDown();
    }
    static inline WrapToolParams Wrap;
};

// Points at the fixture's Wrap once WalkCases has set it. The row builders and the wrap hooks go
// through it, so it must be set before any of them runs.
WrapToolParams *QWrap = nullptr;
// The current object as seen from inside the axial hook. It stays null in rows where the walk
// never calls that hook, which is how the check at the end of WalkCases knows whether it applies.
VolumeObject *QCurDuringCollect = nullptr;

// Adds a layer with an identity transform, under the root unless a parent is given, so any x
// offset in a description comes from the walk or from a clone's matrix.
VoxTreeBranch *QLayer(const char *Name, VoxTreeBranch *Parent = &RootVTree) {
    VoxTreeBranch *b = Parent->Add(Name, false, &cMat4::Identity);
    EXPECT_NE(b, nullptr);
    return b;
}

// Gives the layer a second object through HiddenObject. The companion belongs to no layer of its
// own, so a walk can reach it only through its owner.
VolumeObject *QCompanion(VoxTreeBranch *b) {
    VolumeObject *c = cVoxelStore_Services::AddSpace(cMat4::Identity, "hidden");
    b->Vob->HiddenObject = c;
    return c;
}

// "A" for an entry of A's object, "A*" for its companion, "@x" with the x of the translation.
std::string QDescribe(const DynArray<VORenderQueue> &L) {
    // Entries are joined in list order with single spaces, so one string comparison checks order,
    // count, object and position together. An object at the origin and a copy at x = 10 read "A@0
    // A@10".
    std::string s;
    for (int i = 0; i < L.Count(); i++) {
        const VORenderQueue &e = L[i];
        s += s.empty() ? "" : " ";
        s += e.Branch->Name.cpchar();
        // An entry whose object is not the layer's own Vob gets the star; in these scenes that can
        // only be the companion.
        s += e.VObj == e.Branch->Vob ? "" : "*";
        char x[32];
        std::snprintf(x, sizeof x, "@%g", double(e.Transform.m[3][0]));
        s += x;
        // A wrong inverse adds text that no expected string contains, so each row also checks
        // InvTransform without an assertion of its own.
        if (!cMat4::Equals(e.InvTransform * e.Transform, cMat4::Identity, 1e-4f)) {
            s += "(no inverse)";
        }
    }
    return s;
}

} // namespace

// Each row builds a small scene from scratch, walks it once and compares the described list and
// the returned signature. The table covers both walk kinds, the period preview and the tool modes
// that multiply an object.
TEST_F(VoxRenderQueue, WalkCases) {
    struct Row {
        const char *Why;
        std::function<void()> Build;
        bool VisibleOnly;
        const char *Entries;
        // The expected sum over the listed layers: 2 for each entry of a top-level layer and 3 for
        // each entry of a layer one level down. Companions add nothing, so "A@0 A*@0" still gives
        // 2.
        int Signature;
    } Rows[] = {
        {"an empty tree lists nothing", [] {}, true, "", 0},
        {"an empty tree, full walk", [] {}, false, "", 0},
        {"a hidden layer hides its visible children in a visible walk",
         [] {
             VoxTreeBranch *h = QLayer("H");
             QLayer("H1", h);
             QLayer("H2", h);
             // Only the parent is hidden; H1 and H2 keep their own Visible flag. An empty list
             // therefore shows that the walk stops at the hidden parent and does not test the
             // children alone.
             h->Visible = false;
         },
         true, "", 0},
        {"the full walk lists the hidden layer and its children",
         [] {
             VoxTreeBranch *h = QLayer("H");
             QLayer("H1", h);
             QLayer("H2", h);
             h->Visible = false;
         },
         false, "H@0 H1@0 H2@0", 2 + 3 + 3},
        {"the companion follows its object in a full walk",
         [] { QCompanion(QLayer("A")); }, false, "A@0 A*@0", 2},
        {"a visible walk leaves the companion out", [] { QCompanion(QLayer("A")); }, true, "A@0", 2},
        {"an instance is listed with its own matrix",
         [] {
             VoxTreeBranch *a = QLayer("A");
             // The clone is renamed so that its entry can be told from the owner's. Both count 2,
             // which gives the signature 4.
             a->Clone(false, nullptr, true, false, cMat4::Translation(3, 0, 0), false)->Name.Assign("I");
         },
         true, "A@0 I@3", 4},
        {"period (1, 0, 0): five copies of the current object, none of the others",
         [] {
             VoxTreeBranch *a = QLayer("A");
             QLayer("B");
             // The preview repeats the current object only, so A has to be selected after B was
             // added.
             a->SelectCurrent();
             CPeriod.Preview = true;
             CPeriod.PeriodX = 1;
             // With zero Y and Z periods the copies run along x alone, at -2, -1, 0, 1 and 2,
             // which makes five entries.
             CPeriod.PeriodY = CPeriod.PeriodZ = 0;
         },
         true, "A@-2 A@-1 A@0 A@1 A@2", 5 * 2},
        {"the period copies of a child layer, each with its companion in a full walk",
         [] {
             QLayer("B");
             // C sits under P, so each of its five copies counts 3 and the signature is 15.
             // Neither P nor B appears in the list.
             VoxTreeBranch *c = QLayer("C", QLayer("P"));
             QCompanion(c);
             c->SelectCurrent();
             CPeriod.Preview = true;
             CPeriod.PeriodX = 1;
             CPeriod.PeriodY = CPeriod.PeriodZ = 0;
         },
         false, "C@-2 C*@-2 C@-1 C*@-1 C@0 C*@0 C@1 C*@1 C@2 C*@2", 5 * 3},
        {"mode 24 with three axial clones",
         [] {
             VoxTreeBranch *a = QLayer("A");
             QLayer("B");
             QCompanion(a);
             // A is in the wrap list and gets the three axial transforms; B is not and keeps its
             // single plain entry, hence 3 * 2 + 2 = 8. The companion stays out because this is a
             // visible walk.
             QWrap->ActiveObjects.Add(a->Vob);
             VoxToolSettings::CurrentMode = 24;
         },
         true, "A@0 A@10 A@20 B@0", 3 * 2 + 2},
        {"mode 24, full walk: each clone with its companion",
         [] {
             VoxTreeBranch *a = QLayer("A");
             QCompanion(a);
             QWrap->ActiveObjects.Add(a->Vob);
             VoxToolSettings::CurrentMode = 24;
         },
         false, "A@0 A*@0 A@10 A*@10 A@20 A*@20", 3 * 2},
        {"mode 23 lists the wrap segments, the first at the object's own place",
         [] {
             VoxTreeBranch *a = QLayer("A");
             QWrap->ActiveObjects.Add(a->Vob);
             // Three segments with a zero twist angle and an empty range all land on the same
             // spot, so the row tests the number of entries and the zero offset, not the spacing.
             QWrap->WrapSegments = 3;
             QWrap->WrapType = WrapToolParams::Twist;
             QWrap->TwistAngle = 0;
             QWrap->RangeMin = 0;
             QWrap->RangeMax = 0;
             QWrap->AxisW = cVec3(1, 0, 0);
             VoxToolSettings::CurrentMode = 23;
         },
         true, "A@0 A@0 A@0", 3 * 2},
        {"another mode ignores the wrap list",
         [] {
             // The list is filled just as in the rows above, so the single entry shows that the
             // mode decides whether it is used.
             QWrap->ActiveObjects.Add(QLayer("A")->Vob);
             VoxToolSettings::CurrentMode = 22;
         },
         true, "A@0", 2},
    };
    QWrap = &Wrap;
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // Rows must not inherit anything from the one before, so the scene, mode, period and wrap
        // list are all reset here. The three hooks are assigned after VoxTree_InstallHooks so that
        // this call cannot replace them.
        Reset();
        VoxToolSettings::CurrentMode = 0;
        VoxTree_InstallHooks();
        CPeriod = CurvePeriod();
        Wrap.ActiveObjects.Clear();
        Wrap.WrapSegments = 1;
        cVoxel_Services::InWrapList = [](const VolumeObject *Obj) {
            for (int i = 0; i < QWrap->ActiveObjects.Count(); i++) {
                if (QWrap->ActiveObjects[i] == Obj) {
                    return true;
                }
            }
            return false;
        };
        cVoxel_Services::CollectWrapTransforms = [](VolumeObject *Obj, DynArray<cMat4, 15> &Out) {
            QWrap->CollectTransforms(Obj, Out);
        };
        cVoxel_Services::CollectAxialTransforms = [](DynArray<cMat4, 15> &Out, bool Relative) {
            EXPECT_FALSE(Relative);
            QCurDuringCollect = CurVObj;
            for (int i = 0; i < 3; i++) {
                Out.Add(CurVObj->Transform * cMat4::Translation(10.0f * float(i), 0, 0));
            }
        };
        r.Build();
        // Taken after Build, since some rows select a layer, and compared after the walk, which
        // may switch the current object while it collects copies.
        VolumeObject *const Cur = CurVObj;
        QCurDuringCollect = nullptr;
        DynArray<VORenderQueue> L;
        EXPECT_EQ(RootVTree.ProcessNode(L, r.VisibleOnly, false), r.Signature);
        EXPECT_EQ(QDescribe(L), r.Entries);
        EXPECT_EQ(CurVObj, Cur) << "the current object comes back after the copies";
        if (QCurDuringCollect != nullptr) {
            EXPECT_EQ(QCurDuringCollect, QWrap->ActiveObjects[0]) << "the clones are of the listed object";
        }
    }
}

// The owner and its instance share one VolumeObject. Deleting the owner must hand the object over
// to the instance and not take it away with the layer.
TEST_F(VoxRenderQueue, DeletingTheOwnerKeepsTheObjectForItsInstance) {
    VoxTreeBranch *a = QLayer("A");
    VoxTreeBranch *i = a->Clone(false, nullptr, true, false, cMat4::Translation(2, 0, 0), false);
    ASSERT_NE(i, nullptr);
    VolumeObject *o = a->Vob;
    DynArray<VORenderQueue> L;
    // Two top-level entries at 2 each. The same walk after the deletion gives 2, for the instance
    // alone.
    ASSERT_EQ(RootVTree.ProcessNode(L, false, false), 4);
    ASSERT_EQ(L.Count(), 2);
    EXPECT_EQ(L[0].VObj, o);
    EXPECT_EQ(L[1].VObj, o);
    EXPECT_FLOAT_EQ(L[1].Transform.m[3][0], 2.0f);

    SetDestroyState(a);
    L.Clear();
    EXPECT_EQ(RootVTree.ProcessNode(L, true, false), 2);
    ASSERT_EQ(L.Count(), 1);
    EXPECT_EQ(L[0].Branch, i);
    EXPECT_FALSE(i->Instance) << "the instance became the owner";
    bool Kept = false;
    // The search is by pointer, so an equal copy put in place of the object would not pass.
    for (int k = 0; k < VTree.Count(); k++) {
        Kept = Kept || VTree[k] == o;
    }
    EXPECT_TRUE(Kept) << "the object stays in the scene's list";
}

TEST_F(VoxRenderQueue, EntryTransforms) {
    std::mt19937 Rng(7);
    std::uniform_real_distribution<float> U(-1, 1);
    // The transform methods work from the two matrices alone, so entries can be built without a
    // layer or an object.
    VORenderQueue Same{nullptr, nullptr, cMat4::Identity, cMat4::Identity};
    float Len = 3.5f;
    Same.TransformScalar(Len);
    EXPECT_FLOAT_EQ(Len, 3.5f);
    Same.TransformScalarInv(Len);
    EXPECT_FLOAT_EQ(Len, 3.5f);
    for (int n = 0; n < 20; n++) {
        cVec3 Axis(U(Rng), U(Rng), U(Rng));
        // Skips axes shorter than about 0.03, whose direction would be too poorly defined to
        // normalise.
        if (Axis.LengthSq() < 1e-3f) {
            continue;
        }
        Axis.Normalize();
        // Scale comes first, then rotation, then translation. The scale is uniform, so a length
        // changes by the same factor of 2 whatever the rotation.
        const cMat4 M = cMat4::Scaling(2.0f) * cMat4::Rotation(Axis, U(Rng) * 180.0f) *
                        cMat4::Translation(U(Rng) * 5, U(Rng) * 5, U(Rng) * 5);
        cMat4 Inv;
        ASSERT_TRUE(cMat4::Invert(M, &Inv));
        const VORenderQueue e{nullptr, nullptr, M, Inv};
        SCOPED_TRACE(n);
        float l = 1.5f;
        e.TransformScalar(l);
        EXPECT_NEAR(l, 3.0f, 1e-5f) << "a uniform scale of 2 doubles a length";
        l = 1.5f;
        e.TransformScalarInv(l);
        EXPECT_NEAR(l, 0.75f, 1e-5f) << "and the inverse halves it";
        const cVec3 p(U(Rng), U(Rng), U(Rng));
        cVec3 q = p;
        e.TransformPt(q);
        e.TransformPtInv(q);
        EXPECT_LT((q - p).Length(), 1e-4f);
        // The input has length 3 and the matrix doubles it, so a unit result shows that
        // TransformNrm normalises. The way back then gives (0, 0, 1), not the original (0, 0, 3).
        cVec3 d(0, 0, 3);
        e.TransformNrm(d);
        EXPECT_NEAR(d.Length(), 1.0f, 2e-3f) << "directions come out unit";
        e.TransformNrmInv(d);
        EXPECT_LT((d - cVec3(0, 0, 1)).Length(), 5e-3f);
    }
    // Normalising a zero vector must not divide by zero: a NaN would fail this comparison.
    cVec3 Zero(0, 0, 0);
    Same.TransformNrm(Zero);
    EXPECT_EQ(Zero.LengthSq(), 0.0f) << "zero stays zero";
}

// Two layers, the second an instance of the first: each entry names its layer and object and
// moves points, directions and lengths in place by that layer's own matrices.
TEST_F(VoxRenderQueue, EntriesOfALayerAndItsInstanceTransformByTheirOwnMatrices) {
    const cMat4 LayerM = cMat4::Scaling(2.0f) * cMat4::Translation(1, 0, 0);
    VoxTreeBranch *a = RootVTree.Add("A", false, &LayerM);
    ASSERT_NE(a, nullptr);
    const cMat4 InstM = cMat4::RotationZ(90) * cMat4::Translation(0, 5, 0);
    VoxTreeBranch *b = a->Clone(false, nullptr, true, false, InstM, false);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(a->Instance, b->Instance) << "one layer owns the object, the other shows it";
    DynArray<VORenderQueue, 15> L;
    RootVTree.ProcessNode(L, true, false);
    ASSERT_EQ(L.Count(), 2);
    const struct {
        VoxTreeBranch *Branch;
        // The instance's matrix is applied after the layer's own. Swapping the factors would scale
        // the instance's shift of 5 as well.
        cMat4 M;
    } Rows[] = {{a, LayerM}, {b, LayerM * InstM}};
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(k);
        const VORenderQueue &e = L[k];
        EXPECT_EQ(e.Branch, Rows[k].Branch);
        EXPECT_EQ(e.VObj, a->Vob) << "the instance shows the first layer's object";
        cMat4 Inv;
        ASSERT_TRUE(cMat4::Invert(Rows[k].M, &Inv));
        EXPECT_TRUE(cMat4::Equals(e.Transform, Rows[k].M, 1e-5f));
        EXPECT_TRUE(cMat4::Equals(e.InvTransform, Inv, 1e-5f));
        // For the first row the point is doubled to (2, 4, 6) and then shifted to (3, 4, 6).
        const cVec3 p(1, 2, 3);
        cVec3 q = p;
        e.TransformPt(q);
        EXPECT_LT((q - cVec3::TransformCoordinate(p, Rows[k].M)).Length(), 1e-5f);
        e.TransformPtInv(q);
        EXPECT_LT((q - p).Length(), 1e-4f);
        cVec3 n(1, 0, 0);
        e.TransformNrm(n);
        cVec3 Expected = cVec3::TransformNormal(cVec3(1, 0, 0), Rows[k].M);
        Expected.Normalize();
        EXPECT_LT((n - Expected).Length(), 2e-3f);
        // Both matrices contain the same scale of 2, and rotation and translation leave lengths
        // alone, so both rows expect 2.
        float Len = 1;
        e.TransformScalar(Len);
        EXPECT_NEAR(Len, 2.0f, 1e-5f);
    }
}

TEST_F(VoxRenderQueue, RotationTableIsOrthonormalAndMadeOnce) {
    CheckRmat();
    float First[8][9];
    std::memcpy(First, rmat, sizeof First);
    for (const float *r : rmat) {
        // Each entry holds a 3x3 matrix row by row, so a column takes every third value, starting
        // at 0, 1 or 2.
        const cVec3 Col[3] = {cVec3(r[0], r[3], r[6]), cVec3(r[1], r[4], r[7]), cVec3(r[2], r[5], r[8])};
        for (int a = 0; a < 3; a++) {
            // One Newton step of the fast inverse square root leaves up to 0.18% in length.
            EXPECT_NEAR(Col[a].Length(), 1.0f, 2e-3f);
            for (int b = a + 1; b < 3; b++) {
                EXPECT_NEAR(cVec3::Dot(Col[a], Col[b]), 0.0f, 1e-5f) << a << " " << b;
            }
        }
    }
    // The comparison is bitwise, so even a table rebuilt with slightly different values would be
    // noticed.
    CheckRmat();
    EXPECT_EQ(std::memcmp(First, rmat, sizeof First), 0) << "a second call keeps the table";
}

TEST_F(VoxRenderQueue, PushMatrixPlacesTheObjectByTheLayerUntilPop) {
    VoxTreeBranch *a = QLayer("A");
    VoxTreeBranch *i = a->Clone(false, nullptr, true, false, cMat4::Translation(4, 0, 0) * cMat4::Scaling(2.0f), false);
    ASSERT_NE(i, nullptr);
    VolumeObject *o = a->Vob;
    a->SelectCurrent(); // the owner places the object again
    // Saved before the push, to be compared with zero tolerance after the pop: PopMatrix must
    // bring back the stored matrix itself, not one recomputed through an inverse.
    const cMat4 Before = o->Transform;
    ASSERT_NEAR(o->TransformScalar(1.0f), 1.0f, 1e-6f);
    i->PushMatrix();
    EXPECT_TRUE(cMat4::Equals(o->Transform, i->Tr, 1e-6f));
    EXPECT_TRUE(cMat4::Equals(o->InvTransform, i->InvTr, 1e-6f));
    EXPECT_NEAR(o->TransformScalar(1.0f), 2.0f, 1e-5f) << "the object's scale follows";
    i->PopMatrix();
    EXPECT_TRUE(cMat4::Equals(o->Transform, Before, 0.0f));
    EXPECT_NEAR(o->TransformScalar(1.0f), 1.0f, 1e-6f);
    // The transform and its inverse are kept on separate stacks, and one push with one pop must
    // leave both empty.
    EXPECT_TRUE(VTB_pm.IsEmpty());
    EXPECT_TRUE(VTB_pmi.IsEmpty());
    RootVTree.ProcessNodeVisibility(false);
    EXPECT_TRUE(RootVTree.Visible) << "has no effect";
}
