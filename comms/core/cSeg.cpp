/*
 * Sets up segments and answers nearest-point and distance queries on them. Both setters end in
 * FinishDir, which derives Length, InvLength and the unit Dir that ProjectPoint relies on.
 * ClosestPoints works from the raw end points instead, so its parameters run from 0 at A to 1 at
 * B. The Distance overloads measure between the points those two queries return.
 */
#include "comms/core/cSeg.h"

#include <cmath>

namespace comms {

// Length from Dir, then Dir made unit unless the segment is degenerate.
static void FinishDir(cSeg &s) {
    s.Length = s.Dir.Length();
    if (s.Length < cMath::Epsilon) {
        s.InvLength = 1.0f;
    } else {
        s.InvLength = 1.0f / s.Length;
        s.Dir *= s.InvLength;
    }
}

void cSeg::SetFromEnds(const cVec3 &a, const cVec3 &b, float eps) {
    A = a;
    B = b;
    Eps = eps;
    Dir = b - a;
    FinishDir(*this);
}

// Dir is taken as given rather than as B - A, which may round differently.
void cSeg::SetFromRay(const cVec3 &Origin, const cVec3 &Direction, float eps) {
    A = Origin;
    B = Origin + Direction;
    Eps = eps;
    Dir = Direction;
    FinishDir(*this);
}

cSeg::Projection cSeg::ProjectPoint(ConsiderAs How, const cVec3 &p) const {
    Projection r;
    if (Length < cMath::Epsilon) {
        r.T = 0.0f;
        r.Point = A;
        return r;
    }
    // Dir is unit, so g is a distance along the segment and g * InvLength the fraction of it. With
    // A = 0, B = (4,0,0) and p = (6,1,0), g is 6 and T is 1.5: bit 0x20 gives B, without it the
    // foot is (6,0,0).
    const float g = cVec3::Dot(p - A, Dir);
    r.T = g * InvLength;
    if ((How & 0x10) && r.T <= 0.0f) {
        r.Point = A;
    } else if ((How & 0x20) && r.T >= 1.0f) {
        r.Point = B;
    } else {
        r.Point = A + Dir * g;
    }
    return r;
}

void cSeg::ClosestPoints(ConsiderAs How, const cSeg &s1, const cSeg &s2, cVec3 &p1, cVec3 &p2) {
    const cVec3 u = s1.B - s1.A, v = s2.B - s2.A, w = s1.A - s2.A;
    const float a = cVec3::Dot(u, u), b = cVec3::Dot(u, v), c = cVec3::Dot(v, v);
    const float d = cVec3::Dot(u, w), e = cVec3::Dot(v, w);
    const float Delta = a * c - b * b;
    float sN, sD, tN, tD;
    // Delta is zero for parallel directions or a zero-length object, where the general solution
    // would divide by zero.
    if (Delta == 0.0f) {
        sN = 0.0f;
        sD = 1.0f;
        tN = e;
        tD = c;
    } else {
        sN = b * e - c * d;
        tN = a * e - b * d;
        sD = tD = Delta;
        // The parameters stay fractions sN/sD and tN/tD until the end. Fixing s at 0 makes the
        // best t equal e/c, and fixing it at 1 makes it (e + b)/c.
        if ((How & 0x10) && sN < 0.0f) {
            sN = 0.0f;
            tN = e;
            tD = c;
        } else if ((How & 0x20) && sN > Delta) {
            sN = Delta;
            tN = e + b;
            tD = c;
        }
    }
    // Clamping t moves the best s, so s is solved again for the fixed end of s2, -d/a at t = 0 and
    // (b - d)/a at t = 1, and clamped once more.
    if ((How & 0x40) && tN < 0.0f) {
        tN = 0.0f;
        if ((How & 0x10) && -d < 0.0f) {
            sN = 0.0f;
        } else if ((How & 0x20) && -d > a) {
            sN = sD;
        } else {
            sN = -d;
            sD = a;
        }
    } else if ((How & 0x80) && tN > tD) {
        tN = tD;
        if ((How & 0x10) && b - d < 0.0f) {
            sN = 0.0f;
        } else if ((How & 0x20) && b - d > a) {
            sN = sD;
        } else {
            sN = b - d;
            sD = a;
        }
    }
    // The numerator test also keeps an object of exactly zero length from producing 0/0.
    const float sc = std::fabs(sN) <= cMath::Epsilon ? 0.0f : sN / sD;
    const float tc = std::fabs(tN) <= cMath::Epsilon ? 0.0f : tN / tD;
    p1 = s1.A + u * sc;
    p2 = s2.A + v * tc;
}

float cSeg::Distance(ConsiderAs How, const cSeg &s1, const cSeg &s2) {
    cVec3 p1, p2;
    ClosestPoints(How, s1, s2, p1, p2);
    return (p1 - p2).Length();
}

float cSeg::Distance(ConsiderAs How, const cSeg &s, const cVec3 &p) {
    return (p - s.ProjectPoint(How, p).Point).Length();
}

} // namespace comms
