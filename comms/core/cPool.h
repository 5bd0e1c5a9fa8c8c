// comms::cPool: the engine's pool for small blocks whose owner knows their size when it
// gives them back.
//
// Five size classes (8, 16, 32, 64 and 128 bytes), each cut from chunks of 512 blocks and
// recycled last-in, first-out. Chunks are never returned, so the pool's memory only grows.
// Blocks carry no header: a block must be given back with the size it was asked for (or
// any size of the same class). Requests above 128 bytes go to the global allocator.
//
// Any thread may call Alloc and Free: one byte spin lock guards every store. Each thread
// keeps a small cache of free blocks per class in front of the stores, filled and emptied
// in batches under the lock and given back when the thread ends; on one thread blocks come
// back in the same last-in, first-out order as from the stores alone.
#pragma once

#include "comms/core/cList.h"

namespace comms {

struct cPool_Store {
    explicit cPool_Store(int BlockSize);

    // A free block of the store, cutting a new chunk first when none is free; null when
    // the chunk could not be allocated.
    unsigned char *Allocate();

    int BlockSize;
    int BlocksPerChunk;
    cList<unsigned char *> Chunks;
    cList<unsigned char *> FreeBlocks;
};

class cPool {
public:
    // A block of at least Size bytes; null for Size <= 0 or when memory ran out.
    static unsigned char *Alloc(int Size);
    // Gives a block back with the size it was asked for; a null block does nothing.
    static void Free(unsigned char *Block, int Size);
    // The store of the class for Size, null above 128 bytes; creates the five stores on
    // the first call. Call only with the lock held.
    static cPool_Store *GetPoolBySize(int Size);

    static constexpr int NumClasses = 5;
    static constexpr int MaxBlockSize = 128;

    // The class index for 1..128 bytes (and 0 and below): 8 bytes is class 0, 9..16
    // class 1, ... 65..128 class 4.
    static int ClassOf(int Size) { return Size <= 8 ? 0 : 29 - __builtin_clz(static_cast<unsigned>(Size - 1)); }
};

// The five stores, 8 to 128 bytes; null until the first request.
extern cPool_Store *COMMS_POOL[cPool::NumClasses];
// The spin lock of the pool: 0 free, 1 held.
extern volatile unsigned char COMMS_POOL_MUTEX;

// A test-and-set spin lock on one byte with exponential back-off (pause 1, 2, 4, 8, 16
// times, then yield between attempts). Not re-entrant.
void cSpinLock_Lock(volatile unsigned char *Lock);
void cSpinLock_Unlock(volatile unsigned char *Lock);

class cSpinLockGuard {
public:
    explicit cSpinLockGuard(volatile unsigned char *Lock) : m_Lock(Lock) { cSpinLock_Lock(m_Lock); }
    ~cSpinLockGuard() { cSpinLock_Unlock(m_Lock); }
    cSpinLockGuard(const cSpinLockGuard &) = delete;
    cSpinLockGuard &operator=(const cSpinLockGuard &) = delete;

private:
    volatile unsigned char *m_Lock;
};

} // namespace comms
