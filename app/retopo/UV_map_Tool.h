// UV_map_Tool: the tool of the UV room, and the base of the retopology tool. Each owns its
// clustered mesh, its drawn strokes and the polygon being built. The class answers the tool
// framework, owns the command lists of the UV modes and their action table, the saved chunk
// "UVM1" and the ".uv" file store; uvtool() answers the tool whose mesh is being worked on.
//
// Main thread only; the island outline worker reads only its own copy of the island.
#pragma once

#include "app/core/DynArray.h"
#include "app/retopo/ClusterThreadStorage.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/DrawnLines.h"
#include "app/reflection/MemberTypes.h"
#include "app/tools/BasicTool.h"
#include "comms/core/cAngles.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"

#include <atomic>
#include <cstdint>

// A point of the polygon under construction.
struct uv_NewVert {
    int32_t vertex = -1; // mesh vertex it stands on, -1 none yet
    int32_t reserved = -1;
    comms::cVec3 pos{0, 0, 0};
    int32_t edgeA = -1, edgeB = -1; // the mesh edge it lies on, -1 none
};
static_assert(sizeof(uv_NewVert) == 28, "seven words");

class BaseWidget;
class Enumerator;

class UV_map_Tool : public BasicTool {
public:
    UV_map_Tool();
    ~UV_map_Tool() override;

    // ---- framework answers, in the framework's slot order
    PELM_CLASS_BASICS(UV_map_Tool)
    // "UVWORKMODE", the work mode, the four leading commands, the layout markers, the store
    // commands and the store's enumeration; once per process.
    void RegisterMembers() override;
    bool CheckDirectCasting() override { return true; }
    // 2 with faces selected, else 1.
    unsigned int GetClassMask() override;
    float GetPriory() override { return 15.0f; }
    bool IsActive() override { return Activated; }
    // An empty mesh, or Control held, is rebuilt from the paint mesh with its UVs; otherwise
    // only the positions of the vertices the paint mesh also has are refreshed.
    void Activate() override;
    void DeActivate() override;
    void Process() override;
    void OnClear() override;
    const char *GetHint() override { return "UVMAP_TOOL_HINT"; }
    const char *GetWorkHint() override;
    const char *GetMessage() override { return "UVMAP_TOOL"; }
    IconInfo GetIconInfo() override;
    void CreateInterface(BaseWidget *Panel) override;
    int GetToolsetHash() override;
    int GetToolsListHash() override;
    // The UV sets with their commands, the element kind and interaction checkers, the checker
    // texture, the brush's controls (with the UV brush) and the islands preview (UVToolset.cpp).
    void CreateToolset() override;
    void OnHardwareReset() override { Mesh.MeshChanged = true; }
    const char *GetPageID() override { return "UV"; }
    bool RequiresStrips() override { return false; }
    bool RequiresMtl() override { return false; }
    bool RequiresChannel(int) override { return false; }
    void GetAutostoreData(_str &Name, _str &Extension) override;
    // The mesh stream and the strokes of uvtool().
    void StoreData(const char *Path) override;
    // Both read into scratch copies first: a damaged file answers false with one log line and
    // leaves mesh and strokes as they were; a sound one writes an undo record, then is taken.
    bool RestoreData(const char *Path) override;
    void SaveData(BinStream &Out) override;
    int GetSaveMagic() override;
    void LoadData(BinStream &In) override;
    void OnChangeVisibilityStatus() override { Mesh.MeshChanged = true; }
    bool AllowRadisRMBControl() override;
    Enumerator *GetSubModesEnum() override;
    // Only the UV modes 0..2 are taken; answers the asked mode either way.
    int ActivateEnumModeN(int Mode);
    void ActivateEnumMode(int Mode) override { ActivateEnumModeN(Mode); }
    int GetActiveEnumMode() override { return UV_WorkMode; }
    Enumerator *GetExtraCommandsEnum() override { return GetExtraCommandsEnumTemp(true); }
    void ActivateExtraCommand(int Command) override { ActivateExtraCommandTemp(Command, true); }
    bool NeedLayersMenu() override { return false; }
    bool NeedFreezeMenu() override { return false; }
    int GetQuickPanelWidth() override { return 1; }
    // Adds "UV_PREV" to the menu named exactly "Popups".
    void CreateToolSpecificWindows(TextMenu *Menu, const char *Name) override;
    bool ForceRadiusChange() override { return CheckIfInViewer(); }
    bool DisablePenModifiers() override { return true; }
    // In the modes that place or cut single elements the pen circle keeps a fixed screen size.
    void VisiblePenRadiusModifier(float &Radius) override;
    // Whether the pen radius bounds picks and brushes: false in the modes that place or cut
    // single elements (4, 5, 8..12, 14, 15).
    bool NeedRadiusControl() override;

    // ---- added operations, in slot order
    virtual bool AllowSelEdges();
    virtual bool AllowSelVerts() { return false; }
    virtual bool AllowSelFaces() { return UV_WorkMode == 0; }
    virtual bool AllowSelEdgeRings() { return false; }
    virtual bool AllowSelEdgeLoops();
    virtual bool AllowSplitPreview() { return UV_WorkMode == 8; }
    virtual bool AllowVertsDragInGeneral();
    virtual bool AllowVertsDrag();
    virtual bool AllowEdgesSlide();
    virtual bool AllowAddPoly() { return UV_WorkMode == 3 || UV_WorkMode == 4; }
    virtual bool AllowEraseEdges() { return UV_WorkMode == 9; }
    virtual bool AllowCollapseEdges() { return UV_WorkMode == 10; }
    virtual bool AllowPenUsage() { return UV_WorkMode == 7; }
    virtual bool AllowSmooth();
    virtual bool AllowAdditiveSelection() { return false; }
    virtual bool DrawSelectedElements() { return true; }
    virtual bool AllowAddFreeVerts() { return false; }
    virtual bool AllowCapHoles() { return false; }
    virtual int NextMode(int) { return 0; }
    virtual void ShowToolMenu() {}

    // ---- state
    bool Activated = false;
    bool DrawSceneUnderMesh = false;
    bool KeepUVSquare = false;
    // Selecting and operating work on vertices, edges or faces.
    bool TweakVerts = false, TweakFaces = false, TweakEdges = false;
    bool TweakEdgeLoops = false, TweakEdgeRings = false;
    bool SplitPreviewOn = false;
    float SplitFraction = 0.0f;
    int SplitEdgeV1 = -1, SplitEdgeV2 = -1;
    DynArray<uv_NewVert> NewPoly;
    DrawnLines Lines;
    float NewPolyPenRadius = 0.0f;
    // 0 trapezoid, 1 direct, 2 parallel, 3 two points.
    int EdgeExtrudeMethod = 3;
    int QuadSide = 0;
    bool KeepEdgesWhileSmoothing = true;
    float SnapForce = 45.0f;
    bool SoftSplines = false;
    comms::cVec2 SliceStart{0, 0};
    bool DrawingSlice = false;
    int NumCylinderSegments = 12;
    float AutoSplineDencity = 1.0f;
    float RetopoExtrusion = 0.0f;
    bool InvSymmDirection = false;
    bool SplitRequested = false;
    bool SlideByRMB = false;
    int ExtrudeRequested = 0;
    int TransformSelection = 0;
    bool BrushSelecting = false;
    bool TempRMBSelection = false;
    BaseWidget *LayersWindow = nullptr;
    // The element kind and the interaction of the UV view.
    bool uvVerts = false, uvEdges = false, uvFaces = false, uvBody = true;
    bool uvBrush = false, uvTweak = false, uvSelect = true, uvManipulate = true;
    ClusteredMesh Mesh;
    // The work mode: 0..2 the UV modes, 3..15 the mesh modes of the retopology tool.
    int UV_WorkMode = 1;
    BaseWidget *UVPreviewWindow = nullptr;
    // The reference mesh's placement; a reference is open while RefMesh is set or
    // TransformInPlace holds. Both meshes are owned (ClearMRS frees them).
    StaticMesh *RefRenderMesh = nullptr;
    comms::cMeshConatainer *RefMesh = nullptr;
    // The gizmo moves the mesh's own selection; PrevGizmoMatrix is what was already applied.
    bool TransformInPlace = false;
    comms::cMat4 PrevGizmoMatrix = comms::cMat4::Identity;
    // The placement drawn while no gizmo exists.
    comms::cVec3 RefPosition{0, 0, 0};
    comms::cAngles RefAngles{0, 0, 0};
    comms::cVec3 RefScale{1, 1, 1};
    // The placement the reference was last drawn with, and the one the merge uses.
    comms::cMat4 RefMatrix = comms::cMat4::Identity;
    _str RefFileName;
    // The island outline worker keeps its result only while this stays set; every store and
    // restore of the mesh clears it.
    std::atomic<bool> KeepOutline{false};
    // The island outline worker; destroyed before the mesh, waiting for a running worker.
    ClusterThreadStorage ClusterStorage;
    Delimiter Delim;
    bool Dragging = false;
    comms::cVec3 DragAnchor{0, 0, 0};

    // ---- the 3D overlay (UVToolOverlay.cpp); main thread, inside a frame
    // Picks under the cursor into the mesh's Hover, derives the edge chain, face and vertices
    // the handlers act on, moves the cursor-following entries of NewPoly, then draws the mesh
    // and the previews. A NewPoly entry on a vertex the mesh no longer has empties NewPoly.
    void DrawMesh() override;
    // The ring split's place on the picked edge nearest the pick ray, 0..1 from its first end
    // (SplitEdgeV1, SplitEdgeV2 set); 0 when no whole edge is picked.
    float DrawEdgeRingSplitPrewiew();

    // ---- operations
    // ---- the UV view (UVView.cpp, UVViewDraw.cpp)
    // The current UV set's texture height over width, or 1 (UVTextureAspect).
    float GetYAspect();
    // Creates the window "UV_PREV" once; hides it in the mesh modes unless it is docked.
    void CreateUV_Viewer();
    // The window's draw callback (answers false).
    bool DrawUV();
    // The window's left press; true when the view took it.
    bool UV_LMB();
    // Applies a finished rectangle or lasso to the UV selection; true when the view took it.
    bool OnUvRectSelection(Rct Rect);
    void OnRectSelectionEnd(Rct Rect) override;
    // The toolset's checker choice changed: kind 3 asks for the custom texture's file.
    void ChangeChecker();

    // Rebuilds the islands between the seams after the mesh was replaced.
    virtual void ExpandClusters();
    void ClearModes();
    // The UV preview window and all its ancestors shown, the cursor inside it (edges included).
    bool CheckIfInViewer();
    // The command list of the UV modes ("UVMODES" or, for the retopology tool, "RTPUV", and
    // the element kind's digit), filled while empty.
    Enumerator *GetExtraCommandsEnumTemp(bool uvTool);
    // Runs command N of that list; numbers without an action do nothing.
    void ActivateExtraCommandTemp(int N, bool uvTool);
    // The action key of command N (the retopology lists lack three entries).
    static int CommandKey(int N, bool uvTool);
    // The reflected commands of the list's keys 0, 1, 2 and 9.
    void ClearClustersCmd();
    void ClearEdgesCmd();
    void AutoEdgesCmd();
    void ApplyUVCmd();
    // Runs the action of key k (see Actions); keys without one do nothing.
    void ActivateExtraKey(int k);
    void ShowUvWindowCmd();
    void STORE_UV() { STORE_DATA(); }
    void RESTORE_UV() { RESTORE_DATA(); }

    // The actions of the command lists by key: 0..17 one each; 18..27 one per element kind,
    // run for each kind set in the order edges, islands, faces, vertices. Each starts as the
    // landed mesh operation or does nothing; the UV commands install theirs.
    enum UvKind { KindEdges, KindIslands, KindFaces, KindVerts, KindCount };
    static void (*Actions[18])(UV_map_Tool &);
    static void (*KindActions[10][KindCount])(UV_map_Tool &);
    // The UV view: screen to UV, used by the UV drag and brush. Default: the framework's SToUV.
    static comms::cVec2 (*Scr2UV)(comms::cVec2 Screen);
    // The UV view's window; does nothing by default.
    static void (*ShowUvWindow)(UV_map_Tool &Tool);
    // The mirror counterpart of a UV vertex; default none (the UV selection's lookup installs it).
    static bool (*GetUvCorrespondence)(UV_map_Tool &Tool, unsigned int UVVertex, VertCorrespondence &Out);
    // The UV-space temporary selection under the brush and its pinch / push and relaxation
    // (installed by the UV selection's operations); defaults do nothing.
    static void (*CreateTempSel)(ClusteredMesh &Mesh, bool Weighted);
    static void (*CollapseTempSelVerts)(ClusteredMesh &Mesh, comms::cVec2 Centre, float Strength, float Radius);
    static void (*SmoothTempSelVerts)(ClusteredMesh &Mesh, float Strength);
    // Puts the hooks above back to their defaults.
    static void ResetAll();
    // One frame of the UV brush with Shift and/or Control held, Dt milliseconds after the last.
    void UVBrushStep(int Dt);
    // Moves the temporary UV selection by the cursor's UV step since (PrevX, PrevY).
    void UVDrag(int PrevX, int PrevY);
    // The retopology layers panel: the "RetopoGroups" window with its strip of seven buttons.
    void BuildLayersPanel();
    // The strip's actions: add, delete, subdivide, mirror, select, selection into, clear. The
    // layer commands install them; each does nothing by default.
    static void (*LayerActions[7])();

    // ---- input handlers (UVToolInput.cpp); each answers whether the event was used
    bool OnLMB_Down() override;
    // True only while the cursor is inside the shown UV preview window.
    bool OnLMB_Up() override;
    bool OnRMB_Down() override;
    // True when a drag of exactly one selected vertex ends.
    bool OnRMB_Up() override;
    // True when a brush selection step ran.
    bool OnMMove() override;
    bool OnDBL() override;
    bool OnMDBL() override;
    bool OnRDBL() override { return OnMDBL(); }
    bool OnKey(char Key) override;

    // ---- the UV commands (UVCommands.cpp); each writes its undo record first where the
    // command list's table says so and marks the mesh for redrawing
    void ClearClusters();
    void ClearEdges();
    void AutoEdges();
    void Unwrap();
    void Unwrap2();
    void Pack();
    void Pack2();
    void AutoScale();
    void UpdClusters();
    void RestoreUV();
    void uvInvSel();
    void RotateCW();
    void RotateCCW();
    void FlipX();
    void FlipY();
    void Smooth(int Passes);
    void ToAbf();
    void ToLSCM();
    void ToPlanar();
    void uvHide();
    void uvInvHide();
    void uvUnHide();
    void uvUnHideAll();
    // Each chain of selected UV edges onto the line from its first to its last vertex (h keeps
    // that line horizontal, w vertical); a chain whose line has no length stays.
    void ToLine(bool h, bool w);
    // Each chain straight and evenly spaced between its ends.
    void EquDst();
    void uvEdgeLoop();
    void uvEdgeRing();
    void uvSeams();
    void uvNoSeams();
    void uvRelax() {}
    void add_new_uvset();
    void rename_curr_uvset();
    // Shows "NEED_APPLY_UVSET" and deletes nothing while faces wait to be applied.
    void delete_unused_uvsets();
    void add_new_uvsetR();
    void rename_curr_uvsetR();
    void delete_unused_uvsetsR();
    void move_uv_faces(int Target);
    void move_uv_facesR(int Target);
    // Control+C and Control+V of the island mode: the selected faces into SelectedUVFaces, and
    // an undo record, then their layout pasted onto the listed faces.
    void CopyUVSel();
    void PasteUVSel();

    // ---- input helpers (UVToolInput.cpp)
    // The brush adds what it covers to the selection (Control removes; neither Shift nor
    // Control starts afresh).
    void AddSel();
    // Every selected edge becomes a seam (Add) or stops being one.
    void ClickOnEdge(bool Add);
    // Toggles the picked face as an island seed; every cached outline goes.
    void ClickOnFace(const PickResult &Picked);
    // The mirror counterpart of the pick; the combination mirroring by every enabled plane
    // decides. All -1 without symmetry.
    PickResult GetSymmetricalPick(const PickResult &Picked);
    // The cheapest path from From to To along border edges, at most Depth + 1 steps, appended
    // to Path; FLT_MAX (Path untouched) when none.
    float FindConnector(int From, int To, DynArray<uv_NewVert> &Path, int Depth, float Length);
    // One face from the closed point list (the last entry stands for the first), wound against
    // the view; fewer than 4 usable entries leave only a free face slot.
    void AddPolyLine(DynArray<uv_NewVert> &Points);
    // The next chain of SelUVEdges not yet Used, running toward growing u or v; false when
    // none is left.
    bool ExtractStripFromEdges(DynArray<bool> &Used, DynArray<unsigned int> &Strip);

    // The palette of the island colours, filled by CheckPalColors.
    static DynArray<unsigned int> PalColors;
    static void CheckPalColors(int N);
    // 0 none, 1 simple, 2 complex, 3 custom texture.
    static int CheckerType;
    static bool PreserveEdges;
    static int CheckerCustomTexture;
    // New and moved points are projected onto the paint surface.
    static bool AutoSnap;
    // The step limit of the mirrored edge chain in mode 1.
    static int EdgesWidth;
    // How far (clip-space depth) a vertex may lie behind the surface point and still be picked.
    static float ViewBias;

    // The tool active last of the UV and retopology tools; null before either was active.
    static UV_map_Tool *LastActive;
    // The retopology tool, set when it is installed; null before.
    static UV_map_Tool *RetopoInstance;

    // --- placement gizmo and layer commands (RetopoGizmo.cpp, RetopoGroups.cpp)
    // Opens the reference: a mesh file placed with the gizmo, or (empty name) the gizmo around
    // the visible selection. 0 when a named file cannot be read (nothing opens), else 1.
    int CreateMRS(const char *FileName);
    // Per frame: in place, applies the gizmo's change since the last frame to the selection
    // (nothing while either matrix is singular); a drag's start writes one "TRUN" record.
    void ProcessMRS();
    // The reference mesh, first as a faint ghost through the surface, then the gizmo.
    void RenderMRS();
    // Merges the reference file into the mesh under RefMatrix (asks whether to snap), or ends
    // the in-place transform.
    void ApplyMRS();
    // Frees the reference and ends the in-place mode; the gizmo goes with its panel.
    void ClearMRS();
    bool RefOpen() const { return RefMesh != nullptr || TransformInPlace; }
    bool OverMRSHandler();
    bool ProcessMRSLMB();
    // The layer commands on Mesh; each writes its undo record first (see RetopoGroups.cpp).
    void AddRetopoLayer();
    void DeleteRetopoLayer();
    void SubdivRetopoLayer();
    void SymmRetopoLayer();
    void SelectRetopoLayer();
    void SelToRetopoLayer();
    void ClearRetopoLayer();
    void CloseHoles();
    // --- end placement gizmo and layer commands

private:
    void uvSeamsSet(bool Add);
    void MoveFacesTo(int Target);
};

// The record of the new-UV-set dialog; sizes index "UVTEXTURE_SIZE_ENUM" (64 x 2^i texels).
class UV_set_params : public BaseClass {
public:
    PELM_CLASS_BASICS(UV_set_params)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    // The smallest index whose size holds Texels (0 for 64 and less, 7 at most).
    static int SizeIndex(int Texels);

    _str UV_SetName;
    int TEXTURE_SIZE_X = 0;
    int TEXTURE_SIZE_Y = 0;
};

// The UV clipboard: face indices copied for a paste.
extern DynArray<unsigned int> SelectedUVFaces;
// Fills the command keys' actions of the UV tool (part of InstallUV_map_Tool).
void InstallUVCommands();

// The UV tool of the process.
UV_map_Tool &UVMapTool();
// The active one of the UV and retopology tools, else the last active, else the retopology
// tool, else the UV tool. Never null.
UV_map_Tool *uvtool();
// Registers the UV tool as "uv_mapper_tool", installs ClearUVMesh / ClearUVPreview into the
// paint mesh's and the import's hooks and the retopology overlay into the voxel renderer's.
void InstallUV_map_Tool();
// Both clear the UV tool's mesh.
void ClearUVMesh();
void ClearUVPreview();
// The retopology tool's overlay without the paint mesh and voxel scene under it (the voxel
// renderer's hook); nothing before the retopology tool is installed.
void DrawRetopoOverlay();
