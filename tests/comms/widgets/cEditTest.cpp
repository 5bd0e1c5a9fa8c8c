// The edit box through the widget host: committing with limits and messages, cancelling,
// keyboard and mouse selection, the clipboard, undo, the read-only latch and the range pair.
#include "tests/comms/widgets/ControlRig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace comms;
using namespace controltest;

namespace {

// The typed number is clamped first and then compared with the stored one. So 25 over 3 stores 10
// and reports it, while 99 over 10 clamps to 10 and sends nothing. Text that gives no number
// leaves the value as it was.
TEST_F(EditTest, IntCommitClampsAndReportsOnlyChanges) {
    struct Row {
        const char *Why, *Text;
        int Start, Expected;
        std::vector<std::string> Message; // code, old, new; empty for none
    } Rows[] = {
        {"the same number", "12", 12, 12, {}},
        {"above the limit is stored as the limit", "25", 3, 10, {"6", "3", "10"}},
        {"below the limit", "-4", 3, 0, {"6", "3", "0"}},
        {"clamped onto the current value", "99", 10, 10, {}},
        {"text that does not parse", "x4", 3, 3, {}},
        {"empty text", "", 3, 3, {}},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // The row starting at 12 gets a limit of 20, because drawing also clamps the value: with
        // 10 it would be changed before the text was committed.
        int Value = r.Start, Min = 0, Max = r.Start == 12 ? 20 : 10;
        cEdit *e = NewEdit(&Value);
        e->m_pMinInt = &Min;
        e->m_pMaxInt = &Max;
        m_Messages.clear();
        EditWith(e, r.Text);
        e->OnButtonDown(cInput::Enter);
        EXPECT_FALSE(cWidgets::IsCaptured(e));
        EXPECT_EQ(Value, r.Expected);
        if (r.Message.empty()) {
            EXPECT_TRUE(m_Messages.empty());
        } else {
            ASSERT_EQ(m_Messages.size(), 1u);
            EXPECT_EQ(m_Messages[0].ID, cWidgets::GetWidgetID(e));
            EXPECT_EQ(std::to_string(m_Messages[0].Msg), r.Message[0]);
            EXPECT_EQ(m_Messages[0].Old, r.Message[1]);
            EXPECT_EQ(m_Messages[0].New, r.Message[2]);
        }
        // The edit holds pointers to Value, Min and Max, which are locals of this pass, so it must
        // be freed before they go out of scope.
        cWidgets::FreeWidget(e, true);
    }
}

// Committing the text as shown sends nothing. A comma works as the decimal point, so "2,25" is
// stored as 2.25. The message carries code 7 and the old value in its displayed form.
TEST_F(EditTest, FloatShowsThreeDecimalsAndReadsEitherPoint) {
    float Value = 1.5f;
    cEdit *e = NewEdit(&Value);
    EXPECT_STREQ(e->m_Buffer.ToCharPtr(), "1.500");
    EditWith(e, "1.500");
    e->OnButtonDown(cInput::Enter);
    EXPECT_TRUE(m_Messages.empty()) << "the unchanged text";
    EditWith(e, "2,25");
    e->OnButtonDown(cInput::Enter);
    EXPECT_FLOAT_EQ(Value, 2.25f);
    ASSERT_EQ(m_Messages.size(), 1u);
    EXPECT_EQ(m_Messages[0].Msg, 7);
    EXPECT_EQ(m_Messages[0].Old, "1.500");
}

// Strings follow the same rule as numbers, with message code 8: equal text is no change. The old
// text must still be available after the value has been overwritten.
TEST_F(EditTest, StringCommitSendsOldAndNewText) {
    cStr Value = "abc";
    cEdit *e = NewEdit(&Value);
    EditWith(e, "abc");
    e->OnButtonDown(cInput::Enter);
    EXPECT_TRUE(m_Messages.empty());
    EditWith(e, "abd");
    e->OnButtonDown(cInput::Enter);
    EXPECT_STREQ(Value.ToCharPtr(), "abd");
    ASSERT_EQ(m_Messages.size(), 1u);
    EXPECT_EQ(m_Messages[0].Msg, 8);
    EXPECT_EQ(m_Messages[0].Old, "abc");
    EXPECT_EQ(m_Messages[0].New, "abd");
}

TEST_F(EditTest, ClickTypeEnterThroughTheHost) {
    int Value = 3;
    cEdit *e = NewEdit(&Value);
    Click(Mid(e->m_BoxRect));
    ASSERT_TRUE(cWidgets::IsCaptured(e));
    // The whole text is "3", so selecting everything gives a length of 1.
    EXPECT_EQ(e->m_SelLength, 1) << "entering selects everything";
    Type(e, "12");
    EXPECT_STREQ(e->m_Buffer.ToCharPtr(), "12") << "typing replaced the selection";
    Queue(cInput::KindButton, cInput::Enter, true, 0, 0);
    Frame();
    EXPECT_EQ(Value, 12);
    ASSERT_EQ(m_Messages.size(), 1u);
    EXPECT_EQ(m_Messages[0].Msg, 6);
}

// Esc drops the capture and the undo steps but does not write the value. The buffer is refilled
// from the value by the next draw, hence the frame before the text is checked.
TEST_F(EditTest, EscLeavesTheValueAndTheNextDrawShowsIt) {
    int Value = 5;
    cEdit *e = NewEdit(&Value);
    e->OnTabStop();
    Type(e, "77");
    e->OnButtonDown(cInput::Esc);
    EXPECT_FALSE(cWidgets::IsCaptured(e));
    EXPECT_EQ(e->m_Undo.Count(), 0);
    Frame();
    EXPECT_EQ(Value, 5);
    EXPECT_STREQ(e->m_Buffer.ToCharPtr(), "5");
    EXPECT_TRUE(m_Messages.empty());
}

// The end where the selection began stays fixed and the caret moves the other. From the end of
// "abc", two steps left select 1 to 3, and one step right shrinks that to 2 to 3. Moving without
// Shift drops the selection.
TEST_F(EditTest, ShiftArrowsGrowAndShrinkTheSelection) {
    cStr Value = "abc";
    cEdit *e = NewEdit(&Value);
    EditWith(e, "abc");
    HoldKey(cInput::Shift, true);
    Key(e, Left);
    Key(e, Left);
    EXPECT_EQ(e->m_SelStart, 1);
    EXPECT_EQ(e->m_SelLength, 2) << "bc";
    Key(e, Right);
    EXPECT_EQ(e->m_SelStart, 2);
    EXPECT_EQ(e->m_SelLength, 1) << "c";
    EXPECT_EQ(e->m_Caret, 2);
    e->OnButtonDown(Home);
    EXPECT_EQ(e->m_SelStart, 0);
    EXPECT_EQ(e->m_SelLength, 3) << "Home extends from the anchor at the end";
    HoldKey(cInput::Shift, false);
    e->OnButtonDown(End);
    EXPECT_EQ(e->m_SelLength, 0);
    EXPECT_EQ(e->m_Caret, 3);
}

TEST_F(EditTest, UndoRestoresEachStepAndStopsWhenEmpty) {
    cStr Value = "ab";
    cEdit *e = NewEdit(&Value);
    e->OnTabStop();
    // Taken after entering the box, when its text is selected, since undo must bring back the
    // caret and selection along with the text.
    const int Caret = e->m_Caret, SelStart = e->m_SelStart, SelLength = e->m_SelLength;
    Type(e, "xyz");
    EXPECT_STREQ(e->m_Buffer.ToCharPtr(), "xyz");
    HoldKey(cInput::Control, true);
    // Each typed character is a step of its own, so "xyz" goes back to "xy", then "x", then the
    // selected "ab" that the first character replaced.
    for (int i = 0; i < 3; i++) {
        Key(e, KeyZ);
    }
    EXPECT_STREQ(e->m_Buffer.ToCharPtr(), "ab");
    EXPECT_EQ(e->m_Caret, Caret);
    EXPECT_EQ(e->m_SelStart, SelStart);
    EXPECT_EQ(e->m_SelLength, SelLength);
    // A fourth undo finds no step left and must leave both text and selection alone.
    Key(e, KeyZ);
    EXPECT_STREQ(e->m_Buffer.ToCharPtr(), "ab");
    EXPECT_EQ(e->m_SelLength, SelLength);
}

// Pasting nothing over a selection still deletes it, so it counts as a change and can be undone;
// pasting nothing at a bare caret does not.
TEST_F(EditTest, PasteRecordsAStepOnlyWhenItChangesSomething) {
    cStr Value = "abc";
    cEdit *e = NewEdit(&Value);
    EditWith(e, "abc");
    HoldKey(cInput::Control, true);
    Key(e, KeyV);
    EXPECT_EQ(e->m_Undo.Count(), 0) << "empty clipboard, no selection";
    EXPECT_STREQ(e->m_Buffer.ToCharPtr(), "abc");
    e->m_SelStart = 1;
    e->m_SelLength = 1;
    Key(e, KeyV);
    EXPECT_EQ(e->m_Undo.Count(), 1) << "over a selection";
    EXPECT_STREQ(e->m_Buffer.ToCharPtr(), "ac");
    s_HasClipboard = true;
    s_Clipboard = "X\tY";
    // The tab is dropped, so two characters go in at position 1 and the caret ends at 1 + 2 = 3.
    Key(e, KeyV);
    EXPECT_EQ(e->m_Undo.Count(), 2);
    EXPECT_STREQ(e->m_Buffer.ToCharPtr(), "aXYc") << "pasted text made printable";
    EXPECT_EQ(e->m_Caret, 3);
}

TEST_F(EditTest, CopyCutAndSelectAllUseTheClipboard) {
    cStr Value = "hello";
    cEdit *e = NewEdit(&Value);
    e->OnTabStop();
    HoldKey(cInput::Control, true);
    e->OnButtonDown(cInput::A);
    e->OnButtonDown(KeyC);
    EXPECT_EQ(s_Clipboard, "hello");
    // The selection is set by hand to "ell". Cutting it leaves "ho" with the caret where the
    // selection began. The copy before it changed no text, so the cut is the only undo step.
    e->m_SelStart = 1;
    e->m_SelLength = 3;
    e->OnButtonDown(KeyX);
    EXPECT_EQ(s_Clipboard, "ell");
    EXPECT_STREQ(e->m_Buffer.ToCharPtr(), "ho");
    EXPECT_EQ(e->m_Caret, 1);
    EXPECT_EQ(e->m_Undo.Count(), 1);
}

TEST_F(EditTest, ReadOnlyCopiesButDoesNotChange) {
    cStr Value = "fixed";
    cEdit *e = NewEdit(&Value);
    e->m_ReadOnlyRequest = true;
    // The request takes effect only when the box is drawn, so a frame must run before the keys are
    // tried.
    Frame();
    EXPECT_TRUE(e->m_ReadOnly) << "latched by the draw";
    e->OnTabStop();
    HoldKey(cInput::Control, true);
    e->OnButtonDown(KeyC);
    EXPECT_EQ(s_Clipboard, "fixed");
    // Different text from the box's own, so a paste that got through would show in the buffer.
    s_Clipboard = "other";
    s_HasClipboard = true;
    Key(e, KeyV);
    e->OnButtonDown(KeyX);
    // Control is let go so that the next keys count as typing and deleting, not as shortcuts.
    HoldKey(cInput::Control, false);
    Type(e, "q");
    Key(e, cInput::BackSpace);
    Key(e, cInput::Delete);
    EXPECT_STREQ(e->m_Buffer.ToCharPtr(), "fixed");
    EXPECT_EQ(e->m_Undo.Count(), 0);
    Key(e, Left);
    EXPECT_EQ(e->m_Caret, 4) << "the caret still moves";
}

TEST_F(EditTest, ClickOutsideCommitsAndPassesTheClickOn) {
    int Value = 1;
    cEdit *e = NewEdit(&Value);
    e->OnTabStop();
    Type(e, "8");
    Queue(cInput::KindMove, -1, false, 5.0f, 5.0f);
    // Takes the move off the queue here instead of running a frame, so the host does not handle it
    // and the button press below is the first thing the edit sees. The caller owns the event it
    // gets.
    delete cInput::GetEvent();
    // Returning false leaves the click for whatever lies under the pointer, even though this box
    // has just used it to commit.
    EXPECT_FALSE(e->OnButtonDown(cInput::LeftButton));
    EXPECT_FALSE(cWidgets::IsCaptured(e));
    EXPECT_EQ(Value, 8);
    EXPECT_EQ(m_Messages.size(), 1u);
}

TEST_F(EditTest, DoubleClickSelectsAll) {
    cStr Value = "words";
    cEdit *e = NewEdit(&Value);
    Click(Mid(e->m_BoxRect));
    ASSERT_TRUE(cWidgets::IsCaptured(e));
    // The first click already selected the text, so the selection is cleared by hand; otherwise
    // the check could pass without the double click doing anything.
    e->m_SelStart = e->m_SelLength = 0;
    e->m_Caret = 1;
    Click(Mid(e->m_BoxRect), true);
    EXPECT_EQ(e->m_SelStart, 0);
    EXPECT_EQ(e->m_SelLength, 5);
    EXPECT_EQ(e->m_Caret, 5);
}

// A limit can be set on one side only. The draw writes the clamped number back to the variable, 7
// to 2, but this is no edit by the user and so sends no message.
TEST_F(EditTest, ValueOutsideItsLimitsIsClampedOnDrawWithoutAMessage) {
    float Value = 7.0f, Max = 2.0f;
    cEdit *e = NewEdit(&Value);
    e->m_pMaxFloat = &Max;
    Frame();
    EXPECT_FLOAT_EQ(Value, 2.0f);
    EXPECT_STREQ(e->m_Buffer.ToCharPtr(), "2.000");
    EXPECT_TRUE(m_Messages.empty());
}

// The two boxes are linked to each other, and a commit that would cross the partner pushes it to
// one away. A minimum of 12 against a maximum of 10 moves the maximum to 13; a maximum of 5 then
// moves the minimum to 4.
TEST_F(EditTest, RangePairKeepsItsGap) {
    int Min = 2, Max = 10;
    cEdit *Lo = NewEdit(&Min, -10.0f), *Hi = NewEdit(&Max, -40.0f);
    Lo->m_UpperSibling = Hi;
    Hi->m_LowerSibling = Lo;
    EditWith(Lo, "12");
    Lo->OnButtonDown(cInput::Enter);
    EXPECT_EQ(Min, 12);
    EXPECT_EQ(Max, 13);
    EditWith(Hi, "5");
    Hi->OnButtonDown(cInput::Enter);
    EXPECT_EQ(Max, 5);
    EXPECT_EQ(Min, 4);
    EXPECT_EQ(m_Messages.size(), 2u) << "the sibling sends nothing";
    cWidgets::FreeWidget(Hi, true);
    EXPECT_EQ(Lo->m_UpperSibling, nullptr) << "a freed partner is forgotten";
}

} // namespace
