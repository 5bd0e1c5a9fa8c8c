// comms::cSegBezier<T>: one cubic Bezier segment with control points P0..P3, running from P0
// (parameter 0) to P3 (parameter 1). T is a vector type with +, - and scaling by a float;
// the length, split, error bound and closest-point search need cVec2/cVec3-like types, the
// closest-point search cVec3 itself. A plain value.
#pragma once

#include "comms/core/cBounds.h"
#include "comms/core/cList.h"
#include "comms/core/cSeg.h"

namespace comms {

template <class T> class cSegBezier;

// A pending piece of the closest-point search: the piece and its parameter range within the
// segment being searched.
template <class T> struct cSegBezierClosestPointRecurser {
    cSegBezier<T> Seg;
    float T0, T1;
    // Halvings from the whole segment.
    int Depth;
};

template <class T> class cSegBezier {
public:
    T P0, P1, P2, P3;

    // Bounds of the closest-point search's subdivision.
    static constexpr float MinToleranceSq = 1e-12f;
    static constexpr int MaxClosestPointDepth = 40;

    // The Hermite form: ends p0 and p3 with derivatives t0 and t3 there.
    void SetFromEnds(const T &p0, const T &t0, const T &p3, const T &t3) {
        P0 = p0;
        P1 = p0 + t0 * (1.0f / 3.0f);
        P2 = p3 - t3 * (1.0f / 3.0f);
        P3 = p3;
    }

    // t is not clamped.
    T GetValue(float t) const {
        const float s = 1.0f - t;
        return P0 * (s * s * s) + P1 * (3.0f * t * s * s) + P2 * (3.0f * t * t * s) + P3 * (t * t * t);
    }

    T Get1stDerivative(float t) const {
        return P0 * (-3.0f + 6.0f * t - 3.0f * t * t) + P1 * (3.0f - 12.0f * t + 9.0f * t * t) +
               P2 * (6.0f * t - 9.0f * t * t) + P3 * (3.0f * t * t);
    }

    // The polyline through the samples t0, t0 + Step, ... up to t1 (the parameter advanced
    // by repeated addition; no extra sample at t1, so a remainder short of a whole step is
    // not measured).
    float CalcLength(float t0, float t1, float Step) const {
        float Len = 0.0f;
        T Prev = GetValue(t0);
        for (float t = t0 + Step; t <= t1; t += Step) {
            const T Cur = GetValue(t);
            Len += (Cur - Prev).Length();
            Prev = Cur;
        }
        return Len;
    }

    // The larger squared distance of P1 and P2 from the chord's third points: 0 for a
    // straight segment with evenly spaced control points.
    float CalcLinearErrorBoundSq() const {
        const T Chord = P3 - P0;
        const float e1 = (P0 + Chord * 0.33333334f - P1).LengthSq();
        const float e2 = (P0 + Chord * 0.6666667f - P2).LengthSq();
        return e1 > e2 ? e1 : e2;
    }

    // De Casteljau subdivision at t into the parts before and after it.
    void SplitToSubSegs(cSegBezier *First, cSegBezier *Second, float t) const {
        const T P01 = Lerp(P0, P1, t), P12 = Lerp(P1, P2, t), P23 = Lerp(P2, P3, t);
        const T P012 = Lerp(P01, P12, t), P123 = Lerp(P12, P23, t);
        const T P0123 = Lerp(P012, P123, t);
        *First = cSegBezier{P0, P01, P012, P0123};
        *Second = cSegBezier{P0123, P123, P23, P3};
    }

    // The parameter of the segment point nearest p; DistSq (when not null) receives its
    // squared distance. Pieces are pruned by their control-point boxes and treated as
    // straight once within ToleranceSq (at least MinToleranceSq) or after
    // MaxClosestPointDepth halvings. The result lies in [0, 1].
    float CalcClosestPointParameterAccurate(const T &p, float ToleranceSq, float *DistSq) const {
        // A piece never gets straighter than rounding allows: a tolerance of 0 or below (or
        // NaN) would split for ever, so it is raised, and the depth is capped as well.
        if (!(ToleranceSq >= MinToleranceSq)) ToleranceSq = MinToleranceSq;
        float Best = (p - P0).LengthSq(), Result = 0.0f;
        cList<cSegBezierClosestPointRecurser<T>> Stack;
        Stack.Add(cSegBezierClosestPointRecurser<T>{*this, 0.0f, 1.0f, 0});
        while (!Stack.IsEmpty()) {
            const cSegBezierClosestPointRecurser<T> Top = Stack.GetLast();
            Stack.RemoveAt(Stack.Count() - 1);
            const T Ctrl[4] = {Top.Seg.P0, Top.Seg.P1, Top.Seg.P2, Top.Seg.P3};
            if (cBounds::FromPoints(Ctrl, 4).DistanceToPointSq(p) >= Best) continue;
            if (Top.Depth < MaxClosestPointDepth && Top.Seg.CalcLinearErrorBoundSq() > ToleranceSq) {
                const float Mid = (Top.T0 + Top.T1) * 0.5f;
                cSegBezierClosestPointRecurser<T> a{{}, Top.T0, Mid, Top.Depth + 1}, b{{}, Mid, Top.T1, Top.Depth + 1};
                Top.Seg.SplitToSubSegs(&a.Seg, &b.Seg, 0.5f);
                // The half nearer p goes on top, so it is searched first and prunes more.
                if ((p - Top.Seg.P3).LengthSq() > (p - Top.Seg.P0).LengthSq()) {
                    Stack.Add(b);
                    Stack.Add(a);
                } else {
                    Stack.Add(a);
                    Stack.Add(b);
                }
                continue;
            }
            cSeg Chord;
            Chord.SetFromEnds(Top.Seg.P0, Top.Seg.P3, cMath::Epsilon);
            const cSeg::Projection Pr = Chord.ProjectPoint(0x30, p);
            const float d = (p - Pr.Point).LengthSq();
            if (d < Best) {
                Best = d;
                // The projection's T runs on past a clamped end; the point found is the end.
                const float u = Pr.T < 0.0f ? 0.0f : (Pr.T > 1.0f ? 1.0f : Pr.T);
                Result = Top.T0 + u * (Top.T1 - Top.T0);
            }
        }
        if (DistSq) *DistSq = Best;
        return Result;
    }

    // The chord P0-P3 as a segment: the projection parameter of p on it (not clamped, so it
    // may lie outside [0, 1]); DistSq (when not null) receives the squared distance to the
    // projected point clamped to the chord. A chord shorter than cMath::Epsilon gives 0 and
    // the distance to P0. A cheap estimate for cVec3 segments.
    float CalcClosestPointParameterLinear(const T &p, float *DistSq) const {
        cSeg Chord;
        Chord.SetFromEnds(P0, P3, cMath::Epsilon);
        const cSeg::Projection Pr = Chord.ProjectPoint(0x30, p);
        if (DistSq) *DistSq = (p - Pr.Point).LengthSq();
        return Pr.T;
    }

    // The parameter at arc length Length from P0, measured on the same samples as
    // CalcLength(0, 1, Step) and interpolated linearly inside the step that reaches it.
    // Length <= 0 gives 0; a length the samples never reach gives 1, and so does a Step that
    // is not positive, which could never walk the curve.
    float CalcParameterForLength(float Length, float Step) const {
        if (!(Length > 0.0f)) return 0.0f;
        if (!(Step > 0.0f)) return 1.0f;
        float Sum = 0.0f, tPrev = 0.0f;
        T Prev = GetValue(0.0f);
        for (float t = Step; t <= 1.0f; t += Step) {
            const T Cur = GetValue(t);
            const float Next = Sum + (Cur - Prev).Length();
            if (Next >= Length) {
                // Next >= Length > Sum, so the step has a length.
                float f = (Length - Sum) / (Next - Sum);
                f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
                return tPrev + (t - tPrev) * f;
            }
            Sum = Next;
            tPrev = t;
            Prev = Cur;
        }
        return 1.0f;
    }

private:
    static T Lerp(const T &a, const T &b, float t) { return a + (b - a) * t; }
};

} // namespace comms
