// Byte order of big-endian file formats.
//
// The image and mesh formats read here (layered images, the LightWave meshes, patterns)
// store their integers most significant byte first; the host is little-endian. invW and
// invD turn a value between the two orders (the same swap both ways).
#pragma once

#include <cstdint>

// The two bytes of a 16-bit value swapped.
constexpr unsigned short invW(unsigned short V) {
    return static_cast<unsigned short>((V >> 8) | (V << 8));
}

// The four bytes of a 32-bit value in reverse order.
constexpr unsigned int invD(unsigned int V) {
    return (V >> 24) | ((V >> 8) & 0xFF00u) | ((V << 8) & 0xFF0000u) | (V << 24);
}
