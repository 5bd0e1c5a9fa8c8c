// The face-level stroke undo of the paint mesh. Before a stroke first changes a face on a layer,
// the face's state on that layer is copied into the mesh's face history
// (PolyMesh::DropFaceToUndo); when the stroke ends the undo store turns the history into one
// "MESH" record. OneBackupItem is one such step: it writes and reads the record body and puts the
// saved faces back, writing the faces' present state as the redo record first.
//
// The "MESH" record, every number 4 bytes little-endian, a vector three floats:
//   tag "MESH" (written by the record maker), CreateRedo flag, radius, PrevPrevPos, PrevPos,
//   CurrPos, CenterPos, PrevPrevPosS[8], PrevPosS[8], CurrPosS[8], CenterPosS[8], StartU,
//   StartUS[8], PrevN, PrevNS[8], active layer ID, L, the layer list text (L bytes with its
//   zero), N, then per face copy its 124-byte form (see FaceBackupBytes) followed by Points
//   (W x H x 24 bytes), Freeze (W x H x 4) and BaseNormals (W x H x 12), each only when its slot
//   says it is present. W and H are the grid size of the copy's face in the mesh.
//
// Records name faces by index and grid size: they are only valid for the mesh they were taken
// from, so whatever renumbers faces or changes grids drops the undo history.
//
// Threads: DropFaceToUndo may run on the face workers (it holds DropFaceToUndoMutex for the
// whole call); everything else runs on the main thread.
#pragma once

#include "app/core/BinStream.h"
#include "app/core/DynArray.h"
#include "app/paintmesh/MeshRecords.h"
#include "comms/core/cVec3.h"

#include <cstdint>

class OneBackupItem;
class PolyMesh;

// Guards saving faces into the face history.
extern volatile unsigned char DropFaceToUndoMutex;

// A record's form of a face copy.
constexpr unsigned int FaceBackupBytes = 124;
// Records from this size on are undone without a redo record.
constexpr int64_t MaxRedoRecordBytes = 12000000;

// The stroke engine's state that a stroke step saves and restores. The arrays ending in S hold
// one entry per symmetry copy.
struct StrokeStateGlobals {
    float Radius = 0.0f, PrevR = 0.0f;
    comms::cVec3 CurrPos, PrevPos, PrevPrevPos, CenterPos;
    comms::cVec3 CurrPosS[8], PrevPosS[8], PrevPrevPosS[8], CenterPosS[8];
    float StartU = 0.0f, PrevStartU = 0.0f;
    float StartUS[8] = {}, PrevStartUS[8] = {};
    comms::cVec3 PrevN;
    comms::cVec3 PrevNS[8];
};

// What the face undo calls above it: the stroke engine, the undo store and its "MESH" record
// maker. Each default keeps a mesh working before anything is installed. Main thread only.
struct cFaceUndo_Services {
    // The stroke engine's state. Default: a state of the paint mesh's own.
    static StrokeStateGlobals &(*StrokeState)();
    // Whether the undo store is replaying a step (its redo or substitute-redo mode). Default false.
    static bool (*ReplayingStep)();
    // Files the opposite record of the step being replayed. Default: nothing.
    static void (*SaveRedoInfo)(BinStream &Record);
    // Ends the stroke undo: writes the face history as a "MESH" record with the flag and empties
    // the history. Default: nothing.
    static void (*DropSurfaceUndo)(bool Flag);
    // Undoes the newest step of the undo store. Default: nothing.
    static void (*UndoStep)();
    // Writes the faces' freeze state as an undo step, before a command changes it. Default:
    // nothing.
    static void (*DropFreezeUndo)();
    // Puts every entry back to its default.
    static void ResetAll();
};

// A new face copy with no arrays; null when memory ran out.
OneFaceBackup *NewFaceBackup();
// Frees the four arrays of the copy and clears their slots.
void FreeFaceBackupArrays(OneFaceBackup &Copy);
// Frees the arrays and the copy itself (null is ignored).
void DeleteFaceBackup(OneFaceBackup *Copy);

// Fills Copy from the face on the mesh's active layer: corner positions and normals, the
// layer points, Freeze, and N0 when the active tool shades by vertex; BrushInfo is made
// (zero-filled) once. A face without a block on the layer gets one unless NoCreate is set, in
// which case Points and Freeze stay empty. Arrays that cannot be allocated stay empty (logged).
void CopyFaceToBackup(PolyMesh *Mesh, unsigned int Face, OneFaceBackup *Copy, bool NoCreate);

// The 580-byte brush-state block that both stroke records carry: the stroke state one dab back,
// or the present one while the undo store replays a step.
void WriteBrushState(BinStream *Out);
// Reads a block into Item's stroke fields (Apply puts them into the stroke engine); false when
// the stream ran short.
bool ReadBrushState(BinStream *In, OneBackupItem &Item);

// One undoable stroke step. Owns the Faces storage; the arrays of its copies belong to whoever
// filled it and are freed by Erase (not by the destructor).
class OneBackupItem {
public:
    OneBackupItem() = default;
    virtual ~OneBackupItem() = default;
    OneBackupItem(const OneBackupItem &) = delete;
    OneBackupItem &operator=(const OneBackupItem &) = delete;

    // Writes the record body after the flag: the stroke state (the present one while the undo
    // store replays a step, else the state one step back), the mesh's active layer, its
    // pending layer text and the face copies.
    void Save(BinStream *Out);
    // Reads a record body from the flag on; Mesh must be set. Safe on untrusted input: counts,
    // faces and array sizes are checked against the mesh and the bytes left before anything is
    // allocated. False (one log line, the item and the mesh unchanged) on a bad record;
    // otherwise the copies are appended and a non-empty layer text replaces the layer list.
    bool Load(BinStream *In);
    // Puts the saved faces back (redo record first when CreateRedo), then recomposites the
    // changed faces and their neighbours.
    virtual void Undo();
    // Puts the saved stroke state back into the stroke engine.
    void Apply();
    // Frees and removes the copies that are not Dropped.
    void Erase();

    bool CreateRedo = true;
    float R = 0.0f;
    comms::cVec3 PrevPrevPos, PrevPos, CurrPos, CenterPos;
    comms::cVec3 PrevPrevPosS[8], PrevPosS[8], CurrPosS[8], CenterPosS[8], PrevNS[8];
    float StartU = 0.0f;
    float StartUS[8] = {};
    comms::cVec3 PrevN;
    PolyMesh *Mesh = nullptr;
    DynArray<OneFaceBackup, 15> Faces;

private:
    PolyMesh *Target();
};

