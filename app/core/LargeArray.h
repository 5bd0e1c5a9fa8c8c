// ExLargeArray: a zeroed array of plain records in large pages (app/core/LargeBlocks), for
// tables of megabytes that workers fill. Not synchronised; the owner maps it once, or keeps the
// mapping for its next use (Reuse). ExKeptArray: the same over the kept mappings.
#pragma once

#include "app/core/LargeBlocks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

// A zeroed array of plain records in large pages, released with its owner: for tables that
// workers fill, where fresh memory then costs a few faults instead of one per 4 KB page. With
// Kept, the pages come from the mappings ExKeepLarge kept and go back there (a table written in
// full before it is read, made again and again): its records then hold what they held.
template <class T, bool Kept = false> class ExLargeArray {
public:
    ExLargeArray() = default;
    ~ExLargeArray() { Release(); }
    ExLargeArray(const ExLargeArray &) = delete;
    ExLargeArray &operator=(const ExLargeArray &) = delete;

    // Room for n records (at least one); false when memory ran out. Map once per array.
    bool Map(int64_t n) {
        Bytes = sizeof(T) * std::size_t(std::max<int64_t>(n, 1));
        Items = static_cast<T *>(Kept ? ExTakeLarge(Bytes) : ExMapLarge(Bytes));
        return Items != nullptr;
    }
    // Room for n records in the mapping held already when it has room and is at most twice
    // the size; its records then keep what they held, so the caller writes every record it
    // reads. Otherwise as Map. False when memory ran out, and the array is then empty.
    bool Reuse(int64_t n) {
        const std::size_t Want = sizeof(T) * std::size_t(std::max<int64_t>(n, 1));
        if (Items != nullptr && Bytes >= Want && Bytes / 2 <= Want) {
            return true;
        }
        Release();
        Items = nullptr;
        return Map(n);
    }
    T &operator[](int64_t i) const { return Items[i]; }
    T *Items = nullptr;

private:
    void Release() {
        if constexpr (Kept) {
            ExKeepLarge(Items, Bytes);
        } else {
            ExUnmapLarge(Items, Bytes);
        }
    }
    std::size_t Bytes = 0;
};

template <class T> using ExKeptArray = ExLargeArray<T, true>;
