// The bytes each codec stores for a table of pictures, pinned by hash: files written by
// one version of the program must be written the same by the next. The hashes were taken
// from the writers that built every file in memory before saving it.
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"

#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

using comms::cFormat;
using comms::cImage;

namespace {

uint64_t Fnv(const std::string &Bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : Bytes) {
        h = (h ^ c) * 1099511628211ull;
    }
    return h;
}

// Samples that differ in every channel and row, so a swapped channel, a flipped row or a
// lost padding byte changes the file.
cImage Picture(cFormat::Enum Format, int Width, int Height) {
    cImage Image(Format, Width, Height, 1, 1);
    const int64_t Size = Image.GetMipMappedSize(0, 1);
    if (Format >= cFormat::R32f && Format <= cFormat::Rgba32f) {
        float *f = reinterpret_cast<float *>(Image.Pixels);
        for (int64_t i = 0; i < Size / 4; i++) {
            f[i] = static_cast<float>((i * 37) % 1001) / 997.0f - 0.002f;
        }
    } else {
        uint32_t Seed = 7;
        for (int64_t i = 0; i < Size; i++) {
            Seed = Seed * 1664525u + 1013904223u;
            Image.Pixels[i] = static_cast<unsigned char>((i * 3 + (i / 61) * 5) ^ (Seed >> 27));
        }
    }
    return Image;
}

struct Case {
    const char *Extension;
    cFormat::Enum Format;
    int Width, Height;
    uint64_t Hash;
};

// Sizes: a single pixel, rows that need BMP padding, and a picture larger than one write
// block of the file writer (1 MB) so rows cross block ends.
const Case Cases[] = {
    {"bmp", cFormat::Rgb8, 1, 1, 0x5524e6c816f8d71bull},
    {"bmp", cFormat::Rgb8, 17, 5, 0x8ce81c38745d464cull},
    {"bmp", cFormat::Rgba8, 17, 5, 0xe72374bcb5c978a0ull},
    {"bmp", cFormat::R8, 17, 5, 0x3deb4464a3f743ddull},
    {"bmp", cFormat::Rgba8, 700, 500, 0x47394effb0532237ull},
    {"bmp", cFormat::R16, 9, 4, 0xb1ff5305e4a8f21bull},
    {"tga", cFormat::Rgb8, 1, 1, 0x7d6db00af8d3374bull},
    {"tga", cFormat::Rgba8, 17, 5, 0xd702368f30540d56ull},
    {"tga", cFormat::R8, 17, 5, 0x362a9601a61d9056ull},
    {"tga", cFormat::Rgba8, 700, 500, 0xf17f3043be99ea5eull},
    {"png", cFormat::Rgba8, 1, 1, 0x30be63a92091e1c3ull},
    {"png", cFormat::Rgb8, 17, 5, 0x0e9c7fb4fc8cc2cdull},
    {"png", cFormat::Rg8, 17, 5, 0x39e087480f8ec5d5ull},
    {"png", cFormat::Rgba16, 33, 9, 0x5907317208b2140dull},
    {"png", cFormat::Rgba8, 700, 500, 0x9287a5f7514a9919ull},
    {"tif", cFormat::Rgba8, 1, 1, 0xae31d8e5b416cb8cull},
    {"tif", cFormat::Rgb8, 17, 5, 0x2b31beb2c47ccf8eull},
    {"tif", cFormat::R16, 17, 5, 0xe69bcdfa10104585ull},
    {"tif", cFormat::Rgba32f, 9, 4, 0xd8283f2dbb8f5653ull},
    {"tif", cFormat::Rgba8, 700, 500, 0x2dac9f67a31e05bdull},
    {"tiff", cFormat::Rg8, 17, 5, 0x3a382802a54e27e9ull},
    {"exr", cFormat::Rgba8, 1, 1, 0x42e9121bec715418ull},
    {"exr", cFormat::R8, 17, 5, 0xaed55b2901a58df3ull},
    {"exr", cFormat::Rgb16, 17, 5, 0x17f05968df5ac3a9ull},
    {"exr", cFormat::Rgba32f, 33, 9, 0xb2fefccabc69fd62ull},
    {"exr", cFormat::Rgba8, 700, 500, 0xc3d4d882884b1c57ull},
};

} // namespace

TEST(SavedBytes, EveryCodecStoresTheBytesItAlwaysHas) {
    comms::RegisterImageCodecs();
    pelmtest::TempDir Dir;
    for (const Case &c : Cases) {
        const std::string Name = std::string(cFormat::ToString(c.Format)) + "-" + std::to_string(c.Width) + "x" +
                                 std::to_string(c.Height) + "." + c.Extension;
        const std::string Path = Dir.File(Name);
        ASSERT_TRUE(comms::SaveImage(Path.c_str(), Picture(c.Format, c.Width, c.Height))) << Name;
        const std::string Bytes = pelmtest::ReadFile(Path);
        char Line[160];
        std::snprintf(Line, sizeof Line, "%s: %zu bytes, 0x%016llxull", Name.c_str(), Bytes.size(),
                      static_cast<unsigned long long>(Fnv(Bytes)));
        EXPECT_EQ(Fnv(Bytes), c.Hash) << Line;
    }
}
