// The camera, light and view-mode operations: the field of view's limits, the light's
// direction and brightness, the ambient light, the orthographic toggle with its icon, the
// view-type table and the camera moves.
#include "app/options/AppOptions.h"
#include "app/options/Presets.h"
#include "app/painttools/StdPen.h"
#include "app/shell/PenInterface.h"
#include "app/shell/ShellServices.h"
#include "app/shell/ViewOperations.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "comms/render/cFreeViewer.h"
#include "comms/render/cRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using comms::cVec3;

namespace {

// A free viewer of the test's own as the current one.
class ViewOps : public ::testing::Test {
protected:
    // The viewer is swapped in before any test body runs, since the camera operations work on
    // whatever `s_Viewer` points to. The globals a test may change are copied first, so that
    // TearDown can put them back however the test ends.
    void SetUp() override {
        Old = comms::cRender::s_Viewer;
        comms::cRender::s_Viewer = &Viewer;
        Viewer.Update();
        OldAmbient = AppOptions::LightAmbient;
        OldGrid = AppOptions::ShowGrid2D;
        OldViewType = GeneralPen::ViewType;
        OldShade = PenInterface::ShadeMode;
        OldOrtho = PenInterface::isOrthoCamera;
        OldTexView = CurTexView;
        Calls.clear();
    }
    // `s_Viewer` has to leave this fixture's Viewer here, because that object dies with the
    // fixture and the pointer would dangle. ResetAll takes care of the service hooks, which are
    // not saved one by one.
    void TearDown() override {
        comms::cRender::s_Viewer = Old;
        AppOptions::LightAmbient = OldAmbient;
        AppOptions::ShowGrid2D = OldGrid;
        GeneralPen::ViewType = OldViewType;
        PenInterface::ShadeMode = OldShade;
        PenInterface::isOrthoCamera = OldOrtho;
        CurTexView = OldTexView;
        cShell_Services::ResetAll();
    }
    comms::cFreeViewer Viewer;
    comms::cViewer *Old = nullptr;
    float OldAmbient = 0;
    bool OldGrid = false, OldOrtho = false;
    int OldViewType = 0, OldShade = 0, OldTexView = 0;
    // Static because the service hooks are lambdas without captures and cannot reach a fixture
    // instance. It therefore outlives each test, and SetUp empties it.
    static std::vector<std::string> Calls;
};
std::vector<std::string> ViewOps::Calls;

// The step is 0.3333 degrees a pixel, subtracted: 60 - 3 * 0.3333 = 59.0001 and 60 + 30 * 0.3333 =
// 69.999. An exact third would give 70 in the second row and miss the 1e-4 tolerance.
TEST_F(ViewOps, TheFieldOfViewStopsAtOneAndAt179Degrees) {
    struct Row {
        float Start;
        int Delta;
        float Want;
    } const Rows[] = {
        {60, 3, 59.0001f},   // a drag to the right narrows by a third of a degree a pixel
        {60, -30, 69.999f},
        {2, 100, 1},         // would go to -31.33
        {178, -100, 179},    // would go to 211.33
        {1, 1, 1},
    };
    for (const Row &r : Rows) {
        Viewer.m_State.FovDeg = r.Start;
        // The large second argument shows that only the first one changes the angle.
        ChangeFov(r.Delta, 12345);
        EXPECT_NEAR(Viewer.m_State.FovDeg, r.Want, 1e-4) << r.Start << " by " << r.Delta;
    }
    // The loop's tolerance would accept a value slightly past a limit, so both limits are checked
    // again for equality.
    Viewer.m_State.FovDeg = 2;
    ChangeFov(100, 0);
    EXPECT_EQ(Viewer.m_State.FovDeg, 1.0f) << "exactly";
    Viewer.m_State.FovDeg = 178;
    ChangeFov(-100, 0);
    EXPECT_EQ(Viewer.m_State.FovDeg, 179.0f) << "exactly";
}

// The lower bound on z is that of a direction one unit sideways and 0.3 up: 0.3 / sqrt(1.09) is
// about 0.287 of the length. The last row starts below it, at 0.1 / 0.906 or about 0.11, so a drag
// must also lift a light that is already too low.
TEST_F(ViewOps, ALightDraggedFarBackKeepsItsLengthAndAPositiveZ) {
    struct Row {
        cVec3 Light;
        int dx, dy;
    } const Rows[] = {
        {{0, 0, 1.5f}, 0, -100000}, {{0.3f, 0.4f, 0.8f}, 5000, 0}, {{0, 0, 0.7f}, -300, 300},
        {{0.6f, 0, 0.8f}, 3, 1},    {{0, 0.9f, 0.1f}, 0, 20},
    };
    for (const Row &r : Rows) {
        cVec3 v = r.Light;
        MoveLight(v, r.dx, r.dy);
        EXPECT_NEAR(v.Length(), r.Light.Length(), 1e-5);
        EXPECT_GE(v.z / v.Length(), 0.3f / std::sqrt(1.09f) - 1e-6f) << r.dx << ", " << r.dy;
    }
    // A small drag to the right turns the light towards -x, one downwards towards +y.
    cVec3 v(0, 0, 1);
    MoveLight(v, 10, 0);
    EXPECT_LT(v.x, 0);
    EXPECT_NEAR(v.y, 0, 1e-6);
    v = cVec3(0, 0, 1);
    MoveLight(v, 0, 10);
    EXPECT_GT(v.y, 0);
}

// The length changes by 1/256 a pixel, added and not multiplied: 0.5 - 25 / 256 = 0.40234375,
// where scaling would give about 0.451. The lower limit of 0.1 keeps the vector from reaching
// zero, where its direction would be lost.
TEST_F(ViewOps, BrightnessKeepsItsDirectionWithinTenthAndTwo) {
    struct Row {
        float Length;
        int Delta;
        float Want;
    } const Rows[] = {{1, 64, 1.25f}, {1, -1000, 0.1f}, {1.9f, 1000, 2}, {0.5f, -25, 0.40234375f}, {2, 0, 2}};
    const cVec3 Dir = cVec3::Normalize(cVec3(0.2f, -0.5f, 0.8f));
    for (const Row &r : Rows) {
        cVec3 v = Dir * r.Length;
        MoveLightBright(v, r.Delta, 7);
        EXPECT_NEAR(v.Length(), r.Want, 1e-5) << r.Length << " by " << r.Delta;
        const cVec3 d = cVec3::Normalize(v);
        EXPECT_NEAR((d - Dir).Length(), 0, 1e-6);
    }
}

// The step is again 1/256 a pixel, so 64 adds 0.25. The last two rows start on a limit and push
// outwards, and must stay there.
TEST_F(ViewOps, AmbientLightStaysWithinZeroAndOne) {
    struct Row {
        float Start;
        int Delta;
        float Want;
    } const Rows[] = {{0.5f, 64, 0.75f}, {0.5f, -256, 0}, {0.9f, 256, 1}, {0, -1, 0}, {1, 1, 1}};
    for (const Row &r : Rows) {
        AppOptions::LightAmbient = r.Start;
        MoveLightAmbient(r.Delta, 3);
        EXPECT_FLOAT_EQ(AppOptions::LightAmbient, r.Want) << r.Start << " by " << r.Delta;
    }
}

// The sheet is a grid of 4 by 4 cells, so a cell's corner is (cell % 4) / 4 and (cell / 4) / 4.
// Cell 11 is column 3, row 2, giving 0.75 and 0.5; cell 7 is column 3, row 1, giving 0.75 and
// 0.25. Only y tells the two icons apart.
TEST_F(ViewOps, TheOrthographicToggleTwiceGivesPerspectiveAndIcon7) {
    DrawTexRect Button;
    Button.SetIcon(5, 0, 4, 4);
    BaseWidget *Was = BaseWidget::CurrentWidget;
    BaseWidget::CurrentWidget = &Button;
    PenInterface *pi = PenInterface::instance();
    PenInterface::isOrthoCamera = false;
    EXPECT_TRUE(pi->ToggleOrthoCamera());
    pi->ShowOrtho();
    EXPECT_TRUE(PenInterface::isOrthoCamera);
    EXPECT_EQ(Button.UV.x, 0.75f) << "cell 11";
    EXPECT_EQ(Button.UV.y, 0.5f);
    EXPECT_TRUE(pi->ToggleOrthoCamera());
    pi->ShowOrtho();
    EXPECT_FALSE(PenInterface::isOrthoCamera);
    EXPECT_EQ(Button.UV.x, 0.75f) << "cell 7";
    EXPECT_EQ(Button.UV.y, 0.25f);
    EXPECT_EQ(Button.Textures[0], 5) << "its own sheet";
    // Button is a local, so the global pointer must be put back before it goes out of scope.
    BaseWidget::CurrentWidget = Was;
}

// Types 0 to 2 choose the texture view and types 3 to 8 the shading, as Type - 3. Type 9 flips the
// 2D grid and is the one row that keeps ViewType; the unknown types 12 and -1 still reset it to
// -1.
TEST_F(ViewOps, ViewTypesSetTheShadingTheTextureViewAndResetTheViewType) {
    cShell_Services::AutoShift = [](BaseWidget *) { Calls.push_back("AutoShift"); };
    cShell_Services::SetFeezeView = [](bool f) { Calls.push_back(f ? "Freeze" : "Thaw"); };
    struct Row {
        int Type;
        int Shade;   // -1: unchanged
        int TexView; // -1: unchanged
        const char *Call;
        bool ResetsViewType;
    } const Rows[] = {
        {0, -1, 0, "AutoShift", true}, {1, -1, 1, "AutoShift", true}, {2, -1, 2, "AutoShift", true},
        {3, 0, -1, "Freeze", true},    {4, 1, -1, "Freeze", true},    {5, 2, -1, "", true},
        {6, 3, -1, "", true},          {7, 4, -1, "", true},          {8, 5, -1, "", true},
        {9, -1, -1, "", false},        {12, -1, -1, "", true},        {-1, -1, -1, "", true},
    };
    for (const Row &r : Rows) {
        Calls.clear();
        // 77 is a value no row expects, so an untouched setting can be told from one set to 0.
        // ViewType starts at 5 for the same reason, as its reset value is -1.
        PenInterface::ShadeMode = 77;
        CurTexView = 77;
        GeneralPen::ViewType = 5;
        // Read afresh for each row, because the flip by type 9 carries over to the rows after it.
        const bool Grid = AppOptions::ShowGrid2D;
        EXPECT_FALSE(PenInterface::instance()->SelectViewType(r.Type));
        EXPECT_EQ(PenInterface::ShadeMode, r.Shade < 0 ? 77 : r.Shade) << r.Type;
        EXPECT_EQ(CurTexView, r.TexView < 0 ? 77 : r.TexView) << r.Type;
        EXPECT_EQ(GeneralPen::ViewType, r.ResetsViewType ? -1 : 5) << r.Type;
        EXPECT_EQ(AppOptions::ShowGrid2D, r.Type == 9 ? !Grid : Grid) << r.Type;
        // The whole list is compared, so a second or unexpected hook call fails as well as a
        // missing one.
        EXPECT_EQ(Calls, r.Call[0] != 0 ? std::vector<std::string>{r.Call} : std::vector<std::string>{}) << r.Type;
    }
}

// The codes reach the standard pen's camera shortcuts: 8 adds one after the last used, 9
// deletes the last used, 10 and 11 step back and on from it.
TEST_F(ViewOps, CameraBookmarkCodes) {
    // This hook belongs to the tool services, which the fixture does not restore, so the test
    // keeps the old one and puts it back itself.
    BaseClass *(*KeptPreset)() = cTool_Services::TakeShortcutPreset;
    cTool_Services::TakeShortcutPreset = [] { return static_cast<BaseClass *>(new OnePreset); };
    const auto Clear = [] {
        StdPenTool::CamShortcuts.reset_class(&StdPenTool::CamShortcuts);
        StdPenTool::LastActiveCamShortcut = 0;
    };
    Clear();
    // Without a viewer an activation only moves the last used index.
    comms::cRender::s_Viewer = nullptr;
    // The rows form one sequence, each starting from the state the last one left, so their order
    // matters. The second 8 inserts after index 0 and makes 1 the last used; 10 steps to 0, 11 to
    // 1, and 9 deletes entry 1, leaving one bookmark with index 0. Codes 0, 1 and 12 leave the
    // bookmarks alone.
    struct Row {
        int Code, Count, Last;
    } const Rows[] = {{0, 0, 0}, {1, 0, 0}, {8, 1, 0}, {8, 2, 1}, {10, 2, 0},
                      {11, 2, 1}, {9, 1, 0}, {12, 1, 0}};
    for (const Row &r : Rows) {
        EXPECT_TRUE(PenInterface::instance()->SetViewDir(r.Code, 4, 5));
        EXPECT_EQ(StdPenTool::CamShortcuts.Count(), r.Count) << r.Code;
        EXPECT_EQ(StdPenTool::LastActiveCamShortcut, r.Last) << r.Code;
    }
    // The bookmarks are static and would otherwise be met by later tests in the same process.
    Clear();
    cTool_Services::TakeShortcutPreset = KeptPreset;
}

TEST_F(ViewOps, MoveCameraByType) {
    struct Row {
        int Type;
        bool Turns, Moves;
    } const Rows[] = {{0, true, true}, {1, false, true}, {2, false, true}, {3, false, false}, {-1, false, false}};
    for (const Row &r : Rows) {
        // Each row starts from the home position, so a move is measured on its own and does not
        // add to the one before.
        Viewer.Home();
        const comms::cVec3 Pos = Viewer.m_State.Pos;
        const comms::cQuat Orient = Viewer.m_State.Orient;
        MoveCamera(20, 10, r.Type);
        // The components are compared exactly, so a type that should not turn the camera must
        // leave its orientation untouched, not merely close.
        const bool Turned = !(Viewer.m_State.Orient.x == Orient.x && Viewer.m_State.Orient.y == Orient.y &&
                              Viewer.m_State.Orient.z == Orient.z && Viewer.m_State.Orient.w == Orient.w);
        EXPECT_EQ(Turned, r.Turns) << r.Type;
        EXPECT_EQ(Viewer.m_State.Pos != Pos, r.Moves) << r.Type;
    }
    // With no current viewer the call must simply return; the check is that the test gets past it.
    // TearDown restores the pointer.
    comms::cRender::s_Viewer = nullptr;
    MoveCamera(20, 10, 0);
}

} // namespace
