// A system heap under the application's allocator that hands out a set number of bytes in all
// and then refuses requests: a step run under it runs out of memory part way, in whichever
// worker, container or pool its allocations fall (blocks the allocator maps itself excepted).
// It refuses for good, or only for a while, as when other work gives memory back and the
// steps after the one that failed would find enough.
// For a child process that runs one capped step (a death-test child): the out-of-memory
// handling it triggers runs once per process.
#pragma once

#include "app/core/Utils.h"
#include "comms/core/cCoreHooks.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace pelmtest {

class CappedHeap {
public:
    // From now on Bytes more are given (SIZE_MAX: no cap, only counted), then requests are
    // refused until Refused more bytes were asked for (SIZE_MAX: for good), then given again.
    // The message box and the crash save of the out-of-memory handling are counted, not shown.
    static void Install(std::size_t Bytes, std::size_t Refused = SIZE_MAX) {
        s_Given = 0;
        s_Cap = Bytes;
        s_Resume = Refused > SIZE_MAX - Bytes ? SIZE_MAX : Bytes + Refused;
        s_Boxes = 0;
        s_Box = comms::cCoreHooks::ShowMessageBox;
        s_Save = comms::cCoreHooks::SaveOnCrash;
        comms::cCoreHooks::ShowMessageBox = [](const char *, const char *, int) { return s_Boxes++, 1; };
        comms::cCoreHooks::SaveOnCrash = [] {};
        ExSystemHeap::Malloc = Malloc;
    }
    // Back to the plain heap and the hooks of before, once the box a worker's failure left
    // pending is counted (as the frame loop's next turn shows it); the counts stay readable.
    static void Remove() {
        ExSystemHeap::Malloc = std::malloc;
        ExProcessOutOfMemory();
        comms::cCoreHooks::ShowMessageBox = s_Box;
        comms::cCoreHooks::SaveOnCrash = s_Save;
    }
    // Bytes asked for since Install, given or refused.
    static std::size_t Given() { return s_Given.load(); }
    // Out-of-memory boxes since Install.
    static int Boxes() { return s_Boxes; }

private:
    static void *Malloc(std::size_t Size) {
        const std::size_t Before = s_Given.fetch_add(Size);
        return Before + Size > s_Cap && Before < s_Resume ? nullptr : std::malloc(Size);
    }
    static inline std::atomic<std::size_t> s_Given{0};
    static inline std::size_t s_Cap = SIZE_MAX;
    static inline std::size_t s_Resume = SIZE_MAX;
    static inline int s_Boxes = 0;
    static inline int (*s_Box)(const char *, const char *, int) = nullptr;
    static inline void (*s_Save)() = nullptr;
};

} // namespace pelmtest
