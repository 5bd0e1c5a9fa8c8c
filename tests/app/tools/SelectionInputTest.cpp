// The selection shapes driven through the whole program: SDL events reach the viewport's shared
// steps and the frame step, and a probe tool records every shape handed to it; then what the
// frame draws of each shape, by pixel statistics.
#include "app/render/Rct.h"
#include "app/scene/UndoMaster.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SelectionShapes.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"

#include "tests/app/tools/ToolTestUtil.h"
#include "tests/app/ui/UiTestData.h"
#include "tests/support/OffscreenApp.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using P = GeneralPen;

namespace {

struct HandOver {
    Rct r;
    int Points;
};

// Takes every selection shape and records the rectangle and how many points came with it.
class ProbeTool : public BasicTool {
public:
    bool IsActive() override { return Active; }
    void Activate() override { Active = true; }
    void DeActivate() override { Active = false; }
    bool AllowRectSelection() override { return true; }
    void OnRectSelectionEnd(Rct r) override { Got.push_back({r, P::SelPoints.Count()}); }
    bool OnKey(char Key) override {
        Keys.push_back(int(Key));
        return false;
    }
    bool Active = false;
    std::vector<HandOver> Got;
    std::vector<int> Keys;
};

struct XY {
    int x, y;
};

// One program for the suite; each test installs and activates its own probe.
class SelectionProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SuiteColours = std::make_unique<tooltest::DabColourGuard>();
        SuiteClick = GeneralPen::LastClickPos;
        App = std::make_unique<pelmtest::OffscreenApp>(800, 600, pelmtest::CopyUiData);
    }
    static void TearDownTestSuite() {
        App.reset();
        SuiteColours.reset();
        // The program's clicks leave the pen's last click where the suite found it.
        GeneralPen::LastClickPos = SuiteClick;
    }
    void SetUp() override {
        Click = GeneralPen::LastClickPos;
        Mode = P::SelectionMode;
        Flag = P::BSpilnes;
        std::copy(P::RectSelection, P::RectSelection + 4, Rect);
        Centre = P::Center;
        Rx = P::RadiusX, Ry = P::RadiusY, Far = P::BasicFarPlane;
        Gizmo = BasicTool::splGizmoCenter;
        ASSERT_TRUE(App->IsUp());
        App->Steps(2);
        Probe.Name.Assign("SelectionProbe");
        BasicTool::InstallTool(&Probe, "SelectionProbe");
        BasicTool::ActivateTool("SelectionProbe");
        ASSERT_EQ(BasicTool::ActiveTool(), &Probe);
        App->ReportPushedButtons();
        Mid = {400, 300};
        Reset(0);
        App->Step(1.0);
    }
    void TearDown() override {
        Reset(Mode);
        GeneralPen::LastClickPos = Click;
        P::BSpilnes = Flag;
        std::copy(Rect, Rect + 4, P::RectSelection);
        P::Center = Centre;
        P::RadiusX = Rx, P::RadiusY = Ry, P::BasicFarPlane = Far;
        BasicTool::splGizmoCenter = Gizmo;
        BasicTool::splTrnSelModeIndex = BasicTool::splTrnCurModeIndex = -1;
        BasicTool::ShowNumbersNearSpline = false;
        ReszRoot = nullptr;
        for (int i = BasicTool::Tools.Count() - 1; i >= 0; i--) {
            if (BasicTool::Tools[i] == &Probe) {
                BasicTool::Tools.Del(i, 1);
            }
        }
        P::SelPoints.Free();
    }
    static void Reset(int NewMode) {
        P::SelectionMode = NewMode;
        P::SelPoints.Clear();
        P::HaveRectSelection = false;
        BasicTool::splAddMode = true;
        BasicTool::splEditMode = BasicTool::splTrnMode = false;
        BasicTool::SelCurvePoint = -1;
    }
    XY At(int dx, int dy) const { return {Mid.x + dx, Mid.y + dy}; }
    // A press and a release half a second apart, so that no two make a double click.
    void ClickAt(XY p, int Button = SDL_BUTTON_LEFT) {
        App->MouseMove(p.x, p.y);
        App->MouseDown(p.x, p.y, Button);
        App->Step();
        App->MouseUp(p.x, p.y, Button);
        App->Step(0.5);
    }
    void Drag(const std::vector<XY> &Path) {
        App->MouseMove(Path[0].x, Path[0].y);
        App->Step();
        App->MouseDown(Path[0].x, Path[0].y);
        App->Step();
        for (size_t i = 1; i < Path.size(); i++) {
            App->MouseMove(Path[i].x, Path[i].y);
            App->Step();
        }
        App->MouseUp(Path.back().x, Path.back().y);
        App->Step();
    }
    void ExpectRect(const Rct &r, float x, float y, float w, float h) {
        EXPECT_NEAR(r.x, x, 0.5f);
        EXPECT_NEAR(r.y, y, 0.5f);
        EXPECT_NEAR(r.w, w, 0.5f);
        EXPECT_NEAR(r.h, h, 0.5f);
    }

    int Mode = 0;
    bool Flag = false;
    float Rect[4] = {}, Rx = 0, Ry = 0, Far = 0;
    comms::cVec2 Centre{0, 0}, Gizmo{0, 0}, Click{0, 0};
    static inline comms::cVec2 SuiteClick{0, 0};
    static inline std::unique_ptr<tooltest::DabColourGuard> SuiteColours;
    tooltest::DabColourGuard Colours;
    static inline std::unique_ptr<pelmtest::OffscreenApp> App;
    ProbeTool Probe;
    XY Mid{0, 0};
};

TEST_F(SelectionProgram, DraggedShapesHandOverTheirRectangles) {
    struct Case {
        const char *What;
        int Mode;
        std::vector<XY> Path; // relative to the middle of the free area
        float x, y, w, h;      // relative as well
    } Cases[] = {
        {"a rectangle dragged up and left is made of positive size", 1, {{40, 30}, {0, 10}, {-60, -20}}, -60, -20, 100, 50},
        {"an ellipse gives its bounding box", 4, {{0, 0}, {10, 5}, {30, -20}}, -30, -20, 60, 40},
        {"a lasso gives the box of its points", 3, {{0, 0}, {20, 0}, {40, 10}, {30, 40}, {-10, 30}}, -10, 0, 50, 40},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        Reset(c.Mode);
        Probe.Got.clear();
        std::vector<XY> Path;
        for (const XY &p : c.Path) {
            Path.push_back(At(p.x, p.y));
        }
        Drag(Path);
        ASSERT_EQ(Probe.Got.size(), 1u);
        ExpectRect(Probe.Got[0].r, Mid.x + c.x, Mid.y + c.y, c.w, c.h);
        if (c.Mode == 3) {
            EXPECT_EQ(Probe.Got[0].Points, int(c.Path.size()));
        }
        EXPECT_FALSE(P::HaveRectSelection);
        EXPECT_EQ(P::SelPoints.Count(), 0);
    }
}

TEST_F(SelectionProgram, UnfinishedShapesAreDropped) {
    // A rectangle whose release was never seen: two moves with the button up drop it.
    Reset(1);
    P::HaveRectSelection = true;
    const float Kept[4] = {10, 10, 50, 50};
    std::copy(Kept, Kept + 4, P::RectSelection);
    for (int k = 0; k < 2; k++) {
        App->MouseMove(Mid.x + 5 * k, Mid.y);
        App->Step();
    }
    EXPECT_FALSE(P::HaveRectSelection);
    EXPECT_TRUE(Probe.Got.empty());

    // A lasso released with one point stays on screen, and goes 500 ms after the release.
    Reset(3);
    App->MouseDown(Mid.x, Mid.y);
    App->Step();
    App->MouseUp(Mid.x, Mid.y);
    App->Step(0.3);
    EXPECT_EQ(P::SelPoints.Count(), 1);
    EXPECT_TRUE(P::HaveRectSelection);
    App->Step(0.3);
    EXPECT_EQ(P::SelPoints.Count(), 0);
    EXPECT_FALSE(P::HaveRectSelection);
    EXPECT_TRUE(Probe.Got.empty());
}

TEST_F(SelectionProgram, PolygonsAndSplinesCloseOnADoubleClickOrNearTheFirstPoint) {
    struct Case {
        const char *What;
        int Mode;
        bool DoubleClick;
        int Points; // handed over
    } Cases[] = {
        {"polygon, double-click appends the first point", 2, true, 4},
        {"polygon, a press by the first point", 2, false, 4},
        {"spline, double-click hands over the dense outline", 5, true, -1},
        {"spline, a press by the first point", 5, false, -1},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        Reset(c.Mode);
        Probe.Got.clear();
        ClickAt(At(-50, -40));
        ClickAt(At(50, -40));
        ClickAt(At(50, -40)); // one place, one point
        ClickAt(At(0, 40));
        EXPECT_EQ(P::SelPoints.Count(), 3);
        if (c.DoubleClick) {
            App->MouseDown(Mid.x, Mid.y + 40, SDL_BUTTON_LEFT, 2);
            App->Step();
            App->MouseUp(Mid.x, Mid.y + 40);
            App->Step();
        } else {
            ClickAt(At(-49, -39));
        }
        ASSERT_EQ(Probe.Got.size(), 1u);
        if (c.Points > 0) {
            EXPECT_EQ(Probe.Got[0].Points, c.Points);
        } else {
            EXPECT_GT(Probe.Got[0].Points, 100) << "about one point every two pixels";
        }
        const Rct &r = Probe.Got[0].r;
        if (c.Mode == 2) {
            ExpectRect(r, Mid.x - 50, Mid.y - 40, 100, 80);
        } else {
            // The curve through the points bulges out of their box.
            EXPECT_LT(r.x, Mid.x - 50);
            EXPECT_LT(r.y, Mid.y - 40);
            EXPECT_GT(r.x + r.w, Mid.x + 50);
            EXPECT_GE(r.y + r.h, Mid.y + 40);
        }
        EXPECT_EQ(P::SelPoints.Count(), 0);
    }
}

TEST_F(SelectionProgram, KeysAndTheRightButtonEditTheSpline) {
    Reset(5);
    const XY Pts[] = {At(-50, -40), At(50, -40), At(50, 40), At(-50, 40)};
    for (const XY &p : Pts) {
        ClickAt(p);
    }
    ASSERT_EQ(P::SelPoints.Count(), 4);
    Probe.Keys.clear();
    for (int k = 1; k <= 2; k++) {
        App->PressKey(SDL_SCANCODE_RETURN);
        EXPECT_EQ(Probe.Got.size(), size_t(k)) << "Enter hands over, again and again";
        EXPECT_EQ(P::SelPoints.Count(), 4) << "and keeps the points";
    }

    App->MouseMove(Pts[1].x + 20, Pts[1].y);
    App->MouseDown(Pts[1].x + 20, Pts[1].y, SDL_BUTTON_RIGHT);
    App->Step();
    App->MouseUp(Pts[1].x + 20, Pts[1].y, SDL_BUTTON_RIGHT);
    App->Step();
    EXPECT_TRUE(P::SelPoints[1].Sharp) << "a right click makes a corner";

    App->PressKey(SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(BasicTool::splEditMode) << "Escape while adding edits";
    EXPECT_EQ(P::SelPoints.Count(), 4);

    App->PressKey(SDL_SCANCODE_BACKSPACE);
    EXPECT_EQ(P::SelPoints.Count(), 3);
    // Enter was used by the shapes and kept from the tool; Backspace goes on to it.
    EXPECT_EQ(std::count(Probe.Keys.begin(), Probe.Keys.end(), 13), 0);
    EXPECT_EQ(std::count(Probe.Keys.begin(), Probe.Keys.end(), 8), 1);

    App->MouseMove(Pts[1].x + 10, Pts[1].y + 10);
    App->Step();
    App->PressKey(SDL_SCANCODE_DELETE);
    ASSERT_EQ(P::SelPoints.Count(), 2) << "the point within 20 pixels of the mouse";
    EXPECT_EQ(P::SelPoints[1].x, float(Pts[2].x));

    const int Level = UndoMaster::UndoLevel;
    App->PressKey(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(P::SelPoints.Count(), 0) << "Escape while editing clears";
    EXPECT_FALSE(P::HaveRectSelection);
    EXPECT_EQ(UndoMaster::UndoLevel, Level + 1);
}

TEST_F(SelectionProgram, BackspaceRemovesTheLastPointInEveryMode) {
    // A lasso lives while the button is held.
    Reset(3);
    App->MouseMove(Mid.x, Mid.y);
    App->MouseDown(Mid.x, Mid.y);
    App->Step();
    App->MouseMove(Mid.x + 20, Mid.y);
    App->Step();
    App->MouseMove(Mid.x + 40, Mid.y);
    App->Step();
    ASSERT_EQ(P::SelPoints.Count(), 3);
    App->PressKey(SDL_SCANCODE_BACKSPACE);
    EXPECT_EQ(P::SelPoints.Count(), 2);
    App->MouseUp(Mid.x + 40, Mid.y);
    App->Step();
    ASSERT_EQ(Probe.Got.size(), 1u);
    EXPECT_EQ(Probe.Got[0].Points, 2);
    for (int m : {2, 5}) {
        SCOPED_TRACE(m);
        Reset(m);
        for (int k = 0; k < 3; k++) {
            OneSelPoint p;
            p.x = float(Mid.x + 20 * k), p.y = float(Mid.y);
            p.sx = p.sy = p.sz = 0;
            P::SelPoints.Add(p);
        }
        P::HaveRectSelection = true;
        App->PressKey(SDL_SCANCODE_BACKSPACE);
        EXPECT_EQ(P::SelPoints.Count(), 2);
    }
}

TEST_F(SelectionProgram, AWidgetBeingResizedBlocksTheShapes) {
    Reset(2);
    ClickAt(At(0, 0));
    ASSERT_EQ(P::SelPoints.Count(), 1);
    FrameWidget Resized;
    ReszRoot = &Resized;
    App->MouseMove(Mid.x + 30, Mid.y);
    App->MouseDown(Mid.x + 30, Mid.y);
    App->Step();
    EXPECT_EQ(P::SelPoints.Count(), 1) << "the press is ignored";
    App->MouseMove(Mid.x + 40, Mid.y);
    App->Step();
    EXPECT_FALSE(P::HaveRectSelection) << "a move drops the shape";
    App->MouseUp(Mid.x + 40, Mid.y);
    ReszRoot = nullptr;
    App->Step();
    EXPECT_TRUE(Probe.Got.empty());
}

// ---- what the frame draws

bool Greenish(uint32_t p) {
    const int r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF;
    return g > r + 30 && g > b + 30;
}
bool Cyan(uint32_t p) {
    const int r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF;
    return g > 100 && b > 100 && r < 40;
}
bool Red(uint32_t p) {
    const int r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF;
    return r > 100 && g < 40 && b < 40;
}

class SelectionScreen : public SelectionProgram {
protected:
    int Count(bool (*Is)(uint32_t), int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; y++) {
            for (int x = x0; x < x1; x++) {
                n += Is(App->Pixel(x, y));
            }
        }
        return n;
    }
    // Whether a pixel within one of (x, y) passes.
    bool Near(bool (*Is)(uint32_t), int x, int y) const {
        for (int dy = -1; dy <= 1; dy++) {
            for (int dx = -1; dx <= 1; dx++) {
                if (Is(App->Pixel(x + dx, y + dy))) {
                    return true;
                }
            }
        }
        return false;
    }
    void Points(const std::vector<XY> &v) {
        for (const XY &q : v) {
            OneSelPoint p;
            p.x = float(q.x), p.y = float(q.y);
            p.sx = p.sy = p.sz = 0;
            P::SelPoints.Add(p);
        }
    }
    // The shapes dragged with the mouse are dropped by moves with the button up: those are
    // drawn with the mouse where it is.
    void Shoot(XY Mouse, bool Move = true) {
        if (Move) {
            App->MouseMove(Mouse.x, Mouse.y);
        }
        App->Step();
        App->Step();
        ASSERT_TRUE(App->Shoot());
    }
};

TEST_F(SelectionScreen, EachModeDrawsItsShape) {
    const int x = Mid.x, y = Mid.y;
    // The rectangle: its four edges and nothing inside.
    Reset(1);
    P::HaveRectSelection = true;
    const float R[4] = {float(x - 100), float(y - 50), 200, 100};
    std::copy(R, R + 4, P::RectSelection);
    Shoot(At(0, 150), false);
    EXPECT_TRUE(Near(Greenish, x, y - 50));
    EXPECT_TRUE(Near(Greenish, x - 100, y));
    EXPECT_TRUE(Near(Greenish, x + 100, y + 20));
    EXPECT_TRUE(Near(Greenish, x - 30, y + 50));
    EXPECT_EQ(Count(Greenish, x - 95, y - 45, x + 95, y + 45), 0);
    const int Edges = Count(Greenish, x - 110, y - 60, x + 110, y + 60);
    EXPECT_GE(Edges, 580);
    EXPECT_LE(Edges, 1300);

    // The lasso runs open through the cursor: no line back to the first point.
    Reset(2);
    P::HaveRectSelection = true;
    Points({{x - 100, y - 50}, {x + 100, y - 50}});
    Shoot(At(100, 50));
    EXPECT_TRUE(Near(Greenish, x, y - 50));
    EXPECT_TRUE(Near(Greenish, x + 100, y));
    EXPECT_FALSE(Near(Greenish, x, y)) << "the closing diagonal is not drawn";

    // The ellipse of 32 segments through its four extremes.
    Reset(4);
    P::HaveRectSelection = true;
    P::Center = comms::cVec2(float(x), float(y));
    P::RadiusX = 120, P::RadiusY = 60;
    Shoot(At(0, 150), false);
    for (XY e : {At(120, 0), At(0, 60), At(-120, 0), At(0, -60)}) {
        EXPECT_TRUE(Near(Greenish, e.x, e.y)) << e.x - x << " " << e.y - y;
    }
    EXPECT_EQ(Count(Greenish, x - 80, y - 30, x + 80, y + 30), 0);
    // A 32-gon inscribed in the ellipse: its perimeter (about 570 pixels) in one-pixel lines.
    const int Ring = Count(Greenish, x - 130, y - 70, x + 130, y + 70);
    EXPECT_GE(Ring, 450);
    EXPECT_LE(Ring, 1200);

    // The spline in editing: its curve, a cyan box on each control point, and the red square
    // where a click would insert a point.
    Reset(5);
    BasicTool::splAddMode = false;
    BasicTool::splEditMode = true;
    Points({{x - 100, y - 60}, {x + 100, y - 60}, {x + 100, y + 60}, {x - 100, y + 60}});
    // The curve through a rectangle's corners bulges out to 15 pixels above the top side's middle.
    Shoot(At(2, -75));
    // The curve's line crosses each box.
    const int Boxes = Count(Cyan, x - 110, y - 70, x + 110, y + 70);
    EXPECT_GE(Boxes, 4 * 15);
    EXPECT_LE(Boxes, 4 * 25);
    for (int k = 0; k < 4; k++) {
        EXPECT_TRUE(Near(Cyan, int(P::SelPoints[k].x), int(P::SelPoints[k].y))) << k;
    }
    const int Insert = Count(Red, x - 10, y - 85, x + 10, y - 65);
    EXPECT_GE(Insert, 15);
    EXPECT_LE(Insert, 25);
    EXPECT_GE(Count(Greenish, x - 130, y - 90, x + 130, y + 90), 400) << "the curve";
}

} // namespace
