// The frame pick's ray query over the face cells, with the plain walk kept beside it: every
// coarse cell the ray meets, every fine cell under it the ray meets, every fan triangle of the
// pickable faces listed there, in the order the cell hashes list them; the nearest hit in
// front of the origin wins, the first in that order on equal distances. Main thread only.
#pragma once

#include "comms/core/cVec3.h"

#include <cstdint>

class PolyMesh;

struct CellHit {
    unsigned int Face = 0;
    int K = 0; // fan triangle (c0, c(K-1), cK)
    float d = 1e11f, u = 0, v = 0;
    comms::cVec3 A, B, C; // the triangle's pre-stroke world positions
    bool Hit = false;
};

// The answer of the walk above, through the triangle tree once the geometry has stayed put
// for two queries; through the cells nearest first until then.
CellHit NearestCellHit(PolyMesh &M, const comms::cVec3 &Orig, const comms::cVec3 &Dir, bool PickHidden);
// The walk itself, cell by cell and triangle by triangle.
CellHit NearestCellHitByWalk(PolyMesh &M, const comms::cVec3 &Orig, const comms::cVec3 &Dir, bool PickHidden);
// Whether the triangle tree answers for the geometry as it is now.
bool CellTreeReady(PolyMesh &M);
