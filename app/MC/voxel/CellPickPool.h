// CellPickPool: a short-lived list of the cells of a voxel object whose surface mesh lies under a
// brush sphere or along the stroke trajectory, found by descending the object's box octree.
// Picking backs the cells up for undo (the backup vertex list is what kernels read) and keeps
// each cell's mesh from before surface editing (RefVerts) at its first pick. The pool applies a
// vertex kernel to the cells' own vertex lists, one cell per parallel task, and then merges the
// normals of the vertices that neighbouring cells share (CalcSurfNormals).
//
// - Positions and radii are in the object's space. Normals end with length 1 + F / 65535 (F the
//   vertex's freeze value), which is how the renderer learns the freeze value. A vertex that did
//   not move keeps its normal's direction: it is scaled by 2^20 before the triangle sums.
// - Lives on the stack of one operation; one apply at a time (the cppapp2 slots are globals).
// - Cells that do not exist or have no surface record are skipped; a vertex list longer than its
//   backup or initial copy is worked only as far as the copies reach. Nothing is reported.
// Main thread, except the per-cell tasks of the parallel applies.
#pragma once

#include "app/MC/voxel/PickedPool.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/core/DynArray.h"
#include "app/core/uni_hash.h"
#include "comms/core/cVec3.h"

#include <vector>

class VolumeObject;
struct VolumeCell;
struct MCVertex;
struct CellRef;

struct PickedCell {
    VolumeCell *Cell;
    int x, y, z;
};

class CellPickPool {
public:
    CellPickPool() = default;
    ~CellPickPool() = default;
    CellPickPool(const CellPickPool &) = delete;
    CellPickPool &operator=(const CellPickPool &) = delete;

    // Takes the cells of vo with a backup vertex strictly inside the sphere (c, r), backing them
    // up; of the fetched cells only the n-th with n mod Parts equal to Part (every caller passes
    // 0 and 1). Kernels that are given run on each cell as it is taken, and CalcNormals rebuilds
    // the taken cells' normals, each shared vertex's copies ending with the sum of their own.
    void Create(const comms::cVec3 &c, float r, VolumeObject *vo, VoxLinkKernel fn4, VoxVecKernel fnv,
                bool CalcNormals, int Part, int Parts);
    // Takes every cell of vo whose surface box the current stroke trajectory touches, giving it
    // zeroed vertex targets when it has none.
    void CreateTM(VolumeObject *vo);
    // Appends (Cell, xyz) to the cells; vo is not used.
    PickedCell *AddCell(VolumeObject *vo, const tri_DWORD &xyz, VolumeCell *Cell);

    // One parallel task per cell over its vertices, then the cell's normals from its triangles.
    void Apply(VoxLinkKernel fn);
    void Apply(VoxPosKernel fn);
    void ApplyUniv(VoxUnivKernel fn);
    // (backup position, position, normal) of every vertex, sequentially; no normal handling.
    void Apply(VoxVecKernel fn);
    // Gives the copies of each shared vertex one position (the copy met last) and one normal,
    // the sum of their own normals with those of unmoved copies (scaled by 2^20) left out, which
    // keep theirs; then finishes them.
    void CalcSurfNormals();
    // Every cell's normals from its triangles (from zero with ZeroFirst); the shared vertices
    // are left for CalcSurfNormals.
    void PreCalcSurfNormals(bool ZeroFirst);

    // Offered for the drivers and doing nothing.
    void CreateMT(const comms::cVec3 &, float, VolumeObject *, VoxLinkKernel, VoxVecKernel, bool) {}
    void Apply2(VoxLinkKernel, int, int) {}
    void Apply2(VoxPosKernel, int, int) {}
    void ApplyUniv2(VoxUnivKernel, int, int) {}
    void ApplySmooth(float) {}

    VolumeObject *Obj = nullptr;
    comms::cVec3 Center = {0, 0, 0};
    float Radius = 0;
    DynArray<PickedCell, 15> Cells;
    int VertexTotal = 0;  // backup vertices of the cells Create took
    comms::cVec3 ViewDir = {0, 0, 0};
    uni_hash<MCVertex *, cube_EDGE, 31773, 1024> Shared;
};

// The octree walk of the picks: every box of the top level that passes Test(box), then level by
// level down the children (x, then y, then z, 0 before 1) that exist and pass, with SkipEmpty also
// leaving out empty boxes below the top; Step(x, y, z) for each level-0 cell reached. Main thread.
template <class TestFn, class StepFn> void DescendBoxTree(VolumeObject &vo, bool SkipEmpty, TestFn Test, StepFn Step) {
    ABOcTree &T = vo.BoxTree;
    const int Top = T.Levels.Count() - 1;
    if (Top < 0) {
        return;
    }
    DynArray<tri_DWORD, 15> Cur, Next;
    hash_context c;
    while (auto *r = T.Levels[Top]->Boxes.next_key(c)) {
        if (Test(r->value)) {
            Next.Add(r->key);
        }
    }
    for (int L = Top - 1; L >= 0; L--) {
        Cur.Swap(Next);
        Next.Clear();
        auto &Boxes = T.Levels[L]->Boxes;
        for (int n = 0; n < Cur.Count(); n++) {
            const int kx = int32_t(Cur[n].V1), ky = int32_t(Cur[n].V2), kz = int32_t(Cur[n].V3);
            for (int dx = 0; dx < 2; dx++) {
                for (int dy = 0; dy < 2; dy++) {
                    for (int dz = 0; dz < 2; dz++) {
                        const tri_DWORD k = VolumeObject::Key(2 * kx + dx, 2 * ky + dy, 2 * kz + dz);
                        const AABoundBox *b = Boxes.get(k);
                        if (b == nullptr || (SkipEmpty && b->Max.x - b->Min.x < 0) || !Test(*b)) {
                            continue;
                        }
                        if (L > 0) {
                            Next.Add(k);
                        } else {
                            Step(int32_t(k.V1), int32_t(k.V2), int32_t(k.V3));
                        }
                    }
                }
            }
        }
    }
}

// The slots of the parallel cell applies and their per-cell task bodies (index into CP->Cells).
namespace cppapp2 {
extern CellPickPool *CP;
extern VoxPosKernel fn;
extern VoxLinkKernel fn4;
extern VoxUnivKernel fnU;
extern comms::cVec3 D;     // view direction in object space
extern bool ign;           // back faces are not skipped
extern bool InitialNormals; // link entries take their normals from the initial vertex list
void Apply2(int i);
void Apply4(int i);
void ApplyUniv(int i);
} // namespace cppapp2

// Task bodies and callbacks that do nothing (the renderer's preview, the rectangle editor's).
void PerformApply(void *);
void PerformApply4(void *);
void PerformApplyUniv(void *);
void PreviewPick();
void ProcessPicking(int);

// The layer cache's normal rebuild of restored cells (cVoxelCache_Services::RecalcSurfNormals):
// PreCalcSurfNormals and CalcSurfNormals over the listed cells.
void RecalcSurfNormalsOf(VolumeObject *Obj, const std::vector<CellRef> &Cells, int TotalVerts);
