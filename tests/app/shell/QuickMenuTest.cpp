// The start screen's thumbnail layout and the pie menu's geometry, palette clicks and the
// 200 ms guard, without a window.
#include "app/shell/QuickMenu.h"
#include "app/shell/QuickMenuServices.h"
#include "app/shell/StartScreen.h"
#include "app/shell/PenInterface.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BaseWidget.h"
#include "comms/platform/cTimer.h"

#include <gtest/gtest.h>

namespace {

// Checks the start screen's thumbnail layout and the pie menu through direct calls, with no window
// drawn. The layout, disc-size and cell tests compare the results of free functions with tables of
// expected numbers. The palette tests place a stand-alone disc widget under a chosen cursor
// offset, call the pen interface's click handlers, and then read the shared palette and pen
// colour. The last test works on the shared time of the last menu opening, so it saves and
// restores that value.
TEST(ThumbnailLayout, ThumbnailsShareTheRow) {
    struct Case {
        int Count, i;
        Rct Expect;
        const char *Why;
    };
    // The expected left edges are 768 * i / 7 rounded down: i = 1 gives 109 and i = 2 gives 219,
    // so that thumbnail is 110 wide. Rounding edges rather than widths leaves no gap, and the last
    // one, 658 + 110, ends exactly at 768.
    const Case Cases[] = {
        {3, 0, {0, 2, 256, 256}, "three fill 768 as squares"},
        {3, 2, {512, 2, 256, 256}, ""},
        {7, 0, {0, 2, 109, 109}, "seven: 768 div 7 high"},
        {7, 1, {109, 2, 110, 109}, "widths alternate 109 and 110"},
        {7, 6, {658, 2, 110, 109}, "the last ends at 768"},
        {9, 6, {658, 2, 110, 109}, "more than seven lay out as seven"},
        {0, 0, {0, 2, 256, 256}, "an empty row keeps a 256-pixel row"},
    };
    for (const Case &c : Cases) {
        const Rct r = ThumbnailRect(c.i, c.Count);
        EXPECT_EQ(r.x, c.Expect.x) << c.Count << "/" << c.i << " " << c.Why;
        EXPECT_EQ(r.y, c.Expect.y) << c.Why;
        EXPECT_EQ(r.w, c.Expect.w) << c.Count << "/" << c.i << " " << c.Why;
        EXPECT_EQ(r.h, c.Expect.h) << c.Why;
    }
    // The height follows the same limits as the rectangles: no thumbnails count as three, 768 / 3
    // = 256, and twelve count as seven, 768 / 7 = 109.
    EXPECT_EQ(ThumbnailRowHeight(0), 256);
    EXPECT_EQ(ThumbnailRowHeight(12), 109);
}

TEST(PieMenu, DiscSizeFollowsTheToolCount) {
    struct Case {
        int Tools, R, D;
    };
    // D is not twice R: six tools give 34 and 88. No tools must give zeros.
    const Case Cases[] = {{6, 34, 88}, {1, 5, 12}, {0, 0, 0}};
    for (const Case &c : Cases) {
        const PieMenuSize s = PieMenuSizeFor(c.Tools);
        EXPECT_EQ(s.R, c.R) << c.Tools;
        EXPECT_EQ(s.D, c.D) << c.Tools;
    }
}

TEST(PieMenu, CellsOfTheRings) {
    struct Case {
        float dx, dy;
        int Cell;
        const char *Why;
    };
    // Offsets are from the disc's centre with y growing downwards. Cells 0 and 1 are the inner
    // halves; after them each segment takes two cells, one per ring, so segment 16 on ring 1 is 2
    // + 2 * 16 = 34. An offset of 60 lies beyond the disc's radius of 44.
    const Case Cases[] = {
        {-2, 1, 0, "inner disc, left half"},
        {3, 1, 1, "inner disc, right half"},
        {0, 9, 2, "ring 1, segment 0"},
        {0, 14, 3, "ring 2, segment 0"},
        {0, -9, 2 + 4 * 8, "ring 1, segment 16 (straight up)"},
        {0, 60, -1, "outside the outer ring"},
    };
    for (const Case &c : Cases) {
        EXPECT_EQ(PieCellAt(88, c.dx, c.dy), c.Cell) << c.Why;
    }
}

struct PieFixture : ::testing::Test {
    BaseWidget Disc;
    void SetUp() override {
        cQuickMenu_Services::ResetAll();
        Disc.ScreenX = 100, Disc.ScreenY = 100, Disc.Width = Disc.Height = 88;
        // The click handlers take no widget argument, so the disc is made current here. TearDown
        // clears the pointer because Disc dies with the fixture.
        BaseWidget::CurrentWidget = &Disc;
        // 66 entries are the two inner halves plus 32 segments on two rings. The index in the low
        // byte makes each entry distinct, so a write to a wrong cell shows.
        for (int i = 0; i < 66; i++) {
            cQuickMenu_Services::GlobalPal()[i] = 0xFF000000u | uint32_t(i);
        }
        GeneralPen::Color = comms::cVec4(1, 0.5f, 0, 1);
    }
    void TearDown() override {
        BaseWidget::CurrentWidget = nullptr;
        Widgets::MouseX = Widgets::MouseY = 0;
        for (int i = 0; i < 66; i++) {
            cQuickMenu_Services::GlobalPal()[i] = 0;
        }
    }
    // The disc starts at 100 and is 88 wide, so its centre is 100 + 44 = 144.
    void Cursor(int dx, int dy) { Widgets::MouseX = 144 + dx, Widgets::MouseY = 144 + dy; }
};

TEST_F(PieFixture, RightClickStoresOnlyOnTheRings) {
    PenInterface *p = PenInterface::instance();
    for (int dx : {-2, 3}) {
        Cursor(dx, 1);
        EXPECT_FALSE(p->CircleRMB()) << dx;
        EXPECT_FALSE(p->CircleRMBUP()) << "the inner halves open StorePal/RestorePal";
    }
    EXPECT_EQ(cQuickMenu_Services::GlobalPal()[0], 0xFF000000u);
    EXPECT_EQ(cQuickMenu_Services::GlobalPal()[1], 0xFF000001u);
    Cursor(0, 9);
    EXPECT_TRUE(p->CircleRMBUP());
    EXPECT_TRUE(p->CircleRMB());
    // Green 0.5 becomes 127.5, which rounds to 128, or 0x80; red 1 and blue 0 give FF and 00.
    EXPECT_EQ(cQuickMenu_Services::GlobalPal()[2], 0xFFFF8000u) << "ARGB, each channel rounded";
    const comms::cVec4 Stored = GeneralPen::Color;
    // Black replaces the pen colour so that the values checked below can only come from the
    // palette cell.
    GeneralPen::Color = comms::cVec4(0, 0, 0, 1);
    EXPECT_TRUE(p->ClickCircle());
    EXPECT_FLOAT_EQ(GeneralPen::Color.x, Stored.x) << "a stored colour reads back unswapped";
    // Green is compared with 128 / 255 and not with the stored 0.5, since the palette holds eight
    // bits per channel.
    EXPECT_FLOAT_EQ(GeneralPen::Color.y, 128 / 255.0f);
    EXPECT_FLOAT_EQ(GeneralPen::Color.z, Stored.z);
}

TEST_F(PieFixture, ClickTakesTheCellsColour) {
    // Three different channel values expose any swap of red, green and blue.
    cQuickMenu_Services::GlobalPal()[2] = 0xFF336699u;
    Cursor(0, 9);
    EXPECT_TRUE(PenInterface::instance()->ClickCircle());
    EXPECT_FLOAT_EQ(GeneralPen::Color.x, 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(GeneralPen::Color.y, 0x66 / 255.0f);
    EXPECT_FLOAT_EQ(GeneralPen::Color.z, 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(GeneralPen::Color.w, 1);
    Cursor(0, 60);
    EXPECT_FALSE(PenInterface::instance()->ClickCircle());
}

TEST(PieMenu, NoSecondMenuWithin200ms) {
    const int Saved = LastOpenRM;
    // Setting the last opening to the current time puts the call below inside the 200 ms guard
    // without any waiting.
    LastOpenRM = int(comms::cTimer::GetTimeMs());
    const int Drawn = LastOpenRM;
    EXPECT_EQ(PenInterface::ShowSpaceMenuEx(), nullptr);
    EXPECT_EQ(LastOpenRM, Drawn) << "a refused opening leaves the time of the last drawing";
    LastOpenRM = Saved;
}

} // namespace
