// The arithmetic of the face cells' boxes and keys without library calls where the answer is
// plain: a large mesh's cells take tens of millions of fmin, fmax and floor. Bit for bit what
// std::fmin, std::fmax and std::floor answer.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

inline bool SameBits(float a, float b) {
    uint32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// std::fmin(a, b). Of two ordered arguments the answer is the smaller, and equal ones are the
// same bits unless they are zeros: only zeros of both signs or a NaN go to the library, whose
// choice between +0 and -0 (equal) this keeps. Two zeros of one sign (a flat mesh at 0 gives
// millions) are that zero.
inline float CellMin(float a, float b) {
    const float r = a < b ? a : b;
    return a == a && r == r && (r != 0.0f || SameBits(a, b)) ? r : std::fmin(a, b);
}

// std::fmax(a, b), as CellMin.
inline float CellMax(float a, float b) {
    const float r = a > b ? a : b;
    return a == a && r == r && (r != 0.0f || SameBits(a, b)) ? r : std::fmax(a, b);
}

// A cell coordinate stays well inside int: a value that is not finite, or farther than 2^30
// cells out, lands on the limit instead of an undefined conversion. Inside the limits the floor
// is the truncation, one less where it cut a negative value.
inline int32_t CellCoord(float v) {
    constexpr float Limit = 1073741824.0f;
    if (v > -Limit && v < Limit) {
        const int32_t t = int32_t(v);
        return float(t) > v ? t - 1 : t;
    }
    const float f = std::floor(v);
    if (!(f > -Limit)) {
        return -int32_t(Limit);
    }
    return f < Limit ? int32_t(f) : int32_t(Limit);
}
