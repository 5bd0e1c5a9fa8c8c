// The exchange with other applications through the folder "Exchange/" of the product folder in
// the user's home (GetSafeUserFolder2).
//
// Inbound: another program writes "Exchange/import.txt" (line 1 the file to import, line 2
// where the result goes back, line 3 a command such as "[ppp]", then bracketed directives). A
// watcher thread notices the file once its size held still for two polls; the next frame
// (ProcessExternalFiles) reads it, applies the directives, deletes it and imports. A file over
// MaxImportBytes is moved aside as "import.rejected.txt" with one log line.
//
// Outbound: the File menu's "BringBackToApp" entries export to the scene's return path
// (PMS.StoredPath) and the "ExportTo" entries to an application link (a sub-folder of
// "Exchange/" holding "run.txt"); the reply files ("export.txt", "textures.txt",
// "last_saved_pmb_file.txt") are written through a temporary file and a rename, UTF-8, no
// trailing newline where one path is written.
//
// Every path an outside file names for writing must pass ExchangePathIsSafe; a return path read
// from a scene file is confirmed with the user before the first export into it. A link's
// program is started with an argument vector, never through a shell.
//
// Main thread only, except the watcher, which shares only an atomic flag with the frame.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cStr.h"

#include <atomic>
#include <string>

class PolyMesh;

// One application link: a sub-folder of "Exchange/" with a "run.txt".
class AppExchangeLink {
public:
    comms::cStr Name;       // the folder's own name, shown in the menu
    comms::cStr Run;        // "run.txt": the program or document to open
    comms::cStr Params;     // "params.txt", one argument; empty when missing
    comms::cStr ExportFile; // Folder + "export.txt"
    comms::cStr Folder;     // ends with '/'
    comms::cStr Extension;  // "extension.txt", at most 9 characters; "obj" when missing
    comms::cStr Process;    // "process.txt"; else Run's file name without extension
    bool NeedFullTexPath = false; // "need_full_tex_path.txt" exists
};

extern comms::cList<AppExchangeLink> AppLinks;

// The exchange state of the scene besides its return path (PMS.StoredPath).
struct ExchangeState {
    static comms::cStr TexOutputPath; // "[TexOutput:": exported textures go to its folder
    static bool SkipImportDialog;     // "[SkipImport]"
    static bool SkipExportDialog;     // "[SkipExport]"
    static bool Running;              // an inbound import or a return export runs
};

// The largest "import.txt" that is read.
constexpr long long MaxImportBytes = 8191;

// What the exchange calls of the export layer, the retopology and voxel tools and the pen
// library. Defaults: the export options of ExportSettings ("Export.xml"), the unified export of
// the map routes (logged, false until it lands), the voxel tool's own routes, the retopology routes logged and refused.
// Tests install recording ones.
struct AppExchange_Services {
    static void (*ReadExportSettings)();
    static void (*SaveExportSettings)();
    static void (*SetExportMap)(int Map, bool On);
    static void (*SetBoolOpt)(int Option, bool On);
    // A value naming no entry of the option's list leaves it unchanged.
    static void (*SetExportEnum)(int Option, const char *Value);
    static bool (*PerformUnifiedExport)(PolyMesh &Mesh, const char *Path, int Flags);
    static bool (*ExportVoxMesh)(const char *Path);
    static bool (*SaveRetopoMesh)(const char *Path);
    // "[retopo]": the mesh becomes a placed reference of the retopology tool.
    static void (*ImportRetopo)(const char *Path);
    // "[vox]": the mesh becomes the voxel tool's mesh to merge in a new layer.
    static void (*ImportVoxels)(const char *Path);
    static void (*AddPenShape)(const char *Path);
    static void (*ImportMergeProfile)(const char *Path);
    static void (*ImportCurveProfile)(const char *Path);
    static void (*Autoretopo)(const char *Path);
    // "[SaveCurPMB]" and "[MergePMB]" on the current voxel layer; false without one.
    static bool (*SaveCurrentVoxelLayer)(const char *Path);
    static bool (*MergeVoxelScene)();
    // "[uv]": the UV tool is restarted and the interface rebuilt.
    static void (*RestartUVTool)();
    static void ResetAll();
};

// True for a path an outside file may make the program write: absolute, no ".." component, no
// control character, its folder existing, and ending in RequiredExtension (".pmb", case
// ignored) when that is given. Both separators are accepted.
bool ExchangePathIsSafe(const std::string &Path, const char *RequiredExtension);

// The absolute path of the file in the exchange folder ("" for the folder itself, ending '/').
std::string ExchangeFile(const char *Name);

// Rebuilds AppLinks from the exchange folder's sub-folders.
void ListAppLinks();

// What "run.txt" names: an absolute path as it is, a relative one in the link folder, a bare
// name the link folder's file of that name or else the program of that name on PATH (given
// back bare, for posix_spawnp). IsProgram tells an executable from a document or folder.
// Empty when nothing of that name exists.
std::string ResolveRunCommand(const std::string &Run, const std::string &LinkFolder, bool &IsProgram);

// Starts the link's program (ResolveRunCommand) with "params.txt" as its one argument, or
// opens a document with the desktop (xdg-open, its parameters dropped with a log line);
// neither is waited for. The command line is logged; false when nothing started.
bool LaunchAppLink(const AppExchangeLink &Link);

// The inbound step of the frame; does nothing while a file command or another inbound step
// runs, or while the watcher has not reported a settled file.
void ProcessExternalFiles();

// Reads "import.txt" now and acts on it, as the frame does once the watcher reported it.
void RunInboundStep();

// Whether Path is a regular file (a link does not count) with the size it had at the previous
// call (Size keeps it, -1 for none): the watcher's test that a writer has finished.
bool ImportFileSettled(const char *Path, long long &Size);

// The watcher thread: started by the first ProcessExternalFiles, polling every PollMs; Stop
// wakes and joins it (at exit). Started answers whether it runs.
struct ExchangeWatcher {
    static std::atomic<int> PollMs;
    static void Start();
    static void Stop();
    static bool Started();
    // Set by the watcher for a settled file; cleared by the frame that handled it.
    static bool Found();
    static void ClearFound();
};

// Asks where to export for the link (starting its program first); true with Path chosen.
bool GetExpFileName(int Link, comms::cStr &Path);

// The outbound commands of the File menu.
void SaveChangedFiles();
void SaveChangedVoxelFiles();
void SaveRetopoFiles();
void SaveChangedFilesEx(int Link);
void SaveChangedVoxelFilesEx(int Link);
void SaveRetopoFilesEx(int Link);

// The reply files after an export to the return path ("export.txt") or to a link's file.
void PostExport(comms::cStr &ExportedPath);
void PostExport2(comms::cStr &ExportedPath, comms::cStr &ExportFile);

// The used-texture list every texture writer appends to; PostExport empties it.
extern comms::cList<comms::cStr> UsedTextures;
void AddUsedTexture(const char *Path);

// Installs the frame's inbound step, the File menu's commands and link list, the import
// dialogs' skip state and the watcher's stop at exit.
void AppExchange_InstallHooks();
