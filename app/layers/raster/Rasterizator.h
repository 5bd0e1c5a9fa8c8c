// Rasterizator: the conservative scan-line rasteriser of the UV packer. A row pass reports every
// pixel whose column interval touches the triangle's span on the line y = r + 0.5 (widened by
// SpanMargin on both sides); Rasterize adds the three corners and a column pass, so thin
// triangles are never missed. A pixel may be reported more than once. OnPoint reads
// EdgePixel from the object, so one object serves one thread. Every call reports nothing when
// a vertex has a coordinate outside plus or minus 100000 (or NaN). No allocation.
#pragma once

#include "comms/core/cVec3.h"

class Rasterizator {
public:
    Rasterizator() = default;
    virtual ~Rasterizator() = default;

    virtual void OnPoint(int x, int y, float z);

    // Row pass, the three corners, column pass.
    void Rasterize(comms::cVec3 a, comms::cVec3 b, comms::cVec3 c);
    // Row pass alone.
    void RasterizeFast(comms::cVec3 a, comms::cVec3 b, comms::cVec3 c);
    // One scan-line pass; with swapXY OnPoint receives (row, column).
    void RasterizeInt(comms::cVec3 a, comms::cVec3 b, comms::cVec3 c, bool swapXY);

    // True for the first and last pixel of a span and during the corner calls.
    bool EdgePixel = false;
    // Pixels added on both sides of every span.
    float SpanMargin = 0.0f;
};
