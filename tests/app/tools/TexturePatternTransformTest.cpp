// The pattern projections: the navigation operations, planar mapping against GLU's projection
// and the cube-mapping faces with their blend weights.
#include "app/tools/TexturePatternTransform.h"

#include "app/render/IRenderSystem.h"
#include "app/tools/GeneralPen.h"
#include "comms/core/cMat4.h"
#include "tests/app/tools/ToolTestUtil.h"
#include "tests/support/OffscreenApp.h"

#include <GL/glu.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>

using comms::cMat4;
using comms::cVec3;
using GP = GeneralPen;

namespace {

// Multiplies the point as a row vector, so row 3 of the matrix holds the translation. There is no
// divide by w and z comes back as 0, so the helper suits the affine UV matrix but not a
// perspective one.
cVec3 Through(const cMat4 &M, float x, float y, float z) {
    return cVec3(x * M.m[0][0] + y * M.m[1][0] + z * M.m[2][0] + M.m[3][0],
                 x * M.m[0][1] + y * M.m[1][1] + z * M.m[2][1] + M.m[3][1], 0.0f);
}

// Holds a mapping type for one test. MappingType is static, so the destructor puts the old value
// back even when a failed ASSERT leaves the test early.
struct Mapping {
    explicit Mapping(int Type) : Saved(GP::MappingType) { GP::MappingType = Type; }
    ~Mapping() { GP::MappingType = Saved; }
    int Saved;
};

} // namespace

TEST(TexturePatternTransform, ResetScaleAndShift) {
    TexturePatternTransform T;
    EXPECT_EQ(T.ScaleSum, 1.0f);
    EXPECT_EQ(T.RotationSum, 0.0f);
    T.PatternWidth = 256, T.PatternHeight = 128;
    T.tex_reset();
    // After a reset the matrix divides by the pattern size, so the far corner (256, 128) lands on
    // UV (1, 1).
    const cVec3 Corner = Through(T.UVMatrix, 256, 128, 0);
    EXPECT_FLOAT_EQ(Corner.x, 1.0f);
    EXPECT_FLOAT_EQ(Corner.y, 1.0f);

    // The scale is taken about (10, 20), so that point keeps the UV it had after the reset, 10/256
    // and 20/128. With factors 2 and 3 ScaleSum becomes 2, so the y factor does not show in it.
    T.tex_scale(10, 20, 2, 3);
    EXPECT_EQ(T.ScaleSum, 2.0f);
    const cVec3 Centre = Through(T.UVMatrix, 10, 20, 0);
    EXPECT_NEAR(Centre.x, 10.0f / 256, 1e-6f) << "the scaling centre stays";
    EXPECT_NEAR(Centre.y, 20.0f / 128, 1e-6f);

    const cMat4 Before = T.UVMatrix;
    T.tex_translate(10, 0);
    EXPECT_EQ(T.ShiftX, 10.0f);
    EXPECT_FALSE(T.UVMatrix == Before);
    // The opposite shift must undo the first one. The matrix is compared with a tolerance because
    // the two steps may round, while the gathered shift returns to exactly 0.
    T.tex_translate(-10, 0);
    EXPECT_TRUE(cMat4::Equals(T.UVMatrix, Before, 1e-6f));
    EXPECT_EQ(T.ShiftX, 0.0f);
    EXPECT_EQ(T.ShiftY, 0.0f);
    // The shift is given in screen units, so the y scale of 3 applies to it: 5 * 3 / 128 =
    // 0.1171875 is taken off the UV.
    T.tex_translate(0, 5);
    EXPECT_NEAR(Through(T.UVMatrix, 10, 20, 0).y, Centre.y - 5.0f * 3 / 128, 1e-6f) << "screen y grows downward";

    // A zero width would mean dividing by zero. The reset then leaves the matrix as it was but
    // still clears the gathered scale and shift.
    const cMat4 Kept = T.UVMatrix;
    T.PatternWidth = 0;
    T.tex_reset();
    EXPECT_TRUE(T.UVMatrix == Kept) << "without a pattern size the matrix stays";
    EXPECT_EQ(T.ScaleSum, 1.0f);
    EXPECT_EQ(T.ShiftY, 0.0f);

    // A 1 by 1 pattern makes UV units equal to screen units, so the turned point can be read off
    // directly.
    T.PatternWidth = T.PatternHeight = 1;
    T.tex_reset();
    // 7.5 units * 12 degrees = 90. The point (6, 5) lies one unit right of the centre (5, 5), so a
    // quarter turn puts it at x = 5 and one unit above or below; fabs accepts either direction.
    T.tex_rotate(5, 5, 7.5f);
    EXPECT_EQ(T.RotationSum, 90.0f) << "12 degrees per unit";
    const cVec3 Turned = Through(T.UVMatrix, 6, 5, 0);
    EXPECT_NEAR(Turned.x, 5.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(Turned.y - 5.0f), 1.0f, 1e-5f);
}

TEST(TexturePatternTransform, ShiftTurnsInWholeEighthsOfATurn) {
    tooltest::DabColourGuard Colours;
    pelmtest::OffscreenApp App;
    ASSERT_TRUE(App.IsUp());
    // The key goes down before the step, so the program has handled it by the time tex_rotate is
    // called.
    App.KeyDown(SDL_SCANCODE_LSHIFT);
    App.Step();
    TexturePatternTransform T;
    T.PatternWidth = T.PatternHeight = 1;
    T.tex_reset();
    const cMat4 Start = T.UVMatrix;
    T.tex_rotate(0, 0, 1);
    EXPECT_EQ(T.RotationSum, 24.0f) << "24 degrees per unit gathered";
    EXPECT_TRUE(T.UVMatrix == Start) << "less than 45 degrees turns nothing";
    // The second unit brings the sum to 48 degrees; one whole step of 45 is applied to the matrix
    // and the remaining 3 stay in RotationSum.
    T.tex_rotate(0, 0, 1);
    EXPECT_NEAR(T.RotationSum, 3.0f, 1e-5f) << "one 45-degree step taken out";
    EXPECT_TRUE(cMat4::Equals(T.UVMatrix, cMat4::RotationAt(comms::cVec2(0, 0), 45.0f) * Start, 1e-6f));
    // 3 - 4 * 24 = -93 degrees. Two steps of 45 are applied, which leaves -3, and the matrix goes
    // from +45 to -45 degrees relative to Start.
    T.tex_rotate(0, 0, -4);
    EXPECT_NEAR(T.RotationSum, -3.0f, 1e-4f);
    EXPECT_TRUE(cMat4::Equals(T.UVMatrix, cMat4::RotationAt(comms::cVec2(0, 0), -45.0f) * Start, 1e-5f))
        << "-93 degrees gathered: two steps back";
    App.KeyUp(SDL_SCANCODE_LSHIFT);
    App.Step();
}

TEST(TexturePatternTransform, PlanarMappingIsTheScreenProjectionThroughTheMatrix) {
    Mapping Planar(0);
    // Copied by value, because the matrix behind the returned pointer is about to be replaced.
    const cMat4 SavedM = *IRS->GetWorldViewProjTM();
    const Rct SavedVP = InitVP;
    InitVP = Rct{0, 0, 640, 480};
    const cMat4 M = cMat4::LookAtViewProjection(cVec3(3, 2, 9), cVec3(0, 0, 0), 50, 640.0f / 480, 0.5f, 100);
    IRS->SetWorldViewProjTM(M);
    TexturePatternTransform T;
    T.CreateWorldToUVSpace();
    EXPECT_EQ(T.HalfWidth, 320.0f);
    EXPECT_EQ(T.HalfHeight, 240.0f);
    T.PatternWidth = 64, T.PatternHeight = 32;
    T.tex_reset();
    T.tex_rotate(100, 50, 2.5f);
    T.tex_translate(7, -3);
    // M already combines view and projection, so GLU gets the identity as its model matrix.
    double Model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, Proj[16];
    for (int i = 0; i < 16; i++) {
        // The elements are copied in memory order without a transpose: GLU's column-major layout
        // for column vectors matches this row-major layout for row vectors.
        Proj[i] = M.m[i / 4][i % 4];
    }
    const int Viewport[4] = {0, 0, 640, 480};
    for (const cVec3 &p : {cVec3(0, 0, 0), cVec3(1.5f, -0.5f, 2), cVec3(-2, 1, -1)}) {
        double wx, wy, wz;
        ASSERT_TRUE(gluProject(p.x, p.y, p.z, Model, Proj, Viewport, &wx, &wy, &wz));
        // GLU counts window y from the bottom and the tool from the top, hence 480 - wy before the
        // UV matrix is applied.
        const cVec3 Want = Through(T.UVMatrix, float(wx), float(480 - wy), 0);
        cVec3 q = p;
        const cVec3 n(0, 0, 1);
        T.ToUV(q, &n);
        EXPECT_NEAR(q.x, Want.x, 1e-3f);
        EXPECT_NEAR(q.y, Want.y, 1e-3f);
        EXPECT_EQ(q.z, p.z) << "z is kept";
        // s starts at 9 so that the zero weight in its z must have been written by ToUV2. Unlike
        // ToUV, ToUV2 also clears the z of the first sample.
        cVec3 r = p, s(9, 9, 9);
        T.ToUV2(r, s, &n);
        EXPECT_NEAR(r.x, Want.x, 1e-3f);
        EXPECT_EQ(r.z, 0.0f);
        EXPECT_EQ(s.z, 0.0f) << "no second sample";
    }
    IRS->SetWorldViewProjTM(SavedM);
    InitVP = SavedVP;
}

TEST(TexturePatternTransform, CubeMappingFacesAndWeights) {
    Mapping Cube(2);
    TexturePatternTransform T;
    T.PatternWidth = T.PatternHeight = 1;
    T.tex_reset();
    // Three different coordinates, so each expected value shows which axis and which sign a face
    // picked.
    const cVec3 p(0.25f, 0.5f, 0.75f);
    // s and t are the first sample, s2 and t2 the second, and Weight is the blend weight returned
    // in the second sample's z. The weights fit 2 * (ratio - 0.75), where the ratio is the second
    // largest normal component over the largest: 0.9 gives 0.3 and 0.8 gives 0.1.
    const struct {
        cVec3 Normal;
        float s, t, s2, t2, Weight;
        const char *Why;
    } Rows[] = {
        {cVec3(1, 1, 0), p.x, p.y, 0, 0, 0, "no strict maximum: (x, y), no second sample"},
        {cVec3(1, 0.9f, 0), p.z, -p.y, -p.x, p.z, 0.3f, "x face, then the y face"},
        {cVec3(0.9f, 1, 0), -p.x, p.z, p.z, -p.y, 0.3f, "y face, then the x face"},
        {cVec3(0, 0.2f, -1), -p.x, -p.y, 0, 0, 0, "z face, the ratio below 0.75"},
        {cVec3(0.8f, 0.8f, -1), -p.x, -p.y, -p.x, p.z, 0.1f, "z face, a tie goes to the later axis"},
    };
    for (const auto &r : Rows) {
        cVec3 a = p, b(0, 0, 0);
        T.ToUV2(a, b, &r.Normal);
        EXPECT_NEAR(a.x, r.s, 1e-6f) << r.Why;
        EXPECT_NEAR(a.y, r.t, 1e-6f) << r.Why;
        EXPECT_NEAR(b.z, r.Weight, 1e-6f) << r.Why;
        // With a weight of 0 the second sample has no influence, so its coordinates are not
        // checked.
        if (r.Weight > 0) {
            EXPECT_NEAR(b.x, r.s2, 1e-6f) << r.Why;
            EXPECT_NEAR(b.y, r.t2, 1e-6f) << r.Why;
        }
        cVec3 c = p;
        T.ToUV(c, &r.Normal);
        EXPECT_NEAR(c.x, r.s, 1e-6f) << r.Why;
        // ToUV keeps z only in the row without a strict maximum, the one row where the weight is 0
        // and s equals p.x. The face rows clear z to 0.
        EXPECT_EQ(c.z, r.Weight == 0 && r.s == p.x ? p.z : 0.0f) << r.Why;
    }
}
