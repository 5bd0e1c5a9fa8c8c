// Packed 32-bit colours and the integer operations on them.
//
// A packed colour is an unsigned word 0xAARRGGBB: byte 0 (lowest) blue, byte 1 green,
// byte 2 red, byte 3 alpha. Every operation works on the four bytes as independent channels
// 0..255, lowest byte first, and clamps each result channel before putting it back, so no
// channel ever carries into its neighbour. All are pure, allocate nothing and are safe on
// any thread.
#pragma once

#include "comms/core/cVec3.h"
#include "comms/core/cVec4.h"

// Each channel times Factor / 256, clamped to 0..255: 256 keeps the colour, 128 halves it.
unsigned int MulDWORD(unsigned int Color, int Factor);
// Each channel a · b / 256 (two full channels give 254); never needs a clamp.
unsigned int ModDWORD(unsigned int a, unsigned int b);
// Each channel a · b / 128, clamped to 255: the modulation doubled.
unsigned int ModDWORD2X(unsigned int a, unsigned int b);
// Each channel (a · wa + b · wb + (wa + wb) / 2) / 256, clamped to 255, after clamping both
// weights to 0..255. The weights are not normalised.
unsigned int MixDWORD(unsigned int a, unsigned int b, int wa, int wb);
// Colour channels times k's component and m, alpha times k.w and ma; each product is
// limited to 0..255 (not a number gives 0) and truncated toward zero.
unsigned int MulDWORD4F(unsigned int Color, comms::cVec4 k, float m, float ma);

// Unpacks into four floats 0..255: byte 0 into x, byte 3 into w. Inline: layer compositing
// calls it for every point of every layer.
inline comms::cVec4 DW2V4D(unsigned int Color) {
    return comms::cVec4(float(Color & 0xFFu), float((Color >> 8) & 0xFFu), float((Color >> 16) & 0xFFu),
                        float(Color >> 24));
}
namespace packedcolor {
// The value limited to 0..255 and truncated; the comparisons fail for not a number.
inline unsigned int FloatChannel(float v) {
    if (!(v > 0.0f)) {
        return 0;
    }
    return v >= 255.0f ? 255u : static_cast<unsigned int>(v);
}
} // namespace packedcolor
// Packs x into byte 0 up to w into byte 3, each rounded to the nearest integer. A component
// outside 0..255 (or not a number) is limited to the range first, so it never spills into
// its neighbour. Inline: tile compositing packs every texel with it.
inline unsigned int V4D2DW(comms::cVec4 &v) {
    unsigned int r = 0;
    for (int i = 0; i < 4; i++) {
        r |= packedcolor::FloatChannel(v[i] + 0.5f) << (8 * i);
    }
    return r;
}
// A unit vector as bytes 127 * n + 128 (x in byte 0), the fourth byte 0.
inline unsigned int PackUnitVector(const comms::cVec3 &n) {
    comms::cVec4 v(127.0f * n.x + 128.0f, 127.0f * n.y + 128.0f, 127.0f * n.z + 128.0f, 0.0f);
    return V4D2DW(v);
}
// Clamps x, y and z to 0..255; w is left as it is.
void clamp4D(comms::cVec4 &v);
// Clamps x, y and z to 0..255.
void clamp3D(comms::cVec3 &v);
// Colour (blue, green, red) to (hue in degrees 0 to below 360, saturation 0..1, value on the
// colour's scale). The colour's first and third components are exchanged in place: the
// caller's vector holds (red, green, blue) afterwards.
void RGBtoHSV(comms::cVec3 &Color, comms::cVec3 &HSV);
// (hue, saturation, value) to a colour (blue, green, red); the hue is first brought into 0 to
// below 360 and written back.
void HSVtoRGB(comms::cVec3 &HSV, comms::cVec3 &Color);
// The two conversions in place on the first three components; w stays.
void toHSV(comms::cVec4 &v);
void toRGB(comms::cVec4 &v);
