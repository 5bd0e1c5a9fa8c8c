// Sampling a 1024 x 1024 multi-channel pen image at random places (bilinear, wrapped) against
// OpenCV's remap of a four-channel float image of the same size at the same coordinates, both on
// one thread. Before timing, the height, specular and erase channels are checked against the
// remap of the same values at places whose fractions OpenCV's interpolation table holds exactly.
#include "app/tools/MultiChannelPattern.h"
#include "bench/BenchSupport.h"
#include "comms/core/cVec4.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int Side = 1024;
constexpr int MapSide = 256;
constexpr int Samples = MapSide * MapSide;

MCLPattern &Pattern() {
    static MCLPattern *p = [] {
        MCLPattern *q = new MCLPattern;
        if (!q->CreateEmpty(Side, Side)) {
            std::fprintf(stderr, "no pattern of %d x %d\n", Side, Side);
            std::exit(1);
        }
        for (int i = 0; i < Side * Side; i++) {
            const uint32_t h = benchsupport::Mix(uint32_t(i));
            q->Texels[i] = {h, float(h & 0xFFF) / 4096.0f - 0.5f, float((h >> 12) & 0xFF) / 255.0f,
                            float((h >> 20) & 0xFF) / 255.0f};
        }
        return q;
    }();
    return *p;
}

// The pattern's colour bytes and channels as one four-channel float image each way OpenCV
// samples them: (depth, specular, erase, opacity).
const cv::Mat &Image() {
    static cv::Mat m = [] {
        cv::Mat a(Side, Side, CV_32FC4);
        const MCLPattern &p = Pattern();
        for (int y = 0; y < Side; y++) {
            cv::Vec4f *Row = a.ptr<cv::Vec4f>(y);
            for (int x = 0; x < Side; x++) {
                const MCLTexel &t = p.Texels[y * Side + x];
                Row[x] = cv::Vec4f(t.Depth, t.Specular, t.Erase, float(t.Color >> 24) / 255.0f);
            }
        }
        return a;
    }();
    return m;
}

struct Places {
    std::vector<float> u, v;
    cv::Mat MapX, MapY;
};

Places MakePlaces(bool OnTheTable) {
    Places p;
    // remap's output is limited to sides under 32,768: the samples lie in a square map.
    p.MapX.create(MapSide, MapSide, CV_32FC1);
    p.MapY.create(MapSide, MapSide, CV_32FC1);
    for (int i = 0; i < Samples; i++) {
        const uint32_t a = benchsupport::Mix(uint32_t(2 * i + 1)), b = benchsupport::Mix(uint32_t(2 * i + 2));
        float x = float(a % (Side * 1024)) / 1024.0f, y = float(b % (Side * 1024)) / 1024.0f;
        if (OnTheTable) {
            x = std::floor(x * 32.0f) / 32.0f;
            y = std::floor(y * 32.0f) / 32.0f;
        }
        p.u.push_back(x / Side);
        p.v.push_back(y / Side);
        p.MapX.at<float>(i / MapSide, i % MapSide) = x;
        p.MapY.at<float>(i / MapSide, i % MapSide) = y;
    }
    return p;
}

const Places &Random() {
    static Places p = MakePlaces(false);
    return p;
}

bool Agrees() {
    cv::setNumThreads(1);
    const Places p = MakePlaces(true);
    cv::Mat Out;
    cv::remap(Image(), Out, p.MapX, p.MapY, cv::INTER_LINEAR, cv::BORDER_WRAP);
    for (int i = 0; i < Samples; i++) {
        comms::cVec4 Colour, Channels;
        Pattern().GetPoint(p.u[i], p.v[i], Colour, Channels, 0.0f);
        const cv::Vec4f r = Out.at<cv::Vec4f>(i / MapSide, i % MapSide);
        const float Want[4] = {r[0], r[1], r[2], r[3]};
        const float Got[4] = {Channels[0], Channels[1], Channels[2], Colour[3]};
        for (int c = 0; c < 4; c++) {
            if (std::fabs(Want[c] - Got[c]) > 1e-4f) {
                std::fprintf(stderr, "sample %d channel %d: ours %g, OpenCV %g\n", i, c, Got[c], Want[c]);
                return false;
            }
        }
    }
    return true;
}

void Ours(benchmark::State &State) {
    const Places &p = Random();
    MCLPattern &Pen = Pattern();
    for (auto _ : State) {
        float Sum = 0;
        for (int i = 0; i < Samples; i++) {
            comms::cVec4 Colour, Channels;
            Pen.GetPoint(p.u[i], p.v[i], Colour, Channels, 0.0f);
            Sum += Colour[3] + Channels[0];
        }
        benchmark::DoNotOptimize(Sum);
    }
    State.SetItemsProcessed(State.iterations() * Samples);
}

void OpenCV(benchmark::State &State) {
    cv::setNumThreads(1);
    const Places &p = Random();
    cv::Mat Out;
    for (auto _ : State) {
        cv::remap(Image(), Out, p.MapX, p.MapY, cv::INTER_LINEAR, cv::BORDER_WRAP);
        benchmark::DoNotOptimize(Out.data);
    }
    State.SetItemsProcessed(State.iterations() * Samples);
}

} // namespace

int main(int argc, char **argv) {
    if (!Agrees()) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("PenPattern/GetPoint", Ours)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("PenPattern/OpenCVRemap", OpenCV)->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
