// The mesh boolean: its attempts and their failures, where the points of a cut land, and the
// pieces it keeps.
#include "app/MC/bool/MeshBoolean.h"
#include "comms/core/cCoreHooks.h"
#include "tests/app/MC/bool/BoolMeshes.h"
#include "tests/app/MC/bool/BoolShapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <string>
#include <vector>

namespace {

using boolshape::Identity;

int LogLines = 0;
void Count(comms::cLogLevel, const char *) { LogLines++; }

struct QuietLog {
    decltype(comms::cCoreHooks::LogLine) Old = comms::cCoreHooks::LogLine;
    QuietLog() {
        LogLines = 0;
        comms::cCoreHooks::LogLine = Count;
    }
    ~QuietLog() { comms::cCoreHooks::LogLine = Old; }
};

std::vector<dVector> Positions(BasicMesh &m) {
    std::vector<dVector> Out;
    hash_context c;
    while (BasicVertex *v = m.verts.next(c)) {
        Out.push_back(v->pos);
    }
    return Out;
}

bool SameBits(const std::vector<dVector> &a, const std::vector<dVector> &b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z || a[i].count != b[i].count) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(BoolBoolean, DisjointMeshesComeThroughWhole) {
    BasicMesh A, B, R;
    boolshape::Box(A, dVector(0, 0, 0), dVector(1, 1, 1), Identity, 1000);
    boolshape::UVSphere(B, 12, 6, 1, dVector(5, 0.3, 0.1), 1000);
    ASSERT_TRUE(R.boolean(A, B, false));
    EXPECT_EQ(R.tris.elem_count(), A.tris.elem_count() + B.tris.elem_count());
    EXPECT_EQ(R.verts.elem_count(), A.verts.elem_count() + B.verts.elem_count());
    EXPECT_TRUE(boolmesh::Closed(R));
    EXPECT_NEAR(boolshape::Volume(R), boolshape::Volume(A) + boolshape::Volume(B), 1e-6 * boolshape::Volume(A));
    // Each piece keeps its source triangle's winding: the normals agree.
    hash_context c;
    while (BasicTriangle *t = R.tris.next(c)) {
        EXPECT_GT(t->CalcN(R).dot(t->N), 0.999);
    }
}

TEST(BoolBoolean, CriticalAttemptsJitterACopy) {
    // B's apex lies exactly in A's top face: the first attempt fails, a jittered copy goes on.
    BasicMesh A, B, R;
    boolshape::Box(A, dVector(0, 0, 0), dVector(1, 1, 1), Identity, 1000);
    boolmesh::Add(B, {{200, 300, 1000}, {-500, -400, 1500}, {600, -300, 1600}, {-100, 700, 1700}},
                  {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
    ASSERT_GT(boolshape::Volume(B), 0);
    const std::vector<dVector> Before = Positions(B);
    std::srand(5);
    EXPECT_TRUE(R.boolean(A, B, false));
    EXPECT_TRUE(SameBits(Positions(B), Before)) << "the caller's B is left as given";
    EXPECT_TRUE(boolmesh::Closed(R));
    // After the jitter they overlap a little, or not at all and both are kept whole (B's
    // jittered copy by a volume within a few per cent of B's).
    const double V = boolshape::Volume(R), Whole = boolshape::Volume(A) + boolshape::Volume(B);
    EXPECT_TRUE(V < 1e-3 * boolshape::Volume(B) || std::fabs(V - Whole) < 0.05 * boolshape::Volume(B)) << V;

    // Far from the origin the grid's single-precision rounding swallows the jitter: the same
    // contact stays critical in every attempt.
    const double Far = double(1 << 29);
    BasicMesh A2, B2, R2;
    boolshape::Box(A2, dVector(0, 0, 0), dVector(6400, 6400, 6400), Identity, 1);
    boolmesh::Add(B2, {{1280, 1920, 6400}, {-3200, -2560, 9600}, {3840, -1920, 10240}, {-640, 4480, 10880}},
                  {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
    A2.shift(dVector(Far, Far, Far));
    B2.shift(dVector(Far, Far, Far));
    const std::vector<dVector> Before2 = Positions(B2);
    QuietLog Log;
    EXPECT_FALSE(R2.boolean(A2, B2, false));
    EXPECT_EQ(R2.tris.elem_count(), 0);
    EXPECT_EQ(R2.verts.elem_count(), 0);
    EXPECT_EQ(LogLines, 1);
    EXPECT_TRUE(SameBits(Positions(B2), Before2));
}

TEST(BoolBoolean, ExtentOfTwoToTheTwentyIsRefused) {
    struct Row {
        double Half;
        bool Ok;
    } Rows[] = {{(1 << 19) - 8, true}, {1 << 19, false}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Half);
        BasicMesh A, B, R;
        boolshape::Box(A, dVector(0, 0, 0), dVector(r.Half, r.Half, r.Half), Identity, 1);
        boolshape::Box(B, dVector(0.1, 0.2, 0.3), dVector(1000, 1000, 1000), boolshape::Rotation(1, 2, 3, 0.3), 1);
        QuietLog Log;
        EXPECT_EQ(R.boolean(A, B, false), r.Ok);
        EXPECT_EQ(LogLines, r.Ok ? 0 : 1);
        EXPECT_EQ(R.tris.elem_count() > 0, r.Ok);
    }
}

TEST(BoolBoolean, WherePointsLandAndEdgePieces) {
    // A thin tetrahedron whose long edge 0-1 passes through A's top face and out of its
    // bottom face: one edge with two points.
    BasicMesh A, B;
    boolshape::Box(A, dVector(0, 0, 0), dVector(1000, 1000, 1000), Identity, 1);
    boolmesh::Add(B, {{100.3, 200.7, -2000.1}, {150.2, 220.9, 2500.3}, {900.4, 300.1, 400.6}, {130.8, 800.2, 300.5}},
                  {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
    if (boolshape::Volume(B) < 0) {
        B.invertNormals();
    }
    bool_struct b;
    b.mesh_a = &A;
    b.mesh_b = &B;
    ASSERT_TRUE(b.do_boolean());
    const unsigned nVA = unsigned(A.verts.elem_count());
    const int e = b.work.FindEdge(nVA + 0, nVA + 1);
    ASSERT_GE(e, 0);
    std::vector<unsigned> OnEdge;
    hash_context c;
    b.edge_points.start_scan(unsigned(e), c);
    while (unsigned *p = b.edge_points.next(c)) {
        OnEdge.push_back(*p);
    }
    ASSERT_EQ(OnEdge.size(), 2u);
    // The pierced triangle's plane holds the point at (trunc(100000 v), trunc(100000 u)); the
    // two triangles of B beside the edge hold it on their border.
    for (unsigned p : OnEdge) {
        inters_point &P = *b.points.get(p);
        EXPECT_TRUE(P.crossing);
        const iVector In = P.CalcIUV(b, P.tri);
        EXPECT_EQ(In.x, int32_t(100000 * P.v));
        EXPECT_EQ(In.y, int32_t(100000 * P.u));
        hash_context d;
        b.work.edge_tris.start_scan(unsigned(e), d);
        int Sides = 0;
        while (unsigned *t = b.work.edge_tris.next(d)) {
            const iVector q = P.CalcIUV(b, int(*t));
            EXPECT_TRUE(q.x == 0 || q.y == 0 || q.x + q.y == 100000) << q.x << " " << q.y;
            Sides++;
        }
        EXPECT_EQ(Sides, 2);
    }
    // Three pieces along the edge: a, the nearer point, the farther, b.
    const BasicEdge E = *b.work.edges.elem(e);
    std::vector<unsigned> Chain;
    hash_context s;
    while (auto *r = b.segments.next_key(s)) {
        if (r->value.crossing) {
            continue;
        }
        const unsigned f = r->value.from, t = r->value.to;
        const bool Mine = (f == E.a || f == OnEdge[0] || f == OnEdge[1]) && (t == E.b || t == OnEdge[0] || t == OnEdge[1]);
        if (Mine) {
            Chain.push_back(f);
            Chain.push_back(t);
        }
    }
    const unsigned Near = b.points.get(OnEdge[0])->t < b.points.get(OnEdge[1])->t ? OnEdge[0] : OnEdge[1];
    const unsigned FarP = Near == OnEdge[0] ? OnEdge[1] : OnEdge[0];
    EXPECT_EQ(Chain, (std::vector<unsigned>{E.a, Near, Near, FarP, FarP, E.b}));
}

TEST(BoolBoolean, KeptComponentsAndCells) {
    // A's second component lies inside B and meets no curve: kept, as is the far one.
    BasicMesh A, B, R;
    boolshape::Box(A, dVector(0, 0, 0), dVector(1, 1, 1), Identity, 1000);
    boolshape::Box(A, dVector(2.6, 0.2, 0.1), dVector(0.2, 0.2, 0.2), Identity, 1000);
    boolshape::Box(A, dVector(9, 0, 0), dVector(0.5, 0.5, 0.5), Identity, 1000);
    boolshape::Box(B, dVector(2, 0.3, 0.2), dVector(1.5, 1.2, 1.3), boolshape::Rotation(1, 2, 3, 0.2), 1000);
    ASSERT_TRUE(R.boolean(A, B, false));
    EXPECT_TRUE(boolmesh::Closed(R));
    // The far box (1000^3) and the inner one (400^3) are whole in the result.
    int FarVerts = 0;
    hash_context c;
    while (BasicVertex *v = R.verts.next(c)) {
        FarVerts += v->pos.x > 8000;
    }
    EXPECT_EQ(FarVerts, 8);
    EXPECT_GT(boolshape::Volume(R), 1e9 + 400.0 * 400 * 400);

    bool_struct b;
    b.cell_size = 10;
    iVector lo(0, 5, 25), hi(19, 5, 30);
    b.add_volume_object(7, lo, hi, true);
    EXPECT_EQ(b.cells_flagged.elem_count(), 2 * 1 * 2);
    EXPECT_EQ(b.cells_unflagged.elem_count(), 0);
    EXPECT_NE(b.cells_flagged.get(tri_DWORD{1, 0, 3}), nullptr);
}

namespace {

// A flat patch around the edge 0-1 of length D on the x axis: apexes 2 above and 3 below at
// distance 1 (the angles opposite the edge about D radians), 4 left and 5 right.
void Patch(BasicMesh &m, double D) {
    boolmesh::Add(m, {{0, 0, 0}, {D, 0, 0}, {D / 2, 1, 0}, {D / 2, -1, 0}, {-1, 0, 0}, {1 + D, 0, 0}},
                  {{0, 1, 2}, {0, 3, 1}, {0, 2, 4}, {0, 4, 3}, {1, 5, 2}, {1, 3, 5}});
}

double PatchCost(double D) {
    BasicMesh m;
    Patch(m, D);
    return std::fmin(m.check_collapse(0, 1), m.check_collapse(1, 0));
}

} // namespace

TEST(BoolBoolean, SliversCollapseBelowTheLimitOnly) {
    // The edge length whose cheaper collapse costs just below and just above 0.0003.
    const double Limit = 0.0003;
    double Lo = 0.01, Hi = 1;
    ASSERT_LT(PatchCost(Lo), Limit);
    ASSERT_GE(PatchCost(Hi), Limit);
    for (int i = 0; i < 200 && Lo < Hi; i++) {
        const double Mid = (Lo + Hi) / 2;
        if (Mid == Lo || Mid == Hi) {
            break;
        }
        (PatchCost(Mid) < Limit ? Lo : Hi) = Mid;
    }
    ASSERT_GT(PatchCost(Lo), Limit * (1 - 1e-9));
    ASSERT_LT(PatchCost(Hi), Limit * (1 + 1e-9));
    struct Row {
        const char *Name;
        double D;
        bool Collapses;
    } Rows[] = {{"just below", Lo, true}, {"just above", Hi, false}, {"a sliver of 4 degrees", 4 * M_PI / 180, true}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Name);
        bool_struct b;
        Patch(b.result, r.D);
        b.segments.add(0, inters_edge{0, 1, true});
        b.collapse_slivers();
        EXPECT_EQ(b.result.verts.elem_count(), r.Collapses ? 5 : 6);
        EXPECT_EQ(b.result.tris.elem_count(), r.Collapses ? 4 : 6);
        // Only intersection segments are candidates.
        bool_struct e;
        Patch(e.result, r.D);
        e.segments.add(0, inters_edge{0, 1, false});
        e.collapse_slivers();
        EXPECT_EQ(e.result.verts.elem_count(), 6);
    }
}

TEST(BoolBoolean, PieceWithBothVerdictsIsRemovedAndItsMarkSpreads) {
    // B crosses A's top face. With one of B's triangles there wound against its neighbours,
    // A's pieces beside its segments are told the opposite of what their other segments say.
    struct Row {
        int Flip;
        bool Both;
    } Rows[] = {{-1, false}, {4, true}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Flip);
        BasicMesh A, B;
        boolshape::Box(A, dVector(0, 0, 0), dVector(1, 1, 1), Identity, 1000);
        boolshape::Box(B, dVector(0.1, 0.2, 1.05), dVector(0.4, 0.5, 0.3), boolshape::Rotation(1, 2, 3, 0.4), 1000);
        if (r.Flip >= 0) {
            BasicTriangle &T = *B.tris.get(unsigned(r.Flip));
            std::swap(T.vb, T.vc);
        }
        bool_struct b;
        b.mesh_a = &A;
        b.mesh_b = &B;
        ASSERT_TRUE(b.do_boolean());
        std::set<unsigned> Listed;
        hash_context c;
        while (unsigned *p = b.segment_pieces.next(c)) {
            Listed.insert(*p);
        }
        int BesideSegment = 0, Spread = 0, Kept = 0;
        c = hash_context();
        while (auto *m = b.piece_marks.next_key(c)) {
            const bool Present = b.result.tris.get(m->key) != nullptr;
            if (m->value & 2) {
                EXPECT_FALSE(Present) << m->key << " " << m->value;
            }
            Kept += Present;
            if ((m->value & 6) == 6) {
                (Listed.count(m->key) ? BesideSegment : Spread)++;
            }
        }
        EXPECT_GT(Kept, 0);
        // Both verdicts stay on the piece, and the double mark travels on to a piece that no
        // segment touches.
        EXPECT_EQ(BesideSegment > 0, r.Both);
        EXPECT_EQ(Spread > 0, r.Both);
    }
}
