/*
 * Checks the operations that change an image in memory: format conversion, shared-exponent colour,
 * flipping, resizing, mipmaps, grey and channel edits. Each case builds a tiny image, applies an
 * operation in place and compares raw values worked out by hand. A refused operation returns
 * false, and several cases check that the image is then unchanged. The helpers read and write
 * samples by their position in the pixel memory, so level and face offsets appear in the tests as
 * plain sample indices.
 */
#include "ImageTestUtil.h"
#include "comms/core/cColor.h"
#include "comms/core/cMath.h"
#include "comms/image/cImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using comms::cColor;
using comms::cFormat;
using comms::cImage;
using comms::cMath;
using imagetest::Make;

namespace {

// Index i counts 32-bit samples from the start of the memory, through channels, faces and levels,
// not pixels. Copying avoids reading a float through a byte pointer.
float F(const cImage &Image, int i) {
    float v;
    std::memcpy(&v, Image.Pixels + 4 * i, 4);
    return v;
}
uint16_t U16(const cImage &Image, int i) {
    uint16_t v;
    std::memcpy(&v, Image.Pixels + 2 * i, 2);
    return v;
}
// Builds one row of half floats. The number of values must be a multiple of the channel count: the
// width is rounded down, so spare values would be written past the end of the image.
cImage Half(cFormat::Enum Format, std::initializer_list<float> Values) {
    cImage Image(Format, static_cast<int>(Values.size()) / cFormat::ChannelCount(Format), 1, 1, 1);
    int i = 0;
    for (float v : Values) {
        const uint16_t h = cMath::Float2Half(v);
        std::memcpy(Image.Pixels + 2 * i++, &h, 2);
    }
    return Image;
}

} // namespace

TEST(cImageConvert, ToFormatCases) {
    cImage Same = Make(cFormat::Rgba8, 1, 1, {1, 2, 3, 4});
    // Converting to the format the image already has must keep the same memory, not just equal
    // pixels.
    const unsigned char *Buffer = Same.Pixels;
    EXPECT_TRUE(Same.ToFormat(cFormat::Rgba8));
    EXPECT_EQ(Same.Pixels, Buffer);

    cImage a = Make(cFormat::Rgb8, 1, 1, {10, 20, 30});
    // Taken before the conversion, because ToFormat replaces the pixels of the image it is called
    // on.
    cImage b(a);
    ASSERT_TRUE(a.ToFormat(cFormat::Rgba8));
    EXPECT_EQ(std::vector<int>(a.Pixels, a.Pixels + 4), (std::vector<int>{10, 20, 30, 255}));
    ASSERT_TRUE(b.ToFormat(cFormat::R8));
    // The weights 0.2126, 0.7152 and 0.0722 give 2.126 + 14.304 + 2.166. The integer weights of
    // the 16-bit grey case below would give (4630 + 128) >> 8 = 18, so the two are not
    // interchangeable.
    EXPECT_EQ(b.Pixels[0], 19); // luminance 18.596, rounded

    cImage c = Make(cFormat::R8, 1, 1, {200});
    ASSERT_TRUE(c.ToFormat(cFormat::Rgb32f));
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(F(c, k), 0.784314f, 1e-6f);
    }

    // Exponent 129 scales the mantissas by 2^(129 - 136) = 1 / 128, so 128, 64, 32 mean 1, 0.5 and
    // 0.25. The direct way to 8 bits is refused and must leave the image usable for the float
    // conversion after it.
    cImage e = Make(cFormat::Rgbe8, 1, 1, {128, 64, 32, 129});
    EXPECT_FALSE(e.ToFormat(cFormat::Rgba8));
    EXPECT_EQ(e.Format, cFormat::Rgbe8);
    ASSERT_TRUE(e.ToFormat(cFormat::Rgba32f));
    EXPECT_EQ(std::vector<float>({F(e, 0), F(e, 1), F(e, 2), F(e, 3)}), (std::vector<float>{1.0f, 0.5f, 0.25f, 1.0f}));

    cImage h = Half(cFormat::R16f, {1.5f});
    ASSERT_TRUE(h.ToFormat(cFormat::R16));
    EXPECT_EQ(U16(h, 0), 65535); // clamped

    cImage p = Make(cFormat::Rgba8, 1, 1, {255, 0, 128, 255});
    ASSERT_TRUE(p.ToFormat(cFormat::Rgb10a2));
    uint32_t Packed;
    std::memcpy(&Packed, p.Pixels, 4);
    // Red sits in the lowest ten bits and alpha in the top two. 128 scales to 128 * 1023 / 255 =
    // 513.5, which rounds to 514.
    EXPECT_EQ(Packed, 1023u | 0u << 10 | 514u << 20 | 3u << 30);

    // Two channels through floats: blue reads as 0, alpha as 1.
    cImage rg = Make(cFormat::Rg8, 1, 1, {255, 51});
    ASSERT_TRUE(rg.ToFormat(cFormat::Rgba16f));
    EXPECT_EQ(cMath::Half2Float(U16(rg, 2)), 0.0f);
    EXPECT_EQ(cMath::Half2Float(U16(rg, 3)), 1.0f);

    // Packed, block-compressed and depth formats are outside ToFormat; block compression goes
    // through Compress and Uncompress instead. The 4 x 4 size makes one whole block for the DXT
    // source.
    const struct {
        cFormat::Enum From, To;
    } Refused[] = {{cFormat::Rgb565, cFormat::Rgba8}, {cFormat::Rgba8, cFormat::Rgb565},
                   {cFormat::Dxt1, cFormat::Rgb8},    {cFormat::Rgba8, cFormat::None},
                   {cFormat::Rgba8, cFormat::Dxt5},   {cFormat::Depth16, cFormat::R16}};
    for (const auto &Row : Refused) {
        cImage Image(Row.From, 4, 4, 1, 1);
        EXPECT_FALSE(Image.ToFormat(Row.To)) << cFormat::ToString(Row.From) << " to " << cFormat::ToString(Row.To);
        EXPECT_EQ(Image.Format, Row.From);
    }
}

TEST(cImageConvert, SharedExponentColour) {
    // Red is the lowest byte and the exponent the highest. 1.0 is 128 / 256 * 2^1, and the stored
    // exponent is 1 + 128 = 129.
    EXPECT_EQ(cColor(1.0f, 0.5f, 0.25f, 1.0f).ToRgbe(), 128u | 64u << 8 | 32u << 16 | 129u << 24);
    EXPECT_EQ(cColor(0.0f, 0.0f, 0.0f, 1.0f).ToRgbe(), 0u);
    EXPECT_EQ(cColor(NAN, NAN, NAN, 1.0f).ToRgbe(), 0u);
    // Exponent 0 means black whatever the other bytes hold, hence the nonzero 9s.
    const unsigned char Zero[4] = {9, 9, 9, 0};
    EXPECT_EQ(cColor::FromRgbe(Zero).a, 1.0f);
    EXPECT_EQ(cColor::FromRgbe(Zero).r, 0.0f);
    // Round trip through a float image keeps about 1% precision.
    cImage Image(cFormat::Rgb32f, 1, 1, 1, 1);
    const float In[3] = {3.7f, 0.02f, 1234.5f};
    std::memcpy(Image.Pixels, In, 12);
    ASSERT_TRUE(Image.ToFormat(cFormat::Rgbe8));
    ASSERT_TRUE(Image.ToFormat(cFormat::Rgb32f));
    // The largest channel sets the exponent for the three: 1234.5 lies below 2048, so a step is
    // 2048 / 256 = 8. That is why 3.7 gets the same absolute tolerance of about 9.6 and can lose
    // its value entirely.
    EXPECT_NEAR(F(Image, 2), 1234.5f, 1234.5f / 128);
    EXPECT_NEAR(F(Image, 0), 3.7f, 1234.5f / 128);
    // Infinity saturates instead of wrapping into the next byte.
    const unsigned int Huge = cColor(INFINITY, 1.0f, 0.0f, 1.0f).ToRgbe();
    EXPECT_EQ(Huge >> 24, 255u);
}

TEST(cImageConvert, Flip) {
    // One column of three 2-byte pixels: the outer rows change places, the middle one stays, and
    // the two bytes of a pixel keep their order.
    cImage a = Make(cFormat::Rg8, 1, 3, {1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(a.Flip());
    EXPECT_EQ(std::vector<int>(a.Pixels, a.Pixels + 6), (std::vector<int>{5, 6, 3, 4, 1, 2}));

    cImage Line = Make(cFormat::R8, 3, 1, {1, 2, 3});
    EXPECT_TRUE(Line.Flip());
    EXPECT_EQ(Line.Pixels[0], 1);

    // Every face and level turns on its own: a cube face's rows never mix with the next face.
    cImage Cube(cFormat::R8, 2, 2, 0, 2);
    // Six faces of 4 + 1 bytes. Level 0 of the six faces fills bytes 0 to 23, and level 1 the last
    // six.
    for (int i = 0; i < 30; i++) {
        Cube.Pixels[i] = static_cast<unsigned char>(i);
    }
    ASSERT_TRUE(Cube.Flip());
    EXPECT_EQ(std::vector<int>(Cube.Pixels, Cube.Pixels + 8), (std::vector<int>{2, 3, 0, 1, 6, 7, 4, 5}));
    // A 1 x 1 face has no rows to exchange, so the first byte of level 1 keeps its value.
    EXPECT_EQ(Cube.GetPixels(1)[0], 24);

    cImage Depth(cFormat::Depth16, 4, 4, 1, 1);
    EXPECT_FALSE(Depth.Flip());
}

TEST(cImageConvert, ResizeAndPowersOfTwo) {
    // Each side goes to the nearest power of two on its own, and a tie goes up: 95 is closer to
    // 64, while 96, halfway between 64 and 128, becomes 128. Likewise 3 becomes 4.
    const struct {
        int Width, Height, ToWidth, ToHeight;
    } Rows[] = {
        {100, 95, 128, 64}, {96, 96, 128, 128}, {64, 1, 64, 1}, {3, 5, 4, 4}, {1, 1, 1, 1},
    };
    for (const auto &Row : Rows) {
        cImage Image = Make(cFormat::Rgb8, Row.Width, Row.Height, {10, 20, 30});
        ASSERT_TRUE(Image.MakePowerOfTwo());
        EXPECT_EQ(Image.Width, Row.ToWidth);
        EXPECT_EQ(Image.Height, Row.ToHeight);
        // A constant picture stays exactly constant.
        EXPECT_EQ(Image.Pixels[Image.GetMipMappedSize(0, 1) - 1], 30) << Row.Width << "x" << Row.Height;
    }

    // Corner samples land on the corners; the middle blends linearly.
    cImage g = Make(cFormat::R8, 2, 2, {0, 100, 200, 250});
    ASSERT_TRUE(g.Resize(3, 3));
    // The new middle sample lies at 1 * (2 - 1) / (3 - 1) = 0.5 of the old grid. The centre is 550
    // / 4 = 137.5, cut to 137.
    EXPECT_EQ(std::vector<int>(g.Pixels, g.Pixels + 9), (std::vector<int>{0, 50, 100, 100, 137, 175, 200, 225, 250}));

    cImage f(cFormat::R32f, 2, 1, 1, 1);
    const float Two[2] = {1.0f, 3.0f};
    std::memcpy(f.Pixels, Two, 8);
    ASSERT_TRUE(f.Resize(3, 1));
    EXPECT_EQ(F(f, 1), 2.0f);

    cImage h = Half(cFormat::R16f, {1.0f, 2.0f, 3.0f, 4.0f}); // nearest: i * (S - 1) / N
    ASSERT_TRUE(h.Resize(2, 1));
    EXPECT_EQ(cMath::Half2Float(U16(h, 0)), 1.0f);
    // 1 * 3 / 2 is 1 in integers, so the second sample is taken unblended.
    EXPECT_EQ(cMath::Half2Float(U16(h, 1)), 2.0f);

    cImage Levels = Make(cFormat::Rgba8, 8, 8, {1, 2, 3, 4});
    Levels.CreateMipMaps(4);
    ASSERT_TRUE(Levels.Resize(4, 2));
    // Resizing keeps only level 0; a caller that needs mipmaps has to create them again
    // afterwards.
    EXPECT_EQ(Levels.MipMapCount, 1);

    imagetest::LogCapture Log;
    cImage Cube(cFormat::Rgba8, 4, 4, 0, 1);
    EXPECT_FALSE(Cube.Resize(8, 8));
    cImage Bad = Make(cFormat::R8, 2, 2, {1});
    EXPECT_FALSE(Bad.Resize(0, 4));
    EXPECT_FALSE(Bad.Resize(-3, 4));
    // The byte count is 2^60, and a 32-bit product would wrap to 0, so the size check needs 64
    // bits.
    EXPECT_FALSE(Bad.Resize(1 << 30, 1 << 30)); // 1 EB: refused, image kept
    EXPECT_EQ(Bad.Width, 2);
    // Four calls were refused but three lines came out, so a false result doesn't guarantee a
    // message.
    EXPECT_EQ(Log.Lines().size(), 3u);

    cImage Dxt(cFormat::Dxt1, 8, 8, 1, 1);
    // Four blocks of 8 bytes cover 8 x 8 pixels.
    std::memset(Dxt.Pixels, 0, 32);
    ASSERT_TRUE(Dxt.Resize(4, 4));
    // The blocks are decoded for resizing and not compressed again, so the caller gets a plain
    // format back.
    EXPECT_EQ(Dxt.Format, cFormat::Rgb8);
}

TEST(cImageConvert, MipMaps) {
    cImage a(cFormat::R8, 16, 4, 1, 1);
    std::memset(a.Pixels, 7, 64);
    // A request beyond the full chain is cut to it: 16 x 4, 8 x 2, 4 x 1, 2 x 1, 1 x 1. The
    // shorter side stays at 1 while the longer goes on halving.
    ASSERT_TRUE(a.CreateMipMaps(100));
    EXPECT_EQ(a.MipMapCount, 5);
    EXPECT_EQ(a.GetMipMappedSize(0, 5), 64 + 16 + 4 + 2 + 1);
    EXPECT_EQ(a.GetPixels(4)[0], 7);

    cImage b = Make(cFormat::R8, 2, 2, {10, 20, 30, 40});
    ASSERT_TRUE(b.CreateMipMaps(2));
    EXPECT_EQ(b.GetPixels(1)[0], 25);

    cImage c = Half(cFormat::R16f, {1.0f, 2.0f}); // 2 x 1: the single row counts twice
    ASSERT_TRUE(c.CreateMipMaps(2));
    // Sample 2 is the first after the two of level 0.
    EXPECT_EQ(cMath::Half2Float(U16(c, 2)), 1.5f);

    // Cube faces are filtered separately, volumes as one block.
    cImage Cube(cFormat::R32f, 2, 2, 0, 1);
    for (int i = 0; i < 24; i++) {
        // Integer division gives each face's four pixels the number of that face. Averaging across
        // a face border would then yield a fraction or a wrong number below.
        const float v = static_cast<float>(i / 4);
        std::memcpy(Cube.Pixels + 4 * i, &v, 4);
    }
    ASSERT_TRUE(Cube.CreateMipMaps(2));
    for (int Face = 0; Face < 6; Face++) {
        EXPECT_EQ(F(Cube, 24 + Face), static_cast<float>(Face));
    }
    cImage Volume;
    ASSERT_TRUE(Volume.Create(cFormat::R8, 2, 2, 2, 1));
    for (int i = 0; i < 8; i++) {
        Volume.Pixels[i] = static_cast<unsigned char>(8 * i);
    }
    ASSERT_TRUE(Volume.CreateMipMaps(2));
    // The values 0, 8 to 56 sum to 224, and 224 / 8 = 28. Averaging the first slice alone would
    // give 12.
    EXPECT_EQ(Volume.GetPixels(1)[0], 28);

    cImage Dxt(cFormat::Dxt1, 8, 8, 1, 1);
    // Block-compressed images are refused, so levels have to be made before compressing.
    EXPECT_FALSE(Dxt.CreateMipMaps(2));
    EXPECT_FALSE(b.CreateMipMaps(0));
}

TEST(cImageConvert, GreyAndChannels) {
    // Alpha 0 must not darken the result.
    cImage g = Make(cFormat::Rgba8, 1, 1, {255, 255, 255, 0});
    ASSERT_TRUE(g.ToGrayScale());
    EXPECT_EQ(g.Format, cFormat::R8);
    EXPECT_EQ(g.Pixels[0], 255);
    cImage g16(cFormat::Rgb16, 1, 1, 1, 1);
    const uint16_t Rgb[3] = {1000, 2000, 3000};
    std::memcpy(g16.Pixels, Rgb, 6);
    ASSERT_TRUE(g16.ToGrayScale());
    // The weights add up to 256, so white stays white, and the 128 rounds. Here the sum is 463128
    // and the result 1809.
    EXPECT_EQ(U16(g16, 0), (77 * 1000 + 151 * 2000 + 28 * 3000 + 128) >> 8);
    cImage f(cFormat::R32f, 1, 1, 1, 1);
    EXPECT_FALSE(f.ToGrayScale());

    cImage r(cFormat::Rgba16, 1, 1, 1, 1);
    const uint16_t Rgba[4] = {1, 2, 3, 4};
    std::memcpy(r.Pixels, Rgba, 8);
    // A true flag keeps its channel, in the order red, green, blue, alpha. The kept ones close up,
    // so blue lands in the second place.
    ASSERT_TRUE(r.RemoveChannels(true, false, true, false));
    EXPECT_EQ(r.Format, cFormat::Rg16);
    EXPECT_EQ(U16(r, 0), 1);
    EXPECT_EQ(U16(r, 1), 3);
    EXPECT_TRUE(r.RemoveChannels(true, true, true, true)); // blue and alpha flags count as false
    EXPECT_EQ(r.Format, cFormat::Rg16);
    // Only red and green exist by now, so these flags would leave nothing.
    EXPECT_FALSE(r.RemoveChannels(false, false, true, true));

    cImage c = Make(cFormat::Rgb8, 2, 1, {1, 2, 3});
    ASSERT_TRUE(c.SwapChannels(0, 2));
    EXPECT_EQ(std::vector<int>(c.Pixels, c.Pixels + 6), (std::vector<int>{3, 2, 1, 3, 2, 1}));
    // The source comes first, the target second: channel 0 of both pixels takes the 2 from channel
    // 1.
    ASSERT_TRUE(c.CopyChannel(1, 0));
    EXPECT_EQ(c.Pixels[3], 2);
    ASSERT_TRUE(c.InvertChannel(2));
    EXPECT_EQ(c.Pixels[5], 254);
    // With three channels the valid numbers are 0 to 2; the calls below check both ends of that
    // range.
    EXPECT_FALSE(c.InvertChannel(3));
    EXPECT_FALSE(c.SwapChannels(-1, 0));
    EXPECT_FALSE(c.CopyChannel(0, 3));

    cImage h = Half(cFormat::Rg16f, {0.25f, 2.0f});
    ASSERT_TRUE(h.InvertChannel(0));
    EXPECT_EQ(cMath::Half2Float(U16(h, 0)), 0.75f);
    cImage fl(cFormat::Rg32f, 1, 1, 1, 1);
    const float v[2] = {0.25f, 2.0f};
    std::memcpy(fl.Pixels, v, 8);
    ASSERT_TRUE(fl.InvertChannel(1));
    // Float channels invert as 1 - v without clamping, so 2.0 becomes -1.0.
    EXPECT_EQ(F(fl, 1), -1.0f);
    cImage Packed(cFormat::Rgb565, 1, 1, 1, 1);
    // In Rgb565 the channels share bytes, so they can't be exchanged as whole samples, and the
    // call is refused.
    EXPECT_FALSE(Packed.SwapChannels(0, 1));
}
