// The shared selection state, the spline through the selection points, their text form and
// undo record, the hand-over to the tool, and the weights of a screen point by selection mode.
#include "app/tools/SelectionShapes.h"

#include "app/core/BinStream.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/xmlQuote.h"
#include "app/tools/BasicTool.h"
#include "app/tools/CurveBuffer.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SurfaceModificator.h"
#include "comms/core/cSplineBezier.h"
#include "comms/core/cCoreHooks.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

using comms::cVec2;
using comms::cVec3;

DynArray<OneSelPoint, 15> GeneralPen::SelPoints;
CurveBuffer GeneralPen::CurvBuff;
ZChecker GeneralPen::ZCheck;
// Despite its name this also switches the rounding of the signed weights for the rectangle and the
// ellipse, in PointWeightInRctSigned and GetSelWeightSigned.
bool AllowRoundingInCurveBuffer = true;
BaseWidget *SplineMenuTmb = nullptr;
char splTemp[1024] = "";

bool BasicTool::splAddMode = true;
bool BasicTool::splEditMode = false;
bool BasicTool::splTrnMode = false;
int BasicTool::SelCurvePoint = -1;
int BasicTool::splTrnSelModeIndex = -1;
int BasicTool::splTrnCurModeIndex = -1;
cVec2 BasicTool::splGizmoCenter(0.0f, 0.0f);
bool BasicTool::ShowNumbersNearSpline = false;

// ---- the text form

void SplinePoint::RegisterMembers() {
    using namespace recordmembers;
    // A second call must not register the members again, so it leaves here.
    if (Registered(this)) {
        return;
    }
    Member<_float>(this, x, "x");
    Member<_float>(this, y, "y");
    Member<_bool>(this, Sharp, "Sharp");
    Member<_bool>(this, BSpline, "BSpline");
    Member<_bool>(this, OnSurface, "OnSurface");
    HiddenMember<_bool>(this, LastPoint, "LastPoint");
    BaseClass::InvisibleMode = true;
    Member<_float>(this, sx, "sx", nullptr, 1);
    BaseClass::InvisibleMode = true;
    Member<_float>(this, sy, "sy", nullptr, 1);
    BaseClass::InvisibleMode = true;
    Member<_float>(this, sz, "sz", nullptr, 1);
}

void SplineGrabber::RegisterMembers() {
    using namespace recordmembers;
    if (!Registered(this)) {
        Member<ClassArray<SplinePoint>>(this, pts, "pts");
        BaseClass::StaticMode = true;
        // Bound to the pen's static flag, not to a copy in the grabber, so loading any grabber
        // changes the pen's flag at once. RestoreSelPts relies on this and saves the old value
        // first.
        Member<_bool>(this, GeneralPen::BSpilnes, "BSplines");
    }
    // Outside the guard on purpose: the parent is this very object, so it is set on every call,
    // even when the members are already registered.
    pts.SetParent(this);
}

namespace {

// Loading makes the points by class name, so the class must be known first.
void RegisterPointClass() {
    SplinePoint *Temp = new SplinePoint;
    reg_class(Temp, nullptr);
    delete Temp;
}

} // namespace

// Copies the points into a temporary grabber, saves that as XML and writes the bare characters. No
// length and no terminator go out, so the text must be the last thing in the stream: RestoreSelPts
// takes everything that is left.
void GeneralPen::StoreSelPts(BinStream &Out) {
    RegisterPointClass();
    SplineGrabber g;
    g.RegisterMembers();
    for (int k = 0; k < SelPoints.Count(); k++) {
        const OneSelPoint &p = SelPoints[k];
        SplinePoint *s = new SplinePoint;
        s->x = p.x;
        s->y = p.y;
        s->Sharp = p.Sharp;
        s->BSpline = p.BSpline;
        s->OnSurface = p.OnSurface;
        s->LastPoint = p.LastPoint;
        s->sx = p.sx;
        s->sy = p.sy;
        s->sz = p.sz;
        g.pts.Add(s);
        s->SetParent(&g.pts);
    }
    xmlQuote Root(g.GetClassName());
    g.Save(Root, &g);
    DString Text;
    Root.GetXMLSource(&Text, 0);
    Out.Write(Text.cpchar(), unsigned(Text.Length()));
}

// Replaces SelPoints only after the whole text has been read and parsed; each failure returns
// false with the points and the BSpline flag as they were.
bool GeneralPen::RestoreSelPts(BinStream &In) {
    RegisterPointClass();
    // A negative BytesLeft counts as unknown, and the size minus the read position is used
    // instead.
    const int64_t Left = In.BytesLeft() >= 0 ? In.BytesLeft() : int64_t(In.Size()) - In.GetReadPos();
    std::string Text;
    try {
        Text.resize(size_t(std::max<int64_t>(Left, 0)));
    } catch (const std::bad_alloc &) {
        comms::CoreWarning("Selection points: no memory for %lld bytes of text; the points are kept",
                             static_cast<long long>(Left));
        return false;
    }
    if (!Text.empty() && In.Read(Text.data(), unsigned(Text.size())) != Text.size()) {
        comms::CoreWarning("Selection points: the text is cut short; the points are kept");
        return false;
    }
    // Parsed into a grabber of its own first, so that a damaged text keeps the points on screen.
    // The flag is bound to the pen's, so it is put back when the text fails.
    const bool OldFlag = BSpilnes;
    SplineGrabber g;
    g.RegisterMembers();
    xmlQuote Root;
    ErrorPager Errors;
    // The order matters. Load gets a C string and would stop at an embedded zero, so such a text
    // is refused first. The root must carry the grabber's class name, and g.Load, the step that
    // can write the bound flag, runs last.
    const bool Parsed = Text.find('\0') == std::string::npos && Root.Load(Text.c_str()) > 0 &&
                        std::string(Root.GetQuoteName()) == g.GetClassName() && g.Load(Root, &g, &Errors);
    if (!Parsed) {
        BSpilnes = OldFlag;
        comms::CoreWarning("Selection points: the text does not parse as a SplineGrabber; the points are kept");
        return false;
    }
    SelPoints.Clear();
    for (int k = 0; k < g.pts.Count(); k++) {
        const SplinePoint *s = g.pts[k];
        if (s == nullptr) {
            continue;
        }
        OneSelPoint p;
        p.x = s->x;
        p.y = s->y;
        p.Sharp = s->Sharp;
        p.BSpline = s->BSpline;
        p.OnSurface = s->OnSurface;
        p.LastPoint = s->LastPoint;
        p.sx = s->sx;
        p.sy = s->sy;
        p.sz = s->sz;
        SelPoints.Add(p);
    }
    // Only ever switched on here. Restoring an empty list clears the points but leaves the flag as
    // it was.
    if (SelPoints.Count() > 0) {
        HaveRectSelection = true;
    }
    return true;
}

// ---- the undo record

unsigned int SelCurveUndo::GetMagic() { return BinTag("SCUN"); }

// The read position must already be past the tag that Drop writes, since all remaining bytes are
// taken as text. A damaged record leaves the current points in place.
void SelCurveUndo::Undo(BinStream &In) { GeneralPen::RestoreSelPts(In); }

void SelCurveUndo::Drop() {
    MemoryBinStream s;
    s.WriteDWORD(BinTag("SCUN"));
    GeneralPen::StoreSelPts(s);
    UndoMaster::SaveUndoInfo(s);
}

void SelCurveUndo_Install() {
    UndoMaster::InstallKind(17, [] { return static_cast<BasicUndoMaker *>(new SelCurveUndo); });
}

// ---- the spline

namespace {

// Position, width and height as stored. The sizes can be negative until HandOverStart turns them
// round, and PointWeightInRct gives 0 everywhere for such a rectangle.
Rct SelectionRect() {
    const float *r = GeneralPen::RectSelection;
    return Rct{r[0], r[1], r[2], r[3]};
}

using SP = GeneralPen;

// Outlines longer than this (points from a damaged file, or far off screen) are not sampled:
// the sample count and the running lengths must fit an int, and the samples memory.
constexpr float MaxSplineLength = 1e7f;

// The closed length, and the point count without a last point that repeats the first.
float ClosedLength(const DynArray<OneSelPoint, 15> &P, int &n) {
    n = P.Count();
    float L = 0.0f, Closing = 0.0f;
    for (int k = 1; k <= n; k++) {
        // The last step, k == n, wraps to the first point and so measures the closing side.
        const OneSelPoint &a = P[k - 1], &b = P[k < n ? k : 0];
        const float d = std::hypot(b.x - a.x, b.y - a.y);
        L += d;
        Closing = d;
    }
    // A zero closing side means the last point repeats the first. For (0,0), (10,0), (10,10),
    // (0,0) the length is about 34.14 and n drops from 4 to 3. A single point gives length 0 and n
    // = 0, which the callers refuse.
    if (n > 0 && Closing == 0.0f) {
        n--;
    }
    return L;
}

// The knots through the first n points (index 0 again at l = n), with integer running lengths.
// ForceFirst makes the first point a knot whatever its distance to the next.
template <class T> int CollectKnots(const DynArray<OneSelPoint, 15> &P, int n, float L, bool ForceFirst,
                                    typename comms::cSplineBezier<T>::Knot *Out) {
    int Count = 0;
    int s = 0;
    // Runs to n inclusive to add the closing knot, so Out needs room for n + 1 knots.
    for (int l = 0; l <= n; l++) {
        const OneSelPoint &p = P[l < n ? l : 0];
        const OneSelPoint &q = P[l < n ? (l + 1) % n : (n > 1 ? 1 : 0)];
        const float d = std::hypot(q.x - p.x, q.y - p.y);
        // A point within 5 pixels of its successor is left out as a knot, which keeps crowded
        // points from bending the curve. The closing knot is always kept.
        if (d > 5.0f || (ForceFirst && l == 0) || l == n) {
            typename comms::cSplineBezier<T>::Knot &K = Out[Count++];
            K.Pos = T();
            K.Pos.x = p.x;
            K.Pos.y = p.y;
            // L must be above zero, which both callers check. The closing knot gets exactly 1,
            // whatever the truncated running length came to.
            K.Time = l == n ? 1.0f : float(s) / L;
            K.Sharp = p.Sharp;
            // Sharp wins when a point has both flags.
            K.Averaged = p.BSpline && !p.Sharp;
        }
        // Left-out points still add their distance, so later knots keep their place along the
        // outline. The fraction is dropped at every step: two sides of 10.7 give 10, then 20. The
        // sum therefore never runs ahead of the true length.
        s = int(float(s) + d);
    }
    return Count;
}

} // namespace

// Out may be SelPoints itself, as in ApplySpline, so the knots are collected before Out is
// cleared. A point marked LastPoint means the list is taken as it stands, without a spline. An
// outline with no length or one that is too long leaves Out untouched; later failures leave it
// empty.
void GeneralPen::SelPointsToSpline(DynArray<OneSelPoint, 15> &Out) {
    const DynArray<OneSelPoint, 15> &P = SelPoints;
    for (int k = 0; k < P.Count(); k++) {
        if (P[k].LastPoint) {
            if (&Out != &P) {
                Out.Clear();
                Out.AddValues(P.ToPtr(), P.Count());
            }
            return;
        }
    }
    int n = 0;
    const float L = ClosedLength(P, n);
    if (!(L > 0.0f) || n <= 0) {
        return;
    }
    if (!(L <= MaxSplineLength)) {
        comms::CoreWarning("Selection spline: an outline of %g pixels is not sampled", double(L));
        return;
    }
    // About one sample every two pixels, and at least three steps. A length of 400 gives m = 203,
    // so 204 samples, with the first and last both on the closing point.
    const int m = int(0.5f * L + 3.0f);
    using Spline = comms::cSplineBezier<cVec2>;
    std::vector<Spline::Knot> Knots(size_t(n) + 1);
    const int Count = CollectKnots<cVec2>(P, n, L, true, Knots.data());
    Out.Clear();
    if (Count < 2) {
        return;
    }
    Spline S;
    S.AverageWeight = 3.0f;
    S.SetFromKnots(Knots.data(), Count, Spline::Closed);
    if (S.Segments.IsEmpty() || !Out.Check(m + 1)) {
        return;
    }
    for (int b = 0; b <= m; b++) {
        const cVec2 v = S.GetValue(float(b) / float(m));
        OneSelPoint e;
        e.x = v.x;
        e.y = v.y;
        e.sx = e.sy = e.sz = 0.0f;
        // Samples take the pen-wide flag, not that of the control points near them.
        e.BSpline = BSpilnes;
        Out.Add(e);
    }
}

// Builds the same kind of closed spline as SelPointsToSpline, but without forcing the first point
// to be a knot. Returns the index of the segment closest to p, or -1 when there is no usable
// spline or it lies farther than MaxDist.
int GeneralPen::FindSplineInsPoint(cVec2 &p, float MaxDist) {
    int n = 0;
    const float L = ClosedLength(SelPoints, n);
    if (!(L > 0.0f) || !(L <= MaxSplineLength) || n <= 0) {
        return -1;
    }
    using Spline = comms::cSplineBezier<cVec3>;
    std::vector<Spline::Knot> Knots(size_t(n) + 1);
    const int Count = CollectKnots<cVec3>(SelPoints, n, L, false, Knots.data());
    if (Count < 2) {
        return -1;
    }
    Spline S;
    S.AverageWeight = 3.0f;
    S.SetFromKnots(Knots.data(), Count, Spline::Closed);
    if (S.Segments.IsEmpty()) {
        return -1;
    }
    const cVec3 q(p.x, p.y, 0.0f);
    const Spline::Place Pl = S.CalcClosestPointPlaceAccurate(q, 0.001f);
    const int i = Pl.Index;
    // A segment's Time is where it ends, so its start is the previous segment's Time. With ends at
    // 0.25 and 0.6, Index 1 and Local 0.5 give t = 0.425.
    const float b = S.Segments[i].Time, a = i > 0 ? S.Segments[i - 1].Time : 0.0f;
    const float t = std::clamp(a + (b - a) * Pl.Local, 0.0f, 1.0f);
    const cVec3 v = S.GetValue(t);
    return (v - q).Length() <= MaxDist ? i : -1;
}

cVec2 GetSplCenter() {
    const DynArray<OneSelPoint, 15> &P = GeneralPen::SelPoints;
    if (P.Count() == 0) {
        return cVec2(0.0f, 0.0f);
    }
    double x = 0.0, y = 0.0;
    for (int k = 0; k < P.Count(); k++) {
        x += P[k].x;
        y += P[k].y;
    }
    return cVec2(float(x / P.Count()), float(y / P.Count()));
}

void HandOverStart() {
    float *r = GeneralPen::RectSelection;
    // Works before the sizes are made positive, as the centre is the same either way: x = 100 with
    // width -40 has its centre at 80, and so has the turned rectangle, x = 60 with width 40.
    InitUVRef(r[0] + 0.5f * r[2], r[1] + 0.5f * r[3], 1);
    if (r[2] < 0.0f) {
        r[0] += r[2];
        r[2] = -r[2];
    }
    if (r[3] < 0.0f) {
        r[1] += r[3];
        r[3] = -r[3];
    }
}

// Sets the far plane from the depth of the last pick before calling the tool, so that weights
// asked for in the callback already use it. The points are freed even without a tool; a caller
// that needs them afterwards must keep a copy, as ApplySpline does.
void HandOverSelection(BasicTool *Tool) {
    HandOverStart();
    float *r = GeneralPen::RectSelection;
    cVec3 Pick = PMS.LastPick.Point;
    WorldToScreenSpaceZ(Pick);
    GeneralPen::BasicFarPlane = Pick.z + GeneralPen::FarPlaneLimit;
    if (Tool != nullptr) {
        Tool->OnRectSelectionEnd(Rct{r[0], r[1], r[2], r[3]});
    }
    GeneralPen::SelPoints.Free();
}

// Swaps the control points for the sampled outline while the tool works, then puts them back, so
// the user can go on editing the same spline.
void ApplySpline() {
    DynArray<OneSelPoint, 15> Control;
    DynArray<OneSelPoint, 15> &P = GeneralPen::SelPoints;
    Control.AddValues(P.ToPtr(), P.Count());
    GeneralPen::SelPointsToSpline(P);
    if (P.Count() > 0) {
        float MinX = 100000.0f, MinY = 100000.0f, MaxX = -100000.0f, MaxY = -100000.0f;
        for (int k = 0; k < P.Count(); k++) {
            MinX = std::min(MinX, P[k].x);
            MinY = std::min(MinY, P[k].y);
            MaxX = std::max(MaxX, P[k].x);
            MaxY = std::max(MaxY, P[k].y);
        }
        float *r = GeneralPen::RectSelection;
        r[0] = MinX - 2.0f;
        r[1] = MinY - 2.0f;
        r[2] = MaxX - MinX + 2.0f;
        r[3] = MaxY - MinY + 2.0f;
        if (BasicTool::SomeToolIsActive()) {
            // The hand-over empties the points; the control points come back below.
            HandOverSelection(BasicTool::ActiveTool());
        }
    }
    // Needed without an active tool too, because the samples are then still in the list.
    P.Clear();
    P.AddValues(Control.ToPtr(), Control.Count());
}

// The weights read these buffers, not the points, so this has to run again after the points, the
// rectangle or the mode change. Both are cleared first, so a mode that needs neither keeps no
// stale data.
void RebuildSelectionBuffers(bool DepthBuffer) {
    GeneralPen::CurvBuff.Clear();
    GeneralPen::ZCheck.Clear();
    const int Mode = GeneralPen::SelectionMode;
    if (Mode == 2 || Mode == 3 || Mode == 5) {
        GeneralPen::CurvBuff.CreateCurveBuffer(GeneralPen::SelPoints, true);
    }
    if (DepthBuffer && Mode != 0 && SurfaceModificator::IgnoreBackFaces) {
        GeneralPen::ZCheck.CreateZBuffer(SelectionRect());
    }
}

// ---- the weights

float PointWeightInRct(const Rct &r, cVec2 p, float Fade) {
    const float l = p.x - r.x, t = p.y - r.y, rr = r.x + r.w - p.x, b = r.y + r.h - p.y;
    if (l < 0.0f || t < 0.0f || rr < 0.0f || b < 0.0f) {
        return 0.0f;
    }
    // The nearest edge decides. At 5 pixels inside with a Fade of 20 the weight is 0.25; without a
    // fade every point inside or on the edge gets 1.
    const float e = std::min({l, t, rr, b, 1e8f});
    return Fade > 0.0f ? std::min(1.0f, e / Fade) : 1.0f;
}

float PointWeightInRctSigned(const Rct &r, cVec2 p) {
    // Negative outside, where it is the largest overshoot and not the straight distance: 3 pixels
    // left of and 4 above the corner gives -4.
    float e = std::min({p.x - r.x, p.y - r.y, r.x + r.w - p.x, r.y + r.h - p.y, 1e8f});
    if (e > 0.0f && AllowRoundingInCurveBuffer) {
        const float h = 0.5f * std::min(std::fabs(r.w), std::fabs(r.h));
        if (h > 0.0f) {
            // A parabola that leaves the border with slope 1 and flattens towards the middle. With
            // h = 50, a distance of 10 becomes 9 and the centre's 50 becomes 25.
            e = (h * h - (e - h) * (e - h)) * 0.5f / h;
        }
    }
    return e;
}

namespace {

// The ellipse: the signed distance d inside the circle of radius M that the ellipse is
// scaled to; false without positive radii.
bool EllipseDistance(float x, float y, float &d, float &M) {
    const float rx = GeneralPen::RadiusX, ry = GeneralPen::RadiusY;
    M = std::max(rx, ry);
    if (!(M > 0.0f) || !(rx > 0.0f) || !(ry > 0.0f)) {
        return false;
    }
    // Both axes are stretched to the larger radius, so d is not in screen pixels along the shorter
    // one. With radii 100 and 50, a point 25 below the centre gives v = 50 and d = 50, and a
    // border of 20 is only 10 pixels wide there.
    const float u = (x - GeneralPen::Center.x) * M / rx, v = (y - GeneralPen::Center.y) * M / ry;
    d = M - std::sqrt(u * u + v * v);
    return true;
}

} // namespace

float GeneralPen::GetSelWeight(float x, float y) {
    const float W = BorderWidth;
    switch (SelectionMode) {
    case 0:
        return 1.0f;
    case 1:
        return PointWeightInRct(SelectionRect(), cVec2(x, y), W);
    case 2:
    case 3:
    case 5: {
        const float d = CurvBuff.GetDist(x, y);
        if (W > 0.0f) {
            return d / W > 1.0f ? 1.0f : d / W;
        }
        return d > 0.0f ? 1.0f : 0.0f;
    }
    case 4: {
        float d, M;
        if (!EllipseDistance(x, y, d, M)) {
            return 0.0f;
        }
        if (W > 0.0f) {
            return std::clamp(d / W, 0.0f, 1.0f);
        }
        return d > 0.0f ? 1.0f : 0.0f;
    }
    default:
        return 0.0f;
    }
}

float GeneralPen::GetSelWeightZ(float x, float y, float z) {
    if (!EnableFarPlane) {
        return GetSelWeight(x, y);
    }
    const float W = BorderWidth;
    if (z > BasicFarPlane + W) {
        return 0.0f;
    }
    const float w = GetSelWeight(x, y);
    if (!(w > 0.0f)) {
        return 0.0f;
    }
    // The depth fade is centred on the far plane and W deep. With the plane at 100 and W = 10, z =
    // 95 gives 1, z = 100 gives 0.5 and z = 105 gives 0. The smaller of the two weights wins, so
    // neither fade can lift the other.
    return std::min(w, std::clamp((BasicFarPlane - z) / W + 0.5f, 0.0f, 1.0f));
}

float GeneralPen::GetSelWeightSigned(float x, float y) {
    switch (SelectionMode) {
    case 0:
        return 1.0f;
    case 1:
        return PointWeightInRctSigned(SelectionRect(), cVec2(x, y));
    case 2:
    case 3:
    case 5:
        return CurvBuff.GetDist(x, y);
    case 4: {
        float d, M;
        if (!EllipseDistance(x, y, d, M)) {
            // Without positive radii there is no inside, so every point counts as far outside.
            return -100000.0f;
        }
        if (d > 0.0f && AllowRoundingInCurveBuffer) {
            // The same parabola as for the rectangle, with M as the half size: M = 100 and d = 20
            // give 18.
            d = (M * M - (M - d) * (M - d)) * 0.5f / M;
        }
        return d;
    }
    default:
        return -100000.0f;
    }
}

float GeneralPen::GetSelWeightSignedZ(float x, float y, float z, float Scale) {
    const float s = GetSelWeightSigned(x, y);
    if (!EnableFarPlane) {
        return s;
    }
    // Scale turns depth into the units of the screen distance and must not be zero. With s = 8,
    // the plane at 100, z = 94 and Scale 2 the result is 3; behind the plane it is negative.
    return std::min(s, (BasicFarPlane - z) / Scale);
}

float GetMaxSelWeight() {
    switch (GeneralPen::SelectionMode) {
    case 0:
        return 1.0f;
    case 1: {
        const float *r = GeneralPen::RectSelection;
        // The plain distance at the centre. With rounding on, PointWeightInRctSigned peaks at half
        // of this.
        return 0.5f * std::min(std::fabs(r[2]), std::fabs(r[3]));
    }
    case 2:
    case 3:
    case 5: {
        const CurveBuffer &B = GeneralPen::CurvBuff;
        float m = 0.0f;
        if (B.Buf != nullptr) {
            // The product is taken in 64 bits, so a large buffer cannot overflow an int. Without a
            // buffer the result stays 0.
            for (long long c = 0; c < (long long)B.Lx * B.Ly; c++) {
                m = std::max(m, B.Buf[c]);
            }
        }
        return 2.0f * m;
    }
    case 4:
        return std::min(GeneralPen::RadiusX, GeneralPen::RadiusY);
    default:
        return -100000.0f;
    }
}
