// A widget's callback table: replacing equal bindings, order, the stop and one-shot rules,
// key filters, dependent widgets, and arguments that carry pointers.
#include "app/ui/BaseWidget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A widget whose bound members each leave a mark in Log, so one string shows which callbacks ran,
// how often and in what order. A and C answer true while B and Kill answer false, which is what
// the stop rule and the result of CallCallbacks depend on.
struct Probe : BaseWidget {
    std::string Log;
    BaseWidget *Got = nullptr;
    bool A() { return Log += "A", true; }
    bool B() { return Log += "B", false; }
    bool C() { return Log += "C", true; }
    bool Arg(int v) { return Log += std::to_string(v), true; }
    void Void(int v) { Log += "v" + std::to_string(v); }
    // Takes the bound widget pointer as an integer and casts it back. It only stores the pointer,
    // never follows it, so a test may bind a made-up address.
    bool Widget(intptr_t w) {
        Got = reinterpret_cast<BaseWidget *>(w);
        return true;
    }
    // Removes the WM_Draw records, its own among them, while a run over them is under way. The
    // widget itself stays alive, so Log may still be used after the kill.
    bool Kill() {
        KillCallback(WM_Draw);
        return Log += "K", false;
    }
    bool Mark(int v) { return Log += "<" + std::to_string(v) + ">", false; }
    // Logs exactly as Mark does but is another member function, so the records of one can be
    // killed by function without touching those of the other.
    bool Mark2(int v) { return Mark(v); }
};

// The tests never delete the record made here: each one is handed to a widget's table or to
// KillCallbacksLike. The static_casts to wpcallback<Probe> further down rely on this being the
// created type.
template <class F, class... V> WBaseCallback *Cb(Probe *p, F f, V... v) { return new wpcallback<Probe>(p, f, v...); }

// The hooks are plain function pointers, so the lambdas put into them can't capture anything.
// Static members let a test change what they report between runs.
struct Keys {
    static inline int Key = 0;
    static inline bool Ctrl = false, Alt = false, Shift = false;
};

class WidgetCallbacks : public ::testing::Test {
protected:
    void SetUp() override {
        BaseWidget_InstallHooks();
        // Read after the install call, so TearDown puts back the hooks that were in place once
        // installation was done.
        Saved[0] = WidgetCallbackHooks::Ctrl, Saved[1] = WidgetCallbackHooks::Alt, Saved[2] = WidgetCallbackHooks::Shift;
        SavedKey = WidgetCallbackHooks::LastKey;
    }
    void TearDown() override {
        WidgetCallbackHooks::Ctrl = Saved[0], WidgetCallbackHooks::Alt = Saved[1], WidgetCallbackHooks::Shift = Saved[2];
        WidgetCallbackHooks::LastKey = SavedKey;
        delete p;
    }
    // gtest builds a new fixture for each test, so each starts with an empty table. The widget is
    // created before SetUp runs.
    Probe *p = new Probe;
    bool (*Saved[3])();
    int (*SavedKey)();
};

} // namespace

TEST_F(WidgetCallbacks, EqualBindingsAreReplaced) {
    struct Row {
        bool Replace;
        // Argument of the second binding; the first is bound with 1, so equal numbers mean equal
        // arguments.
        int Second;
        // Records expected for WM_LeftDown alone; the check adds one for the WM_Draw record.
        int Count;
        const char *Log;
        const char *Why;
    } Rows[] = {
        {true, 2, 1, "2", "replace: the newest binding alone"},
        {false, 2, 2, "12", "no replace, other arguments: both stay"},
        {false, 1, 1, "1", "no replace, same arguments: not duplicated"},
        {true, 1, 1, "1", "replace, same arguments"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Probe w;
        w.AddCallback(WM_LeftDown, Cb(&w, &Probe::Arg, 1), r.Replace);
        w.AddCallback(WM_LeftDown, Cb(&w, &Probe::Arg, r.Second), r.Replace);
        // The same member under another code, which must neither replace nor be replaced. Its 7
        // would show up in the log if the WM_LeftDown run called it.
        w.AddCallback(WM_Draw, Cb(&w, &Probe::Arg, 7), r.Replace);
        EXPECT_EQ(w.Callbacks.Count(), r.Count + 1) << "another code is never equal";
        w.CallCallbacks(WM_LeftDown);
        EXPECT_EQ(w.Log, r.Log);
    }
    // The same member for another object still replaces (objects are not compared).
    Probe Other;
    p->AddCallback(WM_LeftDown, Cb(&Other, &Probe::A), true);
    p->AddCallback(WM_LeftDown, Cb(p, &Probe::A), true);
    EXPECT_EQ(p->Callbacks.Count(), 1);
}

TEST_F(WidgetCallbacks, OrderStopAndOneShot) {
    struct Setup {
        bool (Probe::*F)();
        // The rows fill these by position: {&Probe::B, true} means added first, {&Probe::A, false,
        // true} means stop, and a third flag means one-shot.
        bool First = false, Stop = false, Once = false;
    };
    struct Row {
        std::vector<Setup> Records;
        const char *Log;
        bool Result;
        // Records left after one run. For A as a one-shot stop record followed by B, A answers
        // true and ends the run with its own record still in place, so 2 are left; with B in that
        // role the run goes on, the record goes and 1 is left.
        int Left;
        const char *Why;
    } Rows[] = {
        {{{&Probe::A}, {&Probe::B}}, "AB", true, 2, "registration order; one true answer is enough"},
        {{{&Probe::A}, {&Probe::B, true}}, "BA", true, 2, "AddFirstCallback runs before earlier ones"},
        {{{&Probe::A}, {&Probe::B, false, true}, {&Probe::C}}, "AB", true, 3,
         "an earlier true answer stops at a record with the stop flag, after calling it"},
        {{{&Probe::A, false, true}, {&Probe::B}}, "A", true, 2, "a stop record answering true ends the run"},
        {{{&Probe::B, false, true}, {&Probe::C}}, "BC", true, 2, "a stop record answering false does not"},
        {{{&Probe::A, false, false, true}, {&Probe::B}}, "AB", true, 1, "a one-shot record is gone after its call"},
        {{{&Probe::A, false, true, true}, {&Probe::B}}, "A", true, 2, "a one-shot stop answering true stays"},
        {{{&Probe::B, false, true, true}, {&Probe::C}}, "BC", true, 1, "a one-shot stop answering false goes"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Probe w;
        for (const Setup &s : r.Records) {
            WBaseCallback *c = Cb(&w, s.F);
            c->StopIfHandled = s.Stop;
            c->RemoveAfterCall = s.Once;
            if (s.First) {
                // Replacing is on here and below, yet drops nothing, because no row binds the same
                // member twice.
                w.AddFirstCallback(WM_Draw, c, true);
            } else {
                w.AddCallback(WM_Draw, c, true);
            }
        }
        EXPECT_EQ(w.CallCallbacks(WM_Draw), r.Result);
        EXPECT_EQ(w.Log, r.Log);
        EXPECT_EQ(w.Callbacks.Count(), r.Left);
        EXPECT_FALSE(LockWidgetsDestroy);
        EXPECT_EQ(BaseWidget::CurrentWidget, nullptr) << "the current widget is restored";
    }
}

TEST_F(WidgetCallbacks, KeyFilterAndModifiers) {
    WidgetCallbackHooks::LastKey = [] { return Keys::Key; };
    WidgetCallbackHooks::Ctrl = [] { return Keys::Ctrl; };
    WidgetCallbackHooks::Alt = [] { return Keys::Alt; };
    WidgetCallbackHooks::Shift = [] { return Keys::Shift; };
    // Both records bind Arg under one code, so the numbers 13 and 113 tell which one ran. They are
    // added without replacing, since a replacing add could drop the first in favour of the second.
    WBaseCallback *Plain = Cb(p, &Probe::Arg, 13);
    static_cast<wpcallback<Probe> *>(Plain)->HotKey = 13;
    p->AddCallback(WM_KeyDown, Plain, false);
    WBaseCallback *WithCtrl = Cb(p, &Probe::Arg, 113);
    static_cast<wpcallback<Probe> *>(WithCtrl)->HotKey = 13 | KeyFilterCtrl;
    p->AddCallback(WM_KeyDown, WithCtrl, false);
    struct Row {
        // Modifiers must match exactly. Key 13 with Ctrl runs only the Ctrl record, and Ctrl with
        // Shift runs neither, because no filter asks for Shift.
        int Key;
        bool Ctrl, Alt, Shift;
        const char *Log;
    } Rows[] = {
        {13, false, false, false, "13"}, {27, false, false, false, ""},   {13, true, false, false, "113"},
        {13, false, true, false, ""},    {13, false, false, true, ""},    {13, true, false, true, ""},
    };
    for (const Row &r : Rows) {
        Keys::Key = r.Key, Keys::Ctrl = r.Ctrl, Keys::Alt = r.Alt, Keys::Shift = r.Shift;
        p->Log.clear();
        // Arg answers true whenever it is called, so the run is handled exactly when the expected
        // log isn't empty.
        EXPECT_EQ(p->CallCallbacks(WM_KeyDown), r.Log[0] != 0) << r.Key << r.Ctrl << r.Alt << r.Shift;
        EXPECT_EQ(p->Log, r.Log) << r.Key << r.Ctrl << r.Alt << r.Shift;
    }
}

TEST_F(WidgetCallbacks, VoidMembersAnswerFalseAndUnusedCodesStay) {
    p->AddCallback(WM_LeftDown, Cb(p, &Probe::Void, 5), true);
    EXPECT_EQ(static_cast<wpcallback<Probe> *>(p->Callbacks[0])->CallType, 8);
    EXPECT_FALSE(p->CallCallbacks(WM_LeftDown));
    EXPECT_EQ(p->Log, "v5") << "called, yet not handled";
    p->AddCallback(WM_Draw, Cb(p, &Probe::A), true);
    // No record has this code, so the table must stay as it is.
    p->KillCallback(109);
    EXPECT_EQ(p->Callbacks.Count(), 2);
    p->KillCallback(WM_LeftDown);
    // An assertion that ends the test, because the next line indexes the table and needs a record
    // there.
    ASSERT_EQ(p->Callbacks.Count(), 1);
    EXPECT_EQ(p->Callbacks[0]->Code, unsigned(WM_Draw));
}

TEST_F(WidgetCallbacks, WidgetPointerArgumentArrivesIntact) {
    BaseWidget *Target = new BaseWidget;
    static_assert(sizeof(intptr_t) == sizeof(void *));
    p->AddCallback(WM_LeftDown, Cb(p, &Probe::Widget, Target), true);
    EXPECT_TRUE(p->CallCallbacks(WM_LeftDown));
    EXPECT_EQ(p->Got, Target);
    // A pointer above 4 GiB would lose its upper half in an int.
    int64_t High = int64_t(1) << 40 | 0x1234;
    // Replaces the Target binding, so Got can only come from this record. Cut to 32 bits, the
    // value would arrive as 0x1234.
    p->AddCallback(WM_LeftDown, Cb(p, &Probe::Widget, reinterpret_cast<BaseWidget *>(High)), true);
    p->CallCallbacks(WM_LeftDown);
    EXPECT_EQ(reinterpret_cast<int64_t>(p->Got), High);
    delete Target;
}

TEST_F(WidgetCallbacks, DependentRecordsLiveWhileTheirWidgetIsAChild) {
    BaseWidget *Child = new BaseWidget;
    p->AddSubWidget(Child);
    p->AddDependentCallback(Child, WM_Draw, Cb(p, &Probe::A), true);
    EXPECT_TRUE(p->CallCallbacks(WM_Draw));
    EXPECT_EQ(p->Callbacks.Count(), 1);
    // Takes the child out of the tree without deleting it, which is why the test deletes it at the
    // end.
    ASSERT_TRUE(Child->RemoveFromParent());
    EXPECT_FALSE(p->CallCallbacks(WM_Draw));
    // The single A comes from the first run; the second one drops the record instead of calling
    // it.
    EXPECT_EQ(p->Log, "A") << "released without a call";
    EXPECT_EQ(p->Callbacks.Count(), 0);
    delete Child;
}

TEST_F(WidgetCallbacks, RunsSurviveTablesChangedByTheirCallees) {
    p->AddCallback(WM_Draw, Cb(p, &Probe::Kill), true);
    p->AddCallback(WM_Draw, Cb(p, &Probe::A), true);
    EXPECT_FALSE(p->CallCallbacks(WM_Draw));
    // A is registered after Kill, and its record is gone before its turn comes. Only K is logged,
    // and as Kill answers false the run does too.
    EXPECT_EQ(p->Log, "K");
    EXPECT_EQ(p->Callbacks.Count(), 0);
}

TEST_F(WidgetCallbacks, NestedRunsRestoreTheLockAndADestructionPassEndsThem) {
    struct Nest : Probe {
        Probe *Inner = nullptr;
        bool Run() {
            Inner->CallCallbacks(WM_Draw);
            // Looks at the lock after the inner run has returned. If that run simply cleared the
            // lock instead of restoring the outer state, this would log "-".
            return Log += LockWidgetsDestroy ? "L" : "-", false;
        }
        bool Bad() {
            // Raises the global flag in the middle of a run. The true answer must not count, and
            // the record after this one must not be called.
            BadWidgetsState = true;
            return true;
        }
    } Outer;
    Probe Inner;
    Outer.Inner = &Inner;
    Inner.AddCallback(WM_Draw, Cb(&Inner, &Probe::A), true);
    Outer.AddCallback(WM_Draw, new wpcallback<Nest>(&Outer, &Nest::Run), true);
    Outer.CallCallbacks(WM_Draw);
    EXPECT_EQ(Outer.Log, "L") << "still locked after the inner run";
    EXPECT_FALSE(LockWidgetsDestroy);

    // Drops Run, so the next run starts with Bad.
    Outer.KillCallback(WM_Draw);
    Outer.AddCallback(WM_Draw, new wpcallback<Nest>(&Outer, &Nest::Bad), true);
    Outer.AddCallback(WM_Draw, new wpcallback<Probe>(&Outer, &Probe::A), true);
    Outer.Log.clear();
    EXPECT_FALSE(Outer.CallCallbacks(WM_Draw)) << "a destruction pass answers false at once";
    EXPECT_EQ(Outer.Log, "");
    // The flag is global and would otherwise still be set for the tests that follow.
    BadWidgetsState = false;
}

// A run calls exactly the records of its code, in table order, whatever the table went through:
// records added first or last, killed by code or by function, one-shot records gone after their
// run, more records than the widget keeps tags for, and codes that share their low byte.
TEST_F(WidgetCallbacks, RunsCallTheRecordsOfTheirCodeAfterEveryChange) {
    // WM_Draw and WM_Draw + 256 are the pair with the same low byte; a lookup by that byte alone
    // would mix up their records.
    const unsigned Codes[] = {WM_Draw, WM_Draw + 256, WM_LeftDown, WN_ValueChanged, 1, WM_Wheel};
    uint32_t Seed = 99;
    auto Next = [&Seed](uint32_t n) {
        // Unsigned arithmetic wraps, and the fixed seed gives the same sequence on each run, so a
        // failing Step can be repeated. The result lies in 0..n-1.
        Seed = Seed * 1664525u + 1013904223u;
        return (Seed >> 8) % n;
    };
    // What the run of Code must log: the table read record by record.
    const auto Expected = [this](unsigned Code) {
        std::string Log;
        for (int i = 0; i < p->Callbacks.Count(); i++) {
            if (p->Callbacks[i]->Code == Code) {
                Log += "<" + std::to_string(p->Callbacks[i]->BoundArgs()[0]) + ">";
            }
        }
        return Log;
    };
    // Numbers the records, so each mark in a log names exactly one of them and a wrong order or a
    // repeated call shows.
    int Made = 0;
    for (int Step = 0; Step < 400; Step++) {
        SCOPED_TRACE(Step);
        const unsigned Code = Codes[Next(std::size(Codes))];
        // 0 kills by code, 1 kills by function in one case out of four, 2 adds at the front and 3
        // to 5 add at the end. Additions outnumber kills, which lets the table grow.
        const int Op = int(Next(6));
        if (Op == 0) {
            p->KillCallback(Code);
        } else if (Op == 1) {
            if (Next(4) == 0) {
                p->KillCallbacksLike(Cb(p, &Probe::Mark2, 0));
            }
        } else {
            WBaseCallback *r = Cb(p, Next(3) == 0 ? &Probe::Mark2 : &Probe::Mark, Made++);
            r->RemoveAfterCall = Next(4) == 0;
            if (Op == 2) {
                p->AddFirstCallback(Code, r, false);
            } else {
                p->AddCallback(Code, r, false);
            }
        }
        for (unsigned c : Codes) {
            // Must be taken before the run, since the run removes the one-shot records it calls.
            // Mark answers false, so no true answer cuts a run short.
            const std::string Want = Expected(c);
            p->Log.clear();
            p->CallCallbacks(c);
            EXPECT_EQ(p->Log, Want) << "code " << c << " of " << p->Callbacks.Count() << " records";
        }
    }
    // Guards the test itself: four of six operations add a record, about 267 in 400 steps, so a
    // much smaller number would mean the table was hardly exercised.
    EXPECT_GT(Made, 200);
}
