/*
 * Quaternion algebra, interpolation and conversions. Ln and Exp move between a rotation and its
 * axis times half angle, where rotations can be averaged; SquadSetup does this to derive control
 * points, and Squad then blends them with three Slerp calls. Since q and -q are the same rotation,
 * the interpolators may negate an input to take the shorter way. Conversions to angles and to a
 * 4x4 matrix go through ToMat3.
 */
#include "comms/core/cQuat.h"

#include "comms/core/cAngles.h"
#include "comms/core/cMat4.h"
#include "comms/core/cRotation.h"
#include "comms/core/cStr.h"

#include <cmath>
#include <type_traits>

namespace comms {

// ToStr relies on this layout when it reads four floats starting at x.
static_assert(std::is_trivially_copyable_v<cQuat> && std::is_standard_layout_v<cQuat>, "cQuat is plain data");

// acos clamped to its domain, so rounding past +-1 gives 0 or pi instead of NaN.
static float ClampedAcos(float c) {
    if (c <= -1.0f) return cMath::Pi;
    if (c >= 1.0f) return 0.0f;
    return std::acos(c);
}

// In the usual Hamilton notation this is the product q p, with the operands swapped.
cQuat cQuat::Mul(const cQuat &p, const cQuat &q) {
    return cQuat(p.x * q.w + q.x * p.w + p.z * q.y - q.z * p.y, p.y * q.w + q.y * p.w + q.z * p.x - q.x * p.z,
                 p.z * q.w + q.z * p.w + q.x * p.y - q.y * p.x, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z);
}

cMat3 cQuat::ToMat3() const {
    // Dividing by the squared length makes unit length unnecessary: (0, 0, 1, 1) gives s = 1 and
    // the first row (0, 1, 0), a quarter turn about z.
    const float s = 2.0f / (x * x + y * y + z * z + w * w);
    return cMat3(1 - s * (y * y + z * z), s * (x * y + w * z), s * (x * z - w * y),
                 s * (x * y - w * z), 1 - s * (x * x + z * z), s * (y * z + w * x),
                 s * (x * z + w * y), s * (y * z - w * x), 1 - s * (x * x + y * y));
}

cMat4 cQuat::ToMat4() const { return cMat4(ToMat3()); }

cQuat cQuat::Invert(const cQuat &q) {
    const float n = Dot(q, q);
    if (!(n > 0.0f)) return q;
    return cQuat(-q.x, -q.y, -q.z, q.w) * (1.0f / n);
}

cQuat cQuat::Normalize(const cQuat &q) {
    const float L = std::sqrt(Dot(q, q));
    if (!(L > 0.0f)) return q;
    return q * (1.0f / L);
}

cQuat cQuat::Ln(const cQuat &q) {
    const float v = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (v == 0.0f) return Zero;
    // atan2 depends only on the ratio of v to w, so the length of q does not matter. The result is
    // the half angle, from 0 to pi.
    const float f = std::atan2(v, q.w) / v;
    return cQuat(q.x * f, q.y * f, q.z * f, 0.0f);
}

cQuat cQuat::Exp(const cQuat &q) {
    const float Theta = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    // Avoids 0 / 0 and yields the identity.
    if (Theta == 0.0f) return cQuat(0.0f, 0.0f, 0.0f, std::cos(Theta));
    const float f = std::sin(Theta) / Theta;
    return cQuat(q.x * f, q.y * f, q.z * f, std::cos(Theta));
}

cQuat cQuat::LnDif(const cQuat &a, const cQuat &b) { return Ln(Mul(Invert(a), b)); }

cQuat cQuat::Lerp(const cQuat &a, const cQuat &b, float t, bool ShortestPath) {
    const cQuat b2 = ShortestPath && Dot(a, b) < 0.0f ? -b : b;
    return Normalize(a + (b2 - a) * t);
}

cQuat cQuat::Slerp(const cQuat &a, const cQuat &b, float t, bool ShortestPath) {
    cQuat b2 = b;
    float d = Dot(a, b);
    if (ShortestPath && d < 0.0f) {
        b2 = -b;
        d = -d;
    }
    float wa, wb;
    // At d = 1 the sine would be zero and the weights 0 / 0. Rounding can also push d above 1,
    // which takes the linear branch too.
    if (1.0f - d > 0.0f) {
        const float Theta = ClampedAcos(d);
        const float s = std::sin(Theta);
        wa = std::sin((1.0f - t) * Theta) / s;
        wb = std::sin(t * Theta) / s;
    } else {
        wa = 1.0f - t;
        wb = t;
    }
    return a * wa + b2 * wb;
}

void cQuat::SquadSetup(const cQuat &q0, const cQuat &q1, const cQuat &q2, const cQuat &q3, cQuat &A, cQuat &B,
                       cQuat &C) {
    // Signs are chained outward from q1: p3 is matched to p2, not to q2, so that each logarithm
    // below measures the short way between neighbours.
    const cQuat p0 = Dot(q0, q1) < 0.0f ? -q0 : q0;
    const cQuat p2 = Dot(q2, q1) < 0.0f ? -q2 : q2;
    const cQuat p3 = Dot(q3, p2) < 0.0f ? -q3 : q3;
    // For evenly spaced turns about one axis the two logarithms cancel, u is zero and A equals q1.
    const cQuat u = (LnDif(q1, p0) + LnDif(q1, p2)) * -0.25f;
    const cQuat v = (LnDif(p2, q1) + LnDif(p2, p3)) * -0.25f;
    A = Mul(q1, Exp(u));
    B = Mul(p2, Exp(v));
    C = p2;
}

cQuat cQuat::Squad(const cQuat &p, const cQuat &a, const cQuat &b, const cQuat &q, float t) {
    // The outer weight is 0 at both ends and 0.5 at t = 0.5, so the curve meets p and q and is
    // only drawn towards a and b between them.
    return Slerp(Slerp(p, q, t, true), Slerp(a, b, t, true), 2.0f * t * (1.0f - t), true);
}

cAngles cQuat::ToAngles() const { return ToMat3().ToAngles(); }

cRotation cQuat::ToRotation() const {
    cRotation r;
    // Reads the angle from w alone, so the quaternion must be unit length: w = 0.7071 gives a half
    // angle of pi / 4 and an Angle of 90 degrees.
    const float Half = ClampedAcos(w);
    if (Half == 0.0f) {
        r.Axis = cVec3::AxisZ;
        r.Angle = 0.0f;
    } else {
        r.Axis = cVec3::Normalize(cVec3(x, y, z));
        r.Axis.FixDegenerateNormal();
        r.Angle = 2.0f * Half * cMath::DegsPerRad;
    }
    r.Center = cVec3::Zero;
    return r;
}

cVec3 cQuat::ToAngularVelocity() const { return cVec3::Normalize(cVec3(x, y, z)) * ClampedAcos(w); }

cStr cQuat::ToStr(int Decimals) const { return cStr::ToString(&x, 4, Decimals, " "); }

} // namespace comms
