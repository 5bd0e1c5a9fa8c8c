// The sphere primitive of radius 100 merged into an empty object of voxel size 1, against
// OpenVDB building tools::createLevelSetSphere of the same ball (half width 3) and
// tools::csgUnion of it into an empty level set; both on oneTBB's default threads. The ratio
// of the two times (ours / theirs) is the figure of interest. Objects are made and freed
// outside the timing. Run headless with SDL_VIDEODRIVER=offscreen (the placer's handles build
// render meshes).
#include "app/MC/prims/RoundPrims.h"
#include "app/MC/voxel/VolumeObject.h"
#include "bench/BenchSupport.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include <benchmark/benchmark.h>

#include <memory>

using comms::cVec3;

namespace {

// Off the voxel grid, so that the surface crosses the voxels as a placed sphere does.
const cVec3 Centre(0.3f, -0.2f, 0.4f);
constexpr float Radius = 100.0f;

struct World {
    benchsupport::HeadlessGL GL;
    SpherePrim Ball;

    World() {
        GL.Start(PELM_SOURCE_DIR "/data");
        comms::cIO::Init();
        Ball.Placer.SetParams(Centre, Radius);
    }
};

World &TheWorld() {
    static World *w = new World;
    return *w;
}

void BM_OursSphereMerge(benchmark::State &State) {
    World &w = TheWorld();
    for (auto _ : State) {
        State.PauseTiming();
        auto o = std::make_unique<VolumeObject>();
        // The sphere's symmetry passes run on the current object.
        CurVObj = o.get();
        State.ResumeTiming();
        w.Ball.CreateObject(o.get(), 0);
        State.PauseTiming();
        State.counters["cells"] = double(o->Cells.elem_count());
        CurVObj = nullptr;
        LastUsedVO = nullptr;
        o.reset();
        State.ResumeTiming();
    }
}
BENCHMARK(BM_OursSphereMerge)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VdbSphereMerge(benchmark::State &State) {
    for (auto _ : State) {
        State.PauseTiming();
        auto Target = std::make_unique<VdbLevelSet>();
        auto Ball = std::make_unique<VdbLevelSet>();
        State.ResumeTiming();
        Ball->MakeSphere(Radius, {Centre.x, Centre.y, Centre.z}, 3.0f);
        Target->Union(*Ball);
        State.PauseTiming();
        State.counters["voxels"] = double(Target->ActiveVoxels());
        Target.reset();
        Ball.reset();
        State.ResumeTiming();
    }
}
BENCHMARK(BM_VdbSphereMerge)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
