// Welding 3 million points: FloatPointHash against a sort-based weld of the same rule.
// Both must store the same number of points; the counter "stored" shows it.
#include "app/utils/FloatPointHash.h"
#include "tests/app/utils/WeldReference.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int PointCount = 3000000;
constexpr float Tolerance = 0.005f;
constexpr float Extent = 4.0f;

const std::vector<FloatPointHash::Vec3> &Cloud() {
    static const std::vector<FloatPointHash::Vec3> Points = weldref::MakePoints(PointCount, Tolerance, Extent, 99);
    return Points;
}

void BM_FloatPointHashWeld(benchmark::State &State) {
    const auto &Points = Cloud();
    int Stored = 0;
    for (auto _ : State) {
        FloatPointHash Hash;
        // The table size the STL reader asks for.
        Hash.SetHashParam(2000000, Tolerance);
        for (const auto &p : Points) {
            Hash.AddPoint(p, 0);
        }
        Stored = Hash.Points().Count();
        benchmark::DoNotOptimize(Stored);
    }
    State.counters["stored"] = Stored;
    State.SetItemsProcessed(State.iterations() * PointCount);
}
BENCHMARK(BM_FloatPointHashWeld)->Unit(benchmark::kMillisecond);

void BM_SortWeld(benchmark::State &State) {
    const auto &Points = Cloud();
    int Stored = 0;
    for (auto _ : State) {
        Stored = weldref::SortWeld(Points, Tolerance);
        benchmark::DoNotOptimize(Stored);
    }
    State.counters["stored"] = Stored;
    State.SetItemsProcessed(State.iterations() * PointCount);
}
BENCHMARK(BM_SortWeld)->Unit(benchmark::kMillisecond);

} // namespace
