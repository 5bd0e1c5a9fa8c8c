// What the processor can run, asked once: code with a faster form chooses it by this.
#pragma once

namespace comms {

// Whether AVX2 code may run here. Safe during static initialisation.
inline bool CpuHasAvx2() {
    static const bool Has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return Has;
}

} // namespace comms
