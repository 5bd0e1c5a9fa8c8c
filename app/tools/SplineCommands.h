// The commands of the spline menu on GeneralPen::SelPoints: clearing, detaching from the
// surface, the B-spline switch, transforms about the points' centre, and spline files with
// outline and image imports. Those that change the points record an undo step
// (SelCurveUndo::Drop) unless told otherwise. Main thread only.
#pragma once

#include "app/render/Rct.h"
#include "comms/core/cMat3.h"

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
// contour tracer into the same area and keeps the points when it cannot be loaded. Spline
// mode (5) is chosen after any chosen file. False when cancelled.
bool LoadSpline();
// The central half of the free dock area (the whole screen's central half without one).
Rct SplineImportRect();
