// Bezier segments and splines, keyed and TCB splines.
#include "comms/core/cSplineBezier.h"
#include "comms/core/cSplineTCB.h"
#include "comms/core/cVec.h"
#include "comms/core/cVec2.h"

#include "MathTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using comms::cMath;
using comms::cSegBezier;
using comms::cSplineBezier;
using comms::cSplineTCB;
using comms::cTSpline;
using comms::cVec3;
using mathtest::Near;

namespace {

// A true cubic: its x coefficient of t³ is 4 - 3·3 + 3·1 - 0 = -2, so evaluation and splitting
// can't pass by treating it as a simpler curve.
cSegBezier<cVec3> Curve() {
    cSegBezier<cVec3> s;
    s.P0 = cVec3(0, 0, 0);
    s.P1 = cVec3(1, 3, 0);
    s.P2 = cVec3(3, -2, 1);
    s.P3 = cVec3(4, 1, 0);
    return s;
}

TEST(cSegBezierTest, EvaluationSplitAndLength) {
    const cVec3 p0(1, 2, 3), d(1, 0.5f, -1);
    cSegBezier<cVec3> Line;
    // The arguments are start point, start tangent, end point and end tangent. Tangents are
    // derivatives, so the inner control points lie a third of them away from the ends: P1 = p0 +
    // 3d/3 and P2 = p0 + 3d - 3d/3.
    Line.SetFromEnds(p0, d * 3.0f, p0 + d * 3.0f, d * 3.0f);
    EXPECT_TRUE(Near(Line.P1, p0 + d));
    EXPECT_TRUE(Near(Line.P2, p0 + d * 2.0f));
    EXPECT_TRUE(Near(Line.GetValue(0.3f), p0 + d * 0.9f)) << "constant speed";
    EXPECT_NEAR(Line.CalcLinearErrorBoundSq(), 0.0f, 1e-10f);

    const cSegBezier<cVec3> s = Curve();
    // The ends are compared exactly: evaluation at 0 and 1 must give back the control points
    // without rounding, so that neighbouring segments meet.
    EXPECT_EQ(s.GetValue(0), s.P0);
    EXPECT_EQ(s.GetValue(1), s.P3);
    EXPECT_TRUE(Near(s.Get1stDerivative(0), (s.P1 - s.P0) * 3.0f));
    const float h = 1e-3f;
    // A central difference, (f(t+h) - f(t-h)) / 2h, stands as the reference. Subtracting two
    // nearly equal floats loses digits, hence the wide tolerance.
    EXPECT_TRUE(Near(s.Get1stDerivative(0.4f), (s.GetValue(0.4f + h) - s.GetValue(0.4f - h)) * (0.5f / h), 2e-2f));

    cSegBezier<cVec3> a, b;
    s.SplitToSubSegs(&a, &b, 0.3f);
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
        // Both halves run over their own 0..1. For example, t = 0.5 on b is 0.3 + 0.7 · 0.5 = 0.65
        // on s.
        EXPECT_TRUE(Near(a.GetValue(t), s.GetValue(0.3f * t)));
        EXPECT_TRUE(Near(b.GetValue(t), s.GetValue(0.3f + 0.7f * t)));
    }
    // 100 chords for the whole range; the straight line's length is exact but for the
    // missing last sliver.
    EXPECT_NEAR(Line.CalcLength(0, 1, 0.01f), 3.0f * d.Length(), 1e-3f);

    // Five components: the curve tool's points.
    cSegBezier<comms::cVec<float, 5>> Five;
    Five.SetFromEnds({1, 2, 3, 4, 5}, {3, 0, 0, 0, 3}, {4, 2, 3, 4, 8}, {3, 0, 0, 0, 3});
    // In the fifth component the control values are 5, 6, 7 and 8, so the middle is (5 + 3·6 + 3·7
    // + 8) / 8 = 6.5.
    EXPECT_NEAR(Five.GetValue(0.5f)[4], 6.5f, 1e-5f);
}

TEST(cSegBezierTest, ClosestPointAgreesWithSampling) {
    // The fixed seed gives the same curves on each run, so a reported case number can be
    // reproduced.
    std::mt19937 Rng(99);
    std::uniform_real_distribution<float> U(-5, 5);
    for (int Case = 0; Case < 300; Case++) {
        cSegBezier<cVec3> s;
        s.P0 = cVec3(U(Rng), U(Rng), U(Rng));
        s.P1 = cVec3(U(Rng), U(Rng), U(Rng));
        s.P2 = cVec3(U(Rng), U(Rng), U(Rng));
        s.P3 = cVec3(U(Rng), U(Rng), U(Rng));
        const cVec3 p(U(Rng), U(Rng), U(Rng));
        float BruteSq = 1e30f;
        for (int i = 0; i <= 20000; i++) BruteSq = std::fmin(BruteSq, (s.GetValue(i / 20000.0f) - p).LengthSq());
        // A squared distance can't be negative, so if the call left this unset the square root
        // below would be NaN and the check would fail.
        float DistSq = -1;
        const float t = s.CalcClosestPointParameterAccurate(p, 1e-8f, &DistSq);
        // Distances are compared rather than parameters, because two far-apart places on a curve
        // can be almost equally close to p.
        EXPECT_NEAR(std::sqrt(DistSq), std::sqrt(BruteSq), 2e-3f) << Case;
        // Ties the returned parameter to the reported distance, which could otherwise belong to
        // different places.
        EXPECT_NEAR((s.GetValue(t) - p).Length(), std::sqrt(DistSq), 2e-3f) << Case;
    }
    // A straight segment needs no subdivision: the chord projection, or 0 before P0.
    cSegBezier<cVec3> Line;
    Line.SetFromEnds(cVec3(0, 0, 0), cVec3(3, 0, 0), cVec3(3, 0, 0), cVec3(3, 0, 0));
    // The control points are evenly spaced, so x = 3t and the projection x = 1.2 gives t = 0.4.
    // The distance output is optional and may be null.
    EXPECT_NEAR(Line.CalcClosestPointParameterAccurate(cVec3(1.2f, 4, 0), 1e-6f, nullptr), 0.4f, 1e-6f);
    EXPECT_EQ(Line.CalcClosestPointParameterAccurate(cVec3(-2, 1, 0), 1e-6f, nullptr), 0.0f);
    // A tolerance no piece can meet still ends, near the true answer.
    cSegBezier<cVec3> Arc;
    Arc.P0 = cVec3(0, 0, 0);
    Arc.P1 = cVec3(0, 4, 0);
    Arc.P2 = cVec3(4, 4, 0);
    Arc.P3 = cVec3(4, 0, 0);
    // The arc is symmetric about x = 2 and its top is at y = (3·4 + 3·4) / 8 = 3 for t = 0.5. The
    // point (2, 5) is 2 above it, so the squared distance is 4.
    for (float Tol : {0.0f, -1.0f, -1e30f}) {
        float DistSq = -1;
        const float t = Arc.CalcClosestPointParameterAccurate(cVec3(2, 5, 0), Tol, &DistSq);
        EXPECT_NEAR(t, 0.5f, 1e-3f) << Tol;
        EXPECT_NEAR(DistSq, 4.0f, 1e-3f) << Tol;
    }
}

using Spline3 = cSplineBezier<cVec3>;

TEST(cSplineBezierTest, KnotsTangentsPlacesAndClamp) {
    Spline3 s;
    const Spline3::Knot Two[2] = {{cVec3(0, 0, 0), 0, false, false}, {cVec3(3, 0, 0), 2, false, false}};
    s.SetFromKnots(Two, 2, Spline3::Open);
    ASSERT_EQ(s.Segments.Count(), 1);
    // With the chord (3, 0, 0) as tangent, P1 is 3/3 = 1 along x. The time span of 2 between the
    // knots doesn't scale the tangent.
    EXPECT_TRUE(Near(s.Segments[0].Seg.P1, cVec3(1, 0, 0))) << "both tangents the full chord";
    EXPECT_TRUE(Near(s.Segments[0].Seg.P2, cVec3(2, 0, 0)));
    EXPECT_NEAR(s.Segments[0].ArcLength, 3.0f, 1e-3f);
    EXPECT_EQ(s.Bounds, comms::cBounds(cVec3(0, 0, 0), cVec3(3, 0, 0)));

    // Closed square of 5 knots (the last repeats the first).
    const Spline3::Knot Sq[5] = {{cVec3(0, 0, 0), 1, false, false},
                                 {cVec3(1, 0, 0), 2, false, false},
                                 {cVec3(1, 1, 0), 3, false, false},
                                 {cVec3(0, 1, 0), 4, false, false},
                                 {cVec3(0, 0, 0), 5, false, false}};
    s.SetFromKnots(Sq, 5, Spline3::Closed);
    ASSERT_EQ(s.Segments.Count(), 4);
    // The seam knot takes its tangent from the neighbours on both sides of the joint, knots 1 and
    // 3, skipping the repeated knot: (0.5, -0.5, 0).
    const cVec3 Joint = (Sq[1].Pos - Sq[3].Pos) * 0.5f;
    // Three times P1 - P0, or P3 - P2, recovers the end derivative. Both sides of the seam must
    // agree, or the closed curve would have a corner there.
    EXPECT_TRUE(Near((s.Segments[0].Seg.P1 - s.Segments[0].Seg.P0) * 3.0f, Joint));
    EXPECT_TRUE(Near((s.Segments[3].Seg.P3 - s.Segments[3].Seg.P2) * 3.0f, Joint));

    const Spline3::Place p0 = s.GetPlaceByTime(0);
    EXPECT_EQ(p0.Index, 0);
    EXPECT_EQ(p0.Local, 0.0f);
    // Segment Time is the time of its end knot, here 2, 3, 4 and 5. A time equal to a knot's
    // belongs to the segment that ends there, so 3 gives segment 1 at 1.0 rather than segment 2 at
    // 0.
    const Spline3::Place p3 = s.GetPlaceByTime(3);
    EXPECT_EQ(p3.Index, 1);
    EXPECT_EQ(p3.Local, 1.0f);
    const Spline3::Place Past = s.GetPlaceByTime(50);
    EXPECT_EQ(Past.Index, 3) << "past the end: the last segment";
    EXPECT_EQ(Past.Local, 1.0f);
    EXPECT_TRUE(Near(s.GetValue(50), cVec3(0, 0, 0)));
    EXPECT_TRUE(Near(s.GetValue(2.5f), s.Segments[1].Seg.GetValue(0.5f)));
    // Segment 1 spans one time unit, from 2 to 3, so the global and local derivatives coincide
    // here.
    EXPECT_TRUE(Near(s.GetDerivativeGlobal(2.5f), s.Segments[1].Seg.Get1stDerivative(0.5f)));

    // The closest point of the spline agrees with the best of its segments.
    const cVec3 q(1.4f, 0.6f, 0.2f);
    const Spline3::Place c = s.CalcClosestPointPlaceAccurate(q, 1e-8f);
    float Best = 1e30f;
    for (const Spline3::Segment &Sg : s.Segments) {
        for (int i = 0; i <= 4000; i++) Best = std::fmin(Best, (Sg.Seg.GetValue(i / 4000.0f) - q).Length());
    }
    EXPECT_NEAR((s.Segments[c.Index].Seg.GetValue(c.Local) - q).Length(), Best, 1e-3f);

    Spline3 Empty;
    // Index 0 also comes back when there are no segments, so a caller must check the count before
    // indexing with it.
    EXPECT_EQ(Empty.CalcClosestPointPlaceAccurate(q, 1e-6f).Index, 0);
    // One knot has nothing to connect to and yields no segment.
    Empty.SetFromKnots(Two, 1, Spline3::Open);
    EXPECT_EQ(Empty.Segments.Count(), 0);
}

TEST(cSplineBezierTest, LocalDerivativeMatchesCentralDifferences) {
    Spline3 s;
    const Spline3::Knot Knots[4] = {{cVec3(0, 0, 0), 0, false, false},
                                    {cVec3(2, 1, 0), 0.2f, false, false},
                                    {cVec3(3, -1, 2), 0.7f, true, false},
                                    {cVec3(5, 0, 1), 1, false, false}};
    s.SetFromKnots(Knots, 4, Spline3::Open);
    ASSERT_EQ(s.Segments.Count(), 3);
    for (float t : {0.0f, 0.05f, 0.1f, 0.19f, 0.3f, 0.55f, 0.69f, 0.8f, 0.95f, 1.0f}) {
        const Spline3::Place P = s.GetPlaceByTime(t);
        const float h = 1e-3f;
        // The window is clamped to the segment so that the difference never reaches across a knot.
        // At Local = 0 it becomes 0 to 0.001, one-sided, which is why the division is by b - a and
        // not by 2h.
        const float a = std::fmax(0.0f, P.Local - h), b = std::fmin(1.0f, P.Local + h);
        const cSegBezier<cVec3> &Sg = s.Segments[P.Index].Seg;
        const cVec3 Diff = (Sg.GetValue(b) - Sg.GetValue(a)) / (b - a);
        const cVec3 d = s.GetDerivativeLocal(t);
        // The error allowed grows with the derivative's length but doesn't drop below 1e-3, so
        // short derivatives aren't held to an unreachable precision.
        EXPECT_LT((d - Diff).Length(), 1e-3f * std::fmax(1.0f, d.Length())) << "t " << t;
        // The local derivative is the global one times the segment's parameter span.
        const float Prev = P.Index > 0 ? s.Segments[P.Index - 1].Time : 0.0f;
        EXPECT_TRUE(Near(s.GetDerivativeGlobal(t) * (s.Segments[P.Index].Time - Prev), d)) << "t " << t;
    }
}

TEST(cSplineBezierTest, SharpAndAveragedKnots) {
    cSplineBezier<comms::cVec2> s;
    s.AverageWeight = 3;
    using K = cSplineBezier<comms::cVec2>::Knot;
    const K Knots[3] = {{{0, 0}, 1, false, false}, {{2, 2}, 2, true, true}, {{4, 0}, 3, false, false}};
    s.SetFromKnots(Knots, 3, cSplineBezier<comms::cVec2>::Open);
    ASSERT_EQ(s.Segments.Count(), 2);
    // Sharp: the tangent on each side uses only that side's neighbour. Sharp and averaged:
    // the knot averages with itself and the far neighbour: (3·(2,2) + (2,2) + (0,0)) / 5.
    EXPECT_TRUE(Near(s.Segments[0].Seg.P3, comms::cVec2(1.6f, 1.6f)));
    // The other side averages with its own far neighbour, (3·(2,2) + (2,2) + (4,0)) / 5, so the
    // two segments don't meet at this knot.
    EXPECT_TRUE(Near(s.Segments[1].Seg.P0, comms::cVec2(2.4f, 1.6f)));
    // The tangent is still the chord (2, 2) between the knots as given; averaging moves the end
    // point but not the tangent.
    EXPECT_TRUE(Near(s.Segments[0].Seg.P2, comms::cVec2(1.6f, 1.6f) - comms::cVec2(2, 2) * (1.0f / 3.0f)));
}

TEST(cTSplineTest, StepCurveAndSearch) {
    cTSpline<float> s;
    EXPECT_EQ(s.GetCurrentValue(1), 0.0f) << "no keys: the zero value";
    EXPECT_EQ(s.AddValue(0, 10), 0);
    EXPECT_EQ(s.AddValue(1, 20), 1);
    // The curve takes the value of the first key whose time is not before t, so 0.5 already gives
    // the key at 1. Past the last key the last value holds.
    for (auto [t, v] : {std::pair{-1.0f, 10.0f}, {0.5f, 20.0f}, {1.0f, 20.0f}, {2.0f, 20.0f}, {0.0f, 10.0f}}) {
        EXPECT_EQ(s.GetCurrentValue(t), v) << t;
    }
    EXPECT_EQ(s.AddValue(1, 15), 1) << "an equal time goes before the existing key";
    // The times are now 0, 1, 1 and the values 10, 15, 20: the older key has moved up by one.
    EXPECT_EQ(s.Values[2], 20.0f);
    EXPECT_EQ(s.GetCurrent1stDerivative(0.3f), 0.0f);

    // The hint and the binary search agree on every query, in any order.
    cTSpline<float> Big;
    for (int i = 0; i < 50; i++) Big.AddValue(float(i * 2), float(i));
    std::mt19937 Rng(5);
    std::uniform_real_distribution<float> U(-5, 105);
    for (int q = 0; q < 2000; q++) {
        // Two queries in three are random and may fall outside the keys. The others are whole
        // numbers from 0 to 100, so the even ones up to 98 hit a key time exactly, where < and <=
        // would differ.
        const float t = q % 3 ? U(Rng) : float(q % 101);
        int Want = 0;
        while (Want < 50 && Big.Times[Want] < t) Want++;
        // Want is the first key not before t, found by a plain scan, or 50 when t is past the last
        // key.
        ASSERT_EQ(Big.IndexForInsert(t), Want) << t;
    }
    Big.RemoveAt(49);
    EXPECT_EQ(Big.IndexForInsert(200), 49) << "a stale hint past the end is ignored";
}

// Values lie on a straight line and grow in proportion to time, so the expected result at a time t
// is simply (1, 2, 3) + (2, -1, 0.5) · t.
cSplineTCB<cVec3> Keys(const float *Times, int n, float Tension = 0) {
    cSplineTCB<cVec3> s;
    for (int i = 0; i < n; i++) s.AddValue(Times[i], cVec3(1, 2, 3) + cVec3(2, -1, 0.5f) * Times[i], Tension, 0, 0);
    return s;
}

TEST(cSplineTCBTest, InterpolationOnLinesAndEnds) {
    const float Even[4] = {0, 1, 2, 3};
    cSplineTCB<cVec3> s = Keys(Even, 4);
    const cVec3 Line0(1, 2, 3), Dir(2, -1, 0.5f);
    EXPECT_TRUE(Near(s.GetCurrentValue(1.5f, false, 0), Line0 + Dir * 1.5f));
    // Before the first key, after the last and exactly on a key the stored value must come back
    // unchanged, hence the exact comparisons.
    EXPECT_EQ(s.GetCurrentValue(-1, false, 0), s.Values[0]);
    EXPECT_EQ(s.GetCurrentValue(9, false, 0), s.Values[3]);
    EXPECT_EQ(s.GetCurrentValue(2, false, 0), s.Values[2]);

    // Collinear keys at uneven times with bias and continuity stay on the line.
    cSplineTCB<cVec3> u;
    const float Uneven[5] = {0, 0.3f, 2, 2.5f, 6};
    // Squaring the time makes the keys advance unevenly along the line, so just the path is
    // predictable, not the position at a given time.
    for (int i = 0; i < 5; i++) u.AddValue(Uneven[i], Line0 + Dir * (Uneven[i] * Uneven[i]), 0.2f, -0.3f, 0.4f);
    for (float t = -1; t < 7; t += 0.05f) {
        const cVec3 v = u.GetCurrentValue(t, false, 0);
        // The cross product is the distance from the line times the length of Dir. It ignores
        // progress along the line, and the sweep from -1 to 7 covers both clamped ends.
        EXPECT_NEAR(cVec3::Cross(v - Line0, Dir).Length(), 0.0f, 1e-3f) << t;
    }

    // Two keys: the straight segment whatever the parameters.
    cSplineTCB<cVec3> Two;
    Two.AddValue(0, cVec3(0, 0, 0), 0.9f, 0.5f, -0.5f);
    Two.AddValue(2, cVec3(4, 0, 0), -0.5f, 1, 1);
    // Time 0.5 is a quarter of the span of 2, so x is 4 · 0.25 = 1.
    EXPECT_TRUE(Near(Two.GetCurrentValue(0.5f, false, 0), cVec3(1, 0, 0)));

    // Through the base class the value is interpolated too.
    const cTSpline<cVec3> &Base = s;
    // A plain cTSpline would step to the key at time 2, so this passes only if the call reaches
    // the derived class.
    EXPECT_TRUE(Near(Base.GetCurrentValue(1.5f), Line0 + Dir * 1.5f));
}

TEST(cSplineTCBTest, TangentsUnevenSpacingAndLoop) {
    cVec3 In, Out, In0, Out0;
    cMath::TCBSetup(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(3, 1, 0), In0, Out0, 0.2f, 0.1f, -0.3f);
    cMath::TCBSetupTimeAdj(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(3, 1, 0), In, Out, 0, 1, 3, 0.2f, 0.1f, -0.3f);
    // The spans around the middle key are 1 and 2, so the incoming tangent is scaled by 1/3 of the
    // total and the outgoing one by 2/3.
    EXPECT_TRUE(Near(In, In0 * (1.0f / 3.0f)));
    EXPECT_TRUE(Near(Out, Out0 * (2.0f / 3.0f)));
    cMath::TCBSetup(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(3, 1, 0), In, Out, 1.0f, 0.3f, 0.3f);
    EXPECT_EQ(In, cVec3::Zero) << "tension 1";
    EXPECT_EQ(Out, cVec3::Zero);

    cSplineTCB<cVec3> s;
    s.Looped = true;
    s.LoopTime = 4;
    const cVec3 P[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (int i = 0; i < 4; i++) s.AddValue(float(i), P[i], 0, 0, 0);
    // The result is dropped on purpose: the cache is built by the first evaluation, and the checks
    // below read it.
    s.GetCurrentValue(0.5f, false, 0);
    ASSERT_EQ(s.Cache.Count(), 7);
    // The four keys are padded with wrapped copies: the last key at 3 - 4 = -1, and the first two
    // at 0 + 4 and 1 + 4, which give the closing span its neighbours.
    const float Want[7] = {-1, 0, 1, 2, 3, 4, 5};
    for (int i = 0; i < 7; i++) EXPECT_EQ(s.Cache[i].Time, Want[i]);
    const cVec3 Mid = s.GetCurrentValue(3.5f, false, 0);
    // The tangents at the two ends are (-0.5, -0.5) and (0.5, -0.5). The Hermite midpoint is the
    // average (0, 0.5) plus an eighth of their difference, (-1, 0) / 8.
    EXPECT_TRUE(Near(Mid, cVec3(-0.125f, 0.5f, 0))) << "from the last key back to the first";

    // Copies carry the keys, not the cache; editing rebuilds lazily.
    cSplineTCB<cVec3> c(s);
    EXPECT_TRUE(Near(c.GetCurrentValue(3.5f, false, 0), Mid));
    // Removing a key must also drop its entry in the parameter lists, which are indexed in
    // parallel with the times.
    c.RemoveAt(3);
    EXPECT_EQ(c.Times.Count(), 3);
    EXPECT_EQ(c.Tensions.Count(), 3);
    c.Free();
    EXPECT_EQ(c.GetCurrentValue(1, false, 0), cVec3::Zero);
    // The plain two-argument add keeps the parameter lists in step.
    c.AddValue(1, cVec3(1, 1, 1));
    EXPECT_EQ(c.Biases.Count(), 1);
    // With a single key there is no span to interpolate, so its value holds at a time after it.
    EXPECT_EQ(c.GetCurrentValue(5, false, 0), cVec3(1, 1, 1));
}

} // namespace
