// The frame pick with scripted cursor, camera, pen and stroke hooks: an orthographic camera
// looking down -z, ten pixels per world unit.
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/ui/KeyState.h"
#include "tests/app/paintmesh/MeshBuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using comms::cVec2;
using comms::cVec3;

namespace {

// Holds what the hooks hand out and what they record. The hooks are lambdas without captures, so
// they reach it through the one global S.
struct Script {
    cVec2 Cursor;
    bool Shift = false, Left = false, Hidden = false, UsualPicking = true, Disable = false, Snap = false;
    int Mode = 0, Selection = 0, Page = 0, Pressure = 0;
    cVec2 Click;
    float Radius = 0, Jitter = 0, RealPressure = 1;
    bool JitterByPressure = false;
    cVec3 LastNormal, Curr, Prev;
    std::vector<cVec2> OnPicks;
    std::vector<cVec3> Entered, Snapped;
    int RChanges = 0;
} S;

// Ten pixels per world unit, the eye at z = 10 looking down.
void OrthoRay(const cVec2 &p, cVec3 &O, cVec3 &D) {
    // Cursor (25, 13) gives a ray from (2.5, 1.3, 10) straight down, which meets z = 0 at (2.5,
    // 1.3, 0).
    O = cVec3(p.x / 10, p.y / 10, 10);
    D = cVec3(0, 0, -1);
}

// Starts from a blank script, so a test has to set its values in S after this call. ResetAll must
// come before the assignments, or it would undo them.
void Install() {
    S = Script();
    using P = cPick_Services;
    P::ResetAll();
    P::Cursor = [] { return S.Cursor; };
    P::ShiftHeld = [] { return S.Shift; };
    P::GetPickRay = OrthoRay;
    P::ViewDir = [] { return cVec3(0, 0, -1); };
    // Undoes OrthoRay in x and y. Both must use the same scale, or a world point would not return
    // to the pixel it was picked from.
    P::WorldToScreenSpace = [](cVec3 &p) { p = cVec3(p.x * 10, p.y * 10, 0); };
    P::GetConstraintMode = [] { return S.Mode; };
    P::SetConstraintMode = [](int m) { S.Mode = m; };
    P::SelectionMode = [] { return S.Selection; };
    P::LastClickPos = [] { return S.Click; };
    P::PenRadius = [] { return S.Radius; };
    P::PenPressureType = [] { return S.Pressure; };
    P::PenJitter = [](float &a, bool &b) {
        a = S.Jitter;
        b = S.JitterByPressure;
    };
    P::Snap3D = [] { return S.Snap; };
    // Notes the point before rounding it, so that tests can count the calls; z is left as it was.
    P::SnapToGrid3D = [](cVec3 &p) {
        S.Snapped.push_back(p);
        p = cVec3(std::round(p.x), std::round(p.y), p.z);
    };
    P::AllowUsualMeshPicking = [] { return S.UsualPicking; };
    P::DisablePenModifiers = [] { return S.Disable; };
    P::OnPick = [](float x, float y) { S.OnPicks.push_back(cVec2(x, y)); };
    P::CurrentPage = [] { return S.Page; };
    P::RealPressure = [] { return S.RealPressure; };
    P::GetStrokePositions = [](cVec3 &c, cVec3 &p) {
        c = S.Curr;
        p = S.Prev;
    };
    P::EnterStroke = [](const cVec3 &p, const cVec3 &) { S.Entered.push_back(p); };
    P::GetLastNormal = [] { return S.LastNormal; };
    P::SetLastNormal = [](const cVec3 &n) { S.LastNormal = n; };
    P::PickHidden = [] { return S.Hidden; };
    P::LeftPressed = [] { return S.Left; };
    P::ProcessRChange = [] { S.RChanges++; };
}

struct FramePick : ::testing::Test {
    void SetUp() override {
        Install();
        // Invalid cell boxes are worked out afresh only after this is set. It is shared by all
        // meshes, so TearDown clears it again.
        PolyMesh::GeoChanged = true;
        // A 4 x 4 grid of unit quads at z = 0, normals up: face 4j + i covers [i, i+1] x [j, j+1].
        meshbuild::QuadGrid(m, 4, 4);
        for (int i = 0; i < m.Positions.Count(); i++) {
            m.Normals.Add(cVec3(0, 0, 1));
        }
        m.PutFacesInCells();
    }
    void TearDown() override {
        cPick_Services::ResetAll();
        PolyMesh::GeoChanged = false;
    }
    // Each call acts as one frame. The mesh keeps LastPick from call to call, so a result can
    // depend on the calls before it in the same test.
    SurfacePick At(float x, float y) {
        S.Cursor = cVec2(x, y);
        return m.Pick();
    }
    PolyMesh m;
};

} // namespace

TEST_F(FramePick, HitsTheFaceUnderTheCursor) {
    const SurfacePick p = At(25, 13);
    ASSERT_TRUE(p.Hit);
    EXPECT_EQ(p.Face, 4 * 1 + 2);
    EXPECT_NEAR((p.Point - cVec3(2.5f, 1.3f, 0)).Length(), 0, 1e-5f);
    EXPECT_FALSE(p.InUV);
    EXPECT_FALSE(p.OnPlane);
    EXPECT_EQ(p.ScreenX, 25);
    EXPECT_EQ(p.ScreenY, 13);
    EXPECT_EQ(S.LastNormal, cVec3(0, 0, 1));
    ASSERT_EQ(S.OnPicks.size(), 1u);
    EXPECT_EQ(S.RChanges, 1);
    EXPECT_EQ(m.LastPick.Face, p.Face) << "the record is kept in the mesh";

    // World x = 5.5 is beyond the grid, which ends at 4.
    const SurfacePick Miss = At(55, 13);
    EXPECT_FALSE(Miss.Hit);
    EXPECT_EQ(Miss.Face, p.Face) << "a miss keeps the last face and point";
    EXPECT_EQ(Miss.Point, p.Point);
    EXPECT_EQ(Miss.ScreenX, 55);

    S.UsualPicking = false;
    EXPECT_FALSE(At(25, 13).Hit) << "the tool turns mesh picking off";
    EXPECT_EQ(S.OnPicks.size(), 3u) << "the tool is told every frame";
}

TEST_F(FramePick, HiddenFacesAndGridPoints) {
    // Face 6 = 4 * 1 + 2 is the one under cursor (25, 13).
    m.Faces[6].Visible = 0;
    m.Faces[6].ObjIndex = 0xFFFF;
    EXPECT_FALSE(At(25, 13).Hit) << "hidden";
    S.Hidden = true;
    EXPECT_TRUE(At(25, 13).Hit) << "the tool picks hidden faces";

    meshbuild::GiveGrid(m, 6);
    // Puts the grid points at z = 1 while the face's own corners stay at z = 0, so the height of
    // the picked point tells which of the two it came from.
    for (int i = 0; i < 4; i++) {
        m.Faces[6].Points[i].Pos = cVec3(float(i), 0, 1);
    }
    // With the model doubled, cursor (50, 26) is world (5, 2.6), which halves to (2.5, 1.3): still
    // face 6, at 0.5 and 0.3 across it.
    m.ModelScale = 2;
    m.Faces[6].Visible = 1;
    // Invalidates the fine and coarse boxes alike, so that the next pick works them out again
    // instead of using those from before the face and the scale changed.
    for (int i = 0; i < m.CellBoxes.elem_count(); i++) m.CellBoxes.elem(i)->Valid = 0;
    for (int i = 0; i < m.CoarseCellBoxes.elem_count(); i++) m.CoarseCellBoxes.elem(i)->Valid = 0;
    SurfacePick p = At(50, 26);
    ASSERT_TRUE(p.Hit);
    ASSERT_EQ(p.Face, 6);
    EXPECT_NEAR((p.Point - m.GetInterpBackupPointPos(6, 0.5f, 0.3f) * 2.0f).Length(), 0, 1e-4f)
        << "the grid's position";
    EXPECT_GT(p.Point.z, 1.0f);
    S.Page = 1;
    p = At(50, 26);
    EXPECT_NEAR((p.Point - cVec3(5, 2.6f, 0)).Length(), 0, 1e-5f) << "page 1 keeps the triangle point";
}

TEST_F(FramePick, LineConstraint) {
    // In the rows, mode 1 means shift is held but no line is chosen yet, 2 and 3 are lines along x
    // and y, 4 and 5 the two diagonals, and 0 is free movement.
    struct Row {
        const char *Why;
        int Mode, Selection;
        bool Shift;
        cVec2 Click, Cursor;
        bool Picked;
        int ModeAfter;
        cVec2 Screen;
    };
    const float h = 0.70710677f;
    // A line is chosen only beyond 5 pixels from the click, and the offset (3, 4) is exactly 5
    // long. In the second row the offset (10.5, 4.3) reaches 14.8 * 0.7071 = 10.47 along the
    // diagonal: less than 10.5, but more than the 10 left after truncation, so mode 4 wins. In the
    // fifth, (-4, 6) projects to (-5, 5), which gives the screen point (15, 15).
    const Row Rows[] = {
        {"not chosen, exactly 5 pixels away: no pick", 1, 0, true, {10, 10}, {13, 14}, false, 1, {}},
        {"(10.5, 4.3): the diagonal beats the truncated 10", 1, 0, true, {10.5f, 10.7f}, {21, 15}, true, 4,
         cVec2(10.5f, 10.7f) + cVec2(h, h) * (14.8f * h)},
        {"(2, 10): up", 1, 0, true, {10, 10}, {12, 20}, true, 3, {10, 20}},
        {"chosen: projected on x", 2, 0, true, {10, 10}, {20, 14}, true, 2, {20, 10}},
        {"chosen: projected on the other diagonal", 5, 0, true, {20, 10}, {16, 16}, true, 5,
         cVec2(20, 10) + cVec2(-h, h) * (10 * h)},
        {"shift released: free", 2, 0, false, {10, 10}, {20, 14}, true, 0, {20, 14}},
        {"a selection mode: free", 2, 1, true, {10, 10}, {20, 14}, true, 2, {20, 14}},
    };
    for (const Row &r : Rows) {
        Install();
        S.Mode = r.Mode;
        S.Selection = r.Selection;
        S.Shift = r.Shift;
        S.Click = r.Click;
        // Starts from a hit, so the false expected in the first row has to be written by the pick
        // itself and cannot be left over.
        m.LastPick.Hit = true;
        const SurfacePick p = At(r.Cursor.x, r.Cursor.y);
        EXPECT_EQ(p.Hit, r.Picked) << r.Why;
        EXPECT_EQ(S.Mode, r.ModeAfter) << r.Why;
        EXPECT_EQ(S.OnPicks.empty(), !r.Picked) << r.Why;
        if (r.Picked) {
            EXPECT_NEAR(p.ScreenX, r.Screen.x, 1e-4f) << r.Why;
            EXPECT_NEAR(p.ScreenY, r.Screen.y, 1e-4f) << r.Why;
        }
    }
}

// Strictly inside the UV view the pick goes to the UV view; on its border the mesh is picked.
TEST_F(FramePick, UVViewHandOver) {
    // The view spans x 20 to 30 and y 10 to 20. OnPick is called for a mesh pick but not for one
    // in the UV view, so its count shows which way a pick went.
    m.LastPick.UVViewX = 20;
    m.LastPick.UVViewY = 10;
    m.LastPick.UVViewW = 10;
    m.LastPick.UVViewH = 10;
    EXPECT_TRUE(At(20, 15).Hit) << "left border";
    EXPECT_TRUE(At(25, 20).Hit) << "top border";
    EXPECT_EQ(S.OnPicks.size(), 2u);
    At(25, 15);
    EXPECT_EQ(S.OnPicks.size(), 2u) << "inside: picked in UV (no render targets: unchanged)";
    m.LastPick.UVViewW = 0;
    At(25, 15);
    EXPECT_EQ(S.OnPicks.size(), 3u) << "an empty view";
}

// The normal under the brush: corners after each face's first, within the pen radius (all of
// the hit face's), turned-away normals nearly ignored, flooding over the neighbours.
TEST_F(FramePick, BrushNormal) {
    // Two quads: position p = 3j + i; face 0 is (0, 1, 4, 3), face 1 is (1, 2, 5, 4).
    PolyMesh t;
    meshbuild::QuadGrid(t, 2, 1);
    for (int i = 0; i < t.Positions.Count(); i++) {
        t.Normals.Add(cVec3(0, 0, 1));
    }
    t.Normals[0] = cVec3(-50, 0, 1); // the hit face's first corner never counts
    // Neighbour slots do not follow corner order: slot 3 is the face across the edge of corners 1
    // and 2, slot 2 the one across corners 3 and 0. Here both name the edge shared by positions 1
    // and 4, and -1 means no neighbour.
    const int32_t Across0[4] = {-1, -1, -1, 1}, Across1[4] = {-1, -1, 0, -1}; // corner 1-2 / 3-0
    std::copy(Across0, Across0 + 4, t.Faces[0].Neighbours);
    std::copy(Across1, Across1 + 4, t.Faces[1].Neighbours);
    t.PutFacesInCells();
    struct Row {
        const char *Why;
        float Radius;
        cVec3 N2, Want;
    };
    // Positions 2 and 5 are about 1.58 from the hit point (0.5, 0.5), so a radius of 1.7 reaches
    // them. Face 0 then gives (0, 0, 3) and face 1 gives twice (1, 0, 1) plus (0, 0, 1) for
    // position 4, which counts once per face: (2, 0, 6) in all. In the last row the two turned
    // normals shrink to (0.0002, 0, -0.0002) together, against 4 from the others.
    const Row Rows[] = {
        {"small radius: the hit face's corners 1, 4 and 3", 0.1f, {1, 0, 1}, {0, 0, 1}},
        {"face 1's corners 2 and 5 in reach add their normals", 1.7f, {1, 0, 1}, cVec3::Normalize({2, 0, 6})},
        {"a normal turned away counts 0.0001 of itself", 1.7f, {1, 0, -1}, cVec3::Normalize({2e-4f, 0, 4 - 2e-4f})},
    };
    for (const Row &r : Rows) {
        S.Radius = r.Radius;
        t.Normals[2] = r.N2;
        t.Normals[5] = r.N2;
        S.Cursor = cVec2(5, 5);
        ASSERT_TRUE(t.Pick().Hit);
        EXPECT_NEAR((S.LastNormal - r.Want).Length(), 0, 1e-5f) << r.Why;
        // The mesh is shared by the rows, so a mark left behind would carry over into the next
        // pick.
        for (int f = 0; f < t.Faces.Count(); f++) {
            ASSERT_EQ(t.Faces[f].TempMark, 0) << "marks cleared";
        }
    }
}

// Leaving the mesh with the button down runs on over a plane; entering again restarts the
// stroke where the previous cursor meets the plane through the new point.
TEST_F(FramePick, LeavingAndEnteringTheMesh) {
    S.Left = true;
    SurfacePick p = At(15, 15);
    ASSERT_TRUE(p.Hit);
    ASSERT_EQ(S.Entered.size(), 1u) << "no hit before: entering";
    EXPECT_NEAR((S.Entered[0] - cVec3(0, 0, 0)).Length(), 0, 1e-5f) << "the previous cursor (0, 0) on z = 0";

    // World x = 6 is off the grid. The plane passes through the last point (1.5, 1.5, 0) and faces
    // the viewer, so z stays 0.
    p = At(60, 15);
    ASSERT_TRUE(p.Hit);
    EXPECT_TRUE(p.OnPlane);
    EXPECT_EQ(p.Face, 5) << "the previous face";
    EXPECT_NEAR((p.Point - cVec3(6, 1.5f, 0)).Length(), 0, 1e-5f) << "on the view plane";

    // The stroke went along (1, 0, 1): the plane is tilted towards it.
    S.Curr = cVec3(1, 0, 1);
    S.Prev = cVec3(0, 0, 0);
    p = At(70, 15);
    ASSERT_TRUE(p.OnPlane);
    // The normal is the part of the stroke's tilt facing the viewer, (-0.7071, 0, 0.7071), plus
    // 0.2 of the direction back to the eye. From the last point at x = 6, one unit along x then
    // climbs 0.7071 / 0.9071, about 0.78.
    const cVec3 n = cVec3::Normalize(cVec3(-0.70710677f, 0, 0.70710677f + 0.2f));
    EXPECT_NEAR(p.Point.z, -n.x / n.z * (7 - 6), 1e-5f);
    EXPECT_NEAR(p.Point.x, 7, 1e-5f);

    // The new point lies at z = 0, and the previous cursor (70, 15) meets that level at (7, 1.5,
    // 0). The restart is there, not at the raised point of the frame before.
    p = At(35, 15);
    ASSERT_TRUE(p.Hit);
    EXPECT_FALSE(p.OnPlane);
    ASSERT_EQ(S.Entered.size(), 2u) << "back from the plane: entering";
    EXPECT_NEAR((S.Entered[1] - cVec3(7, 1.5f, 0)).Length(), 0, 1e-5f);

    // Goes off the mesh once more, so that the next pick is again an entry and differs from the
    // last one in the pressure type.
    At(60, 15);
    S.Pressure = 4;
    At(35, 15);
    EXPECT_EQ(S.Entered.size(), 2u) << "pressure types 4 and 5 keep the stroke";
    S.Left = false;
    EXPECT_FALSE(At(60, 15).Hit) << "button up: no plane";
}

// Invalid cell boxes are refreshed only once the geometry is known to have changed.
TEST_F(FramePick, CellBoxesRefreshOnlyAfterGeometryChanged) {
    PolyMesh::GeoChanged = false;
    // A box nowhere near the grid: while it is in use the ray cannot reach a face, so a hit proves
    // that the boxes were worked out again.
    const AABoundBox Far{{90, 90, 90}, {91, 91, 91}};
    for (int i = 0; i < m.CellBoxes.elem_count(); i++) *m.CellBoxes.elem(i) = {Far, 0};
    for (int i = 0; i < m.CoarseCellBoxes.elem_count(); i++) *m.CoarseCellBoxes.elem(i) = {Far, 0};
    EXPECT_FALSE(At(15, 15).Hit) << "stale boxes kept";
    EXPECT_EQ(m.CellBoxes.elem(0)->Box.Min, Far.Min);
    PolyMesh::GeoChanged = true;
    EXPECT_TRUE(At(15, 15).Hit);
    EXPECT_EQ(m.CellBoxes.elem(0)->Valid, 1);
}

TEST_F(FramePick, Jitter) {
    struct Row {
        const char *Why;
        bool Left, Disable, PrevHit, ByPressure;
        bool Moves;
    };
    const Row Rows[] = {
        {"drawing", true, false, true, false, true},
        {"button up", false, false, true, false, false},
        {"the tool disables pen modifiers", true, true, true, false, false},
        {"no previous hit", true, false, false, false, false},
        {"by pressure, no pressure", true, false, true, true, false},
    };
    for (const Row &r : Rows) {
        bool Moved = false;
        // The offset is random, so one still frame proves nothing. A row that should move needs
        // one shifted pick in twenty, and a row that should not must stay put in all of them.
        for (int i = 0; i < 20; i++) {
            Install();
            // Jitter is a share of the radius: 0.5 of ten pixels bounds the shift at 5.
            S.Jitter = 0.5f;
            S.Radius = 1; // ten pixels on screen
            // Zero pressure may silence the jitter only in the row that goes by pressure; the
            // first row has to move in spite of it.
            S.RealPressure = 0;
            S.Left = r.Left;
            S.Disable = r.Disable;
            S.JitterByPressure = r.ByPressure;
            // Set again on each turn, since the pick before has overwritten the record.
            m.LastPick.Hit = r.PrevHit;
            m.LastPick.OnPlane = true; // no plane path
            const SurfacePick p = At(20, 20);
            const float d = cVec2(p.ScreenX - 20, p.ScreenY - 20).Length();
            EXPECT_LT(d, 5.0f) << r.Why;
            Moved |= d > 0;
        }
        EXPECT_EQ(Moved, r.Moves) << r.Why;
    }
}

TEST_F(FramePick, SnapsTo3DGridHitOrNot) {
    S.Snap = true;
    // The hit at (1.4, 2.6, 0) rounds to (1, 3, 0).
    SurfacePick p = At(14, 26);
    ASSERT_EQ(S.Snapped.size(), 1u);
    EXPECT_EQ(p.Point, cVec3(1, 3, 0));
    p = At(90, 90);
    EXPECT_FALSE(p.Hit);
    EXPECT_EQ(S.Snapped.size(), 2u) << "a miss snaps the kept point too";
    EXPECT_EQ(S.RChanges, 2);
}
