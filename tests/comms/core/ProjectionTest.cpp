/*
 * Checks the projection builders of cMat4 by sending chosen points through them with Ndc and
 * comparing where they land. Points are row vectors, so in a product the left matrix applies
 * first. The perspective, ortho and look-at tests need no setup, while the cube tests replace the
 * static hook cMat4::RenderType, on which the face orientation depends, and their fixture puts it
 * back.
 */
#include "comms/core/cMat4.h"

#include "MathTestUtil.h"

#include <gtest/gtest.h>

using comms::cMat4;
using comms::cVec3;
using comms::cVec4;
using mathtest::Near;

// Normalised device coordinates of a view-space point.
static cVec3 Ndc(const cMat4 &P, const cVec3 &p) {
    cVec4 Clip;
    // The point is a row vector with w = 1, so row 3 of the matrix adds the translation. The
    // divide by w happens in the assignment from Clip to r.
    for (int c = 0; c < 4; c++) Clip[c] = p.x * P.m[0][c] + p.y * P.m[1][c] + p.z * P.m[2][c] + P.m[3][c];
    cVec3 r;
    r = Clip;
    return r;
}

TEST(Projection, PerspectiveDepthRange) {
    const cMat4 P = cMat4::Perspective(90, 1, 1, 100);
    EXPECT_NEAR(P.m[0][0], 1, 1e-6f);
    EXPECT_NEAR(P.m[1][1], 1, 1e-6f);
    EXPECT_EQ(P.m[3][3], 0.0f);
    // The view looks down -Z, so the near plane 1 is at z = -1 and maps to depth -1, and the far
    // plane 100 maps to 1.
    EXPECT_NEAR(Ndc(P, cVec3(0, 0, -1)).z, -1, 1e-5f);
    EXPECT_NEAR(Ndc(P, cVec3(0, 0, -100)).z, 1, 1e-5f);
    // Aspect widens x only; the field of view is vertical.
    const cMat4 Wide = cMat4::Perspective(60, 2, 1, 10);
    const float Half = 2 * std::tan(30 * comms::cMath::RadsPerDeg); // half height at distance 2
    // Half is 2 * tan(30°), about 1.155, and aspect 2 doubles it to 2.309 for x, so this point is
    // the top right corner of the view.
    const cVec3 Corner = Ndc(Wide, cVec3(2 * Half, Half, -2));
    EXPECT_NEAR(Corner.x, 1, 1e-5f);
    EXPECT_NEAR(Corner.y, 1, 1e-5f);

    const cMat4 Inf = cMat4::PerspectiveInf(90, 1, 1);
    EXPECT_NEAR(Ndc(Inf, cVec3(0, 0, -1)).z, -1, 1e-5f);
    // Depth levels off near 0.999 instead of 1, which keeps even a point at 1e30 below the far
    // limit.
    EXPECT_NEAR(Ndc(Inf, cVec3(0, 0, -1e6f)).z, 0.999f, 1e-5f);
    EXPECT_LT(Ndc(Inf, cVec3(0, 0, -1e30f)).z, 1.0f);
}

TEST(Projection, OrthoDepthRange) {
    const cMat4 O = cMat4::Ortho(2, 2, 1, 3);
    // Ortho depth runs from 0 at the near plane to 1 at the far plane, unlike the -1 to 1 of
    // Perspective.
    EXPECT_TRUE(Near(Ndc(O, cVec3(1, 1, -1)), cVec3(1, 1, 0)));
    EXPECT_TRUE(Near(Ndc(O, cVec3(-1, -1, -3)), cVec3(-1, -1, 1)));
    const cMat4 Off = cMat4::Ortho(0, 4, 0, 2, 1, 3);
    EXPECT_TRUE(Near(Ndc(Off, cVec3(0, 0, -1)), cVec3(-1, -1, 0)));
    EXPECT_TRUE(Near(Ndc(Off, cVec3(4, 2, -3)), cVec3(1, 1, 1)));
}

TEST(Projection, LookAt) {
    const cMat4 P = cMat4::Perspective(50, 1.5f, 0.5f, 40);
    EXPECT_TRUE(Near(cMat4::LookAtViewProjection(cVec3(0, 0, 5), cVec3::Zero, 50, 1.5f, 0.5f, 40),
                     cMat4::Translation(0, 0, -5) * P));
    // The target lands at the centre of the screen, whatever the eye.
    const cVec3 Eye(3, -2, 7), Target(-1, 4, 0.5f);
    const cMat4 V = cMat4::LookAtViewProjection(Eye, Target, 50, 1.5f, 0.5f, 40);
    const cVec3 c = Ndc(V, Target);
    EXPECT_NEAR(c.x, 0, 1e-5f);
    EXPECT_NEAR(c.y, 0, 1e-5f);
    // The target is about 9.7 units from the eye, between the planes 0.5 and 40, so its depth must
    // lie strictly inside the range.
    EXPECT_GT(c.z, -1);
    EXPECT_LT(c.z, 1);
    // +Y stays up on screen.
    EXPECT_GT(Ndc(V, Target + cVec3(0, 0.1f, 0)).y, 0);
}

class CubeProjection : public ::testing::Test {
protected:
    void TearDown() override { cMat4::RenderType = Saved; }
    // Initialised when gtest constructs the fixture, before the test body replaces the hook.
    // TearDown also runs after a failed assertion, so a replaced hook doesn't leak into later
    // tests.
    int (*Saved)() = cMat4::RenderType;
};

TEST_F(CubeProjection, OpenGLFaces) {
    cMat4::RenderType = [] { return 1; };
    const cVec3 Eye(5, 6, 7);
    const cMat4 Face0 = cMat4::CubeViewProjection(Eye, 0, 100);
    const cVec3 Centre = Ndc(Face0, Eye + cVec3(1, 0, 0));
    EXPECT_NEAR(Centre.x, 0, 1e-5f);
    EXPECT_NEAR(Centre.y, 0, 1e-5f);
    EXPECT_NEAR(Ndc(Face0, Eye + cVec3(1, -1, 0)).y, 1, 1e-5f); // the face's up is -Y
    // Each face looks along its own axis.
    const cVec3 Dirs[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int f = 0; f < 6; f++) {
        const cVec3 c = Ndc(cMat4::CubeViewProjection(Eye, f, 100), Eye + Dirs[f] * 10);
        // Depth is replaced by 0 because this checks centring alone.
        EXPECT_TRUE(Near(cVec3(c.x, c.y, 0), cVec3::Zero)) << "face " << f;
    }
    cMat4::RenderType = [] { return 2; };
    const cVec3 c = Ndc(cMat4::CubeViewProjection(Eye, 0, 100), Eye + cVec3(-3, 0, 0));
    EXPECT_TRUE(Near(cVec3(c.x, c.y, 0), cVec3::Zero));
}

TEST_F(CubeProjection, WithoutBackendEveryFaceLooksDownMinusZ) {
    cMat4::RenderType = [] { return 0; };
    const cMat4 Front = cMat4::Translation(-1, -2, -3) * cMat4::Perspective(90, 1, 0.01f, 50);
    for (int f = 0; f < 6; f++) EXPECT_TRUE(Near(cMat4::CubeViewProjection(cVec3(1, 2, 3), f, 50), Front)) << f;
    // A face index out of range is refused the same way instead of reading past the tables.
    cMat4::RenderType = [] { return 1; };
    EXPECT_TRUE(Near(cMat4::CubeViewProjection(cVec3(1, 2, 3), 6, 50), Front));
    EXPECT_TRUE(Near(cMat4::CubeViewProjection(cVec3(1, 2, 3), -1, 50), Front));
}
