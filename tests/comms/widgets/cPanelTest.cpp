/*
 * Exercises panels nested in a form: which of them open, toggle and take the focus, and how they
 * arrange their children in a column. The fixture puts a root panel straight into the form, where
 * it is bare and open; panels added inside it have a caption that takes clicks and keys. Sizes
 * depend on the children and positions on the panels above, so the tests run some frames after
 * changing the tree and only then read rectangles. Expected places are mostly computed from the
 * theme's measures instead of being written as fixed numbers.
 */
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
    // Hands the widget back under its own type, so that a test can add a new panel or edit box and
    // keep its pointer without a cast.
    template <class T> static T *Add(cWnd *Parent, T *w) {
        EXPECT_NE(Parent->AddChild(w), -1);
        return w;
    }
    cEdit *NewEditIn(cWnd *Parent, int *Value) { return Add(Parent, new cEdit(Parent, Value, "Value", 0, 0, 0, true, true)); }
    // Three frames by default let nested panels settle their sizes and positions before a test
    // reads them.
    static void Frames(int n = 3) {
        for (int i = 0; i < n; i++) {
            Frame();
        }
    }
    // The panel must have been laid out by a frame before this, since the click aims at its
    // current hit rectangle.
    static void ClickCaption(const cPanel *p) { Click(Mid(p->CaptionHitRect)); }
    // An edit box in the bare panel, and one in a simple panel at level 3, laid out.
    struct Nest {
        cEdit *Top;
        cPanel *Three;
        cEdit *Deep;
    };
    // The root is level 1, Two is level 2 and Three is level 3. Being simple, the inner panels are
    // open without a click, so the deep edit box is laid out as well. Both boxes share v because
    // only their places matter.
    Nest NestThreeLevels(int *v) {
        cEdit *Top = NewEditIn(m_Root, v);
        auto *Two = Add(m_Root, new cPanel(m_Root, "Two", true, true));
        Two->SetSimple(true);
        auto *Three = Add(Two, new cPanel(Two, "Three", true, true));
        Three->SetSimple(true);
        cEdit *Deep = NewEditIn(Three, v);
        Frames();
        EXPECT_TRUE(Two->IsOpen) << "a simple panel is open";
        return {Top, Three, Deep};
    }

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
    // Five pixels in from the left and two below the upper edge is where a caption would be if the
    // bare panel had one.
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
    // The next frame lays the children out and grows the panels holding them.
    Frame();
    // Top is the child's lower edge, a negative number counted from the top of the panel's
    // content, so its absolute value is the depth the children reach.
    const float Depth = std::fabs(Last->GetRelBounds().Top);
    EXPECT_EQ(Inner->RelRect.GetHeight(), m_Theme.Panel_CaptionHeight + Depth + m_Theme.HalfSpacing);
    // The bare panel adds neither a caption nor spacing at the end: its height is just the depth
    // of the inner panel's lower edge.
    EXPECT_EQ(m_Root->RelRect.GetHeight(), std::fabs(Inner->RelRect.Top)) << "the bare panel around it";
    EXPECT_FALSE(Inner->m_Client.IsEmpty());

    ClickCaption(Inner);
    EXPECT_FALSE(Inner->IsOpen);
    // The count is a running total: closing sends a message just as opening did.
    EXPECT_EQ(m_Messages.size(), 2u);
}

TEST_F(PanelTest, ClickTogglingThemesToggleOnTheReleaseOverTheCaption) {
    m_Theme.Panel_ClickToggles = true;
    auto *Inner = Add(m_Root, new cPanel(m_Root, "Inner", true, true));
    Frames();
    const cVec2 p = Mid(Inner->CaptionHitRect);
    // The move comes first, so that the caption is already under the mouse when the press is
    // handled.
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
    // The mouse leaves the caption before the release. A toggle here would close the panel again
    // and send a second message.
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
    // Going down the column, A is at 0, B at -Cap, E at -2 * Cap - 10, and C lower again by the
    // height of E plus 10. The panels are closed, so each takes up only its caption.
    const float S = m_Theme.Spacing, Cap = m_Theme.Panel_CaptionHeight;
    EXPECT_EQ(A->m_Pos.y, 0.0f) << "a first child panel starts at 0";
    EXPECT_EQ(B->m_Pos.y, A->m_Pos.y - Cap) << "consecutive panels touch";
    EXPECT_EQ(E->m_Pos.y, B->m_Pos.y - Cap - S) << "a control after a panel";
    EXPECT_EQ(C->m_Pos.y, E->m_Pos.y - E->GetRelBounds().GetHeight() - S) << "a panel after a control";

    auto *Other = Add(m_Form, new cPanel(m_Form, "Other", true, true));
    cEdit *First = NewEditIn(Other, &v);
    Frames();
    // This child is an edit box and not a panel, so it starts 4 below the top, by HalfSpacing and
    // not by the full Spacing of 10.
    EXPECT_EQ(First->m_Pos.y, -m_Theme.HalfSpacing) << "any other first child";
}

TEST_F(PanelTest, ValueColumnsLineUpAcrossLevels) {
    int v = 0;
    const auto [Top, Three, Deep] = NestThreeLevels(&v);
    // The factor 2 below rests on this level: it stands for the two levels between the root panel
    // and this one.
    ASSERT_EQ(Three->Level, 3);
    // Each position is relative to the panel holding the box. The panel at level 3 starts two pads
    // further in, so its column is two pads smaller and both boxes line up on the screen.
    EXPECT_EQ(Top->m_Pos.x - Deep->m_Pos.x, 2.0f * m_Theme.Panel_Pad);
    const float w = m_Form->m_Client.GetWidth();
    // The column takes the first width's share of the view, rounded to the nearest pixel, but no
    // less than that width itself. With align widths of 100 and 150, a view 400 wide gives 160;
    // one 200 wide gives 80, which fmax raises to 100.
    const float Want = std::floor(w * m_Theme.Panel_AlignWidth1 / (m_Theme.Panel_AlignWidth1 + m_Theme.Panel_AlignWidth2) + 0.5f);
    EXPECT_EQ(Top->m_Pos.x, std::fmax(Want, m_Theme.Panel_AlignWidth1));
}

TEST_F(PanelTest, ThemeWithoutAlignWidthsPutsTheColumnAtZero) {
    // With both widths at zero the share would be 0 / 0, which is NaN in floating point and would
    // spread into the box rectangles. The column has to come out as a plain 0.
    m_Theme.Panel_AlignWidth1 = m_Theme.Panel_AlignWidth2 = 0.0f;
    int v = 0;
    cEdit *e = NewEditIn(m_Root, &v);
    Frames();
    EXPECT_EQ(e->m_Pos.x, 0.0f);
    EXPECT_FALSE(std::isnan(e->m_BoxRect.Left));
}

// Space, Enter and the gamepad's (A) press a focused panel's caption: a theme that toggles on
// clicks does so on the release, the other on the press. Unfocused, the keys pass on.
TEST_F(PanelTest, KeysPressTheFocusedCaption) {
    enum { GamepadA = 116 };
    const struct {
        int Key;
        bool ClickToggles, Focused;
        bool OpenOnPress, OpenOnRelease;
        const char *Why;
    } Rows[] = {
        {cInput::Space, false, true, true, true, "Space toggles on the press"},
        {cInput::Enter, true, true, false, true, "Enter on the release, wherever the mouse is"},
        {GamepadA, true, true, false, true, "the gamepad's (A) likewise"},
        {GamepadA, false, true, true, true, "or on its press"},
        {cInput::Space, false, false, false, false, "without the focus nothing happens"},
    };
    for (const auto &r : Rows) {
        m_Theme.Panel_ClickToggles = r.ClickToggles;
        auto *p = Add(m_Root, new cPanel(m_Root, "Keyed", true, true));
        Frames();
        // Drops the messages of the row before, so that the count at the end belongs to this panel
        // alone.
        m_Messages.clear();
        if (r.Focused) {
            m_Form->SetFocus(p);
        }
        // The keys go straight to the panel, without the host. The panel takes the key, and with
        // it the capture, only while it has the focus.
        EXPECT_EQ(p->OnButtonDown(r.Key), r.Focused) << r.Why;
        EXPECT_EQ(p->IsOpen, r.OpenOnPress) << r.Why;
        EXPECT_EQ(cWidgets::IsCaptured(p), r.Focused) << r.Why;
        // The call is made in every row, but its answer counts only where the panel is focused,
        // because without the focus there is no press to hold.
        EXPECT_TRUE(p->OnButtonDown(cInput::A) || !r.Focused) << "other keys are swallowed while pressed: " << r.Why;
        EXPECT_EQ(p->OnButtonUp(r.Key), r.Focused) << r.Why;
        EXPECT_EQ(p->IsOpen, r.OpenOnRelease) << r.Why;
        EXPECT_FALSE(cWidgets::IsCaptured(p)) << r.Why;
        EXPECT_EQ(p->PressKey, -1) << r.Why;
        // One toggle sends one message, whether it came on the press or on the release; the other
        // key in between adds none.
        EXPECT_EQ(m_Messages.size(), r.OpenOnRelease ? 1u : 0u) << r.Why;
    }
}

// Who takes the focus: a right click on the caption, hovering under a theme whose focus
// follows the mouse; a simple panel only when the theme lets locked panels take it.
TEST_F(PanelTest, FocusRules) {
    const struct {
        bool Simple, LockedTakesFocus;
        bool Focus;
        const char *Why;
    } Rows[] = {
        {false, false, true, "a collapsible panel"},
        {true, false, false, "a simple one under a theme that keeps locked panels out"},
        {true, true, true, "a simple one under a theme that lets them in"},
    };
    for (const auto &r : Rows) {
        m_Theme.Panel_LockedTakesFocus = r.LockedTakesFocus;
        auto *p = Add(m_Root, new cPanel(m_Root, "Focus", true, true));
        p->SetSimple(r.Simple);
        Frames();
        EXPECT_EQ(p->GetTabStop(), r.Focus) << r.Why;
        const cVec2 On = Mid(p->CaptionHitRect);

        // The focus is cleared before each way of taking it is tried, so that HasFocus answers for
        // that way alone.
        m_Form->SetFocus(nullptr);
        Queue(cInput::KindMove, -1, false, On.x, On.y);
        Frame();
        EXPECT_FALSE(m_Form->HasFocus(p)) << "hovering under a theme that keeps the focus: " << r.Why;
        EXPECT_FALSE(p->OnButtonDown(cInput::RightButton)) << "a right click passes on: " << r.Why;
        EXPECT_EQ(m_Form->HasFocus(p), r.Focus) << "right click: " << r.Why;
        EXPECT_FALSE(cWidgets::IsCaptured(p)) << r.Why;

        m_Theme.FocusOnHover = true;
        m_Form->SetFocus(nullptr);
        // The mouse is still on the caption from the step above, so it moves 300 pixels away first
        // and then enters the caption afresh under the changed theme.
        Queue(cInput::KindMove, -1, false, On.x, On.y - 300.0f);
        Frame();
        Queue(cInput::KindMove, -1, false, On.x, On.y);
        Frame();
        EXPECT_EQ(m_Form->HasFocus(p), r.Focus) << "hovering: " << r.Why;
        // Switched off again, because the next row begins by checking that hovering leaves the
        // focus alone.
        m_Theme.FocusOnHover = false;
        EXPECT_TRUE(m_Messages.empty()) << r.Why;
        // Hidden but not freed: the next row adds a panel of its own to the same root.
        p->m_Visible = false;
    }
}

// Compact captions: every column at the middle of its own panel's content, children aligned by
// code 1, no indent by level.
TEST_F(PanelTest, CompactCaptionsCentreTheColumnInEachPanel) {
    m_Theme.CompactCaptions = true;
    int v = 0;
    const auto [Top, Three, Deep] = NestThreeLevels(&v);
    const struct {
        const cEdit *Child;
        const cPanel *Panel;
        const char *Why;
    } Rows[] = {
        {Top, m_Root, "the bare panel"},
        {Deep, Three, "the panel at level 3, without the indent"},
    };
    for (const auto &r : Rows) {
        EXPECT_GT(r.Panel->m_Content.GetWidth(), 0.0f) << r.Why;
        // Half the content width, rounded to the nearest pixel: a width of 301 gives floor(150.5 +
        // 0.5) = 151.
        EXPECT_EQ(r.Child->m_Pos.x, std::floor(r.Panel->m_Content.GetWidth() * 0.5f + 0.5f)) << r.Why;
        EXPECT_EQ(r.Child->m_Align, 1) << r.Why;
    }
    EXPECT_LT(Deep->m_Pos.x, Top->m_Pos.x) << "a narrower panel, a column further left";
}

// The caption rectangle: the whole strip less Panel_Offset1, or with Panel_Flag1 a box
// Panel_Offset2 wide and reaching Panel_Offset3 from the panel's top.
TEST_F(PanelTest, CaptionRectangleWithAndWithoutFlag1) {
    m_Theme.Panel_Offset1 = cVec2(3.0f, -4.0f);
    m_Theme.Panel_Offset2 = 30.0f;
    m_Theme.Panel_Offset3 = -12.0f;
    const struct {
        bool Flag1;
        float Right, Top; // from the panel's left and top edge
        const char *Why;
    } Rows[] = {
        {false, -3.0f, 4.0f, "the caption strip inset by the first offset"},
        {true, 30.0f, -12.0f, "a box of the second and third offset"},
    };
    auto *p = Add(m_Root, new cPanel(m_Root, "Caption", true, true));
    for (const auto &r : Rows) {
        m_Theme.Panel_Flag1 = r.Flag1;
        // The same panel serves both rows, so it has to be laid out again after the flag changes.
        Frames();
        const cRect &R = p->RelRect;
        const cRect &c = p->CaptionRelRect;
        EXPECT_EQ(c.Left, R.Left + 3.0f) << r.Why;
        EXPECT_EQ(c.Bottom, R.Bottom - 4.0f) << r.Why;
        EXPECT_EQ(c.Right, (r.Flag1 ? R.Left : R.Right) + r.Right) << r.Why;
        // Top is the lower edge, measured from the panel's upper edge. Taking a caption height of
        // 20 as an example, the strip without the flag runs from -4 down to -20 + 4 = -16, which
        // insets it on all sides; with the flag it runs from -4 down to -12.
        EXPECT_EQ(c.Top, R.Bottom + (r.Flag1 ? r.Top : -m_Theme.Panel_CaptionHeight + r.Top)) << r.Why;
        // CaptionRect and CaptionRelRect differ in where they are measured from, so only their
        // widths are compared.
        EXPECT_EQ(p->CaptionRect.GetWidth(), c.GetWidth()) << r.Why;
    }
}
