/*
 * Checks the vector templates against fixed answers: flat storage and arithmetic for several
 * element types and sizes, then 2D and 3D geometry at ordinary and borderline inputs, and last the
 * conversion between three and four components. The tests share no state, so their order does not
 * matter. Where many inputs go through one function, a table of rows holds input and expected
 * result, and the loop below it streams the row into the failure message.
 */
#include "comms/core/cVec.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec4.h"

#include "MathTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using comms::cVec2;
using comms::cVec3;
using comms::cVec4;
using mathtest::Near;

TEST(cVec, ArraysAreFlatFloats) {
    const cVec3 Points[2] = {{1, 2, 3}, {4, 5, 6}};
    float Flat[6];
    // Points has to be exactly 24 bytes. Padding or an extra member in cVec3 would make this copy
    // run past the end of Flat.
    std::memcpy(Flat, Points, sizeof(Points));
    for (int i = 0; i < 6; i++) EXPECT_EQ(Flat[i], float(i + 1));
    EXPECT_EQ(sizeof(cVec4[3]), 12 * sizeof(float));
    EXPECT_EQ(cVec3::Infinity.x, 1e30f);
    EXPECT_EQ(cVec4::AxisNegW, cVec4(0, 0, 0, -1));

    using cInt3 = comms::cVec<int, 3>;
    // Worked by component: 1+10-1 = 10, 2+20-1 = 21, 3+30-1 = 32.
    const cInt3 Tri{1, 2, 3}, Ten{10, 20, 30}, Ones{1, 1, 1}, Sum{10, 21, 32}, Twice{2, 4, 6};
    EXPECT_TRUE(Tri + Ten - Ones == Sum);
    EXPECT_TRUE(Tri * 2 == Twice);
    // The element type may itself be a vector: the scale passes down to the inner components, so
    // (0, 2, 0) becomes (0, 1, 0).
    comms::cVec<cVec3, 2> Pair{cVec3(1, 0, 0), cVec3(0, 2, 0)};
    Pair *= 0.5f;
    EXPECT_EQ(Pair[1], cVec3(0, 1, 0));
    comms::cVec<float, 5> Key{1, 2, 3, 4, 5};
    // Source and target are the same object, so each component has to be read before it is
    // overwritten: 5 + 5 = 10.
    Key += Key;
    EXPECT_EQ(Key[4], 10.0f);
}

TEST(cVec3, NormalizeKeepsZeroAndTakesFallbackUnchanged) {
    cVec3 v(3, 4, 0);
    // The member form works in place and returns the length from before. A zero vector returns 0
    // and stays zero instead of being divided by 0.
    EXPECT_FLOAT_EQ(v.Normalize(), 5.0f);
    EXPECT_TRUE(Near(v, cVec3(0.6f, 0.8f, 0)));
    cVec3 Zero = cVec3::Zero;
    EXPECT_EQ(Zero.Normalize(), 0.0f);
    EXPECT_EQ(Zero, cVec3::Zero);
    EXPECT_EQ(cVec3::Normalize(cVec3::Zero), cVec3::Zero);
    EXPECT_TRUE(Near(cVec3::Normalize(cVec3(0, -2, 0)), cVec3::AxisNegY));
    cVec3 Safe = cVec3::Zero;
    // The fallback is stored as given, here with length 2, so a caller who needs a unit vector
    // must pass one. The return value is still the old length, 0.
    EXPECT_EQ(Safe.NormalizeSafe(cVec3(0, 0, 2)), 0.0f);
    EXPECT_EQ(Safe, cVec3(0, 0, 2));
    cVec3 NonZero(0, 0, 4);
    EXPECT_EQ(NonZero.NormalizeSafe(cVec3::AxisX), 4.0f);
    EXPECT_EQ(NonZero, cVec3::AxisZ);
    EXPECT_EQ(cVec3::Cross(cVec3::AxisX, cVec3::AxisY), cVec3::AxisZ);
}

TEST(cVec2, SignedAngle) {
    const struct {
        cVec2 a, b;
        float Degrees;
    } Rows[] = {{{1, 0}, {0, 1}, 90}, {{0, 1}, {1, 0}, -90}, {{1, 0}, {-1, 0}, 180}, {{1, 0}, {2, 0}, 0},
                {{1, 1}, {-3, 0}, 135}};
    // The angle runs from a to b, counter-clockwise positive, whatever the lengths: (1, 1) points
    // at 45 degrees and (-3, 0) at 180, which gives 135. Opposite directions give +180, not -180.
    for (const auto &r : Rows) EXPECT_NEAR(cVec2::Angle(r.a, r.b), r.Degrees, 1e-4f) << r.a << " " << r.b;
}

TEST(cVec2, SegIntersection) {
    float ua = -1, ub = -1;
    EXPECT_TRUE(cVec2::SegIntersection({0, 0}, {2, 2}, {0, 2}, {2, 0}, &ua, &ub));
    EXPECT_FLOAT_EQ(ua, 0.5f);
    EXPECT_FLOAT_EQ(ub, 0.5f);
    // Touching at a shared end counts.
    EXPECT_TRUE(cVec2::SegIntersection({0, 0}, {1, 0}, {1, 0}, {1, 1}, &ua, &ub));
    // ua is the fraction along the first segment and ub along the second: the first ends where the
    // second starts, hence 1 and 0.
    EXPECT_FLOAT_EQ(ua, 1.0f);
    EXPECT_FLOAT_EQ(ub, 0.0f);
    // Collinear overlap and degenerate segments are parallel: no meeting, outputs untouched.
    ua = ub = 7;
    EXPECT_FALSE(cVec2::SegIntersection({0, 0}, {2, 0}, {1, 0}, {3, 0}, &ua, &ub));
    EXPECT_FALSE(cVec2::SegIntersection({0, 0}, {0, 0}, {1, 0}, {3, 0}, &ua, &ub));
    EXPECT_EQ(ua, 7.0f);
    EXPECT_EQ(ub, 7.0f);
    // Lines cross beyond the segments.
    EXPECT_FALSE(cVec2::SegIntersection({0, 0}, {1, 0}, {2, -1}, {2, 1}));
    // The second segment meets y = 0 only at fraction -0.5, before its start. Starting it at y =
    // -1 instead puts the crossing at 0.25.
    EXPECT_FALSE(cVec2::SegIntersection({0, 0}, {4, 0}, {2, 1}, {2, 3}));
    EXPECT_TRUE(cVec2::SegIntersection({0, 0}, {4, 0}, {2, -1}, {2, 3}));
}

TEST(cVec2, DistanceToLineSegSq) {
    const struct {
        cVec2 p, a, b;
        float DistSq, T;
    } Rows[] = {
        {{1, 1}, {0, 0}, {2, 0}, 1, 0.5f},
        {{-2, 0}, {0, 0}, {1, 0}, 4, -2},   // before a: distance to a, t unclamped
        {{3, 1}, {0, 0}, {1, 0}, 5, 3},     // beyond b: distance to b
        {{1, 1}, {0, 0}, {0.01f, 0}, 1.99f, 0.5f}, // shorter than the epsilon: measured inside, t = 0.5
    };
    // The distance is clamped to the segment while t is not: for (3, 1) the nearest point is (1,
    // 0), so 2*2 + 1*1 = 5, yet t stays 3.
    for (const auto &r : Rows) {
        float t = 99;
        EXPECT_NEAR(r.p.DistanceToLineSegSq(r.a, r.b, &t), r.DistSq, 1e-4f) << r.p;
        EXPECT_FLOAT_EQ(t, r.T) << r.p;
    }
    // Equal ends measure to that point.
    EXPECT_FLOAT_EQ(cVec2(3, 4).DistanceToLineSegSq({0, 0}, {0, 0}), 25.0f);
}

TEST(cVec2, RoundHalfUp) {
    // Halves go towards positive infinity, not away from zero, so -2.5 becomes -2.
    EXPECT_EQ(cVec2(2.5f, -2.5f).ToRound(), cVec2(3, -2));
    cVec2 v(-0.5f, 0.49f);
    v.Round();
    EXPECT_EQ(v, cVec2(0, 0));
}

TEST(cVec3, Slerp) {
    const cVec3 a = cVec3::AxisX, b = cVec3::AxisY;
    EXPECT_TRUE(Near(cVec3::Slerp(a, b, 0.5f), cVec3(0.70710677f, 0.70710677f, 0)));
    // Fractions outside 0 to 1 stop at the ends instead of turning further.
    EXPECT_EQ(cVec3::Slerp(a, b, -1), a);
    EXPECT_EQ(cVec3::Slerp(a, b, 2), b);
    // Nearly equal directions blend linearly instead of dividing by sin(0).
    EXPECT_EQ(cVec3::Slerp(a, a, 0.25f), a);
    const cVec3 c = cVec3::Normalize(cVec3(1, 0.001f, 0));
    EXPECT_TRUE(Near(cVec3::Slerp(a, c, 0.5f), a * 0.5f + c * 0.5f));
}

TEST(cVec3, AngleInDegrees) {
    const struct {
        cVec3 a, b;
        float Want;
        const char *Why;
    } Rows[] = {
        {cVec3::AxisX, cVec3::AxisY, 90.0f, "right angle"},
        {cVec3(3, 0, 0), cVec3(1, 1, 0), 45.0f, "lengths do not matter"},
        {cVec3(2, 2, 2), cVec3(1, 1, 1), 0.0f, "a cosine rounded above 1 gives exactly 0"},
        {cVec3(1, 2, 2), cVec3(-2, -4, -4), 180.0f, "opposite"},
        {cVec3::AxisZ, cVec3(0, 1, -1), 135.0f, "obtuse"},
    };
    for (const auto &r : Rows) {
        EXPECT_NEAR(cVec3::Angle(r.a, r.b), r.Want, 1e-3f) << r.Why;
    }
    // Compared exactly with the product of the library's own constants, which need not equal the
    // literal 180.
    EXPECT_EQ(cVec3::Angle(cVec3(-1, 0, 0), cVec3(5, 0, 0)), comms::cMath::Pi * comms::cMath::DegsPerRad);
    EXPECT_EQ(cVec3::Angle(cVec3(1, 1, 1), cVec3(1, 1, 1)), 0.0f);
    EXPECT_TRUE(std::isnan(cVec3::Angle(cVec3::Zero, cVec3::AxisX))) << "a zero vector has no angle";
}

TEST(cVec3, FixDegenerateNormal) {
    const struct {
        cVec3 In, Out;
        bool Changed;
    } Rows[] = {
        {{0, 0, 0}, {0, 0, -1}, true},     {{0, 5, 0}, {0, 1, 0}, true},      {{0, -0.2f, 0}, {0, -1, 0}, true},
        {{1, 0.3f, 0.2f}, {1, 0, 0}, true}, {{0.5f, 1, 0.1f}, {0, 1, 0}, true}, {{0.6f, 0.8f, 0}, {0.6f, 0.8f, 0}, false},
        {{0, 0, 1}, {0, 0, 1}, false},     {{0, 0, -1}, {0, 0, -1}, false},  {{0.2f, -1, -1}, {0, -1, 0}, true},
    };
    // A zero vector becomes (0, 0, -1), a lone component becomes a unit axis with its sign kept,
    // and a component of magnitude 1 clears the others. With y and z both at -1, y wins. Vectors
    // that need no change answer false.
    for (const auto &r : Rows) {
        cVec3 v = r.In;
        EXPECT_EQ(v.FixDegenerateNormal(), r.Changed) << r.In;
        EXPECT_EQ(v, r.Out) << r.In;
    }
}

TEST(cVec3, FixDenormals) {
    cVec3 v(0.0005f, 0.9995f, -0.9992f);
    // Components within about a thousandth of 0, 1 or -1 snap to that value, and the result tells
    // whether one did.
    EXPECT_TRUE(v.FixDenormals());
    EXPECT_EQ(v, cVec3(0, 1, -1));
    cVec3 u(0.5f, 0.5f, 0.5f);
    EXPECT_FALSE(u.FixDenormals());
    EXPECT_EQ(u, cVec3(0.5f, 0.5f, 0.5f));
}

TEST(cVec, HomogeneousConversion) {
    cVec3 p;
    // Going down divides by w, so (2, 4, 6, 2) becomes (1, 2, 3); going up sets w to 1.
    p = cVec4(2, 4, 6, 2);
    EXPECT_EQ(p, cVec3(1, 2, 3));
    cVec4 h;
    h = cVec3(1, 2, 3);
    EXPECT_EQ(h, cVec4(1, 2, 3, 1));
}
