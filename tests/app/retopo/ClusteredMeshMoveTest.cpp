// Moving, snapping, smoothing and sliding vertices, and relaxing UVs, on small grids.
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/UVView.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/app/retopo/MeshQueries.h"
#include "tests/app/retopo/PickFixture.h"
#include "tests/app/retopo/Shapes.h"

#include <gtest/gtest.h>

#include <cmath>

using comms::cVec2;
using comms::cVec3;
using namespace retopotest;

namespace {

// One UV vertex per mesh vertex at (x, y) / Scale, the UV loops following the corner loops.
void AddUVs(ClusteredMesh &M, float Scale) {
    // UV vertex i is built from mesh vertex i, so the two share their numbers. That is what lets
    // the corner loop read by ToDA go straight into FromDAUV as the UV loop of the same face.
    M.UVVerts.Clear();
    for (int v = 0; v < M.Verts.Count(); v++) {
        M.UVVerts.Add(uv_vertexx{unsigned(v), 0, M.Verts[v].x / Scale, M.Verts[v].y / Scale});
    }
    DynArray<unsigned int> L;
    for (int f = 0; f < M.Faces.Count(); f++) {
        M.ToDA(unsigned(f), L);
        M.FromDAUV(unsigned(f), L);
    }
}

cVec2 UV(const ClusteredMesh &M, int i) { return cVec2(M.UVVerts[i].u, M.UVVerts[i].v); }

// SmoothDegree and PreserveEdges are static, so a value set in one test would carry over into the
// next. SetUp saves both and TearDown writes them back, and TearDown also empties the global
// DbgUvLine that RelaxVertex fills.
class MeshMove : public PickView {
protected:
    void SetUp() override {
        PickView::SetUp();
        Degree = GeneralPen::SmoothDegree;
        Preserve = UV_map_Tool::PreserveEdges;
    }
    void TearDown() override {
        GeneralPen::SmoothDegree = Degree;
        UV_map_Tool::PreserveEdges = Preserve;
        DbgUvLine.Clear();
        PickView::TearDown();
    }
    // Fills the two parallel arrays in step, one weight per selected vertex, because the smoothing
    // reads the weight that goes with a vertex. An empty list simply clears both.
    void Select(std::initializer_list<unsigned int> Vs, float W = 1.0f) {
        m.SelVerts.Clear();
        m.SelVertWeights.Clear();
        for (unsigned int v : Vs) {
            m.SelVerts.Add(v);
            m.SelVertWeights.Add(W);
        }
    }
    ClusteredMesh m;
    float Degree = 1.0f;
    bool Preserve = true;
};

// The paint surface is a 10 x 10 grid of unit quads in z = 0, the mesh above it. Off the
// surface the snap falls back to the closest surface point, kept only within the jump limit.
TEST_F(MeshMove, MovingOneVertexSnapsAlongTheViewAndComesBackOnAMiss) {
    meshbuild::QuadGrid(PMS, 10, 10);
    // In the second row the vertex goes to (24, 4, 2), whose closest surface point (10, 4, 0) is
    // about 14.1 away, so it returns to its start and not to the moved place. In the third it goes
    // to (11, 4, 2), about 2.2 from (10, 4, 0), and is kept there.
    struct Row {
        const char *Why;
        int Method;
        cVec3 Start, Delta, Expect;
    } Rows[] = {
        {"onto the surface straight below", 0, {4, 4, 2}, {1, 0, 0}, {5, 4, 0}},
        {"far off the surface: back where it was before the move", 0, {9, 4, 2}, {15, 0, 0}, {9, 4, 2}},
        {"just off the surface: onto its closest point", 0, {9, 4, 2}, {2, 0, 0}, {10, 4, 0}},
        {"the closest-point method", 2, {4, 4, 2}, {1, 0, 0}, {5, 4, 0}},
    };
    for (const Row &r : Rows) {
        Load(m, Grid(1, 1, 1.0f, cVec3(0, 0, 2)));
        m.Verts[0] = r.Start;
        Select({0});
        AppOptions::SnappingMethod = r.Method;
        m.MoveSelected(r.Delta);
        EXPECT_NEAR((m.Verts[0] - r.Expect).Length(), 0, 1e-4f) << r.Why;
        // Holds for the returned vertex too: the mesh counts as changed even when the position
        // ends up as it was.
        EXPECT_TRUE(m.MeshChanged) << r.Why;
    }
}

TEST_F(MeshMove, ASnapBeyondTheLimitIsUndone) {
    meshbuild::QuadGrid(PMS, 10, 10);
    // Vertex 0 is lifted straight above its own corner of a flat quad with sides of Edge. A drop
    // of 4 is under the fixed limit of 5. A drop of 6 is over it and over a side of 1, so it is
    // refused, while a side of 8 lets the same drop through.
    struct Row {
        const char *Why;
        float Height, Edge;
        bool Snapped;
    } Rows[] = {
        {"within 5 units", 4.0f, 1.0f, true},
        {"beyond 5 units and the edges", 6.0f, 1.0f, false},
        {"beyond 5 units but within its longest edge", 6.0f, 8.0f, true},
    };
    for (const Row &r : Rows) {
        Load(m, Grid(1, 1, r.Edge, cVec3(1, 1, 0)));
        m.Verts[0] = cVec3(1, 1, r.Height);
        Select({0});
        // Taken after the lift and before the snap, so the backup holds the lifted position, which
        // is the one a refused snap has to give back.
        m.CreatePosBackup();
        m.SnapSelectedVerts(false, true);
        EXPECT_FLOAT_EQ(m.Verts[0].z, r.Snapped ? 0.0f : r.Height) << r.Why;
    }
}

// A 2 x 2 grid of 40-unit quads: 1 mid-border (neighbours 0, 2 on the border, 4 inside),
// 4 the centre, 0 a corner.
TEST_F(MeshMove, SmoothingBordersAndBlend) {
    meshq::NoSnap Off;
    // Vertex 1 at y = 10 is drawn towards (40, 0), the mean of its border neighbours 0 and 2.
    // Weight 1 gives y = 3, a blend of 0.7, and weight 0.5 gives y = 5, a blend of 0.5, so the
    // blend does not grow in proportion to the weight. The centre at x = 50 is drawn towards 40
    // and ends at 50 - 0.7 x 10 = 43.
    struct Row {
        const char *Why;
        unsigned int V;
        cVec3 Moved;
        bool KeepBorders;
        float Weight, Degree;
        cVec3 Expect;
    } Rows[] = {
        {"a kept border stays", 1, {40, 10, 0}, true, 1, 1, {40, 10, 0}},
        {"a border moves by its border neighbours only", 1, {40, 10, 0}, false, 1, 1, {40, 3, 0}},
        {"the weight scales the blend", 1, {40, 10, 0}, false, 0.5f, 1, {40, 5, 0}},
        {"weight 1 with degree 2 blends by 0.7", 4, {50, 40, 0}, false, 1, 2, {43, 40, 0}},
        {"a corner has only border edges and stays", 0, {5, 5, 0}, false, 1, 1, {5, 5, 0}},
    };
    for (const Row &r : Rows) {
        Load(m, Grid(2, 2, 40.0f));
        m.Verts[int(r.V)] = r.Moved;
        Select({r.V}, r.Weight);
        GeneralPen::SmoothDegree = r.Degree;
        m.SmoothSelected(r.KeepBorders, false);
        EXPECT_NEAR((m.Verts[int(r.V)] - r.Expect).Length(), 0, 1e-4f) << r.Why;
        // SmoothSelected makes its own backup: one entry for the one selected vertex, holding the
        // position from before the smoothing, even where the vertex stays put.
        ASSERT_EQ(m.PosBackup.Count(), 1) << r.Why;
        EXPECT_EQ(m.PosBackup[0], r.Moved) << r.Why;
    }
}

TEST_F(MeshMove, SmoothAllTakesEveryVisibleVertexAndLeavesNoSelection) {
    meshq::NoSnap Off;
    Load(m, Grid(2, 2, 40.0f));
    m.Verts[4] = cVec3(50, 40, 0);
    // Starts with nothing selected, so the centre can move only if SmoothAll picks the vertices
    // itself. The result 43 is the 0.7 blend of a weight of 1, as in the smoothing of a selection.
    Select({});
    GeneralPen::SmoothDegree = 1.0f;
    m.SmoothAll();
    EXPECT_NEAR(m.Verts[4].x, 43.0f, 1e-4f);
    EXPECT_EQ(m.Verts[0], cVec3(0, 0, 0));
    EXPECT_EQ(m.SelVerts.Count(), 0);
    EXPECT_EQ(m.SelVertWeights.Count(), 0);
}

// A row of three 10-unit quads: bottom 0..3, top 4..7.
TEST_F(MeshMove, SlidingEdgesShareOneFraction) {
    meshq::NoSnap Off;
    // The drag is turned into a fraction of the distance to the neighbouring edge, here 10. From x
    // = 20 to 22.5 it is 0.25, measured at edge 2-6 where the press was, and edge 1-5 then moves
    // by the same quarter, from 10 to 12.5. A drag of 30 would be a fraction of 3 and is held at
    // 1, which puts the edge on x = 20. The border edge at x = 30 has no quad on its right to
    // slide over.
    struct Row {
        const char *Why;
        std::vector<DWORDS2> Edges;
        cVec3 From, To;
        std::vector<float> ExpectX; // the bottom end's x of each edge
    } Rows[] = {
        {"half the side distance: halfway", {{1, 5}}, {10, 5, 0}, {15, 5, 0}, {15}},
        {"a border edge the drag points away from stays", {{1, 5}, {3, 7}}, {10, 5, 0}, {15, 5, 0}, {15, 30}},
        {"the edge nearest the press gives the fraction", {{1, 5}, {2, 6}}, {20, 5, 0}, {22.5f, 5, 0}, {12.5f, 22.5f}},
        {"past the side: exactly onto it", {{1, 5}}, {10, 5, 0}, {40, 5, 0}, {20}},
        {"backwards toward the left side", {{2, 6}}, {20, 5, 0}, {17, 5, 0}, {17}},
    };
    for (const Row &r : Rows) {
        Load(m, Grid(3, 1, 10.0f));
        // SlideEdges is given just the two drag points, so the positions from before the drag have
        // to be in UndoPos when it is called.
        m.Verts.CopyArrayTo(m.UndoPos);
        m.SelEdges.Clear();
        for (const DWORDS2 &e : r.Edges) {
            m.SelEdges.Add(e);
        }
        m.SlideEdges(r.From, r.To);
        for (size_t k = 0; k < r.Edges.size(); k++) {
            EXPECT_NEAR(m.Verts[int(r.Edges[k].V1)].x, r.ExpectX[k], 1e-4f) << r.Why << " edge " << k;
            EXPECT_NEAR(m.Verts[int(r.Edges[k].V2)].x, r.ExpectX[k], 1e-4f) << r.Why << " edge " << k;
        }
    }
}

// A 2 x 2 grid with UVs on the unit square; the centre UV (4) pushed off, TempSel every UV.
TEST_F(MeshMove, RelaxingKeepsBordersInThePassesAndSmoothsThemWhenAsked) {
    // UV vertex 1 lies between the corners (0, 0) and (1, 0), whose mean is (0.5, 0). Without
    // preservation it must land there, and with it v stays at 0.2.
    struct Row {
        const char *Why;
        bool Preserve;
        cVec2 Border1; // UV vertex 1, mid-border
        cVec2 Expect1;
    } Rows[] = {
        {"preserved: the border stays", true, {0.5f, 0.2f}, {0.5f, 0.2f}},
        {"not preserved: onto its border neighbours' mean", false, {0.5f, 0.2f}, {0.5f, 0.0f}},
    };
    for (const Row &r : Rows) {
        Load(m, Grid(2, 2, 40.0f));
        AddUVs(m, 80.0f);
        m.UVVerts[4].u = 0.7f;
        m.UVVerts[4].v = 0.6f;
        m.UVVerts[1].u = r.Border1.x;
        m.UVVerts[1].v = r.Border1.y;
        m.TempSel.Clear();
        for (int i = 0; i < m.UVVerts.Count(); i++) {
            m.TempSel.Add(unsigned(i));
        }
        UV_map_Tool::PreserveEdges = r.Preserve;
        GeneralPen::SmoothDegree = 15.0f;
        uvTempHash H;
        H.Create(&m);
        const float Before = (UV(m, 4) - cVec2(0.5f, 0.5f)).Length();
        H.RelaxTempSelected(1.0f, 40);
        // The centre starts about 0.22 from (0.5, 0.5). The test asks just that it comes nearer,
        // not how near.
        EXPECT_LT((UV(m, 4) - cVec2(0.5f, 0.5f)).Length(), Before) << r.Why;
        EXPECT_NEAR((UV(m, 1) - r.Expect1).Length(), 0, 1e-5f) << r.Why;
        // Corners are compared exactly, without a tolerance, in both rows. Corner i belongs at
        // column i % 3 and row i / 3 in steps of 0.5, for example 6 at (0, 1).
        for (int i : {0, 2, 6, 8}) {
            EXPECT_EQ(UV(m, i), cVec2(float(i % 3) * 0.5f, float(i / 3) * 0.5f)) << r.Why << " corner " << i;
        }
    }
}

TEST_F(MeshMove, ADegenerateUVFaceKeepsEveryUVFinite) {
    // Putting 0, 1 and 3 onto 4 leaves face 0 with four equal UVs. Putting 5 onto 4 gives faces 1
    // and 3 a side of length zero, though both keep some area.
    struct Row {
        const char *Why;
        std::vector<int> Collapsed; // UV vertices put onto UV vertex 4
    } Rows[] = {
        {"a face of zero UV area", {0, 1, 3}},
        {"a zero-length UV edge", {5}},
    };
    for (const Row &r : Rows) {
        Load(m, Grid(2, 2, 40.0f));
        AddUVs(m, 80.0f);
        for (int i : r.Collapsed) {
            m.UVVerts[i].u = m.UVVerts[4].u;
            m.UVVerts[i].v = m.UVVerts[4].v;
        }
        m.TempSel.Clear();
        for (int i = 0; i < m.UVVerts.Count(); i++) {
            m.TempSel.Add(unsigned(i));
        }
        UV_map_Tool::PreserveEdges = false;
        uvTempHash H;
        H.Create(&m);
        // The three relaxations run one after another on the same UVs, so a NaN or infinity from
        // an early one is likely to reach the check at the end. With PreserveEdges off the border
        // UVs are moved as well.
        H.RelaxTempSelected(1.0f, 5);
        H.RelaxTempSelected2(1.0f, 1);
        for (int f = 0; f < m.Faces.Count(); f++) {
            m.SelFaces.Add(unsigned(f));
        }
        m.SmoothSel();
        for (int i = 0; i < m.UVVerts.Count(); i++) {
            EXPECT_TRUE(std::isfinite(m.UVVerts[i].u) && std::isfinite(m.UVVerts[i].v)) << r.Why << " UV " << i;
        }
    }
}

TEST_F(MeshMove, SmoothSelLeavesAFaceWhoseUVsMatchItsShape) {
    Load(m, Grid(1, 1, 10.0f));
    // Dividing x and y by the same 20 keeps the square a square, so SmoothSel has no distortion to
    // even out and must return the UVs within 1e-6.
    AddUVs(m, 20.0f);
    m.SelFaces.Add(0);
    m.SmoothSel();
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR((UV(m, i) - cVec2(m.Verts[i].x / 20.0f, m.Verts[i].y / 20.0f)).Length(), 0, 1e-6f) << i;
    }
}

// UV vertex 0 at the origin with UVCross neighbours 1..3 whose 3D edges all have length 10.
TEST_F(MeshMove, RelaxVertexNeverLengthens) {
    struct Row {
        const char *Why;
        cVec2 N[3];
    } Rows[] = {
        {"UVs in proportion: nothing changes", {{1, 0}, {0, 1}, {-1, 0}}},
        {"one long UV edge is shortened", {{3, 0}, {0, 1}, {-1, 0}}},
        {"a neighbour on the vertex", {{0, 0}, {0, 1}, {-1, 0}}},
    };
    for (const Row &r : Rows) {
        Shape S;
        S.P = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {-10, 0, 0}};
        S.F = {{0, 1, 2}, {0, 2, 3}};
        Load(m, S);
        m.UVVerts.Clear();
        m.UVVerts.Add(uv_vertexx{0, 0, 0, 0});
        // The neighbour table is filled by hand, with UV vertex n + 1 belonging to mesh vertex n +
        // 1, so RelaxVertex sees exactly these three neighbours.
        m.UVCross.reset();
        for (int n = 0; n < 3; n++) {
            m.UVVerts.Add(uv_vertexx{unsigned(n + 1), 0, r.N[n].x, r.N[n].y});
            m.UVCross.add(0, n + 1);
        }
        const cVec2 Got = m.RelaxVertex(0);
        // RelaxVertex leaves two points per neighbour in DbgUvLine: the neighbour's UV, then the
        // place proposed for the vertex from that neighbour. Six in each row also shows that the
        // list does not grow from call to call.
        ASSERT_EQ(DbgUvLine.Count(), 6) << r.Why;
        for (int n = 0; n < 3; n++) {
            EXPECT_EQ(DbgUvLine[2 * n], r.N[n]) << r.Why;
            // The vertex is at the origin, so the length of N[n] is the present UV edge. The
            // proposed edge may be shorter but not longer.
            EXPECT_LE((DbgUvLine[2 * n + 1] - r.N[n]).Length(), r.N[n].Length() + 1e-6f) << r.Why;
        }
        EXPECT_TRUE(std::isfinite(Got.x) && std::isfinite(Got.y)) << r.Why;
        EXPECT_EQ(UV(m, 0), cVec2(0, 0)) << r.Why << ": the mesh is not changed";
        // Picks out the first row, where UV edges of length 1 stand for 3D edges of length 10
        // throughout, so the vertex is already in balance.
        if (r.N[0].x == 1) {
            EXPECT_NEAR(Got.Length(), 0, 1e-6f) << r.Why;
        }
    }
}

} // namespace
