/*
 * Turns a scalar field into a triangle mesh by marching cubes. Init lays out a grid whose cells
 * point at shared nodes and edges. Update then makes three passes over it: values at the nodes,
 * one vertex on every edge whose ends differ in sign, and triangles looked up by case. The vertex
 * number stored in an edge links the last two passes, so their order is fixed. A field is a plain
 * function pointer, so the metaballs reach theirs through a program-wide list.
 */
#include "comms/models/cIsoSurface.h"

#include "comms/models/MCTriTable.h"

#include "comms/platform/cLog.h"
#include "comms/render/cVertex.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace comms {

namespace {

// The two nodes of each cell edge.
constexpr int EdgeNodes[12][2] = {{0, 1}, {1, 3}, {2, 3}, {0, 2}, {4, 5}, {5, 7},
                                  {6, 7}, {4, 6}, {0, 4}, {1, 5}, {3, 7}, {2, 6}};

using Table = std::array<std::array<signed char, 16>, 256>;

// Nodes 2 and 3 (and 6 and 7) are the published table's corners 3 and 2 (7 and 6); the edges
// are numbered alike, so a case only has those bits exchanged.
constexpr int PublishedCase(int Case) {
    // Bits 0, 1, 4 and 5 stay, 2 and 6 move up one, 3 and 7 move down one: 0x85 becomes 0x01 |
    // 0x08 | 0x40 = 0x49.
    return (Case & 0x33) | ((Case & 0x44) << 1) | ((Case & 0x88) >> 1);
}

constexpr Table MakeTable() {
    Table t{};
    for (int Case = 0; Case < 256; Case++) {
        const int *Row = MCTriTable[PublishedCase(Case)];
        int Count = 0;
        // A negative entry ends a row. The bound of 15 is tested first, which keeps the copy
        // inside the 16 entries, one of them the count.
        while (Count < 15 && Row[Count] >= 0) {
            t[Case][1 + Count] = static_cast<signed char>(Row[Count]);
            Count++;
        }
        t[Case][0] = static_cast<signed char>(Count);
    }
    return t;
}

constexpr bool Fits(const Table &t) {
    for (const auto &Row : t) {
        // Update emits the edges one by one, so a count not divisible by three would shift the
        // corners of all later triangles.
        if (Row[0] < 0 || Row[0] > 15 || Row[0] % 3 != 0) return false;
    }
    return true;
}

} // namespace

// Built at compile time, so it can be read during static initialisation as well.
constinit const Table MCTris = MakeTable();
static_assert(Fits(MakeTable()), "every case has at most five triangles");

} // namespace comms

namespace comms {

cList<cIsoSurface::Metaball> cIsoSurface_MetaballsFPU;

float cIsoSurface_FieldFPU(const cVec3 &P) {
    float Sum = -1.0f;
    for (const cIsoSurface::Metaball &b : cIsoSurface_MetaballsFPU) {
        // A ball of radius 2 adds 4 / 16 = 0.25 at distance 4 and 1 at distance 2, where alone it
        // puts the surface. With no balls the field is -1 everywhere and no surface arises.
        Sum += b.Radius * b.Radius / (P - b.Center).LengthSq();
    }
    return Sum;
}

bool cIsoSurface::Init(const cVec3 &BoxMin, const cVec3 &BoxMax, int X, int Y, int Z) {
    Nodes.Free();
    Edges.Free();
    Cells.Free();
    CellsX = CellsY = CellsZ = 0;
    if (Model.Meshes.IsEmpty()) {
        Model.Meshes.SetCount(1, cModel::Mesh());
    } else if (Model.Meshes.Count() > 1) {
        Model.Meshes.SetCount(1, Model.Meshes[0]);
    }
    // Without its one mesh the model has nothing for the code below to clear.
    if (Model.Meshes.Count() != 1) {
        return false;
    }
    Model.Meshes[0].StaticVertices.Clear();
    Model.Meshes[0].Indices.Clear();
    const cVec3 Extent = BoxMax - BoxMin;
    bool BoxOk = true;
    for (int a = 0; a < 3; a++) {
        // The comparison turns away NaN as well as flat and inverted boxes; isfinite catches an
        // extent that overflowed.
        BoxOk = BoxOk && Extent[a] > 0.0f && std::isfinite(Extent[a]);
    }
    if (X < 1 || Y < 1 || Z < 1 || !BoxOk) {
        cLog::Warning("cIsoSurface: a grid of %d x %d x %d cells over a box of extent (%g, %g, %g) is refused", X,
                      Y, Z, Extent.x, Extent.y, Extent.z);
        return false;
    }
    const int64_t x = X, y = Y, z = Z;
    // Counted in 64 bits because the products outgrow an int early: 1300 cells per axis already
    // make over 2.1 billion cells.
    const int64_t NodeCount = (x + 1) * (y + 1) * (z + 1);
    // Sums x(y+1)(z+1) and its two counterparts. One cell gives 3 + 3 + 6 = 12 edges, and 2 x 1 x
    // 1 cells give 4 + 6 + 10 = 20.
    const int64_t EdgeCount = x + y + z + 3 * x * y * z + 2 * (x * (y + z) + y * z);
    const int64_t CellCount = x * y * z;
    // The lists hold at most an int's count; the edge count is the largest.
    if (EdgeCount > INT32_MAX - 64 || NodeCount > INT32_MAX - 64) {
        cLog::Warning("cIsoSurface: a grid of %d x %d x %d cells is too large", X, Y, Z);
        return false;
    }
    Nodes.SetCount(int(NodeCount), Node());
    // Space is reserved rather than filled, as edges are appended while the cells are linked.
    // Cells keep pointers to them, so the list must not grow later.
    Edges.EnsureCapacity(int(EdgeCount));
    Cells.SetCount(int(CellCount), Cell());
    if (Nodes.Count() != NodeCount || Edges.Capacity() < EdgeCount || Cells.Count() != CellCount) {
        Nodes.Free();
        Edges.Free();
        Cells.Free();
        cLog::Warning("cIsoSurface: out of memory for a grid of %d x %d x %d cells", X, Y, Z);
        return false;
    }
    Min = BoxMin;
    Max = BoxMax;
    CellsX = X;
    CellsY = Y;
    CellsZ = Z;
    Offsets[0] = cVec3(Extent.x / float(X) / 8.0f, 0, 0);
    Offsets[1] = cVec3(0, Extent.y / float(Y) / 8.0f, 0);
    Offsets[2] = cVec3(0, 0, Extent.z / float(Z) / 8.0f);

    // Rows hold one more node than cells. In a grid of 4 x 3 x 2 cells, node (1, 2, 1) is number 1
    // + 2 * 5 + 1 * 5 * 4 = 31.
    const auto NodeAt = [&](int64_t i, int64_t j, int64_t k) { return &Nodes[int(i + j * (x + 1) + k * (x + 1) * (y + 1))]; };
    for (int64_t k = 0; k <= z; k++) {
        for (int64_t j = 0; j <= y; j++) {
            for (int64_t i = 0; i <= x; i++) {
                NodeAt(i, j, k)->Pos = cVec3(BoxMin.x + float(i) / float(X) * Extent.x,
                                             BoxMin.y + float(j) / float(Y) * Extent.y,
                                             BoxMin.z + float(k) / float(Z) * Extent.z);
            }
        }
    }
    const auto CellAt = [&](int64_t i, int64_t j, int64_t k) { return &Cells[int(i + j * x + k * x * y)]; };
    for (int64_t k = 0; k < z; k++) {
        for (int64_t j = 0; j < y; j++) {
            for (int64_t i = 0; i < x; i++) {
                Cell &c = *CellAt(i, j, k);
                for (int n = 0; n < 8; n++) {
                    c.Nodes[n] = NodeAt(i + (n & 1), j + ((n >> 1) & 1), k + ((n >> 2) & 1));
                }
                // The edges earlier neighbours (at x - 1, y - 1, z - 1) created already.
                const Cell *Px = i > 0 ? CellAt(i - 1, j, k) : nullptr;
                const Cell *Py = j > 0 ? CellAt(i, j - 1, k) : nullptr;
                const Cell *Pz = k > 0 ? CellAt(i, j, k - 1) : nullptr;
                Edge *Shared[12] = {};
                if (Pz != nullptr) {
                    // The top edges 4 to 7 of the cell below are this cell's bottom edges 0 to 3.
                    for (int e = 0; e < 4; e++) Shared[e] = Pz->Edges[e + 4];
                } else {
                    Shared[0] = Py != nullptr ? Py->Edges[2] : nullptr;
                    Shared[3] = Px != nullptr ? Px->Edges[1] : nullptr;
                }
                Shared[4] = Py != nullptr ? Py->Edges[6] : nullptr;
                Shared[7] = Px != nullptr ? Px->Edges[5] : nullptr;
                if (Py != nullptr) {
                    Shared[8] = Py->Edges[11];
                    Shared[9] = Py->Edges[10];
                } else {
                    Shared[8] = Px != nullptr ? Px->Edges[9] : nullptr;
                }
                Shared[11] = Px != nullptr ? Px->Edges[10] : nullptr;
                // Whatever no neighbour supplied is created here. A cell with neighbours on all
                // three sides adds just edges 5, 6 and 10.
                for (int e = 0; e < 12; e++) {
                    if (Shared[e] == nullptr) {
                        Edge New;
                        New.A = c.Nodes[EdgeNodes[e][0]];
                        New.B = c.Nodes[EdgeNodes[e][1]];
                        Edges.Add(New); // within the capacity reserved above: no pointer moves
                        Shared[e] = &Edges.GetLast();
                    }
                    c.Edges[e] = Shared[e];
                }
            }
        }
    }
    return true;
}

void cIsoSurface::Update(float (*Field)(const cVec3 &)) {
    if (Model.Meshes.IsEmpty() || Field == nullptr) {
        return;
    }
    cModel::Mesh &m = Model.Meshes[0];
    m.StaticVertices.Clear();
    m.Indices.Clear();
    for (Node &n : Nodes) {
        n.Value = Field(n.Pos);
    }
    for (Edge &e : Edges) {
        e.Vertex = -1;
        // This must be the same test as the one that builds Case below. Then the edges a case
        // names are exactly those given a vertex, and no -1 reaches the indices.
        const bool InA = e.A->Value < 0.0f, InB = e.B->Value < 0.0f;
        if (InA == InB) {
            continue;
        }
        // Linear estimate of the zero: values -1 and 3 give -1 / -4 = 0.25 of the way from A. The
        // signs differ, so the divisor cannot be zero.
        const float t = e.A->Value / (e.A->Value - e.B->Value);
        const cVec3 P = e.A->Pos + (e.B->Pos - e.A->Pos) * t;
        const float f0 = Field(P);
        cVertex::Bump v;
        // Clears the vertex fields that are not set here.
        std::memset(static_cast<void *>(&v), 0, sizeof v);
        v.Pos = P;
        v.Normal = cVec3::Normalize(
            cVec3(f0 - Field(P + Offsets[0]), f0 - Field(P + Offsets[1]), f0 - Field(P + Offsets[2])));
        e.Vertex = m.StaticVertices.Add(v);
    }
    for (const Cell &c : Cells) {
        int Case = 0;
        for (int n = 0; n < 8; n++) {
            Case |= c.Nodes[n]->Value < 0.0f ? 1 << n : 0;
        }
        const auto &Row = MCTris[Case];
        for (int k = 1; k <= Row[0]; k++) {
            m.Indices.Add(c.Edges[Row[k]]->Vertex);
        }
    }
}

void cIsoSurface::UpdateMetaballs(const cList<Metaball> &Balls, bool) {
    // The list stays set after the call, and direct calls of the field function read the last one
    // given.
    cIsoSurface_MetaballsFPU = Balls;
    Update(cIsoSurface_FieldFPU);
}

} // namespace comms
