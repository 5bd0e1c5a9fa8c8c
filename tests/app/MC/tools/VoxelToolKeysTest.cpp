// The voxel tool's keys, picks, rectangle selections and buttons with recording stand-ins of
// the voxel operations and of the scene's scale settings; and the Ctrl+Shift+F7 slice dump on
// a real sphere.
#include "app/MC/voxel/FieldFunctions.h"
#include "app/MC/voxel/ScreenShapeCut.h"
#include "app/MC/prims/SplineBox.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/tools/VoxelStrokes.h"
#include "app/MC/tools/VoxelToolKeys.h"
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SelectionShapes.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/tools/SurfaceModificator.h"
#include "app/ui/BaseWidget.h"
#include "comms/core/cIO.h"
#include "comms/image/cImageCodecs.h"
#include "excomms/cMeshConatainer.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using comms::cMat4;
using comms::cVec3;

namespace voxkeys_test {

// The recorders append one entry per call here, and a test compares the joined text, so both the
// calls and their order are held. Clear it before an action that is to be checked alone.
std::vector<std::string> g_Calls;
bool g_Ctrl = false, g_Shift = false;
bool g_Answer = true;
// The border width as it stood inside CutHoles or FillRect. The tool puts the width back before it
// returns, so a test could not read the raised value afterwards.
float g_BorderSeen = 0;
comms::cMeshConatainer *g_CloneMesh = nullptr;

std::string Join() {
    std::string s;
    for (const std::string &c : g_Calls) {
        s += (s.empty() ? "" : ", ") + c;
    }
    return s;
}
void Rec(const std::string &s) { g_Calls.push_back(s); }

// The lambdas capture nothing and talk to the tests through the globals above, so a test steers
// them by setting g_Ctrl, g_Shift, g_Answer or g_CloneMesh before it acts. SetUp runs this for
// each test, and the ResetAll calls in TearDown undo it.
void InstallRecorders() {
    using O = cVoxKey_Ops;
    O::CutHoles = [](VolumeObject *) {
        g_BorderSeen = GeneralPen::BorderWidth;
        Rec(std::string("CutHoles") + (vo_InvertSelWeight ? " outside" : ""));
    };
    O::FillRect = [](VolumeObject *, cVec3, cVec3) {
        g_BorderSeen = GeneralPen::BorderWidth;
        Rec(vo_EnableBackPlane ? "FillRect back" : "FillRect");
    };
    O::HideRect = [](VolumeObject *, bool Hide) { Rec(Hide ? "Hide" : "Show"); };
    O::SplitInTwo = [](VolumeObject *) { Rec("Split"); };
    // Writes a centre even when the returned mesh is null. The values 1, 2, 3 differ so that a
    // swapped axis shows up in "Centre 1 2 3" and in BindPoint.
    O::CreateClone = [](VolumeObject *, cVec3 *C, bool Cut) -> comms::cMeshConatainer * {
        Rec(Cut ? "Clone cut" : "Clone");
        *C = cVec3(1, 2, 3);
        return g_CloneMesh;
    };
    O::ExtrudeInRect = [](VolumeObject *, cVec3, float e) {
        char b[32];
        std::snprintf(b, sizeof b, "Extrude %g", e);
        Rec(b);
    };
    O::ClearSegSelection = [](VolumeObject *, bool) { Rec("ClearSel"); };
    O::PrintMemUsageReport = [](VolumeObject *) { Rec("Report"); };
    O::StoreLayerToFile = [](VolumeObject *, float y, const char *) {
        char b[32];
        std::snprintf(b, sizeof b, "Layer %.0f", y);
        Rec(b);
        return true;
    };
    O::InvertHide = [] { Rec("InvertHide"); };
    O::UnhideAll = [] { Rec("UnhideAll"); };
    O::SetPlacementCenter = [](cVec3 c) {
        char b[48];
        std::snprintf(b, sizeof b, "Centre %g %g %g", c.x, c.y, c.z);
        Rec(b);
    };
    // False means the gizmo did not take the click, so the press goes on to the handlers after it;
    // ButtonOrder swaps in one that answers true.
    O::LineGizmoClick = [] {
        Rec("LineGizmo");
        return false;
    };
    O::CurvePress = [](int b) {
        Rec("CurvePress " + std::to_string(b));
        return false;
    };
    O::PrimitiveClick = [] { Rec("Primitive"); };
    // Gives the box one curve with two points on the first call and leaves it alone later, so a
    // stroke has points to scale without a real screen projection.
    O::AddScreenPoint = [](SplineBox &Box, float, bool, const cVec3 *) {
        if (Box.Curves.Count() == 0) {
            Box.AddCurve();
            Box.Curves[0]->Attribs.Add(VertAttrib{});
            Box.Curves[0]->Attribs.Add(VertAttrib{});
        }
    };
    cVoxStroke_Ops::MergeModelSymm = [](VolumeObject *, comms::cMeshConatainer *, cMat4, int K, bool, int) {
        Rec("Merge " + std::to_string(K));
    };
    cVoxStroke_Ops::MergeInstanceSymm = [](VolumeObject *, comms::cMeshConatainer *, cMat4) {
        Rec("Instances");
        return true;
    };
    cVoxel_Services::ApplyMeshChange = [](VolumeObject *, bool) {};
    cVoxelPick_Services::CtrlHeld = [] { return g_Ctrl; };
    cPick_Services::ShiftHeld = [] { return g_Shift; };
    cVoxel_Services::AskYesNo = [](const char *Key) {
        Rec(std::string("Ask ") + Key);
        return g_Answer;
    };
}

using T = VoxelSculptTool;

// Fixture for the cases that drive the global tool. SetUp saves the shared settings, sends file
// output to a temporary folder and brings the tool to a known state; TearDown puts the real
// operations back, frees what the handlers left and restores the settings.
class VoxKeys : public ::testing::Test {
protected:
    // Everything the handlers or the cases change, put back afterwards.
    struct Kept {
        // The default initialisers take the snapshot, so making a Kept saves and destroying it
        // restores. A setting added here needs its line in the destructor as well, or a test's
        // change leaks into the next one.
        float Border = GeneralPen::BorderWidth, PenRadius = GeneralPen::PenRadius, Deep = GeneralPen::DeepDegree;
        int Selection = GeneralPen::SelectionMode;
        bool DepthVariation = GeneralPen::AllowDepthVariation;
        float Pressure = SurfaceModificator::Pressure;
        cVec3 Normal = SurfaceModificator::LastNormal;
        SurfacePick Pick = PMS.LastPick;
        int Mode = T::CurrentMode, Merges = T::NumMerges, Transform = T::TransformMode, Stage = T::TransposeStage;
        int Activated = T::Activated;
        bool Instances = T::MergeToSeparateInstances, Skin = T::MergeAsSkin, OnPlane = T::mDrawOnPlane;
        bool Merged = T::SomethingMerged, Active = m_VoxelSculptTool.Active;
        bool Cm[4] = {T::cmExtrudeMode, T::cmMoveMode, T::cmRotateMode, T::cmScaleMode};
        cMat4 DrawTM = T::LastDrawTM;
        cVec3 Bind = T::BindPoint.Pos;
        VolumeObject *Dest = vo_Dest;
        float Split = vo_SplitBorder;
        bool Erase = vo_EraseOld, Additive = vo_AdditiveEraser, DropHide = DropHideMode,
             Rounding = AllowRoundingInCurveBuffer;
        int ProfileType = m_VoxelSculptTool.ProfileBox.DefaultProfileType;
        bool Once = m_VoxelSculptTool.ProfileBox.ProfileOnce, Coarse = m_VoxelSculptTool.ProfileBox.CoarsePreview;
        float Step = m_VoxelSculptTool.ProfileBox.StrokeStep;
        comms::cStr Write = comms::cIO::GetDefaultSourceWriteFolder();
        bool Invert[VoxInvertModes];
        Kept() {
            for (int i = 0; i < VoxInvertModes; i++) {
                Invert[i] = T::InvertEntry(i);
            }
        }
        ~Kept() {
            GeneralPen::BorderWidth = Border, GeneralPen::PenRadius = PenRadius, GeneralPen::DeepDegree = Deep;
            GeneralPen::SelectionMode = Selection;
            GeneralPen::AllowDepthVariation = DepthVariation;
            SurfaceModificator::Pressure = Pressure;
            SurfaceModificator::LastNormal = Normal;
            PMS.LastPick = Pick;
            T::CurrentMode = Mode, T::NumMerges = Merges, T::TransformMode = Transform, T::TransposeStage = Stage;
            T::Activated = Activated;
            T::MergeToSeparateInstances = Instances, T::MergeAsSkin = Skin, T::mDrawOnPlane = OnPlane;
            T::SomethingMerged = Merged, m_VoxelSculptTool.Active = Active;
            T::cmExtrudeMode = Cm[0], T::cmMoveMode = Cm[1], T::cmRotateMode = Cm[2], T::cmScaleMode = Cm[3];
            T::LastDrawTM = DrawTM;
            T::BindPoint.Pos = Bind;
            vo_Dest = Dest, vo_SplitBorder = Split, vo_EraseOld = Erase, vo_AdditiveEraser = Additive;
            DropHideMode = DropHide, AllowRoundingInCurveBuffer = Rounding;
            SplineBox &b = m_VoxelSculptTool.ProfileBox;
            b.DefaultProfileType = ProfileType, b.ProfileOnce = Once, b.CoarsePreview = Coarse, b.StrokeStep = Step;
            comms::cIO::SetDefaultSourceWriteFolder(Write.ToCharPtr());
            for (int i = 0; i < VoxInvertModes; i++) {
                T::SetInvertEntry(i, Invert[i]);
            }
            VoxResetMaxPress();
        }
    };

    void SetUp() override {
        // Saved first, since the lines below already overwrite kept settings.
        Keep = std::make_unique<Kept>();
        comms::cIO::SetDefaultSourceWriteFolder(Dir.Path().c_str());
        g_Calls.clear();
        g_Ctrl = g_Shift = false;
        g_Answer = true;
        g_CloneMesh = nullptr;
        InstallRecorders();
        for (int i = 0; i < VoxInvertModes; i++) {
            T::SetInvertEntry(i, false);
        }
        // Obj has no cells, which is enough for recorders that do not look into it. CurVObj points
        // into the fixture, so TearDown must set it to null before Obj dies.
        CurVObj = &Obj;
        Widgets::lPressed = false;
        // Below the 4 that the cut and fill rows expect to see, so that the raise and the return
        // to 2 are both visible.
        GeneralPen::BorderWidth = 2;
        GeneralPen::SelectionMode = 1;
        T::NumMerges = 0;
        T::CurrentMode = 0;
        T::MergeToSeparateInstances = false;
        T::MergeAsSkin = false;
        T::LastDrawTM = cMat4::Identity;
        T::mDrawOnPlane = false;
        T::BindPoint.Pos = cVec3(0, 0, 0);
        PMS.LastPick.Point = cVec3(0, 0, 0);
    }
    void TearDown() override {
        cVoxKey_Ops::ResetAll();
        cVoxStroke_Ops::ResetAll();
        cVoxelPick_Services::ResetAll();
        cVoxel_Services::ResetAll();
        cPick_Services::ResetAll();
        m_VoxelSculptTool.CurvesBox.Clear();
        m_VoxelSculptTool.ProfileBox.Clear();
        if (T::CurrRawMesh != nullptr && T::CurrRawMesh != g_CloneMesh) {
            delete T::CurrRawMesh;
        }
        T::CurrRawMesh = nullptr;
        delete g_CloneMesh;
        g_CloneMesh = nullptr;
        CurVObj = nullptr;
        Widgets::lPressed = false;
        // Last, so that none of the clean-up above overwrites a restored value, and before Dir is
        // destroyed, so that the write folder no longer names it.
        Keep.reset();
    }
    std::unique_ptr<Kept> Keep;
    pelmtest::TempDir Dir;
    VolumeObject Obj;
    VoxelSculptTool &Tool = m_VoxelSculptTool;
};

// Each row ends one rectangle selection and expects at most one operation. The flags and the
// border width that steer an operation are set for its duration only, so the test also checks that
// they are back to rest after every row.
TEST_F(VoxKeys, RectangleOperationsByModeAndInversion) {
    struct Row {
        const char *Name;
        int Mode;
        bool Ctrl, Shift;
        const char *Calls;
    };
    const Row Rows[] = {
        {"mode 10 plain cuts", 10, false, false, "CutHoles"},
        {"mode 10 Ctrl fills on the back plane", 10, true, false, "FillRect back"},
        {"mode 4 plain fills", 4, false, false, "FillRect"},
        {"mode 4 Ctrl cuts", 4, true, false, "CutHoles"},
        {"mode 8 Ctrl+Shift cuts outside", 8, true, true, "CutHoles outside"},
        {"mode 19 hides cells whatever Ctrl", 19, false, false, "CutHoles"},
        {"mode 6 extrudes", 6, false, false, "Extrude 1"},
        {"mode 6 Ctrl extrudes inward", 6, true, false, "Extrude -1"},
        {"mode 40 extrudes without folding back", 40, false, false, "Extrude 1"},
        {"mode 18 hides", 18, false, false, "Hide"},
        {"mode 18 Ctrl shows", 18, true, false, "Show"},
        {"mode 29 splits", 29, false, false, "Split"},
        {"mode 28 clones", 28, false, false, "Clone"},
        {"mode 27 cuts a clone", 27, false, false, "Clone cut"},
        {"mode 21 does nothing", 21, false, false, ""},
        {"mode 37 does nothing", 37, false, false, ""},
    };
    GeneralPen::PenRadius = 4;
    GeneralPen::DeepDegree = 0.5f;
    Obj.Scale = 2;
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Name);
        g_Calls.clear();
        T::CurrentMode = r.Mode;
        g_Ctrl = r.Ctrl;
        g_Shift = r.Shift;
        // Zeroed so that a cut or fill row cannot pass with the width seen by the row before.
        g_BorderSeen = 0;
        Tool.OnRectSelectionEnd(Rct{});
        std::string Calls = Join();
        // The fold-back of the surface selection before a volume operation is not what is held here.
        for (const char *Drop : {"ClearSel, "}) {
            // rfind with position 0 tests for a prefix. Only a leading "ClearSel, " goes; a
            // ClearSel with nothing after it, or one later in the list, still fails the row.
            if (Calls.rfind(Drop, 0) == 0) {
                Calls = Calls.substr(std::string(Drop).size());
            }
        }
        EXPECT_EQ(Calls, r.Calls);
        EXPECT_EQ(GeneralPen::BorderWidth, 2.0f) << "the border width comes back";
        EXPECT_EQ(Obj.HideRect, 0);
        EXPECT_FALSE(vo_InvertSelWeight);
        EXPECT_FALSE(vo_EnableBackPlane);
        if (r.Mode == 10 || r.Mode == 4) {
            EXPECT_EQ(g_BorderSeen, 4.0f) << "a border below 4 runs with 4";
        }
    }
}

TEST_F(VoxKeys, CloneEntersPlacementOnlyWithAMesh) {
    T::CurrentMode = 28;
    Tool.OnRectSelectionEnd(Rct{});
    EXPECT_EQ(T::CurrentMode, 28) << "no mesh: the mode stays";
    EXPECT_EQ(T::CurrRawMesh, nullptr);
    g_Calls.clear();
    g_CloneMesh = new comms::cMeshConatainer;
    // A clone holds the copied surface; the tool does not keep a model without positions.
    g_CloneMesh->Positions.Add(cVec3(1, 2, 3));
    T::TransformMode = 0;
    Tool.OnRectSelectionEnd(Rct{});
    EXPECT_EQ(T::CurrentMode, 30);
    EXPECT_EQ(T::TransformMode, 1);
    EXPECT_EQ(T::CurrRawMesh, g_CloneMesh);
    EXPECT_EQ(Join(), "ClearSel, Clone, Centre 1 2 3");
    EXPECT_EQ(T::BindPoint.Pos.x, 1);
    EXPECT_EQ(T::BindPoint.Pos.z, 3);
    T::CurrRawMesh = nullptr; // g_CloneMesh is freed by the fixture
}

// Consumed is OnKey's return value. It is separate from the calls: Ctrl+X acts and still returns
// false, while X in mode 37 returns true without any recorded call.
TEST_F(VoxKeys, KeyTable) {
    struct Row {
        const char *Name;
        int Mode;
        int Key;
        bool Ctrl, Shift;
        bool Consumed;
        const char *Calls;
    };
    const Row Rows[] = {
        {"Ctrl+X shows all hidden", 0, 88, true, false, false, "UnhideAll"},
        {"Ctrl+Shift+X inverts the hidden", 0, 88, true, true, false, "InvertHide"},
        {"X alone does nothing", 0, 88, false, false, false, ""},
        {"Ctrl+M prints the report", 3, 77, true, false, true, "Report"},
        {"M alone is not consumed", 3, 77, false, false, false, ""},
        {"X in mode 37 is an axis constraint", 37, 88, false, false, true, ""},
        {"Z in mode 37 likewise", 37, 90, false, false, true, ""},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Name);
        g_Calls.clear();
        T::CurrentMode = r.Mode;
        g_Ctrl = r.Ctrl;
        g_Shift = r.Shift;
        EXPECT_EQ(Tool.OnKey(char(r.Key)), r.Consumed);
        EXPECT_EQ(Join(), r.Calls);
    }
}

// The other three start switched on, so the test sees Q turn them off and not merely leave them
// off. E then takes the choice away from extrude again.
TEST_F(VoxKeys, QInMode32ChoosesExtrudeAlone) {
    T::CurrentMode = 32;
    T::cmExtrudeMode = false;
    T::cmMoveMode = T::cmRotateMode = T::cmScaleMode = true;
    EXPECT_TRUE(Tool.OnKey('Q'));
    EXPECT_TRUE(T::cmExtrudeMode);
    EXPECT_FALSE(T::cmMoveMode || T::cmRotateMode || T::cmScaleMode);
    EXPECT_TRUE(Tool.OnKey('E'));
    EXPECT_TRUE(T::cmScaleMode);
    EXPECT_FALSE(T::cmExtrudeMode);
}

TEST_F(VoxKeys, EscDeselectsThenClears) {
    T::CurrentMode = 32;
    SplineBox &Box = Tool.CurvesBox;
    Box.AddCurve();
    // Point 0 counts as chosen and -1 as none. The first Esc takes this choice away and the curve
    // stays; with nothing chosen the second one empties the box.
    Box.CurPoint = 0;
    EXPECT_FALSE(Tool.OnKey(27));
    EXPECT_EQ(Box.CurPoint, -1);
    EXPECT_EQ(Box.Curves.Count(), 1) << "the first Esc only deselects";
    Tool.OnKey(27);
    EXPECT_EQ(Box.Curves.Count(), 0);
}

TEST_F(VoxKeys, EnterInMode30WithInstancesMergesOnceAndReleasesTheButton) {
    T::CurrentMode = 30;
    T::CurrRawMesh = new comms::cMeshConatainer;
    T::MergeToSeparateInstances = true;
    T::NumMerges = 1; // no scale question
    Widgets::lPressed = true;
    EXPECT_FALSE(Tool.OnKey(13));
    EXPECT_EQ(Join(), "Instances");
    EXPECT_FALSE(Widgets::lPressed);
    EXPECT_TRUE(T::SomethingMerged);
    EXPECT_FALSE(VolumeObject::NoVoxMerge);
}

// Vectors are rows here, so Scaling(2) * Translation(4, 0, 0) takes x to 2x + 4. The expected
// offset is where that map reaches zero: 2x + 4 = 0 gives x = -2. A scale of zero has no such
// point, and the settings keep their values.
TEST_F(VoxKeys, FirstMergeSetsTheSceneScaleFromThePlacement) {
    struct Row {
        const char *Name;
        cMat4 Placement;
        bool Answer;
        bool Set;
        float Scale;
        cVec3 Shift;
    };
    const Row Rows[] = {
        {"scale 2 at (4, 0, 0), yes", cMat4::Scaling(2) * cMat4::Translation(4, 0, 0), true, true, 2, {-2, 0, 0}},
        {"scale 2, no", cMat4::Scaling(2) * cMat4::Translation(4, 0, 0), false, false, 1, {0, 0, 0}},
        {"scaled to zero, yes: scale stays 1", cMat4::Scaling(0) * cMat4::Translation(4, 0, 0), true, false, 1,
         {0, 0, 0}},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Name);
        g_Calls.clear();
        PMS.ModelScale = 1;
        PMS.ExportOffset = cVec3(0, 0, 0);
        g_Answer = r.Answer;
        // NumMerges is 1 after the row before, and a merge that is not the first does not ask.
        T::NumMerges = 0;
        T::CurrentMode = 30;
        if (T::CurrRawMesh == nullptr) {
            T::CurrRawMesh = new comms::cMeshConatainer;
        }
        T::LastDrawTM = r.Placement;
        Tool.OnKey(13);
        EXPECT_EQ(Join(), "Merge 0, Ask KEEP_SCALE_QUESTION") << "the merge happens either way";
        EXPECT_EQ(T::NumMerges, 1);
        EXPECT_FLOAT_EQ(PMS.ModelScale, r.Scale);
        EXPECT_FLOAT_EQ(PMS.ExportOffset.x, r.Shift.x);
        // Asked once: the second merge is silent.
        g_Calls.clear();
        Tool.OnKey(13);
        EXPECT_EQ(Join(), "Merge 0");
    }
}

// One pick with the button held starts the stroke and builds the curve; a second with it released
// ends it. The depth 0.25 is expected in the z scale of both points, while x and y stay 1.
TEST_F(VoxKeys, MuscleStrokeScalesByDepth) {
    T::Activated = 1;
    Tool.Active = true;
    T::CurrentMode = 36;
    Widgets::lPressed = true;
    GeneralPen::AllowDepthVariation = false;
    GeneralPen::DeepDegree = 0.25f;
    SurfaceModificator::Pressure = 0.5f;
    CurVObj = nullptr; // the pick of the object is not what is held here
    Tool.OnPick(10, 10);
    ASSERT_EQ(Tool.ProfileBox.Curves.Count(), 1);
    SplineCurve &c = *Tool.ProfileBox.Curves[0];
    EXPECT_FLOAT_EQ(c.LowerHalfScale, 2.0f);
    for (int i = 0; i < c.Attribs.Count(); i++) {
        EXPECT_FLOAT_EQ(c.Attribs[i].Scale.x, 1);
        EXPECT_FLOAT_EQ(c.Attribs[i].Scale.y, 1);
        EXPECT_FLOAT_EQ(c.Attribs[i].Scale.z, 0.25f);
    }
    EXPECT_EQ(c.ProfileType, T::MuscleType + 9);
    // The stroke ends: the box is cleared and the peak pressure too.
    Widgets::lPressed = false;
    Tool.OnPick(10, 10);
    EXPECT_EQ(Tool.ProfileBox.Curves.Count(), 0);
    EXPECT_EQ(VoxMaxPress(), 0);
}

// The peak is global and this test has no fixture, so it resets it at both ends. Fed with zero
// pressure, the peak falls from 1 to 0.984375 and then to about 0.969.
TEST(VoxMaxPress, RisesAtOnceAndDecaysByASixtyFourth) {
    VoxResetMaxPress();
    EXPECT_FLOAT_EQ(VoxStepMaxPress(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(VoxStepMaxPress(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(VoxStepMaxPress(0.0f), 63.0f / 64);
    EXPECT_FLOAT_EQ(VoxStepMaxPress(0.0f), 63.0f * 63 / (64 * 64));
    VoxResetMaxPress();
}

TEST_F(VoxKeys, ButtonOrder) {
    T::CurrentMode = 32;
    EXPECT_TRUE(Tool.OnLMB_Down());
    EXPECT_EQ(Join(), "LineGizmo, CurvePress 1") << "the curve press ends the handler";
    g_Calls.clear();
    T::CurrentMode = 3;
    EXPECT_FALSE(Tool.OnLMB_Down());
    EXPECT_EQ(Join(), "LineGizmo, Primitive");
    g_Calls.clear();
    cVoxKey_Ops::LineGizmoClick = [] { return true; };
    Widgets::lPressed = true;
    EXPECT_TRUE(Tool.OnLMB_Down());
    EXPECT_FALSE(Widgets::lPressed) << "the gizmo took the click";
    EXPECT_EQ(Join(), "");
    T::CurrentMode = 38;
    T::TransposeStage = 2;
    EXPECT_FALSE(Tool.OnLMB_Up());
    EXPECT_EQ(T::TransposeStage, 0);
    EXPECT_FALSE(Tool.OnMMB_Down());
    // The middle button is passed on as 4 where the left one is 1. The list was empty before
    // OnLMB_Up, so this also holds that releasing the left button recorded nothing.
    EXPECT_EQ(Join(), "CurvePress 4");
    EXPECT_FALSE(Tool.OnRMB_Up());
    EXPECT_FALSE(Tool.OnMMB_Up());
}

// Five levels are written, from two below the picked height to two above, after its fraction is
// cut off towards zero: -3.5 becomes -3 and not -4, hence -5 to -1. The text file lists the index
// and level of each slice.
TEST_F(VoxKeys, SliceDumpLevelsAndBadPicks) {
    struct Row {
        const char *Name;
        float y;
        const char *Calls;
        const char *Text; // null: no file
    };
    const Row Rows[] = {
        {"y 7.9 truncates to 7", 7.9f, "Layer 5, Layer 6, Layer 7, Layer 8, Layer 9", "0: 5\n1: 6\n2: 7\n3: 8\n4: 9\n"},
        {"y -3.5 truncates to -3", -3.5f, "Layer -5, Layer -4, Layer -3, Layer -2, Layer -1",
         "0: -5\n1: -4\n2: -3\n3: -2\n4: -1\n"},
        {"not finite: nothing", NAN, "", nullptr},
    };
    g_Ctrl = g_Shift = true;
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Name);
        g_Calls.clear();
        // A file left by the row before would make the not-finite row see output that it did not
        // write.
        std::remove(Dir.File("VoxLayers.txt").c_str());
        PMS.LastPick.Point = cVec3(0, r.y, 0);
        Tool.OnKey(char(118));
        EXPECT_EQ(Join(), r.Calls);
        std::ifstream f(Dir.File("VoxLayers.txt"));
        EXPECT_EQ(bool(f), r.Text != nullptr);
        if (r.Text != nullptr) {
            std::stringstream s;
            s << f.rdbuf();
            EXPECT_EQ(s.str(), r.Text);
        }
    }
    // A pick far beyond the int range, either way, is clamped, not converted out of range.
    for (float y : {1e30f, -1e30f}) {
        g_Calls.clear();
        PMS.LastPick.Point = cVec3(0, y, 0);
        Tool.OnKey(char(118));
        ASSERT_EQ(g_Calls.size(), 5u);
        // Entry 2 is the middle slice. A float cannot hold 2147483647; 2147483520, which is 2^31 -
        // 128, is the largest one below 2^31.
        EXPECT_EQ(g_Calls[2], y > 0 ? "Layer 2147483520" : "Layer -2147483520");
    }
}

// Returns what the command printed. The exit status is not looked at: a command that cannot start
// or prints nothing gives an empty string, which the caller has to judge.
std::string Shell(const std::string &Command) {
    std::string Out;
    if (FILE *p = popen(Command.c_str(), "r")) {
        char b[256];
        while (std::fgets(b, sizeof b, p) != nullptr) {
            Out += b;
        }
        pclose(p);
    }
    return Out;
}

TEST_F(VoxKeys, SliceDumpOfASphereOpensInImageMagick) {
    cVoxKey_Ops::ResetAll();
    static const bool Registered = (comms::RegisterImageCodecs(), true);
    (void)Registered;
    const cVec3 c(0, 0, 0);
    // Both ends of the segment are the same point, which makes a ball of radius 20. The height 4.5
    // is cut to 4, so the slices 2 to 6 all pass through it.
    Obj.CreateSphereSegment(c, c, 20, 20, 0, false);
    PMS.LastPick.Point = cVec3(3, 4.5f, -2);
    g_Ctrl = g_Shift = true;
    Tool.OnKey(char(118));
    for (int i = 0; i < 5; i++) {
        const std::string Path = Dir.File(("VoxLayers" + std::to_string(i) + ".bmp").c_str());
        const std::string Info = Shell("identify -format '%m %wx%h' '" + Path + "' 2>/dev/null");
        EXPECT_EQ(Info.substr(0, 3), "BMP") << Path;
        // Without output there is no space: npos + 1 wraps to 0, substr stays in range and the
        // comparison fails instead of throwing.
        EXPECT_EQ(Info.substr(Info.find(' ') + 1), "1024x1024") << "the slice size";
    }
    std::ifstream f(Dir.File("VoxLayers.txt"));
    std::stringstream s;
    s << f.rdbuf();
    EXPECT_EQ(s.str(), "0: 2\n1: 3\n2: 4\n3: 5\n4: 6\n");
    // The middle slice crosses the sphere: the centre pixel is lit, a corner is black.
    const std::string Mid = Dir.File("VoxLayers2.bmp");
    EXPECT_NE(Shell("identify -format '%[pixel:p{512,512}]' '" + Mid + "' 2>/dev/null"), "srgb(0,0,0)");
    EXPECT_EQ(Shell("identify -format '%[pixel:p{0,0}]' '" + Mid + "' 2>/dev/null"), "srgb(0,0,0)");
}

} // namespace voxkeys_test
