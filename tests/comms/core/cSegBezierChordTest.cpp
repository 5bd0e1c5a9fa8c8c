// The chord estimate of a Bezier segment's closest point and the parameter at an arc length.
#include "comms/core/cSegBezier.h"

#include <gtest/gtest.h>

#include <cmath>

using comms::cSegBezier;
using comms::cVec3;

namespace {

// Both end tangents are the whole chord b - a, which gives a segment run through at constant
// speed. The parameter is then the fraction of the length, so ParameterForLengthOnALine can expect
// 0.25 for 2.5 of 10.
cSegBezier<cVec3> Line(const cVec3 &a, const cVec3 &b) {
    cSegBezier<cVec3> s;
    s.SetFromEnds(a, b - a, b, b - a);
    return s;
}

// The inner points lie on opposite sides of the chord and P2 leaves the plane, so speed varies and
// a fraction of the length is not the same fraction of the parameter.
cSegBezier<cVec3> Curve() {
    cSegBezier<cVec3> s;
    s.P0 = cVec3(0, 0, 0);
    s.P1 = cVec3(1, 3, 0);
    s.P2 = cVec3(3, -2, 1);
    s.P3 = cVec3(4, 1, 0);
    return s;
}

// Arc length from 0 to u by many fine chords, in double.
double DenseLength(const cSegBezier<cVec3> &s, double u) {
    // Sampling u * i / n puts the last chord's end at u itself. The sum is kept in double because
    // adding 20000 tiny floats would pile up rounding.
    const int n = 20000;
    double Sum = 0;
    cVec3 Prev = s.GetValue(0);
    for (int i = 1; i <= n; i++) {
        const cVec3 Cur = s.GetValue(float(u * i / n));
        Sum += (Cur - Prev).Length();
        Prev = Cur;
    }
    return Sum;
}

} // namespace

// The parameter may leave 0..1, but the distance is measured to the nearer end. For (15, 1, 0) the
// projection is 150 / 100 = 1.5, and the squared distance to P3 is 25 + 1 = 26.
TEST(cSegBezierChord, LinearParameterIsTheUnclampedChordProjection) {
    const struct {
        cVec3 P0, P3, p;
        float T, DistSq;
        const char *Why;
    } Rows[] = {
        {{0, 0, 0}, {10, 0, 0}, {5, 3, 0}, 0.5f, 9.0f, "inside the chord"},
        {{0, 0, 0}, {10, 0, 0}, {-5, 0, 0}, -0.5f, 25.0f, "before P0: distance to P0"},
        {{0, 0, 0}, {10, 0, 0}, {15, 1, 0}, 1.5f, 26.0f, "past P3: distance to P3"},
        {{1, 1, 1}, {1, 1, 1.0005f}, {4, 5, 1}, 0.0f, 25.0f, "chord shorter than the tolerance"},
    };
    for (const auto &r : Rows) {
        cSegBezier<cVec3> s = Line(r.P0, r.P3);
        s.P1 = s.P1 + cVec3(0, 7, 0); // inner points do not count
        // No squared distance is negative, so a result left unwritten fails the check below.
        float d2 = -1;
        EXPECT_NEAR(s.CalcClosestPointParameterLinear(r.p, &d2), r.T, 1e-5f) << r.Why;
        EXPECT_NEAR(d2, r.DistSq, 1e-3f) << r.Why;
        EXPECT_NEAR(s.CalcClosestPointParameterLinear(r.p, nullptr), r.T, 1e-5f) << "no distance asked";
    }
}

TEST(cSegBezierChord, ParameterForLengthOnALine) {
    const cSegBezier<cVec3> s = Line(cVec3(0, 0, 0), cVec3(10, 0, 0));
    const struct {
        // A tolerance of 0 demands the exact end value where the walk is cut short or never
        // starts.
        float Length, Step, Expected, Tolerance;
        const char *Why;
    } Rows[] = {
        {2.5f, 0.01f, 0.25f, 1e-4f, "a quarter of the way"},
        {7.0f, 0.01f, 0.7f, 1e-4f, "interpolated inside a step"},
        {0.0f, 0.01f, 0.0f, 0.0f, "nothing to walk"},
        {-3.0f, 0.01f, 0.0f, 0.0f, "negative length"},
        {100.0f, 0.01f, 1.0f, 0.0f, "longer than the segment"},
        {5.0f, 0.25f, 0.5f, 1e-6f, "coarse steps still interpolate"},
        {5.0f, 0.0f, 1.0f, 0.0f, "a step that cannot walk"},
        {5.0f, -0.1f, 1.0f, 0.0f, "a backward step"},
    };
    for (const auto &r : Rows) {
        EXPECT_NEAR(s.CalcParameterForLength(r.Length, r.Step), r.Expected, r.Tolerance) << r.Why;
    }
}

TEST(cSegBezierChord, ParameterForLengthFollowsTheArc) {
    const cSegBezier<cVec3> s = Curve();
    const float Total = s.CalcLength(0, 1, 0.01f);
    float Previous = 0;
    for (float f : {0.1f, 0.3f, 0.5f, 0.77f, 0.95f}) {
        // A round trip: the parameter found for a length is measured again by DenseLength, which
        // does not use the code under test for lengths.
        const float u = s.CalcParameterForLength(f * Total, 0.01f);
        EXPECT_GT(u, Previous) << "monotone";
        EXPECT_NEAR(DenseLength(s, u), f * Total, 2e-3 * Total) << f;
        Previous = u;
    }
    EXPECT_NEAR(s.CalcParameterForLength(Total, 0.01f), 1.0f, 1e-3f) << "the measured length ends the curve";
}
