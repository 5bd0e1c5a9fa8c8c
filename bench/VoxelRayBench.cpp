// Voxel ray queries against their peers on the same data, one thread each; compare the times
// of each Ours/Peer pair (per ray or point: items per second).
// - OcScanRayAll against the ray tracer's rtcIntersect1 on the same cell triangles (the
//   tracer's scene and our box octree are built before timing).
// - ScanRay against OpenVDB's LevelSetRayIntersector on a level set of the same samples.
// - GetOcclusionThrough against the same 129 samples taken by OpenVDB's BoxSampler.
#include "app/MC/voxel/CubeStepper.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "tests/app/MC/RayTestScene.h"
#include "tests/app/paintmesh/TracerScene.h"
#include "tests/support/vdb/VdbRays.h"

#include <benchmark/benchmark.h>

#include <cfloat>
#include <memory>
#include <random>
#include <vector>

using comms::cVec3;

namespace {
constexpr int CastRays = 1000000;
constexpr int MarchRays = 100000;
constexpr int OcclusionPoints = 100000;
const cVec3 Centre(1.5f, -2.5f, 3.25f);

VolumeObject *SceneObject = nullptr;

void ShowScene(DynArray<VORenderQueue> &L) {
    L.Clear();
    L.Add({nullptr, SceneObject, SceneObject->Transform, SceneObject->InvTransform});
}

// A ball with a torus around it, meshed, in the visible list.
VolumeObject &Scene() {
    if (SceneObject == nullptr) {
        SceneObject = new VolumeObject;
        WriteBall(*SceneObject, Centre, 30);
        WriteTorus(*SceneObject, Centre, 42, 8);
        FinishShape(*SceneObject);
        cVoxelPick_Services::FillVisList = ShowScene;
        ShowScene(VORenderQueue::LastVisTree);
    }
    return *SceneObject;
}

// Rays from a sphere of radius 80 around the scene towards points within 45 of its centre.
const std::vector<cVec3> &Rays(int Count) {
    static std::vector<cVec3> R;
    if (int(R.size()) < 2 * Count) {
        std::mt19937 Rng(89);
        std::normal_distribution<float> N(0, 1);
        std::uniform_real_distribution<float> U(-45, 45);
        R.clear();
        for (int i = 0; i < Count; i++) {
            cVec3 s(N(Rng), N(Rng), N(Rng));
            s.Normalize();
            const cVec3 From = Centre + s * 80;
            cVec3 d = Centre + cVec3(U(Rng), U(Rng), U(Rng) * 0.3f) - From;
            d.Normalize();
            R.push_back(From);
            R.push_back(d);
        }
    }
    return R;
}
} // namespace

// All rays cast once; answers the number of hits.
static int CastAll(const std::vector<cVec3> &R) {
    int Hits = 0;
    for (int i = 0; i < CastRays; i++) {
        cVec3 p = R[2 * i];
        Hits += VolumeObject::OcScanRayAll(p, R[2 * i + 1], 0, true, FLT_MAX, nullptr, false) ? 1 : 0;
    }
    return Hits;
}

// The first casts make the object's flat copy, as the tracer's scene is made before timing.
static void BM_OcScanRayAll_Ours(benchmark::State &State) {
    Scene();
    const std::vector<cVec3> &R = Rays(CastRays);
    CastAll(R);
    for (auto _ : State) {
        benchmark::DoNotOptimize(CastAll(R));
    }
    State.SetItemsProcessed(State.iterations() * CastRays);
}
BENCHMARK(BM_OcScanRayAll_Ours)->Unit(benchmark::kMillisecond);

static void BM_OcScanRayAll_Embree(benchmark::State &State) {
    VolumeObject &o = Scene();
    const meshbuild::TracerScene Tracer(WorldTriangles(o));
    const std::vector<cVec3> &R = Rays(CastRays);
    for (auto _ : State) {
        int Hits = 0;
        for (int i = 0; i < CastRays; i++) {
            Hits += Tracer.Trace(R[2 * i], R[2 * i + 1]).hit.geomID != RTC_INVALID_GEOMETRY_ID ? 1 : 0;
        }
        benchmark::DoNotOptimize(Hits);
    }
    State.SetItemsProcessed(State.iterations() * CastRays);
}
BENCHMARK(BM_OcScanRayAll_Embree)->Unit(benchmark::kMillisecond);

static void BM_ScanRay_Ours(benchmark::State &State) {
    VolumeObject &o = Scene();
    const std::vector<cVec3> &R = Rays(MarchRays);
    for (auto _ : State) {
        int Hits = 0;
        for (int i = 0; i < MarchRays; i++) {
            cVec3 p = R[2 * i];
            Hits += o.ScanRay(p, R[2 * i + 1], 1000) ? 1 : 0;
        }
        benchmark::DoNotOptimize(Hits);
    }
    State.SetItemsProcessed(State.iterations() * MarchRays);
}
BENCHMARK(BM_ScanRay_Ours)->Unit(benchmark::kMillisecond);

static void BM_ScanRay_Vdb(benchmark::State &State) {
    VdbRayLevelSet Vdb;
    Vdb.FromVolume(Scene());
    const std::vector<cVec3> &R = Rays(MarchRays);
    std::vector<float> O, D;
    for (int i = 0; i < MarchRays; i++) {
        O.insert(O.end(), {R[2 * i].x, R[2 * i].y, R[2 * i].z});
        D.insert(D.end(), {R[2 * i + 1].x, R[2 * i + 1].y, R[2 * i + 1].z});
    }
    for (auto _ : State) {
        benchmark::DoNotOptimize(Vdb.IntersectMany(O.data(), D.data(), MarchRays));
    }
    State.SetItemsProcessed(State.iterations() * MarchRays);
}
BENCHMARK(BM_ScanRay_Vdb)->Unit(benchmark::kMillisecond);

namespace {
// Points within 4 voxels of the ball's surface.
const std::vector<cVec3> &OcclusionAt() {
    static const std::vector<cVec3> P = [] {
        SetupRandPoss();
        std::mt19937 Rng(12);
        std::normal_distribution<float> N(0, 1);
        std::uniform_real_distribution<float> Band(-4, 4);
        std::vector<cVec3> v;
        for (int i = 0; i < OcclusionPoints; i++) {
            cVec3 d(N(Rng), N(Rng), N(Rng));
            d.Normalize();
            v.push_back(Centre + d * (30 + Band(Rng)));
        }
        return v;
    }();
    return P;
}
} // namespace

static void BM_Occlusion_Ours(benchmark::State &State) {
    Scene();
    const std::vector<cVec3> &P = OcclusionAt();
    for (auto _ : State) {
        double Sum = 0;
        for (const cVec3 &p : P) {
            Sum += VolumeObject::GetOcclusionThrough(p, 6);
        }
        benchmark::DoNotOptimize(Sum);
    }
    State.SetItemsProcessed(State.iterations() * OcclusionPoints);
}
BENCHMARK(BM_Occlusion_Ours)->Unit(benchmark::kMillisecond);

static void BM_Occlusion_Vdb(benchmark::State &State) {
    VdbRayLevelSet Vdb;
    Vdb.PrepareDensity(Scene());
    const std::vector<cVec3> &P = OcclusionAt();
    std::vector<float> Flat, Offsets;
    for (const cVec3 &p : P) {
        Flat.insert(Flat.end(), {p.x, p.y, p.z});
    }
    for (const cVec3 &q : RandPoss) {
        Offsets.insert(Offsets.end(), {q.x, q.y, q.z});
    }
    for (auto _ : State) {
        benchmark::DoNotOptimize(Vdb.Occlusion(Flat.data(), OcclusionPoints, Offsets.data(), 6));
    }
    State.SetItemsProcessed(State.iterations() * OcclusionPoints);
}
BENCHMARK(BM_Occlusion_Vdb)->Unit(benchmark::kMillisecond);
