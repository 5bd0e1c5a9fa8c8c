// Forms, buttons and check boxes through the widget host on an injected clock: activation and
// raising, the close button, Tab and arrow navigation, the three states, sizing against the
// minimum size, re-docking when the viewer shrinks, and the press and release rules of the
// controls with the messages they send.
#include "comms/platform/cInput.h"
#include "comms/platform/cTimer.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "comms/widgets/cButton.h"
#include "comms/widgets/cCheckBox.h"
#include "comms/widgets/cForm.h"
#include "comms/widgets/cWidgets.h"
#include "tests/comms/widgets/Probe.h"
#include "tests/comms/widgets/ThemeRig.h"
#include "tests/comms/widgets/WndSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace comms;

namespace {

// Only queues the event; the widgets see it when Frame handles the queue, so several calls can
// build up one gesture. A failed ASSERT_TRUE leaves this helper but not the test that called it.
void Queue(int Kind, int Code, bool Down, float x, float y, bool Double = false) {
    auto *Ev = new cInput::Event;
    Ev->Kind = Kind;
    Ev->Code = Code;
    Ev->Down = Down;
    Ev->DoubleClick = Double;
    Ev->MousePos = cVec2(x, y);
    ASSERT_TRUE(cInput::AddEvent(Ev));
}
void Move(float x, float y) { Queue(cInput::KindMove, -1, false, x, y); }
void Down(float x, float y, bool Double = false) { Queue(cInput::KindButton, cInput::LeftButton, true, x, y, Double); }
void Up(float x, float y) { Queue(cInput::KindButton, cInput::LeftButton, false, x, y); }
// The mouse moved at once, without the host.
void MouseAt(float x, float y) {
    // The event is queued and at once taken out again, so the queue should be empty beforehand.
    // Whoever takes an event out owns it, hence the delete.
    Move(x, y);
    delete cInput::GetEvent();
}

// Moved on by Frame alone and not set back between tests; SetUp resets cTimer instead.
double s_Clock = 100.0;
double Clock() { return s_Clock; }

// One turn of the host: the time first, then the queued input, then the drawing. Input is handled
// before the drawing, so a test that has just built its controls runs one frame before it reads
// their rectangles and aims at them.
void Frame(double Seconds = 0.1) {
    s_Clock += Seconds;
    cTimer::Acquire();
    cWidgets::HandleInputEvents();
    cWidgets::Render(3);
}

// In these rectangles y grows upward and Bottom is the upper edge, the larger y. The middle comes
// out the same either way.
cVec2 Mid(const cRect &r) { return cVec2((r.Left + r.Right) / 2.0f, (r.Top + r.Bottom) / 2.0f); }

// To tells a listener from a form when both write to one log. Old is kept as a bare pointer for
// comparing; what it points to may have changed by the time a test looks.
struct Message {
    const void *To;
    int ID, Msg;
    const void *Old;
    bool ValueThen; // the bound value when message 2 arrived
};

// A form that records the messages reaching it.
class MsgForm : public cForm {
public:
    MsgForm(const char *Caption, const cRect &Bounds, const cTheme *Theme, std::vector<Message> *Log)
        : cForm(nullptr, Caption, Bounds, Theme), m_Log(Log) {}
    void MsgProc(int ID, int Msg, const void *Old, const void *) override {
        // Old is read here, on arrival, because the pointer alone would later show only the final
        // value. The read takes it for a bool, so this form suits controls whose messages carry
        // null or a pointer to a bool.
        m_Log->push_back({this, ID, Msg, Old, Old != nullptr && *static_cast<const bool *>(Old)});
    }
    std::vector<Message> *m_Log;
};

class Listener : public wndtest::TestWnd {
public:
    explicit Listener(std::vector<Message> *Log) {
        // Writes to the same log as the forms, so that the order of delivery can be read from it.
        // Old is not read here, and ValueThen is simply false.
        OnMsg = [this, Log](int ID, int Msg, const void *Old, const void *) {
            Log->push_back({this, ID, Msg, Old, false});
        };
    }
};

// A panel stand-in: a tab stop of type 8.
class PanelStub : public cWnd {
public:
    explicit PanelStub(cWnd *Parent) {
        m_Parent = Parent;
        m_Visible = true;
    }
    int GetType() const override { return TypePanel; }
    bool GetTabStop() const override { return true; }
};

class FormTest : public ::testing::Test {
protected:
    void SetUp() override {
        widgettest::ResetHost();
        cInput::FreeEvents();
        cTimer::Reset();
        // The clock source goes in before Acquire, so that the first time taken comes from s_Clock
        // and not from the system.
        cTimer::SetClockSourceForTests(Clock);
        cTimer::Acquire();
        m_Viewer.m_State.Viewport = cRect(0.0f, 0.0f, 800.0f, 600.0f);
        cRender::s_Viewer = &m_Viewer;
    }
    void TearDown() override {
        // The host is reset first, while the theme, the viewer and the log that the widgets point
        // to still exist; they are members of the fixture and outlive TearDown. The check of
        // s_Forms at the end relies on this step too.
        widgettest::ResetHost();
        cInput::FreeEvents();
        cTimer::SetClockSourceForTests(nullptr);
        cRender::s_Viewer = nullptr;
        EXPECT_EQ(cForm::s_Forms.Count(), 0) << "every form leaves the list when freed";
    }
    MsgForm *NewForm(const cRect &r, const char *Caption = "Form") {
        auto *f = new MsgForm(Caption, r, &m_Theme, &m_Messages);
        EXPECT_NE(cWidgets::AddWidget(f, 3), -1);
        return f;
    }
    // The position is that of the button's upper-left corner. With y growing upward, a y of -10
    // lies 10 pixels below the top of the content.
    cButton *NewButton(cForm *f, float x, float y, const char *Text = "Apply") {
        auto *b = new cButton(f, Text, x, y, 0, true, true);
        EXPECT_NE(f->AddChild(b), -1);
        return b;
    }
    // A check box bound to Value, laid out by one frame.
    cCheckBox *NewCheckBox(cForm *f, bool *Value) {
        auto *c = new cCheckBox(f, Value, "Snap", 10, -10, 0, true, true);
        EXPECT_NE(f->AddChild(c), -1);
        Frame();
        return c;
    }
    // The widget's place in layer 3's drawing order (higher is nearer the front).
    static int Rank(const cWidget *w) {
        // Order lists indices into the layer's widgets, so the rank is the place within Order and
        // not the index stored there. A widget that is not found gives -1, below every real rank.
        const cList<int> &Order = *cWidgets::GetLayerOrder(3);
        for (int i = 0; i < Order.Count(); i++) {
            if (cWidgets::GetLayer(3)->operator[](Order[i]) == w) {
                return i;
            }
        }
        return -1;
    }

    wndtest::RecordingTheme m_Theme;
    cViewer m_Viewer;
    std::vector<Message> m_Messages;
};

} // namespace

TEST_F(FormTest, ANewFormIsActiveAndTheOneBeforeIsNot) {
    cForm *a = NewForm(cRect(10, 10, 300, 300));
    EXPECT_TRUE(a->IsActive());
    cForm *b = NewForm(cRect(400, 10, 700, 300));
    EXPECT_TRUE(b->IsActive());
    EXPECT_FALSE(a->IsActive());
    // Close only marks the form as dead; the host frees it in a later frame, so it can still be
    // read here.
    a->Close();
    EXPECT_FALSE(a->IsActive()) << "a dead form is never active";
}

TEST_F(FormTest, ClickingAControlOfAnInactiveFormRaisesTheFormWithItsControls) {
    cForm *a = NewForm(cRect(10, 10, 300, 300));
    cButton *Btn = NewButton(a, 10, -10);
    cForm *b = NewForm(cRect(400, 10, 700, 300));
    Frame();
    ASSERT_GT(Rank(b), Rank(Btn));
    // The forms do not overlap, one ending at x 300 and the other starting at 400, so the click
    // reaches the button although the other form ranks higher.
    const cVec2 p = Mid(Btn->m_VisibleBounds);
    Down(p.x, p.y);
    Up(p.x, p.y);
    Frame();
    EXPECT_TRUE(a->IsActive());
    EXPECT_FALSE(b->IsActive());
    EXPECT_GT(Rank(a), Rank(b));
    EXPECT_GT(Rank(Btn), Rank(b));
    // The click that raises the form also presses the button: it is not used up by the activation.
    ASSERT_EQ(m_Messages.size(), 1u);
    EXPECT_EQ(m_Messages[0].Msg, 0);
}

TEST_F(FormTest, CloseFiresOnlyWhenReleasedOverTheButton) {
    cForm *f = NewForm(cRect(10, 10, 300, 300));
    Frame();
    const cVec2 c = Mid(f->m_CloseRect);
    Down(c.x, c.y);
    // The point 150, 150 is inside the form but off the close button, so the press alone must not
    // close anything.
    Move(150, 150);
    Up(150, 150);
    Frame();
    EXPECT_FALSE(f->m_Dead);
    Down(c.x, c.y);
    Up(c.x, c.y);
    Frame();
    EXPECT_TRUE(f->m_Dead);
    // This frame frees the form, so f must not be used after it.
    Frame();
    EXPECT_EQ(cForm::s_Forms.Count(), 0) << "freed by the host the frame after";
}

TEST_F(FormTest, TabAndUpWrapOnlyWhenTheThemeSaysSo) {
    cForm *f = NewForm(cRect(10, 10, 400, 400));
    cButton *First = NewButton(f, 10, -10);
    cButton *Last = NewButton(f, 10, -50);
    Frame();
    const struct {
        bool Wraps;
        int Code;
        cButton *From, *To;
        const char *Why;
    } Rows[] = {
        {false, cInput::Tab, Last, Last, "Tab on the last stays without wrapping"},
        {true, cInput::Tab, Last, First, "Tab on the last wraps to the first"},
        {false, 34, First, First, "Up on the first stays"},
        {true, 34, First, Last, "Up on the first wraps to the last"},
        {false, 35, First, Last, "Down moves forward"},
        {false, 106, First, Last, "so does the left stick down"},
    };
    for (const auto &r : Rows) {
        m_Theme.GoTabWraps = r.Wraps;
        // The focus is set anew for each row, so that no row depends on where the one before
        // ended.
        f->SetFocus(r.From);
        // True is expected even where the focus stays put: the form consumes the key either way.
        EXPECT_TRUE(f->OnChar(r.Code, true)) << r.Why;
        EXPECT_EQ(f->m_Focus, r.To) << r.Why;
    }
    m_Theme.GoTabWraps = true;
}

TEST_F(FormTest, ADisabledPanelTakesTheFocusByTabADisabledButtonDoesNot) {
    cForm *f = NewForm(cRect(10, 10, 400, 400));
    cButton *Start = NewButton(f, 10, -10);
    cButton *Off = NewButton(f, 10, -50);
    Off->m_Enabled = false;
    auto *Panel = new PanelStub(f);
    ASSERT_NE(f->AddChild(Panel), -1);
    Frame();
    f->SetFocus(Start);
    // The children were added in the order Start, Off, Panel, so a single step has to pass over
    // Off to arrive at the panel.
    f->GoTab(true);
    EXPECT_EQ(f->m_Focus, Panel);
}

TEST_F(FormTest, TabScrollsTheFocusedControlIntoView) {
    cForm *f = NewForm(cRect(10, 10, 300, 250));
    std::vector<cButton *> Buttons;
    for (int i = 0; i < 10; i++) {
        // The upper edges run from -10 down to -460, while the form is only 240 pixels high, so
        // the later buttons start out of view.
        Buttons.push_back(NewButton(f, 10, -10.0f - 50.0f * i));
    }
    Frame();
    const float d = m_Theme.FocusScrollMargin;
    for (int i = 0; i < 10; i++) {
        // Nothing has the focus at first, so the first step lands on button 0 and step i + 1 on
        // button i.
        f->GoTab(true);
        // The bounds are read only after this frame has laid the content out at its new scroll
        // position.
        Frame();
        ASSERT_EQ(f->m_Focus, Buttons[i]);
        const cRect &r = Buttons[i]->m_Bounds, &s = f->m_ScrollRect;
        // The last one ends the content: scrolling stops with it on the view's lower edge.
        EXPECT_GE(r.Top - (i == 9 ? 0.0f : d), s.Top - 0.5f) << i << ": not below the view";
        EXPECT_LE(r.Bottom + d, s.Bottom + 0.5f) << i << ": not above it";
    }
    EXPECT_GT(f->m_RelClient.Bottom, 0.0f) << "the content moved up to show the last button";
}

TEST_F(FormTest, MinimisingAMaximisedFormRestoresItMaximised) {
    cForm *f = NewForm(cRect(100, 100, 400, 400));
    f->Maximize();
    f->Minimize();
    EXPECT_EQ(f->m_FormState, cForm::Minimized);
    EXPECT_EQ(f->m_Bounds.GetWidth(), m_Theme.Form_MinimizedSize.x);
    // A second call undoes the first and goes back to the state held before it, here Maximized and
    // not the normal size.
    f->Minimize();
    EXPECT_EQ(f->m_FormState, cForm::Maximized);
    const float m = m_Theme.Form_MaxMargin;
    // A maximised form reaches past the viewport by the margin on all four sides.
    EXPECT_EQ(f->m_Bounds, cRect(-m, -m, 800 + m, 600 + m));
}

TEST_F(FormTest, NarrowingPastTheMinimumStopsWithTheOtherEdgeFixed) {
    // The form starts 300 wide and the drag of 250 asks for 50. The expected edges therefore hold
    // for a minimum width between 50 and 300.
    const float MinW = m_Theme.Form_MinNormalSize.x;
    const struct {
        bool LeftBorder;
        float Left, Right;
        const char *Why;
    } Rows[] = {
        {true, 400 - MinW, 400, "by the left border: the right edge stays"},
        {false, 100, 100 + MinW, "by the right border: the left edge stays"},
    };
    for (const auto &r : Rows) {
        cForm *f = NewForm(cRect(100, 100, 400, 400));
        Frame();
        const cRect &Strip = r.LeftBorder ? f->m_SizeLeft : f->m_SizeRight;
        // The middle is copied before the drag, because Strip refers to a rectangle inside the
        // form that may move along with the border.
        const cVec2 p = Mid(Strip);
        Down(p.x, p.y);
        const float dx = r.LeftBorder ? 250.0f : -250.0f;
        Move(p.x + dx, p.y);
        Frame();
        EXPECT_EQ(f->m_Bounds.Left, r.Left) << r.Why;
        EXPECT_EQ(f->m_Bounds.Right, r.Right) << r.Why;
        Up(p.x + dx, p.y);
        Frame();
        Frame();
        EXPECT_EQ(f->m_Bounds.Left, r.Left) << r.Why << " (after the release)";
        EXPECT_EQ(f->m_Bounds.Right, r.Right) << r.Why << " (after the release)";
        // Closed and freed before the next row, whose form opens at the same place and has to get
        // the clicks.
        f->Close();
        Frame();
    }
}

TEST_F(FormTest, AnchorsAreClampedIntoTheirRegionsWhenTheViewerShrinks) {
    cForm *f = NewForm(cRect(500, 300, 780, 580));
    Frame();
    ASSERT_EQ(f->m_NormalAlignA & 3, 2) << "docked to the right";
    // For a viewer 800 wide the allowed range is 800 / 4 - 200 / 4 = 150, so an offset of -100 is
    // left as it is.
    EXPECT_EQ(f->m_NormalOffsetA.x, -100.0f);
    // Narrower: the right region of the anchor boxes is a quarter of 400 less a quarter of
    // 200 wide, so the offset of A is clamped to -50; B's (-20) fits.
    m_Viewer.m_State.Viewport = cRect(0.0f, 0.0f, 400.0f, 600.0f);
    Frame();
    EXPECT_EQ(f->m_NormalOffsetA.x, -50.0f);
    EXPECT_EQ(f->m_NormalOffsetB.x, -20.0f);
    // A's offset counts from 200 pixels left of the viewer's right edge and B's from that edge
    // itself. At first that gave 600 - 100 = 500 and 800 - 20 = 780; now it gives 200 - 50 = 150
    // and 400 - 20 = 380.
    EXPECT_EQ(f->m_Bounds.Left, 150.0f);
    EXPECT_EQ(f->m_Bounds.Right, 380.0f);
}

TEST_F(FormTest, AMaximisedFormIsNotMovedByItsCaption) {
    cForm *f = NewForm(cRect(100, 100, 400, 400));
    Frame();
    const cVec2 c = Mid(f->m_CaptionRect);
    Down(c.x, c.y, true);
    Up(c.x, c.y);
    Frame();
    ASSERT_EQ(f->m_FormState, cForm::Maximized) << "a double click on the caption maximises";
    const cRect Before = f->m_Bounds;
    // Maximising has moved the caption, so its middle is taken again before the drag.
    const cVec2 m = Mid(f->m_CaptionRect);
    Down(m.x, m.y);
    Move(m.x + 50, m.y - 40);
    Up(m.x + 50, m.y - 40);
    Frame();
    EXPECT_EQ(f->m_Bounds, Before);
}

// ---- buttons and check boxes -------------------------------------------------------------

TEST_F(FormTest, DraggingOutOfAPressedButtonSendsNothing) {
    cForm *f = NewForm(cRect(10, 10, 400, 400));
    cButton *b = NewButton(f, 10, -10);
    Frame();
    const cVec2 p = Mid(b->m_VisibleBounds);
    Down(p.x, p.y);
    Move(350, 50);
    Up(350, 50);
    Frame();
    EXPECT_TRUE(m_Messages.empty());
    // A release away from the button still ends the press: the key is forgotten and the capture
    // given up, though no message goes out.
    EXPECT_EQ(b->PressKey, -1);
    EXPECT_FALSE(cWidgets::IsCaptured());
}

TEST_F(FormTest, EnterClicksWhereverTheMouseIsListenerFirst) {
    cForm *f = NewForm(cRect(10, 10, 400, 400));
    cButton *b = NewButton(f, 10, -10);
    auto *L = new Listener(&m_Messages);
    ASSERT_NE(cWidgets::AddWidget(L, 3), -1);
    b->m_Listener = L;
    Frame();
    f->SetFocus(b);
    // This point lies outside the form, so the click below cannot depend on the mouse being over
    // the button.
    MouseAt(700, 500);
    EXPECT_TRUE(b->OnButtonDown(cInput::Enter));
    // Space did not start the press, so it neither ends it nor clicks; the capture stays until
    // Enter is released.
    EXPECT_TRUE(b->OnButtonUp(cInput::Space)) << "another key's release is swallowed";
    EXPECT_TRUE(cWidgets::IsCaptured(b));
    EXPECT_TRUE(m_Messages.empty());
    EXPECT_TRUE(b->OnButtonUp(cInput::Enter));
    ASSERT_EQ(m_Messages.size(), 2u);
    EXPECT_EQ(m_Messages[0].To, L);
    EXPECT_EQ(m_Messages[1].To, f);
    EXPECT_EQ(m_Messages[1].ID, cWidgets::GetWidgetID(b));
    EXPECT_EQ(m_Messages[1].Msg, 0);
    EXPECT_FALSE(cWidgets::IsCaptured());
}

TEST_F(FormTest, ARightClickFocusesACheckBoxWithoutToggling) {
    cForm *f = NewForm(cRect(10, 10, 400, 400));
    bool Value = false;
    cCheckBox *c = NewCheckBox(f, &Value);
    const cVec2 p = Mid(c->m_VisibleBounds);
    // OnButtonDown is called directly below, without the host, so the mouse has to be over the box
    // already.
    MouseAt(p.x, p.y);
    // False lets the right click pass on, although the box has taken the focus.
    EXPECT_FALSE(c->OnButtonDown(cInput::RightButton));
    EXPECT_TRUE(f->HasFocus(c));
    EXPECT_FALSE(Value);
    EXPECT_FALSE(cWidgets::IsCaptured());
}

TEST_F(FormTest, AToggleSendsTheValueAlreadyToggled) {
    cForm *f = NewForm(cRect(10, 10, 400, 400));
    bool Value = false;
    cCheckBox *c = NewCheckBox(f, &Value);
    const cVec2 p = Mid(c->m_VisibleBounds);
    Down(p.x, p.y);
    Up(p.x, p.y);
    Frame();
    ASSERT_EQ(m_Messages.size(), 1u);
    EXPECT_EQ(m_Messages[0].Msg, 2);
    // Old is the address of the bound variable itself and not a copy of the former value. A
    // receiver that reads it gets the new state, here true after a start at false.
    EXPECT_EQ(m_Messages[0].Old, &Value);
    EXPECT_TRUE(m_Messages[0].ValueThen);
}

TEST_F(FormTest, AnIconButtonShowsItsTooltipOnlyFullyHot) {
    cForm *f = NewForm(cRect(10, 10, 400, 400));
    cButton *b = NewButton(f, 10, -10, "Open");
    b->IconIndex = 3;
    cStr Text;
    const cTheme *Theme = nullptr;
    // Set by hand in place of hovering for several frames. Even 0.99 is refused, so the tooltip
    // waits for the full 1.
    b->HotTend[0] = 0.99f;
    EXPECT_FALSE(b->OnSetToolTip(&Text, &Theme));
    b->HotTend[0] = 1.0f;
    ASSERT_TRUE(b->OnSetToolTip(&Text, &Theme));
    EXPECT_STREQ(Text.ToCharPtr(), "Open");
    EXPECT_EQ(Theme, &m_Theme);
    b->IconIndex = -1;
    EXPECT_FALSE(b->OnSetToolTip(&Text, &Theme)) << "a text button has none";
}

TEST(ButtonSize, ACaptionIsPaddedAboveTheMinimumWidth) {
    themerig::FontFolder Fonts({"Calibri 16"});
    themerig::Recorder Stub;
    cRender::SetInstance(&Stub);
    // Rendering has to be started before the font can be looked up and measured, since the
    // expected widths below come from real measurements.
    ASSERT_TRUE(cRender::Init(nullptr, 0));
    struct SizeTheme : cTheme {
        void Draw(const DrawArgs &) const override {}
    } t;
    t.Button_FontID = cRender::GetFontID("Calibri 16");
    ASSERT_NE(t.Button_FontID, -1);
    t.Button_MinWidth = 75.0f;
    t.Button_PadX = 6.0f;
    t.Button_Height = 23.0f;
    // The longest run of "i" that measures at most 40 pixels, and a long caption.
    std::string Short = "i";
    // The text is measured with one more letter before that letter is added, so Short stops at the
    // last length that still fits into 40 pixels.
    while (cRender::MeasureStringCells(t.Button_FontID, (Short + "i").c_str()).GetWidth() <= 40.0f) {
        Short += "i";
    }
    const char *Long = "A caption far wider than the minimum";
    const float LongWidth = cRender::MeasureStringCells(t.Button_FontID, Long).GetWidth();
    ASSERT_GT(LongWidth, 75.0f);
    const struct {
        const char *Text;
        float Width;
        const char *Why;
    } Rows[] = {
        {Short.c_str(), 87.0f, "a caption of at most 40 pixels takes the minimum 75 plus 6 on each side"},
        {"", 87.0f, "no caption: the same"},
        {Long, LongWidth + 12.0f, "a wide caption plus its padding"},
    };
    wndtest::TestWnd Parent;
    // There is no form here to supply a theme, so the parent gets its theme, content and place by
    // hand.
    Parent.m_Theme = &t;
    wndtest::SetContent(&Parent, 400.0f, 300.0f);
    Parent.Place(cRect(0.0f, 0.0f, 400.0f, 300.0f));
    for (const auto &r : Rows) {
        cButton b(&Parent, r.Text, 10.0f, -10.0f, 0, true, true);
        b.CalcRelBounds();
        EXPECT_EQ(b.RelRect.GetWidth(), r.Width) << r.Why;
        EXPECT_EQ(b.RelRect.GetHeight(), 23.0f) << r.Why;
        EXPECT_EQ(b.RelRect.Left, 10.0f) << "placed by its upper-left corner";
        // Bottom is the upper edge: with a height of 23 the button hangs from -10 down to -33.
        EXPECT_EQ(b.RelRect.Bottom, -10.0f);
        // The button was never added to the parent's children, so the link is dropped before its
        // destructor runs.
        b.m_Parent = nullptr;
    }
    // Free comes while the instance is still set. The instance is then cleared, because Stub is a
    // local and would leave a dangling pointer behind.
    cRender::Free(false);
    cRender::SetInstance(nullptr);
}
