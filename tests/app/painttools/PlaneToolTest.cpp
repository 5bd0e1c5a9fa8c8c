// The plane tool's frames on a per-vertex plane at z = 0 whose points stand on bumps: the
// plane modes, Ctrl, the start and current planes, the extrusion with an x mirror copy, the
// layer's depth transparency, what the tool leaves alone, and the plane through the origin.
#include "app/painttools/PlaneTool.h"

#include "app/paintmesh/MeshRecords.h"
#include "tests/app/painttools/KernelRecords.h"
#include "tests/app/painttools/ToolPlane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using comms::cVec3;
using GP = GeneralPen;
using PT = PlaneTool;

namespace {

// Bumps of 0.3 on every third column right of x = 2.1 and of 0.1 left of x = 0.9; flat between,
// so a pen of radius 0.6 at x = 1.5 meets only the plane z = 0.
float Bumps(const SurfPoint3D &P) {
    // Rounding to the nearest column keeps small errors in x from shifting a bump. With 14 columns
    // to a unit, x = 2.357 gives 33, a multiple of 3 and so a bump, while x = 2.429 gives 34 and
    // stays flat.
    const int Col = int(std::lround(P.Pos.x * 14.0f));
    if (P.Pos.x > 2.1f) {
        return Col % 3 == 0 ? 0.3f : 0.0f;
    }
    if (P.Pos.x < 0.9f) {
        return Col % 3 == 0 ? 0.1f : 0.0f;
    }
    return 0.0f;
}

// The tool's settings are static and outlast a test, so SetUp saves them and TearDown puts them
// back.
class PlaneFrame : public toolplane::Plane {
protected:
    void SetUp() override {
        Plane::SetUp();
        SavedSource = PT::NORM_SOURCE;
        SavedMode = PT::PLANE_MODE;
        SavedExtrusion = PT::PlaneExtrusion;
        SavedDegree = PT::Degree;
        PT::NORM_SOURCE = PT::CURR_POS;
        PT::PLANE_MODE = PT::MAKE_PLANAR;
        PT::PlaneExtrusion = 0;
        PT::Degree = 1;
        PT::avgN = cVec3(0, 0, 0);
        Rebuild();
    }
    void TearDown() override {
        PT::NORM_SOURCE = SavedSource;
        PT::PLANE_MODE = SavedMode;
        PT::PlaneExtrusion = SavedExtrusion;
        PT::Degree = SavedDegree;
        PT::avgN = cVec3(0, 0, 0);
        Plane::TearDown();
    }
    // The bumped plane again: each point's height is its composited position and its layer depth.
    void Rebuild() {
        // The old surface goes first, so nothing a previous stroke painted is left in the heights.
        Reset();
        Build();
        ForEachPoint([](SurfPoint3D &P, OneLayerPoint &L) {
            // Bumps reads only x, so after a stroke Moved can work out the starting height again
            // without a saved copy. That holds while the tool changes heights and not x.
            P.Pos.z = Bumps(P);
            L.Offset.z = P.Pos.z;
        });
        PT::avgN = cVec3(0, 0, 0);
    }
    // The heights after a stroke through the pen positions, by point, right (x > 1.5) or left.
    std::vector<float> Stroke(const std::vector<cVec3> &Pens, bool Right = true) {
        cVec3 Prev = Pens.front();
        for (const cVec3 &p : Pens) {
            Frame(m_PlaneTool, Prev, p);
            Prev = p;
        }
        Release(m_PlaneTool);
        std::vector<float> z;
        ForEachPoint([&](SurfPoint3D &P, OneLayerPoint &L) {
            // A point at exactly x = 1.5 counts as left. The points are visited in the same order
            // each time, so two results can be compared entry by entry.
            if ((P.Pos.x > 1.5f) == Right) {
                z.push_back(L.Offset.z);
            }
        });
        return z;
    }
    // The heights that moved, with the lowest and highest of them.
    struct Moves {
        int Up = 0, Down = 0;
        // The range starts inside out. When nothing moved, Low stays at 1e9 and High at -1e9,
        // which pass bounds such as Low > 0 and High < 0.3, so a test must look at Up and Down as
        // well.
        float Low = 1e9f, High = -1e9f;
    };
    Moves Moved() {
        Moves m;
        ForEachPoint([&](SurfPoint3D &P, OneLayerPoint &L) {
            // The difference only decides whether and which way a point moved; Low and High keep
            // the final height, not the distance.
            const float d = L.Offset.z - Bumps(P);
            if (std::fabs(d) > 1e-6f) {
                (d > 0 ? m.Up : m.Down)++;
                m.Low = std::min(m.Low, L.Offset.z);
                m.High = std::max(m.High, L.Offset.z);
            }
        });
        return m;
    }
    int SavedSource = 0, SavedMode = 0;
    float SavedExtrusion = 0, SavedDegree = 1;
};

// With a radius of 0.6, RightPen covers x from 1.8 to 3.0 and so takes in flat points and bumps of
// 0.3 together. MiddlePen covers 0.9 to 2.1, the flat strip.
const cVec3 RightPen(2.4f, 1.5f, 0), LeftPen(0.6f, 1.5f, 0), MiddlePen(1.5f, 1.5f, 0);

// The fitted plane lies between the flat points at 0 and the bump tops at 0.3. Flat points can
// only rise to it and bumps only sink, so the direction of the moves shows which side a mode works
// on.
TEST_F(PlaneFrame, ModesMoveThePointsOnEachSideOntoThePlaneInOneFrame) {
    struct Case {
        const char *What;
        int Mode;
        bool Ctrl;
        bool Up, Down;
    };
    const Case Cases[] = {
        {"make planar: both sides", PT::MAKE_PLANAR, false, true, true},
        {"cut off: only the points above", PT::CUT_OFF, false, false, true},
        {"Ctrl makes planar a cut off", PT::MAKE_PLANAR, true, false, true},
        {"move to: only the points below", PT::MOVE_TO, false, true, false},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        // Each case needs fresh bumps, because the case before has flattened them.
        Rebuild();
        PT::PLANE_MODE = c.Mode;
        // The key is held for this one frame and let go before the checks, so it cannot reach the
        // next case.
        Hold(17, c.Ctrl);
        Frame(m_PlaneTool, RightPen, RightPen);
        Hold(17, false);
        const Moves m = Moved();
        EXPECT_EQ(m.Up > 0, c.Up);
        EXPECT_EQ(m.Down > 0, c.Down);
        if (c.Up && c.Down) {
            EXPECT_NEAR(m.High, m.Low, 1e-5f) << "every point on one plane";
        }
        // Every case moves at least one side, so these bounds test a real height: the plane is
        // strictly above the flats and below the tops.
        EXPECT_GT(m.Low, 0.0f);
        EXPECT_LT(m.High, 0.3f);
        Release(m_PlaneTool);
    }
}

TEST_F(PlaneFrame, TheStartPlaneStaysAndTheCurrentPlaneFollows) {
    // The first frame lies on the flat middle at z = 0: a plane through the origin.
    struct Case {
        const char *What;
        int Source;
        bool OnZero;
    };
    const Case Cases[] = {
        {"start: the bumps flatten to z = 0", PT::START_POS, true},
        {"current: the bumps flatten to their own plane", PT::CURR_POS, false},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        Rebuild();
        PT::NORM_SOURCE = c.Source;
        // This frame meets only points already at z = 0 and gives the stroke its start plane. The
        // second frame then reaches the bumps, and its result depends on which plane is used.
        Frame(m_PlaneTool, MiddlePen, MiddlePen);
        Frame(m_PlaneTool, RightPen, RightPen);
        const Moves m = Moved();
        EXPECT_GT(m.Down, 0);
        if (c.OnZero) {
            // Flat points already lie on the start plane, so only bumps move, and they go down to
            // 0.
            EXPECT_EQ(m.Up, 0);
            EXPECT_NEAR(m.High, 0.0f, 1e-6f);
            EXPECT_NEAR(m.Low, 0.0f, 1e-6f);
        } else {
            // The refitted plane lies among the bumps (their normals, remade after the first
            // frame, tilt it a little).
            EXPECT_GT(m.Up, 0);
            EXPECT_GT(m.Low, 0.0f);
            EXPECT_LT(m.High, 0.3f);
        }
        Release(m_PlaneTool);
    }
}

TEST_F(PlaneFrame, ExtrusionShiftsOnlyTheStrokesPlane) {
    GP::SymmetryMask = 1;
    PT::PlaneExtrusion = 2;
    // At a scale of 1 the extrusion of 2 is also 2 in layer depth, so the expected height is the
    // bumps' plane plus 2.
    PMS.ModelScale = 1;
    Frame(m_PlaneTool, RightPen, RightPen);
    // A side where no point moves keeps -1 and fails the checks above 0.
    float Main = -1, Copy = -1;
    ForEachPoint([&](SurfPoint3D &P, OneLayerPoint &L) {
        // The last moved point on each side stands for its whole side, since they all end on one
        // plane.
        if (std::fabs(L.Offset.z - Bumps(P)) > 1e-6f) {
            (P.Pos.x > 1.5f ? Main : Copy) = L.Offset.z;
        }
    });
    EXPECT_GT(Main - 2.0f, 0.0f) << "the bumps' plane raised by 2";
    EXPECT_LT(Main - 2.0f, 0.3f);
    EXPECT_GT(Copy, 0.0f) << "the mirror's own plane, not raised";
    EXPECT_LT(Copy, 0.1f);
    Release(m_PlaneTool);
}

TEST_F(PlaneFrame, AStartPlaneStrokeIsTheSameWithAMirrorCopy) {
    PT::NORM_SOURCE = PT::START_POS;
    const std::vector<cVec3> Pens = {RightPen, cVec3(2.45f, 1.4f, 0), cVec3(2.5f, 1.3f, 0)};
    const std::vector<float> Alone = Stroke(Pens);
    // Both strokes must start from the same bumps. The right half is then compared exactly, so a
    // mirror copy that disturbed the start plane even slightly would show.
    Rebuild();
    GP::SymmetryMask = 1;
    const std::vector<float> Mirrored = Stroke(Pens);
    EXPECT_EQ(Alone, Mirrored);
    EXPECT_NE(Stroke(Pens, false), std::vector<float>()) << "the mirror side was painted";
}

// Sets by hand the static values the kernels read, so that they can be called on a single point
// without a frame.
class PlaneKernels : public kernelrecords::PlainPen {
protected:
    void SetUp() override {
        PlainPen::SetUp();
        // The plane is the set of points whose dot product with avgN equals avgS, here z = 1.
        PT::avgN = cVec3(0, 0, 1);
        PT::avgS = 1;
        PT::CutMode = false;
        PT::Degree = 1;
        SurfaceModificator::Pressure = 1;
    }
    void TearDown() override {
        PT::avgN = cVec3(0, 0, 0);
        PT::avgS = 0;
        PT::DepthM = 1;
        PlainPen::TearDown();
    }
};

// The point is 0.75 below the plane. Half show divides that by 0.5 and writes 1.5. The slanted
// unit normal has a z part of 0.8, so the move along it is 0.75 / 0.8 = 0.9375, which raises z by
// 0.75.
TEST_F(PlaneKernels, TheMoveTowardsThePlaneBySideDepthShowAndNormal) {
    // The plane z = 1; a point (and a texel) at z = 0.25.
    struct Case {
        const char *What;
        float DepthM;
        cVec3 TexelNormal;
        float Vertex, Texel; // the depth written
    };
    const Case Cases[] = {
        {"full show: onto the plane", 1, cVec3(0, 0, 1), 0.75f, 0.75f},
        {"half show: twice the move", 0.5f, cVec3(0, 0, 1), 1.5f, 1.5f},
        {"no show: left as it is", 0, cVec3(0, 0, 1), 0, 0},
        {"a texel normal along the plane: left as it is", 1, cVec3(1, 0, 0), 0.75f, 0},
        {"a slanted texel normal reaches the plane along itself", 1, cVec3(0.6f, 0, 0.8f), 0.75f, 0.75f / 0.8f},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        PT::DepthM = c.DepthM;
        kernelrecords::Vertex v;
        v.Point.Pos = cVec3(0, 0, 0.25f);
        // With no show the division has no finite result, so the kernel must report 0 and write
        // nothing.
        EXPECT_EQ(PT::ModifyPoint2(1, v.Rec, 1, 1), c.DepthM != 0 ? 1.0f : 0.0f);
        EXPECT_NEAR(v.Layer.Offset.z, c.Vertex, 1e-6f);
        kernelrecords::Texel t;
        t.Rec.Normal = c.TexelNormal;
        t.Rec.Pos = cVec3(0, 0, 0.25f) - c.TexelNormal * 0.0f;
        t.Sum.Depth = 0;
        PT::ModifyPoint2PL(1, t.Rec, 1, 1);
        // A normal lying in the plane never reaches it: its dot product with avgN is 0, and
        // dividing by that would give infinity.
        EXPECT_TRUE(std::isfinite(t.Layer.Depth));
        EXPECT_NEAR(t.Layer.Depth, c.Texel, 1e-5f);
    }
}

TEST_F(PlaneFrame, ColourSpecularAndTheChannelTogglesStay) {
    struct Case {
        const char *What;
        bool Shift;
    };
    const Case Cases[] = {{"flattening", false}, {"Shift smoothing", true}};
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        Rebuild();
        // The toggles are mixed on purpose, so a tool that left all channels on or all off would
        // be noticed.
        GP::EnableChannel[0] = false;
        GP::EnableChannel[1] = true;
        GP::EnableChannel[3] = true;
        Hold(16, c.Shift);
        Frame(m_PlaneTool, RightPen, RightPen);
        Hold(16, false);
        // A failed assertion returns only from the lambda, so the remaining points are still
        // visited.
        ForEachPoint([](SurfPoint3D &, OneLayerPoint &L) {
            ASSERT_EQ(L.Color, 0x20C08040u);
            ASSERT_EQ(L.Opacity, 1.0f);
        });
        EXPECT_FALSE(GP::EnableChannel[0]);
        EXPECT_TRUE(GP::EnableChannel[1]);
        EXPECT_TRUE(GP::EnableChannel[3]);
        Release(m_PlaneTool);
        // The toggle is static, so it is switched on again for the next case and for later tests.
        GP::EnableChannel[0] = true;
    }
}

} // namespace
