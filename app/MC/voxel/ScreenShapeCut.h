// The screen-shape cut, fill and hide of volume mode: the parameters the voxel tool's shape
// handler sets before VolumeObject::ApplyHoleRect, HideVoxRect, SplitInTwo, CreateClone and
// ApplyFilledRectSymm (VolumeObject.h), and their per-pass functions for the symmetry frame.
// The shape is the pen's selection (GeneralPen::RectSelection, GetSelWeightSignedZ); points are
// projected through the render system's world-view-projection matrix, which these operations
// replace for their duration and put back.
//
// Main thread only, one operation at a time.
#pragma once

#include "comms/core/cMat4.h"
#include "comms/core/cVec3.h"

class VolumeObject;
class VoxTreeBranch;

extern VolumeObject *vo_Dest;     // receives the cut density; null: it is discarded
extern float vo_SplitBorder;      // border offset of the cut, world units
extern bool vo_EraseOld;          // back up and cut the source cells, mark them for remeshing
extern bool vo_AdditiveEraser;    // move density between source and destination
extern bool vo_InverseHiding;     // the move runs from the hidden space back to the object
extern bool vo_InvertSelWeight;   // select outside the shape
extern comms::cVec3 vo_Pos0, vo_Dir0;       // filled rectangle: start and direction (voxels)
extern comms::cVec3 vo_temp_Start, vo_temp_N; // the same for the mirrored passes
// vo_BordScale, vo_Thickness, vo_Mod, vo_xCoef and vo_yCoef are the rectangle-plane fields'
// (FieldFunctions.h); vo_FirstPick and vo_FirstDir the pick's (VoxelPickServices.h).

// The cut's per-pass function: ApplyHoleRect on CurVObj with the globals above. M is not
// used: MakeSymmOpVO mirrors the object's transform, which mirrors the projection.
void ApplyVHoles(const comms::cMat4 &M);
// The filled rectangle's mirrored pass: ApplyFilledRect on CurVObj from vo_temp_Start
// mirrored by M as a point and vo_temp_N as a direction.
void FilledSymmOp(const comms::cMat4 &M);

// The hidden space of o (o.HiddenObject), made on first use as the last object of CurVTree
// with o's transform, named after o with "_HiddenSpace", not coloured (ShowObject) and not a
// simple pen; null when it cannot be made.
VolumeObject *HiddenSpaceOf(VolumeObject &o);

// The layer operations the split and the separation ask of the layer tree. Defaults make no
// layer (null); the layer tree installs its own.
struct cVolumeCut_Services {
    // VoxTreeBranch::CloneSpaceVT: an empty layer with Node's transform inserted next to it;
    // null when none was made.
    static VoxTreeBranch *(*CloneSpaceVT)(VoxTreeBranch *Node);
    // VoxTreeBranch::SeparateHidden: a layer named after Node plus "_Hidden" holding a copy of
    // its object's hidden space; null when none was made.
    static VoxTreeBranch *(*SeparateHidden)(VoxTreeBranch *Node);
    // Puts every entry back to its default.
    static void ResetAll();
};
