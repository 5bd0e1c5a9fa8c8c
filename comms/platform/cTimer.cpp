/*
 * Keeps the application clock in file-level variables and implements the stop-watch objects.
 * Acquire reads the frame clock, turns the distance from the previous reading into a scaled step,
 * adds it to the running time and then updates the frame-rate cycle. The getters just return what
 * it stored. Dates come from a separate wall clock, so setting the system time does not disturb
 * frame steps. Pausing and resetting also stop the input vibrations.
 */
#include "comms/platform/cTimer.h"

#include "comms/platform/cInput.h"

#include <cstdio>
#include <ctime>
#include <sys/time.h>

namespace comms {

float cTimer_TimeScale = 1.0f;
bool cTimer_UserPause = false;
bool cTimer_SystemPause = false;
// 0 until the first acquire.
double cTimer_ClockTimeSecPreviousQuery = 0.0;
// The running total is kept in double; the float times are derived from it at each acquire, so
// their rounding errors do not add up.
double cTimer_DoubleTimeSec = 0.0;
float cTimer_TimeSec = 0.0f;
float cTimer_TimeMs = 0.0f;
float cTimer_FrameTimeSec = 0.0f;
float cTimer_FrameTimeMs = 0.0f;
float cTimer_FramesPerSecond = 0.0f;
// -1 while no cycle has started.
int cTimer_FpsCycleFrame = -1;
// The cycle times are raw frame-clock readings, so the time scale has no effect on the frame rate.
double cTimer_FpsCycleStartTimeSec = 0.0;
double cTimer_FpsCyclePrevTimeSec = 0.0;
std::string cTimer_LocalDate;
std::string cTimer_LocalTime;

namespace {

constexpr int FpsCycleFrames = 100;

double SystemClock() {
    timeval Now;
    gettimeofday(&Now, nullptr);
    return static_cast<double>(Now.tv_sec) + static_cast<double>(Now.tv_usec) * 0.000001;
}

// Frame steps, frames per second and stop-watches: a clock the user or NTP cannot set back.
double MonotonicClock() {
    timespec Now;
    clock_gettime(CLOCK_MONOTONIC, &Now);
    return static_cast<double>(Now.tv_sec) + static_cast<double>(Now.tv_nsec) * 1e-9;
}

double (*WallSource)() = SystemClock;
double (*FrameSource)() = MonotonicClock;

} // namespace

double cTimer::AcquireClockSeconds() { return WallSource(); }

void cTimer::SetClockSourceForTests(double (*Source)()) {
    // One test source drives both clocks, while null gives each its own default back.
    WallSource = Source ? Source : SystemClock;
    FrameSource = Source ? Source : MonotonicClock;
}

void cTimer::SetWallClockSourceForTests(double (*Source)()) { WallSource = Source ? Source : SystemClock; }

void cTimer::AcquireDateTime(std::string &Date, std::string &Time) {
    static const char *const Weekdays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                           "Friday", "Saturday", "Sunday"};
    static const char *const Months[] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
    const time_t Now = static_cast<time_t>(AcquireClockSeconds());
    tm Local;
    // When the time cannot be converted, both strings are left empty.
    if (localtime_r(&Now, &Local) == nullptr) {
        Date.clear();
        Time.clear();
        return;
    }
    // The platform counts weekdays from Sunday.
    const char *Weekday = Weekdays[(Local.tm_wday + 6) % 7];
    char Text[64];
    // The day is printed as tens and units, so 7 becomes "07". The platform counts years from
    // 1900, so 126 prints as 2026.
    std::snprintf(Text, sizeof(Text), "%s, %d%d %s %d", Weekday, Local.tm_mday / 10, Local.tm_mday % 10,
                  Months[Local.tm_mon % 12], Local.tm_year + 1900);
    Date = Text;
    std::snprintf(Text, sizeof(Text), "%02d:%02d:%02d", Local.tm_hour, Local.tm_min, Local.tm_sec);
    Time = Text;
}

const char *cTimer::GetLocalDate() { return cTimer_LocalDate.c_str(); }
const char *cTimer::GetLocalTime() { return cTimer_LocalTime.c_str(); }

void cTimer::Acquire() {
    AcquireDateTime(cTimer_LocalDate, cTimer_LocalTime);
    const double Now = FrameSource();
    const bool Paused = GetPause();
    // Moving the previous reading up to Now makes the step 0. Without this the first acquire would
    // jump by the whole clock value, and the first one after a pause by the paused stretch.
    if (cTimer_ClockTimeSecPreviousQuery == 0.0 || Paused) {
        cTimer_ClockTimeSecPreviousQuery = Now;
    }
    // A scale of 0.5 turns 0.02 s of real time into a step of 0.01 s.
    const double Step = (Now - cTimer_ClockTimeSecPreviousQuery) * cTimer_TimeScale;
    cTimer_ClockTimeSecPreviousQuery = Now;

    cTimer_FrameTimeSec = static_cast<float>(Step);
    cTimer_FrameTimeMs = static_cast<float>(Step * 1000.0);
    cTimer_DoubleTimeSec += Step;
    cTimer_TimeSec = static_cast<float>(cTimer_DoubleTimeSec);
    cTimer_TimeMs = static_cast<float>(cTimer_DoubleTimeSec * 1000.0);

    // The first acquire just marks the start of the cycle and is not counted, so 100 counted
    // frames span 100 intervals.
    if (cTimer_FpsCycleFrame == -1) {
        cTimer_FpsCycleStartTimeSec = Now;
        cTimer_FpsCyclePrevTimeSec = Now;
        cTimer_FpsCycleFrame = 0;
    } else if (Paused) {
        // Keep the time already counted in this cycle, skip the paused stretch.
        cTimer_FpsCycleStartTimeSec = Now - (cTimer_FpsCyclePrevTimeSec - cTimer_FpsCycleStartTimeSec);
        // With a start of 10.0, a previous reading of 10.5 and Now at 12.0, the start moves to
        // 11.5: the 0.5 s already counted is kept.
        cTimer_FpsCyclePrevTimeSec = Now;
    } else {
        cTimer_FpsCycleFrame++;
        cTimer_FpsCyclePrevTimeSec = Now;
        if (cTimer_FpsCycleFrame >= FpsCycleFrames) {
            const double Elapsed = Now - cTimer_FpsCycleStartTimeSec;
            // A clock that stood still gives no figure rather than an infinite one.
            if (Elapsed > 0.0) {
                // 100 frames in 2 s give 50. The figure then stands until the next cycle
                // completes.
                cTimer_FramesPerSecond = static_cast<float>(FpsCycleFrames / Elapsed);
            }
            // The reading that ends one cycle also starts the next, so no time is lost between
            // them.
            cTimer_FpsCycleStartTimeSec = Now;
            cTimer_FpsCycleFrame = 0;
        }
    }
}

// The zero previous reading and the frame number -1 make the next Acquire take a step of 0 and
// open a new cycle. That also overwrites the cycle's previous time, which is why it is not cleared
// here.
void cTimer::Reset() {
    cTimer_TimeSec = 0.0f;
    cTimer_TimeMs = 0.0f;
    cTimer_FrameTimeSec = 0.0f;
    cTimer_FrameTimeMs = 0.0f;
    cTimer_DoubleTimeSec = 0.0;
    cTimer_ClockTimeSecPreviousQuery = 0.0;
    cTimer_FpsCycleStartTimeSec = 0.0;
    cTimer_FpsCycleFrame = -1;
    cTimer_FramesPerSecond = 0.0f;
    cInput::StopVibrations();
}

float cTimer::GetTimeSec() { return cTimer_TimeSec; }
float cTimer::GetTimeMs() { return cTimer_TimeMs; }
float cTimer::GetFrameTimeSec() { return cTimer_FrameTimeSec; }
float cTimer::GetFrameTimeMs() { return cTimer_FrameTimeMs; }
float cTimer::GetFramesPerSecond() { return cTimer_FramesPerSecond; }
float cTimer::GetTimeScale() { return cTimer_TimeScale; }
void cTimer::SetTimeScale(float Scale) { cTimer_TimeScale = Scale; }

bool cTimer::GetSystemPause() { return cTimer_SystemPause; }
bool cTimer::GetUserPause() { return cTimer_UserPause; }
bool cTimer::GetPause() { return cTimer_SystemPause || cTimer_UserPause; }
void cTimer::SetSystemPause(bool Pause) {
    cTimer_SystemPause = Pause;
    // Tests the combined state, so clearing one flag while the other is still set stops the
    // vibrations again.
    if (GetPause()) {
        cInput::StopVibrations();
    }
}
void cTimer::SetUserPause(bool Pause) {
    cTimer_UserPause = Pause;
    if (GetPause()) {
        cInput::StopVibrations();
    }
}

// Inside the parentheses the name means the parameter, not the member. A value of 0 becomes 1, and
// each completed interval then publishes its own length.
cTimer::cTimer(int SamplesPerAverage) : SamplesPerAverage(SamplesPerAverage < 1 ? 1 : SamplesPerAverage) {}

void cTimer::Begin() {
    // A second Begin keeps the original start, so the interval is measured from the first call.
    if (BeginTimeSec != -1.0) {
        return;
    }
    BeginTimeSec = FrameSource();
    // An empty list means that this interval opens a new batch, whose start is kept apart from the
    // later ones.
    if (Samples.IsEmpty()) {
        FirstBeginTimeSec = BeginTimeSec;
    }
}

bool cTimer::End() {
    if (BeginTimeSec == -1.0) {
        return false;
    }
    Samples.Add(FrameSource() - BeginTimeSec);
    // Marks the stop-watch as idle before the early return below, so the next Begin works whether
    // or not the batch is full.
    BeginTimeSec = -1.0;
    if (Samples.Count() < SamplesPerAverage) {
        return false;
    }
    double Sum = 0.0;
    for (double Sample : Samples) {
        Sum += Sample;
    }
    // With four samples of 0.01, 0.02, 0.03 and 0.02 s the mean is 0.02 s, published as 20 ms too.
    AvgTimeSec = static_cast<float>(Sum / Samples.Count());
    AvgTimeMs = static_cast<float>(Sum / Samples.Count() * 1000.0);
    // The next batch starts empty, while the averages stay readable until it completes.
    Samples.Clear();
    return true;
}

} // namespace comms
