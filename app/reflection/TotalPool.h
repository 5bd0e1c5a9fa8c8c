// Size-class pools of the reflection layer, and the small integer set they serve.
//
// - std_OnePoolType: items of one size, cut from blocks of 256 items. The first four bytes of
//   an item hold a guard word: "FOOD" while handed out, "BAAD" once given back. Nothing goes
//   back to the system until KillDirtyGarbage finds whole blocks free. Blocks of 256 KB or
//   more (paint-store tiles and layer blocks, voxel sample arrays), and those of pools told
//   to (voxel cells), are cut from mappings that grow with the pool, huge pages from 2 MB
//   on, so that filling them takes a few page faults rather than hundreds. KillDirtyGarbage gives such blocks back to the system one by one; when the
//   whole pool is released, each mapping none of whose blocks went back that way is kept for
//   the next pool (ExKeepLarge, taken by ExTakeLarge), so that a pool made after another one
//   was dropped fills pages already mapped. Items' contents are their owners' either way.
// - TotalPool: five such pools of 8, 16, 32, 64 and 128 bytes; larger requests go to the
//   global allocator. Sizes are not stored: every Free and Realloc names the size asked for.
// - _getPOOL(): the process pool (string buffers, memory streams, text-tree nodes); it is
//   never destroyed, so blocks may be given back during static destruction.
//
// Every pool operation takes the pool's own spin lock, so the pools may be called from any
// thread (writer threads save and load objects). set_of_int itself is not synchronised.
#pragma once

#include "app/core/DynArray.h"

#include <cstddef>
#include <cstdint>

// Guard words, first character in the most significant byte.
constexpr uint32_t PoolGuardInUse = 0x464F4F44;  // "FOOD"
constexpr uint32_t PoolGuardFree = 0x42414144;   // "BAAD"
constexpr uint32_t PoolGuardPass1 = 0x424F4F4B;  // "BOOK"
constexpr uint32_t PoolGuardPass2 = 0x474C554B;  // "GLUK"

class std_OnePoolType {
public:
    std_OnePoolType() = default;
    ~std_OnePoolType();
    std_OnePoolType(const std_OnePoolType &) = delete;
    std_OnePoolType &operator=(const std_OnePoolType &) = delete;

    // Sets the item size (at least 4 bytes, for the guard word) and releases everything.
    void SetQuantSize(int Size);
    // The same, but only while the pool holds no blocks and no free items.
    void SetQuantSize2(int Size);
    // Cuts blocks of any size from the growing mappings, as large blocks are: for pools of
    // many small items, whose blocks would otherwise each be a heap block faulted in page by
    // page. Only while the pool holds no blocks; the choice goes along with Swap.
    void CutFromMappings();
    // An item marked "FOOD"; null when memory ran out.
    unsigned char *Allocate();
    // The items n calls of Allocate would hand out, in that order, under one lock and not
    // marked: for callers that write over them at once, on other threads, so that the first
    // writes to fresh blocks wait there. Answers how many, fewer when memory ran out.
    int AllocateMany(unsigned char **Out, int n);
    // Marks the item "BAAD" and puts it on the free list; null is ignored. The item must
    // come from this pool and be in use (not checked).
    void Free(unsigned char *Item);
    // Free for Items[0..n) in that order, under one lock; nulls are ignored.
    void FreeMany(unsigned char *const *Items, int n);
    // Releases every block and both arrays.
    void Free();
    // Releases every block whose items are all free, judged by the block's count of items in
    // use (items' contents belong to their owners and are never read here).
    void KillDirtyGarbage();
    // Exchanges the blocks, free items and item sizes of the two pools: a pool whose pages
    // are already mapped (and cleared by the kernel) can go to a new owner.
    void Swap(std_OnePoolType &Other);
    int GetMemoryUsed();

    int GetQuantSize() const { return quant; }
    int GetBlockCount() const { return blocks.Count(); }
    int GetFreeCount() const { return free_items.Count(); }

private:
    void FreeUnlocked();
    // Allocate without writing the guard word.
    unsigned char *AllocateUnmarked();
    // The same with the lock held.
    unsigned char *TakeUnlocked();
    // Free with the lock held.
    void GiveUnlocked(unsigned char *Item);
    // The index of the block that holds Item (blocks are kept in address order), or -1.
    int BlockOf(const unsigned char *Item) const;
    // A block of items_per_block items, or null; DeleteBlock gives one back.
    unsigned char *NewBlock();
    void DeleteBlock(unsigned char *Block);
    size_t BlockBytes() const;
    bool LargeBlocks() const;

    int quant = 0;
    int items_per_block = 256;
    bool mapped = false; // CutFromMappings
    // Large blocks: the unused rest of the last mapping, and how many blocks the next mapping
    // holds (doubling up to a cap).
    unsigned char *map_next = nullptr;
    size_t map_left = 0;
    int map_blocks = 1;
    // Large blocks: the mappings they are cut from, in the order made, with the bytes left
    // uncut at the end (less than a block, but for the last one); Whole until one of its
    // blocks went back to the system.
    struct Mapping {
        unsigned char *Base;
        size_t Bytes;
        size_t Left;
        bool Whole;
    };
    DynArray<Mapping> mappings;
    DynArray<unsigned char *> blocks; // in address order
    DynArray<int> in_use;             // items handed out, per block
    DynArray<unsigned char *> free_items; // the last one is handed out first
    volatile unsigned char lock = 0;
};

class TotalPool {
public:
    TotalPool() { Init(); }
    ~TotalPool() { Free(); }
    TotalPool(const TotalPool &) = delete;
    TotalPool &operator=(const TotalPool &) = delete;

    // Sets the five item sizes, once.
    void Init();
    // Null for Size <= 0 or when memory ran out.
    unsigned char *Allocate(int Size);
    // Size must be the size given to Allocate; null is ignored.
    void Free(unsigned char *Block, int Size);
    // Keeps the block when both sizes fall into the same class; otherwise moves the bytes
    // to a new block and frees the old one. Null when memory ran out (the old block stays).
    unsigned char *Realloc(unsigned char *Block, int OldSize, int NewSize);
    // Gives whole free blocks of every class back.
    void Cleanup();
    // Releases everything of every class.
    void Free();

    // The class index for a size, -1 above 128 bytes.
    static int ClassOf(int Size);
    std_OnePoolType &GetClass(int i) { return pools[i]; }

private:
    std_OnePoolType pools[5];
    volatile unsigned char init_lock = 0;
    bool initialised = false;
};

// The process pool; never null.
TotalPool *_getPOOL();
// The pool of set_of_int items.
TotalPool &GetSetOfIntPool();

// A set of distinct ints in insertion order, in a block of exactly count * 4 bytes.
class set_of_int {
public:
    set_of_int() = default;
    ~set_of_int() { clear(); }
    set_of_int(const set_of_int &) = delete;
    set_of_int &operator=(const set_of_int &) = delete;

    // Appends a value that is not present; false only when memory ran out.
    bool add(int Value);
    // Removes the value when present.
    void del(int Value);
    bool has(int Value) const;
    // Replaces Other's values by a copy of these.
    void copyTo(set_of_int &Other) const;
    void clear();

    int count = 0;
    int *items = nullptr;
};

// The same pools under their global names; use the accessors from static initialisers.
extern TotalPool &_POOL;
extern TotalPool &g_SetOfIntPool;
