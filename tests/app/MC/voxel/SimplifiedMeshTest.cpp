// The edge-collapse simplifier: triangle quality, the bucket queue, the cost rules (the
// penalty for a shared outside neighbour), the vertex-count and cost limits of Simplify, the
// trace file and the routines the merge does not call.
#include "app/MC/voxel/LayerCache.h"
#include "app/MC/voxel/SimplifiedMesh.h"
#include "tests/app/MC/ClosedMeshes.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using comms::cVec3;

namespace {

// Loads the points and triangles into m and builds its structure.
void Load(Simplified_Mesh &m, const std::vector<std::array<float, 3>> &Points,
          const std::vector<std::array<uint32_t, 3>> &Tris) {
    // Both capacities are set before anything is added, and the structure is built last because it
    // links vertices with the triangles already present.
    ASSERT_TRUE(m.SetMaxVert(int(Points.size())));
    ASSERT_TRUE(m.SetMaxTriangles(int(Tris.size())));
    for (const auto &p : Points) {
        m.AddVertex(cVec3(p[0], p[1], p[2]));
    }
    for (const auto &t : Tris) {
        // A negative result means that the triangle was refused.
        ASSERT_GE(m.AddTriangle(int(t[0]), int(t[1]), int(t[2])), 0);
    }
    m.CreateStructOfTriVrt();
}

// A flat W x H grid of unit squares' corners, two triangles per square.
VdbMesh Grid(int W, int H) {
    VdbMesh g;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            g.Points.push_back({float(x), float(y), 0.0f});
        }
    }
    for (int y = 0; y + 1 < H; y++) {
        for (int x = 0; x + 1 < W; x++) {
            // a is the square's lower left corner, b is to its right, c above it and d across.
            // With W = 10, the square at x = 3, y = 2 has a = 23, b = 24, c = 33, d = 34. Both
            // triangles share the diagonal a-d and run counter-clockwise, so they face +z.
            const uint32_t a = uint32_t(y * W + x), b = a + 1, c = a + uint32_t(W), d = c + 1;
            g.Triangles.push_back({a, b, d});
            g.Triangles.push_back({a, d, c});
        }
    }
    return g;
}

// Edges of active triangles used other than exactly twice.
int OpenEdges(const Simplified_Mesh &m) {
    std::map<std::pair<int, int>, int> Uses;
    for (int t = 0; t < m.NTri; t++) {
        const TriangleSimple &T = m.Tris[t];
        // A collapse leaves its removed triangles in the array with the flag cleared.
        if (!T.active) {
            continue;
        }
        for (int k = 0; k < 3; k++) {
            const int a = T.v[k], b = T.v[(k + 1) % 3];
            // The smaller index goes first, so the two directions in which neighbouring triangles
            // walk an edge count as one edge.
            Uses[{std::min(a, b), std::max(a, b)}]++;
        }
    }
    int n = 0;
    for (const auto &e : Uses) {
        // One use is an open border and three or more a branching surface; both count as faults in
        // a closed mesh.
        n += e.second != 2;
    }
    return n;
}

} // namespace

TEST(TriQuality, EquilateralHalfFlatZero) {
    struct Row {
        cVec3 a, b, c;
        // Quality is half the perimeter minus the longest edge, divided by the longest edge. Sides
        // of 2 give (3 - 2) / 2 = 0.5; edges of 1, 2 and 3 on a line give (3 - 3) / 3 = 0.
        float Quality, Longest;
        const char *Why;
    } Rows[] = {
        {{0, 0, 0}, {2, 0, 0}, {1, std::sqrt(3.0f), 0}, 0.5f, 2, "equilateral: the best shape"},
        {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, 0, 3, "three points on a line"},
        {{0, 0, 0}, {4, 0, 0}, {0, 3, 0}, 0.2f, 5, "the 3-4-5 right triangle: (6 - 5) / 5"},
        {{0, 0, 0}, {1e-9f, 0, 0}, {0, 1e-9f, 0}, 0, 1.4142e-9f, "edges below 1e-8 count as flat"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Simplified_Mesh m;
        ASSERT_TRUE(m.SetMaxVert(3));
        m.AddVertex(r.a);
        m.AddVertex(r.b);
        m.AddVertex(r.c);
        // Starting values no row expects, so an output that was not written shows up.
        float L = -1;
        cVec3 n(9, 9, 9);
        EXPECT_NEAR(GetTriQuality(&m, 0, 1, 2, L, &n), r.Quality, 1e-5f);
        // The tolerance is relative because the lengths run from 5 down to about 1.4e-9; the
        // longest edge is reported even when the quality is forced to 0.
        EXPECT_NEAR(L, r.Longest, r.Longest * 1e-4f);
        if (r.Quality > 0) {
            EXPECT_NEAR(n.z, 1.0f, 1e-6f) << "counter-clockwise in the xy plane faces +z";
        }
    }
}

TEST(CostQueue, BucketsOfCosts) {
    fast_queue q;
    // 100 buckets over 0 to 0.01, each 0.0001 wide: 0.00015 is 1.5 widths up and falls into bucket
    // 1.
    ASSERT_TRUE(q.set_range(0, 0.01f, 100));
    EXPECT_EQ(q.CheapestIndex(), 99) << "an empty queue points at its last bucket";
    EXPECT_EQ(q.get_cheapest(), nullptr);
    struct Row {
        float Cost;
        // Costs outside the range are clamped to the end buckets. Infinite and NaN costs go to the
        // last one, so a vertex without a usable collapse does not come ahead of a cheap one.
        int Bucket;
        const char *Why;
    } Rows[] = {
        {0, 0, "the low end"},        {0.00015f, 1, "toward zero"},   {0.005f, 50, "the middle"},
        {-1, 0, "below the range"},   {0.01f, 99, "the high end"},   {5, 99, "above the range"},
        {FLT_MAX, 99, "no target"},   {INFINITY, 99, "infinite"},    {NAN, 99, "not a number"},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(q.getValueIndex(r.Cost), r.Bucket) << r.Why;
    }
}

TEST(CostQueue, LastInFirstOutWithinABucketAndTheCheapestAdvances) {
    fast_queue q;
    // Ten buckets, each 0.1 wide: 0.51 and 0.55 share bucket 5, and 0.95 lands in bucket 9.
    ASSERT_TRUE(q.set_range(0, 1, 10));
    qu_test a, b, c;
    a.id = 1, a.cost = 0.51f;
    b.id = 2, b.cost = 0.55f;
    c.id = 3, c.cost = 0.95f;
    q.add(&c);
    q.add(&a);
    q.add(&b);
    EXPECT_EQ(q.get_cheapest(), &b) << "b came last into bucket 5, though a costs less";
    q.remove(&b);
    EXPECT_EQ(q.get_cheapest(), &a);
    q.remove(&a);
    EXPECT_EQ(q.CheapestIndex(), 9) << "the next non-empty bucket";
    EXPECT_EQ(q.get_cheapest(), &c);
    // a has already left the queue, so this second removal must not disturb the links of the items
    // still in it.
    q.remove(&a);
    EXPECT_EQ(q.get_cheapest(), &c) << "removing an item that is not queued changes nothing";
    // Moves c from bucket 9 to bucket 0. The cheapest index must move back down as well, or the
    // search would start above the item.
    q.change(&c, 0.05f);
    EXPECT_EQ(q.CheapestIndex(), 0);
    q.remove(&c);
    EXPECT_EQ(q.get_cheapest(), nullptr);
}

TEST(CostQueue, SelfTestPrintsSixtyCostsInBucketOrder) {
    Simplified_Mesh m;
    testing::internal::CaptureStdout();
    m.testpool();
    const std::string Out = testing::internal::GetCapturedStdout();
    std::istringstream In(Out);
    std::string Line;
    std::set<int> Ids;
    fast_queue Same;
    // 20 buckets over 0 to 0.1, each 0.005 wide. Order is checked by bucket, because items within
    // one bucket come out newest first and not by cost.
    ASSERT_TRUE(Same.set_range(0, 0.1f, 20));
    int Lines = 0, LastLow = 0;
    while (std::getline(In, Line)) {
        int Id = -1;
        float Cost = -1;
        ASSERT_EQ(std::sscanf(Line.c_str(), "%d : %f", &Id, &Cost), 2) << Line;
        EXPECT_EQ(Line.size(), 12u) << "three digits, \" : \" and four decimals: " << Line;
        // The printed cost is rounded: its bucket is known within the rounding.
        EXPECT_GE(Same.getValueIndex(Cost + 0.00005f), LastLow) << Line;
        // A printed 0.0050 may stand for 0.00495 or 0.00505, bucket 0 or bucket 1. The highest
        // bucket a line allows is compared with the lowest bucket of the line before, so rounding
        // alone cannot fail the order.
        LastLow = Same.getValueIndex(Cost - 0.00005f);
        Ids.insert(Id);
        Lines++;
    }
    EXPECT_EQ(Lines, 60);
    EXPECT_EQ(Ids.size(), 60u) << "each item once";
}

TEST(SimplifierCost, SharedOutsideNeighbourCostsTenMillionTimesMore) {
    // u = 0, v = 1, a = 2, c = 3. u's triangles are (u, v, a) and (u, a, c) in both meshes; in
    // the second, (v, c, a) makes c a neighbour of v as well, outside the triangles of edge u-v.
    const std::vector<std::array<float, 3>> P = {{0, 0, 0}, {1, 0, 0}, {0.4f, 1, 0}, {-0.6f, 0.8f, 0.3f}};
    // The extra triangle does not touch u, so everything else in the price of u onto v is the same
    // and the ratio of the two prices is the penalty alone.
    Simplified_Mesh Open, Shared;
    Load(Open, P, {{0, 1, 2}, {0, 2, 3}});
    Load(Shared, P, {{0, 1, 2}, {0, 2, 3}, {1, 3, 2}});
    // The cost reads the triangles' stored normals, so they have to be computed before any
    // pricing.
    Open.SetVecNToTriangles();
    Shared.SetVecNToTriangles();
    const float Plain = Open.GetCollapseCost(0, 1);
    ASSERT_GT(Plain, 0);
    EXPECT_NEAR(Shared.GetCollapseCost(0, 1) / Plain, 1e7f, 1e7f * 1e-5f);
    // When u goes onto a, both v and c lie on triangles of edge u-a, so neither counts as an
    // outside neighbour in either mesh.
    EXPECT_NEAR(Shared.GetCollapseCost(0, 2), Open.GetCollapseCost(0, 2), 1e-12f)
        << "a is on a triangle of edge u-a: no penalty";
}

TEST(SimplifierCost, FollowsTheCostFormula) {
    // A fan of four triangles around u = 0 at height 0.1, collapsed onto v = 1.
    const std::vector<std::array<float, 3>> P = {{0, 0, 0.1f}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    Simplified_Mesh m;
    Load(m, P, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}});
    m.SetVecNToTriangles();
    // The cost is divided by s; setting it here keeps the expected value independent of what the
    // mesh starts with.
    m.s = 10000;
    // By hand: D = (-1, 0, 0.1); the triangles (0, 1, 2) and (0, 4, 1) vanish, (0, 2, 3) and
    // (0, 3, 4) become (1, 2, 3) and (1, 3, 4).
    float L = 0;
    auto Q = [&](int a, int b, int c) { return GetTriQuality(&m, a, b, c, L, nullptr); };
    // Above any quality, the best being 0.5, so the first triangle replaces it.
    float qBefore = 10;
    // All four triangles around u count before the collapse, including the two that vanish; only
    // the two survivors count afterwards.
    for (const auto &t : std::vector<std::array<int, 3>>{{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}}) {
        qBefore = std::min(qBefore, Q(t[0], t[1], t[2]));
    }
    const float qAfter = std::min(Q(1, 2, 3), Q(1, 3, 4));
    // w is the smallest dot product of old and new normals and is capped at 0.5, so turns of less
    // than 60 degrees cost nothing extra. h is the largest squared move out of an old triangle's
    // plane, and b the longest edge of a new triangle.
    float w = 0.5f, h = 0, b = 0;
    const cVec3 D(-1, 0, 0.1f);
    for (int t : {1, 2}) {
        const TriangleSimple &T = m.Tris[t];
        cVec3 n;
        // Replaces u by v corner by corner. The winding is kept, so the new normal can be compared
        // with the old one.
        GetTriQuality(&m, T.v[0] == 0 ? 1 : T.v[0], T.v[1] == 0 ? 1 : T.v[1], T.v[2] == 0 ? 1 : T.v[2], L, &n);
        w = std::min(w, T.n.x * n.x + T.n.y * n.y + T.n.z * n.z);
        const float d = D.x * T.n.x + D.y * T.n.y + D.z * T.n.z;
        h = std::max(h, d * d);
        b = std::max(b, L);
    }
    // The worst quality before over the worst after, so a collapse that spoils the shape costs
    // more. The 0.2 keeps a flat triangle from making the divisor zero.
    float I = (qBefore + 0.2f) / (qAfter + 0.2f);
    I *= I;
    if (I < 1) {
        // An improvement is only partly rewarded: a squared ratio of 0.5 becomes (4 * 0.5 + 1) / 5
        // = 0.6.
        I = (4 * I + 1) / 5;
    }
    const float Expected = (std::sqrt(1.01f) + 16 * h + 0.1f * b * b) * I / w / 10000 * 0.03125f;
    EXPECT_NEAR(m.GetCollapseCost(0, 1), Expected, Expected * 1e-5f);
}

TEST(Simplify, VertexCountAndCostLimits) {
    struct Row {
        int W, H;
        // FLT_MAX takes the cost limit out of play and leaves the vertex count to end the run.
        float Limit;
        int Lost;
        const char *Why;
    } Rows[] = {
        {10, 15, FLT_MAX, 51, "150 vertices lose at most 150 - 99"},
        {9, 11, FLT_MAX, 0, "99 vertices are not reduced"},
        {7, 7, FLT_MAX, 0, "49 vertices neither"},
        {30, 30, 0, 1, "SimpDegree 0: the first collapse of positive cost ends it"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        const VdbMesh g = Grid(r.W, r.H);
        Simplified_Mesh m;
        Load(m, g.Points, g.Triangles);
        // A global that Simplify reads and other tests also change, so it is set before every run.
        SimpLimit = r.Limit;
        m.Simplify();
        EXPECT_EQ(m.NVert - m.ActiveVertices(), r.Lost);
        // Must hold for the rows that lose no vertex as well as for those that do.
        EXPECT_TRUE(m.check1());
        EXPECT_TRUE(m.check2());
    }
}

TEST(Simplify, NonFiniteCostEnds) {
    // Every cost NaN, so the cheapest vertex has one.
    VdbMesh g = Grid(10, 11);
    // One NaN coordinate is enough to make every length NaN. The grid has 110 vertices, above the
    // floor of 99, so the run cannot stop on the count at once.
    for (auto &p : g.Points) {
        p[0] = std::nanf("");
    }
    Simplified_Mesh m;
    Load(m, g.Points, g.Triangles);
    SimpLimit = FLT_MAX;
    m.Simplify();
    // Asks only that the run ends with consistent records; how many vertices go is left open.
    EXPECT_TRUE(m.check1());
    EXPECT_TRUE(m.check2());
}

TEST(Simplify, ClosedSphereStaysClosedAndConsistent) {
    const VdbMesh s = SphereMesh({0, 0, 0}, 20, 24, 48);
    Simplified_Mesh m;
    Load(m, s.Points, s.Triangles);
    ASSERT_EQ(OpenEdges(m), 0);
    SimpLimit = 1;
    m.Simplify();
    EXPECT_LT(m.ActiveVertices(), m.NVert / 2) << "a smooth sphere gives up most of its vertices";
    EXPECT_GE(m.ActiveVertices(), 99);
    EXPECT_EQ(OpenEdges(m), 0);
    EXPECT_TRUE(m.check1());
    EXPECT_TRUE(m.check2());
    // Kept vertices never move: they stay on the sphere.
    for (int i = 0; i < m.NVert; i++) {
        const cVec3 &p = m.Verts[i].pos;
        // The loop takes in collapsed vertices too, because their records keep the old position.
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 20.0f, 1e-3f);
    }
}

// Prices every collapse through GetCollapseCost, as a derived mesh does: nothing is kept
// between collapses.
class RepricedMesh final : public Simplified_Mesh {};

// Every vertex's flag, target, cost and neighbours and every triangle's flag and corners equal.
void ExpectSameResult(const Simplified_Mesh &a, const Simplified_Mesh &b) {
    ASSERT_EQ(a.NVert, b.NVert);
    ASSERT_EQ(a.NTri, b.NTri);
    for (int i = 0; i < a.NVert; i++) {
        const VertexSimple &x = a.Verts[i], &y = b.Verts[i];
        ASSERT_EQ(x.active, y.active) << "vertex " << i;
        ASSERT_EQ(x.target, y.target) << "vertex " << i;
        // Compared exactly, not within a tolerance: a quality kept from an earlier collapse must
        // be the same float as one computed afresh.
        ASSERT_EQ(x.cost, y.cost) << "vertex " << i;
        // The order of the neighbours is compared as well, not just which ones there are.
        ASSERT_EQ(std::vector<int>(x.nbrs.items, x.nbrs.items + x.nbrs.count),
                  std::vector<int>(y.nbrs.items, y.nbrs.items + y.nbrs.count));
    }
    for (int t = 0; t < a.NTri; t++) {
        const TriangleSimple &x = a.Tris[t], &y = b.Tris[t];
        ASSERT_EQ(x.active, y.active) << "triangle " << t;
        ASSERT_EQ((std::array<int, 3>{x.v[0], x.v[1], x.v[2]}), (std::array<int, 3>{y.v[0], y.v[1], y.v[2]}));
    }
}

TEST(Simplify, KeptQualitiesChangeNothing) {
    const VdbMesh s = RadialMesh({0, 0, 0}, 30, 60, [](float t, float p) {
        // Waves in both angles give the vertices varied costs, unlike a plain sphere with its many
        // ties.
        return 20.0f + 1.5f * std::sin(3 * t) * std::cos(5 * p) + 0.7f * std::cos(7 * p + t);
    });
    Simplified_Mesh Kept;
    RepricedMesh Repriced;
    Load(Kept, s.Points, s.Triangles);
    Load(Repriced, s.Points, s.Triangles);
    SimpLimit = 1;
    Kept.Simplify();
    Repriced.Simplify();
    // Guards against an empty comparison: two meshes that were hardly reduced would agree without
    // any kept quality being used.
    ASSERT_LT(Kept.ActiveVertices(), Kept.NVert / 2);
    ExpectSameResult(Kept, Repriced);
    EXPECT_EQ(OpenEdges(Kept), 0);
}

// The collapse cost read straight from the mesh's records for every candidate: the reference
// the mesh's own pricing (one walk of u's triangles for all candidates) must match bit for bit.
class ReferenceCostMesh final : public Simplified_Mesh {
public:
    // Prices moving u onto v: the worst quality around u, the penalty for a shared outside
    // neighbour, the measures of the surviving triangles, then the formula. It reads the stored
    // normals, so SetVecNToTriangles must have run since the last change of shape.
    float GetCollapseCost(int u, int v) override {
        auto Len = [](const cVec3 &a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); };
        auto Quality = [&](const cVec3 &A, const cVec3 &B, const cVec3 &C, float &L, cVec3 &n) {
            const float e1 = Len(B - A), e2 = Len(C - B), e3 = Len(A - C);
            const cVec3 a = B - A, b = C - A;
            const cVec3 x(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
            const float l = Len(x);
            // A triangle without area gets a zero normal instead of a division by zero. Its dot
            // product with the old normal is then 0, which sends w to its floor.
            n = l > 0 ? cVec3(x.x / l, x.y / l, x.z / l) : cVec3(0, 0, 0);
            L = std::max(e1, std::max(e2, e3));
            // Written so that a NaN length fails the test and gives quality 0, the same as an edge
            // that is too short.
            return L >= 0.00000001f ? ((e1 + e2 + e3) * 0.5f - L) / L : 0.0f;
        };
        auto Has = [](const TriangleSimple &T, int x) { return T.v[0] == x || T.v[1] == x || T.v[2] == x; };
        const VertexSimple &U = Verts[u], &V = Verts[v];
        float qBefore = 10;
        for (int i = 0; i < U.tris.count; i++) {
            const TriangleSimple &T = Tris[U.tris.items[i]];
            if (T.active) {
                float L = 0;
                cVec3 n;
                qBefore = std::min(qBefore, Quality(Verts[T.v[0]].pos, Verts[T.v[1]].pos, Verts[T.v[2]].pos, L, n));
            }
        }
        const cVec3 D = U.pos - V.pos;
        std::vector<int> Apex;
        // Collects the third corners of the triangles on edge u-v, normally one or two. The limit
        // of 16 is part of the price: a corner beyond it would be taken for an outside neighbour
        // below.
        for (int i = 0; i < U.tris.count && Apex.size() < 16; i++) {
            const TriangleSimple &T = Tris[U.tris.items[i]];
            if (T.active && Has(T, v)) {
                for (int k = 0; k < 3; k++) {
                    if (T.v[k] != u && T.v[k] != v) {
                        Apex.push_back(T.v[k]);
                    }
                }
            }
        }
        float P = 1;
        // Stops at the first hit, so the penalty is applied once however many outside neighbours u
        // and v share.
        for (int i = 0; i < U.nbrs.count && P == 1; i++) {
            const int c = U.nbrs.items[i];
            if (c != v && Verts[c].active && std::find(Apex.begin(), Apex.end(), c) == Apex.end() && V.nbrs.has(c)) {
                P = 10000000.0f;
            }
        }
        float qAfter = 10, w = 0.5f, h = 0, b = 0;
        for (int i = 0; i < U.tris.count; i++) {
            const TriangleSimple &T = Tris[U.tris.items[i]];
            if (!T.active) {
                continue;
            }
            int c[3];
            for (int k = 0; k < 3; k++) {
                c[k] = T.v[k] == u ? v : T.v[k];
            }
            // Triangles on edge u-v now name v twice; they vanish in the collapse and take no
            // part. A listed triangle that does not use u keeps its corners and is priced as it
            // stands.
            if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) {
                continue;
            }
            float L = 0;
            cVec3 n;
            const float q = Quality(Verts[c[0]].pos, Verts[c[1]].pos, Verts[c[2]].pos, L, n);
            // A flat survivor does not lower qAfter, although a flat triangle does lower qBefore.
            // If no survivor has any quality, qAfter stays 10 and the ratio becomes small.
            if (q > 0) {
                qAfter = std::min(qAfter, q);
            }
            w = std::min(w, T.n.x * n.x + T.n.y * n.y + T.n.z * n.z);
            const float d = D.x * T.n.x + D.y * T.n.y + D.z * T.n.z;
            h = std::max(h, d * d);
            b = std::max(b, L);
        }
        // A triangle that turns by 90 degrees or more gives w <= 0. The floor turns that into a
        // price up to 100000 times higher instead of a negative or infinite one.
        if (w < 0.00001f) {
            w = 0.00001f;
        }
        float I = (qBefore + 0.2f) / (qAfter + 0.2f);
        I *= I;
        if (I < 1) {
            I = (4 * I + 1) / 5;
        }
        // The order of the operations counts, since regrouping them can change the last bit and
        // the comparison is bit for bit.
        return (Len(D) + 16 * h + 0.1f * b * b) * I * P / w / s * 0.03125f;
    }
};

// The same surface in the mesh's own pricing and in the reference.
struct OwnAndReference {
    explicit OwnAndReference(const VdbMesh &Mesh) {
        Load(Own, Mesh.Points, Mesh.Triangles);
        Load(Ref, Mesh.Points, Mesh.Triangles);
    }
    Simplified_Mesh Own;
    ReferenceCostMesh Ref;
};

// Comparing bits is stricter than ==: it tells 0 from -0, and it lets a NaN match the same NaN.
uint32_t Bits(float f) {
    uint32_t b = 0;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

TEST(SimplifierCost, EveryCollapseCostsWhatTheRecordsGive) {
    struct Case {
        const char *Why;
        VdbMesh Mesh;
    };
    // A fan of 40 triangles around 0 (more than fit the inline list) with a pinch: vertex 41
    // joins 0's ring vertices 5 and 25, a shared neighbour outside the edge's triangles.
    VdbMesh Fan;
    Fan.Points.push_back({0, 0, 0.3f});
    for (int i = 0; i < 40; i++) {
        // Ring vertex i is point 1 + i, at a height of 0, 0.1 or 0.2 in turn so that the triangles
        // differ in shape and direction.
        const float a = 6.2831853f * float(i) / 40;
        Fan.Points.push_back({std::cos(a), std::sin(a), 0.1f * float(i % 3)});
        // The remainder closes the ring: for i = 39 the triangle is (0, 40, 1).
        Fan.Triangles.push_back({0, uint32_t(1 + i), uint32_t(1 + (i + 1) % 40)});
    }
    Fan.Points.push_back({0.2f, 0.1f, -1});
    // Makes points 6 and 26 neighbours of each other. Both are neighbours of 0 but share no
    // triangle with it, so moving 0 onto 6 meets 26 as an outside neighbour and takes the penalty.
    Fan.Triangles.push_back({41, 6, 26});
    Fan.Triangles.push_back({41, 26, 27});
    Case Cases[] = {
        {"noisy closed blob", RadialMesh({0, 0, 0}, 12, 20,
                                         [](float t, float p) { return 5.0f + 0.8f * std::sin(3 * t) * std::cos(5 * p); })},
        {"fan of 40 with a pinch", Fan},
        {"flat grid", Grid(6, 5)},
    };
    for (Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        OwnAndReference Both(c.Mesh);
        Simplified_Mesh &Own = Both.Own;
        ReferenceCostMesh &Ref = Both.Ref;
        // The first pass prices sound records and the second the altered ones; both meshes are
        // altered alike, so the prices must still agree.
        for (int Pass = 0; Pass < 2; Pass++) {
            if (Pass == 1) {
                // A triangle listed at a vertex it does not use, and an inactive one.
                for (Simplified_Mesh *m : {static_cast<Simplified_Mesh *>(&Own), static_cast<Simplified_Mesh *>(&Ref)}) {
                    m->Verts[1].tris.add(m->NTri - 1);
                    m->Tris[0].active = false;
                }
            }
            // Repeated in each pass because the records change between them and the price depends
            // on the normals.
            Own.SetVecNToTriangles();
            Ref.SetVecNToTriangles();
            int Priced = 0;
            for (int u = 0; u < Own.NVert; u++) {
                const VertexSimple &U = Own.Verts[u];
                for (int i = 0; i < U.nbrs.count; i++) {
                    const int v = U.nbrs.items[i];
                    ASSERT_EQ(Bits(Own.GetCollapseCost(u, v)), Bits(Ref.GetCollapseCost(u, v)))
                        << "pass " << Pass << ", " << u << " onto " << v;
                    Priced++;
                }
            }
            // Shows that the loops really priced edges, more than two per vertex on average.
            EXPECT_GT(Priced, 2 * Own.NVert);
        }
    }
    // Whole runs: the mesh's own pricing (kept qualities) against the reference; the flat
    // grid is full of equal costs.
    Case Runs[] = {{"noisy closed blob", Cases[0].Mesh}, {"flat grid", Grid(15, 12)}};
    for (Case &c : Runs) {
        SCOPED_TRACE(c.Why);
        OwnAndReference Both(c.Mesh);
        SimpLimit = FLT_MAX;
        Both.Own.Simplify();
        Both.Ref.Simplify();
        // Two untouched meshes would agree as well, so at least one collapse is required before
        // the results are compared.
        EXPECT_LT(Both.Own.ActiveVertices(), Both.Own.NVert);
        ExpectSameResult(Both.Own, Both.Ref);
    }
}

TEST(Simplify, SetsKeepInsertionOrderAcrossSizeClasses) {
    // A fan of N triangles (0, i, i + 1) around vertex 0; collapsing 1 onto 0 removes the two
    // triangles of edge 0-1. Sizes cross every block class, the last rows the largest.
    for (int N : {3, 4, 8, 9, 16, 17, 32, 33, 40}) {
        // Sizes on both sides of 4, 8, 16 and 32, so lists are filled exactly and also overrun by
        // one entry.
        SCOPED_TRACE(N);
        std::vector<std::array<float, 3>> P = {{0, 0, 0.2f}};
        std::vector<std::array<uint32_t, 3>> T;
        for (int i = 0; i < N; i++) {
            const float a = 6.2831853f * float(i) / float(N);
            P.push_back({std::cos(a), std::sin(a), 0});
            T.push_back({0, uint32_t(1 + i), uint32_t(1 + (i + 1) % N)});
        }
        Simplified_Mesh m;
        Load(m, P, T);
        auto Items = [](const set_of_int &x) { return std::vector<int>(x.items, x.items + x.count); };
        std::vector<int> Ring, Fan;
        for (int i = 0; i < N; i++) {
            Ring.push_back(1 + i);
            Fan.push_back(i);
        }
        // Triangle (0, 1, 2) enters 1 and 2 at the centre and each later one adds a single new
        // vertex; the last adds none, since N and 1 are already there.
        EXPECT_EQ(Items(m.Verts[0].nbrs), Ring);
        EXPECT_EQ(Items(m.Verts[0].tris), Fan);
        // Triangle (0, 1, 2) gives vertex 1 the following corner 2 and then the preceding corner
        // 0; the closing triangle (0, N, 1) adds N.
        EXPECT_EQ(Items(m.Verts[1].nbrs), (std::vector<int>{2, 0, N}));
        m.SetVecNToTriangles();
        // Collapse moves a vertex onto its target. No pricing has run here, so the target is set
        // by hand.
        m.Verts[1].target = 0;
        m.Collapse(1);
        // Removal has to close the gap and keep the order. For N = 4 the ring becomes 2, 3, 4,
        // while moving the last item into the hole would give 4, 2, 3.
        EXPECT_EQ(Items(m.Verts[0].nbrs), std::vector<int>(Ring.begin() + 1, Ring.end()));
        // The triangles of edge 0-1 are the first and the last of the fan, so 1 to N - 2 remain.
        EXPECT_EQ(Items(m.Verts[0].tris), std::vector<int>(Fan.begin() + 1, Fan.end() - 1));
        EXPECT_EQ(Items(m.Verts[2].nbrs), (std::vector<int>{0, 3}));
        EXPECT_TRUE(m.check1());
        EXPECT_TRUE(m.check2());
    }
}

TEST(Simplify, TraceGoesToThePrivateTemporaryFolder) {
    pelmtest::TempDir Dir;
    pelmtest::EnvGuard Env("XDG_RUNTIME_DIR");
    setenv("XDG_RUNTIME_DIR", Dir.Path().c_str(), 1);
    char Path[1024];
    ASSERT_TRUE(SimpLogPath(Path, sizeof Path));
    EXPECT_EQ(std::string(Path), Dir.File("simp.log"));

    const VdbMesh s = SphereMesh({0, 0, 0}, 20, 24, 48);
    Simplified_Mesh m;
    Load(m, s.Points, s.Triangles);
    SimpLimit = FLT_MAX;
    m.Simplify();
    std::ifstream In(Path);
    std::string Line;
    // Starts 50 above the vertex count, so the first line passes the spacing check even if it
    // reports the full mesh.
    int Lines = 0, Last = m.NVert + 50;
    while (std::getline(In, Line)) {
        int n = 0;
        float Cost = 0;
        ASSERT_EQ(std::sscanf(Line.c_str(), "%d %f", &n, &Cost), 2) << Line;
        EXPECT_GE(Last - n, 50) << "a line every 50 collapses at most";
        Last = n;
        Lines++;
    }
    // One line for the first collapse and one for every 50th after it, which is the number of
    // collapses divided by 50 and rounded up: 50 collapses give 1 line, 51 give 2.
    EXPECT_EQ(Lines, (m.NVert - 99 + 49) / 50) << "from the first collapse on, the mesh being under 30,000";
    struct stat st {};
    ASSERT_EQ(stat(Path, &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "readable by the user only";
}

TEST(Simplify, TraceWithoutRuntimeFolderGoesToTheCacheFolder) {
    // Static so that the lambda can read it without a capture. The pointer it returns holds until
    // Cache is next assigned, and each row assigns it before asking for the path.
    static std::string Cache;
    Cache = "/home/someone/cache";
    cVoxelCache_Services::CacheFolder = [] { return Cache.c_str(); };
    pelmtest::EnvGuard Env("XDG_RUNTIME_DIR");
    struct Row {
        // A folder counts only when it is an absolute path. A relative runtime folder falls back
        // to the cache folder, and when that is relative too no path is left and Expected is null.
        const char *Runtime, *Cache, *Expected;
    } Rows[] = {
        {nullptr, "/home/someone/cache", "/home/someone/cache/simp.log"},
        {"relative", "/home/someone/cache", "/home/someone/cache/simp.log"},
        {"", "relative", nullptr},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Runtime != nullptr ? r.Runtime : "unset");
        // Null stands for a variable that is not set at all, which differs from one set to an
        // unusable value.
        if (r.Runtime != nullptr) {
            setenv("XDG_RUNTIME_DIR", r.Runtime, 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
        Cache = r.Cache;
        char Path[1024];
        EXPECT_EQ(SimpLogPath(Path, sizeof Path), r.Expected != nullptr);
        if (r.Expected != nullptr) {
            EXPECT_EQ(std::string(Path), r.Expected);
        }
    }
    cVoxelCache_Services::ResetAll();
}

TEST(Simplify, TraceThatCannotBeOpenedIsSkipped) {
    pelmtest::TempDir Dir;
    const VdbMesh s = SphereMesh({0, 0, 0}, 20, 12, 24);
    struct Row {
        bool Link;
        const char *Why;
    } Rows[] = {{false, "a folder that does not exist"}, {true, "a link planted at the trace's name"}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // Never created, so opening the trace in it must fail.
        std::string Folder = Dir.File("missing");
        const std::string Victim = Dir.File("victim.txt");
        if (r.Link) {
            Folder = Dir.Path();
            // The temporary stream closes at the end of the statement, so the text is on disk
            // before Simplify runs and any write through the link would change it.
            std::ofstream(Victim) << "keep";
            ASSERT_EQ(symlink(Victim.c_str(), Dir.File("simp.log").c_str()), 0);
        }
        pelmtest::EnvGuard Env("XDG_RUNTIME_DIR");
        setenv("XDG_RUNTIME_DIR", Folder.c_str(), 1);
        Simplified_Mesh m;
        Load(m, s.Points, s.Triangles);
        SimpLimit = FLT_MAX;
        m.Simplify();
        // The same floor of 99 as in a run with a trace: failing to open the file must not stop or
        // shorten the reduction.
        EXPECT_EQ(m.ActiveVertices(), 99) << "simplified all the same";
        if (r.Link) {
            std::ifstream In(Victim);
            std::string Text;
            std::getline(In, Text);
            EXPECT_EQ(Text, "keep") << "the link is not followed";
        }
    }
}

TEST(SimplifierUncalled, CompactNeighboursAndSlivers) {
    const VdbMesh s = SphereMesh({0, 0, 0}, 20, 12, 24);
    Simplified_Mesh m;
    Load(m, s.Points, s.Triangles);
    m.CalculateTriNeighbours();
    for (int t = 0; t < m.NTri; t++) {
        EXPECT_EQ(m.Tris[t].nbrs.count, 3) << "a closed mesh: one triangle across each edge";
    }
    SimpLimit = FLT_MAX;
    m.Simplify();
    // Taken before the compaction, which renumbers the records; the counts must survive it.
    const int Active = m.ActiveVertices(), Tris = m.ActiveTriangles();
    m.RemoveInactives();
    EXPECT_EQ(m.NVert, Active);
    EXPECT_EQ(m.ActiveVertices(), Active);
    EXPECT_EQ(m.ActiveTriangles(), Tris);
    // After the renumbering, the indices in triangles and neighbour lists must point at the moved
    // records.
    EXPECT_TRUE(m.check1());
    EXPECT_TRUE(m.check2());
    EXPECT_EQ(OpenEdges(m), 0);

    // A sliver (area 0.05, below 10^2 / 200) among good triangles loses its first corner.
    Simplified_Mesh f;
    Load(f, {{0, 0, 0}, {10, 0, 0}, {5, 0.01f, 0}, {5, 8, 0}, {5, -8, 0}},
         {{0, 1, 2}, {0, 2, 3}, {2, 1, 3}, {1, 0, 4}});
    // The collapse set off below is priced from the normals, so they come first.
    f.SetVecNToTriangles();
    // Does more than its name says: besides measuring areas, it collapses a corner of each
    // triangle that is too thin for its longest edge. Here 0.5 * 10 * 0.01 = 0.05 is compared with
    // 100 / 200 = 0.5.
    f.FindTrianglesAreas();
    EXPECT_FALSE(f.Verts[0].active) << "the sliver's first corner collapsed";
    EXPECT_TRUE(f.check1());
    EXPECT_TRUE(f.check2());
}
