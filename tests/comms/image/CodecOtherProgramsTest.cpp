// Files we write must read correctly in other programs, and files they write must read
// correctly here. Each case is skipped when its program is not installed.
#include "CodecTestUtil.h"

#include "comms/image/cCodecJpeg.h"
#include "comms/image/cCodecPng.h"
#include "comms/image/cCodecTiff.h"
#include "comms/image/tiff_io.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

using codectest::HaveTool;
using comms::cFile;
using comms::cFormat;
using comms::cImage;

namespace {

// The formulas below stay inside a byte at this size: the largest samples are 7 * 30 + 10 = 220, 5
// * 40 + 5 = 205, 12 * 15 + 20 = 200 and, in grey, 7 * 25 + 5 * 7 = 210. A larger W or H can pass
// 255 and wrap in the casts.
const int W = 8, H = 6;

// The source picture, top row first, RGB: every pixel differs and no channel is flat.
std::vector<unsigned char> SourceRgb() {
    std::vector<unsigned char> p;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            p.push_back(static_cast<unsigned char>(x * 30 + 10));
            p.push_back(static_cast<unsigned char>(y * 40 + 5));
            p.push_back(static_cast<unsigned char>((x + y) * 15 + 20));
        }
    }
    return p;
}

// Same layout with one channel. No two pixels share a value, since 25 * dx = 7 * dy has no
// solution within 8 x 6 except zero, so a moved pixel shows.
std::vector<unsigned char> SourceGrey() {
    std::vector<unsigned char> p;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            p.push_back(static_cast<unsigned char>(x * 25 + y * 7));
        }
    }
    return p;
}

// An empty read returns false before the codec is called, so a tool that left no data counts as a
// failed decode.
bool DecodeFile(comms::cIO::ImageCodec *Codec, const std::string &Path, cImage *Image) {
    cFile File;
    const std::string Bytes = pelmtest::ReadFile(Path);
    codectest::FillFile(&File, Bytes, Path.c_str());
    return !Bytes.empty() && Codec->Decode(File, Image);
}

// Sample (x, y from the top), channel c of an image, normalised to [0, 1].
double Sample(const cImage &Image, int x, int y, int c) {
    const int Channels = cFormat::ChannelCount(Image.Format);
    // Images hold the bottom row first, hence the flip of y. The index counts samples, not bytes:
    // in an 8 x 6 Rgb8 image, x = 3, y = 2, c = 1 gives (3 * 8 + 3) * 3 + 1 = 82.
    const int64_t i = (int64_t(Image.Height - 1 - y) * Image.Width + x) * Channels + c;
    // These range checks lean on the order of the format enum. Whatever comes after Rgba16 is read
    // as 32-bit float, so a format with another sample size must not reach this function.
    if (Image.Format <= cFormat::Rgba8) {
        return Image.Pixels[i] / 255.0;
    }
    if (Image.Format <= cFormat::Rgba16) {
        // Low byte first. An 8-bit v widened to v * 257 normalises to the same number, as 65535 =
        // 255 * 257: 10 becomes 2570, and 2570 / 65535 = 10 / 255.
        return (Image.Pixels[2 * i] | Image.Pixels[2 * i + 1] << 8) / 65535.0;
    }
    float f;
    std::memcpy(&f, Image.Pixels + 4 * i, 4);
    return f;
}

// Largest difference between the image and the source over the source's channels.
double Difference(const cImage &Image, const std::vector<unsigned char> &Source, int Channels) {
    // The image must be at least W x H, which callers assert first. Channels beyond the source's,
    // such as alpha, are not compared.
    double Worst = 0;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            for (int c = 0; c < Channels; c++) {
                const double d = std::fabs(Sample(Image, x, y, c) - Source[size_t((y * W + x) * Channels + c)] / 255.0);
                Worst = d > Worst ? d : Worst;
            }
        }
    }
    return Worst;
}

// Whether oiiotool finds every pixel of two files within Tolerance of each other; a flip, a
// channel swap or a shifted row fails where channel averages would not notice.
bool OiioSamePixels(const std::string &a, const std::string &b, double Tolerance) {
    // A file the tool cannot read also gives false. to_string keeps six decimals, so 1e-5 is
    // passed as 0.000010 and anything under 5e-7 as zero.
    return std::system(("oiiotool --fail " + std::to_string(Tolerance) + " --diff '" + a + "' '" + b +
                        "' >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

TEST(CodecOtherPrograms, TheirFilesReadHere) {
    if (!HaveTool("convert") || !HaveTool("oiiotool")) {
        GTEST_SKIP() << "ImageMagick or OpenImageIO tools missing";
    }
    pelmtest::TempDir Dir;
    pelmtest::WriteFile(Dir.File("src.ppm"), codectest::MakePnm(W, H, 3, SourceRgb()));
    pelmtest::WriteFile(Dir.File("grey.pgm"), codectest::MakePnm(W, H, 1, SourceGrey()));
    comms::cCodecJpeg Jpeg;
    comms::cCodecPng Png;
    comms::cCodecTiff Tiff;
    struct Case {
        const char *Command; // {s} source PPM, {g} grey PGM, {o} output
        const char *Output;
        comms::cIO::ImageCodec *Codec;
        // The format the decoder must choose: the palette file has to come back expanded to Rgb8,
        // and grey with alpha as two channels.
        cFormat::Enum Format;
        bool Grey;
        // In normalised units: 0.12 allows lossy JPEG about 30 of 255 levels, while 1e-3 covers
        // the rounding of half floats, at most about 0.00024 below 1.
        double Tolerance;
    } Cases[] = {
        {"convert {s} -quality 95 {o}", "rgb.jpg", &Jpeg, cFormat::Rgb8, false, 0.12},
        {"convert {g} -quality 95 {o}", "grey.jpg", &Jpeg, cFormat::R8, true, 0.06},
        {"convert {s} PNG24:{o}", "rgb.png", &Png, cFormat::Rgb8, false, 0},
        {"convert {s} -depth 16 PNG48:{o}", "rgb16.png", &Png, cFormat::Rgb16, false, 1e-6},
        {"convert {s} PNG8:{o}", "palette.png", &Png, cFormat::Rgb8, false, 0},
        {"convert {g} -alpha opaque -define png:color-type=4 {o}", "greyalpha.png", &Png, cFormat::Rg8, true, 0},
        {"convert {s} -compress none {o}", "rgb8.tif", &Tiff, cFormat::Rgb8, false, 0},
        {"convert {s} -depth 16 -compress lzw {o}", "rgb16.tif", &Tiff, cFormat::Rgb16, false, 1e-6},
        {"oiiotool {s} -d float -o {o}", "float.tif", &Tiff, cFormat::Rgb32f, false, 1e-6},
        {"oiiotool {s} -d half -o {o}", "half.exr", &Tiff, cFormat::Rgb32f, false, 1e-3},
        {"oiiotool {s} -d float -o {o}", "float.exr", &Tiff, cFormat::Rgb32f, false, 1e-6},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Output);
        std::string Command = c.Command;
        const std::string Output = Dir.File(c.Output);
        // Only the first pair spells out its type; the braced ones after it take theirs from it.
        for (auto [Key, Value] : {std::pair<std::string, std::string>{"{s}", Dir.File("src.ppm")},
                                  {"{g}", Dir.File("grey.pgm")}, {"{o}", Output}}) {
            const size_t At = Command.find(Key);
            // A command names {s} or {g}, not both, so a missing key is normal. Only the first
            // occurrence is replaced, and 3 is the length of each key.
            if (At != std::string::npos) {
                Command.replace(At, 3, "'" + Value + "'");
            }
        }
        ASSERT_EQ(std::system((Command + " 2>/dev/null").c_str()), 0) << Command;
        cImage Image;
        ASSERT_TRUE(DecodeFile(c.Codec, Output, &Image));
        EXPECT_EQ(Image.Format, c.Format);
        ASSERT_EQ(Image.Width, W);
        ASSERT_EQ(Image.Height, H);
        // The extra 1e-9 keeps a tolerance of 0 from hanging on the last bit of a double; one
        // 8-bit step is about 0.0039, so bytes must still match exactly.
        EXPECT_LE(Difference(Image, c.Grey ? SourceGrey() : SourceRgb(), c.Grey ? 1 : 3), c.Tolerance + 1e-9);
        // The grey comparison covers channel 0 alone, so the opaque alpha is checked here at one
        // pixel.
        if (c.Format == cFormat::Rg8) {
            EXPECT_EQ(Sample(Image, 3, 2, 1), 1.0);
        }
    }
}

TEST(CodecOtherPrograms, OurFilesReadThere) {
    pelmtest::TempDir Dir;
    const std::vector<unsigned char> Source = SourceRgb();
    cImage Image(cFormat::Rgb8, W, H, 1, 1);
    for (int y = 0; y < H; y++) {
        // Turns the top-first source into bottom-first storage: source row 0 lands at byte 5 * 8 *
        // 3 = 120.
        std::memcpy(Image.Pixels + (H - 1 - y) * W * 3, Source.data() + y * W * 3, W * 3);
    }
    cImage Float(cFormat::Rgb32f, W, H, 1, 1);
    for (int i = 0; i < W * H * 3; i++) {
        // Reads the already flipped image, so both pictures share one row order.
        const float v = Image.Pixels[i] / 255.0f;
        std::memcpy(Float.Pixels + 4 * i, &v, 4);
    }

    comms::cCodecPng Png;
    comms::cCodecTiff Tiff;
    cFile PngFile;
    ASSERT_TRUE(Png.Encode(Image, &PngFile));
    pelmtest::WriteFile(Dir.File("ours.png"), codectest::FileBytes(PngFile));
    for (const char *Name : {"ours.tif", "ours.exr"}) {
        cFile File;
        // The name must be set before Encode: the test does not write File out itself, yet the
        // checks below read it from this path. The extension is all that differs between the two
        // calls.
        File.SetName(Dir.File(Name).c_str());
        ASSERT_TRUE(Tiff.Encode(Float, &File));
    }

    if (HaveTool("tiffinfo")) {
        EXPECT_NE(codectest::Run("tiffinfo '" + Dir.File("ours.tif") + "'").find("IEEE floating point"), std::string::npos);
    }
    if (HaveTool("exrheader")) {
        const std::string Header = codectest::Run("exrheader '" + Dir.File("ours.exr") + "'");
        for (const char *Expected : {"R, 32-bit floating-point", "G, 32-bit floating-point",
                                     "B, 32-bit floating-point", "zip"}) {
            EXPECT_NE(Header.find(Expected), std::string::npos) << Expected << " in\n" << Header;
        }
    }
    // Skipping comes this late so that the header checks above still run without oiiotool.
    if (!HaveTool("oiiotool")) {
        GTEST_SKIP() << "oiiotool missing";
    }
    pelmtest::WriteFile(Dir.File("src.ppm"), codectest::MakePnm(W, H, 3, Source));
    for (const char *Name : {"ours.png", "ours.tif", "ours.exr"}) {
        SCOPED_TRACE(Name);
        // One 8-bit level is about 0.0039, so 1e-5 lets float rounding through but not a sample
        // that is one level off.
        EXPECT_TRUE(OiioSamePixels(Dir.File("src.ppm"), Dir.File(Name), 1e-5));
    }
    // The comparison itself sees a picture upside down.
    ASSERT_EQ(std::system(("oiiotool '" + Dir.File("src.ppm") + "' --flip -o '" + Dir.File("flipped.png") + "'").c_str()), 0);
    // Green alone differs by 200 levels between the top and bottom rows. The assertion above makes
    // sure the flipped file was made, as a missing one would also compare as different.
    EXPECT_FALSE(OiioSamePixels(Dir.File("src.ppm"), Dir.File("flipped.png"), 1e-5));
}

// A 3 x 2 picture, top row red and bottom row blue, saved by another program without colour
// subsampling (4:4:4), so that nothing mixes the rows: row 1 decodes red and row 0 blue.
TEST(CodecOtherPrograms, RedOverBlueJpeg) {
    if (!HaveTool("convert")) {
        GTEST_SKIP() << "ImageMagick missing";
    }
    pelmtest::TempDir Dir;
    const std::vector<unsigned char> Rows = {255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255};
    pelmtest::WriteFile(Dir.File("rb.ppm"), codectest::MakePnm(3, 2, 3, Rows));
    ASSERT_EQ(std::system(("convert '" + Dir.File("rb.ppm") + "' -sampling-factor 1x1 -quality 100 '" +
                           Dir.File("rb.jpg") + "'").c_str()),
              0);
    comms::cCodecJpeg Jpeg;
    cImage Image;
    ASSERT_TRUE(DecodeFile(&Jpeg, Dir.File("rb.jpg"), &Image));
    ASSERT_EQ(Image.Format, cFormat::Rgb8);
    ASSERT_EQ(Image.Width, 3);
    ASSERT_EQ(Image.Height, 2);
    for (int x = 0; x < 3; x++) {
        SCOPED_TRACE(x);
        // Row 1, the top, starts at pixel 3: for x = 1, Red is at byte 12 and Blue at byte 3. The
        // size and format assertions above keep these offsets inside the pixels.
        const unsigned char *Red = Image.Pixels + (3 + x) * 3, *Blue = Image.Pixels + x * 3;
        // The margin of 3 levels leaves room for JPEG's colour conversion and rounding, which
        // remain at quality 100.
        EXPECT_GE(Red[0], 252);
        EXPECT_LE(Red[1], 3);
        EXPECT_LE(Red[2], 3);
        EXPECT_LE(Blue[0], 3);
        EXPECT_LE(Blue[1], 3);
        EXPECT_GE(Blue[2], 252);
    }
}
