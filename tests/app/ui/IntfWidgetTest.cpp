// The interface widgets in the running program (offscreen): SDL events pushed into the real
// frame move, resize and close a window, a resting pointer shows its hint, a dropped file
// reaches the widget under the pointer and the cursor kind reaches the window.
#include "app/options/AppOptions.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/IntfWidget.h"
#include "app/ui/TextManager.h"
#include "app/ui/WidgetBehaviours.h"
#include "app/ui/WidgetRouting.h"
#include "comms/main/cMacMain.h"
#include "comms/platform/cInput.h"

#include "tests/app/ui/UiTestData.h"
#include "tests/support/OffscreenApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Window pixels are R, G, B, A from the low byte up.
const uint32_t Red = 0xFF2020E0u;

struct TestWindow : BaseWidget {
    std::string Dropped;
    bool Paint() {
        pelmtest::OffscreenApp::FillRect(int(ScreenX), int(ScreenY), int(ScreenX + Width), int(ScreenY + Height), Red);
        return false;
    }
    bool TakeFile() {
        Dropped = Widgets::LastDroppedFile.cpchar();
        return true;
    }
};

TestWindow *MakeWindow(float x, float y, float w, float h) {
    TestWindow *t = new TestWindow;
    t->Init();
    t->X = x, t->Y = y, t->Width = w, t->Height = h;
    t->AddCallback(WM_Draw, new wpcallback<TestWindow>(t, &TestWindow::Paint), false);
    Widgets::AddActiveWidget(t);
    return t;
}

bool IsRed(const pelmtest::OffscreenApp &App, int x, int y) {
    const uint32_t p = App.Pixel(x, y);
    return (p & 255) > 180 && ((p >> 8) & 255) < 80 && ((p >> 16) & 255) < 80;
}

// Every red pixel lies in the rectangle, which is red throughout.
void ExpectRedExactly(const pelmtest::OffscreenApp &App, int x0, int y0, int x1, int y1, const char *Step) {
    SCOPED_TRACE(Step);
    int Wrong = 0;
    for (int y = 0; y < App.Height(); y += 2) {
        for (int x = 0; x < App.Width(); x += 2) {
            const bool Inside = x >= x0 && x < x1 && y >= y0 && y < y1;
            Wrong += IsRed(App, x, y) != Inside;
        }
    }
    EXPECT_EQ(Wrong, 0) << "red expected exactly in " << x0 << "," << y0 << " - " << x1 << "," << y1;
}

class IntfWidgetApp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(App.IsUp());
        pelmtest::CopyUiData();
        TextManager::Init();
        Widgets::RemoveAll();
    }
    void TearDown() override {
        Widgets::RemoveAll();
        // The hint chosen over the widgets just removed.
        Widgets::CurrentHint.Clear();
        LocalHint = false;
    }
    // The cursor follows the widgets found under the pointer by the previous move, and the
    // host asks for it before routing a frame's events: two moves and a frame.
    void Hover(int x, int y) {
        App.MouseMove(x - 1, y);
        App.Step();
        App.MouseMove(x, y);
        App.Steps(2);
    }
    void Drag(int x0, int y0, int x1, int y1) {
        App.MouseMove(x0, y0);
        App.Step();
        App.MouseDown(x0, y0);
        App.Step();
        for (int i = 1; i <= 4; i++) {
            App.MouseMove(x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4);
            App.Step();
        }
        App.MouseUp(x1, y1);
        App.Steps(2);
    }
    pelmtest::OffscreenApp App{400, 300};
    pelmtest::PushedButtons Buttons;
};

} // namespace

TEST_F(IntfWidgetApp, WindowMovesResizesAndClosesByTheMouse) {
    ASSERT_NE(IntfW1, nullptr) << "the start-up registers the interface widgets";
    ASSERT_NE(IntfW2, nullptr);
    TestWindow *w = MakeWindow(50, 60, 120, 80);
    w->CursorZone = 20;
    w->AllowMotion(w, false);
    w->AllowResize(60, 400, 60, 400);
    w->AddCloseHighlight(16);
    App.Steps(2);
    ASSERT_TRUE(App.Shoot());
    ExpectRedExactly(App, 50, 60, 170, 140, "drawn by the interface layer");

    // By the caption: moved by the whole drag once it passed the threshold.
    Drag(80, 70, 130, 110);
    EXPECT_EQ(w->X, 100);
    EXPECT_EQ(w->Y, 100);
    ASSERT_TRUE(App.Shoot());
    ExpectRedExactly(App, 100, 100, 220, 180, "moved");
    EXPECT_EQ(MovingRoot, nullptr);

    // The corner shows the diagonal cursor, then drags the size.
    Hover(217, 177);
    EXPECT_EQ(Cursors[5], 5);
    EXPECT_EQ(cMacMain_CurCursorIndex, Cursors[5]) << "the cursor kind reaches the window";
    Drag(217, 177, 257, 207);
    EXPECT_EQ(w->Width, 160);
    EXPECT_EQ(w->Height, 110);
    ASSERT_TRUE(App.Shoot());
    ExpectRedExactly(App, 100, 100, 260, 210, "resized");

    // A press inside the caption but outside the corner and edges resizes nothing.
    Hover(150, 150);
    EXPECT_EQ(cMacMain_CurCursorIndex, int(comms::cInput::Cursor::Arrow));

    // The close box at the top right.
    App.Click(100 + 160 - 8, 100 + 8);
    App.Steps(2);
    EXPECT_FALSE(w->IsVisible());
    ASSERT_TRUE(App.Shoot());
    ExpectRedExactly(App, 0, 0, 0, 0, "closed");
}

TEST_F(IntfWidgetApp, RestingPointerShowsTheHintBesideItOutsideTheFrame) {
    FrameWidget *f = new FrameWidget;
    f->X = 100, f->Y = 100, f->Width = 150, f->Height = 60;
    f->Color = 0xFF2060E0u;
    f->Hint.Assign("Hold still for a moment");
    Widgets::AddActiveWidget(f);
    App.Step();
    App.MouseMove(150, 120);
    App.Step();
    // The box in the hints' colour of the options, red in the screen pixel's low byte.
    const uint32_t Option = AppOptions::HintsColor;
    const uint32_t Box = ((Option >> 16) & 0xFFu) | (Option & 0xFF00u) | ((Option & 0xFFu) << 16);
    auto HintPixels = [&](int &x0, int &y0, int &x1, int &y1) {
        int n = 0;
        x0 = y0 = 10000, x1 = y1 = -1;
        for (int y = 0; y < App.Height(); y++) {
            for (int x = 0; x < App.Width(); x++) {
                const uint32_t p = App.Pixel(x, y);
                bool Same = true;
                // The frame's skin shades the colour down to three quarters of it.
                for (int c = 0; c < 3; c++) {
                    const int Got = int((p >> (8 * c)) & 255), Want = int((Box >> (8 * c)) & 255);
                    Same = Same && Got <= Want + 6 && Got >= Want * 3 / 4 - 6;
                }
                if (Same) {
                    n++, x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
            }
        }
        return n;
    };
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    App.Steps(3, 0.1);
    ASSERT_TRUE(App.Shoot());
    EXPECT_EQ(HintPixels(x0, y0, x1, y1), 0) << "nothing before 400 ms";
    App.Steps(6, 0.1);
    ASSERT_TRUE(App.Shoot());
    App.WritePng((std::filesystem::current_path() / "IntfWidget.Hint.png").string());
    EXPECT_GT(HintPixels(x0, y0, x1, y1), 200) << "the box after 400 ms, fully faded in";
    EXPECT_TRUE(x0 >= 0 && y0 >= 0 && x1 < 400 && y1 < 300) << "inside the viewport";
    EXPECT_TRUE(x1 < 101 || x0 > 249 || y1 < 101 || y0 > 159)
        << "outside the frame: " << x0 << "," << y0 << " - " << x1 << "," << y1;
    EXPECT_LE(std::abs(x0 - 150) + std::abs(y0 - 120), 80) << "beside the pointer";
}

TEST_F(IntfWidgetApp, DroppedFileReachesTheWidgetUnderThePointer) {
    TestWindow *Back = MakeWindow(0, 0, 400, 300);
    TestWindow *Front = MakeWindow(100, 80, 120, 100);
    for (TestWindow *t : {Back, Front}) {
        t->AddCallback(WN_FileDropped, new wpcallback<TestWindow>(t, &TestWindow::TakeFile), false);
    }
    // The drop point is where SDL has the pointer; pushed moves do not reach its state.
    App.MouseMove(150, 120);
    App.Step();
    SDL_WarpMouseInWindow(cMacMain_rWnd, 150, 120);
    App.Step();
    SDL_Event e = {};
    e.type = SDL_DROPFILE;
    e.drop.file = SDL_strdup("/tmp/dropped picture.png");
    SDL_PushEvent(&e);
    App.Step();
    EXPECT_EQ(Front->Dropped, "/tmp/dropped picture.png") << "the topmost widget under the pointer takes it";
    EXPECT_EQ(Back->Dropped, "") << "and ends the offer";
    EXPECT_FALSE(Widgets::SomethingDropped);
}

namespace {
bool g_BottomHints = true;
} // namespace

TEST_F(IntfWidgetApp, WideWidgetHintGoesToTheBottomBarUntilClosed) {
    auto SavedShow = WidgetBehaviourHooks::ShowBottomHints;
    auto SavedOff = WidgetBehaviourHooks::DisableBottomHints;
    auto SavedMessage = WidgetBehaviourHooks::ShowMessage;
    g_BottomHints = true;
    WidgetBehaviourHooks::ShowBottomHints = [] { return g_BottomHints; };
    WidgetBehaviourHooks::DisableBottomHints = [] { g_BottomHints = false; };
    static int Messages = 0;
    WidgetBehaviourHooks::ShowMessage = [](const char *) { Messages++; };

    // Wider than the viewport less 50 pixels: the hint is not shown at the pointer.
    BaseWidget *Wide = new BaseWidget;
    Wide->Init();
    Wide->X = 10, Wide->Y = 20, Wide->Width = 380, Wide->Height = 100;
    Wide->Hint.Assign("A hint for the bar");
    Widgets::AddActiveWidget(Wide);
    App.Step();
    App.MouseMove(100, 60);
    App.Steps(2);
    EXPECT_FALSE(LocalHint);
    ASSERT_TRUE(App.Shoot());
    const uint32_t Back = App.Pixel(200, 200);
    int Bar = 0;
    for (int x = 0; x < 360; x += 4) {
        Bar += App.Pixel(x, 280) != Back;
    }
    EXPECT_GT(Bar, 60) << "the bar spans the bottom of the view, above the last 16 pixels";
    BaseWidget *Close = Wide->Find("HelpCloseBtn", false);
    ASSERT_NE(Close, nullptr) << "the close box is added to the main root once";
    EXPECT_EQ(Close->ScreenX + Close->Width, 400);

    App.Click(int(Close->ScreenX) + 8, int(Close->ScreenY) + 8);
    App.MouseMove(100, 60);
    App.Steps(3);
    EXPECT_FALSE(g_BottomHints);
    EXPECT_EQ(Messages, 1) << "the user is told how to get it back";
    ASSERT_TRUE(App.Shoot());
    Bar = 0;
    for (int x = 0; x < 360; x += 4) {
        Bar += App.Pixel(x, 280) != Back;
    }
    EXPECT_EQ(Bar, 0) << "the bar is gone";
    WidgetBehaviourHooks::ShowBottomHints = SavedShow;
    WidgetBehaviourHooks::DisableBottomHints = SavedOff;
    WidgetBehaviourHooks::ShowMessage = SavedMessage;
}
