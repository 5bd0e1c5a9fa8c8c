/*
 * Checks curved patches built from corner positions and normals by comparing evaluated points with
 * values worked out by hand in each test. A patch is filled by create and then sampled through
 * get, while the cubic and normal helpers are called directly. Control points are offsets from
 * Origin, so expectations taken from CP must add Origin back before they are compared with sampled
 * points.
 */
#include "app/ABF/BezierPatch.h"

#include <gtest/gtest.h>

#include <utility>

using comms::cVec3;

namespace {

void ExpectNear(const cVec3 &a, const cVec3 &b, float Tol, const char *What) {
    EXPECT_NEAR(a.x, b.x, Tol) << What;
    EXPECT_NEAR(a.y, b.y, Tol) << What;
    EXPECT_NEAR(a.z, b.z, Tol) << What;
}

// A unit quad lifted at one corner, with normals tilted outwards, so that the patch is curved.
struct CurvedQuad {
    // Corner order is (u, v) = (0,0), (1,0), (0,1), (1,1); create takes position and normal pairs
    // in this same order.
    cVec3 P[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.3f}};
    cVec3 N[4] = {cVec3::Normalize({-0.3f, -0.3f, 1}), cVec3::Normalize({0.3f, -0.3f, 1}),
                  cVec3::Normalize({-0.3f, 0.3f, 1}), cVec3::Normalize({0.3f, 0.3f, 1})};
    BezierPatch Make() const {
        BezierPatch b;
        b.create(P[0], N[0], P[1], N[1], P[2], N[2], P[3], N[3]);
        return b;
    }
};

} // namespace

TEST(BezierPatch, FlatQuadWithPlaneNormalsStaysInThePlane) {
    const cVec3 n(0, 0, 1);
    BezierPatch b;
    b.create({0, 0, 2}, n, {3, 0, 2}, n, {0, 2, 2}, n, {3, 2, 2}, n);
    // The plane lies at z = 2, yet the offsets have z = 0 because Origin carries the height.
    for (const cVec3 &c : b.CP) {
        EXPECT_FLOAT_EQ(c.z, 0.0f);
    }
    for (float u : {0.1f, 0.5f, 0.77f}) {
        for (float v : {0.0f, 0.3f, 0.9f}) {
            EXPECT_FLOAT_EQ(b.get(u, v).z, 2.0f);
        }
    }
}

TEST(BezierPatch, CornersExactAndBorderFollowsItsCubic) {
    const CurvedQuad q;
    const BezierPatch b = q.Make();
    const struct {
        float u, v;
        int Corner;
    } Rows[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 2}, {1, 1, 3}};
    for (const auto &r : Rows) {
        ExpectNear(b.get(r.u, r.v), q.P[r.Corner], 1e-6f, "corner");
    }
    for (float t : {0.2f, 0.5f, 0.8f}) {
        // The first four control points run along u at v = 0, so they alone determine this border.
        const cVec3 Curve = b.Origin + BezierPatch2::get1D(t, b.CP[0], b.CP[1], b.CP[2], b.CP[3]);
        ExpectNear(b.get(t, 0.0f), Curve, 1e-5f, "v = 0 border");
    }
}

TEST(BezierPatch, EdgePointsLieAtAThirdOfTheTangentProjection) {
    const CurvedQuad q;
    const BezierPatch b = q.Make();
    // CP[1] belongs to corner 0 on the edge toward corner 1.
    const cVec3 e = q.P[1] - q.P[0];
    // Here e = (1, 0, 0), and removing its part along the normal leaves about (0.924, -0.076,
    // 0.254), scaled to (0.309, -0.025, 0.085). The factor must be 0.334: an exact third would
    // miss the 1e-6 tolerance.
    const cVec3 Expected = (e - q.N[0] * cVec3::Dot(e, q.N[0])) * 0.334f;
    ExpectNear(b.CP[1], Expected, 1e-6f, "CP[1]");
    EXPECT_NEAR(cVec3::Dot(b.CP[1], q.N[0]), 0.0f, 1e-6f);
    // The curved patch leaves the bilinear sheet inside.
    const cVec3 Mid = b.get(0.5f, 0.5f);
    const cVec3 Bilinear = (q.P[0] + q.P[1] + q.P[2] + q.P[3]) * 0.25f;
    EXPECT_GT((Mid - Bilinear).Length(), 1e-3f);
}

TEST(BezierPatch, SmoothAveragesInteriorFromOldValues) {
    BezierPatch b;
    b.Origin = cVec3::Zero;
    for (int i = 0; i < 16; i++) {
        // The squared y exposes in-place updates, which the linear x would hide. CP[5].y becomes
        // (1 + 81 + 16 + 36) / 4 = 33.5; CP[6].y must still use the old 25 and give 44.5, not
        // 46.625.
        b.CP[i] = cVec3(float(i), float(i * i), 0.0f);
    }
    BezierPatch Old = b;
    b.Smooth();
    for (int i : {5, 6, 9, 10}) {
        const cVec3 m = (Old.CP[i - 4] + Old.CP[i + 4] + Old.CP[i - 1] + Old.CP[i + 1]) * 0.25f;
        ExpectNear(b.CP[i], m, 1e-5f, "interior");
    }
    ExpectNear(b.CP[0], Old.CP[0], 0.0f, "border kept");
}

TEST(NPatch, CornersAndFlatTriangle) {
    const cVec3 P0(0, 0, 1), P1(2, 0, 1), P2(0, 2, 1), n(0, 0, 1);
    NPatch p;
    p.create(P0, n, P1, n, P2, n);
    ExpectNear(p.get(1, 0), P1, 1e-6f, "second corner");
    ExpectNear(p.get(0, 1), P2, 1e-6f, "third corner");
    ExpectNear(p.get(0, 0), P0, 1e-6f, "first corner");
    // The largest u + v is 0.75, so the samples stay inside the triangle.
    for (float u : {0.1f, 0.3f, 0.5f}) {
        EXPECT_NEAR(p.get(u, 0.25f).z, 1.0f, 1e-6f);
        ExpectNear(p.get(u, 0.25f), p.getL(u, 0.25f), 0.02f, "flat patch near the flat triangle");
    }
}

TEST(NPatch, FlatPointIsTheCornersBlendExactly) {
    const cVec3 P0(0.3f, -1.7f, 2.0f), P1(4.1f, 0.2f, -0.6f), P2(-2.5f, 3.3f, 1.1f);
    NPatch p;
    p.create(P0, cVec3(0, 0, 1), P1, cVec3(1, 0, 0), P2, cVec3(0, 1, 0));
    // The last pair lies outside the triangle and gives P0 a weight of zero.
    for (const auto &uv : {std::pair{0.0f, 0.0f}, std::pair{1.0f, 0.0f}, std::pair{0.0f, 1.0f},
                           std::pair{0.2f, 0.7f}, std::pair{1.0f / 3.0f, 1.0f / 3.0f}, std::pair{-0.5f, 1.5f}}) {
        const float u = uv.first, v = uv.second;
        // Keep this order of terms: the comparison below is exact, and float sums can change when
        // regrouped.
        const cVec3 Want = P1 * u + P2 * v + P0 * (1.0f - u - v);
        const cVec3 Got = p.getL(u, v);
        EXPECT_TRUE(Got.x == Want.x && Got.y == Want.y && Got.z == Want.z) << u << ", " << v;
    }
}

TEST(BezierPatch2, CubicAtEndsAndMiddle) {
    const cVec3 a(1, 2, 3), b(-4, 0, 8), c(5, -6, 1), d(0.5f, 7, -2);
    const struct {
        float t;
        cVec3 Want;
    } Rows[] = {
        {0.0f, a},
        {0.5f, (a + b * 3.0f + c * 3.0f + d) / 8.0f},
        {1.0f, d},
    };
    for (const auto &r : Rows) {
        ExpectNear(BezierPatch2::get1D(r.t, a, b, c, d), r.Want, 1e-6f, "get1D");
    }
}

TEST(BezierPatch, CorrectNLeavesAUnitNormalAcrossTheDirection) {
    const struct {
        cVec3 n, d;
    } Rows[] = {
        {cVec3(0, 0, 1), cVec3(1, 0, 0)},            // already across
        {cVec3(1, 1, 1), cVec3(0, 0, 5)},            // d not unit
        {cVec3(0.2f, -3, 0.7f), cVec3(-1, 2, 0.5f)}, // both oblique
    };
    for (const auto &r : Rows) {
        cVec3 n = r.n;
        CorrectN(n, r.d);
        // CorrectN changes n in place; a unit copy of the direction keeps its length from scaling
        // the dot product against the tolerance.
        cVec3 d = r.d;
        d.Normalize();
        EXPECT_NEAR(cVec3::Dot(n, d), 0.0f, 1e-6f);
        EXPECT_NEAR(n.Length(), 1.0f, 1e-6f);
    }
}
