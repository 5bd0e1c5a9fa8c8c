#include "comms/core/cPool.h"

#include <sched.h>

namespace comms {

cPool_Store *COMMS_POOL[cPool::NumClasses] = {};
volatile unsigned char COMMS_POOL_MUTEX = 0;

void cSpinLock_Lock(volatile unsigned char *Lock) {
    int Pauses = 1;
    for (;;) {
        unsigned char Expected = 0;
        if (__atomic_compare_exchange_n(Lock, &Expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
            return;
        }
        if (Pauses <= 16) {
            for (int i = 0; i < Pauses; i++) {
                __builtin_ia32_pause();
            }
            Pauses *= 2;
        } else {
            sched_yield();
        }
    }
}

void cSpinLock_Unlock(volatile unsigned char *Lock) { __atomic_store_n(Lock, 0, __ATOMIC_RELEASE); }

cPool_Store::cPool_Store(int Size) : BlockSize(Size), BlocksPerChunk(512) {}

unsigned char *cPool_Store::Allocate() {
    if (FreeBlocks.IsEmpty()) {
        unsigned char *Chunk = new unsigned char[static_cast<long>(BlockSize) * BlocksPerChunk];
        if (Chunk == nullptr) {
            return nullptr;
        }
        FreeBlocks.EnsureCapacity(FreeBlocks.Count() + BlocksPerChunk);
        if (FreeBlocks.Capacity() < BlocksPerChunk) {
            delete[] Chunk;
            return nullptr;
        }
        Chunks.Add(Chunk);
        for (int i = 0; i < BlocksPerChunk; i++) {
            FreeBlocks.Add(Chunk + static_cast<long>(i) * BlockSize);
        }
    }
    unsigned char *Block = FreeBlocks.GetLast();
    FreeBlocks.RemoveLast();
    return Block;
}

cPool_Store *cPool::GetPoolBySize(int Size) {
    if (__builtin_expect(COMMS_POOL[0] == nullptr, 0)) {
        for (int i = 0; i < NumClasses; i++) {
            COMMS_POOL[i] = new cPool_Store(8 << i);
        }
    }
    if (Size > MaxBlockSize) {
        return nullptr;
    }
    // 8 and below is class 0, 9..16 class 1, ... 65..128 class 4.
    const int Class = Size <= 8 ? 0 : 29 - __builtin_clz(static_cast<unsigned>(Size - 1));
    return COMMS_POOL[Class];
}

unsigned char *cPool::Alloc(int Size) {
    if (Size <= 0) {
        return nullptr;
    }
    unsigned char *Block = nullptr;
    bool Small;
    {
        cSpinLockGuard Guard(&COMMS_POOL_MUTEX);
        cPool_Store *Store = GetPoolBySize(Size);
        Small = Store != nullptr;
        if (Small) {
            Block = Store->Allocate();
        }
    }
    return Small ? Block : new unsigned char[Size];
}

void cPool::Free(unsigned char *Block, int Size) {
    {
        cSpinLockGuard Guard(&COMMS_POOL_MUTEX);
        cPool_Store *Store = GetPoolBySize(Size);
        if (Store != nullptr && Block != nullptr) {
            Store->FreeBlocks.Add(Block);
            return;
        }
    }
    delete[] Block;
}

} // namespace comms
