// The island packer: the placement rules on small cases, no overlap on a large mixed set
// checked on a fine mask, the same result on any thread count, bounded failure, and the
// repacking of a paint mesh's overlapping UV set.
#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/retopo/UnWrapper.h"
#include "app/scene/MeshImport.h"
#include "comms/core/cMath.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/app/retopo/PackGap.h"
#include "tests/support/TestUtil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <vector>

using comms::cVec2;

namespace {

double Cross(cVec2 o, cVec2 a, cVec2 b) {
    return double(a.x - o.x) * double(b.y - o.y) - double(a.y - o.y) * double(b.x - o.x);
}

// An island fanned from its first point (convex polygons, or star polygons whose first point
// is the centre).
OneCluster *Fan(Wrapper &w, const std::vector<cVec2> &p) {
    w.clusters.push_back(std::make_unique<OneCluster>());
    OneCluster &c = *w.clusters.back();
    for (cVec2 q : p) {
        WrapVertex v;
        v.uv = v.origUV = q;
        c.AddVertex(v);
    }
    for (int k = 2; k < int(p.size()); k++) {
        WrapTriangle t;
        t.corners[0] = 0;
        t.corners[1] = k - 1;
        t.corners[2] = k;
        EXPECT_TRUE(c.AddTriangle(t));
    }
    return &c;
}

std::vector<cVec2> Square(float x, float y, float s, bool ccw = true) {
    if (ccw) return {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}};
    return {{x, y}, {x, y + s}, {x + s, y + s}, {x + s, y}};
}

double PackedArea(const OneCluster &c) {
    double S = 0;
    for (const WrapTriangle &t : c.triangles) {
        S += Cross(c.vertices[size_t(t.corners[0])].packedUV, c.vertices[size_t(t.corners[1])].packedUV,
                   c.vertices[size_t(t.corners[2])].packedUV);
    }
    return S;
}

class UnWrapperTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        static pelmtest::TempDir Home;
        cMain_WorkPath = Home.Path().c_str();
        ForgetSafeUserFolders();
    }
    void SetUp() override {
        comms::cMath::Randomize(20261218);
        WrapProgress = [](int, int, const char *) {};
        NoSortClusters = DisableVHash = 0;
        GlobalPrecFactor = 8.0f;
    }
    void TearDown() override {
        NoSortClusters = DisableVHash = 0;
        GlobalPrecFactor = 8.0f;
        clustmat.Clear();
    }
};

// Every packed island's footprint lies in the grid on cells it owns alone.
void ExpectFootprintsOwned(const Wrapper &w) {
    for (size_t i = 0; i < w.clusters.size(); i++) {
        const OneCluster &c = *w.clusters[i];
        if (c.twin != nullptr || c.triangles.empty()) continue;
        for (const WrapPoint &p : c.points) {
            ASSERT_TRUE(p.gridX >= 0 && p.gridY >= 0 && p.gridX < clustmat.width && p.gridY < clustmat.height);
            ASSERT_EQ(clustmat.owners[size_t(p.gridY) * size_t(clustmat.width) + size_t(p.gridX)], int(i) + 1)
                << "island " << i;
        }
    }
}

struct Case {
    const char *Name;
    std::function<void(Wrapper &)> Build;
    bool Four;
    bool Result;
    std::function<void(Wrapper &)> Check;
};

TEST_F(UnWrapperTest, PlacementRules) {
    const Case Cases[] = {
        {"one square island ends in the grid's corner, two cells from its edges, its footprint every cell nearer "
         "than two cells to it",
         [](Wrapper &w) { Fan(w, Square(0.2f, 0.3f, 0.4f)); }, false, true,
         [](Wrapper &w) {
             const OneCluster &c = *w.clusters[0];
             int minX = 1 << 30, minY = 1 << 30;
             std::set<std::pair<int, int>> foot;
             for (const WrapPoint &p : c.points) {
                 minX = std::min(minX, p.gridX);
                 minY = std::min(minY, p.gridY);
                 foot.insert({p.x, p.y});
             }
             EXPECT_EQ(minX, 0);
             EXPECT_EQ(minY, 0);
             // A 256-cell grid is packed at twice its resolution: the margin is four of those cells.
             EXPECT_EQ(clustmat.width, 512);
             EXPECT_EQ(c.margin, 4.0f);
             // The island's cells are the rasterised square (corners at rasterPos); the footprint
             // holds every covered cell and every cell whose square lies nearer than the margin.
             float Lo[2] = {1e30f, 1e30f}, Hi[2] = {-1e30f, -1e30f};
             for (const WrapVertex &v : c.vertices)
                 for (int k = 0; k < 2; k++)
                     Lo[k] = std::min(Lo[k], v.rasterPos[k]), Hi[k] = std::max(Hi[k], v.rasterPos[k]);
             std::set<std::pair<int, int>> near;
             for (int y = c.boxMinY; y <= c.boxMaxY; y++)
                 for (int x = c.boxMinX; x <= c.boxMaxX; x++) {
                     const double dx = std::max({0.0, double(Lo[0]) - (x + 1), x - double(Hi[0])});
                     const double dy = std::max({0.0, double(Lo[1]) - (y + 1), y - double(Hi[1])});
                     if (c.colourBuf[size_t(y - c.boxMinY) * size_t(c.boxWidth) + size_t(x - c.boxMinX)] != 0 ||
                         dx * dx + dy * dy < 16.0)
                         near.insert({x, y});
                 }
             EXPECT_EQ(foot, near);
             // Packed in the driver's cells: the margin's first cells lie on the grid's edges, so
             // the island lies two to two and a half cells from them.
             for (int k = 0; k < 2; k++) {
                 float Least = 1e30f;
                 for (const WrapVertex &v : c.vertices) Least = std::min(Least, v.packedUV[k]);
                 EXPECT_GE(Least, 2.0f);
                 EXPECT_LT(Least, 2.5f);
             }
             // The scale grew until the island nearly fills the grid side.
             EXPECT_GT(c.scaleU, 1.5f);
         }},
        {"two identical islands with copyTwin: the second lies on the first and takes no space",
         [](Wrapper &w) {
             Fan(w, Square(0.1f, 0.1f, 0.3f));
             Fan(w, Square(0.1f, 0.1f, 0.3f))->copyTwin = 1;
             Fan(w, Square(0.5f, 0.5f, 0.2f));
         },
         true, true,
         [](Wrapper &w) {
             const OneCluster *twin = nullptr;
             for (auto &c : w.clusters)
                 if (c->twin != nullptr) twin = c.get();
             ASSERT_NE(twin, nullptr);
             for (const WrapVertex &v : twin->vertices) {
                 const WrapVertex &o = twin->twin->vertices[size_t(v.twinIndex)];
                 EXPECT_EQ(std::memcmp(&v.packedUV, &o.packedUV, sizeof v.packedUV), 0);
             }
             std::set<int> owners(clustmat.owners.begin(), clustmat.owners.end());
             owners.erase(0);
             EXPECT_EQ(owners.size(), 2u) << "the twin owns no cell";
         }},
        // Placed on such an island, the part would overlap it.
        {"an island whose points lie on a part of an earlier one is no twin and gets its own place",
         [](Wrapper &w) {
             Fan(w, Square(0.1f, 0.1f, 0.3f));
             Fan(w, {{0.1f, 0.1f}, {0.4f, 0.1f}, {0.4f, 0.4f}})->copyTwin = 1;
         },
         true, true,
         [](Wrapper &w) {
             for (auto &c : w.clusters) EXPECT_EQ(c->twin, nullptr);
             ExpectFootprintsOwned(w);
         }},
        {"two tiny islands of a similar shape are no twins: the match distance follows their size",
         [](Wrapper &w) {
             Fan(w, Square(0, 0, 4e-4f));
             Fan(w, {{0, 0}, {4e-4f, 0}, {4.5e-4f, 4.5e-4f}, {0, 4e-4f}})->copyTwin = 1;
         },
         true, true,
         [](Wrapper &w) {
             for (auto &c : w.clusters) EXPECT_EQ(c->twin, nullptr);
             ExpectFootprintsOwned(w);
         }},
        {"NoSortClusters keeps the list order: the small first island takes the corner",
         [](Wrapper &w) {
             NoSortClusters = 1;
             Fan(w, Square(0, 0, 0.1f));
             Fan(w, Square(0, 0, 0.5f));
         },
         false, true,
         [](Wrapper &w) {
             EXPECT_LT(w.clusters[0]->vertices[0].packedUV.x, 20.0f);
             EXPECT_LT(w.clusters[0]->vertices[0].packedUV.y, 20.0f);
             EXPECT_LT(w.clusters[0]->points.size(), w.clusters[1]->points.size());
         }},
        {"sorted, the large island comes first and takes the corner",
         [](Wrapper &w) {
             Fan(w, Square(0, 0, 0.1f));
             Fan(w, Square(0, 0, 0.5f));
         },
         false, true,
         [](Wrapper &w) { EXPECT_GT(w.clusters[0]->points.size(), w.clusters[1]->points.size()); }},
        {"four orientations: a counter-clockwise island is placed mirrored, a clockwise one mirrored twice",
         [](Wrapper &w) {
             Fan(w, {{0, 0}, {0.4f, 0}, {0.1f, 0.3f}});
             Fan(w, {{0.5f, 0.5f}, {0.6f, 0.9f}, {0.9f, 0.55f}});
         },
         true, true,
         [](Wrapper &w) {
             for (auto &c : w.clusters) {
                 const int det = c->placeMatrix.a * c->placeMatrix.d - c->placeMatrix.b * c->placeMatrix.c;
                 EXPECT_EQ(det, -1);
                 EXPECT_LT(PackedArea(*c), 0.0) << "every island ends clockwise";
             }
             // The clockwise one had u and v swapped before its placement mirrored it again.
             int swapped = 0;
             for (auto &c : w.clusters) swapped += c->vertices[0].origUV.x == 0.5f && c->vertices[1].origUV.x == 0.9f;
             EXPECT_EQ(swapped, 1);
         }},
        {"one orientation keeps the winding",
         [](Wrapper &w) { Fan(w, {{0, 0}, {0.4f, 0}, {0.1f, 0.3f}}); }, false, true,
         [](Wrapper &w) { EXPECT_GT(PackedArea(*w.clusters[0]), 0.0); }},
        {"an island over 1024 cells at scale 1 still packs",
         [](Wrapper &w) {
             w.sizeU = w.sizeV = 384; // 1,152 cells at scale 1
             Fan(w, Square(0, 0, 3.0f));
         },
         true, true,
         [](Wrapper &w) {
             EXPECT_LT(w.clusters[0]->scaleU, 1.0f / 3.0f);
             ExpectFootprintsOwned(w);
         }},
        {"the search ends on a success: the grid holds every island of the last attempt",
         [](Wrapper &w) {
             std::mt19937 r(5);
             std::uniform_real_distribution<float> s(0.05f, 0.3f);
             for (int i = 0; i < 12; i++) Fan(w, Square(0, 0, s(r)));
         },
         true, true, [](Wrapper &w) { ExpectFootprintsOwned(w); }},
        {"an impossible layout ends after the bounded attempts with false and unchanged UVs",
         [](Wrapper &w) {
             w.sizeU = w.sizeV = 8;
             for (int i = 0; i < 20; i++) Fan(w, {{0.1f * i, 0}, {0.1f * i, 0.05f}, {0.1f * i + 0.07f, 0.02f}});
         },
         true, false,
         [](Wrapper &w) {
             EXPECT_LE(clustmat.attempts, 201);
             for (auto &c : w.clusters)
                 for (const WrapVertex &v : c->vertices) {
                     EXPECT_EQ(v.uv.x, v.origUV.x);
                     EXPECT_EQ(v.packedUV.x, 0.0f);
                 }
             // Clockwise islands were not left mirrored.
             EXPECT_EQ(w.clusters[3]->vertices[1].uv.y, 0.05f);
         }},
        {"a grid of no cells is refused", [](Wrapper &w) {
             w.sizeU = 0;
             Fan(w, Square(0, 0, 1));
         },
         true, false, [](Wrapper &) {}},
        {"non-finite UVs are not rasterised and the rest packs",
         [](Wrapper &w) {
             Fan(w, Square(0, 0, 0.3f));
             Fan(w, {{NAN, 0}, {1, INFINITY}, {0.5f, 0.5f}});
         },
         true, true, [](Wrapper &w) { ExpectFootprintsOwned(w); }},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        Wrapper w;
        // The rules hold on any grid; the packer's time grows with its cells.
        w.sizeU = w.sizeV = 256;
        c.Build(w);
        EXPECT_EQ(w.Wrap(c.Four), c.Result);
        EXPECT_EQ(n_cmat, 4);
        c.Check(w);
    }
}

// Stars with deep notches and thin bent strips, which leave gaps of every shape.
void StarsAndStrips(Wrapper &w, int Count = 40) {
    std::mt19937 r(9);
    std::uniform_real_distribution<float> U(0, 1);
    for (int k = 0; k < Count; k++) {
        std::vector<cVec2> p{{0.5f, 0.5f}};
        const int n = 5 + int(U(r) * 8);
        const float R = 0.03f + 0.12f * U(r), bend = U(r);
        for (int i = 0; i <= n; i++) {
            const float a = 6.283f * float(i % n) / float(n), rr = R * (i % 2 ? 0.35f : 1.0f);
            p.push_back(k % 3 == 2 ? cVec2(0.5f + 2 * R * float(i) / float(n), 0.5f + 0.2f * R * float(i % 2) +
                                                                                  bend * R * float(i * i) / float(n * n))
                                   : cVec2(0.5f + rr * std::cos(a), 0.5f + rr * std::sin(a)));
        }
        Fan(w, p);
    }
}

// Two margins of two cells lie between any two packed islands, whatever their orientation, and
// one between an island and the grid's edges; the margin is measured, not counted in whole
// cells, so the nearest islands come little closer than the least allowed.
TEST_F(UnWrapperTest, IslandsLieTwoMarginsApart) {
    struct Grid {
        int Side;
        bool Four;
    };
    for (const Grid g : {Grid{256, true}, Grid{256, false}, Grid{600, true}}) {
        SCOPED_TRACE(testing::Message() << g.Side << (g.Four ? ", four orientations" : ""));
        SetUp();
        Wrapper w;
        w.sizeU = w.sizeV = g.Side;
        StarsAndStrips(w, 60);
        ASSERT_TRUE(w.Wrap(g.Four));
        const double Gap = packgap::MinimumGap(w, 1.0f);
        float Lo = 1e30f, Hi = -1e30f;
        for (auto &c : w.clusters)
            for (const WrapVertex &v : c->vertices) Lo = std::min({Lo, v.packedUV.x, v.packedUV.y}), Hi = std::max({Hi, v.packedUV.x, v.packedUV.y});
        std::printf("smallest gap %.4f cells, edges %.4f and %.4f\n", Gap, Lo, g.Side - Hi);
        EXPECT_GE(Gap, 4.0 - 1e-3);
        // Counted in cells of twice the resolution, a margin wastes at most a cell more than
        // 0.7 of the driver's, in the driver's own at most 1.4.
        EXPECT_LT(Gap, g.Side <= 512 ? 4.5 : 5.0);
        EXPECT_GE(Lo, 2.0f - 1e-3f);
        EXPECT_GE(g.Side - Hi, 2.0f - 1e-3f);
    }
}

// The search on word bitsets and free squares must place every island where the plain rule
// does: replayed in list order on an empty grid, each island's placement is the nearest fit in
// shell order by TryToPlaceCluster, the earlier candidate and orientation winning a tie.
TEST_F(UnWrapperTest, EveryIslandLiesAtTheFirstFitInShellOrder) {
    struct Grid {
        int W, H;
        bool Four;
    };
    for (const Grid g : {Grid{160, 160, true}, Grid{200, 120, true}, Grid{96, 150, false}}) {
        SCOPED_TRACE(testing::Message() << g.W << " x " << g.H << (g.Four ? ", four orientations" : ""));
        SetUp();
        Wrapper w;
        w.sizeU = g.W;
        w.sizeV = g.H;
        StarsAndStrips(w);
        ASSERT_TRUE(w.Wrap(g.Four));
        // Replayed on the packer's own grid, which may be finer than the driver's.
        const int W = clustmat.width, H = clustmat.height;
        ASSERT_TRUE(clustmat.Create(W, H));
        const matrixI2D *mats = g.Four ? c_mat : &c_matID;
        const int nm = g.Four ? 4 : 1;
        for (auto &c : w.clusters) {
            int fx = -1, fy = -1, fo = -1;
            for (int k = 0; k < std::max(W, H) && fo < 0; k++) {
                std::vector<std::pair<int, int>> shell;
                for (int l = 0; l <= k; l++) shell.push_back({k, l});
                for (int l = k - 1; l >= 0; l--) shell.push_back({l, k});
                long long best = -1;
                for (const auto &[x, y] : shell) {
                    if (x >= W || y >= H || clustmat.cells[size_t(y) * size_t(W) + size_t(x)] != 0) continue;
                    for (int o = 0; o < nm; o++) {
                        const long long d = (long long)x * x + (long long)y * y;
                        if ((best < 0 || d < best) && clustmat.TryToPlaceCluster(c.get(), x, y, mats[o])) {
                            best = d;
                            fx = x, fy = y, fo = o;
                        }
                    }
                }
            }
            ASSERT_GE(fo, 0);
            EXPECT_EQ(c->placeX, fx);
            EXPECT_EQ(c->placeY, fy);
            EXPECT_EQ(std::memcmp(&c->placeMatrix, &mats[fo], sizeof(matrixI2D)), 0);
            ASSERT_TRUE(clustmat.WriteCluster(c.get(), c->placeX, c->placeY, c->placeMatrix, ""));
        }
    }
}

TEST_F(UnWrapperTest, BadTrianglesAreRefused) {
    Wrapper w;
    OneCluster *c = Fan(w, Square(0, 0, 1));
    for (const int k : {-1, 4, 1 << 30}) {
        WrapTriangle t;
        t.corners[2] = k;
        EXPECT_FALSE(c->AddTriangle(t)) << k;
    }
    EXPECT_EQ(c->triangles.size(), 2u);
}

// A thin strip given at an angle is packed lying along an axis when islands may turn, and as
// given otherwise: the packed box over the strip's area tells which.
TEST_F(UnWrapperTest, IslandsThatMayTurnArePackedInTheirSmallestBox) {
    for (const bool four : {true, false}) {
        Wrapper w;
        w.sizeU = w.sizeV = 256;
        const float c = std::cos(0.5f), s = std::sin(0.5f);
        std::vector<cVec2> Strip;
        for (const cVec2 &q : {cVec2(0, 0), cVec2(1, 0), cVec2(1, 0.1f), cVec2(0, 0.1f)})
            Strip.push_back(cVec2(c * q.x - s * q.y, s * q.x + c * q.y));
        OneCluster *Island = Fan(w, Strip);
        ASSERT_TRUE(w.Wrap(four));
        float Lo[2] = {1e30f, 1e30f}, Hi[2] = {-1e30f, -1e30f};
        for (const WrapVertex &v : Island->vertices)
            for (int k = 0; k < 2; k++) Lo[k] = std::min(Lo[k], v.packedUV[k]), Hi[k] = std::max(Hi[k], v.packedUV[k]);
        const double Box = double(Hi[0] - Lo[0]) * double(Hi[1] - Lo[1]) / std::fabs(PackedArea(*Island) * 0.5);
        if (four)
            EXPECT_LT(Box, 1.01) << "turned to lie along an axis";
        else
            EXPECT_GT(Box, 4.0) << "kept at its angle";
    }
}

// 250 pieces cut from a 100,000-quad sheet along seams, each bent differently, and 250 random
// convex and star-shaped polygons, with a few twins when asked.
void BuildLargeSet(Wrapper &w, bool Twins = true) {
    std::mt19937 r(222);
    std::uniform_real_distribution<float> U(0, 1);
    for (int piece = 0; piece < 250; piece++) {
        w.clusters.push_back(std::make_unique<OneCluster>());
        OneCluster &c = *w.clusters.back();
        const int nx = 20, ny = 20;
        const float bend = U(r) * 0.5f, ang = U(r) * 6.283f, sc = 0.3f + U(r);
        for (int j = 0; j <= ny; j++)
            for (int i = 0; i <= nx; i++) {
                const float x = float(i) / nx * sc, y = float(j) / ny * sc * 0.5f + bend * x * x;
                WrapVertex v;
                v.uv = v.origUV = cVec2(x * std::cos(ang) - y * std::sin(ang), x * std::sin(ang) + y * std::cos(ang));
                c.AddVertex(v);
            }
        for (int j = 0; j < ny; j++)
            for (int i = 0; i < nx; i++) {
                const int a = j * (nx + 1) + i;
                WrapTriangle t;
                t.corners[0] = a, t.corners[1] = a + 1, t.corners[2] = a + nx + 2;
                c.AddTriangle(t);
                t.corners[0] = a, t.corners[1] = a + nx + 2, t.corners[2] = a + nx + 1;
                c.AddTriangle(t);
            }
    }
    for (int k = 0; k < 250; k++) {
        const int n = 3 + int(U(r) * 12);
        const bool star = k % 2 == 1;
        const float R = 0.02f + 0.2f * U(r) * U(r);
        std::vector<float> angles;
        for (int i = 0; i < n; i++) angles.push_back(U(r) * 6.283f);
        std::sort(angles.begin(), angles.end());
        std::vector<cVec2> p;
        const cVec2 o(U(r), U(r));
        if (star) p.push_back(o);
        for (int i = 0; i < n; i++) {
            const float rr = star ? R * (0.3f + 0.7f * U(r)) : R;
            p.push_back(cVec2(o.x + rr * std::cos(angles[size_t(i)]), o.y + rr * std::sin(angles[size_t(i)])));
        }
        if (star) p.push_back(p[1]);
        Fan(w, p);
        if (Twins && k % 50 == 0) {
            Fan(w, p)->copyTwin = 1;
        }
    }
}

// Owner of every 4096 x 4096 mask cell whose centre lies in a packed triangle.
struct MaskResult {
    long long Shared = 0, Outside = 0, Covered = 0;
};

MaskResult RasteriseMask(const Wrapper &w) {
    const int N = 4096;
    const float k = float(N) / float(std::max(w.sizeU, w.sizeV));
    std::vector<int> owner(size_t(N) * N, 0);
    MaskResult m;
    for (size_t i = 0; i < w.clusters.size(); i++) {
        const OneCluster &c = *w.clusters[i];
        const OneCluster &o = c.twin != nullptr ? *c.twin : c;
        int id = 0;
        for (size_t j = 0; j < w.clusters.size(); j++)
            if (w.clusters[j].get() == &o) id = int(j) + 1;
        for (const WrapTriangle &t : c.triangles) {
            cVec2 p[3];
            for (int q = 0; q < 3; q++) {
                const cVec2 uv = c.vertices[size_t(t.corners[q])].packedUV;
                if (!std::isfinite(uv.x)) goto next;
                p[q] = cVec2(uv.x * k, uv.y * k);
            }
            {
                if (Cross(p[0], p[1], p[2]) < 0) std::swap(p[1], p[2]);
                const int x0 = int(std::floor(std::min({p[0].x, p[1].x, p[2].x}))),
                          x1 = int(std::floor(std::max({p[0].x, p[1].x, p[2].x})));
                const int y0 = int(std::floor(std::min({p[0].y, p[1].y, p[2].y}))),
                          y1 = int(std::floor(std::max({p[0].y, p[1].y, p[2].y})));
                for (int y = y0; y <= y1; y++)
                    for (int x = x0; x <= x1; x++) {
                        const cVec2 c0(float(x) + 0.5f, float(y) + 0.5f);
                        if (Cross(p[0], p[1], c0) < 0 || Cross(p[1], p[2], c0) < 0 || Cross(p[2], p[0], c0) < 0)
                            continue;
                        if (x < 0 || y < 0 || x >= N || y >= N) {
                            m.Outside++;
                            continue;
                        }
                        int &cell = owner[size_t(y) * N + size_t(x)];
                        if (cell == 0) {
                            cell = id;
                            m.Covered++;
                        } else if (cell != id) {
                            m.Shared++;
                        }
                    }
            }
        next:;
        }
    }
    return m;
}

TEST_F(UnWrapperTest, FiveHundredIslandsPackWithoutOverlapOnAnyThreadCount) {
    std::vector<std::vector<cVec2>> runs;
    for (const int threads : {1, 8}) {
        comms::cMath::Randomize(77);
        Wrapper w;
        // Not a power of two, and small enough that the packer's attempts stay quick; the islands
        // still cover a third of it.
        w.sizeU = w.sizeV = 320;
        BuildLargeSet(w);
        bool ok = false;
        tbb::task_arena arena(threads);
        arena.execute([&] { ok = w.Wrap(true); });
        ASSERT_TRUE(ok);
        std::vector<cVec2> uv;
        for (auto &c : w.clusters)
            for (const WrapVertex &v : c->vertices) uv.push_back(v.packedUV);
        runs.push_back(uv);
        if (threads != 1) continue;
        const MaskResult m = RasteriseMask(w);
        EXPECT_EQ(m.Shared, 0);
        EXPECT_EQ(m.Outside, 0);
        EXPECT_GT(m.Covered, 4096LL * 4096 / 5) << "the islands cover a fair share of the grid";
        int twins = 0;
        for (auto &c : w.clusters) {
            if (c->twin == nullptr) continue;
            twins++;
            for (const WrapVertex &v : c->vertices)
                EXPECT_EQ(std::memcmp(&v.packedUV, &c->twin->vertices[size_t(v.twinIndex)].packedUV, sizeof(cVec2)),
                          0);
        }
        EXPECT_EQ(twins, 5);
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    EXPECT_EQ(std::memcmp(runs[0].data(), runs[1].data(), runs[0].size() * sizeof(cVec2)), 0)
        << "one and eight threads give the same packedUV";
}

// Utilisation: the islands' packed area over the square from the origin that holds them.
double Utilisation(const Wrapper &w, float *Side = nullptr) {
    double Area = 0;
    float Hi = 0;
    for (auto &c : w.clusters) {
        Area += std::fabs(PackedArea(*c)) * 0.5;
        for (const WrapVertex &v : c->vertices) Hi = std::max({Hi, v.packedUV.x, v.packedUV.y});
    }
    if (Side != nullptr) *Side = Hi;
    return Area / (double(Hi) * Hi);
}

// Blender (installed by the setup for the tests; ctest label "blender") packs the same islands,
// written as one OBJ whose islands share no vertex, with rotation; its margin is searched until
// its layout's smallest gap between islands is ours (Blender scales its margin with the islands'
// area, so equal margins give unequal gaps).
TEST_F(UnWrapperTest, BlenderPacksTheSameIslandsLessDensely) {
    if (pelmtest::CommandOutput("command -v blender").empty()) GTEST_SKIP() << "Blender is not installed";
    pelmtest::TempDir Dir;
    Wrapper w;
    w.sizeU = w.sizeV = 512;
    BuildLargeSet(w, false);
    const std::string Obj = Dir.File("islands.obj");
    {
        std::ofstream f(Obj);
        f.imbue(std::locale::classic());
        size_t Base = 1;
        for (auto &c : w.clusters) {
            for (const WrapVertex &v : c->vertices) f << "v " << v.uv.x << ' ' << v.uv.y << " 0\nvt " << v.uv.x << ' ' << v.uv.y << '\n';
            for (const WrapTriangle &t : c->triangles) {
                f << 'f';
                for (int k = 0; k < 3; k++) f << ' ' << Base + size_t(t.corners[k]) << '/' << Base + size_t(t.corners[k]);
                f << '\n';
            }
            Base += c->vertices.size();
        }
    }
    GlobalPrecFactor = 64.0f;
    ASSERT_TRUE(w.Wrap(true));
    float Side = 0;
    const double Ours = Utilisation(w, &Side);
    const double Gap = packgap::MinimumGap(w, Side);
    char Margin[32];
    std::snprintf(Margin, sizeof Margin, "gap=%.6f", Gap);
    const std::string Home = Dir.File("home"), Report = Dir.File("blender.txt");
    ASSERT_EQ(mkdir(Home.c_str(), 0700), 0);
    bool Ok = false;
    const std::string Log = pelmtest::CommandOutput(
        "HOME='" + Home + "' XDG_CONFIG_HOME='" + Home + "' XDG_CACHE_HOME='" + Home +
            "' blender --background -noaudio --factory-startup --python-exit-code 1 --python '" + pelmtest::SourceDir() +
            "/tests/data/retopo/pack_islands.py' -- '" + Obj + "' " + Margin + " '" + Report + "'",
        &Ok);
    ASSERT_TRUE(Ok) << Log;
    const std::string Text = pelmtest::ReadFile(Report);
    double Theirs = 0, Seconds = 0, TheirGap = 0, TheirMargin = 0;
    ASSERT_EQ(std::sscanf(Text.c_str(), "utilisation %lf seconds %lf gap %lf margin %lf", &Theirs, &Seconds, &TheirGap,
                          &TheirMargin),
              4)
        << Text;
    RecordProperty("ours", std::to_string(Ours));
    RecordProperty("blender", std::to_string(Theirs));
    std::printf("utilisation: ours %.4f, Blender %.4f; smallest gap: ours %.5f, Blender %.5f (its margin %.5f)\n",
                Ours, Theirs, Gap, TheirGap, TheirMargin);
    EXPECT_NEAR(TheirGap, Gap, 0.05 * Gap) << "equal gaps";
    EXPECT_GE(Ours, 1.1 * Theirs);
}

// A paint mesh whose one UV set holds sheared quads piled on each other, or (Strip) one long quad that
// leaves the unit square, whose packed layout is far wider than tall: one factor per axis
// would stretch it.
void OverlappingMesh(PolyMesh &m, bool Strip = false) {
    m.Materials.Add(new OneMaterial);
    RTUVSet *Set = new RTUVSet;
    Set->MtlsList.Add(new OneMtlInUVSet);
    m.UVSets.Add(Set);
    m.RenderTargets.Add(new MRenderTarget);
    std::mt19937 r(9);
    std::uniform_real_distribution<float> U(0.05f, 0.6f);
    for (int k = 0; k < (Strip ? 1 : 6); k++) {
        const float x = U(r), y = U(r), s = 0.1f + U(r) * 0.5f, h = 0.1f + U(r) * 0.3f;
        unsigned int p[4];
        for (unsigned int &q : p) q = unsigned(m.AddVertexPos(comms::cVec3(U(r), U(r), U(r))));
        const float sx = Strip ? 1.2f : std::min(s, 0.99f - x), sy = Strip ? 0.1f : std::min(h, 0.99f - y);
        // Sheared, so that scaling one axis alone would change the angles.
        const float d = 0.3f * sy;
        meshbuild::Face(m, {meshbuild::Corner(m, p[0], x, y), meshbuild::Corner(m, p[1], x + sx - d, y),
                            meshbuild::Corner(m, p[2], x + sx, y + sy), meshbuild::Corner(m, p[3], x + d, y + sy)});
    }
    m.SetupUVIds();
}

std::vector<double> CornerAngles(PolyMesh &m) {
    std::vector<double> a;
    DynArray<unsigned int> c;
    for (int f = 0; f < m.Faces.Count(); f++) {
        c.Clear();
        const int n = m.GetFaceVerts(unsigned(f), c);
        for (int i = 0; i < n; i++) {
            const cVec2 p = m.Corners[int(c[(i + n - 1) % n])].UV, q = m.Corners[int(c[i])].UV,
                        s = m.Corners[int(c[(i + 1) % n])].UV;
            a.push_back(std::atan2(Cross(q, p, s), double(p.x - q.x) * (s.x - q.x) + double(p.y - q.y) * (s.y - q.y)));
        }
    }
    return a;
}

TEST_F(UnWrapperTest, OverlappingPaintMeshSetIsRepackedKeepingAngles) {
    for (const bool Strip : {false, true}) {
        SCOPED_TRACE(Strip ? "a long strip" : "quads piled up");
        PolyMesh m;
        OverlappingMesh(m, Strip);
        ASSERT_TRUE(TestClustersForSelfIntersection(&m, 0));
        const std::vector<double> before = CornerAngles(m);
        Wrapper::CreateLSCM_clusters(&m, false);
        EXPECT_FALSE(TestClustersForSelfIntersection(&m, 0));
        const std::vector<double> after = CornerAngles(m);
        ASSERT_EQ(before.size(), after.size());
        for (size_t i = 0; i < before.size(); i++) {
            // Mirrored islands turn every angle's sign.
            EXPECT_NEAR(std::fabs(after[i]), std::fabs(before[i]), 1e-3) << "corner " << i;
        }
        EXPECT_EQ(DisableVHash, 0);
    }
}

// UVs are measured in texels of the mesh's texture: the island of a material whose texture is
// half as wide and high packs at half the size of an equal island on a full-size texture.
TEST_F(UnWrapperTest, RepackedIslandsKeepTheirMaterialsTexelSize) {
    PolyMesh m;
    m.ExportSizeX = m.ExportSizeY = 2048;
    RTUVSet *Set = new RTUVSet;
    for (int i = 0; i < 2; i++) {
        m.Materials.Add(new OneMaterial);
        m.Materials[i]->PatternWidth = m.Materials[i]->PatternHeight = 2048 >> i;
        Set->MtlsList.Add(new OneMtlInUVSet);
        Set->MtlsList[i]->MtlIndex = i;
    }
    m.UVSets.Add(Set);
    m.RenderTargets.Add(new MRenderTarget);
    const float uv[4][2] = {{0.2f, 0.2f}, {0.6f, 0.2f}, {0.6f, 0.6f}, {0.2f, 0.6f}};
    for (int k = 0; k < 2; k++) {
        unsigned int c[4];
        for (int i = 0; i < 4; i++) {
            const unsigned int p = unsigned(m.AddVertexPos(comms::cVec3(uv[i][0], uv[i][1], float(k))));
            c[i] = meshbuild::Corner(m, p, uv[i][0], uv[i][1]);
        }
        meshbuild::Face(m, {c[0], c[1], c[2], c[3]});
        m.Faces[k].MtlIndex = uint16_t(k);
    }
    m.SetupUVIds();
    ASSERT_TRUE(TestClustersForSelfIntersection(&m, 0));
    Wrapper::CreateLSCM_clusters(&m, false);
    EXPECT_FALSE(TestClustersForSelfIntersection(&m, 0));
    double Side[2];
    DynArray<unsigned int> c;
    for (int k = 0; k < 2; k++) {
        c.Clear();
        ASSERT_EQ(m.GetFaceVerts(unsigned(k), c), 4);
        const cVec2 a = m.Corners[int(c[0])].UV, b = m.Corners[int(c[1])].UV;
        Side[k] = std::hypot(double(b.x - a.x), double(b.y - a.y));
    }
    EXPECT_NEAR(Side[1] / Side[0], 0.5, 1e-4);
}

// The attempt log goes into the writable data folder's "Temp/", never into the working folder.
TEST_F(UnWrapperTest, AttemptLogIsKeptInTheDataFoldersTemp) {
    pelmtest::TempDir Work;
    char Old[4096];
    ASSERT_NE(getcwd(Old, sizeof Old), nullptr);
    ASSERT_EQ(chdir(Work.Path().c_str()), 0);
    Wrapper w;
    w.sizeU = w.sizeV = 64;
    Fan(w, Square(0, 0, 0.3f));
    Fan(w, Square(0, 0, 0.2f));
    const bool Ok = w.Wrap(true);
    ASSERT_EQ(chdir(Old), 0);
    ASSERT_TRUE(Ok);
    EXPECT_EQ(pelmtest::ReadFile(Work.File("clusters.log")), "");
    const std::string Log = pelmtest::ReadFile(std::string(GetSafeFolder("Temp/")) + "clusters.log");
    int Points = 0, Triangles = 0, Skip = 0;
    ASSERT_EQ(std::sscanf(Log.c_str(), "clusters: 2\n%d  %d\n%n", &Points, &Triangles, &Skip), 2) << Log;
    EXPECT_GT(Points, 0);
    EXPECT_EQ(Triangles, 2);
}

TEST_F(UnWrapperTest, RepackingLeavesMeshesItCannotUseAlone) {
    Wrapper::CreateLSCM_clusters(nullptr, false);
    PolyMesh m;
    OverlappingMesh(m);
    // Faces piled on one point have no area: the set keeps its UVs.
    for (int i = 0; i < m.Corners.Count(); i++) m.Corners[i].UV = cVec2(0.5f, 0.5f);
    Wrapper::CreateLSCM_clusters(&m, false);
    for (int i = 0; i < m.Corners.Count(); i++) EXPECT_EQ(m.Corners[i].UV.x, 0.5f);
}

} // namespace
