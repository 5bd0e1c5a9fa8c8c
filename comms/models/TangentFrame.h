// The per-triangle formulas the engine model and the raw mesh share for normals and
// tangents (not part of either class's interface).
#pragma once

#include "comms/core/cMat3.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"

namespace comms::tangentframe {

// The face direction (p1 - p0) x (p2 - p0) weighted by its squared length, so that large
// faces dominate a shared vertex normal.
inline cVec3 WeightedFaceNormal(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2) {
    const cVec3 n = cVec3::Cross(p1 - p0, p2 - p0);
    return n * n.LengthSq();
}

// The in-plane directions along which u and v grow, each divided by its squared length.
// False when the triangle has no such frame: its edges and normal cannot be inverted (a
// degenerate triangle), or u or v does not vary over it (the division would give NaN).
inline bool TextureGradients(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, const cVec2 &t0, const cVec2 &t1,
                             const cVec2 &t2, cVec3 *Tangent, cVec3 *BiTangent) {
    const cVec3 e1 = p1 - p0, e2 = p2 - p0, n = cVec3::Cross(e1, e2);
    cMat3 M(e1.x, e2.x, n.x, e1.y, e2.y, n.y, e1.z, e2.z, n.z);
    if (!cMat3::Invert(M, &M)) {
        return false;
    }
    const cVec3 gu = cVec3::Transform(cVec3(t1.x - t0.x, t2.x - t0.x, 0.0f), M);
    const cVec3 gv = cVec3::Transform(cVec3(t1.y - t0.y, t2.y - t0.y, 0.0f), M);
    const float lu = gu.LengthSq(), lv = gv.LengthSq();
    if (!(lu > 0.0f) || !(lv > 0.0f)) {
        return false;
    }
    *Tangent = gu / lu;
    *BiTangent = gv / lv;
    return true;
}

} // namespace comms::tangentframe
