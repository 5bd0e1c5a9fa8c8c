// Fixed-width little-endian fields of the paint mesh's undo records, and a reader that knows
// how many bytes its record has left. Used by the record kinds of app/scene only.
#pragma once

#include "app/core/BinStream.h"
#include "comms/core/cVec3.h"

#include <cstdint>
#include <cstring>

namespace undorec {

inline void PutF(BinStream &s, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    s.WriteDWORD(u);
}
inline void PutV(BinStream &s, const comms::cVec3 &v) {
    PutF(s, v.x);
    PutF(s, v.y);
    PutF(s, v.z);
}
inline void Put32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline uint32_t Get32(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void PutF32(uint8_t *p, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    Put32(p, u);
}
inline float GetF32(const uint8_t *p) {
    const uint32_t u = Get32(p);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}

// Reads fields and remembers whether any came up short (missing bytes read as 0).
struct Reader {
    BinStream &s;
    bool Short = false;

    bool Bytes(void *Out, unsigned int n) {
        const unsigned int Got = s.Read(Out, n);
        if (Got != n) {
            std::memset(static_cast<uint8_t *>(Out) + Got, 0, n - Got);
            Short = true;
        }
        return !Short;
    }
    uint32_t U32() {
        uint8_t b[4];
        Bytes(b, 4);
        return Get32(b);
    }
    int32_t I32() { return int32_t(U32()); }
    uint16_t U16() {
        uint8_t b[2];
        Bytes(b, 2);
        return uint16_t(b[0] | (b[1] << 8));
    }
    uint8_t U8() {
        uint8_t b = 0;
        Bytes(&b, 1);
        return b;
    }
    float F() {
        uint8_t b[4];
        Bytes(b, 4);
        return GetF32(b);
    }
    comms::cVec3 V() {
        const float x = F(), y = F(), z = F();
        return comms::cVec3(x, y, z);
    }
    // Whether n more bytes can be there; streams that cannot tell are found out by reading.
    bool Holds(uint64_t n) {
        const int64_t Left = s.BytesLeft();
        return Left < 0 || uint64_t(Left) >= n;
    }
    bool AtEnd() { return s.BytesLeft() == 0; }
};

} // namespace undorec

class OneLayerInfo;
class PolyMesh;

namespace undorec {
// The mesh's layer of that ID, never made: null when the list has none.
OneLayerInfo *ExistingLayer(PolyMesh &Mesh, int ID);
} // namespace undorec
