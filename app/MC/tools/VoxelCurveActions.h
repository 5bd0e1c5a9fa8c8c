// The voxel tool's curve work that its input handlers and frame call: the Enter of the curve
// modes, the curve-to-voxel steps of the spline-stroke modes, and the question asked when the
// mirror symmetry is switched off with curves in the set. Main thread only.
#pragma once

class SplineBox;
class VolumeObject;

// The set the curve commands act on: TextBox in mode 38, else CurvesBox.
SplineBox &VoxActiveCurveBox();
// Enter in modes 32 and 38: with RunBrushAlongCurve the pen runs along the curves with the
// tool's spacing and jitters, else the curves become voxels and the cells' screen boxes are
// renewed. Nothing without an object.
void VoxCurveEnter(SplineBox &Box, VolumeObject *Vo, bool Inverted);
// The tool's values for the hooks of its handlers; nothing without an object.
void VoxCurveRunBrush(SplineBox &Box, VolumeObject *Vo, bool Inverted);
void VoxCurveToBody(SplineBox &Box, VolumeObject *Vo, bool Inverted);
// On the set's first curve; nothing without one (or without an object).
void VoxCurvePushInside(SplineBox &Box, VolumeObject *Vo, bool AtEnd, bool Along);
void VoxCurveSmooth(SplineBox &Box, float Amount, bool Stick);
void VoxCurveSpike(SplineBox &Box);

// Asks a yes/no question by its text key; true for yes. Tests put an answer here.
extern bool (*VoxCurveAsk)(const char *TextKey);
// Once per frame: in mode 32, when the mirror symmetry went off while CurvesBox holds curves,
// asks "SYMM_DISABLED"; yes makes the mirrored curves real (one undo step) under the old mask.
// Modes 32 and 38 then remember the mask.
void VoxCurveSymmFrame();
