// Marching cubes of a cell's samples straight into the welded triangulation context, so that the
// result does not depend on the cell's display mesh; optionally with face-plane flags.
#include "app/MC/MCTables.h"
#include "app/MC/TriangulationContext.h"
#include "app/MC/VolumeObject.h"

#include "comms/core/cCoreHooks.h"

#include <algorithm>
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

    const int Base = tc->Points.Count();
    int EdgeVert[EdgeCodes];
    std::fill(EdgeVert, EdgeVert + EdgeCodes, -1);
    StackArray<NewPoint, 512> New;
    StackArray<int, 2048> Words;
    int64_t Largest = -1;

    for (int lz = 0; lz < 8; lz++) {
        for (int ly = 0; ly < 8; ly++) {
            for (int lx = 0; lx < 8; lx++) {
                const int L[3] = {lx, ly, lz};
                int St[8][3];
                float V[8];
                int Case = 0;
                for (int k = 0; k < 8; k++) {
                    bool Border = false;
                    for (int a = 0; a < 3; a++) {
                        const int l = L[a] + a2fVertexOffset[k][a];
                        St[k][a] = Mir[a] ? 8 - l : l;
                        Border |= St[k][a] == 8;
                    }
                    const int v = Border ? Beyond(St[k]) : Vox[VolumeCell::Index(St[k][0], St[k][1], St[k][2])];
                    V[k] = float(v);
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
                    const int c0 = a2iEdgeConnection[e][0], c1 = a2iEdgeConnection[e][1];
                    int Low[3], Axis = 0;
                    for (int a = 0; a < 3; a++) {
                        Low[a] = std::min(St[c0][a], St[c1][a]);
                        if (St[c0][a] != St[c1][a]) {
                            Axis = a;
                        }
                    }
                    const int Code = Axis * 729 + VolumeCell::Index(Low[0], Low[1], Low[2]);
                    if (EdgeVert[Code] < 0) {
                        const quad_DWORD Key =
                            GridEdgeKey(Origin[0] + Low[0], Origin[1] + Low[1], Origin[2] + Low[2], Axis);
                        if (const unsigned int *Known = tc->EdgeVerts.get(Key)) {
                            EdgeVert[Code] = int(*Known);
                        } else {
                            const float A = V[c0] - float(Iso), B = V[c1] - float(Iso);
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
                int n = 0;
                while (n < 16 && Row[n] >= 0) {
                    n++;
                }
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
    if (!tc->Points.Check(Base + New.Count()) || !tc->Tris.Check(tc->Tris.Count() + Words.Count())) {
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
