// The sketch's silhouette distance field of a 2048 x 2048 image (a wavy blob) against OpenCV's
// precise Euclidean distance transform of the inside and outside masks of the same image, both
// on the calling thread.
#include "app/MC/voxel/Sketch.h"
#include "app/pens/TexturePattern.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

namespace {

// Both benchmarks measure one image, which Image() paints on first use and keeps for the rest of
// the process; each fetches it before its timed loop, so the painting is not timed. The sketch
// side passes the texture straight to CreateDistanceField, while the OpenCV side first splits it
// into two complementary byte masks and transforms each.
constexpr int W = 2048;

// The edge radius changes with the angle but stays between 700 * 0.8 = 560 and 700 * 1.2 = 840, so
// the blob keeps clear of the image border. At angle 0 it is 700: on the middle row x = 1723 is
// inside and x = 1724 is not.
bool Inside(int x, int y) {
    const double dx = x - 1024.0, dy = y - 1024.0;
    const double t = std::atan2(dy, dx);
    return std::hypot(dx, dy) < 700.0 * (1.0 + 0.15 * std::sin(5 * t) + 0.05 * std::sin(17 * t));
}

TexturePattern &Image() {
    static TexturePattern *t = [] {
        auto *p = new TexturePattern;
        p->Width = p->Height = W;
        p->Texels = new uint32_t[size_t(W) * W];
        for (int y = 0; y < W; y++) {
            for (int x = 0; x < W; x++) {
                p->Texels[size_t(y) * W + x] = Inside(x, y) ? 0xFFFFFFFFu : 0xFF000000u;
            }
        }
        return p;
    }();
    return *t;
}

void BM_SketchDistanceField(benchmark::State &State) {
    TexturePattern &t = Image();
    std::vector<float> Out(size_t(W) * W);
    for (auto _ : State) {
        CreateDistanceField(&t, Out.data(), 1.0f, 1.0f);
        benchmark::DoNotOptimize(Out.data());
    }
}
BENCHMARK(BM_SketchDistanceField)->Unit(benchmark::kMillisecond);

void BM_OpenCvDistanceTransform(benchmark::State &State) {
    cv::setNumThreads(1);
    TexturePattern &t = Image();
    cv::Mat In(W, W, CV_8U), Out(W, W, CV_8U);
    for (int y = 0; y < W; y++) {
        for (int x = 0; x < W; x++) {
            // Bit 15 tells white from black; alpha is full in both. The transform measures from a
            // nonzero pixel to the nearest zero one, so In gives the depth inside the blob and Out
            // the distance outside it.
            const bool b = (t.Texels[size_t(y) * W + x] & 0x8000u) != 0;
            In.at<uint8_t>(y, x) = b ? 255 : 0;
            Out.at<uint8_t>(y, x) = b ? 0 : 255;
        }
    }
    cv::Mat DIn, DOut;
    for (auto _ : State) {
        cv::distanceTransform(In, DIn, cv::DIST_L2, cv::DIST_MASK_PRECISE);
        cv::distanceTransform(Out, DOut, cv::DIST_L2, cv::DIST_MASK_PRECISE);
        benchmark::DoNotOptimize(DIn.data);
        benchmark::DoNotOptimize(DOut.data);
    }
}
BENCHMARK(BM_OpenCvDistanceTransform)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
