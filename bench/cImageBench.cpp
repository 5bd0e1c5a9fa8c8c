// DXT compression of a 2048 x 2048 picture, and resizing and mip chains of 4096 x 4096 RGBA.
#include "comms/image/cImage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

namespace {

using comms::cFormat;
using comms::cImage;

// Fills a Size x Size picture that is the same on every run, because Seed starts at 1 each time.
// The channels hold a ramp along x, a sine wave, a ramp along y and an x ^ y pattern. v has four
// entries, so Format may have at most 4 bytes per pixel; with 3 the last pattern is left out.
cImage Picture(cFormat::Enum Format, int Size) {
    cImage Image(Format, Size, Size, 1, 1);
    const int Bpp = cFormat::BytesPerPixel(Format);
    unsigned int Seed = 1;
    for (int y = 0; y < Size; y++) {
        for (int x = 0; x < Size; x++) {
            unsigned char *p = Image.Pixels + (static_cast<int64_t>(y) * Size + x) * Bpp;
            Seed = Seed * 1664525u + 1013904223u;
            // The top four bits give 0 to 15, so the noise is -8 to 7. Where the ramp is 0, a
            // noise of -8 is clamped to 0; without the clamp the byte would wrap to 248.
            const int Noise = static_cast<int>(Seed >> 28) - 8;
            const int v[4] = {x * 255 / Size, static_cast<int>(127 + 120 * std::sin(x * 0.01f + y * 0.02f)),
                              y * 255 / Size, (x ^ y) & 255};
            for (int k = 0; k < Bpp; k++) {
                p[k] = static_cast<unsigned char>(std::clamp(v[k] + Noise, 0, 255));
            }
        }
    }
    return Image;
}

void BM_Compress(benchmark::State &State, cFormat::Enum Format) {
    const cImage Source = Picture(Format, 2048);
    for (auto _ : State) {
        // Compress works in place, so each round needs a fresh copy, and the time of that copy is
        // part of the result.
        cImage Image(Source);
        Image.Compress();
        benchmark::DoNotOptimize(Image.Pixels);
    }
    State.SetItemsProcessed(State.iterations() * 2048 * 2048);
}
BENCHMARK_CAPTURE(BM_Compress, Dxt1_2048, cFormat::Rgb8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Compress, Dxt5_2048, cFormat::Rgba8)->Unit(benchmark::kMillisecond);

void BM_Uncompress_Dxt5_2048(benchmark::State &State) {
    cImage Source = Picture(cFormat::Rgba8, 2048);
    // Packed once, before the timing starts; the loop then copies the packed picture and times
    // that copy plus the unpacking.
    Source.Compress();
    for (auto _ : State) {
        cImage Image(Source);
        Image.Uncompress();
        benchmark::DoNotOptimize(Image.Pixels);
    }
    State.SetItemsProcessed(State.iterations() * 2048 * 2048);
}
BENCHMARK(BM_Uncompress_Dxt5_2048)->Unit(benchmark::kMillisecond);

void BM_Resize_Rgba8_4096(benchmark::State &State) {
    const cImage Source = Picture(cFormat::Rgba8, 4096);
    // 2048 is an exact halving of the source, 3000 a ratio of about 1.37 that doesn't line up with
    // whole pixels.
    const int To = static_cast<int>(State.range(0));
    for (auto _ : State) {
        cImage Image(Source);
        Image.Resize(To, To);
        benchmark::DoNotOptimize(Image.Pixels);
    }
}
BENCHMARK(BM_Resize_Rgba8_4096)->Arg(2048)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_MipChain_Rgba8_4096(benchmark::State &State) {
    const cImage Source = Picture(cFormat::Rgba8, 4096);
    for (auto _ : State) {
        cImage Image(Source);
        Image.CreateMipMaps(100);
        benchmark::DoNotOptimize(Image.Pixels);
    }
}
BENCHMARK(BM_MipChain_Rgba8_4096)->Unit(benchmark::kMillisecond);

} // namespace
