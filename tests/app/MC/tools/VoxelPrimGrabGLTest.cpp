// The primitive mode's undo after a real grab: the box primitive made active from the list, a
// face handle highlighted under the mouse and pressed through the tool's click, dragged over
// frames and let go, then the step taken back through the undo store. Only the active
// primitive's own gizmo records a step.
#include "app/MC/prims/CubPrim.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/tools/VoxelToolKeys.h"
#include "app/MC/prims/WidgetElements.h"
#include "app/render/PlatformShims.h"
#include "app/scene/UndoMaster.h"
#include "tests/app/MC/WidgetView.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

using comms::cVec2;
using comms::cVec3;
using VST = VoxelSculptTool;

namespace {

class VoxPrimGrab : public widgettest::WidgetView {
protected:
    static void SetUpTestSuite() {
        static pelmtest::TempDir Write, Home;
        s_Write = Write.Path();
        s_Home = Home.Path();
    }
    void SetUp() override {
        WidgetView::SetUp();
        comms::cIO::SetDefaultSourceWriteFolder(s_Write.c_str());
        cMain_WorkPath = s_Home.c_str();
        ForgetSafeUserFolders();
        SetTempFileFolder(s_Home.c_str());
        UndoMaster::ResetFolder();
        for (int k = 0; k < cVoxPrim_Kinds::Count; k++) {
            Kept[k] = cVoxPrim_Kinds::Make[k];
            cVoxPrim_Kinds::Make[k] = nullptr;
        }
        // No free-form folders: only the kinds installed here are listed.
        KeptFreeForm = cVoxPrim_Kinds::MakeFreeForm;
        cVoxPrim_Kinds::MakeFreeForm = nullptr;
        Mode = VST::CurrentMode;
        Click = cVoxKey_Ops::PrimitiveClick;
        Make = cVoxKey_Ops::CreatePrimitive;
        Drop = WidgetsScheme_Services::DropPrimUndo;
        Scheme = WidgetsScheme_Services::ActivePrimScheme;
        cVoxel_Services::ResetAll();
        InstallCubPrim();
        VoxPrim_InstallHooks();
        VoxPrimKeys_InstallHooks();
        UndoMaster::Init();
        UndoMaster::RemoveAllFromDisk();
        UndoMaster_Services::ResetAll();
        VST::PrimIndex = 0;
        VST::PRefresh();
        VST::CurrentMode = 37;
        VST::ProcessPrimitivesCreation();
        m_Viewer.SetLookAtViewProjection({0, 0, 300}, {0, 0, 0}, 60, comms::cRect(0, 0, 640, 480), 1, 5000);
        SetupVPTM();
    }
    void TearDown() override {
        UndoMaster::RemoveAllFromDisk();
        UndoMaster::ResetFolder();
        VST::CurrentMode = Mode;
        VST::PRefresh();
        VST::PrimList.DeleteAll();
        VST::PrimIndex = 0;
        for (int k = 0; k < cVoxPrim_Kinds::Count; k++) {
            cVoxPrim_Kinds::Make[k] = Kept[k];
        }
        cVoxPrim_Kinds::MakeFreeForm = KeptFreeForm;
        cVoxel_Services::ResetAll();
        cVoxKey_Ops::PrimitiveClick = Click;
        cVoxKey_Ops::CreatePrimitive = Make;
        WidgetsScheme_Services::DropPrimUndo = Drop;
        WidgetsScheme_Services::ActivePrimScheme = Scheme;
        WidgetView::TearDown();
    }
    static CubPrim *Box() { return dynamic_cast<CubPrim *>(VST::PrimParam.Pointee); }
    static void MouseAt(const cVec2 &m) { Mouse({std::round(m.x), std::round(m.y)}); }
    // Frames with the mouse away from every handle: the handles made and laid out.
    static void Idle(WidgetsScheme &s) {
        Mouse({5, 5});
        s.Render();
        s.Render();
    }
    // The mouse on h for a frame (it lights up), the button pressed as the tool passes it on.
    static void Grab(WidgetsScheme &s, BaseDrawingPrim *h, void (*Click)()) {
        MouseAt(At(h->Pos));
        s.Render();
        Left(true);
        Widgets::lPressed = true;
        Click();
    }
    static void DragTo(WidgetsScheme &s, cVec2 From, cVec2 To, int Steps) {
        for (int i = 1; i <= Steps; i++) {
            MouseAt(From + (To - From) * (float(i) / float(Steps)));
            s.Render();
        }
        Left(false);
        s.Render();
    }
    static inline std::string s_Write, s_Home;
    BasePrim *(*Kept[cVoxPrim_Kinds::Count])() = {};
    decltype(cVoxPrim_Kinds::MakeFreeForm) KeptFreeForm = nullptr;
    int Mode = 0;
    decltype(cVoxKey_Ops::PrimitiveClick) Click = nullptr;
    decltype(cVoxKey_Ops::CreatePrimitive) Make = nullptr;
    decltype(WidgetsScheme_Services::DropPrimUndo) Drop = nullptr;
    decltype(WidgetsScheme_Services::ActivePrimScheme) Scheme = nullptr;
};

TEST_F(VoxPrimGrab, UndoAfterGrabDragAndReleaseRestoresTheBoxAndItsHandles) {
    ASSERT_NE(Box(), nullptr);
    CubePlacer &p = Box()->Placer;
    Idle(p);
    CubePrim *f = p.Faces[0];
    ASSERT_NE(f, nullptr);
    const cVec2 From = At(f->Pos);
    const int Level = UndoMaster::UndoLevel;
    Grab(p, f, cVoxKey_Ops::PrimitiveClick);
    ASSERT_TRUE(f->Captured) << "the press took the highlighted face handle";
    EXPECT_EQ(UndoMaster::UndoLevel, Level + 1) << "one step at the grab";
    DragTo(p, From, At({125, 0, 0}), 8);
    EXPECT_FALSE(p.Captured());
    ASSERT_NEAR(p.Size[0], 100.0f, 1.0f) << "the drag doubled the box along u";
    EXPECT_EQ(UndoMaster::UndoLevel, Level + 1) << "dragging and letting go store nothing more";

    UndoMaster::Undo();
    CubPrim *b = Box();
    ASSERT_NE(b, nullptr);
    const float Want[3] = {50, 50, 50};
    for (int a = 0; a < 3; a++) {
        EXPECT_FLOAT_EQ(b->Placer.Size[a], Want[a]) << "axis " << a;
        EXPECT_NEAR(b->Placer.Center[a], 0.0f, 1e-4f) << "axis " << a;
    }
    EXPECT_EQ(VST::PrimIndex, 0);
    // Frames after the undo read the handles back into the box: they must stand at the
    // restored box, not where the drag left them.
    Idle(b->Placer);
    EXPECT_FLOAT_EQ(b->Placer.Size[0], 50.0f) << "the frames keep the restored size";
    ASSERT_NE(b->Placer.Faces[0], nullptr);
    EXPECT_LT((b->Placer.Faces[0]->Pos - cVec3(62.5f, 0, 0)).Length(), 1e-3f) << "the face handle follows";
    EXPECT_LT((b->Placer.Faces[1]->Pos - cVec3(-62.5f, 0, 0)).Length(), 1e-3f);
    EXPECT_NE(pelmtest::ReadFile(s_Write + "/tet.xml").find("CubPrim"), std::string::npos);

    // The restored gizmo is grabbed where it is drawn and records the next step.
    Grab(b->Placer, b->Placer.Faces[0], cVoxKey_Ops::PrimitiveClick);
    EXPECT_TRUE(b->Placer.Faces[0]->Captured);
    EXPECT_EQ(UndoMaster::UndoLevel, Level + 1);
    DragTo(b->Placer, From, From, 1);
}

TEST_F(VoxPrimGrab, AnotherSchemesGrabStoresNoPrimitiveStep) {
    ASSERT_NE(Box(), nullptr);
    CubePlacer Other; // as the tool's own box gizmo or another room's handles
    Idle(Other);
    const int Level = UndoMaster::UndoLevel;
    static CubePlacer *s_Other;
    s_Other = &Other;
    Grab(Other, Other.Faces[0], [] { s_Other->OnLMB(); });
    EXPECT_TRUE(Other.Faces[0]->Captured);
    EXPECT_EQ(UndoMaster::UndoLevel, Level);
    DragTo(Other, At(Other.Faces[0]->Pos), At({125, 0, 0}), 4);
    EXPECT_EQ(UndoMaster::UndoLevel, Level);
}

} // namespace
