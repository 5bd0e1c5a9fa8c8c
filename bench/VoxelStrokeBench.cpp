// The voxel tool's sphere-dab mode: 110 frames of mode 8 along the benchmark run's closed path
// (voxel size 1, pen radius 10 and 40), through the stroke step with the real voxel operation,
// against OpenVDB building each dab with tools::createLevelSetSphere and adding it with
// tools::csgUnion, on the same oneTBB threads. Compare Ours/Vdb at each radius; every run
// starts from an empty object and an empty level set, outside the timing.
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/tools/VoxelStrokes.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/tools/SurfaceModificator.h"
#include "tests/app/MC/VoxelTestUtil.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int Dabs = 110;

// The benchmark run's path at frame t.
comms::cVec3 BPos(double t) {
    return comms::cVec3(float(200 * std::cos(0.1 * t)), float(40 * std::cos(0.3512765 * t)),
                        float(200 * std::sin(0.22 * t)));
}

std::vector<comms::cVec3> &Path() {
    static std::vector<comms::cVec3> p = [] {
        std::vector<comms::cVec3> v;
        for (int s = 150; s <= 150 + Dabs; s++) {
            v.push_back(BPos(double(s)));
        }
        return v;
    }();
    return p;
}

void BM_OursSphereDabs(benchmark::State &State) {
    const float R = float(State.range(0));
    cVoxelTool_Services::ResetAll(); // no mirror
    VoxelSculptTool::SphereExtrusion = 0;
    for (auto _ : State) {
        State.PauseTiming();
        auto o = std::make_unique<VolumeObject>();
        CurVObj = LastUsedVO = o.get();
        State.ResumeTiming();
        for (int i = 0; i < Dabs; i++) {
            VoxStrokeFrame F;
            F.Obj = o.get();
            F.Pp = Path()[i];
            F.P = Path()[i + 1];
            F.R = F.Rp = R;
            VoxRouteStroke(8, F);
        }
        State.PauseTiming();
        DropBackups(*o);
        CurVObj = LastUsedVO = nullptr;
        o.reset();
        State.ResumeTiming();
    }
    State.counters["dabs/s"] = benchmark::Counter(double(Dabs), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_VdbSphereDabs(benchmark::State &State) {
    const float R = float(State.range(0));
    for (auto _ : State) {
        VdbLevelSet Work;
        const comms::cVec3 &p0 = Path()[0];
        Work.MakeSphere(R, {p0.x, p0.y, p0.z}, 3);
        for (int i = 1; i <= Dabs; i++) {
            const comms::cVec3 &p = Path()[i];
            VdbLevelSet One;
            One.MakeSphere(R, {p.x, p.y, p.z}, 3);
            Work.Union(One);
        }
    }
    State.counters["dabs/s"] = benchmark::Counter(double(Dabs), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_OursSphereDabs)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VdbSphereDabs)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();
