// comms::cHash: an index hash. Callers keep their own items in an array; the hash keeps, per
// bucket, the index of the first item (heads) and, per item index, the next index of the same
// bucket (chain). -1 ends a chain and marks an empty bucket. Not synchronised.
#pragma once

namespace comms {

class cVec3;

class cHash {
public:
    // What both tables point at while they are not allocated.
    static int INVALID_INDEX;

    cHash() { Init(1024, 1024); }
    ~cHash() { Free(); }
    cHash(const cHash &) = delete;
    cHash &operator=(const cHash &) = delete;

    // Records the sizes without allocating. HeadSize must be a power of two.
    void Init(int HeadSize, int ChainSize);
    // Frees, then allocates both tables filled with -1. HeadSize must be a power of two.
    void Allocate(int HeadSize, int ChainSize);
    void Free();
    // Makes the chain table hold at least Size indices (rounded up to the granularity).
    void ResizeIndex(int Size);

    // Bucket keys, reduced by the head mask.
    int GenerateKey(const char *Text, bool FoldCase) const;
    int GenerateKey(const cVec3 &v) const;

    // 0..100: how evenly the entries spread over the buckets (100 when nothing is stored).
    int CalcSpread() const;

    int First(int Key) const { return m_Heads[Key & m_HeadMask & m_LookupMask]; }
    int Next(int Index) const { return m_Chain[Index & m_LookupMask]; }
    // Puts Index at the head of Key's bucket; the tables must be allocated and Index within
    // the chain table.
    void Add(int Key, int Index);

private:
    int *m_Heads;
    int *m_Chain;
    int m_HeadSize;
    int m_ChainSize;
    int m_Granularity;
    int m_HeadMask;
    int m_LookupMask;
};

} // namespace comms
