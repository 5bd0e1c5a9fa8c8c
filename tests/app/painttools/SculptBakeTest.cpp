// The sculpt pool's bake on quad grids whose point grids lie on their quads: what a bake
// without change leaves, what a second bake adds, which faces one moved vertex reaches, grid
// normals on upper layers, vertices without a finite position, the corner normals of a vertex
// with two neighbours, and the smoothed points against OpenSubdiv's Catmull-Clark refinement.
#include "tests/app/paintmesh/OsdReference.h"
#include "tests/app/painttools/SculptFixture.h"
#include "tests/app/painttools/SculptPointGrids.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

using namespace sculpttest;

namespace {

class SculptBake : public SculptFixture {
protected:
    // An n x n grid of unit quads, each with a g x g point grid on the bilinear quad and a
    // base-layer block holding those points, entered by the pool.
    void GridWithPoints(int n, int g) {
        Grid(n);
        GivePointGrids(g);
        Pool.Enter();
    }
    // Every face's blocks as bytes, layer by layer.
    static std::vector<std::vector<unsigned char>> Layers() {
        std::vector<std::vector<unsigned char>> Out;
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            FaceInfo &F = PMS.Faces[f];
            std::vector<unsigned char> b;
            for (int k = 0; k < F.Layers.Count(); k++) {
                const auto *p = reinterpret_cast<const unsigned char *>(F.Layers[k].Points);
                b.insert(b.end(), p, p + sizeof(OneLayerPoint) * size_t(F.GridW * F.GridH));
            }
            Out.push_back(b);
        }
        return Out;
    }
    static std::vector<cVec3> Positions() {
        std::vector<cVec3> Out;
        for (int v = 0; v < PMS.Positions.Count(); v++) {
            Out.push_back(PMS.Positions[v].Pos);
        }
        return Out;
    }
    static bool SameBytes(const std::vector<cVec3> &a, const std::vector<cVec3> &b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(cVec3)) == 0;
    }
    // Moves vertex v by d as a brush step does.
    void Move(int v, const cVec3 &d) {
        PMS.Positions[v].Pos += d;
        Pool.Touched[v] |= 1;
    }
};

} // namespace

TEST_F(SculptBake, NothingMovedLeavesLayersAndPositions) {
    for (bool Final : {false, true}) {
        Rest();
        GridWithPoints(3, 4);
        const auto L = Layers();
        const auto P = Positions();
        Pool.ApplyChanges(Final);
        EXPECT_EQ(Layers(), L) << "final " << Final;
        EXPECT_TRUE(SameBytes(Positions(), P)) << "final " << Final;
        EXPECT_EQ(Pool.ChangedFaces.Count(), 0);
    }
}

TEST_F(SculptBake, PoolWithoutTheMeshBakesNothing) {
    // A cleared pool (the scene was cleared while the tool stayed active), then a save.
    GridWithPoints(3, 4);
    PMS.Positions[At(3, 1, 1)].Pos.z = 0.7f;
    Pool.Clear();
    const auto L = Layers();
    const auto P = Positions();
    for (bool Final : {false, true}) {
        Pool.ApplyChanges(Final);
        EXPECT_EQ(Layers(), L) << "final " << Final;
        EXPECT_TRUE(SameBytes(Positions(), P)) << "final " << Final;
    }
}

TEST_F(SculptBake, SecondBakeAfterSaveAddsNothing) {
    GridWithPoints(4, 4);
    Move(At(4, 2, 2), cVec3(0, 0, 0.5f));
    const auto Before = Layers();
    Pool.ApplyChanges(false);
    const auto AfterSave = Layers();
    EXPECT_NE(AfterSave, Before) << "the first bake writes the displacement";
    // The sculpted positions are the new reference.
    EXPECT_FLOAT_EQ(PMS.Positions[At(4, 2, 2)].Pos.z, 0.5f);
    EXPECT_FLOAT_EQ(Pool.RefPos[At(4, 2, 2)].z, 0.5f);
    Pool.ApplyChanges(true);
    EXPECT_EQ(Layers(), AfterSave);
}

TEST_F(SculptBake, OneVertexReachesOnlyFacesAroundItAndItsNeighbours) {
    const int n = 6;
    GridWithPoints(n, 4);
    const int v = At(n, 3, 3);
    std::set<int> Near = {v, At(n, 2, 3), At(n, 4, 3), At(n, 3, 2), At(n, 3, 4)};
    const auto Before = Layers();
    Move(v, cVec3(0.1f, 0, 0.4f));
    Pool.ApplyChanges(true);
    const auto After = Layers();
    DynArray<unsigned int> List;
    int Changed = 0;
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        List.Clear();
        PMS.GetFaceVerts(unsigned(f), List);
        bool Holds = false;
        for (int k = 0; k < List.Count(); k++) {
            Holds = Holds || Near.count(int(PMS.Corners[int(List[k])].PosIndex)) > 0;
        }
        if (After[size_t(f)] != Before[size_t(f)]) {
            Changed++;
            EXPECT_TRUE(Holds) << "face " << f;
        }
    }
    EXPECT_GE(Changed, 4) << "the four faces around the vertex";
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        for (int p = 0; p < 16; p++) {
            const SurfPoint3D &P = PMS.Faces[f].Points[p];
            EXPECT_TRUE(std::isfinite(P.Pos.x) && std::isfinite(P.Pos.y) && std::isfinite(P.Pos.z));
        }
    }
}

TEST_F(SculptBake, UpperLayerKeepsGridNormals) {
    struct Row {
        bool Upper;
        bool NormalsStay;
    } Rows[] = {{false, false}, {true, true}};
    for (const Row &r : Rows) {
        Rest();
        GridWithPoints(4, 4);
        if (r.Upper) {
            PMS.CurrLayer = PMS.AddLayer(true, -1, -1);
            ASSERT_GT(PMS.CurrLayer, 0);
        }
        const int f = 5; // beside vertex (2, 2)
        Move(At(4, 2, 2), cVec3(0, 0, 0.6f));
        std::vector<cVec3> N, Offsets(16, cVec3::Zero);
        for (int p = 0; p < 16; p++) {
            N.push_back(PMS.Faces[f].Points[p].Normal);
        }
        if (LayerOnFace *L = PMS.GetCurrentLayer(f, false)) {
            for (int p = 0; p < 16; p++) {
                Offsets[size_t(p)] = L->Points[p].Offset;
            }
        }
        Pool.ApplyChanges(false);
        bool Same = true;
        for (int p = 0; p < 16; p++) {
            Same = Same && std::memcmp(&N[size_t(p)], &PMS.Faces[f].Points[p].Normal, sizeof(cVec3)) == 0;
        }
        EXPECT_EQ(Same, r.NormalsStay) << "upper " << r.Upper;
        // The displacement reaches the current layer either way.
        LayerOnFace *L = PMS.GetCurrentLayer(f, false);
        ASSERT_NE(L, nullptr);
        float Moved = 0;
        for (int p = 0; p < 16; p++) {
            Moved = std::max(Moved, (L->Points[p].Offset - Offsets[size_t(p)]).Length());
        }
        EXPECT_GT(Moved, 1e-3f) << "upper " << r.Upper;
    }
}

TEST_F(SculptBake, NonFinitePositionStaysAtReference) {
    for (bool Final : {false, true}) {
        Rest();
        GridWithPoints(4, 4);
        const int v = At(4, 2, 2);
        const cVec3 Ref = Pool.RefPos[v];
        const auto Before = Layers();
        PMS.Positions[v].Pos = cVec3(NAN, 0, INFINITY);
        Pool.Touched[v] |= 1;
        Pool.ApplyChanges(Final);
        ExpectNear(PMS.Positions[v].Pos, Ref, 1e-5f, Final ? "final" : "before saving");
        EXPECT_EQ(Layers(), Before) << "a dropped delta adds nothing";
        for (int u = 0; u < PMS.Positions.Count(); u++) {
            const cVec3 &p = PMS.Positions[u].Pos;
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << u;
        }
    }
}

TEST_F(SculptBake, TriangleBakesFromItsOwnCorners) {
    // A quad and a triangle on its right side; the triangle's apex moves.
    for (const cVec3 &p : {cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(1, 1, 0), cVec3(0, 1, 0), cVec3(2, 0.5f, 0)}) {
        const unsigned int v = unsigned(PMS.AddVertexPos(p));
        PMS.AddVertexN(cVec3(0, 0, 1));
        meshbuild::Corner(PMS, v, p.x / 2, p.y);
    }
    meshbuild::Face(PMS, {0, 1, 2, 3});
    meshbuild::Face(PMS, {1, 4, 2});
    PMS.Faces[0].Neighbours[3] = 1;
    Carcass();
    GivePointGrids(4);
    Pool.Enter();
    const auto Before = Layers();
    Move(4, cVec3(0, 0, 0.5f));
    Pool.ApplyChanges(true);
    const auto After = Layers();
    EXPECT_NE(After[1], Before[1]) << "the triangle takes the apex's displacement";
    for (int f = 0; f < 2; f++) {
        for (int p = 0; p < 16; p++) {
            const cVec3 &o = PMS.GetCurrentLayer(f, false)->Points[p].Offset;
            EXPECT_TRUE(std::isfinite(o.x) && std::isfinite(o.y) && std::isfinite(o.z)) << f << " " << p;
        }
    }
}

TEST_F(SculptBake, WorkersBakeWhatOneThreadBakes) {
    // Large enough for the vertex passes and the grid normals to go on the workers.
    static bool MultiCore = false;
    std::vector<std::vector<std::vector<unsigned char>>> L;
    std::vector<std::vector<cVec3>> P;
    for (bool Multi : {false, true}) {
        Rest();
        MultiCore = Multi;
        cPaintMesh_Services::UseMultiCore = [] { return MultiCore; };
        const int n = 80;
        GridWithPoints(n, 2);
        for (int j = 20; j < 60; j++) {
            for (int i = 10; i < 70; i++) {
                Move(At(n, i, j), cVec3(0.01f * float(i % 7), 0, 0.3f + 0.02f * float(j % 5)));
            }
        }
        Pool.ApplyChanges(true);
        L.push_back(Layers());
        P.push_back(Positions());
    }
    cPaintMesh_Services::ResetAll();
    EXPECT_TRUE(L[0] == L[1]);
    EXPECT_TRUE(SameBytes(P[0], P[1]));
}

TEST_F(SculptBake, CornerNormalOfTwoNeighboursUsesOwnPosition) {
    // One bent quad: every corner has two neighbours.
    meshbuild::QuadGrid(PMS, 1, 1);
    for (int v = 0; v < 4; v++) {
        PMS.AddVertexN(cVec3(0, 0, 1));
    }
    Pool.CreateVNV(&PMS);
    DynArray<cVec3, 15> Pos, N;
    for (const cVec3 &p : {cVec3(0, 0, 0), cVec3(1, 0, 0.5f), cVec3(0, 1, 0.25f), cVec3(1, 1, 0)}) {
        Pos.Add(p);
    }
    N.Add(cVec3::Zero, 4);
    Pool.CalcNormals(&PMS, Pos, N);
    // The face walks vertices 0, 1, 3, 2; each corner's normal index is its vertex.
    const int Order[4] = {0, 1, 3, 2};
    for (int c = 0; c < 4; c++) {
        const cVec3 &a = Pos[Order[(c + 3) % 4]], &b = Pos[Order[(c + 1) % 4]], &o = Pos[Order[c]];
        ExpectNear(N[Order[c]], cVec3::Normalize(cVec3::Cross(a - o, b - o)) * -1.0f, 1e-6f,
                   "corner " + std::to_string(c));
    }
}

TEST_F(SculptBake, SmoothedPointsMatchOpenSubdivLevelOne) {
    osdref::QuadMesh q = osdref::Torus(12, 8);
    // An uneven torus, so that no weight hides behind symmetry.
    for (size_t i = 0; i < q.Positions.size(); i++) {
        q.Positions[i] += cVec3(0.07f * std::sin(float(i)), 0.05f * std::cos(1.7f * float(i)), 0.03f * float(i % 5));
    }
    osdref::Build(PMS, q);
    Pool.CreateVNV(&PMS);
    DynArray<cVec3, 15> Pos, Out;
    for (const cVec3 &p : q.Positions) {
        Pos.Add(p);
    }
    Pool.CalcSmoothedPos(&PMS, Pos, Out);
    OpenSubdiv::Far::TopologyRefiner *r = osdref::Refiner(q, 1);
    ASSERT_NE(r, nullptr);
    const std::vector<osdref::Vertex> Ref = osdref::Refine(*r, q);
    // Level 1 lists the children of the old vertices first, in their order.
    const size_t Base = q.Positions.size();
    ASSERT_EQ(Out.Count(), int(Base));
    for (size_t i = 0; i < Base; i++) {
        const float *p = Ref[Base + i].P;
        ExpectNear(Out[int(i)], cVec3(p[0], p[1], p[2]), 1e-5f, "vertex " + std::to_string(i));
    }
    delete r;
}
