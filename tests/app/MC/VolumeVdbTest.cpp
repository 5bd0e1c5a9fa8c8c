// The voxel object against an OpenVDB tree of 16-bit values given the same writes.
#include "app/MC/VolumeObject.h"
#include "tests/support/vdb/VdbGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {
// Drives both volumes through equal writes or a conversion and counts differing samples over a box
// larger than the shape, so stray values outside count too. The first test compares before and
// after compaction, then requires an allocated cell wherever the pruned tree keeps a leaf. The
// second converts grid to object and back, then measures the resulting mesh against the analytic
// sphere.
constexpr float R = 21.3f, W = 4.0f;
const float C[3] = {3.4f, -5.2f, 7.7f};

uint16_t SphereDensity(int x, int y, int z) {
    const float d = std::sqrt((x - C[0]) * (x - C[0]) + (y - C[1]) * (y - C[1]) + (z - C[2]) * (z - C[2]));
    // The ramp is W voxels wide and centred on R: full 65535 up to d = 19.3, 32767 at d = 21.3
    // after truncation, zero from d = 23.3.
    return uint16_t(std::clamp(0.5f - (d - R) / W, 0.0f, 1.0f) * 65535.0f);
}

template <class F> void ForSphereBox(F &&f) {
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
        if (v != 0) {
            o.SetPreciseValue(x, y, z, v, c);
            g.SetValue(x, y, z, v);
        }
    });
    // The margin of 10 gives r = 35 against 27 for the written box, so x is compared over -32..38.
    const int r = int(R + W) + 10;
    const std::array<int, 3> Lo = {int(C[0]) - r, int(C[1]) - r, int(C[2]) - r};
    const std::array<int, 3> Hi = {int(C[0]) + r, int(C[1]) + r, int(C[2]) + r};
    EXPECT_EQ(g.CountDifferences(o, Lo, Hi), 0);

    hash_context h;
    while (VolumeCell **p = o.Cells.next(h)) {
        (*p)->Compact(true, false);
    }
    o.DelUnused();
    EXPECT_EQ(g.CountDifferences(o, Lo, Hi), 0) << "compaction keeps every sample";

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
        // The shift rounds down, so a leaf origin of -8 lands in cell -1.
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
    Back.FromVolume(o);
    EXPECT_EQ(Back.CountDifferences(o, Lo, Hi), 0);

    const VdbMesh m = Back.ToMesh();
    // Without a minimum count, an empty mesh would pass the loop below.
    ASSERT_GT(m.Triangles.size(), 500u);
    for (const auto &p : m.Points) {
        const float d = std::sqrt((p[0] - 1) * (p[0] - 1) + (p[1] - 2) * (p[1] - 2) + (p[2] + 3) * (p[2] + 3));
        EXPECT_NEAR(d, 12.0f, 1.0f);
    }
}
