// A sparse set of voxel positions: words of 32 bits keyed by (x >> 5, y, z), member bit x & 31.
// Not synchronised.
#pragma once

#include "app/core/uni_hash.h"

#include <bit>

class VolumeBitSet {
public:
    bool get(const tri_int &p);
    // The membership of (x - 1, y, z), p and (x + 1, y, z) as bits 0, 1 and 2: one or two word
    // lookups instead of three.
    unsigned row3(const tri_int &p);
    void set(const tri_int &p, bool on);
    // Adds to out every position within one voxel (27-neighbourhood) of a member; out may
    // already hold members and must not be this set.
    void expand(VolumeBitSet &out);
    int count();
    void clear();

    uni_hash<unsigned int, tri_int, 42589, 256> Words;
};

// Calls f(x, y, z) for every member, word by word.
template <class F> void ForEachMember(VolumeBitSet &Set, F &&f) {
    hash_context c;
    while (auto *r = Set.Words.next_key(c)) {
        for (unsigned Bits = r->value; Bits != 0; Bits &= Bits - 1) {
            f(r->key.x * 32 + std::countr_zero(Bits), r->key.y, r->key.z);
        }
    }
}
