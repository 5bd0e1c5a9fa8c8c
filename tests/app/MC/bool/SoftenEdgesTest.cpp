// Edge softening: the bevelled mesh is closed (by our check and CGAL's), no vertex moves
// further than the width, and vertices of any valence split without loss.
#include "app/MC/bool/BasicMesh.h"
#include "app/MC/bool/bmMeshSplitter.h"
#include "tests/app/MC/CgalSurface.h"
#include "tests/app/MC/bool/BoolMeshes.h"

#include <CGAL/boost/graph/helpers.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// CGAL's view: every triangle fits a 2-manifold, the surface is closed and valid.
void ExpectCgalClosed(BasicMesh &m) {
    BasicMesh Dense;
    // P below is sized by the vertex count and indexed by vertex id, which holds only when the ids
    // run from 0 without gaps. The softened mesh is therefore checked through this compacted copy,
    // and the corner numbers come from the copy too.
    m.RemoveDeadVerts(Dense);
    std::vector<std::array<double, 3>> P(size_t(Dense.verts.elem_count()));
    hash_context c;
    while (auto *r = Dense.verts.next_key(c)) {
        P[r->key] = {r->value.pos.x, r->value.pos.y, r->value.pos.z};
    }
    std::vector<unsigned> Corners;
    c = hash_context();
    while (BasicTriangle *t = Dense.tris.next(c)) {
        Corners.insert(Corners.end(), {t->va, t->vb, t->vc});
    }
    int Refused = 0;
    const SurfaceMesh sm = ToSurfaceMesh([&](size_t i) { return P[i]; }, P.size(), Corners.data(), Corners.size(), Refused);
    EXPECT_EQ(Refused, 0);
    EXPECT_TRUE(CGAL::is_closed(sm));
    EXPECT_TRUE(CGAL::is_valid_polygon_mesh(sm));
}

// Scans every source vertex, since a vertex made by a split has no source vertex under its own id
// to compare with. An empty source gives 1e300, and so does a NaN position, because fmin drops
// NaN; both then fail the width check.
double NearestSource(BasicMesh &Src, const dVector &p) {
    double Best = 1e300;
    hash_context c;
    while (BasicVertex *v = Src.verts.next(c)) {
        Best = std::fmin(Best, (v->pos - p).length());
    }
    return Best;
}

// The edge is stored under its own r.a, r.b and not under the arguments, which may name the ends
// in the other order. A failed ASSERT leaves this helper alone: the calling test goes on without
// the hard edge and fails at its counts.
void MarkHard(BasicMesh &m, unsigned a, unsigned b) {
    const int e = m.FindEdge(a, b);
    ASSERT_GE(e, 0);
    const BasicEdge r = *m.edges.elem(e);
    m.hard_edges.add(DWORDS2{r.a, r.b}, unsigned(e));
}

} // namespace

// The expected counts fit a closed surface of sphere type, where Tris = 2 * Verts - 4. For the
// cube each of the 8 corners has three hard edges and splits into 3 wedges, giving 24 vertices;
// the triangles are 12 from the faces, 2 for each of the 12 edges and 1 for each corner, 44 in
// all. In the cone of 40, two hard edges part the apex into two wedges, so 42 vertices become 43
// and 80 triangles become 82.
TEST(BoolSoftenEdges, Cases) {
    struct Row {
        const char *Why;
        int Shape; // 0 tetrahedron, 1 cube, 2 double cone of 8, 3 double cone of 40
        float Width;
        int Verts, Tris;
        int Moved; // vertices away from every source vertex
    } Rows[] = {
        {"no hard edges copies the mesh", 0, 0.1f, 4, 4, 0},
        {"a cube's twelve feature edges", 1, 0.1f, 24, 44, 24},
        {"width 0 still cuts, writes strips and fans", 1, 0.0f, 24, 44, 0},
        {"a lone hard edge moves its ends only", 2, 0.1f, 10, 16, 2},
        {"valence 40 with two hard edges", 3, 0.1f, 43, 82, 4},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        BasicMesh Src, Dst;
        if (r.Shape == 0) {
            boolmesh::Tetrahedron(Src);
        } else if (r.Shape == 1) {
            boolmesh::Cube(Src);
            Src.select_hard_edges(0.5f);
            // A triangulated cube has 18 edges; the 6 face diagonals lie flat and must not be
            // selected, or the counts in the table no longer hold.
            ASSERT_EQ(Src.hard_edges.elem_count(), 12);
        } else if (r.Shape == 2) {
            boolmesh::DoubleCone(Src, 8);
            MarkHard(Src, 1, 2);
        } else {
            // The wedge of 38 triangles at the apex outgrows any fixed list of 32.
            boolmesh::DoubleCone(Src, 40);
            MarkHard(Src, 0, 1);
            MarkHard(Src, 0, 3);
        }
        Src.soften_edges(Dst, r.Width);
        EXPECT_EQ(Dst.verts.elem_count(), r.Verts);
        EXPECT_EQ(Dst.tris.elem_count(), r.Tris);
        EXPECT_TRUE(boolmesh::Closed(Dst));
        ExpectCgalClosed(Dst);
        int Moved = 0;
        hash_context c;
        while (auto *v = Dst.verts.next_key(c)) {
            const double d = NearestSource(Src, v->value.pos);
            // The bound is the width itself; 1e-12 allows for rounding. With width 0 every vertex
            // must therefore lie on a source vertex.
            EXPECT_LE(d, double(r.Width) + 1e-12);
            Moved += d > 1e-12;
            // The shapes used here number their vertices densely, so an id below the source count
            // is a source id. A vertex left in place under such an id must sit on the source
            // vertex of that same id, not just on some source vertex.
            if (v->key < unsigned(Src.verts.elem_count()) && d == 0) {
                EXPECT_EQ(v->value.pos.x, Src.verts.get(v->key)->pos.x) << "vertex " << v->key << " kept its id";
            }
        }
        EXPECT_EQ(Moved, r.Moved);
    }
}

// Further wedges take ids above every source id, also when source ids are not dense.
TEST(BoolSoftenEdges, SparseSourceIdsKeepTheirOwn) {
    BasicMesh Cube, Src, Dst;
    boolmesh::Cube(Cube);
    // Ids 0, 2, 4, ... 14: the first further wedge would take a free slot below 14.
    hash_context c;
    while (auto *r = Cube.verts.next_key(c)) {
        Src.AddVertex(r->value, r->key * 2);
    }
    c = hash_context();
    while (BasicTriangle *t = Cube.tris.next(c)) {
        Src.AddTriangle(t->va * 2, t->vb * 2, t->vc * 2, 0);
    }
    Src.select_hard_edges(0.5f);
    Src.soften_edges(Dst, 0.1f);
    EXPECT_EQ(Dst.verts.elem_count(), 24);
    EXPECT_EQ(Dst.tris.elem_count(), 44);
    EXPECT_TRUE(boolmesh::Closed(Dst));
    // The even ids up to 14 must still be there after the split, each holding one wedge of its own
    // corner. The distance to the vertex of the same id is the sharper check: a wedge from another
    // corner put under this id could pass the nearest-vertex check but not this one.
    for (unsigned v = 0; v < 16; v += 2) {
        ASSERT_NE(Dst.verts.get(v), nullptr);
        EXPECT_LE(NearestSource(Src, Dst.verts.get(v)->pos), 0.1 + 1e-12);
        EXPECT_LT((Dst.verts.get(v)->pos - Src.verts.get(v)->pos).length(), 0.1 + 1e-12) << v;
    }
}

TEST(BoolSoftenEdges, TangentAndWedgeHelpers) {
    BasicMesh m;
    boolmesh::Add(m, {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}}, {{0, 1, 2}});
    bmMeshSplitter s;
    s.src = &m;
    // The edge record is filled in by hand so that the helper can be called without running the
    // splitter. The legs of the triangle are 3 long, so the expected (0, 1, 0) also shows that the
    // tangent is brought to unit length.
    s.edge_infos.push_back(bmOneEdgeInfo{0, -1, 1, 0, false});
    float w = 0;
    const dVector T = s.GetTriTangent(0, 0, w);
    EXPECT_NEAR(T.x, 0, 1e-15);
    EXPECT_NEAR(T.y, 1, 1e-15);
    EXPECT_FLOAT_EQ(w, 1.0f);
    // 5 is out of range for one triangle, three vertices and one edge record; the answer is then
    // the zero vector.
    EXPECT_EQ(s.GetTriTangent(5, 0, w).length(), 0);
    bmOneExtraVertex a, b;
    // AddTri returns the length of the list after the call, and a repeated triangle leaves it at
    // 1. AddV merges by the same rule: {3} joined with {4, 3} keeps its own order and gains just
    // the 4.
    EXPECT_EQ(a.AddTri(3), 1);
    EXPECT_EQ(a.AddTri(3), 1);
    b.AddTri(4);
    b.AddTri(3);
    a.AddV(b);
    EXPECT_EQ(a.tri_list, (std::vector<int>{3, 4}));
}
