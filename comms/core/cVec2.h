// comms::cVec2: the engine's 2D float vector (texture coordinates, screen and brush
// points). Exactly two floats x, y and nothing else, so an array of cVec2 is a flat float
// array. No invariant: any floats, zero length included. The default constructor leaves the
// components uninitialised, like a float.
#pragma once

#include "comms/core/cMath.h"

namespace comms {

class cMat4;
class cStr;

class cVec2 {
public:
    float x, y;

    cVec2() = default;
    constexpr cVec2(float X, float Y) : x(X), y(Y) {}

    float &operator[](int i) { return (&x)[i]; }
    const float &operator[](int i) const { return (&x)[i]; }

    cVec2 operator-() const { return cVec2(-x, -y); }
    cVec2 operator+(const cVec2 &b) const { return cVec2(x + b.x, y + b.y); }
    cVec2 operator-(const cVec2 &b) const { return cVec2(x - b.x, y - b.y); }
    cVec2 operator*(float s) const { return cVec2(x * s, y * s); }
    cVec2 operator/(float s) const { return cVec2(x / s, y / s); }
    cVec2 &operator+=(const cVec2 &b) { x += b.x; y += b.y; return *this; }
    cVec2 &operator-=(const cVec2 &b) { x -= b.x; y -= b.y; return *this; }
    cVec2 &operator*=(float s) { x *= s; y *= s; return *this; }
    cVec2 &operator/=(float s) { x /= s; y /= s; return *this; }
    bool operator==(const cVec2 &b) const { return x == b.x && y == b.y; }
    bool operator!=(const cVec2 &b) const { return !(*this == b); }

    static float Dot(const cVec2 &a, const cVec2 &b) { return a.x * b.x + a.y * b.y; }
    float LengthSq() const { return x * x + y * y; }
    float Length() const { return __builtin_sqrtf(LengthSq()); }

    // Signed angle from a to b in degrees, in (-180, 180]: positive when b lies
    // counter-clockwise from a, +180 for opposite vectors. Both must be non-zero.
    static float Angle(const cVec2 &a, const cVec2 &b);

    // True when the closed segments a0-a1 and b0-b1 meet (touching ends count). Parallel or
    // degenerate segments never meet, collinear overlaps included. Ua and Ub, when not null,
    // receive the parameters along A and B of the meeting point (written only on true).
    static bool SegIntersection(const cVec2 &a0, const cVec2 &a1, const cVec2 &b0, const cVec2 &b1,
                                float *Ua = nullptr, float *Ub = nullptr);

    // Squared distance from this point to the segment a-b. T, when not null, receives the
    // unclamped projection parameter; a segment shorter than sqrt(Epsilon) counts as its
    // midpoint (T = 0.5).
    float DistanceToLineSegSq(const cVec2 &a, const cVec2 &b, float *T = nullptr) const;

    // Rounds each component half up: floor(c + 0.5), so 2.5 gives 3 and -2.5 gives -2.
    void Round();
    cVec2 ToRound() const;

    // The point in the plane z = 0 transformed by M, divided by w unless w is exactly 1.
    static cVec2 TransformCoordinate(const cVec2 &p, const cMat4 &M);

    // Components from cMath::RandRange1 in the order x, y: each in [-1, 1).
    static cVec2 RandRange1();
    // A uniformly distributed unit direction: RandRange1 draws are rejected until the
    // squared length lies in [Epsilon, 1], then scaled to unit length.
    static cVec2 RandNormal();

    // Fixed-point components with Decimals digits after the point, one blank between.
    cStr ToString(int Decimals) const;

    static const cVec2 Zero, One, Infinity;
    static const cVec2 AxisX, AxisY, AxisNegX, AxisNegY;
};

inline cVec2 operator*(float s, const cVec2 &v) { return v * s; }

// Appends the vector with 2 decimals and returns the string.
cStr &operator<<(cStr &s, const cVec2 &v);

inline constexpr cVec2 cVec2::Zero{0.0f, 0.0f};
inline constexpr cVec2 cVec2::One{1.0f, 1.0f};
inline constexpr cVec2 cVec2::Infinity{cMath::Infinity, cMath::Infinity};
inline constexpr cVec2 cVec2::AxisX{1.0f, 0.0f};
inline constexpr cVec2 cVec2::AxisY{0.0f, 1.0f};
inline constexpr cVec2 cVec2::AxisNegX{-1.0f, 0.0f};
inline constexpr cVec2 cVec2::AxisNegY{0.0f, -1.0f};

} // namespace comms
