// RetopoTool: the tool of the retopology room, built on the UV tool and its mesh.
#pragma once

#include "app/retopo/UV_map_Tool.h"

class RetopoTool : public UV_map_Tool {
public:
    // Exported meshes are coarsened before they are handed on.
    static bool MergeCoarsedMesh;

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

    // ---- hidden faces: the Hide menu's operations, each only while the tool is active
    void OnUnhideAll() override;
    void OnInvertHidden() override;
    void OnExpandHidden() override;
    void OnContractHidden() override;
    void OnDeleteHidden() override;
    // One ring of visible faces around the hidden ones hidden, or one ring of hidden faces
    // along the visible ones shown; no undo record.
    void sfExpandHidden();
    void sfContractHidden();
    // Undo; every hidden face erased; tidy-up.
    void sfDeleteHidden();

    // ---- the framework's selection and pick hooks
    // A finished rectangle or outline selects vertices, faces (of the current layer and UV set)
    // and edges for each kind switched on: Shift adds, Control removes, neither replaces. One
    // selection undo record; nothing while the placement gizmo is open.
    void OnRectSelectionEnd(Rct Rect) override;
    // The voxel tool's pick first; when it finds nothing, the nearest visible face under the
    // pick ray becomes the paint mesh's pick (face -1). A miss changes nothing.
    void OnPick(float x, float y) override;

    // The placement gizmo on the mesh file Path, or around the selection for an empty Path.
    // Default: nothing (the gizmo installs it).
    static void (*OpenGizmo)(RetopoTool &Tool, const char *Path);
    // The strokes' smoothing and deletion of the current stroke. Defaults: nothing (the stroke
    // operations install them).
    static void (*SmoothStrokes)(DrawnLines &Lines);
    static void (*DeleteCurrentStroke)(DrawnLines &Lines);
    // --- end commands
};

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
