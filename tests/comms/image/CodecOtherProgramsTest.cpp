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
#include <sstream>

using codectest::HaveTool;
using comms::cFile;
using comms::cFormat;
using comms::cImage;

namespace {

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

std::vector<unsigned char> SourceGrey() {
    std::vector<unsigned char> p;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            p.push_back(static_cast<unsigned char>(x * 25 + y * 7));
        }
    }
    return p;
}

bool DecodeFile(comms::cIO::ImageCodec *Codec, const std::string &Path, cImage *Image) {
    cFile File;
    const std::string Bytes = pelmtest::ReadFile(Path);
    codectest::FillFile(&File, Bytes, Path.c_str());
    return !Bytes.empty() && Codec->Decode(File, Image);
}

// Sample (x, y from the top), channel c of an image, normalised to [0, 1].
double Sample(const cImage &Image, int x, int y, int c) {
    const int Channels = cFormat::ChannelCount(Image.Format);
    const int64_t i = (int64_t(Image.Height - 1 - y) * Image.Width + x) * Channels + c;
    if (Image.Format <= cFormat::Rgba8) {
        return Image.Pixels[i] / 255.0;
    }
    if (Image.Format <= cFormat::Rgba16) {
        return (Image.Pixels[2 * i] | Image.Pixels[2 * i + 1] << 8) / 65535.0;
    }
    float f;
    std::memcpy(&f, Image.Pixels + 4 * i, 4);
    return f;
}

// Largest difference between the image and the source over the source's channels.
double Difference(const cImage &Image, const std::vector<unsigned char> &Source, int Channels) {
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

// "Stats Avg:" of oiiotool, one number per channel.
std::vector<double> OiioAverages(const std::string &Path) {
    std::vector<double> Values;
    std::istringstream Lines(codectest::Run("oiiotool --stats '" + Path + "'"));
    std::string Line;
    while (std::getline(Lines, Line)) {
        const size_t At = Line.find("Stats Avg:");
        if (At != std::string::npos) {
            // Integer files are reported in their own units, "(of 255)".
            const double Scale = Line.find("(of 255)") != std::string::npos ? 255.0 : 1.0;
            std::istringstream Numbers(Line.substr(At + 10));
            double v;
            while (Numbers >> v) {
                Values.push_back(v / Scale);
            }
            break;
        }
    }
    return Values;
}

std::vector<double> Averages(const std::vector<unsigned char> &Source, int Channels) {
    std::vector<double> Sum(size_t(Channels), 0.0);
    for (size_t i = 0; i < Source.size(); i++) {
        Sum[i % size_t(Channels)] += Source[i] / 255.0;
    }
    for (double &s : Sum) {
        s /= W * H;
    }
    return Sum;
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
        cFormat::Enum Format;
        bool Grey;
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
        for (auto [Key, Value] : {std::pair<std::string, std::string>{"{s}", Dir.File("src.ppm")},
                                  {"{g}", Dir.File("grey.pgm")}, {"{o}", Output}}) {
            const size_t At = Command.find(Key);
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
        EXPECT_LE(Difference(Image, c.Grey ? SourceGrey() : SourceRgb(), c.Grey ? 1 : 3), c.Tolerance + 1e-9);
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
        std::memcpy(Image.Pixels + (H - 1 - y) * W * 3, Source.data() + y * W * 3, W * 3);
    }
    cImage Float(cFormat::Rgb32f, W, H, 1, 1);
    for (int i = 0; i < W * H * 3; i++) {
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
    if (!HaveTool("oiiotool")) {
        GTEST_SKIP() << "oiiotool missing";
    }
    const std::vector<double> Expected = Averages(Source, 3);
    for (const char *Name : {"ours.png", "ours.tif", "ours.exr"}) {
        SCOPED_TRACE(Name);
        const std::vector<double> Got = OiioAverages(Dir.File(Name));
        ASSERT_EQ(Got.size(), 3u);
        for (int c = 0; c < 3; c++) {
            EXPECT_NEAR(Got[size_t(c)], Expected[size_t(c)], 1e-4);
        }
    }
}
