// Covered pixels per second of the scan-line and edge-function rasterisers against the GL
// driver (llvmpipe on one thread) drawing the same million small triangles into an offscreen
// target. Compare the pixels_per_second counters (wall time: the driver draws on its own thread).
#include "app/layers/raster/RasterOp.h"
#include "app/layers/raster/RasterOpGeo.h"
#include "tests/app/layers/raster/GLCoverage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

using comms::cVec3;

namespace {

constexpr int Triangles = 1000000, Target = 2048;

// Triangles of about 20 pixels anywhere in the target, x, y pairs.
const std::vector<float> &Xy() {
    static const std::vector<float> v = [] {
        std::mt19937 Rng(73);
        std::uniform_real_distribution<float> Pos(8.0f, Target - 8.0f), Angle(0.0f, 6.2831853f);
        std::vector<float> r;
        r.reserve((size_t)Triangles * 6);
        for (int i = 0; i < Triangles; i++) {
            const float cx = Pos(Rng), cy = Pos(Rng), a = Angle(Rng);
            // An equilateral triangle of circumradius 3.9 covers about 20 pixels.
            for (int k = 0; k < 3; k++) {
                r.push_back(cx + 3.9f * std::cos(a + k * 2.0943951f));
                r.push_back(cy + 3.9f * std::sin(a + k * 2.0943951f));
            }
        }
        return r;
    }();
    return v;
}

template <class Base> struct Count : Base {
    int64_t Pixels = 0;
    void OnPoint(int, int, float, float, float) override { Pixels++; }
};

template <class Base> void Run(benchmark::State &State) {
    const std::vector<float> &v = Xy();
    int64_t Pixels = 0;
    for (auto _ : State) {
        Count<Base> r;
        for (size_t i = 0; i < v.size(); i += 6) {
            r.Rasterize(cVec3(v[i], v[i + 1], 0.5f), cVec3(v[i + 2], v[i + 3], 0.5f), cVec3(v[i + 4], v[i + 5], 0.5f));
        }
        benchmark::DoNotOptimize(r.Pixels);
        Pixels += r.Pixels;
    }
    State.counters["pixels_per_second"] = benchmark::Counter((double)Pixels, benchmark::Counter::kIsRate);
    State.counters["pixels_per_triangle"] = (double)Pixels / ((double)State.iterations() * Triangles);
}

void BM_RasterOp(benchmark::State &State) { Run<RasterOp>(State); }
void BM_RasterOpGeo(benchmark::State &State) { Run<RasterOpGeo>(State); }

void BM_Llvmpipe(benchmark::State &State) {
    // One rasteriser thread, to compare with ours on one thread.
    setenv("LP_NUM_THREADS", "1", 1);
    static rastertest::GLCoverage Gl(Target);
    static const bool Up = Gl.Init();
    if (!Up) {
        State.SkipWithError("no GL context");
        return;
    }
    const std::vector<float> &v = Xy();
    int64_t Pixels = 0;
    for (auto _ : State) {
        Pixels += (int64_t)Gl.Draw(v); // waits for the sample count, so the draw has finished
    }
    State.counters["pixels_per_second"] = benchmark::Counter((double)Pixels, benchmark::Counter::kIsRate);
    State.counters["pixels_per_triangle"] = (double)Pixels / ((double)State.iterations() * Triangles);
}

} // namespace

BENCHMARK(BM_RasterOp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RasterOpGeo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Llvmpipe)->Unit(benchmark::kMillisecond)->UseRealTime();
