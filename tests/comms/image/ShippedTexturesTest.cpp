// The environment textures shipped in data/Textures (written by tools/skygen) load through
// the program's image loader as 32-bit pictures of the sizes the drawing expects, and hold
// what they are drawn as: a studio for reflections, a sky around the camera and a neutral
// background image.
#include "comms/core/cIO.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

using comms::cFormat;
using comms::cImage;

namespace {

struct Texel {
    int r, g, b, a;
    int Grey() const { return (r + g + b) / 3; }
};

// The texel a shader samples at (u, v), v up: row 0 is the picture's bottom.
Texel At(const cImage &Image, double u, double v) {
    const int x = std::min(Image.Width - 1, int(u * Image.Width));
    const int y = std::min(Image.Height - 1, int(v * Image.Height));
    const unsigned char *p = Image.Pixels + (int64_t(y) * Image.Width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

bool Load(const char *Name, cImage *Image) {
    comms::RegisterImageCodecs();
    const std::string Path = pelmtest::SourceDir() + "/data/Textures/" + Name;
    return comms::cIO::LoadImage(Path.c_str(), Image);
}

// The environment map's (u, v) of a direction, as the paint mesh's view shaders compute it.
void EnvUV(double Azimuth, double Elevation, double *u, double *v) {
    const double a = Azimuth * M_PI / 180, e = Elevation * M_PI / 180;
    *u = std::atan2(std::cos(e) * std::sin(a), std::cos(e) * std::cos(a)) / (2 * M_PI) + 0.5;
    *v = std::sin(e) * 0.5 + 0.5;
}

} // namespace

TEST(ShippedTextures, LoadWithTheirSizesOpaque) {
    const struct {
        const char *Name;
        int Width, Height;
    } Rows[] = {{"sky.dds", 256, 128}, {"skybox.dds", 512, 256}, {"stdimage.dds", 256, 256}};
    for (const auto &Row : Rows) {
        SCOPED_TRACE(Row.Name);
        cImage Image;
        ASSERT_TRUE(Load(Row.Name, &Image));
        EXPECT_EQ(Image.Format, cFormat::Rgba8);
        EXPECT_EQ(Image.Width, Row.Width);
        EXPECT_EQ(Image.Height, Row.Height);
        EXPECT_EQ(Image.Depth, 1);
        EXPECT_EQ(Image.MipMapCount, 1);
        bool Opaque = true;
        for (int64_t i = 3; i < int64_t(Image.Width) * Image.Height * 4; i += 4) {
            Opaque = Opaque && Image.Pixels[i] == 255;
        }
        EXPECT_TRUE(Opaque);
    }
}

// Both maps wrap around the vertical axis: the first and last columns meet without a seam.
TEST(ShippedTextures, WrappingMapsHaveNoSeam) {
    for (const char *Name : {"sky.dds", "skybox.dds"}) {
        SCOPED_TRACE(Name);
        cImage Image;
        ASSERT_TRUE(Load(Name, &Image));
        int Worst = 0;
        for (int y = 0; y < Image.Height; y++) {
            const unsigned char *Row = Image.Pixels + int64_t(y) * Image.Width * 4;
            for (int c = 0; c < 3; c++) {
                Worst = std::max(Worst, std::abs(Row[c] - Row[(Image.Width - 1) * 4 + c]));
            }
        }
        EXPECT_LE(Worst, 12);
    }
}

TEST(ShippedTextures, StudioIsLitFromTheUpperLeft) {
    cImage Image;
    ASSERT_TRUE(Load("sky.dds", &Image));
    double u, v;
    EnvUV(-40, 35, &u, &v);
    const Texel Key = At(Image, u, v);
    EnvUV(40, 35, &u, &v);
    const Texel Mirrored = At(Image, u, v);
    EnvUV(0, 0, &u, &v);
    const Texel Wall = At(Image, u, v);
    EnvUV(0, -60, &u, &v);
    const Texel Floor = At(Image, u, v);
    EXPECT_GT(Key.Grey(), 230) << "the key light, up and to the left of the viewer";
    EXPECT_LT(Mirrored.Grey(), Key.Grey() - 100);
    EXPECT_LT(Floor.Grey(), Wall.Grey());
    EXPECT_GT(Wall.Grey(), 60) << "the walls reflect some light everywhere";
    EXPECT_LE(std::abs(Wall.r - Wall.b), 2) << "the walls are neutral grey";
}

TEST(ShippedTextures, SkyIsBlueAboveTheHorizonAndGroundBelow) {
    cImage Image;
    ASSERT_TRUE(Load("skybox.dds", &Image));
    const Texel Zenith = At(Image, 0.3, 1.0), Above = At(Image, 0.3, 0.55), Below = At(Image, 0.3, 0.45),
                Nadir = At(Image, 0.3, 0.0);
    EXPECT_GT(Zenith.b, Zenith.r + 80);
    EXPECT_GT(Above.Grey(), Zenith.Grey()) << "paler toward the horizon";
    EXPECT_GT(Above.b, Above.r);
    EXPECT_LE(std::abs(Below.b - Below.r), 8) << "the ground is not blue";
    EXPECT_LT(Nadir.Grey(), Below.Grey());
    const Texel Elsewhere = At(Image, 0.8, 0.55);
    EXPECT_EQ(Elsewhere.Grey(), Above.Grey()) << "the same sky all around";
}

TEST(ShippedTextures, BackgroundImageIsAGreyVignette) {
    cImage Image;
    ASSERT_TRUE(Load("stdimage.dds", &Image));
    const Texel Centre = At(Image, 0.5, 0.5);
    EXPECT_EQ(Centre.r, Centre.g);
    EXPECT_EQ(Centre.g, Centre.b);
    const Texel Corners[] = {At(Image, 0, 0), At(Image, 0.999, 0), At(Image, 0, 0.999), At(Image, 0.999, 0.999)};
    for (const Texel &t : Corners) {
        EXPECT_LT(t.Grey(), Centre.Grey() - 40);
        EXPECT_EQ(t.Grey(), Corners[0].Grey()) << "symmetric";
    }
}
