/*
 * Checks the arithmetic on packed 32-bit colours against plain reference functions that handle one
 * byte at a time. A table of chosen cases pins down rounding and clamping, then a million random
 * inputs compare each operation with its reference. The remaining tests cover the conversions
 * between packed colours and float vectors, and those to and from hue, saturation and value.
 */
#include "app/core/PackedColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();

// Channel i is the byte at bit 8 * i: in 0x80402010, channel 0 is 0x10 and channel 3 is 0x80.
unsigned int Ch(unsigned int c, int i) { return (c >> (8 * i)) & 0xFF; }

// Plain per-channel statements of each operation, in wide arithmetic.
unsigned int RefMul(unsigned int c, int f) {
    unsigned int r = 0;
    for (int i = 0; i < 4; i++) {
        // Needs 64 bits, since 255 * (1 << 30) overflows 32. A negative product stays negative
        // after the shift, and the clamp makes it 0.
        const int64_t v = (int64_t(Ch(c, i)) * f) >> 8;
        r |= unsigned(std::clamp<int64_t>(v, 0, 255)) << (8 * i);
    }
    return r;
}
unsigned int RefMod(unsigned int a, unsigned int b, int Shift) {
    unsigned int r = 0;
    for (int i = 0; i < 4; i++) {
        // With shift 8, 255 * 255 = 65025 gives 254. With shift 7 it gives 508, which the minimum
        // brings back into one byte.
        r |= std::min(255u, (Ch(a, i) * Ch(b, i)) >> Shift) << (8 * i);
    }
    return r;
}
unsigned int RefMix(unsigned int a, unsigned int b, int wa, int wb) {
    wa = std::clamp(wa, 0, 255);
    wb = std::clamp(wb, 0, 255);
    unsigned int r = 0;
    for (int i = 0; i < 4; i++) {
        // The rounding term is half the sum of the weights, not a fixed 128. Two channels of 255
        // at weights 128 and 128 give (65280 + 128) / 256 = 255; a single one at weight 255 gives
        // (65025 + 127) / 256 = 254.
        const int v = (int(Ch(a, i)) * wa + int(Ch(b, i)) * wb + (wa + wb) / 2) / 256;
        r |= unsigned(std::min(255, v)) << (8 * i);
    }
    return r;
}
unsigned int RefMul4F(unsigned int c, comms::cVec4 k, float m, float ma) {
    unsigned int r = 0;
    for (int i = 0; i < 4; i++) {
        // Multiplies the two factors first and the channel last. Float products round at each
        // step, and the random test demands equal results, so the order matters.
        const float v = (i < 3 ? m : ma) * k[i] * float(Ch(c, i));
        // NaN is tested first because it fails both comparisons, and both bounds come before the
        // conversion because turning NaN or an out-of-range float into an integer is undefined.
        const unsigned int b = std::isnan(v) ? 0 : v >= 255.0f ? 255 : v <= 0.0f ? 0 : unsigned(std::trunc(v));
        r |= b << (8 * i);
    }
    return r;
}

TEST(PackedColor, Cases) {
    const comms::cVec4 One(1, 1, 1, 1);
    // In the row with factor 512, 0x80 becomes 256 and clamps to 0xFF, while 0x40 becomes 0x80. In
    // the per-channel blend the top byte is (255 * 128 + 127) / 256 = 127.
    struct {
        unsigned int Got, Want;
        const char *Why;
    } const Rows[] = {
        {MulDWORD(0x80402010, 256), 0x80402010, "256 keeps the colour"},
        {MulDWORD(0x80402010, 512), 0xFF804020, "the top channel clamps at 255"},
        {MulDWORD(0x80402010, 128), 0x40201008, "128 halves"},
        {MulDWORD(0xFFFFFFFF, 0), 0, "0 gives black"},
        {MulDWORD(0xFFFFFFFF, -256), 0, "a negative factor never spills into the next channel"},
        {MulDWORD(0x01010101, 1 << 30), 0xFFFFFFFF, "a huge factor clamps without overflow"},
        {ModDWORD(0xFFFFFFFF, 0xFFFFFFFF), 0xFEFEFEFE, "divides by 256"},
        {ModDWORD2X(0x80808080, 0x80808080), 0x80808080, "half times half, doubled"},
        {ModDWORD2X(0xFFFFFFFF, 0x80808080), 0xFFFFFFFF, "clamps at 255"},
        {MixDWORD(0xFFFFFFFF, 0xFFFFFFFF, 128, 128), 0xFFFFFFFF, "equal halves"},
        {MixDWORD(0x12345678, 0x9ABCDEF0, -5, 300), MixDWORD(0x12345678, 0x9ABCDEF0, 0, 255), "weights clamp"},
        {MixDWORD(0xFFFFFFFF, 0, 255, 0), 0xFEFEFEFE, "weights are not normalised"},
        {MixDWORD(0xFF000000, 0x00FF00FF, 128, 127), 0x7F7F007F, "per-channel blend"},
        {MulDWORD4F(0xFFFFFFFF, comms::cVec4(NaN, 1, 1, 1), 1, 1), 0xFFFFFF00, "not a number gives 0"},
        {MulDWORD4F(0x01010101, One, 300.7f, 1), 0x01FFFFFF, "300.7 gives 255"},
        {MulDWORD4F(0x01010101, One, 12.9f, 12.9f), 0x0C0C0C0C, "12.9 truncates to 12"},
        {MulDWORD4F(0x10101010, comms::cVec4(1, 2, 0.5f, 1), 1, 0), 0x00082010, "alpha has its own factor"},
        {MulDWORD4F(0x10101010, One, -1, -1), 0, "negative products give 0"},
    };
    for (const auto &r : Rows) {
        EXPECT_EQ(r.Got, r.Want) << r.Why;
    }
}

TEST(PackedColor, EveryOperationMatchesItsChannelFormula) {
    std::mt19937 Rng(7);
    // The ranges pass both ends of what a channel or weight can hold, so that the clamps are
    // exercised too.
    std::uniform_int_distribution<int> Weight(-300, 600);
    std::uniform_int_distribution<int> Factor(-1000, 1 << 20);
    std::uniform_real_distribution<float> Float(-2.0f, 4.0f);
    for (int n = 0; n < 1000000; n++) {
        const unsigned int a = Rng(), b = Rng();
        const int wa = Weight(Rng), wb = Weight(Rng), f = Factor(Rng);
        comms::cVec4 k(Float(Rng), Float(Rng), Float(Rng), Float(Rng));
        float m = Float(Rng), ma = Float(Rng);
        // The distributions yield no NaN, so it is planted: in a component every 97th round, in a
        // factor every 89th, and in both at multiples of 8633, starting with 0.
        if (n % 97 == 0) {
            k[n % 4] = NaN;
        }
        if (n % 89 == 0) {
            (n & 1 ? m : ma) = NaN;
        }
        ASSERT_EQ(MulDWORD(a, f), RefMul(a, f)) << a << " " << f;
        ASSERT_EQ(ModDWORD(a, b), RefMod(a, b, 8));
        ASSERT_EQ(ModDWORD2X(a, b), RefMod(a, b, 7));
        ASSERT_EQ(MixDWORD(a, b, wa, wb), RefMix(a, b, wa, wb)) << wa << " " << wb;
        ASSERT_EQ(MulDWORD4F(a, k, m, ma), RefMul4F(a, k, m, ma));
    }
}

TEST(PackedColor, UnpackAndPack) {
    const comms::cVec4 v = DW2V4D(0x80402010);
    EXPECT_EQ(v, comms::cVec4(16, 32, 64, 128)) << "byte 0 into x";
    for (unsigned int c : {0u, 0xFFFFFFFFu, 0x80402010u, 0x01FE7F80u}) {
        comms::cVec4 u = DW2V4D(c);
        EXPECT_EQ(V4D2DW(u), c);
    }
    // Halves go up in the first row: 0.5 gives 1 and 254.5 gives 255, where rounding halves to
    // even would give 0 and 254.
    struct {
        comms::cVec4 In;
        unsigned int Want;
        const char *Why;
    } const Rows[] = {
        {{0.49f, 0.5f, 254.5f, 1.51f}, 0x02FF0100, "rounds to the nearest"},
        {{-3, 300, NaN, 255}, 0xFF00FF00, "out-of-range components stay in their byte"},
    };
    for (const auto &r : Rows) {
        comms::cVec4 In = r.In;
        EXPECT_EQ(V4D2DW(In), r.Want) << r.Why;
    }
    comms::cVec4 c(-1, 256, 100, 400);
    clamp4D(c);
    EXPECT_EQ(c, comms::cVec4(0, 255, 100, 400)) << "w is left as it is";
}

TEST(PackedColor, HsvConversions) {
    struct {
        comms::cVec3 Bgr;
        // Hue is in degrees, saturation runs from 0 to 1, and value keeps the scale of the input.
        // For {64, 128, 192} the spread is 128, so saturation is 128 / 192 and hue is 60 * (128 -
        // 64) / 128 = 30.
        comms::cVec3 Hsv;
        const char *Why;
    } const Rows[] = {
        {{0, 0, 255}, {0, 1, 255}, "red"},
        {{0, 255, 0}, {120, 1, 255}, "green"},
        {{255, 0, 0}, {240, 1, 255}, "blue"},
        {{255, 0, 255}, {300, 1, 255}, "magenta: blue is the larger of the tie"},
        {{100, 100, 100}, {0, 0, 100}, "grey has no hue"},
        {{0, 0, 0}, {0, 0, 0}, "black"},
        {{64, 128, 192}, {30, 2.0f / 3.0f, 192}, "orange-brown"},
    };
    for (const auto &r : Rows) {
        // A copy is needed because RGBtoHSV changes its first argument: afterwards c.x holds what
        // was in z.
        comms::cVec3 c = r.Bgr, h;
        RGBtoHSV(c, h);
        EXPECT_NEAR(h.x, r.Hsv.x, 1e-3f) << r.Why;
        EXPECT_NEAR(h.y, r.Hsv.y, 1e-5f) << r.Why;
        EXPECT_NEAR(h.z, r.Hsv.z, 1e-3f) << r.Why;
        EXPECT_EQ(c.x, r.Bgr.z) << "the caller's colour is left red first: " << r.Why;
        comms::cVec3 Back;
        // Writes blue to x again, so the result compares directly with the blue-first input and
        // not with the changed c.
        HSVtoRGB(h, Back);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(Back[i], r.Bgr[i], 1e-3f) << r.Why;
        }
    }
    // A hue of 330 lies halfway between magenta at 300 and red at 360, so red is full and blue is
    // half of 255.
    comms::cVec3 h(-30.0f, 1.0f, 255.0f), c;
    HSVtoRGB(h, c);
    EXPECT_FLOAT_EQ(h.x, 330.0f) << "the hue is wrapped and written back";
    EXPECT_NEAR(c.x, 127.5f, 1e-3f);
    EXPECT_NEAR(c.z, 255.0f, 1e-3f);
    comms::cVec4 v(0, 255, 0, 9);
    toHSV(v);
    EXPECT_EQ(v, comms::cVec4(120, 1, 255, 9));
    toRGB(v);
    EXPECT_EQ(v, comms::cVec4(0, 255, 0, 9));
    comms::cVec3 k(-1, 256, 7);
    clamp3D(k);
    EXPECT_EQ(k.x, 0.0f);
    EXPECT_EQ(k.y, 255.0f);
    EXPECT_EQ(k.z, 7.0f);
}

} // namespace
