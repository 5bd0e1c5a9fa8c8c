// Every way the program starts a thread gives the thread its own alternate signal stack.
#include "comms/core/cThreadStart.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace comms;

namespace {

void RecordAltStack(void *Seen) { sigaltstack(nullptr, static_cast<stack_t *>(Seen)); }

// Starts a thread the given way that records its alternate signal stack, and waits for it.
struct Way {
    const char *Name;
    bool (*Run)(stack_t *Seen);
};

const Way Ways[] = {
    {"StartThread",
     [](stack_t *Seen) {
         std::thread t = StartThread([Seen] { RecordAltStack(Seen); });
         if (!t.joinable()) {
             return false;
         }
         t.join();
         return true;
     }},
    {"StartAsync",
     [](stack_t *Seen) {
         std::future<void> f = StartAsync([Seen] { RecordAltStack(Seen); });
         if (!f.valid()) {
             return false;
         }
         f.get();
         return true;
     }},
    {"StartPosixThread",
     [](stack_t *Seen) {
         pthread_t t = 0;
         if (!StartPosixThread(&t, RecordAltStack, Seen)) {
             return false;
         }
         return pthread_join(t, nullptr) == 0;
     }},
    {"StartPosixThread with a stack size",
     [](stack_t *Seen) {
         pthread_t t = 0;
         if (!StartPosixThread(&t, RecordAltStack, Seen, 512000)) {
             return false;
         }
         return pthread_join(t, nullptr) == 0;
     }},
};

// A sanitizer gives its threads a small stack of its own; the crash handler needs the full
// size to write the log and the backup.
TEST(ThreadStart, EveryWayRunsOnAFullSizeAlternateStack) {
    for (const Way &w : Ways) {
        stack_t Seen = {};
        Seen.ss_flags = SS_DISABLE;
        ASSERT_TRUE(w.Run(&Seen)) << w.Name;
        EXPECT_EQ(Seen.ss_flags & SS_DISABLE, 0) << w.Name;
        EXPECT_EQ(Seen.ss_size, AltSignalStackBytes) << w.Name;
    }
}

// The guard puts back the stack the thread had.
TEST(ThreadStart, TheGuardRestoresTheStackBefore) {
    stack_t Before = {};
    ASSERT_EQ(sigaltstack(nullptr, &Before), 0);
    {
        const cAltSignalStack Stack;
        stack_t During = {};
        sigaltstack(nullptr, &During);
        EXPECT_EQ(During.ss_size, AltSignalStackBytes);
        EXPECT_NE(During.ss_sp, Before.ss_sp);
    }
    stack_t After = {};
    sigaltstack(nullptr, &After);
    EXPECT_EQ(After.ss_sp, Before.ss_sp);
    EXPECT_EQ(After.ss_size, Before.ss_size);
    EXPECT_EQ(After.ss_flags & SS_DISABLE, Before.ss_flags & SS_DISABLE);
}

// The answer of a thread that started, and the refusal when none can start.
TEST(ThreadStart, AsyncAnswersAndRefusedThreadsAreNone) {
    EXPECT_EQ(StartAsync([] { return 42; }).get(), 42);

    // A default stack far larger than any address space makes the system refuse the thread.
    pthread_attr_t Old, Huge;
    ASSERT_EQ(pthread_getattr_default_np(&Old), 0);
    ASSERT_EQ(pthread_attr_init(&Huge), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&Huge, size_t(1) << 52), 0);
    ASSERT_EQ(pthread_setattr_default_np(&Huge), 0);
    bool Ran = false;
    std::thread t = StartThread([&Ran] { Ran = true; });
    std::future<void> f = StartAsync([&Ran] { Ran = true; });
    pthread_t p = 0;
    const bool Posix = StartPosixThread(&p, [](void *Ran) { *static_cast<bool *>(Ran) = true; }, &Ran);
    ASSERT_EQ(pthread_setattr_default_np(&Old), 0);
    pthread_attr_destroy(&Huge);
    pthread_attr_destroy(&Old);
    EXPECT_FALSE(t.joinable());
    EXPECT_FALSE(f.valid());
    EXPECT_FALSE(Posix);
    EXPECT_FALSE(Ran);
}

} // namespace
