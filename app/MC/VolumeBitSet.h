// A sparse set of voxel positions: words of 32 bits keyed by (x >> 5, y, z), member bit x & 31.
// Not synchronised.
#pragma once

#include "app/core/uni_hash.h"

class VolumeBitSet {
public:
    bool get(const tri_int &p);
    void set(const tri_int &p, bool on);
    // Adds to out every position within one voxel (27-neighbourhood) of a member; out may
    // already hold members and must not be this set.
    void expand(VolumeBitSet &out);
    int count();
    void clear();

    uni_hash<unsigned int, tri_int, 42589, 256> Words;
};
