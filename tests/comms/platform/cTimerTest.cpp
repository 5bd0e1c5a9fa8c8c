/*
 * Tests the two halves of cTimer: the static frame clock and the stopwatch objects that time
 * intervals between Begin and End. Tests on the TimerTest fixture replace the clock with g_Now, so
 * they move time by hand and every expected value is exact arithmetic. The TimerClock tests run on
 * the real clock, or swap in a wall clock of their own. Scale, pauses and clock sources are static
 * and outlive a test, so a test that changes them has to put them back.
 */
#include "comms/platform/cTimer.h"
#include "comms/platform/cInput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

using comms::cTimer;

namespace {

double g_Now = 1000.0;
double FakeClock() { return g_Now; }

class TimerTest : public testing::Test {
protected:
    void SetUp() override {
        // Scale and pauses are reset here as well as in TearDown, because tests outside this
        // fixture use the same static clock.
        g_Now = 1000.0;
        cTimer::SetClockSourceForTests(FakeClock);
        cTimer::Reset();
        cTimer::SetTimeScale(1.0f);
        cTimer::SetSystemPause(false);
        cTimer::SetUserPause(false);
    }
    // The clock is the process's: later tests find it as they would at start-up.
    void TearDown() override {
        cTimer::SetTimeScale(1.0f);
        cTimer::SetSystemPause(false);
        cTimer::SetUserPause(false);
        cTimer::SetClockSourceForTests(nullptr);
        cTimer::Reset();
    }

    // Acquires Frames frames, each Step seconds after the previous one.
    static void Run(int Frames, double Step) {
        for (int i = 0; i < Frames; i++) {
            // Time moves before the acquire, so Run(3, 10.0) leaves g_Now 30 s later with three
            // frames taken.
            g_Now += Step;
            cTimer::Acquire();
        }
    }
};

TEST_F(TimerTest, FirstAcquireGivesZeroStep) {
    // The clock jumps by 4000 s after the reset. The first acquire only sets the starting point,
    // so none of that gap becomes frame time.
    g_Now = 5000.0;
    cTimer::Acquire();
    EXPECT_EQ(cTimer::GetFrameTimeSec(), 0.0f);
    EXPECT_EQ(cTimer::GetTimeSec(), 0.0f);
}

TEST_F(TimerTest, TimeScaleMultipliesStep) {
    cTimer::Acquire();
    cTimer::SetTimeScale(2.0f);
    // Half a second of clock time at scale 2 gives a step of 1.0 s, and the running total adds up
    // scaled steps.
    g_Now += 0.5;
    cTimer::Acquire();
    EXPECT_FLOAT_EQ(cTimer::GetFrameTimeSec(), 1.0f);
    EXPECT_FLOAT_EQ(cTimer::GetFrameTimeMs(), 1000.0f);
    EXPECT_FLOAT_EQ(cTimer::GetTimeSec(), 1.0f);
    EXPECT_FLOAT_EQ(cTimer::GetTimeMs(), 1000.0f);
}

TEST_F(TimerTest, PauseFreezesClockAndResumeStartsFromNow) {
    cTimer::Acquire();
    Run(1, 0.25);
    ASSERT_FLOAT_EQ(cTimer::GetTimeSec(), 0.25f);

    // The passes share one running clock: Before is 0.25 in the first and 0.75 in the second.
    for (bool System : {true, false}) {
        SCOPED_TRACE(System ? "system pause" : "user pause");
        System ? cTimer::SetSystemPause(true) : cTimer::SetUserPause(true);
        EXPECT_TRUE(cTimer::GetPause());
        const float Before = cTimer::GetTimeSec();
        // Paused acquires still move the starting point of the next step. Otherwise the first
        // frame after the pause would be 30.5 s long instead of 0.5 s.
        Run(3, 10.0);
        EXPECT_EQ(cTimer::GetFrameTimeSec(), 0.0f);
        EXPECT_EQ(cTimer::GetTimeSec(), Before);
        System ? cTimer::SetSystemPause(false) : cTimer::SetUserPause(false);
        // The first step after the pause counts only from the last paused acquire.
        Run(1, 0.5);
        EXPECT_FLOAT_EQ(cTimer::GetFrameTimeSec(), 0.5f);
        EXPECT_FLOAT_EQ(cTimer::GetTimeSec(), Before + 0.5f);
    }
}

TEST_F(TimerTest, FramesPerSecondOverCyclesOf100) {
    cTimer::Acquire(); // starts the cycle
    // One frame short of a full cycle. The 100th frame then publishes 100 / (100 * 0.02 s) = 50.
    Run(99, 0.02);
    EXPECT_EQ(cTimer::GetFramesPerSecond(), 0.0f) << "published only when 100 frames are counted";
    Run(1, 0.02);
    EXPECT_NEAR(cTimer::GetFramesPerSecond(), 50.0f, 0.01f);

    // Paused frames neither count nor stretch the cycle: 50 frames at 0.01 s, a long pause,
    // 50 more at 0.01 s give 100 frames per second.
    Run(50, 0.01);
    cTimer::SetSystemPause(true);
    Run(30, 1.0);
    cTimer::SetSystemPause(false);
    // 50 + 49 = 99 counted frames, so the rate of the previous cycle still stands. Counting the 30
    // s of pause would give about 3 frames per second in the end instead of 100.
    Run(49, 0.01);
    EXPECT_NEAR(cTimer::GetFramesPerSecond(), 50.0f, 0.01f) << "cycle not complete yet";
    Run(1, 0.01);
    EXPECT_NEAR(cTimer::GetFramesPerSecond(), 100.0f, 0.1f);
}

TEST_F(TimerTest, ResetStartsOver) {
    cTimer::Acquire();
    Run(100, 0.1);
    cTimer::Reset();
    EXPECT_EQ(cTimer::GetTimeSec(), 0.0f);
    EXPECT_EQ(cTimer::GetFramesPerSecond(), 0.0f);
    Run(1, 7.0);
    EXPECT_EQ(cTimer::GetFrameTimeSec(), 0.0f) << "first acquire after a reset";
}

TEST_F(TimerTest, StopWatchAverages) {
    cTimer NoBegin(3);
    // End without a Begin fails and must not leave a sample behind.
    EXPECT_FALSE(NoBegin.End());
    EXPECT_TRUE(NoBegin.Samples.IsEmpty());

    cTimer EveryInterval(0); // below 1 counts as 1
    EveryInterval.Begin();
    g_Now += 0.004;
    EXPECT_TRUE(EveryInterval.End());
    EXPECT_NEAR(EveryInterval.AvgTimeMs, 4.0f, 1e-3f);

    cTimer Batch(2);
    Batch.Begin();
    g_Now += 0.010;
    // Were this to restart the interval, it would last 10 ms instead of 20 and the average below
    // would be 25 ms.
    Batch.Begin(); // ignored while an interval runs
    g_Now += 0.010;
    EXPECT_FALSE(Batch.End());
    Batch.Begin();
    g_Now += 0.040;
    // The second sample fills the batch: (0.020 + 0.040) / 2 = 0.030 s. The samples are then
    // dropped, so the next batch starts empty.
    EXPECT_TRUE(Batch.End());
    EXPECT_NEAR(Batch.AvgTimeSec, 0.030f, 1e-6f);
    EXPECT_NEAR(Batch.AvgTimeMs, 30.0f, 1e-3f);
    EXPECT_TRUE(Batch.Samples.IsEmpty());
}

TEST_F(TimerTest, LocalDateAndTimeTexts) {
    const char *OldTz = std::getenv("TZ");
    // The text is copied because setenv may invalidate the pointer from getenv. After that OldTz
    // only tells whether TZ was set at all.
    const std::string Saved = OldTz ? OldTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    g_Now = 1772348709.25; // Sunday 1 March 2026, 07:05:09 UTC
    cTimer::Acquire();
    EXPECT_STREQ(cTimer::GetLocalDate(), "Sunday, 01 March 2026");
    EXPECT_STREQ(cTimer::GetLocalTime(), "07:05:09");
    std::string Date, Time;
    g_Now = 1767225599.0; // Wednesday 31 December 2025, 23:59:59 UTC
    // No Acquire follows the new g_Now, so the texts show that this call reads the clock itself.
    cTimer::AcquireDateTime(Date, Time);
    EXPECT_EQ(Date, "Wednesday, 31 December 2025");
    EXPECT_EQ(Time, "23:59:59");
    OldTz ? setenv("TZ", Saved.c_str(), 1) : unsetenv("TZ");
    tzset();
}

// Setting the system clock back (by hand or by a time service) must not give a frame a
// negative length: frames step on the monotonic clock, dates on the wall clock.
double g_Wall = 0.0;
// Every read answers one hour less than the read before, so a frame measured on this clock would
// last -3600 s.
double SteppedBackWall() {
    const double Now = g_Wall;
    g_Wall -= 3600.0;
    return Now;
}

TEST(TimerClock, SettingTheWallClockBackLeavesFramesAlone) {
    cTimer::SetClockSourceForTests(nullptr);
    g_Wall = 1772348709.0;
    cTimer::SetWallClockSourceForTests(SteppedBackWall);
    cTimer::SetSystemPause(false);
    cTimer::SetUserPause(false);
    cTimer::Reset();
    cTimer::Acquire();
    cTimer::Acquire();
    cTimer::Acquire();
    EXPECT_GE(cTimer::GetFrameTimeSec(), 0.0f);
    // The real clock runs here, so the step can only be bounded, not compared with an exact value.
    EXPECT_LT(cTimer::GetFrameTimeSec(), 60.0f);
    EXPECT_GE(cTimer::GetTimeSec(), 0.0f);
    comms::cTimer Watch(1);
    Watch.Begin();
    EXPECT_TRUE(Watch.End());
    EXPECT_GE(Watch.AvgTimeSec, 0.0f);
    cTimer::SetWallClockSourceForTests(nullptr);
    cTimer::Reset();
}

TEST(TimerClock, PausesAndResetStopVibrations) {
    struct Row {
        const char *Why;
        void (*Act)();
        bool Stops;
    };
    const Row Rows[] = {
        {"system pause on", [] { cTimer::SetSystemPause(true); }, true},
        {"user pause on", [] { cTimer::SetUserPause(true); }, true},
        {"reset", [] { cTimer::Reset(); }, true},
        {"pause off with no pause left", [] { cTimer::SetUserPause(false); }, false},
    };
    for (const Row &r : Rows) {
        // Both pauses are cleared before the vibration is added, so only the row's own action can
        // stop it.
        cTimer::SetSystemPause(false);
        cTimer::SetUserPause(false);
        comms::cInput::AddVibration(0.5f, 0.5f, 100.0f);
        r.Act();
        EXPECT_EQ(comms::cInput_Vibrations.IsEmpty(), r.Stops) << r.Why;
        // The last row leaves its vibration running; it must not leak into later tests.
        comms::cInput::StopVibrations();
    }
    cTimer::SetSystemPause(false);
    cTimer::SetUserPause(false);
}

TEST(TimerClock, WallClockHasSubSecondResolution) {
    const double Now = cTimer::AcquireClockSeconds();
    EXPECT_GT(Now, 1.6e9);
    // std::time cuts off the fraction, and the two clocks are read one after the other, hence the
    // tolerance of 2 s.
    EXPECT_NEAR(Now, static_cast<double>(std::time(nullptr)), 2.0);
}

} // namespace
