#include "app/layers/ShortPtArray.h"

#include "app/core/Utils.h"

#include <cstring>

namespace {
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

ShortPtArray *ShortPtArray::Alloc(int Count) { return WithEntries<ShortPtArray, ShortPtEntry>(Count); }

ShortPtIndex *ShortPtArray::AllocIndex(int Count) { return WithEntries<ShortPtIndex, SPTCell>(Count); }

void ShortPtArray::Free(ShortPtArray *List) {
    if (List == nullptr) {
        return;
    }
    _ExFree(List->Index);
    _ExFree(List);
}
