// A volume brush stroke of 60 steps, 5 voxels apart along the equator of a 20-million-voxel
// ball, against OpenVDB on the same oneTBB threads: the capsule stroke (radius 20) against each
// step's sphere level sets swept at quarter-voxel steps and united by tools::csgUnion, and the
// grow stroke (a 2-voxel bell) against tools::LevelSetFilter::offset masked by the step's
// sphere. Compare Ours/Vdb of each pair; every stroke starts from the untouched ball (our undo
// copies put back, the level set copied), outside the timing.
#include "app/MC/voxel/VolumeObject.h"
#include "app/tools/SurfaceModificator.h"
#include "tests/app/MC/VoxelTestUtil.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr float Ball = 168.0f; // 4/3 pi 168^3: 19.9 million voxels inside
constexpr float Width = 4.0f;  // the objects' ramp across the surface (their border width)
constexpr float R = 20.0f;
constexpr int Steps = 60;

comms::cVec3 gCentre(0, 0, 0);
float SphereField(const comms::cVec3 &p) { return 0.5f + (Ball - (p - gCentre).Length()) / Width; }

struct Scene {
    VolumeObject Object;
    VdbLevelSet Set;
    std::vector<comms::cVec3> Path;
    Scene() {
        SurfaceModificator::Radius = SurfaceModificator::PrevR = Ball;
        Object.CreateFuncShape(SphereField, gCentre, {gCentre, gCentre}, 0, false, false, false);
        DropBackups(Object);
        Set.FromDensity(Object, Width);
        for (int i = 0; i <= Steps; i++) {
            const float a = 5.0f * float(i) / Ball;
            Path.push_back(comms::cVec3(Ball * std::cos(a), Ball * std::sin(a), 0.3f));
        }
    }
};

Scene &TheScene() {
    static Scene *s = new Scene;
    return *s;
}

std::array<float, 3> A3(const comms::cVec3 &v) { return {v.x, v.y, v.z}; }

void Restore(VolumeObject &o) {
    o.RestoreFromBackup();
    o.BackupCount = 0;
}

void BM_OursCapsuleStroke(benchmark::State &State) {
    Scene &s = TheScene();
    for (auto _ : State) {
        SurfaceModificator::Radius = SurfaceModificator::PrevR = R;
        for (int i = 0; i < Steps; i++) {
            s.Object.CreateSphereSegment(s.Path[i], s.Path[i + 1], R, R, 0, false);
        }
        State.PauseTiming();
        Restore(s.Object);
        State.ResumeTiming();
    }
    State.counters["steps"] = Steps;
}

void BM_VdbCapsuleStroke(benchmark::State &State) {
    Scene &s = TheScene();
    VdbLevelSet Work;
    for (auto _ : State) {
        State.PauseTiming();
        Work.CopyFrom(s.Set);
        State.ResumeTiming();
        for (int i = 0; i < Steps; i++) {
            VdbLevelSet Swept;
            Swept.MakeSphere(R, A3(s.Path[i]), Width * 0.5f);
            for (int k = 1; k <= 20; k++) {
                VdbLevelSet One;
                One.MakeSphere(R, A3(s.Path[i] + (s.Path[i + 1] - s.Path[i]) * (float(k) / 20.0f)), Width * 0.5f);
                Swept.Union(One);
            }
            Work.Union(Swept);
        }
    }
    State.counters["steps"] = Steps;
}

void BM_OursGrowStroke(benchmark::State &State) {
    Scene &s = TheScene();
    for (auto _ : State) {
        SurfaceModificator::Radius = SurfaceModificator::PrevR = R;
        for (int i = 0; i < Steps; i++) {
            const comms::cVec3 a = s.Path[i], b = s.Path[i + 1];
            const comms::cVec3 na = -a * (1.0f / a.Length()), nb = -b * (1.0f / b.Length());
            s.Object.GrowSurface(a, na, 0.1f, b, nb, 0.1f, R, R, false, false, false);
        }
        State.PauseTiming();
        Restore(s.Object);
        State.ResumeTiming();
    }
    State.counters["steps"] = Steps;
}

void BM_VdbGrowStroke(benchmark::State &State) {
    Scene &s = TheScene();
    VdbLevelSet Work;
    for (auto _ : State) {
        State.PauseTiming();
        Work.CopyFrom(s.Set);
        State.ResumeTiming();
        for (int i = 0; i < Steps; i++) {
            Work.OffsetInSphere(-2.0f, A3(s.Path[i]), R);
        }
    }
    State.counters["steps"] = Steps;
}

} // namespace

BENCHMARK(BM_OursCapsuleStroke)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VdbCapsuleStroke)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursGrowStroke)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VdbGrowStroke)->Unit(benchmark::kMillisecond)->UseRealTime();
