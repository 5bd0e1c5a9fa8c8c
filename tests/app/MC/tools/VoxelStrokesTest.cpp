// The voxel tool's stroke routing with recording stand-ins of the voxel and surface operations,
// and the frame pipeline's small rules: stroke continuity, the growth tick, the measure, the
// autoscale and the replacement of a hidden current object.
#include "app/MC/voxel/SurfaceKernels.h"
#include "app/MC/voxel/SurfaceSelection.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/voxel/VoxOpParams.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/tools/VoxelStrokes.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "app/ui/BaseWidget.h"
#include "comms/core/cMat4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace voxstrokes_test {

// Shared log that ties the recorders to the tests: each recorder appends one line of text when the
// router calls it, and Run empties the log, routes one frame and returns a copy. Tests compare the
// whole vector, so a missing, extra or reordered call fails just like a wrong argument. Settings
// that the router changes only for the length of a call are captured from inside the recorder,
// because they are already restored when Run returns.
std::vector<std::string> g_Calls;
float g_PlDisp = 0;     // vo_PlDisp as the distortion saw it
int g_FillSign = 99;    // the object's fill sign as the plane call saw it

std::string V(comms::cVec3 v) {
    char b[64];
    std::snprintf(b, sizeof(b), "(%g %g %g)", v.x + 0.0f, v.y + 0.0f, v.z + 0.0f); // no "-0"
    return b;
}
// Unlike V, this keeps the sign of a zero: a scalar of -0.0f prints "-0" and would not match an
// expected "0".
std::string F(float f) {
    char b[32];
    std::snprintf(b, sizeof(b), "%g", f);
    return b;
}
void Rec(const std::string &s) { g_Calls.push_back(s); }

// Points the static operation hooks at lambdas that log their arguments. The hooks are global, so
// they stay installed until TearDown resets them. Parameters left unnamed are not logged, so no
// test here checks their values.
void InstallRecorders() {
    cVoxStroke_Ops::PerformSmoothingSymm = [](VolumeObject *, comms::cVec3 P, float R, float D, int K) {
        Rec("Smooth " + V(P) + " " + F(R) + " " + F(D) + " " + std::to_string(K));
    };
    cVoxStroke_Ops::GrowSurfaceSymm = [](VolumeObject *, comms::cVec3 A, comms::cVec3 NA, float DA, comms::cVec3 B,
                                         comms::cVec3 NB, float DB, float RA, float RB, bool Sub, bool Pen, bool Acc) {
        // The three flags print as adjacent digits in the order Sub, Pen, Acc, because to_string
        // turns a bool into 0 or 1.
        Rec("Grow " + V(A) + V(NA) + F(DA) + " " + V(B) + V(NB) + F(DB) + " " + F(RA) + " " + F(RB) + " " +
            std::to_string(Sub) + std::to_string(Pen) + std::to_string(Acc));
    };
    cVoxStroke_Ops::CreateSegmentSymm = [](VolumeObject *, comms::cVec3 A, comms::cVec3 NA, float DA, comms::cVec3 B,
                                           comms::cVec3 NB, float DB, float RA, float RB, float E, bool Sub, bool Dbl,
                                           bool Lim) {
        // End A comes before end B, each as position, direction and depth, then both radii, E and
        // the flags Sub, Dbl, Lim. A tail of "3 2 0 101" therefore means RA 3, RB 2, E 0, Sub on,
        // Dbl off, Lim on.
        Rec("Segment " + V(A) + V(NA) + F(DA) + " " + V(B) + V(NB) + F(DB) + " " + F(RA) + " " + F(RB) + " " + F(E) +
            " " + std::to_string(Sub) + std::to_string(Dbl) + std::to_string(Lim));
    };
    cVoxStroke_Ops::ApplyPlaneSymm = [](VolumeObject *, comms::cVec3 P, comms::cVec3 N, float R, float) {
        Rec("Plane " + V(P) + V(N) + F(R));
    };
    cVoxStroke_Ops::PerformPinchVoxSymm = [](VolumeObject *, comms::cVec3 P, float R, comms::cVec3 N, comms::cVec3,
                                             float, comms::cVec3, float S, comms::cVec3 M) {
        Rec("Pinch " + V(P) + F(R) + V(N) + " " + F(S) + V(M));
    };
    cVoxStroke_Ops::TransferSphereSegmentSymm = [](VolumeObject *, bool Hide, comms::cVec3 S, comms::cVec3 E,
                                                   float R1, float R2) {
        Rec("Transfer " + std::to_string(Hide) + V(S) + V(E) + F(R1) + " " + F(R2));
    };
    cVoxStroke_Ops::HideInRadiusSymm = [](VolumeObject *, comms::cVec3 P, float R, bool Hide) {
        Rec("HideInRadius " + V(P) + F(R) + " " + std::to_string(Hide));
    };
    // This hook receives only a name; the segment itself travels in the vo_Sp globals and vo_Sub,
    // so they are read at the moment of the call. The name goes first so that First can cut it
    // out.
    cVoxStroke_Ops::SymmOp = [](VolumeObject *, const char *Name) {
        Rec(std::string(Name) + " " + V(vo_SpPos1) + V(vo_SpPos2) + F(vo_SpR1) + " " + F(vo_SpR2) + " " +
            std::to_string(vo_Sub));
    };
    cVoxStroke_Ops::MergeModelSymm = [](VolumeObject *, comms::cMeshConatainer *, comms::cMat4, int K, bool, int) {
        // NoVoxMerge is logged here because it is false again by the time Run returns.
        Rec("Merge " + std::to_string(K) + " " + std::to_string(VolumeObject::NoVoxMerge));
    };
    cVoxStroke_Ops::MergeModelShellSymm = [](VolumeObject *, comms::cMeshConatainer *, comms::cMat4, bool Sub, float,
                                             float, bool, int) { Rec("Shell " + std::to_string(Sub)); };
    cVoxStroke_Ops::MergeInstanceSymm = [](VolumeObject *, comms::cMeshConatainer *, comms::cMat4) {
        Rec("Instances");
        return true;
    };
    cVoxStroke_Ops::MoveSurfaceSymm = [](VolumeObject *, comms::cVec3 C, float R, comms::cVec3 D, bool Add) {
        Rec("Move " + V(C) + F(R) + V(D) + std::to_string(Add));
    };
    cVoxStroke_Ops::ApplySurfaceDistortionSymm = [](VolumeObject *, comms::cVec3, float R, float, int K) {
        g_PlDisp = vo_PlDisp;
        Rec("Distort " + F(R) + " " + std::to_string(K));
    };
    cVoxStroke_Ops::SetSurfPlaneSymm = [](VolumeObject *vo, comms::cVec3 C, float R, float, comms::cVec3, float D) {
        // Reads the sign through the object pointer during the call; afterwards the object shows 0
        // again.
        g_FillSign = vo->SurfFillSign;
        Rec("SurfPlane " + V(C) + F(R) + " " + F(D));
    };
    cVoxStroke_Ops::SmoothSelectionSymm = [](VolumeObject *, comms::cVec3 C, float R, float D) {
        Rec("SmoothSelection " + V(C) + F(R) + " " + F(D));
    };
    // Does nothing and logs nothing, so the expected logs hold operations only.
    cVoxStroke_Ops::EnsureFinished = [] {};
}

// Routing reads many static settings besides the frame, so the fixture gives every test the same
// baseline. Fr and the statics keep their values between Run calls inside one test: a Ctrl or
// Shift set for one check stays set for the next until it is changed.
class VoxStrokes : public ::testing::Test {
protected:
    void SetUp() override {
        g_Calls.clear();
        InstallRecorders();
        // With every invert entry false, Fr.Inverted simply equals Fr.Ctrl in Run.
        for (int i = 0; i < VoxInvertModes; i++) {
            VoxelSculptTool::SetInvertEntry(i, false);
        }
        // The degrees and powers are mostly distinct and exact in binary, so a logged number shows
        // which setting it came from and compares exactly.
        GeneralPen::DeepDegree = 0.5f;
        GeneralPen::SmoothDegree = 0.25f;
        GeneralPen::SelectionMode = 0;
        GeneralPen::AllowDepthVariation = false;
        SurfaceModificator::Pressure = 1;
        SurfaceModificator::SkipAction = false;
        VoxelSculptTool::GrowPower = 2;
        VoxelSculptTool::ThawPower = 3;
        VoxelSculptTool::PinchPower = 0.5f;
        VoxelSculptTool::FollowDegree = 1;
        VoxelSculptTool::SphereExtrusion = 0;
        VoxelSculptTool::DoubleSided = false;
        VoxelSculptTool::SoftScrape = false;
        VoxelSculptTool::TransformMode = 0;
        VoxelSculptTool::MergeToSeparateInstances = false;
        VoxelSculptTool::MergeAsSkin = false;
        VoxelSculptTool::CurrRawMesh = nullptr;
        vo_FirstDir = {0, 0, 1};
        // The stroke runs from x = 0 with radius 2 to x = 1 with radius 3. The unequal radii
        // reveal in the log which end was passed first. Fr.Pp, Fr.Rp, Fr.P and Fr.R below repeat
        // the same two ends and must stay in step with them.
        Points.Add(PenPoint{{0, 0, 0}, {0, 0, 1}, 2, 1});
        Points.Add(PenPoint{{1, 0, 0}, {0, 0, 1}, 3, 1});
        Fr.Obj = &Obj;
        Fr.P = {1, 0, 0};
        Fr.Pp = {0, 0, 0};
        Fr.M = {0, 0, 0};
        Fr.R = 3;
        Fr.Rp = 2;
        // Differs from R on purpose: the distortion modes log 4, while smoothing logs 3.
        Fr.Rpen = 4;
        // Fr keeps pointers to the fixture's own members, so clearing or refilling Points affects
        // the next Run without assigning it again.
        Fr.Points = &Points;
    }
    // Undoes the global state a test can leave behind, above all the recorders, which would
    // otherwise go on catching calls in later tests of the same process.
    void TearDown() override {
        cVoxStroke_Ops::ResetAll();
        VoxelSculptTool::CurrentMode = 0;
        VoxelSculptTool::CurrRawMesh = nullptr;
        Widgets::lPressed = false;
        DropHideMode = false;
    }
    // The calls of one frame in Mode.
    std::vector<std::string> Run(int Mode) {
        g_Calls.clear();
        // The mode is set in the static as well as passed to the router, so both agree for code
        // that reads either one.
        VoxelSculptTool::CurrentMode = Mode;
        // For bools != is exclusive or: Ctrl down with entry false gives true, and Ctrl down with
        // entry true gives false. It is recomputed on every Run because tests flip Ctrl in
        // between.
        Fr.Inverted = Fr.Ctrl != VoxelSculptTool::InvertEntry(Mode);
        VoxRouteStroke(Mode, Fr);
        return g_Calls;
    }
    // Returns the first call's text up to its first space, "Smooth" for "Smooth (1 0 0) 3 -2 0",
    // or "-" when nothing was called. Text without a space comes back whole, since find yields
    // npos. Later calls are not looked at.
    std::string First(int Mode) {
        auto c = Run(Mode);
        return c.empty() ? std::string("-") : c[0].substr(0, c[0].find(' '));
    }
    VolumeObject Obj;
    comms::cList<PenPoint> Points;
    VoxStrokeFrame Fr;
};

// Which operation each mode calls on an ordinary frame (volume object, tick, Ctrl up).
TEST_F(VoxStrokes, EachModeCallsItsOperation) {
    // "-" marks modes that call no recorded operation on this frame. Mode 30 is among them only
    // because SetUp leaves CurrRawMesh null; with a model set it merges. Names such as DrawSpSeg
    // or SurfFreezeOp arrive through the SymmOp hook.
    const struct {
        int Mode;
        const char *Op;
    } Rows[] = {{0, "Smooth"},     {1, "Smooth"},   {2, "Smooth"},   {3, "Grow"},    {4, "Segment"},
                {5, "Grow"},       {6, "Grow"},     {7, "Grow"},     {8, "DrawSpSeg"}, {9, "Segment"},
                {10, "Segment"},   {11, "Plane"},   {12, "Pinch"},   {13, "Pinch"},  {14, "-"},
                {15, "-"},         {16, "-"},       {17, "Move"},    {18, "Transfer"}, {19, "HideInRadius"},
                {20, "CopySpSeg"}, {21, "-"},       {29, "-"},       {30, "-"},      {31, "-"},
                {39, "-"},         {40, "Distort"}, {41, "gl_ShrinkSurfaceSymm"},    {42, "Move"},
                {43, "SurfPlane"}, {44, "SurfPlane"}, {45, "Distort"}, {46, "Distort"}, {47, "SurfPlane"},
                {48, "Distort"},   {49, "Distort"}, {50, "Distort"}, {51, "Distort"}, {52, "SurfFreezeOp"},
                {53, "Distort"},   {54, "Distort"}, {55, "Distort"}, {56, "Distort"}, {57, "Distort"},
                {58, "Distort"}};
    for (const auto &r : Rows) {
        EXPECT_EQ(First(r.Mode), r.Op) << "mode " << r.Mode;
    }
}

TEST_F(VoxStrokes, DistortionKindsAndTicks) {
    // Kind is the last argument of the distortion call. Modes 54, 56 and 58 share kind 82, so the
    // profile check further down is what tells them apart.
    const struct {
        int Mode, Kind;
        bool NeedsTick;
    } Rows[] = {{40, 0, true},  {45, 81, true}, {46, 83, true}, {48, 10, false}, {49, 1, false}, {50, 2, false},
                {51, 3, false}, {53, 5, true},  {54, 82, true}, {55, 6, true},   {56, 82, true}, {57, 7, true},
                {58, 82, true}};
    for (const auto &r : Rows) {
        Fr.Tick = true;
        EXPECT_EQ(Run(r.Mode), std::vector<std::string>{"Distort 4 " + std::to_string(r.Kind)}) << r.Mode;
        Fr.Tick = false;
        // Without a tick, modes 48 to 51 must still act while the others stay silent.
        EXPECT_EQ(Run(r.Mode).empty(), r.NeedsTick) << r.Mode;
    }
    // The clay profiles of the second forms.
    const int Profiles[][2] = {{54, 0}, {56, 1}, {58, 2}};
    Fr.Tick = true;
    for (const auto &p : Profiles) {
        Run(p[0]);
        // ClayProfile keeps its value after the call, so it can be read once Run has returned.
        EXPECT_EQ(ClayProfile, p[1]);
    }
}

// The third number is the strength: -GrowPower (-2) with Ctrl up, +ThawPower (3) with Ctrl down.
TEST_F(VoxStrokes, GrowthModeGrowsWithCtrlUpAndThinsWithCtrlDown) {
    Fr.Ctrl = false;
    EXPECT_EQ(Run(0), std::vector<std::string>{"Smooth (1 0 0) 3 -2 0"});
    Fr.Ctrl = true;
    EXPECT_EQ(Run(0), std::vector<std::string>{"Smooth (1 0 0) 3 3 0"});
    EXPECT_EQ(GeneralPen::SmoothDegree, 0.25f); // put back
    Fr.Tick = false;
    // Growth is driven by the tick, so a frame without one makes no call even though the stroke
    // has points.
    EXPECT_TRUE(Run(0).empty());
}

TEST_F(VoxStrokes, RaspWithCtrlReversesOffsetAndInversion) {
    Fr.Ctrl = false;
    auto Up = Run(10);
    Fr.Ctrl = true;
    auto Down = Run(10);
    // D = -vo_FirstDir; offset 2D with the entry matched (Ctrl up), -2D otherwise.
    EXPECT_EQ(Up, std::vector<std::string>{"Segment (1 0 -2)(0 0 -1)0.5 (0 0 -2)(0 0 -1)0.5 3 2 0 101"});
    // Ctrl flips the sign of the offset, z = -2 to 2, and clears Sub, 101 to 001. The direction (0
    // 0 -1) is the same in both cases.
    EXPECT_EQ(Down, std::vector<std::string>{"Segment (1 0 2)(0 0 -1)0.5 (0 0 2)(0 0 -1)0.5 3 2 0 001"});
}

// Each end is lifted along its normal by radius * (1 - pressure). At pressure 0.5 the previous end
// rises 2 * 0.5 = 1 and the current end 3 * 0.5 = 1.5; at pressure 1 both lifts are zero. The
// previous end is passed first, so the radii read 2 then 3.
TEST_F(VoxStrokes, HideAtFullPressureWithDepthVariationPutsBothEndsOnTheSurface) {
    Fr.P = {5, 0, 0};
    Fr.Pp = {4, 0, 0};
    Fr.N = Fr.Np = {0, 1, 0};
    Fr.p = Fr.pp = 1;
    EXPECT_EQ(Run(18), std::vector<std::string>{"Transfer 1(4 0 0)(5 0 0)2 3"});
    Fr.p = Fr.pp = 0.5f;
    EXPECT_EQ(Run(18), std::vector<std::string>{"Transfer 1(4 1 0)(5 1.5 0)2 3"});
    GeneralPen::SelectionMode = 1; // a selection shape suppresses the stroke
    EXPECT_TRUE(Run(18).empty());
}

TEST_F(VoxStrokes, SeparateInstancesMergeOncePerClick) {
    comms::cMeshConatainer *Model = reinterpret_cast<comms::cMeshConatainer *>(&Obj); // never read by the stand-in
    VoxelSculptTool::CurrRawMesh = Model;
    VoxelSculptTool::MergeToSeparateInstances = true;
    Widgets::lPressed = true;
    EXPECT_EQ(Run(30), std::vector<std::string>{"Instances"});
    // The merge clears the button flag itself, which is what keeps a held button from adding
    // another instance on the next frame.
    EXPECT_FALSE(Widgets::lPressed);
    // Other merges repeat while the button is held; kinds 0, 1, 2 with Ctrl and Shift.
    VoxelSculptTool::MergeToSeparateInstances = false;
    VoxelSculptTool::MergeWithoutVoxelizing = true;
    EXPECT_EQ(Run(30), std::vector<std::string>{"Merge 0 1"});
    EXPECT_FALSE(VolumeObject::NoVoxMerge);
    Fr.Ctrl = true;
    // Ctrl changes the merge kind from 0 to 1; the second number shows that NoVoxMerge is still
    // raised during the call.
    EXPECT_EQ(Run(30), std::vector<std::string>{"Merge 1 1"});
    // Ctrl is still down here, so this also shows that Shift smoothing takes precedence over the
    // merge.
    Fr.Shift = true; // Shift on a volume object in mode 30 smooths voxels
    EXPECT_EQ(First(30), "Smooth");
    // Neither SetUp nor TearDown touches this static, so the test has to put it back itself.
    VoxelSculptTool::MergeWithoutVoxelizing = false;
    // Gizmo placement does nothing here.
    Fr.Shift = false;
    VoxelSculptTool::TransformMode = 1;
    EXPECT_TRUE(Run(30).empty());
}

TEST_F(VoxStrokes, BuildUpDisplacesATwentiethOfSurfaceClay) {
    Run(45);
    // Saved now because the next Run overwrites g_PlDisp.
    float Clay = g_PlDisp;
    Run(46);
    EXPECT_FLOAT_EQ(Clay, -0.5f);
    // With DeepDegree 0.5, mode 45 displaces by -0.5 and mode 46 by -0.5 * 0.05 = -0.025. Ctrl
    // turns the sign around, as the last check shows for mode 45.
    EXPECT_FLOAT_EQ(g_PlDisp, Clay * 0.05f);
    EXPECT_EQ(GeneralPen::DeepDegree, 0.5f);
    Fr.Ctrl = true;
    Run(45);
    EXPECT_FLOAT_EQ(g_PlDisp, 0.5f);
}

// The sign is +1 with Ctrl up and -1 with Ctrl down while the plane call runs. It must return to
// 0, since the object outlives the stroke and would otherwise carry the sign into later plane
// calls.
TEST_F(VoxStrokes, SurfaceFillSignIsSetForTheCallOnly) {
    Run(47);
    EXPECT_EQ(g_FillSign, 1);
    EXPECT_EQ(Obj.SurfFillSign, 0);
    Fr.Ctrl = true;
    Run(47);
    EXPECT_EQ(g_FillSign, -1);
    EXPECT_EQ(Obj.SurfFillSign, 0);
}

TEST_F(VoxStrokes, ShiftSmoothingRoutes) {
    Fr.Shift = true;
    Run(52);
    EXPECT_EQ(g_Calls.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test; the positions
    // and radii after the name are left unchecked.
    EXPECT_EQ(g_Calls[0].rfind("SurfFreezeSmoothOp", 0), 0u);
    EXPECT_EQ(vo_FrDegree, 0.25f);
    EXPECT_EQ(GeneralPen::DeepDegree, 0.5f); // put back
    // A distortion mode with Shift becomes a plane call whose last number is SmoothDegree, 0.25,
    // not DeepDegree.
    EXPECT_EQ(Run(40), std::vector<std::string>{"SurfPlane (1 0 0)3 0.25"});
    EXPECT_TRUE(Run(16).empty()); // the transpose mode is no true-surface mode on a volume object
    // A volume mode on a volume object smooths voxels; on a surface object the surface.
    EXPECT_EQ(Run(4), std::vector<std::string>{"Smooth (1 0 0) 3 0 0"});
    Fr.SurfaceObject = true;
    EXPECT_EQ(Run(4), std::vector<std::string>{"SurfPlane (1 0 0)3 0.25"});
    EXPECT_EQ(Run(16), std::vector<std::string>{"SmoothSelection (1 0 0)3 0.25"});
    // The move brush on a volume object: voxel smoothing unless surface edits are pending.
    Fr.SurfaceObject = false;
    EXPECT_EQ(First(17), "Smooth");
    // Shift is still held, yet pending surface edits make mode 17 run its own move instead of
    // smoothing.
    Fr.PendingSurfaceEdits = true;
    EXPECT_EQ(First(17), "Move");
}

TEST_F(VoxStrokes, PlaneTwoAndPinchSigns) {
    Fr.N = {0, 0, 1};
    // The plane point is moved against the normal, by 0.1 with Ctrl up and 0.05 with Ctrl down.
    // vo_SigDisp goes with it, 0.1 and then 0, and must be written in both cases or the earlier
    // value would linger.
    EXPECT_EQ(Run(44), std::vector<std::string>{"SurfPlane (1 0 -0.1)3 0"});
    EXPECT_FLOAT_EQ(vo_SigDisp, 0.1f);
    Fr.Ctrl = true;
    EXPECT_EQ(Run(44), std::vector<std::string>{"SurfPlane (1 0 -0.05)3 0"});
    EXPECT_EQ(vo_SigDisp, 0.0f);
    // Ctrl is still down from the plane check, so the strength is +PinchPower; with Ctrl up it
    // becomes -0.5.
    EXPECT_EQ(Run(12), std::vector<std::string>{"Pinch (1 0 0)3(0 0 1) 0.5(0 0 0)"});
    Fr.Ctrl = false;
    EXPECT_EQ(Run(12), std::vector<std::string>{"Pinch (1 0 0)3(0 0 1) -0.5(0 0 0)"});
    // Mode 13 passes zero strength and a movement vector instead; (-1 0 0) equals Pp - P for this
    // frame.
    EXPECT_EQ(Run(13), std::vector<std::string>{"Pinch (1 0 0)3(0 0 1) 0(-1 0 0)"});
}

// Checks three separate gates: the stroke points, the selection shape and SkipAction. Each is
// restored before the next is tried, so an empty log can be blamed on one cause.
TEST_F(VoxStrokes, SegmentModesNeedTwoPointsAndNoShape) {
    Points.Clear();
    for (int Mode : {0, 3, 4, 9, 10, 52}) {
        EXPECT_TRUE(Run(Mode).empty()) << Mode;
    }
    Points.Add(PenPoint{{0, 0, 0}, {0, 0, 1}, 2, 1});
    Points.Add(PenPoint{{1, 0, 0}, {0, 0, 1}, 3, 1});
    GeneralPen::SelectionMode = 2;
    for (int Mode : {4, 8, 9, 10, 20}) {
        EXPECT_TRUE(Run(Mode).empty()) << Mode;
    }
    GeneralPen::SelectionMode = 0;
    SurfaceModificator::SkipAction = true;
    EXPECT_TRUE(Run(4).empty());
    SurfaceModificator::SkipAction = false;
    // End B comes first in the carve segment.
    EXPECT_EQ(Run(4), std::vector<std::string>{"Segment (1 0 0)(0 0 -1)0.5 (0 0 0)(0 0 -1)0.5 3 2 0 000"});
}

TEST(VoxFramePipeline, StrokeContinuity) {
    // Held and Filled are the state carried from frame to frame. The caller owns them, and Held
    // means something only while Filled is true.
    PenPoint Held{};
    bool Filled = false;
    comms::cList<PenPoint> L;
    // The first frame: nothing carried; its last point is held.
    L.Add(PenPoint{{1, 0, 0}, {0, 0, 1}, 1, 1});
    L.Add(PenPoint{{2, 0, 0}, {0, 0, 1}, 1, 1});
    VoxCarryStrokePoint(L, Held, Filled, true);
    EXPECT_EQ(L.Count(), 2);
    EXPECT_TRUE(Filled);
    // Every later frame starts with the previous frame's last point.
    comms::cList<PenPoint> L2;
    L2.Add(PenPoint{{3, 0, 0}, {0, 0, 1}, 1, 1});
    VoxCarryStrokePoint(L2, Held, Filled, true);
    // ASSERT rather than EXPECT, because the next line indexes the list.
    ASSERT_EQ(L2.Count(), 2);
    EXPECT_EQ(L2[0].Pos.x, 2);
    EXPECT_EQ(Held.Pos.x, 3);
    // An empty frame passes the held point on.
    comms::cList<PenPoint> L3;
    VoxCarryStrokePoint(L3, Held, Filled, true);
    // The held point alone fills the list, and it stays held for the frame after.
    EXPECT_EQ(L3.Count(), 1);
    // The button up lets go.
    comms::cList<PenPoint> L4;
    VoxCarryStrokePoint(L4, Held, Filled, false);
    EXPECT_FALSE(Filled);
    comms::cList<PenPoint> L5;
    VoxCarryStrokePoint(L5, Held, Filled, true);
    // A new press starts with nothing carried, so two strokes are not joined by a segment across
    // the gap.
    EXPECT_EQ(L5.Count(), 0);
}

TEST(VoxFramePipeline, GrowthTick) {
    // Without MoveBased a still cursor ticks. With it the cursor must move, as from 10 to 11,
    // except for types 4, 5 and 6, which tick at rest.
    const struct {
        bool MoveBased;
        int Type, x;
        bool Tick;
    } Rows[] = {{false, 0, 10, true}, {true, 0, 10, false}, {true, 0, 11, true}, {true, 4, 10, true},
                {true, 5, 10, true},  {true, 6, 10, true},  {true, 7, 10, false}, {true, 3, 10, false}};
    for (const auto &r : Rows) {
        int px = 10, py = 5;
        EXPECT_EQ(VoxGrowthTick(r.MoveBased, r.Type, r.x, 5, px, py), r.Tick) << r.Type << " " << r.x;
        // The previous position is an in-out argument and must end at the current one; otherwise a
        // single move would count as movement on every later frame.
        EXPECT_EQ(px, r.x);
    }
}

TEST(VoxFramePipeline, MeasureAlignmentAndText) {
    // Alignment 0 keeps all axes, 1 to 3 keep x, y or z alone, and 4 to 6 keep the pairs xy, yz
    // and xz. The dropped components become 0.
    const struct {
        int Align;
        comms::cVec3 Kept;
    } Rows[] = {{0, {1, 2, 3}}, {1, {1, 0, 0}}, {2, {0, 2, 0}}, {3, {0, 0, 3}},
                {4, {1, 2, 0}}, {5, {0, 2, 3}}, {6, {1, 0, 3}}};
    for (const auto &r : Rows) {
        comms::cVec3 d = VoxMeasureDelta({1, 2, 3}, r.Align);
        EXPECT_EQ(d.x, r.Kept.x);
        EXPECT_EQ(d.y, r.Kept.y);
        EXPECT_EQ(d.z, r.Kept.z);
    }
    char Text[256];
    VoxMeasureText(Text, sizeof(Text), 3, 2.5f, 3);
    // Only the punctuation and the six-decimal numbers are matched, so the wording of the labels
    // may change. With 0 as the last argument the text must hold one value and no comma anywhere,
    // labels included.
    EXPECT_NE(std::string(Text).find(": 3.000000, "), std::string::npos) << Text;
    EXPECT_NE(std::string(Text).find(": 2.500000"), std::string::npos) << Text;
    VoxMeasureText(Text, sizeof(Text), 3, 2.5f, 0);
    EXPECT_EQ(std::string(Text).find(','), std::string::npos) << Text;
    EXPECT_NE(std::string(Text).find(": 3.000000"), std::string::npos) << Text;
}

TEST(VoxFramePipeline, AutoscaleNeedsAPositiveFiniteEstimate) {
    comms::cMat4 M = comms::cMat4::Identity;
    // Division by zero, a negative ratio, infinity and NaN must all be refused with the matrix
    // left untouched. M is shared by the loop, so a change made by one estimate would also show in
    // the next.
    for (float E : {0.0f, -1.0f, INFINITY, NAN}) {
        EXPECT_FALSE(VoxAutoscale(M, 100, E));
        EXPECT_EQ(M.m[0][0], 1.0f);
        EXPECT_EQ(M.m[3][3], 1.0f);
    }
    // 100 / 400 = 0.25 does not shrink the model: the scale stays 1. 400 / 100 = 4 is applied as
    // it is. M is still identity before the second call, so the 4 comes from that call alone.
    EXPECT_TRUE(VoxAutoscale(M, 100, 400));
    EXPECT_FLOAT_EQ(M.m[0][0], 1.0f);
    EXPECT_TRUE(VoxAutoscale(M, 400, 100));
    EXPECT_FLOAT_EQ(M.m[1][1], 4.0f);
}

TEST(VoxFramePipeline, PolygonEstimateScalesWithTheFaceAreas) {
    const comms::cVec3 Sq(10, 20, 30);
    // 120 is 2 * (10 + 20 + 30), each number counting for two opposite faces. The tolerance leaves
    // room for rounding.
    EXPECT_NEAR(VoxPolygonEstimate(comms::cMat4::Identity, comms::cMat4::Identity, Sq), 120, 0.5);
    // Doubling every axis makes each face four times larger.
    EXPECT_NEAR(VoxPolygonEstimate(comms::cMat4::Scaling(2), comms::cMat4::Identity, Sq), 480, 2);
    // A flattened axis with no squares must give exactly 0; a NaN from dividing by a zero area
    // would fail this comparison.
    EXPECT_EQ(VoxPolygonEstimate(comms::cMat4::Scaling(1, 1, 0), comms::cMat4::Identity, {0, 0, 0}), 0);
}

// The search goes forward from the hidden index first: from 1 it picks 2, although 0 is visible
// too. With nothing visible ahead it goes back to the nearest one, so from 2 it picks 1 and not 0.
// If nothing is visible it returns -1, which callers must not use as an index.
TEST(VoxFramePipeline, HiddenObjectGivesWayToTheNextVisible) {
    const bool A[] = {true, false, true, true};
    EXPECT_EQ(VoxNextVisible(A, 4, 1), 2);
    const bool B[] = {true, true, false, false};
    EXPECT_EQ(VoxNextVisible(B, 4, 2), 1);
    const bool C[] = {false, false};
    EXPECT_EQ(VoxNextVisible(C, 2, 0), -1);
}

} // namespace voxstrokes_test
