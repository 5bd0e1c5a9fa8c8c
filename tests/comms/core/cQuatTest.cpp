/*
 * Checks quaternions, Euler angles and axis-angle rotations against one another and against
 * rotation matrices. The expectations fix the conventions shared by these types: angles are in
 * degrees, products apply the left factor first, and zero angles look along -Z. Since q and -q are
 * the same rotation, the interpolation tests also pin which sign comes out. The last tests cover
 * angle wrapping, the folding of angles at the poles, and the matrix that a cRotation keeps
 * between calls.
 */
#include "comms/core/cAngles.h"
#include "comms/core/cMat4.h"
#include "comms/core/cQuat.h"
#include "comms/core/cRotation.h"

#include "MathTestUtil.h"

#include <gtest/gtest.h>

using comms::cAngles;
using comms::cMat3;
using comms::cMat4;
using comms::cQuat;
using comms::cRotation;
using comms::cVec3;
using mathtest::Near;

// The square root of 1/2, which is the sine and cosine of 45 degrees. A quaternion stores the half
// angle, so (0, 0, H, H) turns by 90 degrees about Z.
static const float H = 0.70710677f;

static cQuat AxisAngle(const cVec3 &Axis, float Degrees) { return cRotation(cVec3::Zero, Axis, Degrees).ToQuat(); }

// Compares the numbers as they stand, without wrapping: 270 and -90 count as different, which the
// normalising tests rely on. Tol is in degrees.
static ::testing::AssertionResult NearAngles(const cAngles &a, const cAngles &b, float Tol = 1e-3f) {
    return Near(cVec3(a.Pitch, a.Yaw, a.Roll), cVec3(b.Pitch, b.Yaw, b.Roll), Tol);
}

TEST(cQuat, ProductActsLeftFirst) {
    const cQuat z = AxisAngle(cVec3::AxisZ, 90), x = AxisAngle(cVec3::AxisX, 90);
    const cQuat zx = cQuat::Mul(z, x);
    // Turning about Z first takes X to Y, and the turn about X then takes Y to Z. In the opposite
    // order X would end at Y.
    EXPECT_TRUE(Near(cVec3::Transform(cVec3::AxisX, zx.ToMat3()), cVec3::AxisZ));
    EXPECT_TRUE(Near(zx.ToMat3(), z.ToMat3() * x.ToMat3()));
    // Any length gives the rotation of its direction.
    EXPECT_TRUE(Near(cQuat(0, 0, 0, 2).ToMat3(), cMat3::Identity));
    EXPECT_TRUE(Near((z * 3.0f).ToMat4(), cMat4::RotationZ(90)));
}

TEST(cQuat, ConversionsFromMatricesAndAngles) {
    EXPECT_TRUE(Near(cAngles(0, 0, 90).ToQuat(), cQuat(0, 0, H, H)));
    // A half turn has w = 0, so the vector part cannot be recovered by dividing by w. One case for
    // each axis exercises the conversion where a different component is the largest.
    EXPECT_TRUE(Near(cMat3::RotationX(180).ToQuat(), cQuat(1, 0, 0, 0)));
    EXPECT_TRUE(Near(cMat3::RotationY(180).ToQuat(), cQuat(0, 1, 0, 0)));
    EXPECT_TRUE(Near(cMat4::RotationZ(180).ToQuat(), cQuat(0, 0, 1, 0)));
    // Works on an orthonormalised copy: scaling does not leak into the quaternion.
    EXPECT_TRUE(Near((cMat3::RotationZ(90) * cMat3::Scaling(3)).ToQuat(), cQuat(0, 0, H, H)));
}

TEST(cQuat, InvertNormalizeLnExp) {
    // Zero has neither an inverse nor a direction; it is returned as it is instead of being
    // divided by its zero length.
    EXPECT_EQ(cQuat::Invert(cQuat::Zero), cQuat::Zero);
    EXPECT_EQ(cQuat::Normalize(cQuat::Zero), cQuat::Zero);
    EXPECT_EQ(cQuat::Ln(cQuat::Identity), cQuat::Zero);
    // Exp takes no notice of the scalar part: with a zero vector part, the 5 still gives the
    // identity.
    EXPECT_EQ(cQuat::Exp(cQuat(0, 0, 0, 5)), cQuat::Identity);
    const cQuat q = cQuat::Normalize(cQuat(1, 2, 3, 4));
    EXPECT_TRUE(Near(cQuat::Mul(q, cQuat::Invert(q)), cQuat::Identity));
    // The inverse divides by the squared length, 2 / 4 = 0.5, so it is more than a conjugate.
    EXPECT_TRUE(Near(cQuat::Invert(cQuat(0, 0, 0, 2)), cQuat(0, 0, 0, 0.5f)));
    EXPECT_TRUE(Near(cQuat::Exp(cQuat::Ln(q)), q));
    // LnDif(q, p) is the logarithm of the step from q to p, multiplied on the right of q. With p
    // the identity, that step is the inverse of q.
    EXPECT_TRUE(Near(cQuat::Mul(q, cQuat::Exp(cQuat::LnDif(q, cQuat::Identity))), cQuat::Identity));
}

TEST(cQuat, Interpolation) {
    const cQuat a = cQuat::Normalize(cQuat(0.1f, 0.2f, 0.3f, 0.9f)), b = AxisAngle(cVec3::AxisY, 120);
    // The dot product of a and -a is -1. The shortest-path flag turns -a into a, so there is no
    // distance left to travel.
    EXPECT_TRUE(Near(cQuat::Slerp(a, -a, 0.5f, true), a));
    EXPECT_TRUE(Near(cQuat::Slerp(a, b, 0, true), a));
    // With the flag set, the path ends at whichever of b and -b is on the side of a, so passing -b
    // in the next check has the same end. Without the flag, the end is taken literally.
    EXPECT_TRUE(Near(cQuat::Slerp(a, b, 1, true), cQuat::Dot(a, b) < 0 ? -b : b));
    EXPECT_TRUE(Near(cQuat::Slerp(a, -b, 1, true), cQuat::Dot(a, b) < 0 ? -b : b));
    EXPECT_TRUE(Near(cQuat::Slerp(a, -b, 1, false), -b));
    // The plain average (0, 0, 0.5, 0.5) has length 0.707, so this result shows that Lerp
    // normalises.
    EXPECT_TRUE(Near(cQuat::Lerp(cQuat::Identity, cQuat(0, 0, 1, 0), 0.5f, true), cQuat(0, 0, H, H)));
    // The shortest-path flag flips b for lerp too.
    EXPECT_TRUE(Near(cQuat::Lerp(cQuat::Identity, cQuat(0, 0, -1, -1e-3f), 0.5f, true),
                     cQuat::Lerp(cQuat::Identity, cQuat(0, 0, 1, 1e-3f), 0.5f, false)));
    // Halfway between rotations about Z by 0 and 90 is the rotation by 45.
    EXPECT_TRUE(Near(cQuat::Slerp(cQuat::Identity, AxisAngle(cVec3::AxisZ, 90), 0.5f, true),
                     AxisAngle(cVec3::AxisZ, 45)));
}

TEST(cQuat, SquadRunsThroughItsEnds) {
    const cQuat q0 = AxisAngle(cVec3::AxisX, 10), q1 = AxisAngle(cVec3::AxisY, 40);
    // q2 is negated on purpose, which makes its dot product with q1 negative and forces SquadSetup
    // to flip it.
    const cQuat q2 = -AxisAngle(cVec3::Normalize(cVec3(1, 1, 0)), 80), q3 = AxisAngle(cVec3::AxisZ, 170);
    cQuat A, B, C;
    cQuat::SquadSetup(q0, q1, q2, q3, A, B, C);
    EXPECT_TRUE(Near(C, -q2)); // q2 was on the far side of q1
    // The curve runs from q1 at 0 to C at 1, with A and B as inner control points. The end to pass
    // is C from the setup, not q2, whose sign may differ.
    EXPECT_TRUE(Near(cQuat::Squad(q1, A, B, C, 0), q1));
    EXPECT_TRUE(Near(cQuat::Squad(q1, A, B, C, 1), C));
    const cQuat Mid = cQuat::Squad(q1, A, B, C, 0.5f);
    EXPECT_NEAR(cQuat::Dot(Mid, Mid), 1.0f, 1e-3f);
}

TEST(cQuat, ToRotationAndAngularVelocity) {
    // The angle is twice the arc cosine of w: 0.8660254 is the cosine of 30 degrees, which gives
    // 60. For w = -1 this is a full 360, not 0.
    const struct {
        cQuat q;
        cVec3 Axis;
        float Angle;
    } Rows[] = {
        {cQuat::Identity, {0, 0, 1}, 0},
        {cQuat(0, 0, 0, -1), {0, 0, -1}, 360}, // zero vector part snaps to -Z
        {cQuat(0, 0, H, H), {0, 0, 1}, 90},
        {cQuat(0, -0.5f, 0, 0.8660254f), {0, -1, 0}, 60},
    };
    for (const auto &r : Rows) {
        const cRotation Rot = r.q.ToRotation();
        EXPECT_TRUE(Near(Rot.Axis, r.Axis)) << r.q;
        EXPECT_NEAR(Rot.Angle, r.Angle, 1e-3f) << r.q;
        EXPECT_EQ(Rot.Center, cVec3::Zero);
        EXPECT_FALSE(Rot.IsCached());
    }
    // The quaternion form returns half the angle in radians, pi/4 for a 90 degree turn, while the
    // cRotation form below returns the full pi/2. The two are not interchangeable.
    EXPECT_TRUE(Near(cQuat(0, 0, H, H).ToAngularVelocity(), cVec3(0, 0, comms::cMath::QuarterPi)));
    EXPECT_TRUE(Near(cRotation(cVec3::Zero, cVec3::AxisZ, 90).ToAngularVelocity(), cVec3(0, 0, comms::cMath::HalfPi)));
    EXPECT_EQ(cQuat::Identity.ToAngularVelocity(), cVec3::Zero);
}

TEST(cAngles, WrapAndShortestPath) {
    cAngles a(-90, 720, 360);
    a.Normalize360();
    EXPECT_TRUE(NearAngles(a, cAngles(270, 0, 0), 0));
    // The range of Normalize180 is open at -180 and closed at 180, so -180 becomes 180.
    cAngles b(270, 180, -180);
    b.Normalize180();
    EXPECT_TRUE(NearAngles(b, cAngles(-90, 180, 180), 0));
    // In float, -1e-6 + 360 rounds to exactly 360, so simply adding a turn would leave the
    // half-open range.
    cAngles c(-1e-6f, 1e9f, -725);
    c.Normalize360();
    for (int i = 0; i < 3; i++) {
        EXPECT_GE(c[i], 0.0f);
        EXPECT_LT(c[i], 360.0f);
    }

    cAngles A(350, 0, 0), B(10, 0, 0);
    cAngles::EnsureShortestPath(&A, &B);
    EXPECT_TRUE(NearAngles(A, cAngles(-10, 0, 0)));
    EXPECT_TRUE(NearAngles(B, cAngles(10, 0, 0)));
    // A is already in range and stays. B's pitch of -170 becomes 190, only 20 from 170, and its
    // roll of 100 becomes -260, 160 from -100 instead of 200.
    A = cAngles(170, 30, -100);
    B = cAngles(-170, 200, 100);
    cAngles::EnsureShortestPath(&A, &B);
    EXPECT_TRUE(NearAngles(B, cAngles(190, 200, -260))); // within 180 of A, outside (-180, 180]
}

TEST(cAngles, MatrixToAnglesAtAndOffThePoles) {
    // At yaw 90 or -90, pitch and roll turn about the same axis, so only a combination of them can
    // be recovered. Roll is set to 0 and pitch takes it over: 30 - 20 = 10 at the upper pole, 30 +
    // 20 = 50 at the lower.
    EXPECT_TRUE(NearAngles(cMat3::RotationXYZ(30, 90, 20).ToAngles(), cAngles(10, 90, 0)));
    EXPECT_TRUE(NearAngles(cMat3::RotationXYZ(30, -90, 20).ToAngles(), cAngles(50, -90, 0)));
    for (const cAngles &Pole : {cAngles(30, 90, 20), cAngles(30, -90, 20)}) {
        // The folded angles differ from the input, so the rotation they describe is compared
        // instead.
        const cAngles Folded = Pole.ToMat3().ToAngles();
        EXPECT_TRUE(Near(Folded.ToMat3(), Pole.ToMat3(), 1e-5f));
    }
    for (const cAngles &Off : {cAngles(10, 20, 30), cAngles(-170, 80, 5), cAngles(45, -45, -135)}) {
        EXPECT_TRUE(NearAngles(Off.ToMat3().ToAngles(), Off, 5e-3f));
        EXPECT_TRUE(NearAngles(Off.ToQuat().ToAngles(), Off, 5e-3f));
    }
    EXPECT_TRUE(Near(cAngles(0, 90, 0).ToForward(), cVec3(-1, 0, 0))); // yaw turns -Z towards -X
    EXPECT_TRUE(Near(cAngles(90, 0, 0).ToForward(), cVec3(0, 1, 0)));  // pitch lifts towards +Y
    cVec3 f, r, u;
    cAngles(0, 0, 90).ToVectors(&f, &r, &u);
    EXPECT_TRUE(Near(r, cVec3(0, 1, 0))); // roll turns right towards +Y
    EXPECT_TRUE(Near(f, cVec3(0, 0, -1)));
    EXPECT_TRUE(Near(cAngles(10, 20, 30).ToMat4(), cMat4::RotationXYZ(10, 20, 30)));
}

TEST(cAngles, DirectionToAngles) {
    // A direction leaves the roll undetermined, and the expected value is 0 in each row.
    const struct {
        cVec3 Dir;
        cAngles Angles;
    } Rows[] = {{{0, 0, -1}, {0, 0, 0}}, {{-1, 0, 0}, {0, 90, 0}}, {{0, 1, 0}, {90, 0, 0}}, {{0, -1, 0}, {-90, 0, 0}}};
    for (const auto &r : Rows) EXPECT_TRUE(NearAngles(r.Dir.ToAngles(), r.Angles)) << r.Dir;
    const cVec3 d = cVec3::Normalize(cVec3(0.3f, -0.4f, 0.8f));
    EXPECT_TRUE(Near(d.ToAngles().ToForward(), d));
}

TEST(cRotation, CacheNormalizeAndRotate) {
    cRotation r(cVec3(1, 0, 0), cVec3::AxisZ, 90);
    EXPECT_FALSE(r.IsCached());
    cVec3 p(2, 0, 0);
    p.Rotate(r);
    // Rotation is about Center: the offset (1, 0, 0) turns to (0, 1, 0), and adding the centre
    // back gives (1, 1, 0).
    EXPECT_TRUE(Near(p, cVec3(1, 1, 0)));
    EXPECT_TRUE(r.IsCached());
    EXPECT_TRUE(Near(r.ToMat4(), cMat4::RotationZ(90))); // Center does not enter

    // The cache holds until cleared.
    r.Angle = 180;
    EXPECT_TRUE(Near(r.ToMat3(), cMat3::RotationZ(90)));
    // Writing Axis or Angle directly does not refresh the stored matrix, so a caller that changes
    // the rotation has to clear the cache itself.
    r.ClearCache();
    EXPECT_TRUE(Near(r.ToMat3(), cMat3::RotationZ(180)));

    cRotation n(cVec3::Zero, cVec3::AxisX, -90);
    const cMat3 Before = n.ToMat3();
    EXPECT_EQ(n.Normalize360().Angle, 270.0f);
    EXPECT_TRUE(n.IsCached());
    // Normalising keeps the cache because -90 and 270 are the same rotation. The comparison is
    // exact, since recomputing the matrix from 270 could differ in the last bits.
    EXPECT_EQ(n.ToMat3(), Before);
    EXPECT_TRUE(Near(cMat3::Rotation(n.Axis, n.Angle), Before));
    n.Angle = 270;
    EXPECT_EQ(n.Normalize180().Angle, -90.0f);
    n.Angle = 720;
    EXPECT_EQ(n.Normalize360().Angle, 0.0f);
    n.Angle = -1e-6f; // rounds to exactly 360, which stays
    EXPECT_EQ(n.Normalize360().Angle, 360.0f);

    EXPECT_TRUE(NearAngles(cRotation(cVec3::Zero, cVec3::AxisY, 30).ToAngles(), cAngles(0, 30, 0)));
    EXPECT_TRUE(Near(cRotation(cVec3::Zero, cVec3::AxisZ, 90).ToQuat(), cQuat(0, 0, H, H)));
}
