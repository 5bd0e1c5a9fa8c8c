// One transpose frame of a 1,000,000-vertex selection: the picked vertices carried by the gizmo
// matrix through the per-vertex transform (uni_Apply with GetSurfTransp) and their normals
// rebuilt from 2,000,000 triangles (PickedPool::CalcNormals), against Eigen transforming the
// same positions by the same affine matrix under tbb::parallel_for, both on 8 threads (goal: at
// least 0.7 x Eigen's throughput). Items are vertices.
#include "app/MC/voxel/PickedPool.h"
#include "app/MC/voxel/SurfaceKernels.h"
#include "app/tools/GeneralPen.h"

#include <Eigen/Geometry>
#include <benchmark/benchmark.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>

#include <vector>

using comms::cMat4;
using comms::cVec3;

namespace {

constexpr int Side = 1000;  // vertices along each side of the selected sheet
constexpr int Threads = 8;

const cMat4 &Gizmo() {
    static const cMat4 M = cMat4::RotationAt({500, 500, 0}, cVec3::Normalize({1, 2, 3}), 17) *
                           cMat4::Translation(3, -2, 5);
    return M;
}

// A wavy sheet of Side x Side selected vertices, two triangles per grid square.
PickedPool &Pool() {
    static PickedPool *p = [] {
        auto *Out = new PickedPool; // kept to the end of the run
        for (int y = 0; y < Side; y++) {
            for (int x = 0; x < Side; x++) {
                const cVec3 q(float(x), float(y), 0.1f * float((x * 7 + y * 3) % 11));
                VLink l{q, q, {0, 0, 1}, {0, 0, 1}, nullptr, q, 65536u};
                Out->Entries.Add(l);
            }
        }
        for (int y = 0; y + 1 < Side; y++) {
            for (int x = 0; x + 1 < Side; x++) {
                const int a = y * Side + x, b = a + 1, c = a + Side, d = c + 1;
                for (int i : {a, b, d, a, d, c}) {
                    Out->Tris.Add(i);
                }
            }
        }
        return Out;
    }();
    return *p;
}

// The gizmo matrix as the unmirrored transpose copy.
PickedPool &Prepared() {
    GeneralPen::SymmCenter = cVec3(0, 0, 0);
    TrMat.Clear();
    TrMat.Add(Gizmo());
    TrNorm.Clear();
    TrNorm.Add(cVec3(0, 0, 0));
    return Pool();
}

void BM_TransposeFrame(benchmark::State &State) {
    tbb::global_control Limit(tbb::global_control::max_allowed_parallelism, Threads);
    PickedPool &p = Prepared();
    for (auto _ : State) {
        uni_Apply(nullptr, nullptr, GetSurfTransp, nullptr, &p, nullptr);
        p.CalcNormals();
        benchmark::DoNotOptimize(p.Entries[Side].Work);
    }
    State.SetItemsProcessed(State.iterations() * int64_t(Side) * Side);
}

// The vertex transform alone, without the normals.
void BM_TransposeVertices(benchmark::State &State) {
    tbb::global_control Limit(tbb::global_control::max_allowed_parallelism, Threads);
    PickedPool &p = Prepared();
    for (auto _ : State) {
        uni_Apply(nullptr, nullptr, GetSurfTransp, nullptr, &p, nullptr);
        benchmark::DoNotOptimize(p.Entries[Side].Pos);
    }
    State.SetItemsProcessed(State.iterations() * int64_t(Side) * Side);
}

void BM_EigenTransform(benchmark::State &State) {
    tbb::global_control Limit(tbb::global_control::max_allowed_parallelism, Threads);
    PickedPool &p = Pool();
    const int n = p.Entries.Count();
    std::vector<Eigen::Vector3f> In(static_cast<size_t>(n)), Out(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        const cVec3 &q = p.Entries[i].PickPos;
        In[size_t(i)] = {q.x, q.y, q.z};
    }
    // The same matrix, columns for Eigen's column vectors.
    Eigen::Affine3f X;
    const cMat4 &M = Gizmo();
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            X.linear()(c, r) = M.m[r][c];
        }
        X.translation()(r) = M.m[3][r];
    }
    for (auto _ : State) {
        tbb::parallel_for(tbb::blocked_range<int>(0, n, 1), [&](const tbb::blocked_range<int> &r) {
            for (int i = r.begin(); i != r.end(); i++) {
                Out[size_t(i)] = X * In[size_t(i)];
            }
        });
        benchmark::DoNotOptimize(Out[size_t(Side)]);
    }
    State.SetItemsProcessed(State.iterations() * int64_t(n));
}

BENCHMARK(BM_TransposeFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TransposeVertices)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EigenTransform)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
