// Welding cell meshes into one context, its connected parts and the export to an interchange
// mesh.
#include "app/MC/voxel/DecimationParams.h"
#include "app/core/Utils.h"
#include "app/MC/voxel/TriangulationContext.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelMeshServices.h"
#include "app/MC/voxel/VoxelServices.h"
#include "comms/core/cCoreHooks.h"
#include "excomms/cMeshConatainer.h"
#include "tests/app/MC/ContextDigest.h"
#include "tests/app/MC/MCTestField.h"
#include "tests/app/MC/VdbShapes.h"
#include "tests/app/MC/WeldedMeshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Marks a vertex that lies on no grid edge. The highest value Code gives for coordinates 0 to 8
// and axes 0 to 2 is 8 + 72 + 648 + 1458 = 2186, so no edge can be mistaken for it.
constexpr uint16_t Inner = 0xFFFF;

// Packs a grid edge, its start corner inside the cell and its axis, in base 9, because a cell of 8
// voxels has corners 0 to 8 on each axis. Code(8, 3, 4, 1) is 8 + 27 + 324 + 729 = 1088. The
// neighbour at x + 1 writes the same edge as Code(0, 3, 4, 1) = 1080, so codes only compare across
// cells once the cell position is added.
uint16_t Code(int x, int y, int z, int Axis) { return uint16_t(x + 9 * y + 81 * z + 729 * Axis); }

// A cell whose mesh holds the given vertices (edge codes, all at Pos) and triangles.
VolumeCell *MeshedCell(VolumeObject &o, int x, int y, int z, std::initializer_list<uint16_t> Codes,
                       std::initializer_list<uint16_t> Faces = {}, comms::cVec3 Pos = {1, 2, 3}) {
    VolumeCell *c = o.GetCell(x, y, z, true, false, false);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and this
    // function returns the cell.
    EXPECT_TRUE(c != nullptr && c->AllocAttributes());
    for (uint16_t k : Codes) {
        // With one shared position, vertices can only be told apart by their code or id; a weld
        // that compared positions would show up as too few points.
        c->Attrib->Verts.Add(MCVertex{Pos, {0, 0, 1}, k, 0});
    }
    for (uint16_t f : Faces) {
        c->Attrib->Faces.Add(f);
    }
    return c;
}

// Every directed edge once, with its reverse once: closed and 2-manifold.
bool Closed(const TriangulationContext &tc) {
    // Works on indices alone, so it tests the welding and not the geometry. An empty mesh passes
    // as closed; a caller has to check the triangle count first.
    std::set<std::pair<int, int>> Directed;
    for (int t = 0; t < tc.TriCount(); t++) {
        for (int k = 0; k < 3; k++) {
            // A second insert of the same direction means that two triangles run along the edge
            // the same way, either from inconsistent winding or from more than two triangles on
            // one edge.
            if (!Directed.insert({tc.Tris[3 * t + k], tc.Tris[3 * t + (k + 1) % 3]}).second) {
                return false;
            }
        }
    }
    // An edge whose reverse is absent has a triangle on one side only, so the surface is open
    // there.
    for (const auto &d : Directed) {
        if (Directed.count({d.second, d.first}) == 0) {
            return false;
        }
    }
    return true;
}

// Points minus edges plus triangles. The edge count 3T/2 holds only when each edge has two
// triangles, so the result means something only after Closed. A tetrahedron gives 4 - 6 + 4 = 2,
// as does any single sphere-like surface; a second separate one would add 2 more.
int Euler(const TriangulationContext &tc) { return tc.Points.Count() - tc.TriCount() * 3 / 2 + tc.TriCount(); }

// The service hooks and the visible list are static and outlive a test. LastVisTree is filled with
// pointers to objects on a test's stack, so it has to be emptied before another test can read it.
class Welding : public ::testing::Test {
protected:
    void TearDown() override {
        cVoxelMesh_Services::ResetAll();
        cVoxel_Services::ResetAll();
        VORenderQueue::LastVisTree.Clear();
    }
};

} // namespace

TEST_F(Welding, OneVertexPerSharedGridEdgeAndInnerVerticesNeverMerge) {
    // Stays without cells: the meshes come from scratch objects, and the weld learns the position
    // from the coordinates passed with the cell.
    VolumeObject o;
    // Cells 0 and 1 share the y edge at voxel (8, 3, 4); cell 8193 holds the y edge at voxel
    // (65,552, 3, 4), which 16-bit coordinates would confuse with it. Every vertex lies at the
    // same point.
    struct Case {
        const char *Name;
        int x;
        std::initializer_list<uint16_t> Codes;
        // Indices count on over the whole table, because all cases weld into one context;
        // reordering or inserting a case changes the numbers after it.
        std::vector<int> Expected;  // context index of each vertex
    };
    // Edges are keyed by 8 * cell + local corner plus the axis. Cell 0 with corner 8 and cell 1
    // with corner 0 both give x = 8, hence index 0 twice. Cell 8193 gives 65,544, which cut to 16
    // bits would be 8 as well, yet has to become a new point.
    const Case Cases[] = {
        {"first cell", 0, {Code(8, 3, 4, 1), Inner}, {0, 1}},
        {"its neighbour reuses the shared edge, not the inner vertex", 1, {Code(0, 3, 4, 1), Inner}, {0, 2}},
        {"65,536 voxels further on is another edge", 8193, {Code(0, 3, 4, 1)}, {3}},
        {"the other axis of the same corner is another edge", 1, {Code(0, 3, 4, 2)}, {4}},
    };
    TriangulationContext tc;
    comms::cMat4 M = comms::cMat4::Identity;
    for (const Case &c : Cases) {
        // Cell x = 1 occurs in two cases, so each case builds its mesh in an object of its own.
        VolumeObject Scratch;
        VolumeCell *Cell = MeshedCell(Scratch, c.x, 0, 0, c.Codes);
        DynArray<int, 15> Map;
        o.AddGlobalCellTriangulation2(c.x, 0, 0, Cell, tc, M, &Map);
        ASSERT_EQ(Map.Count(), int(c.Expected.size())) << c.Name;
        for (int i = 0; i < Map.Count(); i++) {
            EXPECT_EQ(Map[i], c.Expected[i]) << c.Name << " vertex " << i;
        }
    }
    // Six vertices went in and one found its edge already present.
    EXPECT_EQ(tc.Points.Count(), 5);
    // Cells with object-wide ids weld by the id, whatever their codes.
    VolumeObject Ids;
    // None of these codes name a common grid edge, so only the ids can join the two cells.
    VolumeCell *a = MeshedCell(Ids, 0, 0, 0, {Code(8, 1, 1, 0), Code(8, 2, 1, 0)});
    VolumeCell *b = MeshedCell(Ids, 5, 5, 5, {Code(1, 1, 1, 0)});
    for (VolumeCell *c : {a, b}) {
        c->Attrib->Links = new MeshInVCell;
    }
    a->Attrib->Links->GlobalIds.Add(0x80000007u);
    a->Attrib->Links->GlobalIds.Add(0x80000008u);
    b->Attrib->Links->GlobalIds.Add(0x80000008u);
    // A fresh context, so that indices start at 0 again.
    TriangulationContext ti;
    DynArray<int, 15> Map;
    Ids.AddGlobalCellTriangulation2(0, 0, 0, a, ti, M, &Map);
    Ids.AddGlobalCellTriangulation2(5, 5, 5, b, ti, M, &Map);
    // The map is extended by each call, not restarted: two entries from the first cell, then one
    // from the second. Map[2] is therefore b's vertex, whose id 0x80000008 was placed as point 1
    // by a.
    ASSERT_EQ(Map.Count(), 3);
    EXPECT_EQ(Map[2], 1);
    EXPECT_EQ(ti.Points.Count(), 2);
}

TEST_F(Welding, MirroringMatrixReversesOrderAndWinding) {
    VolumeObject o;
    VolumeCell *Cell = MeshedCell(o, 2, 0, 0, {Inner, Inner, Inner, Inner}, {0, 1, 2, 0, 2, 3});
    for (int i = 0; i < 4; i++) {
        // Distinct points replace the common one, so that the change of sign in x can be checked
        // vertex by vertex.
        Cell->Attrib->Verts[i].Pos = comms::cVec3(float(i), float(i * i), 1);
    }
    TriangulationContext Plain, Mirrored;
    comms::cMat4 I = comms::cMat4::Identity;
    comms::cMat4 Mirror = comms::cMat4::Identity;
    // Negating one axis makes the determinant negative. Such a matrix turns triangles inside out
    // unless their corner order is reversed too.
    Mirror.m[0][0] = -1;
    o.AddGlobalCellTriangulation2(2, 0, 0, Cell, Plain, I, nullptr);
    o.AddGlobalCellTriangulation2(2, 0, 0, Cell, Mirrored, Mirror, nullptr);
    ASSERT_EQ(Plain.Tris.Count(), 6);
    ASSERT_EQ(Mirrored.Tris.Count(), 6);
    for (int i = 0; i < 6; i++) {
        // The whole index list runs backwards, triangles as well as corners: 0 1 2, 0 2 3 becomes
        // 3 2 0, 2 1 0. The points themselves keep their numbers, as the next loop relies on.
        EXPECT_EQ(Mirrored.Tris[i], Plain.Tris[5 - i]) << i;
    }
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(Mirrored.Points[i].x, -Plain.Points[i].x);
    }
    // A corner index past the cell's vertices drops its triangle only.
    Cell->Attrib->Faces.Add(0);
    Cell->Attrib->Faces.Add(1);
    Cell->Attrib->Faces.Add(9);
    TriangulationContext Bad;
    o.AddGlobalCellTriangulation2(2, 0, 0, Cell, Bad, I, nullptr);
    // The third triangle names corner 9 where the cell has four vertices; the two before it
    // survive.
    EXPECT_EQ(Bad.TriCount(), 2);
}

TEST_F(Welding, ClustersAreEdgeConnectedParts) {
    struct Case {
        const char *Name;
        int Points;
        std::vector<int> Tris;
        // Part number of each point, from 0 in order of discovery; -1 for a point that no triangle
        // uses, such as point 5 of the first case.
        std::vector<int> Expected;
    };
    const Case Cases[] = {
        {"two fans touching at vertex 2: the later part wins it", 6, {0, 1, 2, 2, 3, 4}, {0, 0, 1, 1, 1, -1}},
        {"two triangles over an edge are one part", 4, {0, 1, 2, 2, 1, 3}, {0, 0, 0, 0}},
        {"no triangles", 2, {}, {-1, -1}},
    };
    for (const Case &c : Cases) {
        TriangulationContext tc;
        for (int i = 0; i < c.Points; i++) {
            tc.Points.Add(comms::cVec3(float(i), float(i % 2), 0));
        }
        // Tris is a flat list, three point indices to a triangle.
        for (int v : c.Tris) {
            tc.Tris.Add(v);
        }
        tc.SetupClusters();
        ASSERT_EQ(tc.ClusterIds.Count(), c.Points) << c.Name;
        for (int i = 0; i < c.Points; i++) {
            EXPECT_EQ(tc.ClusterIds[i], c.Expected[i]) << c.Name << " vertex " << i;
        }
    }
}

TEST_F(Welding, UniformObjectConvertsToNothing) {
    VolumeObject o;
    VolumeCell *c = o.GetCell(0, 0, 0, true, false, false);
    ASSERT_NE(c, nullptr);
    // Full value throughout and only the inside flag: the surface does not cross the cell, so
    // there is nothing to mesh.
    c->Uniform = 65535;
    c->Flags = VolumeCell::HasInside;
    comms::cMeshConatainer Out;
    // The result is 0 and the container stays as it was, without even the material and UV set that
    // a successful export adds.
    EXPECT_EQ(o.ToRawMesh(false, true, &Out, comms::cMat4::Identity, false, 0), 0);
    EXPECT_EQ(Out.Surfaces.Count(), 0);
    EXPECT_EQ(Out.UVSets.Count(), 0);
    EXPECT_EQ(Out.Polys.Count(), 0);
    EXPECT_EQ(Out.Objects.Count(), 0);
}

TEST_F(Welding, ExportOfSeveralVisibleObjectsNumbersPositionsOnwards) {
    VolumeObject a, b;
    FillField(a, -12, 12, [](int x, int y, int z) { return BallValue(x, y, z, 0.2f, 0.1f, 0.3f, 9); });
    FillField(b, -8, 8, [](int x, int y, int z) { return BallValue(x, y, z, 0.1f, 0.3f, 0.2f, 6); });
    MeshAll(a);
    MeshAll(b);
    // Serves only as a non-null key for the comparison in LayerName. It is static because a lambda
    // without captures can still reach it, and the hook takes no capturing one.
    static VoxTreeBranch *const NodeB = reinterpret_cast<VoxTreeBranch *>(uintptr_t(16));
    cVoxelMesh_Services::LayerName = [](VoxTreeBranch *n) { return n == NodeB ? "Second" : "?"; };
    comms::cMat4 Shift = comms::cMat4::Identity;
    Shift.m[3][0] = 100;
    // The entry without a node is named "Mesh"; had it gone through the LayerName hook, it would
    // have come out as "?".
    VORenderQueue::LastVisTree.Add({nullptr, &a, comms::cMat4::Identity, comms::cMat4::Identity});
    VORenderQueue::LastVisTree.Add({NodeB, &b, Shift, comms::cMat4::Identity});
    TriangulationContext ta, tb;
    // Separate welds give the point and triangle counts that the joint export must add up to.
    a.PerformGlobalTriangulation(ta);
    b.PerformGlobalTriangulation(tb);

    comms::cMeshConatainer Out;
    // With false as second argument the export walks LastVisTree, so b appears although the call
    // is made on a.
    ASSERT_EQ(a.ToRawMesh(false, false, &Out, comms::cMat4::Identity, false, 0), 1);
    ASSERT_EQ(Out.Surfaces.Count(), 1);
    EXPECT_STREQ(Out.Surfaces[0].Name.ToCharPtr(), "VoxMtl");
    ASSERT_EQ(Out.UVSets.Count(), 1);
    EXPECT_STREQ(Out.UVSets[0].Name.ToCharPtr(), "Voxels");
    ASSERT_EQ(Out.Objects.Count(), 2);
    EXPECT_STREQ(Out.Objects[0].Name.ToCharPtr(), "Mesh");
    EXPECT_STREQ(Out.Objects[1].Name.ToCharPtr(), "Second");
    ASSERT_EQ(Out.Positions.Count(), ta.Points.Count() + tb.Points.Count());
    EXPECT_EQ(Out.GetPolyCount(), ta.TriCount() + tb.TriCount());
    // A triangle takes four rows: a head with corner count, material and object, then one row per
    // corner with the position index first.
    for (int h = 0; h < Out.Polys.Count(); h += 4) {
        const int Obj = Out.Polys[h][2];
        for (int k = 1; k <= 3; k++) {
            const int p = Out.Polys[h + k][0];
            // The second object's indices start after the first object's points; an index below
            // that bound would tie its triangles to the wrong object.
            EXPECT_EQ(p >= ta.Points.Count(), Obj == 1);
            EXPECT_EQ(Out.Polys[h + k][1], -1);
            EXPECT_EQ(Out.Polys[h + k][2], -1);
        }
    }
    // The second object was filled from -8 to 8 and is moved by 100 in x, so its points lie near
    // 92 or beyond, while the first object's stay within about 12.
    EXPECT_GT(Out.Positions[ta.Points.Count()].x, 80) << "the second entry's placement";
    EXPECT_TRUE(TrianglesValid(Out));
}

TEST_F(Welding, ReducedExportEndsWithASecondMaterialAndRemembersThePercentage) {
    VolumeObject o;
    FillField(o, -14, 14, [](int x, int y, int z) { return BallValue(x, y, z, 0.2f, 0.1f, 0.3f, 11); });
    MeshAll(o);
    static std::vector<float> Offered;
    Offered.clear();
    // Records the percentage on offer before overwriting it, then returns 1 to accept. The list is
    // static so that this lambda can do without captures.
    cVoxelMesh_Services::AskParams = [](const char *, BaseClass *, void (*)(int)) {
        Offered.push_back(DecParams.ReductionPercent);
        DecParams.ReductionPercent = 40;
        return 1;
    };
    TriangulationContext tc;
    o.PerformGlobalTriangulation(tc);
    // The second round shows that the accepted value is kept in DecParams: the first offer is 50,
    // the second is the 40 set in round one.
    for (int Round = 0; Round < 2; Round++) {
        comms::cMeshConatainer Out;
        // A last argument of 0 means that the percentage is asked for; the 10 passed further down
        // is used directly.
        ASSERT_EQ(o.ToRawMesh(true, true, &Out, comms::cMat4::Identity, true, 0), 1);
        ASSERT_EQ(Out.Surfaces.Count(), 2);
        EXPECT_STREQ(Out.Surfaces[0].Name.ToCharPtr(), "VoxMtl");
        EXPECT_STREQ(Out.Surfaces[1].Name.ToCharPtr(), "VoxMtl");
        ASSERT_EQ(Out.Objects.Count(), 1);
        EXPECT_STREQ(Out.Objects[0].Name.ToCharPtr(), "Mesh");
        const int Removed = tc.TriCount() - Out.GetPolyCount();
        // On a closed surface an edge collapse takes away two triangles, so the target is counted
        // in whole collapses. With 1002 triangles, 501 * 0.4 = 200.4 is cut to 200 collapses,
        // which remove 400.
        EXPECT_EQ(Removed, 2 * int(double(tc.TriCount() / 2) * 0.4)) << "every collapse removes two";
        for (int h = 0; h < Out.Polys.Count(); h += 4) {
            // The added second material is listed but no polygon refers to it.
            ASSERT_EQ(Out.Polys[h][1], 0) << "the first material";
        }
        EXPECT_TRUE(TrianglesValid(Out));
    }
    ASSERT_EQ(Offered.size(), 2u);
    EXPECT_FLOAT_EQ(Offered[0], 50);
    EXPECT_FLOAT_EQ(Offered[1], 40);
    // A given percentage reduces without asking.
    comms::cMeshConatainer Out;
    ASSERT_EQ(o.ToRawMesh(false, true, &Out, comms::cMat4::Identity, true, 10), 1);
    EXPECT_EQ(Offered.size(), 2u);
    EXPECT_EQ(tc.TriCount() - Out.GetPolyCount(), 2 * int(double(tc.TriCount() / 2) * 0.1f));
    // Cancelling writes the surface unreduced.
    cVoxelMesh_Services::AskParams = [](const char *, BaseClass *, void (*)(int)) { return 2; };
    // 2 is the answer for cancel, in contrast to the 1 returned above.
    comms::cMeshConatainer Whole;
    ASSERT_EQ(o.ToRawMesh(false, true, &Whole, comms::cMat4::Identity, true, 0), 1);
    EXPECT_EQ(Whole.GetPolyCount(), tc.TriCount());
}

TEST_F(Welding, BarLongerThanSixteenBitsWeldsIntoOneClosedBar) {
    VolumeObject o;
    // Carried from voxel to voxel, as consecutive values mostly fall into the same cell.
    VOCellCash c;
    constexpr int Length = 70000;
    for (int x = 0; x <= Length; x++) {
        o.SetPreciseValue(x, 0, 0, 65535, c);
    }
    MeshAll(o);
    static int Reports;
    Reports = 0;
    // Installed after MeshAll, so only the weld and the export below are counted.
    cVoxel_Services::ShowProgress = [](int, int) { Reports++; };
    TriangulationContext tc;
    o.PerformGlobalTriangulation(tc);
    // Guards the next check, which an empty mesh would pass.
    ASSERT_GT(tc.TriCount(), 4 * Length);
    EXPECT_TRUE(Closed(tc));
    // Together with the single part found below, 2 means one sphere-like surface. A bar folded
    // back onto itself by 16-bit keys would fail here or in Closed.
    EXPECT_EQ(Euler(tc), 2);
    tc.SetupClusters();
    EXPECT_EQ(*std::max_element(tc.ClusterIds.ToPtr(), tc.ClusterIds.ToPtr() + tc.ClusterIds.Count()), 0);
    float MaxX = 0;
    for (int i = 0; i < tc.Points.Count(); i++) {
        MaxX = std::max(MaxX, tc.Points[i].x);
    }
    // The surface lies half a voxel past the last filled one, at 70,000.5. Floats of this size are
    // 1/128 apart, so the tolerance allows little more than one step.
    EXPECT_NEAR(MaxX, Length + 0.5f, 0.01f);
    comms::cMeshConatainer Out;
    ASSERT_EQ(o.ToRawMesh(false, true, &Out, comms::cMat4::Identity, false, 0), 1);
    EXPECT_EQ(Out.Positions.Count(), tc.Points.Count());
    EXPECT_GT(Reports, 0) << "progress every 20,000 cell vertices";
}

namespace {

// The whole-object weld as one cell after another in hash order through
// AddGlobalCellTriangulation2, bucket count and emptying as PerformGlobalTriangulation does them:
// the reference for its numbering and storage.
void WeldCellByCell(VolumeObject &o, TriangulationContext &tc) {
    // Summed in 64 bits; the bucket count is clamped only when it is narrowed to int.
    int64_t Vertices = 0, Guess = 0;
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        const VolumeCell *Cell = r->value;
        if (Cell->Attrib != nullptr) {
            Vertices += Cell->Attrib->Verts.Count();
        }
        const uint8_t Both = VolumeCell::HasOutside | VolumeCell::HasInside;
        // Cells with both flags are crossed by the surface and count as 160 vertices each. The
        // guess is used only when no cell has a mesh yet.
        Guess += (Cell->Flags & Both) == Both ? 160 : 0;
    }
    // The size can be chosen only before the table exists, so a reused context keeps its earlier
    // one. 10,000 vertices give 10,000 / 2 + 500 = 5,500 buckets.
    if (tc.EdgeVerts.table == nullptr) {
        tc.EdgeVerts.hash_size = int(std::min<int64_t>((Vertices != 0 ? Vertices : Guess) / 2 + 500, INT_MAX / 2));
    }
    tc.EdgeVerts.fast_reset();
    tc.Points.Clear();
    tc.Tris.Clear();
    comms::cMat4 M = o.Transform;
    // Starts the walk anew; the first loop has left the iterator at its end.
    c = hash_context();
    while (auto *r = o.Cells.next_key(c)) {
        // The casts bring negative cell coordinates back as signed numbers.
        o.AddGlobalCellTriangulation2(int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3), r->value, tc, M,
                                      nullptr);
    }
}

void ShapeObject(VolumeObject &o, const Shape &s) {
    FillField(o, -s.Extent, s.Extent, s.F);
    MeshAll(o);
}

// Cells made by hand: a grid edge in three cells and twice in one cell, a corner past the
// vertices, a cell without a mesh, one with fewer ids than vertices, negative cell
// coordinates and a mesh larger than the per-cell stack map.
void HandMadeCells(VolumeObject &o) {
    // Vertices 0 and 2 share a grid edge, so the first triangle ends up with two equal corners;
    // the last one names corner 9 of four. Each cell has its own x position, which makes visible
    // whose point was stored for a shared edge.
    MeshedCell(o, 0, 0, 0, {Code(8, 3, 4, 1), Inner, Code(8, 3, 4, 1), Code(8, 8, 8, 2)}, {0, 1, 2, 1, 3, 0, 0, 1, 9},
               {1, 0, 0});
    // Both codes name edges of cell 0 seen from the other side: corner (8, 3, 4) along axis 1 and
    // corner (8, 8, 8) along axis 2. The latter returns in cell (1, 1, 0) as Code(0, 0, 8, 2).
    MeshedCell(o, 1, 0, 0, {Code(0, 3, 4, 1), Code(0, 8, 8, 2), Inner}, {0, 1, 2}, {2, 0, 0});
    MeshedCell(o, 1, 1, 0, {Inner, Code(0, 0, 8, 2)}, {1, 0, 1}, {3, 0, 0});
    ASSERT_NE(o.GetCell(3, 3, 3, true, false, false), nullptr);
    VolumeCell *Ids = MeshedCell(o, 0, 1, 0, {Code(8, 0, 8, 2), Code(8, 8, 0, 0), Code(0, 0, 0, 0)}, {0, 1, 2},
                                 {4, 0, 0});
    Ids->Attrib->Links = new MeshInVCell;
    // Two ids for three vertices, equal but for bit 31, which must not be lost in the comparison;
    // the third vertex has none.
    Ids->Attrib->Links->GlobalIds.Add(0x80000005u);
    Ids->Attrib->Links->GlobalIds.Add(0x00000005u);
    MeshedCell(o, -1, -1, -1, {Code(8, 8, 8, 0), Code(8, 8, 8, 1), Code(8, 8, 8, 2)}, {2, 1, 0}, {5, 0, 0});
    VolumeCell *Big = MeshedCell(o, 2, 0, 0, {}, {}, {6, 0, 0});
    for (int i = 0; i < 600; i++) {
        // Every third vertex lies on a grid edge, with y = 0, 3 or 6 only, so 200 vertices share
        // three edges and the other 400 stay separate.
        Big->Attrib->Verts.Add(MCVertex{{float(i), 1, 2}, {0, 0, 1}, i % 3 == 0 ? Code(0, i % 9, 4, 1) : Inner, 0});
    }
    // The bound keeps i + 2 within the 600 vertices; the middle corner runs down from the far end,
    // so triangles span the whole cell.
    for (int i = 0; i + 2 < 600; i += 7) {
        for (int k : {i, 599 - i, i + 2}) {
            Big->Attrib->Faces.Add(uint16_t(k));
        }
    }
}

} // namespace

TEST(WholeObjectWeld, NumbersAndStoresAsTheCellByCellWeld) {
    // The scale factors multiply to -1.5, so this placement mirrors, and their unequal sizes show
    // if an axis is mixed up.
    comms::cMat4 Placed = comms::cMat4::Scaling(-1.5f, 2, 0.5f) * comms::cMat4::Translation(10, -20, 30);
    struct Case {
        const char *Name;
        std::function<void(VolumeObject &)> Build;
    };
    const Case Cases[] = {
        {"sphere", [](VolumeObject &o) { ShapeObject(o, Shapes[0]); }},
        {"torus", [](VolumeObject &o) { ShapeObject(o, Shapes[1]); }},
        {"noise blob", [](VolumeObject &o) { ShapeObject(o, Shapes[2]); }},
        {"blob under a mirroring matrix: triangles reversed",
         [&](VolumeObject &o) {
             ShapeObject(o, Shapes[2]);
             o.SetTransform(Placed);
         }},
        {"sphere keyed by object-wide vertex ids",
         [](VolumeObject &o) {
             ShapeObject(o, Shapes[0]);
             o.CreateIndexedStructure();
         }},
        {"hand-made cells", HandMadeCells},
        {"inner vertices only: no bucket table",
         [](VolumeObject &o) { MeshedCell(o, 0, 0, 0, {Inner, Inner, Inner}, {0, 1, 2}); }},
        {"no cells", [](VolumeObject &) {}},
    };
    // Welding into a fresh context and into one that held another object before: the
    // vertex-key hash keeps its buckets and records from the earlier weld.
    VolumeObject Earlier;
    ShapeObject(Earlier, Shapes[1]);
    for (const Case &c : Cases) {
        VolumeObject o;
        c.Build(o);
        for (bool Reused : {false, true}) {
            TriangulationContext Ours, Reference;
            if (Reused) {
                Earlier.PerformGlobalTriangulation(Ours);
                WeldCellByCell(Earlier, Reference);
                // Asserted first, so that a later difference can be put down to the second weld
                // and not to a context that already differed.
                ASSERT_EQ(ContextDigest(Ours), ContextDigest(Reference)) << c.Name << ", the earlier weld";
            }
            o.PerformGlobalTriangulation(Ours);
            WeldCellByCell(o, Reference);
            EXPECT_EQ(Ours.Points.Count(), Reference.Points.Count()) << c.Name;
            EXPECT_EQ(Ours.Tris.Count(), Reference.Tris.Count()) << c.Name;
            // The digest also covers the vertex-key hash, which is why both contexts need the same
            // history of welds.
            EXPECT_EQ(ContextDigest(Ours), ContextDigest(Reference)) << c.Name << (Reused ? ", reused" : ", fresh");
            // Points and triangles only: the same arrays, byte for byte, and no vertex-key records.
            TriangulationContext Bare;
            // Has to be set before the first weld, including the earlier object's.
            Bare.PointsOnly = true;
            if (Reused) {
                Earlier.PerformGlobalTriangulation(Bare);
            }
            o.PerformGlobalTriangulation(Bare);
            ASSERT_EQ(Bare.Points.Count(), Reference.Points.Count()) << c.Name;
            ASSERT_EQ(Bare.Tris.Count(), Reference.Tris.Count()) << c.Name;
            // The count is tested first because memcmp must not be given null pointers, even for
            // zero bytes.
            EXPECT_TRUE(Reference.Points.Count() == 0 ||
                        std::memcmp(Bare.Points.ToPtr(), Reference.Points.ToPtr(),
                                    sizeof(comms::cVec3) * size_t(Reference.Points.Count())) == 0)
                << c.Name;
            EXPECT_TRUE(Reference.Tris.Count() == 0 ||
                        std::memcmp(Bare.Tris.ToPtr(), Reference.Tris.ToPtr(),
                                    sizeof(int) * size_t(Reference.Tris.Count())) == 0)
                << c.Name;
            EXPECT_EQ(Bare.EdgeVerts.elem_count(), 0) << c.Name;
        }
    }
}

TEST(WholeObjectWeld, NumberingOfTheTestShapesIsPinned) {
    // Digests of the vertex numbering, the triangles and the vertex-key hash, taken from the
    // weld that ran one cell after another on the calling thread.
    const uint64_t Pinned[] = {15559327402410583244ull, 3645914258474320569ull, 1860776008702230305ull};
    // Pinned follows the order of Shapes. Unlike the comparison above, fixed values also notice a
    // change that alters both ways of welding alike.
    for (int s = 0; s < 3; s++) {
        VolumeObject o;
        ShapeObject(o, Shapes[s]);
        TriangulationContext tc;
        o.PerformGlobalTriangulation(tc);
        EXPECT_EQ(ContextDigest(tc, false), Pinned[s]) << Shapes[s].Name;
    }
}

TEST(WholeObjectWeld, OutOfMemoryLeavesTheContextEmptyWithOneLogLine) {
    // Static so that the hooks, which are lambdas without captures, can read and count.
    static size_t Limit;
    static int WeldLines;
    // These hooks apply to the whole process and no fixture resets them here, so the old ones are
    // kept for the end of the test.
    const auto Log = comms::cCoreHooks::LogLine;
    const auto Box = comms::cCoreHooks::ShowMessageBox;
    const auto Save = comms::cCoreHooks::SaveOnCrash;
    const auto Malloc = ExSystemHeap::Malloc;
    comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *Line) {
        WeldLines += std::strstr(Line, "Welded surface") != nullptr;
    };
    comms::cCoreHooks::ShowMessageBox = [](const char *, const char *, int) { return 1; };
    comms::cCoreHooks::SaveOnCrash = [] {};
    // Raised before the allocator hook goes in; at its initial 0 the hook would refuse every
    // request.
    Limit = SIZE_MAX;
    ExSystemHeap::Malloc = [](size_t Size) { return Size > Limit ? nullptr : std::malloc(Size); };
    ExResetForTests();

    VolumeObject o;
    ShapeObject(o, Shapes[0]);
    TriangulationContext tc;
    // A first weld with ample memory fills the context, so the emptiness checked below must come
    // from the failed weld clearing it.
    o.PerformGlobalTriangulation(tc);
    ASSERT_GT(tc.TriCount(), 0);
    // The points of the sphere need more than 64 KB.
    Limit = 65536;
    WeldLines = 0;
    // Only single requests above the limit are refused, so smaller ones still succeed and the
    // failure strikes partway through the weld.
    o.PerformGlobalTriangulation(tc);
    Limit = SIZE_MAX;
    EXPECT_EQ(WeldLines, 1);
    EXPECT_EQ(tc.Points.Count(), 0);
    EXPECT_EQ(tc.Tris.Count(), 0);
    hash_context Scan;
    // A scan from a fresh iterator finds nothing at once, so no key is left pointing at a point
    // that is gone.
    EXPECT_EQ(tc.EdgeVerts.next(Scan), nullptr) << "no vertex key left";

    ExResetForTests();
    ExSystemHeap::Malloc = Malloc;
    comms::cCoreHooks::LogLine = Log;
    comms::cCoreHooks::ShowMessageBox = Box;
    comms::cCoreHooks::SaveOnCrash = Save;
}
