/*
 * Pins the numeric behaviour of cMath: its seeded random generator, half and float conversion,
 * byte swapping, checksum, angle wrapping and periodic wrapping. The helpers before the tests
 * expose float bit patterns and recompute the generator's steps on their own, so expected draws
 * come from a seed rather than from the code under test. The generator state is shared by the
 * whole process, so each random test calls Randomize before it draws. Conversions are held against
 * Imath bit for bit, except at rounding ties, where the two follow different rules.
 */
#include "comms/core/cMath.h"

#include <Imath/half.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/time.h>
#include <thread>
#include <vector>

using comms::cMath;

namespace {

// Comparing bits instead of values tells -0 from +0 and lets NaNs be compared at all. memcpy reads
// the representation without breaking the aliasing rules; 1.0f gives 0x3F800000.
unsigned int Bits(float f) {
    unsigned int u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

float FromBits(unsigned int u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// One step of the linear congruential generator. Unsigned overflow is defined to wrap, so the
// arithmetic is modulo 2^32.
unsigned int Step(unsigned int Seed) { return Seed * 1664525u + 1013904223u; }

// The Rand01 value that follows Seed.
float Rand01After(unsigned int Seed) { return static_cast<float>(Step(Seed) & 0x7FFFFF) / 8388608.0f; }

} // namespace

TEST(cMath, RandomSequence) {
    cMath::Randomize(0);
    // The seed is stepped before it is used: Step(0) is 1013904223, or 0x3C6EF35F, and its low 23
    // bits are 0x6EF35F. That is 7271263 / 8388608, about 0.8668.
    EXPECT_FLOAT_EQ(cMath::Rand01(), static_cast<float>(0x6EF35F) / 8388608.0f);
    EXPECT_NEAR(static_cast<float>(0x6EF35F) / 8388608.0f, 0.8668f, 1e-4f);
    // The second draw follows from seed 1013904223.
    EXPECT_FLOAT_EQ(cMath::Rand01(), Rand01After(1013904223u));

    cMath::Randomize(100);
    const float f = Rand01After(100);
    // RandRange1 consumes a single draw and stretches it from [0, 1) to [-1, 1).
    EXPECT_FLOAT_EQ(cMath::RandRange1(), f * 2.0f - 1.0f);

    cMath::Randomize(171);
    // The starting values lie outside what a draw can improve on, so the first one replaces both.
    float Lo = 1.0f, Hi = -1.0f;
    int Counts[3] = {};
    bool SameEnds = true;
    for (int i = 0; i < 20000; i++) {
        const float r = cMath::Rand01();
        Lo = std::min(Lo, r);
        Hi = std::max(Hi, r);
        SameEnds = SameEnds && cMath::Rand(3, 3) == 3;
        Counts[cMath::Rand(0, 2)]++;
        // Bounds given in the wrong order must still produce values between them.
        const int Reversed = cMath::Rand(5, 2);
        ASSERT_TRUE(Reversed >= 2 && Reversed <= 5);
    }
    EXPECT_GE(Lo, 0.0f);
    // Strictly below 1: the largest draw is 8388607 / 8388608, which a float holds exactly.
    EXPECT_LT(Hi, 1.0f);
    EXPECT_TRUE(SameEnds);
    // Ends come half as often as the middle: about 1/4, 1/2, 1/4.
    EXPECT_NEAR(Counts[0] / 20000.0, 0.25, 0.02);
    // Scaling a draw to 0..2 and rounding to nearest gives the middle value the span 0.5 to 1.5,
    // and each end only half of that. The tolerance of 0.02 is over five standard deviations for
    // 20000 draws.
    EXPECT_NEAR(Counts[1] / 20000.0, 0.50, 0.02);
    EXPECT_NEAR(Counts[2] / 20000.0, 0.25, 0.02);
    // The widest range stays inside the int range.
    for (int i = 0; i < 1000; i++) {
        // Any int is a valid answer, so there is no value to compare. What matters is the
        // conversion: 2147483647 becomes 2147483648 as a float, which no longer fits an int.
        const int v = cMath::Rand(cMath::IntMinValue, cMath::IntMaxValue);
        (void)v;
    }
}

TEST(cMath, RandomizeFromClock) {
    timeval Before{}, After{};
    gettimeofday(&Before, nullptr);
    // This value is not used as a seed itself; it asks Randomize to take one from the clock.
    cMath::Randomize(0xFFFFFFFFu);
    const float r = cMath::Rand01();
    gettimeofday(&After, nullptr);
    bool Found = false;
    // The clock may pass into another second between the two readings, so each second from Before
    // to After is tried as the seed. Exact comparison works because both sides do the same
    // arithmetic.
    for (long s = Before.tv_sec; s <= After.tv_sec; s++) {
        Found = Found || Rand01After(static_cast<unsigned int>(s)) == r;
    }
    EXPECT_TRUE(Found) << "the seed is the whole seconds of the time of day";
}

TEST(cMath, RandomFromManyThreadsKeepsOneSequence) {
    // Every step of the shared sequence is drawn exactly once, whatever the interleaving.
    constexpr int Threads = 8, Draws = 20000;
    cMath::Randomize(12345);
    // Sized before the threads start, so the outer vector never reallocates and each worker
    // appends only to its own element without a lock. The index t is captured by value because the
    // loop goes on changing it.
    std::vector<std::vector<unsigned int>> Got(Threads);
    std::vector<std::thread> Workers;
    for (int t = 0; t < Threads; t++) {
        Workers.emplace_back([&Got, t] {
            for (int i = 0; i < Draws; i++) {
                // Multiplying by 2^23 recovers the generator's 23 bits exactly: scaling by a power
                // of two does not round, and 23 bits fit a float's mantissa.
                Got[t].push_back(static_cast<unsigned int>(cMath::Rand01() * 8388608.0f));
            }
        });
    }
    for (auto &w : Workers) {
        w.join();
    }
    std::vector<unsigned int> All, Expected;
    for (const auto &g : Got) {
        All.insert(All.end(), g.begin(), g.end());
    }
    unsigned int Seed = 12345;
    for (int i = 0; i < Threads * Draws; i++) {
        Seed = Step(Seed);
        Expected.push_back(Seed & 0x7FFFFF);
    }
    // The order in which threads drew is unknown, so both lists are sorted and compared as
    // multisets. The low 23 bits of this generator repeat only after 2^23 steps, far more than the
    // 160000 taken here, so a step drawn twice or lost must show up as a difference.
    std::sort(All.begin(), All.end());
    std::sort(Expected.begin(), Expected.end());
    EXPECT_TRUE(All == Expected);
}

TEST(cMath, HalfToFloatMatchesImathForAllValues) {
    for (unsigned int h = 0; h < 65536; h++) {
        Imath::half Ref;
        Ref.setBits(static_cast<unsigned short>(h));
        const float Got = cMath::Half2Float(static_cast<unsigned short>(h));
        const float Want = static_cast<float>(Ref);
        if (std::isnan(Want)) {
            ASSERT_TRUE(std::isnan(Got)) << std::hex << h;
            ASSERT_EQ(Bits(Got) & 0x80000000u, Bits(Want) & 0x80000000u) << std::hex << h;
            // The 10 mantissa bits of a half become the top 10 of the float's 23, hence the shift
            // by 13: 0x7C01 becomes a NaN with mantissa 0x2000.
            ASSERT_EQ(Bits(Got) & 0x7FFFFFu, (h & 0x3FFu) << 13) << "payload kept " << std::hex << h;
        } else {
            ASSERT_EQ(Bits(Got), Bits(Want)) << std::hex << h;
        }
        // Every half survives the round trip; NaNs stay NaNs with their sign.
        const unsigned short Back = cMath::Float2Half(Got);
        if (std::isnan(Want)) {
            ASSERT_EQ(Back & 0x7C00u, 0x7C00u);
            // With all exponent bits set, a zero mantissa would mean infinity, so at least one bit
            // has to survive.
            ASSERT_NE(Back & 0x3FFu, 0u);
            ASSERT_EQ(Back & 0x8000u, h & 0x8000u);
        } else {
            ASSERT_EQ(Back, h) << std::hex << h;
        }
    }
}

TEST(cMath, FloatToHalfMatchesImathAwayFromTies) {
    // Imath rounds ties to even, we round them away from zero; everywhere else the two
    // agree. A sample of every 251st float bit pattern covers all exponents.
    for (unsigned long long u = 0; u <= 0xFFFFFFFFull; u += 251) {
        // The counter is 64 bits wide because a 32-bit one would wrap and never exceed the limit.
        const float f = FromBits(static_cast<unsigned int>(u));
        if (std::isnan(f)) {
            ASSERT_TRUE(std::isnan(cMath::Half2Float(cMath::Float2Half(f)))) << std::hex << u;
            continue;
        }
        const unsigned short Got = cMath::Float2Half(f);
        const unsigned short Want = Imath::half(f).bits();
        if (Got != Want) {
            const double a = cMath::Half2Float(Got), b = cMath::Half2Float(Want);
            // Equal distances to both candidates prove that f is a midpoint. For example 1 + 2^-11
            // lies between 0x3C00 and 0x3C01: ties to even gives the first, away from zero the
            // second. Doubles hold these values and differences exactly.
            ASSERT_EQ(std::fabs(static_cast<double>(f) - a), std::fabs(static_cast<double>(f) - b))
                << "only ties may differ " << std::hex << u;
            ASSERT_GT(std::fabs(a), std::fabs(b)) << "ties round away from zero " << std::hex << u;
        }
    }
    // Every midpoint between neighbouring positive halves rounds up.
    for (unsigned int h = 0; h < 0x7BFF; h++) {
        // The loop ends at 0x7BFE so that h + 1 is still finite. A midpoint needs just one bit
        // more than a half has, so the cast to float below is exact; for h = 0 it is 2^-25.
        const double Mid = (static_cast<double>(cMath::Half2Float(static_cast<unsigned short>(h))) +
                            cMath::Half2Float(static_cast<unsigned short>(h + 1))) / 2;
        ASSERT_EQ(cMath::Float2Half(static_cast<float>(Mid)), h + 1) << std::hex << h;
        ASSERT_EQ(cMath::Float2Half(static_cast<float>(-Mid)), (h + 1) | 0x8000u) << std::hex << h;
    }
}

TEST(cMath, HalfFloatEdges) {
    // 65520 is midway between 65504, the largest finite half, and 65536, the next step, so
    // rounding away from zero carries into the exponent and yields infinity. 65519 still falls
    // back to 65504.
    const struct {
        float f;
        unsigned short h;
    } Rows[] = {
        {1.0f, 0x3C00},
        {65504.0f, 0x7BFF},
        {65519.0f, 0x7BFF},
        {65520.0f, 0x7C00},
        {1e10f, 0x7C00},
        {-0.0f, 0x8000},
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -25), 0x0001}, // halfway rounds up
        {std::nextafter(std::ldexp(1.0f, -25), 0.0f), 0x0000},
        {std::ldexp(1.0f, -14), 0x0400},
        {std::ldexp(1023.5f, -24), 0x0400}, // a carry out of the subnormal mantissa
        {1e-15f, 0x0000},
        {INFINITY, 0x7C00},
        {-INFINITY, 0xFC00},
        {FromBits(0x7F800001u), 0x7C01}, // NaN with only low mantissa bits stays a NaN
        {FromBits(0xFFC00000u), 0xFE00},
    };
    for (const auto &Row : Rows) {
        EXPECT_EQ(cMath::Float2Half(Row.f), Row.h) << Row.f;
    }
    EXPECT_EQ(cMath::Half2Float(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(cMath::Half2Float(0x7C00), INFINITY);
    EXPECT_EQ(cMath::Half2Float(0xFC00), -INFINITY);
    // Compared as bits because -0.0f == 0.0f would hide a lost sign.
    EXPECT_EQ(Bits(cMath::Half2Float(0x8000)), 0x80000000u);
}

TEST(cMath, EndianSwap) {
    // The letters w, d and q reverse 2, 4 and 8 bytes, and b steps over one byte. A number repeats
    // the letter after it, and Count repeats the whole format: "bd" twice covers 2 * (1 + 4) = 10
    // bytes. Advance is how far the returned pointer lies past the start.
    const struct {
        const char *Format;
        int Count;
        std::vector<unsigned char> In, Out;
        int Advance;
    } Rows[] = {
        {"2w", 1, {1, 2, 3, 4}, {2, 1, 4, 3}, 4},
        {"w", 2, {1, 2, 3, 4}, {2, 1, 4, 3}, 4},
        {"bd", 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 4, 3, 2, 1, 5, 9, 8, 7, 6}, 10},
        {"q", 1, {1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}, 8},
        {"d2b", 1, {1, 2, 3, 4, 5, 6}, {4, 3, 2, 1, 5, 6}, 6},
        {"dx", 1, {1, 2, 3, 4, 5}, {4, 3, 2, 1, 5}, 4},  // unknown letters neither swap nor move
        {"0dw", 1, {1, 2, 3, 4}, {2, 1, 3, 4}, 2},       // zero repeats
        {"w12", 1, {1, 2, 3, 4}, {2, 1, 3, 4}, 2},       // trailing digits are dropped
        {"w", 0, {1, 2}, {1, 2}, 0},
    };
    for (const auto &Row : Rows) {
        std::vector<unsigned char> Data = Row.In;
        void *End = cMath::EndianSwap(Data.data(), Row.Format, Row.Count);
        EXPECT_EQ(Data, Row.Out) << Row.Format;
        EXPECT_EQ(static_cast<unsigned char *>(End) - Data.data(), Row.Advance) << Row.Format;
    }
    unsigned char Bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Without a format, nothing is swapped and the pointer comes back unmoved.
    EXPECT_EQ(cMath::EndianSwap(Bytes, nullptr, 3), Bytes);
    EXPECT_EQ(Bytes[0], 1);
    EXPECT_EQ(cMath::EndianSwap2(Bytes, 2), Bytes + 4);
    EXPECT_EQ(cMath::EndianSwap4(Bytes, 2), Bytes + 8);
    EXPECT_EQ(cMath::EndianSwap8(Bytes, 2), Bytes + 16);
    // Two words, then two double words, then two quad words, each over the result before.
    const unsigned char Expected[16] = {5, 6, 7, 8, 2, 1, 4, 3, 16, 15, 14, 13, 12, 11, 10, 9};
    EXPECT_EQ(std::memcmp(Bytes, Expected, 16), 0);
}

TEST(cMath, Checksum) {
    EXPECT_EQ(cMath::Checksum("", 0), 0u);
    EXPECT_EQ(cMath::Checksum(nullptr, 10), 0u);
    EXPECT_EQ(cMath::Checksum("123456789", 9), 0x960DE1BCu);
    // 0xCBF43926 is the well-known CRC-32 result for this string, so replacing the algorithm with
    // a standard CRC-32 would change the results.
    EXPECT_NE(cMath::Checksum("123456789", 9), 0xCBF43926u); // not CRC-32
    EXPECT_EQ(cMath::Checksum("a", 1), 0x0EB86044u);
    const unsigned char Zero = 0;
    // A single zero byte must not look like empty input, which gives 0.
    EXPECT_EQ(cMath::Checksum(&Zero, 1), 0xF356C44Fu);
    // The table is built once, also when the first calls race.
    std::vector<std::thread> Workers;
    std::vector<unsigned int> Results(4);
    for (int t = 0; t < 4; t++) {
        Workers.emplace_back([&Results, t] { Results[t] = cMath::Checksum("123456789", 9); });
    }
    for (auto &w : Workers) {
        w.join();
    }
    for (unsigned int r : Results) {
        EXPECT_EQ(r, 0x960DE1BCu);
    }
}

TEST(cMath, Angles) {
    const struct {
        float In, Out;
    } Rows[] = {{-90, 270}, {720, 0}, {359.5f, 359.5f}, {360, 0}, {0, 0}, {-720, 0}, {1000, 280}, {-0.5f, 359.5f}};
    // The result range is half open: 360 becomes 0, and 1000 loses two turns to become 280.
    for (const auto &Row : Rows) {
        EXPECT_FLOAT_EQ(cMath::AngleNormalize360(Row.In), Row.Out) << Row.In;
    }
    EXPECT_TRUE(std::isnan(cMath::AngleNormalize360(NAN)));
    float s = 0, c = 0;
    cMath::SinCos(cMath::HalfPi, s, c);
    EXPECT_FLOAT_EQ(s, 1.0f);
    // Needs an absolute tolerance, since HalfPi is a rounded float and its cosine is tiny but not
    // zero.
    EXPECT_NEAR(c, 0.0f, 1e-6f);
    cMath::SinCos(cMath::Pi / 6, s, c);
    EXPECT_FLOAT_EQ(s, 0.5f);
    EXPECT_FLOAT_EQ(c, std::sqrt(3.0f) / 2);
}

TEST(cMathTest, PeriodicWrapsAndCountsPeriods) {
    // Value is brought into [Lo, Hi), and Periods is the signed number of lengths Hi - Lo taken
    // off. 12.5 in [10, 12) loses one period of 2 and gives 10.5; -10 in [0, 5) has -2 periods
    // removed and gives 0.
    struct Row {
        float Value, Lo, Hi, Result;
        int Periods;
        const char *Why;
    } Rows[] = {
        {7, 0, 5, 2, 1, "one period above"},
        {-1, 0, 5, 4, -1, "below Lo counts negative"},
        {3, 0, 5, 3, 0, "inside stays"},
        {0, 0, 5, 0, 0, "Lo is inside"},
        {5, 0, 5, 0, 1, "Hi is outside"},
        {-10, 0, 5, 0, -2, "exact multiple below"},
        {12.5f, 10, 12, 10.5f, 1, "offset period"},
        {1e6f + 0.5f, 0, 1, 0.5f, 1000000, "many periods"},
        {9, 3, 3, 3, 0, "empty period answers Lo"},
    };
    for (const Row &r : Rows) {
        // An unlikely start value reveals a count that was never written, above all in the rows
        // that expect 0.
        int n = 1234;
        EXPECT_FLOAT_EQ(cMath::Periodic(r.Value, r.Lo, r.Hi, &n), r.Result) << r.Why;
        EXPECT_EQ(n, r.Periods) << r.Why;
        EXPECT_FLOAT_EQ(cMath::Periodic(r.Value, r.Lo, r.Hi, nullptr), r.Result) << r.Why << " (no count)";
    }
    int n = 7;
    EXPECT_TRUE(std::isnan(cMath::Periodic(NAN, 0, 5, &n)));
    EXPECT_EQ(n, 0) << "a NaN removes no periods";
    // The quotient is about 3e44, beyond the range of a float as well as of an int.
    cMath::Periodic(3e38f, 0, 1e-6f, &n);
    EXPECT_EQ(n, cMath::IntMaxValue) << "a count beyond an int is clamped";
}
