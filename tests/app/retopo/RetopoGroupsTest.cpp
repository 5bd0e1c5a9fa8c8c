// Retopology layers on a strip of four quads, one per layer: the new layer's name, reordering
// and merging by drops with every face kept in its layer, the solo view, the selection
// commands and their undo records, and the current layer kept valid after every change.
#include "app/render/PlatformShims.h"
#include "app/render/Rct.h"
#include "app/retopo/RetopoLayers.h"
#include "app/retopo/UVUndo.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/scene/UndoMaster.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "comms/platform/cInput.h"
#include "tests/app/retopo/Shapes.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A strip in which face i starts in layer i, so a layer that loses or swaps faces shows up at once
// in FaceLayers. The layers' commands reach T through LastActive, and the modifier keys are set
// directly in the shared keyboard state.
class Layers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static pelmtest::TempDir Home;
        cMain_WorkPath = Home.Path().c_str();
        ForgetSafeUserFolders();
        SetTempFileFolder(Home.Path().c_str());
        UndoMaster::ResetFolder();
        RetopoUndo_InstallHooks();
        UndoMaster::Init();
        InitWinCodes();
    }
    void SetUp() override {
        // A registered UV tool a program left active would take the layers' commands from T.
        BasicTool::DeactivateAll();
        UndoMaster::RemoveAllFromDisk();
        UV_map_Tool::LastActive = &T;
        comms::cInput::Init(); // its first call lets every key and button go
        Keys(false, false, false);
        Make(4);
    }
    void TearDown() override {
        // Keys and dropped layers are shared state outside T, so they are cleared here even when a
        // test stopped halfway with a key down.
        Keys(false, false, false);
        FreeDroppedLayers();
        RetopoGroup::TempList.Clear();
        T.Mesh.Clear();
        UV_map_Tool::LastActive = nullptr;
        UndoMaster::RemoveAllFromDisk();
    }
    // n quads in a row, face i in layer i named "L<i+1>".
    void Make(int n) {
        ClusteredMesh &M = T.Mesh;
        retopotest::Load(M, retopotest::Grid(n, 1, 1.0f));
        // The loaded mesh already has one layer holding its faces, so it is just renamed, and the
        // loop adds layers from index 1.
        M.Layers[0]->Name.Assign("L1");
        for (int i = 1; i < n; i++) {
            auto *g = new RetopoGroup;
            g->Name.Assign(("L" + std::to_string(i + 1)).c_str());
            M.Layers.Add(g);
            M.Faces[i].layer = i;
        }
        // Run after the last Add, so the new layers are in the list when it receives its parent.
        M.Layers.SetParent(&M);
    }
    static void Keys(bool Shift, bool Ctrl, bool Alt) {
        // The state is global and stays until it is written again, so a test lets the keys go
        // right after the command that needs them.
        comms::cInput_KeyboardState.KeyDown[comms::cInput::Shift] = Shift;
        comms::cInput_KeyboardState.KeyDown[comms::cInput::Control] = Ctrl;
        comms::cInput_KeyboardState.KeyDown[comms::cInput::Alt] = Alt;
    }
    std::string Order() {
        std::string s;
        for (int i = 0; i < T.Mesh.Layers.Count(); i++) {
            s += std::string(i ? " " : "") + T.Mesh.Layers[i]->Name.cpchar();
        }
        return s;
    }
    // The name of each face's layer, face by face.
    std::string FaceLayers() {
        // Names are compared instead of numbers because a reorder renumbers the layers: a face's
        // number may change while its layer must not. A number outside the list gives "?" instead
        // of a bad read.
        std::string s;
        for (int f = 0; f < T.Mesh.Faces.Count(); f++) {
            const int L = T.Mesh.Faces[f].layer;
            s += std::string(f ? " " : "") +
                 (L >= 0 && L < T.Mesh.Layers.Count() ? T.Mesh.Layers[L]->Name.cpchar() : "?");
        }
        return s;
    }
    bool CurValid() { return T.Mesh.CurLayer >= 0 && T.Mesh.CurLayer < T.Mesh.Layers.Count(); }

    UV_map_Tool T;
};

TEST_F(Layers, TheNewLayerTakesTheFirstFreeNumber) {
    T.Mesh.Layers[0]->Name.Assign("RetopoGroup1");
    T.Mesh.Layers[1]->Name.Assign("RetopoGroup3");
    const int Level = UndoMaster::UndoLevel;
    T.AddRetopoLayer();
    // Numbers 1 and 3 are taken, so the gap at 2 is used and not 4. The layer itself goes to the
    // end of the list, at index 4, and becomes current.
    EXPECT_EQ(Order(), "RetopoGroup1 RetopoGroup3 L3 L4 RetopoGroup2");
    EXPECT_EQ(T.Mesh.CurLayer, 4);
    EXPECT_TRUE(T.Mesh.Layers[4]->Visible);
    EXPECT_EQ(UndoMaster::UndoLevel, Level + 1);
}

TEST_F(Layers, DropsReorderAndMerge) {
    struct Row {
        const char *Why;
        // The middle of the button is y = 110. Dropping L1 on L3 at 115 puts it after L3, giving
        // L2 L3 L1 L4; at 105 it goes before, giving L2 L1 L3 L4.
        int Layers, Dragged, Target, MouseY; // the target button spans y 100..120
        bool Shift, Ctrl, Alt;
        int CurBefore;
        const char *Order, *Faces;
    } Rows[] = {
        {"the first onto the lower half of the third goes after it", 4, 0, 2, 115, false, false, false, 0,
         "L2 L3 L1 L4", "L1 L2 L3 L4"},
        {"onto the upper half it goes before", 4, 0, 2, 105, false, false, false, 0, "L2 L1 L3 L4", "L1 L2 L3 L4"},
        {"upward onto a lower half", 4, 3, 0, 119, false, false, false, 0, "L1 L4 L2 L3", "L1 L2 L3 L4"},
        {"Alt only moves", 4, 0, 2, 115, false, false, true, 0, "L2 L3 L1 L4", "L1 L2 L3 L4"},
        {"Shift merges the third into the first, the current layer stays valid", 3, 2, 0, 115, true, false, false,
         2, "L1 L2", "L1 L2 L1"},
        {"Control merges too, whatever half", 3, 0, 1, 101, false, true, false, 1, "L2 L3", "L2 L2 L3"},
        {"onto itself nothing happens", 4, 1, 1, 115, false, false, false, 0, "L1 L2 L3 L4", "L1 L2 L3 L4"},
    };
    for (const Row &r : Rows) {
        // TearDown comes first because the framework has already run SetUp once, and the last row
        // is left for the framework to tear down.
        TearDown();
        SetUp();
        if (r.Layers != 4) {
            T.Mesh.Clear();
            Make(r.Layers);
        }
        // In the merge of the third layer into the first this is 2, the index of the layer that
        // vanishes. Two layers remain, so it has to be brought down to 0 or 1.
        T.Mesh.CurLayer = r.CurBefore;
        Keys(r.Shift, r.Ctrl, r.Alt);
        Widgets::MouseY = r.MouseY;
        ClassArray<RetopoGroup> &L = T.Mesh.Layers;
        // The rectangle is x, y, width and height, so it covers y 100 to 120. The drop reads the
        // modifier keys and the mouse position set just above.
        L[r.Target]->OnAcceptDrag(L[r.Dragged], "ActivateGroup", "ActivateGroup", iRct{0, 100, 100, 20});
        Keys(false, false, false);
        EXPECT_EQ(Order(), r.Order) << r.Why;
        EXPECT_EQ(FaceLayers(), r.Faces) << r.Why;
        EXPECT_TRUE(CurValid()) << r.Why << ": " << T.Mesh.CurLayer;
        // A merged-away record lives until the drag is over, then goes.
        EXPECT_EQ(DroppedLayersPending(), (r.Shift || r.Ctrl) ? 1 : 0) << r.Why;
        FreeDroppedLayers();
        EXPECT_EQ(DroppedLayersPending(), 0);
    }
}

TEST_F(Layers, AltOnVisibleShowsOneLayerAndBack) {
    ClassArray<RetopoGroup> &L = T.Mesh.Layers;
    // One layer is hidden beforehand, so bringing back the earlier visibility (1110) can be told
    // from simply showing everything (1111).
    L[3]->Visible = false;
    auto Shown = [&] {
        std::string s;
        for (int i = 0; i < L.Count(); i++) {
            s += L[i]->Visible ? '1' : '0';
        }
        return s;
    };
    // Plays a click on the check box in the order used here: ChVis(1) before the flag flips,
    // OnChangeMember after it, and ChVis(0) at the end.
    auto AltClick = [&](int i) {
        Keys(false, false, true);
        L[i]->ChVis(1);
        L[i]->Visible = !L[i]->Visible; // what the check box does
        L[i]->OnChangeMember(nullptr, nullptr, nullptr, "Visible");
        L[i]->ChVis(0);
        Keys(false, false, false);
    };
    const int Level = UndoMaster::UndoLevel;
    AltClick(1);
    EXPECT_EQ(Shown(), "0100");
    EXPECT_EQ(T.Mesh.Faces[0].visible, 0);
    EXPECT_EQ(T.Mesh.Faces[1].visible, 1);
    // While a single layer is shown, Alt on another one ends the solo view instead of moving it to
    // that layer, so layer 3 goes back to hidden.
    AltClick(3);
    EXPECT_EQ(Shown(), "1110") << "the earlier visibility comes back";
    EXPECT_EQ(T.Mesh.Faces[0].visible, 1);
    EXPECT_EQ(T.Mesh.Faces[3].visible, 0);
    EXPECT_EQ(UndoMaster::UndoLevel, Level + 2) << "one record before each change";
    // Without Alt the box is a plain switch.
    L[0]->Visible = false;
    // Only layer 0 changes, 1110 to 0110; the solo state must not interfere with a plain click.
    EXPECT_FALSE(L[0]->OnChangeMember(nullptr, nullptr, nullptr, "Visible"));
    EXPECT_EQ(Shown(), "0110");
}

TEST_F(Layers, SelectionCommands) {
    ClusteredMesh &M = T.Mesh;
    int Level = UndoMaster::UndoLevel;
    T.SelToRetopoLayer();
    EXPECT_EQ(FaceLayers(), "L1 L2 L3 L4") << "an empty selection changes nothing";
    EXPECT_EQ(UndoMaster::UndoLevel, Level + 1) << "but still writes its record";

    M.SelFaces.Add(0);
    M.CurLayer = 1;
    Keys(true, false, false);
    T.SelectRetopoLayer();
    Keys(false, false, false);
    ASSERT_EQ(M.SelFaces.Count(), 2) << "Shift keeps the earlier selection";
    EXPECT_EQ(M.SelFaces[0], 0u);
    EXPECT_EQ(M.SelFaces[1], 1u);
    EXPECT_EQ(T.UV_WorkMode, 13);
    EXPECT_TRUE(T.TweakFaces);
    // Without Shift the selection is replaced, so face 0 drops out and face 1 alone is left.
    T.SelectRetopoLayer();
    ASSERT_EQ(M.SelFaces.Count(), 1);
    EXPECT_EQ(M.SelFaces[0], 1u);

    M.SelFaces.Clear();
    M.SelFaces.Add(3);
    M.CurLayer = 0;
    // Face 3 moves to the current layer, the first. The name L4 disappears from the faces, not
    // from the list of layers.
    T.SelToRetopoLayer();
    EXPECT_EQ(FaceLayers(), "L1 L2 L3 L1");
}

TEST_F(Layers, TheCurrentLayerStaysValid) {
    ClusteredMesh &M = T.Mesh;
    M.CurLayer = 3;
    T.DeleteRetopoLayer();
    EXPECT_EQ(Order(), "L1 L2 L3");
    EXPECT_EQ(M.CurLayer, 2);
    // The first eight characters cover faces 0 to 2. What remains of the erased fourth face is
    // left out of the comparison.
    EXPECT_EQ(FaceLayers().substr(0, 8), "L1 L2 L3") << "the deleted layer's face is erased";
    // A number left past the list (as a merge of the last layer leaves it) is pulled back.
    M.CurLayer = 7;
    T.DeleteRetopoLayer();
    EXPECT_TRUE(CurValid());
    EXPECT_EQ(Order(), "L1 L2");
    T.DeleteRetopoLayer();
    // Read after the delete that leaves one layer, so the comparison below concerns the refused
    // delete alone.
    const int Level = UndoMaster::UndoLevel;
    T.DeleteRetopoLayer();
    EXPECT_EQ(Order(), "L1") << "the last layer stays";
    EXPECT_EQ(UndoMaster::UndoLevel, Level) << "and no record is written for it";
    EXPECT_EQ(M.CurLayer, 0);
}

} // namespace
