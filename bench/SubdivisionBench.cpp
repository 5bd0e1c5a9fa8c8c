// Two uniform smoothed subdivision levels of a closed 100,000-quad mesh (1.6 million faces
// after them), against another library's Catmull-Clark refinement of the same topology and
// positions on one thread. The ratio of the two times is what matters; ours should take at most
// three times as long.
#include "tests/app/paintmesh/OsdReference.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const osdref::QuadMesh &TheTorus() {
    static const osdref::QuadMesh t = osdref::Torus(400, 250);
    return t;
}

void BM_DivideAndSmoothTwoLevels(benchmark::State &State) {
    const osdref::QuadMesh &t = TheTorus();
    for (auto _ : State) {
        State.PauseTiming();
        std::unique_ptr<PolyMesh> m(new PolyMesh);
        osdref::Build(*m, t);
        comms::cList<unsigned char> Kinds;
        State.ResumeTiming();
        m->ReserveDivisions(2, Kinds);
        osdref::SmoothLevel(*m, Kinds);
        osdref::SmoothLevel(*m, Kinds);
        benchmark::DoNotOptimize(m->Positions[0].Pos);
        State.PauseTiming();
        m.reset();
        State.ResumeTiming();
    }
    State.counters["faces"] = 1.6e6;
}

void BM_OtherLibraryTwoLevels(benchmark::State &State) {
    const osdref::QuadMesh &t = TheTorus();
    for (auto _ : State) {
        std::unique_ptr<OpenSubdiv::Far::TopologyRefiner> r(osdref::Refiner(t, 2));
        std::vector<osdref::Vertex> v = osdref::Refine(*r, t);
        benchmark::DoNotOptimize(v.data());
    }
}

} // namespace

BENCHMARK(BM_DivideAndSmoothTwoLevels)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_OtherLibraryTwoLevels)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
