// Seams and islands of the clustered mesh: UV-set borders, automatic seams, the island flood
// and numbering (held against Boost Graph's components), the UV estimate and the UV flood.
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/UV_map_Tool.h"
#include "tests/app/retopo/Shapes.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/connected_components.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <vector>

using comms::cVec3;
using namespace retopotest;

namespace {

std::vector<int> IslandsOf(const ClusteredMesh &m) {
    std::vector<int> r;
    for (int f = 0; f < m.Faces.Count(); f++) {
        r.push_back(m.Faces[f].island);
    }
    return r;
}

int DistinctIslands(const ClusteredMesh &m) {
    std::set<int> s;
    for (int f = 0; f < m.Faces.Count(); f++) {
        s.insert(m.Faces[f].island);
    }
    return int(s.size());
}

// Labels renamed by first appearance, so two labellings of one partition compare equal.
std::vector<int> Canonical(const std::vector<int> &L) {
    std::map<int, int> Seen;
    std::vector<int> r;
    for (int x : L) {
        r.push_back(Seen.emplace(x, int(Seen.size())).first->second);
    }
    return r;
}

TEST(MeshIslands, FacesOfTwoUVSetsStayApartAlsoAfterTheirSeamsAreCleared) {
    ClusteredMesh m;
    Load(m, Grid(2, 1, 1.0f));
    m.Faces[1].uvSet = 1;
    m.ExpandClusters(&m.Seams);
    EXPECT_NE(m.Faces[0].island, m.Faces[1].island);
    EXPECT_EQ(m.Islands.Count(), 2);
    // "ClearEdges" on set 0, then the tool's rebuild.
    m.CurUVSet = 0;
    m.ClearHardEdgessOnCurUVset();
    EXPECT_EQ(m.Seams.get(DWORDS2{1, 4}), nullptr);
    m.ClearClusters();
    m.ExpandClusters(&m.Seams);
    EXPECT_NE(m.Faces[0].island, m.Faces[1].island);
    EXPECT_NE(m.Seams.get(DWORDS2{1, 4}), nullptr);
}

TEST(MeshIslands, ClearingTheCurrentSetKeepsSeamsOfOtherSetsAndLayers) {
    ClusteredMesh m;
    Load(m, Grid(3, 1, 1.0f)); // faces 0, 1, 2 in a row; inner edges (1,5), (2,6)
    m.Faces[2].uvSet = 1;
    m.Faces[1].layer = 1;
    m.Faces[2].layer = 1;
    m.Seams.add_once(DWORDS2{1, 5}, 1); // faces 0 (set 0, layer 0) and 1 (set 0, layer 1)
    m.Seams.add_once(DWORDS2{2, 6}, 1); // faces 1 (set 0, layer 1) and 2 (set 1, layer 1)
    m.CurUVSet = 1;
    m.CurLayer = 1;
    m.ClearHardEdgessOnCurUVset();
    EXPECT_NE(m.Seams.get(DWORDS2{1, 5}), nullptr);
    EXPECT_EQ(m.Seams.get(DWORDS2{2, 6}), nullptr);
}

TEST(MeshIslands, AutoEdgesOnACubeGivesOneIslandPerSide) {
    ClusteredMesh m;
    Load(m, Cube());
    m.AutoEdges(true);
    EXPECT_EQ(m.Islands.Count(), 6);
    EXPECT_EQ(DistinctIslands(m), 6);
    std::set<int> Axes;
    for (int f = 0; f < 6; f++) {
        Axes.insert(m.Faces[f].axis);
    }
    EXPECT_EQ(Axes.size(), 6u);
    EXPECT_TRUE(m.MeshChanged);
}

TEST(MeshIslands, AutoEdgesTiesTakeTheLowerDirection) {
    const float h = std::sqrt(0.5f);
    struct Row {
        cVec3 Normal;
        int Axis;
    } Rows[] = {
        {{0, h, h}, 0},   // +Y before +Z
        {{h, 0, h}, 1},   // +Z before +X
        {{h, -h, 0}, 2},  // +X before -Y
        {{0, -h, -h}, 3}, // -Y before -Z
        {{-h, 0, -h}, 4}, // -Z before -X
        {{0, 0, 0}, 0},   // no normal: the first
    };
    for (const Row &r : Rows) {
        ClusteredMesh m;
        Load(m, Grid(1, 1, 1.0f));
        m.Faces[0].normal = r.Normal;
        m.AutoEdges(true);
        EXPECT_EQ(m.Faces[0].axis, r.Axis) << r.Normal.x << ' ' << r.Normal.y << ' ' << r.Normal.z;
    }
}

// Three quads in a row along z, the middle one tilted so its normal is (0, c, -s): the outer
// ones face +Y, the middle one -Z until the smoothing relabels it (needs c above 0.3).
TEST(MeshIslands, AStripFaceTakesItsNeighboursAxisWithinTheLimit) {
    struct Row {
        float c;
        int Axis, Islands;
    } Rows[] = {{0.35f, 0, 1}, {0.25f, 4, 3}};
    for (const Row &r : Rows) {
        const float s = std::sqrt(1 - r.c * r.c);
        Shape S;
        const float z[4] = {0, 1, 1 + r.c, 2 + r.c}, y[4] = {0, 0, s, s};
        for (int k = 0; k < 4; k++) {
            S.P.emplace_back(0, y[k], z[k]);
            S.P.emplace_back(1, y[k], z[k]);
        }
        for (unsigned k = 0; k < 3; k++) {
            S.F.push_back({2 * k, 2 * k + 2, 2 * k + 3, 2 * k + 1});
        }
        ClusteredMesh m;
        Load(m, S);
        ASSERT_GT(m.Faces[0].normal.y, 0.99f);
        ASSERT_NEAR(m.Faces[1].normal.z, -s, 1e-4f);
        m.AutoEdges(true);
        EXPECT_EQ(m.Faces[1].axis, r.Axis) << r.c;
        EXPECT_EQ(DistinctIslands(m), r.Islands) << r.c;
    }
}

TEST(MeshIslands, SeedsKeepTheirNumbersThroughTheRebuild) {
    UV_map_Tool t;
    ClusteredMesh &m = t.Mesh;
    Load(m, Grid(4, 1, 1.0f)); // faces 0..3 in a row
    m.Seams.add_once(DWORDS2{2, 7}, 1); // cuts 0, 1 from 2, 3
    m.Islands.Add(ClusterInfo{3, 7, nullptr});
    m.Islands.Add(ClusterInfo{0, 9, new ClusterPoly});
    m.IslandSeeds = 1;
    t.ExpandClusters();
    EXPECT_EQ(IslandsOf(m), (std::vector<int>{2, 2, 1, 1}));
    ASSERT_EQ(m.Islands.Count(), 2);
    EXPECT_EQ(m.Islands[0].seedFace, 3);
    EXPECT_EQ(m.Islands[0].island, 1);
    EXPECT_EQ(m.Islands[1].seedFace, 0);
    EXPECT_EQ(m.Islands[1].outline, nullptr);
    m.ClearClusters();
    EXPECT_EQ(m.Islands.Count(), 1);
    EXPECT_EQ(IslandsOf(m), (std::vector<int>(4, -1)));
}

TEST(MeshIslands, ALargeIslandEndsWithOneNumber) {
    ClusteredMesh m;
    Load(m, Grid(200, 200, 1.0f));
    ASSERT_EQ(m.Faces.Count(), 40000);
    m.ExpandClusters(nullptr);
    EXPECT_EQ(m.Islands.Count(), 1);
    EXPECT_EQ(IslandsOf(m), std::vector<int>(40000, 1));
}

TEST(MeshIslands, FreeFaceSlotsGetNoIsland) {
    ClusteredMesh m;
    Load(m, Grid(3, 1, 1.0f));
    DynArray<unsigned int> None;
    m.FromDA(1, None);
    m.CreateTopoLists();
    m.ExpandClusters(nullptr);
    EXPECT_EQ(IslandsOf(m), (std::vector<int>{1, -1, 2}));
}

TEST(MeshIslands, IslandsAreTheComponentsOfTheFaceGraphWithoutSeams) {
    const int nx = 250, ny = 400; // 100,000 quads
    const Shape S = Grid(nx, ny, 1.0f);
    ClusteredMesh m;
    Load(m, S);
    std::mt19937 Rng(7);
    for (double Share : {0.0, 0.3, 0.55, 0.8}) {
        m.Seams.reset();
        m.ClearClusters();
        boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS> G(S.F.size());
        std::bernoulli_distribution Cut(Share);
        // The shared sides: right (face to face + 1) and top (face to face + nx).
        for (int j = 0; j < ny; j++) {
            for (int i = 0; i < nx; i++) {
                const int f = j * nx + i;
                const unsigned a = S.F[size_t(f)][1], b = S.F[size_t(f)][2], d = S.F[size_t(f)][3];
                if (i + 1 < nx) {
                    if (Cut(Rng)) {
                        m.Seams.add_once(DWORDS2{a, b}, 1);
                    } else {
                        boost::add_edge(size_t(f), size_t(f + 1), G);
                    }
                }
                if (j + 1 < ny) {
                    if (Cut(Rng)) {
                        m.Seams.add_once(DWORDS2{std::min(b, d), std::max(b, d)}, 1);
                    } else {
                        boost::add_edge(size_t(f), size_t(f + nx), G);
                    }
                }
            }
        }
        std::vector<int> Comp(S.F.size());
        const int n = boost::connected_components(G, Comp.data());
        m.ExpandClusters(&m.Seams);
        EXPECT_EQ(m.Islands.Count(), n) << Share;
        // Fresh numbers go by lowest face, as first appearance orders them.
        const std::vector<int> Ours = IslandsOf(m);
        std::vector<int> ByFirstFace = Canonical(Ours);
        for (int &x : ByFirstFace) {
            x += 1;
        }
        EXPECT_EQ(Ours, ByFirstFace) << Share;
        EXPECT_EQ(Canonical(Ours), Canonical(Comp)) << Share;
    }
}

// The flood as the neighbour lists define it, one face at a time: seeds spread first in queue
// order, then every face takes the smallest number that reaches it; fresh numbers by face.
std::vector<int> ReferenceIslands(ClusteredMesh &m, uni_hash<unsigned int, DWORDS2, 63241, 256> *CutBy) {
    const int N = m.Faces.Count();
    std::vector<std::vector<unsigned>> Next(static_cast<size_t>(N));
    DynArray<FaceNeibInfo> Nb;
    for (int f = 0; f < N; f++) {
        m.GetFaceNeib(unsigned(f), Nb);
        for (int k = 0; k < Nb.Count(); k++) {
            if (int(Nb[k].face) < N && (CutBy == nullptr || CutBy->get(DWORDS2{Nb[k].a, Nb[k].b}) == nullptr)) {
                Next[size_t(f)].push_back(Nb[k].face);
            }
        }
    }
    std::vector<int> L = IslandsOf(m), Queue;
    int a = -1;
    for (int f = 0; f < N; f++) {
        if (L[size_t(f)] != -1) {
            Queue.push_back(f);
            a = std::max(a, L[size_t(f)]);
        }
    }
    for (size_t q = 0; q < Queue.size(); q++) {
        for (unsigned g : Next[size_t(Queue[q])]) {
            if (L[g] == -1) {
                L[g] = L[size_t(Queue[q])];
                Queue.push_back(int(g));
            }
        }
    }
    DynArray<unsigned int> Loop;
    for (int f = 0; f < N; f++) {
        m.LoopOf(unsigned(f), Loop);
        if (L[size_t(f)] == -1 && Loop.Count() > 0) {
            L[size_t(f)] = a + 1 + f;
        }
    }
    for (bool Changed = true; Changed;) {
        Changed = false;
        for (int f = 0; f < N; f++) {
            for (unsigned g : Next[size_t(f)]) {
                if (L[size_t(f)] != -1 && uint32_t(L[g]) > uint32_t(L[size_t(f)])) {
                    L[g] = L[size_t(f)];
                    Changed = true;
                }
            }
        }
    }
    std::map<int, int> Fresh;
    for (int &x : L) {
        if (x > a) {
            x = Fresh.emplace(x, m.Islands.Count() + 1 + int(Fresh.size())).first->second;
        }
    }
    return L;
}

// Three quads on one edge and a fourth joined to a hub of 24 triangles at vertex Hub.
Shape NonManifoldShape(unsigned &Hub) {
    Shape S;
    for (int i = 0; i < 2; i++) {
        S.P.push_back(cVec3(0, float(i), 0));
    }
    for (int k = 0; k < 3; k++) {
        const unsigned b = unsigned(S.P.size());
        S.P.push_back(cVec3(1, 0, float(k)));
        S.P.push_back(cVec3(1, 1, float(k)));
        S.F.push_back({0, b, b + 1, 1});
    }
    Hub = unsigned(S.P.size());
    S.P.push_back(cVec3(5, 5, 0));
    for (int k = 0; k < 24; k++) {
        const float t = float(k) * 0.2618f;
        S.P.push_back(cVec3(5 + std::cos(t), 5 + std::sin(t), 0));
    }
    for (unsigned k = 0; k < 24; k++) {
        S.F.push_back({Hub, Hub + 1 + k, Hub + 1 + (k + 1) % 24});
    }
    S.F.push_back({0, 1, Hub + 2, Hub + 1}); // a fourth face on the edge, joined to the hub
    return S;
}

// Three quads on one edge (each side lists only the first other face, so the third reaches the
// first but not back), a hub of 24 triangles at one vertex, a free slot, seeds and seams.
TEST(MeshIslands, NonManifoldEdgesAndHubsNumberAsTheNeighbourListsGive) {
    unsigned Hub = 0;
    const Shape S = NonManifoldShape(Hub);
    struct Row {
        const char *Name;
        std::vector<std::pair<int, int>> Seeds; // face, number
        std::vector<DWORDS2> Cuts;
    } Rows[] = {
        {"no seeds", {}, {}},
        {"hub cut in two", {}, {{Hub, Hub + 1}, {Hub, Hub + 13}}},
        {"seed on the third quad", {{2, 1}}, {}},
        {"two seeds, the larger first", {{20, 2}, {1, 1}}, {{Hub, Hub + 7}}},
    };
    for (const Row &r : Rows) {
        ClusteredMesh m;
        Load(m, S);
        DynArray<unsigned int> None;
        m.FromDA(m.GetNewFace(), None); // a free slot
        m.CreateTopoLists();
        for (const DWORDS2 &e : r.Cuts) {
            m.Seams.add_once(e, 1);
        }
        for (auto [f, n] : r.Seeds) {
            m.Faces[f].island = n;
        }
        const std::vector<int> Want = ReferenceIslands(m, &m.Seams);
        m.ExpandClusters(&m.Seams);
        EXPECT_EQ(IslandsOf(m), Want) << r.Name;
    }
}

// The UV flood from every face of the same shape (UV corners one per vertex, so four faces
// share one UV edge) reaches the faces in the order of a walk over the UV edges' chains.
TEST(MeshIslands, UVFloodOrderIsTheChainWalks) {
    unsigned Hub = 0;
    ClusteredMesh m;
    Load(m, NonManifoldShape(Hub));
    for (int v = 0; v < m.Verts.Count(); v++) {
        m.UVVerts.Add(uv_vertexx{unsigned(v), 0, m.Verts[v].x, m.Verts[v].y});
    }
    DynArray<unsigned int> L;
    for (int f = 0; f < m.Faces.Count(); f++) {
        m.ToDA(unsigned(f), L);
        m.FromDAUV(unsigned(f), L);
    }
    m.CreateUVedges();
    for (unsigned Start = 0; Start < unsigned(m.Faces.Count()); Start++) {
        std::vector<unsigned> Want{Start};
        std::set<unsigned> Held{Start};
        for (size_t i = 0; i < Want.size(); i++) {
            m.UVLoopOf(Want[i], L);
            for (int k = 1; k < L.Count(); k++) {
                hash_context c;
                m.UVEdgeFaces.start_scan(DWORDS2{std::min(L[k - 1], L[k]), std::max(L[k - 1], L[k])}, c);
                while (int *g = m.UVEdgeFaces.next(c)) {
                    if (*g >= 0 && unsigned(*g) != Want[i] && Held.insert(unsigned(*g)).second) {
                        Want.push_back(unsigned(*g));
                    }
                }
            }
        }
        DynArray<unsigned int> List;
        List.Add(Start);
        m.ExpandUV(List);
        std::vector<unsigned> Got;
        for (int i = 0; i < List.Count(); i++) {
            Got.push_back(List[i]);
        }
        EXPECT_EQ(Got, Want) << Start;
    }
}

TEST(MeshIslands, EstimateCountsTheCutsAlongSeamsAndBorders) {
    struct Row {
        const char *Name;
        int nx;
        std::vector<DWORDS2> Seams;
        int Expected;
    } Rows[] = {
        {"one quad", 1, {}, 4},
        {"two quads", 2, {}, 6},
        {"two quads cut apart", 2, {{1, 4}}, 8},
        {"three quads, one cut", 3, {{1, 5}}, 10},
    };
    for (const Row &r : Rows) {
        ClusteredMesh m;
        Load(m, Grid(r.nx, 1, 1.0f));
        for (const DWORDS2 &e : r.Seams) {
            m.Seams.add_once(e, 1);
        }
        m.EstimateUV();
        EXPECT_EQ(m.EstimatedUVVerts, r.Expected) << r.Name;
    }
}

// Three quads in a row; the first two share their UV edge, the third has its own UV corners.
TEST(MeshIslands, UVFloodFollowsSharedUVEdgesOnly) {
    ClusteredMesh m;
    Load(m, Grid(3, 1, 1.0f));
    for (int v = 0; v < 8; v++) {
        m.UVVerts.Add(uv_vertexx{unsigned(v), 0, m.Verts[v].x / 4, m.Verts[v].y});
    }
    m.UVVerts.Add(uv_vertexx{2, 0, 0.6f, 0}); // 8
    m.UVVerts.Add(uv_vertexx{6, 0, 0.6f, 1}); // 9
    const std::vector<std::vector<unsigned int>> UV = {{0, 1, 5, 4}, {1, 2, 6, 5}, {8, 3, 7, 9}};
    for (unsigned f = 0; f < 3; f++) {
        DynArray<unsigned int> L;
        for (unsigned int u : UV[f]) {
            L.Add(u);
        }
        m.FromDAUV(f, L);
    }
    struct Row {
        std::vector<unsigned int> Start, End;
        bool Grew;
    } Rows[] = {{{0}, {0, 1}, true}, {{1}, {1, 0}, true}, {{2}, {2}, false}, {{1, 0}, {1, 0}, false}};
    for (const Row &r : Rows) {
        DynArray<unsigned int> L;
        for (unsigned int f : r.Start) {
            L.Add(f);
        }
        EXPECT_EQ(m.ExpandUV(L), r.Grew);
        EXPECT_EQ(std::vector<unsigned int>(L.ToPtr(), L.ToPtr() + L.Count()), r.End);
    }
}

} // namespace
