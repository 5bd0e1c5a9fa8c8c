#include "app/paintmesh/FaceArrays.h"

#include "app/core/LargeBlocks.h"
#include "app/core/Sanitizers.h"

#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

struct FaceArrayCarverBlock {
    unsigned char *Base;
    size_t Bytes;
    std::atomic<int64_t> Live; // arrays cut from it, plus one while a carver cuts from it
    size_t Asked;              // bytes from Base whose pages were asked for; moved by its carver
};

namespace {

using Block = FaceArrayCarver::Block;

// Blocks start and end on 2 MB boundaries, so a table of 2 MB granules finds the block of any
// address: a fixed top level of leaves, each made on first use and kept.
constexpr unsigned GranuleShift = 21;
constexpr unsigned LeafBits = 13;
constexpr unsigned AddressBits = 47;
constexpr unsigned TopBits = AddressBits - GranuleShift - LeafBits;
constexpr size_t MinBlockBytes = size_t(2) << 20;
constexpr size_t MaxBlockBytes = size_t(64) << 20;
constexpr size_t Align = 16;
constexpr size_t PopulatePiece = size_t(4) << 20;
// How far past the cut a block's pages are taken: the pieces are being taken while the arrays
// before them are filled, and a block's tail that is never cut costs nothing.
constexpr size_t PopulateAhead = 4 * PopulatePiece;
#if defined(PELM_ASAN)
// After each array: a gap the sanitizer marks as out of bounds.
constexpr size_t Gap = 16;
// Each array comes filled with this word: a float reads as a NaN, an index as far out of range.
// A kept block holds an earlier mesh's points and a fresh one zeros, so a read before the first
// write would pass unseen there and give results that depend on what was loaded before.
constexpr uint32_t Junk = 0xFFA5A5A5u;
#else
constexpr size_t Gap = 0;
#endif

using Leaf = std::atomic<Block *>;
std::atomic<Leaf *> Top[size_t(1) << TopBits];

Leaf *LeafOf(uintptr_t a, bool Make) {
    std::atomic<Leaf *> &Slot = Top[a >> (GranuleShift + LeafBits)];
    Leaf *l = Slot.load(std::memory_order_acquire);
    if (l != nullptr || !Make) {
        return l;
    }
    Leaf *Fresh = new (std::nothrow) Leaf[size_t(1) << LeafBits]();
    if (Fresh == nullptr) {
        return nullptr;
    }
    if (!Slot.compare_exchange_strong(l, Fresh, std::memory_order_acq_rel)) {
        delete[] Fresh;
        return l;
    }
    return Fresh;
}

Leaf &Entry(Leaf *l, uintptr_t a) { return l[(a >> GranuleShift) & ((uintptr_t(1) << LeafBits) - 1)]; }

// Enters every granule of the block; false (nothing entered) when a leaf cannot be made or
// the block lies beyond the table.
bool Enter(Block *b) {
    const uintptr_t First = reinterpret_cast<uintptr_t>(b->Base);
    const uintptr_t End = First + b->Bytes;
    if ((End - 1) >> AddressBits != 0) {
        return false;
    }
    for (uintptr_t a = First; a < End; a += uintptr_t(1) << GranuleShift) {
        if (LeafOf(a, true) == nullptr) {
            return false;
        }
    }
    for (uintptr_t a = First; a < End; a += uintptr_t(1) << GranuleShift) {
        Entry(LeafOf(a, false), a).store(b, std::memory_order_release);
    }
    return true;
}

Block *Find(const void *p) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    if (a >> AddressBits != 0) {
        return nullptr;
    }
    Leaf *l = LeafOf(a, false);
    return l != nullptr ? Entry(l, a).load(std::memory_order_acquire) : nullptr;
}

// Blocks whose arrays are all released wait here for the next carver, up to KeptBytes in all:
// a scene read after another (or over it) takes pages already faulted in, which on virtual
// machines costs far less than fresh ones, as the heap's reuse of freed arrays did.
constexpr size_t KeptBytes = size_t(2) << 30;
struct KeptBlocks {
    std::mutex Lock;
    std::vector<Block *> List; // oldest first
    size_t Total = 0;
};
// Never destroyed: a worker may still drop a block while the process ends.
KeptBlocks &Kept = *new KeptBlocks;

// Takes the block out of the table and gives it back to the system.
void Unmap(Block *b) {
    const uintptr_t First = reinterpret_cast<uintptr_t>(b->Base);
    for (uintptr_t a = First; a < First + b->Bytes; a += uintptr_t(1) << GranuleShift) {
        Entry(LeafOf(a, false), a).store(nullptr, std::memory_order_release);
    }
#if defined(PELM_ASAN)
    __asan_unpoison_memory_region(b->Base, b->Bytes);
#endif
    ExUnmapLarge(b->Base, b->Bytes);
    delete b;
}

// Gives back n arrays' shares of the block (its last goes to the kept blocks or the system).
void Drop(Block *b, int64_t n = 1) {
    if (b->Live.fetch_sub(n, std::memory_order_acq_rel) != n) {
        return;
    }
    {
        std::lock_guard<std::mutex> Guard(Kept.Lock);
        if (Kept.Total + b->Bytes <= KeptBytes) {
            try {
                Kept.List.push_back(b);
                Kept.Total += b->Bytes;
                return;
            } catch (const std::bad_alloc &) {
                // Not kept: it goes back to the system below.
            }
        }
    }
    Unmap(b);
}

// A kept block held once for the carver: of Want bytes, the one with the most pages taken, else
// the oldest of at least Need; null when none is. A scene read again so gets blocks of the
// sizes its first read cut, and cuts them alike: the same tails stay uncut, the blocks kept
// from it hold all of it, and a block its first read took only ahead comes last.
Block *TakeKept(size_t Want, size_t Need) {
    std::lock_guard<std::mutex> Guard(Kept.Lock);
    size_t Found = Kept.List.size();
    bool Fits = false;
    for (size_t i = 0; i < Kept.List.size(); i++) {
        const Block *b = Kept.List[i];
        if (b->Bytes == Want ? !Fits || b->Asked > Kept.List[Found]->Asked
                             : !Fits && Found == Kept.List.size() && b->Bytes >= Need) {
            Found = i;
            Fits = b->Bytes == Want;
        }
    }
    if (Found == Kept.List.size()) {
        return nullptr;
    }
    Block *b = Kept.List[Found];
    Kept.List.erase(Kept.List.begin() + std::ptrdiff_t(Found));
    Kept.Total -= b->Bytes;
    b->Live.store(1, std::memory_order_relaxed);
    return b;
}

size_t RoundUp(size_t n, size_t To) { return (n + To - 1) / To * To; }

// Page-taking tasks queued and not yet finished.
std::atomic<int> PagesPending{0};

// Asks the workers for the block's pages up to Upto bytes from its start, a piece each.
void PopulateTo(Block *b, size_t Upto) {
    Upto = std::min(b->Bytes, Upto);
    while (b->Asked < Upto) {
        const size_t At = b->Asked;
        b->Asked = std::min(At + PopulatePiece, b->Bytes);
        b->Live.fetch_add(1, std::memory_order_relaxed);
        PagesPending.fetch_add(1, std::memory_order_relaxed);
        tbb::this_task_arena::enqueue([b, At] {
            ExPopulate(b->Base + At, std::min(PopulatePiece, b->Bytes - At));
            Drop(b);
            if (PagesPending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                PagesPending.notify_all();
            }
        });
    }
}

} // namespace

void ReleaseFaceArray(void *Array) {
    if (Array == nullptr) {
        return;
    }
    Block *b = Find(Array);
    if (b == nullptr) {
        ::operator delete[](Array);
        return;
    }
    Drop(b);
}

bool IsCarvedArray(const void *Array) { return Array != nullptr && Find(Array) != nullptr; }

void FinishFaceArrayPages() {
    for (int n = PagesPending.load(std::memory_order_acquire); n != 0; n = PagesPending.load(std::memory_order_acquire)) {
        PagesPending.wait(n, std::memory_order_acquire);
    }
}

void FreeKeptFaceArrayBlocks() {
    std::vector<Block *> Freed;
    {
        std::lock_guard<std::mutex> Guard(Kept.Lock);
        Freed.swap(Kept.List);
        Kept.Total = 0;
    }
    for (Block *b : Freed) {
        Unmap(b);
    }
}

// A block of at least Need bytes for a carver, held once for it: a kept one, else a fresh one.
// Its first pages are taken on the workers a piece at a time, several at once, and later ones
// as the carver cuts towards them, while its consumers fill (each first write would otherwise
// fault on its own). Null when memory ran out.
Block *FaceArrayCarver::NewBlock(size_t Need) {
    m_NextBytes = m_NextBytes == 0 ? MinBlockBytes : std::min(m_NextBytes * 2, MaxBlockBytes);
    const size_t Size = std::max(m_NextBytes, RoundUp(Need, ExHugePage));
    Block *b = TakeKept(Size, RoundUp(Need, ExHugePage));
    if (b == nullptr) {
        void *m = ExMapLarge(Size);
        b = m != nullptr ? new (std::nothrow) Block{static_cast<unsigned char *>(m), Size, {1}, 0} : nullptr;
        if (b == nullptr || !Enter(b)) {
            delete b;
            ExUnmapLarge(m, Size);
            return nullptr;
        }
    }
    PopulateTo(b, Need + PopulateAhead);
    return b;
}

FaceArrayCarver::~FaceArrayCarver() {
    for (Block *b : {m_Block, m_Ahead}) {
        if (b != nullptr) {
            Drop(b);
        }
    }
}

unsigned char *FaceArrayCarver::Room(size_t Need) {
    if (m_Block == nullptr || m_Left < Need) {
        Block *b = nullptr;
        if (m_Ahead != nullptr && m_Ahead->Bytes >= Need) {
            std::swap(b, m_Ahead);
        } else {
            b = NewBlock(Need);
        }
        if (b == nullptr) {
            return nullptr;
        }
        const bool Second = m_Block != nullptr;
        if (m_Block != nullptr) {
            Drop(m_Block);
        }
        m_Block = b;
        m_Next = b->Base;
        m_Left = b->Bytes;
#if defined(PELM_ASAN)
        __asan_poison_memory_region(m_Next, m_Left);
#endif
        // A carver past its first block cuts many arrays: the next block's pages are taken
        // while this one is cut.
        if (Second && m_Ahead == nullptr) {
            m_Ahead = NewBlock(0);
        }
    }
    unsigned char *p = m_Next;
    m_Next += Need;
    m_Left -= Need;
    const size_t Cut = size_t(m_Next - m_Block->Base);
    if (Cut + PopulateAhead > m_Block->Asked) {
        PopulateTo(m_Block, Cut + PopulateAhead);
    }
    return p;
}

namespace {

// A fresh array of Bytes at p: under the sanitizer readable, and filled with the junk word.
void *Hand(unsigned char *p, size_t Bytes) {
#if defined(PELM_ASAN)
    __asan_unpoison_memory_region(p, Bytes);
    for (size_t At = 0; At < Bytes; At += sizeof Junk) {
        std::memcpy(p + At, &Junk, std::min(sizeof Junk, Bytes - At));
    }
#else
    (void)Bytes;
#endif
    return p;
}

} // namespace

void *FaceArrayCarver::TakeBytes(size_t Bytes) {
    unsigned char *p = Room(SpanBytes(Bytes));
    if (p == nullptr) {
        // An array of its own instead, released the same way.
        return ::operator new[](Bytes, std::nothrow);
    }
    m_Block->Live.fetch_add(1, std::memory_order_relaxed);
    return Hand(p, Bytes);
}

size_t FaceArrayCarver::SpanBytes(size_t Bytes) { return RoundUp(Bytes, Align) + Gap; }

FaceArraySpan FaceArrayCarver::TakeSpan(size_t Bytes, size_t Arrays) {
    FaceArraySpan s;
    if (Arrays == 0 || (s.m_Next = Room(Bytes)) == nullptr) {
        return FaceArraySpan();
    }
    m_Block->Live.fetch_add(int64_t(Arrays), std::memory_order_relaxed);
    s.m_Block = m_Block;
    s.m_Arrays = Arrays;
    return s;
}

void *FaceArraySpan::CutBytes(size_t Bytes) {
    unsigned char *p = m_Next;
    m_Next += FaceArrayCarver::SpanBytes(Bytes);
    m_Arrays--;
    return Hand(p, Bytes);
}

void FaceArraySpan::GiveBack() {
    if (m_Block != nullptr && m_Arrays > 0) {
        Drop(m_Block, int64_t(m_Arrays));
    }
    m_Arrays = 0;
}
