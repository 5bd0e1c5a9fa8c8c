// Marching cubes of the voxel engine against OpenVDB's volumeToMesh (adaptivity 0) on the same
// samples and the same oneTBB threads: every surface cell of a sphere of radius 256, and the
// mesh update after a dab that dirtied a few thousand cells against volumeToMesh of a grid
// holding only those cells. Compare Ours/Vdb times of each pair.
#include "app/MC/VolumeObject.h"
#include "tests/support/vdb/VdbGrid.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {
constexpr float R = 256.3f;

uint16_t Density(int x, int y, int z) {
    const float d = std::sqrt(float(x) * x + float(y) * y + float(z) * z);
    return uint16_t(std::clamp(0.5f + (R - d) / 4.0f, 0.0f, 1.0f) * 65535.0f);
}

struct Scene {
    VolumeObject Obj;
    VdbGrid Grid;
    VoxCellList Surface;                      // cells holding the surface
    VoxCellList Dab;                          // those near one point of it
    std::vector<std::array<int, 3>> DabCells;
};

// Cells wholly inside become uniform full cells (tiles in the grid); cells across the surface
// get all 9^3 samples; cells wholly outside are left out.
Scene &TheScene() {
    static Scene *s = [] {
        Scene *n = new Scene;
        const int C = int(R / 8) + 2;
        for (int k = -C; k <= C; k++) {
            for (int j = -C; j <= C; j++) {
                for (int i = -C; i <= C; i++) {
                    float Near = 0, Far = 0;
                    const float Lo[3] = {8.0f * i, 8.0f * j, 8.0f * k};
                    for (int a = 0; a < 3; a++) {
                        const float l = Lo[a], h = Lo[a] + 8;
                        const float m = l > 0 ? l : (h < 0 ? -h : 0);
                        Near += m * m;
                        Far += std::max(l * l, h * h);
                    }
                    if (std::sqrt(Near) > R + 2) {
                        continue;
                    }
                    VolumeCell *c = n->Obj.GetCell(i, j, k, true, false, false);
                    if (std::sqrt(Far) < R - 2) {
                        c->Uniform = 65535;
                        c->Flags |= VolumeCell::HasInside;
                        n->Grid.FillBox({8 * i, 8 * j, 8 * k}, {8 * i + 7, 8 * j + 7, 8 * k + 7}, 65535);
                        continue;
                    }
                    c->Explicit(3, false);
                    for (int z = 0; z <= 8; z++) {
                        for (int y = 0; y <= 8; y++) {
                            for (int x = 0; x <= 8; x++) {
                                const uint16_t v = Density(8 * i + x, 8 * j + y, 8 * k + z);
                                c->Vox[VolumeCell::Index(x, y, z)] = v;
                                if (x < 8 && y < 8 && z < 8 && v != 0) {
                                    n->Grid.SetValue(8 * i + x, 8 * j + y, 8 * k + z, v);
                                }
                            }
                        }
                    }
                    c->Compact(false, false);
                    const uint8_t Both = VolumeCell::HasInside | VolumeCell::HasOutside;
                    if ((c->Flags & Both) == Both) {
                        c->AllocAttributes();
                        n->Surface.Add(VolumeObject::Key(i, j, k));
                        const float dx = 8 * i + 4 - R, dy = 8 * j + 4.0f, dz = 8 * k + 4.0f;
                        if (dx * dx + dy * dy + dz * dz < 190.0f * 190.0f) {
                            n->Dab.Add(VolumeObject::Key(i, j, k));
                            n->DabCells.push_back({i, j, k});
                        }
                    }
                }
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
