// Giving a render target its paint at a new resolution: grid plans and smoothing passes, the
// grid path's rebuild rules and resampling across face edges, and the store path's new stores,
// textures and re-projection through the reverse UV hash.
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/ResizeMesh.h"
#include "comms/render/cRender.h"
#include "tests/app/paintmesh/GridFixture.h"
#include "tests/comms/render/RecordingStub.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Checks how a mesh moves its paint to a new resolution, from the size arithmetic up to whole
// ResizeMesh calls. The plan tests call the pure functions with tables of numbers. The ResizeGrids
// tests build faces with point grids, resize them and look at grid sizes, normals, offsets and
// dirty marks. The ResizeStores tests give render targets a paint store on a stub renderer, then
// compare texture ids and layer colours before and after. Both fixtures replace global state, such
// as services, the renderer or the current mesh, and TearDown has to put it back.
TEST(ResizePlan, GridSizesUnderTheCap) {
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    // The square row shows the limit of 16000 points: 126 * 126 is 15876, while 127 * 127 would be
    // 16129. A side never drops below 2, so the thin plan ends at 2 x 9000, which is 18000 points,
    // and still reports a cut.
    struct Row {
        const char *Why;
        // The wanted sides are doubles, so a row can pass NaN or 1e30, which an int cannot hold.
        double A, B;
        int W, H;
        bool Cut;
    } Rows[] = {
        {"square: both sides shrink together", 300, 300, 126, 126, true},
        {"the aspect stays", 200, 100, 179, 89, true},
        {"a thin plan loses width to 1 and gets it back", 2, 9000, 2, 9000, true},
        {"the other way round", 16001, 1, 16000, 2, true},
        {"under the cap", 100, 150, 100, 150, false},
        {"corners on one UV position", 0, 0, 2, 2, false},
        {"not a number is the least grid", NaN, 5, 2, 5, false},
        {"a sliver stays within the side limit", 1e30, 0.5, 16000, 2, true},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // Both start at 0, which no row expects, so a size that was not written fails.
        int W = 0, H = 0;
        EXPECT_EQ(PlanGridSize(r.A, r.B, W, H), r.Cut);
        EXPECT_EQ(W, r.W);
        EXPECT_EQ(H, r.H);
    }
}

// The count is the square root of the growth, less one, truncated and not below 0. Nine times the
// points gives 3 - 1 = 2 passes; half of them gives about -0.29, which truncates to 0.
TEST(ResizePlan, SmoothingPassesFollowTheGrowth) {
    const int P = 1000;
    struct Row {
        const char *Why;
        int Budget, Passes;
    } Rows[] = {
        {"the same total", P, 0},
        {"three times: trunc(sqrt 3 - 1) = 0", 3 * P, 0},
        {"four times", 4 * P, 1},
        {"eight times: trunc(sqrt 8 - 1) = 1", 8 * P, 1},
        {"nine times", 9 * P, 2},
        {"shrinking", P / 2, 0},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        EXPECT_EQ(ResizeSmoothingPasses(r.Budget, P), r.Passes);
    }
}

int UndoDrops = 0;

// Fixture for faces that carry point grids. Tests build the mesh, fill layer blocks with constant
// offsets, resize, and read whole columns back.
class ResizeGrids : public GridMeshTest {
protected:
    void SetUp() override {
        GridMeshTest::SetUp();
        UndoDrops = 0;
        // Stands in for the service that drops the undo files, so a test can count the calls;
        // ResetAll in TearDown removes it.
        cPaintMesh_Services::RemoveAllUndoFromDisk = [] { UndoDrops++; };
        Fresh();
    }
    // An empty mesh with layer 0 and one 256 x 256 render target.
    void Fresh() {
        // Table tests call this once per row, so what the last row built has to go first.
        m.Clear(true);
        m.AddLayer(true, -1, 0);
        MRenderTarget *t = new MRenderTarget;
        t->rtSizeX = t->rtSizeY = 256;
        m.RenderTargets.Add(t);
    }
    void TearDown() override {
        cPaintMesh_Services::ResetAll();
        GridMeshTest::TearDown();
    }
    // Two quads side by side over the texture, 64 x 128 points each (128 x 256 texels).
    void TwoQuads() {
        meshbuild::QuadGrid(m, 2, 1);
        OneNormalPerPosition();
        // The spacing is 1/128 of the UV range: a quad half the texture wide and full height gets
        // 0.5 * 128 = 64 columns and 128 rows.
        BuildGrids(1.0f / 128.0f);
        // With 0 here, TotalPoints can match the real sum after a rebuild only if ResizeMesh wrote
        // it.
        m.TotalPoints = 0;
    }
    int Total() {
        int n = 0;
        for (int f = 0; f < m.Faces.Count(); f++) {
            // A face without a grid has sides of 0 and adds nothing.
            n += m.Faces[f].GridW * m.Faces[f].GridH;
        }
        return n;
    }
    void Mark(comms::cVec3 n) {
        for (int f = 0; f < m.Faces.Count(); f++) {
            for (int i = 0; i < m.Faces[f].GridW * m.Faces[f].GridH; i++) {
                m.Faces[f].Points[i].Normal = n;
            }
        }
    }
    // Fills the face's block of the layer (made when missing) with one offset.
    void Fill(int Face, int ID, float Offset) {
        // Passing true makes the block when it is missing; the queries elsewhere pass false so
        // that looking does not create one.
        LayerOnFace *b = m.GetSomeLayer(Face, ID, true);
        ASSERT_NE(b, nullptr);
        for (int i = 0; i < m.Faces[Face].GridW * m.Faces[Face].GridH; i++) {
            b->Points[i].Offset = comms::cVec3(Offset, Offset, Offset);
        }
    }
    // Mean offset x of column x of the face's block of the layer.
    float Column(int Face, int ID, int x) {
        // The face must already have a block for this layer, since none is made here.
        LayerOnFace *b = m.GetSomeLayer(Face, ID, false);
        const FaceInfo &F = m.Faces[Face];
        float s = 0.0f;
        for (int y = 0; y < F.GridH; y++) {
            // Points are stored row by row, so column x of row y is at y * GridW + x.
            s += b->Points[y * F.GridW + x].Offset.x;
        }
        return s / float(F.GridH);
    }
};

// A request within 5000 points of the present total only marks the faces dirty; beyond that, or
// with 0, the grids are rebuilt. The rows sit on both sides of that limit, at 5000 and 5001.
TEST_F(ResizeGrids, TheChangeDecidesBetweenRebuildAndMarking) {
    const int P = 2 * 64 * 128;
    // The bounds leave room for rounding sides to whole points. In the capped row 4 * P is 65536,
    // or 32768 per quad, so each quad stops at 16000 at most and the pair lands between 30000 and
    // 32000.
    struct Row {
        const char *Why;
        int Points;
        bool Rebuilt;
        int MinTotal, MaxTotal;
    } Rows[] = {
        {"0 keeps the total and rebuilds", 0, true, P, P + P / 30 * 2},
        {"5000 more only marks the faces", P + 5000, false, P, P},
        {"5000 fewer only marks the faces", P - 5000, false, P, P},
        {"5001 fewer plans smaller grids", P - 5001, true, P - 5001 - 400, P - 5001},
        {"four times as many points, at the cap", 4 * P, true, 2 * 15000, 2 * 16000},
        {"5001 more plans larger grids", P + 5001, true, P + 4000, P + 5001},
    };
    const comms::cVec3 Marker(0.0f, 0.0f, 7.0f);
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Fresh();
        TwoQuads();
        ASSERT_EQ(Total(), P);
        // The marker normal has length 7, so a kept normal cannot be mistaken for a newly made
        // unit one.
        Mark(Marker);
        // Emptied so that a mark found later must come from ResizeMesh.
        m.DirtyFaces.reset();
        UndoDrops = 0;
        m.ResizeMesh(r.Points, 0);
        EXPECT_GE(Total(), r.MinTotal);
        EXPECT_LE(Total(), r.MaxTotal);
        EXPECT_EQ(UndoDrops, r.Rebuilt ? 1 : 0) << "a rebuild drops the undo history";
        if (r.Rebuilt) {
            EXPECT_EQ(m.TotalPoints, Total());
        }
        for (int f = 0; f < m.Faces.Count(); f++) {
            EXPECT_NE(m.DirtyFaces.get(unsigned(f)), nullptr) << f;
            const comms::cVec3 n = m.Faces[f].Points[7].Normal;
            if (r.Rebuilt) {
                EXPECT_NEAR(n.Length(), 1.0f, 1e-4f) << "normals made for the new grid";
            } else {
                EXPECT_EQ(n.z, Marker.z) << "normals kept";
            }
        }
    }
}

// The last column of face 0 lies on the edge shared with face 1. Face 0 holds offset 1, so
// blending with a neighbour at 3 lifts that column above 1, and blending toward fresh paint at 0
// pulls it below.
TEST_F(ResizeGrids, EdgePointsBlendWithTheNeighbourOrTowardFreshPaint) {
    struct Row {
        const char *Why;
        bool NeighbourBlock;
        float LastLo, LastHi;
    } Rows[] = {
        {"a neighbour without the layer counts as fresh paint", false, 0.9f, 0.999f},
        {"a neighbour with the layer is blended in", true, 1.001f, 1.2f},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Fresh();
        m.AddLayer(false, -1, 1);
        TwoQuads();
        Fill(0, 1, 1.0f);
        if (r.NeighbourBlock) {
            Fill(1, 1, 3.0f);
        }
        const int Before = m.Faces[0].GridW;
        // 5400 more points is past the 5000 limit, so the grids are rebuilt. The growth is about
        // 1.33 times, whose root less one truncates to 0, so the blend seen below comes from
        // resampling alone.
        m.ResizeMesh(2 * 64 * 128 + 5400, 0); // no smoothing pass
        const int W = m.Faces[0].GridW;
        ASSERT_GT(W, Before) << "the grids grew";
        EXPECT_FLOAT_EQ(Column(0, 1, 0), 1.0f) << "the open border keeps the face's own value";
        // The middle column is far from the shared edge and must keep its value exactly.
        EXPECT_FLOAT_EQ(Column(0, 1, W / 2), 1.0f);
        EXPECT_GT(Column(0, 1, W - 1), r.LastLo);
        EXPECT_LT(Column(0, 1, W - 1), r.LastHi);
        EXPECT_EQ(m.GetSomeLayer(1, 1, false) != nullptr, r.NeighbourBlock) << "no block is made";
        EXPECT_EQ(m.CurrLayer, 0);
    }
}

// A triangle is given a grid and a layer block by hand, beside a normal quad. The resize must take
// points, sizes and blocks from the triangle together, leave it unmarked, and still give the quad
// its new grid.
TEST_F(ResizeGrids, FacesThatAreNotQuadsEndWithoutGrid) {
    meshbuild::QuadGrid(m, 1, 1);
    const unsigned int a = meshbuild::Corner(m, unsigned(m.AddVertexPos(comms::cVec3(2, 0, 0))), 0.9f, 0.0f);
    const unsigned int Tri = meshbuild::Face(m, {1, a, 3});
    OneNormalPerPosition();
    BuildGrids(1.0f / 40.0f);
    meshbuild::GiveGrid(m, Tri, 20, 20);
    m.GetSomeLayer(int(Tri), 0, true);
    // Puts one copy of the quad into the undo history, sized for the old grid.
    m.DropFaceToUndo(0);
    ASSERT_EQ(m.FaceHistory.elem_count(), 1);
    m.ResizeMesh(20000, 0);
    EXPECT_EQ(m.FaceHistory.elem_count(), 0) << "copies of the old grid sizes cannot be undone into the new";
    EXPECT_EQ(m.Faces[0].Backup, nullptr);
    EXPECT_EQ(m.Faces[int(Tri)].Points, nullptr);
    EXPECT_EQ(m.Faces[int(Tri)].GridW, 0);
    EXPECT_EQ(m.Faces[int(Tri)].Layers.Count(), 0) << "no blocks without a grid";
    EXPECT_EQ(m.DirtyFaces.get(Tri), nullptr);
    EXPECT_GT(m.Faces[0].GridW * m.Faces[0].GridH, 10000);
}

// A request of 0 keeps the stored total, 40000 or 20 points here, which neither row can reach: one
// quad is capped at 16000 and the other has a budget under 30. The call has to return all the
// same, with fewer points than before.
TEST_F(ResizeGrids, GrowthThatCannotReachTheTotalEnds) {
    struct Row {
        const char *Why;
        int W, H;
        float Size; // the quad's side in UV
    } Rows[] = {
        {"every quad at the cap", 200, 200, 1.0f},
        {"a budget below 30 never grows", 4, 5, 0.01f},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Fresh();
        for (int k = 0; k < 4; k++) {
            const float U[4] = {0, r.Size, r.Size, 0}, V[4] = {0, 0, r.Size, r.Size};
            meshbuild::Corner(m, unsigned(m.AddVertexPos(comms::cVec3(U[k], V[k], 0))), U[k], V[k]);
        }
        meshbuild::Face(m, {0, 1, 2, 3});
        OneNormalPerPosition();
        BuildGrids(1.0f / 10.0f);
        // A stored grid larger than the builder makes.
        for (int k = 0; k < m.Faces[0].Layers.Count(); k++) {
            // The builder's blocks match its own grid size, so they are freed and the list emptied
            // before the hand-made grid replaces the points.
            delete[] m.Faces[0].Layers[k].Points;
        }
        m.Faces[0].Layers.Free();
        delete[] m.Faces[0].Points;
        meshbuild::GiveGrid(m, 0, r.W, r.H);
        m.ResizeMesh(0, 0);
        EXPECT_LE(m.Faces[0].GridW * m.Faces[0].GridH, 16000);
        EXPECT_LT(m.TotalPoints, r.W * r.H);
        EXPECT_NE(m.DirtyFaces.get(0u), nullptr);
    }
}

// A backend that hands out a new id per render target and remembers what was freed.
class Counting : public RecordingStub {
public:
    int Next = 10;
    std::vector<int> Freed;
    int AddRenderTarget(int w, int h, comms::cFormat::Enum, int, bool, int) override {
        TextureSizes[Next] = {w, h};
        return Next++;
    }
    // Keeps the order of the frees, which the tests compare along with the ids.
    void FreeTexture(int Id) override { Freed.push_back(Id); }
};

// Fixture for targets that paint into a store. It runs on the counting stub, with two layers and
// CPMS pointing at the test's own mesh.
class ResizeStores : public ::testing::Test {
protected:
    void SetUp() override {
        comms::cRender::SetInstance(&Stub);
        ASSERT_TRUE(comms::cRender::Init(nullptr, 0));
        // The hash is static and outlives a test, so entries left by an earlier one are dropped
        // here.
        ModelPointsScope::ReUVHash.reset();
        m.AddLayer(true, -1, 0);
        m.AddLayer(false, -1, 1);
        CPMS = &m;
    }
    void TearDown() override {
        CPMS = &PMS;
        // The mesh and its targets are emptied while the renderer is still up, so textures
        // released on the way have a backend to go to.
        m.Clear(true);
        m.RenderTargets.Clear();
        comms::cRender::Free(false);
        comms::cRender::SetInstance(nullptr);
        cPaintMesh_Services::ResetAll();
    }
    // A quad over [u0, u1] x [0, 1] of UV for render target Target.
    void Quad(int Target, float u0, float u1) {
        const float U[4] = {u0, u1, u1, u0}, V[4] = {0, 0, 1, 1};
        unsigned int c[4];
        for (int k = 0; k < 4; k++) {
            // Positions are the UVs times 4, so the surface and its layout start out in
            // proportion.
            const int p = m.AddVertexPos(comms::cVec3(U[k] * 4.0f, V[k] * 4.0f, 0.0f));
            m.AddVertexN(comms::cVec3(0.0f, 0.0f, 1.0f));
            c[k] = meshbuild::Corner(m, unsigned(p), U[k], V[k]);
        }
        m.Faces[int(meshbuild::Face(m, {c[0], c[1], c[2], c[3]}))].RTIndex = int16_t(Target);
    }
    // Targets are numbered in the order they are added, which is what the first argument of Quad
    // refers to.
    MRenderTarget *Target(int Size) {
        MRenderTarget *t = new MRenderTarget;
        t->rtSizeX = t->rtSizeY = Size;
        m.RenderTargets.Add(t);
        return t;
    }
    // Layer 1 of the target's store: red left of u = 0.5, blue right of it.
    void PaintHalves(ModelPointsScope &s) {
        std::vector<uint32_t> Img(size_t(s.SizeX) * s.SizeY);
        for (size_t i = 0; i < Img.size(); i++) {
            // i modulo the width is the column: in a store 32 wide, columns 0 to 15 are red and 16
            // to 31 blue.
            Img[i] = int(i % size_t(s.SizeX)) < s.SizeX / 2 ? 0xFFFF0000u : 0xFF0000FFu;
        }
        ASSERT_TRUE(s.ImportLayerColor(Img.data(), 1, false));
    }
    static uint32_t LayerColour(ModelPointsScope &s, int x, int y) {
        MapQuadRef r;
        r.LayerID = 1;
        // LQ is looked at only after the lookup succeeds; a texel without a quad or without a
        // layer 1 block reads as 0.
        return s.GetQuadRef(r, x, y, false, false, false) && r.LQ != nullptr ? r.LQ->Points[r.Index].Color : 0u;
    }
    // Declared before the mesh, so it is destroyed after it.
    Counting Stub;
    PolyMesh m;
};

TEST_F(ResizeStores, EveryTargetGetsAStoreShowingItsTextures) {
    Quad(0, 0.0f, 0.5f);
    Quad(1, 0.0f, 1.0f);
    MRenderTarget *a = Target(32), *b = Target(64);
    // Plays a texture the target had before it got a store. It must be the only one freed.
    a->ColorTexture = 3;
    m.ResizeMesh(-1, -1);
    for (MRenderTarget *t : {a, b}) {
        ASSERT_NE(t->PaintStore, nullptr);
        EXPECT_EQ(t->PaintStore->SizeX, t->rtSizeX);
        EXPECT_EQ(t->ColorTexture, t->PaintStore->ColorRT);
        EXPECT_EQ(t->NormalTexture, t->PaintStore->NormalRT);
        EXPECT_NE(t->ColorTexture, -1);
        // The textures now belong to the store, and the flag keeps CreateMultiRenderTargets from
        // making others for this target.
        EXPECT_TRUE(t->UseExternalTexture);
        EXPECT_GT(t->PaintStore->Tiles.elem_count(), 0);
    }
    EXPECT_EQ(Stub.Freed, std::vector<int>{3}) << "the target's own texture went";
}

TEST_F(ResizeStores, NewSizeKeepsThePaintAndDropsTheOldTextures) {
    Quad(0, 0.0f, 1.0f);
    MRenderTarget *t = Target(32);
    m.ResizeMesh(-1, 0);
    ModelPointsScope *Old = t->PaintStore;
    ASSERT_NE(Old, nullptr);
    PaintHalves(*Old);
    // Copied now, because the resize writes new ids into the target.
    const int OldColour = t->ColorTexture, OldNormal = t->NormalTexture;
    t->rtSizeX = t->rtSizeY = 64;
    m.ResizeMesh(0, 0);
    ASSERT_EQ(t->PaintStore->SizeX, 64);
    // At width 64 the colours meet at column 32. Columns 10 and 50 lie well to either side and
    // match columns 5 and 25 of the old store.
    EXPECT_EQ(LayerColour(*t->PaintStore, 10, 30), 0xFFFF0000u);
    EXPECT_EQ(LayerColour(*t->PaintStore, 50, 30), 0xFF0000FFu);
    EXPECT_EQ(Stub.Freed, (std::vector<int>{OldColour, OldNormal}));

    t->rtSizeX = 0; // refused: the paint stays where it is
    ModelPointsScope *Kept = t->PaintStore;
    m.ResizeMesh(0, -1);
    EXPECT_EQ(t->PaintStore, Kept);
    EXPECT_EQ(LayerColour(*Kept, 10, 30), 0xFFFF0000u);
}

// The quad keeps its positions but its UVs move, so copying texel by texel would put the paint in
// the wrong place. The hash made from the old UVs lets each new texel find its old colour.
TEST_F(ResizeStores, NewLayoutReprojectsThenForgetsTheDestroyedStores) {
    Quad(0, 0.0f, 1.0f);
    MRenderTarget *t = Target(32);
    m.ResizeMesh(-1, 0);
    PaintHalves(*t->PaintStore);

    // The layout editor: the hash while the old UVs stand, then the quad squeezed to the left half.
    ModelPointsScope::CreateRUvHash(&m);
    ASSERT_GT(ModelPointsScope::ReUVHash.elem_count(), 0);
    for (int c = 0; c < m.Corners.Count(); c++) {
        // Only u is halved, so a point now at u was at 2 * u before.
        m.Corners[c].UV.x *= 0.5f;
    }
    m.ResizeMesh(0, -1);
    ModelPointsScope *s = t->PaintStore;
    // The centre of column 4 is 4.5 / 32 = 0.14, which was 0.28 and red. Column 12 gives 12.5 / 32
    // = 0.39, which was 0.78 and blue.
    EXPECT_EQ(LayerColour(*s, 4, 16), 0xFFFF0000u) << "old u 0.28";
    EXPECT_EQ(LayerColour(*s, 12, 16), 0xFF0000FFu) << "old u 0.78";
    EXPECT_EQ(ModelPointsScope::ReUVHash.elem_count(), 0) << "the destroyed stores left the hash";

    // A later resize finds no stale store to read and resamples the current one.
    t->rtSizeX = t->rtSizeY = 64;
    m.ResizeMesh(0, 0);
    // Columns 8 and 24 of 64 lie where 4 and 12 of 32 did, so the colours must be the same as
    // above.
    EXPECT_EQ(LayerColour(*t->PaintStore, 8, 32), 0xFFFF0000u);
    EXPECT_EQ(LayerColour(*t->PaintStore, 24, 32), 0xFF0000FFu);
}

} // namespace
