/*
 * Runs a real tool bar inside a form, feeds it queued input and steps whole frames, checking how
 * its row of children is laid out and how a middle-button drag scrolls it. Layout and input take
 * effect in Frame(), so sizes, scroll and capture are read only after one. The drag tests share a
 * helper that makes the row a known amount wider than the bar, which fixes the scroll range, and
 * another that presses or releases the middle button at a point.
 */
#include "comms/widgets/cButton.h"
#include "comms/widgets/cSeparator.h"
#include "comms/widgets/cToolBar.h"

#include "tests/comms/widgets/ControlRig.h"

using namespace controltest;

namespace {

class ToolBarTest : public EditTest {
protected:
    // A bar of Count icon buttons whose row is Over pixels wider than the bar.
    cToolBar *NewBar(int Count, float Over) {
        auto *Bar = new cToolBar(m_Form, true, true);
        EXPECT_EQ(m_Form->m_ToolBar, Bar);
        // The bar has no content width until a frame has laid it out, and the button width below
        // is derived from it.
        Frame();
        const float W = Bar->m_Content.GetWidth();
        EXPECT_GT(W, 0.0f);
        // Equal icons whose widths add up to W + Over. For six buttons and 100 pixels over, each
        // is (W + 100) / 6 wide and MinScroll comes out as -100.
        m_Theme.Button_IconSize.x = (W + Over) / Count;
        for (int i = 0; i < Count; i++) {
            auto *b = new cButton(Bar, "Tool", 0, 0, 0, true, true);
            b->IconIndex = i;
            EXPECT_NE(Bar->AddChild(b), -1);
        }
        Frame();
        Frame();
        return Bar;
    }
    static void Middle(bool Down, const cVec2 &p) {
        // The move comes first so that the bar is under the mouse when the button event is
        // handled.
        Queue(cInput::KindMove, -1, false, p.x, p.y);
        Queue(cInput::KindButton, cInput::MiddleButton, Down, p.x, p.y);
        Frame();
    }
};

} // namespace

TEST_F(ToolBarTest, RowLayoutAtTheFormsTop) {
    auto *Bar = new cToolBar(m_Form, true, true);
    auto *a = new cButton(Bar, "A", 0, 0, 0, true, true);
    a->IconIndex = 0;
    Bar->AddChild(a);
    auto *s = new cSeparator(Bar, true);
    Bar->AddChild(s);
    auto *b = new cButton(Bar, "B", 0, 0, 0, true, true);
    b->IconIndex = 1;
    Bar->AddChild(b);
    Frame();
    Frame();
    const cRect &f = m_Form->m_Bounds;
    EXPECT_EQ(Bar->m_Bounds.Bottom, f.Bottom + m_Theme.Form_ClientInset[1]);
    EXPECT_EQ(Bar->m_Bounds.GetHeight(), m_Theme.ToolBar_Height);
    EXPECT_EQ(a->m_Pos, cVec2(0.0f, -m_Theme.ToolBar_Height / 2.0f));
    EXPECT_EQ(a->m_Align, 4);
    // Children follow one another without a gap: the divider starts where the first icon ends, and
    // the second button starts after the divider's length.
    EXPECT_EQ(s->m_Pos.x, m_Theme.Button_IconSize.x);
    EXPECT_EQ(b->m_Pos.x, m_Theme.Button_IconSize.x + m_Theme.Separator_Length);
    EXPECT_EQ(s->RelRect.GetHeight(), m_Theme.ToolBar_Height) << "a divider as high as the bar";
    EXPECT_EQ(Bar->MinScroll, 0.0f) << "the row fits";
    const cVec2 p = Mid(Bar->m_Bounds);
    Queue(cInput::KindMove, -1, false, p.x, p.y);
    Frame();
    EXPECT_FALSE(Bar->OnButtonDown(cInput::MiddleButton)) << "nothing to drag";
}

TEST_F(ToolBarTest, MiddleDragScrollsWithinTheOverflow) {
    cToolBar *Bar = NewBar(6, 100.0f);
    ASSERT_NEAR(Bar->MinScroll, -100.0f, 1e-3f);
    const cVec2 p(Bar->m_Bounds.Left + 40.0f, Mid(Bar->m_Bounds).y);
    Middle(true, p);
    ASSERT_TRUE(cWidgets::IsCaptured(Bar));
    // Begins with a different cursor, so the open hand can only have come from the call.
    cInput::Cursor::Enum Cursor = cInput::Cursor::Arrow;
    EXPECT_TRUE(Bar->OnSetCursor(&Cursor));
    EXPECT_EQ(Cursor, cInput::Cursor::OpenHand);
    const struct {
        float dx, Scroll;
        const char *Why;
    } Rows[] = {
        {-60.0f, -60.0f, "follows the mouse"},
        {-150.0f, -100.0f, "no further than the overflow"},
        {-130.0f, -100.0f, "held there"},
        {-30.0f, -30.0f, "back"},
        {50.0f, 0.0f, "never past the start"},
        {-70.0f, -70.0f, "and left again"},
    };
    // The scroll is the offset from the point of the press, limited to -100 to 0, not a sum of
    // steps. After -150 the move to -130 still gives -100, where a sum of clamped steps would give
    // -80, and -30 then gives -30 instead of 0.
    for (const auto &r : Rows) {
        Queue(cInput::KindMove, -1, false, p.x + r.dx, p.y);
        Frame();
        EXPECT_NEAR(Bar->Scroll, r.Scroll, 1e-3f) << r.Why;
    }
    const cVec2 q(p.x - 70.0f, p.y);
    Queue(cInput::KindButton, cInput::LeftButton, true, q.x, q.y);
    Queue(cInput::KindButton, cInput::LeftButton, false, q.x, q.y);
    Frame();
    EXPECT_TRUE(cWidgets::IsCaptured(Bar)) << "another button's release does not end the drag";
    Middle(false, q);
    EXPECT_FALSE(cWidgets::IsCaptured(Bar));
    EXPECT_NEAR(Bar->Scroll, -70.0f, 1e-3f);
    EXPECT_NEAR(Bar->m_Children[0]->m_Pos.x, -70.0f, 1e-3f) << "the row follows the scroll";
    EXPECT_TRUE(m_Messages.empty());
}

// The host asks the hot widget for its cursor each frame: the bar answers the open hand only
// while it is dragged.
TEST_F(ToolBarTest, TheHostShowsTheOpenHandWhileDragging) {
    cToolBar *Bar = NewBar(6, 100.0f);
    // A cursor the bar would never choose, so that any change made by hovering shows up.
    cInput::SetCursor(cInput::Cursor::CrossHair);
    const cVec2 p(Bar->m_Bounds.Left + 40.0f, Mid(Bar->m_Bounds).y);
    Queue(cInput::KindMove, -1, false, p.x, p.y);
    Frame();
    EXPECT_EQ(cMacMain_CurCursorIndex, (int)cInput::Cursor::CrossHair) << "hovering sets nothing";
    Middle(true, p);
    Queue(cInput::KindMove, -1, false, p.x - 20.0f, p.y);
    Frame();
    EXPECT_EQ(cMacMain_CurCursorIndex, (int)cInput::Cursor::OpenHand);
    Middle(false, cVec2(p.x - 20.0f, p.y));
    // Resets the cursor after the release; if the bar still answered, the next frame would bring
    // the open hand back.
    cInput::SetCursor(cInput::Cursor::Arrow);
    Frame();
    EXPECT_EQ(cMacMain_CurCursorIndex, (int)cInput::Cursor::Arrow) << "not after the drag";
}
