// The voxel tool's gizmo edits: the end-of-frame work of the transpose mode (16), the object
// transform modes (21, 22) and the placed model (30), the transpose selection made with the left
// button, and the release of the move brush (17).
//
// The gizmo matrix G of a frame is the box gizmo's (CHandler's third working transform) in
// modes 21 and 22 and the line gizmo's (SHandler's Transform) otherwise. Mode 16 carries the
// picked pool's backup positions by the object-space form of G (symmetric through TrMat and
// TrNorm); modes 21 and 22 move the current layer and its visible sub-layers by the change of G
// since the previous frame. A change whose matrices cannot be inverted is not applied.
//
// The undo steps and the selection calls go through cGizmoEdit_Ops (defaults: the voxel undo
// store and the object's own selections) so that tests can count and record them. Main thread
// only.
#pragma once

#include "comms/core/cMat4.h"
#include "comms/core/cVec3.h"

class PickedPool;
class VolumeObject;

struct cGizmoEdit_Ops {
    // Volume_Undo::Drop with no arguments.
    static void (*DropUndo)();
    // VolumeObject::CreateSegSelectionSymm on vo.
    static comms::cVec3 (*SegSelection)(VolumeObject *vo, comms::cVec3 P1, comms::cVec3 P2, comms::cVec3 Dir,
                                        PickedPool &Pool, comms::cMat4 &Frame, int Profile, int Combine);
    // Puts every entry back to its default.
    static void ResetAll();
};

// Counts the transpose selections made on release; read by the handle binding.
extern int GlobalHNAdd;

// Process's last step: the gizmo work of modes 16, 21, 22 and 30 on CurVObj (nothing without
// one), then the frame's G is kept for the next frame and the box gizmo's changed flag clears.
void VoxGizmoFrameEnd();
// The matrices kept between frames (MPrev, MPrev1) back to the identity.
void VoxResetGizmoFrame();
// The mode-16 button handlers and the mode-17 release (installed as cVoxKey_Ops hooks).
void VoxTransposePress();
void VoxTransposeRelease();
void VoxMoveRelease();
// Installs the line gizmo's hooks (clicks, ends, placement, preset flag, hot state, drawing)
// and the handlers above.
void InstallGizmoEdits();
