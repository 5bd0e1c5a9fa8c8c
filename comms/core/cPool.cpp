#include "comms/core/cPool.h"
#include "comms/core/cLargePages.h"

#include <sched.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>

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
            __atomic_store_n(&COMMS_POOL[i], new cPool_Store(8 << i), __ATOMIC_RELEASE);
        }
    }
    if (Size > MaxBlockSize) {
        return nullptr;
    }
    return COMMS_POOL[ClassOf(Size)];
}

namespace {

// Each thread keeps up to CacheBlocks free blocks of every class in front of the shared
// stores, so that a take or a give touches only the thread's own memory. The cache is the
// top of its class's free stack as this thread sees it: it is filled from the top of the
// store and spills its oldest half back onto the top of the store, both in order, so on
// one thread blocks come back in exactly the order the store alone would give them.
constexpr int CacheBlocks = 256;
constexpr int RefillBlocks = 32;

struct ThreadCache {
    unsigned char *Blocks[cPool::NumClasses][CacheBlocks];
    int Count[cPool::NumClasses];
    bool Armed;  // the drain at thread end is registered (false again once it ran)
    bool Ending; // the thread is ending: blocks go straight to the stores
};

__attribute__((tls_model("initial-exec"))) thread_local ThreadCache t_Cache;

// Gives a thread's cached blocks back to the stores when the thread ends.
struct ThreadCacheDrain {
    ~ThreadCacheDrain() {
        cSpinLockGuard Guard(&COMMS_POOL_MUTEX);
        cPool::GetPoolBySize(1);
        for (int c = 0; c < cPool::NumClasses; c++) {
            COMMS_POOL[c]->FreeBlocks.AddRange(t_Cache.Blocks[c], t_Cache.Count[c]);
            t_Cache.Count[c] = 0;
        }
        t_Cache.Ending = true;
        t_Cache.Armed = false;
    }
};
thread_local ThreadCacheDrain t_Drain;

// Registers the drain at thread end before the cache first holds a block.
void Arm(ThreadCache &Cache) {
    Cache.Armed = true;
    ThreadCacheDrain *volatile Touch = &t_Drain; // constructs it, arming its destructor
    (void)Touch;
}

// Takes the top blocks of the class's store into the empty cache and returns the top one;
// once the thread is ending, takes one block from the store directly.
unsigned char *Refill(int Class) {
    ThreadCache &Cache = t_Cache;
    if (!Cache.Armed && !Cache.Ending) {
        Arm(Cache);
    }
    cSpinLockGuard Guard(&COMMS_POOL_MUTEX);
    cPool_Store *Store = cPool::GetPoolBySize(8 << Class);
    if (Cache.Ending) {
        return Store->Allocate();
    }
    if (Store->FreeBlocks.IsEmpty()) {
        unsigned char *Block = Store->Allocate();
        if (Block == nullptr) {
            return nullptr;
        }
        Store->FreeBlocks.Add(Block);
    }
    const int Free = Store->FreeBlocks.Count();
    const int n = Free < RefillBlocks ? Free : RefillBlocks;
    std::memcpy(Cache.Blocks[Class], Store->FreeBlocks.ToPtr() + (Free - n), sizeof(unsigned char *) * n);
    Store->FreeBlocks.RemoveAt(Free - n, n);
    Cache.Count[Class] = n - 1;
    return Cache.Blocks[Class][n - 1];
}

// Moves the older half of a full cache onto the top of its store.
bool Spill(int Class) {
    ThreadCache &Cache = t_Cache;
    constexpr int Half = CacheBlocks / 2;
    {
        cSpinLockGuard Guard(&COMMS_POOL_MUTEX);
        cList<unsigned char *> &Free = cPool::GetPoolBySize(8 << Class)->FreeBlocks;
        const int Before = Free.Count();
        Free.AddRange(Cache.Blocks[Class], Half);
        if (Free.Count() == Before) {
            return false; // the store's list could not grow: the cache stays full
        }
    }
    std::memmove(Cache.Blocks[Class], Cache.Blocks[Class] + Half, sizeof(unsigned char *) * (CacheBlocks - Half));
    Cache.Count[Class] = CacheBlocks - Half;
    return true;
}

// Creates the stores, so that they exist after any first call as before.
void EnsureStores() {
    if (__builtin_expect(__atomic_load_n(&COMMS_POOL[cPool::NumClasses - 1], __ATOMIC_ACQUIRE) == nullptr, 0)) {
        cSpinLockGuard Guard(&COMMS_POOL_MUTEX);
        cPool::GetPoolBySize(1);
    }
}

} // namespace

unsigned char *cPool::Alloc(int Size) {
    if (Size <= 0) {
        return nullptr;
    }
    if (Size > MaxBlockSize) {
        EnsureStores();
        return new unsigned char[Size];
    }
    const int Class = ClassOf(Size);
    ThreadCache &Cache = t_Cache;
    if (__builtin_expect(Cache.Count[Class] > 0, 1)) {
        return Cache.Blocks[Class][--Cache.Count[Class]];
    }
    return Refill(Class);
}

void cPool::Free(unsigned char *Block, int Size) {
    if (Block == nullptr || Size > MaxBlockSize) {
        EnsureStores();
        delete[] Block;
        return;
    }
    const int Class = ClassOf(Size);
    ThreadCache &Cache = t_Cache;
    if (__builtin_expect(!Cache.Armed, 0)) {
        if (Cache.Ending) {
            cSpinLockGuard Guard(&COMMS_POOL_MUTEX);
            GetPoolBySize(Size)->FreeBlocks.Add(Block);
            return;
        }
        Arm(Cache); // a thread may give back blocks before it ever takes one
    }
    if (Cache.Count[Class] == CacheBlocks && !Spill(Class)) {
        return; // out of memory even for the free list: the block stays unused
    }
    Cache.Blocks[Class][Cache.Count[Class]++] = Block;
}

} // namespace comms

namespace comms {

void AdviseLargePages(void *Block, size_t Bytes) {
    if (Block == nullptr || Bytes < (size_t(4) << 20)) {
        return;
    }
    const uintptr_t Page = uintptr_t(2) << 20;
    const uintptr_t Begin = (reinterpret_cast<uintptr_t>(Block) + Page - 1) & ~(Page - 1);
    const uintptr_t End = (reinterpret_cast<uintptr_t>(Block) + Bytes) & ~(Page - 1);
    if (End > Begin) {
        madvise(reinterpret_cast<void *>(Begin), End - Begin, MADV_HUGEPAGE);
    }
}

} // namespace comms
