// Extrusion and bevel of the clustered mesh, with snapping off: the extruded quads and their
// winding, the preview's border filter and outlines, and the bevel's splits, strips, junctions,
// OK and Cancel through the undo store.
#include "app/render/PlatformShims.h"
#include "app/retopo/BevelParam.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/UVUndo.h"
#include "app/scene/UndoMaster.h"
#include "app/ui/AskAboutUVset.h"
#include "comms/core/cCoreHooks.h"
#include "tests/app/retopo/MeshDrawStub.h"
#include "tests/app/retopo/MeshInvariants.h"
#include "tests/app/retopo/MeshQueries.h"
#include "tests/app/retopo/Shapes.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

using comms::cVec3;
using meshwalk::EdgeKey;
using namespace retopotest;

namespace extrudetest {

using meshq::Corners;
using meshq::NoSnap;
using meshq::UsedFaces;

// Whether face f runs from a to b.
bool Runs(ClusteredMesh &M, unsigned int f, unsigned int a, unsigned int b) {
    const std::vector<unsigned int> c = Corners(M, f);
    for (size_t k = 0; k < c.size(); k++) {
        if (c[k] == a && c[(k + 1) % c.size()] == b) {
            return true;
        }
    }
    return false;
}

// The used faces as loops of rounded positions, each turned to start at its smallest corner.
using PosKey = std::tuple<long, long, long>;
std::multiset<std::vector<PosKey>> FaceShapes(ClusteredMesh &M) {
    std::multiset<std::vector<PosKey>> s;
    for (unsigned int f : UsedFaces(M)) {
        std::vector<PosKey> l;
        for (unsigned int v : Corners(M, f)) {
            const cVec3 &p = M.Verts[int(v)];
            l.emplace_back(std::lround(p.x * 1e4), std::lround(p.y * 1e4), std::lround(p.z * 1e4));
        }
        std::rotate(l.begin(), std::min_element(l.begin(), l.end()), l.end());
        s.insert(l);
    }
    return s;
}

// An open tube of Seg columns and Rows bands of height 1 around the z axis, radius 1, faces
// facing out; vertex (i, j) at j Seg + i.
Shape Tube(int Seg, int Rows) {
    Shape S;
    for (int j = 0; j <= Rows; j++) {
        for (int i = 0; i < Seg; i++) {
            const float a = 6.2831853f * float(i) / float(Seg);
            S.P.push_back(cVec3(std::cos(a), std::sin(a), float(j)));
        }
    }
    for (int j = 0; j < Rows; j++) {
        for (int i = 0; i < Seg; i++) {
            const unsigned int a = unsigned(j * Seg + i), b = unsigned(j * Seg + (i + 1) % Seg);
            S.F.push_back({a, b, b + unsigned(Seg), a + unsigned(Seg)});
        }
    }
    return S;
}

// ---- extrusion

struct ExtrudeCase {
    const char *Name;
    std::vector<Shape> Parts; // loaded side by side, indices running on
    std::vector<std::pair<unsigned int, unsigned int>> Edges;
    cVec3 Point;
    cVec3 Offset; // the expected move of every copy
};

TEST(MeshExtrude, BorderEdgesBecomeQuadsWoundAgainstTheirFaces) {
    NoSnap Off;
    const ExtrudeCase Cases[] = {
        // One unit from the nearer end (1 at (1, 0)).
        {"one edge of a quad", {Grid(1, 1, 1)}, {{0, 1}}, cVec3(1, -1, 0), cVec3(0, -1, 0)},
        // Equally near ends: the first one anchors, both borders move alike.
        {"two borders", {Grid(1, 1, 1), Grid(1, 1, 1, cVec3(5, 0, 0))}, {{0, 1}, {4, 5}}, cVec3(0.5f, -1, 0), cVec3(0.5f, -1, 0)},
        {"a chain of two", {Grid(2, 1, 1)}, {{0, 1}, {1, 2}}, cVec3(2, -0.5f, 1), cVec3(0, -0.5f, 1)},
    };
    for (const ExtrudeCase &c : Cases) {
        SCOPED_TRACE(c.Name);
        ClusteredMesh M;
        Load(M, Joined(c.Parts));
        const int Faces0 = int(UsedFaces(M).size()), Verts0 = M.Verts.Count();
        for (auto [a, b] : c.Edges) {
            M.SelEdges.Add(EdgeKey(a, b));
        }
        M.MeshChanged = false;
        M.MakeEdgeExtrude(c.Point, true);
        EXPECT_TRUE(M.MeshChanged);
        ASSERT_EQ(int(UsedFaces(M).size()), Faces0 + int(c.Edges.size()));
        ASSERT_EQ(M.SelEdges.Count(), int(c.Edges.size()));
        EXPECT_EQ(CheckMeshInvariants(M), "");
        for (size_t i = 0; i < c.Edges.size(); i++) {
            const auto [a, b] = c.Edges[i];
            const DWORDS2 Out = M.SelEdges[int(i)];
            EXPECT_LT(Out.V1, Out.V2);
            EXPECT_GE(int(Out.V1), Verts0) << "the selection is the copies' edge";
            // The copies sit at the ends moved by the offset, in the same order.
            std::vector<cVec3> Want = {M.Verts[int(a)] + c.Offset, M.Verts[int(b)] + c.Offset};
            std::vector<cVec3> Got = {M.Verts[int(Out.V1)], M.Verts[int(Out.V2)]};
            for (int k = 0; k < 2; k++) {
                EXPECT_LT((Got[k] - Want[k]).Length(), 1e-6f) << k;
            }
            // The old edge now has two faces running it in opposite senses.
            int ab = 0, ba = 0;
            for (unsigned int f : UsedFaces(M)) {
                ab += Runs(M, f, a, b);
                ba += Runs(M, f, b, a);
            }
            EXPECT_EQ(ab, 1);
            EXPECT_EQ(ba, 1);
        }
    }
}

TEST(MeshExtrude, WithoutMakeNothingIsAddedAndTheSelectionEmpties) {
    ClusteredMesh M;
    Load(M, Grid(1, 1, 1));
    M.SelEdges.Add(EdgeKey(0, 1));
    M.MakeEdgeExtrude(cVec3(0, -1, 0), false);
    EXPECT_EQ(UsedFaces(M).size(), 1u);
    EXPECT_EQ(M.Verts.Count(), 4);
    EXPECT_EQ(M.SelEdges.Count(), 0);
    M.MakeEdgeExtrude(cVec3(0, -1, 0), true);
    EXPECT_EQ(UsedFaces(M).size(), 1u) << "an empty selection makes nothing";
}

class ExtrudePreview : public MeshDraw {};

TEST_F(ExtrudePreview, KeepsBorderEdgesAndOutlinesTheirQuads) {
    NoSnap Off;
    Load(M, Grid(2, 1, 1));
    // 1-4 lies between the two quads.
    for (auto [a, b] : {std::pair{0u, 1u}, {1u, 4u}, {1u, 2u}}) {
        M.SelEdges.Add(EdgeKey(a, b));
    }
    const int Verts0 = M.Verts.Count();
    Stub.Lines.clear();
    M.DrawEdgeExtrudePreview(cVec3(0, -1, 0), true);
    ASSERT_EQ(M.SelEdges.Count(), 2);
    EXPECT_EQ(M.SelEdges[0], EdgeKey(0, 1));
    EXPECT_EQ(M.SelEdges[1], EdgeKey(1, 2));
    EXPECT_EQ(Stub.LinesOf(0xFFFFFFFFu), 8) << "four sides per kept edge";
    EXPECT_EQ(M.Verts.Count(), Verts0) << "the mesh does not change";
    std::set<std::pair<long, long>> Far;
    for (size_t i = 0; i + 1 < Stub.Lines.size(); i += 2) {
        for (size_t k : {i, i + 1}) {
            if (Stub.Lines[k].Pos.y < -0.5f) {
                Far.insert({std::lround(Stub.Lines[k].Pos.x * 100), std::lround(Stub.Lines[k].Pos.y * 100)});
            }
        }
    }
    EXPECT_EQ(Far, (std::set<std::pair<long, long>>{{0, -100}, {100, -100}, {200, -100}}));
}

// ---- bevel

// The box answers Answer; on its first frame the width is Width (unless negative, then left).
struct BoxScript {
    static int Answer;
    static float Width;
    static int Frames;
    static int Show(const char *, const char *Caption, ClassArray<_str> &Buttons, unsigned int, BaseClass *Object,
                    BaseWidget *, void (*EachFrame)(int), int) {
        EXPECT_STREQ(Caption, " ");
        EXPECT_EQ(Buttons.Count(), 2);
        EXPECT_EQ(Object, BevPm);
        if (Width >= 0) {
            BevelParam::BevelSize = Width;
        }
        if (EachFrame != nullptr) {
            EachFrame(0);
            EachFrame(0);
            Frames += 2;
        }
        return Answer;
    }
};
int BoxScript::Answer = 1;
float BoxScript::Width = 0.1f;
int BoxScript::Frames = 0;

class MeshBevel : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static pelmtest::TempDir Home;
        cMain_WorkPath = Home.Path().c_str();
        ForgetSafeUserFolders();
        SetTempFileFolder(Home.Path().c_str());
        UndoMaster::ResetFolder();
        RetopoUndo_InstallHooks();
        UndoMaster::Init();
    }
    void SetUp() override {
        UndoMaster::RemoveAllFromDisk();
        KeptBox = UvSetHooks::ShowModalMessageBox;
        UvSetHooks::ShowModalMessageBox = BoxScript::Show;
        BoxScript::Answer = 1;
        BoxScript::Width = 0.1f;
        BoxScript::Frames = 0;
        KeptWidth = BevelParam::BevelSize;
        ParamRecords_Init();
    }
    void TearDown() override {
        UvSetHooks::ShowModalMessageBox = KeptBox;
        BevelParam::BevelSize = KeptWidth;
        uvtool()->Mesh.Clear();
        UndoMaster::RemoveAllFromDisk();
    }
    // A program run earlier in this process may have left a registered UV tool active: the
    // bevel's mesh would be that tool's, and the restore after a cancel would flood its islands.
    struct NoToolActive {
        NoToolActive() { BasicTool::DeactivateAll(); }
    } NoTool;
    ClusteredMesh &M = uvtool()->Mesh;
    NoSnap Off;

private:
    decltype(UvSetHooks::ShowModalMessageBox) KeptBox = nullptr;
    float KeptWidth = 1;
};

std::vector<int> SortedSizes(ClusteredMesh &M) {
    std::vector<int> s;
    for (unsigned int f : UsedFaces(M)) {
        s.push_back(int(Corners(M, f).size()));
    }
    std::sort(s.begin(), s.end());
    return s;
}

int UsedVerts(ClusteredMesh &M) {
    std::set<unsigned int> s;
    for (unsigned int f : UsedFaces(M)) {
        for (unsigned int v : Corners(M, f)) {
            s.insert(v);
        }
    }
    return int(s.size());
}

struct BevelCase {
    const char *Name;
    Shape S;
    std::vector<std::pair<unsigned int, unsigned int>> Edges;
    int NewVerts;                // vertices handed to the box
    std::vector<int> Sizes;      // corner counts of the faces after OK, sorted
    int Used;                    // vertices used by faces after OK
};

int HandedCount = 0;

TEST_F(MeshBevel, SplitsStripsAndJunctions) {
    const BevelCase Cases[] = {
        // Each end keeps one group: the strip is degenerate and goes.
        {"one interior edge", Grid(3, 3, 1), {{5, 6}}, 0, std::vector<int>(9, 4), 16},
        // Ends on the border: the edge alone parts their faces, so each end splits.
        {"an interior edge across a strip", Grid(2, 1, 1), {{1, 4}}, 4, {4, 4, 4}, 8},
        {"a border edge", Grid(2, 1, 1), {{0, 1}}, 0, {4, 4}, 6},
        // The middle ring of a tube: every ring vertex in two, one strip quad per ring edge.
        {"a loop around a tube", Tube(8, 2), {{8, 9}, {9, 10}, {10, 11}, {11, 12}, {12, 13}, {13, 14}, {14, 15}, {15, 8}},
         16, std::vector<int>(24, 4), 32},
        // The three edges of a cube corner: the corner in three, a junction triangle, and each
        // strip a triangle since its far end is not split.
        {"three edges at a corner", Cube(), {}, 3, {3, 3, 3, 3, 4, 4, 4, 4, 4, 4}, 10},
    };
    for (BevelCase c : Cases) {
        SCOPED_TRACE(c.Name);
        Load(M, c.S);
        if (c.Edges.empty()) {
            DynArray<unsigned int> Nb;
            hash_context h;
            M.VertNeighbours.start_scan(0u, h);
            while (unsigned int *x = M.VertNeighbours.next(h)) {
                c.Edges.push_back({0u, *x});
            }
            ASSERT_EQ(c.Edges.size(), 3u);
        }
        const std::multiset<std::vector<PosKey>> Before = FaceShapes(M);
        for (auto [a, b] : c.Edges) {
            M.SelEdges.Add(EdgeKey(a, b));
        }
        std::vector<unsigned int> Handed;
        BoxScript::Width = 0.1f;
        UvSetHooks::ShowModalMessageBox = [](const char *m, const char *t, ClassArray<_str> &b, unsigned int ty,
                                             BaseClass *o, BaseWidget *w, void (*f)(int), int u) {
            EXPECT_EQ(BevelParam::mesh, &uvtool()->Mesh);
            EXPECT_EQ(BevelParam::Verts.Count(), BevelParam::Pos0.Count());
            EXPECT_EQ(BevelParam::Verts.Count(), BevelParam::Dir.Count());
            EXPECT_EQ(BevelParam::PrevBevel, -1.0f);
            for (int i = 0; i < BevelParam::Dir.Count(); i++) {
                EXPECT_NEAR(BevelParam::Dir[i].Length(), 1.0f, 1e-5f);
            }
            HandedCount = BevelParam::Verts.Count();
            return BoxScript::Show(m, t, b, ty, o, w, f, u);
        };
        M.MakeBevel(0);
        EXPECT_EQ(HandedCount, c.NewVerts);
        EXPECT_EQ(SortedSizes(M), c.Sizes);
        EXPECT_EQ(UsedVerts(M), c.Used);
        EXPECT_EQ(M.SelEdges.Count(), 0);
        EXPECT_EQ(BevelParam::Verts.Count(), 0) << "the lists are emptied";
        EXPECT_EQ(CheckMeshInvariants(M), "");
        if (c.NewVerts == 0) {
            EXPECT_EQ(FaceShapes(M), Before) << "nothing split: the mesh is as it was";
        }
    }
}

TEST_F(MeshBevel, StripsOfATubeLoopRunAlongTheRingAtTheWidth) {
    Load(M, Tube(8, 2));
    for (int i = 0; i < 8; i++) {
        M.SelEdges.Add(EdgeKey(unsigned(8 + i), unsigned(8 + (i + 1) % 8)));
    }
    BoxScript::Width = 0.25f;
    M.MakeBevel(0);
    // The ring's copies lie a quarter up and a quarter down the tube.
    std::map<long, int> Heights;
    std::set<unsigned int> Seen;
    for (unsigned int f : UsedFaces(M)) {
        for (unsigned int v : Corners(M, f)) {
            if (Seen.insert(v).second) {
                Heights[std::lround(M.Verts[int(v)].z * 100)]++;
            }
        }
    }
    EXPECT_EQ(Heights, (std::map<long, int>{{0, 8}, {75, 8}, {125, 8}, {200, 8}}));
    // Every face still faces out.
    for (unsigned int f : UsedFaces(M)) {
        const cVec3 c = M.GetFaceCenter(int(f));
        EXPECT_GT(cVec3::Dot(M.Faces[int(f)].normal, cVec3(c.x, c.y, 0)), 0.5f) << f;
    }
}

TEST_F(MeshBevel, TheCornerJunctionFacesOut) {
    Load(M, Cube());
    hash_context h;
    M.VertNeighbours.start_scan(0u, h);
    while (unsigned int *x = M.VertNeighbours.next(h)) {
        M.SelEdges.Add(EdgeKey(0u, *x));
    }
    const cVec3 Corner = M.Verts[0];
    BoxScript::Width = 0.3f;
    M.MakeBevel(0);
    int Junctions = 0;
    for (unsigned int f : UsedFaces(M)) {
        const std::vector<unsigned int> c = Corners(M, f);
        bool AllNew = c.size() == 3;
        for (unsigned int v : c) {
            AllNew = AllNew && v >= 8;
        }
        if (AllNew) {
            Junctions++;
            EXPECT_GT(cVec3::Dot(M.Faces[int(f)].normal, Corner), 0.9f);
            for (unsigned int v : c) {
                EXPECT_NEAR((M.Verts[int(v)] - Corner).Length(), 0.3f, 1e-5f);
            }
        }
        EXPECT_GT(cVec3::Dot(M.Faces[int(f)].normal, M.GetFaceCenter(int(f))), 0.0f) << f;
    }
    EXPECT_EQ(Junctions, 1);
}

// The box opens with the width chosen last time and applies it on its first frame.
TEST_F(MeshBevel, ASecondBevelStartsWithTheLastWidth) {
    for (float Width : {0.4f, -1.0f}) {
        Load(M, Tube(8, 2));
        for (int i = 0; i < 8; i++) {
            M.SelEdges.Add(EdgeKey(unsigned(8 + i), unsigned(8 + (i + 1) % 8)));
        }
        BoxScript::Width = Width;
        UvSetHooks::ShowModalMessageBox = [](const char *, const char *, ClassArray<_str> &, unsigned int, BaseClass *,
                                             BaseWidget *, void (*f)(int), int) {
            if (BoxScript::Width >= 0) {
                BevelParam::BevelSize = BoxScript::Width;
            }
            f(0);
            float Worst = 0;
            for (int k = 0; k < BevelParam::Verts.Count(); k++) {
                const cVec3 d = uvtool()->Mesh.Verts[int(BevelParam::Verts[k])] - BevelParam::Pos0[k];
                Worst = std::max(Worst, std::fabs(d.Length() - 0.4f));
            }
            EXPECT_EQ(BevelParam::Verts.Count(), 16);
            EXPECT_LT(Worst, 1e-6f);
            return 1;
        };
        M.MakeBevel(0);
        EXPECT_EQ(BevelParam::BevelSize, 0.4f);
    }
}

TEST_F(MeshBevel, CancelGivesBackTheSameStream) {
    for (const char *Kind : {"tube loop", "cube corner"}) {
        SCOPED_TRACE(Kind);
        if (std::string(Kind) == "tube loop") {
            Load(M, Tube(8, 2));
            for (int i = 0; i < 8; i++) {
                M.SelEdges.Add(EdgeKey(unsigned(8 + i), unsigned(8 + (i + 1) % 8)));
            }
        } else {
            Load(M, Cube());
            M.SelEdges.Add(EdgeKey(0, 1));
            M.SelEdges.Add(EdgeKey(1, 3));
        }
        const std::string Before = Stored(M);
        BoxScript::Answer = 2;
        M.MakeBevel(0);
        EXPECT_GT(BoxScript::Frames, 0);
        EXPECT_EQ(Stored(M), Before);
        EXPECT_EQ(BevelParam::Verts.Count(), 0);
        EXPECT_EQ(BevelParam::mesh, nullptr);
    }
}

} // namespace extrudetest
