// Resampling a painted 2048 x 2048 per-texel store with 8 layers into a 4096 x 4096 store
// (ModelPointsScope::ResizeTo) against another image library resizing the same 8 layers as
// 8-bit RGBA images to 4096 x 4096 with its default filter (what its command-line tool's
// --resize does), on the same number of threads. Compare the real times of the two.
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/PolyMesh.h"
#include "tests/app/paintmesh/MeshBuild.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <benchmark/benchmark.h>
#include <tbb/info.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int From = 2048, To = 4096, Layers = 8;

// Smooth colours with coverage, different per layer.
uint32_t LayerColor(int l, int x, int y) {
    // u and v run over 0 to 1, and k holds l + 1 whole periods: layer 0 has one wave across the
    // 2048 texels, layer 7 has eight of 256 texels each.
    const float u = float(x) / From, v = float(y) / From, k = 6.2831853f * float(l + 1);
    // The amplitudes stay below the 128 offset, so red and green lie in 28 to 228 and no negative
    // float reaches the unsigned casts. Alpha climbs from 40 on layer 0 to 180 on layer 7, within
    // a byte.
    const uint32_t r = uint32_t(128 + 100 * std::sin(k * u)), g = uint32_t(128 + 100 * std::cos(k * v)),
                   b = uint32_t(128 + 90 * std::sin(k * (u + v))), a = uint32_t(40 + 20 * l);
    return a << 24 | r << 16 | g << 8 | b;
}

struct Scene {
    PolyMesh Mesh;
    ModelPointsScope *Store = nullptr;
    Scene() {
        Mesh.AddLayer(true, -1, 0);
        for (int l = 1; l < Layers; l++) {
            Mesh.AddLayer(false, -1, l);
        }
        // 8 quads of 0.125 a side cover exactly one unit.
        meshbuild::QuadGrid(Mesh, 8, 8, 0.125f);
        for (int i = 0; i < Mesh.Positions.Count(); i++) {
            Mesh.AddVertexN(comms::cVec3(0.0f, 0.0f, 1.0f));
        }
        Store = new ModelPointsScope;
        // CreateFromMesh takes no size argument, so the side lengths are set on the store before
        // the build.
        Store->SizeX = Store->SizeY = From;
        Store->CreateFromMesh(&Mesh, 0, false);
        std::vector<uint32_t> Img(size_t(From) * From);
        for (int l = 0; l < Layers; l++) {
            for (int y = 0; y < From; y++) {
                for (int x = 0; x < From; x++) {
                    // Rows are stored bottom up: y = 0 lands in row 2047. BM_OiioResize flips the
                    // same way, so both sides resample the same picture.
                    Img[size_t(From - 1 - y) * From + size_t(x)] = LayerColor(l, x, y);
                }
            }
            Store->ImportLayerColor(Img.data(), l, false);
        }
    }
};

Scene &TheScene() {
    // Built on the first call and kept until the process ends. The benchmark calls it ahead of its
    // loop, which keeps the painting out of the measured time.
    static Scene *s = new Scene;
    return *s;
}

void BM_StoreResizeTo(benchmark::State &State) {
    Scene &s = TheScene();
    for (auto _ : State) {
        State.PauseTiming();
        // Each iteration resizes into a new store built from the same mesh as the source. Building
        // and deleting it happen with the timer paused, leaving only ResizeTo in the result.
        ModelPointsScope *Dest = new ModelPointsScope;
        Dest->SizeX = Dest->SizeY = To;
        Dest->CreateFromMesh(&s.Mesh, 0, false);
        State.ResumeTiming();
        s.Store->ResizeTo(Dest);
        State.PauseTiming();
        delete Dest;
        State.ResumeTiming();
    }
    State.counters["threads"] = tbb::info::default_concurrency();
}
BENCHMARK(BM_StoreResizeTo)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_OiioResize(benchmark::State &State) {
    const OIIO::ImageSpec Spec(From, From, 4, OIIO::TypeDesc::UINT8), Big(To, To, 4, OIIO::TypeDesc::UINT8);
    std::vector<std::unique_ptr<OIIO::ImageBuf>> Src, Dst;
    for (int l = 0; l < Layers; l++) {
        Src.push_back(std::make_unique<OIIO::ImageBuf>(Spec));
        // Destinations are allocated once, ahead of the loop, and overwritten by each iteration.
        Dst.push_back(std::make_unique<OIIO::ImageBuf>(Big));
        uint8_t *p = static_cast<uint8_t *>(Src.back()->localpixels());
        for (int y = 0; y < From; y++) {
            for (int x = 0; x < From; x++) {
                const uint32_t c = LayerColor(l, x, y);
                uint8_t *q = p + (size_t(From - 1 - y) * From + size_t(x)) * 4;
                // Unpacks the alpha-high word into R, G, B, A byte order. Layer 0 at x = y = 0
                // gives 0x2880E480, stored as 80 E4 80 28.
                q[0] = uint8_t(c >> 16);
                q[1] = uint8_t(c >> 8);
                q[2] = uint8_t(c);
                q[3] = uint8_t(c >> 24);
            }
        }
    }
    const int Threads = tbb::info::default_concurrency();
    for (auto _ : State) {
        for (int l = 0; l < Layers; l++) {
            // Layers go one after another; the threads share the work inside each resize. The
            // empty region stands for the whole destination.
            OIIO::ImageBufAlgo::resize(*Dst[size_t(l)], *Src[size_t(l)], "", 0.0f, {}, Threads);
        }
    }
    State.counters["threads"] = Threads;
}
BENCHMARK(BM_OiioResize)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace
