/*
 * Checks the TGA codec on the formats it writes and on hand-built files with runs, colour maps,
 * 16-bit pixels and both row orders. Header makes the 18 fixed bytes, and each case appends the
 * id, the colour map and the pixel data in that order. Decoded images are flattened with Bytes and
 * compared from the bottom row up. The refusal test fills the image with a valid picture before
 * each damaged file, so that leftovers would show.
 */
#include "comms/image/cCodecTga.h"

#include "CodecToolUtil.h"
#include "ImageTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

using codectool::Decode;
using codectool::Encode;
using comms::cCodecTga;
using comms::cFormat;
using comms::cImage;

namespace {

// Descriptor 0x20 marks top-down rows. MapFirst is the pixel value that selects the first stored
// map entry, and MapLength counts stored entries. The header does not check that the bytes
// appended by the caller match these numbers, which the refusal cases make use of.
std::string Header(int Type, int Width, int Height, int Bits, int Descriptor = 0, int IdLength = 0, int MapType = 0,
                   int MapFirst = 0, int MapLength = 0, int MapBits = 0) {
    std::string s(18, '\0');
    s[0] = static_cast<char>(IdLength);
    s[1] = static_cast<char>(MapType);
    s[2] = static_cast<char>(Type);
    codectool::Put16(&s, 3, static_cast<uint32_t>(MapFirst));
    codectool::Put16(&s, 5, static_cast<uint32_t>(MapLength));
    s[7] = static_cast<char>(MapBits);
    codectool::Put16(&s, 12, static_cast<uint32_t>(Width));
    codectool::Put16(&s, 14, static_cast<uint32_t>(Height));
    s[16] = static_cast<char>(Bits);
    s[17] = static_cast<char>(Descriptor);
    return s;
}

std::string Bytes(const cImage &Image) {
    return std::string(reinterpret_cast<const char *>(Image.Pixels), static_cast<size_t>(Image.GetMipMappedSize(0, 1)));
}

} // namespace

TEST(cCodecTga, RoundTripsItsFormats) {
    cCodecTga Codec;
    for (cFormat::Enum Format : {cFormat::R8, cFormat::Rgb8, cFormat::Rgba8}) {
        // At 3 x 2 the files come to 18 + 768 + 6 = 792 bytes for R8, 36 for Rgb8 and 42 for
        // Rgba8, as rows have no padding.
        const cImage Image = imagetest::Make(Format, 3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 250});
        const std::string File = Encode(Codec, Image);
        // R8 carries a 256-entry grey map and 3-byte rows.
        EXPECT_EQ(File.size(), 18 + (Format == cFormat::R8 ? 768u : 0u) +
                                   static_cast<size_t>(Image.GetMipMappedSize(0, 1)));
        cImage Back;
        ASSERT_TRUE(Decode(Codec, File, &Back));
        EXPECT_EQ(Back.Format, Format == cFormat::R8 ? cFormat::Rgb8 : Format) << "the grey map is a colour map";
        cImage Expected(Image);
        ASSERT_TRUE(Expected.ToFormat(Back.Format));
        EXPECT_EQ(Bytes(Back), Bytes(Expected));
    }
    EXPECT_TRUE(Encode(Codec, imagetest::Make(cFormat::Rgba16, 2, 2, {1})).empty());
}

TEST(cCodecTga, ReadsRowOrderRunsWordsAndColourMaps) {
    cCodecTga Codec;
    // A run byte with the high bit set repeats one pixel, otherwise it announces literal pixels;
    // the low seven bits plus one are the count. So 0x82 stands for three copies and 0x01 for two
    // pixels, and 0xFF asks for 128 but is cut to the two that fit. The word 0x7FFF has three
    // channels of 31, each shifted left by 3 to 0xF8, and a clear top bit for alpha 0.
    const struct {
        const char *Case;
        // Literals are split after a hex escape, as in "\x82" "abc", because the compiler would
        // otherwise take the letters a to f as further hex digits.
        std::string File;
        cFormat::Enum Format;
        std::string Pixels; // image rows from the bottom
    } Rows[] = {
        {"top-down: the first stored row is the top", Header(3, 1, 2, 8, 0x20) + "AB", cFormat::R8, "BA"},
        {"bottom-up", Header(3, 1, 2, 8) + "AB", cFormat::R8, "AB"},
        {"run 0x82 repeats, 0x01 copies two", Header(10, 5, 1, 24) + "\x82" "abc" "\x01" "defghi", cFormat::Rgb8,
         "cbacbacbafedihg"},
        {"run cut at the end of the image", Header(11, 2, 1, 8) + "\xFFZ", cFormat::R8, "ZZ"},
        {"16-bit words", Header(2, 2, 1, 16) + std::string("\x00\x80\xFF\x7F", 4), cFormat::Rgba8,
         std::string("\0\0\0\xFF\xF8\xF8\xF8\0", 8)},
        {"colour map after a 5-byte id", Header(1, 2, 1, 8, 0, 5, 1, 0, 2, 24) + "IDIDI" + "bgrBGR" + std::string("\x01\x00", 2),
         cFormat::Rgb8, "RGBrgb"},
        {"colour map starting at entry 7", Header(1, 1, 1, 8, 0, 0, 1, 7, 1, 32) + "bgra" + "\x07", cFormat::Rgb8,
         "rgb"},
    };
    for (const auto &Row : Rows) {
        cImage Image;
        ASSERT_TRUE(Decode(Codec, Row.File, &Image)) << Row.Case;
        EXPECT_EQ(Image.Format, Row.Format) << Row.Case;
        EXPECT_EQ(Bytes(Image), Row.Pixels) << Row.Case;
    }
}

TEST(cCodecTga, RefusesDamagedFilesAndLeavesTheImageEmpty) {
    cCodecTga Codec;
    // A run too long for the image is cut, but runs that end early are refused: 0x81 fills two of
    // four pixels. The 0xFFFF x 0xFFFF case would need about 17 GB, while its single run covers
    // 128 pixels.
    const struct {
        const char *Case;
        std::string File;
    } Rows[] = {
        {"index below the first map entry", Header(1, 1, 1, 8, 0, 0, 1, 7, 1, 24) + "bgr" + "\x06"},
        {"index past the map", Header(1, 1, 1, 8, 0, 0, 1, 0, 2, 24) + "bgrBGR" + "\x02"},
        {"map longer than the file", Header(1, 1, 1, 8, 0, 0, 1, 0, 0xFFFF, 32) + "bgr"},
        {"id longer than the file", Header(3, 1, 1, 8, 0, 200) + "x"},
        {"runs end before the image is full", Header(11, 4, 1, 8) + "\x81Z"},
        {"huge image from a few run bytes", Header(11, 0xFFFF, 0xFFFF, 32) + "\xFF" "abcd"},
        {"15-bit map entries", Header(1, 1, 1, 8, 0, 0, 1, 0, 1, 15) + "ab" + "\x00"},
        {"unknown pixel depth", Header(2, 1, 1, 12) + "ab"},
        {"no width", Header(2, 0, 1, 24)},
    };
    cImage Image;
    for (const auto &Row : Rows) {
        ASSERT_TRUE(Decode(Codec, Header(3, 1, 1, 8) + "x", &Image));
        EXPECT_FALSE(Decode(Codec, Row.File, &Image)) << Row.Case;
        EXPECT_TRUE(Image.IsEmpty()) << Row.Case;
    }
    // 18 header bytes and 16 of pixels make 34, so a cut at any length loses header or pixel
    // bytes.
    const std::string Good = Encode(Codec, imagetest::Make(cFormat::Rgba8, 2, 2, {9}));
    for (size_t Size = 0; Size < Good.size(); Size++) {
        EXPECT_FALSE(Decode(Codec, Good.substr(0, Size), &Image)) << "cut at " << Size;
        EXPECT_TRUE(Image.IsEmpty());
    }
}
