/*
 * Checks the range of the input and turns a point or triangle into OnPoint calls; full triangles
 * go on to Spans, which repeats the check for callers that enter it directly.
 */
#include "app/layers/raster/RasterOp.h"

#include "app/layers/raster/RasterRange.h"

#include <cmath>

using comms::cVec3;

void RasterOp::OnPoint(int, int, float, float, float) {}

void RasterOp::RasterizePt(cVec3 p) {
    const float L = 1073741824.0f;
    if (!raster::Within(p.x, L) || !raster::Within(p.y, L)) return;
    // Adding 0.5 before the floor rounds halves upward on both sides of zero: 2.5 gives 3 and -1.5
    // gives -1.
    OnPoint(int(std::floor(p.x + 0.5f)), int(std::floor(p.y + 0.5f)), p.z, 0.0f, 0.0f);
}

void RasterOp::Rasterize(cVec3 a, cVec3 b, cVec3 c) {
    if (!raster::InRange(a) || !raster::InRange(b) || !raster::InRange(c)) return;
    if (CornersOnly) {
        OnPoint(int(std::floor(a.x)), int(std::floor(a.y)), a.z, 0.0f, 0.0f);
        OnPoint(int(std::floor(b.x)), int(std::floor(b.y)), b.z, 1.0f, 0.0f);
        OnPoint(int(std::floor(c.x)), int(std::floor(c.y)), c.z, 0.0f, 1.0f);
        return;
    }
    Spans(a, b, c, [this](int x, int y, float z, float u, float v) { OnPoint(x, y, z, u, v); });
}
