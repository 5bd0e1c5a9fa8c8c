// The voxel layer panel: row labels by scale, drops before, after and under rows, copies and
// drops into a layer's own subtree, the solo view of the eye with Alt, the surface switch of a
// cached surface-only layer, the context menu's layer lists and the current row's colours.
#include "tests/app/MC/MCTestField.h"
#include "tests/app/MC/VoxTreeScene.h"
#include "tests/app/MC/VoxelTestUtil.h"

#include "app/MC/tools/VoxShellEntries.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/render/IRenderSystem.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/KeyState.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "app/ui/TextMenu.h"
#include "comms/platform/cInput.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using comms::cMat4;

namespace {

// Modifiers held, as the key state reads them.
bool g_Alt = false, g_Shift = false, g_Ctrl = false;

// Runs the panel code on a real tree with a faked keyboard and window focus. The platform hooks
// are plain function pointers, so the fakes cannot capture anything, which is why the modifier
// state lives in globals and not in members.
class VoxTreePanel : public VoxTreeScene {
protected:
    void SetUp() override {
        VoxTreeScene::SetUp();
        VoxTreePanel_InstallHooks();
        InitWinCodes();
        SavedKeyDown = comms::cInput_Platform::IsPlatformKeyDown;
        SavedActive = comms::cInput_Platform::IsWindowActive;
        comms::cInput_Platform::IsWindowActive = [] { return true; };
        // The hook receives a platform code, so each virtual-key code is first translated the same
        // way before it is compared. A key other than Alt, Shift or Ctrl reads as up, whatever is
        // held on the real keyboard.
        comms::cInput_Platform::IsPlatformKeyDown = [](int Code) {
            auto Is = [Code](int VK) { return comms::cInput::ToPlatformCode(GetCodeByVK(VK)) == Code; };
            return (g_Alt && Is(18)) || (g_Shift && Is(16)) || (g_Ctrl && Is(17));
        };
        VisibleObjs.Clear();
        // InitVP is a global that outlives the test, so its value is kept for TearDown before a
        // fixed 1000 by 700 viewport replaces it.
        KeptVP = InitVP;
        InitVP = Rct{0, 0, 1000, 700};
    }
    // Undoes SetUp's changes to process-wide state, then hands over to the base. The modifiers are
    // released before the saved functions go back, so the last Acquire still runs against the
    // fake.
    void TearDown() override {
        InitVP = KeptVP;
        Keys(false, false, false);
        comms::cInput_Platform::IsPlatformKeyDown = SavedKeyDown;
        comms::cInput_Platform::IsWindowActive = SavedActive;
        MessageBoxHooks::OnModalFrame = nullptr;
        VisibleObjs.Clear();
        Widgets::MouseY = 0;
        VoxTreeScene::TearDown();
    }
    // Setting the flags is not enough: the key state is only sampled by Acquire, so it must follow
    // the assignment. Each test that holds a modifier calls this again with three false values
    // before its plain drops or clicks.
    static void Keys(bool Alt, bool Shift, bool Ctrl) {
        g_Alt = Alt, g_Shift = Shift, g_Ctrl = Ctrl;
        comms::cInput::Acquire();
    }
    // Adds a layer with an identity transform, under the root unless a parent is given. A failed
    // Add is recorded with EXPECT_NE, because the ASSERT macros return without a value and cannot
    // be used in a function that returns one.
    static VoxTreeBranch *Layer(const char *Name, VoxTreeBranch *Parent = &RootVTree) {
        VoxTreeBranch *b = Parent->Add(Name, false, &cMat4::Identity);
        EXPECT_NE(b, nullptr);
        return b;
    }
    // Lists the direct children only, in their stored order, so a comparison checks both
    // membership and position.
    static std::vector<std::string> Names(const VoxTreeBranch *b) {
        std::vector<std::string> Out;
        for (int i = 0; i < b->ChildObjects.Count(); i++) {
            Out.push_back(b->ChildObjects[i]->Name.cpchar());
        }
        return Out;
    }
    bool (*SavedKeyDown)(int) = nullptr;
    bool (*SavedActive)() = nullptr;
    Rct KeptVP{};
};

std::string Label(const VoxTreeBranch &b) {
    char Text[256];
    VoxLayerLabel(b, Text, sizeof Text);
    return Text;
}

// The scale is read from the layer's matrix and shown as its reciprocal: 2.0 gives 1/2 = 0.5, and
// 0.3 gives 3.33, cut to 3. A scale of 1e-12 would give 1e12, which no 32-bit int can hold, so the
// plain name is expected, as it is for zero and NaN.
TEST_F(VoxTreePanel, TheLabelShowsTheScaleOnlyOutsideFivePercent) {
    const float Nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float Scale;
        const char *Expected;
        const char *Why;
    } Rows[] = {
        {1.04f, "Layer", "within five percent"},
        {2.0f, "[0.5]Layer", "larger: the reciprocal with one decimal"},
        {0.3f, "[3x]Layer", "smaller: the reciprocal cut to an integer"},
        {0.25f, "[4x]Layer", "a quarter"},
        {0.0f, "Layer", "no scale: no reciprocal"},
        {Nan, "Layer", "a broken matrix"},
        {1e-12f, "Layer", "a reciprocal past the int range"},
    };
    VoxTreeBranch *b = Layer("Layer");
    for (const auto &r : Rows) {
        b->Tr = cMat4::Scaling(r.Scale);
        EXPECT_EQ(Label(*b), r.Expected) << r.Why;
    }
    // With this scale an uncached layer is labelled [0.5]Layer, as the table shows, so the missing
    // prefix below can only come from the cached flag.
    b->Tr = cMat4::Scaling(2.0f);
    b->Vob->IsCached = true;
    EXPECT_EQ(Label(*b), "Layer") << "a cached layer shows its name";
    // The flag was set by hand with no cache file behind it, so it is cleared before the fixture
    // tears the tree down.
    b->Vob->IsCached = false;
}

TEST_F(VoxTreePanel, DropsPlaceBeforeAfterOrUnderTheRow) {
    // The row starts at y = 100 and is 20 high, so its middle is 110: a mouse at 105 is in the
    // upper half, while 110 itself already belongs to the lower one.
    const iRct Row = {0, 100, 200, 20};
    const struct {
        const char *To;
        int MouseY;
        std::vector<std::string> Top;
        std::vector<std::string> UnderB;
        const char *Why;
    } Rows[] = {
        {"Root", 105, {"A", "C", "B"}, {}, "upper half: before the row"},
        {"Root", 110, {"A", "B", "C"}, {}, "the middle counts as the lower half"},
        {"Root", 115, {"A", "B", "C"}, {}, "lower half: after the row"},
        {"+", 105, {"A", "B"}, {"C"}, "on +: the row's last child"},
    };
    // Each case starts from a new tree of A, B, C, because a drop changes the order the next case
    // would depend on. Clearing the scene also removes the tree's hooks, so they are installed
    // again before layers are added.
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        ClearTree();
        ClearScene();
        VoxTree_InstallHooks();
        Layer("A");
        VoxTreeBranch *B = Layer("B");
        VoxTreeBranch *C = Layer("C");
        Widgets::MouseY = r.MouseY;
        // The return value matters in the two lower-half cases: C already stands after B, so the
        // order is the same before and after, and only the result tells that the drop was
        // accepted.
        EXPECT_TRUE(B->OnAcceptDrag(C, "Root", r.To, Row));
        EXPECT_EQ(Names(&RootVTree), r.Top);
        EXPECT_EQ(Names(B), r.UnderB);
        // The root is level 0, so a child of the root has level 1 and a child of B has level 2.
        // Level and parent are stored apart from the child lists, so both are checked along with
        // the names.
        EXPECT_EQ(C->Level, r.UnderB.empty() ? 1 : 2) << "two levels below the row's parent on +";
        EXPECT_EQ(C->ParentBranch, r.UnderB.empty() ? &RootVTree : B);
    }
}

TEST_F(VoxTreePanel, AltDropCopiesAndOwnSubtreeDropsChangeNothing) {
    const iRct Row = {0, 0, 100, 20};
    VoxTreeBranch *A = Layer("A");
    VoxTreeBranch *B = Layer("B");
    VoxTreeBranch *A1 = Layer("A1", A);
    VoxTreeBranch *A2 = Layer("A2", A1);
    VOCellCash Cache;
    // One marked cell gives the source some content, so that the copy can later be compared by
    // value and not just by name.
    A->Vob->SetPreciseValue(2, 2, 2, 30000, Cache);
    Keys(true, false, false);
    // In a row from 0 to 20, a mouse at 15 is in the lower half, so the copy lands after B.
    Widgets::MouseY = 15;
    EXPECT_TRUE(B->OnAcceptDrag(A, "Root", "Root", Row));
    Keys(false, false, false);
    EXPECT_EQ(Names(&RootVTree), (std::vector<std::string>{"A", "B", "A_copy"}));
    VoxTreeBranch *Copy = RootVTree.ChildObjects[2];
    ASSERT_NE(Copy->Vob, nullptr);
    // A different object holding the same cell value proves a real copy. An instance would share
    // the source's object and pass the value check alone.
    EXPECT_NE(Copy->Vob, A->Vob);
    EXPECT_EQ(CurVObj, Copy->Vob) << "the copy becomes current";
    EXPECT_EQ(Copy->Vob->GetPreciseValue(2, 2, 2, Cache, false), A->Vob->GetPreciseValue(2, 2, 2, Cache, false));
    EXPECT_EQ(Names(A), (std::vector<std::string>{"A1"})) << "the source stays with its subtree";

    // Into its own subtree, with or without Alt, on either element: nothing changes.
    const int Objects = VTree.Count();
    // Eight cases: Alt up or down, both drop elements, and a child and a grandchild as target. The
    // grandchild matters because comparing only the target's direct parent with the dragged layer
    // would miss it.
    for (bool Alt : {false, true}) {
        for (const char *To : {"Root", "+"}) {
            for (VoxTreeBranch *Target : {A1, A2}) {
                Keys(Alt, false, false);
                EXPECT_FALSE(Target->OnAcceptDrag(A, "Root", To, Row)) << Alt << To;
            }
        }
    }
    Keys(false, false, false);
    EXPECT_EQ(Names(&RootVTree), (std::vector<std::string>{"A", "B", "A_copy"}));
    EXPECT_EQ(Names(A1), (std::vector<std::string>{"A2"}));
    // The object count catches what the name lists cannot: a copy made under Alt before the drop
    // was refused would remain here as an extra object.
    EXPECT_EQ(VTree.Count(), Objects);
    EXPECT_EQ(A->ParentBranch, &RootVTree);
    // Not from the name element, or onto another element: nothing.
    EXPECT_FALSE(B->OnAcceptDrag(A, "Visible", "Root", Row));
    EXPECT_FALSE(B->OnAcceptDrag(A, "Root", "Visible", Row));
    EXPECT_FALSE(A->OnAcceptDrag(A, "Root", "Root", Row));
}

TEST_F(VoxTreePanel, AltOnTheEyeShowsOneLayerWithItsAncestorsAndBack) {
    VoxTreeBranch *A = Layer("A");
    VoxTreeBranch *A1 = Layer("A1", A);
    VoxTreeBranch *B = Layer("B");
    VoxTreeBranch *C = Layer("C");
    // C is hidden beforehand so that the way back can be told apart from simply showing every
    // layer.
    C->Visible = false;
    Keys(true, false, false);
    A1->Visible = !A1->Visible; // the eye's click flips the switch first
    EXPECT_TRUE(A1->OnChangeMember(nullptr, nullptr, nullptr, "Visible"));
    // The click has just switched A1 off, so the solo view has to switch it on again itself.
    EXPECT_TRUE(A1->Visible);
    EXPECT_TRUE(A->Visible) << "an ancestor stays visible";
    EXPECT_FALSE(B->Visible);
    EXPECT_FALSE(C->Visible);
    // A second Alt click on the same layer ends the solo view. The member is flipped by hand
    // again, since the handler expects the value as it is after the click.
    A1->Visible = !A1->Visible;
    EXPECT_TRUE(A1->OnChangeMember(nullptr, nullptr, nullptr, "Visible"));
    Keys(false, false, false);
    EXPECT_TRUE(A->Visible);
    EXPECT_TRUE(A1->Visible);
    EXPECT_TRUE(B->Visible) << "the remembered layers come back";
    EXPECT_FALSE(C->Visible) << "a layer hidden before stays hidden";
    // VisibleObjs holds the layers to bring back and so doubles as the sign that a solo view is
    // active. It must be empty after the return, or the next Alt click would be taken for another
    // way back.
    EXPECT_EQ(VisibleObjs.Count(), 0);
    // Without Alt the eye only redraws.
    const uint16_t Stamp = VolumeObject::RenderStamp;
    EXPECT_FALSE(B->OnChangeMember(nullptr, nullptr, nullptr, "Visible"));
    // A changed stamp is the visible trace of the redraw request. The stamp is compared for
    // inequality only, so the test does not depend on how far it moves.
    EXPECT_NE(VolumeObject::RenderStamp, Stamp);
    EXPECT_FALSE(RootVTree.OnChangeMember(nullptr, nullptr, nullptr, "Visible")) << "the root has no object";
}

// A new scene forgets the solo view: the first Alt click on an eye of the new tree solos again.
TEST_F(VoxTreePanel, ANewSceneStartsWithoutASoloView) {
    VoxTreeBranch *Old = Layer("Old");
    Layer("Other");
    Keys(true, false, false);
    Old->Visible = !Old->Visible;
    EXPECT_TRUE(Old->OnChangeMember(nullptr, nullptr, nullptr, "Visible"));
    Keys(false, false, false);
    // The test means something only if a solo view is active when the scene is cleared, hence the
    // ASSERT on the remembered layers.
    ASSERT_GT(VisibleObjs.Count(), 0);
    m_VoxelSculptTool.OnClear();
    VoxTreeBranch *A = Layer("A");
    VoxTreeBranch *B = Layer("B");
    VoxTreeBranch *C = Layer("C");
    Keys(true, false, false);
    // B is the middle layer, so the checks cover a sibling before it and one after it. If the old
    // list had survived OnClear, this click would count as the return from solo and leave A and C
    // visible.
    B->Visible = !B->Visible;
    EXPECT_TRUE(B->OnChangeMember(nullptr, nullptr, nullptr, "Visible"));
    EXPECT_TRUE(B->Visible);
    EXPECT_FALSE(A->Visible);
    EXPECT_FALSE(C->Visible);
}

TEST_F(VoxTreePanel, ACachedSurfaceLayerCannotGoBackToVoxels) {
    // Static so that the hook's captureless lambda can reach it, and cleared because it would
    // otherwise keep its entries when the test is repeated in the same process.
    static std::vector<std::string> Boxes;
    Boxes.clear();
    // Stands in for the user on a modal box: it walks the widget tree with an explicit stack,
    // joins all texts with a bar, and sets a result so that the box is answered. One entry in
    // Boxes therefore means one handled frame.
    MessageBoxHooks::OnModalFrame = [](BaseWidget *Box) {
        std::string Texts;
        DynArray<BaseWidget *> Stack;
        Stack.Add(Box);
        while (Stack.Count() > 0) {
            BaseWidget *w = Stack[Stack.Count() - 1];
            Stack.Del(Stack.Count() - 1, 1);
            // An empty text can come back as a null pointer, and appending that to a std::string
            // is undefined, so it is tested first.
            if (auto *t = dynamic_cast<TextWidget *>(w); t != nullptr && t->Text.cpchar() != nullptr) {
                Texts += t->Text.cpchar();
                Texts += "|";
            }
            for (int i = 0; i < w->SubWidgets.Count(); i++) {
                Stack.Add(w->SubWidgets[i]);
            }
        }
        Boxes.push_back(Texts);
        *MessageBoxHooks::Result() = 1;
    };
    VoxTreeBranch *b = Layer("S");
    b->Vob->SurfaceMode = true;
    b->Vob->IsCached = true;
    FrameWidget Row;
    Row.Name.Assign("$Root");
    // ControlName is called directly, without a drawn panel, so the current widget is set by hand.
    // It is cleared again after the last call because Row is a local of this test.
    BaseWidget::CurrentWidget = &Row;
    // The first pass only carries the object's surface mode over to the switch, without a box. In
    // the second pass the switch says voxels while the object is still a surface, which is how the
    // user's flip is noticed and refused.
    b->ControlName();
    EXPECT_TRUE(b->VoxSurf) << "the switch shows the surface";
    EXPECT_TRUE(Boxes.empty());
    b->VoxSurf = false; // the user flips it to voxels
    b->ControlName();
    BaseWidget::CurrentWidget = nullptr;
    b->Vob->IsCached = false;
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_NE(Boxes[0].find(TextManager::GetText("CantGetBackToVoxels")), std::string::npos) << Boxes[0];
    EXPECT_TRUE(b->VoxSurf);
    EXPECT_TRUE(b->Vob->SurfaceMode);
}

// The live lines of a submenu's frame, as shown.
std::vector<std::string> MenuLines(TextMenu *m) {
    std::vector<std::string> Out;
    // A null menu, or one whose frame has not been built, yields an empty list, so callers that
    // need the menu to exist must check that separately.
    BaseWidget *Frame = m != nullptr && m->SubWidgets.Count() > 0 ? m->SubWidgets[0] : nullptr;
    for (int i = 0; Frame != nullptr && i < Frame->SubWidgets.Count(); i++) {
        auto *t = dynamic_cast<TextWidget *>(Frame->SubWidgets[i]);
        // A TextMenu is itself a TextWidget, so nested menus have to be excluded explicitly. Dead
        // widgets can still be in the child list and are skipped, as are blank texts.
        if (t != nullptr && !t->IsDead() && dynamic_cast<TextMenu *>(t) == nullptr && t->Text.cpchar() != nullptr &&
            t->Text.cpchar()[0] != 0) {
            Out.push_back(t->Text.cpchar());
        }
    }
    return Out;
}

// The row's context menu lines (the panel's children) and the submenus under them.
struct RowMenu {
    std::vector<TextWidget *> Lines;
    // Finds the line by its translated text, since the key itself is not on the widget, then
    // returns the first menu among its children. Null means that no such line exists or that it
    // carries no menu.
    TextMenu *Submenu(const char *Key) const {
        for (TextWidget *l : Lines) {
            if (l->Text.cpchar() != nullptr && std::string(l->Text.cpchar()) == TextManager::GetText(Key)) {
                for (int i = 0; i < l->SubWidgets.Count(); i++) {
                    if (auto *m = dynamic_cast<TextMenu *>(l->SubWidgets[i])) {
                        return m;
                    }
                }
            }
        }
        return nullptr;
    }
};

// Collects the text widgets directly under each child named PROPPANEL. The pointers are borrowed
// from the row, so the result must not be used after the row is gone.
RowMenu MenuOf(FrameWidget &Row) {
    RowMenu Out;
    for (int i = 0; i < Row.SubWidgets.Count(); i++) {
        BaseWidget *p = Row.SubWidgets[i];
        if (p->Name.cpchar() != nullptr && std::string(p->Name.cpchar()) == "PROPPANEL") {
            for (int k = 0; k < p->SubWidgets.Count(); k++) {
                if (auto *t = dynamic_cast<TextWidget *>(p->SubWidgets[k])) {
                    Out.Lines.push_back(t);
                }
            }
        }
    }
    return Out;
}

TEST_F(VoxTreePanel, TheContextMenuListsTheOtherLayers) {
    VoxTreeBranch *A = Layer("A");
    {
        // This row lives in its own block, so it is destroyed before the tree grows. The second
        // half builds a new menu from the changed tree.
        FrameWidget Row;
        Row.Name.Assign("$Root");
        A->OnCreateControl("Root", &Row);
        RowMenu m = MenuOf(Row);
        EXPECT_EQ(m.Lines.size(), 38u) << "38 lines and the separator, no extension lines";
        for (const char *Key : {"MergeTo", "MoveTo", "SubtractFrom", "IntersectWith"}) {
            ASSERT_NE(m.Submenu(Key), nullptr) << Key;
            EXPECT_TRUE(MenuLines(m.Submenu(Key)).empty()) << Key << ": one layer, no others";
        }
        ASSERT_NE(m.Submenu("ChangeParent"), nullptr);
        EXPECT_EQ(MenuLines(m.Submenu("ChangeParent")), (std::vector<std::string>{"Root"}));
    }
    Layer("B");
    // C goes under A although B was added first. A depth-first walk then meets A, C, B, which
    // makes the expected order C, B differ from the order of creation.
    Layer("C", A);
    FrameWidget Row;
    Row.Name.Assign("$Root");
    A->OnCreateControl("Root", &Row);
    RowMenu m = MenuOf(Row);
    EXPECT_EQ(MenuLines(m.Submenu("MergeTo")), (std::vector<std::string>{"C", "B"})) << "walk order, itself left out";
    EXPECT_EQ(MenuLines(m.Submenu("ChangeParent")), (std::vector<std::string>{"Root", "C", "B"}));
}

TEST_F(VoxTreePanel, TheCurrentRowIsHighlighted) {
    VoxTreeBranch *A = Layer("A");
    VoxTreeBranch *B = Layer("B");
    A->SelectCurrent();
    FrameWidget RowA, RowB;
    RowA.Name.Assign("$Root");
    RowB.Name.Assign("$Root");
    A->OnCreateControl("Root", &RowA);
    B->OnCreateControl("Root", &RowB);
    const uint32_t H = InterfaceColors::HighlightColor(), Btn = InterfaceColors::ButtonsColor();
    // The mask keeps the lower three bytes and limits the top one: 0xFF336699 would become
    // 0xA0336699. Rows differ in that top byte as well as in the base colour.
    EXPECT_EQ(RowA.Color, H & 0xA0FFFFFFu);
    EXPECT_EQ(RowA.TextColor, InterfaceColors::FontHighlightColor());
    EXPECT_EQ(RowB.Color, Btn & 0x20FFFFFFu);
    EXPECT_EQ(RowB.TextColor, InterfaceColors::FontColor());
    EXPECT_EQ(RowA.HoverColor, H & 0x80FFFFFFu);
    EXPECT_EQ(RowB.HoverColor, H & 0x80FFFFFFu);
    EXPECT_STREQ(RowA.Text.cpchar(), "A");
    EXPECT_STREQ(RowA.Hint.cpchar(), TextManager::GetText("VOXLAYER_DESC"));
    // The root's row is only styled; other widgets of a row are left alone.
    FrameWidget RootRow, Other;
    RootRow.Name.Assign("$Root");
    RootVTree.OnCreateControl("Root", &RootRow);
    EXPECT_EQ(RootRow.Color, 0u);
    EXPECT_EQ(RootRow.SubWidgets.Count(), 0);
    A->OnCreateControl("Visible", &Other);
    EXPECT_EQ(Other.SubWidgets.Count(), 0);
    // Rows indent by depth on the open/close toggle only; only the name drags.
    VoxTreeBranch *C = Layer("C", A);
    // C sits under A, at level 2, and only the toggle's element reports that depth; any indent on
    // the eye as well would shift the columns.
    EXPECT_EQ(C->GetElementLevel("OpenState"), 2);
    EXPECT_EQ(C->GetElementLevel("Visible"), 0);
    EXPECT_TRUE(C->CanBeDragged("Root"));
    EXPECT_FALSE(C->CanBeDragged("Visible"));
    EXPECT_FALSE(RootVTree.CanBeDragged("Root"));
    EXPECT_FALSE(RootVTree.CanAcceptDrag("Root"));
}

TEST_F(VoxTreePanel, ARowOfARemovedLayerDoesNothing) {
    VoxTreeBranch *A = Layer("A");
    Layer("B");
    FrameWidget Row;
    Row.Name.Assign("$Root");
    A->OnCreateControl("Root", &Row);
    // A marker that differs from the layer's name: a callback that still refreshed the row from
    // its layer would overwrite it.
    Row.Text.Assign("kept");
    A->Del();
    EXPECT_FALSE(VoxTreeBranch::Alive(A) && RootVTree.ChildObjects.Count() == 2);
    // The callbacks are run as if the panel were drawing this row, so it is made the current
    // widget first. The pop below must match this push.
    Row.PushCurrentWidget();
    Row.CallCallbacks(WM_Draw);
    BaseWidget::PopCurrentWidget();
    EXPECT_STREQ(Row.Text.cpchar(), "kept") << "the row's callbacks check their layer first";
}

} // namespace

TEST_F(VoxTreePanel, BooleanDropsActOnTheRowsLayer) {
    // The dragged ball at x = 0 overlaps the target's ball at x = 8; (-6, 0, 0) is only in the
    // dragged one, (4, 0, 0) in both and (14, 0, 0) only in the target.
    struct Row {
        const char *Why;
        bool Alt, Shift, Ctrl;
        bool Removed;
        bool OnlyDragged, Both, OnlyTarget;
    } Rows[] = {
        {"Shift and Ctrl intersect", false, true, true, true, false, true, false},
        {"Shift and Alt merge, keeping the dragged layer", true, true, false, false, true, true, true},
        {"Shift alone moves", false, true, false, true, true, true, true},
        {"Ctrl subtracts", false, false, true, true, false, false, true},
    };
    // Builds a meshed ball of radius 8 around (cx, 0, 0). The filled range from -16 to 24 leaves 8
    // cells of margin around both balls, which together span -8 to 16 on x.
    auto Ball = [](const char *Name, float cx) {
        VoxTreeBranch *b = Layer(Name);
        FillField(*b->Vob, -16, 24, [&](int x, int y, int z) { return BallValue(x, y, z, cx, 0, 0, 8); });
        MeshAll(*b->Vob);
        b->Vob->UpdateMesh(false);
        DropBackups(*b->Vob);
        return b;
    };
    const iRct Rect{0, 0, 100, 20};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        ClearTree();
        VoxTreeBranch *Dragged = Ball("D", 0), *Target = Ball("T", 8);
        Keys(r.Alt, r.Shift, r.Ctrl);
        EXPECT_TRUE(Target->OnAcceptDrag(Dragged, "Root", "Root", Rect));
        Keys(false, false, false);
        // The dragged layer is read after the drop took it out of the tree, so this relies on
        // removal marking the branch and not freeing it at once.
        EXPECT_EQ(Dragged->DestroyState, r.Removed);
        // A value above 32767, the middle of the 16-bit range, counts as inside. The point x = -6
        // is 6 from the dragged centre and 14 from the target's, x = 4 is 4 from both, and x = 14
        // is 14 and 6 away.
        auto In = [&](float x) { return Target->Vob->GetInterpValue({x, 0, 0}, false) > 32767; };
        EXPECT_EQ(In(-6), r.OnlyDragged);
        EXPECT_EQ(In(4), r.Both);
        EXPECT_EQ(In(14), r.OnlyTarget);
    }
}
