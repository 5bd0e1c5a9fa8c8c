// Face and edge edits and the batch cleanup on small clustered meshes; the invariants hold after
// every batch's Cleanup.
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/render/IRenderSystem.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "tests/app/retopo/MeshInvariants.h"
#include "tests/app/retopo/MeshQueries.h"
#include "tests/app/retopo/PickFixture.h"
#include "tests/app/retopo/Shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <random>
#include <utility>
#include <vector>

using comms::cVec3;
using namespace retopotest;

namespace {

// The edits' new points stay where they are made: no paint surface to snap to here.
struct NoSnap {
    bool Was = UV_map_Tool::AutoSnap;
    NoSnap() { UV_map_Tool::AutoSnap = false; }
    ~NoSnap() { UV_map_Tool::AutoSnap = Was; }
};

std::vector<unsigned int> Corners(ClusteredMesh &M, unsigned int f) {
    DynArray<unsigned int> L;
    M.ToDA(f, L);
    return std::vector<unsigned int>(L.ToPtr(), L.ToPtr() + L.Count());
}

int UsedFaces(ClusteredMesh &M) {
    int n = 0;
    for (int f = 0; f < M.Faces.Count(); f++) {
        n += M.FaceVerts.get(unsigned(f)) != nullptr;
    }
    return n;
}

// Corner counts of the used faces, in face order.
std::vector<int> Sizes(ClusteredMesh &M) {
    std::vector<int> s;
    for (int f = 0; f < M.Faces.Count(); f++) {
        if (M.FaceVerts.get(unsigned(f)) != nullptr) {
            s.push_back(int(Corners(M, unsigned(f)).size()));
        }
    }
    return s;
}

// A quad 0 1 2 3 beside a triangle 1 4 2 (sharing 1-2), both counter-clockwise.
Shape QuadTri() {
    Shape S;
    S.P = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0.5f, 0}};
    S.F = {{0, 1, 2, 3}, {1, 4, 2}};
    return S;
}

// Two quads 0 1 4 3 and 1 2 5 4 sharing 1-4, each with its own UV loop; with a UV seam the
// second quad's corners on the edge have their own UV vertices.
void TwoQuadsUV(ClusteredMesh &M, bool UVSeam) {
    Load(M, Grid(2, 1, 1.0f));
    for (int v = 0; v < M.Verts.Count(); v++) {
        M.UVVerts.Add(uv_vertexx{unsigned(v), 0, M.Verts[v].x * 0.5f, M.Verts[v].y});
    }
    unsigned int u1 = 1, u4 = 4;
    if (UVSeam) {
        u1 = unsigned(M.UVVerts.Add(uv_vertexx{1, 0, 0.7f, 0.0f}));
        u4 = unsigned(M.UVVerts.Add(uv_vertexx{4, 0, 0.7f, 1.0f}));
    }
    DynArray<unsigned int> U;
    for (unsigned int t : {0u, 1u, 4u, 3u}) {
        U.Add(t);
    }
    M.FromDAUV(0, U);
    U.Clear();
    for (unsigned int t : {u1, 2u, 5u, u4}) {
        U.Add(t);
    }
    M.FromDAUV(1, U);
    if (UVSeam) {
        M.Seams.add(DWORDS2{1, 4}, 1);
    }
}

} // namespace

TEST(ClusteredMeshEdit, ErasingTable) {
    NoSnap Guard;
    struct Case {
        const char *Name;
        int Op; // 0 EraseFace(face 1), 1 EraseEdge(1, 2)
        Shape S;
        std::vector<int> SizesAfter;
    };
    Shape Border = Grid(2, 1, 1.0f);
    const Case Cases[] = {
        {"border face erased", 0, Border, {4}},
        {"quad-triangle edge gives a pentagon", 1, QuadTri(), {5}},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        ClusteredMesh M;
        Load(M, c.S);
        if (c.Op == 0) {
            M.EraseFace(1);
            EXPECT_EQ(M.FreeFaces.Count(), 1);
        } else {
            M.EraseEdge(1, 2);
        }
        M.Cleanup(false);
        EXPECT_EQ(CheckMeshInvariants(M), "");
        EXPECT_EQ(Sizes(M), c.SizesAfter);
    }
    // The merged face keeps the quad's sense: 0 1 4 2 3.
    ClusteredMesh M;
    Load(M, QuadTri());
    M.EraseEdge(1, 2);
    EXPECT_EQ(Corners(M, 0), (std::vector<unsigned int>{0, 1, 4, 2, 3}));
    EXPECT_EQ(M.FaceVerts.get(1), nullptr);
}

TEST(ClusteredMeshEdit, CollapsingATriangleEdgeErasesTheTriangle) {
    NoSnap Guard;
    ClusteredMesh M;
    Load(M, QuadTri());
    M.CollapseEdge(1, 4);
    M.Cleanup(false);
    EXPECT_EQ(CheckMeshInvariants(M), "");
    EXPECT_EQ(Sizes(M), (std::vector<int>{4}));
    EXPECT_NEAR(M.Verts[1].x, 1.5f, 1e-5f);
    EXPECT_NEAR(M.Verts[1].y, 0.25f, 1e-5f);

    // The quad side of the edge loses b; b's other faces take a.
    ClusteredMesh Q;
    Load(Q, Grid(2, 1, 1.0f)); // quads 0 1 4 3, 1 2 5 4
    Q.CollapseEdge(1, 2);
    EXPECT_EQ(Corners(Q, 1), (std::vector<unsigned int>{1, 5, 4}));
    Q.Cleanup(false);
    EXPECT_EQ(CheckMeshInvariants(Q), "");
    EXPECT_GE(Q.Verts[2].x, 20000.0f); // freed by the rebuild
}

TEST(ClusteredMeshEdit, SplitSharesUVsOnlyWithoutASeam) {
    NoSnap Guard;
    for (bool UVSeam : {false, true}) {
        SCOPED_TRACE(UVSeam ? "across a UV seam" : "without a UV seam");
        ClusteredMesh M;
        TwoQuadsUV(M, UVSeam);
        const int UVsBefore = M.UVVerts.Count();
        const DWORDS2 r = M.SplitEdge(1, 4, 0.25f);
        ASSERT_NE(r.V1, ~0u);
        EXPECT_NEAR((M.Verts[int(r.V1)] - cVec3(1, 0.25f, 0)).Length(), 0, 1e-6f);
        EXPECT_EQ(Corners(M, 0).size(), 5u);
        EXPECT_EQ(Corners(M, 1).size(), 5u);
        EXPECT_EQ(M.UVVerts.Count() - UVsBefore, UVSeam ? 2 : 1);
        EXPECT_EQ(M.GetUvByFID(0, int(r.V1)) == M.GetUvByFID(1, int(r.V1)), !UVSeam);
        if (UVSeam) {
            EXPECT_NE(M.Seams.get(DWORDS2{1, r.V1}), nullptr);
            EXPECT_NE(M.Seams.get(DWORDS2{4, r.V1}), nullptr);
        }
        // The split point lies on a straight inner edge, so the cleanup dissolves it again;
        // the UV loops follow the corners.
        M.Cleanup(false);
        EXPECT_EQ(CheckMeshInvariants(M), "");
        DynArray<unsigned int> L, U;
        for (unsigned int f : {0u, 1u}) {
            EXPECT_EQ(M.ToDAUV(f, U), M.ToDA(f, L));
        }
    }
    ClusteredMesh E;
    AddVerts(E, 2);
    EXPECT_EQ(E.SplitEdge(0, 1, 0.5f).V1, ~0u);
}

TEST(ClusteredMeshEdit, ConnectVertsRefusesNeighboursAndCutsOpposites) {
    NoSnap Guard;
    ClusteredMesh M;
    Load(M, Grid(1, 1, 1.0f)); // 0 1 3 2
    M.Layers.Add(new RetopoGroup);
    M.Faces[0].layer = 1;
    M.CurUVSet = 2;
    EXPECT_FALSE(M.ConnectVerts(0, 1, false));
    EXPECT_TRUE(M.ConnectVerts(0, 3, true));
    EXPECT_EQ(UsedFaces(M), 1);
    EXPECT_TRUE(M.ConnectVerts(0, 3, false));
    M.Cleanup(false);
    EXPECT_EQ(CheckMeshInvariants(M), "");
    EXPECT_EQ(Sizes(M), (std::vector<int>{3, 3}));
    EXPECT_EQ(M.Faces[1].layer, 1);
    EXPECT_EQ(M.Faces[1].uvSet, 2);
}

TEST(ClusteredMeshEdit, WeldingCloseVerticesDropsTheRepeatedCorner) {
    NoSnap Guard;
    ClusteredMesh M;
    Shape S = Grid(2, 1, 1.0f);
    S.P[2] = S.P[1] + cVec3(0.005f, 0, 0);
    Load(M, S);
    M.SelVerts.Add(1);
    EXPECT_TRUE(M.WeldSelectedVerts());
    M.Cleanup(false);
    M.CalcFacesNormals();
    EXPECT_EQ(CheckMeshInvariants(M), "");
    EXPECT_EQ(Sizes(M), (std::vector<int>{4, 3}));
    EXPECT_EQ(Corners(M, 1), (std::vector<unsigned int>{1, 5, 4}));
}

TEST(ClusteredMeshEdit, SplitPointIsTheUnclampedProjection) {
    ClusteredMesh M;
    Load(M, Grid(1, 1, 2.0f));
    EXPECT_FLOAT_EQ(M.GetSplitPoint(DWORDS2{0, 1}, cVec3(0.5f, 3, 0)), 0.25f);
    EXPECT_FLOAT_EQ(M.GetSplitPoint(DWORDS2{0, 1}, cVec3(3, 0, 0)), 1.5f);
    EXPECT_FLOAT_EQ(M.GetSplitPoint(DWORDS2{~0u, 1}, cVec3(1, 0, 0)), 0.0f);
}

// One or two rows of hexagons whose middle column turns by the given angle.
TEST(ClusteredMeshCleanup, StraightCornersDissolveBelowTheirLimits) {
    struct Case {
        const char *Name;
        float Degrees;
        bool Border; // the turning corner on the border (one row) or inside (two rows)
        bool Dissolved;
    };
    const Case Cases[] = {
        {"inside, 50 degrees", 50, false, true},
        {"inside, 56 degrees", 56, false, false},
        {"border, 24 degrees", 24, true, true},
        {"border, 28 degrees", 28, true, false},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        const float a = c.Degrees * 3.14159265f / 180.0f;
        Shape S;
        // Columns of three points: x = 0, the bent column, and x = 2 along the turned line.
        const int Rows = c.Border ? 2 : 3;
        for (int j = 0; j < Rows; j++) {
            const float y = float(j);
            S.P.push_back({0, y, 0});
            S.P.push_back({1, y, 0});
            S.P.push_back({1 + std::cos(a), y + std::sin(a), 0});
        }
        for (int j = 0; j + 1 < Rows; j++) {
            const unsigned int b = unsigned(3 * j);
            // One hexagon across both spans of the row; its middle corners have valence 2.
            S.F.push_back({b, b + 1, b + 2, b + 5, b + 4, b + 3});
        }
        ClusteredMesh M;
        Load(M, S);
        M.Cleanup(false);
        EXPECT_EQ(CheckMeshInvariants(M), "");
        const std::vector<unsigned int> C = Corners(M, 0);
        // The turning corner: 1 on the border, 4 between the two rows.
        const unsigned int Probe = c.Border ? 1u : 4u;
        EXPECT_EQ(std::find(C.begin(), C.end(), Probe) == C.end(), c.Dissolved);
    }
}

TEST(ClusteredMeshCleanup, DegenerateFacesAreErased) {
    struct Case {
        const char *Name;
        std::vector<std::vector<unsigned int>> F;
        std::vector<int> SizesAfter;
    };
    const Case Cases[] = {
        {"duplicate winding: the later face goes", {{0, 1, 2, 3}, {0, 1, 2, 3}}, {4}},
        {"repeated corner not neighbouring", {{0, 1, 2, 3}, {4, 5, 4, 6, 7}}, {4}},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        ClusteredMesh M;
        Shape S;
        S.P = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {3, 0, 0}, {4, 0, 0}, {4, 1, 0}, {3, 1, 0}};
        S.F = c.F;
        Load(M, S);
        M.Cleanup(false);
        EXPECT_EQ(CheckMeshInvariants(M), "");
        EXPECT_EQ(Sizes(M), c.SizesAfter);
    }
    // A UV loop that no longer fits goes, and so does a seam on an edge without faces.
    ClusteredMesh M;
    TwoQuadsUV(M, false);
    M.Seams.add(DWORDS2{0, 5}, 1);
    M.FaceUVs.del(1, -1);
    M.FaceUVs.add(1, 1);
    M.FaceUVs.add(1, 2);
    M.FaceUVs.add(1, 1);
    M.Cleanup(false);
    EXPECT_EQ(M.FaceUVs.get(1), nullptr);
    EXPECT_NE(M.FaceUVs.get(0), nullptr);
    EXPECT_EQ(M.Seams.get(DWORDS2{0, 5}), nullptr);
}

TEST(ClusteredMeshCleanup, KillEmptyFacesBeyond1024FreeSlotsRenumbersSeeds) {
    for (int Free : {1024, 1025}) {
        SCOPED_TRACE(Free);
        ClusteredMesh M;
        Load(M, Grid(Free + 2, 1, 1.0f));
        for (int f = 1; f <= Free; f++) {
            M.EraseFace(unsigned(f));
        }
        const unsigned int Last = unsigned(Free + 1);
        M.SelFaces.Add(Last);
        M.Islands.Add(ClusterInfo{int(Last), 1, nullptr});
        M.Islands.Add(ClusterInfo{3, 2, nullptr}); // its face went
        M.IslandSeeds = 2;
        M.Hover.Face = int(Last);
        M.KillEmptyFaces();
        if (Free == 1024) {
            M.CreateTopoLists(); // nothing compacted: the erased faces' vertices freed here
            EXPECT_EQ(M.Faces.Count(), Free + 2);
            EXPECT_EQ(CheckMeshInvariants(M), "");
            EXPECT_EQ(M.SelFaces[0], Last);
            continue;
        }
        EXPECT_EQ(CheckMeshInvariants(M), "");
        EXPECT_EQ(M.Faces.Count(), 2);
        EXPECT_EQ(M.FreeFaces.Count(), 0);
        ASSERT_EQ(M.SelFaces.Count(), 1);
        EXPECT_EQ(M.SelFaces[0], 1u);
        ASSERT_EQ(M.IslandSeeds, 1);
        ASSERT_EQ(M.Islands.Count(), 1);
        EXPECT_EQ(M.Islands[0].seedFace, 1);
        EXPECT_EQ(M.Hover.Face, -1);
        EXPECT_EQ(Corners(M, 1).size(), 4u);
    }
}

TEST(ClusteredMeshCleanup, CellEdgePairHasOneKeyEitherWay) {
    const cube_EDGE a{-1, 2, 0, 3}, b{-1, 2, 0, -4}, c{5, -7, 1, 0};
    for (auto [x, y] : {std::pair{a, b}, std::pair{a, c}, std::pair{b, c}, std::pair{a, a}}) {
        const bi_cube_EDGE p(x, y), q(y, x);
        EXPECT_TRUE(p == q);
        EXPECT_EQ(p.hash(), q.hash());
        EXPECT_FALSE(bi_cube_EDGE::Less(p.e2, p.e1));
    }
}

// Seeded batches of splits, collapses, erasures, connections and welds on a quad grid, each
// ended by Cleanup: the invariants hold after every batch.
TEST(ClusteredMeshEdit, SeededEditBatchesKeepTheInvariants) {
    NoSnap Guard;
    ClusteredMesh M;
    Load(M, Grid(50, 100, 1.0f)); // 5,000 quads
    std::mt19937 Rng(227);
    DynArray<unsigned int> L;
    int Edits = 0;
    for (int Batch = 0; Batch < 100; Batch++) {
        for (int e = 0; e < 100; e++, Edits++) {
            const unsigned int f = Rng() % unsigned(M.Faces.Count());
            const int n = M.ToDA(f, L);
            if (n < 3) {
                continue;
            }
            const unsigned int a = L[int(Rng() % unsigned(n))];
            const int k = int(Rng() % unsigned(n));
            const unsigned int p = L[k], q = L[(k + 1) % n];
            switch (Rng() % 5) {
            case 0:
                M.SplitEdge(p, q, 0.3f);
                break;
            case 1:
                M.CollapseEdge(p, q);
                break;
            case 2:
                if (Rng() % 2) {
                    M.EraseFace(f);
                } else {
                    M.EraseEdge(p, q);
                }
                break;
            case 3:
                M.ConnectVerts(a, L[(k + 2) % n], false);
                break;
            case 4:
                M.SelVerts.Clear();
                M.SelVerts.Add(a);
                M.WeldSelectedVerts();
                break;
            }
        }
        M.Cleanup(false);
        ASSERT_EQ(CheckMeshInvariants(M), "") << "batch " << Batch;
    }
    EXPECT_EQ(Edits, 10000);
}

namespace {

// N quads around the z axis, open at both ends, facing outward.
Shape OpenCylinder(int N) {
    Shape S;
    for (int j = 0; j < 2; j++) {
        for (int i = 0; i < N; i++) {
            const float a = 6.2831853f * float(i) / float(N);
            S.P.push_back({std::cos(a), std::sin(a), float(j)});
        }
    }
    for (int i = 0; i < N; i++) {
        const unsigned int a = unsigned(i), b = unsigned((i + 1) % N);
        S.F.push_back({a, b, b + unsigned(N), a + unsigned(N)});
    }
    return S;
}

// Every used edge has two faces running it in opposite senses.
std::string ClosedAndConsistent(ClusteredMesh &M) {
    std::map<std::pair<unsigned int, unsigned int>, int> Directed;
    DynArray<unsigned int> L;
    for (int f = 0; f < M.Faces.Count(); f++) {
        const int n = M.ToDA(unsigned(f), L);
        for (int i = 0; i < n; i++) {
            if (++Directed[{L[i], L[(i + 1) % n]}] > 1) {
                return "edge run twice the same way";
            }
        }
    }
    for (const auto &d : Directed) {
        if (Directed.count({d.first.second, d.first.first}) == 0) {
            return "border edge " + std::to_string(d.first.first) + "-" + std::to_string(d.first.second);
        }
    }
    return "";
}

} // namespace

TEST(ClusteredMeshQuads, CloseHolesCapsAnOpenCylinderLikeItsSides) {
    ClusteredMesh M;
    Load(M, OpenCylinder(8));
    M.Layers.Add(new RetopoGroup);
    for (int f = 0; f < M.Faces.Count(); f++) {
        M.Faces[f].layer = 1;
        M.Faces[f].uvSet = 0;
    }
    M.CloseHoles();
    EXPECT_EQ(CheckMeshInvariants(M), "");
    EXPECT_EQ(Sizes(M), (std::vector<int>{4, 4, 4, 4, 4, 4, 4, 4, 8, 8}));
    EXPECT_EQ(ClosedAndConsistent(M), "");
    for (int f = 8; f < 10; f++) {
        EXPECT_EQ(M.Faces[f].layer, 1);
        EXPECT_EQ(M.FaceUVs.get(unsigned(f)), nullptr);
    }
}

TEST(ClusteredMeshQuads, CleanupQuadsMergesTrianglePairsAndCollapsesOddNeighbours) {
    NoSnap Guard;
    Shape Pair = Grid(3, 3, 1.0f);
    const std::vector<unsigned int> q = Pair.F[4];
    Pair.F[4] = {q[0], q[1], q[2]};
    Pair.F.push_back({q[0], q[2], q[3]});
    Shape Penta;
    Penta.P = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.5f, 1.5f, 0}, {0, 1, 0}, {2, 0.5f, 0}};
    Penta.F = {{0, 1, 2, 3, 4}, {1, 5, 2}};
    struct Case {
        const char *Name;
        Shape S;
        std::vector<int> SizesAfter;
    };
    const Case Cases[] = {
        // The closing aggressive cleanup also dissolves the grid's four corners.
        {"two triangles merge into a quad", Pair, {3, 4, 3, 4, 4, 4, 3, 4, 3}},
        // The quad left over has only valence-2 corners, which the aggressive cleanup takes.
        {"triangle beside a pentagon: their edge collapses", Penta, {}},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        ClusteredMesh M;
        Load(M, c.S);
        M.CleanupQuads();
        EXPECT_EQ(CheckMeshInvariants(M), "");
        EXPECT_EQ(Sizes(M), c.SizesAfter);
    }
}

TEST(ClusteredMeshEdit, SpinningForwardsJoinsTheCornersAfterTheEdge) {
    NoSnap Guard;
    ClusteredMesh M;
    Load(M, Grid(2, 1, 1.0f)); // 0 1 4 3 | 1 2 5 4
    M.SelEdges.Add(DWORDS2{1, 4});
    M.SpinSelEdges(false);
    EXPECT_EQ(Corners(M, 0), (std::vector<unsigned int>{2, 5, 4, 3}));
    EXPECT_EQ(Corners(M, 1), (std::vector<unsigned int>{3, 0, 1, 2}));
    M.Cleanup(false); // the straight border corners 1 and 4 go with it
    EXPECT_EQ(CheckMeshInvariants(M), "");
    EXPECT_EQ(Sizes(M), (std::vector<int>{3, 3}));
    ASSERT_EQ(M.SelEdges.Count(), 1);
    EXPECT_EQ(M.SelEdges[0].V1, 2u);
    EXPECT_EQ(M.SelEdges[0].V2, 3u);
}

TEST(ClusteredMeshEdit, AFaceRunningAnExistingSideTheSameWayIsImpossible) {
    ClusteredMesh M;
    Load(M, Grid(1, 1, 1.0f)); // 0 1 3 2
    struct Case {
        std::vector<unsigned int> Corners;
        bool Possible;
    };
    for (const Case &c : {Case{{0, 1, 3}, false}, Case{{1, 0, 2}, true}, Case{{0, 1}, true}}) {
        DynArray<unsigned int> L;
        for (unsigned int v : c.Corners) {
            L.Add(v);
        }
        EXPECT_EQ(M.CheckImpossibleFace(L), c.Possible) << c.Corners.size();
    }
}

namespace {

// A strip of four quads whose five vertical edges form the ring; the third edge is numbered
// top first (2 at the top, 7 at the bottom), so the ring's fraction flips there and back.
Shape FlippedStrip() {
    Shape S = Grid(4, 1, 1.0f);
    std::swap(S.P[2], S.P[7]);
    for (auto &f : S.F) {
        for (unsigned int &v : f) {
            v = v == 2 ? 7 : v == 7 ? 2 : v;
        }
    }
    return S;
}

void SelectRing(ClusteredMesh &M) {
    M.SelEdges.Clear();
    for (const auto &e : {std::pair{0u, 5u}, {1u, 6u}, {2u, 7u}, {3u, 8u}, {4u, 9u}}) {
        M.SelEdges.Add(meshwalk::EdgeKey(e.first, e.second));
    }
}

} // namespace

TEST(ClusteredMeshEdit, RingSplitPutsEveryPointOnOneSideAndCutsEachQuad) {
    NoSnap Off;
    // (a, b, t): the same cut at a quarter of the height from the bottom, started either way.
    const struct {
        unsigned int a, b;
        float t;
    } Cases[] = {{1, 6, 0.25f}, {6, 1, 0.75f}, {7, 2, 0.25f}};
    for (const auto &c : Cases) {
        ClusteredMesh M;
        Load(M, FlippedStrip());
        SelectRing(M);
        M.SplitSelEdges(c.a, c.b, c.t);
        M.CreateTopoLists();
        EXPECT_EQ(CheckMeshInvariants(M), "") << c.a;
        EXPECT_EQ(Sizes(M), std::vector<int>(8, 4)) << c.a;
        ASSERT_EQ(M.Verts.Count(), 15) << c.a;
        for (int v = 10; v < 15; v++) {
            EXPECT_NEAR(M.Verts[v].y, 0.25f, 1e-5f) << c.a << " vertex " << v;
        }
        // Ten halves, none of the old ring edges.
        EXPECT_EQ(M.SelEdges.Count(), 10) << c.a;
        for (int i = 0; i < M.SelEdges.Count(); i++) {
            EXPECT_GE(M.SelEdges[i].V2, 10u) << c.a;
            EXPECT_EQ(M.EdgeFaces.get(M.SelEdges[i]) != nullptr, true) << c.a;
        }
    }
    // An edge outside the selection changes nothing.
    ClusteredMesh M;
    Load(M, FlippedStrip());
    SelectRing(M);
    M.SplitSelEdges(0, 1, 0.5f);
    EXPECT_EQ(M.Verts.Count(), 10);
    EXPECT_EQ(M.SelEdges.Count(), 5);
}

TEST(ClusteredMeshEdit, ConnectingAlongAPathCutsTheFaceThroughItsPoints) {
    NoSnap Off;
    auto P = [](int v, cVec3 At) {
        uv_NewVert e;
        e.vertex = v;
        e.reserved = -1;
        e.pos = At;
        e.edgeA = e.edgeB = -1;
        return e;
    };
    // Grid(1, 1) is the quad 0 1 3 2.
    const struct {
        std::vector<uv_NewVert> Path;
        bool TestOnly, Result;
        std::vector<std::vector<unsigned int>> Faces;
    } Cases[] = {
        {{P(0, {}), P(-1, {0.5f, 0.5f, 0}), P(3, {})}, false, true, {{3, 2, 0, 4}, {0, 1, 3, 4}}},
        {{P(0, {}), P(-1, {0.5f, 0.5f, 0}), P(3, {})}, true, true, {{0, 1, 3, 2}}},
        {{P(0, {}), P(1, {})}, false, false, {{0, 1, 3, 2}}},
        {{P(-1, {}), P(3, {})}, false, false, {{0, 1, 3, 2}}},
        {{P(0, {})}, false, false, {{0, 1, 3, 2}}},
    };
    for (size_t i = 0; i < std::size(Cases); i++) {
        ClusteredMesh M;
        Load(M, Grid(1, 1, 1.0f));
        DynArray<uv_NewVert> Path;
        for (const uv_NewVert &e : Cases[i].Path) {
            Path.Add(e);
        }
        EXPECT_EQ(M.ConnectVertsPoly(Path, Cases[i].TestOnly), Cases[i].Result) << i;
        std::vector<std::vector<unsigned int>> Got;
        for (unsigned int f : meshq::UsedFaces(M)) {
            Got.push_back(Corners(M, f));
        }
        EXPECT_EQ(Got, Cases[i].Faces) << i;
        if (Cases[i].Path.size() == 3) {
            // The inner point became a vertex also for the test.
            EXPECT_EQ(Path[1].vertex, 4) << i;
        }
    }
}

TEST(ClusteredMeshEdit, FaceFromPointsTakesTheShortestCycleFacingTheViewer) {
    // Positions in the z = 0 plane; the viewer looks down -z.
    const struct {
        std::vector<cVec3> P;
        std::vector<unsigned int> Want;
    } Cases[] = {
        {{{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 2, 1, 3}},  // crossing: swap 1 and 2
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 3, 2}},  // crossing: swap 2 and 3
        {{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {3, 2, 1, 0}},  // turning away: reversed
        {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 3}},  // already right
        {{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {2, 1, 0}},
        {{}, {}},
    };
    for (size_t i = 0; i < std::size(Cases); i++) {
        ClusteredMesh M;
        DynArray<unsigned int> C;
        for (const cVec3 &p : Cases[i].P) {
            C.Add(M.GetNewVert(p, cVec3(0, 0, 1)));
        }
        M.CreateFaceFromVerts(C);
        EXPECT_EQ(std::vector<unsigned int>(C.ToPtr(), C.ToPtr() + C.Count()), Cases[i].Want) << i;
    }
}

TEST(ClusteredMeshEdit, NearestOpenVerticesGiveATriangleNextToACorner) {
    const struct {
        int Grid;
        cVec3 Point;
        int Count;
        std::vector<unsigned int> Want;
    } Cases[] = {
        {1, {0.05f, 0.05f, 0}, 4, {0, 1, 2}},     // next to corner 0: three
        {1, {0.5f, 0.45f, 0}, 4, {0, 1, 2, 3}},   // near the middle: four
        {1, {0.5f, 0.5f, 0}, 5, {}},              // fewer candidates than asked
        {2, {1.0f, 1.0f, 0}, 4, {1, 3, 5, 7}},    // the inner vertex 4 is not open
        {1, {0.9f, 0.1f, 0}, 1, {1}},
    };
    for (size_t i = 0; i < std::size(Cases); i++) {
        ClusteredMesh M;
        Load(M, Grid(Cases[i].Grid, Cases[i].Grid, 1.0f));
        DynArray<unsigned int> Out;
        M.FindBestNearVerts(Out, Cases[i].Point, Cases[i].Count);
        EXPECT_EQ(std::vector<unsigned int>(Out.ToPtr(), Out.ToPtr() + Out.Count()), Cases[i].Want) << i;
    }
    // Vertices turned away from the viewer are no candidates.
    ClusteredMesh M;
    Load(M, Grid(1, 1, 1.0f));
    for (int v = 0; v < 4; v++) {
        M.Normals[v] = cVec3(0, 0, -1);
    }
    DynArray<unsigned int> Out;
    M.FindBestNearVerts(Out, cVec3(0, 0, 0), 1);
    EXPECT_EQ(Out.Count(), 0);
}

TEST(ClusteredMeshQuads, TwoPentagonsOnAnEdgeBecomeFourQuads) {
    NoSnap Off;
    // Pentagons 0 1 2 3 4 and 1 0 5 6 7 on edge 0-1; quads on 2-3 and 5-6 give the opposite
    // corners 3 and 6 a third neighbour.
    Shape S;
    S.P = {{0, 0, 0},       {1, 0, 0},     {1.5f, 1, 0},   {0.5f, 1.8f, 0},   {-0.5f, 1, 0},   {-0.5f, -1, 0},
           {0.5f, -1.8f, 0}, {1.5f, -1, 0}, {2.5f, 1.5f, 0}, {1.5f, 2.5f, 0}, {-1.5f, -1.5f, 0}, {-0.5f, -2.5f, 0}};
    S.F = {{0, 1, 2, 3, 4}, {1, 0, 5, 6, 7}, {2, 8, 9, 3}, {5, 10, 11, 6}};
    ClusteredMesh M;
    Load(M, S);
    M.CleanupQuads2();
    EXPECT_EQ(CheckMeshInvariants(M), "");
    EXPECT_EQ(Sizes(M), std::vector<int>(6, 4));
    ASSERT_EQ(M.Verts.Count(), 13);
    EXPECT_NEAR((M.Verts[12] - cVec3(0.5f, 0, 0)).Length(), 0.0f, 1e-5f);
}

namespace {

class ClusteredMeshScreen : public retopotest::PickView {};

// A viewer looking along d for one scope (the caps and point searches read its forward axis).
struct LookAlong {
    comms::cViewer Own;
    comms::cViewer *Was = comms::cRender::s_Viewer;
    explicit LookAlong(const cVec3 &d) {
        Own.m_Forward = d;
        comms::cRender::s_Viewer = &Own;
    }
    ~LookAlong() { comms::cRender::s_Viewer = Was; }
};

std::vector<unsigned int> Listed(const DynArray<unsigned int> &L) { return std::vector<unsigned int>(L.ToPtr(), L.ToPtr() + L.Count()); }

int OddFaces(ClusteredMesh &M) {
    int n = 0;
    for (unsigned int f : meshq::UsedFaces(M)) {
        n += int(Corners(M, f).size()) & 1;
    }
    return n;
}

} // namespace

TEST_F(ClusteredMeshScreen, PointInsideTheCornersOnScreen) {
    ClusteredMesh M;
    Load(M, Grid(1, 1, 10.0f)); // the face 0 1 3 2 exists
    const struct {
        std::vector<unsigned int> C;
        cVec3 Point;
        bool Inside;
    } Cases[] = {
        {{0, 2, 3}, {2, 6, 0}, true},    // inside, against the face's sense
        {{0, 2, 3}, {6, 2, 0}, false},   // the other half
        {{0, 2, 3}, {20, 5, 0}, false},  // beside it
        {{0, 1, 3}, {6, 2, 0}, false},   // runs 0-1 as the face does
        {{0, 2}, {1, 1, 0}, false},
    };
    for (size_t i = 0; i < std::size(Cases); i++) {
        DynArray<unsigned int> C;
        for (unsigned int v : Cases[i].C) {
            C.Add(v);
        }
        EXPECT_EQ(M.CheckPtInVerts(C, Cases[i].Point), Cases[i].Inside) << i;
    }
}

TEST(ClusteredMeshQuads, NearestHoleIsWalkedWholeUpTo81Vertices) {
    const struct {
        int nx, ny;
        bool Centre; // a hole cut in the middle face
        cVec3 Point;
        int Want;
    } Cases[] = {
        {3, 3, true, {1.5f, 1.5f, 0}, 4},  // the inner hole, nearer than the outer border
        {3, 3, true, {-1, -1, 0}, 12},     // the outer border
        {20, 20, false, {0, 0, 0}, 80},
        {21, 20, false, {0, 0, 0}, 0},     // 82 border vertices: refused
    };
    for (size_t i = 0; i < std::size(Cases); i++) {
        Shape S = Grid(Cases[i].nx, Cases[i].ny, 1.0f);
        if (Cases[i].Centre) {
            S.F.erase(S.F.begin() + 4);
        }
        ClusteredMesh M;
        Load(M, S);
        DynArray<unsigned int> Out;
        Out.Add(99);
        M.FindBestHole(Out, Cases[i].Point);
        EXPECT_EQ(Out.Count(), Cases[i].Want) << i;
        for (int k = 0; k < Out.Count(); k++) {
            const unsigned int a = Out[k], b = Out[(k + 1) % Out.Count()];
            int fc = 0;
            meshwalk::ForEach(M.EdgeFaces, meshwalk::EdgeKey(a, b), [&](unsigned int) { fc++; });
            EXPECT_EQ(fc, 1) << i << " step " << k;
        }
    }
    // A border turned away from the viewer leaves the list alone.
    ClusteredMesh M;
    Load(M, Grid(2, 2, 1.0f));
    for (int v = 0; v < M.Normals.Count(); v++) {
        M.Normals[v] = cVec3(0, 0, -1);
    }
    DynArray<unsigned int> Out;
    Out.Add(99);
    M.FindBestHole(Out, cVec3(0, 0, 0));
    EXPECT_EQ(Listed(Out), std::vector<unsigned int>{99});
}

TEST(ClusteredMeshQuads, CapsCloseAnOpenCylinderFacingLikeItsSides) {
    NoSnap Off;
    ClusteredMesh M;
    Load(M, OpenCylinder(8));
    // The top ring (z = 1) seen from above as one face, given in the sides' sense so it must
    // turn; the bottom ring seen from below as a fan around a new centre.
    DynArray<unsigned int> Top, Bottom;
    for (unsigned int v = 8; v < 16; v++) {
        Top.Add(v);
    }
    for (unsigned int v = 0; v < 8; v++) {
        Bottom.Add(v);
    }
    {
        LookAlong Down(cVec3(0, 0, -1));
        M.CreateSingleFaceFromCap(Top, 0);
    }
    EXPECT_EQ(Sizes(M), (std::vector<int>{4, 4, 4, 4, 4, 4, 4, 4, 8}));
    {
        LookAlong Up(cVec3(0, 0, 1));
        M.CreateFaceFromCap(Bottom, M.GetNewVert(cVec3(0, 0, 0), cVec3(0, 0, -1)));
    }
    EXPECT_EQ(CheckMeshInvariants(M), "");
    EXPECT_EQ(meshq::UsedFaces(M).size(), 17u);
    EXPECT_EQ(ClosedAndConsistent(M), "");
    EXPECT_EQ(M.SelFaces.Count(), 0);
}

TEST(ClusteredMeshQuads, QuadSnakeSelectsTheEdgesLeavingTheChain) {
    // Cube: every corner has valence 3, so the first edge is a snake of one edge whose ends
    // leave by two edges each. Torus: no 3-valent vertex.
    const struct {
        Shape S;
        bool Found;
        int Edges;
    } Cases[] = {{Cube(), true, 4}, {Torus(8, 6), false, 1}};
    for (size_t i = 0; i < std::size(Cases); i++) {
        ClusteredMesh M;
        Load(M, Cases[i].S);
        M.SelEdges.Add(DWORDS2{0, 1});
        EXPECT_EQ(M.FindAndremoveQuadSnake(), Cases[i].Found) << i;
        EXPECT_EQ(M.SelEdges.Count(), Cases[i].Edges) << i;
        if (Cases[i].Found) {
            std::vector<unsigned int> Nb;
            meshwalk::ForEach(M.VertNeighbours, 0u, [&](unsigned int x) { Nb.push_back(x); });
            for (int k = 0; k < M.SelEdges.Count(); k++) {
                const DWORDS2 e = M.SelEdges[k];
                EXPECT_TRUE(M.EdgeFaces.get(e) != nullptr) << i;
                EXPECT_FALSE(e == meshwalk::EdgeKey(0, Nb[0])) << "the chain edge itself";
            }
        }
    }
}

TEST(ClusteredMeshQuads, RemoveNGonsPairsOddFacesAcrossTheMesh) {
    NoSnap Off;
    // A 12 x 3 grid with odd faces on its bottom row, ten faces apart: a triangle from a
    // collapsed bottom edge, a pentagon from a split one.
    const struct {
        bool FirstSplit; // the column-0 face becomes a pentagon instead of a triangle
    } Cases[] = {{false}, {true}};
    for (const auto &c : Cases) {
        ClusteredMesh M;
        Load(M, Grid(12, 3, 1.0f));
        if (c.FirstSplit) {
            // Bent out of the border's line, so the cleanup keeps the split point.
            M.Verts[int(M.SplitEdge(1, 2, 0.5f).V1)].y = -0.3f;
        } else {
            M.CollapseEdge(1, 2);
        }
        M.CollapseEdge(11, 12);
        M.Cleanup(false);
        ASSERT_EQ(OddFaces(M), 2) << c.FirstSplit;
        M.RemoveNGons();
        EXPECT_EQ(CheckMeshInvariants(M), "") << c.FirstSplit;
        EXPECT_EQ(OddFaces(M), 0) << c.FirstSplit;
        EXPECT_EQ(uvtool()->UV_WorkMode, 13);
        EXPECT_TRUE(uvtool()->TweakEdges);
        uvtool()->UV_WorkMode = 1;
        uvtool()->TweakEdges = false;
    }
}

namespace {

// Watches CleanupQuads while alive: invariant faults after each collapse, odd pairs before the cut.
struct QuadRepairWatcher {
    static int OddPairs(ClusteredMesh &M) {
        hash_context All;
        int n = 0;
        while (auto *r = M.EdgeFaces.next_key(All)) {
            int Odd = 0;
            meshwalk::ForEach(M.EdgeFaces, r->key, [&](unsigned int f) { Odd += int(Corners(M, f).size()) & 1; });
            n += Odd >= 2;
        }
        return n;
    }
    static inline int Collapses = 0, Broken = 0, PairsBeforeCut = -1;
    static inline std::string First;
    static void Step(ClusteredMesh &M, bool Cutting) {
        if (Cutting) {
            PairsBeforeCut = OddPairs(M);
            return;
        }
        Collapses++;
        const std::string Fault = CheckMeshInvariants(M);
        if (!Fault.empty() && Broken++ == 0) {
            First = Fault;
        }
    }
    QuadRepairWatcher() {
        Collapses = Broken = 0, PairsBeforeCut = -1, First.clear();
        ClusteredMesh::QuadRepairWatch = &Step;
    }
    ~QuadRepairWatcher() { ClusteredMesh::QuadRepairWatch = [](ClusteredMesh &, bool) {}; }
};

} // namespace

TEST(ClusteredMeshQuads, CleanupQuadsLeavesNoTwoOddFacesSideBySideOnATriangulatedSphere) {
    NoSnap Off;
    // A closed sphere of triangles only: every quad cut along one diagonal, the poles fans.
    Shape S = Sphere(12, 8);
    std::vector<std::vector<unsigned int>> Tris;
    for (const auto &f : S.F) {
        for (size_t k = 1; k + 1 < f.size(); k++) {
            Tris.push_back({f[0], f[k], f[k + 1]});
        }
    }
    S.F = Tris;
    ClusteredMesh M;
    Load(M, S);
    ASSERT_EQ(OddFaces(M), int(Tris.size()));
    // Watched: the invariants after every collapse, the odd pairs when the cutting step begins.
    QuadRepairWatcher W;
    M.CleanupQuads();
    // Whether collapses happen depends on the pairing order of the merge sweeps (none with
    // today's edge tables); every one that happens is checked.
    EXPECT_EQ(W.Broken, 0) << W.First;
    EXPECT_EQ(W.PairsBeforeCut, 0);
    EXPECT_EQ(CheckMeshInvariants(M), "");
    EXPECT_EQ(ClosedAndConsistent(M), "");
    EXPECT_LT(OddFaces(M), int(Tris.size()) / 10);
    EXPECT_EQ(W.OddPairs(M), 0);
}

// The same seeded batches with spins, ring splits and path cuts among the edits.
TEST(ClusteredMeshEdit, SeededBatchesWithSpinsAndRingSplitsKeepTheInvariants) {
    NoSnap Guard;
    ClusteredMesh M;
    // 800 quads: the edits often land on faces earlier edits made, and every spin rebuilds the
    // whole adjacency, which on a large grid is where the time goes.
    Load(M, Grid(20, 40, 1.0f));
    std::mt19937 Rng(1227);
    DynArray<unsigned int> L;
    for (int Batch = 0; Batch < 100; Batch++) {
        for (int e = 0; e < 100; e++) {
            const unsigned int f = Rng() % unsigned(M.Faces.Count());
            const int n = M.ToDA(f, L);
            if (n < 3) {
                continue;
            }
            const int k = int(Rng() % unsigned(n));
            const unsigned int p = L[k], q = L[(k + 1) % n];
            switch (Rng() % 5) {
            case 0:
                M.SplitEdge(p, q, 0.4f);
                break;
            case 1:
                M.CollapseEdge(p, q);
                break;
            case 2:
                M.SelEdges.Clear();
                M.SelEdges.Add(meshwalk::EdgeKey(p, q));
                M.SpinSelEdges(Rng() % 2 != 0);
                break;
            case 3: {
                // The edge and its opposite side in this face (a short ring).
                M.SelEdges.Clear();
                M.SelEdges.Add(meshwalk::EdgeKey(p, q));
                if (n == 4) {
                    M.SelEdges.Add(meshwalk::EdgeKey(L[(k + 2) % n], L[(k + 3) % n]));
                }
                M.SplitSelEdges(p, q, 0.3f);
                break;
            }
            case 4: {
                DynArray<uv_NewVert> Path;
                uv_NewVert e0{}, e1{}, e2{};
                e0.vertex = int(p);
                e1.vertex = -1;
                e1.pos = M.GetFaceCenter(int(f));
                e2.vertex = int(L[(k + 2) % n]);
                Path.Add(e0);
                Path.Add(e1);
                Path.Add(e2);
                M.ConnectVertsPoly(Path, false);
                break;
            }
            }
        }
        M.SelEdges.Clear();
        M.Cleanup(false);
        ASSERT_EQ(CheckMeshInvariants(M), "") << "batch " << Batch;
    }
}

TEST(ClusteredMeshEdit, RingStepWithSeveralCandidatesInOneFaceTakesTheLast) {
    // One hexagon, edges 0-1 (current), 2-3 and 4-5 selected: the scan runs through the face,
    // the last candidate in loop order stays, the sign flips at every smaller-end arrival.
    const struct {
        std::vector<unsigned int> Loop;
        int skip;
        int Sign;
        DWORDS2 Out;
    } Cases[] = {
        {{0, 1, 2, 3, 4, 5}, 0, -1, {4, 5}},
        {{5, 4, 3, 2, 1, 0}, 0, +1, {2, 3}},
        {{0, 1, 2, 3, 4, 5}, 1, 0, {9, 9}},  // the one face passed over
    };
    for (size_t i = 0; i < std::size(Cases); i++) {
        Shape S;
        for (int k = 0; k < 6; k++) {
            S.P.push_back({std::cos(float(k)), std::sin(float(k)), 0});
        }
        S.F = {Cases[i].Loop};
        ClusteredMesh M;
        Load(M, S);
        uni_hash<int, DWORDS2, 3517, 512> Sel, Visited;
        for (const DWORDS2 e : {DWORDS2{0, 1}, DWORDS2{2, 3}, DWORDS2{4, 5}}) {
            Sel.add(e, 0);
        }
        Visited.add(DWORDS2{0, 1}, 0);
        DWORDS2 Out{9, 9};
        EXPECT_EQ(M.FindConnectiveEdge(DWORDS2{0, 1}, Out, Cases[i].skip, Sel, Visited), Cases[i].Sign) << i;
        EXPECT_TRUE(Out == Cases[i].Out) << i << ": " << Out.V1 << "-" << Out.V2;
    }
}

namespace {

// The repaired mesh's loops and positions (to 1e-4), hashed: equal meshes, equal prints.
uint64_t Print(ClusteredMesh &M) {
    uint64_t h = 1469598103934665603ull;
    auto Mix = [&](int64_t x) { h = (h ^ uint64_t(x)) * 1099511628211ull; };
    for (int f = 0; f < M.Faces.Count(); f++) {
        for (unsigned int v : Corners(M, unsigned(f))) {
            Mix(v);
            for (int a = 0; a < 3; a++) {
                Mix(std::llround(double(M.Verts[int(v)][a]) * 1e4));
            }
        }
        Mix(-1);
    }
    return h;
}

} // namespace

// The pairs chosen and their order, pinned on meshes whose repair is mostly collapses: a lumpy
// blob with split edges (pentagon pairs) and quads cut into triangles at random.
TEST(ClusteredMeshQuads, CleanupQuadsKeepsItsChoicesAndTheirOrder) {
    NoSnap Off;
    const struct {
        unsigned Seed;
        int Splits, Cuts;
        uint64_t Want;
    } Cases[] = {
        {1, 40, 20, 14936387970118235779ull},
        {2, 120, 5, 15111685806992636863ull},
        {3, 10, 90, 5765480629065410875ull},
    };
    for (const auto &c : Cases) {
        Shape S = Blob(10, 0.2f, c.Seed);
        std::mt19937 R(c.Seed);
        for (int k = 0; k < c.Cuts; k++) {
            auto &f = S.F[R() % S.F.size()];
            if (f.size() == 4) {
                const bool Other = (R() & 1) != 0;
                const std::vector<unsigned int> q = f;
                f = Other ? std::vector<unsigned int>{q[0], q[1], q[2]} : std::vector<unsigned int>{q[1], q[2], q[3]};
                S.F.push_back(Other ? std::vector<unsigned int>{q[0], q[2], q[3]} : std::vector<unsigned int>{q[1], q[3], q[0]});
            }
        }
        ClusteredMesh M;
        Load(M, S);
        for (int k = 0; k < c.Splits; k++) {
            const std::vector<unsigned int> f = Corners(M, unsigned(R() % unsigned(M.Faces.Count())));
            if (f.size() >= 3) {
                const size_t i = R() % f.size();
                M.SplitEdge(f[i], f[(i + 1) % f.size()], 0.5f);
            }
        }
        M.CleanupQuads();
        EXPECT_EQ(CheckMeshInvariants(M), "") << c.Seed;
        EXPECT_EQ(Print(M), c.Want) << c.Seed;
    }
}
