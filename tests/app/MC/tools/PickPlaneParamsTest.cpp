// The picking-plane and base-point objects: the class masks of the three patch kinds, cutting
// and restoring base points when the kind changes, typed names kept, the base-point dialog on
// OK and Cancel, and the dialog's capture of clicks: a click on the box is no pick, Esc ends
// the wait, a click in the view takes the scene's pick.
#include "app/MC/tools/PickPlaneParams.h"

#include "app/MC/tools/PolynomeBackground.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/MessageBoxes.h"
#include "app/render/IRenderSystem.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

using comms::cVec3;

namespace {

// Body of the modal box for the current test. It runs while the box is up, so the dialog's pRP can
// be used inside it; left empty, the box is answered with 1 (OK).
std::function<void(BaseWidget *)> g_Frame;

// The objects under test are globals shared by every test in the process, so the fixture saves
// what it changes and puts it back.
class PickPlaneParamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        KeptVP = InitVP;
        InitVP = Rct{0, 0, 1000, 700};
        cVoxel_Services::ResetAll();
        PickPlaneParams_InstallHooks();
        KeptKind = PolyBasePoints;
        KeptPoints.Copy(PBG.BasePoints);
        KeptOnPlane = VoxelSculptTool::mDrawOnPlane;
        KeptPick = PMS.LastPick.Point;
        // GetClassMask numbers only empty names, so a name typed in one test would survive into
        // the next unless cleared here.
        for (PickPtParams2 &g : GPP2) {
            g.Name.Assign("");
        }
        // Plays the user's part: a modal box ends with the result written here, 1 for OK and 2 for
        // Cancel.
        MessageBoxHooks::OnModalFrame = [](BaseWidget *Box) {
            if (g_Frame) {
                g_Frame(Box);
            } else {
                *MessageBoxHooks::Result() = 1;
            }
        };
    }
    void TearDown() override {
        MessageBoxHooks::OnModalFrame = nullptr;
        g_Frame = nullptr;
        PolyBasePoints = KeptKind;
        PBG.BasePoints.Copy(KeptPoints);
        VoxelSculptTool::mDrawOnPlane = KeptOnPlane;
        PMS.LastPick.Point = KeptPick;
        // -1 means that no point is awaited. Together with the cleared acceptor it keeps a pick
        // left pending by one test from reaching the next.
        PickingStage = -1;
        GlobalPickAcceptor = nullptr;
        cVoxel_Services::ResetAll();
        cVoxelPick_Services::ResetAll();
        InitVP = KeptVP;
    }
    // Replaces the whole list but touches neither the saved records nor GPP2; those follow only at
    // the next GetClassMask call.
    static void Points(std::initializer_list<cVec3> p) {
        PBG.BasePoints.Clear();
        for (const cVec3 &v : p) {
            PBG.BasePoints.Add(v);
        }
    }
    Rct KeptVP{};
    int KeptKind = 0;
    comms::cList<cVec3> KeptPoints;
    bool KeptOnPlane = false;
    cVec3 KeptPick{0, 0, 0};
};

// The names of the sub-panel's elements under its current mask.
std::vector<std::string> Elements(BaseClass &c) {
    // The set of elements depends on PolyBasePoints at this moment, so members are registered
    // again before each listing.
    c.RegisterMembers();
    std::vector<std::string> Out;
    for (int i = 0; i < c.GetAmountOfElements(); i++) {
        Out.push_back(c.GetElementID(i));
    }
    return Out;
}

bool Has(const std::vector<std::string> &v, const char *s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// The mask is one bit per kind, 1 << Kind, so kind 2 gives 4. The triangle entries also show for
// the quad, whose first three corners they are.
TEST_F(PickPlaneParamsTest, EachPatchKindShowsItsEntries) {
    const struct {
        int Kind;
        unsigned Mask;
        bool Plane, Triangle, Quad;
    } Rows[] = {
        {0, 1, true, false, false},
        {1, 2, false, true, false},
        {2, 4, false, true, true},
    };
    for (const auto &r : Rows) {
        PolyBasePoints = r.Kind;
        Points({});
        EXPECT_EQ(PickPlParams.GetClassMask(), r.Mask) << r.Kind;
        const std::vector<std::string> e = Elements(PickPlParams);
        EXPECT_TRUE(Has(e, "PolyBasePoints")) << r.Kind;
        EXPECT_EQ(Has(e, "WhatToDoWithRMB"), r.Plane) << r.Kind;
        EXPECT_EQ(Has(e, "MovePlaneForward"), r.Plane) << r.Kind;
        EXPECT_EQ(Has(e, "GPP2[0]") && Has(e, "GPP2[2]"), r.Triangle) << r.Kind;
        EXPECT_EQ(Has(e, "GPP2[3]"), r.Quad) << r.Kind;
        // A fresh dialog object takes its mask from the same global kind, so both panels must
        // agree.
        RectParams d;
        EXPECT_EQ(d.GetClassMask(), r.Mask);
        const std::vector<std::string> de = Elements(d);
        EXPECT_EQ(Has(de, "PP[0]"), r.Triangle) << r.Kind;
        EXPECT_EQ(Has(de, "PP[3]"), r.Quad) << r.Kind;
    }
    PolyBasePoints = 7;
    EXPECT_EQ(PickPlParams.GetClassMask(), 1u) << "an unknown kind counts as the plane";
}

TEST_F(PickPlaneParamsTest, AKindChangeCutsOrRestoresBasePoints) {
    PolyBasePoints = 2;
    Points({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
    PickPlParams.GetClassMask();
    const SavedPoint &r = AppOpt.Points[3];
    EXPECT_EQ(cVec3(r.x, r.y, r.z), cVec3(4, 0, 0)) << "the options keep every point";
    PolyBasePoints = 1;
    PickPlParams.GetClassMask();
    ASSERT_EQ(PBG.BasePoints.Count(), 3);
    PolyBasePoints = 2;
    PickPlParams.GetClassMask();
    ASSERT_EQ(PBG.BasePoints.Count(), 4);
    EXPECT_EQ(PBG.BasePoints[3], cVec3(4, 0, 0)) << "the fourth comes back from its record";
    PolyBasePoints = 0;
    PickPlParams.GetClassMask();
    EXPECT_EQ(PBG.BasePoints.Count(), 4) << "the plane leaves the points as they are";
}

// The records live in the options file: the points read with the options are the ones that come
// back, not whatever the session set since.
TEST_F(PickPlaneParamsTest, MissingBasePointsComeBackFromTheOptionsFile) {
    SavedPoint Kept[16];
    for (int k = 0; k < 16; k++) {
        Kept[k].x = AppOpt.Points[k].x, Kept[k].y = AppOpt.Points[k].y, Kept[k].z = AppOpt.Points[k].z;
    }
    const int32_t KeptMask = AppOptions::SaveMask;
    pelmtest::TempDir Dir;
    const std::string File = Dir.Path() + "/Options_Theme.xml";
    // The plane does not fit the list to a count, so exactly these two points are recorded,
    // without a third being filled in.
    PolyBasePoints = 0;
    Points({{1, 2, 3}, {-4, 5, 6.5f}});
    PickPlParams.GetClassMask();
    AppOptions::SaveMask = 1; // the file that holds the records
    ASSERT_TRUE(AppOpt.WriteToFile(File.c_str()));
    // Overwrites records 0 and 1 in memory, so that (1, 2, 3) can only return by way of the file.
    Points({{9, 9, 9}, {8, 8, 8}});
    PickPlParams.GetClassMask();
    ASSERT_TRUE(AppOpt.SafeReadFromFile(File.c_str()));
    // Cleared without a GetClassMask call, so the records just read stay as they are. Kind 1 then
    // needs three points and takes all of them from the records; the third was not set here, so
    // only its presence is checked.
    PBG.BasePoints.Clear();
    PolyBasePoints = 1;
    PickPlParams.GetClassMask();
    ASSERT_EQ(PBG.BasePoints.Count(), 3);
    EXPECT_EQ(PBG.BasePoints[0], cVec3(1, 2, 3));
    EXPECT_EQ(PBG.BasePoints[1], cVec3(-4, 5, 6.5f));
    AppOptions::SaveMask = KeptMask;
    for (int k = 0; k < 16; k++) {
        AppOpt.Points[k].x = Kept[k].x, AppOpt.Points[k].y = Kept[k].y, AppOpt.Points[k].z = Kept[k].z;
    }
}

TEST_F(PickPlaneParamsTest, TypedNamesStayAndEmptyOnesGetANumber) {
    PolyBasePoints = 1;
    Points({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    GPP2[1].Name.Assign("Chin");
    PickPlParams.GetClassMask();
    EXPECT_STREQ(GPP2[0].Name.cpchar(), "Point #1");
    EXPECT_STREQ(GPP2[1].Name.cpchar(), "Chin");
    EXPECT_STREQ(GPP2[2].Name.cpchar(), "Point #3");
    // Index counts from zero while the default name counts from one: entry 2 is "Point #3".
    EXPECT_EQ(GPP2[2].Index, 2);
    EXPECT_EQ(GPP2[2].Point, cVec3(7, 8, 9));
    // A pick for the second point moves base point 1.
    GPP2[1].Pick();
    EXPECT_EQ(GlobalPickAcceptor, &GPP2[1]);
    // The hint is built from the number, not from the typed name "Chin".
    EXPECT_STREQ(GPP2[1].Hint.ToCharPtr(), "Point#2");
    EXPECT_EQ(GPP2[1].Color, PbpColor[1]);
    // The entry has a Point of its own that hides the one in PickAcceptor, hence the qualified
    // name. The pick arrives in the base's Point, and OnPick carries it to the entry's Point and
    // to base point 1.
    GPP2[1].PickAcceptor::Point = cVec3(0, 9, 0);
    GPP2[1].OnPick();
    EXPECT_EQ(PBG.BasePoints[1], cVec3(0, 9, 0));
    EXPECT_EQ(GPP2[1].Point, cVec3(0, 9, 0));
}

TEST_F(PickPlaneParamsTest, TheDialogTakesThreePointsOnOkEvenForThePlane) {
    PolyBasePoints = 0;
    Points({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 5, 5}});
    VoxelSculptTool::mDrawOnPlane = false;
    // Static, so that the lambda can write to it without a capture.
    static bool OpenWhileShown = false;
    g_Frame = [](BaseWidget *) {
        // Sampled inside the frame because edit mode is off again once the call returns.
        OpenWhileShown = PBG.EditMode && cVoxel_Services::EditRectDrawParamsOpen();
        pRP->PP[0].Point = cVec3(7, 7, 7);
        *MessageBoxHooks::Result() = 1;
    };
    m_VoxelSculptTool.EditRectDrawParams();
    EXPECT_TRUE(OpenWhileShown);
    EXPECT_FALSE(PBG.EditMode);
    EXPECT_EQ(pRP, nullptr);
    // The dialog hands back three points although the plane is selected, so the fourth, (5, 5, 5),
    // is dropped.
    ASSERT_EQ(PBG.BasePoints.Count(), 3);
    EXPECT_EQ(PBG.BasePoints[0], cVec3(7, 7, 7));
    EXPECT_EQ(PBG.BasePoints[2], cVec3(0, 0, 1));
    EXPECT_TRUE(VoxelSculptTool::mDrawOnPlane);
    // Cancel changes nothing and gives the switch back.
    VoxelSculptTool::mDrawOnPlane = false;
    // Writing to PP changes only the dialog's own value; it reaches the base points on OK, so (9,
    // 9, 9) is lost here.
    g_Frame = [](BaseWidget *) {
        pRP->PP[0].Point = cVec3(9, 9, 9);
        *MessageBoxHooks::Result() = 2;
    };
    m_VoxelSculptTool.EditRectDrawParams();
    EXPECT_EQ(PBG.BasePoints[0], cVec3(7, 7, 7));
    EXPECT_FALSE(VoxelSculptTool::mDrawOnPlane);
}

TEST_F(PickPlaneParamsTest, TheCaptureTakesOnlyViewClicksWhileAPointIsAwaited) {
    PolyBasePoints = 2;
    Points({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
    static std::vector<std::string> Steps;
    Steps.clear();
    g_Frame = [](BaseWidget *Box) {
        PickCapture c;
        // A spot 10 units inside the top left corner of the box.
        const int bx = int(Box->ScreenX + 10), by = int(Box->ScreenY + 10);
        EXPECT_FALSE(c.OnButtonDown(93)) << "nothing is awaited yet";
        pRP->PP[2].Pick();
        EXPECT_EQ(PickingStage, 2);
        EXPECT_EQ(cVoxelPick_Services::PickingStage(), 2);
        Widgets::MouseX = bx, Widgets::MouseY = by;
        EXPECT_FALSE(c.OnButtonDown(93)) << "a click on the box is no pick";
        Widgets::MouseX = bx, Widgets::MouseY = int(Box->ScreenY) - 28;
        EXPECT_FALSE(c.OnButtonDown(93)) << "the caption bar above the box counts as the box";
        EXPECT_EQ(PickingStage, 2);
        EXPECT_TRUE(c.OnButtonDown(0)) << "Esc ends the wait";
        EXPECT_EQ(PickingStage, -1);
        pRP->PP[2].Pick();
        // Only x leaves the box, 40 units past its right edge; y stays level with it.
        Widgets::MouseX = int(Box->ScreenX + Box->Width + 40), Widgets::MouseY = by;
        // The capture takes the point from the scene's last pick, not from the mouse position, so
        // the test plants one.
        PMS.LastPick.Point = cVec3(0, 3, 3);
        EXPECT_TRUE(c.OnButtonDown(93));
        EXPECT_EQ(PickingStage, -1);
        EXPECT_EQ(pRP->PP[2].Point, cVec3(0, 3, 3));
        EXPECT_EQ(PBG.BasePoints.Count(), 4);
        EXPECT_EQ(PBG.BasePoints[2], cVec3(0, 3, 3)) << "taken over at once";
        pRP->PP[1].Pick(); // left waiting when the box closes
        *MessageBoxHooks::Result() = 2;
    };
    m_VoxelSculptTool.EditRectDrawParams();
    EXPECT_EQ(PickingStage, -1) << "the wait ends with the dialog";
    // Cancel does not undo a pick made in the view, unlike a value edited in PP: it was already in
    // the base points before the box closed.
    EXPECT_EQ(PBG.BasePoints[2], cVec3(0, 3, 3));
    PickCapture Idle;
    EXPECT_FALSE(Idle.OnButtonDown(93)) << "no box open";
    // The mouse position is shared and TearDown does not reset it.
    Widgets::MouseX = Widgets::MouseY = 0;
}

TEST_F(PickPlaneParamsTest, TheAxisCommandsSetThePlaneDirection) {
    const struct {
        void (PickPlaneParams::*Command)();
        cVec3 Dir;
    } Rows[] = {{&PickPlaneParams::AlongX, {1, 0, 0}},  {&PickPlaneParams::AlongMX, {-1, 0, 0}},
                {&PickPlaneParams::AlongY, {0, 1, 0}},  {&PickPlaneParams::AlongMY, {0, -1, 0}},
                {&PickPlaneParams::AlongZ, {0, 0, 1}},  {&PickPlaneParams::AlongMZ, {0, 0, -1}}};
    // The fixture does not keep the plane direction, so this test saves it itself.
    const cVec3 Kept = vo_FirstDir;
    for (const auto &r : Rows) {
        (PickPlParams.*r.Command)();
        // Each row after the first expects a direction different from the row before, so a command
        // that left vo_FirstDir alone would show.
        EXPECT_EQ(vo_FirstDir, r.Dir);
    }
    vo_FirstDir = Kept;
}

} // namespace
