/*
 * Builds a plane from three points and tests segments, rays and boxes against it. The tests rest
 * on the signed value Dot(Normal, X) + D, whose sign tells the side. MirrorOrient uses only the
 * normal, since moving a plane does not change how it reflects directions.
 */
#include "comms/core/cPlane.h"

#include "comms/core/cBounds.h"
#include "comms/core/cMat4.h"
#include "comms/core/cQuat.h"

#include <cmath>

namespace comms {

float cPlane::SetFromPoints(const cVec3 &a, const cVec3 &b, const cVec3 &c) {
    const cVec3 n = cVec3::Cross(b - a, c - a);
    const float LenSq = n.LengthSq();
    // Written as a negated >= so that a NaN length also ends in the zero plane.
    if (!(LenSq >= cMath::EpsilonSq)) {
        Normal = cVec3::Zero;
        D = 0.0f;
        return 0.0f;
    }
    const float Len = std::sqrt(LenSq);
    Normal = n / Len;
    // Puts a on the plane: for a = (0,0,2) and Normal = (0,0,1), D is -2.
    D = -cVec3::Dot(Normal, a);
    return Len;
}

bool cPlane::SegIntersection(const cVec3 &a, const cVec3 &b, cVec3 *Hit) const {
    const float da = cVec3::Dot(Normal, a) + D, db = cVec3::Dot(Normal, b) + D;
    if ((da > 0.0f && db > 0.0f) || (da < 0.0f && db < 0.0f)) return false;
    // The length of Normal cancels out here. With da = 3 and db = -1, t is 3 / 4, three quarters
    // of the way to b.
    const float t = da / (da - db);
    if (!(t >= 0.0f && t <= 1.0f)) return false;  // also 0/0 for a segment in the plane
    if (Hit) *Hit = a + (b - a) * t;
    return true;
}

bool cPlane::RayIntersection(const cVec3 &Origin, const cVec3 &Dir, float *t, cVec3 *Hit) const {
    const float h = cVec3::Dot(Normal, Dir);
    if (h == 0.0f) return false;
    // s counts in lengths of Dir, so it is a distance only when Dir is unit length.
    const float s = -(cVec3::Dot(Normal, Origin) + D) / h;
    if (t) *t = s;
    if (Hit) *Hit = Origin + Dir * s;
    return true;
}

bool cPlane::BelowPlane(const cBounds &Box, const cMat4 &M) const {
    cVec3 Corners[8];
    Box.ToPoints(Corners);
    for (const cVec3 &c : Corners) {
        // M takes the corners into the plane's space; the plane itself is not transformed.
        const cVec3 p = cVec3::TransformCoordinate(c, M);
        if (cVec3::Dot(Normal, p) + D > 0.0f) return false;
    }
    return true;
}

cQuat cPlane::MirrorOrient(const cQuat &q) const {
    cVec3 Forward, Right, Up;
    q.ToMat3().ToVectors(&Forward, &Right, &Up);
    auto Reflect = [this](const cVec3 &v) { return v - Normal * (2.0f * cVec3::Dot(Normal, v)); };
    Forward = Reflect(Forward);
    // A reflection flips handedness; negating one axis flips it back.
    Right = -Reflect(Right);
    Up = Reflect(Up);
    return cMat3::FromVectors(Forward, Right, Up).ToQuat();
}

} // namespace comms
