// One cell of a voxel object: 8 x 8 x 8 voxels held as 9 x 9 x 9 unsigned 16-bit density
// samples (0 empty, 65535 full, inside from 0x8000), with its surface mesh and undo copy.
//
// - Samples are indexed x + 9 * (y + 9 * z). The samples at local 8 repeat local 0 of the
//   neighbour on the positive side, so a cell can be meshed and interpolated alone.
// - A cell without `Vox` is uniform: every sample equals `Uniform`.
// - Cells, sample arrays and attributes come from the owning object's pools; a cell never
//   outlives its `Owner`.
// - Not synchronised: per-cell passes write disjoint cells; `Explicit` and `Compact` with
//   `lock` set take `vc_CellMutex3` around the pool call only.
#pragma once

#include "app/core/AABoundBox.h"
#include "app/core/DynArray.h"
#include "comms/core/cVec3.h"

#include <cstdint>

class VolumeObject;
struct VolumeCell;

// A vertex of a cell's surface mesh; stored in voxel files and undo records.
struct MCVertex {
    comms::cVec3 Pos;     // object space
    comms::cVec3 Normal;  // length 1 + Freeze / 65535
    uint16_t EdgeCode;    // boundary edge: lower sample index + 729 * axis; 0xFFFF inside
    uint16_t Freeze;      // 0 free .. 65535 frozen
};
static_assert(sizeof(MCVertex) == 28, "stored in files and undo records");

// The face across one triangle edge.
struct NearFaceRef {
    uint16_t Face;  // 0xFFFF: none
    uint8_t Edge;   // the edge's number in that face
    uint8_t Link;   // 0: this cell; n > 0: CellLinks[n - 1]
};

struct CellRef {
    VolumeCell *Cell;
    int32_t x, y, z;
};

// Cross-cell indexing of a cell's mesh (filled by the mesh update and CreateAdjacent).
struct MeshInVCell {
    MeshInVCell() = default;
    // Releases the three arrays.
    ~MeshInVCell();
    MeshInVCell(const MeshInVCell &) = delete;
    MeshInVCell &operator=(const MeshInVCell &) = delete;
    DynArray<NearFaceRef> Adj;     // 3 * face + edge; edge e runs from corner e to (e + 1) % 3
    DynArray<uint32_t> GlobalIds;  // per local vertex; bit 31: on a grid edge, shared
    DynArray<CellRef> CellLinks;
};

// A cell's surface-mode mesh. Held in pool blocks; the destructor releases the five arrays
// (not VertWork or Links), as records held by value in undo code need.
struct VolumeCellAttrib {
    int16_t ScreenRect[4] = {};  // x, y, width, height in pixels; width 0: unknown
    AABoundBox Box = {};
    DynArray<MCVertex> Verts;
    DynArray<MCVertex> VertsBackup;   // Verts at the first change of the current operation
    DynArray<uint16_t> FacesBackup;
    DynArray<MCVertex> RefVerts;      // positions when surface editing began
    DynArray<uint16_t> Faces;         // three indices into Verts per triangle
    // The trajectory kernels' vertex targets (CellPickPool::CreateTM), new[]-allocated: a 16-byte
    // head whose first int is the number of targets, then one comms::cVec4 per vertex.
    uint8_t *VertWork = nullptr;
    MeshInVCell *Links = nullptr;
    // The owner's box step (VolumeObject::BoxPass) that last set Box from Verts; 0 for none.
    uint32_t BoxPass = 0;
};

// A cursor walking the faces around one vertex.
struct FaceReference {
    int Face = 0;
    int Corner = 0;        // 0..2
    uint32_t GlobalId = 0; // without bit 31
    int LocalVert = 0;
    VolumeCell *Cell = nullptr;

    // Crosses the edge that starts (Next) or ends (Prev) at the current corner. False when
    // the cell has no surface links or the edge has no neighbour; the cursor is then unchanged.
    bool Next();
    bool Prev();
};

// A one-cell lookup cache passed along runs of sample reads and writes; one per thread.
struct VOCellCash {
    int32_t x = 100000, y = 100000, z = 100000;
    VolumeCell *Cell = nullptr;
    // Writes also remember the neighbours below the current cell that took border samples,
    // and the cell written before it, so a run of writes looks each of them up once.
    bool Written = false;            // Cell was prepared by a write
    uint8_t BelowKnown = 0;          // bit s: Below[s] holds the neighbour of step s
    VolumeCell *Below[8] = {};
    int32_t px = 100000, py = 100000, pz = 100000;
    VolumeCell *PrevWritten = nullptr;
};

// The 27 cells around one cell as the edge-value reads find them, each looked up at its first
// read; the cell itself is given. One per cell pass, on one thread.
struct VOCellsAround {
    VOCellsAround(int x, int y, int z, VolumeCell *Middle);
    int64_t Cx, Cy, Cz;
    uint32_t Known; // bit i: Cells[i] holds the cell at offset (i % 3, i / 3 % 3, i / 9) - 1
    VolumeCell *Cells[27];
};

struct VolumeCell {
    // Flag bits.
    static constexpr uint8_t HasOutside = 0x01;   // some sample below 0x8000
    static constexpr uint8_t HasInside = 0x02;    // some sample at or above 0x8000
    static constexpr uint8_t Dirty = 0x04;        // needs remeshing
    static constexpr uint8_t MadeExplicit = 0x08; // made explicit for writing, not compacted
    static constexpr uint8_t UniformKept = 0x10;  // uniform, but the array was kept
    static constexpr uint8_t FillPending = 0x20;  // array allocated, not yet filled
    static constexpr uint8_t Hidden = 0x40;
    static constexpr uint8_t Locked = 0x80;       // a mark of the operation in progress

    static constexpr int CellSize = 8;
    static constexpr int CellShift = 3;
    static constexpr int SideN = CellSize + 1;
    static constexpr int NumSamples = SideN * SideN * SideN;
    static constexpr int Index(int x, int y, int z) { return x + SideN * (y + SideN * z); }

    VolumeCellAttrib *Attrib;
    VolumeObject *Owner;
    VolumeCell *Backup;  // undo copy of the current operation, owned
    uint16_t *Temp;      // second sample array of double-buffered kernels
    uint16_t *Vox;       // the samples, or null when uniform
    uint16_t Uniform;
    uint16_t RectStamp;
    uint8_t Flags;
    uint8_t Side;

    // A scratch cell held by value: everything clear except Dirty.
    explicit VolumeCell(VolumeObject *owner);
    ~VolumeCell() { Destroy(); }
    VolumeCell(const VolumeCell &) = delete;
    VolumeCell &operator=(const VolumeCell &) = delete;

    // Zeroed attributes from the owner's pool when there are none; false when memory ran out.
    bool AllocAttributes();
    // A mesher's result: attributes given when there are none (under vc_CellMutex3, since the
    // meshers run in parallel), then Verts and Faces replaced. False when memory ran out.
    bool StoreMesh(const MCVertex *V, int NumVerts, const uint16_t *F, int NumFaces);
    void FreeAttributes();
    // FreeAttributes when Verts, VertsBackup and RefVerts are all empty.
    void TryToFreeAttributes();
    // Returns Vox and Temp, frees Backup (recursively), then the attributes.
    void Destroy();
    // Destroy without touching Attrib.
    void Destroy2();

    // mode bit 1 allocates a missing array, bit 2 fills it with Uniform now (else the fill is
    // pending until the next call); always sets MadeExplicit. Vox stays null when memory ran
    // out.
    void Explicit(int mode, bool lock);
    // Refreshes the summary bits and Uniform (= sample 0); drops an all-equal array with
    // allowFree, else marks it UniformKept.
    void Compact(bool allowFree, bool lock);
    // The same over local 0..7 only; frees an all-equal array, never locks.
    void Compact8();

    // Fill a cursor at a corner of face f (StartSeekI), at the corner holding a local vertex
    // (StartSeekL) or a global id (StartSeekG). False when the cell has no surface links, f is
    // out of range or no corner matches.
    bool StartSeekI(int f, int corner, FaceReference &r);
    bool StartSeekL(int f, int localVert, FaceReference &r);
    bool StartSeekG(int f, uint32_t globalId, FaceReference &r);

    // Recomputes the screen rectangle once per render stamp (cells with attributes only).
    void UpdateRect(uint16_t Stamp);
    // Recomputes Box from the vertices and makes the next UpdateRect recompute.
    void CalcAB(const DynArray<MCVertex> &Verts);
    // The box CalcAB takes from these vertices.
    static AABoundBox BoxOf(const DynArray<MCVertex> &Verts);
    // CalcAB for a Box known to be that of the vertices already: only the stamp moves.
    void KeepAB() { RectStamp = uint16_t(RectStamp - 10012); }
};
