// Cloth simulation: constraints of polygons, falling, resting, friction, holding, the
// constraint pass, the pick, reset and the preview rebuild, and determinism and rest of a large drape.
#include "tests/app/MC/MCTestField.h"
#include "tests/app/MC/RayTestScene.h"
#include "tests/app/MC/VoxelTestUtil.h"
#include "app/MC/voxel/Cloth.h"
#include "app/MC/voxel/CubeStepper.h"
#include "app/MC/voxel/MergeDrivers.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelExport.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/Mesh.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "excomms/cMeshConatainer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

using comms::cList;
using comms::cMat4;
using comms::cMeshConatainer;
using comms::cVec3;

namespace {

// A polygon is a header record holding the corner count, followed by one record per corner whose
// first and third components both carry the vertex index. A quad therefore takes five records in
// Polys, and a reader must step by count + 1 to reach the next polygon.
void AddPoly(cMeshConatainer &m, std::initializer_list<int> Corners) {
    m.Polys.Add(comms::cVec<int, 3>{{int(Corners.size()), 0, 0}});
    for (int c : Corners) {
        m.Polys.Add(comms::cVec<int, 3>{{c, 0, c}});
    }
}

// An Nx x Nz grid of quads in the plane y = Y, Step apart, starting at (X0, Y, Z0); normals up.
void MakeGrid(cMeshConatainer &m, int Nx, int Nz, float Step, cVec3 Origin) {
    // Vertices are stored with x running fastest, so vertex (i, j) has index j * Nx + i. The tests
    // name vertices by that number: index 5 of a 4 x 4 grid is i = 1, j = 1.
    for (int j = 0; j < Nz; j++) {
        for (int i = 0; i < Nx; i++) {
            m.Positions.Add(Origin + cVec3(float(i) * Step, 0, float(j) * Step));
        }
    }
    // A grid with one row or one column gets vertices and no polygons, which the drag test uses
    // with its 5 x 1 row.
    for (int j = 0; j + 1 < Nz; j++) {
        for (int i = 0; i + 1 < Nx; i++) {
            const int a = j * Nx + i;
            // The corner order runs along +z first and then along +x. The cross product z x x is
            // +y, so this winding is what makes the normals point up; reversing it would swap the
            // upward and downward friction cases.
            AddPoly(m, {a, a + Nx, a + Nx + 1, a + 1});
        }
    }
    m.CalcNormals();
}

// Sets the tool's cloth settings and the visible list, and restores them afterwards.
struct ClothScene {
    // These member initialisers copy the globals before the constructor body runs, and the
    // destructor writes them back. A setting changed by a test but not kept here would leak into
    // the next test.
    float Gravity = VoxelSculptTool::ClothGravity, Friction = VoxelSculptTool::ClothFriction;
    bool Infinite = VoxelSculptTool::InfiniteFriction;
    VolumeObject *Cur = CurVObj;
    cMeshConatainer *Raw = VoxelSculptTool::CurrRawMesh;
    cVec3 Square = VoxelSculptTool::MeshSquare;
    // Static so that the processor-count hook, a lambda without captures, can read it. The hook
    // reads it at the time of the call, so a test may set it after the scene is built.
    static int Threads;
    bool Listed = false;
    ClothScene() {
        // The surface search needs an object in the layer list.
        SetupRandPoss();
        // Remembers whether the list was empty, so that the destructor deletes the layer added
        // here and leaves a list that was already filled alone.
        Listed = CurVTree->Count() == 0;
        if (Listed) {
            CurVTree->Add(new VolumeObject);
        }
        InstallClothCommands();
        cVoxel_Services::NumProcessors = [] { return Threads; };
        VORenderQueue::LastVisTree.Clear();
        mccs.Mesh = nullptr;
        mccs.InitialPositions.Clear();
        mccs.RecordedMesh = nullptr;
        mccs.Paused = false;
        mccs.Dragging = false;
        CentreCube(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0));
    }
    // The voxel tool's placement cube at C with axes U, V and U x V.
    static void CentreCube(cVec3 C, cVec3 U, cVec3 V) {
        // Sizes are passed back as they are; this changes centre and axes. The third axis is
        // derived as U x V, so U and V should be perpendicular unit vectors: (s, s, 0) and (-s, s,
        // 0) with s = sqrt(0.5) give (0, 0, 1).
        CubePlacer &p = m_VoxelSculptTool.CHandler.Placer;
        p.SetParams(C, U, V, cVec3::Cross(U, V), p.Size[0], p.Size[1], p.Size[2]);
    }
    // Tests declare their meshes and volumes after the scene, so those locals are destroyed before
    // this runs. CurrRawMesh and mccs.Mesh are therefore overwritten here without being followed.
    ~ClothScene() {
        if (Listed) {
            CurVTree->DeleteAll();
        }
        cVoxelExport_Services::ResetAll();
        VoxelSculptTool::ClothGravity = Gravity;
        VoxelSculptTool::ClothFriction = Friction;
        VoxelSculptTool::InfiniteFriction = Infinite;
        CurVObj = Cur;
        VoxelSculptTool::CurrRawMesh = Raw;
        VoxelSculptTool::MeshSquare = Square;
        CentreCube(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0));
        VORenderQueue::LastVisTree.Clear();
        cVoxel_Services::ResetAll();
        cVoxelCloth_Services::ResetAll();
        mccs.Mesh = nullptr;
        mccs.InitialPositions.Clear();
        mccs.RecordedMesh = nullptr;
        // Back to one thread, because the thread test leaves its last value, 32, behind.
        Threads = 1;
    }
};
int ClothScene::Threads = 1;

} // namespace

TEST(Cloth, ConstraintsOfPolygons) {
    struct Case {
        const char *Name;
        std::vector<std::vector<int>> Polys;
        int Expected;
    };
    // The expected numbers count distinct vertex pairs. Two quads give 6 + 6 pairs, but 2-3 occurs
    // in both (as 2, 3 and as 3, 2) and counts once, leaving 11; two triangles sharing 0-2 give 3
    // + 3 - 1 = 5.
    const Case Cases[] = {
        {"quad: four edges and two diagonals", {{0, 1, 2, 3}}, 6},
        {"triangle: three edges", {{0, 1, 2}}, 3},
        {"two triangles share one edge", {{0, 1, 2}, {0, 2, 3}}, 5},
        {"two quads share one edge", {{0, 1, 2, 3}, {3, 2, 4, 5}}, 11},
        {"a segment has none", {{0, 1}}, 0},
        {"corner out of range: skipped", {{0, 1, 99}}, 0},
    };
    ClothScene Scene;
    for (const Case &c : Cases) {
        cMeshConatainer m;
        // Six distinct points in two rows of three, so no pair has zero length, and index 99 lies
        // well outside the vertex list.
        for (int i = 0; i < 6; i++) {
            m.Positions.Add(cVec3(float(i % 3), 0, float(i / 3)));
        }
        for (const auto &p : c.Polys) {
            m.Polys.Add(comms::cVec<int, 3>{{int(p.size()), 0, 0}});
            for (int k : p) {
                m.Polys.Add(comms::cVec<int, 3>{{k, 0, 0}});
            }
        }
        ClothSimStruct Sim;
        VolumeObject o;
        o.InitClothSimoulation(&Sim, &m);
        EXPECT_EQ(Sim.Constraints.Count(), c.Expected) << c.Name;
        for (int i = 0; i < Sim.Constraints.Count(); i++) {
            // A is the smaller index whichever way round a polygon lists the edge, which gives a
            // shared edge a single form.
            EXPECT_LT(Sim.Constraints[i].A, Sim.Constraints[i].B) << c.Name;
        }
        // The state list has one entry per vertex, even in the cases that yield no constraint.
        EXPECT_EQ(Sim.VertState.Count(), 6) << c.Name;
        // No colour holds two constraints on one vertex.
        for (int k = 0; k + 1 < Sim.ColourStart.Count(); k++) {
            std::vector<int> Seen(6, 0);
            for (int i = Sim.ColourStart[k]; i < Sim.ColourStart[k + 1]; i++) {
                // The post-increment compares the count before this use, so a vertex met a second
                // time within a colour fails. Constraints of one colour thus touch disjoint
                // vertices, and their order within the colour cannot affect the result.
                EXPECT_EQ(Seen[Sim.Constraints[i].A]++, 0) << c.Name;
                EXPECT_EQ(Seen[Sim.Constraints[i].B]++, 0) << c.Name;
            }
        }
    }
}

TEST(Cloth, AFreeVertexFallsAQuarterOfGravityPerStep) {
    ClothScene Scene;
    VoxelSculptTool::ClothGravity = 2.0f;
    cMeshConatainer m;
    // No volume is shown here, so nothing stops the fall. All vertices drop by the same amount,
    // edge lengths stay at rest length, and the constraints have nothing to correct.
    MakeGrid(m, 3, 3, 1.0f, cVec3(100, 50, 100));
    VolumeObject o;
    ClothSimStruct Sim;
    o.InitClothSimoulation(&Sim, &m);
    o.ApplyGravityToMesh(&Sim);
    for (int i = 0; i < m.Positions.Count(); i++) {
        // With gravity 2 the expected height after one step is 50 - 0.25 x 2 = 49.5.
        EXPECT_NEAR(m.Positions[i].y, 50.0f - 0.25f * 2.0f, 1e-4f) << i;
        // The step moves m.Positions in place, so the start has to be read from the copy the
        // simulation took when it was initialised.
        EXPECT_NEAR(m.Positions[i].x, Sim.InitialPositions[i].x, 1e-4f) << i;
    }
    // Paused, a step moves nothing.
    Sim.Paused = true;
    const cVec3 Before = m.Positions[4];
    o.ApplyGravityToMesh(&Sim);
    EXPECT_EQ(m.Positions[4], Before);
}

TEST(Cloth, AVertexInTheDensityBandRests) {
    ClothScene Scene;
    VolumeObject o;
    // A uniform field over -8 to 24 on all axes encloses the cloth, which spans 8 to 9, so the
    // vertices see the same density all round.
    FillField(o, -8, 24, [](int, int, int) { return uint16_t(24000); });
    ShowObjects({&o});
    CurVObj = &o;
    cMeshConatainer m;
    MakeGrid(m, 2, 2, 1.0f, cVec3(8, 8, 8));
    ClothSimStruct Sim;
    o.InitClothSimoulation(&Sim, &m);
    const cVec3 Before = m.Positions[0];
    // Calls the vertex step alone over the whole vertex range, without the constraint pass, so an
    // unmoved vertex cannot be the result of constraints pulling it back.
    ApplyClothDynamics(&Sim, m.Positions, &m, 0, m.Positions.Count());
    EXPECT_EQ(m.Positions[0], Before);
    // State 0 is the free state: the vertex stays where it is because of the density, not because
    // friction has marked it stuck (1) or held (2).
    EXPECT_EQ(Sim.VertState[0], 0);
}

TEST(Cloth, FrictionAndHolding) {
    struct Case {
        const char *Name;
        float Friction;
        bool Infinite;
        bool FacingDown;
        int State;
    };
    const Case Cases[] = {
        {"friction 0 sticks nothing", 0.0f, false, false, 0},
        {"friction 1 sticks an upward contact", 1.0f, false, false, 1},
        {"friction 1 leaves a downward contact", 1.0f, false, true, 0},
        {"infinite friction holds", 0.0f, true, false, 2},
        {"infinite friction holds facing down", 1.0f, true, true, 2},
    };
    for (const Case &c : Cases) {
        // A scene per case, so the friction settings of one row are put back before the next
        // begins.
        ClothScene Scene;
        VoxelSculptTool::ClothFriction = c.Friction;
        VoxelSculptTool::InfiniteFriction = c.Infinite;
        VolumeObject o;
        const cVec3 C(16, 16, 16);
        WriteBall(o, C, 12.0f);
        FinishShape(o);
        // The ball must be both shown and current before the cloth step runs, as it is the
        // material the vertices collide with.
        ShowObjects({&o});
        CurVObj = &o;
        cMeshConatainer m;
        // The cloth starts 10 from the centre of a ball of radius 12, that is 2 units inside the
        // material, at y = 26 on top or y = 6 underneath.
        const float y = c.FacingDown ? 16 - 10.0f : 16 + 10.0f;
        // Vertex 0 sits exactly above or below the ball's centre, so its contact direction is
        // vertical; it is the vertex checked below.
        MakeGrid(m, 2, 2, 0.5f, cVec3(16, y, 16));
        if (c.FacingDown) {
            // Inverting the polygons turns the cloth to face down, and the normals have to be
            // calculated again to follow the new winding.
            m.InvertRaw();
            m.CalcNormals();
        }
        // Guards the setup: with a normal of the wrong sign the row would pass or fail for a
        // reason other than the one it names.
        ASSERT_EQ(m.Normals[0].y > 0, !c.FacingDown) << c.Name;
        ClothSimStruct Sim;
        o.InitClothSimoulation(&Sim, &m);
        ApplyClothDynamics(&Sim, m.Positions, &m, 0, m.Positions.Count());
        // The rows show that infinite friction takes precedence over the friction value and
        // ignores the facing, while ordinary friction sticks an upward contact only.
        EXPECT_EQ(Sim.VertState[0], c.State) << c.Name;
        // Pushed out of the material: one unit outside the surface along its normal.
        EXPECT_NEAR((m.Positions[0] - C).Length(), 13.0f, 0.6f) << c.Name;
    }
}

TEST(Cloth, TheConstraintPass) {
    struct Case {
        const char *Name;
        float Stretch; // the second end's distance over the rest length
        char StateA, StateB;
        float MoveA, MoveB; // along x
    };
    // In the free case the ends go from 0 and 2 to about 0.476 and 1.524, so one pass shortens the
    // span to about 1.048 and does not reach the rest length of 1. With one end stuck, the free
    // end still moves by its own 0.476 and does not take over the other's share.
    const Case Cases[] = {
        {"at rest", 1.0f, 0, 0, 0.0f, 0.0f},
        {"both ends stuck", 2.0f, 1, 1, 0.0f, 0.0f},
        {"both held", 2.0f, 2, 2, 0.0f, 0.0f},
        // k = (2 - 1) x 0.5 / 2.1: each free end moves that fraction of the span.
        {"both free", 2.0f, 0, 0, 2.0f * 0.5f / 2.1f, -2.0f * 0.5f / 2.1f},
        {"one stuck", 2.0f, 1, 0, 0.0f, -2.0f * 0.5f / 2.1f},
    };
    for (const Case &c : Cases) {
        ClothSimStruct Sim;
        // The values are the rest length and the two vertex indices. Nothing else of the
        // simulation is filled in, and the mesh is passed as null, because the pass is tested on
        // constraints, states and positions alone.
        Sim.Constraints.Add(ClothConstraint{1.0f, 0, 1});
        Sim.VertState.Add(c.StateA);
        Sim.VertState.Add(c.StateB);
        cList<cVec3> P;
        P.Add(cVec3(0, 0, 0));
        P.Add(cVec3(c.Stretch, 0, 0));
        ApplyClothConstraints(&Sim, P, nullptr, 0, 1);
        EXPECT_NEAR(P[0].x, c.MoveA, 2e-3f) << c.Name;
        EXPECT_NEAR(P[1].x, c.Stretch + c.MoveB, 2e-3f) << c.Name;
        // The correction runs along the line between the ends, so a constraint lying on x must
        // leave y exactly zero.
        EXPECT_EQ(P[0].y, 0.0f) << c.Name;
    }
}

TEST(Cloth, PickClothHitsInsideAndMissesOnAnEdge) {
    ClothScene Scene;
    cMeshConatainer m;
    m.Positions.Add(cVec3(0, 0, 0));
    m.Positions.Add(cVec3(4, 0, 0));
    m.Positions.Add(cVec3(4, 4, 0));
    m.Positions.Add(cVec3(0, 4, 0));
    // The square is split along the diagonal from corner 0 to corner 2, which is why (2, 2) counts
    // as an edge although it is the middle of the quad.
    AddPoly(m, {0, 1, 2, 3});
    AddPoly(m, {0, 1}); // ignored
    // Static because the hook's lambda has no captures; the loop changes it to aim the ray of the
    // next case.
    static cVec3 RayAt;
    cVoxelCloth_Services::PickRay = [](cVec3 &O, cVec3 &D) {
        // The ray starts 10 above the square's plane and runs straight down z, so the expected hit
        // point is At itself.
        O = RayAt + cVec3(0, 0, 10);
        D = cVec3(0, 0, -1);
        return true;
    };
    struct Case {
        cVec3 At;
        bool Hit;
    };
    // (3, 1) and (1, 3) lie in the two different triangles, so both halves are tried. (4, 2) and
    // (2, 0) lie on the outline and (5, 2) lies outside; a point exactly on an edge belongs to
    // neither side.
    const Case Cases[] = {
        {cVec3(3, 1, 0), true},  {cVec3(1, 3, 0), true},   {cVec3(2, 2, 0), false}, // on the diagonal
        {cVec3(4, 2, 0), false}, {cVec3(2, 0, 0), false}, {cVec3(5, 2, 0), false},
    };
    for (const Case &c : Cases) {
        RayAt = c.At;
        cVec3 P(0, 0, 0), N(0, 0, 0);
        EXPECT_EQ(VoxelSculptTool::PickCloth(P, N, &m), c.Hit) << c.At.x << "," << c.At.y;
        if (c.Hit) {
            EXPECT_NEAR((P - c.At).Length(), 0.0f, 1e-4f);
            // The size of N.z is checked and not its sign, so the test does not fix which way the
            // normal faces.
            EXPECT_NEAR(std::fabs(N.z), 1.0f, 1e-5f);
        }
    }
    // A hook that returns false means there is no ray, and the pick must then fail although the
    // mesh is still there.
    cVoxelCloth_Services::PickRay = [](cVec3 &, cVec3 &) { return false; };
    cVec3 P, N;
    EXPECT_FALSE(VoxelSculptTool::PickCloth(P, N, &m));
}

namespace {

// A pen shape whose weight is a step: full inside half the radius, a quarter outside.
struct StepShape : BasicPenShape {
    using BasicPenShape::GetWeight;
    // The first argument is the distance as a fraction of the pen radius, so the step at 0.5 falls
    // between the vertices at 1 / 2.5 = 0.4 and 2 / 2.5 = 0.8.
    float GetWeight(float x, float, float) override { return x < 0.5f ? 1.0f : 0.25f; }
};

} // namespace

TEST(Cloth, ADragStartsAtTheScenePickAndWeighsByTheCurrentPenShape) {
    ClothScene Scene;
    cMeshConatainer m;
    MakeGrid(m, 5, 1, 1.0f, cVec3(0, 0, 0)); // x = 0..4 on one row
    mccs.Mesh = &m;
    cVoxelCloth_Services::PenRadius = [] { return 2.5f; };
    // The scene does not save the last pick or the current pen shape, so the test keeps them
    // itself. Shape is a local, and the global pointer to it has to be put back before the test
    // ends.
    const SurfacePick KeptPick = PMS.LastPick;
    BasicPenShape *KeptShape = GeneralPen::CurrentShapePtr;
    StepShape Shape;
    GeneralPen::CurrentShapePtr = &Shape;

    PMS.LastPick.Hit = false;
    m_VoxelSculptTool.OnStartDragCloth();
    EXPECT_FALSE(mccs.Dragging) << "no valid pick, no drag";

    PMS.LastPick.Hit = true;
    PMS.LastPick.Point = cVec3(0, 0, 0);
    m_VoxelSculptTool.OnStartDragCloth();
    ASSERT_TRUE(mccs.Dragging);
    EXPECT_EQ(mccs.DragPoint, cVec3(0, 0, 0));
    // Distances 0, 1, 2 lie inside 2.5: weights 1, 1 (0.4 of the radius), 0.25 (0.8).
    ASSERT_EQ(mccs.DraggedVerts.Count(), 3);
    // Pairs of vertex index and weight, with 65535 as the full weight. A quarter is 16383.75,
    // which is cut down to 16383. Vertices 3 and 4 are beyond the radius and are absent.
    const int Want[3][2] = {{0, 65535}, {1, 65535}, {2, 16383}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(mccs.DraggedVerts[i][0], Want[i][0]);
        EXPECT_EQ(mccs.DraggedVerts[i][1], Want[i][1]);
    }
    GeneralPen::CurrentShapePtr = nullptr;
    mccs.Dragging = false;
    m_VoxelSculptTool.OnStartDragCloth();
    // Still three entries after a second start: the list is rebuilt and not appended to.
    ASSERT_EQ(mccs.DraggedVerts.Count(), 3);
    // The linear weight is 1 - 2 / 2.5 = 0.2, or 13107; the tolerance of 1 leaves the rounding
    // open.
    EXPECT_NEAR(mccs.DraggedVerts[2][1], 0.2 * 65535, 1.0) << "linear without a shape";

    GeneralPen::CurrentShapePtr = KeptShape;
    PMS.LastPick = KeptPick;
    mccs.Mesh = nullptr;
    // The scene's destructor does not clear this flag, so the test does.
    mccs.Dragging = false;
}

TEST(Cloth, ResetEndsTheSimulationAndRestoresTheMeshOfItsOwnStart) {
    ClothScene Scene;
    VolumeObject o;
    CurVObj = &o;
    VoxelSculptTool::LastDrawTM = cMat4::Identity;
    auto *A = new cMeshConatainer;
    MakeGrid(*A, 4, 4, 1.0f, cVec3(0, 10, 0));
    VoxelSculptTool::CurrRawMesh = A;
    VoxelSculptTool Tool;
    Tool.START_CLOTH();
    EXPECT_TRUE(VoxelSculptTool::IsClothSimulationStarted());
    EXPECT_TRUE(cVoxelExport_Services::ClothRunning());
    VoxelSculptTool::StepClothSimulation();
    // The mesh must really have moved, otherwise the check after the reset would prove nothing.
    EXPECT_LT(A->Positions[0].y, 10.0f);
    Tool.RESET_CLOTH();
    EXPECT_FALSE(VoxelSculptTool::IsClothSimulationStarted());
    // Compared exactly: the start shape has to come back as it was, with no drift from the step.
    EXPECT_EQ(A->Positions[0], cVec3(0, 10, 0));
    // A step without a simulation does nothing.
    VoxelSculptTool::StepClothSimulation();
    EXPECT_EQ(A->Positions[0], cVec3(0, 10, 0));

    // A new mesh from the retopology of the same counts resets to its own shape.
    cVoxelCloth_Services::RetopoToMesh = [] {
        auto *B = new cMeshConatainer;
        // B has 16 vertices and 9 quads like A, so counts cannot tell them apart; a start shape
        // kept from A would show up as wrong coordinates.
        MakeGrid(*B, 4, 4, 2.0f, cVec3(5, 20, 5));
        return B;
    };
    Tool.PICK_RETOPO();
    cMeshConatainer *B = VoxelSculptTool::CurrRawMesh;
    ASSERT_NE(B, A);
    Tool.START_CLOTH();
    VoxelSculptTool::StepClothSimulation();
    Tool.RESET_CLOTH();
    // Vertex 5 is i = 1, j = 1: (5 + 2, 20, 5 + 2).
    EXPECT_EQ(B->Positions[5], cVec3(7, 20, 7));
    // The same container restarted keeps its first start's shape.
    Tool.START_CLOTH();
    VoxelSculptTool::StepClothSimulation();
    // Ending, unlike resetting, leaves the draped positions in the mesh, and the next start
    // therefore begins from them.
    Tool.END_CLOTH();
    EXPECT_FALSE(VoxelSculptTool::IsClothSimulationStarted());
    const float Draped = B->Positions[5].y;
    EXPECT_LT(Draped, 20.0f);
    Tool.START_CLOTH();
    Tool.RESET_CLOTH();
    // Height 20 is that of B's first start. Taking the shape anew at the last start would give the
    // lower Draped height here.
    EXPECT_EQ(B->Positions[5], cVec3(7, 20, 7));
    // One state per vertex of the 4 x 4 grid; repeated starts must not add to the list.
    EXPECT_EQ(mccs.VertState.Count(), 16);
    // B was allocated by the hook, and the test frees it after its last use; the scene just
    // replaces the pointer.
    delete B;
}

// The tool's own preview rebuild: the start shape comes back less the placement cube's centre,
// the projected areas follow the mesh, and stopping or resetting puts the cube at the origin on
// the world axes.
TEST(Cloth, StopAndResetRebuildThePreviewAndReturnThePlacementCube) {
    for (const bool Reset : {false, true}) {
        SCOPED_TRACE(Reset ? "reset" : "stop");
        ClothScene Scene;
        VolumeObject o;
        CurVObj = &o;
        VoxelSculptTool::LastDrawTM = cMat4::Identity;
        cMeshConatainer Mesh;
        MakeGrid(Mesh, 3, 3, 1.0f, cVec3(3, 10, 0));
        VoxelSculptTool::CurrRawMesh = &Mesh;
        // An area cannot be negative, so these values show whether the areas were really
        // recalculated.
        VoxelSculptTool::MeshSquare = cVec3(-1, -1, -1);
        const float s = std::sqrt(0.5f);
        // Moved off the origin and turned by 45 degrees about z, so that both the centre and the
        // axes have something to return from.
        ClothScene::CentreCube(cVec3(3, 0, 0), cVec3(s, s, 0), cVec3(-s, s, 0));
        EXPECT_EQ(m_VoxelSculptTool.CHandler.Placer.Center, cVec3(3, 0, 0));
        VoxelSculptTool Tool;
        Tool.START_CLOTH();
        VoxelSculptTool::StepClothSimulation();
        if (Reset) {
            Tool.RESET_CLOTH();
            // Vertex 4, the middle of the 3 x 3 grid, started at (4, 10, 1); less the cube's
            // centre (3, 0, 0) it is (1, 10, 1).
            EXPECT_EQ(Mesh.Positions[4], cVec3(1, 10, 1));
        } else {
            Tool.END_CLOTH();
            // A stop keeps the fallen shape, so just the drop below the start height is checked.
            EXPECT_LT(Mesh.Positions[4].y, 10.0f);
        }
        EXPECT_FALSE(VoxelSculptTool::IsClothSimulationStarted());
        EXPECT_EQ(VoxelSculptTool::MeshSquare, CalcMeshProjSquare(&Mesh));
        const CubePlacer &p = m_VoxelSculptTool.CHandler.Placer;
        EXPECT_EQ(p.Center, cVec3(0, 0, 0));
        EXPECT_EQ(p.Axis[0], cVec3(1, 0, 0));
        EXPECT_EQ(p.Axis[1], cVec3(0, 1, 0));
        EXPECT_EQ(p.Axis[2], cVec3(0, 0, 1));
        // The scene does not keep CurrMesh, so a rebuilt preview is freed here in each round and
        // the pointer cleared before the next.
        delete VoxelSculptTool::CurrMesh; // null without a render backend
        VoxelSculptTool::CurrMesh = nullptr;
    }
}

TEST(Cloth, LargeClothIsTheSameOnAnyNumberOfThreads) {
    // 20,000 vertices (about 60,000 constraints) over a voxel ball, 30 steps.
    std::vector<std::vector<cVec3>> Results;
    // The first entry, one thread, is the reference the others are compared with.
    for (int Threads : {1, 4, 32}) {
        ClothScene Scene;
        ClothScene::Threads = Threads;
        VolumeObject o;
        WriteBall(o, cVec3(50, 0, 50), 30.0f);
        FinishShape(o);
        ShowObjects({&o});
        CurVObj = &o;
        cMeshConatainer m;
        // The top of the ball is at y = 30, so the cloth starts one unit above it, and contacts
        // and free edges both occur in the run.
        MakeGrid(m, 100, 200, 0.5f, cVec3(25, 31, 0));
        ASSERT_EQ(m.Positions.Count(), 20000);
        ClothSimStruct Sim;
        o.InitClothSimoulation(&Sim, &m);
        // The grid has 39,700 edges and, with two diagonals in each of its 99 x 199 quads, 39,402
        // more, 79,102 in all, which clears this bound.
        EXPECT_GT(Sim.Constraints.Count(), 59000);
        for (int s = 0; s < 30; s++) {
            o.ApplyGravityToMesh(&Sim);
        }
        // The positions are copied out because the mesh ends with this round of the loop.
        Results.emplace_back(&m.Positions[0], &m.Positions[0] + m.Positions.Count());
    }
    for (size_t k = 1; k < Results.size(); k++) {
        // A byte comparison accepts no tolerance at all: a change in the order of floating-point
        // sums between thread counts would be enough to fail it.
        EXPECT_EQ(std::memcmp(Results[0].data(), Results[k].data(), Results[0].size() * sizeof(cVec3)), 0) << k;
    }
}

TEST(Cloth, DrapedOverABallItComesToRest) {
    ClothScene Scene;
    ClothScene::Threads = 4;
    VoxelSculptTool::ClothGravity = 1.0f;
    VoxelSculptTool::ClothFriction = 0.5f;
    VolumeObject o;
    const cVec3 C(24, 24, 24);
    const float R = 10.0f;
    WriteBall(o, C, R);
    FinishShape(o);
    ShowObjects({&o});
    CurVObj = &o;
    cMeshConatainer m;
    // The cloth covers 19 to 29 in x and z, centred on the ball, 2 units above its top at y = 34.
    // Its corners are about 7.07 from the vertical axis, within the radius of 10.
    MakeGrid(m, 11, 11, 1.0f, cVec3(19, 36, 19));
    ClothSimStruct Sim;
    o.InitClothSimoulation(&Sim, &m);
    // Large enough to let the loop start; the first step then replaces it.
    float Largest = 1e9f;
    int Steps = 0;
    std::vector<cVec3> Prev;
    // Runs until no vertex moves by 0.01 or more in a step, at most 600 steps. Free fall at
    // gravity 1 is 0.25 per step, so the loop does not stop while the cloth is still dropping.
    for (; Steps < 600 && Largest >= 0.01f; Steps++) {
        Prev.assign(&m.Positions[0], &m.Positions[0] + m.Positions.Count());
        o.ApplyGravityToMesh(&Sim);
        Largest = 0;
        for (int i = 0; i < m.Positions.Count(); i++) {
            Largest = std::max(Largest, (m.Positions[i] - Prev[size_t(i)]).Length());
        }
    }
    // Fails when the 600 steps ran out with the cloth still moving.
    EXPECT_LT(Largest, 0.01f) << Steps;
    for (int i = 0; i < m.Positions.Count(); i++) {
        // A vertex may lie up to one unit inside the nominal surface, so the limit is a distance
        // of 9.
        EXPECT_GT((m.Positions[i] - C).Length(), R - 1.0f) << i;
    }
    for (int i = 0; i < Sim.Constraints.Count(); i++) {
        const ClothConstraint &c = Sim.Constraints[i];
        const float L = (m.Positions[int(c.B)] - m.Positions[int(c.A)]).Length();
        // Stretch and compression are both held to 10 percent: 0.1 for an edge of length 1, about
        // 0.14 for a diagonal.
        EXPECT_NEAR(L, c.Rest, 0.1f * c.Rest) << i;
    }
}
