// The fan walk of the flattener's half-edge mesh (UnwrapCluster.h).
#pragma once

#include "app/ABF/UnwrapCluster.h"

// Calls f on every half-edge of V's fan, from V's edge by next.next.pair until the border or
// back at the start; never more steps than V has triangles, so a broken pairing cannot loop.
template <class F> void ForFan(const UnwVertex &V, F f) {
    UnwEdge *e = V.edge;
    for (int Steps = 0; e != nullptr && Steps < V.faceCount; Steps++) {
        f(e);
        e = e->next->next->pair;
        if (e == V.edge) {
            break;
        }
    }
}
