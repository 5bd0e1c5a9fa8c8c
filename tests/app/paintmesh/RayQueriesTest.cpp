#include "app/paintmesh/RayQueries.h"

#include "comms/core/cMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using comms::cVec3;

namespace {
const cVec3 A(0, 0, 0), B(1, 0, 0), C(0, 1, 0);
constexpr float Miss = 3.4028235e38f;
} // namespace

TEST(RayTri, Cases) {
    struct Row {
        const char *Why;
        cVec3 O, D;
        bool Hit;
        float t;
    };
    const Row Rows[] = {
        {"parallel to the plane", {0.2f, 0.2f, 1}, {1, 0, 0}, false, 0},
        {"0.0005 outside the edge u + v = 1 is in the band", {0.5f + 0.00025f, 0.5f + 0.00025f, 1}, {0, 0, -1}, true, 1},
        {"0.002 outside the edge u + v = 1 misses", {0.501f, 0.501f, 1}, {0, 0, -1}, false, 0},
        {"0.0005 outside the edge u = 0 is in the band", {-0.0005f, 0.5f, 1}, {0, 0, -1}, true, 1},
        {"0.002 outside the edge v = 0 misses", {0.5f, -0.002f, 1}, {0, 0, -1}, false, 0},
        {"triangle behind the origin gives a negative t", {0.2f, 0.2f, -2}, {0, 0, -1}, true, -2},
        {"no culling of the back side", {0.2f, 0.2f, -2}, {0, 0, 1}, true, 2},
        {"t scales with the direction's length", {0.2f, 0.2f, 3}, {0, 0, -2}, true, 1.5f},
        {"a far origin keeps its precision", {0.2f, 0.2f, 1.0e6f}, {0, 0, -1}, true, 1.0e6f},
    };
    for (const Row &r : Rows) {
        float u = -7, v = -7;
        const float t = RayTri(r.O, r.D, A, B, C, u, v);
        if (!r.Hit) {
            EXPECT_EQ(t, Miss) << r.Why;
            continue;
        }
        ASSERT_NE(t, Miss) << r.Why;
        EXPECT_NEAR(t, r.t, std::fabs(r.t) * 1e-6f + 1e-5f) << r.Why;
        const cVec3 h = r.O + r.D * t;
        EXPECT_NEAR(u, h.x, 1e-4f) << r.Why;
        EXPECT_NEAR(v, h.y, 1e-4f) << r.Why;
    }
}

TEST(CorrectL12, Cases) {
    struct Row {
        const char *Why;
        float a, b, ea, eb;
    };
    const Row Rows[] = {
        {"ratio 1.32 is averaged", 1, 1.32f, 1.16f, 1.16f},
        {"in either order", 1.32f, 1, 1.16f, 1.16f},
        {"ratio 1.34 is kept", 1, 1.34f, 1, 1.34f},
        {"a zero length is kept", 0, 1, 0, 1},
        {"a negative length is kept", -1, -1.1f, -1, -1.1f},
    };
    for (const Row &r : Rows) {
        float a = r.a, b = r.b;
        CorrectL12(a, b);
        EXPECT_FLOAT_EQ(a, r.ea) << r.Why;
        EXPECT_FLOAT_EQ(b, r.eb) << r.Why;
    }
}

// Against a dense sampling of the triangle: the answer lies on it and no sample is nearer.
TEST(GetNearestPointToTriangle, NoSampleIsNearer) {
    std::mt19937 Rng(7);
    std::uniform_real_distribution<float> U(-2, 2);
    auto R = [&] { return cVec3(U(Rng), U(Rng), U(Rng)); };
    for (int Case = 0; Case < 300; Case++) {
        const cVec3 a = R(), b = R(), c = Case % 50 == 0 ? (a + b) * 0.5f : R(); // every 50th degenerate
        const cVec3 p = R() * 2.0f;
        const cVec3 q = GetNearestPointToTriangle(p, a, b, c);
        const float dq = (q - p).Length();
        float Best = 1e30f;
        constexpr int N = 60;
        for (int i = 0; i <= N; i++) {
            for (int j = 0; i + j <= N; j++) {
                const cVec3 s = a + (b - a) * (float(i) / N) + (c - a) * (float(j) / N);
                Best = std::fmin(Best, (s - p).Length());
            }
        }
        EXPECT_LE(dq, Best + 1e-4f) << "case " << Case;
        // No more than a sample spacing nearer than the samples: q is on the triangle.
        const float Spacing = std::fmax((b - a).Length(), std::fmax((c - a).Length(), (c - b).Length())) / N;
        EXPECT_GE(dq, Best - Spacing - 1e-4f) << "case " << Case;
    }
}

TEST(GetNearestPointToTriangle, Regions) {
    struct Row {
        const char *Why;
        cVec3 P, Expect;
    };
    const Row Rows[] = {
        {"above the inside", {0.25f, 0.25f, 3}, {0.25f, 0.25f, 0}},
        {"beyond corner A", {-1, -1, 0}, {0, 0, 0}},
        {"beyond corner B", {3, -1, 1}, {1, 0, 0}},
        {"beyond corner C", {-1, 3, 1}, {0, 1, 0}},
        {"beyond edge AB", {0.5f, -2, 0}, {0.5f, 0, 0}},
        {"beyond edge AC", {-2, 0.5f, 0}, {0, 0.5f, 0}},
        {"beyond edge BC", {1, 1, 0}, {0.5f, 0.5f, 0}},
    };
    for (const Row &r : Rows) {
        const cVec3 q = GetNearestPointToTriangle(r.P, A, B, C);
        EXPECT_NEAR((q - r.Expect).Length(), 0, 1e-6f) << r.Why;
    }
}

TEST(RastUvIntrs, WrapsAndCounts) {
    RastUvIntrs r;
    ASSERT_NE(r.Cells, nullptr);
    r.OnPoint(-1, 513, 0, 0, 0);
    EXPECT_EQ(r.Cells[1 * 512 + 511], 1) << "(-1, 513) is texel (511, 1)";
    EXPECT_EQ(r.Overlaps, 0);
    r.OnPoint(511, 1, 0, 0, 0);
    r.OnPoint(1023, -511, 0, 0, 0);
    EXPECT_EQ(r.Cells[1 * 512 + 511], 3);
    EXPECT_EQ(r.Overlaps, 2) << "the second and third hit count";
}

TEST(RastUvIntrs, CountsOverlapOfRasterisedTriangles) {
    RastUvIntrs r;
    // Two triangles sharing only an edge overlap nowhere; the same triangle twice overlaps fully.
    r.Rasterize(cVec3(0, 0, 0), cVec3(16, 0, 0), cVec3(0, 16, 0));
    r.Rasterize(cVec3(16, 0, 0), cVec3(16, 16, 0), cVec3(0, 16, 0));
    EXPECT_EQ(r.Overlaps, 0);
    int Covered = 0;
    for (int i = 0; i < 512 * 512; i++) {
        Covered += r.Cells[i] != 0;
    }
    r.Rasterize(cVec3(0, 0, 0), cVec3(16, 0, 0), cVec3(0, 16, 0));
    EXPECT_GT(r.Overlaps, 0);
    EXPECT_LT(r.Overlaps, Covered);
}
