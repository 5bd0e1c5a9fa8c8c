// Sliders through the widget host: drags and their messages, keyboard steps, Home and End,
// equal limits, the ranged slider's pair and the edit slider's parts.
#include "tests/comms/widgets/ControlRig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace comms;
using namespace controltest;

namespace {

// The message is decided on release by comparing the value with the one held at the press. The
// first drag goes 3, 7, 3 and so sends nothing, although Value did change on the way. The second
// ends at 7 and sends one message with both ends as text.
TEST_F(SliderTest, DragReportsOnlyAChangedEndValue) {
    int Value = 3, Min = 0, Max = 10;
    cSlider *s = NewSlider(&Value, &Min, &Max);
    // On a track from 0 to 10 the point at 0.3 stands for 3, the value already held, so the press
    // by itself changes nothing.
    Press(TrackAt(s, 0.3f));
    MoveTo(TrackAt(s, 0.7f));
    EXPECT_EQ(Value, 7) << "the value follows the drag";
    MoveTo(TrackAt(s, 0.3f));
    Release(TrackAt(s, 0.3f));
    EXPECT_EQ(Value, 3);
    EXPECT_TRUE(m_Messages.empty()) << "back where it started";
    Press(TrackAt(s, 0.3f));
    MoveTo(TrackAt(s, 0.7f));
    Release(TrackAt(s, 0.7f));
    ASSERT_EQ(m_Messages.size(), 1u);
    EXPECT_EQ(m_Messages[0].Msg, 5);
    EXPECT_EQ(m_Messages[0].ID, cWidgets::GetWidgetID(s));
    EXPECT_EQ(m_Messages[0].Old, "3");
    EXPECT_EQ(m_Messages[0].New, "7");
    EXPECT_NEAR(s->m_DrawArgs.Rect2.Right, TrackAt(s, 0.7f).x, 0.01f) << "the filled part ends at the value";
}

// A step is the range divided by 20 in whole numbers, but at least 1, and the result is held
// within the limits: 98 + 5 gives 100 and 2 - 5 gives 0. Key 37 raises the value and key 36 lowers
// it.
TEST_F(SliderTest, IntStepsFollowTheRange) {
    struct Row {
        const char *Why;
        int Max, Start, Key, Expected;
    } Rows[] = {
        {"10 / 20 truncates to 0 and is raised to 1", 10, 4, 37, 5},
        {"100 / 20 steps by 5", 100, 40, 37, 45},
        {"Left goes down", 100, 40, 36, 35},
        {"stops at the maximum", 100, 98, 37, 100},
        {"stops at the minimum", 100, 2, 36, 0},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        int Value = r.Start, Min = 0, Max = r.Max;
        cSlider *s = NewSlider(&Value, &Min, &Max);
        s->SetFocus(s);
        EXPECT_TRUE(s->OnChar(r.Key, true));
        EXPECT_TRUE(s->OnButtonUp(r.Key)) << "the release ends the stepping";
        EXPECT_FALSE(cWidgets::IsCaptured(s));
        EXPECT_EQ(Value, r.Expected);
        // The slider works on the addresses of this pass's locals, so it has to go before they
        // leave scope.
        cWidgets::FreeWidget(s, true);
    }
    // Unlike a drag, keyboard steps change the value without a message.
    EXPECT_TRUE(m_Messages.empty());
}

TEST_F(SliderTest, FloatStepsStopExactlyAtTheLimits) {
    // One step is 1.0 / 20 = 0.05, so 0.9 goes to 0.95 on the first key.
    float Value = 0.9f, Min = 0.0f, Max = 1.0f;
    cSlider *s = NewSlider(&Value, &Min, &Max);
    s->SetFocus(s);
    s->OnChar(37, true);
    EXPECT_NEAR(Value, 0.95f, 1e-6f);
    // Unlimited, these four steps would reach 1.15. The exact comparison below needs the limit
    // itself to be stored, not a sum that comes close to it.
    for (int i = 0; i < 4; i++) {
        s->OnChar(37, true); // held key repeats
    }
    EXPECT_EQ(Value, 1.0f);
    s->OnButtonUp(37);
    // Writing the variable is enough to move the slider, which reads it through its pointer. From
    // 0.02 a step down would give -0.03.
    Value = 0.02f;
    s->OnChar(36, true);
    EXPECT_EQ(Value, 0.0f);
    s->OnButtonUp(36);
    Value = 0.5f;
    EXPECT_TRUE(s->OnButtonDown(30));
    EXPECT_EQ(Value, 0.0f) << "Home";
    EXPECT_TRUE(s->OnButtonDown(31));
    EXPECT_EQ(Value, 1.0f) << "End";
    EXPECT_TRUE(m_Messages.empty());
}

// With equal limits the value's share of the range would be 0 / 0, which is NaN in floating point
// and would spread into the drawn rectangle.
TEST_F(SliderTest, EqualLimitsDrawAnEmptyFill) {
    float Value = 2.0f, Min = 2.0f, Max = 2.0f;
    cSlider *s = NewSlider(&Value, &Min, &Max);
    Frame();
    const cRect &Fill = s->m_DrawArgs.Rect2;
    EXPECT_FALSE(std::isnan(Fill.Right));
    EXPECT_FLOAT_EQ(Fill.Right, s->m_DrawArgs.Rect4.Right);
}

TEST_F(SliderTest, RangedMinimumPushesTheMaximumAndTheValueFollows) {
    // A minimum of 12 lies above the maximum of 10, so the maximum is pushed to 13, keeping the
    // pair apart. Value stays outside the new range until a frame is drawn.
    int Value = 10, Min = 0, Max = 10;
    auto *r = new cSliderRanged(m_Form, &Value, &Min, &Max, "Range", true, true);
    ASSERT_NE(m_Form->AddChild(r), -1);
    Frame();
    cEdit *Lo = r->GetEdit(1);
    ASSERT_NE(Lo, nullptr);
    EditWith(Lo, "12");
    Lo->OnButtonDown(cInput::Enter);
    EXPECT_EQ(Min, 12);
    EXPECT_EQ(Max, 13);
    Frame();
    EXPECT_EQ(Value, 12) << "the value box clamps on its next draw";
}

// A part keeps the composite's parent as its own, so the composite has to hear of a part freed
// on its own (as a host that frees a layer slot by slot does) before it frees its parts.
TEST_F(SliderTest, APartFreedOnItsOwnLeavesItsComposite) {
    struct Row {
        bool Ranged;
        int Part;
    } Rows[] = {{true, 0}, {true, 1}, {true, 3}, {false, 0}, {false, 1}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(testing::Message() << (r.Ranged ? "ranged part " : "edit slider part ") << r.Part);
        int Value = 5, Min = 0, Max = 10;
        // The cast gives both branches the common type cWnd *, without which the conditional would
        // not compile.
        cWnd *c = r.Ranged ? static_cast<cWnd *>(new cSliderRanged(m_Form, &Value, &Min, &Max, "Range", true, true))
                           : new cEditSlider(m_Form, &Value, &Min, &Max, "Blend", true, true);
        ASSERT_NE(m_Form->AddChild(c), -1);
        Frame();
        const int Parts = c->m_Children.Count();
        cWnd *Part = c->m_Children[r.Part];
        cWidgets::FreeWidget(Part, true);
        EXPECT_EQ(c->m_Children.Count(), Parts - 1);
        // Part must not be dereferenced any more; only its address is looked up.
        EXPECT_EQ(c->m_Children.IndexOf(Part), -1);
        // An entry left behind for the freed part would be freed a second time here.
        cWidgets::FreeWidget(c, true);
        EXPECT_EQ(m_Form->m_Children.IndexOf(c), -1);
    }
}

TEST_F(SliderTest, EditSliderPartsReportWithTheirOwnIds) {
    float Value = 0.25f, Min = 0.0f, Max = 1.0f;
    auto *c = new cEditSlider(m_Form, &Value, &Min, &Max, "Blend", true, true);
    ASSERT_NE(m_Form->AddChild(c), -1);
    c->m_Pos = cVec2(80.0f, -40.0f);
    c->m_Align = 0;
    Frame();
    Frame(); // the parts draw before the composite that places them
    cEdit *e = c->GetEdit();
    cSlider *s = c->GetSlider();
    ASSERT_NE(e, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_LT(e->m_BoxRect.Right, s->m_DrawArgs.Rect.Left) << "side by side";
    EXPECT_FLOAT_EQ((e->m_BoxRect.Top + e->m_BoxRect.Bottom) / 2.0f,
                    (s->m_DrawArgs.Rect.Top + s->m_DrawArgs.Rect.Bottom) / 2.0f) << "on one middle line";
    EditWith(e, "0.5");
    e->OnButtonDown(cInput::Enter);
    // The press lands on the value just typed, so the slider's message starts from 0.500, which
    // shows that both parts work on the same variable.
    Press(TrackAt(s, 0.5f));
    MoveTo(TrackAt(s, 0.75f));
    Release(TrackAt(s, 0.75f));
    ASSERT_EQ(m_Messages.size(), 2u);
    EXPECT_EQ(m_Messages[0].Msg, 7);
    EXPECT_EQ(m_Messages[0].ID, cWidgets::GetWidgetID(e));
    // A float drag reports 4, where the int drag in the first test reports 5.
    EXPECT_EQ(m_Messages[1].Msg, 4);
    EXPECT_EQ(m_Messages[1].ID, cWidgets::GetWidgetID(s));
    EXPECT_EQ(m_Messages[1].Old, "0.500");
    EXPECT_NEAR(Value, 0.75f, 0.01f);
}

} // namespace
