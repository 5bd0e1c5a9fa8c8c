// Turns triangles bounding closed solids into voxel samples of a volume and combines them with
// the samples there: union, subtract, intersect or accumulate. Triangles are rasterised along
// the three axes; each grid ray keeps its sorted entries and exits, and every sample of the
// touched cells gets a distance estimated from the three axial distances.
//
// One merger serves one merge: fill, Merge2, then destroy or Clear. A merger holds all the
// working state of its merge, so mergers on different threads share nothing; the callers still
// run one merge at a time per target object.
#pragma once

#include "app/MC/voxel/VolRastr.h"
#include "app/core/DynArray.h"
#include "app/core/uni_hash_keys.h"
#include "comms/core/cVec3.h"

#include <cstdint>

class VolumeBitSet;
class VolumeObject;
struct VolumeCell;
struct VolumeCellAttrib;
namespace comms {
class cMeshConatainer;
} // namespace comms

class MeshMerger {
public:
    enum Mode { Union = 0, Subtract = 1, Intersect = 2, Accumulate = 3 };

    MeshMerger();
    ~MeshMerger() { Clear(); }
    MeshMerger(const MeshMerger &) = delete;
    MeshMerger &operator=(const MeshMerger &) = delete;

    // Rasterises one triangle into all three crossing tables.
    void AddTriangle(const comms::cVec3 &a, const comms::cVec3 &b, const comms::cVec3 &c);
    // Every polygon of the given object index (all for -1), fanned from its first corner, at
    // the container's positions as they stand.
    void AddRawMesh(const comms::cMeshConatainer &mesh, int objectIndex);
    // The current mesh of one cell, through the integer rasteriser.
    void AddCell(const VolumeCellAttrib *attrib);
    void AddPostponedTriangle(const comms::cVec3 &a, const comms::cVec3 &b, const comms::cVec3 &c);
    void AddPostponedTriangle2(const comms::cVec3 &a, const comms::cVec3 &b, const comms::cVec3 &c,
                               unsigned int kind);
    // Rasterises the postponed triangles, one axis per task, and empties both lists.
    void ApplyPostponed();

    // Sorts the rays and merges them into target; mode as in Mode, every other value acting as
    // subtract. backup gives each touched cell its undo copy. False, with every sample of
    // target as it was, when target is null or memory ran out since the merger was made or
    // cleared (cells the merge made stay, empty); the out-of-memory box has then been shown.
    bool Merge2(VolumeObject *target, int mode, bool backup);
    bool Merge(VolumeObject *target, int mode, bool backup) { return Merge2(target, mode, backup); }
    void Clear();
    int DroppedTriangles() const { return droppedTriangles; }

    // Marks every crossing of the table as visited (the spare word); reorders nothing.
    void Sort(VRTable &table, int, int);
    // The marking pass on the Z, X and Y tables, timed into the log.
    void Sort(int, int);
    // Outlines the debug triangles while the Q key is down.
    void TestRender();

    // Merges one cell into volume; true when any sample changed. In union mode it reads the
    // neighbours' flags, so it must not run beside threads that compact those neighbours.
    bool HandleCell(VolumeCell *cell, tri_DWORD pos);

    DynArray<comms::cVec3> postponedCorners;
    DynArray<uint32_t> postponedKinds;
    DynArray<comms::cVec3> debugTriangles;
    VolRastr rasterizer;
    VolumeObject *volume = nullptr;
    int mode = Union;
    float bandFactor = 1.0f;

private:
    // What a cell held before the merge changed it: its own array, kept until the merge is
    // sure to finish, so that a merge that cannot finish puts every cell back as it was.
    struct CellBefore {
        VolumeCell *Cell;
        uint16_t *Vox;
        uint16_t Uniform;
        uint8_t Flags;
        uint8_t Changed;
    };

    // HandleCell with the corners that blend towards locked neighbours already known (bit c
    // for corner x + 2y + 4z); safe on several threads for distinct cells. With Before, a
    // changed cell takes a fresh array and Before keeps the old one; false with *Short set
    // when there was no memory for it (the cell unchanged).
    bool MergeCell(VolumeCell *cell, tri_DWORD pos, uint8_t lockedCorners, CellBefore *Before = nullptr,
                   bool *Short = nullptr);
    // Merge2's listing: makes the cells of Grown and fills cells, cellsChanged, cornerMasks,
    // one empty Before per cell and, for an intersection, the Outside cells. Throws bad_alloc;
    // fewer entries when a list could not grow.
    void ListCells(VolumeBitSet &Grown, bool backup, DynArray<CellBefore> &Before, DynArray<tri_DWORD> &Outside);
    // After an intersection that holds: empties the Outside cells. Throws bad_alloc.
    void EmptyOutside(const DynArray<tri_DWORD> &Outside, bool backup);
    // The rest of MergeCell with Before: the new samples S blended in (W as BlendSample takes
    // it) into a fresh array when any sample changes.
    bool MergeCellAside(VolumeCell *cell, const uint16_t *S, int m, const int *W, CellBefore &Before, bool &Short);

    // Triangles dropped for a non-finite or too distant corner since the last merge.
    int droppedTriangles = 0;
    // The cells of the current merge and whether each changed.
    DynArray<tri_DWORD> cells;
    DynArray<char> cellsChanged;
    // Per listed cell, its corners next to locked cells (union mode).
    DynArray<uint8_t> cornerMasks;
    // ExRefusedAllocations when the merger was made or cleared: a crossing lost while filling
    // fails the merge as much as a cell that could not be written.
    unsigned long long refusedAtStart = 0;
};

// The long-lived merger that surface re-voxelisation clears and reuses.
extern MeshMerger mr;
