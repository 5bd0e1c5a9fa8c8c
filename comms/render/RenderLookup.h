// Ids that the facade's own drawing routines look up on their first call after each backend
// start: a static id would outlive the backend that issued it. Main thread only.
#pragma once

#include "comms/render/cRender.h"

namespace comms {

// Fresh answers true once per backend start.
struct cRenderLookup {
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
struct cRenderCachedID {
    cRenderLookup Start;
    int ID = -1;
    template <class F> int Get(F Find) {
        if (Start.Fresh()) {
            ID = Find();
        }
        return ID;
    }
};

} // namespace comms
