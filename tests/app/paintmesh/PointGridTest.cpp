/*
 * Checks how quads get their grids of surface points and how those points are then reached across
 * face borders, averaged and turned back into vertices. Tests add positions and corners first,
 * then build grids with CreateOneSubSurf, which sizes them from UV lengths or keeps stored sizes
 * and links each side to the face across it. GetPoint follows those links, so it needs the grids
 * built beforehand. The globals mp_GM, mp_divf, CPMS and BakeSurfaceProjector steer the code under
 * test, and a value set by a test holds for its later calls.
 */
#include "app/paintmesh/PointGrid.h"

#include "GridFixture.h"
#include "MeshBuild.h"
#include "app/paintmesh/PolyMesh.h"
#include "comms/core/cVec4.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using comms::cVec2;
using comms::cVec3;

namespace {

// Single quads of chosen UV sizes, and grids of stored sizes.
class Grids : public GridMeshTest {
protected:
    // One quad on the unit square with UVs (0, 0) to (su, sv).
    unsigned int Quad(float su, float sv) {
        // Corners refer to positions by index, so the current count is added to let a quad join a
        // mesh that already has vertices.
        const unsigned int b = unsigned(m.Positions.Count());
        const cVec3 P[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        const cVec2 UV[4] = {{0, 0}, {su, 0}, {su, sv}, {0, sv}};
        unsigned int c[4];
        for (int k = 0; k < 4; k++) {
            m.AddVertexPos(P[k]);
            m.AddVertexN(cVec3(0, 0, 1));
            c[k] = meshbuild::Corner(m, b + unsigned(k), UV[k].x, UV[k].y);
        }
        return meshbuild::Face(m, {c[0], c[1], c[2], c[3]});
    }
    // Builds every face's grid keeping the stored sizes (set them first).
    void BuildKeepingSizes() {
        // With -1 CreateOneSubSurf keeps each face's GridW and GridH instead of deriving them from
        // the UVs. The value goes back to 0 afterwards, so later direct calls size grids from UVs
        // again.
        mp_GM = -1;
        for (int f = 0; f < m.Faces.Count(); f++) {
            CreateOneSubSurf(f);
        }
        mp_GM = 0;
    }
    void SetSize(unsigned int f, int w, int h) {
        m.Faces[int(f)].GridW = int16_t(w);
        m.Faces[int(f)].GridH = int16_t(h);
    }
};

} // namespace

// A side gets about UV length / mp_divf points. Above 16000 points both sides shrink by one
// factor: 100 x 400 is 40000, the factor is sqrt(16000 / 40000) = 0.632, and the result 63 x 253 =
// 15939 stays under the cap.
TEST_F(Grids, SizeFollowsUVLengthUnderTheCap) {
    const float NaN = std::nanf("");
    const struct {
        float su, sv, divf;
        int W, H;
        const char *Why;
    } Rows[] = {
        {100, 400, 1, 63, 253, "shrunk in the ratio 1:4 to at most 16000 points"},
        {200, 200, 1, 126, 126, "square shrink"},
        {0.5f, 0.3f, 1, 2, 2, "below one spacing: the 2-point minimum"},
        {40, 7, 1, 40, 7, "small grids keep their size"},
        {NaN, NaN, 1, 2, 2, "NaN UVs count as 2 points"},
        {1, 1, 1e-30f, 126, 126, "a tiny spacing is clamped, then shrunk"},
    };
    for (const auto &r : Rows) {
        PolyMesh &Mesh = m;
        // TotalPoints is compared with this one face's count, so the points of the previous row
        // must be gone.
        Mesh.Clear(true);
        const unsigned int f = Quad(r.su, r.sv);
        mp_divf = r.divf;
        CreateOneSubSurf(int(f));
        EXPECT_EQ(Mesh.Faces[int(f)].GridW, r.W) << r.Why;
        EXPECT_EQ(Mesh.Faces[int(f)].GridH, r.H) << r.Why;
        EXPECT_EQ(Mesh.TotalPoints, r.W * r.H) << r.Why;
        ASSERT_NE(Mesh.Faces[int(f)].Points, nullptr);
    }
}

// When one side is extremely short, lifting it to 2 points can take the product past 16000. The
// bound of 32000 allows 16000 points on the long side times that minimum of 2.
TEST_F(Grids, SliverQuadStaysWithinTheClamp) {
    const struct {
        float su, sv, divf;
    } Rows[] = {{1e9f, 1e-3f, 1}, {1e-3f, 1e9f, 1}, {1e9f, 1e9f, 1}, {3, 1e8f, 1e-20f}};
    for (const auto &r : Rows) {
        m.Clear(true);
        const unsigned int f = Quad(r.su, r.sv);
        mp_divf = r.divf;
        CreateOneSubSurf(int(f));
        const FaceInfo &F = m.Faces[int(f)];
        EXPECT_GE(F.GridW, 2);
        EXPECT_GE(F.GridH, 2);
        EXPECT_LE(int(F.GridW) * F.GridH, 32000);
    }
}

TEST_F(Grids, FilterStoredSizesAndFacesWithoutGrid) {
    const unsigned int q = Quad(10, 10);
    // A triangle and a pentagon.
    const unsigned int t = meshbuild::Face(m, {meshbuild::Corner(m, 0, 0, 0), meshbuild::Corner(m, 1, 1, 0),
                                               meshbuild::Corner(m, 2, 1, 1)});
    const unsigned int p =
        meshbuild::Face(m, {meshbuild::Corner(m, 0, 0, 0), meshbuild::Corner(m, 1, 1, 0), meshbuild::Corner(m, 2, 1, 1),
                            meshbuild::Corner(m, 3, 0, 1), meshbuild::Corner(m, 0, 0.5f, 0.5f)});
    // mp_GM limits the build to faces of one material, so this call must leave the quad without
    // points.
    mp_GM = 1; // no face has material 1
    CreateOneSubSurf(int(q));
    EXPECT_EQ(m.Faces[int(q)].Points, nullptr);
    SetSize(q, 5, 3);
    BuildKeepingSizes();
    EXPECT_EQ(m.Faces[int(q)].GridW, 5) << "stored sizes kept with mp_GM -1";
    EXPECT_EQ(m.Faces[int(q)].GridH, 3);
    // 5 x 3 = 15 comes from the quad alone; the triangle and the pentagon add nothing.
    EXPECT_EQ(m.TotalPoints, 15);
    for (unsigned int f : {t, p}) {
        const FaceInfo &F = m.Faces[int(f)];
        EXPECT_EQ(F.Points, nullptr);
        EXPECT_EQ(F.GridW, 0);
        for (int s = 0; s < 4; s++) {
            // A face without a grid names itself as neighbour on all four sides, which differs
            // from the -1 of an open side on a quad.
            EXPECT_EQ(F.Neighbours[s], int(f));
        }
    }
}

TEST_F(Grids, FlatGridPointsSitAtCellCentres) {
    const unsigned int f = Quad(4, 2);
    CreateOneSubSurf(int(f));
    const FaceInfo &F = m.Faces[int(f)];
    ASSERT_EQ(F.GridW, 4);
    ASSERT_EQ(F.GridH, 2);
    // Points are stored row by row, so column 1 of row 1 in a grid 4 wide is index 5. Its position
    // is the centre of its cell, (1 + 0.5) / 4 along u and (1 + 0.5) / 2 along v.
    const SurfPoint3D &p = F.Points[1 + 4 * 1];
    EXPECT_FLOAT_EQ(p.Pos.x, 1.5f / 4.0f);
    EXPECT_FLOAT_EQ(p.Pos.y, 1.5f / 2.0f);
    const LayerOnFace *L = m.GetCurrentLayer(int(f), false);
    ASSERT_NE(L, nullptr);
    // The base layer's Offset holds the full position of the point, not a displacement from it.
    EXPECT_EQ(L->Points[5].Offset, p.Pos);
    // An empty seeding picture samples as 1 in every byte.
    EXPECT_EQ(L->Points[5].Color, 0x010101u);
    EXPECT_EQ(L->Points[5].Opacity, 1.0f);
}

// From and To are last indices, one less than the point counts of the two sides. Between the ends
// the value is scaled with rounding: 3 of 7 onto 3 gives (3 * 3 + 7 / 2) / 7 = 12 / 7 = 1. Past
// the end the overshoot is kept: 9 is 2 beyond 7, so it becomes 3 + 2 = 5.
TEST(GridRescale, MapsAlongASharedSide) {
    const struct {
        int Value, From, To, Expected;
        const char *Why;
    } Rows[] = {{7, 7, 3, 3, "far end to far end"},       {9, 7, 3, 5, "past the far end keeps its distance"},
                {3, 7, 3, 1, "(9 + 3) / 7"},              {-2, 7, 3, -2, "before the side: unchanged"},
                {4, 5, 5, 4, "equal counts: unchanged"}, {0, 0, 4, 0, "a one-point side does not divide by 0"}};
    for (const auto &r : Rows) {
        // rescale changes its first argument in place, so the constant row value is copied.
        int v = r.Value;
        rescale(v, r.From, r.To);
        EXPECT_EQ(v, r.Expected) << r.Why;
    }
}

namespace {

// Face A on the unit square and B left of it, sharing A's u = 0 side; Reversed chooses which of
// B's sides is the shared one (its u = 0 side, else its u = 1 side).
void TwoFaces(PolyMesh &m, bool Reversed) {
    const cVec3 P[6] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 0, 0}, {-1, 1, 0}};
    for (const cVec3 &p : P) {
        m.AddVertexPos(p);
        m.AddVertexN(cVec3(0, 0, 1));
    }
    auto C = [&](unsigned int p) { return meshbuild::Corner(m, p, m.Positions[int(p)].Pos.x, m.Positions[int(p)].Pos.y); };
    meshbuild::Face(m, {C(0), C(1), C(2), C(3)});
    if (Reversed) {
        meshbuild::Face(m, {C(0), C(4), C(5), C(3)});
    } else {
        meshbuild::Face(m, {C(4), C(0), C(3), C(5)});
    }
}

} // namespace

// An edge can carry more than two faces, but a side has room for one neighbour. The first two
// faces on the edge see each other, and later ones see the first, so the link between faces 0 and
// 2 is one-way.
TEST_F(Grids, NeighbourIsTheOtherOfTheEdgesFirstTwoFaces) {
    // Three quads on the edge 0-3 (a fin): the third sees the first. With one bucket every edge
    // shares a chain, so other edges' records lie between and after the matches.
    for (int Buckets : {1, 1470993}) {
        m.Clear(true);
        // The bucket count is set before any face is added, so that all the edge records of this
        // round go through it.
        m.EdgeFaces.rehash(Buckets);
        TwoFaces(m, false);
        const unsigned int p = unsigned(m.Positions.Count());
        for (const cVec3 &q : {cVec3(0, -1, 0), cVec3(0, -1, 1)}) {
            m.AddVertexPos(q);
            m.AddVertexN(cVec3(0, 0, 1));
        }
        // All corners of the fin share one UV, which gives no usable length, so the sizes come
        // from SetSize below.
        auto C = [&](unsigned int i) { return meshbuild::Corner(m, i, 0.5f, 0.5f); };
        meshbuild::Face(m, {C(p), C(0), C(3), C(p + 1)});
        for (unsigned int f = 0; f < 3; f++) {
            SetSize(f, 3, 3);
        }
        BuildKeepingSizes();
        // Side 2 is the u = 0 side and side 3 the u = 1 side. The last three rows are sides with
        // nothing across them, stored as -1.
        const struct {
            int Face, Side, Across;
        } Rows[] = {{0, 2, 1}, {1, 3, 0}, {2, 3, 0}, {0, 0, -1}, {1, 1, -1}, {2, 2, -1}};
        for (const auto &r : Rows) {
            EXPECT_EQ(m.Faces[r.Face].Neighbours[r.Side], r.Across)
                << "face " << r.Face << " side " << r.Side << ", " << Buckets << " buckets";
        }
    }
}

TEST_F(Grids, GetPointCrossesIntoTheNeighbour) {
    for (bool Reversed : {false, true}) {
        m.Clear(true);
        TwoFaces(m, Reversed);
        // The two faces have different point counts along the shared side, 5 and 9, so crossing it
        // must also convert the row.
        SetSize(0, 4, 5);
        SetSize(1, 3, 9);
        BuildKeepingSizes();
        ASSERT_EQ(m.Faces[0].Neighbours[2], 1);
        ASSERT_EQ(m.Faces[1].Neighbours[Reversed ? 2 : 3], 0);
        for (int y = 0; y < 5; y++) {
            // Column -1 is one step beyond the u = 0 side of face 0, so the returned point must
            // belong to face 1 and carry that face's own sizes and indices.
            const PointInfo p = m.GetPoint(0, -1, y, nullptr, true);
            ASSERT_NE(p.Point, nullptr);
            EXPECT_EQ(p.Face, 1);
            EXPECT_EQ(p.Width, 3);
            EXPECT_EQ(p.Height, 9);
            int Row = Reversed ? 4 - y : y;
            // The arguments are last indices, 4 for 5 points and 8 for 9, so row 1 becomes (1 * 8
            // + 2) / 4 = 2.
            rescale(Row, 4, 8);
            EXPECT_EQ(p.X, Reversed ? 0 : 2) << "column 0 across a reversed side, else the last";
            EXPECT_EQ(p.Y, Row) << "rows rescaled from 5 to 9 points";
            EXPECT_EQ(p.Point, &m.Faces[1].Points[p.X + 3 * p.Y]);
        }
    }
}

TEST_F(Grids, GetPointBeyondACornerAndBeyondEightFaces) {
    meshbuild::QuadGrid(m, 2, 2);
    for (int f = 0; f < 4; f++) {
        SetSize(unsigned(f), 3, 3);
    }
    BuildKeepingSizes();
    // With 3 x 3 points, (3, 3) is one step past the grid in both directions. The walk crosses one
    // side, then the other, and enters the diagonal face at its first point.
    const PointInfo d = m.GetPoint(0, 3, 3, nullptr, true);
    EXPECT_EQ(d.Face, 3) << "beyond the corner through two faces";
    EXPECT_EQ(d.X, 0);
    EXPECT_EQ(d.Y, 0);

    PolyMesh Strip;
    // CreateOneSubSurf takes no mesh and works on CPMS, so this must point at Strip while its
    // grids are built. Strip ends with this test, so the pointer is set back to m below.
    CPMS = &Strip;
    meshbuild::QuadGrid(Strip, 20, 1);
    mp_GM = -1;
    for (int f = 0; f < 20; f++) {
        Strip.Faces[f].GridW = Strip.Faces[f].GridH = 2;
        CreateOneSubSurf(f);
    }
    // At 2 points a face, column 100 would be 50 faces away. The limit of eight crossings ends the
    // walk long before that, with the column clamped to the last one, 1.
    const PointInfo s = Strip.GetPoint(0, 100, 0, nullptr, true);
    EXPECT_EQ(s.Face, 8) << "the walk stops after eight faces";
    EXPECT_EQ(s.X, 1) << "and clamps into the face reached";
    EXPECT_EQ(s.Y, 0);
    CPMS = &m;
}

// What GetPoint does where no neighbour can supply a point depends on the last argument: true
// gives null, false puts the nearest point of the same face in its place, clamping each coordinate
// separately.
TEST_F(Grids, OpenBordersAndFacesWithoutGrid) {
    const unsigned int f = Quad(3, 3);
    CreateOneSubSurf(int(f));
    ASSERT_EQ(m.Faces[0].GridW, 3);
    const struct {
        int x, y;
        bool Null;
        int ex, ey;
        const char *Why;
    } Rows[] = {{-1, 1, true, -1, -1, "null at an open border"},
                {-1, 1, false, 0, 1, "the face's nearest point stands in"},
                {5, -2, false, 2, 0, "beyond a corner at the border: the corner point"},
                {1, 4, false, 1, 2, "beyond the top"}};
    for (const auto &r : Rows) {
        const PointInfo p = m.GetPoint(f, r.x, r.y, nullptr, r.Null);
        if (r.Null) {
            EXPECT_EQ(p.Point, nullptr) << r.Why;
            continue;
        }
        EXPECT_EQ(p.Point, &m.Faces[0].Points[r.ex + 3 * r.ey]) << r.Why;
        EXPECT_EQ(p.X, r.ex) << r.Why;
        EXPECT_EQ(p.Y, r.ey) << r.Why;
    }
    const PointInfo g = m.GetPoint2(f, -1, 2);
    EXPECT_EQ(g.Point, &m.Faces[0].Points[0 + 3 * 2]);

    // A neighbour without a grid hands out a neutral spare, or null with nullAtBorder.
    m.Faces[0].Neighbours[2] = 1;
    meshbuild::Face(m, {meshbuild::Corner(m, 0, 0, 0), meshbuild::Corner(m, 3, 0, 1), meshbuild::Corner(m, 1, 1, 1)});
    SurfPoint3D Spare{};
    Spare.Color = 0x123456u;
    Spare.Pos = cVec3(7, 7, 7);
    // The caller's spare is used as the result. Its colour is overwritten with mid grey, while its
    // position stays as the caller left it.
    const PointInfo s = m.GetPoint(f, -1, 0, &Spare, false);
    EXPECT_EQ(s.Point, &Spare);
    EXPECT_EQ(Spare.Color, 0x808080u);
    EXPECT_EQ(Spare.Pos, cVec3(7, 7, 7)) << "position untouched";
    EXPECT_EQ(m.GetPoint(f, -1, 0, nullptr, true).Point, nullptr);
}

// Above the base layer a sample counts only together with its mirror image across the centre, so a
// border does not pull the average inwards. At column 0 the samples in column 1 (value 10) have no
// partner in column -1 and drop out, leaving 0.
TEST_F(Grids, AverageSkipsMirroredSamplesAcrossABorder) {
    const unsigned int f = Quad(5, 5);
    CreateOneSubSurf(int(f));
    const int Layer = m.AddLayer(true, -1, -1);
    ASSERT_NE(Layer, 0);
    LayerOnFace *Base = m.GetSomeLayer(int(f), 0, true);
    LayerOnFace *L = m.GetSomeLayer(int(f), Layer, true);
    ASSERT_NE(Base, nullptr);
    ASSERT_NE(L, nullptr);
    for (int i = 0; i < 25; i++) {
        Base->Points[i].Offset = cVec3::Zero;
        // The offset grows by 10 with each column, so an average tells which columns went into it.
        L->Points[i] = OneLayerPoint{{float(10 * (i % 5)), 0, 0}, 0xFF0000u, 0.5f, 0.0f};
    }
    cVec3 N;
    comms::cVec4 C;
    float Opacity;
    // At column 0 every offset with a column step has a mirrored sample beyond the border.
    const cVec3 Edge = m.GetAveragePNC(f, 0, 2, 1, &N, &C, Opacity, false);
    EXPECT_EQ(Edge.x, 0.0f);
    EXPECT_FLOAT_EQ(C.z, 255.0f);
    EXPECT_FLOAT_EQ(Opacity, 0.5f);
    // At column 2 both sides exist, and columns 1 to 3 balance around 20. The normal and colour
    // outputs may be null when they are not wanted.
    const cVec3 Inner = m.GetAveragePNC(f, 2, 2, 1, nullptr, nullptr, Opacity, false);
    EXPECT_FLOAT_EQ(Inner.x, 20.0f);

    // On the base layer the border substitutes the face's own points instead.
    m.SetActiveLayer(0);
    for (int i = 0; i < 25; i++) {
        Base->Points[i].Offset = cVec3(float(10 * (i % 5)), 0, 0);
    }
    // The base layer takes the face's own points in place of the missing ones. Column 1 then
    // counts without an equal on the other side, which lifts the average above 0.
    const cVec3 Base0 = m.GetAveragePNC(f, 0, 2, 1, nullptr, nullptr, Opacity, false);
    EXPECT_GT(Base0.x, 0.0f);
}

// The face's state sums up its points: 0 when none is frozen, 2 when all are and 1 for a mixture.
// Values within 0.0005 of either end count as that end, and a single differing point is enough for
// state 1.
TEST_F(Grids, FreezeState) {
    const unsigned int f = Quad(3, 3);
    CreateOneSubSurf(int(f));
    const struct {
        float First, Rest;
        int State;
    } Rows[] = {{0.0005f, 0.0005f, 0}, {0.9995f, 0.9995f, 2}, {0.9995f, 0.0005f, 1}, {0.5f, 0.5f, 1}};
    for (const auto &r : Rows) {
        for (int i = 0; i < 9; i++) {
            m.Faces[0].Points[i].Freeze = i == 0 ? r.First : r.Rest;
        }
        m.UpdateFreezeState(f);
        EXPECT_EQ(m.Faces[0].Freeze, r.State) << r.First << " " << r.Rest;
    }
}

// Each corner's padding direction is a unit vector in UV space along the outward diagonal, so both
// components have the size sqrt(0.5) = 0.707.
TEST_F(Grids, PaddingPointsOutOfTheIsland) {
    const unsigned int f = Quad(3, 3);
    CreateOneSubSurf(int(f));
    m.CreatePaddingInfo();
    const float h = std::sqrt(0.5f);
    const cVec2 Expected[4] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (int k = 0; k < 4; k++) {
        EXPECT_NEAR(m.Corners[k].PadDir.x, Expected[k].x, 1e-6f) << k;
        EXPECT_NEAR(m.Corners[k].PadDir.y, Expected[k].y, 1e-6f) << k;
    }
}

// Point 0 of a 2 x 2 grid lies at v = 0.5 / 2 = 0.25, so the blended TangentB is 1 + 0.25 * (3 -
// 1) = 1.5. It is returned without being normalised.
TEST_F(Grids, TangentFrameBlendsTheCorners) {
    const unsigned int f = Quad(2, 2);
    CreateOneSubSurf(int(f));
    for (int k = 0; k < 4; k++) {
        m.Corners[k].TangentA = cVec3(1, 0, 0);
        m.Corners[k].TangentB = cVec3(0, k < 2 ? 1.0f : 3.0f, 0);
    }
    const PointInfo p = m.GetPoint(f, 0, 0, nullptr, true);
    cVec3 T, N, B;
    p.GetTNB(&m, T, N, B);
    EXPECT_EQ(T, cVec3(1, 0, 0));
    EXPECT_FLOAT_EQ(B.y, 1.5f) << "v = 0.25 between 1 and 3";
    EXPECT_EQ(N, cVec3(0, 0, 1));
    // With this switch on, the normal comes from the point's N0, scaled to unit length, and B is a
    // unit vector too. The switch is global, so it is cleared right after the call.
    GlobalUseN0 = true;
    m.Faces[0].Points[0].N0 = cVec3(0, 0, 2);
    p.GetTNB(&m, T, N, B);
    GlobalUseN0 = false;
    EXPECT_EQ(N, cVec3(0, 0, 1));
    EXPECT_FLOAT_EQ(B.Length(), 1.0f);
}

TEST_F(Grids, BuildOnEightThreadsCountsEveryPointAndVertexOnce) {
    meshbuild::QuadGrid(m, 12, 12);
    OneNormalPerPosition();
    mp_divf = 1.0f / 66.0f; // 5 x 5 points a face
    constexpr int Workers = 8;
    auto Run = [&](auto Work) {
        std::vector<std::thread> T;
        for (int k = 0; k < Workers; k++) {
            T.emplace_back([&, k] {
                // Faces are dealt out in turn, so neighbouring faces mostly go to different
                // threads, which then meet at shared edges, vertices and the common point total.
                for (int f = k; f < m.Faces.Count(); f += Workers) {
                    Work(f);
                }
            });
        }
        for (std::thread &t : T) {
            t.join();
        }
    };
    // Run joins its workers before it returns, so all grids and neighbour links are complete when
    // the second pass starts reading them.
    Run([](int f) { CreateOneSubSurf(f); });
    int Sum = 0;
    for (int f = 0; f < m.Faces.Count(); f++) {
        Sum += m.Faces[f].GridW * m.Faces[f].GridH;
    }
    EXPECT_EQ(Sum, 144 * 25);
    EXPECT_EQ(m.TotalPoints, Sum);
    for (int p = 0; p < m.Positions.Count(); p++) {
        // Dirty marks a vertex for derivation. CreateFaceNormals returns how many vertices it
        // derived and clears their marks, so faces sharing a vertex must agree on which one takes
        // it.
        m.Positions[p].Dirty = 1;
    }
    std::atomic<int> Derived{0};
    Run([&](int f) { Derived += m.CreateFaceNormals(unsigned(f), false); });
    // The 12 x 12 quads share 13 x 13 = 169 vertices. A vertex taken by two threads would raise
    // the sum above that, and a missed one would lower it.
    EXPECT_EQ(Derived.load(), m.Positions.Count()) << "every vertex re-derived by exactly one face";
    for (int p = 0; p < m.Positions.Count(); p++) {
        EXPECT_EQ(m.Positions[p].Dirty, 0);
    }
    // The flat grid re-derives the vertices where they were.
    for (int p = 0; p < m.Positions.Count(); p++) {
        // Vertices are numbered row by row, 13 to a row, so the remainder gives x and the quotient
        // y.
        EXPECT_NEAR(m.Positions[p].Pos.x, float(p % 13), 1e-4f) << p;
        EXPECT_NEAR(m.Positions[p].Pos.y, float(p / 13), 1e-4f) << p;
    }
}

namespace {
cVec3 LiftByAThird(const cVec3 &p, const cVec3 &n) { return p + n * (1.0f / 3.0f); }
cVec3 FarAway(const cVec3 &p, const cVec3 &) { return p + cVec3(0, 0, 1e6f); }
} // namespace

// Baking converts each vertex to scene units, asks the projector for the surface point and
// converts the answer back. A hit farther than 200 edge lengths away is ignored and the vertex
// stays put.
TEST_F(Grids, BakingMovesVerticesOntoTheSurfaceWithinReach) {
    Quad(2, 2);
    m.ModelScale = 2.0f;
    m.ExportOffset = cVec3(0, 0, 1);
    for (int p = 0; p < 4; p++) {
        m.Positions[p].Pos.z = 1.0f;
    }
    BakeSurfaceProjector = FarAway;
    m.BakeMeshVertices();
    EXPECT_EQ(m.Positions[0].Pos.z, 1.0f) << "a hit beyond 200 edge lengths is refused";
    BakeSurfaceProjector = LiftByAThird;
    m.BakeMeshVertices();
    // The projector is a global hook, so it is replaced by one that returns the point unchanged
    // before the test ends.
    BakeSurfaceProjector = [](const cVec3 &p, const cVec3 &) { return p; };
    // Each vertex is projected once per corner along its normal, in scene units.
    EXPECT_NEAR(m.Positions[0].Pos.z, 1.0f + 1.0f / 6.0f, 1e-6f);
    EXPECT_EQ(m.Normals[0], cVec3(0, 0, 1));
}
