// The surface pick pools of a voxel object in surface mode, and the vertex kernels they run.
//
// - PickedPool: the object's own pool (VolumeObject::PickPool) of the surface points under a
//   brush, each point once (the copies that neighbouring cells keep of a vertex on their shared
//   grid edge are one entry), with the triangles between the entries and one occurrence per cell
//   vertex. Kernels run on the entries (uni_Apply); Upload writes them back into the cells. The
//   selections keep their selection in the same pool.
// - Vertex keys: a shared vertex is keyed by its object-wide id (MeshInVCell::GlobalIds, bit 31)
//   when its cell has one, else by its grid edge (EdgeKey); a vertex inside one cell has no key
//   in AddVertex and GetVertex, and the cell-local key of LocalKey in AddVertex2 and GetVertex2.
// - Kernels see object-space positions and read their parameters from globals the main thread
//   set before the loop. One apply runs at a time (the gmfc_App slots are single globals).
// - Entries are copied by value; pointers into Entries are invalidated by the next AddVertex.
// Main thread, except the kernel passes of uni_Apply, whose tasks each write one entry.
#pragma once

#include "app/core/DynArray.h"
#include "app/core/uni_hash.h"
#include "comms/core/cVec3.h"
#include "comms/core/cVec4.h"

#include <cstdint>

class VolumeObject;
struct VolumeCell;
struct MCVertex;

// A picked vertex: the record a pool entry holds and a link kernel works on.
struct VLink {
    comms::cVec3 PickPos;  // position in the cell's backup vertex list
    comms::cVec3 Pos;      // the current position; what the kernels write
    comms::cVec3 Work;     // the normal when made; CalcNormals rebuilds it, Smooth uses it as scratch
    comms::cVec3 Normal;   // the normal when made; kept
    comms::cVec4 *Target;  // the vertex's target of the trajectory kernels, or null
    comms::cVec3 InitPos;  // position in the cell's initial vertex list
    uint32_t Weight;       // the freeze value in brush pools, the selection weight in selections
};

// The kernel forms; F is the vertex's 16-bit freeze value (0 free, 65535 frozen).
using VoxLinkKernel = void (*)(VLink &v, unsigned short F);
using VoxPosKernel = void (*)(const comms::cVec3 &Pick, comms::cVec3 &Pos, unsigned short F);
using VoxWeightKernel = void (*)(const comms::cVec3 &Pick, comms::cVec3 &Pos, unsigned int Weight);
using VoxVecKernel = void (*)(const comms::cVec3 &Pick, comms::cVec3 &Pos, comms::cVec3 &Vec);
// The vertex in the vertex list, in the backup vertex list and in the initial vertex list.
using VoxUnivKernel = void (*)(MCVertex *v, MCVertex *Backup, MCVertex *Initial);

// The edge key of a cell vertex on a grid edge (edge code not 0xFFFF) of cell (cx, cy, cz): the
// full voxel coordinates of the edge's lower end and its axis, in two 32-bit words.
cube_EDGE EdgeKey(int cx, int cy, int cz, int EdgeCode);

// One cell vertex that went into the pool.
struct PickedVertexLink {
    VolumeCell *Cell;
    int Vertex;  // index in the cell's vertex list
    int Entry;   // index in PickedPool::Entries
};

class PickedPool {
public:
    PickedPool() = default;
    ~PickedPool() = default;
    PickedPool(const PickedPool &) = delete;
    PickedPool &operator=(const PickedPool &) = delete;

    // Empties the vertex hash (its table freed), the entries, triangles, cell set and
    // occurrences; the arrays keep their storage.
    void ClearTemp();
    // The cell that AddVertex, AddVertex2, GetVertex and GetVertex2 read, at cell (x, y, z).
    void SetContext(VolumeObject *vo, VolumeCell *Cell, int x, int y, int z);
    // Adds vertex i of the context cell as a copy of v, or finds the entry that holds its surface
    // point already; answers the entry index (-1 when memory ran out). Record appends the
    // occurrence. AddVertex2 gives every vertex of a cell without object-wide ids a key, so adding
    // one twice answers the first entry.
    int AddVertex(int i, VLink &v, bool Record);
    int AddVertex2(int i, VLink &v, bool Record);
    // The entry of vertex i of the context cell, or null (no surface record, no key, not added).
    // GetVertex2 looks up an object-wide id whatever its bit 31 says.
    VLink *GetVertex(int i);
    VLink *GetVertex2(int i);
    // uni_Apply with the kernel in its slot.
    void Apply(VoxLinkKernel fn, VolumeObject *vo);
    void Apply(VoxWeightKernel fn, VolumeObject *vo);
    void Apply(VoxVecKernel fn, VolumeObject *vo);
    void Apply(VoxPosKernel fn, VolumeObject *vo);
    // Rebuilds every entry's normal (Work) from the triangles, area-weighted; an entry that did
    // not move keeps its Normal. Triangles naming an entry past the count are skipped.
    void CalcNormals();
    // Writes the moved entries of weight above 0 into their cells' vertex lists (normal scaled by
    // 1 + weight / 65536) and marks every cell of the cell set for remeshing.
    void Upload(VolumeObject *vo);
    // Laplacian smoothing of the current positions inside the sphere (c, R): iterations and blend
    // from Degree; the side flag chooses the one-sided form. Main thread only (static scratch).
    void Smooth(const comms::cVec3 &c, float R, float Degree);
    // Triangle-centroid smoothing inside the sphere; entries on two or fewer triangles stay.
    void Smooth2(const comms::cVec3 &c, float R, float Degree);
    // Blends the selection weights inside the sphere (c, R) of vo's cells toward their
    // neighbours' (within 4 units) by a bell of the radius times Degree, against the weights
    // from before the call (SegSelection.cpp). Main thread.
    void SmoothSelection(const comms::cVec3 &c, float R, float Degree, VolumeObject *vo);
    // Once per matrix of CollectSymmTransform with the centre mirrored.
    void SmoothSelectionSymm(const comms::cVec3 &c, float R, float Degree, VolumeObject *vo);

    VolumeObject *Obj = nullptr;
    VolumeCell *CCell = nullptr;
    int cx = 0, cy = 0, cz = 0;
    // 0 plain smoothing; +1 or -1 one-sided toward that side of the stroke normal.
    int Side = 0;
    // Vertex key (two words as four 16-bit halves) to entry index.
    uni_hash<unsigned int, Vector3DH, 43261, 2048> VertHash;
    DynArray<VLink, 15> Entries;
    DynArray<int, 15> Tris;  // three entry indices per triangle
    uni_hash<unsigned int, tri_DWORD, 33461, 512> CellSet;
    DynArray<PickedVertexLink, 15> Occurrences;

private:
    int Add(int i, VLink &v, bool Record, bool Local);
    bool KeyOf(int i, bool Local, bool AnyId, Vector3DH &Key) const;
    VLink *Lookup(int i, bool Local, bool AnyId);
};

// Applies each kernel that is not null to every entry of the pool, in the order fn1 .. fn4, one
// parallel loop each: fn1 (pick, pos, low 16 bits of weight), fn2 (pick, pos, work), fn3 (pick,
// pos, weight), fn4 (entry, low 16 bits of weight). A pool of fewer entries than processors runs
// on the calling thread. Sets CurVObj's surface-changed flag. Nothing for a null pool.
void uni_Apply(VoxPosKernel fn1, VoxVecKernel fn2, VoxWeightKernel fn3, VoxLinkKernel fn4, PickedPool *pool,
               VolumeObject *vo);

// The slots of uni_Apply and its per-entry task bodies.
namespace gmfc_App {
extern PickedPool *PP;
extern VolumeObject *vo;
extern VoxPosKernel fn1;
extern VoxVecKernel fn2;
extern VoxWeightKernel fn3;
extern VoxLinkKernel fn4;
void Apply1(int e);
void Apply2(int e);
void Apply3(int e);
void Apply4(int e);
} // namespace gmfc_App
