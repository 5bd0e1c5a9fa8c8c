// The pen input of one frame during a soft stroke that trails far behind the cursor (30
// stroke points taken every frame, the last put back onto the surface), on a 1,000,000-quad
// sphere under a 50-pixel pen, against a ray tracer casting the same 30 points' rays at the
// same sphere from a tree built beforehand. The stroke engine's vertex collection is left to a
// stand-in tool that asks for none, and the drawing goes to a recording backend, so what is
// timed is the step's own work. One thread for both. Goal: at most 2x the peer's time.
#include "app/paintmesh/PolyMesh.h"
#include "bench/EmbreeQuads.h"
#include "app/render/IRenderSystem.h"
#include "app/shell/PenInput.h"
#include "app/shell/TestObj.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SurfaceModificator.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "comms/main/cMacInput.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "tests/app/tools/CollectMesh.h"
#include "tests/comms/render/RecordingStub.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using comms::cVec3;
using GP = GeneralPen;
using SM = SurfaceModificator;

namespace {

constexpr float SphereRadius = 10.0f;
constexpr int PointsPerFrame = 30;
constexpr int QueueLength = 600;

class StandIn : public BasicTool {
public:
    bool IsActive() override { return true; }
    bool NeedToCreateVertList() override { return false; }
};

struct World {
    RecordingStub Stub;
    comms::cViewer Viewer;
    StandIn Tool;
    RTCDevice Device = nullptr;
    RTCScene Scene = nullptr;
    SurfacePick Cursor{};
    DynArray<SoftStrokePoint> Queue;

    World() {
        comms::cLog::Init();
        InitWinCodes();
        comms::cInput::Init();
        comms::cRender::SetInstance(&Stub);
        comms::cRender::Init(nullptr, 0);
        collectmesh::Sphere(PMS, 1000, 1000, SphereRadius);
        CPMS = &PMS;
        Viewer.SetLookAtViewProjection(cVec3(0, 0.01f, SphereRadius + 25), cVec3(0, 0, SphereRadius), 60,
                                       comms::cRect(0, 0, 1024, 768), 0.1f, 1000);
        comms::cRender::SetViewer(&Viewer);
        InitVP = Rct{0, 0, 1024, 768};
        IRS->SetWorldViewProjTM(Viewer.m_ViewProjection);
        BasicTool::InstallTool(&Tool, "PenInputStandIn");

        Device = rtcNewDevice("threads=1");
        Scene = benchembree::QuadScene(Device, PMS);

        // The cursor on the sphere facing the camera; the queue a long arc behind it.
        Cursor.Point = cVec3(0, 0, SphereRadius);
        Cursor.Hit = true;
        Cursor.Face = -1;
        for (int i = 0; i < QueueLength; i++) {
            const float a = -1.2f + 1.2f * float(i) / QueueLength;
            const cVec3 n(std::sin(a), 0, std::cos(a));
            Queue.Add(SoftStrokePoint{n * (SphereRadius * 1.001f), n, 1, 0, 1, 0});
        }
        // A 50-pixel pen at the cursor.
        const cVec3 a = GetWorldToScreenSpace(Cursor.Point), b = GetWorldToScreenSpace(Cursor.Point + cVec3(1, 0, 0));
        GP::PenRadius = 50.0f / (b - a).Length();
        GP::SoftStrokeMode = 1;
        GP::SoftStrokeDegree = 0.001f;
        GP::PenPressureType = 1;
        GP::CurrentShapePtr = nullptr;
        SM::LastNormal = cVec3(0, 0, 1);
        WT_IS_INIT = PenPressed = true;
        CurPressure = 300;
        // The left button held, as in a stroke.
        comms::cInput_MouseState.Left = true;
        PenInputClock::Sleep = [](int) {};
    }
};

World &TheWorld() {
    static World *w = new World; // kept to the end of the run
    return *w;
}

void Refill(const World &w) {
    GP::SoftStrokes.Clear();
    for (int i = 0; i < w.Queue.Count(); i++) {
        GP::SoftStrokes.Add(w.Queue[i]);
    }
}

void BM_PenInputSoftStroke(benchmark::State &State) {
    World &w = TheWorld();
    Refill(w);
    FrameInput In;
    In.Left = true;
    long Frames = 0;
    for (auto _ : State) {
        if (GP::SoftStrokes.Count() < 10 * PointsPerFrame) {
            State.PauseTiming();
            Refill(w);
            State.ResumeTiming();
        }
        w.Stub.Calls.clear();
        PMS.LastPick = w.Cursor;
        Widgets::lPressed = true;
        benchmark::DoNotOptimize(PenInput(In));
        Frames++;
    }
    State.counters["faces"] = PMS.Faces.Count();
    State.counters["frames"] = double(Frames);
}
BENCHMARK(BM_PenInputSoftStroke)->Unit(benchmark::kMicrosecond);

// The peer: the 30 points' rays along their normals through the sphere, nearest hit each.
void BM_RayTracer30Rays(benchmark::State &State) {
    World &w = TheWorld();
    int Next = 0;
    long Hits = 0;
    for (auto _ : State) {
        RTCIntersectContext Ctx;
        rtcInitIntersectContext(&Ctx);
        for (int k = 0; k < PointsPerFrame; k++) {
            const SoftStrokePoint &q = w.Queue[Next];
            Next = (Next + 1) % w.Queue.Count();
            RTCRayHit r{};
            const cVec3 o = q.Pos + q.Normal;
            r.ray.org_x = o.x, r.ray.org_y = o.y, r.ray.org_z = o.z;
            r.ray.dir_x = -q.Normal.x, r.ray.dir_y = -q.Normal.y, r.ray.dir_z = -q.Normal.z;
            r.ray.tnear = 0;
            r.ray.tfar = 2;
            r.ray.mask = 0xFFFFFFFFu;
            r.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(w.Scene, &Ctx, &r);
            Hits += r.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        }
        benchmark::DoNotOptimize(Hits);
    }
    State.counters["hits_per_frame"] = State.iterations() > 0 ? double(Hits) / double(State.iterations()) : 0;
}
BENCHMARK(BM_RayTracer30Rays)->Unit(benchmark::kMicrosecond);

} // namespace
