/*
 * Drives a key-binding button through press, listen and record, checking its state, its capture of
 * the input, the bound key and the message it sends. Events go in through the input queue and take
 * effect when a frame runs; the Enter test calls the button's handlers directly instead. The
 * button writes to the fixture's m_Key, and the text it shows is read from the arguments of its
 * last draw, so a frame has to run between a change and a check of the text.
 */
#include "comms/widgets/cBindButton.h"

#include "tests/comms/widgets/ControlRig.h"

using namespace controltest;

namespace {

enum { F5 = 5, KeyQ = 68 };

class BindButtonTest : public EditTest {
protected:
    // The closing frame lays the button out and draws it, so callers can read its bounds and
    // m_DrawArgs at once. Theme settings that affect the layout must be set before this call.
    cBindButton *NewBind(const char *Caption = "Undo") {
        auto *b = new cBindButton(m_Form, &m_Key, Caption, 80.0f, -10.0f, 0, true, true);
        EXPECT_NE(m_Form->AddChild(b), -1);
        Frame();
        return b;
    }
    // One event per frame, so a test can look at the state between a key's press and its release.
    static void Press(int Code, bool Down, const cVec2 &p) {
        Queue(cInput::KindButton, Code, Down, p.x, p.y);
        Frame();
    }
    // A click on the button: it listens afterwards.
    void StartListening(cBindButton *b) {
        Click(Mid(b->m_Bounds));
        ASSERT_EQ(b->m_State, cBindButton::Listening);
        ASSERT_TRUE(cWidgets::IsCaptured(b));
    }
    // The button is given this address: a recorded key lands here, and the message's NewPtr must
    // point to it.
    int m_Key = KeyQ;
};

} // namespace

TEST_F(BindButtonTest, WhatAPressWhileListeningDoes) {
    const struct {
        int Code;
        int Bound;        // the binding afterwards
        bool Message;     // message 1 sent
        bool WaitRelease; // captured until the key's release
        const char *Why;
    } Rows[] = {
        {cInput::Esc, KeyQ, false, false, "Esc cancels"},
        {KeyQ, KeyQ, false, true, "the bound key: no change, its release still waited for"},
        {F5, F5, true, true, "another key is recorded"},
        {cInput::WheelUp, cInput::WheelUp, true, false, "a wheel step has no release"},
        {cInput::RightButton, cInput::RightButton, true, true, "a mouse button too"},
    };
    cBindButton *b = NewBind();
    EXPECT_STREQ(b->m_DrawArgs.Text2.ToCharPtr(), "Q") << "the key's name";
    const cVec2 Away(20.0f, 20.0f);
    // One button serves every row, so each row must end idle and uncaptured for the next click to
    // start listening again. For F5 the binding goes from 68 to 5, one message is sent, and the
    // capture lasts until F5 is released.
    for (const auto &r : Rows) {
        m_Key = KeyQ;
        m_Messages.clear();
        StartListening(b);
        // The click has already changed the state; this extra frame redraws the button so that
        // Text2 holds the waiting dots.
        Frame();
        EXPECT_STREQ(b->m_DrawArgs.Text2.ToCharPtr(), "...") << r.Why;
        Press(r.Code, true, Away);
        EXPECT_EQ(m_Key, r.Bound) << r.Why;
        ASSERT_EQ(m_Messages.size(), r.Message ? 1u : 0u) << r.Why;
        if (r.Message) {
            EXPECT_EQ(m_Messages[0].Msg, 1) << r.Why;
            EXPECT_EQ(m_Messages[0].ID, cWidgets::GetWidgetID(b)) << r.Why;
            EXPECT_EQ(m_Messages[0].NewPtr, &m_Key) << r.Why;
        }
        EXPECT_EQ(cWidgets::IsCaptured(b), r.WaitRelease) << r.Why;
        // Esc and the wheel step have already given up the capture on the press, so only the other
        // rows are sent a release.
        if (r.WaitRelease) {
            Press(r.Code, false, Away);
            EXPECT_FALSE(cWidgets::IsCaptured(b)) << r.Why;
        }
        EXPECT_EQ(b->m_State, cBindButton::Idle) << r.Why;
        Frame();
        EXPECT_STREQ(b->m_DrawArgs.Text2.ToCharPtr(), cInput::ToString(m_Key).ToCharPtr()) << r.Why;
    }
}

// Leaving the button before the release cancels the click: it goes from Pressed to Idle without
// listening. The moves are queued ahead of the button events so that the pointer is in place when
// each is handled.
TEST_F(BindButtonTest, AReleaseOutsideReturnsToIdle) {
    cBindButton *b = NewBind();
    const cVec2 p = Mid(b->m_Bounds);
    Queue(cInput::KindMove, -1, false, p.x, p.y);
    Press(cInput::LeftButton, true, p);
    EXPECT_EQ(b->m_State, cBindButton::Pressed);
    Queue(cInput::KindMove, -1, false, p.x, p.y - 150.0f);
    Press(cInput::LeftButton, false, cVec2(p.x, p.y - 150.0f));
    EXPECT_EQ(b->m_State, cBindButton::Idle);
    EXPECT_FALSE(cWidgets::IsCaptured(b));
    EXPECT_EQ(m_Key, KeyQ);
}

// Listening starts on the release of Enter, not on its press. Otherwise the key that opened the
// listening could itself be taken as the new binding.
TEST_F(BindButtonTest, EnterStartsListeningAndItsReleaseIsNotRecorded) {
    cBindButton *b = NewBind();
    m_Form->SetFocus(b);
    ASSERT_TRUE(b->OnButtonDown(cInput::Enter));
    EXPECT_EQ(b->m_State, cBindButton::Pressed);
    EXPECT_TRUE(b->OnButtonUp(cInput::Enter));
    EXPECT_EQ(b->m_State, cBindButton::Listening);
    EXPECT_EQ(m_Key, KeyQ);
    EXPECT_TRUE(m_Messages.empty());
}

TEST_F(BindButtonTest, FitTextWithoutCaptionIsTheKeyBoxAlone) {
    m_Theme.BindButton_FitText = true;
    cBindButton *b = NewBind("");
    EXPECT_TRUE(b->m_CaptionBounds.IsEmpty());
    EXPECT_EQ(b->m_DrawArgs.Rect4.GetWidth(), 0.0f);
    EXPECT_EQ(b->m_RelBounds, b->m_BoxBounds);
    // A lower bound: the key box keeps its minimum width plus the padding on both sides.
    EXPECT_GE(b->m_BoxBounds.GetWidth(), m_Theme.BindButton_KeyWidth + 2.0f * m_Theme.BindButton_PadX);
}
