// The volume brushes held against OpenVDB's level sets: a capsule against the union of spheres
// swept along its segment, a tapered capsule's volume against the analytic one, and a mirrored
// carve through a box against the box minus both mirrored capsules.
#include "app/MC/voxel/VolumeBrushes.h"
#include "app/tools/BasicPenShape.h"
#include "tests/app/MC/BrushScene.h"
#include "tests/support/vdb/VdbLevelSet.h"
#include "tests/app/MC/VoxelTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using comms::cVec3;

namespace {

std::array<float, 3> V3(const cVec3 &v) { return {v.x, v.y, v.z}; }

// The union of level-set spheres of radius R centred along a to b at quarter-voxel steps.
void SweptSpheres(VdbLevelSet &Out, const cVec3 &a, const cVec3 &b, float R) {
    const int Steps = std::max(1, int(std::ceil((b - a).Length() / 0.25f)));
    Out.MakeSphere(R, V3(a), 3);
    for (int i = 1; i <= Steps; i++) {
        VdbLevelSet s;
        s.MakeSphere(R, V3(a + (b - a) * (float(i) / float(Steps))), 3);
        Out.Union(s);
    }
}

// The signed distance to the tapered capsule of the brushes (radius linear in the parameter of
// the nearest axis point).
float CapsuleDistance(const cVec3 &p, const cVec3 &a, const cVec3 &b, float R1, float R2) {
    const cVec3 d = b - a;
    const float L = d.Length();
    const float t = std::clamp(cVec3::Dot(p - a, d) / (L * L), 0.0f, 1.0f);
    return (p - (a + d * t)).Length() - (R1 + t * (R2 - R1));
}

// The box [Lo, Hi] as a level set.
void BoxLevelSet(VdbLevelSet &Out, const cVec3 &Lo, const cVec3 &Hi) { Out.MakeBox({Lo.x, Lo.y, Lo.z}, {Hi.x, Hi.y, Hi.z}, 3); }

} // namespace

TEST(VolumeBrushesVdb, CapsuleMatchesTheSweptSpheres) {
    BrushScene Scene;
    const cVec3 a(0.3f, -0.2f, 0.1f), b = a + cVec3(60, 0, 0);
    const float R = 20;
    VolumeObject o;
    o.CreateSphereSegment(a, b, R, R, 0, false);
    VdbLevelSet Ours, Ref;
    Ours.FromDensity(o, float(o.BorderWidth));
    SweptSpheres(Ref, a, b, R);
    const double dv = Ours.Volume() / Ref.Volume() - 1;
    RecordProperty("volume_error", std::to_string(dv));
    EXPECT_LT(std::fabs(dv), 0.01);
    int Compared = 0, Disagree = 0;
    VOCellCash Cache;
    for (int z = -23; z <= 23; z++) {
        for (int y = -23; y <= 23; y++) {
            for (int x = -23; x <= 84; x++) {
                const cVec3 p{float(x), float(y), float(z)};
                const float Vdb = Ref.Value(x, y, z);
                if (std::fabs(CapsuleDistance(p, a, b, R, R)) <= 1 || std::fabs(Vdb) <= 1) {
                    continue;
                }
                Compared++;
                Disagree += (o.GetPreciseValue(x, y, z, Cache, false) >= 0x8000) != (Vdb < 0);
            }
        }
    }
    EXPECT_GT(Compared, 200000);
    EXPECT_EQ(Disagree, 0);
}

TEST(VolumeBrushesVdb, TaperedCapsuleHasTheFrustumAndCapsVolume) {
    BrushScene Scene;
    const cVec3 a(0.3f, -0.2f, 0.1f), b = a + cVec3(60, 0, 0);
    const float R1 = 10, R2 = 20, L = 60;
    VolumeObject o;
    o.CreateSphereSegment(a, b, R1, R2, 0, false);
    VdbLevelSet Ours;
    Ours.FromDensity(o, float(o.BorderWidth));
    const double Pi = std::numbers::pi;
    const double Want = Pi * L * (R1 * R1 + R1 * R2 + R2 * R2) / 3 + 2 * Pi * (R1 * R1 * R1 + R2 * R2 * R2) / 3;
    const double dv = Ours.Volume() / Want - 1;
    RecordProperty("volume_error", std::to_string(dv));
    EXPECT_LT(std::fabs(dv), 0.01);
}

TEST(VolumeBrushesVdb, MirroredCarveMatchesTheBoxMinusBothCapsules) {
    BrushScene Scene(1);
    SpherePen Dome;
    GeneralPen::CurrentShapePtr = &Dome;
    // The box's samples fill x -40 .. 39, y -24 .. 23, z -32 .. -1: its top face lies at -0.5.
    VolumeObject o;
    for (int z = -4; z <= -1; z++) {
        for (int y = -3; y <= 2; y++) {
            for (int x = -5; x <= 4; x++) {
                VolumeCell *c = o.GetCell(x, y, z, true, false, false);
                c->Uniform = 65535;
                c->Flags = 2;
            }
        }
    }
    CurVObj = &o;
    // A groove along the top, the normal pointing into the solid; mirrored across x = 0.
    const cVec3 a(14, 0.2f, 0), b(30, 0.2f, 0), n(0, 0, -1);
    const float R = 10;
    o.CreateSegmentSymm(a, n, 1, b, n, 1, R, R, 0, true, false, false);
    VdbLevelSet Ref, A, B;
    BoxLevelSet(Ref, cVec3(-40.5f, -24.5f, -32.5f), cVec3(39.5f, 23.5f, -0.5f));
    SweptSpheres(A, a, b, R);
    SweptSpheres(B, cVec3(-a.x, a.y, a.z), cVec3(-b.x, b.y, b.z), R);
    Ref.Difference(A);
    Ref.Difference(B);
    int Compared = 0, Disagree = 0, Carved = 0, MirrorGap = 0;
    VOCellCash Cache;
    for (int z = -31; z <= 2; z++) {
        for (int y = -23; y <= 22; y++) {
            for (int x = -39; x <= 38; x++) {
                const float Vdb = Ref.Value(x, y, z);
                const int v = o.GetPreciseValue(x, y, z, Cache, false);
                // Cell-border samples have a copy in each neighbour, which a flood may reach on
                // one side only: the mirror is compared on samples that lie in one cell.
                if ((x & 7) != 0) {
                    MirrorGap = std::max(MirrorGap, std::abs(v - o.GetPreciseValue(-x, y, z, Cache, false)));
                }
                if (std::fabs(Vdb) <= 1 || z >= -2) {
                    continue; // near a surface, or the box's top face
                }
                Compared++;
                Carved += v < 0x8000;
                Disagree += (v >= 0x8000) != (Vdb < 0);
            }
        }
    }
    RecordProperty("mirror_gap", std::to_string(MirrorGap));
    EXPECT_GT(Compared, 50000);
    EXPECT_GT(Carved, 1000);
    EXPECT_EQ(Disagree, 0);
    EXPECT_EQ(MirrorGap, 0) << "the samples are mirror-equal across x = 0";
}
