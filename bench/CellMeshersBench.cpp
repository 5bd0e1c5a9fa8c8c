// The other cell meshers against OpenVDB's volumeToMesh (adaptivity 0) of the same samples:
// every surface cell of a sphere of radius 256. The per-cell meshers run as a parallel cell pass
// on oneTBB's workers, as volumeToMesh does; the sample triangulation fills one context and so
// runs on one thread, against volumeToMesh held to one thread. Compare Ours/Vdb of each pair.
#include "app/MC/voxel/TriangulationContext.h"
#include "app/MC/voxel/VolumeObject.h"
#include "bench/VoxelSphere.h"
#include "tests/support/vdb/VdbGrid.h"

#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

namespace {
constexpr float R = 256.3f;

struct Scene {
    VolumeObject Obj;
    VdbGrid Grid;
    VoxCellList Surface; // cells holding the surface, with attributes
};

Scene &TheScene() {
    static Scene *s = [] {
        Scene *n = new Scene;
        BuildVoxelSphere(R, n->Obj, n->Grid, n->Surface);
        n->Grid.PrepareMeshing();
        return n;
    }();
    return *s;
}

// The cell pass of the engine (pmt::Run): Op on every listed cell, auto-partitioned.
template <class Op> void Pass(Scene &s, Op Mesh) {
    tbb::parallel_for(
        tbb::blocked_range<int>(0, s.Surface.Count()),
        [&](const tbb::blocked_range<int> &r) {
            for (int i = r.begin(); i != r.end(); i++) {
                const tri_DWORD &k = s.Surface[i];
                Mesh(int32_t(k.V1), int32_t(k.V2), int32_t(k.V3));
            }
        },
        tbb::auto_partitioner());
}

int64_t Triangles(Scene &s) {
    int64_t n = 0;
    for (int i = 0; i < s.Surface.Count(); i++) {
        const tri_DWORD &k = s.Surface[i];
        n += s.Obj.GetCell(int32_t(k.V1), int32_t(k.V2), int32_t(k.V3), false, false, false)->Attrib->Faces.Count() / 3;
    }
    return n;
}

void BM_OursCachedMesher(benchmark::State &State) {
    Scene &s = TheScene();
    for (auto _ : State) {
        State.PauseTiming();
        for (int i = 0; i < s.Surface.Count(); i++) {
            const tri_DWORD &k = s.Surface[i];
            s.Obj.GetCell(int32_t(k.V1), int32_t(k.V2), int32_t(k.V3), false, false, false)->Flags |= VolumeCell::Dirty;
        }
        State.ResumeTiming();
        Pass(s, [&](int x, int y, int z) { s.Obj.AddCellTriangulation(x, y, z); });
    }
    State.counters["cells"] = s.Surface.Count();
    State.counters["triangles"] = double(Triangles(s));
}

void BM_OursSurfaceNets(benchmark::State &State) {
    Scene &s = TheScene();
    for (auto _ : State) {
        Pass(s, [&](int x, int y, int z) { s.Obj.AddIndexedCellTriangulation2(x, y, z); });
    }
    State.counters["cells"] = s.Surface.Count();
    State.counters["triangles"] = double(Triangles(s));
}

void BM_VdbVolumeToMesh(benchmark::State &State) {
    Scene &s = TheScene();
    size_t Tris = 0;
    for (auto _ : State) {
        Tris = s.Grid.MeshPrepared(false);
        benchmark::DoNotOptimize(Tris);
    }
    State.counters["triangles"] = double(Tris);
}

void BM_OursSampleTriangulationOneThread(benchmark::State &State) {
    Scene &s = TheScene();
    int Tris = 0;
    for (auto _ : State) {
        TriangulationContext tc;
        tc.EdgeVerts.hash_size = s.Surface.Count() * 80 + 500; // about half the vertices
        for (int i = 0; i < s.Surface.Count(); i++) {
            const tri_DWORD &k = s.Surface[i];
            const int x = int32_t(k.V1), y = int32_t(k.V2), z = int32_t(k.V3);
            s.Obj.AddGlobalCellTriangulation(x, y, z, s.Obj.GetCell(x, y, z, false, false, false), &tc,
                                             comms::cMat4::Identity);
        }
        Tris = tc.TriCount();
        benchmark::DoNotOptimize(Tris);
    }
    State.counters["triangles"] = Tris;
}

void BM_VdbVolumeToMeshOneThread(benchmark::State &State) {
    Scene &s = TheScene();
    tbb::global_control One(tbb::global_control::max_allowed_parallelism, 1);
    size_t Tris = 0;
    for (auto _ : State) {
        Tris = s.Grid.MeshPrepared(false);
        benchmark::DoNotOptimize(Tris);
    }
    State.counters["triangles"] = double(Tris);
}
} // namespace

BENCHMARK(BM_OursCachedMesher)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursSurfaceNets)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VdbVolumeToMesh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursSampleTriangulationOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VdbVolumeToMeshOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
