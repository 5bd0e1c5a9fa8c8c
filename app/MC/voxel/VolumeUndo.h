// The voxel kinds of the undo store: "VOL3" (Volume_Undo) records the cells that an operation
// changed, as they were before it, with every volume's placement, the layer tree, the current
// volume and the voxel tool's gizmo and spline state; "VOLH" marks the same record holding
// only hidden flags. "VFLI" (VoxFlipUndo) records a mirror flip of one volume.
//
// Copy on first write: an operation backs each cell up before it writes (GetCell with backup,
// CreateBackup); Drop writes the copies collected since the last record and releases them,
// NoDrop releases them without a record. An operation about to move vertices only may skip the
// copies instead: DropSurfaces records its cells as they are, before it changes them (entries
// without an image). Replaying a record backs the overwritten cells up the same way and closes
// with a Drop of its own, which becomes the opposite step.
//
// Record layout (little-endian, every field written with its fixed width):
//   VOL3: DWORD tag, DWORD "VOLH" or 0, DWORD mode, float paint scale, DWORD merge count,
//         DWORD store flag [voxel store stream], tree (DWORD length, text), DWORD current id,
//         DWORD n, n name bytes with zero, DWORD volume count, volume blocks, 3 x 3 floats of
//         gizmo, 264 bytes of tool state (VoxUndoToolState order), two spline boxes.
//   volume block: DWORD id, DWORD n, name, 16 floats transform, BYTE surface mode, DWORD
//         4 + 16k, DWORD k, k x {x, y, z, value}, DWORD m, m cell entries.
//   cell entry: 3 signed DWORDs, BYTE image flag [28-byte image, RLE2 samples when its
//         marker is set], BYTE hidden, BYTE links flag [links], DWORD f + f WORDs of
//         FacesBackup, DWORD r + r vertices of RefVerts, DWORD v + v vertices of VertsBackup.
//         A hide record's entry is the coordinates and the hidden byte.
//   VFLI: DWORD tag, three BYTEs x, y, z, DWORD ObjectId.
//
// Replaying is safe on damaged records: every count and size is checked against the bytes
// left; a record that fails stops with one log line and leaves the cells it has not reached
// as they were. A volume's selection table is its picked pool's cell set; replaying rebuilds
// the pool's vertices and triangles from the listed cells. The voxel tool, its spline boxes
// and the layer tree live above this layer: they are reached through cVolumeUndo_Services,
// whose defaults carry nothing (the record then holds empty spline boxes).
//
// Main thread only; callers finish parallel surface work before they drop (DropSurfaces
// allows workers that only read the listed cells meanwhile).
#pragma once

#include "app/core/DynArray.h"
#include "app/scene/UndoMaster.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec3.h"

#include <cstdint>

class BinStream;
class MemoryBinStream;
class VolumeObject;
struct tri_DWORD;

// The voxel tool's transform state as the record carries it, in stored order (264 bytes).
struct VoxUndoToolState {
    comms::cMat4 A, B;
    comms::cVec3 P, Q;  // written from the previous vectors, read back into the current ones
    comms::cVec3 R, S, T, U;
    comms::cMat4 C;
};
static_assert(sizeof(VoxUndoToolState) == 264, "the record's tool state block");

// One row of a picked pool's selection table.
struct VoxSelEntry {
    int32_t x, y, z;
    uint32_t Value;
};
static_assert(sizeof(VoxSelEntry) == 16, "stored as four DWORDs");

// What the records reach above the voxel engine. Defaults: mode changes, merge count, gizmo,
// tool state, spline boxes, branch transforms and the tree hash do nothing; the flip mirrors
// the cells (FlipVolumeCells); the merge count reads 0; a volume has no branch.
struct cVolumeUndo_Services {
    // VoxelSculptTool::NumMerges.
    static int (*NumMerges)();
    static void (*SetNumMerges)(int Count);
    // SetCurrentMode (mode, false) followed by one Process().
    static void (*SetCurrentMode)(int Mode);
    // LastPos, LastAngle, LastScale of the tool's gizmo.
    static void (*GetGizmo)(comms::cVec3 &Pos, comms::cVec3 &Angle, comms::cVec3 &Scale);
    // Into CurrPos, CurrAngle, CurrScale.
    static void (*SetGizmo)(const comms::cVec3 &Pos, const comms::cVec3 &Angle, const comms::cVec3 &Scale);
    // CurrScale and CurrAngle into PrevScale and PrevAngle.
    static void (*KeepGizmo)();
    // The tool state with its previous vectors in P and Q.
    static void (*GetToolState)(VoxUndoToolState &State);
    // After a record took the state: the current vectors become the previous ones.
    static void (*ToolStateStored)();
    // P and Q go to the current vectors; the working matrices become the identity and the
    // move, scale and rotate gizmos recompute their frames.
    static void (*SetToolState)(const VoxUndoToolState &State);
    // SplineBox::Store / Restore of box 0 (the first) or 1 (the second, used in mode 38).
    // Restore reads from a memory stream holding the rest of the record.
    static void (*StoreSplineBox)(int Box, BinStream &Out);
    static void (*RestoreSplineBox)(int Box, BinStream &In);
    // The object-to-world matrix of the layer-tree branch of the volume; false without one.
    static bool (*BranchTransform)(VolumeObject *Volume, comms::cMat4 &M);
    // vthash = -1.
    static void (*InvalidateTreeHash)();
    // VolumeObject::Flip along the chosen axes.
    static void (*Flip)(VolumeObject *Volume, bool x, bool y, bool z);

    // Puts every entry back to its default.
    static void ResetAll();
};

// Set by the hide brush after each dab: the next Drop writes a hide record. Drop and NoDrop
// clear it.
extern bool DropHideMode;
// Set by every Drop and NoDrop.
extern bool SomethingVODropped;

class Volume_Undo : public BasicUndoMaker {
public:
    // Closes the current step with a "VOL3" record; nothing without LastUsedVO. List (may be
    // null) names volumes whose whole content is stored too (callers about to delete or replace
    // them); Tree (may be null) holds the layer tree as StoreVOTree wrote it before the
    // operation, else the current tree is recorded. Releases every copy of the step.
    static void Drop(DynArray<VolumeObject *, 15> *List, MemoryBinStream *Tree);
    // Drop (without a list or tree) for an operation on v that is about to move vertices only:
    // the cells of Keys[0..n) that hold no copy go into the record as they are now, read from
    // their own arrays, so none is copied first. Their samples stay out of it (replaying keeps
    // the samples and puts back links, faces and vertices). v becomes LastUsedVO.
    static void DropSurfaces(VolumeObject &v, const tri_DWORD *Keys, int n);
    // Releases the copies of the current step without a record.
    static void NoDrop();
    unsigned int GetMagic() override;
    // Replays a record (the stream after the magic); nothing without LastUsedVO. Outside mode
    // 16 the cells it overwrites become the redo record, in mode 16 the redo steps are dropped.
    void Undo(BinStream &In) override;
};

class VoxFlipUndo : public BasicUndoMaker {
public:
    // A "VFLI" record of a flip of CurVObj that has just been done; nothing without CurVObj.
    static void Drop(bool x, bool y, bool z);
    unsigned int GetMagic() override;
    // Flips the recorded volume again after dropping the same record as the opposite step;
    // nothing when the volume is gone or the record is short.
    void Undo(BinStream &In) override;
};

// Installs both kinds into the undo store as its kinds 10 and 13.
void VolumeUndo_InstallHooks();
