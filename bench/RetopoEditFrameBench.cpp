// One edit of a 50,000-face retopology mesh with what follows it in the frame (`Cleanup(false)`,
// the topology hashes and the tool's island rebuild), to set against the 16.7 ms of a 60 Hz
// frame; and the topology hashes alone against OpenMesh building its half-edge structure from the
// same faces.
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/UV_map_Tool.h"

#include <OpenMesh/Core/Mesh/PolyMesh_ArrayKernelT.hh>
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {
constexpr int Nx = 250, Ny = 200; // 50,000 quads
using Peer = OpenMesh::PolyMesh_ArrayKernelT<>;

unsigned int Vertex(int i, int j) { return unsigned(i * (Nx + 1) + j); }

comms::cVec3 At(int i, int j) {
    return comms::cVec3(float(j), float(i), std::sin(float(j) * 0.3f) * std::cos(float(i) * 0.2f) * 2.0f);
}

// A wavy sheet cut into four islands by two seam lines.
void Fill(ClusteredMesh &g) {
    for (int i = 0; i <= Ny; i++) {
        for (int j = 0; j <= Nx; j++) {
            g.GetNewVert(At(i, j), comms::cVec3(0, 0, 1));
        }
    }
    DynArray<unsigned int> c;
    for (int i = 0; i < Ny; i++) {
        for (int j = 0; j < Nx; j++) {
            c.Clear();
            c.Add(Vertex(i, j));
            c.Add(Vertex(i, j + 1));
            c.Add(Vertex(i + 1, j + 1));
            c.Add(Vertex(i + 1, j));
            g.FromDA(g.GetNewFace(), c);
        }
    }
    for (int i = 0; i < Ny; i++) {
        g.Seams.add_once(DWORDS2{Vertex(i, Nx / 2), Vertex(i + 1, Nx / 2)}, 1);
    }
    for (int j = 0; j < Nx; j++) {
        g.Seams.add_once(DWORDS2{Vertex(Ny / 2, j), Vertex(Ny / 2, j + 1)}, 1);
    }
    const int Seeds[4] = {0, Nx - 1, (Ny - 1) * Nx, Ny * Nx - 1};
    for (int s : Seeds) {
        g.Islands.Add(ClusterInfo{s, 0, nullptr});
    }
    g.CreateTopoLists();
    g.CalcFacesNormals();
}

// Splits an inner edge and collapses it back each frame, so the mesh keeps its size.
void BM_EditFrame(benchmark::State &State) {
    const bool Snap = UV_map_Tool::AutoSnap;
    UV_map_Tool::AutoSnap = false;
    ClusteredMesh &m = uvtool()->Mesh;
    if (m.Faces.Count() == 0) {
        Fill(m);
    }
    std::mt19937 R(7);
    for (auto _ : State) {
        const int i = 1 + int(R() % unsigned(Ny - 2)), j = 1 + int(R() % unsigned(Nx - 2));
        const DWORDS2 New = m.SplitEdge(Vertex(i, j), Vertex(i, j + 1), 0.5f);
        if (New.V1 != 0xffffffffu) {
            m.CollapseEdge(Vertex(i, j), New.V1);
        }
        m.Cleanup(false);
        m.CreateTopoLists();
        uvtool()->ExpandClusters();
        benchmark::DoNotOptimize(m.Faces.Count());
    }
    State.counters["of_frame"] = benchmark::Counter(double(State.iterations()) * 0.0167,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    UV_map_Tool::AutoSnap = Snap;
}

void BM_CreateTopoLists(benchmark::State &State) {
    ClusteredMesh m;
    Fill(m);
    for (auto _ : State) {
        m.CreateTopoLists();
        benchmark::DoNotOptimize(m.EdgeFaces.elem_count());
    }
}

void BM_OpenMeshBuild(benchmark::State &State) {
    std::vector<Peer::Point> P;
    for (int i = 0; i <= Ny; i++) {
        for (int j = 0; j <= Nx; j++) {
            const comms::cVec3 p = At(i, j);
            P.emplace_back(p.x, p.y, p.z);
        }
    }
    std::vector<Peer::VertexHandle> h;
    for (auto _ : State) {
        Peer g;
        h.clear();
        for (const auto &p : P) {
            h.push_back(g.add_vertex(p));
        }
        for (int i = 0; i < Ny; i++) {
            for (int j = 0; j < Nx; j++) {
                g.add_face(h[Vertex(i, j)], h[Vertex(i, j + 1)], h[Vertex(i + 1, j + 1)], h[Vertex(i + 1, j)]);
            }
        }
        benchmark::DoNotOptimize(g.n_halfedges());
    }
}

BENCHMARK(BM_EditFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateTopoLists)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenMeshBuild)->Unit(benchmark::kMillisecond);
} // namespace
