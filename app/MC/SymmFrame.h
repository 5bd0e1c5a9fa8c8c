// The mirror matrices of the pen's symmetry for voxel operations: the identity, then one
// scaling by -1 or 1 per axis about the symmetry centre for every combination of the active
// planes (x varying slowest, z fastest). Every mirror is its own inverse. Main thread.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cMat4.h"

// Appends the identity and, unless the mask is 0 or the symmetry type is -1, the mirrors
// (cVoxelTool_Services). Callers pass an empty list.
void CollectSymmTransform(comms::cList<comms::cMat4> &List);
