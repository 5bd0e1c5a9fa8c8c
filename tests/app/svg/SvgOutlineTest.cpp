/*
 * Turns SVG text into lists of selection points and compares them with expected contours, from
 * single drawing calls up to a file on disk. Some tests send whole documents through Contours,
 * which renders a buffer into an engine state and then appends that state's contours to a list.
 * Others drive the state directly with kes_ calls or lengthInUserUnits and read its path,
 * transform or result. FitSelPoints and ParseSvg have their own tests, because Contours leaves
 * fitting out. The fixture captures log lines, which two tests count, and resets the pen's
 * B-spline hook after each test.
 */
#include "app/svg/svgstuff.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The points of all contours stand in one run; where one contour ends shows in the points'
// LastPoint flag. Ok is the renderer's own result.
struct Outline {
    std::vector<OneSelPoint> Points;
    bool Ok = false;
};

// The contours of an SVG text, unfitted (a flat target rectangle leaves them in user units).
Outline Contours(const std::string &Svg) {
    // The flattening tolerance is 0.5 and an inch is 100 user units; the expected values in the
    // step and length tests below rest on these two numbers.
    RenderEngineState s(0.5, 100);
    Outline o;
    o.Ok = RenderSvgBuffer(Svg.data(), Svg.size(), s);
    DynArray<OneSelPoint, 15> List;
    // This runs even when rendering failed, so a test that cares about failure has to check Ok and
    // not just the points.
    AppendSvgContours(s, List);
    for (int i = 0; i < List.Count(); i++) {
        o.Points.push_back(List[i]);
    }
    return o;
}

// The root carries no viewBox, so a percentage length inside Body resolves to 0. A test that needs
// percentages writes its own root element.
std::string Wrap(const std::string &Body) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\">" + Body + "</svg>";
}

class SvgOutline : public pelmtest::LogCaptureTest {
protected:
    void TearDown() override {
        pelmtest::LogCaptureTest::TearDown();
        // The hook is a global that outlives the test. Left at true, it would turn on the B-spline
        // flag for the points of later tests.
        PenBSplineSetting = [] { return false; };
    }
};

TEST_F(SvgOutline, ElementsBecomeClosedContours) {
    // In the transform row the element's own matrix applies first: (1, 1) is translated to (11, 1)
    // and the group's scale makes it (22, 2). The opposite order would give (12, 2).
    const struct {
        const char *Body;
        std::vector<std::pair<float, float>> Points;
        const char *Why;
    } Rows[] = {
        {"<rect x='10' y='20' width='30' height='40'/>",
         {{10, 20}, {40, 20}, {40, 60}, {10, 60}, {10, 20}},
         "a rectangle: 4 corners and the first again"},
        {"<line x1='1' y1='2' x2='5' y2='7'/>", {{1, 2}, {5, 7}, {1, 2}}, "a line: both ends and the first again"},
        {"<path d='M0 0 A0 5 0 0 1 10 0'/>", {{0, 0}, {10, 0}, {0, 0}}, "an arc with rx = 0 is a straight segment"},
        {"<path d='M5 5 A5 5 0 0 1 5 5'/>", {{5, 5}, {5, 5}}, "an arc to the current point adds nothing"},
        {"<g transform='scale(2)'><path transform='translate(10 0)' d='M1 1 L2 1'/></g>",
         {{22, 2}, {24, 2}, {22, 2}},
         "a group scaled by 2 around an element translated by 10 moves it by 20"},
        {"<polyline points='0,0 4,0 4,4'/>", {{0, 0}, {4, 0}, {4, 4}, {0, 0}}, "an open polyline is closed too"},
        {"<path d='M0 0 L4 0 L4 4 Z M10 10 L11 10'/>",
         {{0, 0}, {4, 0}, {4, 4}, {0, 0}, {10, 10}, {11, 10}, {10, 10}},
         "each subpath is a contour of its own"},
        {"<text x='3' y='4'>Only words</text>", {}, "text gives nothing"},
        {"<rect width='0' height='5'/><circle r='0'/>", {}, "shapes without area give nothing"},
    };
    for (const auto &r : Rows) {
        const Outline o = Contours(Wrap(r.Body));
        ASSERT_TRUE(o.Ok) << r.Why;
        // The size must match before the loop, which indexes o.Points by the row's length. For the
        // rows without points this is the whole check.
        ASSERT_EQ(o.Points.size(), r.Points.size()) << r.Why;
        for (size_t i = 0; i < r.Points.size(); i++) {
            EXPECT_NEAR(o.Points[i].x, r.Points[i].first, 1e-4) << r.Why << " point " << i;
            EXPECT_NEAR(o.Points[i].y, r.Points[i].second, 1e-4) << r.Why << " point " << i;
            EXPECT_EQ(o.Points[i].Sharp, 1) << r.Why;
            // Since && binds tighter than ||, the flag is expected on the final point, or on index
            // 3 of a row with seven points. Just the two-subpath row has seven: index 3 closes the
            // triangle and index 6 the second contour.
            EXPECT_EQ(o.Points[i].LastPoint, i + 1 == r.Points.size() || r.Points.size() == 7 && i == 3) << r.Why << i;
        }
    }
}

TEST_F(SvgOutline, CubicFlatteningSteps) {
    // P holds the start, two control points and the end as x, y pairs. The rows that give n fit
    // 2^n + 2 segments: n = 4 gives 18, n = 1 gives 4 and n = 0 gives 3. The last two rows use
    // coordinates that would overflow an int, where the cap has to hold.
    const struct {
        double P[8];
        size_t Segments;
        const char *Why;
    } Rows[] = {
        {{0, 0, 1, 0, 2, 0, 3, 0}, 3, "evenly spaced on a line: D = 0, dt = 1/3"},
        {{0, 0, 0, 0, 100, 0, 100, 0}, 18, "D = 100 at tolerance 0.5: n = 4, dt = 1/18"},
        {{0, 0, 0.2, 0, 0.1, 0, 0.3, 0}, 3, "second differences below 1 truncate to 0"},
        {{0, 0, 1, 0, 0, 0, 1, 0}, 4, "D = 2: n = trunc(ceil(log2 3) x 0.5) = 1, dt = 1/4"},
        {{0, 0, 0.5, 0, 0, 0, 0.5, 0}, 3, "D = 1: log(1.5) / log 2 rounds up to 1, n = 0"},
        {{0, 0, 1e300, 0, -1e300, 0, 0, 0}, 1024, "huge coordinates: capped at 1024 segments"},
        {{0, 0, 3e9, 0, -3e9, 0, 0, 0}, 1024, "second differences past an int"},
    };
    for (const auto &r : Rows) {
        RenderEngineState s(0.5, 100);
        kes_begin_element(&s);
        kes_move_to(&s, r.P[0], r.P[1]);
        kes_curve_to(&s, r.P[2], r.P[3], r.P[4], r.P[5], r.P[6], r.P[7]);
        // The path holds the point of the move plus one point for each segment, so 18 segments
        // make 19 points.
        ASSERT_EQ(s.CurrentPath.Points.size(), r.Segments + 1) << r.Why;
        // The comparison is exact, so the last point has to be the given end itself, not a sum of
        // steps that rounding has shifted.
        EXPECT_EQ(s.CurrentPath.Points.back().x, r.P[6]) << r.Why << ": the curve ends on its end point";
        EXPECT_EQ(s.CurrentPoint.x, r.P[6]) << r.Why;
    }
}

TEST_F(SvgOutline, QuadraticIsTheEquivalentCubic) {
    RenderEngineState a(0.5, 100), b(0.5, 100);
    kes_move_to(&a, 0, 0);
    kes_quadratic_curve_to(&a, 30, 60, 90, 0);
    kes_move_to(&b, 0, 0);
    // A cubic's control points lie two thirds of the way from each end to the quadratic's one: 2/3
    // of (30, 60) is (20, 40), and (90, 0) + 2/3 of (-60, 60) is (50, 40).
    kes_curve_to(&b, 20, 40, 50, 40, 90, 0);
    ASSERT_EQ(a.CurrentPath.Points.size(), b.CurrentPath.Points.size());
    for (size_t i = 0; i < a.CurrentPath.Points.size(); i++) {
        EXPECT_NEAR(a.CurrentPath.Points[i].x, b.CurrentPath.Points[i].x, 1e-9);
        EXPECT_NEAR(a.CurrentPath.Points[i].y, b.CurrentPath.Points[i].y, 1e-9);
    }
}

TEST_F(SvgOutline, ArcsLieOnTheirEllipse) {
    // Every combination of the flags on a rotated ellipse: all points on the ellipse through
    // both ends, which the arc starts and ends on.
    for (int Large = 0; Large < 2; Large++) {
        for (int Sweep = 0; Sweep < 2; Sweep++) {
            RenderEngineState s(0.5, 100);
            kes_move_to(&s, 10, 20);
            kes_arc_to(&s, 30, 15, 40, Large, Sweep, 50, 30);
            const std::vector<sPoint> &p = s.CurrentPath.Points;
            ASSERT_GE(p.size(), 40u);
            // p[0] comes from the move, so p[1] is the first point the arc computes. It gets a
            // small tolerance, while the end point below must match exactly.
            EXPECT_NEAR(p[1].x, 10, 1e-6);
            EXPECT_NEAR(p[1].y, 20, 1e-6);
            EXPECT_EQ(p.back().x, 50);
            EXPECT_EQ(p.back().y, 30);
            // The walk goes the short way unless the large arc is asked for.
            double Length = 0;
            for (size_t i = 1; i < p.size(); i++) {
                Length += std::hypot(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y);
            }
            // The ends are 40 apart in x and 10 in y, a chord of about 41.2. The limit of 1.8
            // chords, about 74.2, separates the short walk from the long one for either sweep.
            const double Chord = std::hypot(40.0, 10.0);
            EXPECT_EQ(Length > 1.8 * Chord, Large == 1) << Large << Sweep << " length " << Length;
        }
    }
}

TEST_F(SvgOutline, ArcWithTooSmallRadiiIsScaledUp) {
    RenderEngineState s(0.5, 100);
    kes_move_to(&s, 0, 0);
    // Radii of 1 can't span a chord of 20. The smallest circle that can has radius 10 and its
    // centre at (10, 0), the middle of the chord.
    kes_arc_to(&s, 1, 1, 0, 0, 1, 20, 0);
    // A half circle of radius 10 below or above the chord.
    double Far = 0;
    for (const sPoint &p : s.CurrentPath.Points) {
        EXPECT_NEAR(std::hypot(p.x - 10, p.y), 10, 1e-6);
        Far = std::max(Far, std::fabs(p.y));
    }
    // The tolerance is wider here because no flattened point has to fall exactly on the top of the
    // arc.
    EXPECT_NEAR(Far, 10, 0.1);
}

TEST_F(SvgOutline, LengthsInUserUnits) {
    using svg::LengthOrientation;
    using svg::LengthUnit;
    RenderEngineState s(0.5, 100);
    s.FontSize = 36;
    // For the orientation Other, a percentage is taken of the view box's diagonal divided by the
    // root of 2: a 30 x 40 box has a diagonal of 50, so 50% gives 25 / sqrt(2).
    const struct {
        double Value;
        LengthUnit Unit;
        LengthOrientation Orientation;
        double ViewW, ViewH, Expected;
    } Rows[] = {
        {1, LengthUnit::In, LengthOrientation::Other, 0, 0, 100},
        {1, LengthUnit::Pt, LengthOrientation::Other, 0, 0, 100.0 / 72},
        {2.54, LengthUnit::Cm, LengthOrientation::Other, 0, 0, 100},
        {25.4, LengthUnit::Mm, LengthOrientation::Other, 0, 0, 100},
        {6, LengthUnit::Pc, LengthOrientation::Other, 0, 0, 100},
        {7, LengthUnit::Px, LengthOrientation::Other, 0, 0, 7},
        {2, LengthUnit::Em, LengthOrientation::Other, 0, 0, 1},
        {2, LengthUnit::Ex, LengthOrientation::Other, 0, 0, 0.45},
        {50, LengthUnit::Percent, LengthOrientation::Horizontal, 200, 80, 100},
        {50, LengthUnit::Percent, LengthOrientation::Vertical, 200, 80, 40},
        {50, LengthUnit::Percent, LengthOrientation::Other, 30, 40, 25 / std::sqrt(2.0)},
        {50, LengthUnit::Percent, LengthOrientation::Horizontal, 0, 0, 0},
    };
    for (const auto &r : Rows) {
        // One state serves all rows, so each row sets the view box anew; otherwise it would
        // inherit the size of the row before.
        s.ViewBox.Width = r.ViewW;
        s.ViewBox.Height = r.ViewH;
        svg::Length l;
        l.Value = r.Value;
        l.Unit = r.Unit;
        l.Orientation = r.Orientation;
        EXPECT_NEAR(lengthInUserUnits(s, l), r.Expected, 1e-9) << int(r.Unit) << " " << int(r.Orientation);
    }
}

TEST_F(SvgOutline, PercentLengthsFollowTheDocumentsViewBox) {
    const Outline With = Contours("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 200 100'>"
                                  "<line x1='0' y1='0' x2='50%' y2='50%'/></svg>");
    ASSERT_EQ(With.Points.size(), 3u);
    // x2 is taken of the width, 50% of 200, and y2 of the height, 50% of 100.
    EXPECT_FLOAT_EQ(With.Points[1].x, 100);
    EXPECT_FLOAT_EQ(With.Points[1].y, 50);
    const Outline Without = Contours(Wrap("<line x1='0' y1='0' x2='50%' y2='50%'/>"));
    // Without a view box the end falls back to x = 0, yet the line still yields its three points
    // and isn't dropped.
    ASSERT_EQ(Without.Points.size(), 3u);
    EXPECT_FLOAT_EQ(Without.Points[1].x, 0);
}

TEST_F(SvgOutline, FitScalesUniformlyAndCentres) {
    // Target is x, y, width and height. In the second row the width would allow scale 1, but 50
    // units don't fit a height of 20, so the scale is 0.4: a 40 x 20 box around the centre (60,
    // 30).
    const struct {
        Rct Target;
        float Box[4]; // x0 y0 x1 y1 of the outline
        float Expected[4];
        const char *Why;
    } Rows[] = {
        {{0, 0, 200, 200}, {0, 0, 100, 50}, {0, 50, 200, 150}, "100 x 50 into 200 x 200: scale 2, centre (100, 100)"},
        {{10, 20, 100, 20}, {0, 0, 100, 50}, {40, 20, 80, 40}, "too tall at the width's scale: the height decides"},
        {{0, 0, 200, 200}, {5, 5, 5, 50}, {5, 5, 5, 50}, "a flat box is left as it is"},
    };
    for (const auto &r : Rows) {
        DynArray<OneSelPoint, 15> List;
        OneSelPoint a, b;
        a.x = r.Box[0];
        a.y = r.Box[1];
        b.x = r.Box[2];
        b.y = r.Box[3];
        // Two opposite corners are enough, as the box to fit is the one that encloses the points
        // of the list.
        List.Add(a);
        List.Add(b);
        FitSelPoints(List, r.Target);
        EXPECT_FLOAT_EQ(List[0].x, r.Expected[0]) << r.Why;
        EXPECT_FLOAT_EQ(List[0].y, r.Expected[1]) << r.Why;
        EXPECT_FLOAT_EQ(List[1].x, r.Expected[2]) << r.Why;
        EXPECT_FLOAT_EQ(List[1].y, r.Expected[3]) << r.Why;
    }
}

TEST_F(SvgOutline, TransformStackFollowsGroupsAndElements) {
    RenderEngineState s(0.5, 100);
    kes_begin_group(&s, 1);
    kes_transform(&s, 2, 0, 0, 2, 0, 0);
    kes_begin_element(&s);
    kes_transform(&s, 1, 0, 0, 1, 10, 0);
    // The translation passes through the group's scale: 2 x 10 = 20. Ending the element must bring
    // back the group's matrix, with a = 2 and e = 0.
    EXPECT_EQ(s.CurrentTransform.e, 20);
    kes_end_element(&s);
    EXPECT_EQ(s.CurrentTransform.a, 2);
    EXPECT_EQ(s.CurrentTransform.e, 0);
    kes_end_group(&s, 1);
    EXPECT_EQ(s.CurrentTransform.a, 1);
    EXPECT_EQ(s.GroupDepth, 0);
    ASSERT_EQ(s.TransformStack.size(), 1u);
    // More ends than begins leave the identity at the bottom.
    kes_end_group(&s, 1);
    kes_end_element(&s);
    // Two surplus ends met one remaining entry, so they can't both have popped; the one too many
    // must leave the stack alone.
    EXPECT_EQ(s.TransformStack.size(), 0u);
    EXPECT_EQ(s.CurrentTransform.a, 1);
}

TEST_F(SvgOutline, PointsBeyondTheSelectionsFloatsDropTheElement) {
    // 1e200 scaled by 1e200 overflows even a double, and 1e300 fits a double but not a float. The
    // last rectangle is ordinary and shows that the elements after a dropped one still come
    // through.
    const Outline o = Contours(Wrap("<g transform='scale(1e200)'><rect width='1e200' height='1'/></g>"
                                    "<path d='M0 0 A1e300 1e300 0 0 1 1e300 1e300'/>"
                                    "<rect width='3' height='4'/>"));
    EXPECT_EQ(o.Points.size(), 5u);
    // One line for each of the two dropped elements.
    EXPECT_EQ(Lines.size(), 2u);
}

TEST_F(SvgOutline, PointsFollowThePensBSplineSetting) {
    // The hook has to be set before Contours runs, since the points take their flags while they
    // are made.
    PenBSplineSetting = [] { return true; };
    const Outline o = Contours(Wrap("<line x2='1' y2='1'/>"));
    ASSERT_EQ(o.Points.size(), 3u);
    EXPECT_EQ(o.Points[0].BSpline, 1);
    EXPECT_EQ(o.Points[0].OnSurface, 0);
}

TEST_F(SvgOutline, ParseSvgReadsThroughTheFileHubAndFits) {
    pelmtest::TempDir Dir;
    const std::string File = Dir.File("outline.svg");
    ASSERT_TRUE(pelmtest::WriteFile(File, Wrap("<rect x='0' y='0' width='100' height='50'/>")));
    DynArray<OneSelPoint, 15> List;
    ASSERT_TRUE(ParseSvg(File.c_str(), List, Rct{0, 0, 200, 200}));
    ASSERT_EQ(List.Count(), 5);
    EXPECT_FLOAT_EQ(List[0].x, 0);
    // The 100 x 50 outline is scaled by 2 to fill the width, and centring its height of 100 in 200
    // leaves 50 above and below.
    EXPECT_FLOAT_EQ(List[0].y, 50);
    EXPECT_FLOAT_EQ(List[2].x, 200);
    EXPECT_FLOAT_EQ(List[2].y, 150);

    // A missing file and a file that is no SVG leave the list as it was.
    EXPECT_FALSE(ParseSvg(Dir.File("missing.svg").c_str(), List, Rct{0, 0, 200, 200}));
    // The text breaks off inside a tag, so the file can be read but not parsed, unlike the missing
    // one.
    ASSERT_TRUE(pelmtest::WriteFile(Dir.File("bad.svg"), "<svg><rect"));
    EXPECT_FALSE(ParseSvg(Dir.File("bad.svg").c_str(), List, Rct{0, 0, 200, 200}));
    EXPECT_EQ(List.Count(), 5);
    EXPECT_GE(Lines.size(), 2u);
}

} // namespace
