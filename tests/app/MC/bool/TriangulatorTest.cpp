// The exact planar triangulator: small cases of its search, and its instances' independence.
#include "app/MC/bool/iPlaneTriangulator.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

// Positive for a counter-clockwise triangle, negative for a clockwise one and 0 for collinear
// corners. The differences are taken in 64 bits because coordinates here reach 160000, and a
// product of two such spans does not fit in 32. All three corners must be in t.verts, as the
// pointers are used unchecked.
int64_t TwiceArea(iPlaneTriangulator &t, const BasicTriangle &T) {
    const iVector &a = *t.verts.get(T.va), &b = *t.verts.get(T.vb), &c = *t.verts.get(T.vc);
    return (int64_t(b.x) - a.x) * (int64_t(c.y) - a.y) - (int64_t(c.x) - a.x) * (int64_t(b.y) - a.y);
}

// Copies the triangles in the order of the table, on which two tests lean: one looks at the first
// two entries, another compares two runs entry by entry.
std::vector<BasicTriangle> Triangles(iPlaneTriangulator &t) {
    std::vector<BasicTriangle> Out;
    hash_context c;
    while (BasicTriangle *T = t.tris.next(c)) {
        Out.push_back(*T);
    }
    return Out;
}

// An edge starts with the number of triangles it may still take, 1 when one-sided and 2 otherwise,
// so all zeros mean that each recorded edge got its full share. An empty table passes as well,
// which is why callers also check the triangles.
bool AllRemainedZero(iPlaneTriangulator &t) {
    hash_context c;
    while (int *r = t.remained.next(c)) {
        if (*r != 0) {
            return false;
        }
    }
    return true;
}

// Two corners of a triangle are joined by one of its sides, so holding both ends is enough, in
// either order.
bool HasEdge(const BasicTriangle &T, unsigned a, unsigned b) { return T.Has(a) && T.Has(b); }

} // namespace

// No edges are given, so the one triangle comes from the points alone. Results are clockwise
// whichever way the input runs: for the first row, corners (10, 0), (0, 0), (0, 10) give a doubled
// area of -100. The collinear row still yields a triangle, of area 0, hence the check for at most
// 0 and not below it.
TEST(BoolTriangulator, ThreePoints) {
    struct Row {
        const char *Why;
        int P[3][2];
        unsigned Want[3];
    } Rows[] = {
        {"counter-clockwise input", {{0, 0}, {10, 0}, {0, 10}}, {1, 0, 2}},
        {"clockwise input", {{0, 0}, {0, 10}, {10, 0}}, {0, 1, 2}},
        {"collinear", {{0, 0}, {5, 0}, {10, 0}}, {1, 0, 2}},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        iPlaneTriangulator t;
        for (unsigned i = 0; i < 3; i++) {
            t.AddVertex(r.P[i][0], r.P[i][1], i);
        }
        t.Triangulate();
        const std::vector<BasicTriangle> T = Triangles(t);
        ASSERT_EQ(T.size(), 1u);
        EXPECT_EQ(T[0].va, r.Want[0]);
        EXPECT_EQ(T[0].vb, r.Want[1]);
        EXPECT_EQ(T[0].vc, r.Want[2]);
        EXPECT_LE(TwiceArea(t, T[0]), 0);
    }
}

TEST(BoolTriangulator, SquaresAndBlockedCandidates) {
    pelmtest::TempDir Cache;
    pelmtest::EnvGuard Dumps("PELM_MESHBOOL_DUMPS"), Xdg("XDG_CACHE_HOME");
    // Dumps are asked for on purpose: the empty reads of the dump file below then show that a
    // successful run writes none, and not merely that dumps were off.
    setenv("PELM_MESHBOOL_DUMPS", "1", 1);
    setenv("XDG_CACHE_HOME", Cache.Path().c_str(), 1);
    const std::string Dump = Cache.Path() + "/Pelmora/MeshBoolean/!tr1.ply";

    // A square of one-sided segments.
    iPlaneTriangulator s;
    const int Sq[4][2] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    for (unsigned i = 0; i < 4; i++) {
        s.AddVertex(Sq[i][0], Sq[i][1], i);
    }
    for (unsigned i = 0; i < 4; i++) {
        s.AddEdge(i, (i + 1) % 4, true);
    }
    EXPECT_TRUE(s.Triangulate());
    EXPECT_EQ(s.tris.elem_count(), 2);
    EXPECT_TRUE(AllRemainedZero(s));
    for (const BasicTriangle &T : Triangles(s)) {
        // The square is given counter-clockwise, yet its triangles must come out clockwise and
        // with a real area.
        EXPECT_LT(TwiceArea(s, T), 0);
    }
    EXPECT_TRUE(pelmtest::ReadFile(Dump).empty());

    // A two-sided segment inside: one triangle on each side of it first.
    iPlaneTriangulator d;
    for (unsigned i = 0; i < 4; i++) {
        d.AddVertex(Sq[i][0], Sq[i][1], i);
    }
    d.AddVertex(30, 40, 4);
    d.AddVertex(70, 60, 5);
    for (unsigned i = 0; i < 4; i++) {
        d.AddEdge(i, (i + 1) % 4, true);
    }
    // A two-sided edge wants two triangles, one on each side, while each border edge wants one.
    d.AddEdge(4, 5, false);
    EXPECT_TRUE(d.Triangulate());
    const std::vector<BasicTriangle> T = Triangles(d);
    // Stops here when there are fewer than two triangles, since T[0] and T[1] are read next.
    ASSERT_GE(T.size(), 2u);
    EXPECT_TRUE(HasEdge(T[0], 4, 5));
    EXPECT_TRUE(HasEdge(T[1], 4, 5));
    // Doubled areas add up to -2 * 100 * 100 when the triangles fill the square once, all
    // clockwise. A lone gap, overlap or flipped triangle changes the sum; the edge counts below
    // guard against errors that cancel out.
    int64_t Area = 0;
    for (const BasicTriangle &x : T) {
        Area += TwiceArea(d, x);
    }
    EXPECT_EQ(Area, -20000);
    EXPECT_TRUE(AllRemainedZero(d));

    // A point on the diagonal blocks both triangles through it.
    iPlaneTriangulator b;
    for (unsigned i = 0; i < 4; i++) {
        b.AddVertex(Sq[i][0], Sq[i][1], i);
    }
    b.AddVertex(50, 50, 4);
    for (unsigned i = 0; i < 4; i++) {
        b.AddEdge(i, (i + 1) % 4, true);
    }
    // Vertex 4 at (50, 50) lies on side 0-2 of the first candidate, and a point on the border
    // counts as inside. In the second it is a corner of the candidate itself, which does not block
    // it.
    EXPECT_FALSE(b.ChechIfNoInsidePoints(0, 1, 2));
    EXPECT_TRUE(b.ChechIfNoInsidePoints(0, 1, 4));
    EXPECT_TRUE(b.Triangulate());
    // One triangle for each side of the square, all meeting at the middle point; a triangle
    // without vertex 4 would have to run over it.
    EXPECT_EQ(b.tris.elem_count(), 4);
    for (const BasicTriangle &x : Triangles(b)) {
        EXPECT_TRUE(x.Has(4));
    }
    EXPECT_TRUE(pelmtest::ReadFile(Dump).empty());
}

TEST(BoolTriangulator, HexagonWithCornersFirstIsIncomplete) {
    pelmtest::TempDir Cache;
    pelmtest::EnvGuard Dumps("PELM_MESHBOOL_DUMPS"), Xdg("XDG_CACHE_HOME");
    setenv("XDG_CACHE_HOME", Cache.Path().c_str(), 1);
    const std::string Dump = Cache.Path() + "/Pelmora/MeshBoolean/!tr1.ply";
    // The run without dumps has to come first: both runs look at the same path, and a file left by
    // the other would make the check for no dump fail.
    for (bool Wanted : {false, true}) {
        SCOPED_TRACE(Wanted ? "dumps asked" : "no dumps");
        setenv("PELM_MESHBOOL_DUMPS", Wanted ? "1" : "0", 1);
        // Every other corner pushed out: the three ears there win before anything rests on
        // the middle, which then has no base left.
        iPlaneTriangulator h;
        for (unsigned i = 0; i < 6; i++) {
            // Corners 1, 3 and 5 lie 60000 from the middle and 0, 2 and 4 lie 40000 from it. The
            // outline is still convex, since the chord between two outer corners passes just 30000
            // from the middle, so a full triangulation would have 6 - 2 = 4 triangles.
            const double a = M_PI / 3 * i, r = i % 2 == 1 ? 60000 : 40000;
            h.AddVertex(int(std::lround(100000 + r * std::cos(a))), int(std::lround(100000 + r * std::sin(a))), i);
        }
        for (unsigned i = 0; i < 6; i++) {
            h.AddEdge(i, (i + 1) % 6, true);
        }
        EXPECT_FALSE(h.Triangulate());
        // The ears use up the six border edges. Each of the new edges 0-2, 2-4 and 4-0 has taken
        // one of its two triangles, so the counts are not all zero and Triangulate reports
        // failure.
        ASSERT_EQ(h.tris.elem_count(), 3);
        for (const BasicTriangle &x : Triangles(h)) {
            EXPECT_TRUE(x.Has(1) || x.Has(3) || x.Has(5));
            EXPECT_FALSE(x.Has(0) && x.Has(2) && x.Has(4));
        }
        EXPECT_FALSE(AllRemainedZero(h));
        EXPECT_EQ(pelmtest::ReadFile(Dump).empty(), !Wanted);
        // The boolean's second pass fills the middle from the created edges.
        EXPECT_TRUE(h.FillHoles());
        // The triangle 0, 2, 4 takes the last open side of all three inner edges at once.
        EXPECT_EQ(h.tris.elem_count(), 4);
        EXPECT_TRUE(AllRemainedZero(h));
    }
}

TEST(BoolTriangulator, AngleMeasureAndManyEdges) {
    iPlaneTriangulator t;
    t.AddVertex(0, 0, 0);
    t.AddVertex(10, 0, 1);
    t.AddVertex(20, 0, 2);
    t.AddVertex(0, 10, 3);
    t.AddVertex(10, 10, 4);
    // This is the single edge at vertex 0 that the measure can compare with. The expected values
    // behave like a sine: 0 for the direction to vertex 2, which runs along the edge, and
    // sqrt(0.5) for vertex 4 at 45 degrees. When the edge asked about is that very edge it is left
    // out, and with nothing to compare the answer is 1.
    t.AddEdge(0, 1, false);
    EXPECT_EQ(t.GetMinimalAngleBetweenEdges(0, 2, 3), 0) << "collinear, same direction";
    EXPECT_NEAR(t.GetMinimalAngleBetweenEdges(0, 4, 3), std::sqrt(0.5), 1e-15);
    EXPECT_EQ(t.GetMinimalAngleBetweenEdges(0, 1, 3), 1) << "only its own edge";

    // A fan of 100 spokes around one vertex, closed by a one-sided ring.
    iPlaneTriangulator f;
    // The hub's id lies far above those of the rim, so ids cannot be taken for positions in a
    // dense list.
    f.AddVertex(50000, 50000, 1000);
    for (unsigned i = 0; i < 100; i++) {
        const double a = 2 * M_PI * i / 100;
        f.AddVertex(int(std::lround(50000 + 40000 * std::cos(a))), int(std::lround(50000 + 40000 * std::sin(a))), i);
    }
    for (unsigned i = 0; i < 100; i++) {
        f.AddEdge(1000, i, false);
        f.AddEdge(i, (i + 1) % 100, true);
    }
    EXPECT_TRUE(f.Triangulate());
    // One triangle for each ring edge; each spoke is shared by two of them, which uses up its two
    // sides.
    EXPECT_EQ(f.tris.elem_count(), 100);
    for (const BasicTriangle &x : Triangles(f)) {
        EXPECT_TRUE(x.Has(1000));
        EXPECT_LT(TwiceArea(f, x), 0);
    }
}

TEST(BoolTriangulator, CopyResetAndSample) {
    iPlaneTriangulator t;
    t.AddVertex(5, 5, 7);
    t.AddVertex(0, 0, 3);
    t.AddVertex(9, 0, 12);
    t.AddVertex(1, 1, 3); // moves id 3, which keeps its slot
    EXPECT_EQ(t.verts.get(3)->x, 1);
    t.AddEdge(7, 3, true);
    t.AddEdge(3, 7, false); // an edge between the two exists: nothing changes
    EXPECT_EQ(t.border_edges.elem_count(), 1);
    // The pair is found in either order, and the first, one-sided AddEdge has kept its count of 1.
    // A pair without an edge, such as 3 and 12, reports the full 2.
    EXPECT_EQ(t.get_remained(3, 7), 1);
    EXPECT_EQ(t.get_remained(3, 12), 2);
    EXPECT_TRUE(t.check_remained(7, 12));
    t.Triangulate();
    BasicMesh m;
    // The copy numbers vertices by slot, in the order they were first added: ids 7, 3 and 12
    // become 0, 1 and 2. The x values 5, 1 and 9 differ, so the check on slot 1 cannot be met by
    // another vertex.
    t.CopyTo(m);
    ASSERT_EQ(m.verts.elem_count(), 3);
    EXPECT_EQ(m.verts.get(1)->pos.x, 1); // id 3 in slot 1
    EXPECT_EQ(m.verts.get(0)->tag, 0xFFFFFFFFu);
    ASSERT_EQ(m.tris.elem_count(), 1);
    t.reset();
    EXPECT_EQ(t.verts.elem_count(), 0);
    EXPECT_EQ(t.AddTriangle(1, 2, 3), 0u);

    // Takes no target to fill: the result is read from ibm, which lives outside the test.
    iTestTriang();
    EXPECT_GT(ibm.tris.elem_count(), 0);
    EXPECT_TRUE(ibm.CheckMesh());
}

// Scratch lives in each instance: two triangulators at once on two threads give what each
// gives alone, also with more than 64 edges at a vertex.
TEST(BoolTriangulator, InstancesRunAtOnce) {
    // Shift turns the rim by 0.01 radian, so the two threads work on different coordinates and a
    // scratch buffer shared between them could show up as a wrong triangle.
    const auto Fan = [](iPlaneTriangulator &f, int Spokes, int Shift) {
        f.AddVertex(50000, 50000, 1000);
        for (int i = 0; i < Spokes; i++) {
            const double a = 2 * M_PI * i / Spokes + Shift * 0.01;
            f.AddVertex(int(std::lround(50000 + 40000 * std::cos(a))), int(std::lround(50000 + 40000 * std::sin(a))),
                        unsigned(i));
        }
        for (int i = 0; i < Spokes; i++) {
            f.AddEdge(1000, unsigned(i), false);
            f.AddEdge(unsigned(i), unsigned((i + 1) % Spokes), true);
        }
        return f.Triangulate();
    };
    iPlaneTriangulator Alone[2], Together[2];
    // The reference results are made one after the other, before any second thread exists.
    for (int k = 0; k < 2; k++) {
        EXPECT_TRUE(Fan(Alone[k], 70, k));
    }
    // Each thread writes its own element, and the values are checked on the main thread after the
    // join; Done[1] and Together[1] must not be read before it.
    bool Done[2] = {false, false};
    std::thread Other([&] { Done[1] = Fan(Together[1], 70, 1); });
    Done[0] = Fan(Together[0], 70, 0);
    Other.join();
    for (int k = 0; k < 2; k++) {
        EXPECT_TRUE(Done[k]);
        ASSERT_EQ(Triangles(Together[k]).size(), Triangles(Alone[k]).size());
        const std::vector<BasicTriangle> a = Triangles(Alone[k]), b = Triangles(Together[k]);
        for (size_t i = 0; i < a.size(); i++) {
            // Compares triangle by triangle, corners in order, which is stricter than the same set
            // of triangles: a run must repeat the very sequence of choices it makes alone. The
            // size check above keeps b[i] in range.
            EXPECT_TRUE(a[i].va == b[i].va && a[i].vb == b[i].vb && a[i].vc == b[i].vc) << i;
        }
    }
}
