// Test pictures of the benchmarks: round islands of random opaque colours on an empty (0)
// background, as 0xAARRGGBB pixels, like the texture islands of a UV layout.
#pragma once

#include <algorithm>
#include <random>
#include <vector>

inline std::vector<unsigned int> BenchIslands(int Size, int Count, unsigned Seed) {
    std::vector<unsigned int> Img(size_t(Size) * Size, 0);
    std::mt19937 Rng(Seed);
    for (int k = 0; k < Count; k++) {
        const int cx = int(Rng() % Size), cy = int(Rng() % Size), r = 40 + int(Rng() % 300);
        const unsigned int c = Rng() | 0xFF000000u;
        for (int y = std::max(0, cy - r); y < std::min(Size, cy + r); y++) {
            for (int x = std::max(0, cx - r); x < std::min(Size, cx + r); x++) {
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) {
                    Img[size_t(y) * Size + x] = c;
                }
            }
        }
    }
    return Img;
}
