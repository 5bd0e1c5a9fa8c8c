// Bounds, planes, segments, spheres and triangle tests: tables of cases with known answers.
#include "comms/core/cAngles.h"
#include "comms/core/cBounds.h"
#include "comms/core/cMat4.h"
#include "comms/core/cPlane.h"
#include "comms/core/cSeg.h"
#include "comms/core/cSphere.h"
#include "comms/core/cStr.h"
#include "comms/core/cVec2.h"

#include "MathTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

using comms::cBounds;
using comms::cMat4;
using comms::cMath;
using comms::cPlane;
using comms::cSeg;
using comms::cSphere;
using comms::cVec3;
using mathtest::Near;

namespace {

// Runs the box, plane, segment, sphere and triangle routines on small inputs whose answers can be
// worked out by hand, then checks text output, random vectors and box blending. Most tests share
// this unit box or build segments through one helper, and tables carry the cases that differ only
// in numbers. Several checks preload an output and expect it back unchanged after a miss, so
// leaving outputs alone on failure is part of the behaviour held here. Parameters along a ray may
// be negative where a routine reports hits behind the origin.
const cBounds Unit(cVec3(0, 0, 0), cVec3(1, 1, 1));

TEST(cBoundsTest, RayAndLineIntersectionTable) {
    struct Row {
        cVec3 Origin, Dir;
        bool Hit;
        // T counts multiples of Dir from Origin. From x = 2 going +X, the face x = 1 lies at t =
        // -1.
        float T;
        const char *Why;
    } Rows[] = {
        {{0.5f, 0.5f, 0.5f}, {1, 0, 0}, true, 0.0f, "starts inside: t = 0"},
        {{-1, 0.5f, 0.5f}, {1, 0, 0}, true, 1.0f, "enters the Min face"},
        {{2, 0.5f, 0.5f}, {1, 0, 0}, true, -1.0f, "box behind the origin is reported"},
        {{-1, -1, 0.5f}, {1, 2, 0}, true, 1.0f, "y slab is the farther plane"},
        {{-1, 2, 0.5f}, {1, 0, 0}, false, 0.0f, "parallel to the slab, outside it"},
        {{-1, 0.5f, 0.5f}, {1, 3, 0}, false, 0.0f, "passes above the box"},
        {{0.5f, 0.5f, 2}, {0, 0, 0}, false, 0.0f, "zero direction outside"},
    };
    for (const Row &r : Rows) {
        float t = 99.0f;
        EXPECT_EQ(Unit.RayIntersection(r.Origin, r.Dir, t), r.Hit) << r.Why;
        // On a miss only the return value is checked; t is not constrained.
        if (r.Hit) {
            EXPECT_FLOAT_EQ(t, r.T) << r.Why;
        }
    }
    cVec3 Hit;
    // Dir has length 2, so the face x = 0 is reached at t = 0.5, and the point version must scale
    // by Dir to land on it.
    ASSERT_TRUE(Unit.RayIntersection(cVec3(-1, 0.5f, 0.25f), cVec3(2, 0, 0), &Hit));
    EXPECT_TRUE(Near(Hit, cVec3(0, 0.5f, 0.25f)));

    float t;
    // Both expected values lie on the face x = 0: 3 - 3 here, and -2 + 2 for the second line. The
    // face x = 1 is crossed at t = 2 and t = -3, so the larger t of the two crossings is the one
    // returned.
    EXPECT_TRUE(Unit.InfLineIntersection(cVec3(3, 0.5f, 0.5f), cVec3(-1, 0, 0), t));
    EXPECT_FLOAT_EQ(t, 3.0f);
    EXPECT_TRUE(Unit.InfLineIntersection(cVec3(-2, 0.5f, 0.5f), cVec3(-1, 0, 0), t)) << "a line runs both ways";
    EXPECT_FLOAT_EQ(t, -2.0f);
    // The origin is a corner of the box, yet a zero direction is still refused.
    EXPECT_FALSE(Unit.InfLineIntersection(cVec3(0, 0, 0), cVec3(0, 0, 0), t));
}

TEST(cBoundsTest, PointsCornersDistanceAndTransform) {
    const cVec3 One[1] = {{2, 3, 4}};
    EXPECT_EQ(cBounds::FromPoints(One, 1), cBounds(One[0], One[0]));
    // Adding the first point to Empty must give a box of just that point, the same as building
    // from one point; a count of 0 gives Empty back.
    cBounds Grown = cBounds::Empty;
    Grown.Add(One[0]);
    EXPECT_EQ(Grown, cBounds(One[0], One[0]));
    EXPECT_EQ(cBounds::FromPoints(One, 0), cBounds::Empty);
    // Flat points produce a box with z = 0 on both sides.
    const comms::cVec2 Flat[2] = {{1, -1}, {-2, 5}};
    EXPECT_EQ(cBounds::FromPoints(Flat, 2), cBounds(cVec3(-2, -1, 0), cVec3(1, 5, 0)));

    cVec3 c[8];
    cBounds(cVec3(0, 0, 0), cVec3(1, 2, 3)).ToPoints(c);
    // The order is fixed: once round the Min.z face starting at (Max.x, Min.y), then the same four
    // corners at Max.z, so corner i + 4 lies above corner i.
    const cVec3 Want[8] = {{1, 0, 0}, {0, 0, 0}, {0, 2, 0}, {1, 2, 0}, {1, 0, 3}, {0, 0, 3}, {0, 2, 3}, {1, 2, 3}};
    for (int i = 0; i < 8; i++) EXPECT_EQ(c[i], Want[i]) << i;

    EXPECT_EQ(Unit.DistanceToPointSq(cVec3(1, 1, 1)), 0.0f) << "the surface counts as inside";
    // The point is 1 outside in x, 1 outside in y and inside in z, which gives 1 + 1 = 2.
    EXPECT_FLOAT_EQ(Unit.DistanceToPointSq(cVec3(2, -1, 0.5f)), 2.0f);
    EXPECT_FLOAT_EQ(Unit.DistanceToPointSq(comms::cVec2(3, 0.5f)), 4.0f);

    EXPECT_EQ(cBounds::Transform(cBounds::Empty, cMat4::RotationY(30)), cBounds::Empty);
    // The left factor acts first. Turning by 90 degrees moves the box to x -1..0, and the shift by
    // 5 then gives 4..5; the opposite order would end at y 5..6.
    const cBounds Moved = cBounds::Transform(Unit, cMat4::RotationZ(90) * cMat4::Translation(5, 0, 0));
    EXPECT_TRUE(Near(Moved.Min, cVec3(4, 0, 0)));
    EXPECT_TRUE(Near(Moved.Max, cVec3(5, 1, 1)));

    // The box in view space: x and y span clip space, the z = Max face is depth 0.
    const cMat4 P = cMat4::Ortho(cBounds(cVec3(-2, -1, -10), cVec3(2, 3, -4)));
    EXPECT_TRUE(Near(cVec3::TransformCoordinate(cVec3(-2, -1, -4), P), cVec3(-1, -1, 0)));
    EXPECT_TRUE(Near(cVec3::TransformCoordinate(cVec3(2, 3, -10), P), cVec3(1, 1, 1)));
}

TEST(cPlaneTest, RayBelowAndMirror) {
    const cPlane Ground(cVec3(0, 1, 0), -2);  // y = 2
    float t = 7.0f;
    cVec3 Hit(9, 9, 9);
    // The ray runs parallel to the plane, so it misses and both preloaded outputs must survive.
    EXPECT_FALSE(Ground.RayIntersection(cVec3(0, 0, 0), cVec3(1, 0, 0), &t, &Hit));
    EXPECT_EQ(t, 7.0f);
    EXPECT_EQ(Hit, cVec3(9, 9, 9));
    // The plane lies behind this ray: 5 + t = 2 gives t = -3, and that still counts as a hit.
    ASSERT_TRUE(Ground.RayIntersection(cVec3(1, 5, 0), cVec3(0, 1, 0), &t, &Hit));
    EXPECT_FLOAT_EQ(t, -3.0f);
    EXPECT_TRUE(Near(Hit, cVec3(1, 2, 0)));

    EXPECT_TRUE(Ground.BelowPlane(Unit, cMat4::Identity));
    // Raised by 1.5 the box spans y 1.5 to 2.5 and straddles the plane at 2, so it is no longer
    // below it.
    EXPECT_FALSE(Ground.BelowPlane(Unit, cMat4::Translation(0, 1.5f, 0)));

    // Mirroring in the plane x = 0: forward (-Z) stays, and the frame stays right-handed.
    const cPlane Side(cVec3(1, 0, 0), 0);
    const comms::cQuat q = cMat4::RotationY(30).ToQuat();
    const comms::cMat3 m = Side.MirrorOrient(q).ToMat3();
    cVec3 F, R, U, F0;
    m.ToVectors(&F, &R, &U);
    q.ToMat3().ToVectors(&F0, nullptr, nullptr);
    EXPECT_TRUE(Near(F, cVec3(-F0.x, F0.y, F0.z)));
    // A plain reflection has determinant -1, which no quaternion can represent. The result must
    // therefore be a real rotation whose forward vector alone is compared with the mirrored one.
    EXPECT_NEAR(m.Determinant(), 1.0f, 1e-5f);
}

cSeg Seg(const cVec3 &a, const cVec3 &b) {
    cSeg s;
    // The Epsilon passed here decides when a segment counts as zero, which matters for the
    // degenerate checks that follow.
    s.SetFromEnds(a, b, cMath::Epsilon);
    return s;
}

TEST(cSegTest, SettersAndProjection) {
    const cSeg s = Seg(cVec3(0, 0, 0), cVec3(2, 0, 0));
    EXPECT_EQ(s.Dir, cVec3(1, 0, 0));
    EXPECT_EQ(s.Length, 2.0f);
    EXPECT_EQ(s.InvLength, 0.5f);
    const cSeg z = Seg(cVec3(1, 1, 1), cVec3(1, 1, 1.0005f));
    EXPECT_TRUE(z.IsZero());
    // A zero segment gets an InvLength of 1 instead of 1 / 0.0005 = 2000, so scaling by it stays
    // harmless.
    EXPECT_EQ(z.InvLength, 1.0f);
    EXPECT_TRUE(Near(z.Dir, cVec3(0, 0, 0.0005f), 1e-7f)) << "degenerate keeps B - A unnormalised";
    cSeg r;
    // The ray's B is the origin plus the direction as given, (1,3,0), while Dir is normalised.
    r.SetFromRay(cVec3(1, 0, 0), cVec3(0, 3, 0), cMath::Epsilon);
    EXPECT_EQ(r.B, cVec3(1, 3, 0));
    EXPECT_EQ(r.Dir, cVec3(0, 1, 0));

    struct Row {
        // As the rows show, 0x30 holds Point between A and B, 0x10 leaves the B side open and 0x00
        // leaves both sides open. T is a fraction of the whole segment and is not clamped: x = 3
        // on a length of 2 gives 1.5.
        int How;
        cVec3 p;
        float T;
        cVec3 Point;
    } Rows[] = {
        {0x30, {3, 1, 0}, 1.5f, {2, 0, 0}},    // beyond B: clamped point, unclamped T
        {0x30, {-1, 1, 0}, -0.5f, {0, 0, 0}},
        {0x10, {3, 1, 0}, 1.5f, {3, 0, 0}},    // a ray runs on past B
        {0x00, {-1, 1, 0}, -0.5f, {-1, 0, 0}}, // a line runs both ways
        {0x30, {1, 5, 0}, 0.5f, {1, 0, 0}},
    };
    for (const Row &w : Rows) {
        const cSeg::Projection p = s.ProjectPoint(w.How, w.p);
        EXPECT_FLOAT_EQ(p.T, w.T);
        EXPECT_TRUE(Near(p.Point, w.Point));
    }
    // With no usable direction the projection falls back to A, however far away the point is.
    EXPECT_EQ(z.ProjectPoint(0x30, cVec3(5, 5, 5)).Point, z.A);
    // The nearest point is the clamped end (2,0,0), so the offset is (1,4,0) and the distance is
    // the root of 1 + 16.
    EXPECT_FLOAT_EQ(cSeg::Distance(0x30, s, cVec3(3, 4, 0)), std::sqrt(17.0f));
}

TEST(cSegTest, ClosestPointsTable) {
    struct Row {
        // The flags for s2 sit above those for s1: 0x30 bounds only s1 and leaves s2 a line, 0x70
        // adds the stop at s2's A, and 0xF0 bounds both segments at both ends. Parallel segments
        // have many equally near pairs, so the second row pins which one is chosen.
        int How;
        cSeg s1, s2;
        cVec3 p1, p2;
        const char *Why;
    } Rows[] = {
        {0xF0, Seg({-1, 0, 0}, {1, 0, 0}), Seg({0, -1, 0}, {0, 1, 0}), {0, 0, 0}, {0, 0, 0}, "crossing segments"},
        {0xF0, Seg({0, 0, 0}, {2, 0, 0}), Seg({-1, 1, 0}, {1, 1, 0}), {0, 0, 0}, {0, 1, 0},
         "parallel overlapping: s1's A and its projection on s2"},
        {0xF0, Seg({0, 0, 0}, {1, 0, 0}), Seg({3, -1, 1}, {3, 1, 1}), {1, 0, 0}, {3, 0, 1}, "s1 clamped at B"},
        {0x00, Seg({0, 0, 0}, {1, 0, 0}), Seg({3, -1, 1}, {3, 1, 1}), {3, 0, 0}, {3, 0, 1}, "lines run on"},
        {0xF0, Seg({0, 0, 0}, {0, 0, 1}), Seg({1, 2, 5}, {1, 3, 5}), {0, 0, 1}, {1, 2, 5}, "both clamped"},
        {0x30, Seg({0, 0, 0}, {0, 0, 1}), Seg({1, 2, 5}, {1, 3, 5}), {0, 0, 1}, {1, 0, 5}, "segment and line"},
        {0x70, Seg({0, 0, 0}, {0, 0, 1}), Seg({1, 2, 5}, {1, 3, 5}), {0, 0, 1}, {1, 2, 5}, "the ray stops at A"},
    };
    for (const Row &r : Rows) {
        cVec3 p1, p2;
        cSeg::ClosestPoints(r.How, r.s1, r.s2, p1, p2);
        EXPECT_TRUE(Near(p1, r.p1)) << r.Why;
        EXPECT_TRUE(Near(p2, r.p2)) << r.Why;
    }
    // The closest points (1,0,0) and (3,0,1) differ by (2,0,1), hence the root of 5.
    EXPECT_FLOAT_EQ(cSeg::Distance(0xF0, Rows[2].s1, Rows[2].s2), std::sqrt(5.0f));
}

TEST(cSphereTest, BuildersPlanesAndRays) {
    const cVec3 Pts[3] = {{0, 0, 0}, {4, 0, 0}, {0, 2, 0}};
    // The centre is the middle of the points' bounding box, not their average, which would be
    // (4/3,2/3,0).
    const cSphere s = cSphere::FromPoints(Pts, 3);
    EXPECT_EQ(s.Center, cVec3(2, 1, 0));
    EXPECT_FLOAT_EQ(s.Radius, std::sqrt(5.0f));
    // This overload does average: the y values 0, 0, 3 and 1 give 1, where the box middle would be
    // 1.5. The radius reaches the farthest point, (0,3,0).
    const cSphere t = cSphere::FromPoints(cVec3(1, 0, 0), cVec3(-1, 0, 0), cVec3(0, 3, 0), cVec3(0, 1, 0));
    EXPECT_EQ(t.Center, cVec3(0, 1, 0));
    EXPECT_FLOAT_EQ(t.Radius, 2.0f);

    const cSphere u(cVec3(0, 0, 0), 1);
    // The distance is measured from the sphere's surface: the centre is 3 below the plane and the
    // radius takes off 1, giving -2. A plane that cuts the sphere gives 0.
    EXPECT_FLOAT_EQ(u.SignedDistanceToPlane(cPlane(cVec3(0, 1, 0), -3)), -2.0f);
    EXPECT_FLOAT_EQ(u.SignedDistanceToPlane(cPlane(cVec3(0, 1, 0), 3)), 2.0f);
    EXPECT_EQ(u.SignedDistanceToPlane(cPlane(cVec3(0, 1, 0), 0.5f)), 0.0f);

    EXPECT_TRUE(u.LineIntersection(cVec3(-2, 0.5f, 0), cVec3(2, 0.5f, 0)));
    EXPECT_FALSE(u.LineIntersection(cVec3(-2, 1, 0), cVec3(2, 1, 0))) << "tangent is not inside";
    EXPECT_FALSE(u.LineIntersection(cVec3(2, 0, 0), cVec3(3, 0, 0))) << "the segment stops short";
    EXPECT_FALSE(u.LineIntersection(cVec3(0, 0, 0), cVec3(0, 0, 0))) << "degenerate";

    float Far = 0, NearT = 0;
    // The far parameter comes before the near one in the argument list; swapping them would still
    // compile.
    ASSERT_TRUE(u.RayIntersection(cVec3(-5, 0, 0), cVec3(1, 0, 0), Far, NearT));
    EXPECT_FLOAT_EQ(NearT, 4.0f);
    EXPECT_FLOAT_EQ(Far, 6.0f);
    Far = NearT = 42;
    EXPECT_FALSE(u.RayIntersection(cVec3(-5, 2, 0), cVec3(1, 0, 0), Far, NearT));
    EXPECT_EQ(Far, 42.0f);
}

TEST(cSphereTest, NearestOfManyWithStride) {
    // Tag makes an element larger than a sphere, so a walk that ignored the stride would read
    // wrong data from the second element on.
    struct Tagged {
        cSphere s;
        int Tag;
    } Items[3] = {{cSphere(cVec3(10, 0, 0), 1), 0}, {cSphere(cVec3(5, 0.5f, 0), 1), 0},
                  {cSphere(cVec3(-5, 0, 0), 1), 0}};
    int Index = -1;
    cVec3 P, N;
    // The sphere at x = 5 is entered at 5 - sqrt(1 - 0.25), about 4.13, ahead of the one at 10.
    // The sphere at -5 lies behind the origin and must be skipped, although its surface is only 4
    // away.
    ASSERT_TRUE(cSphere::RayIntersection(&Items[0].s, 3, sizeof(Tagged), cVec3(0, 0, 0), cVec3(1, 0, 0), Index, P, N));
    EXPECT_EQ(Index, 1);
    EXPECT_TRUE(Near(P, cVec3(5 - std::sqrt(0.75f), 0, 0)));
    EXPECT_NEAR(N.Length(), 1.0f, 1e-6f);

    const cSphere Packed[2] = {cSphere(cVec3(0, 0, -5), 1), cSphere(cVec3(0, 0, -3), 1)};
    ASSERT_TRUE(cSphere::RayIntersection(Packed, 2, 0, cVec3(0, 0, 0), cVec3(0, 0, -1), Index, P, N))
        << "stride 0 walks 16 bytes apart";
    EXPECT_EQ(Index, 1);
    // The normal points out of the sphere, back towards the ray's origin.
    EXPECT_TRUE(Near(N, cVec3(0, 0, 1)));
    Index = 7;
    EXPECT_FALSE(cSphere::RayIntersection(Packed, 2, 0, cVec3(0, 0, 0), cVec3(0, 0, 1), Index, P, N));
    EXPECT_EQ(Index, 7);
}

TEST(cMathTriangleTest, PointInTriangleAndRayTri) {
    const cVec3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    struct Row {
        cVec3 p;
        // Corner a and the two edges that leave it are inside, while b, c and the edge between
        // them are outside. The point with z = 7 is accepted because only its position across the
        // triangle's plane counts.
        bool In;
    } Rows[] = {{a, true}, {b, false}, {c, false}, {(b + c) * 0.5f, false}, {(a + b) * 0.5f, true},
                {(a + c) * 0.5f, true}, {{0.2f, 0.2f, 7}, true}, {{0.6f, 0.6f, 0}, false}};
    for (const Row &r : Rows) EXPECT_EQ(cMath::PointInTriangle(r.p, a, b, c), r.In) << r.p;
    EXPECT_FALSE(cMath::PointInTriangle(a, a, b, b * 2.0f)) << "degenerate contains nothing";

    float u, v, t;
    // Front face: the triangle's normal (e1 x e2) is +Z, so the ray comes from +Z.
    ASSERT_TRUE(cMath::RayTri(cVec3(0.25f, 0.5f, 2), cVec3(0, 0, -1), a, b, c, u, v, t, true));
    // u and v are the weights of b and c, so the hit point is a + u(b - a) + v(c - a).
    EXPECT_FLOAT_EQ(u, 0.25f);
    EXPECT_FLOAT_EQ(v, 0.5f);
    EXPECT_FLOAT_EQ(t, 2.0f);
    EXPECT_FALSE(cMath::RayTri(cVec3(0.25f, 0.5f, -2), cVec3(0, 0, 1), a, b, c, u, v, t, true)) << "culled back";
    // With the last argument false the same triangle is hit from behind, and u, v and t keep the
    // same meaning and sign.
    ASSERT_TRUE(cMath::RayTri(cVec3(0.25f, 0.5f, -2), cVec3(0, 0, 1), a, b, c, u, v, t, false));
    EXPECT_FLOAT_EQ(u, 0.25f);
    EXPECT_FLOAT_EQ(v, 0.5f);
    EXPECT_FLOAT_EQ(t, 2.0f);
    EXPECT_FALSE(cMath::RayTri(cVec3(-1, 0.2f, 0), cVec3(1, 0, 0), a, b, c, u, v, t, false)) << "in the plane";
    EXPECT_FALSE(cMath::RayTri(cVec3(0.8f, 0.8f, 2), cVec3(0, 0, -1), a, b, c, u, v, t, false)) << "outside";
    ASSERT_TRUE(cMath::RayTri(cVec3(0.25f, 0.25f, -2), cVec3(0, 0, -1), a, b, c, u, v, t, false));
    EXPECT_FLOAT_EQ(t, -2.0f) << "hits behind the origin are reported";
}

TEST(cVecTextTest, TextFormsAndRandomVectors) {
    EXPECT_STREQ(cVec3(1, 2.5f, -3).ToString(2).ToCharPtr(), "1.00 2.50 -3.00");
    EXPECT_STREQ(comms::cVec4::AxisW.ToString(2).ToCharPtr(), "0.00 0.00 0.00 1.00");
    EXPECT_STREQ(comms::cVec2(0.3f, 3).ToString(1).ToCharPtr(), "0.3 3.0");
    comms::cStr s("at ");
    // The stream operator takes no digit count, and this pins its output to two decimals.
    s << comms::cVec2(1, -2);
    EXPECT_STREQ(s.ToCharPtr(), "at 1.00 -2.00");
    EXPECT_STREQ(comms::cQuat(0, 0, 0, 1).ToStr(3).ToCharPtr(), "0.000 0.000 0.000 1.000");
    EXPECT_STREQ(comms::cAngles(10, -20, 30.5f).ToString(1).ToCharPtr(), "10.0 -20.0 30.5");

    cMath::Randomize(77);
    // Separate declarators are evaluated left to right, so x, y and z hold the draws in a known
    // order. Calls placed directly in an argument list would have no fixed order.
    const float x = cMath::RandRange1(), y = cMath::RandRange1(), z = cMath::RandRange1();
    cMath::Randomize(77);
    EXPECT_EQ(cVec3::RandRange1(), cVec3(x, y, z)) << "drawn in the order x, y, z";
    for (int i = 0; i < 2000; i++) {
        EXPECT_NEAR(cVec3::RandNormal().Length(), 1.0f, 1e-5f);
        EXPECT_NEAR(comms::cVec2::RandNormal().Length(), 1.0f, 1e-5f);
    }
}

} // namespace

TEST(cBoundsTest, LerpSkipsEmptyBoxes) {
    const cBounds Box(cVec3(0, 0, 0), cVec3(2, 2, 2)), Far(cVec3(2, 4, 6), cVec3(4, 6, 8));
    // z is not tested: a box inverted only in z still counts.
    const cBounds FlatZ(cVec3(0, 0, 1), cVec3(2, 2, -1));
    // Halfway between Min (0,0,0) and (2,4,6) is (1,2,3). The FlatZ row uses T = 1 because a blend
    // that took FlatZ for empty would return Box there.
    struct Row {
        cBounds A, B;
        float T;
        cBounds Result;
        const char *Why;
    } Rows[] = {
        {cBounds::Empty, Box, 0.0f, Box, "empty A gives B whatever T"},
        {cBounds::Empty, Box, 0.7f, Box, "empty A gives B whatever T"},
        {Box, cBounds::Empty, 0.3f, Box, "empty B gives A"},
        {cBounds::Empty, cBounds::Empty, 0.5f, cBounds::Empty, "both empty"},
        {Box, Far, 0.5f, cBounds(cVec3(1, 2, 3), cVec3(3, 4, 5)), "halfway"},
        {Box, Far, 0.0f, Box, "T 0"},
        {Box, FlatZ, 1.0f, FlatZ, "inverted in z only is not empty"},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(cBounds::Lerp(r.A, r.B, r.T), r.Result) << r.Why;
    }
}
