// The shared state of one store-to-store resampling (ModelPointsScope::ResizeTo) and its two
// parallel bodies. One resize runs at a time; the bodies read the source stores without locks
// and reach the destination only through its thread-safe lookups.
#pragma once

#include "app/layers/ModelPointsScope.h"
#include "comms/core/cList.h"

namespace mpsRsz {

struct pItm {
    int x, y; // tile position
    MapQuad *Tile;
};

extern PolyMesh *M;
extern ModelPointsScope *Cur;  // read from (unchanged layout)
extern ModelPointsScope *Dest; // written
extern comms::cList<pItm> Items;

// Fills destination tile Items[Index] from Cur at its texel centres, every layer of M.
void Project(int Index);
// Re-projects the texels of face Face (when its target's store is Dest) through the reverse
// UV hash from the stores it names.
void Project2(int Face);

} // namespace mpsRsz
