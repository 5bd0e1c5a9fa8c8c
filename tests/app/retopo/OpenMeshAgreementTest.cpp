// The clustered mesh's derived adjacency held against another library's half-edge mesh built
// from the same polygons: edge count, border edges and every vertex's valence; the invariant
// checker passes on each.
#include "app/retopo/ClusteredMesh.h"
#include "tests/app/retopo/MeshInvariants.h"

#include <OpenMesh/Core/Mesh/PolyMesh_ArrayKernelT.hh>
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {
using Peer = OpenMesh::PolyMesh_ArrayKernelT<>;
using Polygons = std::vector<std::vector<unsigned int>>;

struct Shape {
    const char *Name;
    int Verts;
    Polygons Faces;
};

Shape Cube() {
    // The faces are wound alike, so two neighbours run along their shared edge in opposite
    // directions; the half-edge mesh refuses a face that breaks this.
    return {"cube", 8, {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}}};
}

// n x m quads on a grid of (n + 1) x (m + 1) vertices; with Wrap the grid closes both ways.
Shape Grid(const char *Name, int n, int m, bool Wrap) {
    Shape s{Name, Wrap ? n * m : (n + 1) * (m + 1), {}};
    const int Row = Wrap ? m : m + 1;
    // Wrapped, the 6 x 4 torus has 24 vertices and V(6, 0) is vertex 0 again. The open 3 x 4 grid
    // has rows of 5, so V(1, 2) is vertex 7.
    auto V = [&](int i, int j) { return unsigned((Wrap ? i % n : i) * Row + (Wrap ? j % m : j)); };
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < m; j++) {
            s.Faces.push_back({V(i, j), V(i, j + 1), V(i + 1, j + 1), V(i + 1, j)});
        }
    }
    return s;
}

Shape Fan() {
    Shape s{"triangle fan", 7, {}};
    for (unsigned int i = 1; i <= 5; i++) {
        // The rim from 1 to 6 is not closed, so the hub, vertex 0, is a border vertex too, with 6
        // neighbours from 5 triangles.
        s.Faces.push_back({0, i, i + 1});
    }
    return s;
}

TEST(OpenMeshAgreementTest, EdgesBordersAndValences) {
    for (const Shape &s : {Cube(), Grid("torus", 6, 4, true), Grid("open grid", 3, 4, false), Fan()}) {
        SCOPED_TRACE(s.Name);
        ClusteredMesh m;
        Peer p;
        std::vector<Peer::VertexHandle> h;
        for (int i = 0; i < s.Verts; i++) {
            m.GetNewVert(comms::cVec3(float(i), float(i * i % 7), float(i % 3)), comms::cVec3(0, 0, 1));
            // The positions differ between the two meshes, which does no harm: only connectivity
            // is compared.
            h.push_back(p.add_vertex(Peer::Point(float(i), 0, 0)));
        }
        for (const auto &f : s.Faces) {
            DynArray<unsigned int> c;
            std::vector<Peer::VertexHandle> ph;
            for (unsigned int v : f) {
                c.Add(v);
                ph.push_back(h[v]);
            }
            m.FromDA(m.GetNewFace(), c);
            ASSERT_TRUE(p.add_face(ph).is_valid());
        }
        m.CreateTopoLists();
        m.ValidateFreeObjects();
        EXPECT_EQ(retopotest::CheckMeshInvariants(m), "");

        std::set<std::pair<unsigned, unsigned>> Edges;
        int Border = 0;
        hash_context All;
        while (auto *r = m.EdgeFaces.next_key(All)) {
            // The scan yields an entry per edge and face, so an inner edge comes up twice; the
            // insert lets it count once. An edge with a single face is a border edge: the fan has
            // 11 edges, 7 of them on the border.
            if (Edges.insert({r->key.V1, r->key.V2}).second && m.EdgeFaces.size(r->key) == 1) {
                Border++;
            }
        }
        int PeerBorder = 0;
        for (auto e : p.edges()) {
            PeerBorder += p.is_boundary(e);
        }
        EXPECT_EQ(Edges.size(), p.n_edges());
        EXPECT_EQ(Border, PeerBorder);
        for (int v = 0; v < s.Verts; v++) {
            // Valence counts the edges at a vertex, which equals its distinct neighbours, on the
            // border as well.
            EXPECT_EQ(unsigned(m.VertNeighbours.size(unsigned(v))), p.valence(h[size_t(v)])) << "vertex " << v;
            EXPECT_EQ(m.CheckIfBoundaryVert(unsigned(v)), p.is_boundary(h[size_t(v)])) << "vertex " << v;
        }
    }
}
} // namespace
