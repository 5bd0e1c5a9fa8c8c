// Drawing strokes under the picking tests' view (one world unit per pixel, no surface to snap
// to): freehand strokes and their splines, the dropped sub-pixel points, closing by a click near
// the start, joins of prepended strokes, breaks, drags of clean splines and the arc-length reads.
#include "app/retopo/DrawnLines.h"
#include "app/ui/KeyState.h"
#include "comms/platform/cInput.h"
#include "tests/app/retopo/MeshQueries.h"
#include "tests/app/retopo/PickFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using comms::cVec3;
using namespace retopotest;

namespace {

// Drives DrawnLines directly with points in world units, which are pixels in this view. The tool
// and the keyboard table are shared between tests, so both SetUp and TearDown release Control and
// clear the tool's mesh.
class Strokes : public PickView {
protected:
    static void SetUpTestSuite() { InitWinCodes(); }
    void SetUp() override {
        PickView::SetUp();
        comms::cInput::Init();
        Ctrl(false);
        uvtool()->Mesh.Clear();
        // The number of control points depends on this density, and the expected counts below are
        // worked out for 1.
        uvtool()->AutoSplineDencity = 1.0f;
        uvtool()->SoftSplines = false;
    }
    void TearDown() override {
        Ctrl(false);
        uvtool()->Mesh.Clear();
        PickView::TearDown();
    }
    // Writes straight into the keyboard table, so the key stays down until it is released here; no
    // input event is involved.
    static void Ctrl(bool Down) { comms::cInput_KeyboardState.KeyDown[comms::cInput::Control] = Down; }
    // Builds a finished spline from its control points, the reverse of drawing. Update(false) with
    // dirty set samples the curve from the controls, whereas Update(true) derives controls from
    // drawn points. Clearing dirty afterwards leaves a clean stroke, as after normal drawing.
    static OneDrawnStroke *Spline(std::vector<cVec3> Controls) {
        OneDrawnStroke *s = new OneDrawnStroke;
        s->spline = 1;
        s->finished = 1;
        for (const cVec3 &p : Controls) {
            s->controls.Add(OneControlPoint{p, cVec3(0, 0, -1), 0, {0, 0, 0}});
        }
        s->dirty = 1;
        s->Update(false);
        s->dirty = 0;
        return s;
    }
    static std::vector<cVec3> ControlsOf(const OneDrawnStroke &s) {
        std::vector<cVec3> r;
        for (int i = 0; i < s.controls.Count(); i++) {
            r.push_back(s.controls[i].pos);
        }
        return r;
    }
    meshq::NoSnap Off;
};

// n + 1 control points with n = (int)(3 L / 20 + 1) at AutoSplineDencity 1.
TEST_F(Strokes, FiveDrawnPointsStayFreehandAndSixBecomeASpline) {
    struct Row {
        int Points;
        // Six points 10 apart give L = 50, so 3 * 50 / 20 + 1 = 8.5 is cut to 8 and the spline has
        // 9 control points.
        int Spline, Controls;
    } Rows[] = {{5, 0, 0}, {6, 1, int(3.0f * 50.0f / 20.0f + 1.0f) + 1}};
    for (const Row &r : Rows) {
        DrawnLines L;
        for (int i = 0; i < r.Points; i++) {
            L.AddPoint(cVec3(10.0f * float(i), 0, 0), -1);
        }
        ASSERT_EQ(L.strokes.Count(), 1);
        EXPECT_EQ(L.strokes[0]->points.Count(), r.Points);
        // Ending the stroke makes the decision between freehand and spline; until then the points
        // are kept as drawn. It also sets startNew, so the next point belongs to a new stroke.
        L.EndStroke();
        const OneDrawnStroke &s = *L.strokes[0];
        SCOPED_TRACE(r.Points);
        EXPECT_EQ(s.finished, 1);
        EXPECT_EQ(s.spline, r.Spline);
        EXPECT_EQ(s.controls.Count(), r.Controls);
        EXPECT_EQ(s.closed, 0);
        EXPECT_EQ(L.startNew, 1);
        if (r.Spline != 0) {
            EXPECT_GT(s.points.Count(), r.Points) << "resampled from the spline";
            // Resampling must not shorten the stroke: its last sample stays at the last drawn
            // point.
            EXPECT_NEAR(s.points[s.points.Count() - 1].pos.x, 50.0f, 1e-3f);
        }
    }
}

TEST_F(Strokes, SubPixelPointsAreDroppedUnlessControlIsHeld) {
    struct Row {
        bool Control;
        float Step;
        int Points;
    } Rows[] = {{false, 0.4f, 1}, {false, 1.5f, 3}, {true, 0.4f, 3}};
    // With a step of 0.4 the points lie at 0, 0.4 and 0.8, and both later ones are less than a
    // pixel from the kept first. A step of 1.5 keeps all three, and so does Control with the small
    // step.
    for (const Row &r : Rows) {
        Ctrl(r.Control);
        DrawnLines L;
        for (int i = 0; i < 3; i++) {
            L.AddPoint(cVec3(r.Step * float(i), 0, 0), -1);
        }
        EXPECT_EQ(L.strokes[0]->points.Count(), r.Points) << r.Control << " " << r.Step;
    }
}

// The tool's way of drawing a spline: Control held, moves drag the rubber-band point, clicks
// add one; a click 5 pixels from the start ends and closes the stroke.
TEST_F(Strokes, AClickNearTheFirstPointFinishesAndClosesTheSpline) {
    DrawnLines L;
    Ctrl(true);
    L.AddPoint(cVec3(0, 0, 0), -1);
    // A move that goes nowhere comes first, then one to x = 40; both shift the rubber-band point
    // and add nothing.
    L.SetLastPoint(cVec3(0, 0, 0), -1);
    L.SetLastPoint(cVec3(40, 0, 0), -1);
    // The last click is at (3, 4), which is 5 pixels from the start by the 3-4-5 triangle.
    const cVec3 Clicks[] = {{40, 0, 0}, {40, 40, 0}, {3, 4, 0}};
    for (const cVec3 &c : Clicks) {
        L.SetLastPoint(c, -1);
        // Moving the rubber-band point near the start must not finish the stroke; it takes the
        // AddPoint of the click to do that.
        EXPECT_EQ(L.strokes[0]->finished, 0);
        L.AddPoint(c, -1);
    }
    const OneDrawnStroke &s = *L.strokes[0];
    EXPECT_EQ(s.finished, 1);
    EXPECT_EQ(s.closed, 1);
    EXPECT_EQ(L.startNew, 1);
    const std::vector<cVec3> Want{{0, 0, 0}, {40, 0, 0}, {40, 40, 0}, {0, 0, 0}};
    EXPECT_EQ(ControlsOf(s), Want) << "the rubber-band point dropped, the last made the first";
    EXPECT_GT(s.points.Count(), 4);
}

// Stroke 0 runs from (100, 0) up to (100, 50); the current stroke was drawn from its start, so
// its first control point is its free end near stroke 0.
TEST_F(Strokes, JoiningReversesAPrependedStrokeFirstAlsoWhenRefused) {
    // The current stroke must have its free end last before it can be joined, so a prepended one
    // is reversed first. In the first row it becomes 0, 50, 95 and continues to (100, 50), with
    // the shared corner (100, 0) dropped. In the third row stroke 0 is entered from its last
    // point, so it is the one walked backwards and (100, 0) becomes the end.
    struct Row {
        const char *Why;
        bool Prepend;
        int EndVertex;
        cVec3 At;
        bool Joined;
        std::vector<cVec3> Controls;
        int EndAfter;
    } Rows[] = {
        {"prepended, joined at the other's start", true, -1, {100, 1, 0}, true,
         {{0, 0, 0}, {50, 0, 0}, {95, 0, 0}, {100, 50, 0}}, 9},
        {"refused: the current stroke ends on a vertex", true, 4, {100, 1, 0}, false,
         {{0, 0, 0}, {50, 0, 0}, {95, 0, 0}}, 4},
        {"drawn forward, joined at the other's last point", false, -1, {100, 49, 0}, true,
         {{95, 0, 0}, {50, 0, 0}, {0, 0, 0}, {100, 0, 0}}, 8},
        {"nothing near", true, -1, {300, 300, 0}, false, {{95, 0, 0}, {50, 0, 0}, {0, 0, 0}}, -1},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        DrawnLines L;
        L.strokes.Add(Spline({{100, 0, 0}, {100, 50, 0}}));
        // Different vertices at the two ends show which end of stroke 0 survives the join: 9 when
        // entered at its start, 8 when entered at its last point.
        L.strokes[0]->startVertex = 8;
        L.strokes[0]->endVertex = 9;
        OneDrawnStroke *c = Spline({{95, 0, 0}, {50, 0, 0}, {0, 0, 0}});
        // Spline returns a finished stroke; reopening it and clearing startNew makes it the one
        // being drawn.
        c->finished = 0;
        c->prepend = r.Prepend;
        c->endVertex = r.EndVertex;
        L.strokes.Add(c);
        L.startNew = 0;
        PenAt(r.At, true);
        EXPECT_EQ(L.TryToEndStroke(r.At), r.Joined);
        EXPECT_EQ(L.strokes.Count(), r.Joined ? 1 : 2);
        // The result is the last stroke either way: the joined one, or the current one still after
        // stroke 0.
        const OneDrawnStroke &s = *L.strokes[L.strokes.Count() - 1];
        EXPECT_EQ(ControlsOf(s), r.Controls);
        // The mark is cleared by the reversal, even when the join is then refused because of the
        // end vertex. With nothing near, the stroke is not reversed and keeps its mark.
        EXPECT_EQ(s.prepend, r.Joined || r.EndVertex != -1 ? 0 : uint8_t(r.Prepend));
        EXPECT_EQ(s.endVertex, r.EndAfter);
        EXPECT_EQ(s.finished, r.Joined ? 1 : 0);
        EXPECT_EQ(L.startNew, r.Joined ? 1 : 0);
    }
}

TEST_F(Strokes, BreakingReopensClosedAndSplitsOpenSplines) {
    // A closed stroke repeats its first control point as its last, so the square has five entries
    // for four corners.
    const std::vector<cVec3> Square{{0, 0, 0}, {40, 0, 0}, {40, 40, 0}, {0, 40, 0}, {0, 0, 0}};
    const std::vector<cVec3> Line{{0, 0, 0}, {40, 0, 0}, {80, 0, 0}, {120, 0, 0}};
    // Breaking removes the hovered point and puts an end 10 units short of it on either side: at
    // (40, 40) the new ends are (30, 40) and (40, 30), and at x = 40 on the line they are 30 and
    // 50. The reopened square lists its repeated corner once. Result is true just for the split,
    // the case that leaves two strokes.
    struct Row {
        const char *Why;
        bool Closed;
        int Hover;
        bool Result;
        std::vector<std::vector<cVec3>> After;
    } Rows[] = {
        {"a closed stroke is not broken at its first point", true, 0, false, {Square}},
        {"a closed stroke reopens at the hovered point, both ends pulled in", true, 2, false,
         {{{30, 40, 0}, {0, 40, 0}, {0, 0, 0}, {40, 0, 0}, {40, 30, 0}}}},
        {"an open stroke splits at the hovered point", false, 1, true,
         {{{0, 0, 0}, {30, 0, 0}}, {{50, 0, 0}, {80, 0, 0}, {120, 0, 0}}}},
        {"not at its last point", false, 3, false, {Line}},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        DrawnLines L;
        OneDrawnStroke *s = Spline(r.Closed ? Square : Line);
        s->closed = r.Closed;
        // This marks the far end of the stroke, to follow where it goes when the stroke is split.
        s->endVertex = 5;
        L.strokes.Add(s);
        // The hovered point is set by hand; TryToBreakStroke takes no argument and works on these
        // two fields.
        L.hoverStroke = 0;
        L.hoverPoint = r.Hover;
        EXPECT_EQ(L.TryToBreakStroke(), r.Result);
        ASSERT_EQ(L.strokes.Count(), int(r.After.size()));
        for (size_t i = 0; i < r.After.size(); i++) {
            EXPECT_EQ(ControlsOf(*L.strokes[int(i)]), r.After[i]) << i;
        }
        EXPECT_EQ(L.strokes[0]->closed, r.Closed && r.Hover == 0 ? 1 : 0);
        if (r.After.size() == 2) {
            // The cut ends lie on no vertex, while the original end vertex moves to the second
            // piece along with the end itself.
            EXPECT_EQ(L.strokes[0]->endVertex, -1);
            EXPECT_EQ(L.strokes[1]->endVertex, 5);
            EXPECT_EQ(L.strokes[1]->startVertex, -1);
            EXPECT_EQ(L.strokes[1]->finished, 1);
        }
    }
}

// A spline made from a freehand stroke is clean: a drag moves its point at once and leaves the
// curve alone until the release resamples it.
TEST_F(Strokes, DraggingACleanSplineMovesThePointAndResamplesOnRelease) {
    DrawnLines L;
    for (int i = 0; i <= 10; i++) {
        L.AddPoint(cVec3(10.0f * float(i), 0, 0), -1);
    }
    L.EndStroke();
    OneDrawnStroke &s = *L.strokes[0];
    ASSERT_EQ(s.spline, 1);
    ASSERT_EQ(s.dirty, 0);
    // A length of 100 gives 3 * 100 / 20 + 1 = 16, hence 17 control points, and index 8 is the
    // middle one.
    const int Mid = s.controls.Count() / 2;
    const int Samples = s.points.Count();
    // These fields stand for a pen that has already caught the point, so OnDrag can be called
    // without a press first.
    L.dragging = 1;
    L.dragStroke = 0;
    L.dragPoint = Mid;
    PenAt(cVec3(50, 30, 0), true);
    L.OnDrag();
    EXPECT_EQ(s.controls[Mid].pos, cVec3(50, 30, 0));
    EXPECT_EQ(s.points.Count(), Samples);
    // The drawn line lies at y = 0, so the largest y among the samples tells whether the curve has
    // bent towards the moved point.
    float Moved = 0;
    for (int i = 0; i < s.points.Count(); i++) {
        Moved = std::max(Moved, s.points[i].pos.y);
    }
    EXPECT_EQ(Moved, 0.0f) << "the curve is not resampled while dragging";
    // The release both resamples the curve and forgets the dragged stroke.
    L.OnUp();
    EXPECT_EQ(L.dragging, 0);
    EXPECT_EQ(L.dragStroke, -1);
    for (int i = 0; i < s.points.Count(); i++) {
        Moved = std::max(Moved, s.points[i].pos.y);
    }
    // The tolerance of 2 is there because the samples need not fall exactly on the moved control
    // point.
    EXPECT_NEAR(Moved, 30.0f, 2.0f) << "resampled through the moved point on release";
}

TEST_F(Strokes, ArcLengthReadsAndDegenerateStrokes) {
    OneDrawnStroke s;
    // An empty stroke gives fixed answers, the origin with a direction along z and parameter 0, so
    // callers need not check for points first.
    EXPECT_EQ(s.GetValue(0.5f).pos, cVec3(0, 0, 0));
    EXPECT_EQ(s.GetValue(0.5f).dir, cVec3(0, 0, 1));
    EXPECT_EQ(s.GetNeatestT(cVec3(1, 1, 1)), 0.0f);
    // A zero-length first segment, then 10 along x and 30 along y.
    for (const cVec3 &p : {cVec3(0, 0, 0), cVec3(0, 0, 0), cVec3(10, 0, 0), cVec3(10, 30, 0)}) {
        s.points.Add(OneDrawnPoint{p, cVec3(0, 0, -1)});
    }
    // The parameter is a share of the total length, 0 + 10 + 30 = 40. So 0.25 is the corner after
    // 10 units, and 0.5 is 20 units along, 10 up the second leg. A value of -1 is clamped to the
    // start, and the zero-length segment must not cause a division by zero.
    struct Row {
        float t;
        cVec3 Pos;
    } Rows[] = {{-1, {0, 0, 0}}, {0, {0, 0, 0}}, {0.25f, {10, 0, 0}}, {0.5f, {10, 10, 0}}, {1, {10, 30, 0}}};
    for (const Row &r : Rows) {
        const OneDrawnPoint p = s.GetValue(r.t);
        EXPECT_NEAR((p.pos - r.Pos).Length(), 0.0f, 1e-4f) << r.t;
    }
    // The answer is the parameter of the nearest stored point, not of the nearest place on a
    // segment: projecting (11, 29) onto the last leg would give 39 / 40 = 0.975 instead of 1.
    EXPECT_FLOAT_EQ(s.GetNeatestT(cVec3(11, 29, 0)), 1.0f);
    EXPECT_FLOAT_EQ(s.GetNeatestT(cVec3(9, 1, 0)), 0.25f);
    // All points on one spot: a spline without control points that keeps its points.
    OneDrawnStroke Spot;
    for (int i = 0; i < 7; i++) {
        Spot.points.Add(OneDrawnPoint{cVec3(5, 5, 5), cVec3(0, 0, -1)});
    }
    // Seven points are enough for a spline, but with no length there is nothing to spread control
    // points along. The drawn points must survive, since there is no curve to resample them from.
    Spot.Update(true);
    EXPECT_EQ(Spot.spline, 1);
    EXPECT_EQ(Spot.controls.Count(), 0);
    EXPECT_EQ(Spot.points.Count(), 7);
    EXPECT_EQ(Spot.GetNeatestT(cVec3(0, 0, 0)), 0.0f);
}

} // namespace
