// comms::cSeg: a segment, ray or line through A and B, with its direction and length cached.
// Every setter computes all six fields. A segment shorter than cMath::Epsilon is degenerate:
// InvLength is 1 and Dir holds B - A unnormalised. Which of segment, ray or line a query
// means is said by its ConsiderAs bits (parameter 0 at A, 1 at B):
//   0x10 the first (or only) object stops at A, 0x20 it stops at B,
//   0x40 the second object stops at its A, 0x80 it stops at its B.
// So 0 is a line, 0x10 a ray from A through B, 0x30 a segment, 0xF0 two segments.
#pragma once

#include "comms/core/cVec3.h"

namespace comms {

class cSeg {
public:
    typedef int ConsiderAs;

    cVec3 A, B;
    float Eps;
    cVec3 Dir;
    float Length;
    float InvLength;

    struct Projection {
        float T;      // unclamped: 0 at A, 1 at B
        cVec3 Point;  // clamped as the bits say
    };

    void SetFromEnds(const cVec3 &a, const cVec3 &b, float eps);
    void SetFromRay(const cVec3 &Origin, const cVec3 &Direction, float eps);
    bool IsZero() const { return Length < cMath::Epsilon; }
    void AssertValid() const {}

    // The nearest point to p; a degenerate segment projects everything onto A.
    Projection ProjectPoint(ConsiderAs How, const cVec3 &p) const;
    // The closest pair, p1 on s1 and p2 on s2. Parallel objects pair s1's start with its
    // projection on s2.
    static void ClosestPoints(ConsiderAs How, const cSeg &s1, const cSeg &s2, cVec3 &p1, cVec3 &p2);
    static float Distance(ConsiderAs How, const cSeg &s1, const cSeg &s2);
    static float Distance(ConsiderAs How, const cSeg &s, const cVec3 &p);
};

} // namespace comms
