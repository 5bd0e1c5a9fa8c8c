// comms::cSplineBezier<T>: a chain of cubic Bezier segments through a list of knots, with a
// global curve parameter, cumulative arc lengths, bounding volumes and a closest-point
// search. T is cVec2 or cVec3 (the closest-point search cVec3 only). The spline owns its
// segments; Update must follow any direct change of them. One thread at a time.
#pragma once

#include "comms/core/cSegBezier.h"
#include "comms/core/cSphere.h"

namespace comms {

struct cSplineBezierClosestPointRef {
    int Index;     // a segment
    float DistSq;  // a lower bound of the squared distance to it

    // Ascending by DistSq, for cList::Sort.
    static int Cmp(const cSplineBezierClosestPointRef *x, const cSplineBezierClosestPointRef *y) {
        if (x->DistSq > y->DistSq) return 1;
        if (x->DistSq < y->DistSq) return -1;
        return 0;
    }
};

template <class T> class cSplineBezier {
public:
    struct Knot {
        T Pos;
        float Time;     // the global curve parameter here
        bool Sharp;     // a corner: each side's tangent uses only that side's neighbour
        bool Averaged;  // the curve passes near the knot rather than through it
    };
    enum eEnds { Open = 0, Closed = 1 };  // a closed curve repeats its first knot last
    struct Segment {
        cSegBezier<T> Seg;
        float Time;       // the global parameter at the segment's end
        cSphere Sphere;   // bounds the four control points
        float ArcLength;  // length from the curve's start to this segment's end
    };
    struct Place {
        int Index;    // the segment
        float Local;  // 0 to 1 within it
    };

    float AverageWeight = 0.0f;  // weight of an Averaged knot against its two neighbours
    cList<Segment> Segments;
    cBounds Bounds = cBounds::Empty;
    eEnds Ends = Open;

    // Rebuilds the spline through Count knots (Count - 1 segments) with Catmull-Rom tangents
    // at inner knots and the full chord at open ends and Sharp knots. Fewer than two knots
    // give an empty spline.
    void SetFromKnots(const Knot *Knots, int Count, eEnds NewEnds) {
        Ends = NewEnds;
        Segments.Free();
        const int n = Count - 1;
        if (n < 1) {
            Bounds = cBounds::Empty;
            return;
        }
        Segments.SetCount(n, Segment{});
        if (Segments.Count() != n) {  // out of memory
            Segments.Free();
            Bounds = cBounds::Empty;
            return;
        }
        const bool IsClosed = NewEnds == Closed;
        auto Wrap = [Count, IsClosed](int i) {
            if (i < 0) return IsClosed ? Count - 2 : 0;
            if (i >= Count) return IsClosed ? 1 : Count - 1;
            return i;
        };
        const float AvgScale = 1.0f / (AverageWeight + 2.0f);
        for (int k = 0; k < n; k++) {
            const Knot &K0 = Knots[k], &K1 = Knots[k + 1];
            const int pk = K0.Sharp ? k : Wrap(k - 1);
            T T0 = (K1.Pos - Knots[pk].Pos) * 0.5f;
            if (K0.Sharp || (!IsClosed && k == 0)) T0 = T0 * 2.0f;
            const int nk = K1.Sharp ? k + 1 : Wrap(k + 2);
            T T1 = (Knots[nk].Pos - K0.Pos) * 0.5f;
            if (K1.Sharp || (!IsClosed && k + 2 == Count)) T1 = T1 * 2.0f;
            T S = K0.Pos, E = K1.Pos;
            if (K0.Averaged) S = (K0.Pos * AverageWeight + Knots[pk].Pos + K1.Pos) * AvgScale;
            if (K1.Averaged) E = (K1.Pos * AverageWeight + Knots[nk].Pos + K0.Pos) * AvgScale;
            Segments[k].Seg.SetFromEnds(S, T0, E, T1);
            Segments[k].Time = K1.Time;
        }
        Update();
    }

    // Recomputes every segment's Sphere and ArcLength and the spline's Bounds.
    void Update() {
        if (Segments.IsEmpty()) return;
        Bounds = cBounds::Empty;
        float Arc = 0.0f;
        for (Segment &Sg : Segments) {
            const T Ctrl[4] = {Sg.Seg.P0, Sg.Seg.P1, Sg.Seg.P2, Sg.Seg.P3};
            const cBounds b = cBounds::FromPoints(Ctrl, 4);
            Bounds.Add(b.Min);
            Bounds.Add(b.Max);
            Sg.Sphere = cSphere::FromPoints(Ctrl, 4);
            Arc += Sg.Seg.CalcLength(0.0f, 1.0f, 0.01f);
            Sg.ArcLength = Arc;
        }
    }

    // The segment and local parameter of a global parameter. The first segment starts at 0;
    // times past the last segment's end give the last segment with Local 1; no segments
    // give (0, 0).
    Place GetPlaceByTime(float Time) const {
        const int n = Segments.Count();
        if (n == 0) return Place{0, 0.0f};
        int k = 0;
        while (k < n && Segments[k].Time < Time) k++;
        if (k == n) return Place{n - 1, 1.0f};
        const float Prev = k > 0 ? Segments[k - 1].Time : 0.0f;
        float Local = (Time - Prev) / (Segments[k].Time - Prev);
        if (!(Local >= 0.0f)) Local = 0.0f;  // also a zero span (NaN)
        if (Local > 1.0f) Local = 1.0f;
        return Place{k, Local};
    }

    // Needs at least one segment.
    T GetValue(float Time) const {
        const Place P = GetPlaceByTime(Time);
        return Segments[P.Index].Seg.GetValue(P.Local);
    }

    // The derivative with respect to the global parameter. Needs at least one segment.
    T GetDerivativeGlobal(const Place &P) const {
        const float Prev = P.Index > 0 ? Segments[P.Index - 1].Time : 0.0f;
        return Segments[P.Index].Seg.Get1stDerivative(P.Local) * (1.0f / (Segments[P.Index].Time - Prev));
    }
    T GetDerivativeGlobal(float Time) const { return GetDerivativeGlobal(GetPlaceByTime(Time)); }
    // The derivative of the segment holding Time at its local parameter, not scaled to the
    // global one. Needs at least one segment.
    T GetDerivativeLocal(float Time) const {
        const Place P = GetPlaceByTime(Time);
        return Segments[P.Index].Seg.Get1stDerivative(P.Local);
    }

    // The place of the curve point nearest p; segments are searched nearest bounding sphere
    // first and skipped once they cannot beat the best so far. (0, 0) without segments.
    Place CalcClosestPointPlaceAccurate(const T &p, float ToleranceSq) const {
        cList<cSplineBezierClosestPointRef> Refs;
        for (int k = 0; k < Segments.Count(); k++) {
            const cSphere &s = Segments[k].Sphere;
            float d = (p - s.Center).Length() - s.Radius;
            if (d < 0.0f) d = 0.0f;
            Refs.Add(cSplineBezierClosestPointRef{k, d * d});
        }
        Refs.Sort(cSplineBezierClosestPointRef::Cmp);
        float Best = cMath::FloatMaxValue;
        Place Result{0, 0.0f};
        for (const cSplineBezierClosestPointRef &r : Refs) {
            if (!(r.DistSq < Best)) break;
            float d;
            const float t = Segments[r.Index].Seg.CalcClosestPointParameterAccurate(p, ToleranceSq, &d);
            if (d < Best) {
                Best = d;
                Result = Place{r.Index, t};
            }
        }
        return Result;
    }
};

} // namespace comms
