// The material and stencil look-ups of the point kernels, shared by the pen's kernels and the
// paint tools' own. Safe on the face workers: they only read the pen state, the projections
// and the patterns.
#pragma once

#include "comms/core/cVec3.h"

class TexturePattern;

// Where the point lies on the material's patterns: m and the cube mapping's second point m2
// (its weight in m2.z); both zero without a material.
struct MaterialPoint {
    comms::cVec3 m{0.0f, 0.0f, 0.0f}, m2{0.0f, 0.0f, 0.0f};
};

// Q in mesh units with normal N, s the mesh scale; in the UV view UVTexel (the point on the UV
// view's render target) is mapped instead.
MaterialPoint MaterialAt(const comms::cVec3 &Q, const comms::cVec3 &N, float s, const comms::cVec3 &UVTexel);
// Pattern k (0 depth, 1 colour, 2 opacity, 3 specular) of the current material when both the
// pattern and its flag are set; null otherwise or without a material.
const TexturePattern *MaterialSlot(int k);
// The stencil's factor on w: its green level / 255 at the point, inverted with
// GeneralPen::InvertMask; w unchanged without a stencil.
void ApplyStencil(float &w, const comms::cVec3 &Q, float s, const comms::cVec3 &UVTexel);
