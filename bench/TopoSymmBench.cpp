// The topological symmetry on a mirror-symmetric quad sphere of 998,784 faces (shuffled, each
// loop started at a random corner): pairing every face with its mirror (CreateFaceToFaceList up
// to its notice, before the transfer matrices) against Boost.Graph's breadth_first_search over
// the same face adjacency from the same seed; and the transfer matrices (CopyFaceToFace::Check)
// on their own.
#include "BenchSymmSphere.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/painttools/TopoSymm.h"
#include "app/tools/ToolServices.h"

#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/breadth_first_search.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Builds a large symmetric sphere in the global mesh PMS and times the symmetry search on it
// beside a plain graph traversal. Scene adds the vertices and faces, runs the grid operation,
// registers the seed pair and then copies the face neighbours into a Boost graph. The pairing
// benchmark leaves its result in TopoSymmTool, where the transfer benchmark picks it up or creates
// it if it is absent. The one Scene is shared, and it is built before the first timed loop.
constexpr int N = 408; // lattice cells per cube side: 6 N^2 faces

struct Scene {
    // A negative SeedA means that no seed pair was found, and the benchmarks of the symmetry tool
    // then stop with an error.
    int SeedA = -1, SeedB = -1;
    boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS> Graph;

    Scene() {
        const benchsymm::Sphere Ball = benchsymm::MakeSphere(N);
        const std::vector<comms::cVec3> &P = Ball.P;
        for (const comms::cVec3 &p : P) {
            PMS.AddVertexPos(p);
            // The position doubles as the normal. Both are added in the same order, so one index
            // serves for both in the corners below.
            PMS.AddVertexN(p);
        }
        const float uv[4][2] = {{0, 0}, {0.25f, 0}, {0.25f, 0.25f}, {0, 0.25f}};
        for (const auto &q : Ball.Quads) {
            const unsigned int f = unsigned(PMS.Faces.Count());
            unsigned int c[4];
            for (int t = 0; t < 4; t++) {
                VertexUV Corner{};
                Corner.PosIndex = Corner.NormalIndex = q[size_t(t)];
                Corner.UV = Corner.UV0 = comms::cVec2(uv[t][0], uv[t][1]);
                c[t] = unsigned(PMS.AddVertexUV(&Corner));
            }
            // Five steps for four corners: the indices run 0, 1, 2, 3, 0, which closes the loop on
            // its first corner.
            for (int t = 0; t <= 4; t++) {
                PMS.AddFaceVertex(f, c[t % 4]);
            }
            PMS.FinalizeFace(f);
        }
        CPMS = &PMS;
        mp_GM = 0;
        mp_divf = 0.125f;
        mp_Smooth = 0;
        {
            // The inner block ends the scope object as soon as the grid operation returns.
            GridArrayScope Arrays;
            PMS.Apply_MT_Operation(0, CreateOneSubSurf, 0.0f, 0.0f);
        }

        // The seed: a face touching the seam (x = 0) on the +x side and its mirror.
        benchsymm::SeedPair(Ball, N, SeedA, SeedB);
        TopoSymmTool::Picks.Add(TopoSymmPick{SeedA, SeedB});

        // The same adjacency, each face's neighbour slots, for the plain traversal.
        Graph = decltype(Graph)(size_t(PMS.Faces.Count()));
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            for (int s = 0; s < 4; s++) {
                const int g = PMS.Faces[f].Neighbours[s];
                // Each link is seen from both of its faces but added once: faces 3 and 7 are
                // joined when f is 3 and passed over when f is 7. The test also drops negative
                // neighbour slots, since f is never below zero.
                if (g > f) {
                    boost::add_edge(size_t(f), size_t(g), Graph);
                }
            }
        }
    }
};

Scene &TheScene() {
    static Scene s;
    return s;
}

// Set by the warning hook and read after the call returns; it is global because the hook is a
// lambda without captures.
Clock::time_point NoticeAt;

void BM_CreateFaceToFaceList(benchmark::State &State) {
    Scene &s = TheScene();
    if (s.SeedA < 0) {
        State.SkipWithError("no seed pair on the seam");
        return;
    }
    cTool_Services::ShowFloatingWarning = [](const char *, int) { NoticeAt = Clock::now(); };
    for (auto _ : State) {
        const Clock::time_point Start = Clock::now();
        TopoSymmTool::CreateFaceToFaceList();
        // The time runs from the start of the call to its latest notice, so whatever the call does
        // after that is not counted. This takes effect only with UseManualTime in the
        // registration.
        State.SetIterationTime(std::chrono::duration<double>(NoticeAt - Start).count());
    }
    State.counters["pairs"] = double(TopoSymmTool::Order1.Count());
    // Each pair covers two faces, so the 998,784 faces need 499,392 pairs.
    if (TopoSymmTool::Order1.Count() * 2 != PMS.Faces.Count()) {
        State.SkipWithError("not every face was paired");
    }
}
BENCHMARK(BM_CreateFaceToFaceList)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

void BM_BoostBreadthFirstSearch(benchmark::State &State) {
    Scene &s = TheScene();
    // Allocated once outside the timing. The search resets the colours itself at the start of each
    // run, and that reset is timed.
    std::vector<boost::default_color_type> Colors(boost::num_vertices(s.Graph));
    size_t Visited = 0;
    for (auto _ : State) {
        Visited = 0;
        struct Counter : boost::default_bfs_visitor {
            // Boost passes visitors by value, so the count is kept behind a pointer that all
            // copies share.
            size_t *n;
            void discover_vertex(size_t, const decltype(s.Graph) &) const { ++*n; }
        } Visitor;
        Visitor.n = &Visited;
        boost::breadth_first_search(
            s.Graph, size_t(s.SeedA),
            boost::visitor(Visitor).color_map(boost::make_iterator_property_map(
                Colors.begin(), boost::get(boost::vertex_index, s.Graph))));
        benchmark::DoNotOptimize(Visited);
    }
    State.counters["faces"] = double(Visited);
}
BENCHMARK(BM_BoostBreadthFirstSearch)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_CopyFaceToFaceCheck(benchmark::State &State) {
    Scene &s = TheScene();
    if (s.SeedA < 0) {
        State.SkipWithError("no seed pair on the seam");
        return;
    }
    // The pairs are needed first. They are made here, untimed, when this benchmark runs without
    // the pairing one before it.
    if (TopoSymmTool::Order1.Count() == 0) {
        TopoSymmTool::CreateFaceToFaceList();
    }
    for (auto _ : State) {
        // Clearing before each Check is part of the measured time.
        CopyFaceToFace::Clear();
        CopyFaceToFace::Check();
    }
    State.counters["vertices"] = double(CopyFaceToFace::Mat.Count());
}
BENCHMARK(BM_CopyFaceToFaceCheck)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
