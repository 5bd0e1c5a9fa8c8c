// comms::cQuat: a quaternion, four floats x, y, z (vector part) and w (scalar part) in
// this order and nothing else. The rotation by angle a about the unit axis n is
// (n·sin(a/2), cos(a/2)). Products follow the engine's matrix order: Mul(p, q) is p then
// q, so Mul(p, q).ToMat3() = p.ToMat3()·q.ToMat3(). Nothing normalises implicitly; ToMat3
// accepts any non-zero length (the zero quaternion has no rotation and divides by zero).
#pragma once

#include "comms/core/cVec3.h"

namespace comms {

class cMat3;
class cMat4;
class cAngles;
class cRotation;
class cStr;

class cQuat {
public:
    float x, y, z, w;

    cQuat() = default;
    constexpr cQuat(float X, float Y, float Z, float W) : x(X), y(Y), z(Z), w(W) {}

    cQuat operator-() const { return cQuat(-x, -y, -z, -w); }
    cQuat operator+(const cQuat &b) const { return cQuat(x + b.x, y + b.y, z + b.z, w + b.w); }
    cQuat operator-(const cQuat &b) const { return cQuat(x - b.x, y - b.y, z - b.z, w - b.w); }
    cQuat operator*(float s) const { return cQuat(x * s, y * s, z * s, w * s); }
    bool operator==(const cQuat &b) const { return x == b.x && y == b.y && z == b.z && w == b.w; }
    bool operator!=(const cQuat &b) const { return !(*this == b); }
    static float Dot(const cQuat &a, const cQuat &b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

    // The rotation p followed by q.
    static cQuat Mul(const cQuat &p, const cQuat &q);
    cMat3 ToMat3() const;
    cMat4 ToMat4() const;
    // The conjugate over the squared length; the zero quaternion is returned unchanged.
    static cQuat Invert(const cQuat &q);
    // Unit length; the zero quaternion is returned unchanged.
    static cQuat Normalize(const cQuat &q);
    // Logarithm (w = 0) and exponential of the vector part (the input's w is ignored).
    static cQuat Ln(const cQuat &q);
    static cQuat Exp(const cQuat &q);
    // Ln of the rotation leading from a to b.
    static cQuat LnDif(const cQuat &a, const cQuat &b);
    // Normalised linear interpolation; with ShortestPath, b is negated when a·b < 0.
    static cQuat Lerp(const cQuat &a, const cQuat &b, float t, bool ShortestPath);
    // Spherical interpolation, not renormalised; linear weights only when a·b reaches 1.
    static cQuat Slerp(const cQuat &a, const cQuat &b, float t, bool ShortestPath);
    // Controls of the spline segment q1 to q2 with neighbours q0 and q3: Squad(q1, A, B, C, t)
    // runs from q1 (t = 0) to C (t = 1), C being q2 or -q2, whichever is nearer q1.
    static void SquadSetup(const cQuat &q0, const cQuat &q1, const cQuat &q2, const cQuat &q3, cQuat &A, cQuat &B,
                           cQuat &C);
    static cQuat Squad(const cQuat &p, const cQuat &a, const cQuat &b, const cQuat &q, float t);

    cAngles ToAngles() const;
    // A rotation about the origin: the identity gives axis +Z and angle 0, a vector part
    // that normalises to zero gives axis (0, 0, -1).
    cRotation ToRotation() const;
    // The unit axis times half the angle in radians (the vector part of Ln).
    cVec3 ToAngularVelocity() const;
    // x y z w fixed-point with Decimals digits, one blank between, as the vectors print.
    cStr ToStr(int Decimals) const;

    static const cQuat Identity, Zero;
};

inline constexpr cQuat cQuat::Identity{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr cQuat cQuat::Zero{0.0f, 0.0f, 0.0f, 0.0f};

static_assert(sizeof(cQuat) == 4 * sizeof(float), "cQuat is four floats");

} // namespace comms
