// Kept mappings: what ExKeepLarge keeps, ExTakeLarge hands out again for requests of up to its
// size, trimmed to the request; small ones and those past the entry limit are unmapped.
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
    char *a = static_cast<char *>(ExTakeLarge(8 * MB));
    ASSERT_NE(a, nullptr);
    std::memset(a, 7, 8 * MB);
    ExKeepLarge(a, 8 * MB);
    struct Case {
        std::size_t Bytes;
        bool Same; // the kept mapping comes back
    } Cases[] = {
        {8 * MB, true},
        {4 * MB, true},         // trimmed: the rest is unmapped and 4 MB are kept below
        {4 * MB + 4096, false}, // more than is kept
        {2 * MB - 4096, false}, // less than half of the 4 MB kept
        {2 * MB, true},
    };
    std::size_t Held = 8 * MB;
    for (const Case &c : Cases) {
        char *b = static_cast<char *>(ExTakeLarge(c.Bytes));
        ASSERT_NE(b, nullptr) << c.Bytes;
        EXPECT_EQ(b == a, c.Same) << c.Bytes;
        std::memset(b, 1, c.Bytes); // every byte of what was asked is there
        if (b == a) {
            if (Held > ExPageRound(c.Bytes)) {
                EXPECT_FALSE(Mapped(a + ExPageRound(c.Bytes))) << c.Bytes;
            }
            Held = ExPageRound(c.Bytes);
            ExKeepLarge(b, c.Bytes);
        } else {
            ExUnmapLarge(b, c.Bytes);
        }
    }
    ExResetForTests();
    EXPECT_FALSE(Mapped(a)) << "a fresh run's state keeps nothing";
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
