// Matching UV islands by topology: border walks, the alignments of two borders, agreement with
// Boost Graph's isomorphism over relabelled, turned and mirrored copies, and pasting a layout
// with its undo.
#include "app/render/PlatformShims.h"
#include "app/retopo/UVIslandMatch.h"
#include "app/retopo/UVUndo.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/scene/UndoMaster.h"
#include "comms/core/cList.h"
#include "tests/app/retopo/MeshInvariants.h"
#include "tests/support/TestUtil.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/isomorphism.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <set>
#include <vector>

using comms::cList;
using comms::cVec3;

namespace {

// An island as local corner loops over local vertices with their UVs.
struct Island {
    std::vector<std::pair<float, float>> UV;
    // Loops of indices into UV, without a closing repeat; both neighbours of a corner are found by
    // wrapping around.
    std::vector<std::vector<unsigned>> Faces;
};

// w x h quads; the quads whose bit is set in Split are cut along their first diagonal.
Island Grid(int w, int h, uint64_t Split = 0) {
    Island I;
    for (int j = 0; j <= h; j++) {
        for (int i = 0; i <= w; i++) {
            I.UV.push_back({0.1f * float(i), 0.1f * float(j)});
        }
    }
    // Points lie row by row, w + 1 to a row: with w = 3, point (1, 1) is number 5.
    auto V = [&](int i, int j) { return unsigned(j * (w + 1) + i); };
    for (int j = 0; j < h; j++) {
        for (int i = 0; i < w; i++) {
            const unsigned a = V(i, j), b = V(i + 1, j), c = V(i + 1, j + 1), d = V(i, j + 1);
            // One bit per quad, row by row, so at most 64 quads can be addressed. For a 3 x 2 grid
            // 0b000100 sets bit 2 and cuts the last quad of the first row.
            if ((Split >> (j * w + i)) & 1) {
                I.Faces.push_back({a, b, c});
                I.Faces.push_back({a, c, d});
            } else {
                I.Faces.push_back({a, b, c, d});
            }
        }
    }
    return I;
}

// Appends the island to the mesh (one mesh vertex per UV vertex); answers its first UV index
// and fills its face indices.
unsigned Append(ClusteredMesh &M, const Island &I, std::vector<unsigned> &FacesOut) {
    // Taken before anything is added: local point k becomes UV vertex Base + k, which lets the
    // tests translate matches back to local numbers.
    const unsigned Base = unsigned(M.UVVerts.Count());
    for (const auto &p : I.UV) {
        const unsigned v = M.GetNewVert(cVec3(p.first, p.second, 0), cVec3(0, 0, 1));
        M.UVVerts.Add(uv_vertexx{v, 0, p.first, p.second});
    }
    FacesOut.clear();
    DynArray<unsigned> L, U;
    for (const auto &f : I.Faces) {
        L.Clear();
        for (unsigned k : f) {
            // The vertex loop goes through the UV vertex, since mesh vertices and UV vertices need
            // not have the same numbers.
            L.Add(M.UVVerts[int(Base + k)].vertex);
            U.Add(Base + k);
        }
        const unsigned Face = M.GetNewFace();
        M.FromDA(Face, L);
        U.Clear();
        for (unsigned k : f) {
            U.Add(Base + k);
        }
        M.FromDAUV(Face, U);
        FacesOut.push_back(Face);
    }
    return Base;
}

// A copy with its vertices renumbered, faces reordered, loops turned, optionally mirrored
// (loops reversed, u negated), its UVs rotated and moved. Perm[k] is the copy's number of k.
Island Copy(const Island &I, std::mt19937 &Rng, bool Mirror, std::vector<unsigned> &Perm) {
    Perm.resize(I.UV.size());
    std::iota(Perm.begin(), Perm.end(), 0u);
    std::shuffle(Perm.begin(), Perm.end(), Rng);
    Island C;
    C.UV.resize(I.UV.size());
    const float a = std::uniform_real_distribution<float>(0, 6.2831853f)(Rng);
    for (size_t k = 0; k < I.UV.size(); k++) {
        // Negating u turns the layout over; reversing the loops below turns the faces back to
        // their former orientation. One without the other would leave the copy with faces of
        // opposite winding.
        const float u = Mirror ? -I.UV[k].first : I.UV[k].first, v = I.UV[k].second;
        C.UV[Perm[k]] = {std::cos(a) * u - std::sin(a) * v + 3.0f, std::sin(a) * u + std::cos(a) * v + 1.0f};
    }
    for (auto f : I.Faces) {
        for (unsigned &k : f) {
            k = Perm[k];
        }
        if (Mirror) {
            std::reverse(f.begin(), f.end());
        }
        // Changes only which corner comes first; the cyclic order, and so the face, stays the
        // same.
        std::rotate(f.begin(), f.begin() + std::uniform_int_distribution<size_t>(0, f.size() - 1)(Rng), f.end());
        C.Faces.push_back(f);
    }
    std::shuffle(C.Faces.begin(), C.Faces.end(), Rng);
    return C;
}

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS>;

// Undirected sides with the smaller index first, so a side shared by two faces is stored once.
std::set<std::pair<unsigned, unsigned>> Edges(const Island &I) {
    std::set<std::pair<unsigned, unsigned>> S;
    for (const auto &f : I.Faces) {
        for (size_t k = 0; k < f.size(); k++) {
            const unsigned a = f[k], b = f[(k + 1) % f.size()];
            S.insert({std::min(a, b), std::max(a, b)});
        }
    }
    return S;
}

bool BoostAgrees(const Island &A, const Island &B) {
    Graph g1(A.UV.size()), g2(B.UV.size());
    for (const auto &e : Edges(A)) {
        boost::add_edge(e.first, e.second, g1);
    }
    for (const auto &e : Edges(B)) {
        boost::add_edge(e.first, e.second, g2);
    }
    // Different counts already rule out an isomorphism. Cutting a quad adds an edge but no vertex,
    // so the cut copies are turned down here.
    if (boost::num_vertices(g1) != boost::num_vertices(g2) || boost::num_edges(g1) != boost::num_edges(g2)) {
        return false;
    }
    std::vector<Graph::vertex_descriptor> f(A.UV.size());
    return boost::isomorphism(
        g1, g2, boost::isomorphism_map(boost::make_iterator_property_map(f.begin(), boost::get(boost::vertex_index, g1))));
}

struct Match {
    bool Found;
    // A flat list: even entries are UV vertices of the first island, each followed by its partner
    // in the second.
    cList<int> Pairs;
    int BorderA, BorderB;
};

Match MatchOf(ClusteredMesh &M, const std::vector<unsigned> &Fa, const std::vector<unsigned> &Fb) {
    TopoIntermediate Topo;
    Topo.Create(&M);
    cList<int> A, B;
    for (unsigned f : Fa) {
        A.Add(int(f));
    }
    for (unsigned f : Fb) {
        B.Add(int(f));
    }
    cList<TopoVertex> First, Second;
    M.CreateEdgeList(A, First, &Topo);
    M.CreateEdgeList(B, Second, &Topo);
    Match r;
    r.BorderA = First.Count(), r.BorderB = Second.Count();
    r.Found = M.TryToSubst(First, Second, r.Pairs, &Topo);
    return r;
}

class UVIslandMatch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static, so the folder outlives this function and serves all tests of the suite. The
        // paths are set before UndoMaster is initialised.
        static pelmtest::TempDir Home;
        cMain_WorkPath = Home.Path().c_str();
        ForgetSafeUserFolders();
        SetTempFileFolder(Home.Path().c_str());
        UndoMaster::ResetFolder();
        RetopoUndo_InstallHooks();
        UndoMaster::Init();
    }
    void SetUp() override {
        // A registered UV tool a program left active would take the undo records from T.
        BasicTool::DeactivateAll();
        UndoMaster::RemoveAllFromDisk();
        UV_map_Tool::LastActive = &T;
        T.Mesh.Clear();
        T.Mesh.Layers.Add(new RetopoGroup);
    }
    void TearDown() override {
        // T is destroyed with the fixture object, so the global pointer must not outlast it.
        UV_map_Tool::LastActive = nullptr;
        UndoMaster::RemoveAllFromDisk();
    }
    UV_map_Tool T;
};

TEST_F(UVIslandMatch, TwoEqualTwoByTwoIslandsKeepTheFirstOfTheBestAlignments) {
    ClusteredMesh &M = T.Mesh;
    std::vector<unsigned> Fa, Fb;
    Island I = Grid(2, 2), J = Grid(2, 2);
    for (auto &p : J.UV) {
        p.first += 2.0f;
    }
    const unsigned A = Append(M, I, Fa), B = Append(M, J, Fb);
    const Match r = MatchOf(M, Fa, Fb);
    ASSERT_TRUE(r.Found);
    EXPECT_EQ(r.BorderA, 8);
    // The border has 8 of the 9 points; 18 entries show that the point inside was matched too.
    ASSERT_EQ(r.Pairs.Count(), 2 * 9) << "every vertex of the first island once";
    // All eight valence-true alignments score 0 on the exact copy: the first one tried wins.
    for (int i = 0; i < r.Pairs.Count(); i += 2) {
        EXPECT_EQ(unsigned(r.Pairs[i + 1]) - B, unsigned(r.Pairs[i]) - A);
    }
}

TEST_F(UVIslandMatch, BordersOfDifferentLengthOrWithoutUVsGiveNothing) {
    ClusteredMesh &M = T.Mesh;
    std::vector<unsigned> Fa, Fb;
    Island Tri{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 1, 3, 2}}};
    // A quad and a triangle sharing the side 1-4: seven sides in all, two of them the same one,
    // leave a border of 5 against the single quad's 4.
    Island Five{{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}}, {{0, 1, 4, 3}, {1, 2, 4}}};
    Append(M, Tri, Fa);
    Append(M, Five, Fb);
    Match r = MatchOf(M, Fa, Fb);
    EXPECT_EQ(r.BorderA, 4);
    EXPECT_EQ(r.BorderB, 5);
    EXPECT_FALSE(r.Found);
    EXPECT_EQ(r.Pairs.Count(), 0);
    // Faces without UV loops have no border.
    DynArray<unsigned> L;
    L.Add(0), L.Add(1), L.Add(2);
    const unsigned Bare = M.GetNewFace();
    M.FromDA(Bare, L);
    r = MatchOf(M, {Bare}, {Bare});
    EXPECT_EQ(r.BorderA, 0);
    EXPECT_FALSE(r.Found);
}

TEST_F(UVIslandMatch, RelabelledTurnedAndMirroredCopiesMatchAsBoostFindsThemIsomorphic) {
    std::mt19937 Rng(230);
    int Pairs = 0, Splits = 0;
    for (int round = 0; round < 1000; round++) {
        ClusteredMesh &M = T.Mesh;
        M.Clear();
        const int w = std::uniform_int_distribution<int>(1, 4)(Rng), h = std::uniform_int_distribution<int>(1, 4)(Rng);
        // The mask keeps as many random bits as there are quads, at most 16; for 2 x 3 quads it is
        // 63.
        const Island I = Grid(w, h, Rng() & ((uint64_t(1) << (w * h)) - 1));
        std::vector<unsigned> Perm;
        Island C = Copy(I, Rng, round % 2 == 1, Perm);
        // Rounds 9, 19, 29 and so on, which are odd, so the cut copies are mirrored ones as well.
        const bool Split = round % 10 == 9;
        if (Split) {
            // One quad of the copy (or, without one, one triangle's side) is cut in two.
            auto q = std::find_if(C.Faces.begin(), C.Faces.end(), [](const auto &f) { return f.size() == 4; });
            // No quad is left to cut, so the round is skipped and counts neither as a match nor as
            // a split.
            if (q == C.Faces.end()) {
                continue;
            }
            // A copy, because the next line overwrites the face and push_back may move the list
            // that q points into.
            const std::vector<unsigned> f = *q;
            *q = {f[0], f[1], f[2]};
            C.Faces.push_back({f[0], f[2], f[3]});
        }
        std::vector<unsigned> Fa, Fb;
        const unsigned A = Append(M, I, Fa), B = Append(M, C, Fb);
        const Match r = MatchOf(M, Fa, Fb);
        const bool Iso = BoostAgrees(I, C);
        ASSERT_EQ(r.Found, Iso) << "round " << round;
        ASSERT_EQ(Iso, !Split) << "round " << round;
        if (Split) {
            Splits++;
            continue;
        }
        Pairs++;
        ASSERT_EQ(r.Pairs.Count(), int(2 * I.UV.size())) << "round " << round;
        // The match in local numbers. It must be one to one and also carry each side of the island
        // onto a side of the copy, which Boost's yes or no alone would not show.
        std::vector<int> Map(I.UV.size(), -1);
        std::set<int> Images;
        for (int i = 0; i < r.Pairs.Count(); i += 2) {
            Map[size_t(r.Pairs[i] - int(A))] = r.Pairs[i + 1] - int(B);
            Images.insert(r.Pairs[i + 1]);
        }
        ASSERT_EQ(Images.size(), I.UV.size()) << "one to one, round " << round;
        const auto Ec = Edges(C);
        for (const auto &e : Edges(I)) {
            const unsigned a = unsigned(Map[e.first]), b = unsigned(Map[e.second]);
            ASSERT_TRUE(Ec.count({std::min(a, b), std::max(a, b)})) << "round " << round;
        }
    }
    // Of the 1000 rounds 900 are not cut; of the 100 cut ones, those without a quad drop out, so
    // only a lower bound is checked.
    EXPECT_GT(Pairs, 850);
    EXPECT_GT(Splits, 50);
}

TEST_F(UVIslandMatch, PastingCopiesTheSelectedLayoutThroughTheMapAndUndoes) {
    ClusteredMesh &M = T.Mesh;
    std::mt19937 Rng(7);
    const Island I = Grid(3, 2, 0b000100);
    std::vector<unsigned> Perm;
    const Island C = Copy(I, Rng, false, Perm);
    std::vector<unsigned> Fa, Fb;
    const unsigned A = Append(M, I, Fa), B = Append(M, C, Fb);
    M.CreateTopoLists();
    const std::vector<uv_vertexx> Before(M.UVVerts.ToPtr(), M.UVVerts.ToPtr() + M.UVVerts.Count());
    DynArray<unsigned> List;
    for (unsigned f : Fa) {
        List.Add(f);
    }
    // The selected island is the one whose layout is copied; the faces in List receive it.
    for (unsigned f : Fb) {
        M.SelFaces.Add(f);
    }
    const Match r = MatchOf(M, Fa, Fb);
    ASSERT_TRUE(r.Found);
    const int Level = UndoMaster::UndoLevel;
    M.PasteUVFaces(List);
    // The whole paste is one undo step, however many UV vertices it moves.
    EXPECT_EQ(UndoMaster::UndoLevel, Level + 1);
    for (int i = 0; i < r.Pairs.Count(); i += 2) {
        EXPECT_EQ(M.UVVerts[r.Pairs[i]].u, M.UVVerts[r.Pairs[i + 1]].u);
        EXPECT_EQ(M.UVVerts[r.Pairs[i]].v, M.UVVerts[r.Pairs[i + 1]].v);
    }
    // The copy was rotated and moved by (3, 1), so the paste must really have changed something;
    // otherwise the equality above would prove little.
    EXPECT_NE(M.UVVerts[int(A)].u, Before[A].u);
    EXPECT_EQ(M.UVVerts[int(B)].u, Before[B].u) << "the selected faces keep theirs";
    UndoMaster::Undo();
    for (int k = 0; k < T.Mesh.UVVerts.Count(); k++) {
        EXPECT_EQ(T.Mesh.UVVerts[k].u, Before[size_t(k)].u) << k;
        EXPECT_EQ(T.Mesh.UVVerts[k].v, Before[size_t(k)].v) << k;
    }
    // Without a match (here no selected island) nothing changes and nothing is recorded.
    M.SelFaces.Clear();
    const int Now = UndoMaster::UndoLevel;
    M.PasteUVFaces(List);
    EXPECT_EQ(UndoMaster::UndoLevel, Now);
}

} // namespace
