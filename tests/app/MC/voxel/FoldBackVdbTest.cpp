// The fold-back of a surface edit and the cache proxy against OpenVDB: the folded surface
// against the zero surface of a level set made from the edited triangles, and the half-size
// proxy against the layer's level set resampled to the proxy's voxel size.
#include "app/MC/voxel/LayerCache.h"
#include "tests/app/MC/CellSoup.h"
#include "tests/app/MC/MeshDistance.h"
#include "tests/app/MC/SurfaceEditScene.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include <cmath>
#include <map>
#include <set>

using comms::cVec3;

namespace {

class FoldBackVdb : public SurfaceEditScene {};

std::array<int, 3> CellOf(const cVec3 &p) {
    return {int(std::floor(p.x / 8)), int(std::floor(p.y / 8)), int(std::floor(p.z / 8))};
}

} // namespace

TEST_F(FoldBackVdb, PushedSpherePatchAgainstLevelSet) {
    VolumeObject &o = *AddVolume("Ball");
    FillField(o, -22, 22, [](int x, int y, int z) { return BallValue(x, y, z, 0.3f, 0.2f, 0.1f, 16.0f); });
    BeginSurfaceEdit(o);
    VOCellCash Cache;
    std::map<std::array<int, 3>, uint16_t> Before;
    for (int z = -24; z <= 24; z++) {
        for (int y = -24; y <= 24; y++) {
            for (int x = -24; x <= 24; x++) {
                Before[{x, y, z}] = uint16_t(o.GetPreciseValue(x, y, z, Cache, false));
            }
        }
    }
    // A cap around +x pushed out 3 voxels, easing to nothing at 45 degrees.
    std::set<std::array<int, 3>> Region;
    MoveVertices(o, [&](const cVec3 &p) {
        const float Len = p.Length();
        const float t = std::clamp((p.x / Len - 0.7071f) / (0.9f - 0.7071f), 0.0f, 1.0f);
        const float w = t * t * (3 - 2 * t);
        if (w <= 0) {
            return cVec3(0, 0, 0);
        }
        const cVec3 d = p / Len * (3 * w);
        Region.insert(CellOf(p));
        Region.insert(CellOf(p + d));
        return d;
    });
    ASSERT_FALSE(Region.empty());
    const VdbMesh Edited = CellSoup(o);
    o.ApplyMeshChange(false);
    MeshAll(o);

    VdbLevelSet Ls;
    Ls.FromMesh(Edited.Points, Edited.Triangles, 3.0f);
    const VdbMesh Ref = Ls.ToMesh();
    std::vector<P3> Ours;
    const VdbMesh Now = CellSoup(o);
    for (const auto &p : Now.Points) {
        if (Region.count(CellOf(cVec3(p[0], p[1], p[2]))) != 0) {
            Ours.push_back(p);
        }
    }
    ASSERT_GT(Ours.size(), 50u);
    EXPECT_LT(FarthestFromSurface(Ours, Ref.Points, Ref.Triangles), 1.0f);

    // Samples of cells farther than one cell from the edited region are unchanged, bit for bit.
    int64_t Compared = 0;
    for (const auto &[p, v] : Before) {
        const std::array<int, 3> c = CellOf(cVec3(float(p[0]), float(p[1]), float(p[2])));
        bool Near = false;
        for (const auto &r : Region) {
            Near = Near || (std::abs(r[0] - c[0]) <= 1 && std::abs(r[1] - c[1]) <= 1 && std::abs(r[2] - c[2]) <= 1);
        }
        if (Near) {
            continue;
        }
        Compared++;
        ASSERT_EQ(o.GetPreciseValue(p[0], p[1], p[2], Cache, false), v) << p[0] << " " << p[1] << " " << p[2];
    }
    EXPECT_GT(Compared, 10000);
}

TEST_F(FoldBackVdb, Reduce2XProxyAgainstResampledLevelSet) {
    cVoxelCache_Services::CachingMethod = [] { return 1; };
    VolumeObject &o = *AddVolume("Ball");
    FillField(o, -22, 22, [](int x, int y, int z) { return BallValue(x, y, z, 0.3f, 0.2f, 0.1f, 16.0f); });
    MeshAll(o);
    const VdbMesh Layer = CellSoup(o);
    VdbLevelSet Ls;
    Ls.FromMesh(Layer.Points, Layer.Triangles, 3.0f);
    const float s = 0.495f;
    Ls.Resample(1.0f / s);
    VdbMesh Ref = Ls.ToMesh();
    for (auto &p : Ref.Points) {
        p = {p[0] * s, p[1] * s, p[2] * s};
    }
    ASSERT_TRUE(o.ToCache());
    MeshAll(o);
    const VdbMesh Proxy = CellSoup(o);
    ASSERT_GT(Proxy.Points.size(), 50u);
    EXPECT_LT(FarthestFromSurface(Proxy.Points, Ref.Points, Ref.Triangles), 1.0f);
    EXPECT_LT(FarthestFromSurface(Ref.Points, Proxy.Points, Proxy.Triangles), 1.0f);
}
