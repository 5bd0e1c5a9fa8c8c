#include "app/layers/raster/RasterOp.h"

#include "app/layers/raster/RasterRange.h"

#include <cmath>

using comms::cVec3;

void RasterOp::OnPoint(int, int, float, float, float) {}

void RasterOp::RasterizePt(cVec3 p) {
    const float L = 1073741824.0f;
    if (!raster::Within(p.x, L) || !raster::Within(p.y, L)) return;
    OnPoint(int(std::floor(p.x + 0.5f)), int(std::floor(p.y + 0.5f)), p.z, 0.0f, 0.0f);
}

namespace {

// One end of a span: its x and the attributes carried along the edge.
struct SpanEnd {
    float x, u, v, z;
};

} // namespace

void RasterOp::Rasterize(cVec3 a, cVec3 b, cVec3 c) {
    if (!raster::InRange(a) || !raster::InRange(b) || !raster::InRange(c)) return;
    if (CornersOnly) {
        OnPoint(int(std::floor(a.x)), int(std::floor(a.y)), a.z, 0.0f, 0.0f);
        OnPoint(int(std::floor(b.x)), int(std::floor(b.y)), b.z, 1.0f, 0.0f);
        OnPoint(int(std::floor(c.x)), int(std::floor(c.y)), c.z, 0.0f, 1.0f);
        return;
    }
    int r0, r1;
    raster::RowRange(a, b, c, r0, r1);
    if (r1 - r0 > 16000) return;

    const cVec3 P[3] = {a, b, c};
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
            OnPoint(i, r, L.z + (R.z - L.z) * s, L.u + (R.u - L.u) * s, L.v + (R.v - L.v) * s);
        }
    }
}
