// Background tools: which dispatchers stop at the first taker, the waiting pick acceptor, and
// the widget callbacks through which widgets call back into tools.
#include "tests/app/tools/ToolTestUtil.h"

#include "app/paintmesh/PolyMesh.h"
#include "app/tools/TexturePatternTransform.h"
#include "app/ui/BaseWidget.h"

#include <functional>
#include <vector>

using tooltest::g_Log;
using tooltest::RecTool;

namespace {

// Registers two background tools with an ordinary one between them. Active is missing from the
// expected logs, which shows that the dispatchers pass over a tool added without the background
// flag. First and Second are kept so that a test can decide whether they take an event.
class Background : public tooltest::ToolFixture {
protected:
    void SetUp() override {
        ToolFixture::SetUp();
        First = Add("First", 1, true);
        Add("Active", 2);
        Second = Add("Second", 3, true);
    }
    RecTool *First = nullptr, *Second = nullptr;
};

TEST_F(Background, EventDispatchersStopAtTheFirstTakerFrameDispatchersCallAll) {
    // Event is the text a RecTool logs, which isn't always the dispatcher's name:
    // StSkipNaviWithLMB is logged as CanDrawInFreeSpace. The dispatchers without a result are
    // wrapped with a comma and false, so they fit the same signature and count as not taken.
    struct Row {
        const char *Event;
        std::function<bool()> Dispatch;
        bool StopsAtTaker;
    } Rows[] = {
        {"OnLMB_Down", ActiveBasicTool::StOnLMB_Down, true},
        {"OnLMB_Up", ActiveBasicTool::StOnLMB_Up, true},
        {"OnRMB_Down", ActiveBasicTool::StOnRMB_Down, true},
        {"OnRMB_Up", ActiveBasicTool::StOnRMB_Up, true},
        {"OnMMB_Down", ActiveBasicTool::StOnMMB_Down, true},
        {"OnMMB_Up", ActiveBasicTool::StOnMMB_Up, true},
        {"OnMMove", ActiveBasicTool::StOnMMove, true},
        {"OnDBL", ActiveBasicTool::StOnDBL, true},
        {"OnKey k", [] { return ActiveBasicTool::StOnKey('k'); }, true},
        {"CanDrawInFreeSpace", ActiveBasicTool::StSkipNaviWithLMB, true},
        {"Process", [] { return ActiveBasicTool::StProcess(), false; }, false},
        {"Draw", [] { return ActiveBasicTool::StDraw(), false; }, false},
        {"RenderGuides", [] { return ActiveBasicTool::StRenderActiveGuides(), false; }, false},
    };
    for (const Row &r : Rows) {
        const std::string e = r.Event;
        for (bool Takes : {false, true}) {
            First->Takes = Takes;
            // The whole log is compared, so entries of the previous pass would break the match.
            g_Log.clear();
            const bool Taken = r.Dispatch();
            std::vector<std::string> Want = {e + " First"};
            // When First takes OnLMB_Down the log ends with First; a Draw goes on to Second
            // whether First takes it or not.
            if (!(Takes && r.StopsAtTaker)) {
                Want.push_back(e + " Second");
            }
            EXPECT_EQ(g_Log, Want) << e << (Takes ? " taken" : " not taken");
            EXPECT_EQ(Taken, Takes && r.StopsAtTaker) << e;
        }
    }
}

TEST_F(Background, WithNoBackgroundToolNothingIsTaken) {
    BasicTool::Tools.Clear();
    // The tool is willing to take events, so a dispatcher that reached it by mistake would return
    // true and leave a log entry.
    Add("Active", 2)->Takes = true;
    EXPECT_FALSE(ActiveBasicTool::StOnLMB_Down());
    EXPECT_FALSE(ActiveBasicTool::StOnKey('a'));
    ActiveBasicTool::StProcess();
    EXPECT_TRUE(g_Log.empty());
}

struct Acceptor : PickAcceptor {
    int Calls = 0;
    comms::cVec3 Seen;
    bool SeenPicked = false;
    bool StillWaiting = true;
    void OnPick() override {
        Calls++;
        // Copying inside the call shows that Point and Picked are already filled in when OnPick
        // runs, not just afterwards.
        Seen = Point, SeenPicked = Picked;
        StillWaiting = GlobalPickAcceptor != nullptr;
    }
};

TEST_F(Background, AWaitingPickAcceptorTakesTheClickAndClearsTheButton) {
    // First would take the click too, so the empty log further down proves that the acceptor goes
    // before the tools and isn't just the one taker there.
    First->Takes = true;
    Acceptor a;
    GlobalPickAcceptor = &a;
    PMS.LastPick.Point = comms::cVec3(1, 2, 3);
    Widgets::lPressed = true;
    EXPECT_TRUE(ActiveBasicTool::StOnLMB_Down());
    EXPECT_EQ(a.Calls, 1);
    EXPECT_EQ(a.Seen, comms::cVec3(1, 2, 3));
    EXPECT_TRUE(a.SeenPicked);
    // The acceptor serves a single pick. Clearing the pointer also matters here because it refers
    // to a local object of this test.
    EXPECT_EQ(GlobalPickAcceptor, nullptr);
    EXPECT_FALSE(Widgets::lPressed);
    EXPECT_TRUE(g_Log.empty()) << "no background tool sees the click";
    // The next click goes to the tools again.
    EXPECT_TRUE(ActiveBasicTool::StOnLMB_Down());
    EXPECT_EQ(a.Calls, 1);
    // The pick belongs to the global scene and would otherwise carry over into later tests.
    PMS.LastPick = SurfacePick{};
}

TEST(NavyAcceptor, ItsOperationsDoNothingByDefault) {
    // The pattern projections are acceptors too: the base operations must leave them alone.
    auto State = [](const TexturePatternTransform &t) {
        std::vector<float> v = {t.ScaleSum, t.RotationSum, t.ShiftX, t.ShiftY, t.ShiftZ};
        v.insert(v.end(), &t.UVMatrix.m[0][0], &t.UVMatrix.m[0][0] + 16);
        return v;
    };
    const std::vector<float> Mtl = State(TransMtl), Mask = State(TransMask);
    NavyAcceptor n;
    n.tex_rotate(1, 2, 3);
    n.tex_translate(1, 2);
    n.tex_scale(1, 2, 3, 4);
    n.tex_reset();
    EXPECT_EQ(State(TransMtl), Mtl);
    EXPECT_EQ(State(TransMask), Mask);
    // The same calls on a projection move it, so the comparison can see a change.
    TexturePatternTransform Moved;
    Moved.PatternWidth = Moved.PatternHeight = 64;
    const std::vector<float> Fresh = State(Moved);
    Moved.tex_translate(5, 6);
    Moved.tex_scale(0, 0, 2, 2);
    EXPECT_NE(State(Moved), Fresh);
}

// ---- widget callbacks

std::vector<intptr_t> g_Args;
int g_Calls = 0;

// One template for each result type covers every argument count, and the recorded arguments show
// what was bound. Bool returns true and Void nothing, so the result of call() tells the two forms
// apart.
struct Target {
    template <class... A> bool Bool(A... a) {
        g_Calls++, g_Args = {intptr_t(a)...};
        return true;
    }
    template <class... A> void Void(A... a) { g_Calls++, g_Args = {intptr_t(a)...}; }
};
template <class... A> bool FreeBool(A... a) {
    g_Calls++, g_Args = {intptr_t(a)...};
    return true;
}
template <class... A> void FreeVoid(A... a) { g_Calls++, g_Args = {intptr_t(a)...}; }

Target g_Target;

// A callback of the kind's form with its number of arguments bound to 11, 22, ...
template <int N> wpcallback<Target> *Make(int Group) {
    // The lambda is called on the spot so that the indices 0 to N - 1 become a pack. Each index
    // yields one int parameter and one bound value: N = 3 gives three ints bound to 11, 22 and 33.
    // Group then selects the member or free form, with or without a result.
    return [&]<std::size_t... I>(std::index_sequence<I...>) -> wpcallback<Target> * {
        switch (Group) {
        case 0:
            return new wpcallback<Target>(&g_Target, &Target::Bool<decltype(int(I))...>, int(11 * (I + 1))...);
        case 1:
            return new wpcallback<Target>(&g_Target, &Target::Void<decltype(int(I))...>, int(11 * (I + 1))...);
        case 2:
            return new wpcallback<Target>(&g_Target, &FreeBool<decltype(int(I))...>, int(11 * (I + 1))...);
        default:
            return new wpcallback<Target>(&g_Target, &FreeVoid<decltype(int(I))...>, int(11 * (I + 1))...);
        }
    }(std::make_index_sequence<N>{});
}

// Maps kinds 1 to 24 onto four groups of six argument counts: kind 15 gives 14 / 6 = 2 and 14 % 6
// = 2, a free function with a result and two arguments. The switch is needed because Make takes
// the count at compile time. The caller deletes the result.
wpcallback<Target> *MakeKind(int Kind) {
    const int Group = (Kind - 1) / 6, Args = (Kind - 1) % 6;
    switch (Args) {
    case 0: return Make<0>(Group);
    case 1: return Make<1>(Group);
    case 2: return Make<2>(Group);
    case 3: return Make<3>(Group);
    case 4: return Make<4>(Group);
    default: return Make<5>(Group);
    }
}

// The hooks are plain function pointers, so the lambdas put in them can't capture anything and
// read their answers from these statics.
struct HeldKeys {
    static inline int Key = 0;
    static inline bool Ctrl = false, Alt = false, Shift = false;
    static inline bool GuardAlive = true;
};

class Callbacks : public ::testing::Test {
protected:
    void SetUp() override {
        // The values follow the order of the fields in Saved; both have to change together.
        Saved = {WidgetCallbackHooks::IsSubWidgetOfCurrent, WidgetCallbackHooks::LastKey, WidgetCallbackHooks::Ctrl,
                 WidgetCallbackHooks::Alt, WidgetCallbackHooks::Shift};
        WidgetCallbackHooks::IsSubWidgetOfCurrent = [](BaseWidget *) { return HeldKeys::GuardAlive; };
        WidgetCallbackHooks::LastKey = [] { return HeldKeys::Key; };
        WidgetCallbackHooks::Ctrl = [] { return HeldKeys::Ctrl; };
        WidgetCallbackHooks::Alt = [] { return HeldKeys::Alt; };
        WidgetCallbackHooks::Shift = [] { return HeldKeys::Shift; };
        // The statics outlive a test: the guard test leaves GuardAlive false, which would silence
        // a guarded callback in a later one.
        HeldKeys::Key = 0, HeldKeys::Ctrl = HeldKeys::Alt = HeldKeys::Shift = false, HeldKeys::GuardAlive = true;
        g_Calls = 0, g_Args.clear();
    }
    void TearDown() override {
        WidgetCallbackHooks::IsSubWidgetOfCurrent = Saved.Sub;
        WidgetCallbackHooks::LastKey = Saved.Key;
        WidgetCallbackHooks::Ctrl = Saved.Ctrl;
        WidgetCallbackHooks::Alt = Saved.Alt;
        WidgetCallbackHooks::Shift = Saved.Shift;
    }
    struct {
        bool (*Sub)(BaseWidget *);
        int (*Key)();
        bool (*Ctrl)(), (*Alt)(), (*Shift)();
    } Saved;
};

TEST_F(Callbacks, KindsOneToTwentyFourPassTheirBoundArguments) {
    for (int Kind = 1; Kind <= 24; Kind++) {
        wpcallback<Target> *c = MakeKind(Kind);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->CallType, Kind);
        g_Calls = 0, g_Args.clear();
        // Groups 0 and 2, kinds 1 to 6 and 13 to 18, return their function's result. The other
        // kinds report false although they ran, so the call count has to be checked as well.
        const bool BoolForm = (Kind - 1) / 6 == 0 || (Kind - 1) / 6 == 2;
        EXPECT_EQ(c->call(), BoolForm) << "kind " << Kind;
        EXPECT_EQ(g_Calls, 1) << "kind " << Kind;
        std::vector<intptr_t> Want;
        for (int i = 0; i < (Kind - 1) % 6; i++) {
            Want.push_back(11 * (i + 1));
        }
        EXPECT_EQ(g_Args, Want) << "kind " << Kind;
        delete c;
    }
}

TEST_F(Callbacks, KindsOutsideOneToTwentyFourCallNothing) {
    for (int Kind : {0, 25, -1}) {
        wpcallback<Target> *c = MakeKind(1);
        // The callback is complete and would run as kind 1, so the number alone has to stop it.
        c->CallType = Kind;
        g_Calls = 0;
        EXPECT_FALSE(c->call()) << Kind;
        EXPECT_EQ(g_Calls, 0) << Kind;
        delete c;
    }
    // Kind 13 is a free function without arguments. It has no use for the object, yet a null Obj
    // must still keep it from being called.
    wpcallback<Target> *NoObject = MakeKind(13);
    NoObject->Obj = nullptr;
    EXPECT_FALSE(NoObject->call());
    EXPECT_EQ(g_Calls, 0);
    delete NoObject;
}

TEST_F(Callbacks, AHotkeyFiresOnlyForItsExactModifiers) {
    const unsigned Key = 'S';
    // HotKey joins the key code with the modifier bits. Held modifiers must match it exactly: for
    // Ctrl+Shift+S, a missing Shift stops the call and so does an extra Alt.
    struct Row {
        unsigned HotKey;
        bool Ctrl, Alt, Shift;
        int Pressed;
        bool Fires;
    } Rows[] = {
        {Key | KeyFilterCtrl | KeyFilterShift, true, false, false, 'S', false},
        {Key | KeyFilterCtrl | KeyFilterShift, true, false, true, 'S', true},
        {Key | KeyFilterCtrl | KeyFilterShift, true, true, true, 'S', false},
        {Key | KeyFilterCtrl, true, false, false, 'S', true},
        {Key | KeyFilterCtrl, true, false, false, 'T', false},
        {Key, false, false, false, 'S', true},
        {Key | KeyFilterAlt, false, true, false, 'S', true},
    };
    for (const Row &r : Rows) {
        wpcallback<Target> *c = MakeKind(1);
        c->HotKey = r.HotKey;
        HeldKeys::Ctrl = r.Ctrl, HeldKeys::Alt = r.Alt, HeldKeys::Shift = r.Shift, HeldKeys::Key = r.Pressed;
        g_Calls = 0;
        // Kind 1 returns true whenever it runs, so false here means that the hotkey didn't match.
        EXPECT_EQ(c->call(), r.Fires) << std::hex << r.HotKey << " ctrl " << r.Ctrl << " alt " << r.Alt << " shift "
                                      << r.Shift;
        EXPECT_EQ(g_Calls, r.Fires ? 1 : 0);
        delete c;
    }
}

TEST_F(Callbacks, AGoneGuardWidgetMarksTheCallbackDead) {
    wpcallback<Target> *c = MakeKind(1);
    // The guard needs no parent or other set-up, because the fixture's hook answers for it from
    // GuardAlive.
    BaseWidget Guard;
    c->DependsOn = &Guard;
    EXPECT_TRUE(c->call());
    EXPECT_EQ(c->RemoveAfterCall, 0);
    HeldKeys::GuardAlive = false;
    g_Calls = 0;
    EXPECT_FALSE(c->call());
    EXPECT_EQ(g_Calls, 0);
    // A dead callback is just marked, not deleted by call(), so the object can still be read here
    // and is deleted below.
    EXPECT_NE(c->RemoveAfterCall, 0);
    delete c;
}

} // namespace
