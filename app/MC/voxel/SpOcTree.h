// SpOcTree: a world-space octree over the cell meshes of the visible voxel objects, for the short
// rays that baking casts along a mesh normal in both directions. Leaves hold whole cells; nodes
// of level 9 do not split, and leaves that meet in one of their slots are chained there.
//
// - Leaves point into the cells and keep their own copy of the visible list's placements: the
//   tree is valid only while the visible objects and their meshes stay as they were built.
// - A smoothed build moves each cell's vertices until ClearAll or RestoreAll puts them back. The
//   tree keeps the unsmoothed ones itself; VertsBackup gets a copy only when it is empty, since
//   otherwise it holds a pending operation's undo copy, which stays as it is.
// - Threads: built and cleared on the main thread; Scan and ScanAll only read the tree and the
//   cells, so any number of workers may scan at once while nothing changes them.
// - Failure: a ray that meets nothing answers false; a cell or node that cannot be allocated is
//   left out of the tree (logged once per build).
#pragma once

#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeCell.h"
#include "app/core/DynArray.h"
#include "comms/core/cBounds.h"
#include "comms/core/cVec3.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class VolumeObject;
class VoxTreeBranch;
struct VolumeCell;
namespace comms {
class cSphere;
}

// One ray hit, in world space.
struct SpScanResult {
    comms::cVec3 HitPos;     // on the curved point-normal patch through the triangle
    comms::cVec3 FlatPos;    // on the flat triangle (reference positions when the cell has them)
    comms::cVec3 HitNormal;  // unit
    float Dist;              // signed distance of HitPos from the scan's start along the unit direction
    VolumeObject *HitObject;
    int Facing;              // 1 when the winding normal (B - A) x (C - A) points along the ray
    float FreezeValue;       // the corners' Freeze values (0..65535) interpolated at the hit
};

// A scan's hits: 16 inside the scan's frame, on the heap beyond that.
using SpScanList = StackArray<SpScanResult, 16>;

// A node. Level is 0 at the root and one more per level; -1 marks a leaf (SpOcTreeLeaf), whose
// Children stay empty.
class SpOcTreeBase {
public:
    int Level = 0;
    comms::cBounds Box = comms::cBounds::Empty;
    SpOcTreeBase *Children[8] = {};

    SpOcTreeBase() = default;
    ~SpOcTreeBase() { Clear(); }
    SpOcTreeBase(const SpOcTreeBase &) = delete;
    SpOcTreeBase &operator=(const SpOcTreeBase &) = delete;

    // Frees every node below this one (chained leaves included) and empties Children.
    void Clear();
    // Appends a record for every cell triangle the segment from start over length along the unit
    // dir crosses, on either side of the cell; hits of cells that lost their attributes are
    // passed over. Dist is measured from the segment's middle.
    void Scan(const comms::cVec3 &start, const comms::cVec3 &dir, float length, SpScanList &Results) const;
    // Draws Box when Level is level or this is a leaf (a chain through its first leaf only), else
    // descends into the children; colour is not used.
    void DrawLevel(int level, unsigned colour) const;
};

// One cell of one visible entry.
class SpOcTreeLeaf : public SpOcTreeBase {
public:
    VoxTreeBranch *Node = nullptr;
    VolumeObject *Object = nullptr;
    VolumeCell *Cell = nullptr;
    SpOcTreeLeaf *Next = nullptr;        // the next leaf chained in the same slot
    const VORenderQueue *Place = nullptr; // the entry's matrices, held by the tree
    // The cell's triangles in runs of GroupSize that lie close together, so that a scan tests
    // only the runs it meets. Boxes holds object-space boxes (padded by RayTri's band) four at a
    // time, coordinates side by side (min x of the four, min y, min z, max x, max y, max z): first
    // one box per SuperSize runs, then each run's box, SuperSize / 4 blocks per super run. Made
    // by the build; null for a cell of one run or when memory ran out (every triangle is then
    // tested). Owned.
    static constexpr int GroupSize = 4;
    static constexpr int SuperSize = 8;
    uint16_t *Order = nullptr;
    float *Boxes = nullptr;
    int IndexedTris = 0;

    SpOcTreeLeaf() { Level = -1; }
    ~SpOcTreeLeaf() {
        delete[] Order;
        delete[] Boxes;
    }
    // Fills Order, GroupBoxes and IndexedTris from the cell's current mesh.
    void MakeIndex();
};

// An inner node.
class SpOcTreeLevel : public SpOcTreeBase {
public:
    // Puts the leaf below this node, whose cube has centre c and half size h.
    void AddCell(SpOcTreeLeaf *Leaf, comms::cVec3 c, float h);
};

class SpOcTree : public SpOcTreeLevel {
public:
    comms::cVec3 Centre = {0, 0, 0};
    float HalfSize = 0;  // 0 while the tree is not built

    SpOcTree() = default;
    ~SpOcTree();

    // Frees every node and the scan index (clear the root through this, not through a base).
    void Clear();

    // Rebuilds the tree from VORenderQueue::LastVisTree as last filled. Without force it stays
    // empty (HalfSize 0) unless some object of CurVTree is both visible and in surface mode. A
    // smoothed build first puts back the vertices of its own earlier smoothing.
    void Create(bool smooth, bool force);
    // Create on SPTree, not forced.
    static void CreateAll(bool smooth);
    // Create on SPTree, smoothed exactly when Object is not null.
    static void CreateVO(VolumeObject *Object);

    // The hit chosen among the triangle hits within len of start on both sides along dir: ahead,
    // the last of the first run of facing hits; behind, the nearest facing hit, which wins when
    // it is under five times as far and a non-facing hit ahead comes first; else the first hit.
    // False, out untouched, when nothing lies there or dir or len is unusable.
    bool Scan(comms::cVec3 start, comms::cVec3 dir, float len, SpScanResult &out) const;
    // Scan on SPTree when it is built. Otherwise the field search of the current object (grad:
    // ScanCellsGrad, else ScanCellsGradSm): HitPos = FlatPos = the crossing, Facing 1, Dist its
    // signed distance from start along dir, FreezeValue 0. False when nothing is found.
    static bool ScanAll(comms::cVec3 start, comms::cVec3 dir, float len, SpScanResult &out, bool grad);
    // Frees SPTree's nodes and puts back the unsmoothed vertices; Centre and HalfSize stay.
    static void ClearAll();
    // For every object of CurVTree: each cell that SPTree's smoothing moved gets its unsmoothed
    // vertices back, and the VertsBackup copy that smoothing made (if any) is emptied. Other
    // cells, and a VertsBackup that was there before the smoothing, are left alone.
    static void RestoreAll();

    // A leaf for the cell of the entry (its world bounds); nothing for a cell without mesh. The
    // leaf keeps a pointer to Entry, which must live as long as the tree (Create passes entries
    // of its own copy of the visible list).
    void AddCell(const VORenderQueue &Entry, VolumeCell *Cell);
    // One smoothing pass over the entry object's whole surface, then its cells as leaves. An
    // object shown by several entries is smoothed once.
    void AddSmoothedVO(const VORenderQueue &Entry);

private:
    // A flat tree over the leaves (made by Create, dropped by Clear and AddCell) that Scan walks
    // instead of the octree, whose node boxes overlap; without it Scan walks the octree.
    struct ScanIndex;
    ScanIndex *Index = nullptr;
    void MakeScanIndex();
    void DropScanIndex();

    DynArray<VORenderQueue> Places;           // the visible list the leaves were built from
    DynArray<VolumeObject *> SmoothedObjects; // objects the last build smoothed (compared only)
    // The cells the last smoothed build moved (compared only): their unsmoothed vertices and
    // whether the build also filled their VertsBackup.
    struct Unsmoothed {
        std::vector<MCVertex> Verts;
        bool FilledBackup = false;
    };
    std::unordered_map<const VolumeCell *, Unsmoothed> Saved;
    // RestoreAll for this tree.
    void RestoreSmoothed();
    bool OutOfMemory = false;                 // logged once per build
};

// The tree the baking tool builds and its workers scan.
extern SpOcTree SPTree;

// Rebuilds SPTree smoothed while C (67) is down, then draws its level-2 nodes twice.
void TestSpOcTree();
// Merges t into s (see the definition for the cases).
void UnifySp(comms::cSphere *s, const comms::cSphere *t);
