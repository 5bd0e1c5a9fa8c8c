// The reflected Bezier spline: registry records, cache, queries by time, length and nearest
// point, building from points, resampling, re-centring and its XML file.
#include "comms/models/cSpline.h"

#include "comms/class/cClassList.h"
#include "comms/explorer/cClassExplorer.h"
#include "comms/main/cMacDialogs.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace comms;

namespace {

using Place = cSpline::Place;

cSpline_Node *AddNode(cSpline &s, const cVec3 &CV0, const cVec3 &EP, const cVec3 &CV1) {
    cSpline_Node *n = new cSpline_Node;
    n->CV0 = CV0;
    n->EP = EP;
    n->CV1 = CV1;
    s.Nodes.Add(n);
    return n;
}

// A straight open curve through the end points, handles on the thirds of each segment.
void StraightThrough(cSpline &s, const std::vector<float> &Xs) {
    // Handles on the thirds make x linear in the segment's parameter, so expected values can be
    // worked out by hand. For {0, 1, 4} the middle node gets CV0 at 2/3 and CV1 at 2. The outer
    // handles of the two ends are set 10 units away and don't affect the open curve.
    for (size_t i = 0; i < Xs.size(); i++) {
        const float Before = i > 0 ? (Xs[i] - Xs[i - 1]) / 3 : 10;
        const float After = i + 1 < Xs.size() ? (Xs[i + 1] - Xs[i]) / 3 : 10;
        AddNode(s, cVec3(Xs[i] - Before, 0, 0), cVec3(Xs[i], 0, 0), cVec3(Xs[i] + After, 0, 0));
    }
}

void ExpectNear(const cVec3 &a, const cVec3 &b, float Tolerance, const char *Why = "") {
    EXPECT_NEAR(a.x, b.x, Tolerance) << Why;
    EXPECT_NEAR(a.y, b.y, Tolerance) << Why;
    EXPECT_NEAR(a.z, b.z, Tolerance) << Why;
}

// The segment must match exactly. A tolerance of 0 asks for the exact parameter too, which the
// tests use for clamped ends and joints.
void ExpectPlace(const Place &p, int k, float u, float Tolerance, const char *Why = "") {
    EXPECT_EQ(p.SegmentIndex, k) << Why;
    EXPECT_NEAR(p.LocalT, u, Tolerance) << Why;
}

// A random spline of NodeCount nodes in a 20-unit box, open or closed.
void RandomSpline(cSpline &s, std::mt19937 &Rng, int NodeCount, bool Closed) {
    // Both handles of a node are the same vector T in opposite directions, so the curve passes
    // through each node without a corner. The generator comes from the caller with a fixed seed,
    // so a failing case can be repeated.
    std::uniform_real_distribution<float> Coord(-10.0f, 10.0f), Handle(-4.0f, 4.0f);
    s.Closed = Closed;
    for (int i = 0; i < NodeCount; i++) {
        const cVec3 EP(Coord(Rng), Coord(Rng), Coord(Rng));
        const cVec3 T(Handle(Rng), Handle(Rng), Handle(Rng));
        AddNode(s, EP - T, EP, EP + T);
    }
}

// Answers of the yes/no dialog hook.
struct Dialog {
    // The hook is a plain function pointer and can't carry state, so the answer and what was asked
    // are static. SetUp resets just the counter; a test that reaches the dialog sets Answer
    // itself.
    static inline bool Answer = false;
    static inline int Asked = 0;
    static inline std::string Title, Text;
    static bool Ask(const char *t, const char *x) {
        Asked++;
        Title = t;
        Text = x;
        return Answer;
    }
};

// Replaces the global yes/no dialog for the length of a test, so that resampling gets its answer
// from Dialog and not from a user. The former hook is put back afterwards.
class Spline : public ::testing::Test {
protected:
    void SetUp() override {
        cClassExplorer::Init();
        m_Saved = cMacDialogs_UI::AlertYesNo;
        cMacDialogs_UI::AlertYesNo = Dialog::Ask;
        Dialog::Asked = 0;
    }
    void TearDown() override { cMacDialogs_UI::AlertYesNo = m_Saved; }

private:
    bool (*m_Saved)(const char *, const char *) = nullptr;
};

} // namespace

// ---- Registry ----

TEST_F(Spline, RegisteredMembersAndDefaults) {
    cSpline s;
    EXPECT_STREQ(s.GetClassName(), "cSpline");
    EXPECT_STREQ(s.Nodes.GetClassName(), "cClassList.cSpline_Node");
    EXPECT_EQ(s.WidgetID, -1);
    EXPECT_EQ(s.SetUniformSampledNodeCount, 10);
    EXPECT_FALSE(s.Closed);
    EXPECT_EQ(s.Transform.GetParent(), &s);
    EXPECT_EQ(s.Nodes.GetParent(), &s);

    // The order is part of the check: elements are addressed by number, and the button test below
    // calls entries 1 and 5 of this table.
    const struct {
        const char *Name, *Class;
        bool Simple;
    } Members[] = {
        {"Transform", "cTransform", true},
        {"&cSpline::CenterTransform", "_cButton", false},
        {"Nodes", "cClassList.cSpline_Node", true},
        {"Closed", "_cBool", false},
        {"", "_cSeparator", false},
        {"&cSpline::SetUniformSampled", "_cButton", false},
        {"SetUniformSampledNodeCount", "_cInt", false},
    };
    ASSERT_EQ(s.GetAmountOfElements(), 7);
    for (int i = 0; i < 7; i++) {
        EXPECT_STREQ(s.GetElementID(i), Members[i].Name);
        EXPECT_STREQ(s.GetElementClass(i)->GetClassName(), Members[i].Class) << Members[i].Name;
        EXPECT_EQ(s.GetElementCMS(i)->Simple != 0, Members[i].Simple) << Members[i].Name;
    }
    EXPECT_NE(cClass_GetClassFromPalette("cSpline_Node"), nullptr) << "the node class comes with the spline";

    cSpline_Node n;
    EXPECT_STREQ(n.GetClassName(), "cSpline_Node");
    ASSERT_EQ(n.GetAmountOfElements(), 3);
    const char *Names[] = {"CV0", "EP", "CV1"};
    for (int i = 0; i < 3; i++) {
        EXPECT_STREQ(n.GetElementID(i), Names[i]);
        EXPECT_STREQ(n.GetElementClass(i)->GetClassName(), "_cFloat3");
    }
    EXPECT_EQ(n.EP, cVec3::Zero);
    EXPECT_EQ(n.CV0, cVec3(-10, 0, 0));
    EXPECT_EQ(n.CV1, cVec3(10, 0, 0));
    // -1 marks a node without gizmos.
    for (int ID : n.GizmoIDs) {
        EXPECT_EQ(ID, -1);
    }
}

TEST_F(Spline, ExplorerRegistersTheClassAndButtonsCallThrough) {
    Dialog::Answer = false;
    cSpline_InstallHooks();
    // SetUp has already run Init once. It has to run again after the hook is installed, because
    // Init is what puts the spline class into the palette.
    cClassExplorer::Init();
    cClass *Prototype = cClass_GetClassFromPalette("cSpline");
    ASSERT_NE(Prototype, nullptr);
    cClass *Made = Prototype->new_element();
    ASSERT_NE(dynamic_cast<cSpline *>(Made), nullptr);
    delete Made;

    cSpline s;
    AddNode(s, cVec3(0, 0, 0), cVec3(4, 0, 0), cVec3(0, 0, 0));
    s.Transform.Translate = cVec3(1, 0, 0);
    // Element 1 is the CenterTransform button. With a single node the box centre is its end point,
    // (4, 0, 0), which the translation of 1 puts at 5 in the world.
    s.GetElementClass(1)->call(static_cast<cClass *>(&s), nullptr);
    EXPECT_EQ(s.Transform.Translate, cVec3(5, 0, 0)) << "CenterTransform ran";
    s.SetUniformSampledNodeCount = 4;
    // Element 5 is the resampling button. The answer is No, so the dialog counter is the sign that
    // the call arrived.
    s.GetElementClass(5)->call(static_cast<cClass *>(&s), nullptr);
    EXPECT_EQ(Dialog::Asked, 1) << "SetUniformSampled asked";
}

TEST_F(Spline, DisplayTexts) {
    // The number in the text is the element's place in its parent list plus one. An object outside
    // a list has no place, so it shows the bare word.
    cClassList<cSpline> Splines;
    Splines.Add(new cSpline);
    cSpline *Second = new cSpline;
    Splines.Add(Second);
    EXPECT_STREQ(Splines.GetClassName(), "cClassList.cSpline");
    EXPECT_EQ(Second->ToString(), cStr("2. Spline"));
    cSpline Alone;
    EXPECT_EQ(Alone.ToString(), cStr("Spline"));

    for (int i = 0; i < 3; i++) {
        AddNode(Alone, cVec3::Zero, cVec3(float(i), 0, 0), cVec3::Zero);
    }
    EXPECT_EQ(Alone.Nodes[2]->ToString(), cStr("3. Node"));
    cSpline_Node Loose;
    EXPECT_EQ(Loose.ToString(), cStr("Node")) << "a node made in code has no list";
    // Starts as true, so the check below shows that ToString writes the flag.
    bool IsSet = true;
    EXPECT_EQ(Loose.ToString(&IsSet), cStr("Node"));
    EXPECT_FALSE(IsSet) << "the text replaces the label";
}

// ---- Cache and queries ----

TEST_F(Spline, WithoutSegments) {
    // An open curve has one segment fewer than nodes, so a single open node gives none, just like
    // an empty spline. Each query must then return zeros or the first place instead of reading an
    // empty cache.
    cSpline Empty, OneOpen;
    AddNode(OneOpen, cVec3(1, 0, 0), cVec3(2, 0, 0), cVec3(3, 0, 0));
    for (cSpline *s : {&Empty, &OneOpen}) {
        EXPECT_EQ(s->GetTotalLength(), 0.0f);
        EXPECT_TRUE(s->Segments.IsEmpty());
        EXPECT_EQ(s->GetBounds(), cBounds::Empty) << "never had segments";
        EXPECT_EQ(s->GetValueByTime(0.5f), cVec3::Zero);
        EXPECT_EQ(s->GetValueByLength(1.0f), cVec3::Zero);
        EXPECT_EQ(s->GetDerivativeLocal(0.5f), cVec3::Zero);
        EXPECT_EQ(s->GetDerivativeGlobal(0.5f), cVec3::Zero);
        ExpectPlace(s->GetPlaceByTime(0.7f), 0, 0, 0);
        ExpectPlace(s->GetPlaceByLength(3), 0, 0, 0);
        ExpectPlace(s->GetPlaceByLengthAccurate(3), 0, 0, 0);
        ExpectPlace(s->CalcClosestPointPlaceAccurate(cVec3(1, 2, 3), 1e-4f), 0, 0, 0);
        ExpectPlace(s->CalcClosestPointPlaceLinear(cVec3(1, 2, 3)), 0, 0, 0);
        EXPECT_EQ(s->GetTimeFromPlace(Place{0, 0.5f}), 0.0f);
        EXPECT_EQ(s->GetLengthFromPlace(Place{0, 0.5f}), 0.0f);
    }
}

// A closed curve has as many segments as nodes. With one node the segment leaves through CV1 and
// comes back through CV0 to the same end point.
TEST_F(Spline, OneNodeClosedLoopsOnItself) {
    cSpline s;
    s.Closed = true;
    AddNode(s, cVec3(0, -3, 0), cVec3(0, 0, 0), cVec3(3, 0, 0));
    s.FillCache();
    ASSERT_EQ(s.Segments.Count(), 1);
    const cSegBezier<cVec3> &b = s.Segments[0].Bezier;
    EXPECT_EQ(b.P0, cVec3(0, 0, 0));
    EXPECT_EQ(b.P1, cVec3(3, 0, 0));
    EXPECT_EQ(b.P2, cVec3(0, -3, 0));
    EXPECT_EQ(b.P3, cVec3(0, 0, 0));
    EXPECT_GT(s.GetTotalLength(), 0.0f);
    EXPECT_EQ(s.Segments[0].TimeEnd, 1.0f);
    // The bounds enclose the control points and not the curve itself: x reaches 3 here, while the
    // curve goes no further than 4/3, at u = 1/3.
    EXPECT_EQ(s.GetBounds(), cBounds(cVec3(0, -3, 0), cVec3(3, 0, 0)));
}

// The curve is x = 10u, so parameter, time and length are proportional and each query can be
// checked by hand: length 2.5 is u = 0.25.
TEST_F(Spline, StraightTwoNodeCurve) {
    cSpline s;
    AddNode(s, cVec3(-10, 0, 0), cVec3(0, 0, 0), cVec3(10.0f / 3, 0, 0));
    AddNode(s, cVec3(20.0f / 3, 0, 0), cVec3(10, 0, 0), cVec3(20, 0, 0));
    EXPECT_NEAR(s.GetTotalLength(), 10.0f, 0.01f);
    ExpectNear(s.GetValueByTime(0.5f), cVec3(5, 0, 0), 1e-5f);
    ExpectPlace(s.GetPlaceByLengthAccurate(2.5f), 0, 0.25f, 1e-3f);
    EXPECT_NEAR(s.GetLengthFromPlace(Place{0, 0.5f}), 5.0f, 0.01f);
    ExpectNear(s.GetValueByLength(7.5f), cVec3(7.5f, 0, 0), 0.01f);
    EXPECT_NEAR(s.GetTimeFromPlace(Place{0, 0.3f}), 0.3f, 1e-6f);
    // At the start of a segment the derivative is 3 * (P1 - P0), here 3 * 10/3 = 10, and on this
    // line it stays the same throughout.
    ExpectNear(s.GetDerivativeLocal(0.2f), cVec3(10, 0, 0), 1e-4f);
    ExpectNear(s.GetDerivativeGlobal(0.2f), cVec3(10, 0, 0), 1e-4f, "one segment: time is u");
    // The outer handles at -10 and 20 belong to no segment and must not widen the box.
    EXPECT_EQ(s.GetBounds(), cBounds(cVec3(0, 0, 0), cVec3(10, 0, 0)));
    // Beyond the chord's end the linear estimate runs on past 1.
    ExpectPlace(s.CalcClosestPointPlaceLinear(cVec3(15, 1, 0)), 0, 1.5f, 1e-5f);
    // The point is projected onto the chord without limiting the result: -5 / 10 gives -0.5.
    // Callers have to expect values outside 0 to 1 from this query.
    ExpectPlace(s.CalcClosestPointPlaceLinear(cVec3(-5, 1, 0)), 0, -0.5f, 1e-5f);
    ExpectPlace(s.CalcClosestPointPlaceAccurate(cVec3(15, 1, 0), 1e-6f), 0, 1.0f, 1e-5f, "the accurate one clamps");
}

// Time is shared out by length: segments of length 1 and 3 end at 1/4 and at 1. The last end is
// compared exactly, because a value slightly below 1 would leave time 1 outside every segment.
TEST_F(Spline, TimesFollowSegmentLengths) {
    cSpline s;
    StraightThrough(s, {0, 1, 4});
    s.FillCache();
    ASSERT_EQ(s.Segments.Count(), 2);
    EXPECT_NEAR(s.Segments[0].TimeEnd, 0.25f, 1e-4f);
    EXPECT_EQ(s.Segments[1].TimeEnd, 1.0f) << "exactly";
    EXPECT_NEAR(s.Segments[1].LengthEnd, 4.0f, 1e-3f);

    float a = -1, b = -1;
    s.GetSegmentTimeRange(1, &a, &b);
    EXPECT_NEAR(a, 0.25f, 1e-4f);
    EXPECT_EQ(b, 1.0f);
    s.GetSegmentLengthRange(1, &a, &b);
    EXPECT_NEAR(a, 1.0f, 1e-3f);
    EXPECT_NEAR(b, 4.0f, 1e-3f);
    // On the first pass a and b still hold 1 and 4 from the valid call, so the zeros show that an
    // index out of range writes both outputs.
    for (int k : {-1, 2, 1000}) {
        s.GetSegmentTimeRange(k, &a, &b);
        EXPECT_EQ(a, 0.0f) << k;
        EXPECT_EQ(b, 0.0f) << k;
        s.GetSegmentLengthRange(k, &a, &b);
        EXPECT_EQ(a, 0.0f) << k;
        EXPECT_EQ(b, 0.0f) << k;
    }

    // Time in the second segment runs with its parameter: GetDerivativeGlobal is dP/du over
    // the segment's share of time.
    ExpectPlace(s.GetPlaceByTime(0.625f), 1, 0.5f, 1e-3f);
    // dP/du is 3 in this segment and its share of time is 0.75, which gives 3 / 0.75 = 4. Time
    // 0.625 above is 0.25 + 0.75 * 0.5, hence u = 0.5.
    ExpectNear(s.GetDerivativeGlobal(Place{1, 0.5f}), cVec3(4, 0, 0), 1e-2f);
    ExpectPlace(s.GetPlaceByLength(2.5f), 1, 0.5f, 1e-3f);
    // TimeEnd of segment 0 is also where segment 1 starts. The tolerance of 0 pins the choice to
    // the earlier one.
    ExpectPlace(s.GetPlaceByTime(s.Segments[0].TimeEnd), 0, 1.0f, 0, "a joint belongs to the segment it ends");
}

TEST_F(Spline, TimeAndLengthAreClamped) {
    cSpline s;
    StraightThrough(s, {0, 1, 4});
    // The expected places come from the curve's own ends, so the rows check that a value outside
    // the range answers exactly like the nearest end.
    const Place Start = s.GetPlaceByTime(0), End = s.GetPlaceByTime(1);
    ExpectPlace(Start, 0, 0, 0);
    ExpectPlace(End, 1, 1, 0);
    const struct {
        float In;
        Place Same;
    } Rows[] = {{-1, Start}, {-1e30f, Start}, {2, End}, {1e30f, End}};
    for (const auto &r : Rows) {
        ExpectPlace(s.GetPlaceByTime(r.In), r.Same.SegmentIndex, r.Same.LocalT, 0);
    }
    ExpectPlace(s.GetPlaceByLength(-3), 0, 0, 0);
    ExpectPlace(s.GetPlaceByLength(99), 1, 1, 0);
    ExpectPlace(s.GetPlaceByLengthAccurate(-3), 0, 0, 0);
    // The accurate query searches for its parameter, so its end gets a small tolerance where the
    // table lookup above is compared exactly.
    ExpectPlace(s.GetPlaceByLengthAccurate(99), 1, 1, 1e-3f);
    // Places outside the cache answer like a spline without segments.
    EXPECT_EQ(s.GetValue(Place{7, 0.5f}), cVec3::Zero);
    EXPECT_EQ(s.GetTimeFromPlace(Place{-1, 0.5f}), 0.0f);
}

// Times are lengths divided by the total, and a total of 0 would turn them into NaN. Every query
// must then settle on the start of segment 0.
TEST_F(Spline, ZeroLengthCurveIsItsFirstPoint) {
    // At the origin the Bezier sums are exact and the length is 0.
    cSpline s;
    for (int i = 0; i < 3; i++) {
        AddNode(s, cVec3::Zero, cVec3::Zero, cVec3::Zero);
    }
    s.FillCache();
    EXPECT_EQ(s.GetTotalLength(), 0.0f);
    for (const cSpline::Segment &g : s.Segments) {
        EXPECT_FALSE(std::isnan(g.TimeEnd));
    }
    EXPECT_EQ(s.Segments.GetLast().TimeEnd, 1.0f);
    for (float x : {-1.0f, 0.0f, 0.3f, 1.0f, 5.0f}) {
        ExpectPlace(s.GetPlaceByTime(x), 0, 0, 0, "time");
        ExpectPlace(s.GetPlaceByLengthAccurate(x), 0, 0, 0, "length");
        EXPECT_EQ(s.GetValueByTime(x), cVec3::Zero);
        EXPECT_EQ(s.GetValueByLength(x), cVec3::Zero);
        EXPECT_EQ(s.GetDerivativeGlobal(x), cVec3::Zero);
    }

    // Elsewhere rounding leaves a length of float noise: every answer stays at the point.
    const cVec3 P(1, 2, 3);
    cSpline t;
    // Away from the origin the Bezier weights don't add up to exactly 1 in float, so neighbouring
    // samples can differ in the last bits and the total may be tiny instead of 0. The test
    // therefore checks positions and not places.
    AddNode(t, P, P, P);
    AddNode(t, P, P, P);
    EXPECT_LT(t.GetTotalLength(), 1e-4f);
    for (float x : {0.0f, 0.3f, 1.0f}) {
        ExpectNear(t.GetValueByTime(x), P, 1e-5f, "time");
        ExpectNear(t.GetValueByLength(x), P, 1e-5f, "length");
    }
}

TEST_F(Spline, CacheIsKeptUntilRebuilt) {
    cSpline s;
    StraightThrough(s, {0, 10});
    // No FillCache is called before this: the first query builds the cache if it is empty.
    EXPECT_NEAR(s.GetTotalLength(), 10.0f, 0.01f);
    s.Nodes[1]->EP = cVec3(20, 0, 0);
    EXPECT_NEAR(s.GetTotalLength(), 10.0f, 0.01f) << "queries answer for the old curve";
    s.FillCache();
    // The control points are now 0, 3.33, 6.67 and 20, still rising, so the new length is 20. The
    // threshold has to separate that from the old 10 and no more.
    EXPECT_GT(s.GetTotalLength(), 10.5f);
}

// Compares the search with brute force on curves of 2 to 6 nodes, open and closed in turn.
// Distances are compared and not places, since two places far apart on the curve can be equally
// near.
TEST_F(Spline, AccurateClosestPointAgreesWithSampling) {
    std::mt19937 Rng(54);
    std::uniform_real_distribution<float> Coord(-15.0f, 15.0f);
    const float ToleranceSq = 1e-6f;
    for (int Case = 0; Case < 12; Case++) {
        cSpline s;
        RandomSpline(s, Rng, 2 + Case % 5, Case % 2 == 1);
        s.FillCache();
        // Every segment sampled densely.
        std::vector<cVec3> Samples;
        for (const cSpline::Segment &g : s.Segments) {
            for (int i = 0; i <= 4000; i++) {
                Samples.push_back(g.Bezier.GetValue(i / 4000.0f));
            }
        }
        for (int q = 0; q < 20; q++) {
            // The range is wider than the box of the nodes, so some queries can lie outside the
            // curve and have an end or a bend as their nearest point.
            const cVec3 p(Coord(Rng), Coord(Rng), Coord(Rng));
            float Brute = 1e30f;
            for (const cVec3 &v : Samples) {
                Brute = std::fmin(Brute, (v - p).Length());
            }
            const Place Found = s.CalcClosestPointPlaceAccurate(p, ToleranceSq);
            ASSERT_GE(Found.SegmentIndex, 0);
            ASSERT_LT(Found.SegmentIndex, s.Segments.Count());
            EXPECT_GE(Found.LocalT, 0.0f);
            EXPECT_LE(Found.LocalT, 1.0f);
            const float Got = (s.GetValue(Found) - p).Length();
            // The search stops at straightness 1e-3; the samples lie up to half a spacing off.
            EXPECT_NEAR(Got, Brute, 1e-2f) << "case " << Case << " query " << q;
        }
    }
}

// Checks the place found for a length by measuring the arc up to that place with a much finer
// table. Lengths are asked in steps of a twentieth, including both ends of the curve.
TEST_F(Spline, AccurateLengthAgreesWithADenseTable) {
    std::mt19937 Rng(5142);
    for (int Case = 0; Case < 8; Case++) {
        cSpline s;
        RandomSpline(s, Rng, 2 + Case % 4, Case % 2 == 0);
        s.FillCache();
        // Arc length of every segment at 4000 parameter steps, from the curve's start.
        const int Steps = 4000;
        std::vector<std::vector<double>> Table;
        double Start = 0;
        for (int k = 0; k < s.Segments.Count(); k++) {
            float a = 0, b = 0;
            s.GetSegmentLengthRange(k, &a, &b);
            // Each row starts from the cached length of its segment. The small differences between
            // the cache and this table therefore don't add up from one segment to the next.
            Start = a;
            std::vector<double> Row{Start};
            cVec3 Prev = s.Segments[k].Bezier.GetValue(0);
            for (int i = 1; i <= Steps; i++) {
                const cVec3 Cur = s.Segments[k].Bezier.GetValue(float(i) / Steps);
                Row.push_back(Row.back() + (Cur - Prev).Length());
                Prev = Cur;
            }
            Table.push_back(Row);
        }
        const float Total = s.GetTotalLength();
        for (int q = 0; q <= 20; q++) {
            const float Length = Total * float(q) / 20.0f;
            const Place p = s.GetPlaceByLengthAccurate(Length);
            const std::vector<double> &Row = Table[p.SegmentIndex];
            const double x = p.LocalT * Steps;
            // At LocalT 1 the position is 4000, the last entry, and i + 1 would be past the end.
            // Limiting i to 3999 gives a fraction of 1 and reads that same last entry.
            const int i = std::min(int(x), Steps - 1);
            const double Measured = Row[i] + (Row[i + 1] - Row[i]) * (x - i);
            // The cache's 100 chords fall short of the arc by a small fraction.
            EXPECT_NEAR(Measured, Length, 2e-3 * Total + 1e-3) << "case " << Case << " at " << q << "/20";
        }
    }
}

// ---- Editing ----

TEST_F(Spline, SetFromPointsOpen) {
    const cVec3 P[4] = {{0, 0, 0}, {6, 0, 0}, {6, 6, 0}, {0, 12, 3}};
    cSpline s;
    // Six nodes against the four set below, so leftovers from the old curve would show in the
    // count.
    StraightThrough(s, {0, 1, 2, 3, 4, 5}); // replaced
    s.SetFromPoints(P, 4);
    ASSERT_EQ(s.Nodes.Count(), 4);
    // An inner node's handle is a sixth of the vector between its two neighbours; an end node has
    // one neighbour and uses the vector between itself and that one. For node 1 this is (6, 6, 0)
    // / 6, so its handles are (5, -1, 0) and (7, 1, 0).
    const cVec3 Handles[4] = {(P[1] - P[0]) / 6, (P[2] - P[0]) / 6, (P[3] - P[1]) / 6, (P[3] - P[2]) / 6};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(s.Nodes[i]->EP, P[i]);
        ExpectNear(s.Nodes[i]->CV1 - s.Nodes[i]->EP, Handles[i], 1e-5f, "after");
        ExpectNear(s.Nodes[i]->EP - s.Nodes[i]->CV0, Handles[i], 1e-5f, "before");
    }
    EXPECT_EQ(s.Segments.Count(), 3) << "the cache is built";
    ExpectNear(s.GetValueByTime(1), P[3], 1e-5f);
}

TEST_F(Spline, SetFromPointsClosed) {
    // The last point repeats the first, as outlines often do. Both are kept as nodes, and the
    // fifth segment joins these two coinciding nodes.
    const cVec3 P[5] = {{0, 0, 0}, {6, 0, 0}, {6, 6, 0}, {0, 6, 0}, {0, 0, 0}};
    cSpline s;
    s.Closed = true;
    s.SetFromPoints(P, 5);
    ASSERT_EQ(s.Nodes.Count(), 5);
    // The neighbours of the first and last point skip the repeated one.
    const cVec3 Ends = (P[1] - P[3]) / 6;
    ExpectNear(s.Nodes[0]->CV1 - s.Nodes[0]->EP, Ends, 1e-5f, "first");
    ExpectNear(s.Nodes[4]->CV1 - s.Nodes[4]->EP, Ends, 1e-5f, "last");
    ExpectNear(s.Nodes[2]->CV1 - s.Nodes[2]->EP, (P[3] - P[1]) / 6, 1e-5f, "inner");
    EXPECT_EQ(s.Segments.Count(), 5);

    // One point alone loops on itself: a curve of length 0.
    const cVec3 One(3, 4, 5);
    s.SetFromPoints(&One, 1);
    ASSERT_EQ(s.Nodes.Count(), 1);
    EXPECT_EQ(s.Nodes[0]->CV0, One);
    EXPECT_EQ(s.Nodes[0]->CV1, One);
    EXPECT_LT(s.GetTotalLength(), 1e-4f) << "only rounding noise";
    ExpectNear(s.GetValueByTime(0.4f), One, 1e-5f);

    // A null pointer with a nonzero count is treated as no points: the old node and its segments
    // are removed.
    s.SetFromPoints(nullptr, 3);
    EXPECT_EQ(s.Nodes.Count(), 0) << "no points, no nodes";
    EXPECT_TRUE(s.Segments.IsEmpty());
}

// The node count is limited before the question is asked, so the text shows the number that will
// be used. The row with a huge count answers No, which checks the limit without creating that many
// nodes.
TEST_F(Spline, SetUniformSampledAsksThenResamples) {
    const struct {
        bool Answer;
        int Count;
        int Nodes;
        const char *Why;
    } Rows[] = {
        {false, 2, 2, "No leaves the nodes"},
        {true, 2, 3, "a count below 3 asks for 3"},
        {true, 5, 5, "five nodes"},
        {false, 1000000000, 2, "a stored count is capped"},
    };
    for (const auto &r : Rows) {
        cSpline s;
        StraightThrough(s, {0, 10});
        s.SetUniformSampledNodeCount = r.Count;
        Dialog::Answer = r.Answer;
        Dialog::Asked = 0;
        s.SetUniformSampled();
        EXPECT_EQ(Dialog::Asked, 1) << r.Why;
        EXPECT_EQ(Dialog::Title, "Confirm Set Uniform Sampled");
        // Repeats the limits of 3 and MaxUniformSampledNodes: 2 becomes 3, 5 stays.
        const int c = r.Count < 3 ? 3 : (r.Count > cSpline::MaxUniformSampledNodes ? cSpline::MaxUniformSampledNodes : r.Count);
        EXPECT_EQ(Dialog::Text,
                  "Are you sure you want to set uniform sampled spline with " + std::to_string(c) + " nodes ?");
        ASSERT_EQ(s.Nodes.Count(), r.Nodes) << r.Why;
        if (!r.Answer) {
            EXPECT_EQ(s.Nodes[1]->EP, cVec3(10, 0, 0));
            continue;
        }
        // Evenly spaced along the old line, handles a third of the new segments.
        const float Spacing = 10.0f / float(c - 1);
        for (int i = 0; i < c; i++) {
            ExpectNear(s.Nodes[i]->EP, cVec3(Spacing * float(i), 0, 0), 0.02f, r.Why);
            ExpectNear(s.Nodes[i]->CV1 - s.Nodes[i]->EP, cVec3(Spacing / 3, 0, 0), 0.02f, r.Why);
            ExpectNear(s.Nodes[i]->EP - s.Nodes[i]->CV0, cVec3(Spacing / 3, 0, 0), 0.02f, r.Why);
            // The new nodes must belong to the list, since their display number comes from it.
            EXPECT_EQ(s.Nodes[i]->GetParent(), &s.Nodes);
        }
        EXPECT_EQ(s.Segments.Count(), c - 1) << "the cache is rebuilt";
    }
}

TEST_F(Spline, SetUniformSampledFollowsEditedNodes) {
    Dialog::Answer = true;
    cSpline s;
    StraightThrough(s, {0, 10});
    // Builds the cache for the old line of length 10, so that the edits below leave it out of
    // date.
    EXPECT_NEAR(s.GetTotalLength(), 10.0f, 0.05f);
    s.Nodes[1]->EP = cVec3(20, 0, 0);
    s.Nodes[1]->CV0 = cVec3(40.0f / 3, 0, 0);
    s.Nodes[0]->CV1 = cVec3(20.0f / 3, 0, 0);
    // The edited nodes form a straight line from 0 to 20, so the middle of three samples is at 10.
    // Sampling with the old cache would look for it at length 5.
    s.SetUniformSampledNodeCount = 3;
    s.SetUniformSampled();
    ASSERT_EQ(s.Nodes.Count(), 3);
    ExpectNear(s.Nodes[1]->EP, cVec3(10, 0, 0), 0.05f, "the edited line, not the cached one");
    ExpectNear(s.Nodes[2]->EP, cVec3(20, 0, 0), 0.05f, "the edited end");
}

// A single closed node does have a segment, so the refusal depends on the number of nodes and not
// on the length. The question is still asked first.
TEST_F(Spline, SetUniformSampledNeedsTwoNodes) {
    Dialog::Answer = true;
    cSpline s;
    s.Closed = true;
    AddNode(s, cVec3(0, -3, 0), cVec3(0, 0, 0), cVec3(3, 0, 0));
    s.SetUniformSampled();
    EXPECT_EQ(Dialog::Asked, 1);
    EXPECT_EQ(s.Nodes.Count(), 1);
}

TEST_F(Spline, SetUniformSampledClosedStopsAStepBeforeTheStart) {
    Dialog::Answer = true;
    const cVec3 Square[5] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 0}};
    cSpline s;
    s.Closed = true;
    // Passes four of the five points; closing the curve supplies the way back to the start.
    s.SetFromPoints(Square, 4);
    const float L = s.GetTotalLength();
    s.SetUniformSampledNodeCount = 8;
    // Taken before resampling, which replaces the curve. Eight nodes on a closed curve are L / 8
    // apart, so the last is at 7/8 of the length; a node at L would fall on the first one.
    const cVec3 Last = s.GetValueByLength(L * 7 / 8);
    s.SetUniformSampled();
    ASSERT_EQ(s.Nodes.Count(), 8);
    EXPECT_EQ(s.Nodes[0]->EP, Square[0]);
    ExpectNear(s.Nodes[7]->EP, Last, 1e-3f);
}

// CenterTransform applies the whole transform to the points and keeps just a translation to the
// centre of the end points. Scale and rotation end up neutral, and each point's world position
// must stay as it was.
TEST_F(Spline, CenterTransformKeepsWorldPositions) {
    cSpline s;
    AddNode(s, cVec3(-1, 0, 0), cVec3(0, 0, 0), cVec3(1, 1, 0));
    AddNode(s, cVec3(3, 2, 1), cVec3(4, 2, 2), cVec3(5, 2, 3));
    s.Transform.Translate = cVec3(5, 0, 0);
    s.Transform.Scale = cVec3(2, 2, 2);
    s.Transform.Rotate = cAngles(10, 20, 30);
    const cMat4 Before = s.Transform.ToMat4();
    std::vector<cVec3> World;
    for (int i = 0; i < 2; i++) {
        for (const cVec3 *v : {&s.Nodes[i]->CV0, &s.Nodes[i]->EP, &s.Nodes[i]->CV1}) {
            World.push_back(cVec3::TransformCoordinate(*v, Before));
        }
    }
    // Fills the cache first; otherwise the check that it is emptied would pass without the call
    // doing anything.
    EXPECT_GT(s.GetTotalLength(), 0.0f);
    s.CenterTransform();
    EXPECT_EQ(s.Transform.Scale, cVec3::One);
    EXPECT_EQ(s.Transform.Rotate, cAngles::Zero);
    // World holds CV0, EP and CV1 of each node in turn, so 1 and 4 are the two end points. For two
    // points the centre of their box is their midpoint; the handles don't count.
    const cVec3 Centre = (World[1] + World[4]) * 0.5f;
    ExpectNear(s.Transform.Translate, Centre, 1e-4f, "centre of the end points' box");
    const cMat4 After = s.Transform.ToMat4();
    int j = 0;
    for (int i = 0; i < 2; i++) {
        for (const cVec3 *v : {&s.Nodes[i]->CV0, &s.Nodes[i]->EP, &s.Nodes[i]->CV1}) {
            ExpectNear(cVec3::TransformCoordinate(*v, After), World[j++], 1e-4f, "world position");
        }
        // The points were moved outside a drag, so the gizmo's copy has to follow, or the
        // difference would look like a drag.
        EXPECT_EQ(s.Nodes[i]->GizmoPoint, s.Nodes[i]->EP);
    }
    EXPECT_TRUE(s.Segments.IsEmpty()) << "the cache is emptied";
    EXPECT_EQ(s.Bounds, cBounds::Empty);

    cSpline None;
    None.Transform.Translate = cVec3(1, 2, 3);
    None.CenterTransform();
    EXPECT_EQ(None.Transform.Translate, cVec3(1, 2, 3)) << "no nodes: nothing happens";
}

// The closed flag and the node count of 17 differ from the defaults of false and 10, so a member
// that isn't written or read shows up as a default value.
TEST_F(Spline, XmlFileRoundTrip) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("spline.xml");
    std::mt19937 Rng(3);
    cSpline a;
    RandomSpline(a, Rng, 4, true);
    // The file keeps three decimals.
    auto Quantise = [](cVec3 &v) {
        for (float *c : {&v.x, &v.y, &v.z}) {
            *c = float(std::round(double(*c) * 1000.0) / 1000.0);
        }
    };
    // Rounding happens before writing, so the file can hold the values in full. Unrounded
    // coordinates would come back up to 0.0005 off and miss the tolerance below.
    for (int i = 0; i < a.Nodes.Count(); i++) {
        Quantise(a.Nodes[i]->CV0);
        Quantise(a.Nodes[i]->EP);
        Quantise(a.Nodes[i]->CV1);
    }
    // These numbers have short exact decimal forms, which is why the transform is compared with
    // EXPECT_EQ after reading while the nodes get a tolerance.
    a.Transform.Translate = cVec3(1, 2, 3);
    a.Transform.Scale = cVec3(2, 1, 0.5f);
    a.Transform.Rotate = cAngles(0, 45, 0);
    a.SetUniformSampledNodeCount = 17;
    ASSERT_TRUE(a.WriteToFile(Path.c_str()));

    cSpline b;
    AddNode(b, cVec3::Zero, cVec3::Zero, cVec3::Zero); // replaced by the file's nodes
    ASSERT_TRUE(b.ReadFromFile(Path.c_str()));
    EXPECT_EQ(b.Closed, a.Closed);
    EXPECT_EQ(b.SetUniformSampledNodeCount, 17);
    EXPECT_EQ(b.Transform.Translate, a.Transform.Translate);
    EXPECT_EQ(b.Transform.Scale, a.Transform.Scale);
    EXPECT_EQ(b.Transform.Rotate, a.Transform.Rotate);
    ASSERT_EQ(b.Nodes.Count(), a.Nodes.Count());
    for (int i = 0; i < a.Nodes.Count(); i++) {
        // The reader may land an ulp off the nearest float.
        ExpectNear(b.Nodes[i]->CV0, a.Nodes[i]->CV0, 1e-5f, "CV0");
        ExpectNear(b.Nodes[i]->EP, a.Nodes[i]->EP, 1e-5f, "EP");
        ExpectNear(b.Nodes[i]->CV1, a.Nodes[i]->CV1, 1e-5f, "CV1");
        // Nodes created by the reader must have the list as their parent, just like nodes added in
        // code.
        EXPECT_EQ(b.Nodes[i]->GetParent(), &b.Nodes);
    }
    EXPECT_NEAR(b.GetTotalLength(), a.GetTotalLength(), 1e-4f);
}
