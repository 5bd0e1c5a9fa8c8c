// The voxel tool's options bar per mode, the draw-on-plane controls before an extension's bar,
// the highlighting walks of the tool panel, the class panel only with editable members, the
// pop-up lines and the "VoxTree" window rebuilt when the tree's hash changes.
#include "tests/app/MC/VoxTreeScene.h"

#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/tools/VoxelExtension.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/PropertyPanels.h"
#include "app/ui/TextManager.h"
#include "app/ui/TextMenu.h"
#include "app/shell/PenInterface.h"
#include "app/ui/ComboBox.h"
#include "app/ui/SimpleSlider.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Widgets the test itself has to free. TearDown deletes them and empties the list.
std::vector<BaseWidget *> g_Made;

BaseWidget *Made(BaseWidget *w) {
    g_Made.push_back(w);
    return w;
}

// What a control of the paint tools' bar (cTool_Services) or an extension leaves on the bar:
// a place holder that names it.
struct Mark : BaseWidget {
    explicit Mark(std::string t) : Text(std::move(t)) {}
    std::string Text;
};
void AddMark(const std::string &Text) {
    // Without a bar there is nothing to mark, so calls outside Bar have no effect.
    if (PenInterface::Toolset != nullptr) {
        PenInterface::Toolset->AddSubWidget(new Mark(Text));
    }
}

void Record() {
    using T = cTool_Services;
    // The stubs keep only the name and ignore the value pointer and the range. A bar can thus be
    // built and compared without real paint controls and without touching their variables.
    T::AddToolsetSlider = [](const char *Name, const char *, int, float *, float, float) {
        AddMark(std::string("slider:") + Name);
    };
    T::AddToolsetText = [](const char *Name, const char *) { AddMark(std::string("text:") + Name); };
    T::AddToolsetPenControls = [](bool, bool) { AddMark("pen"); };
    T::AddToolsetDeepControls = [](bool) { AddMark("depth"); };
}

// One control of the bar as "kind:key": the check boxes by their names, the other controls by
// the texts they show (TextManager::GetText of their keys); spacers are left out.
std::string Seen(BaseWidget *w) {
    // cpchar can give null for an unset text, and building a std::string from null is undefined,
    // hence the test before each conversion here.
    const std::string Name = w->Name.cpchar() != nullptr ? w->Name.cpchar() : "";
    const std::string Text = [w] {
        auto *t = dynamic_cast<TextWidget *>(w);
        return t != nullptr && t->Text.cpchar() != nullptr ? std::string(t->Text.cpchar()) : std::string();
    }();
    const std::string Hint = w->Hint.cpchar() != nullptr ? w->Hint.cpchar() : "";
    if (auto *m = dynamic_cast<Mark *>(w)) {
        return m->Text;
    }
    if (auto *s = dynamic_cast<SimpleSlider *>(w)) {
        return "slider11:" + std::string(s->Caption.cpchar() != nullptr ? s->Caption.cpchar() : "");
    }
    if (dynamic_cast<ComboBox *>(w) != nullptr) {
        return "combo:" + Hint;
    }
    // FrameWidget is itself a TextWidget, so it has to be asked for first; otherwise buttons and
    // separators would be reported as toggles.
    if (auto *f = dynamic_cast<FrameWidget *>(w)) {
        if (f->FrameTexture == -256) {
            return "|";
        }
        if (!Name.empty() && Name[0] == '$') {
            return "penicon:" + Hint;
        }
        return "button:" + Text;
    }
    if (dynamic_cast<TextWidget *>(w) != nullptr) {
        // A leading "$" marks a control known by its identifier: "$DrawOnPlane" becomes
        // "checker:DrawOnPlane". Without it the control is known by the text it shows.
        return !Name.empty() && Name[0] == '$' ? "checker:" + Name.substr(1) : "toggle:" + Text;
    }
    return "";
}

// An expected control in the form Seen gives: keys of shown texts through the text table.
std::string Shown(const std::string &Control) {
    const size_t Colon = Control.find(':');
    if (Colon == std::string::npos) {
        return Control;
    }
    const std::string Kind = Control.substr(0, Colon), Key = Control.substr(Colon + 1);
    // Only these kinds are compared by their displayed text, so only their keys are looked up.
    // "slider:SMOOTH_DEG" and "text:ExtrudeDir" come from Record's stubs with the raw name and
    // stay as they are; the kind has to match in full, so "slider" is not taken for "slider11".
    for (const char *k : {"slider11", "combo", "penicon", "button", "toggle"}) {
        if (Kind == k) {
            return Kind + ":" + TextManager::GetText(Key.c_str());
        }
    }
    return Control;
}

// Fixture for what the tool puts on screen. Record replaces the paint tools' controls by named
// marks, Bar builds one mode's bar into a temporary widget, and Seen and Shown bring found and
// expected controls into the same "kind:key" form. The mode, the selection shape and the transform
// mode are static, so they are saved before and restored after each case.
class VoxToolPanels : public VoxTreeScene {
protected:
    void SetUp() override {
        VoxTreeScene::SetUp();
        Record();
        KeptMode = VoxelSculptTool::CurrentMode;
        KeptSelection = GeneralPen::SelectionMode;
        KeptTransform = VoxelSculptTool::TransformMode;
    }
    void TearDown() override {
        for (BaseWidget *w : g_Made) {
            delete w;
        }
        g_Made.clear();
        VoxelSculptTool::CurrentMode = KeptMode;
        GeneralPen::SelectionMode = KeptSelection;
        VoxelSculptTool::TransformMode = KeptTransform;
        // A case may have pointed this at an extension on its own stack, which no longer exists by
        // now.
        VoxelExtension::Current = nullptr;
        VoxelSculptTool::VObjBrowser = nullptr;
        // -1 makes the next ProcessVoxTree rebuild the window, instead of trusting a hash left by
        // this case's tree.
        VoxelSculptTool::vthash = -1;
        cTool_Services::ResetAll();
        VoxTreeScene::TearDown();
    }
    // The bar the mode builds, control by control.
    static std::vector<std::string> Bar(int Mode) {
        BaseWidget Holder;
        BaseWidget *const Kept = PenInterface::Toolset;
        // CreateToolset adds to whatever Toolset points at. The old pointer goes back before this
        // function returns, as Holder dies with it.
        PenInterface::Toolset = &Holder;
        VoxelSculptTool::CurrentMode = Mode;
        m_VoxelSculptTool.CreateToolset();
        PenInterface::Toolset = Kept;
        std::vector<std::string> Out;
        for (int i = 0; i < Holder.SubWidgets.Count(); i++) {
            const std::string c = Seen(Holder.SubWidgets[i]);
            // Spacers come back as empty strings and are skipped, so expected lists need not
            // follow the bar's layout.
            if (!c.empty()) {
                Out.push_back(c);
            }
        }
        return Out;
    }
    static bool Has(const std::vector<std::string> &v, const std::string &s) {
        return std::find(v.begin(), v.end(), Shown(s)) != v.end();
    }
    int KeptMode = 0, KeptSelection = 0, KeptTransform = 0;
};

TEST_F(VoxToolPanels, TheBarOfEachModeHasItsRowsPenAndDepth) {
    // Spot checks, not whole bars: With must be present and Without absent. Modes 4 and 36, for
    // instance, show the draw-on-plane box missing from an ordinary mode and present in one of the
    // modes 33 to 36, which have it even without a selection shape.
    const struct {
        int Mode;
        std::vector<std::string> With, Without;
    } Rows[] = {
        {14, {"combo:MeasureAlign_HINT", "pen"}, {"depth", "slider:SMOOTH_DEG", "penicon:ALLOW_SMOOTH_VAR_HINT"}},
        {0, {"slider:GrowPower", "slider:ThawPower", "pen", "slider:SMOOTH_DEG", "penicon:ALLOW_SMOOTH_VAR_HINT"},
         {"depth"}},
        {16, {"pen", "depth", "slider:MASK_OPACITY"}, {"slider:SMOOTH_DEG"}},
        {4, {"toggle:DoubleSided", "toggle:InvertToolAction", "depth"}, {"checker:DrawOnPlane"}},
        {28, {"slider11:SplitBorderWidth", "slider:SMOOTH_DEG"}, {"depth"}},
        {36, {"slider:SmoothSpeed", "checker:StickToGround", "combo:MuscleType_HINT", "checker:DrawOnPlane"}, {}},
        {43, {"checker:DontLiftEdges", "slider:PlaneSoftness", "slider:Sampling"}, {"depth"}},
        {50, {"text:ExtrudeDir", "combo:ExtrudeDir_HINT", "depth"}, {}},
    };
    for (const auto &r : Rows) {
        const std::vector<std::string> b = Bar(r.Mode);
        for (const std::string &s : r.With) {
            EXPECT_TRUE(Has(b, s)) << "mode " << r.Mode << " lacks " << s;
        }
        for (const std::string &s : r.Without) {
            EXPECT_FALSE(Has(b, s)) << "mode " << r.Mode << " has " << s;
        }
    }
    // Mode 16 ends with the mask opacity, after the depth controls.
    const std::vector<std::string> b = Bar(16);
    // The stub's mark is the raw name, so it is compared directly without going through Shown.
    EXPECT_EQ(b.back(), "slider:MASK_OPACITY");
}

class BarExtension : public VoxelExtension {
public:
    bool CreateToolset() override {
        AddMark("extension");
        // True tells the tool that the extension has built the bar, so the controls of the mode
        // itself are left out.
        return true;
    }
};

TEST_F(VoxToolPanels, AnExtensionsBarStillStartsWithTheDrawOnPlaneControls) {
    BarExtension Ext;
    VoxelExtension::Current = &Ext;
    GeneralPen::SelectionMode = 1;
    // Exact comparison: the plane controls and a separator come first, then the extension's mark,
    // and nothing of mode 3 itself.
    EXPECT_EQ(Bar(3), (std::vector<std::string>{"checker:DrawOnPlane", Shown("button:" +
                                                   std::string(TextManager::GetText("Params"))), "|", "extension"}));
    GeneralPen::SelectionMode = 0;
    EXPECT_EQ(Bar(3), (std::vector<std::string>{"extension"})) << "no selection shape, not modes 33 to 36";
}

// A tree of frames (and one plain text) named after the given identifiers, nested in pairs so
// that depth-first order matters.
struct Tree {
    std::unique_ptr<BaseWidget> Root{new BaseWidget};
    // Holds the widgets in the order of the names, whatever their depth, so Items[i] belongs to
    // Names[i].
    std::vector<TextWidget *> Items;
    explicit Tree(const std::vector<std::string> &Names) {
        // Items 0, 1, 3 and 4 hang on the root, 2 under 1 and 5 under 4. Depth first they are met
        // as 0, 1, 2, 3, 4, 5, the order of the names; level by level it would be 0, 1, 3, 4, 2, 5
        // and the wrong button would be pressed.
        BaseWidget *Parent = Root.get();
        for (size_t i = 0; i < Names.size(); i++) {
            TextWidget *w = i == 1 ? new TextWidget : new FrameWidget; // the second is no frame
            w->Name.Assign(Names[i].c_str());
            // Every third item nests under the one before it.
            (i % 3 == 2 ? Items.back() : Parent)->AddSubWidget(w);
            Items.push_back(w);
        }
    }
};

TEST_F(VoxToolPanels, TheWalksPressModeAndMergeButtonsInTreeOrder) {
    Tree t({"$SCULPT_0", "$SCULPT_X", "$SCULPT_1", "$SCULPT_2", "$SCULPT_3", "$OTHER"});
    for (int Mode : {0, 2}) {
        VoxelSculptTool::CurrentMode = Mode;
        // The walk counts the matching buttons in this member and does not start it afresh, so it
        // has to be zeroed before each walk.
        m_VoxelSculptTool.ButtonCounter = 0;
        m_VoxelSculptTool.FindFunctions(t.Root.get());
        std::vector<int> Pressed;
        for (TextWidget *w : t.Items) {
            Pressed.push_back(w->Pressed);
        }
        // Frames count 0, 1, 2, 3 in tree order; the plain text is skipped.
        EXPECT_EQ(Pressed, (std::vector<int>{Mode == 0, 0, 0, Mode == 2, 0, 0})) << Mode;
    }
    Tree m({"$MRG_PEN", "$MRG_NO", "$MRG_TRANSFORM", "$MRG_A", "$MRG_B"});
    // Pressed beforehand, so that a button left alone can be told from one the walk released.
    m.Items[3]->Pressed = 1;
    m.Items[4]->Pressed = 0;
    VoxelSculptTool::TransformMode = 1;
    m_VoxelSculptTool.ButtonCounter = 0;
    // Frames count $MRG_PEN as 0 and $MRG_TRANSFORM as 1, since the plain $MRG_NO is skipped. With
    // TransformMode 1 the first is released and the second pressed.
    m_VoxelSculptTool.FindFunctions1(m.Root.get());
    EXPECT_EQ(m.Items[0]->Pressed, 0);
    EXPECT_EQ(m.Items[2]->Pressed, 1);
    EXPECT_EQ(m.Items[3]->Pressed, 1) << "the third merge button is left alone";
    EXPECT_EQ(m.Items[4]->Pressed, 0);
    VoxelSculptTool::TransformMode = 3;
    m_VoxelSculptTool.ButtonCounter = 0;
    m_VoxelSculptTool.FindFunctions1(m.Root.get());
    EXPECT_EQ(m.Items[3]->Pressed, 1) << "still left alone";
}

TEST_F(VoxToolPanels, TheClassPanelComesOnlyWithEditableMembersAndHighlightsAsItDraws) {
    // Static, so that the stub can reach it without a capture. For the same reason it outlives the
    // case and is emptied by hand.
    static std::vector<BaseWidget *> Panels;
    Panels.clear();
    cTool_Services::AddToolClassPanel = [](const char *, BaseClass *) {
        Panels.push_back(Made(new BaseWidget));
        return Panels.back();
    };
    // The number of editable elements can only be found once the members are registered.
    m_VoxelSculptTool.RegisterMembers();
    int WithMembers = -1;
    // Looks for the first mode with something to edit. It starts at 1 because the check below
    // needs a mode other than 0, in which the first mode button is not pressed.
    for (int m = 1; m < 59 && WithMembers < 0; m++) {
        VoxelSculptTool::CurrentMode = m;
        WithMembers = m_VoxelSculptTool.GetAmountOfEditableElements(&m_VoxelSculptTool, 7) > 0 ? m : -1;
    }
    ASSERT_GT(WithMembers, 0);
    BaseWidget Host;
    m_VoxelSculptTool.CreateInterface(&Host);
    ASSERT_EQ(Panels.size(), 1u) << "the tool has members under this mode's mask";
    auto *Button = new FrameWidget;
    Button->Name.Assign("$SCULPT_ANY");
    Panels[0]->AddSubWidget(Button);
    // The draw callbacks work on the current widget, so the panel is made current around the call
    // and taken off again right after it.
    Panels[0]->PushCurrentWidget();
    Panels[0]->CallCallbacks(WM_Draw);
    BaseWidget::PopCurrentWidget();
    EXPECT_EQ(Button->Pressed, 0) << "the first mode button stands for mode 0";
    // Only the mode changes, not the panel. The next draw alone must update the button, which also
    // shows that the counter starts anew with each draw.
    VoxelSculptTool::CurrentMode = 0;
    Panels[0]->PushCurrentWidget();
    Panels[0]->CallCallbacks(WM_Draw);
    BaseWidget::PopCurrentWidget();
    EXPECT_EQ(Button->Pressed, 1);

    // With no member under the mask there is no panel.
    struct Bare : VoxelSculptTool {
        // An empty mask selects no member, so CreateInterface has nothing to show and must not ask
        // for a panel.
        unsigned int GetClassMask() override { return 0; }
    };
    // The array is static and thus shared with the global tool. It is copied aside and put back
    // only after the scope of the second tool object has closed, which undoes changes made by its
    // constructor, its interface or its destructor.
    bool Kept[VoxInvertModes];
    std::copy(std::begin(VoxelSculptTool::InvertAtoolAction), std::end(VoxelSculptTool::InvertAtoolAction), Kept);
    {
        Bare b;
        b.CreateInterface(&Host);
    }
    std::copy(std::begin(Kept), std::end(Kept), VoxelSculptTool::InvertAtoolAction);
    EXPECT_EQ(Panels.size(), 1u);
}

TEST_F(VoxToolPanels, ThePopupsMenuGetsTheTreeAndShaderLines) {
    TextMenu Menu;
    m_VoxelSculptTool.CreateToolSpecificWindows(&Menu, "Tools");
    m_VoxelSculptTool.CreateToolSpecificWindows(&Menu, "popups");
    // The count left by the calls with the other two menu names, or 0 when there is no submenu
    // yet. The two lines expected below are therefore those added by "Popups" alone.
    const int Before = Menu.SubWidgets.Count() > 0 ? Menu.SubWidgets[0]->SubWidgets.Count() : 0;
    m_VoxelSculptTool.CreateToolSpecificWindows(&Menu, "Popups");
    ASSERT_GT(Menu.SubWidgets.Count(), 0);
    EXPECT_EQ(Menu.SubWidgets[0]->SubWidgets.Count(), Before + 2);
}

TEST_F(VoxToolPanels, RenamingALayerRebuildsTheWindowOnTheNextFrame) {
    // A rebuild empties the window first: a mark left in it tells whether one ran.
    const auto Rebuilt = [] {
        BaseWidget *W = VoxelSculptTool::VObjBrowser;
        bool Gone = true;
        for (int i = 0; W != nullptr && i < W->SubWidgets.Count(); i++) {
            Gone = Gone && dynamic_cast<Mark *>(W->SubWidgets[i]) == nullptr;
        }
        if (W != nullptr) {
            W->AddSubWidget(new Mark("kept"));
        }
        return Gone;
    };
    VoxTreeBranch *A = RootVTree.Add("A", false, &comms::cMat4::Identity);
    RootVTree.Add("B", false, &comms::cMat4::Identity);
    A->SelectCurrent();
    m_VoxelSculptTool.ProcessVoxTree();
    BaseWidget *Window = VoxelSculptTool::VObjBrowser;
    ASSERT_NE(Window, nullptr);
    EXPECT_STREQ(Window->Name.cpchar(), "VoxTree");
    ASSERT_GT(Window->SubWidgets.Count(), 0);
    // Valid only until the next rebuild, which empties the window, so everything about the row is
    // checked before the tree changes.
    BaseWidget *Row = Window->SubWidgets[Window->SubWidgets.Count() - 1];
    std::vector<std::string> Buttons;
    for (int i = 0; i < Row->SubWidgets.Count(); i++) {
        const char *n = Row->SubWidgets[i]->Name.cpchar();
        if (n != nullptr && std::string(n).rfind("$VoxTreeBtn", 0) == 0) {
            Buttons.push_back(Row->SubWidgets[i]->Name.cpchar());
        }
    }
    ASSERT_EQ(Buttons.size(), 10u) << "the button row comes last";
    EXPECT_EQ(Buttons.front(), "$VoxTreeBtn0");
    EXPECT_EQ(Buttons.back(), "$VoxTreeBtn9");
    EXPECT_EQ(Row->Y, Window->Height - 23) << "the strip sits at the window's bottom";
    // Called only to plant the first mark; the answer means nothing yet.
    Rebuilt();
    m_VoxelSculptTool.ProcessVoxTree();
    EXPECT_FALSE(Rebuilt()) << "nothing changed";
    const int Hash = VoxTreeHash();
    A->Name.Assign("Renamed");
    // The hash reads the layer name of the volume, so changing the branch's name alone would not
    // show in the name part. "A" adds 0 x 65 = 0 to it, "Renamed" adds 2153.
    A->Vob->LayerName.Assign("Renamed");
    EXPECT_NE(VoxTreeHash(), Hash);
    m_VoxelSculptTool.ProcessVoxTree();
    EXPECT_TRUE(Rebuilt()) << "rebuilt for the new name";
    m_VoxelSculptTool.ProcessVoxTree();
    EXPECT_FALSE(Rebuilt());
    VoxelSculptTool::vthash = -1; // an undo of the tree
    m_VoxelSculptTool.ProcessVoxTree();
    EXPECT_TRUE(Rebuilt());
    VoxelSculptTool::VObjBrowser->Destroy();
    // The pointer is cleared with the window, so that later code does not use a destroyed widget.
    VoxelSculptTool::VObjBrowser = nullptr;
}

TEST_F(VoxToolPanels, TheTreeHashAddsNamePositionsTimesSignedCodes) {
    // Measured as a difference, so that objects already in the scene do not matter.
    const int Base = VoxTreeHash();
    VolumeObject *o = new VolumeObject;
    o->LayerName.Assign("ab\xC3");
    // Added to the flat list only, without a branch, so the structure part stays put and the name
    // part alone moves.
    VTree.Add(o);
    // 0 x 'a' + 1 x 'b' + 2 x (signed) 0xC3.
    EXPECT_EQ(VoxTreeHash() - Base, 98 + 2 * int(static_cast<signed char>('\xC3')));
}

TEST_F(VoxToolPanels, TheTreeHashFollowsEveryShapeChange) {
    // The structure part is kept between frames: it must still be the root's GetClassHW after
    // each change of the tree's shape.
    auto Names = [] {
        // Computes the name part a second time, independently of the tool. Unsigned arithmetic
        // wraps on overflow, where signed would be undefined.
        uint32_t h = 0;
        for (int i = 0; i < VTree.Count(); i++) {
            const char *n = VTree[i]->LayerName.cpchar();
            for (uint32_t k = 0; n != nullptr && n[k] != 0; k++) {
                h += k * uint32_t(int(static_cast<signed char>(n[k])));
            }
        }
        return h;
    };
    // The value worked out from scratch: GetClassHW of the root plus the names, added as unsigned
    // and then turned into int as the tool's result is.
    auto Expected = [&] { return int(uint32_t(GetClassHW(&RootVTree, &RootVTree)) + Names()); };
    std::vector<int> Seen{VoxTreeHash()};
    EXPECT_EQ(Seen.back(), Expected());
    VoxTreeBranch *A = RootVTree.Add("A", false, &comms::cMat4::Identity);
    VoxTreeBranch *B = A->Add("B", false, &comms::cMat4::Identity);
    // The first step changes nothing and checks the kept value itself. The others close and reopen
    // a branch, add a grandchild, and delete from the inside out. The last one empties A and takes
    // B with it, so no step using B may follow.
    const std::function<void()> Steps[] = {
        [] {},
        [&] { A->OpenState = false; },
        [&] { A->OpenState = true; },
        [&] { B->Add("C", false, &comms::cMat4::Identity); },
        [&] { B->ChildObjects.DeleteAll(); },
        [&] { A->ChildObjects.DeleteAll(); },
    };
    for (size_t i = 0; i < std::size(Steps); i++) {
        Steps[i]();
        // Asking after each step matters: the structure kept from the step before would be out of
        // date now, and a change that went unnoticed shows up at once with its step number.
        EXPECT_EQ(VoxTreeHash(), Expected()) << "step " << i;
    }
}

} // namespace
