// Island flattening: Unwrap with and without the angle-based step on hemispheres of about
// 2,500, 10,000, 41,000 and 160,000 triangles, against Blender's uv.unwrap ANGLE_BASED and
// CONFORMAL on the same islands, timed inside Blender's own script (the Blender rows are
// skipped where it is not installed). The argument is the grid side: 2 x side^2 triangles.
#include "tests/app/ABF/BlenderUnwrap.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <unistd.h>

namespace {

void BM_Unwrap(benchmark::State &State, bool Abf) {
    const islands::Mesh m = islands::SphereCap(int(State.range(0)), 1.0);
    for (auto _ : State) {
        State.PauseTiming();
        UnwrapCluster c;
        islands::Fill(c, m);
        State.ResumeTiming();
        if (!c.Unwrap(Abf)) {
            State.SkipWithError("the island did not flatten");
            break;
        }
    }
    State.counters["triangles"] = double(m.T.size());
}

void BM_BlenderUnwrap(benchmark::State &State, const char *Method) {
    char Folder[] = "/tmp/pelm_flatten_bench_XXXXXX";
    if (mkdtemp(Folder) == nullptr) {
        State.SkipWithError("no temporary folder");
        return;
    }
    const islands::Mesh m = islands::SphereCap(int(State.range(0)), 1.0);
    for (auto _ : State) {
        const std::vector<islands::BlenderResult> r = islands::BlenderUnwrap(PELM_SOURCE_DIR, Folder, {m}, Method);
        if (r.empty()) {
            State.SkipWithError("Blender did not run");
            break;
        }
        State.SetIterationTime(r[0].seconds);
    }
    State.counters["triangles"] = double(m.T.size());
    const std::string Remove = std::string("rm -rf '") + Folder + "'";
    if (std::system(Remove.c_str()) != 0) {
        State.SkipWithError("the temporary folder stayed");
    }
}

void Sizes(benchmark::internal::Benchmark *b) { b->Arg(35)->Arg(71)->Arg(143)->Arg(283)->Unit(benchmark::kMillisecond); }

BENCHMARK_CAPTURE(BM_Unwrap, angle_based, true)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_BlenderUnwrap, angle_based, "ANGLE_BASED")->Apply(Sizes)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_Unwrap, conformal, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_BlenderUnwrap, conformal, "CONFORMAL")->Apply(Sizes)->UseManualTime()->Iterations(1);

} // namespace
