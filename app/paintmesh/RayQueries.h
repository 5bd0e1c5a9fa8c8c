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
// Eight triangles by coordinate, for testing them side by side: Row[0], Row[1], Row[2] hold
// the x, y and z of corner A of each, Row[3] to Row[5] those of B, Row[6] to Row[8] those of C.
struct alignas(32) TriEight {
    float Row[9][8];
};

// RayTri for one ray on eight triangles at a time, in vector lanes where the processor has them
// (the same operations in the same order, without fused multiply-adds).
class RayTriBatch {
public:
    RayTriBatch(const comms::cVec3 &O, const comms::cVec3 &D);
    // Dist gets RayTri's result for each of the eight, bit for bit, and U, V the u and v it gives
    // wherever the result is not a miss (a NaN among them only as a NaN: its sign and payload
    // bits follow operand orders the compiler chooses).
    void Run(const TriEight &T, float Dist[8], float U[8], float V[8]) const;

private:
    comms::cVec3 O, D, Os;
    float T0;
    bool Wide;
};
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
