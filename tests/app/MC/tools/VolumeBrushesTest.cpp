// The volume brushes: golden values of the field functions, falloffs and the point search,
// the fast reciprocal square root, and the operations' stroke cases (capsules, spots per
// mirror, normals far apart, growth within one undo step, hiding by transfer, the mirrored
// plane and calls without radius).
#include "app/MC/voxel/FastInvSqrt.h"
#include "app/MC/voxel/VolumeBrushes.h"
#include "app/tools/BasicPenShape.h"
#include "tests/app/MC/BrushScene.h"
#include "tests/app/MC/VoxelTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using comms::cVec2;
using comms::cVec3;
using GP = GeneralPen;

namespace {

// The straight segment (0, 0, 0) to (L, 0, 0), normal +Z, brush plane X/Y, ramps of Border.
void SetStraightSegment(float L, float R1, float R2, float Aspect, float Border) {
    // These globals are what the field functions read, so a test can evaluate a field at one point
    // without running a stroke. The direction is a unit vector and the length is kept apart from
    // it.
    vo_SegPos1 = cVec3(0, 0, 0);
    vo_SegDir = cVec3(1, 0, 0);
    vo_SegL = L;
    vo_SegR1 = R1;
    // The second radius is stored as a difference: R(t) = R1 + t * vo_SegR21, so radii 5 and 10
    // give 7.5 halfway.
    vo_SegR21 = R2 - R1;
    vo_SegN1 = cVec3(0, 0, 1);
    // A zero change of normal keeps +Z along the whole segment.
    vo_SegDN = cVec3(0, 0, 0);
    vo_T = cVec3(1, 0, 0);
    vo_B = cVec3(0, 1, 0);
    vo_Aspect1 = Aspect;
    vo_AspectD = 0;
    vo_Sub = 0;
    vo_SegBorder = vo_Border = Border;
    vo_PlaneLimit = false;
}

// A shape whose profile rises outward: never simple.
class RisingShape : public BasicPenShape {
public:
    float GetWeight(float x, float, float) override { return x; }
};

// The signed height over the plane z = 0, which lets a test choose the distance directly through
// p.z.
float DistAlongZ(const cVec3 &p) { return p.z; }

// A filled block of cells [lo, hi] (cell coordinates), without undo copies.
void FillCells(VolumeObject &o, int lo, int hi) {
    // A cell spans 8 samples per axis, so cells -4 .. 3 fill the samples -32 .. 31.
    for (int z = lo; z <= hi; z++) {
        for (int y = lo; y <= hi; y++) {
            for (int x = lo; x <= hi; x++) {
                VolumeCell *c = o.GetCell(x, y, z, true, false, false);
                c->Uniform = 65535;
                c->Flags = 2;
            }
        }
    }
}

} // namespace

TEST(FastInvSqrt, WithinAFifthOfAPercentOverTwelveDecades) {
    float Worst = 0;
    // Stepping the exponent rather than q gives every decade the same thousand samples, so small
    // values are tested as densely as large ones.
    for (double e = -6; e <= 6; e += 0.001) {
        const float q = float(std::pow(10.0, e));
        // The product is 1 for an exact root, so its distance from 1 is the relative error,
        // comparable over all magnitudes.
        Worst = std::max(Worst, std::fabs(FastInvSqrt(q) * std::sqrt(q) - 1.0f));
    }
    EXPECT_LT(Worst, 0.002f);
    cVec3 Zero(0, 0, 0);
    // The inverse root of zero is not finite; a NaN from multiplying by it would fail the
    // comparison below.
    FastNormalize(Zero);
    EXPECT_EQ(Zero.LengthSq(), 0.0f) << "a zero vector stays zero";
    EXPECT_EQ(FastLength(Zero), 0.0f);
    // The tolerance is the same fifth of a percent: 0.002 x 5 = 0.01.
    EXPECT_NEAR(FastLength(cVec3(3, 4, 0)), 5.0f, 0.01f);
}

TEST(FieldFunctions, GoldenValues) {
    BrushScene Scene;
    struct Row {
        const char *Why;
        float (*Eval)();
        float Want, Tol;
    } Rows[] = {
        {"capsule: on the axis inside the start sphere", [] {
             // The point lies 2 from the start and 3 inside the radius 5, so the value is 0.5 + 3
             // / 4 = 1.25; the field itself is not clamped to 1.
             SetStraightSegment(20, 5, 10, 1, 4);
             return GetSphereSegValue(cVec3(-2, 0, 0));
         }, 1.25f, 0.01f},
        {"capsule: R(t) from the axis is the surface", [] {
             // Halfway along, t = 10 / 20 and the radius is 7.5, exactly the point's distance from
             // the axis.
             SetStraightSegment(20, 5, 10, 1, 4);
             return GetSphereSegValue(cVec3(10, 0, 7.5f));
         }, 0.5f, 0.004f},
        {"segment: outside the footprint nothing", [] {
             SetStraightSegment(10, 4, 4, 0.25f, 4);
             return GetSegValue(cVec3(5, 4.5f, 0));
         }, 0.0f, 0.0f},
        {"segment: falloff 0 takes the full profile", [] {
             // y = 2 against radius 4 gives rho2 = 0.25. The sum is 0.5 + 3.9 x 0.25 / 4 = 0.744:
             // height times aspect over border.
             SetStraightSegment(10, 4, 4, 0.25f, 4);
             GP::Falloff = 0;
             return GetSegValue(cVec3(5, 2, 0)); // rho2 0.25: a = 4 - 0.1, G = a / 4
         }, 0.5f + 3.9f * 0.25f / 4, 0.002f},
        {"segment: falloff 0.5 raises (1 - rho2) to 2", [] {
             // The profile shrinks to 4 x 0.5625 = 2.25, so the value falls from 0.744 to about
             // 0.634 at the same point.
             SetStraightSegment(10, 4, 4, 0.25f, 4);
             GP::Falloff = 0.5f;
             const float v = GetSegValue(cVec3(5, 2, 0)); // h = 4 x 0.75^2
             // Falloff is global and would carry over into the later rows, so it is put back
             // before returning.
             GP::Falloff = 0;
             return v;
         }, 0.5f + (4 * 0.5625f - 0.1f) * 0.25f / 4, 0.002f},
        {"modulator without material, stencil or texture", [] { return GetScreenModulator(cVec3(3, 1, 2), nullptr, false); },
         1.0f, 0.0f},
        {"sharp modulator clamps 2 to 1", [] { return GetScreenModulator(cVec3(3, 1, 2), nullptr, true); }, 1.0f, 0.0f},
        {"sharp modulator of a projected point", [] { return GetScreenModulator2(cVec3(3, 1, 2), nullptr, true); }, 1.0f,
         0.0f},
        {"plane: value at the centre", [] {
             // This row also sets up the plane rows after it, which reuse its centre, radius 100
             // and normal. A point 100 away in the plane already counts as outside.
             vo_SphereCenter = cVec3(1, 2, 3);
             vo_SphereRadius2 = 10000;
             vo_Normal = cVec3(1, 0, 0);
             return GetPlaneValue(cVec3(1, 2, 3)).x;
         }, 0.5f, 0.0f},
        {"plane: weight at the centre", [] { return GetPlaneValue(vo_SphereCenter).y; }, 1.0f, 0.0f},
        {"plane: one voxel along the normal", [] { return GetPlaneValue(vo_SphereCenter + cVec3(1, 0, 0)).x; }, 0.25f, 0.0f},
        {"plane: its weight there", [] { return GetPlaneValue(vo_SphereCenter + cVec3(1, 0, 0)).y; }, 1.0f, 0.0003f},
        {"plane: beyond the sphere nothing", [] { return GetPlaneValue(vo_SphereCenter + cVec3(0, 100, 0)).x; }, 0.0f, 0.0f},
        {"TransformFalloff2 with falloff 0.5: (1 - x)^2", [] {
             GP::Falloff = 0.5f;
             const float v = TransformFalloff2(0.5f);
             GP::Falloff = 0;
             return v;
         }, 0.25f, 1e-6f},
        {"TransformFalloff2 beyond 1", [] {
             // Squaring alone would give (1 - 1.5)^2 = 0.25 here, so the function has to cut off
             // beyond 1 by itself.
             GP::Falloff = 0.5f;
             const float v = TransformFalloff2(1.5f);
             GP::Falloff = 0;
             return v;
         }, 0.0f, 0.0f},
        {"getK at 0", [] { return getK(0); }, 0.75f, 1e-6f},
        {"getK at 0.1", [] { return getK(0.1f); }, 0.75f * std::exp(-5.0f), 1e-6f},
        {"getK above 0.2", [] { return getK(0.21f); }, 0.0f, 0.0f},
        {"FTrim at 0.5", [] { return FTrim(0.5f); }, 0.5f, 1e-6f},
        {"FTrim below its step", [] { return FTrim(-0.3f); }, 0.0f, 0.0f},
        {"FTrim above its step", [] { return FTrim(1.3f); }, 1.0f, 0.0f},
        {"FTrim at 0.75", [] { return FTrim(0.75f); }, (std::sin(0.5f) + 1) / 2, 1e-6f},
    };
    // The rows have to run in table order, because some rely on globals set by an earlier one.
    for (const Row &r : Rows) {
        EXPECT_NEAR(r.Eval(), r.Want, r.Tol) << r.Why;
    }
}

TEST(FieldFunctions, ZeroRadiiGiveNoDensity) {
    BrushScene Scene;
    SetStraightSegment(10, 0, 0, 1, 4);
    vo_SphereCenter = cVec3(0, 0, 0);
    vo_SphereRadius2 = 0;
    // This yields infinity and has to follow SetStraightSegment, which writes the same global.
    // Zero radii and an endless border may upset the arithmetic, so the test looks at the
    // converted samples, where the result must still be empty.
    vo_Border = 4.0f / 0.0f;
    for (const cVec3 &p : {cVec3(0, 0, 0), cVec3(5, 0, 0), cVec3(5, 1, 0), cVec3(-1, 0, 2)}) {
        EXPECT_EQ(FieldToSample(GetSegValue(p)), 0) << p.x << " " << p.y << " " << p.z;
        EXPECT_EQ(FieldToSample(GetSegValueDbl(p)), 0) << p.x << " " << p.y << " " << p.z;
        EXPECT_EQ(FieldToSample(GetSphereValue(p)), 0) << p.x << " " << p.y << " " << p.z;
    }
}

TEST(FieldFunctions, BackPlaneKeepsThePositiveSideBelowTheSurface) {
    BrushScene Scene;
    // The plane fields ask for the surface distance through this function pointer; with the
    // replacement, z is that distance.
    cVoxelTool_Services::GetSSDist = DistAlongZ;
    vo_Thickness = 3;
    vo_Mod = -1;
    vo_BordScale = 1;
    vo_xCoef = 0.5f;
    vo_yCoef = 0.5f;
    float (*const Fields[])(const cVec3 &) = {PaintSimplePlane, PaintConePlane, PaintRoundedPlane};
    for (auto *f : Fields) {
        vo_EnableBackPlane = true;
        // Steps of a quarter are exact in binary, so the loop really reaches d = 8.
        for (float d = 0.25f; d <= 8; d += 0.25f) {
            EXPECT_LT(f(cVec3(1, 2, d)), 0.5f) << "d " << d;
        }
        EXPECT_EQ(f(cVec3(1, 2, 0)), 0.5f) << "on the plane the slab's edge";
        vo_EnableBackPlane = false;
        // The contrast shows that the back plane, and not a thin slab, caused the low values
        // above.
        EXPECT_GT(f(cVec3(1, 2, 0.5f)), 0.5f) << "without it the slab reaches above the plane";
    }
}

TEST(FieldFunctions, FindNZWeightMovesIntoTheSelectionOrGivesUp) {
    BrushScene Scene;
    const cVec3 Start(4, 5, 6), n(0, 0, 1);
    // Full weight everywhere: the first try lands within 3 voxels in the tangent plane.
    cVec3 p = Start;
    // The search may shift p by up to 3 along each of two tangents, hence the bound of 3 x
    // sqrt(2), about 4.24. With the normal along Z, the height has to stay.
    FindNZWeight(p, n);
    EXPECT_LE((p - Start).Length(), 3.0f * std::sqrt(2.0f) + 1e-3f);
    EXPECT_NEAR(p.z, Start.z, 1e-4f);
    // An ellipse without radii weighs -100000 everywhere: 1500 misses leave p.
    GP::SelectionMode = 4;
    const float Rx = GP::RadiusX, Ry = GP::RadiusY;
    GP::RadiusX = GP::RadiusY = 0;
    // The first search may have moved p, so it is reset to make an unchanged result meaningful.
    p = Start;
    FindNZWeight(p, n);
    GP::RadiusX = Rx;
    GP::RadiusY = Ry;
    EXPECT_EQ(p.x, Start.x);
    EXPECT_EQ(p.y, Start.y);
    EXPECT_EQ(p.z, Start.z);
}

TEST(VolumeBrushes, PenSimplicity) {
    BrushScene Scene;
    BasicPenShape Flat;
    SpherePen Dome;
    RisingShape Rising;
    struct Row {
        BasicPenShape *Shape;
        float Falloff;
        bool Simple;
        const char *Why;
    } Rows[] = {
        {nullptr, 0, true, "no shape: the base shape"},
        {&Flat, 0.15f, true, "a flat profile at the falloff limit"},
        {&Flat, 0.2f, false, "falloff above 0.15"},
        {&Dome, 0, true, "a falling profile"},
        {&Rising, 0, false, "a profile that rises"},
    };
    for (const Row &r : Rows) {
        // The estimate takes no arguments and reads both globals, so they are set before every
        // call. The rows 0.15 and 0.2 show that the limit itself still counts as simple.
        GP::CurrentShapePtr = r.Shape;
        GP::Falloff = r.Falloff;
        EXPECT_EQ(EstimateSimplicityOfPen(), r.Simple) << r.Why;
    }
}

TEST(VolumeBrushes, CapsuleWithEqualEndsIsTheSphere) {
    BrushScene Scene;
    const cVec3 c(3.3f, -2.2f, 1.4f);
    const float R = 12;
    VolumeObject Capsule, Sphere;
    // Both ends coincide, so the segment has no direction and a length of zero; the result still
    // has to be a full sphere.
    Capsule.CreateSphereSegment(c, c, R, R, 0, false);
    Sphere.CreateSphere(c, R, false, false);
    int Compared = 0, Disagree = 0;
    // The loops cover the ball with at least 1.8 voxels to spare. They visit 31^3 = 29791 samples,
    // and the skipped shell takes roughly 1800 of them, well clear of the 20000 demanded below.
    for (int z = -14; z <= 16; z++) {
        for (int y = -16; y <= 14; y++) {
            for (int x = -12; x <= 18; x++) {
                const float d = (cVec3(float(x), float(y), float(z)) - c).Length();
                // Within half a voxel of the surface, rounding may put a sample on either side, so
                // only clear cases are compared.
                if (std::fabs(d - R) <= 0.5f) {
                    continue;
                }
                Compared++;
                // A sample counts as solid from half density, 0x8000, up; the sum grows by one
                // where the two objects differ.
                Disagree += (SampleAt(Capsule, x, y, z) >= 0x8000) != (SampleAt(Sphere, x, y, z) >= 0x8000);
            }
        }
    }
    EXPECT_GT(Compared, 20000);
    EXPECT_EQ(Disagree, 0);
}

TEST(VolumeBrushes, SpotShapeStampsOnePerMirror) {
    BrushScene Scene(1);
    BasicPenShape Spots;
    Spots.DrawBySpots = true;
    GP::CurrentShapePtr = &Spots;
    VolumeObject o;
    CurVObj = &o;
    const cVec3 Start(10, 0, 0), End(30, 0, 0), n(0, 0, 1);
    // With radius 5 the spot covers about x 25 to 35, so the samples at 10 and 20 stay empty
    // unless the stroke is drawn as a continuous segment.
    o.CreateSegmentSymm(Start, n, 0.5f, End, n, 0.5f, 5, 5, 0, false, false, false);
    struct Row {
        cVec3 p;
        bool Filled;
        const char *Why;
    } Rows[] = {
        {End, true, "the spot at the end"},
        {cVec3(-30, 0, 0), true, "its mirror"},
        {Start, false, "nothing at the start"},
        {cVec3(-10, 0, 0), false, "nor at its mirror"},
        {cVec3(20, 0, 0), false, "nor between"},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(SampleAt(o, int(r.p.x), int(r.p.y), int(r.p.z)) >= 0x8000, r.Filled) << r.Why;
    }
    // The stroke's settings have to be back at their defaults afterwards, or they would leak into
    // the next one.
    EXPECT_EQ(o.SimplePen, 1) << "given back";
    EXPECT_FALSE(vo_PlaneLimit);
    EXPECT_FALSE(vo_DblSide);
}

TEST(VolumeBrushes, NormalsFarApartDoNotTurnAlongTheSegment) {
    BrushScene Scene;
    VolumeObject Turned, Straight;
    const cVec3 a(0, 0, 0), b(24, 0, 0), n(0, 0, 1);
    Turned.CreateSegment(a, n, 0.5f, b, cVec3(0, 1, 0), 0.5f, 6, 6, 0, false);
    // This has to be read before the next stroke, which overwrites the global. The end normal is
    // at a right angle to the start normal, and zero here means the start normal holds throughout.
    EXPECT_EQ(vo_SegDN.LengthSq(), 0.0f);
    Straight.CreateSegment(a, n, 0.5f, b, n, 0.5f, 6, 6, 0, false);
    const auto s = CellSamples(Straight);
    // Two empty results would also compare equal, so the stroke must have left something.
    EXPECT_FALSE(s.empty());
    EXPECT_EQ(CellSamples(Turned), s);
}

TEST(VolumeBrushes, GrowthWithoutAccumulationStopsAtOneStepPerUndoStep) {
    BrushScene Scene;
    auto Ball = [](VolumeObject &o) {
        o.CreateSphere(cVec3(0, 0, 0), 12, false, false);
        // Without this the ball's own undo copies would still be open, and growth would not start
        // from the finished ball.
        DropBackups(o);
    };
    // The normal points into the solid, as the density gradient does.
    const cVec3 p(12, 0, 0), n(-1, 0, 0);
    // Both ends are the same point on the ball's surface at x = 12, so this is a single dab of
    // radius 5.
    auto Grow = [&](VolumeObject &o) { o.GrowSurface(p, n, 1, p, n, 1, 5, 5, false, false, false); };
    VolumeObject Once, Twice, TwoSteps;
    Ball(Once);
    const auto Before = CellSamples(Once);
    Grow(Once);
    const auto After = CellSamples(Once);
    EXPECT_NE(After, Before);
    // The sample lies 2 voxels outside the original radius of 12, so it can only be solid through
    // growth.
    EXPECT_GE(SampleAt(Once, 14, 0, 0), 0x8000) << "the surface moved out";
    Ball(Twice);
    Grow(Twice);
    Grow(Twice);
    EXPECT_EQ(CellSamples(Twice), After) << "the second step read the undo copies";
    Ball(TwoSteps);
    Grow(TwoSteps);
    // With the copies gone, the next growth starts from the surface already grown instead of the
    // original ball.
    DropBackups(TwoSteps);
    Grow(TwoSteps);
    EXPECT_NE(CellSamples(TwoSteps), After) << "a new undo step grows again";
    EXPECT_FALSE(gpv_UseBackup);
}

TEST(VolumeBrushes, HidingByTransferMovesOnceAndShowingGivesBack) {
    BrushScene Scene;
    VolumeObject o;
    o.LayerName.Assign("Ball");
    CurVObj = &o;
    o.CreateSphere(cVec3(0, 0, 0), 14, false, false);
    DropBackups(o);
    const auto Original = CellSamples(o);
    const int Before = CurVTree->Count();
    const cVec3 a(-6, 0, 0), b(6, 0, 0);
    // The capsule reaches x -12 to 12 and so lies wholly inside the ball of radius 14.
    o.TransferSphereSegmentSymm(true, a, b, 6, 6);
    ASSERT_NE(o.HiddenObject, nullptr);
    VolumeObject *Hidden = o.HiddenObject;
    EXPECT_EQ(CurVTree->Count(), Before + 1);
    EXPECT_STREQ(Hidden->LayerName.cpchar(), "Ball_HiddenSpace");
    EXPECT_FALSE(Hidden->ShowObject);
    // Creating the companion must not change which object is current.
    EXPECT_EQ(CurVObj, &o);
    EXPECT_EQ(SampleAt(o, 0, 0, 0), 0);
    EXPECT_EQ(SampleAt(*Hidden, 0, 0, 0), 65535);
    const auto Hid = CellSamples(o), Kept = CellSamples(*Hidden);
    o.TransferSphereSegmentSymm(true, a, b, 6, 6);
    EXPECT_EQ(CellSamples(o), Hid) << "nothing left to move";
    EXPECT_EQ(CellSamples(*Hidden), Kept);
    EXPECT_EQ(o.HiddenObject, Hidden) << "the companion is reused";
    o.TransferSphereSegmentSymm(false, a, b, 6, 6);
    auto OriginalAt = [&Original](int x, int y, int z) {
        // Shift and mask split a coordinate into cell and place within it, also below zero: -1
        // gives cell -1, place 7. A cell absent from the copy reads as empty.
        const auto it = Original.find({x >> 3, y >> 3, z >> 3});
        return it == Original.end() ? 0 : int(it->second[size_t(VolumeCell::Index(x & 7, y & 7, z & 7))]);
    };
    int Compared = 0, Changed = 0;
    for (int z = -16; z <= 16; z++) {
        for (int y = -16; y <= 16; y++) {
            for (int x = -16; x <= 16; x++) {
                const cVec3 q{float(x), float(y), float(z)};
                // Clamping x to the segment gives the nearest axis point, so d is the distance to
                // the capsule's axis: (10, 0, 0) is 4 from the end at 6.
                const float d = (q - cVec3(std::clamp(q.x, -6.0f, 6.0f), 0, 0)).Length();
                // Where the capsule's ramp takes all (d <= 4) or nothing (d >= 8) the densities
                // come back exactly; within the ramp the companion gives back what it lies under.
                if (d <= 4 || d >= 8) {
                    Compared++;
                    Changed += SampleAt(o, x, y, z) != OriginalAt(x, y, z);
                }
            }
        }
    }
    EXPECT_GT(Compared, 20000);
    EXPECT_EQ(Changed, 0) << "showing restores the densities";
    // A full destination keeps 65535: what the source loses there is not added past it.
    VolumeObject Src, Dst;
    // Cells -1 and 0 cover samples -8 .. 7, so the ball of radius 4 around the origin touches all
    // eight cells of both blocks.
    FillCells(Src, -1, 0);
    FillCells(Dst, -1, 0);
    Src.TransferSphereSegment(&Dst, cVec3(0, 0, 0), cVec3(0, 0, 0), 4, 4);
    EXPECT_EQ(SampleAt(Src, 0, 0, 0), 0);
    EXPECT_EQ(SampleAt(Dst, 0, 0, 0), 65535);
    // The tree deletes the companion by its id, so the id is read while the object still exists.
    // Clearing the pointer afterwards keeps o from holding on to a deleted object.
    CurVTree->DelSpace(int(Hidden->ObjectId));
    o.HiddenObject = nullptr;
}

TEST(VolumeBrushes, MirroredPlaneIsAppliedTwice) {
    for (int Mask : {0, 1}) {
        BrushScene Scene(Mask);
        VolumeObject o;
        FillCells(o, -4, 3);
        // The plane stands at x = 16 facing +x with radius 8, so the samples at 12 and 20 lie 4
        // behind and 4 in front of it, both within reach.
        o.ApplyPlaneSymm(cVec3(16, 0, 0), cVec3(1, 0, 0), 8, 0);
        EXPECT_LT(SampleAt(o, 12, 0, 0), 0x8000) << "behind the plane: removed";
        EXPECT_EQ(SampleAt(o, 20, 0, 0), 65535) << "in front: kept";
        // One expectation serves both masks: without symmetry -12 stays solid, with it the
        // mirrored plane at -16 removes it.
        EXPECT_EQ(SampleAt(o, -12, 0, 0) < 0x8000, Mask == 1) << "the mirror's side, mask " << Mask;
        if (Mask == 1) {
            // The row runs to 24 = 16 + 8, the plane's full reach, and lies off the centre in y
            // and z.
            for (int x = 1; x <= 24; x++) {
                EXPECT_EQ(SampleAt(o, x, 3, -2), SampleAt(o, -x, 3, -2)) << x;
            }
        }
    }
}

TEST(VolumeBrushes, CallsWithoutRadiusChangeNothing) {
    BrushScene Scene;
    const cVec3 a(2, 3, 4), b(12, 3, 4), n(0, 0, 1);
    struct Row {
        const char *Why;
        void (*Call)(VolumeObject &, const cVec3 &, const cVec3 &, const cVec3 &);
    } Rows[] = {
        {"sphere", [](VolumeObject &o, const cVec3 &a, const cVec3 &, const cVec3 &) { o.CreateSphere(a, 0, true, false); }},
        {"capsule", [](VolumeObject &o, const cVec3 &a, const cVec3 &b, const cVec3 &) {
             o.CreateSphereSegment(a, b, 0, 0, 1, false);
         }},
        {"copy", [](VolumeObject &o, const cVec3 &a, const cVec3 &b, const cVec3 &) { o.CopySphereSegment(a, b, 0, 0); }},
        {"segment", [](VolumeObject &o, const cVec3 &a, const cVec3 &b, const cVec3 &n) {
             o.CreateSegment(a, n, 1, b, n, 1, 0, 0, 0, true);
         }},
        {"growth", [](VolumeObject &o, const cVec3 &a, const cVec3 &b, const cVec3 &n) {
             o.GrowSurface(a, n, 1, b, n, 1, 0, 0, false, false, false);
         }},
        {"transfer", [](VolumeObject &o, const cVec3 &a, const cVec3 &b, const cVec3 &) {
             VolumeObject Other;
             o.TransferSphereSegment(&Other, a, b, 0, 0);
         }},
        {"plane", [](VolumeObject &o, const cVec3 &a, const cVec3 &, const cVec3 &n) { o.ApplyPlane(a, n, 0, 0); }},
    };
    for (const Row &r : Rows) {
        VolumeObject o;
        // Both stroke ends lie inside this ball, 3 and 7 voxels from its centre, so the calls meet
        // solid material.
        o.CreateSphere(cVec3(5, 3, 4), 9, false, false);
        // The ball's own undo copies go first, so the count checked at the end comes from the
        // tested call alone.
        DropBackups(o);
        const auto Before = CellSamples(o);
        r.Call(o, a, b, n);
        EXPECT_EQ(CellSamples(o), Before) << r.Why;
        // Equal densities are not enough: an undo copy would show that the call had opened a cell
        // for change despite its zero radius.
        EXPECT_EQ(o.BackupCount, 0) << r.Why;
    }
}
