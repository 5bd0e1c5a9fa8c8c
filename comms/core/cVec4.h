// comms::cVec4: the engine's 4D float vector (homogeneous points, shader constants).
// Exactly four floats x, y, z, w and nothing else, so an array of cVec4 is a flat float
// array. The default constructor leaves the components uninitialised.
#pragma once

#include "comms/core/cVec3.h"

namespace comms {

class cVec4 {
public:
    float x, y, z, w;

    cVec4() = default;
    constexpr cVec4(float X, float Y, float Z, float W) : x(X), y(Y), z(Z), w(W) {}

    // The point (x, y, z, 1).
    cVec4 &operator=(const cVec3 &p) {
        x = p.x; y = p.y; z = p.z; w = 1.0f;
        return *this;
    }

    float &operator[](int i) { return (&x)[i]; }
    const float &operator[](int i) const { return (&x)[i]; }

    cVec4 operator-() const { return cVec4(-x, -y, -z, -w); }
    cVec4 operator+(const cVec4 &b) const { return cVec4(x + b.x, y + b.y, z + b.z, w + b.w); }
    cVec4 operator-(const cVec4 &b) const { return cVec4(x - b.x, y - b.y, z - b.z, w - b.w); }
    cVec4 operator*(float s) const { return cVec4(x * s, y * s, z * s, w * s); }
    cVec4 operator/(float s) const { return cVec4(x / s, y / s, z / s, w / s); }
    cVec4 &operator+=(const cVec4 &b) { x += b.x; y += b.y; z += b.z; w += b.w; return *this; }
    cVec4 &operator-=(const cVec4 &b) { x -= b.x; y -= b.y; z -= b.z; w -= b.w; return *this; }
    cVec4 &operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
    cVec4 &operator/=(float s) { x /= s; y /= s; z /= s; w /= s; return *this; }
    bool operator==(const cVec4 &b) const { return x == b.x && y == b.y && z == b.z && w == b.w; }
    bool operator!=(const cVec4 &b) const { return !(*this == b); }

    static float Dot(const cVec4 &a, const cVec4 &b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    float LengthSq() const { return x * x + y * y + z * z + w * w; }
    float Length() const { return __builtin_sqrtf(LengthSq()); }

    // Fixed-point components with Decimals digits after the point, one blank between.
    cStr ToString(int Decimals) const;

    static const cVec4 Zero, One, Infinity;
    static const cVec4 AxisX, AxisY, AxisZ, AxisW, AxisNegX, AxisNegY, AxisNegZ, AxisNegW;
};

inline cVec4 operator*(float s, const cVec4 &v) { return v * s; }

inline cVec3 &cVec3::operator=(const cVec4 &h) {
    x = h.x / h.w; y = h.y / h.w; z = h.z / h.w;
    return *this;
}

inline constexpr cVec4 cVec4::Zero{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr cVec4 cVec4::One{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr cVec4 cVec4::Infinity{cMath::Infinity, cMath::Infinity, cMath::Infinity, cMath::Infinity};
inline constexpr cVec4 cVec4::AxisX{1.0f, 0.0f, 0.0f, 0.0f};
inline constexpr cVec4 cVec4::AxisY{0.0f, 1.0f, 0.0f, 0.0f};
inline constexpr cVec4 cVec4::AxisZ{0.0f, 0.0f, 1.0f, 0.0f};
inline constexpr cVec4 cVec4::AxisW{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr cVec4 cVec4::AxisNegX{-1.0f, 0.0f, 0.0f, 0.0f};
inline constexpr cVec4 cVec4::AxisNegY{0.0f, -1.0f, 0.0f, 0.0f};
inline constexpr cVec4 cVec4::AxisNegZ{0.0f, 0.0f, -1.0f, 0.0f};
inline constexpr cVec4 cVec4::AxisNegW{0.0f, 0.0f, 0.0f, -1.0f};

} // namespace comms
