// A 32-bit uncompressed TGA picture read for the tests, rows top first, pixels BGRA.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace retopotest {

struct IconSheet {
    int W = 0, H = 0;
    std::vector<uint8_t> Px; // BGRA, rows top first

    bool Read(const std::string &Path) {
        std::ifstream f(Path, std::ios::binary);
        const std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // The size is tested first, so the header bytes are not read from a missing or short file.
        if (b.size() < 18 || b[2] != 2 || b[16] != 32) {
            return false;
        }
        W = b[12] | b[13] << 8, H = b[14] | b[15] << 8;
        // b[0] is the length of the ID field between the 18-byte header and the pixels.
        const size_t Start = 18 + b[0];
        if (b.size() < Start + size_t(W) * size_t(H) * 4) {
            return false;
        }
        // With bit 5 clear the file stores its bottom row first: of 4 rows, row 0 is then copied
        // from file row 3.
        const bool TopFirst = (b[17] & 0x20) != 0;
        Px.resize(size_t(W) * size_t(H) * 4);
        for (int y = 0; y < H; y++) {
            const int Row = TopFirst ? y : H - 1 - y;
            std::copy_n(b.begin() + long(Start + size_t(Row) * size_t(W) * 4), W * 4, Px.begin() + long(y) * W * 4);
        }
        return true;
    }
    // No range check: x and y must lie inside W and H.
    const uint8_t *At(int x, int y) const { return &Px[(size_t(y) * size_t(W) + size_t(x)) * 4]; }
};

} // namespace retopotest
