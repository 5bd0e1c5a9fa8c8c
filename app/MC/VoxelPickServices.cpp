/*
 * Holds shared drag and pick state, and gives the picking hooks defaults to run on until a
 * provider replaces them. Most defaults return a fixed answer. The previous normal, last picked
 * branch and last object id are instead setter and getter pairs over file-local variables, so what
 * is stored through one hook comes back through its partner. Reset restores the hooks and clears
 * those three variables.
 */
#include "app/MC/VoxelPickServices.h"

#include "app/MC/VORenderQueue.h"
#include "app/MC/VolumeObject.h"

using comms::cVec3;

// Reset leaves these globals alone, so a drag flag or point set earlier outlives it.
bool vo_DragEnabled = false;
cVec3 vo_StartDragPoint(0, 0, 0), vo_FirstPick(0, 0, 0), vo_FirstDir(0, 0, 0), vo_LastLocalNormal(0, 0, 0);

namespace {
cVec3 StoredPrevN(0, 0, 0);
// Not owned: the node belongs to the layer tree, and the pointer is good only until that node or
// an ancestor is deleted.
VoxTreeBranch *StoredBranch = nullptr;
int StoredObjId = 0;

// Empties the list, so entries from an earlier fill are not taken for visible objects.
void NoList(DynArray<VORenderQueue> &List) { List.Clear(); }
// Shared by SceneScale, Pressure and NormalsSampling; another value here would change all three.
float One() { return 1.0f; }
float Zero() { return 0.0f; }
cVec3 PrevN() { return StoredPrevN; }
void KeepPrevN(const cVec3 &N) { StoredPrevN = N; }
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
// Leaves both vectors unwritten, so a caller must test the result before reading them.
bool NoSurface(float, float, cVec3 &, cVec3 &) { return false; }
} // namespace

void (*cVoxelPick_Services::FillVisList)(DynArray<VORenderQueue> &) = NoList;
float (*cVoxelPick_Services::SceneScale)() = One;
// Replace getter and setter together: with only the setter replaced, this getter would go on
// returning the old StoredPrevN.
cVec3 (*cVoxelPick_Services::GetPrevN)() = PrevN;
void (*cVoxelPick_Services::SetPrevN)(const cVec3 &) = KeepPrevN;
float (*cVoxelPick_Services::Pressure)() = One;
bool (*cVoxelPick_Services::AllowRadiusVariation)() = No;
bool (*cVoxelPick_Services::NeedRadiusControl)() = Yes;
float (*cVoxelPick_Services::NormalsSampling)() = One;
bool (*cVoxelPick_Services::InvertAtoolAction)(int) = NoInvert;
int (*cVoxelPick_Services::WhatToDoWithRMB)() = ZeroInt;
float (*cVoxelPick_Services::AutoMoveForward)() = Zero;
bool (*cVoxelPick_Services::ContinueFromFirstPoint)() = No;
bool (*cVoxelPick_Services::AllowDrag)() = No;
bool (*cVoxelPick_Services::DrawOnPlane)() = No;
VoxTreeBranch *(*cVoxelPick_Services::GetLastPickBranch)() = Branch;
void (*cVoxelPick_Services::SetLastPickBranch)(VoxTreeBranch *) = KeepBranch;
int (*cVoxelPick_Services::GetLastPickObjID)() = ObjId;
void (*cVoxelPick_Services::SetLastPickObjID)(int) = KeepObjId;
void (*cVoxelPick_Services::SetNodeMirrored)(VoxTreeBranch *, bool) = NoMirror;
bool (*cVoxelPick_Services::CtrlHeld)() = No;
bool (*cVoxelPick_Services::Navigating)() = No;
void (*cVoxelPick_Services::ProcessTablet)() = Nothing;
void (*cVoxelPick_Services::ProcessPressure)() = Nothing;
bool (*cVoxelPick_Services::PBGPick)(float, float, cVec3 &, cVec3 &) = NoSurface;
// -1 because 0 could be a real index.
int (*cVoxelPick_Services::PBGPointIndex)() = MinusOne;
int (*cVoxelPick_Services::PolyBasePoints)() = ZeroInt;
int (*cVoxelPick_Services::PickingStage)() = MinusOne;
bool (*cVoxelPick_Services::PickAcceptorWaiting)() = No;

void cVoxelPick_Services::Reset() {
    FillVisList = NoList;
    SceneScale = One;
    GetPrevN = PrevN;
    SetPrevN = KeepPrevN;
    Pressure = One;
    AllowRadiusVariation = No;
    NeedRadiusControl = Yes;
    NormalsSampling = One;
    InvertAtoolAction = NoInvert;
    WhatToDoWithRMB = ZeroInt;
    AutoMoveForward = Zero;
    ContinueFromFirstPoint = No;
    AllowDrag = No;
    DrawOnPlane = No;
    GetLastPickBranch = Branch;
    SetLastPickBranch = KeepBranch;
    GetLastPickObjID = ObjId;
    SetLastPickObjID = KeepObjId;
    SetNodeMirrored = NoMirror;
    CtrlHeld = No;
    Navigating = No;
    ProcessTablet = Nothing;
    ProcessPressure = Nothing;
    PBGPick = NoSurface;
    PBGPointIndex = MinusOne;
    PolyBasePoints = ZeroInt;
    PickingStage = MinusOne;
    PickAcceptorWaiting = No;
    // Without these three lines the restored getters would hand back values kept from before the
    // Reset.
    StoredPrevN = cVec3(0, 0, 0);
    StoredBranch = nullptr;
    StoredObjId = 0;
}
