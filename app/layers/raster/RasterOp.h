// RasterOp: the scan-line triangle rasteriser through pixel centres. A subclass overrides
// OnPoint to do its work at one pixel; the base OnPoint does nothing. Rasterize hands over the
// screen-space linear z and the barycentric weights u, v of the second and third vertex
// (point = a + u(b - a) + v(c - a)). Nothing is clipped: OnPoint receives every covered pixel,
// negative ones included. No allocation, no shared state; one thread per object.
#pragma once

#include "app/layers/raster/RasterRange.h"
#include "comms/core/cVec3.h"

#include <cmath>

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
    // The walk of Rasterize without CornersOnly: f(x, y, z, u, v) at the same pixels, in the
    // same order, with the same values. For callers whose work per pixel is a few stores.
    template <class Fn> static void Spans(comms::cVec3 a, comms::cVec3 b, comms::cVec3 c, Fn &&f);
    // One OnPoint at the pixel nearest to p, with u = v = 0; nothing for a non-finite p or one
    // beyond 2^30.
    void RasterizePt(comms::cVec3 p);

    bool CornersOnly = false;
};

template <class Fn> void RasterOp::Spans(comms::cVec3 a, comms::cVec3 b, comms::cVec3 c, Fn &&f) {
    if (!raster::InRange(a) || !raster::InRange(b) || !raster::InRange(c)) return;
    int r0, r1;
    raster::RowRange(a, b, c, r0, r1);
    if (r1 - r0 > 16000) return;

    // One end of a span: its x and the attributes carried along the edge.
    struct SpanEnd {
        float x, u, v, z;
    };
    const comms::cVec3 P[3] = {a, b, c};
    const float U[3] = {0.0f, 1.0f, 0.0f};
    const float V[3] = {0.0f, 0.0f, 1.0f};
    for (int r = r0; r <= r1; r++) {
        const float y = float(r) + 0.5001f;
        SpanEnd L{1000000.0f, 0, 0, 0}, R{-1000000.0f, 0, 0, 0};
        for (int e = 0; e < 3; e++) {
            const int i = e, j = (e + 1) % 3;
            const float y0 = P[i].y, y1 = P[j].y;
            if (!((y0 <= y && y < y1) || (y1 < y && y <= y0))) continue;
            const float t = (y - y0) / (y1 - y0);
            const SpanEnd X{P[i].x + (P[j].x - P[i].x) * t, U[i] + (U[j] - U[i]) * t,
                            V[i] + (V[j] - V[i]) * t, P[i].z + (P[j].z - P[i].z) * t};
            if (X.x < L.x) L = X;
            if (X.x > R.x) R = X;
        }
        if (!(R.x > L.x)) continue;
        const int c0 = int(std::floor(L.x + 0.4999f)), c1 = int(std::floor(R.x + 0.4999f));
        const float w = R.x - L.x;
        for (int i = c0; i < c1; i++) {
            const float s = (float(i) + 0.5f - L.x) / w;
            f(i, r, L.z + (R.z - L.z) * s, L.u + (R.u - L.u) * s, L.v + (R.v - L.v) * s);
        }
    }
}
