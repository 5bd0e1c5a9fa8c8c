// The double-precision mesh: ids, edges and relation maps as triangles come and go, the
// validity check and the vector type.
#include "app/MC/bool/BasicMesh.h"
#include "tests/app/MC/bool/BoolMeshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Builds small meshes with known ids, changes them and checks that the element tables and the
// relation maps still agree. The maps hold several values per key, so a scan is started for one
// key and drained into a vector. Values keep their scan order, which the comparisons against whole
// vectors rely on. Vertex and triangle ids behave differently on removal: a freed vertex slot is
// handed out again, while triangle numbering goes on until a reset.
std::vector<unsigned> Values(bmTable<unsigned, unsigned> &t, unsigned Key) {
    std::vector<unsigned> Out;
    hash_context c;
    t.start_scan(Key, c);
    while (unsigned *v = t.next(c)) {
        Out.push_back(*v);
    }
    return Out;
}

bool Holds(const std::vector<unsigned> &v, unsigned x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// Vertices 0..3 and triangles (0, 1, 2), (2, 1, 3).
void TwoTriangles(BasicMesh &m) {
    // Both triangles wind the same way, so they cross the shared edge in opposite directions: 1 to
    // 2 in the first, 2 to 1 in the second.
    boolmesh::Add(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}});
}

} // namespace

TEST(BoolBasicMesh, SameVertexIdTwiceKeepsTheFirstRecord) {
    BasicMesh m;
    EXPECT_EQ(m.AddVertex(dVector(1, 2, 3), 7, 11, 0.5f, 0.25f), 7u);
    // The second call still returns 7, but its position, tag and texture coordinates are dropped;
    // the checks below find those of the first call.
    EXPECT_EQ(m.AddVertex(dVector(4, 5, 6), 7, 12, 0, 0), 7u);
    ASSERT_EQ(m.verts.elem_count(), 1);
    const BasicVertex &v = *m.verts.get(7);
    EXPECT_EQ(v.pos.x, 1);
    EXPECT_EQ(v.tag, 11u);
    EXPECT_EQ(v.u, 0.5f);
    EXPECT_EQ(v.N.count, 3);
    // Automatic ids are slots, the most recently freed first.
    BasicMesh a;
    for (unsigned i = 0; i < 3; i++) {
        // The id 0xFFFFFFFF asks for an automatic one, giving 0, 1 and 2 here; once 1 is removed,
        // the next request gets 1 rather than 3.
        EXPECT_EQ(a.AddVertex(comms::cVec3(0, 0, 0), 0xFFFFFFFFu, 0, 0, 0), i);
    }
    a.RemoveVertex(1);
    EXPECT_EQ(a.AddVertex(comms::cVec3(0, 0, 0), 0xFFFFFFFFu, 0, 0, 0), 1u);
}

TEST(BoolBasicMesh, SharedEdgeRelationsAndRemoval) {
    BasicMesh m;
    TwoTriangles(m);
    // Two triangles have six sides, and the shared one is stored once, leaving five edges.
    EXPECT_EQ(m.edges.elem_count(), 5);
    const int Shared = m.FindEdge(1, 2);
    ASSERT_GE(Shared, 0);
    // The stored end order need not follow the triangle that made the edge: triangle 0 runs from 1
    // to 2, yet a is 2. FindEdge accepts the ends either way round.
    EXPECT_EQ(m.edges.elem(Shared)->a, 2u);
    EXPECT_EQ(m.edges.elem(Shared)->b, 1u);
    EXPECT_EQ(Values(m.edge_tris, unsigned(Shared)), (std::vector<unsigned>{0, 1}));
    EXPECT_EQ(Values(m.tri_tris, 0), (std::vector<unsigned>{1}));
    EXPECT_EQ(Values(m.tri_tris, 1), (std::vector<unsigned>{0}));
    // tri_edges in va-vb, vb-vc, vc-va order.
    EXPECT_EQ(Values(m.tri_edges, 1),
              (std::vector<unsigned>{unsigned(m.FindEdge(2, 1)), unsigned(m.FindEdge(1, 3)), unsigned(m.FindEdge(3, 2))}));
    EXPECT_EQ(Values(m.vert_verts, 1).size(), 3u);
    EXPECT_EQ(m.tri_counter, 2);

    // The shared edge must outlive triangle 0 because triangle 1 still uses it; just the links
    // that name triangle 0 go.
    m.RemoveTriangle(0);
    EXPECT_GE(m.FindEdge(1, 2), 0);
    EXPECT_EQ(Values(m.edge_tris, unsigned(Shared)), (std::vector<unsigned>{1}));
    EXPECT_TRUE(Values(m.tri_tris, 1).empty());
    EXPECT_EQ(m.tris.get(0), nullptr);

    // Removing a vertex takes its triangles and edges along. Vertex 1 is a corner of triangle 1,
    // the last one left, so the triangle table becomes empty.
    m.RemoveVertex(1);
    EXPECT_EQ(m.tris.elem_count(), 0);
    hash_context c;
    while (BasicEdge *e = m.edges.next(c)) {
        EXPECT_TRUE(e->a != 1 && e->b != 1) << e->a << "-" << e->b;
    }
    EXPECT_FALSE(Holds(Values(m.vert_verts, 0), 1));
    EXPECT_TRUE(Values(m.vert_tris, 1).empty());
    // Triangle ids are not reused.
    EXPECT_EQ(m.AddTriangle(0, 2, 3, 0), 2u);
}

TEST(BoolBasicMesh, CheckMeshRefusesRepeatedDirectedEdges) {
    // In a closed mesh each directed edge occurs once. A second (0, 2, 1) repeats 0-2, 2-1 and
    // 1-0, while the reversed (0, 1, 2) repeats the directions that the three neighbouring faces
    // already use. Extra is ignored when Add is false.
    struct Row {
        const char *Why;
        std::array<unsigned, 3> Extra;
        bool Add, Valid;
    } Rows[] = {
        {"closed tetrahedron", {0, 0, 0}, false, true},
        {"a triangle added twice", {0, 2, 1}, true, false},
        {"added twice reversed", {0, 1, 2}, true, false},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        BasicMesh m;
        boolmesh::Tetrahedron(m);
        if (r.Add) {
            m.AddTriangle(r.Extra[0], r.Extra[1], r.Extra[2], 0);
        }
        EXPECT_EQ(m.CheckMesh(), r.Valid);
    }
}

TEST(BoolBasicMesh, VectorRules) {
    // With four arguments the first is the component count, so the third row is a one-component
    // vector holding 0, 0, 1e-7. A length of 1e-7 counts as zero and gives the zero vector instead
    // of a division, and the count survives.
    struct Row {
        dVector In;
        dVector Normalised;
    } Rows[] = {
        {dVector(0, 0, 1e-7), dVector(0, 0, 0)},
        {dVector(3, 4, 0), dVector(0.6, 0.8, 0)},
        {dVector(1, 0, 0, 1e-7), dVector(1, 0, 0, 0)},
        {dVector(0, 0), dVector(0, 0)},
    };
    for (const Row &r : Rows) {
        dVector v = r.In;
        v.Normalize();
        EXPECT_EQ(v.count, r.Normalised.count);
        EXPECT_NEAR(v.x, r.Normalised.x, 1e-15);
        EXPECT_NEAR(v.y, r.Normalised.y, 1e-15);
        EXPECT_NEAR(v.z, r.Normalised.z, 1e-15);
    }
    // The larger count wins and components beyond it are zeroed.
    const dVector s = dVector(2, 1, 2, 9) + dVector(1, 1, 0, 5);
    EXPECT_EQ(s.count, 2);
    EXPECT_EQ(s.z, 0);
    EXPECT_EQ((dVector(7, 1, 2, 3) * 2).count, 3);
    comms::cStr Text("v=");
    Text << dVector(1, 2);
    EXPECT_STREQ(Text.ToCharPtr(), "v=[1.000000, 2.000000]");
    // The bounds start inverted, so the first point sets both ends on each axis.
    dVector lo = dVector::MaxValue, hi = dVector::MinValue;
    dVector(1, -2, 3).UpdateBoundBox(lo, hi);
    dVector(-1, 2, 0).UpdateBoundBox(lo, hi);
    EXPECT_EQ(lo.x, -1);
    EXPECT_EQ(hi.y, 2);
    EXPECT_EQ(hi.z, 3);
}

TEST(BoolBasicMesh, SizeCopyAndCompact) {
    BasicMesh Empty;
    // An empty mesh reports a huge negative size, which a caller can tell from the zero size of a
    // single point.
    EXPECT_EQ(Empty.size().x, -2e30);
    EXPECT_EQ(Empty.maxsize(), -2e30);

    BasicMesh a, b, Both;
    boolmesh::Tetrahedron(a);
    boolmesh::Cube(b, 2);
    b.shift(dVector(5, 0, 0));
    a.CopyTo(Both, 0);
    // The offset is added to the copied vertex ids. The tetrahedron holds vertices 0..3 and
    // triangles 0..3, so the cube's first triangle becomes number 4 and its corner 0 becomes 4.
    b.CopyTo(Both, unsigned(a.verts.elem_count()));
    EXPECT_EQ(Both.verts.elem_count(), 12);
    EXPECT_EQ(Both.tris.elem_count(), 16);
    EXPECT_TRUE(Both.CheckMesh());
    EXPECT_EQ(Both.tris.get(4)->va, 4u);
    EXPECT_NEAR(Both.size().x, 7, 1e-12);

    // Compacting after a removal gives dense ids in slot order.
    Both.RemoveVertex(1);
    BasicMesh Dense;
    Both.RemoveDeadVerts(Dense);
    EXPECT_EQ(Dense.verts.elem_count(), 11);
    EXPECT_EQ(Dense.tris.elem_count(), 13);
    for (unsigned i = 0; i < 11; i++) {
        EXPECT_NE(Dense.verts.get(i), nullptr);
    }
    EXPECT_EQ(Dense.verts.get(1)->pos.z, 0); // former vertex 2
    EXPECT_EQ(Dense.verts.get(1)->pos.y, 1);
}

TEST(BoolBasicMesh, ResetForgetsHardEdges) {
    BasicMesh m;
    boolmesh::Cube(m);
    m.select_hard_edges(0.5f);
    // A triangulated cube has 18 edges; the six face diagonals join coplanar triangles and are not
    // hard, which leaves 12.
    EXPECT_EQ(m.hard_edges.elem_count(), 12);
    m.reset();
    EXPECT_EQ(m.hard_edges.elem_count(), 0);
    EXPECT_EQ(m.tri_counter, 0);
    // The next mesh's edges do not meet pairs of the old one.
    boolmesh::Cube(m);
    BasicMesh Out;
    // The new cube uses the same vertex ids, so pairs left from before the reset would match its
    // edges. With none selected, the 12 triangles come out without additions.
    m.soften_edges(Out, 0.1f);
    EXPECT_EQ(Out.tris.elem_count(), 12);
}

TEST(BoolBasicMesh, InvertScaleJitterAndNormals) {
    BasicMesh m;
    boolmesh::Tetrahedron(m);
    // Taken by value, since the inversion changes the stored triangle in place.
    const BasicTriangle t = *m.tris.get(3);
    m.invertNormals();
    EXPECT_EQ(m.tris.get(3)->va, t.vb);
    EXPECT_EQ(m.tris.get(3)->N.x, -t.N.x);
    // The second inversion restores the outward winding that the normal check below depends on.
    m.invertNormals();
    m.scale(2);
    EXPECT_EQ(m.verts.get(1)->pos.x, 2);
    m.CalcVertNormals();
    // The corner at the origin sees three equal faces.
    const dVector n = m.verts.get(0)->N;
    EXPECT_NEAR(n.length(), 1, 1e-12);
    EXPECT_NEAR(n.x, -1 / std::sqrt(3.0), 1e-12);
    m.randshift(0.5);
    hash_context c;
    while (auto *r = m.verts.next_key(c)) {
        // These are the corners after scaling by 2, indexed by vertex id. Each coordinate may move
        // by half a unit, with +0.5 itself excluded.
        const double Base[4][3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}};
        const double Got[3] = {r->value.pos.x, r->value.pos.y, r->value.pos.z};
        for (int k = 0; k < 3; k++) {
            const double d = Got[k] - Base[r->key][k];
            EXPECT_TRUE(d >= -0.5 && d < 0.5) << d;
        }
    }
    EXPECT_EQ(getNmtl(&m), 0);
}
