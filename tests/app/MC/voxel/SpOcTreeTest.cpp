// The baking octree: its build rules, the choice among hits along a ray, the field fallback of
// the global tree, smoothing and its undoing, chained leaves, and the hits checked against a ray
// tracer on the same cell triangles.
#include "tests/app/MC/RayTestScene.h"
#include "app/MC/voxel/CubeStepper.h"
#include "app/MC/voxel/SpOcTree.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/render/RenderSystem.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "comms/core/cSphere.h"
#include "tests/app/paintmesh/TracerScene.h"
#include "tests/comms/render/RecordingStub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <tuple>
#include <vector>

using comms::cMat4;
using comms::cSphere;
using comms::cVec3;

namespace {
// A voxel object of the scene list, shown in the visible list.
class BakeTree : public ::testing::Test {
protected:
    void SetUp() override {
        SetupRandPoss();
        cVoxelPick_Services::ResetAll();
        CurVTree = &VTree;
    }
    void TearDown() override {
        SpOcTree::ClearAll();
        SPTree.HalfSize = 0;
        VORenderQueue::LastVisTree.Clear();
        CurVObj = nullptr;
        VTree.DeleteAll();
        cVoxelPick_Services::ResetAll();
    }
    VolumeObject &NewObject() {
        auto *o = new VolumeObject;
        VTree.Add(o);
        return *o;
    }
    // A meshed ball in surface mode, alone in the visible list.
    VolumeObject &ShownSurfaceBall(cVec3 c, float R) {
        VolumeObject &o = NewObject();
        WriteBall(o, c, R);
        FinishShape(o);
        o.SurfaceMode = true;
        ShowObjects({&o});
        return o;
    }
};

// A flat triangle across the z axis at height z, wound to face +z (Facing for rays going up)
// or -z, in the cell (x, 0, 0) of o.
void AddPlate(VolumeObject &o, int x, float z, bool FacingUp, uint16_t Freeze = 0) {
    VolumeCell *c = o.GetCell(x, 0, 0, true, false, false);
    ASSERT_TRUE(c != nullptr && c->AllocAttributes());
    VolumeCellAttrib &a = *c->Attrib;
    const uint16_t First = uint16_t(a.Verts.Count());
    const cVec3 P[3] = {{-3, -3, z}, {3, -3, z}, {0, 3, z}};
    for (const cVec3 &p : P) {
        a.Verts.Add({p, {0, 0, 1}, 0xFFFF, Freeze});
    }
    const uint16_t Order[2][3] = {{0, 1, 2}, {0, 2, 1}};
    for (uint16_t k : Order[FacingUp ? 0 : 1]) {
        a.Faces.Add(uint16_t(First + k));
    }
}

int CountHits(const SpOcTree &t, const cVec3 &Start, const cVec3 &Dir, float Len) {
    SpScanList Hits;
    t.SpOcTreeBase::Scan(Start - Dir * Len, Dir, 2 * Len, Hits);
    return Hits.Count();
}

// Leaves below the node (chains included), the deepest inner level and the longest chain.
void Walk(const SpOcTreeBase &n, int &Leaves, int &Deepest, int &LongestChain) {
    Deepest = std::max(Deepest, n.Level);
    for (const SpOcTreeBase *c : n.Children) {
        if (c == nullptr) {
            continue;
        }
        if (c->Level >= 0) {
            Walk(*c, Leaves, Deepest, LongestChain);
            continue;
        }
        int Chain = 0;
        for (auto *l = static_cast<const SpOcTreeLeaf *>(c); l != nullptr; l = l->Next) {
            Chain++;
        }
        Leaves += Chain;
        LongestChain = std::max(LongestChain, Chain);
    }
}

std::vector<MCVertex> AllVerts(VolumeObject &o, bool Backup) {
    std::vector<MCVertex> Out;
    hash_context h;
    while (VolumeCell **p = o.Cells.next(h)) {
        if (const VolumeCellAttrib *a = (*p)->Attrib) {
            const DynArray<MCVertex> &v = Backup ? a->VertsBackup : a->Verts;
            Out.insert(Out.end(), v.ToPtr(), v.ToPtr() + v.Count());
        }
    }
    return Out;
}

bool SameBytes(const std::vector<MCVertex> &a, const std::vector<MCVertex> &b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const MCVertex &x, const MCVertex &y) {
               return std::memcmp(&x, &y, sizeof(MCVertex)) == 0;
           });
}

void ShowTwice(VolumeObject &o) {
    VORenderQueue::LastVisTree.Clear();
    for (int k = 0; k < 2; k++) {
        VORenderQueue::LastVisTree.Add({nullptr, &o, o.Transform, o.InvTransform});
    }
}
} // namespace

TEST_F(BakeTree, ChoiceAmongHitsAlongTheRay) {
    // The ray goes up the z axis from z = 0 with len 10; plates at the listed heights, each
    // facing up (F: its winding normal points along the ray) or down (N).
    struct Row {
        const char *Why;
        std::vector<std::pair<float, bool>> Plates;
        bool Hit;
        float WantDist;
    } Rows[] = {
        {"behind wins: a non-facing hit ahead first, and under five times as far", {{-3, true}, {2, false}, {4, true},
                                                                                     {6, true}, {8, false}, {9, true}},
         true, -3},
        {"ahead: the last of the first facing run", {{-3, true}, {4, true}, {6, true}, {8, false}, {9, true}}, true, 6},
        {"behind is five times as far or more", {{-9.5f, true}, {1, false}, {1.5f, true}}, true, 1.5f},
        {"no facing hit ahead: the nearest facing hit behind", {{-5, true}, {-4, true}, {-2, false}, {3, false}}, true,
         -4},
        {"nothing facing: the first hit", {{-2, false}, {3, false}, {-1, false}}, true, -2},
        {"hits beyond len on either side do not count", {{-12, true}, {3, false}, {11, true}}, true, 3},
        {"nothing within len", {{-12, true}, {10.5f, true}}, false, 0},
        {"no plate", {}, false, 0},
    };
    for (const Row &r : Rows) {
        VolumeObject &o = NewObject();
        for (size_t i = 0; i < r.Plates.size(); i++) {
            AddPlate(o, int(i), r.Plates[i].first, r.Plates[i].second);
        }
        ShowObjects({&o});
        SpOcTree t;
        t.Create(false, true);
        SpScanResult Out{};
        Out.Dist = 1234;
        const bool Hit = t.Scan({0.1f, 0.05f, 0}, {0, 0, 2}, 10, Out);
        ASSERT_EQ(Hit, r.Hit) << r.Why;
        if (Hit) {
            EXPECT_NEAR(Out.Dist, r.WantDist, 1e-4f) << r.Why;
            EXPECT_NEAR(Out.FlatPos.z, r.WantDist, 1e-4f) << r.Why;
            EXPECT_EQ(Out.HitObject, &o) << r.Why;
        } else {
            EXPECT_EQ(Out.Dist, 1234) << "out untouched: " << r.Why;
        }
        VTree.DeleteAll();
    }
}

TEST_F(BakeTree, HitRecordFromTheCellMesh) {
    VolumeObject &o = NewObject();
    o.SetTransform(cMat4::Scaling(2) * cMat4::Translation(10, 0, 0));
    VolumeCell *c = o.GetCell(0, 0, 0, true, false, false);
    ASSERT_TRUE(c->AllocAttributes());
    VolumeCellAttrib &a = *c->Attrib;
    // One triangle in z = 1 facing -z, its corners frozen 0, 30000 and 60000; reference
    // positions one unit lower.
    a.Verts.Add({{0, 0, 1}, {0, 0, -1}, 0xFFFF, 0});
    a.Verts.Add({{4, 0, 1}, {0, 0, -1}, 0xFFFF, 30000});
    a.Verts.Add({{0, 4, 1}, {0, 0, -1}, 0xFFFF, 60000});
    for (uint16_t k : {0, 2, 1}) {
        a.Faces.Add(k);
    }
    ShowObjects({&o});
    SpOcTree t;
    t.Create(false, true);
    // Object (1, 1, z) is world (12, 2, 2z); the ray comes down from world z = 5.
    SpScanResult r{};
    ASSERT_TRUE(t.Scan({12, 2, 5}, {0, 0, -1}, 4, r));
    EXPECT_NEAR(r.Dist, 3, 1e-5f);
    // The patch's edge points sit at 0.334, not a third, of the edges: a flat patch keeps the
    // plane but shifts its points a little within it.
    EXPECT_NEAR(r.HitPos.z, 2, 1e-5f);
    EXPECT_NEAR((r.HitPos - cVec3(12, 2, 2)).Length(), 0, 2e-3f);
    EXPECT_NEAR((r.FlatPos - cVec3(12, 2, 2)).Length(), 0, 1e-5f);
    EXPECT_NEAR((r.HitNormal - cVec3(0, 0, -1)).Length(), 0, 1e-5f);
    EXPECT_EQ(r.Facing, 1) << "the winding normal (0, 0, -16) points down the ray";
    EXPECT_NEAR(r.FreezeValue, 0.5f * 0 + 0.25f * 30000 + 0.25f * 60000, 0.05f);
    EXPECT_EQ(r.HitObject, &o);

    for (int k = 0; k < 3; k++) {
        MCVertex v = a.Verts[k];
        v.Pos.z -= 1;
        a.RefVerts.Add(v);
    }
    ASSERT_TRUE(t.Scan({12, 2, 5}, {0, 0, -1}, 4, r));
    EXPECT_NEAR(r.HitPos.z, 2, 1e-5f) << "the curved point stays on the current mesh";
    EXPECT_NEAR(r.FlatPos.z, 0, 1e-5f) << "the flat point comes from the reference positions";

    // A cell that lost its mesh after the build is passed over.
    c->FreeAttributes();
    EXPECT_FALSE(t.Scan({12, 2, 5}, {0, 0, -1}, 4, r));
}

TEST_F(BakeTree, BuildRules) {
    VolumeObject &o = NewObject();
    WriteBall(o, {0, 0, 0}, 10);
    FinishShape(o);
    ShowObjects({&o});
    struct Row {
        const char *Why;
        bool Surface, Visible, Force, Built;
    } Rows[] = {
        {"voxel mode: the global tree stays empty", false, true, false, false},
        {"a hidden surface-mode object does not count", true, false, false, false},
        {"a visible surface-mode object", true, true, false, true},
        {"forced", false, false, true, true},
    };
    for (const Row &r : Rows) {
        o.SurfaceMode = r.Surface;
        o.VisChanged = r.Visible;
        SPTree.Create(false, r.Force);
        EXPECT_EQ(SPTree.HalfSize > 0, r.Built) << r.Why;
        int Leaves = 0, Deepest = 0, Chain = 0;
        Walk(SPTree, Leaves, Deepest, Chain);
        EXPECT_EQ(Leaves > 0, r.Built) << r.Why;
        EXPECT_EQ(CountHits(SPTree, {0, 0, 0}, {1, 0, 0}, 12) > 0, r.Built) << r.Why;
    }
    // The root box holds every leaf; HalfSize is 1.05 x the largest edge of the cell centres' box.
    SPTree.Create(false, true);
    const AABoundBox Cells = o.CalcCellsAABBTransformed();
    const float Edge = std::max({Cells.Max.x - Cells.Min.x, Cells.Max.y - Cells.Min.y, Cells.Max.z - Cells.Min.z});
    EXPECT_GT(SPTree.HalfSize, 0);
    // Cell centres and vertex means lie within the same cells.
    EXPECT_LE(SPTree.HalfSize, 1.05f * (Edge + 8));
    EXPECT_GE(SPTree.HalfSize, 1.05f * (Edge - 8));
    EXPECT_LE(SPTree.Box.Min.x, -9.9f);
    EXPECT_GE(SPTree.Box.Max.x, 9.9f);
    EXPECT_NEAR(SPTree.Centre.x, 0, 1.0f);
}

TEST_F(BakeTree, FieldFallbackWithAnEmptyTree) {
    // Balls of radius 8 at x = -20 and 20: surfaces at -28, -12, 12 and 28.
    VolumeObject &o = NewObject();
    WriteBall(o, {-20, 0, 0}, 8);
    WriteBall(o, {20, 0, 0}, 8);
    FinishShape(o);
    ShowObjects({&o});
    CurVObj = &o;
    SpOcTree::CreateAll(true);
    ASSERT_EQ(SPTree.HalfSize, 0) << "no surface-mode object";
    struct Row {
        const char *Why;
        bool Grad;
        cVec3 From, Dir;
        float WantX;
    } Rows[] = {
        {"outside: the surface behind", true, {-4, 0, 0}, {1, 0, 0}, -12},
        {"inside: the surface ahead", true, {-23, 0, 0}, {2, 0, 0}, -12},
        {"smoothed field, behind", false, {-4, 0, 0}, {1, 0, 0}, -12},
    };
    for (const Row &r : Rows) {
        SpScanResult Out{};
        Out.Dist = Out.FreezeValue = 1e9f;
        ASSERT_TRUE(SpOcTree::ScanAll(r.From, r.Dir, 100, Out, r.Grad)) << r.Why;
        EXPECT_EQ(Out.Facing, 1) << r.Why;
        EXPECT_NEAR(Out.HitPos.x, r.WantX, 0.5f) << r.Why;
        EXPECT_EQ(Out.FlatPos, Out.HitPos) << r.Why;
        EXPECT_EQ(Out.HitObject, &o) << r.Why;
        EXPECT_NEAR(Out.Dist, Out.HitPos.x - r.From.x, 1e-4f) << "signed distance along the ray: " << r.Why;
        EXPECT_EQ(Out.FreezeValue, 0) << r.Why;
        EXPECT_GT(Out.HitNormal.Length(), 0.5f) << r.Why;
    }
    SpScanResult Out{};
    EXPECT_FALSE(SpOcTree::ScanAll({-4, 0, 0}, {0, 1, 0}, 100, Out, true)) << "nothing along the search";
    CurVObj = nullptr;
    EXPECT_FALSE(SpOcTree::ScanAll({-4, 0, 0}, {1, 0, 0}, 100, Out, true)) << "no current object";

    // Once built, ScanAll answers from the tree.
    o.SurfaceMode = true;
    SpOcTree::CreateAll(false);
    ASSERT_GT(SPTree.HalfSize, 0);
    ASSERT_TRUE(SpOcTree::ScanAll({-4, 0, 0}, {1, 0, 0}, 10, Out, true));
    EXPECT_NEAR(Out.FlatPos.x, -12, 0.5f);
}

TEST_F(BakeTree, MoreThanSixteenHitsAreKeptAndSorted) {
    VolumeObject &o = NewObject();
    // 20 plates facing up, stored in shuffled order over five cells.
    std::vector<float> Z;
    for (int k = 0; k < 20; k++) {
        Z.push_back(0.25f + 0.45f * float(k));
    }
    std::shuffle(Z.begin(), Z.end(), std::mt19937(5));
    for (int k = 0; k < 20; k++) {
        AddPlate(o, k % 5, Z[k], true);
    }
    ShowObjects({&o});
    SpOcTree t;
    t.Create(false, true);
    SpScanList Hits;
    t.SpOcTreeBase::Scan({0.1f, 0.05f, -10}, {0, 0, 1}, 20, Hits);
    ASSERT_EQ(Hits.Count(), 20);
    EXPECT_TRUE(Hits.OnHeap());
    SpScanResult r{};
    ASSERT_TRUE(t.Scan({0.1f, 0.05f, 0}, {0, 0, 1}, 10, r));
    EXPECT_NEAR(r.FlatPos.z, 0.25f + 0.45f * 19, 1e-4f) << "one facing run: its last hit";
}

TEST_F(BakeTree, ChainedLeavesAreScannedAndFreed) {
    // 40 cells whose meshes all lie at the same place: their leaves split down to level 9 and
    // chain there.
    VolumeObject &o = NewObject();
    for (int k = 0; k < 40; k++) {
        AddPlate(o, k, 0.5f, true, uint16_t(k));
    }
    // A far cell gives the root its size.
    AddPlate(o, 100, 500, true);
    ShowObjects({&o});
    SpOcTree t;
    t.Create(false, true);
    int Leaves = 0, Deepest = 0, Chain = 0;
    Walk(t, Leaves, Deepest, Chain);
    EXPECT_EQ(Leaves, 41);
    EXPECT_EQ(Deepest, 9);
    EXPECT_GE(Chain, 39);
    EXPECT_EQ(CountHits(t, {0.1f, 0.05f, 0}, {0, 0, 1}, 2), 40);
    t.Clear();
    Leaves = Deepest = Chain = 0;
    Walk(t, Leaves, Deepest, Chain);
    EXPECT_EQ(Leaves, 0);
    EXPECT_EQ(CountHits(t, {0.1f, 0.05f, 0}, {0, 0, 1}, 2), 0);
}

TEST_F(BakeTree, SmoothingIsUndoneByClearAll) {
    VolumeObject &o = ShownSurfaceBall({0.3f, 0.2f, 0.1f}, 12);
    const std::vector<MCVertex> Before = AllVerts(o, false);
    ASSERT_GT(Before.size(), 100u);

    SpOcTree::CreateAll(true);
    ASSERT_GT(SPTree.HalfSize, 0);
    const std::vector<MCVertex> Smoothed = AllVerts(o, false);
    EXPECT_FALSE(SameBytes(Smoothed, Before));
    EXPECT_TRUE(SameBytes(AllVerts(o, true), Before)) << "the unsmoothed vertices wait in VertsBackup";
    // The welded surface moves as one: vertices on one grid edge stay together across cells.
    std::map<std::tuple<int, int, int, int>, cVec3> OnEdge;
    size_t Shared = 0;
    hash_context h;
    while (auto *p = o.Cells.next_key(h)) {
        const VolumeCellAttrib *a = p->value->Attrib;
        for (int j = 0; a != nullptr && j < a->Verts.Count(); j++) {
            const int Code = a->Verts[j].EdgeCode;
            if (Code == 0xFFFF) {
                continue;
            }
            const std::tuple<int, int, int, int> Key{8 * int32_t(p->key.V1) + Code % 9,
                                                     8 * int32_t(p->key.V2) + Code / 9 % 9,
                                                     8 * int32_t(p->key.V3) + Code / 81 % 9, Code / 729};
            auto [It, New] = OnEdge.emplace(Key, a->Verts[j].Pos);
            if (!New) {
                Shared++;
                EXPECT_EQ(It->second, a->Verts[j].Pos);
            }
        }
    }
    EXPECT_GT(Shared, 50u);

    // A second smoothed build starts again from the unsmoothed surface.
    SpOcTree::CreateAll(true);
    EXPECT_TRUE(SameBytes(AllVerts(o, false), Smoothed));
    EXPECT_TRUE(SameBytes(AllVerts(o, true), Before));

    SpOcTree::ClearAll();
    EXPECT_TRUE(SameBytes(AllVerts(o, false), Before));
    EXPECT_TRUE(AllVerts(o, true).empty());
    int Leaves = 0, Deepest = 0, Chain = 0;
    Walk(SPTree, Leaves, Deepest, Chain);
    EXPECT_EQ(Leaves, 0);

    // An object shown twice is smoothed once and has leaves for both entries.
    ShowTwice(o);
    SpOcTree::CreateAll(true);
    EXPECT_TRUE(SameBytes(AllVerts(o, false), Smoothed));
    int Meshed = 0;
    hash_context m;
    while (VolumeCell **p = o.Cells.next(m)) {
        Meshed += (*p)->Attrib != nullptr && (*p)->Attrib->Verts.Count() > 0 ? 1 : 0;
    }
    Leaves = Deepest = Chain = 0;
    Walk(SPTree, Leaves, Deepest, Chain);
    EXPECT_EQ(Leaves, 2 * Meshed);
    SpOcTree::ClearAll();
    EXPECT_TRUE(SameBytes(AllVerts(o, false), Before));
}

TEST_F(BakeTree, SmoothingKeepsAPendingOperationsBackup) {
    VolumeObject &o = ShownSurfaceBall({0.3f, 0.2f, 0.1f}, 12);
    const std::vector<MCVertex> Before = AllVerts(o, false);
    // One cell was changed by an operation not yet recorded: its backup holds other vertices.
    VolumeCellAttrib *Pending = nullptr;
    hash_context h;
    while (VolumeCell **p = o.Cells.next(h)) {
        if ((*p)->Attrib != nullptr && (*p)->Attrib->Verts.Count() > 0) {
            Pending = (*p)->Attrib;
            break;
        }
    }
    ASSERT_NE(Pending, nullptr);
    Pending->Verts.CopyArrayTo(Pending->VertsBackup);
    for (int j = 0; j < Pending->VertsBackup.Count(); j++) {
        Pending->VertsBackup[j].Pos += cVec3(0, 0, 1);
    }
    const std::vector<MCVertex> OperationBackup(Pending->VertsBackup.ToPtr(),
                                                Pending->VertsBackup.ToPtr() + Pending->VertsBackup.Count());
    auto BackupKept = [&] {
        return SameBytes(std::vector<MCVertex>(Pending->VertsBackup.ToPtr(),
                                               Pending->VertsBackup.ToPtr() + Pending->VertsBackup.Count()),
                         OperationBackup);
    };

    SpOcTree::CreateAll(true);
    EXPECT_FALSE(SameBytes(AllVerts(o, false), Before));
    EXPECT_TRUE(BackupKept());
    SpOcTree::CreateAll(true);
    EXPECT_TRUE(BackupKept());
    SpOcTree::ClearAll();
    EXPECT_TRUE(SameBytes(AllVerts(o, false), Before)) << "every cell, the pending one too, is unsmoothed";
    EXPECT_TRUE(BackupKept());
    // A build that does not smooth puts nothing back.
    SpOcTree::CreateAll(false);
    SpOcTree::ClearAll();
    EXPECT_TRUE(SameBytes(AllVerts(o, false), Before));
    EXPECT_TRUE(BackupKept());
}

TEST_F(BakeTree, UnifySpCases) {
    struct Row {
        const char *Why;
        cSphere s, t, Want;
    } Rows[] = {
        {"t of radius 0 replaces s", {{1, 2, 3}, 5}, {{9, 0, 0}, 0}, {{9, 0, 0}, 0}},
        {"s holds t", {{0, 0, 0}, 10}, {{3, 0, 0}, 2}, {{0, 0, 0}, 10}},
        {"t holds s", {{3, 0, 0}, 2}, {{0, 0, 0}, 10}, {{0, 0, 0}, 10}},
        {"overlap: midpoint and (rs + d + rt) / 2", {{0, 0, 0}, 2}, {{4, 0, 0}, 3}, {{2, 0, 0}, 4.5f}},
        {"just touching inside is merged", {{0, 0, 0}, 5}, {{3, 0, 0}, 2}, {{1.5f, 0, 0}, 5}},
    };
    for (const Row &r : Rows) {
        cSphere s = r.s;
        UnifySp(&s, &r.t);
        EXPECT_EQ(s.Center, r.Want.Center) << r.Why;
        EXPECT_FLOAT_EQ(s.Radius, r.Want.Radius) << r.Why;
    }
}

// The ray parameters along unit d from S0, up to Far, at which the ray meets a triangle of T or
// passes within Band (barycentric) of one; Edge tells whether any such meeting lies within
// Band of a triangle's border, where the scan's tolerance lets a neighbour answer or a
// triangle answer where the tracer passes by.
std::vector<float> HitsWithin(const std::vector<cVec3> &T, const cVec3 &S0, const cVec3 &d, float Far, double Band,
                              bool &Edge) {
    std::vector<float> Out;
    Edge = false;
    const double O[3] = {S0.x, S0.y, S0.z}, D[3] = {d.x, d.y, d.z};
    auto Sub = [](const cVec3 &a, const cVec3 &b, double r[3]) {
        r[0] = double(a.x) - double(b.x);
        r[1] = double(a.y) - double(b.y);
        r[2] = double(a.z) - double(b.z);
    };
    auto Cross = [](const double a[3], const double b[3], double r[3]) {
        r[0] = a[1] * b[2] - a[2] * b[1];
        r[1] = a[2] * b[0] - a[0] * b[2];
        r[2] = a[0] * b[1] - a[1] * b[0];
    };
    auto Dot = [](const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    for (size_t i = 0; i + 2 < T.size(); i += 3) {
        double e1[3], e2[3], P[3], Q[3], Tv[3];
        Sub(T[i + 1], T[i], e1);
        Sub(T[i + 2], T[i], e2);
        Cross(D, e2, P);
        const double det = Dot(e1, P);
        if (det == 0) {
            continue;
        }
        const double A[3] = {T[i].x, T[i].y, T[i].z};
        for (int k = 0; k < 3; k++) {
            Tv[k] = O[k] - A[k];
        }
        const double u = Dot(Tv, P) / det;
        Cross(Tv, e1, Q);
        const double v = Dot(D, Q) / det, w = 1 - u - v;
        const double t = Dot(e2, Q) / det;
        const double Least = std::min({u, v, w});
        if (Least < -Band || t < 0 || t > Far) {
            continue;
        }
        Out.push_back(float(t));
        Edge = Edge || Least < Band;
    }
    return Out;
}

TEST_F(BakeTree, MatchesTheRayTracerOnTheCellTriangles) {
    VolumeObject &a = NewObject();
    a.SetTransform(cMat4::Scaling(0.5f) * cMat4::Translation(3, -1, 2));
    WriteBall(a, {0, 0, 0}, 12);
    FinishShape(a);
    VolumeObject &b = NewObject();
    WriteTorus(b, {4, 2, 1}, 12, 3);
    FinishShape(b);
    ShowObjects({&a, &b});
    std::vector<cVec3> T = WorldTriangles(a);
    const std::vector<cVec3> Tb = WorldTriangles(b);
    T.insert(T.end(), Tb.begin(), Tb.end());
    const meshbuild::TracerScene Tracer(T);
    SpOcTree t;
    t.Create(false, true);

    std::mt19937 Rng(97);
    std::normal_distribution<float> N(0, 1);
    std::uniform_real_distribution<float> Off(-2, 2);
    const float Len = 3;
    int Hits = 0, Single = 0;
    for (int i = 0; i < 1000; i++) {
        // Points near the ball's or the torus's surface, random directions.
        cVec3 s(N(Rng), N(Rng), N(Rng));
        s.Normalize();
        cVec3 Ring(s.x, s.y, 0);
        Ring.Normalize();
        const cVec3 Start = i % 2 == 0 ? cVec3(3, -1, 2) + s * (6 + Off(Rng))
                                       : cVec3(4, 2, 1) + Ring * 12 + cVec3(Off(Rng), Off(Rng), Off(Rng)) * 1.5f;
        cVec3 d(N(Rng), N(Rng), N(Rng));
        d.Normalize();
        const cVec3 S0 = Start - d * Len;
        // Every tracer hit on the segment, nearest first.
        std::vector<float> Along;
        float Near = 0;
        for (;;) {
            const RTCRayHit r = Tracer.Trace(S0, d, Near, 2 * Len);
            if (r.hit.geomID == RTC_INVALID_GEOMETRY_ID) {
                break;
            }
            Along.push_back(r.ray.tfar);
            Near = r.ray.tfar + 1e-5f;
        }
        // The scan takes a hit up to 0.001 past a triangle's border (in its barycentric
        // coordinates): near a border either triangle may answer, or one the tracer misses.
        // Twice that keeps rounding in the object's own units on the safe side.
        bool Edge = false;
        const std::vector<float> Bordered = HitsWithin(T, S0, d, 2 * Len, 0.002, Edge);
        SpScanResult Out{};
        const bool Hit = t.Scan(Start, d, Len, Out);
        if (Edge) {
            ASSERT_TRUE(Hit || Along.empty()) << "ray " << i;
        } else {
            ASSERT_EQ(Hit, !Along.empty()) << "ray " << i;
        }
        if (!Hit) {
            continue;
        }
        Hits++;
        const float tOurs = cVec3::Dot(Out.FlatPos - S0, d);
        // Relative errors, distances under one unit counted as one.
        EXPECT_LT((Out.FlatPos - (S0 + d * tOurs)).Length(), 1e-4f * std::max(tOurs, 1.0f)) << "on the ray, ray " << i;
        float Best = 1e30f;
        for (float tRef : Along) {
            Best = std::min(Best, std::fabs(tRef - tOurs) / std::max(tRef, 1.0f));
        }
        for (size_t k = 0; Edge && k < Bordered.size(); k++) {
            Best = std::min(Best, std::fabs(Bordered[k] - tOurs) / std::max(Bordered[k], 1.0f));
        }
        EXPECT_LT(Best, 1e-4f) << "one of the tracer's hits, or near a border one of the triangles', ray " << i;
        if (Along.size() == 1 && !Edge) {
            Single++;
            EXPECT_NEAR(tOurs, Along[0], 1e-4f * std::max(Along[0], 1.0f)) << "the only hit, ray " << i;
        }
    }
    EXPECT_GT(Hits, 400);
    EXPECT_GT(Single, 200);
}

// A built tree scans through its flat index over the leaves; AddCell drops the index and scans
// walk the octree. Both must give the same record, field by field, also on ties and with many
// objects' hits along one ray.
TEST_F(BakeTree, IndexedScanAnswersAsTheOctreeWalk) {
    VolumeObject &a = NewObject();
    a.SetTransform(cMat4::Scaling(0.5f) * cMat4::Translation(3, -1, 2));
    WriteBall(a, {0, 0, 0}, 12);
    FinishShape(a);
    VolumeObject &b = NewObject();
    WriteTorus(b, {4, 2, 1}, 12, 3);
    FinishShape(b);
    ShowObjects({&a, &b});
    SpOcTree t;
    t.Create(false, true);

    std::mt19937 Rng(114);
    std::normal_distribution<float> N(0, 1);
    struct Ray {
        cVec3 Start, Dir;
        float Len;
    };
    std::vector<Ray> Rays;
    for (int i = 0; i < 2000; i++) {
        const cVec3 Start = cVec3(4, 2, 1) + cVec3(N(Rng), N(Rng), N(Rng)) * 8;
        Rays.push_back({Start, {N(Rng), N(Rng), N(Rng)}, i % 4 == 0 ? 30.0f : 3.0f});
    }
    // Axis-aligned rays through vertices and edges of the grid.
    for (int i = 0; i < 200; i++) {
        Rays.push_back({cVec3(float(i % 20) * 0.5f, float(i / 20) - 3, 1), {0, 0, 1}, 20});
    }
    std::vector<std::pair<bool, SpScanResult>> Indexed;
    for (const Ray &r : Rays) {
        SpScanResult Out{};
        const bool Hit = t.Scan(r.Start, r.Dir, r.Len, Out);
        Indexed.emplace_back(Hit, Out);
    }
    VolumeCell Empty(&a);
    t.AddCell(VORenderQueue::LastVisTree[0], &Empty);
    int Hits = 0;
    for (size_t i = 0; i < Rays.size(); i++) {
        SpScanResult Out{};
        const bool Hit = t.Scan(Rays[i].Start, Rays[i].Dir, Rays[i].Len, Out);
        ASSERT_EQ(Hit, Indexed[i].first) << "ray " << i;
        if (!Hit) {
            continue;
        }
        Hits++;
        const SpScanResult &w = Indexed[i].second;
        EXPECT_TRUE(Out.HitPos == w.HitPos && Out.FlatPos == w.FlatPos && Out.HitNormal == w.HitNormal &&
                    Out.Dist == w.Dist && Out.HitObject == w.HitObject && Out.Facing == w.Facing &&
                    Out.FreezeValue == w.FreezeValue)
            << "ray " << i;
    }
    EXPECT_GT(Hits, 500);

    // Clearing drops the index with the leaves: nothing is left to meet.
    t.Create(false, true);
    t.Clear();
    SpScanResult Out{};
    EXPECT_FALSE(t.Scan(Rays[0].Start, Rays[0].Dir, 30, Out));
}

namespace {
bool CDown = false;

// Counts the boxes DrawAABB sends: one triangle list of six quads each.
class BoxRecorder : public RecordingStub {
public:
    int Boxes = 0;
    void DrawArrays(comms::cTopology::Enum t, const void *, int Count) override {
        Boxes += t == comms::cTopology::TriangleList && Count == 36 ? 1 : 0;
    }
};

// Boxes DrawLevel (level) draws below n: level-2 nodes, and leaves held by shallower nodes
// (one per chain).
int BoxesAtLevel2(const SpOcTreeBase &n) {
    if (n.Level == 2) {
        return 1;
    }
    int Count = 0;
    for (const SpOcTreeBase *c : n.Children) {
        Count += c == nullptr ? 0 : c->Level < 0 ? 1 : BoxesAtLevel2(*c);
    }
    return Count;
}

class BakeTreeDrawing : public BakeTree {
protected:
    void SetUp() override {
        BakeTree::SetUp();
        comms::cLog::Init();
        comms::cRender::SetInstance(&m_Stub);
        ASSERT_TRUE(comms::cRender::Init(nullptr, 0));
        m_Viewer.m_State.Viewport = comms::cRect(0, 0, 200, 100);
        comms::cRender::SetViewer(&m_Viewer);
        cVoxel_Services::ResetAll();
        cVoxel_Services::KeyDown = [](int Code) { return Code == 67 && CDown; };
        comms::rsFlush(true, true, true, true);
        m_Stub.Boxes = 0;
    }
    void TearDown() override {
        cVoxel_Services::ResetAll();
        comms::cRender::Free(false);
        comms::cRender::SetInstance(nullptr);
        comms::cRender::s_Viewer = nullptr;
        BakeTree::TearDown();
    }
    BoxRecorder m_Stub;
    comms::cViewer m_Viewer;
};
} // namespace

TEST_F(BakeTreeDrawing, TestSpOcTreeRebuildsWhileCIsDownAndDrawsLevelTwoTwice) {
    VolumeObject &o = ShownSurfaceBall({0, 0, 0}, 20);
    const std::vector<MCVertex> Before = AllVerts(o, false);

    CDown = false;
    TestSpOcTree();
    EXPECT_EQ(SPTree.HalfSize, 0) << "no rebuild while C is up";
    EXPECT_EQ(m_Stub.Boxes, 0) << "an empty tree draws nothing";

    CDown = true;
    TestSpOcTree();
    CDown = false;
    ASSERT_GT(SPTree.HalfSize, 0);
    EXPECT_FALSE(SameBytes(AllVerts(o, false), Before)) << "the rebuild is smoothed";
    const int PerDraw = BoxesAtLevel2(SPTree);
    EXPECT_GT(PerDraw, 4);
    EXPECT_EQ(m_Stub.Boxes, 2 * PerDraw);

    m_Stub.Boxes = 0;
    SPTree.DrawLevel(0, 0);
    EXPECT_EQ(m_Stub.Boxes, 1) << "the root alone";
}
