// Shape generators: counts, the sphere's poles and closed seam, a patch placed by its azimuth
// range, a hemisphere, a pointed cone, refused grids.
#include "app/ui/Shapes.h"
#include "app/ui/UiHooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The field order matches the argument order of the vertex callback. OnVertex fills the struct by
// position, so reordering the fields would silently swap coordinates.
struct Vertex {
    float x, y, z, u, v;
};
// OnVertex and OnTriangle append to these globals, so a vertex's index is its place in the order
// of emission. A test that generates calls Clear first; otherwise ExpectValidTriangles would count
// the previous mesh as well.
std::vector<Vertex> g_Vertices;
std::vector<int> g_Indices;
void OnVertex(float x, float y, float z, float u, float v) { g_Vertices.push_back({x, y, z, u, v}); }
void OnTriangle(int a, int b, int c) { g_Indices.insert(g_Indices.end(), {a, b, c}); }

void Clear() {
    g_Vertices.clear();
    g_Indices.clear();
}

constexpr float Pi = 3.14159265f;
// Absolute tolerance, loose enough for single-precision rounding at the sizes used here, which go
// up to 3.
constexpr float Eps = 1e-4f;

// Every index within the vertices and every triangle with three distinct corners.
void ExpectValidTriangles(int Rows, int Columns) {
    // A grid of Rows by Columns cells has one more line of vertices each way, and each cell is two
    // triangles: 8 by 8 gives 81 vertices and 384 indices. The index count is a multiple of 3, so
    // t + 2 below stays in range.
    ASSERT_EQ(g_Vertices.size(), size_t((Rows + 1) * (Columns + 1)));
    ASSERT_EQ(g_Indices.size(), size_t(6 * Rows * Columns));
    for (size_t t = 0; t < g_Indices.size(); t += 3) {
        for (int k = 0; k < 3; k++) {
            EXPECT_GE(g_Indices[t + k], 0);
            EXPECT_LT(g_Indices[t + k], int(g_Vertices.size()));
        }
        // Corners are compared by index, not by position. The vertices of a pole row coincide in
        // space but have indices of their own, so the flat triangles there still pass.
        EXPECT_NE(g_Indices[t], g_Indices[t + 1]);
        EXPECT_NE(g_Indices[t + 1], g_Indices[t + 2]);
        EXPECT_NE(g_Indices[t], g_Indices[t + 2]);
    }
}

} // namespace

TEST(Shapes, SphereHasPolesAtBothEndsAndAClosedSeam) {
    AppUi_InstallHooks();
    // The counting actions return the count itself, 9 * 9 vertices and 2 * 8 * 8 triangles, while
    // ShapeGenerate returns 1 for success.
    EXPECT_EQ(CreateSphere(8, 8, 2.0f, OnVertex, OnTriangle, ShapeCountVertices, 0, 0), 81);
    EXPECT_EQ(CreateSphere(8, 8, 2.0f, OnVertex, OnTriangle, ShapeCountTriangles, 0, 0), 128);
    Clear();
    EXPECT_EQ(CreateSphere(8, 8, 2.0f, OnVertex, OnTriangle, ShapeGenerate, 0, 0), 1);
    ExpectValidTriangles(8, 8);
    // Vertices come row by row, nine to a row, so row 0 is indices 0 to 8 and row 8 is 72 to 80.
    // All nine vertices of a pole row must lie on the pole.
    for (int j = 0; j <= 8; j++) {
        EXPECT_NEAR(g_Vertices[j].z, -2.0f, Eps) << "the first row is the lower pole";
        EXPECT_NEAR(g_Vertices[8 * 9 + j].z, 2.0f, Eps) << "the last row the upper pole";
    }
    for (int i = 0; i <= 8; i++) {
        const Vertex &a = g_Vertices[i * 9], &b = g_Vertices[i * 9 + 8];
        EXPECT_NEAR(a.x, b.x, Eps) << "row " << i;
        EXPECT_NEAR(a.y, b.y, Eps) << "row " << i;
        EXPECT_NEAR(a.z, b.z, Eps) << "row " << i;
        EXPECT_NEAR(a.u, b.u, Eps) << "the seam's texture coordinates match too";
        EXPECT_NEAR(a.v, b.v, Eps);
    }
    // Texture coordinates fill a disc of radius 0.5 around (0.5, 0.5) instead of running from 0 to
    // 1 around the sphere, which is why u can match on both sides of the seam.
    for (const Vertex &p : g_Vertices) {
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 2.0f, Eps) << "on the sphere";
        EXPECT_LE(std::hypot(p.u - 0.5f, p.v - 0.5f), 0.5f + Eps) << "inside the texture disc";
    }
}

TEST(Shapes, PatchStartsAtItsOwnAzimuth) {
    Clear();
    CreateSpherePatch(4, 6, 1.0f, Pi / 2, Pi, 0, Pi, OnVertex, OnTriangle, ShapeGenerate, 0, 0);
    ExpectValidTriangles(4, 6);
    // Four rows over the full polar range put row 2 on the equator, so the row count has to stay
    // even here. With seven vertices to a row, the equator runs from index 14 to 20.
    const Vertex &Equator0 = g_Vertices[2 * 7], &Equator6 = g_Vertices[2 * 7 + 6];
    EXPECT_NEAR(Equator0.x, 0.0f, Eps) << "the first column at 90 degrees";
    EXPECT_NEAR(Equator0.y, 1.0f, Eps);
    EXPECT_NEAR(Equator6.x, -1.0f, Eps) << "the last column at 180 degrees";
    EXPECT_NEAR(Equator6.y, 0.0f, Eps);
    for (const Vertex &p : g_Vertices) {
        EXPECT_LE(p.x, Eps) << "the quarter between 90 and 180 degrees";
        EXPECT_GE(p.y, -Eps);
    }
}

TEST(Shapes, HemisphereRunsFromTheEquatorToThePole) {
    Clear();
    EXPECT_EQ(CreateHemisphere(3, 8, 1.5f, OnVertex, OnTriangle, ShapeGenerate, 0, 0), 1);
    ExpectValidTriangles(3, 8);
    EXPECT_NEAR(g_Vertices.front().z, 0.0f, Eps);
    EXPECT_NEAR(std::hypot(g_Vertices.front().x, g_Vertices.front().y), 1.5f, Eps);
    EXPECT_NEAR(g_Vertices.back().z, 1.5f, Eps);
    for (const Vertex &p : g_Vertices) {
        EXPECT_GE(p.z, -Eps);
    }
}

TEST(Shapes, PointedConeEndsOnTheAxis) {
    EXPECT_EQ(CreateCone(4, 10, 3.0f, 0.0f, 1.0f, OnVertex, OnTriangle, ShapeCountVertices), 55);
    Clear();
    EXPECT_EQ(CreateCone(4, 10, 3.0f, 0.0f, 1.0f, OnVertex, OnTriangle, ShapeGenerate), 1);
    ExpectValidTriangles(4, 10);
    for (int j = 0; j <= 10; j++) {
        // Row 0 is the base ring. Row 4 starts at index 44 and has all its 11 vertices on the
        // axis. u follows the column, so column 5 of 10 has 0.5.
        const Vertex &Base = g_Vertices[j], &Top = g_Vertices[4 * 11 + j];
        EXPECT_NEAR(std::hypot(Base.x, Base.y), 1.0f, Eps);
        EXPECT_NEAR(Base.z, 0.0f, Eps);
        EXPECT_NEAR(Base.v, 1.0f, Eps);
        EXPECT_NEAR(Base.u, j / 10.0f, Eps);
        EXPECT_NEAR(std::hypot(Top.x, Top.y), 0.0f, Eps) << "the tip";
        EXPECT_NEAR(Top.z, 3.0f, Eps);
        EXPECT_NEAR(Top.v, 0.0f, Eps);
    }
}

TEST(Shapes, EmptyGridsAndTheIcosahedronGenerateNothing) {
    struct Row {
        int Rows, Columns;
        const char *Why;
    } Rows[] = {
        {0, 8, "no rows would divide by zero"},
        {8, 0, "no columns would divide by zero"},
        {-2, 4, "a negative count"},
    };
    // Cleared once, before all the calls, so the two checks at the end cover every one of them.
    Clear();
    for (const Row &r : Rows) {
        for (ShapeAction a : {ShapeGenerate, ShapeCountVertices, ShapeCountTriangles}) {
            EXPECT_EQ(CreateSpherePatch(r.Rows, r.Columns, 1, 0, 1, 0, 1, OnVertex, OnTriangle, a, 0, 0), 0) << r.Why;
            EXPECT_EQ(CreateHemisphere(r.Rows, r.Columns, 1, OnVertex, OnTriangle, a, 0, 0), 0) << r.Why;
            EXPECT_EQ(CreateCone(r.Rows, r.Columns, 1, 0, 1, OnVertex, OnTriangle, a), 0) << r.Why;
        }
    }
    // The arguments are ordinary here, unlike the grids above: the icosahedron returns 0 for each
    // action regardless.
    for (ShapeAction a : {ShapeGenerate, ShapeCountVertices, ShapeCountTriangles}) {
        EXPECT_EQ(CreateIcosahedron(OnVertex, OnTriangle, 1.0f, 2, true, a), 0);
    }
    EXPECT_TRUE(g_Vertices.empty());
    EXPECT_TRUE(g_Indices.empty());
}
