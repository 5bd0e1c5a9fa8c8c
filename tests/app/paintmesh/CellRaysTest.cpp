// The frame pick's triangle tree against the plain walk over the cells: the same face, fan
// triangle, distance, barycentrics and corners, bit for bit, on random rays, rays along cell
// borders and through mesh vertices, with hidden faces and faces lying on top of each other.
#include "app/paintmesh/CellRays.h"
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "comms/core/cVec4.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "tests/app/paintmesh/MeshBuild.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

using comms::cVec3;
using comms::cVec4;

namespace {

bool Same(const cVec3 &a, const cVec3 &b) { return std::memcmp(&a, &b, sizeof(cVec3)) == 0; }

::testing::AssertionResult SameHit(const CellHit &a, const CellHit &b) {
    if (a.Hit != b.Hit) {
        return ::testing::AssertionFailure() << "hit " << a.Hit << " vs " << b.Hit;
    }
    if (!a.Hit) {
        return ::testing::AssertionSuccess();
    }
    if (a.Face != b.Face || a.K != b.K || std::memcmp(&a.d, &b.d, 4) != 0 || std::memcmp(&a.u, &b.u, 4) != 0 ||
        std::memcmp(&a.v, &b.v, 4) != 0 || !Same(a.A, b.A) || !Same(a.B, b.B) || !Same(a.C, b.C)) {
        return ::testing::AssertionFailure() << "face " << a.Face << "/" << a.K << " at " << a.d << " vs face " << b.Face
                                             << "/" << b.K << " at " << b.d;
    }
    return ::testing::AssertionSuccess();
}

struct PickCellTree : ::testing::Test {
    void SetUp() override {
        cPick_Services::ResetAll();
        // A bumpy 40 x 40 grid over 10 x 10, some faces hidden, and a second copy of a block of
        // faces on the same corners: equal distances that only the walk order settles.
        meshbuild::HeightGrid(m, 40, 40, 10, 1.5f);
        for (int f = 0; f < m.Faces.Count(); f += 7) {
            m.Faces[f].Visible = 0;
            m.Faces[f].ObjIndex = 0xFFFF;
        }
        const int Quads = m.Faces.Count();
        for (int f = 300; f < 500; f++) {
            // Every other copy starts at another corner: other fan triangles, the same surface.
            meshbuild::CopyFace(m, unsigned(f), size_t(f % 2));
        }
        ASSERT_EQ(m.Faces.Count(), Quads + 200);
        m.PutFacesInCells();
        PolyMesh::GeoStamp++;
    }
    void TearDown() override {
        AllowWidePickBoxes(true);
        AllowPickRangeEntry(true);
        AllowPickFullTop(true);
        AllowPickMissByLine(true);
        AllowPickTileStarts(true);
        cPick_Services::ResetAll();
    }

    // Rays of every kind the frame pick meets, as (origin, direction).
    std::vector<std::pair<cVec3, cVec3>> Rays() {
        std::vector<std::pair<cVec3, cVec3>> R;
        std::mt19937 Rng(3);
        std::uniform_real_distribution<float> U(-1, 11), S(-1, 1);
        for (int i = 0; i < 3000; i++) {
            // From above or from the side, towards a point near the surface.
            const cVec3 O(U(Rng), U(Rng), 3 + 8 * std::fabs(S(Rng)));
            const cVec3 To(U(Rng), U(Rng), 2 * S(Rng));
            R.emplace_back(i % 3 == 0 ? cVec3(O.x, O.y, 2 * S(Rng)) : O, To - O);
        }
        // Along the planes between fine cells, straight down and slanted within the plane.
        const float Cell = m.CellSize;
        for (int i = 0; i < 600; i++) {
            const float x = Cell * float(int(U(Rng) / Cell)), y = U(Rng);
            R.emplace_back(cVec3(x, y, 5), i % 2 ? cVec3(0, 0, -1) : cVec3(0, S(Rng), -1));
            R.emplace_back(cVec3(y, x, 5), cVec3(S(Rng), 0, -1));
        }
        // Straight down through grid vertices and edge midpoints: hits in the edge band of
        // several triangles at once.
        for (int j = 0; j <= 40; j += 3) {
            for (int i = 0; i <= 40; i += 2) {
                R.emplace_back(cVec3(0.25f * float(i), 0.25f * float(j), 4), cVec3(0, 0, -1));
                R.emplace_back(cVec3(0.25f * float(i) + 0.125f, 0.25f * float(j), 4), cVec3(0, 0, -2));
            }
        }
        // Straight down and slanted, just inside and just outside the 0.001 band along the grid
        // lines: the band limits of u, v and u + v are met from both sides.
        for (int i = 0; i < 1600; i++) {
            const float Line = 0.25f * float(int(U(Rng) * 4)), Off = 0.25f * 0.001f * (1 + 0.02f * S(Rng));
            const float Across = Line + (i % 2 ? Off : -Off), Along = U(Rng);
            const cVec3 D(0.01f * S(Rng), 0.01f * S(Rng), -1);
            R.emplace_back(i % 4 < 2 ? cVec3(Across, Along, 4) : cVec3(Along, Across, 4), i % 8 < 4 ? cVec3(0, 0, -1) : D);
        }
        // From inside the surface's span, and back along the ray from below.
        for (int i = 0; i < 400; i++) {
            R.emplace_back(cVec3(U(Rng), U(Rng), 0.3f * S(Rng)), cVec3(S(Rng), S(Rng), S(Rng)));
            R.emplace_back(cVec3(U(Rng), U(Rng), -4), cVec3(S(Rng) * 0.3f, S(Rng) * 0.3f, 1));
        }
        // Down with sideways parts too small to invert: slab distances of either infinity.
        for (int i = 0; i < 200; i++) {
            const cVec3 D(i % 2 ? 1e-41f : -1e-41f, i % 4 < 2 ? 1e-42f * S(Rng) : 0.0f, -1);
            R.emplace_back(cVec3(U(Rng), U(Rng), 5), D);
        }
        // Infinities and values that are not numbers in the origin or the direction, and origins
        // off the mesh's box on an axis the ray does not move along: the odd cases of the first
        // box test, which most cursor rays fail.
        const float Inf = std::numeric_limits<float>::infinity(), NaN = std::numeric_limits<float>::quiet_NaN();
        const float Odd[] = {0.0f, -0.0f, 5.0f, 30.0f, -30.0f, Inf, -Inf, NaN, 1e-41f, 3e38f};
        for (int i = 0; i < 800; i++) {
            auto Maybe = [&](float Usual) { return Rng() % 3 == 0 ? Odd[Rng() % std::size(Odd)] : Usual; };
            const cVec3 O(Maybe(U(Rng)), Maybe(U(Rng)), Maybe(5));
            R.emplace_back(O, cVec3(Maybe(0), Maybe(0.2f * S(Rng)), Maybe(-1)));
        }
        return R;
    }

    // Makes the tree (the same geometry asked twice) and compares it with the walk.
    void ExpectTheWalk(bool Hidden, int &Hits) {
        const cVec3 O(5, 5, 20), D(0, 0, -1);
        NearestCellHit(m, O, D, Hidden);
        NearestCellHit(m, O, D, Hidden);
        ASSERT_TRUE(CellTreeReady(m));
        for (const auto &r : Rays()) {
            const CellHit Tree = NearestCellHit(m, r.first, r.second, Hidden);
            const CellHit Walk = NearestCellHitByWalk(m, r.first, r.second, Hidden);
            ASSERT_TRUE(SameHit(Tree, Walk)) << "ray from " << r.first.x << ", " << r.first.y << ", " << r.first.z
                                             << " along " << r.second.x << ", " << r.second.y << ", " << r.second.z;
            Hits += Tree.Hit;
        }
    }

    // The tree with the SSE and the AVX2 tests, ray by ray: the same hits, bit for bit.
    void ExpectBothForms(bool Hidden, int &Hits) {
        for (const auto &r : Rays()) {
            AllowWidePickBoxes(false);
            const CellHit Narrow = NearestCellHit(m, r.first, r.second, Hidden);
            AllowWidePickBoxes(true);
            const CellHit Wide = NearestCellHit(m, r.first, r.second, Hidden);
            ASSERT_TRUE(SameHit(Wide, Narrow)) << "ray from " << r.first.x << ", " << r.first.y << ", " << r.first.z
                                               << " along " << r.second.x << ", " << r.second.y << ", " << r.second.z;
            Hits += Wide.Hit;
        }
    }
    PolyMesh m;
};

} // namespace

TEST_F(PickCellTree, EqualsTheWalkOnEveryKindOfRay) {
    for (const bool Hidden : {false, true}) {
        SCOPED_TRACE(Hidden ? "hidden faces picked" : "hidden faces skipped");
        int Hits = 0;
        ExpectTheWalk(Hidden, Hits);
        EXPECT_GT(Hits, 3000);
    }
    // The copies lie on the originals: straight down onto a copied face, the walk order decides.
    int Copies = 0;
    for (int f = 300; f < 500; f++) {
        const cVec4 s = m.GetFaceBoundSphere(f);
        const CellHit h = NearestCellHit(m, cVec3(s.x + 0.01f, s.y + 0.02f, 5), cVec3(0, 0, -1), false);
        ASSERT_TRUE(h.Hit);
        Copies += int(h.Face) >= 1600;
    }
    EXPECT_GT(Copies, 0) << "some copies come first in the walk";
    EXPECT_LT(Copies, 200) << "and some originals";
}

// Ranges entered from the nodes above them or hanging from roots of their own: the same hits
// as the walk either way.
TEST_F(PickCellTree, RangesUnderRootsOfTheirOwnEqualTheWalk) {
    AllowPickRangeEntry(false);
    int Hits = 0;
    ExpectTheWalk(false, Hits);
    EXPECT_GT(Hits, 3000);
}

// The top levels kept in full or packed like the rest: the same hits as the walk either way, and
// the two box test forms agree on the packed nodes.
TEST_F(PickCellTree, PackedTopLevelsEqualTheWalk) {
    AllowPickFullTop(false);
    int Hits = 0;
    ExpectTheWalk(false, Hits);
    EXPECT_GT(Hits, 3000);
    if (!WidePickBoxes()) {
        return;
    }
    ExpectBothForms(false, Hits);
    EXPECT_TRUE(CellTreeReady(m)) << "the tree answered throughout";
}

// The frame pick reads the tree: under cameras looking down, slanted and grazing, its face and
// point are those of the walk, bit for bit, for every cursor position; misses stay misses.
// Straight down at grid vertices and onto the copied faces, ties are settled as the walk does.
TEST_F(PickCellTree, FramePickEqualsTheWalk) {
    struct Camera {
        bool Ortho;
        cVec3 Eye;
    };
    static Camera Cam;
    static comms::cVec2 Cur;
    static bool Hidden;
    cPick_Services::Cursor = [] { return Cur; };
    cPick_Services::PickHidden = [] { return Hidden; };
    // 240 x 240 pixels over [-1, 11] in x and y: a twentieth of a unit each.
    cPick_Services::GetPickRay = [](const comms::cVec2 &p, cVec3 &O, cVec3 &D) {
        const cVec3 At(p.x * 0.05f - 1, p.y * 0.05f - 1, 0);
        O = Cam.Ortho ? At + cVec3(0, 0, 6) : Cam.Eye;
        D = Cam.Ortho ? cVec3(0, 0, -1) : At - Cam.Eye;
    };
    const Camera Cams[] = {{true, cVec3()}, {false, cVec3(5, -6, 8)}, {false, cVec3(4, 6, 25)}, {false, cVec3(-3, 12, 1)}};
    Cur = comms::cVec2(120, 120);
    m.Pick();
    m.Pick();
    ASSERT_TRUE(CellTreeReady(m));
    for (const bool H : {false, true}) {
        Hidden = H;
        for (const Camera &c : Cams) {
            Cam = c;
            int Hits = 0, Misses = 0;
            for (int y = 0; y < 240; y += 3) {
                for (int x = 0; x < 240; x += 3) {
                    Cur = comms::cVec2(float(x), float(y));
                    const SurfacePick p = m.Pick();
                    cVec3 O, D;
                    cPick_Services::GetPickRay(Cur, O, D);
                    const CellHit w = NearestCellHitByWalk(m, O, D, H);
                    ASSERT_EQ(p.Hit, w.Hit) << x << ", " << y;
                    if (!w.Hit) {
                        Misses++;
                        continue;
                    }
                    Hits++;
                    ASSERT_EQ(m.Faces[int(w.Face)].Points, nullptr);
                    ASSERT_EQ(p.Face, int(w.Face)) << x << ", " << y;
                    EXPECT_TRUE(Same(p.Point, w.A + (w.B - w.A) * w.u + (w.C - w.A) * w.v)) << x << ", " << y;
                }
            }
            EXPECT_GT(Hits, 1000);
            EXPECT_GT(Misses, 50);
        }
    }
    EXPECT_TRUE(CellTreeReady(m)) << "the tree answered throughout";
}

// A real viewer over a 320 x 240 window, for the frame pick's own rays. Put back on every way
// out, a failed assertion included: later tests must not see this viewer once it is gone.
struct WindowViewer {
    struct Camera {
        cVec3 Eye, At;
        bool Ortho;
    };
    comms::cViewer Viewer;
    Rct VP = InitVP;
    WindowViewer() {
        comms::cRender::SetViewer(&Viewer);
        InitVP = Rct{0, 0, 320, 240};
    }
    ~WindowViewer() {
        comms::cRender::s_Viewer = nullptr;
        InitVP = VP;
    }
    WindowViewer(const WindowViewer &) = delete;
    WindowViewer &operator=(const WindowViewer &) = delete;
    void Look(const Camera &c) {
        Viewer.SetLookAtViewProjection(c.Eye, c.At, 60, comms::cRect(0, 0, 320, 240), 0.1f, 1000);
        Viewer.m_State.IsOrtho = c.Ortho;
        Viewer.m_State.OrthoZoom = 20;
        Viewer.Update();
    }
};

// Under a real viewer, the frame pick answers a cursor whose line of sight passes the mesh's box
// without making its ray. Every pick still equals the walk's answer on the viewer's own ray,
// bit for bit, from cameras above, beside, grazing, close in, inside the box and orthographic.
// Every cursor answered so has no hit on the walk, and most of the misses are answered so.
// Leaving the surface while drawing to such a cursor gives the same plane point as with the
// ray made, and another installed ray makes the frame pick ask it every time.
TEST_F(PickCellTree, FramePickPassingTheBoxEqualsTheWalk) {
    static comms::cVec2 Cur;
    static bool Left;
    cPick_Services::Cursor = [] { return Cur; };
    cPick_Services::LeftPressed = [] { return Left; };
    WindowViewer V;
    const WindowViewer::Camera Cams[] = {{{5, -6, 8}, {5, 5, 0}, false},   {{4, 6, 25}, {5, 5, 0}, false},
                           {{-3, 12, 1}, {5, 5, 0}, false},  {{5, -20, 0.2f}, {5, 5, 0}, false},
                           {{2, 3, 2.5f}, {6, 7, 0}, false}, {{5, 5, 0.5f}, {9, 9, 0}, false},
                           {{5, -6, 8}, {5, 5, 0}, true}};
    Cur = comms::cVec2(160, 120);
    m.Pick();
    m.Pick();
    ASSERT_TRUE(CellTreeReady(m));
    int Passed = 0, Misses = 0;
    for (const WindowViewer::Camera &c : Cams) {
        V.Look(c);
        int Hits = 0;
        for (int y = -40; y < 280; y += 4) {
            for (int x = -40; x < 360; x += 4) {
                Cur = comms::cVec2(float(x) + 0.5f, float(y) + 0.25f);
                const bool ByLine = PickMissesByLine(m, Cur);
                const SurfacePick p = m.Pick();
                cVec3 O, D;
                cPick_Services::GetPickRay(Cur, O, D);
                const CellHit w = NearestCellHitByWalk(m, O, D, false);
                ASSERT_EQ(p.Hit, w.Hit) << x << ", " << y;
                ASSERT_FALSE(ByLine && w.Hit) << x << ", " << y;
                if (!w.Hit) {
                    Misses++;
                    Passed += ByLine;
                    continue;
                }
                Hits++;
                ASSERT_EQ(p.Face, int(w.Face)) << x << ", " << y;
                ASSERT_TRUE(Same(p.Point, w.A + (w.B - w.A) * w.u + (w.C - w.A) * w.v)) << x << ", " << y;
            }
        }
        EXPECT_GT(Hits, 100) << c.Eye.x << ", " << c.Eye.y << ", " << c.Eye.z;
    }
    EXPECT_GT(Passed, Misses / 2) << Misses << " misses";

    // Drawing off the surface onto cursors far past the box, with and without the shortcut.
    V.Viewer.SetLookAtViewProjection(cVec3(5, -6, 8), cVec3(5, 5, 0), 60, comms::cRect(0, 0, 320, 240), 0.1f, 1000);
    Left = true;
    int Planes = 0;
    for (int x = -300; x < 700; x += 50) {
        const comms::cVec2 Off(float(x), -200);
        ASSERT_TRUE(PickMissesByLine(m, Off)) << x;
        SurfacePick Got[2];
        for (const bool Allow : {true, false}) {
            AllowPickMissByLine(Allow);
            Cur = comms::cVec2(160, 120);
            ASSERT_TRUE(m.Pick().Hit);
            Cur = Off;
            Got[Allow] = m.Pick();
        }
        AllowPickMissByLine(true);
        ASSERT_EQ(Got[0].Hit, Got[1].Hit) << x;
        ASSERT_EQ(Got[0].OnPlane, Got[1].OnPlane) << x;
        ASSERT_TRUE(Same(Got[0].Point, Got[1].Point)) << x;
        Planes += Got[1].OnPlane;
    }
    EXPECT_GT(Planes, 10);

    cPick_Services::GetPickRay = [](const comms::cVec2 &, cVec3 &O, cVec3 &D) {
        O = cVec3(5, 5, 20);
        D = cVec3(0, 0, -1);
    };
    EXPECT_FALSE(PickMissesByLine(m, comms::cVec2(-300, -200)));
    Cur = comms::cVec2(-300, -200);
    EXPECT_TRUE(m.Pick().Hit) << "the installed ray is asked";
}

// The frame pick's walk from the boxes that the rays through the cursor's square of the window
// can meet gives what the walk from the root gives, cursor by cursor, hidden faces and equal
// distances included: under cameras near and far, grazing, inside the box and orthographic,
// each pass over the same squares under a moved viewer (a start made for the last viewer no
// longer holds the new rays), and one moved by a hair; every other camera with the narrow box
// tests. Most hits start below the root.
TEST_F(PickCellTree, FramePickFromTheCursorsSquareEqualsFromTheRoot) {
    static comms::cVec2 Cur;
    cPick_Services::Cursor = [] { return Cur; };
    WindowViewer V;
    const WindowViewer::Camera Cams[] = {{{5, -6, 8}, {5, 5, 0}, false},       {{5, -6.001f, 8}, {5, 5, 0}, false},
                           {{4, 6, 25}, {5, 5, 0}, false},       {{-3, 12, 1}, {5, 5, 0}, false},
                           {{5, -20, 0.2f}, {5, 5, 0}, false},   {{2, 3, 2.5f}, {6, 7, 0}, false},
                           {{5, 5, 0.5f}, {9, 9, 0}, false},     {{5, -6, 8}, {5, 5, 0}, true},
                           {{5.01f, -6, 8}, {5, 5, 0}, true}};
    Cur = comms::cVec2(160, 120);
    m.Pick();
    m.Pick();
    ASSERT_TRUE(CellTreeReady(m));
    int Hits = 0, Asked = 0, Below = 0;
    for (const WindowViewer::Camera &c : Cams) {
        AllowWidePickBoxes((&c - Cams) % 2 == 0);
        V.Look(c);
        for (int y = -40; y < 280; y += 4) {
            for (int x = -40; x < 360; x += 4) {
                Cur = comms::cVec2(float(x) + 0.5f, float(y) + 0.25f);
                SurfacePick Got[2];
                for (const bool Allow : {true, false}) {
                    AllowPickTileStarts(Allow);
                    Got[Allow] = m.Pick();
                }
                AllowPickTileStarts(true);
                ASSERT_EQ(Got[0].Hit, Got[1].Hit) << x << ", " << y;
                if (!Got[0].Hit) {
                    continue;
                }
                ASSERT_EQ(Got[0].Face, Got[1].Face) << x << ", " << y;
                ASSERT_TRUE(Same(Got[0].Point, Got[1].Point)) << x << ", " << y;
                // Its start is found by walking the tree down: asked of every fifth hit.
                if (Hits++ % 5 == 0) {
                    Asked++;
                    Below += TileStartDepth(m, Cur) > 0;
                }
            }
        }
    }
    EXPECT_GT(Hits, 3000);
    EXPECT_GT(Below, Asked / 2);
    EXPECT_EQ(TileStartDepth(m, comms::cVec2(-2000, 120)), 0) << "no square so far out";
}

// The walk takes the AVX2 box and triangle tests where the processor has them; with the SSE ones
// it gives the same hits, bit for bit, on every kind of ray, odd positions and ties included.
TEST_F(PickCellTree, BothBoxTestFormsGiveTheSameHits) {
    if (!WidePickBoxes()) {
        GTEST_SKIP() << "no AVX2 here: only one form runs";
    }
    const float Inf = std::numeric_limits<float>::infinity(), NaN = std::numeric_limits<float>::quiet_NaN();
    m.Positions[41 * 10 + 10].Pos = cVec3(NaN, 5, 0);
    m.Positions[41 * 30 + 30].Pos = cVec3(3, -Inf, 1);
    PolyMesh::GeoStamp++;
    for (const bool Hidden : {false, true}) {
        const cVec3 O(5, 5, 20), D(0, 0, -1);
        NearestCellHit(m, O, D, Hidden);
        NearestCellHit(m, O, D, Hidden);
        ASSERT_TRUE(CellTreeReady(m));
        int Hits = 0;
        ExpectBothForms(Hidden, Hits);
        EXPECT_GT(Hits, 3000);
    }
    EXPECT_TRUE(CellTreeReady(m)) << "the tree answered throughout";
}

// The two forms of one node's box test, lane by lane: the same bits and the same nears, bit for
// bit, for boxes empty, flat, huge, infinite or not a number, rays moving along no axis or
// along all three with directions tiny, huge, infinite or not a number, and any best distance.
TEST(PickBoxLanes, WideFormEqualsTheNarrow) {
    if (!WidePickBoxes()) {
        GTEST_SKIP() << "no AVX2 here: only one form runs";
    }
    const float Inf = std::numeric_limits<float>::infinity(), NaN = std::numeric_limits<float>::quiet_NaN();
    const float OddBound[] = {0.0f, -0.0f, 1e-41f, 3e38f, -3e38f, FLT_MAX, -FLT_MAX, Inf, -Inf, NaN};
    const float OddRay[] = {0.0f, -0.0f, 1e-41f, -1e-42f, 1e-30f, 3e38f, -3e38f, Inf, -Inf, NaN};
    const float Bests[] = {1e11f, 4.0f, 0.5f, 0.0f, -0.0f, 1e-30f, -2.0f, Inf, NaN};
    std::mt19937 Rng(17);
    std::uniform_real_distribution<float> U(-1, 11), S(-1, 1), Ext(0, 3);
    auto Pick = [&](const float *Odd, size_t n, int OneIn, float Usual) {
        return Rng() % unsigned(OneIn) == 0 ? Odd[Rng() % n] : Usual;
    };
    int Cases = 0, Some = 0, None = 0, Lanes = 0, Unclean = 0;
    for (int i = 0; i < 20000; i++) {
        float Lo[3][8], Hi[3][8];
        for (int c = 0; c < 8; c++) {
            for (int a = 0; a < 3; a++) {
                const float l = U(Rng);
                switch (Rng() % 8) {
                case 0: // flat
                    Lo[a][c] = Hi[a][c] = l;
                    break;
                case 1: // empty, as a node box before any item
                    Lo[a][c] = FLT_MAX;
                    Hi[a][c] = -FLT_MAX;
                    break;
                default:
                    Lo[a][c] = Pick(OddBound, std::size(OddBound), 12, l);
                    Hi[a][c] = Pick(OddBound, std::size(OddBound), 12, l + Ext(Rng));
                }
            }
        }
        const int OddOne = i % 4 == 0 ? 3 : 40;
        const cVec3 O(Pick(OddRay, std::size(OddRay), OddOne, U(Rng)), Pick(OddRay, std::size(OddRay), OddOne, U(Rng)),
                      Pick(OddRay, std::size(OddRay), OddOne, 3 + 8 * std::fabs(S(Rng))));
        // Towards a child's middle, down, slanted, or along a single axis.
        cVec3 D(S(Rng), S(Rng), -1);
        if (i % 5 < 3) {
            const int c = int(Rng() % 8);
            D = cVec3(Lo[0][c] + Hi[0][c], Lo[1][c] + Hi[1][c], Lo[2][c] + Hi[2][c]) * 0.5f - O;
        } else if (i % 5 == 3) {
            D = cVec3(0, 0, 0);
            D[int(Rng() % 3)] = S(Rng);
        }
        for (int a = 0; a < 3; a++) {
            D[a] = Pick(OddRay, std::size(OddRay), OddOne, D[a]);
        }
        const float Best = Bests[Rng() % std::size(Bests)];
        const int n = 1 + int(Rng() % 8);
        alignas(32) float NearN[8], NearW[8];
        const int Narrow = PickBoxLanes(Lo, Hi, n, O, D, Best, NearN, false);
        const int Wide = PickBoxLanes(Lo, Hi, n, O, D, Best, NearW, true);
        ASSERT_EQ(Wide, Narrow) << "case " << i;
        ASSERT_EQ(std::memcmp(NearW, NearN, sizeof(NearN)), 0) << "case " << i;
        ASSERT_EQ(Narrow & ~((1 << n) - 1), 0) << "only the node's children";
        Cases++;
        (Narrow != 0 ? Some : None)++;
        Lanes += __builtin_popcount(unsigned(Narrow));
        Unclean += !(std::isfinite(O.x) && std::isfinite(O.y) && std::isfinite(O.z) && std::isfinite(D.x) &&
                     std::isfinite(D.y) && std::isfinite(D.z));
    }
    EXPECT_EQ(Cases, 20000);
    EXPECT_GT(Some, 3000) << "children met";
    EXPECT_GT(None, 3000) << "nodes passed over";
    EXPECT_GT(Lanes, 4000);
    EXPECT_GT(Unclean, 2000) << "rays with infinities and values that are not numbers";
}

// The cell boxes are not refreshed by the query: with boxes older than the positions, the tree
// still meets exactly the cells the walk meets, and the moved triangles where they are now.
TEST_F(PickCellTree, StaleCellBoxesAndMovedPositions) {
    for (int p = 0; p < m.Positions.Count(); p += 3) {
        m.Positions[p].Pos.z += 0.4f;
    }
    PolyMesh::GeoStamp++;
    int Hits = 0;
    ExpectTheWalk(false, Hits);
    EXPECT_GT(Hits, 3000);
}

// Corners moved, after the cells were made, to positions that are huge, infinite or not a
// number: the boxes around their triangles are then so too, and the tree still answers as the
// walk on every ray.
TEST_F(PickCellTree, OddPositions) {
    const float Inf = std::numeric_limits<float>::infinity(), NaN = std::numeric_limits<float>::quiet_NaN();
    const cVec3 Odd[] = {{1e30f, 2, 0}, {3, -3e38f, 1}, {Inf, 0, 0}, {0, 0, -Inf}, {NaN, 5, 0}, {NaN, NaN, NaN}};
    for (const cVec3 &To : Odd) {
        SCOPED_TRACE(std::to_string(To.x) + ", " + std::to_string(To.y) + ", " + std::to_string(To.z));
        PolyMesh::GeoStamp++;
        const int Saved = 41 * 20 + 20;
        const cVec3 Was = m.Positions[Saved].Pos;
        m.Positions[Saved].Pos = To;
        m.Positions[Saved + 7].Pos.z = To.z;
        int Hits = 0;
        ExpectTheWalk(false, Hits);
        EXPECT_GT(Hits, 3000);
        m.Positions[Saved].Pos = Was;
    }
}

// Lone quads far from the grid, each alone in its cell, and one lying twice: fine cells of two
// and four triangles, whose subtree is a single leaf. Rays down onto them, across their edges
// and slanted from the grid's side meet them as the walk does.
TEST_F(PickCellTree, CellsOfOneLeaf) {
    std::vector<cVec3> Centres;
    for (int k = 0; k < 12; k++) {
        const cVec3 c(14.0f + 3.0f * float(k), -4.0f + float(k % 3), 0.5f * float(k % 4));
        Centres.push_back(c);
        unsigned int q[4];
        for (int i = 0; i < 4; i++) {
            const cVec3 p = c + cVec3(i == 1 || i == 2 ? 0.2f : -0.2f, i >= 2 ? 0.2f : -0.2f, 0.05f * float(i));
            q[i] = meshbuild::Corner(m, unsigned(m.AddVertexPos(p)), 0, 0);
        }
        const unsigned int f = meshbuild::Face(m, {q[0], q[1], q[2], q[3]});
        if (k == 5) {
            meshbuild::CopyFace(m, f, 1);
        }
    }
    m.PutFacesInCells();
    PolyMesh::GeoStamp++;
    NearestCellHit(m, Centres[0] + cVec3(0, 0, 5), cVec3(0, 0, -1), false);
    NearestCellHit(m, Centres[0] + cVec3(0, 0, 5), cVec3(0, 0, -1), false);
    ASSERT_TRUE(CellTreeReady(m));
    std::mt19937 Rng(9);
    std::uniform_real_distribution<float> S(-0.3f, 0.3f);
    int Hits = 0;
    for (const cVec3 &c : Centres) {
        for (int i = 0; i < 200; i++) {
            const cVec3 At = c + cVec3(S(Rng), S(Rng), 0);
            const cVec3 O = i % 2 ? At + cVec3(0, 0, 4) : cVec3(5, 5, 6);
            const cVec3 D = i % 2 ? cVec3(0.01f * S(Rng), 0.01f * S(Rng), -1) : At - O;
            const CellHit Tree = NearestCellHit(m, O, D, false);
            ASSERT_TRUE(SameHit(Tree, NearestCellHitByWalk(m, O, D, false))) << c.x << ", " << i;
            Hits += Tree.Hit && int(Tree.Face) >= 1800;
        }
    }
    EXPECT_GT(Hits, 600) << "the lone quads are met";
}

// Small meshes whose tree is a few leaves, in one range or in several side by side: a quad, a
// quad lying twice, two far quads, a 3 x 3 grid, a 3 x 3 grid and a far quad. Each is
// asked with fresh cell boxes and again with boxes older than the moved corners, where a leaf
// must be weighed against its own range's cells, and gives the walk's answer bit for bit.
TEST_F(PickCellTree, SmallTreesEqualTheWalk) {
    struct Case {
        const char *Name;
        int Grid; // quads a side, or 0 for none
        int Lone; // far quads, each alone
        bool Twice;
    };
    const Case Cases[] = {{"one quad", 0, 1, false},
                          {"one quad twice", 0, 1, true},
                          {"two far quads", 0, 2, false},
                          {"3 x 3 grid", 3, 0, false},
                          {"3 x 3 grid and a far quad", 3, 1, true}};
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        PolyMesh M;
        if (c.Grid > 0) {
            meshbuild::HeightGrid(M, c.Grid, c.Grid, 3, 0.5f);
        }
        std::vector<cVec3> Centres;
        for (int k = 0; k < c.Lone; k++) {
            const cVec3 At(20.0f + 15.0f * float(k), 4.0f - 9.0f * float(k), 0.5f);
            Centres.push_back(At);
            unsigned int q[4];
            for (int i = 0; i < 4; i++) {
                const cVec3 p = At + cVec3(i == 1 || i == 2 ? 0.5f : -0.5f, i >= 2 ? 0.5f : -0.5f, 0.1f * float(i));
                q[i] = meshbuild::Corner(M, unsigned(M.AddVertexPos(p)), 0, 0);
            }
            const unsigned int f = meshbuild::Face(M, {q[0], q[1], q[2], q[3]});
            if (c.Twice && k == 0) {
                meshbuild::CopyFace(M, f, 1);
            }
        }
        if (c.Grid > 0) {
            for (int i = 0; i < 5; i++) {
                Centres.emplace_back(0.6f * float(i), 3.0f - 0.6f * float(i), 0);
            }
        }
        M.PutFacesInCells();
        std::mt19937 Rng(17);
        std::uniform_real_distribution<float> S(-1, 1);
        for (const bool Stale : {false, true}) {
            SCOPED_TRACE(Stale ? "cell boxes older than the corners" : "fresh cell boxes");
            if (Stale) {
                for (int p = 0; p < M.Positions.Count(); p += 2) {
                    M.Positions[p].Pos.z += 0.7f;
                    M.Positions[p].Pos.x += 0.2f;
                }
            }
            PolyMesh::GeoStamp++;
            NearestCellHit(M, Centres[0] + cVec3(0, 0, 5), cVec3(0, 0, -1), false);
            NearestCellHit(M, Centres[0] + cVec3(0, 0, 5), cVec3(0, 0, -1), false);
            ASSERT_TRUE(CellTreeReady(M));
            int Hits = 0, Rays = 0;
            for (const cVec3 &At : Centres) {
                for (int i = 0; i < 300; i++) {
                    const cVec3 To = At + cVec3(0.8f * S(Rng), 0.8f * S(Rng), 0.3f * S(Rng));
                    const cVec3 O = i % 3 == 0 ? To + cVec3(0, 0, 4) : To + cVec3(6 * S(Rng), 6 * S(Rng), 3 + S(Rng));
                    const cVec3 D = cVec3::Normalize(To - O);
                    const CellHit Tree = NearestCellHit(M, O, D, false);
                    ASSERT_TRUE(SameHit(Tree, NearestCellHitByWalk(M, O, D, false)))
                        << "ray from " << O.x << ", " << O.y << ", " << O.z << " along " << D.x << ", " << D.y << ", "
                        << D.z;
                    Hits += Tree.Hit;
                    Rays++;
                }
            }
            EXPECT_TRUE(CellTreeReady(M));
            EXPECT_GT(Hits, Rays / 6) << "the quads are met";
            EXPECT_LT(Hits, Rays) << "and passed by";
        }
    }
}

// The tree keeps its children's boxes in bytes relative to their parent's, and whole where they
// do not fit. A grid far from the origin, tiny, huge or flat gives the walk's answer bit for bit.
TEST(PickCellTreePlaced, GridsAnywhereEqualTheWalk) {
    struct Case {
        const char *Name;
        float Scale;
        cVec3 Offset;
        float Amp;
        bool Met; // whether the triangle test finds the grid at that size at all
    };
    const Case Cases[] = {{"far from the origin", 1.0f, {1e5f, -3e4f, 2e3f}, 1.5f, true},
                          {"small", 1e-6f, {0, 0, 0}, 1.5f, true},
                          {"large", 1e6f, {0, 0, -1e7f}, 1.5f, true},
                          {"tiny", 1e-30f, {0, 0, 0}, 1.5f, false},
                          {"tiny and off the origin", 1e-36f, {1e-35f, 0, 0}, 1.5f, false},
                          {"huge", 1e30f, {0, 0, -1e31f}, 1.5f, false},
                          {"flat", 1.0f, {-5, -5, 0}, 0.0f, true}};
    std::mt19937 Rng(17);
    std::uniform_real_distribution<float> U(-1, 11), S(-1, 1);
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        cPick_Services::ResetAll();
        PolyMesh M;
        meshbuild::HeightGrid(M, 30, 30, 10, c.Amp);
        for (int p = 0; p < M.Positions.Count(); p++) {
            M.Positions[p].Pos = M.Positions[p].Pos * c.Scale + c.Offset;
        }
        M.PutFacesInCells();
        PolyMesh::GeoStamp++;
        const cVec3 Down(0, 0, -c.Scale);
        const cVec3 Mid = cVec3(5, 5, 20) * c.Scale + c.Offset;
        NearestCellHit(M, Mid, Down, false);
        NearestCellHit(M, Mid, Down, false);
        ASSERT_TRUE(CellTreeReady(M));
        int Hits = 0, Rays = 0;
        for (int i = 0; i < 1500; i++) {
            const cVec3 To(U(Rng), U(Rng), c.Amp * S(Rng));
            const cVec3 From = i % 3 == 0 ? To + cVec3(0, 0, 4) : cVec3(U(Rng), U(Rng), 3 + 5 * std::fabs(S(Rng)));
            const cVec3 O = From * c.Scale + c.Offset, D = (To - From) * c.Scale;
            const CellHit Tree = NearestCellHit(M, O, D, false);
            ASSERT_TRUE(SameHit(Tree, NearestCellHitByWalk(M, O, D, false)))
                << "ray from " << O.x << ", " << O.y << ", " << O.z << " along " << D.x << ", " << D.y << ", " << D.z;
            Hits += Tree.Hit;
            Rays++;
        }
        EXPECT_TRUE(CellTreeReady(M));
        if (c.Met) {
            EXPECT_GT(Hits, Rays / 8) << "the grid is met";
        }
    }
    cPick_Services::ResetAll();
}

// Geometry that makes the cost split lopsided or fall back to the median: a dense cluster with a
// few far quads, quads stacked many times (ties that only the entry order settles), flat and
// degenerate quads, and corners moved to huge, infinite or not-a-number places. Rays aimed at
// each part give the walk's answer bit for bit.
TEST_F(PickCellTree, LopsidedTreesEqualTheWalk) {
    const float Inf = std::numeric_limits<float>::infinity(), NaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char *Name;
        bool Cluster, Stacks, Flat, Odd;
    };
    const Case Cases[] = {{"cluster and far quads", true, false, false, false},
                          {"stacked ties", false, true, false, false},
                          {"flat and degenerate", false, false, true, false},
                          {"all, odd corners", true, true, true, true}};
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        PolyMesh M;
        meshbuild::HeightGrid(M, 20, 20, 10, 1.5f);
        const int Grid = M.Faces.Count();
        std::mt19937 Rng(21);
        std::uniform_real_distribution<float> S(-1, 1);
        std::vector<cVec3> Targets;
        std::vector<unsigned int> OddCorners;
        auto Quad = [&](const cVec3 &a, const cVec3 &b, const cVec3 &d, const cVec3 &e) {
            const unsigned int q[4] = {meshbuild::Corner(M, unsigned(M.AddVertexPos(a)), 0, 0),
                                       meshbuild::Corner(M, unsigned(M.AddVertexPos(b)), 0, 0),
                                       meshbuild::Corner(M, unsigned(M.AddVertexPos(d)), 0, 0),
                                       meshbuild::Corner(M, unsigned(M.AddVertexPos(e)), 0, 0)};
            return meshbuild::Face(M, {q[0], q[1], q[2], q[3]});
        };
        auto Square = [&](const cVec3 &At, float r) {
            return Quad(At + cVec3(-r, -r, 0), At + cVec3(r, -r, 0.1f * r), At + cVec3(r, r, 0), At + cVec3(-r, r, -0.1f * r));
        };
        if (c.Cluster) {
            // 400 tiny quads inside a box a fiftieth of a unit wide, over the grid.
            const cVec3 Mid(3.1f, 4.2f, 2.0f);
            for (int i = 0; i < 400; i++) {
                Square(Mid + cVec3(0.01f * S(Rng), 0.01f * S(Rng), 0.01f * S(Rng)), 0.002f);
            }
            Targets.push_back(Mid);
            for (const cVec3 &Far : {cVec3(60, 3, 0), cVec3(-45, 8, 1), cVec3(5, 70, -3), cVec3(5, 5, 40)}) {
                Square(Far, 0.5f);
                Targets.push_back(Far);
            }
            OddCorners.push_back(unsigned(M.Positions.Count() - 1));
            OddCorners.push_back(unsigned(M.Positions.Count() - 30));
        }
        if (c.Stacks) {
            // One quad lying 60 times, the copies starting at other corners, and a second one
            // overlapping it: equal distances everywhere on it.
            const cVec3 At(6.3f, 6.3f, 2.5f);
            const unsigned int f = Square(At, 0.3f);
            for (int i = 0; i < 60; i++) {
                meshbuild::CopyFace(M, f, size_t(i % 4));
            }
            Square(At + cVec3(0.15f, 0, 0), 0.3f);
            Targets.push_back(At);
            Targets.push_back(At + cVec3(0.15f, 0.1f, 0));
        }
        if (c.Flat) {
            // Level quads, upright walls, and quads whose corners meet in a point or on a line.
            for (int i = 0; i < 100; i++) {
                const cVec3 At(1 + 0.08f * float(i), 8.5f, 2.2f);
                Quad(At, At + cVec3(0.05f, 0, 0), At + cVec3(0.05f, 0.05f, 0), At + cVec3(0, 0.05f, 0));
                const cVec3 Wall(1 + 0.08f * float(i), 1.5f, 2.0f);
                Quad(Wall, Wall + cVec3(0, 0.05f, 0), Wall + cVec3(0, 0.05f, 0.3f), Wall + cVec3(0, 0, 0.3f));
                const cVec3 Dot(8.5f, 1 + 0.08f * float(i), 2.2f);
                Quad(Dot, Dot, Dot, Dot);
                Quad(Dot + cVec3(0.02f, 0, 0), Dot + cVec3(0.03f, 0, 0), Dot + cVec3(0.04f, 0, 0), Dot + cVec3(0.05f, 0, 0));
            }
            Targets.push_back(cVec3(3, 8.52f, 2.2f));
            Targets.push_back(cVec3(3.02f, 1.52f, 2.1f));
            Targets.push_back(cVec3(8.5f, 3, 2.2f));
        }
        M.PutFacesInCells();
        if (c.Odd) {
            const cVec3 Odd[] = {{NaN, 4, 2}, {3, Inf, 2}, {-Inf, 0, 0}, {1e30f, 2, 0}, {NaN, NaN, NaN}, {3e38f, -3e38f, 1}};
            for (size_t i = 0; i < std::size(Odd); i++) {
                OddCorners.push_back(unsigned(M.Positions.Count() - 5 - 7 * int(i)));
            }
            for (size_t i = 0; i < OddCorners.size(); i++) {
                M.Positions[int(OddCorners[i])].Pos = Odd[i % std::size(Odd)];
            }
        }
        PolyMesh::GeoStamp++;
        NearestCellHit(M, cVec3(5, 5, 20), cVec3(0, 0, -1), false);
        NearestCellHit(M, cVec3(5, 5, 20), cVec3(0, 0, -1), false);
        ASSERT_TRUE(CellTreeReady(M));
        std::vector<std::pair<cVec3, cVec3>> R;
        for (const cVec3 &t : Targets) {
            for (int i = 0; i < 300; i++) {
                const float Spread = i < 150 ? 0.02f : 0.4f;
                const cVec3 To = t + cVec3(Spread * S(Rng), Spread * S(Rng), 0);
                R.emplace_back(To + cVec3(0, 0, 5), cVec3(0, 0, -1));
                R.emplace_back(To + cVec3(0.01f * S(Rng), 0.01f * S(Rng), 5), cVec3(0.002f * S(Rng), 0.002f * S(Rng), -1));
                const cVec3 Eye = i % 2 ? cVec3(5, -6, 8) : cVec3(-20, 30, 4);
                R.emplace_back(Eye, To - Eye);
            }
        }
        for (int i = 0; i < 1500; i++) {
            const cVec3 O(5 + 6 * S(Rng), 5 + 6 * S(Rng), 6);
            R.emplace_back(O, cVec3(5 + 6 * S(Rng), 5 + 6 * S(Rng), S(Rng)) - O);
        }
        // Of unit length, as the frame pick's rays are.
        for (auto &r : R) {
            r.second.Normalize();
        }
        int Added = 0, Ties = 0;
        for (const auto &r : R) {
            const CellHit Tree = NearestCellHit(M, r.first, r.second, false);
            const CellHit Walk = NearestCellHitByWalk(M, r.first, r.second, false);
            ASSERT_TRUE(SameHit(Tree, Walk)) << "ray from " << r.first.x << ", " << r.first.y << ", " << r.first.z
                                             << " along " << r.second.x << ", " << r.second.y << ", " << r.second.z;
            Added += Tree.Hit && int(Tree.Face) >= Grid;
            Ties += Tree.Hit && int(Tree.Face) > Grid && c.Stacks && std::fabs(Tree.d - 5) < 0.1f && r.second.x == 0;
        }
        EXPECT_TRUE(CellTreeReady(M)) << "the tree answered throughout";
        EXPECT_GT(Added, 300) << "the added quads are met";
        if (c.Stacks) {
            EXPECT_GT(Ties, 50) << "rays straight down onto the stacked quads";
        }
    }
}

// A changed geometry waits one query before the tree is remade; while a stroke backup gives
// positions the tree is not made at all, and the walk's answer stands.
TEST_F(PickCellTree, WhenTheTreeIsMade) {
    const cVec3 O(5, 5, 20), D(0, 0, -1);
    NearestCellHit(m, O, D, false);
    EXPECT_FALSE(CellTreeReady(m)) << "first query of this geometry";
    NearestCellHit(m, O, D, false);
    EXPECT_TRUE(CellTreeReady(m));
    PolyMesh::GeoStamp++;
    EXPECT_FALSE(CellTreeReady(m));
    NearestCellHit(m, O, D, false);
    EXPECT_FALSE(CellTreeReady(m));
    NearestCellHit(m, O, D, false);
    EXPECT_TRUE(CellTreeReady(m));

    // A stroke that has not moved its vertex yet: the backup is the position itself.
    static PolyMesh *Mesh;
    Mesh = &m;
    cPick_Services::BackupPosition = [](unsigned int v, cVec3 &p) {
        p = Mesh->Positions[int(v)].Pos;
        return v == 5;
    };
    for (int i = 0; i < 3; i++) {
        NearestCellHit(m, O, D, false);
        EXPECT_FALSE(CellTreeReady(m));
    }
    const std::vector<std::pair<cVec3, cVec3>> R = Rays();
    for (size_t i = 0; i < R.size(); i += 10) {
        const CellHit a = NearestCellHit(m, R[i].first, R[i].second, false);
        const CellHit b = NearestCellHitByWalk(m, R[i].first, R[i].second, false);
        EXPECT_TRUE(SameHit(a, b)) << i;
    }
}

// The brush normal read from the corner table made with the tree equals the one read from the
// corner lists: each cursor is picked right after a geometry change (lists) and again (table),
// over neighbours, pen radii, turned-away normals and a face whose corner has no position.
TEST_F(PickCellTree, BrushNormalFromTheTableEqualsTheLists) {
    meshbuild::GridNeighbours(m, 40, 40);
    for (int p = 0; p < m.Positions.Count(); p++) {
        m.Normals.Add(cVec3(std::sin(float(p)), std::cos(0.7f * float(p)), 0.3f));
    }
    // Reached only as a neighbour: its first corner repeated, one corner without a position.
    const unsigned int NoPos = meshbuild::Corner(m, 100000, 0, 0);
    const unsigned int Extra = unsigned(m.Faces.Count());
    for (const unsigned int c : {41u * 20 + 20, NoPos, 41u * 20 + 21, 41u * 20 + 20, 41u * 21 + 21, 41u * 20 + 20}) {
        m.AddFaceVertex(Extra, c);
    }
    m.FinalizeFace(Extra);
    for (int f = 0; f < 1600; f += 3) {
        m.Faces[f].Neighbours[1] = int32_t(Extra);
    }
    static comms::cVec2 Cur;
    static float Radius;
    static cVec3 Normal;
    cPick_Services::Cursor = [] { return Cur; };
    cPick_Services::PenRadius = [] { return Radius; };
    cPick_Services::SetLastNormal = [](const cVec3 &n) { Normal = n; };
    cPick_Services::GetPickRay = [](const comms::cVec2 &p, cVec3 &O, cVec3 &D) {
        O = cVec3(p.x * 0.05f - 1, p.y * 0.05f - 1, 6);
        D = cVec3(0.1f, 0.05f, -1);
    };
    std::mt19937 Rng(9);
    std::uniform_real_distribution<float> Near(100, 140), Any(0, 240);
    int Hits = 0;
    for (int i = 0; i < 160; i++) {
        Cur = i % 2 ? comms::cVec2(Near(Rng), Near(Rng)) : comms::cVec2(Any(Rng), Any(Rng));
        Radius = float(i % 4) * 0.2f;
        PolyMesh::GeoStamp++;
        Normal = cVec3(7, 7, 7);
        const SurfacePick Lists = m.Pick();
        const cVec3 FromLists = Normal;
        ASSERT_FALSE(CellTreeReady(m));
        Normal = cVec3(7, 7, 7);
        const SurfacePick Table = m.Pick();
        ASSERT_TRUE(CellTreeReady(m));
        ASSERT_EQ(Lists.Hit, Table.Hit) << i;
        Hits += Table.Hit;
        EXPECT_TRUE(Same(FromLists, Normal)) << i << ": " << FromLists.x << ", " << FromLists.y << " vs " << Normal.x
                                             << ", " << Normal.y;
    }
    EXPECT_GT(Hits, 100);
    for (int f = 0; f < m.Faces.Count(); f++) {
        ASSERT_EQ(m.Faces[f].TempMark, 0) << "marks cleared";
    }
}

// Within a pen radius that is not above 0 the brush normal is that of the full flood over the
// neighbours, kept here as the oracle, bit for bit, from the corner lists and from the table;
// other radii are checked against it too, and no face's marks change.
TEST_F(PickCellTree, BrushNormalEqualsTheFullFlood) {
    meshbuild::GridNeighbours(m, 40, 40);
    for (int p = 0; p < m.Positions.Count(); p++) {
        m.Normals.Add(cVec3(std::sin(float(p)), std::cos(0.7f * float(p)), 0.3f));
    }
    for (int f = 0; f < m.Faces.Count(); f += 5) {
        m.Faces[f].TempMark = uint8_t(f % 2 ? 0x01 : 0x80);
    }
    auto Marks = [&] {
        std::vector<uint8_t> v;
        for (int f = 0; f < m.Faces.Count(); f++) {
            v.push_back(m.Faces[f].TempMark);
        }
        return v;
    };
    const std::vector<uint8_t> Before = Marks();
    static comms::cVec2 Cur;
    static float Radius;
    static cVec3 Normal;
    const cVec3 View = cVec3::Normalize(cVec3(0.1f, 0.05f, -1));
    cPick_Services::Cursor = [] { return Cur; };
    cPick_Services::PenRadius = [] { return Radius; };
    cPick_Services::SetLastNormal = [](const cVec3 &n) { Normal = n; };
    cPick_Services::ViewDir = [] { return cVec3::Normalize(cVec3(0.1f, 0.05f, -1)); };
    cPick_Services::GetPickRay = [](const comms::cVec2 &p, cVec3 &O, cVec3 &D) {
        O = cVec3(p.x * 0.05f - 1, p.y * 0.05f - 1, 6);
        D = cVec3(0.1f, 0.05f, -1);
    };
    // The flood as it always ran: out over the neighbours of every face with a counted corner.
    auto Flood = [&](int Hit, const cVec3 &At, float R) {
        std::vector<int> Faces{Hit};
        std::vector<bool> Met(size_t(m.Faces.Count()));
        Met[size_t(Hit)] = true;
        cVec3 Sum(0, 0, 0);
        for (size_t i = 0; i < Faces.size(); i++) {
            const int f = Faces[i];
            bool Counted = false;
            hash_context h;
            m.FaceCorners.start_scan(unsigned(f), h);
            unsigned int First = 0;
            int k = 0;
            while (const unsigned int *e = m.FaceCorners.next(h)) {
                if (k++ == 0) {
                    First = *e;
                    continue;
                }
                if (*e == First || *e >= unsigned(m.Corners.Count()) ||
                    m.Corners[int(*e)].PosIndex >= unsigned(m.Positions.Count())) {
                    continue;
                }
                const cVec3 p = m.Positions[int(m.Corners[int(*e)].PosIndex)].Pos * m.ModelScale;
                if (f != Hit && !((p - At).Length() < R)) {
                    continue;
                }
                const unsigned int ni = m.Corners[int(*e)].NormalIndex;
                cVec3 n = ni < unsigned(m.Normals.Count()) ? m.Normals[int(ni)] : cVec3(0, 0, 0);
                if (cVec3::Dot(n, -View) <= 0) {
                    n *= 0.0001f;
                }
                Sum += n;
                Counted = true;
            }
            if (!Counted) {
                continue;
            }
            for (const int32_t nb : m.Faces[f].Neighbours) {
                if (nb >= 0 && nb < m.Faces.Count() && !Met[size_t(nb)]) {
                    Met[size_t(nb)] = true;
                    Faces.push_back(nb);
                }
            }
        }
        if (Sum.Length() != 0) {
            Sum.Normalize();
            return Sum;
        }
        return -View;
    };
    const float Inf = std::numeric_limits<float>::infinity(), NaN = std::numeric_limits<float>::quiet_NaN();
    const float Radii[] = {0.0f, -0.0f, -1.0f, -Inf, NaN, 1e-30f, 0.2f, 0.6f};
    std::mt19937 Rng(21);
    std::uniform_real_distribution<float> Near(100, 140), Any(0, 240);
    int Hits = 0, Spread = 0;
    for (int i = 0; i < 240; i++) {
        Cur = i % 2 ? comms::cVec2(Near(Rng), Near(Rng)) : comms::cVec2(Any(Rng), Any(Rng));
        Radius = Radii[size_t(i) % std::size(Radii)];
        // Every other cursor right after a geometry change: from the corner lists.
        if (i % 4 < 2) {
            PolyMesh::GeoStamp++;
        }
        Normal = cVec3(7, 7, 7);
        const SurfacePick p = m.Pick();
        ASSERT_EQ(Marks(), Before) << i;
        if (!p.Hit) {
            continue;
        }
        Hits++;
        const cVec3 Want = Flood(p.Face, p.Point, Radius);
        EXPECT_TRUE(Same(Normal, Want)) << i << " radius " << Radius << ": " << Normal.x << ", " << Normal.y
                                        << " vs " << Want.x << ", " << Want.y;
        Spread += Radius > 0 && !Same(Want, Flood(p.Face, p.Point, 0));
    }
    EXPECT_GT(Hits, 150);
    EXPECT_GT(Spread, 20) << "positive radii reach the neighbours";
}

// The single-face test reads a face table, with positions copied, once the same geometry has
// been asked about often enough; its answers are those of the faces' corner lists and live
// positions, output for output, at any scale.
TEST(PickPolyTable, SameAnswersAsTheCornerLists) {
    cPick_Services::ResetAll();
    PolyMesh m;
    meshbuild::HeightGrid(m, 10, 10, 10, 1.0f);
    // A pentagon and a triangle over the grid's corners, and a quad starting at another corner.
    meshbuild::Face(m, {0, 1, 2, 13, 12});
    meshbuild::Face(m, {14, 15, 26});
    meshbuild::Face(m, {40, 41, 52, 51});
    meshbuild::Face(m, {51, 40, 41, 52});
    // A pentagon whose third corner has no position: none of its fan triangles is tested, not
    // even the last one, whose corners all have positions.
    const unsigned int NoPos = meshbuild::Corner(m, 100000, 0.5f, 0.5f);
    meshbuild::Face(m, {60, 61, NoPos, 73, 72});
    struct Out {
        int r = 0;
        cVec3 P, N;
        comms::cVec2 F, T;
    };
    std::mt19937 Rng(9);
    std::uniform_real_distribution<float> U(0, 10), S(-1, 1);
    std::vector<std::pair<cVec3, cVec3>> Rays;
    for (int i = 0; i < 80; i++) {
        const cVec3 O(U(Rng), U(Rng), 3);
        Rays.emplace_back(O, cVec3(S(Rng) * 0.2f, S(Rng) * 0.2f, i % 4 == 0 ? 1.0f : -1.0f));
    }
    for (const float Scale : {1.25f, 0.75f}) {
        Rays.emplace_back(cVec3(6, 5.67f, 3) * Scale, cVec3(0, 0, -1)); // through that last triangle
    }
    auto All = [&](bool Bump) {
        std::vector<Out> R;
        for (const auto &r : Rays) {
            for (int f = 0; f < m.Faces.Count(); f++) {
                if (Bump) {
                    PolyMesh::GeoStamp++; // a new geometry each time: never enough asks for a table
                }
                Out o;
                o.P = o.N = cVec3(0, 0, 0);
                o.F = o.T = comms::cVec2(0, 0);
                o.r = m.PickPoly(r.first, r.second, o.P, unsigned(f), &o.F, &o.T, &o.N, f % 2 == 0);
                R.push_back(o);
            }
        }
        return R;
    };
    // The table made at one scale is not read at another; a moved vertex comes with a new stamp.
    struct Round {
        float Scale;
        bool Move;
    };
    for (const Round &Now : {Round{1.25f, false}, Round{0.75f, false}, Round{0.75f, true}}) {
        m.ModelScale = Now.Scale;
        if (Now.Move) {
            m.Positions[61].Pos += cVec3(0.1f, 0.2f, 0.3f);
            PolyMesh::GeoStamp++;
        }
        const unsigned int Stamp = PolyMesh::GeoStamp;
        const std::vector<Out> Table = All(false);
        const std::vector<Out> Lists = All(true);
        PolyMesh::GeoStamp = Stamp; // the same geometry as the table's
        ASSERT_EQ(Lists.size(), Table.size());
        int Hits = 0;
        for (size_t i = 0; i < Lists.size(); i++) {
            ASSERT_EQ(Lists[i].r, Table[i].r) << Now.Scale << " " << i;
            EXPECT_EQ(std::memcmp(&Lists[i], &Table[i], sizeof(Out)), 0) << Now.Scale << " " << i;
            Hits += Lists[i].r != 0;
        }
        EXPECT_GT(Hits, 15);
    }
}
