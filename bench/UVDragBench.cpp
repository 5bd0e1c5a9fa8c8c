// One drag step of the UV tool's vertex drag (the mouse move of mode 6): 500 selected vertices
// of a retopology grid moved and snapped onto a bumpy 1,000 x 1,000 quad paint mesh, against a
// ray tracer casting the same 500 rays (the projection's 40-unit segment through each moved
// vertex) into the same triangles. Goal: at most 3x the rays' time; the step's share of the
// 16.7 ms frame is its time over 16.7 ms.
#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/tools/SurfaceModificator.h"
#include "app/ui/KeyState.h"
#include "comms/core/cMat4.h"
#include "comms/platform/cInput.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/app/paintmesh/TracerScene.h"
#include "tests/app/retopo/Shapes.h"

#include <benchmark/benchmark.h>

#include <vector>

using comms::cVec3;

namespace {

// World (x, y) in 0..10 fills the 800 x 600 viewport, looking down -z.
struct World {
    UV_map_Tool T;
    std::vector<cVec3> Tri;
    int Steps = 0;

    World() {
        meshbuild::HeightGrid(PMS, 1000, 1000, 10, 0.3f);
        PMS.PutFacesInCells();
        PMS.CreateOcScan();
        Tri = meshbuild::FanTriangles(PMS);
        InitVP = Rct{0, 0, 800, 600};
        comms::cMat4 M = comms::cMat4::Identity;
        M.m[0][0] = M.m[1][1] = 0.2f;
        M.m[3][0] = M.m[3][1] = -1.0f;
        M.m[2][2] = -0.01f;
        M.m[3][2] = 0.5f;
        IRS->SetWorldViewProjTM(M);
        SurfaceModificator::ViewDir = cVec3(0, 0, -1);
        UV_map_Tool::AutoSnap = true;
        AppOptions::SnappingMethod = 0;
        InitWinCodes();
        // 25 x 20 vertices in the middle of the paint mesh, all selected.
        retopotest::Load(T.Mesh, retopotest::Grid(24, 19, 0.2f, cVec3(2.6f, 3.1f, 0)));
        for (int v = 0; v < T.Mesh.Verts.Count(); v++) {
            T.Mesh.SelVerts.Add(unsigned(v));
            T.Mesh.SelVertWeights.Add(1.0f);
        }
        T.UV_WorkMode = 6;
        comms::cInput::Init(); // before the button, which its first call would let go
        comms::cInput_MouseState.Right = true;
        // The first steps build the paint mesh's closest-point tree and scan cells.
        for (int k = 0; k < 20; k++) {
            Step((k & 1) != 0 ? 0.0625f : -0.0625f);
        }
    }
    void Step(float dx) {
        T.Dragging = true;
        T.DragAnchor = cVec3(5, 5, 0);
        // The cursor over world (x, y): without a viewer the cursor's y from the bottom is
        // minus the mouse's y, and the projections count y down from the top.
        comms::cInput_MousePos = comms::cVec2((5.0f + dx) * 80.0f, -5.0f * 60.0f);
        benchmark::DoNotOptimize(T.OnMMove());
    }
};

World &TheWorld() {
    static World *w = new World; // kept to the end of the run
    return *w;
}

void BM_DragStep(benchmark::State &State) {
    World &w = TheWorld();
    for (auto _ : State) {
        // Back and forth by 5 pixels (exact in floats), so the grid stays where it was, over
        // every run of the loop.
        w.Step((w.Steps++ & 1) != 0 ? 0.0625f : -0.0625f);
    }
    State.SetItemsProcessed(State.iterations() * int64_t(w.T.Mesh.SelVerts.Count()));
    State.counters["x0"] = w.T.Mesh.Verts[0].x; // 2.6 or 2.5375: the grid stays in place
}
BENCHMARK(BM_DragStep)->Unit(benchmark::kMicrosecond);

void BM_DragStepRayTracer(benchmark::State &State) {
    World &w = TheWorld();
    // Made here, after the drag step ran: the tracer's idle worker threads would share its cores.
    static meshbuild::TracerScene *Scene = new meshbuild::TracerScene(w.Tri);
    const DynArray<cVec3> &V = w.T.Mesh.Verts;
    for (auto _ : State) {
        for (int i = 0; i < V.Count(); i++) {
            benchmark::DoNotOptimize(Scene->Trace(V[i] + cVec3(0, 0, 20), cVec3(0, 0, -1), 0, 40).ray.tfar);
        }
    }
    State.SetItemsProcessed(State.iterations() * int64_t(V.Count()));
}
BENCHMARK(BM_DragStepRayTracer)->Unit(benchmark::kMicrosecond);

} // namespace
