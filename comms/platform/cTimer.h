// comms::cTimer: the application clock, and small stop-watches for profiling.
//
// The clock is advanced once per frame by Acquire; between acquires every getter answers
// from the values published then, without reading the system clock. A pause (by the system
// while the window is inactive, or by the user) freezes it: the frame time is 0 and the
// paused frames do not count towards the frames per second, measured over cycles of 100
// frames. The time scale multiplies every step from the next acquire on.
//
// The clock is written on the main thread only; other threads may read the published
// floats. A stop-watch object belongs to one thread.
#pragma once

#include "comms/core/cList.h"

#include <string>

namespace comms {

class cTimer {
public:
    // Advances the clock; see the header comment.
    static void Acquire();
    // Sets everything back to the state before the first acquire.
    static void Reset();

    static float GetTimeSec();
    static float GetTimeMs();
    static float GetFrameTimeSec();
    static float GetFrameTimeMs();
    static float GetFramesPerSecond();
    static float GetTimeScale();
    static void SetTimeScale(float Scale);

    static bool GetSystemPause();
    static bool GetUserPause();
    // System or user pause.
    static bool GetPause();
    static void SetSystemPause(bool Pause);
    static void SetUserPause(bool Pause);

    // The wall clock now, seconds since 1970 with microsecond resolution.
    static double AcquireClockSeconds();
    // The local date ("Sunday, 01 March 2026") and time ("07:05:09") now.
    static void AcquireDateTime(std::string &Date, std::string &Time);
    // The local date and time as of the last acquire.
    static const char *GetLocalDate();
    static const char *GetLocalTime();

    // Replaces both clocks (null restores them); for tests. The frame clock behind Acquire
    // and the stop-watches is monotonic; the wall clock gives AcquireClockSeconds and dates.
    static void SetClockSourceForTests(double (*Source)());
    // Replaces the wall clock only (null restores it); for tests.
    static void SetWallClockSourceForTests(double (*Source)());

    // A stop-watch that publishes the mean length of every SamplesPerAverage intervals
    // (values below 1 count as 1).
    explicit cTimer(int SamplesPerAverage);
    // Starts an interval; does nothing while one runs.
    void Begin();
    // Ends the running interval; true when this completed a batch and new averages were
    // published. False without a running interval, and nothing is collected then.
    bool End();

    float AvgTimeMs = 0.0f;
    float AvgTimeSec = 0.0f;
    cList<double> Samples;
    // Frame-clock seconds; -1 while no interval runs.
    double BeginTimeSec = -1.0;
    double FirstBeginTimeSec = 0.0;
    int SamplesPerAverage;
};

} // namespace comms
