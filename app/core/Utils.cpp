#include "app/core/Utils.h"
#include "comms/core/cHookRegistry.h"

#include "app/core/LargeBlocks.h"
#include "app/core/Sanitizers.h"

#include "comms/core/cCoreHooks.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <x86intrin.h>

#define PELM_EX_SYSTEM_HEAP_ENTRIES(X, T) \
    X(T, Malloc, std::malloc, Seam)       \
    X(T, Free, std::free, Seam)
PELM_HOOK_TABLE(ExSystemHeap, PELM_EX_SYSTEM_HEAP_ENTRIES)

namespace {

// Null until the first allocation; keeps its value after the reserve is released, so the
// reserve is taken once and given back once per run.
std::atomic<void *> LastReserve{nullptr};
std::atomic<bool> ReserveReleased{false};
// Set at start; the first failure clears it, so the handling runs once.
std::atomic<bool> Warn{true};
// The modal part of the handling, left for the main thread.
std::atomic<bool> PendingDialog{false};
std::atomic<unsigned long long> Refused{0};

void TakeReserve() {
    void *Reserve = ExSystemHeap::Malloc(ExReserveSize);
    if (Reserve == nullptr) {
        return; // tried again on the next call
    }
    // Touch every page: under overcommit an untouched block holds no memory, and releasing
    // it would free nothing.
    std::memset(Reserve, 0, ExReserveSize);
    void *Expected = nullptr;
    if (!LastReserve.compare_exchange_strong(Expected, Reserve)) {
        ExSystemHeap::Free(Reserve); // another thread took it first
    }
}

void ShowOutOfMemoryDialog() {
    comms::cCoreHooks::ShowMessageBox(comms::cCoreHooks::GetText("OUT_OFMEM"),
                                      comms::cCoreHooks::GetText("FATAL_ERROR"), comms::cMessageBox_Ok);
    comms::cCoreHooks::SaveOnCrash();
}

void OnFirstFailure(std::size_t Size) {
    void *Reserve = LastReserve.load();
    if (Reserve != nullptr && !ReserveReleased.exchange(true)) {
        ExSystemHeap::Free(Reserve);
    }
    comms::CoreLog("Out of memory, requested %zu bytes", Size);
    comms::cCoreHooks::LogStack();
    if (comms::cCoreHooks::IsMainThread()) {
        ShowOutOfMemoryDialog();
    } else {
        PendingDialog.store(true);
    }
}

} // namespace

void ExAllocationFailed(std::size_t Size) {
    if (Size == 0 || comms::cQuietAllocation::Active()) {
        return;
    }
    Refused.fetch_add(1, std::memory_order_relaxed);
    if (Warn.load(std::memory_order_relaxed) && Warn.exchange(false)) {
        OnFirstFailure(Size);
    }
}

unsigned long long ExRefusedAllocations() { return Refused.load(std::memory_order_relaxed); }

void *_ExMalloc(std::size_t Size) {
    if (LastReserve.load(std::memory_order_relaxed) == nullptr) {
        TakeReserve();
    }
    void *Block;
    {
        const ExAllocatorTimer Timer(false);
        Block = ExSystemHeap::Malloc(Size);
    }
    if (Block == nullptr) {
        ExAllocationFailed(Size);
    }
    return Block;
}

namespace {
// The blocks of _ExMallocLarge that went out, so that _ExFree tells them from the heap's.
struct LargeArray {
    void *Block;
    std::size_t Bytes;
};
constexpr int MaxLargeArrays = 64;
std::mutex LargeArraysLock;
LargeArray LargeArrays[MaxLargeArrays];
int LargeArrayCount = 0;

// The bytes of Block when _ExMallocLarge gave it out (taken off the list when Release), else 0.
std::size_t LargeArrayBytes(const void *Block, bool Release) {
    // Mappings start on huge page boundaries; hardly any heap block does.
    if ((reinterpret_cast<std::uintptr_t>(Block) & (ExHugePage - 1)) != 0) {
        return 0;
    }
    const std::lock_guard<std::mutex> Lock(LargeArraysLock);
    for (int i = 0; i < LargeArrayCount; i++) {
        if (LargeArrays[i].Block == Block) {
            const std::size_t Bytes = LargeArrays[i].Bytes;
            if (Release) {
                LargeArrays[i] = LargeArrays[--LargeArrayCount];
            }
            return Bytes;
        }
    }
    return 0;
}
} // namespace

void *_ExMallocLarge(std::size_t Size) {
    if (Size < ExHugePage) {
        return _ExMalloc(Size);
    }
    void *Block = ExTakeLarge(Size);
    if (Block == nullptr) {
        return nullptr;
    }
    {
        const std::lock_guard<std::mutex> Lock(LargeArraysLock);
        if (LargeArrayCount < MaxLargeArrays) {
            LargeArrays[LargeArrayCount++] = LargeArray{Block, Size};
#if defined(PELM_ASAN)
            // What the array points to is held, as from a heap block.
            __lsan_register_root_region(Block, Size);
#endif
            return Block;
        }
    }
    ExKeepLarge(Block, Size);
    return _ExMalloc(Size);
}

void _ExFree(void *Block) {
    if (Block == nullptr) {
        return;
    }
    if (const std::size_t Bytes = LargeArrayBytes(Block, true)) {
#if defined(PELM_ASAN)
        __lsan_unregister_root_region(Block, Bytes);
#endif
        ExKeepLarge(Block, Bytes);
        return;
    }
    const ExAllocatorTimer Timer(true);
    ExSystemHeap::Free(Block);
}

void *_ExRealloc(void *Block, std::size_t Size) {
    if (Block == nullptr) {
        return _ExMalloc(Size);
    }
    if (Size == 0) {
        _ExFree(Block);
        return nullptr;
    }
    if (const std::size_t Bytes = LargeArrayBytes(Block, false)) {
        void *Moved = _ExMalloc(Size);
        if (Moved != nullptr) {
            std::memcpy(Moved, Block, Bytes < Size ? Bytes : Size);
            _ExFree(Block);
        }
        return Moved;
    }
    // The blocks carry no size, so the system heap's own reallocation keeps the bytes.
    const ExAllocatorTimer Timer(false);
    return std::realloc(Block, Size);
}

char *_ExStrDup(const char *Text) {
    if (Text == nullptr) {
        return nullptr;
    }
    const std::size_t n = std::strlen(Text) + 1;
    char *Copy = static_cast<char *>(_ExMalloc(n));
    if (Copy != nullptr) {
        std::memcpy(Copy, Text, n);
    }
    return Copy;
}

void ExProcessOutOfMemory() {
    if (PendingDialog.exchange(false)) {
        ShowOutOfMemoryDialog();
    }
}

bool ExReserveHeld() { return LastReserve.load() != nullptr && !ReserveReleased.load(); }
bool ExReserveSpent() { return ReserveReleased.load(); }

void ExResetForTests() {
    void *Reserve = LastReserve.exchange(nullptr);
    if (Reserve != nullptr && !ReserveReleased.load()) {
        ExSystemHeap::Free(Reserve);
    }
    ReserveReleased.store(false);
    Warn.store(true);
    PendingDialog.store(false);
    ExUnmapKept();
}

// ThreadSanitizer's runtime defines the global forms itself (clang links them statically), so
// its builds keep the runtime's: they track every block for the race checks.
#ifndef PELM_RUNTIME_OPERATOR_NEW
namespace {

// The throwing forms: the standard library and the libraries loaded into the process never
// check their result, so after the out-of-memory handling they throw like the standard ones.
void *MallocOrThrow(std::size_t Size) {
    // A request of 0 bytes still gives a distinct block.
    void *Block = _ExMalloc(Size != 0 ? Size : 1);
    if (Block == nullptr) {
        throw std::bad_alloc();
    }
    return Block;
}

} // namespace

void *operator new(std::size_t Size) { return MallocOrThrow(Size); }
void *operator new[](std::size_t Size) { return MallocOrThrow(Size); }
// The nothrow forms answer null, for engine code that checks its blocks.
void *operator new(std::size_t Size, const std::nothrow_t &) noexcept { return _ExMalloc(Size); }
void *operator new[](std::size_t Size, const std::nothrow_t &) noexcept { return _ExMalloc(Size); }
void operator delete(void *Block) noexcept { _ExFree(Block); }
void operator delete[](void *Block) noexcept { _ExFree(Block); }
void operator delete(void *Block, std::size_t) noexcept { _ExFree(Block); }
void operator delete[](void *Block, std::size_t) noexcept { _ExFree(Block); }
void operator delete(void *Block, const std::nothrow_t &) noexcept { _ExFree(Block); }
void operator delete[](void *Block, const std::nothrow_t &) noexcept { _ExFree(Block); }
#endif

double malloc_time = 0.0;
double free_time = 0.0;

void InitSZTM() {
    std::atomic_ref<double>(malloc_time).store(0.0, std::memory_order_relaxed);
    std::atomic_ref<double>(free_time).store(0.0, std::memory_order_relaxed);
}

namespace {

// A thread adds its ticks to a total once they pass this many (about 0.1 ms): one shared write
// per many calls, so parallel builds do not fight over the totals.
constexpr unsigned long long FlushTicks = 300000;

thread_local unsigned long long PendingMallocTicks = 0, PendingFreeTicks = 0;

// Ticks are turned into seconds by the ratio of ticks to the steady clock since the first flush
// of the run; until that moment is known ticks stay pending.
std::atomic<unsigned long long> CalibTicks{0};
std::atomic<long long> CalibNs{0};

long long SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Flush(unsigned long long &Pending, double &Total) {
    const unsigned long long Now = __rdtsc();
    unsigned long long From = CalibTicks.load(std::memory_order_acquire);
    if (From == 0) {
        const long long Ns = SteadyNs();
        if (CalibTicks.compare_exchange_strong(From, Now)) {
            CalibNs.store(Ns, std::memory_order_release);
        }
        return;
    }
    const long long FromNs = CalibNs.load(std::memory_order_acquire);
    if (FromNs == 0 || Now <= From) {
        return;
    }
    const double SecondsPerTick = double(SteadyNs() - FromNs) * 1e-9 / double(Now - From);
    std::atomic_ref<double>(Total).fetch_add(double(Pending) * SecondsPerTick, std::memory_order_relaxed);
    Pending = 0;
}

void AddTicks(unsigned long long Start, unsigned long long &Pending, double &Total) {
    Pending += __rdtsc() - Start;
    if (Pending > FlushTicks) {
        Flush(Pending, Total);
    }
}

} // namespace

ExAllocatorTimer::ExAllocatorTimer(bool Release) : Start(__rdtsc()), Release(Release) {}

ExAllocatorTimer::~ExAllocatorTimer() {
    if (Release) {
        AddTicks(Start, PendingFreeTicks, free_time);
    } else {
        AddTicks(Start, PendingMallocTicks, malloc_time);
    }
}
