// The baking octree's scan against the ray tracer on the same cell triangles, one thread each:
// 2048 x 2048 texels on a sphere around a voxel ball (and a torus around it), each looking
// len = 3 both ways along its normal. Ours: one SpOcTree::Scan per texel. Peer: two
// rtcIntersect1 per texel (ahead and behind), the nearest hit on each side. The octree and the
// tracer's scene are built before timing; compare the two times.
#include "app/MC/voxel/SpOcTree.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "tests/app/MC/RayTestScene.h"
#include "tests/app/paintmesh/TracerScene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using comms::cVec3;

namespace {
constexpr int Side = 2048;
constexpr int Texels = Side * Side;
constexpr float Len = 3;
const cVec3 Centre(1.5f, -2.5f, 3.25f);

VolumeObject &Scene() {
    static VolumeObject *o = [] {
        auto *v = new VolumeObject;
        WriteBall(*v, Centre, 30);
        WriteTorus(*v, Centre, 42, 8);
        FinishShape(*v);
        ShowObjects({v});
        return v;
    }();
    return *o;
}

// Texel points within 2 of the ball's surface and their normals.
struct TexelSet {
    std::vector<cVec3> P, N;
    TexelSet() {
        P.reserve(Texels);
        N.reserve(Texels);
        std::mt19937 Rng(2048);
        std::uniform_real_distribution<float> Off(-2, 2);
        for (int y = 0; y < Side; y++) {
            for (int x = 0; x < Side; x++) {
                const float Theta = 3.14159265f * (float(y) + 0.5f) / Side;
                const float Phi = 6.2831853f * (float(x) + 0.5f) / Side;
                const cVec3 n(std::sin(Theta) * std::cos(Phi), std::sin(Theta) * std::sin(Phi), std::cos(Theta));
                P.push_back(Centre + n * (30 + Off(Rng)));
                N.push_back(n);
            }
        }
    }
};
const TexelSet &TexelsOnBall() {
    static const TexelSet T;
    return T;
}
} // namespace

static void BM_SpOcTreeScan_Ours(benchmark::State &State) {
    Scene();
    const TexelSet &T = TexelsOnBall();
    SpOcTree Tree;
    Tree.Create(false, true);
    for (auto _ : State) {
        int Hits = 0;
        SpScanResult r;
        for (int i = 0; i < Texels; i++) {
            Hits += Tree.Scan(T.P[i], T.N[i], Len, r) ? 1 : 0;
        }
        benchmark::DoNotOptimize(Hits);
        State.counters["hits"] = Hits;
    }
    State.SetItemsProcessed(State.iterations() * Texels);
}
BENCHMARK(BM_SpOcTreeScan_Ours)->Unit(benchmark::kMillisecond)->Iterations(2);

static void BM_SpOcTreeScan_Embree(benchmark::State &State) {
    const meshbuild::TracerScene Tracer(WorldTriangles(Scene()));
    const TexelSet &T = TexelsOnBall();
    for (auto _ : State) {
        int Hits = 0;
        for (int i = 0; i < Texels; i++) {
            const bool Ahead = Tracer.Trace(T.P[i], T.N[i], 0, Len).hit.geomID != RTC_INVALID_GEOMETRY_ID;
            const bool Behind = Tracer.Trace(T.P[i], -T.N[i], 0, Len).hit.geomID != RTC_INVALID_GEOMETRY_ID;
            Hits += Ahead || Behind ? 1 : 0;
        }
        benchmark::DoNotOptimize(Hits);
        State.counters["hits"] = Hits;
    }
    State.SetItemsProcessed(State.iterations() * Texels);
}
BENCHMARK(BM_SpOcTreeScan_Embree)->Unit(benchmark::kMillisecond)->Iterations(2);
