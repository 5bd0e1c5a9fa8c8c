// The gamma adjustment of a 4096 x 4096 texel layer against ImageMagick's "-evaluate pow" on the
// same pixels, both on one thread (the adjustment runs on the main thread). Before timing, the
// gamma and RGB adjustments are checked against "-evaluate pow" and "-evaluate multiply" on the
// exported layer image: every channel must agree within 1.
#include "app/layers/LayerOps.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/PolyMesh.h"
#include "bench/BenchSupport.h"
#include "tests/app/paintmesh/LayerMagick.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int Side = 4096;
constexpr float Gamma = 2.2f;

// PMS with layers 0 and 1 (current) and one per-texel store whose every tile holds layer 1.
ModelPointsScope *Store() {
    static ModelPointsScope *s = [] {
        CPMS = &PMS;
        PMS.AddLayer(false, -1, 0);
        PMS.AddLayer(true, -1, 1);
        MRenderTarget *rt = new MRenderTarget;
        PMS.RenderTargets.Add(rt);
        ModelPointsScope *p = new ModelPointsScope;
        rt->PaintStore = p;
        p->SizeX = Side;
        p->SizeY = Side;
        p->Mesh = &PMS;
        OneLayerInfo *L = PMS.GetLayer(1);
        for (int ty = 0; ty < Side / 16; ty++) {
            for (int tx = 0; tx < Side / 16; tx++) {
                MapQuadRef r;
                p->GetQuadRef(r, tx * 16, ty * 16, true, false, false);
                for (LayersSumm &Sum : r.Tile->Summ) {
                    Sum.Code = WithTexelKind(0, 1);
                }
                LayerQuad *B = r.Tile->GetLayerRef(&PMS, L, true);
                for (int i = 0; i < 256; i++) {
                    B->Points[i].Color = 0xFF000000u | (benchsupport::Mix(uint32_t((ty * 256 + tx) * 256 + i)) & 0xFFFFFFu);
                }
            }
        }
        return p;
    }();
    return s;
}

// The layer as an image (0xAARRGGBB words, top row first).
std::vector<uint32_t> Export() {
    std::vector<uint32_t> Image(size_t(Side) * Side);
    Store()->ExportLayerColor(Image.data(), 1);
    return Image;
}

// ImageMagick's evaluation of the words' colour channels; the words come back in the same order.
std::vector<uint32_t> MagickEvaluate(const std::vector<uint32_t> &In, bool Pow, double Value) {
    std::vector<uint32_t> Out(In.size());
    void *i = MagickImageFrom(In.data(), Side, Side);
    MagickEvaluateColour(i, Pow, Value);
    MagickPixels(i, Side, Side, Out.data());
    MagickFree(i);
    return Out;
}

int MaxDifference(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    int m = 0;
    for (size_t i = 0; i < a.size(); i++) {
        for (int c = 0; c < 3; c++) {
            const int d = std::abs(int((a[i] >> (8 * c)) & 0xFF) - int((b[i] >> (8 * c)) & 0xFF));
            m = d > m ? d : m;
        }
    }
    return m;
}

// Runs once before the benchmarks: both adjustments against ImageMagick on the exported layer.
void CheckAgreement() {
    const std::vector<uint32_t> Before = Export();
    CorrectGamma g;
    g.Gamma = Gamma;
    g.Apply();
    const int dg = MaxDifference(Export(), MagickEvaluate(Before, true, Gamma));
    const std::vector<uint32_t> Mid = Export();
    CorrectRGB rgb;
    rgb.DeltaR = rgb.DeltaG = rgb.DeltaB = 50.0f;
    rgb.Apply();
    const int dm = MaxDifference(Export(), MagickEvaluate(Mid, false, 0.5));
    std::fprintf(stderr, "largest channel difference to ImageMagick: pow %d, multiply %d\n", dg, dm);
    if (dg > 1 || dm > 1) {
        std::fprintf(stderr, "the adjustments disagree with ImageMagick by more than 1\n");
        std::exit(1);
    }
}

// The agreement check, once, before the first timing.
void Checked() {
    static const bool Done = (CheckAgreement(), true);
    (void)Done;
}

void BM_LayerGamma_ours(benchmark::State &State) {
    Checked();
    CorrectGamma Op;
    Op.Gamma = Gamma;
    for (auto _ : State) {
        Op.Apply();
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * Side * Side);
}

void BM_LayerGamma_magick(benchmark::State &State) {
    Checked();
    const std::vector<uint32_t> Pixels = Export();
    void *i = MagickImageFrom(Pixels.data(), Side, Side);
    for (auto _ : State) {
        MagickEvaluateColour(i, true, Gamma);
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * Side * Side);
    MagickFree(i);
}

} // namespace

BENCHMARK(BM_LayerGamma_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LayerGamma_magick)->Unit(benchmark::kMillisecond)->UseRealTime();
