// Edge-function triangle rasterisers in fixed point with 1/1024-pixel steps. A pixel (x, y) is
// sampled at the integer point itself (callers wanting pixel centres add 0.5 first) and is
// covered when all three edge values are positive; the top-left rule makes exactly one of two
// triangles sharing an edge own a sample lying on it, so a mesh covers every sample once.
// Edge values are kept in 64 bits, exact for every triangle the limits below let through.
//
// Every variant reports nothing for a degenerate triangle, a non-finite coordinate, a
// coordinate beyond 2^29 pixels, vertices more than 2^20 pixels apart on an axis, or a
// bounding box of more than 1000000000 pixels. Rows and columns are visited in ascending
// order. No allocation, no shared state; one thread per object. Base OnPoints do nothing.
#pragma once

#include "comms/core/cVec.h"
#include "comms/core/cVec3.h"

// Passes z only (u = v = 0).
class RasterOpGeo {
public:
    RasterOpGeo() = default;
    virtual ~RasterOpGeo() = default;

    virtual void OnPoint(int x, int y, float z, float u, float v);

    // z from the vertices' plane in double precision, clamped to the vertices' z range.
    void Rasterize(comms::cVec3 a, comms::cVec3 b, comms::cVec3 c);
    // Works relative to the first vertex's pixel; z from the plane in single precision, not
    // clamped. Nothing when the plane is degenerate.
    void Rasterize2(comms::cVec3 a, comms::cVec3 b, comms::cVec3 c);
    // Integer vertices holding fracBits fractional bits (11 to 30; otherwise nothing),
    // rounded to the 1/1024 grid; z from the plane in double precision per covered pixel.
    void iRasterize(comms::cVec<int, 3> a, float za, comms::cVec<int, 3> b, float zb,
                    comms::cVec<int, 3> c, float zc, int fracBits);
};

// Passes z and the barycentric weights u, v of the caller's second and third vertex, whatever
// the vertex order.
class RasterOpGeoUV {
public:
    RasterOpGeoUV() = default;
    virtual ~RasterOpGeoUV() = default;

    virtual void OnPoint(int x, int y, float z, float u, float v);

    void Rasterize(comms::cVec3 a, comms::cVec3 b, comms::cVec3 c);
};
