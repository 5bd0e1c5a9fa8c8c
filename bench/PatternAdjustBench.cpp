// The colour adjustment of a 4096 x 4096 pattern with hue, brightness and gamma active, on 8
// threads, against OpenCV doing the same steps on 8 threads: BGR to HSV and back with the same
// hue shift (a lookup on the hue channel), a linear brightness step and a gamma lookup table.
#include "app/pens/TexturePattern.h"
#include "app/render/RgbaImage.h"
#include "app/utils/Threader.h"
#include "bench/BenchSupport.h"
#include "comms/image/cImage.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int Side = 4096;
constexpr int Threads = 8;
constexpr float HueShift = 45.0f, Brightness = 0.1f, Gamma = 1.4f;

TexturePattern &Pattern() {
    // The lambda runs on the first call alone, so both benchmarks read the same texels.
    static TexturePattern *p = [] {
        TexturePattern *t = new TexturePattern;
        comms::cImage Image;
        if (!CreateRgbaImage(Image, Side, Side)) {
            std::fprintf(stderr, "no image of %d x %d\n", Side, Side);
            std::exit(1);
        }
        uint32_t *w = reinterpret_cast<uint32_t *>(Image.GetPixels(0));
        for (int i = 0; i < Side * Side; i++) {
            w[i] = 0xFF000000u | (benchsupport::Mix(uint32_t(i)) & 0xFFFFFFu);
        }
        t->CreateFromImage(Image, false, "bench.png");
        t->Hue = HueShift, t->Brightness = Brightness, t->Gamma = Gamma;
        return t;
    }();
    return *p;
}

void Ours(benchmark::State &State) {
    Threader::SetProcessorCount(Threads);
    TexturePattern &t = Pattern();
    for (auto _ : State) {
        // Each pass starts from Texels rather than from the last result, so the adjustment does
        // not pile up over the iterations.
        t.ApplyHSLBC(t.Texels, false);
        benchmark::DoNotOptimize(t.AdjustedTexels);
    }
    State.SetItemsProcessed(State.iterations() * int64_t(Side) * Side);
}

void OpenCV(benchmark::State &State) {
    cv::setNumThreads(Threads);
    TexturePattern &t = Pattern();
    // Wraps the pattern's own memory without a copy, so the steps below write to other matrices.
    const cv::Mat Source(Side, Side, CV_8UC4, t.Texels);
    // The full-range hue runs 0..255 for 360 degrees.
    cv::Mat HueLut(1, 256, CV_8UC3), GammaLut(1, 256, CV_8UC1);
    for (int i = 0; i < 256; i++) {
        // 45 degrees is 45 * 256 / 360 = 32 steps, and the mask wraps the hue: 240 becomes 272 &
        // 255 = 16. Saturation and value map to themselves.
        HueLut.at<cv::Vec3b>(0, i) = cv::Vec3b(uchar((i + int(std::lround(HueShift * 256.0f / 360.0f))) & 255), uchar(i), uchar(i));
        // A level of 128 becomes 255 * (128 / 255)^1.4, about 97, while 0 and 255 stay.
        GammaLut.at<uchar>(0, i) = cv::saturate_cast<uchar>(255.0 * std::pow(i / 255.0, double(Gamma)));
    }
    // Kept outside the loop so that their buffers are allocated in the first iteration and reused.
    cv::Mat Hsv, Shifted, Bgr, Bright, Out;
    for (auto _ : State) {
        cv::cvtColor(Source, Hsv, cv::COLOR_BGR2HSV_FULL);
        cv::LUT(Hsv, HueLut, Shifted);
        cv::cvtColor(Shifted, Bgr, cv::COLOR_HSV2BGR_FULL);
        // Adds 100 * 0.1 = 10 levels to each channel with saturation, so 250 becomes 255; -1 keeps
        // the 8-bit depth.
        Bgr.convertTo(Bright, -1, 1.0, 100.0 * Brightness);
        cv::LUT(Bright, GammaLut, Out);
        benchmark::DoNotOptimize(Out.data);
    }
    State.SetItemsProcessed(State.iterations() * int64_t(Side) * Side);
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // Wall time is the measure because the work is spread over threads, and the main thread's CPU
    // time would miss the workers' share.
    benchmark::RegisterBenchmark("PatternAdjust/ApplyHSLBC", Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("PatternAdjust/OpenCV", OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
