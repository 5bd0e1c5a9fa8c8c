#include "comms/platform/cThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using comms::cThread;

namespace {

struct Counter {
    pthread_mutex_t Mutex;
    long Value = 0;
};

void AddUnderMutex(void *Arg) {
    Counter *c = static_cast<Counter *>(Arg);
    for (int i = 0; i < 10000; i++) {
        cThread::LockMutex(&c->Mutex);
        c->Value++;
        cThread::UnlockMutex(&c->Mutex);
    }
}

TEST(Thread, CreateWaitAndMutex) {
    Counter c;
    ASSERT_EQ(cThread::CreateMutex(&c.Mutex), 0);
    cThread::Handle Threads[4];
    for (cThread::Handle &t : Threads) {
        t = cThread::CreateThread(AddUnderMutex, &c, true, 7);
        ASSERT_NE(t, cThread::Handle(0));
    }
    EXPECT_EQ(cThread::WaitThreads(Threads, 4), 0);
    EXPECT_EQ(c.Value, 40000);
    EXPECT_EQ(cThread::DeleteMutex(&c.Mutex), 0);
}

std::atomic<bool> g_DetachedRan{false};
void MarkRan(void *) { g_DetachedRan = true; }

TEST(Thread, DeletedThreadKeepsRunning) {
    cThread::Handle t = cThread::CreateThread(MarkRan, nullptr);
    ASSERT_NE(t, cThread::Handle(0));
    EXPECT_EQ(cThread::DeleteThread(t), 0);
    for (int i = 0; i < 500 && !g_DetachedRan; i++) {
        cThread::Sleep(2);
    }
    EXPECT_TRUE(g_DetachedRan);
}

std::atomic<int> g_Calls{0};
void CountCall(void *) { g_Calls++; }

TEST(Thread, RefusedThreadAnswersNullAndNeverRuns) {
    // A default stack far larger than any address space makes the system refuse the thread.
    pthread_attr_t Old, Huge;
    ASSERT_EQ(pthread_getattr_default_np(&Old), 0);
    ASSERT_EQ(pthread_attr_init(&Huge), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&Huge, size_t(1) << 52), 0);
    ASSERT_EQ(pthread_setattr_default_np(&Huge), 0);
    cThread::Handle t = cThread::CreateThread(CountCall, nullptr);
    ASSERT_EQ(pthread_setattr_default_np(&Old), 0);
    pthread_attr_destroy(&Huge);
    pthread_attr_destroy(&Old);
    EXPECT_EQ(t, cThread::Handle(0));
    cThread::Sleep(20);
    EXPECT_EQ(g_Calls, 0);
}

int ReportsZero() { return 0; }
int ReportsSix() { return 6; }

TEST(Thread, CpuCountIsCachedAndAtLeastOne) {
    EXPECT_GE(cThread::CpuCount(), 1);
    cThread::SetCpuQueryForTests(ReportsZero);
    EXPECT_EQ(cThread::CpuCount(), 1);
    cThread::SetCpuQueryForTests(ReportsSix);
    EXPECT_EQ(cThread::CpuCount(), 6);
    cThread::SetCpuQueryForTests(nullptr);
    EXPECT_GE(cThread::CpuCount(), 1);
}

} // namespace

namespace {

void OnStackOverflow(int) { _exit(42); }

// Not a tail call, so every level keeps its frame.
int Recurse(int Depth) {
    volatile char Frame[512];
    Frame[0] = static_cast<char>(Depth);
    return Depth == 0x7fffffff ? 0 : Recurse(Depth + 1) + Frame[0];
}

void Overflow(void *) { Recurse(0); }

void RecordAltStack(void *Arg) { sigaltstack(nullptr, static_cast<stack_t *>(Arg)); }

} // namespace

// Each started thread runs on its own alternate signal stack, as large as the main thread's
// crash handler stack: the crash handler saves a backup there.
TEST(Thread, StartedThreadsHaveTheCrashHandlersStack) {
    stack_t Seen = {};
    const cThread::Handle Thread = cThread::CreateThread(RecordAltStack, &Seen);
    ASSERT_NE(Thread, cThread::Handle(0));
    cThread::WaitThread(Thread);
    EXPECT_EQ(Seen.ss_flags & SS_DISABLE, 0);
    EXPECT_GE(Seen.ss_size, cThread::AltStackBytes);
}

// A stack overflow on a worker thread still reaches a handler that runs on the alternate
// stack (as the crash handler does); without one the kernel kills the process outright.
TEST(Thread, StackOverflowOnAWorkerReachesTheHandler) {
    const pid_t Child = fork();
    ASSERT_NE(Child, -1);
    if (Child == 0) {
        alarm(60);
        struct sigaction Action = {};
        Action.sa_handler = OnStackOverflow;
        sigemptyset(&Action.sa_mask);
        Action.sa_flags = SA_ONSTACK;
        sigaction(SIGSEGV, &Action, nullptr);
        sigaction(SIGBUS, &Action, nullptr);
        const cThread::Handle Thread = cThread::CreateThread(Overflow, nullptr);
        if (Thread != 0) {
            cThread::WaitThread(Thread);
        }
        _exit(1);
    }
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFEXITED(Status)) << "killed by signal " << (WIFSIGNALED(Status) ? WTERMSIG(Status) : 0);
    EXPECT_EQ(WEXITSTATUS(Status), 42);
}
