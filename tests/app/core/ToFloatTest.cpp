// The fast float parser against strtof, and the small geometry helpers beside it.
#include "app/core/SmallMath.h"
#include "app/core/ToFloat.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

struct Case {
    const char *Text;
    float Value;
    bool Range;  // errno ERANGE expected
};

TEST(ToFloatTest, Table) {
    const float Inf = INFINITY;
    // A comma counts as a decimal point, and text without a number sets ERANGE just as overflow
    // and underflow do. A written zero does not, even as 0e500. In the last row the digits alone
    // would underflow and the exponent alone would overflow, so the range can be judged only after
    // combining them.
    const Case Rows[] = {
        {"  -2,5e1", -25.0f, false}, {".5", 0.5f, false},        {"abc", 0.0f, true},
        {"1e200", Inf, true},        {"-1e200", -Inf, true},     {"1e-200", 0.0f, true},
        {"7e", 7.0f, false},         {"1.5x", 1.5f, false},      {"\t\n+3.25E+2", 325.0f, false},
        {"0e500", 0.0f, false},      {"-", 0.0f, true},          {"", 0.0f, true},
        {"3.4028235e38", 3.4028235e38f, false},                  {"3.5e38", Inf, true},
        {"1e-45", 1e-45f, false},    {"00012.50000", 12.5f, false},
        {"123456789012345678901234567890", 1.2345679e29f, false},
        {"0.000000000000000000000000000000000000000000000000012e50", 1.2f, false},
    };
    for (const Case &c : Rows) {
        // Cleared for each row, because a successful call need not reset errno and an earlier
        // ERANGE would linger.
        errno = 0;
        const float v = ToFloat(c.Text);
        EXPECT_EQ(v, c.Value) << '"' << c.Text << '"';
        EXPECT_EQ(errno == ERANGE, c.Range) << '"' << c.Text << '"';
    }
    errno = 0;
    // Comparing values cannot tell -0 from 0, so the sign is checked by itself.
    EXPECT_TRUE(std::signbit(ToFloat("-0.0")));
    EXPECT_TRUE(std::signbit(ToFloat("-1e-300"))) << "underflow keeps the sign";
}

// The form with an end: the same value, bit for bit, and the end just past the number (the
// text itself when there is none).
TEST(ToFloatTest, EndStopsAfterTheNumber) {
    // An exponent without digits is not part of the number, so "7e+" ends after the 7. Leading
    // blanks count towards Read once a number follows. An overflowing exponent is still consumed
    // in full, as in the row with 11 bytes.
    const struct {
        const char *Text;
        int Read; // bytes taken
    } Rows[] = {
        {"1.5 2", 3},   {"-2,5e1x", 6},  {"7e", 2},       {"7e+", 3},      {"1e-5/3", 4},
        {"abc", 0},     {"-", 0},        {".", 0},        {"", 0},         {"  +.5", 5},
        {"1.2.3", 3},   {"5#", 1},       {"0e500", 5},    {"1e999999999", 11},
        {"123456789012345678901234.5", 26},               {"\v1\t", 2},
    };
    for (const auto &r : Rows) {
        const char *End = nullptr;
        errno = 0;
        const float v = ToFloat(r.Text, &End);
        const int Range = errno;
        errno = 0;
        const float w = ToFloat(r.Text);
        // Compares bytes, since == would accept -0 for 0.
        EXPECT_EQ(std::memcmp(&v, &w, sizeof v), 0) << '"' << r.Text << '"';
        EXPECT_EQ(Range, errno) << '"' << r.Text << '"';
        EXPECT_EQ(End - r.Text, r.Read) << '"' << r.Text << '"';
    }
}

// Maps floats to unsigned integers that rise with the value, so neighbouring floats differ by 1.
// Both zeros map to 0x80000000, the smallest positive subnormal to 0x80000001 and its negative to
// 0x7FFFFFFF.
uint32_t OrderedBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return (u & 0x80000000u) ? 0x80000000u - (u & 0x7FFFFFFFu) : u + 0x80000000u;
}

TEST(ToFloatTest, WithinOneUlpOfStrtof) {
    std::mt19937_64 Rng(314159);
    std::uniform_int_distribution<int> Len(1, 20), Digit(0, 9), Exp(-60, 45), Coin(0, 3);
    char Buf[64];
    int Mismatch = 0;
    for (int Case = 0; Case < 1000000; Case++) {
        std::string s;
        if (Coin(Rng) == 0) s += '-';
        const int n = Len(Rng);
        // A Point of n is never reached in the loop, which gives a number without a decimal point;
        // 0 puts the point before the first digit.
        const int Point = std::uniform_int_distribution<int>(0, n)(Rng);
        for (int i = 0; i < n; i++) {
            if (i == Point) s += '.';
            s += char('0' + Digit(Rng));
        }
        if (Coin(Rng) != 0) {
            std::snprintf(Buf, sizeof Buf, "e%d", Exp(Rng));
            s += Buf;
        }
        const float Ref = std::strtof(s.c_str(), nullptr);
        const float Got = ToFloat(s.c_str());
        const uint32_t a = OrderedBits(Ref), b = OrderedBits(Got);
        const uint32_t Ulps = a > b ? a - b : b - a;
        // ±0 differ by one step in this ordering; anything else is a real difference.
        if (Ulps > 1 && !(Ref == 0.0f && Got == 0.0f)) {
            ADD_FAILURE() << s << " strtof " << Ref << " ToFloat " << Got;
            // Gives up at the 11th mismatch, so that a broken parser does not print a failure for
            // each of a million cases.
            if (++Mismatch > 10) break;
        }
    }
}

TEST(SmallMathTest, BaryCoordsAndCubic) {
    // The arguments are three corners as x, y pairs, then the point; the weights come back in
    // corner order. Here 0.25 * (1, 0) + 0.25 * (0, 1) + 0.5 * (0, 0) is the point.
    const comms::cVec3 w = BaryCoords(1, 0, 0, 1, 0, 0, 0.25f, 0.25f);
    EXPECT_FLOAT_EQ(w.x, 0.25f);
    EXPECT_FLOAT_EQ(w.y, 0.25f);
    EXPECT_FLOAT_EQ(w.z, 0.5f);
    comms::cVec3 Out(9, 9, 9);
    EXPECT_FALSE(BaryCoords(0, 0, 1, 1, 2, 2, 0.5f, 0.5f, Out)) << "corners on one line";
    EXPECT_EQ(Out, comms::cVec3(9, 9, 9));
    ASSERT_TRUE(BaryCoords(0, 0, 4, 0, 0, 4, 1, 2, Out));
    EXPECT_FLOAT_EQ(Out.x, 0.25f);
    EXPECT_FLOAT_EQ(Out.y, 0.25f);

    float r[3];
    // The coefficients belong to x^3 - 6x^2 + 11x - 6; the leading 1 is implied. The roots arrive
    // as 1, 3, 2, so callers must not expect ascending order.
    ASSERT_EQ(Cubic(r, -6, 11, -6), 3);
    EXPECT_NEAR(r[0], 1.0f, 1e-5f);
    EXPECT_NEAR(r[1], 3.0f, 1e-5f);
    EXPECT_NEAR(r[2], 2.0f, 1e-5f);
    ASSERT_EQ(Cubic(r, 0, 0, -8), 1);
    EXPECT_FLOAT_EQ(r[0], 2.0f);
    ASSERT_EQ(Cubic(r, -3, 3, -1), 1) << "triple root";
    EXPECT_FLOAT_EQ(r[0], 1.0f);
}

TEST(SmallMathTest, FileListCompare) {
    // fl_compare cannot know this local type, so it depends on the layout: the name must follow
    // two pointers.
    struct Rec {
        void *a, *b;
        const char *Name;
    } x{nullptr, nullptr, "beta"}, y{nullptr, nullptr, "ALPHA"}, z{nullptr, nullptr, nullptr};
    Rec *List[3] = {&x, &y, &z};
    std::qsort(List, 3, sizeof List[0], fl_compare);
    EXPECT_EQ(List[0], &z) << "a null name sorts as empty";
    EXPECT_EQ(List[1], &y);
    EXPECT_EQ(List[2], &x);
}

} // namespace
