// The UV tool's mouse and key handlers on small grids, with the overlay's results (the pick,
// the selected edge chain, the cursor entry of the polygon) set by hand: polygon building and
// its closing test, quads and quad strips, seeds and seams with their mirrors, erasing, right
// drags with the weld, loose points and the key table.
#include "app/render/PlatformShims.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/UVUndo.h"
#include "app/retopo/UVView.h"
#include "app/scene/UndoMaster.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "comms/core/cCoreHooks.h"
#include "comms/platform/cInput.h"
#include "tests/app/retopo/MeshInvariants.h"
#include "tests/app/retopo/MeshQueries.h"
#include "tests/app/retopo/PickFixture.h"
#include "tests/app/retopo/Shapes.h"
#include "tests/app/retopo/StrokeShapes.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using comms::cVec3;
using meshwalk::EdgeKey;
using namespace retopotest;

namespace {

// The retopology tool's answers the UV tool leaves to it.
class HandledTool : public UV_map_Tool {
public:
    bool Additive = false, FreeVerts = false, Caps = false;
    int Stepped = 0, Menus = 0;
    bool AllowAdditiveSelection() override { return Additive; }
    bool AllowAddFreeVerts() override { return FreeVerts; }
    bool AllowCapHoles() override { return Caps; }
    bool AllowSelVerts() override { return Additive || UV_map_Tool::AllowSelVerts(); }
    int NextMode(int Step) override {
        Stepped = Step;
        return 1;
    }
    void ShowToolMenu() override { Menus++; }
};

uv_NewVert FreeAt(const cVec3 &p) {
    uv_NewVert e;
    e.pos = p;
    return e;
}

uv_NewVert VertAt(const cVec3 &p, int v) {
    uv_NewVert e = FreeAt(p);
    e.vertex = v;
    return e;
}

uv_NewVert EdgeAt(const cVec3 &p, int a, int b) {
    uv_NewVert e = FreeAt(p);
    e.edgeA = a;
    e.edgeB = b;
    return e;
}

class Handlers : public PickView {
protected:
    static void SetUpTestSuite() {
        static pelmtest::TempDir Home;
        cMain_WorkPath = Home.Path().c_str();
        ForgetSafeUserFolders();
        SetTempFileFolder(Home.Path().c_str());
        UndoMaster::ResetFolder();
        RetopoUndo_InstallHooks();
        UndoMaster::Init();
        InitWinCodes();
    }
    void SetUp() override {
        PickView::SetUp();
        UndoMaster::RemoveAllFromDisk();
        rtpHandler = nullptr;
        UV_map_Tool::LastActive = &T;
        BasicTool::Pick = BasicPickInfo{};
        KeptMouse = comms::cInput_MousePos;
        comms::cInput::Init(); // its first call lets every key and button go
        Keys(false, false);
        T.EdgeExtrudeMethod = 1;
    }
    void TearDown() override {
        Keys(false, false);
        comms::cInput_MouseState = {};
        comms::cInput_MousePos = KeptMouse;
        BasicTool::Pick = BasicPickInfo{};
        UndoMaster::RemoveAllFromDisk();
        T.Mesh.Clear();
        UV_map_Tool::LastActive = nullptr;
        PickView::TearDown();
    }
    static void Keys(bool Ctrl, bool Shift) {
        comms::cInput_KeyboardState.KeyDown[comms::cInput::Control] = Ctrl;
        comms::cInput_KeyboardState.KeyDown[comms::cInput::Shift] = Shift;
    }
    void SurfaceAt(const cVec3 &p) {
        BasicTool::Pick.Picked = true;
        BasicTool::Pick.Point = p;
        PenAt(p, true);
    }
    // The cursor over world (x, y): without a viewer the cursor's y from the bottom is minus
    // the mouse's y.
    void CursorAt(float x, float y) { comms::cInput_MousePos = comms::cVec2(float(SX(x)), -float(SY(y))); }
    // The cursor over world (x, y) as the program reports it, y downward like the projections
    // (with no viewer its height is 0, so the reported y is minus the stored one).
    void CursorDownAt(float x, float y) { comms::cInput_MousePos = comms::cVec2(float(SX(x)), -(100.0f - y)); }
    // A press of the left button with the polygon's cursor entry at p, as the overlay leaves it.
    bool PressAt(const uv_NewVert &p) {
        if (T.NewPoly.Count() == 0) {
            T.NewPoly.Add(p);
        } else {
            T.NewPoly[T.NewPoly.Count() - 1] = p;
        }
        SurfaceAt(p.pos);
        return T.OnLMB_Down();
    }
    std::vector<int> PolyVerts() {
        std::vector<int> r;
        for (int i = 0; i < T.NewPoly.Count(); i++) {
            r.push_back(T.NewPoly[i].vertex);
        }
        return r;
    }
    std::vector<std::vector<unsigned int>> Faces() {
        std::vector<std::vector<unsigned int>> r;
        for (unsigned int f : meshq::UsedFaces(M)) {
            std::vector<unsigned int> c = meshq::Corners(M, f);
            std::rotate(c.begin(), std::min_element(c.begin(), c.end()), c.end());
            r.push_back(c);
        }
        std::sort(r.begin(), r.end());
        return r;
    }
    HandledTool T;
    ClusteredMesh &M = T.Mesh;
    comms::cVec2 KeptMouse{0, 0};
    meshq::NoSnap Off;
};

// ---- building polygons (mode 3)

TEST_F(Handlers, Mode3ClosesOnItsFirstPointAndCutsAlongAPolyline) {
    struct Row {
        const char *Why;
        bool Grid;
        std::vector<uv_NewVert> Presses; // the cursor entry at each press
        int Faces;                       // faces with a loop afterwards
        std::vector<int> Poly;           // NewPoly's vertices afterwards
    } Rows[] = {
        {"three points and the first again make a triangle",
         false,
         {FreeAt({0, 0, 0}), FreeAt({10, 0, 0}), FreeAt({0, 10, 0}), FreeAt({0, 0, 0})},
         1,
         {}},
        {"a cut between two edge points of one face goes on from its end",
         true,
         {EdgeAt({5, 0, 0}, 0, 1), EdgeAt({5, 10, 0}, 3, 4)},
         3,
         {7, 7}},
        {"two corners of one face are cut along the diagonal",
         true,
         {VertAt({0, 0, 0}, 0), VertAt({10, 10, 0}, 4)},
         3,
         {}},
    };
    for (const Row &r : Rows) {
        M.Clear();
        M.Layers.Add(new RetopoGroup);
        if (r.Grid) {
            Load(M, Grid(2, 1, 10.0f));
        }
        T.UV_WorkMode = 3;
        T.NewPoly.Clear();
        for (const uv_NewVert &p : r.Presses) {
            EXPECT_TRUE(PressAt(p)) << r.Why;
        }
        EXPECT_EQ(int(meshq::UsedFaces(M).size()), r.Faces) << r.Why;
        EXPECT_EQ(PolyVerts(), r.Poly) << r.Why;
        EXPECT_EQ(CheckMeshInvariants(M), "") << r.Why;
    }
}

TEST_F(Handlers, ARefusedCutLeavesTheMeshByteIdenticalAndThePointsAsPlaced) {
    Load(M, Grid(2, 1, 10.0f));
    T.UV_WorkMode = 3;
    const std::string Before = Stored(M);
    // From the bottom of face 0 to the right side of face 1: no face holds both.
    ASSERT_TRUE(PressAt(EdgeAt({5, 0, 0}, 0, 1)));
    ASSERT_TRUE(PressAt(EdgeAt({20, 5, 0}, 2, 5)));
    EXPECT_EQ(Stored(M), Before) << "the splits are taken back";
    ASSERT_EQ(T.NewPoly.Count(), 3) << "the point is fixed and a cursor entry follows";
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(T.NewPoly[i].vertex, -1) << i << ": no entry names a vertex the undo took away";
    }
    EXPECT_EQ(T.NewPoly[1].edgeA, 2);
    EXPECT_EQ(T.NewPoly[1].pos, cVec3(20, 5, 0));
}

// From a free point back to a border vertex, the way round along the border closes it.
TEST_F(Handlers, Mode3ClosesAlongABorderPath) {
    Load(M, Grid(2, 1, 10.0f));
    T.UV_WorkMode = 3;
    uv_NewVert v0 = FreeAt(M.Verts[0]), v2 = FreeAt(M.Verts[2]);
    v0.vertex = 0, v2.vertex = 2;
    ASSERT_TRUE(PressAt(v0));
    ASSERT_TRUE(PressAt(FreeAt({10, -10, 0})));
    ASSERT_TRUE(PressAt(v2));
    EXPECT_EQ(T.NewPoly.Count(), 0);
    const auto F = Faces();
    ASSERT_EQ(F.size(), 3u);
    EXPECT_TRUE(std::find(F.begin(), F.end(), std::vector<unsigned int>{0, 1, 2, 6}) != F.end() ||
                std::find(F.begin(), F.end(), std::vector<unsigned int>{0, 6, 2, 1}) != F.end());
    EXPECT_EQ(CheckMeshInvariants(M), "");
}

// ---- quads (mode 4)

// Three rows of quads with the middle one erased: a quad on the bottom row's top edge whose
// far side is free continues as a strip; one whose far side is the top row's border stops.
TEST_F(Handlers, Mode4ContinuesAStripFromAFreeFarSideAndStopsAtAnInteriorOne) {
    struct Row {
        const char *Why;
        int Far2, Far3; // vertices the far corners land on, -1 free
        bool Continues;
    } Rows[] = {{"free far side", -1, -1, true}, {"far side on the upper row", 5, 4, false}};
    for (const Row &r : Rows) {
        Load(M, Grid(1, 3, 10.0f));
        M.EraseFace(1);
        M.Cleanup(false);
        T.UV_WorkMode = 4;
        T.NewPoly.Clear();
        M.SelEdges.Clear();
        M.SelEdges.Add(DWORDS2{2, 3});
        SurfaceAt(cVec3(5, 10, 0));
        ASSERT_TRUE(T.OnDBL()) << r.Why << ": a double click acts as a press";
        ASSERT_EQ(PolyVerts(), (std::vector<int>{2, 3, 3, 2, 2})) << r.Why;
        // The overlay moves the far corners.
        T.NewPoly[2] = r.Far2 >= 0 ? FreeAt(M.Verts[r.Far2]) : FreeAt({10, 15, 0});
        T.NewPoly[3] = r.Far3 >= 0 ? FreeAt(M.Verts[r.Far3]) : FreeAt({0, 15, 0});
        T.NewPoly[2].vertex = r.Far2;
        T.NewPoly[3].vertex = r.Far3;
        const int Before = int(meshq::UsedFaces(M).size());
        ASSERT_TRUE(T.OnLMB_Down()) << r.Why;
        EXPECT_EQ(int(meshq::UsedFaces(M).size()), Before + 1) << r.Why;
        if (r.Continues) {
            ASSERT_EQ(T.NewPoly.Count(), 5) << r.Why;
            const int a = T.NewPoly[0].vertex, b = T.NewPoly[1].vertex;
            EXPECT_EQ(M.Verts[a], cVec3(0, 15, 0)) << r.Why;
            EXPECT_EQ(M.Verts[b], cVec3(10, 15, 0)) << r.Why;
            EXPECT_EQ(T.NewPoly[4].vertex, a) << r.Why;
            EXPECT_EQ(M.EdgeFaces.size(EdgeKey(unsigned(a), unsigned(b))), 1) << r.Why;
        } else {
            EXPECT_EQ(T.NewPoly.Count(), 0) << r.Why;
            EXPECT_EQ(M.EdgeFaces.size(DWORDS2{4, 5}), 2) << r.Why;
        }
        EXPECT_EQ(CheckMeshInvariants(M), "") << r.Why;
    }
}

TEST_F(Handlers, TwoPointQuadsFixOneCornerFirst) {
    Load(M, Grid(1, 1, 10.0f));
    T.UV_WorkMode = 4;
    T.EdgeExtrudeMethod = 3;
    M.SelEdges.Add(DWORDS2{2, 3});
    SurfaceAt(cVec3(5, 10, 0));
    ASSERT_TRUE(T.OnLMB_Down());
    T.NewPoly[2] = FreeAt({10, 20, 0});
    T.NewPoly[3] = FreeAt({0, 20, 0});
    ASSERT_TRUE(T.OnLMB_Down());
    EXPECT_EQ(T.QuadSide, 1);
    EXPECT_EQ(meshq::UsedFaces(M).size(), 1u) << "the first press fixes one far corner only";
    ASSERT_TRUE(T.OnLMB_Down());
    EXPECT_EQ(T.QuadSide, 0);
    EXPECT_EQ(meshq::UsedFaces(M).size(), 2u);
}

// ---- seeds and seams (modes 0 and 1), mirrored in x

TEST_F(Handlers, UVModesToggleSeedsAndSeamChainsWithTheirMirrors) {
    Load(M, Grid(2, 1, 10.0f, cVec3(-10, 0, 0)));
    GeneralPen::SymmetryMask = 1;
    // Mode 0: the face under the cursor and its mirror become seeds, then stop being seeds.
    T.UV_WorkMode = 0;
    CursorAt(-5, 5);
    M.Hover = PickResult{};
    M.Hover.Face = 0;
    ASSERT_TRUE(T.OnLMB_Down());
    ASSERT_EQ(M.IslandSeeds, 2);
    EXPECT_EQ(M.Islands[0].seedFace, 0);
    EXPECT_EQ(M.Islands[1].seedFace, 1);
    ASSERT_TRUE(T.OnLMB_Down());
    EXPECT_EQ(M.IslandSeeds, 0);

    // Mode 1: the bottom left edge (its mirror is found along the loops' direction); the picked
    // chain is applied again together with the mirrored chain (which holds mirrors in turn).
    T.UV_WorkMode = 1;
    const int KeptWidth = UV_map_Tool::EdgesWidth;
    UV_map_Tool::EdgesWidth = 0;
    M.Hover = PickResult{};
    M.Hover.EdgeV1 = 0, M.Hover.EdgeV2 = 1;
    M.SelEdges.Clear();
    M.SelEdges.Add(DWORDS2{0, 1});
    ASSERT_TRUE(T.OnLMB_Down());
    EXPECT_GE(M.Seams.size(DWORDS2{0, 1}), 2);
    EXPECT_GE(M.Seams.size(DWORDS2{1, 2}), 1);
    EXPECT_EQ(M.Seams.size(DWORDS2{1, 4}), 0);
    // With Control the chains come off.
    Keys(true, false);
    M.SelEdges.Clear();
    M.SelEdges.Add(DWORDS2{0, 1});
    ASSERT_TRUE(T.OnLMB_Down());
    EXPECT_EQ(M.Seams.size(DWORDS2{0, 1}), 0);
    EXPECT_EQ(M.Seams.size(DWORDS2{1, 2}), 0);
    UV_map_Tool::EdgesWidth = KeptWidth;
}

// ---- erasing (mode 5)

TEST_F(Handlers, Mode5WithControlErasesTheConnectedPiece) {
    Load(M, Joined({Grid(2, 1, 10.0f), Grid(1, 1, 10.0f, cVec3(50, 0, 0))}));
    T.UV_WorkMode = 5;
    Keys(true, false);
    M.SelFaces.Add(1);
    M.ExpandConnectedSelFaces(); // the overlay's part with Control
    SurfaceAt(cVec3(15, 5, 0));
    EXPECT_FALSE(T.OnLMB_Down());
    EXPECT_EQ(Faces(), (std::vector<std::vector<unsigned int>>{{6, 7, 9, 8}}));
}

// ---- erasing and collapsing the selected edges (modes 9 and 10)

TEST_F(Handlers, ErasingOrCollapsingTheSelectedEdgesAnswersFalse) {
    const struct {
        const char *Why;
        int Mode;
        size_t Faces, Corners; // faces left, corners of the first
    } Rows[] = {{"the inner edge erased merges the quads", 9, 1, 4}, {"the inner edge collapsed", 10, 2, 3}};
    for (const auto &r : Rows) {
        Load(M, Grid(2, 1, 10.0f));
        T.UV_WorkMode = r.Mode;
        M.SelEdges.Add(DWORDS2{1, 4});
        SurfaceAt(cVec3(10, 5, 0));
        EXPECT_FALSE(T.OnLMB_Down()) << r.Why;
        const auto Used = meshq::UsedFaces(M);
        ASSERT_EQ(Used.size(), r.Faces) << r.Why;
        EXPECT_EQ(meshq::Corners(M, Used[0]).size(), r.Corners) << r.Why;
        EXPECT_EQ(CheckMeshInvariants(M), "") << r.Why;
    }
}

// ---- right drags and the weld (mode 6)

TEST_F(Handlers, ARightDragMovesThePickedVertexAndTheDropWeldsWithin8Pixels) {
    struct Row {
        float x, y; // where vertex 2 is dropped; vertex 1 (10, 0) is picked under it
        bool Welds;
    } Rows[] = {{14, 5, true}, {10, 9, false}, {25, 0, false}};
    for (const Row &r : Rows) {
        Load(M, Grid(2, 1, 10.0f));
        T.UV_WorkMode = 6;
        M.Hover = PickResult{};
        M.Hover.Vertex = 2;
        SurfaceAt(M.Verts[2]);
        CursorAt(20, 0);
        ASSERT_TRUE(T.OnRMB_Down());
        ASSERT_EQ(M.SelVerts.Count(), 1);
        comms::cInput_MouseState.Right = true;
        CursorDownAt(r.x, r.y);
        EXPECT_FALSE(T.OnMMove());
        EXPECT_NEAR((M.Verts[2] - cVec3(r.x, r.y, 0)).Length(), 0.0f, 1e-3f) << r.x;
        M.Hover.Vertex = 1; // the weld target the overlay finds while dragging
        comms::cInput_MouseState.Right = false;
        EXPECT_TRUE(T.OnRMB_Up()) << r.x;
        const size_t Corners = meshq::Corners(M, 1).size();
        EXPECT_EQ(Corners, r.Welds ? 3u : 4u) << r.x;
        EXPECT_EQ(CheckMeshInvariants(M), "") << r.x;
    }
}

// ---- loose points (mode 14)

TEST_F(Handlers, LoosePointsAreAddedAndDeleted) {
    M.Clear();
    M.Layers.Add(new RetopoGroup);
    T.UV_WorkMode = 14;
    T.FreeVerts = true;
    SurfaceAt(cVec3(3, 4, 0));
    T.OnLMB_Down();
    ASSERT_EQ(M.LooseVerts.Count(), 1);
    const unsigned int v = M.LooseVerts[0];
    EXPECT_EQ(M.Verts[int(v)], cVec3(3, 4, 0));
    M.Hover = PickResult{};
    M.Hover.Vertex = int(v);
    EXPECT_FALSE(T.OnKey(46));
    EXPECT_EQ(M.LooseVerts.Count(), 0);
    EXPECT_EQ(M.Verts[int(v)].x, 200000.0f);
    ASSERT_EQ(M.FreeVerts.Count(), 1);
    EXPECT_EQ(M.FreeVerts[0], v);
}

// ---- caps and faces from loose points (modes 15 and 14)

// A 3 x 3 grid without its middle face: a left press closes the hole with a fan round the
// surface point, with Shift by one face; so does a right release.
TEST_F(Handlers, CapsCloseTheNearestHole) {
    const struct {
        const char *Why;
        bool Shift, Right;
        size_t Faces;
    } Rows[] = {{"a fan round the point", false, false, 12}, {"one face with Shift", true, false, 9},
                {"one face on the right release", false, true, 9}};
    for (const auto &r : Rows) {
        Load(M, Grid(3, 3, 10.0f));
        M.EraseFace(4);
        M.Cleanup(false);
        T.UV_WorkMode = 15;
        T.Caps = true;
        Keys(false, r.Shift);
        SurfaceAt(cVec3(15, 15, 0));
        if (r.Right) {
            EXPECT_FALSE(T.OnRMB_Up()) << r.Why;
        } else {
            T.OnLMB_Down();
        }
        EXPECT_EQ(meshq::UsedFaces(M).size(), r.Faces) << r.Why;
        EXPECT_EQ(CheckMeshInvariants(M), "") << r.Why;
    }
}

TEST_F(Handlers, ARightPressMakesAFaceFromTheLoosePointsAroundTheCursor) {
    M.Clear();
    M.Layers.Add(new RetopoGroup);
    for (const cVec3 &p : {cVec3(0, 0, 0), cVec3(10, 0, 0), cVec3(10, 10, 0), cVec3(0, 10, 0)}) {
        M.LooseVerts.Add(M.GetNewVert(p, cVec3(0, 0, 1)));
    }
    M.UpdatePosVisibility();
    T.UV_WorkMode = 14;
    T.FreeVerts = true;
    M.Hover = PickResult{};
    SurfaceAt(cVec3(5, 5, 0));
    EXPECT_FALSE(T.OnRMB_Down());
    const auto Used = meshq::UsedFaces(M);
    ASSERT_EQ(Used.size(), 1u);
    EXPECT_EQ(meshq::Corners(M, Used[0]).size(), 4u);
    EXPECT_GT(M.GetFaceNormal(int(Used[0])).z, 0.0f);
    EXPECT_FALSE(T.Dragging);
}

TEST_F(Handlers, TheReleaseIsTakenOnlyInsideTheShownUVWindow) {
    BaseWidget Window;
    Window.ScreenX = 10, Window.ScreenY = 10, Window.Width = 100, Window.Height = 100;
    Window.Flags |= WidgetVisible;
    T.UVPreviewWindow = &Window;
    const int KeptX = Widgets::MouseX, KeptY = Widgets::MouseY;
    const struct {
        int x, y;
        bool Taken;
    } Rows[] = {{50, 50, true}, {110, 110, true}, {111, 50, false}};
    for (const auto &r : Rows) {
        Widgets::MouseX = r.x, Widgets::MouseY = r.y;
        EXPECT_EQ(T.OnLMB_Up(), r.Taken) << r.x << ", " << r.y;
    }
    Widgets::MouseX = KeptX, Widgets::MouseY = KeptY;
    T.UVPreviewWindow = nullptr;
}

// ---- keys

TEST_F(Handlers, FunctionKeysSwitchTheUVToolsModesOnly) {
    const struct {
        bool Retopo;
        int Key, Mode;
        bool Result;
    } Rows[] = {{false, 112, 0, true}, {false, 113, 1, true}, {false, 114, 2, true},
                {true, 112, 5, false},  {true, 114, 5, false}};
    for (const auto &r : Rows) {
        M.RetopoMode = r.Retopo;
        T.UV_WorkMode = 5;
        EXPECT_EQ(T.OnKey(char(r.Key)), r.Result) << r.Key;
        EXPECT_EQ(T.UV_WorkMode, r.Mode) << r.Key << (r.Retopo ? " retopology" : " uv");
    }
}

TEST_F(Handlers, DeleteAndBackspaceAnswerTrueWithNothingToDelete) {
    for (int Mode : {0, 1, 3, 5, 6, 9, 12, 13}) {
        for (int Key : {46, 8}) {
            Load(M, Grid(1, 1, 10.0f));
            T.UV_WorkMode = Mode;
            T.Additive = Mode == 13;
            const auto Before = Faces();
            EXPECT_TRUE(T.OnKey(char(Key))) << "mode " << Mode << " key " << Key;
            EXPECT_EQ(Faces(), Before) << "mode " << Mode << " key " << Key;
        }
    }
}

TEST_F(Handlers, KeysOfTheSecondStage) {
    Load(M, Grid(2, 1, 10.0f));
    // Up and Down step the retopology tool's mode unless Control or Shift is held.
    M.RetopoMode = true;
    T.UV_WorkMode = 6;
    EXPECT_TRUE(T.OnKey(38));
    EXPECT_EQ(T.Stepped, -1);
    EXPECT_TRUE(T.OnKey(40));
    EXPECT_EQ(T.Stepped, 1);
    Keys(false, true);
    T.Stepped = 0;
    EXPECT_FALSE(T.OnKey(38));
    EXPECT_EQ(T.Stepped, 0);
    // Control+D clears every selection; with Shift it does nothing.
    M.SelFaces.Add(0);
    M.SelVerts.Add(1);
    M.SelVertWeights.Add(1);
    M.SelEdges.Add(DWORDS2{0, 1});
    EXPECT_FALSE(T.OnKey(68));
    EXPECT_EQ(M.SelFaces.Count(), 1);
    Keys(true, false);
    EXPECT_TRUE(T.OnKey(68));
    EXPECT_EQ(M.SelFaces.Count() + M.SelVerts.Count() + M.SelVertWeights.Count() + M.SelEdges.Count(), 0);
    Keys(false, false);
    // Backspace and Escape in polygon building.
    T.UV_WorkMode = 3;
    T.NewPoly.Add(FreeAt({0, 0, 0}));
    T.NewPoly.Add(FreeAt({1, 0, 0}));
    T.QuadSide = 1;
    EXPECT_TRUE(T.OnKey(8));
    EXPECT_EQ(T.NewPoly.Count(), 1);
    EXPECT_TRUE(T.OnKey(27));
    EXPECT_EQ(T.NewPoly.Count(), 0);
    EXPECT_EQ(T.QuadSide, 0);
    // Insert divides the selected faces of mode 0 (UV tool).
    M.RetopoMode = false;
    T.UV_WorkMode = 0;
    M.SelFaces.Add(0);
    EXPECT_TRUE(T.OnKey(45));
    EXPECT_EQ(meshq::UsedFaces(M).size(), 5u);
    EXPECT_EQ(CheckMeshInvariants(M), "");
}

TEST_F(Handlers, TheUVViewsAResetsItsScaleAndShift) {
    BaseWidget Window;
    Window.ScreenX = 10, Window.ScreenY = 10, Window.Width = 100, Window.Height = 100;
    T.UVPreviewWindow = &Window;
    const comms::cVec2 KeptShift = UV_Shift;
    const float KeptScale = UV_scale;
    const int KeptX = Widgets::MouseX, KeptY = Widgets::MouseY;
    T.UV_WorkMode = 1;
    UV_scale = 3, UV_Shift = comms::cVec2(0.2f, 0.1f);
    Widgets::MouseX = 200, Widgets::MouseY = 50;
    EXPECT_FALSE(T.OnKey(65)) << "outside the view";
    EXPECT_EQ(UV_scale, 3.0f);
    Widgets::MouseX = 50;
    EXPECT_TRUE(T.OnKey(65));
    EXPECT_EQ(UV_scale, 1.0f);
    EXPECT_EQ(UV_Shift, comms::cVec2(0, 0));
    // With Shift the view frames the selection's UV rectangle; with nothing selected it stays.
    Keys(false, true);
    UV_scale = 3, UV_Shift = comms::cVec2(0.2f, 0.1f);
    EXPECT_TRUE(T.OnKey(65));
    EXPECT_EQ(UV_scale, 3.0f);
    T.Mesh.UVVerts.Add(uv_vertexx{0, 0, 0.2f, 0.1f});
    T.Mesh.UVVerts.Add(uv_vertexx{0, 0, 0.6f, 0.3f});
    T.Mesh.SelUVVerts.Add(0u);
    T.Mesh.SelUVVerts.Add(1u);
    EXPECT_TRUE(T.OnKey(65));
    EXPECT_FLOAT_EQ(UV_scale, 2.5f);
    EXPECT_NEAR(UV_Shift.x, -0.1f, 1e-6f);
    EXPECT_NEAR(UV_Shift.y, -0.3f, 1e-6f);
    Keys(false, false);
    UV_Shift = KeptShift, UV_scale = KeptScale;
    Widgets::MouseX = KeptX, Widgets::MouseY = KeptY;
    T.UVPreviewWindow = nullptr;
}

// ---- select and operate (mode 13)

TEST_F(Handlers, BrushSelectionRunsWhileTheLeftButtonIsHeld) {
    Load(M, Grid(2, 1, 10.0f));
    T.UV_WorkMode = 13;
    T.Additive = true;
    T.TweakVerts = true;
    GeneralPen::PenRadius = 3;
    M.Hover = PickResult{};
    M.Hover.Vertex = 0;
    SurfaceAt(M.Verts[0]);
    ASSERT_TRUE(T.OnLMB_Down());
    EXPECT_TRUE(T.BrushSelecting);
    EXPECT_EQ(M.SelVerts.Count(), 1);
    comms::cInput_MouseState.Left = true;
    Keys(false, true);
    M.Hover.Vertex = 1;
    SurfaceAt(M.Verts[1]);
    EXPECT_TRUE(T.OnMMove());
    EXPECT_EQ(M.SelVerts.Count(), 2) << "Shift adds";
    comms::cInput_MouseState.Left = false;
    EXPECT_FALSE(T.OnMMove());
    EXPECT_FALSE(T.BrushSelecting);
    // Away from the surface with nothing dragged, a right release of the retopology tool opens
    // its menu.
    M.RetopoMode = true;
    BasicTool::Pick.Picked = false;
    EXPECT_FALSE(T.OnRMB_Up());
    EXPECT_EQ(T.Menus, 1);
}

// Stroke mode: a left drag on the surface draws a freehand stroke that the release finishes;
// Control-clicks with Control-moves draw a spline; Enter turns crossing strokes into faces and
// removes them; a press off the surface drags a slice line that the release cuts (here across
// nothing).
TEST_F(Handlers, StrokeModeDrawsStrokesSlicesAndBuildsFaces) {
    meshq::NoSnap Off;
    T.UV_WorkMode = 12;
    M.Hover = PickResult{};
    DrawnLines &L = T.Lines;
    L.Clear();
    L.startNew = 1;
    SurfaceAt(cVec3(0, 0, 0));
    ASSERT_FALSE(T.OnLMB_Down());
    comms::cInput_MouseState.Left = true;
    for (int i = 1; i <= 8; i++) {
        SurfaceAt(cVec3(4.0f * float(i), 0, 0));
        T.OnMMove();
    }
    comms::cInput_MouseState.Left = false;
    T.OnLMB_Up();
    ASSERT_EQ(L.strokes.Count(), 1);
    EXPECT_EQ(L.strokes[0]->finished, 1);
    EXPECT_EQ(L.strokes[0]->spline, 1) << "more than five drawn points";
    EXPECT_EQ(L.startNew, 1);

    // A spline across the first stroke, drawn with Control held.
    Keys(true, false);
    const cVec3 Spline[] = {{16, -10, 0}, {16, 10, 0}};
    SurfaceAt(Spline[0]);
    T.OnLMB_Down();
    T.OnLMB_Up();
    for (const cVec3 &p : Spline) {
        SurfaceAt(p);
        T.OnMMove();
        T.OnLMB_Down();
        T.OnLMB_Up();
    }
    Keys(false, false);
    SurfaceAt(cVec3(16, 10, 0));
    T.OnLMB_Up();
    ASSERT_EQ(L.strokes.Count(), 2);
    EXPECT_EQ(L.strokes[1]->spline, 1);
    EXPECT_EQ(L.strokes[1]->finished, 1);

    // Two more strokes close a cell; Enter makes its quad and removes the strokes.
    L.strokes.Add(retopotest::LineStroke(cVec3(0, 6, 0), cVec3(32, 6, 0), 1.0f));
    L.strokes.Add(retopotest::LineStroke(cVec3(24, -10, 0), cVec3(24, 10, 0), 1.0f));
    T.OnKey(13);
    EXPECT_EQ(L.strokes.Count(), 0);
    EXPECT_EQ(meshq::UsedFaces(M).size(), 1u);

    // A slice off the surface over empty space: no stroke, the slice ends.
    BasicTool::Pick.Picked = false;
    PMS.LastPick.Hit = false;
    CursorAt(-50, 0);
    T.OnLMB_Down();
    EXPECT_TRUE(T.DrawingSlice);
    EXPECT_EQ(L.dragging, 1);
    CursorAt(50, 0);
    T.OnLMB_Up();
    EXPECT_FALSE(T.DrawingSlice);
    EXPECT_EQ(L.dragging, 0);
    EXPECT_EQ(L.strokes.Count(), 0);
}

} // namespace
