// A 16-bit OpenVDB tree (tree::Tree4<uint16_t, 5, 4, 3>: 8^3 leaves, the size of a voxel cell)
// behind a small handle, so that voxel tests and benchmarks check and time the voxel engine
// against it without compiling OpenVDB's headers themselves: only VdbGrid.cpp includes them.
//
// Voxel coordinates are those of a VolumeObject's samples. The background value is 0, the
// value of an absent voxel cell. Not synchronised.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VolumeObject;

struct VdbMesh {
    std::vector<std::array<float, 3>> Points;
    std::vector<std::array<uint32_t, 3>> Triangles; // quads split in two
    size_t Quads = 0;                                // of volumeToMesh, before the split
};

class VdbGrid {
public:
    VdbGrid();
    ~VdbGrid();
    VdbGrid(const VdbGrid &) = delete;
    VdbGrid &operator=(const VdbGrid &) = delete;

    void SetValue(int x, int y, int z, uint16_t v);
    uint16_t GetValue(int x, int y, int z) const;

    // Replaces the content by every voxel of the object's cells (local 0..7 of each cell).
    void FromVolume(VolumeObject &o);
    // Writes every active voxel of the grid into the object through SetPreciseValue.
    void ToVolume(VolumeObject &o) const;

    // Voxels inside [lo, hi] (inclusive) whose values differ from the object's samples.
    int64_t CountDifferences(VolumeObject &o, const std::array<int, 3> &lo, const std::array<int, 3> &hi) const;

    // tools::prune with tolerance 0: leaves whose voxels are all equal become tiles.
    void Prune();
    // The minimum corners of the leaves the tree holds.
    std::vector<std::array<int, 3>> LeafOrigins() const;

    // A density sphere like a voxel brush writes: 65535 inside, 0 outside, a linear ramp of
    // Width voxels across the surface, sampled from OpenVDB's narrow-band level set.
    void MakeSphere(float Radius, const std::array<float, 3> &Centre, float Width);
    // The surface at density Iso as triangles (OpenVDB's volume-to-mesh on a float copy).
    VdbMesh ToMesh(double Iso = 32767.5) const;

    // Sets every voxel of [Lo, Hi] (inclusive) to v as active tiles where whole leaves fit.
    void FillBox(const std::array<int, 3> &Lo, const std::array<int, 3> &Hi, uint16_t v);
    // Float copies for timing volume-to-mesh alone: of the whole tree, or of the 8^3 voxels of
    // the given voxel cells (cell c holds voxels 8c .. 8c + 7) and their positive-side samples.
    void PrepareMeshing();
    void PrepareClippedMeshing(const std::vector<std::array<int, 3>> &Cells);
    // volumeToMesh of a prepared copy at 32767.5, adaptivity 0; the triangles (a quad is two).
    size_t MeshPrepared(bool Clipped) const;
    // volumeToMesh of the whole prepared copy with the given adaptivity (0 .. 1); the polygons
    // (a quad is one).
    size_t MeshPreparedAdaptive(double Adaptivity) const;

    // Benchmark loops through one ValueAccessor: writes Values[i] at Coords[3i..3i+2] for i
    // below Count; reads them and answers their sum.
    void AccessorSet(const int *Coords, const uint16_t *Values, int Count);
    uint64_t AccessorGet(const int *Coords, int Count) const;
    // The same over every voxel of [Lo, Hi) in scan order (x fastest); the value written at
    // (x, y, z) is uint16_t(x + y + z).
    void AccessorSetBox(const std::array<int, 3> &Lo, const std::array<int, 3> &Hi);
    uint64_t AccessorGetBox(const std::array<int, 3> &Lo, const std::array<int, 3> &Hi) const;

    // Trilinear samples by tools::BoxSampler at index-space points, read from a float copy of
    // the tree (BoxSampler blends in the value type, which would truncate 16-bit values).
    // PrepareSampling makes the copy; call it again after changing values.
    void PrepareSampling();
    double BoxSample(float x, float y, float z) const;
    // Benchmark loop: tools::GridSampler with BoxSampler over one accessor at Points[3i..3i+2]
    // for i below Count; the sum of the samples.
    double GridSamplerSum(const float *Points, int Count) const;
    // Benchmark step: Grid::deepCopy of a grid holding the tree (as it was at the first call),
    // then drops the copy; answers the copy's leaf count.
    size_t DeepCopyLeafCount() const;

    // Dense copies of the voxels of [Lo, Hi] (inclusive), x fastest, then y, then z:
    // tools::copyToDense, and tools::copyFromDense (Values must hold the box) followed by
    // tools::prune when Prune is set.
    std::vector<uint16_t> CopyToDense(const std::array<int, 3> &Lo, const std::array<int, 3> &Hi) const;
    void CopyFromDense(const uint16_t *Values, const std::array<int, 3> &Lo, const std::array<int, 3> &Hi, bool Prune);
    // io::File of one grid holding the tree (as it was at the first call, like
    // DeepCopyLeafCount); ReadFile answers the leaf count of the grid read, 0 on failure.
    bool WriteFile(const char *Path) const;
    static size_t ReadFile(const char *Path);
    // The leaves of the given voxel cells (cell c holds voxels 8c .. 8c + 7) copied into one
    // grid and written to a memory stream with io::Stream; the bytes ("" on failure).
    std::string WriteLeavesToStream(const std::vector<std::array<int, 3>> &Cells) const;
    // Reads such bytes with io::Stream and puts every leaf read into this tree in place of the
    // leaf at its origin; the leaves read, 0 on failure.
    size_t ReadLeavesFromStream(const std::string &Bytes);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
