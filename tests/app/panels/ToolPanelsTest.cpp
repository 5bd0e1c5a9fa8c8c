/*
 * Exercises the tool panels against the running interface: the top bar's layout, the left panel,
 * parameter windows, channel rows, material corrections, symmetry prompts and pen adjustments. The
 * fixture tests start the program, build controls through PenInterface and then read back the
 * widget tree, and the picture tests also compare pixels before and after a change. Nearly
 * everything checked lives in static or global state, so the fixture and PenKeep save it and put
 * it back, while some tests restore further globals themselves. Destroying a widget leaves it in
 * the tree until Widgets::DestroyDeadWidgets runs, so the two usually go together before children
 * are counted or positions measured again. The parameter variation tests need no program: they
 * replace the clock and the keyboard through cPanel_Hooks and step the time by hand.
 */
#include "app/MC/tools/SampleExtension.h"
#include "app/MC/tools/VoxShellEntries.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/options/AppOptions.h"
#include "app/painttools/TopoSymm.h"
#include "app/pens/TexturePattern.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/panels/PanelCalls.h"
#include "app/panels/ToolPanels.h"
#include "app/reflection/Enumerator.h"
#include "app/render/IRenderSystem.h"
#include "app/shell/PenInterface.h"
#include "app/tools/BasicTool.h"
#include "app/tools/DistortedGrid.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ComboBox.h"
#include "app/ui/DockSpace.h"
#include "app/ui/KeyState.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/SimpleSlider.h"
#include "app/ui/TextManager.h"
#include "app/ui/TextMenu.h"

#include "tests/app/shell/InterfaceFixture.h"
#include "tests/app/ui/UiTestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// A tool of its own page whose bar is one collapsible slider and a button; counts its builds.
class BarTool : public BasicTool {
public:
    bool IsActive() override { return On; }
    void Activate() override { On = true; }
    void DeActivate() override { On = false; }
    // The flipper and the slider share one ID, and the state stored under that ID decides whether
    // the bar gets the slider or a single letter. The flipper comes first because it draws the
    // letter or the separator ahead of the slider.
    void CreateToolset() override {
        Bars++;
        PenInterface::AddToolsetFlipper("PANELTEST_SLIDER");
        PenInterface::AddToolsetSlider("PANELTEST_SLIDER", "", 100, &Value, 0, 1);
        PenInterface::AddToolsetButton("PANELTEST_BUTTON", "");
    }
    // Counted apart from Bars, so a test can tell a rebuild of the tool's panel from a rebuild of
    // the bar.
    void CreateInterface(BaseWidget *) override { Panels++; }
    // Null by default, which stands for a tool without sub-modes. The enumerator belongs to the
    // test that set it.
    Enumerator *GetSubModesEnum() override { return Modes; }
    int GetActiveEnumMode() override { return Mode; }
    int Mode = 0;
    bool NeedRadiusControl() override { return false; }
    bool On = false;
    int Bars = 0, Panels = 0;
    float Value = 0.25f;
    Enumerator *Modes = nullptr;
};

// Takes a copy of the pen's static settings when constructed and writes them back when destroyed,
// so a test may change them freely and still return early from a failed ASSERT. Declare it before
// the first change, since the member initialisers are what read the old values.
struct PenKeep {
    int Type = GeneralPen::PenPressureType, Sel = GeneralPen::SelectionMode, Op = GeneralPen::PenOpType;
    int Dep = GeneralPen::DepthOnColorDependence, Symm = GeneralPen::SymmetryType;
    // The destructor reads these back by position, so the order here (depth, spec, opacity,
    // radius) must match the order there.
    bool Vars[4] = {GeneralPen::AllowDepthVariation, GeneralPen::AllowSpecVariation, GeneralPen::AllowOpacityVariation,
                    GeneralPen::AllowRadiusVariation};
    float Radius = GeneralPen::PenRadius, Angle = GeneralPen::PenRotation;
    ~PenKeep() {
        GeneralPen::PenPressureType = Type, GeneralPen::SelectionMode = Sel, GeneralPen::PenOpType = Op;
        GeneralPen::DepthOnColorDependence = Dep, GeneralPen::SymmetryType = Symm;
        GeneralPen::AllowDepthVariation = Vars[0], GeneralPen::AllowSpecVariation = Vars[1];
        GeneralPen::AllowOpacityVariation = Vars[2], GeneralPen::AllowRadiusVariation = Vars[3];
        GeneralPen::PenRadius = Radius, GeneralPen::PenRotation = Angle;
        // A parameter variation still running would carry on into the next test, so the index and
        // the key are cleared. Resetting the hooks then returns the time and key sources that
        // clock::Install replaced.
        ppv_Index = -1, ppv_Key = 0;
        cPanel_Hooks::ResetAll();
    }
};

// The fixture for tests that need the interface. The tool list holds raw pointers to the tools in
// Extra, so TearDown takes them off the list while they still exist; Extra frees them later, when
// the fixture itself is destroyed. Pen is a member for the same reason of timing: its restore runs
// after TearDown.
class Panels : public shelltest::InterfaceApp {
protected:
    void TearDown() override {
        for (auto &t : Extra) {
            // Walks backwards because Del shifts the later entries down, which would make a
            // forward loop skip the one after a deletion.
            for (int i = BasicTool::Tools.Count() - 1; i >= 0; i--) {
                if (BasicTool::Tools[i] == t.get()) {
                    BasicTool::Tools.Del(i, 1);
                }
            }
        }
        BasicTool::CurrentPage = 0;
        AppOptions::NarrowLeftPanel = false;
        // Tests point EmptyDock at a DockSpace on their own stack, so the saved pointer goes back
        // even when a failed ASSERT skipped their own reset.
        DockSpace::EmptyDock = KeptDock;
        // The base class goes last, after the page, the options and the tool list are back to
        // normal.
        InterfaceApp::TearDown();
    }
    // Count tools of page 7, the page the tests look at; the first gets Modes.
    void AddTools(int Count, Enumerator *Modes = nullptr) {
        for (int i = 0; i < Count; i++) {
            Extra.push_back(std::make_unique<BarTool>());
            // The page is set before installing, so the tool is already on page 7 when it enters
            // the list. The names run from PanelBarTool0 upwards, and tests activate tools by
            // them.
            Extra.back()->Page = 7;
            BasicTool::InstallTool(Extra.back().get(), ("PanelBarTool" + std::to_string(i)).c_str());
        }
        // With a count of 0 there is no first tool to give the modes to, and Extra[0] would be out
        // of range.
        if (Count > 0) {
            Extra[0]->Modes = Modes;
        }
        BasicTool::CurrentPage = 7;
    }
    std::vector<std::unique_ptr<BarTool>> Extra;
    PenKeep Pen;
    // Read while the fixture is constructed, before a test body can replace the dock.
    DockSpace *KeptDock = DockSpace::EmptyDock;
};

// A panel container in the root, destroyed by the test.
BaseWidget &NewContainer(float Width) {
    // The root takes the container as a child, so callers end with Destroy followed by
    // DestroyDeadWidgets instead of deleting it.
    BaseWidget *c = new BaseWidget;
    c->Width = Width;
    c->Height = 400;
    PenInterface::Root->AddSubWidget(c);
    return *c;
}

// The room taken on the bar so far, which is also where the next control would start.
int BarX() { return PenInterface::GetToolsetWidth(); }

// Adds controls one after another and checks that each starts where the visible, living ones
// before it end. The blanks are 10, 7 (hidden), 9 (destroyed) and 5 wide, so the last blank starts
// at 10 and the slider after it at 10 + 5 = 15.
TEST_F(Panels, TheLayoutRuleCountsOnlyShownLiveControls) {
    ASSERT_TRUE(Start());
    PenInterface::ClearToolset();
    Widgets::DestroyDeadWidgets();
    struct Row {
        const char *Step;
        int Width;
    };
    BaseWidget *a = PenInterface::AddToolsetBlank(10);
    EXPECT_EQ(a->X, 0);
    BaseWidget *Hidden = PenInterface::AddToolsetBlank(7);
    // Hidden after it was added, so the layout has to look at the flag again when later controls
    // are placed.
    Hidden->Flags &= ~uint32_t(WidgetVisible);
    BaseWidget *Dead = PenInterface::AddToolsetBlank(9);
    // Destroy only marks the widget here; it is still among the bar's children when the next blank
    // is added, and the layout has to pass over it.
    Dead->Destroy();
    BaseWidget *b = PenInterface::AddToolsetBlank(5);
    // A slider grows to its label + 48 when that is wider than asked.
    EXPECT_EQ(b->X, 10) << "hidden and destroyed controls take no room";
    // A slider grows to its label + 48 when that is wider than asked.
    AppOptions::GetSliderState("PANELTEST_WIDE_SLIDER_LABEL", false)->State = true;
    float v = 0;
    // Asked for 10 pixels, which is less than 48 alone, so the label decides the width. With a
    // label of 120 pixels the slider would be 168 wide.
    SimpleSlider *s = PenInterface::AddToolsetSlider("PANELTEST_WIDE_SLIDER_LABEL", "", 10, &v, 0, 1);
    const int Label = GetTextWidth(TextManager::GetText("PANELTEST_WIDE_SLIDER_LABEL"));
    EXPECT_EQ(s->X, 15);
    EXPECT_EQ(s->Width, float(std::max(10, Label + 48)));
    // Label + 100 exceeds Label + 48, so this time the requested width is kept.
    SimpleSlider *Wide = PenInterface::AddToolsetSlider("PANELTEST_WIDE_SLIDER_LABEL", "", Label + 100, &v, 0, 1);
    EXPECT_EQ(Wide->Width, float(Label + 100));
    EXPECT_EQ(Wide->X, 15 + s->Width);
    EXPECT_EQ(s->VisibleScale, 100) << "a float slider shows percent";
    BaseWidget *Button = PenInterface::AddToolsetButton("PANELTEST_BUTTON", "");
    EXPECT_EQ(Button->Width, float(GetTextWidth(TextManager::GetText("PANELTEST_BUTTON")) + 12));
    EXPECT_EQ(Button->Y, 2);
    // The sum leaves out the hidden 7 and the destroyed 9: 15 for the two blanks, then both
    // sliders and the button.
    EXPECT_EQ(BarX(), int(15 + s->Width + Wide->Width + Button->Width));
}

// Takes the bar away and adds controls anyway. The calls still have to return usable widgets with
// an owner, since the callers go on to use the result.
TEST_F(Panels, WithoutABarControlsStayInTheWidgetTree) {
    ASSERT_TRUE(Start());
    BaseWidget *Bar = PenInterface::Toolset;
    PenInterface::Toolset = nullptr;
    float v = 0;
    AppOptions::GetSliderState("PANELTEST_SLIDER", false)->State = true;
    SimpleSlider *s = PenInterface::AddToolsetSlider("PANELTEST_SLIDER", "", 100, &v, 0, 1);
    BaseWidget *b = PenInterface::AddToolsetBlank(5);
    // Put back before the first ASSERT, so a failure cannot leave the interface without its bar.
    PenInterface::Toolset = Bar;
    // Owned by a hidden holder, freed with the tree (the leak check at exit holds it).
    ASSERT_NE(s->GetParentWidget(), nullptr);
    // Both controls share one holder, so leftovers gather in a single place in the tree.
    EXPECT_EQ(b->GetParentWidget(), s->GetParentWidget());
    EXPECT_FALSE(s->GetParentWidget()->IsVisible());
    EXPECT_EQ(PenInterface::GetToolsetWidth(), BarX());
}

// Checks both states of one flipper. Collapsed, the bar gets a one-letter frame, and requests for
// the slider return a shared widget that is in no tree, so callers can still set fields on the
// result. Expanded, the flipper adds its separator and the slider would follow it.
TEST_F(Panels, ACollapsedFlipperGivesOneLetterAndTheStandBySlider) {
    ASSERT_TRUE(Start());
    PenInterface::ClearToolset();
    Widgets::DestroyDeadWidgets();
    // Set before the flipper is added, because the state is looked up while the bar is being
    // built.
    AppOptions::GetSliderState("PANELTEST_SLIDER", false)->State = false;
    PenInterface::AddToolsetFlipper("PANELTEST_SLIDER");
    ASSERT_EQ(PenInterface::Toolset->SubWidgets.Count(), 1);
    FrameWidget *Letter = dynamic_cast<FrameWidget *>(PenInterface::Toolset->SubWidgets[0]);
    ASSERT_NE(Letter, nullptr);
    EXPECT_EQ(std::string(Letter->Text.cpchar()), std::string(TextManager::GetText("PANELTEST_SLIDER")).substr(0, 1));
    float v = 0;
    SimpleSlider *s = PenInterface::AddToolsetSlider("PANELTEST_SLIDER", "", 100, &v, 0, 1);
    SimpleSlider *t = PenInterface::AddToolsetSlider("PANELTEST_SLIDER", "", 100, &v, 0, 1);
    // The same pointer both times: the stand-by slider is reused, not created afresh for each
    // request.
    EXPECT_EQ(s, t);
    EXPECT_EQ(s->GetParentWidget(), nullptr);
    // Writing a field as a tool's bar code would shows that the returned pointer can be used
    // although nothing displays the slider.
    s->VisibleScale = 7;
    EXPECT_EQ(PenInterface::Toolset->SubWidgets.Count(), 1) << "nothing shows the stand-by slider";
    EXPECT_NE(PenInterface::AddToolsetSlider11("PANELTEST_SLIDER", "", 1, &v, 0, 1), s) << "one per form";
    // Expanded: spacer, line, spacer, then the slider.
    AppOptions::GetSliderState("PANELTEST_SLIDER", false)->State = true;
    // The letter has to be gone before counting again, otherwise the three separator widgets would
    // be counted together with it.
    PenInterface::ClearToolset();
    Widgets::DestroyDeadWidgets();
    PenInterface::AddToolsetFlipper("PANELTEST_SLIDER");
    EXPECT_EQ(PenInterface::Toolset->SubWidgets.Count(), 3);
    // The spacers and the line take 8 pixels together, and no slider has been added yet.
    EXPECT_EQ(BarX(), 8);
}

// Presses the letter of a collapsed slider and holds the button for two frames. The bar and the
// panel must each be rebuilt once, and the slider that appears under the cursor must not take the
// same press as a drag.
TEST_F(Panels, AClickOnTheLetterRebuildsOnceAndStopsThere) {
    ASSERT_TRUE(Start(640, 480));
    AddTools(1);
    // AddTools leaves page 7 current, so both the page and the tool are moved to page 0 before
    // activation.
    BasicTool::CurrentPage = 0;
    Extra[0]->Page = 0;
    AppOptions::GetSliderState("PANELTEST_SLIDER", false)->State = false;
    BasicTool::ActivateTool("PanelBarTool0");
    App->Steps(2);
    ASSERT_TRUE(Extra[0]->On);
    BaseWidget *Letter = PenInterface::Toolset->SubWidgets.Count() > 0 ? PenInterface::Toolset->SubWidgets[0] : nullptr;
    ASSERT_NE(Letter, nullptr);
    // Taken after the first build has settled, so the checks below measure just what the click
    // causes.
    const int Bars = Extra[0]->Bars, Built = Extra[0]->Panels;
    const float Before = Extra[0]->Value;
    // Two pixels in from the left edge, which is inside even a narrow letter.
    App->MouseDown(int(Letter->ScreenX + 2), int(Letter->ScreenY + Letter->Height / 2));
    App->Steps(2);
    App->MouseUp(int(Letter->ScreenX + 2), 0);
    App->Steps(2);
    EXPECT_EQ(Extra[0]->Bars, Bars + 1);
    EXPECT_EQ(Extra[0]->Panels, Built + 1);
    EXPECT_TRUE(AppOptions::GetSliderState("PANELTEST_SLIDER", false)->State);
    // A new slider that caught the held button would have moved Value away from 0.25.
    EXPECT_EQ(Extra[0]->Value, Before) << "the press does not reach the new slider";
}

// Covers three sources of the left panel's width: the narrow option, the widest sub-mode caption
// and a lone tool with nothing to choose from. The return value is the number of tools counted,
// and the width itself goes to LeftToolsetWidth.
TEST_F(Panels, LeftPanelWidth) {
    ASSERT_TRUE(Start(640, 480));
    DockSpace::EmptyDock = nullptr;
    AppOptions::NarrowLeftPanel = true;
    EXPECT_EQ(PenInterface::CalcLeftToolsetWidth(), 0);
    EXPECT_EQ(PenInterface::LeftToolsetWidth, MinTW);
    AppOptions::NarrowLeftPanel = false;

    Enumerator Modes;
    Modes.Add("PANELTEST_MODE", 0);
    // A leading * marks a group title. The star is not part of the text that is looked up, as the
    // measurement of Head below shows.
    Modes.Add("*PANELTEST_A_MUCH_LONGER_GROUP_TITLE", 1);
    Modes.Add("PANELTEST_M", 2);
    AddTools(1, &Modes);
    EXPECT_EQ(PenInterface::CalcLeftToolsetWidth(), 1);
    const int Item = GetTextWidth(TextManager::GetText("PANELTEST_MODE")) + 4;
    const int Head = GetTextWidth(TextManager::GetText("PANELTEST_A_MUCH_LONGER_GROUP_TITLE")) + 10;
    // The widest of 32, the item and the title, plus 6. If the item measured 90 and the title 150,
    // the panel would be 156 wide.
    EXPECT_EQ(PenInterface::LeftToolsetWidth, std::max({32, Item, Head}) + 6);
    // Takes the modes away without adding a tool, so the count stays 1 while the width drops to 0.
    Extra[0]->Modes = nullptr;
    EXPECT_EQ(PenInterface::CalcLeftToolsetWidth(), 1);
    EXPECT_EQ(PenInterface::LeftToolsetWidth, 0) << "one tool, no sub-modes: no panel";
}

TEST_F(Panels, ManyToolsOnAShortScreenTakeTwoColumns) {
    // 500 - 30 = 470 pixels for 12 + 5 icons: 27 each, too small for one column.
    ASSERT_TRUE(Start(640, 500));
    DockSpace::EmptyDock = nullptr;
    AddTools(12);
    // The arithmetic above depends on this height, so a different viewport stops the test here
    // instead of failing further down.
    ASSERT_EQ(IRS->GetViewPort().h, 500);
    EXPECT_EQ(PenInterface::CalcLeftToolsetWidth(), 12);
    EXPECT_EQ(NCol, 2);
    EXPECT_EQ(IconSize, 32);
    EXPECT_EQ(dlw, 0);
    // Two columns of 32-pixel icons with no extra width (dlw is 0).
    EXPECT_EQ(PenInterface::LeftToolsetWidth, 64);
}

// Builds the panel in a container 64 pixels wide and finds the icons among its children. They fill
// row by row: icon 5, for example, is in the right column (5 % 2 = 1, so X is 32) of the third row
// (5 / 2 = 2, so 64 below the first).
TEST_F(Panels, ToolsPanelIconsAlternateInTwoColumnsUnderTheSwatches) {
    ASSERT_TRUE(Start(640, 500));
    DockSpace::EmptyDock = nullptr;
    AddTools(12);
    BaseWidget &Container = NewContainer(64);
    PenInterface::CreateToolsPanel(&Container);
    EXPECT_EQ(PenInterface::ChWidgets[1].Count(), 4) << "swatches with 32-pixel buttons";
    std::vector<DrawTexRect *> Icons;
    for (int i = 0; i < Container.SubWidgets.Count(); i++) {
        DrawTexRect *d = dynamic_cast<DrawTexRect *>(Container.SubWidgets[i]);
        // Other textured rectangles may share the container, so the icons are told apart by a name
        // that starts with $.
        if (d != nullptr && d->Name.cpchar()[0] == '$') {
            Icons.push_back(d);
        }
    }
    ASSERT_EQ(Icons.size(), 12u);
    for (size_t k = 0; k < Icons.size(); k++) {
        EXPECT_EQ(Icons[k]->X, float((k % 2) * 32)) << k;
        EXPECT_EQ(Icons[k]->Y, Icons[0]->Y + float((k / 2) * 32)) << k;
    }
    // The first row starts 102 pixels down, below the swatches.
    EXPECT_EQ(Icons[0]->Y, float(32 + 2 + 64 + 4));
    Container.Destroy();
    Widgets::DestroyDeadWidgets();
}

// One group title and 20 items make 21 rows when the group is open and one when it is closed. The
// row height is the available height divided by the rows, held between 14 and 18, and the title's
// height is read as a sample of it.
TEST_F(Panels, SubModeRowsStayBetween14And18AsGroupsClose) {
    ASSERT_TRUE(Start(640, 480));
    Enumerator Modes;
    Modes.Add("*PANELTEST_GROUP", 0);
    for (int i = 0; i < 20; i++) {
        // The title uses value 0, so the items take 1 to 20.
        Modes.Add(("PANELTEST_ITEM" + std::to_string(i)).c_str(), unsigned(i + 1));
    }
    AddTools(1, &Modes);
    DockSpace Dock;
    struct Case {
        int Avail;
        bool Open;
        int RowHeight;
    } Cases[] = {
        {21 * 16, true, 16},  // 21 rows share the room
        {21 * 10, true, 14},  // too tight: never below 14
        {21 * 30, true, 18},  // roomy: never above 18
        {21 * 16, false, 18}, // the closed group leaves one row
    };
    for (const Case &c : Cases) {
        // The panel keeps 62 pixels for other things, so they are added here to leave exactly
        // Avail for the rows. In the first case the dock is 336 + 62 = 398 high, and 336 / 21
        // gives 16.
        Dock.Height = float(c.Avail + 62);
        DockSpace::EmptyDock = &Dock;
        // The open state is stored under the name with its star, unlike the translated caption.
        AppOptions::GetSliderState("*PANELTEST_GROUP", true)->State = c.Open;
        BaseWidget &Container = NewContainer(200);
        PenInterface::CreateToolsPanel(&Container);
        PanelWidget *Head = nullptr;
        int Items = 0;
        for (int i = 0; i < Container.SubWidgets.Count(); i++) {
            BaseWidget *w = Container.SubWidgets[i];
            if (std::string(w->Name.cpchar()) == "*PANELTEST_GROUP") {
                Head = dynamic_cast<PanelWidget *>(w);
            }
            // rfind with position 0 can match just at the start, so this adds 1 for names with
            // that prefix and 0 for others.
            Items += std::string(w->Name.cpchar()).rfind("$[Page7]", 0) == 0;
        }
        ASSERT_NE(Head, nullptr);
        EXPECT_EQ(Head->Height, float(c.RowHeight)) << c.Avail << " " << c.Open;
        EXPECT_EQ(Items, c.Open ? 20 : 0);
        EXPECT_EQ(PenInterface::ChWidgets[1].Count(), 0) << "no swatches over a sub-mode list";
        Container.Destroy();
        // Frees this case's panel before the next one is built with another height.
        Widgets::DestroyDeadWidgets();
    }
    DockSpace::EmptyDock = nullptr;
}

// Adds a frame of its own to channel row 1, then disables and enables the row. Afterwards it tears
// the interface down and checks that the row has dropped its pointers instead of following them to
// freed widgets.
TEST_F(Panels, ChannelRowsDimTheirWidgetsAndForgetThemWithTheInterface) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(PenInterface::ChWidgets[1].Count(), 4) << "the page's swatches";
    BaseWidget *Left = PenInterface::Root->Find("LeftToolsPanel", false);
    ASSERT_NE(Left, nullptr);
    FrameWidget *w = new FrameWidget;
    w->Color = 0xFF336699u;
    Left->AddSubWidget(w);
    PenInterface::ChWidgets[1].Add(w);
    PenInterface::EnableChannelInterface(1, false);
    // Just the alpha byte changes, from FF to 40, and the colour bits 336699 stay. That is why
    // enabling the row can bring the colour back by setting alpha to FF again.
    EXPECT_EQ(w->Color, 0x40336699u);
    EXPECT_EQ(w->TextColor, 0xFF999999u);
    EXPECT_EQ(w->Flags & WidgetEnabled, 0u);
    PenInterface::EnableChannelInterface(1, true);
    EXPECT_EQ(w->Color, 0xFF336699u);
    EXPECT_EQ(w->TextColor, 0xFFFFFFFFu);
    // The application goes first and the remaining widgets after it, which leaves the row as the
    // one place that could still refer to the frame.
    App.reset();
    Widgets::RemoveAll();
    // The widget is gone with the interface (a bare root may come back before the next
    // build); the row must not reach it.
    PenInterface::Root = new BaseWidget;
    PenInterface::EnableChannelInterface(1, false);
    // The call on the new root emptied the row, so the swatches' entries are gone as well as the
    // test's own.
    EXPECT_EQ(PenInterface::ChWidgets[1].Count(), 0);
    delete PenInterface::Root;
    PenInterface::Root = nullptr;
}

// The live widgets of the tree named ID.
int LiveNamed(const char *ID) {
    DynArray<BaseWidget *> All;
    Widgets::CreateWidgetsList(PenInterface::Root, All);
    int n = 0;
    for (int i = 0; i < All.Count(); i++) {
        // The null test has to come first in this chain. Destroyed widgets stay listed until they
        // are swept, so they are left out of the count explicitly.
        n += All[i] != nullptr && !All[i]->IsDead() && std::string(All[i]->Name.cpchar()) == ID;
    }
    return n;
}

// Follows a page's parameter window through its life: its size from the dock, its replacement by a
// second request, the reuse or rebuilding of its content, and its removal along with those of
// other pages.
TEST_F(Panels, TheParameterWindowOfAPage) {
    ASSERT_TRUE(Start(640, 480));
    AddTools(1);
    BasicTool::ActivateTool("PanelBarTool0");
    App->Steps(2);
    BarTool &Tool = *Extra[0];
    // A filler dock sets the height.
    DockSpace Dock;
    Dock.Height = 300;
    DockSpace::EmptyDock = &Dock;
    BaseWidget *w = PenInterface::AddToolClassPanel("ADD_PARAMS", &Tool);
    ASSERT_NE(w, nullptr);
    // 300 - 20 = 280 is the outer height, so the padding is added back to the window's own height
    // before comparing.
    EXPECT_EQ(w->Height + w->PadTop + w->PadBottom, 280) << "the dock's height - 20, inside the frame's padding";
    DockSpace::EmptyDock = nullptr;
    // Asking again for the same page must not leave two windows, so the name is counted among
    // living widgets below.
    w = PenInterface::AddToolClassPanel("ADD_PARAMS", &Tool);
    EXPECT_EQ(std::string(w->Name.cpchar()), "TOOL_PARAM7");
    EXPECT_EQ(w->Width, 210);
    ASSERT_EQ(w->SubWidgets.Count(), 1);
    EXPECT_EQ(LiveNamed("TOOL_PARAM7"), 1) << "one window per page";
    // A plain frame keeps the content; a resize rebuilds it; a new sub-mode empties it.
    App->Steps(2);
    BaseWidget *Content = w->SubWidgets[0];
    ASSERT_GT(Content->SubWidgets.Count(), 0);
    BaseWidget *First = Content->SubWidgets[0];
    App->Steps(2);
    // The same pointer as before shows that the content was left alone; a rebuild would have
    // created new children.
    EXPECT_EQ(Content->SubWidgets.Count() > 0 ? Content->SubWidgets[0] : nullptr, First);
    // From 210 to 250, so the content should follow to 250 - 3 = 247.
    w->Width += 40;
    App->Steps(2);
    EXPECT_EQ(Content->Width, w->Width - 3);
    // The frame compares the active sub-mode with the one the content was built for, and this
    // change is what makes it discard the content.
    Tool.Mode = 1;
    App->Steps(2);
    EXPECT_EQ(w->SubWidgets.Count(), 0) << "the content died with the old sub-mode";
    // Every page's window goes, pages up to 9 too.
    BasicTool::CurrentPage = 9;
    // The window's number comes from CurrentPage, not from the tool, whose own page is still 7.
    PenInterface::AddToolClassPanel("ADD_PARAMS", &Tool);
    BasicTool::CurrentPage = 7;
    EXPECT_EQ(LiveNamed("TOOL_PARAM9"), 1);
    PenInterface::DestroyToolParam();
    EXPECT_EQ(LiveNamed("TOOL_PARAM9"), 0);
    EXPECT_EQ(LiveNamed("TOOL_PARAM7"), 0);
    // Deactivated while the tool still exists, since the fixture frees it later.
    BasicTool::ActivateTool(nullptr);
}

// ProcessDeltas carries values both ways. When the pattern differs from the last one seen, the
// pattern's values are loaded into the Delta globals; when it is the same one and a global has
// changed, the value is written to the pattern and its texels are adjusted.
TEST_F(Panels, MaterialCorrectionsComeFromANewPatternAndGoBackToIt) {
    ASSERT_TRUE(Start());
    TexturePattern a, b;
    for (TexturePattern *p : {&a, &b}) {
        p->Width = p->Height = 2;
        p->Texels = new uint32_t[4]{0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};
    }
    a.FileName.Assign("a.png");
    b.FileName.Assign("b.png");
    a.Saturation = 0.5f;
    // Forgets the pattern seen last, which may come from an earlier test.
    TP_DeltaHash = -1;
    ProcessDeltas(nullptr);
    ProcessDeltas(&a);
    EXPECT_EQ(DeltaS, 0.5f) << "a new pattern starts from its own values";
    EXPECT_EQ(a.AdjustedTexels, nullptr) << "nothing changed, nothing adjusted";
    // Stands for the user moving the slider while pattern a stays selected.
    DeltaS = 0.25f;
    ProcessDeltas(&a);
    EXPECT_EQ(a.Saturation, 0.25f);
    EXPECT_NE(a.AdjustedTexels, nullptr);
    ProcessDeltas(&b);
    // Pattern b still has its own saturation of 1, so the 0.25 set for a must not spill over to
    // it.
    EXPECT_EQ(DeltaS, 1.0f);
    EXPECT_EQ(b.Saturation, 1.0f);
    TP_DeltaHash = -1;
    // The neutral values, put back because these globals outlive the test.
    DeltaH = 0, DeltaS = 1, DeltaV = 1, DeltaB = 0, DeltaC = 0, DeltaG = 1;
}

// Runs the same saturation change with DistortMode 0 and 1. The two texel sets differ, so
// comparing with a reference built from one of them shows which set the adjustment was made from.
TEST_F(Panels, MaterialCorrectionsReachTheWarpedCopyUnlessAWarpRuns) {
    ASSERT_TRUE(Start());
    const uint32_t Plain[4] = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};
    const uint32_t Warped[4] = {0xFFC00000u, 0xFF00C000u, 0xFF0000C0u, 0xFF808080u};
    // Each row: the warp mode, and whether the adjusted texels come from the warped copy.
    for (const auto &[Mode, FromWarped] : {std::pair{0, true}, {1, false}}) {
        TexturePattern p;
        p.Width = p.Height = 2;
        p.FileName.Assign("w.png");
        p.Texels = new uint32_t[4];
        p.WarpedTexels = new uint32_t[4];
        std::copy(Plain, Plain + 4, p.Texels);
        std::copy(Warped, Warped + 4, p.WarpedTexels);
        GeneralPen::DistortMode = Mode;
        TP_DeltaHash = -1;
        // The first call only loads the new pattern's values. Had DeltaS been changed before it,
        // that value would have been overwritten.
        ProcessDeltas(&p);
        DeltaS = 0.25f;
        ProcessDeltas(&p);
        ASSERT_NE(p.AdjustedTexels, nullptr) << Mode;
        TexturePattern Ref;
        Ref.Width = Ref.Height = 2;
        Ref.Saturation = 0.25f;
        // Applies the same correction directly to the expected source, which avoids writing
        // computed colours into the test.
        Ref.ApplyHSLBC(FromWarped ? Warped : Plain, false);
        ASSERT_NE(Ref.AdjustedTexels, nullptr);
        EXPECT_TRUE(std::equal(Ref.AdjustedTexels, Ref.AdjustedTexels + 4, p.AdjustedTexels)) << Mode;
        DeltaS = 1;
    }
    GeneralPen::DistortMode = 0;
    TP_DeltaHash = -1;
}

// Globals, so that the hook's lambda below needs no captures.
int g_Answer = 0, g_Boxes = 0;

// Without face pairs an operation on a layer opens a question box. Answer 1 activates the symmetry
// tool and answer 2 leaves it off, and the operation itself returns false in both cases.
TEST_F(Panels, SymmetryOperationsWithoutFacePairsAskToSetThemUp) {
    ASSERT_TRUE(Start());
    ASSERT_EQ(TopoSymmTool::Order1.Count(), 0);
    g_Boxes = 0;
    // Runs in the box's modal loop, where writing a result ends the box without a user. The final
    // count of 2 for two questions shows that one frame was enough for each.
    MessageBoxHooks::OnModalFrame = [](BaseWidget *) {
        g_Boxes++;
        *MessageBoxHooks::Result() = g_Answer;
    };
    EXPECT_FALSE(PenInterface::OperateSymm(0, 1));
    EXPECT_EQ(g_Boxes, 0) << "the base layer is left alone";
    struct {
        int Answer;
        bool Activated;
    } Rows[] = {{2, false}, {1, true}};
    for (const auto &r : Rows) {
        // Starts each row with no active tool, so IsActive reflects this row's answer and not the
        // previous one.
        BasicTool::ActivateTool(nullptr);
        g_Answer = r.Answer;
        EXPECT_FALSE(PenInterface::OperateSymm(5, 1));
        BasicTool *Symm = BasicTool::GetTool("TopoSymmTool");
        ASSERT_NE(Symm, nullptr);
        EXPECT_EQ(Symm->IsActive(), r.Activated) << r.Answer;
    }
    EXPECT_EQ(g_Boxes, 2);
    // Removed so that a box opened by later code is not answered with this test's leftovers.
    MessageBoxHooks::OnModalFrame = nullptr;
    BasicTool::ActivateTool(nullptr);
}

// Goes through the 16 values of the dependence setting and compares the captions of the sliders
// built for each. Value 0 gives none, 12 gives the height scale, and 14 gives the cavity scale
// followed by the cavity radius.
TEST_F(Panels, TheDependenceSliderFollowsTheValue) {
    ASSERT_TRUE(Start());
    const char *Want[16] = {nullptr,          "AVERAGE_COLOR",  "AVERAGE_COLOR",  "AVERAGE_COLOR",
                            "AVERAGE_COLOR",  "AVERAGE_COLOR",  "AVERAGE_COLOR",  "AVERAGE_COLOR",
                            "AVERAGE_COLOR",  "COLOR_DISTANCE", "COLOR_DISTANCE", "AVERAGE_COLOR",
                            "HEIGHT_SCALE",   "HEIGHT_SCALE",   "CAVITY_SCALE",   "CAVITY_SCALE"};
    for (int v = 0; v < 16; v++) {
        // Empties the panel for each value, otherwise sliders from the previous round would be
        // counted again.
        PenInterface::TopMenuPanel->DestroySubWidgets();
        Widgets::DestroyDeadWidgets();
        GeneralPen::DepthOnColorDependence = v;
        PenInterface::AddToolsetDependencyParams();
        std::vector<std::string> Sliders;
        int Boxes = 0;
        for (int i = 0; i < PenInterface::TopMenuPanel->SubWidgets.Count(); i++) {
            BaseWidget *w = PenInterface::TopMenuPanel->SubWidgets[i];
            if (SimpleSlider *s = dynamic_cast<SimpleSlider *>(w)) {
                Sliders.push_back(s->Caption.cpchar());
            }
            if (ComboBox *c = dynamic_cast<ComboBox *>(w)) {
                Boxes++;
                if (Boxes == 1) {
                    EXPECT_EQ(c->GetElmCount(), 16);
                    // Comparing addresses shows that the list edits the pen's setting itself and
                    // not a copy.
                    EXPECT_EQ(c->Value, &GeneralPen::DepthOnColorDependence);
                }
            }
        }
        std::vector<std::string> Expect;
        if (Want[v] != nullptr) {
            // The sliders carry translated captions, so the expected IDs go through the same
            // lookup.
            Expect.push_back(TextManager::GetText(Want[v]));
        }
        // The scene has no per-texel store: the mesh is painted per vertex.
        if (v >= 14) {
            Expect.push_back(TextManager::GetText("CAVITY_RADIUS"));
        }
        EXPECT_EQ(Sliders, Expect) << v;
        EXPECT_EQ(Boxes, 2);
    }
}

// The click handler stores the wanted operation in PenOpType and returns; the switch is made by
// the next frame. Code that calls ActivateTool therefore still sees the old tool until a step has
// run.
TEST_F(Panels, AToolIconClickOnlyRecordsTheWishTheNextFrameSwitches) {
    ASSERT_TRUE(Start(640, 480));
    ActivateTool();
    const int Wanted = 1;
    ASSERT_NE(BasicTool::GetIconicTool(0, Wanted), nullptr);
    BasicTool *Was = BasicTool::ActiveTool();
    PenInterface::ActivateTool(Wanted);
    EXPECT_EQ(GeneralPen::PenOpType, Wanted);
    EXPECT_EQ(BasicTool::ActiveTool(), Was) << "no switch before the frame";
    App->Step();
    EXPECT_EQ(BasicTool::ActiveTool(), BasicTool::GetIconicTool(0, Wanted));
    // Returns to tool 0 and runs the frame that carries it out.
    PenInterface::ActivateTool(0);
    App->Step();
}

// Rows is indexed by the menu item: items 9 to 13 choose selection modes 1 to 5 with pressure type
// 0, and the others choose a pressure type with mode 0. PenOperationItem does the reverse, so each
// item must come back as itself.
TEST(PenOperations, SetSelModeAndItsReverse) {
    PenKeep Keep;
    struct Row {
        int Type, Sel;
        bool Depth, SpecOp, Radius;
    } Rows[15] = {
        {0, 0, true, false, true},  {1, 0, true, true, false},  {7, 0, true, true, true},
        {8, 0, true, true, true},   {2, 0, true, true, true},   {3, 0, true, true, true},
        {4, 0, false, false, false}, {5, 0, false, false, false}, {6, 0, false, false, false},
        {0, 1, false, false, false}, {0, 2, false, false, false}, {0, 3, false, false, false},
        {0, 4, false, false, false}, {0, 5, false, false, false}, {9, 0, false, false, false},
    };
    for (int i = 0; i < 15; i++) {
        // A leftover point, so that clearing the selection can be seen. Items 9 to 13 drop it and
        // the rest keep it.
        GeneralPen::SelPoints.Add(OneSelPoint{});
        EXPECT_FALSE(PenInterface::SetSelMode(i));
        const Row &r = Rows[i];
        EXPECT_EQ(GeneralPen::PenPressureType, r.Type) << i;
        EXPECT_EQ(GeneralPen::SelectionMode, r.Sel) << i;
        EXPECT_EQ(GeneralPen::AllowDepthVariation, r.Depth) << i;
        EXPECT_EQ(GeneralPen::AllowSpecVariation, r.SpecOp) << i;
        EXPECT_EQ(GeneralPen::AllowOpacityVariation, r.SpecOp) << i;
        EXPECT_EQ(GeneralPen::AllowRadiusVariation, r.Radius) << i;
        EXPECT_EQ(GeneralPen::SelPoints.Count() == 0, i >= 9 && i <= 13) << i;
        EXPECT_EQ(PenOperationItem(), i) << "the opener shows the chosen item";
        GeneralPen::SelPoints.Free();
    }
    // Every pressure type with a stale selection mode: the mode is reset.
    const int Items[10] = {0, 1, 4, 5, 6, 7, 8, 2, 3, 14};
    for (int t = 1; t < 10; t++) {
        GeneralPen::PenPressureType = t;
        // Left over from an earlier choice. With a pressure type other than 0 the mode has no
        // meaning, so the lookup clears it.
        GeneralPen::SelectionMode = 3;
        EXPECT_EQ(PenOperationItem(), Items[t]) << t;
        EXPECT_EQ(GeneralPen::SelectionMode, 0);
    }
    GeneralPen::PenPressureType = 0;
    for (int m = 0; m <= 5; m++) {
        GeneralPen::SelectionMode = m;
        // With pressure type 0 the selection mode decides: mode 3 gives item 11, and mode 0 gives
        // item 0.
        EXPECT_EQ(PenOperationItem(), m == 0 ? 0 : m + 8) << m;
    }
    EXPECT_FALSE(PenInterface::SetSelMode(15));
}

namespace clock {
// Milliseconds as the variation code sees them. Time moves just when Run advances it, so results
// do not depend on the speed of the machine.
int Now = 0;
// Indexed by virtual key code; entry 1 is the left mouse button.
bool Keys[256] = {};
bool Ctrl = false, Alt = false, Shift = false;
// Starts a test with no key down and the time at 1000. The caller should hold a PenKeep, whose
// destructor removes these hooks again.
void Install() {
    Now = 1000;
    std::fill(std::begin(Keys), std::end(Keys), false);
    Ctrl = Alt = Shift = false;
    cPanel_Hooks::NowMs = [] { return Now; };
    // The range test keeps a code outside the table from reading past it; such a key counts as
    // released.
    cPanel_Hooks::KeyDown = [](int c) { return c >= 0 && c < 256 && Keys[c]; };
    cPanel_Hooks::Ctrl = [] { return Ctrl; };
    cPanel_Hooks::Alt = [] { return Alt; };
    cPanel_Hooks::Shift = [] { return Shift; };
    // The first measure after this is from now.
    ppv_Index = -1;
    PenInterface::ProcessParamVariation();
}
// Frames of Step ms for Total ms.
void Run(int Total, int Step = 10) {
    // Advances the clock before each call, so a call measures exactly Step. When Step equals Total
    // there is a single long frame.
    for (int t = 0; t < Total; t += Step) {
        Now += Step;
        PenInterface::ProcessParamVariation();
    }
}
} // namespace clock

// The radius changes by a factor of e squared per second, so 3 seconds give exp(6), about 403.
// Index 5 grows and index 4 shrinks: 0.5 becomes about 201.7, and 201.7 goes back to about 0.5.
// The other two cases run into the limits.
TEST(ParamVariation, RadiusIsMultiplicativeAndBounded) {
    PenKeep Keep;
    struct Case {
        float From;
        int Index, Ms;
        float Want;
    } Cases[] = {
        {0.5f, 5, 3000, 0.5f * std::exp(6.0f)}, // about 201.7
        {5.0f, 5, 3000, MaxVarRadius},          // would be 2017
        {201.7f, 4, 3000, 201.7f * std::exp(-6.0f)},
        {1.0f, 4, 6000, MinVarRadius},
    };
    for (const Case &c : Cases) {
        clock::Install();
        // The mouse button counts as held, because a variation started without a widget stops once
        // it is up.
        clock::Keys[1] = true;
        GeneralPen::PenRadius = c.From;
        PenInterface::VarParam(0, c.Index);
        clock::Run(c.Ms);
        // The tolerance is one thousandth of the expected value, since the results range over
        // several orders of magnitude.
        EXPECT_NEAR(GeneralPen::PenRadius, c.Want, c.Want * 1e-3f) << c.From << " " << c.Index;
    }
}

TEST(ParamVariation, RotationStaysWithinATurn) {
    PenKeep Keep;
    for (int Index : {2, 3}) {
        // The long steps stand for a program that stalled between frames. A single frame can then
        // cover more than a turn, so the angle has to be wrapped however far it went.
        for (int Step : {10, 5000, 100000}) {
            clock::Install();
            clock::Keys[1] = true;
            // Close to zero, so a turn in the falling direction crosses zero early in the run.
            GeneralPen::PenRotation = 0.1f;
            PenInterface::VarParam(0, Index);
            for (int f = 0; f < 50; f++) {
                clock::Run(Step, Step);
                ASSERT_GE(GeneralPen::PenRotation, 0.0f) << Index << " " << Step;
                ASSERT_LE(GeneralPen::PenRotation, 6.2831853f) << Index << " " << Step;
            }
        }
    }
}

// A variation started with the mouse lasts while the button is down, and one started by a hotkey
// lasts while the key is down and the modifiers stay as they were. In both cases the frame that
// notices the end must leave the radius alone.
TEST(ParamVariation, MouseStopsOnReleaseHotkeyOnAModifierChange) {
    PenKeep Keep;
    clock::Install();
    clock::Keys[1] = true;
    GeneralPen::PenRadius = 1;
    PenInterface::VarParam(0, 5);
    clock::Run(100);
    const float Held = GeneralPen::PenRadius;
    EXPECT_GT(Held, 1.0f);
    clock::Keys[1] = false;
    clock::Run(10);
    EXPECT_EQ(ppv_Index, -1) << "the first frame after the release stops it";
    EXPECT_EQ(GeneralPen::PenRadius, Held);

    clock::Install();
    TextWidget Line;
    Line.HotKey = 221;
    clock::Keys[221] = true;
    // The first argument carries the menu line's address as an integer. Its HotKey, 221, becomes
    // the key that is watched; an argument of 0 means the mouse button.
    PenInterface::VarParam(intptr_t(&Line), 5);
    EXPECT_EQ(ppv_Key, 221);
    clock::Run(100);
    const float ByKey = GeneralPen::PenRadius;
    // Install does not touch the radius, so the hotkey run continues from Held.
    EXPECT_GT(ByKey, Held);
    // Key 221 stays down, so the change of Shift alone has to stop the variation.
    clock::Shift = true;
    clock::Run(10);
    EXPECT_EQ(ppv_Index, -1);
    EXPECT_EQ(ppv_Key, 0);
    EXPECT_EQ(GeneralPen::PenRadius, ByKey);
}

TEST(Symmetry, SelectSymmetryLines) {
    PenKeep Keep;
    // Saved here because PenKeep does not cover the centre.
    const comms::cVec3 Centre = GeneralPen::SymmCenter;
    const struct {
        int t, Type;
    } Rows[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {5, -1}};
    for (const auto &r : Rows) {
        EXPECT_FALSE(PenInterface::SelectSymmetry(r.t));
        EXPECT_EQ(GeneralPen::SymmetryType, r.Type);
    }
    GeneralPen::SymmCenter = comms::cVec3(1, 2, 3);
    PenInterface::SelectSymmetry(4);
    EXPECT_EQ(GeneralPen::SymmetryType, -1) << "the reset keeps the type";
    EXPECT_EQ(GeneralPen::SymmCenter.x, 0);
    GeneralPen::SymmCenter = Centre;
}

} // namespace

namespace {

// Adds up the three colour bytes and ignores alpha, giving 0 to 765. The order of red and blue
// makes no difference to the sum.
int Brightness(uint32_t p) { return int(p & 0xFF) + int((p >> 8) & 0xFF) + int((p >> 16) & 0xFF); }

// Same setup as Panels under another suite name, which lets the tests that read pixels be selected
// separately.
class PanelPictures : public Panels {};

// Frames and icons are collected in child order, so equal positions belong to the same tool.
// Visibility is checked on the widgets and brightness on the screen, before and after a click on
// the second icon.
TEST_F(PanelPictures, TheCurrentToolsFrameMovesOneFrameAfterAClick) {
    ASSERT_TRUE(Start(1024, 768));
    PenInterface::ActivateTool(0);
    // Parks the cursor away from the left panel, so that hovering does not alter the pixels being
    // compared.
    App->MouseMove(900, 700);
    App->Steps(3);
    BaseWidget *Left = PenInterface::Root->Find("LeftToolsPanel", false);
    ASSERT_NE(Left, nullptr);
    std::vector<BaseWidget *> Frames, Icons;
    for (int i = 0; i < Left->SubWidgets.Count(); i++) {
        BaseWidget *w = Left->SubWidgets[i];
        // The highlight frames have no distinguishing name used here, so they are picked out by
        // their half-transparent white.
        if (dynamic_cast<FrameWidget *>(w) != nullptr && w->Color == 0x80FFFFFFu) {
            Frames.push_back(w);
        }
        if (dynamic_cast<DrawTexRect *>(w) != nullptr && w->Name.cpchar()[0] == '$') {
            Icons.push_back(w);
        }
    }
    ASSERT_GE(Frames.size(), 2u);
    ASSERT_EQ(Icons.size(), Frames.size());
    // The icon's disc leaves the cell's corners to the frame.
    auto Corner = [&](const BaseWidget *f) { return Brightness(App->Pixel(int(f->ScreenX) + 2, int(f->ScreenY) + 2)); };
    ASSERT_TRUE(App->Shoot());
    EXPECT_TRUE(Frames[0]->IsVisible());
    EXPECT_FALSE(Frames[1]->IsVisible());
    const int On = Corner(Frames[0]), Off = Corner(Frames[1]);
    // 60 out of a possible 765 is a clear difference, well above small variations in shading.
    EXPECT_GT(On, Off + 60) << "the current tool's frame shows";
    const BaseWidget *Next = Icons[1];
    App->Click(int(Next->ScreenX + Next->Width / 2), int(Next->ScreenY + Next->Height / 2));
    App->Step();
    EXPECT_EQ(GeneralPen::PenOpType, 1);
    App->MouseMove(900, 700);
    App->Steps(2);
    ASSERT_TRUE(App->Shoot());
    EXPECT_FALSE(Frames[0]->IsVisible());
    EXPECT_TRUE(Frames[1]->IsVisible());
    EXPECT_GT(Corner(Frames[1]), Corner(Frames[0]) + 60) << "the frame moved to the new tool";
    PenInterface::ActivateTool(0);
    App->Step();
}

// The background fills the screen around the viewport's rectangle in the panel colour and
// leaves the viewport itself as it was.
TEST_F(PanelPictures, TheToolsBackgroundFillsAroundTheViewportOnly) {
    // Photographs the same points with the background hidden and then shown. Points inside the
    // viewport must not change, while the band at the bottom must take on the panel colour.
    ASSERT_TRUE(Start(1024, 768));
    App->MouseMove(900, 700);
    App->Steps(3);
    BaseWidget *Box = nullptr;
    FrameWidget *Frame = nullptr;
    for (int i = 0; i < PenInterface::Root->SubWidgets.Count(); i++) {
        BaseWidget *b = PenInterface::Root->SubWidgets[i];
        // The background is recognised by its shape: a widget with a single frame child, 10 pixels
        // wider than the 1024-pixel screen and starting one pixel above the menu's lower edge.
        if (b->SubWidgets.Count() == 1) {
            auto *f = dynamic_cast<FrameWidget *>(b->SubWidgets[0]);
            if (f != nullptr && f->Width == 1034 && f->ScreenY == float(PenInterface::MenuHeight - 1)) {
                Box = b, Frame = f;
            }
        }
    }
    ASSERT_NE(Frame, nullptr) << "the background is made with the interface";
    EXPECT_EQ(Frame->ScreenX, -1);
    EXPECT_EQ(Frame->Height, 768 - PenInterface::MenuHeight - 13);
    // Callbacks run on behalf of the current widget, so the frame is made current for the call and
    // popped right after it.
    Frame->PushCurrentWidget();
    EXPECT_FALSE(Frame->CallCallbacks(WM_RightDown)) << "a right click reaches the scene";
    BaseWidget::PopCurrentWidget();
    const int Bottom = int(Frame->ScreenY + Frame->Height);
    const std::vector<std::pair<int, int>> Inside = {{512, 400}, {300, 200}, {700, Bottom - 20}};
    auto Take = [&](std::vector<uint32_t> &Out) {
        ASSERT_TRUE(App->Shoot());
        Out.clear();
        for (auto [x, y] : Inside) {
            Out.push_back(App->Pixel(x, y));
        }
        // Added after the inside points, which is why the checks below read the band's pixel with
        // back().
        Out.push_back(App->Pixel(512, 766));
    };
    std::vector<uint32_t> Without, With;
    Box->Flags &= ~WidgetVisible;
    App->Steps(2);
    Take(Without);
    Box->Flags |= WidgetVisible;
    App->Steps(2);
    Take(With);
    for (size_t i = 0; i < Inside.size(); i++) {
        EXPECT_EQ(With[i], Without[i]) << "the viewport shows through at " << Inside[i].first << ", " << Inside[i].second;
    }
    const uint32_t c = PenInterface::Color;
    // The panel colour and the screen pixels hold red and blue in opposite places, so the two
    // bytes are swapped and alpha is set to full. For example, 0x336699 becomes 0xFF996633.
    const uint32_t Panel = 0xFF000000u | ((c >> 16) & 0xFFu) | (c & 0xFF00u) | ((c & 0xFFu) << 16);
    // Without this check the band could already have the panel colour and the next one would pass
    // for no reason.
    EXPECT_NE(Without.back(), Panel) << "nothing else fills the band";
    EXPECT_EQ(With.back(), Panel) << "the band below the viewport";
}

TEST_F(PanelPictures, ACollapsedSliderShowsTheBarsControlsAtTheirEdges) {
    ASSERT_TRUE(Start(1024, 768));
    AddTools(1);
    Extra[0]->Page = 0;
    BasicTool::CurrentPage = 0;
    AppOptions::GetSliderState("PANELTEST_SLIDER", false)->State = false;
    BasicTool::ActivateTool("PanelBarTool0");
    App->MouseMove(900, 700);
    App->Steps(3);
    // The collapsed slider itself adds nothing to the bar, so two children remain and the button
    // starts right where the letter ends.
    ASSERT_EQ(PenInterface::Toolset->SubWidgets.Count(), 2) << "the letter and the button";
    const BaseWidget *Letter = PenInterface::Toolset->SubWidgets[0];
    const BaseWidget *Button = PenInterface::Toolset->SubWidgets[1];
    EXPECT_EQ(Button->X, Letter->Width);
    ASSERT_TRUE(App->Shoot());
    // Past the last control the bar is empty; each control differs from that somewhere.
    const int y = int(Letter->ScreenY + Letter->Height / 2);
    const int End = int(Button->ScreenX + Button->Width);
    // Sampled 40 pixels beyond the last control as the colour of the bare bar.
    const uint32_t Empty = App->Pixel(End + 40, y);
    for (const BaseWidget *w : {Letter, Button}) {
        int Differ = 0;
        // Scans the whole rectangle of the control, since most of its pixels may match the bar and
        // one differing pixel is enough.
        for (int x = int(w->ScreenX); x < int(w->ScreenX + w->Width); x++) {
            for (int yy = int(w->ScreenY); yy < int(w->ScreenY + w->Height); yy++) {
                Differ += pelmtest::PixelsDiffer(App->Pixel(x, yy), Empty) ? 1 : 0;
            }
        }
        EXPECT_GT(Differ, 0) << w->X;
    }
    AppOptions::GetSliderState("PANELTEST_SLIDER", false)->State = true;
}

} // namespace

// Builds the tools panel for four combinations of page, object and surface mode. The smoothing box
// must appear just for the voxel page with an object in surface mode; the box beside it,
// $IgnoreBF, is expected in all four rows and gives the position to measure from.
TEST_F(Panels, TheSmoothBackFacesBoxOnlyForAVoxelObjectInSurfaceMode) {
    ASSERT_TRUE(Start());
    // The page ID is a plain member, so the rows can change it without installing another tool.
    struct VoxelPageTool : BarTool {
        const char *GetPageID() override { return Page; }
        const char *Page = "Voxels";
    } Tool;
    BasicTool::InstallTool(&Tool, "PanelVoxelPageTool");
    BasicTool::ActivateTool("PanelVoxelPageTool");
    VolumeObject Obj;
    VolumeObject *Kept = CurVObj;
    struct Row {
        const char *Page;
        bool Object, Surface, Shown;
    } Rows[] = {
        {"Voxels", true, true, true},
        {"Voxels", true, false, false},
        {"Voxels", false, false, false},
        {"Paint", true, true, false},
    };
    for (const Row &r : Rows) {
        Tool.Page = r.Page;
        Obj.SurfaceMode = r.Surface;
        CurVObj = r.Object ? &Obj : nullptr;
        BaseWidget &Container = NewContainer(40);
        PenInterface::CreateToolsPanel(&Container);
        ASSERT_NE(PenInterface::PenopPalette, nullptr);
        TextWidget *Ignore = nullptr, *Smooth = nullptr;
        for (int i = 0; i < PenInterface::PenopPalette->SubWidgets.Count(); i++) {
            auto *t = dynamic_cast<TextWidget *>(PenInterface::PenopPalette->SubWidgets[i]);
            if (t != nullptr && t->Name == "$IgnoreBF") {
                Ignore = t;
            } else if (t != nullptr && t->Name == "$SmoothBF") {
                Smooth = t;
            }
        }
        ASSERT_NE(Ignore, nullptr);
        EXPECT_EQ(Smooth != nullptr, r.Shown) << r.Page << r.Object << r.Surface;
        if (Smooth != nullptr) {
            EXPECT_EQ(Smooth->CheckValue, &SurfaceModificator::SmoothBackFaces);
            // The box sits to the right of its neighbour with 8 pixels between them: a border of 4
            // and a neighbour of 90 would put it at 102.
            EXPECT_EQ(Smooth->X, float(PenInterface::texborder + Ignore->GetRealWidth() + 8));
            EXPECT_EQ(Smooth->Y, Ignore->Y);
        }
        Container.Destroy();
        Widgets::DestroyDeadWidgets();
    }
    // Obj is about to go out of scope, so the global pointer is restored first.
    CurVObj = Kept;
    BasicTool::ActivateTool(nullptr);
    // Tool lives on the stack, so the list must drop its address before the test returns. It is
    // deactivated above, while it is still listed.
    for (int i = BasicTool::Tools.Count() - 1; i >= 0; i--) {
        if (BasicTool::Tools[i] == &Tool) {
            BasicTool::Tools.Del(i, 1);
        }
    }
}

int g_Draws = 0;
// A plain function with a global counter, in the form panels::Call takes here. It counts how often
// the window's draw callback runs.
bool CountDraw() {
    g_Draws++;
    return false;
}

// AutoShift2 looks at the time of the last left click. After a click 1000 ms ago the window is
// drawn once and centred on the cursor; after one 50 ms ago it keeps its place and is not drawn.
TEST_F(Panels, CursorPlacementsCentreAWindowOrKeepItAfterAQuickSecondClick) {
    ASSERT_TRUE(Start());
    AutoShift3(nullptr);
    AutoShift2(nullptr);
    App->MouseMove(300, 200);
    App->Step();
    POINT c{0, 0};
    // The expected position is computed from what this call reports, the same cursor source the
    // panels use, and not from the numbers given to MouseMove.
    ASSERT_NE(GetCursorPos2(&c), 0);
    struct Row {
        bool QuickClick, Centred;
    } Rows[] = {{false, true}, {true, false}};
    for (const Row &r : Rows) {
        BaseWidget *w = new BaseWidget;
        w->Width = 100;
        w->Height = 60;
        // Both the current and the remembered position are set, so a window that stays put can be
        // told from one that moved.
        w->X = w->PopupX = 10;
        w->Y = w->PopupY = 20;
        g_Draws = 0;
        w->AddCallback(WM_Draw, panels::Call(&CountDraw), false);
        PenInterface::Root->AddSubWidget(w);
        Widgets::LastLMBTime = WidgetTimeMs() - (r.QuickClick ? 50 : 1000);
        AutoShift2(w);
        EXPECT_TRUE(w->IsVisible());
        if (r.Centred) {
            EXPECT_EQ(g_Draws, 1) << "one draw where it was remembered";
            EXPECT_EQ(w->PopupMode, 1);
            // Half of the 100 by 60 window is taken off the cursor position. With the cursor at
            // 300, 200 it would land at 250, 170.
            EXPECT_EQ(w->PopupX, float(c.x) - 50);
            EXPECT_EQ(w->PopupY, float(c.y) - 30);
            EXPECT_EQ(w->ScreenX, w->PopupX);
        } else {
            EXPECT_EQ(g_Draws, 0);
            EXPECT_EQ(w->PopupX, 10.0f) << "stays where it was";
        }
        w->Destroy();
        Widgets::DestroyDeadWidgets();
    }
}

// The header functions take y by reference and move it past the line they add, so headers stack
// when called in turn. In the small interface they return null and leave y alone, so callers must
// allow for a null result.
TEST_F(Panels, HeaderLinesAdvanceAndSkipTheSmallInterface) {
    ASSERT_TRUE(Start());
    const bool Small = AppOptions::SmallInterface;
    int y = 30;
    AppOptions::SmallInterface = true;
    EXPECT_EQ(PenInterface::AddHeader(y, "PEN_SHAPE"), nullptr);
    EXPECT_EQ(y, 30);
    AppOptions::SmallInterface = false;
    BaseWidget *h = PenInterface::AddLHeader(12, y, "PEN_SHAPE");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->GetParentWidget(), PenInterface::Root);
    EXPECT_EQ(h->X, 12.0f);
    EXPECT_EQ(h->Y, 30.0f);
    EXPECT_EQ(h->Width, float(PenInterface::width));
    // y now points just below the first header, and the next header is expected to start there.
    EXPECT_EQ(y, 30 + int(h->Height));
    BaseWidget *g = PenInterface::AddHeader(y, "PEN_SHAPE");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->X, 0.0f);
    EXPECT_EQ(g->Y, h->Y + h->Height);
    AppOptions::SmallInterface = Small;
    h->Destroy();
    g->Destroy();
    // The text menu's button: a centred icon and the menu, both inside one frame of the column.
    ASSERT_NE(PenInterface::ToolPanel, nullptr);
    // Emptied and swept first, which also frees the two headers destroyed above.
    PenInterface::ToolPanel->DestroySubWidgets();
    Widgets::DestroyDeadWidgets();
    TextMenu *Menu = PenInterface::AddTextMenu(3, "PEN_SHAPE");
    ASSERT_NE(Menu, nullptr);
    BaseWidget *Frame = Menu->GetParentWidget();
    ASSERT_NE(Frame, nullptr);
    EXPECT_EQ(Frame->GetParentWidget(), PenInterface::ToolPanel);
    auto *Icon = dynamic_cast<DrawTexRect *>(Frame->SubWidgets[0]);
    ASSERT_NE(Icon, nullptr);
    EXPECT_EQ(Icon->Width, Icon->Height);
    // Half a pixel is allowed because the centre of an odd width falls between two pixels.
    EXPECT_NEAR(Icon->X + Icon->Width / 2, Frame->Width / 2, 0.5f);
    PenInterface::ToolPanel->DestroySubWidgets();
    Widgets::DestroyDeadWidgets();
}

// These are globals because the hook lambdas capture nothing, and the start pick must outlive the
// call, as the hook hands out its address.
SurfacePick g_StartPick{};
int g_Action = 0;

// During a pen adjustment ProcessRChange replaces the last pick with the one stored when the drag
// began. The codes tried are both ends of the range and their outer neighbours: 16 and 22 take the
// stored pick, 15 and 23 do not.
TEST_F(Panels, APenTweakKeepsThePickWhereTheDragStarted) {
    ASSERT_TRUE(Start());
    const auto KeptAction = UiKeyHooks::NaviAction;
    const auto KeptPick = cPanel_Hooks::TweakStartPick;
    UiKeyHooks::NaviAction = [] { return g_Action; };
    cPanel_Hooks::TweakStartPick = []() -> const SurfacePick * { return &g_StartPick; };
    g_StartPick.Point = comms::cVec3(1, 2, 3);
    g_StartPick.Face = 7;
    // The action codes 16 to 22 are the pen adjustments.
    for (const auto &[Action, Kept] : {std::pair{15, false}, {16, true}, {22, true}, {23, false}}) {
        g_Action = Action;
        CPMS->LastPick = SurfacePick{};
        // Face 99 marks the pick as untouched, while the stored one has 7, so the face number
        // alone shows whether it was replaced.
        CPMS->LastPick.Face = 99;
        PenInterface::ProcessRChange();
        EXPECT_EQ(CPMS->LastPick.Face, Kept ? 7 : 99) << Action;
    }
    // The last row, code 23, left the face at 99, so that value must still be there after an
    // adjustment with nothing stored.
    cPanel_Hooks::TweakStartPick = []() -> const SurfacePick * { return nullptr; };
    g_Action = 16;
    PenInterface::ProcessRChange();
    EXPECT_EQ(CPMS->LastPick.Face, 99) << "no stored pick changes nothing";
    UiKeyHooks::NaviAction = KeptAction;
    cPanel_Hooks::TweakStartPick = KeptPick;
}

// Adds the two sample controls to an empty bar and checks that the list ends up last and is tied
// to the caller's variable.
TEST_F(Panels, TheSampleExtensionsCheckBoxAndListGoOnTheBar) {
    ASSERT_TRUE(Start());
    PenInterface::ClearToolset();
    Widgets::DestroyDeadWidgets();
    bool Flag = false;
    int32_t Index = 2;
    const char *const Lines[] = {"A", "B", "C"};
    const int Before = PenInterface::Toolset->SubWidgets.Count();
    AddSampleToolsetChecker(&Flag, "CheckBox", "CheckBox_HINT");
    AddSampleToolsetDropList("Droplist_HINT", 120, &Index, Lines, 3);
    const int After = PenInterface::Toolset->SubWidgets.Count();
    // At least two, because a control may add more than one widget to the bar.
    ASSERT_GE(After, Before + 2) << "the check box, then the list";
    auto *c = dynamic_cast<ComboBox *>(PenInterface::Toolset->SubWidgets[After - 1]);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetElmCount(), 3);
    EXPECT_EQ(c->Value, &Index);
    // The list starts on the entry that Index already holds, so building it does not reset the
    // caller's choice.
    EXPECT_EQ(c->Selected, 2);
    EXPECT_EQ(c->Width, 120);
}
