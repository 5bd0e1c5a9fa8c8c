// Single-sample access through a one-cell cache and cell compaction of the voxel engine,
// against OpenVDB's ValueAccessor and tools::prune on a 16-bit tree of 8^3 leaves. Same
// thread, same coordinates, same values; compare the times of each Ours/Vdb pair.
#include "app/MC/voxel/VolumeObject.h"
#include "VoxelBenchSculpt.h"
#include "tests/support/vdb/VdbGrid.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {
// Must stay a multiple of Unique: the loops run Calls / Unique passes, an integer division that
// gives 10 here.
constexpr int Calls = 10000000;
constexpr int Unique = 1000000; // random coordinates, cycled ten times
// BoxHi is exclusive, so x and y run from -108 to 107 and z to 106. That makes 10,031,040 samples,
// close to Calls, so the coherent and random rows do a similar amount of work.
const std::array<int, 3> BoxLo = {-108, -108, -108}, BoxHi = {108, 108, 107}; // 216 x 216 x 215

// Flat x, y, z triples, built on the first call and then shared. The fixed seed gives both sides
// of a pair the same sequence.
const std::vector<int> &RandomCoords() {
    static const std::vector<int> Coords = [] {
        std::mt19937 Rng(82);
        std::vector<int> c(3 * Unique);
        for (int &v : c) {
            // The remainder 0 to 255 becomes -128 to 127, so negative coordinates are covered too.
            v = int(Rng() % 256) - 128;
        }
        return c;
    }();
    return Coords;
}

const std::vector<uint16_t> &RandomValues() {
    static const std::vector<uint16_t> Values = [] {
        std::mt19937 Rng(83);
        std::vector<uint16_t> v(Unique);
        for (uint16_t &x : v) {
            x = uint16_t(Rng());
        }
        return v;
    }();
    return Values;
}

// Value i goes to the triple starting at 3 * i. One cache serves all passes, and passes two to ten
// repeat the first one's writes in the same order.
void OursSetRandom(VolumeObject &o) {
    const std::vector<int> &c = RandomCoords();
    const std::vector<uint16_t> &v = RandomValues();
    VOCellCash Cache;
    for (int Pass = 0; Pass < Calls / Unique; Pass++) {
        for (int i = 0; i < Unique; i++) {
            o.SetPreciseValue(c[3 * i], c[3 * i + 1], c[3 * i + 2], v[i], Cache);
        }
    }
}

void OursSetBox(VolumeObject &o) {
    VOCellCash Cache;
    for (int z = BoxLo[2]; z < BoxHi[2]; z++) {
        for (int y = BoxLo[1]; y < BoxHi[1]; y++) {
            for (int x = BoxLo[0]; x < BoxHi[0]; x++) {
                // The cast wraps negative sums modulo 65536: the first corner gives -324, stored
                // as 65212, while the last gives 320.
                o.SetPreciseValue(x, y, z, uint16_t(x + y + z), Cache);
            }
        }
    }
}

void VdbSetRandom(VdbGrid &g) {
    for (int Pass = 0; Pass < Calls / Unique; Pass++) {
        g.AccessorSet(RandomCoords().data(), RandomValues().data(), Unique);
    }
}

// Times Work on a fresh T; making and destroying it is not timed.
template <class T, class F> void TimeOnFresh(benchmark::State &s, F &&Work) {
    for (auto _ : s) {
        s.PauseTiming();
        auto o = std::make_unique<T>();
        s.ResumeTiming();
        Work(*o);
        s.PauseTiming();
        // Freed here, while the clock is stopped; left to the end of the scope, the destructor
        // would run after ResumeTiming and be counted.
        o.reset();
        s.ResumeTiming();
    }
}

void BM_SetRandom_Ours(benchmark::State &s) { TimeOnFresh<VolumeObject>(s, OursSetRandom); }
void BM_SetRandom_Vdb(benchmark::State &s) { TimeOnFresh<VdbGrid>(s, VdbSetRandom); }
void BM_SetCoherent_Ours(benchmark::State &s) { TimeOnFresh<VolumeObject>(s, OursSetBox); }
void BM_SetCoherent_Vdb(benchmark::State &s) {
    TimeOnFresh<VdbGrid>(s, [](VdbGrid &g) { g.AccessorSetBox(BoxLo, BoxHi); });
}

// The volume is filled before the loop, so only reads are timed. Each iteration starts with an
// empty-handed new cache.
void BM_GetRandom_Ours(benchmark::State &s) {
    VolumeObject o;
    OursSetRandom(o);
    const std::vector<int> &c = RandomCoords();
    for (auto _ : s) {
        VOCellCash Cache;
        // Needs 64 bits: ten million samples of up to 65535 can add up to about 6.6e11. Handing
        // the sum to DoNotOptimize keeps the reads from being dropped as unused.
        uint64_t Sum = 0;
        for (int Pass = 0; Pass < Calls / Unique; Pass++) {
            for (int i = 0; i < Unique; i++) {
                Sum += uint64_t(o.GetPreciseValue(c[3 * i], c[3 * i + 1], c[3 * i + 2], Cache, false));
            }
        }
        benchmark::DoNotOptimize(Sum);
    }
}

void BM_GetRandom_Vdb(benchmark::State &s) {
    VdbGrid g;
    VdbSetRandom(g);
    for (auto _ : s) {
        uint64_t Sum = 0;
        for (int Pass = 0; Pass < Calls / Unique; Pass++) {
            Sum += g.AccessorGet(RandomCoords().data(), Unique);
        }
        benchmark::DoNotOptimize(Sum);
    }
}

void BM_GetCoherent_Ours(benchmark::State &s) {
    VolumeObject o;
    OursSetBox(o);
    for (auto _ : s) {
        VOCellCash Cache;
        uint64_t Sum = 0;
        for (int z = BoxLo[2]; z < BoxHi[2]; z++) {
            for (int y = BoxLo[1]; y < BoxHi[1]; y++) {
                // x is innermost, the same order as the fill, so successive reads are neighbours.
                for (int x = BoxLo[0]; x < BoxHi[0]; x++) {
                    Sum += uint64_t(o.GetPreciseValue(x, y, z, Cache, false));
                }
            }
        }
        benchmark::DoNotOptimize(Sum);
    }
}

void BM_GetCoherent_Vdb(benchmark::State &s) {
    VdbGrid g;
    g.AccessorSetBox(BoxLo, BoxHi);
    for (auto _ : s) {
        benchmark::DoNotOptimize(g.AccessorGetBox(BoxLo, BoxHi));
    }
}

// Compaction changes the cells it works on, so each iteration needs a newly filled sculpt; a
// second run over the same object would time different work.
void BM_Compact_Ours(benchmark::State &s) {
    for (auto _ : s) {
        s.PauseTiming();
        auto o = std::make_unique<VolumeObject>();
        FillSculpt(*o);
        s.counters["cells"] = double(o->Cells.elem_count());
        s.ResumeTiming();
        hash_context c;
        // The context holds the position of the walk, and a null result ends it. The table yields
        // a pointer to the stored cell pointer, hence the double dereference.
        while (VolumeCell **p = o->Cells.next(c)) {
            (*p)->Compact(true, false);
        }
        s.PauseTiming();
        o.reset();
        s.ResumeTiming();
    }
}

void BM_Compact_Vdb(benchmark::State &s) {
    for (auto _ : s) {
        s.PauseTiming();
        auto g = std::make_unique<VdbGrid>();
        {
            VolumeObject o;
            FillSculpt(o);
            g->FromVolume(o);
        }
        s.ResumeTiming();
        g->Prune();
        s.PauseTiming();
        g.reset();
        s.ResumeTiming();
    }
}
} // namespace

// The count is fixed because the library otherwise picks it from the timed part alone, and the
// untimed filling could then be repeated many times.
BENCHMARK(BM_SetRandom_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SetRandom_Vdb)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SetCoherent_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SetCoherent_Vdb)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GetRandom_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GetRandom_Vdb)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GetCoherent_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GetCoherent_Vdb)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Compact_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Compact_Vdb)->Unit(benchmark::kMillisecond)->Iterations(3);
