// The edit box through the widget host on an injected clock: committing with limits and
// messages, cancelling, keyboard and mouse selection, the clipboard, undo, the read-only
// latch and the range pair.
#include "comms/core/cIO.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cTimer.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "comms/widgets/cComboBox.h"
#include "comms/widgets/cEdit.h"
#include "comms/widgets/cForm.h"
#include "comms/widgets/cSlider.h"
#include "comms/widgets/cWidgets.h"
#include "tests/comms/widgets/Probe.h"
#include "tests/comms/widgets/ThemeRig.h"
#include "tests/comms/widgets/WndSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace comms;

namespace {

// Key codes the field reads beyond those cInput names.
enum { Home = 30, End = 31, Left = 36, Right = 37, KeyC = 54, KeyV = 73, KeyX = 75, KeyZ = 77 };

void Queue(int Kind, int Code, bool Down, float x, float y, bool Double = false) {
    auto *Ev = new cInput::Event;
    Ev->Kind = Kind;
    Ev->Code = Code;
    Ev->Down = Down;
    Ev->DoubleClick = Double;
    Ev->MousePos = cVec2(x, y);
    ASSERT_TRUE(cInput::AddEvent(Ev));
}

double s_Clock = 100.0;
double Clock() { return s_Clock; }

void Frame() {
    s_Clock += 0.1;
    cTimer::Acquire();
    cWidgets::HandleInputEvents();
    cWidgets::Render(3);
    cWidgets::Render(4);
}

cVec2 Mid(const cRect &r) { return cVec2((r.Left + r.Right) / 2.0f, (r.Top + r.Bottom) / 2.0f); }

// One message as the parent saw it, with the pointed-to values copied on arrival.
struct Message {
    int ID, Msg;
    std::string Old, New;
};

std::string Describe(int Msg, const void *p) {
    if (p == nullptr) {
        return "";
    }
    switch (Msg) {
    case 4: return cStr::ToString(*static_cast<const float *>(p), 3).ToCharPtr();
    case 3:
    case 5:
    case 6: return std::to_string(*static_cast<const int *>(p));
    case 7: return cStr::ToString(*static_cast<const float *>(p), 3).ToCharPtr();
    case 8: return static_cast<const char *>(p);
    default: return "";
    }
}

class MsgForm : public cForm {
public:
    MsgForm(const cRect &Bounds, const cTheme *Theme, std::vector<Message> *Log)
        : cForm(nullptr, "Form", Bounds, Theme), m_Log(Log) {}
    void MsgProc(int ID, int Msg, const void *Old, const void *New) override {
        m_Log->push_back({ID, Msg, Describe(Msg, Old), Describe(Msg, New)});
    }
    std::vector<Message> *m_Log;
};

std::string s_Clipboard;
bool s_HasClipboard = false;
bool PutText(const char *Text) {
    s_Clipboard = Text != nullptr ? Text : "";
    s_HasClipboard = true;
    return true;
}
bool GetText(cStr *Text) {
    *Text = s_Clipboard.c_str();
    return s_HasClipboard;
}

class EditTest : public ::testing::Test {
protected:
    void SetUp() override {
        widgettest::ResetHost();
        cInput::FreeEvents();
        cTimer::Reset();
        cTimer::SetClockSourceForTests(Clock);
        cTimer::Acquire();
        m_Viewer.m_State.Viewport = cRect(0.0f, 0.0f, 800.0f, 600.0f);
        cRender::s_Viewer = &m_Viewer;
        m_SavedPut = cIO::s_CopyTextToClipboard;
        m_SavedGet = cIO::s_CopyTextFromClipboard;
        cIO::s_CopyTextToClipboard = PutText;
        cIO::s_CopyTextFromClipboard = GetText;
        s_Clipboard.clear();
        s_HasClipboard = false;
        m_Form = new MsgForm(cRect(100.0f, 100.0f, 500.0f, 400.0f), &m_Theme, &m_Messages);
        ASSERT_NE(cWidgets::AddWidget(m_Form, 3), -1);
    }
    void TearDown() override {
        widgettest::ResetHost();
        cInput::FreeEvents();
        HoldKey(cInput::Shift, false);
        HoldKey(cInput::Control, false);
        cTimer::SetClockSourceForTests(nullptr);
        cRender::s_Viewer = nullptr;
        cIO::s_CopyTextToClipboard = m_SavedPut;
        cIO::s_CopyTextFromClipboard = m_SavedGet;
    }
    template <class T> cEdit *NewEdit(T *Value, float y = -10.0f) {
        auto *e = new cEdit(m_Form, Value, "Value", 80.0f, y, 0, true, true);
        EXPECT_NE(m_Form->AddChild(e), -1);
        Frame();
        return e;
    }
    static void HoldKey(int Code, bool Down) { cInput_KeyboardState.KeyDown[Code] = Down; }
    static void Type(cEdit *e, const char *Text) {
        for (const char *p = Text; *p != 0; p++) {
            e->OnChar(*p, false);
        }
    }
    static void Key(cEdit *e, int Code) { e->OnChar(Code, true); }
    static void Click(const cVec2 &p, bool Double = false) {
        Queue(cInput::KindMove, -1, false, p.x, p.y);
        Queue(cInput::KindButton, cInput::LeftButton, true, p.x, p.y, Double);
        Queue(cInput::KindButton, cInput::LeftButton, false, p.x, p.y);
        Frame();
    }
    // Starts editing with Text in the buffer, caret at its end, nothing selected.
    static void EditWith(cEdit *e, const char *Text) {
        e->OnTabStop();
        e->m_Buffer = Text;
        e->m_Caret = e->m_Buffer.Length();
        e->m_SelStart = e->m_SelLength = 0;
    }

    wndtest::RecordingTheme m_Theme;
    cViewer m_Viewer;
    MsgForm *m_Form = nullptr;
    std::vector<Message> m_Messages;
    bool (*m_SavedPut)(const char *) = nullptr;
    bool (*m_SavedGet)(cStr *) = nullptr;
};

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
        cWidgets::FreeWidget(e, true);
    }
}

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
    EXPECT_EQ(e->m_SelLength, 1) << "entering selects everything";
    Type(e, "12");
    EXPECT_STREQ(e->m_Buffer.ToCharPtr(), "12") << "typing replaced the selection";
    Queue(cInput::KindButton, cInput::Enter, true, 0, 0);
    Frame();
    EXPECT_EQ(Value, 12);
    ASSERT_EQ(m_Messages.size(), 1u);
    EXPECT_EQ(m_Messages[0].Msg, 6);
}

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
    const int Caret = e->m_Caret, SelStart = e->m_SelStart, SelLength = e->m_SelLength;
    Type(e, "xyz");
    EXPECT_STREQ(e->m_Buffer.ToCharPtr(), "xyz");
    HoldKey(cInput::Control, true);
    for (int i = 0; i < 3; i++) {
        Key(e, KeyZ);
    }
    EXPECT_STREQ(e->m_Buffer.ToCharPtr(), "ab");
    EXPECT_EQ(e->m_Caret, Caret);
    EXPECT_EQ(e->m_SelStart, SelStart);
    EXPECT_EQ(e->m_SelLength, SelLength);
    Key(e, KeyZ);
    EXPECT_STREQ(e->m_Buffer.ToCharPtr(), "ab");
    EXPECT_EQ(e->m_SelLength, SelLength);
}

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
    Frame();
    EXPECT_TRUE(e->m_ReadOnly) << "latched by the draw";
    e->OnTabStop();
    HoldKey(cInput::Control, true);
    e->OnButtonDown(KeyC);
    EXPECT_EQ(s_Clipboard, "fixed");
    s_Clipboard = "other";
    s_HasClipboard = true;
    Key(e, KeyV);
    e->OnButtonDown(KeyX);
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
    delete cInput::GetEvent();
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
    e->m_SelStart = e->m_SelLength = 0;
    e->m_Caret = 1;
    Click(Mid(e->m_BoxRect), true);
    EXPECT_EQ(e->m_SelStart, 0);
    EXPECT_EQ(e->m_SelLength, 5);
    EXPECT_EQ(e->m_Caret, 5);
}

TEST_F(EditTest, ValueOutsideItsLimitsIsClampedOnDrawWithoutAMessage) {
    float Value = 7.0f, Max = 2.0f;
    cEdit *e = NewEdit(&Value);
    e->m_pMaxFloat = &Max;
    Frame();
    EXPECT_FLOAT_EQ(Value, 2.0f);
    EXPECT_STREQ(e->m_Buffer.ToCharPtr(), "2.000");
    EXPECT_TRUE(m_Messages.empty());
}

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

// ---- sliders --------------------------------------------------------------------------------

class SliderTest : public EditTest {
protected:
    template <class T> cSlider *NewSlider(T *Value, const T *Min, const T *Max) {
        auto *s = new cSlider(m_Form, Value, Min, Max, "Size", 80.0f, -40.0f, 0, true, true);
        EXPECT_NE(m_Form->AddChild(s), -1);
        Frame();
        return s;
    }
    // The window point of fraction f along the slider's track.
    static cVec2 TrackAt(const cSlider *s, float f) {
        const float a = s->m_DrawArgs.Rect4.Right, b = s->m_DrawArgs.Rect5.Left;
        return cVec2(a + f * (b - a), (s->m_DrawArgs.Rect.Top + s->m_DrawArgs.Rect.Bottom) / 2.0f);
    }
    static void MoveTo(const cVec2 &p) {
        Queue(cInput::KindMove, -1, false, p.x, p.y);
        Frame();
    }
    static void Press(const cVec2 &p) {
        Queue(cInput::KindMove, -1, false, p.x, p.y);
        Queue(cInput::KindButton, cInput::LeftButton, true, p.x, p.y);
        Frame();
    }
    static void Release(const cVec2 &p) {
        Queue(cInput::KindButton, cInput::LeftButton, false, p.x, p.y);
        Frame();
    }
};

TEST_F(SliderTest, DragReportsOnlyAChangedEndValue) {
    int Value = 3, Min = 0, Max = 10;
    cSlider *s = NewSlider(&Value, &Min, &Max);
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
        cWidgets::FreeWidget(s, true);
    }
    EXPECT_TRUE(m_Messages.empty());
}

TEST_F(SliderTest, FloatStepsStopExactlyAtTheLimits) {
    float Value = 0.9f, Min = 0.0f, Max = 1.0f;
    cSlider *s = NewSlider(&Value, &Min, &Max);
    s->SetFocus(s);
    s->OnChar(37, true);
    EXPECT_NEAR(Value, 0.95f, 1e-6f);
    for (int i = 0; i < 4; i++) {
        s->OnChar(37, true); // held key repeats
    }
    EXPECT_EQ(Value, 1.0f);
    s->OnButtonUp(37);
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

TEST_F(SliderTest, EqualLimitsDrawAnEmptyFill) {
    float Value = 2.0f, Min = 2.0f, Max = 2.0f;
    cSlider *s = NewSlider(&Value, &Min, &Max);
    Frame();
    const cRect &Fill = s->m_DrawArgs.Rect2;
    EXPECT_FALSE(std::isnan(Fill.Right));
    EXPECT_FLOAT_EQ(Fill.Right, s->m_DrawArgs.Rect4.Right);
}

TEST_F(SliderTest, RangedMinimumPushesTheMaximumAndTheValueFollows) {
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
    Press(TrackAt(s, 0.5f));
    MoveTo(TrackAt(s, 0.75f));
    Release(TrackAt(s, 0.75f));
    ASSERT_EQ(m_Messages.size(), 2u);
    EXPECT_EQ(m_Messages[0].Msg, 7);
    EXPECT_EQ(m_Messages[0].ID, cWidgets::GetWidgetID(e));
    EXPECT_EQ(m_Messages[1].Msg, 4);
    EXPECT_EQ(m_Messages[1].ID, cWidgets::GetWidgetID(s));
    EXPECT_EQ(m_Messages[1].Old, "0.500");
    EXPECT_NEAR(Value, 0.75f, 0.01f);
}

// ---- combo box ------------------------------------------------------------------------------

class ComboTest : public SliderTest {
protected:
    cComboBox *NewCombo(int *Index, int Count = 20) {
        cList<cStr> Items;
        for (int i = 0; i < Count; i++) {
            cStr s = "Item ";
            s.Append(i);
            Items.Add(s);
        }
        auto *c = new cComboBox(m_Form, Index, "Pick", Items, 80.0f, -10.0f, 0, true, true);
        EXPECT_NE(m_Form->AddChild(c), -1);
        Frame();
        return c;
    }
    static cVec2 ItemAt(const cComboBoxDropDown *l, int i) { return Mid(l->m_ItemRects[i]); }
};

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
    EXPECT_LT(l->m_Bounds.Bottom, c->m_BoxRect.Top + 1.0f) << "hangs below the box";
}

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
        m_Viewer.m_State.Viewport = cRect(0.0f, Anchor.Top - r.Below, 800.0f, Anchor.Bottom + r.Above);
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
        cWidgets::FreeWidget(c, true);
    }
}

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
    l = c->GetList();
    ASSERT_NE(l, nullptr);
    Click(ItemAt(l, 1));
    EXPECT_FALSE(l->m_Visible);
    EXPECT_EQ(Index, 1);
    EXPECT_TRUE(m_Messages.empty());
}

TEST_F(ComboTest, HeldRightStepsToTheLastItem) {
    int Index = 2;
    cComboBox *c = NewCombo(&Index, 5);
    c->SetFocus(c);
    for (int i = 0; i < 6; i++) {
        EXPECT_TRUE(c->OnChar(37, true)); // the first press, then repeats
    }
    EXPECT_EQ(Index, 4);
    EXPECT_TRUE(c->OnButtonUp(37));
    EXPECT_FALSE(cWidgets::IsCaptured(c));
    EXPECT_EQ(m_Messages.size(), 2u) << "one message per change";
}

TEST_F(ComboTest, DestroyedAfterItsListFadedLeavesTheSlotsNewWidgetAlone) {
    int Index = 0;
    cComboBox *c = NewCombo(&Index, 5);
    Click(Mid(c->m_BoxRect));
    const int ListId = c->m_ListId;
    ASSERT_NE(ListId, -1);
    Queue(cInput::KindButton, cInput::Esc, true, 0, 0);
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

} // namespace
