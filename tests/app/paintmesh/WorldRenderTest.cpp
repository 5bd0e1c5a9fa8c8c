/*
 * Exercises a map of positions kept in three float planes, from empty through filling to lookup.
 * Values come from the corner fields P0, P1 and P2, which must be set before OnPoint writes one
 * texel or Rasterize fills a triangle. Get then wraps u and v and blends neighbouring texels.
 * Texels not yet written hold a far value that scales with the global PMS.ModelScale, so
 * comparisons with Far need that scale at 1.
 */
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/WorldRender.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using comms::cVec3;

namespace {

const float Far = 1e18f;

// A 4 x 2 map whose texel (c, r) holds (c, r, 10c + r), each texel set through OnPoint.
void FillIndexed(WorldRender &W) {
    W.CreateEmpty(4, 2);
    for (int r = 0; r < 2; r++) {
        for (int c = 0; c < 4; c++) {
            W.P0 = cVec3(float(c), float(r), float(10 * c + r));
            // With the last three arguments 0 the texel takes P0 unchanged.
            W.OnPoint(c, r, 0, 0, 0);
        }
    }
}

} // namespace

TEST(WorldRender, CreateEmptyHoldsFarValue) {
    ASSERT_EQ(PMS.ModelScale, 1.0f);
    WorldRender W;
    W.CreateEmpty(3, 2);
    EXPECT_EQ(W.Width, 3);
    EXPECT_EQ(W.Height, 2);
    for (int i = 0; i < 6; i++) EXPECT_EQ(W.PosY[i], Far);
    float *Before = W.PosX;
    // Spoils one texel so that the second CreateEmpty must refill the planes even though it keeps
    // their memory.
    W.PosX[0] = 1;
    W.CreateEmpty(3, 2);
    EXPECT_EQ(W.PosX, Before) << "same size reuses the planes";
    EXPECT_EQ(W.PosX[0], Far);
}

TEST(WorldRender, GetInterpolatesAndWraps) {
    WorldRender W;
    FillIndexed(W);
    // Column c sits at u = c / 4 and row r at v = r / 2. For example u = 0.875 is column 3.5, so x
    // is (3 + 0) / 2 = 1.5.
    struct Row {
        float u, v;
        cVec3 want;
        const char *why;
    } Rows[] = {
        {0.0f, 0.0f, {0, 0, 0}, "texel (0, 0)"},
        {0.125f, 0.0f, {0.5f, 0, 5}, "half way to column 1"},
        {0.25f, 0.25f, {1, 0.5f, 10.5f}, "half way to row 1"},
        {1.0f, 0.0f, {0, 0, 0}, "u = 1 reads column 0"},
        {1.125f, 0.0f, {0.5f, 0, 5}, "and its right neighbour"},
        {0.875f, 0.0f, {1.5f, 0, 15}, "column 3 blends into column 0"},
        {-0.25f, 0.0f, {3, 0, 30}, "negative u from the other side"},
        {0.0f, -0.001f, {0, 0.002f, 0.002f}, "v just below 0 reads the last row, blending into row 0"},
    };
    for (const Row &r : Rows) {
        const cVec3 p = W.Get(r.u, r.v);
        EXPECT_NEAR(p.x, r.want.x, 1e-4f) << r.why;
        EXPECT_NEAR(p.y, r.want.y, 1e-3f) << r.why;
        EXPECT_NEAR(p.z, r.want.z, 1e-3f) << r.why;
    }
}

TEST(WorldRender, TrianglePartlyOutsideFillsInsideTexels) {
    WorldRender W;
    W.CreateEmpty(8, 8);
    // These corner values make the written x and y the weights of the second and third corners.
    W.P0 = cVec3(0, 0, 0);
    W.P1 = cVec3(1, 0, 0);
    W.P2 = cVec3(0, 1, 0);
    W.Rasterize(cVec3(-8, -8, 0), cVec3(24, -8, 0), cVec3(-8, 24, 0));
    int Filled = 0;
    for (int i = 0; i < 64; i++) Filled += W.PosX[i] != Far;
    // Every texel with c + r + 17 < 32 lies inside.
    int Want = 0;
    // The largest c + r is 7 + 7 = 14, so Want comes to all 64 texels.
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) Want += c + r <= 14;
    EXPECT_EQ(Filled, Want);
    // Texel (1, 2): centre (1.5, 2.5) is a = 9.5/32, b = 10.5/32 across the triangle.
    EXPECT_NEAR(W.PosX[2 * 8 + 1], 9.5f / 32, 1e-3f);
    EXPECT_NEAR(W.PosY[2 * 8 + 1], 10.5f / 32, 1e-3f);
}

TEST(WorldRender, UncoveredNeighbourBlendsFarValue) {
    WorldRender W;
    W.CreateEmpty(2, 1);
    W.P0 = cVec3(1, 2, 3);
    W.OnPoint(0, 0, 0, 0, 0);
    EXPECT_EQ(W.Get(0.0f, 0.0f).x, 1.0f);
    // u = 0.25 is column 0.5, so the result is about half of 1e18.
    EXPECT_GT(W.Get(0.25f, 0.0f).x, 1e17f);
}

TEST(WorldRender, EmptyMapAndBadInput) {
    WorldRender W;
    EXPECT_EQ(W.Get(0.5f, 0.5f).x, Far);
    FillIndexed(W);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        EXPECT_EQ(W.Get(bad, 0.5f).z, Far);
    // A float this large has no fraction, so it wraps to column 0.
    EXPECT_NEAR(W.Get(1e30f, 0.0f).x, 0.0f, 1e-4f) << "a huge u wraps like any other";
    W.OnPoint(-1, 0, 0, 0, 0);
    W.OnPoint(4, 0, 0, 0, 0);
    W.OnPoint(0, 2, 0, 0, 0);
    // The map is filled first so that there are planes to drop.
    for (int size : {0, -3}) {
        FillIndexed(W);
        W.CreateEmpty(size, 5);
        EXPECT_EQ(W.Width, 0);
        EXPECT_EQ(W.PosX, nullptr);
        EXPECT_EQ(W.Get(0.5f, 0.5f).y, Far);
    }
    FillIndexed(W);
    W.Clear();
    EXPECT_EQ(W.Height, 0);
}

TEST(WorldRender, DeletedThroughItsBase) {
    // Three planes of 4 MB each, freed with the map deleted as a rasteriser.
    constexpr size_t MB = size_t(1) << 20;
    const size_t Before = pelmtest::HeapBytesInUse();
    RasterOp *R = new WorldRender;
    static_cast<WorldRender *>(R)->CreateEmpty(1024, 1024);
    ASSERT_GE(pelmtest::HeapBytesInUse(), Before + 12 * MB - MB) << "the count sees the planes";
    // Needs a virtual destructor in RasterOp, or the planes would stay allocated.
    delete R;
    EXPECT_LT(pelmtest::HeapBytesInUse(), Before + MB) << "the planes went with the map";
}

TEST(WorldRender, FarValueFollowsModelScale) {
    const float Saved = PMS.ModelScale;
    PMS.ModelScale = 0.01f;
    WorldRender W;
    W.CreateEmpty(1, 1);
    EXPECT_EQ(W.PosZ[0], float(1e18 * double(0.01f)));
    PMS.ModelScale = Saved;
}
