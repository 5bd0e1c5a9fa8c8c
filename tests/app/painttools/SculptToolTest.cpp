// The sculpt tool's frame and input on small grids: what Shift and Ctrl choose, where the
// pressure reaches, the gradient's click pairs, the drag mode's footprint, the gizmos' change
// flags and their hand-over, the keys, and the mirrored drag with two symmetry axes.
#include "app/painttools/SculptTool.h"
#include "app/render/cTools.h"
#include "app/tools/BasicPenShape.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "comms/core/cMath.h"
#include "comms/platform/cInput.h"
#include "tests/app/painttools/SculptFixture.h"

#include <string>
#include <vector>

using namespace sculpttest;

namespace {

using T = SculptTool;

// Drives the tool through its own entry points, with the brush lists, pick, keys and button
// written by hand. These are globals shared by all the tests, hence the Reset on both sides of
// each one.
class SculptToolTest : public SculptFixture {
protected:
    void SetUp() override {
        SculptFixture::SetUp();
        InitWinCodes();
        Reset();
    }
    void TearDown() override {
        Reset();
        SculptFixture::TearDown();
    }
    // Keys, button, pick and lock are released before the frame below, so that it runs without
    // input. The selection, drag and pen values are put back after it, so that nothing the frame
    // writes reaches the next test.
    void Reset() {
        Keys(false, false);
        Widgets::lPressed = false;
        BasicTool::Pick = BasicPickInfo{};
        BasicTool::Locked = false;
        // A frame in which no gizmo is wanted frees them all.
        T::CurrentMode = 3;
        T::EnableDrag = false;
        m_SculptTool.Process();
        T::SelMode = 0;
        T::MoveMode = 1;
        T::NumSelPoints = 0;
        T::DragDist = T::DragDistN = cVec3::Zero;
        T::StartPos = T::StartPosScr = cVec3::Zero;
        T::CurrPos = T::PrevCurrPos = cVec3::Zero;
        T::scp.Clear();
        T::scp.PosBackup.reset();
        T::scp.WeightBackup.reset();
        T::scp.StrokeFaces.reset();
        GeneralPen::DeepDegree = 1.0f;
        GeneralPen::CurrentShapePtr = nullptr;
        SM::Pressure = 1.0f;
        SM::Radius = 2.0f;
        SM::PrevPos = SM::CurrPos = cVec3::Zero;
        SM::SimplifiedMaker = SM::SetPoints = SM::EnableCubEq = false;
        CommonDegree = 1.0f;
    }
    // Writes the key state directly and sets both keys on every call, so a test cannot keep a
    // modifier from an earlier row by accident.
    static void Keys(bool Shift, bool Ctrl) {
        comms::cInput_KeyboardState.KeyDown[comms::cInput::Shift] = Shift;
        comms::cInput_KeyboardState.KeyDown[comms::cInput::Control] = Ctrl;
    }
    // A flat n x n grid entered by the tool's pool, and the brush (radius 2, pen radius 2) on
    // vertex (i, j) with it and its four neighbours inside.
    void GridWithBrush(int n, int i, int j) {
        // The grid has to exist before the pool is entered, since the tests index the pool's
        // weights by this mesh's vertices.
        Grid(n);
        T::scp.Enter();
        Brush(n, i, j);
    }
    // Replaces the brush lists with a plus of five vertices and the four faces around its centre.
    // The neighbours are not checked against the border, so (i, j) must be an inner vertex. On a 4
    // x 4 grid (2, 2) gives faces 5, 6, 9 and 10.
    void Brush(int n, int i, int j) {
        SM::InsideVerts.Clear();
        SM::NearVerts.Clear();
        SM::NearFaces.Clear();
        const int c = At(n, i, j);
        // Equal positions make a pen that stands still, so a test sees the effect of the mode and
        // not of a motion.
        SM::PrevPos = SM::CurrPos = PMS.Positions[c].Pos;
        GeneralPen::PenRadius = 2.0f;
        const int Inside[5][2] = {{i, j}, {i - 1, j}, {i + 1, j}, {i, j - 1}, {i, j + 1}};
        for (const auto &k : Inside) {
            const int v = At(n, k[0], k[1]);
            SM::InsideVerts.Add(unsigned(v));
            PickedVertInfo p{};
            p.VertIndex = unsigned(v);
            p.NormalIndex = unsigned(v);
            p.ScaledPos = PMS.Positions[v].Pos;
            p.VertNormal = cVec3(0, 0, 1);
            SM::NearVerts.Add(p);
        }
        for (int f : {(j - 1) * n + i - 1, (j - 1) * n + i, j * n + i - 1, j * n + i}) {
            SM::NearFaces.Add(f);
        }
    }
    // Returns a copy, so a result taken before Apply stays as it was and can be compared exactly
    // with a later one.
    static std::vector<cVec3> Positions() {
        std::vector<cVec3> Out;
        for (int v = 0; v < PMS.Positions.Count(); v++) {
            Out.push_back(PMS.Positions[v].Pos);
        }
        return Out;
    }
    ConePen Cone;
};

} // namespace

TEST_F(SculptToolTest, ShiftSmoothsTheSurfaceOrTheWeights) {
    GridWithBrush(4, 2, 2);
    const int c = At(4, 2, 2);
    GeneralPen::CurrentShapePtr = &Cone;
    struct Row {
        bool Shift;
        bool Rises;
    } Rows[] = {{false, true}, {true, false}};
    for (const Row &r : Rows) {
        // Both rows start with the centre at height 1. Drawing lifts it further, while smoothing
        // pulls the spike down towards its lower neighbours. Only the centre is put back; the
        // neighbours keep what the first row did to them.
        PMS.Positions[c].Pos.z = 1.0f;
        Keys(r.Shift, false);
        T::CurrentMode = 3;
        m_SculptTool.Apply();
        EXPECT_EQ(PMS.Positions[c].Pos.z > 1.0f, r.Rises) << "Shift " << r.Shift;
        // Without this the Shift row would also pass if Apply did nothing, since a height of
        // exactly 1 does not count as risen.
        EXPECT_NE(PMS.Positions[c].Pos.z, 1.0f);
    }
    // Mode 1 with SelMode 0: the weights spread, the surface stays.
    Keys(true, false);
    T::CurrentMode = 1;
    T::SelMode = 0;
    // A single full weight among zeros: smoothing has to lower it and give some of it to the
    // neighbour at (3, 2).
    T::scp.SelWeight[c] = 1.0f;
    const auto Before = Positions();
    m_SculptTool.Apply();
    EXPECT_EQ(Positions(), Before);
    EXPECT_GT(T::scp.SelWeight[At(4, 3, 2)], 0.0f);
    EXPECT_LT(T::scp.SelWeight[c], 1.0f);
}

TEST_F(SculptToolTest, CtrlExpandsCollapseAndLeavesPlaneAlone) {
    GridWithBrush(4, 2, 2);
    const int v = At(4, 3, 2);
    struct Row {
        int Mode;
        bool Ctrl;
    } Rows[] = {{4, false}, {4, true}, {8, false}, {8, true}};
    std::vector<std::vector<cVec3>> Results;
    for (const Row &r : Rows) {
        // Each row rebuilds the grid, the pool and the brush, so the four results start from the
        // same surface and differ only by mode and Ctrl.
        Rest();
        Reset();
        GridWithBrush(4, 2, 2);
        // The vertex lies one step to the right of the brush centre and half a unit above the
        // plane. Its x then shows collapse (below 3) or expansion (above 3), and its z shows
        // flattening.
        PMS.Positions[v].Pos.z = 0.5f;
        Keys(false, r.Ctrl);
        T::CurrentMode = r.Mode;
        m_SculptTool.Apply();
        Results.push_back(Positions());
        EXPECT_EQ(GeneralPen::DeepDegree, 1.0f) << "the depth is put back";
    }
    EXPECT_LT(Results[0][size_t(v)].x, 3.0f) << "collapse pulls towards the centre";
    EXPECT_GT(Results[1][size_t(v)].x, 3.0f) << "Ctrl expands";
    EXPECT_LT(Results[2][size_t(v)].z, 0.5f) << "the plane flattens";
    EXPECT_EQ(Results[2], Results[3]) << "Ctrl changes nothing in mode 8";
}

TEST_F(SculptToolTest, PressureReachesEveryModeButDragAndHandlers) {
    Grid(2);
    T::scp.Enter();
    SM::Pressure = 0.3f;
    for (int Mode = 0; Mode <= 9; Mode++) {
        // A value that no mode should produce, so a mode that leaves the degree unwritten fails
        // the check instead of passing on the previous mode's result.
        CommonDegree = -1.0f;
        T::CurrentMode = Mode;
        m_SculptTool.Apply();
        // Modes 0 and 2 work at full degree whatever the pressure; the other eight take the
        // pressure of 0.3 as it is.
        EXPECT_FLOAT_EQ(CommonDegree, Mode == 0 || Mode == 2 ? 1.0f : 0.3f) << "mode " << Mode;
    }
}

TEST_F(SculptToolTest, ThirdGradientClickStartsANewPair) {
    Grid(8);
    T::scp.Enter();
    T::CurrentMode = 1;
    T::SelMode = 1;
    BasicTool::Pick.Picked = true;
    const cVec3 Clicks[3] = {cVec3(1, 4, 0), cVec3(6, 4, 0), cVec3(2, 2, 0)};
    // The second click completes the pair and the count falls back to 0, so the third one is
    // stored as the first point of a new pair.
    const int Count[3] = {1, 0, 1};
    for (int k = 0; k < 3; k++) {
        BasicTool::Pick.Point = Clicks[k];
        EXPECT_FALSE(m_SculptTool.OnLMB_Down());
        EXPECT_EQ(T::NumSelPoints, Count[k]) << "click " << k;
    }
    // Checked after the third click, so this also shows that starting a new pair does not drop the
    // selection the finished pair built.
    EXPECT_GT(T::scp.SelVerts.Count(), 0) << "the pair built a gradient";
    EXPECT_EQ(T::SelPoints[0], Clicks[2]);
}

TEST_F(SculptToolTest, DragModeSelectsTheFootprintAndMovesOnlyIt) {
    GridWithBrush(6, 3, 3);
    GeneralPen::CurrentShapePtr = &Cone;
    const int Far = At(6, 0, 0);
    // A selected corner well outside the brush. If the press added to the selection instead of
    // replacing it, this vertex would keep its weight and move with the drag.
    T::scp.SelWeight[Far] = 1.0f;
    T::CurrentMode = 0;
    BasicTool::Pick.Picked = true;
    BasicTool::Pick.Point = PMS.Positions[At(6, 3, 3)].Pos;
    Widgets::lPressed = true;
    ASSERT_TRUE(m_SculptTool.OnLMB_Down());
    EXPECT_TRUE(T::EnableDrag);
    EXPECT_EQ(T::scp.SelWeight[Far], 0.0f) << "the footprint replaces the selection";
    std::vector<bool> In(size_t(PMS.Positions.Count()), false);
    // The footprint is read after the press, so it holds the vertices the tool itself works with
    // when the drag starts.
    for (int i = 0; i < SM::NearVerts.Count(); i++) {
        In[SM::NearVerts[i].VertIndex] = true;
    }
    const auto Before = Positions();
    // The distance is set by hand to one unit along z. The grid is flat at z = 0, so after Apply
    // the height of a vertex equals its weight, which the centre check below relies on.
    T::DragDist = cVec3(0, 0, 1);
    m_SculptTool.Apply();
    const auto After = Positions();
    for (int v = 0; v < PMS.Positions.Count(); v++) {
        if (!In[size_t(v)]) {
            EXPECT_EQ(After[size_t(v)], Before[size_t(v)]) << v;
        }
    }
    EXPECT_FLOAT_EQ(After[size_t(At(6, 3, 3))].z, T::scp.SelWeight[At(6, 3, 3)]);
    EXPECT_GT(After[size_t(At(6, 3, 3))].z, 0.0f);
}

TEST_F(SculptToolTest, GizmoFlagsNeedMoreThanNothingOrTheEpsilon) {
    Grid(2);
    T::scp.Enter();
    for (int v = 0; v < T::scp.SelWeight.Count(); v++) {
        T::scp.SelWeight[v] = 1.0f;
    }
    T::scp.CreateSelLists();
    T::CurrentMode = 1;
    T::SelMode = 2;
    // The first frame creates the gizmo; only the second can show that an unmoved one leaves the
    // flag down.
    m_SculptTool.Process();
    ASSERT_NE(T::MoveTool, nullptr);
    m_SculptTool.Process();
    EXPECT_FALSE(T::HandlerStateChanged) << "no move";
    // Moves the gizmo's position as a user's drag would. The next frame takes the difference from
    // the previous position as the drag distance.
    T::CurrPos += cVec3(0.5f, 0, 0);
    m_SculptTool.Process();
    EXPECT_TRUE(T::HandlerStateChanged);
    EXPECT_EQ(T::DragDist, cVec3(0.5f, 0, 0));

    T::SelMode = 3;
    m_SculptTool.Process();
    ASSERT_NE(T::RotTool, nullptr);
    struct Row {
        float Step;
        bool Flag;
    } Rows[] = {{0.0f, false}, {comms::cMath::Epsilon, false}, {3 * comms::cMath::Epsilon, true}};
    // The step has to be larger than the epsilon: zero and one epsilon leave the flag down, three
    // raise it. Each step is added to the previous angle, so the rows do not build on each other's
    // sum.
    for (const Row &r : Rows) {
        T::CurrAngle.Yaw = T::PrevAngle.Yaw + r.Step;
        m_SculptTool.Process();
        EXPECT_EQ(T::HandlerStateChanged, r.Flag) << "step " << r.Step;
    }
}

TEST_F(SculptToolTest, SwitchingSelModeHandsTheGizmoOverInOneFrame) {
    Grid(2);
    T::scp.Enter();
    T::CurrentMode = 1;
    struct Row {
        int SelMode;
        bool Move, Rot, Scale;
    } Rows[] = {{2, true, false, false}, {3, false, true, false}, {4, false, false, true}, {0, false, false, false}};
    for (const Row &r : Rows) {
        T::SelMode = r.SelMode;
        m_SculptTool.Process();
        EXPECT_EQ(T::MoveTool != nullptr, r.Move) << r.SelMode;
        EXPECT_EQ(T::RotTool != nullptr, r.Rot) << r.SelMode;
        EXPECT_EQ(T::ScaleTool != nullptr, r.Scale) << r.SelMode;
    }
}

TEST_F(SculptToolTest, KeysByMode) {
    Grid(2);
    T::scp.Enter();
    // Gives Ctrl+D, the last row, something to clear.
    T::scp.SelWeight[0] = 1.0f;
    struct Row {
        int Mode;
        char Key;
        bool Ctrl;
        bool Used;
    } Rows[] = {
        {2, 46, false, true},  // Delete without a handler: consumed
        {3, 46, false, false}, // no meaning in a brush mode
        {1, 'D', false, false},
        {1, 'D', true, true}, // Ctrl+D clears the selection
    };
    for (const Row &r : Rows) {
        Keys(false, r.Ctrl);
        T::CurrentMode = r.Mode;
        EXPECT_EQ(m_SculptTool.OnKey(r.Key), r.Used) << r.Mode << " " << int(r.Key);
    }
    EXPECT_EQ(T::scp.SelWeight[0], 0.0f);
    EXPECT_EQ(T::scp.ActiveHandler, -1);
}

TEST_F(SculptToolTest, TwoAxesDragTheMirroredSideAcrossTheHighestPlane) {
    Grid(4);
    T::scp.Enter();
    const int A = At(4, 1, 1), B = At(4, 3, 3);
    // The sign of a weight tells the side: positive vertices follow DragDist and negative ones
    // follow DragDistN. Both have magnitude 1, so each moves by the whole distance.
    T::scp.SelWeight[A] = 1.0f;
    T::scp.SelWeight[B] = -1.0f;
    T::scp.CreateSelLists();
    T::CurrentMode = 0;
    // Two mask bits are set, yet the mirrored distance flips y alone, the axis of the higher bit.
    GeneralPen::SymmetryMask = 3;
    Widgets::lPressed = true;
    m_SculptTool.StartDragPoint(cVec3(3, 5, 0));
    m_SculptTool.Process();
    // With a zero drag the checks below would hold without anything having moved.
    ASSERT_GT(T::DragDist.Length(), 0.0f);
    ExpectNear(T::DragDistN, cVec3(T::DragDist.x, -T::DragDist.y, T::DragDist.z), 0.0f, "mirrored across y");
    // The positions are measured from where the drag started and not from the last frame.
    ExpectNear(PMS.Positions[A].Pos, T::scp.DragStartPos[A] + T::DragDist, 1e-5f, "the brush side");
    ExpectNear(PMS.Positions[B].Pos, T::scp.DragStartPos[B] + T::DragDistN, 1e-5f, "the mirrored side");
}
