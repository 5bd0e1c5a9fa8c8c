// The stroke graph that DrawnLines::ApplyToMesh traces faces in: its nodes and the crossing
// search that makes the first of them.
//
// The parameter of a point on segment k of a stroke (from drawn point k - 1 to drawn point k,
// k >= 1) at fraction t is k + t; ring nodes carry arc-length parameters in [0, 1].
#pragma once

#include "app/core/DynArray.h"
#include "app/reflection/ClassArray.h"
#include "comms/core/cVec3.h"

#include <cstdint>

class OneDrawnStroke;

// A node: a crossing of two strokes, a listed mesh vertex or a ring node.
struct OneInsPoint {
    int32_t id;
    comms::cVec3 pos;
    comms::cVec3 dir; // into the surface
    int32_t strokeA;
    float paramA;
    int32_t strokeB;
    float paramB;
};

struct OneDrawnEdge {
    int32_t a, b;
    int32_t unused;
};

// Appends the crossing nodes of the strokes' drawn polylines to Out, numbered from Out's count.
// Segment k of stroke i meets every later segment in scan order (its own stroke from segment
// k + 2, then every later stroke) in the plane across the view direction of its drawn point k;
// a crossing counts when its two 3D points lie closer than the running maximum L of the segment
// lengths scanned so far, and never on a closed stroke's own segments. A 3D grid of the segments
// skips pairs too far apart to count; the nodes and their order are those of the full scan.
void FindStrokeCrossings(const ClassArray<OneDrawnStroke> &Strokes, DynArray<OneInsPoint> &Out);
