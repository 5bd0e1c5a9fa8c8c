// Kept mappings: what ExKeepLarge keeps, ExTakeLarge hands out again for requests of half to
// all of its size, the rest kept to join it again; small ones and those past the entry limit
// are unmapped.
#include "app/core/LargeBlocks.h"
#include "app/core/Utils.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t MB = std::size_t(1) << 20;

bool Mapped(const void *At) {
    return msync(const_cast<void *>(At), 4096, MS_ASYNC) == 0 || errno != ENOMEM;
}

TEST(LargeBlocks, KeptMappingsServeRequestsOfHalfToAllOfTheirSize) {
    ExResetForTests();
    constexpr std::size_t Whole = 16 * MB;
    char *a = static_cast<char *>(ExTakeLarge(Whole));
    ASSERT_NE(a, nullptr);
    std::memset(a, 7, Whole);
    ExKeepLarge(a, Whole);
    constexpr std::ptrdiff_t Fresh = -1;
    struct Step {
        bool Take; // else the block at At is kept
        std::size_t Bytes;
        std::ptrdiff_t At; // from a, or Fresh
    } Steps[] = {
        {true, Whole, 0},
        {false, Whole, 0},
        {true, 8 * MB + 4096, 0}, // the rest stays kept, but off a 2 MB boundary serves nobody
        {true, 4 * MB, Fresh},
        {false, 8 * MB + 4096, 0}, // joins its rest
        {true, Whole, 0},
        {false, Whole, 0},
        {true, 8 * MB, 0},
        {true, 8 * MB, 8 * MB}, // a rest on a 2 MB boundary serves
        {false, 8 * MB, 8 * MB},
        {false, 8 * MB, 0}, // joins the mapping after it
        {true, Whole, 0},
        {false, Whole, 0},
        {true, Whole / 2 - 4096, Fresh}, // less than half of it
        {true, Whole + 4096, Fresh},     // more than is kept
        {true, Whole / 2, 0},
        {false, Whole / 2, 0},
    };
    for (const Step &s : Steps) {
        if (!s.Take) {
            ExKeepLarge(a + s.At, s.Bytes);
            continue;
        }
        char *b = static_cast<char *>(ExTakeLarge(s.Bytes));
        ASSERT_NE(b, nullptr) << s.Bytes;
        std::memset(b, 1, s.Bytes); // every byte of what was asked is there
        if (s.At == Fresh) {
            EXPECT_TRUE(b < a || b >= a + Whole) << s.Bytes;
            ExUnmapLarge(b, s.Bytes);
        } else {
            EXPECT_EQ(b - a, s.At) << s.Bytes;
        }
        EXPECT_TRUE(Mapped(a + Whole - 4096)) << s.Bytes << ": the rest cut off stays mapped";
    }
    ExResetForTests();
    EXPECT_FALSE(Mapped(a)) << "a fresh run's state keeps nothing";
    EXPECT_FALSE(Mapped(a + Whole - 4096));
}

// A pass that takes and keeps tables of a few sizes one after another, again and again, as a
// merge does: every one is cut from the first round's mapping, and no round maps anything
// (trimmed to the smaller sizes, the mapping would be too small for the largest next round).
TEST(LargeBlocks, RepeatedRoundsOfTheSameSizesMapNothingNew) {
    ExResetForTests();
    const std::size_t Sizes[] = {30 * MB + 512 * 1024, 24 * MB, 20 * MB + 4096, 16 * MB};
    void *First = nullptr;
    for (int Round = 0; Round < 4; Round++) {
        for (std::size_t n : Sizes) {
            void *b = ExTakeLarge(n);
            ASSERT_NE(b, nullptr);
            std::memset(b, Round, n);
            First = First == nullptr ? b : First;
            EXPECT_EQ(b, First) << Round << " " << n;
            ExKeepLarge(b, n);
        }
    }
    ExResetForTests();
}

TEST(LargeBlocks, SmallOnesAndTheOldestPastTheLimitAreUnmapped) {
    ExResetForTests();
    std::vector<void *> Blocks;
    for (int i = 0; i < 65; i++) {
        Blocks.push_back(ExTakeLarge(2 * MB));
        ASSERT_NE(Blocks.back(), nullptr);
    }
    for (void *b : Blocks) {
        ExKeepLarge(b, 2 * MB);
    }
    EXPECT_FALSE(Mapped(Blocks[0]));
    for (size_t i = 1; i < Blocks.size(); i++) {
        EXPECT_TRUE(Mapped(Blocks[i])) << i;
    }
    ExResetForTests();
    void *Small = ExTakeLarge(MB);
    ASSERT_NE(Small, nullptr);
    ExKeepLarge(Small, MB);
    EXPECT_FALSE(Mapped(Small));
}

} // namespace
