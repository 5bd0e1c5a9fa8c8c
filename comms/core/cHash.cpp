/*
 * Maintains a chained hash index over items stored elsewhere: m_Heads holds the first item index
 * of each bucket, m_Chain the next one for each item, and -1 ends a chain. Init only records sizes
 * and points both arrays at the shared INVALID_INDEX; Allocate creates the real ones. Keys are
 * reduced by HeadSize - 1 as a bit mask, so HeadSize must be a power of two for every bucket to be
 * reachable.
 */
#include "comms/core/cHash.h"

#include "comms/core/cVec3.h"

#include <cstring>

namespace comms {

int cHash::INVALID_INDEX = -1;

// Overwrites the array pointers without releasing them, so call it only while no arrays are held.
void cHash::Init(int HeadSize, int ChainSize) {
    m_Heads = &INVALID_INDEX;
    m_Chain = &INVALID_INDEX;
    m_HeadSize = HeadSize;
    m_ChainSize = ChainSize;
    m_Granularity = 1024;
    m_HeadMask = HeadSize - 1;
    m_LookupMask = 0;
}

void cHash::Allocate(int HeadSize, int ChainSize) {
    Free();
    m_HeadSize = HeadSize;
    m_ChainSize = ChainSize;
    m_Heads = new int[HeadSize];
    m_Chain = new int[ChainSize];
    // Bytes of 0xFF make every int -1, the end mark.
    std::memset(m_Heads, 0xFF, sizeof(int) * static_cast<size_t>(HeadSize));
    std::memset(m_Chain, 0xFF, sizeof(int) * static_cast<size_t>(ChainSize));
    m_HeadMask = HeadSize - 1;
    // All bits set leaves an index unchanged when masked; the 0 set by Free turns any index into
    // 0, the sentinel's only element.
    m_LookupMask = -1;
}

void cHash::Free() {
    if (m_Heads != &INVALID_INDEX) {
        delete[] m_Heads;
        m_Heads = &INVALID_INDEX;
    }
    if (m_Chain != &INVALID_INDEX) {
        delete[] m_Chain;
        m_Chain = &INVALID_INDEX;
    }
    m_LookupMask = 0;
}

void cHash::ResizeIndex(int Size) {
    if (m_ChainSize >= Size) {
        return;
    }
    // Rounds up to whole granules: at 1024, a Size of 1500 becomes 2048. Without a real chain only
    // the recorded size changes.
    const int NewSize = (Size + m_Granularity - 1) / m_Granularity * m_Granularity;
    if (m_Chain != &INVALID_INDEX) {
        int *Grown = new int[NewSize];
        std::memcpy(Grown, m_Chain, sizeof(int) * static_cast<size_t>(m_ChainSize));
        std::memset(Grown + m_ChainSize, 0xFF, sizeof(int) * static_cast<size_t>(NewSize - m_ChainSize));
        delete[] m_Chain;
        m_Chain = Grown;
    }
    m_ChainSize = NewSize;
}

int cHash::GenerateKey(const char *Text, bool FoldCase) const {
    unsigned Sum = 0;
    for (int i = 0; Text[i] != 0; i++) {
        int c = static_cast<signed char>(Text[i]);
        if (FoldCase && c >= 'A' && c <= 'Z') {
            c += 'a' - 'A';
        }
        // The position weight makes order count: "ab" sums to 97*119 + 98*120 = 23303, "ba" to
        // 23302. The unsigned sum wraps on overflow.
        Sum += static_cast<unsigned>(c * (119 + i));
    }
    return static_cast<int>(Sum) & m_HeadMask;
}

int cHash::GenerateKey(const cVec3 &v) const {
    // Fractions are cut toward zero, so (1.9, -0.5, 3.2) sums to 4; components must fit an int.
    const unsigned Sum = static_cast<unsigned>(static_cast<int>(v.x)) + static_cast<unsigned>(static_cast<int>(v.y)) +
                         static_cast<unsigned>(static_cast<int>(v.z));
    return static_cast<int>(Sum) & m_HeadMask;
}

// Links at the front, so the newest item is found first. Needs allocated arrays and an Index below
// m_ChainSize that is not linked yet: adding a bucket's head again would make it point to itself.
void cHash::Add(int Key, int Index) {
    const int Bucket = Key & m_HeadMask;
    m_Chain[Index] = m_Heads[Bucket];
    m_Heads[Bucket] = Index;
}

int cHash::CalcSpread() const {
    if (m_Heads == &INVALID_INDEX) {
        return 100;
    }
    long long Total = 0;
    for (int b = 0; b < m_HeadSize; b++) {
        for (int i = m_Heads[b]; i >= 0 && i < m_ChainSize; i = m_Chain[i]) {
            Total++;
        }
    }
    if (Total <= 1) {
        return 100;
    }
    const long long Average = Total / m_HeadSize;
    long long Error = 0;
    for (int b = 0; b < m_HeadSize; b++) {
        long long n = 0;
        for (int i = m_Heads[b]; i >= 0 && i < m_ChainSize; i = m_Chain[i]) {
            n++;
        }
        const long long Diff = n > Average ? n - Average : Average - n;
        // A deviation of one is free, as the average is rounded down. Chains of 5, 1, 1 and 1
        // average 2, giving an error of 2 and a result of 100 - 200 / 8 = 75.
        if (Diff > 1) {
            Error += Diff - 1;
        }
    }
    return static_cast<int>(100 - Error * 100 / Total);
}

} // namespace comms
