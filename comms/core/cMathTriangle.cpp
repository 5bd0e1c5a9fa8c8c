/*
 * Triangle tests for a point and a ray, both built on barycentric weights kept scaled by a common
 * denominator, so a miss costs no division.
 */
#include "comms/core/cMath.h"

#include "comms/core/cVec3.h"

namespace comms {

// Judges p by its projection onto the triangle's plane. Edge bc is outside: with a = (0,0,0), b =
// (1,0,0), c = (0,1,0) and p = (0.5,0.5,0), nb and nc are 0.5, den is 1, and 0 < 0 fails.
bool cMath::PointInTriangle(const cVec3 &p, const cVec3 &a, const cVec3 &b, const cVec3 &c) {
    const cVec3 e0 = c - a, e1 = b - a, e2 = p - a;
    const float d00 = cVec3::Dot(e0, e0), d01 = cVec3::Dot(e0, e1), d02 = cVec3::Dot(e0, e2);
    const float d11 = cVec3::Dot(e1, e1), d12 = cVec3::Dot(e1, e2);
    // Weights of b and c scaled by den, so no division is needed.
    const float nb = d00 * d12 - d01 * d02;
    const float nc = d11 * d02 - d12 * d01;
    const float den = d11 * d00 - d01 * d01;
    return nb >= 0.0f && nc >= 0.0f && nb + nc - den < 0.0f;
}

bool cMath::RayTri(const cVec3 &Origin, const cVec3 &Dir, const cVec3 &c0, const cVec3 &c1, const cVec3 &c2,
                   float &u, float &v, float &t, bool CullBackFaces) {
    const float Eps = 1e-6f;
    const cVec3 e1 = c1 - c0, e2 = c2 - c0;
    const cVec3 pv = cVec3::Cross(Dir, e2);
    const float det = cVec3::Dot(e1, pv);
    const cVec3 s = Origin - c0;
    const cVec3 qv = cVec3::Cross(s, e1);
    // Positive when Dir runs against Cross(e1, e2). u and v stay scaled by det until the hit is
    // certain, so a miss may leave unscaled values in them.
    if (det > Eps) {
        u = cVec3::Dot(s, pv);
        if (u < 0.0f || u > det) return false;
        v = cVec3::Dot(Dir, qv);
        if (v < 0.0f || u + v > det) return false;
    } else {
        // Here det is negative, so every comparison below is mirrored.
        if (CullBackFaces || det >= -Eps) return false;
        u = cVec3::Dot(s, pv);
        if (u > 0.0f || u < det) return false;
        v = cVec3::Dot(Dir, qv);
        if (v > 0.0f || u + v < det) return false;
    }
    // The sign of t is not tested: a triangle behind Origin is a hit with negative t.
    t = cVec3::Dot(e2, qv) / det;
    u /= det;
    v /= det;
    return true;
}

} // namespace comms
