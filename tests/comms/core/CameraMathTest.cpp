// The plane from three points, the in-place transpose and the length cut that the viewers
// use.
#include "comms/core/cMat4.h"
#include "comms/core/cPlane.h"

#include <gtest/gtest.h>

using comms::cMat4;
using comms::cPlane;
using comms::cVec3;

// Checks a plane built from three points, a plane against a segment, the in-place matrix transpose
// and the vector length cut against answers worked out by hand. Three of the tests loop over a
// local table whose Why text is printed when a row fails, so a new case is one more row. The plane
// and the hit point start from values that no row expects, which shows whether a call wrote them.
TEST(cPlaneTest, SetFromPointsTable) {
    struct Row {
        cVec3 a, b, c;
        cVec3 Normal;
        float D;
        float Length; // of the unnormalised normal: twice the area
        const char *Why;
    } Rows[] = {
        {cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), cVec3(0, 0, 1), 0.0f, 1.0f, "counter-clockwise seen from +Z"},
        {cVec3(0, 0, 0), cVec3(0, 1, 0), cVec3(1, 0, 0), cVec3(0, 0, -1), 0.0f, 1.0f, "the other winding"},
        {cVec3(0, 0, 5), cVec3(3, 0, 5), cVec3(0, 7, 5), cVec3(0, 0, 1), -5.0f, 21.0f, "distance -(n.a)"},
        {cVec3(1, 1, 1), cVec3(2, 2, 2), cVec3(4, 4, 4), cVec3(0, 0, 0), 0.0f, 0.0f, "on one line: all zeros"},
        {cVec3(1, 1, 1), cVec3(1, 1, 1), cVec3(1, 1, 1), cVec3(0, 0, 0), 0.0f, 0.0f, "one point: all zeros"},
        {cVec3(0, 0, 0), cVec3(1e-4f, 0, 0), cVec3(0, 1e-4f, 0), cVec3(0, 0, 0), 0.0f, 0.0f,
         "cross product below EpsilonSq"},
    };
    for (const Row &r : Rows) {
        // Starting from 9s proves that the degenerate rows overwrite Normal and D with zeros
        // instead of leaving the old plane.
        cPlane p(cVec3(9, 9, 9), 9);
        // In the third row the edges (3,0,0) and (0,7,0) give a cross product of length 21, and D
        // is -5. In the last row the cross product is only 1e-8 long, which passes as 0 here
        // anyway, so it is the zero Normal below that shows the cutoff.
        EXPECT_NEAR(p.SetFromPoints(r.a, r.b, r.c), r.Length, 1e-5f) << r.Why;
        EXPECT_NEAR(p.Normal.x, r.Normal.x, 1e-6f) << r.Why;
        EXPECT_NEAR(p.Normal.y, r.Normal.y, 1e-6f) << r.Why;
        EXPECT_NEAR(p.Normal.z, r.Normal.z, 1e-6f) << r.Why;
        EXPECT_NEAR(p.D, r.D, 1e-6f) << r.Why;
    }
}

TEST(cPlaneTest, SegIntersectionTable) {
    const cPlane p(cVec3(0, 0, 1), -2);  // z = 2
    struct Row {
        cVec3 a, b;
        bool Hit;
        cVec3 At;
        const char *Why;
    } Rows[] = {
        {cVec3(0, 0, 0), cVec3(0, 0, 4), true, cVec3(0, 0, 2), "crosses in the middle"},
        {cVec3(1, 1, 4), cVec3(3, 1, 0), true, cVec3(2, 1, 2), "downward, slanted"},
        {cVec3(0, 0, 2), cVec3(0, 0, 5), true, cVec3(0, 0, 2), "one end on the plane"},
        {cVec3(0, 0, 3), cVec3(0, 0, 5), false, cVec3(), "both above"},
        {cVec3(0, 0, 0), cVec3(0, 0, 1), false, cVec3(), "both below"},
        {cVec3(0, 0, 2), cVec3(5, 0, 2), false, cVec3(), "in the plane: no single crossing"},
    };
    for (const Row &r : Rows) {
        cVec3 Out(7, 7, 7);
        EXPECT_EQ(p.SegIntersection(r.a, r.b, &Out), r.Hit) << r.Why;
        // The output pointer is optional: with nullptr the answer must be the same.
        EXPECT_EQ(p.SegIntersection(r.a, r.b, nullptr), r.Hit) << r.Why;
        if (r.Hit) {
            EXPECT_NEAR((Out - r.At).Length(), 0.0f, 1e-5f) << r.Why;
        } else {
            EXPECT_EQ(Out, cVec3(7, 7, 7)) << "nothing written: " << r.Why;
        }
    }
}

TEST(cMat4Test, TransposeInPlace) {
    cMat4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    // The copy is needed because the transpose overwrites m, and the loop below compares against
    // the old elements.
    const cMat4 Original = m;
    cMat4 &Result = m.Transpose();
    EXPECT_EQ(&Result, &m);
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            EXPECT_EQ(m.m[r][c], Original.m[c][r]);
        }
    }
    EXPECT_TRUE(m.Transpose() == Original);
}

TEST(cVec3Test, TruncateTable) {
    struct Row {
        cVec3 v;
        float Max;
        cVec3 Expected;
        const char *Why;
    } Rows[] = {
        {cVec3(3, 4, 0), 10.0f, cVec3(3, 4, 0), "shorter: unchanged"},
        {cVec3(3, 4, 0), 5.0f, cVec3(3, 4, 0), "exactly as long"},
        {cVec3(3, 4, 0), 2.5f, cVec3(1.5f, 2, 0), "longer: scaled down"},
        {cVec3(3, 4, 0), 0.0f, cVec3(0, 0, 0), "maximum 0"},
        {cVec3(3, 4, 0), -1.0f, cVec3(0, 0, 0), "negative maximum"},
        {cVec3(0, 0, 0), 1.0f, cVec3(0, 0, 0), "zero vector"},
    };
    for (const Row &r : Rows) {
        // For a maximum of 2.5 the length 5 gives a factor of 0.5, so (3,4,0) becomes (1.5,2,0).
        // The zero vector must not be divided by its own length, since a NaN would fail these
        // comparisons.
        const cVec3 t = cVec3::Truncate(r.v, r.Max);
        EXPECT_NEAR(t.x, r.Expected.x, 1e-6f) << r.Why;
        EXPECT_NEAR(t.y, r.Expected.y, 1e-6f) << r.Why;
        EXPECT_NEAR(t.z, r.Expected.z, 1e-6f) << r.Why;
    }
}
