#include "app/layers/ShortPtArray.h"

#include "app/core/Utils.h"

#include <cstring>

namespace {
void *ZeroedBlock(size_t Size) {
    void *b = _ExMalloc(Size);
    if (b != nullptr) {
        std::memset(b, 0, Size);
    }
    return b;
}
} // namespace

ShortPtArray *ShortPtArray::Alloc(int Count) {
    if (Count < 0) {
        return nullptr;
    }
    auto *List = static_cast<ShortPtArray *>(ZeroedBlock(sizeof(ShortPtArray) + sizeof(ShortPtEntry) * size_t(Count)));
    if (List != nullptr) {
        List->Count = Count;
    }
    return List;
}

ShortPtIndex *ShortPtArray::AllocIndex(int Count) {
    if (Count < 0) {
        return nullptr;
    }
    auto *Index = static_cast<ShortPtIndex *>(ZeroedBlock(sizeof(ShortPtIndex) + sizeof(SPTCell) * size_t(Count)));
    if (Index != nullptr) {
        Index->Count = Count;
    }
    return Index;
}

void ShortPtArray::Free(ShortPtArray *List) {
    if (List == nullptr) {
        return;
    }
    _ExFree(List->Index);
    _ExFree(List);
}
