// Screen projection against GLU's, and the UV reference wraps.
#include "app/tools/ScreenProjection.h"
#include "app/tools/ToolServices.h"

#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec4.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

using comms::cMat4;
using comms::cVec2;
using comms::cVec3;

namespace {

// Gives a test one 2048 x 1024 render target at index 0. Width and height differ, so swapping the
// axes in the wrap or in the texel origin shows up in the results.
class UVReference : public ::testing::Test {
protected:
    void SetUp() override { Target(2048, 1024); }
    // Target allocates with new and the list stores the pointers, so the targets are deleted
    // before the list is emptied. The view index and the reference go back to zero for the next
    // test.
    void TearDown() override {
        for (int i = 0; i < PMS.RenderTargets.Count(); i++) {
            delete PMS.RenderTargets[i];
        }
        PMS.RenderTargets.Clear();
        CurViewRT = 0;
        GlobalUVRef = cVec2(0, 0);
        cTool_Services::ResetAll();
    }
    // Appends, so the index of a target is the order of the calls: the one from SetUp is 0, the
    // next one 1.
    static void Target(int w, int h) {
        MRenderTarget *t = new MRenderTarget;
        t->rtSizeX = w, t->rtSizeY = h;
        PMS.RenderTargets.Add(t);
    }
};

// The tile starts half a tile before the reference. For 1.25 on 2048 texels that is (1.25 - 0.5) *
// 2048 = 1536, so x runs from 1536 to 3583 and 0 becomes 2048. Going back more than one tile needs
// a true modulo: -3000 + 3 * 1024 = 72.
TEST_F(UVReference, IntegerTexelsWrapIntoTheReferenceTile) {
    struct Row {
        float RefX, RefY;
        int x, y, WantX, WantY;
        const char *Why;
    } Rows[] = {
        {0.5f, 0.5f, 5, -1, 5, 1023, "y = -1 on a 2048 x 1024 target"},
        {0.5f, 0.5f, 2048, 1024, 0, 0, "one tile on"},
        {0.5f, 0.5f, -2049, -3000, 2047, 72, "more than a tile back"},
        {1.25f, 0.5f, 0, 0, 2048, 0, "a reference a quarter tile to the right"},
        {1.25f, 0.5f, 3583, 5, 3583, 5, "inside the shifted tile"},
        {1.25f, 0.5f, 3584, 5, 1536, 5, "the shifted tile's open end"},
    };
    for (const Row &r : Rows) {
        // Mode 0 takes the reference in UV units, as it is.
        InitUVRef(r.RefX, r.RefY, 0);
        int x = r.x, y = r.y;
        ConvToRefUVS(x, y);
        EXPECT_EQ(x, r.WantX) << r.Why;
        EXPECT_EQ(y, r.WantY) << r.Why;
    }
}

TEST_F(UVReference, PointsWrapIntoTheHalfOpenTileAroundTheReference) {
    InitUVRef(0.5f, 0.5f, 0);
    struct Row {
        cVec2 In, Want;
        const char *Why;
    } Rows[] = {
        {{1.0f, 0.0f}, {0.0f, 0.0f}, "half a tile above wraps half a tile below; the lower end stays"},
        {{-0.25f, 2.75f}, {0.75f, 0.75f}, "whole tiles away"},
        {{0.5f, 0.999f}, {0.5f, 0.999f}, "inside"},
    };
    for (const Row &r : Rows) {
        cVec2 uv = r.In;
        ConvToRefUV(uv);
        EXPECT_FLOAT_EQ(uv.x, r.Want.x) << r.Why;
        EXPECT_FLOAT_EQ(uv.y, r.Want.y) << r.Why;
    }
    // One tile and 10 texels to the right comes back to 10; one texel before the start becomes
    // 1024 - 1.
    cVec2 Texel(2048 + 10, -1);
    ConvToRefUVS(Texel);
    EXPECT_FLOAT_EQ(Texel.x, 10);
    EXPECT_FLOAT_EQ(Texel.y, 1023);
}

TEST_F(UVReference, InitUVRefModesAndSizes) {
    // Mode 2 takes texels: 1024 / 2048 = 0.5 and 256 / 1024 = 0.25. The origin lies half a tile
    // lower, which gives (0.25 - 0.5) * 1024 = -256 in y.
    InitUVRef(1024, 256, 2);
    EXPECT_FLOAT_EQ(GlobalUVRef.x, 0.5f);
    EXPECT_FLOAT_EQ(GlobalUVRef.y, 0.25f);
    EXPECT_EQ(iGlobalRTX, 2048);
    EXPECT_EQ(iGlobalRTY, 1024);
    EXPECT_EQ(iGlobalRTXI, 2048);
    EXPECT_FLOAT_EQ(GlobalRTYI, 1024);
    EXPECT_EQ(iGlobalUVRefX, 0);
    EXPECT_EQ(iGlobalUVRefY, -256);

    // Mode 1 takes a screen point and converts it through this hook. Dividing by 100 makes the
    // result easy to follow: 150 becomes 1.5, and the origin (1.5 - 0.5) * 2048 = 2048.
    cTool_Services::SToUV = [](cVec2 &p) { p = cVec2(p.x / 100, p.y / 100); };
    InitUVRef(150, 75, 1);
    EXPECT_FLOAT_EQ(GlobalUVRef.x, 1.5f);
    EXPECT_FLOAT_EQ(GlobalUVRef.y, 0.75f);
    EXPECT_EQ(iGlobalUVRefX, 2048);
    EXPECT_EQ(iGlobalUVRefY, 256);

    // A stray reference far outside the plane keeps its texel origin within int, and texels
    // wrap around it without overflow (the sanitizer checks the arithmetic).
    InitUVRef(1e20f, -1e20f, 0);
    // The product is far outside int, and converting such a float to int is undefined in C++, so
    // the origin is expected at the nearest limit.
    EXPECT_EQ(iGlobalUVRefX, 2147483647);
    EXPECT_EQ(iGlobalUVRefY, -2147483647 - 1);
    int x = 0, y = 0;
    ConvToRefUVS(x, y);
}

// With two targets the valid indices are 0 and 1. The stale ones cover just past the end, far past
// it and below zero; in these cases the call puts the index back to 0 and ignores the reference it
// was given.
TEST_F(UVReference, AStaleTargetIndexResetsAndKeepsTheReference) {
    InitUVRef(0.3f, 0.7f, 0);
    Target(64, 64);
    for (int Stale : {2, 7, -1}) {
        CurViewRT = Stale;
        InitUVRef(0.9f, 0.1f, 0);
        EXPECT_EQ(CurViewRT, 0) << Stale;
        EXPECT_FLOAT_EQ(GlobalUVRef.x, 0.3f) << Stale;
        EXPECT_FLOAT_EQ(GlobalUVRef.y, 0.7f) << Stale;
        EXPECT_EQ(iGlobalRTX, 2048) << Stale;
    }
    // A valid index other than 0 is used as it stands, so the width now comes from the second
    // target.
    CurViewRT = 1;
    InitUVRef(0.5f, 0.5f, 0);
    EXPECT_EQ(iGlobalRTX, 64);
}

// A remainder by a size of 0 is undefined for integers, so both the int and the float form must
// return the texel unchanged.
TEST_F(UVReference, AnEmptyTargetLeavesTexelsAsTheyAre) {
    PMS.RenderTargets[0]->rtSizeX = 0;
    PMS.RenderTargets[0]->rtSizeY = 0;
    InitUVRef(3, 4, 2);
    int x = 17, y = -5;
    ConvToRefUVS(x, y);
    EXPECT_EQ(x, 17);
    EXPECT_EQ(y, -5);
    cVec2 t(17, -5);
    ConvToRefUVS(t);
    EXPECT_FLOAT_EQ(t.x, 17);
    EXPECT_FLOAT_EQ(t.y, -5);
}

// ---- projection

class Projection : public ::testing::Test {
protected:
    // The matrix is copied by value. The tests replace the renderer's matrix, so a kept pointer
    // could not bring the old one back.
    void SetUp() override {
        SavedVP = InitVP;
        SavedM = *IRS->GetWorldViewProjTM();
    }
    void TearDown() override {
        InitVP = SavedVP;
        IRS->SetWorldViewProjTM(SavedM);
    }
    Rct SavedVP{};
    cMat4 SavedM{};
};

// A camera placed at random looking at random points, with a random perspective.
cMat4 RandomCamera(std::mt19937 &Rng) {
    std::uniform_real_distribution<float> U(-1, 1);
    const float a = U(Rng) * 180, b = U(Rng) * 90, c = U(Rng) * 180;
    const cMat4 Turn = cMat4::Mul(cMat4::Mul(cMat4::RotationX(a), cMat4::RotationY(b)), cMat4::RotationZ(c));
    cMat4 View = Turn;
    // The distance is 15 to 25. Points from -4 to 4 per axis lie within 7 of the origin, so they
    // stay between the near plane at 1 and the far plane at 60, and w stays positive.
    View.m[3][0] = U(Rng) * 5, View.m[3][1] = U(Rng) * 5, View.m[3][2] = 20 + U(Rng) * 5;
    // The opening angle is 0.6 to 1.6 radians and the aspect 0.7 to 1.7.
    const float Fov = 0.6f + 0.5f * (U(Rng) + 1), Aspect = 0.7f + 0.5f * (U(Rng) + 1), n = 1, f = 60;
    const float t = 1.0f / std::tan(Fov / 2);
    cMat4 Proj = cMat4::Zero;
    Proj.m[0][0] = t / Aspect;
    Proj.m[1][1] = t;
    Proj.m[2][2] = (f + n) / (n - f);
    // Makes w the negated view z, which is positive for content in front of the camera.
    Proj.m[2][3] = -1;
    Proj.m[3][2] = 2 * f * n / (n - f);
    // Looking down -z: the camera's content sits at negative z.
    View.m[3][2] = -View.m[3][2];
    return cMat4::Mul(View, Proj);
}

// The tolerance is 1e-4 for references up to 1 and grows with them beyond that: at pixel 400 it is
// 0.04. The second argument is the reference.
bool Near(double a, double b) { return std::fabs(a - b) <= 1e-4 * std::fmax(1.0, std::fabs(b)); }

// GLU serves as an independent reference. The model matrix is the identity, and the whole
// world-view-projection goes in as GLU's projection.
TEST_F(Projection, MatchesGluProjectAndUnProject) {
    std::mt19937 Rng(7);
    std::uniform_real_distribution<float> U(-4, 4);
    InitVP = Rct{0, 0, 640, 480};
    const GLint Viewport[4] = {0, 0, 640, 480};
    const GLdouble Model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int Checked = 0;
    for (int Case = 0; Case < 200; Case++) {
        const cMat4 M = RandomCamera(Rng);
        IRS->SetWorldViewProjTM(M);
        GLdouble Proj[16];
        // Copied in memory order without a transpose: rows for row vectors are laid out like
        // OpenGL's columns for column vectors.
        for (int i = 0; i < 16; i++) {
            Proj[i] = (&M.m[0][0])[i];
        }
        const cVec3 p(U(Rng), U(Rng), U(Rng));
        GLdouble wx, wy, wz;
        ASSERT_EQ(gluProject(p.x, p.y, p.z, Model, Proj, Viewport, &wx, &wy, &wz), GL_TRUE);
        cVec3 s = p;
        WorldToScreenSpace2(s);
        EXPECT_TRUE(Near(s.x, wx)) << Case << ": " << s.x << " vs " << wx;
        // GLU counts y from the bottom, the screen from the top, hence 480 - wy.
        EXPECT_TRUE(Near(s.y, 480 - wy)) << Case << ": y mirrored, " << s.y << " vs " << 480 - wy;
        // GLU's depth runs from 0 to 1, this one from -1 to 1.
        EXPECT_TRUE(Near(s.z, 2 * wz - 1)) << Case << ": " << s.z << " vs " << 2 * wz - 1;
        // The other forms agree on x and y.
        for (cVec3 o : {GetWorldToScreenSpace(p), GetWorldToScreenSpaceZ(p)}) {
            EXPECT_TRUE(Near(o.x, wx) && Near(o.y, 480 - wy)) << Case;
        }
        // Depth is left out of this comparison; only x and y have to agree.
        cVec3 o3 = p;
        WorldToScreenSpace3(o3);
        EXPECT_TRUE(Near(o3.x, wx) && Near(o3.y, 480 - wy)) << Case;
        // The batch form is the one-point form, bit for bit.
        cVec3 One = p, Many;
        WorldToScreenSpaceZ(One);
        WorldToScreenSpaceZ(&p, &Many, 1);
        EXPECT_EQ(Many, One) << Case;

        GLdouble ox, oy, oz;
        // Turns y and depth back into GLU's conventions first, so both inverses start from the
        // same point.
        ASSERT_EQ(gluUnProject(s.x, 480 - s.y, (s.z + 1) / 2, Model, Proj, Viewport, &ox, &oy, &oz), GL_TRUE);
        cVec3 Back = s;
        ScreenToWorldSpace(Back);
        EXPECT_TRUE(Near(Back.x, ox) && Near(Back.y, oy) && Near(Back.z, oz))
            << Case << ": " << Back.x << "," << Back.y << "," << Back.z << " vs " << ox << "," << oy << "," << oz;
        Checked++;
    }
    EXPECT_EQ(Checked, 200);
}

// Takes the route in two steps: the first divides by w and leaves w at 1, the second maps -1..1 to
// pixels, so x = 0 lands at 400. The last step must undo the second.
TEST_F(Projection, ProjectionSpaceStepsMatchGluProject) {
    std::mt19937 Rng(11);
    std::uniform_real_distribution<float> U(-4, 4);
    InitVP = Rct{0, 0, 800, 600};
    const GLint Viewport[4] = {0, 0, 800, 600};
    const GLdouble Model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int Case = 0; Case < 100; Case++) {
        const cMat4 M = RandomCamera(Rng);
        IRS->SetWorldViewProjTM(M);
        GLdouble Proj[16];
        for (int i = 0; i < 16; i++) {
            Proj[i] = (&M.m[0][0])[i];
        }
        const cVec3 p(U(Rng), U(Rng), U(Rng));
        GLdouble wx, wy, wz;
        ASSERT_EQ(gluProject(p.x, p.y, p.z, Model, Proj, Viewport, &wx, &wy, &wz), GL_TRUE);
        comms::cVec4 q(p.x, p.y, p.z, 1);
        WorldToProjectionSpace(q);
        EXPECT_EQ(q.w, 1.0f);
        EXPECT_TRUE(Near(q.z, 2 * wz - 1)) << Case;
        float x = q.x, y = q.y;
        ProjectionToScreenSpace(x, y);
        EXPECT_TRUE(Near(x, wx) && Near(y, 600 - wy)) << Case << ": " << x << "," << y << " vs " << wx << "," << 600 - wy;
        ScreenToProjectionSpace(x, y);
        EXPECT_TRUE(Near(x, q.x) && Near(y, q.y)) << Case;
    }
}

// The choice depends on w at the point. Where w is not 1 the scale is 1 / w; where it is exactly 1
// it is the root of the summed squares of the upper 3 x 3 part. A perspective matrix can therefore
// take the second way too, as at z = 0.
TEST(PointScale, PerspectiveGivesOneOverWParallelTheNormOfTheLinearPart) {
    cMat4 Persp = cMat4::Identity;
    Persp.m[2][3] = 0.5f; // w = 1 + z / 2
    cMat4 Scaled = cMat4::Identity;
    // The translation of 9 would show if it were counted: the result would be the root of 130
    // instead of 7.
    Scaled.m[0][0] = 2, Scaled.m[1][1] = 3, Scaled.m[2][2] = 6, Scaled.m[3][0] = 9;
    cMat4 Shifted = cMat4::Identity;
    Shifted.m[3][3] = 4; // w = 4 everywhere
    const struct Row {
        cVec3 p;
        cMat4 *m;
        float Expected;
    } Rows[] = {
        {{0, 0, 2}, &Persp, 0.5f},                 // w = 2
        {{0, 0, -1}, &Persp, 2.0f},                // w = 0.5
        {{5, 5, 0}, &Persp, std::sqrt(3.0f)},      // w exactly 1: the identity's norm
        {{1, 2, 3}, &Scaled, 7.0f},                // sqrt(4 + 9 + 36), translation left out
        {{1, 2, 3}, &Shifted, 0.25f},
    };
    for (const Row &r : Rows) {
        EXPECT_FLOAT_EQ(GetPointScale(r.p, *r.m), r.Expected) << r.p.x << "," << r.p.y << "," << r.p.z;
    }
}

// On a 200 x 100 screen, x = 0.5 gives (0.5 + 1) * 100 = 150, y = -0.5 gives (1 + 0.5) * 50 = 75,
// and the depth is 1 * 0.5.
TEST_F(Projection, DepthForms) {
    InitVP = Rct{0, 0, 200, 100};
    // A parallel projection: w stays 1, z is scaled by the depth factor (1 without a free viewer).
    cMat4 M = cMat4::Identity;
    M.m[2][2] = 0.5f;
    IRS->SetWorldViewProjTM(M);
    cVec3 v(0.5f, -0.5f, 1.0f);
    cVec3 Batch[2] = {v, cVec3(-1, 1, 3)};
    // Source and target are the same array, so a point must be read in full before its result is
    // written.
    WorldToScreenSpaceZ(Batch, Batch, 2); // in place
    WorldToScreenSpaceZ(v);
    EXPECT_FLOAT_EQ(v.x, 150);
    EXPECT_FLOAT_EQ(v.y, 75);
    EXPECT_FLOAT_EQ(v.z, 0.5f);
    EXPECT_EQ(Batch[0], v);
    // Compares the second element too, which shows that the batch moves on past its first point.
    cVec3 Second(-1, 1, 3);
    WorldToScreenSpaceZ(Second);
    EXPECT_EQ(Batch[1], Second);
    cVec3 w(0, 0, 4);
    WorldToScreenSpace(w);
    EXPECT_FLOAT_EQ(w.x, 100);
    EXPECT_FLOAT_EQ(w.y, 50);
    EXPECT_FLOAT_EQ(w.z, 2);
    // A matrix without an inverse leaves the point as it was.
    IRS->SetWorldViewProjTM(cMat4::Zero);
    cVec3 u(1, 2, 3);
    ScreenToWorldSpace(u);
    EXPECT_EQ(u, cVec3(1, 2, 3));
}

} // namespace
