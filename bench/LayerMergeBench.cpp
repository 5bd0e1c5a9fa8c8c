// Merging the visible layers of a 4096 x 4096 per-texel store (8 layers on every tile, every
// tile's composite out of date as after painting) against another image library's "over"
// chaining 8 layers of the same size, both on all hardware threads.
#include "app/layers/ModelPointsScope.h"
#include "app/layers/OneLayerInfo.h"
#include "app/paintmesh/PolyMesh.h"
#include "bench/BenchSupport.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Both benchmarks take their texels from TexelColor, so the store and the images start from the
// same colours and coverages. Scene fills the store once, tile by tile, and is kept for later
// calls; the image side builds its eight buffers on each call, ahead of its timed loop. CPMS
// points at the scene's own mesh while that mesh is filled or merged and goes back to PMS
// afterwards.
constexpr int Side = 4096;
constexpr int Layers = 8;

using benchsupport::Mix;

// The colour word of texel (x, y) on layer l: opaque on the base, otherwise up to 80% coverage.
uint32_t TexelColor(int x, int y, int l) {
    const uint32_t h = Mix(uint32_t((y * Side + x) * 131 + l * 7919));
    // Integer scaling of the top hash byte: 255 gives 204 and 100 gives 80, so no upper layer is
    // fully opaque and the layers below still contribute.
    const uint32_t a = l == 0 ? 255u : (h >> 24) * 4u / 5u;
    return (h & 0xFFFFFFu) | (a << 24);
}

struct Scene {
    PolyMesh Mesh;
    ModelPointsScope *Store = nullptr; // owned by the render target
    Scene() {
        CPMS = &Mesh;
        for (int l = 0; l < Layers; l++) {
            Mesh.AddLayer(l == 1, -1, -1);
        }
        MRenderTarget *rt = new MRenderTarget;
        Mesh.RenderTargets.Add(rt);
        Store = new ModelPointsScope;
        rt->PaintStore = Store;
        Store->SizeX = Store->SizeY = Side;
        Store->Mesh = &Mesh;
        for (int ty = 0; ty < Side / 16; ty++) {
            for (int tx = 0; tx < Side / 16; tx++) {
                MapQuadRef r;
                Store->GetQuadRef(r, tx * 16, ty * 16, true, false, false);
                for (int l = 0; l < Layers; l++) {
                    LayerQuad *b = r.Tile->AddLayerRef(&Mesh, Mesh.GetLayer(l));
                    // Points run row by row within the 16 x 16 tile: i = 35 is column 3, row 2.
                    for (int i = 0; i < 256; i++) {
                        const uint32_t c = TexelColor(tx * 16 + i % 16, ty * 16 + i / 16, l);
                        b->Points[i] = OneLayerPoint2D{float(c & 7) * 0.01f, c, 0, uint8_t((c >> 5) & 31)};
                    }
                }
            }
        }
        CPMS = &PMS;
    }
};

void BM_MergeVisible(benchmark::State &State) {
    static Scene *S = new Scene();
    CPMS = &S->Mesh;
    for (auto _ : State) {
        State.PauseTiming();
        // Runs with the clock stopped before each merge; without it, later iterations would find
        // composites that are already up to date.
        S->Store->RefreshAll();
        State.ResumeTiming();
        benchmark::DoNotOptimize(S->Store->MergeVisible());
    }
    CPMS = &PMS;
    State.SetItemsProcessed(State.iterations() * int64_t(Side) * Side * Layers);
}

// The same layers as 8-bit premultiplied RGBA images.
void BM_ImageOver(benchmark::State &State) {
    const OIIO::ImageSpec Spec(Side, Side, 4, OIIO::TypeDesc::UINT8);
    std::vector<std::unique_ptr<OIIO::ImageBuf>> L;
    std::vector<uint8_t> Row(size_t(Side) * 4);
    for (int l = 0; l < Layers; l++) {
        L.push_back(std::make_unique<OIIO::ImageBuf>(Spec));
        for (int y = 0; y < Side; y++) {
            for (int x = 0; x < Side; x++) {
                const uint32_t c = TexelColor(x, y, l);
                const uint32_t a = c >> 24;
                // Premultiplied by coverage, rounding down: a channel of 200 at alpha 102 becomes
                // 80.
                Row[size_t(x) * 4 + 0] = uint8_t(((c >> 16) & 255) * a / 255);
                Row[size_t(x) * 4 + 1] = uint8_t(((c >> 8) & 255) * a / 255);
                Row[size_t(x) * 4 + 2] = uint8_t((c & 255) * a / 255);
                Row[size_t(x) * 4 + 3] = uint8_t(a);
            }
            L.back()->set_pixels(OIIO::ROI(0, Side, y, y + 1), OIIO::TypeDesc::UINT8, Row.data());
        }
    }
    OIIO::ImageBuf A(Spec), B(Spec);
    const int Threads = int(std::thread::hardware_concurrency());
    for (auto _ : State) {
        OIIO::ImageBufAlgo::over(A, *L[1], *L[0], {}, Threads);
        // The two buffers take turns, because each step reads the previous result while writing
        // the next. After the swap Src is the newest composite, so it is also the final one after
        // the loop.
        OIIO::ImageBuf *Src = &A, *Dst = &B;
        for (int l = 2; l < Layers; l++) {
            OIIO::ImageBufAlgo::over(*Dst, *L[size_t(l)], *Src, {}, Threads);
            std::swap(Src, Dst);
        }
        benchmark::DoNotOptimize(Src->localpixels());
    }
    State.SetItemsProcessed(State.iterations() * int64_t(Side) * Side * Layers);
}

} // namespace

// Wall time is reported because the work is spread over threads that the calling thread's CPU time
// would leave out.
BENCHMARK(BM_MergeVisible)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageOver)->Unit(benchmark::kMillisecond)->UseRealTime();
