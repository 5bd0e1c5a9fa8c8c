// Rendering a 4096 x 4096 pattern through a 64 x 64 warp grid against OpenCV's remap of the same
// texels through the same offsets as pixel maps (bilinear, wrapped), both on one thread. The maps
// are made once, outside the timing; before timing the two results are held within one level.
#include "app/pens/TexturePattern.h"
#include "app/tools/DistortedGrid.h"
#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The pattern repeats every 512 texels and 4096 holds eight whole periods, so the wrapped border
// joins without a jump.
constexpr int Side = 4096;
constexpr int Nodes = 64;

TexturePattern &Pattern() {
    static TexturePattern *p = [] {
        TexturePattern *t = new TexturePattern;
        t->Width = t->Height = Side;
        t->Texels = new uint32_t[size_t(Side) * Side];
        for (int y = 0; y < Side; y++) {
            for (int x = 0; x < Side; x++) {
                // Smooth enough that fixed-point filtering agrees within a level.
                const double a = 2 * M_PI * x / 512, b = 2 * M_PI * y / 512;
                // The result stays within 28 to 228, so no level spills out of its byte when the
                // three are shifted into the texel.
                const auto Level = [](double v) { return uint32_t(std::lround(127.5 + 100 * v)); };
                t->Texels[size_t(y) * Side + x] =
                    0xFF000000u | Level(std::sin(a)) << 16 | Level(std::cos(b)) << 8 | Level(std::sin(a + b));
            }
        }
        return t;
    }();
    return *p;
}

DistortedGrid &Grid() {
    static DistortedGrid *g = [] {
        DistortedGrid *d = new DistortedGrid(Nodes);
        for (int i = 0; i < Nodes * Nodes; i++) {
            // One hash feeds both offsets, its low half x and its high half y. A half of 0 gives
            // -0.01 and 65535 gives 0.01, a shift of up to 40.96 texels at this size.
            const uint32_t h = benchsupport::Mix(uint32_t(i));
            d->Nodes[i] = comms::cVec2(float(h & 0xFFFF) / 65535.0f * 0.02f - 0.01f,
                                       float(h >> 16) / 65535.0f * 0.02f - 0.01f);
        }
        return d;
    }();
    return *g;
}

struct Maps {
    cv::Mat X, Y;
};

const Maps &PixelMaps() {
    static Maps m = [] {
        Maps r;
        r.X.create(Side, Side, CV_32FC1);
        r.Y.create(Side, Side, CV_32FC1);
        for (int y = 0; y < Side; y++) {
            for (int x = 0; x < Side; x++) {
                // The grid works in fractions of the side while remap wants absolute pixels: at x
                // = 1024 an offset of 0.01 gives 1024 + 40.96 - 0.5 = 1064.46.
                const comms::cVec2 d = Grid().GetDistortion(float(x) / Side, float(y) / Side);
                // The sampler's half-texel shift.
                r.X.at<float>(y, x) = float(x) + d.x * Side - 0.5f;
                r.Y.at<float>(y, x) = float(y) + d.y * Side - 0.5f;
            }
        }
        return r;
    }();
    return m;
}

// The Mat borrows the texels without copying or owning them, which works because the pattern is
// never deleted.
cv::Mat Source() { return cv::Mat(Side, Side, CV_8UC4, Pattern().Texels); }

bool Agrees() {
    cv::setNumThreads(1);
    TexturePattern &t = Pattern();
    Grid().RenderGrid(t);
    cv::Mat Out;
    cv::remap(Source(), Out, PixelMaps().X, PixelMaps().Y, cv::INTER_LINEAR, cv::BORDER_WRAP);
    // remap allocates Out afresh here, so its rows have no padding and one running index serves
    // both images.
    for (size_t i = 0; i < size_t(Side) * Side; i++) {
        for (int k = 0; k < 4; k++) {
            // Byte k in memory is bits 8k and up of the texel on a little-endian machine.
            const int a = int((t.WarpedTexels[i] >> (8 * k)) & 0xFF), b = int(Out.data[4 * i + k]);
            if (std::abs(a - b) > 1) {
                std::fprintf(stderr, "texel %zu byte %d: ours %d, OpenCV %d\n", i, k, a, b);
                return false;
            }
        }
    }
    return true;
}

void Ours(benchmark::State &State) {
    TexturePattern &t = Pattern();
    DistortedGrid &g = Grid();
    for (auto _ : State) {
        g.RenderGrid(t);
        benchmark::DoNotOptimize(t.WarpedTexels);
    }
    State.SetItemsProcessed(State.iterations() * int64_t(Side) * Side);
}

void OpenCV(benchmark::State &State) {
    cv::setNumThreads(1);
    const cv::Mat In = Source();
    // Kept outside the loop so that remap reuses the buffer after the first pass.
    cv::Mat Out;
    for (auto _ : State) {
        cv::remap(In, Out, PixelMaps().X, PixelMaps().Y, cv::INTER_LINEAR, cv::BORDER_WRAP);
        benchmark::DoNotOptimize(Out.data);
    }
    State.SetItemsProcessed(State.iterations() * int64_t(Side) * Side);
}

} // namespace

int main(int argc, char **argv) {
    // Runs first for two reasons: a disagreement ends the program before anything is timed, and
    // the pattern, grid and maps are all built here, so no benchmark pays for them.
    if (!Agrees()) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("WarpGrid/RenderGrid", Ours)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("WarpGrid/OpenCVRemap", OpenCV)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
