// Property panels in the running program: layouts that depend on the real text widths, and a
// panel edited through the real bindings with a pushed click and typed digits.
#include "app/ui/PropertyPanels.h"

#include "app/reflection/xmlQuote.h"
#include "app/ui/BasicWidgets.h"
#include "comms/dialogs/cInputString.h"

#include "tests/app/ui/PanelTestObjects.h"
#include "tests/app/ui/ScreenFixture.h"

#include <SDL.h>

#include <cstring>
#include <vector>

namespace {

using namespace paneltest;
using uiscreen::ScreenTest;

// One long and one short label in the same panel. Its live widgets come as label, field, label,
// field, and the test indexes them in that order.
PANEL_SAMPLE(LongLabel, Member<_str>(this, &S[0], "A_LABEL_LONG_ENOUGH_TO_TAKE_HALF_THE_ROW_OR_MORE");
             Member<_str>(this, &S[1], "Nm"););
// The code asks for three buttons in a row. This class and the next differ in the length of their
// captions, so any difference in layout comes from the text widths.
PANEL_SAMPLE(WideButtons, Code(this, "3"); Command("A_CAPTION_TOO_WIDE_FOR_A_THIRD"); Command("SECOND_WIDE_CAPTION_HERE");
             Command("THIRD_WIDE_CAPTION_AS_WELL"););
PANEL_SAMPLE(ShortButtons, Code(this, "3"); Command("A"); Command("B"); Command("C"););
PANEL_SAMPLE(OneFloat, Member<_float>(this, &F[0], "Size"););

// Builds panels in the running program with Record in place of the real bindings. SavedBind is
// initialised when the fixture is constructed, before SetUp replaces the hook, so it holds the
// real function.
class PanelScreen : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        PropertyPanelHooks::Bind = Record;
        // Recorded callbacks carry an index into this shared list, so it starts empty for each
        // test.
        g_Bound.clear();
        g_Run = nullptr;
    }
    void TearDown() override {
        g_Run = nullptr;
        comms::InputString_OnPass = nullptr;
        PropertyPanelHooks::Bind = SavedBind;
        ScreenTest::TearDown();
    }
    // A fresh panel holder in the root; the panel of Object at its origin, Width wide.
    float Panel(BaseClass *Object, float Width) {
        // The former holder is destroyed first, as both would lie at 100, 100 and their panels
        // would overlap.
        if (Holder != nullptr) {
            Holder->Destroy();
        }
        Holder = new BaseWidget;
        Holder->X = 100, Holder->Y = 100, Holder->Width = Width, Holder->Height = 300;
        uiscreen::g_Root->AddSubWidget(Holder);
        // The height goes in as 0 and comes back as the height the panel took up, which is what
        // the tests compare.
        Rct r{0, 0, Width, 0};
        CreateControlWithBaseClass(Holder, r, "", nullptr, Object, nullptr, nullptr);
        return r.h;
    }

    BaseWidget *Holder = nullptr;
    decltype(PropertyPanelHooks::Bind) SavedBind = PropertyPanelHooks::Bind;
};

TEST_F(PanelScreen, NarrowPanelsPutLongLabelsAboveTheirField) {
    struct Row {
        float Width;
        float Height;                     // of the long member's rows
        float LabelWidth, LabelAlign;     // the long label
        float FieldX, FieldY, FieldWidth; // its edit field
        const char *Why;
    };
    // The two widths are one pixel apart to pin the limit. At 249 the label and its field take two
    // rows of 18, hence 36; at 250 they share one row of 20.
    const Row Rows[] = {
        {249, 36, 249, 1, 0, 18, 249, "below 250 the label takes its own row"},
        {250, 20, 150, 0, 150, 1, 101, "from 250 on the label takes 60 % beside the field"},
    };
    for (const Row &r : Rows) {
        LongLabel o;
        const float h = Panel(&o, r.Width);
        std::vector<BaseWidget *> w = Live(Holder);
        // The count is asserted because the checks below index up to w[3].
        ASSERT_EQ(w.size(), 4u) << r.Why;
        auto *Label = dynamic_cast<TextWidget *>(w[0]);
        auto *Field = dynamic_cast<FrameWidget *>(w[1]);
        ASSERT_TRUE(Label != nullptr && Field != nullptr) << r.Why;
        EXPECT_EQ(Label->Width, r.LabelWidth) << r.Why;
        EXPECT_EQ(Label->Align, r.LabelAlign) << r.Why;
        EXPECT_EQ(Field->X, r.FieldX) << r.Why;
        EXPECT_EQ(Field->Y, r.FieldY) << r.Why;
        EXPECT_EQ(Field->Width, r.FieldWidth) << r.Why;
        // A short label sits beside its field at any width.
        EXPECT_EQ(w[3]->Y, r.Height + 1) << r.Why;
        // The field starts at 60 % of the width, cut to a whole pixel: 249 gives 149 and 250 gives
        // 150.
        EXPECT_EQ(w[3]->X, float(int(r.Width * 0.6f))) << r.Why;
        EXPECT_EQ(h, r.Height + 20) << r.Why;
    }
}

TEST_F(PanelScreen, ButtonsThatDoNotFitAreLaidOutOnePerRow) {
    struct Row {
        BaseClass *Object;
        float Width;
        std::vector<float> Ys;
        float Height;
        const char *Why;
    };
    WideButtons b;
    ShortButtons s;
    const Row Rows[] = {
        {&b, 150, {0, 18, 36}, 54, "wide captions in 50-pixel cells: one per row"},
        {&s, 300, {0, 0, 0}, 18, "short captions keep the row"},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(Panel(r.Object, r.Width), r.Height) << r.Why;
        std::vector<float> Ys;
        // Only live children are collected; the buttons of the row that was given up would
        // otherwise add their own positions to Ys.
        for (BaseWidget *c : Live(Holder)) {
            Ys.push_back(c->Y);
            EXPECT_EQ(c->Name.cpchar()[0], '$') << r.Why;
            EXPECT_TRUE(Has(c, WM_LeftDown, PanelCall::CallFunction)) << r.Why;
            // Equal positions of the first two buttons mean a shared row, where each takes a
            // third, 300 / 3 = 100. Otherwise each button is as wide as the panel, 150.
            EXPECT_EQ(c->Width, r.Ys[0] == r.Ys[1] ? r.Width / 3 : r.Width) << r.Why;
        }
        EXPECT_EQ(Ys, r.Ys) << r.Why;
        // The undone row's buttons are gone, nameless.
        for (int i = 0; i < Holder->SubWidgets.Count(); i++) {
            // No frame has run since the panel was built, so the dead buttons can still be in the
            // list. Their names must be empty, or a search by name could stop at one of them
            // instead of at its replacement.
            if (Holder->SubWidgets[i]->IsDead()) {
                EXPECT_EQ(Holder->SubWidgets[i]->Name.Length(), 0) << r.Why;
            }
        }
    }
}

// SDL copies the event into its queue, so passing the address of the local parameter is enough.
void Push(SDL_Event e) { SDL_PushEvent(&e); }
SDL_Event KeyPress(SDL_Scancode k) {
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = k;
    e.key.keysym.sym = SDL_GetKeyFromScancode(k);
    return e;
}

int s_Passes = 0;
// Clears the entry, types "75" and accepts it; a box nobody answered is cancelled.
void TypeDigits() {
    // Runs on the passes of the text box and types on the second one. The cancel at pass 300 keeps
    // the test from hanging when the typed input did not close the box.
    if (++s_Passes == 2) {
        // Sixteen presses leave room for a value shown with many decimals, not just a plain 2.
        for (int i = 0; i < 16; i++) {
            Push(KeyPress(SDL_SCANCODE_BACKSPACE));
        }
        SDL_Event t = {};
        t.type = SDL_TEXTINPUT;
        std::strcpy(t.text.text, "75");
        Push(t);
        Push(KeyPress(SDL_SCANCODE_RETURN));
    } else if (s_Passes == 300) {
        Push(KeyPress(SDL_SCANCODE_ESCAPE));
    }
}

TEST_F(PanelScreen, AClickAndTypedDigitsChangeAFloatMember) {
    // The real bindings must be back before the panel is built, since the panel asks for its
    // callbacks while it is being created.
    PropertyPanelHooks::Bind = SavedBind; // the real bindings
    s_Passes = 0;
    comms::InputString_OnPass = TypeDigits;
    OneFloat o;
    o.F[0] = 2;
    Panel(&o, 300);
    // Two frames pass first, so that the field has its screen position when the click is aimed at
    // it.
    App->Steps(2);
    FrameWidget *Field = nullptr;
    for (BaseWidget *c : Live(Holder)) {
        Field = Field != nullptr ? Field : dynamic_cast<FrameWidget *>(c);
    }
    ASSERT_NE(Field, nullptr);
    const std::string Before = Field->Text.cpchar();
    EXPECT_FALSE(Before.empty()) << "the field shows the value";
    App->Click(int(Field->ScreenX + Field->Width / 2), int(Field->ScreenY + Field->Height / 2));
    App->Steps(3);
    EXPECT_GE(s_Passes, 2) << "the text box opened";
    EXPECT_EQ(o.F[0], 75.0f);
    EXPECT_EQ(o.Changes, 1) << "the owner is told once";
    EXPECT_EQ(o.LastChanged, "Size");
    // The expected text comes from saving the member through its own type, so the test does not
    // depend on how 75 is formatted.
    xmlQuote Node;
    _float().Save(Node, &o.F[0]);
    EXPECT_STREQ(Field->Text.cpchar(), Node.Get_string()) << "the field shows the new text";
    EXPECT_NE(Before, Field->Text.cpchar());
}

} // namespace
