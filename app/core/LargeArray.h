// ExLargeArray: a zeroed array of plain records in large pages (app/core/LargeBlocks), for
// tables of megabytes that workers fill. Not synchronised; the owner maps it once.
#pragma once

#include "app/core/LargeBlocks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

// A zeroed array of plain records in large pages, released with its owner: for tables that
// workers fill, where fresh memory then costs a few faults instead of one per 4 KB page.
template <class T> class ExLargeArray {
public:
    ExLargeArray() = default;
    ~ExLargeArray() { ExUnmapLarge(Items, Bytes); }
    ExLargeArray(const ExLargeArray &) = delete;
    ExLargeArray &operator=(const ExLargeArray &) = delete;

    // Room for n records (at least one); false when memory ran out. Map once per array.
    bool Map(int64_t n) {
        Bytes = sizeof(T) * std::size_t(std::max<int64_t>(n, 1));
        Items = static_cast<T *>(ExMapLarge(Bytes));
        return Items != nullptr;
    }
    T &operator[](int64_t i) const { return Items[i]; }
    T *Items = nullptr;

private:
    std::size_t Bytes = 0;
};
