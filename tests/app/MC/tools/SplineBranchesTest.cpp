// Voxel curve networks: the branch walk, branch and curve transforms, and the mirror plane's
// snap, mirror and real copies.
#include "app/MC/prims/SplineBox.h"

#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/tools/VoxelCurveActions.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/core/bitset.h"
#include "app/tools/GeneralPen.h"
#include "comms/render/cRender.h"
#include "tests/app/MC/PenSymmetry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using comms::cMat4;
using comms::cVec3;

namespace {

// A reference, so writing gMask changes the pen's real mask. Bit 1 stands for the mirror in x, 2
// for y and 4 for z.
int &gMask = GeneralPen::SymmetryMask;

class SplineBranches : public ::testing::Test {
protected:
    PenSymmetry Symmetry;
    // Without a viewer the snap code falls back to a fixed view direction, which keeps the results
    // independent of any camera left by another test.
    void SetUp() override {
        KeptViewer = comms::cRender::s_Viewer;
        comms::cRender::s_Viewer = nullptr;
        gMask = 0;
    }
    // The snap option is a static that one test turns off, so it is set back to true here along
    // with the viewer and the service hooks.
    void TearDown() override {
        comms::cRender::s_Viewer = KeptViewer;
        cVoxelTool_Services::ResetAll();
        VoxelSculptTool::SnapCurveToSymmPlane = true;
    }
    // A curve through existing points.
    SplineCurve &Curve(const std::vector<int> &Idx) {
        // AddCurve makes the new curve current, which is why CurCurve finds it on the next line.
        // The returned reference is good until the curves are deleted.
        Box.AddCurve();
        SplineCurve &c = *Box.Curves[Box.CurCurve];
        for (int i : Idx) {
            VertAttrib a;
            a.PointIndex = uint16_t(i);
            c.Attribs.Add(a);
        }
        return c;
    }
    int Point(const cVec3 &p, float r = 1) { return Box.AddPoint(p, cVec3(r, r, r)); }
    // Makes n points 10 apart on the x axis and returns their indices, without putting them on a
    // curve.
    std::vector<int> Line(int n, float r = 1) {
        std::vector<int> v;
        for (int i = 0; i < n; i++) v.push_back(Point(cVec3(float(10 * i), 0, 0), r));
        return v;
    }
    SplineBox Box;
    comms::cViewer *KeptViewer = nullptr;
};

// Copies the links into a vector so that one comparison covers both the contents and the order.
std::vector<int> Branch(const DepLink &l) {
    std::vector<int> v;
    for (int i = 0; i < l.BranchPoints.Count(); i++) v.push_back(l.BranchPoints[i]);
    return v;
}

} // namespace

// FindDependencies needs a point with exactly two sides. An end has one, and the middle point gets
// a third once another curve starts from it, so all of them return null.
TEST_F(SplineBranches, EndsAndJunctionsHaveNoTwoSides) {
    const std::vector<int> p = Line(3);
    Curve(p);
    EXPECT_EQ(Box.FindDependencies(p[0]), nullptr);
    EXPECT_EQ(Box.FindDependencies(p[2]), nullptr);
    const int q = Point(cVec3(10, 10, 0));
    Curve({p[1], q});
    EXPECT_EQ(Box.FindDependencies(p[1]), nullptr) << "three curves meet at b";
    // The scratch bit set has to be empty after the early returns as well, or its old bits would
    // leak into the next walk.
    EXPECT_EQ(fd_tempBs.WordCount(), 0);
}

// The points are a to e, and c is picked. The neighbour on the heavier side becomes the root, and
// the branch lists the neighbour on the lighter side, then the picked point, then the points
// further out. With a at radius 9 the d side is lighter, giving root 1 and branch 3, 2, 4.
TEST_F(SplineBranches, TheLighterSideOfTheMiddlePointIsReturned) {
    struct Case {
        float HeavyA; // radius of a: a heavy a makes the b side heavy
        int Root;
        std::vector<int> Branch;
    } Cases[] = {
        {1, 3, {1, 2, 0}},  // side A {Root d, [b, c, a]}
        {9, 1, {3, 2, 4}},  // side B {Root b, [d, c, e]}
    };
    for (const Case &k : Cases) {
        Box.Clear();
        Box.Curves.DeleteAll();
        const std::vector<int> p = Line(5);
        Box.Points[p[0]].Radius = cVec3(k.HeavyA, k.HeavyA, k.HeavyA);
        // Without a heavy e both sides would weigh the same, and the result would depend on how a
        // tie is broken.
        if (k.HeavyA == 1) Box.Points[p[4]].Radius = cVec3(5, 5, 5);
        Curve(p);
        // The link is allocated for the caller, who has to free it.
        std::unique_ptr<DepLink> l(Box.FindDependencies(p[2]));
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->Pivot, 2);
        EXPECT_EQ(l->Root, k.Root);
        EXPECT_EQ(Branch(*l), k.Branch);
        // Moving it keeps the root where it is.
        const cVec3 Root = Box.Points[l->Root].Pos;
        // Only the first flag, the plain move, is on. The drag from y = 0 to y = 5 shifts every
        // branch point by 5 and marks the curve dirty.
        Box.TransformWholeBranch(*l, cVec3(20, 0, 0), cVec3(20, 5, 0), true, false, false, false);
        EXPECT_EQ(Box.Points[l->Root].Pos.y, Root.y);
        for (int i : k.Branch) EXPECT_FLOAT_EQ(Box.Points[i].Pos.y, 5);
        EXPECT_TRUE(Box.Curves[0]->Dirty);
    }
}

// The walk starts at p[1] heading away from p[0] and lists only what lies beyond that pair, here
// point 2. Three points of radius 2 joined by two segments of length 10 give a total of 320.
TEST_F(SplineBranches, BranchWeightsAddSquaredRadiiTimesLength) {
    const std::vector<int> p = Line(3, 2);
    Curve(p);
    DepLink l;
    Box.ProcessDepLink(l, p[0], p[1]);
    // The walk is called directly here, so its temporary fields have to be cleared by the test
    // itself.
    ClearSpTempFields();
    EXPECT_EQ(Branch(l), std::vector<int>({2}));
    EXPECT_FLOAT_EQ(l.Total, 16 * 20);
}

// From and To are two drag positions, and each flag turns the drag into one kind of change about
// the root at the origin. Scaling uses the ratio of the two distances from the root: 20 / 10 = 2
// is applied, while 0, 0 / 0 and 10 / 0.01 = 1000 are refused and leave the branch as it was.
TEST_F(SplineBranches, TwistRotateAndScaleSteps) {
    struct Case {
        const char *Name;
        cVec3 From, To;
        bool Rotate, Scale, Twist;
        bool Changes;
    } Cases[] = {
        {"twist along the axis", cVec3(5, 0, 0), cVec3(25, 0, 0), false, false, true, false},
        {"twist across the axis", cVec3(5, 0, 0), cVec3(5, 30, 0), false, false, true, true},
        {"rotate about the root", cVec3(20, 0, 0), cVec3(0, 20, 0), true, false, false, true},
        {"rotate without turning", cVec3(20, 0, 0), cVec3(40, 0, 0), true, false, false, false},
        {"scale ratio 0", cVec3(20, 0, 0), cVec3(0, 0, 0), false, true, false, false},
        {"scale ratio not a number", cVec3(0, 0, 0), cVec3(0, 0, 0), false, true, false, false},
        {"scale ratio 1000", cVec3(0.01f, 0, 0), cVec3(10, 0, 0), false, true, false, false},
        {"scale ratio 2", cVec3(10, 0, 0), cVec3(20, 0, 0), false, true, false, true},
    };
    for (const Case &k : Cases) {
        SCOPED_TRACE(k.Name);
        Box.Clear();
        Box.Curves.DeleteAll();
        const std::vector<int> p = Line(3);
        // The point is lifted 3 off the x axis, because the twist turns about the line from root
        // to pivot and a point on that line would not move.
        Box.Points[p[2]].Pos = cVec3(20, 0, 3);
        Curve(p);
        DepLink l;
        // The link is filled by hand, so that root and pivot do not depend on the weighing in
        // FindDependencies.
        l.Root = p[0];
        l.Pivot = p[1];
        l.BranchPoints.Add(p[1]);
        l.BranchPoints.Add(p[2]);
        const cVec3 Before = Box.Points[p[2]].Pos;
        Box.TransformWholeBranch(l, k.From, k.To, false, k.Rotate, k.Scale, k.Twist);
        const float Moved = (Box.Points[p[2]].Pos - Before).Length();
        EXPECT_EQ(Moved > 1e-3f, k.Changes) << Moved;
        EXPECT_EQ(Box.Points[p[0]].Pos.Length(), 0) << "the root stays";
        if (std::string(k.Name) == "scale ratio 2") {
            // The distance from the root doubles from 20 to 40, and the radius grows with it from
            // 1 to 2.
            EXPECT_FLOAT_EQ(Box.Points[p[2]].Pos.x, 40);
            EXPECT_FLOAT_EQ(Box.Points[p[2]].Radius.x, 2);
        }
        if (std::string(k.Name) == "rotate about the root") {
            // A quarter turn from +x to +y carries the pivot from (10, 0, 0) to (0, 10, 0).
            EXPECT_NEAR(Box.Points[p[1]].Pos.y, 10, 1e-4f);
            EXPECT_NEAR(Box.Points[p[1]].Pos.x, 0, 1e-4f);
        }
    }
}

TEST_F(SplineBranches, CurveTransformDropsMovesOfATenthOrLess) {
    struct Case {
        float Shift;
        bool Moves;
    } Cases[] = {{0.05f, false}, {0.09f, false}, {0.5f, true}};
    for (const Case &k : Cases) {
        Box.Clear();
        Box.Curves.DeleteAll();
        SplineCurve &c = Curve(Line(3));
        // Cleared first, so that a set flag afterwards can only come from TransformCurve. A
        // dropped move must not cause a rebuild either.
        c.Dirty = false;
        Box.TransformCurve(0, cMat4::Translation(cVec3(k.Shift, 0, 0)));
        EXPECT_EQ(Box.Points[1].Pos.x != 10, k.Moves) << k.Shift;
        EXPECT_EQ(c.Dirty, k.Moves);
    }
}

// The side to keep is taken from the points already in the box, and a new point on the other side
// has its coordinate set to 0. When several mirrors are on, the highest bit picks the plane: mask
// 3 uses y, where 2 lies on the same side as 1.
TEST_F(SplineBranches, NewPointsOnTheFarSideSnapOntoThePlane) {
    struct Case {
        int Mask;
        bool Option;
        float x, Want;
        bool Snapped;
    } Cases[] = {
        {1, true, -0.5f, 0, true},
        {1, true, 0.5f, 0.5f, false},
        {0, true, -0.5f, -0.5f, false},
        {1, false, -0.5f, -0.5f, false},
        {3, true, -0.5f, -0.5f, false}, // the y plane is used: the point is on the curves' side
    };
    // This one point defines the kept side for every row, as the box is not cleared between them.
    Point(cVec3(1, 1, 0));
    for (const Case &k : Cases) {
        gMask = k.Mask;
        VoxelSculptTool::SnapCurveToSymmPlane = k.Option;
        cVec3 p(k.x, 2, 0);
        EXPECT_EQ(Box.SnapPointToSymmPlane(p), k.Snapped) << k.Mask << " " << k.x;
        EXPECT_FLOAT_EQ(p.x, k.Want);
    }
}

TEST_F(SplineBranches, WithNoPointOffThePlaneTheViewerDecides) {
    gMask = 4;
    // No viewer: the view runs along -z, so the near side (+z) is kept.
    cVec3 Near(0, 0, 1), Far(0, 0, -1);
    EXPECT_FALSE(Box.SnapPointToSymmPlane(Near));
    EXPECT_TRUE(Box.SnapPointToSymmPlane(Far));
    EXPECT_FLOAT_EQ(Far.z, 0);
}

// The point is reflected even when the result is false. The return value says whether the image is
// far enough away to count as another point: 0.004 and -0.004 are only 0.008 apart, so they count
// as one.
TEST_F(SplineBranches, MirrorPointReflectsInTheHighestAxis) {
    struct Case {
        int Mask;
        cVec3 In, Out;
        bool Distinct;
    } Cases[] = {
        {0, cVec3(1, 2, 3), cVec3(1, 2, 3), false},
        {1, cVec3(1, 2, 3), cVec3(-1, 2, 3), true},
        {3, cVec3(1, 2, 3), cVec3(1, -2, 3), true},
        {7, cVec3(1, 2, 3), cVec3(1, 2, -3), true},
        {1, cVec3(0.004f, 2, 3), cVec3(-0.004f, 2, 3), false},
    };
    for (const Case &k : Cases) {
        gMask = k.Mask;
        cVec3 p = k.In;
        EXPECT_EQ(MirrorPoint(p), k.Distinct);
        EXPECT_NEAR((p - k.Out).Length(), 0, 1e-6f);
    }
}

// Four curves become seven, with the copies appended in the order of their sources: 4 from the
// open curve, 5 from the crossing one and 6 from the ring. Image points are looked up among the
// existing ones first, which is what makes a second call add nothing.
TEST_F(SplineBranches, ApplySymmCopiesCurvesOffThePlaneOnce) {
    gMask = 1;
    // An open curve off the plane, one crossing it, a closed ring off it, one on the plane.
    Curve({Point(cVec3(5, 0, 0)), Point(cVec3(9, 4, 0)), Point(cVec3(12, 0, 0))});
    const int OnPlane = Point(cVec3(0, 10, 0));
    // The two ends differ in height, 10 and 12, so neither is the mirror image of the other and
    // both need new points.
    Curve({Point(cVec3(-5, 10, 0)), OnPlane, Point(cVec3(5, 12, 0))});
    SplineCurve &Ring = Curve({Point(cVec3(20, 0, 0)), Point(cVec3(25, 5, 0)), Point(cVec3(30, 0, 0))});
    Ring.Closed = true;
    Ring.Attribs[1].Angles = comms::cAngles(10, 20, 30);
    Curve({Point(cVec3(0, 0, 5)), Point(cVec3(0, 5, 5))});
    const int Points0 = Box.Points.Count();

    Box.ApplySymm();
    ASSERT_EQ(Box.Curves.Count(), 7) << "the plane's own curve gets no copy";
    // The crossing curve: its copy shares the point on the plane.
    const SplineCurve &Cross = *Box.Curves[5];
    EXPECT_EQ(Cross.Attribs[1].PointIndex, OnPlane);
    EXPECT_FLOAT_EQ(Box.Points[Cross.Attribs[0].PointIndex].Pos.x, 5);
    const SplineCurve &RingCopy = *Box.Curves[6];
    EXPECT_TRUE(RingCopy.Closed);
    // A mirror in x reverses the sense of this angle, so 20 becomes -20.
    EXPECT_FLOAT_EQ(RingCopy.Attribs[1].Angles[1], -20);
    EXPECT_FLOAT_EQ(Box.Points[RingCopy.Attribs[2].PointIndex].Pos.x, -30);
    EXPECT_TRUE(RingCopy.Dirty);
    // Images of the first curve and the ring, and of the crossing curve's two ends.
    const int Added = Box.Points.Count() - Points0;
    EXPECT_EQ(Added, 3 + 3 + 2);

    Box.ApplySymm();
    EXPECT_EQ(Box.Curves.Count(), 7) << "every image falls on an existing point";
    EXPECT_EQ(Box.Points.Count(), Points0 + Added);

    gMask = 0;
    Box.ApplySymm();
    EXPECT_EQ(Box.Curves.Count(), 7);
}

// The question belongs to the change from a mask to none. Answering no leaves the single curve,
// and answering yes adds its mirrored copy.
TEST_F(SplineBranches, SymmetrySwitchedOffAsksOnceAndMakesTheCopiesReal) {
    // These are static because the lambda is stored as a plain function pointer and so cannot
    // capture locals.
    static int s_Asked = 0;
    static bool s_Answer = true;
    auto *KeptAsk = VoxCurveAsk;
    VoxCurveAsk = [](const char *Key) {
        EXPECT_STREQ(Key, "SYMM_DISABLED");
        s_Asked++;
        return s_Answer;
    };
    const int KeptMode = VoxelSculptTool::CurrentMode, KeptMask = GeneralPen::SymmetryMask;
    VolumeObject *KeptUsed = LastUsedVO;
    LastUsedVO = nullptr; // the undo step records nothing here
    SplineBox &Curves = m_VoxelSculptTool.CurvesBox;
    Curves.Clear();
    VoxelSculptTool::CurrentMode = 32;
    struct Case {
        bool Answer;
        int CurvesAfter;
    } Cases[] = {{false, 1}, {true, 2}};
    for (const Case &k : Cases) {
        Curves.Clear();
        Curves.AddCurve();
        for (const cVec3 &p : {cVec3(3, 0, 0), cVec3(6, 3, 0)}) {
            VertAttrib a;
            a.PointIndex = uint16_t(Curves.AddPoint(p, cVec3(1, 1, 1)));
            Curves.Curves[0]->Attribs.Add(a);
        }
        s_Asked = 0;
        s_Answer = k.Answer;
        GeneralPen::SymmetryMask = 1;
        // The frames with symmetry on let the function see the mask that is later switched off,
        // and they must not ask anything.
        VoxCurveSymmFrame();
        VoxCurveSymmFrame();
        EXPECT_EQ(s_Asked, 0);
        GeneralPen::SymmetryMask = 0;
        VoxCurveSymmFrame();
        VoxCurveSymmFrame();
        EXPECT_EQ(s_Asked, 1) << "asked once";
        EXPECT_EQ(Curves.Curves.Count(), k.CurvesAfter);
        // The copies need the old mask, since ApplySymm adds nothing at mask 0, but symmetry must
        // be off again afterwards.
        EXPECT_EQ(GeneralPen::SymmetryMask, 0);
    }
    Curves.Clear();
    VoxelSculptTool::CurrentMode = KeptMode;
    GeneralPen::SymmetryMask = KeptMask;
    VoxCurveAsk = KeptAsk;
    LastUsedVO = KeptUsed;
}
