// comms::cList<T>: the engine's growable array, one contiguous block with a count and a
// capacity.
//
// - The block is an array of `Capacity()` elements made with array new, so every slot is
//   default-constructed, also those past the count; removal never destroys an element,
//   only releasing the block does.
// - Elements are copied with their own assignment, never moved bitwise, so strings and
//   records holding strings stay valid.
// - Growth: when a request reaches the capacity (n >= capacity) the capacity becomes
//   n + capacity / 2 + 32. Every capacity change replaces the block, so pointers into the
//   list are invalidated by any growth.
// - Indices are the caller's to keep in range; nothing here checks them.
// - Not synchronised: a list shared between threads needs the caller's lock.
// - If memory runs out, the list keeps its old block and the operation that needed more
//   room does nothing.
#pragma once

#include <new>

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
        if (Block == nullptr) {
            return;
        }
        const int Keep = m_Count < n ? m_Count : n;
        for (int i = 0; i < Keep; i++) {
            Block[i] = m_List[i];
        }
        delete[] m_List;
        m_List = Block;
        m_Capacity = n;
        m_Count = Keep;
    }

    // Grows when n has reached the capacity.
    void EnsureCapacity(int n) {
        if (n < m_Capacity) {
            return;
        }
        Resize(n + m_Capacity / 2 + 32);
    }

    // Appends k copies; returns the index of the last copy (-1 if the list is still empty).
    int Add(const T &Value, int k = 1) {
        if (!Reserve(m_Count + k)) {
            return m_Count - 1;
        }
        for (int i = 0; i < k; i++) {
            m_List[m_Count++] = Value;
        }
        return m_Count - 1;
    }

    void AddRange(const T *Source, int n) {
        if (!Reserve(m_Count + n)) {
            return;
        }
        for (int i = 0; i < n; i++) {
            m_List[m_Count++] = Source[i];
        }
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
        if (!Reserve(m_Count + k)) {
            return;
        }
        ShiftUp(Index, k);
        for (int i = 0; i < k; i++) {
            m_List[Index + i] = Item;
        }
    }

    void InsertRange(int Index, const T *Source, int n) {
        if (!Reserve(m_Count + n)) {
            return;
        }
        ShiftUp(Index, n);
        for (int i = 0; i < n; i++) {
            m_List[Index + i] = Source[i];
        }
    }

    // Removes k elements from Index on; the slots past the new count keep their contents.
    void RemoveAt(int Index, int k = 1) {
        m_Count -= k;
        for (int j = Index; j < m_Count; j++) {
            m_List[j] = m_List[j + k];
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
        for (int i = 0; i < n; i++) {
            m_List[i] = Item;
        }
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
        for (int j = 0; j < m_Count; j++) {
            m_List[j] = Other.m_List[j];
        }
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

private:
    // EnsureCapacity, then whether n elements fit (false only when memory ran out).
    bool Reserve(int n) {
        EnsureCapacity(n);
        return n <= m_Capacity;
    }

    // Moves the elements from Index on up by k, last first; raises the count.
    void ShiftUp(int Index, int k) {
        for (int j = m_Count - 1; j >= Index; j--) {
            m_List[j + k] = m_List[j];
        }
        m_Count += k;
    }

    int m_Count = 0;
    int m_Capacity = 0;
    T *m_List = nullptr;
};

} // namespace comms
