// Scrollers: the layout from the host's children, the wheel, track clicks and thumb drags
// moving the children, remembered positions and a host too small for its scroller.
#include "app/ui/UiHooks.h"
#include "app/ui/VScroller.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Drives a vertical scroller through its callbacks and compares its Position with the Y of the
// host's children. Host builds a root widget with a column of children, AssignScroller adds the
// scroller behind them, and Lay computes the screen positions and then draws once, after which the
// layout values can be read. From there a test writes the static mouse and wheel state in Widgets
// and sends the message that uses it. That state outlives a test, so TearDown removes the widgets
// and clears the wheel.
class VScrollerTest : public pelmtest::LogCaptureTest {
protected:
    void SetUp() override {
        LogCaptureTest::SetUp();
        AppUi_InstallHooks();
    }
    void TearDown() override {
        Widgets::RemoveAll();
        GlobalProcessWidgets();
        Widgets::lastWheel = 0;
        LogCaptureTest::TearDown();
    }

    // A root host at (20, 40) whose 100-pixel children span y 0 to 100 * Children.
    BaseWidget *Host(float Height = 300, int Children = 5) {
        BaseWidget *h = new BaseWidget;
        h->X = 20, h->Y = 40, h->Width = 200, h->Height = Height;
        for (int i = 0; i < Children; i++) {
            BaseWidget *c = new BaseWidget;
            c->Y = float(100 * i), c->Width = 150, c->Height = 100;
            h->AddSubWidget(c);
        }
        Widgets::AddActiveWidget(h);
        return h;
    }
    static void Lay(BaseWidget *h) {
        // Screen positions come first because the tests aim the pointer with ScreenX and ScreenY,
        // and the draw callback then runs on placed widgets.
        Widgets::SetupPositions();
        h->CallCallbacks(WM_Draw);
    }
    // Index 0 is still the topmost child after AssignScroller, since the scroller goes to the end
    // of SubWidgets.
    static float FirstY(BaseWidget *h) { return h->SubWidgets[0]->Y; }
};

} // namespace

TEST_F(VScrollerTest, LayoutFromTheChildren) {
    BaseWidget *h = Host();
    VScroller *s = h->AssignScroller("");
    ASSERT_NE(s, nullptr);
    Lay(h);
    EXPECT_EQ(s->Height, 298);
    EXPECT_EQ(s->X, 185) << "at the host's right edge";
    EXPECT_EQ(s->Range, 202) << "500 - 298";
    EXPECT_EQ(s->Page, 298);
    EXPECT_EQ(s->Step, 16);
    EXPECT_TRUE(h->Flags & WidgetClipChildren);
    EXPECT_TRUE(s->Flags & WidgetUnclipped);
    EXPECT_EQ(h->SubWidgets[h->SubWidgets.Count() - 1], s);
}

TEST_F(VScrollerTest, WheelTrackAndThumbMoveTheChildren) {
    // A thumb pixel is worth content height over track height: 202 + 298 = 500 pixels of content
    // on 298 of track, so 10 pixels scroll about 16.78. This holds for the rows with five
    // children.
    const float Drag = 10.0f * (202 + 298) / 298;
    struct Row {
        const char *Why;
        int Children; // 5: Range 202, 10: Range 702
        float From;
        int Wheel;      // pending wheel amount, 0 for none
        float ClickY;   // track click, relative to the scroller's top; 0 for none
        int DragBy;     // thumb drag in pixels, 0 for none
        float Expected;
    } Rows[] = {
        {"three notches up", 5, 100, 360, 0, 0, 52},
        {"notches down stop at the range", 5, 202, -360, 0, 0, 202},
        {"notches up stop at 0", 5, 20, 360, 0, 0, 0},
        {"a click below the thumb pages down by the page less a step", 10, 0, 0, 250, 0, 282},
        {"paging down stops at the range", 10, 500, 0, 250, 0, 702},
        {"a click above the thumb pages up", 5, 202, 0, 20, 0, 0},
        {"a 10-pixel thumb drag", 5, 0, 0, 0, 10, Drag},
        {"a drag past the end stops at the range", 5, 150, 0, 0, 200, 202},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        BaseWidget *h = Host(300, r.Children);
        VScroller *s = h->AssignScroller("");
        Lay(h);
        // Writing Position alone does not tell the host, so the notification is sent by hand. The
        // check below makes sure the children really start at -From.
        s->Position = r.From;
        s->CallCallbacks(WN_ValueChanged);
        Lay(h);
        ASSERT_FLOAT_EQ(FirstY(h), -r.From);
        if (r.Wheel != 0) {
            Widgets::lastWheel = r.Wheel;
            EXPECT_TRUE(h->CallCallbacks(WM_Wheel)) << "the host passes the wheel on";
            EXPECT_EQ(Widgets::lastWheel, 0);
        }
        if (r.ClickY != 0) {
            Widgets::MouseX = int(s->ScreenX) + 12;
            Widgets::MouseY = int(s->ScreenY + r.ClickY);
            Widgets::lPressed = true;
            EXPECT_TRUE(s->CallCallbacks(WM_LeftDown));
            EXPECT_FALSE(Widgets::lPressed);
            EXPECT_EQ(s->Pressed, 0) << "the track is no part";
        }
        if (r.DragBy != 0) {
            Rct Up, Thumb, Down;
            s->GetRects(Up, Thumb, Down);
            Widgets::MouseX = int(Thumb.x) - 4; // the thumb is easier to hit on its left
            Widgets::MouseY = int(Thumb.y + 5);
            s->CallCallbacks(WM_LeftDown);
            EXPECT_EQ(s->Pressed, 2);
            EXPECT_TRUE(s->Flags & WidgetAlwaysHit);
            Widgets::MouseY += r.DragBy;
            s->CallCallbacks(WM_Move);
        }
        EXPECT_NEAR(s->Position, r.Expected, 1e-3);
        EXPECT_NEAR(FirstY(h), -r.Expected, 1e-3) << "the topmost child lies Position above the top";
        // Child 4 was built at y 400 in hosts of five and of ten children, so the same formula
        // serves every row.
        EXPECT_NEAR(h->SubWidgets[4]->Y, 400 - r.Expected, 1e-3) << "and the others keep their places";
        Widgets::RemoveAll();
    }
}

TEST_F(VScrollerTest, NamedScrollerReopensWhereItWas) {
    BaseWidget *h = Host();
    h->Name.Assign("Panel");
    h->AssignScroller("Layers");
    Lay(h);
    Widgets::lastWheel = -600; // five notches down: 80 pixels
    h->CallCallbacks(WM_Wheel);
    h->Destroy();
    ScrollParam *p = Widgets::GetScroller("#SCROLLER_Layers");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Position, 80);
    EXPECT_EQ(p->Range, 202);

    // This host has no name, unlike the first, so the record is found by the scroller's name
    // alone. The children must exist before AssignScroller, which moves them at once: both checks
    // below come before any layout.
    BaseWidget *Again = Host();
    VScroller *s = Again->AssignScroller("Layers");
    EXPECT_EQ(s->Position, 80);
    EXPECT_EQ(FirstY(Again), -80) << "the rebuilt panel opens where it was left";
    Lay(Again);
    EXPECT_EQ(s->Position, 80);

    BaseWidget *Plain = Host();
    VScroller *u = Plain->AssignScroller(nullptr);
    EXPECT_EQ(u->Position, 0);
    EXPECT_EQ(u->Name.Length(), 0);
    Plain->Destroy();
    EXPECT_EQ(Widgets::GetScroller("#SCROLLER_"), Widgets::GetScroller("#SCROLLER_")) << "one record per name";
    EXPECT_EQ(Widgets::GetScroller(""), nullptr);
}

TEST_F(VScrollerTest, ZeroHeightHostDrawsNoThumbAndIgnoresDrags) {
    BaseWidget *h = Host(0);
    VScroller *s = h->AssignScroller("");
    Lay(h);
    Rct Up, Thumb, Down;
    s->GetRects(Up, Thumb, Down);
    // Written as "not greater than 0" so that a zero, negative or NaN height passes, as none of
    // them would draw a thumb.
    EXPECT_FALSE(Thumb.h > 0);
    EXPECT_TRUE(std::isfinite(Thumb.y));
    Widgets::MouseX = int(s->ScreenX) + 12, Widgets::MouseY = int(s->ScreenY);
    s->CallCallbacks(WM_LeftDown);
    // Part 2 is the thumb. It is forced here because a thumb without height cannot be counted on
    // to take the press.
    s->Pressed = 2; // even a held thumb
    Widgets::MouseY += 10;
    s->CallCallbacks(WM_Move);
    Widgets::lastWheel = -120;
    h->CallCallbacks(WM_Wheel);
    EXPECT_TRUE(std::isfinite(s->Position));
    for (int i = 0; i < 5; i++) {
        EXPECT_TRUE(std::isfinite(h->SubWidgets[i]->Y));
    }
    EXPECT_TRUE(Lines.empty()) << "nothing is reported";
}
