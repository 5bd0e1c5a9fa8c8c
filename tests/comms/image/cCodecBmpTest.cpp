/*
 * Checks the BMP codec in both directions, with files and images built in memory. Hand-made files
 * come from MakeBmp, written ones from Encode, and both go back through Decode. The first test
 * saves images and loads them again, the second reads layouts that depend on header fields, and
 * the third damages one good file field by field and then cuts it short. Row 0 of an image is its
 * bottom row, so expected pixels are listed from the bottom up.
 */
#include "comms/image/cCodecBmp.h"

#include "CodecToolUtil.h"
#include "ImageTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

using codectool::Decode;
using codectool::Encode;
using codectool::Get32;
using comms::cCodecBmp;
using comms::cFormat;
using comms::cImage;

namespace {

// A 40-byte-header BMP: headers, then Extra (masks, palette, a gap), then the pixel rows.
std::string MakeBmp(int Width, int Height, int Bits, int Compression, const std::string &Extra,
                    const std::string &Rows, uint32_t PixelOffset = 0) {
    // Fields not set below stay zero, among them the palette count at byte 46, which the damage
    // test overwrites. A negative Height keeps its bit pattern through the cast to uint32_t, which
    // is how a caller asks for top-down rows.
    std::string s(54, '\0');
    s[0] = 'B';
    s[1] = 'M';
    codectool::Put32(&s, 10, PixelOffset != 0 ? PixelOffset : static_cast<uint32_t>(54 + Extra.size()));
    codectool::Put32(&s, 14, 40);
    codectool::Put32(&s, 18, static_cast<uint32_t>(Width));
    codectool::Put32(&s, 22, static_cast<uint32_t>(Height));
    codectool::Put16(&s, 26, 1);
    codectool::Put16(&s, 28, static_cast<uint32_t>(Bits));
    codectool::Put32(&s, 30, static_cast<uint32_t>(Compression));
    return s + Extra + Rows;
}

} // namespace

TEST(cCodecBmp, WritesPaddedRowsAndReadsThemBack) {
    // Offset is the 54 header bytes plus the palette: for R8, 256 entries of 4 bytes give 54 +
    // 1024 = 1078.
    const struct {
        cFormat::Enum Format;
        int Width, Bits;
        uint32_t Offset, RowBytes;
    } Rows[] = {
        {cFormat::R8, 3, 8, 1078, 4},   // grey palette, rows padded to 4
        {cFormat::Rgb8, 5, 24, 54, 16}, // 15 bytes plus one of padding
        {cFormat::Rgba8, 3, 32, 54, 12},
    };
    cCodecBmp Codec;
    for (const auto &Row : Rows) {
        const cImage Image = imagetest::Make(Row.Format, Row.Width, 3, {10, 20, 30, 40, 50, 60, 70});
        const std::string File = Encode(Codec, Image);
        ASSERT_EQ(File.size(), Row.Offset + Row.RowBytes * 3) << Row.Bits;
        EXPECT_EQ(Get32(File, 10), Row.Offset);
        EXPECT_EQ(Get32(File, 34), Row.RowBytes * 3);
        EXPECT_EQ(File[28], Row.Bits);
        // Bottom row first, blue before red.
        if (Row.Format != cFormat::R8) {
            EXPECT_EQ(static_cast<unsigned char>(File[Row.Offset]), Image.Pixels[2]);
            EXPECT_EQ(static_cast<unsigned char>(File[Row.Offset + 2]), Image.Pixels[0]);
        }

        cImage Back;
        ASSERT_TRUE(Decode(Codec, File, &Back)) << Row.Bits;
        // The 8-bit file is read through its palette into Rgb8, so the grey source has to be
        // widened before the bytes can be compared.
        cImage Expected(Image);
        if (Row.Format == cFormat::R8) {
            ASSERT_TRUE(Expected.ToFormat(cFormat::Rgb8));
        }
        // Stops the test on a mismatch, because the memcmp below reads as many bytes from Back as
        // Expected holds.
        ASSERT_EQ(Back.Format, Expected.Format);
        EXPECT_EQ(std::memcmp(Back.Pixels, Expected.Pixels, static_cast<size_t>(Expected.GetMipMappedSize(0, 1))), 0)
            << Row.Bits;
    }
    EXPECT_TRUE(Encode(Codec, imagetest::Make(cFormat::Rgba16, 2, 2, {1})).empty());
    EXPECT_TRUE(Codec.ReguiresRGB());
}

TEST(cCodecBmp, ReadsPalettesTopDownRowsAndColourMasks) {
    cCodecBmp Codec;
    cImage Image;
    // 1 bit, black and white: 0xA0 is white, black, white.
    const std::string Palette2("\0\0\0\0\xFF\xFF\xFF\0", 8);
    // 0xA0 is 1010 0000; its top three bits 1, 0, 1 are the pixels, and three more bytes pad the
    // row to 4.
    ASSERT_TRUE(Decode(Codec, MakeBmp(3, 1, 1, 0, Palette2, std::string("\xA0\0\0\0", 4)), &Image));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(Image.Pixels), 9), std::string("\xFF\xFF\xFF\0\0\0\xFF\xFF\xFF", 9));

    // 4 bits, two rows stored top-down: the first stored row ends up as the top (last) row.
    std::string Palette16(64, '\0');
    Palette16[4 * 2 + 2] = '\x7F'; // entry 2 is red (stored blue, green, red)
    // The high nibble is the left pixel, so 0x20 means index 2, then index 0. The height of -2
    // marks top-down rows and must come out as 2.
    ASSERT_TRUE(Decode(Codec, MakeBmp(2, -2, 4, 0, Palette16, std::string("\x20\0\0\0\x00\0\0\0", 8)), &Image));
    ASSERT_EQ(Image.Height, 2);
    EXPECT_EQ(Image.Pixels[3 * 2 + 0], 0x7F) << "first stored row is the picture's top";
    EXPECT_EQ(Image.Pixels[0], 0);

    // Colour masks with a gap before the pixels: the pixel-offset field decides where they start.
    std::string Masks(12, '\0');
    codectool::Put32(&Masks, 0, 0x000000FF); // red in the low byte
    codectool::Put32(&Masks, 4, 0x0000FF00);
    codectool::Put32(&Masks, 8, 0x00FF0000);
    // 12 mask bytes and 6 filler bytes put the pixels at 54 + 18 = 72. A reader that started right
    // behind the masks, at 66, would return 0x55 bytes.
    const std::string Gap = Masks + std::string(6, '\x55');
    ASSERT_TRUE(Decode(Codec, MakeBmp(1, 1, 32, 3, Gap, std::string("\x11\x22\x33\x44", 4)), &Image));
    EXPECT_EQ(Image.Format, cFormat::Rgba8);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(Image.Pixels), 4), std::string("\x11\x22\x33\x44", 4));
}

TEST(cCodecBmp, RefusesDamagedFilesAndLeavesTheImageEmpty) {
    cCodecBmp Codec;
    const std::string Palette2("\0\0\0\0\xFF\xFF\xFF\0", 8);
    // 54 header bytes, 8 of palette and two 4-byte rows make 70 bytes; each damaged copy below
    // changes a single field of it.
    const std::string Good = MakeBmp(3, 2, 1, 0, Palette2, std::string("\xA0\0\0\0\x40\0\0\0", 8));
    std::string HugePalette = Good;
    codectool::Put32(&HugePalette, 46, 0xFFFFFFFF);
    std::string OffsetInHeader = Good;
    codectool::Put32(&OffsetInHeader, 10, 20);
    std::string OffsetPastEnd = Good;
    codectool::Put32(&OffsetPastEnd, 10, 1000);
    std::string HugeWidth = Good;
    codectool::Put32(&HugeWidth, 18, 0x7FFFFFFF);
    std::string HugeHeight = Good;
    // As a signed 32-bit number this is the lowest value, whose negation does not fit, so it
    // cannot be turned into a top-down row count.
    codectool::Put32(&HugeHeight, 22, 0x80000000);
    std::string IndexPastPalette = Good;
    codectool::Put32(&IndexPastPalette, 46, 1); // one entry; the pixels use index 1
    std::string Rle = Good;
    codectool::Put32(&Rle, 30, 1);
    const struct {
        const char *Case;
        std::string Bytes;
    } Rows[] = {
        {"palette count far past the file", HugePalette}, {"pixel offset inside the headers", OffsetInHeader},
        {"pixel offset past the end", OffsetPastEnd},     {"width past the file", HugeWidth},
        {"smallest height", HugeHeight},                  {"index past the palette", IndexPastPalette},
        {"run-length compression", Rle},
    };
    cImage Image;
    ASSERT_TRUE(Decode(Codec, Good, &Image));
    for (const auto &Row : Rows) {
        EXPECT_FALSE(Decode(Codec, Row.Bytes, &Image)) << Row.Case;
        EXPECT_TRUE(Image.IsEmpty()) << Row.Case;
    }
    // Even the cut at 69, which loses just one padding byte of the last row, has to be refused.
    for (size_t Size = 0; Size < Good.size(); Size++) {
        EXPECT_FALSE(Decode(Codec, Good.substr(0, Size), &Image)) << "cut at " << Size;
        EXPECT_TRUE(Image.IsEmpty());
    }
}
