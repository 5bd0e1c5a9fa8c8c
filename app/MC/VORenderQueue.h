// The visible list: one entry per voxel object drawn, with its layer node and placement. The
// layer tree refills it (through cVoxelPick_Services::FillVisList); the scene-wide queries
// walk it as it was last filled. Main thread fills; workers may read while nobody fills.
#pragma once

#include "app/core/DynArray.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec3.h"

class VolumeObject;
class VoxTreeBranch;

struct VORenderQueue {
    VoxTreeBranch *Node;
    VolumeObject *Object;
    comms::cMat4 ObjToWorld;
    comms::cMat4 WorldToObj;

    // An object-space normal in world space, normalised (zero stays zero).
    comms::cVec3 TransformNrm(const comms::cVec3 &n) const;

    static DynArray<VORenderQueue> LastVisTree;
};
