/*
 * Keeps one sparse tree of 16-bit values and moves data between it and voxel objects, dense
 * arrays, streams and triangle meshes. Edits and lookups go straight to the tree, while sampling
 * and the timed meshing read float copies that the Prepare calls build, so BoxSample and
 * GridSamplerSum need PrepareSampling first and the mesh counts are 0 until their copy exists.
 * DeepCopyLeafCount and WriteFile share one lazily made copy, fixed by whichever runs first, so
 * later edits do not reach it.
 */
#include "tests/support/vdb/VdbGrid.h"
#include "tests/support/vdb/VdbMeshOut.h"

#include "app/MC/voxel/VolumeObject.h"

#include <openvdb/openvdb.h>
#include <openvdb/io/Stream.h>
#include <openvdb/tools/Dense.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/Interpolation.h>
#include <openvdb/tools/Prune.h>
#include <openvdb/tools/VolumeToMesh.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <sstream>

using U16Tree = openvdb::tree::Tree4<uint16_t, 5, 4, 3>::Type;

using U16Grid = openvdb::Grid<U16Tree>;

struct VdbGrid::Impl {
    U16Tree Tree{0};
    openvdb::FloatGrid::Ptr Float;
    U16Grid::Ptr Grid; // for deep copies: the tree as it was at the first copy
    openvdb::FloatGrid::Ptr MeshWhole, MeshClipped;
};

VdbGrid::VdbGrid() : d(std::make_unique<Impl>()) {}
VdbGrid::~VdbGrid() = default;

void VdbGrid::SetValue(int x, int y, int z, uint16_t v) { d->Tree.setValue(openvdb::Coord(x, y, z), v); }

uint16_t VdbGrid::GetValue(int x, int y, int z) const { return d->Tree.getValue(openvdb::Coord(x, y, z)); }

// A cell's key times 8 is its lowest voxel, so key (2, 0, 1) starts at (16, 0, 8). A cell without
// a voxel array holds one value throughout: a nonzero value is filled as a box, and zero is left
// out because the cleared tree already answers 0 there.
void VdbGrid::FromVolume(VolumeObject &o) {
    d->Tree.clear();
    openvdb::tree::ValueAccessor<U16Tree> Acc(d->Tree);
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        const VolumeCell *Cell = r->value;
        const int bx = int(r->key.V1) * 8, by = int(r->key.V2) * 8, bz = int(r->key.V3) * 8;
        if (Cell->Vox == nullptr) {
            if (Cell->Uniform != 0) {
                d->Tree.fill(openvdb::CoordBBox(bx, by, bz, bx + 7, by + 7, bz + 7), Cell->Uniform, true);
            }
            continue;
        }
        for (int z = 0; z < 8; z++) {
            for (int y = 0; y < 8; y++) {
                for (int x = 0; x < 8; x++) {
                    // Stored zeros are written too and become active voxels, so such a leaf has
                    // all 512 voxels on and ToVolume will write its zeros back.
                    Acc.setValue(openvdb::Coord(bx + x, by + y, bz + z), Cell->Vox[VolumeCell::Index(x, y, z)]);
                }
            }
        }
    }
}

// Inactive voxels are skipped, so whatever the object already holds there stays. A caller wanting
// an exact copy has to start from an empty object.
void VdbGrid::ToVolume(VolumeObject &o) const {
    VOCellCash Cache;
    for (auto it = d->Tree.cbeginValueOn(); it; ++it) {
        const openvdb::CoordBBox b = it.getBoundingBox();
        // An active tile arrives as a single iterator step covering its whole box, so the box is
        // walked to reach each voxel; for a plain voxel the box is just that voxel.
        for (auto p = b.begin(); p; ++p) {
            o.SetPreciseValue((*p).x(), (*p).y(), (*p).z(), *it, Cache);
        }
    }
}

int64_t VdbGrid::CountDifferences(VolumeObject &o, const std::array<int, 3> &lo, const std::array<int, 3> &hi) const {
    openvdb::tree::ValueAccessor<const U16Tree> Acc(d->Tree);
    VOCellCash Cache;
    int64_t n = 0;
    for (int z = lo[2]; z <= hi[2]; z++) {
        for (int y = lo[1]; y <= hi[1]; y++) {
            for (int x = lo[0]; x <= hi[0]; x++) {
                // The comparison adds 0 or 1. Inactive voxels take part through the background
                // value 0, and a box with lo above hi on some axis counts nothing.
                n += Acc.getValue(openvdb::Coord(x, y, z)) != o.GetPreciseValue(x, y, z, Cache, false);
            }
        }
    }
    return n;
}

// With tolerance 0 a leaf collapses only if its voxels agree in both value and active state, so
// active zeros beside inactive ones keep it alive.
void VdbGrid::Prune() { openvdb::tools::prune(d->Tree, uint16_t(0)); }

std::vector<std::array<int, 3>> VdbGrid::LeafOrigins() const {
    std::vector<std::array<int, 3>> Out;
    for (auto it = d->Tree.cbeginLeaf(); it; ++it) {
        const openvdb::Coord c = it->origin();
        Out.push_back({c.x(), c.y(), c.z()});
    }
    return Out;
}

void VdbGrid::MakeSphere(float Radius, const std::array<float, 3> &Centre, float Width) {
    openvdb::initialize();
    // The band has to reach past the ramp, which spans Width / 2 on either side of the surface.
    // Beyond the band the level set answers plus or minus HalfBand, which is at least Width and
    // therefore clamps to 0 or 1 below.
    const float HalfBand = std::max(3.0f, Width);
    openvdb::FloatGrid::Ptr Ls = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(
        Radius, openvdb::Vec3f(Centre[0], Centre[1], Centre[2]), 1.0f, HalfBand);
    d->Tree.clear();
    // Inside: the level set's interior tiles and voxels; the band becomes the ramp.
    const int r = int(std::ceil(Radius + HalfBand)) + 1;
    openvdb::FloatGrid::ConstAccessor Acc = Ls->getConstAccessor();
    openvdb::tree::ValueAccessor<U16Tree> Out(d->Tree);
    for (int z = int(Centre[2]) - r; z <= int(Centre[2]) + r; z++) {
        for (int y = int(Centre[1]) - r; y <= int(Centre[1]) + r; y++) {
            for (int x = int(Centre[0]) - r; x <= int(Centre[0]) + r; x++) {
                const float Sd = Acc.getValue(openvdb::Coord(x, y, z));
                // Distance is negative inside, so the ramp falls outwards. With Width 2, a voxel
                // 0.5 outside the surface gets t = 0.25 and the value 16383. Width is a divisor
                // and must be above 0.
                const float t = std::clamp(0.5f - Sd / Width, 0.0f, 1.0f);
                const uint16_t v = uint16_t(t * 65535.0f);
                // Zeros are not written, which keeps the outside inactive and the tree sparse.
                if (v != 0) {
                    Out.setValue(openvdb::Coord(x, y, z), v);
                }
            }
        }
    }
}

VdbMesh VdbGrid::ToMesh(double Iso) const {
    openvdb::initialize();
    openvdb::FloatGrid::Ptr F = openvdb::FloatGrid::create(0.0f);
    openvdb::FloatGrid::Accessor Acc = F->getAccessor();
    for (auto it = d->Tree.cbeginValueOn(); it; ++it) {
        const openvdb::CoordBBox b = it.getBoundingBox();
        // Tiles are expanded voxel by voxel here, so this copy has no active tiles, whereas
        // FloatCopy keeps them as tiles.
        for (auto p = b.begin(); p; ++p) {
            Acc.setValue(*p, float(*it));
        }
    }
    std::vector<openvdb::Vec3s> Points;
    std::vector<openvdb::Vec3I> Tris;
    std::vector<openvdb::Vec4I> Quads;
    openvdb::tools::volumeToMesh(*F, Points, Tris, Quads, Iso, 0.0, true);
    return ToVdbMesh(Points, Tris, Quads);
}

void VdbGrid::AccessorSet(const int *Coords, const uint16_t *Values, int Count) {
    // The accessor remembers the nodes it visited last, so a coordinate near the previous one
    // skips the descent from the root. The speed therefore depends on the order of Coords.
    openvdb::tree::ValueAccessor<U16Tree> Acc(d->Tree);
    for (int i = 0; i < Count; i++) {
        Acc.setValue(openvdb::Coord(Coords[3 * i], Coords[3 * i + 1], Coords[3 * i + 2]), Values[i]);
    }
}

uint64_t VdbGrid::AccessorGet(const int *Coords, int Count) const {
    openvdb::tree::ValueAccessor<const U16Tree> Acc(d->Tree);
    // The sum is 64 bits wide because a few tens of thousands of values near 65535 would already
    // overflow 32 bits; an int Count stays below 2^47.
    uint64_t Sum = 0;
    for (int i = 0; i < Count; i++) {
        Sum += Acc.getValue(openvdb::Coord(Coords[3 * i], Coords[3 * i + 1], Coords[3 * i + 2]));
    }
    return Sum;
}

void VdbGrid::AccessorSetBox(const std::array<int, 3> &Lo, const std::array<int, 3> &Hi) {
    openvdb::tree::ValueAccessor<U16Tree> Acc(d->Tree);
    for (int z = Lo[2]; z < Hi[2]; z++) {
        for (int y = Lo[1]; y < Hi[1]; y++) {
            for (int x = Lo[0]; x < Hi[0]; x++) {
                // The cast wraps modulo 65536, so a coordinate sum of 65536 stores 0 and a sum of
                // -1 stores 65535. Such a zero is still an active voxel.
                Acc.setValue(openvdb::Coord(x, y, z), uint16_t(x + y + z));
            }
        }
    }
}

uint64_t VdbGrid::AccessorGetBox(const std::array<int, 3> &Lo, const std::array<int, 3> &Hi) const {
    openvdb::tree::ValueAccessor<const U16Tree> Acc(d->Tree);
    uint64_t Sum = 0;
    for (int z = Lo[2]; z < Hi[2]; z++) {
        for (int y = Lo[1]; y < Hi[1]; y++) {
            for (int x = Lo[0]; x < Hi[0]; x++) {
                Sum += Acc.getValue(openvdb::Coord(x, y, z));
            }
        }
    }
    return Sum;
}

void VdbGrid::PrepareSampling() {
    openvdb::initialize();
    d->Float = openvdb::FloatGrid::create(0.0f);
    openvdb::FloatGrid::Accessor Acc = d->Float->getAccessor();
    for (auto it = d->Tree.cbeginValueOn(); it; ++it) {
        // Single voxels are copied one at a time, while a tile is filled as a box so that a large
        // uniform region costs one call and stays sparse.
        if (it.isVoxelValue()) {
            Acc.setValue(it.getCoord(), float(*it));
        } else {
            d->Float->tree().fill(it.getBoundingBox(), float(*it), true);
        }
    }
}

double VdbGrid::BoxSample(float x, float y, float z) const {
    float v = 0;
    // The result blends the eight voxels around the point. Halfway along x between voxels of 0 and
    // 100, with y and z whole, it is 50.
    openvdb::tools::BoxSampler::sample(d->Float->tree(), openvdb::Vec3R(x, y, z), v);
    return v;
}

double VdbGrid::GridSamplerSum(const float *Points, int Count) const {
    openvdb::FloatGrid::ConstAccessor Acc = d->Float->getConstAccessor();
    openvdb::tools::GridSampler<openvdb::FloatGrid::ConstAccessor, openvdb::tools::BoxSampler> Sampler(
        Acc, d->Float->transform());
    double Sum = 0;
    for (int i = 0; i < Count; i++) {
        // isSample takes index-space points, so the grid's transform is not applied to them.
        Sum += Sampler.isSample(openvdb::Vec3d(Points[3 * i], Points[3 * i + 1], Points[3 * i + 2]));
    }
    return Sum;
}

size_t VdbGrid::DeepCopyLeafCount() const {
    // This const method can still store the grid, because the constness of d does not extend to
    // the Impl it points to.
    if (!d->Grid) {
        // The grid wraps a copy of the tree once; the timed step is the deep copy alone.
        d->Grid = std::make_shared<U16Grid>(std::make_shared<U16Tree>(d->Tree));
    }
    const U16Grid::Ptr Copy = d->Grid->deepCopy();
    // Only leaves are counted; regions held as tiles add nothing.
    return Copy->tree().leafCount();
}

namespace {
// Both corners belong to the box: (0, 0, 0) to (7, 7, 7) is 8 voxels per axis.
openvdb::CoordBBox Box(const std::array<int, 3> &Lo, const std::array<int, 3> &Hi) {
    return openvdb::CoordBBox(openvdb::Coord(Lo[0], Lo[1], Lo[2]), openvdb::Coord(Hi[0], Hi[1], Hi[2]));
}
using DenseXYZ = openvdb::tools::Dense<uint16_t, openvdb::tools::LayoutXYZ>;
} // namespace

std::vector<uint16_t> VdbGrid::CopyToDense(const std::array<int, 3> &Lo, const std::array<int, 3> &Hi) const {
    DenseXYZ Dense(Box(Lo, Hi), uint16_t(0));
    openvdb::tools::copyToDense(d->Tree, Dense);
    // The values are copied out because Dense owns its array here and frees it on return.
    return std::vector<uint16_t>(Dense.data(), Dense.data() + Dense.valueCount());
}

void VdbGrid::CopyFromDense(const uint16_t *Values, const std::array<int, 3> &Lo, const std::array<int, 3> &Hi,
                            bool Prune) {
    // Given a pointer, Dense wraps the caller's array without owning it. The cast only satisfies
    // its constructor, since copyFromDense just reads the values.
    DenseXYZ Dense(Box(Lo, Hi), const_cast<uint16_t *>(Values));
    // Tolerance 0 means that only exact zeros count as background and come in as inactive voxels.
    openvdb::tools::copyFromDense(Dense, d->Tree, uint16_t(0));
    if (Prune) {
        openvdb::tools::prune(d->Tree);
    }
}

bool VdbGrid::WriteFile(const char *Path) const {
    openvdb::initialize();
    // Reading and writing look grid types up in a process-wide registry. This tree type is not
    // among those initialize() registers, and registering a type twice throws, hence the check.
    if (!U16Grid::isRegistered()) {
        U16Grid::registerGrid();
    }
    if (!d->Grid) {
        d->Grid = std::make_shared<U16Grid>(std::make_shared<U16Tree>(d->Tree));
    }
    try {
        openvdb::io::File File(Path);
        File.write(openvdb::GridCPtrVec{d->Grid});
        File.close();
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

size_t VdbGrid::ReadFile(const char *Path) {
    openvdb::initialize();
    if (!U16Grid::isRegistered()) {
        U16Grid::registerGrid();
    }
    try {
        openvdb::io::File File(Path);
        // Passing false turns delayed loading off, so voxel data is read in full now instead of on
        // first access.
        File.open(false);
        openvdb::GridPtrVecPtr Grids = File.getGrids();
        File.close();
        if (!Grids || Grids->empty()) {
            return 0;
        }
        // Only the first grid is looked at, and the cast gives null if its type differs. An answer
        // of 0 can thus also mean another grid type or a grid holding only tiles.
        const auto G = openvdb::gridPtrCast<U16Grid>((*Grids)[0]);
        return G ? G->tree().leafCount() : 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "VdbGrid::ReadFile: %s\n", e.what());
        return 0;
    }
}

std::string VdbGrid::WriteLeavesToStream(const std::vector<std::array<int, 3>> &Cells) const {
    openvdb::initialize();
    if (!U16Grid::isRegistered()) {
        U16Grid::registerGrid();
    }
    auto Part = std::make_shared<U16Tree>(uint16_t(0));
    for (const std::array<int, 3> &c : Cells) {
        // Cell (1, 0, 2) is looked up at voxel (8, 0, 16). Where the tree has a tile or nothing
        // there is no leaf, so the cell is skipped; a uniform cell filled by FromVolume is
        // therefore not sent.
        if (const auto *Leaf = d->Tree.probeConstLeaf(openvdb::Coord(8 * c[0], 8 * c[1], 8 * c[2]))) {
            // addLeaf takes ownership of the node, so Part needs its own copy while this tree
            // keeps the original.
            Part->addLeaf(new U16Tree::LeafNodeType(*Leaf));
        }
    }
    try {
        std::ostringstream Out(std::ios_base::binary);
        openvdb::io::Stream(Out).write(openvdb::GridCPtrVec{std::make_shared<U16Grid>(Part)});
        return Out.str();
    } catch (const std::exception &) {
        return std::string();
    }
}

// The grid type must already be registered in this process, which WriteLeavesToStream and
// WriteFile both do. Leaves outside the received set are left as they were.
size_t VdbGrid::ReadLeavesFromStream(const std::string &Bytes) {
    try {
        std::istringstream In(Bytes, std::ios_base::binary);
        openvdb::io::Stream Stream(In);
        openvdb::GridPtrVecPtr Grids = Stream.getGrids();
        if (!Grids || Grids->empty()) {
            return 0;
        }
        const auto G = openvdb::gridPtrCast<U16Grid>((*Grids)[0]);
        if (!G) {
            return 0;
        }
        size_t n = 0;
        for (auto Leaf = G->tree().cbeginLeaf(); Leaf; ++Leaf, ++n) {
            // The leaf is copied because the grid that was read still owns its leaves and frees
            // them on return.
            d->Tree.addLeaf(new U16Tree::LeafNodeType(*Leaf));
        }
        return n;
    } catch (const std::exception &) {
        return 0;
    }
}

void VdbGrid::FillBox(const std::array<int, 3> &Lo, const std::array<int, 3> &Hi, uint16_t v) {
    // The fill marks the voxels active whatever v is, so filling with 0 makes active zeros and
    // does not erase the box.
    d->Tree.fill(openvdb::CoordBBox(openvdb::Coord(Lo[0], Lo[1], Lo[2]), openvdb::Coord(Hi[0], Hi[1], Hi[2])), v, true);
}

namespace {
openvdb::FloatGrid::Ptr FloatCopy(const U16Tree &Tree) {
    openvdb::FloatGrid::Ptr F = openvdb::FloatGrid::create(0.0f);
    openvdb::FloatGrid::Accessor Acc = F->getAccessor();
    for (auto it = Tree.cbeginValueOn(); it; ++it) {
        if (it.isVoxelValue()) {
            Acc.setValue(it.getCoord(), float(*it));
        } else {
            F->tree().fill(it.getBoundingBox(), float(*it), true);
        }
    }
    return F;
}

// The triangles (a quad is two), or with Polygons the polygons (a quad is one).
size_t Mesh(const openvdb::FloatGrid &F, double Adaptivity = 0, bool Polygons = false) {
    std::vector<openvdb::Vec3s> Points;
    std::vector<openvdb::Vec3I> Tris;
    std::vector<openvdb::Vec4I> Quads;
    openvdb::tools::volumeToMesh(F, Points, Tris, Quads, 32767.5, Adaptivity, true);
    // For 10 triangles and 20 quads this is 50 triangles, or 30 with Polygons set.
    return Tris.size() + (Polygons ? 1 : 2) * Quads.size();
}
} // namespace

void VdbGrid::PrepareMeshing() {
    openvdb::initialize();
    // This is a snapshot, so edits to the tree need another call before they show in the counts.
    d->MeshWhole = FloatCopy(d->Tree);
}

void VdbGrid::PrepareClippedMeshing(const std::vector<std::array<int, 3>> &Cells) {
    openvdb::initialize();
    d->MeshClipped = openvdb::FloatGrid::create(0.0f);
    openvdb::FloatGrid::Accessor Out = d->MeshClipped->getAccessor();
    openvdb::tree::ValueAccessor<const U16Tree> In(d->Tree);
    for (const auto &c : Cells) {
        // Running to 8 inclusive adds the first sample layer of the next cell, without which a
        // surface between voxels 7 and 8 would be lost. Cell (1, 0, 0) copies x from 8 to 16.
        // Neighbouring cells write their shared layer twice with the same values.
        for (int z = 0; z <= 8; z++) {
            for (int y = 0; y <= 8; y++) {
                for (int x = 0; x <= 8; x++) {
                    const openvdb::Coord p(8 * c[0] + x, 8 * c[1] + y, 8 * c[2] + z);
                    const uint16_t v = In.getValue(p);
                    if (v != 0) {
                        Out.setValue(p, float(v));
                    }
                }
            }
        }
    }
}

size_t VdbGrid::MeshPrepared(bool Clipped) const {
    const openvdb::FloatGrid::Ptr &F = Clipped ? d->MeshClipped : d->MeshWhole;
    return F ? Mesh(*F) : 0;
}

size_t VdbGrid::MeshPreparedAdaptive(double Adaptivity) const {
    return d->MeshWhole ? Mesh(*d->MeshWhole, Adaptivity, true) : 0;
}
