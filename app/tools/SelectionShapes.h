// The selection shapes every tool shares: the stored text form of selection points
// (SplineGrabber of SplinePoint), the undo record of spline edits ("SCUN"), the spline's centre,
// applying it, handing a finished shape to the active tool, and the rectangle weights.
// The points themselves and the weights by mode are GeneralPen's (GeneralPen.h).
//
// Main thread only; the weight functions only read and may run on the stroke workers.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "app/render/Rct.h"
#include "app/scene/UndoMaster.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"

#include <cstdint>

class BaseWidget;
class BasicTool;

// One stored point; its fields mirror OneSelPoint. The world position is stored only for a
// point on the surface (class mask 1; 2 otherwise).
class SplinePoint : public BaseClass {
public:
    PELM_CLASS_BASICS(SplinePoint)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    unsigned int GetClassMask() override { return OnSurface ? 1u : 2u; }

    float x = 0.0f, y = 0.0f;
    bool Sharp = false;
    bool BSpline = false;
    bool OnSurface = false;
    bool LastPoint = false;
    float sx = 0.0f, sy = 0.0f, sz = 0.0f;
};

// The stored selection: its points and the pen's B-spline flag (bound to GeneralPen::BSpilnes,
// so loading sets the pen's flag).
class SplineGrabber : public BaseClass {
public:
    PELM_CLASS_BASICS(SplineGrabber)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;

    ClassArray<SplinePoint> pts;
};

// The undo record of a spline edit: the tag, then the points' text form to the record's end.
class SelCurveUndo : public BasicUndoMaker {
public:
    unsigned int GetMagic() override;
    void Undo(BinStream &In) override;
    // Records the current selection points as an undo step.
    static void Drop();
};

// Installs "SCUN" among the undo store's kinds (kind 17). Start-up, before the kinds register.
void SelCurveUndo_Install();

// The mean screen position of the selection points; (0, 0) without points.
comms::cVec2 GetSplCenter();
// Hands the spline's dense outline to the active tool while keeping the control points (and
// HaveRectSelection) as they are, so it can be applied again. Records no undo step.
void ApplySpline();
// The hand-over of a finished shape whose bounding rectangle is in GeneralPen::RectSelection:
// the UV reference at its centre, the rectangle made of positive size, BasicFarPlane at the
// pick's depth plus FarPlaneLimit, the tool's OnRectSelectionEnd (when Tool is not null), and
// SelPoints emptied with its storage released.
void HandOverSelection(BasicTool *Tool);
// Its first two steps alone: the UV reference and the positive size.
void HandOverStart();

// The last step of the picks: the outline buffer and the depth buffer emptied, the outline
// buffer rebuilt (two-pass) in the outline modes 2, 3 and 5, and with DepthBuffer, in any mode
// but 0 while back faces are ignored, the depth buffer over RectSelection.
void RebuildSelectionBuffers(bool DepthBuffer);

// A size of the current shape by mode: 1 without one, half the rectangle's smaller side, twice
// the outline buffer's largest value, the ellipse's smaller radius; -100000 otherwise.
float GetMaxSelWeight();
// Whether signed weights inside ellipses and rectangles take the rounded profile.
extern bool AllowRoundingInCurveBuffer;

// Weight of p in the rectangle: 0 outside, rising over Fade pixels from the border to 1 (1
// everywhere inside when Fade is not positive).
float PointWeightInRct(const Rct &r, comms::cVec2 p, float Fade);
// The signed distance of p to the rectangle's nearest side (negative outside), rounded to
// (h^2 - (e - h)^2) / 2h inside when AllowRoundingInCurveBuffer is set (h: half the smaller
// side).
float PointWeightInRctSigned(const Rct &r, comms::cVec2 p);

// The selection weight of world point p: GeneralPen::GetSelWeightZ at its projection with
// depth. The rectangle and fade are not read (the current shape holds its own geometry).
float PointWeightInRct(const Rct &r, const comms::cVec3 &p, float Fade);
// The selection weight of a UV point, brought into the reference tile, at its place on the
// UV view's screen (GeneralPen::GetSelWeight); rectangle and fade not read.
float PointWeightInRctUV(const Rct &r, comms::cVec2 uv, float Fade);

// Draws the current shape in Color (0xAARRGGBB), mapping every 2D point through Transform when
// one is given (views other than the viewport); shows or hides the spline menu button, moves
// surface points to their projections and, in spline mode, edits the dragged point or moves
// all points by the gizmo.
void DrawSelMode(void (*Transform)(comms::cVec2 &), uint32_t Color);
// A 2D line from a to b (cursor pixels, mapped through Transform when given) at depth 0.
void trLine(void (*Transform)(comms::cVec2 &), comms::cVec2 a, comms::cVec2 b, uint32_t Color);

// The spline menu button (null until first shown) and the spline file dialogs' default name.
extern BaseWidget *SplineMenuTmb;
extern char splTemp[1024];
