// The commands of the spline menu on GeneralPen::SelPoints: clearing, detaching from the
// surface, the B-spline switch, transforms about the points' centre, and spline files with
// outline and image imports. Those that change the points record an undo step
// (SelCurveUndo::Drop) unless told otherwise. Main thread only.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/MemberTypes.h"
#include "app/render/Rct.h"
#include "comms/core/cMat3.h"

class BaseWidget;
struct OneSelPoint;

// One control point in the numeric editor's panel: its label ("#1", ...), x and y, and the
// corner and B-spline switches. LastPoint travels along but is not shown.
class SplinePoint2 : public BaseClass {
public:
    PELM_CLASS_BASICS(SplinePoint2)
    SplinePoint2() = default;
    // Copies the point; a corner loses its B-spline flag first, in the point itself too.
    explicit SplinePoint2(OneSelPoint &p);
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;

    float x = 0.0f, y = 0.0f;
    bool Sharp = false;
    bool BSpline = false;
    bool LastPoint = false;
    _str Label;
};

// The menu button that follows the spline (created on first call, kept for the process):
// shown when Show is set and there are points, 30 pixels right of the rightmost point and 40
// above the topmost; hidden otherwise.
void SetupSMTmb(bool Show);
// The button's draw step: opens the menu Panel while the mouse is over the button.
bool ShowSMPan(intptr_t Panel);
// The points in a modal box of numbers (labelled as on screen); OK replaces them, detached
// from the surface. No undo step; nothing without points.
void EditSpl();

// Records an undo step, empties the points and drops the shape.
void ClearSplines();
// The points stay where they are on screen instead of following the surface. No undo step.
void DetouchSplines();
// Every point that is not a corner takes GeneralPen::BSpilnes. No undo step.
void SetBSplines();
// Records an undo step, then moves every point's (x, y, 1) as a row vector by m; the points
// leave the surface.
void TransformSpl(const comms::cMat3 &m);
// Mirror across the vertical and the horizontal line through the centre.
void FlipSplX();
void FlipSplY();
// Ask for a percentage ("100.0") and an angle in degrees ("0") at the mouse; the integer part
// of the answer is used. A cancelled input changes nothing.
void ScaleSpl();
void RotateSpl();
// A save dialog for ".spline" files (the points' text form); false when cancelled or the
// file could not be written (logged).
bool SaveSpline();
// An open dialog for spline files, SVG and EPS outlines and images. A spline file replaces
// the points (one that does not parse keeps them); an outline replaces them fitted into the
// central half of the free dock area and switches to transforming; an image goes through the
// contour tracer into the same area and keeps the points when it cannot be loaded or gives no
// outline (as with no tracer installed, which logs that images cannot be traced yet). Spline
// mode (5) is chosen after any chosen file. False when cancelled.
bool LoadSpline();
// The central half of the free dock area (the whole screen's central half without one).
Rct SplineImportRect();
