// Mesh files into the paint mesh: the container conversion and its repairs, the import for
// painting with its options dialog answered through the hook, and what a bad file leaves.
#include "app/paintmesh/ImportSettings.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/scene/MeshImport.h"
#include "app/scene/SceneFile.h"
#include "comms/core/cCoreHooks.h"
#include "comms/platform/cLog.h"
#include "excomms/cMeshConatainer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Triple = comms::cVec<int, 3>;

// A container from positions, texture coordinates and polygons given as corner lists of
// {position, texture coordinate, normal}.
struct Poly {
    // Each corner is {position, texture coordinate, normal}; the rows put -1 where a corner has no
    // texture coordinate or normal.
    std::vector<Triple> Corners;
    int Word = 0;
    // -1 by default; Container writes this and Word unchanged into the header triple in front of
    // the polygon's corners.
    int Object = -1;
};
// Builds the container on the heap and hands ownership to the caller; the tests here put the
// result straight into a unique_ptr.
comms::cMeshConatainer *Container(const std::vector<comms::cVec3> &P, const std::vector<comms::cVec2> &T,
                                  const std::vector<Poly> &Polys) {
    auto *c = new comms::cMeshConatainer;
    for (const comms::cVec3 &p : P) {
        c->Positions.Add(p);
    }
    for (const comms::cVec2 &t : T) {
        c->TexCoords.Add(t);
    }
    for (const Poly &p : Polys) {
        // Headers and corners share one array of triples: a header of {corner count, Word,
        // Object}, then that many corners. A quad therefore takes 5 entries, and a reader finds
        // the next header only by trusting the count.
        c->Polys.Add(Triple{{int(p.Corners.size()), p.Word, p.Object}});
        for (const Triple &k : p.Corners) {
            c->Polys.Add(k);
        }
    }
    return c;
}

// Collects the corner numbers stored under face f by scanning the hash from that key until next
// returns null. ConversionCases expects the first corner again at the end, so a quad gives 5
// numbers.
std::vector<unsigned int> FaceCorners(PolyMesh &m, int f) {
    std::vector<unsigned int> Out;
    hash_context h;
    m.FaceCorners.start_scan(unsigned(f), h);
    while (unsigned int *e = m.FaceCorners.next(h)) {
        Out.push_back(*e);
    }
    return Out;
}

// Positions and texture coordinates of the square run in the same order, so a corner {i, i, -1}
// puts each UV on its matching position.
const std::vector<comms::cVec3> Square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
const std::vector<comms::cVec2> SquareUV = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

class MeshImport : public pelmtest::LogCaptureTest {
protected:
    // The test's hooks go in after the resets, since a later reset would replace them. Asked,
    // Answer and AcceptWrong outlive a single test and are therefore set back by hand.
    void SetUp() override {
        LogCaptureTest::SetUp();
        MeshImport_Services::ResetAll();
        SceneFile_Services::ResetAll();
        MeshImport_Services::GetTextureID = [](const char *) { return -1; };
        MeshImport_Services::LoadPatternTexture = [](const char *) {};
        MeshImport_Services::AskAboutUV = [](ImportOptions &o, PolyMesh *m) {
            // The options are copied before the answer runs. Small overwrites Resolution, so only
            // this copy still shows the UV state the import handed over.
            Asked.push_back(o);
            // Without an Answer the built-in defaults decide, so a test that sets none still gets
            // through the import.
            return Answer ? Answer(o, m) : DefaultAskAboutUV(o, m);
        };
        // Log dialogs are answered with Ignore, so that a test run does not wait for a person.
        comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return int(comms::cLog::DialogIgnore); };
        Asked.clear();
        Answer = nullptr;
        AcceptWrong = false;
    }
    void TearDown() override {
        MeshImport_Services::ResetAll();
        SceneFile_Services::ResetAll();
        cPaintMesh_Services::ResetAll();
        AcceptWrong = false;
        LogCaptureTest::TearDown();
    }
    std::string Obj(const std::string &Text, const std::string &Name = "model.obj") {
        const std::string Path = Dir.File(Name);
        // The stream is a temporary that ends with this statement, so the file is flushed and
        // closed before the path is returned. A second call with the same name overwrites the
        // first file.
        std::ofstream(Path) << Text;
        return Path;
    }

    // Static because the AskAboutUV hook is a lambda without captures and can reach only static
    // state.
    static inline std::vector<ImportOptions> Asked;
    static inline std::function<int(ImportOptions &, PolyMesh *)> Answer;
    pelmtest::TempDir Dir;
};

// A small answer of the dialog: keep UVs, smooth, no subdivision beyond what is asked.
int Small(ImportOptions &o, PolyMesh *) {
    // On entry Resolution carries the UV state; here it becomes a very low choice, with which a
    // lone quad is not subdivided.
    o.Resolution = 0.001f;
    o.Preserve = false;
    // Sum of two parts: 1 keeps the UVs and 8 asks for smoothing. Tests subtract 8 to switch
    // smoothing off, or add 2 to get 11, the number the defaults give for a mesh without UVs.
    return 1 + 8;
}

TEST_F(MeshImport, ConversionCases) {
    struct Row {
        const char *Why;
        std::vector<comms::cVec3> P;
        std::vector<comms::cVec2> T;
        std::vector<Poly> Polys;
        bool Accept;
        int Faces;
        bool UVMissing;
        int FirstCornerPos; // position of face 0's first corner, -1 unchecked
    };
    // Corner 3 at (1, 0.5) dips inward between (2, 2) and (0, 2). Triangles fanned out from it
    // stay inside the outline, while a fan from corner 0 would leave it.
    const std::vector<comms::cVec3> Pentagon = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 0.5f, 0}, {0, 2, 0}};
    const std::vector<comms::cVec3> Convex = {{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {1, 2, 0}, {-1, 1, 0}};
    // One polygon per row, except where a bad polygon stands before a good one to show that only
    // the bad one goes. Corners name positions 0 to 3 of the square, so 9 lies outside the list.
    const std::vector<Row> Rows = {
        {"a plain quad", Square, SquareUV, {{{{0, 0, -1}, {1, 1, -1}, {2, 2, -1}, {3, 3, -1}}}}, false, 1, false, 0},
        {"no texture coordinates: one zero entry", Square, {}, {{{{0, -1, -1}, {1, -1, -1}, {2, -1, -1}, {3, -1, -1}}}},
         false, 1, true, 0},
        {"a quad naming a position twice is dropped", Square, SquareUV,
         {{{{0, 0, -1}, {1, 1, -1}, {1, 2, -1}, {3, 3, -1}}}}, false, 0, false, -1},
        {"... and kept under AcceptWrong", Square, SquareUV, {{{{0, 0, -1}, {1, 1, -1}, {1, 2, -1}, {3, 3, -1}}}}, true,
         1, false, 0},
        {"a two-corner polygon is dropped", Square, SquareUV, {{{{0, 0, -1}, {1, 1, -1}}}}, true, 0, false, -1},
        {"a concave pentagon starts at its reflex corner", Pentagon, {},
         {{{{0, -1, -1}, {1, -1, -1}, {2, -1, -1}, {3, -1, -1}, {4, -1, -1}}}}, false, 1, true, 3},
        {"a convex pentagon starts at corner 0", Convex, {},
         {{{{0, -1, -1}, {1, -1, -1}, {2, -1, -1}, {3, -1, -1}, {4, -1, -1}}}}, false, 1, true, 0},
        {"a position beyond the list drops the polygon", Square, SquareUV,
         {{{{0, 0, -1}, {1, 1, -1}, {9, 2, -1}}}, {{{0, 0, -1}, {1, 1, -1}, {2, 2, -1}}}}, false, 1, false, 0},
        {"a huge texture index gets one zero entry", Square, SquareUV,
         {{{{0, 2000000000, -1}, {1, 1, -1}, {2, 2, -1}}}}, false, 1, true, 0},
    };
    for (const Row &r : Rows) {
        // AcceptWrong is a global that the conversion reads, so it has to be set for each row
        // before InternalReadObj runs.
        AcceptWrong = r.Accept;
        std::unique_ptr<comms::cMeshConatainer> c(Container(r.P, r.T, r.Polys));
        const int TexBefore = c->TexCoords.Count();
        PolyMesh m;
        bool Missing = false;
        // The conversion is expected to succeed even where the only polygon is dropped: such a row
        // ends with true and zero faces.
        ASSERT_TRUE(m.InternalReadObj(c.get(), "part", Missing)) << r.Why;
        EXPECT_EQ(m.Faces.Count(), r.Faces) << r.Why;
        EXPECT_EQ(Missing, r.UVMissing) << r.Why;
        // The list may grow by one zero entry at most. A corner asking for index 2000000000 must
        // not make it grow to that size.
        EXPECT_LE(c->TexCoords.Count(), TexBefore + 1) << r.Why;
        EXPECT_TRUE(TestMesh(&m)) << r.Why;
        if (r.Faces > 0) {
            const std::vector<unsigned int> fc = FaceCorners(m, 0);
            // The last polygon of a row is the one that survives, so its corner count is the
            // measure. The closing repeat adds one: 5 entries for a quad, 6 for a pentagon.
            ASSERT_EQ(fc.size(), r.Polys.back().Corners.size() + 1 + (r.Accept ? 0 : 0)) << r.Why;
            EXPECT_EQ(fc.front(), fc.back()) << r.Why;
            // Corner numbers are not position numbers, so the start is looked up through PosIndex.
            // For the concave pentagon this must give 3.
            EXPECT_EQ(int(m.Corners[int(fc[0])].PosIndex), r.FirstCornerPos) << r.Why;
            EXPECT_EQ(m.Objects.Count(), 1) << r.Why;
            EXPECT_STREQ(m.Objects[0]->Name.cpchar(), "part") << r.Why;
        }
        // Applies only to rows without a texture list. The row with the huge index also reports
        // missing UVs but keeps real coordinates on its other corners.
        if (r.T.empty() && r.Faces > 0) {
            for (int i = 0; i < m.Corners.Count(); i++) {
                EXPECT_EQ(m.Corners[i].UV.x, 0.0f) << r.Why;
                EXPECT_EQ(m.Corners[i].UV.y, 0.0f) << r.Why;
            }
        }
    }
}

TEST_F(MeshImport, NormalsAndUVWindingsMakeTheirOwnCorners) {
    // Two triangles sharing position 0 and texture coordinate 0 with opposite UV windings.
    const std::vector<comms::cVec3> P = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
    const std::vector<comms::cVec2> T = {{0, 0}, {1, 0}, {0, 1}};
    std::unique_ptr<comms::cMeshConatainer> c(
        Container(P, T, {{{{0, 0, -1}, {1, 1, -1}, {2, 2, -1}}}, {{{0, 0, -1}, {2, 2, -1}, {3, 1, -1}}}}));
    PolyMesh m;
    bool Missing = false;
    // The first triangle takes the UVs in the order 0, 1, 2 (signed area +0.5), the second in the
    // order 0, 2, 1 (-0.5). Both name position 0 with texture coordinate 0, so only the winding
    // can separate their first corners.
    ASSERT_TRUE(m.InternalReadObj(c.get(), "x", Missing));
    ASSERT_EQ(m.Faces.Count(), 2);
    EXPECT_NE(FaceCorners(m, 0)[0], FaceCorners(m, 1)[0]) << "opposite windings, separate UV vertices";
    // Without normals in the file: one normal per position, each corner on its own position's.
    EXPECT_EQ(m.Normals.Count(), m.Positions.Count());
    for (int i = 0; i < m.Corners.Count(); i++) {
        EXPECT_EQ(m.Corners[i].NormalIndex, m.Corners[i].PosIndex);
    }
    // The same winding shares the corner.
    std::unique_ptr<comms::cMeshConatainer> d(
        Container(P, T, {{{{0, 0, -1}, {1, 1, -1}, {2, 2, -1}}}, {{{0, 0, -1}, {3, 1, -1}, {1, 2, -1}}}}));
    PolyMesh n;
    ASSERT_TRUE(n.InternalReadObj(d.get(), "x", Missing));
    // Now both triangles take the UVs in the order 0, 1, 2, so position 0 with texture coordinate
    // 0 is one corner used by both faces.
    EXPECT_EQ(FaceCorners(n, 0)[0], FaceCorners(n, 1)[0]);
}

// Runs whole imports from a file on disk through the dialog hook. Each row checks the UV state
// offered to the dialog, the result and the number of faces left.
TEST_F(MeshImport, ReadObjCases) {
    const std::string Quad = "v -1 0 -1\nv 1 0 -1\nv 1 0 1\nv -1 0 1\n";
    const std::string QuadUV = "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    struct Row {
        const char *Why;
        std::string Text;
        std::function<int(ImportOptions &, PolyMesh *)> Dialog;
        bool Result;
        int UVState; // handed to the dialog
        int Faces;   // after the import
    };
    // Each subdivision level turns an n-cornered face into n quads: the triangle ends as 3 faces,
    // the quad as 4 after one level and as 1 after none.
    const std::vector<Row> Rows = {
        {"no vt: UV state 2", Quad + "f 1 2 3 4\n", Small, true, 2, 1},
        {"all quads, lowest choice: L = 0", Quad + QuadUV + "f 1/1 2/2 3/3 4/4\n", Small, true, 0, 1},
        {"one triangle: at least one level", Quad + QuadUV + "f 1/1 2/2 3/3\n", Small, true, 0, 3},
        {"a requested count of 4x: one level", Quad + QuadUV + "f 1/1 2/2 3/3 4/4\n",
         [](ImportOptions &o, PolyMesh *m) {
             // The dialog changes the count it was given instead of setting a fixed one; four
             // times the faces is exactly one level for a quad.
             o.Polygons *= 4;
             return Small(o, m);
         },
         true, 0, 4},
        {"overlapping UVs: state 1", Quad + "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n" + "v -1 1 -1\nv 1 1 -1\nv 1 1 1\nv -1 1 1\n" +
                                         "f 1/1 2/2 3/3 4/4\nf 8/1 7/2 6/3 5/4\n",
         Small, true, 1, 2},
        {"cancel", Quad + QuadUV + "f 1/1 2/2 3/3 4/4\n", [](ImportOptions &, PolyMesh *) { return -1; }, false, 0, 0},
    };
    for (const Row &r : Rows) {
        Answer = r.Dialog;
        Asked.clear();
        PolyMesh m;
        EXPECT_EQ(m.ReadObj(Obj(r.Text).c_str(), true, nullptr, false), r.Result) << r.Why;
        // The dialog must be asked exactly once, also when it is cancelled. The assertion protects
        // the read of Asked[0] below.
        ASSERT_EQ(Asked.size(), 1u) << r.Why;
        EXPECT_EQ(int(Asked[0].Resolution), r.UVState) << r.Why;
        EXPECT_EQ(m.Faces.Count(), r.Faces) << r.Why;
        if (!r.Result) {
            // Cancelling comes after the file was read for the dialog, yet the target mesh must
            // not keep its vertices.
            EXPECT_EQ(m.Positions.Count(), 0) << r.Why;
        }
    }
}

// Snapping subdivided vertices onto the scene is off unless the option turns it on: a mesh
// that asks for snapping keeps the subdivision's positions by default. The projector lifts the
// points well right of x = 0 (in the import's scaled units), so the option off moves exactly
// those.
TEST_F(MeshImport, SubdividedVerticesSnapOnlyWithTheOptionOff) {
    const std::string Path = Obj("v -1 0 -1\nv 1 0 -1\nv 1 0 1\nv -1 0 1\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                 "f 1/1 2/2 3/3 4/4\n");
    // Two levels, no smoothing: only the snapping moves a vertex off the plane.
    Answer = [](ImportOptions &o, PolyMesh *m) {
        // Sixteen times the count means two levels, as each level multiplies quads by four. One
        // quad becomes a 4 x 4 patch with 5 x 5 = 25 vertices, the size checked below.
        o.Polygons *= 16;
        return Small(o, m) - 8;
    };
    // The projector and the option are globals outside the service tables that TearDown resets, so
    // this test has to keep and restore them itself.
    const auto KeptProjector = BakeSurfaceProjector;
    const bool KeptFlag = Global_DontSnapSubdVertices;
    // With the scale 1024 / diagonal checked in the next test, the 2 x 2 quad gets about 362.
    // Vertices at x = 0.5 then lie near 181 and are lifted, those at x = 0 are not. The lift of 1
    // is about 0.0028 in file units, well above the 1e-4 tolerance below.
    BakeSurfaceProjector = [](const comms::cVec3 &p, const comms::cVec3 &) {
        return p.x > 100.0f ? p + comms::cVec3(0.0f, 1.0f, 0.0f) : p;
    };
    // Each run sets the option and imports into a fresh mesh, so no run sees the result of
    // another. It uses EXPECT because gtest's ASSERT macros cannot stand in a function that
    // returns a value.
    auto Import = [&](bool MeshSnaps, bool DontSnap) {
        Global_DontSnapSubdVertices = DontSnap;
        PolyMesh m;
        m.SnapSubdVertices = MeshSnaps;
        EXPECT_TRUE(m.ReadObj(Path.c_str(), true, nullptr, false));
        std::vector<comms::cVec3> Out;
        for (int i = 0; i < m.Positions.Count(); i++) {
            Out.push_back(m.Positions[i].Pos);
        }
        return Out;
    };
    // Three runs separate the two switches: a mesh that does not ask for snapping, one that asks
    // under the default option, and one that asks with the option off.
    const std::vector<comms::cVec3> Plain = Import(false, KeptFlag);
    const std::vector<comms::cVec3> Default = Import(true, KeptFlag);
    const std::vector<comms::cVec3> Snapped = Import(true, false);
    // The globals go back before the first ASSERT, since a failing ASSERT leaves the test at once
    // and would pass the changed values on to later tests.
    BakeSurfaceProjector = KeptProjector;
    Global_DontSnapSubdVertices = KeptFlag;
    EXPECT_TRUE(KeptFlag) << "the option starts on";
    ASSERT_EQ(Plain.size(), 25u);
    ASSERT_EQ(Default.size(), Plain.size());
    ASSERT_EQ(Snapped.size(), Plain.size());
    for (size_t i = 0; i < Plain.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Default[i].y, Plain[i].y) << "the default leaves the vertex in place";
        // The snap's way through the scaled units leaves rounding on the points it keeps.
        EXPECT_EQ(std::fabs(Snapped[i].y - Plain[i].y) > 1e-4f, Plain[i].x > 0.25f)
            << "snapping moves exactly the lifted points";
    }
}

TEST_F(MeshImport, CentringKeepsAModelRestingOnYZero) {
    Answer = Small;
    PolyMesh m;
    ASSERT_TRUE(m.ReadObj(Obj("v 2 0 4\nv 6 0 4\nv 6 3 8\nv 2 3 8\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n")
                              .c_str(),
                          true, nullptr, false));
    // x runs from 2 to 6 and z from 4 to 8, so the centre is 4 and 6. The middle of y would be
    // 1.5, but the lowest point is exactly 0 and y is not shifted.
    EXPECT_FLOAT_EQ(m.ExportOffset.x, 4.0f);
    EXPECT_FLOAT_EQ(m.ExportOffset.y, 0.0f) << "minimum y exactly 0: y stays";
    EXPECT_FLOAT_EQ(m.ExportOffset.z, 6.0f);
    EXPECT_FLOAT_EQ(m.Bounds.Min.y, 0.0f);
    EXPECT_FLOAT_EQ(m.Bounds.Min.x, -2.0f);
    EXPECT_FLOAT_EQ(m.Bounds.Max.z, 2.0f);
    // The scale is 1024 divided by the diagonal of the 4 x 3 x 4 box: 1024 / sqrt(41), about
    // 159.9.
    EXPECT_NEAR(m.ModelScale, 1024.0f / std::sqrt(16.0f + 9.0f + 16.0f), 1e-3f);
}

TEST_F(MeshImport, AFrameMeshLendsCellSizeScaleAndCentre) {
    Answer = Small;
    PolyMesh Frame;
    Frame.CellSize = 0.75f;
    Frame.ModelScale = 33.0f;
    Frame.ExportOffset = comms::cVec3(1.0f, 2.0f, 3.0f);
    // Both settings of KeepRefScale must give the same cell size, scale and centre here, as the
    // frame mesh supplies them either way.
    for (bool Keep : {false, true}) {
        PolyMesh m;
        m.KeepRefScale = Keep;
        // The triangle is subdivided at least once, so smoothing is left out; it could pull in the
        // outer corners and change the bounds checked below.
        Answer = [](ImportOptions &o, PolyMesh *p) { return Small(o, p) - 8; };
        ASSERT_TRUE(m.ReadObj(Obj("v 5 5 5\nv 7 5 5\nv 7 7 5\nvt 0 0\nvt 1 0\nvt 1 1\nf 1/1 2/2 3/3\n").c_str(), true,
                              &Frame, false));
        EXPECT_FLOAT_EQ(m.CellSize, 0.75f);
        EXPECT_FLOAT_EQ(m.ModelScale, 33.0f);
        EXPECT_FLOAT_EQ(m.ExportOffset.y, 2.0f) << "the centre is the frame's in any case";
        // The file's lowest x of 5 minus the frame's offset of 1. Centred on itself, the mesh
        // would reach from -1 to 1 instead.
        EXPECT_FLOAT_EQ(m.Bounds.Min.x, 5.0f - 1.0f);
        EXPECT_EQ(m.CellFaces.elem_count(), 0) << "a temporary mesh gets no spatial cells";
    }
}

TEST_F(MeshImport, AFileThatGivesNothingLeavesTheMeshAndItsHistory) {
    Answer = Small;
    int Drops = 0;
    static int *s_Drops;
    // The hook lambda has no captures, so it reaches the local counter through a static pointer.
    s_Drops = &Drops;
    cPaintMesh_Services::RemoveAllUndoFromDisk = [] { (*s_Drops)++; };
    for (PolyMesh *m : {&PMS}) {
        ASSERT_TRUE(m->ReadObj(Obj("v 0 1 0\nv 1 1 0\nv 1 2 0\nvt 0 0\nvt 1 0\nvt 1 1\nf 1/1 2/2 3/3\n").c_str(), true,
                               nullptr, false));
        // The counter is read after the good import, because that import may itself drop the
        // history. Only what the bad files do is measured.
        const int Faces = m->Faces.Count(), Before = Drops;
        ASSERT_GT(Faces, 0);
        const std::string Stored = m->StoredPath.ToCharPtr();
        // One path has no file behind it, the other holds text that is no mesh, and both go
        // through ReadObj as well as ImportRefMesh.
        for (const std::string &Path : {Dir.File("missing.obj"), Obj("not a mesh at all", "bad.stl")}) {
            EXPECT_FALSE(m->ReadObj(Path.c_str(), true, nullptr, false)) << Path;
            EXPECT_FALSE(m->ImportRefMesh(nullptr, Path.c_str())) << Path;
            EXPECT_EQ(m->Faces.Count(), Faces) << Path;
            EXPECT_EQ(Drops, Before) << "the undo history stays: " << Path;
            EXPECT_EQ(std::string(m->StoredPath.ToCharPtr()), Stored) << "the stored path stays: " << Path;
        }
        m->Clear(false);
    }
}

// A file that does not read shows its reason in a box (the file and the reader's line) and
// leaves the scene as it was: never half a mesh.
TEST_F(MeshImport, AFileThatDoesNotReadIsShownAndLeavesTheScene) {
    static std::vector<std::string> Boxes;
    Boxes.clear();
    // The message box hook is not among the services that TearDown resets, so its earlier value is
    // kept here and put back at the end.
    const auto KeptBox = comms::cCoreHooks::ShowMessageBox;
    comms::cCoreHooks::ShowMessageBox = [](const char *Text, const char *, int) {
        Boxes.push_back(Text);
        return 1;
    };
    Answer = Small;
    // Four positions, three texture coordinates and one valid face. A broken face appended after
    // it is therefore face 2, the number the message must show, and position 9 is beyond the list.
    const std::string Good = "v 0 1 0\nv 1 1 0\nv 1 2 0\nv 0 2 0\nvt 0 0\nvt 1 0\nvt 1 1\nf 1/1 2/2 3/3\n";
    const struct {
        std::string Text, Name;
        const char *Reason;
    } Rows[] = {
        {Good + "f 1/1 3/3 4/", "cut.obj", "cut short"},
        {Good + "f 2/2 3", "cut2.obj", "cut short"},
        {Good + "f 1/1 2/2 9/3\nf 1/1 3/3 4/2\n", "index.obj", "Face 2 refers to a position"},
        {std::string("\x89\x01\x02garbage\0\xff\n\x7f", 14), "garbage.obj", ""},
        {"solid x\nfacet normal 0 0 1\nouter loop\nvertex 1 2\n", "bad.stl", "Too few position coordinates"},
    };
    // A good model is loaded first, so that there is a scene to lose; its face count is the
    // measure after each bad file.
    ASSERT_TRUE(PMS.ReadObj(Obj(Good).c_str(), true, nullptr, false));
    const int Faces = PMS.Faces.Count();
    ASSERT_GT(Faces, 0);
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Name);
        Boxes.clear();
        const std::string Path = Obj(r.Text, r.Name);
        EXPECT_FALSE(PMS.ReadObj(Path.c_str(), true, nullptr, false));
        EXPECT_EQ(PMS.Faces.Count(), Faces) << "the scene is as it was";
        ASSERT_EQ(Boxes.size(), 1u) << "one box";
        EXPECT_NE(Boxes[0].find(Path), std::string::npos) << Boxes[0];
        EXPECT_NE(Boxes[0].find(r.Reason), std::string::npos) << Boxes[0];
    }
    PMS.Clear(false);
    comms::cCoreHooks::ShowMessageBox = KeptBox;
}

TEST_F(MeshImport, AnImportClearsTheExchangeReturnPath) {
    Answer = Small;
    // Plants a return path as if the model had come from another program. A successful import must
    // clear it, whereas a failed one leaves the stored path alone, as tested above.
    PMS.StoredPath = "/exchange/back.obj";
    PMS.StoredPathUnconfirmed = true;
    const std::string Path = Obj("v 0 1 0\nv 1 1 0\nv 1 2 0\nvt 0 0\nvt 1 0\nvt 1 1\nf 1/1 2/2 3/3\n");
    ASSERT_TRUE(PMS.ReadObj(Path.c_str(), true, nullptr, false));
    EXPECT_STREQ(PMS.StoredPath.ToCharPtr(), "") << "BringBackToApp would export over the source model";
    EXPECT_FALSE(PMS.StoredPathUnconfirmed);
    PMS.Clear(false);
}

TEST_F(MeshImport, FullUnwrapTakesTheSceneAspectAsAFloat) {
    static float s_Aspect;
    // -1 is no possible aspect, so the check below also shows that the unwrap hook was really
    // called.
    s_Aspect = -1.0f;
    MeshImport_Services::PerformFullUnwrap = [](PolyMesh *, bool, float a) { s_Aspect = a; };
    Answer = [](ImportOptions &o, PolyMesh *m) { return Small(o, m) + 2; };
    RTUVSet *Set = new RTUVSet;
    Set->uvTexSizeX = 4096;
    Set->uvTexSizeY = 2048;
    // The UV set hangs on the scene mesh PMS, not on the mesh being imported: the aspect is the
    // scene's. It is 2048 / 4096 = 0.5, which a division in whole numbers would turn into 0.
    PMS.UVSets.Add(Set);
    PolyMesh m;
    ASSERT_TRUE(m.ReadObj(Obj("v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n").c_str(), true, nullptr, false));
    EXPECT_FLOAT_EQ(s_Aspect, 0.5f) << "a wide texture";
    PMS.UVSets.DeleteAll();
}

TEST_F(MeshImport, TheDefaultsAnswerWithoutADialog) {
    // Under the skip-import state the dialog is not asked.
    MeshImport_Services::SkipImport = [] { return true; };
    PolyMesh m;
    ASSERT_TRUE(m.ReadObj(Obj("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n").c_str(), true, nullptr, false));
    EXPECT_TRUE(Asked.empty());
    EXPECT_EQ(m.Faces.Count(), 1);
    struct Row {
        float State;
        int Polygons;
        int Result;
    } Rows[] = {{0, 10, 9}, {1, 10, 10}, {2, 10, 11}, {0, 0, -1}};
    // Resolution carries the UV state in, and the answer is 9 plus that state. With zero polygons
    // the answer is -1, the value that cancels an import.
    for (const Row &r : Rows) {
        ImportOptions o;
        o.Resolution = r.State;
        o.Polygons = r.Polygons;
        EXPECT_EQ(DefaultAskAboutUV(o, nullptr), r.Result);
        if (r.Result > 0) {
            // On success the defaults replace the UV state in Resolution with 4 and leave the
            // polygon count as it came.
            EXPECT_EQ(o.Resolution, 4.0f);
            EXPECT_EQ(o.Polygons, r.Polygons);
        }
    }
}

} // namespace

// The box is the one grown point by point from the large empty box, also over several blocks of
// points, with signed zeros tied at the extremes and points that are not numbers.
TEST(MeshPositionBoxTest, IsThePointByPointBox) {
    // With no points the result must be the large empty box itself, its minimum at 1e11 and its
    // maximum at -1e11. With one point the box shrinks to the origin, as sin(0) is 0.
    for (const int n : {0, 1, 65536, 200003}) {
        PolyMesh m;
        for (int i = 0; i < n; i++) {
            const float s = std::sin(float(i) * 0.37f);
            // y is either a zero or negative, so the maximum of y is a tie between 0 and -0. Every
            // seventh point has the plain zero; -0 falls on the remaining multiples of 11.
            comms::cVec3 p(s, i % 7 == 0 ? 0.0f : i % 11 == 0 ? -0.0f : -std::fabs(s), float(i % 13) * s);
            // Gives points 17, 5020, 10023 and so on a z that is not a number, while their x and y
            // still count for the box.
            if (i % 5003 == 17) {
                p.z = std::nanf("");
            }
            m.AddVertexPos(p);
        }
        AABoundBox Ref{{1e11f, 1e11f, 1e11f}, {-1e11f, -1e11f, -1e11f}};
        for (int i = 0; i < n; i++) {
            for (int a = 0; a < 3; a++) {
                // fmin and fmax return the other operand when one is not a number, so such a
                // coordinate leaves the reference box as it was.
                Ref.Min[a] = std::fmin(Ref.Min[a], m.Positions[i].Pos[a]);
                Ref.Max[a] = std::fmax(Ref.Max[a], m.Positions[i].Pos[a]);
            }
        }
        // Which zero fmin keeps between 0 and -0 is left open, so values are compared, not bits.
        const AABoundBox b = MeshPositionBox(m);
        for (int a = 0; a < 3; a++) {
            EXPECT_EQ(b.Min[a], Ref.Min[a]) << n << " points, axis " << a;
            EXPECT_EQ(b.Max[a], Ref.Max[a]) << n << " points, axis " << a;
        }
    }
}
