// What the processor can run, asked once: code with a faster form chooses it by this.
#pragma once

#include <sched.h>
#include <unistd.h>

namespace comms {

// Whether AVX2 code may run here. Safe during static initialisation.
inline bool CpuHasAvx2() {
    static const bool Has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return Has;
}

// The processors this process may run on: its affinity mask, which a container, a job
// scheduler or taskset narrows, else every online one; at least 1. Threads per core are
// counted by this, so a process limited to two processors does not start a thread for each
// processor of the machine.
inline int UsableCpus() {
    cpu_set_t Set;
    CPU_ZERO(&Set);
    if (sched_getaffinity(0, sizeof Set, &Set) == 0) {
        const int n = CPU_COUNT(&Set);
        if (n > 0) {
            return n;
        }
    }
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}

} // namespace comms
