// The UV tool's 3D overlay frame by frame: the element kinds of select-and-operate, the ring
// split's fraction, the display rebuilt on a new offset or symmetry, the quad preview's far
// corners and its two-point swap, additive selection, a polygon entry on a vertex that went,
// and the voxel renderer's hook.
#include "app/MC/voxel/VoxelServices.h"
#include "app/retopo/MeshWalk.h"
#include "comms/platform/cInput.h"
#include "tests/app/retopo/MeshDrawStub.h"
#include "tests/app/retopo/Shapes.h"

#include <gtest/gtest.h>

#include <cmath>

using comms::cVec3;
using meshwalk::EdgeKey;

namespace {

// The modes of the retopology tool that the UV tool leaves to it.
class Overlaid : public UV_map_Tool {
public:
    bool Additive = false, Rings = false;
    bool AllowAdditiveSelection() override { return Additive; }
    bool AllowSelEdgeRings() override { return Rings; }
    bool AllowSelEdges() override { return Rings || UV_map_Tool::AllowSelEdges(); }
};

class Overlay : public retopotest::MeshDraw {
protected:
    void SetUp() override {
        MeshDraw::SetUp();
        UV_map_Tool::LastActive = &O;
        O.Mesh.RetopoMode = true;
        BasicTool::Pick = BasicPickInfo{};
        KeptMouse = comms::cInput_MousePos;
    }
    void TearDown() override {
        O.Mesh.Clear();
        BasicTool::Pick = BasicPickInfo{};
        comms::cInput_MousePos = KeptMouse;
        MeshDraw::TearDown();
    }
    // The cursor over world (x, y): without a viewer the cursor's y from the bottom is minus
    // the mouse's y.
    void CursorAt(float x, float y) { comms::cInput_MousePos = comms::cVec2(float(SX(x)), -float(SY(y))); }
    void SurfaceAt(const cVec3 &p) {
        BasicTool::Pick.Picked = true;
        BasicTool::Pick.Point = p;
        PenAt(p, true);
    }
    static uv_NewVert At(const cVec3 &p, int Vertex = -1) {
        uv_NewVert e;
        e.pos = p;
        e.vertex = Vertex;
        return e;
    }
    Overlaid O;
    ClusteredMesh &OM = O.Mesh;
    comms::cVec2 KeptMouse{0, 0};
};

TEST_F(Overlay, SelectAndOperateWithNoElementKindTurnsEdgesOn) {
    retopotest::Load(OM, retopotest::Grid(2, 2, 10.0f));
    O.UV_WorkMode = 13;
    O.Additive = true;
    O.TweakVerts = O.TweakEdges = O.TweakFaces = false;
    O.DrawMesh();
    EXPECT_TRUE(O.TweakEdges);
    EXPECT_FALSE(O.TweakVerts || O.TweakFaces);
}

// The split lies where the pick ray passes the edge, clamped to its ends; at an end the preview
// goes off. Without a viewer the ray runs down the z axis through the origin.
TEST_F(Overlay, TheRingSplitFractionClampsAtTheEdgesEndsAndThePreviewGoesOff) {
    const struct {
        float From, To, Fraction;
        bool On;
    } Rows[] = {{-5, 5, 0.5f, true}, {10, 20, 0.0f, false}, {-20, -10, 1.0f, false}};
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.From);
        retopotest::Shape S;
        S.P = {{r.From, 0, 0}, {r.To, 0, 0}, {r.To, 30, 0}, {r.From, 30, 0}};
        S.F = {{0, 1, 2, 3}};
        retopotest::Load(OM, S);
        O.UV_WorkMode = 8;
        O.Rings = true;
        CursorAt((r.From + r.To) / 2, 1);
        SurfaceAt(cVec3((r.From + r.To) / 2, 1, 0));
        O.DrawMesh();
        ASSERT_EQ(OM.Hover.EdgeV1, 0) << "the bottom edge is picked";
        ASSERT_EQ(OM.Hover.EdgeV2, 1);
        EXPECT_FLOAT_EQ(O.SplitFraction, r.Fraction);
        EXPECT_EQ(O.SplitPreviewOn, r.On);
        EXPECT_EQ(O.SplitEdgeV1, 0);
        EXPECT_EQ(O.SplitEdgeV2, 1);
    }
}

TEST_F(Overlay, ANewOffsetOrSymmetryRebuildsTheDisplayOnce) {
    const struct {
        const char *Name;
        void (*Change)(UV_map_Tool &);
        void (*Back)(UV_map_Tool &);
    } Rows[] = {
        {"RetopoExtrusion", [](UV_map_Tool &t) { t.RetopoExtrusion = 0.5f; }, [](UV_map_Tool &t) { t.RetopoExtrusion = 0; }},
        {"InvSymmDirection", [](UV_map_Tool &t) { t.InvSymmDirection = true; }, [](UV_map_Tool &t) { t.InvSymmDirection = false; }},
        {"SymmetryMask", [](UV_map_Tool &) { GeneralPen::SymmetryMask = 2; }, [](UV_map_Tool &) { GeneralPen::SymmetryMask = 0; }},
        {"SymmCenter", [](UV_map_Tool &) { GeneralPen::SymmCenter.y = 4; }, [](UV_map_Tool &) { GeneralPen::SymmCenter.y = 0; }},
        {"SymmSnapValue", [](UV_map_Tool &) { AppOptions::SymmSnapValue = 1; }, [](UV_map_Tool &) { AppOptions::SymmSnapValue = 0; }},
    };
    retopotest::Load(OM, retopotest::Grid(2, 2, 10.0f));
    O.UV_WorkMode = 3;
    O.DrawMesh();
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Name);
        O.DrawMesh();
        const int Before = OM.UVViewStamp;
        r.Change(O);
        O.DrawMesh();
        O.DrawMesh();
        EXPECT_EQ(OM.UVViewStamp, Before + 1234567);
        r.Back(O);
        O.DrawMesh();
    }
}

// Two-point extrusion: the corner that follows the cursor changes sides when the cursor crosses
// the base edge's perpendicular bisector; the fixed corner stays.
TEST_F(Overlay, TwoPointExtrusionSwapsTheFollowingCornerAcrossThePerpendicular) {
    UV_map_Tool::AutoSnap = false;
    const struct {
        cVec3 Cursor;
        int Side;
        cVec3 Two, Three;
    } Rows[] = {{{2, 8, 0}, 1, {10, 10, 0}, {2, 8, 0}}, {{9, 3, 0}, 2, {9, 3, 0}, {10, 10, 0}}};
    for (const auto &r : Rows) {
        O.UV_WorkMode = 4;
        O.EdgeExtrudeMethod = 3;
        O.QuadSide = 1;
        O.NewPoly.Clear();
        const cVec3 Q[5] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};
        for (const cVec3 &p : Q) {
            O.NewPoly.Add(At(p));
        }
        SurfaceAt(r.Cursor);
        O.DrawMesh();
        ASSERT_EQ(O.NewPoly.Count(), 5);
        EXPECT_EQ(O.QuadSide, r.Side);
        EXPECT_EQ(O.NewPoly[2].pos, r.Two);
        EXPECT_EQ(O.NewPoly[3].pos, r.Three);
    }
}

// The far corners of each method, base (0, 0, 0)-(10, 0, 0) and cursor (7, 10, 0), snapping off.
TEST_F(Overlay, TheFourExtrusionMethodsPlaceTheFarCorners) {
    UV_map_Tool::AutoSnap = false;
    const struct {
        int Method;
        cVec3 A, B; // the corners joined to the base's second and first end
    } Rows[] = {{0, {151.0f / 13, 105.0f / 13, 0}, {31.0f / 13, 155.0f / 13, 0}},
                {1, {307.0f / 26, 235.0f / 26, 0}, {57.0f / 26, 285.0f / 26, 0}},
                {2, {12, 10, 0}, {2, 10, 0}},
                {3, {7, 10, 0}, {7, 10, 0}}};
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Method);
        O.UV_WorkMode = 4;
        O.EdgeExtrudeMethod = r.Method;
        O.QuadSide = 0;
        O.NewPoly.Clear();
        const cVec3 Q[5] = {{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {0, 5, 0}, {0, 0, 0}};
        for (const cVec3 &p : Q) {
            O.NewPoly.Add(At(p));
        }
        SurfaceAt(cVec3(7, 10, 0));
        O.DrawMesh();
        ASSERT_EQ(O.NewPoly.Count(), 5);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(O.NewPoly[2].pos[k], r.A[k], 1e-4f);
            EXPECT_NEAR(O.NewPoly[3].pos[k], r.B[k], 1e-4f);
        }
        EXPECT_EQ(O.NewPoly[2].vertex, -1);
        EXPECT_EQ(O.NewPoly[3].vertex, -1);
    }
}

TEST_F(Overlay, OnlyAdditiveSelectionKeepsTheSelectedEdges) {
    for (bool Additive : {false, true}) {
        SCOPED_TRACE(Additive);
        retopotest::Load(OM, retopotest::Grid(2, 2, 10.0f));
        O.UV_WorkMode = 13;
        O.Additive = Additive;
        O.TweakEdges = true;
        OM.SelEdges.Add(EdgeKey(0, 1));
        CursorAt(-50, -50);
        O.DrawMesh();
        EXPECT_EQ(OM.SelEdges.Count(), Additive ? 1 : 0);
    }
}

// After an undo or a cleanup a polygon entry may name a vertex the mesh no longer has.
TEST_F(Overlay, AnEntryOnAVertexPastTheCountEmptiesThePolygon) {
    const struct {
        int Vertex;
        int Left;
    } Rows[] = {{3, 2}, {4, 0}, {40, 0}};
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Vertex);
        retopotest::Load(OM, retopotest::Grid(1, 1, 10.0f));
        O.UV_WorkMode = 3;
        O.NewPoly.Clear();
        O.NewPoly.Add(At(cVec3(0, 0, 0), 0));
        O.NewPoly.Add(At(cVec3(10, 10, 0), r.Vertex));
        O.DrawMesh();
        EXPECT_EQ(O.NewPoly.Count(), r.Left);
    }
}

// The voxel renderer draws the retopology tool's overlay without the scene under it.
TEST_F(Overlay, TheVoxelRenderersHookDrawsTheRetopologyOverlayAlone) {
    void (*Kept)() = cVoxel_Services::DrawRetopoOverlay;
    InstallUV_map_Tool();
    EXPECT_EQ(cVoxel_Services::DrawRetopoOverlay, &DrawRetopoOverlay);
    cVoxel_Services::DrawRetopoOverlay = Kept;

    retopotest::Load(OM, retopotest::Grid(1, 1, 10.0f));
    O.DrawSceneUnderMesh = true;
    DrawRetopoOverlay(); // no retopology tool yet
    EXPECT_EQ(OM.UVViewStamp, 0);
    UV_map_Tool::RetopoInstance = &O;
    DrawRetopoOverlay();
    UV_map_Tool::RetopoInstance = nullptr;
    EXPECT_EQ(OM.UVViewStamp, 1234567) << "the mesh was drawn";
    EXPECT_TRUE(O.DrawSceneUnderMesh);
}

} // namespace
