// The spline menu's commands on the selection points: transforms about the centre with their
// undo steps, the typed scale and angle, and the spline, outline and image imports.
#include "app/tools/BasicTool.h"
#include "app/core/BinStream.h"
#include "app/render/PlatformShims.h"
#include "app/scene/UndoMaster.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SelectionShapes.h"
#include "app/tools/SplineCommands.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ButtonManager.h"
#include "app/ui/DockSpace.h"
#include "app/ui/TextManager.h"
#include "comms/core/cIO.h"
#include "comms/image/cImageCodecs.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using P = GeneralPen;

namespace splinecmdtest {

// A bare coordinate pair. It has no operator==, so point lists are compared through ExpectPoints,
// coordinate by coordinate.
struct XY {
    float x, y;
};

// Starts with OnSurface set, so a command that detaches points leaves a visible change: the flag
// must turn false after a transform and stay true after a cancelled one.
OneSelPoint Pt(float x, float y) {
    OneSelPoint p;
    p.x = x, p.y = y;
    p.sx = p.sy = p.sz = 0.0f;
    p.OnSurface = true;
    return p;
}

// Rebuilds the list from fresh points, so flags such as Sharp or LastPoint from the previous table
// row don't carry over. Tests set those flags after this call.
void SetPoints(const std::vector<XY> &v) {
    P::SelPoints.Clear();
    for (const XY &p : v) {
        P::SelPoints.Add(Pt(p.x, p.y));
    }
}

std::vector<XY> Points() {
    std::vector<XY> r;
    for (int i = 0; i < P::SelPoints.Count(); i++) {
        r.push_back({P::SelPoints[i].x, P::SelPoints[i].y});
    }
    return r;
}

std::string g_Typed;      // the input box's answer; empty cancels
std::string g_Offered;    // what it was offered
std::string g_Chosen;     // the dialog's answer; empty cancels
std::vector<std::string> g_Filters;
Rct g_ContourRect{};
int g_Contours = 0;

// Takes the place of the input box. The offered text is recorded before it is overwritten, and an
// empty g_Typed returns false with Text untouched, which the commands must treat as a cancel.
bool Type(int, int, comms::cStr *Text) {
    g_Offered = Text->ToCharPtr();
    if (g_Typed.empty()) {
        return false;
    }
    *Text = g_Typed.c_str();
    return true;
}

// Takes the place of the file dialog. The extensions are copied out before the answer is decided,
// so g_Filters describes the latest dialog even when it is cancelled. The choice goes back through
// Dialog.FilePath; the second argument is not used.
bool Choose(BasicFileDialog &Dialog, DString &) {
    g_Filters.clear();
    for (int i = 0; i < Dialog.Extensions.Count(); i++) {
        g_Filters.push_back(Dialog.Extensions[i].ToCharPtr());
    }
    if (g_Chosen.empty()) {
        return false;
    }
    Dialog.FilePath = g_Chosen.c_str();
    return true;
}

// Adds one point at the corner of the rectangle it is given, so the area chosen by the loader can
// be read from the resulting points. It appends and never clears, so finding that point alone also
// shows that the old ones were replaced.
void Contours(comms::cImage &, DynArray<OneSelPoint, 15> &Points, const Rct &r) {
    g_Contours++;
    g_ContourRect = r;
    Points.Add(Pt(r.x, r.y));
    Points[Points.Count() - 1].LastPoint = true;
}

// The commands work on static pen, tool and hook state shared by the whole process. SetUp saves
// what it can't simply reset and TearDown puts it back, so new tests that touch further globals
// need the same treatment.
class SplineCommands : public pelmtest::LogCaptureTest {
protected:
    // Runs once for the suite. Home is static, so the folder outlives this function and serves all
    // the tests. The paths are pointed at it before UndoMaster is reset and started, because the
    // undo steps are kept on disk.
    static void SetUpTestSuite() {
        static pelmtest::TempDir Home;
        cMain_WorkPath = Home.Path().c_str();
        ForgetSafeUserFolders();
        SetTempFileFolder(Home.Path().c_str());
        UndoMaster::ResetFolder();
        SelCurveUndo_Install();
        UndoMaster::Init();
    }
    void SetUp() override {
        LogCaptureTest::SetUp();
        // Brings UndoLevel back to 0, so the tests can compare it with an absolute count.
        UndoMaster::RemoveAllFromDisk();
        SavedInput = comms::cIO::s_InputString;
        SavedDialog = ButtonManagerHooks::ShowFileDialog;
        comms::cIO::s_InputString = Type;
        ButtonManagerHooks::ShowFileDialog = Choose;
        // The reset must come before the tracer is installed, since it puts the services back to
        // their defaults and would drop the tracer.
        cTool_Services::ResetAll();
        cTool_Services::ConvertPicToContour = Contours;
        g_Typed = g_Offered = g_Chosen = "";
        g_Contours = 0;
        Mode = P::SelectionMode;
        Flag = P::BSpilnes;
        Have = P::HaveRectSelection;
        std::copy(P::RectSelection, P::RectSelection + 4, Rect);
        Far = P::BasicFarPlane;
        // The size makes the central half come out in whole numbers: x = 100 + 800 / 4 = 300, y =
        // 40 + 400 / 4 = 140, 400 wide and 200 high. The import tests depend on these values.
        Dock.ScreenX = 100, Dock.ScreenY = 40, Dock.Width = 800, Dock.Height = 400;
        DockSpace::EmptyDock = &Dock;
        BasicTool::splAddMode = true;
        BasicTool::splEditMode = BasicTool::splTrnMode = false;
    }
    void TearDown() override {
        // EmptyDock points at a member of this fixture, so it must be cleared before the fixture
        // is destroyed.
        DockSpace::EmptyDock = nullptr;
        comms::cIO::s_InputString = SavedInput;
        ButtonManagerHooks::ShowFileDialog = SavedDialog;
        cTool_Services::ResetAll();
        P::SelectionMode = Mode;
        P::BSpilnes = Flag;
        P::HaveRectSelection = Have;
        std::copy(Rect, Rect + 4, P::RectSelection); // Enter hands the shape over
        P::BasicFarPlane = Far;
        P::SelPoints.Free();
        BasicTool::splAddMode = true;
        BasicTool::splEditMode = BasicTool::splTrnMode = false;
        UndoMaster::RemoveAllFromDisk();
        LogCaptureTest::TearDown();
    }
    // Binary mode and an explicit size keep the bytes exact; a stored spline may hold zero bytes
    // or bytes that text mode would translate.
    std::string Write(const std::string &Name, const std::string &Text) {
        const std::string Path = Files.File(Name);
        FILE *f = std::fopen(Path.c_str(), "wb");
        std::fwrite(Text.data(), 1, Text.size(), f);
        std::fclose(f);
        return Path;
    }
    // The size check uses ASSERT so that the loop can't index past either list, but it leaves only
    // this function: the calling test carries on. The tolerance absorbs the rounding of scaling
    // and rotation.
    static void ExpectPoints(const std::vector<XY> &Want) {
        const std::vector<XY> Got = Points();
        ASSERT_EQ(Got.size(), Want.size());
        for (size_t i = 0; i < Got.size(); i++) {
            EXPECT_NEAR(Got[i].x, Want[i].x, 1e-4f) << i;
            EXPECT_NEAR(Got[i].y, Want[i].y, 1e-4f) << i;
        }
    }

    // The fields from here to Far hold the values found by SetUp, for TearDown to restore.
    bool (*SavedInput)(int, int, comms::cStr *) = nullptr;
    bool (*SavedDialog)(BasicFileDialog &, DString &) = nullptr;
    int Mode = 0;
    bool Flag = false, Have = false;
    float Rect[4] = {}, Far = 0.0f;
    DockSpace Dock;
    // A separate folder for each test's own files, unlike the suite's shared Home.
    pelmtest::TempDir Files;
};

TEST_F(SplineCommands, TransformsAboutTheCentre) {
    // Centre (20, 10).
    const std::vector<XY> Square{{10, 0}, {30, 0}, {30, 20}, {10, 20}};
    // An empty Typed cancels the box, and an empty Offered means that no box may open, as for the
    // flips. Typing 150.5 scales by 1.5, the fraction of a percent being dropped: x = 20 + (10 -
    // 20) * 1.5 = 5, where 1.505 would give 4.95. Rotating by 90 takes the offset (-10, -10) to
    // (10, -10), so (10, 0) lands on (30, 0). Scaling by 100 moves nothing but still records an
    // undo step.
    struct Case {
        const char *What;
        void (*Run)();
        const char *Typed;
        const char *Offered;
        std::vector<XY> Want;
        int Undo;
    } Cases[] = {
        {"scale 100.0", ScaleSpl, "100.0", "100.0", Square, 1},
        {"scale 0", ScaleSpl, "0", "100.0", {{20, 10}, {20, 10}, {20, 10}, {20, 10}}, 1},
        {"scale 150.5", ScaleSpl, "150.5", "100.0", {{5, -5}, {35, -5}, {35, 25}, {5, 25}}, 1},
        {"scale cancelled", ScaleSpl, "", "100.0", Square, 0},
        {"rotate 90", RotateSpl, "90", "0", {{30, 0}, {30, 20}, {10, 20}, {10, 0}}, 1},
        {"rotate cancelled", RotateSpl, "", "0", Square, 0},
        {"flip x", FlipSplX, "", "", {{30, 0}, {10, 0}, {10, 20}, {30, 20}}, 1},
        {"flip y", FlipSplY, "", "", {{10, 20}, {30, 20}, {30, 0}, {10, 0}}, 1},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        SetPoints(Square);
        UndoMaster::RemoveAllFromDisk();
        g_Typed = c.Typed;
        // Cleared for each row, or the text offered in an earlier row would be mistaken for a box
        // opened by a flip.
        g_Offered = "";
        c.Run();
        EXPECT_EQ(g_Offered, c.Offered);
        ExpectPoints(c.Want);
        EXPECT_EQ(UndoMaster::UndoLevel, c.Undo);
        EXPECT_EQ(P::SelPoints[0].OnSurface, c.Undo == 0) << "a transform detaches the points";

        // Without points nothing is asked or recorded.
        P::SelPoints.Clear();
        UndoMaster::RemoveAllFromDisk();
        g_Offered = "";
        c.Run();
        EXPECT_EQ(g_Offered, "");
        EXPECT_EQ(UndoMaster::UndoLevel, 0);
    }
}

TEST_F(SplineCommands, ClearDetachAndBSplines) {
    SetPoints({{1, 2}, {3, 4}});
    P::SelPoints[1].Sharp = true;
    P::BSpilnes = true;
    // Hands the pen's flag to the points that are not sharp; point 1 is sharp and stays as it was.
    SetBSplines();
    EXPECT_TRUE(P::SelPoints[0].BSpline);
    EXPECT_FALSE(P::SelPoints[1].BSpline) << "a corner keeps its flag";
    DetouchSplines();
    EXPECT_FALSE(P::SelPoints[0].OnSurface);
    EXPECT_FALSE(P::SelPoints[1].OnSurface);
    ExpectPoints({{1, 2}, {3, 4}});
    // Neither setting the B-spline flag nor detaching records an undo step. The one counted at the
    // end comes from clearing alone.
    EXPECT_EQ(UndoMaster::UndoLevel, 0);
    P::HaveRectSelection = true;
    ClearSplines();
    EXPECT_EQ(P::SelPoints.Count(), 0);
    EXPECT_FALSE(P::HaveRectSelection);
    EXPECT_EQ(UndoMaster::UndoLevel, 1);
}

TEST_F(SplineCommands, LoadsByExtension) {
    SetPoints({{5, 6}, {7, 8}});
    // The spline file is made from the pen's own stored form, so the test doesn't fix the byte
    // layout. The string is built with a length because the data is binary.
    MemoryBinStream Saved;
    P::StoreSelPts(Saved);
    const std::string Spline((const char *)Saved.GetData(), Saved.Size());
    const std::string Svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                            "<path d=\"M0 0 L10 0 L10 10 Z\"/><path d=\"M0 5 L5 10 L0 10 Z\"/></svg>";
    // The free dock area is (100, 40, 800, 400): its central half is (300, 140, 400, 200).
    const Rct Half{300, 140, 400, 200};
    const std::string SvgPath = Write("outline.svg", Svg);
    // The upper-case extension checks that the file type is matched without regard to case.
    const std::string Upper = Write("points.SPLINE", Spline);
    const std::string Bad = Write("bad.spline", "garbage");
    // This path is never written, so reading the image fails and the points must stay.
    const std::string Image = Files.File("missing.png");
    struct Case {
        std::string Path;
        std::vector<XY> Want; // empty: look at the outline
        bool Transforming;
        int Contours;
    } Cases[] = {
        {Upper, {{5, 6}, {7, 8}}, false, 0},
        {Bad, {{1, 1}}, false, 0},
        {Image, {{1, 1}}, false, 0},
        {SvgPath, {}, true, 0},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Path);
        SetPoints({{1, 1}});
        // Starting from mode 2 makes the switch to 5 visible. It is expected in every row,
        // including those whose file can't be read.
        P::SelectionMode = 2;
        BasicTool::splAddMode = true;
        BasicTool::splTrnMode = false;
        g_Chosen = c.Path;
        // True means that a file was chosen, not that it was read: the garbage spline and the
        // missing image return true as well.
        EXPECT_TRUE(LoadSpline());
        EXPECT_EQ(g_Filters, (std::vector<std::string>{"spline", "svg", "eps", "tga", "bmp", "png", "jpg", "dds",
                                                        "tif", "tiff", "exr"}));
        EXPECT_EQ(P::SelectionMode, 5);
        EXPECT_EQ(BasicTool::splTrnMode, c.Transforming);
        EXPECT_EQ(BasicTool::splAddMode, !c.Transforming);
        if (!c.Want.empty()) {
            ExpectPoints(c.Want);
            continue;
        }
        ASSERT_GT(P::SelPoints.Count(), 2);
        // LastPoint adds as 0 or 1. The outline has two paths, so exactly two points may carry the
        // mark, and the final point must be one of them.
        int Ends = 0;
        for (int i = 0; i < P::SelPoints.Count(); i++) {
            const OneSelPoint &p = P::SelPoints[i];
            EXPECT_TRUE(Half.Contains(p.x, p.y)) << p.x << " " << p.y;
            Ends += p.LastPoint;
        }
        EXPECT_EQ(Ends, 2) << "each contour ends with a marked point";
        EXPECT_TRUE(P::SelPoints[P::SelPoints.Count() - 1].LastPoint);
    }
    // A cancelled dialog changes nothing.
    SetPoints({{1, 1}});
    P::SelectionMode = 2;
    g_Chosen = "";
    EXPECT_FALSE(LoadSpline());
    EXPECT_EQ(P::SelectionMode, 2);
    ExpectPoints({{1, 1}});
}

TEST_F(SplineCommands, ImagesGoThroughTheContourTracer) {
    // A function-local static is initialised once, so the codecs are not registered again if the
    // test is repeated in the same process.
    static const bool Registered = (comms::RegisterImageCodecs(), true);
    (void)Registered;
    const std::string Path = pelmtest::SourceDir() + "/tests/data/pen/stroke_grid.png";
    using Tracer = void (*)(comms::cImage &, DynArray<OneSelPoint, 15> &, const Rct &);
    struct Case {
        const char *What;
        Tracer Trace; // null: the one the program has without the fill tools
        std::vector<XY> Want;
        int Untraceable; // log lines that images cannot be traced yet
    } Cases[] = {
        {"an outline replaces the points", Contours, {{300, 140}}, 0},
        {"no tracer yet: the points stay, and the log says why", nullptr, {{1, 1}, {2, 2}}, 1},
        {"a tracer that finds no outline keeps the points", [](comms::cImage &, DynArray<OneSelPoint, 15> &,
                                                               const Rct &) { g_Contours++; },
         {{1, 1}, {2, 2}}, 0},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        // A null Trace leaves the default service from this reset in place; without the reset, the
        // tracer of the row before would still be installed.
        cTool_Services::ResetAll();
        if (c.Trace != nullptr) {
            cTool_Services::ConvertPicToContour = c.Trace;
        }
        SetPoints({{1, 1}, {2, 2}});
        P::SelectionMode = 2;
        g_Contours = 0;
        // Drops the log lines of earlier rows, so the count below belongs to this load only.
        Lines.clear();
        g_Chosen = Path;
        EXPECT_TRUE(LoadSpline());
        EXPECT_EQ(g_Contours, c.Trace != nullptr ? 1 : 0);
        ExpectPoints(c.Want);
        EXPECT_EQ(std::count(Lines.begin(), Lines.end(), "Images cannot be traced into outlines yet"), c.Untraceable);
        EXPECT_EQ(P::SelectionMode, 5);
        EXPECT_FALSE(BasicTool::splTrnMode) << "an image keeps the editing sub-mode";
    }
    // Only the first row's tracer stores the rectangle, so these values are still from that load.
    EXPECT_EQ(g_ContourRect.x, 300);
    EXPECT_EQ(g_ContourRect.w, 400);
}

TEST_F(SplineCommands, SavedSplineLoadsBack) {
    SetPoints({{5, 6}, {7, 8}});
    g_Chosen = Files.File("kept.spline");
    ASSERT_TRUE(SaveSpline());
    // Checked before LoadSpline opens its own dialog, which refills g_Filters.
    EXPECT_EQ(g_Filters, (std::vector<std::string>{"spline"}));
    P::SelPoints.Clear();
    EXPECT_TRUE(LoadSpline());
    ExpectPoints({{5, 6}, {7, 8}});
}

} // namespace splinecmdtest

namespace splinecmdtest {

TEST_F(SplineCommands, KeysAndCorners) {
    const std::vector<XY> Three{{10, 10}, {50, 10}, {50, 50}};
    // Have and HaveAfter are HaveRectSelection before and after the key; Used is what btOnKey
    // returns. Escape works in two stages in spline mode: while adding it only switches to
    // editing, and while editing it clears with an undo step. In polygon mode it clears without
    // one. Delete at (48, 14) is about 4.5 from (50, 10) and removes it, while (30, 30) is about
    // 28 from each of the three points and removes nothing.
    struct Case {
        const char *What;
        int Mode, Key;
        bool Adding, Have;
        int MouseX, MouseY;
        bool Used;
        std::vector<XY> Want;
        bool HaveAfter, EditingAfter;
        int Undo;
    } Cases[] = {
        {"escape while adding edits", 5, 27, true, true, 0, 0, false, Three, true, true, 0},
        {"escape while editing clears", 5, 27, false, true, 0, 0, false, {}, false, true, 1},
        {"escape in polygon mode", 2, 27, false, true, 0, 0, false, {}, false, false, 0},
        {"backspace in polygon mode", 2, 8, false, true, 0, 0, false, {{10, 10}, {50, 10}}, true, false, 1},
        {"backspace in spline mode", 5, 8, true, true, 0, 0, false, {{10, 10}, {50, 10}}, true, false, 1},
        {"delete near a point", 5, 46, false, true, 48, 14, true, {{10, 10}, {50, 50}}, true, true, 1},
        {"delete far from points", 5, 46, false, true, 30, 30, false, Three, true, true, 0},
        {"delete outside spline mode", 2, 46, false, true, 48, 14, false, Three, true, false, 0},
        {"enter applies and keeps", 5, 13, false, true, 0, 0, true, Three, true, true, 0},
        {"without a shape", 5, 27, false, false, 0, 0, false, Three, false, true, 0},
    };
    // The mouse, key and button state is not covered by the fixture, so this test saves it here
    // and restores it at the end.
    const int Mx = Widgets::MouseX, My = Widgets::MouseY, Key = Widgets::lastKey;
    const bool Right = Widgets::rPressed;
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        SetPoints(Three);
        UndoMaster::RemoveAllFromDisk();
        P::SelectionMode = c.Mode;
        P::HaveRectSelection = c.Have;
        BasicTool::splAddMode = c.Adding;
        BasicTool::splEditMode = !c.Adding && c.Mode == 5;
        BasicTool::splTrnMode = false;
        Widgets::MouseX = c.MouseX, Widgets::MouseY = c.MouseY;
        Widgets::lastKey = c.Key;
        EXPECT_EQ(BasicTool::btOnKey(c.Key), c.Used);
        ExpectPoints(c.Want);
        EXPECT_EQ(P::HaveRectSelection, c.HaveAfter);
        EXPECT_EQ(BasicTool::splEditMode, c.EditingAfter);
        EXPECT_EQ(UndoMaster::UndoLevel, c.Undo);
        // Enter is consumed by zeroing lastKey; the other keys leave it, even a delete that was
        // used.
        EXPECT_EQ(Widgets::lastKey, c.Key == 13 ? 0 : c.Key);
    }

    // A right press toggles the nearest corner within 60 pixels, in spline mode only.
    SetPoints(Three);
    P::BSpilnes = true;
    // All three points lie within 60 of (45, 20), at about 36, 11 and 30, so the test shows that
    // the nearest one is taken.
    Widgets::MouseX = 45, Widgets::MouseY = 20;
    P::SelectionMode = 2;
    EXPECT_EQ(BasicTool::btOnRMB_Down(), 0);
    P::SelectionMode = 5;
    Widgets::rPressed = true;
    EXPECT_EQ(BasicTool::btOnRMB_Down(), 1);
    EXPECT_TRUE(P::SelPoints[1].Sharp);
    // Unlike SetBSplines, which passes over corners, the right press leaves the B-spline flag on
    // for the point it has just made sharp.
    EXPECT_TRUE(P::SelPoints[1].BSpline);
    EXPECT_FALSE(Widgets::rPressed);
    EXPECT_EQ(BasicTool::btOnRMB_Down(), 1);
    EXPECT_FALSE(P::SelPoints[1].Sharp);
    // Now more than 400 pixels from every point, so the press is not taken.
    Widgets::MouseX = 500;
    EXPECT_EQ(BasicTool::btOnRMB_Down(), 0);
    EXPECT_EQ(UndoMaster::UndoLevel, 0);
    Widgets::MouseX = Mx, Widgets::MouseY = My, Widgets::lastKey = Key;
    Widgets::rPressed = Right;
}

// ---- the menu

BaseWidget *g_Root = nullptr;

// Holds text keys that are looked up through TextManager; a pair of empty strings is a separator
// line.
struct MenuLine {
    const char *Text, *Hint;
};

TEST_F(SplineCommands, TheMenuButtonFollowsTheSplineAndHoldsItsLines) {
    // A program run earlier in this process left its button under the program's root.
    if (BaseWidget::IsLive(SplineMenuTmb)) {
        // Destroying the button also clears SplineMenuTmb, so the first SetupSMTmb below makes a
        // new one under this test's root.
        SplineMenuTmb->Destroy();
    }
    g_Root = new FrameWidget;
    // With the root at the origin, the button's X and Y carry no offset from its parent.
    g_Root->ScreenX = g_Root->ScreenY = 0;
    cTool_Services::Root = [] { return g_Root; };
    // The position comes from the largest x and the smallest y, both in the second point here:
    // 120.5 gives 150 and 60.2 gives 20, that is 30 to the right and 40 up, without the fraction.
    struct Case {
        const char *What;
        bool Show;
        std::vector<XY> Pts;
        bool Visible;
        float X, Y;
    } Cases[] = {
        {"shown right of and above the points", true, {{10.7f, 80.9f}, {120.5f, 60.2f}, {90, 200}}, true, 150, 20},
        {"hidden without points", true, {}, false, 0, 0},
        {"hidden outside spline mode", false, {{10, 80}}, false, 0, 0},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        SetPoints(c.Pts);
        SetupSMTmb(c.Show);
        ASSERT_NE(SplineMenuTmb, nullptr);
        EXPECT_EQ(SplineMenuTmb->IsVisible(), c.Visible);
        if (c.Visible) {
            EXPECT_EQ(SplineMenuTmb->X, c.X);
            EXPECT_EQ(SplineMenuTmb->Y, c.Y);
            EXPECT_EQ(SplineMenuTmb->Width, 18);
        }
    }
    BaseWidget *Button = SplineMenuTmb;
    SetupSMTmb(true);
    EXPECT_EQ(SplineMenuTmb, Button) << "made once";
    // Counted after several calls to SetupSMTmb, so a call that added its children again would
    // show here. The second child is the panel with the lines.
    ASSERT_EQ(Button->SubWidgets.Count(), 2);
    BaseWidget *Panel = Button->SubWidgets[1];
    const MenuLine Want[] = {{"ApplySpl", "ApplySpline_HINT"},
                             {"ClearSpl", "ClearSpline_HINT"},
                             {"DetouchSpl", "DetouchSpline_HINT"},
                             {"", ""},
                             {"AddSplPoints", "AddSplPoints_HINT"},
                             {"EditSpline", "EditSpline_HINT"},
                             {"TransformSpline", "TransformSpline_HINT"},
                             {"", ""},
                             {"BSplines", "BSplines_HINT"},
                             {"", ""},
                             {"EditSplinePoints", "EditSplinePoints_HINT"},
                             {"ScaleSplPoints", "ScaleSplPoints_HINT"},
                             {"RotateSplPoints", "RotateSplPoints_HINT"},
                             {"FlipSplX", "FlipSplX_HINT"},
                             {"FlipSplY", "FlipSplY_HINT"},
                             {"", ""},
                             {"SaveSpl", "SplSpline_HINT"},
                             {"LoadSpl", "LoadSpline_HINT"}};
    // Must stop the test on a mismatch, since the loop below indexes both the panel and Want up to
    // 18.
    ASSERT_EQ(Panel->SubWidgets.Count(), 18);
    // Hides the fixture's Lines, the captured log, for the rest of this test.
    std::vector<TextWidget *> Lines;
    for (int i = 0; i < 18; i++) {
        TextWidget *l = dynamic_cast<TextWidget *>(Panel->SubWidgets[i]);
        ASSERT_NE(l, nullptr);
        Lines.push_back(l);
        EXPECT_STREQ(l->Text.cpchar(), Want[i].Text[0] ? TextManager::GetText(Want[i].Text) : "") << i;
        EXPECT_STREQ(l->Hint.cpchar(), Want[i].Hint[0] ? TextManager::GetText(Want[i].Hint) : "") << i;
        EXPECT_EQ(l->RadioGroup, i >= 4 && i <= 6 ? 123 : 0) << i;
    }

    // Choosing one of the sub-modes switches the other two off.
    auto Choose = [&](int Line) {
        // Imitates a left press on a menu line: the widget is made current for the duration of its
        // callbacks and then released. This local Choose hides the file dialog function of the
        // same name, and its argument is an index into Want.
        Lines[Line]->Pressed = 0;
        BaseWidget::CurrentWidget = Lines[Line];
        Lines[Line]->CallCallbacks(WM_LeftDown);
        BaseWidget::CurrentWidget = nullptr;
    };
    // Starting from adding, each pick turns on a sub-mode that was off, so each step also checks
    // that the previous one was switched off.
    struct Pick {
        int Line;
        bool Add, Edit, Trn;
    } Picks[] = {{5, false, true, false}, {6, false, false, true}, {4, true, false, false}};
    BasicTool::splAddMode = true;
    BasicTool::splEditMode = BasicTool::splTrnMode = false;
    for (const Pick &k : Picks) {
        Choose(k.Line);
        EXPECT_EQ(BasicTool::splAddMode, k.Add) << k.Line;
        EXPECT_EQ(BasicTool::splEditMode, k.Edit) << k.Line;
        EXPECT_EQ(BasicTool::splTrnMode, k.Trn) << k.Line;
    }

    // The B-spline line switches the pen's flag and hands it to every point but the corners.
    SetPoints({{10, 10}, {50, 10}});
    P::SelPoints[1].Sharp = true;
    P::BSpilnes = false;
    Choose(8);
    EXPECT_TRUE(P::BSpilnes);
    EXPECT_TRUE(P::SelPoints[0].BSpline);
    EXPECT_FALSE(P::SelPoints[1].BSpline);
    // A command line runs its command: flipping about the centre.
    Choose(13);
    // The centre is at x = 30, so 10 and 50 change places and y stays.
    ExpectPoints({{50, 10}, {10, 10}});

    EXPECT_EQ(SplineMenuTmb->GetParentWidget(), g_Root);
    g_Root->Destroy();
    EXPECT_EQ(SplineMenuTmb, nullptr) << "the variable goes with the button";
    delete g_Root;
    // The Root service reads this variable whenever it is called, so it must not keep pointing at
    // the deleted widget.
    g_Root = nullptr;
}

// The numeric editor's answer: what the box offered, and the edit made before answering.
int g_Answer = 0;
std::vector<std::string> g_Labels;
bool g_NumbersShown = false;
int g_Boxes = 0;

// Takes the place of the numeric editor. ShowNumbersNearSpline is sampled here because EditSpl
// turns it off again before returning. The first point is edited whatever the answer, so the rows
// without an OK prove that the edits were made on a copy and dropped. The array must not be empty,
// which holds because EditSpl opens no box without points.
int AnswerBox(BaseClass *Object) {
    g_Boxes++;
    g_NumbersShown = BasicTool::ShowNumbersNearSpline;
    auto *a = dynamic_cast<ClassArray<SplinePoint2> *>(Object);
    g_Labels.clear();
    if (a == nullptr) {
        return 0;
    }
    for (int i = 0; i < a->Count(); i++) {
        g_Labels.push_back((*a)[i]->Label.cpchar());
    }
    (*a)[0]->x = 5, (*a)[0]->y = 6, (*a)[0]->BSpline = true;
    return g_Answer;
}

TEST_F(SplineCommands, TheNumericEditorReplacesThePointsOnOK) {
    cTool_Services::EditObjectBox = AnswerBox;
    // The Answer is the box's return value: 1 is OK, and both 2 and 0 must leave the coordinates
    // alone.
    struct Case {
        const char *What;
        int Answer;
        std::vector<XY> Want;
    } Cases[] = {
        {"OK takes the edited numbers", 1, {{5, 6}, {50, 10}, {50, 50}}},
        {"Cancel keeps the points", 2, {{10, 10}, {50, 10}, {50, 50}}},
        {"a box that could not be shown keeps them", 0, {{10, 10}, {50, 10}, {50, 50}}},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        SetPoints({{10, 10}, {50, 10}, {50, 50}});
        // A corner with the B-spline flag on loses it in every row, so this clean-up doesn't
        // depend on OK.
        P::SelPoints[1].Sharp = P::SelPoints[1].BSpline = true;
        P::SelPoints[2].LastPoint = true;
        P::HaveRectSelection = false;
        UndoMaster::RemoveAllFromDisk();
        g_Answer = c.Answer;
        EditSpl();
        EXPECT_EQ(g_Labels, (std::vector<std::string>{"#1", "#2", "#3"}));
        EXPECT_TRUE(g_NumbersShown);
        EXPECT_FALSE(BasicTool::ShowNumbersNearSpline);
        ExpectPoints(c.Want);
        EXPECT_FALSE(P::SelPoints[1].BSpline) << "a corner drops its B-spline flag";
        EXPECT_TRUE(P::SelPoints[2].LastPoint);
        // Only OK writes back: it sets the flag edited in the box, detaches the point and raises
        // HaveRectSelection. It records no undo step.
        const bool Ok = c.Answer == 1;
        EXPECT_EQ(P::SelPoints[0].BSpline, Ok);
        EXPECT_EQ(P::SelPoints[0].OnSurface, !Ok);
        EXPECT_EQ(P::HaveRectSelection, Ok);
        EXPECT_EQ(UndoMaster::UndoLevel, 0);
    }
    P::SelPoints.Clear();
    g_Boxes = 0;
    EditSpl();
    EXPECT_EQ(g_Boxes, 0) << "nothing to edit";
}

} // namespace splinecmdtest
