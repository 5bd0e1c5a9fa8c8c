/*
 * Checks that running a job splits its work into as many calls as the configured processor count,
 * and that the calls together cover each item exactly once. A marking job records its calls in
 * atomics, which the tests read after run() returns. The count is shared by the whole process, so
 * the fixture resets it after each test.
 */
#include "app/utils/Threader.h"

#include "comms/platform/cLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <thread>
#include <vector>

namespace {

// Marks every item of a shared table once, each call taking items Index, Index + Count, ...
class MarkItems : public Threader {
public:
    explicit MarkItems(int Items) : Marks(static_cast<size_t>(Items)) {}
    void maker(int Index, int Count) override {
        Calls++;
        if (Count != Seen.load() && Seen.exchange(Count) != 0) {
            CountMismatch = true;
        }
        if (std::this_thread::get_id() == Caller) {
            OnCaller++;
        }
        for (size_t i = static_cast<size_t>(Index); i < Marks.size(); i += static_cast<size_t>(Count)) {
            Marks[i]++;
        }
    }
    std::vector<std::atomic<int>> Marks;
    std::atomic<int> Calls{0}, OnCaller{0}, Seen{0};
    std::atomic<bool> CountMismatch{false};
    // Taken when the job is constructed, so run() must be called from that same thread for
    // OnCaller to mean anything.
    std::thread::id Caller = std::this_thread::get_id();

    bool EachMarkedOnce() const {
        for (const std::atomic<int> &m : Marks) {
            if (m != 1) {
                return false;
            }
        }
        return true;
    }
};

class ThreaderTest : public testing::Test {
protected:
    void SetUp() override { comms::cLog::Init(); }
    void TearDown() override { Threader::SetProcessorCount(0); }
};

TEST_F(ThreaderTest, SplitsWorkOverProcessorCount) {
    // 1 runs on the caller alone; 48 is above the 32 threads a fixed table would hold.
    for (int Count : {1, 2, 7, 48}) {
        SCOPED_TRACE(Count);
        Threader::SetProcessorCount(Count);
        ASSERT_EQ(Threader::GetProcessorCount(), Count);
        // 10007 is not a multiple of 2, 7 or 48, so the shares are uneven: with 7, indexes 0 to 3
        // mark 1430 items and the others 1429.
        MarkItems Job(10007);
        Job.run();
        EXPECT_EQ(Job.Calls, Count);
        EXPECT_EQ(Job.Seen, Count);
        EXPECT_FALSE(Job.CountMismatch);
        EXPECT_TRUE(Job.EachMarkedOnce());
        if (Count == 1) {
            EXPECT_EQ(Job.OnCaller, 1) << "no thread is started for a count of 1";
        }
    }
}

TEST_F(ThreaderTest, DefaultIsProcessorCount) {
    Threader::SetProcessorCount(0);
    EXPECT_GE(Threader::GetProcessorCount(), 1);
    Threader Nothing; // the base job does nothing
    Nothing.run();
}

TEST_F(ThreaderTest, RefusedThreadsWorkOnCaller) {
    Threader::SetProcessorCount(4);
    pthread_attr_t Old, Huge;
    ASSERT_EQ(pthread_getattr_default_np(&Old), 0);
    ASSERT_EQ(pthread_attr_init(&Huge), 0);
    // A default stack of 2^52 bytes is more than can be mapped, so thread creation fails and the
    // caller must run all 4 shares.
    ASSERT_EQ(pthread_attr_setstacksize(&Huge, size_t(1) << 52), 0);
    ASSERT_EQ(pthread_setattr_default_np(&Huge), 0);
    MarkItems Job(1000);
    Job.run();
    // The default attributes apply to the whole process, so they are restored before the checks;
    // otherwise later threads could not start either.
    ASSERT_EQ(pthread_setattr_default_np(&Old), 0);
    pthread_attr_destroy(&Huge);
    pthread_attr_destroy(&Old);
    EXPECT_EQ(Job.Calls, 4);
    EXPECT_EQ(Job.OnCaller, 4);
    EXPECT_TRUE(Job.EachMarkedOnce());
    EXPECT_NE(comms::cLog::GetLog().find("Can't start a thread"), std::string::npos);
}

} // namespace
