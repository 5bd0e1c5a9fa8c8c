// MergeRefMesh: replaces the scene's paint mesh PMS with the displayed surface of every voxel
// object of CurVTree, placed in world space through each object's Transform and welded per
// object by position: points of one object closer than 0.05 become one point (the nearest one
// already kept), points of different objects never merge, and a triangle two of whose corners
// weld into one is dropped, so no face repeats a corner. With MrParams.PerformSimplification
// the surface is first reduced by Simplified_Mesh down to SimpDegree^2 x 0.00003 of collapse
// cost, into one object "VoxObject"; otherwise every voxel object becomes an object named after
// its LayerName. Every face has the material "VoxMtl" and a display target "VoxObject" showing
// grey; the faces have no point grids.
//
// The voxel sculpt tool calls it; main thread only. The lists of the interface are told
// through cFaceDeletion_Services::OnChangeObjList and OnChangeMtlList.
#pragma once

class BaseClass;

struct MergeRefMesh_Services {
    // The box editing Params with empty text and caption, OK and Cancel: the 1-based button
    // pressed (1 is OK), 0 when it could not be shown. Default: ShowModalMessageBox.
    static int (*AskParams)(BaseClass *Params);
    // Puts every entry back to its default.
    static void ResetAll();
};

// 0 after a merge; the pressed button number less 1 when the box was not confirmed (the scene
// untouched). -1 too, with one log line: the scene untouched when the simplifier's arrays
// cannot be had or the surface does not fit them; the scene empty but consistent (cells,
// normals and the interface's lists renewed) when memory runs out after it was emptied.
int MergeRefMesh();
