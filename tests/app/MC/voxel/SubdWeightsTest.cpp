// One Catmull-Clark level with sharp edges from split normals, computed at once and recorded as
// weights; every recorded level held against another library's stencil tables.
#include "app/MC/voxel/SubdWeights.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>
#include <opensubdiv/far/stencilTableFactory.h>
#include <opensubdiv/far/topologyDescriptor.h>

#include <cmath>
#include <map>
#include <unordered_map>
#include <memory>
#include <string>
#include <vector>

namespace {

using comms::cMeshConatainer;
using comms::cVec3;

// Polygons of position indices; Normals per corner (-1: the position index).
void AddFace(cMeshConatainer &m, std::initializer_list<int> Pos, std::initializer_list<int> Nrm = {}) {
    m.Polys.Add(comms::cVec<int, 3>{{int(Pos.size()), 0, 0}});
    auto n = Nrm.begin();
    for (int p : Pos) {
        m.Polys.Add(comms::cVec<int, 3>{{p, -1, n != Nrm.end() ? *n++ : p}});
    }
}

// The unit cube's corners 0..7 (bit 0 x, bit 1 y, bit 2 z), faces outwards.
const int CubeFaces[6][4] = {{1, 3, 7, 5}, {4, 6, 2, 0}, {2, 6, 7, 3}, {4, 0, 1, 5}, {4, 5, 7, 6}, {1, 0, 2, 3}};

// FaceNormals: each face its own normal per corner (every edge sharp); else one per position.
std::unique_ptr<cMeshConatainer> Cube(bool FaceNormals) {
    auto m = std::make_unique<cMeshConatainer>();
    for (int i = 0; i < 8; i++) {
        m->Positions.Add(cVec3(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)));
    }
    for (int f = 0; f < 6; f++) {
        const int *c = CubeFaces[f];
        if (FaceNormals) {
            AddFace(*m, {c[0], c[1], c[2], c[3]}, {f, f, f, f});
        } else {
            AddFace(*m, {c[0], c[1], c[2], c[3]});
        }
    }
    // Distinct normals, so that merging equal ones joins nothing.
    for (int i = 0; i < (FaceNormals ? 6 : 8); i++) {
        m->Normals.Add(cVec3(float(i), 1, 0));
    }
    m->Objects.Add(comms::cObject());
    return m;
}

std::vector<cVec3> Direct(cMeshConatainer &Src, std::unique_ptr<cMeshConatainer> &Dst) {
    Dst = std::make_unique<cMeshConatainer>();
    SubdWeights().Subdivide(&Src, Dst.get(), nullptr, false, false);
    return {Dst->Positions.begin(), Dst->Positions.end()};
}

bool Near(const cVec3 &a, const cVec3 &b, float Tol = 1e-5f) { return (a - b).Length() < Tol; }

TEST(SubdWeights, ASingleQuadKeepsItsCornersAndSplitsIntoFourQuads) {
    cMeshConatainer q;
    for (cVec3 p : {cVec3(0, 0, 0), cVec3(2, 0, 0), cVec3(2, 0, 2), cVec3(0, 0, 2)}) {
        q.Positions.Add(p);
    }
    AddFace(q, {0, 1, 2, 3});
    q.Normals.SetCount(4, cVec3(0, 1, 0));
    std::unique_ptr<cMeshConatainer> d;
    const std::vector<cVec3> P = Direct(q, d);
    ASSERT_EQ(P.size(), 9u);
    for (int i = 0; i < 4; i++) {
        EXPECT_TRUE(Near(P[size_t(i)], q.Positions[i])) << i;
    }
    EXPECT_TRUE(Near(P[4], cVec3(1, 0, 1)));
    // Boundary edges give midpoints, in the order the edges are met.
    EXPECT_TRUE(Near(P[5], cVec3(1, 0, 0)));
    EXPECT_TRUE(Near(P[8], cVec3(0, 0, 1)));
    EXPECT_EQ(d->GetPolyCount(), 4);
    for (int h = 0; h < d->Polys.Count(); h += 5) {
        EXPECT_EQ(d->Polys[h][0], 4);
        EXPECT_EQ(d->Polys[h][1], 0);
        for (int k = 1; k <= 4; k++) {
            EXPECT_EQ(d->Polys[h + k][1], -1) << "no texture coordinates are carried";
        }
    }
}

TEST(SubdWeights, VertexRulesFollowTheSharpEdgesAroundThem) {
    // Smooth cube corner: n = 3, (1/3) v + (1/9) of its face points + (1/9) of its neighbours.
    {
        auto c = Cube(false);
        std::unique_ptr<cMeshConatainer> d;
        const std::vector<cVec3> P = Direct(*c, d);
        // Corner 0: face points (0, .5, .5), (.5, 0, .5), (.5, .5, 0); neighbours 1, 2, 4.
        EXPECT_TRUE(Near(P[0], cVec3(2.0f / 9, 2.0f / 9, 2.0f / 9)));
        EXPECT_TRUE(Near(P[7], cVec3(7.0f / 9, 7.0f / 9, 7.0f / 9)));
    }
    // Every edge sharp: three sharp edges at each corner hold it; edges split at midpoints.
    {
        auto c = Cube(true);
        std::unique_ptr<cMeshConatainer> d;
        const std::vector<cVec3> P = Direct(*c, d);
        for (int i = 0; i < 8; i++) {
            EXPECT_TRUE(Near(P[size_t(i)], c->Positions[i])) << i;
        }
        EXPECT_TRUE(Near(P[14], (c->Positions[1] + c->Positions[3]) * 0.5f));
    }
}

TEST(SubdWeights, ACreaseOfTwoSharpEdgesUsesTheCreaseRule) {
    // Two quads side by side folded along their shared edge 1-4, split normals on that edge
    // only: vertices 1 and 4 are boundary vertices; the fold is sharp.
    cMeshConatainer m;
    for (cVec3 p : {cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(2, 1, 0), cVec3(2, 1, 1), cVec3(1, 0, 1), cVec3(0, 0, 1)}) {
        m.Positions.Add(p);
    }
    AddFace(m, {0, 1, 4, 5}, {0, 1, 4, 5});
    AddFace(m, {1, 2, 3, 4}, {6, 2, 3, 7});
    m.Normals.SetCount(8, cVec3(0, 1, 0));
    std::unique_ptr<cMeshConatainer> d;
    const std::vector<cVec3> P = Direct(m, d);
    // Vertex 1: boundary edges to 0 and 2, the interior sharp fold to 4: three sharp, held.
    EXPECT_TRUE(Near(P[1], m.Positions[1]));
    // The sharp fold's point is its midpoint.
    bool Found = false;
    for (size_t i = 8; i < P.size(); i++) {
        Found = Found || Near(P[i], cVec3(1, 0, 0.5f));
    }
    EXPECT_TRUE(Found);
}

// Rows of a recorded level give the points direct mode computes, and a second level recorded
// from the first keeps the first level's sharp edges.
TEST(SubdWeights, RecordedRowsReproduceDirectModeOverTwoLevels) {
    for (bool Sharp : {false, true}) {
        SCOPED_TRACE(Sharp);
        auto c = Cube(Sharp);
        cMeshConatainer L1, L2;
        SubdWeights W1, W2;
        W1.Subdivide(c.get(), &L1, nullptr, true, true);
        for (const cVec3 &p : L1.Positions) {
            ASSERT_EQ(p, cVec3::Zero);
        }
        W2.Subdivide(&L1, &L2, nullptr, false, true);
        W1.CalcNewPositions(c.get());
        W2.CalcNewPositions(&W1);
        std::unique_ptr<cMeshConatainer> D1, D2;
        Direct(*c, D1);
        const std::vector<cVec3> P2 = Direct(*D1, D2);
        ASSERT_EQ(W2.Positions.Count(), int(P2.size()));
        for (int i = 0; i < W2.Positions.Count(); i++) {
            ASSERT_TRUE(Near(W2.Positions[i], P2[size_t(i)])) << i;
        }
        EXPECT_EQ(W1.NumPositions, L1.Positions.Count());
        EXPECT_EQ(W2.NumPolyRecords, L2.Polys.Count());
        if (Sharp) {
            // The cube's corners stay put on the second level too.
            EXPECT_TRUE(Near(W2.Positions[7], cVec3(1, 1, 1)));
        }
        // Composed with the previous level, the rows name the cube's own corners.
        SubdWeights W2c;
        cMeshConatainer L2c;
        W2c.Subdivide(&L1, &L2c, &W1, false, true);
        EXPECT_EQ(W2c.NumBase, 8);
        W2c.CalcNewPositions(c.get());
        for (int i = 0; i < W2c.Positions.Count(); i++) {
            ASSERT_TRUE(Near(W2c.Positions[i], P2[size_t(i)])) << i;
        }
    }
}

// ---- against the other library's stencils

// The container's polygons and sharp edges (those whose two faces use different normal
// indices at both ends, and open edges) as the other library's topology, refined Levels times.
std::unique_ptr<OpenSubdiv::Far::StencilTableReal<float> const> Stencils(cMeshConatainer &m, int Levels,
                                                                std::unique_ptr<OpenSubdiv::Far::TopologyRefiner> &R) {
    using namespace OpenSubdiv;
    std::vector<int> Counts, Index, Creases;
    std::vector<float> Sharpness;
    std::map<std::pair<int, int>, std::pair<int, int>> Edges; // (lo, hi) -> normals at lo, hi
    std::map<std::pair<int, int>, bool> Sharp;
    for (int h = 0; h < m.Polys.Count(); h += m.Polys[h][0] + 1) {
        const int d = m.Polys[h][0];
        Counts.push_back(d);
        for (int i = 0; i < d; i++) {
            const auto &a = m.Polys[h + 1 + i], &b = m.Polys[h + 1 + (i + 1) % d];
            Index.push_back(a[0]);
            const std::pair<int, int> Key(std::min(a[0], b[0]), std::max(a[0], b[0]));
            const std::pair<int, int> N = a[0] < b[0] ? std::make_pair(a[2], b[2]) : std::make_pair(b[2], a[2]);
            auto it = Edges.find(Key);
            if (it == Edges.end()) {
                Edges[Key] = N;
            } else {
                Sharp[Key] = it->second.first != N.first && it->second.second != N.second;
            }
        }
    }
    for (auto &[Key, N] : Sharp) {
        if (N) {
            Creases.push_back(Key.first), Creases.push_back(Key.second);
            Sharpness.push_back(Sdc::Crease::SHARPNESS_INFINITE);
        }
    }
    Far::TopologyDescriptor d;
    d.numVertices = m.Positions.Count();
    d.numFaces = int(Counts.size());
    d.numVertsPerFace = Counts.data();
    d.vertIndicesPerFace = Index.data();
    d.numCreases = int(Sharpness.size());
    d.creaseVertexIndexPairs = Creases.data();
    d.creaseWeights = Sharpness.data();
    Sdc::Options o;
    o.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_AND_CORNER);
    R.reset(Far::TopologyRefinerFactory<Far::TopologyDescriptor>::Create(
        d, Far::TopologyRefinerFactory<Far::TopologyDescriptor>::Options(Sdc::SCHEME_CATMARK, o)));
    R->RefineUniform(Far::TopologyRefiner::UniformOptions(Levels));
    Far::StencilTableFactoryReal<float>::Options so;
    so.generateIntermediateLevels = true;
    so.factorizeIntermediateLevels = true;
    return std::unique_ptr<Far::StencilTableReal<float> const>(Far::StencilTableFactoryReal<float>::Create(*R, so));
}

struct Pt {
    float p[3];
    void Clear(void * = nullptr) { p[0] = p[1] = p[2] = 0; }
    void AddWithWeight(const Pt &s, float w) {
        for (int k = 0; k < 3; k++) {
            p[k] += w * s.p[k];
        }
    }
};

// The largest distance from a point of A to its nearest point of B (through a grid of cells of
// 1e-3, so only the points within one cell are compared).
float Farthest(const std::vector<cVec3> &A, const std::vector<cVec3> &B) {
    auto Key = [](int x, int y, int z) { return (int64_t(x) * 73856093) ^ (int64_t(y) * 19349663) ^ (int64_t(z) * 83492791); };
    auto Cell = [](float v) { return int(std::floor(v * 1000.0f)); };
    std::unordered_map<int64_t, std::vector<int>> Grid;
    for (size_t i = 0; i < B.size(); i++) {
        Grid[Key(Cell(B[i].x), Cell(B[i].y), Cell(B[i].z))].push_back(int(i));
    }
    float Worst = 0;
    for (const cVec3 &p : A) {
        float Best = 1.0f;
        for (int dx = -1; dx <= 1; dx++) {
            for (int dy = -1; dy <= 1; dy++) {
                for (int dz = -1; dz <= 1; dz++) {
                    auto it = Grid.find(Key(Cell(p.x) + dx, Cell(p.y) + dy, Cell(p.z) + dz));
                    if (it != Grid.end()) {
                        for (int j : it->second) {
                            Best = std::fmin(Best, (B[size_t(j)] - p).Length());
                        }
                    }
                }
            }
        }
        Worst = std::fmax(Worst, Best);
    }
    return Worst;
}

// Each recorded level, evaluated in a chain, against the stencils of the same level.
void ExpectLevelsMatch(cMeshConatainer &Base, int Levels) {
    std::unique_ptr<OpenSubdiv::Far::TopologyRefiner> R;
    auto S = Stencils(Base, Levels, R);
    ASSERT_NE(S, nullptr);
    std::vector<Pt> Control(size_t(Base.Positions.Count())), Refined(size_t(S->GetNumStencils()));
    for (size_t i = 0; i < Control.size(); i++) {
        const cVec3 &p = Base.Positions[int(i)];
        Control[i] = {{p.x, p.y, p.z}};
    }
    S->UpdateValues(Control.data(), Refined.data());
    std::vector<std::unique_ptr<SubdWeights>> W;
    std::unique_ptr<cMeshConatainer> In;
    cMeshConatainer *Cur = &Base;
    size_t Offset = 0;
    for (int l = 0; l < Levels; l++) {
        auto Out = std::make_unique<cMeshConatainer>();
        W.push_back(std::make_unique<SubdWeights>());
        W.back()->Subdivide(Cur, Out.get(), nullptr, l == 0, true);
        if (l == 0) {
            W.back()->CalcNewPositions(&Base);
        } else {
            W.back()->CalcNewPositions(W[size_t(l) - 1].get());
        }
        const int N = R->GetLevel(l + 1).GetNumVertices();
        ASSERT_EQ(W.back()->Positions.Count(), N) << "level " << l + 1;
        // The two number the points of a level differently: each point is matched to the
        // nearest of the other's, both ways.
        std::vector<cVec3> Theirs;
        for (int i = 0; i < N; i++) {
            const Pt &o = Refined[Offset + size_t(i)];
            Theirs.push_back(cVec3(o.p[0], o.p[1], o.p[2]));
        }
        const std::vector<cVec3> Ours(W.back()->Positions.begin(), W.back()->Positions.end());
        const float Worst = std::fmax(Farthest(Ours, Theirs), Farthest(Theirs, Ours));
        EXPECT_LT(Worst, 1e-4f) << "level " << l + 1;
        Offset += size_t(N);
        In = std::move(Out);
        Cur = In.get();
    }
}

TEST(SubdWeights, EveryRecordedLevelMatchesTheStencilTables) {
    // The sample folders (the tube under its lattice, both variants, the open sheet), a cube
    // with split normals on three edges round one face, and the all-sharp cube.
    const std::string Root = pelmtest::SourceDir() + "/data/ToolsPresets/FreeFormPrimitives/";
    for (const char *Name : {"Volume/Tube", "Volume/Block/Cube", "Volume/Block/Prism", "Surface/Sheet"}) {
        SCOPED_TRACE(Name);
        std::unique_ptr<cMeshConatainer> m(comms::cMeshIO::LoadMesh((Root + Name + "/Surface.obj").c_str()));
        ASSERT_NE(m, nullptr);
        ExpectLevelsMatch(*m, 3);
    }
    {
        SCOPED_TRACE("creased cube");
        auto c = Cube(false);
        // Face 0's corners get normals of their own: its border edges are sharp.
        for (int k = 0; k < 4; k++) {
            c->Normals.Add(cVec3(float(k), -1, 0));
        }
        for (int k = 1; k <= 4; k++) {
            c->Polys[k][2] = 8 + k - 1;
        }
        ExpectLevelsMatch(*c, 3);
    }
    {
        SCOPED_TRACE("sharp cube");
        auto c = Cube(true);
        ExpectLevelsMatch(*c, 2);
    }
}

} // namespace
