// Helpers shared by the facade's immediate drawing routines (the 2D and 3D shapes,
// gradients, textured rectangles, billboards). Not part of the facade's interface. Main
// thread only.
#pragma once

#include "comms/render/RenderLookup.h"
#include "comms/render/cRender.h"

namespace comms::drawutil {

using Lookup = cRenderLookup;
using CachedID = cRenderCachedID;

// The alpha setting's blend state: source alpha over the inverse, all channels.
int AlphaBlend();
// The flat setting: no depth state, no culling.
void SetFlat();

// The two triangles (0, 1, 2) and (0, 2, 3) of a quad.
extern const int QuadIndices[6];

} // namespace comms::drawutil
