// The widget host on its own: slots, ids and z-order, deferred freeing and raising,
// capture, routing, dead widgets, the tooltip timing and the tooltip's drawing.
#include "comms/platform/cInput.h"
#include "comms/platform/cTimer.h"
#include "comms/widgets/cTheme.h"
#include "comms/widgets/cWidgets.h"

#include "tests/comms/widgets/Probe.h"

#include <gtest/gtest.h>

using namespace comms;
using widgettest::Log;
using widgettest::Order;
using widgettest::Probe;

namespace {

// ASSERT_TRUE works only in a function returning void, and a failure leaves just this helper: the
// calling test carries on. On success the heap event belongs to the input queue.
void Queue(int Kind, int Code, bool Down) {
    auto *Ev = new cInput::Event;
    Ev->Kind = Kind;
    Ev->Code = Code;
    Ev->Down = Down;
    ASSERT_TRUE(cInput::AddEvent(Ev));
}

// Routes the press at once, in a pass that also takes whatever was queued before it. A test that
// wants several events in one pass uses Queue and calls HandleInputEvents itself.
void Press(int Code = cInput::LeftButton) {
    Queue(cInput::KindButton, Code, true);
    cWidgets::HandleInputEvents();
}

class WidgetHost : public ::testing::Test {
protected:
    // The event queue and the host are static state that outlives a test. Both are cleared before
    // and after, so a test that stopped at a failed ASSERT leaves nothing behind for the next one.
    void SetUp() override {
        cInput::FreeEvents();
        widgettest::ResetHost();
    }
    void TearDown() override {
        cInput::FreeEvents();
        widgettest::ResetHost();
    }
};

// Records the tooltip requests it is given.
class TipTheme : public cTheme {
public:
    // cTheme declares Draw const, so the records below have to be mutable. The text is copied into
    // a std::string and stays readable after the caller's arguments are gone.
    void Draw(const DrawArgs &Args) const override {
        Parts.push_back(Args.Part);
        Texts.push_back(Args.Text.ToCharPtr());
        LastPos = Args.Pos;
        LastAlign = Args.Align;
        LastVisible = Args.VisibleTend;
    }
    mutable std::vector<int> Parts;
    mutable std::vector<std::string> Texts;
    mutable cVec2 LastPos{0.0f, 0.0f};
    mutable int LastAlign = 0;
    mutable float LastVisible = 0.0f;
};

} // namespace

// Layers run from 0 to 32, so 33 is the first one refused. Kept can live on the stack because no
// add here succeeds and the host never comes to own it.
TEST_F(WidgetHost, RefusedAddsChangeNothing) {
    Probe Kept("kept");
    struct Row {
        cWidget *Widget;
        int Layer;
        const char *Why;
    } Rows[] = {
        {&Kept, 33, "one past the last layer"},
        {&Kept, -1, "negative layers compare as huge unsigned values"},
        {&Kept, 1 << 20, "far out"},
        {nullptr, 3, "no widget"},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(cWidgets::AddWidget(r.Widget, r.Layer), -1) << r.Why;
        // Looks through all layers instead of the requested one: GetLayer answers with layer 0 for
        // an index out of range, so an add that slipped through by that fallback would turn up
        // there.
        for (int l = 0; l < cWidgets::LayerCount; l++) {
            EXPECT_EQ(cWidgets::GetLayer(l)->Count(), 0) << r.Why;
            EXPECT_EQ(cWidgets::GetLayerOrder(l)->Count(), 0) << r.Why;
        }
    }
    EXPECT_EQ(cWidgets::GetWidgetID(&Kept), -1);
}

// An id is the layer shifted left by 16 bits plus the slot, so layer 3, slot 1 is 0x30001, or
// 196609 in decimal. Freed slots are handed out again like a stack, which lets an id name a
// different widget later.
TEST_F(WidgetHost, SlotsAreReusedLastFreedFirst) {
    Probe *A = new Probe("A"), *B = new Probe("B"), *C = new Probe("C"), *D = new Probe("D");
    EXPECT_EQ(cWidgets::AddWidget(A, 3), 0x30000);
    EXPECT_EQ(cWidgets::AddWidget(B, 3), 0x30001);
    EXPECT_EQ(cWidgets::AddWidget(C, 3), 0x30002);
    // No walk is running, so the widget is deleted inside this call and the log shows it on the
    // next line.
    cWidgets::FreeWidget(0x30001, true);
    EXPECT_EQ(Log(), std::vector<std::string>{"B.deleted"});
    EXPECT_EQ(cWidgets::AddWidget(D, 3), 196609);
    // The order lists slots from bottom to top and is independent of slot numbers: B's slot 1 left
    // it, and D was appended at the top although it took the lower number.
    EXPECT_EQ(Order(3), (std::vector<int>{0, 2, 1})) << "D takes B's slot and is topmost";
    EXPECT_EQ(cWidgets::GetWidget(0x30001), D);
    EXPECT_EQ(cWidgets::GetWidgetLayer(D), 3);

    // Free the slot-1 widget, then slot 2: the next adds take 2, then 1.
    cWidgets::FreeWidget(D, true);
    cWidgets::FreeWidget(C, true);
    Probe *E = new Probe("E"), *F = new Probe("F");
    // After the two frees the free list reads 1, 2 and the order is just 0. E takes the last
    // entry, 2, then F takes 1, which gives the order 0, 2, 1.
    EXPECT_EQ(cWidgets::AddWidget(E, 3), 0x30002);
    EXPECT_EQ(cWidgets::AddWidget(F, 3), 0x30001);
    EXPECT_EQ(Order(3), (std::vector<int>{0, 2, 1}));
    // Both adds were served from the free list: it is empty again and the layer's list still has
    // three slots.
    EXPECT_EQ(cWidgets::GetLayerFreeSlots(3)->Count(), 0);
    EXPECT_EQ(cWidgets::GetLayer(3)->Count(), 3);
}

TEST_F(WidgetHost, IdsOutsideTheListsNameNothing) {
    Probe *A = new Probe("A");
    ASSERT_EQ(cWidgets::AddWidget(A, 2), 0x20000);
    cWidgets::AddWidget(new Probe("B"), 2);
    // Leaves slot 1 inside the layer's list but empty, a different case from a slot number past
    // the end, such as 0x20007 below.
    cWidgets::FreeWidget(0x20001, true);
    Probe Outside("outside");
    struct Row {
        int ID;
        const char *Why;
    } Rows[] = {
        {-1, "no widget"},
        {33 << 16, "layer past the last"},
        {(2 << 16) | 7, "slot past the layer's list"},
        {0x20001, "a freed, empty slot"},
        {(int)0x80000000u, "negative layer"},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(cWidgets::GetWidget(r.ID), nullptr) << r.Why;
        EXPECT_FALSE(cWidgets::IsCaptured(r.ID)) << r.Why;
        cWidgets::SetCapture(r.ID);
        EXPECT_FALSE(cWidgets::IsCaptured()) << r.Why;
        // Raising or freeing the empty slot 1 must leave the order at just slot 0. If a raise put
        // slot 1 back, the next add to take it would list it a second time and the widget would be
        // walked twice.
        cWidgets::BringToFront(r.ID);
        cWidgets::FreeWidget(r.ID, true);
        EXPECT_EQ(Order(2), std::vector<int>{0}) << r.Why << ": an empty slot must stay out of the z-order";
    }
    EXPECT_EQ(cWidgets::GetWidgetID(nullptr), -1);
    EXPECT_EQ(cWidgets::GetWidgetID(&Outside), -1);
    EXPECT_EQ(cWidgets::GetWidgetLayer(&Outside), -1);
    // Outside is a stack object the host does not know. The lookup has to fail before anything is
    // deleted, since deleting it would be undefined behaviour.
    cWidgets::FreeWidget(&Outside, true);
    cWidgets::BringToFront(&Outside);
    cWidgets::SetCapture(&Outside);
    EXPECT_FALSE(cWidgets::IsCaptured());
    // The list getters answer a bad layer with layer 0's own list, not with null. Callers can use
    // the result without a check but cannot tell from it that the layer was wrong.
    EXPECT_EQ(cWidgets::GetLayer(40), cWidgets::GetLayer(0));
    EXPECT_EQ(cWidgets::GetLayerOrder(-1), cWidgets::GetLayerOrder(0));
    EXPECT_EQ(cWidgets::GetLayerFreeSlots(33), cWidgets::GetLayerFreeSlots(0));

    // A slot that is taken again is listed once.
    Probe *C = new Probe("C");
    EXPECT_EQ(cWidgets::AddWidget(C, 2), 0x20001);
    EXPECT_EQ(Order(2), (std::vector<int>{0, 1}));
}

// Freeing and raising from inside a walk wait for its end; the freed widget still gets the
// walk's remaining calls.
TEST_F(WidgetHost, FreeAndRaiseInsideAWalkAreDeferred) {
    enum Walk { ByRender, ByButton };
    for (Walk w : {ByRender, ByButton}) {
        // SetUp runs once per test, not once per loop round, so each round empties the host
        // itself. That also gives Freed slot 0 and Raised slot 1 both times.
        widgettest::ResetHost();
        Probe *Freed = new Probe("F"), *Raised = new Probe("R"), *Actor = new Probe("X");
        const int FreedID = cWidgets::AddWidget(Freed, 1);
        const int RaisedID = cWidgets::AddWidget(Raised, 1);
        // The render walk goes bottom up, the input walk top down: the actor comes first.
        if (w == ByRender) {
            // Raised is on top already, so the order stays 0, 1; raising Freed then makes it 1, 0.
            // The render walk therefore meets R before F, as the input walk does from the top with
            // the untouched order 0, 1.
            cWidgets::BringToFront(Raised);
            cWidgets::BringToFront(Freed);
            cWidgets::AddWidget(Actor, 0);
        } else {
            cWidgets::AddWidget(Actor, 2);
        }
        // The setup may have logged raises of its own; from here on the log holds just what the
        // walk causes.
        Log().clear();
        auto Act = [&] {
            cWidgets::FreeWidget(FreedID, true);
            cWidgets::BringToFront(RaisedID);
            // The id still resolves during the walk, because the queued free has not emptied the
            // slot yet.
            EXPECT_EQ(cWidgets::GetWidget(FreedID), Freed);
            // The last entry must be what it was before the call. In the render round that is slot
            // 0, so an early raise would show; in the button round slot 1 is on top anyway and the
            // log has to prove the delay.
            EXPECT_EQ(Order(1).back(), w == ByRender ? 0 : 1) << "raised at once";
            // Returning false leaves the press unconsumed, so it travels on to R and F and shows
            // that F still gets its call after being freed.
            return false;
        };
        std::vector<std::string> Expected;
        if (w == ByRender) {
            Actor->Render = [&] { Act(); };
            cWidgets::Render(-1);
            // The end of the list gives the order of the deferred work: queued frees are carried
            // out before queued raises.
            Expected = {"X.render", "R.render", "F.render", "F.deleted", "R.raised"};
        } else {
            Actor->OnDown = [&](int) { return Act(); };
            Press();
            Expected = {"X.down", "R.down", "F.down", "F.deleted", "R.raised"};
        }
        EXPECT_EQ(Log(), Expected) << (w == ByRender ? "render" : "button");
        EXPECT_EQ(cWidgets::GetWidget(FreedID), nullptr);
        EXPECT_EQ(Order(1), std::vector<int>{1});
        EXPECT_TRUE(cWidgets::s_ToFree.IsEmpty());
        EXPECT_TRUE(cWidgets::s_BringToFront.IsEmpty());
        EXPECT_FALSE(cWidgets::s_CriticalSection);
    }
}

TEST_F(WidgetHost, FreeingWithoutDeletionActsAtOnceAndCancelsAQueuedFree) {
    Probe *Kept = new Probe("K"), *Actor = new Probe("X"), *Next = new Probe("N");
    const int KeptID = cWidgets::AddWidget(Kept, 1);
    cWidgets::AddWidget(Actor, 0);
    bool Deleted = false;
    Kept->Deleted = &Deleted;
    Actor->Render = [&] {
        // The first call only queues the deletion, since a walk is running. The second takes the
        // widget out at once and has to drop the queued entry as well, or the end of the walk
        // would delete something under this id.
        cWidgets::FreeWidget(KeptID, true);
        cWidgets::FreeWidget(KeptID, false);
        // The slot goes to another widget; the queued free must not reach it.
        EXPECT_EQ(cWidgets::AddWidget(Next, 1), KeptID);
    };
    // Layer 0 is drawn before layer 1, so the actor has swapped K for N by the time the walk
    // reaches their shared slot.
    cWidgets::Render(-1);
    EXPECT_FALSE(Deleted) << "the widget went back to the caller";
    EXPECT_EQ(cWidgets::GetWidget(KeptID), Next);
    // Freeing with false hands ownership back to the caller, so the test deletes the widget
    // itself.
    delete Kept;
}

TEST_F(WidgetHost, CapturedWidgetIsOfferedEventsFirstAndOnce) {
    struct Row {
        bool CapturedConsumes;
        std::vector<std::string> Expected;
    } Rows[] = {
        {true, {"Low.down"}},
        {false, {"Low.down", "Top.down", "Mid.down"}},
    };
    for (const Row &r : Rows) {
        widgettest::ResetHost();
        Probe *Low = new Probe("Low"), *Mid = new Probe("Mid"), *Top = new Probe("Top");
        cWidgets::AddWidget(Low, 0);
        cWidgets::AddWidget(Mid, 3);
        cWidgets::AddWidget(Top, 5);
        // Low lies in the bottom layer and would normally be asked last. Captured, it is asked
        // first; if it declines, the walk goes down from Top to Mid and skips Low, which has had
        // its turn.
        Low->Consume = r.CapturedConsumes;
        cWidgets::SetCapture(Low);
        EXPECT_TRUE(cWidgets::IsCaptured(Low));
        Log().clear();
        Press();
        EXPECT_EQ(Log(), r.Expected);
    }
}

TEST_F(WidgetHost, HeldCaptureIsNeverTakenOver) {
    Probe *A = new Probe("A"), *B = new Probe("B");
    const int a = cWidgets::AddWidget(A, 1), b = cWidgets::AddWidget(B, 1);
    cWidgets::SetCapture(a);
    // Neither form of the call, by id or by pointer, may replace A as the holder, and neither
    // reports that it was refused.
    cWidgets::SetCapture(b);
    cWidgets::SetCapture(B);
    // A is offered the press first and does not consume it, so B's handler does run. Its call
    // without arguments names B, the running widget, and must still fail because A holds the
    // capture.
    B->OnDown = [](int) {
        cWidgets::SetCapture();
        return true;
    };
    Press();
    EXPECT_TRUE(cWidgets::IsCaptured(a));
    EXPECT_FALSE(cWidgets::IsCaptured(B));
    EXPECT_TRUE(A->IsCaptured());
    EXPECT_FALSE(B->IsCaptured());
    // A widget gives up only its own capture.
    B->ReleaseCapture();
    EXPECT_TRUE(cWidgets::IsCaptured(a));
    A->ReleaseCapture();
    EXPECT_FALSE(cWidgets::IsCaptured());
}

TEST_F(WidgetHost, ArglessCaptureTakesTheRunningWidgetOnly) {
    Probe *A = new Probe("A"), *B = new Probe("B");
    const int a = cWidgets::AddWidget(A, 1), b = cWidgets::AddWidget(B, 1);
    // While a handler runs, the host keeps that widget's id in m_idCurProcessing, and SetCapture
    // without arguments reads it. After the dispatch it is -1 again, which is why the same call
    // outside a handler captures nothing.
    B->OnDown = [](int) {
        cWidgets::SetCapture();
        return true;
    };
    Press();
    EXPECT_TRUE(cWidgets::IsCaptured(b)) << "the handler's own widget";
    EXPECT_EQ(cWidgets::m_idCurProcessing, -1) << "no handler runs after the dispatch";

    // The captured widget's own call counts as running too: after releasing, it takes the
    // capture again from its handler.
    B->OnDown = [](int) {
        cWidgets::ReleaseCapture();
        cWidgets::SetCapture();
        return true;
    };
    Press();
    EXPECT_TRUE(cWidgets::IsCaptured(b));

    // Outside a handler nothing runs, so nothing is captured.
    cWidgets::ReleaseCapture();
    cWidgets::SetCapture();
    EXPECT_FALSE(cWidgets::IsCaptured());
    (void)a;
}

TEST_F(WidgetHost, CaptureEndsWhenItsHolderLeavesByAnyPath) {
    enum Path { FreeDeleting, FreeKeeping, Dead, Layer };
    for (Path p : {FreeDeleting, FreeKeeping, Dead, Layer}) {
        widgettest::ResetHost();
        Probe *Holder = new Probe("H");
        const int ID = cWidgets::AddWidget(Holder, 2);
        cWidgets::SetCapture(ID);
        ASSERT_TRUE(cWidgets::IsCaptured(Holder));
        switch (p) {
        case FreeDeleting: cWidgets::FreeWidget(ID, true); break;
        case FreeKeeping: cWidgets::FreeWidget(ID, false); break;
        case Dead:
            Holder->Dead = true;
            // No event is queued: the call is made because it also removes dead widgets, and the
            // capture has to go with them.
            cWidgets::HandleInputEvents();
            break;
        case Layer: cWidgets::FreeLayer(2); break;
        }
        EXPECT_FALSE(cWidgets::IsCaptured()) << "path " << p;
        Probe *Heir = new Probe("N");
        // The heir gets the very id the holder had. Capture is kept as an id, so one left standing
        // would silently pass to this unrelated widget.
        EXPECT_EQ(cWidgets::AddWidget(Heir, 2), ID);
        EXPECT_FALSE(cWidgets::IsCaptured(Heir)) << "the slot's next widget inherits nothing, path " << p;
        // On this path the widget was given back to the test, which has to delete it.
        if (p == FreeKeeping) {
            delete Holder;
        }
    }
}

TEST_F(WidgetHost, EmptyCapturedSlotRoutesAsIfNothingWereCaptured) {
    Probe *A = new Probe("A"), *B = new Probe("B");
    cWidgets::AddWidget(A, 1);
    cWidgets::AddWidget(B, 1);
    cWidgets::AddWidget(new Probe("gone"), 1);
    cWidgets::FreeWidget(0x10002, true);
    // Written directly because SetCapture refuses an empty slot. Routing must cope with such an id
    // by falling back to the plain walk from the top: B, then A.
    cWidgets::m_idSendTo = 0x10002;
    Log().clear();
    Press();
    EXPECT_EQ(Log(), (std::vector<std::string>{"B.down", "A.down"}));
    cWidgets::m_idSendTo = -1;
}

TEST_F(WidgetHost, EventKindsReachTheirHandlers) {
    Probe *A = new Probe("A");
    cWidgets::AddWidget(A, 0);
    A->Consume = true;
    A->MoveConsumes = false;
    // The wheel arrives as a button press, so it goes to the same handler as a mouse button. All
    // five events are queued before one pass and are handled in the order they were added.
    Queue(cInput::KindButton, cInput::WheelUp, true);
    Queue(cInput::KindButton, cInput::LeftButton, false);
    Queue(cInput::KindMove, -1, false);
    auto *Ch = new cInput::Event;
    Ch->Kind = cInput::KindChar;
    Ch->Char = 'q';
    ASSERT_TRUE(cInput::AddEvent(Ch));
    auto *Odd = new cInput::Event;
    // No handler belongs to this kind. It must still be removed from the queue, though it leaves
    // no entry in the log: five events, four calls.
    Odd->Kind = 9;
    ASSERT_TRUE(cInput::AddEvent(Odd));
    cWidgets::HandleInputEvents();
    EXPECT_EQ(Log(), (std::vector<std::string>{"A.down", "A.up", "A.move", "A.char"}));
    EXPECT_EQ(A->Chars, std::vector<int>{'q'});
    EXPECT_TRUE(cInput::GetEvents().IsEmpty()) << "every event is taken, also of unknown kinds";
}

TEST_F(WidgetHost, HotWidgetIsTheFirstFromTheTopAndEveryoneIsAsked) {
    Probe *Low = new Probe("Low"), *Mid = new Probe("Mid"), *Top = new Probe("Top"), *Cap = new Probe("Cap");
    cWidgets::AddWidget(Low, 1);
    cWidgets::AddWidget(Mid, 1);
    cWidgets::AddWidget(Top, 4);
    cWidgets::AddWidget(Cap, 0);
    // Both are hot, but Mid is above Low in the same layer. Low is therefore asked with true,
    // meaning a hot widget was already found, and its cursor is not used.
    Low->Hot = Mid->Hot = true;
    Low->CursorKind = cInput::Cursor::CrossHair;
    Mid->CursorKind = cInput::Cursor::IBeam;
    cWidgets::HandleInputEvents();
    // Comparing whole lists also proves that each widget was asked exactly once in the pass, even
    // with no event queued.
    EXPECT_EQ(Top->FoundArgs, std::vector<bool>{false});
    EXPECT_EQ(Mid->FoundArgs, std::vector<bool>{false});
    EXPECT_EQ(Low->FoundArgs, std::vector<bool>{true});
    EXPECT_EQ(cMacMain_CurCursorIndex, cInput::Cursor::IBeam);

    // The captured widget is asked first, with false.
    cWidgets::SetCapture(Cap);
    Cap->Hot = true;
    Cap->CursorKind = cInput::Cursor::Watch;
    // Cap was already asked in the first pass, as the lowest widget. Dropping that entry leaves
    // just the answer from the captured pass.
    Cap->FoundArgs.clear();
    cWidgets::HandleInputEvents();
    EXPECT_EQ(Cap->FoundArgs, std::vector<bool>{false});
    EXPECT_EQ(Top->FoundArgs.back(), true);
    EXPECT_EQ(cMacMain_CurCursorIndex, cInput::Cursor::Watch);

    // A hot widget without a cursor of its own leaves the cursor alone.
    Cap->CursorKind = -1;
    cWidgets::HandleInputEvents();
    EXPECT_EQ(cMacMain_CurCursorIndex, cInput::Cursor::Watch);
}

TEST_F(WidgetHost, DeadWidgetsAreDeleted) {
    Probe *A = new Probe("A"), *B = new Probe("B");
    cWidgets::AddWidget(A, 5);
    const int b = cWidgets::AddWidget(B, 5);
    B->Dead = true;
    cWidgets::FreeDead();
    EXPECT_EQ(Log(), std::vector<std::string>{"B.deleted"});
    EXPECT_EQ(cWidgets::GetWidget(b), nullptr);
    EXPECT_EQ(Order(5), std::vector<int>{0});
    // The emptied slot 1 goes on the free list, so the next add to this layer would take it.
    EXPECT_EQ(cWidgets::GetLayerFreeSlots(5)->GetLast(), 1);
}

TEST_F(WidgetHost, RenderDrawsTheToolTipOnlyAfterLayerFour) {
    TipTheme Theme;
    Probe *Deep = new Probe("Deep"), *Four = new Probe("Four"), *Two = new Probe("Two");
    cWidgets::AddWidget(Deep, 32);
    cWidgets::AddWidget(Four, 4);
    cWidgets::AddWidget(Two, 2);
    // Sets the tooltip state directly and so skips the hover timing; this test is about when
    // Render draws it.
    cWidgets::s_ToolTipStr = "tip";
    cWidgets::s_ToolTipTheme = &Theme;
    cWidgets::s_ToolTipPos = cVec2(12.0f, 34.0f);
    struct Row {
        int Layer;
        std::vector<std::string> Rendered;
        size_t Draws;
    } Rows[] = {
        {-1, {"Two.render", "Four.render", "Deep.render"}, 0},
        {4, {"Four.render"}, 1},
        {2, {"Two.render"}, 0},
        {33, {}, 0},
    };
    for (const Row &r : Rows) {
        Log().clear();
        Theme.Parts.clear();
        cWidgets::Render(r.Layer);
        EXPECT_EQ(Log(), r.Rendered) << "layer " << r.Layer;
        EXPECT_EQ(Theme.Parts.size(), r.Draws) << "layer " << r.Layer;
    }
    cWidgets::Render(4);
    ASSERT_EQ(Theme.Parts.size(), 1u);
    EXPECT_EQ(Theme.Parts[0], cTheme::Parts::ToolTip);
    EXPECT_EQ(Theme.Texts[0], "tip");
    EXPECT_EQ(Theme.LastAlign, 8);
    EXPECT_EQ(Theme.LastVisible, 1.0f);
    EXPECT_EQ(Theme.LastPos, cVec2(12.0f, 34.0f));

    // No text or no theme: nothing drawn.
    Theme.Parts.clear();
    cWidgets::s_ToolTipStr = "";
    cWidgets::Render(4);
    cWidgets::s_ToolTipStr = "tip";
    // With text but no theme the draw is skipped. It also ends the static pointer's reference to
    // the local Theme before that goes out of scope.
    cWidgets::s_ToolTipTheme = nullptr;
    cWidgets::Render(4);
    EXPECT_TRUE(Theme.Parts.empty());
}

namespace {

double s_Clock = 500.0;
double Clock() { return s_Clock; }

// One frame of Seconds with the mouse moved to x (the move is seen from the next frame on,
// since the host finds the hot widget before it routes the frame's events).
void Frame(double Seconds, float MouseX) {
    // The clock has to advance before Acquire reads it, and Acquire has to run before the host, or
    // the host would time this frame with the old value.
    s_Clock += Seconds;
    cTimer::Acquire();
    auto *Move = new cInput::Event;
    Move->Kind = cInput::KindMove;
    Move->MousePos = cVec2(MouseX, 10.0f);
    cInput::AddEvent(Move);
    cWidgets::HandleInputEvents();
}

} // namespace

TEST_F(WidgetHost, ToolTipTimingOnTheFrameClock) {
    cTimer::SetClockSourceForTests(Clock);
    cTimer::Reset();
    TipTheme Theme;
    // Two neighbours with tooltips: x 0..100 and 100..200; nothing beyond.
    Probe *One = new Probe("one"), *Two = new Probe("two");
    One->HotTest = [] { return cInput::GetMousePosition().x < 100.0f; };
    Two->HotTest = [] {
        const float x = cInput::GetMousePosition().x;
        return x >= 100.0f && x < 200.0f;
    };
    One->ToolTip = "first";
    Two->ToolTip = "second";
    One->TipTheme = Two->TipTheme = &Theme;
    cWidgets::AddWidget(One, 1);
    cWidgets::AddWidget(Two, 1);
    // An eighth of a second is exact in binary, so four frames add up to exactly 0.5 and the
    // comparisons below need no tolerance.
    const double t = 0.125;

    // Long enough away from both, then hovering: 0.5 s until the tooltip shows.
    Frame(t, 500);
    for (int i = 0; i < 5; i++) {
        Frame(t, 500);
    }
    // At least 0.625 s were spent away from both widgets, yet the lag is 0.5 s: it grows with the
    // time away up to that limit.
    EXPECT_EQ(cWidgets::s_ToolTipLagSec, 0.5f);
    Frame(t, 50); // the move is seen from the next frame
    for (int i = 0; i < 3; i++) {
        Frame(t, 50);
        EXPECT_TRUE(cWidgets::s_ToolTipStr.IsEmpty()) << "after " << (i + 1) * t << " s";
    }
    // The fourth frame that sees the mouse over One. The first of them already counts its own
    // 0.125 s, so this one reaches 0.5 s.
    Frame(t, 50);
    EXPECT_STREQ(cWidgets::s_ToolTipStr.ToCharPtr(), "first") << "after 0.5 s";
    EXPECT_EQ(cWidgets::s_ToolTipPos, cVec2(50.0f, 10.0f));
    EXPECT_EQ(cWidgets::s_ToolTipTheme, &Theme);

    // On to the neighbour: the text switches at once, the box stays where it appeared.
    Frame(t, 150);
    Frame(t, 150);
    EXPECT_STREQ(cWidgets::s_ToolTipStr.ToCharPtr(), "second");
    EXPECT_EQ(cWidgets::s_ToolTipPos, cVec2(50.0f, 10.0f));

    // Over nothing with a tooltip it vanishes that frame.
    Frame(t, 500);
    Frame(t, 500);
    EXPECT_TRUE(cWidgets::s_ToolTipStr.IsEmpty());
    // 0.25 s away in all: it comes back after 0.25 s of hovering, where the mouse is then.
    Frame(t, 50);
    // Two frames saw the mouse away, the one before this move and this one itself. The lag is
    // therefore 0.25 s, and the second hovering frame brings the tooltip back.
    EXPECT_EQ(cWidgets::s_ToolTipLagSec, 0.25f);
    Frame(t, 50);
    EXPECT_TRUE(cWidgets::s_ToolTipStr.IsEmpty());
    Frame(t, 50);
    EXPECT_STREQ(cWidgets::s_ToolTipStr.ToCharPtr(), "first");

    // A captured widget shows no tooltip until the mouse has left it once.
    cWidgets::SetCapture(One);
    Frame(t, 50);
    EXPECT_EQ(cWidgets::s_ToolTipBlock, One);
    EXPECT_TRUE(cWidgets::s_ToolTipStr.IsEmpty());
    cWidgets::ReleaseCapture();
    // Six frames make 0.75 s, longer than the longest lag, so a missing tooltip here is due to the
    // block and not to the timing.
    for (int i = 0; i < 6; i++) {
        Frame(t, 50);
    }
    EXPECT_TRUE(cWidgets::s_ToolTipStr.IsEmpty()) << "still blocked while the mouse stays";
    Frame(t, 150);
    // This frame is the first to see the mouse at 150, over Two, and that lifts the block from
    // One. Its own move back to 50 has no effect yet.
    Frame(t, 50);
    EXPECT_EQ(cWidgets::s_ToolTipBlock, nullptr);

    // The fixture does not touch the timer, so the test removes its clock itself; later tests in
    // the same process would otherwise run on it.
    cTimer::SetClockSourceForTests(nullptr);
    cTimer::Reset();
}
