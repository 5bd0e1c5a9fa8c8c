// Helpers shared by the facade's immediate drawing routines (the 2D and 3D shapes,
// gradients, textured rectangles, billboards). Not part of the facade's interface.
//
// Ids are looked up on a routine's first call after each backend start: a static id would
// outlive the backend that issued it. Main thread only.
#pragma once

#include "comms/render/cRender.h"

namespace comms::drawutil {

// True once per backend start: the caller looks its ids up again.
struct Lookup {
    int Generation = -1;
    bool Fresh() {
        if (Generation == cRender::GetGeneration()) {
            return false;
        }
        Generation = cRender::GetGeneration();
        return true;
    }
};

// One id and the start it was looked up in.
struct CachedID {
    Lookup Start;
    int ID = -1;
    template <class F> int Get(F Find) {
        if (Start.Fresh()) {
            ID = Find();
        }
        return ID;
    }
};

// The alpha setting's blend state: source alpha over the inverse, all channels.
int AlphaBlend();
// The flat setting: no depth state, no culling.
void SetFlat();

// The two triangles (0, 1, 2) and (0, 2, 3) of a quad.
extern const int QuadIndices[6];

} // namespace comms::drawutil
