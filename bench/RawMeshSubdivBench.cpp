// The voxel tool's mesh subdivision (SubdivideMesh: the model read into a paint mesh, two
// divided and smoothed levels, the result written back) of a closed 100,000-quad mesh, against
// another library building the same topology and refining it two uniform Catmull-Clark levels
// with its primvar refiner. That library runs on one thread: ours is timed on one thread (the
// comparable row) and on the process's threads.
#include "app/MC/tools/VoxelSculptTool.h"
#include "excomms/cMeshConatainer.h"
#include "tests/app/paintmesh/OsdReference.h"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <memory>

namespace {

const osdref::QuadMesh &TheTorus() {
    static const osdref::QuadMesh t = osdref::Torus(400, 250);
    return t;
}

comms::cMeshConatainer &TheModel() {
    static comms::cMeshConatainer *m = [] {
        auto *c = new comms::cMeshConatainer;
        const osdref::QuadMesh &t = TheTorus();
        for (const comms::cVec3 &p : t.Positions) {
            c->Positions.Add(p);
        }
        for (size_t f = 0; f < t.Quads.size() / 4; f++) {
            c->Polys.Add(comms::cVec<int, 3>{{4, 0, 0}});
            for (int k = 0; k < 4; k++) {
                c->Polys.Add(comms::cVec<int, 3>{{t.Quads[f * 4 + size_t(k)], -1, -1}});
            }
        }
        c->Objects.Add(comms::cObject{"torus", comms::cMat4::Identity});
        return c;
    }();
    return *m;
}

void BM_SubdivideMeshTwoLevels(benchmark::State &State) {
    std::unique_ptr<tbb::global_control> One;
    if (State.range(0) == 1) {
        One = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
    }
    comms::cMeshConatainer &m = TheModel();
    int Faces = 0;
    for (auto _ : State) {
        std::unique_ptr<comms::cMeshConatainer> r(VoxelSculptTool::SubdivideMesh(&m, 2, false));
        if (r == nullptr) {
            State.SkipWithError("no result");
            break;
        }
        Faces = r->Polys.Count() / 5;
        State.PauseTiming();
        r.reset();
        State.ResumeTiming();
    }
    State.counters["faces"] = double(Faces);
}

void BM_OtherLibraryTwoLevels(benchmark::State &State) {
    const osdref::QuadMesh &t = TheTorus();
    int Faces = 0;
    for (auto _ : State) {
        std::unique_ptr<OpenSubdiv::Far::TopologyRefiner> r(osdref::Refiner(t, 2));
        std::vector<osdref::Vertex> v = osdref::Refine(*r, t);
        benchmark::DoNotOptimize(v.data());
        Faces = r->GetLevel(2).GetNumFaces();
    }
    State.counters["faces"] = double(Faces);
}

} // namespace

// Argument: 1 for one thread, 0 for the process's threads.
BENCHMARK(BM_SubdivideMeshTwoLevels)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_OtherLibraryTwoLevels)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
