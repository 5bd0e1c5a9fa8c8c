/*
 * Tests how a mesh is hit by rays, how points are projected onto it, and how the nearest surface
 * point, bounding volumes and texture-space picks are found. Expected values come from flat quads
 * and grids small enough to work out by hand, or from a slower search that tries the faces one by
 * one and must agree exactly with the indexed one. View, voxel and stroke-backup answers are
 * supplied through replaced service hooks, which the fixtures reset around each test. Searches
 * that use an index need it built first, by PutFacesInCells for the cells and UV buckets or by
 * CreateOcScan for the ray grid.
 */
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RayQueries.h"
#include "tests/app/paintmesh/MeshBuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using comms::cVec2;
using comms::cVec3;
using comms::cVec4;
using meshbuild::Corner;
using meshbuild::Face;

namespace {

// The largest finite float, which both closest-point searches return as the distance when they
// find nothing; it is compared exactly.
constexpr float Miss = 3.4028235e38f;

// A unit quad at height z (corners at x, y in {0, 1}); Up chooses the winding (normal +z).
unsigned int QuadAt(PolyMesh &m, float z, bool Up) {
    unsigned int c[4];
    const float xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; i++) {
        // Texture coordinates equal x and y, so a pick's texture point can be checked against the
        // place the ray was aimed at.
        c[i] = Corner(m, unsigned(m.AddVertexPos(cVec3(xy[i][0], xy[i][1], z))), xy[i][0], xy[i][1]);
    }
    // Both windings start at c[0]; reversing the other three turns the normal to -z and keeps the
    // same first corner.
    return Up ? Face(m, {c[0], c[1], c[2], c[3]}) : Face(m, {c[0], c[3], c[2], c[1]});
}

// Hooks are reset before a test as well as after it, so a test begins with the defaults even if
// something else left a hook set.
struct PickFixture : ::testing::Test {
    void SetUp() override { cPick_Services::ResetAll(); }
    void TearDown() override { cPick_Services::ResetAll(); }
    PolyMesh m;
};

} // namespace

// The face-local square: c0 (0, 0), c1 (1, 0), c2 (1, 1), c3 (0, 1). On the unit quad it is
// the hit's own x, y in both fan triangles; the closing entry adds no third triangle.
TEST_F(PickFixture, PickPolyFaceLocalAndSides) {
    const unsigned int f = QuadAt(m, 0, true);
    // The fan splits the square along the diagonal from c0 to c2. The first and third points lie
    // below it, in triangle c0 c1 c2, the others above it, in c0 c2 c3, so both triangles are
    // tried.
    const cVec2 At[] = {{0.75f, 0.25f}, {0.25f, 0.75f}, {0.5f, 0.1f}, {0.1f, 0.9f}};
    for (const cVec2 &p : At) {
        cVec3 Hit;
        cVec2 Local, Tex;
        cVec3 N;
        // The result is 1 when the ray runs along the face normal, here +z for both, -1 when it
        // runs against it and the other side is allowed, and 0 for no hit.
        ASSERT_EQ(m.PickPoly(cVec3(p.x, p.y, -1), cVec3(0, 0, 1), Hit, f, &Local, &Tex, &N, false), 1);
        EXPECT_NEAR(Local.x, p.x, 1e-5f);
        EXPECT_NEAR(Local.y, p.y, 1e-5f);
        EXPECT_NEAR(Tex.x, p.x, 1e-5f);
        EXPECT_NEAR(Tex.y, p.y, 1e-5f);
        EXPECT_NEAR((Hit - cVec3(p.x, p.y, 0)).Length(), 0, 1e-5f);
    }
    cVec3 Hit(9, 9, 9);
    EXPECT_EQ(m.PickPoly(cVec3(0.5f, 0.5f, 1), cVec3(0, 0, -1), Hit, f, nullptr, nullptr, nullptr, false), 0)
        << "from the other side without allowOtherSide";
    EXPECT_EQ(Hit, cVec3(9, 9, 9)) << "no output on a miss";
    EXPECT_EQ(m.PickPoly(cVec3(0.5f, 0.5f, 1), cVec3(0, 0, -1), Hit, f, nullptr, nullptr, nullptr, true), -1);
    EXPECT_EQ(m.PickPoly(cVec3(2, 2, 1), cVec3(0, 0, -1), Hit, f, nullptr, nullptr, nullptr, true), 0);
    EXPECT_EQ(m.PickPoly(cVec3(2, 2, 1), cVec3(0, 0, -1), Hit, 99, nullptr, nullptr, nullptr, true), 0)
        << "a face beyond the mesh";
}

// Plain mode returns the nearest front hit within the range. Window mode looks deeper: it takes
// the farthest front hit that does not lie behind a back-face hit, subject to its own limits, the
// last two arguments.
TEST_F(PickFixture, ScanRayInArrayModes) {
    // The ray goes down from z = 0: front faces (normal along the ray) at depths 1, 2, 4 and a
    // back face at 3.
    DynArray<int, 15> List;
    List.Add(int(QuadAt(m, -1, false)));
    List.Add(int(QuadAt(m, -2, false)));
    List.Add(int(QuadAt(m, -3, true)));
    List.Add(int(QuadAt(m, -4, false)));
    const cVec3 O(0.5f, 0.5f, 0), D(0, 0, -1);
    cVec3 p;
    unsigned int f = 77;
    ASSERT_TRUE(m.ScanRayInArray(O, D, p, f, nullptr, List, false, nullptr, nullptr, 1e20f, 30, 30));
    EXPECT_EQ(f, 0u) << "plain mode: the nearest";
    ASSERT_TRUE(m.ScanRayInArray(O, D, p, f, nullptr, List, true, nullptr, nullptr, 1e20f, 30, 30));
    EXPECT_EQ(f, 1u) << "window: the other-side hit at 3 rejects 4; 2 wins over 1";
    EXPECT_NEAR(p.z, -2, 1e-6f);
    // With the last limit at 1.5 the face at depth 2 is out of reach, so depth 1 is the deepest
    // one left.
    ASSERT_TRUE(m.ScanRayInArray(O, D, p, f, nullptr, List, true, nullptr, nullptr, 1e20f, 30, 1.5f));
    EXPECT_EQ(f, 0u) << "the front limit";
    // With the faces at depths 1 and 2 hidden, the one at 4 is still rejected by the back face at
    // 3, so window mode finds nothing and must leave f at 77.
    m.Faces[1].Visible = 0;
    m.Faces[0].Visible = 0;
    f = 77;
    EXPECT_FALSE(m.ScanRayInArray(O, D, p, f, nullptr, List, true, nullptr, nullptr, 1e20f, 30, 30))
        << "hidden faces are skipped in window mode";
    EXPECT_EQ(f, 77u);
    ASSERT_TRUE(m.ScanRayInArray(O, D, p, f, nullptr, List, false, nullptr, nullptr, 1e20f, 30, 30));
    EXPECT_EQ(f, 0u) << "but not in plain mode";
    EXPECT_FALSE(m.ScanRayInArray(O, D, p, f, nullptr, List, false, nullptr, nullptr, 0.5f, 30, 30))
        << "plain mode's range";
}

// Faces lie at depths 1 to 10 in list order. Window mode prefers the deepest, so without a limit
// the answer would be face 9; face 7, at depth 8, is the deepest of the first eight.
TEST_F(PickFixture, WindowModeKeepsEightCandidates) {
    DynArray<int, 15> List;
    for (int k = 1; k <= 10; k++) {
        List.Add(int(QuadAt(m, -float(k), false)));
    }
    const cVec3 O(0.5f, 0.5f, 0), D(0, 0, -1);
    cVec3 p;
    unsigned int f = 0;
    ASSERT_TRUE(m.ScanRayInArray(O, D, p, f, nullptr, List, true, nullptr, nullptr, 1e20f, 30, 30));
    EXPECT_EQ(f, 7u) << "the ninth and tenth are dropped";
}

// Both search paths, from just above the surface looking away from it.
TEST_F(PickFixture, PutPointOnSurfaceCountsBothSides) {
    // Cells are 0.5 wide, so x = 1.3 is 2.6 cells: column 2, local 0.6. y = 0.6 is 1.2 cells: row
    // 1, local 0.2. With four faces in a row the face is 2 + 4 x 1 = 6.
    meshbuild::QuadGrid(m, 4, 4, 0.5f);
    m.PutFacesInCells();
    // The cells come first, because the projection goes through the ray grid once that exists.
    for (bool Grid : {false, true}) {
        if (Grid) {
            m.CreateOcScan();
            ASSERT_TRUE(m.RayScanGrid.Valid());
        }
        unsigned int f = 1234;
        cVec2 Local(-1, -1);
        // The point is 0.01 above the surface and the direction leads away from it, so the hit has
        // to come from searching the opposite way too. The direction has length 5, and callers
        // need not normalize it.
        const cVec3 q = m.PutPointOnSurface(cVec3(1.3f, 0.6f, 0.01f), cVec3(0, 0, 5), f, &Local, false, false, false);
        EXPECT_NEAR((q - cVec3(1.3f, 0.6f, 0)).Length(), 0, 1e-5f) << (Grid ? "grid" : "cells");
        EXPECT_EQ(f, 2u + 4u * 1u);
        EXPECT_NEAR(Local.x, 0.6f, 1e-4f);
        EXPECT_NEAR(Local.y, 0.2f, 1e-4f);
    }
}

TEST_F(PickFixture, PutPointOnSurfaceMissAndVoxels) {
    meshbuild::QuadGrid(m, 2, 2);
    m.PutFacesInCells();
    unsigned int f = 5;
    const cVec3 P(9, 9, 1);
    // The point lies well outside the 2 x 2 mesh. On a miss it comes back unchanged and the face
    // index keeps its incoming value.
    EXPECT_EQ(m.PutPointOnSurface(P, cVec3(0, 0, -1), f, nullptr, false, true, false), P) << "nothing met";
    EXPECT_EQ(f, 5u);
    // A voxel surface nearer than the mesh wins and is told by the face code; the last normal
    // survives the voxel scan.
    static cVec3 LastN;
    LastN = cVec3(0, 1, 0);
    cPick_Services::GetLastNormal = [] { return LastN; };
    cPick_Services::SetLastNormal = [](const cVec3 &n) { LastN = n; };
    cPick_Services::AllowScanThroughVolume = [] { return true; };
    // Stands for a voxel surface a quarter of a unit along the direction, against 1 for the mesh.
    // The expected z of 0.75 rather than 0.5 also shows that the direction of length 2 is
    // normalized before it gets here.
    cPick_Services::OcScanRayAll = [](cVec3 &p, const cVec3 &d, float) {
        // Spoils the last normal on purpose, so the check below proves that the projection put the
        // old one back.
        LastN = cVec3(1, 0, 0);
        p = p + d * 0.25f;
        return true;
    };
    // The incoming face value selects the code for a voxel hit: -3 comes back as -2, and 0 comes
    // back as -1.
    f = unsigned(-3);
    const cVec3 q = m.PutPointOnSurface(cVec3(0.5f, 0.5f, 1), cVec3(0, 0, -2), f, nullptr, false, true, false);
    EXPECT_NEAR((q - cVec3(0.5f, 0.5f, 0.75f)).Length(), 0, 1e-6f);
    EXPECT_EQ(f, unsigned(-2));
    EXPECT_EQ(LastN, cVec3(0, 1, 0));
    f = 0;
    m.PutPointOnSurface(cVec3(0.5f, 0.5f, 1), cVec3(0, 0, -2), f, nullptr, false, true, false);
    EXPECT_EQ(f, unsigned(-1));
}

// The cell walk reads pre-stroke positions.
TEST_F(PickFixture, PutPointOnSurfaceUsesTheStrokeBackup) {
    // The mesh itself stays at z = 0 while the hook reports -0.5, so the result tells which
    // positions were read.
    meshbuild::QuadGrid(m, 1, 1);
    m.PutFacesInCells();
    cPick_Services::BackupPosition = [](unsigned int v, cVec3 &p) {
        // Rows follow the vertex numbering of the grid, row by row, unlike the round-the-quad
        // order used in QuadAt.
        static const float xy[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        p = cVec3(xy[v][0], xy[v][1], -0.5f);
        return true;
    };
    unsigned int f = 0;
    const cVec3 q = m.PutPointOnSurface(cVec3(0.5f, 0.5f, 1), cVec3(0, 0, -1), f, nullptr, false, true, false);
    EXPECT_NEAR(q.z, -0.5f, 1e-6f);
}

// The grid must list each visible face under a ray through its middle and leave the hidden one
// out.
TEST_F(PickFixture, CreateOcScanCoversVisibleFaces) {
    meshbuild::QuadGrid(m, 8, 8);
    m.Faces[10].Visible = 0;
    static int Calls;
    // Reset by hand, since a static keeps its count if the test is run again in the same process.
    Calls = 0;
    cPick_Services::ShowProgress = [](int, int Total, const char *Text) {
        EXPECT_EQ(Total, 64);
        EXPECT_STREQ(Text, "OCTREE_PROGRESS");
        Calls++;
    };
    m.CreateOcScan();
    ASSERT_TRUE(m.RayScanGrid.Valid());
    EXPECT_EQ(m.RayScanGrid.Hash->hash_size, 64 + 20000);
    // Integer division: 64 / 3 gives 21 reports.
    EXPECT_EQ(Calls, 64 / 3) << "every third face";
    for (int f = 0; f < 64; f++) {
        // Straight above the middle of face f, with the column from f % 8 and the row from f / 8:
        // face 10 is aimed at from (2.5, 1.5).
        const cVec3 c(float(f % 8) + 0.5f, float(f / 8) + 0.5f, 1);
        DynArray<int, 15> List;
        m.RayScanGrid.Scan(c, cVec3(0, 0, -1), 20, 20, List, 1000000);
        bool Listed = false;
        // A scan may also return neighbours that share a grid cell, so the face is looked for in
        // the list instead of being expected alone.
        for (int i = 0; i < List.Count(); i++) {
            Listed = Listed || List[i] == f;
        }
        EXPECT_EQ(Listed, f != 10) << "face " << f;
    }
    m.ClearOcScan();
    EXPECT_FALSE(m.RayScanGrid.Valid());
}

TEST_F(PickFixture, ClosestPoint) {
    meshbuild::QuadGrid(m, 3, 3);
    // Queries are in scaled units, so the 3 x 3 grid spans 0 to 6. The nearest point to (7, -1) is
    // the corner (6, 0), one unit off on both axes, hence the square root of 2.
    m.ModelScale = 2.0f;
    struct Row {
        const char *Why;
        cVec3 P, Expect;
        float d;
    };
    const Row Rows[] = {
        {"above the inside", {1.5f, 2.5f, 4}, {1.5f, 2.5f, 0}, 4},
        {"beyond a corner of the scaled mesh", {7, -1, 0}, {6, 0, 0}, std::sqrt(2.0f)},
        {"farther than 100000", {3, 3, 200000}, {3, 3, 200000}, Miss},
    };
    for (const Row &r : Rows) {
        // Both searches overwrite their argument with the point found, so each needs its own copy
        // of the query.
        cVec3 p = r.P, q = r.P;
        EXPECT_FLOAT_EQ(m.FindClosestPointOnMesh(p), r.d) << r.Why;
        // A miss has no surface point to compare with; for that row just the distance and the
        // agreement of the two searches are checked.
        if (r.d != Miss) {
            EXPECT_NEAR((p - r.Expect).Length(), 0, 1e-5f) << r.Why;
        }
        EXPECT_EQ(m.FindClosestPointOnMeshLinear(q), r.d) << r.Why;
        EXPECT_EQ(p, q) << r.Why;
    }
}

TEST_F(PickFixture, BoundSpheres) {
    const unsigned int p0 = unsigned(m.AddVertexPos(cVec3(0, 0, 0)));
    const unsigned int p1 = unsigned(m.AddVertexPos(cVec3(2, 0, 0)));
    const unsigned int p2 = unsigned(m.AddVertexPos(cVec3(2, 2, 0)));
    const unsigned int p3 = unsigned(m.AddVertexPos(cVec3(0, 2, 0)));
    m.ModelScale = 10.0f; // the spheres are in stored units
    const unsigned int f = Face(m, {Corner(m, p0, 0, 0), Corner(m, p1, 1, 0), Corner(m, p2, 1, 1), Corner(m, p3, 0, 1)});
    // The quad is 2 x 2, so the centre is (1, 1, 0) and the radius half its diagonal, the square
    // root of 2. The scale of 10 must not enter.
    const cVec4 s = m.GetFaceBoundSphere(int(f));
    EXPECT_EQ(s, cVec4(1, 1, 0, std::sqrt(2.0f)));
    // The same face measured by its texture coordinates: a unit square, with centre (0.5, 0.5) and
    // half diagonal the square root of 0.5.
    const cVec4 t = m.GetFaceBoundSphereUV(int(f));
    EXPECT_EQ(t, cVec4(0.5f, 0.5f, 0, std::sqrt(0.5f)));
    // Value-initialized, so it has no corners to average; the result must be zeros and not a
    // division by a zero count.
    FaceInfo Empty{};
    m.Faces.Add(Empty);
    EXPECT_EQ(m.GetFaceBoundSphere(1), cVec4(0, 0, 0, 0)) << "a face with no corners";
    EXPECT_EQ(m.GetFaceBoundSphereUV(1), cVec4(0, 0, 0, 0));
}

// The indexed closest-point search answers exactly what the scan of every face answers.
TEST_F(PickFixture, ClosestPointMatchesTheScan) {
    // A fixed seed makes a failure repeatable with the same standard library.
    std::mt19937 Rng(3);
    std::uniform_real_distribution<float> U(-0.2f, 0.2f);
    meshbuild::QuadGrid(m, 12, 12, 0.25f);
    for (int i = 0; i < m.Positions.Count(); i++) {
        m.Positions[i].Pos.z = U(Rng);
    }
    // The mesh spans 0 to 3 in x and y, so queries from -2 to 5 fall over it as well as beyond its
    // edges and corners, and the shifted z puts them on both sides.
    std::uniform_real_distribution<float> Q(-2, 5);
    for (int k = 0; k < 200; k++) {
        cVec3 p(Q(Rng), Q(Rng), Q(Rng) - 1.5f), q = p;
        // Compared exactly, with no tolerance: the index may skip faces but must not change the
        // arithmetic or the choice between equal distances.
        EXPECT_EQ(m.FindClosestPointOnMesh(p), m.FindClosestPointOnMeshLinear(q));
        EXPECT_EQ(p, q);
    }
}

// Vertex baking projects along the corner normals onto the scene mesh.
// Equal distances go to the face the scan meets first; the tree follows changes of the
// geometry, the scale and the visibility.
TEST_F(PickFixture, ClosestPointTiesAndChanges) {
    // The query lies midway between quads at z = 1 and z = -1, so both are at distance 1 and the
    // order in which they were added decides. Swapping that order shows that the rule is not tied
    // to the upper or the lower one.
    for (bool UpperFirst : {true, false}) {
        PolyMesh t;
        QuadAt(t, UpperFirst ? 1.0f : -1.0f, true);
        QuadAt(t, UpperFirst ? -1.0f : 1.0f, true);
        cVec3 p(0.5f, 0.5f, 0);
        EXPECT_EQ(t.FindClosestPointOnMesh(p), 1.0f);
        EXPECT_EQ(p.z, UpperFirst ? 1.0f : -1.0f) << "the first face wins a tie";
    }
    QuadAt(m, 1, true);
    QuadAt(m, 3, true);
    struct Row {
        const char *Why;
        void (*Change)(PolyMesh &);
        float d;
    };
    // The changes add up on the same mesh: distance 1 at first, 0.5 once the near quad is moved,
    // 0.5 x 4 = 2 after scaling, and 3 x 4 = 12 when the near quad is hidden and the one at z = 3
    // is left.
    const Row Rows[] = {
        {"as built", [](PolyMesh &) {}, 1},
        {"a moved face after invalidation",
         [](PolyMesh &k) {
             // Writing positions directly needs the InvalidateFaceGeometry call that follows, just
             // as hiding a face needs GeoStamp raised. The scale change needs neither.
             for (int i = 0; i < 4; i++) k.Positions[i].Pos.z = 0.5f;
             k.InvalidateFaceGeometry(0, false, false);
         },
         0.5f},
        {"a new scale", [](PolyMesh &k) { k.ModelScale = 4; }, 2},
        {"a hidden face after the visibility refresh",
         [](PolyMesh &k) {
             k.Faces[0].Visible = 0;
             PolyMesh::GeoStamp++;
         },
         12},
    };
    for (const Row &r : Rows) {
        r.Change(m);
        // Both copies are made before either search, as each search moves its own.
        cVec3 p(0.5f, 0.5f, 0), q = p;
        EXPECT_EQ(m.FindClosestPointOnMesh(p), r.d) << r.Why;
        EXPECT_EQ(m.FindClosestPointOnMeshLinear(q), r.d) << r.Why;
        EXPECT_EQ(p, q) << r.Why;
    }
}

TEST_F(PickFixture, BakeMeshVerticesLandsOnTheSceneMesh) {
    // PMS is a global shared with other tests, so it is emptied here and again at the end.
    PMS.Clear(true);
    meshbuild::QuadGrid(PMS, 4, 4);
    PMS.PutFacesInCells();
    // The projector is global too. It is put back straight after the bake, before any check.
    const auto Saved = BakeSurfaceProjector;
    BakeSurfaceProjector = ProjectOntoScene;
    QuadAt(m, 0.25f, false);
    for (int p = 0; p < 4; p++) {
        m.AddVertexN(cVec3(0, 0, 1));
    }
    m.BakeMeshVertices();
    BakeSurfaceProjector = Saved;
    for (int p = 0; p < 4; p++) {
        // The quad starts 0.25 above the scene grid at z = 0, and the bake must bring its vertices
        // down onto that grid.
        EXPECT_NEAR(m.Positions[p].Pos.z, 0.0f, 1e-6f) << "vertex " << p;
    }
    PMS.Clear(true);
}

// Only boxes marked invalid are recomputed: fine ones from the pre-stroke corner positions,
// then coarse ones from their fine cells.
TEST_F(PickFixture, RefreshCellBoxesOnlyInvalidOnes) {
    meshbuild::QuadGrid(m, 1, 1);
    m.ModelScale = 2.0f;
    m.PutFacesInCells();
    ASSERT_EQ(m.CellBoxes.elem_count(), 1);
    ASSERT_EQ(m.CoarseCellBoxes.elem_count(), 1);
    // The references stay in use across both refreshes, which change the box and its flag in
    // place.
    ValidAABB &Fine = *m.CellBoxes.elem(0);
    ValidAABB &Coarse = *m.CoarseCellBoxes.elem(0);
    // Returning false means that the vertex has no saved position, and its current one is used.
    cPick_Services::BackupPosition = [](unsigned int v, cVec3 &p) {
        if (v != 3) {
            return false;
        }
        p = cVec3(1, 1, 5); // the stroke lifted the far corner; its saved place is lower
        return true;
    };
    // A box nowhere near the mesh, so a recomputed box cannot be mistaken for one that was kept.
    const AABoundBox Stale{{-9, -9, -9}, {-8, -8, -8}};
    Fine.Box = Stale;
    Fine.Valid = 1;
    Coarse.Box = Stale;
    Coarse.Valid = 0;
    // First pass: the fine box is flagged valid and kept although it is wrong, and the invalid
    // coarse box is rebuilt from it. This shows that coarse boxes read the fine ones and not the
    // vertices.
    m.RefreshCellBoxes();
    EXPECT_EQ(Fine.Box.Min, Stale.Min) << "a valid fine box is kept";
    EXPECT_EQ(Coarse.Box.Min, Stale.Min) << "grown from the kept fine box";
    EXPECT_EQ(Coarse.Valid, 1);
    Fine.Valid = 0;
    Coarse.Valid = 0;
    m.RefreshCellBoxes();
    EXPECT_EQ(Fine.Box.Min, cVec3(0, 0, 0));
    // The saved corner (1, 1, 5) times the model scale of 2 gives (2, 2, 10).
    EXPECT_EQ(Fine.Box.Max, cVec3(2, 2, 10));
    EXPECT_EQ(Fine.Valid, 1);
    EXPECT_EQ(Coarse.Box.Max, cVec3(2, 2, 10));
}

namespace {
// Answers for the replaced view hooks, kept at file level because those lambdas capture nothing.
float ViewU, ViewV;
int ViewRT;
bool LeftDown, FullUV;
} // namespace

// Adds one render target and a scripted view to the pick fixture. The target's sides differ, 512
// by 256, so swapped axes would show in texel results.
struct UVPick : PickFixture {
    void SetUp() override {
        PickFixture::SetUp();
        ViewRT = 0;
        LeftDown = FullUV = false;
        cPaintMesh_Services::CurrentTextureTarget = [] { return ViewRT; };
        cPick_Services::CalcPV_UV = [](float, float) { return cVec2(ViewU, ViewV); };
        cPick_Services::LeftPressed = [] { return LeftDown; };
        cPick_Services::FullUVPaintMode = [] { return FullUV; };
        MRenderTarget *rt = new MRenderTarget;
        rt->rtSizeX = 512;
        rt->rtSizeY = 256;
        m.RenderTargets.Add(rt);
    }
    void TearDown() override {
        // Undoes the hooks of the second service class, which the base fixture does not reset.
        cPaintMesh_Services::ResetAll();
        PickFixture::TearDown();
    }
    // A unit quad at z = 0 whose texture square is [u0, u0 + 0.2] x [0, 0.2].
    unsigned int Quad(float u0) {
        unsigned int c[4];
        const float xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int i = 0; i < 4; i++) {
            // The square is 0.2 wide in texture space, so a texture step of 0.05 is a step of 0.25
            // on the quad.
            c[i] = Corner(m, unsigned(m.AddVertexPos(cVec3(xy[i][0], xy[i][1], 0))), u0 + 0.2f * xy[i][0],
                          0.2f * xy[i][1]);
        }
        const unsigned int f = Face(m, {c[0], c[1], c[2], c[3]});
        meshbuild::GiveGrid(m, f); // only faces with a grid are filed in the UV buckets
        return f;
    }
    // Picks texture point (u, w); the view reports v = 1 - w.
    SurfacePick At(float u, float w) {
        ViewU = u;
        // The view's v runs opposite to the texture's. Flipping it here lets tests name the
        // texture point itself; the cursor passed below is ignored by the hook.
        ViewV = 1 - w;
        return m.PickInUV(cVec2(0, 0));
    }
};

TEST_F(UVPick, PicksInTheFirstCornersTile) {
    Quad(0.2f);
    m.PutFacesInCells();
    struct Row {
        const char *Why;
        float u, w;
        bool Hit;
        cVec3 Point;
    };
    const Row Rows[] = {
        {"inside", 0.25f, 0.15f, true, {0.25f, 0.75f, 0}},
        {"u = 1.3 is tried one tile to the right", 1.3f, 0.1f, true, {0.5f, 0.5f, 0}},
        {"outside the face", 0.1f, 0.1f, false, {}},
    };
    // With the square starting at u = 0.2, the point (0.25, 0.15) gives x = 0.05 / 0.2 = 0.25 and
    // y = 0.15 / 0.2 = 0.75. For u = 1.3 the lookup uses 0.3, giving x = 0.5.
    for (const Row &r : Rows) {
        const SurfacePick p = At(r.u, r.w);
        EXPECT_EQ(p.Hit, r.Hit) << r.Why;
        if (r.Hit) {
            EXPECT_NEAR((p.Point - r.Point).Length(), 0, 1e-5f) << r.Why;
            EXPECT_TRUE(p.InUV);
            EXPECT_EQ(p.Face, 0);
            // The pick reports the coordinates as asked for: 1.3 stays 1.3, although the face was
            // found at 0.3.
            EXPECT_FLOAT_EQ(p.U, r.u);
            EXPECT_FLOAT_EQ(p.V, r.w);
        }
    }
}

TEST_F(UVPick, StrokeRunsOnPastTheFacesAndFullUVGivesTexels) {
    Quad(0.2f);
    m.PutFacesInCells();
    // In this mode the point is given in texels of the render target instead of on the surface:
    // 0.25 x 512 = 128 and 0.125 x 256 = 32.
    FullUV = true;
    SurfacePick p = At(0.25f, 0.125f);
    ASSERT_TRUE(p.Hit);
    EXPECT_EQ(p.Point, cVec3(128, 32, 0));
    EXPECT_FALSE(At(0.75f, 0.5f).Hit) << "button up: a miss";
    // Hits the face again because the miss before it ended the run; going on past the faces needs
    // a previous hit as well as the button.
    ASSERT_TRUE(At(0.25f, 0.125f).Hit);
    LeftDown = true;
    p = At(0.75f, 0.5f);
    EXPECT_TRUE(p.Hit) << "button down after a UV hit: runs on";
    // The face of the last real hit is kept, while the point follows the cursor: 0.75 x 512 = 384
    // and 0.5 x 256 = 128.
    EXPECT_EQ(p.Face, 0);
    EXPECT_EQ(p.Point, cVec3(384, 128, 0));
    // There is one render target, so index 3 is out of range. That is a miss even with the button
    // still down.
    ViewRT = 3;
    EXPECT_FALSE(At(0.25f, 0.125f).Hit) << "no valid render target in the view";
    m.RenderTargets.DeleteAll();
    // Set by hand to show that, with no render targets, the previous pick is returned as it
    // stands.
    m.LastPick.Hit = true;
    EXPECT_TRUE(At(0.5f, 0.5f).Hit) << "no render targets: unchanged";
}

// A hidden face can be picked when the PickHidden hook allows it and its object, if it has one, is
// visible. The steps below fail one condition at a time.
TEST_F(UVPick, HiddenFacesUnderTheToolsRule) {
    Quad(0.2f);
    m.PutFacesInCells();
    m.Faces[0].Visible = 0;
    // Marks the face as belonging to no object.
    m.Faces[0].ObjIndex = 0xFFFF;
    EXPECT_FALSE(At(0.25f, 0.1f).Hit);
    cPick_Services::PickHidden = [] { return true; };
    EXPECT_TRUE(At(0.25f, 0.1f).Hit) << "no object";
    OneSubObject *o = new OneSubObject;
    o->Visible = false;
    m.Objects.Add(o);
    m.Faces[0].ObjIndex = 0;
    EXPECT_FALSE(At(0.25f, 0.1f).Hit) << "its object is hidden";
    o->Visible = true;
    EXPECT_TRUE(At(0.25f, 0.1f).Hit);
}

namespace {

// Stricter than ==: it tells 0 from -0, and a NaN matches an identical NaN.
bool SameBits(const void *a, const void *b, size_t n) { return std::memcmp(a, b, n) == 0; }

// The nearest hit of the faces of a list as each entry was tried in turn, repeats included.
bool NearestInListByEntry(PolyMesh &m, const cVec3 &O, const cVec3 &D, cVec3 &P, unsigned int &F, cVec2 &Local,
                          cVec2 &Tex, cVec3 &N, DynArray<int, 15> &List) {
    // The same range as the 1e20f passed to ScanRayInArray, so both searches accept the same hits.
    float Best = 1e20f;
    bool Found = false;
    for (int i = 0; i < List.Count(); i++) {
        cVec3 hp, hn;
        cVec2 hf, ht;
        if (m.PickPoly(O, D, hp, unsigned(List[i]), &hf, &ht, &hn, false) == 0) {
            continue;
        }
        const float d = (hp - O).Length();
        // Strictly less, so among equal distances the entry listed first stays, and a repeated
        // face changes nothing.
        if (d < Best) {
            Best = d;
            P = hp;
            F = unsigned(List[i]);
            Local = hf;
            Tex = ht;
            N = hn;
            Found = true;
        }
    }
    return Found;
}

// The ray-scan grid as CreateOcScan fills it, without the packed copy of its cell lists.
void ChainGrid(PolyMesh &m, OcScan &g) {
    AABoundBox Box{{1e11f, 1e11f, 1e11f}, {-1e11f, -1e11f, -1e11f}};
    auto Grow = [](AABoundBox &b, const cVec3 &p) {
        for (int a = 0; a < 3; a++) {
            b.Min[a] = std::fmin(b.Min[a], p[a]);
            b.Max[a] = std::fmax(b.Max[a], p[a]);
        }
    };
    for (int i = 0; i < m.Positions.Count(); i++) {
        Grow(Box, m.Positions[i].Pos * m.ModelScale);
    }
    // A fatal assertion needs a function that returns void, which is why the grid is filled
    // through a parameter.
    ASSERT_TRUE(g.Create(Box, 256));
    // The table size CreateOcScan uses, set before the first box goes in.
    g.Hash->hash_size = m.Faces.Count() + 20000;
    for (int f = 0; f < m.Faces.Count(); f++) {
        if (m.Faces[f].Visible == 0) {
            continue;
        }
        AABoundBox b{{1e11f, 1e11f, 1e11f}, {-1e11f, -1e11f, -1e11f}};
        hash_context c;
        m.FaceCorners.start_scan(unsigned(f), c);
        // Walks the corners filed under this face and grows its box in scaled units, matching the
        // box given to Create.
        while (const unsigned int *e = m.FaceCorners.next(c)) {
            Grow(b, m.Positions[int(m.Corners[int(*e)].PosIndex)].Pos * m.ModelScale);
        }
        g.AddAABB(b, f);
    }
}

} // namespace

// Projections through the packed grid and the once-per-face list test against the grid's hash
// chains and every entry of the list tried: the same point, face and face-local position bit
// for bit, in both modes, on a steep bumpy grid with hidden faces and faces copied onto the
// same corners (equal distances that only the list order settles); rays nearly along the
// surface give lists long enough to list faces twice.
TEST_F(PickFixture, ProjectionsEqualTheChainsAndEveryEntry) {
    meshbuild::HeightGrid(m, 200, 200, 10, 2.0f);
    const int Quads = m.Faces.Count();
    // Hiding and copying come before either grid is built, because a grid holds the faces that
    // were visible when it was filled.
    for (int f = 0; f < Quads; f += 9) {
        m.Faces[f].Visible = 0;
    }
    for (int f = 4000; f < 4400; f++) {
        meshbuild::CopyFace(m, unsigned(f), size_t(f % 2));
    }
    m.CreateOcScan();
    OcScan Chains;
    ChainGrid(m, Chains);
    std::mt19937 Rng(23);
    std::uniform_real_distribution<float> U(0.05f, 9.95f), S(-1, 1);
    int Repeats = 0, Hits = 0;
    for (int i = 0; i < 1500; i++) {
        const float x = U(Rng), y = U(Rng);
        // Close to the bumpy surface, up to 0.3 above or below it, so that rays in either
        // direction have something to meet.
        const cVec3 P(x, y, 2.0f * std::sin(1.3f * x) * std::cos(0.9f * y) + 0.3f * S(Rng));
        // Rays take turns at three kinds: straight down, nearly level and free.
        cVec3 Dir = i % 3 == 0   ? cVec3(0, 0, -1)
                    : i % 3 == 1 ? cVec3(S(Rng), S(Rng), 0.05f * S(Rng))
                                 : cVec3(S(Rng), S(Rng), S(Rng));
        // Too short to give a dependable direction once normalized.
        if (Dir.Length() < 0.05f) {
            continue;
        }
        // One ray in four uses window mode. As 3 and 4 share no factor, each kind of ray meets
        // both modes within 12 rounds.
        const bool Window = i % 4 == 3;
        // Both sides start from the same values, so a miss that leaves its outputs alone still
        // compares equal.
        unsigned int fNew = 7, fOld = 7;
        cVec2 uvNew(-1, -1), uvOld(-1, -1);
        const cVec3 New = m.PutPointOnSurface(P, Dir, fNew, &uvNew, Window, false, false);
        cVec3 D = Dir;
        // PutPointOnSurface is given the raw direction, while the reference path gets the unit
        // one; equal bits require the same normalization in both.
        D.Normalize();
        DynArray<int, 15> List;
        Chains.Scan(P, D, 20, 20, List, 1000000);
        cVec3 Old = P, q, n;
        cVec2 t;
        unsigned int f = fOld;
        const bool Found = Window ? m.ScanRayInArray(P, D, q, f, &uvOld, List, true, nullptr, nullptr, 1e20f, 30, 30)
                                  : NearestInListByEntry(m, P, D, q, f, uvOld, t, n, List);
        if (Found) {
            fOld = f;
            Old = q;
            Hits++;
        }
        ASSERT_TRUE(SameBits(&New, &Old, sizeof(cVec3))) << "projection " << i;
        ASSERT_EQ(fNew, fOld) << "projection " << i;
        ASSERT_TRUE(SameBits(&uvNew, &uvOld, sizeof(cVec2))) << "projection " << i;
        // Without the face-local position, which is then not worked out: the same point and face.
        unsigned int fBare = 7;
        const cVec3 Bare = m.PutPointOnSurface(P, Dir, fBare, nullptr, Window, false, false);
        ASSERT_TRUE(SameBits(&Bare, &New, sizeof(cVec3))) << "projection " << i;
        ASSERT_EQ(fBare, fNew) << "projection " << i;

        // The list test itself, with every output.
        if (!Window) {
            // A sorted copy puts repeats side by side for counting; List itself keeps its order,
            // which settles ties.
            std::vector<int> Seen;
            for (int k = 0; k < List.Count(); k++) {
                Seen.push_back(List[k]);
            }
            std::sort(Seen.begin(), Seen.end());
            Repeats += std::adjacent_find(Seen.begin(), Seen.end()) != Seen.end();
            cVec3 p1, n1, p2, n2;
            cVec2 l1, t1, l2, t2;
            unsigned int f1 = 5, f2 = 5;
            const bool a = m.ScanRayInArray(P, D, p1, f1, &l1, List, false, &t1, &n1, 1e20f, 30, 30);
            const bool b = NearestInListByEntry(m, P, D, p2, f2, l2, t2, n2, List);
            ASSERT_EQ(a, b);
            if (a) {
                ASSERT_TRUE(SameBits(&p1, &p2, sizeof(cVec3)) && f1 == f2 && SameBits(&l1, &l2, sizeof(cVec2)) &&
                            SameBits(&t1, &t2, sizeof(cVec2)) && SameBits(&n1, &n2, sizeof(cVec3)))
                    << "list " << i;
            }
            // The packed grid's list with its entries' triangles read along the packed lists.
            DynArray<int, 15> Grid;
            // Runs in step with Grid: for each entry it tells where that entry lies in the packed
            // lists. The two must be passed on together and unchanged.
            DynArray<unsigned int, 15> Where;
            m.RayScanGrid.Scan(P, D, 20, 20, Grid, 1000000, &Where);
            const bool c = m.ScanRayInArray(P, D, p1, f1, &l1, Grid, false, &t1, &n1, 1e20f, 30, 30, &Where);
            ASSERT_EQ(c, NearestInListByEntry(m, P, D, p2, f2, l2, t2, n2, Grid));
            if (c) {
                ASSERT_TRUE(SameBits(&p1, &p2, sizeof(cVec3)) && f1 == f2 && SameBits(&l1, &l2, sizeof(cVec2)) &&
                            SameBits(&t1, &t2, sizeof(cVec2)) && SameBits(&n1, &n2, sizeof(cVec3)))
                    << "grid list " << i;
            }
            // No outputs but the point and face: the same hit.
            cVec3 p3;
            unsigned int f3 = 5;
            ASSERT_EQ(m.ScanRayInArray(P, D, p3, f3, nullptr, Grid, false, nullptr, nullptr, 1e20f, 30, 30, &Where), c);
            if (c) {
                ASSERT_TRUE(SameBits(&p3, &p1, sizeof(cVec3)) && f3 == f1) << "grid list " << i;
            }
        }
    }
    // Guards against an empty success: if most rays missed, or no list held a repeat, the
    // comparisons above would prove little.
    EXPECT_GT(Hits, 700);
    EXPECT_GT(Repeats, 50) << "lists with a face listed twice are covered";
}
