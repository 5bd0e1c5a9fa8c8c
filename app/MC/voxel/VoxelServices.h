// What the voxel engine, the primitives and the voxel renderer ask of the libraries above
// them: the voxel sculpt tool's state and drawing, the shell's and the options' state, the
// retopology overlay and the program's background. The voxel tool's own calls up are
// cVoxToolApp_Services (app/MC/tools/VoxToolAppServices.h). Each entry is a function pointer
// registered as a hook (an inert default the program replaces at start-up) or a seam (a
// working default only tests replace). Defaults:
//   ShowProgress           does nothing
//   SupportSurfaceApprach  false (the current mode edits voxels, not surfaces)
//   GetApplySurfaceStage   0 (no surface application running); SetApplySurfaceStage ignored
//   DeleteDisplayMesh      deletes the mesh
//   WorldToScreenSpace     leaves the point as it is
//   KeyDown                false (no key is down)
//   NumProcessors          the hardware thread count
//   ClearDbg, AddDbgPoint, DrawDebugBox
//                          do nothing
//   SaveGizmoCenter, CentrifyCGizmo
//                          do nothing
//   EnsureFinishedPVB      ::EnsureFinishedPVB (finishes a background fold-back job)
//   VoxToolWindows         adds no line
//   InWrapList             false (no wrap mode); CollectWrapTransforms and
//                          CollectAxialTransforms append nothing
//   ShowFileDialog         false (cancelled)
//   GetTimeMs              the application clock (comms::cTimer::GetTimeMs)
//   RenderStateSum         0 (no watched render setting)
//   AllowIncrementalRender false; ToolActive false; PickCurrentPos true; BasePointDragged
//   false; EditRectDrawParamsOpen false
//   ApplyMeshChange        VolumeObject::ApplyMeshChange
//   SharpVoxExtrude        false (the smooth extrude profile)
//   RenderBackground       does nothing
//   AskYesNo               the key's text in a Yes/No box (true for Yes)
//   The voxel frame's calls up do nothing; RequestInterfaceRebuild does nothing; ToolCommand
//   does nothing.
//   The tool's calls below still kept here: StoreToolPreset, ActivateToolPreset, ApplyAxial,
//   CreateSketch, ActivatePrim do nothing; ListPrimitives lists none; ShowMessage the key's
//   text in a box with Ok; the free-drawing terms false, false, -1; HasSurfaceSelection false.
//
// Main thread, except ShowProgress and the surface stage, which the first worker of a
// thread-per-worker pass calls.
#pragma once

#include "app/core/AABoundBox.h"
#include "app/core/DynArray.h"
#include "app/render/Rct.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec3.h"

class BasicFileDialog;
class StaticMesh;
class TextMenu;
class VolumeObject;

// One primitive of the primitive list, as its panel button needs it.
struct VoxPrimEntry {
    const char *Name = "";
    const char *Category = "";
    int SubIndex = 0;
};

struct cVoxel_Services {
    // The tool framework's progress box (done of total).
    static void (*ShowProgress)(int Done, int Total);
    // Whether the voxel tool's current mode edits surfaces.
    static bool (*SupportSurfaceApprach)();
    // The voxel tool's surface-application progress in percent, above 0 while it runs.
    static float (*GetApplySurfaceStage)();
    static void (*SetApplySurfaceStage)(float Percent);
    // Destroys a display mesh of a dirty group.
    static void (*DeleteDisplayMesh)(StaticMesh *Mesh);
    // Maps a point in place to screen pixels with the current world-view-projection matrix.
    static void (*WorldToScreenSpace)(comms::cVec3 &Point);
    // Whether the key with the given virtual-key code is down.
    static bool (*KeyDown)(int Code);
    // The number of threads parallel merges may use (the options' processor count).
    static int (*NumProcessors)();
    // The renderer's debug overlay: empties its lists; adds one point.
    static void (*ClearDbg)();
    static void (*AddDbgPoint)(const comms::cVec3 &Point, unsigned int Color);
    // Draws a box in object space for debugging.
    static void (*DrawDebugBox)(const AABoundBox &Box);

    // The tool's gizmo while a layer becomes current.
    // Stores the tool's gizmo centre into the node of Cur when that node is gizmo-centred.
    static void (*SaveGizmoCenter)(VolumeObject *Cur);
    // Waits for pending surface-mode voxel work.
    static void (*EnsureFinishedPVB)();
    // Centres the voxel tool's gizmo on the current object.
    static void (*CentrifyCGizmo)();
    // VoxelSculptTool::CreateToolSpecificWindows: the voxel tool's lines of the Windows menu,
    // which the render tool shows as its own.
    static void (*VoxToolWindows)(TextMenu *Menu, const char *Name);

    // The voxel renderer's view of the sculpt tool.
    // Whether Obj is one of the wrap mode's objects, whose copies the render queue lists.
    static bool (*InWrapList)(const VolumeObject *Obj);
    // WrapToolParams::CollectTransforms of the tool's wrap: one object-to-world matrix per
    // segment of Obj (the current object while it runs).
    static void (*CollectWrapTransforms)(VolumeObject *Obj, DynArray<comms::cMat4, 15> &Out);
    // VoxelSculptTool::CollectAxialTransforms: appends one object-to-world matrix per axial
    // clone of CurVObj (Relative: relative to its transform).
    static void (*CollectAxialTransforms)(DynArray<comms::cMat4, 15> &Out, bool Relative);
    // Shows an open or save dialog; true when a file was chosen (its path in the dialog).
    static bool (*ShowFileDialog)(BasicFileDialog &Dialog);

    // The mesh update's view of the rest of the program.
    // The clock in milliseconds.
    static float (*GetTimeMs)();
    // The sum of the watched render settings (pen symmetry and colour, light, the voxel tool's
    // render switches, axis and grid): any change of it redraws the whole view.
    static float (*RenderStateSum)();
    // VoxelSculptTool::AllowIncrementalRender.
    static bool (*AllowIncrementalRender)();
    // The voxel tool is the active tool; its mode picks the current surface (not the surface
    // before the running operation).
    static bool (*ToolActive)();
    static bool (*PickCurrentPos)();
    // The drawing surface: a base point is being dragged; its parameters dialog is open.
    static bool (*BasePointDragged)();
    static bool (*EditRectDrawParamsOpen)();
    // Folds pending surface edits of Obj back into its voxels.
    static void (*ApplyMeshChange)(VolumeObject *Obj, bool Flag);
    // AppOptions::SharpVoxExtrude: the surface extrude kernels take the sharp profile.
    static bool (*SharpVoxExtrude)();
    // Redraws the background into Rect (application pixels, y upward) of the back buffer,
    // whose height exceeds the viewport's by YOffset.
    static void (*RenderBackground)(const Rct &Rect, int YOffset);
    // Asks the question of the text key; true for yes.
    static bool (*AskYesNo)(const char *TextKey);

    // ---- the voxel frame's calls into the tool and the retopology overlay
    // The voxel tool's curve set drawn with that program (SplineBox::Render2).
    static void (*RenderCurveSet)(int ShaderID);
    // VoxelSculptTool::RenderRawMesh: the mesh being placed.
    static void (*RenderRawMesh)();
    // The voxel tool's straight-line gizmo and placement scheme (StrightHandlers::Render,
    // WidgetsScheme::Render).
    static void (*RenderToolHandles)();
    // The surface pick pools' preview (PreviewPick) and the debug base point
    // (RenderPickBasePoint).
    static void (*PreviewPick)();
    static void (*RenderPickBasePoint)();
    // The retopology overlay (UV_map_Tool::DrawMesh) without its drawing of the paint mesh and
    // the voxel room.
    static void (*DrawRetopoOverlay)();

    // ---- the primitives' calls into the shell and the tool
    // The shell: rebuild the interface next frame (PenInterface::NeedRecreate).
    static void (*RequestInterfaceRebuild)();
    // A command of the tool panel whose operation lives elsewhere, by its entry name: the
    // primitives take theirs and hand the rest on.
    static void (*ToolCommand)(const char *Name);

    // ---- the voxel tool's calls whose providers stand at or below it, still entries here
    // The tool preset of that name from / into the pen settings (AppOptions).
    static void (*StoreToolPreset)(const char *Name);
    static void (*ActivateToolPreset)(const char *Name);
    // Merges the previewed axial copies into Obj.
    static void (*ApplyAxial)(VolumeObject *Obj);
    // VolumeObject::CreateSketch: builds voxels into Obj from the reference images.
    static void (*CreateSketch)(VolumeObject *Obj, int PreSmoothSteps, float Softness);
    // A modal box of the text key's text with the caption and the single button Ok.
    static void (*ShowMessage)(const char *TextKey, const char *Caption);
    // The primitive list in order (filled first when empty). ActivatePrim makes the named
    // primitive current.
    static void (*ListPrimitives)(DynArray<VoxPrimEntry> &Out);
    static void (*ActivatePrim)(const char *Name);
    // Free-drawing and right-button terms: a shown, highlighted element of the current
    // primitive's gizmo; the box gizmo shown with a highlighted element; the drawing surface's
    // highlighted base point (-1 none).
    static bool (*PrimGizmoHot)();
    static bool (*BoxGizmoHighlighted)();
    static int (*BasePointHighlight)();
    // The current object's surface selection is not empty.
    static bool (*HasSurfaceSelection)();

    // Puts every entry back to its default.
    static void ResetAll();
};
