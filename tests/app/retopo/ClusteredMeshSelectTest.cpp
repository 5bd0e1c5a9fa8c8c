// Viewport selection on the clustered mesh: brush collections, loops and rings, conversions
// (each undone by one selection record) and sharp edges.
#include "app/render/PlatformShims.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/UVUndo.h"
#include "app/scene/UndoMaster.h"
#include "comms/core/cCoreHooks.h"
#include "tests/app/retopo/PickFixture.h"
#include "tests/app/retopo/Shapes.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <set>
#include <vector>

using comms::cVec3;
using namespace retopotest;

namespace {

using EdgeSet = std::set<std::pair<unsigned int, unsigned int>>;

// Orders the two ends of an edge, so lists that differ just in edge direction or sequence compare
// equal. A repeated edge disappears in the set, which is why tests that care about repeats also
// check the list's count.
EdgeSet Edges(const DynArray<DWORDS2> &L) {
    EdgeSet s;
    for (int i = 0; i < L.Count(); i++) {
        s.insert({std::min(L[i].V1, L[i].V2), std::max(L[i].V1, L[i].V2)});
    }
    return s;
}

std::vector<unsigned int> List(const DynArray<unsigned int> &L) {
    return std::vector<unsigned int>(L.ToPtr(), L.ToPtr() + L.Count());
}

class MeshSelect : public PickView {
protected:
    ClusteredMesh m;
};

// Two unit quads 0.5 apart: vertices 0..3 and 4..7.
Shape TwoQuads() {
    // Grid numbers its points row by row, so the corner loop of the second quad is 4, 5, 7, 6. The
    // shift of 1.5 puts its left side at x = 1.5, with no vertex shared with the first quad.
    Shape S = Grid(1, 1, 1);
    for (const cVec3 &p : Grid(1, 1, 1).P) {
        S.P.push_back(p + cVec3(1.5f, 0, 0));
    }
    S.F.push_back({4, 5, 7, 6});
    return S;
}

TEST_F(MeshSelect, BrushCollectsTheConnectedPart) {
    Load(m, TwoQuads());
    PenAt(cVec3(1.25f, 0.5f, 0), true);
    GeneralPen::PenRadius = 1.0f;
    DynArray<unsigned int> Out;
    // The pen at (1.25, 0.5) is about 0.56 from vertices 1, 3, 4 and 6 and about 1.35 from the
    // others, so four lie within the radius of 1. Starting at vertex 1 the search spreads along
    // the mesh and reaches 3, but not the other quad.
    m.Hover.Vertex = 1;
    m.CollectVertsInBrush(Out);
    std::vector<unsigned int> Got = List(Out);
    EXPECT_EQ(Got.front(), 1u) << "the picked vertex first";
    std::sort(Got.begin(), Got.end());
    EXPECT_EQ(Got, (std::vector<unsigned int>{1, 3})) << "4 and 6 of the other quad are not reached";
    Out.Clear();
    m.Hover.Vertex = -1;
    m.CollectVertsInBrush(Out);
    EXPECT_EQ(List(Out), (std::vector<unsigned int>{1, 3, 4, 6})) << "no picked vertex: every one in the brush";
    // Faces: from face 0 its neighbours by centre; none across the gap.
    Load(m, Grid(3, 1, 1));
    PenAt(cVec3(0.5f, 0.5f, 0), true);
    // The centre of face 1 is exactly 1 from the pen and that of face 2 is 2 away. The extra 0.01
    // keeps rounding from deciding about face 1.
    GeneralPen::PenRadius = 1.01f;
    m.Hover.Face = 0;
    Out.Clear();
    m.CollectFacesInBrush(Out);
    EXPECT_EQ(List(Out), (std::vector<unsigned int>{0, 1}));
    DynArray<DWORDS2> E;
    // The four sides of face 0 have their midpoints 0.5 from the pen, while the next nearest, such
    // as that of edge 1-2 at (1.5, 0), are about 1.12 away.
    m.Hover.EdgeV1 = 0, m.Hover.EdgeV2 = 1;
    GeneralPen::PenRadius = 0.75f;
    m.CollectEdgesInBrush(E);
    EXPECT_EQ(Edges(E), (EdgeSet{{0, 1}, {0, 4}, {1, 5}, {4, 5}})) << "midpoints within 0.75 of (0.5, 0.5)";
}

TEST_F(MeshSelect, WeightsInsideThePen) {
    Shape S;
    S.P = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0.5f, 0}};
    S.F = {{0, 1, 3}, {1, 2, 3}};
    Load(m, S);
    m.CollectVertsInsidePen(cVec3(0, 0, 0), 2);
    EXPECT_EQ(List(m.SelVerts), (std::vector<unsigned int>{0, 1, 3})) << "the rim vertex 2 is left out";
    // With t the distance divided by the radius, the values follow 1 - (t (2 - t))^2. Vertex 1 has
    // t = 0.5, which gives 1 - 0.75^2 = 0.4375, and vertex 3 has t = 0.25. At the rim t = 1 would
    // give a weight of 0, and vertex 2 is not selected there.
    const float Want[] = {1.0f, 0.4375f, 1.0f - 0.0625f * 1.75f * 1.75f};
    ASSERT_EQ(m.SelVertWeights.Count(), 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(m.SelVertWeights[i], Want[i]) << i;
    }
}

// A 6 x 4 grid, vertex (i, j) = 7 j + i; the quad at (2..3, 2..3) is cut into two triangles along
// (2, 2)-(3, 3), which gives (2, 2) five edges.
Shape CutGrid() {
    Shape S = Grid(6, 4, 1);
    const unsigned int a = 7 * 2 + 2;
    // The quads begin with their lower left vertex, so the first index finds the one to cut. It is
    // shortened to a triangle in place and the other half is appended after the loop, since
    // growing S.F inside it would invalidate the reference and the iterators.
    for (auto &f : S.F) {
        if (f[0] == a) {
            f = {a, a + 1, a + 8};
        }
    }
    S.F.push_back({a, a + 8, a + 7});
    return S;
}

DWORDS2 E(unsigned int a, unsigned int b) { return DWORDS2{a, b}; }
unsigned int G(int i, int j) { return unsigned(7 * j + i); }

TEST_F(MeshSelect, LoopsAndRings) {
    struct Row {
        const char *Why;
        bool Ring;
        DWORDS2 Start;
        std::vector<DWORDS2> Selected;
        EdgeSet Want;
    };
    // In the third row the start edge lies between two selected ones. To the right (5, 1)-(6, 1)
    // is reached in two steps, to the left (0, 1)-(1, 1) takes three, so just the right side is
    // returned. In the first ring the quads are crossed up to (2, 2)-(2, 3), because the face
    // beyond that edge is one of the two triangles and has no opposite edge.
    const Row Rows[] = {
        {"a loop stops at the vertex with five edges", false, E(G(0, 2), G(1, 2)), {},
         {{G(0, 2), G(1, 2)}, {G(1, 2), G(2, 2)}}},
        {"a loop along the border runs through three-edged vertices to the corners", false, E(G(1, 0), G(2, 0)), {},
         {{G(0, 0), G(1, 0)}, {G(1, 0), G(2, 0)}, {G(2, 0), G(3, 0)}, {G(3, 0), G(4, 0)}, {G(4, 0), G(5, 0)},
          {G(5, 0), G(6, 0)}}},
        {"a loop between two selected edges takes the side that meets one first", false, E(G(3, 1), G(4, 1)),
         {E(G(0, 1), G(1, 1)), E(G(5, 1), G(6, 1))},
         {{G(3, 1), G(4, 1)}, {G(4, 1), G(5, 1)}, {G(5, 1), G(6, 1)}}},
        {"a ring stops at the triangle", true, E(G(0, 2), G(0, 3)), {},
         {{G(0, 2), G(0, 3)}, {G(1, 2), G(1, 3)}, {G(2, 2), G(2, 3)}}},
        {"a ring across the rows runs from border to border", true, E(G(4, 0), G(5, 0)), {},
         {{G(4, 0), G(5, 0)}, {G(4, 1), G(5, 1)}, {G(4, 2), G(5, 2)}, {G(4, 3), G(5, 3)}, {G(4, 4), G(5, 4)}}},
    };
    for (const Row &r : Rows) {
        Load(m, CutGrid());
        m.RetopoMode = true;
        for (const DWORDS2 &s : r.Selected) {
            m.SelEdges.Add(s);
        }
        DynArray<DWORDS2> Out;
        if (r.Ring) {
            m.GetEdgeRing(r.Start, Out, 3000);
        } else {
            m.GetEdgeList(r.Start, Out, 30, false);
        }
        EXPECT_EQ(Edges(Out), r.Want) << r.Why;
        // The set comparison above hides an edge that was added twice, for example a start edge
        // added once per direction. The plain count shows it.
        EXPECT_EQ(size_t(Out.Count()), r.Want.size()) << r.Why << ": no edge twice";
    }
    Load(m, CutGrid());
    m.RetopoMode = true;
    // The answer is the vertex at the far end of the next edge, or ~0u when the way ends. At (2,
    // 2) with its five edges it ends unless the third argument allows such vertices.
    EXPECT_EQ(m.GetNextEdge(G(1, 2), G(2, 2), false, false), ~0u);
    EXPECT_EQ(m.GetNextEdge(G(1, 2), G(2, 2), true, false), G(3, 2)) << "irregular vertices allowed";
    // The seam leaves (2, 1) sideways and is not on the row being followed. With the last argument
    // set, the step from (1, 1) to (2, 1) cannot go on, while the step before it, which ends at
    // (1, 1), is unaffected.
    m.Seams.add(E(G(2, 1), G(2, 2)), 0);
    EXPECT_EQ(m.GetNextEdge(G(0, 1), G(1, 1), false, true), G(2, 1));
    EXPECT_EQ(m.GetNextEdge(G(1, 1), G(2, 1), false, true), ~0u) << "a seam beside the way on";
}

TEST_F(MeshSelect, RingAroundACylinderClosesOnce) {
    // The torus's tube: a ring of the 12 short edges around it.
    Load(m, Torus(12, 8));
    m.RetopoMode = true;
    DynArray<DWORDS2> Out;
    m.GetEdgeRing(E(0, 1), Out, 3000);
    // The ring crosses twelve quads and comes back to its start edge. It has to stop there without
    // adding that edge again or running the same circle the other way.
    EXPECT_EQ(Out.Count(), 12);
    EXPECT_EQ(Edges(Out).size(), 12u);
}

// The conversions run on the tool's own mesh and not on one in the fixture, because
// UndoMaster::Undo takes no mesh and restores that one. It outlives a test, so SetUp loads a fresh
// grid and TearDown clears it, and the undo records are removed on both sides.
class MeshConversions : public PickView {
protected:
    static void SetUpTestSuite() {
        // Static, so the directory stays until the program ends. A suite derived from this one
        // runs this function again and gets the same directory. The paths are set before the undo
        // folder is reset and Init is called, so that the records go below it.
        static pelmtest::TempDir Home;
        cMain_WorkPath = Home.Path().c_str();
        ForgetSafeUserFolders();
        SetTempFileFolder(Home.Path().c_str());
        UndoMaster::ResetFolder();
        RetopoUndo_InstallHooks();
        UndoMaster::Init();
    }
    void SetUp() override {
        PickView::SetUp();
        UndoMaster::RemoveAllFromDisk();
        Load(uvtool()->Mesh, Grid(2, 2, 1));
    }
    void TearDown() override {
        uvtool()->Mesh.Clear();
        UndoMaster::RemoveAllFromDisk();
        PickView::TearDown();
    }
};

TEST_F(MeshConversions, EachUndoneByOneSelectionRecord) {
    ClusteredMesh &M = uvtool()->Mesh;
    M.SelVerts.Add(4);
    M.SelVertWeights.Add(0.5f);
    ASSERT_NE(M.ToEdges(), 0);
    // Vertex 4 is the centre of the grid, so its four edges are taken. The conversion replaces the
    // selection: the vertices are empty afterwards.
    EXPECT_EQ(Edges(M.SelEdges), (EdgeSet{{1, 4}, {3, 4}, {4, 5}, {4, 7}}));
    EXPECT_EQ(M.SelVerts.Count(), 0);
    M.ToVerts();
    // Sorted before comparing, as the order in which the conversion collects the vertices is not
    // part of what is tested.
    std::vector<unsigned int> v = List(M.SelVerts);
    std::sort(v.begin(), v.end());
    EXPECT_EQ(v, (std::vector<unsigned int>{1, 3, 4, 5, 7})) << "the vertex and its neighbours";
    EXPECT_EQ(M.SelVertWeights.Count(), 5);
    EXPECT_EQ(M.SelEdges.Count(), 0);
    M.ToFaces();
    std::vector<unsigned int> f = List(M.SelFaces);
    std::sort(f.begin(), f.end());
    // The corners 0, 2, 6 and 8 are not selected, so no face has its whole loop in the selection.
    // A face is taken all the same.
    EXPECT_EQ(f, (std::vector<unsigned int>{0, 1, 2, 3}));
    // Back through the three records, one each.
    UndoMaster::Undo();
    // This first step takes back ToFaces, so the five vertices from ToVerts are selected again.
    // The next one brings back the four edges, and the last the single vertex with its weight.
    EXPECT_EQ(M.SelFaces.Count(), 0);
    EXPECT_EQ(M.SelVerts.Count(), 5);
    UndoMaster::Undo();
    EXPECT_EQ(M.SelEdges.Count(), 4);
    EXPECT_EQ(M.SelVerts.Count(), 0);
    UndoMaster::Undo();
    EXPECT_EQ(List(M.SelVerts), (std::vector<unsigned int>{4}));
    EXPECT_EQ(M.SelVertWeights.Count(), 1);
    EXPECT_EQ(M.SelEdges.Count(), 0);
    // Nothing to convert: no record.
    M.ClearSel();
    EXPECT_EQ(M.ToEdges(), 0);
}

TEST_F(MeshConversions, SharpEdgesOfACube) {
    // Neighbouring faces of the cube meet at 90 degrees. The limits 89 and 90.5 lie on either side
    // of that, so the outcome does not hang on the rounding at exactly 90.
    for (const auto &[Angle, Count] : {std::pair<float, int>{30, 12}, {89, 12}, {90.5f, 0}}) {
        ClusteredMesh &M = uvtool()->Mesh;
        Load(M, Cube());
        M.RetopoMode = true;
        M.SelSharp(Angle);
        EXPECT_EQ(M.SelEdges.Count(), Count) << Angle;
        // Expected for 90.5 as well, where no edge is selected.
        EXPECT_TRUE(M.MeshChanged);
    }
}

TEST_F(MeshConversions, ConnectedPiecesGrowFromTheSelection) {
    ClusteredMesh &M = uvtool()->Mesh;
    Load(M, TwoQuads());
    M.SelFaces.Add(1);
    M.ExpandConnectedSelFaces();
    EXPECT_EQ(List(M.SelFaces), (std::vector<unsigned int>{1}));
    Load(M, Grid(3, 1, 1));
    // Face 2 touches face 1 but not face 0, so reaching 0 shows that the growth goes on from newly
    // added faces.
    M.SelFaces.Add(2);
    M.ExpandConnectedSelFaces();
    std::vector<unsigned int> f = List(M.SelFaces);
    std::sort(f.begin(), f.end());
    EXPECT_EQ(f, (std::vector<unsigned int>{0, 1, 2}));
    // The first members, 3 and 1, are in the opposite order to the second, 1.0 and 2.0. The answer
    // -1 for a before b therefore shows an ascending order by the second member.
    IdxDist a{3, 1.0f}, b{1, 2.0f};
    EXPECT_EQ(cms_idw_compare(&a, &b), -1);
    EXPECT_EQ(cms_idw_compare(&b, &a), 1);
    EXPECT_EQ(cms_idw_compare(&a, &a), 0);
}

} // namespace

// Blender (installed by the setup for the tests; ctest label "blender") selects on the same OBJ
// files: sharp edges, and the loop or ring through one edge.
class BlenderSelection : public MeshConversions {
protected:
    // Blender's selected edges as vertex pairs of the file; false (with the log) when it failed.
    static bool Theirs(const std::string &Obj, const std::string &Args, EdgeSet &Out, std::string &Log) {
        pelmtest::TempDir Dir;
        // The run gets an empty home and factory settings, so a user's own configuration cannot
        // change the result. With --python-exit-code a Python error in the script gives a failing
        // exit status and so reaches Ok. What follows the bare -- is left for the script: the OBJ
        // file, the mode with its numbers, then the report path.
        const std::string Home = Dir.File("home"), Report = Dir.File("edges.txt");
        mkdir(Home.c_str(), 0700);
        bool Ok = false;
        Log = pelmtest::CommandOutput("HOME='" + Home + "' XDG_CONFIG_HOME='" + Home + "' XDG_CACHE_HOME='" + Home +
                                          "' blender --background -noaudio --factory-startup --python-exit-code 1 "
                                          "--python '" +
                                          pelmtest::SourceDir() + "/tests/data/retopo/select_edges.py' -- '" + Obj +
                                          "' " + Args + " '" + Report + "'",
                                      &Ok);
        // The report is the word "vertices" with a count, then pairs of vertex numbers. From an
        // empty report Word stays empty and Count stays -1, which the return value turns into a
        // failure. The pairs are stored as they are read, so they must have the smaller number
        // first to equal those made by Edges.
        std::istringstream In(pelmtest::ReadFile(Report));
        std::string Word;
        int Count = -1;
        In >> Word >> Count;
        unsigned int a, b;
        while (In >> a >> b) {
            Out.insert({a, b});
        }
        return Ok && Word == "vertices" && Count >= 0;
    }
};

TEST_F(BlenderSelection, BlenderSharpEdgesAgree) {
    if (pelmtest::CommandOutput("command -v blender").empty()) GTEST_SKIP() << "Blender is not installed";
    pelmtest::TempDir Dir;
    const std::pair<const char *, Shape> Shapes[] = {
        {"cube", Cube()}, {"bevelled", BevelledBox(0.2f)}, {"scan", Blob(41, 0.05f, 3)}};
    for (const auto &[Name, S] : Shapes) {
        const std::string Obj = Dir.File(std::string(Name) + ".obj");
        // The file and the mesh below come from the same shape, so the vertex numbers of both
        // programs can be compared directly.
        WriteObj(S, Obj);
        for (const float Angle : {30.0f, 60.0f}) {
            ClusteredMesh &M = uvtool()->Mesh;
            Load(M, S);
            M.RetopoMode = true;
            M.SelSharp(Angle);
            EdgeSet Ours = Edges(M.SelEdges), Blender;
            std::string Log;
            ASSERT_TRUE(Theirs(Obj, "sharp " + std::to_string(Angle), Blender, Log)) << Log;
            // Edges whose faces meet within a thousandth of a degree of the angle may fall either way.
            const float c = std::cos(Angle * float(M_PI) / 180.0f);
            // The bound is on the cosine, so its width in degrees depends on the angle: 2e-5 is
            // about 0.0023 degrees at 30 and 0.0013 at 60. An edge with just one face gives a null
            // second pointer and is not doubtful.
            auto Doubtful = [&](const std::pair<unsigned int, unsigned int> &e) {
                hash_context h;
                M.EdgeFaces.start_scan(DWORDS2{e.first, e.second}, h);
                const unsigned int *f = M.EdgeFaces.next(h), *g = M.EdgeFaces.next(h);
                return f != nullptr && g != nullptr &&
                       std::fabs(comms::cVec3::Dot(M.Faces[int(*f)].normal, M.Faces[int(*g)].normal) - c) < 2e-5f;
            };
            // Doubtful edges are taken out of both sets, otherwise one that a single side selected
            // would still fail the comparison. erase returns the following iterator, so the loop
            // header has no increment.
            for (auto *Set : {&Ours, &Blender}) {
                for (auto i = Set->begin(); i != Set->end();) {
                    i = Doubtful(*i) ? Set->erase(i) : std::next(i);
                }
            }
            EXPECT_EQ(Ours, Blender) << Name << " at " << Angle << " degrees";
            // Two empty sets would agree without showing anything, so an empty result is accepted
            // for the bevelled box alone.
            EXPECT_FALSE(Ours.empty() && std::string(Name) != "bevelled") << Name;
        }
    }
}

TEST_F(BlenderSelection, BlenderLoopsAndRingsAgree) {
    if (pelmtest::CommandOutput("command -v blender").empty()) GTEST_SKIP() << "Blender is not installed";
    pelmtest::TempDir Dir;
    struct Row {
        const char *Name;
        Shape S;
        unsigned int a, b;
        bool Loop;
    };
    // The torus: (0, 1) runs round the tube, (0, 12) round the hole. The sphere: 33-34 lies on a
    // parallel, 33-49 on a meridian, whose loop is left out: at a pole of 16 edges (an even
    // number) our loop goes on over it, Blender's stops.
    Row Rows[] = {{"torus", Torus(24, 12), 0, 1, true},
                  {"torus", Torus(24, 12), 0, 12, true},
                  {"sphere", Sphere(16, 8), 33, 34, true},
                  {"sphere", Sphere(16, 8), 33, 49, false}};
    for (Row &r : Rows) {
        const std::string Obj = Dir.File(std::string(r.Name) + ".obj");
        WriteObj(r.S, Obj);
        for (const bool Ring : {false, true}) {
            // Loop is false for the meridian edge of the sphere, where the two programs differ at
            // the poles. Its ring is still compared.
            if (!Ring && !r.Loop) {
                continue;
            }
            ClusteredMesh &M = uvtool()->Mesh;
            Load(M, r.S);
            M.RetopoMode = true;
            DynArray<DWORDS2> Out;
            if (Ring) {
                M.GetEdgeRing(DWORDS2{r.a, r.b}, Out, 3000);
            } else {
                M.GetEdgeList(DWORDS2{r.a, r.b}, Out, 3000, false);
            }
            EdgeSet Blender;
            std::string Log;
            ASSERT_TRUE(Theirs(Obj, std::string(Ring ? "ring " : "loop ") + std::to_string(r.a) + " " +
                                        std::to_string(r.b),
                               Blender, Log))
                << Log;
            EXPECT_EQ(Edges(Out), Blender) << r.Name << " " << r.a << "-" << r.b << (Ring ? " ring" : " loop");
            // Guards against agreement on next to nothing, such as the start edge alone. Checking
            // one set is enough, as the line above expects both to be equal.
            EXPECT_GT(Blender.size(), 2u) << r.Name;
        }
    }
}
