// The services of subsystems above the voxel engine that it calls: the tool framework's
// progress box, the pens and the voxel sculpt tool's state, the voxel renderer's display
// meshes. Each is a function pointer whose default is inert, so that voxel objects work
// before anything is installed; the providing subsystem installs its function at start-up,
// tests install recording ones. Defaults:
//   ShowProgress           does nothing
//   SupportSurfaceApprach  false (the current mode edits voxels, not surfaces)
//   CurrentMode            0 (no voxel tool mode)
//   CurrentStrip           0 (the first strip)
//   ShapeUsesSpacing       false
//   GetApplySurfaceStage   0 (no surface application running); SetApplySurfaceStage ignored
//   DeleteDisplayMesh      deletes the mesh
//   WorldToScreenSpace     leaves the point as it is
//   KeyDown                false (no key is down)
//   NumProcessors          the hardware thread count
//   ClearDbg, AddDbgPoint  do nothing
//   DrawDebugBox           does nothing
//   SaveGizmoCenter, MakeNodeOwner, CentrifyCGizmo
//                          do nothing
//   EnsureFinishedPVB      ::EnsureFinishedPVB (finishes a background fold-back job)
//   NodeObject             null; NodeIsInstance false; NodeTransform false (keep the
//                          object's own transform)
//   GetTimeMs              the application clock (comms::cTimer::GetTimeMs)
//   RenderStateSum         0 (no watched render setting)
//   AllowIncrementalRender false; ToolActive false; PickCurrentPos true; LeftPressed false;
//   PenLMB false; BasePointDragged false; EditRectDrawParamsOpen false
//   ApplyMeshChange        VolumeObject::ApplyMeshChange
//   SharpVoxExtrude        false (the smooth extrude profile)
//   RenderBackground       does nothing
//   The voxel sculpt tool's calls up: AskYesNo the key's text in a Yes/No box (true for
//   Yes); HasDock false; every other one does nothing.
//   VoxToolWindows         adds no line
//   InWrapList             false (no wrap mode); CollectWrapTransforms appends nothing; CollectAxialTransforms appends nothing
//   ShadersState           7 (no state set yet); IncrementalRender a private flag, false
//   ShowFileDialog         false (cancelled); ConvertPicToPolygones appends nothing
//   The Voxels menu and commands: ToolsetHeight 0; AddCodecsStringExport appends nothing;
//   ShowMessage the key's text in a box with Ok; the others do nothing.
//   The voxel frame's calls up do nothing.
//   The offline renderer's calls up: ExitState false; UploadHotKey false (no hotkey);
//   GetGuideFlags all false, SetGuideFlags ignored.
//   The voxel tool's toolset, panels and windows: every maker answers null and adds nothing;
//   MenuHeight 0; ShowShaders does nothing.
//   The text tool: Create3DText a private flag that stays set (no tool takes the request);
//   Text3DThickness a private value, 8; ProcessTextTool does nothing.
//
// Main thread, except ShowProgress and the surface stage, which the first worker of a
// thread-per-worker pass calls.
#pragma once

#include "app/core/AABoundBox.h"
#include "app/core/DynArray.h"
#include "app/render/Rct.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec3.h"

#include <cstddef>

class BaseClass;
class BaseWidget;
class BasicFileDialog;
class ComboBox;
class StaticMesh;
class TextMenu;
class TextWidget;
class VolumeObject;
class VoxTreeBranch;
namespace comms {
class cImage;
class cMeshConatainer;
} // namespace comms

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
    // The voxel tool's current mode number.
    static int (*CurrentMode)();
    // The index of the pen's selected strip.
    static int (*CurrentStrip)();
    // The UseSpacing member of the current pen shape.
    static bool (*ShapeUsesSpacing)();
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

    // Layer tree, gizmo and pen steps of making a layer current.
    // Stores the tool's gizmo centre into the node of Cur when that node is gizmo-centred.
    static void (*SaveGizmoCenter)(VolumeObject *Cur);
    static VolumeObject *(*NodeObject)(VoxTreeBranch *Node);
    static bool (*NodeIsInstance)(VoxTreeBranch *Node);
    // When another node owns the same object: that node becomes the instance, Node the owner.
    static void (*MakeNodeOwner)(VoxTreeBranch *Node);
    // The node's object-to-world matrix; false when it has none.
    static bool (*NodeTransform)(VoxTreeBranch *Node, comms::cMat4 &M);
    // Waits for pending surface-mode voxel work.
    static void (*EnsureFinishedPVB)();
    // Centres the voxel tool's gizmo on the current object.
    static void (*CentrifyCGizmo)();
    // VoxelSculptTool::CreateToolSpecificWindows: the voxel tool's lines of the Windows menu,
    // which the render tool shows as its own.
    static void (*VoxToolWindows)(TextMenu *Menu, const char *Name);

    // The voxel renderer's view of the sculpt tool and the shell.
    // Whether Obj is one of the wrap mode's objects, whose copies the render queue lists.
    static bool (*InWrapList)(const VolumeObject *Obj);
    // WrapToolParams::CollectTransforms of the tool's wrap: one object-to-world matrix per
    // segment of Obj (the current object while it runs).
    static void (*CollectWrapTransforms)(VolumeObject *Obj, DynArray<comms::cMat4, 15> &Out);
    // VoxelSculptTool::CollectAxialTransforms: appends one object-to-world matrix per axial
    // clone of CurVObj (Relative: relative to its transform).
    static void (*CollectAxialTransforms)(DynArray<comms::cMat4, 15> &Out, bool Relative);
    // VoxelSculptTool::ShadersState: 1 asks for shadows, 2 with 1 for the occlusion pass.
    static int (*ShadersState)();
    // VoxelSculptTool::IncrementalRender: redraw only what changed.
    static bool (*IncrementalRender)();
    static void (*SetIncrementalRender)(bool On);
    // Shows an open or save dialog; true when a file was chosen (its path in the dialog).
    static bool (*ShowFileDialog)(BasicFileDialog &Dialog);
    // The fill tools' outline converter: the opaque area of Image as a solid of that
    // thickness, appended to Mesh (positions in pixels unless Normalise).
    static void (*ConvertPicToPolygones)(comms::cImage &Image, comms::cMeshConatainer &Mesh, float Thickness,
                                         bool Normalise);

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
    // Widgets' left button held; the pen's left button down.
    static bool (*LeftPressed)();
    static bool (*PenLMB)();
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

    // ---- the voxel sculpt tool's calls into the options, panels, shell and later voxel work
    // The tool preset of that name from / into the pen settings (AppOptions).
    static void (*StoreToolPreset)(const char *Name);
    static void (*ActivateToolPreset)(const char *Name);
    // Opens or closes the reference-image panel (StillImage::Activate).
    static void (*ShowReferenceImages)(bool Show);
    // Asks the question of the text key; true for yes.
    static bool (*AskYesNo)(const char *TextKey);
    // The main dock exists and holds a dock of that name.
    static bool (*HasDock)(const char *Name);
    // AppOptions::LightAmbient, which the shader previews set to 0 for their render; default:
    // a private value, 0.3.
    static float *(*AmbientLight)();
    // Adds the parameter panel of Object's editable members under the panel key.
    static void (*AddToolClassPanel)(BaseClass *Object, const char *PanelKey);
    // Merges the previewed axial copies into Obj.
    static void (*ApplyAxial)(VolumeObject *Obj);
    // VolumeObject::CreateSketch: builds voxels into Obj from the reference images.
    static void (*CreateSketch)(VolumeObject *Obj, int PreSmoothSteps, float Softness);

    // ---- the voxel tool's options, presets and answers (VoxToolOptions.cpp, VoxToolAnswers.cpp)
    // AppOptions::DontShowSurfaceHint; default: a private flag, clear.
    static bool *(*DontShowSurfaceHint)();
    // The preset flag of the tool's line gizmo (every member selected); default ignored.
    static void (*SetSHandlerPreset)(bool On);
    // A command of the tool panel whose operation lives elsewhere, by its entry name; default
    // does nothing.
    static void (*ToolCommand)(const char *Name);
    // The primitive list in order (filled first when empty); default: none. ActivatePrim makes
    // the named primitive current; default does nothing.
    static void (*ListPrimitives)(DynArray<VoxPrimEntry> &Out);
    static void (*ActivatePrim)(const char *Name);
    // The visible flag of reference image 0, 1 or 2; default: three private flags, set.
    static bool *(*RefImageVisible)(int Index);
    // Free-drawing and right-button terms: a shown, highlighted element of the current
    // primitive's gizmo; the line gizmo shown with an active handle; the box gizmo shown with a
    // highlighted element; the drawing surface's plane being edited; its highlighted base point
    // (-1 none); the last scene pick hit nothing. Defaults: false, false, false, false, -1, true.
    static bool (*PrimGizmoHot)();
    static bool (*LineGizmoActive)();
    static bool (*BoxGizmoHighlighted)();
    static bool (*PlaneBeingEdited)();
    static int (*BasePointHighlight)();
    static bool (*LastPickHitNothing)();
    // The current object's surface selection is not empty; default false.
    static bool (*HasSurfaceSelection)();

    // ---- the voxel frame's calls into the tools, the render settings and the shell
    // The voxel tool's curve set drawn with that program (SplineBox::Render2).
    static void (*RenderCurveSet)(int ShaderID);
    // VoxelSculptTool::PreRenderRawMesh and RenderRawMesh: the mesh being placed.
    static void (*PreRenderRawMesh)();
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
    // The retopology solver's debug tracing (testQu2).
    static void (*TestQu2)();
    // The shell: rebuild the interface next frame (PenInterface::NeedRecreate).
    static void (*RequestInterfaceRebuild)();

    // ---- the offline renderer's calls into the shell and the options
    // The application is exiting (ExitState of the shell).
    static bool (*ExitState)();
    // The key of the hotkey "UPLOAD_SCREENSHOT" (virtual-key code) and its modifiers; false
    // when no such hotkey is defined.
    static bool (*UploadHotKey)(int &VK, bool &Ctrl, bool &Shift, bool &Alt);
    // The guides a render hides and gives back, in this order: the navigation-zone display,
    // the grid, the axis and the symmetry plane.
    static void (*GetGuideFlags)(bool Flags[4]);
    static void (*SetGuideFlags)(const bool Flags[4]);

    // ---- the voxel tool's toolset, panels and windows (VoxToolPanels.cpp, VoxTreePanel.cpp)
    // Options bar controls appended left to right (PenInterface::AddToolset...): a check box
    // bound to Flag; a button; a text that the caller may make a toggle; the second slider
    // style; a drop-down whose value and lines the caller sets; a delimiter; the pen icon
    // bound to Flag. Flags and values must outlive the bar.
    static BaseWidget *(*ToolsetChecker)(bool *Flag, const char *Name, const char *Hint);
    static BaseWidget *(*ToolsetButton)(const char *Name, const char *Hint);
    static BaseWidget *(*ToolsetText)(const char *Name, const char *Hint);
    static void (*ToolsetSlider11)(const char *Name, const char *Hint, int Width, float *Value, float Min, float Max);
    static ComboBox *(*ToolsetComboBox)(const char *Hint, int Width);
    static void (*ToolsetDelimiter)();
    static BaseWidget *(*ToolsetPenIcon)(bool *Flag, const char *Hint);
    // A dockable window named and titled ID showing Object's members in a class editor
    // BottomMargin pixels shorter than its client area (PenInterface::CreateClassEditorWindow).
    static BaseWidget *(*CreateClassEditorWindow)(BaseClass *Object, const char *ID, Rct Rect, int MinW, int MaxW,
                                                  int MinH, int MaxH, int BottomMargin);
    // The shaders window (PenInterface::CreateDockableShadersPanel); showing it (ShowShaders).
    static BaseWidget *(*CreateShadersPanel)();
    static void (*ShowShaders)();
    // PenInterface::MenuHeight.
    static int (*MenuHeight)();

    // ---- the Voxels menu and the tool's commands (VoxelMenu.cpp, VoxelToolCommands.cpp)
    // PenInterface::ToolsetHeight (the bar's header is MenuHeight minus it); the header's
    // highlight while the pointer is over it (PenInterface::EnableTMHL).
    static int (*ToolsetHeight)();
    static void (*EnableMenuHighlight)(TextWidget *Header);
    // Appends Prefix + extension + Suffix for every mesh codec that writes files, without the
    // final Suffix; false when it would not fit in Size bytes.
    static bool (*AddCodecsStringExport)(char *Buffer, std::size_t Size, const char *Prefix, const char *Suffix);
    // AppOptions::CachingMethod, which the menu's choice lines show and set; default a private
    // value, 2.
    static int *(*CachingMethodOption)();
    // The visual guides (grid, axis, symmetry plane) over the voxel frame.
    static void (*RenderVisualGuides)();
    // VoxelSculptTool::ResetHandlers: the tool's gizmos back to their start.
    static void (*ResetHandlers)();
    // A modal box of the text key's text with the caption and the single button Ok.
    static void (*ShowMessage)(const char *TextKey, const char *Caption);
    // Reference image slot 0, 1 or 2: choose its picture (StillImage::SelectTexture); close
    // it (StillImage::CloseStill).
    static void (*ChooseRefImage)(int Slot);
    static void (*CloseRefImage)(int Slot);

    // ---- the text tool (TextTool): its 3D-text request, which it clears once it has written
    // "Temp/text.obj"; the thickness of that text; its frame (TextTool::Process).
    static bool *(*Create3DText)();
    static float *(*Text3DThickness)();
    static void (*ProcessTextTool)();

    // Puts every entry back to its default.
    static void ResetAll();
};
