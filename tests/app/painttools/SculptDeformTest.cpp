// The sculpt pool's transforms and brush steps on small grids: weights, freeze and the mirror
// blend on the transforms, rotation against Eigen's quaternion, and the normals and positions
// the brush steps leave.
#include "app/painttools/SculptPoolFaces.h"
#include "tests/app/painttools/SculptFixture.h"

#include <Eigen/Geometry>

#include <cmath>
#include <string>
#include <vector>

using namespace sculpttest;

namespace {

// Drives the pool in two ways: drags go through selection weights and a drag start, brush steps
// through the static lists that a stroke would otherwise fill.
class SculptDeform : public SculptFixture {
protected:
    // Selects every vertex with weight w and takes the drag start.
    void SelectAll(float w) {
        // The order matters: the selection lists are made from the weights, and the drag start is
        // taken once the selection stands. Transforms are then measured from DragStartPos.
        for (int v = 0; v < Pool.SelWeight.Count(); v++) {
            Pool.SelWeight[v] = w;
        }
        Pool.CreateSelLists();
        Pool.StartDrag();
    }
    // The stroke engine's lists for a brush over the four faces around vertex (i, j) of a
    // grid of n quads: that vertex and its four neighbours inside.
    void BrushAround(int n, int i, int j) {
        // The lists are static and would otherwise still hold the brush of an earlier call or
        // test.
        SM::InsideVerts.Clear();
        SM::NearVerts.Clear();
        SM::NearFaces.Clear();
        // The vertex must lie inside the grid, with i and j from 1 to n - 1, or the neighbours and
        // faces named here do not exist.
        const int Inside[5][2] = {{i, j}, {i - 1, j}, {i + 1, j}, {i, j - 1}, {i, j + 1}};
        for (const auto &c : Inside) {
            const int v = At(n, c[0], c[1]);
            SM::InsideVerts.Add(unsigned(v));
            PickedVertInfo p{};
            p.VertIndex = unsigned(v);
            // On these grids a vertex and its normal share one index.
            p.NormalIndex = unsigned(v);
            // The picked position is in world units, so the mesh position is multiplied by the
            // model scale. It is taken once, and a later step with the same lists still sees the
            // old value.
            p.ScaledPos = PMS.Positions[v].Pos * PMS.ModelScale;
            // The brush normal is straight up whatever the mesh looks like, so a lift shows up
            // purely in z.
            p.VertNormal = cVec3(0, 0, 1);
            SM::NearVerts.Add(p);
        }
        // Faces are numbered row by row. For n = 4 and vertex (2, 2) these are faces 5, 6, 9 and
        // 10.
        for (int f : {(j - 1) * n + i - 1, (j - 1) * n + i, j * n + i - 1, j * n + i}) {
            SM::NearFaces.Add(f);
        }
    }
};

// Moves the point by its full weight along the normal, so the height gained reads directly as the
// weight the pool passed in.
float SculptLift(cVec3 &Pos, float &Weight, const cVec3 &N, PolyMesh *) {
    Pos += N * Weight;
    return 0;
}
// Leaves the position alone, so whatever a step with this kernel changes is the pool's own work,
// such as the normals.
float SculptStill(cVec3 &, float &, const cVec3 &, PolyMesh *) { return 0; }

} // namespace

// The share of the drag a vertex takes is its weight times its unfrozen part: 0.5 * 1 for vertex
// 1, 1 * 0 for vertex 2. The other five vertices keep weight 0 and are not selected.
TEST_F(SculptDeform, TranslationByWeightAndFreeze) {
    Grid(2);
    Pool.Enter();
    struct Row {
        int v;
        float w, u, Share;
        const char *Why;
    } Rows[] = {
        {0, 1.0f, 1.0f, 1.0f, "weight 1: exactly dv"},
        {1, 0.5f, 1.0f, 0.5f, "weight 0.5: half of it"},
        {2, 1.0f, 0.0f, 0.0f, "fully frozen: stays"},
        {3, 1.0f, 0.5f, 0.5f, "half frozen"},
    };
    for (const Row &r : Rows) {
        Pool.SelWeight[r.v] = r.w;
        Pool.Unfrozen[r.v] = r.u;
    }
    Pool.CreateSelLists();
    Pool.StartDrag();
    // A growing drag is measured from the drag start each time.
    for (const cVec3 &dv : {cVec3(0.5f, 0, 0), cVec3(1, -2, 3)}) {
        Pool.ApplyTranslation(cVec3::Zero, dv);
        for (const Row &r : Rows) {
            ExpectNear(PMS.Positions[r.v].Pos, Pool.DragStartPos[r.v] + dv * r.Share, 1e-6f, r.Why);
        }
    }
    EXPECT_EQ(PMS.Positions[4].Pos, Pool.DragStartPos[4]) << "unselected";
    // The fully frozen vertex is backed up too, because it is selected even though it does not
    // move.
    EXPECT_EQ(Pool.PosBackup.elem_count(), 4);
    // The same translation as a world matrix on a mesh scaled by 2 (dv = 3 world units).
    PMS.ModelScale = 2.0f;
    // Three world units are 1.5 in mesh units at scale 2, so vertex 1 with its half share rises by
    // 0.75. The result again replaces the earlier translation.
    Pool.ApplyTransform(comms::cMat4::Translation(cVec3(0, 0, 3)));
    for (const Row &r : Rows) {
        ExpectNear(PMS.Positions[r.v].Pos, Pool.DragStartPos[r.v] + cVec3(0, 0, 1.5f) * r.Share, 1e-5f, r.Why);
    }
}

TEST_F(SculptDeform, TransformsMirrorAcrossThePlaneWithABlendBand) {
    // Plane x = 2 of a 4 x 4 grid, band 0.5 wide: x = 0 and 4 beyond it, x = 2 on it.
    Grid(4);
    // The grid has a vertex column exactly on the plane, which the blended row of the table needs.
    Pool.Enter();
    SelectAll(1.0f);
    GeneralPen::SymmetryMask = 1;
    GeneralPen::SymmCenter = cVec3(2, 0, 0);
    // The pen radius sets the width of the blend band.
    GeneralPen::PenRadius = 0.5f;
    const cVec3 dv(1, 2, 3);
    Pool.ApplyTranslation(cVec3::Zero, dv);
    // On the plane both sides count equally: the mean of (1, 2, 3) and its mirror (-1, 2, 3) is
    // (0, 2, 3).
    struct Row {
        int i;
        cVec3 Move;
        const char *Why;
    } Rows[] = {
        {4, {1, 2, 3}, "direct side"},
        {0, {-1, 2, 3}, "mirror side: x negated"},
        {2, {0, 2, 3}, "on the plane: the mean of both"},
    };
    for (const Row &r : Rows) {
        const int v = At(4, r.i, 1);
        ExpectNear(PMS.Positions[v].Pos - Pool.DragStartPos[v], r.Move, 1e-6f, r.Why);
    }
    // A world matrix moving by dv: the same blend.
    Pool.ApplyTransform(comms::cMat4::Translation(dv));
    for (const Row &r : Rows) {
        // Row 3 is read here and row 1 above. The mirror depends only on x, so both rows expect
        // the same moves.
        const int v = At(4, r.i, 3);
        ExpectNear(PMS.Positions[v].Pos - Pool.DragStartPos[v], r.Move, 1e-5f, std::string(r.Why) + ", matrix");
    }
}

TEST_F(SculptDeform, ScalingAndTheDegenerateDrags) {
    Grid(2);
    Pool.Enter();
    SelectAll(1.0f);
    const cVec3 c(1, 1, 0); // the centre of the full selection
    ExpectNear(Pool.GetCenter(true), c, 1e-6f, "centre");
    const cVec3 a = c + cVec3(1, 0, 0);
    // The start is (2, 1, 0) and the end (1, 2, 0), both at distance 1 from the centre. Only the
    // distance counts for scaling, so the factor is 1 although the direction turned.
    Pool.ApplyScaleTransform(a, cVec3(-1, 1, 0));
    for (int v = 0; v < 9; v++) {
        ExpectNear(PMS.Positions[v].Pos, Pool.DragStartPos[v], 1e-6f, "the same distance: unchanged");
    }
    // The end is (3, 1, 0) at distance 2, so the factor is 2 and the vertex at (0, 0, 0) goes to
    // (-1, -1, 0).
    Pool.ApplyScaleTransform(a, cVec3(1, 0, 0));
    for (int v = 0; v < 9; v++) {
        ExpectNear(PMS.Positions[v].Pos, c + (Pool.DragStartPos[v] - c) * 2.0f, 1e-6f, "twice the distance");
    }
    // Degenerate drags put every vertex back to its drag-start position.
    struct Row {
        bool Rotate;
        cVec3 a, dv;
        const char *Why;
    } Rows[] = {
        {false, c, {1, 0, 0}, "scaling from a start on the centre"},
        {true, a, {1, 0, 0}, "rotating along the start direction"},
        {true, a, {-3, 0, 0}, "rotating through the centre to the opposite side"},
        {true, c, {1, 0, 0}, "rotating from a start on the centre"},
    };
    // A start on the centre has no distance to divide by and no direction to turn from. Parallel
    // or opposite directions have a zero cross product and so give no rotation axis: with dv = -3
    // the direction goes from (1, 0, 0) to (-2, 0, 0).
    for (const Row &r : Rows) {
        // Lifting everything by 5 first makes sure the degenerate call really restores the
        // positions; a call that did nothing would leave z at 5.
        Pool.ApplyTranslation(cVec3::Zero, cVec3(0, 0, 5));
        if (r.Rotate) {
            Pool.ApplyRotateTransform(r.a, r.dv);
        } else {
            Pool.ApplyScaleTransform(r.a, r.dv);
        }
        for (int v = 0; v < 9; v++) {
            ASSERT_EQ(PMS.Positions[v].Pos, Pool.DragStartPos[v]) << r.Why << ", vertex " << v;
        }
    }
}

// The expected rotation is the shortest turn from the direction of the drag's start to that of its
// end, both seen from the centre.
TEST_F(SculptDeform, RotationMatchesTheQuaternionOfTheTwoDirections) {
    meshbuild::HeightGrid(PMS, 8, 8, 4.0f, 0.7f);
    for (int v = 0; v < PMS.Positions.Count(); v++) {
        PMS.AddVertexN(cVec3(0, 0, 1));
    }
    PMS.ModelScale = 1.5f;
    Pool.Enter();
    SelectAll(1.0f);
    const float s = PMS.ModelScale;
    const cVec3 c = Pool.GetCenter(true);
    // The last drag is tiny, which tests that small angles keep their accuracy.
    struct Row {
        cVec3 a, dv;
    } Rows[] = {{{4, 1, 2}, {0.3f, 1.1f, -0.4f}}, {{-1, 5, 0.5f}, {2, 0, 1}}, {{3, 3, 3}, {-0.01f, 0.02f, 0}}};
    for (const Row &r : Rows) {
        Pool.ApplyRotateTransform(r.a, r.dv);
        // The start a is in world units, while dv and the centre are in mesh units and need the
        // scale of 1.5. Mixing them up would change the angle. The lengths of V1 and V2 do not
        // matter, only their directions.
        const cVec3 V1 = r.a - c * s, V2 = r.a + r.dv * s - c * s;
        const Eigen::Quaternionf q = Eigen::Quaternionf::FromTwoVectors(Eigen::Vector3f(V1.x, V1.y, V1.z),
                                                                        Eigen::Vector3f(V2.x, V2.y, V2.z));
        for (int v = 0; v < PMS.Positions.Count(); v++) {
            // The turn is applied about the centre in mesh units; a uniform scale does not alter
            // it.
            const cVec3 d = Pool.DragStartPos[v] - c;
            const Eigen::Vector3f e = q * Eigen::Vector3f(d.x, d.y, d.z);
            ExpectNear(PMS.Positions[v].Pos, c + cVec3(e.x(), e.y(), e.z()), 1e-5f, "vertex " + std::to_string(v));
        }
    }
}

TEST_F(SculptDeform, SelectionNormalsFollowThePositiveWeightsAndOneMirrorPlane) {
    Grid(2);
    Pool.Enter();
    // The odd value shows whether RecalcNormals writes the selection normals at all.
    Pool.SelNormal = Pool.SelNormalMirror = cVec3(1, 2, 3);
    SelectAll(-0.5f);
    Pool.RecalcNormals();
    EXPECT_EQ(Pool.SelNormal, cVec3(1, 2, 3)) << "all weights negative: kept";
    ExpectNear(PMS.Normals[4], cVec3(0, 0, 1), 1e-6f, "the corner normals are made anyway");
    // Tilted upward selection: the mirrored normal flips across the plane the pool mirrors by.
    for (int v = 0; v < 9; v++) {
        PMS.Positions[v].Pos.z = 0.5f * PMS.Positions[v].Pos.x + 0.25f * PMS.Positions[v].Pos.y;
    }
    // The selection is taken again because the weights turn positive and the drag should start
    // from the tilted positions.
    SelectAll(1.0f);
    // For z = 0.5x + 0.25y the upward normal is (-0.5, -0.25, 1) before normalising; this is its
    // negative.
    cVec3 n(0.5f, 0.25f, -1.0f); // minus the plane's upward normal, as the corner crosses sum
    n.Normalize();
    struct Row {
        int Mask;
        cVec3 Mul;
    } Rows[] = {{0, {1, 1, 1}}, {1, {-1, 1, 1}}, {3, {1, -1, 1}}, {7, {1, 1, -1}}};
    // With several bits set only one axis is negated: mask 3 flips y and not x, mask 7 flips z
    // alone.
    for (const Row &r : Rows) {
        GeneralPen::SymmetryMask = r.Mask;
        Pool.RecalcNormals();
        ExpectNear(Pool.SelNormal, n, 1e-5f, "mask " + std::to_string(r.Mask));
        ExpectNear(Pool.SelNormalMirror, cVec3(n.x * r.Mul.x, n.y * r.Mul.y, n.z * r.Mul.z), 1e-5f,
                   "mirrored, mask " + std::to_string(r.Mask));
    }
}

TEST_F(SculptDeform, SculptStepMovesByFreezeAndRemakesNormals) {
    Grid(4);
    Pool.Enter();
    for (int v = 0; v < PMS.Normals.Count(); v++) {
        // A wrong normal on purpose: one the step remakes turns to (0, 0, 1), and one it leaves
        // alone stays recognisable.
        PMS.Normals[v] = cVec3(0, 1, 0);
    }
    BrushAround(4, 2, 2);
    Pool.Unfrozen[At(4, 1, 2)] = 0.5f;
    Pool.ApplySculptModification(SculptStill, 0.0f);
    for (int v = 0; v < PMS.Positions.Count(); v++) {
        // No drag has moved the mesh yet, so the drag-start positions are still the current ones.
        ASSERT_EQ(PMS.Positions[v].Pos, Pool.DragStartPos[v]) << "a kernel that does not move";
        ASSERT_EQ(PMS.Positions[v].Mark, 0) << "changed flags cleared";
    }
    for (int i = 1; i <= 3; i++) {
        ExpectNear(PMS.Normals[At(4, i, 2)], cVec3(0, 0, 1), 1e-6f, "inside: from the faces");
    }
    // Vertex (0, 0) belongs to none of the four brush faces, so its normal must not be touched.
    EXPECT_EQ(PMS.Normals[At(4, 0, 0)], cVec3(0, 1, 0)) << "outside the brush";
    // Four faces were near the brush and five vertices inside it, and each is recorded once.
    EXPECT_EQ(Pool.StrokeFaces.elem_count(), 4);
    EXPECT_EQ(Pool.PosBackup.elem_count(), 5);
    EXPECT_EQ(SM::Backup.elem_count(), 5) << "the stroke's first normals kept";

    // The same lists serve a second step, this time with a kernel that moves.
    Pool.ApplySculptModification(SculptLift, 0.0f);
    EXPECT_FLOAT_EQ(PMS.Positions[At(4, 2, 2)].Pos.z, 1.0f) << "along the brush normal";
    EXPECT_FLOAT_EQ(PMS.Positions[At(4, 1, 2)].Pos.z, 0.5f) << "half frozen: half way";
    // Vertex (1, 1) is a corner of a brush face but is not in the inside list, and only that list
    // is moved.
    EXPECT_EQ(PMS.Positions[At(4, 1, 1)].Pos.z, 0.0f) << "not inside";
    ExpectNear(GL_N, cVec3(0, 0, 1), 1e-6f, "the pen frame is the stroke's");
}

TEST_F(SculptDeform, SmoothingStepTowardsTheEdgeNeighbours) {
    Grid(4);
    Pool.Enter();
    // The bump is raised after Enter, so DragStartPos still holds z = 0 for it. The comparison
    // below therefore names its position outright.
    PMS.Positions[At(4, 2, 2)].Pos.z = 1.0f;
    BrushAround(4, 2, 2);
    Pool.ApplySmooth(nullptr, 0.0f);
    EXPECT_EQ(PMS.Positions[At(4, 2, 2)].Pos.z, 1.0f) << "strength 0 moves nothing";
    for (int v = 0; v < PMS.Positions.Count(); v++) {
        ASSERT_EQ(PMS.Positions[v].Pos, v == At(4, 2, 2) ? cVec3(2, 2, 1) : Pool.DragStartPos[v]);
    }
    Pool.ApplySmooth(nullptr, 1.0f);
    // Targets from the positions before the step: the bump's neighbours are all flat, and each
    // neighbour has the bump as one of four edge neighbours (each counted in two faces).
    EXPECT_FLOAT_EQ(PMS.Positions[At(4, 2, 2)].Pos.z, 0.0f);
    // The neighbours' heights are 1, 0, 0 and 0, whose mean is 0.25. Had the bump already been
    // lowered in place, this would come out as 0.
    EXPECT_FLOAT_EQ(PMS.Positions[At(4, 1, 2)].Pos.z, 0.25f);
    EXPECT_FLOAT_EQ(PMS.Positions[At(4, 2, 3)].Pos.z, 0.25f);
    EXPECT_EQ(PMS.Positions[At(4, 1, 1)].Pos.z, 0.0f);
    // A frozen vertex keeps its place.
    Pool.Unfrozen[At(4, 1, 2)] = 0.0f;
    // Without the freeze this vertex would fall to 0, since its four neighbours are all at 0 by
    // now. The height 0.25 therefore shows that the freeze held.
    Pool.ApplySmooth(nullptr, 1.0f);
    EXPECT_FLOAT_EQ(PMS.Positions[At(4, 1, 2)].Pos.z, 0.25f);
}

namespace {

// What a drag and two brush steps leave on the mesh.
struct SculptOutcome {
    // Copies, because the next run clears the mesh and the pool.
    std::vector<cVec3> Pos, Normals;
    cVec3 SelNormal, SelNormalMirror;
    // How far the geometry stamp advanced during the drag alone.
    unsigned int Stamps = 0;
    int StrokeFaces = 0;
    // Stays true when no box is found at all, so it means something only if the mesh has cell
    // boxes; the test checks that separately.
    bool CellsMarked = true;
};

// Runs one fixed sequence of edits on the same mesh with and without the held corner lists, so
// that both results can be compared exactly.
class SculptPaths : public SculptDeform {
protected:
    // A bumpy 6 x 6 grid with a pentagon and a triangle beside it, their cells filed; every
    // cell box valid before the drag.
    void Build() {
        Grid(6);
        for (int v = 0; v < PMS.Positions.Count(); v++) {
            // The heights follow from the vertex number and run from -0.2 to 0.2 in steps of 0.1,
            // so each run builds the same bumps: vertex 1 gets 0, vertex 3 gets -0.1.
            PMS.Positions[v].Pos.z = 0.1f * float((v * 7) % 5) - 0.2f;
        }
        const float Ring[5][2] = {{8, 1}, {9.5f, 2}, {9, 3.5f}, {7, 3.5f}, {6.5f, 2}};
        std::vector<unsigned> c;
        for (const auto &p : Ring) {
            const unsigned v = unsigned(PMS.AddVertexPos(cVec3(p[0], p[1], 0.3f * p[0] - 2.0f)));
            PMS.AddVertexN(cVec3(0, 0, 1));
            c.push_back(meshbuild::Corner(PMS, v, 0, 0));
        }
        meshbuild::Face(PMS, {c[0], c[1], c[2], c[3], c[4]});
        // The triangle shares an edge with the pentagon and a vertex position with the grid, which
        // ties the pentagon to the rest of the mesh.
        meshbuild::Face(PMS, {c[0], c[4], meshbuild::Corner(PMS, unsigned(At(6, 6, 1)), 0, 0)});
        Carcass();
        PMS.PutFacesInCells();
        for (int i = 0; i < PMS.CellBoxes.elem_count(); i++) {
            // With every box valid at the start, a box found invalid later must have been marked
            // by the edit.
            PMS.CellBoxes.elem(i)->Valid = 1;
        }
    }
    SculptOutcome Run(bool HeldLists) {
        Rest();
        Build();
        Pool.Enter();
        if (!HeldLists) {
            // Enter makes the lists, so they can be dropped only after it; the pool then has to
            // use the mesh's own table.
            sculptfaces::DropLists();
        }
        for (int v = 0; v < Pool.SelWeight.Count(); v++) {
            // Mixes unselected, negative and positive weights. The test for 5 comes first, so
            // vertex 35 gets 0 and not -0.5; vertex 7 gets -0.5, and vertex 6 gets 0.3 + 0.2 =
            // 0.5.
            Pool.SelWeight[v] = v % 5 == 0 ? 0.0f : v % 7 == 0 ? -0.5f : 0.3f + 0.1f * float(v % 4);
        }
        Pool.CreateSelLists();
        Pool.StartDrag();
        SculptOutcome o;
        // Taken right before the transform, so the changes made by building and entering do not
        // count.
        const unsigned int Stamp = PolyMesh::GeoStamp;
        comms::cMat4 M = comms::cMat4::Rotation(cVec3::Normalize(cVec3(1, 2, 3)), 17.0f);
        M.m[3][0] = 0.5f;
        Pool.ApplyTransform(M);
        o.Stamps = PolyMesh::GeoStamp - Stamp;
        EXPECT_EQ(int(o.Stamps), Pool.SelFaces.Count()) << "one geometry change for each selected face";
        for (int i = 0; i < Pool.SelFaces.Count(); i++) {
            const FaceInfo &F = PMS.Faces[int(Pool.SelFaces[i])];
            hash_context h;
            // Boxes are found by the face's three cell numbers, and the loop checks each one
            // stored under that key.
            PMS.CellBoxes.start_scan(tri_DWORD{uint32_t(F.Cell[0]), uint32_t(F.Cell[1]), uint32_t(F.Cell[2])}, h);
            while (ValidAABB *b = PMS.CellBoxes.next(h)) {
                o.CellsMarked = o.CellsMarked && b->Valid == 0;
            }
        }
        // The brush steps come after the stamps and cells are read, so those describe only the
        // drag.
        BrushAround(6, 3, 3);
        Pool.ApplySmooth(nullptr, 0.7f);
        Pool.ApplySculptModification(SculptLift, 0);
        for (int v = 0; v < PMS.Positions.Count(); v++) {
            o.Pos.push_back(PMS.Positions[v].Pos);
        }
        for (int n = 0; n < PMS.Normals.Count(); n++) {
            o.Normals.push_back(PMS.Normals[n]);
        }
        o.SelNormal = Pool.SelNormal;
        o.SelNormalMirror = Pool.SelNormalMirror;
        o.StrokeFaces = Pool.StrokeFaces.elem_count();
        return o;
    }
};

// The corner lists the pool holds from Enter give what the mesh's table gives, faces of five
// corners included, and every selected face's cell is marked changed.
TEST_F(SculptPaths, HeldCornerListsLeaveWhatTheTableLeaves) {
    // The mirror plane runs through the middle column of the grid, so the blended transform and
    // the mirrored selection normal are compared too.
    GeneralPen::SymmetryMask = 1;
    GeneralPen::SymmCenter = cVec3(3, 0, 0);
    // The held run comes first, so from here on the mesh and pool are those the table run left.
    const SculptOutcome Held = Run(true), Table = Run(false);
    ASSERT_GT(PMS.CellBoxes.elem_count(), 0);
    EXPECT_TRUE(Held.CellsMarked);
    EXPECT_TRUE(Table.CellsMarked);
    EXPECT_EQ(Held.Stamps, Table.Stamps);
    EXPECT_EQ(Held.StrokeFaces, Table.StrokeFaces);
    ASSERT_EQ(Held.Pos.size(), Table.Pos.size());
    for (size_t v = 0; v < Held.Pos.size(); v++) {
        // The comparison is exact: both paths should read the same corners in the same order, so
        // even rounding must agree.
        ASSERT_EQ(Held.Pos[v], Table.Pos[v]) << v;
    }
    for (size_t n = 0; n < Held.Normals.size(); n++) {
        ASSERT_EQ(Held.Normals[n], Table.Normals[n]) << n;
    }
    EXPECT_EQ(Held.SelNormal, Table.SelNormal);
    EXPECT_EQ(Held.SelNormalMirror, Table.SelNormalMirror);
    EXPECT_NE(Held.Pos[size_t(At(6, 3, 3))], Pool.DragStartPos[At(6, 3, 3)]) << "the steps moved the mesh";
}

TEST_F(SculptPaths, HeldListsStopAnsweringOnceTheMeshChanges) {
    Grid(2);
    Pool.Enter();
    const unsigned int *c = nullptr;
    // The return value is the number of corners, with c set to the list, or -1 when the held lists
    // cannot answer.
    ASSERT_EQ(sculptfaces::ListedCorners(PMS, 3, c), 4);
    // Face 3 is the last quad of the 2 x 2 grid, and its third corner is the grid's far vertex (2,
    // 2).
    EXPECT_EQ(PMS.Corners[int(c[2])].PosIndex, unsigned(At(2, 2, 2)));
    EXPECT_EQ(sculptfaces::ListedCorners(PMS, 4, c), -1) << "no such face";
    // One added face makes the lists stale for the whole mesh, even for face 0, which did not
    // change.
    meshbuild::Face(PMS, {0, 1, 4});
    EXPECT_EQ(sculptfaces::ListedCorners(PMS, 0, c), -1) << "a face more";
    Pool.Enter();
    // Entering again lists the new face as well, with the three corners of a triangle.
    EXPECT_EQ(sculptfaces::ListedCorners(PMS, 4, c), 3);
    Pool.Clear();
    EXPECT_EQ(sculptfaces::ListedCorners(PMS, 0, c), -1) << "dropped with the pool's arrays";
}

} // namespace
