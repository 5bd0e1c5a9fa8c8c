#include "CodecTestUtil.h"
#include "ImageTestUtil.h"

#include "comms/image/cCodecJpeg.h"
#include "comms/image/cCodecPng.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using codectest::FileBytes;
using codectest::FillFile;
using codectest::MakePng;
using comms::cFile;
using comms::cFormat;
using comms::cImage;

namespace {

// A picture of the given format with a simple pattern, so flips and channel swaps show.
cImage Pattern(cFormat::Enum Format, int Width, int Height) {
    cImage Image(Format, Width, Height, 1, 1);
    const int64_t Size = Image.GetMipMappedSize(0, 1);
    for (int64_t i = 0; i < Size; i++) {
        Image.Pixels[i] = static_cast<unsigned char>((i * 7 + i / 13) & 0xFF);
    }
    return Image;
}

} // namespace

// The file's top row lands in the image's highest row.
TEST(CodecJpeg, RowsTurnBottomUp) {
    comms::cCodecJpeg Codec;
    for (int Height : {2, 16}) {
        SCOPED_TRACE(Height);
        // Top half red, bottom half blue (image row 0 is the bottom).
        cImage Source(cFormat::Rgb8, 3, Height, 1, 1);
        for (int y = 0; y < Height; y++) {
            for (int x = 0; x < 3; x++) {
                unsigned char *p = Source.Pixels + (y * 3 + x) * 3;
                const bool Top = y >= Height / 2;
                p[0] = Top ? 255 : 0, p[1] = 0, p[2] = Top ? 0 : 255;
            }
        }
        cFile File;
        ASSERT_TRUE(Codec.Encode(Source, &File));
        File.SetPosition(0);
        cImage Decoded;
        ASSERT_TRUE(Codec.Decode(File, &Decoded));
        ASSERT_EQ(Decoded.Format, cFormat::Rgb8);
        ASSERT_EQ(Decoded.Width, 3);
        ASSERT_EQ(Decoded.Height, Height);
        const unsigned char *Last = Decoded.Pixels + (Height - 1) * 9, *First = Decoded.Pixels;
        // Red is lighter than blue even where the 2 x 2 colour sampling mixes the two rows.
        EXPECT_GT(Last[0] * 299 + Last[1] * 587 + Last[2] * 114, First[0] * 299 + First[1] * 587 + First[2] * 114);
        if (Height == 16) {
            EXPECT_GT(Last[0], 200);
            EXPECT_LT(Last[2], 60);
            EXPECT_GT(First[2], 200);
            EXPECT_LT(First[0], 60);
        }
    }
}

TEST(CodecJpeg, GreyLargeAndRefused) {
    comms::cCodecJpeg Codec;
    cFile File;
    // Noise compresses badly: well over one 64 KB output buffer.
    cImage Grey = Pattern(cFormat::R8, 300, 300);
    ASSERT_TRUE(Codec.Encode(Grey, &File));
    EXPECT_GT(File.GetSize(), 65535);
    File.SetPosition(0);
    cImage Decoded;
    ASSERT_TRUE(Codec.Decode(File, &Decoded));
    EXPECT_EQ(Decoded.Format, cFormat::R8);
    EXPECT_EQ(Decoded.Width, 300);

    cFile Other;
    EXPECT_FALSE(Codec.Encode(Pattern(cFormat::Rgba8, 4, 4), &Other));
    EXPECT_FALSE(Codec.Encode(Pattern(cFormat::R16, 4, 4), &Other));
    EXPECT_EQ(Other.GetSize(), 0);
}

TEST(CodecPng, EveryFormatRoundTrips) {
    const cFormat::Enum Formats[] = {cFormat::R8,  cFormat::Rg8,  cFormat::Rgb8,  cFormat::Rgba8,
                                     cFormat::R16, cFormat::Rg16, cFormat::Rgb16, cFormat::Rgba16};
    comms::cCodecPng Codec;
    for (cFormat::Enum Format : Formats) {
        SCOPED_TRACE(cFormat::ToString(Format));
        const cImage Source = Pattern(Format, 5, 3);
        cFile File;
        ASSERT_TRUE(Codec.Encode(Source, &File));
        File.SetPosition(0);
        cImage Decoded;
        ASSERT_TRUE(Codec.Decode(File, &Decoded));
        ASSERT_EQ(Decoded.Format, Format);
        ASSERT_EQ(Decoded.GetMipMappedSize(0, 1), Source.GetMipMappedSize(0, 1));
        EXPECT_EQ(0, std::memcmp(Decoded.Pixels, Source.Pixels, size_t(Source.GetMipMappedSize(0, 1))));
    }
    cFile File;
    EXPECT_FALSE(Codec.Encode(Pattern(cFormat::Rgb565, 2, 2), &File));
}

TEST(CodecPng, FileLayout) {
    comms::cCodecPng Codec;
    // Rg8 is written as grey and alpha (colour type 4 at byte 25 of the file).
    cFile File;
    ASSERT_TRUE(Codec.Encode(Pattern(cFormat::Rg8, 2, 2), &File));
    EXPECT_EQ(FileBytes(File)[25], 4);
    // The file's first row is the picture's top: it lands in the image's last row.
    const std::string Png = MakePng(2, 2, 8, 0, {std::string("\x10\x20", 2), std::string("\x30\x40", 2)});
    FillFile(&File, Png);
    cImage Image;
    ASSERT_TRUE(Codec.Decode(File, &Image));
    EXPECT_EQ(Image.Pixels[0], 0x30);
    EXPECT_EQ(Image.Pixels[2], 0x10);
}

TEST(CodecPng, PackedAndWideSamples) {
    const std::string Palette("\x00\x00\x00\x10\x20\x30\x40\x50\x60\x70\x80\x90", 12);
    struct Case {
        const char *Name;
        std::string Png;
        cFormat::Enum Format;
        std::vector<int> Row; // samples of the single row
    } Cases[] = {
        // Big-endian 0x12 0x34 becomes the sample 0x1234.
        {"16-bit grey", MakePng(1, 1, 16, 0, {std::string("\x12\x34", 2)}), cFormat::R16, {0x34, 0x12}},
        {"4-bit palette", MakePng(4, 1, 4, 3, {std::string("\x01\x23", 2)}, Palette), cFormat::Rgb8,
         {0, 0, 0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90}},
        {"odd 4-bit palette", MakePng(3, 1, 4, 3, {std::string("\x32\x10", 2)}, Palette), cFormat::Rgb8,
         {0x70, 0x80, 0x90, 0x40, 0x50, 0x60, 0x10, 0x20, 0x30}},
        {"2-bit palette", MakePng(4, 1, 2, 3, {std::string("\x1B", 1)}, Palette), cFormat::Rgb8,
         {0, 0, 0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90}},
        {"1-bit palette", MakePng(3, 1, 1, 3, {std::string("\xA0", 1)}, Palette), cFormat::Rgb8,
         {0x10, 0x20, 0x30, 0, 0, 0, 0x10, 0x20, 0x30}},
        // Grey below 8 bits is scaled to the full byte.
        {"1-bit grey", MakePng(3, 1, 1, 0, {std::string("\xA0", 1)}), cFormat::R8, {255, 0, 255}},
        {"2-bit grey", MakePng(4, 1, 2, 0, {std::string("\x1B", 1)}), cFormat::R8, {0, 85, 170, 255}},
        {"grey and alpha", MakePng(1, 1, 8, 4, {std::string("\x22\x99", 2)}), cFormat::Rg8, {0x22, 0x99}},
    };
    comms::cCodecPng Codec;
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        cFile File;
        FillFile(&File, c.Png);
        cImage Image;
        ASSERT_TRUE(Codec.Decode(File, &Image));
        EXPECT_EQ(Image.Format, c.Format);
        ASSERT_EQ(Image.GetMipMappedSize(0, 1), int64_t(c.Row.size()));
        for (size_t i = 0; i < c.Row.size(); i++) {
            EXPECT_EQ(Image.Pixels[i], c.Row[i]) << "byte " << i;
        }
    }
}

// Damaged input answers false with an empty image: never an exit, abort or endless wait.
TEST(CodecJpegPng, DamagedInputIsRefused) {
    comms::cCodecJpeg Jpeg;
    comms::cCodecPng Png;
    comms::cIO::ImageCodec *Codecs[2] = {&Jpeg, &Png};
    for (comms::cIO::ImageCodec *Codec : Codecs) {
        cFile Good;
        ASSERT_TRUE(Codec->Encode(Pattern(cFormat::Rgb8, 40, 30), &Good));
        const std::string Bytes = FileBytes(Good);
        for (size_t Cut : {size_t(0), size_t(1), size_t(8), size_t(20), Bytes.size() / 3, Bytes.size() / 2, Bytes.size() - 3}) {
            SCOPED_TRACE(Cut);
            cFile File;
            FillFile(&File, Bytes.substr(0, Cut));
            cImage Image(cFormat::R8, 2, 2, 1, 1);
            EXPECT_FALSE(Codec->Decode(File, &Image));
            EXPECT_TRUE(Image.IsEmpty());
        }
        std::string Flipped = Bytes;
        for (size_t i = 30; i < Flipped.size(); i += 17) {
            Flipped[i] = static_cast<char>(Flipped[i] ^ 0x5A);
        }
        cFile File;
        FillFile(&File, Flipped);
        cImage Image;
        Codec->Decode(File, &Image); // any answer, as long as it returns
    }
    cFile File;
    FillFile(&File, "not a png at all");
    cImage Image(cFormat::R8, 2, 2, 1, 1);
    EXPECT_FALSE(Png.Decode(File, &Image));
    EXPECT_TRUE(Image.IsEmpty());

    // A text chunk claiming 1.9 GB in a 107-byte file is refused before anything is allocated
    // (the fuzzer found the library clearing the whole claimed size first).
    const std::string Huge =
        pelmtest::ReadFile(pelmtest::SourceDir() + "/tests/fuzz/corpus/fuzz_png/regression/huge-text-chunk.png");
    ASSERT_EQ(Huge.size(), 107u);
    FillFile(&File, Huge);
    EXPECT_FALSE(Png.Decode(File, &Image));
    EXPECT_TRUE(Image.IsEmpty());
}
