/*
 * Checks two controls that only display something: a label that shows a bound string beside an
 * optional caption, and a separator line. Each is added to the form, a frame lays it out and draws
 * it into the recording theme, and the resulting rectangles and drawing arguments are compared
 * with the theme's measures. Neither control takes clicks.
 */
#include "comms/widgets/cLabel.h"
#include "comms/widgets/cSeparator.h"

#include "tests/comms/widgets/ControlRig.h"

using namespace controltest;

namespace {

class LabelTest : public EditTest {
protected:
    // Searches from the newest draw backwards, so that the latest frame and the label added last
    // answer. The pointer leads into m_Theme.Drawn and holds only until that list changes; null
    // means that the part was not drawn.
    const cTheme::DrawArgs *Last(cTheme::Parts::Enum Part) const {
        for (auto i = m_Theme.Drawn.rbegin(); i != m_Theme.Drawn.rend(); ++i) {
            if (i->Part == Part) {
                return &*i;
            }
        }
        return nullptr;
    }
};

} // namespace

TEST_F(LabelTest, BoxAndCaptionAndTheValueOfTheFrame) {
    cStr Value = "12 MB";
    const struct {
        const char *Caption;
        bool HasCaption;
        const char *Why;
    } Rows[] = {
        {"Memory", true, "the caption just left of the box"},
        {"", false, "an empty caption: the bounds are the box"},
        {nullptr, false, "no caption"},
    };
    for (const auto &r : Rows) {
        auto *l = new cLabel(m_Form, &Value, r.Caption, 120.0f, -10.0f, 0, true, true);
        ASSERT_NE(m_Form->AddChild(l), -1);
        m_Theme.Drawn.clear();
        Frame();
        EXPECT_EQ(l->BoxRelRect.GetWidth(), 2.0f * m_Theme.Label_PadX + m_Theme.Label_Width) << r.Why;
        EXPECT_EQ(l->BoxRelRect.GetHeight(), m_Theme.Label_Height) << r.Why;
        EXPECT_EQ(l->BoxRelRect.Left, 120.0f) << r.Why;
        EXPECT_EQ(l->BoxRelRect.Bottom, -10.0f) << r.Why;
        if (r.HasCaption) {
            EXPECT_EQ(l->CaptionRelRect.Right, l->BoxRelRect.Left) << r.Why;
            EXPECT_EQ(l->CaptionRelRect.Bottom, l->BoxRelRect.Bottom) << r.Why;
            EXPECT_EQ(l->CaptionRelRect.GetHeight(), m_Theme.Label_Height) << r.Why;
            EXPECT_GE(l->CaptionRelRect.GetWidth(), 2.0f * m_Theme.TextPadX) << "the text and its padding";
            // The caption widens the bounds to the left, while the box itself still starts at 120.
            EXPECT_EQ(l->RelBounds.Left, l->CaptionRelRect.Left) << r.Why;
        } else {
            EXPECT_TRUE(l->CaptionRelRect.IsEmpty()) << r.Why;
            EXPECT_EQ(l->RelBounds, l->BoxRelRect) << r.Why;
        }
        const cTheme::DrawArgs *a = Last(cTheme::Parts::Label);
        ASSERT_NE(a, nullptr) << r.Why;
        EXPECT_STREQ(a->Text.ToCharPtr(), "12 MB") << "the box shows the value";
        EXPECT_STREQ(a->Text2.ToCharPtr(), r.Caption != nullptr ? r.Caption : "") << r.Why;
        EXPECT_EQ(a->Rect, l->m_Bounds) << r.Why;
        EXPECT_FALSE(l->OnButtonDown(cInput::LeftButton));
    }
    // The label is bound to the string by pointer, so the new text shows in the next frame without
    // any call to the label.
    Value = "13 MB";
    Frame();
    EXPECT_STREQ(Last(cTheme::Parts::Label)->Text.ToCharPtr(), "13 MB");
    EXPECT_TRUE(m_Messages.empty());
}

TEST_F(LabelTest, SeparatorSpansItsParentAndHangsFromItsPosition) {
    auto *s = new cSeparator(m_Form, true);
    s->m_Pos = cVec2(40.0f, -30.0f);
    ASSERT_NE(m_Form->AddChild(s), -1);
    m_Theme.Drawn.clear();
    Frame();
    const cRect &Content = m_Form->m_Content;
    // Only the y of m_Pos counts: -30 is the upper edge and the thickness goes down from there.
    // The x of 40 has no effect, as the line starts at 0.
    EXPECT_EQ(s->RelRect, cRect(0.0f, -30.0f - m_Theme.Separator_Thickness, Content.GetWidth(), -30.0f));
    EXPECT_EQ(s->m_Bounds.Left, std::round(Content.Left));
    // Each edge is rounded on its own. Edges at 10.4 and 20.6 give 21 - 10 = 11, whereas the plain
    // width of 10.2 would round to 10.
    EXPECT_EQ(s->m_Bounds.GetWidth(), std::round(Content.Right) - std::round(Content.Left));
    EXPECT_EQ(s->GetWithinToolBarWidth(), m_Theme.Separator_Length);
    const cTheme::DrawArgs *a = Last(cTheme::Parts::Separator);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->InToolBar);
    EXPECT_TRUE(a->IsVisible);
    EXPECT_FALSE(s->OnButtonDown(cInput::LeftButton));
}
