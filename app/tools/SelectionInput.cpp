// The input state machine of the shared selection shapes: the viewport's press, release, move,
// double-click, right-press and key steps, the per-frame step that starts and closes shapes,
// and the drawing of the shape under construction.
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SelectionShapes.h"
#include "app/tools/SplineCommands.h"
#include "app/tools/ToolDataStore.h"
#include "app/tools/ToolServices.h"
#include "app/tools/Transform2D.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/KeyState.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cMat3.h"
#include "comms/core/cMath.h"
#include "comms/platform/cTimer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using P = GeneralPen;
using comms::cVec2;
using comms::cVec3;

namespace {

// The time of the last frame step with the left button held, and the held state the previous
// mouse move saw; each starts at the first value read.
int g_HeldTime = 0;
bool g_HeldTimeSet = false;
bool g_PrevHeld = false;
bool g_PrevHeldSet = false;

bool Blocked() { return ReszRoot != nullptr || MovingRoot != nullptr; }
bool Navigating() { return _NAVY() != 0; }
bool Held() { return _KEY(1) != 0; }

cVec2 Cursor() {
    cVec2 c(0.0f, 0.0f);
    GetCursorPos2S(c);
    return c;
}

cVec2 Mouse() { return cVec2(float(Widgets::MouseX), float(Widgets::MouseY)); }

float DistSq(const OneSelPoint &p, cVec2 c) {
    const float dx = p.x - c.x, dy = p.y - c.y;
    return dx * dx + dy * dy;
}

// A point where the user clicked: it sticks to the surface when the pick hit the mesh there.
OneSelPoint Placed(cVec2 c) {
    OneSelPoint p;
    p.x = c.x;
    p.y = c.y;
    p.Sharp = false;
    // The pick position is copied even on a miss; OnSurface says whether it counts. DrawSelMode
    // projects points with the flag set again on each call, so they follow the camera.
    p.sx = PMS.LastPick.Point.x;
    p.sy = PMS.LastPick.Point.y;
    p.sz = PMS.LastPick.Point.z;
    p.OnSurface = PMS.LastPick.Hit && !PMS.LastPick.InUV;
    return p;
}

OneSelPoint Freehand(cVec2 c) {
    OneSelPoint p;
    p.x = c.x;
    p.y = c.y;
    p.sx = p.sy = p.sz = 0.0f;
    // Freehand points stay at their pixel position and do not move with the camera.
    p.OnSurface = false;
    p.Sharp = false;
    return p;
}

// The active tool, null when none is.
BasicTool *Tool() { return BasicTool::SomeToolIsActive() ? BasicTool::ActiveTool() : nullptr; }
bool TakesSelection(BasicTool *t) { return t != nullptr && !t->IgnoreRectSelection(); }

void BoundingBox(const DynArray<OneSelPoint, 15> &Points, float &MinX, float &MinY, float &MaxX, float &MaxY) {
    // Only widens the bounds it is given, so the caller chooses the start: RectOfPoints passes
    // inverted bounds, CloseSpline the present rectangle.
    for (int i = 0; i < Points.Count(); i++) {
        MinX = std::min(MinX, Points[i].x);
        MinY = std::min(MinY, Points[i].y);
        MaxX = std::max(MaxX, Points[i].x);
        MaxY = std::max(MaxY, Points[i].y);
    }
}

void SetRect(float MinX, float MinY, float MaxX, float MaxY) {
    float *r = P::RectSelection;
    r[0] = MinX;
    r[1] = MinY;
    // RectSelection holds a corner and a size, not two corners.
    r[2] = MaxX - MinX;
    r[3] = MaxY - MinY;
}

void RectOfPoints() {
    // The start values are inverted so that the first point replaces them all. An empty list would
    // leave a size of -200000, so callers make sure there is at least one point.
    float MinX = 100000.0f, MinY = 100000.0f, MaxX = -100000.0f, MaxY = -100000.0f;
    BoundingBox(P::SelPoints, MinX, MinY, MaxX, MaxY);
    SetRect(MinX, MinY, MaxX, MaxY);
}

// The points become the dense spline, and the rectangle grows to cover it too.
void CloseSpline() {
    float *r = P::RectSelection;
    float MinX = r[0], MinY = r[1], MaxX = r[0] + r[2], MaxY = r[1] + r[3];
    P::SelPointsToSpline(P::SelPoints);
    BoundingBox(P::SelPoints, MinX, MinY, MaxX, MaxY);
    SetRect(MinX, MinY, MaxX, MaxY);
}

// The batcher takes y upward from the viewer's bottom; the shapes are in cursor pixels.
float Up(float y) { return Upward(Rct{0.0f, y, 0.0f, 0.0f}).y; }

void Box(float x, float y, uint32_t Color) { rsRect(Upward(Rct{x - 2.0f, y - 2.0f, 5.0f, 5.0f}), 0.0f, Color); }

// Joins each point to its predecessor, except after the end of a contour.
void DrawChain(void (*Transform)(cVec2 &), const DynArray<OneSelPoint, 15> &Points, uint32_t Color) {
    for (int i = 1; i < Points.Count(); i++) {
        if (!Points[i - 1].LastPoint) {
            trLine(Transform, cVec2(Points[i - 1].x, Points[i - 1].y), cVec2(Points[i].x, Points[i].y), Color);
        }
    }
}

// The control point nearest to the mouse closer than Limit pixels, the first of equals; -1
// for none.
int NearestToMouse(float Limit) {
    const cVec2 m = Mouse();
    int Best = -1;
    // Distances are compared squared, so the limit is squared as well and no root is needed.
    float BestSq = Limit * Limit;
    for (int i = 0; i < P::SelPoints.Count(); i++) {
        const float Sq = DistSq(P::SelPoints[i], m);
        if (Sq < BestSq) {
            BestSq = Sq;
            Best = i;
        }
    }
    return Best;
}

bool OnPointBox(const OneSelPoint &p, cVec2 m) {
    const int x = int(p.x), y = int(p.y), mx = int(m.x), my = int(m.y);
    // Both positions are cut to whole pixels and the ends count: a point at x = 10.7 is hit from 8
    // to 13.
    return mx >= x - 2 && mx <= x + 3 && my >= y - 2 && my <= y + 3;
}

bool NearIdentity(const comms::cMat3 &M) {
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            // DrawSpline uses this to ignore a drag without movement, since applying even an
            // identity would detach the points from the surface.
            if (std::fabs(M.m[i][j] - comms::cMat3::Identity.m[i][j]) > comms::cMath::MatrixEpsilon) {
                return false;
            }
        }
    }
    return true;
}

void DrawSpline(void (*Transform)(cVec2 &), uint32_t Color) {
    DynArray<OneSelPoint, 15> &S = P::SelPoints;
    if (S.Count() > 0) {
        P::HaveRectSelection = true;
    } else if (!P::HaveRectSelection) {
        return;
    }
    if (Navigating() && !_KEY(2) && !BasicTool::splTrnMode) {
        return;
    }
    const cVec2 c = Cursor(), m = Mouse();
    const bool h = Held();
    if (BasicTool::splAddMode) {
        // While adding, the cursor stands in as a temporary last point so that the curve previews
        // the next click. It is removed again after the dense copy is made, under the same
        // splAddMode condition.
        S.Add(Placed(c));
    }
    if (BasicTool::splEditMode) {
        if (!h) {
            BasicTool::SelCurvePoint = -1;
        } else if (BasicTool::SelCurvePoint >= 0 && BasicTool::SelCurvePoint < S.Count()) {
            const OneSelPoint q = Placed(c);
            OneSelPoint &d = S[BasicTool::SelCurvePoint];
            // Fields are copied one by one so that the dragged point keeps its Sharp and contour
            // settings, which a whole assignment would reset.
            d.x = q.x;
            d.y = q.y;
            d.sx = q.sx;
            d.sy = q.sy;
            d.sz = q.sz;
            d.OnSurface = q.OnSurface;
        }
    }
    if (S.Count() > 0) {
        DynArray<OneSelPoint, 15> Dense;
        // The conversion reads SelPoints: its copy into Dense leaves the control points alone.
        P::SelPointsToSpline(Dense);
        DrawChain(Transform, Dense, Color);
        if (BasicTool::splAddMode) {
            S.Del(S.Count() - 1, 1);
        }
    }
    if (BasicTool::splEditMode && S.Count() > 0) {
        // The search takes its point by non-const reference, so it gets a copy of the mouse
        // position. The red box marks where a press in edit mode can insert a point.
        cVec2 Probe(m.x - 2.0f, m.y);
        if (P::FindSplineInsPoint(Probe, 3.0f) != -1) {
            rsRect(Upward(Rct{m.x - 2.0f, m.y - 2.0f, 5.0f, 5.0f}), 0.0f, 0xFFFF0000u);
        }
    }
    if (!BasicTool::splTrnMode) {
        for (int i = 0; i < S.Count(); i++) {
            Box(S[i].x, S[i].y, OnPointBox(S[i], m) ? 0xFFFFFFFFu : 0xFF00FFFFu);
        }
    }
    rsFlush(true, true, true, true);
    if (BasicTool::ShowNumbersNearSpline) {
        for (int i = 0; i < S.Count(); i++) {
            char Label[16];
            std::snprintf(Label, sizeof Label, "#%d", i + 1);
            DrawText(S[i].x, S[i].y, 0xFFFFFFFFu, Label);
        }
    }
    // The pivot, the mean of the control points, is recomputed only while no handle is being
    // dragged, so it stays fixed during a rotation or scale. The handle found here is what
    // btOnLMB_Down makes current.
    if (BasicTool::splTrnMode && BasicTool::splTrnCurModeIndex == -1 && S.Count() > 0) {
        double x = 0.0, y = 0.0;
        for (int i = 0; i < S.Count(); i++) {
            x += S[i].x;
            y += S[i].y;
        }
        const int gx = int(x / S.Count()), gy = int(y / S.Count());
        BasicTool::splTrnSelModeIndex = cTool_Services::Draw2DHandler(gx, gy);
        BasicTool::splGizmoCenter = cVec2(float(gx), float(gy));
    }
    if (!h) {
        BasicTool::splTrnCurModeIndex = -1;
        return;
    }
    if (BasicTool::splTrnCurModeIndex != -1) {
        const comms::cMat3 M = GetTransform(BasicTool::splTrnCurModeIndex, Widgets::PMouseX, Widgets::PMouseY,
                                            BasicTool::splGizmoCenter);
        // Advancing the previous mouse position makes each frame apply only its own step;
        // otherwise the whole drag would be added again every frame.
        Widgets::PMouseX = Widgets::MouseX;
        Widgets::PMouseY = Widgets::MouseY;
        if (!NearIdentity(M)) {
            for (int i = 0; i < S.Count(); i++) {
                // The third component is 1 so that the matrix's translation part takes effect.
                const cVec3 r = cVec3::Transform(cVec3(S[i].x, S[i].y, 1.0f), M);
                S[i].x = r.x;
                S[i].y = r.y;
                // Unless the flag is cleared, the next DrawSelMode would project the old surface
                // position and overwrite the moved pixels.
                S[i].OnSurface = false;
            }
        }
    }
}

// Step 2 of the frame: the shapes started by a press and closed near their first point.
void SelectionFrame(BasicTool *t) {
    const cVec2 c = Cursor(), m = Mouse();
    const bool h = Held();
    const int Now = int(comms::cTimer::GetTimeMs());
    // The time is refreshed while the button is down, so Now - g_HeldTime measures how long it has
    // been up. Seeding it on the first call keeps the timeout from firing at once.
    if (!g_HeldTimeSet || h) {
        g_HeldTime = Now;
        g_HeldTimeSet = true;
    }
    bool Press = Widgets::lPressed;
    const Rct Uv = cTool_Services::GetUvPrvRect();
    // An empty rectangle means no UV view is shown.
    if (Uv.w > 0.0f && m.x >= Uv.x && m.x <= Uv.x + Uv.w && m.y >= Uv.y && m.y <= Uv.y + Uv.h) {
        // Over the UV view the held state stands in for the press flag, so the button counts on
        // every frame it is down.
        Press = h;
    }
    // Drawn before the navigation test so that surface points are projected again while the camera
    // moves, and before the distance tests below, which read those pixels.
    DrawSelMode(nullptr, 0x8000FF00u);
    if (Navigating()) {
        return;
    }
    const int Mode = P::SelectionMode;
    if (Mode == 1 && !P::HaveRectSelection && Press) {
        SetRect(c.x, c.y, c.x, c.y);
        P::HaveRectSelection = true;
    }
    if (Mode == 4 && Press && !P::HaveRectSelection) {
        P::HaveRectSelection = true;
        P::Center = c;
        P::RadiusX = P::RadiusY = 0.0f;
    }
    if (Mode == 2 || Mode == 3 || Mode == 5) {
        // A freehand shape still open more than 500 ms after the button went up is discarded.
        if (Mode == 3 && !h && Now - g_HeldTime > 500) {
            P::HaveRectSelection = false;
            P::SelPoints.Clear();
        }
        if (P::HaveRectSelection) {
            // The cursor joins the list just long enough for the rectangle to include it. Count
            // still contains it, so Count > 2 below means at least two placed points.
            P::SelPoints.Add(Placed(c));
            RectOfPoints();
            const int Count = P::SelPoints.Count();
            P::SelPoints.Del(Count - 1, 1);
            const bool Adding = Mode != 5 || BasicTool::splAddMode;
            // The limit is 3 pixels, squared: an offset of (2, 2) gives 8 and closes the shape,
            // while (3, 0) gives 9 and does not. In spline mode closing is possible only while
            // points are being added.
            if (Count > 2 && Adding && DistSq(P::SelPoints[0], c) < 9.0f) {
                IRS->DrawCircle(c.x, Up(c.y), 4.0f, 0xFF00FF00u);
                // Freehand shapes only show the marker here; they are finished by btOnLMB_Up.
                if (Press && (Mode == 2 || Mode == 5)) {
                    if (Mode == 5) {
                        // Replaces the control points by the dense curve before the hand-over, so
                        // the tool receives the outline that was drawn.
                        CloseSpline();
                    }
                    P::HaveRectSelection = false;
                    rsFlush(true, true, true, true);
                    HandOverSelection(t);
                    return;
                }
            }
        }
    }
    rsFlush(true, true, true, true);
}

} // namespace

void trLine(void (*Transform)(cVec2 &), cVec2 a, cVec2 b, uint32_t Color) {
    // a and b are copies, so the transform never alters the stored shape; a null transform draws
    // them as given.
    if (Transform != nullptr) {
        Transform(a);
        Transform(b);
    }
    rsLine(a.x, Up(a.y), b.x, Up(b.y), 0.0f, Color);
}

void DrawSelMode(void (*Transform)(cVec2 &), uint32_t Color) {
    const int Mode = P::SelectionMode;
    SetupSMTmb(Mode == 5);
    rsEnableZ(false);
    rsRestoreShader();
    DynArray<OneSelPoint, 15> &S = P::SelPoints;
    for (int i = 0; i < S.Count(); i++) {
        if (S[i].OnSurface) {
            // Camera changes would leave the stored pixels behind, so x and y are derived again
            // from the surface point.
            cVec3 w(S[i].sx, S[i].sy, S[i].sz);
            WorldToScreenSpace(w);
            S[i].x = w.x;
            S[i].y = w.y;
        }
    }
    // An empty list always returns to adding, because there is no point to edit or transform.
    if (S.Count() == 0) {
        BasicTool::splEditMode = false;
        BasicTool::splAddMode = true;
        BasicTool::splTrnMode = false;
    }
    if (Mode == 1 && P::HaveRectSelection) {
        const float *r = P::RectSelection;
        const cVec2 a(r[0], r[1]), b(r[0] + r[2], r[1]), c(r[0] + r[2], r[1] + r[3]), d(r[0], r[1] + r[3]);
        trLine(Transform, a, b, Color);
        trLine(Transform, b, c, Color);
        trLine(Transform, c, d, Color);
        trLine(Transform, d, a, Color);
    }
    if ((Mode == 2 || Mode == 3) && P::HaveRectSelection && !Navigating()) {
        S.Add(Placed(Cursor()));
        DrawChain(Transform, S, Color);
        S.Del(S.Count() - 1, 1);
    }
    if (Mode == 4 && P::HaveRectSelection) {
        // This is a full turn divided by 32: 32 * 0.19634955 = 6.2831856, so the last segment
        // meets the first.
        const float Step = 0.19634955f;
        float a = 0.0f;
        for (int k = 0; k < 32; k++, a += Step) {
            const float b = a + Step;
            const cVec2 p(float(P::Center.x + P::RadiusX * std::cos(double(a))),
                          float(P::Center.y + P::RadiusY * std::sin(double(a))));
            const cVec2 q(float(P::Center.x + P::RadiusX * std::cos(double(b))),
                          float(P::Center.y + P::RadiusY * std::sin(double(b))));
            trLine(Transform, p, q, Color);
        }
    }
    if (Mode == 5) {
        DrawSpline(Transform, Color);
    }
    rsFlush(true, true, true, true);
}

int BasicTool::btOnLMB_Down() {
    if (Blocked() || Navigating()) {
        return 0;
    }
    const cVec2 c = Cursor();
    const int Mode = P::SelectionMode;
    DynArray<OneSelPoint, 15> &S = P::SelPoints;
    if (Mode == 3 && TakesSelection(Tool())) {
        // Points within about 2.4 pixels (the root of 6) of the last one are dropped, which keeps
        // a resting hand from piling up duplicates. btOnMMove uses the same limit.
        if (S.Count() > 0 && DistSq(S[S.Count() - 1], c) <= 6.0f) {
            return 0;
        }
        S.Add(Freehand(c));
        P::HaveRectSelection = true;
    }
    if (Mode != 2 && Mode != 5) {
        return 0;
    }
    if (Mode == 5 && splTrnMode) {
        if (splTrnSelModeIndex != -1) {
            // Turns the handle under the mouse, found by DrawSpline, into the one being dragged.
            // The undo state is saved once here, before DrawSpline starts moving the points.
            splTrnCurModeIndex = splTrnSelModeIndex;
            SelCurveUndo::Drop();
        }
        return 0;
    }
    if (Mode == 5 && splEditMode) {
        const cVec2 m = Mouse();
        for (int i = 0; i < S.Count(); i++) {
            // Existing points are tested before the curve, so a press on a point drags it instead
            // of inserting another beside it.
            if (OnPointBox(S[i], m)) {
                SelCurvePoint = i;
                SelCurveUndo::Drop();
                return 0;
            }
        }
        if (S.Count() > 0) {
            cVec2 Probe = m;
            const int i = P::FindSplineInsPoint(Probe, 3.0f);
            if (i != -1) {
                // The search returns the control point before the hit, so i + 1 puts the new point
                // between that one and its successor.
                S.Insert(i + 1, Placed(c));
                P::HaveRectSelection = true;
            }
        }
        return 0;
    }
    // A press within 2 pixels of the last point adds nothing, so the second press of a
    // double-click does not leave a duplicate before btOnDBL closes the shape.
    if (S.Count() == 0 || DistSq(S[S.Count() - 1], c) > 4.0f) {
        if (Mode == 5) {
            SelCurveUndo::Drop();
        }
        S.Add(Placed(c));
        P::HaveRectSelection = true;
    }
    return 0;
}

int BasicTool::btOnLMB_Up() {
    const cVec2 c = Cursor();
    const int Mode = P::SelectionMode;
    float *r = P::RectSelection;
    if (Mode == 4 && P::HaveRectSelection) {
        // The ellipse is handed over as its bounding rectangle: centre (100, 80) with radii 30 and
        // 20 gives corner (70, 60) and size 60 by 40.
        SetRect(P::Center.x - P::RadiusX, P::Center.y - P::RadiusY, P::Center.x + P::RadiusX,
                P::Center.y + P::RadiusY);
        P::HaveRectSelection = false;
    } else if (Mode == 1 && P::HaveRectSelection) {
        P::HaveRectSelection = false;
    } else if (Mode == 3 && P::SelPoints.Count() >= 2) {
        P::HaveRectSelection = false;
    } else {
        return 0;
    }
    // The UV reference follows the shape even when no tool takes it.
    InitUVRef(r[0] + 0.5f * r[2], r[1] + 0.5f * r[3], 1);
    BasicTool *t = Tool();
    // InitUVRef has already run at this point, which matters because the UV selection weights wrap
    // points around that reference.
    if (TakesSelection(t)) {
        HandOverSelection(t);
    }
    P::HaveRectSelection = false;
    r[0] = c.x;
    r[1] = c.y;
    return 0;
}

int BasicTool::btOnMMove() {
    if (Blocked()) {
        P::HaveRectSelection = false;
        return 0;
    }
    const cVec2 c = Cursor();
    const bool h = Held();
    if (!g_PrevHeldSet) {
        g_PrevHeld = h;
        g_PrevHeldSet = true;
    }
    const int Mode = P::SelectionMode;
    float *r = P::RectSelection;
    if (Mode == 1 && P::HaveRectSelection) {
        if (h) {
            r[2] = c.x - r[0];
            r[3] = c.y - r[1];
        } else if (!g_PrevHeld) {
            P::HaveRectSelection = false;
            r[0] = c.x;
            r[1] = c.y;
        }
    }
    if (Mode == 4) {
        if (h && P::HaveRectSelection) {
            P::RadiusX = std::fabs(c.x - P::Center.x);
            P::RadiusY = std::fabs(c.y - P::Center.y);
        } else if (!h && !g_PrevHeld) {
            P::HaveRectSelection = false;
            P::Center = c;
        }
    }
    DynArray<OneSelPoint, 15> &S = P::SelPoints;
    if (h && Mode == 3 && S.Count() > 0 && TakesSelection(Tool()) && !Navigating() &&
        DistSq(S[S.Count() - 1], c) > 6.0f) {
        S.Add(Freehand(c));
        P::HaveRectSelection = true;
    }
    // Stored last, because the tests above need the state of the previous move.
    g_PrevHeld = h;
    return 0;
}

int BasicTool::btOnDBL() {
    const int Mode = P::SelectionMode;
    if (!(Mode == 2 || (Mode == 5 && splAddMode))) {
        return 0;
    }
    DynArray<OneSelPoint, 15> &S = P::SelPoints;
    if (S.Count() < 2 || !P::HaveRectSelection) {
        return 0;
    }
    // Copied out first, since adding to the array may move its storage while a reference to S[0]
    // is still in use.
    const OneSelPoint First = S[0];
    S.Add(First);
    // The rectangle must be computed before CloseSpline, which starts from it and only widens it.
    RectOfPoints();
    if (Mode == 5) {
        CloseSpline();
    }
    if (BasicTool *t = Tool()) {
        HandOverStart();
        SelCurveUndo::Drop();
        HandOverSelection(t);
    }
    return 0;
}

int BasicTool::btOnRMB_Down() {
    if (P::SelectionMode != 5) {
        return 0;
    }
    const int i = NearestToMouse(60.0f);
    if (i < 0) {
        return 0;
    }
    P::SelPoints[i].Sharp = !P::SelPoints[i].Sharp;
    // The point takes over the current BSpilnes setting each time its sharpness is toggled.
    P::SelPoints[i].BSpline = P::BSpilnes;
    // Clears the press so that later code in the frame does not act on it as well; the result 1
    // sets this case apart from the unhandled ones.
    Widgets::rPressed = false;
    return 1;
}

int BasicTool::btOnRMB_Up() { return 0; }

bool BasicTool::btOnKey(int Key) {
    if (!P::HaveRectSelection) {
        return false;
    }
    const bool Spline = P::SelectionMode == 5;
    if (!_CTRL() && !_ALT() && !_SHIFT()) {
        if (Key == 27) {
            // Key 27 works in two stages for a spline: the first press leaves adding for editing
            // and keeps the points, the next saves the undo state and clears the shape.
            if (Spline && splAddMode) {
                splAddMode = false;
                splEditMode = true;
                splTrnMode = false;
            } else {
                if (Spline) {
                    SelCurveUndo::Drop();
                }
                P::SelPoints.Clear();
                P::HaveRectSelection = false;
            }
        } else if (Key == 8 && P::SelPoints.Count() > 0) {
            SelCurveUndo::Drop();
            P::SelPoints.Del(P::SelPoints.Count() - 1, 1);
        }
    }
    if (!Spline) {
        return false;
    }
    // From here on only spline shapes are served, and the modifier keys are no longer looked at.
    if (Key == 13) {
        comms::CoreLog("%d ApplySpline", int(comms::cTimer::GetTimeMs()));
        ApplySpline();
        // Cleared so that the same key is not picked up again by code polling lastKey.
        Widgets::lastKey = 0;
        return true;
    }
    if (Key == 46) {
        // The nearest point is removed only within 20 pixels of the mouse; with none in reach the
        // key is reported as unhandled.
        const int i = NearestToMouse(20.0f);
        if (i >= 0) {
            SelCurveUndo::Drop();
            P::SelPoints.Del(i, 1);
            return true;
        }
    }
    return false;
}

void BasicTool::ProcessTools() {
    BasicTool *t = Tool();
    if (t != nullptr && !t->AllowRectSelection()) {
        // Resetting the mode here makes the condition below fail, so a tool that does not allow
        // selections never gets a selection frame.
        P::SelectionMode = 0;
    }
    if (t != nullptr && t->AllowRectSelection() && !t->IgnoreRectSelection() && P::SelectionMode != 0) {
        SelectionFrame(t);
    } else if (t != nullptr && BaseWidget::IsLive(SplineMenuTmb)) {
        // The spline menu is hidden whenever an active tool gets no selection frame, because
        // DrawSelMode, which sets the menu up, does not run then.
        SplineMenuTmb->Flags &= ~WidgetVisible;
    }
    RestorePendingStoreData();
}
