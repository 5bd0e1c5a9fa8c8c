// The clone and smudge per-texel kernels over 200,000 texels a frame on one thread, sampling
// a filled screen cache, against OpenImageIO's bilinear warp of the same number of 4-channel
// pixels; the plane tool's flattening kernel against its multiply-add. Goal: at least 0.25x
// the library's throughput for each.
#include "app/layers/ModPointInfo.h"
#include "app/layers/ModelPointsScope.h"
#include "app/painttools/CloneTool.h"
#include "app/painttools/PlaneTool.h"
#include "app/painttools/Smudge.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"

#include <OpenImageIO/Imath.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

using comms::cVec2;
using comms::cVec3;
using GP = GeneralPen;

namespace {

constexpr int W = 500, H = 400; // 200,000 texels

// The inputs of one frame, one slot per texel in three parallel arrays. They are built once per
// benchmark and not refilled between iterations, so whatever a kernel writes into a slot is what
// the next frame starts from.
struct Texels {
    std::vector<LayersSumm> Sums;
    std::vector<OneLayerPoint2D> Layer, Start;
    Texels() : Sums(W * H), Layer(W * H), Start(W * H) {
        uint32_t s = 12345;
        for (int i = 0; i < W * H; i++) {
            // A linear congruential step from a fixed seed, so every run sees the same texels. The
            // top byte divided by 64 gives a first value from 0 to about 3.98, and the OR keeps
            // the top byte of the second at 192 or more.
            s = s * 1664525u + 1013904223u;
            Layer[i] = OneLayerPoint2D{float(s >> 24) / 64.0f, s | 0xC0000000u, 0, uint8_t(s >> 8)};
            Start[i] = Layer[i];
            Sums[i] = LayersSumm{};
            // One texel in three is partly frozen, so the kernels meet both frozen and unfrozen
            // input.
            Sums[i].Freeze = uint16_t(i % 3 == 0 ? 20000 : 0);
        }
    }
    // Points r at slot i without copying the layer data, so this object must outlive r's use. The
    // pen coordinates stay inside -1 to 1: column 0 gives -0.95, column 250 gives 0 and column 499
    // gives about 0.946.
    void At(ModPointInfoPL &r, int i) {
        r.Texel = &Sums[i];
        r.LayerTexel = &Layer[i];
        r.HistoryTexel = &Start[i];
        r.PenX = 1.9f * (float(i % W) / float(W) - 0.5f);
        r.PenY = 1.9f * (float(i / W) / float(H) - 0.5f);
        r.X = i % W;
        r.Y = i / W;
        r.Pos = cVec3(float(r.X), float(r.Y), 0.0f);
        r.Normal = cVec3(0.0f, 0.0f, 1.0f);
    }
};

// A cache of W + 32 x H + 32 pixels in the UV view's mapping, every cell rendered.
void FillCache(PixStorage &Buffer) {
    Buffer.Clear();
    Buffer.UVMode = true;
    uint32_t s = 777;
    // The 32 pixels beyond W and H keep filled cache under samples shifted to the high side: 499 +
    // 12.5 = 511.5 is still below 532.
    for (int y = 0; y < H + 32; y++) {
        for (int x = 0; x < W + 32; x++) {
            s = s * 1664525u + 1013904223u;
            *Buffer.GetPix0(unsigned(x), unsigned(y)) =
                PixCell{float(s >> 24) / 128.0f, 0.0f, cVec3(float(s & 255), float((s >> 8) & 255), float((s >> 16) & 255)),
                        float((s >> 4) & 255), 0.75f};
        }
    }
    // Covers the margin too, at 32 pixels to a cell. (400 + 31) / 32 = 13, so rows 0 to 13 reach
    // pixel 447, past the last one at 431; columns 0 to 16 reach 543, past 531. A cell that the
    // fill did not create is skipped.
    for (int cy = 0; cy <= (H + 31) / 32; cy++) {
        for (int cx = 0; cx <= (W + 31) / 32; cx++) {
            if (CellInfo **c = Buffer.Cells.get(bi_DWORD{uint32_t(cx), uint32_t(cy)})) {
                (*c)->Valid.store(true);
            }
        }
    }
}

// Pen state is global, so each kernel benchmark sets it again instead of depending on which one
// ran before.
void Pen() {
    GP::CurrentShapePtr = nullptr;
    for (bool &c : GP::EnableChannel) {
        c = true;
    }
    SurfaceModificator::Pressure = 1;
}

// The kernel is a template argument, so each instantiation calls one function fixed at compile
// time and not through a run-time pointer. The cost of At is part of the measured time.
template <float (*Fn)(float, ModPointInfoPL &, float, float)> void Run(benchmark::State &State, Texels &T) {
    ModPointInfoPL r;
    for (auto _ : State) {
        float Sum = 0;
        for (int i = 0; i < W * H; i++) {
            T.At(r, i);
            Sum += Fn(1.0f, r, 1.0f, 1.0f);
        }
        // Uses the sum of all the results, so the compiler cannot drop the kernel calls.
        benchmark::DoNotOptimize(Sum);
    }
    State.SetItemsProcessed(State.iterations() * int64_t(W) * H);
}

void BM_CloneTexels(benchmark::State &State) {
    Pen();
    FillCache(CloneTool::PBUFF);
    CloneTool::CloneType = CloneTool::CLONE_TRANSLATE;
    CloneTool::Dx = 12.5f;
    CloneTool::Dy = 7.25f;
    CloneTool::ColorOpacity = 0.8f;
    Texels T;
    Run<CloneTool::ModifyPointPL>(State, T);
    // The cache is static, so it would otherwise stay filled after this benchmark ends.
    CloneTool::PBUFF.Clear();
}

void BM_SmudgeTexels(benchmark::State &State) {
    Pen();
    FillCache(SmudgeTool::PBUFF);
    SmudgeTool::WorkMode = 0;
    SmudgeShiftDir = cVec2(-3.0f, 1.5f);
    Texels T;
    // Each frame of a stroke meets the points the earlier frames made.
    MovDir.reset();
    Run<SmudgeTool::ModifyPointPL>(State, T);
    MovDir.reset();
    SmudgeTool::PBUFF.Clear();
}

void BM_PlaneTexels(benchmark::State &State) {
    Pen();
    PlaneTool::avgN = cVec3(0.0f, 0.0f, 1.0f);
    PlaneTool::avgS = 1.0f;
    PlaneTool::CutMode = false;
    PlaneTool::DepthM = 1.0f;
    PlaneTool::Degree = 0.5f;
    Texels T;
    Run<PlaneTool::ModifyPoint2PL>(State, T);
}

OIIO::ImageBuf Picture() {
    OIIO::ImageBuf b(OIIO::ImageSpec(W, H, 4, OIIO::TypeDesc::UINT8));
    const float c[4] = {0.3f, 0.6f, 0.2f, 0.8f};
    OIIO::ImageBufAlgo::fill(b, c);
    return b;
}

void BM_ImageWarp(benchmark::State &State) {
    const OIIO::ImageBuf A = Picture();
    // Already has the size and format of the source, so the library writes into existing pixels
    // and does not allocate inside the loop.
    OIIO::ImageBuf Out = Picture();
    // A translation by a fraction of a pixel, so every sample is a bilinear blend (the library
    // names its bilinear filter "triangle", of width 2).
    const Imath::M33f M(1, 0, 0, 0, 1, 0, 12.5f, 7.25f, 1);
    for (auto _ : State) {
        // The empty region means the whole image and the last argument holds the library to one
        // thread, like the kernels. A range-based benchmark loop does not end by itself on
        // SkipWithError, hence the break.
        if (!OIIO::ImageBufAlgo::warp(Out, A, M, "triangle", 2.0f, false, OIIO::ImageBuf::WrapBlack, {}, 1)) {
            State.SkipWithError("warp failed");
            break;
        }
        benchmark::DoNotOptimize(Out.localpixels());
    }
    State.SetItemsProcessed(State.iterations() * int64_t(W) * H);
}

void BM_ImageMad(benchmark::State &State) {
    const OIIO::ImageBuf A = Picture();
    OIIO::ImageBuf Out = Picture();
    // Colour passes through unchanged while alpha is scaled and shifted: 0.8 * 0.5 + 0.1 = 0.5.
    const float Mul[4] = {1, 1, 1, 0.5f}, Add[4] = {0, 0, 0, 0.1f};
    for (auto _ : State) {
        OIIO::ImageBufAlgo::mad(Out, A, Mul, Add, {}, 1);
        benchmark::DoNotOptimize(Out.localpixels());
    }
    State.SetItemsProcessed(State.iterations() * int64_t(W) * H);
}

} // namespace

BENCHMARK(BM_CloneTexels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmudgeTexels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageWarp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneTexels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageMad)->Unit(benchmark::kMillisecond);
