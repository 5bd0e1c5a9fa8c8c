// The application's gizmo variants, the adapter's factories that put them on the scene's
// widget layer, and the sphere mesh's use of the patch generator.
#include "app/render/IRenderSystem.h"
#include "app/render/cTools.h"
#include "app/render/mShapes.h"
#include "comms/widgets/cWidgets.h"
#include "tests/comms/render/GizmoFixture.h"

#include <vector>

using namespace comms;
using gizmotest::ExpectVec;

namespace {

// These tests drive the application's gizmos through simulated mouse input and check sizes, drags
// and capture, then the factories on the real widget host, and last the arguments of the sphere
// generator. The fixture owns the position, scale and angles that the gizmos point to, so a drag
// shows up directly in those members. CalcFrame must run before a test reads axis lengths or
// handle places, since it computes them for the current view. Names differing in case are
// different classes: CMoveTool is the application's variant, cMoveTool the engine's, which here
// serves as the contrast.
class AppGizmos : public gizmotest::GizmoFixture {
protected:
    cVec3 m_Pos = cVec3::Zero;
    cVec3 m_Scale = cVec3(1, 1, 1);
    cAngles m_Orient = cAngles(0, 0, 0);
};

} // namespace

TEST_F(AppGizmos, SizesOnScreen) {
    CMoveTool m(&m_Pos);
    CRotateTool r(&m_Orient, &m_Pos, cSpace::Parent);
    CScaleTool s(&m_Scale, &m_Orient, &m_Pos);
    ASSERT_TRUE(m.CalcFrame());
    ASSERT_TRUE(r.CalcFrame());
    ASSERT_TRUE(s.CalcFrame());
    // This is the world length that covers one pixel at the gizmo's position. Dividing a world
    // length by it gives pixels, so the limits below do not depend on the camera distance.
    const float PerPixel = cGizmo::ScreenLength(m_Pos, 1.0f);
    EXPECT_NEAR(m.m_Axes[0].Length / PerPixel, 150.0f, 0.1f);
    // A tenth of the axis length, so about 15 pixels at this view.
    EXPECT_NEAR(m.m_CenterRadius / m.m_Axes[0].Length, 0.1f, 1e-5f);
    EXPECT_NEAR(r.m_L / PerPixel, 85.0f, 0.1f);
    EXPECT_NEAR(s.m_L / PerPixel, 110.0f, 0.1f);
}

TEST_F(AppGizmos, OnlyTheLeftButtonStartsAndEndsADrag) {
    CMoveTool m(&m_Pos);
    CRotateTool r(&m_Orient, &m_Pos, cSpace::Parent);
    CScaleTool s(&m_Scale, &m_Orient, &m_Pos);
    cWidget *All[] = {&m, &r, &s};
    // One sequence is run on the three kinds through the common base class. Its order matters: the
    // presses before the left button must leave the gizmo free, and those after it meet a captured
    // one.
    for (cWidget *w : All) {
        MouseAt(m_Pos + cVec3(0.01f, 0.01f, 0)); // a handle of each: centre or free rotation
        EXPECT_FALSE(w->OnButtonDown(cInput::MiddleButton)) << "the middle button is the viewer's";
        EXPECT_FALSE(w->OnButtonDown(cInput::RightButton));
        EXPECT_FALSE(w->IsHot(false)) << "never hot on hover";
        ASSERT_TRUE(w->OnButtonDown(cInput::LeftButton));
        EXPECT_TRUE(Captured(w));
        EXPECT_TRUE(w->IsHot(false)) << "hot while captured";
        EXPECT_FALSE(w->IsHot(true));
        EXPECT_TRUE(w->OnButtonDown(cInput::RightButton)) << "consumed while captured";
        EXPECT_TRUE(w->OnButtonUp(cInput::RightButton));
        EXPECT_TRUE(w->OnButtonUp(cInput::MiddleButton));
        EXPECT_TRUE(Captured(w)) << "right and middle releases leave the drag on";
        EXPECT_TRUE(w->OnButtonUp(cInput::LeftButton));
        EXPECT_FALSE(Captured(w));
        EXPECT_FALSE(w->OnButtonUp(cInput::LeftButton)) << "not captured: not consumed";
    }
    // The engine gizmo enters itself in this global record when grabbed; the application's
    // variants must leave it empty even after a full drag.
    EXPECT_EQ(g_RepeatManipulator.MoveTool, nullptr) << "no repeat record";
    EXPECT_EQ(g_RepeatManipulator.RotateTool, nullptr);
    EXPECT_EQ(g_RepeatManipulator.ScaleTool, nullptr);
}

TEST_F(AppGizmos, ControlChangesNothing) {
    CMoveTool m(&m_Pos);
    ASSERT_TRUE(m.CalcFrame());
    const float L = m.m_Axes[0].Length;
    SetControl(true);
    // The drag starts at 0.7 of the X axis, away from the centre handle, and ends 2 units further,
    // so the position must become exactly (2, 0, 0).
    ASSERT_TRUE(Drag(m, ScreenOf(cVec3(0.7f * L, 0, 0)), ScreenOf(cVec3(0.7f * L + 2, 0, 0))));
    ExpectVec(m_Pos, cVec3(2, 0, 0), 1e-3f, "along X, not in the plane of the world axis");

    CScaleTool s(&m_Scale, &m_Orient, &m_Pos);
    ASSERT_TRUE(s.CalcFrame());
    // The first drag has moved m_Pos to (2, 0, 0), so the scale gizmo's handles are now found
    // relative to that point.
    const cVec3 C = m_Pos;
    // Pulling the X handle from one handle length to two doubles the X scale: 2 * m_L / m_L = 2.
    ASSERT_TRUE(Drag(s, ScreenOf(C + cVec3(s.m_L, 0, 0)), ScreenOf(C + cVec3(2 * s.m_L, 0, 0))));
    ExpectVec(m_Scale, cVec3(2, 1, 1), 1e-3f, "X itself, not the two others");
}

TEST_F(AppGizmos, HoveringNeverLightsAHandle) {
    CMoveTool m(&m_Pos);
    ASSERT_TRUE(m.CalcFrame());
    // This is the point where a press does grab the X axis in the test above, so a cold gizmo here
    // is not due to a missed handle.
    MouseAt(cVec3(0.7f * m.m_Axes[0].Length, 0, 0));
    EXPECT_FALSE(m.IsHot(false));
    EXPECT_EQ(m.m_HotMode, cMoveTool::ModeNone);
}

TEST_F(AppGizmos, ParentScaleLengthensOnlyTheMoveGizmosAxes) {
    CMoveTool m(&m_Pos);
    CRotateTool r(&m_Orient, &m_Pos, cSpace::Parent);
    CScaleTool s(&m_Scale, &m_Orient, &m_Pos);
    ASSERT_TRUE(m.CalcFrame());
    ASSERT_TRUE(s.CalcFrame());
    // Taken before the parent is set, as the sizes to compare with; the next CalcFrame overwrites
    // the gizmos' own values.
    const float Move = m.m_Axes[1].Length, Handle = (s.m_Handles[1] - s.m_Handles[3]).Length();
    const cMat4 Twice = cMat4::Scaling(2.0f);
    m.SetParent(Twice);
    r.SetParent(Twice);
    s.SetParent(Twice);
    ASSERT_TRUE(m.CalcFrame());
    ASSERT_TRUE(r.CalcFrame());
    ASSERT_TRUE(s.CalcFrame());
    EXPECT_NEAR(m.m_Axes[1].Length, 2.0f * Move, 1e-4f);
    for (int k = 0; k < 3; k++) {
        // The parent's factor of 2 must be taken out of the directions, or drags measured along
        // them would be scaled as well.
        EXPECT_NEAR(r.m_Axes[k].Length(), 1.0f, 1e-6f);
        EXPECT_NEAR(s.m_Dirs[k].Length(), 1.0f, 1e-6f);
    }
    EXPECT_NEAR((s.m_Handles[1] - s.m_Handles[3]).Length(), Handle, 1e-4f);

    // The engine gizmo keeps its arrows at the screen size.
    cMoveTool Engine(&m_Pos);
    Engine.SetParent(Twice);
    ASSERT_TRUE(Engine.CalcFrame());
    // 78 pixels, with no factor from the parent, whereas the application's gizmo doubled its axis
    // above.
    EXPECT_NEAR(Engine.m_Axes[1].Length, cGizmo::ScreenLength(m_Pos, 78.0f), 1e-4f);
}

TEST_F(AppGizmos, ScaleLabelShowsTheDraggedAxisAndXForTheCentre) {
    // LabelAxis cannot be called from outside, so a derived class opens it while keeping the
    // constructors.
    struct Probe : CScaleTool {
        using CScaleTool::CScaleTool;
        int Label() const { return LabelAxis(); }
    } s(&m_Scale, &m_Orient, &m_Pos);
    for (int Mode = 1; Mode <= 4; Mode++) {
        s.m_Mode = Mode;
        // Modes 1 to 3 are the axes, so mode 2 gives label axis 1. Mode 4, the centre, falls back
        // to axis 0.
        EXPECT_EQ(s.Label(), Mode == 4 ? 0 : Mode - 1);
    }
    // The mode is still 4 after the loop, so this asks for the centre's label while the X axis is
    // hidden.
    s.m_Visible[0] = false;
    EXPECT_EQ(s.Label(), 0) << "X even when hidden";
}

// ---- with the real widget host

namespace {

class SceneLayer : public AppGizmos {
protected:
    void SetUp() override {
        // The base set-up puts in its own capture functions, so the host's must be written back
        // after it and not before.
        AppGizmos::SetUp();
        // The real host's capture, not the fixture's stand-in.
        cWidget_Host::IsCaptured = m_HostIsCaptured;
        cWidget_Host::SetCapture = m_HostSetCapture;
        cWidget_Host::ReleaseCapture = m_HostRelease;
        IRS_InstallHooks();
    }
    void TearDown() override {
        // The widgets go first, while the fixture they point into and the hooks they were made
        // under are still there.
        cWidgets::FreeAll();
        AppGizmos::TearDown();
    }

    // The host's hooks as installed when it was linked in.
    bool (*m_HostIsCaptured)(const cWidget *) = cWidget_Host::IsCaptured;
    // These members are initialized when the fixture is constructed, before SetUp runs, so they
    // catch the pointers ahead of the base fixture's replacements.
    void (*m_HostSetCapture)(const cWidget *) = cWidget_Host::SetCapture;
    void (*m_HostRelease)() = cWidget_Host::ReleaseCapture;
};

} // namespace

TEST_F(SceneLayer, AdapterPutsNewGizmosOnLayerOne) {
    cWidget *Made[] = {IRS->AddMoveTool(), IRS->AddRotateTool(), IRS->AddScaleTool()};
    for (cWidget *w : Made) {
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(cWidgets::GetWidgetLayer(w), 1);
    }
    EXPECT_NE(dynamic_cast<CMoveTool *>(Made[0]), nullptr);
    EXPECT_NE(dynamic_cast<CRotateTool *>(Made[1]), nullptr);
    EXPECT_NE(dynamic_cast<CScaleTool *>(Made[2]), nullptr);
    // A factory takes no arguments, so a new gizmo has no position to work on until Bind is
    // called.
    EXPECT_EQ(static_cast<CMoveTool *>(Made[0])->m_Pos, nullptr) << "unbound until the tool binds it";
}

TEST_F(SceneLayer, RotateGizmoComesToTheFrontWhenGrabbed) {
    CRotateTool *r = IRS->AddRotateTool();
    CMoveTool *m = IRS->AddMoveTool();
    r->Bind(&m_Orient, &m_Pos, cSpace::Parent);
    // Order refers to the host's own list, so reading its last entry again after the press shows
    // the new order.
    const cList<int> &Order = *cWidgets::GetLayerOrder(1);
    // A widget's number has its layer in the upper 16 bits and its index in the lower ones. The
    // last index in the order is the front, at first the gizmo added last.
    ASSERT_EQ(cWidgets::GetWidget((1 << 16) | Order[Order.Count() - 1]), m);
    MouseAt(m_Pos + cVec3(0.01f, 0.01f, 0));
    ASSERT_TRUE(r->OnButtonDown(cInput::LeftButton));
    EXPECT_EQ(cWidgets::GetWidget((1 << 16) | Order[Order.Count() - 1]), r);
    EXPECT_TRUE(cWidgets::IsCaptured(r));
}

TEST_F(SceneLayer, AnotherWidgetsCaptureKeepsTheEngineGizmoCold) {
    cVec3 Other(5, 0, 0);
    cMoveTool *a = new cMoveTool(&m_Pos);
    cMoveTool *b = new cMoveTool(&Other);
    cWidgets::AddWidget(a, 1);
    cWidgets::AddWidget(b, 1);
    MouseAt(m_Pos);
    // The gizmo must be hot here, or the cold answer after the capture would prove nothing about
    // the capture.
    ASSERT_TRUE(a->IsHot(false));
    cWidgets::SetCapture(b);
    EXPECT_FALSE(a->IsHot(false));
    cWidgets::ReleaseCapture();
}

TEST_F(SceneLayer, GizmoFreedDuringADragLeavesNoCaptureOrRecord) {
    cMoveTool *g = new cMoveTool(&m_Pos);
    cWidgets::AddWidget(g, 1);
    MouseAt(m_Pos);
    ASSERT_TRUE(g->OnButtonDown(cInput::LeftButton));
    ASSERT_TRUE(cWidgets::IsCaptured(g));
    // Both the host and the repeat record now point at the gizmo. Freeing it must clear the two of
    // them, as either would otherwise keep a pointer to a deleted object.
    ASSERT_EQ(g_RepeatManipulator.MoveTool, g);
    cWidgets::FreeWidget(g, true);
    EXPECT_FALSE(cWidgets::IsCaptured());
    EXPECT_EQ(g_RepeatManipulator.MoveTool, nullptr);
}

// ---- the sphere mesh

namespace {

// The fields stand in the order of the generator's parameters, since the recorder fills them by
// position; swapping two floats here would compile and mix them up.
struct PatchCall {
    int Rows, Columns;
    float Radius, FirstStart, FirstEnd, SecondStart, SecondEnd;
    ShapeVertexCallback OnVertex;
    ShapeTriangleCallback OnTriangle;
    ShapeAction Action;
    float FirstShift, SecondShift;
};
std::vector<PatchCall> g_Patches;

int RecordPatch(int Rows, int Columns, float Radius, float FirstStart, float FirstEnd, float SecondStart,
                float SecondEnd, ShapeVertexCallback OnVertex, ShapeTriangleCallback OnTriangle, ShapeAction Action,
                float FirstShift, float SecondShift) {
    g_Patches.push_back({Rows, Columns, Radius, FirstStart, FirstEnd, SecondStart, SecondEnd, OnVertex, OnTriangle,
                         Action, FirstShift, SecondShift});
    // The count is real for vertices, 9 * 7 = 63 for 8 rows and 6 columns. 77 is arbitrary and
    // shows that CreateSphere passes the generator's answer through.
    return Action == ShapeCountVertices ? (Rows + 1) * (Columns + 1) : 77;
}

// The recorder never calls these. They give the test two addresses to recognize.
void AnyVertex(float, float, float, float, float) {}
void AnyTriangle(int, int, int) {}

} // namespace

TEST(CreateSphere, HandsThePatchGeneratorItsArgumentsAndTheFixedRanges) {
    auto *Saved = Shapes_Services::CreateSpherePatch;
    EXPECT_EQ(CreateSphere(8, 8, 1.0f, AnyVertex, AnyTriangle, ShapeGenerate, 0, 0), 0) << "no generator: 0";

    Shapes_Services::CreateSpherePatch = RecordPatch;
    g_Patches.clear();
    EXPECT_EQ(CreateSphere(8, 6, 2.5f, AnyVertex, AnyTriangle, ShapeCountVertices, 0.25f, 0.5f), 63);
    EXPECT_EQ(CreateSphere(3, 4, 1.0f, nullptr, nullptr, ShapeCountTriangles, 0, 0), 77);
    // Put back before the fatal check below, so a failure there cannot leave the recorder
    // installed for other tests.
    Shapes_Services::CreateSpherePatch = Saved;
    ASSERT_EQ(g_Patches.size(), 2u);
    const PatchCall &c = g_Patches[0];
    EXPECT_EQ(c.Rows, 8);
    EXPECT_EQ(c.Columns, 6);
    EXPECT_EQ(c.Radius, 2.5f);
    EXPECT_EQ(c.FirstStart, 0.0f);
    // The first angle covers a full turn and the second half of one. Both are compared exactly,
    // since they are handed over as constants and not computed from the arguments.
    EXPECT_EQ(c.FirstEnd, 6.2831855f);
    EXPECT_EQ(c.SecondStart, 0.0f);
    EXPECT_EQ(c.SecondEnd, 3.1415927f) << "the second angle is stepped from pi down to 0";
    EXPECT_EQ(c.OnVertex, &AnyVertex);
    EXPECT_EQ(c.OnTriangle, &AnyTriangle);
    EXPECT_EQ(c.Action, ShapeCountVertices);
    EXPECT_EQ(c.FirstShift, 0.25f);
    EXPECT_EQ(c.SecondShift, 0.5f);
    EXPECT_EQ(g_Patches[1].Action, ShapeCountTriangles);
}
