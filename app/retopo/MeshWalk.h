// Small walks shared by the clustered mesh's sources: edge keys and the values stored under
// one key of a hash, in insertion order.
#pragma once

#include "app/core/uni_hash.h"

namespace meshwalk {

constexpr unsigned int None = ~0u;

inline DWORDS2 EdgeKey(unsigned int a, unsigned int b) { return a < b ? DWORDS2{a, b} : DWORDS2{b, a}; }

template <class H, class K, class F> void ForEach(H &Hash, const K &Key, F &&Body) {
    hash_context c;
    Hash.start_scan(Key, c);
    while (auto *v = Hash.next(c)) {
        Body(*v);
    }
}

} // namespace meshwalk
