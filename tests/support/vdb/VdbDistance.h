// An unsigned distance field (OpenVDB FloatGrid) of a triangle mesh in voxel index space, for
// checking and timing shelled open meshes. Only VdbDistance.cpp includes OpenVDB's headers.
// Not synchronised.
#pragma once

#include "tests/support/vdb/VdbGrid.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class VdbDistance {
public:
    VdbDistance();
    ~VdbDistance();
    VdbDistance(const VdbDistance &) = delete;
    VdbDistance &operator=(const VdbDistance &) = delete;

    // tools::meshToUnsignedDistanceField with a unit voxel size; Band in voxels.
    void FromMesh(const std::vector<std::array<float, 3>> &Points, const std::vector<std::array<uint32_t, 3>> &Tris,
                  float Band);
    // The distance at a voxel (beyond the band: the band's width).
    float Value(int x, int y, int z) const;
    size_t ActiveVoxels() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
