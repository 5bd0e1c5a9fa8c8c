// A 60-frame stroke of the standard pen with all three mirrors on (mask 7: the stroke and its
// seven copies), on the face workers: on a 4096 x 4096 per-texel store of a plane (a pen of 80
// texels' radius, about 200,000 texels a frame over the eight applications) and on a plane of
// 1,048,576 grid points. Each frame as the tool runs it (StdPenTool::Process) against the
// eight bare stroke-engine calls the frame makes (ApplyModFunfcion for the stroke and each
// copy, the copy entered and left around it); goal at most 1.1x. And, as an anchor (no open
// program paints this per-texel layout), the texels a second of the tool's frames against
// OpenImageIO's "over" on the same number of RGBA pixels a frame, 8 threads each; goal at
// least 0.3x its throughput. Both forms run the same stroke from the same state; every
// iteration is one whole stroke, ended as the viewport ends one (KillBackup).
#include "app/layers/PointFunctions.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/FaceUndo.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/painttools/ChangeColor.h"
#include "app/painttools/StdPen.h"
#include "app/painttools/SymmCopies.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/StrokeModificators.h"
#include "app/tools/SurfaceModificator.h"
#include "app/ui/BaseWidget.h"
#include "comms/core/cMat4.h"
#include "tests/app/tools/CollectMesh.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <benchmark/benchmark.h>
#include <oneapi/tbb/global_control.h>

#include <cmath>
#include <cstdint>

using comms::cVec3;
using comms::cVec4;
using GP = GeneralPen;
using SM = SurfaceModificator;

namespace {

constexpr float Side = 64.0f;                    // world units across the plane
constexpr float Radius = Side * 80.0f / 4096.0f; // 80 texels of 4096
constexpr int Frames = 60;
constexpr float Advance = Side * 20.0f / 4096.0f; // 20 texels a frame
// The pen's footprint a frame over the eight applications: the disc and the swept band.
const double TexelsPerFrame = 8.0 * (3.14159265 * 80.0 * 80.0 + 2.0 * 80.0 * 20.0);

// A plane of n x n quads, Side units across; with GridSide every face gets that grid.
void MakePlane(int n, int GridSide) {
    PMS.FreeUndoHistory();
    PMS.Clear(true);
    CPMS = &PMS;
    PMS.ModelScale = 1;
    PMS.AddLayer(true, -1, 0);
    collectmesh::Plane(PMS, n, n, Side / float(n));
    for (int f = 0; GridSide > 0 && f < PMS.Faces.Count(); f++) {
        collectmesh::BilinearGrid(PMS, f, GridSide, GridSide, 0x10808080u, 0.5f);
    }
}

void MakeStore() {
    MRenderTarget *t = new MRenderTarget;
    t->rtSizeX = t->rtSizeY = 4096;
    PMS.RenderTargets.Add(t);
    ModelPointsScope *Store = new ModelPointsScope;
    t->PaintStore = Store;
    Store->SizeX = Store->SizeY = 4096;
    Store->Mesh = &PMS;
    Store->CreateFromMesh(&PMS, 0, true);
    Store->ForEachTile([](MapQuad *T) { T->Dirty = 0; });
}

void Pen() {
    static const bool Ready = [] {
        SurfaceModificator_InstallHooks();
        Pen_InstallHooks();
        InitPLFN();
        PaintTools_InstallHooks();
        cFaceUndo_Services::DropSurfaceUndo = [](bool) { PMS.FreeUndoHistory(); };
        cFaceUndo_Services::SaveRedoInfo = [](BinStream &) {};
        cPaintMesh_Services::SaveUndoInfo = [](BinStream &) {};
        return true;
    }();
    benchmark::DoNotOptimize(Ready);
    static SimplePen Round;
    InitVP = Rct{0, 0, 2, 2};
    IRS->SetWorldViewProjTM(comms::cMat4::Identity);
    GP::CurrentShapePtr = &Round;
    GP::CurrentPatternPtr = nullptr;
    GP::PenPressureType = 0;
    GP::PenRadius = Radius;
    GP::Falloff = 0;
    GP::ColorOpacity = 0.5f;
    GP::DeepDegree = 0.1f;
    GP::EnableChannel[0] = GP::EnableChannel[1] = GP::EnableChannel[3] = true;
    GP::CurrColor1 = GP::Color = cVec4(0.2f, 0.4f, 0.9f, 1);
    GP::SymmetryType = 0;
    GP::SymmetryMask = 7;
    GP::SymmCenter = cVec3(Side / 2, Side / 2, 0);
    SM::LastNormal = cVec3(0, 0, 1);
    SM::UpDir = cVec3(0, 1, 0);
    SM::ViewDir = cVec3(0, 0, -1);
    SM::IgnoreBackFaces = true;
    SM::Pressure = SM::PrevPressure = 1;
    SM::M = nullptr;
    SM::Pick = nullptr;
    SM::PrevPrevR = -1;
    BasicTool::Pick.Picked = true;
    BasicTool::Locked = false;
    Widgets::lPressed = GP::LMB = true;
}

// Frame k of the stroke: the pick moves on, the engine's segment and copies are set.
void Pick(int k) {
    const cVec3 p(Side * 0.6f + Advance * float(k), Side * 0.6f + 0.5f * Advance * float(k), 0);
    const int n = int(std::sqrt(double(PMS.Faces.Count())) + 0.5);
    const float Step = Side / float(n);
    PMS.LastPick = SurfacePick{};
    PMS.LastPick.Hit = true;
    PMS.LastPick.Face = std::min(n - 1, int(p.y / Step)) * n + std::min(n - 1, int(p.x / Step));
    PMS.LastPick.Point = p;
    BasicTool::Pick.Point = p;
    SM::Set(&PMS, Radius);
}

// The eight stroke-engine calls of one frame, as the drawing modificator makes them.
void BareFrame() {
    const bool Saved = SM::UseViewDir;
    SM::UseViewDir = SM::IgnoreBackFaces;
    SM::ApplyModFunfcion(GP::ModifyPointPS, true, true);
    int Flags[MaxMirrorCopies];
    const int n = MirrorCopyFlags(GP::SymmetryMask, Flags);
    for (int c = 0; c < n; c++) {
        GP::PushSymmParam(Flags[c]);
        SM::ApplyModFunfcion(GP::ModifyPointPS, true, true);
        GP::PopSymmParam(Flags[c]);
    }
    SM::UseViewDir = Saved;
}

void Stroke(bool Tool) {
    for (int k = 0; k < Frames; k++) {
        Pick(k);
        if (Tool) {
            m_Stdpen.Process();
        } else {
            BareFrame();
        }
    }
    SM::KillBackup();
    SM::Pick = nullptr;
}

// 0: per texel, 1: grid points; the world made once per kind.
void World(int Kind) {
    static int Made = -1;
    if (Made != Kind) {
        if (Kind == 0) {
            MakePlane(448, 0);
            MakeStore();
        } else {
            MakePlane(64, 16);
        }
        Made = Kind;
    }
    Pen();
}

// range(0): the world; range(1): 1 the tool's frames, 0 the bare calls.
void BM_PenStroke(benchmark::State &State) {
    World(int(State.range(0)));
    tbb::global_control Limit(tbb::global_control::max_allowed_parallelism, 8);
    for (auto _ : State) {
        Stroke(State.range(1) != 0);
    }
    State.SetLabel(State.range(0) == 0 ? (State.range(1) ? "texels, tool" : "texels, bare")
                                       : (State.range(1) ? "grid, tool" : "grid, bare"));
    if (State.range(0) == 0) {
        State.SetItemsProcessed(int64_t(double(State.iterations()) * Frames * TexelsPerFrame));
    }
    State.counters["frame"] = benchmark::Counter(double(State.iterations()) * Frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The tool's form and the bare one alternate, so a change of the machine's load meets both.
BENCHMARK(BM_PenStroke)
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// "over" of two RGBA pictures of one frame's texels (500 x 400 = 200,000), 8 threads.
void BM_ImageOver(benchmark::State &State) {
    const int W = 500, H = int(TexelsPerFrame / 500.0);
    OIIO::ImageBuf A(OIIO::ImageSpec(W, H, 4, OIIO::TypeDesc::UINT8)), B(OIIO::ImageSpec(W, H, 4, OIIO::TypeDesc::UINT8));
    OIIO::ImageBuf Out(OIIO::ImageSpec(W, H, 4, OIIO::TypeDesc::UINT8));
    const float a[4] = {0.2f, 0.4f, 0.9f, 0.5f}, b[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    OIIO::ImageBufAlgo::fill(A, a);
    OIIO::ImageBufAlgo::fill(B, b);
    for (auto _ : State) {
        OIIO::ImageBufAlgo::over(Out, A, B, {}, 8);
        benchmark::DoNotOptimize(Out.localpixels());
    }
    State.SetItemsProcessed(State.iterations() * int64_t(W) * H);
}
BENCHMARK(BM_ImageOver)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
