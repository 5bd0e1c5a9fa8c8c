// A 4096 x 4096 height image made into an Rgba8 normal map.
#include "comms/image/cImage.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// One item is one pixel, so the rate reads as pixels a second over the whole 4096 x 4096 image.
void BM_ToNormalMap_4096_Rgba8(benchmark::State &State) {
    const int Size = 4096;
    comms::cImage Heights(comms::cFormat::R8, Size, Size, 1, 1);
    for (int y = 0; y < Size; y++) {
        for (int x = 0; x < Size; x++) {
            // The wave stays between 7 and 247, so the cast to a byte cannot overflow.
            Heights.Pixels[int64_t(y) * Size + x] =
                static_cast<unsigned char>(127 + 120 * std::sin(x * 0.013f) * std::cos(y * 0.021f));
        }
    }
    for (auto _ : State) {
        // ToNormalMap works on the image it is called on, so each pass starts from a new copy; the
        // copying is timed too.
        comms::cImage Image(Heights);
        Image.ToNormalMap(comms::cFormat::Rgba8, 1.0f, false);
        benchmark::DoNotOptimize(Image.Pixels);
    }
    State.SetItemsProcessed(State.iterations() * int64_t(Size) * Size);
}
BENCHMARK(BM_ToNormalMap_4096_Rgba8)->Unit(benchmark::kMillisecond);

} // namespace
