// The codecs against independent readers and writers: files written here must read the same
// in ImageMagick and OpenImageIO, and files they write must read the same here.
#include "comms/image/cCodecBmp.h"
#include "comms/image/cCodecDds.h"
#include "comms/image/cCodecTga.h"

#include "CodecToolUtil.h"

#include <gtest/gtest.h>

using codectool::Decode;
using codectool::Encode;
using comms::cFormat;
using comms::cImage;
using pelmtest::ReadFile;
using pelmtest::WriteFile;

namespace {

// A picture with distinct rows and columns, odd sizes so that row padding shows.
cImage Picture(cFormat::Enum Format, int Width = 7, int Height = 5) {
    // One depth slice and one level. The 7 x 5 default makes a 24-bit row 21 bytes long, which a
    // BMP pads to 24, so a reader or writer that skips the padding shifts every following row.
    cImage Image(Format, Width, Height, 1, 1);
    const int Channels = cFormat::ChannelCount(Format);
    for (int y = 0; y < Height; y++) {
        for (int x = 0; x < Width; x++) {
            for (int c = 0; c < Channels; c++) {
                // The cast wraps modulo 256: at x = 6, y = 4 the third channel is 180 + 160 + 140
                // = 480, stored as 224. The fourth channel falls from 255 to 135 across the
                // default width, so a lost or constant alpha shows.
                Image.Pixels[(y * Width + x) * Channels + c] =
                    static_cast<unsigned char>(c == 3 ? 255 - 20 * x : 30 * x + 40 * y + 70 * c);
            }
        }
    }
    return Image;
}

// 4 x 4 blocks of one colour each, exactly representable in DXT blocks.
cImage BlockPicture() {
    static const unsigned char Colours[4][4] = {
        {255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 64}, {255, 255, 255, 255}};
    cImage Image(cFormat::Rgba8, 8, 8, 1, 1);
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            // Row of blocks times two plus column of blocks: pixel (5, 2) gives 0 * 2 + 1 and
            // takes the second colour.
            std::memcpy(Image.Pixels + (y * 8 + x) * 4, Colours[(y / 4) * 2 + x / 4], 4);
        }
    }
    return Image;
}

// Holds the tool check, the scratch folder and the shared comparison. A skip raised in SetUp keeps
// the test body from running, so the tests need no check of their own for ImageMagick.
class CodecTools : public testing::Test {
protected:
    void SetUp() override {
        if (!codectool::HaveTool("convert") || !codectool::HaveTool("compare")) {
            GTEST_SKIP() << "ImageMagick is not installed";
        }
    }
    // Our decode of a file the tool wrote, against the tool's own reading of it.
    void ExpectReadsLikeTheTool(comms::cIO::ImageCodec &Codec, const std::string &Path, const char *Case) {
        // A failed ASSERT leaves only this helper, not the test that called it; the caller goes on
        // with its next file, and Case tells the failures apart.
        cImage Image;
        ASSERT_TRUE(Decode(Codec, ReadFile(Path), &Image)) << Case;
        // Block-compressed pixels can't be compared byte for byte with RGBA, so they are unpacked
        // first. The level count is checked before that, as the DXT files are requested with
        // mipmaps.
        if (cFormat::IsDxt(Image.Format)) {
            EXPECT_GE(Image.MipMapCount, 2) << Case;
            ASSERT_TRUE(Image.Uncompress()) << Case;
        }
        // Each call reuses the same tool.rgba, so its contents belong to the latest Path only.
        const std::string Tool = codectool::ReadRgbaWithTool(Path, Dir.File("tool.rgba"));
        ASSERT_FALSE(Tool.empty()) << Case;
        EXPECT_EQ(codectool::ToRgbaTopDown(Image), Tool) << Case;
    }
    pelmtest::TempDir Dir;
};

} // namespace

// Each picture goes out twice, once through our codec and once as a PAM, an uncompressed format
// simple enough to act as reference. The tool then compares the two files, so our decoders take no
// part and can't hide an encoder's mistake.
TEST_F(CodecTools, FilesWeWriteReadTheSameInImageMagick) {
    comms::cCodecBmp Bmp;
    comms::cCodecTga Tga;
    comms::cCodecDds Dds;
    const struct {
        comms::cIO::ImageCodec *Codec;
        const char *Extension;
        cFormat::Enum Format;
    } Rows[] = {
        {&Bmp, "bmp", cFormat::R8},  {&Bmp, "bmp", cFormat::Rgb8},  {&Tga, "tga", cFormat::R8},
        {&Tga, "tga", cFormat::Rgb8}, {&Tga, "tga", cFormat::Rgba8}, {&Dds, "dds", cFormat::Rgb8},
        {&Dds, "dds", cFormat::Rgba8},
    };
    for (const auto &Row : Rows) {
        const std::string Case = std::string(Row.Extension) + " " + cFormat::ToString(Row.Format);
        const cImage Image = Picture(Row.Format);
        const std::string Ours = Dir.File("ours." + std::string(Row.Extension));
        ASSERT_TRUE(WriteFile(Ours, Encode(*Row.Codec, Image))) << Case;
        ASSERT_TRUE(codectool::WritePam(Dir.File("source.pam"), Image));
        // The count must be exactly 0, since none of these rows uses a lossy format.
        EXPECT_EQ(codectool::CountDifferentPixels(Ours, Dir.File("source.pam"), Dir.File("ae.txt")), 0) << Case;
    }
}

// Each part first checks in the raw bytes that the tool really wrote the wanted variant, then
// compares the readings. Without that check another tool version could pick a plainer variant and
// the test would pass without reaching the intended decoder path.
TEST_F(CodecTools, FilesImageMagickWritesReadTheSameHere) {
    ASSERT_TRUE(codectool::WritePam(Dir.File("rgba.pam"), Picture(cFormat::Rgba8)));
    ASSERT_TRUE(codectool::WritePam(Dir.File("rgb.pam"), Picture(cFormat::Rgb8)));
    ASSERT_TRUE(codectool::WritePam(Dir.File("blocks.pam"), BlockPicture()));
    comms::cCodecBmp Bmp;
    comms::cCodecTga Tga;
    comms::cCodecDds Dds;

    // Alpha makes the tool write colour masks behind a larger info header.
    const std::string Masked = Dir.File("masked.bmp");
    ASSERT_TRUE(codectool::Run("convert " + Dir.File("rgba.pam") + " BMP:" + Masked));
    // Byte 30 is the compression field: 14 bytes of file header plus 16 into the info header. The
    // value 3 means that colour masks describe the pixels.
    ASSERT_EQ(codectool::Get32(ReadFile(Masked), 30), 3u) << "colour masks";
    ExpectReadsLikeTheTool(Bmp, Masked, "bmp with colour masks");

    // The tool writes bottom-up rows only: turn its file top-down by hand, and check that
    // the tool reads the turned file as the same picture.
    const std::string Plain = Dir.File("plain.bmp"), TopDown = Dir.File("topdown.bmp");
    ASSERT_TRUE(codectool::Run("convert " + Dir.File("rgb.pam") + " BMP3:" + Plain));
    std::string File = ReadFile(Plain);
    // Byte 10 holds the offset of the pixel data, and byte 22 the height, 8 bytes into the info
    // header.
    const uint32_t Offset = codectool::Get32(File, 10), Height = codectool::Get32(File, 22);
    // Taken from the file, the row size includes the padding whatever the bit depth. This needs
    // the pixel data to run to the end of the file.
    const size_t RowBytes = (File.size() - Offset) / Height;
    std::string Turned = File.substr(0, Offset);
    // The decrement inside the condition lets an unsigned y run from Height - 1 down to 0 without
    // wrapping.
    for (uint32_t y = Height; y-- > 0;) {
        Turned += File.substr(Offset + y * RowBytes, RowBytes);
    }
    // A negative height marks top-down rows: 5 becomes -5, stored as 0xFFFFFFFB.
    codectool::Put32(&Turned, 22, static_cast<uint32_t>(-static_cast<int32_t>(Height)));
    ASSERT_TRUE(WriteFile(TopDown, Turned));
    ASSERT_EQ(codectool::CountDifferentPixels(TopDown, Plain, Dir.File("ae.txt")), 0);
    ExpectReadsLikeTheTool(Bmp, TopDown, "top-down bmp");

    const std::string Rle = Dir.File("rle.tga");
    ASSERT_TRUE(codectool::Run("convert " + Dir.File("rgba.pam") + " -compress RLE -orient TopLeft " + Rle));
    // Byte 2 is the TGA image type, where bit 3 marks the run-length variants, such as 10 for true
    // colour.
    ASSERT_EQ(ReadFile(Rle)[2] & 8, 8) << "run-length coded";
    ExpectReadsLikeTheTool(Tga, Rle, "run-length tga");

    const std::string Mapped = Dir.File("mapped.tga");
    ASSERT_TRUE(codectool::Run("convert " + Dir.File("blocks.pam") + " -alpha off -type Palette " + Mapped));
    // Flagged bottom-up this time.
    ASSERT_EQ(ReadFile(Mapped)[1], 1) << "colour-mapped";
    ExpectReadsLikeTheTool(Tga, Mapped, "colour-mapped tga");

    for (const char *Compression : {"dxt1", "dxt5"}) {
        const std::string Path = Dir.File(std::string(Compression) + ".dds");
        // Compression[3] is the digit of the name, so only dxt1, which has no room for graded
        // alpha, gets its alpha switched off.
        ASSERT_TRUE(codectool::Run("convert " + Dir.File("blocks.pam") + (Compression[3] == '1' ? " -alpha off" : "") +
                                   " -define dds:compression=" + Compression + " -define dds:mipmaps=2 " + Path));
        ExpectReadsLikeTheTool(Dds, Path, Compression);
    }
}

TEST_F(CodecTools, OpenImageIoSeesOurMipLevelsAndCubeFaces) {
    if (!codectool::HaveTool("iinfo")) {
        GTEST_SKIP() << "OpenImageIO's tools are not installed";
    }
    comms::cCodecDds Dds;
    cImage Mipped = Picture(cFormat::Rgba8, 16, 16);
    ASSERT_TRUE(Mipped.CreateMipMaps(5));
    // Depth 0 asks for a cube map with six faces; four levels take 8 x 8 down to 1 x 1.
    cImage Cube(cFormat::Rgba8, 8, 8, 0, 4);
    std::memset(Cube.Pixels, 0x40, static_cast<size_t>(Cube.GetMipMappedSize(0, 4)));
    // The cube appears twice because each row looks for a single piece of text.
    const struct {
        const cImage *Image;
        const char *Name, *Expected;
    } Rows[] = {
        {&Mipped, "mipped.dds", "MIP-map levels: 16x16 8x8 4x4 2x2 1x1"},
        {&Cube, "cube.dds", "CubeFace"},
        {&Cube, "cube.dds", "+x -x +y -y +z -z"},
    };
    for (const auto &Row : Rows) {
        ASSERT_TRUE(WriteFile(Dir.File(Row.Name), Encode(Dds, *Row.Image)));
        // Error output joins the same file, so a failing row prints the tool's complaint as well.
        ASSERT_TRUE(codectool::Run("iinfo -v " + Dir.File(Row.Name) + " >" + Dir.File("info.txt") + " 2>&1"));
        EXPECT_NE(ReadFile(Dir.File("info.txt")).find(Row.Expected), std::string::npos)
            << Row.Name << ":\n" << ReadFile(Dir.File("info.txt"));
    }
}
