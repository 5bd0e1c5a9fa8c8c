// AABoundBox: an axis-aligned box as six floats, the minimum corner then the maximum corner.
// A plain record: no invariant is kept, so an inverted box (minimum above maximum) is the
// usual start for growing a box point by point.
#pragma once

#include "comms/core/cVec3.h"

struct AABoundBox {
    comms::cVec3 Min, Max;
};
static_assert(sizeof(AABoundBox) == 24, "six floats");
