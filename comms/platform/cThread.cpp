#include "comms/platform/cThread.h"

#include "comms/core/cCoreHooks.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <new>
#include <csignal>
#include <cstdlib>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

namespace comms {

namespace {

struct StartRecord {
    cThread::Function Fn;
    void *Arg;
};

// Signal handlers run on the alternate stack of the thread that faulted; without one a stack
// overflow cannot run the crash handler, so every thread started here gets its own.
void *ThreadEntry(void *Record) {
    StartRecord Start = *static_cast<StartRecord *>(Record);
    delete static_cast<StartRecord *>(Record);
    stack_t Old = {};
    void *Alt = std::malloc(cThread::AltStackBytes);
    if (Alt != nullptr) {
        stack_t Own = {};
        Own.ss_sp = Alt;
        Own.ss_size = cThread::AltStackBytes;
        if (sigaltstack(&Own, &Old) != 0) {
            std::free(Alt);
            Alt = nullptr;
        }
    }
    Start.Fn(Start.Arg);
    if (Alt != nullptr) {
        // Whatever stack the thread had before (a sanitizer's, or none) goes back in place.
        if (Old.ss_sp == nullptr) {
            Old.ss_flags = SS_DISABLE;
        }
        sigaltstack(&Old, nullptr);
        std::free(Alt);
    }
    return nullptr;
}

int SystemCpus() { return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)); }

std::atomic<int (*)()> CpuQuery{SystemCpus};
// -1 until the first CpuCount.
std::atomic<int> Cpus{-1};

} // namespace

cThread::Handle cThread::CreateThread(Function Fn, void *Arg, bool, int) {
    StartRecord *Start = new (std::nothrow) StartRecord{Fn, Arg};
    if (Start == nullptr) {
        CoreError("Can't start a thread: out of memory");
        return 0;
    }
    pthread_t Thread = 0;
    const int Code = pthread_create(&Thread, nullptr, ThreadEntry, Start);
    if (Code != 0) {
        delete Start;
        CoreError("Can't start a thread (error %d)", Code);
        return 0;
    }
    return Thread;
}

int cThread::WaitThread(Handle Thread) { return pthread_join(Thread, nullptr); }

int cThread::WaitThreads(const Handle *Threads, int Count) {
    int First = 0;
    for (int i = 0; i < Count; i++) {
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
    timespec Left{Ms / 1000, static_cast<long>(Ms % 1000) * 1000000L};
    while (nanosleep(&Left, &Left) != 0 && errno == EINTR) {
    }
}

int cThread::CpuCount() {
    int Count = Cpus.load();
    if (Count < 0) {
        Count = CpuQuery.load()();
        if (Count <= 0) {
            Count = 1;
        }
        Cpus.store(Count);
    }
    return Count;
}

void cThread::SetCpuQueryForTests(int (*Query)()) {
    CpuQuery.store(Query ? Query : SystemCpus);
    Cpus.store(-1);
}

} // namespace comms
