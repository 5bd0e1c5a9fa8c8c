/*
 * Arithmetic on colours packed as four bytes in one number, and conversion between RGB and HSV in
 * float vectors. The packed functions take each byte out with Channel, compute on it alone and
 * shift the result back to its place. The integer ones keep every result within 0 to 255, so
 * nothing spills into the next channel. The vector functions take and return blue in x and red in
 * z, and no state is shared between calls.
 */
#include "app/core/PackedColor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

inline unsigned int Channel(unsigned int Color, int i) { return (Color >> (8 * i)) & 0xFFu; }

inline unsigned int Limit255(int64_t v) { return v < 0 ? 0u : v > 255 ? 255u : static_cast<unsigned int>(v); }

inline int ClampWeight(int w) { return w < 0 ? 0 : w > 255 ? 255 : w; }

} // namespace

// A factor of 256 leaves the colour unchanged; 128 turns 255 into 127.
unsigned int MulDWORD(unsigned int Color, int Factor) {
    unsigned int r = 0;
    for (int i = 0; i < 4; i++) {
        // 64 bits so that large factors cannot overflow; a negative factor gives 0.
        r |= Limit255((int64_t(Channel(Color, i)) * Factor) >> 8) << (8 * i);
    }
    return r;
}

// Needs no clamp: the largest result is 255 * 255 >> 8 = 254, so even white darkens slightly.
unsigned int ModDWORD(unsigned int a, unsigned int b) {
    unsigned int r = 0;
    for (int i = 0; i < 4; i++) {
        r |= ((Channel(a, i) * Channel(b, i)) >> 8) << (8 * i);
    }
    return r;
}

// 128 is the neutral channel value; brighter ones can pass 255, hence the limit.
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
    // Half the weight sum, not half of 256: weights 128 and 128 keep 255, while 255 and 0 give
    // 254.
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
        r |= packedcolor::FloatChannel(f[i] * float(Channel(Color, i))) << (8 * i);
    }
    return r;
}

// Leaves w as it is; a NaN passes through, since both comparisons fail.
void clamp4D(comms::cVec4 &v) {
    for (int i = 0; i < 3; i++) {
        v[i] = v[i] < 0.0f ? 0.0f : v[i] > 255.0f ? 255.0f : v[i];
    }
}

void clamp3D(comms::cVec3 &v) {
    for (int i = 0; i < 3; i++) {
        v[i] = v[i] < 0.0f ? 0.0f : v[i] > 255.0f ? 255.0f : v[i];
    }
}

void RGBtoHSV(comms::cVec3 &Color, comms::cVec3 &HSV) {
    // The swap stays in the caller's Color after the return.
    const float t = Color.x;
    Color.x = Color.z;
    Color.z = t;
    const float r = Color.x, g = Color.y, b = Color.z;
    int Channel = 2; // 0 red, 1 green, 2 blue
    float m = b;
    if (g > b) {
        m = g;
        Channel = 1;
    }
    if (r > m) {
        m = r;
        Channel = 0;
    }
    const float Min = std::min(r, std::min(g, b));
    if (m == 0.0f) {
        HSV = comms::cVec3(0.0f, 0.0f, 0.0f);
        return;
    }
    const float d = m - Min;
    const float s = d / m;
    float h = 0.0f;
    if (s != 0.0f) {
        h = Channel == 0 ? (g - b) / d : Channel == 1 ? (b - r) / d + 2.0f : (r - g) / d + 4.0f;
        h *= 60.0f;
        // Only the red case goes negative: r 255, g 0, b 255 gives -60, stored as 300.
        if (h < 0.0f) {
            h += 360.0f;
        }
    }
    HSV = comms::cVec3(h, s, m);
}

void HSVtoRGB(comms::cVec3 &HSV, comms::cVec3 &Color) {
    float h = HSV.x;
    if (std::isfinite(h)) {
        h = std::fmod(h, 360.0f);
        if (h < 0.0f) {
            h += 360.0f;
        }
        // A tiny negative hue plus 360 can round to exactly 360, which would match no case below.
        if (h >= 360.0f) {
            h = 0.0f;
        }
    }
    HSV.x = h;
    const float s = HSV.y, v = HSV.z;
    const float h6 = h / 60.0f;
    const float fl = std::floor(h6);
    // A hue that is not finite takes the default case and gives black.
    const int i = std::isfinite(fl) ? int(fl) : -1;
    const float f = h6 - float(i);
    const float p = (1.0f - s) * v, q = (1.0f - s * f) * v, t = (1.0f - (1.0f - f) * s) * v;
    float r = 0.0f, g = 0.0f, b = 0.0f;
    switch (i) {
    case 0: r = v; g = t; b = p; break;
    case 1: r = q; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = q; b = v; break;
    case 4: r = t; g = p; b = v; break;
    case 5: r = v; g = p; b = q; break;
    default: break;
    }
    Color = comms::cVec3(b, g, r);
}

void toHSV(comms::cVec4 &v) {
    // The copy keeps RGBtoHSV's swap away from v; w is untouched.
    comms::cVec3 c(v.x, v.y, v.z), h;
    RGBtoHSV(c, h);
    v.x = h.x;
    v.y = h.y;
    v.z = h.z;
}

void toRGB(comms::cVec4 &v) {
    comms::cVec3 h(v.x, v.y, v.z), c;
    HSVtoRGB(h, c);
    v.x = c.x;
    v.y = c.y;
    v.z = c.z;
}
