/*
 * Exercises a bit set that grows as bits are written and a grid of bits with a fixed size, down to
 * their storage layout. The bit set keeps 32-bit words, which the tests read directly as well as
 * through get. Its stored form goes through an in-memory stream and back. The grid test takes one
 * object through several Create calls, each of which must replace the old size and fill.
 */
#include "app/core/bitset.h"

#include "app/core/BinStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<unsigned char> Bytes(MemoryBinStream &s) { return {s.GetData(), s.GetData() + s.Size()}; }

} // namespace

TEST(UnlimitedBitset, GrowsOnDemandAndReadsClearBeyond) {
    UnlimitedBitset b;
    EXPECT_FALSE(b.get(0));
    EXPECT_FALSE(b.get(-1));
    b.set(-1, true);
    EXPECT_EQ(b.WordCount(), 0);

    // Bit 100 is bit 4 of word 3 (100 = 3 * 32 + 4), so four words must exist and the skipped ones
    // must be zeroed.
    b.set(100, true);
    ASSERT_EQ(b.WordCount(), 4);
    EXPECT_EQ(b.Words[0] | b.Words[1] | b.Words[2], 0u);
    EXPECT_EQ(b.Words[3], 1u << 4);
    EXPECT_TRUE(b.get(100));
    EXPECT_FALSE(b.get(99));
    EXPECT_FALSE(b.get(1000));

    // Writing a clear bit still grows the set: 200 / 32 = 6, hence seven words.
    UnlimitedBitset c;
    c.set(200, false);
    EXPECT_EQ(c.WordCount(), 7);
    EXPECT_FALSE(c.get(200));

    const int Capacity = b.Words.Capacity();
    b.clear();
    EXPECT_FALSE(b.get(100));
    EXPECT_EQ(b.Words.Capacity(), Capacity);
    b.set(100, true);
    b.set(100, false);
    EXPECT_FALSE(b.get(100));
}

TEST(UnlimitedBitset, StoredFormAndRoundTrip) {
    UnlimitedBitset b;
    b.set(0, true);
    b.set(33, true);
    MemoryBinStream s;
    b.Store(&s);
    // A little-endian word count, then the words: bit 33 is bit 1 of word 1, stored as 2.
    EXPECT_EQ(Bytes(s), (std::vector<unsigned char>{2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}));

    UnlimitedBitset r;
    r.set(5, true);
    r.set(90, true); // bits absent from the stream read as clear afterwards
    ASSERT_TRUE(r.Restore(&s));
    EXPECT_EQ(r.WordCount(), 2);
    EXPECT_TRUE(r.get(0));
    EXPECT_TRUE(r.get(33));
    EXPECT_FALSE(r.get(5));
    EXPECT_FALSE(r.get(90));

    MemoryBinStream e;
    UnlimitedBitset Empty;
    Empty.Store(&e);
    EXPECT_EQ(Bytes(e), (std::vector<unsigned char>{0, 0, 0, 0}));
    UnlimitedBitset Fresh;
    ASSERT_TRUE(Fresh.Restore(&e));
    EXPECT_EQ(Fresh.WordCount(), 0);
    EXPECT_EQ(Fresh.Words.Capacity(), 32);
}

TEST(UnlimitedBitset, RestoreRefusesDamagedStreams) {
    // Rows: stored bytes; the set keeps bit 7 after each.
    const std::vector<std::vector<unsigned char>> Rows = {
        {},                                      // no count
        {2, 0, 0, 0, 1, 0, 0, 0},                // one word short
        {0xFF, 0xFF, 0xFF, 0xFF},                // a huge count, nothing behind it
        {0, 0, 0, 0x40, 1, 2, 3, 4},             // a count above what any stream could hold
        {3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}, // a partial last word
    };
    for (const auto &Row : Rows) {
        MemoryBinStream s;
        s.Write(Row.data(), unsigned(Row.size()));
        // The count 0x40000000 times four bytes is 2^32, which wraps to 0 in 32 bits, so a size
        // check in that width would let it through.
        UnlimitedBitset b;
        b.set(7, true);
        EXPECT_FALSE(b.Restore(&s)) << Row.size();
        EXPECT_EQ(b.WordCount(), 1);
        EXPECT_TRUE(b.get(7));
    }
}

TEST(bit_array, ReadsOutsideTheGridAnswerTheFill) {
    bit_array a;
    EXPECT_FALSE(a.get(0, 0));
    a.Create(10, 3, true);
    ASSERT_NE(a.Data(), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(a.Data()), 4), std::string(4, '\xFF'));
    EXPECT_TRUE(a.get(-1, 0));
    a.set(9, 2, false); // bit 29: bit 5 of byte 3
    EXPECT_EQ(a.Data()[3], 0xFF & ~(1 << 5));
    EXPECT_FALSE(a.get(9, 2));
    // Unchecked, x = 10 in row 0 would land on bit 10, which belongs to (0, 1).
    a.set(10, 0, false); // outside: ignored
    EXPECT_TRUE(a.get(10, 0));

    a.Create(8, 8, false);
    EXPECT_EQ(a.Width(), 8);
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(a.Data()[i], 0);
    }
    EXPECT_FALSE(a.get(8, 0));
    a.set(7, 7, true);
    EXPECT_TRUE(a.get(7, 7));
    EXPECT_EQ(a.Data()[7], 0x80);

    // A negative width leaves an empty grid, yet the new fill still answers reads.
    a.Create(-4, 2, true);
    EXPECT_EQ(a.Width(), 0);
    EXPECT_TRUE(a.get(0, 0));
}
