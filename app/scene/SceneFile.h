// The native scene file ("pmb"): PolyMesh::SaveMesh writes the paint mesh and the tools' state,
// PolyMesh::LoadMesh reads it back (also every older form of the file) and rebuilds what the
// file does not hold. Both are declared with the paint mesh and defined in this folder.
//
// Layout: the tag "MESH" and a version DWORD, then chunks {tag, DWORD payload length,
// payload}; every number little-endian, a tag being the DWORD whose high byte is its first
// character (so its characters lie reversed on disk). The paint mesh's chunks come in a fixed
// order, then the chunks of the tools.
//
// Saving writes beside the target and renames, so a failed save keeps the old file; the
// answer says whether the file was stored, and only then is the scene marked saved. Loading
// first walks the chunk frames: a missing, foreign or truncated file leaves the scene and its
// undo history untouched. Every count and index inside a chunk is checked against the chunk's
// bytes and the structure it indexes; bad content leaves an empty, consistent scene. Both
// answer false with one log line on failure. Safe on untrusted files.
//
// Main thread only. Calls into the tools, pens, options and panels go through
// SceneFile_Services, whose defaults do nothing (the tool registry is empty).
#pragma once

#include "comms/core/cStr.h"
#include "comms/core/cVec3.h"

#include <cstddef>
#include <cstdint>

class BinStream;
class PolyMesh;

// The symmetry state of the pens, kept with the scene.
struct PenSymmetry {
    int32_t Mask = 0;  // bits 1, 2, 4: mirror across x, y, z
    int32_t Type = -1; // -1: symmetry off
    comms::cVec3 Center{0.0f, 0.0f, 0.0f};
};

struct SceneFile_Services {
    // ---- the tool registry: tools are numbered 0 .. ToolCount() - 1 in registry order
    static int (*ToolCount)();
    static int (*GetNumSaveChunks)(int Tool);
    // Sets the tool's current save-chunk index before each of the calls below.
    static void (*SetSaveChunk)(int Tool, int Chunk);
    // 0: nothing to save for this chunk.
    static unsigned int (*GetSaveMagic)(int Tool);
    static bool (*HasBigSaveDataSize)(int Tool);
    static void (*SaveData)(int Tool, BinStream &Out);
    // The stream ends with the chunk's payload.
    static void (*LoadData)(int Tool, BinStream &In);
    // The active tool finishes pending work before a save.
    static void (*ApplyChangesBeforeSave)();

    // ---- pens: default keeps the state in a variable of this folder
    static void (*GetSymmetry)(PenSymmetry &Out);
    static void (*SetSymmetry)(const PenSymmetry &In);

    // ---- options and panels
    static void (*AddFileToRecent)(const char *Path);
    // Restarts the autosave timer.
    static void (*PostponeAutosave)();
    // Repairs the layer IDs of the mesh.
    static void (*FixLayers)(PolyMesh *Mesh);
    // Tells the panels to rebuild their lists.
    static void (*SetNeedRecreate)();
    // Whether a texture target of the mesh has a per-pixel store. Default: asks the mesh.
    static bool (*DetectDP)(PolyMesh *Mesh);

    // Puts every entry back to its default and empties the default symmetry store.
    static void ResetAll();
};

// The absolute path of the scene file last saved; empty when the scene was never saved.
extern comms::cStr LastSavedPMBFile;
// The path of the scene file last loaded.
extern comms::cStr LastMeshName;
extern int NumMeshLoads;
// Application time in milliseconds when the last load began.
extern int LastMeshLoadTime;

// Seconds the last successful load spent reading the file into the mesh and rebuilding what the
// file does not hold (cells, display meshes, normals, tangent frames, textures), on the clock and
// as processor time of all the process's threads.
struct SceneLoadTimes {
    double Read = 0.0;
    double Rebuild = 0.0;
    double ReadCpu = 0.0;
    double RebuildCpu = 0.0;
};
extern SceneLoadTimes LastSceneLoadTimes;

// Loads a scene file held in memory (Size bytes at Data) into Mesh as LoadMesh does; Path is
// recorded as the file's name. The same answer and guarantees as LoadMesh.
bool LoadSceneFromMemory(PolyMesh &Mesh, const void *Data, size_t Size, const char *Path);

// The box of a file the user asked for that could not be read: the text of TextKey with its
// "%s" replaced by Path (Path appended when it has none), then Reason (a reader's line) when
// not empty. Main thread only.
void TellFileNotRead(const char *TextKey, const char *Path, const char *Reason);

// Writes "UserData/AutoBackupOnCrash.pmb" when the scene has unsaved changes.
void SaveSceneOnCrash();

// Installs the scene file's services into the paint mesh's and the core's hook tables.
void SceneFile_InstallHooks();

// Largest payload a chunk can declare.
constexpr uint64_t MaxChunkPayload = 0xFFFFFFFFull;
