// The application's growable arrays of plain data.
//
// - DynArray<T, N>: one block from _ExMalloc with a count and a capacity; grows when a request
//   reaches the capacity (n >= capacity) to n + capacity / 2 + N. Every growth replaces the
//   block, so pointers into the array are invalidated by it.
// - StackArray<T, N>: starts in an inline buffer of N elements and moves once to a heap block
//   when it outgrows it; not copyable (its items may point into itself).
// - BigDynArray<T, N, BlockSize>: elements in separate blocks that never move, so the address
//   of an element stays valid while the array grows; N plays no part.
// - LmArray<T, N>: at most N elements inline; a full array replaces its last element.
//
// Elements are plain bytes: copied with memcpy/memmove, never constructed or destroyed.
// Indices are the caller's to keep in range except where an operation says it clamps.
// When memory runs out an array keeps its old block and the growing operation does nothing
// (Add answers -1, Insert false). Not synchronised.
#pragma once

#include "app/core/BinStream.h"
#include "app/core/Utils.h"
#include "comms/core/cCoreHooks.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace dynarray_detail {
// The capacity after growing for index n, clamped to what an int can count.
inline int GrownCapacity(int n, int Capacity, int Step) {
    const int64_t c = int64_t(n) + Capacity / 2 + Step;
    return c > INT_MAX ? INT_MAX : int(c);
}
// Bytes read per call when the stream cannot tell how much it holds: an allocation never
// runs ahead of the data by more than this.
constexpr uint64_t ReadChunk = uint64_t(1) << 20;
} // namespace dynarray_detail

template <class T, int N = 15> class DynArray {
    static_assert(std::is_trivially_copyable_v<T>, "elements are copied as bytes");

public:
    DynArray() = default;
    ~DynArray() { Free(); }
    DynArray(const DynArray &) = delete;
    DynArray &operator=(const DynArray &) = delete;

    T &operator[](int i) { return items[i]; }
    const T &operator[](int i) const { return items[i]; }
    int Count() const { return count; }
    int Capacity() const { return capacity; }
    T *ToPtr() { return items; }
    const T *ToPtr() const { return items; }
    // Empties the array; the block is kept.
    void Clear() { count = 0; }
    // Releases the block: {null, 0, 0}.
    void Free() {
        _ExFree(items);
        items = nullptr;
        count = capacity = 0;
    }

    // Room for index n: grows when n >= capacity. False when memory ran out (nothing changed).
    bool Check(int n) {
        if (n < capacity) {
            return true;
        }
        return Replace(dynarray_detail::GrownCapacity(n, capacity, N)) && n < capacity;
    }
    // Grows to exactly n elements when n >= capacity. False when memory ran out.
    bool CheckExact(int n) {
        if (n < capacity) {
            return true;
        }
        return Replace(n);
    }
    // Check for a big array made again and again: its block from _ExMallocLarge.
    bool CheckLarge(int n) {
        if (n < capacity) {
            return true;
        }
        return Replace(dynarray_detail::GrownCapacity(n, capacity, N), _ExMallocLarge) && n < capacity;
    }
    // CheckExact through the heap's own resizing: the block may be extended where it lies, and
    // a large one has its pages remapped instead of copied. False when memory ran out (the
    // array is as it was).
    bool CheckExactInPlace(int n) {
        if (n < capacity) {
            return true;
        }
        if (items == nullptr) {
            return Replace(n);
        }
        T *Block = static_cast<T *>(_ExRealloc(items, sizeof(T) * size_t(n)));
        if (Block == nullptr) {
            ExAllocationFailed(sizeof(T) * size_t(n));
            return false;
        }
        items = Block;
        capacity = n;
        return true;
    }

    // Appends; answers the new element's index, -1 when memory ran out.
    int Add(const T &Value) {
        const T v = Value; // Value may lie in the block that growth frees
        if (!Check(count + 1)) {
            return -1;
        }
        items[count] = v;
        return count++;
    }
    // Appends k copies; answers count - 1 after appending (nothing appended when memory ran out).
    int Add(const T &Value, int k) {
        const T v = Value;
        if (k < 0 || !Check(count + k)) {
            return count - 1;
        }
        for (int i = 0; i < k; i++) {
            items[count++] = v;
        }
        return count - 1;
    }
    // Appends n elements for the caller to write (several threads may share the work); answers
    // the first of them, null when memory ran out (nothing appended) or n is not positive.
    T *AddUnset(int n) {
        if (n <= 0 || int64_t(count) + n > INT_MAX || !Check(count + n)) {
            return nullptr;
        }
        count += n;
        return items + (count - n);
    }
    // Appends n elements copied from Source, which must hold n and may lie in this array.
    void AddValues(const T *Source, int n) {
        if (n <= 0) {
            return;
        }
        // Growth frees the block a source in this array lies in; its copy is in the new block at
        // the same place.
        const uintptr_t From = reinterpret_cast<uintptr_t>(Source), Base = reinterpret_cast<uintptr_t>(items);
        const bool Own = items != nullptr && From >= Base && From < Base + sizeof(T) * size_t(capacity);
        if (!Check(count + n)) {
            return;
        }
        const void *Values = Own ? reinterpret_cast<const unsigned char *>(items) + (From - Base)
                                 : static_cast<const void *>(Source);
        std::memmove(static_cast<void *>(items + count), Values, sizeof(T) * size_t(n));
        count += n;
    }
    // Inserts in front of the element at Index; false (nothing changed) for Index outside
    // 0..count or when memory ran out.
    bool Insert(int Index, const T &Value) {
        const T v = Value; // also moved by the shift when it lies in this array
        if (Index < 0 || Index > count || !Check(count + 1)) {
            return false;
        }
        if (Index < count) {
            std::memmove(static_cast<void *>(items + Index + 1), items + Index, sizeof(T) * size_t(count - Index));
        }
        items[Index] = v;
        count++;
        return true;
    }
    // Removes up to n elements from Start on; the range is clipped to the array.
    void Del(int Start, int n) {
        if (Start < 0) {
            n += Start;
            Start = 0;
        }
        if (n <= 0 || Start >= count) {
            return;
        }
        if (n > count - Start) {
            n = count - Start;
        }
        if (Start + n < count) {
            std::memmove(static_cast<void *>(items + Start), items + Start + n, sizeof(T) * size_t(count - Start - n));
        }
        count -= n;
    }
    // Moves one element to position To, the ones between shifting by one; both indices are
    // clamped to the array. True when something moved.
    bool Move(int From, int To) {
        From = From >= count ? count - 1 : (From < 0 ? 0 : From);
        To = To >= count ? count - 1 : (To < 0 ? 0 : To);
        if (From == To || count <= 0) {
            return false;
        }
        const T t = items[From];
        if (From < To) {
            std::memmove(static_cast<void *>(items + From), items + From + 1, sizeof(T) * size_t(To - From));
        } else {
            std::memmove(static_cast<void *>(items + To + 1), items + To, sizeof(T) * size_t(From - To));
        }
        items[To] = t;
        return true;
    }
    // Appends unless an element with exactly the same bytes is present; true when appended.
    bool AddOnce(const T &Value) {
        for (int i = 0; i < count; i++) {
            if (std::memcmp(static_cast<const void *>(items + i), &Value, sizeof(T)) == 0) {
                return false;
            }
        }
        return Add(Value) >= 0;
    }
    // Exchanges blocks, counts and capacities with Other.
    void Swap(DynArray &Other) {
        T *const i = items;
        const int n = count, c = capacity;
        items = Other.items;
        count = Other.count;
        capacity = Other.capacity;
        Other.items = i;
        Other.count = n;
        Other.capacity = c;
    }
    // Makes Target a copy of this array; its capacity never shrinks.
    void CopyArrayTo(DynArray &Target) const {
        if (&Target == this || !Target.Check(count)) {
            return;
        }
        if (count > 0) {
            std::memcpy(static_cast<void *>(Target.items), items, sizeof(T) * size_t(count));
        }
        Target.count = count;
    }
    // Replaces the contents with n elements stored as their raw bytes in the stream. Safe on
    // untrusted data: n is checked against what the stream holds (where it can tell) before
    // anything is allocated, and a short read fails. On failure the array is left as it was,
    // one CoreError line is logged and the answer is false.
    bool FromBS(BinStream *Stream, int n) {
        if (Stream == nullptr || n < 0) {
            comms::CoreError("Bad array length %d, or no stream to read it from", n);
            return false;
        }
        const uint64_t Bytes = uint64_t(n) * sizeof(T);
        const int64_t Left = Stream->BytesLeft();
        if (Left >= 0 && Bytes > uint64_t(Left)) {
            comms::CoreError("Array of %d elements needs %llu bytes, the stream holds %lld", n,
                             static_cast<unsigned long long>(Bytes), static_cast<long long>(Left));
            return false;
        }
        DynArray Fresh;
        if (Left >= 0 && !Fresh.Check(n)) {
            return false;
        }
        uint64_t Done = 0;
        while (Done < Bytes) {
            uint64_t Chunk = Bytes - Done;
            if (Chunk > dynarray_detail::ReadChunk) {
                Chunk = dynarray_detail::ReadChunk;
            }
            const int Needed = int((Done + Chunk + sizeof(T) - 1) / sizeof(T));
            if (!Fresh.Check(Needed)) {
                return false;
            }
            const unsigned Got = Stream->Read(reinterpret_cast<unsigned char *>(Fresh.items) + Done, unsigned(Chunk));
            if (Got != Chunk) {
                comms::CoreError("Array of %d elements cut short: %llu of %llu bytes read", n,
                                 static_cast<unsigned long long>(Done + Got), static_cast<unsigned long long>(Bytes));
                return false;
            }
            Done += Chunk;
        }
        if (n == 0 && !Fresh.Check(0)) {
            return false;
        }
        Free();
        items = Fresh.items;
        count = n;
        capacity = Fresh.capacity;
        Fresh.items = nullptr;
        Fresh.count = Fresh.capacity = 0;
        return true;
    }
    // Removes the last element and answers it; the array must not be empty.
    T pop_back() { return items[--count]; }
    // Shrinks the block to count * k / 8 elements when it is larger; k below 8 would drop
    // elements and is taken as 8.
    void CleanupAllocation(int k) {
        if (k < 8) {
            k = 8;
        }
        const int64_t Target = int64_t(count) * k / 8;
        if (capacity > Target) {
            Replace(int(Target));
        }
    }

private:
    // A new block of Capacity elements holding the current ones.
    bool Replace(int NewCapacity, void *(*Alloc)(std::size_t) = _ExMalloc) {
        if (NewCapacity <= 0) {
            Free();
            return true;
        }
        T *Block = static_cast<T *>(Alloc(sizeof(T) * size_t(NewCapacity)));
        if (Block == nullptr) {
            return false;
        }
        if (items != nullptr) {
            if (count > 0) {
                std::memcpy(static_cast<void *>(Block), items, sizeof(T) * size_t(count));
            }
            _ExFree(items);
        }
        items = Block;
        capacity = NewCapacity;
        return true;
    }

    T *items = nullptr;
    int count = 0;
    int capacity = 0;
};

template <class T, int N> class StackArray {
    static_assert(std::is_trivially_copyable_v<T>, "elements are copied as bytes");

public:
    StackArray() = default;
    ~StackArray() { _ExFree(heap); }
    StackArray(const StackArray &) = delete;
    StackArray &operator=(const StackArray &) = delete;

    T &operator[](int i) { return items[i]; }
    const T &operator[](int i) const { return items[i]; }
    int Count() const { return count; }
    int Capacity() const { return capacity; }
    T *ToPtr() { return items; }
    bool OnHeap() const { return heap != nullptr; }
    void Clear() { count = 0; }

    // Room for index n, moving to a heap block when needed. False when memory ran out.
    bool Check(int n) {
        if (n < capacity) {
            return true;
        }
        const int NewCapacity = dynarray_detail::GrownCapacity(n, capacity, N);
        T *Block = static_cast<T *>(_ExMalloc(sizeof(T) * size_t(NewCapacity)));
        if (Block == nullptr) {
            return false;
        }
        if (count > 0) {
            std::memcpy(static_cast<void *>(Block), items, sizeof(T) * size_t(count));
        }
        _ExFree(heap);
        items = heap = Block;
        capacity = NewCapacity;
        return n < capacity;
    }
    // Appends; answers the new element's index, -1 when memory ran out.
    int Add(const T &Value) {
        const T v = Value; // Value may lie in the block that growth frees
        if (!Check(count + 1)) {
            return -1;
        }
        items[count] = v;
        return count++;
    }

private:
    T *items = inline_buf;
    T *heap = nullptr;
    T inline_buf[N];
    int count = 0;
    int capacity = N;
};

template <class T, int N = 15, int BlockSize = 1024> class BigDynArray {
    static_assert(std::is_trivially_copyable_v<T>, "elements are copied as bytes");
    static_assert(BlockSize > 0);

public:
    BigDynArray() = default;
    ~BigDynArray() { Clear(); }
    BigDynArray(const BigDynArray &) = delete;
    BigDynArray &operator=(const BigDynArray &) = delete;

    T &operator[](int i) { return table[i / BlockSize][i % BlockSize]; }
    const T &operator[](int i) const { return table[i / BlockSize][i % BlockSize]; }
    int Count() const { return count; }
    int Capacity() const { return capacity; }
    int TableSize() const { return table_size; }

    // Room for index n by adding blocks; existing elements never move. False when memory ran
    // out (the blocks made so far are kept).
    bool Check(int n) {
        if (n < capacity) {
            return true;
        }
        if (n < 0 || n > INT_MAX - BlockSize) {
            return false;
        }
        const int Needed = n / BlockSize + 1;
        if (Needed >= table_size) {
            int NewSize = n / BlockSize + 2;
            if (NewSize < table_size + 512) {
                NewSize = table_size + 512;
            }
            T **NewTable = static_cast<T **>(_ExMalloc(sizeof(T *) * size_t(NewSize)));
            if (NewTable == nullptr) {
                return false;
            }
            for (int i = 0; i < NewSize; i++) {
                NewTable[i] = i < table_size ? table[i] : nullptr;
            }
            _ExFree(table);
            table = NewTable;
            table_size = NewSize;
        }
        for (int b = capacity / BlockSize; b < Needed; b++) {
            table[b] = static_cast<T *>(_ExMalloc(sizeof(T) * size_t(BlockSize)));
            if (table[b] == nullptr) {
                return false;
            }
            capacity = (b + 1) * BlockSize;
        }
        return true;
    }
    // Appends; answers the new element's index, -1 when memory ran out.
    int Add(const T &Value) {
        if (!Check(count + 1) || count >= capacity) {
            return -1;
        }
        (*this)[count] = Value;
        return count++;
    }
    // Releases every block and the table; the array is empty.
    void Clear() {
        for (int i = 0; i < table_size; i++) {
            _ExFree(table[i]);
        }
        _ExFree(table);
        table = nullptr;
        count = capacity = table_size = 0;
    }

private:
    T **table = nullptr;
    int count = 0;
    int capacity = 0;
    int table_size = 0;
};

template <class T, int N> class LmArray {
    static_assert(N > 0);

public:
    T &operator[](int i) { return items[i]; }
    const T &operator[](int i) const { return items[i]; }
    int Count() const { return count; }
    void Clear() { count = 0; }

    // Appends while there is room; a full array has its last element replaced.
    void Add(const T &Value) {
        if (count < N) {
            count++;
        }
        items[count - 1] = Value;
    }
    // Removes up to n elements from Start on; the range is clipped to the array.
    void Del(int Start, int n) {
        if (Start < 0) {
            n += Start;
            Start = 0;
        }
        if (n <= 0 || Start >= count) {
            return;
        }
        if (n > count - Start) {
            n = count - Start;
        }
        for (int i = Start; i + n < count; i++) {
            items[i] = items[i + n];
        }
        count -= n;
    }

private:
    T items[N];
    int count = 0;
};
