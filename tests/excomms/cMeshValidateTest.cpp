/*
 * Checks mesh validation and the plane generators that must produce valid meshes. Fill builds a
 * valid triangle, each table row damages a fresh one, and IsValid is compared with the exact text
 * it logs through a temporarily replaced global hook. The generator tests pin counts, size,
 * winding and corner order, and expect null for sizes that cannot be built. Generated meshes are
 * deleted by the tests themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "comms/core/cCoreHooks.h"
#include "excomms/cMeshConatainer.h"

using comms::cMeshConatainer;
using comms::cVec2;
using comms::cVec3;
using Triple = comms::cVec<int, 3>;

namespace {

std::vector<std::string> g_Lines;
void CatchLine(comms::cLogLevel, const char *Text) { g_Lines.push_back(Text); }

// Redirects the global log hook for one scope and puts the previous one back on exit, even when a
// failed ASSERT returns early. The lines live in the global g_Lines, because the hook is a plain
// function pointer and cannot carry state; two catchers alive at once would share and clear the
// same list.
struct LogCatcher {
    LogCatcher() : Saved(comms::cCoreHooks::LogLine) {
        comms::cCoreHooks::LogLine = CatchLine;
        g_Lines.clear();
    }
    ~LogCatcher() { comms::cCoreHooks::LogLine = Saved; }
    void (*Saved)(comms::cLogLevel, const char *);
};

// A valid triangle with texture coordinates, normals, two surfaces and two UV sets.
void Fill(cMeshConatainer &m) {
    for (int i = 0; i < 3; i++) {
        m.Positions.Add(cVec3(float(i), 0, 0));
        m.TexCoords.Add(cVec2(float(i), 0));
        m.Normals.Add(cVec3(0, 0, 1));
    }
    m.Surfaces.Add(comms::cSurface());
    m.Surfaces.Add(comms::cSurface());
    m.UVSets.Add(comms::cUVSet());
    m.UVSets.Add(comms::cUVSet());
    // A polygon is a header entry followed by one entry per corner. The header holds the degree,
    // then material and UV set packed in one int: 1 + 1 * 65536 = 65537 means material 1 in the
    // low 16 bits and UV set 1 in the high ones. Both are the last valid index, since Fill adds
    // two of each.
    m.Polys.Add(Triple{3, 1 + 1 * 65536, 0});
    // Each corner entry lists position, texture coordinate and normal index, in that order; the
    // rows below damage one slot at a time.
    for (int i = 0; i < 3; i++) m.Polys.Add(Triple{i, i, i});
}

} // namespace

TEST(cMeshValidate, FirstFaultIsReported) {
    const float NaN = std::nanf("");
    const float Inf = INFINITY;
    // Expected texts are compared whole, so they also pin number formatting and the wording for
    // each kind of fault. Infinity is reported as NaN, while a finite but huge 2e30 gets the "out
    // of infinity" message.
    struct Row {
        std::function<void(cMeshConatainer &)> Break; // applied to the valid triangle
        std::string Warning;                          // empty: valid
    } Rows[] = {
        {[](cMeshConatainer &) {}, ""},
        {[](cMeshConatainer &m) { m.Polys.Clear(); m.Positions.Clear(); }, ""},
        {[&](cMeshConatainer &m) { m.Positions[1].y = NaN; }, "Position at index 1 = { 1.00 nan 0.00 } has NaN."},
        {[](cMeshConatainer &m) { m.Positions[0].y = 2e30f; },
         "Position at index 0 = { 0.00 2000000030094932439753377710080.00 0.00 } is out of infinity."},
        {[&](cMeshConatainer &m) { m.Positions[2].z = Inf; }, "Position at index 2 = { 2.00 0.00 inf } has NaN."},
        {[&](cMeshConatainer &m) { m.TexCoords[0].x = NaN; }, "Texture coordinate at index 0 = { nan 0.00 } has NaN."},
        {[](cMeshConatainer &m) { m.Tangents.SetCount(2, comms::cVec<cVec3, 2>{cVec3(1, 0, 0), cVec3(0, 1, 0)}); },
         "Number of normals = 3 is not equal number of tangents = 2."},
        {[&](cMeshConatainer &m) {
             // Three tangent pairs match the three normals, so the count check passes and
             // validation gets as far as the bad value. It sits in the second vector of pair 1,
             // hence "BiTangent at index 1".
             m.Tangents.SetCount(3, comms::cVec<cVec3, 2>{cVec3(1, 0, 0), cVec3(0, 1, 0)});
             m.Tangents[1][1].x = Inf;
         },
         "BiTangent at index 1 = { inf 1.00 0.00 } has NaN."},
        {[](cMeshConatainer &m) { m.Polys[0] = Triple{2, 0, 0}; m.Polys.RemoveLast(); },
         "Polygon 0 = { 2 0 0 } has degree less than 3."},
        {[](cMeshConatainer &m) { m.Polys[0][1] = 2; }, "Polygon 0 = { 3 2 0 } has material index out of available 2."},
        {[](cMeshConatainer &m) { m.Polys[0][1] = 1 + 2 * 65536; },
         "Polygon 0 = { 3 131073 0 } has UV set index out of available 2."},
        {[](cMeshConatainer &m) { m.Polys[0][1] = 1 - 65536; }, ""}, // UV set -1: none
        {[](cMeshConatainer &m) { m.Polys.RemoveLast(); }, "Polygon 0 has less than declared number of indices = 3."},
        {[](cMeshConatainer &m) { m.Polys[2][0] = 3; }, "Polygon 0 has position index 3 that is out of available 3."},
        {[](cMeshConatainer &m) { m.Polys[1][1] = -1; },
         "Polygon 0 has texture coordinate index -1 that is out of available 3."},
        {[](cMeshConatainer &m) { m.TexCoords.Clear(); m.Polys[1][1] = m.Polys[2][1] = m.Polys[3][1] = 0; }, ""},
        {[](cMeshConatainer &m) { m.TexCoords.Clear(); m.Polys[1][1] = m.Polys[2][1] = m.Polys[3][1] = -1; },
         "Polygon 0 has texture coordinate index -1 that is out of available 0."},
        {[](cMeshConatainer &m) { m.Polys[3][2] = 5; }, "Polygon 0 has normal index 5 that is out of available 3."},
    };
    for (const Row &r : Rows) {
        cMeshConatainer m;
        m.Name = "t";
        Fill(m);
        r.Break(m);
        // Created after Fill and Break, so that only lines logged by IsValid are collected.
        LogCatcher Log;
        EXPECT_EQ(m.IsValid(true), r.Warning.empty()) << r.Warning;
        // The heading is logged for valid meshes too; a damaged one adds exactly one line, so
        // checking must stop at the first fault.
        std::vector<std::string> Expect{"Validating mesh \"t\"..."};
        if (!r.Warning.empty()) Expect.push_back(r.Warning);
        EXPECT_EQ(g_Lines, Expect);
        // Emptied first, so that the next check proves IsValid(false) logs nothing, even for a
        // damaged mesh.
        g_Lines.clear();
        m.IsValid(false);
        EXPECT_TRUE(g_Lines.empty());
    }
}

TEST(cMeshValidate, GeneratedPlanes) {
    struct Row {
        cMeshConatainer::PlaneArgs Args;
        int Positions, Normals, Polys;
        float Width;
    };
    cMeshConatainer::PlaneArgs Defaults, TwoSided, Repaired;
    TwoSided.TwoSided = true;
    // Unusable arguments are replaced rather than refused: this narrow width, negative segment
    // count and zero normal must give the same counts, width 1 and upward normal as the defaults.
    Repaired.Width = 0.05f;
    Repaired.SegmentsX = -3;
    Repaired.Normal = cVec3(0, 0, 0);
    // The 121 positions are an 11 by 11 grid around 10 by 10 quads. A two-sided plane shares its
    // positions between both faces but doubles normals to 242 and polygons to 200.
    const Row Rows[] = {{Defaults, 121, 121, 100, 1}, {TwoSided, 121, 242, 200, 1}, {Repaired, 121, 121, 100, 1}};
    for (const Row &r : Rows) {
        cMeshConatainer *m = cMeshConatainer::GenPlane(r.Args);
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(m->Name.ToCharPtr(), "Plane");
        EXPECT_EQ(m->Positions.Count(), r.Positions);
        EXPECT_EQ(m->TexCoords.Count(), r.Positions);
        EXPECT_EQ(m->Normals.Count(), r.Normals);
        EXPECT_EQ(m->Tangents.Count(), r.Normals);
        EXPECT_EQ(m->GetPolyCount(), r.Polys);
        EXPECT_TRUE(m->IsValid(false));
        // Positions 0 and 10 are the ends of the first row of 11. Adding the x and z differences
        // gives the width whichever of the two axes the row follows.
        EXPECT_NEAR(m->Positions[10].x - m->Positions[0].x + m->Positions[10].z - m->Positions[0].z, r.Width, 1e-5)
            << "a row spans the width";
        EXPECT_EQ(m->Normals[0].y, 1.0f);
        // The front face winds counter-clockwise seen from the normal.
        cMeshConatainer Copy;
        // Only positions and polygons are copied, so CalcNormals has to derive the direction from
        // the winding instead of repeating the generated normals.
        Copy.Positions.Copy(m->Positions);
        Copy.Polys.Copy(m->Polys);
        Copy.CalcNormals();
        // Vertex 60 is the grid's centre, 5 * 11 + 5. On a two-sided plane the opposite faces
        // meeting there cancel out, which gives 0 instead of 1.
        EXPECT_NEAR(Copy.Normals[60].y, r.Args.TwoSided ? 0.0f : 1.0f, 1e-4);
        delete m;
    }
    cMeshConatainer::PlaneArgs Huge;
    // This asks for about 10^10 quads, more than a 32-bit int can count, so the result must be
    // null.
    Huge.SegmentsX = Huge.SegmentsY = 100000;
    EXPECT_EQ(cMeshConatainer::GenPlane(Huge), nullptr);
}

TEST(cMeshValidate, HexagonalPlanes) {
    struct Row {
        float Width, Height, Step;
        // The last row is smaller than one step: it still yields a valid mesh, with a single
        // position and no triangles.
        int Positions, Triangles;
    } Rows[] = {{2, 1, 1, 8, 6}, {3, 3, 1, 25, 36}, {0.5f, 0.5f, 1, 1, 0}};
    for (const Row &r : Rows) {
        cMeshConatainer *m = cMeshConatainer::GenPlaneHexagonal(r.Width, r.Height, r.Step, false);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->Positions.Count(), r.Positions);
        EXPECT_EQ(m->GetPolyCount(), r.Triangles);
        EXPECT_TRUE(m->IsValid(false));
        delete m;
    }
    cMeshConatainer *m = cMeshConatainer::GenPlaneHexagonal(2, 1, 1, false);
    const std::vector<std::vector<int>> Expect{{6, 3, 0}, {6, 1, 4}, {6, 0, 1}, {7, 4, 1}, {7, 2, 5}, {7, 1, 2}};
    for (int t = 0; t < 6; t++) {
        // Each triangle takes four entries, a header and three corners, so triangle 2 has its
        // corners at 9, 10 and 11. Comparing them in order fixes the winding as well as the
        // connectivity.
        EXPECT_EQ((std::vector<int>{m->Polys[t * 4 + 1][0], m->Polys[t * 4 + 2][0], m->Polys[t * 4 + 3][0]}), Expect[size_t(t)]);
    }
    delete m;
    // With the last argument true, z is displaced: the first vertex must leave the plane, but by
    // no more than 0.18.
    m = cMeshConatainer::GenPlaneHexagonal(2, 1, 1, true);
    EXPECT_NE(m->Positions[0].z, 0.0f);
    EXPECT_LE(std::fabs(m->Positions[0].z), 0.18f);
    delete m;
    // A zero step and a vertex count too large to hold both return null.
    EXPECT_EQ(cMeshConatainer::GenPlaneHexagonal(1, 1, 0, false), nullptr);
    EXPECT_EQ(cMeshConatainer::GenPlaneHexagonal(1e9f, 1e9f, 1, false), nullptr);
}
