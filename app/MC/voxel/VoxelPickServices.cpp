/*
 * Holds the state of a voxel pick and drag, and the default answers to questions that the pick
 * code asks of the tools, the input and the layer tree. Most defaults are constants describing a
 * plain tool with no drag, no navigation and nothing hit. The last picked branch and object id are
 * different: their get and set entries share stored values, so they work before any other layer is
 * connected.
 */
#include "app/MC/voxel/VoxelPickServices.h"

#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "comms/core/cHookRegistry.h"

using comms::cVec3;

// Plain globals outside the service table: ResetAll does not touch them, so whoever starts a drag
// has to set them afresh.
bool vo_DragEnabled = false;
cVec3 vo_StartDragPoint(0, 0, 0), vo_FirstPick(0, 0, 0), vo_FirstDir(0, 0, 0), vo_LastLocalNormal(0, 0, 0);

namespace {
// Only the pointer is kept; the branch is not owned, and nothing here notices when it is deleted.
VoxTreeBranch *StoredBranch = nullptr;
int StoredObjId = 0;

// Empties the list instead of leaving it, so entries from an earlier call are not taken for
// visible volumes.
void NoList(DynArray<VORenderQueue> &List) { List.Clear(); }
float One() { return 1.0f; }
float Zero() { return 0.0f; }
bool No() { return false; }
bool Yes() { return true; }
bool NoInvert(int) { return false; }
int ZeroInt() { return 0; }
int MinusOne() { return -1; }
VoxTreeBranch *Branch() { return StoredBranch; }
void KeepBranch(VoxTreeBranch *Node) { StoredBranch = Node; }
int ObjId() { return StoredObjId; }
void KeepObjId(int Id) { StoredObjId = Id; }
void NoMirror(VoxTreeBranch *, bool) {}
void Nothing() {}
// Leaves both vectors as they were, so a caller may read them only after a true result.
bool NoSurface(float, float, cVec3 &, cVec3 &) { return false; }
} // namespace

#define PELM_VOXELPICK_ENTRIES(X, T)                                                                 \
    X(T, FillVisList, NoList, Hook)                                                                  \
    X(T, AllowRadiusVariation, No, Hook)                                                             \
    X(T, NeedRadiusControl, Yes, Hook)                                                               \
    X(T, NormalsSampling, One, Hook)                                                                 \
    X(T, InvertAtoolAction, NoInvert, Hook)                                                          \
    X(T, WhatToDoWithRMB, ZeroInt, Hook)                                                             \
    X(T, AutoMoveForward, Zero, Hook)                                                                \
    X(T, ContinueFromFirstPoint, No, Hook)                                                           \
    X(T, AllowDrag, No, Hook)                                                                        \
    X(T, DrawOnPlane, No, Hook)                                                                      \
    X(T, GetLastPickBranch, Branch, Seam)                                                            \
    X(T, SetLastPickBranch, KeepBranch, Seam)                                                        \
    X(T, GetLastPickObjID, ObjId, Seam)                                                              \
    X(T, SetLastPickObjID, KeepObjId, Seam)                                                          \
    X(T, SetNodeMirrored, NoMirror, Hook)                                                            \
    X(T, CtrlHeld, No, Hook)                                                                         \
    X(T, Navigating, No, Hook)                                                                       \
    X(T, ProcessTablet, Nothing, Hook)                                                               \
    X(T, ProcessPressure, Nothing, Hook)                                                             \
    X(T, PBGPick, NoSurface, Hook)                                                                   \
    X(T, PBGPointIndex, MinusOne, Hook)                                                              \
    X(T, PolyBasePoints, ZeroInt, Hook)                                                              \
    X(T, PickingStage, MinusOne, Hook)
PELM_HOOK_ENTRIES(cVoxelPick_Services, PELM_VOXELPICK_ENTRIES)

void cVoxelPick_Services::ResetAll() {
    // ResetAll is written out here because the stored pick must be cleared along with the
    // pointers; otherwise a branch kept by one user of the table would show up for the next.
    StoredBranch = nullptr;
    StoredObjId = 0;
    PELM_HOOK_RESET(cVoxelPick_Services, PELM_VOXELPICK_ENTRIES)
}
