/*
 * Checks the allocator, the global operator new and the handling of exhausted memory. The fixture
 * swaps the process-wide heap and core hooks for Recorder, which counts calls and refuses blocks
 * above a chosen size, so most failures can be staged without asking the real heap.
 * ExResetForTests runs before and after each test, since the reserve and the once-only report
 * would otherwise carry over. The last test installs a slow heap instead to check the time
 * counters.
 */
#include "app/core/Utils.h"

#include "comms/core/cCoreHooks.h"
#include "comms/core/cList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records what the out-of-memory handling did.
struct Recorder {
    // Everything here is static because the hooks are plain function pointers and carry no object.
    static std::vector<std::string> Lines;
    static int Boxes, Saves, Stacks, LastStyle;
    static std::string LastText, LastCaption;
    // Sizes up to and including this one are served. SetUp sets the maximum, so Malloc refuses
    // nothing by itself until a test lowers it.
    static std::size_t FailAbove;

    static void Log(comms::cLogLevel, const char *Text) { Lines.push_back(Text); }
    // Returns at once, so that a test run never waits on a modal box.
    static int Box(const char *Text, const char *Caption, int Style) {
        Boxes++;
        LastText = Text;
        LastCaption = Caption;
        LastStyle = Style;
        return 1;
    }
    static void Save() { Saves++; }
    static void Stack() { Stacks++; }
    static void *Malloc(std::size_t Size) { return Size > FailAbove ? nullptr : std::malloc(Size); }
};
std::vector<std::string> Recorder::Lines;
int Recorder::Boxes, Recorder::Saves, Recorder::Stacks, Recorder::LastStyle;
std::string Recorder::LastText, Recorder::LastCaption;
std::size_t Recorder::FailAbove;

class Allocator : public testing::Test {
protected:
    void SetUp() override {
        // The values are matched to the fields of Saved by position, so both lists must keep the
        // same order, with LogStack last.
        Saved = {comms::cCoreHooks::LogLine, comms::cCoreHooks::ShowMessageBox, comms::cCoreHooks::SaveOnCrash,
                 ExSystemHeap::Malloc, comms::cCoreHooks::LogStack};
        Recorder::Lines.clear();
        Recorder::Boxes = Recorder::Saves = Recorder::Stacks = 0;
        comms::cCoreHooks::LogStack = Recorder::Stack;
        Recorder::FailAbove = std::numeric_limits<std::size_t>::max();
        comms::cCoreHooks::LogLine = Recorder::Log;
        comms::cCoreHooks::ShowMessageBox = Recorder::Box;
        comms::cCoreHooks::SaveOnCrash = Recorder::Save;
        ExSystemHeap::Malloc = Recorder::Malloc;
        ExResetForTests();
    }
    void TearDown() override {
        ExResetForTests();
        comms::cCoreHooks::LogLine = Saved.Log;
        comms::cCoreHooks::ShowMessageBox = Saved.Box;
        comms::cCoreHooks::SaveOnCrash = Saved.Save;
        ExSystemHeap::Malloc = Saved.Malloc;
        comms::cCoreHooks::LogStack = Saved.Stack;
    }
    struct {
        void (*Log)(comms::cLogLevel, const char *);
        int (*Box)(const char *, const char *, int);
        void (*Save)();
        void *(*Malloc)(std::size_t);
        void (*Stack)();
    } Saved;
};

} // namespace

TEST_F(Allocator, FirstAllocationTakesTheReserve) {
    EXPECT_FALSE(ExReserveHeld());
    void *Block = _ExMalloc(1);
    EXPECT_NE(Block, nullptr);
    EXPECT_TRUE(ExReserveHeld());
    _ExFree(Block);
}

TEST_F(Allocator, FirstFailureIsReportedOnceThenSilence) {
    // A successful allocation first, so that the reserve is held before the heap starts to refuse.
    _ExFree(_ExMalloc(16));
    ASSERT_TRUE(ExReserveHeld());
    Recorder::FailAbove = 1u << 30;

    // 2 GB is above the 1 GB limit, so Recorder::Malloc answers null. The size_t is needed because
    // 2 << 30 does not fit in an int; the result, 2147483648, is the number in the log line.
    EXPECT_EQ(_ExMalloc(size_t(2) << 30), nullptr);
    EXPECT_TRUE(ExReserveSpent());
    ASSERT_EQ(Recorder::Lines.size(), 1u);
    EXPECT_EQ(Recorder::Lines[0], "Out of memory, requested 2147483648 bytes");
    EXPECT_EQ(Recorder::Boxes, 1);
    EXPECT_EQ(Recorder::LastText, "OUT_OFMEM"); // the default text hook answers the key
    EXPECT_EQ(Recorder::LastCaption, "FATAL_ERROR");
    EXPECT_EQ(Recorder::LastStyle, comms::cMessageBox_Ok);
    EXPECT_EQ(Recorder::Saves, 1);
    EXPECT_EQ(Recorder::Stacks, 1);

    EXPECT_EQ(_ExMalloc(size_t(3) << 30), nullptr);
    EXPECT_EQ(Recorder::Lines.size(), 1u);
    EXPECT_EQ(Recorder::Boxes, 1);
    EXPECT_EQ(Recorder::Saves, 1);

    void *Small = _ExMalloc(64); // the program runs on
    EXPECT_NE(Small, nullptr);
    _ExFree(Small);
}

TEST_F(Allocator, ZeroBytesNeverCountAsFailure) {
    Recorder::FailAbove = 0;
    // Answers null for 0 bytes, as the C standard allows, and also for the reserve, so the
    // allocator has to work without one. Neither null may be reported as exhausted memory or count
    // as a spent reserve.
    ExSystemHeap::Malloc = [](std::size_t Size) -> void * {
        return Size == 0 || Size == ExReserveSize ? nullptr : std::malloc(Size);
    };
    EXPECT_EQ(_ExMalloc(0), nullptr);
    EXPECT_TRUE(Recorder::Lines.empty());
    EXPECT_FALSE(ExReserveSpent());
}

TEST_F(Allocator, WorkerThreadFailureWaitsForTheMainThread) {
    _ExFree(_ExMalloc(16));
    Recorder::FailAbove = 1u << 20;
    std::thread Worker([] { EXPECT_EQ(_ExMalloc(size_t(1) << 24), nullptr); });
    // Recorder's counters are not atomic, so they are read only after the worker has ended.
    Worker.join();
    EXPECT_EQ(Recorder::Lines.size(), 1u); // logged on the failing thread
    EXPECT_EQ(Recorder::Boxes, 0);         // but no modal box there
    EXPECT_EQ(Recorder::Saves, 0);
    // The main thread handles the waiting failure here. The second call below finds nothing
    // waiting and adds no box.
    ExProcessOutOfMemory();
    EXPECT_EQ(Recorder::Boxes, 1);
    EXPECT_EQ(Recorder::Saves, 1);
    ExProcessOutOfMemory();
    EXPECT_EQ(Recorder::Boxes, 1);
}

TEST_F(Allocator, ThrowingNewThrowsAfterTheHandlingAndNothrowNewAnswersNull) {
#ifdef PELM_RUNTIME_OPERATOR_NEW
    GTEST_SKIP() << "the race checker's runtime owns the global operator new";
#endif
    // FailAbove is still at its maximum, so it is std::malloc itself that refuses this size. The
    // volatile keeps the compiler from reasoning about a constant size.
    volatile std::size_t Huge = std::numeric_limits<std::size_t>::max() / 2;
    EXPECT_THROW((void)::operator new(Huge), std::bad_alloc);
    EXPECT_EQ(Recorder::Boxes, 1); // the handling ran before the throw
    EXPECT_EQ(Recorder::Saves, 1);
    EXPECT_TRUE(ExReserveSpent());
    // Kept in a volatile pointer: an unused new-expression may be dropped by the compiler.
    char *volatile p = nullptr;
    EXPECT_THROW(p = new char[Huge], std::bad_alloc);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(Recorder::Boxes, 1); // once per run
    char *volatile q = new (std::nothrow) char[Huge];
    EXPECT_EQ(q, nullptr);
    EXPECT_EQ(::operator new(Huge, std::nothrow), nullptr);
    int *r = nullptr;
    // Deleting a null pointer has no effect in C++, and a replaced operator delete has to keep
    // that rule.
    delete r;
    delete[] r;
}

TEST_F(Allocator, ContainersGrowingPastTheHeapThrow) {
#ifdef PELM_RUNTIME_OPERATOR_NEW
    GTEST_SKIP() << "the race checker's runtime owns the global operator new";
#endif
    // What the standard containers of a reader do when a file asks for too much: the throw
    // reaches the reader's catch instead of a null being written through.
    Recorder::FailAbove = size_t(1) << 20;
    std::vector<char> Bytes;
    // 8 MB against a limit of 1 MB. The vector allocates through the global operator new, which
    // has to turn the heap's null into bad_alloc.
    EXPECT_THROW(Bytes.resize(size_t(8) << 20), std::bad_alloc);
    std::string Text;
    EXPECT_THROW(Text.reserve(size_t(8) << 20), std::bad_alloc);
    EXPECT_EQ(Recorder::Boxes, 1);
    // A zero-byte request is still a block of its own.
    void *a = ::operator new(0);
    // Requested while the first block is still held, as only blocks alive at the same time must
    // have different addresses.
    void *b = ::operator new(0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(a, b);
    ::operator delete(a);
    ::operator delete(b);
}

TEST_F(Allocator, ReallocKeepsTheBytes) {
    // A null block makes this a plain allocation. At the other end, the call with size 0 releases
    // the block and answers null, so no _ExFree follows.
    char *p = static_cast<char *>(_ExRealloc(nullptr, 4));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "abc", 4);
    p = static_cast<char *>(_ExRealloc(p, 4000));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "abc");
    EXPECT_EQ(_ExRealloc(p, 0), nullptr);
}

TEST_F(Allocator, QuietFailuresAreNoOutOfMemoryEvent) {
    _ExFree(_ExMalloc(16));
    Recorder::FailAbove = 1u << 30;
    {
        // Quiet mode lasts until this object is destroyed at the closing brace; the same 2 GB
        // request after it is reported.
        comms::cQuietAllocation Quiet;
        EXPECT_EQ(_ExMalloc(size_t(2) << 30), nullptr);
        comms::cList<double> Hint;
        // 1 << 28 doubles take 2 GB, twice the limit, so the list cannot get its memory.
        Hint.Resize(1 << 28); // a size hint that does not fit: the list stays empty
        EXPECT_EQ(Hint.Capacity(), 0);
    }
    // A quiet failure must leave the reserve alone, so that it is still there for one that counts.
    EXPECT_TRUE(ExReserveHeld());
    EXPECT_FALSE(ExReserveSpent());
    EXPECT_EQ(Recorder::Boxes, 0);
    EXPECT_EQ(Recorder::Saves, 0);
    EXPECT_TRUE(Recorder::Lines.empty());
    // Outside the quiet scope a failure is reported as before.
    EXPECT_EQ(_ExMalloc(size_t(2) << 30), nullptr);
    EXPECT_EQ(Recorder::Boxes, 1);
}

namespace {
// A heap that takes 100 microseconds a call.
void Wait100us() {
    // Spins instead of sleeping, because a sleep can last far longer than asked and would blur the
    // measured sums.
    const auto End = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
    while (std::chrono::steady_clock::now() < End) {
    }
}
void *SlowMalloc(std::size_t Size) {
    Wait100us();
    return std::malloc(Size);
}
void SlowFree(void *Block) {
    Wait100us();
    std::free(Block);
}
} // namespace

TEST_F(Allocator, TimeSpentInTheHeapIsSummedOverThreads) {
    // The fixture does not save Free, so this test restores it itself; Malloc goes back in
    // TearDown.
    void (*SavedFree)(void *) = ExSystemHeap::Free;
    ExSystemHeap::Malloc = SlowMalloc;
    ExSystemHeap::Free = SlowFree;
    InitSZTM();
    EXPECT_EQ(malloc_time, 0.0);
    EXPECT_EQ(free_time, 0.0);
    // 4 threads x 25 calls x 100 us: 10 ms each way; a thread may keep up to 0.1 ms unreported.
    std::vector<std::thread> Threads;
    for (int t = 0; t < 4; t++) {
        Threads.emplace_back([] {
            for (int i = 0; i < 25; i++) {
                _ExFree(_ExMalloc(64));
            }
        });
    }
    for (std::thread &t : Threads) {
        t.join();
    }
    ExSystemHeap::Free = SavedFree;
    // Of the 10 ms expected, four threads may hold back 0.4 ms, so half is a cautious lower bound.
    // The upper bound leaves room for a busy machine.
    EXPECT_GE(malloc_time, 0.005);
    EXPECT_LT(malloc_time, 5.0) << "seconds, not ticks";
    EXPECT_GE(free_time, 0.005);
    EXPECT_LT(free_time, 5.0);
    InitSZTM();
    EXPECT_EQ(malloc_time, 0.0);
    EXPECT_EQ(free_time, 0.0);
}
