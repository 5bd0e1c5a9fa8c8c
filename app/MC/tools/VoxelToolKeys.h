// The voxel sculpt tool's input handlers outside the frame (VoxelToolKeys.cpp): OnKey, OnPick,
// OnRectSelectionEnd and the mouse-button handlers. Each voxel, surface, curve and gizmo step
// they take goes through cVoxKey_Ops; the defaults call the voxel engine where it has the
// operation (the curve work through VoxelCurveActions.h, the curve presses and weld through
// CurveEditModes.h) and do nothing where the owning part is not there yet (the line gizmo,
// the placement scheme, primitives, hiding commands). Tests install recording ones. Main thread only.
#pragma once

#include "comms/core/cMat4.h"
#include "comms/core/cVec3.h"

class SplineBox;
class VolumeObject;
namespace comms {
class cMeshConatainer;
}

struct cVoxKey_Ops {
    // ---- screen-shape operations (ScreenShapeCut.h, RectSelection.cpp)
    // MakeSymmOpVO with ApplyVHoles.
    static void (*CutHoles)(VolumeObject *vo);
    static void (*FillRect)(VolumeObject *vo, comms::cVec3 Start, comms::cVec3 Dir);
    static void (*HideRect)(VolumeObject *vo, bool Hide);
    static void (*SplitInTwo)(VolumeObject *vo);
    // A copy of the shape's content as a mesh (the caller's) and its centre; null for none.
    static comms::cMeshConatainer *(*CreateClone)(VolumeObject *vo, comms::cVec3 *Centre, bool Cut);
    // CreateRectSelectionSymm on the object's picked pool.
    static comms::cVec3 (*RectSelection)(VolumeObject *vo, comms::cVec3 View, comms::cMat4 &Frame, int Kind,
                                         bool Freeze);
    static void (*ExtrudeInRect)(VolumeObject *vo, comms::cVec3 View, float Amount);
    // ---- surface state
    static void (*ClearSegSelection)(VolumeObject *vo, bool Flag);
    static void (*InvertSurfFreeze)(VolumeObject *vo);
    static void (*UnfreezeSurf)(VolumeObject *vo);
    // ---- reports
    static void (*PrintMemUsageReport)(VolumeObject *vo);
    static bool (*StoreLayerToFile)(VolumeObject *vo, float y, const char *Path);
    // ---- whole-volume and tool commands (InvertHide and UnhideAll: their owners install them)
    static void (*Barelief)(VolumeObject *vo, comms::cVec3 Start, comms::cVec3 Dir, float Coef);
    static void (*InvertHide)();
    static void (*UnhideAll)();
    // The current primitive made in the object with the kind; false without one.
    static bool (*CreatePrimitive)(VolumeObject *vo, int Kind);
    // ---- the line gizmo (its two ends, false without one), its transform and placement
    static bool (*LineGizmoEnds)(comms::cVec3 &A, comms::cVec3 &B);
    static void (*LineGizmoInitTransform)();
    static void (*LineGizmoResetTransform)();
    static void (*PlaceLineGizmo)(comms::cVec3 Start, comms::cVec3 Dir, float Length);
    // ---- the model to merge and the placement gizmo
    // Takes Mesh as the model to merge (default: VoxelSculptTool::OpenRawMesh, measured, with
    // its display mesh).
    static void (*OpenRawMesh)(comms::cMeshConatainer *Mesh);
    static void (*SetPlacementCenter)(comms::cVec3 Centre);
    // ---- curves (Box is the tool's active curve set; PushInside, SmoothCurve and CreateSpike on
    // its first curve)
    static void (*RunBrush)(SplineBox &Box, VolumeObject *vo, bool Inverted);
    static void (*ToBody)(SplineBox &Box, VolumeObject *vo, bool Inverted);
    static void (*PushInside)(SplineBox &Box, VolumeObject *vo, bool End, bool Inside);
    static void (*SmoothCurve)(SplineBox &Box, float Amount, bool Stick);
    static void (*CreateSpike)(SplineBox &Box);
    // The stroke points of the spline-stroke modes (SplineBox::AddScreenPoint, AddScreenPoint2).
    static void (*AddScreenPoint)(SplineBox &Box, float r, bool KeepPlane, const comms::cVec3 *Up);
    static void (*AddSurfacePoint)(SplineBox &Box, comms::cVec3 P, float r, float Depth, comms::cVec3 N);
    // ---- presses of the later widget and curve work: true when taken
    static bool (*LineGizmoClick)();
    static bool (*PlacementSchemeActive)();
    static void (*PlacementSchemeClick)();
    static void (*PrimitiveClick)();
    static void (*TransposePress)();
    static void (*TransposeRelease)();
    static void (*MoveRelease)();
    static void (*CurveWeld)();
    // Button 1 left, 2 right, 4 middle.
    static bool (*CurvePress)(int Button);
    // Puts every entry back to its default.
    static void ResetAll();
};

// The smoothed peak pressure of the current spline stroke (0 between strokes).
float VoxMaxPress();
// One pressure sample: rises at once, decays by 1/64 of the difference; the new value.
float VoxStepMaxPress(float p);
void VoxResetMaxPress();
