// One add step of a sphere field (radius 10, 40 and 100 voxels) into a 20-million-voxel ball
// against OpenVDB doing the same step as tools::createLevelSetSphere plus tools::csgUnion into
// a level set of the same ball, on the same oneTBB threads. Compare Ours/Vdb at each radius.
// The sphere sits on the ball's surface; each step starts from the untouched ball (our undo
// copies put back, the level set copied), outside the timing.
#include "app/MC/voxel/VolumeObject.h"
#include "app/tools/SurfaceModificator.h"
#include "tests/app/MC/VoxelTestUtil.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr float Ball = 168.0f; // 4/3 pi 168^3: 19.9 million voxels inside
constexpr float Width = 4.0f;  // the objects' ramp across the surface

comms::cVec3 gCentre(0, 0, 0);
float gRadius = 10;
float SphereField(const comms::cVec3 &p) { return 0.5f + (gRadius - (p - gCentre).Length()) / Width; }

struct Scene {
    VolumeObject Object;
    VdbLevelSet Set;
    Scene() {
        SurfaceModificator::Radius = SurfaceModificator::PrevR = Ball;
        gCentre = comms::cVec3(0.3f, 0.2f, 0.1f);
        gRadius = Ball;
        Object.CreateFuncShape(SphereField, gCentre, {gCentre, gCentre}, 0, false, false, false);
        DropBackups(Object);
        Set.FromDensity(Object, Width);
    }
};

Scene &TheScene() {
    static Scene *s = new Scene;
    return *s;
}

const comms::cVec3 Spot(Ball + 0.37f, 0.41f, -0.23f);

void BM_OursAddSphere(benchmark::State &State) {
    Scene &s = TheScene();
    const float r = float(State.range(0));
    for (auto _ : State) {
        SurfaceModificator::Radius = SurfaceModificator::PrevR = r;
        gCentre = Spot;
        gRadius = r;
        s.Object.CreateFuncShape(SphereField, Spot, {Spot, Spot}, 0, false, false, false);
        State.PauseTiming();
        State.counters["cells"] = double(s.Object.BackupList.Count());
        s.Object.RestoreFromBackup();
        s.Object.BackupCount = 0;
        State.ResumeTiming();
    }
}

void BM_VdbAddSphere(benchmark::State &State) {
    Scene &s = TheScene();
    const float r = float(State.range(0));
    VdbLevelSet Work;
    for (auto _ : State) {
        State.PauseTiming();
        Work.CopyFrom(s.Set);
        State.ResumeTiming();
        VdbLevelSet Sphere;
        Sphere.MakeSphere(r, {Spot.x, Spot.y, Spot.z}, Width * 0.5f);
        Work.Union(Sphere);
    }
}

} // namespace

BENCHMARK(BM_OursAddSphere)->Arg(10)->Arg(40)->Arg(100)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_VdbAddSphere)->Arg(10)->Arg(40)->Arg(100)->Unit(benchmark::kMicrosecond)->UseRealTime();
