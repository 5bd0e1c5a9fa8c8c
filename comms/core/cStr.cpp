#include "comms/core/cStr.h"

#include "comms/core/cCpu.h"
#include "comms/core/cPool.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace comms {

namespace {

// The largest capacity that is a multiple of 32 and still an int.
constexpr long long MaxCapacity = 0x7FFFFFE0;

inline int RoundCapacity(long long n) { return static_cast<int>((n + 31) & ~31LL); }

inline signed char Signed(char c) { return static_cast<signed char>(c); }

inline signed char Lower(char c) { return Signed(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c); }

// A null set is empty; the terminator is never a member.
inline bool InSet(const char *Set, char c) { return Set != nullptr && c != 0 && std::strchr(Set, c) != nullptr; }

inline int Clamp(long long v, long long Lo, long long Hi) {
    return static_cast<int>(v < Lo ? Lo : (v > Hi ? Hi : v));
}

} // namespace

constinit const cStr cStr::Empty;

const bool cStr::s_PrintableChars[256] = {
    false, false, false, false, false, false, false, false, false, false, false, false, false, false, false, false,
    false, false, false, false, false, false, false, false, false, false, false, false, false, false, false, false,
    true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true,
    true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true,
    true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true,
    true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true,
    true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true,
    true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, false,
    true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true,
    true, true, true, true, true, true, true, true, false, true, true, true, true, true, true, true,
    true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true,
    true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true,
    true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true,
    true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true,
    true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true,
    true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true,
};

cStr::cStr(const char *Text) : cStr() { Copy(Text); }

cStr::cStr(const cStr &Other) : cStr() { Copy(Other.m_Str, 0, Other.m_Length); }

cStr::~cStr() { FreeBuffer(); }

cStr &cStr::operator=(const cStr &Other) {
    if (this != &Other) {
        Copy(Other.m_Str, 0, Other.m_Length);
    }
    return *this;
}

cStr &cStr::operator=(const char *Text) {
    Copy(Text);
    return *this;
}

bool cStr::operator==(const cStr &Other) const {
    return m_Length == Other.m_Length && std::memcmp(m_Str, Other.m_Str, static_cast<size_t>(m_Length)) == 0;
}

bool cStr::operator==(const char *Text) const {
    if (Text == nullptr) {
        return false;
    }
    return std::strlen(Text) == static_cast<size_t>(m_Length) &&
           std::memcmp(m_Str, Text, static_cast<size_t>(m_Length)) == 0;
}

void cStr::FreeBuffer() {
    if (m_Str != m_Buffer) {
        cPool::Free(reinterpret_cast<unsigned char *>(m_Str), m_Capacity);
    }
    m_Str = m_Buffer;
    m_Length = 0;
    m_Capacity = InlineCapacity;
    m_Buffer[0] = 0;
}

// Past the pool's largest class a heap block is taken half as large again as the one it
// replaces, so a long text built a piece at a time is not copied every 32 bytes. The
// capacity still moves in steps of 32; the block's real size is kept in the inline buffer,
// which a string on the heap does not use.
bool cStr::Resize(int Capacity, bool Keep) {
    long long Want = Capacity;
    if (Keep && Want < m_Length + 1LL) {
        Want = m_Length + 1LL; // never cut the text that is to be kept
    }
    if (Want <= 0 || Want > MaxCapacity) {
        return false;
    }
    const int NewCapacity = RoundCapacity(Want);
    const bool Heap = m_Str != m_Buffer;
    if (Heap && NewCapacity > cPool::MaxBlockSize && m_Capacity > cPool::MaxBlockSize && NewCapacity <= BlockBytes()) {
        if (!Keep) {
            m_Str[0] = 0;
            m_Length = 0;
        }
        m_Capacity = NewCapacity;
        return true;
    }
    long long Bytes = NewCapacity;
    if (Heap && NewCapacity > cPool::MaxBlockSize) {
        const long long Half = BlockBytes() + BlockBytes() / 2LL;
        Bytes = Half > Bytes ? (Half > MaxCapacity ? MaxCapacity : RoundCapacity(Half)) : Bytes;
    }
    char *Block = reinterpret_cast<char *>(cPool::Alloc(static_cast<int>(Bytes)));
    if (Block == nullptr) {
        return false;
    }
    if (Keep) {
        std::memcpy(Block, m_Str, static_cast<size_t>(m_Length) + 1);
    } else {
        Block[0] = 0;
        m_Length = 0;
    }
    if (m_Str != m_Buffer) {
        cPool::Free(reinterpret_cast<unsigned char *>(m_Str), m_Capacity);
    }
    m_Str = Block;
    m_Capacity = NewCapacity;
    const int BlockSize = static_cast<int>(Bytes);
    std::memcpy(m_Buffer, &BlockSize, sizeof BlockSize);
    return true;
}

bool cStr::EnsureLength(long long Length) {
    if (Length < 0 || Length + 1 > MaxCapacity) {
        return false;
    }
    if (Length + 1 <= m_Capacity) {
        return true;
    }
    return Resize(static_cast<int>(Length + 1), true);
}

void cStr::Copy(const char *Source, int Start, int Count) {
    if (Source == nullptr || Count <= 0) {
        m_Length = 0;
        m_Str[0] = 0;
        return;
    }
    const char *From = Source + Start;
    if (From >= m_Str && From < m_Str + m_Capacity) {
        // A piece of our own text: the target never lies after the source, so a forward
        // move is right and no buffer change is needed.
        Count = Clamp(Count, 0, m_Str + m_Length - From);
        std::memmove(m_Str, From, static_cast<size_t>(Count));
    } else {
        if (Count + 1LL > m_Capacity && !Resize(Count + 1, false)) {
            return;
        }
        std::memcpy(m_Str, From, static_cast<size_t>(Count));
    }
    m_Str[Count] = 0;
    m_Length = Count;
}

void cStr::Copy(const char *Source) { Copy(Source, 0, Source != nullptr ? static_cast<int>(std::strlen(Source)) : 0); }

void cStr::Append(const char *Text, int Start, int Count) {
    if (Text == nullptr || Count <= 0) {
        return;
    }
    const char *From = Text + Start;
    if (Owns(From)) {
        // Growing would free the buffer the text is read from.
        const cStr Piece(*this, From, Count);
        Append(Piece.m_Str, 0, Piece.m_Length);
        return;
    }
    if (!EnsureLength(static_cast<long long>(m_Length) + Count)) {
        return;
    }
    std::memcpy(m_Str + m_Length, From, static_cast<size_t>(Count));
    m_Length += Count;
    m_Str[m_Length] = 0;
}

void cStr::Append(const char *Text) { Append(Text, 0, Text != nullptr ? static_cast<int>(std::strlen(Text)) : 0); }

void cStr::Append(const cStr &Text, int Start, int Count) {
    Start = Clamp(Start, 0, Text.m_Length);
    Append(Text.m_Str, Start, Clamp(Count, 0, Text.m_Length - Start));
}

void cStr::Append(const cStr &Text) { Append(Text.m_Str, 0, Text.m_Length); }

void cStr::AppendChars(char Ch, int Count) {
    if (Count <= 0 || !EnsureLength(static_cast<long long>(m_Length) + Count)) {
        return;
    }
    std::memset(m_Str + m_Length, Ch, static_cast<size_t>(Count));
    m_Length += Count;
    m_Str[m_Length] = 0;
}

cStr::cStr(const cStr &Owner, const char *From, int Count) : cStr() {
    Copy(From, 0, Clamp(Count, 0, Owner.m_Str + Owner.m_Length - From));
}

void cStr::Insert(int Index, char Ch, int Count) {
    if (Count <= 0 || !EnsureLength(static_cast<long long>(m_Length) + Count)) {
        return;
    }
    Index = Clamp(Index, 0, m_Length);
    std::memmove(m_Str + Index + Count, m_Str + Index, static_cast<size_t>(m_Length - Index) + 1);
    std::memset(m_Str + Index, Ch, static_cast<size_t>(Count));
    m_Length += Count;
}

void cStr::Insert(int Index, const char *Text, int Start, int Count) {
    if (Text == nullptr || Count <= 0) {
        return;
    }
    const char *From = Text + Start;
    if (Owns(From)) {
        const cStr Piece(*this, From, Count);
        Insert(Index, Piece.m_Str, 0, Piece.m_Length);
        return;
    }
    if (!EnsureLength(static_cast<long long>(m_Length) + Count)) {
        return;
    }
    Index = Clamp(Index, 0, m_Length);
    std::memmove(m_Str + Index + Count, m_Str + Index, static_cast<size_t>(m_Length - Index) + 1);
    std::memcpy(m_Str + Index, From, static_cast<size_t>(Count));
    m_Length += Count;
}

void cStr::Insert(int Index, const cStr &Text, int Start, int Count) {
    Start = Clamp(Start, 0, Text.m_Length);
    Insert(Index, Text.m_Str, Start, Clamp(Count, 0, Text.m_Length - Start));
}

void cStr::Remove(int Index, int Count) {
    if (Count <= 0) {
        return;
    }
    Index = Clamp(Index, 0, m_Length);
    Count = Clamp(Count, 0, m_Length - Index);
    std::memmove(m_Str + Index, m_Str + Index + Count, static_cast<size_t>(m_Length - Index - Count) + 1);
    m_Length -= Count;
}

void cStr::SetLength(int Length, char Fill) {
    if (Length <= 0) {
        FreeBuffer();
        return;
    }
    if (Length + 1LL > m_Capacity && !Resize(Length + 1, false)) {
        return;
    }
    std::memset(m_Str, Fill, static_cast<size_t>(Length));
    m_Str[Length] = 0;
    m_Length = Length;
}

namespace {

// The first difference of two texts, 16 or 32 bytes at a time. A wide load is made only
// where it stays inside one 4 KiB page for both texts, so it may read past a terminator but
// never into an unmapped page; the bytes past the terminator never decide the answer. Near
// a page end the bytes are taken one at a time. The answer orders the first differing byte
// as a signed value, with 'A' to 'Z' folded when NoCase is set.
constexpr uintptr_t PageBytes = 4096;

inline int Order(signed char a, signed char b) { return a == b ? 0 : (a > b ? 1 : -1); }

// One byte at a time, near a page end: whether this pair ends the compare, and its answer.
template <bool NoCase> inline bool ByteDecides(char a, char b) {
    return NoCase ? (Lower(a) != Lower(b) || a == 0) : (a != b || a == 0);
}
template <bool NoCase> inline int OrderOfBytes(char a, char b) {
    return NoCase ? Order(Lower(a), Lower(b)) : Order(Signed(a), Signed(b));
}

#if defined(__SSE2__)
// 'A' to 'Z' moved to -128..-103, the only lanes below -102 as signed bytes, get 32 added.
inline __m128i FoldLanes(__m128i x) {
    const __m128i Shifted = _mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(128 - 'A')));
    const __m128i Capital = _mm_cmplt_epi8(Shifted, _mm_set1_epi8(-128 + 26));
    return _mm_or_si128(x, _mm_and_si128(Capital, _mm_set1_epi8(32)));
}
#endif

#if defined(__SSE2__)
// Zero in every lane where the texts differ or where the first one ends.
template <bool NoCase> __attribute__((no_sanitize("address"), always_inline)) inline __m128i GoOn(const char *a, const char *b) {
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
    __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
    if (NoCase) {
        va = FoldLanes(va);
        vb = FoldLanes(vb);
    }
    return _mm_min_epu8(_mm_cmpeq_epi8(va, vb), va);
}

inline unsigned StopLanes(__m128i g) { return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(g, _mm_setzero_si128()))); }

inline bool RoomInPages(const char *a, const char *b, size_t Bytes) {
    return (reinterpret_cast<uintptr_t>(a) & (PageBytes - 1)) <= PageBytes - Bytes &&
           (reinterpret_cast<uintptr_t>(b) & (PageBytes - 1)) <= PageBytes - Bytes;
}

// From i on, skips 64-byte runs that are equal and hold no terminator, while both texts
// have the run inside their pages and i + 64 <= n. Returns the first lane where the texts
// differ or the first one ends, with Hit set, or where it had to stop looking.
template <bool NoCase>
__attribute__((no_sanitize("address"))) size_t SkipEqualSse2(const char *a, const char *b, size_t i, size_t n, bool *Hit) {
    while (n - i >= 64 && RoomInPages(a + i, b + i, 64)) {
        const __m128i g0 = GoOn<NoCase>(a + i, b + i), g1 = GoOn<NoCase>(a + i + 16, b + i + 16);
        const __m128i g2 = GoOn<NoCase>(a + i + 32, b + i + 32), g3 = GoOn<NoCase>(a + i + 48, b + i + 48);
        if (StopLanes(_mm_min_epu8(_mm_min_epu8(g0, g1), _mm_min_epu8(g2, g3))) != 0) {
            const uint64_t Stop = StopLanes(g0) | uint64_t(StopLanes(g1)) << 16 | uint64_t(StopLanes(g2)) << 32 |
                                  uint64_t(StopLanes(g3)) << 48;
            *Hit = true;
            return i + static_cast<size_t>(__builtin_ctzll(Stop));
        }
        i += 64;
    }
    return i;
}

template <bool NoCase>
__attribute__((target("avx2"), no_sanitize("address"), always_inline)) inline __m256i GoOnAvx2(const char *p, const char *q) {
    __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q));
    // Kept in a register: folded into both instructions below, the first text is loaded twice.
    asm("" : "+x"(va));
    if (NoCase) {
        const __m256i Shift = _mm256_set1_epi8(static_cast<char>(128 - 'A')), Last = _mm256_set1_epi8(-128 + 26);
        const __m256i Bit = _mm256_set1_epi8(32);
        va = _mm256_or_si256(va, _mm256_and_si256(_mm256_cmpgt_epi8(Last, _mm256_add_epi8(va, Shift)), Bit));
        vb = _mm256_or_si256(vb, _mm256_and_si256(_mm256_cmpgt_epi8(Last, _mm256_add_epi8(vb, Shift)), Bit));
    }
    return _mm256_min_epu8(_mm256_cmpeq_epi8(va, vb), va);
}

inline unsigned StopLanesAvx2(__m256i g) __attribute__((target("avx2"), always_inline));
inline unsigned StopLanesAvx2(__m256i g) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(g, _mm256_setzero_si256())));
}

// The lanes below Count (at most 32) set.
inline unsigned Below(size_t Count) { return Count >= 32 ? ~0u : (1u << Count) - 1u; }

template <bool NoCase> inline int OrderAt(const char *a, const char *b, size_t k) {
    return OrderOfBytes<NoCase>(a[k], b[k]);
}

// Where the texts differ or the first one ends in a 64-byte run at i: the lane's offset,
// or 64 when the run goes on.
template <bool NoCase>
__attribute__((target("avx2"), no_sanitize("address"), always_inline)) inline size_t StopIn64(const char *a, const char *b) {
    const __m256i g0 = GoOnAvx2<NoCase>(a, b), g1 = GoOnAvx2<NoCase>(a + 32, b + 32);
    if (StopLanesAvx2(_mm256_min_epu8(g0, g1)) == 0) {
        return 64;
    }
    return static_cast<size_t>(__builtin_ctzll(StopLanesAvx2(g0) | uint64_t(StopLanesAvx2(g1)) << 32));
}

// The same answer as CompareBytes with 32-byte lanes, from i on. How far both texts may
// be read without leaving their pages is worked out once per page rather than at every step.
template <bool NoCase>
__attribute__((target("avx2"), no_sanitize("address"), noinline)) int CompareAvx2From(const char *a, const char *b, size_t i, size_t n) {
    while (i < n) {
        const uintptr_t UsedA = reinterpret_cast<uintptr_t>(a + i) & (PageBytes - 1);
        const uintptr_t UsedB = reinterpret_cast<uintptr_t>(b + i) & (PageBytes - 1);
        const size_t Room = PageBytes - (UsedA > UsedB ? UsedA : UsedB);
        if (Room >= 32) {
            // Bytes both texts may be read to, and the part of them that is compared.
            const size_t Readable = i + Room, End = n - i < Room ? n : Readable;
            // One step, then on from where the first text is 32-byte aligned, so that only
            // the second text's loads straddle cache lines; the bytes stepped over again are
            // equal and hold no terminator.
            if (End - i >= 160) {
                const unsigned Stop = StopLanesAvx2(GoOnAvx2<NoCase>(a + i, b + i));
                if (Stop != 0) {
                    return OrderAt<NoCase>(a, b, i + static_cast<size_t>(__builtin_ctz(Stop)));
                }
                i += 32 - (reinterpret_cast<uintptr_t>(a + i) & 31);
            }
            while (End - i >= 128) {
                const __m256i g0 = GoOnAvx2<NoCase>(a + i, b + i), g1 = GoOnAvx2<NoCase>(a + i + 32, b + i + 32);
                const __m256i g2 = GoOnAvx2<NoCase>(a + i + 64, b + i + 64), g3 = GoOnAvx2<NoCase>(a + i + 96, b + i + 96);
                if (StopLanesAvx2(_mm256_min_epu8(_mm256_min_epu8(g0, g1), _mm256_min_epu8(g2, g3))) != 0) {
                    const size_t k = StopIn64<NoCase>(a + i, b + i);
                    return OrderAt<NoCase>(a, b, i + (k != 64 ? k : 64 + StopIn64<NoCase>(a + i + 64, b + i + 64)));
                }
                i += 128;
            }
            while (End - i >= 32) {
                const unsigned Stop = StopLanesAvx2(GoOnAvx2<NoCase>(a + i, b + i));
                if (Stop != 0) {
                    return OrderAt<NoCase>(a, b, i + static_cast<size_t>(__builtin_ctz(Stop)));
                }
                i += 32;
            }
            if (i >= n) {
                return 0;
            }
            // The last few bytes before the end or the page end in one step: one that ends
            // further on when that can be read, else one that ends at the page end and starts
            // among bytes already found equal.
            const size_t Left = End - i;
            size_t From = i;
            if (Readable - i < 32) {
                if (i < 32 - (Readable - i)) {
                    continue;
                }
                From = Readable - 32;
            }
            const unsigned Stop = StopLanesAvx2(GoOnAvx2<NoCase>(a + From, b + From)) & Below(i + Left - From);
            if (Stop != 0) {
                return OrderAt<NoCase>(a, b, From + static_cast<size_t>(__builtin_ctz(Stop)));
            }
            i += Left;
            continue;
        }
        if (n - i >= 16 && RoomInPages(a + i, b + i, 16)) {
            const unsigned Stop = StopLanes(GoOn<NoCase>(a + i, b + i));
            if (Stop != 0) {
                return OrderAt<NoCase>(a, b, i + static_cast<size_t>(__builtin_ctz(Stop)));
            }
            i += 16;
            continue;
        }
        if (ByteDecides<NoCase>(a[i], b[i])) {
            return OrderOfBytes<NoCase>(a[i], b[i]);
        }
        i++;
    }
    return 0;
}

// Most texts are short and far from a page end: one or two wide steps decide them, with
// nothing to set up. They are looked at byte for byte first, also without case: the first
// differing byte usually decides, and only if it is a case difference does the folding
// compare go on from there.
template <bool NoCase>
__attribute__((target("avx2"), no_sanitize("address"))) int CompareAvx2(const char *a, const char *b, size_t n) {
    if (n < 64 || !RoomInPages(a, b, 64)) {
        return CompareAvx2From<NoCase>(a, b, 0, n);
    }
    size_t k = 0;
    unsigned Stop = StopLanesAvx2(GoOnAvx2<false>(a, b));
    if (Stop == 0) {
        Stop = StopLanesAvx2(GoOnAvx2<false>(a + 32, b + 32));
        k = 32;
    }
    if (Stop == 0) {
        return CompareAvx2From<NoCase>(a, b, 64, n);
    }
    k += static_cast<size_t>(__builtin_ctz(Stop));
    if (NoCase && a[k] != 0 && Lower(a[k]) == Lower(b[k])) {
        return CompareAvx2From<NoCase>(a, b, k, n);
    }
    return OrderAt<NoCase>(a, b, k);
}
#endif

template <bool NoCase>
__attribute__((no_sanitize("address"))) int CompareBytes(const char *a, const char *b, size_t n) {
    size_t i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // Past the first sixteen bytes, whole runs of equal bytes a wide step at a time.
        if (i != 0 && n - i >= 64) {
            bool Hit = false;
            const size_t j = SkipEqualSse2<NoCase>(a, b, i, n, &Hit);
            if (Hit) {
                return OrderOfBytes<NoCase>(a[j], b[j]);
            }
            if (j != i) {
                i = j;
                continue;
            }
        }
        const uintptr_t PageA = reinterpret_cast<uintptr_t>(a + i) & (PageBytes - 1);
        const uintptr_t PageB = reinterpret_cast<uintptr_t>(b + i) & (PageBytes - 1);
        if (PageA <= PageBytes - 16 && PageB <= PageBytes - 16) {
            unsigned Stop = StopLanes(GoOn<NoCase>(a + i, b + i));
            if (n - i < 16) {
                Stop &= (1u << (n - i)) - 1u;
            }
            if (Stop != 0) {
                const size_t k = i + static_cast<size_t>(__builtin_ctz(Stop));
                return OrderOfBytes<NoCase>(a[k], b[k]);
            }
            i += 16;
            continue;
        }
#endif
        if (ByteDecides<NoCase>(a[i], b[i])) {
            return OrderOfBytes<NoCase>(a[i], b[i]);
        }
        i++;
    }
    return 0;
}

inline size_t Limit(int n) { return n > 0 ? static_cast<size_t>(n) : 0; }

// The compare for this processor, chosen at the first call: texts are compared during
// static initialisation too, before any start-up code could have chosen it.
using CompareFn = int (*)(const char *, const char *, size_t);

template <bool NoCase> int CompareFirstCall(const char *a, const char *b, size_t n);

std::atomic<CompareFn> CompareImpl{CompareFirstCall<false>};
std::atomic<CompareFn> CompareNoCaseImpl{CompareFirstCall<true>};

template <bool NoCase> int CompareFirstCall(const char *a, const char *b, size_t n) {
    CompareFn Chosen = CompareBytes<NoCase>;
#if defined(__SSE2__)
    if (CpuHasAvx2()) {
        Chosen = CompareAvx2<NoCase>;
    }
#endif
    (NoCase ? CompareNoCaseImpl : CompareImpl).store(Chosen, std::memory_order_relaxed);
    return Chosen(a, b, n);
}

} // namespace

int cStr::Compare(const char *a, const char *b) { return CompareImpl.load(std::memory_order_relaxed)(a, b, SIZE_MAX); }

int cStr::Compare(const char *a, const char *b, int n) { return CompareImpl.load(std::memory_order_relaxed)(a, b, Limit(n)); }

int cStr::CompareNoCase(const char *a, const char *b) {
    return CompareNoCaseImpl.load(std::memory_order_relaxed)(a, b, SIZE_MAX);
}

int cStr::CompareNoCase(const char *a, const char *b, int n) {
    return CompareNoCaseImpl.load(std::memory_order_relaxed)(a, b, Limit(n));
}

bool cStr::EqualsNoCase(const cStr *a, const cStr *b) { return CompareNoCase(a->m_Str, b->m_Str) == 0; }

int cStr::IndexOf(const char *Text, int Start, int Count, bool NoCase) const {
    if (Count < 1 || Start > m_Length) {
        return -1;
    }
    const long long End = static_cast<long long>(Start) + Count; // exclusive
    if (Start < 0) {
        Start = 0;
    }
    const int n = Text != nullptr ? static_cast<int>(std::strlen(Text)) : 0;
    if (n == 0) {
        return End > Start ? Start : -1;
    }
    const long long Last = End - 1 < m_Length - n ? End - 1 : m_Length - n;
    for (long long p = Start; p <= Last; p++) {
        const char *At = m_Str + p;
        if ((NoCase ? CompareNoCase(At, Text, n) : Compare(At, Text, n)) == 0) {
            return static_cast<int>(p);
        }
    }
    return -1;
}

int cStr::LastIndexOf(const char *Text, int Start, int Count, bool NoCase) const {
    const int n = Text != nullptr ? static_cast<int>(std::strlen(Text)) : 0;
    if (m_Length == 0) {
        return n == 0 ? 0 : -1;
    }
    if (Count < 1 || Start < 0) {
        return -1;
    }
    long long Low = static_cast<long long>(Start) - Count + 1;
    if (Low < 0) {
        Low = 0;
    }
    if (n == 0) {
        return Start < m_Length ? Start : m_Length;
    }
    for (long long p = Start < m_Length - n ? Start : m_Length - n; p >= Low; p--) {
        const char *At = m_Str + p;
        if ((NoCase ? CompareNoCase(At, Text, n) : Compare(At, Text, n)) == 0) {
            return static_cast<int>(p);
        }
    }
    return -1;
}

int cStr::LastIndexOfAny(const char *Set, int Start, int Count) const {
    if (m_Length == 0 || Set == nullptr || Count < 1) {
        return -1;
    }
    const long long Low = static_cast<long long>(Start) - Count + 1;
    for (long long p = Start < m_Length - 1 ? Start : m_Length - 1; p >= Low && p >= 0; p--) {
        if (InSet(Set, m_Str[p])) {
            return static_cast<int>(p);
        }
    }
    return -1;
}

bool cStr::EndsWith(const char *Suffix, bool NoCase) const {
    if (Suffix == nullptr) {
        return false;
    }
    const size_t n = std::strlen(Suffix);
    if (n > static_cast<size_t>(m_Length)) {
        return false;
    }
    const char *At = m_Str + m_Length - n;
    return (NoCase ? CompareNoCase(At, Suffix) : Compare(At, Suffix)) == 0;
}

void cStr::TrimStart(const char *Set) {
    int n = 0;
    while (n < m_Length && InSet(Set, m_Str[n])) {
        n++;
    }
    Remove(0, n);
}

void cStr::TrimEnd(const char *Set) {
    while (m_Length > 0 && InSet(Set, m_Str[m_Length - 1])) {
        m_Str[--m_Length] = 0;
    }
}

void cStr::Trim(const char *Set) {
    TrimStart(Set);
    TrimEnd(Set);
}

void cStr::Replace(char From, char To, int Start, int Count) {
    const int End = Clamp(static_cast<long long>(Start) + Count, 0, m_Length);
    for (int i = Clamp(Start, 0, m_Length); i < End; i++) {
        if (m_Str[i] == From) {
            m_Str[i] = To;
        }
    }
}

void cStr::ReplaceAny(const char *Set, char To, int Start, int Count) {
    const int End = Clamp(static_cast<long long>(Start) + Count, 0, m_Length);
    for (int i = Clamp(Start, 0, m_Length); i < End; i++) {
        if (InSet(Set, m_Str[i])) {
            m_Str[i] = To;
        }
    }
}

int cStr::Replace(const char *Search, const char *Replacement, int Start, int Count, bool NoCase) {
    if (Search == nullptr || Search[0] == 0) {
        return 0;
    }
    // Either text may be a piece of this string, whose buffer may be replaced below.
    const cStr SearchCopy(Search);
    const cStr ReplacementCopy(Replacement);
    const int n = SearchCopy.m_Length;
    const int r = ReplacementCopy.m_Length;
    const int End = Clamp(static_cast<long long>(Start) + Count, 0, m_Length);
    Start = Clamp(Start, 0, m_Length);
    if (End <= Start) {
        return 0;
    }
    auto Matches = [&](const char *At) {
        return (NoCase ? CompareNoCase(At, SearchCopy.m_Str, n) : Compare(At, SearchCopy.m_Str, n)) == 0;
    };
    // Only occurrences that lie wholly inside the range count, so the text after the range
    // is kept exactly once.
    int Found = 0;
    for (int p = Start; p + n <= End;) {
        if (Matches(m_Str + p)) {
            Found++;
            p += n;
        } else {
            p++;
        }
    }
    if (Found == 0) {
        return 0;
    }
    const cStr Saved(*this);
    if (!EnsureLength(m_Length + static_cast<long long>(r - n) * Found)) {
        return 0;
    }
    int w = Start;
    for (int p = Start; p < End;) {
        if (p + n <= End && Matches(Saved.m_Str + p)) {
            std::memcpy(m_Str + w, ReplacementCopy.m_Str, static_cast<size_t>(r));
            w += r;
            p += n;
        } else {
            m_Str[w++] = Saved.m_Str[p++];
        }
    }
    std::memcpy(m_Str + w, Saved.m_Str + End, static_cast<size_t>(Saved.m_Length - End));
    w += Saved.m_Length - End;
    m_Str[w] = 0;
    m_Length = w;
    return Found;
}

cStr cStr::ToLower() const {
    cStr Result(*this);
    for (int i = 0; i < Result.m_Length; i++) {
        Result.m_Str[i] = static_cast<char>(Lower(Result.m_Str[i]));
    }
    return Result;
}

cStr cStr::ToUpper() const {
    cStr Result(*this);
    for (int i = 0; i < Result.m_Length; i++) {
        const char c = Result.m_Str[i];
        if (c >= 'a' && c <= 'z') {
            Result.m_Str[i] = static_cast<char>(c - 'a' + 'A');
        }
    }
    return Result;
}

void cStr::EnsurePrintable() {
    int w = 0;
    for (int i = 0; i < m_Length; i++) {
        if (s_PrintableChars[static_cast<unsigned char>(m_Str[i])]) {
            m_Str[w++] = m_Str[i];
        }
    }
    m_Str[w] = 0;
    m_Length = w;
}

} // namespace comms
