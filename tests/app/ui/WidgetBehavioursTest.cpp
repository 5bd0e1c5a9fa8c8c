// Click swallowing, highlight colours and pop-ups closed by a click.
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/IntfWidget.h"
#include "app/ui/KeyState.h"
#include "app/ui/TextManager.h"
#include "app/ui/WidgetBehaviours.h"
#include "app/ui/WidgetRouting.h"
#include "comms/platform/cInput.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Tests what widgets do when messages reach them: taking clicks, changing colour, closing, rolling
// up, moving, resizing and getting a stored place back. The tests on this fixture call a widget's
// callbacks directly, while the derived RoutedBehaviours sends window messages through Widgets
// with a faked pointer and button. A callback that returns true has taken the message. Buttons,
// hooks, the active widgets and the move and resize state are static, so replaced hooks are put
// back and active widgets removed before a test ends.
class WidgetBehavioursTest : public ::testing::Test {
protected:
    void SetUp() override {
        BaseWidget_InstallHooks();
        w.Init();
    }
    void TearDown() override { Widgets::lPressed = Widgets::rPressed = false; }
    BaseWidget w;
};

} // namespace

TEST_F(WidgetBehavioursTest, SkippedClicksAreTaken) {
    // Static because the hook below is a lambda without captures, which can still reach a static
    // local.
    static int Dropped = 0;
    auto Saved = WidgetBehaviourHooks::DropRectSelection;
    WidgetBehaviourHooks::DropRectSelection = [] { Dropped++; };
    w.SkipMouseClicks();
    // Both buttons are set pending so that the release of the left one can be seen to leave the
    // right one alone.
    Widgets::lPressed = Widgets::rPressed = true;
    EXPECT_TRUE(w.CallCallbacks(WM_LeftUp));
    EXPECT_FALSE(Widgets::lPressed);
    EXPECT_TRUE(Widgets::rPressed) << "the left one only";
    EXPECT_EQ(Dropped, 1);
    EXPECT_TRUE(w.CallCallbacks(WM_RightUp));
    EXPECT_FALSE(Widgets::rPressed);
    EXPECT_FALSE(w.CallCallbacks(WM_LeftDown)) << "presses pass";
    WidgetBehaviourHooks::DropRectSelection = Saved;
}

TEST_F(WidgetBehavioursTest, HighlightFollowsMouseOver) {
    // The first colour is for the pointer being over the widget, the second for the rest of the
    // time. The choice is made at each draw, so a changed flag shows in Color after the next
    // WM_Draw.
    w.AssignMouseHighlight(0xFFFF0000u, 0xFF00FF00u);
    w.CallCallbacks(WM_Draw);
    EXPECT_EQ(w.Color, 0xFF00FF00u);
    w.Flags |= WidgetMouseOver;
    w.CallCallbacks(WM_Draw);
    EXPECT_EQ(w.Color, 0xFFFF0000u) << "a colour with the top bit set survives the argument";
}

TEST_F(WidgetBehavioursTest, ClickClosesUnpinnedPopup) {
    w.AddCallback(WM_LeftDown, new wpcallback<BaseWidget>(&w, &BaseWidget::CloseOnClick), false);
    for (bool Pinned : {true, false}) {
        SCOPED_TRACE(Pinned ? "pinned" : "unpinned");
        // The flags and the pop-up mode are set again in each pass. The pinned case runs first and
        // leaves the widget open, the unpinned one closes it.
        w.Flags |= WidgetVisible | WidgetMouseOver;
        w.PopupMode = 1;
        w.Flags2 = Pinned ? WidgetPinned : 0;
        Widgets::lPressed = true;
        EXPECT_TRUE(w.CallCallbacks(WM_LeftDown));
        EXPECT_EQ(w.IsVisible(), Pinned);
        EXPECT_EQ(w.PopupMode != 0, Pinned);
        EXPECT_TRUE(Widgets::lPressed) << "the click stays pending";
    }
}

namespace {
// Counts the two ways a finished move is announced, the virtual OnEndMove and the WN_DragEnded
// callback, so that a double report on either path shows. Ended returns false and so does not take
// the notification.
struct Moved : BaseWidget {
    int Ends = 0, EndCallbacks = 0;
    void OnEndMove() override { Ends++; }
    bool Ended() { return EndCallbacks++, false; }
};
} // namespace

TEST_F(WidgetBehavioursTest, HeaderZoneAndSingleMoveEnd) {
    Moved *Window = new Moved;
    Window->Init();
    Window->Width = 200, Window->Height = 100;
    Widgets::AddActiveWidget(Window);
    Window->AddCallback(WN_DragEnded, new wpcallback<Moved>(Window, &Moved::Ended), false);
    BaseWidget *Header = new BaseWidget;
    Header->Init();
    Header->Width = 200, Header->Height = 100;
    // The header is 100 pixels high but reacts in its top 32, so both presses below land on it and
    // just the one at y 20 starts a move.
    Header->CursorZone = 32;
    Window->AddSubWidget(Header);
    Header->AllowMotion(Window, false);
    Widgets::SetupPositions();
    EXPECT_EQ(Header->CursorKind, 1);

    Widgets::MouseX = 50, Widgets::MouseY = 40;
    Header->CallCallbacks(WM_LeftDown);
    EXPECT_EQ(MovingRoot, nullptr) << "a press below the 32-pixel zone starts nothing";
    Widgets::MouseY = 20;
    Header->CallCallbacks(WM_LeftDown);
    EXPECT_EQ(MovingRoot, Window);
    EXPECT_FALSE(Widgets::lPressed) << "the press is taken";

    // The move passed its threshold; the pointer path ends it, then the release finds none.
    MoveStarted = true;
    EndWidgetMove();
    EXPECT_TRUE(Header->CallCallbacks(WM_LeftUp));
    EXPECT_EQ(Window->Ends, 1);
    EXPECT_EQ(Window->EndCallbacks, 1);
    EXPECT_EQ(MovingRoot, nullptr);
    EXPECT_FALSE(MoveStarted);
    Widgets::RemoveAll();
}

TEST_F(WidgetBehavioursTest, PopupHidesOnlyWhenLeftLongEnough) {
    const int Now = WidgetTimeMs();
    // Ten times the hide delay lies well past it. Both stamps come from one clock reading, so the
    // rows differ in nothing but which widget was hovered when.
    const int Old = Now - 10 * Widgets::HideSubmTime;
    struct Row {
        bool PopupHot, ChildHot, OwnerHot, Pinned;
        int OwnerTime, PopupTime;
        bool Hidden;
        const char *Why;
    } Rows[] = {
        {false, false, false, false, Old, Old, true, "left by the pointer long ago"},
        {true, false, false, false, Old, Old, false, "the pointer is on it"},
        {false, true, false, false, Old, Old, false, "the pointer is on a child"},
        {false, false, true, false, Old, Old, false, "the pointer is on the owner"},
        {false, false, false, false, Now, Old, false, "the owner was hovered just now"},
        {false, false, false, true, Old, Old, false, "pinned"},
        {false, false, false, false, Old, Now, false, "the pop-up was hovered just now"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // Owner is declared before Popup and so is destroyed after it, which keeps the address
        // handed to Popup's callback valid for as long as the callback exists. Child is allocated
        // because it is handed over to Popup.
        BaseWidget Owner, Popup;
        Owner.Init(), Popup.Init();
        BaseWidget *Child = new BaseWidget;
        Child->Init();
        Popup.AddSubWidget(Child);
        Popup.PopupMode = 1;
        // Or-ing in 0 leaves a flag as Init set it, so a row describes just the conditions it
        // adds. Any single one of them is enough to keep the pop-up open.
        Popup.Flags |= r.PopupHot ? WidgetMouseOver : 0;
        Child->Flags |= r.ChildHot ? WidgetMouseOver : 0;
        Owner.Flags |= r.OwnerHot ? WidgetMouseOver : 0;
        Popup.Flags2 |= r.Pinned ? WidgetPinned : 0;
        Owner.HoverTime = r.OwnerTime;
        Popup.HoverTime = r.PopupTime;
        Popup.AddCallback(WM_Draw, new wpcallback<BaseWidget>(&Popup, &BaseWidget::HideSubmenuSimple, intptr_t(&Owner)),
                          false);
        // Hiding is decided during the draw. Without this call the pop-up would stay visible in
        // every row.
        Popup.CallCallbacks(WM_Draw);
        EXPECT_EQ(!Popup.IsVisible(), r.Hidden);
    }
}

TEST_F(WidgetBehavioursTest, KeyOpensPopupAtTheCursor) {
    BaseWidget *Receiver = new BaseWidget, *Popup = new BaseWidget;
    Receiver->Init(), Popup->Init();
    Widgets::AddActiveWidget(Receiver);
    Receiver->AddSubWidget(Popup);
    // Hidden first, so that being visible after the key press can come from nothing but the key.
    Popup->Flags &= ~WidgetVisible;
    Popup->Width = 100, Popup->Height = 60;
    // The key callback goes to Receiver, not to the pop-up, so the WM_KeyDown messages below are
    // sent to Receiver. The key itself travels in Widgets::lastKey.
    Popup->AssignPopup(Receiver, 'P', false, false, false);
    Widgets::lastKey = 'Q';
    EXPECT_FALSE(Receiver->CallCallbacks(WM_KeyDown)) << "another key";
    Widgets::lastKey = 'P';
    EXPECT_TRUE(Receiver->CallCallbacks(WM_KeyDown));
    EXPECT_TRUE(Popup->IsVisible());
    EXPECT_EQ(Popup->PopupMode, 1);
    // Checked without a SetupPositions call in between: opening has already brought the screen
    // position in line with PopupX.
    EXPECT_EQ(Popup->ScreenX, Popup->PopupX);
    Widgets::RemoveAll();
}

TEST_F(WidgetBehavioursTest, ClosingTheHintBarIsForGood) {
    static std::string Said;
    static int Disabled = 0, Saved = 0;
    auto s1 = WidgetBehaviourHooks::DisableBottomHints;
    auto s2 = WidgetBehaviourHooks::ShowMessage;
    auto s3 = WidgetBehaviourHooks::SaveOptions;
    WidgetBehaviourHooks::DisableBottomHints = [] { Disabled++; };
    WidgetBehaviourHooks::ShowMessage = [](const char *t) { Said = t; };
    WidgetBehaviourHooks::SaveOptions = [] { Saved++; };
    BaseWidget *Box = new BaseWidget;
    Box->Init();
    Widgets::AddActiveWidget(Box);
    // CloseHintView takes no argument and finds the widget to close through CurrentWidget, which
    // has to be set around the call and cleared afterwards so that it does not keep pointing at
    // the dead box.
    BaseWidget::CurrentWidget = Box;
    EXPECT_TRUE(CloseHintView());
    BaseWidget::CurrentWidget = nullptr;
    EXPECT_TRUE(Box->IsDead());
    EXPECT_EQ(Disabled, 1);
    EXPECT_EQ(Saved, 1) << "saved after the message";
    // Compared with the text lookup instead of a literal, so the check holds whatever wording is
    // loaded.
    EXPECT_EQ(Said, TextManager::GetText("SHOW_HINT_HINT"));
    WidgetBehaviourHooks::DisableBottomHints = s1;
    WidgetBehaviourHooks::ShowMessage = s2;
    WidgetBehaviourHooks::SaveOptions = s3;
    Widgets::RemoveAll();
}

// ---- drags and resizes routed as window messages, with the pointer and the left button set

namespace {

// The faked pointer. At is installed as a plain function without any object, so it reads the
// position from these globals, which Route fills before each message.
int CX = 0, CY = 0;
void At(int &x, int &y) { x = CX, y = CY; }

// Counts the start, end and resize notifications of a window. The handlers return false, so they
// watch the notifications without taking them.
struct Window : BaseWidget {
    int Starts = 0, Ends = 0, Resizes = 0;
    bool Started() { return Starts++, false; }
    bool Ended() { return Ends++, false; }
    bool Resized() { return Resizes++, false; }
};

class RoutedBehaviours : public WidgetBehavioursTest {
protected:
    void SetUp() override {
        WidgetBehavioursTest::SetUp();
        WidgetRouting_InstallHooks();
        InitWinCodes();
        // The input tables are set up on first use, clearing the button state set here.
        comms::cInput::Init();
        WidgetRoutingHooks::PointerPos = At;
        ReszMask = 0;
    }
    // Undoes what a routed test leaves in static state. MovingRoot and ReszRoot may still point at
    // a window of the test when a check has stopped it early, so they are cleared together with
    // the removal of the widgets.
    void TearDown() override {
        comms::cInput_MouseState.Left = false;
        WidgetRoutingHooks::PointerPos = SavedPos;
        std::copy(SavedLimits, SavedLimits + 4, Widgets::MoveLimitations);
        Widgets::RemoveAll();
        MovingRoot = ReszRoot = nullptr;
        MoveStarted = false;
        ReszMask = 0;
        WidgetBehavioursTest::TearDown();
    }
    // Routes one message with the pointer at (x, y) and the left button held or not.
    static bool Route(int Code, int x, int y, bool Held) {
        CX = x, CY = y;
        comms::cInput_MouseState.Left = Held;
        // Positions are computed anew before each message, because the message before it may have
        // moved or resized the window and the hit test must see the new place.
        Widgets::SetupPositions();
        tagMSG m;
        // The message carries just its code. The position reaches the routing through the
        // PointerPos hook and the button through cInput_MouseState.
        m.message = Code;
        return Widgets::ProcessWindowsMessages(m);
    }
    // A root window at (100, 100), 200 x 150, that counts its notifications.
    static Window *MakeWindow() {
        Window *w = new Window;
        w->Init();
        w->X = w->Y = 100, w->Width = 200, w->Height = 150;
        w->AddCallback(WN_DragStarted, new wpcallback<Window>(w, &Window::Started), false);
        w->AddCallback(WN_DragEnded, new wpcallback<Window>(w, &Window::Ended), false);
        w->AddCallback(WN_Resized, new wpcallback<Window>(w, &Window::Resized), false);
        Widgets::AddActiveWidget(w);
        return w;
    }
    // Member initialisers run when the fixture is constructed, before SetUp replaces the hook and
    // before a test body writes the limits, so these two hold the values to return to.
    void (*SavedPos)(int &, int &) = WidgetRoutingHooks::PointerPos;
    float SavedLimits[4] = {Widgets::MoveLimitations[0], Widgets::MoveLimitations[1], Widgets::MoveLimitations[2],
                            Widgets::MoveLimitations[3]};
};

} // namespace

TEST_F(RoutedBehaviours, DragThresholdGrabPointLimitsAndOneEnd) {
    // The rows fix the threshold by squared distance: 8 * 8 = 64 does not start a move, 6 * 6 + 6
    // * 6 = 72 does. Both axes count together, so a diagonal of 6 moves although a straight 8 does
    // not.
    struct Row {
        int dx, dy;
        bool Moves;
        const char *Why;
    } Rows[] = {
        {8, 0, false, "8 pixels stay within the threshold"},
        {0, -8, false, "upward likewise"},
        {6, 6, true, "72 square pixels pass it"},
        {9, 0, true, "9 pixels pass it"},
        {-9000, 0, true, "far to the left: held 5000 pixels beyond the limits"},
    };
    Widgets::MoveLimitations[0] = 0, Widgets::MoveLimitations[1] = 0;
    Widgets::MoveLimitations[2] = 800, Widgets::MoveLimitations[3] = 600;
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Window *w = MakeWindow();
        BaseWidget *Header = new BaseWidget;
        Header->Init();
        Header->Width = 200, Header->Height = 20;
        w->AddSubWidget(Header);
        Header->AllowMotion(w, false);

        // The point (150, 110) lies on the header, which covers y 100 to 120 of the window. The
        // press makes the window MovingRoot at once, while MoveStarted waits for the threshold.
        Route(WM_LeftDown, 150, 110, true);
        ASSERT_EQ(MovingRoot, w);
        Route(WM_Move, 150 + r.dx, 110 + r.dy, true);
        EXPECT_EQ(w->Starts, r.Moves ? 1 : 0);
        EXPECT_EQ(MoveStarted, r.Moves);
        float l = 0, t = 0, rr = 0, b = 0;
        w->CalcBoundary(l, t, rr, b);
        // The left limit is 0, less 5000, less the left boundary of the window. In the last row
        // the pointer asks for 100 - 9000 = -8900, which is below that, so max picks Lowest; in
        // the other moving rows it picks 100 + dx.
        const float Lowest = -5000 - l;
        const float Expected = r.Moves ? std::max(100.0f + r.dx, Lowest) : 100.0f;
        EXPECT_EQ(w->X, Expected);
        EXPECT_EQ(w->Y, r.Moves ? 100 + r.dy : 100);
        if (r.Moves) {
            // The grabbed point stays under the pointer: one more pixel moves one pixel, but a
            // widget held at the limit waits until the pointer has come back to it.
            Route(WM_Move, 151 + r.dx, 110 + r.dy, true);
            EXPECT_EQ(w->X, Expected == Lowest ? Lowest : Expected + 1);
        }
        // The release is seen by a pointer move first, then the release message arrives.
        Route(WM_Move, 151 + r.dx, 110 + r.dy, false);
        Route(WM_LeftUp, 151 + r.dx, 110 + r.dy, false);
        // A press that stayed within the threshold announced no start and so announces no end, yet
        // MovingRoot is cleared for it as well.
        EXPECT_EQ(w->Ends, r.Moves ? 1 : 0) << "the move ends once";
        EXPECT_EQ(MovingRoot, nullptr);
        EXPECT_FALSE(MoveStarted);
        Widgets::RemoveAll();
    }
}

TEST_F(RoutedBehaviours, EdgesResizeWithinTheLimits) {
    // Mask adds 1 for the left edge, 2 for the right and 4 for the bottom, so the bottom-right
    // corner is 2 + 4 = 6. The window spans x 100 to 300 and y 100 to 250. In the third row the
    // left edge goes to 100 + 50 = 150 and the width to 200 - 50 = 150, which leaves the right
    // edge at 300.
    struct Row {
        int px, py, dx, dy;
        int Mask;
        float x, w, h;
        const char *Why;
    } Rows[] = {
        {295, 245, -150, -150, 6, 100, 80, 80, "the bottom-right corner, stopped at the minimum"},
        {200, 170, 30, 30, 0, 100, 200, 150, "the middle starts nothing"},
        {102, 170, 50, 0, 1, 150, 150, 150, "the left edge keeps the right edge"},
        {102, 170, 180, 0, 1, 280, 80, 150, "until the minimum width is reached"},
        {200, 247, 0, 30, 4, 100, 200, 180, "the bottom edge"},
        {120, 102, 0, 30, 0, 100, 200, 150, "there is no top edge"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Window *w = MakeWindow();
        EXPECT_EQ(w->AllowResize(80, 2000, 80, 2000), w);
        EXPECT_NE(w->Flags2 & WidgetResizable, 0u);
        // A move with the button up comes before the press, because the grip learns from it which
        // edge lies under the pointer.
        Route(WM_Move, r.px, r.py, false);
        Route(WM_LeftDown, r.px, r.py, true);
        EXPECT_EQ(ReszMask, r.Mask);
        EXPECT_EQ(ReszRoot, r.Mask != 0 ? w : nullptr);
        EXPECT_EQ(Widgets::lPressed, r.Mask == 0) << "a resize takes the press";
        Route(WM_Move, r.px + r.dx, r.py + r.dy, true);
        EXPECT_EQ(w->X, r.x);
        EXPECT_EQ(w->Width, r.w);
        EXPECT_EQ(w->Height, r.h);
        // Counted before the release: the notification comes with the dragging move itself, one
        // for the single move sent here.
        EXPECT_EQ(w->Resizes, r.Mask != 0 ? 1 : 0);
        // The release may land outside the grip: the next move finds the button up.
        Route(WM_LeftUp, r.px + r.dx, r.py + r.dy, false);
        Route(WM_Move, r.px + r.dx, r.py + r.dy, false);
        EXPECT_EQ(ReszRoot, nullptr);
        EXPECT_EQ(ReszMask, 0);
        Widgets::RemoveAll();
    }
}

TEST_F(RoutedBehaviours, CornerShowsTheDiagonalCursor) {
    Window *w = MakeWindow();
    w->AllowResize(80, 2000, 80, 2000);
    // The grip learns its kind from the first move; the cursor follows from the next.
    Route(WM_Move, 295, 245, false);
    Route(WM_Move, 295, 245, false);
    EXPECT_EQ(WCursor, Cursors[5]);
    Route(WM_LeftDown, 295, 245, true);
    // The corner follows the pointer: 45 pixels less each way make the window 155 by 105, so its
    // corner is at (255, 205) and the pointer is still 5 pixels inside it.
    Route(WM_Move, 250, 200, true);
    EXPECT_EQ(WCursor, Cursors[5]) << "kept while the corner is dragged";
    Route(WM_LeftUp, 250, 200, false);
    // The first move finds the button up and ends the resize, the second sets the cursor for the
    // middle of the window.
    Route(WM_Move, 200, 170, false);
    Route(WM_Move, 200, 170, false);
    EXPECT_EQ(WCursor, Cursors[0]) << "the middle shows the arrow";
}

TEST_F(WidgetBehavioursTest, PinRollsUpAndCloseIconHides) {
    BaseWidget *Owner = new BaseWidget;
    Owner->Init();
    Owner->Width = 300, Owner->Height = 200;
    Widgets::AddActiveWidget(Owner);
    BaseWidget *Caption = new BaseWidget, *Body = new BaseWidget;
    Caption->Init(), Body->Init();
    // The order of adding matters. The caption becomes child 0, the pin child 1 and the body child
    // 2, and rolling up hides children from index 2 on.
    Owner->AddSubWidget(Caption);
    Owner->AllowPermanentTopmost(0, 0, true);
    Owner->AddSubWidget(Body);
    ASSERT_EQ(Owner->SubWidgets.Count(), 3);
    DrawTexRect *Pin = dynamic_cast<DrawTexRect *>(Owner->SubWidgets[1]);
    ASSERT_NE(Pin, nullptr);
    EXPECT_EQ(Pin->CursorKind, 10);
    EXPECT_EQ(Pin->X, 300 - 16) << "no room for a close icon with roll-up";
    EXPECT_EQ(Pin->SubWidgets.Count(), 0);
    EXPECT_NE(Owner->Flags2 & WidgetCollapsible, 0u);

    Owner->CallCallbacks(WM_Draw);
    EXPECT_EQ(Owner->Height, 4) << "rolled up while not pinned";
    EXPECT_FALSE(Body->IsVisible()) << "children from the third on are hidden";
    EXPECT_TRUE(Caption->IsVisible());
    EXPECT_TRUE(Pin->IsVisible());

    Widgets::lPressed = true;
    EXPECT_TRUE(Pin->CallCallbacks(WM_LeftDown));
    EXPECT_FALSE(Widgets::lPressed);
    EXPECT_NE(Owner->Flags2 & WidgetPinned, 0u);
    // The press changes just the flag. The owner takes its height back and shows the body in its
    // own draw, and the pin switches its picture in its own, so both are drawn before the checks.
    Owner->CallCallbacks(WM_Draw);
    Pin->CallCallbacks(WM_Draw);
    EXPECT_EQ(Owner->Height, 200) << "pinning restores the height";
    EXPECT_TRUE(Body->IsVisible());
    EXPECT_EQ(Pin->UV.x, 0.5f) << "the pinned cell";

    // Without roll-up the close icon sits beside the pin; it unpins and hides the owner.
    BaseWidget *Other = new BaseWidget;
    Other->Init();
    Other->Width = 48, Other->Height = 100;
    Other->Flags2 |= WidgetPinned;
    Widgets::AddActiveWidget(Other);
    Other->AllowPermanentTopmost(0, 0, false);
    BaseWidget *OtherPin = Other->SubWidgets[0];
    // The close icon is a child of the pin, not of the owner, so it is reached through OtherPin.
    // The pin is child 0 because this owner has no caption.
    ASSERT_EQ(OtherPin->SubWidgets.Count(), 1);
    EXPECT_EQ(OtherPin->X, 16) << "48 - 16 - 16: the pin itself stands at 16 here";
    EXPECT_TRUE(OtherPin->CallCallbacks(WM_LeftDown));
    EXPECT_TRUE(Other->IsVisible()) << "the pin only toggles";
    EXPECT_EQ(Other->Flags2 & WidgetPinned, 0u);
    // The click on the pin has just cleared the flag. It is set again so that the last check shows
    // the close icon clearing it by itself.
    Other->Flags2 |= WidgetPinned;
    EXPECT_TRUE(OtherPin->SubWidgets[0]->CallCallbacks(WM_LeftDown));
    EXPECT_FALSE(Other->IsVisible());
    EXPECT_EQ(Other->Flags2 & WidgetPinned, 0u);
    Widgets::RemoveAll();
}

namespace {

// Stands in for the stored window records. It is outside the widgets, so it outlives RemoveAll and
// carries the values from the first run to the second.
std::map<std::string, WidgetWindowState> Records;
WidgetWindowState *Find(const char *Name) {
    auto i = Records.find(Name);
    return i != Records.end() ? &i->second : nullptr;
}
void Write(BaseWidget *w) {
    // Creates the record on first use and overwrites it later. EnableSize is not written, so a
    // value set by the test would survive another store. Coordinates lose their fractions in the
    // conversion to int.
    WidgetWindowState &s = Records[w->Name.cpchar()];
    s.x = int(w->X), s.y = int(w->Y), s.tpX = int(w->PopupX), s.tpY = int(w->PopupY);
    s.EnableTopmost = (w->Flags2 & WidgetPinned) != 0;
    s.EnablePopup = w->PopupMode != 0;
    s.Width = int(w->Width), s.Height = int(w->Height);
}

struct Closed : BaseWidget {
    int Count = 0;
    bool Note() { return Count++, false; }
};

} // namespace

TEST_F(WidgetBehavioursTest, WindowRecordSurvivesARestart) {
    auto s1 = WidgetTreeHooks::GetPos;
    auto s2 = WidgetTreeHooks::AddWidget;
    // The tree asks Find for a window's record and hands windows to Write for storing, so the
    // whole round trip stays in Records.
    WidgetTreeHooks::GetPos = Find;
    WidgetTreeHooks::AddWidget = Write;
    struct Row {
        bool EnableSize, Resizable, CloseBox;
        bool SizeBack;
        const char *Why;
    } Rows[] = {
        {false, false, true, false, "the size stays unless the record allows it"},
        {true, false, true, true, "EnableSize brings the size back"},
        {false, true, true, true, "a resizable window with a close box gets its size back"},
        {false, true, false, false, "the pin asks for EnableSize"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Records.clear();
        // First run: the window is moved, pinned and closed by its close box.
        Closed *w = new Closed;
        w->Init();
        w->Name.Assign("Brushes");
        w->Width = 200, w->Height = 100;
        w->AddCallback(WN_Closed, new wpcallback<Closed>(w, &Closed::Note), false);
        Widgets::AddActiveWidget(w);
        w->AddCloseHighlight(12);
        w->X = 40, w->Y = 50, w->PopupX = 7, w->PopupY = 8, w->Width = 321, w->Height = 123;
        w->PopupMode = 1;
        w->Flags2 |= WidgetPinned;
        w->StoreParams();
        BaseWidget *Box = w->SubWidgets[0];
        // The box was placed when the window was 200 wide. The width of 321 set since then does
        // not move it, because nothing has been drawn in between.
        EXPECT_EQ(Box->X, 200 - 12);
        Widgets::lPressed = true;
        EXPECT_TRUE(Box->CallCallbacks(WM_LeftDown));
        EXPECT_FALSE(w->IsVisible());
        EXPECT_EQ(w->Count, 1);
        EXPECT_FALSE(Widgets::lPressed);
        ASSERT_NE(Find("Brushes"), nullptr);
        EXPECT_FALSE(Find("Brushes")->EnableTopmost) << "closing unpins";
        // Closing has stored the window as unpinned. The flag is put back by hand so that the
        // second run starts from the record of a pinned window.
        Find("Brushes")->EnableTopmost = true;
        Find("Brushes")->EnableSize = r.EnableSize;
        Widgets::RemoveAll();

        // Second run: a fresh window of the same name.
        BaseWidget *v = new BaseWidget;
        v->Init();
        v->Name.Assign("Brushes");
        v->Width = 200, v->Height = 100;
        // Starts hidden, so that being visible below can come from nothing but the pinned flag in
        // the record.
        v->Flags &= ~WidgetVisible;
        // Made resizable before the close box or the pin is added, because those calls bring the
        // record back and look at this flag to decide about the size.
        if (r.Resizable) {
            v->AllowResize(80, 2000, 80, 2000);
        }
        Widgets::AddActiveWidget(v);
        if (r.CloseBox) {
            v->AddCloseHighlight(12);
        } else {
            v->AllowPermanentTopmost(0, 0, false);
        }
        EXPECT_EQ(v->X, 40);
        EXPECT_EQ(v->Y, 50);
        EXPECT_EQ(v->PopupX, 7);
        EXPECT_EQ(v->PopupMode, 1);
        EXPECT_NE(v->Flags2 & WidgetPinned, 0u);
        EXPECT_TRUE(v->IsVisible()) << "a pinned window shows";
        // The size comes back as 321 by 123 if the record allows it, or if the window is resizable
        // and has a close box. In the last row the window is resizable too, but with the pin it
        // keeps 200 by 100.
        EXPECT_EQ(v->Width, r.SizeBack ? 321 : 200);
        EXPECT_EQ(v->Height, r.SizeBack ? 123 : 100);
        Widgets::RemoveAll();
    }
    WidgetTreeHooks::GetPos = s1;
    WidgetTreeHooks::AddWidget = s2;
}

TEST_F(WidgetBehavioursTest, SecondCloseBoxReplacesTheFirst) {
    BaseWidget *w = new BaseWidget;
    w->Init();
    w->Width = 200;
    Widgets::AddActiveWidget(w);
    w->AddCloseHighlight(12);
    w->AddCloseHighlight(12);
    // Counts the living children instead of using Count(), because the replaced box is marked dead
    // but stays in the list.
    int Live = 0;
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        Live += w->SubWidgets[i]->IsDead() ? 0 : 1;
    }
    EXPECT_EQ(Live, 1);
    w->Width = 300;
    // The dead box still holds index 0, so the living one is at index 1. Its own draw moves it to
    // 300 - 12 = 288 after the window has been widened.
    w->SubWidgets[1]->CallCallbacks(WM_Draw);
    EXPECT_EQ(w->SubWidgets[1]->X, 300 - 12) << "kept at the right end";
    Widgets::RemoveAll();
}
