// The free-form placer on small folders: lattice and direct cages, dragged handles, mirrored
// edits, the inner radius, the thickness shell and hostile folder files.
#include "app/MC/prims/FreeFormPlacer.h"
#include "app/MC/prims/WidgetElements.h"
#include "excomms/cMeshConatainer.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

using comms::cVec3;

// Exercises the placer without drawing: a test writes a small mesh folder, loads it with
// AssignMesh, and has Update pass the current box back through SetParams. It then edits handles or
// fields, updates again and compares positions. Surface keeps the rest vertices in box space,
// WorldSurface the same vertices after placing and bending, and Subdivided the refined result.
// Handle edits are made by changing Pos and setting Captured or Moved before the next Update, in
// place of a mouse drag. The last test calls the two text readers directly on in-memory files.
std::string Sample(const char *Name) {
    std::ifstream f(pelmtest::SourceDir() + "/data/ToolsPresets/FreeFormPrimitives/" + Name + "/Surface.obj");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The bits of a zero-based vertex index give its corner: bit 0 is x, bit 1 is y, bit 2 is z, and a
// set bit means +1. Vertex 3 is therefore (1, 1, -1). The face lines count from one, as OBJ does,
// so "2 4 8 6" names vertices 1, 3, 7 and 5.
const char *CubeObj = "v -1 -1 -1\nv 1 -1 -1\nv -1 1 -1\nv 1 1 -1\nv -1 -1 1\nv 1 -1 1\nv -1 1 1\nv 1 1 1\n"
                      "f 2 4 8 6\nf 5 7 3 1\nf 3 7 8 4\nf 5 1 2 6\nf 5 6 8 7\nf 2 1 3 4\n";

// A folder with the surface and, when not null, "Cage.txt" and "Params.txt"; the mesh path.
std::string Folder(pelmtest::TempDir &Dir, const std::string &Name, const std::string &Obj, const char *Cage,
                   const char *Params) {
    // Calling this again with the same name keeps the folder, so a "Cage.txt" or "Params.txt" from
    // an earlier call stays there when null is passed now. Rows that differ in which files exist
    // need names of their own.
    const std::string F = Dir.File(Name);
    std::filesystem::create_directories(F);
    EXPECT_TRUE(pelmtest::WriteFile(F + "/Surface.obj", Obj));
    // Null leaves the file out altogether, which is a different case from a file with unusable
    // text.
    if (Cage != nullptr) {
        EXPECT_TRUE(pelmtest::WriteFile(F + "/Cage.txt", Cage));
    }
    if (Params != nullptr) {
        EXPECT_TRUE(pelmtest::WriteFile(F + "/Params.txt", Params));
    }
    return F + "/Surface.obj";
}

// Passing the placer's own box back runs the update with the box unchanged, so differences in the
// result come from the handles or fields that a test edited.
void Update(FreeFormPlacer &p) { p.SetParams(p.Center, p.Axis[0], p.Axis[1], p.Axis[2], p.Size[0], p.Size[1], p.Size[2]); }

// A NaN in either point makes the comparison false, so a broken position fails the check.
bool Near(const cVec3 &a, const cVec3 &b, float Tol = 1e-3f) { return (a - b).Length() < Tol; }

class FreeFormPlacerTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so folder names need to be distinct
    // only within one test.
    pelmtest::TempDir Dir;
};

TEST_F(FreeFormPlacerTest, CagesFromTheFolderGiveTheirHandlesAndConnectors) {
    // A lattice has one line per pair of neighbouring points: 3 x 2 x 1 gives 3 along y, 2 * 2
    // along x and none along z, 7 in all. A direct cage has one line per side of each face, so the
    // cube's 6 quads give 24 and a shared edge counts twice.
    struct Row {
        const char *Name, *Cage;
        int Handles, Faces, Lines, Lattice;
    } Rows[] = {
        {"lattice", "2 2 2", 8, 0, 12, 2},
        {"lattice3", "3 2 1\n", 6, 0, 3 * 1 + 2 * 2 + 0, 3},
        {"direct", nullptr, 8, 6, 24, 0},
        // Sizes outside 1..64 or no numbers: the surface's own vertices.
        {"negative", "-3 2 2", 8, 6, 24, 0},
        {"huge", "100000 100000 100000", 8, 6, 24, 0},
        {"text", "two by two", 8, 6, 24, 0},
        {"short", "2 2", 8, 6, 24, 0},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Name);
        FreeFormPlacer p;
        p.AssignMesh(Folder(Dir, r.Name, CubeObj, r.Cage, nullptr).c_str());
        ASSERT_EQ(p.Handles.Count(), r.Handles);
        EXPECT_EQ(p.FaceConnectors, r.Faces);
        EXPECT_EQ(p.LineConnectors, r.Lines);
        // A first lattice size of 0 marks the direct cage, whose handles are the surface's own
        // vertices.
        EXPECT_EQ(p.Lattice[0], r.Lattice);
        // Box controls, handles, connectors.
        EXPECT_EQ(p.Elements.Count(), 27 + r.Handles + r.Faces + r.Lines);
        // The order of Elements matters to callers that index it: 27 box controls, then the
        // handles, then the connectors.
        EXPECT_EQ(p.Elements[27], p.Handles[0]);
        Update(p);
        ASSERT_NE(p.Subdivided, nullptr);
        for (const cVec3 &v : p.Subdivided->Positions) {
            ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
        }
    }
    // The 2 x 2 x 2 lattice stands at the corners of the surface's bounds, through the box.
    FreeFormPlacer p;
    p.AssignMesh(Folder(Dir, "corners", CubeObj, "2 2 2", nullptr).c_str());
    p.SetParams(cVec3(1, 2, 3), cVec3::AxisX, cVec3::AxisY, cVec3::AxisZ, 10, 20, 30);
    for (int k = 0; k < 8; k++) {
        // Box sizes are half sizes. For k = 5 the corner is (1, -1, 1), which the box takes to
        // (11, -18, 33).
        const cVec3 c(k & 1 ? 1.f : -1.f, k & 2 ? 1.f : -1.f, k & 4 ? 1.f : -1.f);
        EXPECT_TRUE(Near(p.Handles[k]->Pos, cVec3(1 + 10 * c.x, 2 + 20 * c.y, 3 + 30 * c.z))) << k;
    }
}

TEST_F(FreeFormPlacerTest, ADraggedLatticeCornerBendsTheSurfaceTrilinearly) {
    const std::string Obj = Sample("Volume/Tube");
    FreeFormPlacer p;
    p.AssignMesh(Folder(Dir, "tube", Obj, "2 2 2", nullptr).c_str());
    Update(p);
    const cVec3 d(7, -3, 5);
    BoundSpherePrim *h = p.Handles[7]; // (max, max, max)
    h->Pos = h->Pos + d;
    h->Captured = true;
    Update(p);
    h->Captured = false;
    int Moved = 0;
    for (int m = 0; m < p.Surface->Positions.Count(); m++) {
        const cVec3 s = p.Surface->Positions[m];
        // This is the trilinear weight of the (max, max, max) corner, 1 at that corner and 0 on
        // the three opposite faces. A vertex at the box centre gets 1/8, so it moves by (0.875,
        // -0.375, 0.625). The other seven corners stay put and add nothing.
        const float w = (s.x + 1) / 2 * (s.y + 1) / 2 * (s.z + 1) / 2;
        ASSERT_TRUE(Near(p.WorldSurface->Positions[m], s * 50.0f + d * w)) << m;
        Moved += w > 0.01f;
    }
    // Without enough vertices of noticeable weight, the loop above could pass on a surface that
    // hardly bends.
    EXPECT_GT(Moved, 10);
    // The refined surface follows through its weights, and the drag stays after release.
    Update(p);
    EXPECT_TRUE(Near(p.Handles[7]->Pos, cVec3(50, 50, 50) + d));
    EXPECT_TRUE(Near(p.WorldSurface->Positions[0], p.Surface->Positions[0] * 50.0f +
                                                      d * ((p.Surface->Positions[0].x + 1) / 2 *
                                                           (p.Surface->Positions[0].y + 1) / 2 *
                                                           (p.Surface->Positions[0].z + 1) / 2)));
}

TEST_F(FreeFormPlacerTest, WithoutALatticeAFaceConnectorMovesAllItsCorners) {
    FreeFormPlacer p;
    p.AssignMesh(Folder(Dir, "direct", CubeObj, nullptr, nullptr).c_str());
    Update(p);
    // Skips the 27 box controls and the cube's 8 handles to reach the first face connector.
    auto *f = dynamic_cast<ActiveFaceConnector *>(p.Elements[27 + 8]);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->Corners.Count(), 4);
    // What the connector's drag does to its corners.
    const cVec3 d(4, 0, 0);
    for (int i = 0; i < 4; i++) {
        f->Corners[i]->Pos = f->Corners[i]->Pos + d;
        f->Corners[i]->Moved = true;
    }
    Update(p);
    // Face 1 of the cube: corners 2, 4, 8, 6 (x = +1).
    for (int v : {1, 3, 7, 5}) {
        EXPECT_TRUE(Near(p.WorldSurface->Positions[v], p.Surface->Positions[v] * 50.0f + d)) << v;
        // The update has to clear Moved once it has taken the edit in.
        EXPECT_FALSE(p.Handles[v]->Moved);
    }
    for (int v : {0, 2, 4, 6}) {
        EXPECT_TRUE(Near(p.WorldSurface->Positions[v], p.Surface->Positions[v] * 50.0f)) << v;
    }
    // Starting far below any real coordinate makes an empty refined surface fail the check as
    // well.
    float MaxX = -1e9f;
    for (const cVec3 &q : p.Subdivided->Positions) {
        MaxX = std::fmax(MaxX, q.x);
    }
    EXPECT_GT(MaxX, 35.0f) << "the refined surface follows";
    Update(p);
    EXPECT_TRUE(Near(p.Handles[1]->Pos, cVec3(54, -50, -50))) << "kept after the drag";
}

TEST_F(FreeFormPlacerTest, SymmetryMirrorsADragToThePartnerAcrossTheBoxPlane) {
    // A lattice over x, y, z in [-0.5, 0.5]: points at x = -0.5, 0, 0.5.
    const char *Small = "v -0.5 -0.5 -0.5\nv 0.5 -0.5 -0.5\nv -0.5 0.5 -0.5\nv 0.5 0.5 -0.5\nv -0.5 -0.5 0.5\n"
                        "v 0.5 -0.5 0.5\nv -0.5 0.5 0.5\nv 0.5 0.5 0.5\n"
                        "f 2 4 8 6\nf 5 7 3 1\nf 3 7 8 4\nf 5 1 2 6\nf 5 6 8 7\nf 2 1 3 4\n";
    // Dragging 2, which is (2, 0, 0), moves 0, which is (0, 0, 0); dragging 11, (2, 1, 1), moves
    // 9, (0, 1, 1). Point 1 lies on the mirror plane and is its own partner, so it takes the whole
    // drag, x included. The last row has symmetry off.
    struct Row {
        bool x;
        int Dragged;  // index i + 3 (j + 2 k) of a 3 x 2 x 2 lattice
        int Partner;  // -1: no other handle moves
    } Rows[] = {{true, 2, 0}, {true, 11, 9}, {true, 1, -1}, {false, 2, -1}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Dragged);
        FreeFormPlacer p;
        p.AssignMesh(Folder(Dir, "sym", Small, "3 2 2", nullptr).c_str());
        p.Symmetry[0] = r.x;
        Update(p);
        std::vector<cVec3> Before;
        for (int k = 0; k < p.Handles.Count(); k++) {
            // Positions are copied by value because the later updates move the handles themselves.
            Before.push_back(p.Handles[k]->Pos);
        }
        const cVec3 d(3, 2, 1);
        BoundSpherePrim *h = p.Handles[r.Dragged];
        h->Pos = h->Pos + d;
        h->Captured = true;
        Update(p);
        h->Captured = false;
        // A second update after release shows that the mirrored offset is applied once and not
        // added again.
        Update(p);
        for (int k = 0; k < p.Handles.Count(); k++) {
            cVec3 Want = Before[size_t(k)];
            if (k == r.Dragged) {
                Want = Want + d;
            } else if (k == r.Partner) {
                Want = Want + cVec3(-d.x, d.y, d.z);
            }
            EXPECT_TRUE(Near(p.Handles[k]->Pos, Want)) << k;
            // Cage vertices and handles share one index.
            EXPECT_TRUE(Near(p.WorldCage->Positions[k], Want)) << k;
        }
    }
}

TEST_F(FreeFormPlacerTest, ChangingTheInnerRadiusMovesTheInnerWall) {
    FreeFormPlacer p;
    // The unrelated "Scale" entry is passed over, and of two radii the later one counts, giving
    // 0.5.
    p.AssignMesh(Folder(Dir, "tube", Sample("Volume/Tube"), "3 3 3", "Scale 2\nInnerRadius 0.3\nInnerRadius 0.5\n").c_str());
    ASSERT_TRUE(p.UseInnerRadius);
    EXPECT_FLOAT_EQ(p.InnerRadiusDef, 0.5f);
    Update(p);
    // InnerRadiusDef stays at 0.5 and tells which vertices form the inner wall, while InnerRadius
    // is where they should go.
    p.InnerRadius = 0.7f;
    // Neither the box nor a handle changes here, so the flag asks for the recalculation.
    p.FullUpdate = true;
    Update(p);
    int Inner = 0;
    for (int m = 0; m < p.Surface->Positions.Count(); m++) {
        // Going back to box space removes the box's scale of 50, so both radii can be compared
        // directly.
        const cVec3 s = p.Surface->Positions[m], w = p.ToBox(p.WorldSurface->Positions[m]);
        const float r0 = std::hypot(s.x, s.z), r1 = std::hypot(w.x, w.z);
        if (std::fabs(r0 - 0.5f) < 0.01f) {
            EXPECT_NEAR(r1, 0.7f, 1e-3f) << m;
            Inner++;
        } else {
            EXPECT_NEAR(r1, r0, 1e-3f) << m;
        }
        EXPECT_NEAR(w.y, s.y, 1e-4f);
    }
    // An exact count keeps the test from passing when no vertex was taken for the inner wall.
    EXPECT_EQ(Inner, 128);
}

TEST_F(FreeFormPlacerTest, HostileParametersLeaveAFiniteShape) {
    // An inner radius of 0 selects the vertices on the axis, which have no direction.
    const std::string Obj = std::string(CubeObj) + "v 0 0.5 0\nv 0 -0.5 0\n";
    for (const char *Params : {"InnerRadius 0", "InnerRadius -4", "InnerRadius nan", "InnerRadius"}) {
        SCOPED_TRACE(Params);
        FreeFormPlacer p;
        p.AssignMesh(Folder(Dir, "params", Obj, "2 2 2", Params).c_str());
        p.FullUpdate = true;
        Update(p);
        ASSERT_NE(p.WorldSurface, nullptr);
        for (const cVec3 &v : p.WorldSurface->Positions) {
            ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
        }
    }
}

TEST_F(FreeFormPlacerTest, ASurfaceGetsAClosedShellOfItsThickness) {
    FreeFormPlacer p;
    p.AssignMesh(Folder(Dir, "sheet", Sample("Surface/Sheet"), nullptr, nullptr).c_str());
    p.IsSurf = true;
    Update(p);
    ASSERT_NE(p.Subdivided, nullptr);
    float Lo = 1e9f, Hi = -1e9f;
    for (const cVec3 &v : p.Subdivided->Positions) {
        Lo = std::fmin(Lo, v.y), Hi = std::fmax(Hi, v.y);
    }
    // The sheet lies at y = 0 and grows by 2 to either side, a total thickness of 4.
    EXPECT_NEAR(Lo, -2.0f, 1e-4f);
    EXPECT_NEAR(Hi, 2.0f, 1e-4f);
    // Every edge of the shell is used once each way.
    std::map<std::pair<int, int>, int> Uses;
    const auto &P = p.Subdivided->Polys;
    // Polys is one flat run of records: a corner count followed by that many corners. A quad takes
    // 5 entries, so the step is the count plus one.
    for (int h = 0; h < P.Count(); h += P[h][0] + 1) {
        const int d = P[h][0];
        for (int i = 0; i < d; i++) {
            // The key is a directed edge, from one corner to the next, and the modulo joins the
            // last corner to the first.
            Uses[{P[h + 1 + i][0], P[h + 1 + (i + 1) % d][0]}]++;
        }
    }
    for (const auto &[e, n] : Uses) {
        ASSERT_EQ(n, 1);
        // In a closed shell with consistent winding, an edge a to b of one polygon is met by b to
        // a of its neighbour. A missing reverse means a hole or a flipped polygon.
        ASSERT_EQ(Uses.count({e.second, e.first}), 1u) << e.first << " " << e.second;
    }
}

TEST_F(FreeFormPlacerTest, TheFolderReadersTakeOnlyWhatTheyCanUse) {
    struct Row {
        const char *Text;
        bool Cage;
        int n0;
        bool Radius;
        float r;
    } Rows[] = {
        {"2 3 4", true, 2, false, 0},           {"64 1 1", true, 64, false, 0},
        {"65 1 1", false, 0, false, 0},         {"0 2 2", false, 0, false, 0},
        {"InnerRadius 0.25", false, 0, true, 0.25f},
        {"InnerRadius 0.25 InnerRadius 0.75", false, 0, true, 0.75f},
        {"innerradius 0.5", false, 0, false, 0}, {"", false, 0, false, 0},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Text);
        int n[3] = {0, 0, 0};
        float Radius = 0;
        // The newline keeps the buffer from being empty for the "" row, as fmemopen may refuse a
        // size of zero.
        std::string Text = std::string(r.Text) + "\n";
        // The stream reads straight from Text, which therefore has to outlive it.
        FILE *f = fmemopen(Text.data(), Text.size(), "r");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(FreeFormPlacer::ReadCageSize(f, n), r.Cage);
        EXPECT_EQ(n[0], r.n0);
        // The first reader has moved the file position, so the second needs a rewind to see the
        // whole text.
        std::rewind(f);
        EXPECT_EQ(FreeFormPlacer::ReadInnerRadius(f, Radius), r.Radius);
        EXPECT_FLOAT_EQ(Radius, r.r);
        std::fclose(f);
    }
}

} // namespace
