/*
 * Walks a triangle row by row, finds where its edges cross the middle of the row and reports the
 * pixels between the crossings. Rasterize runs this walk twice, the second time with x and y
 * exchanged, and reports the corners in between. EdgePixel is written before the OnPoint calls as
 * a side channel to the override.
 */
#include "app/layers/raster/Rasterizator.h"

#include "app/layers/raster/RasterRange.h"

#include <cmath>
#include <initializer_list>

using comms::cVec3;

void Rasterizator::OnPoint(int, int, float) {}

void Rasterizator::RasterizeInt(cVec3 a, cVec3 b, cVec3 c, bool swapXY) {
    if (!raster::InRange(a) || !raster::InRange(b) || !raster::InRange(c)) return;
    int r0, r1;
    raster::RowRange(a, b, c, r0, r1);

    const cVec3 P[3] = {a, b, c};
    for (int r = r0; r <= r1; r++) {
        const float y = float(r) + 0.5f;
        float L = 100000000.0f, R = -100000000.0f, zL = 0, zR = 0;
        for (int e = 0; e < 3; e++) {
            const cVec3 &p = P[e], &q = P[(e + 1) % 3];
            // An edge owns its start but not its end, and a horizontal edge fails both halves, so
            // the division below never meets zero.
            if (!((p.y <= y && y < q.y) || (q.y < y && y <= p.y))) continue;
            const float t = (y - p.y) / (q.y - p.y);
            const float x = p.x + (q.x - p.x) * t, z = p.z + (q.z - p.z) * t;
            if (x < L) L = x, zL = z;
            if (x > R) R = x, zR = z;
        }
        // Without a crossing L and R keep their starting values and the row is skipped.
        if (!(R >= L)) continue;
        // A wild or NaN margin must not reach the int conversion.
        const float lo = std::floor(L - SpanMargin), hi = std::floor(R + SpanMargin);
        if (!raster::Within(lo, 1e9f) || !raster::Within(hi, 1e9f)) continue;
        const int c0 = int(lo), c1 = int(hi);
        for (int i = c0; i <= c1; i++) {
            const float xc = float(i) + 0.5f;
            float z;
            // Centres outside the span take the depth of the nearer end. When L equals R one of
            // these two cases applies, which keeps the division away from zero.
            if (L >= xc)
                z = zL;
            else if (xc >= R)
                z = zR;
            else
                z = zL + (zR - zL) * (xc - L) / (R - L);
            EdgePixel = i == c0 || i == c1;
            if (swapXY)
                OnPoint(r, i, z);
            else
                OnPoint(i, r, z);
        }
    }
}

void Rasterizator::RasterizeFast(cVec3 a, cVec3 b, cVec3 c) {
    EdgePixel = false;
    RasterizeInt(a, b, c, false);
}

void Rasterizator::Rasterize(cVec3 a, cVec3 b, cVec3 c) {
    // RasterizeInt checks again, but the corner conversions below need it here.
    if (!raster::InRange(a) || !raster::InRange(b) || !raster::InRange(c)) return;
    EdgePixel = false;
    RasterizeInt(a, b, c, false);
    EdgePixel = true;
    for (const cVec3 &v : {a, b, c}) OnPoint(int(std::floor(v.x)), int(std::floor(v.y)), v.z);
    EdgePixel = false;
    RasterizeInt(cVec3(a.y, a.x, a.z), cVec3(b.y, b.x, b.z), cVec3(c.y, c.x, c.z), true);
    EdgePixel = false;
}
