#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

// Do(From, To) over [0, n): on the workers in runs of about Grain when there are many, else
// here in one call, where starting tasks would cost more than the work.
template <class Fn> void ForIndexRanges(int n, int Grain, Fn &&Do) {
    if (n < 64) {
        if (n > 0) {
            Do(0, n);
        }
        return;
    }
    tbb::parallel_for(tbb::blocked_range<int>(0, n, Grain),
                      [&](const tbb::blocked_range<int> &r) { Do(r.begin(), r.end()); });
}
