// The surface selections and freeze of a voxel object in surface mode, on the two-million-
// triangle voxel shell:
// - a segment selection (a ball around the drag's first point) that floods about 500,000
//   vertices, against Boost.Graph's breadth_first_search over the shell's welded triangle
//   adjacency, filtered to the vertices inside the same ball, from the points nearest the start
//   on the outer and the inner surface (header-only, benchmark only);
// - a freeze brush step of about 50,000 vertices, against the same step with an empty kernel
//   (the cell pick, CellPickPool::ApplyUniv and the normal merge with nothing to do per vertex).
// Both sides run on one thread; the cells' undo copies are made before the timing.
#include "app/MC/voxel/CellPickPool.h"
#include "app/MC/voxel/SurfaceSelection.h"
#include "app/MC/voxel/TriangulationContext.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/tools/GeneralPen.h"
#include "tests/app/MC/VoxelShell.h"

#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/breadth_first_search.hpp>
#include <boost/graph/filtered_graph.hpp>
#include <boost/pending/queue.hpp>
#include <tbb/global_control.h>

#include <vector>

namespace {

using comms::cMat4;
using comms::cVec3;

const cVec3 Start = cVec3::Normalize(cVec3(0.3f, 0.5f, 0.8f)) * 177.5f;

int SelectedCount(const PickedPool &P) {
    int n = 0;
    for (int e = 0; e < P.Entries.Count(); e++) {
        n += P.Entries[e].Weight > 0 ? 1 : 0;
    }
    return n;
}

struct SelectionScene {
    VolumeObject Obj;
    float Length = 0;    // the ball's radius
    int Selected = 0;
    float FreezeRadius = 0;
    int FreezeVertices = 0;
    // The welded surface: positions and the vertex graph of its triangle edges.
    std::vector<cVec3> Points;
    boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS> Graph;
    // The points nearest the start on the shell's outer and inner surface: the start cell holds
    // both, so the selection floods both.
    size_t Seeds[2] = {0, 0};

    SelectionScene() {
        WriteVoxelShell(Obj);
        float Lo = 10, Hi = 360;
        for (int k = 0; k < 16; k++) {
            const float L = (Lo + Hi) / 2;
            PickedPool P;
            cMat4 Frame;
            Obj.CreateSegSelection(Start, Start + cVec3(L, 0, 0), cVec3(0, 0, 1), P, Frame, 2, 0);
            const int n = SelectedCount(P);
            Obj.ClearSegSelection(P, false);
            (n < 500000 ? Lo : Hi) = L;
            Length = L;
            Selected = n;
        }
        Lo = 5;
        Hi = 200;
        for (int k = 0; k < 30; k++) {
            const float r = (Lo + Hi) / 2;
            CellPickPool p;
            p.Create(Start, r, &Obj, nullptr, nullptr, false, 0, 1);
            (p.VertexTotal < 50000 ? Lo : Hi) = r;
            FreezeVertices = p.VertexTotal;
            FreezeRadius = r;
        }
        // The object's welded surface (identity transform): one point per shared vertex.
        TriangulationContext tc;
        Obj.PerformGlobalTriangulation(tc);
        for (int i = 0; i < tc.Points.Count(); i++) {
            Points.push_back(tc.Points[i]);
        }
        std::vector<std::pair<size_t, size_t>> Edges;
        for (int t = 0; t + 2 < tc.Tris.Count(); t += 3) {
            for (int j = 0; j < 3; j++) {
                Edges.push_back({size_t(tc.Tris[t + j]), size_t(tc.Tris[t + (j + 1) % 3])});
            }
        }
        Graph = decltype(Graph)(Points.size());
        for (const auto &[a, b] : Edges) {
            boost::add_edge(a, b, Graph);
        }
        const cVec3 Near[2] = {Start, Start * (172.5f / 177.5f)};
        for (int k = 0; k < 2; k++) {
            float Best = 1e30f;
            for (size_t i = 0; i < Points.size(); i++) {
                const float d = (Points[i] - Near[k]).Length();
                if (d < Best) {
                    Best = d;
                    Seeds[k] = i;
                }
            }
        }
    }
};

SelectionScene &Scene() {
    static SelectionScene *s = new SelectionScene;
    return *s;
}

void BM_SegSelectionFlood(benchmark::State &State) {
    tbb::global_control One(tbb::global_control::max_allowed_parallelism, 1);
    SelectionScene &s = Scene();
    int n = 0;
    // The object's own pool, as the tool uses it: clearing keeps the arrays' storage.
    PickedPool &P = s.Obj.PickPool;
    for (auto _ : State) {
        cMat4 Frame;
        s.Obj.CreateSegSelection(Start, Start + cVec3(s.Length, 0, 0), cVec3(0, 0, 1), P, Frame, 2, 0);
        State.PauseTiming();
        n = SelectedCount(P);
        s.Obj.ClearSegSelection(P, false);
        State.ResumeTiming();
    }
    State.counters["vertices"] = n;
}
BENCHMARK(BM_SegSelectionFlood)->Unit(benchmark::kMillisecond);

struct InBall {
    const SelectionScene *s = nullptr;
    bool operator()(size_t v) const { return (s->Points[v] - Start).Length() < s->Length; }
};

void BM_BoostGraphBfs(benchmark::State &State) {
    SelectionScene &s = Scene();
    InBall Keep{&s};
    boost::filtered_graph<decltype(s.Graph), boost::keep_all, InBall> Ball(s.Graph, boost::keep_all(), Keep);
    std::vector<boost::default_color_type> Colors(boost::num_vertices(s.Graph));
    size_t n = 0;
    for (auto _ : State) {
        struct Counter : boost::default_bfs_visitor {
            size_t *n;
            void discover_vertex(size_t, const decltype(Ball) &) const { ++*n; }
        } Visitor;
        n = 0;
        Visitor.n = &n;
        boost::queue<size_t> Queue;
        boost::breadth_first_search(Ball, std::begin(s.Seeds), std::end(s.Seeds), Queue, Visitor,
                                    boost::make_iterator_property_map(Colors.begin(),
                                                                      boost::get(boost::vertex_index, s.Graph)));
        benchmark::DoNotOptimize(n);
    }
    State.counters["vertices"] = double(n);
    State.counters["points"] = double(s.Points.size());
    State.counters["radius"] = s.Length;
}
BENCHMARK(BM_BoostGraphBfs)->Unit(benchmark::kMillisecond);

void BM_FreezeBrushStep(benchmark::State &State) {
    tbb::global_control One(tbb::global_control::max_allowed_parallelism, 1);
    SelectionScene &s = Scene();
    GeneralPen::CurrentShapePtr = nullptr;
    s.Obj.MarkFreezeInSurfMode(Start, s.FreezeRadius, false, 0.01f, true);
    for (auto _ : State) {
        s.Obj.MarkFreezeInSurfMode(Start, s.FreezeRadius, false, 0.01f, true);
    }
    State.counters["vertices"] = s.FreezeVertices;
}
BENCHMARK(BM_FreezeBrushStep)->Unit(benchmark::kMicrosecond);

void Nothing(MCVertex *, MCVertex *, MCVertex *) {}

void BM_EmptyKernelStep(benchmark::State &State) {
    tbb::global_control One(tbb::global_control::max_allowed_parallelism, 1);
    SelectionScene &s = Scene();
    for (auto _ : State) {
        CellPickPool p;
        p.Create(Start, s.FreezeRadius, &s.Obj, nullptr, nullptr, false, 0, 1);
        p.ApplyUniv(Nothing);
        p.CalcSurfNormals();
    }
    State.counters["vertices"] = s.FreezeVertices;
}
BENCHMARK(BM_EmptyKernelStep)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
