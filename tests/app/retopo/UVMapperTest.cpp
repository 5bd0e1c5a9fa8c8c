// The unwrap and pack drivers on small meshes, the overlap mask, the weight filters, and the
// write-back into a paint mesh whose faces are the clustered mesh's, end to end through the
// full automatic unwrap.
#include "app/ABF/UnwrapCluster.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RayQueries.h"
#include "app/painttools/TopoSymm.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/RetopoServices.h"
#include "app/retopo/UVMapper.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/scene/ImportDP.h"
#include "app/scene/MeshImport.h"
#include "comms/platform/cLog.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/app/retopo/PackGap.h"
#include "tests/app/retopo/Shapes.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <vector>

using comms::cVec2;
using comms::cVec3;
using retopotest::Shape;

namespace {

// One UV vertex per mesh vertex at (x, y) * Scale + Shift.
void PlanarUVs(ClusteredMesh &M, float Scale, cVec2 Shift = cVec2(0, 0)) {
    M.UVVerts.Clear();
    M.FaceUVs.reset();
    for (int v = 0; v < M.Verts.Count(); v++) {
        // UV vertex v belongs to mesh vertex v, so the two numberings agree and each face's vertex
        // loop can serve unchanged as its UV loop below.
        M.UVVerts.Add(uv_vertexx{uint32_t(v), 0, M.Verts[v].x * Scale + Shift.x, M.Verts[v].y * Scale + Shift.y});
    }
    DynArray<unsigned int> L;
    for (int f = 0; f < M.Faces.Count(); f++) {
        M.LoopOf(unsigned(f), L);
        for (int k = 0; k < L.Count(); k++) {
            M.FaceUVs.add(unsigned(f), L[k]);
        }
    }
    M.CreateUVedges();
}

// Faces of island n.
std::vector<int> IslandFaces(ClusteredMesh &M, int n) {
    std::vector<int> Out;
    for (int f = 0; f < M.Faces.Count(); f++) {
        // Face slots without a vertex loop are left out even if they carry the island's number.
        if (M.Faces[f].island == n && M.FaceVerts.get(unsigned(f)) != nullptr) {
            Out.push_back(f);
        }
    }
    return Out;
}

float IslandUVArea(ClusteredMesh &M, const std::vector<int> &F) {
    float a = 0;
    for (int f : F) {
        a += M.CalcUvSq(f);
    }
    return a;
}

// k counts corners in the order of the face's UV loop and is not checked, so it must lie within
// the face.
cVec2 UVAt(ClusteredMesh &M, int f, int k) {
    DynArray<unsigned int> T;
    M.ToDAUV(unsigned(f), T);
    return cVec2(M.UVVerts[int(T[k])].u, M.UVVerts[int(T[k])].v);
}

// Two unit-square grids of n x n quads side by side (x 0..1 and 2..3), one island each.
Shape TwoSquares(int n) {
    Shape A = retopotest::Grid(n, n, 1.0f / float(n)), B = retopotest::Grid(n, n, 1.0f / float(n), cVec3(2, 0, 0));
    // Read before the points of B are added, since it is the number its first point gets. With n =
    // 2 the second square has vertices 9 to 17 and faces 4 to 7, numbers the tests below rely on.
    const unsigned int Off = unsigned(A.P.size());
    for (auto p : B.P) {
        A.P.push_back(p);
    }
    for (auto f : B.F) {
        for (auto &v : f) {
            v += Off;
        }
        A.F.push_back(f);
    }
    return A;
}

void Islands(ClusteredMesh &M) {
    // Old island numbers are dropped first, then islands grow from scratch up to the edges in
    // Seams. Pieces that share no vertices come out as separate islands without any seam.
    M.EraseClusters();
    M.ExpandClusters(&M.Seams);
}

} // namespace

TEST(UVMapper, RastUvIntrsCountsRepeatCoversAndWraps) {
    struct Case {
        std::vector<std::pair<int, int>> Points;
        int Overlaps;
    };
    const Case Cases[] = {
        {{{3, 4}}, 0},
        {{{3, 4}, {3, 4}}, 1},
        {{{3, 4}, {515, 4}}, 1},           // wraps right
        {{{-1, -1}, {511, 511}}, 1},       // negative wraps up
        {{{-513, 0}, {511, 0}, {-1, 0}}, 2}, // third cover counts again
        {{{0, 0}, {1, 0}}, 0},
    };
    for (const Case &c : Cases) {
        RastUvIntrs M;
        for (auto [x, y] : c.Points) {
            M.OnPoint(x, y, 0, 0, 0);
        }
        // The mask wraps at 512 in both directions: 515 falls on 3, and -513 and -1 both fall on
        // 511. Only hits on a cell already covered count, so three hits on one cell give 2.
        EXPECT_EQ(M.Overlaps, c.Overlaps);
    }
}

TEST(UVMapper, AreaHelpers) {
    EXPECT_FLOAT_EQ(CalcSquare(cVec3(0, 0, 0), cVec3(2, 0, 0), cVec3(0, 3, 0)), 3.0f);
    // Along the normal fully, tangentially with half the square.
    EXPECT_FLOAT_EQ(AnisotropicDist(cVec3(0, 0, 2), cVec3(0, 0, 0), cVec3(0, 0, 1)), 2.0f);
    // The offset is purely tangential, so its square 4 is halved and the distance is the root of
    // 2.
    EXPECT_FLOAT_EQ(AnisotropicDist(cVec3(2, 0, 0), cVec3(0, 0, 0), cVec3(0, 0, 1)), std::sqrt(2.0f));
    ClusteredMesh M;
    retopotest::Load(M, retopotest::Grid(1, 1, 2.0f));
    PlanarUVs(M, 0.5f);
    // The quad is 2 x 2, area 4; scaled by 0.5 it covers 1 in UV space. The stored ratio is the 3D
    // area over the UV area, 4 / 1.
    EXPECT_FLOAT_EQ(M.CalcGeoSq(0), 4.0f);
    EXPECT_FLOAT_EQ(M.CalcUvSq(0), 1.0f);
    M.CalcPolySqTrash(0);
    EXPECT_FLOAT_EQ(M.Faces[0].areaRatio, 4.0f);
}

// Mode 0 keeps every coordinate and splits the UV vertices at the island border.
TEST(UVMapper, UnwrapModeZeroGivesIslandsTheirOwnUVVertices) {
    ClusteredMesh M;
    retopotest::Load(M, retopotest::Grid(4, 2, 1.0f));
    PlanarUVs(M, 0.25f);
    for (int j = 0; j < 2; j++) { // the column line x = 2
        // A row has 5 vertices, so the two seam edges are 2-7 and 7-12. They cut the 4 x 2 grid
        // into two halves of 2 x 2 quads.
        M.Seams.add_once(meshwalk::EdgeKey(unsigned(j * 5 + 2), unsigned((j + 1) * 5 + 2)), 1);
    }
    Islands(M);
    std::vector<std::vector<cVec2>> Before;
    for (int f = 0; f < M.Faces.Count(); f++) {
        // Kept as values by face and corner, because Unwrap gives the faces other UV vertices and
        // indices taken now would not be comparable.
        Before.push_back({UVAt(M, f, 0), UVAt(M, f, 1), UVAt(M, f, 2), UVAt(M, f, 3)});
    }
    M.Unwrap(0);
    // Indexed by island number. Islands count from 1 here, so the first set stays empty.
    std::set<unsigned int> Own[3];
    for (int f = 0; f < M.Faces.Count(); f++) {
        DynArray<unsigned int> T, L;
        M.ToDAUV(unsigned(f), T);
        M.ToDA(unsigned(f), L);
        ASSERT_EQ(T.Count(), 4);
        for (int k = 0; k < 4; k++) {
            // A split UV vertex must still refer to the mesh vertex at its corner.
            EXPECT_EQ(M.UVVerts[int(T[k])].vertex, L[k]);
            EXPECT_FLOAT_EQ(UVAt(M, f, k).x, Before[size_t(f)][size_t(k)].x);
            EXPECT_FLOAT_EQ(UVAt(M, f, k).y, Before[size_t(f)][size_t(k)].y);
            Own[M.Faces[f].island].insert(T[k]);
        }
    }
    for (unsigned int u : Own[1]) {
        EXPECT_EQ(Own[2].count(u), 0u);
    }
    // The grid has 15 vertices; the three on the seam, 2, 7 and 12, are doubled, which gives 18.
    EXPECT_EQ(M.UVVerts.Count(), 2 * 9); // 3 x 3 per island
}

TEST(UVMapper, UnwrapSelectedPlacesANeverUnwrappedIslandAtTheMeanDensity) {
    ClusteredMesh M;
    retopotest::Load(M, TwoSquares(2));
    PlanarUVs(M, 0.1f); // island 1 has density 0.01; island 2 is given none below
    for (int v = 9; v < 18; v++) {
        // Putting all nine UVs on one point leaves the island without UV area, which is how it
        // looks when it was never unwrapped. The point itself matters too: the result is expected
        // there.
        M.UVVerts[v].u = 0.3f;
        M.UVVerts[v].v = 0.4f;
    }
    Islands(M);
    const std::vector<int> Second = IslandFaces(M, M.Faces[4].island);
    for (int f : Second) {
        M.SelFaces.Add(unsigned(f));
    }
    for (int Kind : {1, 2}) {
        // Starts each kind from the same state: the second island is collapsed again before every
        // solve. Its UV vertices are found by their mesh vertex, because Unwrap may have
        // renumbered them.
        M.Unwrap(0);
        for (int v = 0; v < M.UVVerts.Count(); v++) {
            if (M.UVVerts[v].vertex >= 9) {
                M.UVVerts[v].u = 0.3f;
                M.UVVerts[v].v = 0.4f;
            }
        }
        M.UnwrapSelected(Kind);
        const float Area = IslandUVArea(M, Second);
        // The set holds UV area 0.01 + 0 over 3D area 1 + 1, a density of 0.005, and the solved
        // square has 3D area 1.
        EXPECT_NEAR(Area, 0.01f * 0.5f, 1e-4f) << Kind; // the set's UV over its 3D area
        // The lower corner of the result's bounding box must sit at the collapsed point (0.3,
        // 0.4), so the island grows from where it was.
        float minU = 1e9f, minV = 1e9f;
        for (int f : Second) {
            for (int k = 0; k < 4; k++) {
                minU = std::min(minU, UVAt(M, f, k).x);
                minV = std::min(minV, UVAt(M, f, k).y);
            }
        }
        EXPECT_NEAR(minU, 0.3f, 1e-4f) << Kind;
        EXPECT_NEAR(minV, 0.4f, 1e-4f) << Kind;
        // The island that is not selected keeps its area.
        EXPECT_NEAR(IslandUVArea(M, IslandFaces(M, M.Faces[0].island)), 0.01f, 1e-5f);
    }
}

TEST(UVMapper, AutoScaleEqualisesDensity) {
    ClusteredMesh M;
    retopotest::Load(M, TwoSquares(2));
    PlanarUVs(M, 0.1f);
    for (int v = 9; v < 18; v++) { // island 2 twice as wide: areas 1 : 4
        // A UV square of side 0.2 against 0.1 for the first island, so 0.04 against 0.01 for the
        // same 3D area.
        M.UVVerts[v].u = (M.Verts[v].x - 2) * 0.2f + 0.5f;
        M.UVVerts[v].v = M.Verts[v].y * 0.2f;
    }
    Islands(M);
    M.AutoScale();
    const float a = IslandUVArea(M, IslandFaces(M, M.Faces[0].island));
    const float b = IslandUVArea(M, IslandFaces(M, M.Faces[4].island));
    // Equal areas alone could also come from shrinking the larger island. The bound asks that the
    // first one grew more than fivefold from 0.01, so the pair is scaled up as well.
    EXPECT_GT(a, 0.05f);
    EXPECT_NEAR(a / b, 1.0f, 0.01f);
}

TEST(UVMapper, PackWithAspectTwoLeavesOtherSetsAlone) {
    ClusteredMesh M;
    retopotest::Load(M, TwoSquares(2));
    // Two sets must exist before faces 4 to 7 are moved to set 1. Pack is then expected to touch
    // only the other faces.
    M.UVSets.Add(new RetopoUVSet);
    M.UVSets.Add(new RetopoUVSet);
    PlanarUVs(M, 0.1f);
    for (int f = 4; f < 8; f++) {
        M.Faces[f].uvSet = 1;
    }
    Islands(M);
    M.UVAspect = 2;
    std::vector<cVec2> Other;
    for (int f = 4; f < 8; f++) {
        for (int k = 0; k < 4; k++) {
            Other.push_back(UVAt(M, f, k));
        }
    }
    for (bool Keep : {true, false}) {
        M.Pack(Keep);
        // Runs in step with the order in which Other was filled, faces 4 to 7 with four corners
        // each. It starts again for each Keep, so the second pack is also compared with the UVs
        // from before the first.
        size_t i = 0;
        for (int f = 4; f < 8; f++) {
            for (int k = 0; k < 4; k++, i++) {
                EXPECT_FLOAT_EQ(UVAt(M, f, k).x, Other[i].x);
                EXPECT_FLOAT_EQ(UVAt(M, f, k).y, Other[i].y);
            }
        }
        for (int f = 0; f < 4; f++) {
            for (int k = 0; k < 4; k++) {
                EXPECT_GE(UVAt(M, f, k).x, 0.0f);
                EXPECT_LE(UVAt(M, f, k).x, 1.0f);
            }
        }
    }
}

TEST(UVMapper, UnwrapDirectlyGivesTheCubeSixSharedSquares) {
    ClusteredMesh M;
    retopotest::Load(M, retopotest::Cube());
    M.AutoEdges(true);
    M.UnwrapDirectly();
    std::set<int> Isl;
    std::vector<std::pair<cVec2, cVec2>> Boxes;
    for (int f = 0; f < 6; f++) {
        Isl.insert(M.Faces[f].island);
        // Starts inverted, so the first corner sets both ends of the box.
        cVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
        for (int k = 0; k < 4; k++) {
            const cVec2 p = UVAt(M, f, k);
            lo = cVec2(std::min(lo.x, p.x), std::min(lo.y, p.y));
            hi = cVec2(std::max(hi.x, p.x), std::max(hi.y, p.y));
        }
        Boxes.emplace_back(lo, hi);
        EXPECT_NEAR(hi.x - lo.x, hi.y - lo.y, 1e-4f); // a square
        EXPECT_GT(hi.x - lo.x, 0.1f);
    }
    EXPECT_EQ(Isl.size(), 6u);
    for (int f = 1; f < 6; f++) { // one placement
        // The six squares are equal, and they are laid on one another instead of side by side;
        // comparing each box with the first shows it.
        EXPECT_NEAR(Boxes[size_t(f)].first.x, Boxes[0].first.x, 1e-4f);
        EXPECT_NEAR(Boxes[size_t(f)].first.y, Boxes[0].first.y, 1e-4f);
        EXPECT_NEAR(Boxes[size_t(f)].second.x, Boxes[0].second.x, 1e-4f);
    }
}

// A ramp turning 450 degrees around the z axis: its last quarter lies over its first.
TEST(UVMapper, UnwrapDirectlyMovesOverlappingFacesToANewIsland) {
    Shape S;
    const int Steps = 20; // 22.5 degrees each
    for (int s = 0; s <= Steps; s++) {
        // Each step turns by 22.5 degrees and rises by 0.01, so faces 16 to 19 lie over faces 0 to
        // 3 when seen along z, yet do not touch them in space.
        const float a = 3.14159265f * 2.5f * float(s) / float(Steps), z = 0.01f * float(s);
        S.P.emplace_back(std::cos(a), std::sin(a), z);
        S.P.emplace_back(2 * std::cos(a), 2 * std::sin(a), z);
    }
    for (unsigned int s = 0; s < unsigned(Steps); s++) {
        // Points come in pairs, radius 1 at 2s and radius 2 at 2s + 1, so quad s joins pair s to
        // pair s + 1.
        S.F.push_back({2 * s, 2 * s + 1, 2 * s + 3, 2 * s + 2});
    }
    ClusteredMesh M;
    retopotest::Load(M, S);
    M.AutoEdges(true);
    const int Before = M.Islands.Count();
    // Both ends must start in one island, or finding them apart after the unwrap would prove
    // nothing.
    ASSERT_EQ(std::set<int>({M.Faces[0].island, M.Faces[Steps - 1].island}).size(), 1u);
    M.UnwrapDirectly();
    // All overlapping faces go to a single new island; they do not get one each. Face 10, in the
    // middle of the turn, stays with face 0.
    EXPECT_EQ(M.Islands.Count(), Before + 1);
    EXPECT_EQ(M.Faces[0].island, M.Faces[10].island);
    EXPECT_NE(M.Faces[0].island, M.Faces[Steps - 1].island);
    for (int f = 0; f < Steps; f++) {
        EXPECT_NE(M.FaceUVs.get(unsigned(f)), nullptr) << f;
    }
}

TEST(UVMapper, DegenerateFaceEndsWithoutUVLoop) {
    ClusteredMesh M;
    retopotest::Load(M, retopotest::Grid(2, 2, 1.0f));
    const unsigned int g = M.GetNewFace();
    DynArray<unsigned int> L;
    // Visits vertex 0 twice, so the face has no area although it has three corners.
    for (unsigned int v : {0u, 1u, 0u}) {
        L.Add(v);
    }
    M.FromDA(g, L);
    PlanarUVs(M, 0.5f);
    Islands(M);
    // Assigned by hand after the islands were grown, so that Unwrap meets the bad face inside an
    // island together with good ones. It must drop that face's UV loop and keep theirs.
    M.Faces[int(g)].island = M.Faces[0].island;
    for (int Mode : {0, 1}) {
        M.Unwrap(Mode);
        EXPECT_EQ(M.FaceUVs.get(g), nullptr) << Mode;
        EXPECT_NE(M.FaceUVs.get(0), nullptr) << Mode;
    }
}

// A solve that cannot take the least-squares layer leaves the island where it was.
TEST(UVMapper, FailedSolveKeepsTheOldUVs) {
    ClusteredMesh M;
    retopotest::Load(M, retopotest::Grid(3, 3, 1.0f));
    PlanarUVs(M, 0.2f, cVec2(0.1f, 0.05f));
    Islands(M);
    std::vector<cVec2> Before;
    for (int f = 0; f < 9; f++) {
        for (int k = 0; k < 4; k++) {
            Before.push_back(UVAt(M, f, k));
        }
    }
    for (int f = 0; f < 9; f++) {
        M.SelFaces.Add(unsigned(f));
    }
    static int64_t Clock = 0;
    auto *Saved = UnwrapCluster::WaitClockMs;
    // Each look at the clock moves it on by 30 seconds, so the wait for the busy solver runs out
    // at once instead of in real time. Clock is static because a lambda used as a plain function
    // pointer cannot capture.
    UnwrapCluster::WaitClockMs = [] { return Clock += 30000; };
    UnwrapCluster::SolverBusy = true;
    for (int Kind : {0, 1}) {
        M.UnwrapSelected(Kind);
        size_t i = 0;
        for (int f = 0; f < 9; f++) {
            for (int k = 0; k < 4; k++, i++) {
                EXPECT_FLOAT_EQ(UVAt(M, f, k).x, Before[i].x) << Kind;
                EXPECT_FLOAT_EQ(UVAt(M, f, k).y, Before[i].y) << Kind;
            }
        }
    }
    // Both are static members, so a solver left marked busy would make later tests fail to unwrap.
    UnwrapCluster::SolverBusy = false;
    UnwrapCluster::WaitClockMs = Saved;
}

TEST(UVMapper, WeightFilters) {
    struct Case {
        std::vector<VertexWeight> In;
        std::vector<VertexWeight> Kept;
    };
    const Case Cases[] = {
        {{{1, 0, 0.5f}, {1, 0, 0.25f}, {2, 0, 0.001f}, {3, 0, 0.999f}, {4, 1, 0.3f}}, {{1, 0, 0.5f}, {4, 1, 0.3f}}},
        {{}, {}},
        {{{5, 6, 1.0f}, {6, 5, 0.5f}}, {{6, 5, 0.5f}}},
    };
    // In the first case the second weight repeats the pair (1, 0) and is dropped although its
    // value differs, while 0.001 and 0.999 count as near 0 and near 1. That leaves 0.5 and 0.3.
    for (const Case &c : Cases) {
        PMS.SubdWeightList.Clear();
        for (const VertexWeight &w : c.In) {
            PMS.SubdWeightList.Add(w);
        }
        // Filters the list of the global paint mesh in place, which is why the input is loaded
        // into PMS first.
        TestSubW();
        ASSERT_EQ(PMS.SubdWeightList.Count(), int(c.Kept.size()));
        for (size_t i = 0; i < c.Kept.size(); i++) {
            EXPECT_EQ(PMS.SubdWeightList[int(i)].Corner, c.Kept[i].Corner);
            EXPECT_EQ(PMS.SubdWeightList[int(i)].Source, c.Kept[i].Source);
        }
    }
    PMS.SubdWeightList.Clear();
    // Corners 0..3 on positions 0, 0, 1, 2: pairs of positions, the first kept.
    PMS.Corners.Clear();
    for (uint32_t p : {0u, 0u, 1u, 2u}) {
        VertexUV c{};
        c.PosIndex = p;
        PMS.Corners.Add(c);
    }
    DynArray<VertexWeight, 15> Src, Dst;
    for (VertexWeight w : {VertexWeight{2, 0, 0.5f}, VertexWeight{2, 1, 0.7f}, VertexWeight{3, 2, 0.25f}}) {
        Src.Add(w);
    }
    // Corner 2 lies on position 1, corners 0 and 1 both on position 0. So (2, 0) and (2, 1) become
    // the same pair (1, 0), and the first weight, 0.5, stays. (3, 2) becomes (2, 1).
    ConvertUV_w_to_Pos(Src, Dst);
    ASSERT_EQ(Dst.Count(), 2);
    EXPECT_EQ(Dst[0].Corner, 1u);
    EXPECT_EQ(Dst[0].Source, 0u);
    EXPECT_FLOAT_EQ(Dst[0].Weight, 0.5f);
    EXPECT_EQ(Dst[1].Corner, 2u);
    EXPECT_EQ(Dst[1].Source, 1u);
    PMS.Corners.Clear();
}

// The topological symmetry's parent list filters the scene mesh's weights first: of a weight
// near 0, one near 1 and a pair given twice only one triple stays, and the parents are those of
// that list filtered by hand.
TEST(UVMapper, ParentListFiltersTheSceneWeights) {
    auto *Kept = cPaintMesh_Services::TestSubW;
    cPaintMesh_Services::TestSubW = TestSubW; // as the program installs it
    PMS.Clear(true);
    for (int j = 0; j < 2; j++) {
        for (int i = 0; i < 3; i++) {
            VertexUV c{};
            // One corner per position, so corner and position numbers agree: 0 to 5 for a 3 x 2
            // lattice, and the carcass loops below can be written with them.
            c.PosIndex = c.NormalIndex = unsigned(PMS.AddVertexPos(cVec3(float(i), float(j), 0)));
            PMS.AddVertexUV(&c);
        }
    }
    const unsigned int Carcass[2][4] = {{0, 1, 4, 3}, {1, 2, 5, 4}};
    for (unsigned int f = 0; f < 2; f++) {
        for (int k = 0; k <= 4; k++) {
            // k runs to 4 and wraps, which adds the closing repeat of the quad.
            PMS.CarcassCorners.add(f, Carcass[f][k % 4]);
        }
    }
    VertexUV c{};
    c.PosIndex = c.NormalIndex = unsigned(PMS.AddVertexPos(cVec3(0.5f, 0.5f, 0)));
    const unsigned int k = unsigned(PMS.AddVertexUV(&c));
    // The first two faces use the added corner k and come from the first carcass quad; the third
    // repeats the loop of the second quad, which was not divided.
    const std::vector<std::vector<unsigned int>> Subs = {{0, k, 4, 3}, {k, 1, 4}, {1, 2, 5, 4}};
    for (const std::vector<unsigned int> &s : Subs) {
        const unsigned int f = unsigned(PMS.Faces.Count());
        for (size_t i = 0; i <= s.size(); i++) {
            PMS.AddFaceVertex(f, s[i % s.size()]);
        }
    }
    const VertexWeight Raw[] = {{k, 0, 0.0005f}, {k, 1, 0.5f}, {k, 1, 0.5f}, {k, 4, 0.9995f}};
    PMS.SubdWeightList.Clear();
    // The list filtered by hand: of the four raw weights, 0.0005 and 0.9995 go for their size and
    // one of the equal pair as a repeat. Want is computed from it, Got from the raw list through
    // the tool.
    PMS.SubdWeightList.Add(Raw[1]);
    DynArray<unsigned int> Want, Got;
    CreateParentList(PMS, Want);
    PMS.SubdWeightList.Clear();
    for (const VertexWeight &w : Raw) {
        PMS.SubdWeightList.Add(w);
    }
    TopoSymmTool::CreateParentList(PMS, Got);
    // The tool leaves the filtered list behind in the mesh, so the count shows that the installed
    // filter ran.
    ASSERT_EQ(PMS.SubdWeightList.Count(), 1);
    EXPECT_EQ(PMS.SubdWeightList[0].Corner, k);
    EXPECT_EQ(PMS.SubdWeightList[0].Source, 1u);
    EXPECT_FLOAT_EQ(PMS.SubdWeightList[0].Weight, 0.5f);
    ASSERT_EQ(Got.Count(), Want.Count());
    for (int f = 0; f < Got.Count(); f++) {
        EXPECT_EQ(Got[f], Want[f]) << "face " << f;
    }
    cPaintMesh_Services::TestSubW = Kept;
    PMS.Clear(true);
}

namespace {

// Cuts each face into a fan from its first corner, n - 2 triangles for n corners: the quad 0, 1,
// 2, 3 gives 0, 1, 2 and 0, 2, 3. The shape is taken by value, so the caller's stays whole.
Shape Triangulated(Shape S) {
    std::vector<std::vector<unsigned int>> F;
    for (const auto &f : S.F) {
        for (size_t k = 2; k < f.size(); k++) {
            F.push_back({f[0], f[k - 1], f[k]});
        }
    }
    S.F = F;
    return S;
}


// The shape as a paint mesh in PMS, without UVs (every corner at (0, 0)), one corner per
// face corner.
void ToPMS(const Shape &S) {
    PMS.Clear(true);
    for (const cVec3 &p : S.P) {
        PMS.AddVertexPos(p);
        // One normal per position, so that a corner can use the same number for both.
        PMS.AddVertexN(cVec3(0, 0, 1));
    }
    for (const auto &f : S.F) {
        const unsigned int Face = unsigned(PMS.Faces.Count());
        std::vector<unsigned int> C;
        for (unsigned int v : f) {
            VertexUV c{};
            c.PosIndex = v;
            c.NormalIndex = v;
            C.push_back(unsigned(PMS.AddVertexUV(&c)));
        }
        // Closes the loop, the form in which PMS stores faces. The carcass gets the same loop, so
        // each face is its own parent. FinalizeFace follows once the loop is complete.
        C.push_back(C[0]);
        for (unsigned int c : C) {
            PMS.AddFaceVertex(Face, c);
            PMS.CarcassCorners.add(Face, c);
        }
        PMS.FinalizeFace(Face);
    }
}

// Cells of an N x N raster covered by two UV islands (faces joined at shared UV points) whose
// layouts differ: a twin that repeats another island's points shares its placement.
int CrossCovered(PolyMesh &P, int N) {
    const int NF = P.Faces.Count();
    std::vector<std::vector<unsigned int>> Loops(static_cast<size_t>(NF));
    std::vector<int> Up(static_cast<size_t>(NF));
    for (int f = 0; f < NF; f++) {
        Up[size_t(f)] = f;
    }
    auto Find = [&](int f) {
        while (Up[size_t(f)] != f) {
            // Finds the representative of f's island and shortens the chain on the way by linking
            // f to its grandparent, which keeps later lookups fast on large meshes.
            f = Up[size_t(f)] = Up[size_t(Up[size_t(f)])];
        }
        return f;
    };
    // Joined where they meet on a position with the same UV, whatever their orientation.
    std::map<std::tuple<unsigned int, long, long>, int> FaceAt;
    for (int f = 0; f < NF; f++) {
        hash_context h;
        P.FaceCorners.start_scan(unsigned(f), h);
        while (unsigned int *c = P.FaceCorners.next(h)) {
            Loops[size_t(f)].push_back(*c);
            const VertexUV &x = P.Corners[int(*c)];
            // emplace leaves an existing entry alone, so it yields the first face seen at this
            // point. The current face is joined to that one, or to itself when the point is new.
            // UVs are compared rounded to 1e-5.
            auto it = FaceAt.emplace(std::make_tuple(x.PosIndex, std::lround(x.UV.x * 1e5), std::lround(x.UV.y * 1e5)), f);
            Up[size_t(Find(f))] = Find(it.first->second);
        }
    }
    std::map<int, std::set<std::pair<int64_t, int64_t>>> Points;
    for (int f = 0; f < NF; f++) {
        for (unsigned int c : Loops[size_t(f)]) {
            const cVec2 q = P.Corners[int(c)].UV;
            // A separate pass, because the representative of a face is final only after all joins
            // are made.
            Points[Find(f)].emplace(std::llround(q.x * 1e4), std::llround(q.y * 1e4));
        }
    }
    std::map<std::set<std::pair<int64_t, int64_t>>, int> Layout;
    std::map<int, int> LayoutOf;
    for (auto &kv : Points) {
        // Islands with the same set of rounded points get the same number, so twins placed exactly
        // on each other are not counted as a collision. A new set takes the next number, starting
        // at 0.
        LayoutOf[kv.first] = Layout.emplace(kv.second, int(Layout.size())).first->second;
    }
    std::vector<int> Owner(size_t(N) * size_t(N), -1);
    int Bad = 0;
    for (int f = 0; f < NF; f++) {
        const std::vector<unsigned int> &C = Loops[size_t(f)];
        const int Id = LayoutOf[Find(f)];
        // Fans the loop into triangles. The last entry repeats the first, so the bound stops one
        // short: the five entries of a quad give k = 2 and 3.
        for (size_t k = 2; k + 1 < C.size(); k++) {
            const cVec2 a = P.Corners[int(C[0])].UV, b = P.Corners[int(C[k - 1])].UV, c = P.Corners[int(C[k])].UV;
            RasterOp::Spans(cVec3(a.x * N, a.y * N, 0), cVec3(b.x * N, b.y * N, 0), cVec3(c.x * N, c.y * N, 0),
                            [&](int x, int y, float, float, float) {
                                // Cells beyond the raster are skipped, as Owner has no place for
                                // them; the callers test separately that the UVs stay in the unit
                                // square.
                                if (x < 0 || y < 0 || x >= N || y >= N) {
                                    return;
                                }
                                int &o = Owner[size_t(y) * size_t(N) + size_t(x)];
                                // Only a cell held by another layout counts. Triangles of one
                                // island that share a cell along their common side carry the same
                                // number and pass.
                                Bad += o >= 0 && o != Id ? 1 : 0;
                                o = Id;
                            });
        }
    }
    return Bad;
}

} // namespace

TEST(UVMapper, FullUnwrapFillsTheUnitSquareWithoutOverlap) {
    struct Case {
        const char *Name;
        Shape S;
    };
    const Case Cases[] = {
        {"sphere", retopotest::Sphere(24, 12)},
        {"blob", retopotest::Blob(10, 0.08f, 7)},
        {"cube", retopotest::Cube()},
    };
    for (const Case &c : Cases) {
        ToPMS(c.S);
        const int Faces = PMS.Faces.Count();
        PerformFullUnwrap(&PMS, false, 1.0f);
        ASSERT_EQ(PMS.Faces.Count(), Faces) << c.Name;
        ASSERT_EQ(PMS.UVSets.Count(), 1) << c.Name;
        ASSERT_EQ(PMS.RenderTargets.Count(), 1) << c.Name;
        int Loops = 0;
        for (int f = 0; f < Faces; f++) {
            // The face count alone would not show a lost loop, so faces that still have one are
            // counted too.
            Loops += PMS.FaceCorners.get(unsigned(f)) != nullptr ? 1 : 0;
            EXPECT_EQ(PMS.Faces[f].UVSetIndex, 0);
        }
        EXPECT_EQ(Loops, Faces) << c.Name;
        for (int i = 0; i < PMS.Corners.Count(); i++) {
            const VertexUV &v = PMS.Corners[i];
            EXPECT_TRUE(v.UV.x >= 0 && v.UV.x <= 1 && v.UV.y >= 0 && v.UV.y <= 1) << c.Name << " " << i;
            EXPECT_EQ(v.UV0.x, v.UV.x);
        }
        EXPECT_EQ(CrossCovered(PMS, 4096), 0) << c.Name;
    }
    PMS.Clear(true);
}

TEST(UVMapper, ASmoothedFullUnwrapCutsOnTheSmoothedShapeAndKeepsThePositions) {
    auto Unwrapped = [](bool Smooth, std::vector<cVec3> &Pos) {
        ToPMS(retopotest::Blob(10, 0.08f, 7));
        PerformFullUnwrap(&PMS, Smooth, 1.0f);
        Pos.clear();
        // Positions and UVs are copied out, because the next run clears PMS.
        for (int i = 0; i < PMS.Positions.Count(); i++) {
            Pos.push_back(PMS.Positions[i].Pos);
        }
        std::vector<cVec2> UV;
        for (int i = 0; i < PMS.Corners.Count(); i++) {
            UV.push_back(PMS.Corners[i].UV);
        }
        EXPECT_EQ(CrossCovered(PMS, 2048), 0) << (Smooth ? "smoothed" : "plain");
        return UV;
    };
    std::vector<cVec3> Plain, Smoothed;
    const std::vector<cVec2> A = Unwrapped(false, Plain), B = Unwrapped(true, Smoothed);
    ASSERT_EQ(Plain.size(), Smoothed.size());
    for (size_t i = 0; i < Plain.size(); i++) {
        ASSERT_EQ(Plain[i], Smoothed[i]) << "vertex " << i << " of the paint mesh moved";
    }
    // With different corner counts the layouts differ already, and the loop below is not entered,
    // so B is never read past its end.
    bool Differs = A.size() != B.size();
    for (size_t i = 0; !Differs && i < A.size(); i++) {
        Differs = A[i].x != B[i].x || A[i].y != B[i].y;
    }
    EXPECT_TRUE(Differs) << "smoothing changed nothing the flattener saw";
    for (const cVec2 &v : B) {
        EXPECT_TRUE(v.x >= 0 && v.x <= 1 && v.y >= 0 && v.y <= 1);
    }
    PMS.Clear(true);
}


namespace {

struct ImportCase {
    const char *Name;
    Shape S;
};

// Through the OBJ import of meshes without UVs, with the full unwrap chosen: every UV in the
// unit square, and no cell of a 4096 x 4096 raster covered by two islands.
void ImportUnwrapped(const std::vector<ImportCase> &Cases) {
    pelmtest::TempDir Dir;
    MeshImport_Services::ResetAll();
    MeshImport_Services::GetTextureID = [](const char *) { return -1; };
    MeshImport_Services::LoadPatternTexture = [](const char *) {};
    MeshImport_Services::AskAboutUV = [](ImportOptions &o, PolyMesh *) {
        o.Resolution = 0.001f;
        o.Preserve = false;
        return 1 + 2; // the full unwrap
    };
    MeshImport_Services::PerformFullUnwrap = PerformFullUnwrap;
    // Answers any log dialog with Ignore, so that an import cannot stop and wait for a user.
    comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return int(comms::cLog::DialogIgnore); };
    for (const ImportCase &c : Cases) {
        SCOPED_TRACE(c.Name);
        const std::string Path = Dir.File("m.obj");
        retopotest::WriteObj(c.S, Path);
        PMS.Clear(true);
        ASSERT_TRUE(PMS.ReadObj(Path.c_str(), true, nullptr, false));
        // Only a lower bound, so an import that divides faces further still passes.
        ASSERT_GE(PMS.Faces.Count(), int(c.S.F.size()));
        int Outside = 0;
        // Counts the corners outside instead of checking them one by one, so a bad layout gives
        // one failure with its extent.
        for (int i = 0; i < PMS.Corners.Count(); i++) {
            const cVec2 uv = PMS.Corners[i].UV;
            Outside += uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1 ? 0 : 1;
        }
        EXPECT_EQ(Outside, 0);
        EXPECT_EQ(CrossCovered(PMS, 4096), 0);
    }
    MeshImport_Services::ResetAll();
    PMS.Clear(true);
}

} // namespace

// Thin triangles of a triangulated mesh once overlapped their neighbours by less than a pixel
// of the projection's overlap mask.
TEST(UVMapper, ObjImportWithoutUVsIsUnwrappedIntoTheUnitSquare) {
    ImportUnwrapped({{"sphere", retopotest::Sphere(32, 16)},
                     {"torus", retopotest::Torus(48, 24)},
                     {"triangulated blob", Triangulated(retopotest::Blob(40, 0.05f, 3))},
                     {"subdivided head", retopotest::Head(48)}});
}

// Bumps of a seventh of the edge length, a scan's smoothness: 499,392 triangles, whose small
// islands once passed for repeats of parts of larger ones and were placed on them. The full
// unwrap is run on the paint mesh directly, as the import runs it: the import's own work on
// half a million triangles would triple the time.
TEST(UVMapper, HalfMillionTriangleBlobIsUnwrappedWithoutOverlap) {
    ToPMS(Triangulated(retopotest::Blob(204, 0.0015f, 12)));
    PerformFullUnwrap(&PMS, false, 1.0f);
    int Outside = 0;
    for (int i = 0; i < PMS.Corners.Count(); i++) {
        const cVec2 uv = PMS.Corners[i].UV;
        Outside += uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1 ? 0 : 1;
    }
    EXPECT_EQ(Outside, 0);
    EXPECT_EQ(CrossCovered(PMS, 4096), 0);
    PMS.Clear(true);
}

// The installed flattener gives the island outline: points in the unit square, one record per
// triangle, stretch values in (0, 1].
TEST(UVMapper, InstalledHooksFlattenTheOutline) {
    // Saved before UVMapper_InstallHooks replaces it. The other hooks are not saved; they are
    // reset further down.
    auto *Flatten = RetopoServices::FlattenIsland;
    UVMapper_InstallHooks();
    EXPECT_EQ(MeshImport_Services::PerformFullUnwrap, &PerformFullUnwrap);
    EXPECT_EQ(cPaintMesh_Services::TestSubW, &TestSubW);
    EXPECT_NE(ImportDP_Services::ApplyClusteredUVSet, nullptr);
    ClusteredMesh M;
    retopotest::Load(M, retopotest::Sphere(12, 6));
    M.AutoEdges(true);
    const int Island = M.Faces[0].island;
    ClusterPoly *P = M.CalcClusterInfo(unsigned(Island));
    // The hooks are put back before the first ASSERT on the result, so an early return cannot
    // leave them installed for the next test.
    RetopoServices::FlattenIsland = Flatten;
    MeshImport_Services::ResetAll();
    ImportDP_Services::ResetAll();
    cPaintMesh_Services::ResetAll();
    ASSERT_NE(P, nullptr);
    ASSERT_GT(P->points.Count(), 0);
    EXPECT_EQ(P->polygons.Count() % 5, 0);
    // Each starts at the opposite end of the unit range. Ending at 1 and 0 shows that the outline
    // fills the square and is not merely inside it.
    float Hi = 0, Lo = 1;
    for (int i = 0; i < P->points.Count(); i++) {
        Hi = std::max({Hi, P->points[i].u, P->points[i].v});
        Lo = std::min({Lo, P->points[i].u, P->points[i].v});
    }
    EXPECT_NEAR(Hi, 1.0f, 1e-5f);
    EXPECT_NEAR(Lo, 0.0f, 1e-5f);
    float Top = 0;
    for (int f : IslandFaces(M, Island)) {
        EXPECT_GE(M.Faces[f].stretch, 0.0f);
        Top = std::max(Top, M.Faces[f].stretch);
    }
    // Each face keeps the ratio of its last triangle, the largest ratio being 1.
    EXPECT_GT(Top, 0.5f);
    EXPECT_LE(Top, 1.0f);
    // CalcClusterInfo hands the outline over to the caller, which has to free it.
    delete P;
}

namespace {

struct LayoutMetrics {
    // Utilisation is the UV area over the square of the layout's largest coordinate. Distortion is
    // the mean absolute log of a face's density against the overall density, weighted by 3D area.
    // Spread is the standard deviation of the island densities over their mean. A layout of
    // uniform density has 0 for the last two.
    double Utilisation = 0, Distortion = 0, Spread = 0;
};

// The measures of the Blender script unwrap_metrics.py on PMS's layout; islands are faces
// joined at shared UV points.
LayoutMetrics Measure(PolyMesh &P) {
    const int NF = P.Faces.Count();
    std::vector<int> Up(static_cast<size_t>(NF));
    for (int f = 0; f < NF; f++) {
        Up[size_t(f)] = f;
    }
    auto Find = [&](int f) {
        while (Up[size_t(f)] != f) {
            f = Up[size_t(f)] = Up[size_t(Up[size_t(f)])];
        }
        return f;
    };
    std::map<std::tuple<unsigned int, long, long>, int> FaceAt;
    std::vector<double> UA(static_cast<size_t>(NF), 0), GA(static_cast<size_t>(NF), 0);
    double Hi = 0;
    for (int f = 0; f < NF; f++) {
        std::vector<unsigned int> C;
        hash_context h;
        P.FaceCorners.start_scan(unsigned(f), h);
        while (unsigned int *c = P.FaceCorners.next(h)) {
            C.push_back(*c);
            const VertexUV &x = P.Corners[int(*c)];
            Hi = std::max({Hi, double(x.UV.x), double(x.UV.y)});
            auto it = FaceAt.emplace(std::make_tuple(x.PosIndex, std::lround(x.UV.x * 1e5), std::lround(x.UV.y * 1e5)), f);
            Up[size_t(Find(f))] = Find(it.first->second);
        }
        for (size_t k = 2; k + 1 < C.size(); k++) {
            const VertexUV &a = P.Corners[int(C[0])], &b = P.Corners[int(C[k - 1])], &c = P.Corners[int(C[k])];
            // The absolute value is taken per triangle, so mirrored islands add their area instead
            // of cancelling that of others.
            UA[size_t(f)] += std::fabs(double(b.UV.x - a.UV.x) * (c.UV.y - a.UV.y) - double(b.UV.y - a.UV.y) * (c.UV.x - a.UV.x)) * 0.5;
            GA[size_t(f)] += 0.5 * cVec3::Cross(P.Positions[int(b.PosIndex)].Pos - P.Positions[int(a.PosIndex)].Pos,
                                                P.Positions[int(c.PosIndex)].Pos - P.Positions[int(a.PosIndex)].Pos)
                                       .Length();
        }
    }
    double TU = 0, TG = 0;
    std::map<int, std::pair<double, double>> Isl;
    for (int f = 0; f < NF; f++) {
        TU += UA[size_t(f)];
        TG += GA[size_t(f)];
        Isl[Find(f)].first += UA[size_t(f)];
        Isl[Find(f)].second += GA[size_t(f)];
    }
    LayoutMetrics M;
    // The layout's side is its largest coordinate, not 1: UV area 0.48 within a side of 0.8 gives
    // 0.48 / 0.64 = 0.75.
    M.Utilisation = TU / (Hi * Hi);
    const double Mean = TU / TG;
    for (int f = 0; f < NF; f++) {
        // A face without area on either side would bring in a division by zero or the log of 0.
        if (UA[size_t(f)] > 0 && GA[size_t(f)] > 0) {
            // The log treats both directions alike: twice the mean density and half of it each add
            // the face's area times 0.693.
            M.Distortion += GA[size_t(f)] * std::fabs(std::log(UA[size_t(f)] / GA[size_t(f)] / Mean));
        }
    }
    M.Distortion /= TG;
    std::vector<double> R;
    for (auto &kv : Isl) {
        if (kv.second.first > 0 && kv.second.second > 0) {
            R.push_back(kv.second.first / kv.second.second);
        }
    }
    double m = 0, v = 0;
    for (double r : R) {
        m += r;
    }
    m /= double(R.size());
    for (double r : R) {
        v += (r - m) * (r - m);
    }
    // Dividing by the mean makes the value independent of scale: densities 1 and 3 have mean 2 and
    // deviation 1, so the spread is 0.5.
    M.Spread = std::sqrt(v / double(R.size())) / m;
    return M;
}

// The smallest gap between P's islands (faces joined at shared UV points, their boundaries
// the sides used once) over the layout's side; 1e30 with fewer than two islands.
double SmallestGap(PolyMesh &P) {
    const int NF = P.Faces.Count();
    std::vector<int> Up(static_cast<size_t>(NF));
    for (int f = 0; f < NF; f++) {
        Up[size_t(f)] = f;
    }
    auto Find = [&](int f) {
        while (Up[size_t(f)] != f) {
            f = Up[size_t(f)] = Up[size_t(Up[size_t(f)])];
        }
        return f;
    };
    using Point = std::tuple<unsigned int, long, long>;
    std::map<Point, int> FaceAt;
    std::vector<std::vector<unsigned int>> Loops(static_cast<size_t>(NF));
    double Hi = 0;
    for (int f = 0; f < NF; f++) {
        hash_context h;
        P.FaceCorners.start_scan(unsigned(f), h);
        while (unsigned int *c = P.FaceCorners.next(h)) {
            Loops[size_t(f)].push_back(*c);
            const VertexUV &x = P.Corners[int(*c)];
            Hi = std::max({Hi, double(x.UV.x), double(x.UV.y)});
            auto it = FaceAt.emplace(std::make_tuple(x.PosIndex, std::lround(x.UV.x * 1e5), std::lround(x.UV.y * 1e5)), f);
            Up[size_t(Find(f))] = Find(it.first->second);
        }
    }
    // Two corners are the same point when position and rounded UV agree. Corner indices would not
    // do, since neighbouring faces may use different corners at the same place.
    const auto Key = [&](unsigned int c) {
        const VertexUV &x = P.Corners[int(c)];
        return std::make_tuple(x.PosIndex, std::lround(x.UV.x * 1e5), std::lround(x.UV.y * 1e5));
    };
    std::map<int, std::map<std::pair<Point, Point>, std::pair<int, packgap::Segment>>> Uses;
    for (int f = 0; f < NF; f++) {
        const std::vector<unsigned int> &C = Loops[size_t(f)];
        for (size_t k = 0; k < C.size(); k++) {
            const unsigned int a = C[k], b = C[(k + 1) % C.size()];
            const Point pa = Key(a), pb = Key(b);
            if (pa == pb) {
                continue; // a loop's closing repeat
            }
            // Counts how many faces of the island use the side, whichever way they run along it,
            // and keeps its ends. It needs the finished joins, hence the second pass over the
            // faces.
            auto &u = Uses[Find(f)][{std::min(pa, pb), std::max(pa, pb)}];
            u.first++;
            u.second = {P.Corners[int(a)].UV, P.Corners[int(b)].UV};
        }
    }
    // Twins lie exactly on each other and count once.
    std::set<std::vector<std::array<long, 4>>> Seen;
    std::vector<std::vector<packgap::Segment>> Islands;
    for (auto &[Island, Edges] : Uses) {
        std::vector<packgap::Segment> Boundary;
        std::vector<std::array<long, 4>> Shape;
        for (auto &[e, u] : Edges) {
            if (u.first == 1) {
                Boundary.push_back(u.second);
                std::array<long, 4> q = {std::lround(u.second.first.x * 1e5), std::lround(u.second.first.y * 1e5),
                                         std::lround(u.second.second.x * 1e5), std::lround(u.second.second.y * 1e5)};
                // Puts the ends in a fixed order, so the same side walked in the other direction
                // gives the same record. Together with the sort below this makes twin outlines
                // compare equal.
                if (std::make_pair(q[0], q[1]) > std::make_pair(q[2], q[3])) {
                    q = {q[2], q[3], q[0], q[1]};
                }
                Shape.push_back(q);
            }
        }
        std::sort(Shape.begin(), Shape.end());
        // A twin lying on an island already listed would give a gap of 0, so only the first of
        // each outline is passed on.
        if (Seen.insert(Shape).second) {
            Islands.push_back(std::move(Boundary));
        }
    }
    return packgap::MinimumGap(Islands, float(Hi));
}

// Blender's measures of its own layout of the OBJ file Obj (unwrap_metrics.py, with Mode
// "angle" the angle-based unwrap, else smart projection), Home serving as its home folder.
// False with Error set when the script fails or its report does not read.
// With Gap > 0 Blender's margin (of the unwrap, or of the packing after the projection) is
// searched until its smallest gap between islands is Gap, which *TheirGap then holds.
bool BlenderMetrics(const std::string &Home, const std::string &Obj, const std::string &Report,
                    const std::string &Mode, LayoutMetrics *Out, std::string *Error, double Gap = 0,
                    double *TheirGap = nullptr) {
    bool Ok = false;
    char GapArg[48] = "";
    // Without a wanted gap no argument is added, and the script is then expected to report three
    // numbers instead of five.
    if (Gap > 0) {
        std::snprintf(GapArg, sizeof GapArg, " gap=%.6f", Gap);
    }
    *Error = pelmtest::CommandOutput(
        "HOME='" + Home + "' XDG_CONFIG_HOME='" + Home + "' XDG_CACHE_HOME='" + Home +
            "' blender --background -noaudio --factory-startup --python-exit-code 1 --python '" +
            pelmtest::SourceDir() + "/tests/data/retopo/unwrap_metrics.py' -- '" + Obj + "' '" + Report + "'" +
            (Mode.empty() ? "" : " " + Mode) + GapArg,
        &Ok);
    // A Python error also ends up here, because Blender is told to exit with 1 on one; Error then
    // holds the command's output.
    if (!Ok) {
        return false;
    }
    *Error = pelmtest::ReadFile(Report);
    double Margin = 0, Dummy = 0;
    // sscanf gives the number of values read and stops at the first mismatch, so a report cut
    // short yields false. Dummy takes the gap when the caller did not ask for it, and Error keeps
    // the report's text for the message.
    return std::sscanf(Error->c_str(), "utilisation %lf distortion %lf spread %lf gap %lf margin %lf",
                       &Out->Utilisation, &Out->Distortion, &Out->Spread, TheirGap != nullptr ? TheirGap : &Dummy,
                       &Margin) == (Gap > 0 ? 5 : 3);
}

// One line of both layouts' measures.
void PrintMetrics(const char *Name, const LayoutMetrics &Ours, const LayoutMetrics &Theirs) {
    std::printf("%s: utilisation ours %.4f Blender %.4f; distortion ours %.4f Blender %.4f; spread ours %.4f "
                "Blender %.4f\n",
                Name, Ours.Utilisation, Theirs.Utilisation, Ours.Distortion, Theirs.Distortion, Ours.Spread,
                Theirs.Spread);
}

} // namespace

// The full unwrap against Blender's smart projection and packing on the same meshes, Blender's
// packing margin searched until its smallest gap between islands is ours: at least its
// utilisation, at most 1.1 times its area distortion and at most its density spread.
TEST(UVMapper, BlenderSmartProjectionIsMatched) {
    // The shell prints nothing when it finds no such command, so machines without Blender skip the
    // test instead of failing it.
    if (pelmtest::CommandOutput("command -v blender").empty()) {
        GTEST_SKIP() << "Blender is not installed";
    }
    struct Case {
        const char *Name;
        Shape S;
    };
    const Case Cases[] = {
        {"sphere", retopotest::Sphere(32, 16)},
        {"blob", retopotest::Blob(24, 0.05f, 5)},
        {"torus", retopotest::Torus(48, 24)},
    };
    pelmtest::TempDir Dir;
    const std::string Home = Dir.File("home"), Report = Dir.File("blender.txt");
    ASSERT_EQ(mkdir(Home.c_str(), 0700), 0);
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        const std::string Obj = Dir.File(std::string(c.Name) + ".obj");
        retopotest::WriteObj(c.S, Obj);
        ToPMS(c.S);
        PerformFullUnwrap(&PMS, false, 1.0f);
        const LayoutMetrics Ours = Measure(PMS);
        // Measured before Blender runs, since it is the target that Blender's margin is searched
        // for. Wider gaps cost utilisation, so the comparison is fair only when both layouts keep
        // about the same one.
        const double Gap = SmallestGap(PMS);
        LayoutMetrics Theirs;
        std::string Log;
        double TheirGap = 0;
        ASSERT_TRUE(BlenderMetrics(Home, Obj, Report, "smart", &Theirs, &Log, Gap, &TheirGap)) << Log;
        PrintMetrics(c.Name, Ours, Theirs);
        std::printf("%s: smallest gap ours %.5f Blender %.5f\n", c.Name, Gap, TheirGap);
        EXPECT_NEAR(TheirGap, Gap, 0.05 * Gap) << "equal gaps";
        EXPECT_GE(Ours.Utilisation, Theirs.Utilisation);
        // Distortion may be up to a tenth worse, while utilisation and spread must be at least as
        // good.
        EXPECT_LE(Ours.Distortion, 1.1 * Theirs.Distortion);
        EXPECT_LE(Ours.Spread, Theirs.Spread);
    }
    PMS.Clear(true);
}

namespace {

// The same measures on a clustered mesh's layout, islands by their numbers.
LayoutMetrics Measure(ClusteredMesh &M) {
    double TU = 0, TG = 0, Hi = 0;
    std::map<int, std::pair<double, double>> Isl;
    std::vector<std::pair<double, double>> F;
    for (int f = 0; f < M.Faces.Count(); f++) {
        const double u = M.CalcUvSq(f), g = M.CalcGeoSq(f);
        // The areas are kept per face, because distortion needs the overall density TU / TG, known
        // only after the loop.
        F.emplace_back(u, g);
        TU += u;
        TG += g;
        Isl[M.Faces[f].island].first += u;
        Isl[M.Faces[f].island].second += g;
    }
    for (int i = 0; i < M.UVVerts.Count(); i++) {
        Hi = std::max({Hi, double(M.UVVerts[i].u), double(M.UVVerts[i].v)});
    }
    LayoutMetrics R;
    R.Utilisation = TU / (Hi * Hi);
    for (auto [u, g] : F) {
        if (u > 0 && g > 0) {
            R.Distortion += g * std::fabs(std::log(u / g / (TU / TG)));
        }
    }
    R.Distortion /= TG;
    std::vector<double> D;
    for (auto &kv : Isl) {
        if (kv.second.first > 0 && kv.second.second > 0) {
            D.push_back(kv.second.first / kv.second.second);
        }
    }
    double m = 0, v = 0;
    for (double d : D) {
        m += d;
    }
    m /= double(D.size());
    for (double d : D) {
        v += (d - m) * (d - m);
    }
    R.Spread = std::sqrt(v / double(D.size())) / m;
    return R;
}

// The smallest gap between the mesh's islands (their UV boundaries) over the layout's side; 1e30
// with fewer than two islands.
double SmallestGap(ClusteredMesh &M) {
    std::map<int, std::map<std::pair<unsigned int, unsigned int>, int>> Uses;
    DynArray<unsigned int> T;
    for (int f = 0; f < M.Faces.Count(); f++) {
        M.UVLoopOf(unsigned(f), T);
        for (int k = 0; k + 1 < T.Count(); k++) {
            // Sides are told apart by UV vertex indices here, with no rounding, so two faces count
            // as joined only where they use the same UV vertices. UVLoopOf includes the closing
            // repeat, so consecutive pairs cover the whole loop.
            Uses[M.Faces[f].island][{std::min(T[k], T[k + 1]), std::max(T[k], T[k + 1])}]++;
        }
    }
    double Hi = 0;
    for (int i = 0; i < M.UVVerts.Count(); i++) {
        Hi = std::max({Hi, double(M.UVVerts[i].u), double(M.UVVerts[i].v)});
    }
    std::vector<std::vector<packgap::Segment>> Islands;
    for (auto &[Island, Edges] : Uses) {
        Islands.emplace_back();
        for (auto &[e, n] : Edges) {
            // A side used by one face lies on the island's outline; one used twice is inside and
            // takes no part in the gap.
            if (n == 1) {
                Islands.back().emplace_back(cVec2(M.UVVerts[int(e.first)].u, M.UVVerts[int(e.first)].v),
                                            cVec2(M.UVVerts[int(e.second)].u, M.UVVerts[int(e.second)].v));
            }
        }
    }
    return packgap::MinimumGap(Islands, float(Hi));
}

// A torus of Major x Minor quads cut open along one meridian and one parallel (the cut's
// vertices doubled), and Copies of it side by side: disc-like pieces.
Shape CutTori(int Major, int Minor, int Copies) {
    Shape S;
    for (int c = 0; c < Copies; c++) {
        const unsigned int Base = unsigned(S.P.size());
        // Both loops run one past the last quad, so the final row and column repeat the positions
        // of the first with vertices of their own. That is the cut: 32 x 12 quads have 33 * 13 =
        // 429 vertices.
        for (int j = 0; j <= Minor; j++) {
            for (int i = 0; i <= Major; i++) {
                const float u = 6.2831853f * float(i) / float(Major), v = 6.2831853f * float(j) / float(Minor);
                // Later copies get a thicker ring, by 1.3 and 1.6 for the second and third, so the
                // pieces are not twins of each other. They stand 4 apart and do not touch.
                const float r = 1.0f + 0.35f * std::cos(v) * (1.0f + 0.3f * float(c));
                S.P.emplace_back(r * std::cos(u) + 4.0f * float(c), r * std::sin(u), 0.35f * std::sin(v));
            }
        }
        for (int j = 0; j < Minor; j++) {
            for (int i = 0; i < Major; i++) {
                const unsigned int a = Base + unsigned(j * (Major + 1) + i);
                S.F.push_back({a, a + 1, a + unsigned(Major) + 2, a + unsigned(Major) + 1});
            }
        }
    }
    return S;
}

} // namespace

// Flattening and packing seamed meshes against Blender's angle-based unwrap of the same pieces.
TEST(UVMapper, BlenderAngleBasedUnwrapIsMatched) {
    if (pelmtest::CommandOutput("command -v blender").empty()) {
        GTEST_SKIP() << "Blender is not installed";
    }
    struct Case {
        const char *Name;
        Shape S;
        double Utilisation; // the share of Blender's utilisation held
    };
    // Blender's margin gives the same smallest gap between the pieces as ours.
    const Case Cases[] = {
        {"cut torus", CutTori(32, 12, 1), 1.0},
        {"three cut tori", CutTori(24, 10, 3), 1.0},
    };
    pelmtest::TempDir Dir;
    const std::string Home = Dir.File("home"), Report = Dir.File("blender.txt");
    ASSERT_EQ(mkdir(Home.c_str(), 0700), 0);
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        const std::string Obj = Dir.File("cut.obj");
        retopotest::WriteObj(c.S, Obj);
        ClusteredMesh M;
        retopotest::Load(M, c.S);
        Islands(M);
        M.Unwrap(1);
        const LayoutMetrics Ours = Measure(M);
        // One piece has no gap to match: Blender's usual margin then.
        const double Gap = SmallestGap(M);
        LayoutMetrics Theirs;
        std::string Log;
        double TheirGap = 0;
        // With a single piece SmallestGap gives 1e30, which is no usable target; 0 then turns the
        // margin search off, and the gap check below is skipped too.
        ASSERT_TRUE(BlenderMetrics(Home, Obj, Report, "angle", &Theirs, &Log, Gap < 1 ? Gap : 0, &TheirGap)) << Log;
        PrintMetrics(c.Name, Ours, Theirs);
        if (Gap < 1) {
            std::printf("%s: smallest gap ours %.5f Blender %.5f\n", c.Name, Gap, TheirGap);
            EXPECT_NEAR(TheirGap, Gap, 0.05 * Gap) << "equal gaps";
        }
        EXPECT_GE(Ours.Utilisation, c.Utilisation * Theirs.Utilisation);
        EXPECT_LE(Ours.Distortion, 1.1 * Theirs.Distortion);
        // A single piece has just one density and so a spread of 0 in both layouts; the small
        // allowance leaves room for rounding.
        EXPECT_LE(Ours.Spread, Theirs.Spread + 1e-3);
    }
}
