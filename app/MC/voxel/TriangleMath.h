// Small vector steps shared by the welded-mesh reducers and their debug views.
#pragma once

#include "comms/core/cVec3.h"

#include <cmath>

namespace trimath {
inline comms::cVec3 Sub(const comms::cVec3 &a, const comms::cVec3 &b) { return a - b; }
inline comms::cVec3 CrossV(const comms::cVec3 &a, const comms::cVec3 &b) { return comms::cVec3::Cross(a, b); }
inline float Dot(const comms::cVec3 &a, const comms::cVec3 &b) { return comms::cVec3::Dot(a, b); }
// The unit vector, computed exactly; a zero vector stays zero.
inline comms::cVec3 UnitOrZero(const comms::cVec3 &v) {
    const float l = std::sqrt(Dot(v, v));
    return l > 0 ? comms::cVec3{v.x / l, v.y / l, v.z / l} : comms::cVec3{0, 0, 0};
}
} // namespace trimath
