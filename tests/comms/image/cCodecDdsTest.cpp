/*
 * Checks how the DDS codec maps header fields to pixel formats and how it orders rows, channels,
 * mip levels and cube faces. Header builds input files for the reading and refusal tests, while
 * the round trips take theirs from Encode. Bytes flattens an image, all levels included, so that
 * whole pictures can be compared as strings. Plain 2D images are flipped between file and memory,
 * but volumes and cube faces keep their row order. In an image, Depth 0 stands for a cube map with
 * six faces.
 */
#include "comms/image/cCodecDds.h"

#include "CodecToolUtil.h"
#include "ImageTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

using codectool::Decode;
using codectool::Encode;
using codectool::Get32;
using comms::cCodecDds;
using comms::cFormat;
using comms::cImage;

namespace {

// A 128-byte header with the fields the reader looks at.
std::string Header(uint32_t Width, uint32_t Height, uint32_t FourCC, uint32_t Bits, uint32_t BlueMask,
                   uint32_t AlphaMask, uint32_t Depth = 0, uint32_t Mips = 0, uint32_t Caps2 = 0) {
    // The header size, the flags and the first caps field stay zero, so files built here show that
    // the reader does without them. With FourCC 0 the format has to come from Bits and the two
    // masks.
    std::string s(128, '\0');
    // The letters "DDS " read as a little-endian number.
    codectool::Put32(&s, 0, 0x20534444);
    codectool::Put32(&s, 12, Height);
    codectool::Put32(&s, 16, Width);
    codectool::Put32(&s, 24, Depth);
    codectool::Put32(&s, 28, Mips);
    codectool::Put32(&s, 84, FourCC);
    codectool::Put32(&s, 88, Bits);
    codectool::Put32(&s, 100, BlueMask);
    codectool::Put32(&s, 104, AlphaMask);
    codectool::Put32(&s, 112, Caps2);
    return s;
}

// For a cube map the size covers the six faces of each level as well, which the file-size check in
// the round trip relies on.
std::string Bytes(const cImage &Image) {
    return std::string(reinterpret_cast<const char *>(Image.Pixels),
                       static_cast<size_t>(Image.GetMipMappedSize(0, Image.MipMapCount)));
}

} // namespace

TEST(cCodecDds, ChoosesTheFormatFromTheHeader) {
    cCodecDds Codec;
    // The masks tell apart formats with the same bit count: at 16 bits, alpha mask 0xF000 gives
    // Rgba4 and blue mask 0x1F gives Rgb565. At 32 bits, blue mask 0xFF means blue is stored
    // first, so "bgra" becomes "rgba". "TB" turns into "BT" because image row 0 is the bottom,
    // while the 1 x 2 x 2 volume, flagged by 0x200000, stays "abcd".
    const struct {
        const char *Case;
        std::string File;
        cFormat::Enum Format;
        int Depth, Levels;
        std::string Pixels;
    } Rows[] = {
        {"blue mask 0xFF: stored blue first", Header(1, 1, 0, 32, 0xFF, 0) + "bgra", cFormat::Rgba8, 1, 1, "rgba"},
        {"blue mask 0xFF0000: stored red first", Header(1, 1, 0, 32, 0xFF0000, 0) + "rgba", cFormat::Rgba8, 1, 1,
         "rgba"},
        {"16 bits, alpha mask 0xF000", Header(1, 1, 0, 16, 0, 0xF000) + "ab", cFormat::Rgba4, 1, 1, "ab"},
        {"16 bits, blue mask 0x1F", Header(1, 1, 0, 16, 0x1F, 0) + "ab", cFormat::Rgb565, 1, 1, "ab"},
        {"depth 0 and mip count 0 count as 1", Header(1, 1, 0, 8, 0, 0, 0, 0) + "x", cFormat::R8, 1, 1, "x"},
        {"a 2D image is stored top row first", Header(1, 2, 0, 8, 0, 0) + "TB", cFormat::R8, 1, 1, "BT"},
        {"volume slices keep their order", Header(1, 2, 0, 8, 0, 0, 2, 1, 0x200000) + "abcd", cFormat::R8, 2, 1,
         "abcd"},
        {"half floats", Header(1, 1, 111, 0, 0, 0) + "hf", cFormat::R16f, 1, 1, "hf"},
    };
    for (const auto &Row : Rows) {
        cImage Image;
        ASSERT_TRUE(Decode(Codec, Row.File, &Image)) << Row.Case;
        EXPECT_EQ(Image.Format, Row.Format) << Row.Case;
        EXPECT_EQ(Image.Depth, Row.Depth) << Row.Case;
        EXPECT_EQ(Image.MipMapCount, Row.Levels) << Row.Case;
        EXPECT_EQ(Bytes(Image), Row.Pixels) << Row.Case;
    }
}

TEST(cCodecDds, RoundTripsFormatsLevelsAndCubeFaces) {
    cCodecDds Codec;
    // Depth 0 rows are cube maps and the Depth 2 row is a volume. Block-compressed levels smaller
    // than 4 x 4 still take a whole block: Dxt1 at 8 x 8 with four levels needs 32 + 8 + 8 + 8 =
    // 56 bytes.
    const struct {
        cFormat::Enum Format;
        int Width, Height, Depth, Levels;
    } Rows[] = {
        {cFormat::R8, 3, 5, 1, 1},      {cFormat::Rg8, 4, 4, 1, 3},    {cFormat::Rgb8, 5, 3, 1, 2},
        {cFormat::Rgba8, 8, 8, 1, 4},   {cFormat::R16, 2, 2, 1, 1},    {cFormat::Rg16, 2, 3, 1, 1},
        {cFormat::Rgba16, 2, 2, 2, 2},  {cFormat::Rg16f, 4, 2, 1, 1},  {cFormat::Rgba16f, 1, 4, 1, 1},
        {cFormat::R32f, 4, 4, 1, 3},    {cFormat::Rg32f, 2, 2, 1, 1},  {cFormat::Rgba32f, 2, 2, 0, 2},
        {cFormat::Dxt1, 8, 8, 1, 4},    {cFormat::Dxt3, 4, 4, 0, 3},   {cFormat::Dxt5, 16, 8, 1, 5},
    };
    for (const auto &Row : Rows) {
        cImage Image(Row.Format, Row.Width, Row.Height, Row.Depth, Row.Levels);
        const int64_t Size = Image.GetMipMappedSize(0, Row.Levels);
        for (int64_t i = 0; i < Size; i++) {
            // The step 7 is odd, so no value repeats within 256 neighbouring bytes, and a swapped
            // row, channel or level shows up.
            Image.Pixels[i] = static_cast<unsigned char>(i * 7 + 3);
        }
        const std::string File = Encode(Codec, Image);
        // The pixels must follow the 128-byte header directly, with no further header between
        // them, whatever the format.
        ASSERT_EQ(File.size(), 128 + static_cast<size_t>(Size)) << cFormat::ToString(Row.Format);
        cImage Back;
        ASSERT_TRUE(Decode(Codec, File, &Back)) << cFormat::ToString(Row.Format);
        EXPECT_EQ(Back.Format, Row.Format);
        EXPECT_EQ(Back.Depth, Row.Depth);
        EXPECT_EQ(Back.MipMapCount, Row.Levels);
        EXPECT_EQ(Bytes(Back), Bytes(Image)) << cFormat::ToString(Row.Format);
        // Rewriting what was read gives the same file, byte for byte.
        EXPECT_EQ(Encode(Codec, Back), File) << cFormat::ToString(Row.Format);
    }

    // A cube map is stored face by face, each face with all its levels.
    cImage Cube(cFormat::Rgba8, 4, 4, 0, 3);
    // In memory the levels come first: level 0 of all six faces, then level 1, then level 2. The
    // file groups by face instead, so the writer has to reorder.
    for (int64_t i = 0; i < Cube.GetMipMappedSize(0, 3); i++) {
        Cube.Pixels[i] = static_cast<unsigned char>(i);
    }
    const std::string File = Encode(Codec, Cube);
    // One face takes 64 + 16 + 4 = 84 bytes, so the file has 128 + 504 = 632.
    ASSERT_EQ(File.size(), 128u + 6 * (64 + 16 + 4));
    // 0x200 marks a cube map and 0xFC00 sets the bits of all six faces.
    EXPECT_EQ(Get32(File, 112), 0xFE00u);
    EXPECT_EQ(File.compare(128 + 64, 16, std::string(reinterpret_cast<char *>(Cube.GetPixels(1)), 16)) != 0, true)
        << "the second face's level 0 follows the first face's last level";
    // Face 1 starts 84 bytes after the header in the file but at byte 64 in memory. The extra 2
    // reaches red, since the file stores blue first.
    EXPECT_EQ(static_cast<unsigned char>(File[128 + 84 + 2]), Cube.Pixels[64]) << "face 1, first pixel, red";

    // Headers as written.
    const std::string One = Encode(Codec, imagetest::Make(cFormat::R16, 2, 2, {1}));
    EXPECT_EQ(Get32(One, 8), 0x1007u) << "one level: no mip flag";
    EXPECT_EQ(Get32(One, 28), 0u);
    EXPECT_EQ(Get32(One, 80), 0x20000u) << "16-bit luminance";
    EXPECT_EQ(Get32(One, 88), 16u);
    const std::string Mipped = Encode(Codec, cImage(cFormat::Rgba8, 4, 4, 1, 3));
    // 0x20000 on top of 0x1007 says that the mip count at byte 28 is valid.
    EXPECT_EQ(Get32(Mipped, 8), 0x21007u);
    EXPECT_EQ(Get32(Mipped, 28), 3u);
    EXPECT_EQ(Get32(Mipped, 108), 0x401008u);
    // Reading and writing do not cover the same formats: Rgb565 and Rgba4 can be loaded, as the
    // first test shows, but not saved.
    for (cFormat::Enum Refused : {cFormat::Rgb16, cFormat::Rgb16f, cFormat::Rgb32f, cFormat::Rgbe8, cFormat::Rgb565,
                                  cFormat::Rgba4, cFormat::Rgb10a2}) {
        EXPECT_TRUE(Encode(Codec, cImage(Refused, 2, 2, 1, 1)).empty()) << cFormat::ToString(Refused);
    }
}

TEST(cCodecDds, RefusesDamagedFilesBeforeAllocating) {
    cCodecDds Codec;
    // The letters "DXT2" in file order. The case below supplies the 16 bytes a 4 x 4 block needs,
    // so the refusal comes from the format and not from a short file.
    const uint32_t Dxt2 = 0x32545844;
    // Sizes have to be checked without overflow: two sides of 0x7FFFFFFF at 16 bytes per pixel
    // come to about 2^66, more than 64 bits hold. The short cube needs 6 faces of 4 bytes, 24 in
    // all, and gets 23.
    const struct {
        const char *Case;
        std::string File;
    } Rows[] = {
        {"foreign FourCC without a bit count", Header(4, 4, Dxt2, 0, 0, 0) + std::string(16, 'x')},
        {"wrong magic", "DDS!" + Header(1, 1, 0, 8, 0, 0).substr(4) + "x"},
        {"sides far past the file", Header(0x7FFFFFFF, 0x7FFFFFFF, 116, 0, 0, 0, 0, 40) + "x"},
        {"depth far past the file", Header(1, 1, 0, 8, 0, 0, 0x7FFFFFFF, 1) + "x"},
        {"side beyond 31 bits", Header(0x80000000u, 1, 0, 8, 0, 0) + "x"},
        {"cube face short", Header(2, 2, 0, 8, 0, 0, 0, 1, 0x200) + std::string(23, 'x')},
        {"no width", Header(0, 1, 0, 8, 0, 0) + "x"},
    };
    cImage Image;
    for (const auto &Row : Rows) {
        // Loads a valid picture before each bad file, so an empty image afterwards proves that the
        // refusal cleared it.
        ASSERT_TRUE(Decode(Codec, Header(1, 1, 0, 8, 0, 0) + "x", &Image));
        EXPECT_FALSE(Decode(Codec, Row.File, &Image)) << Row.Case;
        EXPECT_TRUE(Image.IsEmpty()) << Row.Case;
    }
    // Six faces of 16 + 4 bytes make a file of 248 bytes; cuts near its end shorten just the last
    // face's small level.
    const std::string Good = Encode(Codec, cImage(cFormat::Rgba8, 2, 2, 0, 2));
    for (size_t Size = 0; Size < Good.size(); Size++) {
        EXPECT_FALSE(Decode(Codec, Good.substr(0, Size), &Image)) << "cut at " << Size;
        EXPECT_TRUE(Image.IsEmpty());
    }
}

// A one-level 8-bit picture goes through a row-by-row path: its rows and channels must come
// out as the level-by-level path writes and reads a picture's first level.
TEST(cCodecDds, OneLevelPicturesMatchTheFirstLevelOfMippedOnes) {
    cCodecDds Codec;
    for (cFormat::Enum Format : {cFormat::Rgb8, cFormat::Rgba8}) {
        cImage One(Format, 5, 3, 1, 1), Two(Format, 5, 3, 1, 2);
        const int64_t Size = One.GetMipMappedSize(0, 1);
        for (int64_t i = 0; i < Two.GetMipMappedSize(0, 2); i++) {
            Two.Pixels[i] = static_cast<unsigned char>(i * 11 + 5);
        }
        // Level 0 lies at the start of Pixels, so after this copy both images hold the same first
        // level.
        std::memcpy(One.Pixels, Two.Pixels, static_cast<size_t>(Size));
        const std::string OneFile = Encode(Codec, One), TwoFile = Encode(Codec, Two);
        ASSERT_EQ(OneFile.size(), 128 + static_cast<size_t>(Size)) << cFormat::ToString(Format);
        // Skips the headers, which differ in their mip fields, and leaves out the second level at
        // the end of TwoFile.
        EXPECT_EQ(OneFile.compare(128, std::string::npos, TwoFile, 128, static_cast<size_t>(Size)), 0)
            << cFormat::ToString(Format);
        cImage Back;
        ASSERT_TRUE(Decode(Codec, OneFile, &Back));
        EXPECT_EQ(Bytes(Back), Bytes(One)) << cFormat::ToString(Format);
        EXPECT_EQ(Encode(Codec, Back), OneFile) << cFormat::ToString(Format);
    }
}
