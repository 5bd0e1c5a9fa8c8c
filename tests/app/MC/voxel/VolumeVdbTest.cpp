// The voxel object against an OpenVDB tree of 16-bit values given the same writes.
#include "app/MC/voxel/VolumeObject.h"
#include "tests/support/vdb/VdbGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {
// The density ramp is W wide and centred on radius R: samples within 19.3 of the centre are full,
// those beyond 23.3 are zero.
constexpr float R = 21.3f, W = 4.0f;
const float C[3] = {3.4f, -5.2f, 7.7f};

// Maps distance to a 16-bit density, 0.5 on the surface. At d = 21.3 the result is 0.5 * 65535 cut
// down to 32767; the clamp keeps the cast in range for points far inside or outside.
uint16_t SphereDensity(int x, int y, int z) {
    const float d = std::sqrt((x - C[0]) * (x - C[0]) + (y - C[1]) * (y - C[1]) + (z - C[2]) * (z - C[2]));
    return uint16_t(std::clamp(0.5f - (d - R) / W, 0.0f, 1.0f) * 65535.0f);
}

template <class F> void ForSphereBox(F &&f) {
    // int(25.3) + 2 gives 27 samples each way from the truncated centre. Truncation moves the
    // centre by less than 1, so the box still holds the whole ramp, which ends at 23.3.
    const int r = int(R + W) + 2;
    for (int z = int(C[2]) - r; z <= int(C[2]) + r; z++) {
        for (int y = int(C[1]) - r; y <= int(C[1]) + r; y++) {
            for (int x = int(C[0]) - r; x <= int(C[0]) + r; x++) {
                f(x, y, z);
            }
        }
    }
}
} // namespace

TEST(VolumeVdb, FilledSphereMatchesAndCompactsLikePrune) {
    VolumeObject o;
    VdbGrid g;
    VOCellCash c;
    ForSphereBox([&](int x, int y, int z) {
        const uint16_t v = SphereDensity(x, y, z);
        // Zeros are written to neither side, so both get exactly the same writes and space outside
        // the sphere stays untouched.
        if (v != 0) {
            o.SetPreciseValue(x, y, z, v, c);
            g.SetValue(x, y, z, v);
        }
    });
    // This box reaches 35 samples each way, 8 past the written one, so samples that were never set
    // are compared too.
    const int r = int(R + W) + 10;
    const std::array<int, 3> Lo = {int(C[0]) - r, int(C[1]) - r, int(C[2]) - r};
    const std::array<int, 3> Hi = {int(C[0]) + r, int(C[1]) + r, int(C[2]) + r};
    EXPECT_EQ(g.CountDifferences(o, Lo, Hi), 0);

    hash_context h;
    // Compaction runs only after the first comparison, so a difference found later comes from
    // compacting and not from the writes.
    while (VolumeCell **p = o.Cells.next(h)) {
        (*p)->Compact(true, false);
    }
    o.DelUnused();
    EXPECT_EQ(g.CountDifferences(o, Lo, Hi), 0) << "compaction keeps every sample";

    // Pruning folds constant leaves into tiles, so the leaves left are those with varying values,
    // and these must match the cells that still own an array.
    g.Prune();
    const auto Leaves = g.LeafOrigins();
    EXPECT_GT(Leaves.size(), 100u);
    int Uniform = 0;
    hash_context u;
    while (VolumeCell **p = o.Cells.next(u)) {
        Uniform += (*p)->Vox == nullptr;
    }
    EXPECT_GT(Uniform, 0) << "the sphere's core is uniform";
    for (const auto &l : Leaves) {
        // A leaf origin is in samples and a cell index counts blocks of 8, so the shift converts
        // one to the other, also below zero: -16 >> 3 is -2.
        const VolumeCell *Cell = o.GetCell(l[0] >> 3, l[1] >> 3, l[2] >> 3, false, false, false);
        ASSERT_NE(Cell, nullptr) << l[0] << "," << l[1] << "," << l[2];
        EXPECT_NE(Cell->Vox, nullptr) << "a leaf OpenVDB keeps is a cell with an array";
    }
}

TEST(VolumeVdb, GridRoundTripsThroughAnObject) {
    VdbGrid Sphere;
    Sphere.MakeSphere(12.0f, {1.0f, 2.0f, -3.0f}, W);
    VolumeObject o;
    Sphere.ToVolume(o);
    const std::array<int, 3> Lo = {-20, -20, -24}, Hi = {20, 20, 20};
    EXPECT_EQ(Sphere.CountDifferences(o, Lo, Hi), 0);
    VdbGrid Back;
    // Back is built from the object and not from Sphere, so the next comparison tests the reading
    // direction by itself.
    Back.FromVolume(o);
    EXPECT_EQ(Back.CountDifferences(o, Lo, Hi), 0);

    const VdbMesh m = Back.ToMesh();
    // Asserted first because the loop below would pass without checking anything on an empty mesh.
    ASSERT_GT(m.Triangles.size(), 500u);
    for (const auto &p : m.Points) {
        const float d = std::sqrt((p[0] - 1) * (p[0] - 1) + (p[1] - 2) * (p[1] - 2) + (p[2] + 3) * (p[2] + 3));
        EXPECT_NEAR(d, 12.0f, 1.0f);
    }
}

namespace {
// A sculpt: the sphere with a ripple, written the same into an object and a tree.
void SculptBoth(VolumeObject &o, VdbGrid &g) {
    VOCellCash c;
    ForSphereBox([&](int x, int y, int z) {
        // The ripple adds up to 900 either way. Outside the sphere its positive half leaves small
        // nonzero samples, while its negative half clamps to zero and is not written.
        const float Ripple = 900.0f * std::sin(0.7f * x) * std::cos(0.5f * y + 0.3f * z);
        const uint16_t v = uint16_t(std::clamp(float(SphereDensity(x, y, z)) + Ripple, 0.0f, 65535.0f));
        if (v != 0) {
            o.SetPreciseValue(x, y, z, v, c);
            g.SetValue(x, y, z, v);
        }
    });
    // Comes after the last write; the tests call BoxSample only on a grid that went through this
    // step.
    g.PrepareSampling();
}

comms::cVec3 RandomPoint(std::mt19937 &Rng) {
    // Offsets reach 29.3 from the centre, past the written box, so some points interpolate in
    // empty space.
    std::uniform_real_distribution<float> U(-R - W - 4, R + W + 4);
    return {C[0] + U(Rng), C[1] + U(Rng), C[2] + U(Rng)};
}

// The difference is not divided by 2h: its caller uses only the direction and a threshold on the
// raw length.
comms::cVec3 VdbCentral(const VdbGrid &g, const comms::cVec3 &p, float h) {
    return {float(g.BoxSample(p.x + h, p.y, p.z) - g.BoxSample(p.x - h, p.y, p.z)),
            float(g.BoxSample(p.x, p.y + h, p.z) - g.BoxSample(p.x, p.y - h, p.z)),
            float(g.BoxSample(p.x, p.y, p.z + h) - g.BoxSample(p.x, p.y, p.z - h))};
}
} // namespace

TEST(VolumeVdb, InterpolationMatchesBoxSampler) {
    VolumeObject o;
    VdbGrid g;
    SculptBoth(o, g);
    std::mt19937 Rng(1203);
    VOCellCash Cache;
    double Worst = 0;
    for (int n = 0; n < 100000; n++) {
        const comms::cVec3 p = RandomPoint(Rng);
        const double Want = g.BoxSample(p.x, p.y, p.z);
        Worst = std::max(Worst, std::fabs(o.GetInterpValue(p, false) - Want));
        // The same cache serves all the random points, so it has to stay right when consecutive
        // points lie in distant cells.
        Worst = std::max(Worst, std::fabs(o.GetCInterpValue(p, false, Cache) - Want));
    }
    EXPECT_LE(Worst, 0.01);
}

TEST(VolumeVdb, PreciseNormalMatchesBoxSamplerDifferences) {
    VolumeObject o;
    VdbGrid g;
    SculptBoth(o, g);
    std::mt19937 Rng(1204);
    int Compared = 0;
    double Worst = 0;
    for (int n = 0; n < 20000; n++) {
        const comms::cVec3 p = RandomPoint(Rng);
        const float Step = n % 2 == 0 ? 0.5f : 1.0f;
        const comms::cVec3 v = VdbCentral(g, p, Step);
        if (v.Length() < 100.0f) {
            continue; // flat: no direction to compare
        }
        const comms::cVec3 n1 = o.GetInterpPreciseNormal(p, Step);
        const double Cos = comms::cVec3::Dot(n1, v) / (double(n1.Length()) * v.Length());
        // Rounding can push the cosine just above 1, where acos gives NaN, and std::max(Worst,
        // NaN) would keep Worst and hide it.
        Worst = std::max(Worst, std::acos(std::min(1.0, Cos)));
        Compared++;
    }
    // Guards against a run in which nearly every point was skipped as flat and Worst stayed near
    // zero for lack of data.
    EXPECT_GT(Compared, 2000);
    EXPECT_LE(Worst, 0.001);
}

TEST(VolumeVdb, EdgeValuesMatchBoxSamplerOnGridEdges) {
    VolumeObject o;
    VdbGrid g;
    SculptBoth(o, g);
    std::mt19937 Rng(1205);
    // Within 0.001 of a grid line the edge value snaps to the sample by design; off those
    // bands, and exactly on samples, it must agree.
    std::uniform_real_distribution<float> Frac(0.001f, 0.999f);
    VOCellCash Cache;
    double Worst = 0;
    for (int n = 0; n < 30000; n++) {
        comms::cVec3 p = RandomPoint(Rng);
        p = {std::floor(p.x), std::floor(p.y), std::floor(p.z)};
        // Every tenth point keeps f = 0 and so sits exactly on a sample; the others lie strictly
        // between two samples of one edge.
        const float f = n % 10 == 0 ? 0.0f : Frac(Rng);
        (n % 3 == 0 ? p.x : n % 3 == 1 ? p.y : p.z) += f; // along one axis only
        Worst = std::max(Worst, std::fabs(o.GetInterpEdgeValue(p, Cache) - g.BoxSample(p.x, p.y, p.z)));
    }
    EXPECT_LE(Worst, 0.01);
}
