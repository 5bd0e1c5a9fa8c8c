// The shared selection shapes: the spline through the selection points, its insertion search,
// applying it and the hand-over to the tool, the stored text form and its undo record.
#include "app/core/BinStream.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/scene/UndoMaster.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SelectionShapes.h"
#include "app/tools/ToolServices.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cMat4.h"
#include "tests/app/tools/ToolTestUtil.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using comms::cVec2;
using comms::cVec3;
using P = GeneralPen;

namespace {

// Sets each flag itself except OnSurface, which keeps the value the constructor gives. A test that
// needs a surface point sets that flag and the world position afterwards, as TwoPoints does.
OneSelPoint Pt(float x, float y, bool Sharp = false, bool Last = false) {
    OneSelPoint p;
    p.x = x;
    p.y = y;
    p.sx = p.sy = p.sz = 0.0f;
    p.Sharp = Sharp;
    p.LastPoint = Last;
    p.BSpline = false; // whatever the pen's flag is now
    return p;
}

// Replaces the contents of the pen's shared array, so points from an earlier step in the same test
// are lost. HaveRectSelection is not touched; tests that depend on it set it themselves.
void SetPoints(const std::vector<OneSelPoint> &v) {
    P::SelPoints.Clear();
    for (const OneSelPoint &p : v) {
        P::SelPoints.Add(p);
    }
}

// Takes a copy, so the result stays valid when the array is later cleared, refilled or converted
// in place. An empty array gives an empty vector.
std::vector<OneSelPoint> Points(const DynArray<OneSelPoint, 15> &a) {
    return std::vector<OneSelPoint>(a.ToPtr(), a.ToPtr() + a.Count());
}

// Compares floats exactly, on purpose: equal input must give the same samples to the last bit. The
// world position counts for surface points alone, and testing a.OnSurface is enough because the
// two flags were already found equal.
bool Same(const OneSelPoint &a, const OneSelPoint &b) {
    return a.x == b.x && a.y == b.y && a.Sharp == b.Sharp && a.BSpline == b.BSpline && a.OnSurface == b.OnSurface &&
           a.LastPoint == b.LastPoint && (!a.OnSurface || (a.sx == b.sx && a.sy == b.sy && a.sz == b.sz));
}

// Order matters as well as content. The size check comes first and keeps b[i] in range in the
// loop.
bool Same(const std::vector<OneSelPoint> &a, const std::vector<OneSelPoint> &b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); i++) {
        if (!Same(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

// Leaves Control in P::SelPoints as a side effect. The output array starts empty, so a conversion
// that refuses its input shows up as an empty vector.
std::vector<OneSelPoint> Spline(const std::vector<OneSelPoint> &Control) {
    SetPoints(Control);
    DynArray<OneSelPoint, 15> Out;
    P::SelPointsToSpline(Out);
    return Points(Out);
}

// Four corners with sides of 100 and no repeat of the first point, because the conversion closes
// the outline itself. Several expected numbers below, such as 204 samples, depend on these exact
// coordinates.
const std::vector<OneSelPoint> Square = {Pt(100, 100), Pt(200, 100), Pt(200, 200), Pt(100, 200)};

// A tool that records the rectangles handed to it and the points it saw then.
class RectTool : public tooltest::RecTool {
public:
    // The count has to be taken inside the call: once it returns, ApplySpline puts the control
    // points back and HandOverSelection empties the array.
    void OnRectSelectionEnd(Rct r) override {
        Got.push_back(r);
        SeenPoints = P::SelPoints.Count();
    }
    std::vector<Rct> Got;
    // Starts at -1 so that a tool that was not called differs from one that was called with no
    // points.
    int SeenPoints = -1;
};

// The pen, the projection and the viewport are global state, so the fixture saves what its tests
// change and puts it back. The selection points themselves are not saved: every test starts with
// none and leaves none.
class SelectionShapes : public tooltest::ToolFixture {
protected:
    void SetUp() override {
        ToolFixture::SetUp();
        // Must run before the assignments below, or TearDown would restore the test's own values
        // instead of the earlier ones.
        Saved = State();
        SavedM = *IRS->GetWorldViewProjTM();
        SavedVP = InitVP;
        P::SelPoints.Clear();
        P::BSpilnes = false;
        P::HaveRectSelection = false;
    }
    void TearDown() override {
        Restore(Saved);
        IRS->SetWorldViewProjTM(SavedM);
        InitVP = SavedVP;
        // The array holds plain pointers, so the targets are deleted before Clear drops them. This
        // covers every entry, so a test may add only targets made with new.
        for (int i = 0; i < PMS.RenderTargets.Count(); i++) {
            delete PMS.RenderTargets[i];
        }
        PMS.RenderTargets.Clear();
        // From here the globals go back to fixed defaults, not to saved values.
        PMS.LastPick = SurfacePick{};
        CurViewRT = 0;
        GlobalUVRef = cVec2(0, 0);
        P::SelPoints.Free();
        ToolFixture::TearDown();
    }
    struct Kept {
        bool BSpilnes, Have;
        float Rect[4], Far, Limit;
    };
    static Kept State() {
        // The initialisers follow the member order of Kept. The empty braces zero Rect, which the
        // copy below then fills, since an array cannot be initialised from another array.
        Kept k{P::BSpilnes, P::HaveRectSelection, {}, P::BasicFarPlane, P::FarPlaneLimit};
        std::copy(P::RectSelection, P::RectSelection + 4, k.Rect);
        return k;
    }
    static void Restore(const Kept &k) {
        P::BSpilnes = k.BSpilnes;
        P::HaveRectSelection = k.Have;
        std::copy(k.Rect, k.Rect + 4, P::RectSelection);
        P::BasicFarPlane = k.Far;
        P::FarPlaneLimit = k.Limit;
    }
    // The same name must go to both calls, as activation looks the tool up by it. ApplySpline
    // takes no tool argument and reaches this one as the active tool, while HandOverSelection is
    // given the returned pointer.
    RectTool *Activate() {
        Tool.Name.Assign("RECT_TOOL");
        BasicTool::InstallTool(&Tool, "RECT_TOOL");
        BasicTool::ActivateTool("RECT_TOOL");
        return &Tool;
    }

    RectTool Tool;
    Kept Saved{};
    comms::cMat4 SavedM;
    Rct SavedVP{};
};

// ---- the spline through the control points

TEST_F(SelectionShapes, SplineConversionByTable) {
    const std::vector<OneSelPoint> Dense = Spline(Square);
    // L = 400: m = (int)(0.5 L + 3) = 203 samples after the first; first and last coincide.
    ASSERT_EQ(Dense.size(), 204u);
    EXPECT_FLOAT_EQ(Dense.front().x, 100.0f);
    EXPECT_FLOAT_EQ(Dense.front().y, 100.0f);
    // The last point is a computed sample, not a copy of the first, so it is allowed a small
    // rounding error.
    EXPECT_NEAR(Dense.back().x, Dense.front().x, 1e-4);
    EXPECT_NEAR(Dense.back().y, Dense.front().y, 1e-4);
    for (const OneSelPoint &p : Dense) {
        EXPECT_FALSE(p.OnSurface || p.Sharp || p.LastPoint || p.BSpline);
    }

    std::vector<OneSelPoint> Repeated = Square;
    Repeated.push_back(Pt(100, 100));
    // (197, 100) lies 3 pixels before the next point: no knot, and the running lengths match.
    const std::vector<OneSelPoint> Cluster = {Pt(100, 100), Pt(197, 100), Pt(200, 100), Pt(200, 200), Pt(100, 200)};
    // The first point is a knot although the next lies 3 pixels away.
    const std::vector<OneSelPoint> CloseFirst = {Pt(100, 100), Pt(103, 100), Pt(200, 100), Pt(200, 200), Pt(100, 200)};
    // Sharp is set as well so that the comparison proves a true copy: four points come back with
    // their flags, not 204 plain samples.
    std::vector<OneSelPoint> Contour = Square;
    Contour.back().LastPoint = true;
    Contour[1].Sharp = true;
    struct Row {
        const char *Why;
        std::vector<OneSelPoint> In;
        std::vector<OneSelPoint> Want;
    } Rows[] = {
        {"a last point repeating the first is ignored", Repeated, Dense},
        {"a point within 5 pixels of the next is no knot", Cluster, Dense},
        {"a contour end makes the conversion a copy", Contour, Contour},
    };
    // The comparison with Dense is exact. In the cluster row the lengths are whole numbers, 97 + 3
    // = 100, so skipping the point brings in no rounding difference.
    for (const Row &r : Rows) {
        EXPECT_TRUE(Same(Spline(r.In), r.Want)) << r.Why;
    }

    // The perimeter is still 3 + 97 + 100 + 100 + 100 = 400, hence the same 204 points. Only the
    // shape of the curve shows the additional knot.
    const std::vector<OneSelPoint> First = Spline(CloseFirst);
    ASSERT_EQ(First.size(), 204u);
    EXPECT_FLOAT_EQ(First.front().x, 100.0f);
    EXPECT_FALSE(Same(First, Dense)) << "the first point makes a knot of its own";

    // Zero length leaves the output as it was; new points take the pen's B-spline flag.
    SetPoints({Pt(5, 5), Pt(5, 5), Pt(5, 5)});
    // The marker point tells an untouched output from one that was cleared or appended to.
    DynArray<OneSelPoint, 15> Out;
    Out.Add(Pt(1, 2));
    P::SelPointsToSpline(Out);
    ASSERT_EQ(Out.Count(), 1);
    EXPECT_EQ(Out[0].x, 1.0f);
    // The control points in Square have BSpline false, so a set flag on a sample can only come
    // from the pen. Sample 7 is an arbitrary one.
    P::BSpilnes = true;
    const std::vector<OneSelPoint> Flagged = Spline(Square);
    EXPECT_TRUE(Flagged[7].BSpline);
}

// Source and destination are the same array here, so the conversion must finish reading the
// control points before it overwrites them. The expected result comes from a separate output
// array; the Sharp and BSpline flags make sure a lost control flag would be noticed.
TEST_F(SelectionShapes, SplineConvertsInPlace) {
    std::vector<OneSelPoint> Control = Square;
    Control[2].Sharp = true;
    Control[0].BSpline = true;
    const std::vector<OneSelPoint> Want = Spline(Control);
    SetPoints(Control);
    P::SelPointsToSpline(P::SelPoints);
    EXPECT_TRUE(Same(Points(P::SelPoints), Want));
}

// The result is the index of the control point that starts the nearest segment, or -1. Samples are
// spaced by running length, about 400 / 203 = 1.97 pixels: sample 25 is near 49, on the side from
// 0 to 100, and sample 127 near 250, on the third side. The point (150, 60) lies 40 pixels above
// the top side, and the curve bulges towards it.
TEST_F(SelectionShapes, InsertionSearch) {
    const std::vector<OneSelPoint> Dense = Spline(Square);
    SetPoints(Square);
    struct Row {
        cVec2 At;
        float MaxDist;
        int Want;
        const char *Why;
    } Rows[] = {
        {{Dense[25].x, Dense[25].y}, 1.0f, 0, "on the first segment"},
        {{Dense[127].x, Dense[127].y}, 1.0f, 2, "on the third segment"},
        {{150, 60}, 5.0f, -1, "farther than the distance"},
        {{150, 60}, 40.0f, 0, "within the distance"},
    };
    for (Row &r : Rows) {
        EXPECT_EQ(P::FindSplineInsPoint(r.At, r.MaxDist), r.Want) << r.Why;
    }
    cVec2 Any(0, 0);
    // The huge search distance rules out distance as the reason for -1 in both cases below.
    SetPoints({Pt(5, 5), Pt(5, 5), Pt(5, 5)});
    EXPECT_EQ(P::FindSplineInsPoint(Any, 1e6f), -1) << "zero length";
    // The outline has length 1 + 1 + 2 = 4, so this is not the zero-length case: the points are
    // too close together to leave a segment to search.
    SetPoints({Pt(0, 0), Pt(1, 0), Pt(2, 0)});
    EXPECT_EQ(P::FindSplineInsPoint(Any, 1e6f), -1) << "only the closing knot";
}

// No points must give zero instead of a division by zero. The centre is the mean of the points, x
// = (0 + 10 + 2) / 3 = 4; the middle of their bounding box would be 5.
TEST_F(SelectionShapes, SplineCentre) {
    EXPECT_EQ(GetSplCenter().x, 0.0f);
    SetPoints({Pt(0, 0), Pt(10, 4), Pt(2, 8)});
    EXPECT_FLOAT_EQ(GetSplCenter().x, 4.0f);
    EXPECT_FLOAT_EQ(GetSplCenter().y, 4.0f);
}

// ---- applying the spline and the hand-over

TEST_F(SelectionShapes, ApplySplineKeepsTheControlPoints) {
    RectTool *t = Activate();
    const std::vector<OneSelPoint> Dense = Spline(Square);
    float MinX = 1e9f, MinY = 1e9f, MaxX = -1e9f, MaxY = -1e9f;
    for (const OneSelPoint &p : Dense) {
        MinX = std::min(MinX, p.x);
        MinY = std::min(MinY, p.y);
        MaxX = std::max(MaxX, p.x);
        MaxY = std::max(MaxY, p.y);
    }
    // Both flag values are tried because ApplySpline must leave the flag as it found it, not force
    // it to one state.
    for (bool Have : {true, false}) {
        SetPoints(Square);
        P::HaveRectSelection = Have;
        t->Got.clear();
        ApplySpline();
        EXPECT_TRUE(Same(Points(P::SelPoints), Square));
        EXPECT_EQ(P::HaveRectSelection, Have);
        ASSERT_EQ(t->Got.size(), 1u);
        EXPECT_EQ(t->SeenPoints, 204) << "the tool sees the dense outline";
        // The box starts 2 pixels before the smallest coordinate and its size grows by the same 2,
        // so its far edge lies exactly on the largest one. With samples from 90 to 210 that is x =
        // 88, w = 122, ending at 210.
        EXPECT_FLOAT_EQ(t->Got[0].x, MinX - 2);
        EXPECT_FLOAT_EQ(t->Got[0].y, MinY - 2);
        EXPECT_FLOAT_EQ(t->Got[0].w, MaxX - MinX + 2);
        EXPECT_FLOAT_EQ(t->Got[0].h, MaxY - MinY + 2);
    }
    // Without points nothing is handed over.
    P::SelPoints.Clear();
    t->Got.clear();
    ApplySpline();
    EXPECT_TRUE(t->Got.empty());
}

TEST_F(SelectionShapes, HandOver) {
    RectTool *t = Activate();
    // The array takes the target over; TearDown deletes it.
    MRenderTarget *Rt = new MRenderTarget;
    Rt->rtSizeX = 1024, Rt->rtSizeY = 512;
    PMS.RenderTargets.Add(Rt);
    cTool_Services::SToUV = [](cVec2 &p) { p = cVec2(p.x / 100, p.y / 100); };
    // w = 2 keeps the projected depth free of the parallel-view factor.
    comms::cMat4 M = comms::cMat4::Identity;
    M.m[3][3] = 2.0f;
    IRS->SetWorldViewProjTM(M);
    PMS.LastPick.Point = cVec3(0.5f, 0.25f, 0.75f);
    P::FarPlaneLimit = 30.0f;
    // Points into the pen's own array, so the checks after the call see the rectangle as the
    // hand-over rewrote it. Negative sizes are turned round: 250 - 200 = 50 with width 200, and
    // 100 - 50 = 50 with height 50.
    float *r = P::RectSelection;
    r[0] = 250, r[1] = 100, r[2] = -200, r[3] = -50; // centre (150, 75)
    SetPoints(Square);
    HandOverSelection(t);
    EXPECT_FLOAT_EQ(GlobalUVRef.x, 1.5f);
    EXPECT_FLOAT_EQ(GlobalUVRef.y, 0.75f);
    EXPECT_FLOAT_EQ(r[0], 50.0f);
    EXPECT_FLOAT_EQ(r[1], 50.0f);
    EXPECT_FLOAT_EQ(r[2], 200.0f);
    EXPECT_FLOAT_EQ(r[3], 50.0f);
    // The limit of 30 plus the picked point's depth of 0.75. The identity matrix keeps z, and the
    // sum shows that it is not divided by w = 2.
    EXPECT_FLOAT_EQ(P::BasicFarPlane, 30.75f);
    ASSERT_EQ(t->Got.size(), 1u);
    EXPECT_FLOAT_EQ(t->Got[0].x, 50.0f);
    EXPECT_FLOAT_EQ(t->Got[0].w, 200.0f);
    // The hand-over passes the points as they are, without a spline conversion, and empties the
    // array only after the tool has seen them.
    EXPECT_EQ(t->SeenPoints, 4);
    EXPECT_EQ(P::SelPoints.Count(), 0);
    EXPECT_EQ(P::SelPoints.Capacity(), 0) << "storage released";
}

// ---- the stored text form and the undo record

// Only the point on the surface stores its world position.
const char *const GoldenText = "<SplineGrabber>\n"
                               " <pts>\n"
                               "  <SplinePoint>\n"
                               "   <x>10.500000</x>\n"
                               "   <y>20.250000</y>\n"
                               "   <Sharp>true</Sharp>\n"
                               "   <BSpline>false</BSpline>\n"
                               "   <OnSurface>true</OnSurface>\n"
                               "   <LastPoint>false</LastPoint>\n"
                               "   <sx>1.500000</sx>\n"
                               "   <sy>-2.000000</sy>\n"
                               "   <sz>0.125000</sz>\n"
                               "  </SplinePoint>\n"
                               "  <SplinePoint>\n"
                               "   <x>30.000000</x>\n"
                               "   <y>40.000000</y>\n"
                               "   <Sharp>false</Sharp>\n"
                               "   <BSpline>true</BSpline>\n"
                               "   <OnSurface>false</OnSurface>\n"
                               "   <LastPoint>true</LastPoint>\n"
                               "  </SplinePoint>\n"
                               " </pts>\n"
                               " <BSplines>true</BSplines>\n"
                               "</SplineGrabber>\n";

// The length is passed explicitly, so the result does not depend on a terminating zero in the
// stream's buffer.
std::string Stored() {
    MemoryBinStream s;
    P::StoreSelPts(s);
    return std::string(reinterpret_cast<const char *>(s.GetData()), s.Size());
}

// Reading starts at the beginning of what was just written, with no rewind between. Empty text
// gives an empty stream, which the damaged-text test relies on.
bool RestoreText(const std::string &Text) {
    MemoryBinStream s;
    s.Write(Text.data(), unsigned(Text.size()));
    return P::RestoreSelPts(s);
}

// Between them the two points give each of the four flags both values, so a swapped or dropped
// field shows. The coordinates are exact in binary and survive the six printed decimals unchanged.
std::vector<OneSelPoint> TwoPoints() {
    OneSelPoint a = Pt(10.5f, 20.25f, true);
    a.OnSurface = true;
    a.sx = 1.5f, a.sy = -2.0f, a.sz = 0.125f;
    OneSelPoint b = Pt(30.0f, 40.0f, false, true);
    b.BSpline = true;
    b.sx = 7.0f, b.sy = 8.0f, b.sz = 9.0f; // not stored: the point is off the surface
    return {a, b};
}

// RestoreSelPts writes the pen's points and both flags, so they are put back here. Captured log
// lines are available to the tests in Lines.
class SelectionText : public pelmtest::LogCaptureTest {
protected:
    void SetUp() override {
        LogCaptureTest::SetUp();
        Flag = P::BSpilnes;
        Have = P::HaveRectSelection;
    }
    void TearDown() override {
        P::BSpilnes = Flag;
        P::HaveRectSelection = Have;
        P::SelPoints.Free();
        LogCaptureTest::TearDown();
    }
    bool Flag = false, Have = false;
};

TEST_F(SelectionText, GoldenSplineText) {
    SetPoints(TwoPoints());
    P::BSpilnes = true;
    const std::string Text = Stored();
    EXPECT_EQ(Text, GoldenText);

    // Everything the text should bring back is first set to something else, so the checks cannot
    // pass on leftovers.
    P::BSpilnes = false;
    P::HaveRectSelection = false;
    P::SelPoints.Clear();
    ASSERT_TRUE(RestoreText(Text));
    EXPECT_TRUE(P::BSpilnes) << "the file's flag overwrites the pen's";
    EXPECT_TRUE(P::HaveRectSelection);
    std::vector<OneSelPoint> Want = TwoPoints();
    Want[1].sx = Want[1].sy = Want[1].sz = 0.0f;
    const std::vector<OneSelPoint> Got = Points(P::SelPoints);
    ASSERT_TRUE(Same(Got, Want));
    // Same ignores the world position of points off the surface, so the zero needs this check of
    // its own.
    EXPECT_EQ(Got[1].sx, 0.0f) << "off-surface points load without a world position";
}

TEST_F(SelectionText, DamagedTextKeepsThePoints) {
    SetPoints(TwoPoints());
    const std::string Good = Stored();
    P::BSpilnes = false;
    // The half-length text begins like a good record, so the loader may not touch the points or
    // the flag until the whole text has parsed.
    for (const std::string &Bad : {std::string("<SplineGrabber><pts>"), std::string("garbage"), std::string(),
                                   Good.substr(0, Good.size() / 2), std::string("<Other></Other>")}) {
        // Cleared for each input, because the count below expects exactly one line per failed
        // load.
        Lines.clear();
        EXPECT_FALSE(RestoreText(Bad)) << Bad;
        EXPECT_TRUE(Same(Points(P::SelPoints), TwoPoints())) << Bad;
        EXPECT_FALSE(P::BSpilnes) << Bad;
        // The parser reports its own syntax errors; the points' line comes once.
        EXPECT_EQ(std::count_if(Lines.begin(), Lines.end(),
                                [](const std::string &l) { return l.rfind("Selection points:", 0) == 0; }),
                  1)
            << Bad;
    }
    // An empty list parses: it empties the points and leaves the shape flag.
    P::SelPoints.Clear();
    const std::string Empty = Stored();
    SetPoints(TwoPoints());
    P::HaveRectSelection = false;
    EXPECT_TRUE(RestoreText(Empty));
    EXPECT_EQ(P::SelPoints.Count(), 0);
    EXPECT_FALSE(P::HaveRectSelection);
}

TEST_F(SelectionText, FarOutlinesAreNotSampled) {
    // Points from a damaged file or projected from behind the eye: no sample count overflows.
    for (float Far : {1e9f, 1e30f, INFINITY}) {
        SetPoints({Pt(0, 0), Pt(Far, 0), Pt(0, Far)});
        DynArray<OneSelPoint, 15> Out;
        Out.Add(Pt(1, 2));
        Lines.clear();
        P::SelPointsToSpline(Out);
        EXPECT_EQ(Out.Count(), 1) << Far;
        // Refusing may be silent or logged once, but must not log for each point.
        EXPECT_LE(Lines.size(), 1u) << Far;
        cVec2 At(0, 0);
        // The searched position is itself a control point and the distance is huge, so -1 can only
        // mean that the outline was refused.
        EXPECT_EQ(P::FindSplineInsPoint(At, 1e30f), -1) << Far;
    }
}

// Adds real undo steps on disk to the text tests, kept in a temporary folder.
class SelectionUndo : public SelectionText {
protected:
    static void SetUpTestSuite() {
        // Static, so the folder and its path outlive this function and serve all tests of the
        // suite. The paths are set before UndoMaster::Init.
        static pelmtest::TempDir Home;
        cMain_WorkPath = Home.Path().c_str();
        ForgetSafeUserFolders();
        SetTempFileFolder(Home.Path().c_str());
        UndoMaster::ResetFolder();
        SelCurveUndo_Install();
        UndoMaster::Init();
    }
    void SetUp() override {
        SelectionText::SetUp();
        // Starts each test with no steps, which the expected level of 1 and the step index 0 rely
        // on.
        UndoMaster::RemoveAllFromDisk();
    }
    void TearDown() override {
        UndoMaster::RemoveAllFromDisk();
        SelectionText::TearDown();
    }
};

TEST_F(SelectionUndo, RecordBytesAndUndo) {
    SetPoints(TwoPoints());
    const std::string Text = Stored();
    SelCurveUndo::Drop();
    ASSERT_EQ(UndoMaster::UndoLevel, 1);
    const std::string Bytes = pelmtest::ReadFile(UndoMaster::StepPath(0).ToCharPtr());
    // The record is four tag bytes followed by exactly the text of StoreSelPts, so a change to the
    // stored text changes the undo files too.
    EXPECT_EQ(Bytes, std::string("\x4E\x55\x43\x53", 4) + Text);

    // Different points, a different count and a cleared flag, so that what is checked after Undo
    // must have come from the record.
    SetPoints({Pt(1, 1), Pt(2, 2), Pt(3, 1)});
    P::HaveRectSelection = false;
    UndoMaster::Undo();
    EXPECT_TRUE(Same(Points(P::SelPoints), [] {
        std::vector<OneSelPoint> w = TwoPoints();
        w[1].sx = w[1].sy = w[1].sz = 0.0f;
        return w;
    }()));
    EXPECT_TRUE(P::HaveRectSelection);
}

} // namespace
