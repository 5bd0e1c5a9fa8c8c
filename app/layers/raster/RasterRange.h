// Input checks shared by the rasterisers: every coordinate that is floored and converted to
// int must be finite and small enough for int, or the conversion is undefined.
#pragma once

#include "comms/core/cVec3.h"

#include <cmath>

namespace raster {

// True when x, y and z all lie within plus or minus 100000 (a NaN fails).
inline bool InRange(const comms::cVec3 &p) {
    const float L = 100000.0f;
    return p.x >= -L && p.x <= L && p.y >= -L && p.y <= L && p.z >= -L && p.z <= L;
}

// True when v is finite and within plus or minus Limit.
inline bool Within(float v, float Limit) { return v >= -Limit && v <= Limit; }

// The rows floor(y) of the lowest and the highest vertex; the vertices pass InRange.
inline void RowRange(const comms::cVec3 &a, const comms::cVec3 &b, const comms::cVec3 &c, int &r0, int &r1) {
    const int ya = int(std::floor(a.y)), yb = int(std::floor(b.y)), yc = int(std::floor(c.y));
    r0 = ya < yb ? (ya < yc ? ya : yc) : (yb < yc ? yb : yc);
    r1 = ya > yb ? (ya > yc ? ya : yc) : (yb > yc ? yb : yc);
}

} // namespace raster
