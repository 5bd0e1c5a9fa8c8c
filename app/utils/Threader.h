// Threader: runs one job on several threads at once and waits for all of them.
//
// A subclass overrides maker(Index, Count); run() calls it Count times concurrently, on
// the caller's thread with index 0 and on Count - 1 started threads with the indices 1 to
// Count - 1, and returns when every call has returned. Each call picks its own share of
// the work from its index and the count (items Index, Index + Count, ...). The calls
// share nothing but what the subclass guards itself.
//
// Count is the configured processor count (SetProcessorCount), at least 1. If a thread
// cannot be started, its call runs on the caller's thread after index 0, so no share of
// the work is ever skipped.
#pragma once

class Threader {
public:
    virtual ~Threader() = default;

    // The job; the base version does nothing.
    virtual void maker(int Index, int Count);

    void run();

    // The entry of each started thread, given its record.
    static void tfn(void *Record);

    // The number of threads parallel jobs use. 0 or less stands for the processor count
    // (comms::cThread::CpuCount), which is also the default.
    static void SetProcessorCount(int Count);
    static int GetProcessorCount();
};
