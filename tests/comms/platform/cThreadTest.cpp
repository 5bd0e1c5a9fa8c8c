#include "comms/platform/cThread.h"

#include <gtest/gtest.h>

#include <atomic>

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
