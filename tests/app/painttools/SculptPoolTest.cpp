// The sculpt pool's set-up, lists, undo steps and mirror helpers on small grids in the scene's
// paint mesh.
#include "tests/app/painttools/SculptFixture.h"

#include "comms/core/cMath.h"

#include <cmath>
#include <limits>
#include <set>

using namespace sculpttest;

namespace {

class SculptPoolLife : public SculptFixture {};

// Gives every face a 2 x 2 grid frozen by Freeze.
void FreezeGrids(float Freeze) {
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        if (PMS.Faces[f].Points == nullptr) {
            meshbuild::GiveGrid(PMS, unsigned(f));
        }
        for (int i = 0; i < 4; i++) {
            PMS.Faces[f].Points[i].Freeze = Freeze;
        }
    }
}

} // namespace

TEST_F(SculptPoolLife, EnteringAgainKeepsWeightsAndSizesToTheMesh) {
    Grid(2);
    Pool.Enter();
    ASSERT_EQ(Pool.SelWeight.Count(), 9);
    Pool.SelWeight[4] = 0.7f;
    // A vertex more since the first activation.
    PMS.AddVertexPos(cVec3(5, 5, 0));
    PMS.AddVertexN(cVec3(0, 0, 1));
    Pool.Enter();
    ASSERT_EQ(Pool.SelWeight.Count(), 10);
    EXPECT_EQ(Pool.SelWeight[4], 0.7f) << "kept from the first activation";
    EXPECT_EQ(Pool.SelWeight[9], 0.0f) << "a new vertex starts unselected";
    for (int v = 0; v < 10; v++) {
        EXPECT_EQ(Pool.DragStartPos[v], PMS.Positions[v].Pos);
        EXPECT_EQ(Pool.RefPos[v], PMS.Positions[v].Pos);
        EXPECT_EQ(Pool.Touched[v], 0);
    }
    EXPECT_EQ(Pool.Unfrozen.Count(), 10);
    EXPECT_EQ(Pool.FaceEdgeBits.Count(), 4);
}

TEST_F(SculptPoolLife, FreezeUpdatesAfterReEnteringAndOnlyAtTheMeshSize) {
    Grid(2);
    FreezeGrids(0.0f);
    Pool.Enter();
    Pool.Enter();
    for (int v = 0; v < 9; v++) {
        ASSERT_EQ(Pool.Unfrozen[v], 1.0f);
    }
    FreezeGrids(0.25f);
    Pool.UpdateFreeze();
    for (int v = 0; v < 9; v++) {
        EXPECT_FLOAT_EQ(Pool.Unfrozen[v], 0.75f) << "vertex " << v;
    }
    // A vertex count the pool did not enter with: nothing changes.
    PMS.AddVertexPos(cVec3(5, 5, 0));
    FreezeGrids(1.0f);
    Pool.UpdateFreeze();
    EXPECT_FLOAT_EQ(Pool.Unfrozen[4], 0.75f);
}

TEST_F(SculptPoolLife, OneUndoStepPerCloseAndPositionsWin) {
    Grid(2);
    Pool.Enter();
    struct Row {
        bool Move, Select;
        int Steps;
        uint32_t Magic;
        const char *Why;
    } Rows[] = {
        {true, true, 1, BinTag("VERT"), "a brush step and a selection change: one position step"},
        {false, true, 1, BinTag("VSEL"), "a selection change alone"},
        {true, false, 1, BinTag("VERT"), "a brush step alone"},
        {false, false, 0, 0, "nothing backed up: no step"},
    };
    for (const Row &r : Rows) {
        const int Before = UndoMaster::UndoLevel;
        if (r.Move) {
            Pool.AddVeretexToUndo(4);
            PMS.Positions[4].Pos.z += 1.0f;
        }
        if (r.Select) {
            Pool.AddSelToUndo(3);
            Pool.SelWeight[3] += 0.5f;
        }
        Pool.StrokeFaces.add_once(1, 1);
        Pool.TryUndo();
        EXPECT_EQ(UndoMaster::UndoLevel - Before, r.Steps) << r.Why;
        if (r.Steps > 0) {
            EXPECT_EQ(NewestStep(), r.Magic) << r.Why;
        }
        EXPECT_EQ(Pool.PosBackup.elem_count(), 0) << r.Why;
        EXPECT_EQ(Pool.WeightBackup.elem_count(), 0) << r.Why;
        EXPECT_EQ(Pool.StrokeFaces.elem_count(), 0) << r.Why;
    }
    EXPECT_EQ(Pool.Touched[4], 1) << "a moved vertex is marked";
}

TEST_F(SculptPoolLife, SelectionListsCountEveryNonZeroWeight) {
    Grid(2);
    Pool.Enter();
    Pool.CreateSelLists();
    EXPECT_EQ(Pool.SelVerts.Count(), 0);
    EXPECT_EQ(Pool.SelFaces.Count(), 0);
    // Vertex 0 is a corner of face 0 only; 4 the centre of all four; 8 of face 3 only.
    Pool.SelWeight[8] = -0.5f;
    Pool.SelWeight[0] = std::numeric_limits<float>::quiet_NaN();
    Pool.CreateSelLists();
    ASSERT_EQ(Pool.SelVerts.Count(), 2);
    EXPECT_EQ(Pool.SelVerts[0], 0u);
    EXPECT_EQ(Pool.SelVerts[1], 8u);
    ASSERT_EQ(Pool.SelFaces.Count(), 2);
    EXPECT_EQ(Pool.SelFaces[0], 0u);
    EXPECT_EQ(Pool.SelFaces[1], 3u);
    Pool.SelWeight[4] = 1.0f;
    Pool.CreateSelLists();
    EXPECT_EQ(Pool.SelVerts.Count(), 3) << "the shared centre listed once";
    EXPECT_EQ(Pool.SelFaces.Count(), 4) << "each face once";
}

TEST_F(SculptPoolLife, EdgeBitsMarkEdgesBetweenCarcassFacesOnly) {
    Grid(2);
    Pool.Enter();
    // Face 0: edges bottom (open), right (face 1), top (face 2), left (open); face 3: bottom
    // (face 1), right and top open, left (face 2).
    EXPECT_EQ(Pool.FaceEdgeBits[0], (1 << 2) | (1 << 3));
    EXPECT_EQ(Pool.FaceEdgeBits[3], (1 << 1) | (1 << 4));
    // Neighbours: each pair of a face's consecutive corners, once.
    std::set<unsigned> Centre;
    hash_context c;
    Pool.VertNeighbours.start_scan(4, c);
    while (const unsigned *n = Pool.VertNeighbours.next(c)) {
        EXPECT_TRUE(Centre.insert(*n).second) << "neighbour " << *n << " twice";
    }
    EXPECT_EQ(Centre, (std::set<unsigned>{1, 3, 5, 7}));
}

TEST_F(SculptPoolLife, TheHighestMirrorAxisWins) {
    struct Row {
        int Mask;
        cVec3 Dir, Mul;
    } Rows[] = {
        {1, {1, 0, 0}, {-1, 1, 1}},
        {2, {0, 1, 0}, {1, -1, 1}},
        {3, {0, 1, 0}, {1, -1, 1}},
        {5, {0, 0, 1}, {1, 1, -1}},
        {7, {0, 0, 1}, {1, 1, -1}},
        {0, {0, 0, 1}, {1, 1, -1}}, // no bit: the last plane stays
    };
    GeneralPen::PenRadius = 3.0f;
    for (const Row &r : Rows) {
        GeneralPen::SymmetryMask = r.Mask;
        SculptPool::PrepareSymmParams();
        EXPECT_EQ(MirrDirVect, r.Dir) << "mask " << r.Mask;
        EXPECT_EQ(MirrMulVect, r.Mul) << "mask " << r.Mask;
        EXPECT_EQ(MirrThickness, 3.0f);
    }
}

TEST_F(SculptPoolLife, BlendShareAndOppositePointAcrossThePlane) {
    // Plane x = 1 (world), band 2 world units, mesh scale 2: the plane is at mesh x = 0.5.
    Grid(1);
    PMS.ModelScale = 2.0f;
    GeneralPen::SymmCenter = cVec3(1, 0, 0);
    GeneralPen::PenRadius = 2.0f;
    GeneralPen::SymmetryMask = 1;
    SculptPool::PrepareSymmParams();
    struct Row {
        cVec3 p;
        float Share;
        cVec3 Opposite;
        bool Direct;
        const char *Why;
    } Rows[] = {
        {{0.5f, 3, 0}, 0.5f, {0.5f, 3, 0}, false, "on the plane: half each, its own mirror"},
        {{1.5f, 0, 1}, 1.0f, {-0.5f, 0, 1}, true, "one radius on the direct side"},
        {{-0.5f, 0, 0}, 0.0f, {1.5f, 0, 0}, false, "one radius on the mirrored side"},
        {{1.0f, 0, 0}, 0.75f, {0.0f, 0, 0}, true, "half a radius in"},
        {{4.0f, 0, 0}, 1.0f, {-3.0f, 0, 0}, true, "beyond the band: clamped"},
    };
    for (const Row &r : Rows) {
        EXPECT_FLOAT_EQ(SculptPool::GetDegreeWhereIsPoint(r.p), r.Share) << r.Why;
        ExpectNear(SculptPool::GetOppositePoint2(r.p), r.Opposite, 1e-6f, r.Why);
        EXPECT_EQ(SculptPool::IsOnDirectSide(r.p), r.Direct) << r.Why;
    }
    GeneralPen::SymmetryMask = 0;
    EXPECT_EQ(SculptPool::GetDegreeWhereIsPoint(cVec3(-0.5f, 0, 0)), 1.0f) << "no symmetry: all direct";
    EXPECT_TRUE(SculptPool::IsOnDirectSide(cVec3(-0.5f, 0, 0)));
}

// A quad and a triangle on its right side: the pool walks the triangle by its three corners
// (its list has four entries, one short of a quad's).
TEST_F(SculptPoolLife, TrianglesAndQuadsEnterAndGetTheirNormals) {
    const cVec3 P[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0.5f, 0}};
    for (const cVec3 &p : P) {
        const unsigned v = unsigned(PMS.AddVertexPos(p));
        PMS.AddVertexN(cVec3(0, 0, 1));
        meshbuild::Corner(PMS, v, p.x, p.y);
    }
    meshbuild::Face(PMS, {0, 1, 2, 3});
    meshbuild::Face(PMS, {1, 4, 2});
    Carcass();
    FreezeGrids(0.0f);
    Pool.Enter();
    std::set<unsigned> Tip;
    hash_context c;
    Pool.VertNeighbours.start_scan(4, c);
    while (const unsigned *n = Pool.VertNeighbours.next(c)) {
        Tip.insert(*n);
    }
    EXPECT_EQ(Tip, (std::set<unsigned>{1, 2})) << "the triangle's tip meets its two corners";
    EXPECT_EQ(Pool.FaceEdgeBits[1], 1 << 3) << "the triangle's third edge is shared with the quad";
    for (int v = 0; v < 5; v++) {
        Pool.SelWeight[v] = 1.0f;
        PMS.Normals[v] = cVec3(0, 1, 0);
    }
    Pool.CreateSelLists();
    Pool.RecalcNormals();
    for (int v = 0; v < 5; v++) {
        ExpectNear(PMS.Normals[v], cVec3(0, 0, 1), 1e-4f, "vertex " + std::to_string(v));
    }
    ExpectNear(Pool.SelNormal, cVec3(0, 0, -1), 1e-6f, "the selection normal of the corner crosses");
}

TEST_F(SculptPoolLife, ClearDropsHandlersAndArraysButKeepsEdgeBits) {
    Grid(1);
    Pool.Enter();
    HandlerInfo h{};
    h.Radius = 1.0f;
    h.TopDist = new DynArray<float, 15>;
    h.TopDist->Add(0.0f, 4);
    Pool.Handlers.Add(h);
    Pool.ActiveHandler = 0;
    Pool.ActiveHandlers.Add(0);
    Pool.Clear();
    EXPECT_EQ(Pool.Handlers.Count(), 0);
    EXPECT_EQ(Pool.ActiveHandler, -1);
    EXPECT_EQ(Pool.ActiveHandlers.Count(), 0);
    EXPECT_EQ(Pool.SelWeight.Count(), 0);
    EXPECT_EQ(Pool.DragStartPos.Count(), 0);
    EXPECT_EQ(Pool.VertNeighbours.elem_count(), 0);
    EXPECT_EQ(Pool.FaceEdgeBits.Count(), 1);
}

TEST(SculptRandom, RnvStaysWithinItsRangeInSteps) {
    comms::cMath::Randomize(5);
    for (int i = 0; i < 2000; i++) {
        const float r = rnv(2.0f);
        ASSERT_LE(std::fabs(r), 2.0f);
        const float Steps = r / (2.0f / 16384.0f);
        ASSERT_EQ(Steps, std::round(Steps));
    }
}

// A pentagon and a hexagon take the pass's own reading of long corner lists.
TEST_F(SculptPoolLife, LongCornerListsGetTheirNormalsToo) {
    for (int Sides : {5, 6}) {
        Rest();
        for (int c = 0; c < Sides; c++) {
            const float a = 6.2831853f * float(c) / float(Sides);
            const unsigned v = unsigned(PMS.AddVertexPos(cVec3(std::cos(a), std::sin(a), 0)));
            PMS.AddVertexN(cVec3(1, 0, 0));
            meshbuild::Corner(PMS, v, 0, 0);
        }
        meshbuild::Face(PMS, Sides == 5 ? std::initializer_list<unsigned>{0, 1, 2, 3, 4}
                                        : std::initializer_list<unsigned>{0, 1, 2, 3, 4, 5});
        Pool.Enter();
        for (int v = 0; v < Sides; v++) {
            Pool.SelWeight[v] = 1.0f;
            PMS.Normals[v] = cVec3(1, 0, 0);
        }
        Pool.CreateSelLists();
        Pool.RecalcNormals();
        for (int v = 0; v < Sides; v++) {
            ExpectNear(PMS.Normals[v], cVec3(0, 0, 1), 1e-4f, std::to_string(Sides) + " sides, vertex " + std::to_string(v));
        }
        ExpectNear(Pool.SelNormal, cVec3(0, 0, -1), 1e-6f, std::to_string(Sides) + " sides");
    }
}

// Backups of more vertices than the tables' starting buckets hold in short chains.
TEST_F(SculptPoolLife, LargeUndoStepsKeepEveryVertexOnce) {
    Grid(100);
    Pool.Enter();
    const int n = PMS.Positions.Count();
    for (int Pass = 0; Pass < 2; Pass++) {
        for (int v = 0; v < n; v++) {
            Pool.AddVeretexToUndo(v);
            Pool.AddSelToUndo(v);
            PMS.Positions[v].Pos.z = float(Pass + 1);
        }
    }
    ASSERT_EQ(Pool.PosBackup.elem_count(), n);
    ASSERT_EQ(Pool.WeightBackup.elem_count(), n);
    for (int v = 0; v < n; v += 97) {
        const cVec3 *p = Pool.PosBackup.get(unsigned(v));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->z, 0.0f) << "the position before the step, vertex " << v;
    }
    const int Before = UndoMaster::UndoLevel;
    Pool.TryUndo();
    EXPECT_EQ(UndoMaster::UndoLevel, Before + 1);
    EXPECT_EQ(NewestStep(), BinTag("VERT"));
}
