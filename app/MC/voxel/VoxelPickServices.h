// What the field queries and the voxel pick read from the layers above the voxel engine: the
// layer tree's visible list, the stroke, pen and voxel-tool state, the drawing surface and the
// input. The paint mesh's pick services (app/paintmesh/PickServices.h) already carry the last
// normal, pen radius and pressure type, view direction, pick ray and Shift; the voxel services
// carry the key state, tool activity and mode. The stroke's previous normal and pressure
// (SurfaceModificator) and the waiting pick acceptor (GlobalPickAcceptor) lie below and are read
// directly. Each pointer has an inert default; the
// providing subsystem installs its own at start-up, tests install recording ones. Defaults:
//   FillVisList            leaves the list empty (no visible layer)
//   AllowRadiusVariation   false; NeedRadiusControl true
//   NormalsSampling        1; InvertAtoolAction false; WhatToDoWithRMB 0; AutoMoveForward 0
//   ContinueFromFirstPoint, AllowDrag, DrawOnPlane, CtrlHeld, Navigating  false
//   Get/SetLastPickBranch, SetLastPickObjID, GetLastPickObjID  private values (null, 0)
//   PBGPick                false (no drawing surface); PBGPointIndex -1; PolyBasePoints 0
//   PickingStage           -1
//   ProcessTablet, ProcessPressure, SetNodeMirrored  do nothing
// Main thread only.
#pragma once

#include "app/core/DynArray.h"
#include "comms/core/cVec3.h"

struct VORenderQueue;
class VoxTreeBranch;

struct cVoxelPick_Services {
    // Empties and refills the list with the visible objects of the whole layer tree.
    static void (*FillVisList)(DynArray<VORenderQueue> &List);

    // ---- stroke and pen
    static bool (*AllowRadiusVariation)();
    // Whether the active tool uses the pen radius.
    static bool (*NeedRadiusControl)();

    // ---- voxel tool
    static float (*NormalsSampling)();
    // The Control state that inverts the given mode.
    static bool (*InvertAtoolAction)(int Mode);
    static int (*WhatToDoWithRMB)();
    static float (*AutoMoveForward)();
    static bool (*ContinueFromFirstPoint)();
    static bool (*AllowDrag)();
    static bool (*DrawOnPlane)();
    static VoxTreeBranch *(*GetLastPickBranch)();
    static void (*SetLastPickBranch)(VoxTreeBranch *Node);
    static int (*GetLastPickObjID)();
    static void (*SetLastPickObjID)(int Id);
    // Records whether the node's placement mirrors space.
    static void (*SetNodeMirrored)(VoxTreeBranch *Node, bool Mirrored);

    // ---- input
    static bool (*CtrlHeld)();
    static bool (*Navigating)();
    // The tablet's and the pressure curve's per-pick updates.
    static void (*ProcessTablet)();
    static void (*ProcessPressure)();

    // ---- drawing surface
    // The cursor ray against the drawing surface: the point and its normal.
    static bool (*PBGPick)(float x, float y, comms::cVec3 &Point, comms::cVec3 &Normal);
    // The base point being moved (-1 for none), the number of base points.
    static int (*PBGPointIndex)();
    static int (*PolyBasePoints)();
    static int (*PickingStage)();

    // Puts every entry back to its default.
    static void ResetAll();
};

// Pick state kept between frames.
extern bool vo_DragEnabled;
extern comms::cVec3 vo_StartDragPoint, vo_FirstPick, vo_FirstDir, vo_LastLocalNormal;

// Installs the voxel ray cast into the paint mesh's pick services (ScanVoxRay).
void VoxelPick_InstallHooks();
