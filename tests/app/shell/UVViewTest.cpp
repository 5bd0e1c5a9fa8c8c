// The UV view's transforms over their globals: the corners of a reset preview, round trips
// over random points and zooms, and a target wider than high.
#include "app/shell/UVView.h"
#include "app/tools/ScreenProjection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

using comms::cVec2;
using comms::cVec3;

namespace {

class UVView : public ::testing::Test {
protected:
    void SetUp() override {
        Saved = {BaseUVX, BaseUVY, TexPreviewL, ScaleUV, ShiftU, ShiftV, GlobalRTX, GlobalRTY};
    }
    void TearDown() override {
        BaseUVX = Saved[0], BaseUVY = Saved[1], TexPreviewL = Saved[2], ScaleUV = Saved[3];
        ShiftU = Saved[4], ShiftV = Saved[5], GlobalRTX = Saved[6], GlobalRTY = Saved[7];
    }
    // The preview as its reset leaves it: the target's width fitted to the preview.
    static void Reset(float L, float W, float H) {
        BaseUVX = 30, BaseUVY = 70;
        TexPreviewL = L;
        GlobalRTX = W, GlobalRTY = H;
        ScaleUV = W / L;
        ShiftU = ShiftV = 0;
    }
    std::array<float, 8> Saved{};
};

TEST_F(UVView, AResetSquareTargetMapsTheCornersAndTheCentre) {
    const float L = 256;
    Reset(L, 1024, 1024);
    struct Row {
        float x, y; // from the preview's corner
        float u, v;
    } const Rows[] = {
        {0, 0, 0, 1},
        {L, L, 1, 0},
        {L / 2, L / 2, 0.5f, 0.5f},
        {L, 0, 1, 1},
    };
    for (const Row &r : Rows) {
        cVec2 p(BaseUVX + r.x, BaseUVY + r.y);
        SToUV(p);
        EXPECT_NEAR(p.x, r.u, 1e-6) << r.x << ", " << r.y;
        EXPECT_NEAR(p.y, r.v, 1e-6) << r.x << ", " << r.y;
        cVec2 t(BaseUVX + r.x, BaseUVY + r.y);
        SToUVS(t);
        EXPECT_NEAR(t.x, r.u * GlobalRTX, 1e-3);
        EXPECT_NEAR(t.y, r.v * GlobalRTY, 1e-3);
    }
}

TEST_F(UVView, ScreenToUVAndTexelsAndBackReturnThePoint) {
    std::mt19937 Rng(191);
    std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
    const float Sizes[][2] = {{256, 256}, {1024, 1024}, {4096, 4096}, {2048, 1024}, {1024, 2048}};
    // Zooms from half the fit (a UV unit over at most 2048 pixels, where a float UV still
    // resolves a thousandth of a pixel) to ten times it.
    double Worst = 0, WorstS = 0;
    for (int i = 0; i < 100000; i++) {
        Reset(128 + 384 * Unit(Rng), Sizes[i % 5][0], Sizes[i % 5][1]);
        ScaleUV *= 0.5f + 9.5f * Unit(Rng);
        ShiftU = 2 * Unit(Rng) - 1;
        ShiftV = 2 * Unit(Rng) - 1;
        const cVec2 p(BaseUVX + 1024 * Unit(Rng) - 200, BaseUVY + 768 * Unit(Rng) - 200);
        cVec2 q = p;
        SToUV(q);
        cVec3 q3(q.x, q.y, 5);
        UVToS(q);
        UVToS(q3);
        Worst = std::max(Worst, double((q - p).Length()));
        EXPECT_EQ(q3.z, 0.0f);
        EXPECT_EQ(q3.x, q.x);
        cVec2 t = p;
        SToUVS(t);
        const cVec3 s = UVSToS(cVec3(t.x, t.y, 9));
        EXPECT_EQ(s.z, 0.0f);
        WorstS = std::max(WorstS, double((cVec2(s.x, s.y) - p).Length()));
    }
    EXPECT_LT(Worst, 1e-3) << "pixels, UVToS(SToUV(p))";
    EXPECT_LT(WorstS, 1e-3) << "pixels, UVSToS(SToUVS(p))";
}

TEST_F(UVView, ATargetTwiceAsWideMovesVTwiceAsFarPerPixel) {
    Reset(256, 2048, 1024);
    const cVec2 c(BaseUVX + 100, BaseUVY + 100);
    cVec2 a = c, Right(c.x + 1, c.y), Down(c.x, c.y + 1);
    SToUV(a);
    SToUV(Right);
    SToUV(Down);
    const float du = Right.x - a.x, dv = a.y - Down.y;
    EXPECT_NEAR(du, 8.0f / 2048, 1e-6);
    EXPECT_NEAR(dv, 2 * du, 1e-6);
    EXPECT_EQ(Right.y, a.y);
    EXPECT_EQ(Down.x, a.x);
}

// The pixel buffer's form takes its own pan and zoom and leaves the view's alone.
TEST_F(UVView, SToUVWithUsesTheGivenPanAndZoom) {
    Reset(256, 1024, 1024);
    const cVec2 p(BaseUVX + 40, BaseUVY + 200);
    const float Shift_U = 0.25f, Shift_V = -0.5f, Scale = 2.5f;
    const cVec2 With = SToUVWith(p, Shift_U, Shift_V, Scale);
    ShiftU = Shift_U, ShiftV = Shift_V, ScaleUV = Scale;
    cVec2 Own = p;
    SToUV(Own);
    EXPECT_EQ(With, Own);
}

} // namespace
