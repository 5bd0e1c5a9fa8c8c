// The voxel tool's options bar per mode, the draw-on-plane controls before an extension's bar,
// the highlighting walks of the tool panel, the class panel only with editable members, the
// pop-up lines and the "VoxTree" window rebuilt when the tree's hash changes.
#include "tests/app/MC/VoxTreeScene.h"

#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/tools/VoxelExtension.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/PropertyPanels.h"
#include "app/ui/TextManager.h"
#include "app/ui/TextMenu.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_Bar;
std::vector<BaseWidget *> g_Made;

BaseWidget *Made(BaseWidget *w) {
    g_Made.push_back(w);
    return w;
}

void Record() {
    using S = cVoxel_Services;
    using T = cTool_Services;
    S::ToolsetChecker = [](bool *, const char *Name, const char *) {
        g_Bar.push_back(std::string("checker:") + Name);
        return Made(new TextWidget);
    };
    S::ToolsetButton = [](const char *Name, const char *) {
        g_Bar.push_back(std::string("button:") + Name);
        return Made(new FrameWidget);
    };
    S::ToolsetText = [](const char *Name, const char *) {
        g_Bar.push_back(std::string("toggle:") + Name);
        return Made(new TextWidget);
    };
    S::ToolsetSlider11 = [](const char *Name, const char *, int, float *, float, float) {
        g_Bar.push_back(std::string("slider11:") + Name);
    };
    S::ToolsetComboBox = [](const char *Hint, int) -> ComboBox * {
        g_Bar.push_back(std::string("combo:") + Hint);
        return nullptr;
    };
    S::ToolsetDelimiter = [] { g_Bar.push_back("|"); };
    S::ToolsetPenIcon = [](bool *, const char *Hint) {
        g_Bar.push_back(std::string("penicon:") + Hint);
        return Made(new TextWidget);
    };
    T::AddToolsetSlider = [](const char *Name, const char *, int, float *, float, float) {
        g_Bar.push_back(std::string("slider:") + Name);
    };
    T::AddToolsetText = [](const char *Name, const char *) { g_Bar.push_back(std::string("text:") + Name); };
    T::AddToolsetPenControls = [](bool, bool) { g_Bar.push_back("pen"); };
    T::AddToolsetDeepControls = [](bool) { g_Bar.push_back("depth"); };
}

class VoxToolPanels : public VoxTreeScene {
protected:
    void SetUp() override {
        VoxTreeScene::SetUp();
        Record();
        g_Bar.clear();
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
        VoxelExtension::Current = nullptr;
        VoxelSculptTool::VObjBrowser = nullptr;
        VoxelSculptTool::vthash = -1;
        cTool_Services::ResetAll();
        VoxTreeScene::TearDown();
    }
    static std::vector<std::string> Bar(int Mode) {
        g_Bar.clear();
        VoxelSculptTool::CurrentMode = Mode;
        m_VoxelSculptTool.CreateToolset();
        return g_Bar;
    }
    static bool Has(const std::vector<std::string> &v, const std::string &s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    }
    int KeptMode = 0, KeptSelection = 0, KeptTransform = 0;
};

TEST_F(VoxToolPanels, TheBarOfEachModeHasItsRowsPenAndDepth) {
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
    EXPECT_EQ(b.back(), "slider:MASK_OPACITY");
}

class BarExtension : public VoxelExtension {
public:
    bool CreateToolset() override {
        g_Bar.push_back("extension");
        return true;
    }
};

TEST_F(VoxToolPanels, AnExtensionsBarStillStartsWithTheDrawOnPlaneControls) {
    BarExtension Ext;
    VoxelExtension::Current = &Ext;
    GeneralPen::SelectionMode = 1;
    EXPECT_EQ(Bar(3), (std::vector<std::string>{"checker:DrawOnPlane", "button:" +
                                                   std::string(TextManager::GetText("Params")), "|", "extension"}));
    GeneralPen::SelectionMode = 0;
    EXPECT_EQ(Bar(3), (std::vector<std::string>{"extension"})) << "no selection shape, not modes 33 to 36";
}

// A tree of frames (and one plain text) named after the given identifiers, nested in pairs so
// that depth-first order matters.
struct Tree {
    std::unique_ptr<BaseWidget> Root{new BaseWidget};
    std::vector<TextWidget *> Items;
    explicit Tree(const std::vector<std::string> &Names) {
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
    m.Items[3]->Pressed = 1;
    m.Items[4]->Pressed = 0;
    VoxelSculptTool::TransformMode = 1;
    m_VoxelSculptTool.ButtonCounter = 0;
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
    static std::vector<BaseWidget *> Panels;
    Panels.clear();
    cTool_Services::AddToolClassPanel = [](const char *, BaseClass *) {
        Panels.push_back(Made(new BaseWidget));
        return Panels.back();
    };
    m_VoxelSculptTool.RegisterMembers();
    int WithMembers = -1;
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
    Panels[0]->PushCurrentWidget();
    Panels[0]->CallCallbacks(WM_Draw);
    BaseWidget::PopCurrentWidget();
    EXPECT_EQ(Button->Pressed, 0) << "the first mode button stands for mode 0";
    VoxelSculptTool::CurrentMode = 0;
    Panels[0]->PushCurrentWidget();
    Panels[0]->CallCallbacks(WM_Draw);
    BaseWidget::PopCurrentWidget();
    EXPECT_EQ(Button->Pressed, 1);

    // With no member under the mask there is no panel.
    struct Bare : VoxelSculptTool {
        unsigned int GetClassMask() override { return 0; }
    };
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
    const int Before = Menu.SubWidgets.Count() > 0 ? Menu.SubWidgets[0]->SubWidgets.Count() : 0;
    m_VoxelSculptTool.CreateToolSpecificWindows(&Menu, "Popups");
    ASSERT_GT(Menu.SubWidgets.Count(), 0);
    EXPECT_EQ(Menu.SubWidgets[0]->SubWidgets.Count(), Before + 2);
}

TEST_F(VoxToolPanels, RenamingALayerRebuildsTheWindowOnTheNextFrame) {
    static int Calls = 0;
    static std::unique_ptr<BaseWidget> Window;
    Calls = 0;
    Window.reset(new BaseWidget);
    cVoxel_Services::CreateClassEditorWindow = [](BaseClass *Object, const char *ID, Rct r, int, int, int, int,
                                                  int Margin) {
        EXPECT_EQ(Object, static_cast<BaseClass *>(&RootVTree));
        EXPECT_STREQ(ID, "VoxTree");
        EXPECT_EQ(r.x, 300);
        EXPECT_EQ(Margin, 25);
        Calls++;
        Window->Width = r.w, Window->Height = r.h;
        return Window.get();
    };
    VoxTreeBranch *A = RootVTree.Add("A", false, &comms::cMat4::Identity);
    RootVTree.Add("B", false, &comms::cMat4::Identity);
    A->SelectCurrent();
    m_VoxelSculptTool.ProcessVoxTree();
    ASSERT_EQ(Calls, 1);
    ASSERT_EQ(Window->SubWidgets.Count(), 1) << "the button row";
    BaseWidget *Row = Window->SubWidgets[0];
    std::vector<std::string> Buttons;
    for (int i = 0; i < Row->SubWidgets.Count(); i++) {
        const char *n = Row->SubWidgets[i]->Name.cpchar();
        if (n != nullptr && std::string(n).rfind("$VoxTreeBtn", 0) == 0) {
            Buttons.push_back(Row->SubWidgets[i]->Name.cpchar());
        }
    }
    ASSERT_EQ(Buttons.size(), 10u);
    EXPECT_EQ(Buttons.front(), "$VoxTreeBtn0");
    EXPECT_EQ(Buttons.back(), "$VoxTreeBtn9");
    EXPECT_EQ(Row->Y, 300 - 23) << "the strip sits at the window's bottom";
    m_VoxelSculptTool.ProcessVoxTree();
    EXPECT_EQ(Calls, 1) << "nothing changed";
    const int Hash = VoxTreeHash();
    A->Name.Assign("Renamed");
    A->Vob->LayerName.Assign("Renamed");
    EXPECT_NE(VoxTreeHash(), Hash);
    m_VoxelSculptTool.ProcessVoxTree();
    EXPECT_EQ(Calls, 2) << "rebuilt for the new name";
    m_VoxelSculptTool.ProcessVoxTree();
    EXPECT_EQ(Calls, 2);
    VoxelSculptTool::vthash = -1; // an undo of the tree
    m_VoxelSculptTool.ProcessVoxTree();
    EXPECT_EQ(Calls, 3);
    VoxelSculptTool::VObjBrowser = nullptr;
    Window.reset();
}

TEST_F(VoxToolPanels, TheTreeHashAddsNamePositionsTimesSignedCodes) {
    const int Base = VoxTreeHash();
    VolumeObject *o = new VolumeObject;
    o->LayerName.Assign("ab\xC3");
    VTree.Add(o);
    // 0 x 'a' + 1 x 'b' + 2 x (signed) 0xC3.
    EXPECT_EQ(VoxTreeHash() - Base, 98 + 2 * int(static_cast<signed char>('\xC3')));
}

TEST_F(VoxToolPanels, TheTreeHashFollowsEveryShapeChange) {
    // The structure part is kept between frames: it must still be the root's GetClassHW after
    // each change of the tree's shape.
    auto Names = [] {
        uint32_t h = 0;
        for (int i = 0; i < VTree.Count(); i++) {
            const char *n = VTree[i]->LayerName.cpchar();
            for (uint32_t k = 0; n != nullptr && n[k] != 0; k++) {
                h += k * uint32_t(int(static_cast<signed char>(n[k])));
            }
        }
        return h;
    };
    auto Expected = [&] { return int(uint32_t(GetClassHW(&RootVTree, &RootVTree)) + Names()); };
    std::vector<int> Seen{VoxTreeHash()};
    EXPECT_EQ(Seen.back(), Expected());
    VoxTreeBranch *A = RootVTree.Add("A", false, &comms::cMat4::Identity);
    VoxTreeBranch *B = A->Add("B", false, &comms::cMat4::Identity);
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
        EXPECT_EQ(VoxTreeHash(), Expected()) << "step " << i;
    }
}

} // namespace
