// The scene and mesh import commands of the File menu: the dialog step every file command
// uses, the question before the scene is replaced, open, save, incremental save, clear, the
// recent-files route, the emergency save when memory runs out, and the imports (new scene,
// merge, reference, UV set, detail mesh, automatic retopology, voxelising) with the
// subdivision dialog of the texture targets.
//
// Every command holds PenInterface::FileCommandBusy while it runs, so that the frames its
// dialogs run do not autosave, import from the exchange folder or take dropped files. A
// cancelled dialog or question changes nothing; failures to read or write are reported by the
// scene routes themselves. Main thread only.
#pragma once

#include "app/reflection/DString.h"
#include "app/shell/FileCommandGuard.h"

#include <functional>
#include <string>

class BasicFileDialog;
class BaseClass;
class PolyMesh;
template <class T> class ClassArray;
class _str;

// The folder buffers of the scene dialogs (key "SAVEMESH") and the mesh-codec dialogs (key
// "SAVEOBJ"), initially "UserData\", and of the import commands (key "OPENOBJ"), initially
// "Samples\".
extern DString tempsm, ObjDir, ImportObjDir;

// The scene routes and boxes the commands use. Defaults: the paint mesh's own routes, the
// modal message box and the platform's OK/Cancel box. Tests install recording ones.
struct FileCommands_Services {
    static bool (*LoadMesh)(PolyMesh &Mesh, const char *Path);
    static bool (*SaveMesh)(PolyMesh &Mesh, const char *Path);
    static bool (*ReadObj)(PolyMesh &Mesh, const char *Path, PolyMesh *Frame, bool Ptex);
    static bool (*ImportRefMesh)(PolyMesh &Mesh, PolyMesh *Frame, const char *Path);
    static bool (*ImportDPMesh)(PolyMesh &Mesh, PolyMesh *Frame, const char *Path);
    // The modal box of the texts of the keys; the 1-based button pressed.
    static int (*Ask)(const char *TextKey, const char *CaptionKey, ClassArray<_str> &Buttons, unsigned Style,
                      BaseClass *Object);
    // The crash save's OK/Cancel box (flags 3); 1 for OK.
    static int (*CrashBox)(const char *Text, const char *Caption, int Flags);
    static void ResetAll();
};

// The dialog step: the dialog starts in Folder; on confirmation the mouse button is taken as
// released, the option files are written and Folder holds the chosen file's folder. True
// when confirmed.
bool ShowFileDialog(BasicFileDialog &Dialog, DString &Folder);
// A prepared dialog with its folder buffer and key: "UserData\" becomes the user data folder,
// the remembered folder is recalled, the dialog shown and, when confirmed, its folder stored.
bool RunFileDialog(BasicFileDialog &Dialog, DString &Folder, const char *Key);

// One filter "<ext> files" / "*.<ext>" per mesh codec that can export (or import).
void AddMeshCodecFilters(BasicFileDialog &Dialog, bool Export);

// The question before the scene is replaced: true to go on. Nothing is asked without unsaved
// changes; "Save" goes on only when the scene was saved, and then the undo files go.
bool AskBeforeReplace();

// The next name of an incremental save of Name ("x.pmb" -> "x_001.pmb", "x_009.pmb" ->
// "x_010.pmb"), skipping names for which Exists answers true; empty when Name is not longer
// than ".pmb" or no free name was found.
std::string NextIncrementalName(const std::string &Name, bool (*Exists)(const char *Path));

// Reads Path into a temporary mesh through Read (or, for a scene file when SceneFiles, the scene
// reader keeping the voxel scene) and appends it to the scene; the current layer stays.
void MergeFileIntoScene(const std::string &Path, bool SceneFiles, const std::function<bool(PolyMesh &)> &Read);

// The emergency save after memory ran out (installed as the core's SaveOnCrash).
void SaveMeshOnCrash();

// Voxelises a mesh file and retopologises it; voxel tool's mesh import.
void Autoretopo();
void ImportForVoxelizing();

// The filter description and patterns of an import dialog. Kind: 0 OpenObj / OpenDPObj,
// 1 OpenRefObj / OpenUV / ApplyHPMesh, 2 Autoretopo; Merge adds the scene files to kind 0.
void ImportFilter(int Kind, bool Merge, std::string &Description, std::string &Patterns);

// Installs the import commands into the shell's services (part of FileCommands_InstallHooks).
void MeshImportCommands_Install();

// Installs the commands into the shell's services, the dialog step into the bindings, the
// crash save into the core, the Save command into the quit dialog, and the dialogs of the
// mesh import.
void FileCommands_InstallHooks();
