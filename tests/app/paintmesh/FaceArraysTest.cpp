#include "app/paintmesh/FaceArrays.h"
#include "app/paintmesh/MeshRecords.h"

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Whether the page holding p is still mapped.
bool Mapped(const void *p) {
    unsigned char v = 0;
    void *Page = reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(4095));
    return mincore(Page, 4096, &v) == 0 || errno != ENOMEM;
}

} // namespace

TEST(FaceArrays, CutArraysAreApartAndTheBlockGoesWithTheLastOne) {
    std::vector<OneLayerPoint *> Arrays;
    {
        FaceArrayCarver c;
        // Sizes that are not multiples of the alignment, and an empty request.
        EXPECT_EQ(c.Take<OneLayerPoint>(0), nullptr);
        for (size_t n : {1, 3, 16, 17, 100}) {
            OneLayerPoint *a = c.Take<OneLayerPoint>(n);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
            for (size_t i = 0; i < n; i++) {
                a[i] = OneLayerPoint{{float(n), float(i), 0.0f}, uint32_t(n), 1.0f, 0.0f};
            }
            Arrays.push_back(a);
        }
    }
    // The carver is gone; every array keeps its values.
    const size_t Sizes[] = {1, 3, 16, 17, 100};
    for (size_t k = 0; k < Arrays.size(); k++) {
        for (size_t i = 0; i < Sizes[k]; i++) {
            ASSERT_EQ(Arrays[k][i].Offset.x, float(Sizes[k]));
            ASSERT_EQ(Arrays[k][i].Offset.y, float(i));
        }
    }
    const void *Any = Arrays[0];
    for (size_t k = 0; k + 1 < Arrays.size(); k++) {
        ReleaseFaceArray(Arrays[k]);
        EXPECT_TRUE(Mapped(Any)) << "one array is still out";
    }
    ReleaseFaceArray(Arrays.back());
    EXPECT_FALSE(Mapped(Any));
}

TEST(FaceArrays, ArraysOfNewAndNullAreReleasedToo) {
    ReleaseFaceArray(nullptr);
    ReleaseFaceArray(new SurfPoint3D[4]());
    ReleaseFaceArray(new OneLayerPoint[1]());
}

TEST(FaceArrays, LargeArraysAndReleasesFromManyThreads) {
    // More than a first block holds, then many small arrays over several blocks, released in
    // parallel: each block goes exactly once (the sanitizer build sees a double unmap or a
    // leftover poisoned block).
    std::vector<SurfPoint3D *> Arrays;
    {
        FaceArrayCarver c;
        SurfPoint3D *Big = c.Take<SurfPoint3D>((size_t(3) << 20) / sizeof(SurfPoint3D));
        ASSERT_NE(Big, nullptr);
        std::memset(static_cast<void *>(Big), 1, size_t(3) << 20);
        Arrays.push_back(Big);
        for (int i = 0; i < 20000; i++) {
            SurfPoint3D *a = c.Take<SurfPoint3D>(16);
            ASSERT_NE(a, nullptr);
            a[15].Color = uint32_t(i);
            Arrays.push_back(a);
        }
    }
    for (size_t i = 1; i < Arrays.size(); i++) {
        ASSERT_EQ(Arrays[i][15].Color, uint32_t(i - 1));
    }
    const void *First = Arrays[1], *Last = Arrays.back();
    tbb::parallel_for(size_t(0), Arrays.size(), [&](size_t i) { ReleaseFaceArray(Arrays[i]); });
    EXPECT_FALSE(Mapped(First));
    EXPECT_FALSE(Mapped(Last));
}
