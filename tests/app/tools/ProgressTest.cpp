// The progress display on a fake clock: the throttle, the title, the box and its bar.
#include "app/tools/BasicTool.h"
#include "app/tools/Progress.h"
#include "app/tools/ToolServices.h"

#include "app/render/IRenderSystem.h"
#include "comms/platform/cTimer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Seconds on the fake clock. Advance takes milliseconds and divides by 1000, so Advance(499) adds
// 0.499.
double g_Now = 100.0;
double FakeClock() { return g_Now; }
// The hooks set in SetUp append here: one entry per title set and, in g_Boxes, one per box drawn.
std::vector<std::string> g_Titles;
std::vector<ProgressBox> g_Boxes;

// Runs ShowProgress against a clock the test moves by hand and records what it puts out. The
// timer, the hooks, the throttle and the viewport are globals, so SetUp and TearDown reset them
// around a test.
class Progress : public ::testing::Test {
protected:
    void SetUp() override {
        comms::cTimer::SetClockSourceForTests(FakeClock);
        comms::cTimer::Reset();
        g_Now = 100.0;
        // Comes after g_Now is back at 100, so the timer's sample does not carry over the time an
        // earlier test had reached.
        comms::cTimer::Acquire();
        ResetProgressThrottle();
        SavedVP = InitVP;
        // The expected frames follow from this size: a 260 wide box is centred at (800 - 260) / 2
        // = 270.
        InitVP = Rct{0, 0, 800, 600};
        cTool_Services::SetWindowTitle = [](const char *t) { g_Titles.push_back(t); };
        cTool_Services::DrawProgress = [](const ProgressBox &b) { g_Boxes.push_back(b); };
        InPoorState = false;
        // The first call ever only starts the throttle.
        BasicTool::ShowProgress(0, 0, nullptr);
        // Cleared after the starting call, so a test counts from zero.
        g_Titles.clear(), g_Boxes.clear();
    }
    // GoogleTest runs this even when a fatal assertion ends the test body early, so a pause or a
    // poor state set there does not leak.
    void TearDown() override {
        comms::cTimer::SetSystemPause(false);
        comms::cTimer::SetClockSourceForTests(nullptr);
        comms::cTimer::Reset();
        cTool_Services::ResetAll();
        ResetProgressThrottle();
        InitVP = SavedVP;
        InPoorState = false;
    }
    static void Advance(double Ms) {
        g_Now += Ms / 1000.0;
        comms::cTimer::Acquire();
    }
    Rct SavedVP{};
};

TEST_F(Progress, NothingInTheFirst500Ms) {
    // Undoes the start made in SetUp, so the next call is again the first one and must show
    // nothing.
    ResetProgressThrottle();
    BasicTool::ShowProgress(1, 2, nullptr);
    Advance(499);
    BasicTool::ShowProgress(1, 2, nullptr);
    EXPECT_TRUE(g_Titles.empty());
    EXPECT_TRUE(g_Boxes.empty());
    // 499 + 1 ms reaches the limit exactly, and that already lets the update through.
    Advance(1);
    BasicTool::ShowProgress(1, 2, nullptr);
    EXPECT_EQ(g_Titles, std::vector<std::string>{"50%"});
    EXPECT_EQ(g_Boxes.size(), 1u);
    // The next update waits 500 ms from this one.
    Advance(400);
    BasicTool::ShowProgress(2, 2, nullptr);
    EXPECT_EQ(g_Titles.size(), 1u);
}

// Checks the percent text and the filled pixels together, one row per ratio. A full bar is 243
// pixels, one less than its width: half is 121.5, cut to 121, and three quarters 182.25, cut to
// 182.
TEST_F(Progress, TitlesAndBars) {
    // The box without caption is 260 wide, its bar 244.
    struct Row {
        int Current, Total;
        const char *Title;
        bool Bar;
        // Compared only in rows whose Bar is true.
        int Filled;
        const char *Why;
    } Rows[] = {
        {1, 2, "50%", true, 121, "half"},
        {5, 0, "0%", false, 0, "total 0: no bar"},
        {30, 10, "300%", true, 243, "current above total fills the bar"},
        {0, 1000, "0%", true, 9, "a drawn bar holds at least 9 pixels"},
        {-5, 10, "-50%", true, 9, "negative counts"},
        {30000000, 40000000, "75%", true, 182, "current x 100 beyond 32 bits"},
        {2147483647, 2147483647, "100%", true, 243, "the largest counts"},
        {21474837, 21474837, "100%", true, 243, "the first count whose x 100 overflows"},
        {-1000, -10, "10000%", true, 243, "a negative total keeps the bar inside the box"},
    };
    for (const Row &r : Rows) {
        g_Titles.clear(), g_Boxes.clear();
        // A full throttle interval per row; without it the second row would show nothing.
        Advance(500);
        BasicTool::ShowProgress(r.Current, r.Total, nullptr);
        ASSERT_EQ(g_Titles.size(), 1u) << r.Why;
        EXPECT_EQ(g_Titles[0], r.Title) << r.Why;
        ASSERT_EQ(g_Boxes.size(), 1u) << r.Why;
        const ProgressBox &b = g_Boxes[0];
        EXPECT_EQ(b.HasBar, r.Bar) << r.Why;
        if (r.Bar) {
            EXPECT_EQ(b.Filled, r.Filled) << r.Why;
            EXPECT_EQ(b.Bar.w, 244) << r.Why;
            EXPECT_EQ(b.Bar.h, 12) << r.Why;
        }
        EXPECT_EQ(b.Frame.x, 270) << r.Why;
        // (600 - 30) / 2 = 285: the centring uses a height one less than the frame's 31.
        EXPECT_EQ(b.Frame.y, 285) << r.Why;
        EXPECT_EQ(b.Frame.w, 260) << r.Why;
        EXPECT_EQ(b.Frame.h, 31) << r.Why;
    }
}

TEST_F(Progress, AnInactiveWindowChangesOnlyTheTitle) {
    // No time has passed since the starting call in SetUp, so this one is held back and leaves no
    // title.
    BasicTool::ShowProgress(1, 4, nullptr);
    Advance(600);
    comms::cTimer::SetSystemPause(true);
    BasicTool::ShowProgress(1, 4, nullptr);
    BasicTool::ShowProgress(2, 4, nullptr);
    EXPECT_EQ(g_Titles, (std::vector<std::string>{"25%", "50%"})) << "the throttle time is kept";
    EXPECT_TRUE(g_Boxes.empty());
    comms::cTimer::SetSystemPause(false);
    // Passes without moving the clock, because the two calls made during the pause did not restart
    // the 500 ms.
    BasicTool::ShowProgress(3, 4, nullptr);
    EXPECT_EQ(g_Boxes.size(), 1u);
}

// Differs from the pause above: here the update uses up the interval, so a call 100 ms later is
// held back.
TEST_F(Progress, InPoorStateOnlyTheTitleChanges) {
    InPoorState = true;
    Advance(500);
    BasicTool::ShowProgress(1, 4, nullptr);
    EXPECT_EQ(g_Titles, std::vector<std::string>{"25%"});
    EXPECT_TRUE(g_Boxes.empty());
    // The throttle moved on all the same.
    Advance(100);
    BasicTool::ShowProgress(2, 4, nullptr);
    EXPECT_EQ(g_Titles.size(), 1u);
}

// A call from another thread neither shows anything nor uses up the interval, which is why the
// same call on the main thread passes right after it.
TEST_F(Progress, WorkerThreadsShowNothing) {
    Advance(500);
    std::thread Worker([] { BasicTool::ShowProgress(1, 2, nullptr); });
    Worker.join();
    EXPECT_TRUE(g_Titles.empty());
    EXPECT_TRUE(g_Boxes.empty());
    BasicTool::ShowProgress(1, 2, nullptr);
    EXPECT_EQ(g_Titles.size(), 1u);
}

TEST_F(Progress, AGlobalProgressTakesItsCaptionFromTheTexts) {
    Advance(500);
    ShowGlobalProgress("#Saving", 1, 4);
    EXPECT_EQ(g_Titles, std::vector<std::string>{"25%"});
    ASSERT_EQ(g_Boxes.size(), 1u);
    ASSERT_NE(g_Boxes[0].Caption, nullptr);
    EXPECT_STREQ(g_Boxes[0].Caption, "Saving");
    EXPECT_EQ(g_Boxes[0].Frame.h, 16 + 27 + 1);
}

// Needs no clock or hooks, as the layout is computed from its arguments alone. The box is 260 wide
// until the caption needs more: a caption of 300 gives 300 + 32 = 332, and its text starts at (800
// - 300) / 2 = 250.
TEST(ProgressLayout, ACaptionWidensTheBoxAndLowersTheBar) {
    struct Row {
        int CaptionWidth;
        float Width;
        int CaptionX;
    } Rows[] = {{100, 260, 350}, {300, 332, 250}};
    for (const Row &r : Rows) {
        const ProgressBox b = LayoutProgress(1, 2, "text", r.CaptionWidth, Rct{0, 0, 800, 600});
        EXPECT_EQ(b.Frame.w, r.Width);
        EXPECT_EQ(b.Frame.h, 16 + 27 + 1);
        EXPECT_EQ(b.Frame.y, (600 - 43) * 0.5f);
        EXPECT_EQ(b.CaptionX, r.CaptionX);
        // (600 - 43) / 2 is 278.5; adding 4 gives 282.5, cut to 282.
        EXPECT_EQ(b.CaptionY, int((600 - 43) * 0.5f + 4));
        EXPECT_EQ(b.Bar.y, (600 - 43) * 0.5f + 16 + 7 + 2);
        EXPECT_EQ(b.Bar.w, r.Width - 16);
        EXPECT_EQ(b.Bar.x, (800 - (r.Width - 16)) * 0.5f);
    }
}

// Starting from 2, two calls are refused and the third passes, leaving the counter at 0.
TEST(OneTime, LetsTheCountedFramesPass) {
    nccl = 2;
    EXPECT_FALSE(onetime());
    EXPECT_FALSE(onetime());
    EXPECT_TRUE(onetime());
    EXPECT_EQ(nccl, 0);
}

} // namespace
