#include "MeshBuild.h"
#include "app/paintmesh/PolyMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

using comms::cVec3;

namespace {

// Positions with one normal each (same index), for the builders' corners.
void Points(PolyMesh &m, std::initializer_list<cVec3> Ps) {
    for (const cVec3 &p : Ps) {
        m.AddVertexPos(p);
        m.AddVertexN(cVec3(0, 0, 1));
    }
}

std::vector<unsigned int> CornersOf(PolyMesh &m, unsigned int f) {
    DynArray<unsigned int> v;
    m.GetFaceVerts(f, v);
    return std::vector<unsigned int>(&v[0], &v[0] + v.Count());
}

TEST(Subdivision, OneQuad) {
    PolyMesh m;
    Points(m, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    unsigned int c[4];
    for (unsigned int k = 0; k < 4; k++) {
        c[k] = meshbuild::Corner(m, k, m.Positions[int(k)].Pos.x / 2, m.Positions[int(k)].Pos.y / 2);
    }
    meshbuild::Face(m, {c[0], c[1], c[2], c[3]});
    for (unsigned int k : {c[0], c[1], c[2], c[3], c[0]}) {
        m.CarcassCorners.add(0, k);
    }
    comms::cList<unsigned char> Kinds;
    meshbuild::DivideLevel(m, Kinds);

    ASSERT_EQ(m.Positions.Count(), 9);
    ASSERT_EQ(m.Faces.Count(), 4);
    const unsigned char WantKinds[9] = {0, 0, 0, 0, 1, 1, 1, 1, 2};
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(Kinds[i], WantKinds[i]) << i;
    }
    const cVec3 Centre = m.Positions[8].Pos;
    EXPECT_FLOAT_EQ(Centre.x, 1.0f);
    EXPECT_FLOAT_EQ(Centre.y, 1.0f);
    int Halves = 0, Quarters = 0;
    for (int i = 0; i < m.SubdWeightList.Count(); i++) {
        Halves += m.SubdWeightList[i].Weight == 0.5f;
        Quarters += m.SubdWeightList[i].Weight == 0.25f;
    }
    EXPECT_EQ(Halves, 8);
    EXPECT_EQ(Quarters, 4);
    EXPECT_EQ(m.SubdWeightList.Count(), 12);

    // The 3 x 3 node layout: rows (o3, h0, o0), (h3, C, h1), (o2, h2, o1). The walk starts
    // after the first entry, so o0..o3 are corners 1, 2, 3, 0 and h0 is the middle of 0-1.
    auto PosOf = [&](unsigned int Corner) { return m.Positions[int(m.Corners[int(Corner)].PosIndex)].Pos; };
    const unsigned int C = 8;
    for (int f = 0; f < 4; f++) {
        const std::vector<unsigned int> v = CornersOf(m, unsigned(f));
        ASSERT_EQ(v.size(), 4u) << f;
        EXPECT_EQ(m.Faces[f].ResLevel, 1);
        // Every sub-face has the centre and exactly one old corner.
        int Old = 0, HasCentre = 0;
        for (unsigned int k : v) {
            Old += m.Corners[int(k)].PosIndex < 4;
            HasCentre += m.Corners[int(k)].PosIndex == C;
        }
        EXPECT_EQ(Old, 1);
        EXPECT_EQ(HasCentre, 1);
    }
    // Sub-face 0 is the top-left cell (o3, h0, C, h3).
    const std::vector<unsigned int> f0 = CornersOf(m, 0);
    EXPECT_EQ(f0[0], c[0]);
    const cVec3 h0 = PosOf(f0[1]);
    EXPECT_FLOAT_EQ(h0.x, 1.0f);
    EXPECT_FLOAT_EQ(h0.y, 0.0f);
    EXPECT_EQ(m.Corners[int(f0[2])].PosIndex, C);
    // (h0, o0, h1, C), (h3, C, h2, o2), (C, h1, o1, h2).
    EXPECT_EQ(CornersOf(m, 1)[1], c[1]);
    EXPECT_EQ(CornersOf(m, 2)[3], c[3]);
    EXPECT_EQ(CornersOf(m, 3)[2], c[2]);

    for (int f = 0; f < 4; f++) {
        EXPECT_EQ(m.GetParent(f), 0) << f;
    }
    EXPECT_EQ(m.GetInvParent(0), 3);
    EXPECT_EQ(m.GetParent(4), -1);
    EXPECT_EQ(m.GetParent(-1), -1);
    EXPECT_EQ(m.GetInvParent(1), -1);
}

TEST(Subdivision, SharedEdgeIsSplitOnce) {
    struct Row {
        bool Seam;
        int NewCornersOnEdge;
        const char *Why;
    };
    const Row Rows[] = {{false, 1, "same corners on both sides share the new corner"},
                        {true, 2, "a UV seam gives each side its own"}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        PolyMesh m;
        Points(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}});
        unsigned int c[6];
        for (unsigned int k = 0; k < 6; k++) {
            c[k] = meshbuild::Corner(m, k, m.Positions[int(k)].Pos.x / 2, m.Positions[int(k)].Pos.y);
        }
        unsigned int c1b = c[1], c2b = c[2];
        if (r.Seam) {
            c1b = meshbuild::Corner(m, 1, 0.9f, 0.0f);
            c2b = meshbuild::Corner(m, 2, 0.9f, 1.0f);
        }
        meshbuild::Face(m, {c[0], c[1], c[2], c[3]});
        meshbuild::Face(m, {c1b, c[4], c[5], c2b});
        const int CornersBefore = m.Corners.Count();
        comms::cList<unsigned char> Kinds;
        meshbuild::DivideLevel(m, Kinds);
        // 7 edges and 2 centres.
        EXPECT_EQ(m.Positions.Count(), 6 + 7 + 2);
        EXPECT_EQ(m.Faces.Count(), 8);
        int OnShared = 0;
        for (int k = CornersBefore; k < m.Corners.Count(); k++) {
            const cVec3 p = m.Positions[int(m.Corners[k].PosIndex)].Pos;
            OnShared += p.x == 1.0f && p.y == 0.5f;
        }
        EXPECT_EQ(OnShared, r.NewCornersOnEdge);
        // Every edge is listed with the faces using it: inner edges twice, border edges once.
        int Uses = 0;
        for (int f = 0; f < m.Faces.Count(); f++) {
            EXPECT_EQ(CornersOf(m, unsigned(f)).size(), 4u);
            Uses += 4;
        }
        EXPECT_EQ(m.EdgeFaces.elem_count(), Uses);
    }
}

// Each entry of the edge table as (smaller position, larger position, face), sorted.
std::vector<std::array<unsigned int, 3>> EdgeEntries(PolyMesh &m) {
    std::vector<std::array<unsigned int, 3>> v;
    hash_context c;
    while (auto *r = m.EdgeFaces.next_key(c)) {
        v.push_back({r->key.V1, r->key.V2, r->value});
    }
    std::sort(v.begin(), v.end());
    return v;
}

// Each side of each face's corner list as an edge table entry, once, sorted.
std::vector<std::array<unsigned int, 3>> SideEntries(PolyMesh &m) {
    std::vector<std::array<unsigned int, 3>> v;
    for (int f = 0; f < m.Faces.Count(); f++) {
        const std::vector<unsigned int> c = CornersOf(m, unsigned(f));
        for (size_t i = 0; i < c.size(); i++) {
            const unsigned int a = m.Corners[int(c[i])].PosIndex, b = m.Corners[int(c[(i + 1) % c.size()])].PosIndex;
            v.push_back({std::min(a, b), std::max(a, b), unsigned(f)});
        }
    }
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// A face divided after its neighbours has their middles in its list, and once the whole mesh is
// entered again, its sides through them are in the edge table too: dividing it takes out exactly
// its own old entries, whether the middles are older or made by its own splits.
TEST(Subdivision, PartlyDividedMeshKeepsTheEdgeTableInStepWithTheFaces) {
    PolyMesh m;
    meshbuild::QuadGrid(m, 5, 4);
    for (int p = 0; p < m.Positions.Count(); p++) {
        m.AddVertexN(cVec3(0, 0, 1));
    }
    comms::cList<unsigned char> Kinds;
    for (int i = 0; i < m.Positions.Count(); i++) {
        Kinds.Add(0);
    }
    const int F = m.Faces.Count();
    for (int f = 0; f < F; f += 3) {
        m.DivideFace(unsigned(f), false, Kinds, false);
    }
    for (int f = 0; f < m.Faces.Count(); f++) {
        m.FinalizeFace(unsigned(f));
    }
    ASSERT_EQ(EdgeEntries(m), SideEntries(m));
    for (int f = 0; f < F; f++) {
        if (m.Faces[f].ResLevel == 0) {
            m.DivideFace(unsigned(f), false, Kinds, false);
        }
    }
    EXPECT_EQ(m.Faces.Count(), 4 * F);
    EXPECT_EQ(EdgeEntries(m), SideEntries(m));
}

TEST(Subdivision, TriangleAndPentagonMakeQuadsAroundTheirCentre) {
    for (int n : {3, 5}) {
        SCOPED_TRACE(n);
        PolyMesh m;
        std::vector<unsigned int> c;
        for (int k = 0; k < n; k++) {
            const float a = 6.2831853f * float(k) / float(n);
            Points(m, {cVec3(std::cos(a), std::sin(a), 0)});
            c.push_back(meshbuild::Corner(m, unsigned(k), std::cos(a), std::sin(a)));
        }
        for (int k = 0; k < n; k++) {
            m.AddFaceVertex(0, c[size_t(k)]);
        }
        m.AddFaceVertex(0, c[0]);
        m.FinalizeFace(0);
        comms::cList<unsigned char> Kinds;
        meshbuild::DivideLevel(m, Kinds);
        EXPECT_EQ(m.Faces.Count(), n);
        EXPECT_EQ(m.Positions.Count(), 2 * n + 1);
        for (int f = 0; f < n; f++) {
            EXPECT_EQ(CornersOf(m, unsigned(f)).size(), 4u);
        }
        const cVec3 Centre = m.Positions[2 * n].Pos;
        EXPECT_NEAR(Centre.x, 0.0f, 1e-6f);
        EXPECT_NEAR(Centre.y, 0.0f, 1e-6f);
        int Shares = 0;
        for (int i = 0; i < m.SubdWeightList.Count(); i++) {
            if (m.Corners[int(m.SubdWeightList[i].Corner)].PosIndex == unsigned(2 * n)) {
                EXPECT_FLOAT_EQ(m.SubdWeightList[i].Weight, 1.0f / float(n));
                Shares++;
            }
        }
        EXPECT_EQ(Shares, n);
        // The centre normal is the normalised sum of the old corners' normals.
        const cVec3 N = m.Normals[int(m.Corners[m.Corners.Count() - 1].NormalIndex)];
        EXPECT_FLOAT_EQ(N.z, 1.0f);
    }
}

} // namespace

namespace {
// The cube [-1, 1]^3, faces wound outward; Hard gives every face its own corner normals.
void Cube(PolyMesh &m, bool Hard) {
    for (int i = 0; i < 8; i++) {
        const cVec3 p(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f);
        m.AddVertexPos(p);
        m.AddVertexN(p);
    }
    const unsigned int F[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto &f : F) {
        unsigned int c[4];
        for (int k = 0; k < 4; k++) {
            c[k] = meshbuild::Corner(m, f[k], float(k & 1), float(k >> 1));
            if (Hard) {
                m.Corners[int(c[k])].NormalIndex = unsigned(m.AddVertexN(m.Positions[int(f[k])].Pos));
            }
        }
        meshbuild::Face(m, {c[0], c[1], c[2], c[3]});
    }
}
} // namespace

TEST(Subdivision, CatmullClarkOnCubes) {
    for (bool Hard : {false, true}) {
        SCOPED_TRACE(Hard ? "hard edges: every edge a crease, nothing moves" : "smooth cube");
        PolyMesh m;
        Cube(m, Hard);
        comms::cList<unsigned char> Kinds;
        meshbuild::DivideLevel(m, Kinds);
        std::vector<cVec3> Before;
        for (int p = 0; p < m.Positions.Count(); p++) {
            Before.push_back(m.Positions[p].Pos);
        }
        m.ApplyCatmullClark(0, Kinds, false);
        ASSERT_EQ(m.Positions.Count(), 8 + 12 + 6);
        for (int p = 0; p < m.Positions.Count(); p++) {
            const cVec3 &b = Before[size_t(p)], &a = m.Positions[p].Pos;
            cVec3 Want = b;
            if (!Hard && Kinds[p] == 0) {
                // (4E - D) / 9 with edge points at 3/4 and face centres at 1.
                Want = b * (5.0f / 9.0f);
            } else if (!Hard && Kinds[p] == 1) {
                Want = b * 0.75f;
            }
            EXPECT_NEAR(a.x, Want.x, 1e-6f) << p;
            EXPECT_NEAR(a.y, Want.y, 1e-6f) << p;
            EXPECT_NEAR(a.z, Want.z, 1e-6f) << p;
        }
    }
}

namespace {
// Two smoothed levels of a soft cube, and with Mixed a triangle and a pentagon beside it, with
// room for both levels taken first or not.
void TwoLevels(PolyMesh &m, bool Mixed, bool Reserve) {
    Cube(m, false);
    if (Mixed) {
        for (int n : {3, 5}) {
            std::vector<unsigned int> c;
            for (int k = 0; k < n; k++) {
                const float a = 6.2831853f * float(k) / float(n);
                const unsigned int p = unsigned(m.AddVertexPos(cVec3(3 + std::cos(a), std::sin(a), float(n))));
                m.AddVertexN(cVec3(0, 0, 1));
                c.push_back(meshbuild::Corner(m, p, std::cos(a), std::sin(a)));
            }
            const unsigned int f = unsigned(m.Faces.Count());
            for (int k = 0; k <= n; k++) {
                m.AddFaceVertex(f, c[size_t(k % n)]);
            }
            m.FinalizeFace(f);
        }
    }
    comms::cList<unsigned char> Kinds;
    if (Reserve) {
        m.ReserveDivisions(2, Kinds);
    }
    for (int l = 0; l < 2; l++) {
        meshbuild::DivideLevel(m, Kinds);
        m.ApplyCatmullClark(0, Kinds, false);
    }
}
} // namespace

TEST(Subdivision, RoomForTwoLevelsChangesNothingAndKeepsTheBlocks) {
    for (bool Mixed : {false, true}) {
        SCOPED_TRACE(Mixed ? "cube, triangle and pentagon" : "cube");
        PolyMesh a, b;
        TwoLevels(a, Mixed, false);
        TwoLevels(b, Mixed, true);
        ASSERT_EQ(a.Positions.Count(), b.Positions.Count());
        for (int i = 0; i < a.Positions.Count(); i++) {
            EXPECT_EQ(a.Positions[i].Pos, b.Positions[i].Pos) << i;
            EXPECT_EQ(a.Positions[i].SubdLevel, b.Positions[i].SubdLevel) << i;
        }
        ASSERT_EQ(a.Normals.Count(), b.Normals.Count());
        for (int i = 0; i < a.Normals.Count(); i++) {
            EXPECT_EQ(a.Normals[i], b.Normals[i]) << i;
        }
        ASSERT_EQ(a.Corners.Count(), b.Corners.Count());
        for (int i = 0; i < a.Corners.Count(); i++) {
            EXPECT_EQ(a.Corners[i].PosIndex, b.Corners[i].PosIndex) << i;
            EXPECT_EQ(a.Corners[i].NormalIndex, b.Corners[i].NormalIndex) << i;
            EXPECT_EQ(a.Corners[i].UV, b.Corners[i].UV) << i;
            EXPECT_EQ(a.Corners[i].UV0, b.Corners[i].UV0) << i;
        }
        ASSERT_EQ(a.SubdWeightList.Count(), b.SubdWeightList.Count());
        for (int i = 0; i < a.SubdWeightList.Count(); i++) {
            EXPECT_EQ(a.SubdWeightList[i].Corner, b.SubdWeightList[i].Corner) << i;
            EXPECT_EQ(a.SubdWeightList[i].Source, b.SubdWeightList[i].Source) << i;
            EXPECT_EQ(a.SubdWeightList[i].Weight, b.SubdWeightList[i].Weight) << i;
        }
        ASSERT_EQ(a.Faces.Count(), b.Faces.Count());
        for (int f = 0; f < a.Faces.Count(); f++) {
            EXPECT_EQ(a.Faces[f].ResLevel, b.Faces[f].ResLevel) << f;
            EXPECT_EQ(a.Faces[f].Visible, b.Faces[f].Visible) << f;
            EXPECT_EQ(CornersOf(a, unsigned(f)), CornersOf(b, unsigned(f))) << f;
        }
    }
    // On an all-quad mesh without seams the second level writes into the blocks the first took.
    PolyMesh m;
    Cube(m, false);
    comms::cList<unsigned char> Kinds;
    m.ReserveDivisions(2, Kinds);
    const void *Blocks[3] = {m.Faces.ToPtr(), m.Positions.ToPtr(), m.Normals.ToPtr()};
    for (int l = 0; l < 2; l++) {
        meshbuild::DivideLevel(m, Kinds);
    }
    EXPECT_EQ(m.Faces.Count(), 96);
    EXPECT_EQ(Blocks[0], static_cast<const void *>(m.Faces.ToPtr()));
    EXPECT_EQ(Blocks[1], static_cast<const void *>(m.Positions.ToPtr()));
    EXPECT_EQ(Blocks[2], static_cast<const void *>(m.Normals.ToPtr()));

    // A grid with open borders and a seam down its middle makes a few more positions and
    // corners than the guess: the room taken covers them too, no block moves.
    PolyMesh g;
    const int n = 16;
    std::vector<unsigned int> At, Seam;
    for (int j = 0; j <= n; j++) {
        for (int i = 0; i <= n; i++) {
            const unsigned int p = unsigned(g.AddVertexPos(cVec3(float(i), float(j), 0)));
            g.AddVertexN(cVec3(0, 0, 1));
            At.push_back(meshbuild::Corner(g, p, float(i) / n, float(j) / n));
        }
    }
    for (int j = 0; j <= n; j++) {
        Seam.push_back(meshbuild::Corner(g, unsigned(j * (n + 1) + n / 2), 0.7f, float(j) / n));
    }
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < n; i++) {
            auto C = [&](int ci, int cj) { return i == n / 2 && ci == i ? Seam[size_t(cj)] : At[size_t(cj * (n + 1) + ci)]; };
            meshbuild::Face(g, {C(i, j), C(i + 1, j), C(i + 1, j + 1), C(i, j + 1)});
        }
    }
    g.ReserveDivisions(2, Kinds);
    const void *All[5] = {g.Faces.ToPtr(), g.Positions.ToPtr(), g.Normals.ToPtr(), g.Corners.ToPtr(),
                          g.SubdWeightList.ToPtr()};
    for (int l = 0; l < 2; l++) {
        meshbuild::DivideLevel(g, Kinds);
    }
    EXPECT_EQ(g.Faces.Count(), 16 * n * n);
    EXPECT_GT(g.Positions.Count(), (n + 1) * (n + 1) + 15 * n * n) << "the border makes more positions than the guess";
    EXPECT_GT(g.Corners.Count(), g.Positions.Count()) << "the seam makes more corners than positions";
    const void *Now[5] = {g.Faces.ToPtr(), g.Positions.ToPtr(), g.Normals.ToPtr(), g.Corners.ToPtr(),
                          g.SubdWeightList.ToPtr()};
    for (int k = 0; k < 5; k++) {
        EXPECT_EQ(All[k], Now[k]) << "block " << k;
    }
}

TEST(Subdivision, CatmullClarkOpenBorderAndUnusedPosition) {
    for (bool Keep : {false, true}) {
        SCOPED_TRACE(Keep ? "keepBorders" : "free borders");
        PolyMesh m;
        Points(m, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {5, 5, 5}});
        unsigned int c[4];
        for (unsigned int k = 0; k < 4; k++) {
            c[k] = meshbuild::Corner(m, k, 0, 0);
        }
        meshbuild::Face(m, {c[0], c[1], c[2], c[3]});
        comms::cList<unsigned char> Kinds;
        meshbuild::DivideLevel(m, Kinds);
        m.ApplyCatmullClark(0, Kinds, Keep);
        const cVec3 v = m.Positions[0].Pos;
        const float w = Keep ? 0.0f : 4.0f / 14.0f;
        EXPECT_NEAR(v.x, w, 1e-6f);
        EXPECT_NEAR(v.y, w, 1e-6f);
        // Border edge points stay at the midpoints.
        EXPECT_FLOAT_EQ(m.Positions[5].Pos.x, 1.0f);
        EXPECT_FLOAT_EQ(m.Positions[5].Pos.y, 0.0f);
        // A position that no face uses (left by welding) keeps its place.
        EXPECT_FLOAT_EQ(m.Positions[4].Pos.x, 5.0f);
        EXPECT_FALSE(std::isnan(m.Positions[4].Pos.y));
    }
}

TEST(Subdivision, PreservePositionsUndoesAShiftOnEveryVertex) {
    PolyMesh m;
    Cube(m, false);
    DynArray<cVec3, 15> Saved;
    for (int p = 0; p < m.Positions.Count(); p++) {
        Saved.Add(m.Positions[p].Pos);
    }
    comms::cList<unsigned char> Kinds;
    meshbuild::DivideLevel(m, Kinds);
    std::vector<cVec3> Divided;
    for (int p = 0; p < m.Positions.Count(); p++) {
        Divided.push_back(m.Positions[p].Pos);
        m.Positions[p].Pos += cVec3(1, 0, 0);
    }
    PreservePositions2(&m, Saved);
    // Old vertices return exactly; new ones carry the mean offset of their sources.
    for (int p = 0; p < m.Positions.Count(); p++) {
        EXPECT_NEAR(m.Positions[p].Pos.x, Divided[size_t(p)].x, 1e-6f) << p;
        EXPECT_FLOAT_EQ(m.Positions[p].Pos.y, Divided[size_t(p)].y) << p;
    }
}

namespace {
// A 2 x 2 quad grid as one UV island over the unit square, normals up; the inner position's UV
// is pulled off centre so that smoothing has something to move.
void Island(PolyMesh &m) {
    meshbuild::QuadGrid(m, 2, 2, 1.0f);
    for (int p = 0; p < m.Positions.Count(); p++) {
        m.AddVertexN(cVec3(0, 0, 1));
    }
    m.Corners[4].UV = comms::cVec2(0.6f, 0.5f);
    m.Corners[4].UV0 = m.Corners[4].UV;
}
} // namespace

TEST(Subdivision, UVSmoothingModes) {
    struct Row {
        int Mode;
        bool IslandCornerStays;
        const char *Why;
    };
    const Row Rows[] = {{1, true, "border corners keep their coordinates"},
                        {2, false, "full smoothing pulls the island corner along its border"},
                        {3, true, "an island corner (two crease neighbours) stays"}};
    comms::cVec2 Inner[3];
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        PolyMesh m;
        Island(m);
        comms::cList<unsigned char> Kinds;
        meshbuild::DivideLevel(m, Kinds);
        std::vector<comms::cVec2> UV0;
        for (int k = 0; k < m.Corners.Count(); k++) {
            UV0.push_back(m.Corners[k].UV0);
        }
        m.ApplyCatmullClarkToUV(0, Kinds, r.Mode, false);
        // Corner 0 sits at (0, 0); its two neighbours after the division lie at 1/4 along the
        // island border.
        const comms::cVec2 c0 = m.Corners[0].UV;
        const float Want = r.IslandCornerStays ? 0.0f : 4.0f * 0.25f / 14.0f;
        EXPECT_NEAR(c0.x, Want, 1e-6f);
        EXPECT_NEAR(c0.y, Want, 1e-6f);
        // Border edge corners stay at their midpoints in every mode.
        for (int k = 9; k < m.Corners.Count(); k++) {
            const comms::cVec2 uv = m.Corners[k].UV;
            if (uv.y == 0.0f) {
                EXPECT_TRUE(uv.x == 0.25f || uv.x == 0.75f) << uv.x;
            }
        }
        // The inner corner moves in every mode, the same way.
        Inner[r.Mode - 1] = m.Corners[4].UV;
        EXPECT_GT(std::fabs(Inner[r.Mode - 1].x - 0.6f), 1e-3f);
        EXPECT_NEAR(Inner[r.Mode - 1].x, Inner[0].x, 1e-6f);
        // Without withUV0 the imported coordinates are left alone.
        for (int k = 0; k < m.Corners.Count(); k++) {
            EXPECT_EQ(m.Corners[k].UV0.x, UV0[size_t(k)].x) << k;
        }
    }
    PolyMesh m;
    Island(m);
    comms::cList<unsigned char> Kinds;
    meshbuild::DivideLevel(m, Kinds);
    m.ApplyCatmullClarkToUV(0, Kinds, 2, true);
    for (int k = 0; k < m.Corners.Count(); k++) {
        EXPECT_EQ(m.Corners[k].UV0.x, m.Corners[k].UV.x) << k;
        EXPECT_EQ(m.Corners[k].UV0.y, m.Corners[k].UV.y) << k;
    }
}

TEST(Subdivision, QuadMeshGridFollowsEdgeRings) {
    // Two quads side by side, 1 and 2 wide, 1 high: the shared side's ring takes 2 cuts, the
    // long quad's top and bottom 4, the short one's 2.
    for (bool Smooth : {false, true}) {
        SCOPED_TRACE(Smooth ? "smooth: a flat patch stays flat and evenly spaced" : "bilinear");
        PolyMesh m;
        meshbuild::QuadGrid(m, 2, 1, 1.0f);
        for (int p = 0; p < m.Positions.Count(); p++) {
            m.AddVertexN(cVec3(0, 0, 1));
        }
        m.Positions[2].Pos.x = 3.0f;
        m.Positions[5].Pos.x = 3.0f;
        m.SubdivideQuadMesh(0.5f, Smooth);
        ASSERT_EQ(m.Faces.Count(), 9 + 15);
        ASSERT_EQ(m.Positions.Count(), 16 + 24 - 4);
        EXPECT_EQ(m.Corners.Count(), m.Positions.Count());
        EXPECT_EQ(m.EdgeFaces.elem_count(), 24 * 4);
        // Every node is made once: no two positions coincide, every one on the plane.
        for (int a = 0; a < m.Positions.Count(); a++) {
            const cVec3 p = m.Positions[a].Pos;
            EXPECT_NEAR(p.z, 0.0f, 1e-6f);
            // On the cut lines: thirds in the short quad, fifths of 2 in the long one.
            const float Cut = p.x <= 1.0f ? p.x * 3.0f : (p.x - 1.0f) * 2.5f;
            EXPECT_NEAR(Cut, std::round(Cut), 1e-4f) << p.x;
            for (int b = 0; b < a; b++) {
                EXPECT_GT((p - m.Positions[b].Pos).Length(), 0.1f) << a << " " << b;
            }
        }
        for (int f = 0; f < m.Faces.Count(); f++) {
            EXPECT_EQ(CornersOf(m, unsigned(f)).size(), 4u) << f;
            EXPECT_EQ(uint8_t(m.Faces[f].ResLevel), f < 2 ? 0 : 255) << f;
        }
        // Every new corner is carried by four bilinear weights.
        std::vector<float> Sum(size_t(m.Corners.Count()), 0.0f);
        for (int r = 0; r < m.SubdWeightList.Count(); r++) {
            Sum[m.SubdWeightList[r].Corner] += m.SubdWeightList[r].Weight;
        }
        for (int k = 6; k < m.Corners.Count(); k++) {
            EXPECT_NEAR(Sum[size_t(k)], 1.0f, 1e-5f) << k;
        }
        for (int n = 0; n < m.Normals.Count(); n++) {
            EXPECT_NEAR(m.Normals[n].z, 1.0f, 1e-6f) << n;
        }
    }
}

TEST(Subdivision, QuadMeshAboveEveryRingAddsNothingButRebuildsNormals) {
    PolyMesh m;
    meshbuild::QuadGrid(m, 2, 2, 1.0f);
    for (int p = 0; p < m.Positions.Count(); p++) {
        m.AddVertexN(cVec3(1, 0, 0));
    }
    m.SubdivideQuadMesh(100.0f, true);
    EXPECT_EQ(m.Faces.Count(), 4);
    EXPECT_EQ(m.Positions.Count(), 9);
    EXPECT_EQ(m.Corners.Count(), 9);
    EXPECT_EQ(m.SubdWeightList.Count(), 0);
    for (int n = 0; n < m.Normals.Count(); n++) {
        EXPECT_NEAR(m.Normals[n].x, 0.0f, 1e-6f) << n;
        EXPECT_NEAR(m.Normals[n].z, 1.0f, 1e-6f) << n;
    }
}

namespace {
// The carcass is the mesh as built.
void KeepCarcass(PolyMesh &m) {
    for (int f = 0; f < m.Faces.Count(); f++) {
        DynArray<unsigned int> v;
        m.GetFaceVerts(unsigned(f), v);
        for (int k = 0; k <= v.Count(); k++) {
            m.CarcassCorners.add(unsigned(f), v[k % v.Count()]);
        }
    }
}

// The list forms a real grid over its carcass face: every cell is a sub-face of it, each node
// is named alike by every cell around it, and the grid's corners are the carcass corners.
void ExpectGrid(PolyMesh &m, SubFaceList &L, int Carcass, int Side) {
    ASSERT_EQ(L.W, Side);
    ASSERT_EQ(L.H, Side);
    ASSERT_EQ(L.SubFaces.Count(), Side * Side);
    ASSERT_EQ(L.NodePositions.Count(), (Side + 1) * (Side + 1));
    EXPECT_EQ(L.SubFaces[0], Carcass);
    std::vector<int> Seen;
    for (int j = 0; j < Side; j++) {
        for (int i = 0; i < Side; i++) {
            const int g = L.SubFaces[j * Side + i];
            ASSERT_GE(g, 0);
            ASSERT_LT(g, m.Faces.Count());
            EXPECT_EQ(m.GetParent(g), Carcass) << g;
            EXPECT_EQ(std::count(Seen.begin(), Seen.end(), g), 0) << g;
            Seen.push_back(g);
            const std::vector<unsigned int> c = CornersOf(m, unsigned(g));
            const int At[4] = {j * (Side + 1) + i, j * (Side + 1) + i + 1, (j + 1) * (Side + 1) + i + 1,
                               (j + 1) * (Side + 1) + i};
            for (int q = 0; q < 4; q++) {
                EXPECT_EQ(L.NodeCorners[At[q]], int(c[size_t(q)])) << g << " corner " << q;
                EXPECT_EQ(L.NodePositions[At[q]], int(m.Corners[int(c[size_t(q)])].PosIndex));
                EXPECT_EQ(L.NodeNormals[At[q]], int(m.Corners[int(c[size_t(q)])].NormalIndex));
            }
        }
    }
    DynArray<unsigned int> Carc;
    hash_context hc;
    m.CarcassCorners.start_scan(unsigned(Carcass), hc);
    while (unsigned int *e = m.CarcassCorners.next(hc)) {
        Carc.Add(m.Corners[int(*e)].PosIndex);
    }
    std::vector<int> GridCorners = {L.NodePositions[0], L.NodePositions[Side],
                                    L.NodePositions[(Side + 1) * (Side + 1) - 1], L.NodePositions[Side * (Side + 1)]};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(std::count(GridCorners.begin(), GridCorners.end(), int(Carc[k])), 1) << k;
    }
}
} // namespace

TEST(Subdivision, SubFaceListOfACubeAfterTwoLevels) {
    PolyMesh m;
    Cube(m, false);
    KeepCarcass(m);
    comms::cList<unsigned char> Kinds;
    meshbuild::DivideLevel(m, Kinds);
    meshbuild::DivideLevel(m, Kinds);
    ASSERT_EQ(m.Faces.Count(), 96);
    ClassArray<SubFaceList> Lists;
    m.CreateSubFaceList(Lists);
    ASSERT_EQ(Lists.Count(), 6);
    for (int f = 0; f < 6; f++) {
        SCOPED_TRACE(f);
        ExpectGrid(m, *Lists[f], f, 4);
    }
}

TEST(Subdivision, SubFaceListWithATriangleAmongTheCarcassFaces) {
    // The triangle comes first and appends two faces, not three: the quad's children follow it.
    PolyMesh m;
    Points(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0.5f, 0}});
    unsigned int c[5];
    for (unsigned int k = 0; k < 5; k++) {
        c[k] = meshbuild::Corner(m, k, m.Positions[int(k)].Pos.x / 2, m.Positions[int(k)].Pos.y);
    }
    meshbuild::Face(m, {c[1], c[4], c[2]});
    meshbuild::Face(m, {c[0], c[1], c[2], c[3]});
    KeepCarcass(m);
    comms::cList<unsigned char> Kinds;
    meshbuild::DivideLevel(m, Kinds);
    meshbuild::DivideLevel(m, Kinds);
    ASSERT_EQ(m.Faces.Count(), 12 + 16);
    ClassArray<SubFaceList> Lists;
    m.CreateSubFaceList(Lists);
    ASSERT_EQ(Lists.Count(), 2);
    EXPECT_EQ(Lists[0]->W, 0);
    EXPECT_EQ(Lists[0]->H, 0);
    EXPECT_EQ(Lists[0]->SubFaces.Count(), 0);
    ExpectGrid(m, *Lists[1], 1, 4);
}
