// Hotkeys on the real interface (offscreen): keys pushed as SDL events run the bound "$"
// widgets in turn, END and BACK over a widget define and remove its key, and the wheel steps
// the pen parameter the options choose.
#include "app/options/AppOptions.h"
#include "app/options/OptionServices.h"
#include "app/shell/Hotkeys.h"
#include "app/shell/PenInterface.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "app/ui/PropPanel.h"
#include "app/ui/TextManager.h"

#include "tests/app/shell/InterfaceFixture.h"

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace shelltest;

namespace {

// Plain globals, because the callbacks that fill them are bare function pointers with no object to
// write to. SetUp empties them.
std::vector<std::string> HkRuns;
std::vector<std::string> HkAsked;
int HkAnswer = 0;

// Name is the Id pointer passed as a number, so the text must outlive the widget; string literals
// do.
bool HkRan(intptr_t Name) {
    HkRuns.push_back(reinterpret_cast<const char *>(Name));
    return true;
}

// Shows no box: it notes the text with the number of buttons, as in "%nOTHER%s #3", and returns at
// once the answer the test has set.
int HkAsk(const char *Text, const char *, ClassArray<_str> &Buttons) {
    HkAsked.push_back(std::string(Text) + " #" + std::to_string(Buttons.Count()));
    return HkAnswer;
}

// Gives the language text of Key the value Text (the item is made by the first lookup); the
// old text, to put back.
std::string SetText(const char *Key, const char *Text) {
    TextManager::GetText(Key);
    for (int i = 0; i < TextManager::Text.Count(); i++) {
        TextItem *t = TextManager::Text[i];
        if (t != nullptr && std::strcmp(t->ID.cpchar(), Key) == 0) {
            const std::string Old = t->Text.cpchar();
            t->Text.Assign(Text);
            return Old;
        }
    }
    return Text;
}

class HotkeyApp : public InterfaceApp {
protected:
    void SetUp() override {
        InterfaceApp::SetUp();
        HkRuns.clear();
        HkAsked.clear();
        HkAnswer = 0;
        // These are read before Start installs the hotkey hooks, so TearDown can put back what was
        // there without them.
        KeptPage = BasicTool::CurrentPage;
        KeptChoose = cTool_Services::ChooseGlobalPage;
        KeptHeader = cTool_Services::CreateEmptyDockHeader;
    }
    void TearDown() override {
        InterfaceApp::TearDown();
        AppOptions::HotKeys.DeleteAll();
        BasicTool::CurrentPage = KeptPage;
        cTool_Services::ChooseGlobalPage = KeptChoose;
        cTool_Services::CreateEmptyDockHeader = KeptHeader;
        HotkeyAsk::Ask = KeptAsk;
        AppOptions::WheelAction = AppOptions::ShiftWheelAction = AppOptions::CtrlWheelAction =
            AppOptions::AltWheelAction = 0;
    }
    bool Start() {
        if (!InterfaceApp::Start(640, 480)) {
            return false;
        }
        // The hooks and the recording box go in after the program's start, so nothing set during
        // start-up replaces them. Records present by then are dropped to leave a known empty list.
        Hotkeys_InstallHooks();
        HotkeyAsk::Ask = HkAsk;
        AppOptions::HotKeys.DeleteAll();
        return true;
    }
    // A "$" widget of 40 x 20 at (x, y) in the root panel, named "$" + Id, recording its runs.
    BaseWidget *Line(const char *Id, float y, BaseWidget *Parent = nullptr) {
        BaseWidget *w = new BaseWidget;
        w->Name.Assign((std::string("$") + Id).c_str());
        w->X = 4, w->Y = y, w->Width = 40, w->Height = 20;
        w->Flags |= WidgetVisible;
        w->AddCallback(WM_LeftDown, new wpcallback<PenInterface>(PenInterface::instance(), &HkRan, intptr_t(Id)), false);
        (Parent != nullptr ? Parent : PenInterface::Root)->AddSubWidget(w);
        return w;
    }
    // The record carries the name without its "$". The refresh from Root hands the key to widgets
    // already in the tree, so Line must come before Bind.
    void Bind(const char *Id, int Code, bool Shift = false) {
        AppOptions::AddHotKey(Id, Code, Shift, false, false, false, true);
        RefreshHotkeysAssignment(PenInterface::Root);
    }
    // The held key goes down in a frame of its own, so the modifier is already known when the key
    // arrives. It is let go afterwards so that it cannot leak into the next press.
    void Press(SDL_Scancode Key, SDL_Scancode Held = SDL_SCANCODE_UNKNOWN) {
        if (Held != SDL_SCANCODE_UNKNOWN) {
            App->KeyDown(Held);
            App->Step();
        }
        App->PressKey(Key);
        if (Held != SDL_SCANCODE_UNKNOWN) {
            App->KeyUp(Held);
            App->Step();
        }
    }
    // END and BACK act on the widget under the pointer, so the pointer goes to its middle in
    // screen coordinates; X and Y are relative to the parent.
    void Hover(const BaseWidget *w) {
        App->MouseMove(int(w->ScreenX + w->Width / 2), int(w->ScreenY + w->Height / 2));
        App->Step();
        App->Step();
    }
    const OneHotKey *Record(const char *Id) { return AppOptions::GetHotKey(Id); }

    int KeptPage = 0;
    void (*KeptChoose)(int) = nullptr;
    void (*KeptHeader)() = nullptr;
    int (*KeptAsk)(const char *, const char *, ClassArray<_str> &) = HotkeyAsk::Ask;
};

} // namespace

TEST_F(HotkeyApp, PressesRunTheBoundWidgetsInTurn) {
    ASSERT_TRUE(Start());
    struct Case {
        const char *Why;
        int Widgets;      // lines A, B, C on one key
        int Hidden;       // the index of a hidden line (a closed menu's), -1 none
        int Dead;         // the index of a destroyed line, -1 none
        std::vector<std::string> Expected; // four presses
    };
    // The results fit a turn that is counted up before it picks a line: with two lines, turns 1,
    // 2, 3, 4 modulo 2 are 1, 0, 1, 0, so B, A, B, A. With B destroyed the list is A, C and the
    // same turns give C, A. With one line the remainder is always 0.
    const Case Cases[] = {
        {"two lines alternate, the second first", 2, -1, -1, {"B", "A", "B", "A"}},
        {"a closed menu's line runs", 2, 0, -1, {"B", "A", "B", "A"}},
        {"a destroyed line neither runs nor counts", 3, -1, 1, {"C", "A", "C", "A"}},
        {"one line every time", 1, -1, -1, {"A", "A", "A", "A"}},
    };
    static const char *const Ids[] = {"A", "B", "C"};
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        // Fresh records start the turn again; kept ones would carry the last row's count into this
        // one.
        AppOptions::HotKeys.DeleteAll();
        BaseWidget *Menu = new BaseWidget;
        Menu->Flags |= WidgetVisible;
        PenInterface::Root->AddSubWidget(Menu);
        std::vector<BaseWidget *> Lines;
        for (int i = 0; i < c.Widgets; i++) {
            Lines.push_back(Line(Ids[i], float(60 + 24 * i), Menu));
        }
        // Each line's own binding, all on F: the first record found decides the counter.
        for (int i = 0; i < c.Widgets; i++) {
            AppOptions::AddHotKey(Ids[i], 'F', false, false, false, false, true);
        }
        RefreshHotkeysAssignment(PenInterface::Root);
        if (c.Hidden >= 0) {
            Lines[size_t(c.Hidden)]->Flags &= ~uint32_t(WidgetVisible);
        }
        if (c.Dead >= 0) {
            // Destroyed after the refresh, so the line dies while it already holds the key.
            Lines[size_t(c.Dead)]->Destroy();
        }
        HkRuns.clear();
        for (int k = 0; k < 4; k++) {
            Press(SDL_SCANCODE_F);
        }
        EXPECT_EQ(HkRuns, c.Expected);
        Menu->Destroy();
        App->Step();
    }
}

TEST_F(HotkeyApp, ModifiersAreMatchedExactly) {
    ASSERT_TRUE(Start());
    Line("PLAIN", 60);
    Line("SHIFTED", 84);
    Bind("PLAIN", 'G');
    Bind("SHIFTED", 'G', true);
    // Each press must run one line only: a loose match would let Shift+G run PLAIN as well. H has
    // no record and adds nothing.
    Press(SDL_SCANCODE_G, SDL_SCANCODE_LSHIFT);
    Press(SDL_SCANCODE_G);
    Press(SDL_SCANCODE_H);
    EXPECT_EQ(HkRuns, (std::vector<std::string>{"SHIFTED", "PLAIN"}));
}

TEST_F(HotkeyApp, EndOverAWidgetDefinesItsKey) {
    ASSERT_TRUE(Start());
    struct Step {
        SDL_Scancode Key;
        SDL_Scancode Held;
    };
    struct Case {
        const char *Why;
        const char *Other;  // another command's record on Shift+F, "" none
        bool Firm;
        int Answer;         // the box's answer
        std::vector<Step> Typed;
        bool Assigned;      // the line has Shift+F afterwards
        bool OtherKept;
        std::vector<std::string> Asks; // the box texts and their button counts
    };
    const SDL_Scancode None = SDL_SCANCODE_UNKNOWN;
    // END opens the prompt, Shift pressed alone must leave it open, and F with Shift held
    // completes the key.
    const std::vector<Step> ShiftF = {{SDL_SCANCODE_END, None}, {SDL_SCANCODE_LSHIFT, None}, {SDL_SCANCODE_F, SDL_SCANCODE_LSHIFT}};
    // The three-button box answers 1 for StackKey, 2 for Redefine and 3 for Cancel. The first two
    // both give the line Shift+F, but only Redefine takes OTHER's record away. The firm message
    // has a single button, so its answer of 1 changes nothing. In the expected texts only the
    // first %s has become OTHER.
    const Case Cases[] = {
        {"Shift alone keeps the prompt, Shift+F assigns", "", false, 0, ShiftF, true, false, {}},
        {"Esc assigns nothing", "", false, 0, {{SDL_SCANCODE_END, None}, {SDL_SCANCODE_ESCAPE, None}}, false, false, {}},
        {"a firm key shows its message and changes nothing", "OTHER", true, 1, ShiftF, false, true, {"OTHER held %d %% #1"}},
        {"a key of another page is assigned without asking", "[Page7]OTHER", false, 0, ShiftF, true, true, {}},
        {"StackKey keeps both", "OTHER", false, 1, ShiftF, true, true, {"%nOTHER%s #3"}},
        {"Redefine moves the key", "OTHER", false, 2, ShiftF, true, false, {"%nOTHER%s #3"}},
        {"Cancel changes nothing", "OTHER", false, 3, ShiftF, false, true, {"%nOTHER%s #3"}},
    };
    // Language files are not trusted with printf formats: the texts show as written.
    const std::string KeptUsed = SetText("KEY_ALREADY_USED2", "%n%s%s");
    const std::string KeptFirm = SetText("KEY_ASSIGNED_FIRMLY", "%s held %d %%");
    // With page 0 current, the record of [Page7]OTHER belongs to a different page and raises no
    // question.
    BasicTool::CurrentPage = 0;
    BaseWidget *w = Line("DEFINED", 60);
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        AppOptions::HotKeys.DeleteAll();
        if (*c.Other != 0) {
            AppOptions::AddHotKey(c.Other, 'F', true, false, false, c.Firm, true);
        }
        RefreshHotkeysAssignment(PenInterface::Root);
        HkAsked.clear();
        HkAnswer = c.Answer;
        Hover(w);
        for (const Step &s : c.Typed) {
            Press(s.Key, s.Held);
        }
        const OneHotKey *k = Record("DEFINED");
        EXPECT_EQ(k != nullptr && k->Code == 'F' && k->Shift, c.Assigned);
        EXPECT_EQ(Record(c.Other) != nullptr, c.OtherKept && *c.Other != 0);
        EXPECT_EQ(HkAsked, c.Asks);
        if (c.Assigned) {
            // The test does not refresh after typing, so the key on the widget itself shows that
            // defining it updates the widget as well as the record.
            EXPECT_EQ(w->HotKey, 'F');
            EXPECT_EQ(w->Flags2 & HotKeyShift, HotKeyShift);
        }
        // The prompt is modal: left open after Esc or Cancel, it would still be there for the next
        // row's keys.
        EXPECT_EQ(Widgets::GetModalWidget(nullptr), nullptr) << "the prompt is gone";
        App->Step();
    }
    SetText("KEY_ALREADY_USED2", KeptUsed.c_str());
    SetText("KEY_ASSIGNED_FIRMLY", KeptFirm.c_str());
}

TEST_F(HotkeyApp, EndOverAPlainWidgetPassesTheKeyOn) {
    ASSERT_TRUE(Start());
    // The new name has no "$" in front, so END finds nothing to define here and must reach the
    // ordinary lookup, which runs the line bound to 35, the code END arrives as. Had this widget
    // run instead, "X" would be in the list.
    BaseWidget *Plain = Line("X", 60);
    Plain->Name.Assign("PLAIN_END");
    BaseWidget *Bound = Line("ENDKEY", 84);
    Bind("ENDKEY", 35);
    Hover(Plain);
    Press(SDL_SCANCODE_END);
    EXPECT_EQ(HkRuns, std::vector<std::string>{"ENDKEY"});
    EXPECT_EQ(Widgets::GetModalWidget(nullptr), nullptr);
    (void)Bound;
}

TEST_F(HotkeyApp, BackRemovesTheKeyAndWritesTheOptions) {
    ASSERT_TRUE(Start());
    BaseWidget *w = Line("REMOVED", 60);
    Bind("REMOVED", 'K');
    ASSERT_EQ(w->HotKey, 'K');
    // Writes the file once with the record in it; otherwise its absence after BACK would prove
    // nothing. The test does not write again, so BACK itself must save.
    AppOpt.Write(false);
    const std::string File = std::string(OptionServices::UserFolder().ToCharPtr()) + "Options_Hotkeys.xml";
    ASSERT_NE(pelmtest::ReadFile(File).find("REMOVED"), std::string::npos);
    Hover(w);
    Press(SDL_SCANCODE_BACKSPACE);
    EXPECT_EQ(Record("REMOVED"), nullptr);
    EXPECT_EQ(w->HotKey, 0);
    EXPECT_EQ(pelmtest::ReadFile(File).find("REMOVED"), std::string::npos);
    Press(SDL_SCANCODE_K);
    EXPECT_TRUE(HkRuns.empty());
}

TEST_F(HotkeyApp, LanguageTextsAreShownLiterally) {
    struct Case {
        const char *Format, *Expected;
    };
    // Only the first %s is replaced; a second %s, %n, %d and %% stay as written. Handed to printf,
    // such a text would read arguments that are not there.
    const Case Cases[] = {
        {"Key used by %s", "Key used by NAME"},
        {"%n%s%s %d %%", "%nNAME%s %d %%"},
        {"no argument", "no argument"},
        {"", ""},
    };
    for (const Case &c : Cases) {
        EXPECT_EQ(FormatOneString(c.Format, "NAME"), c.Expected) << c.Format;
    }
    EXPECT_EQ(FormatOneString(nullptr, "NAME"), "");
}

TEST_F(HotkeyApp, TheWheelStepsThePenParameterOfTheModifier) {
    ASSERT_TRUE(Start());
    using GP = GeneralPen;
    struct Case {
        int Action;
        float *Member;
        float Start;
        int Notches;
        float Expected;
    };
    // Each notch multiplies by e^(1/16), so five give about 1.367 and a radius of 10 becomes about
    // 13.67.
    const float Up5 = float(std::exp(5.0 / 16.0));
    // Depth and specular degree stop at 1, while both opacities go past it: 0.9 becomes about
    // 1.23. Rotation adds 5.625 a notch and falloff 0.1, so falloff 0.05 less one notch ends at 0,
    // not at -0.05. Action 9 leaves the radius alone, yet the wheel movement is still used up.
    const Case Cases[] = {
        {0, &GP::PenRadius, 10.0f, 5, 10.0f * Up5},
        {0, &GP::PenRadius, 10.0f, -5, float(10.0 * std::exp(-5.0 / 16.0))},
        {1, &GP::DeepDegree, 0.9f, 5, 1.0f},
        {2, &GP::ColorOpacity, 0.9f, 5, 0.9f * Up5},
        {3, &GP::SmoothDegree, 0.5f, 5, 0.5f * Up5},
        {4, &GP::SpecularDegree, 0.95f, 5, 1.0f},
        {5, &GP::SpecularOpacity, 0.9f, 5, 0.9f * Up5},
        {6, &GP::PenRotation, 1.0f, 2, 1.0f + 11.25f},
        {7, &GP::FocalShift, 0.0995f, -1, 0.0f},
        {7, &GP::FocalShift, 0.95f, 2, 1.0f},
        {8, &GP::Falloff, 0.05f, -1, 0.0f},
        {8, &GP::Falloff, 0.5f, 2, 0.7f},
        {9, &GP::PenRadius, 10.0f, 5, 10.0f},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Action);
        AppOptions::WheelAction = c.Action;
        const float Kept = *c.Member;
        *c.Member = c.Start;
        // One notch is 120 units. The handler must set this back to 0, or the same turn could be
        // applied again.
        Widgets::lastWheel = 120 * c.Notches;
        EXPECT_TRUE(PenInterface::instance()->OnMousewheel());
        EXPECT_NEAR(*c.Member, c.Expected, 1e-5f);
        EXPECT_EQ(Widgets::lastWheel, 0);
        *c.Member = Kept;
    }
    // Through the driver with Shift held: the Shift action, opacity, grows past 1.
    AppOptions::WheelAction = 0;
    // The two actions differ so that a mix-up shows: with Shift held the radius must stay put
    // while opacity grows from 0.9 to about 1.23, one notch a frame.
    AppOptions::ShiftWheelAction = 2;
    const float Radius = GP::PenRadius, Opacity = GP::ColorOpacity;
    GP::ColorOpacity = 0.9f;
    App->KeyDown(SDL_SCANCODE_LSHIFT);
    App->Step();
    const int x = App->Width() / 2, y = App->Height() / 2;
    App->MouseMove(x, y);
    App->Step();
    for (int Notch = 0; Notch < 5; Notch++) {
        App->Wheel(x, y, 1);
        App->Step();
    }
    App->KeyUp(SDL_SCANCODE_LSHIFT);
    App->Step();
    EXPECT_NEAR(GP::ColorOpacity, 0.9f * Up5, 1e-4f);
    EXPECT_GT(GP::ColorOpacity, 1.0f);
    EXPECT_EQ(GP::PenRadius, Radius);
    GP::ColorOpacity = Opacity;
}
