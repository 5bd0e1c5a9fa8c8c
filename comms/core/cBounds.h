// comms::cBounds: an axis-aligned box, two corners Min and Max and nothing else. A box is
// valid when Min is not above Max on any axis; Empty (Min at +Infinity, Max at -Infinity)
// is the starting point for growing a box point by point. A plain value.
#pragma once

#include "comms/core/cVec3.h"

namespace comms {

class cVec2;
class cMat4;

class cBounds {
public:
    cVec3 Min, Max;

    cBounds() = default;
    constexpr cBounds(const cVec3 &Lo, const cVec3 &Hi) : Min(Lo), Max(Hi) {}

    bool operator==(const cBounds &b) const { return Min == b.Min && Max == b.Max; }
    bool operator!=(const cBounds &b) const { return !(*this == b); }

    // Grows the box to contain p.
    void Add(const cVec3 &p);

    // The componentwise minimum and maximum of the points. A count below 1 gives Empty.
    static cBounds FromPoints(const cVec3 *Points, int Count);
    // The same in X and Y; z of both corners is 0.
    static cBounds FromPoints(const cVec2 *Points, int Count);
    static cBounds FromPoints(const cList<cVec3> &Points);

    // 0 inside or on the box; else the squared distance to the box.
    float DistanceToPointSq(const cVec3 &p) const;
    float DistanceToPointSq(const cVec2 &p) const;

    // Slab test against the box face with the largest parameter. A ray starting inside hits
    // at t = 0. The sign of t is not tested: a box behind the origin is reported with t < 0.
    bool RayIntersection(const cVec3 &Origin, const cVec3 &Dir, float &t) const;
    // As above; Hit (when not null) receives Origin + t·Dir on a hit.
    bool RayIntersection(const cVec3 &Origin, const cVec3 &Dir, cVec3 *Hit) const;
    // The infinite line against the planes through Min; false for a zero direction.
    bool InfLineIntersection(const cVec3 &Origin, const cVec3 &Dir, float &t) const;

    // The eight corners into Out (room for eight): corner k takes x from Max when bits 0
    // and 1 of k are equal, y from Max when bit 1 is set, z from Max when bit 2 is set.
    void ToPoints(cVec3 *Out) const;

    // The box of the eight transformed corners; Empty when Box is inverted in x or y.
    static cBounds Transform(const cBounds &Box, const cMat4 &M);
    // Both corners moved T of the way from A's to B's. A box inverted in x or y counts as
    // empty: then the answer is the other box (B when both are).
    static cBounds Lerp(const cBounds &A, const cBounds &B, float T);
    void Transform(const cMat4 &M);

    static const cBounds Zero, Empty, One;
};

inline constexpr cBounds cBounds::Zero{cVec3(0.0f, 0.0f, 0.0f), cVec3(0.0f, 0.0f, 0.0f)};
inline constexpr cBounds cBounds::Empty{cVec3(cMath::Infinity, cMath::Infinity, cMath::Infinity),
                                        cVec3(-cMath::Infinity, -cMath::Infinity, -cMath::Infinity)};
inline constexpr cBounds cBounds::One{cVec3(-1.0f, -1.0f, -1.0f), cVec3(1.0f, 1.0f, 1.0f)};

static_assert(sizeof(cBounds) == 6 * sizeof(float), "cBounds is two corners");

} // namespace comms
