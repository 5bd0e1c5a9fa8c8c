// RetopoTool: the tool of the retopology room. It is the UV tool with the retopology answers:
// the same kind of mesh (RetopoMode set), the UV tool's input handlers, per-frame routine and
// overlay, and its own work modes 3..15, toolset, "Retopo" menu, quick-panel command lists,
// statistics line and saved chunk "RTP1" (the mesh stream, then the strokes).
//
// One instance lives for the whole process, m_RetopoTool. Its constructor registers nothing:
// InstallRetopoTool, called by the tool framework's start-up, makes the one registration.
// Main thread only.
#pragma once

#include "app/retopo/UV_map_Tool.h"

class TextWidget;

class RetopoTool : public UV_map_Tool {
public:
    // The UV tool's defaults except: inactive, the scene drawn under the mesh, RetopoMode,
    // mode 3, vertices tweaked, soft splines.
    RetopoTool();

    // ---- framework answers, in the framework's slot order
    PELM_CLASS_BASICS(RetopoTool)
    // Once per process: hands the registered member objects their owner; registers nothing.
    void RegisterMembers() override;
    bool CheckDirectCasting() override { return true; }
    float GetPriory() override { return 14.5f; }
    // With an empty mesh: the mesh cleared and 256 island colours appended. Always: the paint
    // mesh's ray-scan grid built, MeshChanged and Activated set. The mesh is never rebuilt
    // from the paint mesh here.
    void Activate() override;
    // Destroys the UV preview window, drops the ray-scan grid, clears Activated.
    void DeActivate() override;
    const char *GetHint() override { return "RetopoTool"; }
    const char *GetMessage() override { return "RetopoTool"; }
    IconInfo GetIconInfo() override;
    // Clears ToolMenu; builds and wires the class panel only when the class has editable members.
    void CreateInterface(BaseWidget *Panel) override;
    int GetToolsetHash() override;
    int GetToolsListHash() override;
    // Through the options bar builder (PenInterface::AddToolset...), top to bottom.
    void CreateToolset() override;
    // The Hide menu's operations: each does nothing unless the tool is active.
    void OnUnhideAll() override;
    void OnInvertHidden() override;
    void OnExpandHidden() override;
    void OnContractHidden() override;
    void OnDeleteHidden() override;
    const char *GetPageID() override { return "Retopo"; }
    void OnPick(float x, float y) override;
    // Modes 0..2 and 13.
    bool AllowRectSelection() override;
    void OnRectSelectionEnd(Rct Rect) override;
    // Store folder "Retopo", extension "mesh".
    void GetAutostoreData(_str &Name, _str &Extension) override;
    // The mesh's chunk stream and the strokes, back to back.
    void SaveData(BinStream &Out) override;
    // "RTP1", first character in the high byte.
    int GetSaveMagic() override;
    // Mesh, then strokes; a mesh stream that does not read leaves both as they are (logged).
    // Then Cleanup(false) when RetopoMode is set, and the islands rebuilt.
    void LoadData(BinStream &In) override;
    bool ForceShiftConstraint() override { return UV_WorkMode == 12; }
    void CheckSpacing(bool &Check, float &) override { Check = false; }
    bool AllowScanThroughVolume() override { return true; }
    // "RETOPOMODES": three headers, fifteen modes numbered from 0 (see ModeAtPosition).
    Enumerator *GetSubModesEnum() override;
    // Positions 0..14 (ModeAtPosition); others change nothing.
    void ActivateEnumMode(int Position) override;
    // The position of UV_WorkMode, 0 when it has none.
    int GetActiveEnumMode() override;
    // The command list of the state: strokes (mode 12), edges or faces (mode 13), the UV
    // lists (modes 0..2), else the general list.
    Enumerator *GetExtraCommandsEnum() override;
    // Command N of the list GetExtraCommandsEnum shows; numbers without an entry do nothing.
    void ActivateExtraCommand(int N) override;
    bool NeedLayersMenu() override { return false; }
    bool NeedFreezeMenu() override { return false; }
    // The "Retopo" header at x in Bar with its pop-up menu; answers the width it takes (text
    // width + 12), 0 without a bar.
    int CreateCustomMenu(BaseWidget *Bar, int x) override;
    // True in mode 12, otherwise while a handle of the placement gizmo is under the cursor.
    bool CanDrawInFreeSpace() override;
    // Appends the statistics line (at most 1023 bytes) to Text.
    void CollectInfo(char *Text) override;
    int GetQuickPanelWidth() override { return 2; }
    // "RetopoGroups" and "UV_PREV" into the menu named exactly "Popups"; the voxel tool's
    // entries in every case.
    void CreateToolSpecificWindows(TextMenu *Menu, const char *Name) override;
    bool DisablePenModifiers() override { return true; }
    bool AllowSelEdges() override;
    bool AllowSelVerts() override;
    bool AllowSelFaces() override;
    bool AllowSelEdgeRings() override;
    bool AllowSelEdgeLoops() override;
    bool AllowAdditiveSelection() override { return UV_WorkMode == 13; }
    bool AllowAddFreeVerts() override { return UV_WorkMode == 14; }
    bool AllowCapHoles() override { return UV_WorkMode == 15; }
    // Steps through tpidx; nothing in modes 0 and 15. Answers 1.
    int NextMode(int Step) override;
    // Brings ToolMenu up when there is one.
    void ShowToolMenu() override;

    // ---- modes
    // The mode behind quick-panel position P (0..14), -1 outside.
    static int ModeAtPosition(int P);
    // The work-mode label key of Mode ("" for 15 and outside 0..15).
    static const char *ModeKey(int Mode);

    // ---- the class panel's wiring (depth-first over Root; FnIndex counts from 0 per pass)
    // Widgets named with "TopTool": draw OnFnPaint(tpidx[FnIndex]).
    void FindFunctions(BaseWidget *Root);
    // Widgets named with "rtt": draw OnFnPaint2(FnIndex).
    void FindFunctions2(BaseWidget *Root);
    // Text widgets showing the text of "RTPWorkMode": draw OnWorkModePaint, text the label.
    void FindFunctions3(BaseWidget *Root);
    // The second text menu of the tree gives its pop-up menu to ToolMenu.
    void FindFunctions5(BaseWidget *Root);
    // A 5-pixel mark left of the current widget when Mode is the work mode. False.
    bool OnFnPaint(int Mode);
    // The current widget highlighted while TransformSelection is I. False.
    bool OnFnPaint2(int I);
    // The current text widget shows "RTPWorkMode" and the mode's label; rewritten only when
    // the mode changed since the last call. False.
    bool OnWorkModePaint();
    // The label OnWorkModePaint shows for Mode.
    static std::string WorkModeLabel(int Mode);

    // The layers window (the "Popups" line "RetopoGroups").
    void ShowRtpGroupsCmd();

    // Running index of the class panel's wiring passes.
    int FnIndex = 0;
    // The pop-up menu found in the class panel; null when none.
    BaseWidget *ToolMenu = nullptr;

    // Merge, bake and patch commands take only the selected faces.
    static bool MergeOnlySelected;
    // Exported meshes are coarsened before they are handed on.
    static bool MergeCoarsedMesh;
    // The cycle of work modes of NextMode and the class panel.
    static const int tpidx[14];

    // --- commands
    // The commands of the quick-panel lists, the "Retopo" menu, the Hide menu and the selection
    // and pick hooks (RetopoCommands.cpp, RetopoExport.cpp). "Undo" below is UV_Undo::Drop(false)
    // written first, "selection undo" Drop(true); "tidy-up" is the mesh's Cleanup(false), then
    // ExpandClusters and the mesh's CleanupSel. Main thread only.

    // ---- selected faces
    // Undo; the placement gizmo around the selection (OpenGizmo with an empty path).
    void sfTransform();
    // Undo; every selected face erased; tidy-up.
    void sfDelete();
    // The selected faces, without extrusion, written to "Temp/temp_clone.obj" in the write
    // folder; the gizmo opens on that file only when it was written, otherwise one log line.
    // No undo record of its own.
    void sfClone();
    // Undo; each selected face subdivided; topology lists and normals rebuilt; tidy-up.
    void sfSubdiv();
    // Undo; the selected faces hidden and the face selection emptied.
    void sfHide();
    // Undo; every face's visibility inverted, or every face shown.
    void sfInvHidden();
    void sfUnhide();

    // ---- selected edges
    // Undo; each selected edge turned forwards or backwards inside its faces; islands rebuilt.
    void seSpin();
    void seSpinBack();
    // Requests only: the next left click extrudes the border edges or splits the edge ring.
    void seExtrude();
    void seSplit();
    // Undo; each selected edge collapsed or erased; tidy-up.
    void seCollapse();
    void seDelete();
    // Undo; the edge selection grown to whole loops or rings.
    void seEdgeLoop();
    void seEdgeRing();
    // The crease-angle box (SelSharp_HINT); on OK the edges sharper than its angle selected.
    void seSelSharp();
    // The bevel of the selected edges with its width box.
    void seBevel();
    // Selection undo; the quad snakes found (offered in no list).
    void seFindSnake();

    // ---- whole mesh
    // Activates the tool and asks for a mesh file (one filter per reading codec, folder
    // "OPENOBJ"); a chosen file gets an undo record, opens in the gizmo and shows
    // MERGEOBJ_KEY_HINT for 4000 ms. Cancel changes nothing.
    void ImportRawMesh();
    // Ask for a file (one filter per writing codec, folder "SAVEOBJ") and write the whole mesh,
    // or the selected faces, thickened by RetopoExtrusion. No undo record; Cancel changes
    // nothing; a failed write is logged by the codec registry and leaves an older file intact.
    void ExportRawMesh();
    void ExportSelected();
    // Undo; AutoSnap forced on for the duration: in mode 13 with TweakVerts and a vertex
    // selection the selected visible vertices, otherwise every visible vertex, projected onto
    // the paint surface along its normal.
    void Snap();
    // Undo, then: the mesh cleared; one subdivision step; smoothing; the mirror symmetry over
    // the whole mesh or the current layer; the mesh rebuilt from the paint mesh's topology.
    void ClearTopoMesh();
    void ApplyTopoSubdiv();
    void ApplyTopoSmooth();
    void ApplyTopoSymm();
    void ApplyTopoSymmCur();
    void UseCurrMesh();
    void STORE_MESH() { STORE_DATA(); }
    void RESTORE_MESH() { RESTORE_DATA(); }
    // Selection undo; face mode 13; the visible faces of 3 (kind 3), 4 (kind 4) or more than 4
    // (kind 5) corners selected, added to the selection while Shift is held.
    void SelNGon(int kind);

    // ---- strokes: undo, then all strokes removed, smoothed, or the current one deleted
    void ClearLines();
    void SmoothLines();
    void DelStroke();

    // ---- hidden faces (the Hide menu's operations above run these while the tool is active)
    // One ring of visible faces around the hidden ones hidden, or one ring of hidden faces
    // along the visible ones shown; no undo record.
    void sfExpandHidden();
    void sfContractHidden();
    // Undo; every hidden face erased; tidy-up.
    void sfDeleteHidden();

    // The placement gizmo on the mesh file Path, or around the selection for an empty Path.
    // Default: CreateMRS; tests record the calls.
    static void (*OpenGizmo)(RetopoTool &Tool, const char *Path);
    // The strokes' smoothing and deletion of the current stroke. Defaults: DrawnLines::Smooth
    // and DelCurStroke.
    static void (*SmoothStrokes)(DrawnLines &Lines);
    static void (*DeleteCurrentStroke)(DrawnLines &Lines);
    // Puts the three above back to their defaults.
    static void ResetAll();
    // --- end commands

    // --- placement gizmo and merges (RetopoMerge.cpp)
    // The merges and the bake take only the selected faces, else every visible face.
    // Each writes the faces to "Temp/test.obj" (through a temporary file and a rename), imports
    // that as a paint mesh and appends it to the scene mesh; a file that cannot be written or
    // imported leaves the scene as it was. Each answers 0.
    // Kind 0 plain, 1 with Ptex, 2 the per-texel merge with normal map.
    int MergeIntoScene(int Kind);
    int MergeHullIntoScene(int Kind);
    // Geometry only: no projected paint.
    int MergePatchIntoScene(int Kind);
    int MergePatchIntoSceneDP();
    // Per-texel import with normal-map and occlusion baking; asks for DPParam with a voxel
    // object current (Cancel changes nothing).
    int MergeIntoSceneDPNM();
    int MergeIntoSceneDP();
    int MergeForDP();
    int MergeForDPExact();
    int ReplaceSceneWithPatch() { return 0; }
    // Hands "Temp/BakeRetopoMesh.obj" to the baking tool; a mesh without UVs only gets the
    // message "BAKING_REQUIRES_UV_SET".
    int BakeTexture();
    // The paint mesh's box in scene units widened by every visible voxel object's cell box,
    // each through its own placement; (1e30, -1e30) when both are empty.
    AABoundBox GetActiveAABB() override;
    void ShowRtpGroups();
    // --- end placement gizmo and merges
};

// The one saved value of MergeOnlySelected.
extern bool rtp_push_ss;
// The retopology tool of the process.
extern RetopoTool m_RetopoTool;
// Registers m_RetopoTool as "RetopoTool" (a second call changes nothing), makes it the UV
// tool's retopology instance and installs the File menu's retopology entries (import,
// export, and whether the tool holds a mesh or a reference mesh).
void InstallRetopoTool();

// --- commands
// DelStroke on the retopology tool (the UV tool's key handler in mode 12); nothing before the
// tool is installed.
void DelRetopoStroke();
// For drops and the exchange folder: undo; the retopology tool's gizmo opened on the mesh file
// and MERGEOBJ_KEY_HINT shown for 4000 ms. Nothing (logged) before the tool is installed.
void ImportRetopoMesh(const char *Path);
// Whether x lies within 0.001 of a whole number.
bool isint(float x);
// The retopology commands into the menus' and the exchange's entries (start-up).
void RetopoCommands_InstallHooks();
// --- end commands
