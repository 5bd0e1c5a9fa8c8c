// Half-edge connectivity, the collapse rules and the decimation run.
#include "app/MC/voxel/DecimationParams.h"
#include "app/MC/voxel/HalfEdgeMesh.h"
#include "app/MC/voxel/VoxelMeshServices.h"
#include "excomms/cMeshConatainer.h"
#include "tests/app/MC/WeldedMeshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Finds the half-edge running from a to b, not the reverse, which on a border may not exist.
// Half-edges without an origin are passed over before their end is read, and null means there is
// no such edge.
heEdge *EdgeBetween(HalfEdgeMesh &m, int a, int b) {
    for (int i = 0; i < m.Edges.Count(); i++) {
        heEdge &e = m.Edges[i];
        if (e.origin != nullptr && e.origin->index == a && HalfEdgeMesh::EndOf(&e)->index == b) {
            return &e;
        }
    }
    return nullptr;
}

// Every directed edge of the surviving triangles appears once and has its reverse once.
bool ClosedAndManifold(HalfEdgeMesh &m) {
    // Works on the exported triangles rather than the links, so broken links cannot hide a hole. A
    // mesh with no triangles passes, so callers should also check the triangle count.
    comms::cMeshConatainer Out;
    m.ToRawMesh(&Out);
    std::vector<std::pair<int, int>> Directed;
    // A triangle takes four entries, a header and three corners, hence the step of 4 and the
    // offset of 1. The remainder adds the closing edge from the last corner to the first.
    for (int h = 0; h + 3 < Out.Polys.Count(); h += 4) {
        for (int c = 0; c < 3; c++) {
            Directed.push_back({Out.Polys[h + 1 + c][0], Out.Polys[h + 1 + (c + 1) % 3][0]});
        }
    }
    // Sorting puts equal pairs side by side for the duplicate test and is what the binary search
    // requires.
    std::sort(Directed.begin(), Directed.end());
    for (size_t i = 0; i < Directed.size(); i++) {
        // The same direction twice means two triangles wound alike on one edge, or more than two
        // triangles sharing it.
        if (i > 0 && Directed[i] == Directed[i - 1]) {
            return false;
        }
        if (!std::binary_search(Directed.begin(), Directed.end(), std::make_pair(Directed[i].second, Directed[i].first))) {
            return false;
        }
    }
    return true;
}

// The collapse test walking the half-edge records, as it was before the mesh kept its links by
// numbers: the reference for CheckCollapsePossibility.
bool RecordCollapseTest(heEdge *e, bool Normals) {
    // The unnormalised normal of triangle a, b, c, worked out in double from float positions. Its
    // length is twice the area, so zero marks a degenerate triangle.
    auto Cross = [](const comms::cVec3 &a, const comms::cVec3 &b, const comms::cVec3 &c, double n[3]) {
        const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
        const double vx = double(c.x) - a.x, vy = double(c.y) - a.y, vz = double(c.z) - a.z;
        n[0] = uy * vz - uz * vy;
        n[1] = uz * vx - ux * vz;
        n[2] = ux * vy - uy * vx;
    };
    auto Length = [](const double n[3]) { return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]); };
    heVertex *v = e->origin;
    if (v == nullptr) {
        return false;
    }
    heVertex *w = HalfEdgeMesh::EndOf(e);
    // The collapse moves v onto w, so both must be on the boundary or both inside. Otherwise a
    // border would be pulled inward or an inner vertex welded to it.
    if (v == w || v->boundary != w->boundary) {
        return false;
    }
    // With the same third vertex on both sides, the two triangles lie back to back and removing
    // them would leave nothing sensible between.
    if (e->opposite != nullptr && e->next->next->origin == e->opposite->next->next->origin) {
        return false;
    }
    // Collects the vertices next to w. Each triangle gives both of its other corners, because in
    // an open fan the last neighbour is not the end of any half-edge leaving w.
    std::vector<heVertex *> NearW;
    // Every step adds two entries, so the limit of 2 x MaxWalk allows MaxWalk steps and ends a
    // walk that never returns to its start.
    for (heEdge *h = w->out; h != nullptr && int(NearW.size()) < 2 * HalfEdgeMesh::MaxWalk;) {
        NearW.push_back(HalfEdgeMesh::EndOf(h));
        NearW.push_back(h->next->next->origin);
        h = HalfEdgeMesh::NextAround(h);
        if (h == w->out) {
            break;
        }
    }
    heVertex *Third1 = e->next->next->origin;
    heVertex *Third2 = e->opposite != nullptr ? e->opposite->next->next->origin : nullptr;
    // A vertex next to both v and w is fine only as a corner of the triangles beside the edge. Any
    // other would end up with two edges to w folded into one, carrying up to four triangles.
    auto Shared = [&](heVertex *n) {
        return n != w && n != Third1 && n != Third2 && std::find(NearW.begin(), NearW.end(), n) != NearW.end();
    };
    // Steps back to the start of the fan before walking forward. In an open fan the triangles
    // before e would otherwise never be tested; in a closed one the search stops on coming round
    // to e.
    heEdge *First = e;
    for (int Back = 0; First->opposite != nullptr && Back < HalfEdgeMesh::MaxWalk; Back++) {
        heEdge *p = First->opposite->next;
        if (p == e) {
            break;
        }
        First = p;
    }
    int Steps = 0;
    for (heEdge *h = First; h != nullptr && Steps < HalfEdgeMesh::MaxWalk; Steps++) {
        heVertex *x = HalfEdgeMesh::EndOf(h), *y = h->next->next->origin;
        // Triangles that contain w vanish in the collapse, so only the remaining ones are compared
        // before and after v moves to w.
        if (Normals && x != w && y != w) {
            double Before[3], After[3];
            Cross(v->position, x->position, y->position, Before);
            Cross(w->position, x->position, y->position, After);
            const double lb = Length(Before), la = Length(After);
            const double Dot = Before[0] * After[0] + Before[1] * After[1] + Before[2] * After[2];
            // A negative cosine means the normal turns by more than 90 degrees. Triangles without
            // area, before or after, are let through, which also avoids dividing by zero.
            if (lb > 0 && la > 0 && Dot / (lb * la) < 0) {
                return false;
            }
        }
        // If the triangle across the far edge x-y already has w as its third corner, moving v to w
        // would put two triangles on the same three vertices.
        const heEdge *Far = h->next->opposite;
        if ((Far != nullptr && Far->next->next->origin == w) || Shared(x) || Shared(y)) {
            return false;
        }
        h = HalfEdgeMesh::NextAround(h);
        if (h == First) {
            break;
        }
    }
    // A walk that used up its steps has not seen the whole fan, so the collapse is refused rather
    // than allowed on partial knowledge.
    return Steps < HalfEdgeMesh::MaxWalk;
}

// v's best edge by the plain rule: walking round from its out edge, an edge becomes the best
// when it is cheaper than the best so far and passes the collapse test; an open edge that was
// cheaper ends the walk.
heEdge *WalkBest(HalfEdgeMesh &m, heVertex *v, float &Cost) {
    // Cost stays FLT_MAX when no edge passes, and the result is then null.
    Cost = FLT_MAX;
    heEdge *Best = nullptr;
    if (v->out == nullptr) {
        return nullptr;
    }
    const sMatrix3D Q = m.CalcQ(v);
    // Up to valence 6 the cost is unchanged; above it each further edge adds one to the factor, so
    // valence 7 doubles the cost and valence 10 multiplies it by 5.
    const float Factor = v->Valence > 6 ? float(v->Valence - 5) : 1.0f;
    heEdge *e = v->out;
    for (int Steps = 0; e != nullptr && Steps < HalfEdgeMesh::MaxWalk; Steps++) {
        const comms::cVec3 &p = v->position, &q = HalfEdgeMesh::EndOf(e)->position;
        // The quadric is evaluated at the offset from v to the neighbour, not at the neighbour's
        // absolute position.
        const double d[3] = {double(q.x) - p.x, double(q.y) - p.y, double(q.z) - p.z};
        const float c = float(Q.Quadric(d)) * Factor;
        // The comparison is strict, so among equal costs the edge met first in the walk wins. Flat
        // grids have many such ties, which makes the order of the walk part of the rule.
        if (c < Cost) {
            if (RecordCollapseTest(e, true)) {
                Best = e;
                Cost = c;
            }
            // This stands outside the collapse test, so an open edge that is cheaper ends the walk
            // even when refused. As a boundary vertex keeps an open out edge, it looks no further
            // than that edge.
            if (e->opposite == nullptr) {
                break;
            }
        }
        e = HalfEdgeMesh::NextAround(e);
        if (e == v->out) {
            break;
        }
    }
    return Best;
}

// The tests replace static callbacks of cVoxelMesh_Services. Resetting them after each test keeps
// a false Escape key or answered box from reaching the next one.
class HalfEdgeDecimation : public ::testing::Test {
protected:
    void TearDown() override { cVoxelMesh_Services::ResetAll(); }
};

} // namespace

TEST_F(HalfEdgeDecimation, ConnectivityOfClosedAndOpenMeshes) {
    struct Case {
        const char *Name;
        void (*Make)(TriangulationContext &);
        // Expected counts for a grid of n x n cells are 4n in both columns: with n = 3 there are
        // 12 open half-edges and 12 boundary vertices. A torus has neither.
        int Open;        // half-edges without opposite
        int Boundary;    // boundary vertices
        int Vertex, Valence;
    };
    const Case Cases[] = {
        {"torus 8 x 6", [](TriangulationContext &tc) { TorusTC(tc, 8, 6); }, 0, 0, 0, 6},
        {"grid 3 x 3: corner 3 has one triangle", [](TriangulationContext &tc) { GridTC(tc, 3); }, 12, 12, 3, 1},
        {"grid 3 x 3: corner 0 has two", [](TriangulationContext &tc) { GridTC(tc, 3); }, 12, 12, 0, 2},
        {"grid 3 x 3: inner vertex", [](TriangulationContext &tc) { GridTC(tc, 3); }, 12, 12, 5, 6},
    };
    for (const Case &c : Cases) {
        TriangulationContext tc;
        c.Make(tc);
        HalfEdgeMesh m;
        ASSERT_TRUE(m.CreateFromTC(tc)) << c.Name;
        int Open = 0, Boundary = 0;
        for (int i = 0; i < m.Edges.Count(); i++) {
            const heEdge &e = m.Edges[i];
            Open += e.opposite == nullptr;
            if (e.opposite != nullptr) {
                EXPECT_EQ(e.opposite->opposite, &e) << c.Name;
            }
        }
        for (int i = 0; i < m.Verts.Count(); i++) {
            Boundary += m.Verts[i].boundary;
            // Nothing lies before an open half-edge in the fan, so a walk that starts at out
            // reaches every triangle of a boundary vertex without stepping back first.
            if (m.Verts[i].boundary != 0) {
                EXPECT_EQ(m.Verts[i].out->opposite, nullptr) << c.Name << ": a boundary vertex keeps an open out edge";
            }
        }
        EXPECT_EQ(Open, c.Open) << c.Name;
        EXPECT_EQ(Boundary, c.Boundary) << c.Name;
        EXPECT_EQ(m.Verts[c.Vertex].Valence, c.Valence) << c.Name;
        EXPECT_EQ(m.Edges.Count(), 3 * tc.TriCount()) << c.Name;
    }
}

TEST_F(HalfEdgeDecimation, CollapsesRemoveTwoTrianglesInsideAndOneOnTheBorder) {
    struct Case {
        const char *Name;
        int From, To;  // vertices of a 4 x 4 grid (row-major, 5 per row)
        int Removed;
    };
    // Vertex 6 is in the second row and column, 7 is its neighbour and 12 lies diagonally across a
    // cell. An inner edge loses the triangle on each side, a border edge its single one.
    const Case Cases[] = {
        {"interior edge", 6, 7, 2},
        {"diagonal interior edge", 6, 12, 2},
        {"border edge", 1, 2, 1},
    };
    for (const Case &c : Cases) {
        TriangulationContext tc;
        GridTC(tc, 4);
        HalfEdgeMesh m;
        ASSERT_TRUE(m.CreateFromTC(tc));
        heEdge *e = EdgeBetween(m, c.From, c.To);
        ASSERT_NE(e, nullptr) << c.Name;
        ASSERT_TRUE(m.CheckCollapsePossibility(e)) << c.Name;
        const int Before = m.AliveTriangles();
        m.CollapseEdge(e);
        EXPECT_EQ(Before - m.AliveTriangles(), c.Removed) << c.Name;
        // The vertex the edge starts from is the one that disappears; its end survives.
        EXPECT_FALSE(HalfEdgeMesh::Alive(&m.Verts[c.From])) << c.Name;
        EXPECT_EQ(m.Collapses, 1) << c.Name;
        // Every surviving half-edge of the merged vertex starts at the survivor.
        for (int i = 0; i < m.Edges.Count(); i++) {
            EXPECT_NE(m.Edges[i].origin, &m.Verts[c.From]) << c.Name;
        }
    }
    // Both removed triangles open on their third-corner side: (3, 0, 4) beyond them still
    // passes to the survivor.
    TriangulationContext tc;
    for (const comms::cVec3 &p : {comms::cVec3(0, 0, 0), comms::cVec3(1, 0, 0), comms::cVec3(0.5f, 1, 0),
                                  comms::cVec3(0.5f, -1, 0), comms::cVec3(-0.5f, -1, 0)}) {
        tc.Points.Add(p);
    }
    // The edge 0-1 lies between the first two triangles, and the third hangs on through edge 0-3
    // alone. Collapsing 0 into 1 removes the first two and must turn (3, 0, 4) into (3, 1, 4).
    AddTris(tc, {0, 1, 2, 1, 0, 3, 3, 0, 4});
    HalfEdgeMesh m;
    ASSERT_TRUE(m.CreateFromTC(tc));
    heEdge *e = EdgeBetween(m, 0, 1);
    ASSERT_NE(e, nullptr);
    m.CollapseEdge(e);
    EXPECT_EQ(m.AliveTriangles(), 1);
    for (int i = 0; i < m.Edges.Count(); i++) {
        EXPECT_NE(m.Edges[i].origin, &m.Verts[0]) << i;
    }
    ASSERT_TRUE(HalfEdgeMesh::Alive(&m.Verts[1]));
    // The survivor's out edge may have belonged to a removed triangle, so it must now point into
    // the third, the only one left.
    EXPECT_EQ(m.Verts[1].out->face, m.Faces[2].first->face);
    comms::cMeshConatainer Out;
    m.ToRawMesh(&Out);
    EXPECT_EQ(Out.GetPolyCount(), 1);
    EXPECT_TRUE(TrianglesValid(Out));
}

TEST_F(HalfEdgeDecimation, BoundaryRules) {
    TriangulationContext tc;
    GridTC(tc, 4);
    HalfEdgeMesh m;
    ASSERT_TRUE(m.CreateFromTC(tc));
    struct Case {
        const char *Name;
        int From, To;
        bool Allowed;
    };
    // In this grid of five vertices per row, 1 and 2 are on the border and 6 and 7 inside. Only
    // pairs of the same kind may collapse, whichever way the edge runs.
    const Case Cases[] = {
        {"interior into border", 6, 1, false},
        {"border into interior", 1, 6, false},
        {"border along the border", 1, 2, true},
        {"interior into interior", 6, 7, true},
    };
    for (const Case &c : Cases) {
        heEdge *e = EdgeBetween(m, c.From, c.To);
        ASSERT_NE(e, nullptr) << c.Name;
        EXPECT_EQ(m.CheckCollapsePossibility(e), c.Allowed) << c.Name;
    }
    // A border vertex considers only its open out edge.
    for (int v : {1, 2, 3, 5, 10}) {
        const heVertex &b = m.Verts[v];
        // Nothing has been collapsed or recomputed here, so the best edges seen are those
        // CreateFromTC worked out.
        ASSERT_NE(b.best, nullptr) << v;
        EXPECT_EQ(b.best, b.out) << v;
        EXPECT_EQ(b.best->opposite, nullptr) << v;
    }
}

TEST_F(HalfEdgeDecimation, CostGrowsWithValenceAboveSix) {
    struct Case {
        int Valence;
        float Factor;
    };
    // The factor is the valence less 5 once it exceeds 6: valence 8 gives 3, so the expected cost
    // is 0.003. The values 5 and 6 check that nothing changes below the limit.
    const Case Cases[] = {{5, 1}, {6, 1}, {7, 2}, {8, 3}, {10, 5}};
    for (const Case &c : Cases) {
        // A flat unit ring: every edge from the centre costs 0.001 x 1^2 before the factor.
        std::vector<comms::cVec3> Ring;
        for (int k = 0; k < c.Valence; k++) {
            const double a = 2 * M_PI * k / c.Valence;
            Ring.push_back(comms::cVec3(float(std::cos(a)), float(std::sin(a)), 0));
        }
        TriangulationContext tc;
        PillowTC(tc, Ring.data(), c.Valence);
        HalfEdgeMesh m;
        ASSERT_TRUE(m.CreateFromTC(tc));
        const heVertex &Centre = m.Verts[0];
        ASSERT_EQ(Centre.Valence, c.Valence);
        ASSERT_NE(Centre.best, nullptr) << c.Valence;
        // The tolerance is a thousandth of one step of the factor, so a factor wrong by one cannot
        // pass.
        EXPECT_NEAR(Centre.cost, 0.001f * c.Factor, 1e-6f) << c.Valence;
    }
}

TEST_F(HalfEdgeDecimation, RefusesFlipsSharedThirdVerticesAndSharedNeighbours) {
    // A star-shaped ring around vertex 0: moving the centre onto a point whose far triangles
    // it cannot see would turn them over.
    const comms::cVec3 Ring[] = {{2, 0, 0}, {0.5f, 0.5f, 0}, {0, 2, 0}, {-1, 0, 0}, {0, -1, 0}};
    TriangulationContext Star;
    PillowTC(Star, Ring, 5);
    HalfEdgeMesh s;
    ASSERT_TRUE(s.CreateFromTC(Star));
    // Two triangles on the same three vertices, back to back.
    TriangulationContext Double;
    Double.Points.Add(comms::cVec3(0, 0, 0));
    Double.Points.Add(comms::cVec3(1, 0, 0));
    Double.Points.Add(comms::cVec3(0, 1, 0));
    // All three edges are paired here, so the refusal comes from the shared third vertex and not
    // from a boundary.
    AddTris(Double, {0, 1, 2, 1, 0, 2});
    HalfEdgeMesh d;
    ASSERT_TRUE(d.CreateFromTC(Double));
    // Tubes of three and six vertices around: across a ring edge of the thin one, the ring's
    // third vertex is next to both ends without being a corner beside the edge.
    TriangulationContext ThinTC, WideTC;
    // Vertices are numbered ring by ring, so 3 and 4 share the second ring with 5 in the thin
    // tube. Vertex 5 is next to both. In the wide tube 6 and 7 have no such common neighbour in
    // their ring.
    TorusTC(ThinTC, 8, 3);
    TorusTC(WideTC, 8, 6);
    HalfEdgeMesh Thin, Wide;
    ASSERT_TRUE(Thin.CreateFromTC(ThinTC));
    ASSERT_TRUE(Wide.CreateFromTC(WideTC));
    // An open fan around vertex 0 of (0, 1, 2), (0, 2, 3), (0, 3, 4): the edge to 3 lies in its
    // last triangle, the one that would turn over comes before it.
    TriangulationContext FanTC;
    for (const comms::cVec3 &p : {comms::cVec3(0, 0, 0), comms::cVec3(1, 0, 0), comms::cVec3(0, 1, 0),
                                  comms::cVec3(-0.5f, 2, 0), comms::cVec3(-1, 0, 0)}) {
        FanTC.Points.Add(p);
    }
    // Moving vertex 0 to (-0.5, 2) changes the z of the first triangle's normal from 1 to -0.5.
    // Both ends are on the boundary, so the refusal can only come from the turn.
    AddTris(FanTC, {0, 1, 2, 0, 2, 3, 0, 3, 4});
    HalfEdgeMesh Fan;
    ASSERT_TRUE(Fan.CreateFromTC(FanTC));
    struct Case {
        const char *Name;
        HalfEdgeMesh *Mesh;
        int From, To;
        bool Allowed;
    };
    // In the star the cases reach (2, 0) as vertex 2. Seen from the centre, (0.5, 0.5) and (0, 2)
    // give a normal with z = 1; seen from (2, 0) they give -2, so that triangle would turn over.
    const Case Cases[] = {
        {"ring edge of a three-sided tube: the merged edge would carry four triangles", &Thin, 3, 4, false},
        {"ring edge of a six-sided tube", &Wide, 6, 7, true},
        {"centre onto (2, 0) turns (0, r1, r2) over", &s, 0, 2, false},
        {"centre onto (0, 2) turns (0, r0, r1) over", &s, 0, 4, false},
        {"centre onto (-1, 0) keeps every triangle up", &s, 0, 5, true},
        {"same third vertex on both sides", &d, 0, 1, false},
        {"open fan: centre onto 3 turns (0, 1, 2) over", &Fan, 0, 3, false},
    };
    for (const Case &c : Cases) {
        heEdge *e = EdgeBetween(*c.Mesh, c.From, c.To);
        ASSERT_NE(e, nullptr) << c.Name;
        EXPECT_EQ(c.Mesh->CheckCollapsePossibility(e), c.Allowed) << c.Name;
    }
    // Nothing of the double triangle can go: the run completes its attempts without change.
    EXPECT_FALSE(d.CollapseSomething());
    EXPECT_EQ(d.AliveTriangles(), 2);
}

TEST_F(HalfEdgeDecimation, EmptyQueueRecomputesThePostponedVertices) {
    TriangulationContext tc;
    TorusTC(tc, 40, 20);
    HalfEdgeMesh m;
    ASSERT_TRUE(m.CreateFromTC(tc));
    // Empty the queue and leave fewer vertices waiting than a twentieth of them.
    while (m.Queue.pop() != nullptr) {
    }
    // Lists vertices 0, 7, 14, 21 and 28. The torus has 800 vertices, so five stay well below the
    // twentieth of 40 and the empty queue is what is being tested.
    for (int i = 0; i < 5; i++) {
        m.MarkDirtyVertex(&m.Verts[i * 7]);
    }
    ASSERT_LT(m.Postponed.Count(), (m.InitialVerts - m.Collapses) / 20);
    heEdge *e = m.GetVCheapest();
    ASSERT_NE(e, nullptr) << "the waiting vertices are collapsible";
    // The list must be emptied by the recompute; entries left over would be worked through again.
    EXPECT_EQ(m.Postponed.Count(), 0);
    // And a long run makes exactly the collapses it was asked for.
    TriangulationContext Big;
    TorusTC(Big, 100, 50);
    HalfEdgeMesh b;
    ASSERT_TRUE(b.CreateFromTC(Big));
    // Reduction goes in as a fraction and comes back as a percentage, so 0.8 returns as 80. The
    // mesh has 10,000 triangles, and removing 8000 at two per collapse takes 4000 collapses.
    float Reduction = 0.8f;
    b.CollapsePercent(Reduction, false);
    EXPECT_EQ(b.Collapses, 4000);
    EXPECT_EQ(b.AliveTriangles(), 10000 - 8000);
    EXPECT_FLOAT_EQ(Reduction, 80);
    EXPECT_TRUE(ClosedAndManifold(b));
}

TEST_F(HalfEdgeDecimation, QuarterOfAMillionTrianglesThroughTheBox) {
    // The callbacks are lambdas without captures, so what they record has to live in statics.
    // These outlast one run of the test, hence the clearing below.
    static std::vector<std::string> Texts;
    static std::vector<std::pair<int, int>> Calls;
    static std::string Caption;
    Texts.clear();
    Calls.clear();
    cVoxelMesh_Services::ShowProgress = [](int Done, int Total, const char *Text) {
        Calls.push_back({Done, Total});
        Texts.push_back(Text != nullptr ? Text : "");
    };
    // Plays the user: sets 25 percent, lets the box refresh its numbers once through EachFrame,
    // and answers with button 1, which accepts.
    cVoxelMesh_Services::AskParams = [](const char *Cap, BaseClass *, void (*EachFrame)(int)) {
        Caption = Cap;
        DecParams.ReductionPercent = 25;
        EachFrame(0);
        return 1;
    };
    TriangulationContext tc;
    TorusTC(tc, 1000, 500);
    HalfEdgeMesh m;
    ASSERT_TRUE(m.CreateFromTC(tc));
    ASSERT_EQ(m.AliveTriangles(), 1000000);
    // The 50 is only what the caller brings along. The box's 25 percent decides: 250,000 of
    // 1,000,000 triangles go in 125,000 collapses, and 25 is handed back.
    float Reduction = 50;
    m.CollapsePercent(Reduction, true);
    EXPECT_EQ(DecParams.CurrentPolycount, 1000000);
    EXPECT_EQ(DecParams.ReducedPolycount, 750000);
    EXPECT_EQ(m.Collapses, 125000);
    EXPECT_EQ(m.AliveTriangles(), 750000);
    EXPECT_FLOAT_EQ(Reduction, 25);
    ASSERT_FALSE(Calls.empty());
    EXPECT_EQ(Calls[0], std::make_pair(1, 125000));
    // After the first collapse 999,998 triangles remain, shown as 999k because the thousands are
    // cut, not rounded. Searching backwards from position 0 makes this a test of how the text
    // begins.
    EXPECT_EQ(Texts[0].rfind("1000k->999k, (", 0), 0u) << Texts[0];
    EXPECT_NE(Texts[0].find("s) "), std::string::npos) << Texts[0];
    // Reports come every 8192 collapses starting at 1. The sixteenth is at 1 + 15 x 8192 =
    // 122,881, and the next would be past the end.
    EXPECT_EQ(Calls.size(), 16u) << "at 1, 8193, ... below 125,000";
}

TEST_F(HalfEdgeDecimation, CancelledOrZeroLeavesTheMeshAlone) {
    struct Case {
        const char *Name;
        int Button;
        float Percent;
    };
    // Three ways to end up with nothing to do: a button other than 1, an accepted box with zero
    // percent, and a box that returns 0 although a percentage was set.
    const Case Cases[] = {{"cancel", 2, 30}, {"zero percent", 1, 0}, {"box not shown", 0, 30}};
    for (const Case &c : Cases) {
        // The lambda cannot capture the loop variable, so the current case is handed over through
        // a static pointer, which must be set before CollapsePercent opens the box.
        static const Case *Cur;
        Cur = &c;
        cVoxelMesh_Services::AskParams = [](const char *, BaseClass *, void (*)(int)) {
            DecParams.ReductionPercent = Cur->Percent;
            return Cur->Button;
        };
        TriangulationContext tc;
        TorusTC(tc, 20, 10);
        HalfEdgeMesh m;
        ASSERT_TRUE(m.CreateFromTC(tc));
        float Reduction = 40;
        m.CollapsePercent(Reduction, true);
        EXPECT_EQ(m.Collapses, 0) << c.Name;
        EXPECT_EQ(m.AliveTriangles(), 400) << c.Name;
        EXPECT_FLOAT_EQ(Reduction, 40) << c.Name << ": untouched";
    }
}

TEST_F(HalfEdgeDecimation, EscapeStopsTheRunEarly) {
    // Escape reads as held from the first query on. Without it, half of the 10,000 triangles would
    // take 2500 collapses.
    cVoxelMesh_Services::EscapeDown = [] { return true; };
    TriangulationContext tc;
    TorusTC(tc, 100, 50);
    HalfEdgeMesh m;
    ASSERT_TRUE(m.CreateFromTC(tc));
    float Reduction = 0.5f;
    m.CollapsePercent(Reduction, false);
    EXPECT_EQ(m.Collapses, 1) << "the test runs at counts 1, 1025, ...";
}

TEST_F(HalfEdgeDecimation, InputOutsideTheTwoManifoldEndsAndExportsValidIndices) {
    struct Case {
        const char *Name;
        void (*Spoil)(TriangulationContext &);
    };
    const Case Cases[] = {
        {"four triangles on one edge, two of them wound alike",
         [](TriangulationContext &tc) {
             // The new points get indices n and n + 1, and both triangles stand on edge 0-1, which
             // the torus already uses on both sides. This gives each direction of the edge a
             // second half-edge.
             const int n = tc.Points.Count();
             tc.Points.Add(comms::cVec3(0, 0, 200));
             tc.Points.Add(comms::cVec3(0, 0, -200));
             AddTris(tc, {0, 1, n, 1, 0, n + 1});
         }},
        {"one triangle turned over", [](TriangulationContext &tc) { std::swap(tc.Tris[30], tc.Tris[31]); }},
        {"a vertex no triangle uses", [](TriangulationContext &tc) { tc.Points.Add(comms::cVec3(1, 2, 3)); }},
        {"a corner outside the vertices", [](TriangulationContext &tc) { AddTris(tc, {0, 1, 99999}); }},
    };
    for (const Case &c : Cases) {
        TriangulationContext tc;
        TorusTC(tc, 30, 12);
        c.Spoil(tc);
        HalfEdgeMesh m;
        // Damaged input is accepted, even a corner index far beyond the points. What is required
        // is that the run ends, still collapses something and exports indices that exist.
        ASSERT_TRUE(m.CreateFromTC(tc)) << c.Name;
        float Reduction = 0.9f;
        m.CollapsePercent(Reduction, false);
        EXPECT_GT(m.Collapses, 0) << c.Name;
        comms::cMeshConatainer Out;
        m.ToRawMesh(&Out);
        EXPECT_TRUE(TrianglesValid(Out)) << c.Name;
    }
}

TEST_F(HalfEdgeDecimation, ExportNumbersSurvivorsAndNamesObjects) {
    TriangulationContext a, b;
    GridTC(a, 2);
    TorusTC(b, 8, 6);
    HalfEdgeMesh m;
    // AddGeometry may be called once per object; FinalizeCreation comes after the last of them,
    // before any edge is looked up or collapsed.
    ASSERT_TRUE(m.AddGeometry(a, "Plate"));
    ASSERT_TRUE(m.AddGeometry(b, "Ring"));
    ASSERT_TRUE(m.FinalizeCreation());
    // The plate has 9 vertices, so the ring's vertices 0 and 1 are 9 and 10 in the joined mesh.
    heEdge *e = EdgeBetween(m, 9 + 0, 9 + 1);
    ASSERT_NE(e, nullptr);
    m.CollapseEdge(e);
    comms::cMeshConatainer Out;
    m.ToRawMesh(&Out);
    // The vertex that vanished is left out and the others are numbered without a gap: 9 + 48 - 1 =
    // 56 positions.
    EXPECT_EQ(Out.Positions.Count(), 9 + 48 - 1);
    ASSERT_EQ(Out.Objects.Count(), 2);
    EXPECT_STREQ(Out.Objects[0].Name.ToCharPtr(), "Plate");
    EXPECT_STREQ(Out.Objects[1].Name.ToCharPtr(), "Ring");
    ASSERT_EQ(Out.Surfaces.Count(), 1);
    EXPECT_STREQ(Out.Surfaces[0].Name.ToCharPtr(), "VoxMtl");
    int PerObject[2] = {0, 0};
    // Each header holds the corner count, the surface index and the object index. Both objects
    // share surface 0, and the collapse takes two triangles from the ring alone, leaving 94.
    for (int h = 0; h < Out.Polys.Count(); h += 4) {
        EXPECT_EQ(Out.Polys[h][0], 3);
        EXPECT_EQ(Out.Polys[h][1], 0);
        PerObject[Out.Polys[h][2]]++;
    }
    EXPECT_EQ(PerObject[0], 8);
    EXPECT_EQ(PerObject[1], 96 - 2);
    EXPECT_TRUE(TrianglesValid(Out));
}

TEST_F(HalfEdgeDecimation, BestEdgeFollowsTheWalkRule) {
    // Ties (the flat grid's equal edges), open fans, a non-manifold edge and half-decimated
    // meshes; every alive vertex must get the edge and cost of the plain walk.
    struct Case {
        const char *Name;
        void (*Make)(TriangulationContext &);
        float Reduction;
    };
    const Case Cases[] = {
        {"flat grid", [](TriangulationContext &tc) { GridTC(tc, 12); }, 0},
        {"flat grid, decimated", [](TriangulationContext &tc) { GridTC(tc, 12); }, 0.5f},
        {"torus", [](TriangulationContext &tc) { TorusTC(tc, 40, 16); }, 0},
        {"torus, decimated", [](TriangulationContext &tc) { TorusTC(tc, 40, 16); }, 0.7f},
        {"torus with four triangles on one edge",
         [](TriangulationContext &tc) {
             TorusTC(tc, 30, 12);
             const int n = tc.Points.Count();
             tc.Points.Add(comms::cVec3(0, 0, 200));
             tc.Points.Add(comms::cVec3(0, 0, -200));
             AddTris(tc, {0, 1, n, 1, 0, n + 1});
         },
         0.6f},
        {"torus with a triangle turned over",
         [](TriangulationContext &tc) {
             TorusTC(tc, 30, 12);
             std::swap(tc.Tris[30], tc.Tris[31]);
         },
         0.6f},
    };
    for (const Case &c : Cases) {
        TriangulationContext tc;
        c.Make(tc);
        HalfEdgeMesh m;
        ASSERT_TRUE(m.CreateFromTC(tc)) << c.Name;
        // A reduction of 0 checks the fresh mesh. The others are checked after many collapses,
        // when valences are uneven and dead vertices lie among the living.
        if (c.Reduction > 0) {
            float Reduction = c.Reduction;
            m.CollapsePercent(Reduction, false);
            ASSERT_GT(m.Collapses, 0) << c.Name;
        }
        int Checked = 0;
        for (int i = 0; i < m.Verts.Count(); i++) {
            heVertex *v = &m.Verts[i];
            if (!HalfEdgeMesh::Alive(v)) {
                continue;
            }
            float Cost = 0;
            heEdge *Expected = WalkBest(m, v, Cost);
            m.CalcVBest(v);
            // Compares the half-edge itself, not just its cost, so a tie settled in a different
            // order fails too.
            ASSERT_EQ(v->best, Expected) << c.Name << ", vertex " << i;
            if (Expected != nullptr) {
                // Costs must be equal to the last bit, which asks for the same arithmetic on both
                // sides. With no best edge the cost is not compared.
                ASSERT_EQ(v->cost, Cost) << c.Name << ", vertex " << i;
                Checked++;
            }
        }
        EXPECT_GT(Checked, 0) << c.Name;
    }
}

TEST_F(HalfEdgeDecimation, CollapseTestAgreesWithTheRecordWalkThroughoutARun) {
    // The collapse test and the collapses read and keep the links by numbers; the records must
    // tell the same story at every stage of a run, open fans and non-manifold edges included.
    struct Case {
        const char *Name;
        void (*Make)(TriangulationContext &);
    };
    const Case Cases[] = {
        {"flat grid", [](TriangulationContext &tc) { GridTC(tc, 10); }},
        {"torus", [](TriangulationContext &tc) { TorusTC(tc, 30, 12); }},
        {"torus with four triangles on one edge",
         [](TriangulationContext &tc) {
             TorusTC(tc, 24, 10);
             const int n = tc.Points.Count();
             tc.Points.Add(comms::cVec3(0, 0, 200));
             tc.Points.Add(comms::cVec3(0, 0, -200));
             AddTris(tc, {0, 1, n, 1, 0, n + 1});
         }},
        {"torus with a triangle turned over",
         [](TriangulationContext &tc) {
             TorusTC(tc, 24, 10);
             std::swap(tc.Tris[30], tc.Tris[31]);
         }},
    };
    for (const Case &c : Cases) {
        TriangulationContext tc;
        c.Make(tc);
        HalfEdgeMesh m;
        ASSERT_TRUE(m.CreateFromTC(tc)) << c.Name;
        // Each stage compares the whole mesh and then tries to collapse a twelfth of its vertices,
        // so the comparison sees the mesh fresh and at five later states.
        for (int Stage = 0; Stage < 6; Stage++) {
            for (int i = 0; i < m.Edges.Count(); i++) {
                heEdge *e = &m.Edges[i];
                // Half-edges of removed triangles are included. The record walk answers false for
                // one without an origin, and the mesh's own test must do the same.
                for (bool Normals : {false, true}) {
                    ASSERT_EQ(m.CheckCollapsePossibility(e, Normals), RecordCollapseTest(e, Normals))
                        << c.Name << ", stage " << Stage << ", half-edge " << i << ", normals " << Normals;
                }
            }
            for (int i = 0; i < m.Verts.Count(); i++) {
                heVertex *v = &m.Verts[i];
                float Cost = 0;
                heEdge *Expected = WalkBest(m, v, Cost);
                // CalcVBest overwrites both fields. During a run they may be older than the mesh
                // around them, and the queue goes by those held values, so checking must not
                // refresh them.
                const heEdge *Queued = v->best;
                const float QueuedCost = v->cost;
                m.CalcVBest(v);
                ASSERT_EQ(v->best, Expected) << c.Name << ", stage " << Stage << ", vertex " << i;
                // Put back what the run holds, so the run goes on as it would have.
                v->best = const_cast<heEdge *>(Queued);
                v->cost = QueuedCost;
            }
            for (int k = 0; k < m.Verts.Count() / 12; k++) {
                m.CollapseSomething();
            }
        }
        EXPECT_GT(m.Collapses, 0) << c.Name;
    }
}

TEST_F(HalfEdgeDecimation, ThirdTriangleOnAnEdgeTakesTheFirstPartner) {
    // Edge 0-1 carries three triangles: 0->1 of the first pairs with 1->0 of the second, then
    // the third's 1->0 takes 0->1 over; the second keeps its link to the first.
    TriangulationContext tc;
    for (const comms::cVec3 &p : {comms::cVec3(0, 0, 0), comms::cVec3(1, 0, 0), comms::cVec3(0, 1, 0),
                                  comms::cVec3(0, -1, 0), comms::cVec3(0, 0, 1)}) {
        tc.Points.Add(p);
    }
    AddTris(tc, {0, 1, 2, 1, 0, 3, 1, 0, 4});
    HalfEdgeMesh m;
    ASSERT_TRUE(m.CreateFromTC(tc));
    // Triangle t owns half-edges 3t to 3t + 2, so 0, 3 and 6 are the first of each triangle, all
    // on edge 0-1.
    heEdge *First = &m.Edges[0], *Second = &m.Edges[3], *Third = &m.Edges[6];
    ASSERT_EQ(First->origin->index, 0);
    ASSERT_EQ(Second->origin->index, 1);
    ASSERT_EQ(Third->origin->index, 1);
    EXPECT_EQ(First->opposite, Third);
    EXPECT_EQ(Third->opposite, First);
    // The link is one-sided now: following opposite twice from Second leads to Third, not back to
    // Second. Code that walks such edges cannot count on getting back to where it started.
    EXPECT_EQ(Second->opposite, First);
    // The six other half-edges have no reverse among the three triangles and must stay open.
    for (int i : {1, 2, 4, 5, 7, 8}) {
        EXPECT_EQ(m.Edges[i].opposite, nullptr) << i;
    }
}

TEST_F(HalfEdgeDecimation, FlushQueuesTheListedVerticesInListOrder) {
    // The vertices waiting for a cost are computed once each and queued in the order of their
    // first listing, duplicates and dead vertices skipped; a listed vertex that already has a
    // best edge (left unqueued, or queued) takes its place by the same rule. The queue after a
    // flush must pop in the same order as this rule applied by hand.
    struct Case {
        const char *Name;
        bool WithBestEdges;
    };
    const Case Cases[] = {{"marked only", false}, {"with vertices that have a best edge", true}};
    for (const Case &c : Cases) {
        TriangulationContext tc;
        TorusTC(tc, 40, 20);
        HalfEdgeMesh Flushed, Reference;
        // Both meshes go through exactly the same steps, so they differ only in who does the
        // flush: the mesh itself or the loops below.
        for (HalfEdgeMesh *m : {&Flushed, &Reference}) {
            ASSERT_TRUE(m->CreateFromTC(tc)) << c.Name;
            while (m->Queue.pop() != nullptr) {
            }
            // A collapse lists the merged vertex and its ring; then duplicates and the vertex
            // that vanished.
            heVertex *Gone = &m->Verts[20];
            ASSERT_NE(Gone->best, nullptr);
            // Kills vertex 20, since a collapse removes the start of the edge. It is listed again
            // further down to check that dead vertices are skipped.
            m->CollapseEdge(Gone->best);
            // Vertices 3 and 400 appear twice, so the order to keep is 3, 400, 57, 401, by first
            // listing.
            for (int i : {3, 400, 3, 57, 401, 400}) {
                m->MarkDirtyVertex(&m->Verts[i]);
            }
            m->MarkDirtyVertex(Gone);
            if (c.WithBestEdges) {
                // Two kinds of vertex with a ready cost: 600 is in no queue, 700 is already in
                // one. Neither should be computed again, and 700 must not be queued twice.
                heVertex *Unqueued = &m->Verts[600], *Queued = &m->Verts[700];
                m->CalcVBest(Unqueued);
                m->CalcVBest(Queued);
                m->Queue.add(Queued);
                // The number goes straight into the list, past MarkDirtyVertex, so the best edge
                // just worked out is left as it is.
                m->Postponed.Add(600);
                m->MarkDirtyVertex(&m->Verts[650]);
                m->Postponed.Add(700);
                m->Postponed.Add(600);
            }
            for (int i = 100; i < 160; i += 3) {
                m->MarkDirtyVertex(&m->Verts[i]);
            }
        }
        // The rule by hand on the reference.
        std::vector<heVertex *> Work;
        for (int i = 0; i < Reference.Postponed.Count(); i++) {
            heVertex *v = &Reference.Verts[Reference.Postponed[i]];
            // A bucket of -1 means the vertex is not queued. Setting it to -2 marks it as taken,
            // so a second listing fails this test and the vertex is computed once.
            if (HalfEdgeMesh::Alive(v) && v->best == nullptr && v->bucket == -1) {
                v->bucket = -2;
                Work.push_back(v);
            }
        }
        for (heVertex *v : Work) {
            Reference.CalcVBest(v);
            // The mark has to be taken off again, or the queueing pass below, which accepts only
            // -1, would leave the vertex out.
            v->bucket = -1;
        }
        // A second pass over the list rather than over Work, so vertices that already had a best
        // edge take their place between the newly computed ones. The order matters because the pop
        // order is compared.
        for (int i = 0; i < Reference.Postponed.Count(); i++) {
            heVertex *v = &Reference.Verts[Reference.Postponed[i]];
            if (HalfEdgeMesh::Alive(v) && v->best != nullptr && v->bucket == -1) {
                Reference.Queue.add(v);
            }
        }
        Reference.Postponed.Clear();
        // The flush, through the queue running empty.
        heEdge *First = Flushed.GetVCheapest();
        ASSERT_NE(First, nullptr) << c.Name;
        EXPECT_EQ(Flushed.Postponed.Count(), 0) << c.Name;
        // GetVCheapest has already taken the first vertex out of the queue, so it is put in front
        // by hand before the rest is popped.
        std::vector<int> Popped = {First->origin->index}, Expected;
        while (const heVertex *v = Flushed.Queue.pop()) {
            Popped.push_back(v->index);
        }
        while (const heVertex *v = Reference.Queue.pop()) {
            if (v->best != nullptr) {
                Expected.push_back(v->index);
            }
        }
        EXPECT_EQ(Popped, Expected) << c.Name;
        // The last loop of the preparation alone lists 20 vertices, so an order that matches only
        // because both lists are nearly empty does not count.
        EXPECT_GT(Popped.size(), 20u) << c.Name;
    }
}
