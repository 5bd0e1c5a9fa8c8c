// Loads arbitrary bytes as the stored hash tables, raw arrays and bit sets. A load must either
// fail cleanly or give a table whose stored form reloads to the same bytes.
#include "app/core/BinStream.h"
#include "app/core/DynArray.h"
#include "app/core/bitset.h"
#include "app/core/uni_hash.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Record24 {
    uint32_t a, b;
    float u, v, w;
    int32_t c;
};

// A stream that cannot tell its size, so that loaders must read in bounded chunks.
class OpaqueStream : public MemoryBinStream {
public:
    int64_t BytesLeft() override { return -1; }
};

template <class H> void LoadTable(const uint8_t *Data, size_t Size) {
    H h;
    const int Used = h.simple_unserialize(Data, int(Size));
    if (Used < 0) {
        return;
    }
    if (Used > int(Size) || h.elem_count() != int(Data[0] | Data[1] << 8 | Data[2] << 16 | uint32_t(Data[3]) << 24)) {
        std::abort();
    }
    unsigned char *First = nullptr;
    const int n1 = h.simple_serialize(&First);
    H Again;
    if (Again.simple_unserialize(First, n1) != n1) {
        std::abort();
    }
    unsigned char *Second = nullptr;
    const int n2 = Again.simple_serialize(&Second);
    if (n1 != n2 || std::memcmp(First, Second, size_t(n1)) != 0) {
        std::abort();
    }
    delete[] First;
    delete[] Second;
}

template <class T> void LoadArray(BinStream &s) {
    DynArray<T> a;
    a.Add(T{});
    const int n = int(s.ReadDWORD());
    if (!a.FromBS(&s, n) && a.Count() != 1) {
        std::abort(); // a failed load leaves the array as it was
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    if (Size < 1 || Size > (1u << 20)) {
        return 0;
    }
    const uint8_t Kind = Data[0];
    ++Data;
    --Size;
    switch (Kind % 6) {
    case 0: LoadTable<uni_hash<unsigned int, DWORDS2, 63241, 256>>(Data, Size); break;
    case 1: LoadTable<uni_hash<unsigned int, tri_DWORD, 33461, 512>>(Data, Size); break;
    case 2: LoadTable<uni_hash<Record24, unsigned int, 3517, 512>>(Data, Size); break;
    // The stored form does not depend on the bucket count; a small one keeps the runs fast.
    case 3: LoadTable<uni_hash<unsigned int, unsigned int, 4093, 512>>(Data, Size); break;
    default: {
        MemoryBinStream m;
        OpaqueStream o;
        m.Write(Data, unsigned(Size));
        o.Write(Data, unsigned(Size));
        BinStream &s = Kind % 6 == 4 ? static_cast<BinStream &>(m) : o;
        LoadArray<unsigned short>(s);
        LoadArray<unsigned int>(s);
        UnlimitedBitset b;
        b.set(3, true);
        if (!b.Restore(&s) && !b.get(3)) {
            std::abort();
        }
        break;
    }
    }
    return 0;
}
