// GTCash: the tangent frames of one quad face's first four corners, with their bilinear blend
// at a grid cell, for the map rasterisers and the vector displacement reader. Reads the mesh
// once when made and keeps no pointer into it.
#pragma once

#include "comms/core/cVec3.h"

class PolyMesh;

class GTCash {
public:
    // The corners of Face in Mesh's face-corner table (at most four). A face with fewer
    // corners, or one naming a corner or normal past the lists, leaves the missing values zero.
    GTCash(int Face, PolyMesh &Mesh);
    // The blended tangent, normal and binormal at grid cell (x, y): corner 0 at (0, 0), 1 at
    // (1, 0), 2 at (1, 1), 3 at (0, 1), the cell's centre at ((x + 0.5) / W, (y + 0.5) / H).
    // Not normalised. All zero for a face without a grid.
    void GTNB(comms::cVec3 &T, comms::cVec3 &N, comms::cVec3 &B, int x, int y) const;

    // The first corner's values and the other three's differences from it.
    comms::cVec3 T0{}, dT1{}, dT2{}, dT3{};
    comms::cVec3 N0{}, dN1{}, dN2{}, dN3{};
    comms::cVec3 B0{}, dB1{}, dB2{}, dB3{};
    float W = 0, H = 0;
};
