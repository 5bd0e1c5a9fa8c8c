// The fixture of the edit box, slider and combo box tests: a form on layer 3 of the widget
// host with the recording standard theme, an injected clock, a stand-in clipboard and the
// messages that reach the form with their values copied on arrival.
#pragma once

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

namespace controltest {

using namespace comms;


// Key codes the field reads beyond those cInput names.
enum { Home = 30, End = 31, Left = 36, Right = 37, KeyC = 54, KeyV = 73, KeyX = 75, KeyZ = 77 };

// Hands one heap-allocated event to the input queue; nothing reacts until Frame() runs the
// handlers. The ASSERT_TRUE returns from Queue alone, so after a refused event the caller still
// carries on with its next lines.
inline void Queue(int Kind, int Code, bool Down, float x, float y, bool Double = false) {
    auto *Ev = new cInput::Event;
    Ev->Kind = Kind;
    Ev->Code = Code;
    Ev->Down = Down;
    Ev->DoubleClick = Double;
    Ev->MousePos = cVec2(x, y);
    ASSERT_TRUE(cInput::AddEvent(Ev));
}

// Test time moves by Frame()'s 0.1 steps and SetUp does not set it back, so a later test starts
// above 100.0. Compare differences, not absolute times.
inline double s_Clock = 100.0;
inline double Clock() { return s_Clock; }

// One program frame. The clock moves first and the timer takes it over, so input handling and
// drawing both see the new time; input comes before drawing, so what is drawn already shows its
// effect. Layers 3 and 4 are drawn.
inline void Frame() {
    s_Clock += 0.1;
    cTimer::Acquire();
    cWidgets::HandleInputEvents();
    cWidgets::Render(3);
    cWidgets::Render(4);
}

// The centre of a rectangle: (100, 100, 500, 400) gives (300, 250).
inline cVec2 Mid(const cRect &r) { return cVec2((r.Left + r.Right) / 2.0f, (r.Top + r.Bottom) / 2.0f); }

// One message as the parent saw it, with the pointed-to values copied on arrival.
struct Message {
    // Old and New stay readable after the call. NewPtr is the raw address and may point at
    // something gone by then, so compare it but do not read through it.
    int ID, Msg;
    std::string Old, New;
    const void *NewPtr = nullptr;
};

// The message number decides how the untyped pointer is read: 4 and 7 as float, 1, 3, 5 and 6 as
// int, 8 and 10 as a C string. Another number gives "" without touching the pointer, and so does
// null, so "" alone does not tell these cases from an empty text.
inline std::string Describe(int Msg, const void *p) {
    if (p == nullptr) {
        return "";
    }
    switch (Msg) {
    case 4: return cStr::ToString(*static_cast<const float *>(p), 3).ToCharPtr();
    case 1:
    case 3:
    case 5:
    case 6: return std::to_string(*static_cast<const int *>(p));
    case 7: return cStr::ToString(*static_cast<const float *>(p), 3).ToCharPtr();
    case 8:
    case 10: return static_cast<const char *>(p);
    default: return "";
    }
}

// How many of the messages are Msg.
inline int CountOf(const std::vector<Message> &Messages, int Msg) {
    int n = 0;
    for (const Message &m : Messages) {
        // The comparison adds 1 or 0.
        n += m.Msg == Msg;
    }
    return n;
}

// Logs messages into a vector it does not own; the vector has to outlive the form.
class MsgForm : public cForm {
public:
    MsgForm(const cRect &Bounds, const cTheme *Theme, std::vector<Message> *Log)
        : cForm(nullptr, "Form", Bounds, Theme), m_Log(Log) {}
    void MsgProc(int ID, int Msg, const void *Old, const void *New) override {
        m_Log->push_back({ID, Msg, Describe(Msg, Old), Describe(Msg, New), New});
    }
    std::vector<Message> *m_Log;
};

inline std::string s_Clipboard;
// Tells a clipboard that received an empty text from one that never received anything; s_Clipboard
// is "" in both cases.
inline bool s_HasClipboard = false;
inline bool PutText(const char *Text) {
    s_Clipboard = Text != nullptr ? Text : "";
    s_HasClipboard = true;
    return true;
}
inline bool GetText(cStr *Text) {
    *Text = s_Clipboard.c_str();
    // Text has been overwritten by now even when the answer is false.
    return s_HasClipboard;
}

class EditTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Widgets and queued events live in program-wide state, so what an earlier test left there
        // goes before anything is built.
        widgettest::ResetHost();
        cInput::FreeEvents();
        // The pointer rests outside the form, wherever a program run before left it.
        cInput_MousePos = cVec2(0.0f, 0.0f);
        cTimer::Reset();
        // The clock goes in before Acquire, so the first time the timer takes comes from s_Clock
        // and the first Frame() is a step of 0.1.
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
        // Runs while m_Theme, m_Messages and m_Viewer still exist, as members are destroyed after
        // TearDown; the form points at the first two.
        widgettest::ResetHost();
        cInput::FreeEvents();
        // The key state is global: a Shift or Control still held here would change how the next
        // test's keys are read.
        HoldKey(cInput::Shift, false);
        HoldKey(cInput::Control, false);
        cTimer::SetClockSourceForTests(nullptr);
        cRender::s_Viewer = nullptr;
        cIO::s_CopyTextToClipboard = m_SavedPut;
        cIO::s_CopyTextFromClipboard = m_SavedGet;
    }
    template <class T> cEdit *NewEdit(T *Value, float y = -10.0f) {
        auto *e = new cEdit(m_Form, Value, "Value", 80.0f, y, 0, true, true);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The Frame() after it draws the edit once before the test uses it.
        EXPECT_NE(m_Form->AddChild(e), -1);
        Frame();
        return e;
    }
    static void HoldKey(int Code, bool Down) { cInput_KeyboardState.KeyDown[Code] = Down; }
    // Goes straight to OnChar, past the event queue, so the edit has the text on return without a
    // Frame(). The flag is false for characters and true for the key codes that Key sends.
    static void Type(cEdit *e, const char *Text) {
        for (const char *p = Text; *p != 0; p++) {
            e->OnChar(*p, false);
        }
    }
    static void Key(cEdit *e, int Code) { e->OnChar(Code, true); }
    // Moves the pointer first so the press lands on p, then handles press and release in the same
    // frame. Double marks the press alone.
    static void Click(const cVec2 &p, bool Double = false) {
        Queue(cInput::KindMove, -1, false, p.x, p.y);
        Queue(cInput::KindButton, cInput::LeftButton, true, p.x, p.y, Double);
        Queue(cInput::KindButton, cInput::LeftButton, false, p.x, p.y);
        Frame();
    }
    // Starts editing with Text in the buffer, caret at its end, nothing selected.
    static void EditWith(cEdit *e, const char *Text) {
        // Has to come first: the lines below replace whatever buffer, caret and selection it set
        // up.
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
        // The track runs between Rect4 and Rect5 of the last drawing, so the slider needs a frame
        // before this is called. With ends at 200 and 300, f = 0.25 gives x = 225.
        const float a = s->m_DrawArgs.Rect4.Right, b = s->m_DrawArgs.Rect5.Left;
        return cVec2(a + f * (b - a), (s->m_DrawArgs.Rect.Top + s->m_DrawArgs.Rect.Bottom) / 2.0f);
    }
    static void MoveTo(const cVec2 &p) {
        Queue(cInput::KindMove, -1, false, p.x, p.y);
        Frame();
    }
    // Leaves the button down. A drag is Press, MoveTo, Release, a frame apart, so the slider meets
    // the steps one by one.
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

class ComboTest : public SliderTest {
protected:
    // Fills the list with "Item 0" up to "Item 19" by default, so an entry's text names its index.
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

} // namespace controltest
