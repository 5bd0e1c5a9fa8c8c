// What the engine gizmos hand to the backend, by colour: which handles are drawn in which
// state. Read back from a recording backend. The label font is installed, so the value labels
// draw whatever an earlier test left in the data folder; they are counted apart.
#include "comms/platform/cLog.h"
#include "comms/render/cMoveTool.h"
#include "comms/render/cRotateTool.h"
#include "comms/render/cScaleTool.h"
#include "tests/comms/render/GLWindow.h"
#include "tests/comms/render/GeometryStub.h"
#include "tests/comms/render/GizmoFixture.h"

#include <algorithm>

using namespace comms;

namespace {

// Runs the gizmos on a GeometryStub instead of a GPU. A test places the mouse, calls Render and
// counts the recorded draws by colour, so a handle's state is read from the colour it was drawn
// in.
class GizmoDraws : public gizmotest::GizmoFixture {
protected:
    void SetUp() override {
        GizmoFixture::SetUp();
        rendertest::InstallFont("Calibri 11");
        cLog::Init();
        cRender::SetInstance(&m_Stub);
        ASSERT_TRUE(cRender::Init(nullptr, 0));
        cRender::SetViewer(&m_Viewer);
        // Must match the vertex type that DrawsIn reads, or colours would be taken from the wrong
        // bytes.
        m_Stub.Stride = sizeof(cVertex::PositionColored);
    }
    void TearDown() override {
        cRender::Free(false);
        // The backend is a member of this fixture, so the static instance must let go of it before
        // the fixture is destroyed.
        cRender::SetInstance(nullptr);
        GizmoFixture::TearDown();
    }
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. Draws without a shader have an empty name and count as handles.
    static bool IsText(const GeometryStub::Draw &d) { return d.Shader.rfind("Font ", 0) == 0; }
    // Handle draws (text aside) whose first vertex has this colour.
    int DrawsIn(const cColor &c) const {
        return (int)std::count_if(m_Stub.Draws.begin(), m_Stub.Draws.end(), [&](const GeometryStub::Draw &d) {
            // The vertex count is tested before At, which would read beyond the buffer of an empty
            // draw.
            return !IsText(d) && d.VertexCount > 0 && d.At<cVertex::PositionColored>(0).Color == c.ToDword();
        });
    }
    int TextDraws() const { return (int)std::count_if(m_Stub.Draws.begin(), m_Stub.Draws.end(), IsText); }
    // As a frame does: the host asks for the hot widget, then draws.
    void Render(cWidget &g) {
        g.IsHot(false);
        // Cleared after the hover query and before OnRender, so the counts cover this one frame
        // only.
        m_Stub.Draws.clear();
        m_Stub.Calls.clear();
        g.OnRender();
    }

    GeometryStub m_Stub;
};

} // namespace

TEST_F(GizmoDraws, MoveGizmoShowsTheHandlesOfItsState) {
    cVec3 Pos(0, 0, 0);
    cMoveTool g(&Pos);
    Render(g);
    // Shaft and arrow head per axis, twelve segments of the centre circle.
    EXPECT_EQ(DrawsIn(cGizmo::AxisColors[0]), 2);
    EXPECT_EQ(DrawsIn(cGizmo::AxisColors[1]), 2);
    EXPECT_EQ(DrawsIn(cGizmo::AxisColors[2]), 2);
    EXPECT_EQ(DrawsIn(cColor::White), 12);
    EXPECT_EQ(DrawsIn(cColor::Gray), 0);
    EXPECT_EQ(TextDraws(), 0) << "labels only while dragging";

    ASSERT_TRUE(g.CalcFrame());
    // A point at 0.7 of the axis length lies on the X arrow, away from the centre handle.
    MouseAt(cVec3(0.7f * g.m_Axes[0].Length, 0, 0));
    Render(g);
    EXPECT_EQ(g.m_HotMode, cMoveTool::ModeAxisX);
    EXPECT_EQ(DrawsIn(cColor::Yellow), 2) << "the hovered arrow lights up";
    // Yellow replaces the axis colour instead of being drawn on top of it.
    EXPECT_EQ(DrawsIn(cGizmo::AxisColors[0]), 0);

    ASSERT_TRUE(g.OnButtonDown(cInput::LeftButton));
    Render(g);
    EXPECT_EQ(DrawsIn(cColor::Yellow), 2) << "only the dragged axis";
    // Counts cannot be negative, so a sum of zero means that neither axis was drawn.
    EXPECT_EQ(DrawsIn(cGizmo::AxisColors[1]) + DrawsIn(cGizmo::AxisColors[2]), 0);
    EXPECT_EQ(DrawsIn(cColor::Gray), 2) << "the grab-time line and its two squares";
    EXPECT_GE(TextDraws(), 1) << "the distances moved are labelled";
    // Ends the axis drag, so that the next press can pick the centre.
    g.OnButtonUp(cInput::LeftButton);

    // The centre drag draws shafts without heads and a yellow circle.
    MouseAt(Pos);
    ASSERT_TRUE(g.OnButtonDown(cInput::LeftButton));
    Render(g);
    // One draw instead of two: the shaft remains and the arrow head is gone.
    EXPECT_EQ(DrawsIn(cGizmo::AxisColors[0]), 1);
    EXPECT_EQ(DrawsIn(cColor::Yellow), 12);
}

TEST_F(GizmoDraws, AnAxisPointingAtTheViewerIsNotDrawn) {
    Look(cVec3(0, 0, 10), cVec3(4, 0, 0));
    cVec3 Pos(0, 0, 0);
    cMoveTool m(&Pos);
    Render(m);
    // Z points at the viewer from here, while X is seen from the side and keeps both its shaft and
    // its head.
    EXPECT_EQ(DrawsIn(cGizmo::AxisColors[2]), 0);
    EXPECT_EQ(DrawsIn(cGizmo::AxisColors[0]), 2);

    cVec3 Scale(1, 1, 1);
    cAngles Orient(0, 0, 0);
    cScaleTool s(&Scale, &Orient, &Pos);
    Render(s);
    EXPECT_EQ(DrawsIn(cGizmo::AxisColors[2]), 0);
    EXPECT_EQ(DrawsIn(cGizmo::AxisColors[0]), 1) << "the X cube";
    // Three axes less the hidden Z leave two lines.
    EXPECT_EQ(DrawsIn(cColor::DimGray), 2) << "lines to the visible handles";
    EXPECT_EQ(DrawsIn(cColor::White), 1) << "the centre cube";
    // The flag is changed on the same tool between two renders, so it takes effect without a new
    // gizmo.
    s.m_NoAxisLines = true;
    Render(s);
    EXPECT_EQ(DrawsIn(cColor::DimGray), 0);
}

TEST_F(GizmoDraws, RotateGizmoDrawsOverTheSceneAndShowsTheTurnedSector) {
    cVec3 Pos(0, 0, 0);
    cAngles Orient(0, 0, 0);
    cRotateTool g(&Orient, &Pos, cSpace::Parent);
    // Starts from a different depth state, so the -1 found afterwards must have been set while
    // rendering.
    cRender::SetDepthState(7);
    Render(g);
    EXPECT_EQ(cRender::GetDepthState(), -1) << "no depth test: drawn over the scene";
    EXPECT_EQ(DrawsIn(cColor::Black), 48) << "the sphere outline";
    EXPECT_EQ(DrawsIn(cColor::White), 48) << "the view ring";
    EXPECT_EQ(DrawsIn(cColor::Gray), 0);

    ASSERT_TRUE(g.CalcFrame());
    // The grab point lies on the view ring, a distance m_L to the right of the centre. Moving to
    // the same distance above the centre is then a quarter turn, which gives the sector a visible
    // area.
    MouseAt(Pos + m_Viewer.m_Right * g.m_L);
    ASSERT_TRUE(g.OnButtonDown(cInput::LeftButton));
    EXPECT_EQ(g.m_Mode, cRotateTool::ModeView);
    MouseAt(Pos + m_Viewer.m_Up * g.m_L);
    g.OnMouseMove();
    Render(g);
    EXPECT_EQ(DrawsIn(cColor::Yellow), 48);
    EXPECT_GE(DrawsIn(cColor::Gray), 2) << "grab squares and the sector's outline";
    // Render emptied the call list just before drawing, so a blend state found here was set by
    // this frame.
    EXPECT_GE(std::count_if(m_Stub.Calls.begin(), m_Stub.Calls.end(),
                            [](const std::string &c) { return c.rfind("SetBlendState", 0) == 0; }),
              1);
}

TEST_F(GizmoDraws, ScaleGizmoDrawsTheDraggedHandleWhereTheFactorPutsIt) {
    cVec3 Pos(0, 0, 0), Scale(1, 1, 1);
    cAngles Orient(0, 0, 0);
    cScaleTool g(&Scale, &Orient, &Pos);
    ASSERT_TRUE(g.CalcFrame());
    const float L = g.m_L;
    MouseAt(cVec3(L, 0, 0));
    ASSERT_TRUE(g.OnButtonDown(cInput::LeftButton));
    // Grabbed at L and dragged to 2 * L, the handle stands for a factor of 2.
    MouseAt(cVec3(2 * L, 0, 0));
    g.OnMouseMove();
    Render(g);
    EXPECT_EQ(DrawsIn(cGizmo::AxisColors[1]) + DrawsIn(cGizmo::AxisColors[2]), 0) << "only the dragged axis";
    // Stops the test if no yellow draw exists; the loop below would otherwise pass without
    // comparing anything.
    ASSERT_EQ(DrawsIn(cColor::Yellow), 1);
    EXPECT_EQ(TextDraws(), 1) << "the dragged axis's factor";
    for (const GeometryStub::Draw &d : m_Stub.Draws) {
        if (!IsText(d) && d.At<cVertex::PositionColored>(0).Color == cColor::Yellow.ToDword()) {
            cVec3 Mid = cVec3::Zero;
            for (int i = 0; i < d.VertexCount; i++) {
                // Weighting each vertex by 1 / VertexCount gives their average, the middle of the
                // cube, whatever order the vertices come in.
                Mid += d.Pos(i) * (1.0f / d.VertexCount);
            }
            gizmotest::ExpectVec(Mid, cVec3(2 * L, 0, 0), 1e-3f, "the cube sits at twice the length");
        }
    }
}
