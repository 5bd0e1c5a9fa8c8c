// The bytes each codec stores for a table of pictures, and what loading them gives, pinned
// by hash: files written by one version of the program must be written and read the same
// by the next. The hashes were taken from the writers that built every file in memory
// before saving it and the readers that went through a copy of each channel.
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
    uint64_t Loaded; // of the format's name, the size and the pixels read back
};

// Sizes: a single pixel, rows that need BMP padding, and a picture larger than one write
// block of the file writer (1 MB) so rows cross block ends.
const Case Cases[] = {
    {"bmp", cFormat::Rgb8, 1, 1, 0x5524e6c816f8d71bull, 0xbfcf50f2293a4eb2ull},
    {"bmp", cFormat::Rgb8, 17, 5, 0x8ce81c38745d464cull, 0x12c194b9ac75612cull},
    {"bmp", cFormat::Rgba8, 17, 5, 0xe72374bcb5c978a0ull, 0xa2d3ebd21bf6ccd6ull},
    {"bmp", cFormat::R8, 17, 5, 0x3deb4464a3f743ddull, 0x960dd06885a1d06full},
    {"bmp", cFormat::Rgba8, 700, 500, 0x47394effb0532237ull, 0x727b56775d376cfdull},
    {"bmp", cFormat::R16, 9, 4, 0xb1ff5305e4a8f21bull, 0x3273d0966d8a659eull},
    {"tga", cFormat::Rgb8, 1, 1, 0x7d6db00af8d3374bull, 0xbfcf50f2293a4eb2ull},
    {"tga", cFormat::Rgba8, 17, 5, 0xd702368f30540d56ull, 0x0d3d9df812a0aac1ull},
    {"tga", cFormat::R8, 17, 5, 0x362a9601a61d9056ull, 0x960dd06885a1d06full},
    {"tga", cFormat::Rgba8, 700, 500, 0xf17f3043be99ea5eull, 0x53383355bbeb362dull},
    {"png", cFormat::Rgba8, 1, 1, 0x30be63a92091e1c3ull, 0x8a4d21ac1ae2a775ull},
    {"png", cFormat::Rgb8, 17, 5, 0x0e9c7fb4fc8cc2cdull, 0x12c194b9ac75612cull},
    {"png", cFormat::Rg8, 17, 5, 0x39e087480f8ec5d5ull, 0xfd4f05e6bb77fb14ull},
    {"png", cFormat::Rgba16, 33, 9, 0x5907317208b2140dull, 0x445fe7704cad0f65ull},
    {"png", cFormat::Rgba8, 700, 500, 0x9287a5f7514a9919ull, 0x53383355bbeb362dull},
    {"tif", cFormat::Rgba8, 1, 1, 0xae31d8e5b416cb8cull, 0x8a4d21ac1ae2a775ull},
    {"tif", cFormat::Rgb8, 17, 5, 0x2b31beb2c47ccf8eull, 0x12c194b9ac75612cull},
    {"tif", cFormat::R16, 17, 5, 0xe69bcdfa10104585ull, 0x2350a73ea01adc78ull},
    {"tif", cFormat::Rgba32f, 9, 4, 0xd8283f2dbb8f5653ull, 0x26ec24e78fb75110ull},
    {"tif", cFormat::Rgba8, 700, 500, 0x2dac9f67a31e05bdull, 0x53383355bbeb362dull},
    {"tiff", cFormat::Rg8, 17, 5, 0x3a382802a54e27e9ull, 0xfd4f05e6bb77fb14ull},
    {"exr", cFormat::Rgba8, 1, 1, 0x42e9121bec715418ull, 0xf7cb528772bc6fecull},
    {"exr", cFormat::R8, 17, 5, 0xaed55b2901a58df3ull, 0xc4b82eb32e6577c7ull},
    {"exr", cFormat::Rgb16, 17, 5, 0x17f05968df5ac3a9ull, 0x1993f119b2c7d964ull},
    {"exr", cFormat::Rgba32f, 33, 9, 0xb2fefccabc69fd62ull, 0xb4a2f37c8792ed17ull},
    {"exr", cFormat::Rgba8, 700, 500, 0xc3d4d882884b1c57ull, 0x5ce08c81d57cbb63ull},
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
        // And each file loads as it always did.
        cImage Back;
        ASSERT_TRUE(comms::cIO::LoadImage(Path.c_str(), &Back)) << Name;
        const std::string Loaded = std::string(cFormat::ToString(Back.Format)) + " " + std::to_string(Back.Width) + "x" +
                                   std::to_string(Back.Height) + " " +
                                   std::string(reinterpret_cast<const char *>(Back.Pixels),
                                               static_cast<size_t>(Back.GetMipMappedSize(0, 1)));
        std::snprintf(Line, sizeof Line, "%s: loaded 0x%016llxull", Name.c_str(),
                      static_cast<unsigned long long>(Fnv(Loaded)));
        EXPECT_EQ(Fnv(Loaded), c.Loaded) << Line;
    }
}
