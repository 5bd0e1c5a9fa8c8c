// The colour adjustment of patterns: its rules as a table, its bands over any number of
// processors, and its gamma and HSB steps against ImageMagick's on the same picture.
#include "app/pens/TexturePattern.h"

#include "app/render/RgbaImage.h"
#include "app/utils/Threader.h"
#include "comms/image/cImage.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using comms::cImage;

namespace {

// Every byte value in each channel, with alpha varying too.
std::vector<uint32_t> Colourful(int w, int h) {
    // The multipliers 7, 13 and 29 are odd, so each colour channel passes through all 256 values
    // in any run of 256 texels. A 4 x 4 picture therefore holds only 16 of them. Alpha needs no
    // mask, because the shift by 24 drops whatever exceeds a byte.
    std::vector<uint32_t> p(size_t(w) * h);
    for (int i = 0; i < w * h; i++) {
        const uint32_t b = uint32_t(i * 7) & 0xFF, g = uint32_t(i * 13 + 40) & 0xFF, r = uint32_t(i * 29 + 90) & 0xFF;
        p[size_t(i)] = uint32_t(i * 3 + 1) << 24 | r << 16 | g << 8 | b;
    }
    return p;
}

// Words must hold at least w x h entries. The file name matters: a JPEG or BMP name would make the
// texels opaque and lose the varying alpha. A failed ASSERT here leaves only this helper, not the
// test that called it.
void Make(TexturePattern &t, int w, int h, const std::vector<uint32_t> &Words) {
    cImage Image;
    ASSERT_TRUE(CreateRgbaImage(Image, w, h));
    uint32_t *p = reinterpret_cast<uint32_t *>(Image.GetPixels(0));
    for (int i = 0; i < w * h; i++) {
        p[i] = Words[size_t(i)];
    }
    t.CreateFromImage(Image, false, "a.png");
}

// Sets the processor count for one scope. The destructor passes 0 even when an ASSERT returns
// early, so the count chosen for one row does not stay in force for later tests.
struct Processors {
    explicit Processors(int n) { Threader::SetProcessorCount(n); }
    ~Processors() { Threader::SetProcessorCount(0); }
};

// k counts bytes from the lowest: 0 is blue, 1 green, 2 red and 3 alpha. Channel(0x7F112233, 2)
// gives 0x11.
int Channel(uint32_t w, int k) { return int((w >> (8 * k)) & 0xFF); }

// A binary PPM of the texels (red, green, blue) and the one ImageMagick writes back.
void WritePpm(const std::string &Path, const uint32_t *Words, int w, int h) {
    std::ofstream f(Path, std::ios::binary);
    f << "P6\n" << w << " " << h << "\n255\n";
    for (int i = 0; i < w * h; i++) {
        // PPM stores red first while the word has blue in its lowest byte, hence the order 2, 1,
        // 0. Alpha has no place in the format and is dropped.
        const char rgb[3] = {char(Channel(Words[i], 2)), char(Channel(Words[i], 1)), char(Channel(Words[i], 0))};
        f.write(rgb, 3);
    }
}
std::vector<uint32_t> ReadPpm(const std::string &Path, int w, int h) {
    std::ifstream f(Path, std::ios::binary);
    std::string Magic;
    int W = 0, H = 0, Max = 0;
    f >> Magic >> W >> H >> Max;
    // Exactly one whitespace byte separates the header from the pixels. Left unread, it would
    // become the first red value and shift every channel by one.
    f.get();
    std::vector<uint32_t> Out;
    // The empty result makes the caller's size check stop the test before it indexes any texel.
    if (Magic != "P6" || W != w || H != h || Max != 255) {
        ADD_FAILURE() << Path << " is not the expected PPM";
        return Out;
    }
    for (int i = 0; i < w * h; i++) {
        unsigned char rgb[3] = {};
        f.read(reinterpret_cast<char *>(rgb), 3);
        Out.push_back(uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2]);
    }
    return Out;
}

} // namespace

TEST(PatternAdjustment, NeutralSettingsFreeTheAdjustedTexels) {
    // Texel (1, 1) of a picture 4 wide is word 5, whose blue is 5 x 7 = 35. Gamma 2 takes it to
    // about 5, so a sample still read from Texels would be noticed.
    TexturePattern t;
    Make(t, 4, 4, Colourful(4, 4));
    t.Gamma = 2.0f;
    t.ApplyHSLBC(t.Texels, false);
    ASSERT_NE(t.AdjustedTexels, nullptr);
    EXPECT_NE(t.getPixelXY(1, 1).x, float(Channel(t.Texels[5], 0))) << "samples read the adjusted texels";
    t.Gamma = 1.0f;
    t.ApplyHSLBC(t.Texels, false);
    EXPECT_EQ(t.AdjustedTexels, nullptr);
    EXPECT_EQ(t.getPixelXY(1, 1).x, float(Channel(t.Texels[5], 0)));
    t.Hue = NAN;
    t.ApplyHSLBC(t.Texels, false);
    EXPECT_NE(t.AdjustedTexels, nullptr) << "a setting that is not a number is not neutral";
}

TEST(PatternAdjustment, BrightnessAndContrast) {
    // The rows follow Out = (In - 128) x k + 128 + 100 x Brightness, clamped to 0..255. For
    // contrast -0.5, k is 0.5 and 200 becomes 72 x 0.5 + 128 = 164. The rows with contrast -1 have
    // k = 0 and still reach 178, which shows that brightness is added after the scaling.
    const struct {
        float Contrast, Brightness;
        int In, Out;
        const char *Why;
    } Rows[] = {
        {1.0f, 0.0f, 127, 0, "contrast 1: k = 10000, a hard threshold"},
        {1.0f, 0.0f, 129, 255, "contrast 1 above 128"},
        {1.0f, 0.0f, 128, 128, "contrast 1 keeps 128"},
        {-1.0f, 0.5f, 3, 178, "contrast -1: 128 + 100 x brightness"},
        {-1.0f, 0.5f, 250, 178, "contrast -1 flattens every level"},
        {0.0f, 0.2f, 100, 120, "brightness alone adds 100 x brightness"},
        {0.0f, 2.0f, 100, 255, "clamped at 255"},
        {-0.5f, 0.0f, 200, 164, "k = contrast + 1 below 0"},
    };
    for (const auto &r : Rows) {
        TexturePattern t;
        const uint32_t c = uint32_t(r.In);
        // The alpha 0x7F is neither 0 nor 255, so an adjustment that cleared or filled it would
        // show.
        Make(t, 1, 1, {0x7F000000u | c << 16 | c << 8 | c});
        t.Contrast = r.Contrast;
        t.Brightness = r.Brightness;
        t.ApplyHSLBC(t.Texels, false);
        ASSERT_NE(t.AdjustedTexels, nullptr);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(Channel(t.AdjustedTexels[0], k), r.Out) << r.Why;
        }
        EXPECT_EQ(Channel(t.AdjustedTexels[0], 3), 0x7F) << "alpha is kept";
    }
}

TEST(PatternAdjustment, BandsOverAnyNumberOfProcessors) {
    const struct {
        int Processors, Bands;
    } Rows[] = {{1, 1}, {8, 8}, {32, 32}, {64, 32}};
    for (const auto &r : Rows) {
        Processors p(r.Processors);
        EXPECT_EQ(TexturePattern::BandCount(), r.Bands) << r.Processors << " processors";
    }
    // 37 rows do not divide evenly among the bands; every row is done exactly as on one band.
    const int W = 19, H = 37;
    std::vector<uint32_t> Want;
    // The count 1 must come first, because its result becomes the reference for 8 and 64. With 8
    // bands, 37 rows leave 5 over after 4 each; with 32 bands, 5 are left after 1 each.
    for (int n : {1, 8, 64}) {
        Processors p(n);
        TexturePattern t;
        Make(t, W, H, Colourful(W, H));
        // All six settings are away from neutral, so each adjustment step takes part in the
        // comparison.
        t.Hue = 75.0f, t.Saturation = 0.7f, t.Value = 1.3f, t.Brightness = -0.1f, t.Contrast = 0.3f, t.Gamma = 0.8f;
        t.ApplyHSLBC(t.Texels, false);
        ASSERT_NE(t.AdjustedTexels, nullptr);
        std::vector<uint32_t> Got(t.AdjustedTexels, t.AdjustedTexels + W * H);
        if (Want.empty()) {
            Want = Got;
        } else {
            EXPECT_EQ(Got, Want) << n << " processors";
        }
    }
}

TEST(PatternAdjustment, AgreesWithImageMagick) {
    if (std::system("command -v convert >/dev/null") != 0) {
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    }
    pelmtest::TempDir Dir;
    const int W = 32, H = 32;
    // Each row changes either gamma or the HSB settings, so the two steps are compared separately.
    // The modulate arguments are value, saturation and hue in percent, with hue = 100 + degrees /
    // 1.8: 40 degrees gives 122.22 and -100 gives 44.44.
    const struct {
        float Hue, Saturation, Value, Gamma;
        const char *Args;
    } Rows[] = {
        {0, 1, 1, 2.2f, "-fx 'u^2.2'"},
        {0, 1, 1, 0.45f, "-fx 'u^0.45'"},
        // ImageMagick's hue percentage: 100 keeps the hue, every 100 more turns it 180 degrees.
        {40, 1, 1, 1, "-define modulate:colorspace=HSB -modulate 100,100,122.2222222"},
        {-100, 1, 1, 1, "-define modulate:colorspace=HSB -modulate 100,100,44.4444444"},
        {0, 0.6f, 0.8f, 1, "-define modulate:colorspace=HSB -modulate 80,60,100"},
        {200, 0.5f, 0.9f, 1, "-define modulate:colorspace=HSB -modulate 90,50,211.1111111"},
    };
    for (const auto &r : Rows) {
        TexturePattern t;
        Make(t, W, H, Colourful(W, H));
        t.Hue = r.Hue, t.Saturation = r.Saturation, t.Value = r.Value, t.Gamma = r.Gamma;
        t.ApplyHSLBC(t.Texels, false);
        ASSERT_NE(t.AdjustedTexels, nullptr);
        const std::string In = Dir.File("in.ppm"), Out = Dir.File("out.ppm");
        WritePpm(In, t.Texels, W, H);
        // The depth of 8 gives the output a maximum of 255, the only one ReadPpm accepts.
        const std::string Cmd = "convert '" + In + "' " + r.Args + " -depth 8 '" + Out + "'";
        ASSERT_EQ(std::system(Cmd.c_str()), 0) << Cmd;
        const std::vector<uint32_t> Ref = ReadPpm(Out, W, H);
        ASSERT_EQ(Ref.size(), size_t(W * H));
        // Keeps the largest difference over all texels and the three colour channels. One level is
        // allowed, as the two programs may round differently.
        int Worst = 0;
        for (int i = 0; i < W * H; i++) {
            for (int k = 0; k < 3; k++) {
                Worst = std::max(Worst, std::abs(Channel(t.AdjustedTexels[i], k) - Channel(Ref[size_t(i)], k)));
            }
        }
        EXPECT_LE(Worst, 1) << r.Args;
    }
}
