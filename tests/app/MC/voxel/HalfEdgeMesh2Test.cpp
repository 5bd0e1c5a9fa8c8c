// The polygon half-edge mesh: links, valences, boundaries and creases from normal indices.
#include "app/MC/voxel/HalfEdgeMesh2.h"
#include "excomms/cMeshConatainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Corner = std::array<int, 2>;  // position, normal

// Writes one polygon as a header holding the corner count, followed by one entry per corner with
// the position first and the normal last. A triangle takes four entries of Polys, a quad five.
void AddPoly(comms::cMeshConatainer &m, const std::vector<Corner> &Corners) {
    m.Polys.Add(comms::cVec<int, 3>{{int(Corners.size()), 0, 0}});
    for (const Corner &c : Corners) {
        m.Polys.Add(comms::cVec<int, 3>{{c[0], -1, c[1]}});
    }
}

// A unit cube of six outward quads; NormalOf(face, position) picks each corner's normal index.
void Cube(comms::cMeshConatainer &m, int (*NormalOf)(int, int)) {
    // The bits of i are the coordinates, so position 5 is (1, 0, 1). The quads below rely on this
    // numbering.
    for (int i = 0; i < 8; i++) {
        m.Positions.Add(comms::cVec3(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)));
    }
    // The winding is consistent, so each edge is run once in each direction: the first quad goes 3
    // to 1 and the last goes 1 to 3. Without that the half-edges would not pair.
    const int Quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (int f = 0; f < 6; f++) {
        std::vector<Corner> c;
        for (int k = 0; k < 4; k++) {
            c.push_back({Quads[f][k], NormalOf(f, Quads[f][k])});
        }
        AddPoly(m, c);
    }
    // All eight vectors are equal, so with merging off a crease can come only from differing
    // indices. Eight entries serve both numberings, by face (0 to 5) and by position (0 to 7).
    for (int i = 0; i < 8; i++) {
        m.Normals.Add(comms::cVec3(0, 0, 1));
    }
}

struct Counts {
    int Paired = 0, Creases = 0, Boundary = 0;
    std::vector<int> Valences;
};

// Sums over half-edges, not edges: the cube's 12 edges count as 24 paired, and as 24 creases when
// each face has its own normal.
Counts Count(HalfEdgeMesh2 &h) {
    Counts c;
    for (heEdge2 &e : h.Edges) {
        c.Paired += e.opposite != nullptr;
        c.Creases += e.IsCrease();
    }
    for (heVertex2 &v : h.Verts) {
        c.Boundary += v.boundary;
        c.Valences.push_back(v.valence);
    }
    return c;
}

} // namespace

TEST(PolygonHalfEdges, CubeAndOpenQuad) {
    struct Case {
        const char *Name;
        void (*Make)(comms::cMeshConatainer &);
        // Edges, Paired and Creases count half-edges, Boundary counts vertices. The open quad
        // shows that an edge without a partner also counts as a crease.
        int Edges, Paired, Creases, Boundary;
        std::vector<int> Valences;
    };
    const Case Cases[] = {
        {"cube, a normal per face: every edge a crease",
         [](comms::cMeshConatainer &m) { Cube(m, [](int f, int) { return f; }); }, 24, 24, 24, 0,
         {3, 3, 3, 3, 3, 3, 3, 3}},
        {"cube, a normal per vertex: no crease",
         [](comms::cMeshConatainer &m) { Cube(m, [](int, int p) { return p; }); }, 24, 24, 0, 0,
         {3, 3, 3, 3, 3, 3, 3, 3}},
        {"one open quad",
         [](comms::cMeshConatainer &m) {
             // Gives (0, 0), (1, 0), (1, 1) and (0, 1), in order around the quad.
             for (int i = 0; i < 4; i++) {
                 m.Positions.Add(comms::cVec3(float(i == 1 || i == 2), float(i >= 2), 0));
             }
             AddPoly(m, {{0, 0}, {1, 0}, {2, 0}, {3, 0}});
         },
         4, 0, 4, 4, {1, 1, 1, 1}},
    };
    for (const Case &c : Cases) {
        comms::cMeshConatainer m;
        c.Make(m);
        HalfEdgeMesh2 h;
        ASSERT_TRUE(h.AddPolyRawMesh(&m, false)) << c.Name;
        ASSERT_EQ(h.Edges.Count(), c.Edges) << c.Name;
        const Counts n = Count(h);
        EXPECT_EQ(n.Paired, c.Paired) << c.Name;
        EXPECT_EQ(n.Creases, c.Creases) << c.Name;
        EXPECT_EQ(n.Boundary, c.Boundary) << c.Name;
        EXPECT_EQ(n.Valences, c.Valences) << c.Name;
        for (heEdge2 &e : h.Edges) {
            // The stored index must match the place in the array.
            EXPECT_EQ(e.index, int(&e - h.Edges.ToPtr())) << c.Name;
            EXPECT_EQ(e.PrevEdge()->next, &e) << c.Name;
            if (e.opposite != nullptr) {
                EXPECT_EQ(e.opposite->opposite, &e) << c.Name;
            }
            // InvNext can return null, so only an existing result is checked: it must be another
            // half-edge leaving the same vertex, which is what makes it usable for walking round
            // that vertex.
            if (heEdge2 *r = e.InvNext()) {
                EXPECT_EQ(r->origin, e.origin) << c.Name << ": InvNext leaves the same vertex";
                EXPECT_NE(r, &e) << c.Name;
            }
        }
        ASSERT_EQ(h.Faces.Count(), m.GetPolyCount()) << c.Name;
        for (heVertex2 &v : h.Verts) {
            ASSERT_NE(v.out, nullptr) << c.Name;
            EXPECT_EQ(v.out->origin, &v) << c.Name;
        }
    }
}

TEST(PolygonHalfEdges, EqualNormalsMergeToTheSmallerIndex) {
    // Two quads side by side over the edge 1-4; the corners at 1 and 4 carry different indices
    // of equal normals (2 and 5 on the left, 7 and 6 on the right). Only the corner where the
    // right quad's half-edge starts (4) is compared when the two sides pair.
    auto Make = [](comms::cMeshConatainer &m) {
        // Two rows of three: position 1 is (1, 0) and position 4 is (1, 1), the ends of the shared
        // edge.
        for (int i = 0; i < 6; i++) {
            m.Positions.Add(comms::cVec3(float(i % 3), float(i / 3), 0));
        }
        for (int i = 0; i < 8; i++) {
            m.Normals.Add(comms::cVec3(0, 0, 1));
        }
        // Normal 0 is made different, so the left quad's outer corners, which use it, are not
        // equal to the rest.
        m.Normals[0] = comms::cVec3(0, 1, 0);
        // Half-edges are numbered in corner order, so this quad owns 0 to 3 and the next one 4 to
        // 7. Half-edge 1 runs from 1 to 4 and half-edge 7 from 4 back to 1.
        AddPoly(m, {{0, 0}, {1, 2}, {4, 5}, {3, 0}});
        AddPoly(m, {{1, 7}, {2, 1}, {5, 1}, {4, 6}});
    };
    struct Case {
        bool Merge;
        int At1Left, At1Right, At4Left, At4Right;
    };
    // With merging, the right corner at 4 goes from 6 to the smaller 5, while the corners at 1
    // keep 2 and 7. Without merging all four indices stay as given.
    const Case Cases[] = {{true, 2, 7, 5, 5}, {false, 2, 7, 5, 6}};
    for (const Case &c : Cases) {
        comms::cMeshConatainer m;
        Make(m);
        HalfEdgeMesh2 h;
        ASSERT_TRUE(h.AddPolyRawMesh(&m, c.Merge));
        EXPECT_EQ(h.Edges[1].NormalIndex(), c.At1Left) << c.Merge;
        EXPECT_EQ(h.Edges[4].NormalIndex(), c.At1Right) << c.Merge;
        EXPECT_EQ(h.Edges[2].NormalIndex(), c.At4Left) << c.Merge;
        EXPECT_EQ(h.Edges[7].NormalIndex(), c.At4Right) << c.Merge;
        // Merging at one end is enough to take the crease away, although the indices at position 1
        // still differ.
        EXPECT_EQ(h.Edges[1].IsCrease(), !c.Merge) << "the shared edge 1-4";
    }
}

TEST(PolygonHalfEdges, ValenceStopsAtThirtyTwo) {
    struct Case {
        int Around, Valence;
    };
    // Below and at the limit the valence is the true count; 40 triangles around the centre are
    // still reported as 32.
    const Case Cases[] = {{6, 6}, {32, 32}, {40, 32}};
    for (const Case &c : Cases) {
        comms::cMeshConatainer m;
        m.Positions.Add(comms::cVec3(0, 0, 0));
        for (int k = 0; k < c.Around; k++) {
            const float a = 6.2831853f * float(k) / float(c.Around);
            m.Positions.Add(comms::cVec3(std::cos(a), std::sin(a), 0));
        }
        // A closed fan needs something behind the rim: a second fan below closes it.
        m.Positions.Add(comms::cVec3(0, 0, -1));
        // Position 0 is the centre and the rim takes 1 to Around, so with six around the lower
        // apex is position 7.
        const int Below = c.Around + 1;
        for (int k = 0; k < c.Around; k++) {
            // The remainder closes the ring: with six around, k = 5 gives a = 6 and b = 1.
            const int a = 1 + k, b = 1 + (k + 1) % c.Around;
            AddPoly(m, {{0, 0}, {a, 0}, {b, 0}});
            // The lower triangle names the rim corners in reverse, so its half-edge from a to b
            // meets the upper one from b's side and the rim is paired.
            AddPoly(m, {{Below, 0}, {b, 0}, {a, 0}});
        }
        HalfEdgeMesh2 h;
        ASSERT_TRUE(h.AddPolyRawMesh(&m, false));
        EXPECT_EQ(h.Verts[0].valence, c.Valence) << c.Around;
        // Stopping the count early must not make a closed vertex look like a boundary one, which
        // the case with 40 around checks.
        EXPECT_EQ(h.Verts[0].boundary, 0) << c.Around;
    }
}

TEST(PolygonHalfEdges, DamagedPolygonsAreSkipped) {
    comms::cMeshConatainer m;
    // The points lie on a parabola, so no three are in line and the good triangles have area.
    for (int i = 0; i < 4; i++) {
        m.Positions.Add(comms::cVec3(float(i), float(i * i), 0));
    }
    AddPoly(m, {{0, 0}, {1, 0}, {2, 0}});
    AddPoly(m, {{0, 0}, {7, 0}, {2, 0}});  // a position that does not exist
    AddPoly(m, {{0, 0}, {1, 0}});          // two corners
    AddPoly(m, {{2, 0}, {1, 0}, {3, 0}});
    HalfEdgeMesh2 h;
    // Bad polygons do not make the call fail; they leave nothing behind, so the two good triangles
    // give exactly two faces and six half-edges.
    ASSERT_TRUE(h.AddPolyRawMesh(&m, true));
    EXPECT_EQ(h.Faces.Count(), 2);
    EXPECT_EQ(h.Edges.Count(), 6);
    EXPECT_FALSE(h.AddPolyRawMesh(&m, true)) << "only an empty mesh is filled";
}
