// Editing a voxel curve set with the mouse: picking points and segments, adding, inserting
// and appending points, the radius drag and the per-frame rebuild.
#include "app/MC/prims/SplineBox.h"

#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/prims/PrimSettings.h"
#include "app/core/AABoundBox.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/ScreenProjection.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "comms/core/cPlane.h"
#include "comms/core/cSeg.h"
#include "comms/render/cViewer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

using comms::cSeg;
using comms::cVec2;
using comms::cVec3;

namespace splineedit {

// Turns mouse input into edits of a curve set and rebuilds what changed. AddScreenPoint first
// tries to select a point with Pick, then to insert one through CheckInsertPossibility, and
// otherwise moves or appends the end of the current curve. OnRmb starts a radius drag that Process
// carries on, and Update runs Process, rebuilds curves marked Dirty and grows the shared dirty
// rectangle. CurCurve and CurPoint carry the selection between these calls and may be out of
// range, so they are checked before they index anything.
constexpr int MouseRight = 2;
// Lines makes the cSeg queries treat their segments as unbounded, so Pick has to test for itself
// whether a hit lies between the two points. FirstIsSegment bounds the curve chord but not the
// pick ray.
constexpr cSeg::ConsiderAs Lines = 0, FirstIsSegment = 0x30;

float MeanRadius(const SplineVertex &v) { return (v.Radius.x + v.Radius.y + v.Radius.z) / 3; }

cVec3 ViewDir() {
    const comms::cViewer *v = GetViewer();
    return v != nullptr ? v->m_Forward : cVec3::AxisNegZ;
}

cVec2 CursorPos() { return cVec2(float(Widgets::MouseX), float(Widgets::MouseY)); }

cSeg SegOf(const cVec3 &a, const cVec3 &b) {
    cSeg s;
    s.SetFromEnds(a, b, comms::cMath::Epsilon);
    return s;
}

// Grows r by o; an empty r becomes o.
void GrowRect(Rct &r, const Rct &o) {
    if (r.w <= 0 || r.h <= 0) {
        r = o;
        return;
    }
    const float Right = std::max(r.x + r.w, o.x + o.w), Top = std::max(r.y + r.h, o.y + o.h);
    r.x = std::min(r.x, o.x);
    r.y = std::min(r.y, o.y);
    r.w = Right - r.x;
    r.h = Top - r.y;
}

} // namespace splineedit

// Intersects the pick ray with the plane through Ref that faces the viewer, so the result lies at
// the same view depth as Ref. If the ray misses the plane within its 40000 units, Ref itself comes
// back.
cVec3 GetScreenPointPos(const cVec3 &Ref, float x, float y) {
    const cVec3 Dir = splineedit::ViewDir();
    const comms::cPlane Plane(Dir, -cVec3::Dot(Dir, Ref));
    const cSeg Ray = IRS->GetPickRay(cVec2(x, y));
    cVec3 Hit;
    if (Plane.SegIntersection(Ray.A, Ray.A + Ray.Dir * 40000.0f, &Hit)) {
        return Hit;
    }
    return Ref;
}

// CurvInvertShiftAction swaps the meaning of Shift: with it set, segments are picked while Shift
// is up. Rotate mode forces segments whatever Shift does.
bool CurveSegmentMode() {
    return PrimSettings::cmRotateMode || (_SHIFT() != 0) != PrimSettings::CurvInvertShiftAction;
}

// Among the candidates within reach of the ray, the one with the smallest depth along the view
// direction wins, not the one closest to the ray. Result.Point stays -1 in segment mode, NearEnd
// and FarEnd are written only on a segment hit, and Exclude affects points only.
bool SplineBox::Pick(CurvPickResult &Result, cVec2 s, int Exclude) {
    const cSeg Ray = IRS->GetPickRay(s);
    const cVec3 Dir = splineedit::ViewDir();
    Result.OnSegment = false;
    Result.Point = -1;
    const int np = Points.Count();
    float Best = FLT_MAX;
    if (CurveSegmentMode()) {
        for (int ci = 0; ci < Curves.Count(); ci++) {
            const SplineCurve &c = *Curves[ci];
            for (int i = 1; i < c.Attribs.Count(); i++) {
                const int ia = c.Attribs[i].PointIndex, ib = c.Attribs[i - 1].PointIndex;
                if (ia >= np || ib >= np) continue;
                const cVec3 A = Points[ia].Pos, B = Points[ib].Pos;
                if (A == B) continue;
                cVec3 P, Q;
                cSeg::ClosestPoints(splineedit::Lines, splineedit::SegOf(A, B), Ray, P, Q);
                const float w = cVec3::Dot(P - A, B - A) / (B - A).LengthSq();
                if (!(w >= 0 && w <= 1)) continue;
                // The reach blends the mean radii of both ends by w: with radii 2 at A and 6 at B,
                // w = 0.25 allows 0.75 * 2 + 0.25 * 6 = 3.
                if (!((P - Q).Length() < (1 - w) * splineedit::MeanRadius(Points[ia]) + w * splineedit::MeanRadius(Points[ib]))) continue;
                const float Depth = cVec3::Dot(Dir, P);
                if (Depth < Best) {
                    Best = Depth;
                    Result.OnSegment = true;
                    Result.NearEnd = w < 0.5f ? ia : ib;
                    Result.FarEnd = w < 0.5f ? ib : ia;
                }
            }
        }
        return Result.OnSegment;
    }
    for (int i = 0; i < np; i++) {
        if (i == Exclude) continue;
        const SplineVertex &v = Points[i];
        // The factor 1.25 matches the spheres drawn by SplineBox::Render, so what can be picked is
        // what the user sees.
        if (!(cSeg::Distance(splineedit::Lines, Ray, v.Pos) < 1.25f * splineedit::MeanRadius(v))) continue;
        const float Depth = cVec3::Dot(Dir, v.Pos);
        if (Depth < Best) {
            Best = Depth;
            Result.Point = i;
        }
    }
    return Result.Point >= 0;
}

// Finds the spot on a curve where a click would insert a point and fills Info with the attributes
// and radius interpolated there. Selection has priority: a point under the cursor makes it return
// false. Info may be overwritten even then the result is false, so use it only on true.
bool SplineBox::CheckInsertPossibility(SplineInsertInfo &Info, bool OnlyCurrent) {
    if (CurveSegmentMode()) return false;
    CurvPickResult Hit;
    if (Pick(Hit, splineedit::CursorPos(), -1)) return false;
    const cSeg Ray = IRS->GetPickRay(splineedit::CursorPos());
    float Best = 1000;
    bool Result = false;
    const int First = OnlyCurrent ? CurCurve : 0;
    const int End = OnlyCurrent ? CurCurve + 1 : Curves.Count();
    if (First < 0 || End > Curves.Count()) return false;
    for (int ci = First; ci < End; ci++) {
        SplineCurve &c = *Curves[ci];
        const int n = c.Attribs.Count();
        float t0 = 0;
        for (int si = 0; si < c.Bezier.Segments.Count(); si++) {
            const auto &Sg = c.Bezier.Segments[si];
            // t0 moves on before the distance test can skip the segment, so the next segment still
            // starts at the right time.
            const float Start = t0;
            t0 = Sg.Time;
            // With the sphere enclosing the segment, this is a lower bound on its distance to the
            // ray; segments that cannot beat Best skip the chord search.
            if (!(cSeg::Distance(splineedit::Lines, Ray, Sg.Sphere.Center) - Sg.Sphere.Radius < Best)) continue;
            // Coarse: 8 chords; then 8 finer chords over the kept one.
            int Kept = -1;
            float Coarse = Best;
            for (int k = 0; k < 8; k++) {
                const cVec3 a = Sg.Seg.GetValue(float(k) / 8), b = Sg.Seg.GetValue(float(k + 1) / 8);
                if (!((b - a).Length() > 0.0001f)) continue;
                const float d = cSeg::Distance(splineedit::FirstIsSegment, splineedit::SegOf(a, b), Ray);
                if (d < Coarse) {
                    Coarse = d;
                    Kept = k;
                }
            }
            if (Kept < 0) continue;
            float Fine = Best, g = 0;
            cVec3 OnChord;
            bool Found = false;
            for (int k = 0; k < 8; k++) {
                // Each fine chord covers 1/64 of the segment, starting at the kept coarse chord.
                // Kept = 3 and k = 4 give u0 = 0.4375 and u1 = 0.453125.
                const float u0 = float(Kept) / 8 + float(k) / 64, u1 = u0 + 1.0f / 64;
                const cVec3 a = Sg.Seg.GetValue(u0), b = Sg.Seg.GetValue(u1);
                if (!((b - a).Length() > 0.0001f)) continue;
                cVec3 p1, p2;
                cSeg::ClosestPoints(splineedit::FirstIsSegment, splineedit::SegOf(a, b), Ray, p1, p2);
                const float d = (p1 - p2).Length();
                if (d < Fine) {
                    Fine = d;
                    OnChord = p1;
                    g = u1;
                    Found = true;
                }
            }
            if (!Found || n == 0) continue;
            // The modulo lets the closing segment of a closed curve join the last attribute to the
            // first: with n = 4, segment 3 gives sa = 3 and sb = 0.
            const int sa = si % n, sb = (sa + 1) % n;
            const VertAttrib &a = c.Attribs[sa], &b = c.Attribs[sb];
            if (a.PointIndex >= Points.Count() || b.PointIndex >= Points.Count()) continue;
            Info.Segment = sa;
            Info.Curve = ci;
            Info.Time = Start + (Sg.Time - Start) * g;
            Info.Pos = OnChord;
            Info.Distance = Fine;
            Info.Attrib = VertAttrib{};
            for (int j = 0; j < 3; j++) {
                Info.Attrib.Angles[j] = (1 - g) * a.Angles[j] + g * b.Angles[j];
            }
            Info.Attrib.Scale = a.Scale * (1 - g) + b.Scale * g;
            Info.Attrib.Up = cVec3(0, 0, 0);
            Info.Attrib.Tangent = cVec3(0, 0, 0);
            Info.Radius = Points[a.PointIndex].Radius * (1 - g) + Points[b.PointIndex].Radius * g;
            Best = Fine;
            if (Fine < Info.Radius.x) Result = true;
        }
    }
    return Result;
}

void SplineBox::AddScreenPoint(float r, bool KeepPlane, const cVec3 *Up) {
    if (Curves.Count() == 0 && AddCurve() < 0) return;
    if (CurCurve < 0 || CurCurve >= Curves.Count()) CurCurve = Curves.Count() - 1;
    const int nc = Curves[CurCurve]->Attribs.Count();
    cVec3 N;
    // KeepPlane ignores the surface hit once the curve has an attribute, so later points stay in
    // the view plane of the reference point.
    if (PMS.LastPick.Hit && !(KeepPlane && nc > 0)) {
        N = PMS.LastPick.Point;
    } else {
        N = GetScreenPointPos(ReferencePoint(), float(Widgets::MouseX), float(Widgets::MouseY));
        SnapPointToSymmPlane(N);
        PMS.LastPick.Point = N;
        PMS.LastPick.Hit = true;
        PMS.LastPick.Face = -1;
    }
    CurvPickResult Hit;
    // Selection needs a StrokeStep of 0; a stroke goes on past this step. In segment mode a hit
    // leaves Hit.Point at -1, so the click clears CurPoint and adds nothing.
    if (StrokeStep == 0 && Pick(Hit, splineedit::CursorPos(), -1)) {
        CurPoint = Hit.Point;
        if (CurPoint >= 0) {
            for (int i = 0; i < Curves.Count(); i++) {
                const SplineCurve &c = *Curves[i];
                bool Uses = false;
                for (int j = 0; j < c.Attribs.Count() && !Uses; j++) Uses = c.Attribs[j].PointIndex == CurPoint;
                if (Uses) {
                    CurCurve = i;
                    break;
                }
            }
        }
        return;
    }
    SplineInsertInfo Info;
    if (CheckInsertPossibility(Info, false)) {
        CurCurve = Info.Curve;
        const int p = AddPoint(Info.Pos, Info.Radius);
        if (p < 0) return;
        VertAttrib a = Info.Attrib;
        a.PointIndex = uint16_t(p);
        a.Flags = PrimSettings::JaggedLineByDefault ? VertAttrib::Sharp : 0;
        SplineCurve &c = *Curves[CurCurve];
        c.Attribs.Insert(Info.Segment + 1, a);
        c.Dirty = true;
        DragState = 3;
        CurPoint = p;
        return;
    }
    SplineCurve &c = *Curves[CurCurve];
    // The last point of a stroke follows the cursor until it is StrokeStep away from the point
    // before it. With a step of 10 and that point at 0, a cursor at 7 moves the last point to 7,
    // while one at 12 adds a new point. A step of 0 makes the test fail, so the click appends.
    if (nc >= 2 && c.Attribs[nc - 2].PointIndex < Points.Count() && c.Attribs[nc - 1].PointIndex < Points.Count() &&
        (N - Points[c.Attribs[nc - 2].PointIndex].Pos).Length() < StrokeStep) {
        SplineVertex &Last = Points[c.Attribs[nc - 1].PointIndex];
        Last.Pos = N;
        Last.Radius = cVec3(r, r, r);
        c.Dirty = true;
        return;
    }
    const int p = AddPoint(N, cVec3(r, r, r));
    if (p < 0) return;
    // AddPointToCurve reads CurPoint to decide where the point goes, so the selection may be
    // cleared only after the call.
    AddPointToCurve(CurCurve, p, Up);
    CurPoint = -1;
}

cVec3 SplineBox::ReferencePoint() const {
    if (CurCurve < 0 || CurCurve >= Curves.Count()) return cVec3(0, 0, 0);
    const SplineCurve &c = *Curves[CurCurve];
    if (c.Attribs.Count() == 0) return cVec3(0, 0, 0);
    if (CurPoint >= 0 && CurPoint < Points.Count()) return Points[CurPoint].Pos;
    const int Last = c.Attribs[c.Attribs.Count() - 1].PointIndex;
    return Last < Points.Count() ? Points[Last].Pos : cVec3(0, 0, 0);
}

// The selected point decides the place: if it is the first of the current curve, p goes in front;
// if it is an inner one, a new curve starts that shares it; otherwise p is appended. A p that
// repeats the last attribute's point is dropped.
void SplineBox::AddPointToCurve(int c, int p, const cVec3 *Up) {
    if (c < 0 || c >= Curves.Count() || p < 0 || p >= Points.Count()) return;
    auto Make = [this, Up](int Point) {
        VertAttrib a;
        a.PointIndex = uint16_t(Point);
        a.Flags = SharpByDefault ? VertAttrib::Sharp : 0;
        if (Up != nullptr) {
            a.Up = *Up;
            a.Flags |= VertAttrib::OwnUp;
        }
        return a;
    };
    int b = -1, Count = 0;
    if (CurCurve >= 0 && CurCurve < Curves.Count()) {
        const SplineCurve &Cur = *Curves[CurCurve];
        Count = Cur.Attribs.Count();
        for (int i = 0; i < Count; i++) {
            if (Cur.Attribs[i].PointIndex == CurPoint) b = i;
        }
    }
    bool Front = b == 0;
    if (b > 0 && b < Count - 1) {
        const int Branch = AddCurve();
        if (Branch < 0) return;
        c = Branch;
        Curves[c]->Attribs.Add(Make(CurPoint));
        Front = false;
    }
    SplineCurve &Target = *Curves[c];
    const int n = Target.Attribs.Count();
    if (n > 0 && Target.Attribs[n - 1].PointIndex == p) return;
    if (Front) {
        Target.Attribs.Insert(0, Make(p));
    } else {
        Target.Attribs.Add(Make(p));
    }
    Target.Dirty = true;
}

// The point gets unit radius and the size goes into the attribute's Scale, with Depth affecting z
// only.
void SplineBox::AddScreenPoint2(const cVec3 &P, float r, float Depth, const cVec3 &Normal) {
    if (Curves.Count() == 0 && AddCurve() < 0) return;
    if (CurCurve < 0 || CurCurve >= Curves.Count()) CurCurve = Curves.Count() - 1;
    const int p = AddPoint(P, cVec3(1, 1, 1));
    if (p < 0) return;
    VertAttrib a;
    a.PointIndex = uint16_t(p);
    a.Up = Normal;
    a.Scale = cVec3(r, r, r * Depth);
    SplineCurve &c = *Curves[CurCurve];
    c.Attribs.Add(a);
    c.Dirty = true;
    c.SurfaceStrip = true;
}

cVec3 SplineBox::GetNextFreePickPoint() {
    if (PMS.LastPick.Hit) return PMS.LastPick.Point;
    if (Curves.Count() > 0 && (CurCurve < 0 || CurCurve >= Curves.Count())) CurCurve = Curves.Count() - 1;
    cVec3 N = GetScreenPointPos(ReferencePoint(), float(Widgets::MouseX), float(Widgets::MouseY));
    SnapPointToSymmPlane(N);
    return N;
}

void SplineBox::OnRmb() {
    CurPoint = -1;
    CurvPickResult Hit;
    if (!Pick(Hit, splineedit::CursorPos(), -1) || Hit.Point < 0) return;
    CurPoint = Hit.Point;
    Volume_Undo::Drop(nullptr, nullptr);
    RadiusDrag = true;
    RadiusDragStart = cVec3(float(Widgets::MouseX), float(Widgets::MouseY), 0);
    DragState = 1;
    const cVec3 S = GetWorldToScreenSpace(Points[CurPoint].Pos);
    const float d = std::hypot(S.x - float(Widgets::MouseX), S.y - float(Widgets::MouseY));
    RadiusDragLast = d == 0 ? 1 : d;
}

void SplineBox::Process() {
    if (!Widgets::lPressed && _KEY(splineedit::MouseRight) == 0) RadiusDrag = false;
    if (CurPoint < 0 || CurPoint >= Points.Count()) {
        CurPoint = -1;
        return;
    }
    if (!RadiusDrag) return;
    SplineVertex &v = Points[CurPoint];
    const cVec3 S = GetWorldToScreenSpace(v.Pos);
    cVec2 u(RadiusDragStart.x - S.x, RadiusDragStart.y - S.y);
    const float ul = std::hypot(u.x, u.y);
    u = ul > 0 ? cVec2(u.x / ul, u.y / ul) : cVec2(0, 0);
    const float d = (float(Widgets::MouseX) - S.x) * u.x + (float(Widgets::MouseY) - S.y) * u.y;
    // The exponential keeps a positive radius positive and makes the result depend on the
    // distances, not on the number of frames: going from 40 to 120 pixels out scales it by exp(80
    // / 80), about 2.72, and going back restores it.
    v.Radius = v.Radius * std::exp((d - RadiusDragLast) / 80);
    RadiusDragLast = d;
    SetPointPos(CurPoint, v.Pos, false);
}

void SplineBox::Update() {
    Process();
    CoarsePreview = true;
    for (int i = 0; i < Curves.Count(); i++) {
        SplineCurve &c = *Curves[i];
        if (c.GenMesh != nullptr) {
            // The old mesh's area is added before the rebuild, because it must be redrawn where
            // the new mesh no longer covers it.
            const Rct r = c.GetAB();
            if (r.w > 0) splineedit::GrowRect(VolumeObject::DirtRect, r);
        }
        if (c.Dirty) {
            c.CreateTempStructures(*this);
            c.Dirty = false;
            const Rct r = c.GetAB();
            if (r.w > 0) splineedit::GrowRect(VolumeObject::DirtRect, r);
        }
    }
    for (int i = 0; i < Points.Count(); i++) {
        const SplineVertex &v = Points[i];
        const Rct r = GetABRct(AABoundBox{v.Pos - v.Radius, v.Pos + v.Radius}, false);
        if (r.w > 0) splineedit::GrowRect(VolumeObject::DirtRect, r);
    }
}
