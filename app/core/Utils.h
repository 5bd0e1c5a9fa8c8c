// The application's global allocator.
//
// Every global allocation operator goes through _ExMalloc and _ExFree. They add one thing to
// the system heap: an emergency reserve of 48,000,000 bytes, taken at the first allocation
// and given back the first time an allocation fails, so that the user can still be warned
// and offered to save the scene.
//
// The out-of-memory handling runs once per run. Its log line is written on the failing
// thread; the message box and the save offer are modal, so they run on the main thread:
// at once when the failure happened there, otherwise at the next ExProcessOutOfMemory call
// of the frame loop.
//
// The throwing operator new forms then throw std::bad_alloc, as the standard library and the
// libraries loaded into the process expect; the nothrow forms and _ExMalloc answer null.
// Every entry point that takes outside data catches std::bad_alloc and answers false.
#pragma once

#include <cstddef>

// A block of at least Size bytes, or null. Blocks carry no header.
void *_ExMalloc(std::size_t Size);
// For a big array made again and again (a mesh's arrays, merge after merge): like _ExMalloc,
// but a block of 2 MB or more is a mapping of huge pages that _ExFree keeps for the next such
// array (ExTakeLarge, ExKeepLarge): its pages are taken again without page faults.
void *_ExMallocLarge(std::size_t Size);
// Releases a block of _ExMalloc or _ExMallocLarge; null is ignored.
void _ExFree(void *Block);
// Resizes a block of _ExMalloc or _ExMallocLarge keeping its bytes up to the smaller size
// (realloc; the latter moves into a heap block); a null block allocates, a size of 0 frees and
// answers null. Null on failure, the block untouched.
void *_ExRealloc(void *Block, std::size_t Size);

// A copy of Text in a block of _ExMalloc (give it back with _ExFree); null for a null text
// or when memory ran out.
char *_ExStrDup(const char *Text);

// Shows the message box and the save offer that a worker thread's failed allocation left
// pending. Call on the main thread, once per frame; does nothing when nothing is pending.
void ExProcessOutOfMemory();

// The size of the emergency reserve.
constexpr std::size_t ExReserveSize = 48000000;

// The system heap under the allocator, replaceable so that tests can make it fail.
struct ExSystemHeap {
    static void *(*Malloc)(std::size_t Size);
    static void (*Free)(void *Block);
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

// Allocator state, for tests: whether the reserve is held or spent, and a way back to the
// state of a fresh run.
bool ExReserveHeld();
bool ExReserveSpent();
void ExResetForTests();

// Runs the out-of-memory handling for a refused request of Size bytes, as _ExMalloc does:
// once per run, and not while a cQuietAllocation is active. For allocators beside _ExMalloc.
void ExAllocationFailed(std::size_t Size);

// Requests refused so far in this run outside cQuietAllocation scopes (every one, not only the
// first). A long step reads it before and after: a change means memory ran out somewhere in
// its middle, in whichever worker or container met the refusal and went on without the block.
unsigned long long ExRefusedAllocations();

// Allocation statistics: totals of seconds spent in the allocator's allocating and releasing
// calls, printed by long builds and reset by them (InitSZTM zeroes both; a caller may also set
// them to 0). Each thread sums its own calls with the processor's time-stamp counter and adds
// them to the totals once they pass about a tenth of a millisecond, so the totals may lag a
// thread's last few calls.
extern double malloc_time;
extern double free_time;
void InitSZTM();

// Times the enclosing scope into malloc_time, or into free_time for a release.
class ExAllocatorTimer {
public:
    explicit ExAllocatorTimer(bool Release);
    ~ExAllocatorTimer();
    ExAllocatorTimer(const ExAllocatorTimer &) = delete;
    ExAllocatorTimer &operator=(const ExAllocatorTimer &) = delete;

private:
    unsigned long long Start;
    bool Release;
};
