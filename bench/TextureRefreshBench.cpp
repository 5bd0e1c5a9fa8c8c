// A full texture refresh of a 4096 x 4096 per-texel store whose every tile holds 8 layers
// (compositing, depth normals, padding and the upload into both render targets) against
// another image library compositing the same 8 layers of 4096 x 4096 pixels with "over" and
// uploading the result with glTexSubImage2D. Both use every hardware thread. Runs headless
// with SDL_VIDEODRIVER=offscreen.
#include "app/layers/ModelPointsScope.h"
#include "app/layers/OneLayerInfo.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "bench/BenchSupport.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <tbb/blocked_range.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int Size = 4096, TilesPerSide = Size / 16, Layers = 8;

using benchsupport::Mix;

// Layer l's colour word at texel (x, y): the bottom layer opaque, the others partly covering.
uint32_t LayerColor(int l, int x, int y) {
    const uint32_t h = Mix(uint32_t(l * 7919 + y * Size + x));
    return l == 0 ? (h | 0xFF000000u) : h;
}

struct Scene {
    benchsupport::HeadlessGL Gl;
    PolyMesh Mesh;
    ModelPointsScope *Store = nullptr;
    bool Ok = false;
    Scene() {
        if (!Gl.Start(PELM_SOURCE_DATA_DIR)) {
            return;
        }
        Mesh.ModelScale = 1.0f;
        for (int l = 0; l < Layers; l++) {
            Mesh.AddLayer(l == 0, -1, l);
            Mesh.GetLayer(l)->ColorTransparency = 1.0f;
        }
        Store = new ModelPointsScope;
        Store->Mesh = &Mesh;
        if (!Store->CreateTextures(Size, Size)) {
            return;
        }
        // Every tile covered, with a block of every layer.
        std::vector<MapQuad *> Tiles(size_t(TilesPerSide) * TilesPerSide);
        for (int ty = 0; ty < TilesPerSide; ty++) {
            for (int tx = 0; tx < TilesPerSide; tx++) {
                MapQuadRef r;
                if (!Store->GetQuadRef(r, 16 * tx, 16 * ty, true, true, false)) {
                    return;
                }
                for (int l = 0; l < Layers; l++) {
                    if (r.Tile->AddLayerRef(&Mesh, Mesh.GetLayer(l)) == nullptr) {
                        return;
                    }
                }
                Tiles[size_t(ty) * TilesPerSide + size_t(tx)] = r.Tile;
            }
        }
        tbb::parallel_for(0, int(Tiles.size()), [&](int t) {
            MapQuad &T = *Tiles[size_t(t)];
            const int x0 = 16 * (t % TilesPerSide), y0 = 16 * (t / TilesPerSide);
            for (int i = 0; i < 256; i++) {
                LayersSumm &s = T.Summ[i];
                s.Code = WithTexelKind(0, 1);
                s.DuLen = s.DvLen = 1.0f;
                for (int l = 0; l < Layers; l++) {
                    OneLayerPoint2D &p = T.Layers[l]->Points[i];
                    p.Color = LayerColor(l, x0 + i % 16, y0 + i / 16);
                    p.Depth = float(Mix(uint32_t(l + i)) & 15) * 0.001f;
                }
            }
        });
        Ok = true;
    }
};

Scene &TheScene() {
    static Scene *s = new Scene;
    return *s;
}

void BM_StoreFullRefresh(benchmark::State &State) {
    Scene &s = TheScene();
    if (!s.Ok) {
        State.SkipWithError("no OpenGL window, render targets or memory");
        return;
    }
    for (auto _ : State) {
        State.PauseTiming();
        s.Store->RefreshAll();
        State.ResumeTiming();
        s.Store->UpdateDirtyQuads();
        glFinish();
    }
    State.counters["threads"] = tbb::info::default_concurrency();
}
BENCHMARK(BM_StoreFullRefresh)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

// The same 8 layers as 8-bit RGBA images, chained with "over" from the bottom layer up, the
// result uploaded into a 4096 x 4096 texture.
void BM_OverAndTexSubImage(benchmark::State &State) {
    Scene &s = TheScene();
    if (!s.Ok) {
        State.SkipWithError("no OpenGL window, render targets or memory");
        return;
    }
    const OIIO::ImageSpec Spec(Size, Size, 4, OIIO::TypeDesc::UINT8);
    std::vector<std::unique_ptr<OIIO::ImageBuf>> L;
    for (int l = 0; l < Layers; l++) {
        L.push_back(std::make_unique<OIIO::ImageBuf>(Spec));
        uint8_t *p = static_cast<uint8_t *>(L.back()->localpixels());
        tbb::parallel_for(0, Size, [&](int y) {
            for (int x = 0; x < Size; x++) {
                // Premultiplied, as "over" expects.
                const uint32_t c = LayerColor(l, x, y);
                const uint32_t a = c >> 24;
                uint8_t *q = p + (size_t(y) * Size + size_t(x)) * 4;
                q[0] = uint8_t(((c >> 16) & 255) * a / 255);
                q[1] = uint8_t(((c >> 8) & 255) * a / 255);
                q[2] = uint8_t((c & 255) * a / 255);
                q[3] = uint8_t(a);
            }
        });
    }
    OIIO::ImageBuf Acc(Spec), Tmp(Spec);
    GLuint Tex = 0;
    glGenTextures(1, &Tex);
    glBindTexture(GL_TEXTURE_2D, Tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, Size, Size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    const int Threads = tbb::info::default_concurrency();
    for (auto _ : State) {
        OIIO::ImageBufAlgo::over(Acc, *L[1], *L[0], {}, Threads);
        for (int l = 2; l < Layers; l++) {
            OIIO::ImageBufAlgo::over(Tmp, *L[size_t(l)], Acc, {}, Threads);
            Acc.swap(Tmp);
        }
        glBindTexture(GL_TEXTURE_2D, Tex);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, Size, Size, GL_RGBA, GL_UNSIGNED_BYTE, Acc.localpixels());
        glFinish();
    }
    glDeleteTextures(1, &Tex);
    State.counters["threads"] = Threads;
}
BENCHMARK(BM_OverAndTexSubImage)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

} // namespace
