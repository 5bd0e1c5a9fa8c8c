// The exact and the double line-triangle tests, the box test and the triangulator's
// predicates, as tables.
#include "app/MC/bool/IntersectionTests.h"
#include "app/MC/bool/iPlaneTriangulator.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

// Checks geometric predicates on rows of hand-made input, with the arguments beside the expected
// answer. The integer line-triangle function returns the line parameter and reports two weights
// and a critical flag through globals, so the loop sets those globals before each call and reads
// them afterwards. The double versions, the box test and the planar predicates are judged by their
// return value. The rows concentrate on limits: borders, corners, parallel lines and coordinates
// whose products grow very large.
TEST(BoolIntersection, ExactLineTriangle) {
    const iVector A(0, 0, 0), B(300, 0, 0), C(0, 300, 0);
    // With corners at +-M two edges span 2^21 each, so their cross product reaches 2^42, and the
    // determinant with a line of length 2^21 has magnitude 2^63, one more than the largest signed
    // 64-bit value. One unit beside the hypotenuse changes u + v by only 2^-21.
    const int32_t M = 1 << 20;
    struct Row {
        const char *Why;
        // D is a direction with a length, not an end point: the hit is P + t * D, so P.z = -50 and
        // D.z = 100 meet z = 0 at t = 0.5.
        iVector P, D, A, B, C;
        // u weighs B and v weighs C: the point (60, 120) gives 60/300 = 0.2 and 120/300 = 0.4. A t
        // of 2 is still returned as an answer, so a caller must compare t with 1 itself.
        double t, u, v; // t -1: no hit
        bool Critical;
    } Rows[] = {
        {"through the centroid at a right angle", {100, 100, -50}, {0, 0, 100}, A, B, C, 0.5, 1.0 / 3, 1.0 / 3, false},
        {"onto the edge A-C (u = 0)", {0, 100, -50}, {0, 0, 100}, A, B, C, 0.5, 0, 1.0 / 3, true},
        {"just outside that edge", {-1, 100, -50}, {0, 0, 100}, A, B, C, -1, 0, 0, false},
        {"onto the edge B-C", {150, 150, -50}, {0, 0, 100}, A, B, C, 0.5, 0.5, 0.5, true},
        {"onto a corner", {300, 0, -50}, {0, 0, 100}, A, B, C, 0.5, 1, 0, true},
        {"the edge ends in the triangle (t = 1)", {100, 100, -100}, {0, 0, 100}, A, B, C, 1, 1.0 / 3, 1.0 / 3, true},
        {"the edge starts in the triangle (t = 0)", {100, 100, 0}, {0, 0, 100}, A, B, C, 0, 1.0 / 3, 1.0 / 3, true},
        {"the edge ends short of the plane", {100, 100, -100}, {0, 0, 50}, A, B, C, 2, 1.0 / 3, 1.0 / 3, false},
        {"a line parallel to the plane", {0, 0, 10}, {1, 0, 0}, A, B, C, -1, 0, 0, false},
        {"a line in the plane", {-10, 10, 0}, {1, 0, 0}, A, B, C, -1, 0, 0, false},
        {"B and C exchanged", {60, 120, -50}, {0, 0, 100}, A, C, B, 0.5, 0.4, 0.2, false},
        {"as given", {60, 120, -50}, {0, 0, 100}, A, B, C, 0.5, 0.2, 0.4, false},
        // Near +-2^20 every decision stays exact: the hypotenuse x + y = 0.
        {"on a long edge near 2^20", {0, 0, -M}, {0, 0, 2 * M}, {-M, -M, 0}, {M, -M, 0}, {-M, M, 0}, 0.5, 0.5, 0.5, true},
        {"one unit outside it", {1, 0, -M}, {0, 0, 2 * M}, {-M, -M, 0}, {M, -M, 0}, {-M, M, 0}, -1, 0, 0, false},
        {"one unit inside it", {-1, 0, -M}, {0, 0, 2 * M}, {-M, -M, 0}, {M, -M, 0}, {-M, M, 0}, 0.5, 0.5 - 0.5 / M, 0.5, false},
        {"past a corner of a slanted plane near 2^20", {M, -M + 1, -M}, {0, 0, 2 * M}, {-M, -M, M - 1}, {M, -M, -M}, {-M, M, 3}, -1, 0, 0,
         false},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        _isCriticalSituation = false;
        // -7 lies outside the weights' range of 0 to 1, so a write during a miss would show.
        _isLastU = _isLastV = -7;
        const double t = iSectionTri(r.P, r.D, r.A, r.B, r.C);
        if (r.t == -1) {
            EXPECT_EQ(t, -1);
            EXPECT_EQ(_isLastU, -7) << "a miss leaves the weights";
        } else {
            EXPECT_NEAR(t, r.t, 1e-15);
            EXPECT_NEAR(_isLastU, r.u, 1e-15);
            EXPECT_NEAR(_isLastV, r.v, 1e-15);
        }
        EXPECT_EQ(_isCriticalSituation, r.Critical);
    }
    // The flag is never cleared here.
    _isCriticalSituation = true;
    // This hit leaves a cleared flag false in the first row, so a true flag afterwards must be the
    // one set before the call.
    iSectionTri({100, 100, -50}, {0, 0, 100}, A, B, C);
    EXPECT_TRUE(_isCriticalSituation);
    _isCriticalSituation = false;
}

TEST(BoolIntersection, DoubleLineTriangleAndBoxes) {
    // det = -Dz for E1 = x, E2 = y: at +-1e-6 both double tests refuse.
    const dVector A(0, 0, 0), B(1, 0, 0), C(0, 1, 0);
    struct Row {
        double Dz;
        double Want;
    } Rows[] = {{-1e-6, -1}, {1e-6, -1}, {-2e-6, 0.5}, {2e-6, 0.5}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Dz);
        // P starts half of D before the plane, which makes t = 0.5 for either sign of Dz. The
        // answer then depends on the size of the determinant: 1e-6 is refused and 2e-6 accepted,
        // from both sides.
        const dVector P(0.25, 0.25, -r.Dz * 0.5), D(0, 0, r.Dz);
        EXPECT_NEAR(SectionTri(P, D, A, B, C), r.Want, 1e-9);
        EXPECT_NEAR(SectionTri2(P, D, A, B, C), r.Want, 1e-9);
    }
    // Two-component corners take z = 0.
    EXPECT_NEAR(SectionTri(dVector(0.2, 0.2, -1), dVector(0, 0, 2), dVector(0.0, 0.0), dVector(1.0, 0.0), dVector(0.0, 1.0)),
                0.5, 1e-12);
    EXPECT_EQ(SectionTri2(dVector(2, 2, -1), dVector(0, 0, 2), A, B, C), -1);

    struct Box {
        // Bounds are inclusive: boxes sharing just the point (1, 1, 1) meet, while a gap on a
        // single axis parts them.
        iVector lo1, hi1, lo2, hi2;
        bool Meet;
    } Boxes[] = {
        {{0, 0, 0}, {1, 1, 1}, {1, 1, 1}, {2, 2, 2}, true},
        {{0, 0, 0}, {1, 1, 1}, {2, 0, 0}, {3, 1, 1}, false},
        {{0, 0, 0}, {4, 4, 4}, {1, 1, 1}, {2, 2, 2}, true},
        {{0, 0, 0}, {1, 1, 1}, {0, 0, -3}, {1, 1, -2}, false},
    };
    for (const Box &b : Boxes) {
        EXPECT_EQ(CubesIntersects(b.lo1, b.hi1, b.lo2, b.hi2), b.Meet);
        EXPECT_EQ(CubesIntersects(b.lo2, b.hi2, b.lo1, b.hi1), b.Meet);
    }
    const dVector d = _i2c(iVector(-3, 4, 1 << 30));
    EXPECT_EQ(d.count, 3);
    EXPECT_EQ(d.z, double(1 << 30));
}

TEST(BoolIntersection, PlanarPredicates) {
    struct Lines {
        const char *Why;
        // Both ends of the first segment as x, y, then those of the second. The order matters: an
        // end of the second inside the first counts as a crossing, the reverse does not. In the
        // last row coordinate differences reach 2^31 - 2, just within an int, and their products
        // come close to 2^62.
        int s[8];
        bool Cross;
    } L[] = {
        {"proper crossing", {0, 0, 10, 10, 0, 10, 10, 0}, true},
        {"an end of the second inside the first", {0, 0, 10, 0, 5, 0, 5, 5}, true},
        {"an end of the first inside the second", {5, 0, 5, 5, 0, 0, 10, 0}, false},
        {"shared end point", {0, 0, 10, 0, 0, 0, 5, 5}, false},
        {"parallel", {0, 0, 10, 0, 0, 1, 10, 1}, false},
        {"collinear overlapping", {0, 0, 10, 0, 5, 0, 15, 0}, false},
        {"apart", {0, 0, 10, 0, 11, -5, 11, 5}, false},
        {"near the range's end", {-(1 << 30) + 1, 0, (1 << 30) - 1, 1, 0, -(1 << 30) + 1, 1, (1 << 30) - 1}, true},
    };
    for (const Lines &r : L) {
        SCOPED_TRACE(r.Why);
        EXPECT_EQ(precise_check_lines_intersection(r.s[0], r.s[1], r.s[2], r.s[3], r.s[4], r.s[5], r.s[6], r.s[7]), r.Cross);
    }
    struct Inside {
        const char *Why;
        // The border belongs to the triangle: (5, 5) has x + y = 10 and is in, (6, 5) has 11 and
        // is out. A triangle without area stands for its line, so (30, 0) counts although the last
        // corner is at 20.
        int t[6], p[2];
        bool In;
    } I[] = {
        {"inside, counter-clockwise", {0, 0, 10, 0, 0, 10}, {2, 2}, true},
        {"inside, clockwise", {0, 0, 0, 10, 10, 0}, {2, 2}, true},
        {"on the border", {0, 0, 10, 0, 0, 10}, {5, 5}, true},
        {"a corner", {0, 0, 10, 0, 0, 10}, {10, 0}, true},
        {"outside", {0, 0, 10, 0, 0, 10}, {6, 5}, false},
        {"degenerate: a point of its line", {0, 0, 10, 0, 20, 0}, {30, 0}, true},
        {"degenerate: off its line", {0, 0, 10, 0, 20, 0}, {5, 1}, false},
    };
    for (const Inside &r : I) {
        SCOPED_TRACE(r.Why);
        EXPECT_EQ(precise_check_point_in_triangle(r.t[0], r.t[1], r.t[2], r.t[3], r.t[4], r.t[5], r.p[0], r.p[1]), r.In);
    }
    struct Sign {
        // The expected s is the sign of a * d - b * c: 2 * 5 - 3 * 4 = -2 gives -1. In the INT_MAX
        // row the products are near 2^62 and differ by 2^32 - 1, so they need 64 bits.
        int a, b, c, d, s;
    } S[] = {{2, 3, 4, 5, -1}, {2, 4, 1, 2, 0}, {3, 1, 1, 1, 1}, {INT_MAX, INT_MIN, INT_MIN, INT_MAX, -1}, {INT_MIN, 0, 0, INT_MIN, 1}};
    for (const Sign &r : S) {
        EXPECT_EQ(get_isign(r.a, r.b, r.c, r.d), r.s) << r.a << " " << r.b << " " << r.c << " " << r.d;
    }
}
