// Showing and dragging a spline through the widget host, drawn into the recording backend.
#include "comms/models/cSpline.h"

#include "comms/explorer/cClassExplorer.h"
#include "comms/render/cMoveTool.h"
#include "comms/render/cRender.h"
#include "comms/widgets/cWidgets.h"
#include "tests/comms/render/RecordingStub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace comms;

namespace {

// Counts occupied slots and skips null ones, so the result follows what is shown and not the
// length of the layer's list.
int LayerCount(int Layer) {
    int n = 0;
    for (int i = 0; i < cWidgets::s_Layers[Layer].Count(); i++) {
        n += cWidgets::s_Layers[Layer][i] != nullptr ? 1 : 0;
    }
    return n;
}

cSpline_Node *AddNode(cSpline &s, const cVec3 &CV0, const cVec3 &EP, const cVec3 &CV1) {
    cSpline_Node *n = new cSpline_Node;
    n->CV0 = CV0;
    n->EP = EP;
    n->CV1 = CV1;
    s.Nodes.Add(n);
    return n;
}

// A straight curve of length L along x.
void Straight(cSpline &s, float L) {
    // With handles on the thirds the Bezier reduces to x = L * u, which makes the curve's length
    // exactly L. The outer handles at -1 and L + 1 don't shape an open curve.
    AddNode(s, cVec3(-1, 0, 0), cVec3(0, 0, 0), cVec3(L / 3, 0, 0));
    AddNode(s, cVec3(2 * L / 3, 0, 0), cVec3(L, 0, 0), cVec3(L + 1, 0, 0));
}

bool SameMatrix(const cMat4 &a, const cMat4 &b) { return cMat4::Equals(a, b, 1e-5f); }

// Runs each test against the static widget layers and a recording renderer. A spline local to a
// test body is destroyed before TearDown, so the layer checks there see what its destructor left
// behind.
class SplineEdit : public ::testing::Test {
protected:
    void SetUp() override {
        cClassExplorer::Init();
        cRender::SetInstance(&m_Stub);
        cRender::ResetStates();
        m_Stub.Calls.clear();
        // The layers outlive a single test, so later checks compare with these starting counts
        // instead of zero.
        m_Layer0 = LayerCount(0);
        m_Layer1 = LayerCount(1);
    }
    void TearDown() override {
        // Done first because a failed ASSERT can leave a test while a gizmo still holds the
        // capture.
        cWidgets::ReleaseCapture();
        EXPECT_EQ(LayerCount(0), m_Layer0) << "the spline left layer 0";
        EXPECT_EQ(LayerCount(1), m_Layer1) << "every gizmo was released";
        cRender::Free(false);
        cRender::SetInstance(nullptr);
        s_BeginFrame = false;
    }
    // One frame drawing layer 0; the squares of the last solid billboard draw (-1 for none).
    int Frame() {
        // Clearing the calls makes Drew answer for the latest frame alone. The preset of -4
        // survives if no indexed draw happens and then gives -1; 84 vertices give 21 squares.
        m_Stub.Calls.clear();
        m_Stub.IndexedVertexCount = -4;
        cRender::BeginFrame();
        cWidgets::Render(0);
        cRender::EndFrame();
        return m_Stub.IndexedVertexCount / 4;
    }
    bool Drew(const std::string &Call) const {
        return std::find(m_Stub.Calls.begin(), m_Stub.Calls.end(), Call) != m_Stub.Calls.end();
    }

    RecordingStub m_Stub;
    int m_Layer0 = 0, m_Layer1 = 0;
};

} // namespace

// Follows one spline through hidden, shown, extended and hidden again. OnProcess compares the
// wanted state with the current one, so changing ShowManipulator or the node list takes effect at
// the next call.
TEST_F(SplineEdit, ManipulatorShowsAndHidesWidgetAndGizmos) {
    cSpline s;
    Straight(s, 10);
    s.OnProcess();
    EXPECT_EQ(s.WidgetID, -1) << "no manipulator: nothing shown";
    EXPECT_EQ(LayerCount(1), m_Layer1);

    s.Transform.ShowManipulator = cTransform::Move;
    s.OnProcess();
    ASSERT_NE(s.WidgetID, -1);
    // The upper 16 bits of an ID hold the layer number.
    EXPECT_EQ(s.WidgetID >> 16, 0) << "the spline's widget on layer 0";
    ASSERT_NE(s.Widget, nullptr);
    EXPECT_EQ(cWidgets::GetWidget(s.WidgetID), s.Widget) << "a widget of its own, owned by the host";
    EXPECT_EQ(LayerCount(1), m_Layer1 + 6) << "three gizmos per node";
    for (int i = 0; i < 2; i++) {
        cSpline_Node *n = s.Nodes[i];
        EXPECT_EQ(n->GizmoPoint, n->EP);
        // The gizmo order is CV0, end point, CV1. The middle one moves GizmoPoint, a copy of EP,
        // so the distance dragged can still be measured against the old EP.
        const cVec3 *Bound[3] = {&n->CV0, &n->GizmoPoint, &n->CV1};
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(n->GizmoIDs[k] >> 16, 1) << "gizmos on layer 1";
            cMoveTool *g = n->GetGizmo(k);
            ASSERT_NE(g, nullptr);
            // Compares addresses: the gizmo edits the node's own vector in place.
            EXPECT_EQ(g->m_Pos, Bound[k]);
        }
    }
    s.OnProcess();
    EXPECT_EQ(LayerCount(1), m_Layer1 + 6) << "shown once";

    // A node added while shown gets its gizmos at the next processing.
    AddNode(s, cVec3(19, 0, 0), cVec3(20, 0, 0), cVec3(21, 0, 0));
    s.OnProcess();
    EXPECT_EQ(LayerCount(1), m_Layer1 + 9);

    s.Transform.ShowManipulator = cTransform::NoManipulator;
    s.OnProcess();
    EXPECT_EQ(s.WidgetID, -1);
    EXPECT_EQ(LayerCount(0), m_Layer0) << "taken off layer 0, not deleted";
    EXPECT_EQ(LayerCount(1), m_Layer1);
    for (int i = 0; i < 3; i++) {
        for (int ID : s.Nodes[i]->GizmoIDs) {
            EXPECT_EQ(ID, -1);
        }
    }
    EXPECT_EQ(Frame(), -1) << "not on layer 0: not drawn";
}

TEST_F(SplineEdit, DestroyingAShownSplineReleasesEverything) {
    {
        cSpline s;
        Straight(s, 10);
        // Any manipulator shown brings up the same move gizmos, here with Universal instead of
        // Move.
        s.Transform.ShowManipulator = cTransform::Universal;
        s.OnProcess();
        EXPECT_EQ(LayerCount(0), m_Layer0 + 1);
        EXPECT_EQ(LayerCount(1), m_Layer1 + 6);
    }
    // TearDown checks both layers.
}

TEST_F(SplineEdit, HostDeletingTheWidgetLeavesTheSplineAlone) {
    cSpline s;
    Straight(s, 10);
    s.Transform.ShowManipulator = cTransform::Move;
    s.OnProcess();
    ASSERT_NE(s.WidgetID, -1);
    // As FreeLayer and FreeAll do at shutdown.
    cWidgets::FreeWidget(s.WidgetID, true);
    // The widget clears the spline's pointer and ID when it is deleted from outside. With a stale
    // ID the next OnProcess would take the spline for shown and not create a new widget.
    EXPECT_EQ(s.Widget, nullptr);
    EXPECT_EQ(s.WidgetID, -1);
    s.OnProcess();
    EXPECT_NE(s.WidgetID, -1) << "shown again";
    EXPECT_GT(Frame(), 0);
    s.Transform.ShowManipulator = cTransform::NoManipulator;
    s.OnProcess();
}

// A dragged handle sets the direction, and the opposite handle keeps its own distance from EP. In
// the first row CV1 moves to (0, 3, 4), whose direction is (0, 0.6, 0.8); CV0 was 5 away, so it
// lands on (0, -3, -4).
TEST_F(SplineEdit, DraggingAControlVertexMirrorsTheOther) {
    const struct {
        int Gizmo;        // which gizmo holds the capture
        cVec3 Dragged;    // where the gizmo moved its point
        cVec3 CV0, CV1;   // expected afterwards
        const char *Why;
    } Rows[] = {
        {2, {0, 3, 4}, {0, -3, -4}, {0, 3, 4}, "CV1 dragged: CV0 turns opposite, 5 from EP"},
        {0, {0, 0, 2}, {0, 0, 2}, {0, 0, -7}, "CV0 dragged: CV1 keeps its 7"},
        {2, {0, 0, 0}, {-5, 0, 0}, {0, 0, 0}, "CV1 onto EP: no direction, CV0 stays"},
    };
    for (const auto &r : Rows) {
        cSpline s;
        cSpline_Node *n = AddNode(s, cVec3(-5, 0, 0), cVec3(0, 0, 0), cVec3(7, 0, 0));
        AddNode(s, cVec3(15, 0, 0), cVec3(20, 0, 0), cVec3(25, 0, 0));
        s.Transform.ShowManipulator = cTransform::Move;
        s.OnProcess();
        // The test plays the gizmo's part: it writes the dragged position directly and then takes
        // the capture, which tells the spline's draw which handle was moved.
        cVec3 *Target = r.Gizmo == 0 ? &n->CV0 : &n->CV1;
        *Target = r.Dragged;
        cWidgets::SetCapture(n->GizmoIDs[r.Gizmo]);
        ASSERT_TRUE(cWidgets::IsCaptured(n->GizmoIDs[r.Gizmo]));
        // The mirroring happens while the widget is drawn, so the capture has to be held during
        // this frame.
        Frame();
        cWidgets::ReleaseCapture();
        EXPECT_NEAR((n->CV0 - r.CV0).Length(), 0.0f, 1e-5f) << r.Why;
        EXPECT_NEAR((n->CV1 - r.CV1).Length(), 0.0f, 1e-5f) << r.Why;
        EXPECT_EQ(n->EP, cVec3::Zero) << r.Why;
    }
}

TEST_F(SplineEdit, DraggingTheEndPointCarriesTheHandles) {
    cSpline s;
    cSpline_Node *n = AddNode(s, cVec3(-5, 0, 0), cVec3(0, 0, 0), cVec3(7, 0, 0));
    AddNode(s, cVec3(15, 0, 0), cVec3(20, 0, 0), cVec3(25, 0, 0));
    s.Transform.ShowManipulator = cTransform::Move;
    s.OnProcess();
    // The offset between GizmoPoint and EP is added to EP and both handles, so CV0 goes from (-5,
    // 0, 0) to (-4, 2, 3).
    n->GizmoPoint += cVec3(1, 2, 3);
    cWidgets::SetCapture(n->GizmoIDs[1]);
    Frame();
    cWidgets::ReleaseCapture();
    EXPECT_EQ(n->EP, cVec3(1, 2, 3));
    EXPECT_EQ(n->CV0, cVec3(-4, 2, 3));
    EXPECT_EQ(n->CV1, cVec3(8, 2, 3));
    EXPECT_EQ(s.Segments[0].Bezier.P0, cVec3(1, 2, 3)) << "the frame's cache has the drag";

    // Without a capture nothing moves.
    n->GizmoPoint += cVec3(1, 0, 0);
    Frame();
    EXPECT_EQ(n->EP, cVec3(1, 2, 3));

    // EP edited in the explorer between drags: the next drag starts from there.
    n->EP = cVec3(5, 0, 0);
    // A frame without capture copies EP back into GizmoPoint. Without that the next drag would be
    // measured from the old point and EP would jump.
    Frame();
    EXPECT_EQ(n->GizmoPoint, cVec3(5, 0, 0));
    n->GizmoPoint += cVec3(0, 1, 0);
    cWidgets::SetCapture(n->GizmoIDs[1]);
    Frame();
    cWidgets::ReleaseCapture();
    EXPECT_EQ(n->EP, cVec3(5, 1, 0));
}

// The squares are spaced by length, so the count has to be limited at both ends: none on a curve
// too short to divide, and at most MaxDisplayPoints on one that would otherwise need a billion.
TEST_F(SplineEdit, SquaresAlongTheCurve) {
    const struct {
        float Length;
        int MinSquares, MaxSquares;
        const char *Why;
    } Rows[] = {
        {20, 21, 21, "one per unit of length and both ends"},
        {0.0005f, -1, -1, "shorter than the tolerance: no squares"},
        {1e9f, 2, cSpline::MaxDisplayPoints, "a bounded number on a very long curve"},
    };
    for (const auto &r : Rows) {
        cSpline s;
        Straight(s, r.Length);
        s.Transform.ShowManipulator = cTransform::Move;
        s.OnProcess();
        const int Squares = Frame();
        EXPECT_GE(Squares, r.MinSquares) << r.Why;
        EXPECT_LE(Squares, r.MaxSquares) << r.Why;
        EXPECT_TRUE(Drew("EndFrame")) << r.Why << ": the frame returns";
        // Handles don't depend on the squares and are expected even in the row that draws none.
        EXPECT_TRUE(Drew("DrawArrays memory")) << r.Why << ": the handles are drawn";
    }
}

// A gizmo needs both matrices: one to place its point in the world and the inverse to bring a drag
// back into the spline's space.
TEST_F(SplineEdit, GizmosGetTheTransform) {
    cSpline s;
    Straight(s, 10);
    s.Transform.ShowManipulator = cTransform::Move;
    s.Transform.Scale = cVec3(2, 2, 2);
    s.Transform.Translate = cVec3(1, 2, 3);
    s.OnProcess();
    const cMat4 M = s.Transform.ToMat4();
    cMat4 Inverse;
    ASSERT_TRUE(cMat4::Invert(M, &Inverse));
    cMoveTool *g = s.Nodes[1]->GetGizmo(2);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(SameMatrix(g->m_Parent, M));
    EXPECT_TRUE(SameMatrix(g->m_ParentInverse, Inverse));
}

// A scale of zero has no inverse. The gizmos therefore keep the pair from the first OnProcess, the
// translation by (1, 2, 3) and its opposite, and both are kept together so they still match.
TEST_F(SplineEdit, ZeroScaleKeepsTheLastInvertibleTransform) {
    cSpline s;
    Straight(s, 10);
    s.Transform.ShowManipulator = cTransform::Move;
    s.Transform.Translate = cVec3(1, 2, 3);
    s.OnProcess();
    s.Transform.Scale = cVec3(0, 0, 0);
    s.OnProcess();
    EXPECT_GE(Frame(), 1) << "drawn, all at one point";
    EXPECT_TRUE(Drew("EndFrame"));
    for (int i = 0; i < 2; i++) {
        for (int k = 0; k < 3; k++) {
            cMoveTool *g = s.Nodes[i]->GetGizmo(k);
            ASSERT_NE(g, nullptr);
            EXPECT_TRUE(SameMatrix(g->m_Parent, cMat4::Translation(1, 2, 3)));
            EXPECT_TRUE(SameMatrix(g->m_ParentInverse, cMat4::Translation(-1, -2, -3)));
        }
    }
}
