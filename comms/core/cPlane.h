// comms::cPlane: the plane Normal·X + D = 0; Normal·X + D > 0 is its positive side. A plain
// value; the normal is unit length where an operation says so.
#pragma once

#include "comms/core/cVec3.h"

namespace comms {

class cBounds;
class cMat4;
class cQuat;

class cPlane {
public:
    cVec3 Normal;
    float D;

    cPlane() = default;
    constexpr cPlane(const cVec3 &N, float d) : Normal(N), D(d) {}

    // The plane through a, b and c with the unit normal (b - a) x (c - a); answers the length
    // of that cross product (twice the triangle's area). All zeros and 0 when its squared
    // length is below cMath::EpsilonSq (the points are nearly on one line).
    float SetFromPoints(const cVec3 &a, const cVec3 &b, const cVec3 &c);

    // False, writing nothing, when Dir is exactly parallel to the plane. Otherwise t and Hit
    // (each when not null) receive the parameter and point of the crossing; a plane behind
    // the origin (t < 0) counts as a hit.
    bool RayIntersection(const cVec3 &Origin, const cVec3 &Dir, float *t, cVec3 *Hit) const;
    // True when the segment a-b meets the plane; Hit (when not null) receives the crossing.
    // False, writing nothing, when both ends lie strictly on one side or the segment lies in
    // the plane (no single crossing).
    bool SegIntersection(const cVec3 &a, const cVec3 &b, cVec3 *Hit) const;
    // True when every corner of Box, transformed by M, lies on or below the plane.
    bool BelowPlane(const cBounds &Box, const cMat4 &M) const;
    // The orientation q reflected in the plane, kept right-handed. Normal must be unit length.
    cQuat MirrorOrient(const cQuat &q) const;
};

static_assert(sizeof(cPlane) == 4 * sizeof(float), "cPlane is a normal and a distance");

} // namespace comms
