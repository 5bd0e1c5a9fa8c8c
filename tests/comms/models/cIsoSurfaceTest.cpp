/*
 * Checks the extraction of a triangle mesh from a scalar field on a regular grid. Init lays out
 * nodes, edges and cells once; Update then samples a function at the nodes, and UpdateMetaballs a
 * list of balls, each writing the surface into Model.Meshes[0]. A negative value counts as inside,
 * zero and above as outside. The case table MCTris, which decides the triangles in a cell, is
 * compared with a reference file row by row.
 */
#include "comms/models/cIsoSurface.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

using comms::cIsoSurface;
using comms::cVec3;
using comms::MCTris;

namespace {

float Negative(const cVec3 &) { return -1.0f; }
float Positive(const cVec3 &) { return 1.0f; }
// 0 exactly at the node (0, 0, 0), negative elsewhere.
float ZeroAtOrigin(const cVec3 &p) { return -p.LengthSq(); }

} // namespace

TEST(cIsoSurface, GridCounts) {
    // For 2 x 3 x 4 cells there are 3 * 4 * 5 = 60 nodes and 2 * 4 * 5 + 3 * 3 * 5 + 3 * 4 * 4 =
    // 133 edges, one product for each axis.
    const struct {
        int x, y, z, Nodes, Edges, Cells;
    } Rows[] = {{1, 1, 1, 8, 12, 1}, {2, 1, 1, 12, 20, 2}, {2, 3, 4, 60, 133, 24}};
    for (const auto &r : Rows) {
        cIsoSurface s;
        ASSERT_TRUE(s.Init(cVec3(0, 0, 0), cVec3(1, 1, 1), r.x, r.y, r.z));
        EXPECT_EQ(s.Nodes.Count(), r.Nodes);
        EXPECT_EQ(s.Edges.Count(), r.Edges);
        EXPECT_EQ(s.Cells.Count(), r.Cells);
        EXPECT_EQ(s.Model.Meshes.Count(), 1);
        // Every cell edge joins its own two nodes, and no grid edge exists twice.
        const int Ends[12][2] = {{0, 1}, {1, 3}, {2, 3}, {0, 2}, {4, 5}, {5, 7},
                                 {6, 7}, {4, 6}, {0, 4}, {1, 5}, {3, 7}, {2, 6}};
        std::map<std::pair<const cIsoSurface::Node *, const cIsoSurface::Node *>, int> Seen;
        for (const auto &c : s.Cells) {
            for (int e = 0; e < 12; e++) {
                EXPECT_EQ(c.Edges[e]->A, c.Nodes[Ends[e][0]]);
                EXPECT_EQ(c.Edges[e]->B, c.Nodes[Ends[e][1]]);
            }
        }
        // The loop above has shown that A is the end with the lower coordinate, so the same grid
        // edge stored twice would give the same ordered pair and needs no sorting.
        for (const auto &e : s.Edges) EXPECT_EQ(++Seen[std::make_pair(e.A, e.B)], 1);
    }
}

TEST(cIsoSurface, RefusedGrids) {
    const struct {
        cVec3 Max;
        int x, y, z;
        const char *Why;
    } Rows[] = {
        {cVec3(1, 1, 1), 0, 1, 1, "no cells along x"},
        {cVec3(1, 1, 1), 1, -3, 1, "negative count"},
        {cVec3(1, 0, 1), 1, 1, 1, "flat box"},
        {cVec3(-1, 1, 1), 1, 1, 1, "inverted box"},
        {cVec3(1, 1, 1), 2000, 2000, 2000, "more edges than a list holds"},
    };
    for (const auto &r : Rows) {
        cIsoSurface s;
        EXPECT_FALSE(s.Init(cVec3(0, 0, 0), r.Max, r.x, r.y, r.z)) << r.Why;
        EXPECT_TRUE(s.Nodes.IsEmpty()) << r.Why;
        EXPECT_TRUE(s.Cells.IsEmpty()) << r.Why;
        // Update has to cope with a grid that was refused, and Meshes[0] has to exist even then.
        // The largest row would need about 24 thousand million edges.
        s.Update(Positive);
        EXPECT_TRUE(s.Model.Meshes[0].Indices.IsEmpty()) << r.Why;
    }
}

// Every row is the published table's row for the same corners, in the same order: stored
// meshes follow the exact triangulation, not only the triangle count.
TEST(cIsoSurface, TableRowsAreThePublishedRows) {
    const auto Published = pelmtest::ReadIntRows(pelmtest::SourceDir() + "/tests/data/mc/triangle_table.txt");
    ASSERT_EQ(Published.size(), 256u);
    // Node k of a cell and the published corner at the same place.
    const int NodePos[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    const int CornerPos[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    int CornerOfNode[8];
    for (int n = 0; n < 8; n++) {
        for (int c = 0; c < 8; c++) {
            if (std::equal(NodePos[n], NodePos[n] + 3, CornerPos[c])) CornerOfNode[n] = c;
        }
    }
    // Bit n of Case stands for node n. The two numberings differ only in 2 and 3 and in 6 and 7,
    // so case 4, node 2 alone, is published row 8, corner 3 alone.
    for (int Case = 0; Case < 256; Case++) {
        int Corners = 0;
        for (int n = 0; n < 8; n++) {
            if (Case & (1 << n)) Corners |= 1 << CornerOfNode[n];
        }
        std::vector<int> Want = Published[Corners];
        ASSERT_FALSE(Want.empty()) << Corners;
        ASSERT_EQ(Want.back(), -1) << Corners;
        Want.pop_back();
        // A row of MCTris starts with the number of edge indices that follow, where the published
        // row ends with -1 instead.
        const std::vector<int> Got(MCTris[Case].begin() + 1, MCTris[Case].begin() + 1 + MCTris[Case][0]);
        EXPECT_EQ(Got, Want) << "case " << Case << " (published row " << Corners << ")";
    }
    // The rows named by their nodes.
    const struct {
        int Case;
        std::vector<int> Edges;
    } Rows[] = {{0, {}}, {1, {0, 8, 3}}, {2, {0, 1, 9}}, {4, {3, 11, 2}}, {8, {1, 2, 10}}, {255, {}}};
    for (const auto &r : Rows) {
        const std::vector<int> Got(MCTris[r.Case].begin() + 1, MCTris[r.Case].begin() + 1 + MCTris[r.Case][0]);
        EXPECT_EQ(Got, r.Edges) << r.Case;
    }
}

TEST(cIsoSurface, ConstantFieldsAndZeroNodes) {
    cIsoSurface s;
    ASSERT_TRUE(s.Init(cVec3(-1, -1, -1), cVec3(1, 1, 1), 4, 4, 4));
    for (auto f : {Negative, Positive}) {
        s.Update(f);
        EXPECT_TRUE(s.Model.Meshes[0].StaticVertices.IsEmpty());
        EXPECT_TRUE(s.Model.Meshes[0].Indices.IsEmpty());
    }
    // The centre node has value 0 and counts as outside, every other node is inside: the
    // surface is a small closed shell around it.
    s.Update(ZeroAtOrigin);
    // Four cells from -1 to 1 put a node exactly at 0. Interpolating from its value 0 places the
    // crossing on the node itself, yet each of its six edges keeps a vertex of its own, so six
    // vertices share one position.
    EXPECT_EQ(s.Model.Meshes[0].StaticVertices.Count(), 6) << "the six edges at the centre";
    for (const auto &v : s.Model.Meshes[0].StaticVertices) EXPECT_EQ(v.Pos, cVec3(0, 0, 0));
}

TEST(cIsoSurface, MetaballSphere) {
    cIsoSurface s;
    ASSERT_TRUE(s.Init(cVec3(-2, -2, -2), cVec3(2, 2, 2), 8, 8, 8));
    comms::cList<cIsoSurface::Metaball> Balls;
    Balls.Add(cIsoSurface::Metaball{cVec3(0, 0, 0), 1.0f});
    s.UpdateMetaballs(Balls, true);
    const auto &m = s.Model.Meshes[0];
    ASSERT_GT(m.Indices.Count(), 0);
    ASSERT_EQ(m.Indices.Count() % 3, 0);
    const float Cell = 0.5f;
    for (const auto &v : m.StaticVertices) {
        EXPECT_NEAR(v.Pos.Length(), 1.0f, Cell) << "within a cell of the sphere";
        // For a unit normal the product is the cosine times the length of Pos, so this allows a
        // tilt of about 25 degrees.
        EXPECT_GT(cVec3::Dot(v.Normal, v.Pos), 0.9f * v.Pos.Length()) << "normals point outwards";
    }
    // Closed: every edge of the mesh is used by exactly two triangles, once in each direction.
    std::map<std::pair<int, int>, int> Directed;
    for (int t = 0; t < m.Indices.Count(); t += 3) {
        for (int k = 0; k < 3; k++) {
            // A triangle a, b, c adds ab, bc and ca. A neighbour wound the same way crosses the
            // shared edge as ba, so a count of 2 would mean a flipped or doubled triangle.
            ++Directed[std::make_pair(m.Indices[t + k], m.Indices[t + (k + 1) % 3])];
        }
    }
    for (const auto &[Edge, Count] : Directed) {
        EXPECT_EQ(Count, 1);
        EXPECT_EQ(Directed.count(std::make_pair(Edge.second, Edge.first)), 1u) << "shared by exactly two triangles";
    }
}
