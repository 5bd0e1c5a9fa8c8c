// Refinement operations: triangle quality, collapse cost and collapse, smoothing, separating
// close neighbours, interior vertices and hard edges.
#include "app/MC/bool/BasicMesh.h"
#include "tests/app/MC/bool/BoolMeshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A 3 x 3 grid of vertices (id j * 3 + i) in the plane z = 0, open at its border; Fold lifts
// the outer columns into a crease along the middle one; Centre moves the middle vertex.
void Grid(BasicMesh &m, double Fold, double Cx = 1, double Cy = 1) {
    std::vector<std::array<double, 3>> P;
    for (int j = 0; j < 3; j++) {
        for (int i = 0; i < 3; i++) {
            // Only vertex 4 takes Cx and Cy. Its height comes from its column, not from Cx, so a
            // moved centre stays at z = 0. With Fold = 1 the outer columns lie at z = 1 and the
            // two slopes meet at a right angle.
            P.push_back({i == 1 && j == 1 ? Cx : i, i == 1 && j == 1 ? Cy : j, Fold * std::fabs(i - 1.0)});
        }
    }
    std::vector<std::array<unsigned, 3>> T;
    for (unsigned j = 0; j < 2; j++) {
        for (unsigned i = 0; i < 2; i++) {
            // The cell's corners in counter-clockwise order, split along the diagonal a-c: the
            // first cell gives 0, 1, 4 and 0, 4, 3, so both normals of a flat cell point to +z.
            const unsigned a = j * 3 + i, b = a + 1, c = a + 4, d = a + 3;
            T.push_back({a, b, c});
            T.push_back({a, c, d});
        }
    }
    boolmesh::Add(m, P, T);
}

} // namespace

TEST(BoolMeshOperations, TriangleQuality) {
    const double Apex = 10 * M_PI / 180;
    struct Row {
        const char *Why;
        std::vector<std::array<double, 3>> P;
        // Two vertex ids, or -1 for both. With the base vertices the expected value is the sine of
        // the corner opposite them, sin 10 degrees = 0.174, in either order. With -1 it is 1.00001
        // minus the cosine of the sharpest corner, so 60 degrees gives 0.50001 and a degenerate
        // triangle 0.00001 instead of 0.
        int a, b;
        double Want;
    } Rows[] = {
        {"equilateral", {{0, 0, 0}, {1, 0, 0}, {0.5, std::sqrt(3.0) / 2, 0}}, -1, -1, 0.50001},
        {"isosceles, base vertices", {{0, 0, 0}, {5 * std::cos(Apex / 2), 5 * std::sin(Apex / 2), 0},
                                      {5 * std::cos(Apex / 2), -5 * std::sin(Apex / 2), 0}}, 1, 2, std::sin(Apex)},
        {"isosceles, base vertices reversed", {{0, 0, 0}, {5 * std::cos(Apex / 2), 5 * std::sin(Apex / 2), 0},
                                               {5 * std::cos(Apex / 2), -5 * std::sin(Apex / 2), 0}}, 2, 1, std::sin(Apex)},
        {"isosceles, sharpest corner", {{0, 0, 0}, {5 * std::cos(Apex / 2), 5 * std::sin(Apex / 2), 0},
                                        {5 * std::cos(Apex / 2), -5 * std::sin(Apex / 2), 0}}, -1, -1, 1.00001 - std::cos(Apex)},
        {"degenerate", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, -1, -1, 0.00001},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        BasicMesh m;
        boolmesh::Add(m, r.P, {{0, 1, 2}});
        EXPECT_NEAR(m.tris.get(0)->getQ(m, r.a, r.b), r.Want, 1e-12);
    }
}

TEST(BoolMeshOperations, CollapseCostAndCollapse) {
    BasicMesh Tet;
    boolmesh::Tetrahedron(Tet);
    for (int a = 0; a < 4; a++) {
        for (int b = 0; b < 4; b++) {
            if (a != b) {
                // 1e20 marks a forbidden collapse. Merging two corners of a tetrahedron would
                // leave two triangles on the same three vertices.
                EXPECT_EQ(Tet.check_collapse(a, b), 1e20) << a << "-" << b;
            }
        }
    }
    BasicMesh Cube;
    boolmesh::Cube(Cube);
    EXPECT_EQ(Cube.check_collapse(0, 7), 1e20);
    // A refused collapse returns 0 and leaves the triangle count alone.
    EXPECT_EQ(Cube.collapse(0, 7), 0);
    EXPECT_EQ(Cube.tris.elem_count(), 12);

    // A flat hexagonal fan inside a double cone: collapsing ring vertex 1 into apex 0.
    BasicMesh m;
    boolmesh::DoubleCone(m, 6);
    EXPECT_EQ(m.collapse(1, 0), 1);
    EXPECT_EQ(m.verts.get(1), nullptr);
    // Vertex 1 has two triangles at each apex. Those at 0 vanish with the edge and those at 7 are
    // replaced under new ids, so 12 - 4 + 2 = 10 remain and ids 12 and 13 take the counter to 14.
    EXPECT_EQ(m.tris.elem_count(), 10);
    EXPECT_EQ(m.tri_counter, 14);
    for (unsigned t : {12u, 13u}) {
        ASSERT_NE(m.tris.get(t), nullptr);
        EXPECT_TRUE(m.tris.get(t)->Has(0));
        EXPECT_TRUE(m.tris.get(t)->Has(7));
    }
    hash_context c;
    while (BasicTriangle *t = m.tris.next(c)) {
        EXPECT_FALSE(t->Has(1));
    }
    EXPECT_TRUE(boolmesh::Closed(m));

    // Flat neighbours give a finite cost, (1.1 - 1) times the fourth power of the sharpest
    // angle's sine at the edge; neighbours across a crease forbid it.
    BasicMesh Flat, Folded;
    Grid(Flat, 0);
    Grid(Folded, 1);
    const double q = std::sin(M_PI / 4);
    // The fourth power of sin 45 degrees is 0.25, so the cost is 0.025.
    EXPECT_NEAR(Flat.check_collapse(4, 5), 0.1 * q * q * q * q, 1e-12);
    EXPECT_EQ(Folded.check_collapse(4, 1), 1e20);
}

TEST(BoolMeshOperations, SeparatingNeighboursInOneCell) {
    BasicMesh m;
    boolmesh::Add(m, {{0.2, 0.2, 0.2}, {0.5, 0.2, 0.2}, {10, 10, 10}}, {{0, 1, 2}});
    m.resolve_dist_threshold();
    // The pair is pushed apart evenly about its middle, 0.35: the distance grows from 0.3 to
    // 1.331, with 0.6655 on each side.
    EXPECT_NEAR(m.verts.get(0)->pos.x, -0.3155, 1e-12);
    EXPECT_NEAR(m.verts.get(1)->pos.x, 1.0155, 1e-12);
    for (unsigned v : {0u, 1u}) {
        // The push follows the line between the two vertices, here along x, so the other
        // coordinates must keep their exact values.
        EXPECT_EQ(m.verts.get(v)->pos.y, 0.2);
        EXPECT_EQ(m.verts.get(v)->pos.z, 0.2);
    }
    EXPECT_EQ(m.verts.get(2)->pos.x, 10);
}

TEST(BoolMeshOperations, SmoothingMovesOnlyFlatInteriorVertices) {
    struct Row {
        const char *Why;
        double Fold, Alpha;
        bool Moves;
    } Rows[] = {
        {"alpha 0 moves nothing", 0, 0, false},
        {"a flat interior vertex moves in its plane", 0, 0.5, true},
        {"a crease vertex never moves", 1, 0.5, false},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        BasicMesh m;
        // The centre starts 0.3 and 0.2 off the mean of its neighbours, (1, 1), so smoothing has
        // something to correct.
        Grid(m, r.Fold, 1.3, 1.2);
        std::vector<dVector> Before;
        for (unsigned v = 0; v < 9; v++) {
            Before.push_back(m.verts.get(v)->pos);
        }
        m.smart_smooth(2, r.Alpha, 0.9);
        for (unsigned v = 0; v < 9; v++) {
            const dVector d = m.verts.get(v)->pos - Before[v];
            if (v == 4 && r.Moves) {
                EXPECT_GT(d.length(), 0.01);
                EXPECT_NEAR(m.verts.get(v)->pos.z, 0, 1e-12);
                // The vertex started 0.3 from x = 1, so a smaller distance shows that it moved
                // towards its neighbours' mean and not away from it.
                EXPECT_LT(std::fabs(m.verts.get(v)->pos.x - 1), 0.3);
            } else {
                EXPECT_EQ(d.length(), 0) << "vertex " << v;
            }
        }
    }
}

TEST(BoolMeshOperations, InteriorVerticesAndHardEdges) {
    BasicMesh Open;
    Grid(Open, 1);
    // Six triangles close a full ring around vertex 4, while the vertices in the loop below lie on
    // the border.
    EXPECT_TRUE(Open.CheckIfVertexIsInside(4));
    for (unsigned v : {0u, 1u, 2u, 3u, 5u, 8u}) {
        EXPECT_FALSE(Open.CheckIfVertexIsInside(v)) << v;
    }
    // The crease ends on the border: none of its edges is hard.
    Open.select_hard_edges(0.9f);
    EXPECT_EQ(Open.hard_edges.elem_count(), 0);

    BasicMesh Cube;
    boolmesh::Cube(Cube);
    Cube.select_hard_edges(0.5f);
    // The cube's 12 triangles share 18 edges; the 6 diagonals lie within flat faces and are not
    // hard.
    EXPECT_EQ(Cube.hard_edges.elem_count(), 12);
    hash_context c;
    while (auto *r = Cube.hard_edges.next_key(c)) {
        // The entry's key is a pair of vertex ids and its value the index of that edge in edges;
        // both must name the same ends in the same order.
        const BasicEdge *e = Cube.edges.elem(int(r->value));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->a, r->key.V1);
        EXPECT_EQ(e->b, r->key.V2);
    }
    Cube.select_hard_edges(0.5f);
    // A second selection adds its 12 entries to the earlier ones instead of replacing them.
    EXPECT_EQ(Cube.hard_edges.elem_count(), 24);
}
