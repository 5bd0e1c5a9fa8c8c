// The per-texel callbacks: priority, wrapping, the row order of colour words and the clamping
// of the face stamp.
#include "app/export/MapRasterisers.h"
#include "app/options/AppOptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using comms::cVec3;
using comms::cVec4;

TEST(ChkStamp, ClampsInPlace) {
    const struct {
        float In, Out;
    } Rows[] = {
        {-1.0f, 0.0f},
        {0.0f, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f}, // NaN would win every texel
        {2.5f, 2.5f},
        {1e30f, 1e30f},
        {1e31f, 1e30f}, // compared in double precision
        {std::numeric_limits<float>::infinity(), 1e30f},
        {3e38f, 1e30f},
    };
    for (const auto &r : Rows) {
        float v = r.In;
        EXPECT_EQ(ChkStamp(v), r.Out) << r.In;
        EXPECT_EQ(v, r.Out) << r.In;
    }
}

TEST(RastPN, HigherPriorityKeepsTexelAndEqualPriorityOverwrites) {
    RastPN R;
    R.width = 8;
    R.height = 4;
    std::vector<float> D(32, -1.0f);
    R.ScalarOut = D.data();
    const cVec3 a(0, 0, 0), b(8, 0, 0), c(0, 8, 0);
    R.Priority = 2.0f;
    R.D0 = R.D1 = R.D2 = 1.0f;
    R.Rasterize(a, b, c);
    R.Priority = 1.0f;
    R.D0 = R.D1 = R.D2 = 5.0f;
    R.Rasterize(a, b, c);
    EXPECT_EQ(D[0], 1.0f); // the lower priority left it
    R.Priority = 2.0f;
    R.D0 = R.D1 = R.D2 = 7.0f;
    R.Rasterize(a, b, c);
    EXPECT_EQ(D[0], 7.0f); // equal priority: the later one
    EXPECT_FALSE(R.Failed());
}

TEST(RastPN, WrapsTexelsAndStoresColourRowsFromTheTop) {
    RastPN R;
    R.width = 4;
    R.height = 2;
    std::vector<float> D(8, 0.0f);
    std::vector<uint32_t> C(8, 0u);
    R.ScalarOut = D.data();
    R.ColorOut = C.data();
    R.D0 = R.D1 = R.D2 = 3.0f;
    R.C0 = R.C1 = R.C2 = cVec4(10, 20, 300, -5); // clamped per channel
    R.OnPoint(5, -2, 0, 0, 0);                    // wraps to (1, 0)
    EXPECT_EQ(D[1], 3.0f);
    EXPECT_EQ(C[4 + 1], 0x00FF140Au); // row 0 of the floats is the bottom row of the words
}

TEST(RastPN, NormalMapAndSpecularWordsForceTheTopByte) {
    const bool Saved = Pen_SaveSpecInNM;
    for (bool Spec : {false, true}) {
        Pen_SaveSpecInNM = Spec;
        RastPN R;
        R.width = R.height = 1;
        uint32_t N = 0, S = 0;
        R.NormalMapOut = &N;
        R.SpecularOut = &S;
        R.C0 = R.C1 = R.C2 = cVec4(1, 2, 3, 40);
        R.OnPoint(0, 0, 0, 0.25f, 0.25f);
        EXPECT_EQ(N, Spec ? 0x28030201u : 0xFF030201u);
        EXPECT_EQ(S, 0xFF030201u);
    }
    Pen_SaveSpecInNM = Saved;
}
