// The pick step of a widget scheme of 27 handles on the preset meshes (each under its own turn,
// stretch and place on a 3 x 3 x 3 grid) against a ray tracer's single-ray query on the same
// triangles in a prebuilt scene. Both take the same 1024 rays, most of which hit a handle. The
// ratio matters: at most 3x the peer's time per pick. Run headless with SDL_VIDEODRIVER=offscreen.
#include "app/MC/prims/PrimLib.h"
#include "app/MC/prims/WidgetElements.h"
#include "bench/BenchSupport.h"
#include "comms/core/cMath.h"
#include "excomms/cMeshConatainer.h"
#include "tests/app/paintmesh/TracerScene.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using comms::cMat4;
using comms::cSeg;
using comms::cVec3;

namespace {

const char *const Presets[] = {"Cone",   "Gear",  "Sector",  "Ring",    "Cylinder",    "Cube",         "Sphere",
                               "Cube2",  "Sphere2", "Hemisphere2", "OpenCylinder", "Cylinder2", "Pyramid", "Octahedron"};

struct World {
    // The handles' render meshes need the backend, though the picks do not draw.
    benchsupport::HeadlessGL GL;
    WidgetsScheme Scheme;
    meshbuild::TracerScene *Scene = nullptr;
    std::vector<cSeg> Rays;

    World() {
        GL.Start(PELM_SOURCE_DIR "/data");
        comms::cIO::Init(); // relative names resolve once the hub has started
        std::mt19937 g(27);
        std::uniform_real_distribution<float> u(-1, 1), s(1, 2);
        std::vector<cVec3> T;
        for (int i = 0; i < 27; i++) {
            auto *e = new ObjectBasedPrim;
            const std::string Name = std::string("ToolsPresets//") + Presets[i % 14] + ".obj";
            e->AssignObject(Name.c_str(), true);
            const cVec3 At(float(i % 3 - 1) * 8, float(i / 3 % 3 - 1) * 8, float(i / 9 - 1) * 8);
            e->Transform = cMat4::Scaling(s(g), s(g), s(g)) *
                           cMat4::Rotation(cVec3::Normalize({u(g), u(g), u(g) + 2}), 180 * u(g)) *
                           cMat4::Translation(At);
            Scheme.Elements.Add(e);
            const comms::cMeshConatainer &m = *e->PickMesh;
            for (int h = 0; h < m.Polys.Count();) {
                const int n = m.Polys[h][0];
                for (int k = 2; k < n; k++) {
                    for (int c : {0, k - 1, k}) {
                        T.push_back(cVec3::TransformCoordinate(m.Positions[m.Polys[h + 1 + c][0]], e->Transform));
                    }
                }
                h += n + 1;
            }
        }
        Scene = new meshbuild::TracerScene(T);
        // From a camera's distance towards points among the handles, as a cursor over them gives.
        for (int r = 0; r < 1024; r++) {
            const cVec3 From = cVec3(30 * u(g), 30 * u(g), 80);
            const cVec3 To(10 * u(g), 10 * u(g), 10 * u(g));
            cSeg Ray;
            Ray.SetFromRay(From, cVec3::Normalize(To - From), comms::cMath::Epsilon);
            Rays.push_back(Ray);
        }
    }
};

World &TheWorld() {
    static World w;
    return w;
}

void BM_SchemePick(benchmark::State &State) {
    World &w = TheWorld();
    size_t i = 0, Hits = 0;
    for (auto _ : State) {
        BaseDrawingPrim *e = w.Scheme.PickElements(w.Rays[i++ & 1023]);
        Hits += e != nullptr;
        benchmark::DoNotOptimize(e);
    }
    State.counters["hit_share"] = double(Hits) / double(State.iterations());
}
BENCHMARK(BM_SchemePick);

void BM_TracerPick(benchmark::State &State) {
    World &w = TheWorld();
    size_t i = 0, Hits = 0;
    for (auto _ : State) {
        const cSeg &r = w.Rays[i++ & 1023];
        const RTCRayHit h = w.Scene->Trace(r.A, r.Dir);
        Hits += h.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        benchmark::DoNotOptimize(h);
    }
    State.counters["hit_share"] = double(Hits) / double(State.iterations());
}
BENCHMARK(BM_TracerPick);

} // namespace
