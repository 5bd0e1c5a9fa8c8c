// What the voxel merges, placements, shells, instances and the wrap read of the voxel sculpt
// tool above the voxel engine: the tool's merge settings and mode switches, its axis points and
// the polygon-count box (the pen's mirror symmetry is read from GeneralPen directly). Each pointer has an inert
// default that the providing subsystem replaces at start-up; tests install recording ones.
// Defaults:
//   CreatePolynome  does nothing (no drawing surface); GetSSDist 0 (every point on it)
//   CutThroughVolumes false; RespectNegativeVolumes true; ExtraIntanceDensity 2
//   AllowMergeProgress / SetAllowMergeProgress  a private flag, true at start
//   TransformMode / SetTransformMode            a private value, 1 at start
//   MergeWithoutVoxelizing, MergeToSeparateInstances, MergeToSeparateVolumes, MergeAsSkin false
//   InSkinThickness 4; OutSkinThickness 0; ClothThickness 1
//   SetCurrentMode  does nothing
//   VoxPrevTool 0; SetSurfPrevTool does nothing
//   NeedSplineMenu false; SelectMesh does nothing
//   ImportCurveProfile, ImportMergeProfile false; their dialogs and RebuildShadersMenu nothing
//   AxisStart, AxisEnd  (0, 0, 0) and (0, 1, 0)
//   AskPolycount   ShowModalMessageBox with the "Enter_reqiured_voxel_polycount" text, caption
//                  " ", OK and Cancel over the record; true for OK
//   DestroyCurrentWidget  does nothing
//   ShowMessage    a modal box of the text with an OK button
// Main thread only.
#pragma once

#include "comms/core/cMat4.h"
#include "comms/core/cVec3.h"

class BaseClass;
class BaseWidget;
namespace comms {
class cMeshConatainer;
}

struct cVoxelTool_Services {
    // PolynomeBackground::CreatePolynome on PBG: refits the drawing surface through its base
    // points mapped by M (world to the space the operation works in).
    static void (*CreatePolynome)(const comms::cMat4 &M);
    // GetSSDist: the scaled signed distance of a voxel-space point from the drawing surface;
    // read concurrently by the field functions.
    static float (*GetSSDist)(const comms::cVec3 &p);

    // ---- the voxel tool's merge settings
    static bool (*CutThroughVolumes)();
    static bool (*RespectNegativeVolumes)();
    static float (*ExtraIntanceDensity)();
    static bool (*AllowMergeProgress)();
    static void (*SetAllowMergeProgress)(bool Allow);
    // 0 places the merged mesh by the pen, 1 with the transform gizmo.
    static int (*TransformMode)();
    static void (*SetTransformMode)(int Mode);
    static bool (*MergeWithoutVoxelizing)();
    static bool (*MergeToSeparateInstances)();
    static bool (*MergeToSeparateVolumes)();
    static bool (*MergeAsSkin)();
    static float (*InSkinThickness)();
    static float (*OutSkinThickness)();
    static float (*ClothThickness)();

    // ---- the voxel tool's modes and axis
    // VoxelSculptTool::SetCurrentMode: switches mode, finishing the old mode's pending work.
    static void (*SetCurrentMode)(int Mode, bool Flag);
    // The voxel-mode tool to return to; records the surface-mode tool to return to.
    static int (*VoxPrevTool)();
    static void (*SetSurfPrevTool)(int Mode);
    // VoxelSculptTool::NeedSplineMenu: whether Mode is one of the curve modes.
    static bool (*NeedSplineMenu)(int Mode);
    // VoxelSculptTool::SEL_MESH: asks for a mesh to merge into the current object.
    static void (*SelectMesh)();
    // The tool's two axis points (world), start and end.
    static comms::cVec3 (*AxisStart)();
    static comms::cVec3 (*AxisEnd)();

    // ---- boxes
    // Shows Record (a ReqPoly) for editing under the polygon-count text; true for OK.
    static bool (*AskPolycount)(BaseClass *Record);
    // Destroys the widget whose callback is running (BaseWidget::CurrentWidget).
    static void (*DestroyCurrentWidget)();
    // ---- the voxel tool's panels that the shell and the panels show
    // The curve profile and the model to merge: from a file (false when it does not load), or
    // asked for in the open dialog.
    static bool (*ImportCurveProfile)(const char *Path);
    static bool (*ImportMergeProfile)(const char *Path);
    static void (*ImportCurveProfileDialog)();
    static void (*ImportMergeProfileDialog)();
    // Refills the shaders or models menu of a resized frame.
    static void (*RebuildShadersMenu)(BaseWidget *Frame);
    // Tells the user why a request was refused (Text is already a sentence).
    static void (*ShowMessage)(const char *Text);

    // ---- automatic retopology: the option, boxes, tool state and remeshers the quadrangulation
    // drivers use. Defaults: EdgeLoopFriendlyQuadrangulation false; AskRecord a modal box of
    // the key's text, caption " ", OK and Cancel over the record, true for OK; ShowWizard
    // ShowWizardBox; everything else does nothing.
    // AppOptions::EdgeLoopFriendlyQuadrangulation: the wizard method instead of the cluster one.
    static bool (*EdgeLoopFriendlyQuadrangulation)();
    static bool (*AskRecord)(const char *TextKey, BaseClass *Record);
    // A wizard page of the keys' texts with Record (may be null) to edit; OnPress receives 1
    // when the user goes on.
    static void (*ShowWizard)(const char *TextKey, const char *TitleKey, BaseClass *Record, void (*OnPress)(int));
    // VoxelSculptTool::SilentMode.
    static void (*SetSilentMode)(bool Silent);
    // The quad remeshers, each leaving its result as a new retopology layer: of the current
    // object's reduced surface, of the current object, of a mesh (which stays the caller's).
    static void (*MakeQuads)(float Millions, int Smoothing);
    static void (*MakeQuads2)(float KFaces, int Polycount, float DensityModulator, int Smoothing);
    static void (*MakeQuads3)(comms::cMeshConatainer *Mesh, int Polycount, float Unused, int Unused2);
    // Fills the holes of the mesh in place.
    static void (*CloseHolesInMesh)(comms::cMeshConatainer *Mesh, bool Flag);
    // The retopology tool: its mode (12 draws guide strokes), its selection saved and
    // restored, and its mesh merged into the paint scene (with a merge mode, or for per-pixel
    // painting).
    static void (*SetRetopoMode)(int Mode);
    static void (*RetopoPushSel)(bool Flag);
    static void (*RetopoPopSel)();
    static void (*RetopoMergeIntoScene)(int Mode);
    static void (*RetopoMergeIntoSceneDPNM)();

    // Puts every entry back to its default.
    static void ResetAll();
};

