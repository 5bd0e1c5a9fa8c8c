/*
 * Checks ray and nearest-point queries on triangles, and a counter of overlapping UV texels.
 * RayTri is first pinned by hand-worked rows and then serves as the reference for RayTriBatch,
 * which must give the same bits for eight triangles at once. CorrectL12 and
 * GetNearestPointToTriangle are checked by tables, the latter also against brute-force sampling,
 * and RastUvIntrs by single points and whole triangles. The random tests use fixed seeds, so a
 * failure named by its round or case can be run again.
 */
#include "app/paintmesh/RayQueries.h"

#include "comms/core/cMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using comms::cVec3;

namespace {
// With this right triangle in the plane z = 0, a hit's u equals its x and its v equals its y, so
// both can be read off the hit point.
const cVec3 A(0, 0, 0), B(1, 0, 0), C(0, 1, 0);
// The largest finite float, which RayTri returns when there is no hit; the tests compare with it
// exactly.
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
        // -7 lies outside any accepted u or v, so a hit that left them unwritten fails the checks
        // below.
        float u = -7, v = -7;
        const float t = RayTri(r.O, r.D, A, B, C, u, v);
        if (!r.Hit) {
            EXPECT_EQ(t, Miss) << r.Why;
            continue;
        }
        ASSERT_NE(t, Miss) << r.Why;
        // The allowance grows with t: about 1.1e-5 at t = 1, but about 1 at t = 1e6, where
        // neighbouring floats are already 0.06 apart.
        EXPECT_NEAR(t, r.t, std::fabs(r.t) * 1e-6f + 1e-5f) << r.Why;
        const cVec3 h = r.O + r.D * t;
        EXPECT_NEAR(u, h.x, 1e-4f) << r.Why;
        EXPECT_NEAR(v, h.y, 1e-4f) << r.Why;
    }
}

// Eight triangles side by side against RayTri one by one: every distance bit for bit, and u, v
// wherever RayTri does not miss (a NaN only as a NaN: its sign and payload follow the compiler's
// operand order, and a NaN u or v gives a NaN point, which never wins a projection). Rays aimed
// at the edges' tolerance band, flat and degenerate triangles, far and huge positions,
// infinities and NaNs; any reordered or fused operation shows up in the low bits.
TEST(RayTri, EightAtOnceAreRayTriBitForBit) {
    std::mt19937 Rng(41);
    std::uniform_real_distribution<float> U(-1, 1), Band(-0.0012f, 0.0012f);
    const float Odd[] = {0.0f, -0.0f, 1e30f, -3e38f, 1e-40f, INFINITY, -INFINITY, NAN};
    auto Corner = [&](int Kind) {
        cVec3 p(U(Rng), U(Rng), U(Rng));
        if (Kind == 1) {
            p = p * 1e6f;
        } else if (Kind == 2) {
            p[int(Rng() % 3)] = Odd[Rng() % 8];
        }
        return p;
    };
    // memcmp tells 0.0 from -0.0, which == would not.
    auto Same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); };
    int Hits = 0, Misses = 0, Edges = 0, NaNs = 0;
    for (int Round = 0; Round < 4000; Round++) {
        // Of ten rounds, eight use ordinary corners, one uses corners scaled by 1e6 and one mixes
        // in the values of Odd.
        const int Kind = Round % 10 == 9 ? 2 : Round % 10 == 8 ? 1 : 0;
        cVec3 O = Corner(Kind == 2 ? 0 : Kind) * 3.0f, D(U(Rng), U(Rng), U(Rng));
        if (Round % 7 == 0) {
            D = cVec3(0, 0, Round % 2 == 0 ? -1.0f : 1.0f);
        }
        if (Round % 50 == 0) {
            D[int(Rng() % 3)] = Odd[Rng() % 8];
        }
        TriEight T;
        cVec3 P[8][3];
        for (int l = 0; l < 8; l++) {
            for (int c = 0; c < 3; c++) {
                // In a round of kind 2 only lanes 0, 3 and 6 get such corners, so the other lanes
                // show whether a NaN or infinity leaks across.
                P[l][c] = Corner(Kind == 2 && l % 3 == 0 ? 2 : Kind == 1 ? 1 : 0);
            }
            if (l == 5) {
                P[l][2] = P[l][0] + (P[l][1] - P[l][0]) * 0.5f; // flat
            }
            // At most one lane, from 0 to 4, moves the shared origin, so no later lane spoils the
            // aim, and the flat lane 5 is never the one aimed at.
            if (l == Round % 5 && Kind != 2) {
                // The ray through a point just inside or outside one edge's band.
                const int e = Round / 5 % 3;
                const float s = e == 0 ? -0.001f + Band(Rng) * 0.01f : U(Rng) * 0.5f + 0.5f;
                // The three edges take turns. With e = 1 and s = 0.4, t is 0.601 give or take
                // 0.000012, so u + v falls just to either side of 1.001; e = 0 and e = 2 aim at u
                // = -0.001 and v = -0.001.
                const float t = e == 1 ? 1.001f - s + Band(Rng) * 0.01f : e == 2 ? -0.001f + Band(Rng) * 0.01f : 0.3f;
                const cVec3 Target = P[l][0] + (P[l][1] - P[l][0]) * s + (P[l][2] - P[l][0]) * t;
                // The factor runs from -1 to 3 and is roughly the expected distance, so about a
                // quarter of these triangles lie behind the origin.
                O = Target - D * (1 + 2 * U(Rng));
            }
            for (int c = 0; c < 9; c++) {
                // Row goes by coordinate first, then by lane: c = 5 is corner 1's z.
                T.Row[c][l] = P[l][c / 3][c % 3];
            }
        }
        // Built only after the lane loop, because that loop may still move O.
        const RayTriBatch Batch(O, D);
        float Dist[8], Us[8], Vs[8];
        Batch.Run(T, Dist, Us, Vs);
        for (int l = 0; l < 8; l++) {
            float u = 0, v = 0;
            const float d = RayTri(O, D, P[l][0], P[l][1], P[l][2], u, v);
            ASSERT_TRUE(Same(d, Dist[l])) << "round " << Round << " lane " << l;
            // A NaN distance does not equal Miss, so it goes on to the comparison of u and v.
            if (d == Miss) {
                Misses++;
                continue;
            }
            Hits++;
            Edges += std::fabs(u + 0.001f) < 1e-4f || std::fabs(u + v - 1.001f) < 1e-4f ? 1 : 0;
            NaNs += std::isnan(d) || std::isnan(u) || std::isnan(v) ? 1 : 0;
            ASSERT_TRUE(Same(u, Us[l]) && Same(v, Vs[l])) << "round " << Round << " lane " << l;
        }
    }
    // Out of 32000 comparisons, these minimums keep the test from passing when the random input no
    // longer reaches one of the cases.
    EXPECT_GT(Hits, 2000);
    EXPECT_GT(Misses, 2000);
    EXPECT_GT(Edges, 300) << "hits in the edges' band";
    EXPECT_GT(NaNs, 10);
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
        // CorrectL12 writes over its arguments, so it gets copies; 1 and 1.32 both become (1 +
        // 1.32) / 2 = 1.16.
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
        // The limit i + j <= N keeps the samples on the triangle, corners and edges included: 61 *
        // 62 / 2 = 1891 points.
        for (int i = 0; i <= N; i++) {
            for (int j = 0; i + j <= N; j++) {
                const cVec3 s = a + (b - a) * (float(i) / N) + (c - a) * (float(j) / N);
                Best = std::fmin(Best, (s - p).Length());
            }
        }
        EXPECT_LE(dq, Best + 1e-4f) << "case " << Case;
        // No more than a sample spacing nearer than the samples: q is on the triangle.
        const float Spacing = std::fmax((b - a).Length(), std::fmax((c - a).Length(), (c - b).Length())) / N;
        // Without this lower limit, returning p itself, at distance 0, would pass the check above.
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
    // 1023 - 512 = 511 and -511 + 512 = 1, so this is the same texel again; its index is y * 512 +
    // x.
    r.OnPoint(1023, -511, 0, 0, 0);
    EXPECT_EQ(r.Cells[1 * 512 + 511], 3);
    EXPECT_EQ(r.Overlaps, 2) << "the second and third hit count";
}

TEST(RastUvIntrs, CountsOverlapOfRasterisedTriangles) {
    RastUvIntrs r;
    // Two triangles sharing only an edge overlap nowhere; the same triangle twice overlaps fully.
    r.Rasterize(cVec3(0, 0, 0), cVec3(16, 0, 0), cVec3(0, 16, 0));
    // The two halves of a 16 x 16 square meet along (16, 0) to (0, 16); a texel on that edge must
    // go to only one of them.
    r.Rasterize(cVec3(16, 0, 0), cVec3(16, 16, 0), cVec3(0, 16, 0));
    EXPECT_EQ(r.Overlaps, 0);
    int Covered = 0;
    for (int i = 0; i < 512 * 512; i++) {
        Covered += r.Cells[i] != 0;
    }
    r.Rasterize(cVec3(0, 0, 0), cVec3(16, 0, 0), cVec3(0, 16, 0));
    EXPECT_GT(r.Overlaps, 0);
    // Only the first half was drawn again, so the count stays below the texels of both halves.
    EXPECT_LT(r.Overlaps, Covered);
}
