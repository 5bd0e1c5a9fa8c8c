// Marching cubes on one cell, and the display meshes of groups of cells.
#include "app/MC/voxel/MCTables.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelServices.h"

#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "comms/core/cPool.h"
#include "comms/platform/cLog.h"
#include "comms/render/cVertex.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using comms::cVec3;

// Stays -1 until CreateMesh builds the first group mesh and looks the shader up; from then on the
// stored id is reused for each later mesh.
int GlobalMCubesShaders = -1;

namespace upr {
comms::cList<tri_VO> List;
VolumeObject *VO = nullptr;

// Refreshes the screen rectangle of entry i when its stamp differs from the current RenderStamp.
// UpdateMeshRect writes that stamp, so a second call in the same view costs one comparison. VO
// must point at the object that owns the listed groups.
void UpdateRct(int i) {
    tri_VO &e = List[i];
    if (e.Mesh->RectStamp != VolumeObject::RenderStamp) {
        VO->UpdateMeshRect(e.gx, e.gy, e.gz, e.Mesh);
    }
}
} // namespace upr

void RefineVOTreeVisibility() {}

namespace {
constexpr int S = VolumeCell::SideN;
constexpr int EdgeSlots = 3 * S * S * S; // 2187: axis x 729 + lower end

// Grows r to hold (x, y, w, h) as a union of left/top and right/bottom edges.
void Unite(Rct &r, float x, float y, float w, float h) {
    // The right and bottom edges are taken before r.x and r.y change, since they depend on the old
    // values. Starting from {10000, 10000, -20000, -20000}, whose right edge is at -10000, uniting
    // (100, 50, 20, 10) gives exactly that rectangle.
    const float Right = std::max(r.x + r.w, x + w), Bottom = std::max(r.y + r.h, y + h);
    r.x = std::min(r.x, x);
    r.y = std::min(r.y, y);
    r.w = Right - r.x;
    r.h = Bottom - r.y;
}

void Grow(AABoundBox &b, const AABoundBox &c) {
    b.Min = {std::min(b.Min.x, c.Min.x), std::min(b.Min.y, c.Min.y), std::min(b.Min.z, c.Min.z)};
    b.Max = {std::max(b.Max.x, c.Max.x), std::max(b.Max.y, c.Max.y), std::max(b.Max.z, c.Max.z)};
}

// Visits the cells of a group that carry a display surface, z outermost.
template <class F> void ForGroupCells(VolumeObject &o, int gx, int gy, int gz, F f) {
    const int G = o.DirtyGroupSize;
    // The first group below the coordinate range reaches past it: cells there cannot exist.
    auto InRange = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    // With six cells to a group, the lowest group -357913942 starts at -2147483652, four below the
    // int range, so the products and sums are formed in 64 bits and tested before narrowing.
    const int64_t x0 = int64_t(G) * gx, y0 = int64_t(G) * gy, z0 = int64_t(G) * gz;
    for (int k = 0; k < G; k++) {
        for (int j = 0; j < G; j++) {
            for (int i = 0; i < G; i++) {
                if (!InRange(x0 + i) || !InRange(y0 + j) || !InRange(z0 + k)) {
                    continue;
                }
                VolumeCell *c = o.GetCell(int(x0 + i), int(y0 + j), int(z0 + k), false, false, false);
                // A cell handed to f has a non-null Attrib, which the callbacks in CreateMesh and
                // UpdateMeshRect dereference without a test of their own.
                if (c != nullptr && c->Attrib != nullptr && (c->Flags & VolumeCell::Hidden) == 0) {
                    f(c);
                }
            }
        }
    }
}

// Bit x set where sample x of the row of nine at r lies below the surface (under 32768); bit
// 8 - x instead when the cell is mirrored along x.
unsigned BelowMask(const uint16_t *r, bool Mirrored) {
    unsigned m = 0;
#if defined(__SSE2__)
    // Saturated to signed bytes, samples of 32768 and more turn negative: their sign bits.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(r));
    // A sample of 32768 or more reads as a negative 16-bit number and stays negative when packed,
    // so inverting the sign mask marks the samples below. Packing v twice duplicates the eight
    // bits, hence the 0xFF; the ninth sample does not fit the register and is added separately.
    m = ~unsigned(_mm_movemask_epi8(_mm_packs_epi16(v, v))) & 0xFFu;
    m |= unsigned(r[8] < 32768) << 8;
#else
    for (int x = 0; x < S; x++) {
        m |= unsigned(r[x] < 32768) << x;
    }
#endif
    if (!Mirrored) {
        return m;
    }
    unsigned Back = 0;
    for (int x = 0; x < S; x++) {
        Back |= (m >> x & 1u) << (8 - x);
    }
    return Back;
}
} // namespace

void VolumeObject::RemeshCell(int x, int y, int z) { AddIndexedCellTriangulation(x, y, z); }

// Builds the cell's mesh in local arrays and hands it over with StoreMesh at the end. Each cube is
// worked on in logical coordinates, which run away from the origin in mirrored cells, while
// samples and edge codes are addressed in stored order. Returns null when the cell does not exist,
// otherwise the cell, even if nothing was rebuilt.
VolumeCell *VolumeObject::AddIndexedCellTriangulation(int x, int y, int z) {
    VolumeCell *Cell = GetCell(x, y, z, false, false, false);
    if (Cell == nullptr) {
        return nullptr;
    }
    const uint8_t Both = VolumeCell::HasOutside | VolumeCell::HasInside;
    // Without samples on both sides there is no surface, so an existing mesh is emptied rather
    // than left showing old geometry. MeshStamp changes because the cell's mesh did.
    if ((Cell->Flags & Both) != Both || Cell->Vox == nullptr) {
        if (Cell->Attrib != nullptr) {
            MeshStamp++;
            Cell->Attrib->Verts.Clear();
            Cell->Attrib->Faces.Clear();
        }
        return Cell;
    }
    const int C[3] = {x, y, z};
    const bool Mir[3] = {x < 0, y < 0, z < 0};
    // Each mirrored axis flips the winding and two flips cancel. Cell (-1, 2, -3) has two mirrored
    // axes and keeps the table's order; (-1, 2, 3) has one and is reversed.
    const bool Reverse = (int(Mir[0]) + int(Mir[1]) + int(Mir[2])) % 2 == 1;
    const uint16_t *Vox = Cell->Vox;
    VOCellsAround Around(x, y, z, Cell);

    StackArray<MCVertex, 512> Verts;
    StackArray<uint16_t, 2048> Faces;
    // Each grid edge of the cell gets exactly one vertex: a bit per possible edge, and the
    // vertex's index where the bit is set.
    uint64_t Seen[(EdgeSlots + 63) / 64] = {};
    // Left uninitialised on purpose: an entry is read where its Seen bit is set, and that bit is
    // set together with the entry.
    uint16_t EdgeVert[EdgeSlots];

    // Most cubes of a cell lie wholly on one side of the surface. Which samples lie below it,
    // as a mask over logical x for each logical row (y, z), tells such cubes by row: a cube is
    // one-sided when its four corner rows agree on both its x.
    uint16_t Row[S * S];
    for (int z = 0; z < S; z++) {
        for (int y = 0; y < S; y++) {
            // Mirroring along y and z is done here by picking the opposite row, and along x inside
            // BelowMask, so Row is indexed purely by logical coordinates.
            const uint16_t *r = Vox + VolumeCell::Index(0, Mir[1] ? 8 - y : y, Mir[2] ? 8 - z : z);
            Row[y + S * z] = uint16_t(BelowMask(r, Mir[0]));
        }
    }

    // Stored sample steps along each logical axis (backwards where the cell is mirrored); from
    // a cube's first corner, the sample of each corner and the edge code of each edge's lower
    // stored end.
    const int Step[3] = {Mir[0] ? -1 : 1, Mir[1] ? -S : S, Mir[2] ? -S * S : S * S};
    // In a cell mirrored along x, logical x = 3 starts from stored x = 8 and steps by -1, reaching
    // stored x = 5.
    const int Origin = VolumeCell::Index(Mir[0] ? 8 : 0, Mir[1] ? 8 : 0, Mir[2] ? 8 : 0);
    int CornerAt[8], EdgeAt[12];
    for (int k = 0; k < 8; k++) {
        CornerAt[k] = a2fVertexOffset[k][0] * Step[0] + a2fVertexOffset[k][1] * Step[1] + a2fVertexOffset[k][2] * Step[2];
    }
    for (int e = 0; e < 12; e++) {
        const int *oa = a2fVertexOffset[a2iEdgeConnection[e][0]], *ob = a2fVertexOffset[a2iEdgeConnection[e][1]];
        EdgeAt[e] = 0;
        for (int a = 0; a < 3; a++) {
            const int Stride = a == 0 ? 1 : a == 1 ? S : S * S;
            EdgeAt[e] += oa[a] != ob[a] ? a * 729 : 0;
            // On a mirrored axis the lower stored end is the one with the larger logical offset,
            // hence the negated maximum. For the first y edge of a cell mirrored along y, the
            // origin 72 plus 729 - 9 gives code 792: axis 1, stored y = 7.
            EdgeAt[e] += Stride * (Mir[a] ? -std::max(oa[a], ob[a]) : std::min(oa[a], ob[a]));
        }
    }

    for (int lz = 0; lz < 8; lz++) {
        for (int ly = 0; ly < 8; ly++) {
            const unsigned r0 = Row[ly + S * lz], r1 = Row[ly + 1 + S * lz], r2 = Row[ly + S * (lz + 1)],
                           r3 = Row[ly + 1 + S * (lz + 1)];
            const unsigned All = r0 & r1 & r2 & r3, None = ~(r0 | r1 | r2 | r3);
            // Bit lx is cleared when samples lx and lx + 1 agree in all four rows. If samples 0 to
            // 3 of each row are below, All contributes 0x07 and None 0xF0, leaving 0x08: just cube
            // 3 is visited. The mask drops the bits beyond the eight cubes.
            unsigned Mixed = ~((All & (All >> 1)) | (None & (None >> 1))) & 0xFFu;
            while (Mixed != 0) {
                const int lx = __builtin_ctz(Mixed);
                // Clears the lowest set bit, the cube just taken, so the loop runs once per mixed
                // cube.
                Mixed &= Mixed - 1;
                const int L[3] = {lx, ly, lz};
                const int CubeAt = Origin + lx * Step[0] + ly * Step[1] + lz * Step[2];
                float V[8];
                int Case = 0;
                for (int k = 0; k < 8; k++) {
                    const uint16_t v = Vox[CubeAt + CornerAt[k]];
                    V[k] = float(v);
                    if (v < 32768) {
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
                    // Neighbouring cubes reach the same code for a shared edge, whichever of their
                    // own edge numbers it has, so they reuse one vertex instead of adding a
                    // duplicate.
                    const int Code = CubeAt + EdgeAt[e];
                    if ((Seen[Code >> 6] >> (Code & 63)) & 1) {
                        Vert[e] = EdgeVert[Code];
                        continue;
                    }
                    const int ca = a2iEdgeConnection[e][0], cb = a2iEdgeConnection[e][1];
                    // The axis part is a multiple of 729, which is 9 * 9 * 9, so it vanishes from
                    // the three remainders and leaves the stored coordinates of the lower end.
                    const int Axis = Code / 729, Low[3] = {Code % 9, Code / 9 % 9, Code / 81 % 9};
                    // Samples are whole numbers, so neither distance from 32767.5 can be zero, and
                    // on a crossed edge the signs differ: B - A is never zero. Samples 30000 and
                    // 36000 give -2767.5 and 3232.5, putting the vertex 2767.5 / 6000 = 0.46125
                    // along the edge.
                    const float A = V[ca] - 32767.5f, B = V[cb] - 32767.5f;
                    float P[3];
                    for (int a = 0; a < 3; a++) {
                        const float Off = (float(a2fVertexOffset[ca][a]) * B - float(a2fVertexOffset[cb][a]) * A) / (B - A);
                        const float Logical = float(L[a]) + Off;
                        // 8C + 8 - Logical, written so that mirrored cells give exactly negated
                        // positions.
                        P[a] = Mir[a] ? -(8.0f * float(-C[a] - 1) + Logical) : 8.0f * float(C[a]) + Logical;
                    }
                    MCVertex mv;
                    mv.Pos = cVec3(P[0], P[1], P[2]);
                    mv.Normal = GetInterpEdgeNormal(mv.Pos, Around);
                    bool Boundary = false;
                    for (int q = 0; q < 3; q++) {
                        // An edge lies on a face of the cell when its lower end is at 8 on some
                        // axis, or at 0 on an axis other than its own; at 0 on its own axis it
                        // merely starts at the face and runs inwards. Interior vertices get
                        // 0xFFFF, which no code can equal as codes stay below 2187.
                        Boundary |= Low[q] == 8 || (Low[q] == 0 && Axis != q);
                    }
                    mv.EdgeCode = Boundary ? uint16_t(Code) : uint16_t(0xFFFF);
                    mv.Freeze = 0;
                    const int Index = Verts.Add(mv);
                    if (Index < 0) {
                        return Cell; // out of memory: the old mesh stays
                    }
                    Seen[Code >> 6] |= uint64_t(1) << (Code & 63);
                    // The index fits 16 bits because a cell has at most one vertex per edge slot,
                    // 2187 in all.
                    EdgeVert[Code] = uint16_t(Index);
                    Vert[e] = Index;
                }
                const int *Row = a2iTriangleConnectionTable[Case];
                int n = 0;
                while (n < 16 && Row[n] >= 0) {
                    n++;
                }
                for (int t = 0; t < n; t++) {
                    // Reading the whole list backwards reverses the corners inside every triple as
                    // well as the order of the triangles: a b c d e f becomes f e d c b a.
                    const int e = Reverse ? Row[n - 1 - t] : Row[t];
                    if (Faces.Add(uint16_t(Vert[e])) < 0) {
                        return Cell;
                    }
                }
            }
        }
    }
    // The one place where the cell's mesh is replaced; the early returns above leave it untouched.
    Cell->StoreMesh(Verts.ToPtr(), Verts.Count(), Faces.ToPtr(), Faces.Count());
    return Cell;
}

// Appends one cell's vertices and faces behind what the mesh already holds, using its current
// counts as the write position. A cell that does not fit is left out whole, before anything is
// written.
void AddVIToMesh(StaticMesh *Mesh, DynArray<MCVertex, 15> &Verts, DynArray<unsigned short, 15> &Faces) {
    using PN = comms::cVertex::PositionNormal;
    const int Base = Mesh->getNVert(), BaseInd = Mesh->getNInd();
    if (Base + Verts.Count() > Mesh->getMaxVert() || BaseInd + Faces.Count() > Mesh->getMaxInd()) {
        comms::cLog::Warning("Cell mesh does not fit its group mesh (%d + %d vertices of %d)", Base, Verts.Count(),
                             Mesh->getMaxVert());
        return;
    }
    uint8_t *Data = Mesh->getVertexData();
    // The index width follows the mesh's capacity, not its current count, so all cells of a group
    // write the same kind of index.
    const bool Wide = Mesh->getMaxVert() > 64999;
    uint16_t *I16 = Wide ? nullptr : Mesh->getIndices();
    uint32_t *I32 = Wide ? Mesh->getIndices4() : nullptr;
    if (Data == nullptr || (I16 == nullptr && I32 == nullptr)) {
        return;
    }
    PN *Out = reinterpret_cast<PN *>(Data) + Base;
    for (int i = 0; i < Verts.Count(); i++) {
        Out[i].Pos = Verts[i].Pos;
        Out[i].Normal = Verts[i].Normal;
    }
    for (int i = 0; i < Faces.Count(); i++) {
        // Cell indices start at zero and are shifted by the vertices already present: index 5
        // becomes 305 when Base is 300.
        const uint32_t v = uint32_t(Faces[i]) + uint32_t(Base);
        if (Wide) {
            I32[BaseInd + i] = v;
        } else {
            I16[BaseInd + i] = uint16_t(v);
        }
    }
    // Raised after the data is written, so the next call continues behind this cell.
    Mesh->setNVert(Base + Verts.Count());
    Mesh->setNInd(BaseInd + Faces.Count());
}

// Runs in two passes: the first totals the sizes and gathers the cells, the second fills a mesh
// created with exactly that capacity. Box is only grown, so the caller must pass it inverted or
// already meaningful. Returns null for a group without geometry.
StaticMesh *VolumeObject::CreateMesh(int gx, int gy, int gz, Rct &Rect, AABoundBox &Box) {
    // Shared by all calls, so two calls must not overlap.
    static DynArray<VolumeCell *> vca;
    vca.Clear();
    Rect = {10000, 10000, -20000, -20000};
    int64_t NV = 0, NI = 0;
    ForGroupCells(*this, gx, gy, gz, [&](VolumeCell *c) {
        VolumeCellAttrib &a = *c->Attrib;
        Grow(Box, a.Box);
        NV += a.Verts.Count();
        NI += a.Faces.Count();
        vca.Add(c);
        // Cells without a width on screen would stretch the union to wherever their rectangle
        // lies.
        if (a.ScreenRect[2] > 0) {
            Unite(Rect, a.ScreenRect[0], a.ScreenRect[1], a.ScreenRect[2], a.ScreenRect[3]);
        }
    });
    if (NV == 0 && NI == 0) {
        return nullptr;
    }
    // The totals are summed in 64 bits and must fit the int parameters of create, with room left
    // for a factor of 32 per vertex and 4 per index.
    if (NV > std::numeric_limits<int>::max() / 32 || NI > std::numeric_limits<int>::max() / 4) {
        comms::cLog::Warning("Group mesh of %lld vertices refused", (long long)NV);
        return nullptr;
    }
    StaticMesh *Mesh = new (std::nothrow) StaticMesh;
    if (Mesh == nullptr) {
        return nullptr;
    }
    Mesh->create(int(NV), int(NI), comms::cVertex::PositionNormal::FormatID);
    Mesh->setTopology(comms::cTopology::TriangleList);
    // AddVIToMesh writes through the vertex struct, so its size must match the renderer's stride;
    // otherwise the fill is skipped.
    if (comms::cRender::GetVertexSize(comms::cVertex::PositionNormal::FormatID) ==
        int(sizeof(comms::cVertex::PositionNormal))) {
        for (int i = 0; i < vca.Count(); i++) {
            AddVIToMesh(Mesh, vca[i]->Attrib->Verts, vca[i]->Attrib->Faces);
        }
    }
    Mesh->setNPri(Mesh->getNInd() / 3);
    Mesh->unlock();
    if (GlobalMCubesShaders == -1) {
        GlobalMCubesShaders = IRS->GetShaderID("Custom/Default/mcubes", comms::cVertex::PositionNormal::FormatID, "");
    }
    Mesh->setShader(GlobalMCubesShaders);
    return Mesh;
}

void VolumeObject::UpdateMeshRect(int gx, int gy, int gz, MCMeshInCell *Record) {
    // Stamped even if the group turns out to be off screen, so that UpdateRct does not repeat the
    // work in the same view.
    Record->RectStamp = RenderStamp;
    Rct r = {10000, 10000, -20000, -20000};
    ForGroupCells(*this, gx, gy, gz, [&](VolumeCell *c) {
        c->UpdateRect(RenderStamp);
        const int16_t *s = c->Attrib->ScreenRect;
        if (s[2] > 0) {
            Unite(r, s[0], s[1], s[2], s[3]);
        }
    });
    // With no visible cell the inverted start value is replaced by an empty rectangle far off
    // screen.
    Record->ScreenRect = r.w > 0 ? r : Rct{-10000, -10000, 0, 0};
}

void VolumeObject::CreateWholeMesh() {
    CalcCellsAABB();
    const int G = DirtyGroupSize;
    // Rounds towards minus infinity where plain division rounds towards zero. With G = 6, cells -1
    // to -6 fall in group -1 and -7 in group -2.
    auto Down = [G](int v) { return v >= 0 ? v / G : -((-v + G - 1) / G); };
    const int Lo[3] = {Down(CellMin[0]), Down(CellMin[1]), Down(CellMin[2])};
    // Truncation can overshoot a negative maximum by one group (-7 / 6 is -1, though the cell is
    // in -2); the extra group merely costs a scan.
    const int Hi[3] = {CellMax[0] / G, CellMax[1] / G, CellMax[2] / G};
    const float Inf = std::numeric_limits<float>::infinity();
    for (int gz = Lo[2]; gz <= Hi[2]; gz++) {
        for (int gy = Lo[1]; gy <= Hi[1]; gy++) {
            for (int gx = Lo[0]; gx <= Hi[0]; gx++) {
                MCMeshInCell m;
                // The inverted infinite box makes the first cell's box replace it exactly when
                // Grow takes the minimum and maximum.
                m.Box = {{Inf, Inf, Inf}, {-Inf, -Inf, -Inf}};
                m.Mesh = CreateMesh(gx, gy, gz, m.ScreenRect, m.Box);
                if (m.Mesh != nullptr) {
                    m.RectStamp = RenderStamp;
                    if (GroupMeshes.add(Key(gx, gy, gz), m) == nullptr) {
                        // A record that was not stored leaves the mesh without an owner, so it is
                        // destroyed here.
                        cVoxel_Services::DeleteDisplayMesh(m.Mesh);
                    }
                }
            }
        }
    }
}
