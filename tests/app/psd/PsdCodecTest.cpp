/*
 * Exercises the packed row coding of image planes and the mapping between blend keys and operation
 * numbers, entirely in memory. Encoder results are compared byte for byte with hand-made code and
 * then decoded again, while seeded random planes cover shapes that no table lists. The code under
 * test starts with a table of two-byte, high-byte-first row lengths, and the packed rows follow in
 * the same order. The decoder is entered both through a buffer of known size and through a stream,
 * and both forms must refuse input that ends early.
 */
#include "app/core/BinStream.h"
#include "app/core/ByteOrder.h"
#include "app/psd/PSD.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Returns the length table and the packed rows as one vector, so a test can compare the whole code
// at once. Plane must hold w * h bytes.
std::vector<unsigned char> Encode(const std::vector<unsigned char> &Plane, int w, int h) {
    DynArray<unsigned char, 15> Out;
    EXPECT_TRUE(psdCompressTo(Plane.data(), Out, w, h));
    return std::vector<unsigned char>(Out.ToPtr(), Out.ToPtr() + Out.Count());
}

// Takes ints so a table can mix characters and numbers. Values must lie in 0 to 255, as they are
// narrowed to bytes.
std::vector<unsigned char> Row(const std::vector<int> &Values) {
    return std::vector<unsigned char>(Values.begin(), Values.end());
}

// A key as its four bytes lie in the file, loaded into a host value.
unsigned int FileKey(const char (&Key)[5]) { return invD(BinTag(Key)); }

} // namespace

TEST(PsdPackBits, RowsEncodeAsRunsAndLiterals) {
    std::vector<unsigned char> Distinct(200);
    for (int i = 0; i < 200; i++) {
        Distinct[i] = static_cast<unsigned char>(i);
    }
    // The row length 202 is (1 + 127) + (1 + 73): each literal costs one header byte that holds
    // its length minus one, hence 126 and 72.
    std::vector<unsigned char> Distinct200 = {0x00, 202, 126};
    Distinct200.insert(Distinct200.end(), Distinct.begin(), Distinct.begin() + 127);
    Distinct200.push_back(72);
    Distinct200.insert(Distinct200.end(), Distinct.begin() + 127, Distinct.end());
    // A header byte above 128 means 257 minus that value copies of the next byte: 0x83 is 131 and
    // gives 126 copies, 0xD1 is 209 and gives 48.
    struct Case {
        const char *Why;
        std::vector<unsigned char> Plane;
        std::vector<unsigned char> Code; // row count table included
    } Cases[] = {
        {"300 equal bytes: runs of 126, 126 and 48", std::vector<unsigned char>(300, 7),
         Row({0x00, 0x06, 0x83, 7, 0x83, 7, 0xD1, 7})},
        {"200 bytes that never repeat: literals of 127 and 73", Distinct, Distinct200},
        {"A B B C: the equal pair is split between two literals", Row({'A', 'B', 'B', 'C'}),
         Row({0x00, 0x06, 1, 'A', 'B', 1, 'B', 'C'})},
        {"a single byte is a literal of one", Row({9}), Row({0x00, 0x02, 0, 9})},
        {"two equal bytes are a run of two", Row({5, 5}), Row({0x00, 0x02, 0xFF, 5})},
        {"split pairs are the costliest row: three bytes per two", Row({1, 2, 2, 3, 3, 4, 4}),
         Row({0x00, 0x0B, 1, 1, 2, 1, 2, 3, 1, 3, 4, 0, 4})},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        EXPECT_EQ(Encode(c.Plane, int(c.Plane.size()), 1), c.Code);
        // The 0xEE fill makes any byte the decoder leaves unwritten show up in the comparison.
        std::vector<unsigned char> Back(c.Plane.size(), 0xEE);
        EXPECT_TRUE(psdDecompressTo(c.Code.data(), Back.data(), int(c.Plane.size()), 1, int(c.Code.size()), 1));
        EXPECT_EQ(Back, c.Plane);
    }
}

TEST(PsdPackBits, RandomPlanesSurviveEncodeThenDecode) {
    // The fixed seed gives the same planes on every run, so a failure can be repeated.
    std::mt19937 Rng(40);
    struct Size {
        int w, h, Levels; // few levels make runs, many make literals
    } Sizes[] = {{1, 1, 2}, {7, 3, 2}, {300, 2, 3}, {129, 5, 256}, {64, 64, 4}, {1000, 3, 1}, {0, 4, 2}};
    for (const Size &s : Sizes) {
        SCOPED_TRACE(testing::Message() << s.w << " x " << s.h << ", " << s.Levels << " levels");
        std::vector<unsigned char> Plane(size_t(s.w) * s.h);
        for (auto &b : Plane) {
            b = static_cast<unsigned char>(Rng() % s.Levels);
        }
        const std::vector<unsigned char> Code = Encode(Plane, s.w, s.h);
        // The table holds each row's code length, and the rows fill the rest.
        size_t Rows = 0;
        for (int y = 0; y < s.h; y++) {
            Rows += size_t(Code[2 * y]) << 8 | Code[2 * y + 1];
        }
        EXPECT_EQ(Code.size(), 2 * size_t(s.h) + Rows);
        // One spare byte keeps the buffer non-empty for the 0 x 4 plane, whose code is just four
        // zero row lengths. It is dropped before the comparison.
        std::vector<unsigned char> Back(Plane.size() + 1, 0xEE);
        EXPECT_TRUE(psdDecompressTo(Code.data(), Back.data(), s.w, s.h, int(Code.size()), 1));
        Back.pop_back();
        EXPECT_EQ(Back, Plane);
    }
}

TEST(PsdPackBits, DecoderRefusesCodeShorterThanItClaims) {
    // One row of two 126-byte runs, which is exactly the 252 bytes of width asked for below. Its
    // length 4 plus the 2-byte table needs all 6 bytes, so a size of 5 must fail.
    const std::vector<unsigned char> Code = Row({0x00, 0x04, 0x83, 7, 0x83, 7});
    std::vector<unsigned char> Out(300);
    struct Case {
        const char *Why;
        int Size;
        int Compression;
        bool Ok;
    } Cases[] = {
        {"whole code", 6, 1, true},
        {"row count runs past the code", 5, 1, false},
        {"table cut", 1, 1, false},
        {"raw copy needs the whole plane", 6, 0, false},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        EXPECT_EQ(psdDecompressTo(Code.data(), Out.data(), 252, 1, c.Size, c.Compression), c.Ok);
    }
    // Output beyond the row width is dropped.
    std::vector<unsigned char> Narrow(3 + 1, 0xEE);
    // The first run alone offers 126 bytes for a row of 3. The fourth byte must stay 0xEE, which
    // shows that nothing is written past the row.
    EXPECT_TRUE(psdDecompressTo(Code.data(), Narrow.data(), 3, 1, 6, 1));
    EXPECT_EQ(Narrow, Row({7, 7, 7, 0xEE}));
}

TEST(PsdPackBits, StreamDecoderReadsAllRowCountsFirst) {
    // Two channels of 2 x 1: counts for both, then the rows.
    const unsigned char File[] = {0, 2, 0, 3, 0xFF, 9, 1, 4, 5};
    MemoryBinStream In;
    In.Write(File, sizeof File);
    unsigned char a[2] = {0, 0}, b[2] = {0, 0};
    unsigned char *Planes[2] = {a, b};
    // The lengths 2 and 3 come first, then 0xFF 9 unpacks to two nines for the first plane and 1 4
    // 5 to a literal of two for the second.
    EXPECT_TRUE(psdDecompressTo(&In, Planes, 2, 1, 2, 1, 1));
    EXPECT_EQ(a[0], 9);
    EXPECT_EQ(a[1], 9);
    EXPECT_EQ(b[0], 4);
    EXPECT_EQ(b[1], 5);
    // The same counts over a stream one byte short fail.
    MemoryBinStream Short;
    Short.Write(File, sizeof File - 1);
    EXPECT_FALSE(psdDecompressTo(&Short, Planes, 2, 1, 2, 1, 1));
}

TEST(PsdBlendKeys, KeysMapToColourOperations) {
    // Keys that are not recognised, zero included, read as operation 0, the same as normal.
    struct Case {
        const char *Why;
        unsigned int Key;
        int Op;
    } Read[] = {
        {"normal", FileKey("norm"), 0},       {"exclusion", FileKey("smud"), 18},
        {"lightness", FileKey("lum "), 22},   {"multiply, first of two", FileKey("mul "), 3},
        {"overlay, first of two", FileKey("over"), 10}, {"unknown key", FileKey("xxxx"), 0},
        {"zero key", 0, 0},
    };
    for (const Case &c : Read) {
        SCOPED_TRACE(c.Why);
        EXPECT_EQ(Ps23D_op(c.Key), c.Op);
    }
    // Going back, operations without a key of their own borrow a related one or fall back to the
    // normal key, so a key is written even for -1.
    struct Back {
        const char *Why;
        int Op;
        unsigned int Key;
    } Written[] = {
        {"normal", 0, FileKey("norm")},        {"exclusion", 18, FileKey("smud")},
        {"modulate 2x shares multiply", 23, FileKey("mul ")}, {"add shares overlay", 24, FileKey("over")},
        {"subtract has no key", 25, FileKey("norm")}, {"normal map has no key", 26, FileKey("norm")},
        {"out of range", -1, FileKey("norm")},
    };
    for (const Back &c : Written) {
        SCOPED_TRACE(c.Why);
        EXPECT_EQ(_3D2Ps_op(c.Op), c.Key);
    }
    // 23 and 24 do not survive a round trip; every other keyed operation does.
    for (int Op = 0; Op <= 24; Op++) {
        // Operation 23 is written with the multiply key and reads back as 3, and 24 with the
        // overlay key and reads back as 10. The loop stops at 24 because 25 and 26 have no key and
        // would read back as 0.
        EXPECT_EQ(Ps23D_op(_3D2Ps_op(Op)), Op == 23 ? 3 : Op == 24 ? 10 : Op) << Op;
    }
}
