// The clustered mesh's full record written and read back (the read rebuilds adjacency and
// normals) for a quad grid of 1000 x 1000 faces, against OpenMesh writing and reading the same
// polygons in its binary ".om" form and computing normals. Both work in memory.
#include "app/core/BinStream.h"
#include "app/retopo/ClusteredMesh.h"

#include <OpenMesh/Core/IO/MeshIO.hh>
#include <OpenMesh/Core/Mesh/PolyMesh_ArrayKernelT.hh>
#include <benchmark/benchmark.h>

#include <sstream>
#include <vector>

namespace {
// The same bumpy grid is built once as a ClusteredMesh and once as an OpenMesh mesh, each on first
// use, and shared by the benchmarks that need it. Both builders number vertices through Vertex and
// use the same heights and corner order, so the two libraries handle equal polygons. The write
// runs fill a new stream on every pass, while the read runs prepare their bytes once before the
// loop.
constexpr int Side = 1000;
using Peer = OpenMesh::PolyMesh_ArrayKernelT<>;

// Row i, column j, with Side + 1 vertices to a row: Vertex(1, 0) is 1001.
unsigned int Vertex(int i, int j) { return unsigned(i * (Side + 1) + j); }

ClusteredMesh &Grid() {
    static ClusteredMesh *m = [] {
        ClusteredMesh *g = new ClusteredMesh;
        for (int i = 0; i <= Side; i++) {
            for (int j = 0; j <= Side; j++) {
                // Heights run from 0 to 0.4 in steps of 0.1, such as 0.2 at i = 1, j = 0, so the
                // face normals differ across the grid.
                g->GetNewVert(comms::cVec3(float(j), float(i), float((i * 7 + j * 3) % 5) * 0.1f), comms::cVec3(0, 0, 1));
            }
        }
        DynArray<unsigned int> c;
        for (int i = 0; i < Side; i++) {
            for (int j = 0; j < Side; j++) {
                c.Clear();
                c.Add(Vertex(i, j));
                c.Add(Vertex(i, j + 1));
                c.Add(Vertex(i + 1, j + 1));
                c.Add(Vertex(i + 1, j));
                g->FromDA(g->GetNewFace(), c);
            }
        }
        g->CreateTopoLists();
        g->CalcFacesNormals();
        return g;
    }();
    return *m;
}

Peer &PeerGrid() {
    static Peer *p = [] {
        Peer *g = new Peer;
        std::vector<Peer::VertexHandle> h;
        for (int i = 0; i <= Side; i++) {
            for (int j = 0; j <= Side; j++) {
                h.push_back(g->add_vertex(Peer::Point(float(j), float(i), float((i * 7 + j * 3) % 5) * 0.1f)));
            }
        }
        for (int i = 0; i < Side; i++) {
            for (int j = 0; j < Side; j++) {
                g->add_face(h[Vertex(i, j)], h[Vertex(i, j + 1)], h[Vertex(i + 1, j + 1)], h[Vertex(i + 1, j)]);
            }
        }
        return g;
    }();
    return *p;
}

void BM_StoreInfo(benchmark::State &State) {
    ClusteredMesh &m = Grid();
    for (auto _ : State) {
        MemoryBinStream s;
        m.StoreInfo(s);
        benchmark::DoNotOptimize(s.Size());
    }
}

void BM_RestoreInfo(benchmark::State &State) {
    MemoryBinStream s;
    Grid().StoreInfo(s);
    ClusteredMesh m;
    for (auto _ : State) {
        // The stream is shared by all passes and has to be rewound, or the second would start
        // where the first stopped reading.
        s.SetReadPos(0);
        benchmark::DoNotOptimize(m.RestoreInfo(s));
    }
}

void BM_OpenMeshWrite(benchmark::State &State) {
    Peer &p = PeerGrid();
    for (auto _ : State) {
        std::stringstream s;
        OpenMesh::IO::write_mesh(p, s, ".om", OpenMesh::IO::Options::Binary);
        benchmark::DoNotOptimize(s.tellp());
    }
}

void BM_OpenMeshRead(benchmark::State &State) {
    std::stringstream Stored;
    OpenMesh::IO::write_mesh(PeerGrid(), Stored, ".om", OpenMesh::IO::Options::Binary);
    const std::string Bytes = Stored.str();
    for (auto _ : State) {
        std::stringstream s(Bytes);
        Peer p;
        // Normals must be requested before update_normals, which computes only those the mesh has
        // storage for.
        p.request_face_normals();
        p.request_vertex_normals();
        // Made anew on each pass because read_mesh takes the options by reference and may change
        // them.
        OpenMesh::IO::Options o = OpenMesh::IO::Options::Binary;
        OpenMesh::IO::read_mesh(p, s, ".om", o);
        p.update_normals();
        benchmark::DoNotOptimize(p.n_faces());
    }
}

BENCHMARK(BM_StoreInfo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenMeshWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestoreInfo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenMeshRead)->Unit(benchmark::kMillisecond);
} // namespace
