// The tool of the voxel room: one global object, m_VoxelSculptTool, installed as
// "VOX_SCULPT_TOOL". It owns the room's modes (ids 0 .. 62 its own, 59 .. 62 commands; 187 on
// extensions, VoxelExtension.h), its class-wide options and working state, and switches modes
// with SetCurrentMode, which finishes the old mode's pending work, keeps per-mode pen presets
// and writes the tool's options to "ToolsPresets/VoxelToolSets.xml".
//
// The options, panels and shell below it are plain calls; the reference images and the
// application above it go through cVoxToolApp_Services (inert defaults). Without a current object the steps on the current object are skipped; the
// mode still changes. Main thread only.
#pragma once

#include "app/MC/prims/BasePrim.h"
#include "app/MC/prims/CubPrim.h"
#include "app/MC/prims/PrimSettings.h"
#include "app/MC/prims/SimpleHandlers.h"
#include "app/MC/prims/SplineBox.h"
#include "app/MC/tools/WrapTool.h"
#include "app/reflection/MethodMembers.h"
#include "app/tools/BasicTool.h"
#include "app/ui/FolderRoot.h"
#include "comms/core/cAngles.h"
#include "comms/core/cBounds.h"
#include "comms/core/cVec.h"

class BaseWidget;
class StaticMesh;
class TextMenu;
class VolumeObject;
class VoxTreeBranch;
namespace comms {
class cMeshConatainer;
class cWidget;
} // namespace comms

class VoxelSculptTool : public BasicTool, public PrimSettings {
public:
    VoxelSculptTool();
    ~VoxelSculptTool() override;
    PELM_CLASS_BASICS(VoxelSculptTool)
    // The tool is stored as one object (its preset file).
    bool CheckDirectCasting() override { return true; }

    // ---- BasicTool operations
    bool IsActive() override;
    void Activate() override;
    void DeActivate() override;
    void OnClear() override;
    void OnExit() override;
    bool ProlongStrokes() override;
    void CheckSpacing(bool &Check, float &Spacing) override;
    // Mode 4 only: p moves to the surface along the last normal, then onto the carve plane.
    void CorrectPointOnSurfacePos(comms::cVec3 &p) override;
    // The frame pipeline (VoxelToolProcess.cpp): guards, the per-frame mode work, the stroke
    // trajectory and the mode's stroke step (VoxelStrokes.h). Nothing without a current object.
    void Process() override;
    // "VOXSURFMODES" when the current object is in surface representation, else "VOXMODES";
    // filled on first use with the mode table and the extensions.
    Enumerator *GetSubModesEnum() override;
    // Acts on the Index-th non-negative entry of the current list (commands run, other modes
    // become current with ask); nothing past the end.
    void ActivateEnumMode(int Index) override;
    // CurrentMode's position among the non-negative entries; 0 without a current object or
    // when the mode is not listed.
    int GetActiveEnumMode() override;
    // Chunks: "VOL3", "VCSH", then those of the extensions in registration order.
    int GetNumSaveChunks() override;
    int GetSaveMagic() override;
    // The chunks can be very large: the writer counts them first and writes them straight to
    // the file; the reader hands the chunk's own stream, bounded by the chunk.
    bool HasBigSaveDataSize() override { return true; }
    void SaveData(BinStream &Out) override;
    // Bad chunks are logged and change nothing they have not checked (VolumeStore.h,
    // LayerCacheChunk.h).
    void LoadData(BinStream &In) override;
    // The "VCSH" payload of List's cached objects (LayerCacheChunk.h). A run into a counting
    // stream takes the file list; the next run writes exactly that list.
    void SaveCache(BinStream &Out, DynArray<VolumeObject *, 15> &List);

    // ---- input outside the frame (VoxelToolKeys.cpp): each asks the current extension first
    bool OnKey(char Key) override;
    void OnPick(float x, float y) override;
    void OnRectSelectionEnd(Rct Rect) override;
    bool OnLMB_Down() override;
    bool OnLMB_Up() override;
    bool OnRMB_Down() override;
    bool OnRMB_Up() override;
    bool OnMMB_Down() override;
    bool OnMMB_Up() override;

    // ---- panels, toolset and the layer window (VoxToolPanels.cpp)
    // The options bar of the current mode: draw-on-plane controls, then (unless the current
    // extension's CreateToolset answers true) the mode's rows, the pen and depth controls.
    void CreateToolset() override;
    // The tool class panel "VOX_SCULPT_TOOL" when the tool has an editable member under its
    // mask (unless the current extension builds its own), highlighted by ReScan as it draws.
    void CreateInterface(BaseWidget *Panel) override;
    // "Popups" only: the lines "VoxTree" and "ShadersMenu", and the shaders window.
    void CreateToolSpecificWindows(TextMenu *Menu, const char *Name) override;
    // The three highlighting walks over BaseWidget::CurrentWidget: mode buttons ("$SCULP", by
    // mode order), the first two merge buttons ("$MRG_", by TransformMode), the primitive
    // buttons ("$prm_" or "$ff", by the current primitive's list position).
    void ReScan();
    void FindFunctions(BaseWidget *Root);
    void FindFunctions1(BaseWidget *Root);
    void FindFunctions2(BaseWidget *Root);
    // Each frame: keeps a current layer, and rebuilds the "VoxTree" window (VObjBrowser) when
    // the tree hash changed or the window is gone.
    void ProcessVoxTree();
    // ShowHideButThis on the layer of CurVObj; nothing without one.
    void HideButThis();
    // ---- scene-level commands on CurVObj (VoxSceneCommands.cpp); nothing without one
    // The resampling dialog on the layer of the current object.
    void ResampleScene();
    // Mode 19 inverts every cell's hidden flag; otherwise the object's cells and those of its
    // hidden companion ("<name>_HiddenSpace", made on first use) change places.
    void InvertHide();
    // Clears every hidden flag and moves the companion's voxels back, with undo.
    void UnhideAll();
    // Empties the hidden companion with undo; the companion stays.
    void DeleteHidden();
    // The hidden part as a layer of its own (VoxTreeBranch::SeparateHidden).
    void SeparateHidden();
    // Empties the current object with undo; other layers stay.
    void ClearScene();
    // Clears the object's surface selection, then applies pending surface edits.
    void ClearSelection();
    // Asks with a memory estimate, then doubles the object's resolution (no undo step).
    void IncreaseResolution();
    // One smoothing pass (surface meshes in surface representation, else the voxels).
    void SmoothObject();
    // The export dialog (VoxLayerIO.cpp): the current object, the visible scene, the dense
    // quads, the current object from the stamp folder.
    void ExportObject();
    void ExportScene();
    void ExportDenseQuads();
    void ExportPatternForMerge();
    // Makes the object symmetric about the active symmetry planes.
    void MakeSymm();
    // Brings the layer window forward (or to the pointer) when it exists.
    void ShowVTree();
    // The base-point dialog of drawing on a plane (PickPlaneParams.cpp).
    void EditRectDrawParams();
    // The tree hash the window was built for; -1 asks for a rebuild.
    static int vthash;
    // The highlighting walks' counter.
    int ButtonCounter = 0;

    // ---- added operations (built by the incremental-render and hint code)
    // False while the whole view changes: navigation without the pen-tweak key, a tool that
    // forbids it, the tool inactive, the option off or shadows on, modes 21-24, 32, 37-39,
    // 'W' held or the periodic preview (RawMeshPreview.cpp).
    virtual bool AllowIncrementalRender();
    virtual bool AllowPutOnSurfaceInLinesMode();

    // ---- the loaded model (RawMeshPreview.cpp)
    // Takes m over as the loaded model and measures it (bounds, radius from the z axis, a scale
    // that puts its farthest point 150 units out, display mesh, projected areas). Null, or a
    // model without positions (logged, deleted), leaves no model.
    static void OpenRawMesh(comms::cMeshConatainer *m, bool altDisplay);
    // Clears, then loads the file through the mesh codecs.
    static void OpenRawMesh(const char *Path);
    // m, an edited copy of the loaded model, replaces it where it stands (placement and scale
    // kept; display mesh and projected areas rebuilt); the old model is deleted. Null does nothing.
    static void ReplaceRawMesh(comms::cMeshConatainer *m);
    // Mode 26 (LogoImport.cpp): the opaque area of a picture the user chooses becomes a flat
    // mesh, written to "Temp/logo.obj" and handed to the tool with x and y exchanged and z
    // negated. A cancelled dialog or a picture that does not load gives no mesh (the old one
    // stays); the tool goes to mode 30 with TransformMode 1 in every case.
    void CHOOSE_LOGO();
    static void ClearMeshes();
    // Modes 33 to 36, whose curve result is drawn as an object.
    bool DrawPreviewAsObj();
    // Before the objects are drawn: the gizmo's idle transform, the model's placement in modes
    // 30 and 39 (LastDrawTM; the screen area of the old and new placement of every symmetry
    // copy joins VolumeObject::DirtRect) and the update of the mode's curve set.
    static void PreRenderRawMesh();
    // The pen's placement of the model: the jittered merge angles (seeded by the mouse
    // position), the pen frame, the pen radius over ObjRadius, the last surface pick.
    static comms::cMat4 PenPlacement();
    // After the objects: the model's faint and solid pass per symmetry copy (a running cloth
    // steps first), the curve preview of modes 32 and 38, then the visual guides unless the
    // frame is incremental with nothing dirty.
    static void RenderRawMesh();
    // The curve set's editing view, then the grabbed-segment cone, the insertion sphere or the
    // next point with the symmetry plane.
    static void RenderCurvePreview(SplineBox &Box);

    // ---- the Voxels menu (VoxelMenu.cpp)
    // The "Voxels" header at x on the bar with its drop-down "VOXMENU"; the x advance.
    int CreateCustomMenu(BaseWidget *Menu, int Index) override;
    // The lines of the menu extensions hosted by Host (filters as CollectVoxelMenuExtLines):
    // into a TextMenu target without Branch, else as panel lines; the number of extensions.
    static int AddCustomMenu(BaseWidget *Target, const char *Host, VoxTreeBranch *Branch, const char *Filter,
                             const char *Exclude, bool Separator);
    // Branch (may be null) becomes current, then line Line of extension Ext runs; an index
    // outside the registry does nothing.
    static void CallCustomVoxMenu(int Ext, int Line, VoxTreeBranch *Branch);
    // Modes 32 to 34 pick curve profiles instead of models.
    static bool NeedSplineMenu(int Mode);

    // ---- the tool's own commands (VoxelToolCommands.cpp); the panel reaches them by name
    void SEL_MESH();
    // One Catmull-Clark level of the loaded model (nothing without one or while cloth runs).
    void SUBD_MESH();
    void MAKE_CLOSED();
    void RESET_PLANE();
    void DROP_TO_RETOPO();
    void SPL_NEW_CURVE();
    void SPL_TUBE();
    void SPL_RESET_SCALE();
    void SPL_RESET_ANGLES();
    void SPL_HARDNESS();
    void SPL_CLOSENESS();
    void SPL_DEL_CURVE();
    void SPL_DEL_POINT();
    void SPL_CLEARALL();
    void SPL_EXPORT();
    void SAVE_CURVE();
    void LOAD_CURVE();
    void HowToUseSketch();
    void ChooseXRefImage();
    void ChooseYRefImage();
    void ChooseZRefImage();
    void ClearX();
    void ClearY();
    void ClearZ();
    void MorePrimitives();
    void PrimUsage();

    // ---- the voxel room's frame (VoxRoomFrame.cpp)
    // The room's drawing slot: waits for the first activation and the simplification
    // preview, rebuilds the panel when the tool's class mask or panel hash changed, places the
    // raw mesh, runs TestMCubes and draws the transpose line of mode 16.
    void DrawMesh() override;
    // The curve set with that program.
    void RenderPreviewAsVolume(int ShaderID);
    // VolumeObject::RenderAO on the current object, then a new render stamp; 0.
    int vobj_Render();

    // ---- the shader library (ShaderLibrary.cpp, ShadersPanel.cpp); Index is a catalogue index
    // Renders again the preview of entry Index, or of every entry for -1, then rebuilds the
    // catalogue and the shaders panel when it exists.
    static void RefreshShdPreview(int Index);
    // One cell per catalogue entry in Frame, with its hint, click, drawing and right-click lines.
    static void PlaceShadersPreviewsInFrame(BaseWidget *Frame);
    // A cell's drawing callback: outlines the cell of the current object's shader.
    static void ShowCurrShader(int Index);
    static void SelectCurObjShader(int Index);
    static void EditShaderParam();
    static void EditShaderPermanent(int Index);
    static void DeleteShader(int Index);
    static void ConstructNewShader(int Index);
    static void SelectDefShader(int Index);
    static void ApplyToVisible(int Index);
    static void ApplyToSubtree(int Index);
    // Copies library folder Folder over the default shader "mcubes" and rebuilds every state.
    static void ActivateShader(const char *Folder);
    // Brings the shaders panel forward when it exists.
    static void ShowShaders();

    // ---- mode switching and the tool's questions
    // Switches to Mode; nothing when it is current. Ask: the user chose it (questions about
    // the old mode's pending work may be asked).
    void SetCurrentMode(int Mode, bool Ask);
    // Empties the current object's surface selection (its picked pool); nothing without one.
    static void ClearSurfaceSelection();
    bool SupportSurfaceApprach();
    bool TrueSurface();
    bool DrawOnPlane();
    bool PickCurrentPos();
    // Sends Enter to OnKey.
    void Apply();
    // Builds voxels into the current object from the reference images (mode 31).
    void ApplySketch();
    // Folds pending surface edits of a volume-mode current object back into voxels.
    void ApplySurfChanges(bool Flag);
    bool WidgetsAreHot();
    // Writes the options to the preset file with every member selected.
    void WritePresetFile();

    // ---- options and presets (VoxToolOptions.cpp)
    // The tool panel's entries in order, once per registry; the three enumerations are filled
    // only while empty.
    void RegisterMembers() override;
    // The visibility bits of the current mode and state; every bit while PresetMode is set.
    unsigned int GetClassMask() override;
    // Defaults are written too.
    bool ShouldSaveInShortForm() override { return false; }
    // Writes the preset file with every member selected; the writer's answer (0: not written).
    int StoreState();
    // Reads the preset file into the options, then brings them within their ranges (in the
    // embedded objects only the values the file changed); false when the file could not be
    // read (the options are then unchanged).
    bool RestoreState();
    // Brings every value option of the tool within its slider range or list, one log line per
    // member changed; answers the number changed.
    int ClampOptions();

    // ---- hints, status line and answers (VoxToolAnswers.cpp)
    const char *GetHint() override;
    const char *GetMessage() override;
    const char *GetPageID() override;
    float GetPriory() override;
    IconInfo GetIconInfo() override;
    const char *GetWorkHint() override;
    void CollectInfo(char *Text) override;
    bool GetSpecificHintRect(const char *Hint, int &w, int &h) override;
    bool HandleUnusualHint(const char *Hint, int x, int y) override;
    // The one-time hint about the surface tools; SurfHintShown once it was shown in this run.
    void ShowSurfHint();
    static bool SurfHintShown;
    AABoundBox GetActiveAABB() override;
    AABoundBox GetVisibleAABB() override;
    comms::cMat4 GetTransformForVisualGuides() override;
    bool NeedPenShapePreview() override;
    bool RequiresStrips() override;
    bool RequiresChannel(int Channel) override;
    bool NeedToCreateVertList() override;
    bool IgnoreShiftConstraint() override;
    bool NeedToRenderVisualGuides() override;
    bool AllowScanThroughVolume() override;
    bool NeedLayersMenu() override;
    bool NeedFreezeMenu() override;
    bool NeedHideMenu() override;
    bool AllowUsualMeshPicking() override;
    bool SupportsCubeMapping() override;
    int GetToolsetHash() override;
    int GetToolsListHash() override;
    bool CheckIfUndoPossible() override;
    bool NeedPutPointOnSurfaceInSoftStrokeMode() override;
    bool AllowSoftStroke() override;
    bool DisableRadiusVariation() override;
    bool AllowRectSelection() override;
    bool IgnoreRectSelection() override;
    bool NeedSnapMidPoints() override;
    bool SupportsSharpShape() override;
    bool CanDrawInFreeSpace() override;
    bool AllowRadisRMBControl() override;
    bool AllowMMBNavigation() override;
    bool AllowRMBNavigation() override;
    virtual bool AllowInvertAction();
    virtual bool AllowDrag();
    virtual bool AllowStrightHandler();
    virtual bool SupportStrokeExtrusion();
    virtual bool SupportStrokeAirbrush();
    virtual bool SupportRectSurfDistortion();

    // The curve modes' drag in the world for pointer positions From and To (CurveEditModes.h).
    static comms::cVec3 Move(const comms::cVec3 &p, comms::cVec2 From, comms::cVec2 To);

    // ---- handles and axial copies (AxialCopies.cpp)
    // Once per frame: undo steps of widget and box-gizmo grabs, the move, rotate and scale
    // widgets on a handled curve point (modes 32 and 38), the box and line gizmos by mode.
    void ProcessHandlers();
    // The widgets freed, the handle state at rest, the box gizmo's global transform the identity.
    void ResetHandlers();
    // In modes 21 and 22: the box gizmo on the current layer's remembered centre, else on the
    // mean of its filled cells' centres, which the layer then remembers.
    void CentrifyCGizmo();
    // Appends NumAxialClones transforms of CurVObj turned k x 360 / n degrees about the line
    // gizmo's axis (Relative: each times the object's inverse). Nothing for a count of 0 or
    // less, or when both gizmo ends coincide.
    void CollectAxialTransforms(DynArray<comms::cMat4, 15> &Out, bool Relative);
    // The axial copies of V made real: instances beside its layer (MergeAxialAsInstances), or
    // merged into V and likewise into every non-instance sub-layer.
    void APPLY_AXIAL(VolumeObject *V);

    // ---- instance commands on the layer of CurVObj (LayerClones.cpp); nothing without one
    void NewInstance();
    void NewMirrorX();
    void NewMirrorY();
    void NewMirrorZ();
    void NewInverse();
    // Mirrored about the pen's active symmetry planes, or the layer's own X without any.
    void NewMirrorInstance();
    void UnInstanceThis();
    void UnInstanceLikeThis();
    // Every layer whose object another layer also shows gets its own copy.
    void UnInstanceAll();
    // The current layer keeps one object with the union of every layer sharing it; the others
    // are removed, or emptied when they have children.
    void MergeAllInstancesLikeThis();

    // ---- cloth (Cloth.cpp): the simulation mccs of the mesh to merge
    static void StartClothSimulation(comms::cMeshConatainer *Mesh, comms::cMat4 m);
    static void StopClothSimulation();
    static void StepClothSimulation();
    static void ResetClothSimulation();
    static bool IsClothSimulationStarted();
    static void ToggleClothPause();
    static bool PickCloth(comms::cVec3 &Point, comms::cVec3 &Normal, comms::cMeshConatainer *Mesh);
    static void CollectClothVerts(comms::cVec3 Centre, float Radius, comms::cList<comms::cVec<int, 2>> &List,
                                  comms::cMeshConatainer *Mesh);
    static void OnStartDragCloth();
    static void PickClothFromRetopo();
    static void DropClothToRetopo();
    // The command entries.
    void START_CLOTH();
    void END_CLOTH();
    void RESET_CLOTH();
    void PAUSE_CLOTH();
    void PICK_RETOPO();
    // Records a voxel undo step and makes the mirrored curves of the active set real
    // (VoxelCurveActions.cpp).
    void SPL_SYMM();

    // The curve sets: the curves of mode 32, the text guide curve, the spline-stroke curve.
    SplineBox CurvesBox, TextBox, ProfileBox;
    // The line gizmo of the transpose, bas-relief and axial modes; shown in the panel and kept
    // in the preset file.
    StrightHandlers SHandler;
    // The box gizmo that places and transforms objects, merged models and primitives; shown in
    // the panel, never saved. Its scheme is off until a mode turns it on.
    CubPrim CHandler;
    // Bend and twist wrap settings and the wrapped objects (mode 23).
    WrapToolParams WrapParams;
    // The choosers of a profile mesh for the curves and of a model to merge: a file chosen in
    // either is taken by the next frame (Process). Neither is registered nor stored.
    ObjBrowser ProfileBrowser;
    ObjBrowser ModelBrowser;
    // While set, the member mask selects every member (preset file).
    bool PresetMode = false;
    bool Active = false;

    // ---- mode state
    static int Activated;
    static bool SilentMode;
    static bool SomethingMerged;
    static int DefRectSelectionType;
    static int DefPenSelectionType;
    static int NumMerges;
    static int TransformMode;
    static int TransposeStage;
    static int TRN_MODE;
    static bool TRN_Changed;
    static int HandlerStateChanged;
    static int LastPickObjID;
    static VoxTreeBranch *LastPickBranch;
    static float ApplySurfaceStage;

    // ---- widgets and meshes owned by the tool
    static comms::cWidget *MoveTool, *RotTool, *ScaleTool;
    static BaseWidget *ShadersMenu, *ModelsMenu, *SplinesMenu;
    static BaseWidget *VObjBrowser;
    static comms::cMeshConatainer *CurrRawMesh;
    static StaticMesh *CurrMesh;
    static comms::cBounds MeshAABB;
    static comms::cVec3 MeshSquare, MeshShift;
    static float ObjRadius;
    static comms::cMat4 LastDrawTM;
    static int EstimatedPolycount;

    // ---- gizmo and handle state
    static comms::cMat4 CurrLsp;
    static comms::cVec3 StartMPos, PrevCurrPos, CurrPos, LastPos;
    static comms::cAngles PrevAngle, CurrAngle, LastAngle;
    static comms::cVec3 PrevScale, CurrScale, LastScale;
    // The point the handles are bound to.
    struct HandleBindPoint {
        comms::cVec3 Pos{0, 0, 0};
    };
    static HandleBindPoint BindPoint;
    static comms::cVec3 TRN_Center;
    static comms::cVec3 TransposePt1, TransposePt2;

    // ---- brush options
    static float GrowPower, ThawPower, PinchPower, FollowDegree, SphereExtrusion;
    static bool DoubleSided, SoftScrape, AsAirbrush, MoveBasedGrowth;
    static float FlattenSoftness, FlattenSoftness2;
    static float NormalsSampling;
    static bool mDrawOnPlane;
    static int MeasureAlign;
    static float BareliefCoef, SplitBorderWidth;

    // ---- picking-plane options
    static int WhatToDoWithRMB;
    static float MovePlaneForward, AutoMoveForward;
    static bool ContinueFromFirstPoint;

    // ---- rectangle and border options ("VOXBORDERSTYLE": 0 round, 1 plane, 2 sharp)

    // ---- merge options
    static bool MergeToSeparateVolumes, MergeToSeparateInstances, MergeWithoutVoxelizing;
    static float ExtraIntanceDensity;
    static bool RespectNegativeVolumes, CutThroughVolumes, MergeAsSkin;
    static float InSkinThickness, OutSkinThickness;
    static float MrgYaw, MrgYawJitter, MrgPitch, MrgPitchJitter, MrgRoll, MrgRollJitter;
    static float ShiftX, ShiftY, ShiftZ;
    static bool MRG_MOVE, MRG_ROT, MRG_SCALE, AllowMergeProgress;

    // ---- curve and spline-stroke options
    static int ProfileType;
    static float ProfileParam;
    static bool CurveFilledInside, StickCurveToGround, StickToGround, CurvExtrudeUniformly, OnlyOneSegment,
        DiveEndsIntoSurface;
    static float SplOverallScale, SplOverallRotation;
    static bool ApplyToWholeCurve, FlipSpline;
    static float TextThickness;
    static bool RotateAlongMotion;
    static float Spacing, PosJitter, RotJitter, RadiusJitter, DepthJitter;
    static bool SpDependsOnPressure;
    static float SnakeSmoothSpeed1, SnakeSmoothSpeed2, SnakeSmoothSpeed3, SnakeSmoothSpeed4;
    static int MuscleType;

    // ---- other options
    static bool InstInSubtree;
    static int NumAxialClones;
    static bool MergeAxialAsInstances;
    static int SketchPreSmoothSteps;
    static float SketchSoftness;
    static bool SketchBevel;
    static float ClothThickness;
    static bool Multicore;

};

// Stores the tool's curves (CurvesBox) as the scene chunk "VCUR"; not shown in the tool panel.
class CurvesSaver : public BasicTool {
public:
    PELM_CLASS_BASICS(CurvesSaver)
    int GetSaveMagic() override;
    void SaveData(BinStream &Out) override;
    // A bad payload is logged and leaves the curves as they were.
    void LoadData(BinStream &In) override;
    bool CheckIfInToolPanel() override { return false; }
};
extern CurvesSaver m_CurvesSaver;
// Installs m_CurvesSaver as "CURV_SAVER" (InstallVoxSculptTool calls it).
void InstallCurvSaver();

extern VoxelSculptTool m_VoxelSculptTool;
// Set when the voxel tool is installed.
extern bool CubesUsed;
// While set (a scene file being combined into the scene), OnClear keeps the objects and layers.
extern bool SkipVoxelClear;
// Raised by the AutoScale command; the next frame with a loaded model scales the box gizmo's
// placement to the model's polygon estimate and clears it.
extern bool PerformAutoscale;

// The voxel room's frame: remeshes every object, draws the scene (unless F4 is held), the pick
// plane, and drops a finished operation into the undo store once the button is up.
void TestMCubes();

// Installs m_VoxelSculptTool as "VOX_SCULPT_TOOL", registers the built-in voxel extension and
// installs the tool's answers into the voxel engine's hook tables.
void InstallVoxSculptTool();
// The tool's keys in primitive mode (cVoxKey_Ops): Enter makes the active primitive, a press goes
// to its gizmo. Part of InstallVoxSculptTool.
void VoxPrimKeys_InstallHooks();
// The tool's answers that the framework asks through the voxel hooks (free drawing, the right
// button's radius). Part of InstallVoxSculptTool.
void VoxToolAnswers_InstallHooks();
// The tool's axial-copy, gizmo-centre and saved-centre answers into cVoxel_Services.
void VoxAxialCopies_InstallHooks();

// The structure hash of RootVTree (GetClassHW) plus, for every named object of CurVTree, the
// sum of position x signed character code of its name; 32-bit sums that wrap.
int VoxTreeHash();

// The merge mode of a placed mesh from the modifier keys: 0 without Ctrl, 1 with Ctrl, 2 with
// Ctrl and Shift (Shift alone gives 0).
int ASIGN2();
// The folder the logo picture dialog starts from ("PICKIMG" remembers it).
extern DString PickImgPath;
