// Evaluating a pose every frame must not allocate once the pose list has grown. Every
// allocation of this test program goes through the counting operators below.
#include "comms/models/cAnim.h"

#include "comms/models/cModel.h"
#include "tests/comms/models/AnimFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {

thread_local bool Counting = false;
thread_local int Allocations = 0;

void *Allocate(size_t n) {
    if (Counting) {
        Allocations++;
    }
    return std::malloc(n == 0 ? 1 : n);
}

} // namespace

void *operator new(size_t n) {
    void *p = Allocate(n);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
void *operator new[](size_t n) { return operator new(n); }
void *operator new(size_t n, const std::nothrow_t &) noexcept { return Allocate(n); }
void *operator new[](size_t n, const std::nothrow_t &) noexcept { return Allocate(n); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }

TEST(cAnimAllocation, EvaluatingEveryFrameAllocatesNothingOnceGrown) {
    comms::cAnim a;
    anim_test::Chain(a, 30, 20, 30);
    comms::cModel m;
    anim_test::SkinnedModel(m, 20);
    a.SetFrame(0.5f, m); // grows the pose list and fills the bind-pose cache
    Counting = true;
    Allocations = 0;
    for (int i = 0; i < 200; i++) {
        a.Step(1.0f / 60.0f);
        a.Step(m, 1.0f / 60.0f);
        a.SetFrame(i);
        a.SetFrame(i, m);
        a.SetFrame(float(i) * 0.013f, m);
    }
    Counting = false;
    EXPECT_EQ(Allocations, 0);
    Counting = true;
    comms::cList<int> Grows;
    Grows.Add(1);
    Counting = false;
    EXPECT_GT(Allocations, 0) << "the counter sees list growth";
}
