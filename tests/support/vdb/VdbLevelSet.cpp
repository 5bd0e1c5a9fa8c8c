/*
 * Builds narrow-band signed distance grids, negative inside, from meshes, spheres, particles or
 * density volumes, then combines, offsets, smooths, measures and stores them. Each builder
 * replaces the one grid the object holds; the edits then change it in place, except Resample,
 * which swaps in a new grid. Combining two objects uses up the second one's grid, so a caller that
 * still needs it takes a CopyFrom first. A failed Read keeps the current grid.
 */
#include "tests/support/vdb/VdbLevelSet.h"
#include "tests/support/vdb/VdbMeshOut.h"
#include "app/MC/voxel/VolumeObject.h"

#include <openvdb/openvdb.h>
#include <openvdb/io/File.h>
#include <openvdb/tools/Composite.h>
#include <openvdb/tools/Filter.h>
#include <openvdb/tools/GridTransformer.h>
#include <openvdb/tools/LevelSetFilter.h>
#include <openvdb/tools/LevelSetMeasure.h>
#include <openvdb/tools/LevelSetUtil.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/MeshToVolume.h>
#include <openvdb/tools/ParticlesToLevelSet.h>
#include <openvdb/tools/SignedFloodFill.h>
#include <openvdb/tools/VolumeToMesh.h>

#include <algorithm>

struct VdbLevelSet::Impl {
    openvdb::FloatGrid::Ptr Grid = openvdb::FloatGrid::create(3.0f);
};

// initialize() registers the standard grid types, which Read relies on; repeated calls do nothing.
VdbLevelSet::VdbLevelSet() : d(std::make_unique<Impl>()) { openvdb::initialize(); }
VdbLevelSet::~VdbLevelSet() = default;

// The mesh has to be closed, since the sign of the distance comes from telling inside from
// outside.
void VdbLevelSet::FromMesh(const std::vector<std::array<float, 3>> &Points,
                           const std::vector<std::array<uint32_t, 3>> &Tris, float HalfWidth) {
    std::vector<openvdb::Vec3s> P;
    std::vector<openvdb::Vec3I> T;
    ToVdbSoup(Points, Tris, P, T);
    const openvdb::math::Transform::Ptr Xform = openvdb::math::Transform::createLinearTransform(1.0);
    d->Grid = openvdb::tools::meshToLevelSet<openvdb::FloatGrid>(*Xform, P, T, HalfWidth);
}

void VdbLevelSet::MakeBox(const std::array<float, 3> &Lo, const std::array<float, 3> &Hi, float HalfWidth) {
    std::vector<std::array<float, 3>> P;
    for (int i = 0; i < 8; i++) {
        // The bits of i choose the corner: 1 for x, 2 for y, 4 for z. Corner 5 is (Hi x, Lo y, Hi
        // z).
        P.push_back({(i & 1) ? Hi[0] : Lo[0], (i & 2) ? Hi[1] : Lo[1], (i & 4) ? Hi[2] : Lo[2]});
    }
    // Two triangles per face, wound so that their normals point outwards. The faces share the
    // eight corners, which closes the surface.
    FromMesh(P, {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4}, {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6},
                 {1, 3, 5}, {3, 7, 5}},
             HalfWidth);
}

void VdbLevelSet::MakeSphere(float Radius, const std::array<float, 3> &Centre, float HalfWidth) {
    d->Grid = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(
        Radius, openvdb::Vec3f(Centre[0], Centre[1], Centre[2]), 1.0f, HalfWidth);
}

namespace {
// The particle list ParticlesToLevelSet reads.
struct VdbParticles {
    using PosType = openvdb::Vec3R;
    const std::vector<std::array<float, 3>> *P;
    double R;
    size_t size() const { return P->size(); }
    void getPos(size_t n, openvdb::Vec3R &xyz) const { xyz = openvdb::Vec3R((*P)[n][0], (*P)[n][1], (*P)[n][2]); }
    void getPosRad(size_t n, openvdb::Vec3R &xyz, openvdb::Real &rad) const {
        getPos(n, xyz);
        rad = R;
    }
};
} // namespace

void VdbLevelSet::FromParticles(const std::vector<std::array<float, 3>> &Points, float Radius, float HalfWidth) {
    d->Grid = openvdb::createLevelSet<openvdb::FloatGrid>(1.0, HalfWidth);
    openvdb::tools::ParticlesToLevelSet<openvdb::FloatGrid> Raster(*d->Grid);
    // Particles with a radius below this many voxels are dropped, so a radius of 1 is drawn and
    // one of 0.4 is not.
    Raster.setRmin(0.5);
    Raster.rasterizeSpheres(VdbParticles{&Points, Radius}, Radius);
    // This has to follow the last rasterize call and come before the grid is used; true also
    // prunes the result.
    Raster.finalize(true);
}

void VdbLevelSet::FromDensity(VolumeObject &o, float Width) {
    const float Half = Width * 0.5f;
    d->Grid = openvdb::FloatGrid::create(Half);
    // The filters and the volume and area measures accept only grids marked as level sets.
    d->Grid->setGridClass(openvdb::GRID_LEVEL_SET);
    openvdb::FloatGrid::Accessor Acc = d->Grid->getAccessor();
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        const VolumeCell *Cell = r->value;
        // A uniform cell has no ramp and so no distances to store; the flood fill at the end gives
        // its region a sign.
        if (Cell->Vox == nullptr) {
            continue;
        }
        const int bx = int(r->key.V1) * 8, by = int(r->key.V2) * 8, bz = int(r->key.V3) * 8;
        for (int z = 0; z < 8; z++) {
            for (int y = 0; y < 8; y++) {
                for (int x = 0; x < 8; x++) {
                    const int v = Cell->Vox[VolumeCell::Index(x, y, z)];
                    // Only values strictly on the ramp carry a distance. With Width 2, a density
                    // of about a quarter gives 0.5, outside, and about three quarters gives -0.5,
                    // inside. Saturated voxels stay inactive.
                    if (v > 0 && v < 65535) {
                        const float Sd = (0.5f - float(v) / 65535.0f) * Width;
                        Acc.setValue(openvdb::Coord(bx + x, by + y, bz + z), std::clamp(Sd, -Half, Half));
                    }
                }
            }
        }
    }
    // Until now the inactive voxels all read +Half, as if outside. The fill carries the sign of
    // the band inwards, so the interior reads -Half; it needs the complete band and therefore runs
    // last.
    openvdb::tools::signedFloodFill(d->Grid->tree());
}

// Volume and area are in world units, so Resample changes the precision but not the scale.
double VdbLevelSet::Volume() const { return openvdb::tools::levelSetVolume(*d->Grid); }
double VdbLevelSet::Area() const { return openvdb::tools::levelSetArea(*d->Grid); }

// The coordinates are voxel indices, not world positions: after Resample(0.5), index 20 lies at
// world 10.
float VdbLevelSet::Value(int x, int y, int z) const { return d->Grid->tree().getValue(openvdb::Coord(x, y, z)); }

// The three CSG calls work voxel by voxel in index space, so both grids need the same voxel size.
// They take nodes out of b's grid and leave it empty.
void VdbLevelSet::Union(VdbLevelSet &b) { openvdb::tools::csgUnion(*d->Grid, *b.d->Grid); }
void VdbLevelSet::Difference(VdbLevelSet &b) { openvdb::tools::csgDifference(*d->Grid, *b.d->Grid); }
void VdbLevelSet::Intersection(VdbLevelSet &b) { openvdb::tools::csgIntersection(*d->Grid, *b.d->Grid); }

void VdbLevelSet::OffsetInSphere(float Amount, const std::array<float, 3> &Centre, float Radius) {
    openvdb::FloatGrid::Ptr Mask = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(
        Radius, openvdb::Vec3f(Centre[0], Centre[1], Centre[2]), 1.0f, 3.0f);
    // The fog conversion turns distances into weights from 0 outside to 1 deep inside, which the
    // filter uses to blend the offset in gradually.
    openvdb::tools::sdfToFogVolume(*Mask);
    openvdb::tools::LevelSetFilter<openvdb::FloatGrid, openvdb::FloatGrid> Filter(*d->Grid);
    Filter.offset(Amount, Mask.get());
}

void VdbLevelSet::Offset(float Amount) {
    openvdb::tools::LevelSetFilter<openvdb::FloatGrid> Filter(*d->Grid);
    Filter.offset(Amount);
}

void VdbLevelSet::FilterMean(int Width) {
    // The plain filter only averages the stored values, over 3 voxels per axis for Width 1.
    // LevelSetFilter, used by Mean, also re-tracks the narrow band after each pass.
    openvdb::tools::Filter<openvdb::FloatGrid> Filter(*d->Grid);
    Filter.mean(Width, 1);
}

void VdbLevelSet::Mean(int Width, int Iterations) {
    openvdb::tools::LevelSetFilter<openvdb::FloatGrid> Filter(*d->Grid);
    for (int i = 0; i < Iterations; i++) {
        Filter.mean(Width);
    }
}

void VdbLevelSet::MeanInBox(int Width, const std::array<int, 3> &Lo, const std::array<int, 3> &Hi) {
    openvdb::FloatGrid::Ptr Mask = openvdb::FloatGrid::create(0.0f);
    // Weight 1 in the box and 0 elsewhere limits the averaging to the box; other voxels keep their
    // values.
    Mask->tree().fill(openvdb::CoordBBox(openvdb::Coord(Lo[0], Lo[1], Lo[2]), openvdb::Coord(Hi[0], Hi[1], Hi[2])), 1.0f,
                      true);
    openvdb::tools::Filter<openvdb::FloatGrid, openvdb::FloatGrid> Filter(*d->Grid);
    Filter.mean(Width, 1, Mask.get());
}

std::vector<uint8_t> VdbLevelSet::Enclosed(const std::array<int, 3> &Lo, const std::array<int, 3> &Hi) const {
    // Hollows sealed off by the surface count as enclosed as well, even though their distances are
    // positive.
    const openvdb::BoolGrid::Ptr Mask = openvdb::tools::extractEnclosedRegion(*d->Grid);
    const auto Acc = Mask->getConstAccessor();
    std::vector<uint8_t> Out;
    for (int z = Lo[2]; z <= Hi[2]; z++) {
        for (int y = Lo[1]; y <= Hi[1]; y++) {
            for (int x = Lo[0]; x <= Hi[0]; x++) {
                // x runs fastest, so in a box from 0 to 3 on each axis, voxel (1, 2, 3) is at
                // index 1 + 4 * 2 + 16 * 3 = 57.
                Out.push_back(Acc.getValue(openvdb::Coord(x, y, z)) ? 1 : 0);
            }
        }
    }
    return Out;
}

// The deep copy shares no voxel data, so edits to either object leave the other unchanged.
void VdbLevelSet::CopyFrom(const VdbLevelSet &o) { d->Grid = o.d->Grid->deepCopy(); }

VdbMesh VdbLevelSet::ToMesh() const {
    std::vector<openvdb::Vec3s> Points;
    std::vector<openvdb::Vec3I> Tris;
    std::vector<openvdb::Vec4I> Quads;
    openvdb::tools::volumeToMesh(*d->Grid, Points, Tris, Quads, 0.0, 0.0, true);
    return ToVdbMesh(Points, Tris, Quads);
}

size_t VdbLevelSet::ActiveVoxels() const { return size_t(d->Grid->activeVoxelCount()); }

void VdbLevelSet::Resample(float VoxelSize) {
    // Scaling the background keeps the band equally wide in voxels, given a source with unit
    // voxels: 3 at VoxelSize 0.5 becomes 1.5 world units.
    openvdb::FloatGrid::Ptr Out = openvdb::FloatGrid::create(d->Grid->background() * VoxelSize);
    Out->setTransform(openvdb::math::Transform::createLinearTransform(double(VoxelSize)));
    Out->setGridClass(openvdb::GRID_LEVEL_SET);
    // The target's transform decides where the samples fall, so it has to be set before this call.
    openvdb::tools::resampleToMatch<openvdb::tools::BoxSampler>(*d->Grid, *Out);
    d->Grid = Out;
}

bool VdbLevelSet::Write(const char *Path) const {
    try {
        openvdb::io::File File(Path);
        File.write({d->Grid});
        File.close();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool VdbLevelSet::Read(const char *Path) {
    try {
        openvdb::io::File File(Path);
        File.open();
        openvdb::GridPtrVecPtr Grids = File.getGrids();
        File.close();
        if (Grids->empty()) {
            return false;
        }
        openvdb::FloatGrid::Ptr g = openvdb::gridPtrCast<openvdb::FloatGrid>((*Grids)[0]);
        if (!g) {
            return false;
        }
        // The grid is replaced only once a float grid has been read, so the failing paths above
        // leave it untouched.
        d->Grid = g;
        return true;
    } catch (const std::exception &) {
        return false;
    }
}
