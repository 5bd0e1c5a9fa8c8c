/*
 * Turns a triangle mesh into an unsigned distance grid with one voxel per unit and answers lookups
 * on it. A load replaces the grid, and before the first one the lookups see an empty grid whose
 * background is 3.
 */
#include "tests/support/vdb/VdbDistance.h"
#include "tests/support/vdb/VdbMeshOut.h"

#include <openvdb/openvdb.h>
#include <openvdb/tools/MeshToVolume.h>

struct VdbDistance::Impl {
    openvdb::FloatGrid::Ptr Grid = openvdb::FloatGrid::create(3.0f);
};

VdbDistance::VdbDistance() : d(std::make_unique<Impl>()) { openvdb::initialize(); }
VdbDistance::~VdbDistance() = default;

void VdbDistance::FromMesh(const std::vector<std::array<float, 3>> &Points,
                           const std::vector<std::array<uint32_t, 3>> &Tris, float Band) {
    std::vector<openvdb::Vec3s> P;
    std::vector<openvdb::Vec3I> T;
    ToVdbSoup(Points, Tris, P, T);
    // The converter takes triangles and quads as separate lists, so the quad list is passed empty.
    const std::vector<openvdb::Vec4I> NoQuads;
    const openvdb::math::Transform::Ptr Xform = openvdb::math::Transform::createLinearTransform(1.0);
    d->Grid = openvdb::tools::meshToUnsignedDistanceField<openvdb::FloatGrid>(*Xform, P, T, NoQuads, Band);
}

float VdbDistance::Value(int x, int y, int z) const { return d->Grid->tree().getValue(openvdb::Coord(x, y, z)); }

size_t VdbDistance::ActiveVoxels() const { return size_t(d->Grid->activeVoxelCount()); }
