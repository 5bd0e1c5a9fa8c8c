/*
 * Checks cHash key generation, the spread score and the index chains, including resizing and
 * freeing.
 */
#include "comms/core/cHash.h"

#include "comms/core/cVec3.h"

#include <gtest/gtest.h>

#include <vector>

TEST(cHash, KeysAndSpread) {
    comms::cHash Hash;
    Hash.Init(1024, 1024);
    EXPECT_EQ(Hash.GenerateKey("AB", true), 775);
    EXPECT_EQ(Hash.GenerateKey("ab", false), 775);
    EXPECT_EQ(Hash.GenerateKey("AB", false), 295);
    // Components are truncated toward zero before summing: 1 - 2 + 1030 = 1029, and masking with
    // 1023 leaves 5.
    EXPECT_EQ(Hash.GenerateKey(comms::cVec3(1.9f, -2.5f, 1030.0f)), (1 - 2 + 1030) & 1023);
    EXPECT_EQ(Hash.CalcSpread(), 100); // nothing allocated

    const struct {
        std::vector<int> Buckets;
        int Spread;
    } Cases[] = {{{2, 2, 2, 2}, 100}, {{8, 0, 0, 0}, 0}, {{1, 0, 0, 0}, 100}, {{3, 1, 1, 1}, 84}};
    for (const auto &c : Cases) {
        Hash.Allocate(4, 16);
        int Index = 0;
        for (int b = 0; b < 4; b++) {
            for (int n = 0; n < c.Buckets[b]; n++) {
                Hash.Add(b, Index++);
            }
        }
        EXPECT_EQ(Hash.CalcSpread(), c.Spread);
    }
    Hash.ResizeIndex(1500);
    EXPECT_EQ(Hash.Next(1999), -1);
    // The last case put indexes 0, 1 and 2 into bucket 0. New entries go to the front of the
    // chain, so 2 leads to 1.
    EXPECT_EQ(Hash.Next(2), 1); // kept through the resize
    Hash.Free();
    EXPECT_EQ(Hash.First(3), -1);
}
