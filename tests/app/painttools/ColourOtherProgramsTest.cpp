// The colour and height kernels per texel over a 512 x 512 picture held against other
// programs on the same input: ImageMagick's weighted grey and hue rotation for desaturate and
// the hue operation, and oiiotool's statistics of a magnified displacement layer written as a
// float TIFF. Skipped where the programs are missing.
#include "app/painttools/ChangeColor.h"
#include "app/painttools/ChangeHeight.h"

#include "app/tools/ColorShader.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/tiff_io.h"
#include "tests/app/painttools/KernelRecords.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using GP = GeneralPen;

namespace {

constexpr int Side = 512;

bool Have(const char *Program) { return std::system((std::string("command -v ") + Program + " >/dev/null").c_str()) == 0; }

int Shell(const std::string &Command) { return std::system(Command.c_str()); }

// Packed words (blue in byte 0) of an 8-bit RGB picture, top row first.
std::vector<uint32_t> Words(const tiff_io &t) {
    std::vector<uint32_t> w(size_t(t.Width) * size_t(t.Height));
    for (int y = 0; y < t.Height; y++) {
        for (int x = 0; x < t.Width; x++) {
            const unsigned char *p = t.Planes[0] + size_t(y) * t.RowStride + size_t(x) * t.PixelStride;
            w[size_t(y) * t.Width + x] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    }
    return w;
}

class OtherPrograms : public kernelrecords::PlainPen {
protected:
    void SetUp() override {
        if (!Have("oiiotool") || !Have("convert")) {
            GTEST_SKIP() << "oiiotool or ImageMagick is not installed";
        }
        PlainPen::SetUp();
        comms::RegisterImageCodecs();
        Photo = Dir.File("photo.png");
        // A stand-in for a photograph: smooth colour gradients under blurred colour noise.
        ASSERT_EQ(Shell("oiiotool --pattern noise:type=gaussian:mean=0.5:stddev=0.3:mono=0:seed=7 512x512 3 --blur 9x9 "
                      "--pattern fill:topleft=0.9,0.2,0.1:topright=0.1,0.8,0.3:bottomleft=0.2,0.3,0.9:"
                      "bottomright=0.9,0.9,0.2 512x512 3 --add --mulc 0.55 -d uint8 -o '" +
                      Photo + "'"),
                  0);
        tiff_io In;
        ASSERT_TRUE(In.read(Photo.c_str()));
        ASSERT_EQ(In.Width, Side);
        ASSERT_EQ(In.Height, Side);
        Texels = Words(In);
    }
    // Every texel changed by operation k at full weight; the largest channel difference from
    // the other program's picture and how many texels differ by more than 1 / 255.
    void Compare(int k, const std::string &Reference, int &Worst, int &Off) {
        tiff_io Want;
        ASSERT_TRUE(Want.read(Reference.c_str()));
        ASSERT_EQ(Want.Width, Side);
        const std::vector<uint32_t> Expected = Words(Want);
        GP::ColorOpType = k + 1;
        Worst = Off = 0;
        for (size_t i = 0; i < Texels.size(); i++) {
            kernelrecords::Texel t;
            t.Layer.Color = Texels[i] | 0xFF000000u;
            t.StartStroke();
            ASSERT_EQ(ChangeColorTool::ModifyPointPL(1, t.Rec, 1, 1), 1.0f);
            int d = 0;
            for (int c = 0; c < 3; c++) {
                d = std::max(d, std::abs(int((t.Layer.Color >> (8 * c)) & 0xFFu) - int((Expected[i] >> (8 * c)) & 0xFFu)));
            }
            Worst = std::max(Worst, d);
            Off += d > 1 ? 1 : 0;
        }
        GP::ColorOpType = 0;
    }
    pelmtest::TempDir Dir;
    std::string Photo;
    std::vector<uint32_t> Texels;
};

TEST_F(OtherPrograms, DesaturateIsTheWeightedGrey) {
    const std::string Grey = Dir.File("grey.png");
    ASSERT_EQ(Shell("convert '" + Photo + "' -fx '0.2*r+0.5*g+0.3*b' -depth 8 '" + Grey + "'"), 0);
    int Worst = 0, Off = 0;
    Compare(0, Grey, Worst, Off);
    EXPECT_EQ(Off, 0);
    EXPECT_LE(Worst, 1);
}

TEST_F(OtherPrograms, HueShiftIsTheHueRotation) {
    const float Saved = GlobalHueShift;
    GlobalHueShift = 64;
    // The operation takes the hue down by the step; -modulate's hue is 100 plus 100 per 180°.
    const std::string Turned = Dir.File("hue.png");
    char Modulate[64];
    std::snprintf(Modulate, sizeof(Modulate), "100,100,%.6f", 100.0 - 64.0 * 100.0 / 180.0);
    ASSERT_EQ(Shell("convert '" + Photo + "' -modulate " + Modulate + " -depth 8 '" + Turned + "'"), 0);
    int Worst = 0, Off = 0;
    Compare(6, Turned, Worst, Off);
    GlobalHueShift = Saved;
    EXPECT_EQ(Off, 0) << "worst " << Worst;
}

// oiiotool's "Max:" line of the file's statistics.
float StatsMax(const std::string &File) {
    FILE *p = popen(("oiiotool --stats '" + File + "'").c_str(), "r");
    if (p == nullptr) {
        return -1;
    }
    char Line[512];
    float Max = -1;
    while (std::fgets(Line, sizeof(Line), p) != nullptr) {
        const char *m = std::strstr(Line, "Max:");
        if (m != nullptr) {
            Max = std::strtof(m + 4, nullptr);
        }
    }
    pclose(p);
    return Max;
}

TEST_F(OtherPrograms, MagnifiedDisplacementShowsOneAndAHalfTimesTheMaximum) {
    const int SavedOp = ChangeHeightTool::CurOp;
    const float SavedDegree = ChangeHeightTool::ModDegree;
    ChangeHeightTool::CurOp = 0;
    ChangeHeightTool::ModDegree = 0.5f;
    tiff_io Before, After;
    ASSERT_TRUE(Before.Create(Side, Side, 1, 32));
    ASSERT_TRUE(After.Create(Side, Side, 1, 32));
    for (int i = 0; i < Side * Side; i++) {
        kernelrecords::Texel t;
        // Depths from the picture's green, some of them dents.
        t.Layer.Depth = (float((Texels[size_t(i)] >> 8) & 0xFFu) - 60.0f) / 64.0f;
        t.StartStroke();
        ChangeHeightTool::ModifyPointPL(1, t.Rec, 1, 1);
        Before.SetPixel(i % Side, i / Side, t.Start.Depth, 0);
        After.SetPixel(i % Side, i / Side, t.Layer.Depth, 0);
    }
    ChangeHeightTool::CurOp = SavedOp;
    ChangeHeightTool::ModDegree = SavedDegree;
    const std::string B = Dir.File("before.tif"), A = Dir.File("after.tif");
    ASSERT_TRUE(Before.write(B.c_str()));
    ASSERT_TRUE(After.write(A.c_str()));
    const float MaxBefore = StatsMax(B), MaxAfter = StatsMax(A);
    ASSERT_GT(MaxBefore, 0.5f);
    EXPECT_NEAR(MaxAfter, 1.5f * MaxBefore, 1e-4f * MaxBefore);
}

} // namespace
