// The leak registry: a debugging aid that keeps live heap blocks with their sizes and the call
// stack that registered them, and reports the blocks still registered grouped by call stack.
//
// Nothing registers blocks by itself: a module that wants its blocks tracked calls AddPtr after
// taking a block and RemPtr before giving it back, and PrintLeaks when it wants the report.
//
// Reports are text files in the write folder, appended to through the file hub:
// "leaks_%07d.txt" per size class (1, 4, 16, ... 1,073,741,824: a group's total from 256 times
// that number up to below 1024 times it, so 1024-4095 bytes in "leaks_0000004.txt"; below 1024
// bytes in "leaks_0000001.txt") and the summary "leaks.txt". PrintLeaks removes the old ones
// first.
//
// Threads: AddPtr and RemPtr may be called from any thread; they serialise on one byte spin
// lock. A call made on a thread that is already inside the registry (the registry's own
// allocations, when they are tracked) returns at once. While PrintLeaks walks the registry,
// the registry does not change: AddPtr and RemPtr calls made meanwhile return without effect.
#pragma once

#include <cstdint>

// One registered block: its size in bytes and the identifier of the call stack that
// registered it (a hash of the return addresses from AddPtr's caller outward; 0 when none
// could be read).
struct MemStack {
    int Size;
    int StackID;
    bool operator==(const MemStack &o) const { return Size == o.Size && StackID == o.StackID; }
};

// The registry's key: a block's whole address, so that blocks whose addresses share their low
// 32 bits stay apart.
struct LeakAddress {
    uintptr_t Address;
    uint32_t hash() const { return uint32_t(Address >> 4) ^ uint32_t(uint64_t(Address) >> 36); }
    bool operator==(const LeakAddress &o) const { return Address == o.Address; }
};

// A record of the registry with its block's address, as PrintLeaks collects them per call
// stack. Record points into the registry (valid while PrintLeaks runs).
struct LeakSeek {
    void *Record;
    uintptr_t Address;
};

// Registers Block of Size bytes under the caller's call stack. A block may be registered more
// than once; every registration counts. Null blocks are registered like any other address.
void AddPtr(unsigned char *Block, int Size);
// Removes every registration of Block; none is fine.
void RemPtr(unsigned char *Block);
// Writes the report of every block still registered and removes those blocks from the
// registry (at most 1,000,000 groups per call). A report file that cannot be written is
// skipped: its groups still count in the summary's totals and leave the registry.
void PrintLeaks();

// Called by PrintLeaks once it holds the registry, with the number of records it is about to
// report. Null (the default) calls nothing; tests use it to act while the registry is held.
extern void (*LeakWalkProbe)(int Records);
