/*
 * Keeps members as bits of 32-voxel words along x, so a lookup finds a word by key and then tests
 * a bit. The shift and mask also hold for negative x: -1 lies in word -1 at bit 31, and -1 * 32 +
 * 31 gives -1 back. A word that is absent reads as 32 non-members.
 */
#include "app/MC/voxel/VolumeBitSet.h"

#include <bit>

static tri_int WordKey(const tri_int &p) { return {p.x >> 5, p.y, p.z}; }

bool VolumeBitSet::get(const tri_int &p) {
    const unsigned int *w = Words.get(WordKey(p));
    return w != nullptr && ((*w >> (p.x & 31)) & 1u) != 0;
}

unsigned VolumeBitSet::row3(const tri_int &p) {
    const int Lo = p.x - 1;
    const unsigned int *w = Words.get(WordKey({Lo, p.y, p.z}));
    const unsigned Shift = unsigned(Lo & 31);
    unsigned Bits = w != nullptr ? *w >> Shift : 0u;
    // Three bits from Shift 30 or 31 run past the word. For p.x = 32, Lo is 31: bit 0 comes from
    // word 0, and word 1 moves up by 1 to supply the other two.
    if (Shift > 29) {
        // The row crosses into the next word.
        const unsigned int *Next = Words.get(WordKey({Lo + 32, p.y, p.z}));
        Bits |= Next != nullptr ? *Next << (32 - Shift) : 0u;
    }
    return Bits & 7u;
}

void VolumeBitSet::set(const tri_int &p, bool on) {
    unsigned int *w = Words.get(WordKey(p), 0, true);
    if (w == nullptr) {
        return;
    }
    const unsigned int Bit = 1u << (p.x & 31);
    *w = on ? (*w | Bit) : (*w & ~Bit);
}

void VolumeBitSet::expand(VolumeBitSet &out) {
    hash_context c;
    while (auto *r = Words.next_key(c)) {
        // Bits &= Bits - 1 drops the lowest set bit, so the loop runs once per member, not 32
        // times.
        for (unsigned int Bits = r->value; Bits != 0; Bits &= Bits - 1) {
            const int x = r->key.x * 32 + std::countr_zero(Bits);
            for (int dz = -1; dz <= 1; dz++) {
                for (int dy = -1; dy <= 1; dy++) {
                    for (int dx = -1; dx <= 1; dx++) {
                        out.set({x + dx, r->key.y + dy, r->key.z + dz}, true);
                    }
                }
            }
        }
    }
}

int VolumeBitSet::count() {
    int n = 0;
    hash_context c;
    while (const unsigned int *w = Words.next(c)) {
        n += std::popcount(*w);
    }
    return n;
}

void VolumeBitSet::clear() { Words.reset(); }
