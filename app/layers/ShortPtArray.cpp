#include "app/layers/ShortPtArray.h"

#include "app/core/LargeBlocks.h"
#include "app/core/Sanitizers.h"
#include "app/core/Utils.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

// A store build makes one list per face, hundreds of megabytes in all: lists are cut in turn
// from each thread's current chunk, a huge-page mapping that goes back to the system once
// its owner has moved on and every list cut from it is freed. While a ChunkReuse lives, such
// chunks wait for new lists instead. Lists too large for a chunk, and indexes, come from
// _ExMalloc.
constexpr size_t ChunkBytes = size_t(8) << 20;
constexpr size_t Align = 16;
// After each list in a chunk: a gap the sanitizer marks as out of bounds.
constexpr size_t Gap = 16;

struct ListChunk {
    std::atomic<int64_t> Live; // lists cut from it, plus one while it is a thread's current chunk
};

// Before every list: the chunk it was cut from, or null for a block of _ExMalloc.
struct alignas(Align) ListHeader {
    ListChunk *Chunk;
};

size_t RoundUp(size_t n) { return (n + Align - 1) & ~(Align - 1); }

// Emptied chunks kept for reuse while ChunkReuse scopes live. Never destroyed: worker threads
// give their last chunk back when they end, which may be after static destruction.
struct SpareChunks {
    std::mutex Lock;
    std::vector<void *> Chunks;
    int Scopes = 0;
};

SpareChunks &Spares() {
    static SpareChunks *s = new SpareChunks;
    return *s;
}

void Release(ListChunk *c) {
    if (c->Live.fetch_sub(1, std::memory_order_acq_rel) != 1) {
        return;
    }
#if defined(PELM_ASAN)
    __lsan_unregister_root_region(c, ChunkBytes);
    __asan_unpoison_memory_region(c, ChunkBytes);
#endif
    c->~ListChunk();
    {
        SpareChunks &s = Spares();
        std::lock_guard<std::mutex> Guard(s.Lock);
        if (s.Scopes > 0) {
            try {
                s.Chunks.push_back(c);
                return;
            } catch (const std::bad_alloc &) {
                // No room to keep it: it goes back to the system.
            }
        }
    }
    ExUnmapLarge(c, ChunkBytes);
}

// An emptied chunk waiting for reuse, or null.
void *TakeSpare() {
    SpareChunks &s = Spares();
    std::lock_guard<std::mutex> Guard(s.Lock);
    if (s.Chunks.empty()) {
        return nullptr;
    }
    void *m = s.Chunks.back();
    s.Chunks.pop_back();
    return m;
}

struct ChunkCursor {
    ListChunk *Chunk = nullptr;
    unsigned char *Next = nullptr;
    size_t Left = 0;
    bool Reused = false; // the chunk held lists before: its bytes are not zero
    ~ChunkCursor() {
        if (Chunk != nullptr) {
            Release(Chunk);
        }
    }
    // Size zeroed bytes from the thread's chunk, Chunk set to where they came from; null when
    // memory ran out.
    unsigned char *Cut(size_t Size) {
        if (Left < Size + Gap) {
            void *m = TakeSpare();
            const bool FromSpare = m != nullptr;
            if (m == nullptr) {
                m = ExMapLarge(ChunkBytes);
            }
            if (m == nullptr) {
                return nullptr;
            }
            Reused = FromSpare;
            if (Chunk != nullptr) {
                Release(Chunk);
            }
            Chunk = new (m) ListChunk{{1}};
            Next = static_cast<unsigned char *>(m) + RoundUp(sizeof(ListChunk));
            Left = ChunkBytes - RoundUp(sizeof(ListChunk));
#if defined(PELM_ASAN)
            __lsan_register_root_region(m, ChunkBytes);
            __asan_poison_memory_region(Next, Left);
#endif
        }
        unsigned char *p = Next;
        Next += Size + Gap;
        Left -= Size + Gap;
        Chunk->Live.fetch_add(1, std::memory_order_relaxed);
#if defined(PELM_ASAN)
        __asan_unpoison_memory_region(p, Size);
#endif
        if (Reused) {
            // Cleared here, just before the list is filled: the bytes stay in the cache for it.
            std::memset(p, 0, Size);
        }
        return p;
    }
};

thread_local ChunkCursor Cursor;

// A zeroed header H followed by Count zeroed entries of type E, its Count set; null when memory
// ran out or Count is negative.
template <class H, class E> H *WithEntries(int Count) {
    if (Count < 0) {
        return nullptr;
    }
    const size_t Size = sizeof(H) + sizeof(E) * size_t(Count);
    H *b = static_cast<H *>(_ExMalloc(Size));
    if (b != nullptr) {
        std::memset(static_cast<void *>(b), 0, Size);
        b->Count = Count;
    }
    return b;
}

} // namespace

ShortPtArray *ShortPtArray::Alloc(int Count) {
    if (Count < 0) {
        return nullptr;
    }
    const size_t Size = RoundUp(sizeof(ListHeader) + sizeof(ShortPtArray) + sizeof(ShortPtEntry) * size_t(Count));
    ListHeader *h;
    if (Size <= ChunkBytes / 8) {
        h = reinterpret_cast<ListHeader *>(Cursor.Cut(Size));
        if (h == nullptr) {
            return nullptr;
        }
        h->Chunk = Cursor.Chunk;
    } else {
        h = static_cast<ListHeader *>(_ExMalloc(Size));
        if (h == nullptr) {
            return nullptr;
        }
        std::memset(static_cast<void *>(h), 0, Size);
        h->Chunk = nullptr;
    }
    ShortPtArray *List = reinterpret_cast<ShortPtArray *>(h + 1);
    List->Count = Count;
    return List;
}

ShortPtIndex *ShortPtArray::AllocIndex(int Count) { return WithEntries<ShortPtIndex, SPTCell>(Count); }

void ShortPtArray::Free(ShortPtArray *List) {
    if (List == nullptr) {
        return;
    }
    _ExFree(List->Index);
    ListHeader *h = reinterpret_cast<ListHeader *>(List) - 1;
    if (h->Chunk != nullptr) {
        Release(h->Chunk);
    } else {
        _ExFree(h);
    }
}

ShortPtArray::ChunkReuse::ChunkReuse() {
    SpareChunks &s = Spares();
    std::lock_guard<std::mutex> Guard(s.Lock);
    s.Scopes++;
}

ShortPtArray::ChunkReuse::~ChunkReuse() {
    std::vector<void *> Free;
    {
        SpareChunks &s = Spares();
        std::lock_guard<std::mutex> Guard(s.Lock);
        if (--s.Scopes == 0) {
            Free.swap(s.Chunks);
        }
    }
    for (void *m : Free) {
        ExUnmapLarge(m, ChunkBytes);
    }
}
