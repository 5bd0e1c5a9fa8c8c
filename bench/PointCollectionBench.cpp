// The flood fill that collects the points under a stroke, on a 4,000,000-quad sphere with a
// brush over 2 % of its surface, against a ray tracer's point query that collects the faces
// whose centres lie within the same reach of the brush centre from a BVH built once. One
// thread for both; mesh, cells and BVH are built before the timed loops. The ratio matters:
// at most 2x the peer's time per collection.
#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/TrajectoryMaster.h"
#include "bench/EmbreeQuads.h"
#include "tests/app/tools/CollectMesh.h"

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <cmath>
#include <vector>

using comms::cVec3;
using SM = SurfaceModificator;

namespace {

constexpr float SphereRadius = 10.0f;
// 2 % of the sphere's area: pi R^2 = 0.02 x 4 pi r^2.
const float BrushRadius = std::sqrt(0.08f) * SphereRadius;

struct World {
    std::vector<cVec3> Centres; // face centres
    float FaceR = 0;            // the largest face radius
    int Picked = -1;
    cVec3 Brush;
    RTCDevice Device = nullptr;
    RTCScene Scene = nullptr;

    World() {
        collectmesh::Sphere(PMS, 2000, 2002, SphereRadius); // 2000 x 2000 quads and the pole fans
        Centres.resize(size_t(PMS.Faces.Count()));
        Device = rtcNewDevice("threads=1");
        Scene = benchembree::QuadScene(Device, PMS);
        float Best = 1e30f;
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            const std::vector<unsigned> v = benchembree::FaceCorners(PMS, f);
            cVec3 C(0, 0, 0);
            for (size_t k = 0; k < 4; k++) {
                C += PMS.Positions[int(v[k < v.size() ? k : 0])].Pos; // a triangle repeats its first corner
            }
            C *= 0.25f;
            Centres[size_t(f)] = C;
            for (size_t k = 0; k < v.size(); k++) {
                FaceR = std::max(FaceR, (PMS.Positions[int(v[k])].Pos - C).Length());
            }
            // The brush sits on the equator.
            const float d = (C - cVec3(SphereRadius, 0, 0)).Length();
            if (d < Best) {
                Best = d;
                Picked = f;
            }
        }
        Brush = Centres[size_t(Picked)];
    }
};

World &TheWorld() {
    static World *w = new World; // kept to the end of the run
    return *w;
}

void StartSegment(World &w) {
    PMS.LastPick.Hit = true;
    PMS.LastPick.Face = w.Picked;
    PMS.LastPick.Point = w.Brush;
    SM::M = &PMS;
    SM::Pick = &PMS.LastPick;
    SM::PrevPrevPos = SM::PrevPos = SM::CurrPos = w.Brush;
    SM::Radius = SM::PrevR = BrushRadius;
    SM::PrevPrevR = -1;
    SM::LastNormal = cVec3::Normalize(w.Brush);
    SM::ViewDir = -SM::LastNormal;
    GeneralPen::PenPressureType = 0;
    TMaster.Clear();
}

void BM_FloodFill(benchmark::State &State) {
    World &w = TheWorld();
    StartSegment(w);
    for (auto _ : State) {
        benchmark::DoNotOptimize(SM::CreateVertList());
    }
    State.counters["faces"] = SM::NearFaces.Count();
    State.counters["verts"] = SM::NearVerts.Count();
}
BENCHMARK(BM_FloodFill)->Unit(benchmark::kMicrosecond);

// The same with the mesh's corner lists held flat beside the table, as the passes after an
// import hold them: what the chains of the corner table cost.
void BM_FloodFillHeldLists(benchmark::State &State) {
    World &w = TheWorld();
    StartSegment(w);
    HoldFaceLists Held(PMS);
    Held.Take();
    for (auto _ : State) {
        benchmark::DoNotOptimize(SM::CreateVertList());
    }
    State.counters["faces"] = SM::NearFaces.Count();
}
BENCHMARK(BM_FloodFillHeldLists)->Unit(benchmark::kMicrosecond);

struct Query {
    const World *w;
    cVec3 P;
    float R2;
    std::vector<unsigned> *Out;
};

bool Collect(RTCPointQueryFunctionArguments *a) {
    const Query &q = *static_cast<const Query *>(a->userPtr);
    if ((q.w->Centres[a->primID] - q.P).LengthSq() < q.R2) {
        q.Out->push_back(a->primID);
    }
    return false;
}

void BM_PointQueryRayTracer(benchmark::State &State) {
    World &w = TheWorld();
    const float Reach = BrushRadius + w.FaceR;
    std::vector<unsigned> Found;
    for (auto _ : State) {
        Found.clear();
        RTCPointQuery q{w.Brush.x, w.Brush.y, w.Brush.z, 0.0f, Reach};
        RTCPointQueryContext Ctx;
        rtcInitPointQueryContext(&Ctx);
        Query Data{&w, w.Brush, Reach * Reach, &Found};
        rtcPointQuery(w.Scene, &q, &Ctx, Collect, &Data);
        benchmark::DoNotOptimize(Found.data());
    }
    State.counters["faces"] = double(Found.size());
}
BENCHMARK(BM_PointQueryRayTracer)->Unit(benchmark::kMicrosecond);

} // namespace
