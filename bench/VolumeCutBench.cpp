// The volume smoothing and the screen-shape cut on a 20-million-voxel ball against OpenVDB on the
// same oneTBB threads: one smoothing step of radius 30 on the surface (a wide and a narrow pass)
// against two iterations of tools::Filter::mean of width 1 masked to the same brush box, and a
// rectangle cut through the whole ball against tools::csgDifference with the rectangle's prism
// level set (made outside the timing). Compare Ours/Vdb of each pair; every run starts from the
// untouched ball (our undo copies put back, the level set copied), outside the timing.
#include "app/MC/voxel/ScreenShapeCut.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SelectionShapes.h"
#include "app/tools/SurfaceModificator.h"
#include "tests/app/MC/VoxelTestUtil.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr float Ball = 168.0f; // 4/3 pi 168^3: 19.9 million voxels inside
constexpr float Width = 4.0f;  // the objects' ramp across the surface (their border width)
constexpr float R = 30.0f;
// The cut's rectangle in voxels: a 60 x 40 hole through the ball, off its axis.
constexpr float X0 = -20, X1 = 40, Y0 = -30, Y1 = 10;

comms::cVec3 gCentre(0, 0, 0);
float SphereField(const comms::cVec3 &p) { return 0.5f + (Ball - (p - gCentre).Length()) / Width; }

struct Scene {
    VolumeObject Object;
    VdbLevelSet Set, Prism;
    comms::cVec3 Brush{Ball * 0.6f, Ball * 0.8f, 0.3f};
    Scene() {
        SurfaceModificator::Radius = SurfaceModificator::PrevR = Ball;
        Object.CreateFuncShape(SphereField, gCentre, {gCentre, gCentre}, 0, false, false, false);
        DropBackups(Object);
        Set.FromDensity(Object, Width);
        const float Z = Ball + 10;
        Prism.MakeBox({X0, Y0, -Z}, {X1, Y1, Z}, Width * 0.5f);
    }
};

Scene &TheScene() {
    static Scene *s = new Scene;
    return *s;
}

void Restore(VolumeObject &o) {
    o.RestoreFromBackup();
    o.BackupCount = 0;
    o.RemeshCells.reset();
}

void BM_OursSmoothingStep(benchmark::State &State) {
    Scene &s = TheScene();
    GeneralPen::SmoothDegree = 1;
    SurfaceModificator::Pressure = 1;
    for (auto _ : State) {
        s.Object.PerformSmoothing(s.Brush, R, 0, 0);
        State.PauseTiming();
        Restore(s.Object);
        State.ResumeTiming();
    }
}

void BM_VdbSmoothingStep(benchmark::State &State) {
    Scene &s = TheScene();
    VdbLevelSet Work;
    const std::array<int, 3> Lo = {int(std::floor((s.Brush.x - R) / 8)) * 8, int(std::floor((s.Brush.y - R) / 8)) * 8,
                                   int(std::floor((s.Brush.z - R) / 8)) * 8};
    const std::array<int, 3> Hi = {int(std::floor((s.Brush.x + R) / 8)) * 8 + 8, int(std::floor((s.Brush.y + R) / 8)) * 8 + 8,
                                   int(std::floor((s.Brush.z + R) / 8)) * 8 + 8};
    for (auto _ : State) {
        State.PauseTiming();
        Work.CopyFrom(s.Set);
        State.ResumeTiming();
        Work.MeanInBox(1, Lo, Hi);
        Work.MeanInBox(1, Lo, Hi);
    }
}

// A parallel view down -z at one pixel per voxel over a 1000 x 1000 viewport, the rectangle
// selection over the cut's voxels.
void SetCutView() {
    InitVP = {0, 0, 1000, 1000};
    IRS->SetWorldViewProjTM(comms::cMat4(0.002f, 0, 0, 0, 0, 0.002f, 0, 0, 0, 0, 0.001f, 0, 0, 0, 0.5f, 1));
    GeneralPen::SelectionMode = 1;
    GeneralPen::EnableFarPlane = false;
    AllowRoundingInCurveBuffer = false;
    GeneralPen::RectSelection[0] = X0 + 500;
    GeneralPen::RectSelection[1] = 500 - Y1;
    GeneralPen::RectSelection[2] = X1 - X0;
    GeneralPen::RectSelection[3] = Y1 - Y0;
    VoxelSculptTool::CurrentMode = 0;
    PMS.LastPick.Point = comms::cVec3(0, 0, 0);
    vo_InvertSelWeight = false;
}

void BM_OursRectangleCut(benchmark::State &State) {
    Scene &s = TheScene();
    SetCutView();
    for (auto _ : State) {
        s.Object.ApplyHoleRect(nullptr, 0, true, false);
        State.PauseTiming();
        Restore(s.Object);
        State.ResumeTiming();
    }
}

void BM_VdbRectangleCut(benchmark::State &State) {
    Scene &s = TheScene();
    VdbLevelSet Work, Prism;
    for (auto _ : State) {
        State.PauseTiming();
        Work.CopyFrom(s.Set);
        Prism.CopyFrom(s.Prism);
        State.ResumeTiming();
        Work.Difference(Prism);
    }
}

} // namespace

BENCHMARK(BM_OursSmoothingStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VdbSmoothingStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursRectangleCut)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VdbRectangleCut)->Unit(benchmark::kMillisecond)->UseRealTime();
