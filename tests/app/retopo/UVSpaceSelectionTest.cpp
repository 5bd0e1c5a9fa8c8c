// UV-space picking, clicks, double clicks, loops and rings, conversions and transforms of the
// selection, and the UV commands on chains, inversion, turns and UV sets, on a 4 x 3 grid of
// quads in the unit square.
#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/render/IRenderSystem.h"
#include "app/retopo/UVUndo.h"
#include "app/retopo/UVView.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/scene/PaintMeshUndo.h"
#include "app/scene/UndoMaster.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/AskAboutUVset.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "app/ui/TextManager.h"
#include "app/tools/BasicPenShape.h"
#include "comms/platform/cInput.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/app/retopo/MeshInvariants.h"
#include "tests/support/TestUtil.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using comms::cVec2;
using comms::cVec3;
using retopotest::AddFace;

namespace {

// Checks the UV-space picks, clicks, conversions and commands of a UV tool and its mesh by calling
// them directly, with no event loop in between. The fixture builds one connected grid whose UV
// indices equal its vertex indices, and each fixture test switches on the element modes it needs,
// sets the modifier keys, acts at a UV position and reads the selection lists, the UVs or the undo
// level. The pen settings, key state, undo folder and paint mesh are global, so setup and teardown
// put them back. The last test stands apart and compares two ways of picking on a larger mesh of
// its own.
void Keys(bool Shift, bool Ctrl) {
    comms::cInput::Init();
    comms::cInput_KeyboardState.KeyDown[comms::cInput::Shift] = Shift;
    comms::cInput_KeyboardState.KeyDown[comms::cInput::Control] = Ctrl;
}

// Grid vertex (i, j), i = 0..4 along u, j = 0..3 along v, at (0.1 + 0.2 i, 0.1 + 0.2 j).
unsigned G(int i, int j) { return unsigned(j * 5 + i); }

// Puts the lower index first so that one edge has one key, whichever way it is walked: E(6, 1) and
// E(1, 6) both give {1, 6}. Selections and seams are compared and looked up by this exact pair.
DWORDS2 E(unsigned a, unsigned b) { return a < b ? DWORDS2{a, b} : DWORDS2{b, a}; }

// Holds 20 vertices, 12 quads and 31 edges. Tests may change the mesh freely, since SetUp clears
// and rebuilds it each time, but a global they touch has to be restored in TearDown or by the test
// itself.
class UVSelection : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static, so the folder outlives this function: the work path and the temporary path set
        // below keep pointing into it while the tests write undo records.
        static pelmtest::TempDir Home;
        cMain_WorkPath = Home.Path().c_str();
        ForgetSafeUserFolders();
        SetTempFileFolder(Home.Path().c_str());
        UndoMaster::ResetFolder();
        UndoMaster_InstallHooks();
        PaintMeshUndo_InstallHooks();
        RetopoUndo_InstallHooks();
        UndoMaster::Init();
    }
    void SetUp() override {
        InitWinCodes();
        Keys(false, false);
        UndoMaster::RemoveAllFromDisk();
        // Kept for TearDown, because both settings are statics that would otherwise leak into
        // later tests. Picking answers nothing while SelectionMode is 1, so a leaked value would
        // make unrelated tests fail.
        SavedMode = GeneralPen::SelectionMode, SavedSymm = GeneralPen::SymmetryMask;
        GeneralPen::SelectionMode = 0;
        GeneralPen::SymmetryMask = 0;
        // Points a static at a member of this fixture, so TearDown has to set it back to null
        // before T is destroyed.
        UV_map_Tool::LastActive = &T;
        T.Activated = true;
        // With every element kind off, a test names the one it wants, and a click cannot take
        // vertices in a test about edges.
        T.uvVerts = T.uvEdges = T.uvFaces = T.uvBody = false;
        T.uvSelect = true;
        ClusteredMesh &M = T.Mesh;
        M.Clear();
        M.Layers.Add(new RetopoGroup);
        // The row loop is outside so that the running index matches G: vertex (3, 2) is the
        // fourteenth added, index 13, at UV (0.7, 0.5). Swapping the loops would break every G
        // used below.
        for (int j = 0; j < 4; j++) {
            for (int i = 0; i < 5; i++) {
                const float u = 0.1f + 0.2f * float(i), v = 0.1f + 0.2f * float(j);
                M.GetNewVert(cVec3(u, v, 0), cVec3(0, 0, 1));
                M.UVVerts.Add(uv_vertexx{G(i, j), 0, u, v});
            }
        }
        // Face f is j * 4 + i, with its corners counterclockwise from the lower left. Face 5, for
        // example, is i = 1, j = 1 with corners 6, 7, 12, 11.
        for (int j = 0; j < 3; j++) {
            for (int i = 0; i < 4; i++) {
                const unsigned a = G(i, j), b = G(i + 1, j), c = G(i + 1, j + 1), d = G(i, j + 1);
                // The same four indices serve as mesh corners and as UV corners, so the UV layout
                // has no cuts and the whole grid is one island.
                AddFace(M, {a, b, c, d}, {a, b, c, d});
            }
        }
        M.CreateTopoLists();
        UVSelection_InstallHooks();
    }
    void TearDown() override {
        Keys(false, false);
        GeneralPen::SelectionMode = SavedMode, GeneralPen::SymmetryMask = SavedSymm;
        UV_map_Tool::LastActive = nullptr;
        UVViewServices::ResetAll();
        UndoMaster::RemoveAllFromDisk();
        // Some tests fill the global paint mesh with faces, render targets and UV sets, and this
        // drops them before the next test.
        PMS.Clear(true);
    }
    // A loose UV vertex of the set (no face uses it).
    unsigned Loose(float u, float v) {
        // The mesh vertex has to come first, because the UV vertex refers to it as the last one in
        // Verts. The first call after SetUp returns UV index 20.
        T.Mesh.GetNewVert(cVec3(u, v, 0), cVec3(0, 0, 1));
        return unsigned(T.Mesh.UVVerts.Add(uv_vertexx{unsigned(T.Mesh.Verts.Count() - 1), 0, u, v}));
    }
    // Sorts a copy, so a comparison checks which elements are selected and not the order in which
    // they were added.
    std::vector<unsigned> Sorted(const DynArray<unsigned> &A) {
        std::vector<unsigned> r(A.ToPtr(), A.ToPtr() + A.Count());
        std::sort(r.begin(), r.end());
        return r;
    }
    UV_map_Tool T;
    int SavedMode = 0, SavedSymm = 0;
};

// ---- picking

TEST_F(UVSelection, PicksByDistance) {
    // 0.875, 0.9375 and their middle 0.90625 are exact in binary, so the tie row really has two
    // equal distances of 0.03125. With decimal steps such as 0.9 rounding could decide the winner.
    const unsigned a = Loose(0.875f, 0.95f), b = Loose(0.9375f, 0.95f);
    // Vert -1 and the pair {~0u, ~0u} mean no hit. The two rows beside the loose vertices expect
    // no edge because the nearest one, the top border at v = 0.7, is 0.25 away.
    struct Row {
        cVec2 At;
        int Vert;
        DWORDS2 Edge;
        const char *Why;
    } Rows[] = {
        {{0.1f, 0.04f}, -1, E(G(0, 0), G(1, 0)), "0.06 below the corner vertex, the first of two edges"},
        {{0.90625f, 0.95f}, int(a), {~0u, ~0u}, "a tie takes the lower index"},
        {{0.91f, 0.95f}, int(b), {~0u, ~0u}, "the nearer of two"},
        {{0.2f, 0.01f}, -1, E(G(0, 0), G(1, 0)), "0.09 below the bottom edge"},
        {{0.2f, -0.01f}, -1, {~0u, ~0u}, "0.11 below it"},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(T.Mesh.GetNearVert(r.At), r.Vert) << r.Why;
        EXPECT_EQ(T.Mesh.GetNearEdge(r.At), r.Edge) << r.Why;
    }
    // Face 1 covers u 0.3 to 0.5 and v 0.1 to 0.3. The next point is its exact centre, which lies
    // on the diagonal shared by the two triangles of the fan and counts for neither; the third
    // lies below the grid.
    EXPECT_EQ(T.Mesh.GetNearFace(cVec2(0.45f, 0.2f)), 1);
    EXPECT_EQ(T.Mesh.GetNearFace(cVec2(0.4f, 0.2f)), -1) << "on the fan's diagonal";
    EXPECT_EQ(T.Mesh.GetNearFace(cVec2(0.45f, 0.05f)), -1);
    // While a selection shape is drawn nothing is picked.
    GeneralPen::SelectionMode = 1;
    // This point is just 0.0025 from vertex b and the next one hit face 1 above, so the -1 answers
    // come from the selection mode and not from distance.
    EXPECT_EQ(T.Mesh.GetNearVert(cVec2(0.94f, 0.95f)), -1);
    EXPECT_EQ(T.Mesh.GetNearFace(cVec2(0.45f, 0.2f)), -1);
}

TEST_F(UVSelection, TheTweakPickTakesAnEdgeOnlyAwayFromItsEnds) {
    // The foot is the position along the edge from 0 to 1: for the bottom edge, u = 0.2 gives (0.2
    // - 0.1) / 0.2 = 0.5 and u = 0.12 gives 0.1. The second point is also about 0.054 from the
    // corner, too far for the vertex, so nothing is found. In the fourth row the face centre is
    // 0.028 away and the nearest edge 0.08; in the fifth the edge is 0.02 away and the centre
    // 0.08.
    struct Row {
        cVec2 At;
        bool Found;
        int Vert, Face, V1, V2;
        const char *Why;
    } Rows[] = {
        {{0.2f, 0.05f}, true, -1, -1, int(G(0, 0)), int(G(1, 0)), "foot 0.5, 0.05 off"},
        {{0.12f, 0.05f}, false, -1, -1, -1, -1, "foot 0.1: never the edge"},
        {{0.1f, 0.08f}, true, int(G(0, 0)), -1, -1, -1, "a vertex"},
        {{0.22f, 0.18f}, true, -1, 0, -1, -1, "a face centre nearer than any edge"},
        {{0.2f, 0.12f}, true, -1, -1, int(G(0, 0)), int(G(1, 0)), "inside, the edge nearer than the centre"},
    };
    for (const Row &r : Rows) {
        // A fresh result for each row, so a hit from the row before cannot pass for an answer of
        // this one.
        PickResult p;
        EXPECT_EQ(T.Mesh.GetNearSomething(r.At, p), r.Found) << r.Why;
        EXPECT_EQ(p.Vertex, r.Vert) << r.Why;
        EXPECT_EQ(p.Face, r.Face) << r.Why;
        EXPECT_EQ(p.EdgeV1, r.V1) << r.Why;
        EXPECT_EQ(p.EdgeV2, r.V2) << r.Why;
    }
}

TEST_F(UVSelection, SelectionRectangleSpansTheSelection) {
    float r[4];
    T.Mesh.GetSelUvRect(r);
    // The last two numbers are a width and a height. An empty selection gives a width of minus
    // infinity, which a caller has to test before dividing by it or framing a view.
    EXPECT_TRUE(std::isinf(r[2]) && r[2] < 0) << "nothing selected";
    T.Mesh.SelFaces.Add(0);
    // Faces and vertices count together: face 0 gives the low corner (0.1, 0.1) and vertex 19 the
    // high corner (0.9, 0.7), hence the size 0.8 by 0.6.
    T.Mesh.SelUVVerts.Add(G(4, 3));
    T.Mesh.GetSelUvRect(r);
    EXPECT_FLOAT_EQ(r[0], 0.1f);
    EXPECT_FLOAT_EQ(r[1], 0.1f);
    EXPECT_FLOAT_EQ(r[2], 0.8f);
    EXPECT_FLOAT_EQ(r[3], 0.6f);
}

// ---- clicks

TEST_F(UVSelection, ShiftKeepsControlRemovesAPlainClickReplaces) {
    T.uvVerts = true;
    const cVec2 p0(0.1f, 0.1f), p1(0.3f, 0.1f), p2(0.5f, 0.1f);
    T.Mesh.OnUV_Sel(p0.x, p0.y, true);
    // The rows build on each other and cannot be reordered. From {0}, Shift adds 1 to give {0, 1},
    // Control takes 0 away to leave {1}, and the plain click replaces that with {2}.
    struct Row {
        bool Shift, Ctrl;
        cVec2 At;
        std::vector<unsigned> Then;
    } Rows[] = {
        {true, false, p1, {G(0, 0), G(1, 0)}},
        {false, true, p0, {G(1, 0)}},
        {false, false, p2, {G(2, 0)}},
    };
    for (const Row &r : Rows) {
        Keys(r.Shift, r.Ctrl);
        EXPECT_TRUE(T.Mesh.OnUV_Sel(r.At.x, r.At.y, true));
        EXPECT_EQ(Sorted(T.Mesh.SelUVVerts), r.Then);
    }
    // A painted drag only adds.
    Keys(false, false);
    // The last argument is false for a drag. With the same keys a press would have left just
    // vertex 0, while the drag keeps vertex 2 as well.
    T.Mesh.OnUV_Sel(p0.x, p0.y, false);
    EXPECT_EQ(Sorted(T.Mesh.SelUVVerts), (std::vector<unsigned>{G(0, 0), G(2, 0)}));
}

TEST_F(UVSelection, AnIslandClickTakesTheWholeIslandAndAPressWritesOneRecord) {
    T.uvBody = true;
    // Read before the press, so the check is on growth by exactly one record, however many the
    // earlier tests left behind.
    const int Level = UndoMaster::UndoLevel;
    T.Mesh.OnUV_LMB(0.25f, 0.15f);
    EXPECT_EQ(UndoMaster::UndoLevel, Level + 1);
    EXPECT_EQ(T.Mesh.SelFaces.Count(), 12);
}

// ---- loops and rings

TEST_F(UVSelection, RingsStopAtTheSelectionUnlessControlIsHeld) {
    T.uvEdges = true;
    // The vertical edges of the bottom row of quads; the one at i = 3 is selected.
    const DWORDS2 Ring[5] = {E(G(0, 0), G(0, 1)), E(G(1, 0), G(1, 1)), E(G(2, 0), G(2, 1)), E(G(3, 0), G(3, 1)),
                             E(G(4, 0), G(4, 1))};
    T.Mesh.SelUVEdges.Add(Ring[3]);
    Keys(true, false);
    // The click is on the middle of the left border's lowest edge. Shift keeps the edge at i = 3,
    // and the walk adds those at i = 0, 1 and 2, which makes four.
    EXPECT_TRUE(T.Mesh.OnMMB_DBL(0.1f, 0.2f));
    EXPECT_EQ(T.Mesh.SelUVEdges.Count(), 4) << "the walk from i = 0 stops at i = 3";
    // The count alone does not show which edges were taken, so the one beyond the stop is looked
    // for by its key.
    bool Has4 = false;
    for (int i = 0; i < T.Mesh.SelUVEdges.Count(); i++) {
        Has4 = Has4 || T.Mesh.SelUVEdges[i] == Ring[4];
    }
    EXPECT_FALSE(Has4);
    Keys(true, true);
    // With Control the walk passes the selected edges and covers all five. The edge at i = 4 was
    // not selected before, and removing it as well must do no harm.
    T.Mesh.OnMMB_DBL(0.1f, 0.2f);
    EXPECT_EQ(T.Mesh.SelUVEdges.Count(), 0) << "the whole ring, then deselected";
}

TEST_F(UVSelection, LoopsStopWhereTheValenceBreaksTheLoop) {
    T.uvEdges = true;
    struct Row {
        cVec2 At;
        int Edges;
        const char *Why;
    } Rows[] = {
        {{0.4f, 0.3f}, 4, "inside: across valence 4, ends at the border's valence 3"},
        {{0.4f, 0.1f}, 4, "on the border: across valence 3, ends at the corner's 2"},
        {{0.1f, 0.4f}, 3, "up the left border"},
    };
    for (const Row &r : Rows) {
        // Without this the loops of earlier rows would add to the count, as the rows cross at grid
        // vertices.
        T.Mesh.SelUVEdges.Clear();
        EXPECT_TRUE(T.Mesh.OnLMB_DBL(r.At.x, r.At.y));
        EXPECT_EQ(T.Mesh.SelUVEdges.Count(), r.Edges) << r.Why;
    }
    // The command extends every selected edge.
    T.Mesh.SelUVEdges.Clear();
    // One edge lies along row j = 1, whose loop has 4 edges, and the other along column i = 1,
    // whose loop has 3. The loops cross at vertex G(1, 1) but share no edge, so the sum is 7.
    T.Mesh.SelUVEdges.Add(E(G(1, 1), G(2, 1)));
    T.Mesh.SelUVEdges.Add(E(G(1, 0), G(1, 1)));
    T.uvEdgeLoop();
    EXPECT_EQ(T.Mesh.SelUVEdges.Count(), 4 + 3);
    T.Mesh.SelUVEdges.Clear();
    T.Mesh.SelUVEdges.Add(E(G(1, 0), G(1, 1)));
    // The ring crosses the bottom row of quads from side to side and takes its five vertical
    // edges, i = 0 to 4.
    T.uvEdgeRing();
    EXPECT_EQ(T.Mesh.SelUVEdges.Count(), 5);
}

TEST_F(UVSelection, AVertexDoubleClickTakesItsIsland) {
    T.uvVerts = true;
    // Makes 21 UV vertices in all. The expected 20 shows that the double click follows the faces
    // and does not simply select everything.
    Loose(0.95f, 0.95f);
    T.Mesh.OnLMB_DBL(0.1f, 0.1f);
    EXPECT_EQ(T.Mesh.SelUVVerts.Count(), 20);
}

// ---- conversions

TEST_F(UVSelection, ConversionsWriteARecordOnlyWhenSomethingConverts) {
    ClusteredMesh &M = T.Mesh;
    int Level = UndoMaster::UndoLevel;
    M.SelUVVerts.Add(G(0, 0));
    M.uvToVerts();
    EXPECT_EQ(UndoMaster::UndoLevel, Level) << "only vertices: nothing to convert";
    EXPECT_EQ(M.SelUVVerts.Count(), 1);
    M.uvToEdges();
    EXPECT_EQ(UndoMaster::UndoLevel, Level + 1);
    EXPECT_EQ(M.SelUVEdges.Count(), 2) << "the corner's two edges";
    EXPECT_EQ(M.SelUVVerts.Count(), 0);
    // Both edges at the corner border face 0 alone, so one face comes back. Converting it to
    // vertices then gives its four corners, three more than the selection began with.
    M.uvToFaces();
    EXPECT_EQ(Sorted(M.SelFaces), std::vector<unsigned>{0});
    M.uvToVerts();
    EXPECT_EQ(M.SelUVVerts.Count(), 4);
    // Three conversions changed the selection and wrote one record each; the refused one at the
    // start wrote none.
    EXPECT_EQ(UndoMaster::UndoLevel, Level + 3);
}

// ---- the temporary selection and transforms

TEST_F(UVSelection, TheTweakAndTheSelectionFillTheTemporarySelection) {
    ClusteredMesh &M = T.Mesh;
    M.SelFaces.Add(0);
    // This edge is a side of face 0, so its two ends are reached twice. If they were stored twice,
    // a weighted move would act on them twice.
    M.SelUVEdges.Add(E(G(0, 0), G(1, 0)));
    M.UvSelToTemp();
    EXPECT_EQ(M.TempSel.Count(), 4) << "each corner once";
    // The arguments are the target, the strength and the radius. Corner (0.1, 0.1) is 0.071 from
    // the target and goes half of the 0.05 on each axis, to 0.125. Corner (0.3, 0.1) is 0.158 away
    // and (0.3, 0.3) is 0.212, both outside the radius of 0.15.
    M.CollapseTempSelVerts(cVec2(0.15f, 0.15f), 0.5f, 0.15f);
    EXPECT_FLOAT_EQ(M.UVVerts[int(G(0, 0))].u, 0.125f) << "within the radius: halfway to the target";
    EXPECT_FLOAT_EQ(M.UVVerts[int(G(0, 0))].v, 0.125f);
    EXPECT_FLOAT_EQ(M.UVVerts[int(G(1, 0))].u, 0.3f) << "0.158 off: stays";
    EXPECT_FLOAT_EQ(M.UVVerts[int(G(1, 1))].u, 0.3f);
}

TEST_F(UVSelection, AVertexOnTheMirrorPlaneMovesByTheMeanOfTheMoveAndItsMirror) {
    ClusteredMesh &M = T.Mesh;
    GeneralPen::SymmetryMask = 1;
    const unsigned k = G(2, 1);
    VertCorrespondence Self;
    Self.Vertex = int(k);
    // The map is a 2 x 2 matrix that negates u and keeps v. The vertex is its own counterpart, so
    // the move (0.1, 0.05) and its mirror (-0.1, 0.05) average to (0, 0.05): u stays 0.5 and v
    // goes from 0.3 to 0.35.
    Self.Map[0] = -1, Self.Map[1] = 0, Self.Map[2] = 0, Self.Map[3] = 1;
    M.UVCorrespondence.add(k, Self);
    M.SelUVVerts.Add(k);
    M.TransformSel(cVec2(0.1f, 0.05f), 0, 1, 1, false, false, false, false, true, false);
    EXPECT_NEAR(M.UVVerts[int(k)].u, 0.5f, 1e-6);
    EXPECT_NEAR(M.UVVerts[int(k)].v, 0.35f, 1e-6);
    // A counterpart elsewhere moves by the map instead.
    VertCorrespondence Other = Self;
    Other.Vertex = int(G(4, 1));
    // Drops the record of the vertex on the plane, so the second transform sees just the pair G(0,
    // 1) and G(4, 1).
    M.UVCorrespondence.reset();
    M.UVCorrespondence.add(G(0, 1), Other);
    M.SelUVVerts.Clear();
    M.SelUVVerts.Add(G(0, 1));
    // The selected vertex takes the move itself, from u = 0.1 to 0.2. Its counterpart is not
    // selected and takes the mapped move, from (0.9, 0.3) to (0.8, 0.35).
    M.TransformSel(cVec2(0.1f, 0.05f), 0, 1, 1, false, false, false, false, true, false);
    EXPECT_NEAR(M.UVVerts[int(G(0, 1))].u, 0.2f, 1e-6);
    EXPECT_NEAR(M.UVVerts[int(G(4, 1))].u, 0.8f, 1e-6);
    EXPECT_NEAR(M.UVVerts[int(G(4, 1))].v, 0.35f, 1e-6);
    // Without symmetry, or for a vertex no face uses, there is no record.
    EXPECT_EQ(M.GetOppUvVert(int(G(0, 1))), int(G(4, 1)));
    GeneralPen::SymmetryMask = 0;
    // The record added above is not handed out once symmetry is off, and the vertex then answers
    // as its own opposite. Callers have to expect null here.
    EXPECT_EQ(M.GetUvCorrespondence(int(G(0, 1))), nullptr);
    EXPECT_EQ(M.GetOppUvVert(int(G(0, 1))), int(G(0, 1)));
}

TEST_F(UVSelection, ASymmetryMapWithoutUsableNeighboursAnswersNone) {
    const unsigned k = Loose(0.9f, 0.9f);
    uvTempHash H;
    H.Create(&T.Mesh);
    // The sevens are a marker: they show that a failed call leaves the caller's map as it was.
    float Map[4] = {7, 7, 7, 7};
    EXPECT_EQ(H.CalcSymmTransform(k, Map), -1);
    EXPECT_EQ(Map[0], 7.0f) << "unwritten";
    // Without symmetry a grid vertex maps onto itself; its UV and 3D frames agree, so the map
    // keeps directions (a multiple of the identity).
    EXPECT_EQ(H.CalcSymmTransform(G(1, 1), Map), int(G(1, 1)));
    EXPECT_GT(Map[0], 0.0f);
    EXPECT_NEAR(Map[3], Map[0], 1e-6);
    EXPECT_NEAR(Map[1], 0.0f, 1e-6);
    EXPECT_NEAR(Map[2], 0.0f, 1e-6);
}

// ---- commands

TEST_F(UVSelection, ChainsStraightenAndSpaceOut) {
    ClusteredMesh &M = T.Mesh;
    // In the first two rows the chain ends where it began, so there is no line to project onto and
    // the points must stay. In the last two, the middle point drops from (0.3, 0.5) to v = 0.1 on
    // the line through the ends, and gaps of 0.1 and 0.5 become two of 0.3, which puts it at u =
    // 0.4.
    struct Row {
        const char *Command;
        std::vector<cVec2> In, Out;
    } Rows[] = {
        {"uvToLine", {{0.5f, 0.5f}, {0.6f, 0.7f}, {0.7f, 0.6f}, {0.5f, 0.5f}},
         {{0.5f, 0.5f}, {0.6f, 0.7f}, {0.7f, 0.6f}, {0.5f, 0.5f}}},
        {"uvEquidist", {{0.5f, 0.5f}, {0.6f, 0.7f}, {0.7f, 0.6f}, {0.5f, 0.5f}},
         {{0.5f, 0.5f}, {0.6f, 0.7f}, {0.7f, 0.6f}, {0.5f, 0.5f}}},
        {"uvHorizontal", {{0.1f, 0.5f}, {0.3f, 0.55f}, {0.5f, 0.45f}}, {{0.1f, 0.5f}, {0.3f, 0.5f}, {0.5f, 0.5f}}},
        {"uvVertical", {{0.5f, 0.1f}, {0.55f, 0.3f}, {0.45f, 0.5f}}, {{0.5f, 0.1f}, {0.5f, 0.3f}, {0.5f, 0.5f}}},
        {"uvToLine", {{0.1f, 0.1f}, {0.3f, 0.5f}, {0.5f, 0.1f}}, {{0.1f, 0.1f}, {0.3f, 0.1f}, {0.5f, 0.1f}}},
        {"uvEquidist", {{0.1f, 0.1f}, {0.2f, 0.1f}, {0.7f, 0.1f}}, {{0.1f, 0.1f}, {0.4f, 0.1f}, {0.7f, 0.1f}}},
    };
    for (const Row &r : Rows) {
        // The loose vertices of earlier rows stay in the mesh, so the selection has to be emptied
        // or their chains would be straightened again.
        M.SelUVEdges.Clear();
        std::vector<unsigned> Ids;
        for (const cVec2 &p : r.In) {
            // Every point gets a vertex of its own, even where two coincide. The closed shapes are
            // therefore open chains of four vertices whose ends share a position.
            Ids.push_back(Loose(p.x, p.y));
        }
        for (size_t i = 1; i < Ids.size(); i++) {
            M.SelUVEdges.Add(E(Ids[i - 1], Ids[i]));
        }
        const std::string c = r.Command;
        if (c == "uvToLine") {
            // The first flag levels the chain and the second makes it upright; with neither, the
            // line through its two ends is used.
            T.ToLine(false, false);
        } else if (c == "uvHorizontal") {
            T.ToLine(true, false);
        } else if (c == "uvVertical") {
            T.ToLine(false, true);
        } else {
            T.EquDst();
        }
        for (size_t i = 0; i < Ids.size(); i++) {
            EXPECT_NEAR(M.UVVerts[int(Ids[i])].u, r.Out[i].x, 1e-6) << c << " " << i;
            EXPECT_NEAR(M.UVVerts[int(Ids[i])].v, r.Out[i].y, 1e-6) << c << " " << i;
        }
    }
}

TEST_F(UVSelection, InvertingWithOnlyEdgesOnSelectsEveryEdgeOfTheSet) {
    T.uvEdges = true;
    T.uvInvSel();
    // Four rows of 4 horizontal edges and three rows of 5 vertical ones make 31. Inverting that
    // full selection must leave nothing.
    EXPECT_EQ(T.Mesh.SelUVEdges.Count(), 4 * 4 + 5 * 3);
    EXPECT_EQ(T.Mesh.SelUVVerts.Count(), 0);
    EXPECT_EQ(T.Mesh.SelFaces.Count(), 0);
    T.uvInvSel();
    EXPECT_EQ(T.Mesh.SelUVEdges.Count(), 0);
}

TEST_F(UVSelection, TwoQuarterTurnsAreBothFlipsAndAgreeWithEigen) {
    ClusteredMesh &M = T.Mesh;
    T.uvFaces = true;
    // An aspect other than 1 makes the turn depend on it; with 1, code that ignored the aspect
    // would pass as well.
    M.UVAspect = 2.0f;
    for (unsigned f : {0u, 1u, 5u}) {
        M.SelFaces.Add(f);
    }
    std::vector<uv_vertexx> Start(M.UVVerts.ToPtr(), M.UVVerts.ToPtr() + M.UVVerts.Count());
    // The pivot: the mean of the selected faces' corners, each per loop.
    Eigen::Vector2d Pivot(0, 0);
    DynArray<unsigned> L;
    std::vector<bool> Moves(size_t(M.UVVerts.Count()), false);
    int n = 0;
    for (int i = 0; i < M.SelFaces.Count(); i++) {
        M.UVLoopOf(M.SelFaces[i], L);
        // Stops one short of the end of L so that its last entry is not counted. Shared corners do
        // count once per face: vertex 6 is in all three faces and weighs three times. The pivot is
        // thus the mean of the face centres, about (0.333, 0.267), and not the middle of the
        // bounds, (0.3, 0.3).
        for (int k = 0; k + 1 < L.Count(); k++, n++) {
            Pivot += Eigen::Vector2d(M.UVVerts[int(L[k])].u, M.UVVerts[int(L[k])].v);
            Moves[L[k]] = true;
        }
    }
    Pivot /= n;
    // Read from right to left: move the pivot to the origin, stretch v by the aspect, turn a
    // quarter, undo the stretch and move back. An offset of (0.1, 0) becomes (0, 0.05), and (0,
    // 0.1) becomes (-0.2, 0).
    const Eigen::Affine2d A = Eigen::Translation2d(Pivot) * Eigen::Scaling(1.0, 0.5) *
                              Eigen::Rotation2Dd(1.5707964) * Eigen::Scaling(1.0, 2.0) *
                              Eigen::Translation2d(-Pivot);
    T.RotateCW();
    for (int k = 0; k < M.UVVerts.Count(); k++) {
        // Vertices outside the selected faces are compared with their start, so a turn that moved
        // them would fail too.
        const Eigen::Vector2d p(Start[k].u, Start[k].v), e = Moves[size_t(k)] ? A * p : p;
        EXPECT_NEAR(M.UVVerts[k].u, e.x(), 1e-5) << k;
        EXPECT_NEAR(M.UVVerts[k].v, e.y(), 1e-5) << k;
    }
    T.RotateCW();
    std::vector<uv_vertexx> Turned(M.UVVerts.ToPtr(), M.UVVerts.ToPtr() + M.UVVerts.Count());
    for (int k = 0; k < M.UVVerts.Count(); k++) {
        // The flips have to begin from the same UVs as the turns. Two quarter turns negate both
        // offsets and the aspect cancels out, so they match the two flips as long as the flips use
        // the same pivot.
        M.UVVerts[k] = Start[k];
    }
    T.FlipX();
    T.FlipY();
    for (int k = 0; k < M.UVVerts.Count(); k++) {
        EXPECT_NEAR(M.UVVerts[k].u, Turned[k].u, 1e-5) << k;
        EXPECT_NEAR(M.UVVerts[k].v, Turned[k].v, 1e-5) << k;
    }
}

TEST_F(UVSelection, RetopologySetsGoWithTheirFacesRenumbered) {
    ClusteredMesh &M = T.Mesh;
    // Used sets keep their order and close ranks. With sets 0 and 2 in use, 2 becomes 1 and a
    // current set of 2 follows it; a current set of 3 is deleted and falls back to 0. In the third
    // row the other faces keep set 0 in use, so 0, 1 and 3 become 0, 1 and 2.
    struct Row {
        std::vector<int> FaceSets; // the set of faces 0, 1, 2 (others on 0)
        int Sets, Current;
        std::vector<int> After;
        int Kept, CurrentAfter;
    } Rows[] = {
        {{0, 2, 2}, 4, 2, {0, 1, 1}, 2, 1},
        {{0, 2, 2}, 4, 3, {0, 1, 1}, 2, 0},
        {{1, 3, 3}, 4, 0, {1, 2, 2}, 3, 0},
        {{0, 0, 0}, 1, 0, {0, 0, 0}, 1, 0},
    };
    for (const Row &r : Rows) {
        M.UVSets.DeleteAll();
        for (int s = 0; s < r.Sets; s++) {
            M.UVSets.Add(new RetopoUVSet);
        }
        for (int f = 0; f < M.Faces.Count(); f++) {
            M.Faces[f].uvSet = f < 3 ? r.FaceSets[size_t(f)] : 0;
        }
        M.CurUVSet = r.Current;
        T.delete_unused_uvsetsR();
        EXPECT_EQ(M.UVSets.Count(), r.Kept);
        for (int f = 0; f < 3; f++) {
            EXPECT_EQ(M.Faces[f].uvSet, r.After[size_t(f)]) << f;
        }
        EXPECT_EQ(M.CurUVSet, r.CurrentAfter);
    }
}

TEST_F(UVSelection, MovingFacesToAnotherSetSeamsTheirBorders) {
    ClusteredMesh &M = T.Mesh;
    M.UVSets.Add(new RetopoUVSet);
    M.UVSets.Add(new RetopoUVSet);
    M.SelFaces.Add(0);
    T.move_uv_facesR(5);
    EXPECT_EQ(M.Faces[0].uvSet, 0) << "no such set";
    const int Level = UndoMaster::UndoLevel;
    T.move_uv_facesR(1);
    EXPECT_EQ(UndoMaster::UndoLevel, Level + 1);
    EXPECT_EQ(M.Faces[0].uvSet, 1);
    EXPECT_EQ(M.SelFaces.Count(), 0);
    // This edge lies between face 0, now in set 1, and face 1, still in set 0. The change of set
    // has to cut the UVs there.
    EXPECT_NE(M.Seams.get(E(G(1, 0), G(1, 1))), nullptr);
}

int (*SavedBox)(const char *, const char *, ClassArray<_str> &, unsigned int, BaseClass *, BaseWidget *,
                void (*)(int), int);
std::string Shown;

TEST_F(UVSelection, ANewSetTakesTheLastTargetsSizeRoundedUp) {
    SavedBox = UvSetHooks::ShowModalMessageBox;
    // Answers 1 at once, which lets the command go on without a user. The lambda captures nothing,
    // as it has to convert to a plain function pointer.
    UvSetHooks::ShowModalMessageBox = [](const char *, const char *, ClassArray<_str> &, unsigned int, BaseClass *,
                                         BaseWidget *, void (*)(int), int) { return 1; };
    // Each side goes up to a power of two by itself: 300 gives 512 and 65 gives 128, while 2048
    // stays. A width of 0 means that there is no earlier target, and then 64 x 64 is used.
    struct Row {
        int W, H, X, Y;
    } Rows[] = {{0, 0, 64, 64}, {300, 40, 512, 64}, {2048, 1024, 2048, 1024}, {5000, 65, 8192, 128}};
    for (const Row &r : Rows) {
        PMS.RenderTargets.DeleteAll();
        if (r.W > 0) {
            MRenderTarget *t = new MRenderTarget;
            t->rtSizeX = r.W, t->rtSizeY = r.H;
            t->UseExternalTexture = true;
            PMS.RenderTargets.Add(t);
        }
        // Counted after the optional target is added, so n is also the index at which the new one
        // must appear.
        const int n = PMS.RenderTargets.Count();
        T.add_new_uvset();
        ASSERT_EQ(PMS.RenderTargets.Count(), n + 1);
        EXPECT_EQ(PMS.RenderTargets[n]->rtSizeX, r.X) << r.W;
        EXPECT_EQ(PMS.RenderTargets[n]->rtSizeY, r.Y) << r.H;
        EXPECT_EQ(PMS.UVSets[PMS.UVSets.Count() - 1]->uvTexSizeX, r.X);
    }
    UvSetHooks::ShowModalMessageBox = SavedBox;
}

// At namespace scope because the message box stub that fills it cannot capture a local.
std::vector<std::string> Messages;

// The clustered mesh taken from a 3 x 1 grid of paint faces, face for face.
void FromPaintGrid(ClusteredMesh &M) {
    PMS.Clear(true);
    meshbuild::QuadGrid(PMS, 3, 1);
    // The faces are their own carcass: each paint face is the parent of itself.
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        hash_context h;
        PMS.FaceCorners.start_scan(unsigned(f), h);
        while (unsigned int *c = PMS.FaceCorners.next(h)) {
            PMS.CarcassCorners.add(unsigned(f), *c);
        }
    }
    PMS.CheckPList();
    // Removes the fixture's 4 x 3 grid first, so that face numbers in this mesh and in the paint
    // mesh agree.
    M.Clear();
    M.CreateFromPMS(&PMS, false);
}

TEST_F(UVSelection, UnusedSetsStayWhileMovedFacesWaitToBeApplied) {
    SavedBox = UvSetHooks::ShowModalMessageBox;
    UvSetHooks::ShowModalMessageBox = [](const char *Text, const char *, ClassArray<_str> &, unsigned int, BaseClass *,
                                         BaseWidget *, void (*)(int), int) {
        Messages.push_back(Text);
        return 1;
    };
    Messages.clear();
    FromPaintGrid(T.Mesh);
    ASSERT_EQ(T.Mesh.Faces.Count(), 3);
    ASSERT_EQ(PMS.GetInvParent(1), 1);
    MRenderTarget *Unused = new MRenderTarget;
    Unused->UseExternalTexture = true;
    PMS.RenderTargets.Add(Unused);
    const int Targets = PMS.RenderTargets.Count();
    // The face is now in another set here than in the paint mesh, which is what a move not yet
    // applied looks like. Deleting and renumbering sets at this point would lose it, so the
    // command must report and stop.
    T.Mesh.Faces[1].uvSet = PMS.Faces[1].UVSetIndex + 1;
    T.delete_unused_uvsets();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], TextManager::GetText("NEED_APPLY_UVSET"));
    EXPECT_EQ(PMS.RenderTargets.Count(), Targets) << "nothing deleted";
    EXPECT_EQ(T.Mesh.Faces[1].uvSet, PMS.Faces[1].UVSetIndex + 1) << "the move is kept";
    UvSetHooks::ShowModalMessageBox = SavedBox;
}

TEST_F(UVSelection, HidingPaintFacesIsUndoneByTheHideRecord) {
    FromPaintGrid(T.Mesh);
    T.Mesh.SelFaces.Add(0);
    T.Mesh.SelFaces.Add(2);
    // There are just three faces, so this index is out of range and the command has to pass over
    // it.
    T.Mesh.SelFaces.Add(40);
    T.uvHide();
    EXPECT_EQ(PMS.Faces[0].Visible, 0);
    EXPECT_EQ(PMS.Faces[1].Visible, 1);
    EXPECT_EQ(PMS.Faces[2].Visible, 0);
    UndoMaster::Undo();
    for (int f = 0; f < 3; f++) {
        EXPECT_EQ(PMS.Faces[f].Visible, 1) << f;
    }
    // In the retopology room the faces' own flags are used.
    T.Mesh.RetopoMode = true;
    T.uvInvHide();
    EXPECT_EQ(T.Mesh.Faces[1].visible, 0);
    // Goes by the selection despite its name: face 1 is not selected and stays hidden until
    // uvUnHide is called.
    T.uvUnHideAll();
    EXPECT_EQ(T.Mesh.Faces[1].visible, 0) << "only the selected faces";
    EXPECT_EQ(T.Mesh.Faces[0].visible, 1);
    T.uvUnHide();
    EXPECT_EQ(T.Mesh.Faces[1].visible, 1);
    T.Mesh.RetopoMode = false;
}

TEST_F(UVSelection, TheBrushWeighsByThePenShapeAndAddsMirrors) {
    ClusteredMesh &M = T.Mesh;
    BaseWidget Window;
    Window.ScreenX = 0, Window.ScreenY = 0, Window.Width = 100, Window.Height = 100;
    T.UVPreviewWindow = &Window;
    const float SavedRadius = GeneralPen::PenRadius;
    BasicPenShape *SavedShape = GeneralPen::CurrentShapePtr;
    GeneralPen::CurrentShapePtr = nullptr;
    GeneralPen::PenRadius = 15;
    // Has to come after the window is set and before UV2Scr, which converts with the rectangle
    // prepared here.
    InitUV_rect();
    const cVec2 c = UV2Scr(cVec2(0.3f, 0.3f));
    Widgets::MouseX = int(c.x), Widgets::MouseY = int(c.y);
    M.CreateTempSel(false);
    EXPECT_EQ(M.TempSel.Count(), 1) << "only the vertex under the cursor lies within 15 pixels";
    // With symmetry each vertex brings its counterpart; a record of none adds nothing more.
    GeneralPen::SymmetryMask = 1;
    VertCorrespondence c1;
    // Names G(0, 0) as the counterpart of the vertex under the cursor. It lies outside the brush,
    // so it can enter only through this record, and it takes the weight of its partner.
    c1.Vertex = int(G(0, 0));
    M.UVCorrespondence.add(G(1, 1), c1);
    M.CreateTempSel(true);
    ASSERT_EQ(M.TempSel.Count(), 2);
    EXPECT_EQ(M.TempSel[1], G(0, 0));
    EXPECT_EQ(M.TempSelWeights[1], M.TempSelWeights[0]);
    // Selected vertices are the only candidates.
    M.SelUVVerts.Add(G(4, 3));
    M.CreateTempSel(false);
    EXPECT_EQ(M.TempSel.Count(), 0);
    GeneralPen::PenRadius = SavedRadius;
    GeneralPen::CurrentShapePtr = SavedShape;
    // Window is a local of this test, so the tool must not keep its address.
    T.UVPreviewWindow = nullptr;
}

// Jittered quads in two overlapping islands and two UV sets, some UV vertices doubled: the
// grid's answers are the plain scans' at random points, at corners and at side middles, also
// after the UVs moved.
TEST(UVPickGrid, AnswersAsThePlainScans) {
    std::mt19937 Rng(230);
    // The jitter of 0.004 is small against the cell size of 0.05, so the quads stay convex. The
    // points range past the unit square to try misses as well.
    std::uniform_real_distribution<float> J(-0.004f, 0.004f), P(-0.2f, 1.2f);
    ClusteredMesh M;
    M.Layers.Add(new RetopoGroup);
    M.RetopoMode = true;
    const int N = 20;
    for (int copy = 0; copy < 2; copy++) {
        const unsigned b = unsigned(M.UVVerts.Count());
        for (int j = 0; j <= N; j++) {
            for (int i = 0; i <= N; i++) {
                // The second copy is shifted by half a cell, 0.025, so most points lie in faces of
                // both copies and the order of the candidates matters.
                const float u = (float(i) + 0.5f * copy) / N + J(Rng), v = float(j) / N + J(Rng);
                const unsigned x = M.GetNewVert(cVec3(u, v, 0), cVec3(0, 0, 1));
                M.UVVerts.Add(uv_vertexx{x, 0, u, v});
            }
        }
        for (int j = 0; j < N; j++) {
            for (int i = 0; i < N; i++) {
                // A row holds N + 1 = 21 vertices, so for a = 0 the quad is 0, 1, 22, 21.
                const unsigned a = b + unsigned(j * (N + 1) + i), c = a + 1, d = a + unsigned(N + 2), e = a + unsigned(N + 1);
                AddFace(M, {a, c, d, e}, {a, c, d, e});
            }
        }
    }
    for (int f = 0; f < M.Faces.Count(); f += 7) {
        M.Faces[f].uvSet = 1;
    }
    for (int k = 0; k < 50; k++) {
        // Taken by value, since adding to the array may move its storage and leave a reference
        // dangling.
        const uv_vertexx x = M.UVVerts[k * 13];
        M.UVVerts.Add(x); // coinciding vertices: ties
    }
    M.CreateTopoLists();
    GeneralPen::SelectionMode = 0;
    const int Saved = ClusteredMesh::UVGridFaces;
    // The limit is compared with the face count: 800 faces are far below 1 << 30, which gives the
    // plain scan, and 0 turns the grid on. It stays 0 until the end, so the calls inside the last
    // three checks are answered by the grid. A failed ASSERT leaves this lambda but not the test,
    // and the remaining points still run.
    auto Check = [&](cVec2 p) {
        ClusteredMesh::UVGridFaces = 1 << 30;
        PickResult a;
        const bool fa = M.GetNearSomething(p, a);
        const int va = M.GetNearVert(p), ca = M.GetNearFace(p);
        const DWORDS2 ea = M.GetNearEdge(p);
        ClusteredMesh::UVGridFaces = 0;
        PickResult b;
        const bool fb = M.GetNearSomething(p, b);
        ASSERT_EQ(fa, fb) << p.x << " " << p.y;
        ASSERT_EQ(a.Vertex, b.Vertex) << p.x << " " << p.y;
        ASSERT_EQ(a.Face, b.Face) << p.x << " " << p.y;
        ASSERT_EQ(a.EdgeV1, b.EdgeV1) << p.x << " " << p.y;
        ASSERT_EQ(a.EdgeV2, b.EdgeV2) << p.x << " " << p.y;
        ASSERT_EQ(va, M.GetNearVert(p));
        ASSERT_EQ(ca, M.GetNearFace(p));
        ASSERT_EQ(ea, M.GetNearEdge(p));
    };
    for (int round = 0; round < 2; round++) {
        for (int k = 0; k < 400; k++) {
            Check(cVec2(P(Rng), P(Rng)));
        }
        for (int k = 0; k < M.UVVerts.Count(); k += 31) {
            // Neighbours in index order are mostly ends of one side, so their mean is a side
            // middle, where two faces tie. The remainder keeps the last index in range.
            const uv_vertexx &x = M.UVVerts[k], &y = M.UVVerts[(k + 1) % M.UVVerts.Count()];
            Check(cVec2(x.u, x.v));
            Check(cVec2(0.5f * (x.u + y.u), 0.5f * (x.v + y.v)));
        }
        for (int k = 0; k < M.UVVerts.Count(); k++) {
            M.UVVerts[k].u = M.UVVerts[k].u * 0.5f + 0.3f;
        }
        M.CurUVSet = 1 - M.CurUVSet;
        // The UVs were written directly, so the flag has to announce it; a grid built for the old
        // positions would answer wrongly in the second round.
        M.MeshChanged = true;
    }
    ClusteredMesh::UVGridFaces = Saved;
}

} // namespace
