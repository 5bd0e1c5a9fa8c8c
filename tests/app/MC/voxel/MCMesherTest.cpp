// Marching cubes on cells: the case tables, single cells, mirrored cells, neighbouring cells and
// the object-wide vertex ids.
#include "app/MC/voxel/MCTables.h"
#include "app/MC/voxel/VolumeObject.h"
#include "tests/app/MC/MCTestField.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace {
// Counts the leading entries of a row up to the first negative one. The n < 16 test comes first so
// that a row without a terminator can't be read past its end. The result is three times the
// triangle count: {0, 8, 3, -1, ...} gives 3.
int CaseRowLength(int c) {
    int n = 0;
    while (n < 16 && a2iTriangleConnectionTable[c][n] >= 0) {
        n++;
    }
    return n;
}
} // namespace

TEST(MCTables, CaseInvariants) {
    int Triangles = 0;
    for (int c = 0; c < 256; c++) {
        // Bit e is set when the two corners of edge e fall on different sides, worked out from the
        // case bits alone. Case 1 has only corner 0 set, which gives edges 0, 3 and 8, so the mask
        // is 1 + 8 + 256 = 265.
        int Mask = 0;
        for (int e = 0; e < 12; e++) {
            const int a = a2iEdgeConnection[e][0], b = a2iEdgeConnection[e][1];
            if (((c >> a) & 1) != ((c >> b) & 1)) {
                Mask |= 1 << e;
            }
        }
        EXPECT_EQ(aiCubeEdgeFlags[c], Mask) << "case " << c;
        const int n = CaseRowLength(c);
        // An ASSERT, because the loop over directed edges below reads the row in whole triples.
        ASSERT_EQ(n % 3, 0) << "case " << c;
        EXPECT_LE(n / 3, 5) << "case " << c;
        Triangles += n / 3;
        int Used = 0;
        for (int i = 0; i < n; i++) {
            Used |= 1 << a2iTriangleConnectionTable[c][i];
        }
        EXPECT_EQ(Used, Mask) << "every crossed edge carries a vertex, case " << c;
        // Every edge of a row's triangles is matched by one running the other way or lies on
        // a cube face: the polygons close.
        std::map<std::pair<int, int>, int> Directed;
        for (int i = 0; i < n; i += 3) {
            for (int k = 0; k < 3; k++) {
                // Two triangles with matching windings run along a common edge in opposite
                // directions, so each directed pair turns up once. A count of 2 means a triangle
                // is repeated or flipped against its neighbour.
                Directed[{a2iTriangleConnectionTable[c][i + k], a2iTriangleConnectionTable[c][i + (k + 1) % 3]}]++;
            }
        }
        for (const auto &[Edge, Count] : Directed) {
            EXPECT_EQ(Count, 1) << "case " << c << " repeats a directed edge";
        }
    }
    EXPECT_EQ(Triangles, 820);

    // Rows spelled out with their order, so the winding is pinned as well as the set of edges.
    // Cases 1 and 254 are complements and use the same three edges in opposite order.
    const struct {
        int Case;
        std::vector<int> Row;
    } Rows[] = {
        {0, {}}, {1, {0, 8, 3}}, {3, {1, 8, 3, 9, 8, 1}}, {8, {3, 11, 2}}, {254, {0, 3, 8}}, {255, {}},
    };
    for (const auto &r : Rows) {
        std::vector<int> Got(a2iTriangleConnectionTable[r.Case], a2iTriangleConnectionTable[r.Case] + CaseRowLength(r.Case));
        EXPECT_EQ(Got, r.Row) << "case " << r.Case;
    }
}

// The table is the published one row for row, in order: stored cell meshes and exported
// surfaces follow its exact triangulation, not only its triangle count.
TEST(MCTables, RowsAreThePublishedRows) {
    // Each row of the data file is expected to end in a single -1, which is checked and then
    // removed, because CaseRowLength leaves the terminator out of the row it measures.
    const auto Published = pelmtest::ReadIntRows(pelmtest::SourceDir() + "/tests/data/mc/triangle_table.txt");
    ASSERT_EQ(Published.size(), 256u);
    for (int c = 0; c < 256; c++) {
        std::vector<int> Want = Published[c];
        ASSERT_FALSE(Want.empty()) << c;
        ASSERT_EQ(Want.back(), -1) << c;
        Want.pop_back();
        const std::vector<int> Got(a2iTriangleConnectionTable[c], a2iTriangleConnectionTable[c] + CaseRowLength(c));
        EXPECT_EQ(Got, Want) << "case " << c;
        // CaseRowLength stops at the first negative entry, so this loop is what shows that nothing
        // but -1 follows it up to the sixteenth place.
        for (int i = CaseRowLength(c); i < 16; i++) EXPECT_EQ(a2iTriangleConnectionTable[c][i], -1) << "case " << c;
    }
}

TEST(MCCell, CasesOfOneCell) {
    const struct {
        const char *Name;
        std::function<uint16_t(int, int, int)> Field; // local sample -> value; null: uniform
        bool Triangles;
    } Cases[] = {
        {"all below 32768", [](int, int, int) { return uint16_t(32767); }, false},
        {"all at or above 32768", [](int, int, int) { return uint16_t(32768); }, false},
        {"uniform cell flagged with both sides", nullptr, false},
        {"one sample of exactly 32768 is inside",
         [](int x, int y, int z) { return uint16_t(x == 4 && y == 4 && z == 4 ? 32768 : 0); }, true},
        {"a ball", [](int x, int y, int z) { return BallValue(x, y, z, 4, 4, 4, 3.3f); }, true},
    };
    for (const auto &c : Cases) {
        VolumeObject o;
        VolumeCell *Cell = o.GetCell(0, 0, 0, true, false, false);
        ASSERT_NE(Cell, nullptr);
        ASSERT_TRUE(Cell->AllocAttributes());
        // A leftover vertex and face are put in before meshing. The cases that expect no triangles
        // then also prove that the mesher empties the old mesh instead of leaving it.
        Cell->Attrib->Verts.Add(MCVertex{});
        Cell->Attrib->Faces.Add(0, 3);
        if (c.Field) {
            Cell->Explicit(3, false);
            // A cell holds 9 samples along an axis for its 8 cubes, so the loops run to 8
            // inclusive.
            for (int z = 0; z < 9; z++) {
                for (int y = 0; y < 9; y++) {
                    for (int x = 0; x < 9; x++) {
                        Cell->Vox[VolumeCell::Index(x, y, z)] = c.Field(x, y, z);
                    }
                }
            }
            Cell->Compact(false, false);
        } else {
            // The flags claim a crossing while the cell is given a single value. The mesher must
            // return the cell with an empty mesh and not go by the flags alone.
            Cell->Uniform = 40000;
            Cell->Flags |= VolumeCell::HasInside | VolumeCell::HasOutside;
        }
        EXPECT_EQ(o.AddIndexedCellTriangulation(0, 0, 0), Cell) << c.Name;
        const VolumeCellAttrib &a = *Cell->Attrib;
        EXPECT_EQ(a.Faces.Count() > 0, c.Triangles) << c.Name;
        EXPECT_EQ(a.Verts.Count() > 0, c.Triangles) << c.Name;
        for (int i = 0; i < a.Verts.Count(); i++) {
            const comms::cVec3 &p = a.Verts[i].Pos;
            // Counts whole-number coordinates. A vertex on a grid edge has two, and three would
            // put it right on a sample. The tightest case is the lone 32768 beside 0: with the
            // level at 32767.5 the vertex lies 0.5 / 32768, about 0.000015, from the sample, which
            // a float near 4 still tells apart from 4.
            const int Whole = int(p.x == std::floor(p.x)) + int(p.y == std::floor(p.y)) + int(p.z == std::floor(p.z));
            EXPECT_EQ(Whole, 2) << c.Name << ": a vertex lies on a grid edge, strictly between samples";
        }
    }
    VolumeObject o;
    EXPECT_EQ(o.AddIndexedCellTriangulation(5, 5, 5), nullptr) << "a missing cell";
}

TEST(MCCell, MirrorSymmetricFieldGivesMirrorSymmetricMesh) {
    VolumeObject o;
    // Symmetric about the three coordinate planes, with ambiguous and quadrilateral cases.
    FillField(o, -20, 20, [](int x, int y, int z) {
        // Taking absolute values first makes the samples at x and -x come from the same
        // arithmetic, so any difference between the mirrored meshes comes from the mesher and not
        // from rounding in the field.
        const float ax = float(std::abs(x)), ay = float(std::abs(y)), az = float(std::abs(z));
        const float d = std::sqrt(ax * ax + 1.7f * ay * ay + 0.6f * az * az) - 14.0f +
                        2.5f * std::sin(0.9f * ax) * std::cos(0.7f * ay + 0.3f * az);
        return ToDensity(-d);
    });
    MeshAll(o);
    const auto Tris = CollectTriangles(o);
    // Guards the loop below, which would find nothing missing in an empty mesh.
    ASSERT_GT(Tris.size(), 1000u);
    for (int Axis = 0; Axis < 3; Axis++) {
        int Missing = 0;
        for (const Tri &t : Tris) {
            Tri m = {Mirror(t[0], Axis), Mirror(t[2], Axis), Mirror(t[1], Axis)}; // reflection reverses order
            // The mirrored triangle is brought to its canonical form before the lookup, so that
            // the corner it happens to start from doesn't matter. Its winding still has to agree.
            Missing += !Tris.count(Canonical(m));
        }
        EXPECT_EQ(Missing, 0) << "axis " << Axis;
    }
}

TEST(MCCell, NeighbouringCellsShareEdgeVertices) {
    VolumeObject o;
    FillField(o, -20, 20, [](int x, int y, int z) { return BallValue(x, y, z, 1.3f, -0.6f, 2.2f, 15.4f); });
    MeshAll(o);
    // Every grid edge on a cell face: the position from each cell holding it, by global edge.
    std::map<std::tuple<int, int, int, int>, std::vector<comms::cVec3>> ByEdge;
    int Inner = 0;
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        const VolumeCell *Cell = r->value;
        if (Cell->Attrib == nullptr) {
            continue;
        }
        // The key parts are made signed before they are multiplied by 8, so that cells on the
        // negative side of an axis give negative voxel positions.
        const int cx = int32_t(r->key.V1), cy = int32_t(r->key.V2), cz = int32_t(r->key.V3);
        for (int i = 0; i < Cell->Attrib->Verts.Count(); i++) {
            const MCVertex &v = Cell->Attrib->Verts[i];
            // Position within the cell, from 0 to 8. A coordinate on a face is a whole number and
            // so is the cell's corner, so the difference is exact here and can be compared with ==
            // below.
            const comms::cVec3 l = {v.Pos.x - 8 * cx, v.Pos.y - 8 * cy, v.Pos.z - 8 * cz};
            const bool OnFace = l.x == 0 || l.x == 8 || l.y == 0 || l.y == 8 || l.z == 0 || l.z == 8;
            if (!OnFace) {
                // 0xFFFF can't be mistaken for an edge code: the largest code the formula allows
                // is 2 * 729 + 728 = 2186.
                EXPECT_EQ(v.EdgeCode, 0xFFFF);
                Inner++;
                continue;
            }
            ASSERT_NE(v.EdgeCode, 0xFFFF);
            // The code is Axis * 729 + x + 9 * y + 81 * z, with the edge's lower end in cell
            // samples. Code 764 is 729 + 8 + 27: axis 1 from sample (8, 3, 0), which is the edge
            // up to (8, 4, 0).
            const int Code = v.EdgeCode, Axis = Code / 729;
            const int X = 8 * cx + Code % 9, Y = 8 * cy + (Code / 9) % 9, Z = 8 * cz + (Code / 81) % 9;
            const float E[3] = {float(X), float(Y), float(Z)};
            const float P[3] = {v.Pos.x, v.Pos.y, v.Pos.z};
            // Along its own axis the vertex lies strictly between the two samples, and on the
            // other two axes it sits exactly on the grid line.
            for (int a = 0; a < 3; a++) {
                if (a == Axis) {
                    EXPECT_GT(P[a], E[a]);
                    EXPECT_LT(P[a], E[a] + 1);
                } else {
                    EXPECT_EQ(P[a], E[a]) << "the code names the vertex's grid edge";
                }
            }
            // Global coordinates bring the cells together: sample x = 8 of cell 0 and sample x = 0
            // of cell 1 both give X = 8, so their vertices land in the same list.
            ByEdge[{X, Y, Z, Axis}].push_back(v.Pos);
        }
    }
    EXPECT_GT(Inner, 0);
    int Shared = 0;
    for (const auto &[Edge, Positions] : ByEdge) {
        // An edge within a face belongs to two cells, and one along a cell's own edge belongs to
        // four. A single entry would mean a neighbour left out a vertex that this cell has.
        ASSERT_GE(Positions.size(), 2u) << "a face edge is held by every cell around it";
        for (const comms::cVec3 &p : Positions) {
            // Compared without a tolerance, since the smallest difference between two cells'
            // copies would open a crack in the surface.
            EXPECT_TRUE(p.x == Positions[0].x && p.y == Positions[0].y && p.z == Positions[0].z);
        }
        Shared++;
    }
    EXPECT_GT(Shared, 100);
}

TEST(MCIndex, SharedIdsAndClosedSurface) {
    VolumeObject o;
    FillField(o, -20, 20, [](int x, int y, int z) { return BallValue(x, y, z, 0.4f, 0.2f, -0.3f, 14.0f); });
    MeshAll(o);
    // Runs after meshing, because it gives ids to the vertices the cells already hold. The loop
    // below expects one entry in GlobalIds for each vertex.
    o.CreateIndexedStructure();
    std::map<uint32_t, comms::cVec3> Where;
    std::map<std::pair<uint32_t, uint32_t>, int> Directed;
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        const VolumeCellAttrib *a = (*p)->Attrib;
        if (a == nullptr || a->Verts.Count() == 0) {
            continue;
        }
        ASSERT_NE(a->Links, nullptr);
        ASSERT_EQ(a->Links->GlobalIds.Count(), a->Verts.Count());
        for (int i = 0; i < a->Verts.Count(); i++) {
            const uint32_t Id = a->Links->GlobalIds[i];
            EXPECT_EQ((Id & 0x80000000u) != 0, a->Verts[i].EdgeCode != 0xFFFF) << "bit 31 marks grid-edge vertices";
            // insert leaves an existing entry alone and reports Fresh as false, so later holders
            // of an id are compared with the position stored by the first.
            const auto [It, Fresh] = Where.insert({Id, a->Verts[i].Pos});
            if (!Fresh) {
                EXPECT_TRUE(It->second.x == a->Verts[i].Pos.x && It->second.y == a->Verts[i].Pos.y &&
                            It->second.z == a->Verts[i].Pos.z)
                    << "one id, one place";
            }
        }
        for (int f = 0; f + 2 < a->Faces.Count(); f += 3) {
            for (int k = 0; k < 3; k++) {
                // Cell-local face indices are turned into object-wide ids with the marker bit
                // taken off, so that triangles of different cells meet on the same pair of
                // numbers.
                Directed[{a->Links->GlobalIds[a->Faces[f + k]] & 0x7FFFFFFFu,
                          a->Links->GlobalIds[a->Faces[f + (k + 1) % 3]] & 0x7FFFFFFFu}]++;
            }
        }
    }
    int Border = 0;
    for (const auto &[e, n] : Directed) {
        EXPECT_EQ(n, 1);
        // Counts directed edges with no opposite. Together with the count of 1 above, a Border of
        // 0 means each edge is used by exactly two triangles, one in each direction.
        Border += Directed.count({e.second, e.first}) == 0;
    }
    EXPECT_EQ(Border, 0) << "every edge has its twin across cell borders";

    // A second call keeps the ids.
    const int Count = o.VertexIdCount;
    o.CreateIndexedStructure();
    EXPECT_EQ(o.VertexIdCount, Count);
}

TEST(MCIndex, LongBarKeepsDistantEdgesApart) {
    VolumeObject o;
    // Longer than 65,536, so that the bar holds edges whose x agrees in the low 16 bits, such as
    // 10 and 65546. An id built from 16-bit coordinates would merge them.
    constexpr int Length = 70000;
    VOCellCash Cache;
    for (int x = 1; x < Length; x++) {
        for (int z = 1; z <= 2; z++) {
            for (int y = 1; y <= 2; y++) {
                o.SetPreciseValue(x, y, z, 60000, Cache);
            }
        }
    }
    MeshAll(o);
    o.CreateIndexedStructure();
    std::map<uint32_t, comms::cVec3> Where;
    int Shared = 0;
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        const VolumeCellAttrib *a = (*p)->Attrib;
        if (a == nullptr || a->Links == nullptr) {
            continue;
        }
        for (int i = 0; i < a->Verts.Count(); i++) {
            const uint32_t Id = a->Links->GlobalIds[i];
            // Vertices without bit 31 are skipped, as the test is about ids derived from grid
            // edges.
            if ((Id & 0x80000000u) == 0) {
                continue;
            }
            Shared++;
            const auto [It, Fresh] = Where.insert({Id, a->Verts[i].Pos});
            if (!Fresh) {
                // Comparing x is enough: the bar has the same cross-section along its length, so
                // edges wrongly merged after a wrap differ in x.
                ASSERT_EQ(It->second.x, a->Verts[i].Pos.x) << "edges 65,536 voxels apart share an id";
            }
        }
    }
    // Makes sure the comparison saw real data. The bar spans about 8,750 cells, and where it
    // passes from one to the next both hold the vertices around its section.
    EXPECT_GT(Shared, 10000);
}

namespace {
// The edge reads as they were when every read located its point on all three axes and looked
// its cell up through a fresh one-cell cache per normal: the reference for the edge normals.
float PlainEdgeValue(VolumeObject &o, const comms::cVec3 &p, VOCellCash &Cache) {
    const float q[3] = {p.x * 0.125f, p.y * 0.125f, p.z * 0.125f};
    int c[3];
    float l[3];
    for (int a = 0; a < 3; a++) {
        // Written as a negated comparison so that NaN is turned away too. The bound also keeps the
        // conversion to int below in range.
        if (!(std::fabs(q[a]) < 1e9f)) {
            return 0;
        }
        // floor and not truncation, so that negative positions fall in the right cell: x = -3
        // gives q = -0.375, cell -1 and local 0.625 * 8 = 5, and -8 + 5 is -3 again.
        const float f = std::floor(q[a]);
        c[a] = int(f);
        l[a] = (q[a] - f) * 8.0f;
    }
    // The cache is matched by coordinates alone, and a cell that wasn't found is stored as null,
    // so a hit can also mean that there is nothing there.
    if (c[0] != Cache.x || c[1] != Cache.y || c[2] != Cache.z) {
        VolumeCell *Cell = o.GetCell(c[0], c[1], c[2], false, false, false);
        if (Cell == nullptr && o.SampleSource != nullptr) {
            Cell = o.SampleSource->GetCell(c[0], c[1], c[2], false, false, false);
        }
        Cache = {c[0], c[1], c[2], Cell};
    }
    const VolumeCell *Cell = Cache.Cell;
    if (Cell == nullptr) {
        return 0;
    }
    // A cell waiting for its fill answers with its uniform value even when it already has samples.
    if (Cell->Vox == nullptr || (Cell->Flags & VolumeCell::FillPending) != 0) {
        return Cell->Uniform;
    }
    // Pulls a position just under a sample up to it: 4.9995 gives i = 5 and fx = -0.0005, which
    // counts as on the sample. At 7.9995 the index becomes 8, the last sample, and v[1] beyond it
    // isn't read because fx is below Snap.
    constexpr float Snap = 0.001f;
    const int i = int(std::floor(l[0] + Snap)), j = int(std::floor(l[1] + Snap)), k = int(std::floor(l[2] + Snap));
    const float fx = l[0] - float(i), fy = l[1] - float(j), fz = l[2] - float(k);
    const uint16_t *v = Cell->Vox + VolumeCell::Index(i, j, k);
    const float a = v[0];
    // On a grid line along x, or on a sample. With values 100 and 300 and fx = 0.25 the result is
    // 75 + 75 = 150.
    if (fy < Snap && fz < Snap) {
        return fx < Snap ? a : a * (1.0f - fx) + float(v[1]) * fx;
    }
    // From here y or z is already off its grid line, so a fraction in x as well means the point is
    // on no grid edge. The test on fy further down does the same for y and z.
    if (fx >= Snap) {
        return 0;
    }
    if (fz < Snap) {
        return a * (1.0f - fy) + float(v[9]) * fy;
    }
    if (fy >= Snap) {
        return 0;
    }
    return a * (1.0f - fz) + float(v[81]) * fz;
}

// Builds the gradient from forward differences and falls back to differences over two voxels when
// Normalize returns less than 0.9. A whole-voxel step keeps a point of a grid edge on a parallel
// edge, where PlainEdgeValue can blend it. The order of the reads matters little, but the cache
// starts fresh for each normal.
comms::cVec3 PlainEdgeNormal(VolumeObject &o, const comms::cVec3 &p) {
    VOCellCash c;
    const float E0 = PlainEdgeValue(o, p, c);
    const float Ex = PlainEdgeValue(o, {p.x + 1, p.y, p.z}, c);
    const float Ey = PlainEdgeValue(o, {p.x, p.y + 1, p.z}, c);
    const float Ez = PlainEdgeValue(o, {p.x, p.y, p.z + 1}, c);
    comms::cVec3 g(Ex - E0, Ey - E0, Ez - E0);
    if (g.Normalize() >= 0.9f) {
        return g;
    }
    comms::cVec3 d(Ex - PlainEdgeValue(o, {p.x - 1, p.y, p.z}, c), Ey - PlainEdgeValue(o, {p.x, p.y - 1, p.z}, c),
                   Ez - PlainEdgeValue(o, {p.x, p.y, p.z - 1}, c));
    d.Normalize();
    return d;
}

// Compares bytes and not values: 0 and -0 count as different, and a NaN equals one with the same
// bits.
bool SameBits(const comms::cVec3 &a, const comms::cVec3 &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The cell mesher as it walked every cube's corners before passing over one-sided cubes: the
// reference for the mesh it must still produce.
void CornerWalkMesh(VolumeObject &o, int x, int y, int z, std::vector<MCVertex> &Verts, std::vector<uint16_t> &Faces) {
    Verts.clear();
    Faces.clear();
    const VolumeCell *Cell = o.GetCell(x, y, z, false, false, false);
    const int C[3] = {x, y, z};
    const bool Mir[3] = {x < 0, y < 0, z < 0};
    // Cells with a negative coordinate are walked outwards from the origin. Each mirrored axis
    // flips the winding and two flips cancel, so triangles are reversed only for an odd number of
    // them.
    const bool Reverse = (int(Mir[0]) + int(Mir[1]) + int(Mir[2])) % 2 == 1;
    std::map<int, int> EdgeVert;
    for (int lz = 0; lz < 8; lz++) {
        for (int ly = 0; ly < 8; ly++) {
            for (int lx = 0; lx < 8; lx++) {
                const int L[3] = {lx, ly, lz};
                int Store[8][3];
                float V[8];
                int Case = 0;
                for (int k = 0; k < 8; k++) {
                    for (int a = 0; a < 3; a++) {
                        const int l = L[a] + a2fVertexOffset[k][a];
                        Store[k][a] = Mir[a] ? 8 - l : l;
                    }
                    const uint16_t v = Cell->Vox[VolumeCell::Index(Store[k][0], Store[k][1], Store[k][2])];
                    V[k] = float(v);
                    // The bit is set for a corner outside the surface, below 32768, so case 0 is a
                    // cube wholly inside and 255 one wholly outside.
                    Case |= v < 32768 ? 1 << k : 0;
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
                    int Low[3], Axis = 0;
                    for (int a = 0; a < 3; a++) {
                        // The lower end is taken in stored samples, not walk order, so that the
                        // code for an edge doesn't depend on the cube or the mirroring it is
                        // reached through.
                        Low[a] = std::min(Store[ca][a], Store[cb][a]);
                        Axis = Store[ca][a] != Store[cb][a] ? a : Axis;
                    }
                    const int Code = Axis * 729 + VolumeCell::Index(Low[0], Low[1], Low[2]);
                    // Several cubes of the cell can share an edge. The first to reach it makes the
                    // vertex, and the others reuse its index.
                    if (EdgeVert.count(Code) != 0) {
                        Vert[e] = EdgeVert[Code];
                        continue;
                    }
                    // Samples are whole numbers, so with the level at 32767.5 neither A nor B is
                    // zero. They have opposite signs on a crossed edge, which keeps B - A from
                    // being zero.
                    const float A = V[ca] - 32767.5f, B = V[cb] - 32767.5f;
                    float P[3];
                    for (int a = 0; a < 3; a++) {
                        // Solves for the point where the blend reaches the level. For corner
                        // offsets 0 and 1 with samples 0 and 65535, A is -32767.5 and B is
                        // 32767.5, which gives 32767.5 / 65535 = 0.5. Where both offsets agree,
                        // the result is that offset.
                        const float Off = (float(a2fVertexOffset[ca][a]) * B - float(a2fVertexOffset[cb][a]) * A) / (B - A);
                        const float Logical = float(L[a]) + Off;
                        // The mirrored branch counts away from the origin and negates: cell -2
                        // with Logical = 3 gives -(8 + 3) = -11, the place of stored sample 8 - 3
                        // = 5, since -16 + 5 = -11.
                        P[a] = Mir[a] ? -(8.0f * float(-C[a] - 1) + Logical) : 8.0f * float(C[a]) + Logical;
                    }
                    MCVertex mv;
                    mv.Pos = comms::cVec3(P[0], P[1], P[2]);
                    mv.Normal = PlainEdgeNormal(o, mv.Pos);
                    bool Boundary = false;
                    for (int q = 0; q < 3; q++) {
                        // An edge lies on a face when it sits at 0 or 8 on an axis it doesn't run
                        // along. Its own axis is left out at 0, because such an edge only starts
                        // at the face and runs inwards.
                        Boundary |= Low[q] == 8 || (Low[q] == 0 && Axis != q);
                    }
                    mv.EdgeCode = Boundary ? uint16_t(Code) : uint16_t(0xFFFF);
                    // Set explicitly, since the tests compare the whole vertex byte for byte.
                    mv.Freeze = 0;
                    EdgeVert[Code] = int(Verts.size());
                    Vert[e] = int(Verts.size());
                    Verts.push_back(mv);
                }
                const int n = CaseRowLength(Case);
                for (int t = 0; t < n; t++) {
                    const int *Row = a2iTriangleConnectionTable[Case];
                    // Reading the row from its end reverses the order of the triangles as well as
                    // their winding: {0, 8, 3} becomes 3, 8, 0.
                    Faces.push_back(uint16_t(Vert[Reverse ? Row[n - 1 - t] : Row[t]]));
                }
            }
        }
    }
}
} // namespace

// Cubes wholly on one side are passed over early; every cell still gets the mesh of the full
// walk over its cubes, byte for byte: mirrored cells on each side of every axis, values around
// the level, sparse crossings, one-sided cells and cells crossed everywhere.
TEST(MCCell, MeshesAsTheWalkOverEveryCubeCorner) {
    // Each field gets a sample's place within its cell and a pseudo-random number. The same
    // function fills all 27 cells, so touching cells may disagree on their common face, and the
    // mesher has to read the same cell as the reference.
    const std::function<uint16_t(int, int, int, uint32_t)> Fields[] = {
        [](int x, int y, int z, uint32_t) { return BallValue(x, y, z, 3.3f, 4.1f, 5.2f, 3.1f); },
        [](int, int, int, uint32_t r) { return uint16_t(32766 + r % 4); },                // around the level
        [](int, int, int, uint32_t r) { return uint16_t(r); },                            // crossed everywhere
        [](int x, int y, int z, uint32_t r) { return uint16_t(x + y + z == 12 && r % 5 == 0 ? 40000 : 100); },
        [](int, int, int, uint32_t r) { return uint16_t(32768 + r % 30000); },            // one side only
        [](int x, int, int z, uint32_t) { return uint16_t(x == 0 || z == 8 ? 65535 : 0); }, // faces of the cell
    };
    uint32_t Seed = 77;
    // A linear congruential generator with a fixed seed, so that each run sees the same samples.
    // The low 8 bits are dropped because they repeat with short periods.
    auto Next = [&Seed] {
        Seed = Seed * 1664525u + 1013904223u;
        return Seed >> 8;
    };
    int Compared = 0;
    for (const auto &Field : Fields) {
        for (int Corner = 0; Corner < 8; Corner++) {
            VolumeObject o;
            // One cell on each side of every axis through the origin, with its neighbours so
            // that the normals read real samples across the cell's faces.
            const int Cx = Corner & 1 ? -1 : 0, Cy = Corner & 2 ? -2 : 1, Cz = Corner & 4 ? -1 : 0;
            for (int n = 0; n < 27; n++) {
                // n is read as three base-3 digits, one for each axis, giving offsets from -1 to
                // 1. n = 13 is the meshed cell itself.
                const int x = Cx + n % 3 - 1, y = Cy + n / 3 % 3 - 1, z = Cz + n / 9 - 1;
                VolumeCell *c = o.GetCell(x, y, z, true, false, false);
                ASSERT_NE(c, nullptr);
                c->Explicit(3, false);
                for (int s = 0; s < VolumeCell::NumSamples; s++) {
                    c->Vox[s] = Field(s % 9, s / 9 % 9, s / 81, Next());
                }
                c->Compact(false, false);
            }
            VolumeCell *Cell = o.GetCell(Cx, Cy, Cz, false, false, false);
            ASSERT_EQ(o.AddIndexedCellTriangulation(Cx, Cy, Cz), Cell);
            if (Cell->Vox == nullptr) {
                continue; // compacted to a uniform cell: nothing to mesh either way
            }
            std::vector<MCVertex> Verts;
            std::vector<uint16_t> Faces;
            CornerWalkMesh(o, Cx, Cy, Cz, Verts, Faces);
            const VolumeCellAttrib *a = Cell->Attrib;
            // A cell without attributes counts as an empty mesh, which the reference must then
            // match with no vertices and no faces.
            const int Got = a != nullptr ? a->Verts.Count() : 0, GotFaces = a != nullptr ? a->Faces.Count() : 0;
            // Both counts are asserted before the byte comparisons, which read as many entries
            // from the cell as the reference has.
            ASSERT_EQ(Got, int(Verts.size())) << "corner " << Corner;
            ASSERT_EQ(GotFaces, int(Faces.size())) << "corner " << Corner;
            if (Got > 0) {
                EXPECT_EQ(std::memcmp(a->Verts.ToPtr(), Verts.data(), Verts.size() * sizeof(MCVertex)), 0) << "corner " << Corner;
                EXPECT_EQ(std::memcmp(a->Faces.ToPtr(), Faces.data(), Faces.size() * 2), 0) << "corner " << Corner;
            }
            Compared += Got > 0 ? 1 : 0;
        }
    }
    // Six fields with eight corners make 48 cells, and the one-sided field yields no mesh in its
    // eight. The bound keeps the test from passing on empty meshes.
    EXPECT_GE(Compared, 30);
}

// Edge values and normals read once per coordinate, through the cells around the meshed cell,
// give the plain reads' bits: next to missing, uniform, half-filled and borrowed neighbours,
// for mirrored cells, cells next to the one a fresh read cache names, and cells so far out that
// positions round to whole voxels. The cell meshes match the full corner walk with plain reads.
TEST(MCCell, EdgeReadsAroundACellAreThePlainReads) {
    // What is done to the neighbours picked out by Odd below. The others are ordinary cells with
    // samples of their own.
    enum Kind { AllThere, SomeMissing, SomeUniform, SomePending, SomeBorrowed };
    const struct {
        int x, y, z;
        Kind Around;
    } Setups[] = {
        {0, 0, 0, AllThere},
        {-1, 2, -3, SomeMissing},
        {3, -1, 0, SomeUniform},
        {-2, -2, -2, SomePending},
        {1, 1, -1, SomeBorrowed},
        {100000, 100000, 99999, AllThere},   // the neighbour above is the cell a fresh cache names
        {99999, 100000, 100001, SomeMissing},
        {100000, 100000, 100000, SomeUniform},
        {1 << 20, 5, -(1 << 20), AllThere},  // positions near 2^23: fractions round away
        {(1 << 21) - 1, -(1 << 21), 7, SomeMissing}, // around 2^24, where whole voxels stop being exact
        {1 << 26, -(1 << 26) + 3, 1 << 25, AllThere},
    };
    uint32_t Seed = 991;
    auto Next = [&Seed] {
        Seed = Seed * 1664525u + 1013904223u;
        return Seed >> 8;
    };
    int Meshed = 0, Points = 0;
    for (const auto &s : Setups) {
        VolumeObject o, Source;
        o.SampleSource = &Source;
        for (int n = 0; n < 27; n++) {
            const int x = s.x + n % 3 - 1, y = s.y + n / 3 % 3 - 1, z = s.z + n / 9 - 1;
            const bool Centre = n == 13;
            // Picks the eight neighbours with the same x as the meshed cell, so the cells beside
            // it in y and z are altered while those beside it in x stay ordinary.
            const bool Odd = !Centre && n % 3 == 1;
            if (Odd && s.Around == SomeMissing) {
                continue;
            }
            // A borrowed neighbour is created in Source alone, so a read finds nothing in o and
            // has to go on to SampleSource.
            VolumeObject &Owner = Odd && s.Around == SomeBorrowed ? Source : o;
            VolumeCell *c = Owner.GetCell(x, y, z, true, false, false);
            ASSERT_NE(c, nullptr);
            if (Odd && s.Around == SomeUniform) {
                c->Uniform = uint16_t(n % 2 == 0 ? 60000 : 100);
                continue;
            }
            c->Explicit(3, false);
            for (int i = 0; i < VolumeCell::NumSamples; i++) {
                const int lx = i % 9, ly = i / 9 % 9, lz = i / 81;
                // A wavy level through every cell, with noise close to it.
                const int d = 3 * (lx - 4) + 2 * (ly - 4) - 5 * (lz - 4) + int(Next() % 7) - 3;
                // The clamp is needed before the narrowing: d can reach 43, and 32768 + 2500 * 43
                // is 140268, which would wrap in 16 bits.
                c->Vox[i] = uint16_t(std::clamp(32768 + 2500 * d + int(Next() % 300), 0, 65535));
            }
            if (Odd && s.Around == SomePending) {
                c->Flags |= VolumeCell::FillPending;
                // The samples written above stay in place, so a read that overlooks the flag gives
                // those and not 41000.
                c->Uniform = 41000;
            }
        }
        VolumeCell *Cell = o.GetCell(s.x, s.y, s.z, false, false, false);
        Cell->Compact(false, false);
        ASSERT_NE(Cell->Vox, nullptr);
        ASSERT_EQ(o.AddIndexedCellTriangulation(s.x, s.y, s.z), Cell);
        std::vector<MCVertex> Verts;
        std::vector<uint16_t> Faces;
        CornerWalkMesh(o, s.x, s.y, s.z, Verts, Faces);
        const VolumeCellAttrib *a = Cell->Attrib;
        ASSERT_NE(a, nullptr);
        ASSERT_GT(Verts.size(), 0u);
        ASSERT_EQ(a->Verts.Count(), int(Verts.size())) << s.x << " " << s.y << " " << s.z;
        ASSERT_EQ(a->Faces.Count(), int(Faces.size()));
        EXPECT_EQ(std::memcmp(a->Verts.ToPtr(), Verts.data(), Verts.size() * sizeof(MCVertex)), 0)
            << s.x << " " << s.y << " " << s.z;
        EXPECT_EQ(std::memcmp(a->Faces.ToPtr(), Faces.data(), Faces.size() * 2), 0);
        Meshed++;

        // Points on grid edges and off them, near grid lines and a snap's width from them,
        // throughout the cell and one voxel beyond it, and points no cell holds.
        std::vector<comms::cVec3> Probe;
        for (const MCVertex &v : Verts) {
            Probe.push_back(v.Pos);
        }
        // Offsets on both sides of the 0.001 snap width, so that the choice between taking a
        // sample and blending is tried right where it changes.
        const float Near[] = {0, 0.0005f, -0.0005f, 0.001f, -0.001f, -0.0011f, 0.25f, 0.5f, 0.9999f};
        for (int i = 0; i < 3000; i++) {
            float p[3];
            const int Free = int(Next() % 4); // the axis off the grid lines; 3: all on them
            for (int k = 0; k < 3; k++) {
                const int Base[3] = {s.x, s.y, s.z};
                const float Whole = float(int64_t(8) * Base[k] + int64_t(Next() % 11) - 1);
                // Whole runs from one voxel before the cell to one past its last sample. The
                // one-in-eight chance moves further axes off their grid lines, giving points that
                // lie on no grid edge.
                p[k] = Whole + (k == Free || Next() % 8 == 0 ? Near[Next() % 9] : 0.0f);
            }
            Probe.push_back({p[0], p[1], p[2]});
        }
        const float NaN = std::numeric_limits<float>::quiet_NaN(), Inf = std::numeric_limits<float>::infinity();
        // The first three must be refused by the range test: 9e9 / 8 is 1.125e9, above the 1e9
        // limit. The last two lie in cell 100000 on each axis, as 8 * 100000 = 800000, the cell
        // that the setups above say a fresh cache names.
        for (const comms::cVec3 &p : {comms::cVec3(NaN, 0, 0), comms::cVec3(0, Inf, 0), comms::cVec3(0, 0, 9e9f),
                                       comms::cVec3(800000, 800000, 800000), comms::cVec3(800004, 800000.5f, 800000)}) {
            Probe.push_back(p);
        }
        VOCellsAround Around(s.x, s.y, s.z, Cell);
        // Both caches live across all the probes of a setup, so the value reads also run with a
        // cell left over from an earlier point.
        VOCellCash Cache, PlainCache;
        for (const comms::cVec3 &p : Probe) {
            const comms::cVec3 Want = PlainEdgeNormal(o, p);
            EXPECT_TRUE(SameBits(o.GetInterpEdgeNormal(p, false), Want)) << p.x << " " << p.y << " " << p.z;
            EXPECT_TRUE(SameBits(o.GetInterpEdgeNormal(p, Around), Want)) << p.x << " " << p.y << " " << p.z;
            const float v = o.GetInterpEdgeValue(p, Cache), w = PlainEdgeValue(o, p, PlainCache);
            EXPECT_EQ(std::memcmp(&v, &w, 4), 0) << p.x << " " << p.y << " " << p.z;
            Points++;
        }
    }
    EXPECT_EQ(Meshed, 11);
    // Eleven setups with 3,005 made-up probes each give 33,055 points, before the meshes' own
    // vertices are added.
    EXPECT_GT(Points, 30000);
}
