#include "app/core/uni_hash_keys.h"

#include "comms/core/cVec3.h"

#include <cmath>

namespace {
// floor(v) as a 16-bit key coordinate; values past the int range (or not finite) give 0.
int16_t KeyCoord(float v) {
    const float f = std::floor(v);
    return std::fabs(f) < 2e9f ? int16_t(int(f)) : int16_t(0);
}
} // namespace

Vector3DH::Vector3DH(const comms::cVec3 &v, float s)
    : x(KeyCoord(s * v.x + 0.5f)), y(KeyCoord(s * v.y + 0.5f)), z(KeyCoord(s * v.z + 0.5f)), w(0) {}
