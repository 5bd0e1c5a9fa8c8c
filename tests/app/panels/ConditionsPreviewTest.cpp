/*
 * Runs the conditions preview of PenInterface in a real offscreen program, but with its clock, its
 * grab of the surface and its rendering replaced by stubs. A test moves Clock or changes a
 * setting, calls Draw, and then reads the Grabs and Renders counters or the state in CondPreview.
 * Timing is therefore exact and no test waits. The later tests compare the colours given to the
 * samples, and the geometry of the arrow and its click.
 */
#include "app/layers/FillThumbnail.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/panels/PresetsPanel.h"
#include "app/panels/ToolPanels.h"
#include "app/render/IRenderSystem.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/PenInterface.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BaseWidget.h"
#include "comms/render/cViewer.h"

#include "tests/app/shell/InterfaceFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using GP = GeneralPen;

// Milliseconds as the preview sees them through the NowMs hook; time stands still unless a test
// changes this.
int Clock = 0;
// Running totals since SetUp, so the tests compare either totals or differences.
int Grabs = 0, Renders = 0;
std::vector<ThumbSample> Grabbed; // what the next grab puts into the patch

ThumbSample Sample(int Face, int x, int y, uint32_t Color) {
    ThumbSample s{};
    s.Face = Face;
    s.X = x;
    s.Y = y;
    s.Color = Color;
    return s;
}

// Copies the pen, undo and box globals when constructed and writes them back when destroyed. As a
// fixture member it is built before SetUp and destroyed after TearDown, so the globals come back
// even when an ASSERT ends a test early.
struct PenKept {
    int Mode = GP::DepthOnColorDependence;
    float Level = GP::AverageColorLevel, Spec = GP::SpecularDegree;
    comms::cVec4 Color = GP::Color;
    bool Channels[4] = {GP::EnableChannel[0], GP::EnableChannel[1], GP::EnableChannel[2], GP::EnableChannel[3]};
    int Undo = UndoMaster::UndoLevel;
    int X = DependX, X1 = DependX1;
    ~PenKept() {
        GP::DepthOnColorDependence = Mode;
        GP::AverageColorLevel = Level;
        GP::SpecularDegree = Spec;
        GP::Color = Color;
        for (int i = 0; i < 4; i++) {
            GP::EnableChannel[i] = Channels[i];
        }
        UndoMaster::UndoLevel = Undo;
        DependX = X, DependX1 = X1;
    }
};

class CondPreviewTest : public shelltest::InterfaceApp {
protected:
    void SetUp() override {
        InterfaceApp::SetUp();
        // The preview's state outlives a test, so it is cleared here and again in TearDown;
        // otherwise the first draw could find a patch from the test before.
        ResetCondPreview();
        Clock = 1000;
        Grabs = Renders = 0;
        // Two samples that belong to no face: enough for a patch that is not empty, without
        // needing any mesh.
        Grabbed = {Sample(-1, 0, 0, 0xFF000000u), Sample(-1, 0, 0, 0xFF000000u)};
        cPanel_Hooks::NowMs = [] { return Clock; };
        // Stands in for reading the viewport. The old samples are freed first, so a second grab
        // replaces the patch instead of growing it.
        cFillThumbnail_Services::CreateFromViewport = [](FillThumbnail *t, const int *) {
            Grabs++;
            t->Samples.Free();
            for (const ThumbSample &s : Grabbed) {
                t->Samples.Add(s);
            }
        };
        cFillThumbnail_Services::Render = [](FillThumbnail *, int, int) { Renders++; };
        // The window has no parent to lay it out, so its local and its screen position are both
        // set by hand.
        Window.X = Window.ScreenX = 300;
        Window.Y = Window.ScreenY = 200;
        Window.Width = Window.Height = 100;
    }
    void TearDown() override {
        ResetCondPreview();
        cFillThumbnail_Services::ResetAll();
        cPanel_Hooks::ResetAll();
        Widgets::lPressed = false;
        InterfaceApp::TearDown();
    }
    // DrawConditionsPreview takes no window and works on the current widget, so Window is made
    // current for the call and the former one is put back.
    void Draw() {
        BaseWidget *Was = BaseWidget::CurrentWidget;
        BaseWidget::CurrentWidget = &Window;
        PenInterface::DrawConditionsPreview();
        BaseWidget::CurrentWidget = Was;
    }
    // Draws once the window has rested, so the patch is built and coloured.
    void Settle() {
        // The first draw notices a change and the second comes 200 ms later, past the rest of more
        // than 100 ms that a rebuild waits for.
        Draw();
        Clock += 200;
        Draw();
    }
    // Adds to the matrix instead of setting it, so each call gives a camera that differs from the
    // one before.
    static void MoveCamera() { GetViewer()->m_ViewProjection.m[3][0] += 0.5f; }
    BaseWidget Window;
    PenKept Pen;
};

// Each row is one draw at a time; a change is of the camera or of the window's width.
TEST_F(CondPreviewTest, ADragRebuildsThePatchOnlyAfterItRests) {
    ASSERT_TRUE(Start());
    // Grabs and Renders are totals after the row's draw, not what that draw added.
    struct Row {
        int Time;
        int Change; // 0 none, 1 the camera, 2 the window's size
        int Grabs, Renders;
    };
    // Each change restarts the wait: the last camera move is at 1300, so 1400 still waits and 1401
    // grabs. Renders stays at 1 from 1200 to 1400, which shows that an outdated patch is not drawn
    // meanwhile. The resize at 1500 follows the same rule and is served at 1601.
    const Row Rows[] = {
        {1000, 0, 1, 0}, // the first draw builds at once, but draws nothing while it is new
        {1100, 0, 1, 0}, {1101, 0, 1, 1},
        {1200, 1, 1, 1}, {1250, 1, 1, 1}, {1300, 1, 1, 1}, // dragging
        {1400, 0, 1, 1},                                  // 100 ms of rest
        {1401, 0, 2, 2},                                  // 101 ms
        {1500, 2, 2, 2}, {1601, 0, 3, 3},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Time);
        Clock = r.Time;
        if (r.Change == 1) {
            MoveCamera();
        } else if (r.Change == 2) {
            Window.Width += 10;
        }
        Draw();
        EXPECT_EQ(Grabs, r.Grabs);
        EXPECT_EQ(Renders, r.Renders);
    }
}

// A change of what the colours show recolours the patch at the next draw, once.
TEST_F(CondPreviewTest, ASettingThePreviewShowsRecoloursOnce) {
    ASSERT_TRUE(Start());
    struct Row {
        const char *What;
        std::function<void()> Change;
        int Recolours;
    };
    // The changes pick a value that differs from the present one, whatever the start was: mode 7
    // becomes 8 and any other mode becomes 7. The rows run on from each other without being
    // undone; PenKept and ResetCondPreview clean up afterwards.
    const Row Rows[] = {
        {"nothing", [] {}, 0},
        {"dependence mode", [] { GP::DepthOnColorDependence = GP::DepthOnColorDependence == 7 ? 8 : 7; }, 1},
        {"pen colour", [] { GP::Color.z = GP::Color.z > 0.5f ? 0.1f : 0.9f; }, 1},
        {"undo level", [] { UndoMaster::UndoLevel++; }, 1},
        {"grey mode", [] { PenInterface::ToggleCondPreview(); }, 1},
        {"colour channel", [] { GP::EnableChannel[1] = !GP::EnableChannel[1]; }, 1},
        {"camera (rebuilt, then coloured)", [] { MoveCamera(); }, 1},
    };
    // Builds and colours the first patch before counting, so that its recolouring is not charged
    // to the "nothing" row.
    Settle();
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.What);
        const int Before = CondPreview.Recolours;
        r.Change();
        Settle();
        EXPECT_EQ(CondPreview.Recolours - Before, r.Recolours);
        Draw();
        EXPECT_EQ(CondPreview.Recolours - Before, r.Recolours) << "a second draw";
    }
}

TEST_F(CondPreviewTest, HoveringSuppressesDrawing) {
    ASSERT_TRUE(Start());
    Settle();
    const int Drawn = Renders;
    Window.Flags |= WidgetMouseOver;
    // Leaves a recolouring pending while the mouse is over the window, so the draws below have a
    // reason to render and still must not.
    GP::DepthOnColorDependence = GP::DepthOnColorDependence == 7 ? 8 : 7;
    Draw();
    Draw();
    EXPECT_EQ(Renders, Drawn);
    Window.Flags &= ~uint32_t(WidgetMouseOver);
    // One draw is enough once the mouse has left: a changed mode needs no 100 ms of rest, unlike a
    // moved camera.
    Draw();
    EXPECT_EQ(Renders, Drawn + 1);
}

// Samples of a 2 x 2 face whose points' red gives the factor (mode 1: (red - 0) / 128), over a
// surface 0x80204060 with a blue pen, specular on at degree 0.5.
TEST_F(CondPreviewTest, SamplesShowTheDependenceFactor) {
    ASSERT_TRUE(Start());
    // With mode 1 and level 0 the factor is red / 128, held at 1: red 0x40 gives 64 / 128 = 0.5,
    // and 0xFF gives 1.99, hence 1.
    GP::DepthOnColorDependence = 1;
    GP::AverageColorLevel = 0;
    GP::Color = comms::cVec4(1, 0, 0, 1);
    GP::EnableChannel[3] = true;
    GP::SpecularDegree = 0.5f;
    const uint32_t Surface = 0x80204060u;
    FaceInfo F = NewFaceInfo();
    F.GridW = F.GridH = 2;
    // Four zeroed points, stored row by row: the sample at x 1, y 0 reads point 1 and the one at x
    // 0, y 1 reads point 2.
    F.Points = new SurfPoint3D[4]{};
    const uint32_t Reds[4] = {0x00400000u, 0x00FF0000u, 0x00000000u, 0x00400000u}; // f 0.5, 1, 0, 0.5
    for (int i = 0; i < 4; i++) {
        F.Points[i].Color = Reds[i];
    }
    const int Face = PMS.Faces.Add(F);
    ASSERT_GE(Face, 0);
    struct Row {
        ThumbSample In;
        uint32_t Colour, Grey;
    };
    // At factor 0.5 each byte goes half way to the pen: 0x60 towards 0xFF is 175.5, cut to 0xAF,
    // and 0x40 towards 0 is 0x20. The top byte goes from 0x80 towards 0.5 * 255 and ends at 0x7F.
    // Grey shows the factor itself, 0.5 * 255 cut to 0x7F in three bytes, with a zero top byte.
    const Row Rows[] = {
        {Sample(Face, 0, 0, Surface), 0x7F1020AFu, 0x007F7F7Fu},
        {Sample(Face, 1, 0, Surface), 0x7F0000FFu, 0x00FFFFFFu},
        {Sample(Face, 0, 1, Surface), Surface, 0x00000000u},
        {Sample(Face, 2, 1, Surface), Surface, Surface},  // outside the grid: left alone
        {Sample(-1, 0, 0, Surface), Surface, Surface},    // no face
    };
    Grabbed.clear();
    for (const Row &r : Rows) {
        Grabbed.push_back(r.In);
    }
    // The second colour pass shows that recolouring starts from the grabbed colours: had grey
    // overwritten them, the first results could not come back.
    for (const bool Grey : {false, true, false}) {
        SCOPED_TRACE(Grey ? "grey" : "colour");
        if (CondPreview.BW_Preview != Grey) {
            PenInterface::ToggleCondPreview();
        }
        Settle();
        ASSERT_EQ(PenInterface::CPreview.Samples.Count(), int(std::size(Rows)));
        for (size_t i = 0; i < std::size(Rows); i++) {
            EXPECT_EQ(PenInterface::CPreview.Samples[int(i)].Color, Grey ? Rows[i].Grey : Rows[i].Colour) << i;
        }
    }
    // The points are freed while the entry still holds their address; then the entry leaves the
    // global mesh, so later tests don't meet this face.
    delete[] PMS.Faces[Face].Points;
    PMS.Faces.Del(Face, 1);
}

// The arrow runs from the dependence box's nearer end to the window's nearer top corner.
TEST_F(CondPreviewTest, TheArrowAndTheClickThatHidesIt) {
    ASSERT_TRUE(Start());
    struct Row {
        int Box0, Box1;
        float x0, x1;
    };
    const Rct R{300, 200, 99, 99};
    // A box at 100 to 200 lies left of the window, so the arrow goes from 200 to the left corner
    // at 300. A box at 500 to 600 lies right of it, so it goes from 500 to 300 + 99 = 399. It ends
    // 16 pixels above the window: 200 - 16 = 184.
    for (const Row r : {Row{100, 200, 200, 300}, Row{500, 600, 500, 399}}) {
        DependX = r.Box0, DependX1 = r.Box1;
        float x0, y0, x1, y1;
        CondArrow(R, x0, y0, x1, y1);
        EXPECT_EQ(x0, r.x0);
        EXPECT_EQ(y0, float(PenInterface::MenuHeight));
        EXPECT_EQ(x1, r.x1);
        EXPECT_EQ(y1, 184);
    }
    // With the window's top at 64 the arrow is level at y 48, from x 200 to 300: a press that
    // many pixels below its middle hides it when closer than 5.
    DependX = 100, DependX1 = 200;
    Window.ScreenY = 64;
    struct Press {
        int Below;
        bool Hides;
    };
    for (const Press p : {Press{6, false}, Press{5, false}, Press{4, true}, Press{0, true}}) {
        SCOPED_TRACE(p.Below);
        // Shown again before each press, so a row doesn't depend on whether the one before hid the
        // arrow.
        CondPreview.DrawL = true;
        Widgets::MouseX = 250;
        Widgets::MouseY = 48 + p.Below;
        Widgets::lPressed = true;
        Draw();
        EXPECT_EQ(!CondPreview.DrawL, p.Hides);
        Widgets::lPressed = false;
    }
    // The loop's last press has already hidden the arrow. Pressing the same place again, and
    // drawing after the release, must not bring it back.
    Widgets::MouseX = 250, Widgets::MouseY = 48;
    Widgets::lPressed = true;
    Draw();
    Widgets::lPressed = false;
    Draw();
    EXPECT_FALSE(CondPreview.DrawL) << "hidden for the run";
}

TEST(CondPreviewMath, DistanceToASegment) {
    struct Row {
        float px, py, Expected;
    };
    // For the segment from (0, 0) to (10, 0): a point above it measures straight down, while (-4,
    // 3) and (13, -4) lie beyond the ends and measure to the nearer end, each a 3-4-5 triangle.
    for (const Row r : {Row{5, 3, 3}, Row{-4, 3, 5}, Row{13, -4, 5}, Row{0, 0, 0}}) {
        EXPECT_FLOAT_EQ(DistanceToSegment(r.px, r.py, 0, 0, 10, 0), r.Expected);
    }
    // With both ends equal there is no direction to project on, so the result is the distance to
    // that one point: (3, 4) gives 5.
    EXPECT_FLOAT_EQ(DistanceToSegment(3, 4, 0, 0, 0, 0), 5) << "a segment of no length";
}

} // namespace
