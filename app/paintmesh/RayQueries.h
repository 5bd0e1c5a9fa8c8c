// Ray and point queries on single triangles, shared by picking, projection, baking and the
// voxel code. No state: safe on any thread.
#pragma once

#include "app/layers/raster/RasterOp.h"
#include "comms/core/cVec3.h"

#include <cstdint>

// Ray parameter t of the hit (O + t * D, may be negative) or 3.4028235e38 on a miss. A band of
// 0.001 around the edges still hits; no face culling. u and v (towards B and C) may be written
// on a miss too.
float RayTri(const comms::cVec3 &O, const comms::cVec3 &D, const comms::cVec3 &A, const comms::cVec3 &B,
             const comms::cVec3 &C, float &u, float &v);
// Both lengths become their mean when both are positive and they differ by less than 33 %.
void CorrectL12(float &a, float &b);
// The point of triangle ABC nearest to P.
comms::cVec3 GetNearestPointToTriangle(const comms::cVec3 &P, const comms::cVec3 &A, const comms::cVec3 &B,
                                       const comms::cVec3 &C);

// Moves P onto the first voxel surface along Dir within Distance (true); the stroke engine's
// last normal is kept. Main thread only.
bool ScanVoxRay(comms::cVec3 &P, const comms::cVec3 &Dir, float Distance);

// Counts texels of a 512 x 512 grid covered more than once by rasterised UV triangles.
class RastUvIntrs : public RasterOp {
public:
    RastUvIntrs();
    ~RastUvIntrs() override;
    RastUvIntrs(const RastUvIntrs &) = delete;
    RastUvIntrs &operator=(const RastUvIntrs &) = delete;

    void OnPoint(int x, int y, float z, float u, float v) override;

    int32_t Width = 512;
    int32_t Height = 512;
    uint8_t *Cells = nullptr; // Width x Height, zeroed
    int32_t Overlaps = 0;
};
