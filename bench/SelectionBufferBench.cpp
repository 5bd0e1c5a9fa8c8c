// The selection's signed distance buffer of a 2,000-edge lasso whose box with the 64-pixel
// margins is 1920 x 1080, on 8 threads, against OpenCV's precise Euclidean distance transform of
// the rasterised inside and outside masks of the same size, on 8 threads. Before timing, the
// signs of the two are checked to agree away from the outline.
#include "app/tools/CurveBuffer.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int W = 1920, H = 1080, Edges = 2000;

// A wavy closed outline whose box is 64 .. W - 64 by 64 .. H - 64.
const DynArray<OneSelPoint, 15> &Lasso() {
    static DynArray<OneSelPoint, 15> *p = [] {
        std::vector<float> x(Edges), y(Edges);
        for (int k = 0; k < Edges; k++) {
            const double t = k * 2.0 * M_PI / Edges;
            const double r = 1.0 + 0.12 * std::sin(5 * t + 0.3) + 0.06 * std::sin(13 * t + 1.1);
            x[size_t(k)] = float(r * std::cos(t));
            y[size_t(k)] = float(r * std::sin(t));
        }
        const auto [x0, x1] = std::minmax_element(x.begin(), x.end());
        const auto [y0, y1] = std::minmax_element(y.begin(), y.end());
        const float lx = *x0, sx = (float(W - 128) + 0.5f) / (*x1 - *x0), ly = *y0,
                    sy = (float(H - 128) + 0.5f) / (*y1 - *y0);
        DynArray<OneSelPoint, 15> *a = new DynArray<OneSelPoint, 15>;
        for (int k = 0; k < Edges; k++) {
            OneSelPoint q;
            q.x = 64.0f + (x[size_t(k)] - lx) * sx;
            q.y = 64.0f + (y[size_t(k)] - ly) * sy;
            q.sx = q.sy = q.sz = 0.0f;
            a->Add(q);
        }
        return a;
    }();
    return *p;
}

// The inside mask of the outline over the W x H box, rasterised by OpenCV.
const cv::Mat &Inside() {
    static cv::Mat m = [] {
        cv::Mat a = cv::Mat::zeros(H, W, CV_8UC1);
        std::vector<cv::Point> Poly;
        const DynArray<OneSelPoint, 15> &l = Lasso();
        // Subpixel vertices (8 fraction bits), the grid's origin at the box corner.
        for (int k = 0; k < l.Count(); k++) {
            Poly.push_back(cv::Point(int(std::lround(l[k].x * 256)), int(std::lround(l[k].y * 256))));
        }
        const cv::Point *Pts = Poly.data();
        const int n = int(Poly.size());
        cv::fillPoly(a, &Pts, &n, 1, cv::Scalar(255), cv::LINE_8, 8);
        return a;
    }();
    return m;
}

bool SignsAgree() {
    tbb::global_control Threads(tbb::global_control::max_allowed_parallelism, 8);
    CurveBuffer b;
    b.CreateSignedCurveBuffer(Lasso(), false);
    if (b.Lx != W || b.Ly != H || b.X0 != 0 || b.Y0 != 0) {
        std::fprintf(stderr, "signed buffer of %d x %d at (%d, %d), not %d x %d at the origin\n", b.Lx, b.Ly, b.X0, b.Y0, W,
                     H);
        return false;
    }
    const cv::Mat &m = Inside();
    int Wrong = 0;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            const float d = b.Buf[x + y * W];
            if (std::fabs(d) > 2.0f && (d > 0) != (m.at<uint8_t>(y, x) != 0)) {
                Wrong++;
            }
        }
    }
    if (Wrong > 0) {
        std::fprintf(stderr, "%d cells away from the outline disagree on the side\n", Wrong);
    }
    return Wrong == 0;
}

void Ours(benchmark::State &State) {
    tbb::global_control Threads(tbb::global_control::max_allowed_parallelism, 8);
    CurveBuffer b;
    for (auto _ : State) {
        b.CreateSignedCurveBuffer(Lasso(), false);
        benchmark::DoNotOptimize(b.Buf);
    }
    State.SetItemsProcessed(State.iterations() * int64_t(W) * H);
}

void OpenCV(benchmark::State &State) {
    cv::setNumThreads(8);
    const cv::Mat &In = Inside();
    cv::Mat Out;
    cv::bitwise_not(In, Out);
    cv::Mat DIn, DOut;
    for (auto _ : State) {
        cv::distanceTransform(In, DIn, cv::DIST_L2, cv::DIST_MASK_PRECISE);
        cv::distanceTransform(Out, DOut, cv::DIST_L2, cv::DIST_MASK_PRECISE);
        benchmark::DoNotOptimize(DIn.data);
        benchmark::DoNotOptimize(DOut.data);
    }
    State.SetItemsProcessed(State.iterations() * int64_t(W) * H);
}

} // namespace

int main(int argc, char **argv) {
    if (!SignsAgree()) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("SelectionBuffer/Signed8Threads", Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("SelectionBuffer/OpenCVDistanceTransform8Threads", OpenCV)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
