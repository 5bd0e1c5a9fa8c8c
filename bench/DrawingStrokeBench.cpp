// A stroke of the standard pen (DrawingModificator::Apply with the drawing kernel) on a flat
// UV-mapped plane with a 1024 x 1024 per-texel store: 200 dabs of radius 64 texels, a quarter
// radius apart, the smooth round shape, colour opacity 0.5, in 50 segments of a radius each.
// One thread against libmypaint drawing the same dabs onto a fixed tiled surface of the same
// size (goal: at most 3x its time per dab); eight threads against copying the layer blocks of
// the tiles each segment touched, summed over the segments (an anchor, not a peer; goal: a
// segment at most 20x the copy of its tiles). Each stroke starts from the same unpainted store and ends with KillBackup; the
// stroke-start copies and the face history are dropped between strokes, outside the timing.
#include "app/layers/ModelPointsScope.h"
#include "app/layers/PointFunctions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/FaceWorkers.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/StrokeModificators.h"
#include "app/tools/TrajectoryMaster.h"
#include "tests/app/tools/CollectMesh.h"

#include <benchmark/benchmark.h>
#include <oneapi/tbb/global_control.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <mypaint-fixed-tiled-surface.h>
}

using comms::cVec3;
using comms::cVec4;
using SM = SurfaceModificator;

namespace {

constexpr int Size = 1024;      // texels across the store and the libmypaint surface
constexpr float Side = 64.0f;   // world units across the plane
constexpr float TexelsPerUnit = float(Size) / Side;
constexpr float RadiusTexels = 64.0f;
constexpr int Segments = 50;
constexpr float Opacity = 0.5f;

// The surface's dab loop runs on OpenMP threads unless told otherwise.
const bool OneThread = [] { return setenv("OMP_NUM_THREADS", "1", 1) == 0; }();

// A wave across the picture, in texels.
cVec3 Wave(double s) {
    return cVec3(float(96.0 + 832.0 * s), float(512.0 + 250.0 * std::sin(s * 6.0 * 3.14159265358979)), 0.0f);
}

// Points spaced Step texels along the wave, Count of them.
std::vector<cVec3> Along(float Step, int Count) {
    std::vector<cVec3> r;
    cVec3 Prev = Wave(0);
    r.push_back(Prev);
    double Walked = 0;
    for (int k = 1; k <= 400000 && int(r.size()) < Count; k++) {
        const cVec3 p = Wave(double(k) / 400000.0);
        Walked += double((p - Prev).Length());
        Prev = p;
        if (Walked >= Step) {
            r.push_back(p);
            Walked = 0;
        }
    }
    return r;
}

SimplePen Round;

struct World {
    ModelPointsScope *Store = nullptr;
    std::vector<cVec3> Ends; // segment ends in world units
    World() {
        SurfaceModificator_InstallHooks();
        Pen_InstallHooks();
        InitPLFN();
        PMS.Clear(true);
        CPMS = &PMS;
        PMS.AddLayer(true, -1, 0);
        collectmesh::Plane(PMS, 64, 64, Side / 64.0f);
        MRenderTarget *t = new MRenderTarget;
        t->rtSizeX = t->rtSizeY = Size;
        PMS.RenderTargets.Add(t);
        Store = new ModelPointsScope;
        t->PaintStore = Store;
        Store->SizeX = Store->SizeY = Size;
        Store->Mesh = &PMS;
        Store->CreateFromMesh(&PMS, 0, true);
        for (const cVec3 &p : Along(RadiusTexels, Segments + 1)) {
            Ends.push_back(p * (1.0f / TexelsPerUnit));
        }
        Round.Init();
        GeneralPen::CurrentShapePtr = &Round;
        GeneralPen::CurrentStrip = 0;
        GeneralPen::Falloff = 0;
        GeneralPen::ColorOpacity = Opacity;
        GeneralPen::Color = GeneralPen::CurrColor1 = cVec4(0.8f, 0.4f, 0.2f, 1);
        GeneralPen::EnableChannel[0] = false;
        GeneralPen::EnableChannel[1] = true;
        GeneralPen::EnableChannel[3] = false;
        GeneralPen::PenPressureType = 0;
        GeneralPen::PenRadius = RadiusTexels / TexelsPerUnit;
        SM::ViewDir = cVec3(0, 0, -1);
        SM::UpDir = cVec3(0, 1, 0);
        SM::LastNormal = cVec3(0, 0, 1);
        SM::IgnoreBackFaces = true;
    }
    // With PerSegment the blocks each segment touched are appended to Touched (a tile once per
    // segment that touched it).
    void Stroke(bool PerSegment = false) {
        const float R = RadiusTexels / TexelsPerUnit;
        SM::PrevPrevR = -1;
        SM::StartU = SM::StartSp = 0;
        TMaster.Clear();
        for (int i = 1; i < int(Ends.size()); i++) {
            PMS.LastPick = SurfacePick{};
            PMS.LastPick.Hit = true;
            PMS.LastPick.Point = Ends[i];
            const int fx = std::min(63, int(Ends[i].x / (Side / 64.0f))), fy = std::min(63, int(Ends[i].y / (Side / 64.0f)));
            PMS.LastPick.Face = fy * 64 + fx;
            SM::M = &PMS;
            SM::Pick = &PMS.LastPick;
            SM::PrevPrevPos = i > 1 ? Ends[i - 2] : Ends[i - 1];
            SM::PrevPos = Ends[i - 1];
            SM::CurrPos = Ends[i];
            SM::Radius = SM::PrevR = R;
            SM::PrepareCubic();
            DrawMod.Apply();
            if (PerSegment) {
                Store->ForEachTile([&](MapQuad *T) {
                    if (T->Dirty == 1 && T->ActiveLQ != nullptr) {
                        Touched.push_back(T->ActiveLQ);
                    }
                    T->Dirty = 0;
                });
            }
        }
        SM::KillBackup();
    }
    std::vector<LayerQuad *> Touched;
    // An order-free digest of every tile's layer blocks, so that speed work can be seen to
    // paint the same bytes; exact in a double.
    double Digest() {
        uint64_t Sum = 0;
        Store->ForEachTile([&](MapQuad *T) {
            for (int k = 0; k < T->Layers.Count(); k++) {
                uint64_t h = 0xCBF29CE484222325ull;
                for (const OneLayerPoint2D &p : T->Layers[k]->Points) {
                    uint32_t d;
                    std::memcpy(&d, &p.Depth, 4);
                    for (uint32_t v : {d, p.Color, uint32_t(p.Spare) << 8 | p.Specular}) {
                        h = (h ^ v) * 0x100000001B3ull;
                    }
                }
                Sum += h;
            }
        });
        return double(uint32_t(Sum ^ (Sum >> 32)));
    }
    // Back to the unpainted store.
    void Unpaint() {
        PMS.FreeUndoHistory();
        Store->ForEachTile([&](MapQuad *T) {
            if (T->EditBackup != nullptr) {
                ModelPointsScope::FreeLQ(T->EditBackup);
                T->EditBackup = nullptr;
            }
            // The scene's stroke drop frees the brush samples; here, without it, a stroke
            // would replay the previous stroke's.
            if (T->StrokeBuf != nullptr) {
                FreeTexelSampleBlock(T->StrokeBuf);
                T->StrokeBuf = nullptr;
            }
            T->Dirty = 0;
            for (int k = 0; k < T->Layers.Count(); k++) {
                for (OneLayerPoint2D &p : T->Layers[k]->Points) {
                    p.Color = 0x80808080u;
                }
            }
        });
        Store->DirtyTiles.reset();
    }
};

World &TheWorld() {
    static World *w = new World; // kept to the end: the scene mesh owns what it built
    return *w;
}

void BM_DrawingStroke(benchmark::State &State) {
    World &w = TheWorld();
    tbb::global_control Limit(tbb::global_control::max_allowed_parallelism, size_t(State.range(0)));
    w.Unpaint();
    for (auto _ : State) {
        w.Stroke();
        State.PauseTiming();
        w.Unpaint();
        State.ResumeTiming();
    }
    State.counters["dabs"] = Segments * 4;
    w.Stroke();
    State.counters["digest"] = w.Digest();
    w.Unpaint();
}
// The argument is the number of worker threads.
BENCHMARK(BM_DrawingStroke)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every segment's touched blocks, summed over the stroke.
void BM_TouchedBlocksCopy(benchmark::State &State) {
    World &w = TheWorld();
    w.Unpaint();
    w.Touched.clear();
    w.Stroke(true);
    w.Unpaint();
    std::vector<LayerQuad> Out(w.Touched.size());
    for (auto _ : State) {
        for (size_t i = 0; i < w.Touched.size(); i++) {
            std::memcpy(static_cast<void *>(&Out[i]), w.Touched[i], sizeof(LayerQuad));
        }
        benchmark::ClobberMemory();
    }
    State.counters["tiles"] = double(w.Touched.size());
    State.counters["segments"] = Segments;
}
BENCHMARK(BM_TouchedBlocksCopy)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_MyPaintDabs(benchmark::State &State) {
    benchmark::DoNotOptimize(OneThread);
    const std::vector<cVec3> c = Along(RadiusTexels / 4, Segments * 4);
    MyPaintFixedTiledSurface *Surface = mypaint_fixed_tiled_surface_new(Size, Size);
    MyPaintSurface *s = mypaint_fixed_tiled_surface_interface(Surface);
    for (auto _ : State) {
        mypaint_surface_begin_atomic(s);
        for (const cVec3 &p : c) {
            // Hardness 0.5 is near the smooth round profile (1 - r²)².
            mypaint_surface_draw_dab(s, p.x, p.y, RadiusTexels, 0.2f, 0.4f, 0.8f, Opacity, 0.5f, 1.0f, 1.0f, 0.0f,
                                     0.0f, 0.0f);
        }
        MyPaintRectangle Roi;
        mypaint_surface_end_atomic(s, &Roi);
        benchmark::DoNotOptimize(Roi);
    }
    mypaint_surface_unref(s);
    State.counters["dabs"] = float(c.size());
}
BENCHMARK(BM_MyPaintDabs)->Unit(benchmark::kMillisecond);

} // namespace
