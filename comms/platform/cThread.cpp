/*
 * Wraps POSIX threads and mutexes, mostly by passing the call straight to pthread and returning
 * its code. New threads go through StartPosixThread, while pool workers are caught by an observer
 * as they enter the arena. The processor count is cached in an atomic, with -1 meaning that it has
 * yet to be asked for.
 */
#include "comms/platform/cThread.h"

#include "comms/core/cCoreHooks.h"
#include "comms/core/cCpu.h"
#include "comms/core/cThreadStart.h"

#include <tbb/task_scheduler_observer.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <exception>
#include <new>
#include <sched.h>
#include <unistd.h>

namespace comms {

static_assert(cThread::AltStackBytes == AltSignalStackBytes, "one size for every thread's signal stack");

namespace {

int SystemCpus() { return UsableCpus(); }

std::atomic<int (*)()> CpuQuery{SystemCpus};
// -1 until the first CpuCount.
std::atomic<int> Cpus{-1};

// The pool starts its workers itself, not through cThreadStart.h: each gets its stack on its
// first entry into the loops of the observed arena, kept until the thread ends.
class PoolWorkerStacks : public tbb::task_scheduler_observer {
public:
    void on_scheduler_entry(bool IsWorker) override {
        // Application threads can enter the arena too; they are passed over here.
        if (IsWorker) {
            // The object is built on the worker itself, which matters because an alternate signal
            // stack belongs to the thread that installs it.
            static thread_local const cAltSignalStack Stack;
            (void)Stack;
        }
    }
};

} // namespace

void cThread::GivePoolWorkersAltStacks() {
    // Kept for the process: a worker may enter until the very end.
    static PoolWorkerStacks *Observer = nullptr;
    if (Observer != nullptr) {
        return;
    }
    Observer = new (std::nothrow) PoolWorkerStacks;
    if (Observer == nullptr) {
        CoreError("Thread pool: no memory to watch its workers; a stack overflow there leaves no crash log");
        return;
    }
    try {
        Observer->observe(true);
    } catch (const std::exception &e) {
        CoreError("Thread pool: can't watch its workers (%s); a stack overflow there leaves no crash log", e.what());
    }
}

cThread::Handle cThread::CreateThread(Function Fn, void *Arg, bool, int) {
    pthread_t Thread = 0;
    return StartPosixThread(&Thread, Fn, Arg) ? Thread : 0;
}

int cThread::WaitThread(Handle Thread) { return pthread_join(Thread, nullptr); }

int cThread::WaitThreads(const Handle *Threads, int Count) {
    int First = 0;
    for (int i = 0; i < Count; i++) {
        // Joining goes on after a failure, so the later threads are still waited for. Codes 0, 3,
        // 22 give 3.
        const int Code = WaitThread(Threads[i]);
        if (First == 0) {
            First = Code;
        }
    }
    return First;
}

int cThread::DeleteThread(Handle Thread) { return pthread_detach(Thread); }
int cThread::CancelThread(Handle Thread) { return pthread_cancel(Thread); }

int cThread::CreateMutex(pthread_mutex_t *Mutex) { return pthread_mutex_init(Mutex, nullptr); }
int cThread::DeleteMutex(pthread_mutex_t *Mutex) { return pthread_mutex_destroy(Mutex); }
int cThread::LockMutex(pthread_mutex_t *Mutex) { return pthread_mutex_lock(Mutex); }
int cThread::UnlockMutex(pthread_mutex_t *Mutex) { return pthread_mutex_unlock(Mutex); }

void cThread::Sleep(int Ms) {
    if (Ms <= 0) {
        sched_yield();
        return;
    }
    // The nanosecond part must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
    timespec Left{Ms / 1000, static_cast<long>(Ms % 1000) * 1000000L};
    // When a signal interrupts the sleep, nanosleep leaves the remaining time in Left and the loop
    // sleeps just that.
    while (nanosleep(&Left, &Left) != 0 && errno == EINTR) {
    }
}

int cThread::CpuCount() {
    int Count = Cpus.load();
    if (Count < 0) {
        Count = CpuQuery.load()();
        // Raising the count to 1 also keeps a negative answer from being cached as "not asked
        // yet".
        if (Count <= 0) {
            Count = 1;
        }
        Cpus.store(Count);
    }
    return Count;
}

void cThread::SetCpuQueryForTests(int (*Query)()) {
    // The query is swapped before the cache is cleared, so a CpuCount that finds -1 already calls
    // the new one.
    CpuQuery.store(Query ? Query : SystemCpus);
    Cpus.store(-1);
}

} // namespace comms
