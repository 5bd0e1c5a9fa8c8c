/*
 * Builds bounding spheres and tests spheres against planes, segments and rays. The FromPoints
 * overloads fix a centre first and then take the radius from the farthest point. LineIntersection
 * leaves the clamping to cSeg, while the RayIntersection overloads work on the ray directly: one
 * solves a quadratic for a Dir of any non-zero length, the other measures along a unit Dir.
 */
#include "comms/core/cSphere.h"

#include "comms/core/cBounds.h"
#include "comms/core/cPlane.h"
#include "comms/core/cSeg.h"
#include "comms/core/cVec2.h"

#include <cmath>

namespace comms {

cSphere cSphere::FromPoints(const cVec3 *Points, int Count) {
    if (Count < 1) return cSphere(cVec3::Zero, 0.0f);
    const cBounds b = cBounds::FromPoints(Points, Count);
    const cVec3 c = (b.Min + b.Max) * 0.5f;
    float MaxSq = 0.0f;
    for (int i = 0; i < Count; i++) {
        // Squared distances are enough for the comparison, so one square root at the end suffices.
        const float d = (Points[i] - c).LengthSq();
        if (d > MaxSq) MaxSq = d;
    }
    return cSphere(c, std::sqrt(MaxSq));
}

cSphere cSphere::FromPoints(const cVec2 *Points, int Count) {
    if (Count < 1) return cSphere(cVec3::Zero, 0.0f);
    const cBounds b = cBounds::FromPoints(Points, Count);
    const cVec3 c = (b.Min + b.Max) * 0.5f;
    float MaxSq = 0.0f;
    for (int i = 0; i < Count; i++) {
        const float d = (cVec3(Points[i].x, Points[i].y, 0.0f) - c).LengthSq();
        if (d > MaxSq) MaxSq = d;
    }
    return cSphere(c, std::sqrt(MaxSq));
}

cSphere cSphere::FromPoints(const cVec3 &a, const cVec3 &b, const cVec3 &c, const cVec3 &d) {
    const cVec3 Center = (a + b + c + d) * 0.25f;
    float MaxSq = 0.0f, R = 0.0f;
    const cVec3 Points[4] = {a, b, c, d};
    for (const cVec3 &p : Points) {
        const float q = (p - Center).LengthSq();
        if (q > MaxSq) {
            MaxSq = q;
            R = std::sqrt(q);
        }
    }
    return cSphere(Center, R);
}

float cSphere::SignedDistanceToPlane(const cPlane &Plane) const {
    const float s = cVec3::Dot(Plane.Normal, Center) + Plane.D;
    // A centre at -5 with radius 2 gives -3: the radius is taken off towards the plane on either
    // side.
    if (s > Radius) return s - Radius;
    if (s < -Radius) return s + Radius;
    return 0.0f;
}

bool cSphere::LineIntersection(const cVec3 &a, const cVec3 &b) const {
    cSeg s;
    s.SetFromEnds(a, b, cMath::Epsilon);
    if (s.IsZero()) return false;
    return cSeg::Distance(0x30, s, Center) < Radius;
}

bool cSphere::RayIntersection(const cVec3 &Origin, const cVec3 &Dir, float &TFar, float &TNear) const {
    const cVec3 oc = Origin - Center;
    const float f = cVec3::Dot(Dir, oc);
    const float a = cVec3::Dot(Dir, Dir);
    // A quarter of the usual discriminant, since f is half the linear coefficient. From (-5,0,0)
    // along +X at a unit sphere at the origin, f = -5 and Disc = 25 - 24 = 1, so TNear = 4 and
    // TFar = 6.
    const float Disc = f * f - (oc.LengthSq() - Radius * Radius) * a;
    if (Disc < 0.0f) return false;
    const float r = std::sqrt(Disc);
    TFar = (r - f) / a;
    TNear = (-f - r) / a;
    return true;
}

bool cSphere::RayIntersection(const cSphere *Spheres, int Count, unsigned long Stride, const cVec3 &Origin,
                              const cVec3 &Dir, int &Index, cVec3 &Point, cVec3 &Normal) {
    // Stride counts bytes, so the spheres may sit inside larger records, with Spheres pointing at
    // the first one.
    if (Stride < sizeof(cSphere)) Stride = sizeof(cSphere);
    const unsigned char *Base = reinterpret_cast<const unsigned char *>(Spheres);
    float Best = cMath::Infinity;
    bool Hit = false;
    for (int k = 0; k < Count; k++) {
        const cSphere &s = *reinterpret_cast<const cSphere *>(Base + Stride * static_cast<unsigned long>(k));
        const float w = cVec3::Dot(s.Center - Origin, Dir);
        if (!(w > 0.0f && w < Best)) continue;
        const cVec3 Foot = Origin + Dir * w;
        // h2 is the squared half chord: radius 5 with the foot 3 from the centre gives 16, so the
        // entry lies 4 before the foot. A ray that only touches has h2 = 0 and counts as a miss.
        const float h2 = s.Radius * s.Radius - (Foot - s.Center).LengthSq();
        if (!(h2 > 0.0f)) continue;
        Index = k;
        Point = Foot - Dir * std::sqrt(h2);
        Normal = Point - s.Center;
        Best = (Point - Origin).Length();
        Hit = true;
    }
    // Normal holds the unscaled offset from the centre during the loop and is made unit once, for
    // the sphere finally kept.
    if (Hit) Normal.Normalize();
    return Hit;
}

} // namespace comms
