// The topological symmetry's face correspondence: the seed, the walk, the shifts and the parent
// list, on small hand-made meshes and on shuffled mirror-symmetric ones, where every pair must
// be a face and its geometric mirror.
#include "app/painttools/TopoSymm.h"

#include "SymmMeshes.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/ToolServices.h"
#include "app/ui/TextManager.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using comms::cVec3;
using symmmesh::Partner;

namespace {

std::vector<std::string> Banners;

class TopoSymmTest : public ::testing::Test {
protected:
    void SetUp() override {
        PMS.Clear(true);
        CPMS = &PMS;
        symmmesh::ResetSymm();
        Banners.clear();
        TopoSymm_InstallHooks();
        cTool_Services::ShowFloatingWarning = [](const char *Text, int Ms) {
            Banners.push_back(std::string(Text) + "/" + std::to_string(Ms));
        };
    }
    void TearDown() override {
        symmmesh::ResetSymm();
        PMS.Clear(true);
        CPMS = &PMS;
        mp_GM = 0;
        mp_divf = 0.0f;
        mp_Smooth = 0;
        cTool_Services::ResetAll();
        cPaintMesh_Services::ResetAll();
    }

    // The mirror face of every face, by its vertex set.
    std::vector<int> MirrorFaces(const symmmesh::Soup &s) {
        std::map<std::set<unsigned int>, int> ByVerts;
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            const std::vector<unsigned int> v = symmmesh::FaceVertices(PMS, f);
            ByVerts[std::set<unsigned int>(v.begin(), v.end())] = f;
        }
        std::vector<int> Mirror(size_t(PMS.Faces.Count()), -1);
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            std::set<unsigned int> m;
            for (unsigned int v : symmmesh::FaceVertices(PMS, f)) {
                m.insert(s.Mirror[v]);
            }
            Mirror[size_t(f)] = ByVerts.at(m);
        }
        return Mirror;
    }
    // A face on the +x side with an edge on the seam.
    int SeamFace(const symmmesh::Soup &s) {
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            int OnSeam = 0;
            for (unsigned int v : symmmesh::FaceVertices(PMS, f)) {
                OnSeam += s.Mirror[v] == v;
            }
            if (OnSeam == 2 && symmmesh::Centroid(PMS, f).x > 0) {
                return f;
            }
        }
        return -1;
    }
    void Pick(int a, int b) {
        TopoSymmTool::Picks.Free();
        TopoSymmTool::Picks.Add(TopoSymmPick{a, b});
    }
};


} // namespace

// Every face pairs with its geometric mirror, once, both ways with one shift, its corners
// matching their mirror images; on three shapes whose faces come shuffled with random loop starts.
TEST_F(TopoSymmTest, PairsEveryFaceWithItsMirrorOnSymmetricMeshes) {
    struct Case {
        const char *Name;
        symmmesh::Shape S;
        int nx, ny, nz;
        unsigned Seed;
    } Cases[] = {
        {"quad sphere", symmmesh::Shape::Sphere, 8, 8, 8, 1},
        {"subdivided cube", symmmesh::Shape::Box, 6, 6, 6, 2},
        {"figure", symmmesh::Shape::Figure, 6, 10, 4, 3},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        symmmesh::ResetSymm();
        PMS.Clear(true);
        const symmmesh::Soup s = symmmesh::Build(c.S, c.nx, c.ny, c.nz);
        symmmesh::Load(PMS, s, c.Seed);
        const std::vector<int> Mirror = MirrorFaces(s);
        const int A = SeamFace(s);
        ASSERT_GE(A, 0);
        Pick(A, Mirror[size_t(A)]);
        Banners.clear();
        TopoSymmTool::CreateFaceToFaceList();

        const int N = PMS.Faces.Count();
        ASSERT_EQ(TopoSymmTool::Order1.Count(), N / 2) << "the walk reaches every face";
        ASSERT_EQ(TopoSymmTool::Order2.Count(), N / 2);
        EXPECT_EQ(Banners, std::vector<std::string>{std::string(TextManager::GetText("SYMM_SUCCESS")) + "/800"});
        std::vector<int> Seen(size_t(N), 0);
        for (int n = 0; n < TopoSymmTool::Order1.Count(); n++) {
            Seen[size_t(TopoSymmTool::Order1[n])]++;
            Seen[size_t(TopoSymmTool::Order2[n])]++;
        }
        for (int f = 0; f < N; f++) {
            ASSERT_EQ(Seen[size_t(f)], 1) << "face " << f << " is paired once";
            ASSERT_EQ(TopoSymmTool::SymmMap.size(unsigned(f)), 1);
            const FaceToFace &E = *TopoSymmTool::SymmMap.get(unsigned(f));
            ASSERT_EQ(E.face, Mirror[size_t(f)]) << "face " << f;
            const FaceToFace &Back = *TopoSymmTool::SymmMap.get(unsigned(E.face));
            EXPECT_EQ(Back.face, f);
            EXPECT_EQ(Back.shift, E.shift);
            EXPECT_EQ(Back.count, E.count);
            EXPECT_EQ(E.count, 4);
            const cVec3 a = symmmesh::Centroid(PMS, f), b = symmmesh::Centroid(PMS, E.face);
            EXPECT_NEAR(a.x, -b.x, 1e-5f);
            EXPECT_NEAR(a.y, b.y, 1e-5f);
            EXPECT_NEAR(a.z, b.z, 1e-5f);
            const std::vector<unsigned int> va = symmmesh::FaceVertices(PMS, f), vb = symmmesh::FaceVertices(PMS, E.face);
            for (int i = 0; i < 4; i++) {
                EXPECT_EQ(s.Mirror[va[size_t(i)]], vb[size_t(Partner(i, E.shift, 4))]) << "face " << f << " corner " << i;
            }
        }
        // The walk's faces know their side; the seed pair is not entered.
        EXPECT_EQ(TopoSymmTool::Dual.get(unsigned(A)), nullptr);
        const int Y = TopoSymmTool::Order1[1], Z = TopoSymmTool::Order2[1];
        ASSERT_NE(TopoSymmTool::Dual.get(unsigned(Y)), nullptr);
        EXPECT_EQ(*TopoSymmTool::Dual.get(unsigned(Y)), 0);
        EXPECT_EQ(*TopoSymmTool::Dual.get(unsigned(Z)), 1);
        EXPECT_EQ(TopoSymmTool::Dual.elem_count(), N - 2);
    }
}

// The seed: faces sharing an edge pair with the shift that maps the edge onto itself, faces
// sharing none with shift 0; one pick alone, or picks on faces without paint, build nothing.
TEST_F(TopoSymmTest, SeedPairsAndShifts) {
    const symmmesh::Soup s = symmmesh::Build(symmmesh::Shape::Box, 4, 4, 4);
    symmmesh::Load(PMS, s, 7);
    const std::vector<int> Mirror = MirrorFaces(s);
    const int A = SeamFace(s), B = Mirror[size_t(A)];

    const int Shift = TopoSymmTool::GetRelativeShift(A, B, false);
    const std::vector<unsigned int> va = symmmesh::FaceVertices(PMS, A), vb = symmmesh::FaceVertices(PMS, B);
    int Fixed = 0;
    for (int i = 0; i < 4; i++) {
        if (s.Mirror[va[size_t(i)]] == va[size_t(i)]) {
            EXPECT_EQ(vb[size_t(Partner(i, Shift, 4))], va[size_t(i)]) << "a seam vertex matches itself";
            Fixed++;
        }
    }
    EXPECT_EQ(Fixed, 2);

    // Opposite faces of the cube share no edge.
    int Far = -1;
    for (int f = 0; f < PMS.Faces.Count() && Far < 0; f++) {
        if (symmmesh::Centroid(PMS, f).x < -0.99f) {
            Far = f;
        }
    }
    ASSERT_GE(Far, 0);
    EXPECT_EQ(TopoSymmTool::GetRelativeShift(A, Far, false), 0);
    Pick(A, Far);
    TopoSymmTool::CreateFaceToFaceList();
    ASSERT_GE(TopoSymmTool::Order1.Count(), 1);
    EXPECT_EQ(TopoSymmTool::Order1[0], A);
    EXPECT_EQ(TopoSymmTool::SymmMap.get(unsigned(A))->shift, 0);

    struct Row {
        int First, Second;
        bool ClearGrid;
        const char *Why;
    } Rows[] = {
        {A, -1, false, "only the first side picked"},
        {-1, B, false, "only the second side picked"},
        {A, B, true, "the first face carries no paint"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        SurfPoint3D *Kept = PMS.Faces[A].Points;
        if (r.ClearGrid) {
            PMS.Faces[A].Points = nullptr;
        }
        Banners.clear();
        Pick(r.First, r.Second);
        TopoSymmTool::CreateFaceToFaceList();
        PMS.Faces[A].Points = Kept;
        EXPECT_EQ(TopoSymmTool::Order1.Count(), 0);
        EXPECT_EQ(TopoSymmTool::SymmMap.elem_count(), 0);
        EXPECT_TRUE(Banners.empty());
    }
    // The limit went up by one per rebuild, with or without a seed.
    const int Limit = TopoSymmTool::PairLimit;
    TopoSymmTool::CreateFaceToFaceList();
    EXPECT_EQ(TopoSymmTool::PairLimit, Limit + 1);
}

// A strip of four faces mirrored about its middle, with a fifth face on one end: the walk pairs
// the four, finds no partner for the fifth (its mirror side is open) and ends.
TEST_F(TopoSymmTest, WalkEndsWhereNeighboursArePairedOrMissing) {
    //  v0 - v1 - v2 - v3 - v4 - v5 - v6     x = -2 .. 4, y = 0 and 1 above
    for (int j = 0; j < 2; j++) {
        for (int i = 0; i < 7; i++) {
            PMS.AddVertexPos(cVec3(float(i - 2), float(j), 0));
            PMS.AddVertexN(cVec3(0, 0, 1));
        }
    }
    auto Quad = [](unsigned int a, unsigned int b, unsigned int c, unsigned int d) {
        const unsigned int f = unsigned(PMS.Faces.Count());
        const unsigned int v[4] = {a, b, c, d};
        const float uv[4][2] = {{0, 0}, {0.25f, 0}, {0.25f, 0.25f}, {0, 0.25f}};
        for (int t = 0; t <= 4; t++) {
            VertexUV c{};
            c.PosIndex = c.NormalIndex = v[t % 4];
            c.UV = c.UV0 = comms::cVec2(uv[t % 4][0], uv[t % 4][1]);
            PMS.AddFaceVertex(f, t < 4 ? unsigned(PMS.AddVertexUV(&c)) : unsigned(PMS.Corners.Count() - 4));
        }
        PMS.FinalizeFace(f);
    };
    for (unsigned int i = 0; i < 5; i++) {
        Quad(i, i + 1, i + 8, i + 7);
    }
    mp_GM = 0;
    mp_divf = 0.125f;
    for (int f = 0; f < 5; f++) {
        CreateOneSubSurf(f);
    }
    Pick(1, 2); // x in -1..0 and 0..1
    TopoSymmTool::CreateFaceToFaceList();
    ASSERT_EQ(TopoSymmTool::Order1.Count(), 2);
    EXPECT_EQ(TopoSymmTool::Order1[1], 0);
    EXPECT_EQ(TopoSymmTool::Order2[1], 3);
    EXPECT_EQ(TopoSymmTool::SymmMap.get(4u), nullptr) << "the face beyond the open end stays unpaired";
    EXPECT_EQ(TopoSymmTool::GetOppositeFace(1, 2, 9), 2);
    EXPECT_EQ(TopoSymmTool::GetOppositeFace(1, 1, 2), -1) << "an open edge";
    EXPECT_EQ(TopoSymmTool::GetNSrcFaces(), 5);
}

// The parent list through the tool: the identity without coarse topology; on one subdivision of
// two quads, every sub-face finds its quad, also one whose corner came from nowhere, and a face
// whose corners lie on the shared edge gets none. The correspondence waits for the next call.
TEST_F(TopoSymmTest, ParentListOfTheTool) {
    symmmesh::Load(PMS, symmmesh::Build(symmmesh::Shape::Box, 2, 2, 2), 5);
    DynArray<unsigned int> List;
    TopoSymmTool::CreateParentList(PMS, List);
    ASSERT_EQ(List.Count(), PMS.Faces.Count());
    for (int f = 0; f < List.Count(); f++) {
        EXPECT_EQ(List[f], unsigned(f));
    }

    PolyMesh m;
    for (int j = 0; j < 2; j++) {
        for (int i = 0; i < 3; i++) {
            const unsigned int p = unsigned(m.AddVertexPos(cVec3(float(i), float(j), 0)));
            VertexUV c{};
            c.PosIndex = c.NormalIndex = p;
            m.AddVertexUV(&c);
        }
    }
    const unsigned int Carcass[2][4] = {{0, 1, 4, 3}, {1, 2, 5, 4}};
    for (unsigned int f = 0; f < 2; f++) {
        for (int k = 0; k <= 4; k++) {
            m.CarcassCorners.add(f, Carcass[f][k % 4]);
        }
    }
    auto Made = [&m](std::initializer_list<unsigned int> Sources) {
        cVec3 s(0, 0, 0);
        for (unsigned int c : Sources) {
            s += m.Positions[int(m.Corners[int(c)].PosIndex)].Pos;
        }
        VertexUV c{};
        c.PosIndex = c.NormalIndex = unsigned(m.AddVertexPos(s / float(Sources.size())));
        const unsigned int k = unsigned(m.AddVertexUV(&c));
        for (unsigned int src : Sources) {
            m.SubdWeightList.Add(VertexWeight{k, src, 1.0f / float(Sources.size())});
        }
        return k;
    };
    const unsigned int e01 = Made({0, 1}), e14 = Made({1, 4}), e43 = Made({4, 3}), e30 = Made({3, 0});
    const unsigned int C0 = Made({0, 1, 4, 3});
    VertexUV Loose{};
    Loose.PosIndex = Loose.NormalIndex = unsigned(m.AddVertexPos(cVec3(0.2f, 0.2f, 0)));
    const unsigned int Nowhere = unsigned(m.AddVertexUV(&Loose));
    const std::vector<std::vector<unsigned int>> Subs = {
        {0, e01, C0, e30},        // a quarter of quad 0
        {e01, 1, e14, C0},        // another
        {Nowhere, e30, C0, e43},  // one corner from nowhere
        {1, e14, 4},              // corners on the shared edge: both quads
    };
    const unsigned int Want[] = {0, 0, 0, ~0u};
    for (const std::vector<unsigned int> &s : Subs) {
        const unsigned int f = unsigned(m.Faces.Count());
        for (size_t k = 0; k <= s.size(); k++) {
            m.AddFaceVertex(f, s[k % s.size()]);
        }
    }
    List.Clear();
    TopoSymmTool::CreateParentList(m, List);
    ASSERT_EQ(List.Count(), 4);
    for (int f = 0; f < 4; f++) {
        EXPECT_EQ(List[f], Want[f]) << "face " << f;
    }

    // On the scene mesh with coarse topology, the first call only builds ParentFace.
    const symmmesh::Soup s = symmmesh::Build(symmmesh::Shape::Box, 4, 4, 4);
    PMS.Clear(true);
    symmmesh::Load(PMS, s, 9);
    PMS.SubdWeightList.Add(VertexWeight{0, 0, 1.0f});
    const std::vector<int> Mirror = MirrorFaces(s);
    const int A = SeamFace(s);
    Pick(A, Mirror[size_t(A)]);
    TopoSymmTool::CreateFaceToFaceList();
    EXPECT_EQ(TopoSymmTool::ParentFace.Count(), PMS.Faces.Count());
    EXPECT_EQ(TopoSymmTool::Order1.Count(), 0);
    TopoSymmTool::CreateFaceToFaceList();
    EXPECT_EQ(TopoSymmTool::Order1.Count(), PMS.Faces.Count() / 2);
}
