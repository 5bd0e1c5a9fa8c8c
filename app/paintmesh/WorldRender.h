// WorldRender: maps texture space to world positions. A grid the size of a render-target
// texture holds a world position per texel, in three row-major float planes the map owns.
// Triangles given in texel coordinates are rasterised into it (set P0, P1, P2 to the world
// corners, then Rasterize); Get reads a position back at any texture coordinate by bilinear
// interpolation, wrapping around both edges. Texels no triangle covered hold the far value,
// 1e18 times the scene mesh's ModelScale, which blends into samples next to them. One thread.
#pragma once

#include "app/layers/raster/RasterOp.h"
#include "comms/core/cVec3.h"

#include <cstdint>

class WorldRender : public RasterOp {
public:
    WorldRender() = default;
    ~WorldRender() override;
    WorldRender(const WorldRender &) = delete;
    WorldRender &operator=(const WorldRender &) = delete;

    // Sizes the grid (reusing the planes when the size is unchanged) and fills it with the far
    // value. A size of 0 or less empties the map; a failed allocation logs and empties it.
    void CreateEmpty(int width, int height);
    // Stores P0 + a(P1 - P0) + b(P2 - P0) at an inside texel; outside texels are ignored.
    void OnPoint(int x, int y, float z, float a, float b) override;
    // The interpolated position at (u, v); the far value on an empty map or a non-finite u, v.
    comms::cVec3 Get(float u, float v) const;
    // Frees the planes; size 0 by 0.
    void Clear();

    int32_t Width = 0, Height = 0;
    float *PosX = nullptr, *PosY = nullptr, *PosZ = nullptr;
    comms::cVec3 P0{0, 0, 0}, P1{0, 0, 0}, P2{0, 0, 0};
};
