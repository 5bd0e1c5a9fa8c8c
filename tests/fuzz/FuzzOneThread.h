// Runs a fuzz target's parallel loops on the calling thread alone: the fuzzer looks at the
// readers, thread timing would make the runs of one input differ, and idle workers make every
// unmapping of a run wait for them.
#pragma once

#include <tbb/global_control.h>

inline void FuzzOnOneThread() {
    static tbb::global_control OneThread(tbb::global_control::max_allowed_parallelism, 1);
}
