// The frame pick's ray query over the face cells, with the plain walk kept beside it: every
// coarse cell the ray meets, every fine cell under it the ray meets, every fan triangle of the
// pickable faces listed there, in the order the cell hashes list them; the nearest hit in
// front of the origin wins, the first in that order on equal distances. Main thread only.
#pragma once

#include "comms/core/cVec2.h"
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

// The tree walk's box test on one node's children (bounds Lo[axis][child], n children): a bit
// per child whose box the ray's line passes, in front of the origin, and that may hold a hit no
// farther than Best, with each child's near end in Near. Wide asks for the AVX2 form, taken only
// where the processor has it; both forms give the same bits and nears.
int PickBoxLanes(const float Lo[3][8], const float Hi[3][8], int n, const comms::cVec3 &Orig, const comms::cVec3 &Dir,
                 float Best, float Near[8], bool Wide);
// Whether the walk takes the AVX2 forms of its box and triangle tests: by default wherever the
// processor has it. Tests turn it off to compare the two forms over whole queries.
void AllowWidePickBoxes(bool Allow);
bool WidePickBoxes();
// Whether the triangle tree's nodes may name the ranges their children enter (by default), or
// every range hangs from a root of its own, as where the numbers lie too far apart. Read when
// the tree is made; tests turn it off to compare the two forms.
void AllowPickRangeEntry(bool Allow);
// Whether the tree's top levels keep their bounds in full (by default) or every node whose bounds
// fit is packed in bytes. Read when the tree is made; tests turn it off to reach the packed nodes
// of small trees.
void AllowPickFullTop(bool Allow);
// Whether the frame pick answers no hit at a cursor without making its ray: the render system's
// pick ray, the tree answering for the geometry as it is, and the ray's line passing the tree's
// box by a clear margin. Never where the walk would hit. Tests turn it off to compare.
bool PickMissesByLine(PolyMesh &M, const comms::cVec2 &Screen);
void AllowPickMissByLine(bool Allow);
// Whether the frame pick's walk may start from the boxes that the rays through the cursor's
// square of the window can meet (by default) instead of from the root. Tests turn it off to
// compare; TileStartDepth gives how many levels below the root the start for the cursor's ray
// lies on average over its boxes (0 with no start), for tests that it is used.
void AllowPickTileStarts(bool Allow);
float TileStartDepth(PolyMesh &M, const comms::cVec2 &Screen);
