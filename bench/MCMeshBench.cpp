// Marching cubes of the voxel engine against OpenVDB's volumeToMesh (adaptivity 0) on the same
// samples and the same oneTBB threads: every surface cell of a sphere of radius 256, and the
// mesh update after a dab that dirtied a few thousand cells against volumeToMesh of a grid
// holding only those cells. Compare Ours/Vdb times of each pair.
#include "app/MC/voxel/VolumeObject.h"
#include "bench/VoxelSphere.h"
#include "tests/support/vdb/VdbGrid.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {
constexpr float R = 256.3f;

struct Scene {
    VolumeObject Obj;
    VdbGrid Grid;
    VoxCellList Surface;                      // cells holding the surface
    VoxCellList Dab;                          // those near one point of it
    std::vector<std::array<int, 3>> DabCells;
};

Scene &TheScene() {
    static Scene *s = [] {
        Scene *n = new Scene;
        BuildVoxelSphere(R, n->Obj, n->Grid, n->Surface);
        for (int c = 0; c < n->Surface.Count(); c++) {
            const int i = int32_t(n->Surface[c].V1), j = int32_t(n->Surface[c].V2), k = int32_t(n->Surface[c].V3);
            const float dx = 8 * i + 4 - R, dy = 8 * j + 4.0f, dz = 8 * k + 4.0f;
            if (dx * dx + dy * dy + dz * dz < 190.0f * 190.0f) {
                n->Dab.Add(n->Surface[c]);
                n->DabCells.push_back({i, j, k});
            }
        }
        n->Grid.PrepareMeshing();
        n->Grid.PrepareClippedMeshing(n->DabCells);
        return n;
    }();
    return *s;
}

void BM_OursWholeSphere(benchmark::State &State) {
    Scene &s = TheScene();
    for (auto _ : State) {
        s.Obj.Perform_MT_Operation(s.Surface, &VolumeObject::RemeshCell);
    }
    State.counters["cells"] = s.Surface.Count();
}

void BM_VdbWholeSphere(benchmark::State &State) {
    Scene &s = TheScene();
    size_t Tris = 0;
    for (auto _ : State) {
        Tris = s.Grid.MeshPrepared(false);
        benchmark::DoNotOptimize(Tris);
    }
    State.counters["triangles"] = double(Tris);
}

void BM_OursDabUpdate(benchmark::State &State) {
    Scene &s = TheScene();
    if (s.Dab.Count() < 2000 || s.Dab.Count() > 5000) {
        State.SkipWithError("dab outside 2,000 to 5,000 cells");
        return;
    }
    for (auto _ : State) {
        State.PauseTiming();
        for (int i = 0; i < s.Dab.Count(); i++) {
            s.Obj.MarkDirtyCell(int32_t(s.Dab[i].V1), int32_t(s.Dab[i].V2), int32_t(s.Dab[i].V3), false);
        }
        State.ResumeTiming();
        s.Obj.UpdateMesh(false);
    }
    State.counters["cells"] = s.Dab.Count();
}

void BM_VdbDabClipped(benchmark::State &State) {
    Scene &s = TheScene();
    size_t Tris = 0;
    for (auto _ : State) {
        Tris = s.Grid.MeshPrepared(true);
        benchmark::DoNotOptimize(Tris);
    }
    State.counters["triangles"] = double(Tris);
}
} // namespace

BENCHMARK(BM_OursWholeSphere)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VdbWholeSphere)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursDabUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VdbDabClipped)->Unit(benchmark::kMillisecond)->UseRealTime();
