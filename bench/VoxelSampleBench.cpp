// Interpolated sampling and whole-object copies of the voxel engine against OpenVDB:
// GetCInterpValue against tools::GridSampler with BoxSampler over one accessor (on a float
// copy of the same samples), and CopyTo against Grid::deepCopy of the same sculpt. One
// thread each; compare the times of each Ours/Vdb pair.
#include "VoxelBenchSculpt.h"
#include "app/MC/voxel/VolumeObject.h"
#include "tests/support/vdb/VdbGrid.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {
constexpr int Calls = 10000000;
constexpr int Unique = 1000000; // random points, cycled ten times

// The compacted sculpt without its empty cells, as an edited layer holds it.
VolumeObject &Sculpt() {
    static VolumeObject *o = [] {
        auto *v = new VolumeObject;
        FillSculpt(*v);
        hash_context c;
        while (VolumeCell **p = v->Cells.next(c)) {
            (*p)->Compact(true, false);
        }
        v->DelUnused();
        return v;
    }();
    return *o;
}

VdbGrid &SculptGrid() {
    static VdbGrid *g = [] {
        auto *v = new VdbGrid;
        v->FromVolume(Sculpt());
        v->PrepareSampling();
        return v;
    }();
    return *g;
}

// Points in the band of 4 voxels either side of the ball's surface.
const std::vector<float> &BandPoints() {
    static const std::vector<float> Points = [] {
        std::mt19937 Rng(1206);
        std::normal_distribution<float> N(0, 1);
        std::uniform_real_distribution<float> Band(-4, 4);
        std::vector<float> p(3 * Unique);
        for (int i = 0; i < Unique; i++) {
            comms::cVec3 d(N(Rng), N(Rng), N(Rng));
            d.Normalize();
            d *= BallR + Band(Rng);
            p[3 * i] = d.x;
            p[3 * i + 1] = d.y;
            p[3 * i + 2] = d.z;
        }
        return p;
    }();
    return Points;
}

void BM_Sample_Ours(benchmark::State &s) {
    VolumeObject &o = Sculpt();
    const std::vector<float> &p = BandPoints();
    for (auto _ : s) {
        VOCellCash Cache;
        double Sum = 0;
        for (int Pass = 0; Pass < Calls / Unique; Pass++) {
            for (int i = 0; i < Unique; i++) {
                Sum += o.GetCInterpValue({p[3 * i], p[3 * i + 1], p[3 * i + 2]}, false, Cache);
            }
        }
        benchmark::DoNotOptimize(Sum);
    }
}

void BM_Sample_Vdb(benchmark::State &s) {
    const VdbGrid &g = SculptGrid();
    const std::vector<float> &p = BandPoints();
    for (auto _ : s) {
        double Sum = 0;
        for (int Pass = 0; Pass < Calls / Unique; Pass++) {
            Sum += g.GridSamplerSum(p.data(), Unique);
        }
        benchmark::DoNotOptimize(Sum);
    }
}

// The copy and its destruction are timed on both sides. Ours includes making the fresh
// object's cell table and the dirty marks of every copied cell.
void BM_Copy_Ours(benchmark::State &s) {
    VolumeObject &o = Sculpt();
    int Explicit = 0;
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        Explicit += (*p)->Vox != nullptr;
    }
    s.counters["cells"] = double(o.Cells.elem_count());
    s.counters["arrays"] = Explicit;
    for (auto _ : s) {
        auto Dst = std::make_unique<VolumeObject>();
        o.CopyTo(Dst.get(), false);
        benchmark::DoNotOptimize(Dst->Cells.elem_count());
    }
}

void BM_Copy_Vdb(benchmark::State &s) {
    const VdbGrid &g = SculptGrid();
    s.counters["leaves"] = double(g.DeepCopyLeafCount()); // wraps the tree in a grid once, untimed
    for (auto _ : s) {
        benchmark::DoNotOptimize(g.DeepCopyLeafCount());
    }
}
} // namespace

BENCHMARK(BM_Sample_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sample_Vdb)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_CopyOnly_Ours(benchmark::State &s) {
    VolumeObject &o = Sculpt();
    int Explicit = 0;
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        Explicit += (*p)->Vox != nullptr;
    }
    s.counters["explicit"] = Explicit;
    s.counters["leaves"] = double(SculptGrid().DeepCopyLeafCount());
    for (auto _ : s) {
        s.PauseTiming();
        auto Dst = std::make_unique<VolumeObject>();
        s.ResumeTiming();
        o.CopyTo(Dst.get(), false);
        s.PauseTiming();
        Dst.reset();
        s.ResumeTiming();
    }
}
BENCHMARK(BM_Copy_Ours)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Copy_Vdb)->Unit(benchmark::kMillisecond)->Iterations(5);
