/*
 * Checks how a texture pattern turns 32-bit words into texels, level statistics and samples, and
 * how it loads a picture from disk. Most tests build a small picture in memory, hand it to
 * CreateFromImage and then read the texels or sample them; the file test takes the longer way
 * through a saved PNG, for which the codecs must be registered first. Single texels read by
 * getPixelXY serve as the reference for the blended samples of getPixelUV. The last test covers
 * the word helpers on their own.
 */
#include "app/pens/TexturePattern.h"

#include "app/render/RgbaImage.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using comms::cImage;
using comms::cVec4;

namespace {

// Words must hold at least w x h entries, row after row. EXPECT is used because an ASSERT cannot
// return from a function that yields a value.
cImage MakeImage(int w, int h, const std::vector<uint32_t> &Words) {
    cImage Image;
    EXPECT_TRUE(CreateRgbaImage(Image, w, h));
    uint32_t *p = reinterpret_cast<uint32_t *>(Image.GetPixels(0));
    for (int i = 0; i < w * h; i++) {
        p[i] = Words[size_t(i)];
    }
    return Image;
}

// A 4 x 4 colour pattern whose texels all differ; opaque.
void Make4x4(TexturePattern &t, const char *Name = "a.png") {
    std::vector<uint32_t> w(16);
    for (int i = 0; i < 16; i++) {
        // Blue rises by 12, green by 11 and red by 10 per texel. The largest value is 15 x 12 =
        // 180, so no channel carries into the next; texel 5 is 0xFF32373C.
        w[size_t(i)] = 0xFF000000u | uint32_t(i * 0x0A0B0C);
    }
    cImage Image = MakeImage(4, 4, w);
    t.CreateFromImage(Image, false, Name);
}

void ExpectSample(const cVec4 &a, const cVec4 &b, float Tol, const char *Why) {
    EXPECT_NEAR(a.x, b.x, Tol) << Why;
    EXPECT_NEAR(a.y, b.y, Tol) << Why;
    EXPECT_NEAR(a.z, b.z, Tol) << Why;
    EXPECT_NEAR(a.w, b.w, Tol) << Why;
}

} // namespace

TEST(TexturePattern, SamplingHitsTexelCentresAndWraps) {
    TexturePattern t;
    Make4x4(t);
    // Colour sampling places texel centres at half steps: 0.125 x 4 - 0.5 = 0, and (0.375, 0.625)
    // gives (1, 2). At a centre no neighbour contributes, so the sample equals the texel.
    ExpectSample(t.getPixelUV(0.125f, 0.125f), t.getPixelXY(0, 0), 1e-3f, "texel (0, 0) centre");
    ExpectSample(t.getPixelUV(0.375f, 0.625f), t.getPixelXY(1, 2), 1e-3f, "texel (1, 2) centre");
    const cVec4 c00 = t.getPixelXY(0, 0), c30 = t.getPixelXY(3, 0), c03 = t.getPixelXY(0, 3),
                c33 = t.getPixelXY(3, 3);
    // At (0, 0) the position is -0.5 on both axes, halfway between the last and the first texel
    // once wrapped. Each corner thus weighs a quarter; blue comes to (0 + 36 + 144 + 180) / 4 =
    // 90.
    const cVec4 Even((c00.x + c30.x + c03.x + c33.x) / 4, (c00.y + c30.y + c03.y + c33.y) / 4,
                     (c00.z + c30.z + c03.z + c33.z) / 4, 255);
    ExpectSample(t.getPixelUV(0, 0), Even, 1e-3f, "the corner blends the four corner texels");
    const struct {
        float u, v, u2, v2;
        const char *Why;
    } Same[] = {{1.0f, 0.3f, 0.0f, 0.3f, "u = 1 wraps to u = 0"},
                {-0.25f, 0.6f, 0.75f, 0.6f, "negative coordinates wrap"},
                {0.4f, 2.3f, 0.4f, 0.3f, "whole turns wrap"}};
    for (const auto &r : Same) {
        ExpectSample(t.getPixelUV(r.u, r.v), t.getPixelUV(r.u2, r.v2), 1e-3f, r.Why);
    }
    ExpectSample(t.getPixelUV(NAN, 0.5f), cVec4(0, 0, 0, 0), 0.0f, "NaN samples as zero");
    ExpectSample(t.getPixelUV(INFINITY, 0.5f), cVec4(0, 0, 0, 0), 0.0f, "infinity samples as zero");
    // Texel coordinates wrap on each axis separately: -1 becomes 3 and 4 becomes 0.
    EXPECT_EQ(t.getPixelXY(-1, 4).x, t.getPixelXY(3, 0).x);
}

TEST(TexturePattern, EmptyAndGreyPatterns) {
    // The two readers differ on a pattern without texels: getPixelUV gives ones and getPixelXY
    // zeros.
    TexturePattern Empty;
    ExpectSample(Empty.getPixelUV(0.3f, 0.3f), cVec4(1, 1, 1, 1), 0.0f, "empty pattern");
    ExpectSample(Empty.getPixelXY(1, 1), cVec4(0, 0, 0, 0), 0.0f, "empty texel");

    std::vector<uint32_t> w(4);
    for (int i = 0; i < 4; i++) {
        // Green takes the values 0x30, 0x70, 0xB0 and 0xF0, with red 0x10 and blue 0. The grey
        // level 0x30 expected at (0, 0) is therefore the green byte, and the alpha of 0 in the
        // source still samples as 255.
        w[size_t(i)] = 0x00103000u | uint32_t(i * 0x4000);
    }
    cImage Image = MakeImage(2, 2, w);
    TexturePattern g;
    g.CreateFromImage(Image, true, "g.png");
    ASSERT_NE(g.GreyTexels, nullptr);
    EXPECT_EQ(g.Texels, nullptr);
    for (float u : {0.0f, 0.3f, 0.71f}) {
        const cVec4 s = g.getPixelUV(u, 0.4f);
        EXPECT_EQ(s.w, 255.0f);
        EXPECT_EQ(s.x, s.y);
        EXPECT_EQ(s.y, s.z);
    }
    // No half-texel shift: (0, 0) is texel (0, 0).
    EXPECT_FLOAT_EQ(g.getPixelUV(0, 0).x, float(0x30));
}

TEST(TexturePattern, OpacityByNameAndAlpha) {
    // Alpha 0 in the whole picture counts as having no alpha. Otherwise the file extension
    // decides, whatever its case or directory.
    const struct {
        uint32_t Alpha;
        const char *Name;
        uint32_t Expected;
        const char *Why;
    } Rows[] = {{0x00, "x.png", 0xFF, "no alpha anywhere: opaque"},
                {0x40, "x.png", 0x40, "alpha kept"},
                {0x40, "dir/X.Jpg", 0xFF, "a JPEG is opaque"},
                {0x40, "x.bmp", 0xFF, "a BMP is opaque"}};
    for (const auto &r : Rows) {
        cImage Image = MakeImage(2, 1, {0x112233u | (r.Alpha << 24), 0x445566u | (r.Alpha << 24)});
        TexturePattern t;
        t.CreateFromImage(Image, false, r.Name);
        EXPECT_EQ(t.Texels[0] >> 24, r.Expected) << r.Why;
    }
}

TEST(TexturePattern, Statistics) {
    // 99.5 % of the pixels have green 255: no bin below 255 passes 1 %, the soft minimum stays.
    std::vector<uint32_t> w(200, 0xFF00FF00u);
    w[0] = 0xFF000000u;
    cImage Image = MakeImage(20, 10, w);
    TexturePattern t;
    t.CreateFromImage(Image, false, "s.png");
    // Green is only 0 or 1 after division by 255, so 199/200 is the mean of c and of c^16 alike.
    // The soft maximum is its 16th root, about 254.92. The soft minimum uses the mean of (1 -
    // c)^16, here 1/200, and comes to about 71.9.
    const double x = 199.0 / 200.0; // mean of (1 - c)^16 over the green bytes
    EXPECT_NEAR(t.BlackLevel.y, 255.0 * (1.0 - std::pow(1.0 / 200.0, 1.0 / 16.0)), 1e-2);
    EXPECT_NEAR(t.WhiteLevel.y, 255.0 * std::pow(x, 1.0 / 16.0), 1e-2);
    EXPECT_NEAR(t.MeanColor.y, 255.0 * x, 1e-3);

    // Half the pixels black: bin 0 passes 1 % and sets every black level to 0.
    std::vector<uint32_t> h(100, 0xFF808080u);
    for (int i = 0; i < 50; i++) {
        h[size_t(i)] = 0xFF000000u;
    }
    cImage Half = MakeImage(10, 10, h);
    TexturePattern b;
    b.CreateFromImage(Half, false, "h.png");
    EXPECT_EQ(b.BlackLevel.x, 0.0f);
    // The alpha level drops to 0 as well, although every texel has alpha 255.
    EXPECT_EQ(b.BlackLevel.w, 0.0f);
    EXPECT_NEAR(b.MeanColor.x, 64.0f, 1e-3f);
}

TEST(TexturePattern, LoadsAFileAndFailsOnAMissingOne) {
    static const bool Registered = (comms::RegisterImageCodecs(), true);
    (void)Registered;
    pelmtest::TempDir Dir;
    TexturePattern t;
    // A failed load leaves the width at 0 but still records the requested path. The same object
    // must load a valid file afterwards.
    EXPECT_FALSE(t.LoadTexture(Dir.File("missing.png").c_str(), false));
    EXPECT_EQ(t.getWidth(), 0);
    EXPECT_STREQ(t.FileName.cpchar(), Dir.File("missing.png").c_str());

    // The saver writes the image upside down, the pattern flips it back on loading.
    std::vector<uint32_t> w = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF808080u, 0xFF101010u, 0xFF202020u};
    cImage Image = MakeImage(3, 2, w);
    // Only the picture to be saved is converted; w keeps the texel order and is what the loaded
    // texels must match.
    ARGB2RGBA(Image);
    const std::string Path = Dir.File("p.png");
    ASSERT_TRUE(SaveRgbaImage(Image, Path.c_str()));
    ASSERT_TRUE(t.LoadTexture(Path.c_str(), false));
    ASSERT_EQ(t.getWidth(), 3);
    ASSERT_EQ(t.getHeight(), 2);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(t.Texels[i] & 0xFFFFFFu, w[size_t(i)] & 0xFFFFFFu) << i;
    }
}

TEST(TexturePattern, WordHelpers) {
    uint32_t w = 0xAABBCCDDu;
    // Bytes 0 and 2 change places, while green and alpha stay.
    SwapDW(w);
    EXPECT_EQ(w, 0xAADDCCBBu);
    uint32_t a[4] = {0x00010203u, 0x00040506u, 0x00070809u, 0x000A0B0Cu};
    // Rows are exchanged and red and blue swapped in one go: a[0] receives the old a[2],
    // 0x00070809, as 0x00090807.
    SwapF(a, 2, 2);
    EXPECT_EQ(a[0], 0x00090807u);
    EXPECT_EQ(a[3], 0x00060504u);
    // This is a 16th root, since 2^16 = 65536, the same root as in the soft levels.
    EXPECT_FLOAT_EQ(sq8(65536.0), 2.0f);
}
