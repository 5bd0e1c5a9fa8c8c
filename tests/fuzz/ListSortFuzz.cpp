// Sorts and searches arbitrary byte lists: the sort must order them and the search must
// find every element it holds.
#include "comms/core/cList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
int Compare(const uint8_t *a, const uint8_t *b) { return int(*a) - int(*b); }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    comms::cList<uint8_t> L;
    L.AddRange(Data, static_cast<int>(Size > 100000 ? 100000 : Size));
    L.Sort(Compare);
    for (int i = 1; i < L.Count(); i++) {
        if (L[i - 1] > L[i]) {
            std::abort();
        }
    }
    for (int i = 0; i < L.Count(); i++) {
        const int Found = L.BinarySearch(0, L.Count(), L[i], Compare);
        if (Found < 0 || Found > i || L[Found] != L[i]) {
            std::abort();
        }
    }
    return 0;
}
