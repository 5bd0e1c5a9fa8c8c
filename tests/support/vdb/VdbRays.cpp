#include "tests/support/vdb/VdbRays.h"

#include "app/MC/VolumeObject.h"

#include <openvdb/openvdb.h>
#include <openvdb/math/Ray.h>
#include <openvdb/tools/RayIntersector.h>
#include <openvdb/tools/SignedFloodFill.h>

#include <cmath>
#include <exception>

using Intersector = openvdb::tools::LevelSetRayIntersector<openvdb::FloatGrid>;
using Ray = Intersector::RayType;

struct VdbRayLevelSet::Impl {
    openvdb::FloatGrid::Ptr Grid;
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
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        const VolumeCell *Cell = r->value;
        const int bx = int(r->key.V1) * 8, by = int(r->key.V2) * 8, bz = int(r->key.V3) * 8;
        for (int k = 0; k < 8; k++) {
            for (int j = 0; j < 8; j++) {
                for (int i = 0; i < 8; i++) {
                    const float v = Cell->Vox != nullptr ? Cell->Vox[VolumeCell::Index(i, j, k)] : Cell->Uniform;
                    const float Phi = (32767.5f - v) * 4.0f / 65535.0f;
                    if (std::fabs(Phi) < HalfWidth) {
                        Acc.setValue(openvdb::Coord(bx + i, by + j, bz + k), Phi);
                    }
                }
            }
        }
    }
    openvdb::tools::signedFloodFill(d->Grid->tree());
    try {
        d->Lsri = std::make_unique<Intersector>(*d->Grid);
    } catch (const std::exception &) {
        d->Lsri.reset();
    }
}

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
