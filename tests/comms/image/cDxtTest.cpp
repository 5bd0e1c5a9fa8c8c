/*
 * Checks block compression of images: the exact bits of encoded blocks, the loss after a round
 * trip, the decoding modes and the flipping of blocks without decoding them. Most tests build a
 * cImage, run Compress, Uncompress or Flip on it in place and then look at Pixels and Format, so a
 * copy is taken wherever the earlier state is still needed. Hand-written blocks cover modes that
 * the encoder might not choose. The smallest levels are flipped by calling FlipCompressedImage
 * directly.
 */
#include "comms/image/cDxt.h"

#include "ImageTestUtil.h"
#include "comms/image/cImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

using comms::cFormat;
using comms::cImage;
using imagetest::Make;

namespace {

// Returns the colour half of block number Index, which is the last 8 of its Size bytes: block 1 of
// 16-byte blocks starts at 16 and is read from 24. On a little-endian machine the two end colours
// fill the low 32 bits, colour 0 lowest, and the indices the high 32.
uint64_t Block(const cImage &Image, int Index, int Size) {
    uint64_t v = 0;
    std::memcpy(&v, Image.Pixels + Index * Size + Size - 8, 8);
    return v;
}

// Smooth gradients, a few hard edges and some noise: what photographs look like to the coder.
cImage PhotoLike(cFormat::Enum Format, int Size) {
    cImage Image(Format, Size, Size, 1, 1);
    const int Bpp = comms::cFormat::BytesPerPixel(Format);
    // The fixed seed repeats the same picture on each run. The standard leaves the distribution's
    // algorithm open, so another standard library may give other noise.
    std::mt19937 Rng(7);
    std::uniform_int_distribution<int> Noise(-6, 6);
    for (int y = 0; y < Size; y++) {
        for (int x = 0; x < Size; x++) {
            const float u = static_cast<float>(x) / Size, v = static_cast<float>(y) / Size;
            float c[4] = {255 * u, 255 * (0.5f + 0.5f * std::sin(6.0f * v + 3.0f * u)), 255 * (1 - v) * (1 - u * 0.5f),
                          255 * (0.5f + 0.5f * std::cos(4.0f * u * v * 6.0f))};
            // Patches are 64 pixels wide, so a 16 x 16 picture lies wholly inside patch (0, 0) and
            // is changed throughout, with no hard edge in it.
            if ((x / 64 + y / 64) % 5 == 0) { // hard-edged patches
                c[0] = 255 - c[0];
                c[2] = 40;
            }
            unsigned char *p = Image.Pixels + (static_cast<int64_t>(y) * Size + x) * Bpp;
            for (int k = 0; k < Bpp; k++) {
                // Noise can push a value to 261 or below 0, and converting such a float to a byte
                // is undefined; hence the clamp before the cast.
                p[k] = static_cast<unsigned char>(std::clamp(c[k] + Noise(Rng), 0.0f, 255.0f));
            }
        }
    }
    return Image;
}

// Signal-to-noise ratio in decibels over the bytes of level 0, alpha included where there is one.
// Both images must have the same format and size, since the length comes from the first alone.
double Psnr(const cImage &a, const cImage &b) {
    const int64_t n = a.GetMipMappedSize(0, 1);
    double Sum = 0;
    for (int64_t i = 0; i < n; i++) {
        const double d = a.Pixels[i] - b.Pixels[i];
        Sum += d * d;
    }
    // Equal images would divide by zero, so they get a fixed 99. A mean squared error of 65.025
    // gives 10 * log10(1000) = 30.
    return Sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (Sum / n));
}

} // namespace

// Pins the encoder's output bit for bit, so a change in how it picks end colours or indices shows
// here even if the decoded picture looks the same.
TEST(Dxt, BlockEncodings) {
    // Colour values read from the right: in 0x00000000CB06CB26 colour 0 is CB26, colour 1 is CB06
    // and the indices are zero. The ends differ in green's low bit, which keeps colour 0 larger
    // and so selects four-colour mode. In the alpha values the lowest byte is alpha 0, the next
    // alpha 1, followed by 3-bit indices; 0x249249249249 is index 1 sixteen times.
    const struct {
        const char *Case;
        cFormat::Enum Format;
        std::vector<unsigned char> Pixel;
        uint64_t Expected; // of the colour block, or of the alpha block for Rgba8 (Dxt5)
    } Rows[] = {
        {"one colour; green's low bit set, so colour 0 is exact", cFormat::Rgb8, {200, 100, 50}, 0x00000000CB06CB26},
        {"black: colour 1 is the exact end, every index points at it", cFormat::Rgb8, {0, 0, 0}, 0x5555555500000020},
        {"white", cFormat::Rgb8, {255, 255, 255}, 0x00000000FFDFFFFF},
        {"grey 0: every pixel on the dark end", cFormat::R8, {0}, 0x5555555500000841},
        {"grey 255: green filled like red and blue", cFormat::R8, {255}, 0x00000000F7BEFFFF},
        {"alpha 255", cFormat::Rgba8, {1, 2, 3, 255}, 0x000000000000FEFF},
        {"alpha 0: eight-value mode, all on alpha 1", cFormat::Rgba8, {1, 2, 3, 0}, 0x2492492492490001},
    };
    for (const auto &Row : Rows) {
        cImage Image = Make(Row.Format, 4, 4, Row.Pixel);
        ASSERT_TRUE(Image.Compress()) << Row.Case;
        const int Size = Row.Format == cFormat::Rgba8 ? 16 : 8;
        uint64_t Got;
        std::memcpy(&Got, Image.Pixels, 8);
        if (Size == 8) {
            Got = Block(Image, 0, 8);
        }
        EXPECT_EQ(Got, Row.Expected) << Row.Case << std::hex << " got " << Got;
    }
}

TEST(Dxt, SolidColoursRoundTrip) {
    // For 200, 100, 50 the stored fields are 25, 25 and 6. Red expands to 25 * 8 + 25 / 4 = 206,
    // green to 25 * 4 + 25 / 16 = 101 and blue to 6 * 8 + 6 / 4 = 49.
    const struct {
        cFormat::Enum Format;
        std::vector<unsigned char> Pixel, Decoded;
    } Rows[] = {
        // Channels expand by bit replication: full intensity comes back as 255.
        {cFormat::Rgb8, {200, 100, 50}, {206, 101, 49}},
        {cFormat::Rgb8, {255, 255, 255}, {255, 255, 255}},
        {cFormat::Rgb8, {0, 0, 0}, {0, 0, 0}},
        {cFormat::Rgba8, {255, 255, 255, 255}, {255, 255, 255, 255}},
        {cFormat::Rgba8, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {cFormat::R8, {255}, {255, 255, 255}},
        {cFormat::R8, {0}, {0, 0, 0}},
    };
    for (const auto &Row : Rows) {
        // Size 4 is one full block, 7 needs two by two blocks with cut edges, and 1 uses a single
        // pixel of its block.
        for (int Size : {4, 7, 1}) {
            cImage Image = Make(Row.Format, Size, Size, Row.Pixel);
            ASSERT_TRUE(Image.Compress());
            ASSERT_TRUE(Image.Uncompress());
            // Read after the round trip, because a one-channel source comes back with three
            // channels. The check below also keeps k inside Decoded.
            const int Bpp = cFormat::BytesPerPixel(Image.Format);
            ASSERT_EQ(Bpp, static_cast<int>(Row.Decoded.size()));
            for (int i = 0; i < Size * Size; i++) {
                for (int k = 0; k < Bpp; k++) {
                    ASSERT_EQ(Image.Pixels[i * Bpp + k], Row.Decoded[k]) << "pixel " << i << " size " << Size;
                }
            }
        }
    }
}

TEST(Dxt, PhotoLikeImagesKeepTheirDetail) {
    for (cFormat::Enum Format : {cFormat::Rgb8, cFormat::Rgba8}) {
        const cImage Original = PhotoLike(Format, 512);
        cImage Image(Original);
        ASSERT_TRUE(Image.Compress());
        EXPECT_EQ(Image.Format, Format == cFormat::Rgb8 ? cFormat::Dxt1 : cFormat::Dxt5);
        ASSERT_TRUE(Image.Uncompress());
        ASSERT_EQ(Image.Format, Format);
        const double Db = Psnr(Original, Image);
        // 30 dB allows a mean squared error of about 65, or roughly 8 steps out of 255 per byte.
        EXPECT_GE(Db, 30.0) << cFormat::ToString(Format);
        // Puts the measured value in the test report, where a slow loss of quality shows before
        // the limit is reached.
        RecordProperty(cFormat::ToString(Format), std::to_string(Db));
    }
}

TEST(Dxt, DecodingModes) {
    // Dxt1 with colour 0 = colour 1: three-colour mode, index 3 is black.
    const unsigned char Equal[8] = {0x26, 0xCB, 0x26, 0xCB, 0xFF, 0xFF, 0xFF, 0xFF};
    cImage a(cImage::ECopy, Equal, cFormat::Dxt1, 4, 4, 1, 1);
    ASSERT_TRUE(a.Uncompress());
    // Bytes can't be negative, so a zero sum means three zero channels.
    EXPECT_EQ(a.Pixels[0] + a.Pixels[1] + a.Pixels[2], 0);

    // Dxt3 with colour 0 < colour 1 stays in four-colour mode; alpha nibbles times 17.
    unsigned char Dxt3[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The alpha nibbles are stored low one first, so 0x10 gives pixel 0 the value 0 and pixel 1
    // the value 1, and pixel i ends up with i. The last, 15, becomes 255.
    cImage b(cImage::ECopy, Dxt3, cFormat::Dxt3, 4, 4, 1, 1);
    ASSERT_TRUE(b.Uncompress());
    EXPECT_EQ(b.Pixels[0], 170); // P3 = (0 + 2 * 255 + 1) / 3
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(b.Pixels[i * 4 + 3], i * 17) << i;
    }

    // Dxt5 alpha: six-value mode when alpha 0 <= alpha 1 (index 6 is 0, 7 is 255).
    unsigned char Dxt5[16] = {10, 20, 0xB6, 0x6D, 0xDB, 0xB6, 0x6D, 0xDB}; // indices 6,6,...
    // B6 6D DB, read low byte first, is 0xDB6DB6: eight times the bits 110. The colour half is
    // left zero, as only alpha is looked at.
    cImage c(cImage::ECopy, Dxt5, cFormat::Dxt5, 4, 4, 1, 1);
    ASSERT_TRUE(c.Uncompress());
    EXPECT_EQ(c.Pixels[3], 0);
    Dxt5[0] = 200;
    Dxt5[1] = 100; // eight-value mode: index 6 = (2 * 200 + 5 * 100) / 7
    cImage d(cImage::ECopy, Dxt5, cFormat::Dxt5, 4, 4, 1, 1);
    ASSERT_TRUE(d.Uncompress());
    // 900 / 7 is 128.57, so 128 fixes that the division truncates.
    EXPECT_EQ(d.Pixels[3], 128);
}

TEST(Dxt, LevelsAndPartialBlocks) {
    // 12 is no power of two: only level 0 is decoded.
    cImage a(cFormat::Dxt1, 12, 8, 1, 3);
    std::memset(a.Pixels, 0, static_cast<size_t>(a.GetMipMappedSize(0, 3)));
    ASSERT_TRUE(a.Uncompress());
    EXPECT_EQ(a.MipMapCount, 1);
    EXPECT_EQ(a.Format, cFormat::Rgb8);

    // A 2 x 2 level codes one block whose twelve unused pixels have index 0.
    cImage b = Make(cFormat::Rgba8, 2, 2, {0, 0, 0, 0, 255, 255, 255, 255});
    ASSERT_TRUE(b.Compress());
    // The level is rounded up to a whole 4 x 4 block, so four pixels cost 16 bytes.
    EXPECT_EQ(b.GetMipMappedSize(0, 1), 16);
    const uint64_t Color = Block(b, 0, 16);
    // Each index byte is one row with its first pixel in the lowest bits. The mask takes the right
    // half of rows 0 and 1 and the whole of rows 2 and 3: 4 + 8 = 12 pixels.
    EXPECT_EQ(Color >> 32 & 0xFFFFF0F0u, 0u);

    // Levels, faces and slices all go through.
    cImage c = Make(cFormat::Rgb8, 8, 8, {90, 160, 30});
    c.CreateMipMaps(4);
    cImage Cube(cFormat::Rgba8, 8, 8, 0, 4);
    std::memset(Cube.Pixels, 77, static_cast<size_t>(Cube.GetMipMappedSize(0, 4)));
    for (cImage *Image : {&c, &Cube}) {
        const cFormat::Enum Was = Image->Format;
        ASSERT_TRUE(Image->Compress());
        ASSERT_TRUE(Image->Uncompress());
        EXPECT_EQ(Image->Format, Was);
        EXPECT_EQ(Image->MipMapCount, 4);
        // Level 3 is the 1 x 1 end of the chain. Both images are constant, so it must match level
        // 0, which fails if coding or decoding stops at an earlier level.
        const unsigned char *Last = Image->GetPixels(3);
        ASSERT_NE(Last, nullptr);
        EXPECT_NEAR(Last[0], Image->Pixels[0], 1);
    }

    cImage d(cFormat::Rgba16, 4, 4, 1, 1);
    EXPECT_FALSE(d.Compress());
    EXPECT_EQ(d.Format, cFormat::Rgba16);
    EXPECT_FALSE(d.Uncompress());
}

// Flipping blocks and then decoding must give exactly the bytes of decoding and then flipping the
// pixels. The comparison covers each level, and no tolerance is needed because a flip only
// reorders rows and indices.
TEST(Dxt, FlipMatchesFlippingThePixels) {
    for (cFormat::Enum Format : {cFormat::Rgb8, cFormat::Rgba8}) {
        for (const int Levels : {1, 5}) {
            // Height 16 halves to 8, 4, 2 and 1: every level stays flippable.
            cImage Original = PhotoLike(Format, 16);
            Original.CreateMipMaps(Levels);
            cImage Compressed(Original);
            ASSERT_TRUE(Compressed.Compress());
            cImage Expected(Compressed);
            ASSERT_TRUE(Expected.Uncompress());
            ASSERT_TRUE(Expected.Flip());
            // Dxt3 shares Dxt5's block size: reading the blocks as Dxt3 checks its alpha rows.
            const cFormat::Enum Second = Compressed.Format == cFormat::Dxt5 ? cFormat::Dxt3 : cFormat::Dxt1;
            for (cFormat::Enum Dxt : {Compressed.Format, Second}) {
                cImage Flipped(Compressed);
                // Only the label changes; the blocks stay as the encoder wrote them. Flipped and
                // Back need the same label, or the two would decode differently.
                Flipped.Format = Dxt;
                ASSERT_TRUE(Flipped.Flip());
                cImage Back(Compressed);
                Back.Format = Dxt;
                ASSERT_TRUE(Back.Uncompress());
                ASSERT_TRUE(Back.Flip());
                ASSERT_TRUE(Flipped.Uncompress());
                ASSERT_EQ(std::memcmp(Flipped.Pixels, Back.Pixels, static_cast<size_t>(Back.GetMipMappedSize(0, Levels))),
                          0)
                    << cFormat::ToString(Dxt) << " levels " << Levels;
            }
        }
    }

    imagetest::LogCapture Log;
    // 6 x 6 fails at level 0. 16 x 12 is fine there, but its level 1 is 8 x 6, so the check has to
    // cover the smaller levels too.
    for (const auto &[w, h, Levels] : {std::tuple{6, 6, 1}, std::tuple{16, 12, 2}}) {
        // Drops the previous case's message, so that the count of one belongs to this case.
        Log.Lines().clear();
        cImage Image(cFormat::Dxt1, w, h, 1, Levels);
        EXPECT_FALSE(Image.Flip()) << w << "x" << h;
        ASSERT_EQ(Log.Lines().size(), 1u);
        EXPECT_EQ(Log.Lines()[0], "Compressed images must have dimensions that are multiples of 4");
    }
}

// The calls build on each other: the index rows go from 11 22 33 44 to 22 11 33 44, then to 33 11
// 22 44. A height of 1 changes nothing, and 6 is refused because it is larger than a block but not
// a multiple of 4.
TEST(Dxt, FlipInsideSmallBlocks) {
    // Rows 0 and 1 of a 2-row level swap; row 0 and 2 of a 3-row level swap.
    unsigned char Block[8] = {0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44};
    ASSERT_TRUE(comms::FlipCompressedImage(Block, 4, 2, cFormat::Dxt1));
    EXPECT_EQ(Block[4], 0x22);
    EXPECT_EQ(Block[5], 0x11);
    ASSERT_TRUE(comms::FlipCompressedImage(Block, 4, 3, cFormat::Dxt1));
    EXPECT_EQ(Block[4], 0x33);
    EXPECT_EQ(Block[6], 0x22);
    ASSERT_TRUE(comms::FlipCompressedImage(Block, 4, 1, cFormat::Dxt1));
    EXPECT_EQ(Block[4], 0x33);
    EXPECT_FALSE(comms::FlipCompressedImage(Block, 4, 6, cFormat::Dxt1));
}
