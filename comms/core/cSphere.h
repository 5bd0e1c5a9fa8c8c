// comms::cSphere: a centre and a radius. A plain value.
#pragma once

#include "comms/core/cVec3.h"

namespace comms {

class cVec2;
class cPlane;

class cSphere {
public:
    cVec3 Center;
    float Radius;

    cSphere() = default;
    constexpr cSphere(const cVec3 &C, float R) : Center(C), Radius(R) {}

    // Centred on the points' bounding box, just reaching the farthest point (not the
    // smallest enclosing sphere). A count below 1 gives a zero sphere at the origin.
    static cSphere FromPoints(const cVec3 *Points, int Count);
    static cSphere FromPoints(const cVec2 *Points, int Count);
    // Centred on the mean of the four points.
    static cSphere FromPoints(const cVec3 &a, const cVec3 &b, const cVec3 &c, const cVec3 &d);

    // Distance from the plane to the nearest surface point, signed by the plane's side; 0
    // when the sphere touches or crosses the plane.
    float SignedDistanceToPlane(const cPlane &Plane) const;
    // True when the segment a-b passes strictly inside; false for a segment shorter than
    // cMath::Epsilon.
    bool LineIntersection(const cVec3 &a, const cVec3 &b) const;
    // False, writing nothing, when the line misses. Otherwise the two parameters of the
    // crossings (TNear <= TFar for a non-zero Dir); either may be negative.
    bool RayIntersection(const cVec3 &Origin, const cVec3 &Dir, float &TFar, float &TNear) const;
    // The nearest entry of a unit-direction ray into Count spheres laid out Stride bytes
    // apart (a stride below sizeof(cSphere) is taken as sizeof(cSphere)). On a hit Index,
    // Point and the unit Normal are written and the result is true; otherwise they are left
    // untouched. Spheres whose centre lies behind the origin are skipped.
    static bool RayIntersection(const cSphere *Spheres, int Count, unsigned long Stride, const cVec3 &Origin,
                                const cVec3 &Dir, int &Index, cVec3 &Point, cVec3 &Normal);
};

static_assert(sizeof(cSphere) == 16, "cSphere is a centre and a radius");

} // namespace comms
