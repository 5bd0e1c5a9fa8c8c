// The voxel tool's answers to the tool framework: the status line, the work hint, the
// one-time surface hint, the shader hint's area, bounds, and the short answers mode by mode.
#include "app/options/AppOptions.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/render/VoxFrameRender.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/tools/VoxelExtension.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/ButtonManager.h"
#include "app/ui/MultilineText.h"
#include "app/ui/TextManager.h"
#include "app/MC/tools/PolynomeBackground.h"
#include "app/paintmesh/PolyMesh.h"
#include "comms/platform/cLog.h"
#include "tests/app/MC/VoxTreeScene.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace voxtoolanswers {

using VST = VoxelSculptTool;
// The log's lines since Mark (the log keeps every line of the run).
std::vector<std::string> LogSince(size_t Mark) {
    // Mark is an earlier length of the log, so the log may only have grown since; substr throws if
    // Mark lies past the end.
    const std::string Text = comms::cLog::GetLog().substr(Mark);
    std::vector<std::string> v;
    for (size_t a = 0; a < Text.size();) {
        const size_t b = Text.find("\r\n", a);
        v.push_back(Text.substr(a, b == std::string::npos ? std::string::npos : b - a));
        // Steps over the two-character line end. Text after the last line end still counts as a
        // line, a final line end adds no empty one, and two line ends in a row give an empty
        // string.
        a = b == std::string::npos ? Text.size() : b + 2;
    }
    return v;
}

// An extension whose yes and no answers are each the opposite of what the tool says in mode 0
// without one. When the tool repeats them, the answer must have come from the extension and not
// from the mode.
class AnswerExt : public VoxelExtension {
public:
    const char *GetID() override { return "ANSWER_EXT"; }
    bool CanDrawInFreeSpace() override { return true; }
    bool AllowRectSelection() override { return false; }
    bool AllowDrag() override { return true; }
    bool AllowMMBNavigation() override { return false; }
    bool AllowRMBNavigation() override { return false; }
    bool AllowRadisRMBControl() override { return false; }
    int NeedTrajectory() override { return Kind; }
    // What NeedTrajectory returns: the rows below use 1 for strokes that extrude and 2 for
    // airbrush strokes, and both also allow the sharp shape.
    int Kind = 0;
};

// Fixture around the one global tool object. Its answers depend on many static fields and service
// hooks, so Plain brings those to a known state before and after each test, and the table tests
// also call it between rows. TearDown drops the current object and the hooks before the base class
// clears the scene.
class VoxAnswers : public VoxTreeScene {
protected:
    void SetUp() override {
        VoxTreeScene::SetUp();
        cVoxel_Services::ResetAll();
        Plain();
    }
    void TearDown() override {
        Plain();
        PMS.PickMissed = false;
        CurVObj = nullptr;
        cVoxel_Services::ResetAll();
        VoxTreeScene::TearDown();
    }
    // The neutral state is mode 0 with no extension, gizmo, plane or surface job and with default
    // hooks. It leaves CurVObj and SurfHintShown alone, so a test that depends on those sets them
    // itself.
    static void Plain() {
        VST::CurrentMode = 0;
        VST::ApplySurfaceStage = 0;
        VST::SilentMode = false;
        VST::cmRotateMode = false;
        VST::WhatToDoWithRMB = 0;
        VST::mDrawOnPlane = false;
        GeneralPen::SelectionMode = 0;
        GeneralPen::PenPressureType = 0;
        VoxelExtension::Current = nullptr;
        m_VoxelSculptTool.CurvesBox.DragState = 0;
        m_VoxelSculptTool.SHandler.Active = false;
        m_VoxelSculptTool.SHandler.HotHandle = 0;
        PBG.UsePolynome = PBG.EditMode = false;
        PMS.PickMissed = true; // the last scene pick hit nothing
        cVoxel_Services::ResetAll();
        cVoxelPick_Services::ResetAll();
    }
    // Makes a fresh object both the current and the last used one, and lists it in VTree like any
    // scene object.
    static VolumeObject *NewCurrent() {
        VolumeObject *v = new VolumeObject;
        VTree.Add(v);
        CurVObj = LastUsedVO = v;
        return v;
    }
    VST &T = m_VoxelSculptTool;
};

// Both ends are included: Range(2, 4) is {2, 3, 4}.
std::set<int> Range(int a, int b) {
    std::set<int> s;
    for (int i = a; i <= b; i++) {
        s.insert(i);
    }
    return s;
}
// The complement within modes 0 to 62, the span that ModeAnswersRowByRow loops over. Except({9,
// 32, 38, 42}) therefore leaves 59 of the 63 modes. Both loops have to change together if the span
// changes.
std::set<int> Except(std::set<int> Out) {
    std::set<int> s;
    for (int i = 0; i <= 62; i++) {
        if (Out.count(i) == 0) {
            s.insert(i);
        }
    }
    return s;
}
// The union of the sets; a mode named in more than one of them counts once.
std::set<int> Join(std::initializer_list<std::set<int>> l) {
    std::set<int> s;
    for (const std::set<int> &p : l) {
        s.insert(p.begin(), p.end());
    }
    return s;
}

TEST_F(VoxAnswers, StatusLineIsAppendedWithTheScaleText) {
    // The counts are set by hand and run through the same ConvTo3DIG as the tool's line, so the
    // test does not depend on how the digits are laid out.
    NumRendTri = 1234567;
    CurrObjTris = 1000;
    char Overall[32], Object[32];
    ConvTo3DIG(NumRendTri, Overall);
    ConvTo3DIG(CurrObjTris, Object);
    const std::string Red = std::string("{CR}") + TextManager::GetText("NonUniform") + "{C}";
    const std::string Uniform = TextManager::GetText("Uniform");
    struct Row {
        float Y;
        const std::string &Scale;
    };
    // Stretches of 4% either way still read as uniform, while 6% either way gives the red text, so
    // the limit is held between the two on both sides.
    for (const Row &r : {Row{1.04f, Uniform}, Row{0.96f, Uniform}, Row{1.06f, Red}, Row{0.94f, Red}}) {
        VolumeObject *v = NewCurrent();
        // Only y differs from the base scale of 2: the first row gives 2, 2.08, 2.
        v->SetTransform(comms::cMat4::Scaling(2.0f, 2.0f * r.Y, 2.0f));
        // The existing text must survive, because CollectInfo appends to the buffer and does not
        // start it anew.
        char Buf[512] = "Before. ";
        T.CollectInfo(Buf);
        char Want[512];
        std::snprintf(Want, sizeof Want, "Before. %s: %.02f (%s); %s: %s; %s: %s", TextManager::GetText("LinearScale"),
                      double(1.0f / v->TransformScalar(1.0f)), r.Scale.c_str(), TextManager::GetText("OverallTriangles"),
                      Overall, TextManager::GetText("CurrObjTriangles"), Object);
        EXPECT_STREQ(Buf, Want) << r.Y;
    }
    // Without a current object nothing is appended. The small buffer would have no room for a
    // status line anyway.
    CurVObj = nullptr;
    char Buf[16] = "Kept";
    T.CollectInfo(Buf);
    EXPECT_STREQ(Buf, "Kept");
}

// A running surface job takes precedence over the mode: stage 42.7 gives the same text in modes 37
// and 5. The percentage is cut, not rounded, so 42.7 reads 42%, and a stage of 100 is still shown.
// At stage 0 only mode 37 of those tried has a hint; the others give a single space, not an empty
// string.
TEST_F(VoxAnswers, WorkHintFollowsTheSurfaceJobThenTheMode) {
    struct Row {
        float Stage;
        int Mode;
        const char *Hint;
    };
    for (const Row &r : {Row{0, 37, "VOX_PRIM_WORKHINT"}, Row{0, 0, " "}, Row{0, 40, " "},
                         Row{42.7f, 37, "#Surface->voxels: 42%"}, Row{42.7f, 5, "#Surface->voxels: 42%"},
                         Row{100, 0, "#Surface->voxels: 100%"}}) {
        VST::ApplySurfaceStage = r.Stage;
        VST::CurrentMode = r.Mode;
        EXPECT_STREQ(T.GetWorkHint(), r.Hint) << r.Stage << " " << r.Mode;
    }
}

TEST_F(VoxAnswers, TextsAndConstantAnswers) {
    EXPECT_STREQ(T.GetHint(), "VOX_SCULPT_TOOL_HINT");
    EXPECT_STREQ(T.GetMessage(), "VOX_SCULPT_TOOL");
    EXPECT_STREQ(T.GetPageID(), "Voxels");
    EXPECT_EQ(T.GetPriory(), 17.0f);
    EXPECT_EQ(T.GetIconInfo().Index, 28);
    // Expected refusals are negated inside their lambdas, so every row has to come out true and
    // the name tells which answer is meant.
    const std::vector<std::pair<const char *, std::function<bool()>>> Rows = {
        {"NeedPenShapePreview", [this] { return T.NeedPenShapePreview(); }},
        {"RequiresStrips", [this] { return T.RequiresStrips(); }},
        {"RequiresChannel 0", [this] { return T.RequiresChannel(0); }},
        {"not RequiresChannel 1", [this] { return !T.RequiresChannel(1); }},
        {"not NeedToCreateVertList", [this] { return !T.NeedToCreateVertList(); }},
        {"IgnoreShiftConstraint", [this] { return T.IgnoreShiftConstraint(); }},
        {"not NeedToRenderVisualGuides", [this] { return !T.NeedToRenderVisualGuides(); }},
        {"AllowScanThroughVolume", [this] { return T.AllowScanThroughVolume(); }},
        {"no menus", [this] { return !T.NeedLayersMenu() && !T.NeedFreezeMenu() && !T.NeedHideMenu(); }},
        {"not AllowUsualMeshPicking", [this] { return !T.AllowUsualMeshPicking(); }},
        {"not SupportsCubeMapping", [this] { return !T.SupportsCubeMapping(); }},
        {"not IgnoreRectSelection", [this] { return !T.IgnoreRectSelection(); }},
    };
    for (const auto &[What, Check] : Rows) {
        EXPECT_TRUE(Check()) << What;
    }
}

// Each set holds the modes that answer yes, and every other mode up to 62 must answer no, so a
// mode added to or dropped from an answer fails either way. Only CurrentMode changes here: the
// rest is the plain state, with no extension and a scene pick that missed, and several of these
// answers differ in other states.
TEST_F(VoxAnswers, ModeAnswersRowByRow) {
    struct Row {
        const char *What;
        std::function<bool(VST &)> Ask;
        std::set<int> True;
    };
    const std::vector<Row> Rows = {
        {"NeedPutPointOnSurfaceInSoftStrokeMode", [](VST &t) { return t.NeedPutPointOnSurfaceInSoftStrokeMode(); },
         {0, 4, 5, 6, 40, 45, 46, 50, 53, 54}},
        {"AllowSoftStroke", [](VST &t) { return t.AllowSoftStroke(); }, Except({11, 16, 21, 22, 24, 29, 43})},
        {"AllowInvertAction", [](VST &t) { return t.AllowInvertAction(); },
         Join({{0}, Range(2, 12), {18, 19, 30, 35, 36, 40, 41}, Range(44, 58)})},
        {"DisableRadiusVariation", [](VST &t) { return t.DisableRadiusVariation(); }, Join({{45, 46}, Range(53, 58)})},
        {"AllowRectSelection", [](VST &t) { return t.AllowRectSelection(); },
         Except(Join({Range(21, 26), Range(31, 34), {38, 39}}))},
        {"AllowDrag", [](VST &t) { return t.AllowDrag(); }, {17}},
        {"AllowStrightHandler", [](VST &t) { return t.AllowStrightHandler(); }, {23, 24, 25}},
        {"NeedSnapMidPoints", [](VST &t) { return t.NeedSnapMidPoints(); }, {5, 7, 49, 50, 51, 53, 54, 55}},
        {"SupportsSharpShape", [](VST &t) { return t.SupportsSharpShape(); }, {7}},
        {"SupportStrokeExtrusion", [](VST &t) { return t.SupportStrokeExtrusion(); }, {7}},
        {"SupportStrokeAirbrush", [](VST &t) { return t.SupportStrokeAirbrush(); }, {5, 6}},
        {"SupportRectSurfDistortion", [](VST &t) { return t.SupportRectSurfDistortion(); },
         Join({{5, 6, 7, 16, 17}, Range(40, 58)})},
        {"CanDrawInFreeSpace", [](VST &t) { return t.CanDrawInFreeSpace(); }, {32, 38, 42}},
        {"AllowPutOnSurfaceInLinesMode", [](VST &t) { return t.AllowPutOnSurfaceInLinesMode(); },
         Except({9, 32, 38, 42})},
        {"AllowRadisRMBControl", [](VST &t) { return t.AllowRadisRMBControl(); }, Range(0, 62)},
        {"AllowMMBNavigation", [](VST &t) { return t.AllowMMBNavigation(); }, Range(0, 62)},
        {"AllowRMBNavigation", [](VST &t) { return t.AllowRMBNavigation(); }, Range(0, 62)},
    };
    for (const Row &r : Rows) {
        for (int m = 0; m <= 62; m++) {
            VST::CurrentMode = m;
            EXPECT_EQ(r.Ask(T), r.True.count(m) == 1) << r.What << " in mode " << m;
        }
    }
}

// Covers the answers that change with something other than the mode. Many rows contradict the mode
// table on purpose: pressure 4 makes mode 0 snap, though mode 0 is not in that table's set, and
// rotating stops mode 32 from drawing in free space.
TEST_F(VoxAnswers, StateDependentAnswers) {
    AnswerExt Ext;
    struct Row {
        const char *What;
        std::function<void()> Set;
        std::function<bool(VST &)> Ask;
        bool Want;
    };
    const std::vector<Row> Rows = {
        {"pressure 4 snaps", [] { GeneralPen::PenPressureType = 4; }, [](VST &t) { return t.NeedSnapMidPoints(); }, true},
        {"pressure 5 in 9", [] { GeneralPen::PenPressureType = 5, VST::CurrentMode = 9; },
         [](VST &t) { return t.NeedSnapMidPoints(); }, false},
        {"pressure 4 drawing free", [] { GeneralPen::PenPressureType = 4, VST::CurrentMode = 42; },
         [](VST &t) { return t.NeedSnapMidPoints(); }, false},
        {"primitive gizmo hot", [] { cVoxel_Services::PrimGizmoHot = [] { return true; }; },
         [](VST &t) { return t.CanDrawInFreeSpace(); }, true},
        {"line gizmo", [] { m_VoxelSculptTool.SHandler.Active = true, m_VoxelSculptTool.SHandler.HotHandle = 1; },
         [](VST &t) { return t.CanDrawInFreeSpace(); }, true},
        {"box gizmo", [] { cVoxel_Services::BoxGizmoHighlighted = [] { return true; }; },
         [](VST &t) { return t.CanDrawInFreeSpace(); }, true},
        {"32 rotating, nothing under pointer", [] { VST::CurrentMode = 32, VST::cmRotateMode = true; },
         [](VST &t) { return t.CanDrawInFreeSpace(); }, false},
        {"32 dragging a curve", [] { VST::CurrentMode = 32, m_VoxelSculptTool.CurvesBox.DragState = 1; },
         [](VST &t) { return t.AllowMMBNavigation(); }, false},
        {"base point highlighted",
         [] {
             // Three base points exist and one is reported as highlighted, which takes the radius
             // control away. The next row leaves out the highlight hook and gets it back, so the
             // highlight and not the mere presence of points decides.
             PBG.UsePolynome = true;
             cVoxelPick_Services::PolyBasePoints = [] { return 3; };
             cVoxel_Services::BasePointHighlight = [] { return 1; };
         },
         [](VST &t) { return t.AllowRadisRMBControl(); }, false},
        {"no base point highlighted",
         [] {
             PBG.UsePolynome = true;
             cVoxelPick_Services::PolyBasePoints = [] { return 3; };
         },
         [](VST &t) { return t.AllowRadisRMBControl(); }, true},
        {"plane edited, pick hit",
         [] {
             // In mode 0 a pick that hit blocks the radius control only while the plane is in use;
             // the row with a hit and no plane still allows it.
             PBG.UsePolynome = true;
             PMS.PickMissed = false;
         },
         [](VST &t) { return t.AllowRadisRMBControl(); }, false},
        {"plane edited, pick hit, navigate",
         [] {
             PBG.UsePolynome = true;
             PMS.PickMissed = false;
             // The same state as the row before except for this value, which lifts the refusal.
             VST::WhatToDoWithRMB = 4;
         },
         [](VST &t) { return t.AllowRadisRMBControl(); }, true},
        {"pick hit, drawing on the plane",
         [] {
             // Mode 9 allows the radius control in the mode table, where the pick has missed. Here
             // the hit alone turns the answer around.
             PMS.PickMissed = false;
             VST::CurrentMode = 9;
         },
         [](VST &t) { return t.AllowRadisRMBControl(); }, false},
        {"pick hit, not on the plane", [] { PMS.PickMissed = false; },
         [](VST &t) { return t.AllowRadisRMBControl(); }, true},
        {"16 with a selection", [] {
             // Mode 16 is not among the modes that allow the handler by themselves; the selection
             // is what allows it.
             VST::CurrentMode = 16;
             cVoxel_Services::HasSurfaceSelection = [] { return true; };
         },
         [](VST &t) { return t.AllowStrightHandler(); }, true},
        {"busy", [] { BaseClass::InvisibleMode = true; },
         [](VST &t) {
             // InvisibleMode is not reset by Plain, so the row takes the answer first and then
             // switches the flag back before returning.
             const bool r = t.CheckIfUndoPossible();
             BaseClass::InvisibleMode = false;
             return r;
         },
         false},
        {"toolset hash", [] { GeneralPen::SelectionMode = 3; }, [](VST &t) { return t.GetToolsetHash() == 3; }, true},
        {"extension draws free", [&Ext] { VoxelExtension::Current = &Ext; },
         [](VST &t) { return t.CanDrawInFreeSpace() && t.AllowDrag(); }, true},
        {"extension refuses", [&Ext] { VoxelExtension::Current = &Ext; },
         [](VST &t) {
             return t.AllowRectSelection() || t.AllowMMBNavigation() || t.AllowRMBNavigation() ||
                    t.AllowRadisRMBControl();
         },
         false},
        {"extension extrudes", [&Ext] { VoxelExtension::Current = &Ext, Ext.Kind = 1; },
         [](VST &t) { return t.SupportsSharpShape() && t.SupportStrokeExtrusion() && !t.SupportStrokeAirbrush(); },
         true},
        {"extension airbrushes", [&Ext] { VoxelExtension::Current = &Ext, Ext.Kind = 2; },
         [](VST &t) { return t.SupportsSharpShape() && !t.SupportStrokeExtrusion() && t.SupportStrokeAirbrush(); },
         true},
    };
    for (const Row &r : Rows) {
        // Every row starts from the plain state, so a hook or flag set by one row cannot decide
        // the next.
        Plain();
        r.Set();
        EXPECT_EQ(r.Ask(T), r.Want) << r.What;
    }
    // Clears VoxelExtension::Current while Ext still exists. TearDown comes too late for that,
    // since Ext is gone once the test body ends.
    Plain();
    EXPECT_EQ(T.GetToolsListHash(), 0);
    // Surface mode of the current object is what moves the tools list hash from 0 to 1.
    NewCurrent()->SurfaceMode = true;
    EXPECT_EQ(T.GetToolsListHash(), 1);
}

TEST_F(VoxAnswers, BoundsAndGuides) {
    // With no current object the guides are drawn untransformed; once there is one, they follow
    // its transform.
    EXPECT_EQ(T.GetTransformForVisualGuides(), comms::cMat4::Identity);
    VolumeObject *v = NewCurrent();
    v->SetTransform(comms::cMat4::Scaling(3.0f));
    EXPECT_EQ(T.GetTransformForVisualGuides(), v->Transform);
    const AABoundBox Box = T.GetActiveAABB();
    const AABoundBox Want = v->CalcCellsAABBTransformed();
    // The boxes are compared byte by byte, so they must be identical and not merely close.
    EXPECT_EQ(std::memcmp(&Box, &Want, sizeof Box), 0);
    // Only CurVObj is cleared; LastUsedVO still points at v. Both the active and the visible box
    // must go on giving v's bounds and not fall back to an empty box.
    CurVObj = nullptr;
    const AABoundBox Kept = T.GetActiveAABB(), Visible = T.GetVisibleAABB();
    EXPECT_EQ(std::memcmp(&Kept, &Want, sizeof Box), 0);
    EXPECT_EQ(std::memcmp(&Visible, &Want, sizeof Box), 0);
}

TEST_F(VoxAnswers, SurfaceHintShowsOncePerRunAndNeverWithTheOption) {
    const size_t Mark = comms::cLog::GetLog().size();
    // Reads the log again on each call and counts the message boxes since Mark, so boxes from
    // earlier tests do not matter and the count only grows.
    auto Shown = [Mark] {
        int n = 0;
        for (const std::string &s : LogSince(Mark)) {
            n += s.find("message box") != std::string::npos;
        }
        return n;
    };
    // The flag is static and lasts for the whole run, so it is cleared in case the hint has
    // already been shown.
    VST::SurfHintShown = false;
    AppOptions::DontShowSurfaceHint = true;
    T.ShowSurfHint();
    EXPECT_EQ(Shown(), 0);
    // Suppressing the hint by the option must not use up its single showing.
    EXPECT_FALSE(VST::SurfHintShown);
    AppOptions::DontShowSurfaceHint = false;
    // Silent mode holds the hint back as well, and the next part shows that it can still appear
    // afterwards.
    VST::SilentMode = true;
    T.ShowSurfHint();
    EXPECT_EQ(Shown(), 0);
    VST::SilentMode = false;
    T.ShowSurfHint();
    // The second call in a row must add nothing, which leaves the count at 1.
    T.ShowSurfHint();
    EXPECT_EQ(Shown(), 1);
    EXPECT_TRUE(VST::SurfHintShown);
}

TEST_F(VoxAnswers, ShaderHintReservesItsArea) {
    // Values no real size could have, so it is visible that a refused hint leaves both outputs
    // untouched.
    int w = -7, h = -7;
    EXPECT_FALSE(T.GetSpecificHintRect("SOME_HINT", w, h));
    EXPECT_EQ(w, -7);
    EXPECT_EQ(h, -7);
    ASSERT_TRUE(T.GetSpecificHintRect("@@@SHDShaders/Custom/Clay/mcubes_256.tga", w, h));
    int Width = 256;
    EXPECT_EQ(w, 260);
    // The height depends on how the hint text wraps at a width of 256, so it is measured with the
    // same drawing call instead of being written as a fixed number. It would otherwise change with
    // the font or the language.
    EXPECT_EQ(h, DrawMultilineText(0, 0, TextManager::GetText("SHADER_USAGE_HINT"), 12, 0, Width, 0, 0, false) + 280);
    EXPECT_FALSE(T.HandleUnusualHint("SOME_HINT", 0, 0));
}

} // namespace voxtoolanswers
