// Input codes and names, the event queue and the per-frame character polling with auto-repeat.
#include "comms/platform/cInput.h"
#include "comms/platform/cTimer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace comms;

namespace {

double s_Clock = 1000.0;
bool s_Keys[512];

double Clock() { return s_Clock; }
bool Active() { return true; }
bool KeyDown(int Platform) { return Platform >= 0 && Platform < 512 && s_Keys[Platform]; }
// A US layout: letters by Shift, everything else by its code.
int Translate(int Platform, bool Shift, bool) {
    for (int c = cInput::A; c <= cInput::A + 25; c++) {
        if (cInput::ToPlatformCode(c) == Platform) {
            return (Shift ? 'A' : 'a') + c - cInput::A;
        }
    }
    return 1000 + Platform;
}

void Hold(int Code, bool Down) { s_Keys[cInput::ToPlatformCode(Code)] = Down; }

// One frame at time t (seconds): the clock, then the acquire; answers the characters queued.
std::vector<int> Frame(double t, std::vector<bool> *IsCode = nullptr) {
    s_Clock = 1000.0 + t;
    cTimer::Acquire();
    cInput::Acquire();
    std::vector<int> Chars;
    while (cInput::Event *Ev = cInput::GetEvent()) {
        if (Ev->Kind == cInput::KindChar) {
            Chars.push_back(Ev->Char);
            if (IsCode != nullptr) {
                IsCode->push_back(Ev->CharIsCode);
            }
        }
        delete Ev;
    }
    return Chars;
}

class Input : public ::testing::Test {
protected:
    void SetUp() override {
        for (bool &k : s_Keys) {
            k = false;
        }
        cInput_Platform::IsWindowActive = Active;
        cInput_Platform::IsPlatformKeyDown = KeyDown;
        cInput_Platform::TranslateKey = Translate;
        cTimer::SetClockSourceForTests(Clock);
        cTimer::Reset();
        s_Clock = 1000.0;
        cTimer::Acquire();
        Frame(0.0);
    }
    void TearDown() override {
        for (bool &k : s_Keys) {
            k = false;
        }
        Frame(100.0);
        cInput::FreeEvents();
        cTimer::SetClockSourceForTests(nullptr);
        cTimer::Reset();
    }
};

} // namespace

TEST(InputCodes, NamesRoundTripForEveryCode) {
    for (int c = 0; c < cInput::CodeCount; c++) {
        const cStr Name = cInput::ToString(c);
        ASSERT_FALSE(Name.IsEmpty()) << c;
        EXPECT_EQ(cInput::ToCode(Name.ToCharPtr()), c) << Name.ToCharPtr();
    }
    struct Row {
        int Code;
        const char *Name;
    } Rows[] = {{0, "Esc"}, {38, "\\"}, {51, "~"}, {92, "Decimal"}, {93, "LeftButton"}, {97, "WheelDown"},
                {98, "DpadUp"}, {116, "(A)"}, {121, "RightTrigger"}};
    for (const Row &r : Rows) {
        EXPECT_STREQ(cInput::ToString(r.Code).ToCharPtr(), r.Name);
    }
    EXPECT_EQ(cInput::ToCode("pageup"), 32);
    EXPECT_EQ(cInput::ToCode("NoSuchKey"), -1);
    EXPECT_TRUE(cInput::ToString(-1).IsEmpty());
    EXPECT_TRUE(cInput::ToString(122).IsEmpty());
    // Keyboard codes have distinct platform codes, the others none.
    for (int a = 0; a < cInput::KeyCount; a++) {
        ASSERT_GE(cInput::ToPlatformCode(a), 0);
        for (int b = a + 1; b < cInput::KeyCount; b++) {
            EXPECT_NE(cInput::ToPlatformCode(a), cInput::ToPlatformCode(b)) << a << " " << b;
        }
    }
    EXPECT_EQ(cInput::ToPlatformCode(93), -1);
}

TEST(InputQueue, RefusesBadCodesAndTracksTheLastEvent) {
    cInput::Init();
    auto *Bad = new cInput::Event;
    Bad->Kind = cInput::KindButton;
    Bad->Code = 200;
    EXPECT_FALSE(cInput::AddEvent(Bad));
    delete Bad;
    EXPECT_FALSE(cInput::AddEvent(nullptr));
    EXPECT_TRUE(cInput::GetEvents().IsEmpty());

    auto *Wheel = new cInput::Event;
    Wheel->Kind = cInput::KindButton;
    Wheel->Code = cInput::WheelUp;
    Wheel->Down = true;
    Wheel->WheelDelta = 3.0f;
    Wheel->MousePos = cVec2(5.0f, 6.0f);
    auto *First = new cInput::Event;
    First->Kind = cInput::KindMove;
    First->MouseDelta = cVec2(1.0f, -1.0f);
    ASSERT_TRUE(cInput::AddEvent(Wheel));
    ASSERT_TRUE(cInput::AddEvent(First, true));

    cInput::Event *Ev = cInput::GetEvent();
    EXPECT_EQ(Ev, First);
    EXPECT_EQ(cInput::GetMouseDelta().x, 1.0f);
    delete Ev;
    Ev = cInput::GetEvent();
    EXPECT_EQ(Ev, Wheel);
    EXPECT_EQ(cInput::GetWheelDelta(), 3.0f);
    EXPECT_EQ(cInput::GetMouseDelta().x, 0.0f);
    EXPECT_EQ(cInput::GetMousePosition().y, 6.0f);
    delete Ev;
    // An empty queue still resets the wheel.
    EXPECT_EQ(cInput::GetEvent(), nullptr);
    EXPECT_EQ(cInput::GetWheelDelta(), 0.0f);
}

// A whole Ctrl+Z can fall between two acquires: while its events are taken, Shift, Control
// and Alt read as the platform reported them with each event, not as the last poll saw them.
TEST_F(Input, TakenEventsCarryTheirModifiers) {
    struct Row {
        int Mods;
        bool Shift, Control, Alt;
    } Rows[] = {
        {cInput::ModControl, false, true, false},
        {cInput::ModShift | cInput::ModAlt, true, false, true},
        {0, false, false, false},
        // Unknown (a producer that does not know them): the acquired state stays.
        {-1, false, false, false},
    };
    Frame(1.0);
    for (const Row &r : Rows) {
        auto *Ev = new cInput::Event;
        Ev->Kind = cInput::KindButton;
        Ev->Code = cInput::A + 25;
        Ev->Down = true;
        Ev->Mods = r.Mods;
        ASSERT_TRUE(cInput::AddEvent(Ev));
        delete cInput::GetEvent();
        EXPECT_EQ(cInput::IsDown(cInput::Shift), r.Shift) << r.Mods;
        EXPECT_EQ(cInput::IsDown(cInput::Control), r.Control) << r.Mods;
        EXPECT_EQ(cInput::IsDown(cInput::Alt), r.Alt) << r.Mods;
    }
    // The next acquire reads the keyboard again.
    auto *Ev = new cInput::Event;
    Ev->Kind = cInput::KindButton;
    Ev->Code = cInput::A;
    Ev->Mods = cInput::ModControl;
    ASSERT_TRUE(cInput::AddEvent(Ev));
    delete cInput::GetEvent();
    Frame(2.0);
    EXPECT_FALSE(cInput::IsDown(cInput::Control));
}

TEST_F(Input, RepeatStaysInPhaseThroughSlowFrames) {
    Hold(cInput::A, true);
    EXPECT_EQ(Frame(1.0), std::vector<int>{'a'});
    EXPECT_TRUE(Frame(1.2).empty());  // before the delay
    EXPECT_EQ(Frame(1.41).size(), 1u); // due at 1.40, next at 1.44
    // A slow frame: the repeats due at 1.44, 1.48, 1.52, 1.56 and 1.60 all arrive.
    EXPECT_EQ(Frame(1.61), std::vector<int>(5, 'a'));
    EXPECT_EQ(Frame(1.645).size(), 1u); // still in phase: 1.64 was due
    EXPECT_TRUE(Frame(1.65).empty());
    Hold(cInput::A, false);
    EXPECT_TRUE(Frame(2.0).empty());
    Hold(cInput::A, true);
    EXPECT_TRUE(Frame(2.3).size() == 1u);
    Hold(cInput::A, false);
    Frame(2.4);
}

TEST_F(Input, CharacterRules) {
    std::vector<bool> IsCode;
    Hold(cInput::Shift, true);
    Hold(cInput::A, true);
    EXPECT_EQ(Frame(1.0), std::vector<int>{'A'});
    Hold(cInput::A, false);
    Hold(cInput::Shift, false);
    Frame(1.1);

    // Control makes the key report its code; releasing Control cancels the repeat.
    Hold(cInput::Control, true);
    Hold(cInput::A, true);
    EXPECT_EQ(Frame(2.0, &IsCode), std::vector<int>{cInput::A});
    EXPECT_TRUE(IsCode.at(0));
    Hold(cInput::Control, false);
    Frame(2.1);
    EXPECT_TRUE(Frame(3.0).empty());
    Hold(cInput::A, false);
    Frame(3.1);

    // Editing keys always report their code.
    IsCode.clear();
    Hold(cInput::BackSpace, true);
    EXPECT_EQ(Frame(4.0, &IsCode), std::vector<int>{cInput::BackSpace});
    EXPECT_TRUE(IsCode.at(0));
    Hold(cInput::BackSpace, false);
    Frame(4.1);

    // Two presses in one frame: only the lower code types.
    Hold(cInput::A + 1, true); // B
    Hold(cInput::A + 2, true); // C
    EXPECT_EQ(Frame(5.0), std::vector<int>{'b'});
}

TEST_F(Input, DownTimeOfButtons) {
    Frame(1.0);
    auto *Press = new cInput::Event;
    Press->Kind = cInput::KindButton;
    Press->Code = cInput::LeftButton;
    Press->Down = true;
    ASSERT_TRUE(cInput::AddEvent(Press));
    EXPECT_NEAR(cInput::GetDownTimeSec(cInput::LeftButton), 1.0f, 1e-4);
    Frame(3.5);
    auto *Release = new cInput::Event;
    Release->Kind = cInput::KindButton;
    Release->Code = cInput::LeftButton;
    ASSERT_TRUE(cInput::AddEvent(Release));
    EXPECT_NEAR(cInput::GetDownTimeSec(cInput::LeftButton), 2.5f, 1e-4);
    cInput::FreeEvents();
    EXPECT_EQ(cInput::GetDownTimeSec(500), 0.0f);
}

// A press and its release between two polls: a consumer that took the press holds the release
// back, and the button reads as held until the next frame, which hands out the release and what
// came after it. Each row is one batch of platform events; the columns are the frames that
// follow, written as the events they hand out ("L+" press, "L-" release, "m" a move) and the
// left button as IsDown reads it after them.
TEST_F(Input, AReleaseHeldBackWaitsForTheNextFrame) {
    static unsigned Polled = 0;
    const auto SavedButtons = cInput_Platform::GetMouseButtons;
    cInput_Platform::GetMouseButtons = [] { return Polled; };
    struct Step {
        std::string Taken;
        bool Left;
    };
    struct Row {
        const char *Why;
        std::string Batch;
        bool Hold;
        unsigned PolledAfter;
        std::vector<Step> Frames;
    } const Rows[] = {
        {"a click", "L+ L-", true, 0, {{"L+", true}, {"L-", false}}},
        {"a click, then a move", "L+ L- m", true, 0, {{"L+", true}, {"L- m", false}}},
        {"a click nobody holds", "L+ L-", false, 0, {{"L+ L-", false}}},
        {"a press still held", "m L+", true, 1, {{"m L+", true}, {"", true}}},
        {"two clicks", "L+ L- L+ L-", true, 0, {{"L+", true}, {"L- L+", true}, {"L-", false}}},
    };
    double t = 1.0;
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Polled = 0;
        Frame(t += 1.0);
        std::istringstream In(r.Batch);
        for (std::string w; In >> w;) {
            auto *Ev = new cInput::Event;
            Ev->Kind = w == "m" ? cInput::KindMove : cInput::KindButton;
            Ev->Code = w == "m" ? -1 : cInput::LeftButton;
            Ev->Down = w == "L+";
            ASSERT_TRUE(cInput::AddEvent(Ev));
        }
        Polled = r.PolledAfter;
        for (const Step &f : r.Frames) {
            s_Clock = 1000.0 + (t += 0.1);
            cTimer::Acquire();
            cInput::Acquire();
            std::string Taken;
            while (cInput::Event *Ev = cInput::GetEvent()) {
                const bool Press = Ev->Kind == cInput::KindButton && Ev->Down;
                Taken += Taken.empty() ? "" : " ";
                Taken += Ev->Kind == cInput::KindMove ? "m" : Press ? "L+" : "L-";
                delete Ev;
                if (Press && r.Hold) {
                    cInput::HoldRelease(cInput::LeftButton);
                }
            }
            EXPECT_EQ(Taken, f.Taken);
            EXPECT_EQ(cInput::IsDown(cInput::LeftButton), f.Left) << f.Taken;
        }
    }
    EXPECT_FALSE(cInput::HoldRelease(cInput::WheelUp));
    // Dropping the queue drops what waits for the next frame too.
    for (bool Down : {true, false}) {
        auto *Ev = new cInput::Event;
        Ev->Kind = cInput::KindButton;
        Ev->Code = cInput::LeftButton;
        Ev->Down = Down;
        ASSERT_TRUE(cInput::AddEvent(Ev));
    }
    delete cInput::GetEvent();
    EXPECT_TRUE(cInput::HoldRelease(cInput::LeftButton));
    cInput::FreeEvents();
    cInput::Acquire();
    EXPECT_TRUE(cInput::GetEvents().IsEmpty());
    cInput_Platform::GetMouseButtons = SavedButtons;
}

TEST(InputKeys, IsDownAcquireFromWorkerThreads) {
    s_Keys[cInput::ToPlatformCode(cInput::Esc)] = true;
    cInput_Platform::IsWindowActive = Active;
    cInput_Platform::IsPlatformKeyDown = KeyDown;
    bool Seen = false;
    std::thread Worker([&] { Seen = cInput::IsDownAcquire(cInput::Esc); });
    Worker.join();
    EXPECT_TRUE(Seen);
    EXPECT_FALSE(cInput::IsDownAcquire(cInput::LeftButton));
    s_Keys[cInput::ToPlatformCode(cInput::Esc)] = false;
}
