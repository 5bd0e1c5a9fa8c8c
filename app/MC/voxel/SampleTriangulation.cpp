// Marching cubes of a cell's samples straight into the welded triangulation context, so that the
// result does not depend on the cell's display mesh; optionally with face-plane flags.
#include "app/MC/voxel/MCTables.h"
#include "app/MC/voxel/TriangulationContext.h"
#include "app/MC/voxel/VolumeObject.h"

#include "comms/core/cCoreHooks.h"

#include <algorithm>
#include <climits>
#include <cstdint>

using comms::cVec3;

const int a2iEdgesOnFaceFlag[12] = {6, 12, 20, 5, 34, 40, 48, 33, 3, 10, 24, 17};

namespace {
constexpr int S = VolumeCell::SideN;
constexpr int EdgeCodes = 3 * S * S * S; // axis x 729 + lower end, in storage coordinates
constexpr int Iso = 32768;
constexpr int FlagShift = 28;
constexpr int64_t FlaggedLimit = int64_t(1) << FlagShift; // vertex numbers must stay below

// The face-plane bits of the stored triangle edge from cube edge e to cube edge Next.
uint32_t FacePlaneBits(int e, int Next) {
    const int c = a2iEdgesOnFaceFlag[e] & a2iEdgesOnFaceFlag[Next];
    return ((c & 0x09) != 0 ? 1u << FlagShift : 0u) | ((c & 0x12) != 0 ? 2u << FlagShift : 0u) |
           ((c & 0x24) != 0 ? 4u << FlagShift : 0u);
}
constexpr uint32_t FlagBits = 7u << FlagShift;

// Cube geometry in the cell's sample block, derived once from the case tables: each corner's
// offset, each edge's axis and the offset of its lower corner, and each case's stored words as
// they come out in either winding (cube edge in the low bits, its face-plane bits above).
struct EdgeGeometry {
    int Corner[8];
    int CornerRow[8]; // which of the cube's four sample rows (y + 2z) holds the corner
    int CornerX[8];
    int Axis[12];
    int Off[12][3];
    int RowLength[256];
    uint32_t Word[2][256][16];
};

const EdgeGeometry &TheEdgeGeometry() {
    static const EdgeGeometry g = [] {
        EdgeGeometry r{};
        for (int k = 0; k < 8; k++) {
            const int *o = a2fVertexOffset[k];
            r.Corner[k] = VolumeCell::Index(o[0], o[1], o[2]);
            r.CornerRow[k] = o[1] + 2 * o[2];
            r.CornerX[k] = o[0];
        }
        for (int e = 0; e < 12; e++) {
            const int *o0 = a2fVertexOffset[a2iEdgeConnection[e][0]], *o1 = a2fVertexOffset[a2iEdgeConnection[e][1]];
            for (int a = 0; a < 3; a++) {
                r.Off[e][a] = std::min(o0[a], o1[a]);
                if (o0[a] != o1[a]) {
                    r.Axis[e] = a;
                }
            }
        }
        for (int c = 0; c < 256; c++) {
            const int *Row = a2iTriangleConnectionTable[c];
            int n = 0;
            while (n < 16 && Row[n] >= 0) {
                n++;
            }
            r.RowLength[c] = n;
            for (int Rev = 0; Rev < 2; Rev++) {
                for (int t = 0; t + 2 < n; t += 3) {
                    int Edge[3];
                    for (int k = 0; k < 3; k++) {
                        Edge[k] = Row[Rev != 0 ? n - 1 - (t + k) : t + k];
                    }
                    for (int k = 0; k < 3; k++) {
                        r.Word[Rev][c][t + k] = uint32_t(Edge[k]) | FacePlaneBits(Edge[k], Edge[(k + 1) % 3]);
                    }
                }
            }
        }
        return r;
    }();
    return g;
}

// Room for index n, doubling the block through the heap's resizing: a context of a few million
// triangles would otherwise spend much of its time copying its arrays into fresh pages.
template <class T> bool Room(DynArray<T, 15> &Array, int n) {
    if (n < Array.Capacity()) {
        return true;
    }
    const int64_t Wanted = std::max<int64_t>(int64_t(n) + 1, 2 * int64_t(Array.Capacity()));
    return Array.CheckExactInPlace(int(std::min<int64_t>(Wanted, INT_MAX))) && n < Array.Capacity();
}

// Starts fetching the bucket heads of the keys, then the first records of their chains: a
// context of a few million vertices lies far outside the caches, and a cell's lookups are
// independent, so their misses can overlap. Only a hint: the lookups themselves are the table's.
void PrefetchChains(const TriangulationContext &tc, const quad_DWORD *Keys, uint32_t *Buckets, int n) {
    if (tc.EdgeVerts.table == nullptr || tc.EdgeVerts.hash_size <= 0) {
        return;
    }
    const uint32_t Size = uint32_t(tc.EdgeVerts.hash_size);
    for (int i = 0; i < n; i++) {
        Buckets[i] = uni_hash_of(Keys[i]) % Size;
        __builtin_prefetch(&tc.EdgeVerts.table[Buckets[i]]);
    }
    for (int i = 0; i < n; i++) {
        __builtin_prefetch(tc.EdgeVerts.table[Buckets[i]]);
    }
}

// The cell is gathered first and written to the context only when all of it fits, so a refused
// cell or one that runs out of memory leaves the context as it was. The gathering runs in three
// steps: the cubes name their edges (by a code within the cell) and store words of codes, then
// the grid edges it met are looked up together, then the codes become vertex numbers.
void AddSampleCell(VolumeObject &o, int x, int y, int z, VolumeCell *Cell, TriangulationContext *tc,
                   const comms::cMat4 &M, bool Flags) {
    const uint8_t Both = VolumeCell::HasOutside | VolumeCell::HasInside;
    if (Cell == nullptr || tc == nullptr || Cell->Vox == nullptr || (Cell->Flags & Both) != Both) {
        return;
    }
    const bool Mir[3] = {x < 0, y < 0, z < 0};
    const bool Positive = (int(Mir[0]) + int(Mir[1]) + int(Mir[2])) % 2 == 0;
    const bool Reverse = Positive == CheckInv(M);
    const int64_t Origin[3] = {8 * int64_t(x), 8 * int64_t(y), 8 * int64_t(z)};
    const uint16_t *Vox = Cell->Vox;
    // Local 8 belongs to the neighbours on the positive side: their samples, not this cell's
    // copies, as GetPreciseValue reads them (0 for an absent cell), each neighbour looked up once.
    struct Above {
        bool Known = false;
        const VolumeCell *Cell = nullptr;
    } Nb[8];
    auto Beyond = [&](const int *St) -> int {
        const int n = int(St[0] == 8) | int(St[1] == 8) << 1 | int(St[2] == 8) << 2;
        Above &b = Nb[n];
        if (!b.Known) {
            b.Known = true;
            b.Cell = o.GetCell(x + (n & 1), y + (n >> 1 & 1), z + (n >> 2 & 1), false, false, false);
        }
        if (b.Cell == nullptr) {
            return 0;
        }
        return b.Cell->Vox != nullptr ? b.Cell->Vox[VolumeCell::Index(St[0] & 7, St[1] & 7, St[2] & 7)] : b.Cell->Uniform;
    };

    // The 9 x 9 x 9 corner values in cube (mirrored) order, read once: each sample is a corner
    // of up to eight cubes. Each row of 9 also gives a mask of its outside samples, so that a
    // run of cubes whose corners all lie on one side is passed over whole.
    int Val[S * S * S];
    uint32_t OutRow[S * S];
    for (int lz = 0, i = 0; lz < S; lz++) {
        for (int ly = 0; ly < S; ly++) {
            uint32_t Row = 0;
            for (int lx = 0; lx < S; lx++, i++) {
                const int St[3] = {Mir[0] ? 8 - lx : lx, Mir[1] ? 8 - ly : ly, Mir[2] ? 8 - lz : lz};
                const bool Border = St[0] == 8 || St[1] == 8 || St[2] == 8;
                const int v = Border ? Beyond(St) : Vox[VolumeCell::Index(St[0], St[1], St[2])];
                Val[i] = v;
                Row |= uint32_t(v < Iso ? 1 : 0) << lx;
            }
            OutRow[lz * S + ly] = Row;
        }
    }
    const EdgeGeometry &G = TheEdgeGeometry();

    // Edge codes: axis x 729 + the storage index of the lower end. Along a mirrored axis the
    // storage coordinate runs against the cube coordinate, so a code is a per-edge constant
    // plus a per-cube step.
    const int Stride[3] = {1, S, S * S};
    int EdgeConst[12];
    for (int e = 0; e < 12; e++) {
        const int Axis = G.Axis[e];
        int c = Axis * 729;
        for (int a = 0; a < 3; a++) {
            c += Stride[a] * (Mir[a] ? 8 - G.Off[e][a] - int(a == Axis) : G.Off[e][a]);
        }
        EdgeConst[e] = c;
    }
    const int Step[3] = {Mir[0] ? -1 : 1, Mir[1] ? -S : S, Mir[2] ? -S * S : S * S};

    // Per code: -1 unseen, then its place among the cell's edges, then its vertex number.
    int EdgeVert[EdgeCodes];
    std::fill(EdgeVert, EdgeVert + EdgeCodes, -1);
    // The cell's edges in the order the cubes meet them: code, and the cube (sample index of
    // its corner 0) and cube edge that met it first, which give its position.
    uint32_t Met[EdgeCodes];
    int MetCount = 0;
    StackArray<int, 2048> Words;
    const uint32_t KeepFlags = Flags ? FlagBits : 0u;

    for (int lz = 0; lz < 8; lz++) {
        for (int ly = 0; ly < 8; ly++) {
            const uint32_t R[4] = {OutRow[lz * S + ly], OutRow[lz * S + ly + 1], OutRow[(lz + 1) * S + ly],
                                   OutRow[(lz + 1) * S + ly + 1]};
            if ((R[0] | R[1] | R[2] | R[3]) == 0 || (R[0] & R[1] & R[2] & R[3]) == 0x1FF) {
                continue;
            }
            for (int lx = 0; lx < 8; lx++) {
                int Case = 0;
                for (int k = 0; k < 8; k++) {
                    Case |= int(R[G.CornerRow[k]] >> (lx + G.CornerX[k]) & 1) << k;
                }
                const int Mask = aiCubeEdgeFlags[Case];
                if (Mask == 0) {
                    continue;
                }
                const int i0 = VolumeCell::Index(lx, ly, lz);
                const int CubeStep = Step[0] * lx + Step[1] * ly + Step[2] * lz;
                int Code[12];
                for (int e = 0; e < 12; e++) {
                    if ((Mask & (1 << e)) == 0) {
                        continue;
                    }
                    const int c = EdgeConst[e] + CubeStep;
                    Code[e] = c;
                    if (EdgeVert[c] < 0) {
                        EdgeVert[c] = MetCount;
                        Met[MetCount++] = uint32_t(c) | uint32_t(i0) << 12 | uint32_t(e) << 22;
                    }
                }
                const uint32_t *Word = G.Word[Reverse ? 1 : 0][Case];
                const int n = G.RowLength[Case];
                for (int t = 0; t + 2 < n; t += 3) {
                    for (int k = 0; k < 3; k++) {
                        const uint32_t w = Word[t + k];
                        if (Words.Add(int(uint32_t(Code[w & 15]) | (w & KeepFlags))) < 0) {
                            return;
                        }
                    }
                }
            }
        }
    }

    // Every edge the cell meets is looked up; those the context lacks get new vertices, in the
    // order met.
    StackArray<quad_DWORD, 512> Keys;
    StackArray<uint32_t, 512> Buckets;
    for (int m = 0; m < MetCount; m++) {
        const int c = int(Met[m] & 0xFFF);
        const int Axis = c / 729, Low = c % 729;
        const int L[3] = {Low % S, Low / S % S, Low / (S * S)};
        if (Keys.Add(GridEdgeKey(Origin[0] + L[0], Origin[1] + L[1], Origin[2] + L[2], Axis)) < 0 ||
            Buckets.Add(0) < 0) {
            return;
        }
    }
    PrefetchChains(*tc, Keys.ToPtr(), Buckets.ToPtr(), MetCount);

    const int Base = tc->Points.Count();
    StackArray<cVec3, 512> NewPos;
    StackArray<int, 512> NewMet;
    int64_t Largest = -1;
    for (int m = 0; m < MetCount; m++) {
        const int c = int(Met[m] & 0xFFF);
        if (const unsigned int *Known = tc->EdgeVerts.get(Keys[m])) {
            EdgeVert[c] = int(*Known);
        } else {
            const int i0 = int(Met[m] >> 12 & 0x3FF), e = int(Met[m] >> 22);
            const int L[3] = {i0 % S, i0 / S % S, i0 / (S * S)};
            const int c0 = a2iEdgeConnection[e][0], c1 = a2iEdgeConnection[e][1];
            const float A = float(Val[i0 + G.Corner[c0]]) - float(Iso), B = float(Val[i0 + G.Corner[c1]]) - float(Iso);
            cVec3 p;
            for (int a = 0; a < 3; a++) {
                const float t =
                    (float(a2fVertexOffset[c0][a]) * B - float(a2fVertexOffset[c1][a]) * A) / (B - A) + float(L[a]);
                // 8C + 8 - t, written so that mirrored cells give exactly negated positions.
                p[a] = Mir[a] ? -(float(-Origin[a] - 8) + t) : float(Origin[a]) + t;
            }
            if (NewPos.Add(cVec3::TransformCoordinate(p, M)) < 0 || NewMet.Add(m) < 0) {
                return;
            }
            EdgeVert[c] = Base + NewPos.Count() - 1;
        }
        Largest = std::max<int64_t>(Largest, EdgeVert[c]);
    }
    if (Flags && Largest >= FlaggedLimit) {
        comms::CoreWarning("Cell (%d, %d, %d) left out: its vertex numbers do not fit beside face-plane flags", x, y, z);
        return;
    }
    for (int i = 0; i < Words.Count(); i++) {
        const uint32_t w = uint32_t(Words[i]);
        Words[i] = int(uint32_t(EdgeVert[w & 0xFFF]) | (w & FlagBits));
    }
    if (!Room(tc->Points, Base + NewPos.Count()) || !Room(tc->Tris, tc->Tris.Count() + Words.Count())) {
        return;
    }
    tc->Points.AddValues(NewPos.ToPtr(), NewPos.Count());
    for (int i = 0; i < NewMet.Count(); i++) {
        tc->EdgeVerts.add_quick(Keys[NewMet[i]], unsigned(Base + i));
    }
    tc->Tris.AddValues(Words.ToPtr(), Words.Count());
}
} // namespace

void VolumeObject::AddGlobalCellTriangulation(int x, int y, int z, VolumeCell *Cell, TriangulationContext *tc,
                                              const comms::cMat4 &M) {
    AddSampleCell(*this, x, y, z, Cell, tc, M, false);
}

void VolumeObject::AddGlobalCellTriangulation3(int x, int y, int z, VolumeCell *Cell, TriangulationContext *tc,
                                               const comms::cMat4 &M) {
    AddSampleCell(*this, x, y, z, Cell, tc, M, true);
}
