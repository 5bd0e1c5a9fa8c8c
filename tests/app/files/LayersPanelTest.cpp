// The layers panel over the scene mesh without a window: the synchronisation of the control
// mirror with its undo steps, the repair of layer IDs, the solo view and the layer commands
// with their guards and the selection they leave.
#include "app/files/LayersPanel.h"

#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/FaceUndo.h"
#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PickServices.h"
#include "app/render/PlatformShims.h"
#include "app/scene/PaintMeshUndo.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/MenuServices.h"
#include "app/shell/PenInterface.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/MessageBoxes.h"
#include "tests/app/scene/SceneFixture.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace layerspaneltest {

using PI = PenInterface;

// The layer IDs by list position, bottom layer first, so a move or a deletion shows as a changed
// sequence.
std::vector<int> Order() {
    std::vector<int> Out;
    for (int i = 0; i < PMS.LayerList.Count(); i++) {
        Out.push_back(PMS.LayerList[i]->LayerID);
    }
    return Out;
}

// Visibility by list position, not by ID: once a layer is deleted, the entries above it move down
// by one.
std::vector<bool> Shown() {
    std::vector<bool> Out;
    for (int i = 0; i < PMS.LayerList.Count(); i++) {
        Out.push_back(PMS.LayerList[i]->Visible);
    }
    return Out;
}

class LayersPanel : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static, so the folder outlives the suite's tests, which all share it as work path and
        // temporary folder.
        static pelmtest::TempDir Home;
        cMain_WorkPath = Home.Path().c_str();
        SetTempFileFolder(Home.Path().c_str());
    }
    void SetUp() override {
        cPaintMesh_Services::ResetAll();
        cFaceUndo_Services::ResetAll();
        cMeshDraw_Services::ResetAll();
        cPaintMeshUndo_Services::ResetAll();
        UndoMaster_Services::ResetAll();
        // The hooks go in after the resets above, which would otherwise take them out again.
        UndoMaster_InstallHooks();
        PaintMeshUndo_InstallHooks();
        cPick_Services::PenPressureType = [] { return 0; };
        LayersPanel_InstallHooks();
        cFaceUndo_Services::StrokeState() = StrokeStateGlobals();
        UndoMaster::Init();
        SurfaceUndo::NeedCleanup = false;
    }
    void TearDown() override {
        // What the solo view remembers is kept outside the scene, so clearing PMS alone would let
        // it reach the next test.
        layerspanel::ClearHideHistory();
        PMS.Clear(false);
        UndoMaster::RemoveAllFromDisk();
        MessageBoxHooks::OnModalFrame = nullptr;
        cMenu_Services::ResetAll();
        cPaintMeshUndo_Services::ResetAll();
        cMeshDraw_Services::ResetAll();
        cFaceUndo_Services::ResetAll();
        cPaintMesh_Services::ResetAll();
        UndoMaster_Services::ResetAll();
        PI::prevLOHASH = PI::prevHASH = 0;
    }
    // The fixture scene (layers 0 and 1, painted on face 0) with layers 2 .. Count - 1 on
    // top; WithStore gives it a per-pixel store. Layer Current is selected.
    static void Scene(int Count, int Current, bool WithStore = false) {
        // The loop adds layers only up to Count, so a Count of 2 or less leaves the fixture's own
        // two.
        scenetest::BuildScene(PMS, WithStore);
        while (PMS.LayerList.Count() < Count) {
            PMS.AddLayer(false, -1, -1);
        }
        layerspanel::SelectCurrentLayer(Current);
        // Building the scene may store undo steps of its own. Dropping them lets a test compare
        // UndoLevel with the steps of its own change alone.
        UndoMaster::RemoveAllFromDisk();
    }
    static void AnswerBoxes(int Button) {
        Answer = Button;
        // The lambda captures nothing and reads the static Answer instead. It writes the button on
        // each modal frame until the hook is cleared, so a box opened by a command cannot wait for
        // input.
        MessageBoxHooks::OnModalFrame = [](BaseWidget *) { *MessageBoxHooks::Result() = Answer; };
    }
    static inline int Answer = 0;
};

TEST_F(LayersPanel, EachControlChangeReachesTheLayerWithItsUndoSteps) {
    struct Row {
        const char *Why;
        std::function<void()> Change;
        std::function<bool()> Written; // the record holds the change
        int Steps;                     // undo steps stored
        std::function<bool()> Undone;  // after one undo
        int Invalidations;             // of layer 1
    };
    // Captured by reference, because each row builds a new scene and points L at that scene's
    // layer 1. The Undone checks look the layer up again instead, so they do not depend on the
    // record surviving an undo.
    OneLayerInfo *L = nullptr;
    // The changes are written to the control mirror, never to the layer. In the row with two
    // changes, the single undo must bring back the blend mode, so that step has to be stored last,
    // above the opacity's. Rows with no steps never run their Undone check.
    const std::vector<Row> Rows = {
        {"a blend change: one step with the list before it",
         [] { PI::LayerColorOp = 3; }, [&L] { return L->ColorOp == 3; }, 1,
         [] { return PMS.GetLayer(1)->ColorOp == 0; }, 1},
        {"a slider step: one step whose first undo restores the opacity",
         [] { PI::ColorOpacity = 0.5f; }, [&L] { return L->ColorTransparency == 0.5f; }, 1,
         [] { return PMS.GetLayer(1)->ColorTransparency == 1.0f; }, 1},
        {"a slider step and a blend change in one frame: a step each, one re-composition",
         [] { PI::LayerColorOp = 3, PI::ColorOpacity = 0.5f; },
         [&L] { return L->ColorOp == 3 && L->ColorTransparency == 0.5f; }, 2,
         [] { return PMS.GetLayer(1)->ColorOp == 0; }, 1},
        {"inverse linkage: one step", [] { PI::InverseLinkage = true; }, [&L] { return L->InverseLinkage; }, 1,
         [] { return !PMS.GetLayer(1)->InverseLinkage; }, 1},
        {"the transparency lock: no step", [] { PI::LockLayerTransp = true; },
         [&L] { return L->LockTransparency; }, 0, [] { return PMS.GetLayer(1)->LockTransparency; }, 0},
        {"nothing changed: no step", [] {}, [] { return true; }, 0, [] { return true; }, 0},
    };
    static std::vector<int> Invalidated;
    const auto Kept = layerspanel::InvalidateLayer;
    // The replacement notes the ID and still invalidates the layer, so the code under test behaves
    // as usual. The list is static because a lambda without captures can use it; the kept function
    // is put back after the loop.
    layerspanel::InvalidateLayer = [](PolyMesh &m, int ID) {
        Invalidated.push_back(ID);
        m.InvalidateLayer(ID);
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Scene(2, 1);
        L = PMS.GetLayer(1);
        Invalidated.clear();
        r.Change();
        layerspanel::ControlLayerStateChange();
        EXPECT_TRUE(r.Written());
        EXPECT_EQ(UndoMaster::UndoLevel, r.Steps);
        // The first call has brought mirror and layer into agreement, so this one must find no
        // difference. Otherwise an idle panel would store a step in every frame.
        layerspanel::ControlLayerStateChange();
        EXPECT_EQ(UndoMaster::UndoLevel, r.Steps) << "a second frame without changes stores nothing";
        // The expected vector checks count and ID together: one invalidation is {1}, none is an
        // empty list. It is compared after both calls, so a repeat in the second frame would show
        // as well.
        EXPECT_EQ(Invalidated, std::vector<int>(size_t(r.Invalidations), 1));
        if (r.Steps > 0) {
            UndoMaster::Undo();
            EXPECT_TRUE(r.Undone());
        }
    }
    layerspanel::InvalidateLayer = Kept;
}

TEST_F(LayersPanel, AnEditElsewhereShowsInTheControls) {
    Scene(2, 1);
    // The opposite direction: here the record changes and the mirror does not, so the
    // synchronisation must copy from the layer to the controls. Copying the other way would wipe
    // out the edit, and storing a step would record a change the panel did not make.
    PMS.GetLayer(1)->Brightness = 0.25f;
    PMS.GetLayer(1)->DepthOp = 2;
    layerspanel::ControlLayerStateChange();
    EXPECT_EQ(PI::LayerBrightness, 0.25f);
    EXPECT_EQ(PI::LayerDepthOp, 2);
    EXPECT_EQ(UndoMaster::UndoLevel, 0);
}

// The paint of each record: the sum of the depth offsets of the face blocks pointing at it.
std::map<const OneLayerInfo *, float> PaintByRecord() {
    // Keyed by the record's address because FixLayers rewrites IDs: the sums before and after stay
    // comparable only if the key does not change. A record's sum starts at zero when its first
    // point is added.
    std::map<const OneLayerInfo *, float> Out;
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        const FaceInfo &F = PMS.Faces[f];
        for (int k = 0; k < F.Layers.Count(); k++) {
            for (int i = 0; i < F.GridW * F.GridH; i++) {
                Out[F.Layers.Items[k].Layer] += F.Layers.Items[k].Points[i].Offset.z;
            }
        }
    }
    return Out;
}

TEST_F(LayersPanel, RepairedIDsKeepEveryLayersPaint) {
    struct Row {
        const char *Why;
        int Extra; // the ID of the record added on top
    };
    // The scene has IDs 0 and 1. The added record comes with -1 or a second 1, and in both cases
    // must end up with 2, the next free ID.
    for (const Row r : {Row{"a record still needing an ID", -1}, Row{"a record repeating an ID", 1}}) {
        SCOPED_TRACE(r.Why);
        Scene(2, 0, true);
        auto *Added = new OneLayerInfo;
        Added->LayerID = r.Extra;
        PMS.LayerList.Add(Added);
        FaceInfo &F = PMS.Faces[0];
        // The block names its layer twice, by ID and by record. With a repeated ID only the record
        // pointer tells whose paint it is. Four points at depth 2 give the added record a sum of
        // 8.
        LayerOnFace b{new OneLayerPoint[4](), r.Extra, Added};
        for (int i = 0; i < 4; i++) b.Points[i].Offset = comms::cVec3(0, 0, 2.0f);
        F.Layers.Add(b);
        const auto Before = PaintByRecord();
        // Looked up before the repair, while two records may share ID 1; the lower one is meant,
        // and it must still answer to that ID afterwards.
        OneLayerInfo *First = PMS.GetLayer(1);
        layerspanel::FixLayers(&PMS);
        EXPECT_EQ(Order(), (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(PMS.GetLayer(1), First) << "the first record keeps its ID";
        EXPECT_EQ(Added->LayerID, 2);
        EXPECT_EQ(PaintByRecord(), Before);
        // The repair must carry a new ID into the blocks too, or a block would name one layer by
        // ID and another by pointer.
        for (int k = 0; k < F.Layers.Count(); k++) {
            EXPECT_EQ(F.Layers.Items[k].LayerID, F.Layers.Items[k].Layer->LayerID);
        }
        ASSERT_EQ(PMS.LayerPosByID.Count(), 3);
        // The table holds the list position plus one: layer 2 at position 2 is stored as 3.
        for (int id = 0; id < 3; id++) EXPECT_EQ(PMS.LayerPosByID[id], id + 1);
        // The store's block still belongs to the first record.
        int TileBlocks = 0;
        // The per-pixel store keeps its own blocks, which need the same agreement of ID and
        // record. The added layer was painted on the face only, so exactly one tile block may
        // point at First, as before the repair.
        PMS.GetMPS(0)->ForEachTile([&](MapQuad *t) {
            for (int k = 0; k < t->Layers.Count(); k++) {
                EXPECT_EQ(t->Layers[k]->LayerID, t->Layers[k]->Layer->LayerID);
                TileBlocks += t->Layers[k]->Layer == First;
            }
        });
        EXPECT_EQ(TileBlocks, 1);
    }
}

TEST_F(LayersPanel, TheSoloViewLeavesTheBottomLayerAndForgetsDeletedLayers) {
    Scene(4, 1);
    PMS.GetLayer(0)->Visible = false;
    PMS.GetLayer(3)->Visible = false;
    struct Step {
        int Eye;
        std::vector<bool> Shown;
        const char *Why;
    };
    // The steps build on each other from {false, true, true, false}. The second click restores
    // that state and also shows layer 3, which gives {false, true, true, true}; the last pair goes
    // out from there and returns to it. The bottom layer stays hidden throughout, as no solo click
    // touches it.
    const Step Steps[] = {
        {2, {false, false, true, false}, "Alt-click: that layer alone above index 0"},
        {3, {false, true, true, true}, "a second Alt-click restores what was shown, and shows the clicked one"},
        {1, {false, true, false, false}, "solo again"},
        {1, {false, true, true, true}, "and back"},
    };
    for (const Step &s : Steps) {
        layerspanel::ToggleLayerVisibility(s.Eye, true);
        EXPECT_EQ(Shown(), s.Shown) << s.Why;
    }
    // Solo on layer 2 remembers that 1, 2 and 3 were shown. Layer 1 is deleted before the restore,
    // so the remembered state names a layer that no longer exists.
    layerspanel::ToggleLayerVisibility(2, true);
    layerspanel::DeleteLayer(1);
    layerspanel::ToggleLayerVisibility(3, true);
    EXPECT_EQ(Order(), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(Shown(), (std::vector<bool>{false, true, true})) << "the deleted layer is only skipped";
    layerspanel::ToggleLayerVisibility(2, false);
    EXPECT_EQ(Shown(), (std::vector<bool>{false, false, true})) << "a plain click flips one layer";
}

TEST_F(LayersPanel, CommandsKeepALayerSelected) {
    struct Row {
        const char *Why;
        int Current;
        std::function<void()> Run;
        std::vector<int> Order;
        int Selected;
    };
    // Each row starts from layers 0 to 3, listed bottom to top. An argument of -1 stands for the
    // current layer, and -65536 asks SelectCurrentLayer for a new one. New layers and copies take
    // ID 4, the next free one. PlaceLayer gets the target, whether the drop is on its upper half,
    // and whether to move a copy.
    const std::vector<Row> Rows = {
        {"delete current: the layer below", 2, [] { layerspanel::DeleteLayer(-1); }, {0, 1, 3}, 1},
        {"delete one above the current", 1, [] { layerspanel::DeleteLayer(3); }, {0, 1, 2}, 1},
        {"delete one below the current", 3, [] { layerspanel::DeleteLayer(1); }, {0, 2, 3}, 3},
        {"delete the layer at index 0: the base",
         3,
         [] {
             // Layer 3 goes to the bottom first, giving {3, 0, 1, 2}. It may be deleted there,
             // since the base is known by its ID and not by its position. With no layer below it,
             // the selection falls to layer 0.
             PMS.PlaceLayer(3, -1, false);
             layerspanel::DeleteLayer(3);
         },
         {0, 1, 2},
         0},
        {"the base is never deleted", 0, [] { layerspanel::DeleteLayer(0); }, {0, 1, 2, 3}, 0},
        {"merge down the current: the receiver", 3, [] { layerspanel::MergeDown(-1); }, {0, 1, 2}, 2},
        {"merge down another: selection stays", 1, [] { layerspanel::MergeDown(3); }, {0, 1, 2}, 1},
        {"merge up: the upper layer goes", 1, [] { layerspanel::MergeUp(-1); }, {0, 1, 3}, 1},
        {"merge up the top: nothing", 3, [] { layerspanel::MergeUp(-1); }, {0, 1, 2, 3}, 3},
        {"move down at index 1: nothing", 1, [] { layerspanel::MoveLayerDown(-1); }, {0, 1, 2, 3}, 1},
        {"move the base up: nothing", 0, [] { layerspanel::MoveLayerUp(-1); }, {0, 1, 2, 3}, 0},
        {"move up", 1, [] { layerspanel::MoveLayerUp(-1); }, {0, 2, 1, 3}, 1},
        {"duplicate: the copy above, not selected", 1, [] { layerspanel::DuplicateLayer(-1); }, {0, 1, 4, 2, 3}, 1},
        {"drop on the upper half: above the target", 1, [] { layerspanel::PlaceLayer(3, true, false); },
         {0, 2, 3, 1}, 1},
        {"drop on the lower half: below it", 3, [] { layerspanel::PlaceLayer(2, false, false); }, {0, 1, 3, 2}, 3},
        {"Alt: a copy moves, the layer stays", 1, [] { layerspanel::PlaceLayer(3, true, true); },
         {0, 1, 2, 3, 4}, 1},
        {"the base row in vertex painting: above it", 2, [] { layerspanel::PlaceLayer(0, false, false); },
         {0, 2, 1, 3}, 2},
        {"a row dropped on itself: nothing", 2, [] { layerspanel::PlaceLayer(2, true, false); }, {0, 1, 2, 3}, 2},
        {"add above the current", 1, [] { layerspanel::SelectCurrentLayer(-65536); }, {0, 1, 4, 2, 3}, 4},
        {"add above a current layer not in the list: on top",
         1,
         [] {
             // No layer has ID 9, so there is no position to insert above.
             PMS.CurrLayer = 9;
             layerspanel::SelectCurrentLayer(-65536);
         },
         {0, 1, 2, 3, 4},
         4},
        {"merge visible with none visible: nothing added",
         2,
         [] {
             // Only the base stays visible, and it does not count as something to merge. The
             // answer is set beforehand in case the command opens a box.
             for (int id = 1; id < 4; id++) PMS.GetLayer(id)->Visible = false;
             AnswerBoxes(1);
             layerspanel::MergeVisible();
         },
         {0, 1, 2, 3},
         2},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Scene(4, r.Current);
        r.Run();
        EXPECT_EQ(Order(), r.Order);
        EXPECT_EQ(PMS.CurrLayer, r.Selected);
        // Cleared per row, so the answer set for one command does not reach the next.
        MessageBoxHooks::OnModalFrame = nullptr;
    }
}

TEST_F(LayersPanel, TheDeleteButtonTakesOnlyLayerRows) {
    const struct {
        const char *Dropped;
        std::vector<int> Order;
    } Rows[] = {{"button3", {0, 1, 2}}, {"layer2", {0, 1}}};
    // Layer 2 is current in both rows, so the first one also shows that a widget of another name
    // does not make the button fall back to the current layer.
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Dropped);
        Scene(3, 2);
        BaseWidget w;
        w.Name.Assign(r.Dropped);
        BaseWidget::DroppedWidget = &w;
        PI::instance()->TrashLayer();
        // The widget lives on the stack of this pass, so the global pointer must be cleared before
        // it goes out of scope.
        BaseWidget::DroppedWidget = nullptr;
        EXPECT_EQ(Order(), r.Order);
    }
}

TEST_F(LayersPanel, RenamesKeepThirtyTwoCharacters) {
    const std::string Forty(40, 'a');
    // Forty characters of two bytes each make 80 bytes. The limit counts characters, so 32 of them
    // keep 64 bytes; a limit of 32 bytes would keep only 16.
    std::string Wide;
    for (int i = 0; i < 40; i++) Wide += "\xc3\xa9"; // é
    // Typed points into Forty and Wide, so both strings must stay unchanged while the rows are in
    // use.
    const struct {
        const char *Typed; // null: cancelled
        std::string Stored;
        const char *Why;
    } Rows[] = {
        {Forty.c_str(), std::string(32, 'a'), "forty typed"},
        {Wide.c_str(), Wide.substr(0, 64), "thirty-two two-byte characters, none split"},
        {nullptr, std::string(32, 'b'), "cancelled: the old long name is still cut"},
        {"Mask", "Mask", "a short name as typed"},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        Scene(2, 1);
        // The old name is 36 characters, over the limit, so the cancelled row can show that it is
        // cut to 32 even when nothing was typed.
        PMS.GetLayer(1)->Name.Assign(std::string(36, 'b').c_str());
        layerspanel::RenameLayer(1, r.Typed);
        EXPECT_EQ(std::string(PMS.GetLayer(1)->Name.cpchar()), r.Stored);
    }
}

TEST_F(LayersPanel, MenuLinesFollowTheCurrentLayer) {
    struct Row {
        const char *Why;
        int Current, Mode;
        std::function<void()> Set;
        bool Enabled;
    };
    // Mode 0 needs a layer other than the base, and mode 1 one above index 1. Mode -2 needs
    // something to apply: a fresh layer's opacity of 1 is enough, and with opacity 0 a blend mode
    // still enables the line.
    const std::vector<Row> Rows = {
        {"the base layer disables a line", 0, 0, [] {}, false},
        {"another layer enables it", 2, 0, [] {}, true},
        {"merge down at index 1", 1, 1, [] {}, false},
        {"merge down higher up", 2, 1, [] {}, true},
        {"apply blending on a fresh layer (opacity 1)", 2, -2, [] {}, true},
        {"apply blending with everything at rest", 2, -2, [] { PMS.GetLayer(2)->ColorTransparency = 0; }, false},
        {"apply blending with a blend mode", 2, -2,
         [] {
             PMS.GetLayer(2)->ColorTransparency = 0;
             PMS.GetLayer(2)->ColorOp = 4;
         },
         true},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Scene(3, r.Current);
        r.Set();
        TextWidget Line;
        layerspanel::ControlItemActivity(&Line, r.Mode);
        EXPECT_EQ((Line.Flags & WidgetEnabled) != 0, r.Enabled);
        // For mode -2 only the enabled flag is checked. In the other modes a disabled line keeps
        // its white but drops its alpha from 0xFF to 0x60, about 38 percent.
        if (r.Mode != -2) {
            EXPECT_EQ(Line.TextColor, r.Enabled ? 0xFFFFFFFFu : 0x60FFFFFFu);
        }
    }
    Scene(3, 2);
    TextWidget Mask;
    layerspanel::ControlLMask(&Mask, -1);
    EXPECT_EQ(Mask.TextColor, 0x60FFFFFFu) << "no mask link";
    // The link alone changes between the two calls, so the colour must be worked out anew in each
    // call and not kept from the first.
    PMS.GetLayer(2)->LinkedLayer = 1;
    layerspanel::ControlLMask(&Mask, -1);
    EXPECT_EQ(Mask.TextColor, 0xFFFFFFFFu);
}

} // namespace layerspaneltest
