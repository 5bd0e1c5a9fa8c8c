// Input checks shared by the rasterisers: every coordinate that is floored and converted to
// int must be finite and small enough for int, or the conversion is undefined.
#pragma once

#include "comms/core/cVec3.h"

namespace raster {

// True when x, y and z all lie within plus or minus 100000 (a NaN fails).
inline bool InRange(const comms::cVec3 &p) {
    const float L = 100000.0f;
    return p.x >= -L && p.x <= L && p.y >= -L && p.y <= L && p.z >= -L && p.z <= L;
}

// True when v is finite and within plus or minus Limit.
inline bool Within(float v, float Limit) { return v >= -Limit && v <= Limit; }

} // namespace raster
