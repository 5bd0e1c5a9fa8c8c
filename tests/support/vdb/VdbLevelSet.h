// A float narrow-band level set (OpenVDB FloatGrid, negative inside) in voxel index space, made
// from triangles, for checking and timing the mesh merge against OpenVDB. Only
// VdbLevelSet.cpp includes OpenVDB's headers. Not synchronised.
#pragma once

#include "tests/support/vdb/VdbGrid.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class VolumeObject;

class VdbLevelSet {
public:
    VdbLevelSet();
    ~VdbLevelSet();
    VdbLevelSet(const VdbLevelSet &) = delete;
    VdbLevelSet &operator=(const VdbLevelSet &) = delete;

    // tools::meshToLevelSet with a unit voxel size; HalfWidth in voxels.
    void FromMesh(const std::vector<std::array<float, 3>> &Points, const std::vector<std::array<uint32_t, 3>> &Tris,
                  float HalfWidth);
    // FromMesh of the box [Lo, Hi] (voxels) as twelve triangles.
    void MakeBox(const std::array<float, 3> &Lo, const std::array<float, 3> &Hi, float HalfWidth);
    // tools::createLevelSetSphere with a unit voxel size; HalfWidth in voxels.
    void MakeSphere(float Radius, const std::array<float, 3> &Centre, float HalfWidth);
    // tools::ParticlesToLevelSet of spheres of one Radius at Points, unit voxel size; HalfWidth
    // in voxels.
    void FromParticles(const std::vector<std::array<float, 3>> &Points, float Radius, float HalfWidth);
    // The level set a voxel density ramp stands for: a sample v strictly between 0 and 65535
    // lies (0.5 - v / 65535) x Width voxels outside the surface (the ramp of a field
    // 0.5 + signed distance / Width); the rest is filled by sign (tools::signedFloodFill) with a
    // band of half width Width / 2. Reads local 0..7 of every cell.
    void FromDensity(VolumeObject &o, float Width);
    // tools::levelSetVolume and tools::levelSetArea in voxel units.
    double Volume() const;
    double Area() const;
    // The signed distance at a voxel (beyond the band: the band's half width, signed).
    float Value(int x, int y, int z) const;
    // tools::csgUnion, csgDifference (this minus b) and csgIntersection; b is left empty.
    void Union(VdbLevelSet &b);
    void Difference(VdbLevelSet &b);
    void Intersection(VdbLevelSet &b);
    // tools::LevelSetFilter::offset by Amount voxels (negative grows) where the fog volume of
    // the sphere (Centre, Radius) masks it.
    void OffsetInSphere(float Amount, const std::array<float, 3> &Centre, float Radius);
    // tools::LevelSetFilter::offset by Amount voxels over the whole grid (negative grows).
    void Offset(float Amount);
    // One tools::Filter::mean of Width voxels over the active voxels, unmasked.
    void FilterMean(int Width);
    // Iterations of tools::LevelSetFilter::mean of Width voxels over the whole grid.
    void Mean(int Width, int Iterations);
    // One tools::Filter::mean of Width voxels over the active voxels of the box [Lo, Hi] (voxels),
    // masked by a grid filled with 1 over the box.
    void MeanInBox(int Width, const std::array<int, 3> &Lo, const std::array<int, 3> &Hi);
    // tools::extractEnclosedRegion of the level set over the box [Lo, Hi] (voxels), one byte per
    // voxel, x innermost: 1 where the voxel is enclosed.
    std::vector<uint8_t> Enclosed(const std::array<int, 3> &Lo, const std::array<int, 3> &Hi) const;
    // A deep copy of o's grid.
    void CopyFrom(const VdbLevelSet &o);
    // The zero surface by tools::volumeToMesh (adaptivity 0), quads split in two.
    VdbMesh ToMesh() const;
    size_t ActiveVoxels() const;
    // tools::resampleToMatch into a level set of the given voxel size; world units are kept,
    // so ToMesh still answers points in the original voxel units.
    void Resample(float VoxelSize);
    // io::File write of the grid / read of the first grid of a file; false on any error.
    bool Write(const char *Path) const;
    bool Read(const char *Path);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
