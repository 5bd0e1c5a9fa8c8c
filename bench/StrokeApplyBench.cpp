// One stroke segment's face workers, with a callback that writes a constant colour, on eight
// threads: a brush 256 texels across on the 4096 x 4096 per-texel store of a 200,704-face
// plane, and the same brush on a plane of 2,007,040 grid points (125,440 faces of 4 x 4). The
// anchor, timed in the same run, copies the current-layer blocks of the tiles (or faces) the
// segment touched, once each: no open program walks this per-face layout, so the copy stands
// for the least any pass over the touched paint must cost. Goal: at most 4x the copy's time.
// Meshes, stores, the point collection and a first application are made before the timed
// loops; each loop runs the workers as the stroke entries run them (Apply_MT_Operation over the
// near faces).
#include "app/layers/ModPointInfo.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/FaceWorkers.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/TrajectoryMaster.h"
#include "tests/app/tools/CollectMesh.h"

#include <benchmark/benchmark.h>
#include <oneapi/tbb/global_control.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using comms::cVec3;
using SM = SurfaceModificator;

namespace {

float PaintTexel(float, ModPointInfoPL &P, float, float) {
    if (P.PenX * P.PenX + P.PenY * P.PenY >= 1.0f || P.LayerTexel == nullptr) {
        return 0.0f;
    }
    P.LayerTexel->Color = 0xFF336699u;
    return 1.0f;
}

float PaintPoint(float, ModPointInfo &P, float, float) {
    if (P.PenX * P.PenX + P.PenY * P.PenY >= 1.0f || P.LayerPoint == nullptr) {
        return 0.0f;
    }
    P.LayerPoint->Color = 0xFF336699u;
    return 1.0f;
}

// An order-free digest of what the callback was handed, so that speed work on the traversal
// can be seen to hand every point the same values.
std::atomic<uint64_t> Handed{0};

uint64_t Bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

uint64_t MixCall(int X, int Y, float PenX, float PenY, float R, float S, float U, float V, float W) {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (uint64_t v : {uint64_t(uint32_t(X)), uint64_t(uint32_t(Y)), Bits(PenX), Bits(PenY), Bits(R), Bits(S), Bits(U),
                       Bits(V), Bits(W)}) {
        h = (h ^ v) * 0x100000001B3ull;
        h ^= h >> 29;
    }
    return h;
}

float HashTexel(float, ModPointInfoPL &P, float R, float S) {
    Handed.fetch_add(MixCall(P.X, P.Y, P.PenX, P.PenY, R, S, P.StripU, P.StripV, P.Weight), std::memory_order_relaxed);
    return 1.0f;
}

float HashPoint(float, ModPointInfo &P, float R, float S) {
    Handed.fetch_add(MixCall(P.X, P.Y, P.PenX, P.PenY, R, S, P.StripU, P.StripV, float(P.Face)),
                     std::memory_order_relaxed);
    return 1.0f;
}

// One pass with the hashing callback, the faces' stamps put back afterwards; the digest as a
// counter (exact in a double).
template <class Fn, class Worker> double Digest(Fn *&Slot, Fn *Hash, Worker W) {
    Fn *Saved = Slot;
    std::vector<float> Stamps;
    for (int i = 0; i < SurfaceModificator::NearFaces.Count(); i++) {
        Stamps.push_back(PMS.Faces[SurfaceModificator::NearFaces[i]].ProjScalar);
    }
    Slot = Hash;
    Handed = 0;
    PMS.Apply_MT_Operation(2, W, 0, 0);
    Slot = Saved;
    for (int i = 0; i < SurfaceModificator::NearFaces.Count(); i++) {
        PMS.Faces[SurfaceModificator::NearFaces[i]].ProjScalar = Stamps[size_t(i)];
    }
    const uint64_t h = Handed.load();
    return double(uint32_t(h ^ (h >> 32)));
}

// The plane's side in world units: the collection reaches at least 2 units around the brush.
constexpr float Side = 64.0f;
// The brush radius: 128 texels of 4096 across the plane.
constexpr float BrushRadius = Side * 128.0f / 4096.0f;

// A plane of n x n quads, Side units across, layer 0 current; with GridSide every face gets
// that grid with its positions on layer 0.
void MakePlane(int n, int GridSide) {
    SurfaceModificator_InstallHooks();
    PMS.Clear(true);
    CPMS = &PMS;
    PMS.AddLayer(true, -1, 0);
    collectmesh::Plane(PMS, n, n, Side / float(n));
    if (GridSide == 0) {
        return;
    }
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        cVec3 c[4];
        int k = 0;
        hash_context h;
        PMS.FaceCorners.start_scan(unsigned(f), h);
        while (const unsigned *e = PMS.FaceCorners.next(h)) {
            if (k < 4) {
                c[k++] = PMS.Positions[int(PMS.Corners[int(*e)].PosIndex)].Pos;
            }
        }
        FaceInfo &F = PMS.Faces[f];
        F.GridW = F.GridH = int16_t(GridSide);
        F.Points = new SurfPoint3D[size_t(GridSide * GridSide)]();
        LayerOnFace *B = PMS.GetSomeLayer(f, 0, true);
        for (int y = 0; y < GridSide; y++) {
            for (int x = 0; x < GridSide; x++) {
                const float u = (float(x) + 0.5f) / float(GridSide), v = (float(y) + 0.5f) / float(GridSide);
                SurfPoint3D &P = F.Points[y * GridSide + x];
                P.Pos = c[0] * ((1 - u) * (1 - v)) + c[1] * (u * (1 - v)) + c[2] * (u * v) + c[3] * ((1 - u) * v);
                P.N0 = P.Normal = cVec3(0, 0, 1);
                B->Points[y * GridSide + x] = OneLayerPoint{P.Pos, 0x808080u, 0, 0};
            }
        }
    }
}

// A segment of a quarter brush radius across the plane's middle, collected, with the
// application's globals set by one full application.
void StartSegment(float Radius, bool PerTexel) {
    const cVec3 a(Side / 2 - Radius / 8, Side / 2, 0), b(Side / 2 + Radius / 8, Side / 2, 0);
    PMS.LastPick = SurfacePick{};
    PMS.LastPick.Hit = true;
    PMS.LastPick.Point = b;
    unsigned int Face = 0xFFFFFFFFu;
    PMS.PutPointOnSurface(b, cVec3(0, 0, -1), Face, nullptr, false, false, false);
    PMS.LastPick.Face = int(Face);
    SM::M = &PMS;
    SM::Pick = &PMS.LastPick;
    SM::PrevPrevPos = SM::PrevPos = a;
    SM::CurrPos = b;
    SM::Radius = SM::PrevR = Radius;
    SM::PrevPrevR = -1;
    SM::LastNormal = cVec3(0, 0, 1);
    SM::ViewDir = cVec3(0, 0, -1);
    GeneralPen::PenPressureType = 0;
    TMaster.Clear();
    if (PerTexel) {
        // The per-texel entry also resets the batched drawing state, which needs a render
        // context: its globals are set here as it sets them.
        SM::CreateVertList();
        SM::PrepareCubic();
        mp_fnPL = PaintTexel;
        SM::GetTNB(mp_T, mp_N0, mp_B, true);
        novar = false;
        mp_dist = (SM::CurrPos - SM::PrevPos).Length();
        mp_aspect = mp_ortM = 1.0f;
        PMS.Apply_MT_Operation(2, ApplyMFNPL, 0, 0);
    } else {
        SM::ApplyModFunfcion(PaintPoint, false, false);
    }
}

struct TexelWorld {
    ModelPointsScope *Store = nullptr;
    std::vector<LayerQuad *> Touched;
    TexelWorld() {
        MakePlane(448, 0);
        MRenderTarget *t = new MRenderTarget;
        t->rtSizeX = t->rtSizeY = 4096;
        PMS.RenderTargets.Add(t);
        Store = new ModelPointsScope;
        t->PaintStore = Store;
        Store->SizeX = Store->SizeY = 4096;
        Store->Mesh = &PMS;
        Store->CreateFromMesh(&PMS, 0, true);
        // The build leaves every tile dirty; only the segment's are to count.
        Store->ForEachTile([](MapQuad *T) { T->Dirty = 0; });
        StartSegment(BrushRadius, true);
        Store->ForEachTile([&](MapQuad *T) {
            if (T->Dirty == 1 && T->ActiveLQ != nullptr) {
                Touched.push_back(T->ActiveLQ);
            }
        });
    }
};

struct GridWorld {
    std::vector<const OneLayerPoint *> Touched;
    std::vector<size_t> Bytes;
    GridWorld() {
        MakePlane(354, 4);
        StartSegment(BrushRadius, false);
        for (int i = 0; i < SM::NearFaces.Count(); i++) {
            const int f = SM::NearFaces[i];
            if (PMS.Faces[f].ProjScalar > 0) {
                Touched.push_back(PMS.GetSomeLayer(f, 0, false)->Points);
                Bytes.push_back(sizeof(OneLayerPoint) * 16);
            }
        }
    }
};

// One world at a time in PMS: the texel benches run first (registration order).
TexelWorld *Texels = nullptr;
GridWorld *Grids = nullptr;
TexelWorld &TheTexels() {
    if (Texels == nullptr) {
        Texels = new TexelWorld; // kept until the grid world replaces the mesh
    }
    return *Texels;
}
GridWorld &TheGrids() {
    if (Grids == nullptr) {
        Grids = new GridWorld;
    }
    return *Grids;
}

void BM_TexelSegmentWorkers(benchmark::State &State) {
    TexelWorld &w = TheTexels();
    tbb::global_control Limit(tbb::global_control::max_allowed_parallelism, size_t(State.range(0)));
    for (auto _ : State) {
        EnableDepHash = true;
        PMS.Apply_MT_Operation(2, ApplyMFNPL, 0, 0);
        EnableDepHash = false;
    }
    State.counters["faces"] = SM::NearFaces.Count();
    State.counters["tiles"] = double(w.Touched.size());
    State.counters["digest"] = Digest(mp_fnPL, HashTexel, ApplyMFNPL);
}
// The argument is the number of worker threads; the goal is for eight.
BENCHMARK(BM_TexelSegmentWorkers)->Arg(8)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_TexelTouchedBlocksCopy(benchmark::State &State) {
    TexelWorld &w = TheTexels();
    std::vector<LayerQuad> Out(w.Touched.size());
    for (auto _ : State) {
        for (size_t i = 0; i < w.Touched.size(); i++) {
            std::memcpy(static_cast<void *>(&Out[i]), w.Touched[i], sizeof(LayerQuad));
        }
        benchmark::ClobberMemory();
    }
    State.counters["tiles"] = double(w.Touched.size());
}
BENCHMARK(BM_TexelTouchedBlocksCopy)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_GridSegmentWorkers(benchmark::State &State) {
    TheGrids();
    tbb::global_control Limit(tbb::global_control::max_allowed_parallelism, size_t(State.range(0)));
    for (auto _ : State) {
        EnableDepHash = true;
        PMS.Apply_MT_Operation(2, ApplyMFN, 0, 0);
        EnableDepHash = false;
    }
    State.counters["faces"] = SM::NearFaces.Count();
    State.counters["points"] = double(PMS.Faces.Count()) * 16;
    State.counters["digest"] = Digest(mp_fn, HashPoint, ApplyMFN);
}
BENCHMARK(BM_GridSegmentWorkers)->Arg(8)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_GridTouchedBlocksCopy(benchmark::State &State) {
    GridWorld &w = TheGrids();
    std::vector<OneLayerPoint> Out(w.Touched.size() * 16);
    for (auto _ : State) {
        for (size_t i = 0; i < w.Touched.size(); i++) {
            std::memcpy(static_cast<void *>(&Out[i * 16]), w.Touched[i], w.Bytes[i]);
        }
        benchmark::ClobberMemory();
    }
    State.counters["faces"] = double(w.Touched.size());
}
BENCHMARK(BM_GridTouchedBlocksCopy)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
