// Picking and snapping on the clustered mesh: the stages of the pick, mirror counterparts of
// edges and UV corners, snapping onto the paint surface and the kept side of the symmetry.
#include "app/retopo/ClusteredMesh.h"
#include "excomms/cMeshConatainer.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/app/retopo/PickFixture.h"
#include "tests/app/retopo/Shapes.h"

#include <gtest/gtest.h>

#include <functional>

using comms::cVec3;
using namespace retopotest;

namespace {

class MeshPick : public PickView {
protected:
    ClusteredMesh m;
};

// A 2 x 2 grid of quads of 40 units over [0, 80]^2 in z = 0: vertex (i, j) is 3 j + i, the
// centre vertex 4 at (40, 40), face 0 the quad (0, 1, 4, 3).
TEST_F(MeshPick, StagesInOrder) {
    struct Row {
        const char *Why;
        std::function<void(ClusteredMesh &)> Setup;
        cVec3 Pen;
        bool PenValid;
        float x, y;
        bool v, e, f, Near;
        unsigned int Excluded;
        int Vertex, Face, EdgeV1, EdgeV2, HitFace;
    };
    auto Nothing = [](ClusteredMesh &) {};
    auto Lower4 = [](float z) { return [z](ClusteredMesh &M) { M.Verts[4].z = z; }; };
    const Row Rows[] = {
        {"the cursor on face 0's centre picks the face", Nothing, {20, 20, 0}, true, 20, 20, true, true, true, false,
         ~0u, -1, 0, -1, -1, 0},
        {"7 pixels above the bottom edge: 1.6 x 7 is below the centre's 13", Nothing, {20, 7, 0}, true, 20, 7, true,
         true, true, false, ~0u, -1, -1, 0, 1, 0},
        {"8 pixels above: 12.8 is not below the centre's 12", Nothing, {20, 8, 0}, true, 20, 8, true, true, true,
         false, ~0u, -1, 0, -1, -1, 0},
        {"near a corner the vertex stage answers, with no hit face", Nothing, {3, 3, 0}, true, 3, 3, true, true, true,
         false, ~0u, 0, -1, -1, -1, -1},
        {"a vertex exactly 8 pixels from the pen point is taken", Nothing, {48, 40, 0}, true, 48, 40, true, false,
         false, false, ~0u, 4, -1, -1, -1, -1},
        {"8.5 pixels away it is not", Nothing, {48.5f, 40, 0}, true, 48, 40, true, false, false, false, ~0u, -1, -1,
         -1, -1, -1},
        {"a vertex 3.5 behind the pen point is refused however close", Lower4(-3.5f), {41, 40, 0}, true, 41, 40, true,
         false, false, false, ~0u, -1, -1, -1, -1, -1},
        {"2.9 behind is within the view bias of 3", Lower4(-2.9f), {41, 40, 0}, true, 41, 40, true, false, false,
         false, ~0u, 4, -1, -1, -1, -1},
        {"with a view bias of 1 the bound is 1.5", [](ClusteredMesh &M) {
             M.Verts[4].z = -2.0f;
             UV_map_Tool::ViewBias = 1.0f;
         },
         {41, 40, 0}, true, 41, 40, true, false, false, false, ~0u, -1, -1, -1, -1, -1},
        {"within the pen radius of a tool with radius control, 20 pixels off", [](ClusteredMesh &) {
             GeneralPen::PenRadius = 25;
         },
         {60, 40, 0}, true, 60, 40, true, false, false, false, ~0u, 4, -1, -1, -1, -1},
        {"the same in a mode without radius control", [](ClusteredMesh &) {
             GeneralPen::PenRadius = 25;
             uvtool()->UV_WorkMode = 4;
         },
         {60, 40, 0}, true, 60, 40, true, false, false, false, ~0u, -1, -1, -1, -1, -1},
        {"the excluded vertex is passed over", Nothing, {41, 40, 0}, true, 41, 40, true, false, false, false, 4, -1,
         -1, -1, -1, -1},
        {"near the surface: a hit 56 pixels from the pen point picks nothing", Nothing, {60, 60, 0}, true, 20, 20,
         true, true, true, true, ~0u, -1, -1, -1, -1, -1},
        {"near the surface: 10 pixels from it the face", Nothing, {30, 20, 0}, true, 20, 20, true, true, true, true,
         ~0u, -1, 0, -1, -1, 0},
        {"near the surface: an invalid pen point does not count", Nothing, {60, 60, 0}, false, 20, 20, true, true,
         true, true, ~0u, -1, 0, -1, -1, 0},
        {"no face of the current UV set: a visible vertex by the pen point still", [](ClusteredMesh &M) {
             M.CurUVSet = 1;
             M.VisibleVerts.set(4, true);
         },
         {45, 40, 0}, true, 45, 40, true, true, true, false, ~0u, 4, -1, -1, -1, -1},
        {"no face of the current UV set: nothing else", [](ClusteredMesh &M) {
             M.CurUVSet = 1;
             M.VisibleVerts.set(4, true);
         },
         {20, 20, 0}, true, 20, 20, true, true, true, false, ~0u, -1, -1, -1, -1, -1},
        {"a hidden face is not hit", [](ClusteredMesh &M) { M.Faces[0].visible = 0; }, {20, 20, 0}, true, 20, 20,
         false, true, true, false, ~0u, -1, -1, -1, -1, -1},
    };
    for (const Row &r : Rows) {
        Reset();
        Load(m, Grid(2, 2, 40));
        r.Setup(m);
        m.MeshChanged = true;
        PenAt(r.Pen, r.PenValid);
        const PickResult p = m.Pick(SX(r.x), SY(r.y), r.v, r.e, r.f, r.Near, r.Excluded);
        EXPECT_EQ(p.Vertex, r.Vertex) << r.Why;
        EXPECT_EQ(p.Face, r.Face) << r.Why;
        EXPECT_EQ(p.EdgeV1, r.EdgeV1) << r.Why;
        EXPECT_EQ(p.EdgeV2, r.EdgeV2) << r.Why;
        EXPECT_EQ(p.HitFace, r.HitFace) << r.Why;
        if (r.Vertex != -1) {
            EXPECT_EQ(p.Point, m.Verts[r.Vertex]) << r.Why;
        } else if (r.HitFace != -1) {
            EXPECT_NEAR((p.Point - cVec3(r.x, r.y, 0)).Length(), 0, 1e-4f) << r.Why;
        }
    }
}

// The pick of a moved mesh follows it, and the mirror copy's ray is mirrored.
TEST_F(MeshPick, FollowsEditsAndMirrorCopies) {
    Load(m, Grid(2, 2, 40));
    PenAt(cVec3(20, 20, 0), true);
    EXPECT_EQ(m.Pick(SX(20), SY(20), false, false, true, false, ~0u).Face, 0);
    m.MeshChanged = false;
    EXPECT_EQ(m.Pick(SX(60), SY(20), false, false, true, false, ~0u).Face, 1);
    // Moved as an edit moves them: MeshChanged set, then cleared by a draw that moves the stamp.
    for (int v = 0; v < m.Verts.Count(); v++) {
        m.Verts[v].x += 40;
    }
    m.UVViewStamp += 1234567;
    EXPECT_EQ(m.Pick(SX(60), SY(20), false, false, true, false, ~0u).Face, 0);
    m.MeshChanged = true;
    EXPECT_EQ(m.Pick(SX(20), SY(20), false, false, true, false, ~0u).Face, -1);
    // Mirrored in x about x = 100: the cursor at x = 140 looks at x = 60.
    GeneralPen::SymmCenter = cVec3(100, 0, 0);
    SurfaceModificator::SymmMul[0] = -1;
    EXPECT_EQ(m.Pick(SX(140), SY(20), false, false, true, false, ~0u).Face, 0);
}

TEST_F(MeshPick, MirrorEdges) {
    GeneralPen::SymmetryMask = 1;
    // Only the side x >= 0: no mirrored edge exists.
    Load(m, Grid(2, 1, 1, cVec3(1, 0, 0)));
    EXPECT_EQ(m.GetOppPEdge(DWORDS2{0, 1}), (DWORDS2{~0u, ~0u}));
    EXPECT_EQ(m.OppEdgeCache.elem_count(), 0);
    EXPECT_EQ(m.GetOppPEdge(DWORDS2{0, 1}), (DWORDS2{~0u, ~0u}));
    // Both sides: x in [-2, 2], vertex (i, j) at x = i - 2. Edge (3, 4) lies at x 1..2, its
    // mirror (0, 1) at -2..-1; the edge (2, 7) on the plane is its own.
    Load(m, Grid(4, 1, 1, cVec3(-2, 0, 0)));
    EXPECT_EQ(m.GetOppPEdge(DWORDS2{3, 4}), (DWORDS2{0, 1}));
    EXPECT_EQ(m.OppEdgeCache.elem_count(), 2);
    EXPECT_EQ(*m.OppEdgeCache.get(DWORDS2{0, 1}), (DWORDS2{3, 4}));
    EXPECT_EQ(m.GetOppPEdge(DWORDS2{2, 7}), (DWORDS2{2, 7}));
    GeneralPen::SymmetryMask = 0;
    EXPECT_EQ(m.GetOppPEdge(DWORDS2{3, 4}), (DWORDS2{~0u, ~0u}));
}

TEST_F(MeshPick, SnapFaceCodes) {
    meshbuild::QuadGrid(PMS, 3, 3);
    unsigned int Face = 7;
    UV_map_Tool::AutoSnap = false;
    EXPECT_EQ(m.Snap(cVec3(1, 1, 5), cVec3(0, 0, -1), Face, false), cVec3(1, 1, 5));
    EXPECT_EQ(Face, unsigned(-2)) << "snapping off";
    UV_map_Tool::AutoSnap = true;
    AppOptions::SnappingMethod = 2;
    const cVec3 q = m.Snap(cVec3(1.5f, 2.5f, 4), cVec3(1, 0, 0), Face, false);
    EXPECT_NEAR((q - cVec3(1.5f, 2.5f, 0)).Length(), 0, 1e-5f) << "the closest surface point";
    EXPECT_EQ(Face, unsigned(-3));
}

TEST_F(MeshPick, KeptSideOfTheSymmetry) {
    struct Row {
        const char *Why;
        int Mask;
        int Kind; // 0 CheckPointSymm, 1 CheckPointSymm2, 2 ApplySymmToPoint
        bool Invert;
        float Tol;
        cVec3 In, Out;
        int Result;
    };
    const Row Rows[] = {
        {"no symmetry leaves the point", 0, 0, false, 5, {-1, 2, 3}, {-1, 2, 3}, 1},
        {"on the plane with tolerance 0: pulled (nowhere), 2", 1, 0, false, 0, {0, 2, 3}, {0, 2, 3}, 2},
        {"the other side is moved onto the plane", 1, 0, false, 0, {-2, 2, 3}, {0, 2, 3}, 0},
        {"inverted, the other side is kept", 1, 0, true, 0, {-2, 2, 3}, {-2, 2, 3}, 1},
        {"within tolerance pulled onto the plane", 1, 0, false, 0.5f, {0.4f, 2, 3}, {0, 2, 3}, 2},
        {"two axes: the offsets sum to -2, moved along both", 3, 0, false, 0, {1, -3, 5}, {3, -1, 5}, 0},
        {"the second form leaves the other side alone", 1, 1, false, 0, {-2, 2, 3}, {-2, 2, 3}, 1},
        {"the second form pulls within tolerance", 1, 1, false, 0.5f, {-0.4f, 2, 3}, {0, 2, 3}, 2},
        {"applied on one side: the mirror image", 1, 2, false, 0, {2, 1, 0}, {-2, 1, 0}, 1},
        {"applied on the other side: projected onto the plane", 1, 2, false, 0, {-2, 1, 0}, {0, 1, 0}, 0},
        {"applied within tolerance: onto the plane", 1, 2, false, 1, {0.5f, 1, 0}, {0, 1, 0}, 1},
        {"applied inverted: the sides swap", 1, 2, true, 0, {2, 1, 0}, {0, 1, 0}, 0},
    };
    for (const Row &r : Rows) {
        GeneralPen::SymmetryMask = r.Mask;
        cVec3 p = r.In, n(1, 1, 0);
        const int Got = r.Kind == 0   ? ClusteredMesh::CheckPointSymm(p, r.Invert, r.Tol, &n)
                        : r.Kind == 1 ? ClusteredMesh::CheckPointSymm2(p, r.Invert, r.Tol, &n)
                                      : int(ClusteredMesh::ApplySymmToPoint(p, r.Invert, r.Tol));
        EXPECT_EQ(Got, r.Result) << r.Why;
        EXPECT_NEAR((p - r.Out).Length(), 0, 1e-6f) << r.Why;
        if (r.Kind != 2 && r.Mask == 1 && Got != 1) {
            EXPECT_EQ(n, cVec3(0, 1, 0)) << r.Why << ": the normal flattened onto the plane";
        }
    }
}

// A quad at x 1..2 and its mirror at x -2..-1 (opposite winding), with UV layouts of their own.
// A UV step from the own corner at (1, 0, 0) towards a neighbour maps onto the step from the
// mirror corner at (-1, 0, 0) towards the neighbour's mirror image.
TEST_F(MeshPick, CorrespondenceMapsUVStepsOntoTheMirror) {
    GeneralPen::SymmetryMask = 1;
    Shape S;
    S.P = {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, 1, 0}, {-2, 1, 0}, {-2, 0, 0}};
    S.F = {{0, 1, 2, 3}, {4, 5, 6, 7}};
    Load(m, S);
    for (int v = 0; v < 4; v++) {
        const cVec3 &p = m.Verts[v];
        m.UVVerts.Add(uv_vertexx{unsigned(v), 0, 0.5f + 0.1f * p.x, 0.1f * p.y});
    }
    // The mirror island turned a quarter and halved.
    for (int v = 4; v < 8; v++) {
        const cVec3 &p = m.Verts[v];
        m.UVVerts.Add(uv_vertexx{unsigned(v), 0, 0.2f + 0.05f * p.y, 0.3f + 0.05f * -p.x});
    }
    DynArray<unsigned int> T;
    for (unsigned int t : {0u, 1u, 2u, 3u}) T.Add(t);
    m.FromDAUV(0, T);
    T.Clear();
    for (unsigned int t : {4u, 5u, 6u, 7u}) T.Add(t);
    m.FromDAUV(1, T);
    auto UV = [&](int t) { return comms::cVec2(m.UVVerts[t].u, m.UVVerts[t].v); };
    VertCorrespondence c;
    m.CalcCorrespondence(0, 1, 0, c);
    ASSERT_EQ(c.Vertex, 4);
    EXPECT_FLOAT_EQ(c.Offset[0], UV(0).x - UV(4).x);
    EXPECT_FLOAT_EQ(c.Offset[1], UV(0).y - UV(4).y);
    // Own neighbours 1 (2, 0, 0) and 3 (1, 1, 0); their mirror images are 7 and 5.
    for (const auto &Pair : {std::pair<int, int>{1, 7}, {3, 5}}) {
        const comms::cVec2 d(UV(Pair.first).x - UV(0).x, UV(Pair.first).y - UV(0).y);
        const comms::cVec2 Want(UV(Pair.second).x - UV(4).x, UV(Pair.second).y - UV(4).y);
        EXPECT_NEAR(d.x * c.Map[0] + d.y * c.Map[2], Want.x, 1e-6f) << Pair.first;
        EXPECT_NEAR(d.x * c.Map[1] + d.y * c.Map[3], Want.y, 1e-6f) << Pair.first;
    }
    // Collapsed own UVs: no inverse, so no counterpart rather than moves in any direction.
    for (int t = 0; t < 4; t++) {
        m.UVVerts[t].u = 0.5f, m.UVVerts[t].v = 0.5f;
    }
    m.CalcCorrespondence(0, 1, 0, c);
    EXPECT_EQ(c.Vertex, -1);
}

TEST_F(MeshPick, NearestVertexAndEdge) {
    Load(m, Grid(2, 2, 40));
    EXPECT_EQ(m.SnapVertex(cVec3(43, 40, 0), 4), 4u);
    EXPECT_EQ(m.SnapVertex(cVec3(43, 40, 0), 3), ~0u) << "3 pixels off is not within 3";
    EXPECT_EQ(m.SnapVertex(cVec3(40, 40, -25), 4), ~0u) << "25 deeper";
    PickResult r;
    // The loop of face 0 runs 0 -> 1: a is matched with the later end, b with the earlier.
    m.FindClosestEdge(cVec3(40, 0, 0.05f), cVec3(0, 0, 0.05f), r);
    EXPECT_EQ(r.EdgeV1, 0);
    EXPECT_EQ(r.EdgeV2, 1);
    EXPECT_EQ(r.HitFace, 0);
    m.FindClosestEdge(cVec3(40, 0, 0.15f), cVec3(0, 0, 0.15f), r);
    EXPECT_EQ(r.EdgeV1, -1) << "0.3 apart in sum is beyond 0.2";
}

} // namespace

// Appending a mesh over the paint surface (a 3 x 3 grid in z = 0) with snapping moves the
// appended vertices onto it and leaves the mesh's own where they were.
TEST_F(MeshPick, SnappingMovesOnlyTheAppendedVertices) {
    meshbuild::QuadGrid(PMS, 3, 3);
    AppOptions::SnappingMethod = 2; // the closest surface point
    struct Row {
        bool Snap;
        float AppendedZ;
    } Rows[] = {{false, 1.5f}, {true, 0.0f}};
    for (const Row &r : Rows) {
        ClusteredMesh c;
        Load(c, Grid(1, 1, 1, cVec3(1, 1, 2))); // the mesh's own quad at z = 2
        const int Own = c.Verts.Count();
        comms::cMeshConatainer In;
        for (const cVec3 &p : {cVec3(0.5f, 0.5f, 1.5f), cVec3(2.5f, 0.5f, 1.5f), cVec3(2.5f, 2.5f, 1.5f), cVec3(0.5f, 2.5f, 1.5f)}) {
            In.Positions.Add(p);
        }
        In.Polys.Add(comms::cVec<int, 3>{{4, 0, 0}});
        for (int k = 0; k < 4; k++) {
            In.Polys.Add(comms::cVec<int, 3>{{k, -1, -1}});
        }
        ASSERT_TRUE(c.AddMeshIntoScene(&In, nullptr, r.Snap));
        ASSERT_EQ(c.Verts.Count(), Own + 4);
        for (int v = 0; v < Own; v++) {
            EXPECT_EQ(c.Verts[v].z, 2.0f) << r.Snap << " own vertex " << v;
        }
        for (int v = Own; v < c.Verts.Count(); v++) {
            EXPECT_NEAR(c.Verts[v].z, r.AppendedZ, 1e-5f) << r.Snap << " appended vertex " << v;
            EXPECT_NEAR(c.Verts[v].x, In.Positions[v - Own].x, 1e-5f) << r.Snap;
        }
    }
}
