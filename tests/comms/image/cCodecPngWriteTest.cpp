// The PNG writer filters rows on worker threads and drives zlib itself; its files must hold
// exactly the bytes libpng writes with its default settings. The reference here is libpng
// fed the same rows one by one.
#include "CodecTestUtil.h"

#include "comms/core/cFile.h"
#include "comms/image/cCodecPng.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

using comms::cFile;
using comms::cFormat;
using comms::cImage;

namespace {

void AppendBytes(png_structp Png, png_bytep Data, png_size_t Count) {
    static_cast<std::string *>(png_get_io_ptr(Png))->append(reinterpret_cast<const char *>(Data), Count);
}

void NoFlush(png_structp) {}

// The file libpng writes for Image with all its defaults ("" when it fails).
std::string LibpngFile(const cImage &Image) {
    std::string Out;
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop Info = png_create_info_struct(Png);
    if (setjmp(png_jmpbuf(Png))) {
        png_destroy_write_struct(&Png, &Info);
        return "";
    }
    png_set_write_fn(Png, &Out, AppendBytes, NoFlush);
    static const int ColorTypes[4] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                      PNG_COLOR_TYPE_RGB_ALPHA};
    const bool Wide = Image.Format >= cFormat::R16;
    png_set_IHDR(Png, Info, png_uint_32(Image.Width), png_uint_32(Image.Height), Wide ? 16 : 8,
                 ColorTypes[cFormat::ChannelCount(Image.Format) - 1], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(Png, Info);
    if (Wide) {
        png_set_swap(Png);
    }
    const int64_t RowSize = Image.GetRowSize(0);
    for (int r = Image.Height - 1; r >= 0; r--) {
        png_write_row(Png, Image.Pixels + RowSize * r);
    }
    png_write_end(Png, Info);
    png_destroy_write_struct(&Png, &Info);
    return Out;
}

enum class Fill { Random, Flat, Gradient, Noisy };

// Content that sends each row to a different filter: noise (none or sub), flat (none),
// gradients across and down (sub, up, average, paeth).
cImage Picture(cFormat::Enum Format, int Width, int Height, Fill Kind) {
    cImage Image(Format, Width, Height, 1, 1);
    const int Bytes = cFormat::BytesPerPixel(Format);
    uint32_t Seed = uint32_t(Width * 131 + Height * 7 + int(Kind));
    for (int y = 0; y < Height; y++) {
        for (int x = 0; x < Width; x++) {
            for (int k = 0; k < Bytes; k++) {
                Seed = Seed * 1664525u + 1013904223u;
                const int Noise = int(Seed >> 29) - 4;
                int v = 0;
                switch (Kind) {
                case Fill::Random: v = int(Seed >> 24); break;
                case Fill::Flat: v = 77 + k; break;
                case Fill::Gradient: v = (x * 5 + y * 3 * (k + 1)) & 255; break;
                case Fill::Noisy: v = ((x * 255) / (Width + 1) + y / 3 + k * 40 + Noise) & 255; break;
                }
                Image.Pixels[(size_t(y) * Width + x) * Bytes + k] = static_cast<unsigned char>(v);
            }
        }
    }
    return Image;
}

std::string Encoded(const cImage &Image) {
    comms::cCodecPng Codec;
    cFile File;
    if (!Codec.Encode(Image, &File)) {
        return "!";
    }
    return codectest::FileBytes(File);
}

const cFormat::Enum Formats[] = {cFormat::R8,  cFormat::Rg8,  cFormat::Rgb8,  cFormat::Rgba8,
                                 cFormat::R16, cFormat::Rg16, cFormat::Rgb16, cFormat::Rgba16};

} // namespace

// Every format at widths 1..33 and heights 1, 2 and 5 (small pictures also shrink the
// deflate window and its header field), each kind of content.
TEST(CodecPngWrite, SmallPicturesMatchLibpng) {
    for (cFormat::Enum Format : Formats) {
        for (int Width = 1; Width <= 33; Width++) {
            for (int Height : {1, 2, 5}) {
                for (Fill Kind : {Fill::Random, Fill::Flat, Fill::Gradient, Fill::Noisy}) {
                    const cImage Image = Picture(Format, Width, Height, Kind);
                    const std::string Expected = LibpngFile(Image);
                    ASSERT_FALSE(Expected.empty());
                    ASSERT_EQ(Encoded(Image), Expected) << cFormat::ToString(Format) << " " << Width << "x" << Height
                                                        << " fill " << int(Kind);
                }
            }
        }
    }
}

// Tall and wide pictures, and ones of several bands of rows so the filtering runs on worker
// threads and the stream takes many 8 KB chunks.
TEST(CodecPngWrite, LargePicturesMatchLibpng) {
    struct Size {
        cFormat::Enum Format;
        int Width, Height;
        Fill Kind;
    };
    const Size Sizes[] = {
        {cFormat::R8, 1, 3000, Fill::Noisy},       {cFormat::Rgba8, 2, 1500, Fill::Random},
        {cFormat::Rgb8, 5000, 3, Fill::Gradient},  {cFormat::Rgba16, 1200, 2, Fill::Noisy},
        {cFormat::Rgba8, 700, 500, Fill::Noisy},   {cFormat::Rgb8, 640, 480, Fill::Random},
        {cFormat::R16, 900, 400, Fill::Gradient},  {cFormat::Rg8, 513, 700, Fill::Flat},
        {cFormat::Rgba16, 300, 333, Fill::Noisy},  {cFormat::Rgb16, 257, 301, Fill::Random},
    };
    for (const Size &s : Sizes) {
        const cImage Image = Picture(s.Format, s.Width, s.Height, s.Kind);
        const std::string Expected = LibpngFile(Image);
        ASSERT_FALSE(Expected.empty());
        EXPECT_EQ(Encoded(Image), Expected) << cFormat::ToString(s.Format) << " " << s.Width << "x" << s.Height;
    }
}

// The streamed save (temporary file, then renamed) stores the same bytes.
TEST(CodecPngWrite, StreamedSaveMatchesLibpng) {
    comms::RegisterImageCodecs();
    pelmtest::TempDir Dir;
    const cImage Image = Picture(cFormat::Rgba8, 1024, 300, Fill::Noisy);
    const std::string Path = Dir.File("picture.png");
    ASSERT_TRUE(comms::SaveImage(Path.c_str(), Image));
    std::ifstream In(Path, std::ios::binary);
    const std::string Saved((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Saved, LibpngFile(Image));
}
