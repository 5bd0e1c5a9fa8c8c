// Where the next segment of a line or curve stroke would run: the segment geometry worked on
// the candidate point, with the stroke state put back afterwards.
#include "app/paintmesh/PolyMesh.h"
#include "app/render/DrawHelpers.h"
#include "app/render/RenderSystem.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"

using comms::cVec3;

namespace {

using SM = SurfaceModificator;

constexpr unsigned int LineColor = 0xFFFFFF00u;
constexpr unsigned int CircleColor = 0xFFFF0000u;
constexpr float Width = 3;

// The stroke values the preview moves on and must put back.
struct SavedSegment {
    cVec3 CurrPos = SM::CurrPos, PrevPos = SM::PrevPos, PrevPrevPos = SM::PrevPrevPos;
    float PrevPrevR = SM::PrevPrevR, PrevR = SM::PrevR, Radius = SM::Radius;
    void Restore() const {
        SM::CurrPos = CurrPos;
        SM::PrevPos = PrevPos;
        SM::PrevPrevPos = PrevPrevPos;
        SM::PrevPrevR = PrevPrevR;
        SM::PrevR = PrevR;
        SM::Radius = Radius;
    }
};

// The segment from the last point on to p, as the next Set would make it.
void MoveSegmentTo(const cVec3 &p) {
    // The old segment is worked out first, because the point and radius just before its end become
    // the new PrevPrev values. They must be read before PrevPos, PrevR and Radius are overwritten.
    // The second PrepareCubic then rebuilds the state for the shifted points, which CurvePoint and
    // GetCubicR read.
    SM::PrepareCubic();
    SM::PrevPrevPos = SM::EnableCubEq ? SM::PrevPos - SM::GetCubicDV(cVec3(0, 0, 0), 0.99f) : SM::PrevPos;
    // With PrevR 10 and Radius 20 this gives 10 + 10 * 0.99 = 19.9, the radius at the same 0.99 as
    // the position above.
    SM::PrevPrevR = SM::SetPoints ? SM::Radius : SM::PrevR + (SM::Radius - SM::PrevR) * 0.99f;
    SM::PrevR = SM::Radius;
    SM::Radius = GeneralPen::PenRadius;
    SM::PrevPos = SM::CurrPos;
    SM::PrevN = SM::LastNormal;
    SM::CurrPos = p;
    SM::PrepareCubic();
}

// Reads the static segment state, so during a preview it gives the candidate curve only between
// MoveSegmentTo and Restore.
cVec3 CurvePoint(float t) { return SM::PrevPos - SM::GetCubicDV(cVec3(0, 0, 0), t); }

void Flush() { ::rsFlush(true, true, true, true); }

void StartDrawing() {
    ::rsRestoreShader();
    ::rsEnableZ(false);
}

cVec3 ToScreen(cVec3 p) {
    cTool_Services::UVSToS(p);
    return p;
}

void ScreenLine(const cVec3 &a, const cVec3 &b) {
    const cVec3 s = ToScreen(a), e = ToScreen(b);
    DrawThickLine(s.x, s.y, e.x, e.y, LineColor, LineColor, Width);
}

} // namespace

void SurfaceModificator::DrawCubicCurvePreview(cVec3 p) {
    if (GeneralPen::NumAccumulatedPoints <= 0 || PMS.LastPick.InUV) {
        return;
    }
    if (GeneralPen::PenPressureType == 4) {
        StartDrawing();
        GeneralPen::RenderOnPen(CurrPos, Radius, false, false, false, false, false);
        DrawThickLine(p, CurrPos, LineColor, LineColor, Width);
        Flush();
        return;
    }
    if (GeneralPen::PenPressureType != 5) {
        return;
    }
    StartDrawing();
    GeneralPen::RenderOnPen(CurrPos, Radius, false, false, false, false, false);
    // The snapshot is taken when this object is constructed, so it has to stand before
    // MoveSegmentTo; the pen outline above still uses the unmoved CurrPos and Radius.
    const SavedSegment Saved;
    MoveSegmentTo(p);
    if (EnableCubEq) {
        DynArray<cVec3> Curve;
        for (int k = 0; k < 100; k++) {
            // t runs from 0 to 0.99, so the polyline stops just short of the segment's end.
            Curve.Add(CurvePoint(k / 100.0f));
        }
        DrawThickCurve(Curve, LineColor, Width);
        for (int k = 0; k < 20; k++) {
            const float t = k / 20.0f;
            const float r = GetCubicR(t, true);
            // The interpolated radius is used without its sign, so a negative value still draws a
            // circle.
            DrawThickCircle(CurvePoint(t), cVec3(0, 0, 0), r < 0 ? -r : r, CircleColor, Width);
        }
    } else {
        // MoveSegmentTo has put the old CurrPos into PrevPos, so this line joins the pick to the
        // last placed point.
        DrawThickLine(PMS.LastPick.Point, PrevPos, LineColor, LineColor, Width);
    }
    Saved.Restore();
    Flush();
}

void SurfaceModificator::DrawCubicCurvePreviewUV(cVec3 p) {
    if (GeneralPen::NumAccumulatedPoints <= 0) {
        return;
    }
    if (GeneralPen::PenPressureType == 4) {
        StartDrawing();
        ScreenLine(p, CurrPos);
        Flush();
        return;
    }
    if (GeneralPen::PenPressureType != 5) {
        return;
    }
    StartDrawing();
    const SavedSegment Saved;
    MoveSegmentTo(p);
    if (EnableCubEq) {
        DynArray<Vector2D> Curve;
        for (int k = 0; k < 100; k++) {
            // Each sample goes to screen pixels first, because the curve is drawn from 2D points
            // here.
            const cVec3 s = ToScreen(CurvePoint(k / 100.0f));
            Curve.Add(Vector2D{s.x, s.y});
        }
        DrawThickCurve(Curve, LineColor, Width);
    } else {
        ScreenLine(PMS.LastPick.Point, PrevPos);
    }
    Saved.Restore();
    Flush();
}
