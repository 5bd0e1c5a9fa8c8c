// Faces from 60 planar strokes of 300 points each (wavy lines across a square at random angles,
// 1,338 crossings) against a geometry library's surface sweep finding the crossings of the same
// 17,940 segments with exact predicates. The ratio matters: at most 2x the sweep's time.
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/DrawnLines.h"
#include "app/retopo/StrokeFaces.h"
#include "tests/app/retopo/StrokeShapes.h"

#include <CGAL/Arr_segment_traits_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Surface_sweep_2_algorithms.h>
#include <benchmark/benchmark.h>

#include <vector>

namespace {

using Kernel = CGAL::Exact_predicates_exact_constructions_kernel;
using Segment = CGAL::Arr_segment_traits_2<Kernel>::Curve_2;

DrawnLines &Strokes() {
    static DrawnLines *L = [] {
        DrawnLines *l = new DrawnLines;
        retopotest::WavyStrokes(l->strokes, 60, 300, 100.0f, 5);
        return l;
    }();
    return *L;
}

void BM_ApplyToMesh(benchmark::State &State) {
    DrawnLines &L = Strokes();
    ClusteredMesh M;
    int Faces = 0;
    for (auto _ : State) {
        State.PauseTiming();
        M.Clear();
        State.ResumeTiming();
        Faces = L.ApplyToMesh(M);
        benchmark::DoNotOptimize(Faces);
    }
    State.counters["faces"] = Faces;
    State.counters["vertices"] = M.Verts.Count();
}
BENCHMARK(BM_ApplyToMesh)->Unit(benchmark::kMillisecond);

// The crossing search alone, the part that would be quadratic without its grid.
void BM_FindStrokeCrossings(benchmark::State &State) {
    DrawnLines &L = Strokes();
    for (auto _ : State) {
        DynArray<OneInsPoint> Nodes;
        FindStrokeCrossings(L.strokes, Nodes);
        benchmark::DoNotOptimize(Nodes.ToPtr());
    }
}
BENCHMARK(BM_FindStrokeCrossings)->Unit(benchmark::kMillisecond);

void BM_SweepCrossings(benchmark::State &State) {
    DrawnLines &L = Strokes();
    std::vector<Segment> Segs;
    for (int i = 0; i < L.strokes.Count(); i++) {
        const DynArray<OneDrawnPoint> &p = L.strokes[i]->points;
        for (int k = 1; k < p.Count(); k++) {
            Segs.emplace_back(Kernel::Point_2(p[k - 1].pos.x, p[k - 1].pos.y), Kernel::Point_2(p[k].pos.x, p[k].pos.y));
        }
    }
    size_t Found = 0;
    for (auto _ : State) {
        std::vector<Kernel::Point_2> Points;
        CGAL::compute_intersection_points(Segs.begin(), Segs.end(), std::back_inserter(Points), false);
        Found = Points.size();
        benchmark::DoNotOptimize(Points.data());
    }
    State.counters["crossings"] = double(Found);
}
BENCHMARK(BM_SweepCrossings)->Unit(benchmark::kMillisecond);

} // namespace
