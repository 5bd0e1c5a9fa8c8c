// Voxel curves into voxels against OpenVDB on the same oneTBB threads, voxel size 1:
// - 50 curves of radius 40 merged into an empty object (SplineBox::ToBody) against
//   tools::meshToLevelSet of each tube mesh united by tools::csgUnion;
// - the pen swept along a curve over a ball (SplineBox::RunBrush, spacing 1, radius 20)
//   against tools::createLevelSetSphere at each of the same dabs united by tools::csgUnion.
// Compare Ours/Vdb of each pair; objects start empty (the ball untouched) outside the timing.
#include "app/MC/prims/SplineBox.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "comms/render/cRender.h"
#include "tests/app/MC/SplineRenderStub.h"
#include "tests/app/MC/SplineTubes.h"
#include "tests/app/MC/VoxelTestUtil.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using comms::cVec3;

namespace {

// Two pairs of benchmarks share two lazily built fixtures that live until the process ends. Tubes
// holds the curves and their triangle meshes for the merging pair; Sweep holds the ball in both
// representations, the pen's curve and a recorded list of dabs for the brush pair. The fixtures do
// the meshing and recording in their constructors, ahead of the timed loops. CurVObj is shared
// global state: building Tubes clears it, and each sweep points it at its own object.
constexpr float TubeR = 40.0f, Ball = 120.0f, Width = 4.0f, DabR = 20.0f;

// Curves stand 100 apart in x, which leaves 20 between tubes of radius 40. In y each curve spans
// 120 while the rows are 100 apart, so tubes of neighbouring rows overlap and the union has real
// work to do.
struct Tubes {
    SplineRenderScope Render;
    SplineBox Box;
    std::vector<VdbMesh> Meshes;
    Tubes() {
        CurVObj = nullptr;
        comms::cRender::s_Viewer = nullptr;
        for (int j = 0; j < 5; j++) {
            for (int i = 0; i < 10; i++) {
                const cVec3 o(float(100 * i), float(100 * j), 0);
                AddTubeCurve(Box, {o, o + cVec3(25, 60, 12), o + cVec3(0, 120, 0)}, TubeR);
            }
        }
        // CreateTempStructures has to run before GenMesh is read. The triangles are copied out
        // here once, so the OpenVDB side is not charged for generating them.
        for (int i = 0; i < Box.Curves.Count(); i++) {
            Box.Curves[i]->CreateTempStructures(Box);
            Meshes.push_back(TubeTriangles(*Box.Curves[i]->GenMesh));
        }
    }
};

Tubes &TheTubes() {
    static Tubes *t = new Tubes;
    return *t;
}

void BM_OursToBody(benchmark::State &State) {
    Tubes &t = TheTubes();
    int64_t Solid = 0;
    for (auto _ : State) {
        State.PauseTiming();
        auto Vo = std::make_unique<VolumeObject>();
        State.ResumeTiming();
        t.Box.ToBody(*Vo, false);
        State.PauseTiming();
        // The cell count is taken before the object is released, and with the timer stopped; the
        // counter reports the last iteration's value.
        Solid = Vo->Cells.elem_count();
        Vo.reset();
        State.ResumeTiming();
    }
    State.counters["curves"] = double(t.Box.Curves.Count());
    State.counters["cells"] = double(Solid);
}

void BM_VdbToBody(benchmark::State &State) {
    Tubes &t = TheTubes();
    for (auto _ : State) {
        VdbLevelSet All;
        // The first tube becomes the target itself, so n meshes take n - 1 unions: 49 for the 50
        // curves.
        All.FromMesh(t.Meshes[0].Points, t.Meshes[0].Triangles, 3);
        for (size_t i = 1; i < t.Meshes.size(); i++) {
            VdbLevelSet One;
            One.FromMesh(t.Meshes[i].Points, t.Meshes[i].Triangles, 3);
            All.Union(One);
        }
        benchmark::DoNotOptimize(All.ActiveVoxels());
    }
    State.counters["curves"] = double(t.Meshes.size());
}

// A linear density ramp that is 0.5 on the sphere of radius 120 and grows inwards by 1/4 per unit:
// 1 at distance 118 and 0 at 122. It is not clamped here, so the centre gives 30.5.
float BallField(const cVec3 &p) { return 0.5f + (Ball - p.Length()) / Width; }

// The order of construction matters. The ball is made first and its level set is taken from it
// before any sweep; then one sweep runs with a SplineDab that only records, and SplineDabGrow is
// put back so that later sweeps change the object.
struct Sweep {
    SimplePen Pen;
    VolumeObject Object;
    VdbLevelSet Set;
    SplineBox Box;
    std::vector<cVec3> Dabs;
    std::vector<float> Radii;
    // The recording lambda captures nothing, so it reaches the Sweep under construction through
    // this static.
    static inline Sweep *Recording = nullptr;
    Sweep() {
        SurfaceModificator::Radius = SurfaceModificator::PrevR = Ball;
        Object.CreateFuncShape(BallField, cVec3(0, 0, 0), {cVec3(0, 0, 0), cVec3(0, 0, 0)}, 0, false, false, false);
        DropBackups(Object);
        Set.FromDensity(Object, Width);
        std::vector<cVec3> Pts;
        for (int i = 0; i <= 8; i++) {
            // Nine points cover 0 to 3 radians around the ball, weaving up to 10 in z. For i = 4
            // the angle is 1.5 and the point is about (8.5, 119.7, 1.4), close to the surface.
            const float a = 3.0f * float(i) / 8.0f;
            Pts.push_back(cVec3(Ball * std::cos(a), Ball * std::sin(a), 10.0f * std::sin(2 * a)));
        }
        AddTubeCurve(Box, Pts, DabR);
        GeneralPen::CurrentShapePtr = &Pen;
        GeneralPen::DeepDegree = 0.5f;
        // One sweep records the dabs OpenVDB repeats.
        Recording = this;
        SplineDab = [](VolumeObject &, const cVec3 &P, const cVec3 &, float, float R, bool) {
            Recording->Dabs.push_back(P);
            Recording->Radii.push_back(R);
        };
        Run();
        SplineDab = SplineDabGrow;
    }
    // The dabs act through the current object's symmetry pass.
    void Run() {
        CurVObj = &Object;
        Box.RunBrush(Object, 1, 0, 0, 0, 0, 0, false);
    }
};

Sweep &TheSweep() {
    static Sweep *s = new Sweep;
    return *s;
}

void BM_OursRunBrush(benchmark::State &State) {
    Sweep &s = TheSweep();
    int Changed = 0;
    for (auto _ : State) {
        s.Run();
        State.PauseTiming();
        // BackupCount must be read before it is zeroed. Restoring with the timer stopped gives the
        // next iteration the same untouched ball, and the zero starts its count afresh.
        Changed = s.Object.BackupCount;
        s.Object.RestoreFromBackup();
        s.Object.BackupCount = 0;
        State.ResumeTiming();
    }
    State.counters["dabs"] = double(s.Dabs.size());
    State.counters["cells_changed"] = Changed;
    // This kind of counter is multiplied by the iterations and divided by the time: 100 dabs in
    // each of 20 iterations taking 2 seconds in total give 1000 per second.
    State.counters["dabs_per_s"] = benchmark::Counter(double(s.Dabs.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_VdbRunBrush(benchmark::State &State) {
    Sweep &s = TheSweep();
    VdbLevelSet Work;
    for (auto _ : State) {
        State.PauseTiming();
        Work.CopyFrom(s.Set);
        State.ResumeTiming();
        for (size_t i = 0; i < s.Dabs.size(); i++) {
            VdbLevelSet One;
            // The half width is 4 * 0.5 = 2, which matches the 2 units that the ball's density
            // ramp extends on either side of its surface.
            One.MakeSphere(s.Radii[i], {s.Dabs[i].x, s.Dabs[i].y, s.Dabs[i].z}, Width * 0.5f);
            Work.Union(One);
        }
    }
    State.counters["dabs"] = double(s.Dabs.size());
    State.counters["dabs_per_s"] = benchmark::Counter(double(s.Dabs.size()), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_OursToBody)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VdbToBody)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursRunBrush)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VdbRunBrush)->Unit(benchmark::kMillisecond)->UseRealTime();
