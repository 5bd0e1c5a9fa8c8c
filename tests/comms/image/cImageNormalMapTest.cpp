/*
 * Checks the conversion of height images to normal maps against an independent, slower
 * calculation. Reference computes one coded pixel from the 5 x 5 kernels, and PixelOf reads the
 * matching pixel of the converted image as an integer, so the two compare bit for bit. ToNormalMap
 * works in place, so tests that need the heights afterwards keep the source and convert a copy.
 * Volumes and cube maps are checked against separate 2D conversions of their slices and faces.
 */
#include "comms/image/cImage.h"

#include "ImageTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using comms::cFormat;
using comms::cImage;

namespace {

// Each row is the slope 1, 2, 0, -2, -1 times a smoothing weight 1, 4, 6, 4 or 1; SobelY is the
// transpose. The left and top weights are positive, so heights rising to the right give a negative
// gx.
const int SobelX[5][5] = {{1, 2, 0, -2, -1}, {4, 8, 0, -8, -4}, {6, 12, 0, -12, -6}, {4, 8, 0, -8, -4}, {1, 2, 0, -2, -1}};
const int SobelY[5][5] = {{1, 4, 6, 4, 1}, {2, 8, 12, 8, 2}, {0, 0, 0, 0, 0}, {-2, -8, -12, -8, -2}, {-1, -4, -6, -4, -1}};

// Maps -1..1 to 0..m and truncates, so 0 lands just below the middle: 255 * 0.5 = 127.5 becomes
// 127, and with m = 31 it becomes 15.
uint32_t Code(float c, uint32_t m) { return uint32_t(int64_t(float(m) * (c + 1.0f) * 0.5f)) & m; }

// The pixel (x, y) of a normal map, coded, from the full 25-tap sums over wrapped heights.
uint32_t Reference(const unsigned char *h, int W, int H, int x, int y, float z, cFormat::Enum Target) {
    int gx = 0, gy = 0;
    for (int i = 0; i < 5; i++) {
        for (int j = 0; j < 5; j++) {
            // C++ keeps the sign of a remainder, hence the second modulo: with W = 4, column -1
            // gives -1, then 3. It also holds for sides smaller than the kernel.
            const int v = h[((y - 2 + i) % H + H) % H * W + ((x - 2 + j) % W + W) % W];
            gx += SobelX[i][j] * v;
            gy += SobelY[i][j] * v;
        }
    }
    // The positive weights add up to 48, so the steepest sum is 48 * 255 = 12240, which this
    // factor brings to about 1.
    const float fx = float(gx) * 8.169935e-5f, fy = float(gy) * 8.169935e-5f;
    const float L = fx * fx + fy * fy + z * z;
    // L is 0 only when both slopes and z are 0. The normal then becomes (0, 0, 1) instead of a
    // division by zero.
    const float k = L > 0 ? 1.0f / std::sqrt(L) : 0;
    const float nx = fx * k, ny = fy * k, nz = L > 0 ? z * k : 1.0f;
    const unsigned Height = h[y * W + x];
    // The packing follows the integer that PixelOf reads, and the order differs by format: Rg8 has
    // nx in the high byte, Rgba8 has it in the low one. Rgb10a2 has room for just the two low bits
    // of the height.
    switch (Target) {
    case cFormat::Rg8: return Code(nx, 255) << 8 | Code(ny, 255);
    case cFormat::Rgba8: return Code(nx, 255) | Code(ny, 255) << 8 | Code(nz, 255) << 16 | Height << 24;
    case cFormat::Rgb565: return Code(nx, 31) << 11 | Code(ny, 63) << 5 | Code(nz, 31);
    default: return Code(nx, 1023) | Code(ny, 1023) << 10 | Code(nz, 1023) << 20 | (Height & 3) << 30;
    }
}

// Copies the pixel into the low bytes of v, which matches the shifts in Reference on a
// little-endian machine. The format may have at most 4 bytes per pixel, or the copy would run past
// v.
uint32_t PixelOf(const cImage &Image, int i) {
    const int Bpp = cFormat::BytesPerPixel(Image.Format);
    uint32_t v = 0;
    std::memcpy(&v, Image.Pixels + size_t(i) * Bpp, size_t(Bpp));
    return v;
}

// The fixed seed makes the same heights on every run. A Depth of 0 makes a cube map, and the size
// asked for below then covers all six faces.
cImage Heights(int W, int H, unsigned Seed, int Depth = 1) {
    cImage Image(cFormat::R8, W, H, Depth, 1);
    std::mt19937 Rng(Seed);
    const int64_t n = Image.GetMipMappedSize(0, 1);
    for (int64_t i = 0; i < n; i++) {
        Image.Pixels[i] = static_cast<unsigned char>(Rng());
    }
    return Image;
}

const cFormat::Enum Targets[] = {cFormat::Rg8, cFormat::Rgba8, cFormat::Rgb565, cFormat::Rgb10a2};

TEST(NormalMap, FlatHeightsInEveryCoding) {
    struct {
        cFormat::Enum Target;
        uint32_t Want;
        const char *Why;
    } const Rows[] = {
        {cFormat::Rgba8, 127u | 127u << 8 | 255u << 16 | 0x93u << 24, "127, 127, 255 and the height"},
        {cFormat::Rg8, 127u << 8 | 127u, "bytes 127, 127"},
        {cFormat::Rgb565, 0x7BFF, "the word 0x7BFF"},
        {cFormat::Rgb10a2, 511u | 511u << 10 | 1023u << 20 | 3u << 30, "511, 511, 1023 and the low bits"},
    };
    for (const auto &r : Rows) {
        // Flat heights have no slope, so the scale must not matter. Scale 0 also makes z zero and
        // reaches the straight-up fallback.
        for (float Scale : {1.0f, 0.0f, 7.5f}) {
            cImage Image = imagetest::Make(cFormat::R8, 8, 4, {0x93});
            ASSERT_TRUE(Image.ToNormalMap(r.Target, Scale, false)) << r.Why;
            EXPECT_EQ(Image.Format, r.Target);
            for (int i = 0; i < 32; i++) {
                ASSERT_EQ(PixelOf(Image, i), r.Want) << r.Why << " scale " << Scale;
            }
        }
    }
}

TEST(NormalMap, EveryPixelMatchesTheFullKernelSums) {
    struct {
        int W, H;
        float Scale;
    } const Shapes[] = {{1, 1, 1}, {2, 2, 1}, {4, 4, 1}, {8, 4, 3}, {64, 32, 1}, {1, 16, 2}, {32, 32, -1}};
    for (const auto &s : Shapes) {
        for (cFormat::Enum Target : Targets) {
            const cImage Source = Heights(s.W, s.H, unsigned(s.W * 31 + s.H));
            cImage Image(Source);
            ASSERT_TRUE(Image.ToNormalMap(Target, s.Scale, false));
            // The longer side sets z: 64 x 32 at scale 1 gives 128 / 64 = 2, and a side of 256
            // gives 0.5.
            const float z = s.Scale * 128.0f / float(std::max(s.W, s.H));
            for (int y = 0; y < s.H; y++) {
                for (int x = 0; x < s.W; x++) {
                    ASSERT_EQ(PixelOf(Image, y * s.W + x), Reference(Source.Pixels, s.W, s.H, x, y, z, Target))
                        << s.W << " x " << s.H << " " << cFormat::ToString(Target) << " at " << x << ", " << y;
                }
            }
        }
    }
}

TEST(NormalMap, SlopesAndScale) {
    // Heights rising toward the right, the same on every row.
    cImage Ramp(cFormat::R8, 256, 256, 1, 1);
    for (int i = 0; i < 256 * 256; i++) {
        // Heights climb one step every two columns, from 60 to 187. The drop where the row wraps
        // is far from column 100, which is measured below.
        Ramp.Pixels[i] = static_cast<unsigned char>(i % 256 / 2 + 60);
    }
    struct {
        float Scale, z;
    } const Rows[] = {{1, 0.5f}, {2, 1.0f}};
    for (const auto &r : Rows) {
        cImage Image(Ramp);
        ASSERT_TRUE(Image.ToNormalMap(cFormat::Rgba8, r.Scale, false));
        const int At = 100 * 256 + 100;
        // At column 100 the kernel row reads 109, 109, 110, 111 (weights 1, 2, -2, -1): gx = 16 * -4.
        const float fx = -64.0f * 8.169935e-5f;
        const float k = 1.0f / std::sqrt(fx * fx + r.z * r.z);
        EXPECT_EQ(Image.Pixels[At * 4], Code(fx * k, 255)) << "z " << r.z;
        EXPECT_LT(Image.Pixels[At * 4], 127) << "rising to the right: nx below the middle";
        EXPECT_EQ(Image.Pixels[At * 4 + 1], 127);
        EXPECT_EQ(Image.Pixels[At * 4 + 2], Code(r.z * k, 255)) << "z " << r.z;
    }
}

TEST(NormalMap, TheKernelWrapsAroundTheEdges) {
    // Only column 3 is high: column 0 reads columns 2, 3, 0, 1, 2, so it sees the step at
    // weight +2 and nx rises above the middle.
    cImage Image = imagetest::Make(cFormat::R8, 4, 4, {0, 0, 0, 200});
    ASSERT_TRUE(Image.ToNormalMap(cFormat::Rgba8, 1, false));
    // The 200 at weight 2 over rows summing to 16 makes gx = 6400, so fx is about 0.523. With z =
    // 128 / 4 = 32, nx is about 0.016 and codes as 129.
    EXPECT_GT(Image.Pixels[0], 127);
    EXPECT_EQ(Image.Pixels[1], 127);
    // On a 2 x 2 image the slope weights cancel: any heights give a flat normal.
    cImage Two = imagetest::Make(cFormat::R8, 2, 2, {0, 255, 90, 30});
    ASSERT_TRUE(Two.ToNormalMap(cFormat::Rgba8, 1, false));
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(PixelOf(Two, i) & 0xFFFFFF, 127u | 127u << 8 | 255u << 16) << i;
    }
}

TEST(NormalMap, KeepAlphaOnlyFromAnRgba8Source) {
    cImage Rgb = imagetest::Make(cFormat::Rgb8, 4, 4, {100, 100, 100});
    ASSERT_TRUE(Rgb.ToNormalMap(cFormat::Rgba8, 1, true));
    EXPECT_EQ(Rgb.Pixels[3], 100) << "the height, no alpha kept";
    // Neighbouring pixels differ only in alpha, so an alpha taken from the wrong pixel would show.
    cImage Rgba = imagetest::Make(cFormat::Rgba8, 4, 4, {100, 100, 100, 7, 100, 100, 100, 9});
    ASSERT_TRUE(Rgba.ToNormalMap(cFormat::Rgba8, 1, true));
    EXPECT_EQ(Rgba.Pixels[3], 7);
    EXPECT_EQ(Rgba.Pixels[7], 9);
    cImage NoKeep = imagetest::Make(cFormat::Rgba8, 4, 4, {100, 100, 100, 7});
    ASSERT_TRUE(NoKeep.ToNormalMap(cFormat::Rgba8, 1, false));
    EXPECT_EQ(NoKeep.Pixels[3], 100);
}

TEST(NormalMap, SidesBecomePowersOfTwoAndBadTargetsAreRefused) {
    cImage Image = imagetest::Make(cFormat::Rgb8, 100, 60, {50, 60, 70});
    ASSERT_TRUE(Image.ToNormalMap(cFormat::Rg8, 1, false));
    EXPECT_EQ(Image.Width, 128);
    EXPECT_EQ(Image.Height, 64);
    cImage Refused = imagetest::Make(cFormat::Rgb8, 100, 60, {50, 60, 70});
    EXPECT_FALSE(Refused.ToNormalMap(cFormat::Rgb16, 1, false));
    // The refusal comes after the image has been turned grey and resized, so a caller can't count
    // on getting the source back after a failure.
    EXPECT_EQ(Refused.Format, cFormat::R8) << "left grey";
    EXPECT_EQ(Refused.Width, 128);
    EXPECT_EQ(Refused.Height, 64);
    cImage Wide = imagetest::Make(cFormat::R16, 4, 4, {1, 2});
    EXPECT_FALSE(Wide.ToNormalMap(cFormat::Rgba8, 1, false)) << "16-bit heights";
    cImage Empty;
    EXPECT_FALSE(Empty.ToNormalMap(cFormat::Rgba8, 1, false));
}

TEST(NormalMap, ACompressedSourceIsDecompressedFirst) {
    cImage Image = imagetest::Make(cFormat::Rgb8, 16, 16, {128, 128, 128});
    ASSERT_TRUE(Image.CreateMipMaps(5));
    ASSERT_TRUE(Image.Compress());
    ASSERT_TRUE(Image.ToNormalMap(cFormat::Rgba8, 1, false));
    EXPECT_EQ(Image.Format, cFormat::Rgba8);
    EXPECT_EQ(Image.MipMapCount, 1);
    for (int i = 0; i < 256; i++) {
        // The mask leaves out the height in the top byte, since compression may shift the grey
        // value. The picture stays flat, so the normal is exact.
        ASSERT_EQ(PixelOf(Image, i) & 0xFFFFFF, 127u | 127u << 8 | 255u << 16) << i;
    }
}

TEST(NormalMap, AVolumeIsCodedSliceBySliceAtScaleOne) {
    const cImage Source = Heights(8, 8, 5, 4);
    for (cFormat::Enum Target : {cFormat::Rgb8, cFormat::Rgba8}) {
        cImage Volume(Source);
        // The scale of 9 must have no effect: the slices it is compared with are converted at 1.
        ASSERT_TRUE(Volume.ToNormalMap(Target, 9.0f, false));
        EXPECT_EQ(Volume.Format, Target);
        EXPECT_EQ(Volume.Depth, 4);
        const int Bpp = cFormat::BytesPerPixel(Target);
        for (int k = 0; k < 4; k++) {
            cImage Slice(cImage::ECopy, Source.Pixels + 64 * k, cFormat::R8, 8, 8, 1, 1);
            ASSERT_TRUE(Slice.ToNormalMap(cFormat::Rgba8, 1.0f, false));
            for (int i = 0; i < 64; i++) {
                // Both targets start with the three normal bytes, so comparing Bpp bytes against
                // an Rgba8 slice also works for Rgb8, where the height is left out.
                ASSERT_EQ(std::memcmp(Volume.Pixels + (64 * k + i) * Bpp, Slice.Pixels + i * 4, size_t(Bpp)), 0)
                    << "slice " << k << " pixel " << i;
            }
        }
    }
    cImage Volume(Source);
    EXPECT_FALSE(Volume.ToNormalMap(cFormat::Rg8, 1, false)) << "volumes code Rgb8 or Rgba8 only";
}

TEST(NormalMap, EveryFaceOfACubeMapIsConverted) {
    const cImage Faces = Heights(8, 8, 11, 0);
    ASSERT_EQ(Faces.Depth, 0);
    cImage Cube(Faces);
    ASSERT_TRUE(Cube.ToNormalMap(cFormat::Rgba8, 1, false));
    for (int f = 0; f < 6; f++) {
        cImage Face(cImage::ECopy, Faces.Pixels + 64 * f, cFormat::R8, 8, 8, 1, 1);
        ASSERT_TRUE(Face.ToNormalMap(cFormat::Rgba8, 1, false));
        // A face is 64 bytes of heights and 256 bytes of Rgba8. Equality with a face converted
        // alone shows that the kernel wraps within its own face.
        EXPECT_EQ(std::memcmp(Cube.Pixels + 256 * f, Face.Pixels, 256), 0) << "face " << f;
    }
}

TEST(NormalMap, ScaleZeroCodesAFlatAreaAsStraightUp) {
    cImage Image = imagetest::Make(cFormat::R8, 8, 8, {40});
    // Pixel 27 is column 3, row 3. The kernel at pixel 63 (column 7, row 7) wraps to columns and
    // rows 5, 6, 7, 0 and 1, so it misses the bump, while pixel 26 has it right beside its centre.
    Image.Pixels[27] = 200;
    ASSERT_TRUE(Image.ToNormalMap(cFormat::Rgba8, 0, false));
    // Far from the bump the slopes vanish: (0, 0, 1).
    EXPECT_EQ(PixelOf(Image, 63 - 0) & 0xFFFFFF, 127u | 127u << 8 | 255u << 16);
    // Beside it z is 0, so nz codes as the middle value.
    EXPECT_EQ(Image.Pixels[26 * 4 + 2], 127);
}

} // namespace
