// The paint tools' per-texel kernels over 200,000 texels a frame on one thread: the eraser and
// the magnifying height change against OpenImageIO's multiply-add, desaturate against its
// colour matrix, on the same number of 4-channel pixels (8-bit and float); goal at least 0.3x
// its throughput. And a dependent stroke of the standard pen's drawing kernel on a per-vertex
// plane, dependence on (brightness, mode 7) against off, on one thread and on the face workers;
// goal at most 1.3x the time.
#include "app/layers/ModPointInfo.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/PointFunctions.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/painttools/ChangeColor.h"
#include "app/painttools/ChangeHeight.h"
#include "app/painttools/Eraser.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/ColorShader.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/StrokeModificators.h"
#include "app/tools/SurfaceModificator.h"
#include "comms/core/cMat4.h"
#include "tests/app/tools/CollectMesh.h"

#include <OpenImageIO/Imath.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

using comms::cVec3;
using GP = GeneralPen;
using SM = SurfaceModificator;

namespace {

constexpr int W = 500, H = 400; // 200,000 texels

// One frame of texels for the kernels: the summed layers, the layer being painted and its state at
// the stroke's start. The vectors keep their size, so the pointers At hands out hold as long as
// the object lives.
struct Texels {
    std::vector<LayersSumm> Sums;
    std::vector<OneLayerPoint2D> Layer, Start;
    Texels() : Sums(W * H), Layer(W * H), Start(W * H) {
        uint32_t s = 12345;
        for (int i = 0; i < W * H; i++) {
            // A fixed seed and wrapping 32-bit arithmetic give the same texels on every run. The
            // first field falls between 0 and 3.98 (255 / 64), and the OR keeps the colour's top
            // byte at 192 or more.
            s = s * 1664525u + 1013904223u;
            Layer[i] = OneLayerPoint2D{float(s >> 24) / 64.0f, s | 0xC0000000u, 0, uint8_t(s >> 8)};
            Start[i] = Layer[i];
            Sums[i] = LayersSumm{};
            // Every third texel is partly frozen, so the kernels meet both cases.
            Sums[i].Freeze = uint16_t(i % 3 == 0 ? 20000 : 0);
        }
    }
    // Points the one record at texel i, as the stroke engine's texel workers do: they fill
    // a single record per worker for every texel.
    void At(ModPointInfoPL &r, int i) {
        r.Texel = &Sums[i];
        r.LayerTexel = &Layer[i];
        r.HistoryTexel = &Start[i];
        // Pen coordinates are centred on the frame: texel 1250 is column 250 of row 2, giving PenX
        // 0 and PenY -0.495.
        r.PenX = float(i % W) / float(W) - 0.5f;
        r.PenY = float(i / W) / float(H) - 0.5f;
        r.X = i % W;
        r.Y = i / W;
    }
};

// The pen's settings are globals shared by the benchmarks here, so each one calls this first to
// start from the same state.
void PlainPen() {
    // Filled only when empty; a second call would otherwise add the shaders again.
    if (GP::Shaders.Count() == 0) {
        for (int i = 0; i < NumColorShaders; i++) {
            GP::Shaders.Add(StandardColorShaders()[i]);
        }
    }
    // Static because CurrentShapePtr keeps pointing at it after the return.
    static SimplePen Round;
    GP::CurrentShapePtr = &Round;
    GP::CurrentPatternPtr = nullptr;
    GP::CurrentPen = 0;
    GP::DepthOnColorDependence = 0;
    for (bool &c : GP::EnableChannel) {
        c = true;
    }
    SM::SimplifiedMaker = false;
    SM::UseViewDir = false;
}

// The kernel is a template argument, so its call is fixed at compile time rather than made through
// a run-time pointer. Op selects the colour operation and is set back to 0 at the end, as it is a
// global.
template <float (*Kernel)(float, ModPointInfoPL &, float, float)> void RunKernel(benchmark::State &State, int Op) {
    PlainPen();
    Texels T;
    GP::ColorOpType = Op;
    EraserTool::Degree = 0.5f;
    for (auto _ : State) {
        float Sum = 0;
        ModPointInfoPL r;
        // Set once a pass, since At leaves the normal alone.
        r.Normal = cVec3(0, 0, 1);
        for (int i = 0; i < W * H; i++) {
            T.At(r, i);
            // Summing the results and handing the sum to DoNotOptimize keeps the calls from being
            // dropped.
            Sum += Kernel(1.0f, r, 1.0f, 1.0f);
        }
        benchmark::DoNotOptimize(Sum);
    }
    GP::ColorOpType = 0;
    State.SetItemsProcessed(State.iterations() * int64_t(W) * H);
}

void BM_EraserTexels(benchmark::State &State) { RunKernel<EraserTool::ModifyPointPL>(State, 0); }
void BM_DesaturateTexels(benchmark::State &State) { RunKernel<ChangeColorTool::ModifyPointPL>(State, 1); }
void BM_MagnifyTexels(benchmark::State &State) { RunKernel<ChangeHeightTool::ModifyPointPL>(State, 0); }

// A constant picture of the same size as Texels, so items per second compare directly with the
// kernels.
OIIO::ImageBuf Picture(bool Float) {
    OIIO::ImageBuf b(OIIO::ImageSpec(W, H, 4, Float ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::UINT8));
    const float c[4] = {0.3f, 0.6f, 0.2f, 0.8f};
    OIIO::ImageBufAlgo::fill(b, c);
    return b;
}

void BM_ImageMad(benchmark::State &State) {
    const OIIO::ImageBuf A = Picture(State.range(0) != 0);
    OIIO::ImageBuf Out = Picture(State.range(0) != 0);
    const float Mul[4] = {1, 1, 1, 0.5f}, Add[4] = {0, 0, 0, 0.1f};
    for (auto _ : State) {
        // Multiplies, then adds, per channel: the fourth goes from 0.8 to 0.8 * 0.5 + 0.1 = 0.5
        // and the others keep their values. The empty region means the whole image, and the 1 is
        // one thread.
        OIIO::ImageBufAlgo::mad(Out, A, Mul, Add, {}, 1);
        benchmark::DoNotOptimize(Out.localpixels());
    }
    State.SetItemsProcessed(State.iterations() * int64_t(W) * H);
}

void BM_ImageColorMatrix(benchmark::State &State) {
    const OIIO::ImageBuf A = Picture(State.range(0) != 0);
    OIIO::ImageBuf Out = Picture(State.range(0) != 0);
    // The weighted grey of desaturate as a matrix on row vectors.
    const Imath::M44f M(0.2f, 0.2f, 0.2f, 0, 0.5f, 0.5f, 0.5f, 0, 0.3f, 0.3f, 0.3f, 0, 0, 0, 0, 1);
    for (auto _ : State) {
        // With this fill each colour channel becomes 0.3 * 0.2 + 0.6 * 0.5 + 0.2 * 0.3 = 0.42, and
        // the fourth channel is kept.
        OIIO::ImageBufAlgo::colormatrixtransform(Out, A, M, false, {}, 1);
        benchmark::DoNotOptimize(Out.localpixels());
    }
    State.SetItemsProcessed(State.iterations() * int64_t(W) * H);
}

// ---- a dependent stroke on a per-vertex plane

constexpr int PlaneN = 24;
// 24 cells of 0.5 make a plane 12 units wide; the stroke's centre runs from x = 2 to 10, so its
// radius of 1.5 stays inside.
constexpr float PlaneStep = 0.5f;

// Rebuilds the mesh and clears the stroke state kept in globals, so that every pass paints the
// same untouched plane.
void BuildPlane() {
    PMS.FreeUndoHistory();
    PMS.Clear(true);
    CPMS = &PMS;
    PMS.ModelScale = 1;
    SM::M = nullptr;
    SM::Pick = nullptr;
    SM::PrevPrevR = -1;
    SM::NearVerts.Clear();
    SM::InsideVerts.Clear();
    SM::NearFaces.Clear();
    SM::Backup.reset();
    SM::ClearSculptHash();
    SM::StartU = SM::PrevStartU = SM::StartSp = 0;
    PMS.AddLayer(true, -1, 0);
    collectmesh::Plane(PMS, PlaneN, PlaneN, PlaneStep);
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        collectmesh::BilinearGrid(PMS, f, 16, 16, 0x10808080u, 1.0f);
        FaceInfo &F = PMS.Faces[f];
        for (int i = 0; i < F.GridW * F.GridH; i++) {
            // Five colours from 0x00A0B0C0 down to 0x00607080, with no borrow between bytes, so
            // the brightness differs from point to point.
            F.Points[i].Color = 0x00A0B0C0u - uint32_t(i % 5) * 0x00101010u;
        }
    }
}

// Stands in for a mouse move: fills in the pick and the stroke's positions and radii, then
// prepares and applies the drawing. The point must lie on the plane at non-negative x and y.
void Segment(const cVec3 &Prev, const cVec3 &p) {
    PMS.LastPick.Hit = true;
    // Faces are numbered row by row: (2.5, 6.2) is row 12, column 5, so face 293. The min keeps a
    // point on the far edge in the last cell.
    PMS.LastPick.Face = std::min(PlaneN - 1, int(p.y / PlaneStep)) * PlaneN + std::min(PlaneN - 1, int(p.x / PlaneStep));
    PMS.LastPick.Point = p;
    SM::M = &PMS;
    SM::Pick = &PMS.LastPick;
    SM::PrevPrevPos = SM::PrevPos = Prev;
    SM::CurrPos = p;
    SM::Radius = SM::PrevR = 1.5f;
    SM::PrepareCubic();
    DrawMod.Apply();
}

void BM_DependentStroke(benchmark::State &State) {
    // The library calls this function repeatedly, for each argument pair and while it settles the
    // iteration count; the static installs the hooks only once.
    static const bool Ready = [] {
        SurfaceModificator_InstallHooks();
        Pen_InstallHooks();
        InitPLFN();
        PaintTools_InstallHooks();
        return true;
    }();
    benchmark::DoNotOptimize(Ready);
    PlainPen();
    InitVP = Rct{0, 0, 2, 2};
    IRS->SetWorldViewProjTM(comms::cMat4::Identity);
    // Static so that the lambda below can read it without a capture, as a capturing lambda does
    // not convert to a plain function pointer.
    static bool MultiCore;
    MultiCore = State.range(1) != 0;
    bool (*const SavedMultiCore)() = cPaintMesh_Services::UseMultiCore;
    cPaintMesh_Services::UseMultiCore = [] { return MultiCore; };
    GP::PenRadius = 1.5f;
    GP::ColorOpacity = 0.5f;
    GP::DeepDegree = 0.2f;
    GP::AverageColorLevel = 40;
    SM::LastNormal = cVec3(0, 0, 1);
    SM::UpDir = cVec3(0, 1, 0);
    SM::ViewDir = cVec3(0, 0, -1);
    SM::Pressure = SM::PrevPressure = 1;
    for (auto _ : State) {
        // The stroke changes the mesh, so it is rebuilt on each pass with the clock stopped.
        State.PauseTiming();
        BuildPlane();
        GP::DepthOnColorDependence = int(State.range(0));
        State.ResumeTiming();
        cVec3 Prev(2, 6, 0);
        for (int k = 1; k <= 16; k++) {
            // Sixteen joined segments, 0.5 apart in x, with y stepping through 6.2, 6.4 and 6.0 so
            // the path is not straight.
            const cVec3 p(2.0f + 0.5f * float(k), 6.0f + 0.2f * float(k % 3), 0);
            Segment(Prev, p);
            Prev = p;
        }
        // Dropping the backup and the dependence hash falls inside the timed part, so it counts
        // towards the stroke.
        SM::KillBackup();
        ClearDepHash();
    }
    GP::DepthOnColorDependence = 0;
    cPaintMesh_Services::UseMultiCore = SavedMultiCore;
}

} // namespace

BENCHMARK(BM_EraserTexels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DesaturateTexels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MagnifyTexels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageMad)->Arg(0)->Arg(1)->ArgNames({"float"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageColorMatrix)->Arg(0)->Arg(1)->ArgNames({"float"})->Unit(benchmark::kMillisecond);
// Four runs: dependence off or mode 7, each without and with the workers. Real time is used
// because the main thread's CPU time would leave out work done on other threads.
BENCHMARK(BM_DependentStroke)
    ->ArgsProduct({{0, 7}, {0, 1}})
    ->ArgNames({"dependence", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
