// Seams and islands of the clustered mesh: UV-set borders, automatic seams, the island flood
// and numbering (held against Boost Graph's components), the UV estimate and the UV flood.
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/UV_map_Tool.h"
#include "tests/app/retopo/Shapes.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/connected_components.hpp>
#include <gtest/gtest.h>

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
