// The clustered mesh's per-frame pick (vertices, edges and faces allowed) on a lumpy blob of
// 1,003,686 quads against a ray tracer's single-ray query on the same fan triangles, and the
// pick trees' rebuild against the ray tracer's scene build. Goals: a pick at most 10x the
// ray's time, a rebuild at most 2x the scene build.
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/MeshPickTree.h"
#include "app/tools/SurfaceModificator.h"
#include "tests/app/paintmesh/TracerScene.h"
#include "tests/app/retopo/Shapes.h"

#include <benchmark/benchmark.h>

#include <embree3/rtcore.h>

#include <random>
#include <vector>

using comms::cVec3;

namespace {

cVec3 RayO, RayD;

struct World {
    retopotest::Shape S = retopotest::Blob(409, 0.02f, 7);
    ClusteredMesh Mesh;
    std::vector<cVec3> T;
    std::vector<std::pair<cVec3, cVec3>> Rays;
    std::vector<cVec3> Pen; // the pen point the frame pick leaves for each ray

    World() {
        retopotest::Load(Mesh, S);
        for (const auto &l : S.F) {
            for (size_t k = 2; k < l.size(); k++) {
                T.insert(T.end(), {S.P[l[0]], S.P[l[k - 1]], S.P[l[k]]});
            }
        }
        std::mt19937 R(219);
        std::uniform_real_distribution<float> U(-1.0f, 1.0f);
        for (int k = 0; k < 4096; k++) {
            cVec3 From(U(R), U(R), U(R));
            From.Normalize();
            const cVec3 To(U(R) * 0.8f, U(R) * 0.8f, U(R) * 0.8f);
            Rays.push_back({From * 3.0f, cVec3::Normalize(To - From * 3.0f)});
        }
        // The surface point under the cursor, or where the last hit left it.
        const meshbuild::TracerScene Scene(T);
        cVec3 Last(0, 0, 0);
        for (const auto &r : Rays) {
            const RTCRayHit h = Scene.Trace(r.first, r.second);
            if (h.hit.geomID != RTC_INVALID_GEOMETRY_ID) {
                Last = r.first + r.second * h.ray.tfar;
            }
            Pen.push_back(Last);
        }
        cPick_Services::GetPickRay = [](const comms::cVec2 &, cVec3 &O, cVec3 &D) {
            O = RayO;
            D = RayD;
        };
        PMS.LastPick.Point = cVec3(0, 0, 0);
        SurfaceModificator::ViewDir = cVec3(0, 0, -1);
        Mesh.Pick(0, 0, true, true, true, false, ~0u);
        Mesh.MeshChanged = false;
    }
};

World &TheWorld() {
    static World w;
    return w;
}

void BM_ClusteredPick(benchmark::State &State) {
    World &w = TheWorld();
    const bool Verts = State.range(0) != 0;
    size_t k = 0;
    for (auto _ : State) {
        RayO = w.Rays[k].first;
        RayD = w.Rays[k].second;
        PMS.LastPick.Point = w.Pen[k];
        benchmark::DoNotOptimize(w.Mesh.Pick(0, 0, Verts, true, true, false, ~0u));
        k = (k + 1) % w.Rays.size();
    }
}
// 1: vertices, edges and faces; 0: edges and faces, for the face stage's share.
BENCHMARK(BM_ClusteredPick)->Arg(1)->Arg(0);

void BM_EmbreeRay(benchmark::State &State) {
    World &w = TheWorld();
    static meshbuild::TracerScene Scene(w.T);
    size_t k = 0;
    for (auto _ : State) {
        benchmark::DoNotOptimize(Scene.Trace(w.Rays[k].first, w.Rays[k].second));
        k = (k + 1) % w.Rays.size();
    }
}
BENCHMARK(BM_EmbreeRay);

// Both trees, from the mesh's loops and positions.
void BM_ClusteredPickRebuild(benchmark::State &State) {
    World &w = TheWorld();
    for (auto _ : State) {
        MeshPickTree Tree;
        benchmark::DoNotOptimize(Tree.BuildTriangles(w.Mesh));
        benchmark::DoNotOptimize(Tree.BuildPoints(w.Mesh));
    }
}
BENCHMARK(BM_ClusteredPickRebuild)->Unit(benchmark::kMillisecond);

// The scene's build from triangle buffers already filled (the commit alone is timed).
void BM_EmbreeCommit(benchmark::State &State) {
    World &w = TheWorld();
    RTCDevice Dev = rtcNewDevice(nullptr);
    for (auto _ : State) {
        State.PauseTiming();
        RTCScene Scene = rtcNewScene(Dev);
        RTCGeometry G = rtcNewGeometry(Dev, RTC_GEOMETRY_TYPE_TRIANGLE);
        auto *V = static_cast<float *>(
            rtcSetNewGeometryBuffer(G, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), w.T.size()));
        auto *I = static_cast<unsigned *>(
            rtcSetNewGeometryBuffer(G, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), w.T.size() / 3));
        for (size_t i = 0; i < w.T.size(); i++) {
            V[3 * i] = w.T[i].x, V[3 * i + 1] = w.T[i].y, V[3 * i + 2] = w.T[i].z;
            I[i] = unsigned(i);
        }
        rtcCommitGeometry(G);
        rtcAttachGeometry(Scene, G);
        rtcReleaseGeometry(G);
        State.ResumeTiming();
        rtcCommitScene(Scene);
        State.PauseTiming();
        rtcReleaseScene(Scene);
        State.ResumeTiming();
    }
    rtcReleaseDevice(Dev);
}
BENCHMARK(BM_EmbreeCommit)->Unit(benchmark::kMillisecond);

} // namespace
