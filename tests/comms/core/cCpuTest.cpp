#include "comms/core/cCpu.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <thread>

namespace {

// The count follows the mask a container or taskset gives the process, not the machine's
// processors: a thread limited to one processor is told one.
TEST(UsableCpus, FollowsTheAffinityMask) {
    cpu_set_t Kept;
    ASSERT_EQ(sched_getaffinity(0, sizeof Kept, &Kept), 0);
    const int Allowed = CPU_COUNT(&Kept);
    EXPECT_EQ(comms::UsableCpus(), Allowed);
    EXPECT_LE(comms::UsableCpus(), int(std::thread::hardware_concurrency()));
    int First = 0;
    while (!CPU_ISSET(First, &Kept)) {
        First++;
    }
    cpu_set_t One;
    CPU_ZERO(&One);
    CPU_SET(First, &One);
    ASSERT_EQ(sched_setaffinity(0, sizeof One, &One), 0);
    EXPECT_EQ(comms::UsableCpus(), 1);
    ASSERT_EQ(sched_setaffinity(0, sizeof Kept, &Kept), 0);
    EXPECT_EQ(comms::UsableCpus(), Allowed);
}

} // namespace
