// The placement gizmo on a small grid in the in-place mode: which vertices a gizmo change moves
// (edges, faces, vertices, all), changes too small or singular to move anything, one "TRUN"
// record per drag, the panel gone the frame after the reference closes; and the gizmo panel's
// scalings, turns and axis reset on a turned box.
#include "app/render/PlatformShims.h"
#include "app/retopo/CubPrimClose.h"
#include "app/retopo/UVUndo.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/scene/UndoMaster.h"
#include "app/tools/BasicTool.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BasicWidgets.h"
#include "comms/core/cIO.h"
#include "comms/core/cMath.h"
#include "tests/app/retopo/Shapes.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using comms::cMat4;
using comms::cVec3;

namespace {

// The answer the tests give when a panel command asks for a number. SetUp installs Typing in place
// of the program's prompt; while this is empty, Typing returns false and leaves the text
// untouched.
std::optional<std::string> g_Typed;
bool Typing(int, int, comms::cStr *Text) {
    if (!g_Typed) {
        return false;
    }
    *Text = g_Typed->c_str();
    return true;
}

// MakePanel hands out plain FrameWidgets and notes them here in order of creation, so a test can
// reach the panel its gizmo opened. The list owns them: TearDown deletes them once the gizmo has
// been freed.
std::vector<BaseWidget *> g_Panels;
BaseWidget *MakePanel(const char *, BaseClass *) {
    g_Panels.push_back(new FrameWidget);
    return g_Panels.back();
}

// The tests share one path: CreateMRS opens the gizmo on T, PlacementGizmo finds it through
// rtpHandler, and ProcessMRS plays one frame of the tool. LastActive points at T from SetUp to
// TearDown, and the undo records on disk are emptied at both ends.
class Gizmo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A function static, so the folder outlasts the suite and the paths set from it here do
        // not dangle between tests.
        static pelmtest::TempDir Home;
        cMain_WorkPath = Home.Path().c_str();
        ForgetSafeUserFolders();
        SetTempFileFolder(Home.Path().c_str());
        UndoMaster::ResetFolder();
        RetopoUndo_InstallHooks();
        UndoMaster::Init();
    }
    void SetUp() override {
        // A registered UV tool a program left active would take the gizmo from T.
        BasicTool::DeactivateAll();
        UndoMaster::RemoveAllFromDisk();
        rtpHandler = nullptr;
        UV_map_Tool::LastActive = &T;
        KeptPanel = cTool_Services::AddToolClassPanel;
        cTool_Services::AddToolClassPanel = MakePanel;
        KeptInput = comms::cIO::s_InputString;
        comms::cIO::s_InputString = Typing;
        // 3 x 2 vertices, two quads sharing the edge 1-4.
        retopotest::Load(T.Mesh, retopotest::Grid(2, 1, 1.0f));
    }
    void TearDown() override {
        // The reference is closed and the gizmo freed while the panels and the mesh still exist;
        // those go afterwards.
        T.ClearMRS();
        FreeHandlerParams2();
        for (BaseWidget *w : g_Panels) {
            delete w;
        }
        g_Panels.clear();
        comms::cIO::s_InputString = KeptInput;
        cTool_Services::AddToolClassPanel = KeptPanel;
        T.Mesh.Clear();
        UV_map_Tool::LastActive = nullptr;
        UndoMaster::RemoveAllFromDisk();
    }
    std::vector<cVec3> Positions() {
        // The positions are copied out, so a snapshot taken before a frame keeps its values when
        // the mesh moves.
        std::vector<cVec3> r;
        for (int i = 0; i < T.Mesh.Verts.Count(); i++) {
            r.push_back(T.Mesh.Verts[i]);
        }
        return r;
    }
    // One frame of the panel: its draw callbacks run with it current.
    static void PanelFrame(BaseWidget *Panel) {
        // CurrentWidget is shared by the whole program. Putting the old value back keeps it from
        // pointing at a panel that TearDown deletes.
        BaseWidget *Kept = BaseWidget::CurrentWidget;
        BaseWidget::CurrentWidget = Panel;
        Panel->CallCallbacks(WM_Draw);
        BaseWidget::CurrentWidget = Kept;
    }

    UV_map_Tool T;
    decltype(cTool_Services::AddToolClassPanel) KeptPanel = nullptr;
    decltype(comms::cIO::s_InputString) KeptInput = nullptr;
};

// Each row selects something, opens the gizmo, writes M straight into the placement matrix and
// runs one frame. A vertex listed in Moved must then lie where M takes its old position, and the
// others where they were.
TEST_F(Gizmo, WhatAGizmoChangeMoves) {
    enum Sel { None, Edges, Faces, Verts };
    struct Row {
        const char *Why;
        Sel Kind;
        cMat4 M;
        std::vector<int> Moved; // the vertices that move by M; the rest stay
        bool Applied;           // PrevGizmoMatrix takes M
    } Rows[] = {
        {"two edges sharing vertex 1 move it once", Edges, cMat4::Translation(1, 0, 0), {0, 1, 2}, true},
        {"a face moves its four corners", Faces, cMat4::Translation(0, 2, 0), {1, 2, 4, 5}, true},
        {"listed vertices", Verts, cMat4::Translation(0, 0, 3), {3}, true},
        {"no selection moves every visible vertex", None, cMat4::Translation(1, 1, 0), {0, 1, 2, 3, 4, 5}, true},
        {"a change below MatrixEpsilon moves nothing", None, cMat4::Translation(5e-7f, 0, 0), {}, false},
        {"a gizmo scaled to nothing moves nothing", None, cMat4::Scaling(0.0f), {}, false},
        {"a flattened gizmo moves nothing", Faces, cMat4::Scaling(1.0f, 0.0f, 1.0f), {}, false},
    };
    for (const Row &r : Rows) {
        SetUp();
        ClusteredMesh &M = T.Mesh;
        if (r.Kind == Edges) {
            // Both edges contain vertex 1. It starts at x = 1 and must end at x = 2; a move made
            // edge by edge would carry it to x = 3.
            M.SelEdges.Add(DWORDS2{0, 1});
            M.SelEdges.Add(DWORDS2{1, 2});
        } else if (r.Kind == Faces) {
            M.SelFaces.Add(1);
        } else if (r.Kind == Verts) {
            M.SelVerts.Add(3);
            // The weight stands at the same index as its vertex in SelVerts. With weight 1 the row
            // expects the full move, z from 0 to 3.
            M.SelVertWeights.Add(1.0f);
        }
        ASSERT_EQ(T.CreateMRS(""), 1) << r.Why;
        CubPrimClose *g = PlacementGizmo();
        ASSERT_NE(g, nullptr) << r.Why;
        const std::vector<cVec3> Before = Positions();
        g->PlacementMatrix() = r.M;
        T.ProcessMRS();
        for (int v = 0; v < int(Before.size()); v++) {
            bool Moves = false;
            for (int m : r.Moved) {
                Moves = Moves || m == v;
            }
            const cVec3 Want = Moves ? cVec3::TransformCoordinate(Before[v], r.M) : Before[v];
            EXPECT_LT((M.Verts[v] - Want).Length(), 1e-5f) << r.Why << ", vertex " << v;
        }
        // The tolerance is 0, so even the 5e-7 shift counts as different from the matrix kept
        // before it. That is how a refused change is told from one that was taken but moved very
        // little.
        EXPECT_EQ(cMat4::Equals(T.PrevGizmoMatrix, r.M, 0.0f), r.Applied) << r.Why;
        // A second frame with the same matrix adds nothing.
        const std::vector<cVec3> After = Positions();
        // The matrix has not changed since the last frame, so there is nothing more to apply.
        // Applying the whole of M again would push the first row's vertices one more unit along x.
        T.ProcessMRS();
        EXPECT_EQ(Positions(), After) << r.Why;
        TearDown();
    }
}

TEST_F(Gizmo, TheBoxOfTheSelectionGivesThePivot) {
    T.Mesh.SelFaces.Add(1);
    ASSERT_EQ(T.CreateMRS(""), 1);
    ASSERT_NE(PlacementGizmo(), nullptr);
    // Face 1 spans x 1 to 2 and y 0 to 1, which gives (1.5, 0.5, 0). The box of the whole grid
    // would have its centre at x = 1.
    EXPECT_LT((PlacementGizmo()->Placer.Center - cVec3(1.5f, 0.5f, 0)).Length(), 1e-6f);
    EXPECT_TRUE(T.TransformInPlace);
    // The gizmo opens at the exact identity, so whatever the matrix holds later is the user's
    // change alone.
    EXPECT_TRUE(cMat4::Equals(PlacementGizmo()->PlacementMatrix(), cMat4::Identity, 0.0f));
}

TEST_F(Gizmo, OneTransformRecordPerDrag) {
    ASSERT_EQ(T.CreateMRS(""), 1);
    CubPrimClose *g = PlacementGizmo();
    // The handles have to exist before one can be held, so the placer is set up by hand here.
    g->Placer._init();
    ASSERT_GT(g->Placer.Elements.Count(), 0);
    BaseDrawingPrim *Handle = g->Placer.Elements[0];
    // Read after CreateMRS, so a record written on opening would not be counted among the drags.
    const int Start = UndoMaster::UndoLevel;
    // Still, two drags of three frames each with still frames between, then still again.
    const bool Frames[] = {false, true, true, true, false, false, true, true, true, false};
    for (bool Held : Frames) {
        // Captured stands in for the mouse holding the handle. The matrix stays the same
        // throughout, so the records follow the holding and not the movement.
        Handle->Captured = Held;
        T.ProcessMRS();
    }
    Handle->Captured = false;
    // Six frames are held but they form two unbroken runs, and each run gives one record.
    EXPECT_EQ(UndoMaster::UndoLevel - Start, 2);
}

TEST_F(Gizmo, ThePanelGoesTheFrameAfterTheReferenceCloses) {
    ASSERT_EQ(T.CreateMRS(""), 1);
    ASSERT_EQ(g_Panels.size(), 1u);
    BaseWidget *Panel = g_Panels[0];
    PanelFrame(Panel);
    EXPECT_NE(rtpHandler, nullptr) << "open: the gizmo and its panel stay";
    EXPECT_FALSE(Panel->IsDead());
    // Closing the reference is noticed by the panel in its own draw callback, which is why another
    // PanelFrame has to run before the gizmo and panel are checked.
    T.ApplyMRS();
    EXPECT_FALSE(T.RefOpen());
    PanelFrame(Panel);
    EXPECT_EQ(rtpHandler, nullptr);
    // The panel is marked dead but not yet deleted, so it can still be asked here and is freed in
    // TearDown.
    EXPECT_TRUE(Panel->IsDead());
}

TEST_F(Gizmo, OnlyTheGizmoKindIsDestroyed) {
    // The undo records' view of a gizmo may be something else (the tests of those records
    // install their own); only the placement gizmo is ours to delete.
    struct Other : RetopoGizmo {
        void GetState(float[28]) override {}
        void SetState(const float[28]) override {}
    } o;
    // This object lives on the stack, so FreeHandlerParams2 may clear the pointer but must not
    // delete through it.
    rtpHandler = &o;
    EXPECT_EQ(PlacementGizmo(), nullptr);
    FreeHandlerParams2();
    EXPECT_EQ(rtpHandler, nullptr);
}

// The panel's commands on a box turned 30 degrees about z, read through what the placement
// matrix does to the box's corners.
TEST_F(Gizmo, PanelScalingsTurnsAndAxisReset) {
    const cVec3 C(4, -2, 1);
    const cMat4 Turn = cMat4::Rotation(cVec3::AxisZ, 30);
    auto Boxed = [&](CubPrimClose &g) {
        g.Placer.SetParams(C, cVec3::TransformNormal(cVec3::AxisX, Turn), cVec3::TransformNormal(cVec3::AxisY, Turn),
                           cVec3::AxisZ, 10, 5, 2);
    };
    // Carries the eight corners of the cube from -1 to 1 through the box and then the placement
    // matrix, and returns their spread along one world axis. The bits of k choose the signs: k = 5
    // is the corner (1, -1, 1).
    auto Extent = [](CubPrimClose &g, int Axis) {
        const cMat4 Box = g.Placer.BoxMatrix();
        float Lo = 1e30f, Hi = -1e30f;
        for (int k = 0; k < 8; k++) {
            const cVec3 c((k & 1) ? 1 : -1, (k & 2) ? 1 : -1, (k & 4) ? 1 : -1);
            const cVec3 p = cVec3::TransformCoordinate(cVec3::TransformCoordinate(c, Box), g.PlacementMatrix());
            const float v = Axis == 0 ? p.x : (Axis == 1 ? p.y : p.z);
            Lo = v < Lo ? v : Lo, Hi = v > Hi ? v : Hi;
        }
        return Hi - Lo;
    };
    {
        CubPrimClose g;
        Boxed(g);
        const float x0 = Extent(g, 0), y0 = Extent(g, 1), z0 = Extent(g, 2);
        g_Typed = "2";
        g.ScaleX();
        EXPECT_NEAR(Extent(g, 0), 2 * x0, 1e-3f) << "ScaleX doubles the world x extent of a turned box";
        // The box is turned, so a scaling along its own first axis would change the y extent as
        // well. An unchanged y shows that the scaling runs along world x.
        EXPECT_NEAR(Extent(g, 1), y0, 1e-3f);
        EXPECT_NEAR(Extent(g, 2), z0, 1e-3f);
        // A scaling about the origin would take the centre's x from 4 to 8.
        EXPECT_LT((cVec3::TransformCoordinate(C, g.PlacementMatrix()) - C).Length(), 1e-4f) << "about the centre";
    }
    {
        CubPrimClose g;
        Boxed(g);
        const cVec3 u = g.Placer.Axis[0];
        g_Typed = "90";
        g.RotateX();
        const cMat4 &M = g.PlacementMatrix();
        EXPECT_LT((cVec3::TransformCoordinate(C + u * 3.0f, M) - (C + u * 3.0f)).Length(), 1e-4f)
            << "the box's own first axis through the centre stays";
        const cVec3 OffAxis = C + g.Placer.Axis[1];
        // This point lies one unit off the axis, so a quarter turn moves it by the square root of
        // 2, about 1.41.
        EXPECT_GT((cVec3::TransformCoordinate(OffAxis, M) - OffAxis).Length(), 1.0f);
        // The box was turned about z, so its third axis is still world z. The absolute value below
        // accepts either direction of turn.
        const cVec3 d = cVec3::TransformCoordinate(C + cVec3::AxisZ, M) - C;
        EXPECT_NEAR(std::fabs(cVec3::Dot(d, g.Placer.Axis[1])), 1.0f, 1e-4f) << "a quarter turn about u takes w to +-v";
    }
    {
        CubPrimClose g;
        Boxed(g);
        // The 30 degree turn is dropped while the centre and the three sizes stay.
        g.ResetAxis();
        EXPECT_LT((g.Placer.Center - C).Length(), 1e-6f);
        EXPECT_FLOAT_EQ(g.Placer.Size[0], 10);
        EXPECT_FLOAT_EQ(g.Placer.Size[1], 5);
        EXPECT_FLOAT_EQ(g.Placer.Size[2], 2);
        EXPECT_EQ(g.Placer.Axis[0], cVec3::AxisX);
        EXPECT_EQ(g.Placer.Axis[2], cVec3::AxisZ);
    }
    // SetUp does not touch this global, so the last answer would otherwise reach the next test.
    g_Typed.reset();
}

TEST_F(Gizmo, ThePanelShowsThePlacementControlsOnly) {
    CubPrimClose g;
    g.RegisterMembers();
    std::vector<std::string> Names;
    OneClassStorage *s = g.GetClassStorage();
    for (int i = 0; i < s->Members.Count(); i++) {
        Names.emplace_back(s->Members[i]->Name);
    }
    // Names and order are compared exactly, so a member added, removed or moved in RegisterMembers
    // has to be changed here too.
    const std::vector<std::string> Want = {"MoveOnlyGizmo", "4", "Pos", "%$px", "%$py", "%$pz", "2", "Scale",
                                           "ScaleX", "2", "ScaleY", "ScaleZ", "D", "2", "Rotate", "RotateX",
                                           "2", "RotateY", "RotateZ", "D", "ResetAxis", "D", "CloseDialog"};
    EXPECT_EQ(Names, Want);
    EXPECT_EQ(s->Members[s->Members.Count() - 1]->Mask, 8u);
}

} // namespace
