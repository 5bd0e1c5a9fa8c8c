// TempBrushInfo: the brush sample the stroke engine keeps per grid point or texel while a
// stroke runs (a face's stroke copy and a tile's sample block hold arrays of them, zeroed
// when made). Never stored in a file; the 12 bytes are what those arrays are sized by.
#pragma once

#include <cstdint>

namespace comms {
class cVec4;
}

struct TempBrushInfo {
    float Depth;
    float Opacity;
    uint32_t Color; // bytes 0..2 the colour in packed-word order, byte 3 the specular

    // Colour = (the three colour bytes, specular byte) / 255 with w replaced by Opacity;
    // DepthSpec = (Depth, specular byte / 255, 0, 0).
    void ToCV(comms::cVec4 &Colour, comms::cVec4 &DepthSpec) const;
    // The reverse: Color packs Colour.xyz and DepthSpec.y times 255 (rounded, limited to
    // 0..255), Depth = DepthSpec.x, Opacity = Colour.w.
    void FromCV(const comms::cVec4 &Colour, const comms::cVec4 &DepthSpec);
};
static_assert(sizeof(TempBrushInfo) == 12, "the stroke copies allocate 12 bytes a sample");
