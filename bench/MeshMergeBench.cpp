// The mesh merge against OpenVDB on the same oneTBB threads: a 1,000,000-triangle closed mesh
// spanning 512^3 voxels merged into an empty object against tools::meshToLevelSet of the same
// triangles (half width 3); and a second 500,000-triangle mesh merged into the filled object
// as union, subtract, intersect and accumulate against meshToLevelSet of it plus the matching
// CSG operation on a copy of the first level set. Compare Ours/Vdb times of each pair (the
// accumulate merge against the union peer). Outputs are copied and destroyed outside the timing.
#include "app/MC/voxel/MeshMerger.h"
#include "app/MC/voxel/VolumeObject.h"
#include "tests/app/MC/ClosedMeshes.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Scene {
    VdbMesh First = BlobMesh({256.3f, 255.7f, 256.2f}, 225.0f, 626, 800);
    VdbMesh Second = BlobMesh({330.4f, 281.1f, 250.6f}, 160.0f, 443, 566);
    VolumeObject Filled;
    VdbLevelSet FirstSet;
};

void Add(MeshMerger &m, const VdbMesh &Mesh) {
    for (const auto &t : Mesh.Triangles) {
        const auto &a = Mesh.Points[t[0]], &b = Mesh.Points[t[1]], &c = Mesh.Points[t[2]];
        m.AddTriangle(comms::cVec3(a[0], a[1], a[2]), comms::cVec3(b[0], b[1], b[2]), comms::cVec3(c[0], c[1], c[2]));
    }
}

Scene &TheScene() {
    static Scene *s = [] {
        Scene *n = new Scene;
        MeshMerger m;
        Add(m, n->First);
        m.Merge2(&n->Filled, MeshMerger::Union, false);
        n->FirstSet.FromMesh(n->First.Points, n->First.Triangles, 3.0f);
        return n;
    }();
    return *s;
}

void BM_OursMergeIntoEmpty(benchmark::State &State) {
    Scene &s = TheScene();
    for (auto _ : State) {
        State.PauseTiming();
        auto o = std::make_unique<VolumeObject>();
        auto m = std::make_unique<MeshMerger>();
        State.ResumeTiming();
        Add(*m, s.First);
        m->Merge2(o.get(), MeshMerger::Union, false);
        State.PauseTiming();
        State.counters["cells"] = double(o->Cells.elem_count());
        m.reset();
        o.reset();
        State.ResumeTiming();
    }
    State.counters["triangles"] = double(s.First.Triangles.size());
}

void BM_VdbMeshToLevelSet(benchmark::State &State) {
    Scene &s = TheScene();
    for (auto _ : State) {
        State.PauseTiming();
        auto ls = std::make_unique<VdbLevelSet>();
        State.ResumeTiming();
        ls->FromMesh(s.First.Points, s.First.Triangles, 3.0f);
        State.PauseTiming();
        State.counters["voxels"] = double(ls->ActiveVoxels());
        ls.reset();
        State.ResumeTiming();
    }
    State.counters["triangles"] = double(s.First.Triangles.size());
}

void BM_OursMergeMode(benchmark::State &State) {
    Scene &s = TheScene();
    const int Mode = int(State.range(0));
    for (auto _ : State) {
        State.PauseTiming();
        auto o = std::make_unique<VolumeObject>();
        s.Filled.CopyTo(o.get(), false);
        auto m = std::make_unique<MeshMerger>();
        State.ResumeTiming();
        Add(*m, s.Second);
        m->Merge2(o.get(), Mode, false);
        State.PauseTiming();
        m.reset();
        o.reset();
        State.ResumeTiming();
    }
}

void BM_VdbLevelSetCsg(benchmark::State &State) {
    Scene &s = TheScene();
    const int Mode = int(State.range(0));
    for (auto _ : State) {
        State.PauseTiming();
        auto a = std::make_unique<VdbLevelSet>();
        a->CopyFrom(s.FirstSet);
        auto b = std::make_unique<VdbLevelSet>();
        State.ResumeTiming();
        b->FromMesh(s.Second.Points, s.Second.Triangles, 3.0f);
        if (Mode == MeshMerger::Subtract) {
            a->Difference(*b);
        } else if (Mode == MeshMerger::Intersect) {
            a->Intersection(*b);
        } else {
            a->Union(*b);
        }
        State.PauseTiming();
        a.reset();
        b.reset();
        State.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_OursMergeIntoEmpty)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VdbMeshToLevelSet)->Unit(benchmark::kMillisecond)->UseRealTime();
// 0 union, 1 subtract, 2 intersect, 3 accumulate (its peer: the union).
BENCHMARK(BM_OursMergeMode)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VdbLevelSetCsg)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
