// The sculpt handlers' topological distance map (SculptPool::CreateTopDistMap) on a jittered
// grid of 707 x 707 quads (501,264 vertices) against Boost.Graph's dijkstra_shortest_paths over
// the same edges and lengths from the same vertex. Our side includes flattening the neighbour
// table; Boost's graph is built once outside the timing.
#include "app/paintmesh/PolyMesh.h"
#include "app/painttools/SculptPool.h"
#include "tests/app/paintmesh/MeshBuild.h"

#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <random>
#include <vector>

namespace {

constexpr int N = 707;

// The input both benchmarks share: the pool with its neighbour table, and a Boost graph derived
// from that same table, so that the two searches run over the same edges.
struct Scene {
    SculptPool Pool;
    int Start = 0;
    using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                                        boost::property<boost::edge_weight_t, float>>;
    Graph G;

    Scene() {
        meshbuild::QuadGrid(PMS, N, N);
        // The fixed seed gives the same jitter, and so the same edge lengths, on repeated runs.
        std::mt19937 Rng(162);
        std::uniform_real_distribution<float> J(-0.3f, 0.3f);
        for (int v = 0; v < PMS.Positions.Count(); v++) {
            PMS.Positions[v].Pos += comms::cVec3(J(Rng), J(Rng), J(Rng));
        }
        // Fills VertNeighbours, which the loop below scans to make the graph's edges.
        Pool.CreateVNV(&PMS);
        // 350 * 708 + 100 = 247,900, well inside the 501,264 vertices.
        Start = 350 * (N + 1) + 100;
        G = Graph(size_t(PMS.Positions.Count()));
        for (int a = 0; a < PMS.Positions.Count(); a++) {
            hash_context c;
            Pool.VertNeighbours.start_scan(unsigned(a), c);
            while (const unsigned int *b = Pool.VertNeighbours.next(c)) {
                // An edge turns up from both of its ends. Taking it only from the lower index adds
                // it once; otherwise the undirected graph would hold parallel edges.
                if (unsigned(a) < *b) {
                    boost::add_edge(size_t(a), size_t(*b), (PMS.Positions[int(*b)].Pos - PMS.Positions[a].Pos).Length(),
                                    G);
                }
            }
        }
    }
};

// Built on the first call, which both benchmarks make before their timed loops.
Scene &TheScene() {
    static Scene s;
    return s;
}

void BM_CreateTopDistMap(benchmark::State &State) {
    Scene &s = TheScene();
    // Declared outside the loop, so the map object is reused between iterations.
    DynArray<float, 15> Map;
    for (auto _ : State) {
        s.Pool.CreateTopDistMap(s.Start, Map);
        benchmark::DoNotOptimize(Map.ToPtr());
    }
}
BENCHMARK(BM_CreateTopDistMap)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BoostDijkstra(benchmark::State &State) {
    Scene &s = TheScene();
    std::vector<float> D(boost::num_vertices(s.G));
    for (auto _ : State) {
        // The lengths come from the graph's edge_weight property by default. Boost resets the
        // distances at the start of a call, so D needs no clearing between iterations.
        boost::dijkstra_shortest_paths(s.G, size_t(s.Start), boost::distance_map(D.data()));
        benchmark::DoNotOptimize(D.data());
    }
}
BENCHMARK(BM_BoostDijkstra)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

