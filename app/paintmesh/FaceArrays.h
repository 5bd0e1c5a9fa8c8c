// The point arrays a face owns (its grid, the points of its layer blocks) come either from
// new[] or, for a scene read in one go, from large shared blocks cut by a FaceArrayCarver:
// millions of separate arrays cost a system call or a page fault every few of them. Whoever
// drops such an array calls ReleaseFaceArray, which tells the two apart; any thread may.
#pragma once

#include <cstddef>
#include <type_traits>

// Frees an array made by new[] of a trivially destructible type, or gives its share of a
// shared block back (with its last array the block is kept for the next carver, up to 2 GB of
// such blocks, or goes back to the system). Null is ignored.
void ReleaseFaceArray(void *Array);

// Cuts arrays from shared blocks on one thread; each array is released on its own with
// ReleaseFaceArray. Blocks grow from 2 MB up to 64 MB as arrays are taken.
class FaceArrayCarver {
public:
    FaceArrayCarver() = default;
    FaceArrayCarver(const FaceArrayCarver &) = delete;
    FaceArrayCarver &operator=(const FaceArrayCarver &) = delete;
    ~FaceArrayCarver();

    // n uninitialised elements; null when memory ran out (n 0 answers null).
    template <class T> T *Take(size_t n) {
        static_assert(std::is_trivially_destructible_v<T> && alignof(T) <= 16);
        return n == 0 || n > (size_t(1) << 40) / sizeof(T) ? nullptr : static_cast<T *>(TakeBytes(n * sizeof(T)));
    }

    struct Block;

private:
    void *TakeBytes(size_t Bytes);
    Block *NewBlock(size_t Need);

    Block *m_Block = nullptr;
    Block *m_Ahead = nullptr; // the next block, its pages being taken
    unsigned char *m_Next = nullptr;
    size_t m_Left = 0;
    size_t m_NextBytes = 0;
};
