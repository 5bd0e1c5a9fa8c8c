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
// True when Array was cut by a carver (not made by new[] or the heap); null is not.
bool IsCarvedArray(const void *Array);
// Waits until the workers have taken every page asked for so far. A block whose arrays are all
// released is kept for the next carver only once its pages are in: after this call it is.
// Never on a worker (the tasks it waits for may be queued behind it).
void FinishFaceArrayPages();
// Gives every block kept for the next carver back to the system, so that the next carver
// starts on fresh blocks. Blocks still holding arrays are not touched.
void FreeKeptFaceArrayBlocks();

struct FaceArrayCarverBlock;

// Room a carver took in one go for a number of arrays, which one thread at a time (any) then
// cuts in order; each is released on its own with ReleaseFaceArray. Room for arrays never cut
// goes back with GiveBack. Empty (no room) when memory ran out.
class FaceArraySpan {
public:
    bool Empty() const { return m_Block == nullptr; }
    // n uninitialised elements: the next of the arrays the span was taken for.
    template <class T> T *Cut(size_t n) {
        static_assert(std::is_trivially_destructible_v<T> && alignof(T) <= 16);
        return static_cast<T *>(CutBytes(n * sizeof(T)));
    }
    void GiveBack();

private:
    friend class FaceArrayCarver;
    void *CutBytes(size_t Bytes);
    FaceArrayCarverBlock *m_Block = nullptr;
    unsigned char *m_Next = nullptr;
    size_t m_Arrays = 0; // not cut yet
};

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

    // The room an array of Bytes takes in a span.
    static size_t SpanBytes(size_t Bytes);
    // Room for Arrays arrays taking Bytes in all (their SpanBytes summed), to be cut from the
    // span in order, on another thread if need be: one call instead of one per array.
    FaceArraySpan TakeSpan(size_t Bytes, size_t Arrays);

    using Block = FaceArrayCarverBlock;

private:
    // Bytes from the current block (a new one when it has not room), or null when memory ran
    // out; counted by the caller in its Live.
    unsigned char *Room(size_t Bytes);
    void *TakeBytes(size_t Bytes);
    Block *NewBlock(size_t Need);

    Block *m_Block = nullptr;
    Block *m_Ahead = nullptr; // the next block, its pages being taken
    unsigned char *m_Next = nullptr;
    size_t m_Left = 0;
    size_t m_NextBytes = 0;
};
