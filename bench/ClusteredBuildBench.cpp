// Building the clustered mesh from a 1,000,000-face paint mesh against OpenMesh building its
// half-edge structure from the same polygons; and the island flood of a 100,000-face mesh cut
// by random seams against Boost Graph's connected components of the same face graph.
#include "app/paintmesh/PolyMesh.h"
#include "app/retopo/ClusteredMesh.h"

#include <OpenMesh/Core/Mesh/PolyMesh_ArrayKernelT.hh>
#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/connected_components.hpp>

#include <memory>
#include <random>
#include <vector>

namespace {
constexpr int Side = 1000;
using Peer = OpenMesh::PolyMesh_ArrayKernelT<>;

// Row-major index into a grid of n quads per row, hence n + 1 vertices per row: Vertex(2, 3, 250)
// = 2 * 251 + 3 = 505.
unsigned int Vertex(int i, int j, int n) { return unsigned(i * (n + 1) + j); }

// The scene mesh as a 1000 x 1000 quad grid, one UV per corner, one render target.
void FillScene() {
    // PMS is global and both build benchmarks call this, so the second call must not append
    // another grid.
    if (PMS.Corners.Count() > 0) {
        return;
    }
    for (int i = 0; i <= Side; i++) {
        for (int j = 0; j <= Side; j++) {
            VertexPos p{};
            // The height cycles through 0 to 0.4 so the surface is not flat: i = 1, j = 2 gives 13
            // % 5 = 3, a height of 0.3.
            p.Pos = comms::cVec3(float(j), float(i), float((i * 7 + j * 3) % 5) * 0.1f);
            PMS.Positions.Add(p);
        }
    }
    const int di[4] = {0, 0, 1, 1}, dj[4] = {0, 1, 1, 0};
    for (int i = 0; i < Side; i++) {
        for (int j = 0; j < Side; j++) {
            // c0 has to be read before the face's corners are added. Each face adds exactly four,
            // so face f owns corners 4f to 4f + 3, the layout BM_OpenMeshFromPolygons relies on.
            const unsigned int f = unsigned(i * Side + j), c0 = unsigned(PMS.Corners.Count());
            for (int k = 0; k < 4; k++) {
                VertexUV c{};
                c.PosIndex = Vertex(i + di[k], j + dj[k], Side);
                c.UV = comms::cVec2(float(j + dj[k]) / Side, float(i + di[k]) / Side);
                PMS.Corners.Add(c);
            }
            // The first corner is repeated at the end to close the loop, so a quad has five
            // entries.
            for (unsigned int k : {0u, 1u, 2u, 3u, 0u}) {
                PMS.FaceCorners.add(f, c0 + k);
            }
            PMS.Faces.Add(FaceInfo{});
        }
    }
    MRenderTarget *r = new MRenderTarget;
    r->Name.Assign("Body");
    r->rtSizeX = r->rtSizeY = 256;
    PMS.RenderTargets.Add(r);
}

void BM_CreateFromPMS(benchmark::State &State) {
    FillScene();
    for (auto _ : State) {
        auto m = std::make_unique<ClusteredMesh>();
        benchmark::DoNotOptimize(m->CreateFromPMS(&PMS, false));
        // Freeing the mesh is kept out of the timing; the allocation and construction above are in
        // it.
        State.PauseTiming();
        m.reset();
        State.ResumeTiming();
    }
}

void BM_OpenMeshFromPolygons(benchmark::State &State) {
    FillScene();
    // h maps a position index to the peer's handle for it. Both vectors live outside the loop, so
    // their storage is reused between iterations.
    std::vector<Peer::VertexHandle> h, F(4);
    for (auto _ : State) {
        auto g = std::make_unique<Peer>();
        // Handles belong to the mesh of one iteration and must not carry over into the next.
        h.clear();
        for (int v = 0; v < PMS.Positions.Count(); v++) {
            const comms::cVec3 &p = PMS.Positions[v].Pos;
            h.push_back(g->add_vertex(Peer::Point(p.x, p.y, p.z)));
        }
        for (int c = 0; c + 3 < PMS.Corners.Count(); c += 4) {
            for (int k = 0; k < 4; k++) {
                F[size_t(k)] = h[PMS.Corners[c + k].PosIndex];
            }
            g->add_face(F);
        }
        benchmark::DoNotOptimize(g->n_halfedges());
        State.PauseTiming();
        g.reset();
        State.ResumeTiming();
    }
}

// 250 x 400 quads, 30% of the shared sides seams; the same sides left out of the peer's graph.
constexpr int Nx = 250, Ny = 400;
using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS>;

// The same cut grid in two forms: the mesh with its seams, and a graph with one vertex per face
// and an edge wherever two faces join without a seam. Face (i, j) is graph vertex i * Nx + j.
struct CutGrid {
    ClusteredMesh M;
    Graph G{size_t(Nx * Ny)};
    CutGrid() {
        // Vertices are added row by row, in the order Vertex(i, j, Nx) counts them, because the
        // faces and seams below refer to them by that index.
        for (int i = 0; i <= Ny; i++) {
            for (int j = 0; j <= Nx; j++) {
                M.GetNewVert(comms::cVec3(float(j), float(i), 0), comms::cVec3(0, 0, 1));
            }
        }
        DynArray<unsigned int> c;
        for (int i = 0; i < Ny; i++) {
            for (int j = 0; j < Nx; j++) {
                c.Clear();
                for (unsigned int v : {Vertex(i, j, Nx), Vertex(i, j + 1, Nx), Vertex(i + 1, j + 1, Nx), Vertex(i + 1, j, Nx)}) {
                    c.Add(v);
                }
                M.FromDA(M.GetNewFace(), c);
            }
        }
        // The fixed seed gives the same seams in every run.
        std::mt19937 R(7);
        std::bernoulli_distribution Cut(0.3);
        for (int i = 0; i < Ny; i++) {
            for (int j = 0; j < Nx; j++) {
                const size_t f = size_t(i * Nx + j);
                // Each shared side is visited once, from the face on its lower-index side; the
                // outer border has no neighbour and is skipped. It becomes either a seam or a
                // graph edge, never both, so islands and components describe the same partition.
                // For face 0 the side towards face 1 is {1, 252} and the side towards face 250 is
                // {251, 252}.
                if (j + 1 < Nx) {
                    if (Cut(R)) {
                        M.Seams.add_once(DWORDS2{Vertex(i, j + 1, Nx), Vertex(i + 1, j + 1, Nx)}, 1);
                    } else {
                        boost::add_edge(f, f + 1, G);
                    }
                }
                if (i + 1 < Ny) {
                    if (Cut(R)) {
                        M.Seams.add_once(DWORDS2{Vertex(i + 1, j, Nx), Vertex(i + 1, j + 1, Nx)}, 1);
                    } else {
                        boost::add_edge(f, f + size_t(Nx), G);
                    }
                }
            }
        }
        M.CreateTopoLists();
    }
};

CutGrid &Cut() {
    // Built on first use, before the timed loop of whichever benchmark asks first, then shared by
    // both and kept until the process ends.
    static CutGrid *g = new CutGrid;
    return *g;
}

void BM_ExpandClusters(benchmark::State &State) {
    ClusteredMesh &m = Cut().M;
    for (auto _ : State) {
        // Drops the result of the previous iteration, so each one floods the whole mesh again; the
        // clearing is part of the measured time.
        m.ClearClusters();
        m.ExpandClusters(&m.Seams);
        benchmark::DoNotOptimize(m.Islands.Count());
    }
}

void BM_BoostComponents(benchmark::State &State) {
    Graph &g = Cut().G;
    // The library needs one slot per graph vertex and writes the component number of each face
    // there. Its return value is the number of components, the counterpart of Islands.Count().
    std::vector<int> Comp(boost::num_vertices(g));
    for (auto _ : State) {
        benchmark::DoNotOptimize(boost::connected_components(g, Comp.data()));
    }
}

BENCHMARK(BM_CreateFromPMS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenMeshFromPolygons)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandClusters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostComponents)->Unit(benchmark::kMillisecond);
} // namespace
