// The other ways to turn one cell's samples into its surface mesh: marching cubes with a small
// edge cache, and surface nets; with the small members of the same family.
#include "app/MC/voxel/DualEdgeTables.h"
#include "app/MC/voxel/MCTables.h"
#include "app/MC/voxel/VolumeObject.h"

#include "comms/core/cPool.h"

#include <cmath>
#include <cstdint>

using comms::cVec3;

namespace {
constexpr int S = VolumeCell::SideN;
constexpr int Cubes = S * S * S; // surface-net cube keys (U, W, O), 0 .. 8 each
constexpr int Iso = 32768;

struct EdgeSlot {
    uint32_t Lo, Hi;
    int Index; // -1: empty
};

// U runs fastest: cube (1, 2, 3) has the key 1 + 9 * (2 + 9 * 3) = 262.
int CubeKey(int U, int W, int O) { return U + S * (W + S * O); }
} // namespace

// Marching cubes over the cell's 8 x 8 x 8 cubes. Only a cell flagged Dirty that has attributes is
// rebuilt; others come back as they are, and a missing one gives null. The mesh grows in local
// lists and is copied into the cell at the end.
VolumeCell *VolumeObject::AddCellTriangulation(int x, int y, int z) {
    VolumeCell *Cell = GetCell(x, y, z, false, false, false);
    if (Cell == nullptr) {
        return nullptr;
    }
    if ((Cell->Flags & VolumeCell::Dirty) == 0 || Cell->Attrib == nullptr) {
        return Cell;
    }
    // Meshers of neighbouring cells read this byte's other flags meanwhile.
    __atomic_and_fetch(&Cell->Flags, uint8_t(~VolumeCell::Dirty), __ATOMIC_RELAXED);
    MeshStamp++;
    VolumeCellAttrib &At = *Cell->Attrib;
    const uint8_t Both = VolumeCell::HasOutside | VolumeCell::HasInside;
    // Without samples on both sides of the threshold there is no surface to build, so the mesh is
    // emptied.
    if (Cell->Vox == nullptr || (Cell->Flags & Both) != Both) {
        At.Verts.Free();
        At.Faces.Free();
        return Cell;
    }
    const int C[3] = {x, y, z};
    // Cells at negative coordinates are walked from their far side, so that an object symmetric
    // about zero is cut into triangles symmetrically. For x = -1, logical corner 0 reads stored
    // sample 8, which lies on the plane x = 0.
    const bool Mir[3] = {x < 0, y < 0, z < 0};
    // An odd number of mirrored axes turns the triangles inside out; their corners are then
    // written in reverse order to restore the winding.
    const bool Reverse = (int(Mir[0]) + int(Mir[1]) + int(Mir[2])) % 2 == 1;
    const uint16_t *Vox = Cell->Vox;
    // Corner keys come from the unmirrored logical position, in wrapping unsigned arithmetic.
    const uint32_t Base[3] = {uint32_t(x) * 8u, uint32_t(y) * 8u, uint32_t(z) * 8u};

    EdgeSlot Cache[256];
    for (EdgeSlot &s : Cache) {
        s = {0, 0, -1};
    }
    // With collisions an edge may be visited anew by each of its four cubes: up to 6,144
    // vertices and 5 triangles per cube, so both lists grow past their inline room.
    StackArray<MCVertex, 512> Verts;
    StackArray<uint16_t, 2048> Faces;
    auto Fail = [Cell] {
        // No memory: the old mesh stays, to be redone.
        __atomic_or_fetch(&Cell->Flags, VolumeCell::Dirty, __ATOMIC_RELAXED);
        return Cell;
    };

    for (int lz = 0; lz < S - 1; lz++) {
        for (int ly = 0; ly < S - 1; ly++) {
            for (int lx = 0; lx < S - 1; lx++) {
                const int L[3] = {lx, ly, lz};
                float V[8];
                uint32_t Key[8];
                int Case = 0;
                for (int k = 0; k < 8; k++) {
                    int St[3], Lg[3];
                    for (int a = 0; a < 3; a++) {
                        Lg[a] = L[a] + a2fVertexOffset[k][a];
                        St[a] = Mir[a] ? S - 1 - Lg[a] : Lg[a];
                    }
                    const uint16_t v = Vox[VolumeCell::Index(St[0], St[1], St[2])];
                    V[k] = float(v);
                    Key[k] = ((Base[2] + uint32_t(Lg[2])) << 20) + ((Base[1] + uint32_t(Lg[1])) << 10) +
                             (Base[0] + uint32_t(Lg[0]));
                    // A sample equal to Iso counts as inside here. The ends of a crossed edge
                    // therefore always differ, which keeps the division by B - A below from being
                    // one by zero.
                    if (v < Iso) {
                        Case |= 1 << k;
                    }
                }
                const int Mask = aiCubeEdgeFlags[Case];
                if (Mask == 0) {
                    continue;
                }
                int Vert[12];
                for (int e = 0; e < 12; e++) {
                    if ((Mask & (1 << e)) == 0) {
                        continue;
                    }
                    const int ca = a2iEdgeConnection[e][0], cb = a2iEdgeConnection[e][1];
                    const uint32_t Hi = Key[ca] > Key[cb] ? Key[ca] : Key[cb];
                    const uint32_t Lo = Key[ca] > Key[cb] ? Key[cb] : Key[ca];
                    // Ordering the two corner keys gives an edge the same slot from whichever cube
                    // it is reached. The full keys are compared on a hit, so a collision costs a
                    // duplicate vertex but never a wrong index.
                    EdgeSlot &Slot = Cache[((Hi % 97u) * (Lo % 103u)) % 256u];
                    if (Slot.Index >= 0 && Slot.Lo == Lo && Slot.Hi == Hi) {
                        Vert[e] = Slot.Index;
                        continue;
                    }
                    const float A = V[ca] - float(Iso), B = V[cb] - float(Iso);
                    float P[3];
                    for (int a = 0; a < 3; a++) {
                        // The point where the linear interpolation reaches Iso. With samples 24576
                        // at offset 0 and 57344 at offset 1, A = -8192 and B = 24576, so Off =
                        // 8192 / 32768 = 0.25. On the axes where both corners have the same
                        // offset, the formula returns that offset.
                        const float Off =
                            (float(a2fVertexOffset[ca][a]) * B - float(a2fVertexOffset[cb][a]) * A) / (B - A);
                        const float Logical = float(L[a]) + Off;
                        // 8C + (8 - Logical), written so that mirrored cells give exactly
                        // negated positions.
                        P[a] = Mir[a] ? -(8.0f * float(-C[a] - 1) + Logical) : 8.0f * float(C[a]) + Logical;
                    }
                    MCVertex mv;
                    mv.Pos = cVec3(P[0], P[1], P[2]);
                    mv.Normal = GetInterpEdgeNormal(mv.Pos, false);
                    // 0xFFFF marks a vertex that has no copy in another cell, so
                    // CellTriangleNormals finishes its normal without waiting for the neighbours.
                    mv.EdgeCode = 0xFFFF;
                    mv.Freeze = 0;
                    const int Index = Verts.Add(mv);
                    if (Index < 0) {
                        return Fail();
                    }
                    Slot = {Lo, Hi, Index};
                    Vert[e] = Index;
                }
                const int *Row = a2iTriangleConnectionTable[Case];
                int n = 0;
                // A row holds three edge numbers per triangle and ends at the first negative
                // entry.
                while (n < 16 && Row[n] >= 0) {
                    n++;
                }
                for (int t = 0; t < n; t++) {
                    if (Faces.Add(uint16_t(Vert[Row[Reverse ? n - 1 - t : t]])) < 0) {
                        return Fail();
                    }
                }
            }
        }
    }
    At.Verts.Clear();
    At.Faces.Clear();
    if (!At.Verts.Check(Verts.Count()) || !At.Faces.Check(Faces.Count())) {
        return Fail();
    }
    At.Verts.AddValues(Verts.ToPtr(), Verts.Count());
    At.Faces.AddValues(Faces.ToPtr(), Faces.Count());
    return Cell;
}

// Surface nets: one vertex per cube that a crossed edge touches, one quad per crossed edge. Cube
// (U, W, O) spans samples U - 1 to U on each axis, so cubes with a 0 coordinate reach into the
// neighbours below. The Dirty flag is neither tested nor cleared.
VolumeCell *VolumeObject::AddIndexedCellTriangulation2(int x, int y, int z) {
    VolumeCell *Cell = GetCell(x, y, z, false, false, false);
    if (Cell == nullptr) {
        return nullptr;
    }
    const uint8_t Both = VolumeCell::HasOutside | VolumeCell::HasInside;
    if (Cell->Vox == nullptr || (Cell->Flags & Both) != Both) {
        if (Cell->Attrib != nullptr) {
            MeshStamp++;
            Cell->Attrib->Verts.Free();
            Cell->Attrib->Faces.Free();
        }
        return Cell;
    }
    const uint16_t *Vox = Cell->Vox;

    // The neighbours on the negative side, by the axes stepped down (bit 0 x, 1 y, 2 z).
    struct Below {
        bool Known = false;
        const uint16_t *Vox = nullptr;
        uint16_t Uniform = 0;
    } Nb[8];
    // Reads a sample at -1 .. 8. Cells are 8 apart and hold 9 samples per axis, so a neighbour's
    // sample 8 lies on this cell's 0, and -1 is its sample 7. For (-1, 3, -1), n = 1 | 4 = 5: cell
    // (x - 1, y, z - 1), sample (7, 3, 7).
    auto Sample = [&](int lx, int ly, int lz) -> int {
        const int n = int(lx < 0) | int(ly < 0) << 1 | int(lz < 0) << 2;
        if (n == 0) {
            return Vox[VolumeCell::Index(lx, ly, lz)];
        }
        Below &b = Nb[n];
        // Each neighbour is looked up at most once per call. A missing one reads as 0, which is
        // outside; one without samples reads as its uniform value throughout.
        if (!b.Known) {
            const VolumeCell *c = GetCell(x - (n & 1), y - (n >> 1 & 1), z - (n >> 2 & 1), false, false, true);
            b.Known = true;
            b.Vox = c != nullptr ? c->Vox : nullptr;
            b.Uniform = c != nullptr ? c->Uniform : 0;
        }
        if (b.Vox == nullptr) {
            return b.Uniform;
        }
        return b.Vox[VolumeCell::Index(lx < 0 ? 7 : lx, ly < 0 ? 7 : ly, lz < 0 ? 7 : lz)];
    };

    // One bit per cube tells whether its CubeVert entry is set; the array itself starts
    // uninitialised and must not be read before that.
    uint64_t Made[(Cubes + 63) / 64] = {};
    uint16_t CubeVert[Cubes];
    StackArray<MCVertex, 512> Verts;
    StackArray<uint16_t, 2048> Faces;
    // The vertex of cube (U, W, O); Axis and InsideLow name the edge that asks, for the normal of
    // a cube without gradient. -1 when memory ran out.
    auto CubeVertex = [&](int U, int W, int O, int Axis, bool InsideLow) -> int {
        const int k = CubeKey(U, W, O);
        if ((Made[k >> 6] >> (k & 63)) & 1) {
            return CubeVert[k];
        }
        float c[8];
        float Sum = 0;
        for (int m = 0; m < 8; m++) {
            c[m] = float(Sample(U - 1 + (m & 1), W - 1 + (m >> 1 & 1), O - 1 + (m >> 2 & 1)));
            Sum += c[m];
        }
        // The gradient is the mean difference between opposite faces. The vertex steps from the
        // cube's centre along it to where the linear field equals Iso. With 24576 on the low x
        // corners and 57344 on the high ones, g.x = 32768 and the mean is 40960, so the vertex
        // moves 8192 / 32768 = 0.25 towards low x.
        const cVec3 g((c[1] + c[3] + c[5] + c[7] - c[0] - c[2] - c[4] - c[6]) / 4,
                      (c[2] + c[3] + c[6] + c[7] - c[0] - c[1] - c[4] - c[5]) / 4,
                      (c[4] + c[5] + c[6] + c[7] - c[0] - c[1] - c[2] - c[3]) / 4);
        const float Len = g.Length();
        cVec3 p(float(8 * x + U) - 0.5f, float(8 * y + W) - 0.5f, float(8 * z + O) - 0.5f);
        cVec3 n(0, 0, 0);
        if (Len > 0) {
            n = g / Len;
            p -= n * ((Sum / 8 - float(Iso)) / Len);
        } else {
            // The linear field is flat: no step to take. The vertex stays at the centre, its normal
            // along the edge into the inside sample.
            n[Axis] = InsideLow ? -1.0f : 1.0f;
        }
        MCVertex mv;
        mv.Pos = p;
        mv.Normal = n;
        mv.EdgeCode = 0xFFFF;
        mv.Freeze = 0;
        const int Index = Verts.Add(mv);
        if (Index >= 0) {
            Made[k >> 6] |= uint64_t(1) << (k & 63);
            CubeVert[k] = uint16_t(Index);
        }
        return Index;
    };

    // The cell owns the edges that start at samples 0 to 7. Those starting on its far faces are
    // left to the neighbour above, so that no quad is made twice.
    for (int lz = 0; lz < 8; lz++) {
        for (int ly = 0; ly < 8; ly++) {
            for (int lx = 0; lx < 8; lx++) {
                const bool In = Vox[VolumeCell::Index(lx, ly, lz)] > Iso;
                for (int a = 0; a < 3; a++) {
                    const bool NextIn =
                        Vox[VolumeCell::Index(lx + (a == 0), ly + (a == 1), lz + (a == 2))] > Iso;
                    if (In == NextIn) {
                        continue;
                    }
                    int Q[4];
                    for (int m = 0; m < 4; m++) {
                        Q[m] = CubeVertex(lx + 1 + icdx[a][m], ly + 1 + icdy[a][m], lz + 1 + icdz[a][m], a, In);
                        if (Q[m] < 0) {
                            return Cell; // out of memory: the old mesh stays
                        }
                    }
                    // Both rows split the quad along Q[1]-Q[2] but wind it in opposite directions;
                    // the side on which the inside sample lies picks the row.
                    const int Tri[2][6] = {{Q[0], Q[1], Q[2], Q[2], Q[1], Q[3]}, {Q[0], Q[2], Q[1], Q[1], Q[2], Q[3]}};
                    for (int i : Tri[In ? 0 : 1]) {
                        if (Faces.Add(uint16_t(i)) < 0) {
                            return Cell;
                        }
                    }
                }
            }
        }
    }
    Cell->StoreMesh(Verts.ToPtr(), Verts.Count(), Faces.ToPtr(), Faces.Count());
    return Cell;
}

// Builds nothing: the cell is handed back with the mesh it has.
VolumeCell *VolumeObject::AddCellTriangulation2(int x, int y, int z) { return GetCell(x, y, z, false, false, false); }

void VolumeObject::UpdateFilling() {}

// A repeatable hash in 0 .. 65535. For p = (1, 2, 3) and a scale of 0.001, k is 1 and h about
// 32.94, which gives 32. A negative sum wraps as in two's complement: -3 gives 65533.
int v3hash(cVec3 p, float scale) {
    const float k = 1000.0f * scale;
    const float X = k * p.x, Y = k * p.y, Z = k * p.z;
    const float XY = X * Y, YZ = Y * Z, XZ = X * Z, Sum = X + Y;
    const double h = double(Sum) + 1.9386 + 1.3179 * double(Z) + 1.56 * double(XY) + 2.432 * double(YZ) +
                     2.112 * double(XZ);
    if (!std::isfinite(h)) {
        return 0;
    }
    // The low 16 bits of trunc(h) as a 64-bit integer, without the cast that large h would
    // overflow.
    double Low = std::fmod(std::trunc(h), 65536.0);
    if (Low < 0) {
        Low += 65536.0;
    }
    return int(Low);
}

// One of Stripes tasks that share out the group meshes by their place in the hash: with 4 stripes,
// stripe 1 takes entries 1, 5, 9 and so on. The tasks cover every entry once only if the hash
// keeps its entries and their order while they run.
void UpdRctThread(void *Task) {
    const UpdRctTask *t = static_cast<const UpdRctTask *>(Task);
    if (t == nullptr || t->Object == nullptr || t->Stripes < 1) {
        return;
    }
    VolumeObject &o = *t->Object;
    int Counter = 0;
    hash_context c;
    while (auto *r = o.GroupMeshes.next_key(c)) {
        // An entry whose RectStamp equals RenderStamp is already up to date, but it still counts,
        // so the numbering is the same in all tasks.
        if (Counter == t->Stripe && r->value.RectStamp != VolumeObject::RenderStamp) {
            o.UpdateMeshRect(int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3), &r->value);
        }
        Counter = Counter + 1 == t->Stripes ? 0 : Counter + 1;
    }
}
