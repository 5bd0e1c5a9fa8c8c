// pqueue<T, P, N>: the candidate queue member of the decimation mesh. The mesh only makes and
// destroys it, so it holds its storage and nothing operates on it yet.
#pragma once

#include "app/core/DynArray.h"

template <class T, class P, int N> class pqueue {
public:
    pqueue() = default;
    // The second array's block is released before the first (members go in reverse order).
    ~pqueue() = default;
    pqueue(const pqueue &) = delete;
    pqueue &operator=(const pqueue &) = delete;

    int ElementCount() const { return elements.Count(); }

private:
    unsigned int word = 0;
    DynArray<T, 15> elements;
    DynArray<P, 15> priorities;
};
