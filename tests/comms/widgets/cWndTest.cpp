// The window base: layout tables with the standard metrics, the hit test, the message climb,
// the tree listing, input on the injected clock through the widget host, and windows freed
// while their relatives stay.
#include "comms/core/cMath.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cTimer.h"
#include "comms/widgets/cToolBar.h"
#include "comms/widgets/cWidgets.h"
#include "comms/widgets/cWnd.h"

#include "tests/comms/widgets/Probe.h"
#include "tests/comms/widgets/WndSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace comms;
using wndtest::SetContent;
using wndtest::TestWnd;

namespace {

// ---- input through the host ----

void Queue(int Kind, int Code, bool Down, float x, float y, float Wheel = 0.0f) {
    auto *Ev = new cInput::Event;
    Ev->Kind = Kind;
    Ev->Code = Code;
    Ev->Down = Down;
    // Button and wheel events carry a position as well as moves do, so a press tells where it
    // happened even if no move was queued before it.
    Ev->MousePos = cVec2(x, y);
    Ev->WheelDelta = Wheel;
    ASSERT_TRUE(cInput::AddEvent(Ev));
}

void Move(float x, float y) { Queue(cInput::KindMove, -1, false, x, y); }
void Down(float x, float y, int Code = cInput::LeftButton) { Queue(cInput::KindButton, Code, true, x, y); }
void Up(float x, float y, int Code = cInput::LeftButton) { Queue(cInput::KindButton, Code, false, x, y); }
void Wheel(float x, float y, float Delta) {
    // A wheel step is a button press whose code follows the sign of Delta. No release is queued
    // for it.
    Queue(cInput::KindButton, Delta > 0.0f ? cInput::WheelUp : cInput::WheelDown, true, x, y, Delta);
}

double s_Clock = 100.0;
double Clock() { return s_Clock; }

// One frame: the clock moves on, the queued events are routed, layer 3 is drawn (the
// windows' per-frame scrolling runs there).
void Frame(double Seconds = 0.0) {
    // The order matters: Acquire must see the new time before events are routed, and drawing comes
    // last so that scrolling uses this frame's mouse position and drag state.
    s_Clock += Seconds;
    cTimer::Acquire();
    cWidgets::HandleInputEvents();
    cWidgets::Render(3);
}

class WndTest : public ::testing::Test {
protected:
    void SetUp() override {
        widgettest::ResetHost();
        cInput::FreeEvents();
        cTimer::Reset();
        cTimer::SetClockSourceForTests(Clock);
        // Takes the starting time from the injected clock. s_Clock runs on from test to test, so
        // without this the first Frame would count a jump instead of its own Seconds.
        cTimer::Acquire();
    }
    void TearDown() override {
        widgettest::ResetHost();
        cInput::FreeEvents();
        cTimer::SetClockSourceForTests(nullptr);
        // The recording theme is shared by all tests here, so its list has to be emptied or the
        // next test would find old draw calls in it.
        wndtest::Theme().Drawn.clear();
    }

    // A 200 x 140 window at (0, 0) on layer 3 with vertical scrolling over content of
    // Height (the standard bar: 16-pixel arrows, an 8-pixel minimum thumb, a 100-pixel track).
    TestWnd *Scroller(float Width, float Height, bool HScroll = false) {
        TestWnd *w = new TestWnd;
        w->m_VScroll = true;
        w->m_HScroll = HScroll;
        SetContent(w, Width, Height);
        w->Place(cRect(0.0f, 0.0f, 200.0f, 140.0f));
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // Once added, the window belongs to the host and tests do not delete it.
        EXPECT_NE(cWidgets::AddWidget(w, 3), -1);
        return w;
    }
};

// Compares edge by edge, so a failure names the edge that is off together with the row's reason.
void ExpectRect(const cRect &Got, const cRect &Want, const std::string &Why) {
    EXPECT_EQ(Got.Left, Want.Left) << Why;
    EXPECT_EQ(Got.Top, Want.Top) << Why;
    EXPECT_EQ(Got.Right, Want.Right) << Why;
    EXPECT_EQ(Got.Bottom, Want.Bottom) << Why;
}

// The part under a point, with the mouse moved there directly.
int PartAt(cWnd *w, float x, float y) {
    // The event is queued to move the mouse, then taken out and deleted by hand because nothing is
    // routed here. Call this with an empty queue, or GetEvent may return some other event.
    Move(x, y);
    delete cInput::GetEvent();
    return w->GetMouseOver();
}

} // namespace

// ---- layout -------------------------------------------------------------------------------

TEST_F(WndTest, VerticalThumbOfContentTwiceAsTallAsTheView) {
    // The bar is 140 high: arrows 0..16 and 124..140, a 100-pixel track plus the 8-pixel
    // minimum thumb. Scroll positions are m_RelClient.Bottom (0 = the content's top shown).
    struct Row {
        // For 420 high content the thumb is 100 * 140 / 420, rounded to 33, plus 8, so 41 high. At
        // scroll 0 there are 280 left to scroll: 280 * 100 / 420 rounds to 67, plus the 16 of the
        // arrow gives 83, and 83 + 41 = 124.
        float Height, Scroll, ThumbTop, ThumbBottom;
        const char *Why;
    } Rows[] = {
        {280.0f, 0.0f, 66.0f, 124.0f, "at the top the 50 + m thumb touches the up arrow"},
        {280.0f, 140.0f, 16.0f, 74.0f, "at the bottom it touches the down arrow"},
        {280.0f, 70.0f, 41.0f, 99.0f, "half way: moved down by floor(70 * 100 / 280 + 0.5) + 16"},
        {420.0f, 280.0f, 16.0f, 57.0f, "a third shown, at the bottom: 33 + m, flush with the down arrow"},
        {420.0f, 0.0f, 83.0f, 124.0f, "a third shown, at the top: flush with the up arrow"},
        {420.0f, 999.0f, 16.0f, 57.0f, "scrolled past the end: clamped to the bottom"},
    };
    for (const Row &r : Rows) {
        TestWnd w;
        w.m_VScroll = true;
        SetContent(&w, 200.0f, r.Height);
        // Top and Bottom move together to keep the content's height; changing one alone would
        // change the size and with it the thumb.
        w.m_RelClient.Top += r.Scroll;
        w.m_RelClient.Bottom += r.Scroll;
        w.Place(cRect(0.0f, 0.0f, 200.0f, 140.0f));
        EXPECT_TRUE(w.m_VScrollable) << r.Why;
        // y grows upward, so the up arrow has the larger y values, 124 to 140, and the down arrow
        // starts at 0.
        ExpectRect(w.m_VUp, cRect(184.0f, 124.0f, 200.0f, 140.0f), r.Why);
        ExpectRect(w.m_VDown, cRect(184.0f, 0.0f, 200.0f, 16.0f), r.Why);
        EXPECT_EQ(w.m_VThumb.Top, r.ThumbTop) << r.Why;
        EXPECT_EQ(w.m_VThumb.Bottom, r.ThumbBottom) << r.Why;
        // The ratio is track pixels per content pixel. At 280 it is about 0.357, so one pixel of
        // thumb travel stands for 2.8 pixels of content.
        EXPECT_NEAR(w.m_VThumbRatio, 100.0f / r.Height, 1e-6f) << r.Why;
        // The track pieces fill the rest of the bar.
        EXPECT_EQ(w.m_VPageUp.Top, w.m_VThumb.Bottom) << r.Why;
        EXPECT_EQ(w.m_VPageUp.Bottom, 124.0f) << r.Why;
        EXPECT_EQ(w.m_VPageDown.Top, 16.0f) << r.Why;
        EXPECT_EQ(w.m_VPageDown.Bottom, w.m_VThumb.Top) << r.Why;
    }
}

TEST_F(WndTest, ContentSmallerThanTheViewIsPinnedAndNotHit) {
    TestWnd *w = Scroller(0.0f, 0.0f, true);
    // The content is 50 wide and 40 high and lies off its place. Layout shifts it without
    // resizing: Left 30 goes to 0, so Right becomes 50, and Bottom -10 goes to 0, so Top becomes
    // -40.
    w->m_RelClient = cRect(30.0f, -50.0f, 80.0f, -10.0f);
    w->Place(cRect(0.0f, 0.0f, 200.0f, 140.0f));
    ExpectRect(w->m_RelClient, cRect(0.0f, -40.0f, 50.0f, 0.0f), "pinned at Left 0 and Bottom 0");
    EXPECT_FALSE(w->m_VScrollable);
    EXPECT_FALSE(w->m_HScrollable);
    // Both thumbs fill their tracks.
    EXPECT_EQ(w->m_VThumb.GetHeight(), 140.0f - 32.0f);
    EXPECT_EQ(w->m_HThumb.GetWidth(), 200.0f - 32.0f);
    // The points lie on the vertical thumb, the up arrow, the horizontal bar and its left end. All
    // give 0, the plain client, because a bar that cannot scroll takes no mouse input.
    for (const cVec2 &p : {cVec2(192.0f, 70.0f), cVec2(192.0f, 130.0f), cVec2(100.0f, 8.0f), cVec2(8.0f, 8.0f)}) {
        EXPECT_EQ(PartAt(w, p.x, p.y), 0) << p.x << "," << p.y;
    }
    // Though not hit, both bars are drawn: bars, tracks, thumbs and arrows.
    w->OnRender();
    std::vector<int> Parts;
    for (const auto &a : wndtest::Theme().Drawn) {
        Parts.push_back(a.Part);
    }
    // The sequence matters as well as the content: in each group of six the bar comes first and
    // the thumb and arrows are painted over it.
    EXPECT_EQ(Parts, (std::vector<int>{1, 5, 6, 3, 9, 10, 2, 7, 8, 4, 11, 12}));
}

TEST_F(WndTest, SharedCornerTakesTheBarsOutOfTheScrollRect) {
    struct Row {
        // With both overflowing, the square from 184 to 200 across and 0 to 16 up belongs to
        // neither bar. A bar whose direction does not overflow takes no room: in the second row
        // the scroll rectangle reaches 200, underneath the vertical bar.
        float Width, Height;
        cRect Scroll, VBar, HBar;
        const char *Why;
    } Rows[] = {
        {400.0f, 280.0f, {0, 16, 184, 140}, {184, 16, 200, 140}, {0, 0, 184, 16}, "both overflow: each bar gives way"},
        {400.0f, 100.0f, {0, 16, 200, 140}, {184, 16, 200, 140}, {0, 0, 200, 16}, "only the width overflows"},
        {100.0f, 280.0f, {0, 0, 184, 140}, {184, 0, 200, 140}, {0, 0, 184, 16}, "only the height overflows"},
    };
    for (const Row &r : Rows) {
        TestWnd w;
        w.m_VScroll = w.m_HScroll = true;
        SetContent(&w, r.Width, r.Height);
        w.Place(cRect(0.0f, 0.0f, 200.0f, 140.0f));
        ExpectRect(w.m_ScrollRect, r.Scroll, r.Why);
        ExpectRect(w.m_VScrollBar, r.VBar, r.Why);
        ExpectRect(w.m_HScrollBar, r.HBar, r.Why);
        // Children are clipped to the scroll rectangle, so they cannot paint over a bar that
        // scrolls.
        ExpectRect(w.m_ChildClip, r.Scroll, r.Why);
    }
}

TEST_F(WndTest, SizingZonesAndSharedEdges) {
    TestWnd *w = new TestWnd;
    ASSERT_NE(cWidgets::AddWidget(w, 3), -1);
    w->m_Sizable = true;
    w->Place(cRect(100.0f, 50.0f, 300.0f, 250.0f));
    // Strips 4 wide between 22-pixel corner squares; y grows upward, so "top" is y 250.
    struct Row {
        // The window spans 100 to 300 across and 50 to 250 up. The left strip is x 100 to 104, y
        // 72 to 228, and the top-left square starts at y 228. Only the square's 4-pixel outer arms
        // count: (102, 235) hits, (115, 240) is too far in.
        float x, y;
        int Part;
        const char *Why;
    } Rows[] = {
        {101, 150, 24, "left strip"},
        {299, 150, 26, "right strip"},
        {200, 249, 25, "top strip (along Bottom)"},
        {200, 51, 27, "bottom strip (along Top)"},
        {101, 249, 29, "top-left corner"},
        {102, 235, 29, "top-left corner, the arm along the left edge"},
        {115, 240, 0, "inside the top-left square's inner part"},
        {299, 51, 28, "bottom-right corner"},
        {101, 51, 30, "bottom-left corner"},
        {299, 249, 31, "top-right corner"},
        {200, 150, 0, "the client"},
        {104, 72, 24, "on the edge shared by the left strip and the bottom-left square: the strip is tested first"},
        {99, 150, 0, "outside the window"},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(PartAt(w, r.x, r.y), r.Part) << r.Why;
    }
}

TEST_F(WndTest, APointOnASharedEdgeHitsTheFirstPartTested) {
    TestWnd *w = Scroller(200.0f, 280.0f);
    // Thumb 66..124 at the top; the up arrow 124..140.
    EXPECT_EQ(PartAt(w, 192.0f, 66.0f), 3) << "thumb and lower track piece share y 66";
    EXPECT_EQ(PartAt(w, 192.0f, 124.0f), 3) << "thumb, upper track piece (empty) and up arrow share y 124";
    EXPECT_EQ(PartAt(w, 192.0f, 16.0f), 6) << "lower track piece and down arrow share y 16";
    EXPECT_EQ(PartAt(w, 192.0f, 8.0f), 10);
}

// ---- tree ---------------------------------------------------------------------------------

TEST_F(WndTest, MessagesClimbUnchangedAndAreDroppedAtTheRoot) {
    TestWnd Form;
    // The parent is named in the constructor alone, without AddChild: the climb follows the parent
    // pointers and needs neither the host nor the child lists.
    TestWnd Panel(&Form);
    TestWnd Control(&Panel);
    int Calls = 0, GotID = 0, GotMsg = 0;
    const void *GotOld = nullptr, *GotNew = nullptr;
    Form.OnMsg = [&](int ID, int Msg, const void *Old, const void *New) {
        Calls++;
        GotID = ID, GotMsg = Msg, GotOld = Old, GotNew = New;
    };
    const int Previous = 1;
    int Index = 2;
    Control.MsgProc(0x30005, 3, &Previous, &Index);
    EXPECT_EQ(Calls, 1);
    EXPECT_EQ(GotID, 0x30005);
    EXPECT_EQ(GotMsg, 3);
    // Compares the addresses and not the numbers behind them: each level must pass on the sender's
    // own pointers, since a handler may use them to reach the sender's data.
    EXPECT_EQ(GotOld, &Previous);
    EXPECT_EQ(GotNew, &Index);

    // With no handler above, the root drops it.
    Form.OnMsg = nullptr;
    Control.MsgProc(0x30005, 3, &Previous, &Index);
    EXPECT_EQ(Index, 2);
}

TEST_F(WndTest, ListChildrenSkipsWhatAClosedPanelHolds) {
    TestWnd *Root = new TestWnd;
    ASSERT_NE(cWidgets::AddWidget(Root, 5), -1);
    TestWnd *Panel = new TestWnd(Root);
    Panel->Type = cWnd::TypePanel;
    Panel->Closed = true;
    Root->AddChild(Panel);
    TestWnd *Inner = new TestWnd(Panel);
    Panel->AddChild(Inner);
    TestWnd *Other = new TestWnd(Root);
    Root->AddChild(Other);
    TestWnd *OtherChild = new TestWnd(Other);
    Other->AddChild(OtherChild);

    cList<cWnd *> All, Open;
    Root->ListChildren(&All, false);
    Root->ListChildren(&Open, true);
    // Each child is followed directly by its own descendants before the next sibling. With true, a
    // closed panel is still listed itself but Inner below it is left out; Other is an ordinary
    // window and keeps its child.
    EXPECT_EQ(std::vector<cWnd *>(All.begin(), All.end()), (std::vector<cWnd *>{Panel, Inner, Other, OtherChild}));
    EXPECT_EQ(std::vector<cWnd *>(Open.begin(), Open.end()), (std::vector<cWnd *>{Panel, Other, OtherChild}));
    // Children go to the root's layer; the levels count ancestors.
    EXPECT_EQ(cWidgets::GetWidgetLayer(Inner), 5);
    EXPECT_EQ(Inner->GetLevel(), 2);
    EXPECT_EQ(Inner->GetTopLevelParent(), Root);
    // A root has no top level parent and answers null, not itself, so callers have to handle that
    // case.
    EXPECT_EQ(Root->GetTopLevelParent(), nullptr);
}

TEST_F(WndTest, ChildrenOfAWindowInNoLayerGoToLayerThree) {
    TestWnd Root;
    TestWnd *Child = new TestWnd(&Root);
    // The upper 16 bits of an id are the layer. Root was never added to the host and has no layer
    // to pass on, so 3 is used instead.
    EXPECT_EQ(Root.AddChild(Child) >> 16, 3);
    auto *Bar = new cToolBar;
    Bar->m_Parent = &Root;
    EXPECT_EQ(Root.SetToolBar(Bar) >> 16, 3);
    EXPECT_EQ(Root.m_ToolBar, Bar);
}

TEST_F(WndTest, AControlFreedAloneLeavesItsParentWhole) {
    TestWnd *Parent = new TestWnd;
    ASSERT_NE(cWidgets::AddWidget(Parent, 3), -1);
    Parent->Place(cRect(0.0f, 0.0f, 200.0f, 140.0f));
    TestWnd *A = new TestWnd(Parent);
    TestWnd *B = new TestWnd(Parent);
    Parent->AddChild(A);
    Parent->AddChild(B);
    auto *Bar = new cToolBar;
    Bar->m_Parent = Parent;
    Parent->SetToolBar(Bar);

    // No walk is running, so both controls are deleted inside these calls. The parent must have
    // dropped them from its child list and its toolbar pointer by the time the calls return.
    cWidgets::FreeWidget(A, true);
    cWidgets::FreeWidget(Bar, true);
    ASSERT_EQ(Parent->m_Children.Count(), 1);
    EXPECT_EQ(Parent->m_Children[0], B);
    EXPECT_EQ(Parent->m_ToolBar, nullptr);

    // Raised, listed, tabbed and laid out: nothing reaches the freed control.
    cWidgets::BringToFront(Parent);
    cList<cWnd *> List;
    Parent->ListChildren(&List, true);
    EXPECT_EQ(List.Count(), 1);
    Parent->GoTab(true);
    Parent->CalcRects();
    Frame();
    // The low 16 bits of the id are the slot. Raising a parent has to raise its children after it,
    // or the parent would cover them.
    EXPECT_EQ(widgettest::Order(3).back(), cWidgets::GetWidgetID(B) & 0xFFFF) << "the child raised with its parent";
}

TEST_F(WndTest, AParentFreedInsideAWalkLetsItsChildrenGoSafely) {
    // The child frees its parent while the host draws: both deletions wait for the walk's
    // end, and the child, deleted after its parent, must not reach back into it.
    struct Freeing : TestWnd {
        using TestWnd::TestWnd;
        // Runs while the host walks layer 3, so the parent is freed from inside a call to its own
        // child. Deleting at once would destroy the object whose method is still running.
        void OnRender() override { cWidgets::FreeWidget(m_Parent, true); }
    };
    TestWnd *Parent = new TestWnd;
    ASSERT_NE(cWidgets::AddWidget(Parent, 3), -1);
    Freeing *Child = new Freeing(Parent);
    Parent->AddChild(Child);
    Frame();
    // Both objects are gone by now, so the pointers serve just as values to look up and must not
    // be used for anything else.
    EXPECT_EQ(cWidgets::GetWidgetID(Child), -1);
    EXPECT_EQ(cWidgets::GetWidgetID(Parent), -1);
}

// ---- input on the injected clock ----------------------------------------------------------

TEST_F(WndTest, AHeldArrowRepeatsAfterTheDelayThenAtTheRate) {
    TestWnd *w = Scroller(200.0f, 1000.0f);
    const float x = 192.0f, OnArrow = 8.0f, OnTrack = 40.0f;
    Move(x, OnArrow);
    // Brings the mouse over the window in a frame of its own, since the host finds the hot widget
    // before it routes a frame's events.
    Frame();
    Down(x, OnArrow);
    Frame();
    EXPECT_EQ(w->m_RelClient.Bottom, 16.0f) << "one step at once";
    struct Step {
        // Each wait counts from the frame of the last step, not from a fixed schedule: the step at
        // 0.41 s is followed by none at 0.46 s and by one at 0.48 s. Time spent off the arrow
        // counts too, so the return steps at once.
        double Seconds;
        float Mouse;
        float Scroll;
        const char *Why;
    } Steps[] = {
        {0.39, OnArrow, 16.0f, "nothing before the 0.4 s delay"},
        {0.02, OnArrow, 32.0f, "the second step after 0.4 s"},
        {0.05, OnArrow, 32.0f, "not yet 0.06 s later"},
        {0.02, OnArrow, 48.0f, "the third step 0.06 s after the second"},
        {0.07, OnArrow, 64.0f, "and so on"},
        {0.07, OnTrack, 64.0f, "off the arrow the repeat pauses"},
        {0.50, OnTrack, 64.0f, "however long"},
        {0.01, OnArrow, 80.0f, "back on the arrow it repeats at once"},
        {0.03, OnArrow, 80.0f, "then waits the rate again"},
        {0.04, OnArrow, 96.0f, ""},
    };
    for (const Step &s : Steps) {
        Move(x, s.Mouse);
        Frame(s.Seconds);
        EXPECT_EQ(w->m_RelClient.Bottom, s.Scroll) << s.Why;
    }
    Up(x, OnArrow);
    // 0.2 s is several times the repeat rate, so a repeat that survived the release would show in
    // the scroll position.
    Frame(0.2);
    EXPECT_EQ(w->m_DragPart, 0);
    EXPECT_FALSE(cWidgets::IsCaptured());
    EXPECT_EQ(w->m_RelClient.Bottom, 96.0f) << "released: no more steps";
}

TEST_F(WndTest, TheWheelScrollsAcrossOverTheHorizontalBarOnly) {
    TestWnd *w = Scroller(600.0f, 600.0f, true);
    w->m_WheelScroll = true;
    struct Row {
        // The rows build on each other. The content starts at Left 0 and cannot go further right,
        // so the step to the left has to come first to give the second row its 40 pixels of room.
        float x, y, Delta, dx, dy;
        const char *Why;
    } Rows[] = {
        {100.0f, 8.0f, -1.0f, -40.0f, 0.0f, "wheel down over the horizontal bar: content moves left"},
        {100.0f, 8.0f, 1.0f, 40.0f, 0.0f, "and back"},
        {100.0f, 80.0f, -1.0f, 0.0f, 40.0f, "elsewhere: the content moves up by the wheel speed"},
        {192.0f, 80.0f, -1.0f, 0.0f, 40.0f, "over the vertical bar too"},
        {300.0f, 80.0f, -1.0f, 0.0f, 0.0f, "outside the window: nothing"},
    };
    for (const Row &r : Rows) {
        const cRect Before = w->m_RelClient;
        Move(r.x, r.y);
        Wheel(r.x, r.y, r.Delta);
        Frame(0.1);
        EXPECT_EQ(w->m_RelClient.Left - Before.Left, r.dx) << r.Why;
        EXPECT_EQ(w->m_RelClient.Bottom - Before.Bottom, r.dy) << r.Why;
    }
    // Without wheel scrolling, or when not active, the wheel is not taken.
    w->m_WheelScroll = false;
    // False hands the event back to the host, which can then offer it to the widgets below.
    EXPECT_FALSE(w->OnButtonDown(cInput::WheelDown));
}

TEST_F(WndTest, NoWheelScrollingWhilePanning) {
    TestWnd *w = Scroller(200.0f, 600.0f);
    w->m_WheelScroll = true;
    w->m_MiddlePan = true;
    w->m_WheelWhileCaptured = true;
    Move(100.0f, 70.0f);
    Down(100.0f, 70.0f, cInput::MiddleButton);
    Frame();
    // 16 is the part number of a pan. A failed ASSERT stops here because the rest of the test
    // means nothing without a running pan.
    ASSERT_EQ(w->m_DragPart, 16);
    Move(100.0f, 90.0f);
    Frame();
    // The content follows one to one: the mouse went up by 20, from 70 to 90, and Bottom went from
    // 0 to 20.
    EXPECT_EQ(w->m_RelClient.Bottom, 20.0f) << "the pan follows the mouse";
    cInput::Cursor::Enum Cursor = cInput::Cursor::Arrow;
    EXPECT_TRUE(w->OnSetCursor(&Cursor));
    EXPECT_EQ(Cursor, cInput::Cursor::OpenHand);
    Wheel(100.0f, 90.0f, -1.0f);
    Frame();
    EXPECT_EQ(w->m_RelClient.Bottom, 20.0f) << "a wheel step while panning changes nothing";
    Up(100.0f, 90.0f, cInput::LeftButton);
    Frame();
    // The left button's release goes to this window through its capture. The pan has to check
    // which button it was, or any release would end it.
    EXPECT_EQ(w->m_DragPart, 16) << "only the middle button ends a pan";
    Up(100.0f, 90.0f, cInput::MiddleButton);
    Frame();
    EXPECT_EQ(w->m_DragPart, 0);
    EXPECT_FALSE(cWidgets::IsCaptured());
}

TEST_F(WndTest, AutoScrollPastEachEdgeAndItsEnd) {
    TestWnd *w = Scroller(600.0f, 600.0f, true);
    w->m_AutoScroll = true;
    // Scrolled into the middle, so that every direction has room.
    w->m_RelClient = cRect(-200.0f, -400.0f, 400.0f, 200.0f);
    // Writing m_RelClient alone leaves the bars and the scroll rectangle as they were; CalcRects
    // brings them in line with the new position.
    w->CalcRects();
    // A content drag of a subclass's own (not a window part): the window holds it.
    ASSERT_NE(cWidgets::GetWidgetID(w), -1);
    // The mouse leaves the window below, and without the capture its events would no longer be
    // offered to this window first. Auto-scroll also needs a drag in progress, which the next line
    // pretends.
    cWidgets::SetCapture(w);
    w->m_DragPart = 37;
    // The visible scroll rectangle is (0, 16, 184, 140).
    struct Row {
        // The first step comes in the frame the mouse crosses an edge, later ones after the 0.06 s
        // rate. Each row advances 0.01 s, so the second row sees no step. A mouse exactly on the
        // edge, y 140, counts as inside.
        float x, y;
        int Part;
        float dx, dy;
        const char *Why;
    } Rows[] = {
        {90.0f, 150.0f, 9, 0.0f, -16.0f, "above: one up step at once"},
        {90.0f, 150.0f, 9, 0.0f, 0.0f, "and again only after the rate"},
        {90.0f, 140.0f, 0, 0.0f, 0.0f, "back on the edge: it ends"},
        {90.0f, 10.0f, 10, 0.0f, 16.0f, "below"},
        {90.0f, 20.0f, 0, 0.0f, 0.0f, "back inside"},
        {190.0f, 60.0f, 12, -16.0f, 0.0f, "right of it"},
        {180.0f, 60.0f, 0, 0.0f, 0.0f, ""},
        {-5.0f, 60.0f, 11, 16.0f, 0.0f, "left of it"},
    };
    for (const Row &r : Rows) {
        const cRect Before = w->m_RelClient;
        cInput::FreeEvents();
        Move(r.x, r.y);
        Frame(0.01);
        EXPECT_EQ(w->m_AutoScrollPart, r.Part) << r.Why;
        EXPECT_EQ(w->m_RelClient.Left - Before.Left, r.dx) << r.Why;
        EXPECT_EQ(w->m_RelClient.Bottom - Before.Bottom, r.dy) << r.Why;
    }
    // Held outside, the step repeats at the rate.
    const float Start = w->m_RelClient.Left;
    // The last row left the mouse at x -5 and made its step before Start was read. 0.07 s is past
    // the rate, so exactly one more step of 16 follows.
    Frame(0.07);
    EXPECT_EQ(w->m_RelClient.Left - Start, 16.0f);
    // The drag ends: so does the auto-scroll.
    w->m_DragPart = 0;
    Frame(0.07);
    EXPECT_EQ(w->m_AutoScrollPart, 0);
}

TEST_F(WndTest, SizingByTheLeftBorderMovesOnlyTheLeftEdge) {
    TestWnd *w = new TestWnd;
    ASSERT_NE(cWidgets::AddWidget(w, 3), -1);
    w->m_Sizable = true;
    w->Place(cRect(100.0f, 50.0f, 300.0f, 250.0f));
    Move(102.0f, 150.0f);
    Frame();
    // The first frame routes the move; this second one is the first in which the host looks for
    // the hot window with the new position.
    Frame();
    cInput::Cursor::Enum Cursor = cInput::Cursor::Arrow;
    EXPECT_TRUE(w->OnSetCursor(&Cursor));
    EXPECT_EQ(Cursor, cInput::Cursor::ResizeLeftRight) << "cursor 2 over the left border";
    Down(102.0f, 150.0f);
    Frame();
    ASSERT_EQ(w->m_DragPart, 24);
    Move(72.0f, 170.0f);
    Frame();
    // The press was 2 pixels inside the edge, and that distance is kept: mouse 72 gives Left 70,
    // not 72. The 20 pixels of upward movement are ignored, since a left border changes width
    // alone.
    ExpectRect(w->m_Bounds, cRect(70.0f, 50.0f, 300.0f, 250.0f), "only Left moved, by the drag, keeping the grab");
    EXPECT_TRUE(w->OnSetCursor(&Cursor));
    EXPECT_EQ(Cursor, cInput::Cursor::ResizeLeftRight);
    Up(72.0f, 170.0f);
    Frame();
    EXPECT_EQ(w->m_DragPart, 0);
}

TEST_F(WndTest, AThumbDragMovesByTheDragOverTheRatio) {
    TestWnd *w = Scroller(200.0f, 280.0f);
    // Thumb 66..124, ratio 100 / 280.
    Move(192.0f, 100.0f);
    Down(192.0f, 100.0f);
    Frame();
    ASSERT_EQ(w->m_DragPart, 3);
    Move(192.0f, 90.0f);
    Frame();
    // Pulling the thumb down by 10 pixels scrolls 10 / (100 / 280) = 28 pixels. The ratio is a
    // rounded float, hence the tolerance.
    EXPECT_NEAR(w->m_RelClient.Bottom, 10.0f * 280.0f / 100.0f, 1e-3f);
    Move(192.0f, -500.0f);
    Frame();
    // The pull of 600 pixels would ask for 1680 of scrolling, but 280 of content in a view of 140
    // leaves at most 140.
    EXPECT_EQ(w->m_RelClient.Bottom, 140.0f) << "the track's end stops the content at its end";
    Up(192.0f, -500.0f);
    Frame();
}

TEST_F(WndTest, AThumbRatioOfZeroMovesNothing) {
    // 40 pixels of bar cannot hold two 16-pixel arrows and the 8-pixel thumb: no track.
    TestWnd *w = new TestWnd;
    ASSERT_NE(cWidgets::AddWidget(w, 3), -1);
    w->m_VScroll = true;
    SetContent(w, 100.0f, 400.0f);
    w->Place(cRect(0.0f, 0.0f, 100.0f, 40.0f));
    // Makes sure the layout really gives zero. 40 - 16 - 16 - 8 leaves no track, and a drag
    // divided by this ratio would be infinite.
    ASSERT_EQ(w->m_VThumbRatio, 0.0f);
    // The 8-pixel thumb sits at 16..24 between the arrows.
    Move(92.0f, 20.0f);
    Frame();
    Down(92.0f, 20.0f);
    Frame();
    ASSERT_EQ(w->m_DragPart, 3);
    // A drag of 20 pixels with no track to move on. The scroll position has to stay at 0 and must
    // not become infinite or NaN, which would spoil each later layout.
    Move(92.0f, 0.0f);
    Frame();
    EXPECT_TRUE(std::isfinite(w->m_RelClient.Top) && std::isfinite(w->m_RelClient.Bottom));
    EXPECT_EQ(w->m_RelClient.Bottom, 0.0f);
}

TEST_F(WndTest, ARightPressIsConsumedWithoutADrag) {
    TestWnd *w = Scroller(200.0f, 280.0f);
    // Set by hand so that the press finds an inactive window; Activations then counts how often it
    // was asked to become active.
    w->Active = false;
    Move(100.0f, 70.0f);
    Down(100.0f, 70.0f, cInput::RightButton);
    Frame();
    EXPECT_EQ(w->m_DragPart, 0);
    EXPECT_FALSE(cWidgets::IsCaptured());
    EXPECT_EQ(w->Activations, 1) << "a press on an inactive window activates it";
    // Called directly to read the return value, which the host's routing does not show. True means
    // the press ends here and does not reach a window underneath.
    EXPECT_TRUE(w->OnButtonDown(cInput::RightButton));
    // A press on the plain client: consumed, nothing captured.
    EXPECT_TRUE(w->OnButtonDown(cInput::LeftButton));
    EXPECT_FALSE(cWidgets::IsCaptured());
    // Keys are not the window's.
    EXPECT_FALSE(w->OnButtonDown(cInput::Space));
}

TEST_F(WndTest, AWindowUnderAHiddenParentIsNeverHot) {
    TestWnd Parent;
    Parent.m_Visible = false;
    TestWnd Child(&Parent);
    Child.Place(cRect(0.0f, 0.0f, 100.0f, 100.0f));
    // Called for its side effect: the mouse now lies inside the child, so the hidden parent is the
    // one reason left for it not to be hot.
    PartAt(&Child, 50.0f, 50.0f);
    EXPECT_FALSE(Child.IsHot(false));
    Child.CalcTends();
    EXPECT_EQ(Child.m_VisibleTend, 0.0f) << "the standard theme's tends jump";
    wndtest::Theme().Drawn.clear();
    Child.m_VScroll = true;
    Child.OnRender();
    // Drawn[0] on an empty list would be undefined behaviour, so the test stops here if nothing
    // was drawn. The bar is still sent to the theme, marked as not visible.
    ASSERT_FALSE(wndtest::Theme().Drawn.empty());
    EXPECT_FALSE(wndtest::Theme().Drawn[0].IsVisible);
}
