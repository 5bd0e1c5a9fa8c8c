// The combo box and its drop-down list through the widget host: placement against the
// viewer, choosing by click or drag, cancelling, stepping and the list's slot after it faded.
#include "tests/comms/widgets/ControlRig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace comms;
using namespace controltest;

namespace {

// With item 15 current and room for 8 rows, the rows shown start at 15 - 8 + 1 = 8, which puts the
// current item at the bottom of the list.
TEST_F(ComboTest, LongListShowsEightWithTheCurrentItemLast) {
    int Index = 15;
    cComboBox *c = NewCombo(&Index);
    Click(Mid(c->m_BoxRect));
    cComboBoxDropDown *l = c->GetList();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(cWidgets::GetWidgetLayer(l), 4);
    EXPECT_TRUE(c->m_Open);
    EXPECT_EQ(l->m_VisibleCount, 8);
    EXPECT_TRUE(l->m_VScroll);
    EXPECT_EQ(l->m_FirstVisible, 8);
    EXPECT_EQ(l->m_LastVisible, 15);
    // Y grows upward and Top is a rectangle's smaller y, so the list's Bottom is its upper edge.
    // The added 1 leaves less than one unit of overlap with the box.
    EXPECT_LT(l->m_Bounds.Bottom, c->m_BoxRect.Top + 1.0f) << "hangs below the box";
}

// A full list goes to the side with room for it. When neither side has enough, the larger one is
// used and the list is cut: with 30 below and 40 above it opens above with 3 rows instead of 8.
TEST_F(ComboTest, OpensAboveOrShrinksWhereRoomIsShort) {
    int Index = 0;
    cComboBox *c = NewCombo(&Index);
    const cRect Anchor = c->m_ListAnchor;
    struct Row {
        const char *Why;
        float Below, Above;
        bool Above_;
        int Count;
    } Rows[] = {
        {"little room below", 30.0f, 400.0f, true, 8},
        {"little room either way", 30.0f, 40.0f, true, 3},
        {"room below", 400.0f, 30.0f, false, 8},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // Builds the viewer around the anchor: the room below runs down from Anchor.Top, the room
        // above runs up from Anchor.Bottom.
        m_Viewer.m_State.Viewport = cRect(0.0f, Anchor.Top - r.Below, 800.0f, Anchor.Bottom + r.Above);
        // Placement is worked out in the constructor, so the row count and bounds can be checked
        // without running a frame.
        cComboBoxDropDown l(c);
        EXPECT_EQ(l.m_VisibleCount, r.Count);
        if (r.Above_) {
            EXPECT_EQ(l.m_Bounds.Top, Anchor.Bottom);
        } else {
            EXPECT_EQ(l.m_Bounds.Bottom, Anchor.Top);
        }
        l.m_Owner = nullptr; // a stack list is no host widget
    }
}

// The list is already open after the press. A release over an item then chooses it, while a
// release back on the box leaves the list open for a second click. Both ways must end in the same
// single message, code 3 with the old and new index as text.
TEST_F(ComboTest, ClickAndClickOrPressDragReleaseChoose) {
    for (bool Drag : {false, true}) {
        SCOPED_TRACE(Drag ? "press, drag, release" : "click, click");
        m_Theme.ComboBox_CaptureList = false;
        int Index = 0;
        cComboBox *c = NewCombo(&Index, 5);
        m_Messages.clear();
        Press(Mid(c->m_BoxRect));
        cComboBoxDropDown *l = c->GetList();
        ASSERT_NE(l, nullptr);
        if (Drag) {
            MoveTo(ItemAt(l, 2));
            Release(ItemAt(l, 2));
        } else {
            Release(Mid(c->m_BoxRect));
            EXPECT_TRUE(l->m_Visible) << "the first release on the box keeps it open";
            Click(ItemAt(l, 2));
        }
        EXPECT_FALSE(l->m_Visible);
        EXPECT_EQ(Index, 2);
        ASSERT_EQ(m_Messages.size(), 1u);
        EXPECT_EQ(m_Messages[0].Msg, 3);
        EXPECT_EQ(m_Messages[0].ID, cWidgets::GetWidgetID(c));
        EXPECT_EQ(m_Messages[0].Old, "0");
        EXPECT_EQ(m_Messages[0].New, "2");
        // Each pass makes its own combo bound to a local Index, so it is freed before that
        // variable goes out of scope.
        cWidgets::FreeWidget(c, true);
    }
}

// Two ways to close without a change: Esc, and choosing item 1 while Index is already 1. Neither
// may send a message.
TEST_F(ComboTest, EscAndTheSameItemSendNothing) {
    int Index = 1;
    cComboBox *c = NewCombo(&Index, 5);
    Click(Mid(c->m_BoxRect));
    cComboBoxDropDown *l = c->GetList();
    ASSERT_NE(l, nullptr);
    Queue(cInput::KindButton, cInput::Esc, true, 0, 0);
    Frame();
    EXPECT_FALSE(l->m_Visible);
    EXPECT_FALSE(c->m_Open);
    Click(Mid(c->m_BoxRect));
    // Fetched again because the click may have made a new list; a closed one is freed once it has
    // faded, so the earlier pointer must not be reused.
    l = c->GetList();
    ASSERT_NE(l, nullptr);
    Click(ItemAt(l, 1));
    EXPECT_FALSE(l->m_Visible);
    EXPECT_EQ(Index, 1);
    EXPECT_TRUE(m_Messages.empty());
}

// From 2 in a list of five, the first two calls step to 3 and 4. The other four find no further
// item: they still report the key as handled, but change nothing and send nothing.
TEST_F(ComboTest, HeldRightStepsToTheLastItem) {
    int Index = 2;
    cComboBox *c = NewCombo(&Index, 5);
    c->SetFocus(c);
    for (int i = 0; i < 6; i++) {
        EXPECT_TRUE(c->OnChar(37, true)); // the first press, then repeats
    }
    EXPECT_EQ(Index, 4);
    EXPECT_TRUE(c->OnButtonUp(37));
    // Holding the key keeps the input captured; its release must give it back.
    EXPECT_FALSE(cWidgets::IsCaptured(c));
    EXPECT_EQ(m_Messages.size(), 2u) << "one message per change";
}

// A list's widget id can be reused once the list is gone. If the combo kept the old id, destroying
// it could free whatever widget had taken the slot, so it must reset m_ListId to -1 when the list
// is freed.
TEST_F(ComboTest, DestroyedAfterItsListFadedLeavesTheSlotsNewWidgetAlone) {
    int Index = 0;
    cComboBox *c = NewCombo(&Index, 5);
    Click(Mid(c->m_BoxRect));
    const int ListId = c->m_ListId;
    ASSERT_NE(ListId, -1);
    Queue(cInput::KindButton, cInput::Esc, true, 0, 0);
    // Esc only hides the list; these frames let the fade run to its end, when the host frees it.
    for (int i = 0; i < 5; i++) {
        Frame();
    }
    EXPECT_EQ(cWidgets::GetWidget(ListId), nullptr) << "the faded list is freed";
    EXPECT_EQ(c->m_ListId, -1);
    auto *Other = new wndtest::TestWnd;
    ASSERT_EQ(cWidgets::AddWidget(Other, 4), ListId) << "the slot is reused";
    cWidgets::FreeWidget(c, true);
    EXPECT_EQ(cWidgets::GetWidget(ListId), Other);
}

// The click that closes the list also lands on the box, which would normally open it. The box must
// not treat that same click as a new request, whichever way ComboBox_CloseOnLeave is set.
TEST_F(ComboTest, ClickOnTheBoxWhileOpenClosesWithoutReopening) {
    for (bool CloseOnLeave : {false, true}) {
        SCOPED_TRACE(CloseOnLeave ? "close on leave" : "plain");
        m_Theme.ComboBox_CaptureList = false;
        m_Theme.ComboBox_CloseOnLeave = CloseOnLeave;
        int Index = 0;
        cComboBox *c = NewCombo(&Index, 5);
        Click(Mid(c->m_BoxRect));
        cComboBoxDropDown *l = c->GetList();
        ASSERT_NE(l, nullptr);
        ASSERT_TRUE(l->m_Visible);
        Click(Mid(c->m_BoxRect));
        EXPECT_FALSE(l->m_Visible);
        EXPECT_FALSE(c->m_Open);
        // Either outcome is fine here: no list left, or one that is still fading and no longer
        // visible.
        EXPECT_TRUE(c->GetList() == nullptr || !c->GetList()->m_Visible) << "not reopened";
        EXPECT_TRUE(m_Messages.empty());
        cWidgets::FreeWidget(c, true);
    }
}

// Without close-on-leave, a left click outside closes the list and still reaches the edit box.
// With it, a left click closes the list but goes no further, and a right click neither closes the
// list nor reaches the edit box.
TEST_F(ComboTest, ClicksElsewhereFollowCloseOnLeave) {
    struct Row {
        const char *Why;
        bool CloseOnLeave;
        int Button;
        bool ListOpen, EditGotClick;
    } Rows[] = {
        {"left click passes through", false, cInput::LeftButton, false, true},
        {"left click in the form is used up", true, cInput::LeftButton, false, false},
        {"right click in the form is swallowed", true, cInput::RightButton, true, false},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        m_Theme.ComboBox_CloseOnLeave = r.CloseOnLeave;
        int Index = 0, Value = 4;
        cComboBox *c = NewCombo(&Index, 5);
        cEdit *e = NewEdit(&Value, -150.0f);
        Click(Mid(c->m_BoxRect));
        cComboBoxDropDown *l = c->GetList();
        ASSERT_NE(l, nullptr);
        const cVec2 p = Mid(e->m_BoxRect);
        // The edit box must not lie under the list, or the click would land on an item instead of
        // outside.
        ASSERT_FALSE(cWnd_Contains(l->m_Bounds, p));
        Queue(cInput::KindMove, -1, false, p.x, p.y);
        Queue(cInput::KindButton, r.Button, true, p.x, p.y);
        Queue(cInput::KindButton, r.Button, false, p.x, p.y);
        Frame();
        EXPECT_EQ(l->m_Visible, r.ListOpen);
        // An edit box captures the input when clicked, so its capture shows whether the click got
        // through.
        EXPECT_EQ(cWidgets::IsCaptured(e), r.EditGotClick);
        EXPECT_TRUE(m_Messages.empty());
        // A row can end with the edit box holding the capture or with the list still open, so the
        // capture is dropped and both widgets are freed before the next row.
        cWidgets::ReleaseCapture();
        cWidgets::FreeWidget(c, true);
        cWidgets::FreeWidget(e, true);
        Frame();
    }
}

TEST_F(ComboTest, FreeStandingListReportsThroughItsCallback) {
    // Static so that the lambda can set it without a capture. It starts at -2, which is no item's
    // index, so a callback that never ran would show.
    static int s_Chosen = -2;
    cList<cStr> Items;
    Items.Add(cStr("One"));
    Items.Add(cStr("Two"));
    // The list takes its position from the mouse when it is constructed, so the pointer has to be
    // at 300, 300 beforehand.
    Queue(cInput::KindMove, -1, false, 300.0f, 300.0f);
    Frame();
    // The standard theme is swapped only around the constructor, which is where the list picks its
    // theme up, and is put back at once for other users of the global.
    cTheme *Saved = cTheme::WindowsStandard;
    cTheme::WindowsStandard = &m_Theme;
    auto *l = new cComboBoxDropDown([](int i) { s_Chosen = i; }, Items, 0);
    cTheme::WindowsStandard = Saved;
    EXPECT_EQ(l->m_Theme, &m_Theme) << "always the standard theme";
    ASSERT_NE(cWidgets::AddWidget(l, 4), -1);
    EXPECT_EQ(l->m_VisibleCount, 2);
    EXPECT_EQ(l->m_Bounds.Bottom, 300.0f) << "hangs from the mouse";
    Frame();
    Click(ItemAt(l, 1));
    EXPECT_EQ(s_Chosen, 1);
    EXPECT_FALSE(l->m_Visible);
}

// Moving through the list changes only its own current item; Index is written when Tab accepts.
// From 6, three steps down give 9 and one up gives 8, yet a single message is sent.
TEST_F(ComboTest, ListKeysMoveScrollAndChoose) {
    int Index = 6;
    cComboBox *c = NewCombo(&Index);
    c->SetFocus(c);
    c->OnButtonDown(cInput::Enter);
    EXPECT_FALSE(c->m_Open) << "opening until the key is released";
    c->OnButtonUp(cInput::Enter);
    EXPECT_TRUE(c->m_Open);
    cComboBoxDropDown *l = c->GetList();
    ASSERT_NE(l, nullptr);
    Frame();
    // Item 6 is among the first eight rows, so the list opens unscrolled. Reaching item 9 later
    // makes it scroll.
    EXPECT_EQ(l->m_FirstVisible, 0);
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(l->OnChar(35, true)); // Down
    }
    Frame();
    EXPECT_EQ(l->m_Current, 9);
    EXPECT_EQ(l->m_LastVisible, 9) << "scrolled to keep the current item shown";
    l->OnChar(34, true); // Up
    EXPECT_TRUE(l->OnButtonDown(cInput::Tab));
    EXPECT_FALSE(l->m_Visible);
    EXPECT_EQ(Index, 8);
    ASSERT_EQ(m_Messages.size(), 1u);
    EXPECT_EQ(m_Messages[0].Msg, 3);
}

} // namespace
