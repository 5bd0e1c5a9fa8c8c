// The services of the layers above the paint mesh that it calls: the scene file and undo, the
// tools and the stroke engine, the interface's lists and widgets, the fill and editing tools.
// Each is a function pointer whose default does nothing (GetSafeUserFolder2 answers the path
// in the program's write folder), so a mesh works before anything is installed; the subsystem
// that provides the service installs its function at start-up. Tests install recording ones.
//
// Main thread only, like PolyMesh::Clear, their one caller so far.
#pragma once

#include "app/core/DynArray.h"
#include "comms/core/cStr.h"
#include "comms/core/cVec2.h"

class BinStream;
class ModelPointsScope;
class OneMaterial;
class OneSubObject;
class PolyMesh;
class BinStream;

struct cPaintMesh_Services {
    // ---- painting tools
    // Releases the face-to-face copy table of the topological symmetry tool.
    static void (*CopyFaceToFace_Clear)();

    // ---- interface framework
    // Whether Alt is held (the solo view of the materials and objects lists).
    static bool (*AltHeld)();

    // ---- render cells
    // Marks every cell render mesh of the mesh for a rebuild and rebuilds them (CreateMeshes);
    // true. Default: exactly that.
    static bool (*RebuildCellMeshes)(PolyMesh *Mesh);

    // ---- brushes and the per-texel store
    // Default: deletes the store.
    static void (*DestroyPaintStore)(ModelPointsScope *Store);

    // ---- rendering layer
    // The full path of a file under the user data folder.
    static comms::cStr (*GetSafeUserFolder2)(const char *Relative);

    // ---- file commands and layers panel
    static void (*ClearHideHistory)();
    // The render target shown in the texture view.
    static void (*SetCurViewRT)(int Target);
    // The render target shown in the texture view; default -1 (none).
    static int (*CurrentTextureTarget)();
    // Empties the name of the scene file last opened or saved.
    static void (*ClearLastMeshName)();
    // The delete commands of the materials and objects lists: confirm, delete from PMS and
    // rebuild the list window.
    static void (*DeleteMaterialElm)(OneMaterial *Material);
    static void (*DeleteObjectElm)(OneSubObject *Object);

    // ---- scene file and undo
    // Empties the path of the scene file last saved.
    static void (*ClearLastSavedPMBFile)();
    // Deletes every stored undo and redo step.
    static void (*RemoveAllUndoFromDisk)();
    // Files a finished undo record (its first word the kind's magic).
    static void (*SaveUndoInfo)(BinStream &Record);
    // Deletes the redo steps above the current level.
    static void (*KillRedo)();
    // Whether the scene has changes that are not saved.
    static bool (*SomeChanged)();

    // ---- UV room
    // Filters the mesh's subdivision weights for the topological symmetry's parent list.
    static void (*TestSubW)();

    // ---- tools and the stroke engine
    static void (*ClearFillPreview)();
    static void (*ClearPickAcceptor)();
    static void (*ActivateTool)(const char *Name);
    // OnClear of every registered tool.
    static void (*ToolsOnClear)();
    static void (*ClearSculptHash)();
    // Empties the stroke's per-vertex backup.
    static void (*ResetStrokeBackup)();
    // Whether the pen writes a paint channel: 0 depth, 1 colour, 3 specular. Default: all.
    static bool (*ChannelEnabled)(int Channel);
    // The faces near the brush (the stroke engine's near-face list). Default: an empty list.
    static const DynArray<int, 15> &(*NearFaces)();
    // Shows a progress bar at Percent out of 100 with the text. Default: nothing.
    static void (*ShowProgress)(int Percent, const char *Text);

    // The pen's specular amount, 0..1, which layer fills use. Default 0.
    static float (*SpecularDegree)();
    // Tells the active tool that freeze values changed. Default: nothing.
    static void (*OnChangeFreezeState)();

    // ---- layers
    // Makes the layer the scene mesh's current one and shows its parameters in the panel.
    static void (*SelectCurrentLayer)(int ID);

    // ---- options
    // The option "TBNNORM": 0 "NormalizeBbyT", 1 "NormalizeTbyB", 2 "DontNormalize". Default 0.
    static int (*TBNNormalisation)();
    // Whether worker threads may be used. Default true.
    static bool (*UseMultiCore)();

    // ---- application shell
    // Clears bit 0x100 of the layers menu's flags, when the menu exists.
    static void (*ClearLayersMenuFlag)();
    static void (*CloseThumbnails)();

    // ---- editing tools
    static void (*RemoveAllConnectors)();

    // ---- the texture view, for the pixel buffer's UV mode (application shell, file commands)
    // The texture view's pan (ShiftU, ShiftV) and zoom (ScaleUV). Default 0, 0, 1.
    static void (*UVViewPanZoom)(float &ShiftU, float &ShiftV, float &ScaleUV);
    // SToUV with the given pan and zoom in place of the view's own: a window point of the UV
    // view to texture coordinates (v flipped). Changes no global, so any thread may call it.
    // Default (0, 0).
    static comms::cVec2 (*SToUVWith)(comms::cVec2 Point, float ShiftU, float ShiftV, float ScaleUV);
    // GlobalRTX, GlobalRTY: the size in texels of the texture being worked on. Default 0 x 0.
    static void (*WorkTextureSize)(int &Width, int &Height);

    // Puts every pointer back to its default.
    static void ResetAll();
};
