// Property panels laid out from reflected test objects, their bindings and fingerprints,
// without a window (layouts that depend on text widths are in the screen tests).
#include "app/ui/PropertyPanels.h"

#include "app/reflection/Enumerator.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ComboBox.h"
#include "app/ui/DragMetadata.h"
#include "app/ui/FolderRoot.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/SimpleSlider.h"
#include "app/ui/TextManager.h"
#include "app/ui/TextMenu.h"

#include "tests/app/ui/EnglishTexts.h"
#include "tests/app/ui/PanelTestObjects.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace {

using namespace paneltest;

// Builds property panels from small reflected sample objects and checks the widgets, positions,
// bindings and fingerprints that result. A test hands its sample to CreateControlWithBaseClass
// under the fixture's parent widget and then reads the live children back. The fixture puts a
// recorder in place of the panels' Bind hook before a panel is built, so a test can look bindings
// up by widget, message code and PanelCall. A test that needs to see bindings being called sets
// g_Run. The parent widget, the recorded bindings and g_Run are shared state, which SetUp renews
// before each test.
PANEL_SAMPLE(Weighted, Code(this, "213"); Member<_float>(this, &F[0], "a"); Member<_float>(this, &F[1], "b");
             Member<_float>(this, &F[2], "c"); Member<_int>(this, &I, "after"););
// A lone digit is just the number of columns; with no weight digits in front of it, each column
// counts 1.
PANEL_SAMPLE(Equal, Code(this, "3"); Member<_float>(this, &F[0], "a"); Member<_float>(this, &F[1], "b");
             Member<_float>(this, &F[2], "c"););
// The order matters: the test finds the widgets of member n at 2n and 2n + 1.
PANEL_SAMPLE(Marks, Member<_str>(this, &S[0], "!Shown"); Member<_str>(this, &S[1], "^Locked"); Member<_int>(this, &I, "$Typed"););
// The number after "::" joins ModeA and ModeB in radio group 2. Other has no number and is
// expected in group 0, on its own.
PANEL_SAMPLE(Radio, Member<_bool>(this, &B[0], "ModeA::2"); Member<_bool>(this, &B[1], "ModeB::2");
             Member<_bool>(this, &B[2], "Other"););
// The "~" before Stop is expected to come out as a separator line above that command. The float
// between the commands goes into the menu too, but the test lists commands and separators only.
PANEL_SAMPLE(OpenMenu, Code(this, "@MENU TOOLS"); Command("Run"); Member<_float>(this, &F[0], "x"); Command("~Stop"););
PANEL_SAMPLE(ClosedMenu, Code(this, "@MENU TOOLS"); Command("Run"); Code(this, "@ENDMENU"); Member<_float>(this, &F[0], "x"););
// The member class the panel shows as a float slider.
class CtrlFSlider : public ValueMemberType<float> {
public:
    PELM_CLASS_BASICS(CtrlFSlider)
};

// Kept at file scope because the member is given its address. The slider test reads the 10 back as
// MaxValue and the 100 as VisibleScale.
CtrlFSliderParams g_SliderRange{0, 10, 0, 100, 1};
// Passing a mask with a string member turns it into a file field, with bindings to find, drop and
// clear a file, where a plain string is just shown or typed.
char g_Mask[] = "*.png";

// One member of every kind, and the widgets the panel made for each.
class Kinds : public Sample {
public:
    PELM_CLASS_BASICS(Kinds)
    void RegisterMembers() override {
        // Members are added only while the class storage is empty, so a repeated call does not
        // register them twice. The two enumerator entries are added behind the same guard, which
        // keeps the combo box at the 2 entries the test expects.
        if (GetClassStorage()->Members.Count() != 0) {
            return;
        }
        Enumerator *Modes = ENUM.Get("panel_test_modes");
        Modes->Add("Fast", 0);
        Modes->Add("2x", 1);
        Member<_TextureID>(this, &Texture, "Tex");
        Member<_color>(this, &Colour, "Col");
        Member<_index>(this, &I, "Mode", Modes);
        // An enumerator without entries: the panel is expected to make no widget and use no height
        // for it.
        Member<_index>(this, &Other, "Nothing", ENUM.Get("panel_test_empty"));
        Member<CtrlFSlider>(this, &F[0], "Slide", &g_SliderRange);
        Member<_bool>(this, &B[0], "Visible");
        // The owner is told the whole view including "::DeleteElm", so that is the key in Made.
        Command("Remove::DeleteElm");
        Member<_str>(this, &S[0], "Picture", g_Mask);
        // The "%" here and the "#" below are marks. They are cut off before OnCreateControl is
        // called, so the keys in Made are "Scale" and "Quiet".
        Member<_float>(this, &F[1], "%Scale");
        // Other also backs "Nothing", which gets no widget, so no two controls edit the same
        // value.
        Member<_int>(this, &Other, "#Quiet");
    }
    // Widgets are kept in the order they were made, which lets the test pick one by index, such as
    // the clear button at [2]. The pointers are borrowed from the widget tree and must not be used
    // after it is emptied.
    void OnCreateControl(const char *MemberName, BaseWidget *Control) override {
        Made[MemberName].push_back(Control);
    }
    int Texture = -1;
    uint32_t Colour = 0;
    int Other = 0;
    std::map<std::string, std::vector<BaseWidget *>> Made;
};

// Holds a plain value and a list, so that a test can change the content alone or the set of
// elements.
PANEL_SAMPLE(Listing, Member<_float>(this, &F[0], "Size"); Member<ClassArray<_str>>(this, &List, "List"););

// A sample whose members can be dragged and take drops, and that sees every control made.
class Draggable : public Sample {
public:
    PELM_CLASS_BASICS(Draggable)
    void RegisterMembers() override {
        if (GetClassStorage()->Members.Count() == 0) {
            Member<_int>(this, &I, "Count");
        }
    }
    // Called once per control, not per member, so a member with a label and a field is noted
    // twice.
    void OnCreateControl(const char *MemberName, BaseWidget *) override { Created.push_back(MemberName); }
    bool CanBeDragged(const char *) override { return true; }
    bool CanAcceptDrag(const char *) override { return true; }
    // Level 2 at 16 pixels per level gives the indent of 32 checked below.
    int GetElementLevel(const char *) override { return 2; }
    std::vector<std::string> Created;
};

class PropertyPanels : public ::testing::Test {
protected:
    void SetUp() override {
        // The recorder has to be in place before Panel runs, because the bindings are made while
        // the controls are created.
        PropertyPanelHooks::Bind = Record;
        g_Bound.clear();
        // Drops the function of an earlier test, whose lambda refers to local variables that no
        // longer exist.
        g_Run = nullptr;
        Parent = new BaseWidget;
        Widgets::AddActiveWidget(Parent);
    }
    void TearDown() override {
        PropertyPanelHooks::Bind = SavedBind;
        Widgets::RemoveAll();
        GlobalProcessWidgets();
    }
    // The panel of Object at x = 0, Width wide; answers the height used.
    float Panel(BaseClass *Object, float Width) {
        // The rectangle is passed with height 0 and changed in place by the call, so r.h
        // afterwards is the height the panel took.
        Rct r{0, 0, Width, 0};
        CreateControlWithBaseClass(Parent, r, "", nullptr, Object, nullptr, nullptr);
        return r.h;
    }

    pelmtest::EnglishTexts Texts;
    BaseWidget *Parent = nullptr;
    // Initialised when the fixture is constructed, which is before SetUp replaces the hook, so it
    // holds the real one.
    decltype(PropertyPanelHooks::Bind) SavedBind = PropertyPanelHooks::Bind;
};

TEST_F(PropertyPanels, NumberedDelimitersShareARowByWeight) {
    struct Row {
        BaseClass *Object;
        float Width;
        std::vector<float> LabelsX;
        const char *Why;
    };
    Weighted w;
    Equal e;
    // The last digit is the number of columns and the digits before it are weights read from right
    // to left. "213" means 3 columns weighing 1, 2 and, with no digit left, 1. At 400 wide one
    // part is 400 / 4 = 100, so the columns are 100, 200 and 100 wide and start at 0, 100 and 300.
    const Row Rows[] = {
        {&w, 400, {0, 100, 300}, "213: weights 1, 2 and a missing digit counting 1"},
        {&e, 300, {0, 100, 200}, "3: three equal parts"},
    };
    for (const Row &r : Rows) {
        // A fresh parent for each row, so that Live(Parent) holds only the widgets of the sample
        // under test. Panel reads Parent, so it must be replaced before the call.
        Widgets::RemoveAll();
        Parent = new BaseWidget;
        Widgets::AddActiveWidget(Parent);
        const float h = Panel(r.Object, r.Width);
        std::vector<float> Xs;
        for (BaseWidget *c : Live(Parent)) {
            // Keeps the labels of the first row: the value fields are FrameWidgets, and the member
            // that follows the row has a larger Y.
            if (c->Y == 0 && dynamic_cast<FrameWidget *>(c) == nullptr) {
                Xs.push_back(c->X);
            }
        }
        EXPECT_EQ(Xs, r.LabelsX) << r.Why;
        // A member after the row starts below it.
        if (r.Object == &w) {
            // The shared row takes 20 and the member after it another 20. The last live child is
            // that member's field, so its Y shows that it begins below the row.
            EXPECT_EQ(h, 40) << r.Why;
            EXPECT_EQ(Live(Parent).back()->Y, 21) << r.Why;
        } else {
            EXPECT_EQ(h, 20) << r.Why;
        }
    }
}

TEST_F(PropertyPanels, MarksHideTheLabelOrTheEditing) {
    struct Row {
        int Member;
        bool LabelText, Editable;
        const char *Why;
    };
    const Row Rows[] = {
        {0, false, false, "\"!\": no label, read-only text"},
        {1, true, false, "\"^\": label, read-only text"},
        {2, false, true, "\"$\": no label, editable field"},
    };
    Marks o;
    Panel(&o, 300);
    std::vector<BaseWidget *> w = Live(Parent);
    // A hidden label is still created, only with empty text, so three members give six widgets.
    ASSERT_EQ(w.size(), 6u);
    for (const Row &r : Rows) {
        auto *Label = dynamic_cast<TextWidget *>(w[size_t(2 * r.Member)]);
        BaseWidget *Value = w[size_t(2 * r.Member + 1)];
        ASSERT_NE(Label, nullptr) << r.Why;
        EXPECT_EQ(Label->Text.Length() != 0, r.LabelText) << r.Why;
        // An editable value is a FrameWidget that takes a left press. A read-only one is another
        // kind of widget without that binding, but it too has the draw binding that supplies its
        // text.
        EXPECT_EQ(dynamic_cast<FrameWidget *>(Value) != nullptr, r.Editable) << r.Why;
        EXPECT_EQ(Has(Value, WM_LeftDown, PanelCall::TypeMessage), r.Editable) << r.Why;
        EXPECT_TRUE(Has(Value, WM_Draw, PanelCall::AssignBtMessage)) << r.Why;
    }
    // The binding gets the view without its marks.
    const std::vector<Bound> Typed = BoundTo(w[5], WM_LeftDown);
    ASSERT_EQ(Typed.size(), 1u);
    EXPECT_STREQ(reinterpret_cast<const char *>(Typed[0].Args[4]), "Typed");
    // The object is cast to BaseClass first because that is the pointer the panel was given; a
    // derived object and its base need not share an address.
    EXPECT_EQ(Typed[0].Args[0], reinterpret_cast<intptr_t>(static_cast<BaseClass *>(&o)));
}

TEST_F(PropertyPanels, ARadioPairClearsItsPartner) {
    Radio o;
    // Starts with A checked, so that clearing it is visible when B is pressed.
    o.B[0] = true;
    Panel(&o, 300);
    std::vector<BaseWidget *> w = Live(Parent);
    // A bool needs one widget only: the text itself holds the pointer to the value and its radio
    // group.
    ASSERT_EQ(w.size(), 3u);
    const int Groups[] = {2, 2, 0};
    for (size_t i = 0; i < 3; i++) {
        auto *t = dynamic_cast<TextWidget *>(w[i]);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->RadioGroup, Groups[i]) << i;
        EXPECT_EQ(t->CheckValue, &o.B[i]) << i;
    }
    int Notified = 0;
    g_Run = [&](const Bound &b) {
        Notified += b.Call == PanelCall::OnChange ? 1 : 0;
        // The owner is told after the toggling.
        EXPECT_TRUE(o.B[1]);
        return true;
    };
    // Runs the bound callbacks directly, without an input event or a frame.
    w[1]->CallCallbacks(WM_LeftDown);
    EXPECT_FALSE(o.B[0]) << "checking B clears A";
    EXPECT_TRUE(o.B[1]);
    // One press gives one notice, although two values changed; clearing the partner is not
    // reported separately.
    EXPECT_EQ(Notified, 1);
}

TEST_F(PropertyPanels, MenuBlocksGatherTheirMembers) {
    struct Row {
        BaseClass *Object;
        std::vector<std::string> Lines; // "-" a separator
        float Height;
        const char *Why;
    };
    OpenMenu Open;
    ClosedMenu Closed;
    // The heights tell where the float went. 18 is the menu's head alone, with everything inside
    // the menu; 38 is the head plus a row of 20 for the member after "@ENDMENU".
    const Row Rows[] = {
        {&Open, {"Run", "-", "Stop"}, 18, "without \"@ENDMENU\" every remaining member goes into the menu"},
        {&Closed, {"Run"}, 38, "the member after \"@ENDMENU\" gets its own row"},
    };
    for (const Row &r : Rows) {
        Widgets::RemoveAll();
        Parent = new BaseWidget;
        Widgets::AddActiveWidget(Parent);
        EXPECT_EQ(Panel(r.Object, 300), r.Height) << r.Why;
        auto *Head = dynamic_cast<TextWidget *>(Live(Parent)[0]);
        ASSERT_NE(Head, nullptr) << r.Why;
        EXPECT_STREQ(Head->Text.cpchar(), "TOOLS") << r.Why;
        TextMenu *Menu = nullptr;
        // The menu hangs below its head, not below the panel's parent. The loop keeps the first
        // TextMenu it meets.
        for (BaseWidget *c : Live(Head)) {
            Menu = Menu != nullptr ? Menu : dynamic_cast<TextMenu *>(c);
        }
        ASSERT_NE(Menu, nullptr) << r.Why;
        EXPECT_EQ(Menu->Placement, 1) << r.Why;
        EXPECT_FALSE(Menu->OpenOnClick) << r.Why;
        std::vector<std::string> Lines;
        for (BaseWidget *c : Live(Menu->Frame)) {
            auto *t = dynamic_cast<TextWidget *>(c);
            // A command is recognised by its CallFunction binding, and a separator by being an
            // empty text less than 10 high. Other lines, such as the float's, are passed over.
            if (t != nullptr && Has(t, WM_LeftDown, PanelCall::CallFunction)) {
                Lines.push_back(t->Text.cpchar());
            } else if (t != nullptr && t->Text.Length() == 0 && c->Height < 10) {
                Lines.push_back("-");
            }
        }
        EXPECT_EQ(Lines, r.Lines) << r.Why;
    }
}

TEST_F(PropertyPanels, TheLayoutFingerprintFollowsMembersNotValues) {
    Listing o;
    o.List.Add(new _str("one"));
    struct Row {
        std::function<void()> Change;
        bool LayoutChanges, ContentChanges;
        const char *Why;
    };
    // The rows run in order on the same object and their changes add up: the list has one element
    // until the third row makes it two.
    const Row Rows[] = {
        {[] {}, false, false, "nothing changed"},
        {[&] { o.F[0] = 2.5f; }, false, true, "a value is content, not layout"},
        {[&] { o.List.Add(new _str("two")); }, true, true, "an element more"},
        {[&] {
             // The list has two elements before and after, so a fingerprint built from the count
             // alone would miss this change.
             o.List.DelElement(0);
             o.List.Add(new _str("one"));
         },
         true, true, "an element re-created elsewhere"},
    };
    for (const Row &r : Rows) {
        // Taken right before the change, so that each row is compared with the state the previous
        // row left and not with the start.
        const int Layout = GetClassHW(&o, &o), Layout2 = GetClassHW2(&o, &o), Content = GetClassHash(&o);
        r.Change();
        EXPECT_EQ(GetClassHW(&o, &o) != Layout, r.LayoutChanges) << r.Why;
        EXPECT_EQ(GetClassHW2(&o, &o) != Layout2, r.LayoutChanges) << r.Why;
        EXPECT_EQ(GetClassHash(&o) != Content, r.ContentChanges) << r.Why;
    }
    EXPECT_EQ(GetClassHW(nullptr, nullptr), 0);
}

TEST_F(PropertyPanels, OwnersIndentSeeAndDragEveryControl) {
    Draggable o;
    Panel(&o, 300);
    std::vector<BaseWidget *> w = Live(Parent);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(o.Created, (std::vector<std::string>{"Count", "Count"}));
    EXPECT_EQ(w[0]->X, 32) << "indented 16 pixels per level";
    // The label moves right by 32, but the field's right edge stays where it was; the indent is
    // taken from the width.
    EXPECT_EQ(w[1]->X + w[1]->Width, 301) << "and narrower by as much";
    for (BaseWidget *c : w) {
        auto *m = dynamic_cast<DragMetadata *>(c->DragData);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->Owner, &o);
        EXPECT_STREQ(m->View, "Count");
        // Label and field both carry the three drag bindings, so a drag may start or end on either
        // of them.
        EXPECT_TRUE(Has(c, WN_DragStarted, PanelCall::OnStartDrag));
        EXPECT_TRUE(Has(c, WN_DragEnded, PanelCall::OnEndDrag));
        EXPECT_TRUE(Has(c, WN_Dropped, PanelCall::OnAcceptDrag));
    }
}

TEST_F(PropertyPanels, EveryKindOfValueGetsItsWidgetsAndBindings) {
    struct Want {
        unsigned Code;
        PanelCall Call;
    };
    struct Row {
        const char *View; // as the owner is told, without its marks
        size_t Widgets;
        std::vector<Want> Bindings;
    };
    const Row Rows[] = {
        {"Tex", 3, {{WM_Draw, PanelCall::AssignTexName}, {WM_LeftDown, PanelCall::SelectTexture},
                    {WM_LeftDown, PanelCall::CancelTexture}}},
        {"Col", 2, {{WM_Draw, PanelCall::AssignBtColor}, {WM_LeftDown, PanelCall::SelectColor}}},
        {"Mode", 2, {{WN_ValueChanged, PanelCall::OnChange}}},
        {"Nothing", 0, {}},
        {"Slide", 1, {{WN_ValueChanged, PanelCall::OnChange}}},
        {"Visible", 1, {{WM_Draw, PanelCall::OnBoolPaint}, {WM_LeftDown, PanelCall::OnBoolClick}}},
        {"Remove::DeleteElm", 1, {{WM_Draw, PanelCall::MouseOver}, {WM_LeftDown, PanelCall::CallFunction}}},
        {"Picture", 3, {{WM_Draw, PanelCall::AssignBtMessage}, {WM_LeftDown, PanelCall::FindFile},
                        {WN_FileDropped, PanelCall::DropFile}, {WM_LeftDown, PanelCall::ClearStr}}},
        {"Scale", 2, {{WM_Draw, PanelCall::AssignFloatBtMessage}, {WM_LeftDown, PanelCall::TypeFloatMessage}}},
        {"Quiet", 2, {{WM_Draw, PanelCall::AssignBtMessage}, {WM_LeftDown, PanelCall::TypeMessage}}},
    };
    int Painted = 0;
    // Set before the panel is built, because the painting it counts happens during the building.
    g_Run = [&](const Bound &b) {
        Painted += b.Call == PanelCall::OnBoolPaint ? 1 : 0;
        return false;
    };
    Kinds o;
    Panel(&o, 300);
    EXPECT_EQ(Painted, 1) << "the icon is painted once before the first frame";
    for (const Row &r : Rows) {
        // Looking up "Nothing" adds an empty list to the map, which gives the expected 0 widgets.
        const std::vector<BaseWidget *> &w = o.Made[r.View];
        EXPECT_EQ(w.size(), r.Widgets) << r.View;
        // A binding may sit on any of the member's widgets, and further bindings are not reported;
        // the table lists what must be there, not everything that is.
        for (const Want &b : r.Bindings) {
            bool Found = false;
            for (BaseWidget *c : w) {
                Found = Found || Has(c, b.Code, b.Call);
            }
            EXPECT_TRUE(Found) << r.View << " code " << b.Code << " call " << int(b.Call);
        }
    }
    // The details a binding does not show.
    auto *Combo = dynamic_cast<ComboBox *>(o.Made["Mode"].back());
    ASSERT_NE(Combo, nullptr);
    EXPECT_EQ(Combo->GetElmCount(), 2);
    EXPECT_EQ(Combo->Value, &o.I);
    auto *Slider = dynamic_cast<SimpleSlider *>(o.Made["Slide"][0]);
    ASSERT_NE(Slider, nullptr);
    EXPECT_EQ(Slider->FloatValue, &o.F[0]);
    EXPECT_EQ(Slider->MaxValue, 10);
    EXPECT_EQ(Slider->VisibleScale, 100);
    EXPECT_TRUE(Slider->Reciprocal);
    // The sum has no part for "Nothing", which stands between the combo box and the slider, so a
    // member without widgets leaves no gap.
    EXPECT_EQ(Slider->Y, o.Made["Col"][0]->Y + 18 + 20 - 2) << "below the colour and the combo rows";
    BaseWidget *Clear = o.Made["Tex"][2];
    EXPECT_STREQ(Clear->Hint.cpchar(), TextManager::GetText("CLEAR_TEXTURE_HINT"));
    EXPECT_EQ(o.Made["Quiet"][1]->Hint.Length(), 0) << "\"#\" gives no hint";
    EXPECT_STREQ(o.Made["Scale"][1]->Hint.cpchar(), TextManager::GetText("Scale_HINT")) << "the hint key keeps no \"%\"";
    BaseWidget *Picture = o.Made["Picture"][1];
    // The right-click panel is already there as a child of the field once the property panel is
    // built; no click is needed to find it.
    BaseWidget *Panel = Picture->Find("PROPPANEL", false);
    ASSERT_NE(Panel, nullptr) << "the file field's right-click panel";
    std::vector<PanelCall> Lines;
    for (BaseWidget *l : Live(Panel)) {
        for (const Bound &b : BoundTo(l, WM_LeftDown)) {
            Lines.push_back(b.Call);
        }
    }
    // The order counts as well: opening the file comes before opening its folder.
    EXPECT_EQ(Lines, (std::vector<PanelCall>{PanelCall::OpenFile, PanelCall::OpenFolder}));
    EXPECT_EQ(o.Made["Picture"][2]->X, Picture->X + Picture->Width) << "the clear button follows the field";
}

TEST_F(PropertyPanels, NothingIsMadeWithoutAClass) {
    Rct r{0, 0, 300, 18};
    CreateControlWithBaseClass(Parent, r, "x", nullptr, nullptr, nullptr, nullptr);
    // The height of 18 passed in is overwritten with 0, so a caller that stacks panels adds
    // nothing for a missing object.
    EXPECT_EQ(r.h, 0);
    EXPECT_EQ(Parent->SubWidgets.Count(), 0);
}

TEST_F(PropertyPanels, AFolderTreeShowsAClosedFolderByNameOnly) {
    namespace fs = std::filesystem;
    pelmtest::TempDir Dir;
    fs::create_directories(Dir.File("tree/inner/deeper"));
    ObjBrowser b;
    const std::string Folder = Dir.File("tree");
    Rct r{0, 0, 300, 0};
    // The folder to show is passed as the last argument, which takes a non-const char pointer.
    CreateControlWithBaseClass(Parent, r, "", nullptr, &b, nullptr, const_cast<char *>(Folder.c_str()));
    ASSERT_EQ(b.Root.SubItems.Count(), 1);
    FolderRoot *Inner = b.Root.SubItems[0];
    ASSERT_FALSE(Inner->Open);
    std::vector<std::string> Names;
    std::vector<float> Expanders;
    for (BaseWidget *c : Live(Parent)) {
        auto *f = dynamic_cast<FrameWidget *>(c);
        ASSERT_NE(f, nullptr);
        // An entry is made of two frames: the one drawn by DrawNode expands the folder, the other
        // shows the name and takes the click.
        if (Has(f, WM_Draw, PanelCall::DrawNode)) {
            Expanders.push_back(f->X);
        } else {
            Names.push_back(std::string(f->Text.cpchar()) + "@" + std::to_string(int(f->X)));
            EXPECT_TRUE(Has(f, WM_LeftDown, PanelCall::FileClick));
        }
    }
    EXPECT_EQ(Names, (std::vector<std::string>{"tree@16", "inner@32"})) << "the closed folder's own tree is not shown";
    // Both frames move 16 to the right per level: the expanders from 5 to 21, the names from 16 to
    // 32.
    EXPECT_EQ(Expanders, (std::vector<float>{5, 21}));
}

TEST_F(PropertyPanels, MessageBoxesShowTheObjectsMembers) {
    // PropertyPanels_InstallHooks overwrites these two global hooks, so they are saved here and
    // put back at the end.
    const auto SavedControls = MessageBoxHooks::CreateObjectControls;
    const auto SavedHash = MessageBoxHooks::ObjectHash;
    PropertyPanels_InstallHooks();
    Listing o;
    ClassArray<_str> &Ok = StdButtons::Ok();
    FrameWidget *Box = CreateMessageBox("", "", Ok, 0, &o, nullptr, 0, nullptr);
    ASSERT_NE(Box, nullptr);
    bool Found = false;
    // Walks the whole tree below the box with a stack of its own, because the test does not depend
    // on how deeply the box nests the object's controls.
    std::vector<BaseWidget *> Stack{Box};
    while (!Stack.empty()) {
        BaseWidget *w = Stack.back();
        Stack.pop_back();
        Found = Found || Has(w, WM_LeftDown, PanelCall::TypeMessage);
        for (BaseWidget *c : Live(w)) {
            Stack.push_back(c);
        }
    }
    EXPECT_TRUE(Found) << "the float member's field";
    // The box's hash hook is expected to be the layout fingerprint, with the object passed as both
    // arguments.
    EXPECT_EQ(MessageBoxHooks::ObjectHash(&o), GetClassHW(&o, &o));
    delete Box;
    MessageBoxHooks::CreateObjectControls = SavedControls;
    MessageBoxHooks::ObjectHash = SavedHash;
}

} // namespace
