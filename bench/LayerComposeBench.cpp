// Compositing the paint layers of a mesh (2,000 faces of 32 x 32 points, 8 layers in mixed
// modes, one masked) against another image library's "over" chaining 8 layers of the same
// number of pixels, both on all hardware threads.
#include "app/layers/OneLayerInfo.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "bench/BenchSupport.h"
#include "tests/app/paintmesh/MeshBuild.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int FacesX = 50, FacesY = 40; // 2,000 faces
constexpr int Side = 32;                 // points per face side
constexpr int Layers = 8;
constexpr int PixelsPerFace = Side * Side;

using benchsupport::Mix;

// Plain, multiply, screen, overlay, darken, lighten, difference and plain again; layer 5 is
// masked by layer 2.
constexpr int Modes[Layers] = {0, 3, 7, 10, 2, 6, 17, 0};

// Built once with CPMS aimed at its own mesh, then CPMS goes back to PMS, so whoever composites
// this scene must aim CPMS at Mesh again first.
struct Scene {
    PolyMesh Mesh;
    Scene() {
        CPMS = &Mesh;
        meshbuild::QuadGrid(Mesh, FacesX, FacesY);
        for (int l = 0; l < Layers; l++) {
            Mesh.AddLayer(false, -1, -1);
            OneLayerInfo *L = Mesh.GetLayer(l);
            L->ColorOp = Modes[l];
            // The bottom layer is fully opaque; the ones above are held to 0.8, the same factor
            // BM_ImageOver folds into its alpha.
            L->ColorTransparency = l == 0 ? 1.0f : 0.8f;
        }
        Mesh.GetLayer(5)->LinkedLayer = 2;
        for (int f = 0; f < Mesh.Faces.Count(); f++) {
            meshbuild::GiveGrid(Mesh, unsigned(f), Side, Side);
            for (int l = 0; l < Layers; l++) {
                LayerOnFace *b = Mesh.GetSomeLayer(f, l, true);
                for (int i = 0; i < PixelsPerFace; i++) {
                    // Seeding from face, layer and point index gives the same pixels on every run.
                    // The one hash supplies colour (the whole word), opacity (top byte, 0x80
                    // giving about 0.5) and depth (low four bits, 0 to 0.15).
                    const uint32_t h = Mix(uint32_t(f * 131 + l * 7919 + i));
                    const float o = l == 0 ? 1.0f : float(h >> 24) / 255.0f;
                    b->Points[i] = OneLayerPoint{comms::cVec3(0.0f, 0.0f, float(h & 15) * 0.01f), h, o, 0.0f};
                }
            }
        }
        CPMS = &PMS;
    }
};

void BM_PaintLayers(benchmark::State &State) {
    // The benchmark library may call this function several times while it settles the iteration
    // count; the static keeps the costly scene to one build, outside the timed loop.
    static Scene *S = new Scene();
    CPMS = &S->Mesh;
    const int n = S->Mesh.Faces.Count();
    for (auto _ : State) {
        // Each face index goes to exactly one task.
        tbb::parallel_for(tbb::blocked_range<int>(0, n), [&](const tbb::blocked_range<int> &r) {
            for (int f = r.begin(); f != r.end(); ++f) {
                S->Mesh.CalcFaceAttributesWithLayers(f);
            }
        });
        benchmark::DoNotOptimize(S->Mesh.Faces[0].Points[0].Color);
    }
    CPMS = &PMS;
    // One item is one pixel of one layer: 2,000 x 1,024 x 8 = 16,384,000 per iteration, the same
    // count as BM_ImageOver, so the two rates compare directly.
    State.SetItemsProcessed(State.iterations() * int64_t(n) * PixelsPerFace * Layers);
}

// The same number of pixels (2,000 x 1,024) in one image per layer, premultiplied RGBA.
void BM_ImageOver(benchmark::State &State) {
    const int W = 1600, H = 1280;
    static_assert(1600 * 1280 == FacesX * FacesY * PixelsPerFace, "same pixel count");
    const OIIO::TypeDesc Type = State.range(0) ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::UINT8;
    OIIO::ImageSpec Spec(W, H, 4, Type);
    std::vector<std::unique_ptr<OIIO::ImageBuf>> L;
    std::vector<float> Row(size_t(W) * 4);
    for (int l = 0; l < Layers; l++) {
        L.push_back(std::make_unique<OIIO::ImageBuf>(Spec));
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                const uint32_t h = Mix(uint32_t((y * W + x) * 131 + l * 7919));
                const float a = l == 0 ? 1.0f : float(h >> 24) / 255.0f * 0.8f;
                // "Over" expects colour already multiplied by alpha: a colour byte of 255 at alpha
                // 0.8 is stored as 0.8.
                Row[size_t(x) * 4 + 0] = float(h & 255) / 255.0f * a;
                Row[size_t(x) * 4 + 1] = float((h >> 8) & 255) / 255.0f * a;
                Row[size_t(x) * 4 + 2] = float((h >> 16) & 255) / 255.0f * a;
                Row[size_t(x) * 4 + 3] = a;
            }
            // The row is always float; set_pixels converts it to the buffer's own type, so both
            // variants start from the same values.
            L.back()->set_pixels(OIIO::ROI(0, W, y, y + 1), OIIO::TypeDesc::FLOAT, Row.data());
        }
    }
    OIIO::ImageBuf A(Spec), B(Spec);
    const int Threads = int(std::thread::hardware_concurrency());
    for (auto _ : State) {
        // The first "over" writes to A and leaves the source layers untouched, so every iteration
        // starts from the same input.
        OIIO::ImageBufAlgo::over(A, *L[1], *L[0], {}, Threads);
        OIIO::ImageBuf *Src = &A, *Dst = &B;
        for (int l = 2; l < Layers; l++) {
            OIIO::ImageBufAlgo::over(*Dst, *L[size_t(l)], *Src, {}, Threads);
            // The image just written becomes the next background and the older one is overwritten.
            // After the last swap Src holds the finished picture.
            std::swap(Src, Dst);
        }
        benchmark::DoNotOptimize(Src->localpixels());
    }
    State.SetItemsProcessed(State.iterations() * int64_t(W) * H * Layers);
}

} // namespace

BENCHMARK(BM_PaintLayers)->Unit(benchmark::kMillisecond)->UseRealTime();
// Argument 1 runs float pixels, 0 runs 8-bit. Wall time is used because the work is spread over
// threads that the main thread's processor time would miss.
BENCHMARK(BM_ImageOver)->Arg(1)->Arg(0)->ArgNames({"float"})->Unit(benchmark::kMillisecond)->UseRealTime();
