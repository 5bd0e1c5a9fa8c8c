// Marching cubes of a cell's samples straight into the welded triangulation context, so that the
// result does not depend on the cell's display mesh; optionally with face-plane flags.
#include "app/MC/MCTables.h"
#include "app/MC/TriangulationContext.h"
#include "app/MC/VolumeObject.h"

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

struct NewPoint {
    cVec3 Pos;
    quad_DWORD Key;
};

// The face-plane bits of the stored triangle edge from cube edge e to cube edge Next.
uint32_t FacePlaneBits(int e, int Next) {
    const int c = a2iEdgesOnFaceFlag[e] & a2iEdgesOnFaceFlag[Next];
    return ((c & 0x09) != 0 ? 1u << FlagShift : 0u) | ((c & 0x12) != 0 ? 2u << FlagShift : 0u) |
           ((c & 0x24) != 0 ? 4u << FlagShift : 0u);
}

// Cube geometry in the cell's sample block: each corner's index offset, and for each edge its
// axis and the offset of its lower corner on the other axes.
struct EdgeGeometry {
    int Corner[8];
    int Axis[12];
    int Off[12][3];
    int RowLength[256];
};

const EdgeGeometry &TheEdgeGeometry() {
    static const EdgeGeometry g = [] {
        EdgeGeometry r{};
        for (int k = 0; k < 8; k++) {
            r.Corner[k] = VolumeCell::Index(a2fVertexOffset[k][0], a2fVertexOffset[k][1], a2fVertexOffset[k][2]);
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
            int n = 0;
            while (n < 16 && a2iTriangleConnectionTable[c][n] >= 0) {
                n++;
            }
            r.RowLength[c] = n;
        }
        return r;
    }();
    return g;
}

// Room for index n, doubling the block: every growth copies the whole array, and a context of a
// few million triangles copies about half as much as with the arrays' own 1.5x steps.
template <class T> bool Room(DynArray<T, 15> &Array, int n) {
    if (n < Array.Capacity()) {
        return true;
    }
    const int64_t Wanted = std::max<int64_t>(int64_t(n) + 1, 2 * int64_t(Array.Capacity()));
    return Array.CheckExact(int(std::min<int64_t>(Wanted, INT_MAX))) && n < Array.Capacity();
}

// The cell is gathered first and written to the context only when all of it fits, so a refused
// cell or one that runs out of memory leaves the context as it was.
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
    // of up to eight cubes.
    int Val[S * S * S];
    uint8_t Out[S * S * S];
    for (int lz = 0, i = 0; lz < S; lz++) {
        for (int ly = 0; ly < S; ly++) {
            for (int lx = 0; lx < S; lx++, i++) {
                const int St[3] = {Mir[0] ? 8 - lx : lx, Mir[1] ? 8 - ly : ly, Mir[2] ? 8 - lz : lz};
                const bool Border = St[0] == 8 || St[1] == 8 || St[2] == 8;
                const int v = Border ? Beyond(St) : Vox[VolumeCell::Index(St[0], St[1], St[2])];
                Val[i] = v;
                Out[i] = v < Iso ? 1 : 0;
            }
        }
    }
    const EdgeGeometry &G = TheEdgeGeometry();

    const int Base = tc->Points.Count();
    int EdgeVert[EdgeCodes];
    std::fill(EdgeVert, EdgeVert + EdgeCodes, -1);
    StackArray<NewPoint, 512> New;
    StackArray<int, 2048> Words;
    int64_t Largest = -1;

    for (int lz = 0; lz < 8; lz++) {
        for (int ly = 0; ly < 8; ly++) {
            for (int lx = 0; lx < 8; lx++) {
                const int i0 = VolumeCell::Index(lx, ly, lz);
                int Case = 0;
                for (int k = 0; k < 8; k++) {
                    Case |= int(Out[i0 + G.Corner[k]]) << k;
                }
                const int Mask = aiCubeEdgeFlags[Case];
                if (Mask == 0) {
                    continue;
                }
                const int L[3] = {lx, ly, lz};
                int Vert[12];
                for (int e = 0; e < 12; e++) {
                    if ((Mask & (1 << e)) == 0) {
                        continue;
                    }
                    const int Axis = G.Axis[e];
                    int Low[3];
                    for (int a = 0; a < 3; a++) {
                        const int l = L[a] + G.Off[e][a];
                        Low[a] = Mir[a] ? 8 - l - int(a == Axis) : l;
                    }
                    const int Code = Axis * 729 + VolumeCell::Index(Low[0], Low[1], Low[2]);
                    if (EdgeVert[Code] < 0) {
                        const quad_DWORD Key =
                            GridEdgeKey(Origin[0] + Low[0], Origin[1] + Low[1], Origin[2] + Low[2], Axis);
                        if (const unsigned int *Known = tc->EdgeVerts.get(Key)) {
                            EdgeVert[Code] = int(*Known);
                        } else {
                            const int c0 = a2iEdgeConnection[e][0], c1 = a2iEdgeConnection[e][1];
                            const float A = float(Val[i0 + G.Corner[c0]]) - float(Iso),
                                        B = float(Val[i0 + G.Corner[c1]]) - float(Iso);
                            cVec3 p;
                            for (int a = 0; a < 3; a++) {
                                const float t = (float(a2fVertexOffset[c0][a]) * B - float(a2fVertexOffset[c1][a]) * A) /
                                                    (B - A) +
                                                float(L[a]);
                                // 8C + 8 - t, written so that mirrored cells give exactly negated
                                // positions.
                                p[a] = Mir[a] ? -(float(-Origin[a] - 8) + t) : float(Origin[a]) + t;
                            }
                            if (New.Add({cVec3::TransformCoordinate(p, M), Key}) < 0) {
                                return;
                            }
                            EdgeVert[Code] = Base + New.Count() - 1;
                        }
                    }
                    Vert[e] = EdgeVert[Code];
                    Largest = std::max<int64_t>(Largest, Vert[e]);
                }
                const int *Row = a2iTriangleConnectionTable[Case];
                const int n = G.RowLength[Case];
                for (int t = 0; t + 2 < n; t += 3) {
                    int Edge[3];
                    for (int k = 0; k < 3; k++) {
                        Edge[k] = Row[Reverse ? n - 1 - (t + k) : t + k];
                    }
                    for (int k = 0; k < 3; k++) {
                        uint32_t w = uint32_t(Vert[Edge[k]]);
                        if (Flags) {
                            w |= FacePlaneBits(Edge[k], Edge[(k + 1) % 3]);
                        }
                        if (Words.Add(int(w)) < 0) {
                            return;
                        }
                    }
                }
            }
        }
    }
    if (Flags && Largest >= FlaggedLimit) {
        comms::CoreWarning("Cell (%d, %d, %d) left out: its vertex numbers do not fit beside face-plane flags", x, y, z);
        return;
    }
    if (!Room(tc->Points, Base + New.Count()) || !Room(tc->Tris, tc->Tris.Count() + Words.Count())) {
        return;
    }
    for (int i = 0; i < New.Count(); i++) {
        tc->Points.Add(New[i].Pos);
        tc->EdgeVerts.add_quick(New[i].Key, unsigned(Base + i));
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
