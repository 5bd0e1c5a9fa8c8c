// The retopology mesh's whole-mesh split of a 50,000-quad torus with snapping off against
// another library's bilinear refinement of the same mesh, and its Catmull-Clark vertex step
// against that library's one-level Catmark refinement; both on one thread. The ratios matter:
// ours should take at most twice as long.
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/UV_map_Tool.h"
#include "tests/app/retopo/Shapes.h"

#include <benchmark/benchmark.h>
#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>

#include <memory>
#include <vector>

namespace {

// One torus, built on first use, feeds all four benchmarks. OtherLibrary flattens its face list
// once, then on every pass builds a refiner, refines one level and interpolates the positions; the
// scheme passed in is the only difference between its two callers. The mesh's own runs load the
// torus into a ClusteredMesh and call Subdiv or SmoothWithCC.
const retopotest::Shape &TheTorus() {
    static const retopotest::Shape t = retopotest::Torus(250, 200);
    return t;
}

// The refiner needs just these two operations: it clears a refined point, then adds its source
// points by weight.
struct Point {
    float x, y, z;
    void Clear(void * = nullptr) { x = y = z = 0; }
    void AddWithWeight(const Point &s, float w) {
        x += w * s.x;
        y += w * s.y;
        z += w * s.z;
    }
};

// One level of the other library's refinement, the refiner made from the face list each time.
void OtherLibrary(benchmark::State &State, OpenSubdiv::Sdc::SchemeType Scheme) {
    using namespace OpenSubdiv;
    const retopotest::Shape &S = TheTorus();
    std::vector<int> Counts, Idx;
    for (const auto &f : S.F) {
        Counts.push_back(int(f.size()));
        Idx.insert(Idx.end(), f.begin(), f.end());
    }
    for (auto _ : State) {
        Far::TopologyDescriptor d;
        d.numVertices = int(S.P.size());
        d.numFaces = int(S.F.size());
        // The descriptor only points at Counts and Idx, so both must outlive the Create call.
        d.numVertsPerFace = Counts.data();
        d.vertIndicesPerFace = Idx.data();
        using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
        std::unique_ptr<Far::TopologyRefiner> R(Factory::Create(d, Factory::Options(Scheme)));
        R->RefineUniform(Far::TopologyRefiner::UniformOptions(1));
        // One array holds both levels, the original points first. A closed torus of 50,000 quads
        // has 50,000 vertices and gains 200,000 at level 1, so V has 250,000 entries.
        std::vector<Point> V(size_t(R->GetNumVerticesTotal()));
        for (size_t i = 0; i < S.P.size(); i++) {
            V[i] = Point{S.P[i].x, S.P[i].y, S.P[i].z};
        }
        // Level 1 is written straight after the original points, so reading and writing don't
        // overlap.
        Point *Src = V.data(), *Dst = V.data() + S.P.size();
        Far::PrimvarRefiner(*R).Interpolate(1, Src, Dst);
        benchmark::DoNotOptimize(V.data());
    }
    State.counters["quads"] = double(S.F.size());
}

void BM_Subdiv(benchmark::State &State) {
    UV_map_Tool::AutoSnap = false;
    for (auto _ : State) {
        // Subdiv changes the mesh, so each pass needs a fresh one. Loading and freeing it are kept
        // off the clock.
        State.PauseTiming();
        std::unique_ptr<ClusteredMesh> M(new ClusteredMesh);
        retopotest::Load(*M, TheTorus());
        State.ResumeTiming();
        M->Subdiv();
        benchmark::DoNotOptimize(M->Verts[0]);
        State.PauseTiming();
        M.reset();
        State.ResumeTiming();
    }
    State.counters["quads"] = double(TheTorus().F.size());
}

void BM_OtherLibraryBilinear(benchmark::State &State) { OtherLibrary(State, OpenSubdiv::Sdc::SCHEME_BILINEAR); }

void BM_SmoothWithCC(benchmark::State &State) {
    std::unique_ptr<ClusteredMesh> M(new ClusteredMesh);
    retopotest::Load(*M, TheTorus());
    for (auto _ : State) {
        // The passes share one mesh, each starting from the positions the last one left.
        M->SmoothWithCC();
        benchmark::DoNotOptimize(M->Verts[0]);
    }
    State.counters["quads"] = double(TheTorus().F.size());
}

void BM_OtherLibraryCatmark(benchmark::State &State) { OtherLibrary(State, OpenSubdiv::Sdc::SCHEME_CATMARK); }

} // namespace

// Process CPU time counts every thread, so work handed to other threads would still show.
BENCHMARK(BM_Subdiv)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();
BENCHMARK(BM_OtherLibraryBilinear)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();
BENCHMARK(BM_SmoothWithCC)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();
BENCHMARK(BM_OtherLibraryCatmark)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();
