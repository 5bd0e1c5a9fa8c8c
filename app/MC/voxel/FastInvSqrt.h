// The voxel fields' and kernels' reciprocal square root: the integer estimate 0x5F3759DF minus
// half the bits of q, refined by one Newton step. Within 0.2 % of 1 / sqrt(q) for every normal
// positive float; callers keep q > 0 (a zero vector is left as it is by FastNormalize and has
// FastLength 0). Pure functions, safe on any thread.
#pragma once

#include "comms/core/cVec3.h"

#include <bit>
#include <cstdint>

inline float FastInvSqrt(float q) {
    const float r = std::bit_cast<float>(0x5F3759DFu - (std::bit_cast<uint32_t>(q) >> 1));
    return r * (1.5f - 0.5f * q * r * r);
}

// 1 / FastInvSqrt of the squared length; 0 for a zero vector.
inline float FastLength(const comms::cVec3 &v) {
    const float q = v.LengthSq();
    return q > 0.0f ? 1.0f / FastInvSqrt(q) : 0.0f;
}

// v scaled by FastInvSqrt of its squared length; a zero vector stays zero.
inline void FastNormalize(comms::cVec3 &v) {
    const float q = v.LengthSq();
    if (q > 0.0f) {
        v *= FastInvSqrt(q);
    }
}

inline comms::cVec3 FastNormalized(comms::cVec3 v) {
    FastNormalize(v);
    return v;
}
