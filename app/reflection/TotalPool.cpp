/*
 * Hands out small memory blocks from fixed-size pools and builds a compact integer set on top of
 * them. A request goes from TotalPool through ClassOf to one std_OnePoolType, which pops an item
 * off its free list and cuts a new block only when that list is empty. Each block's count of items
 * in use must follow every take and give, because KillDirtyGarbage decides by that count alone
 * which blocks to release. Functions whose names end in Unlocked expect the caller to hold the
 * pool's lock; the destructor calls FreeUnlocked without it, so no other thread may still use the
 * pool then. Sizes are not stored, so set_of_int derives the size of its block from its count.
 */
#include "app/reflection/TotalPool.h"

#include "app/core/Hash.h"
#include "app/core/LargeBlocks.h"
#include "app/core/Sanitizers.h"
#include "app/core/Utils.h"
#include "comms/core/cPool.h"

#include <algorithm>
#include <functional>
#include <new>
#include <cstring>
#include <utility>

namespace {
constexpr int QuantSizes[5] = {8, 16, 32, 64, 128};
// Blocks from this size on come from huge-page mappings.
constexpr size_t LargeBlockBytes = size_t(256) << 10;
// A mapping holds at most this many bytes of blocks (at least one block).
constexpr size_t MaxMappingBytes = size_t(64) << 20;

// Overwrites the first four bytes of the item, which is why no pool accepts an item size below 4.
// The copy through memcpy asks for no particular alignment.
inline void PutGuard(unsigned char *Item, uint32_t Word) { std::memcpy(Item, &Word, 4); }
} // namespace

// ---- std_OnePoolType

std_OnePoolType::~std_OnePoolType() { FreeUnlocked(); }

size_t std_OnePoolType::BlockBytes() const { return size_t(quant) * size_t(items_per_block); }

// Also decides how a block is released, so its answer must not change while the pool holds blocks.
// With 256 items per block, 128-byte items make 32 KB heap blocks, while 1024-byte items reach
// exactly 256 KB and are cut from mappings.
bool std_OnePoolType::LargeBlocks() const { return mapped || BlockBytes() >= LargeBlockBytes; }

unsigned char *std_OnePoolType::NewBlock() {
    if (!LargeBlocks()) {
        return new (std::nothrow) unsigned char[BlockBytes()];
    }
    // Rounded up to whole pages, so that DeleteBlock can unmap one block without touching its
    // neighbours.
    const size_t Stride = ExPageRound(BlockBytes());
    if (map_left < Stride) {
        // Room for the record is secured before anything is mapped, so a failure here has no
        // mapping to undo.
        if (!mappings.Check(mappings.Count() + 1)) {
            return nullptr;
        }
        // The rest stays mapped, so that the mapping can be kept whole at release.
        if (mappings.Count() > 0) {
            mappings[mappings.Count() - 1].Left = map_left;
        }
        // With a stride of 768 KB and map_blocks at 4, Want is 3 MB, which rounds up to 4 MB with
        // 2 MB huge pages: five blocks and 256 KB left over. The outer max still yields one block
        // when a single stride exceeds the cap.
        const size_t Want = std::max(Stride, std::min(Stride * size_t(map_blocks), MaxMappingBytes));
        // Whole huge pages once the mappings reach one: a small pool's first pages stay small.
        const size_t Bytes = Want < ExHugePage ? Want : (Want + ExHugePage - 1) & ~(ExHugePage - 1);
        map_next = static_cast<unsigned char *>(ExTakeLarge(Bytes));
        map_left = map_next != nullptr ? Bytes : 0;
        if (map_next == nullptr) {
            return nullptr;
        }
        mappings.Add(Mapping{map_next, Bytes, Bytes, true});
        map_blocks = std::min(map_blocks * 2, 1 << 20);
    }
    unsigned char *Block = map_next;
    map_next += Stride;
    map_left -= Stride;
#if defined(PELM_ASAN)
    // The leak checker does not scan mapped memory by itself; without this, objects reachable only
    // through pointers stored in pool items would be reported as leaks.
    __lsan_register_root_region(Block, BlockBytes());
#endif
    return Block;
}

void std_OnePoolType::DeleteBlock(unsigned char *Block) {
    if (!LargeBlocks()) {
        delete[] Block;
        return;
    }
#if defined(PELM_ASAN)
    __lsan_unregister_root_region(Block, BlockBytes());
#endif
    ExUnmapLarge(Block, BlockBytes());
    for (int i = 0; i < mappings.Count(); i++) {
        Mapping &m = mappings[i];
        // std::less orders pointers into unrelated allocations consistently, which the built-in
        // operator does not promise.
        if (!std::less<unsigned char *>()(Block, m.Base) && std::less<unsigned char *>()(Block, m.Base + m.Bytes)) {
            // The mapping now has a hole, so FreeUnlocked may no longer pass it on in one piece.
            m.Whole = false;
        }
    }
}

void std_OnePoolType::FreeUnlocked() {
    // Blocks of whole mappings go with their mapping; the others one by one, and the uncut
    // rest of their mapping.
    auto InWhole = [this](const unsigned char *Block) {
        for (int i = 0; i < mappings.Count(); i++) {
            const Mapping &m = mappings[i];
            if (m.Whole && !std::less<const unsigned char *>()(Block, m.Base) &&
                std::less<const unsigned char *>()(Block, m.Base + m.Bytes)) {
                return true;
            }
        }
        return false;
    };
    for (int i = 0; i < blocks.Count(); i++) {
        // A block sent to DeleteBlock from here is either a heap block or lies in a mapping that
        // already has a hole, so this loop cannot break a whole mapping after some of its blocks
        // were skipped.
        if (!LargeBlocks() || !InWhole(blocks[i])) {
            DeleteBlock(blocks[i]);
            continue;
        }
#if defined(PELM_ASAN)
        __lsan_unregister_root_region(blocks[i], BlockBytes());
#endif
    }
    if (mappings.Count() > 0) {
        mappings[mappings.Count() - 1].Left = map_left;
    }
    for (int i = 0; i < mappings.Count(); i++) {
        const Mapping &m = mappings[i];
        if (m.Whole) {
            ExKeepLarge(m.Base, m.Bytes);
        } else {
            ExUnmapLarge(m.Base + (m.Bytes - m.Left), m.Left);
        }
    }
    // Growth starts again from a one-block mapping; the item size and the mapped choice survive.
    map_next = nullptr;
    map_left = 0;
    map_blocks = 1;
    mappings.Free();
    blocks.Free();
    in_use.Free();
    free_items.Free();
}

// Binary search for the last block that starts at or below Item, then a check against that block's
// end. With 16-byte items (4096-byte blocks) at 0x1000 and 0x5000, 0x1FF0 gives 0, while 0x3000
// also finds block 0 but lies past its end at 0x2000 and gives -1.
int std_OnePoolType::BlockOf(const unsigned char *Item) const {
    int Lo = 0, Hi = blocks.Count() - 1, Found = -1;
    while (Lo <= Hi) {
        const int Mid = (Lo + Hi) / 2;
        if (std::less_equal<const unsigned char *>()(blocks[Mid], Item)) {
            Found = Mid;
            Lo = Mid + 1;
        } else {
            Hi = Mid - 1;
        }
    }
    if (Found >= 0 && std::less<const unsigned char *>()(Item, blocks[Found] + size_t(quant) * size_t(items_per_block))) {
        return Found;
    }
    return -1;
}

void std_OnePoolType::Free() {
    comms::cSpinLockGuard Guard(&lock);
    FreeUnlocked();
}

void std_OnePoolType::Swap(std_OnePoolType &Other) {
    if (&Other == this) {
        return;
    }
    // Both locks, in address order.
    std_OnePoolType *First = std::less<std_OnePoolType *>()(this, &Other) ? this : &Other;
    // One order for both directions keeps a.Swap(b) and b.Swap(a) on two threads from each holding
    // one lock and waiting for the other.
    comms::cSpinLockGuard Guard1(&First->lock);
    comms::cSpinLockGuard Guard2(&(First == this ? Other : *this).lock);
    // Everything that describes the blocks must travel together, since release works out their
    // size and origin from these fields. The locks stay with their objects.
    std::swap(quant, Other.quant);
    std::swap(items_per_block, Other.items_per_block);
    std::swap(map_next, Other.map_next);
    std::swap(map_left, Other.map_left);
    std::swap(map_blocks, Other.map_blocks);
    std::swap(mapped, Other.mapped);
    mappings.Swap(Other.mappings);
    blocks.Swap(Other.blocks);
    in_use.Swap(Other.in_use);
    free_items.Swap(Other.free_items);
}

void std_OnePoolType::SetQuantSize(int Size) {
    comms::cSpinLockGuard Guard(&lock);
    // Must come before the new size is set: releasing blocks computes their size from the old
    // quant.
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

void std_OnePoolType::CutFromMappings() {
    comms::cSpinLockGuard Guard(&lock);
    // Turning this on with heap blocks present would make DeleteBlock unmap memory that came from
    // new[].
    if (blocks.Count() == 0) {
        mapped = true;
    }
}

unsigned char *std_OnePoolType::Allocate() {
    unsigned char *Item = AllocateUnmarked();
    if (Item != nullptr) {
        // Outside the lock: the first write to a fresh block waits for the kernel to clear it.
        PutGuard(Item, PoolGuardInUse);
    }
    return Item;
}

int std_OnePoolType::AllocateMany(unsigned char **Out, int n) {
    comms::cSpinLockGuard Guard(&lock);
    int Got = 0;
    // When memory runs out, the slot at index Got receives null and the later slots are left
    // untouched.
    while (Got < n && (Out[Got] = TakeUnlocked()) != nullptr) {
        Got++;
    }
    return Got;
}

unsigned char *std_OnePoolType::AllocateUnmarked() {
    comms::cSpinLockGuard Guard(&lock);
    return TakeUnlocked();
}

unsigned char *std_OnePoolType::TakeUnlocked() {
    // A pool whose item size was not set yet hands out nothing.
    if (quant <= 0) {
        return nullptr;
    }
    if (free_items.Count() == 0) {
        // All three arrays get their room before the block is taken, so the inserts below need no
        // failure path and no block is stranded.
        if (!free_items.Check(items_per_block) || !blocks.Check(blocks.Count() + 1) ||
            !in_use.Check(in_use.Count() + 1)) {
            return nullptr;
        }
        unsigned char *Block = NewBlock();
        if (Block == nullptr) {
            return nullptr;
        }
        int At = 0;
        while (At < blocks.Count() && std::less<unsigned char *>()(blocks[At], Block)) {
            At++;
        }
        // Both arrays take the entry at the same index: in_use[i] belongs to blocks[i], and
        // BlockOf relies on the address order.
        blocks.Insert(At, Block);
        in_use.Insert(At, 0);
        // Added in rising order but popped from the end, so a fresh block is used from its top
        // down: with 16-byte items, offset 4080 comes first, then 4064.
        for (int i = 0; i < items_per_block; i++) {
            free_items.Add(Block + size_t(i) * size_t(quant));
        }
    }
    unsigned char *Item = free_items.pop_back();
    const int b = BlockOf(Item);
    if (b >= 0) {
        in_use[b]++;
    }
    return Item;
}

void std_OnePoolType::Free(unsigned char *Item) {
    if (Item == nullptr) {
        return;
    }
    comms::cSpinLockGuard Guard(&lock);
    GiveUnlocked(Item);
}

void std_OnePoolType::FreeMany(unsigned char *const *Items, int n) {
    // One lock for the lot: every locked swap would first wait for the cold guard store before
    // it, where plain stores go on together.
    comms::cSpinLockGuard Guard(&lock);
    for (int i = 0; i < n; i++) {
        if (Items[i] != nullptr) {
            GiveUnlocked(Items[i]);
        }
    }
}

void std_OnePoolType::GiveUnlocked(unsigned char *Item) {
    const int b = BlockOf(Item);
    if (b >= 0 && in_use[b] > 0) {
        in_use[b]--;
    }
    PutGuard(Item, PoolGuardFree);
    // On failure the item cannot be handed out again, but its block's count has already dropped,
    // so KillDirtyGarbage can still release the block.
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
    // Free items of released blocks leave the free list; the others keep their order.
    int Kept = 0;
    // This pass has to finish before the blocks are compacted, because BlockOf and in_use must
    // still describe the old layout.
    for (int i = 0; i < free_items.Count(); i++) {
        const int b = BlockOf(free_items[i]);
        if (b < 0 || in_use[b] > 0) {
            free_items[Kept++] = free_items[i];
        }
    }
    free_items.Del(Kept, free_items.Count() - Kept);
    int KeptBlocks = 0;
    for (int b = 0; b < nb; b++) {
        if (in_use[b] > 0) {
            // KeptBlocks never runs ahead of b, so entries only move down and the address order
            // holds.
            in_use[KeptBlocks] = in_use[b];
            blocks[KeptBlocks++] = blocks[b];
        } else {
            DeleteBlock(blocks[b]);
        }
    }
    blocks.Del(KeptBlocks, nb - KeptBlocks);
    in_use.Del(KeptBlocks, nb - KeptBlocks);
    blocks.CleanupAllocation(16);
    in_use.CleanupAllocation(16);
    free_items.CleanupAllocation(16);
}

int std_OnePoolType::GetMemoryUsed() {
    comms::cSpinLockGuard Guard(&lock);
    return items_per_block * blocks.Count() * quant + 4 * (blocks.Capacity() + free_items.Capacity());
}

// ---- TotalPool

void TotalPool::Init() {
    comms::cSpinLockGuard Guard(&init_lock);
    // A repeated call must stop here, since SetQuantSize would release items still in use.
    if (initialised) {
        return;
    }
    for (int i = 0; i < 5; i++) {
        pools[i].SetQuantSize(QuantSizes[i]);
    }
    initialised = true;
}

// Picks the smallest class that fits: 20 gives 2 (32 bytes), 128 gives 4, 129 gives -1. Zero and
// negative sizes give 0, so Allocate rejects them beforehand.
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
    // The size alone selects the owner. Another size of the same class would do (20 and 30 both
    // mean 32 bytes), but one of a different class would put the block on the wrong free list.
    const int c = ClassOf(Size);
    if (c < 0) {
        _ExFree(Block);
    } else {
        pools[c].Free(Block);
    }
}

// Going from 9 to 16 bytes keeps the block, while 16 to 20 changes class and copies 16 bytes.
// Sizes above 128 have no class, so growing from 200 to 300 moves the data. With NewSize <= 0 the
// old block is freed and null returned, so null means failure only for a positive NewSize.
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
    // The language initialises a local static once even when threads race, and on first call, so
    // static initialisers elsewhere may use it before _POOL is bound.
    static TotalPool *Pool = new TotalPool;
    return Pool;
}

namespace {
// The core's string sets take their list copies from the shared pool from start-up on.
unsigned char *PoolAllocate(int Size) { return _getPOOL()->Allocate(Size); }
void PoolFree(unsigned char *Block, int Size) { _getPOOL()->Free(Block, Size); }
// The initialiser exists for its side effect: the comma expression installs both hooks during
// static initialisation, then yields true.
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
    // Growing from 2 to 3 values (8 to 12 bytes) changes class and moves; 3 to 4 (12 to 16) stays
    // in place. On failure the old block and count remain valid.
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
            const int Old = count * 4, New = Old - 4;
            const int Class = TotalPool::ClassOf(Old);
            // Handled apart because Allocate(0) answers null, which the last branch would take for
            // lack of memory.
            if (New == 0) {
                GetSetOfIntPool().Free(reinterpret_cast<unsigned char *>(items), Old);
                items = nullptr;
            } else if (Class >= 0 && Class == TotalPool::ClassOf(New)) {
                // Four values to three (16 to 12 bytes) stay in one class, so closing the gap is
                // enough. Three to two (12 to 8) needs the smaller class, and from 33 values on a
                // fresh block is taken each time.
                std::memmove(items + i, items + i + 1, size_t(count - i - 1) * 4);
            } else {
                // A smaller class means a fresh block; when none is to be had the set keeps
                // its block and the value, so that the block's size still matches the count.
                unsigned char *p = GetSetOfIntPool().Allocate(New);
                if (p == nullptr) {
                    return;
                }
                std::memcpy(p, items, size_t(i) * 4);
                std::memcpy(p + size_t(i) * 4, items + i + 1, size_t(count - i - 1) * 4);
                GetSetOfIntPool().Free(reinterpret_cast<unsigned char *>(items), Old);
                items = reinterpret_cast<int *>(p);
            }
            count--;
            return;
        }
    }
}

void set_of_int::copyTo(set_of_int &Other) const {
    // Cleared first, so Other ends up empty when no memory is to be had.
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
    // Needs the old count for the size, so the count is reset only afterwards; for an empty set
    // items is null and the call does nothing.
    GetSetOfIntPool().Free(reinterpret_cast<unsigned char *>(items), count * 4);
    items = nullptr;
    count = 0;
}
