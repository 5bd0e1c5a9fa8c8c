// The surface brush operations on meshed balls: which kernel each call takes, Ctrl against the
// mode's invert flag, the plane brush's three paths, the distortion method table and the move's
// mirror copies.
#include "app/MC/voxel/SurfaceBrushes.h"
#include "app/MC/voxel/SurfaceKernels.h"
#include "tests/app/MC/BrushScene.h"
#include "tests/app/MC/SurfacePickScene.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using comms::cVec3;

namespace {

// What the installed CtrlHeld hook answers. It sits at namespace scope so that the hook's lambda
// can read it without a capture. SetUp puts it back to false, so a test may end with it still
// true.
bool gCtrl = false;

// Runs each test in mode 41 with its invert flag off. The mode, the flag, the pressure, the pen
// radius and vo_FlSm are read into members before anything overwrites them, and TearDown undoes
// the steps in reverse, with the base class last.
class SurfaceBrushes : public SurfacePickScene {
protected:
    void SetUp() override {
        SurfacePickScene::SetUp();
        m_Scene = std::make_unique<BrushScene>();
        m_Mode = VoxelSculptTool::CurrentMode;
        m_Invert = VoxelSculptTool::InvertEntry(41);
        m_Pressure = SM::Pressure;
        m_PenRadius = GeneralPen::PenRadius;
        m_FlSm = vo_FlSm;
        VoxelSculptTool::CurrentMode = 41;
        VoxelSculptTool::SetInvertEntry(41, false);
        SM::Pressure = 1;
        GeneralPen::PenRadius = 6;
        GeneralPen::DeepDegree = 0.5f;
        SM::Radius = 6;
        gCtrl = false;
        cVoxelPick_Services::CtrlHeld = [] { return gCtrl; };
    }
    void TearDown() override {
        VoxelSculptTool::CurrentMode = m_Mode;
        VoxelSculptTool::SetInvertEntry(41, m_Invert);
        SM::Pressure = m_Pressure;
        GeneralPen::PenRadius = m_PenRadius;
        vo_FlSm = m_FlSm;
        vo_SmDeg = 0;
        m_Scene.reset();
        SurfacePickScene::TearDown();
    }

    // Every cell vertex position, in cell order.
    static std::vector<cVec3> Positions(VolumeObject &o) {
        // Index i names the same vertex in two lists only while the object's cells and vertex
        // arrays stay as they were. Callers therefore compare positions by index before and after
        // a brush that moves vertices without adding or removing them.
        std::vector<cVec3> p;
        ForEachCell(o, [&](int, int, int, VolumeCellAttrib &a) {
            for (int i = 0; i < a.Verts.Count(); i++) {
                p.push_back(a.Verts[i].Pos);
            }
        });
        return p;
    }

    std::unique_ptr<BrushScene> m_Scene;
    // The pen shape that tests hang on GeneralPen::CurrentShapePtr or on a dab. Both keep a plain
    // pointer, so the shape has to outlive the brush calls, which a fixture member does.
    SpherePen m_Dome;
    int m_Mode = 0;
    bool m_Invert = false;
    float m_Pressure = 1, m_PenRadius = 1, m_FlSm = 0;
};

// The ball's top, where the stroke's normal (+z) points out of the surface; the cell normals
// point into the solid.
const cVec3 Top(0.3f, 0.2f, 12);

} // namespace

// Measures the direction of the pull by the summed change of distance to Top. A vertex that goes
// from 4 to 3.8 away adds -0.2 and one that stays adds exactly 0, so the sum over the whole ball
// comes from the moved vertices alone.
TEST_F(SurfaceBrushes, ShrinkWithCtrlPullsTheOtherWay) {
    for (const bool Ctrl : {false, true}) {
        VolumeObject &o = Ball(cVec3(0, 0, 0), 12);
        const std::vector<cVec3> Before = Positions(o);
        gCtrl = Ctrl;
        o.ShrinkSurfaceSymm(Top, 6, Top, 6, 1);
        const std::vector<cVec3> After = Positions(o);
        ASSERT_EQ(Before.size(), After.size());
        double Change = 0;
        int Moved = 0;
        for (size_t i = 0; i < Before.size(); i++) {
            Change += (After[i] - Top).Length() - (Before[i] - Top).Length();
            Moved += (After[i] - Before[i]).LengthSq() > 0 ? 1 : 0;
        }
        EXPECT_GT(Moved, 20) << Ctrl;
        if (Ctrl) {
            EXPECT_GT(Change, 0.1) << "away from the centre";
        } else {
            EXPECT_LT(Change, -0.1) << "toward the centre";
        }
    }
}

TEST_F(SurfaceBrushes, APlaneCallFlattensSmoothsOrLaysClay) {
    GeneralPen::CurrentShapePtr = &m_Dome;
    // Gives the first block a value to trace: vo_PlDeg must come out as 1 - 0.25 = 0.75. Both
    // numbers are exact in binary, which is why the test can compare them with EXPECT_EQ.
    vo_FlSm = 0.25f;
    // Displacement and smoothing 0: the flattening plane of SetSurfPlane2.
    {
        VolumeObject &o = Ball(cVec3(0, 0, 0), 12);
        const std::vector<cVec3> Before = Positions(o);
        o.SetSurfPlaneSymm(Top, 6, 0, cVec3(0, 0, 0), 0);
        EXPECT_EQ(vo_PlDeg, 0.75f);
        const std::vector<cVec3> After = Positions(o);
        int Moved = 0;
        for (size_t i = 0; i < Before.size(); i++) {
            if ((After[i] - Before[i]).LengthSq() > 0) {
                Moved++;
                // A flattened vertex may not end further from the plane z = 12 than it began. One
                // that starts at z = 11 may land anywhere from 11 to 13, with 1e-4 left for
                // rounding.
                EXPECT_LE(std::abs(After[i].z - Top.z), std::abs(Before[i].z - Top.z) + 1e-4f);
            }
        }
        EXPECT_GT(Moved, 20);
    }
    // Displacement 0, smoothing 2: the smoothing step and nothing else.
    {
        VolumeObject &a = Ball(cVec3(0, 0, 0), 12);
        a.SetSurfPlaneSymm(Top, 6, 0, cVec3(1, 0, 0), 2);
        const std::vector<cVec3> Smoothed = Positions(a);
        VolumeObject &b = Ball(cVec3(0, 0, 0), 12);
        // The direct call below does not go through SetSurfPlaneSymm, so the test names the
        // current object itself.
        CurVObj = &b;
        // Both kernels are null, so only the smoothing of 2 is left to act. The casts select the
        // link form of the overloaded call, which a bare nullptr in both places would not do.
        b.ApplySurfChange(VoxLinkKernel(nullptr), Top, {Top - cVec3(6, 6, 6), Top + cVec3(6, 6, 6)},
                          VoxLinkKernel(nullptr), 2);
        const std::vector<cVec3> Alone = Positions(b);
        ASSERT_EQ(Smoothed.size(), Alone.size());
        int Moved = 0;
        for (size_t i = 0; i < Alone.size(); i++) {
            EXPECT_EQ(Smoothed[i].x, Alone[i].x);
            EXPECT_EQ(Smoothed[i].y, Alone[i].y);
            EXPECT_EQ(Smoothed[i].z, Alone[i].z);
        }
        // Two equal results would also come from two calls that did nothing. An untouched third
        // ball shows that the smoothing did move vertices.
        const std::vector<cVec3> Plain = Positions(Ball(cVec3(0, 0, 0), 12));
        for (size_t i = 0; i < Alone.size(); i++) {
            Moved += (Alone[i] - Plain[i]).LengthSq() > 0 ? 1 : 0;
        }
        EXPECT_GT(Moved, 20);
    }
    // A displacement: clay, with and without a pen shape, moves the surface the same way along
    // the stroke normal.
    for (const bool Shape : {true, false}) {
        GeneralPen::CurrentShapePtr = Shape ? &m_Dome : nullptr;
        VolumeObject &o = Ball(cVec3(0, 0, 0), 12);
        const std::vector<cVec3> Before = Positions(o);
        o.SetSurfPlaneSymm(Top, 6, 1.5f, cVec3(1, 0, 0), 0);
        EXPECT_EQ(vo_Sign, -1.0f);
        const std::vector<cVec3> After = Positions(o);
        double Down = 0;
        for (size_t i = 0; i < Before.size(); i++) {
            // Sums the loss of height, so a vertex that goes from z = 12 to 11.9 adds 0.1. With
            // Ctrl up, a displacement of +1.5 lowers the top, which agrees with the vo_Sign of -1
            // checked above.
            Down += Before[i].z - After[i].z;
        }
        EXPECT_GT(Down, 1.0) << Shape;
    }
}

TEST_F(SurfaceBrushes, SetSurfPlane2WithoutAShapeMovesNothing) {
    VolumeObject &o = Ball(cVec3(0, 0, 0), 12);
    const std::vector<cVec3> Before = Positions(o);
    o.SetSurfPlane2(Top, 6, cVec3(0, 0, 1), 1);
    const std::vector<cVec3> After = Positions(o);
    ASSERT_EQ(Before.size(), After.size());
    for (size_t i = 0; i < Before.size(); i++) {
        EXPECT_EQ(After[i].x, Before[i].x);
        EXPECT_EQ(After[i].y, Before[i].y);
        EXPECT_EQ(After[i].z, Before[i].z);
    }
    // The flag is set although every position compares equal. It tells that vertices were picked,
    // and cannot be read as a sign that one of them moved.
    EXPECT_TRUE(o.SurfaceChangesPending) << "the vertices were picked";
}

TEST_F(SurfaceBrushes, TheDistortionMethodTable) {
    struct Row {
        int Method, Dir;
        VoxLinkKernel k;
    };
    // The direction counts only for some methods. Method 1 extrudes for directions 0 and 4 but
    // inflates for 5, and methods 2 and 3 also turn to an inflate kernel at 6 and 5. Methods 4 and
    // 11 end at the kernel of method 0, the latter even with direction 6.
    const Row Rows[] = {
        {0, 0, GetSphereDistValue},
        {4, 0, GetSphereDistValue},
        {11, 6, GetSphereDistValue},
        {1, 0, GetSphereDistValueExtr},
        {1, 4, GetSphereDistValueExtr},
        {1, 5, GetInflate},
        {2, 1, GetSphereDistValueExtr2},
        {2, 6, GetInflate},
        {3, 2, GetSphereDistValueExtr3},
        {3, 5, GetInflateA},
        {5, 6, GetSpherePlaneValueAbsSimpleN},
        {6, 0, GetSpherePlaneValueAbsSimpleClaw},
        {7, 0, GetSpherePlaneValueAbsSimpleMud},
        {8, 0, GetSpherePlaneValueAbsSimpleClay},
        {9, 0, GetSpherePlane},
        {10, 0, GetInflate},
        {81, 0, GetSpherePlaneValueAbsSimpleClay2},
        {82, 0, GetSpherePlaneValueAbsSimpleClay3},
        {83, 0, GetSpherePlaneValueAbsSimpleClay21},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(SurfaceDistortionKernel(r.Method, r.Dir), r.k) << r.Method << " " << r.Dir;
    }
}

TEST_F(SurfaceBrushes, AnExtrudeAlongTheTrajectoryAndCtrl) {
    // One dab on the ball's top with an orthonormal frame. RadiusSq is a field of its own and has
    // to be kept equal to Radius squared, here 25 for 5.
    TrElement e{};
    e.Radius = 5;
    e.RadiusSq = 25;
    e.Pressure = 1;
    e.DepthFactor = 1;
    e.Pos = Top;
    e.Normal = cVec3(0, 0, 1);
    e.Tangent = cVec3(1, 0, 0);
    e.Binormal = cVec3(0, 1, 0);
    e.Dir = cVec3(1, 0, 0);
    e.Side = cVec3(0, 1, 0);
    e.Shape = &m_Dome;
    VoxelSculptTool::SurfExtrudeDir2 = 0;
    for (const bool Ctrl : {false, true}) {
        gCtrl = Ctrl;
        TMaster.Clear();
        TMaster.Elements.Add(e);
        TMaster.QueryElements.Add(e);
        // Comes after both lists are filled, so that the index covers the new dab.
        TMaster.Reindex();
        VolumeObject &o = Ball(cVec3(0, 0, 0), 12);
        const std::vector<cVec3> Before = Positions(o);
        o.ApplySurfaceDistortionSymm(Top, 5, 0, 0);
        EXPECT_EQ(vo_Sign, Ctrl ? -1.0f : 1.0f);
        // With radius 5 and depth 0.5 the length is -2.5, and +2.5 with Ctrl. The sum of moved
        // distances below has no sign, so the two directions are told apart only by this line and
        // the one before it.
        EXPECT_EQ(vo_dd_len, (Ctrl ? 1.0f : -1.0f) * 5 * GeneralPen::DeepDegree);
        const std::vector<cVec3> After = Positions(o);
        double Moved = 0;
        for (size_t i = 0; i < Before.size(); i++) {
            Moved += (After[i] - Before[i]).Length();
        }
        EXPECT_GT(Moved, 1.0) << Ctrl;
    }
    TMaster.Clear();
}

TEST_F(SurfaceBrushes, AMirroredMoveCollectsACopyPerPassAndAddsOverlappingPulls) {
    GeneralPen::CurrentShapePtr = &m_Dome;
    // Mirrored in x, the centre becomes (-1.5, 0, 12) and the pull (-1, 0, 0.5). A vertex at x = 0
    // is equally far from both centres and gets the same weight from both copies, so the x parts
    // cancel and the z parts double.
    const cVec3 Centre(1.5f, 0, 12), Pull(1, 0, 0.5f);
    // The vertices near the mirror plane under the brush, moved without and with the mirror.
    std::vector<cVec3> Moves[2];
    std::vector<cVec3> Picks;
    for (const int Mask : {0, 1}) {
        gBrushMask = Mask;
        VolumeObject &o = Ball(cVec3(0, 0, 0), 12);
        const std::vector<cVec3> Before = Positions(o);
        o.MoveSurfaceSymm(Centre, 6, Pull, false);
        EXPECT_EQ(vo_na, Mask == 0 ? 1 : 2);
        EXPECT_FALSE(vo_Additive);
        const std::vector<cVec3> After = Positions(o);
        for (size_t i = 0; i < Before.size(); i++) {
            // The choice looks only at positions before the move, so both passes collect the same
            // vertices in the same order and Moves[0][i] pairs with Moves[1][i].
            if (std::abs(Before[i].x) < 0.01f && (Before[i] - Centre).Length() < 4) {
                Moves[Mask].push_back(After[i] - Before[i]);
                if (Mask == 0) {
                    Picks.push_back(Before[i]);
                }
            }
        }
    }
    ASSERT_EQ(Moves[0].size(), Moves[1].size());
    ASSERT_GT(Moves[0].size(), 3u);
    for (size_t i = 0; i < Moves[0].size(); i++) {
        // Without a real pull in the first pass, the doubling below would hold for two zeros.
        ASSERT_GT(Moves[0][i].z, 0.05f) << "under the brush";
        EXPECT_NEAR(Moves[1][i].z, 2 * Moves[0][i].z, 0.02f) << "both copies pull up";
        EXPECT_NEAR(Moves[1][i].x, 0.0f, 0.02f) << "the sideways pulls cancel";
    }
}

TEST_F(SurfaceBrushes, AMoveWithThreeMirrorPlanesKeepsEightCopies) {
    GeneralPen::CurrentShapePtr = &m_Dome;
    gBrushMask = 7;
    VolumeObject &o = Ball(cVec3(0, 0, 0), 12);
    const std::vector<cVec3> Before = Positions(o);
    o.MoveSurfaceSymm(Top, 6, cVec3(0.5f, 0.5f, -1), false);
    // Each of the three mask bits doubles the copies, 2 * 2 * 2 = 8. The mirrors in x and y stay
    // near the top, and those in z work at the bottom around z = -12.
    EXPECT_EQ(vo_na, 8);
    const std::vector<cVec3> After = Positions(o);
    int Moved = 0;
    for (size_t i = 0; i < Before.size(); i++) {
        Moved += (After[i] - Before[i]).LengthSq() > 0 ? 1 : 0;
    }
    EXPECT_GT(Moved, 40);
}
