#include "app/core/PackedColor.h"

#include <cstdint>

namespace {

inline unsigned int Channel(unsigned int Color, int i) { return (Color >> (8 * i)) & 0xFFu; }

inline unsigned int Limit255(int64_t v) { return v < 0 ? 0u : v > 255 ? 255u : static_cast<unsigned int>(v); }

inline int ClampWeight(int w) { return w < 0 ? 0 : w > 255 ? 255 : w; }

// The product limited to 0..255 and truncated; the comparisons fail for not a number.
inline unsigned int FloatChannel(float v) {
    if (!(v > 0.0f)) {
        return 0;
    }
    return v >= 255.0f ? 255u : static_cast<unsigned int>(v);
}

} // namespace

unsigned int MulDWORD(unsigned int Color, int Factor) {
    unsigned int r = 0;
    for (int i = 0; i < 4; i++) {
        // 64 bits so that large factors cannot overflow; a negative factor gives 0.
        r |= Limit255((int64_t(Channel(Color, i)) * Factor) >> 8) << (8 * i);
    }
    return r;
}

unsigned int ModDWORD(unsigned int a, unsigned int b) {
    unsigned int r = 0;
    for (int i = 0; i < 4; i++) {
        r |= ((Channel(a, i) * Channel(b, i)) >> 8) << (8 * i);
    }
    return r;
}

unsigned int ModDWORD2X(unsigned int a, unsigned int b) {
    unsigned int r = 0;
    for (int i = 0; i < 4; i++) {
        r |= Limit255((Channel(a, i) * Channel(b, i)) >> 7) << (8 * i);
    }
    return r;
}

unsigned int MixDWORD(unsigned int a, unsigned int b, int wa, int wb) {
    wa = ClampWeight(wa);
    wb = ClampWeight(wb);
    const unsigned int Round = unsigned(wa + wb) >> 1;
    unsigned int r = 0;
    for (int i = 0; i < 4; i++) {
        const unsigned int v = (Channel(a, i) * unsigned(wa) + Channel(b, i) * unsigned(wb) + Round) >> 8;
        r |= (v > 255 ? 255u : v) << (8 * i);
    }
    return r;
}

unsigned int MulDWORD4F(unsigned int Color, comms::cVec4 k, float m, float ma) {
    const float f[4] = {m * k.x, m * k.y, m * k.z, ma * k.w};
    unsigned int r = 0;
    for (int i = 0; i < 4; i++) {
        r |= FloatChannel(f[i] * float(Channel(Color, i))) << (8 * i);
    }
    return r;
}

comms::cVec4 DW2V4D(unsigned int Color) {
    return comms::cVec4(float(Channel(Color, 0)), float(Channel(Color, 1)), float(Channel(Color, 2)),
                        float(Channel(Color, 3)));
}

unsigned int V4D2DW(comms::cVec4 &v) {
    unsigned int r = 0;
    for (int i = 0; i < 4; i++) {
        const float c = v[i] + 0.5f;
        r |= FloatChannel(c) << (8 * i);
    }
    return r;
}

void clamp4D(comms::cVec4 &v) {
    for (int i = 0; i < 3; i++) {
        v[i] = v[i] < 0.0f ? 0.0f : v[i] > 255.0f ? 255.0f : v[i];
    }
}
