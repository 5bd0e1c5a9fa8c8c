/*
 * Rasterizes small triangles with several rasterizers and checks which pixels they report, in what
 * order, and with what depth and weights. Subclasses override the OnPoint callback to append hits
 * to a vector, which the tests compare with hand-worked pixels, with a second call or with lattice
 * points on a shared edge. The edge-function tests go through one helper that runs the same
 * triangle through four entry points. A global filter can drop hits before they are stored, and a
 * test that sets it has to clear it again.
 */
#include "app/layers/raster/RasterOp.h"
#include "app/layers/raster/RasterOpGeo.h"
#include "app/layers/raster/Rasterizator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

using comms::cVec3;

namespace {

struct Hit {
    int x, y;
    float z, u, v;
    bool edge;
};

// When set, only the pixels it accepts are recorded (keeps the large random runs fast).
bool (*Keep)(int x, int y) = nullptr;

template <class Base> struct Recorder : Base {
    std::vector<Hit> Hits;
    void OnPoint(int x, int y, float z, float u, float v) override {
        if (!Keep || Keep(x, y)) Hits.push_back({x, y, z, u, v, false});
    }
};

struct RecRast : Rasterizator {
    std::vector<Hit> Hits;
    // EdgePixel is a member that changes during a scan, so it is copied inside the callback; after
    // the call it is false again.
    void OnPoint(int x, int y, float z) override { Hits.push_back({x, y, z, 0, 0, EdgePixel}); }
};

// Keeps the order and the duplicates of the hits, so comparing two results also compares their
// scan order.
std::vector<std::pair<int, int>> Pixels(const std::vector<Hit> &H) {
    std::vector<std::pair<int, int>> P;
    for (const Hit &h : H) P.push_back({h.x, h.y});
    return P;
}

using PixList = std::vector<std::pair<int, int>>;

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

} // namespace

TEST(RasterOp, CoversSixPixelsWithWeights) {
    Recorder<RasterOp> R;
    R.Rasterize(cVec3(0, 0, 0), cVec3(4, 0, 0), cVec3(0, 4, 0));
    EXPECT_EQ(Pixels(R.Hits), (PixList{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {0, 2}}));
    ASSERT_EQ(R.Hits.size(), 6u);
    // Pixel (1, 0) is sampled at x = 1.5 and y = 0.5001: u = 1.5 / 4 = 0.375 and v = 0.5001 / 4 =
    // 0.125025. The small shift in y puts centres on the diagonal, such as (2.5, 1.5), just
    // outside, which leaves six pixels.
    EXPECT_NEAR(R.Hits[1].u, 0.375f, 1e-6f);
    EXPECT_NEAR(R.Hits[1].v, 0.125025f, 1e-6f);
}

TEST(RasterOp, ZIsInterpolated) {
    Recorder<RasterOp> R;
    R.Rasterize(cVec3(0, 0, 1), cVec3(8, 0, 1), cVec3(0, 8, 9));
    ASSERT_FALSE(R.Hits.empty());
    for (const Hit &h : R.Hits) EXPECT_NEAR(h.z, 1 + 8 * h.v, 1e-4f) << h.x << "," << h.y;
}

TEST(RasterOp, CasesThatReportNothing) {
    struct Row {
        cVec3 a, b, c;
        const char *why;
    } Rows[] = {
        {{0, 5, 0}, {4, 5, 0}, {2, 5, 0}, "horizontal"},
        {{1, 1, 0}, {1, 1, 0}, {1, 1, 0}, "coinciding vertices"},
        {{0, 0, 0}, {100000.5f, 0, 0}, {0, 4, 0}, "x beyond the range"},
        {{0, 0, 0}, {4, 0, 0}, {0, 4, 100001}, "z beyond the range"},
        {{0, 0, 0}, {4, 0, 0}, {0, 16001, 0}, "16001 rows"},
        {{0, 0, 0}, {NaN, 0, 0}, {0, 4, 0}, "NaN x"},
        {{0, 0, 0}, {4, NaN, 0}, {0, 4, 0}, "NaN y"},
        {{0, 0, 0}, {4, 0, NaN}, {0, 4, 0}, "NaN z"},
        {{0, 0, 0}, {4, 0, 0}, {Inf, 4, 0}, "infinite x"},
    };
    for (const Row &r : Rows) {
        Recorder<RasterOp> R;
        R.Rasterize(r.a, r.b, r.c);
        EXPECT_TRUE(R.Hits.empty()) << r.why;
    }
}

// The same triangle with 16001 rows reports nothing in the table above, so the two tests pin the
// height limit from both sides.
TEST(RasterOp, SixteenThousandRowsAreScanned) {
    Recorder<RasterOp> R;
    R.Rasterize(cVec3(0, 0, 0), cVec3(4, 0, 0), cVec3(0, 16000, 0));
    EXPECT_FALSE(R.Hits.empty());
}

TEST(RasterOp, CornersOnly) {
    Recorder<RasterOp> R;
    // With this flag the vertices are reported in argument order with their own z, so even a
    // triangle without area gives three hits. The weights mark the vertex: u = 1 for the second, v
    // = 1 for the third.
    R.CornersOnly = true;
    R.Rasterize(cVec3(1.5f, 1.5f, 7), cVec3(1.5f, 1.5f, 8), cVec3(1.5f, 1.5f, 9));
    ASSERT_EQ(R.Hits.size(), 3u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(R.Hits[i].x, 1);
        EXPECT_EQ(R.Hits[i].z, 7.0f + i);
    }
    EXPECT_EQ(R.Hits[1].u, 1.0f);
    EXPECT_EQ(R.Hits[2].v, 1.0f);
}

TEST(RasterOp, RasterizePt) {
    struct Row {
        cVec3 p;
        int n, x, y;
    } Rows[] = {
        {{2.49f, -0.5f, 3}, 1, 2, 0},
        {{-2.6f, 200000.2f, 3}, 1, -3, 200000},
        {{NaN, 0, 0}, 0, 0, 0},
        {{0, Inf, 0}, 0, 0, 0},
        {{3e9f, 0, 0}, 0, 0, 0},
    };
    // Points go to the nearest pixel: 2.49 gives 2, -2.6 gives -3 and the tie -0.5 gives 0. A y of
    // 200000.2 is accepted here, beyond the range for triangles, but NaN, infinity and 3e9, which
    // does not fit an int, are dropped.
    for (const Row &r : Rows) {
        Recorder<RasterOp> R;
        R.RasterizePt(r.p);
        ASSERT_EQ(int(R.Hits.size()), r.n);
        if (r.n) {
            EXPECT_EQ(R.Hits[0].x, r.x);
            EXPECT_EQ(R.Hits[0].y, r.y);
            EXPECT_EQ(R.Hits[0].z, r.p.z);
        }
    }
}

namespace {

enum class Variant { Geo, Geo2, GeoInt, GeoUV };
const Variant AllVariants[] = {Variant::Geo, Variant::Geo2, Variant::GeoInt, Variant::GeoUV};

// Fixed point with 14 fraction bits: 0.5 becomes 0.5 * 16384 = 8192. Coordinates must be finite
// and below 131072 in size, as 131072 * 16384 is 2^31 and overflows an int. Depth is passed
// separately as a float, so z stays 0.
comms::cVec<int, 3> Fixed14(const cVec3 &p) {
    return {{int(std::lround(p.x * 16384.0)), int(std::lround(p.y * 16384.0)), 0}};
}

// Gives the edge-function entry points one signature so that tests can loop over them. The integer
// variant gets the same triangle, converted by Fixed14.
std::vector<Hit> Edge(Variant V, cVec3 a, cVec3 b, cVec3 c) {
    switch (V) {
    case Variant::Geo: {
        Recorder<RasterOpGeo> R;
        R.Rasterize(a, b, c);
        return R.Hits;
    }
    case Variant::Geo2: {
        Recorder<RasterOpGeo> R;
        R.Rasterize2(a, b, c);
        return R.Hits;
    }
    case Variant::GeoInt: {
        Recorder<RasterOpGeo> R;
        R.iRasterize(Fixed14(a), a.z, Fixed14(b), b.z, Fixed14(c), c.z, 14);
        return R.Hits;
    }
    case Variant::GeoUV: {
        Recorder<RasterOpGeoUV> R;
        R.Rasterize(a, b, c);
        return R.Hits;
    }
    }
    return {};
}

} // namespace

TEST(EdgeFunctions, ReportNothing) {
    struct Row {
        cVec3 a, b, c;
        const char *why;
    } Rows[] = {
        {{0, 5, 0}, {4, 5, 0}, {2, 5, 0}, "horizontal"},
        {{1, 1, 0}, {1, 1, 0}, {1, 1, 0}, "coinciding"},
        {{0, 0, 0}, {NaN, 0, 0}, {0, 4, 0}, "NaN"},
        {{0, 0, 0}, {4, Inf, 0}, {0, 4, 0}, "infinite"},
        {{0, 0, 0}, {1e30f, 0, 0}, {0, 4, 0}, "far beyond int"},
        {{0, 0, 0}, {40000, 0, 0}, {0, 40000, 0}, "box over 1e9 pixels"},
    };
    for (Variant V : AllVariants) {
        for (const Row &r : Rows) {
            // Fixed14 cannot convert such values. The condition is a negated "less than" because
            // comparisons with NaN are false, so NaN is skipped too. Checking b is enough, as the
            // table keeps its wild values there; 40000 passes, so the box of 1.6e9 pixels is still
            // tried.
            if (V == Variant::GeoInt && !(std::fabs(r.b.x) < 1e5f && std::fabs(r.b.y) < 1e5f)) continue;
            EXPECT_TRUE(Edge(V, r.a, r.b, r.c).empty()) << r.why << " variant " << int(V);
        }
    }
}

TEST(EdgeFunctions, SharedDiagonalOwnedOnce) {
    for (Variant V : AllVariants) {
        // These variants sample at whole coordinates, so (2, 2) lies right on the diagonal x + y =
        // 4. The first triangle keeps the samples with x + y < 4, which is 4 + 3 + 2 + 1 = 10, and
        // the second owns the diagonal.
        const auto T1 = Pixels(Edge(V, {0, 0, 0}, {4, 0, 0}, {0, 4, 0}));
        const auto T2 = Pixels(Edge(V, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}));
        const std::pair<int, int> S{2, 2};
        EXPECT_EQ(std::count(T1.begin(), T1.end(), S), 0) << int(V);
        EXPECT_EQ(std::count(T2.begin(), T2.end(), S), 1) << int(V);
        EXPECT_EQ(T1.size(), 10u) << int(V);
    }
}

TEST(EdgeFunctions, DebugGridCoversEachPixelOnce) {
    for (Variant V : AllVariants) {
        std::vector<int> Count(256 * 256, 0);
        int Outside = 0;
        for (int j = 0; j < 256; j++) {
            for (int i = 0; i < 256; i++) {
                const cVec3 p00(i, j, 0), p10(i + 1, j, 0), p01(i, j + 1, 0), p11(i + 1, j + 1, 0);
                // The two halves of a cell share the diagonal from p00 to p11. Samples fall on
                // cell corners, where up to six triangles meet, and exactly one of them may claim
                // the pixel.
                for (auto T : {std::vector<Hit>(Edge(V, p00, p10, p11)), Edge(V, p00, p11, p01)}) {
                    for (const Hit &h : T) {
                        if (h.x < 0 || h.y < 0 || h.x >= 256 || h.y >= 256)
                            Outside++;
                        else
                            Count[h.y * 256 + h.x]++;
                    }
                }
            }
        }
        EXPECT_EQ(Outside, 0);
        EXPECT_EQ(std::count(Count.begin(), Count.end(), 1), 256 * 256) << int(V);
    }
}

TEST(EdgeFunctions, RandomSharedEdgesCoveredOnce) {
    // Two triangles on either side of a shared edge (only the pixels on its line recorded), with the edge passing through samples:
    // the samples on the edge are owned once, also for triangles far beyond 32 pixels.
    std::mt19937 Rng(73);
    std::uniform_int_distribution<int> Coord(-100, 100);
    int Checked = 0;
    for (int n = 0; n < 10000; n++) {
        // Integer end points so that every lattice point on the edge is a sample.
        const int ax = Coord(Rng), ay = Coord(Rng), bx = Coord(Rng), by = Coord(Rng);
        const int cx = Coord(Rng), cy = Coord(Rng);
        const cVec3 A(ax, ay, 0), B(bx, by, 0), C(cx, cy, 0);
        const long side = long(bx - ax) * (cy - ay) - long(cx - ax) * (by - ay);
        if (side == 0) continue;
        // D mirrors C through the edge's midpoint, landing on the other side.
        const cVec3 Dp(ax + bx - cx, ay + by - cy, 0);
        // The low two bits of n pick the variant and the next two the vertex orders, so 16
        // consecutive cases pair every variant with every order.
        const Variant V = AllVariants[n % 4];
        // Static because Keep is a plain function pointer: a lambda that captures locals would not
        // convert to it.
        static int Lx, Ly, Ldx, Ldy;
        Lx = ax, Ly = ay, Ldx = bx - ax, Ldy = by - ay;
        Keep = [](int x, int y) { return long(Ldx) * (y - Ly) - long(Ldy) * (x - Lx) == 0; };
        // Alternate the vertex order so rotations and reflections are covered.
        auto Both = Pixels(n & 4 ? Edge(V, A, B, C) : Edge(V, C, B, A));
        const auto T2 = Pixels(n & 8 ? Edge(V, B, A, Dp) : Edge(V, A, Dp, B));
        // Cleared before the assertions, as a failing ASSERT leaves the test and the filter would
        // then affect later tests.
        Keep = nullptr;
        Both.insert(Both.end(), T2.begin(), T2.end());
        std::sort(Both.begin(), Both.end());
        ASSERT_EQ(std::adjacent_find(Both.begin(), Both.end()), Both.end()) << "variant " << int(V) << " case " << n;
        // Every lattice point strictly inside the edge.
        const int g = std::gcd(std::abs(bx - ax), std::abs(by - ay));
        for (int k = 1; k < g; k++) {
            const std::pair<int, int> P{ax + (bx - ax) / g * k, ay + (by - ay) / g * k};
            EXPECT_TRUE(std::binary_search(Both.begin(), Both.end(), P)) << "variant " << int(V) << " case " << n;
            Checked++;
        }
    }
    EXPECT_GT(Checked, 1000);
}

TEST(EdgeFunctions, IntegerInputMatchesFloat) {
    std::mt19937 Rng(7);
    std::uniform_real_distribution<float> Coord(-50, 50);
    for (int n = 0; n < 1000; n++) {
        cVec3 P[3];
        // Snapped to multiples of 1/256, which a float and 14 fraction bits both hold exactly
        // (1/256 is 64/16384), so both variants get the same triangle.
        for (cVec3 &p : P) p = cVec3(std::round(Coord(Rng) * 256) / 256, std::round(Coord(Rng) * 256) / 256, 0);
        EXPECT_EQ(Pixels(Edge(Variant::GeoInt, P[0], P[1], P[2])), Pixels(Edge(Variant::Geo, P[0], P[1], P[2])))
            << n;
    }
}

TEST(RasterOpGeo, ZStaysInVertexRange) {
    std::mt19937 Rng(11);
    std::uniform_real_distribution<float> Coord(-30, 30), Z(-5, 5);
    for (int n = 0; n < 2000; n++) {
        const cVec3 a(Coord(Rng), Coord(Rng), Z(Rng)), b(Coord(Rng), Coord(Rng), Z(Rng));
        const cVec3 c(a.x + (b.x - a.x) * 0.5f + 0.01f, a.y + (b.y - a.y) * 0.5f, Z(Rng)); // slivers too
        for (const auto &T : {std::vector<cVec3>{a, b, c}, std::vector<cVec3>{a, b, cVec3(Coord(Rng), Coord(Rng), Z(Rng))}}) {
            // The bounds carry no tolerance: on a sliver, a small error in the weights could push
            // z past a vertex's value.
            const float lo = std::fmin(T[0].z, std::fmin(T[1].z, T[2].z));
            const float hi = std::fmax(T[0].z, std::fmax(T[1].z, T[2].z));
            for (const Hit &h : Edge(Variant::Geo, T[0], T[1], T[2])) {
                ASSERT_GE(h.z, lo);
                ASSERT_LE(h.z, hi);
            }
        }
    }
}

TEST(RasterOpGeo, PlaneValues) {
    // z = x + 2y on a plane: every variant that interpolates gives the plane exactly enough.
    const cVec3 a(0.5f, 0.5f, 1.5f), b(20.5f, 0.5f, 21.5f), c(0.5f, 20.5f, 41.5f);
    // The vertices fit the plane: 20.5 + 2 * 0.5 = 21.5 for b. This also pins the sample to whole
    // coordinates, as half a pixel more in x and y would add 1.5 to z.
    for (Variant V : AllVariants) {
        const auto H = Edge(V, a, b, c);
        ASSERT_FALSE(H.empty());
        for (const Hit &h : H) EXPECT_NEAR(h.z, h.x + 2.0f * h.y, 1e-3f) << int(V);
    }
}

TEST(RasterOpGeoUV, VertexOrderKeepsCoverageAndWeights) {
    const cVec3 a(0.3f, 0.7f, 0), b(9.1f, 2.2f, 0), c(3.4f, 8.9f, 0);
    const auto H = Edge(Variant::GeoUV, a, b, c);
    ASSERT_FALSE(H.empty());
    const auto Orders = {std::vector<cVec3>{b, c, a}, std::vector<cVec3>{c, a, b}, std::vector<cVec3>{a, c, b},
                         std::vector<cVec3>{c, b, a}};
    for (const auto &O : Orders) EXPECT_EQ(Pixels(Edge(Variant::GeoUV, O[0], O[1], O[2])), Pixels(H));
    // Swapping b and c swaps their weights. Using one index for both lists relies on the order
    // check above, which includes a, c, b.
    const auto S = Edge(Variant::GeoUV, a, c, b);
    for (size_t i = 0; i < H.size(); i++) {
        EXPECT_FLOAT_EQ(S[i].u, H[i].v);
        EXPECT_FLOAT_EQ(S[i].v, H[i].u);
        // The weights reproduce the sample point.
        EXPECT_NEAR(a.x + H[i].u * (b.x - a.x) + H[i].v * (c.x - a.x), H[i].x, 1e-4f);
        EXPECT_NEAR(a.y + H[i].u * (b.y - a.y) + H[i].v * (c.y - a.y), H[i].y, 1e-4f);
    }
}

TEST(RasterOpGeo, IntegerInputFracBitsOutOfRange) {
    Recorder<RasterOpGeo> R;
    // Ten bits would make 4 << 10 the plain coordinate 4, yet it is refused like the other values
    // here.
    for (int fb : {-1, 0, 10, 31, 64}) R.iRasterize({{0, 0, 0}}, 0, {{4 << 10, 0, 0}}, 0, {{0, 4 << 10, 0}}, 0, fb);
    EXPECT_TRUE(R.Hits.empty());
}

TEST(Rasterizator, HorizontalTriangle) {
    RecRast R;
    R.Rasterize(cVec3(0, 5, 1), cVec3(4, 5, 1), cVec3(2, 5, 1));
    // The three corners come first, in vertex order and flagged as edges, then the row from 0 to 3
    // without its right end.
    const PixList Want{{0, 5}, {4, 5}, {2, 5}, {0, 5}, {1, 5}, {2, 5}, {3, 5}};
    EXPECT_EQ(Pixels(R.Hits), Want);
    for (int i = 0; i < 3; i++) EXPECT_TRUE(R.Hits[i].edge);
    EXPECT_FALSE(R.EdgePixel);
}

TEST(Rasterizator, CoincidingVerticesGiveCorners) {
    RecRast R;
    R.Rasterize(cVec3(2.5f, 3.5f, 0), cVec3(2.5f, 3.5f, 0), cVec3(2.5f, 3.5f, 0));
    EXPECT_EQ(Pixels(R.Hits), (PixList{{2, 3}, {2, 3}, {2, 3}}));
    RecRast F;
    F.RasterizeFast(cVec3(2.5f, 3.5f, 0), cVec3(2.5f, 3.5f, 0), cVec3(2.5f, 3.5f, 0));
    EXPECT_TRUE(F.Hits.empty());
}

TEST(Rasterizator, NarrowSpanIsOneEdgePixel) {
    // The row y = 0.5 crosses the edges at 2.2 and 2.7.
    RecRast R;
    R.RasterizeInt(cVec3(2.2f, 0, 0), cVec3(2.2f, 1, 0), cVec3(2.7f, 0.5f, 0), false);
    ASSERT_EQ(R.Hits.size(), 1u);
    EXPECT_EQ(R.Hits[0].x, 2);
    EXPECT_EQ(R.Hits[0].y, 0);
    EXPECT_TRUE(R.Hits[0].edge);
}

TEST(Rasterizator, SpanAndMargin) {
    RecRast R;
    R.RasterizeInt(cVec3(0, 0, 0), cVec3(10, 0, 10), cVec3(0, 1, 0), false);
    // y = 0.5 crosses at 0 and 5; z holds at the ends and interpolates between.
    ASSERT_EQ(Pixels(R.Hits), (PixList{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}));
    EXPECT_TRUE(R.Hits[0].edge && R.Hits[5].edge && !R.Hits[2].edge);
    EXPECT_NEAR(R.Hits[2].z, 2.5f, 1e-5f);
    RecRast M;
    M.SpanMargin = 1.5f;
    // Passing true exchanges x and y in the report, so row 0 becomes x = 0. The margin widens the
    // span from 0 to 5 into -1.5 to 6.5, and rounding down gives -2 and 6.
    M.RasterizeInt(cVec3(0, 0, 0), cVec3(10, 0, 10), cVec3(0, 1, 0), true);
    EXPECT_EQ(M.Hits.front().x, 0);
    EXPECT_EQ(M.Hits.front().y, -2);
    EXPECT_EQ(M.Hits.back().y, 6);
    RecRast W;
    W.SpanMargin = NaN;
    W.RasterizeInt(cVec3(0, 0, 0), cVec3(10, 0, 10), cVec3(0, 1, 0), false);
    EXPECT_TRUE(W.Hits.empty());
}

TEST(Rasterizator, WildInputReportsNothing) {
    const cVec3 Bad[] = {{NaN, 0, 0}, {0, Inf, 0}, {0, 0, NaN}, {100000.5f, 0, 0}, {0, -3e9f, 0}};
    for (const cVec3 &b : Bad) {
        RecRast R;
        R.Rasterize(cVec3(0, 0, 0), b, cVec3(0, 4, 0));
        R.RasterizeInt(cVec3(0, 0, 0), b, cVec3(0, 4, 0), false);
        EXPECT_TRUE(R.Hits.empty());
    }
}

TEST(Rasterizator, ThinTriangleCaughtByColumnPass) {
    // A sliver between two row sample lines: the row pass misses it, the full call does not.
    RecRast F, R;
    F.RasterizeFast(cVec3(0, 2.6f, 0), cVec3(8, 2.7f, 0), cVec3(8, 2.8f, 0));
    R.Rasterize(cVec3(0, 2.6f, 0), cVec3(8, 2.7f, 0), cVec3(8, 2.8f, 0));
    EXPECT_TRUE(F.Hits.empty());
    std::vector<int> Cols;
    for (const Hit &h : R.Hits) Cols.push_back(h.x);
    // Rows are sampled at y = 2.5 and 3.5, while the sliver lies between 2.6 and 2.8. Sampling by
    // column finds it at each x from 0 to 7; hits may repeat, so presence is tested and not a
    // count.
    for (int x = 0; x < 8; x++) EXPECT_NE(std::find(Cols.begin(), Cols.end(), x), Cols.end()) << x;
}
