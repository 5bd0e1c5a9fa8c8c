// Shelling an open sheet against OpenVDB on the same oneTBB threads: a 1,000,000-triangle
// wavy sheet thickened 2 voxels to each side into an empty object (normals, offsets, walls and
// the merge) against tools::meshToUnsignedDistanceField of the same triangles with a band of 3
// voxels, the least that still holds the distance 2. Compare Ours/Vdb times. Outputs are
// destroyed outside the timing.
#include "app/MC/voxel/VolumeObject.h"
#include "excomms/cMeshConatainer.h"
#include "tests/app/MC/ShellMeshes.h"
#include "tests/support/vdb/VdbDistance.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Scene {
    // 707 x 707 quads: 999,698 triangles.
    VdbMesh Sheet = WavySheet(0.37f, -0.21f, 707, 0.13f);
    comms::cMeshConatainer Mesh;
    Scene() { ToContainer(Sheet, Mesh); }
};

Scene &TheScene() {
    static Scene *s = new Scene;
    return *s;
}

void BM_OursShell(benchmark::State &State) {
    Scene &s = TheScene();
    comms::cMat4 I = comms::cMat4::Identity;
    for (auto _ : State) {
        State.PauseTiming();
        auto o = std::make_unique<VolumeObject>();
        State.ResumeTiming();
        o->MergeModelShell(s.Mesh, I, 0, 2.0f, 2.0f, false, 0, -1);
        State.PauseTiming();
        State.counters["cells"] = double(o->Cells.elem_count());
        o.reset();
        State.ResumeTiming();
    }
    State.counters["triangles"] = double(s.Sheet.Triangles.size());
}

void BM_VdbUnsignedDistance(benchmark::State &State) {
    Scene &s = TheScene();
    for (auto _ : State) {
        State.PauseTiming();
        auto d = std::make_unique<VdbDistance>();
        State.ResumeTiming();
        d->FromMesh(s.Sheet.Points, s.Sheet.Triangles, 3.0f);
        State.PauseTiming();
        State.counters["voxels"] = double(d->ActiveVoxels());
        d.reset();
        State.ResumeTiming();
    }
    State.counters["triangles"] = double(s.Sheet.Triangles.size());
}

} // namespace

BENCHMARK(BM_OursShell)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VdbUnsignedDistance)->Unit(benchmark::kMillisecond)->UseRealTime();
