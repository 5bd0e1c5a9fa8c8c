// The interface object: one instance however many threads ask first, and the callback
// constructors the interface binds its members with.
#include "app/reflection/WBaseCallback.h"
#include "app/shell/PenInterface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Each thread counts itself in and then waits until all eight are there, so the calls to
// instance() fall as close together as possible. There is a race over creation only while nothing
// in the process has called instance() before.
TEST(PenInterface, ConcurrentFirstCallsMakeOneObject) {
    constexpr int Threads = 8;
    std::atomic<int> Ready{0};
    std::vector<PenInterface *> Seen(Threads, nullptr);
    std::vector<std::thread> Pool;
    for (int i = 0; i < Threads; i++) {
        Pool.emplace_back([&, i] {
            Ready++;
            while (Ready.load() < Threads) {
                std::this_thread::yield();
            }
            // Each thread writes its own element, so no lock is needed, and the joins make the
            // writes visible to the checks.
            Seen[i] = PenInterface::instance();
        });
    }
    for (std::thread &t : Pool) {
        t.join();
    }
    ASSERT_NE(Seen[0], nullptr);
    for (PenInterface *p : Seen) {
        EXPECT_EQ(p, Seen[0]);
    }
    EXPECT_EQ(PenInterface::instance(), Seen[0]);
}

// Only its address is used, to choose the constructor for a plain function with an int.
void PlainWithInt(int) {}

struct Expected {
    const char *Shape;
    wpcallback<PenInterface> *Callback;
    int Kind;
    // Slots a row does not name are zero, so the comparison of all five also proves that the
    // constructor cleared the unused ones.
    intptr_t Args[5];
};

TEST(PenInterface, CallbackConstructorsGiveTheirKindAndClearTheRest) {
    PenInterface *p = PenInterface::instance();
    // The casts give the null pointers a type, and that type selects the overload. The test reads
    // the fields and does not run the callbacks, so null is enough. Each row's object is deleted
    // at the end of its pass.
    const Expected Rows[] = {
        {"void member ()", new wpcallback<PenInterface>(p, static_cast<void (PenInterface::*)()>(nullptr)), 7, {}},
        {"void plain (int)", new wpcallback<PenInterface>(p, &PlainWithInt, 11), 20, {11}},
        {"bool member (int, int, int)",
         new wpcallback<PenInterface>(p, static_cast<bool (PenInterface::*)(int, int, int)>(nullptr), 1, 2, 3), 4, {1, 2, 3}},
        {"bool member ()", new wpcallback<PenInterface>(p, static_cast<bool (PenInterface::*)()>(nullptr)), 1, {}},
        {"bool member (int)", new wpcallback<PenInterface>(p, static_cast<bool (PenInterface::*)(int)>(nullptr), 5), 2, {5}},
        {"bool member (int, int)",
         new wpcallback<PenInterface>(p, static_cast<bool (PenInterface::*)(int, int)>(nullptr), 6, 7), 3, {6, 7}},
    };
    for (const Expected &r : Rows) {
        SCOPED_TRACE(r.Shape);
        ASSERT_NE(r.Callback, nullptr);
        EXPECT_EQ(r.Callback->CallType, r.Kind);
        EXPECT_EQ(r.Callback->Obj, p);
        EXPECT_EQ(r.Callback->RemoveAfterCall, 0);
        EXPECT_EQ(r.Callback->StopIfHandled, 0);
        EXPECT_EQ(r.Callback->DependsOn, nullptr);
        EXPECT_EQ(r.Callback->HotKey, 0u);
        EXPECT_EQ(std::memcmp(r.Callback->Params, r.Args, sizeof r.Args), 0);
        delete r.Callback;
    }
}

} // namespace
