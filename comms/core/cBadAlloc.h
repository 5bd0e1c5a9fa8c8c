// The edge where outside data meets the allocator: the throwing allocation forms throw
// std::bad_alloc when memory runs out (as the standard library and the libraries loaded into
// the process expect), and no exception may leave an entry point that takes outside data.
#pragma once

#include "comms/core/cCoreHooks.h"

#include <new>

namespace comms {

// Runs Body and answers its result; a std::bad_alloc from anything under it becomes false
// with one warning line: What, then ": out of memory".
template <class F> bool FalseOnBadAlloc(const char *What, F &&Body) noexcept {
    try {
        return Body();
    } catch (const std::bad_alloc &) {
        CoreWarning("%s: out of memory", What);
        return false;
    }
}

} // namespace comms
