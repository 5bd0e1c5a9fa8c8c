// comms::cList<T>: the engine's growable array, one contiguous block with a count and a
// capacity.
//
// - The block is an array of `Capacity()` elements made with array new, so every slot is
//   default-constructed, also those past the count; removal never destroys an element,
//   only releasing the block does.
// - Elements are copied with their own assignment, never moved bitwise, so strings and
//   records holding strings stay valid. Trivially copyable elements are copied, filled and
//   shifted in bulk (memcpy, memset, memmove), which gives the same bytes.
// - Growth: when a request reaches the capacity (n >= capacity) the capacity becomes
//   n + capacity / 2 + 32, capped at the largest count an int holds. Every capacity change
//   replaces the block, so pointers into the list are invalidated by any growth.
// - Indices are the caller's to keep in range; nothing here checks them.
// - Not synchronised: a list shared between threads needs the caller's lock.
// - If memory runs out, or a count would pass the largest an int holds, the list keeps its
//   old block and contents and the operation that needed more room does nothing (Add and
//   AddUnique answer -1, EnsureCapacity false) after one log line.
#pragma once

#include "comms/core/cCoreHooks.h"
#include "comms/core/cLargePages.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace comms {

// Default equality of searches: the element type's own ==.
template <class T> bool cList_DefEquals(const T *a, const T *b) { return *a == *b; }

template <class T> class cList {
public:
    // Ordering: negative when the first belongs before the second, 0 when equal.
    typedef int (*Comparator)(const T *, const T *);
    typedef bool (*EqualsPredicate)(const T *, const T *);

    cList() = default;
    cList(const cList &Other) { Copy(Other); }
    cList &operator=(const cList &Other) {
        if (this != &Other) {
            Copy(Other);
        }
        return *this;
    }
    ~cList() { Free(); }

    int Count() const { return m_Count; }
    int Capacity() const { return m_Capacity; }
    bool IsEmpty() const { return m_Count == 0; }
    T *ToPtr() { return m_List; }
    const T *ToPtr() const { return m_List; }
    T &operator[](int Index) { return m_List[Index]; }
    const T &operator[](int Index) const { return m_List[Index]; }
    T &GetLast() { return m_List[m_Count - 1]; }
    const T &GetLast() const { return m_List[m_Count - 1]; }
    T *begin() { return m_List; }
    T *end() { return m_List + m_Count; }
    const T *begin() const { return m_List; }
    const T *end() const { return m_List + m_Count; }

    // Empties the list but keeps the block.
    void Clear() { m_Count = 0; }

    // Destroys every slot and releases the block.
    void Free() {
        delete[] m_List;
        m_List = nullptr;
        m_Count = 0;
        m_Capacity = 0;
    }

    // Sets the capacity to exactly n; n <= 0 releases everything. Shrinking below the count
    // drops the elements at and above n.
    void Resize(int n) {
        if (n <= 0) {
            Free();
            return;
        }
        if (n == m_Capacity) {
            return;
        }
        T *Block = new (std::nothrow) T[n];
        if constexpr (Plain) {
            AdviseLargePages(Block, sizeof(T) * static_cast<size_t>(n));
        }
        if (Block == nullptr) {
            if (!cQuietAllocation::Active()) {
                CoreError("Out of memory for a list of %d elements of %d bytes", n, int(sizeof(T)));
            }
            return;
        }
        const int Keep = m_Count < n ? m_Count : n;
        CopyItems(Block, m_List, Keep);
        delete[] m_List;
        m_List = Block;
        m_Capacity = n;
        m_Count = Keep;
    }

    // Grows when n has reached the capacity; whether n elements fit afterwards.
    bool EnsureCapacity(int n) {
        if (n < m_Capacity) {
            return true;
        }
        // In 64 bits: past about 1.43e9 elements the int sum would wrap negative.
        const long long Want = static_cast<long long>(n) + m_Capacity / 2 + 32;
        Resize(Want > MaxCount ? MaxCount : static_cast<int>(Want));
        return n <= m_Capacity;
    }

    // Appends k copies; returns the index of the last copy (-1 if the list is still empty,
    // or when the copies do not fit).
    int Add(const T &Value, int k = 1) {
        if (m_Count + static_cast<long long>(k) >= m_Capacity && Overlaps(&Value, 1)) {
            const T Item = Value; // growth frees the block that Value lives in
            return Add(Item, k);
        }
        if (!Reserve(static_cast<long long>(m_Count) + k)) {
            return -1;
        }
        FillItems(m_List + m_Count, Value, k);
        m_Count += k > 0 ? k : 0;
        return m_Count - 1;
    }

    // Appends n elements from Source, which may lie in this list.
    void AddRange(const T *Source, int n) {
        if (n > 0 && Overlaps(Source, n) && Fits(n)) {
            const cList Piece(Source, n); // growth frees the block that Source lies in
            if (Piece.m_Count == n) {
                AddRange(Piece.m_List, n);
            }
            return;
        }
        if (!Reserve(static_cast<long long>(m_Count) + n) || n <= 0) {
            return;
        }
        CopyItems(m_List + m_Count, Source, n);
        m_Count += n;
    }

    void AddRange(const cList &Other) {
        if (&Other == this) {
            const cList Copy(Other);
            AddRange(Copy.m_List, Copy.m_Count);
            return;
        }
        AddRange(Other.m_List, Other.m_Count);
    }

    // Inserts k copies in front of the element at Index; Index == Count() appends.
    void Insert(int Index, const T &Value, int k = 1) {
        const T Item = Value; // Value may live inside the block that Reserve replaces
        if (!Reserve(static_cast<long long>(m_Count) + k)) {
            return;
        }
        ShiftUp(Index, k);
        FillItems(m_List + Index, Item, k);
    }

    // Inserts n elements from Source, which may lie in this list, in front of the element at
    // Index.
    void InsertRange(int Index, const T *Source, int n) {
        if (n > 0 && Overlaps(Source, n) && Fits(n)) {
            // Growth frees the block that Source lies in, and the shift moves its elements.
            const cList Piece(Source, n);
            if (Piece.m_Count == n) {
                InsertRange(Index, Piece.m_List, n);
            }
            return;
        }
        if (!Reserve(static_cast<long long>(m_Count) + n)) {
            return;
        }
        ShiftUp(Index, n);
        CopyItems(m_List + Index, Source, n);
    }

    // Removes k elements from Index on; the slots past the new count keep their contents.
    void RemoveAt(int Index, int k = 1) {
        m_Count -= k;
        if constexpr (Plain) {
            if (m_Count > Index) {
                std::memmove(static_cast<void *>(m_List + Index), m_List + Index + k,
                             sizeof(T) * static_cast<size_t>(m_Count - Index));
            }
        } else {
            for (int j = Index; j < m_Count; j++) {
                m_List[j] = m_List[j + k];
            }
        }
    }

    // Removes the last element; the slot keeps its contents.
    void RemoveLast() { m_Count--; }

    // Removes the first element equal to Value; false when there is none.
    bool Remove(const T &Value, EqualsPredicate Equals = cList_DefEquals<T>) {
        const int i = IndexOf(Value, Equals);
        if (i < 0) {
            return false;
        }
        RemoveAt(i, 1);
        return true;
    }

    // Index of the first element equal to Value, appending it when there is none.
    int AddUnique(const T &Value, EqualsPredicate Equals = cList_DefEquals<T>) {
        const int i = IndexOf(Value, Equals);
        return i >= 0 ? i : Add(Value, 1);
    }

    // Index of the first element equal to Value, or -1.
    int IndexOf(const T &Value, EqualsPredicate Equals = cList_DefEquals<T>) const {
        for (int i = 0; i < m_Count; i++) {
            if (Equals(&m_List[i], &Value)) {
                return i;
            }
        }
        return -1;
    }

    // Makes the list n copies of Value.
    void SetCount(int n, const T &Value) {
        const T Item = Value;
        if (!Reserve(n)) {
            return;
        }
        m_Count = n;
        FillItems(m_List, Item, n);
    }

    // Makes the count n without setting the elements it adds (for plain bytes that a reader
    // is about to fill); false, nothing changed, when memory ran out.
    bool SetCountUnfilled(int n) {
        if (!Reserve(n)) {
            return false;
        }
        m_Count = n;
        return true;
    }

    // Element-by-element copy; the capacity only grows.
    void Copy(const cList &Other) {
        if (&Other == this || !Reserve(Other.m_Count)) {
            return;
        }
        m_Count = Other.m_Count;
        CopyItems(m_List, Other.m_List, m_Count);
    }

    // Shell sort with halving gaps of the n elements from Start on; not stable.
    void Sort(int Start, int n, Comparator Compare) {
        for (int Gap = n / 2; Gap > 0; Gap /= 2) {
            for (int i = 0; i + Gap < n; i++) {
                T t = m_List[Start + Gap + i];
                int j = i;
                while (j >= 0 && Compare(&t, &m_List[Start + j]) < 0) {
                    m_List[Start + j + Gap] = m_List[Start + j];
                    j -= Gap;
                }
                m_List[Start + j + Gap] = t;
            }
        }
    }
    void Sort(Comparator Compare) { Sort(0, m_Count, Compare); }

    // Index of an element equal to Key in a range sorted by the same comparator (the
    // lowest such index), or -1.
    int BinarySearch(int Start, int n, const T &Key, Comparator Compare) const {
        if (n <= 0) {
            return -1;
        }
        int Lo = Start, Hi = Start + n - 1;
        while (Lo < Hi) {
            const int Mid = (Lo + Hi) / 2;
            if (Compare(&Key, &m_List[Mid]) > 0) {
                Lo = Mid + 1;
            } else {
                Hi = Mid;
            }
        }
        return Compare(&Key, &m_List[Lo]) == 0 ? Lo : -1;
    }

    // The largest count and capacity the int fields hold.
    static constexpr int MaxCount = INT_MAX;

private:
    // Elements whose assignment is a plain byte copy.
    static constexpr bool Plain = std::is_trivially_copyable_v<T>;

    // EnsureCapacity, then whether n elements fit (false when memory ran out or n passes
    // the largest count, with a log line).
    bool Reserve(long long n) {
        if (n > MaxCount) {
            CoreError("A list of %d elements cannot grow to %lld", m_Count, n);
            return false;
        }
        return EnsureCapacity(static_cast<int>(n));
    }

    // Whether n more elements stay within the largest count (Reserve logs when not).
    bool Fits(int n) const { return m_Count + static_cast<long long>(n) <= MaxCount; }

    // A list of the n elements at Source (empty when memory ran out).
    cList(const T *Source, int n) { AddRange(Source, n); }

    // Whether any of the n elements at p lies in the block (by address, so any pointer may be
    // asked about).
    bool Overlaps(const T *p, int n) const {
        const auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(m_List);
        return m_List != nullptr && a < b + sizeof(T) * static_cast<size_t>(m_Capacity) &&
               a + sizeof(T) * static_cast<size_t>(n) > b;
    }

    static void CopyItems(T *To, const T *From, int n) {
        if constexpr (Plain) {
            if (n > 0) {
                std::memcpy(static_cast<void *>(To), From, sizeof(T) * static_cast<size_t>(n));
            }
        } else {
            for (int i = 0; i < n; i++) {
                To[i] = From[i];
            }
        }
    }

    static void FillItems(T *To, const T &Value, int n) {
        if constexpr (Plain && sizeof(T) == 1) {
            if (n > 0) {
                std::memset(static_cast<void *>(To), *reinterpret_cast<const unsigned char *>(&Value),
                            static_cast<size_t>(n));
            }
        } else {
            for (int i = 0; i < n; i++) {
                To[i] = Value;
            }
        }
    }

    // Moves the elements from Index on up by k, last first; raises the count.
    void ShiftUp(int Index, int k) {
        if constexpr (Plain) {
            if (m_Count > Index && k > 0) {
                std::memmove(static_cast<void *>(m_List + Index + k), m_List + Index,
                             sizeof(T) * static_cast<size_t>(m_Count - Index));
            }
        } else {
            for (int j = m_Count - 1; j >= Index; j--) {
                m_List[j + k] = m_List[j];
            }
        }
        m_Count += k;
    }

    int m_Count = 0;
    int m_Capacity = 0;
    T *m_List = nullptr;
};

} // namespace comms
