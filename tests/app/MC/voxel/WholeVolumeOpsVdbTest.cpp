// The whole-object operations held against OpenVDB on balls: the hull's inner surface against
// the level set's offset, the doubled ball against the level set resampled to half the voxel
// size, the closed cavity against the enclosed region, the offset surface against the level
// set's offset and a union merge against the union of the two surfaces' level sets.
#include "app/MC/voxel/VolumeUndo.h"
#include "app/render/PlatformShims.h"
#include "app/scene/UndoMaster.h"
#include "tests/app/MC/VoxelSceneUtil.h"
#include "tests/support/TestUtil.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

using comms::cVec3;

namespace {

// A ball of radius R around c as a four-voxel ramp over the cells Lo..Hi.
void FillBall(VolumeObject &o, int Lo, int Hi, cVec3 c, float R, float Hollow = 0) {
    for (int z = Lo; z <= Hi; z++)
        for (int y = Lo; y <= Hi; y++)
            for (int x = Lo; x <= Hi; x++)
                FillCell(o, x, y, z, [&](int n) {
                    const cVec3 p(float(x * 8 + n % 9), float(y * 8 + n / 9 % 9), float(z * 8 + n / 81));
                    const float d = (p - c).Length();
                    float v = std::clamp(0.5f + (R - d) / 4.0f, 0.0f, 1.0f);
                    if (Hollow > 0) v = std::max(0.0f, v - std::clamp(0.5f + (Hollow - d) / 4.0f, 0.0f, 1.0f));
                    return uint16_t(v * 65535.0f);
                });
}

int At(VolumeObject &o, int x, int y, int z) {
    VOCellCash c;
    return o.GetPreciseValue(x, y, z, c, false);
}

void MeshAll(VolumeObject &o) {
    std::vector<tri_DWORD> Keys;
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) Keys.push_back(r->key);
    for (const tri_DWORD &k : Keys) o.AddIndexedCellTriangulation(int32_t(k.V1), int32_t(k.V2), int32_t(k.V3));
}

// The level set of the cell surfaces as one soup.
void SurfaceSet(VolumeObject &o, VdbLevelSet &s) {
    std::vector<std::array<float, 3>> P;
    std::vector<std::array<uint32_t, 3>> T;
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        const VolumeCellAttrib *a = (*p)->Attrib;
        if (a == nullptr) continue;
        const uint32_t Base = uint32_t(P.size());
        for (int v = 0; v < a->Verts.Count(); v++) P.push_back({a->Verts[v].Pos.x, a->Verts[v].Pos.y, a->Verts[v].Pos.z});
        for (int f = 0; f + 2 < a->Faces.Count(); f += 3)
            T.push_back({Base + a->Faces[f], Base + a->Faces[f + 1], Base + a->Faces[f + 2]});
    }
    s.FromMesh(P, T, 3);
}

// Voxels of the box [-H, H]^3 where our side differs from the level set's (its outside, with
// Outside), counting only those farther than Band from its zero surface (Keep may exclude more).
int Disagreements(VolumeObject &o, const VdbLevelSet &s, int H, float Band,
                  const std::function<bool(int, int, int)> &Keep = nullptr, bool Outside = false) {
    int n = 0, Checked = 0;
    for (int z = -H; z <= H; z++)
        for (int y = -H; y <= H; y++)
            for (int x = -H; x <= H; x++) {
                const float v = s.Value(x, y, z);
                if (std::fabs(v) <= Band || (Keep && !Keep(x, y, z))) continue;
                Checked++;
                n += (At(o, x, y, z) >= 0x8000) != ((v < 0) != Outside);
            }
    EXPECT_GT(Checked, 1000);
    return n;
}

class WholeVolumeOpsVdb : public VoxelScene {
protected:
    static void SetUpTestSuite() {
        static pelmtest::TempDir Home;
        cMain_WorkPath = Home.Path().c_str();
        ForgetSafeUserFolders();
        SetTempFileFolder(Home.Path().c_str());
        UndoMaster::ResetFolder();
        VolumeUndo_InstallHooks();
        UndoMaster::Init();
    }
    void SetUp() override {
        VoxelScene::SetUp();
        UndoMaster::RemoveAllFromDisk();
    }
    void TearDown() override {
        UndoMaster::RemoveAllFromDisk();
        VoxelScene::TearDown();
    }
    VolumeObject &Add() {
        VolumeObject *v = new VolumeObject;
        VTree.Add(v);
        CurVObj = LastUsedVO = v;
        return *v;
    }
};

} // namespace

TEST_F(WholeVolumeOpsVdb, HullInnerSurfaceFollowsTheOffsetSphere) {
    VolumeObject &o = Add();
    FillBall(o, -6, 5, cVec3(0, 0, 0), 40);
    o.MakeHull(6);
    VdbLevelSet Inner;
    Inner.MakeSphere(40, {0, 0, 0}, 3);
    Inner.OffsetInSphere(6, {0, 0, 0}, 200);
    // Only the inner wall, whose outside is our shell: the outer wall is the ball's own.
    auto Deep = [](int x, int y, int z) { return std::sqrt(float(x * x + y * y + z * z)) < 37.0f; };
    EXPECT_EQ(Disagreements(o, Inner, 44, 1.5f, Deep, true), 0);
    EXPECT_EQ(At(o, 0, 0, 0), 0);
    EXPECT_GE(At(o, 37, 0, 0), 0x8000);
}

TEST_F(WholeVolumeOpsVdb, DoubledBallLiesOnTheResampledLevelSet) {
    VolumeObject &o = Add();
    FillBall(o, -4, 3, cVec3(0.4f, -0.3f, 0.2f), 20);
    o.GrowDencity();
    VdbLevelSet s;
    s.MakeSphere(20, {0.4f, -0.3f, 0.2f}, 3);
    s.Resample(0.5f);
    const VdbMesh m = s.ToMesh();
    ASSERT_GT(m.Points.size(), 1000u);
    int Off = 0;
    for (const auto &q : m.Points) {
        const cVec3 p(2 * q[0], 2 * q[1], 2 * q[2]);
        const cVec3 Out = cVec3::Normalize(p - cVec3(0.8f, -0.6f, 0.4f));
        Off += o.GetInterpValue(p - Out, false) < 32768 || o.GetInterpValue(p + Out, false) >= 32768;
    }
    EXPECT_EQ(Off, 0) << "of " << m.Points.size() << " points";
}

TEST_F(WholeVolumeOpsVdb, ClosedCavityIsTheEnclosedRegion) {
    VolumeObject &o = Add();
    FillBall(o, -3, 2, cVec3(0, 0, 0), 15, 7);
    MeshAll(o);
    o.CloseInnerHoles();
    VdbLevelSet Outer, Inner;
    Outer.MakeSphere(15, {0, 0, 0}, 3);
    Inner.MakeSphere(7, {0, 0, 0}, 3);
    Outer.Difference(Inner);
    const int H = 20;
    const std::vector<uint8_t> E = Outer.Enclosed({-H, -H, -H}, {H, H, H});
    int Wrong = 0, Checked = 0, i = 0;
    for (int z = -H; z <= H; z++)
        for (int y = -H; y <= H; y++)
            for (int x = -H; x <= H; x++, i++) {
                const float d = std::sqrt(float(x * x + y * y + z * z));
                if (std::fabs(d - 15) <= 1 || std::fabs(d - 7) <= 1) continue;
                Checked++;
                Wrong += (At(o, x, y, z) >= 0x8000) != (E[size_t(i)] != 0);
            }
    EXPECT_GT(Checked, 50000);
    EXPECT_EQ(Wrong, 0);
}

TEST_F(WholeVolumeOpsVdb, OffsetSurfaceFollowsTheLevelSetOffset) {
    VolumeObject &o = Add();
    FillBall(o, -4, 3, cVec3(0, 0, 0), 16);
    MeshAll(o);
    o.ExtrudeVO(3, 0, true);
    VdbLevelSet s;
    s.MakeSphere(16, {0, 0, 0}, 3);
    s.OffsetInSphere(-3, {0, 0, 0}, 200);
    EXPECT_EQ(Disagreements(o, s, 24, 1.0f), 0);
}

TEST_F(WholeVolumeOpsVdb, UnionMergeMatchesTheUnionOfTheSurfaces) {
    VolumeObject &a = Add();
    FillBall(a, -3, 2, cVec3(-5, 0, 0), 12);
    MeshAll(a);
    VolumeObject &b = Add();
    FillBall(b, -3, 2, cVec3(6, 2, 0), 10);
    MeshAll(b);
    VdbLevelSet A, B;
    SurfaceSet(a, A);
    SurfaceSet(b, B);
    A.Union(B);
    b.MergeToOtherVO(&a, 0);
    EXPECT_EQ(Disagreements(a, A, 22, 1.0f), 0);
}
