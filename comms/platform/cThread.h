// comms::cThread: the program's threads, mutexes, sleeping and processor count on POSIX
// threads.
//
// Every call may be made from any thread. Mutexes are plain, non-recursive pthread
// mutexes: a thread that locks a mutex it already holds blocks itself for good.
// Except where noted, the calls answer the pthread result code, 0 on success, and log
// nothing.
#pragma once

#include <cstddef>
#include <pthread.h>

namespace comms {

class cThread {
public:
    cThread() = delete;

    // A running or finished thread; 0 is no thread.
    typedef pthread_t Handle;
    typedef void (*Function)(void *Arg);

    // The alternate signal stack of every thread the program starts (the main thread's
    // crash handler gets one of the same size): signal handlers, the crash handler among
    // them, run on it, also after a stack overflow. AltSignalStackBytes of
    // comms/core/cThreadStart.h, where every thread starts.
    static constexpr size_t AltStackBytes = 256 * 1024;

    // Gives every worker of the thread pool (the parallel loops' workers, which the pool starts
    // itself) an alternate signal stack of AltStackBytes before the first task it takes from
    // the calling thread's loops, once per worker, freed when the worker ends. A worker
    // that has only ever served the loops of other threads has none yet. Call on the main thread at
    // start-up, before any parallel work; later calls do nothing. Logs an error when it
    // cannot watch the pool.
    static void GivePoolWorkersAltStacks();

    // Starts a thread with default attributes that runs Fn(Arg), on an alternate signal
    // stack of its own (comms::StartPosixThread). Flag and Number are accepted and ignored.
    // Answers 0 (and logs an error) when no thread could be started; Fn is then never called.
    static Handle CreateThread(Function Fn, void *Arg, bool Flag = false, int Number = 0);
    // Waits until the thread has ended and releases it (join). Each started thread is
    // waited for or deleted exactly once.
    static int WaitThread(Handle Thread);
    // Joins the first Count handles in order; answers the first failing code, else 0.
    static int WaitThreads(const Handle *Threads, int Count);
    // Detaches the thread: it keeps running and releases itself when it ends.
    static int DeleteThread(Handle Thread);
    // Asks the thread to be cancelled at its next cancellation point.
    static int CancelThread(Handle Thread);

    static int CreateMutex(pthread_mutex_t *Mutex);
    static int DeleteMutex(pthread_mutex_t *Mutex);
    static int LockMutex(pthread_mutex_t *Mutex);
    static int UnlockMutex(pthread_mutex_t *Mutex);

    // Suspends the calling thread for at least Ms milliseconds; 0 or less yields.
    static void Sleep(int Ms);

    // The number of logical processors, read once and cached; never below 1.
    static int CpuCount();
    // Replaces the system query behind CpuCount (null restores it) and forgets the cached
    // value; for tests.
    static void SetCpuQueryForTests(int (*Query)());
};

} // namespace comms
