#include "comms/widgets/cPanel.h"

#include "tests/comms/widgets/ControlRig.h"

#include <cmath>

using namespace controltest;

namespace {

class PanelTest : public EditTest {
protected:
    void SetUp() override {
        EditTest::SetUp();
        // Distinct spacings, so that each rule shows.
        m_Theme.Spacing = 10.0f;
        m_Theme.HalfSpacing = 4.0f;
        // Panels span their parent's content: the form's is as wide as its view.
        m_Form->m_FixContentWidth = true;
        m_Root = Add(m_Form, new cPanel(m_Form, "Root", true, true));
    }
    template <class T> static T *Add(cWnd *Parent, T *w) {
        EXPECT_NE(Parent->AddChild(w), -1);
        return w;
    }
    cEdit *NewEditIn(cWnd *Parent, int *Value) { return Add(Parent, new cEdit(Parent, Value, "Value", 0, 0, 0, true, true)); }
    static void Frames(int n = 3) {
        for (int i = 0; i < n; i++) {
            Frame();
        }
    }
    static void ClickCaption(const cPanel *p) { Click(Mid(p->CaptionHitRect)); }

    cPanel *m_Root = nullptr;
};

} // namespace

TEST_F(PanelTest, APanelInAFormIsBareOpenAndDeaf) {
    int v = 0;
    NewEditIn(m_Root, &v);
    m_Theme.Drawn.clear();
    Frames();
    EXPECT_TRUE(m_Root->IsBare);
    EXPECT_TRUE(m_Root->IsOpen);
    EXPECT_FALSE(m_Root->GetTabStop());
    for (const auto &a : m_Theme.Drawn) {
        EXPECT_NE(a.Part, cTheme::Parts::Panel) << "no caption or frame drawn";
    }
    Click(cVec2(m_Root->m_Bounds.Left + 5.0f, m_Root->m_Bounds.Bottom - 2.0f));
    EXPECT_TRUE(m_Root->IsOpen);
    EXPECT_FALSE(m_Root->OnButtonDown(cInput::LeftButton));
    EXPECT_TRUE(m_Messages.empty());
}

TEST_F(PanelTest, OpeningANestedPanelSendsNineAndGrowsByItsLastChild) {
    auto *Inner = Add(m_Root, new cPanel(m_Root, "Inner", true, true));
    int a = 1, b = 2;
    NewEditIn(Inner, &a);
    cEdit *Last = NewEditIn(Inner, &b);
    Frames();
    ASSERT_FALSE(Inner->IsBare);
    ASSERT_FALSE(Inner->IsOpen);
    EXPECT_EQ(Inner->RelRect.GetHeight(), m_Theme.Panel_CaptionHeight) << "closed: the caption strip";
    EXPECT_TRUE(Inner->m_Client.IsEmpty());

    ClickCaption(Inner);
    ASSERT_TRUE(Inner->IsOpen);
    ASSERT_EQ(m_Messages.size(), 1u);
    EXPECT_EQ(m_Messages[0].Msg, 9);
    EXPECT_EQ(m_Messages[0].ID, cWidgets::GetWidgetID(Inner));
    Frames();
    const float Depth = std::fabs(Last->GetRelBounds().Top);
    EXPECT_EQ(Inner->RelRect.GetHeight(), m_Theme.Panel_CaptionHeight + Depth + m_Theme.HalfSpacing);
    EXPECT_FALSE(Inner->m_Client.IsEmpty());

    ClickCaption(Inner);
    EXPECT_FALSE(Inner->IsOpen);
    EXPECT_EQ(m_Messages.size(), 2u);
}

TEST_F(PanelTest, ClickTogglingThemesToggleOnTheReleaseOverTheCaption) {
    m_Theme.Panel_ClickToggles = true;
    auto *Inner = Add(m_Root, new cPanel(m_Root, "Inner", true, true));
    Frames();
    const cVec2 p = Mid(Inner->CaptionHitRect);
    Queue(cInput::KindMove, -1, false, p.x, p.y);
    Queue(cInput::KindButton, cInput::LeftButton, true, p.x, p.y);
    Frame();
    EXPECT_FALSE(Inner->IsOpen) << "not on the press";
    Queue(cInput::KindButton, cInput::LeftButton, false, p.x, p.y);
    Frame();
    EXPECT_TRUE(Inner->IsOpen);
    EXPECT_EQ(m_Messages.size(), 1u);
    // Released away from the caption: no toggle.
    Queue(cInput::KindButton, cInput::LeftButton, true, p.x, p.y);
    Queue(cInput::KindMove, -1, false, p.x, p.y - 200.0f);
    Queue(cInput::KindButton, cInput::LeftButton, false, p.x, p.y - 200.0f);
    Frame();
    EXPECT_TRUE(Inner->IsOpen);
    EXPECT_EQ(m_Messages.size(), 1u);
}

TEST_F(PanelTest, ColumnSpacingRules) {
    int v = 0;
    auto *A = Add(m_Root, new cPanel(m_Root, "A", true, true));
    auto *B = Add(m_Root, new cPanel(m_Root, "B", true, true));
    cEdit *E = NewEditIn(m_Root, &v);
    auto *C = Add(m_Root, new cPanel(m_Root, "C", true, true));
    Frames();
    const float S = m_Theme.Spacing, Cap = m_Theme.Panel_CaptionHeight;
    EXPECT_EQ(A->m_Pos.y, 0.0f) << "a first child panel starts at 0";
    EXPECT_EQ(B->m_Pos.y, A->m_Pos.y - Cap) << "consecutive panels touch";
    EXPECT_EQ(E->m_Pos.y, B->m_Pos.y - Cap - S) << "a control after a panel";
    EXPECT_EQ(C->m_Pos.y, E->m_Pos.y - E->GetRelBounds().GetHeight() - S) << "a panel after a control";

    auto *Other = Add(m_Form, new cPanel(m_Form, "Other", true, true));
    cEdit *First = NewEditIn(Other, &v);
    Frames();
    EXPECT_EQ(First->m_Pos.y, -m_Theme.HalfSpacing) << "any other first child";
}

TEST_F(PanelTest, ValueColumnsLineUpAcrossLevels) {
    int v = 0;
    cEdit *Top = NewEditIn(m_Root, &v);
    auto *Two = Add(m_Root, new cPanel(m_Root, "Two", true, true));
    Two->SetSimple(true);
    auto *Three = Add(Two, new cPanel(Two, "Three", true, true));
    Three->SetSimple(true);
    cEdit *Deep = NewEditIn(Three, &v);
    Frames();
    ASSERT_EQ(Three->Level, 3);
    EXPECT_EQ(Top->m_Pos.x - Deep->m_Pos.x, 2.0f * m_Theme.Panel_Pad);
    const float w = m_Form->m_Client.GetWidth();
    const float Want = std::floor(w * m_Theme.Panel_AlignWidth1 / (m_Theme.Panel_AlignWidth1 + m_Theme.Panel_AlignWidth2) + 0.5f);
    EXPECT_EQ(Top->m_Pos.x, std::fmax(Want, m_Theme.Panel_AlignWidth1));
    EXPECT_TRUE(Two->IsOpen) << "a simple panel is open";
}

TEST_F(PanelTest, ThemeWithoutAlignWidthsPutsTheColumnAtZero) {
    m_Theme.Panel_AlignWidth1 = m_Theme.Panel_AlignWidth2 = 0.0f;
    int v = 0;
    cEdit *e = NewEditIn(m_Root, &v);
    Frames();
    EXPECT_EQ(e->m_Pos.x, 0.0f);
    EXPECT_FALSE(std::isnan(e->m_BoxRect.Left));
}
