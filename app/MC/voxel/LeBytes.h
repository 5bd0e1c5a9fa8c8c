// Little-endian words put into a byte buffer, advancing it: the voxel files and undo records
// are stored field by field with fixed widths.
#pragma once

#include <cstdint>

namespace lebytes {

inline void PutDW(uint8_t *&o, uint32_t v) {
    o[0] = uint8_t(v);
    o[1] = uint8_t(v >> 8);
    o[2] = uint8_t(v >> 16);
    o[3] = uint8_t(v >> 24);
    o += 4;
}

inline void PutW(uint8_t *&o, uint16_t v) {
    o[0] = uint8_t(v);
    o[1] = uint8_t(v >> 8);
    o += 2;
}

} // namespace lebytes
