// A mesh merged into a volume while memory runs out part way: in a child process the heap
// gives out a share of what the merge needs, from none to all of it, and then refuses for good
// or for one request only (memory comes back for the cells after). The merge either ends
// as an unlimited one does, or answers false with every sample as it was and the
// out-of-memory box shown once; it never crashes or keeps part of a merge.
#include "app/MC/voxel/MeshMerger.h"
#include "app/MC/voxel/VolumeObject.h"
#include "comms/core/cCoreHooks.h"
#include "tests/app/MC/VoxelSceneUtil.h"
#include "tests/support/CappedHeap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// A volume of a ball of radius 12 at the origin.
void Fixture(VolumeObject &o) {
    for (int cz = -2; cz < 2; cz++) {
        for (int cy = -2; cy < 2; cy++) {
            for (int cx = -2; cx < 2; cx++) {
                FillCell(o, cx, cy, cz, [&](int i) {
                    const int x = 8 * cx + i % 9, y = 8 * cy + (i / 9) % 9, z = 8 * cz + i / 81;
                    const float d = std::sqrt(float(x * x + y * y + z * z)) - 12.0f;
                    return uint16_t(65535.0f * std::fmin(std::fmax(0.5f - d / 2.0f, 0.0f), 1.0f));
                });
            }
        }
    }
}

// A closed sphere of radius 20 around (14, 3, -2) overlapping the ball, outward faces.
void Sphere(MeshMerger &m) {
    constexpr int Rings = 24, Segments = 48;
    const float Pi = 3.14159265f;
    auto P = [&](int r, int s) {
        const float t = Pi * float(r) / Rings, f = 2.0f * Pi * float(s) / Segments;
        return comms::cVec3(14.0f + 20.0f * std::sin(t) * std::cos(f), 3.0f + 20.0f * std::sin(t) * std::sin(f),
                            -2.0f + 20.0f * std::cos(t));
    };
    for (int r = 0; r < Rings; r++) {
        for (int s = 0; s < Segments; s++) {
            const comms::cVec3 a = P(r, s), b = P(r + 1, s), c = P(r + 1, s + 1), d = P(r, s + 1);
            if (r > 0) {
                m.AddTriangle(a, b, d);
            }
            if (r + 1 < Rings) {
                m.AddTriangle(b, c, d);
            }
        }
    }
}

// The samples of the cells that hold any: cells a failed merge made stay, but empty.
uint64_t SampleCount(VolumeObject &o) {
    uint64_t Sum = 0;
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        if (r->value != nullptr && (r->value->Vox != nullptr || r->value->Uniform != 0)) {
            Sum += CellHash(r->key, *r->value);
        }
    }
    return Sum;
}

// The merge under a heap that gives Cap bytes, then refuses Refused; true with the volume's
// samples after it.
bool CappedMerge(size_t Cap, uint64_t &After, size_t Refused = SIZE_MAX) {
    VolumeObject o;
    Fixture(o);
    pelmtest::CappedHeap::Install(Cap, Refused);
    bool Ok;
    {
        MeshMerger m;
        Sphere(m);
        Ok = m.Merge2(&o, MeshMerger::Union, true);
    }
    pelmtest::CappedHeap::Remove();
    After = SampleCount(o);
    return Ok;
}

} // namespace

TEST(MeshMergerOutOfMemory, MergesWholeOrLeavesTheVolumeAsItWas) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto *const WasLog = comms::cCoreHooks::LogLine;
    comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
    VolumeObject Was;
    Fixture(Was);
    const uint64_t Before = SampleCount(Was);
    uint64_t Merged = 0;
    ASSERT_TRUE(CappedMerge(SIZE_MAX, Merged));
    const size_t Needs = pelmtest::CappedHeap::Given();
    ASSERT_NE(Merged, Before) << "the merge changes the volume";
    const struct {
        double Share;     // of the bytes the merge asks for
        size_t Refused;   // bytes refused after it
        const char *Ends; // "merged", "refused" or either
    } Rows[] = {
        {0.0, SIZE_MAX, "refused"},         {0.05, SIZE_MAX, "refused|merged"}, {0.2, SIZE_MAX, "refused|merged"},
        {0.4, SIZE_MAX, "refused|merged"},  {0.6, SIZE_MAX, "refused|merged"},  {0.8, SIZE_MAX, "refused|merged"},
        {0.95, SIZE_MAX, "refused|merged"}, {2.0, SIZE_MAX, "merged"},          {0.2, 1, "refused|merged"},
        {0.5, 1, "refused|merged"},         {0.8, 1, "refused|merged"},         {0.95, 1, "refused|merged"},
    };
    for (const auto &r : Rows) {
        const size_t Cap = size_t(double(Needs) * r.Share);
        EXPECT_EXIT(
            {
                uint64_t After = 0;
                const bool Ok = CappedMerge(Cap, After, r.Refused);
                const int Boxes = pelmtest::CappedHeap::Boxes();
                if (Ok && After == Merged && Boxes == 0) {
                    std::fputs("merged\n", stderr);
                    std::exit(0);
                }
                if (!Ok && After == Before && Boxes == 1) {
                    std::fputs("refused\n", stderr);
                    std::exit(0);
                }
                std::fprintf(stderr, "result %d, %s, %d boxes\n", int(Ok),
                             After == Before ? "as before" : After == Merged ? "merged" : "partly merged", Boxes);
                std::exit(1);
            },
            testing::ExitedWithCode(0), r.Ends)
            << r.Share << " of " << Needs << " bytes, then " << r.Refused << " refused";
    }
    comms::cCoreHooks::LogLine = WasLog;
}
