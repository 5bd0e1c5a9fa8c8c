#include "app/paintmesh/FaceArrays.h"
#include "app/core/Sanitizers.h"
#include "app/paintmesh/MeshRecords.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

TEST(FaceArrays, CutArraysAreApartAndTheirBlockIsCutAgain) {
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
    for (OneLayerPoint *a : Arrays) {
        ReleaseFaceArray(a);
    }
    // A released block may be cut again (once its pages are taken): arrays from it are whole.
    FaceArrayCarver c;
    for (int i = 0; i < 3; i++) {
        OneLayerPoint *a = c.Take<OneLayerPoint>(100);
        ASSERT_NE(a, nullptr);
        a[99].Color = 7;
        ReleaseFaceArray(a);
    }
}

TEST(FaceArrays, SpansAreCutOnOtherThreadsAndGiveTheirRestBack) {
    // Spans of arrays of several sizes, cut on the workers; a third of each span is never cut
    // and goes back. Arrays lie apart, aligned, and keep their values after the carver is gone.
    constexpr size_t Spans = 64, PerSpan = 30, Cut = 20;
    auto Size = [](size_t s, size_t k) { return 1 + (s * 7 + k * 13) % 40; };
    std::vector<FaceArraySpan> Taken;
    std::vector<OneLayerPoint *> Arrays(Spans * Cut);
    {
        FaceArrayCarver c;
        for (size_t s = 0; s < Spans; s++) {
            size_t Bytes = 0;
            for (size_t k = 0; k < PerSpan; k++) {
                Bytes += FaceArrayCarver::SpanBytes(Size(s, k) * sizeof(OneLayerPoint));
            }
            Taken.push_back(c.TakeSpan(Bytes, PerSpan));
            ASSERT_FALSE(Taken.back().Empty());
        }
        tbb::parallel_for(size_t(0), Spans, [&](size_t s) {
            for (size_t k = 0; k < Cut; k++) {
                OneLayerPoint *a = Taken[s].Cut<OneLayerPoint>(Size(s, k));
                for (size_t i = 0; i < Size(s, k); i++) {
                    a[i] = OneLayerPoint{{float(s), float(k), float(i)}, uint32_t(s * PerSpan + k), 1.0f, 0.0f};
                }
                Arrays[s * Cut + k] = a;
            }
            Taken[s].GiveBack();
        });
    }
    std::vector<std::pair<uintptr_t, uintptr_t>> Ranges;
    for (size_t s = 0; s < Spans; s++) {
        for (size_t k = 0; k < Cut; k++) {
            const OneLayerPoint *a = Arrays[s * Cut + k];
            ASSERT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
            for (size_t i = 0; i < Size(s, k); i++) {
                ASSERT_EQ(a[i].Color, uint32_t(s * PerSpan + k));
                ASSERT_EQ(a[i].Offset.z, float(i));
            }
            Ranges.push_back({reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(a + Size(s, k))});
        }
    }
    std::sort(Ranges.begin(), Ranges.end());
    for (size_t i = 1; i < Ranges.size(); i++) {
        ASSERT_LE(Ranges[i - 1].second, Ranges[i].first);
    }
    tbb::parallel_for(size_t(0), Arrays.size(), [&](size_t i) { ReleaseFaceArray(Arrays[i]); });
    // The block went back whole: it is cut again.
    FaceArrayCarver c;
    OneLayerPoint *Again = c.Take<OneLayerPoint>(100);
    ASSERT_NE(Again, nullptr);
    Again[99].Color = 1;
    ReleaseFaceArray(Again);
}

TEST(FaceArrays, ArraysOfNewAndNullAreReleasedToo) {
    ReleaseFaceArray(nullptr);
    // Arrays of new[] large enough for the heap's count to show them, small ones among them.
    constexpr size_t MB = size_t(1) << 20;
    const size_t Before = pelmtest::HeapBytesInUse();
    std::vector<void *> Arrays;
    size_t Bytes = 0;
    for (size_t n : {size_t(1), size_t(4), MB / sizeof(SurfPoint3D), 4 * MB / sizeof(SurfPoint3D)}) {
        Arrays.push_back(new SurfPoint3D[n]());
        Arrays.push_back(new OneLayerPoint[n]());
        Bytes += n * (sizeof(SurfPoint3D) + sizeof(OneLayerPoint));
    }
    ASSERT_GE(pelmtest::HeapBytesInUse(), Before + Bytes - MB) << "the count sees the arrays";
    for (void *a : Arrays) {
        ReleaseFaceArray(a);
    }
    EXPECT_LT(pelmtest::HeapBytesInUse(), Before + MB) << "every array went back to the heap";
}

TEST(FaceArrays, LayerListsStartInCutRoomAndGrowOntoTheHeap) {
    EXPECT_FALSE(IsCarvedArray(nullptr));
    SurfPoint3D *Heap = new SurfPoint3D[2]();
    EXPECT_FALSE(IsCarvedArray(Heap));
    ReleaseFaceArray(Heap);

    FaceArrayCarver c;
    std::vector<FaceLayers> Lists(3, FaceLayers{nullptr, 0, 0});
    // A list already on the heap keeps its room.
    ASSERT_EQ(Lists[2].Add(LayerOnFace{nullptr, 99, nullptr}), 0);
    LayerOnFace *Was = Lists[2].Items;
    for (FaceLayers &L : Lists) {
        L.TakeFirstRoom(c);
    }
    EXPECT_EQ(Lists[2].Items, Was);
    EXPECT_FALSE(IsCarvedArray(Was));
    ASSERT_TRUE(IsCarvedArray(Lists[0].Items));
    EXPECT_NE(Lists[0].Items, Lists[1].Items);
    // A second call keeps the room it has.
    Was = Lists[0].Items;
    Lists[0].TakeFirstRoom(c);
    EXPECT_EQ(Lists[0].Items, Was);
    // The cut room holds as many blocks as a first heap block would; one more moves the list.
    const int Room = Lists[0].Capacity;
    EXPECT_EQ(Room, Lists[2].Capacity);
    for (int k = 0; k <= Room; k++) {
        ASSERT_EQ(Lists[0].Add(LayerOnFace{nullptr, k, nullptr}), k);
        EXPECT_EQ(IsCarvedArray(Lists[0].Items), k < Room) << k;
    }
    EXPECT_GT(Lists[0].Capacity, Room);
    for (int k = 0; k <= Room; k++) {
        EXPECT_EQ(Lists[0].Items[k].LayerID, k);
    }
    // Cut, moved or from the heap, each goes back once (the sanitizer build sees a second
    // release or a leak).
    for (FaceLayers &L : Lists) {
        L.Free();
        EXPECT_EQ(L.Items, nullptr);
        EXPECT_EQ(L.Capacity, 0);
    }
}

TEST(FaceArrays, LargeArraysAndReleasesFromManyThreads) {
    // More than a first block holds, then many small arrays over several blocks, released in
    // parallel (the sanitizer build sees a block handled twice or left poisoned).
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
    tbb::parallel_for(size_t(0), Arrays.size(), [&](size_t i) { ReleaseFaceArray(Arrays[i]); });
    // Every block is kept whole again: a carver cuts one as large as the largest at once.
    FaceArrayCarver c;
    SurfPoint3D *Again = c.Take<SurfPoint3D>((size_t(3) << 20) / sizeof(SurfPoint3D));
    ASSERT_NE(Again, nullptr);
    std::memset(static_cast<void *>(Again), 2, size_t(3) << 20);
    ReleaseFaceArray(Again);
}

#if defined(PELM_ASAN)
TEST(FaceArrays, SanitizerBuildsCutArraysWithoutAnEarlierMeshsValues) {
    // Whoever reads a point before writing it must see neither the values of the arrays the
    // block held before nor the zeros of a fresh block: only numbers that are not numbers.
    const OneLayerPoint Old{{1.0f, 2.0f, 3.0f}, 0x808080u, 1.0f, 0.0f};
    for (int Round = 0; Round < 2; Round++) {
        std::vector<OneLayerPoint *> Arrays;
        {
            FaceArrayCarver c;
            for (size_t n : {1, 7, 4000}) {
                OneLayerPoint *a = c.Take<OneLayerPoint>(n);
                ASSERT_NE(a, nullptr);
                for (size_t i = 0; i < n; i++) {
                    ASSERT_TRUE(std::isnan(a[i].Offset.x) && std::isnan(a[i].Opacity)) << Round << " " << n << " " << i;
                    ASSERT_NE(a[i].Color, Old.Color);
                    ASSERT_NE(a[i].Color, 0u);
                    a[i] = Old;
                }
                Arrays.push_back(a);
            }
        }
        for (OneLayerPoint *a : Arrays) {
            ReleaseFaceArray(a);
        }
    }
}
#endif

namespace {
// Pages of [At, At + Bytes) in memory; At is page-aligned.
size_t ResidentPages(const unsigned char *At, size_t Bytes) {
    std::vector<unsigned char> In(Bytes / 4096);
    if (mincore(const_cast<unsigned char *>(At), Bytes, In.data()) != 0) {
        return ~size_t(0);
    }
    size_t n = 0;
    for (unsigned char v : In) {
        n += v & 1;
    }
    return n;
}
} // namespace

TEST(FaceArrays, PagesAreTakenOnlyALittleAheadOfTheCut) {
    // Arrays of 1 MB: past the growing blocks, each block is a fresh one of 64 MB (the blocks
    // earlier carvers left are given back first). Its pages just past the cut are taken on the
    // workers, those far past it never: a carver's last blocks are mostly left uncut.
    constexpr size_t MB = size_t(1) << 20;
    FinishFaceArrayPages();
    FreeKeptFaceArrayBlocks();
    FaceArrayCarver c;
    std::vector<unsigned char *> Arrays;
    unsigned char *Start = nullptr;
    while (Start == nullptr) {
        unsigned char *a = c.Take<unsigned char>(MB);
        ASSERT_NE(a, nullptr);
        a[0] = a[MB - 1] = 1;
        if (Arrays.size() >= 160 && (a < Arrays.back() || a > Arrays.back() + MB + 64)) {
            Start = a;
        }
        Arrays.push_back(a);
    }
    ASSERT_EQ(reinterpret_cast<uintptr_t>(Start) % (2 * MB), 0u);
    // The pages next to the cut come in on the workers (waited for, so that those far past it
    // had their time too).
    FinishFaceArrayPages();
    EXPECT_EQ(ResidentPages(Start + 32 * MB, 32 * MB), 0u);
    for (unsigned char *a : Arrays) {
        EXPECT_EQ(a[0] + a[MB - 1], 2);
        ReleaseFaceArray(a);
    }
}

TEST(FaceArrays, ArraysCutAgainTakeTheBlocksKeptOfTheirSizes) {
    // A scene read again cuts the arrays of the first read, which were released meanwhile in
    // another order. Each array here is larger than any block a carver grows to, so it has a
    // block of its own: it must come from the block kept of its size, as the first read had it,
    // not from a larger one (which would leave the next array a fresh block).
    constexpr size_t MB = size_t(1) << 20;
    const size_t Sizes[] = {66 * MB, 70 * MB};
    auto Cut = [&Sizes] {
        std::vector<unsigned char *> Arrays;
        FaceArrayCarver c;
        for (size_t n : Sizes) {
            unsigned char *a = c.Take<unsigned char>(n);
            EXPECT_NE(a, nullptr);
            if (a != nullptr) {
                a[0] = a[n - 1] = 1;
            }
            Arrays.push_back(a);
        }
        return Arrays;
    };
    const std::vector<unsigned char *> First = Cut();
    ReleaseFaceArray(First[1]);
    ReleaseFaceArray(First[0]);
    // The blocks are kept once the workers that take their pages let go of them.
    FinishFaceArrayPages();
    const std::vector<unsigned char *> Again = Cut();
    for (size_t i = 0; i < Again.size(); i++) {
        EXPECT_EQ(Again[i], First[i]) << i;
        ReleaseFaceArray(Again[i]);
    }
}
