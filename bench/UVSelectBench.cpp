// UV-space picking and island growth on large UV sets:
// - BM_NearSomething: GetNearSomething at random points of a 1000 x 1000 quad grid (a million
//   faces) with the UV grid underneath; its time over 16.7 ms is its share of a frame;
//   BM_NearSomethingScan: the same picks by the plain scans over every face. Goal: at most 0.1
//   of the budget.
// - BM_ExpandUV: one face grown to its whole island of 250 x 200 quads (50,000 faces) by
//   ExpandUV; BM_BoostBFS: Boost Graph's breadth-first search over the same face graph (faces
//   joined by shared UV edges), recording the faces reached. Goal: at most 2x.
#include "app/retopo/ClusteredMesh.h"

#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/breadth_first_search.hpp>

#include <climits>
#include <map>
#include <random>
#include <vector>

namespace {

void Grid(ClusteredMesh &M, int Nx, int Ny) {
    M.Layers.Add(new RetopoGroup);
    M.RetopoMode = true;
    for (int j = 0; j <= Ny; j++) {
        for (int i = 0; i <= Nx; i++) {
            const float u = float(i) / Nx, v = float(j) / Ny;
            M.GetNewVert(comms::cVec3(u, v, 0), comms::cVec3(0, 0, 1));
            M.UVVerts.Add(uv_vertexx{unsigned(j * (Nx + 1) + i), 0, u, v});
        }
    }
    M.FaceVerts.reset();
    M.FaceVerts.rehash(Nx * Ny | 1);
    M.FaceUVs.reset();
    M.FaceUVs.rehash(Nx * Ny | 1);
    DynArray<unsigned int> L;
    for (int j = 0; j < Ny; j++) {
        for (int i = 0; i < Nx; i++) {
            const unsigned a = unsigned(j * (Nx + 1) + i);
            L.Clear();
            for (unsigned c : {a, a + 1, a + unsigned(Nx) + 2, a + unsigned(Nx) + 1}) {
                L.Add(c);
            }
            const unsigned f = M.GetNewFace();
            M.FromDA(f, L);
            M.FromDAUV(f, L);
        }
    }
    M.MeshChanged = false; // as after the frame that drew it
}

ClusteredMesh &Big() {
    static ClusteredMesh *M = [] {
        auto *m = new ClusteredMesh;
        Grid(*m, 1000, 1000);
        return m;
    }();
    return *M;
}

void Picks(benchmark::State &State, int GridFaces) {
    ClusteredMesh &M = Big();
    ClusteredMesh::UVGridFaces = GridFaces;
    std::mt19937 Rng(1);
    std::uniform_real_distribution<float> P(-0.05f, 1.05f);
    PickResult r;
    M.GetNearSomething(comms::cVec2(0.5f, 0.5f), r); // the grid is made here, as on the first hover
    for (auto _ : State) {
        benchmark::DoNotOptimize(M.GetNearSomething(comms::cVec2(P(Rng), P(Rng)), r));
    }
    ClusteredMesh::UVGridFaces = 2048;
}

void BM_NearSomething(benchmark::State &State) { Picks(State, 0); }
void BM_NearSomethingScan(benchmark::State &State) { Picks(State, INT_MAX); }
BENCHMARK(BM_NearSomething)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NearSomethingScan)->Unit(benchmark::kMillisecond)->Iterations(20);

constexpr int IX = 250, IY = 200;

ClusteredMesh &Island() {
    static ClusteredMesh *M = [] {
        auto *m = new ClusteredMesh;
        Grid(*m, IX, IY);
        m->CreateUVedges();
        return m;
    }();
    return *M;
}

void BM_ExpandUV(benchmark::State &State) {
    ClusteredMesh &M = Island();
    DynArray<unsigned int> List;
    for (auto _ : State) {
        List.Clear();
        List.Add(unsigned(IX * IY / 2 + IX / 2));
        M.ExpandUV(List);
        benchmark::DoNotOptimize(List.Count());
    }
    State.counters["faces"] = double(List.Count());
}
BENCHMARK(BM_ExpandUV)->Unit(benchmark::kMillisecond);

using FaceGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS>;

struct Reached : boost::default_bfs_visitor {
    std::vector<int> *Out;
    template <class V, class G> void discover_vertex(V v, const G &) const { Out->push_back(int(v)); }
};

void BM_BoostBFS(benchmark::State &State) {
    ClusteredMesh &M = Island();
    FaceGraph G(size_t(M.Faces.Count()));
    std::map<std::pair<unsigned, unsigned>, int> First;
    DynArray<unsigned int> L;
    for (int f = 0; f < M.Faces.Count(); f++) {
        M.UVLoopOf(unsigned(f), L);
        for (int k = 1; k < L.Count(); k++) {
            const auto e = std::minmax(L[k - 1], L[k]);
            auto [it, Fresh] = First.emplace(e, f);
            if (!Fresh) {
                boost::add_edge(size_t(it->second), size_t(f), G);
            }
        }
    }
    std::vector<int> Out;
    std::vector<boost::default_color_type> Colour(boost::num_vertices(G));
    for (auto _ : State) {
        Out.clear();
        Reached Vis;
        Vis.Out = &Out;
        std::fill(Colour.begin(), Colour.end(), boost::white_color);
        boost::breadth_first_search(
            G, size_t(IX * IY / 2 + IX / 2),
            boost::visitor(Vis).color_map(boost::make_iterator_property_map(Colour.begin(), boost::get(boost::vertex_index, G))));
        benchmark::DoNotOptimize(Out.size());
    }
    State.counters["faces"] = double(Out.size());
}
BENCHMARK(BM_BoostBFS)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
