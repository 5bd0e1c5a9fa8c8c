// The drawing surface's distance GetSSDist over 10 million points of a four-point patch, one
// call per point and one call per run of points, against the same polynomial evaluated with
// Eigen arrays on the same points; all split into the same blocks on the same TBB threads.
#include "app/MC/tools/PolynomeBackground.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/paintmesh/PickServices.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <random>
#include <vector>

namespace {

using comms::cVec3;

constexpr int Count = 10000000;
constexpr int Block = 65536;
// Four workers: fewer than the shared cores, so that the load of other work moves the figures less.
constexpr int Threads = 4;

struct Data {
    std::vector<cVec3> P;
    std::vector<float> Out;
    Data() : P(Count), Out(Count) {
        std::mt19937 Rng(3);
        std::uniform_real_distribution<float> X(-100, 100);
        for (cVec3 &p : P) {
            p = cVec3(X(Rng), X(Rng), X(Rng));
        }
        cPick_Services::ViewDir = [] { return cVec3(0, 0, -1); };
        cVoxelPick_Services::PolyBasePoints = [] { return 4; };
        for (const cVec3 &b : {cVec3(-50, -50, 1), cVec3(50, -50, -20), cVec3(50, 50, 3), cVec3(-50, 50, 15)}) {
            PBG.BasePoints.Add(b);
        }
        PBG.EditMode = true;
        PBG.CreatePolynome();
    }
};

Data &D() {
    static Data d;
    return d;
}

template <class F> void Blocks(F Body) {
    static tbb::global_control Workers(tbb::global_control::max_allowed_parallelism, Threads);
    tbb::parallel_for(tbb::blocked_range<int>(0, Count, Block), [&](const tbb::blocked_range<int> &r) {
        Body(r.begin(), r.end());
    }, tbb::simple_partitioner());
}

void BM_GetSSDist(benchmark::State &State) {
    Data &d = D();
    for (auto _ : State) {
        Blocks([&](int b, int e) {
            for (int i = b; i < e; i++) {
                d.Out[i] = GetSSDist(d.P[i]);
            }
        });
        benchmark::DoNotOptimize(d.Out.data());
        benchmark::ClobberMemory();
    }
    State.SetItemsProcessed(State.iterations() * Count);
}

// The form for runs of points: the state read once per block.
void BM_GetSSDistRuns(benchmark::State &State) {
    Data &d = D();
    for (auto _ : State) {
        Blocks([&](int b, int e) { GetSSDist(d.P.data() + b, d.Out.data() + b, e - b); });
        benchmark::DoNotOptimize(d.Out.data());
        benchmark::ClobberMemory();
    }
    State.SetItemsProcessed(State.iterations() * Count);
}

void BM_EigenArrays(benchmark::State &State) {
    Data &d = D();
    const PolynomeBackground &s = PBG;
    const cVec3 U = s.AxisU, W = s.AxisW, N = s.Normal, O = s.Origin;
    const float c0 = s.Coefs[0], c1 = s.Coefs[1], c2 = s.Coefs[2], c3 = s.Coefs[3], k = s.DistScale;
    for (auto _ : State) {
        Blocks([&](int b, int e) {
            const int n = e - b;
            // The points as they lie (x, y, z after each other); one lazy expression, no temporaries.
            Eigen::Map<const Eigen::Array3Xf> P(&d.P[b].x, 3, n);
            const auto X = P.row(0) - O.x;
            const auto Y = P.row(1) - O.y;
            const auto Z = P.row(2) - O.z;
            const auto u = U.x * X + U.y * Y + U.z * Z;
            const auto w = W.x * X + W.y * Y + W.z * Z;
            const auto h = N.x * X + N.y * Y + N.z * Z;
            Eigen::Map<Eigen::Array<float, 1, Eigen::Dynamic>> Out(&d.Out[b], n);
            Out = (c0 + c1 * u + c2 * w + c3 * u * w - h) * k;
        });
        benchmark::DoNotOptimize(d.Out.data());
        benchmark::ClobberMemory();
    }
    State.SetItemsProcessed(State.iterations() * Count);
}

BENCHMARK(BM_GetSSDist)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetSSDistRuns)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EigenArrays)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
