#include "app/reflection/TotalPool.h"

#include "app/core/Hash.h"
#include "app/core/Utils.h"
#include "comms/core/cPool.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int QuantSizes[5] = {8, 16, 32, 64, 128};

inline void PutGuard(unsigned char *Item, uint32_t Word) { std::memcpy(Item, &Word, 4); }
inline uint32_t GetGuard(const unsigned char *Item) {
    uint32_t w;
    std::memcpy(&w, Item, 4);
    return w;
}
} // namespace

// ---- std_OnePoolType

std_OnePoolType::~std_OnePoolType() { FreeUnlocked(); }

void std_OnePoolType::FreeUnlocked() {
    for (int i = 0; i < blocks.Count(); i++) {
        delete[] blocks[i];
    }
    blocks.Free();
    free_items.Free();
}

void std_OnePoolType::Free() {
    comms::cSpinLockGuard Guard(&lock);
    FreeUnlocked();
}

void std_OnePoolType::SetQuantSize(int Size) {
    comms::cSpinLockGuard Guard(&lock);
    FreeUnlocked();
    quant = std::max(Size, 4);
    items_per_block = 256;
}

void std_OnePoolType::SetQuantSize2(int Size) {
    comms::cSpinLockGuard Guard(&lock);
    if (blocks.Count() == 0 && free_items.Count() == 0) {
        quant = std::max(Size, 4);
        items_per_block = 256;
    }
}

unsigned char *std_OnePoolType::Allocate() {
    comms::cSpinLockGuard Guard(&lock);
    if (quant <= 0) {
        return nullptr;
    }
    if (free_items.Count() == 0) {
        if (!free_items.Check(items_per_block) || !blocks.Check(blocks.Count() + 1)) {
            return nullptr;
        }
        unsigned char *Block = new unsigned char[size_t(quant) * size_t(items_per_block)];
        if (Block == nullptr) {
            return nullptr;
        }
        blocks.Add(Block);
        for (int i = 0; i < items_per_block; i++) {
            free_items.Add(Block + size_t(i) * size_t(quant));
        }
    }
    unsigned char *Item = free_items.pop_back();
    PutGuard(Item, PoolGuardInUse);
    return Item;
}

void std_OnePoolType::Free(unsigned char *Item) {
    if (Item == nullptr) {
        return;
    }
    comms::cSpinLockGuard Guard(&lock);
    PutGuard(Item, PoolGuardFree);
    if (free_items.Add(Item) < 0) {
        comms::CoreError("Pool: no memory to keep a freed item");
    }
}

void std_OnePoolType::KillDirtyGarbage() {
    comms::cSpinLockGuard Guard(&lock);
    const int nb = blocks.Count();
    if (nb == 0) {
        return;
    }
    for (int i = 0; i < free_items.Count(); i++) {
        PutGuard(free_items[i], PoolGuardFree);
    }
    DynArray<unsigned char> Used;
    if (!Used.Check(nb)) {
        return;
    }
    for (int b = 0; b < nb; b++) {
        Used.Add(0);
    }
    const uint32_t Markers[2] = {PoolGuardPass1, PoolGuardPass2};
    for (uint32_t Marker : Markers) {
        for (int i = 0; i < free_items.Count(); i++) {
            PutGuard(free_items[i], Marker);
        }
        for (int b = 0; b < nb; b++) {
            for (int k = 0; k < items_per_block && !Used[b]; k++) {
                if (GetGuard(blocks[b] + size_t(k) * size_t(quant)) != Marker) {
                    Used[b] = 1;
                }
            }
        }
    }
    // An item in use may hold one marker by chance but not both: a block still unmarked
    // has every item on the free list.
    for (int b = 0; b < nb; b++) {
        if (!Used[b]) {
            for (int k = 0; k < items_per_block; k++) {
                PutGuard(blocks[b] + size_t(k) * size_t(quant), 0);
            }
        }
    }
    int Kept = 0;
    for (int i = 0; i < free_items.Count(); i++) {
        if (GetGuard(free_items[i]) != 0) {
            PutGuard(free_items[i], PoolGuardFree);
            free_items[Kept++] = free_items[i];
        }
    }
    free_items.Del(Kept, free_items.Count() - Kept);
    int KeptBlocks = 0;
    for (int b = 0; b < nb; b++) {
        if (Used[b]) {
            blocks[KeptBlocks++] = blocks[b];
        } else {
            delete[] blocks[b];
        }
    }
    blocks.Del(KeptBlocks, nb - KeptBlocks);
    blocks.CleanupAllocation(16);
    free_items.CleanupAllocation(16);
}

int std_OnePoolType::GetMemoryUsed() {
    comms::cSpinLockGuard Guard(&lock);
    return items_per_block * blocks.Count() * quant + 4 * (blocks.Capacity() + free_items.Capacity());
}

// ---- TotalPool

void TotalPool::Init() {
    comms::cSpinLockGuard Guard(&init_lock);
    if (initialised) {
        return;
    }
    for (int i = 0; i < 5; i++) {
        pools[i].SetQuantSize(QuantSizes[i]);
    }
    initialised = true;
}

int TotalPool::ClassOf(int Size) {
    for (int i = 0; i < 5; i++) {
        if (Size <= QuantSizes[i]) {
            return i;
        }
    }
    return -1;
}

unsigned char *TotalPool::Allocate(int Size) {
    if (Size <= 0) {
        return nullptr;
    }
    const int c = ClassOf(Size);
    return c < 0 ? static_cast<unsigned char *>(_ExMalloc(size_t(Size))) : pools[c].Allocate();
}

void TotalPool::Free(unsigned char *Block, int Size) {
    if (Block == nullptr) {
        return;
    }
    const int c = ClassOf(Size);
    if (c < 0) {
        _ExFree(Block);
    } else {
        pools[c].Free(Block);
    }
}

unsigned char *TotalPool::Realloc(unsigned char *Block, int OldSize, int NewSize) {
    if (Block != nullptr && OldSize > 0 && NewSize > 0) {
        const int a = ClassOf(OldSize), b = ClassOf(NewSize);
        if (a >= 0 && a == b) {
            return Block;
        }
    }
    unsigned char *Fresh = Allocate(NewSize);
    if (Fresh == nullptr && NewSize > 0) {
        return nullptr;
    }
    if (Fresh != nullptr && Block != nullptr) {
        std::memcpy(Fresh, Block, size_t(std::min(OldSize, NewSize)));
    }
    Free(Block, OldSize);
    return Fresh;
}

void TotalPool::Cleanup() {
    for (std_OnePoolType &p : pools) {
        p.KillDirtyGarbage();
    }
}

void TotalPool::Free() {
    for (std_OnePoolType &p : pools) {
        p.Free();
    }
}

// Created on first use and never destroyed: strings of static objects give their buffers
// back during static destruction.
TotalPool *_getPOOL() {
    static TotalPool *Pool = new TotalPool;
    return Pool;
}

namespace {
// The core's string sets take their list copies from the shared pool from start-up on.
unsigned char *PoolAllocate(int Size) { return _getPOOL()->Allocate(Size); }
void PoolFree(unsigned char *Block, int Size) { _getPOOL()->Free(Block, Size); }
[[maybe_unused]] const bool s_StringSetsUsePool =
    (CompactStringsPool::Allocate = PoolAllocate, CompactStringsPool::Free = PoolFree, true);
} // namespace

TotalPool &GetSetOfIntPool() {
    static TotalPool *Pool = new TotalPool;
    return *Pool;
}

TotalPool &_POOL = *_getPOOL();
TotalPool &g_SetOfIntPool = GetSetOfIntPool();

// ---- set_of_int

bool set_of_int::has(int Value) const {
    for (int i = 0; i < count; i++) {
        if (items[i] == Value) {
            return true;
        }
    }
    return false;
}

bool set_of_int::add(int Value) {
    if (has(Value)) {
        return true;
    }
    unsigned char *p = GetSetOfIntPool().Realloc(reinterpret_cast<unsigned char *>(items), count * 4, count * 4 + 4);
    if (p == nullptr) {
        return false;
    }
    items = reinterpret_cast<int *>(p);
    items[count++] = Value;
    return true;
}

void set_of_int::del(int Value) {
    for (int i = 0; i < count; i++) {
        if (items[i] == Value) {
            std::memmove(items + i, items + i + 1, size_t(count - i - 1) * 4);
            // Shrinking never moves out of the block's class, or it frees it.
            unsigned char *p = GetSetOfIntPool().Realloc(reinterpret_cast<unsigned char *>(items), count * 4, count * 4 - 4);
            count--;
            items = count > 0 ? reinterpret_cast<int *>(p) : nullptr;
            return;
        }
    }
}

void set_of_int::copyTo(set_of_int &Other) const {
    Other.clear();
    if (count == 0) {
        return;
    }
    unsigned char *p = GetSetOfIntPool().Allocate(count * 4);
    if (p == nullptr) {
        return;
    }
    std::memcpy(p, items, size_t(count) * 4);
    Other.items = reinterpret_cast<int *>(p);
    Other.count = count;
}

void set_of_int::clear() {
    GetSetOfIntPool().Free(reinterpret_cast<unsigned char *>(items), count * 4);
    items = nullptr;
    count = 0;
}
