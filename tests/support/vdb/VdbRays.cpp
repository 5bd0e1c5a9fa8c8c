/*
 * Turns a voxel object's 16-bit density samples into OpenVDB grids and answers ray and occlusion
 * queries from them. Rays need FromVolume first and occlusion needs PrepareDensity; the two grids
 * are independent, and a query made before its grid exists returns false or zero. Both builders
 * visit the samples through the same cell walk, and a later change to the object shows only after
 * building again.
 */
#include "tests/support/vdb/VdbRays.h"

#include "app/MC/voxel/VolumeObject.h"

#include <openvdb/openvdb.h>
#include <openvdb/math/Ray.h>
#include <openvdb/tools/Interpolation.h>
#include <openvdb/tools/RayIntersector.h>
#include <openvdb/tools/SignedFloodFill.h>

#include <algorithm>
#include <cmath>
#include <exception>

using Intersector = openvdb::tools::LevelSetRayIntersector<openvdb::FloatGrid>;
using Ray = Intersector::RayType;

namespace {
// Calls F(coordinate, value) for the 8^3 samples of every cell the object holds.
template <class F> void ForEachSample(VolumeObject &o, F &&Fn) {
    // A cell's key times 8 is its first sample: key (1, 0, 2) covers x 8..15, y 0..7, z 16..23. A
    // cell without a sample array gives its uniform value 512 times.
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        const VolumeCell *Cell = r->value;
        const int bx = int(r->key.V1) * 8, by = int(r->key.V2) * 8, bz = int(r->key.V3) * 8;
        for (int k = 0; k < 8; k++) {
            for (int j = 0; j < 8; j++) {
                for (int i = 0; i < 8; i++) {
                    Fn(openvdb::Coord(bx + i, by + j, bz + k),
                       Cell->Vox != nullptr ? float(Cell->Vox[VolumeCell::Index(i, j, k)]) : float(Cell->Uniform));
                }
            }
        }
    }
}
} // namespace

// The intersector refers to Grid, so it is declared after it and destroyed first.
struct VdbRayLevelSet::Impl {
    openvdb::FloatGrid::Ptr Grid, Density;
    std::unique_ptr<Intersector> Lsri;
};

VdbRayLevelSet::VdbRayLevelSet() : d(std::make_unique<Impl>()) {}
VdbRayLevelSet::~VdbRayLevelSet() = default;

void VdbRayLevelSet::FromVolume(VolumeObject &o) {
    constexpr float HalfWidth = 2.0f;
    d->Lsri.reset();
    d->Grid = openvdb::FloatGrid::create(HalfWidth);
    d->Grid->setGridClass(openvdb::GRID_LEVEL_SET);
    auto Acc = d->Grid->getAccessor();
    ForEachSample(o, [&](const openvdb::Coord &xyz, float v) {
        // Full density 65535 gives -2 and 0 gives +2, both outside the strict test and left unset;
        // 49151 gives about -1 and is stored.
        const float Phi = (32767.5f - v) * 4.0f / 65535.0f;
        if (std::fabs(Phi) < HalfWidth) {
            Acc.setValue(xyz, Phi);
        }
    });
    // Unset voxels still hold the background +2, even deep inside; this gives those enclosed by
    // negative values -2.
    openvdb::tools::signedFloodFill(d->Grid->tree());
    try {
        // The constructor throws on an empty grid, as when no sample lies on the ramp; every ray
        // then misses.
        d->Lsri = std::make_unique<Intersector>(*d->Grid);
    } catch (const std::exception &) {
        d->Lsri.reset();
    }
}

// Hit is written only when true is returned.
bool VdbRayLevelSet::Intersect(const float O[3], const float D[3], float Hit[3]) const {
    if (!d->Lsri) {
        return false;
    }
    const Ray R(openvdb::Vec3R(O[0], O[1], O[2]), openvdb::Vec3R(D[0], D[1], D[2]));
    openvdb::Vec3R xyz;
    if (!d->Lsri->intersectsIS(R, xyz)) {
        return false;
    }
    for (int a = 0; a < 3; a++) {
        Hit[a] = float(xyz[a]);
    }
    return true;
}

int VdbRayLevelSet::IntersectMany(const float *O, const float *D, int Count) const {
    if (!d->Lsri) {
        return 0;
    }
    int Hits = 0;
    openvdb::Vec3R xyz;
    for (int i = 0; i < Count; i++) {
        const Ray R(openvdb::Vec3R(O[3 * i], O[3 * i + 1], O[3 * i + 2]),
                    openvdb::Vec3R(D[3 * i], D[3 * i + 1], D[3 * i + 2]));
        Hits += d->Lsri->intersectsIS(R, xyz) ? 1 : 0;
    }
    return Hits;
}

void VdbRayLevelSet::PrepareDensity(VolumeObject &o) {
    d->Density = openvdb::FloatGrid::create(0.0f);
    auto Acc = d->Density->getAccessor();
    ForEachSample(o, [&](const openvdb::Coord &xyz, float v) {
        // Zeros already read as the background, so skipping them keeps the tree sparse.
        if (v != 0) {
            Acc.setValue(xyz, v);
        }
    });
}

double VdbRayLevelSet::Occlusion(const float *Points, int Count, const float *Offsets, float r) const {
    if (!d->Density) {
        return 0;
    }
    openvdb::FloatGrid::ConstAccessor Acc = d->Density->getConstAccessor();
    double Sum = 0;
    for (int i = 0; i < Count; i++) {
        const float *p = Points + 3 * i;
        float C = 0;
        openvdb::tools::BoxSampler::sample(Acc, openvdb::Vec3R(p[0], p[1], p[2]), C);
        float s = 0;
        for (int k = 0; k < 128; k++) {
            const float *q = Offsets + 3 * k;
            float V = 0;
            openvdb::tools::BoxSampler::sample(Acc, openvdb::Vec3R(p[0] + r * q[0], p[1] + r * q[1], p[2] + r * q[2]), V);
            // Equal densities add 0.5; an offset sample lower by 8192, an eighth of the range,
            // already reaches 1, and one higher by as much reaches 0.
            s += std::clamp(0.5f + 4.0f * (C - V) / 65535.0f, 0.0f, 1.0f);
        }
        Sum += s / 128.0f;
    }
    return Sum;
}
