// Drawing strokes point by point, their splines, closing, joining, breaking, dragging,
// smoothing and their overlay.
#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/DrawHelpers.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/retopo/DrawnLines.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "app/ui/AskAboutUVset.h"
#include "app/ui/KeyState.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "comms/core/cSplineBezier.h"
#include "comms/core/cSplineTCB.h"
#include "comms/render/cViewer.h"

#include <algorithm>
#include <chrono>
#include <new>

using comms::cVec3;

namespace {

constexpr float Near = 8.0f; // pixels: stroke ends, control points

// Every point and control added while drawing stores this direction, and later snapping runs along
// it. Without a viewer the direction last held by SurfaceModificator is used.
cVec3 ViewForward() {
    comms::cViewer *V = GetViewer();
    return V != nullptr ? V->m_Forward : SurfaceModificator::ViewDir;
}

// PenPoint returns its value whether or not the last pick hit, so code that needs a real surface
// point tests PenValid first.
bool PenValid() { return PMS.LastPick.Hit; }
const cVec3 &PenPoint() { return PMS.LastPick.Point; }

// The face index is only an argument the call needs; it is dropped afterwards and just the
// position is returned.
cVec3 SnapAlong(const cVec3 &p, const cVec3 &Dir) {
    unsigned int Face = ~0u;
    return uvtool()->Mesh.Snap(p, Dir, Face, false);
}

OneControlPoint Control(const cVec3 &Pos, const cVec3 &Dir, bool Sharp) {
    OneControlPoint c{Pos, Dir, uint8_t(Sharp ? 1 : 0), {0, 0, 0}};
    return c;
}

// (3 p + q) / 4, snapped along p's own dir.
void PullIn(OneControlPoint &p, const OneControlPoint &q) {
    // With p at x = 0 and q at x = 8 the point goes to x = 2 before snapping, a quarter of the way
    // towards q.
    p.pos = SnapAlong((p.pos * 3.0f + q.pos) * 0.25f, p.dir);
}

// Shared by all strokes, so the warning in Update appears at most once per run.
bool SlowWarningShown = false;

} // namespace

// ---- one stroke

float OneDrawnStroke::Length() const {
    float L = 0;
    // Starting at 1 gives an empty or one-point stroke the length 0, which ToSpline tests for.
    for (int i = 1; i < points.Count(); i++) {
        L += (points[i].pos - points[i - 1].pos).Length();
    }
    return L;
}

// Here t is a fraction of the length, not of the point count. For points at x = 0, 3 and 10, t =
// 0.5 leaves 5 to walk; the first segment takes 3, and the remaining 2 of 7 on the second gives x
// = 5. An empty stroke yields the origin. The length is summed again on each call.
OneDrawnPoint OneDrawnStroke::GetValue(float t) const {
    if (points.Count() == 0) {
        return OneDrawnPoint{cVec3(0, 0, 0), cVec3(0, 0, 1)};
    }
    if (t < 0) {
        return points[0];
    }
    if (t >= 1) {
        return points[points.Count() - 1];
    }
    float a = t * Length();
    for (int i = 1; i < points.Count(); i++) {
        const OneDrawnPoint &p = points[i - 1], &q = points[i];
        const float A = (q.pos - p.pos).Length();
        if (A >= a) {
            // A zero-length segment is met only with nothing left to walk.
            const float f = A > 0 ? a / A : 0.0f;
            // The direction is blended linearly and not normalised, so between two differing unit
            // directions it comes out shorter than one.
            return OneDrawnPoint{p.pos + (q.pos - p.pos) * f, p.dir + (q.dir - p.dir) * f};
        }
        a -= A;
    }
    // Reached when rounding leaves a little more to walk than the segments hold.
    return points[points.Count() - 1];
}

// The answer is the length fraction of the nearest stored point, not of the nearest place on a
// segment. For points at x = 0, 3 and 10 and p at x = 4, point 1 wins and the result is 0.3. On a
// tie the earlier point is kept.
float OneDrawnStroke::GetNeatestT(const cVec3 &p) const {
    if (points.Count() == 0) {
        return 0;
    }
    int Best = 0;
    float BestD = (points[0].pos - p).Length();
    for (int i = 1; i < points.Count(); i++) {
        const float d = (points[i].pos - p).Length();
        if (d < BestD) {
            BestD = d;
            Best = i;
        }
    }
    float Up = 0, L = 0;
    for (int i = 1; i < points.Count(); i++) {
        L += (points[i].pos - points[i - 1].pos).Length();
        if (i == Best) {
            Up = L;
        }
    }
    return L > 0 ? Up / L : 0.0f;
}

// Rebuilds points from controls. Snap forces the rebuild and projects the samples onto the
// surface; without it the call does nothing unless dirty is set. Nothing here clears dirty, so
// after SetLastPoint has set it every later Update(false) rebuilds too.
void OneDrawnStroke::Update(bool Snap) {
    // ToSpline calls back with Snap set, but only after adding at least two controls, so this
    // branch is not taken a second time.
    if (Snap && controls.Count() == 0) {
        ToSpline(1.0f);
        return;
    }
    if (!((dirty != 0 || Snap) && controls.Count() > 0)) {
        return;
    }
    points.Clear();
    const int n = controls.Count();
    double L = 0;
    for (int i = 1; i < n; i++) {
        L += (controls[i].pos - controls[i - 1].pos).Length();
    }
    // A single control, or controls all in one place, leaves points empty. AddPoint allows for
    // this by accepting a spline stroke that has controls but no points.
    if (L == 0) {
        return;
    }
    using Bezier = comms::cSplineBezier<cVec3>;
    DynArray<Bezier::Knot> Knots;
    comms::cSplineTCB<cVec3> Dirs;
    Knots.Add(Bezier::Knot{controls[0].pos, 0.0f, controls[0].sharp != 0, false});
    Dirs.AddValue(0.0f, controls[0].dir);
    double Acc = 0;
    for (int i = 1; i < n; i++) {
        const double d = (controls[i].pos - controls[i - 1].pos).Length();
        Acc += d;
        // Knot times are the distance along the controls over the total, and a control on top of
        // its predecessor is skipped so that no time repeats. Controls at x = 0, 3, 3 and 10 give
        // knots at 0, 0.3 and 1. The last time is set to exactly 1 rather than left to rounding.
        if (d > 0) {
            const float t = i == n - 1 ? 1.0f : float(Acc / L);
            Knots.Add(Bezier::Knot{controls[i].pos, t, controls[i].sharp != 0, false});
            Dirs.AddValue(t, controls[i].dir);
        }
    }
    Bezier Curve;
    Curve.SetFromKnots(Knots.ToPtr(), Knots.Count(), closed != 0 ? Bezier::Closed : Bezier::Open);
    if (Curve.Segments.Count() == 0) {
        return;
    }
    // One sample per 1.5 units of length, but never fewer than four per control plus two. With 5
    // controls, a length of 150 gives 102 samples and a length of 15 gives 22. The minimum also
    // keeps Count - 1 above zero in the division below.
    const int Count = std::max(int(L / 1.5 + 2), 4 * n + 2);
    const auto Start = std::chrono::steady_clock::now();
    for (int s = 0; s < Count; s++) {
        const float t = float(s) / float(Count - 1);
        OneDrawnPoint p{Curve.GetValue(t), Dirs.GetCurrentValue(t)};
        // Controls on the surface do not keep the curve between them on it, so each sample is
        // projected by itself. That is the cost the timer is there to catch.
        if (Snap) {
            p.pos = SnapAlong(p.pos, -p.dir);
        }
        points.Add(p);
    }
    const double Ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
    if (AppOptions::SnappingMethod == 2 && Ms > 1500.0 && !SlowWarningShown) {
        // Set before the modal box opens, so an Update that runs while it is showing cannot open a
        // second one.
        SlowWarningShown = true;
        UvSetHooks::ShowModalMessageBox(TextManager::GetText("SlowSnappingWarning"), " ", StdButtons::Ok(), 0, nullptr,
                                        nullptr, nullptr, 0);
    }
}

// Replaces a freehand stroke of six or more points by evenly spaced controls. Shorter strokes keep
// their raw points, and a stroke already marked as a spline is left alone.
void OneDrawnStroke::ToSpline(float Factor) {
    if (points.Count() <= 5 || spline != 0) {
        return;
    }
    spline = 1;
    controls.Clear();
    const float L = Length();
    if (L == 0) {
        return;
    }
    UV_map_Tool *T = uvtool();
    const float c = std::max(3.0f * T->AutoSplineDencity, 0.2f);
    // With AutoSplineDencity 1, Factor 1 and length 100, this is 3 * 100 / 20 + 1 = 16 spans,
    // hence 17 controls with both ends included. The added 1 keeps n from being zero in the
    // division below.
    const int n = int(c * Factor * L / 20.0f + 1.0f);
    for (int i = 0; i <= n; i++) {
        const OneDrawnPoint p = GetValue(float(i) / float(n));
        unsigned int Face = ~0u;
        const cVec3 On = PMS.PutPointOnSurface(p.pos, -p.dir, Face, nullptr, false, false, false);
        controls.Add(Control(On, p.dir, !T->SoftSplines));
    }
    // Must come after the loop: it clears points, which GetValue has been reading.
    Update(true);
}

// One pass that replaces each position by the mean of itself and its two neighbours, then snaps
// it. Spline strokes have their controls smoothed, others their raw points.
void OneDrawnStroke::Smooth() {
    const bool OnControls = spline != 0;
    const int n = OnControls ? controls.Count() : points.Count();
    if (n < 3) {
        return;
    }
    // The means are taken from the positions before the pass; otherwise each moved point would
    // feed into the next one.
    DynArray<cVec3> Old;
    for (int i = 0; i < n; i++) {
        Old.Add(OnControls ? controls[i].pos : points[i].pos);
    }
    // An open stroke keeps both ends fixed. A closed one repeats its first entry as its last, so
    // the last is smoothed across the seam: with n = 5, entry 4 averages entries 3, 4 and 1, and
    // is then copied to entry 0.
    const int Last = closed != 0 ? n - 1 : n - 2;
    for (int i = 1; i <= Last; i++) {
        const int Prev = i - 1, Next = i == n - 1 ? 1 : i + 1;
        const cVec3 m = (Old[Prev] + Old[i] + Old[Next]) * 0.33333334f;
        cVec3 &p = OnControls ? controls[i].pos : points[i].pos;
        p = SnapAlong(m, OnControls ? controls[i].dir : points[i].dir);
    }
    if (closed != 0) {
        if (OnControls) {
            controls[0].pos = controls[n - 1].pos;
        } else {
            points[0].pos = points[n - 1].pos;
        }
    }
    if (OnControls) {
        Update(true);
    }
}

// ---- the set

void DrawnLines::AddPoint(const cVec3 &Pos, int Vertex) {
    // Adds a point to the stroke being drawn, which is the last one in strokes, or opens a new
    // stroke when startNew is set. Drawing is suspended during a drag.
    if (dragging != 0) {
        return;
    }
    ClusteredMesh &M = uvtool()->Mesh;
    // A valid vertex index overrides Pos with the vertex's own position; any other index is stored
    // as -1, meaning no vertex.
    const bool OnVertex = Vertex >= 0 && Vertex < M.Verts.Count();
    const int Index = OnVertex ? Vertex : -1;
    OneDrawnPoint P{OnVertex ? M.Verts[Vertex] : Pos, ViewForward()};
    if (startNew != 0) {
        OneDrawnStroke *s = new (std::nothrow) OneDrawnStroke;
        if (s == nullptr) {
            return;
        }
        s->startVertex = Index;
        s->endVertex = -1;
        s->points.Add(P);
        strokes.Add(s);
        startNew = 0;
        return;
    }
    // This point is dropped; only the next call opens a stroke.
    if (strokes.Count() == 0) {
        startNew = 1;
        return;
    }
    OneDrawnStroke &s = *strokes[strokes.Count() - 1];
    if (s.finished != 0) {
        return;
    }
    if (s.points.Count() == 0 && (s.controls.Count() == 0 || s.spline == 0)) {
        return;
    }
    const OneControlPoint C = Control(P.pos, P.dir, false);
    // prepend means the stroke grows at its front. Freehand points within one pixel of the growing
    // end are skipped, except that Ctrl forces them in at the tail; spline controls are added
    // without that test. The vertex index is recorded even when the point is skipped.
    if (s.prepend != 0) {
        if (s.spline != 0) {
            s.controls.Insert(0, C);
        } else if (GetScreenDistance(P.pos, s.points[0].pos) > 1.0f) {
            s.points.Insert(0, P);
        }
        s.startVertex = Index;
    } else {
        if (s.spline != 0) {
            s.controls.Add(C);
        } else if (GetScreenDistance(P.pos, s.points[s.points.Count() - 1].pos) > 1.0f || _CTRL() != 0) {
            s.points.Add(P);
        }
        s.endVertex = Index;
    }
    s.Update(false);
    // A spline stroke that returns to its start ends itself. EndStroke deletes the control just
    // added, then tests the one before it against the start to decide on closing.
    if (s.spline != 0 && s.controls.Count() > 2 &&
        GetScreenDistance(s.controls[0].pos, s.controls[s.controls.Count() - 1].pos) < Near) {
        EndStroke();
    }
}

// Turns the current stroke into a spline and moves its growing end with the pen. That end control
// is provisional: AddPoint adds another beyond it, and EndStroke deletes it.
void DrawnLines::SetLastPoint(const cVec3 &Pos, int Vertex) {
    if (dragging != 0 || startNew != 0) {
        return;
    }
    if (strokes.Count() == 0) {
        startNew = 1;
        return;
    }
    const OneControlPoint C = Control(Pos, ViewForward(), !uvtool()->SoftSplines);
    OneDrawnStroke &s = *strokes[strokes.Count() - 1];
    if (s.finished != 0) {
        return;
    }
    s.spline = 1;
    // The curve is not rebuilt in this function; dirty lets the Update(false) in Draw do it.
    s.dirty = 1;
    // With fewer than two controls there is no provisional one to move yet, so one is appended.
    if (s.controls.Count() <= 1) {
        AddPoint(Pos, Vertex);
        return;
    }
    if (s.prepend != 0) {
        if (s.points.Count() == 0 || GetScreenDistance(Pos, s.points[0].pos) > 1.0f) {
            s.controls[0] = C;
        }
    } else if (GetScreenDistance(Pos, s.controls[s.controls.Count() - 1].pos) > 1.0f) {
        s.controls[s.controls.Count() - 1] = C;
    }
}

void DrawnLines::EndStroke() {
    // With no stroke open, a repeated call must not delete another control from a finished stroke.
    if (startNew != 0) {
        return;
    }
    if (strokes.Count() > 0) {
        OneDrawnStroke &s = *strokes[strokes.Count() - 1];
        s.finished = 1;
        if (s.spline != 0 && s.controls.Count() > 1) {
            s.controls.Del(s.prepend != 0 ? 0 : s.controls.Count() - 1, 1);
            const int n = s.controls.Count();
            if (n > 2 && GetScreenDistance(s.controls[0].pos, s.controls[n - 1].pos) <= Near &&
                !(s.controls[0].pos == s.controls[n - 1].pos)) {
                // A closed stroke holds its first control again as its last. Smooth, OnDrag and
                // TryToBreakStroke all count on that repeat.
                s.controls[n - 1] = s.controls[0];
                s.closed = 1;
            }
        } else {
            // Draw may have set closed as a preview, so it is decided afresh from the final ends.
            s.closed = 0;
            const int n = s.points.Count();
            if (n > 2 && GetScreenDistance(s.points[0].pos, s.points[n - 1].pos) <= Near &&
                !(s.points[0].pos == s.points[n - 1].pos)) {
                s.points[n - 1] = s.points[0];
                s.closed = 1;
            }
        }
        // A freehand stroke without controls goes from here to ToSpline.
        s.Update(true);
    }
    startNew = 1;
}

void DrawnLines::TryToContinueStroke(const cVec3 &Pos) {
    if (dragging != 0) {
        return;
    }
    const int Count = strokes.Count();
    for (int i = 0; i < Count && PenValid(); i++) {
        OneDrawnStroke *s = strokes[i];
        if (s->points.Count() == 0) {
            continue;
        }
        int Prepend = -1;
        if (GetScreenDistance(s->points[0].pos, Pos) < Near) {
            Prepend = 1;
        } else if (GetScreenDistance(s->points[s->points.Count() - 1].pos, Pos) < Near) {
            Prepend = 0;
        }
        if (Prepend < 0) {
            continue;
        }
        // AddPoint, SetLastPoint and EndStroke work on the last stroke, so the one to be continued
        // is moved there.
        std::swap(strokes[i], strokes[strokes.Count() - 1]);
        OneDrawnStroke &c = *strokes[strokes.Count() - 1];
        c.prepend = uint8_t(Prepend);
        c.finished = 0;
        startNew = 0;
    }
}

// Joins the current stroke to another spline stroke with an end control near Pos. The other
// stroke's controls are absorbed and the stroke is removed. If several match, the last in the list
// is taken.
bool DrawnLines::TryToEndStroke(const cVec3 &Pos) {
    if (startNew != 0 || strokes.Count() == 0) {
        return false;
    }
    const int Cur = strokes.Count() - 1;
    int Match = -1;
    bool AtLast = false;
    for (int i = 0; i < Cur && PenValid(); i++) {
        const OneDrawnStroke &s = *strokes[i];
        if (s.spline == 0 || s.controls.Count() < 2) {
            continue;
        }
        const bool Last = GetScreenDistance(Pos, s.controls[s.controls.Count() - 1].pos) < Near;
        if (Last || GetScreenDistance(Pos, s.controls[0].pos) < Near) {
            Match = i;
            AtLast = Last;
        }
    }
    if (Match < 0) {
        return false;
    }
    OneDrawnStroke &c = *strokes[Cur];
    OneDrawnStroke &m = *strokes[Match];
    if (c.spline == 0 || m.spline == 0) {
        return false;
    }
    // The joining code appends at the tail, so a stroke that grew at its front is turned round
    // first.
    if (c.prepend != 0) {
        c.prepend = 0;
        for (int a = 0, b = c.controls.Count() - 1; a < b; a++, b--) {
            std::swap(c.controls[a], c.controls[b]);
        }
    }
    // An end already tied to a mesh vertex is not joined to anything else.
    if (c.endVertex != -1) {
        return false;
    }
    // The matched control itself is left out, since the current stroke already ends beside it. For
    // a stroke A B C D, a match at A appends B C D, and a match at D appends C B A.
    if (!AtLast) {
        for (int k = 1; k < m.controls.Count(); k++) {
            c.controls.Add(m.controls[k]);
        }
        c.endVertex = m.endVertex;
    } else {
        for (int k = m.controls.Count() - 2; k >= 0; k--) {
            c.controls.Add(m.controls[k]);
        }
        c.endVertex = m.startVertex;
    }
    c.finished = 1;
    strokes.DelElement(Match);
    // The removal shifts stroke indices, so the hover indices Draw stored no longer apply; the
    // joined stroke is looked up again as the last.
    hoverStroke = hoverPoint = -1;
    strokes[strokes.Count() - 1]->Update(true);
    startNew = 1;
    return true;
}

// Works on the control that Draw last found under the pen. True means a second stroke was added;
// opening a closed stroke changes it but returns false.
bool DrawnLines::TryToBreakStroke() {
    if (startNew == 0 || hoverStroke < 0 || hoverStroke >= strokes.Count() || hoverPoint <= 0) {
        return false;
    }
    OneDrawnStroke &s = *strokes[hoverStroke];
    const int n = s.controls.Count();
    if (s.spline == 0 || hoverPoint >= n) {
        return false;
    }
    if (s.closed != 0) {
        if (n <= 2) {
            return false;
        }
        DynArray<OneControlPoint> Old;
        s.controls.CopyArrayTo(Old);
        // Rotates the ring so that the hovered control sits at both ends. The modulus is n - 1
        // because the last entry repeats the first: with n = 5 and hoverPoint 2, the order becomes
        // 2 3 0 1 2. The two ends are then pulled apart to leave a gap.
        for (int i = 0; i < n; i++) {
            s.controls[i] = Old[(i + hoverPoint) % (n - 1)];
        }
        PullIn(s.controls[0], s.controls[1]);
        PullIn(s.controls[n - 1], s.controls[n - 2]);
        s.closed = 0;
        s.Update(true);
        return false;
    }
    // The break must be at an inner control, so that each part keeps at least two and PullIn has a
    // neighbour to move towards.
    if (hoverPoint >= n - 1) {
        return false;
    }
    OneDrawnStroke *t = new (std::nothrow) OneDrawnStroke;
    if (t == nullptr) {
        return false;
    }
    // The hovered control goes into both parts. Breaking A B C D E at C gives A B C and C D E, and
    // each copy of C is then drawn back into its own part.
    for (int k = hoverPoint; k < n; k++) {
        t->controls.Add(s.controls[k]);
    }
    PullIn(t->controls[0], t->controls[1]);
    s.controls.Del(hoverPoint + 1, n);
    PullIn(s.controls[hoverPoint], s.controls[hoverPoint - 1]);
    t->startVertex = -1;
    t->finished = 1;
    t->spline = 1;
    t->endVertex = s.endVertex;
    s.endVertex = -1;
    // The array holds pointers, so s stays valid even if adding makes it grow.
    strokes.Add(t);
    s.Update(true);
    t->Update(true);
    return true;
}

void DrawnLines::OnDrag() {
    if (dragging == 0 || dragStroke < 0 || dragStroke >= strokes.Count()) {
        return;
    }
    OneDrawnStroke &s = *strokes[dragStroke];
    const int n = s.controls.Count();
    if (dragPoint < 0 || dragPoint >= n) {
        return;
    }
    s.controls[dragPoint].pos = PenPoint();
    s.controls[dragPoint].dir = ViewForward();
    // Both copies of the seam control must move together, or the ring would come apart.
    if (s.closed != 0 && (dragPoint == 0 || dragPoint == n - 1)) {
        s.controls[dragPoint == 0 ? n - 1 : 0] = s.controls[dragPoint];
    }
    // Without dirty the curve follows on release only; the point moves at once.
    s.Update(false);
}

void DrawnLines::OnUp() {
    auto JoinAtPen = [this]() {
        // TryToEndStroke refuses while startNew is set and sets it on success, so it is cleared
        // for the call and put back afterwards.
        const uint8_t Kept = startNew;
        startNew = 0;
        const bool Joined = TryToEndStroke(PenPoint());
        startNew = Kept;
        return Joined;
    };
    if (dragging != 0 && dragStroke != -1) {
        dragging = 0;
        int Stroke = dragStroke >= 0 && dragStroke < strokes.Count() ? dragStroke : -1;
        if (Stroke >= 0) {
            OneDrawnStroke &s = *strokes[Stroke];
            const int n = s.controls.Count();
            if (s.closed == 0 && n > 2) {
                if (GetScreenDistance(s.controls[0].pos, s.controls[n - 1].pos) < Near) {
                    s.controls[n - 1].pos = s.controls[0].pos;
                    s.closed = 1;
                } else if (PenValid() && (dragPoint == 0 || dragPoint == n - 1)) {
                    // A dragged end can join another stroke. TryToEndStroke takes the last stroke
                    // and reads prepend to learn which end grows, so both are arranged first.
                    s.prepend = dragPoint == 0 ? 1 : 0;
                    std::swap(strokes[Stroke], strokes[strokes.Count() - 1]);
                    Stroke = strokes.Count() - 1;
                    if (JoinAtPen()) {
                        // TryToEndStroke has already updated the joined stroke and removed the
                        // other, so the old index must not be used below.
                        Stroke = -1;
                    }
                }
            }
        }
        if (Stroke >= 0) {
            strokes[Stroke]->Update(true);
        }
    } else if (PenValid()) {
        JoinAtPen();
    }
    dragStroke = dragPoint = -1;
}

void DrawnLines::Smooth() {
    for (int i = 0; i < strokes.Count(); i++) {
        strokes[i]->Smooth();
    }
}

void DrawnLines::DelCurStroke() {
    if (selStroke != -1 && selStroke >= 0 && selStroke < strokes.Count()) {
        strokes.DelElement(selStroke);
    }
    selStroke = -1;
}

// Draws in two passes and also sets state: it finds the hovered control for TryToBreakStroke and
// refreshes the closed flag and curve of unfinished strokes.
void DrawnLines::Draw(ClusteredMesh *Mesh) {
    hoverPoint = -1;
    rsRestoreShader();
    rsEnableZ(false);
    const bool Up = _KEY(1) == 0;
    auto Colour = [this](int i, const OneDrawnStroke &s) {
        return i == selStroke ? 0xFFFFFFu : (s.closed != 0 ? 0xFF8000u : 0x80FF00u);
    };
    // Keeps each stroke's colour the same in both passes, although closed may change in between.
    DynArray<uint32_t> Colours;
    for (int i = 0; i < strokes.Count(); i++) {
        OneDrawnStroke &s = *strokes[i];
        const uint32_t c = Colour(i, s);
        Colours.Add(c);
        const int n = s.points.Count();
        if (s.finished == 0 && n >= 3) {
            const cVec3 &a = s.points[0].pos, &b = s.points[n - 1].pos;
            s.closed = GetScreenDistance(a, s.points[n - 2].pos) <= Near ||
                       (GetScreenDistance(a, b) <= Near && !(a == b));
        }
        if (s.finished == 0 && n >= 2) {
            s.Update(false);
        }
        for (int k = 1; k < s.points.Count(); k++) {
            ::rsLine(s.points[k - 1].pos, s.points[k].pos, 0x30000000u | c);
        }
        if (Up && PenValid() && s.points.Count() > 0) {
            const cVec3 &a = s.points[0].pos, &b = s.points[s.points.Count() - 1].pos;
            if (GetScreenDistance(a, PenPoint()) < Near) {
                DrawCoolScreenSphere(a, Near, 0xFF0000FFu);
            }
            if (s.points.Count() > 1 && GetScreenDistance(b, PenPoint()) < Near) {
                DrawCoolScreenSphere(b, Near, 0xFF0000FFu);
            }
        }
        if (Mesh != nullptr) {
            for (const int v : {s.startVertex, s.endVertex}) {
                if (v >= 0 && v < Mesh->Verts.Count()) {
                    Mesh->DrawVert(v, 0xFF00FF00u);
                }
            }
        }
    }
    // Flushed before depth testing returns, so that the faint lines are drawn without it and show
    // through the surface.
    rsFlush(true, true, true, true);
    rsEnableZ(true);
    // The control points' squares are textured triangles: plain colour on the white texture.
    ::rsSetTexture(cTool_Services::WhiteTexture(), 0);
    for (int i = 0; i < strokes.Count(); i++) {
        const OneDrawnStroke &s = *strokes[i];
        const uint32_t c = 0xFF000000u | Colours[i];
        for (int k = 1; k < s.points.Count(); k++) {
            ::rsLine(s.points[k - 1].pos, s.points[k].pos, c);
        }
        for (int k = 0; k < s.controls.Count(); k++) {
            const cVec3 &p = s.controls[k].pos;
            if (GetScreenDistance(p, PenPoint()) < Near) {
                DrawCoolScreenSphere(p, Near, 0xFFFFFFFFu);
                hoverStroke = i;
                hoverPoint = k;
            } else {
                // The projections count y downward, the 2D batch upward.
                cVec3 q = p;
                WorldToScreenSpace2(q);
                // Starting one pixel before the point centres the 3-pixel square on it, and the
                // small depth offset keeps it in front of its own line.
                rsRect(Rct{q.x - 1.0f, InitVP.h - q.y - 1.0f, 3.0f, 3.0f}, q.z - 0.00001f, c);
            }
        }
    }
    rsFlush(true, true, true, true);
}
