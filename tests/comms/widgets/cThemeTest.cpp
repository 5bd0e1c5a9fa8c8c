// The theme interface: the interpolator and its phases, the grow transforms, the tend rule,
// focus on hover, the creation of the two themes and the repeat timing shared with input.
#include "comms/core/cMath.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cTimer.h"
#include "comms/widgets/cInterpolateAccelDecelLinear.h"
#include "comms/widgets/cTheme.h"
#include "comms/widgets/cTheme_Fragile.h"
#include "comms/widgets/cTheme_WindowsStandard.h"
#include "comms/widgets/cWidgets.h"

#include "tests/comms/widgets/Probe.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace comms;

TEST(Interpolator, AcceleratesRunsAndDecelerates) {
    cInterpolateAccelDecelLinear<float> i;
    // Two ramps of 250 ms cover a distance of 1, so the peak speed is 4 per second and the
    // acceleration 16 per second squared. At 125 ms that gives 0.5 * 16 * 0.125 * 0.125 = 0.125.
    // The last row goes back in time after the end, so the phase must be chosen anew from the time
    // asked for.
    i.Init(0.0f, 250.0f, 250.0f, 500.0f, 0.0f, 1.0f);
    struct Row {
        float Time;
        float Value;
    } Rows[] = {{-50.0f, 0.0f}, {0.0f, 0.0f}, {125.0f, 0.125f}, {250.0f, 0.5f}, {375.0f, 0.875f},
                {500.0f, 1.0f}, {900.0f, 1.0f}, {125.0f, 0.125f}};
    for (const Row &r : Rows) {
        EXPECT_NEAR(i.GetCurrentValue(r.Time), r.Value, 1e-6f) << "at " << r.Time << " ms";
    }
    EXPECT_EQ(i.GetCurrentValue(500.0f), 1.0f) << "exactly the end value";

    // With a linear stretch: 100 ms up, 200 ms at speed, 100 ms down, from 2 to 5.
    i.Init(1000.0f, 100.0f, 100.0f, 400.0f, 2.0f, 5.0f);
    // The ramps count half, so the distance of 3 is covered in an effective 50 + 200 + 50 = 300
    // ms, or 0.01 per ms at full speed. The first ramp adds 0.5, giving 2.5 at 1100, and the next
    // 100 ms add 1, giving 3.5 at 1200.
    EXPECT_EQ(i.LinearTime, 200.0f);
    EXPECT_NEAR(i.GetCurrentValue(1100.0f), 2.5f, 1e-5f);
    EXPECT_NEAR(i.GetCurrentValue(1200.0f), 3.5f, 1e-5f);
    EXPECT_NEAR(i.GetCurrentValue(1400.0f), 5.0f, 1e-5f);
}

TEST(Interpolator, ShortTotalsShrinkBothRamps) {
    cInterpolateAccelDecelLinear<float> i;
    // The ramps ask for 400 ms but only 200 are given, so both are halved. Their ratio of 3 to 1
    // stays and nothing is left for the linear stretch.
    i.Init(0.0f, 300.0f, 100.0f, 200.0f, 0.0f, 1.0f);
    EXPECT_EQ(i.AccelTime, 150.0f);
    EXPECT_EQ(i.DecelTime, 50.0f);
    EXPECT_EQ(i.LinearTime, 0.0f);
    EXPECT_NEAR(i.GetCurrentValue(200.0f), 1.0f, 1e-6f);
}

TEST(Interpolator, NoTotalKeepsThePhase) {
    cInterpolateAccelDecelLinear<float> i;
    i.Init(0.0f, 250.0f, 250.0f, 500.0f, 0.0f, 1.0f);
    // 300 ms lies beyond the first ramp of 250 ms, so the phase to be kept is one from the middle
    // of a run.
    i.SetPhase(300.0f);
    // This must be a copy, because Init works on the same object in place.
    const cExtrapolate<float> Before = i.Extrapolate;
    for (float Total : {0.0f, -10.0f}) {
        i.Init(40.0f, 10.0f, 20.0f, Total, 7.0f, 9.0f);
        EXPECT_EQ(i.Extrapolate.Type, Before.Type) << Total;
        EXPECT_EQ(i.Extrapolate.StartTime, Before.StartTime) << Total;
        EXPECT_EQ(i.Extrapolate.Base, Before.Base) << Total;
        EXPECT_EQ(i.Extrapolate.Accel, Before.Accel) << Total;
        EXPECT_EQ(i.StartTime, 40.0f) << "times and values are stored";
        EXPECT_EQ(i.To, 9.0f);
    }
}

TEST(Interpolator, ClearedIsZeroAtAnyTime) {
    cInterpolateAccelDecelLinear<float> i;
    i.Init(0.0f, 250.0f, 250.0f, 500.0f, 3.0f, 4.0f);
    // Init gave the values 3 and 4, so a zero at each time below shows that neither survives
    // Clear.
    i.Clear();
    EXPECT_EQ(i.Extrapolate.Type, cExtrapolate<float>::Constant);
    EXPECT_EQ(i.Extrapolate.LastTime, -1.0f);
    for (float t : {-5.0f, 0.0f, 100.0f, 1e6f}) {
        EXPECT_EQ(i.GetCurrentValue(t), 0.0f) << t;
    }
}

TEST(Extrapolate, EachTypeAtItsStartAndEnd) {
    // The cosine and sine rows end on this factor, the root of one half: 1 + 2 + 0.5 * 0.7071 * 4
    // is about 4.414.
    const float RootHalf = std::sqrt(0.5f);
    // Base 1, speed 2, accel 4 over 500 ms from time 100.
    struct Row {
        int Type;
        float End;
    } Rows[] = {
        {cExtrapolate<float>::Constant, 1.0f + 0.5f * 2.0f},
        {cExtrapolate<float>::Linear, 1.0f + 0.5f * (2.0f + 4.0f)},
        {cExtrapolate<float>::Accelerate, 1.0f + 2.0f + 0.5f * 0.5f * 4.0f},
        {cExtrapolate<float>::Decelerate, 1.0f + 2.0f + 0.5f * 0.5f * 4.0f},
        {cExtrapolate<float>::Cosine, 1.0f + 2.0f + 500.0f * 1.0f / 1000.0f * RootHalf * 4.0f},
        {cExtrapolate<float>::Sine, 1.0f + 2.0f + 500.0f * 1.0f / 1000.0f * RootHalf * 4.0f},
    };
    for (const Row &r : Rows) {
        cExtrapolate<float> e;
        e.Type = r.Type;
        e.StartTime = 100.0f;
        e.Duration = 500.0f;
        e.Base = 1.0f;
        e.Speed = 2.0f;
        e.Accel = 4.0f;
        EXPECT_NEAR(e.GetCurrentValue(50.0f), 1.0f, 1e-6f) << "before the start, type " << r.Type;
        EXPECT_NEAR(e.GetCurrentValue(100.0f), 1.0f, 1e-6f) << "type " << r.Type;
        EXPECT_NEAR(e.GetCurrentValue(600.0f), r.End, 1e-5f) << "type " << r.Type;
        EXPECT_NEAR(e.GetCurrentValue(5000.0f), r.End, 1e-5f) << "held after the end, type " << r.Type;
        e.Duration = 0.0f;
        // The object has already been evaluated, so the last time is put back to the -1 that Clear
        // leaves before the changed duration is tried.
        e.LastTime = -1.0f;
        // Only the types numbered from Accelerate up are held to this rule: without a duration
        // they stay at Base, even 200 ms after the start.
        if (r.Type >= cExtrapolate<float>::Accelerate) {
            EXPECT_EQ(e.GetCurrentValue(300.0f), 1.0f) << "no duration, type " << r.Type;
        }
    }
}

TEST(Extrapolate, UnclampedRunsOnAndUnknownTypesKeepTheLastValue) {
    cExtrapolate<float> e;
    // NoClamp is a flag added to the type. Clamped to its 100 ms the value would stop at 0.2;
    // without the clamp a full second at speed 2 gives 2.
    e.Type = cExtrapolate<float>::Constant | cExtrapolate<float>::NoClamp;
    e.Duration = 100.0f;
    e.Speed = 2.0f;
    EXPECT_NEAR(e.GetCurrentValue(1000.0f), 2.0f, 1e-6f);
    // 3 matches no type, so the value stays at 2 while LastTime still moves on to the time asked
    // for.
    e.Type = 3;
    EXPECT_EQ(e.GetCurrentValue(2000.0f), 2.0f);
    EXPECT_EQ(e.LastTime, 2000.0f);
}

TEST(Theme, ScaleTransformsAboutTheCentre) {
    cTheme_WindowsStandard Theme;
    // The hot matrix depends on HotGrow and not on the row: 5 on each side of a width of 100 is a
    // factor of 1.1, whatever Grow is.
    Theme.HotGrow = 5.0f;
    const cRect r(0.0f, 0.0f, 100.0f, 20.0f);
    // Grow is the amount added at each side of the width, and the height follows by the same
    // factor. For 10 that is 120 / 100 = 1.2, so the height of 20 becomes 24, from -2 to 22.
    struct Row {
        float Grow;
        cRect Grown; // the rectangle mapped through the grown matrix
    } Rows[] = {
        {0.0f, cRect(0.0f, 0.0f, 100.0f, 20.0f)},
        {10.0f, cRect(-10.0f, -2.0f, 110.0f, 22.0f)}, // by 1.2 about (50, 10)
        {-25.0f, cRect(25.0f, 5.0f, 75.0f, 15.0f)},   // by 0.5
    };
    for (const Row &w : Rows) {
        cMat4 Grown, Hot;
        Theme.ScaleTransforms(r, w.Grow, &Grown, &Hot);
        // Transform changes the rectangle in place, so each matrix gets its own copy of r.
        cRect g = r;
        g.Transform(Grown);
        EXPECT_NEAR(g.Left, w.Grown.Left, 1e-4f) << w.Grow;
        EXPECT_NEAR(g.Top, w.Grown.Top, 1e-4f) << w.Grow;
        EXPECT_NEAR(g.Right, w.Grown.Right, 1e-4f) << w.Grow;
        EXPECT_NEAR(g.Bottom, w.Grown.Bottom, 1e-4f) << w.Grow;
        cRect h = r;
        h.Transform(Hot);
        EXPECT_NEAR(h.Left, -5.0f, 1e-4f) << "hot: by 1.1";
        EXPECT_NEAR(h.Bottom, 21.0f, 1e-4f);
    }
    cMat4 Only;
    // Either output may be null, and so may both.
    Theme.ScaleTransforms(r, 10.0f, &Only, nullptr);
    Theme.ScaleTransforms(r, 10.0f, nullptr, nullptr);
    // A rectangle without extent gets no scaling (and no division by zero).
    for (const cRect &Flat : {cRect(5.0f, 5.0f, 5.0f, 5.0f), cRect::Empty}) {
        cMat4 g, h;
        Theme.ScaleTransforms(Flat, 10.0f, &g, &h);
        EXPECT_TRUE(g == cMat4::Identity);
        EXPECT_TRUE(h == cMat4::Identity);
    }
}

TEST(Theme, TendRule) {
    // An infinite rate times a frame time of zero is NaN, not a large step, so the jump to the
    // target must not depend on that product.
    const float Inf = cMath::Infinity;
    struct Row {
        float Value, Target, Rate, FrameSec, Expected;
        const char *Why;
    } Rows[] = {
        {0.0f, 1.0f, 5.0f, 0.1f, 0.5f, "a step of rate times frame time"},
        {1.0f, 0.0f, 4.0f, 0.125f, 0.5f, "downward too"},
        {0.0f, 1.0f, 5.0f, 0.5f, 1.0f, "never past the target"},
        {0.9f, 0.0f, 12.0f, 1.0f, 0.0f, "never past the target downward"},
        {0.3f, 0.3f, 5.0f, 0.1f, 0.3f, "at the target"},
        {0.2f, 1.0f, 0.0f, 0.1f, 0.2f, "no rate, no motion"},
        {0.2f, 1.0f, 5.0f, 0.0f, 0.2f, "no time, no motion"},
        {0.2f, 1.0f, Inf, 0.016f, 1.0f, "the flat theme's rate jumps"},
        {0.2f, 1.0f, Inf, 0.0f, 1.0f, "and jumps also while the clock stands"},
        {1.0f, 0.0f, Inf, 0.0f, 0.0f, "both ways"},
    };
    // A finite rate moves by at most Rate * FrameSec and stops at the target: 0.9 - 12 * 1 would
    // be far below 0 and gives 0.
    for (const Row &r : Rows) {
        EXPECT_FLOAT_EQ(cTheme::MoveTend(r.Value, r.Target, r.Rate, r.FrameSec), r.Expected) << r.Why;
    }
}

namespace {
// The clock and key hooks are plain functions without an object to carry state, so what they
// report is kept in these variables.
double s_Clock = 100.0;
double Clock() { return s_Clock; }
bool s_KeyHeld = false;
bool Active() { return true; }
// Only A can be down; every other key reads as up, so the counted chars come from one key.
bool KeyDown(int Platform) { return s_KeyHeld && Platform == cInput::ToPlatformCode(cInput::A); }
int Translate(int, bool, bool) { return 'a'; }

// Chars queued by one acquire at time t.
int CharsAt(double t) {
    s_Clock = 100.0 + t;
    // The timer takes the new time first, so that the input reads its repeats against it.
    cTimer::Acquire();
    cInput::Acquire();
    int n = 0;
    // Empties the whole queue, so nothing is left to be counted by the next call. The events
    // belong to the caller, which deletes the other kinds as well.
    while (cInput::Event *Ev = cInput::GetEvent()) {
        n += Ev->Kind == cInput::KindChar;
        delete Ev;
    }
    return n;
}
} // namespace

TEST(Theme, TendFollowsTheFrameClock) {
    cTimer::SetClockSourceForTests(Clock);
    cTimer::Reset();
    s_Clock = 100.0;
    // A frame's length is the difference between two acquires, so the first only sets the starting
    // point. The second makes the frame 0.25 s long, and a rate of 2 then moves the value by 0.5.
    cTimer::Acquire();
    s_Clock = 100.25;
    cTimer::Acquire();
    float Value = 0.0f;
    cTheme::MoveTend(&Value, 1.0f, 2.0f);
    EXPECT_FLOAT_EQ(Value, 0.5f);
    // The timer is shared by the whole process, so the real clock is put back for the tests that
    // follow.
    cTimer::SetClockSourceForTests(nullptr);
    cTimer::Reset();
}

TEST(Theme, RepeatTimingIsTheInputQueues) {
    // Copies of the values, since the loop below overwrites the shared variables; they are
    // restored at the end.
    const float Delay = cTheme::CharRepeatDelaySec, Rate = cTheme::CharRepeatRateSec;
    // Comparing addresses shows that both names stand for one variable, so setting the theme's
    // delay below also sets the input queue's.
    EXPECT_EQ(&cTheme::CharRepeatDelaySec, &cInput::CharRepeatDelaySec);
    EXPECT_EQ(&cTheme::GamepadRepeatRateSec, &cInput::GamepadRepeatRateSec);
    EXPECT_FLOAT_EQ(cTheme::CharRepeatDelaySec, 0.4f);
    EXPECT_FLOAT_EQ(cTheme::CharRepeatRateSec, 0.04f);
    EXPECT_FLOAT_EQ(cTheme::GamepadRepeatDelaySec, 0.3f);
    EXPECT_FLOAT_EQ(cTheme::GamepadRepeatRateSec, 0.12f);
    EXPECT_FLOAT_EQ(cTheme::ToolTipDelaySec, 0.5f);

    cInput_Platform::IsWindowActive = Active;
    cInput_Platform::IsPlatformKeyDown = KeyDown;
    cInput_Platform::TranslateKey = Translate;
    cTimer::SetClockSourceForTests(Clock);
    // The key is seen down at 0.001 and the count is taken 0.25 s later. A delay of 0.1 repeats at
    // 0.1 and 0.2, which makes 2; a delay of 0.02 repeats at 0.02, 0.12 and 0.22, which makes 3.
    struct Row {
        float Delay;
        int Repeats; // by 0.25 s after the press, at 0.1 s a repeat
    } Rows[] = {{0.4f, 0}, {0.2f, 1}, {0.1f, 2}, {0.02f, 3}};
    for (const Row &r : Rows) {
        // Each row turns the clock back from 100.3 to 100.0, so the timer has to start afresh.
        cTimer::Reset();
        cTheme::CharRepeatDelaySec = r.Delay;
        cTheme::CharRepeatRateSec = 0.1f;
        s_KeyHeld = false;
        // One acquire with the key up, so that the next one sees a press.
        CharsAt(0.0);
        s_KeyHeld = true;
        EXPECT_EQ(CharsAt(0.001), 1) << "the press";
        EXPECT_EQ(CharsAt(0.251), r.Repeats) << "delay " << r.Delay;
        s_KeyHeld = false;
        // Lets the key go and discards what is still queued before the next row.
        CharsAt(0.3);
    }
    cTheme::CharRepeatDelaySec = Delay;
    cTheme::CharRepeatRateSec = Rate;
    cTimer::SetClockSourceForTests(nullptr);
    cTimer::Reset();
}

TEST(Theme, InitMakesEachThemeOnce) {
    // Themes made here, outside the program, look their fonts up before any font is loaded:
    // they must not stay for a program started later in this process.
    const bool Fresh = cTheme::Fragile == nullptr && cTheme::WindowsStandard == nullptr;
    cTheme::Init();
    cTheme *Fragile = cTheme::Fragile, *Standard = cTheme::WindowsStandard;
    ASSERT_NE(Fragile, nullptr);
    ASSERT_NE(Standard, nullptr);
    EXPECT_NE(Fragile, Standard);
    EXPECT_NE(dynamic_cast<cTheme_Fragile *>(Fragile), nullptr);
    EXPECT_NE(dynamic_cast<cTheme_WindowsStandard *>(Standard), nullptr);
    // A second call must keep the existing objects, as other code may already hold these pointers.
    cTheme::Init();
    EXPECT_EQ(cTheme::Fragile, Fragile);
    EXPECT_EQ(cTheme::WindowsStandard, Standard);

    // Values both themes leave at the base.
    for (const cTheme *t : {Fragile, Standard}) {
        EXPECT_EQ(t->CaretBlinkSec, 0.5f);
        EXPECT_EQ(t->Slider_Steps, 20.0f);
        EXPECT_EQ(t->Slider_IntSteps, 20);
    }
    if (Fresh) {
        // The casts name the concrete class, so its own destructor runs. Themes that existed
        // before this test are left alone.
        delete static_cast<cTheme_Fragile *>(Fragile);
        delete static_cast<cTheme_WindowsStandard *>(Standard);
        // Cleared so that no pointer to a deleted theme remains.
        cTheme::Fragile = cTheme::WindowsStandard = nullptr;
    }
}

TEST(Theme, FocusOnHoverRule) {
    cTheme_Fragile Theme;
    widgettest::ResetHost();
    auto *Holder = new widgettest::Probe("holder");
    cWidgets::AddWidget(Holder, 0);
    // The first row meets every condition, and each later row breaks exactly one of them, so a
    // failure names the condition at fault.
    struct Row {
        bool Enabled, Hot, HasFocus, ParentActive, Captured, Takes;
    } Rows[] = {
        {true, true, false, true, false, true},
        {false, true, false, true, false, false}, // the theme does not want it
        {true, false, false, true, false, false}, // not hot
        {true, true, true, true, false, false},   // already focused
        {true, true, false, false, false, false}, // the form is not active
        {true, true, false, true, true, false},   // a widget holds the capture
    };
    for (const Row &r : Rows) {
        Theme.FocusOnHover = r.Enabled;
        // The capture is state of the host and not an argument of the rule, so each row has to set
        // it or release it.
        r.Captured ? cWidgets::SetCapture(Holder) : cWidgets::ReleaseCapture();
        EXPECT_EQ(Theme.TakesFocusOnHover(r.Hot, r.HasFocus, r.ParentActive), r.Takes)
            << r.Enabled << r.Hot << r.HasFocus << r.ParentActive << r.Captured;
    }
    // The last row leaves Holder with the capture, so the host is reset for the tests that follow.
    widgettest::ResetHost();
}
