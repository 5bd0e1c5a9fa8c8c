// The field shapes held against OpenVDB's level sets on the same spheres: volume and area of
// written spheres, inside/outside and surfaces of unions, carves and intersections, and the
// resolution doubling against resampling onto half the voxel size.
#include "app/MC/voxel/DensityDoubling.h"
#include "app/MC/voxel/FieldShapes.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/tools/SurfaceModificator.h"
#include "tests/app/MC/MeshDistance.h"
#include "tests/support/vdb/VdbGrid.h"
#include "tests/support/vdb/VdbLevelSet.h"
#include "tests/app/MC/VoxelTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using comms::cVec3;
using SM = SurfaceModificator;

namespace {
// The test spheres: a ramp of vWidth voxels across the surface.
cVec3 vCentre(0, 0, 0);
// These stand in for arguments of RampSphere, which receives only a point. They must hold the
// right sphere before any shape is written; vCentre and vRadius are set by WriteSphere, while
// vWidth is left to each test.
float vRadius = 10, vWidth = 6;
// The value is 0.5 on the sphere, rises inward and falls outward by 1/vWidth per voxel. With
// radius 10 and width 6 it reaches 1 at distance 7 and 0 at distance 13, and it is not clamped
// beyond those.
float RampSphere(const cVec3 &p) { return 0.5f + (vRadius - (p - vCentre).Length()) / vWidth; }

// Holds the two static brush radii of SurfaceModificator at r for one scope and puts the old
// values back on exit, so one shape's radius does not leak into later writes.
struct VdbBrush {
    explicit VdbBrush(float r) : Radius(SM::Radius), PrevR(SM::PrevR) { SM::Radius = SM::PrevR = r; }
    ~VdbBrush() {
        SM::Radius = Radius;
        SM::PrevR = PrevR;
    }
    float Radius, PrevR;
};

// The brush and the sphere variables must be set before CreateFuncShape, because RampSphere reads
// them while the shape is being written. Mode picks the boolean: 0 adds, 1 carves, 2 intersects.
void WriteSphere(VolumeObject &o, const cVec3 &c, float r, int Mode) {
    VdbBrush b(r);
    vCentre = c;
    vRadius = r;
    o.CreateFuncShape(RampSphere, c, {c, c}, Mode, false, false, false);
}

std::array<float, 3> A3(const cVec3 &v) { return {v.x, v.y, v.z}; }

// The distances both ways between two surfaces.
float SurfaceGap(const VdbMesh &a, const VdbMesh &b) {
    // Both directions are needed. If one surface covered just half of the other, its own points
    // would all lie close, and only the way back would show the missing half.
    return std::max(FarthestFromSurface(a.Points, b.Points, b.Triangles), FarthestFromSurface(b.Points, a.Points, a.Triangles));
}
} // namespace

TEST(FieldShapesVdb, SphereVolumeAndAreaMatchTheLevelSetSphere) {
    for (float r : {10.0f, 40.0f, 100.0f}) {
        VolumeObject o;
        const cVec3 c(0.3f, -0.2f, 0.1f);
        vWidth = 6;
        WriteSphere(o, c, r, 0);
        VdbLevelSet Ours, Ref;
        Ours.FromDensity(o, vWidth);
        Ref.MakeSphere(r, A3(c), 3);
        // Relative errors: a ratio of 1.004 gives 0.004, so the same bound of 0.01 means one
        // percent at each radius.
        const double dv = Ours.Volume() / Ref.Volume() - 1, da = Ours.Area() / Ref.Area() - 1;
        RecordProperty("volume_error_r" + std::to_string(int(r)), std::to_string(dv));
        RecordProperty("area_error_r" + std::to_string(int(r)), std::to_string(da));
        // Radius 10 is only recorded as a property of the test result; the one percent bound is
        // applied to radii 40 and 100.
        if (r >= 40) {
            EXPECT_LT(std::fabs(dv), 0.01) << "radius " << r;
            EXPECT_LT(std::fabs(da), 0.01) << "radius " << r;
        }
    }
}

TEST(FieldShapesVdb, BooleansOfTwoSpheresMatchTheLevelSetBooleans) {
    // The centres lie about 22.4 apart, less than 20 + 16 and more than 20 - 16, so the spheres
    // cross. Union, carve and intersection then each give a different, non-empty body.
    const cVec3 ca(0.3f, 0.2f, 0.1f), cb(22.4f, 3.1f, -2.2f);
    const float ra = 20, rb = 16;
    struct Row {
        int Mode;
        const char *Name;
    } Rows[] = {{0, "union"}, {1, "carve"}, {2, "intersect"}};
    for (const Row &w : Rows) {
        VolumeObject o;
        vWidth = 6;
        WriteSphere(o, ca, ra, 0);
        DropBackups(o);
        WriteSphere(o, cb, rb, w.Mode);
        VdbLevelSet a, b;
        a.MakeSphere(ra, A3(ca), 3);
        b.MakeSphere(rb, A3(cb), 3);
        // The level set operations change a in place, so from here on a holds the reference result
        // and b is no longer needed.
        if (w.Mode == 0) {
            a.Union(b);
        } else if (w.Mode == 1) {
            a.Difference(b);
        } else {
            a.Intersection(b);
        }
        int Compared = 0, Disagree = 0;
        VOCellCash Cache;
        // The box reaches past both spheres, whose largest x is 22.4 + 16 = 38.4. It holds 53 x 53
        // x 71 = 199,439 points.
        for (int z = -26; z <= 26; z++) {
            for (int y = -26; y <= 26; y++) {
                for (int x = -26; x <= 44; x++) {
                    const cVec3 p{float(x), float(y), float(z)};
                    const float da = (p - ca).Length() - ra, db = (p - cb).Length() - rb;
                    // Points within one voxel of either sphere are left out, since small rounding
                    // differences there could put them on different sides. What remains must agree
                    // without exception.
                    if (std::fabs(da) <= 1 || std::fabs(db) <= 1) {
                        continue;
                    }
                    Compared++;
                    // The two conventions run opposite ways: a density of at least 0x8000, half of
                    // the 16-bit range, counts as inside, while a level set is negative inside.
                    const bool OursIn = o.GetPreciseValue(x, y, z, Cache, false) >= 0x8000;
                    Disagree += OursIn != (a.Value(x, y, z) < 0);
                }
            }
        }
        // Keeps the zero mismatches below from being met by a loop that skipped nearly everything.
        EXPECT_GT(Compared, 100000) << w.Name;
        EXPECT_EQ(Disagree, 0) << w.Name;
        VdbGrid g;
        g.FromVolume(o);
        const VdbMesh Ours = g.ToMesh(), Ref = a.ToMesh();
        ASSERT_FALSE(Ours.Triangles.empty()) << w.Name;
        EXPECT_LT(SurfaceGap(Ours, Ref), 0.5f) << w.Name;
    }
}

TEST(FieldShapesVdb, DoubledSphereMatchesTheResampledLevelSet) {
    VolumeObject o;
    const cVec3 c(0.3f, -0.2f, 0.1f);
    const float r = 20;
    vWidth = float(o.BorderWidth);
    WriteSphere(o, c, r, 0);
    DropBackups(o);
    // The doubling: every cell's content becomes the copy of a fresh cell, the children are
    // made, and the kernel fills the children of every parent with samples.
    VoxCellList All, WithSamples;
    {
        // The keys are copied out first, so the table is not being walked while cells are moved
        // out of it.
        hash_context h;
        while (auto *e = o.Cells.next_key(h)) {
            All.Add(e->key);
        }
    }
    for (int i = 0; i < All.Count(); i++) {
        const VolumeCell *Moved = o.MoveToBackup(int(All[i].V1), int(All[i].V2), int(All[i].V3));
        if (Moved != nullptr && Moved->Vox != nullptr) {
            WithSamples.Add(All[i]);
        }
    }
    // This needs a loop of its own after all the moves. Children reuse parent coordinates: the
    // child of (0, 0, 0) with k = 1 is (1, 0, 0), which may itself be a parent.
    for (int i = 0; i < All.Count(); i++) {
        const int x = int(All[i].V1), y = int(All[i].V2), z = int(All[i].V3);
        const VolumeCell *P = o.GetBackup(x, y, z);
        // The bits of k are the child's offsets in x, y and z: k = 5 gives (1, 0, 1), so parent
        // (-3, 0, 0) gets the child (-5, 0, 1).
        for (int k = 0; k < 8; k++) {
            VolumeCell *Kid = o.GetCell(2 * x + (k & 1), 2 * y + ((k >> 1) & 1), 2 * z + ((k >> 2) & 1), true, true, false);
            ASSERT_NE(Kid, nullptr);
            Kid->Side = P->Side;
            // A parent without samples is not in WithSamples, so its children take its uniform
            // value here. The low three flag bits are cleared and the lower two copied: child
            // flags 0x0F with parent flags 0x06 become 0x0A.
            if (P->Vox == nullptr) {
                Kid->Uniform = P->Uniform;
                Kid->Flags = uint8_t((Kid->Flags & ~7) | (P->Flags & 3));
            }
        }
    }
    SetupAvTypes();
    o.Perform_MT_Operation(WithSamples, &VolumeObject::AsCellOp<&VolumeObject::GrowDensityInCell2>);

    VdbLevelSet Ref;
    Ref.MakeSphere(r, A3(c), 3);
    Ref.Resample(0.5f);
    VdbMesh Fine = Ref.ToMesh();
    for (auto &p : Fine.Points) {
        for (float &v : p) {
            v *= 2; // into fine voxels
        }
    }
    VdbGrid g;
    g.FromVolume(o);
    const VdbMesh Ours = g.ToMesh();
    ASSERT_FALSE(Ours.Triangles.empty());
    // The bound is in fine voxels, so one unit is half a voxel of the sphere before doubling.
    EXPECT_LT(SurfaceGap(Ours, Fine), 1.0f);
}
