// RasterOp: the scan-line triangle rasteriser through pixel centres. A subclass overrides
// OnPoint to do its work at one pixel; the base OnPoint does nothing. Rasterize hands over the
// screen-space linear z and the barycentric weights u, v of the second and third vertex
// (point = a + u(b - a) + v(c - a)). Nothing is clipped: OnPoint receives every covered pixel,
// negative ones included. No allocation, no shared state; one thread per object.
#pragma once

#include "comms/core/cVec3.h"

class RasterOp {
public:
    RasterOp() = default;
    virtual ~RasterOp() = default;

    virtual void OnPoint(int x, int y, float z, float u, float v);

    // Calls OnPoint for every pixel (i, r) with left < i + 0.5001 <= right on the line
    // y = r + 0.5001, rows and columns ascending. With CornersOnly only the three vertices are
    // reported. Reports nothing when a vertex has a coordinate outside plus or minus 100000
    // (or NaN) or the triangle spans more than 16001 rows.
    void Rasterize(comms::cVec3 a, comms::cVec3 b, comms::cVec3 c);
    // One OnPoint at the pixel nearest to p, with u = v = 0; nothing for a non-finite p or one
    // beyond 2^30.
    void RasterizePt(comms::cVec3 p);

    bool CornersOnly = false;
};
