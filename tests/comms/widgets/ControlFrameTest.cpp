// An int edit box, a string edit box, a combo box of 20 items and a slider on a form in the
// program's real frame on the offscreen window, in each theme, driven by pushed SDL events:
// typing and committing, the clipboard between two boxes, the selection and the blinking
// caret, the list over the form and a choice from it, and a slider drag. Every test keeps its
// screenshot as "ControlFrame.<test>.png" in the working folder.
#include "comms/core/cIO.h"
#include "comms/platform/cTimer.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "comms/widgets/cComboBox.h"
#include "comms/widgets/cEdit.h"
#include "comms/widgets/cForm.h"
#include "comms/widgets/cSlider.h"
#include "comms/widgets/cTheme.h"
#include "comms/widgets/cWidgets.h"

#include "tests/comms/widgets/ControlRig.h"
#include "tests/comms/widgets/FrameSupport.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace comms;
using controltest::Message;
using controltest::Mid;
using controltest::MsgForm;
using framesupport::ThemeCase;
using pelmtest::OffscreenApp;

namespace {

constexpr int W = 640, H = 400;

// SDL keeps its own clipboard under the offscreen driver, which the program's clipboard does
// not use outside a desktop: the boxes reach it through the clipboard hooks here.
bool SdlPut(const char *Text) { return SDL_SetClipboardText(Text != nullptr ? Text : "") == 0; }
bool SdlGet(cStr *Text) {
    char *Got = SDL_GetClipboardText();
    if (Got == nullptr) {
        return false;
    }
    const bool Any = Got[0] != 0;
    if (Any) {
        *Text = Got;
    }
    SDL_free(Got);
    return Any;
}

class ControlFrame : public ::testing::TestWithParam<ThemeCase> {
protected:
    void SetUp() override {
        widgettest::ResetHost();
        ASSERT_TRUE(m_App.IsUp());
        m_Theme = GetParam().Standard ? cTheme::WindowsStandard : cTheme::Fragile;
        ASSERT_NE(m_Theme, nullptr);
        m_Viewer.m_State.Viewport = cRect(0.0f, 0.0f, (float)W, (float)H);
        m_Viewer.Update();
        cRender::SetViewer(&m_Viewer);
        m_SavedPut = cIO::s_CopyTextToClipboard;
        m_SavedGet = cIO::s_CopyTextFromClipboard;
        cIO::s_CopyTextToClipboard = SdlPut;
        cIO::s_CopyTextFromClipboard = SdlGet;
        SDL_SetClipboardText("");
        m_App.MouseMove(W - 5, H - 5);
        m_App.Step();

        m_Form = new MsgForm(cRect(20.0f, 20.0f, W - 20.0f, H - 20.0f), m_Theme, &m_Messages);
        ASSERT_NE(cWidgets::AddWidget(m_Form, 3), -1);
        m_IntEdit = Add(new cEdit(m_Form, &m_Int, "Count", 90.0f, -10.0f, 0, true, true));
        m_StrEdit = Add(new cEdit(m_Form, &m_Str, "Name", 90.0f, -60.0f, 0, true, true));
        cList<cStr> Items;
        for (int i = 0; i < 20; i++) {
            cStr s = "Item ";
            s.Append(i);
            Items.Add(s);
        }
        m_Combo = Add(new cComboBox(m_Form, &m_Index, "Pick", Items, 90.0f, -110.0f, 0, true, true));
        m_Slider = Add(new cSlider(m_Form, &m_Value, &m_Min, &m_Max, "Size", 90.0f, -170.0f, 0, true, true));
        // Long enough for the fragile theme's fades.
        for (int i = 0; i < 4; i++) {
            m_App.Step(0.5);
        }
    }
    void TearDown() override {
        framesupport::KeepShot(m_App, "ControlFrame");
        widgettest::ResetHost();
        cRender::SetViewer(nullptr);
        cIO::s_CopyTextToClipboard = m_SavedPut;
        cIO::s_CopyTextFromClipboard = m_SavedGet;
    }
    template <class T> T *Add(T *w) {
        EXPECT_NE(m_Form->AddChild(w), -1);
        return w;
    }

    static int Row(float y) { return H - 1 - (int)std::floor(y); }
    uint32_t At(float x, float y) { return m_App.Pixel((int)std::floor(x), Row(y)); }
    void MoveTo(const cVec2 &p) {
        m_App.MouseMove((int)p.x, H - (int)p.y);
        m_App.Step();
    }
    void ClickAt(const cVec2 &p) {
        m_App.Click((int)p.x, H - (int)p.y);
        m_App.Step();
    }
    void WithControl(SDL_Scancode Key) {
        m_App.KeyDown(SDL_SCANCODE_LCTRL);
        m_App.Step();
        m_App.PressKey(Key);
        m_App.KeyUp(SDL_SCANCODE_LCTRL);
        m_App.Step();
    }
    // Pixels of r (window rectangle) within Tolerance of the colour per channel.
    int CountNear(const cRect &r, int Red, int Green, int Blue, int Tolerance) {
        int n = 0;
        for (int y = (int)r.Top; y < (int)r.Bottom; y++) {
            for (int x = (int)r.Left; x < (int)r.Right; x++) {
                n += framesupport::NearRgb(At((float)x, (float)y), Red, Green, Blue, Tolerance);
            }
        }
        return n;
    }
    std::vector<uint32_t> PixelsIn(const cRect &r) { return framesupport::PixelsIn(m_App, r); }
    int Count(int Msg) const { return controltest::CountOf(m_Messages, Msg); }

    OffscreenApp m_App{W, H};
    cViewer m_Viewer;
    const cTheme *m_Theme = nullptr;
    MsgForm *m_Form = nullptr;
    std::vector<Message> m_Messages;
    cEdit *m_IntEdit = nullptr, *m_StrEdit = nullptr;
    cComboBox *m_Combo = nullptr;
    cSlider *m_Slider = nullptr;
    int m_Int = 3;
    cStr m_Str = "brush";
    int m_Index = 0;
    int m_Value = 20, m_Min = 0, m_Max = 100;
    bool (*m_SavedPut)(const char *) = nullptr;
    bool (*m_SavedGet)(cStr *) = nullptr;
};

} // namespace

TEST_P(ControlFrame, ClickTypeAndEnterStoreTheNumberOnce) {
    ClickAt(Mid(m_IntEdit->m_BoxRect));
    ASSERT_TRUE(cWidgets::IsCaptured(m_IntEdit)) << "a click starts editing";
    ASSERT_TRUE(m_App.TypeText("12"));
    EXPECT_EQ(m_Int, 3) << "nothing is stored while typing";
    m_App.PressKey(SDL_SCANCODE_RETURN);
    EXPECT_EQ(m_Int, 12);
    ASSERT_EQ(Count(6), 1);
    EXPECT_EQ(m_Messages.back().Old, "3");
    EXPECT_EQ(m_Messages.back().New, "12");
    m_App.Steps(3);
    EXPECT_EQ(Count(6), 1) << "sent once";
}

TEST_P(ControlFrame, CopyInOneBoxPasteInTheOther) {
    ClickAt(Mid(m_IntEdit->m_BoxRect));
    m_App.PressKey(SDL_SCANCODE_END);
    WithControl(SDL_SCANCODE_A);
    WithControl(SDL_SCANCODE_C);
    char *Held = SDL_GetClipboardText();
    ASSERT_NE(Held, nullptr);
    EXPECT_STREQ(Held, "3") << "SDL's clipboard holds the copied text";
    SDL_free(Held);
    m_App.PressKey(SDL_SCANCODE_RETURN);
    EXPECT_TRUE(m_Messages.empty()) << "the unchanged number";

    ClickAt(Mid(m_StrEdit->m_BoxRect));
    WithControl(SDL_SCANCODE_V);
    EXPECT_STREQ(m_StrEdit->m_Buffer.ToCharPtr(), "3") << "the paste replaced the selected text";
    m_App.PressKey(SDL_SCANCODE_RETURN);
    EXPECT_STREQ(m_Str.ToCharPtr(), "3");
    ASSERT_EQ(Count(8), 1);
    EXPECT_EQ(m_Messages.back().Old, "brush");
}

TEST_P(ControlFrame, AChoiceFromTheOpenListShowsInTheBox) {
    const cRect Box = m_Combo->m_BoxRect;
    ASSERT_TRUE(m_App.Shoot());
    const std::vector<uint32_t> Before = PixelsIn(Box);
    ClickAt(Mid(Box));
    m_App.Steps(10, 0.1);
    cComboBoxDropDown *l = m_Combo->GetList();
    ASSERT_NE(l, nullptr);
    ASSERT_TRUE(m_App.Shoot());
    if (GetParam().Standard) {
        EXPECT_EQ(l->m_VisibleCount, 8);
        // The list's white fill over the form's grey client, right of the item texts.
        const cRect Item = l->m_ItemRects[l->m_LastVisible];
        const cVec2 p(Item.Right - 3.0f, Mid(Item).y);
        const cRect &c = m_Form->m_Client;
        EXPECT_TRUE(p.x > c.Left && p.x < c.Right && p.y > c.Top && p.y < c.Bottom) << "the list lies over the form";
        m_App.ExpectPixel((int)p.x, Row(p.y), 0xFFFFFFFFu, 2, "white list fill over the form");
    }
    const int Third = l->m_FirstVisible + 2;
    ClickAt(Mid(l->m_ItemRects[Third]));
    m_App.Steps(10, 0.1);
    EXPECT_EQ(m_Index, Third);
    ASSERT_EQ(Count(3), 1);
    EXPECT_EQ(m_Messages.back().New, std::to_string(Third));
    ASSERT_TRUE(m_App.Shoot());
    EXPECT_NE(PixelsIn(Box), Before) << "the box shows the chosen item";
}

TEST_P(ControlFrame, DraggingTheThumbToTheMiddle) {
    const cVec2 Thumb(m_Slider->m_DrawArgs.Rect2.Right, Mid(m_Slider->m_DrawArgs.Rect).y);
    const float a = m_Slider->m_DrawArgs.Rect4.Right, b = m_Slider->m_DrawArgs.Rect5.Left;
    const cVec2 Middle((a + b) / 2.0f, Thumb.y);
    MoveTo(Thumb);
    m_App.MouseDown((int)Thumb.x, H - (int)Thumb.y);
    m_App.Step();
    MoveTo(cVec2(Middle.x, Middle.y + 3.0f));
    m_App.MouseUp((int)Middle.x, H - (int)Middle.y - 3);
    m_App.Steps(2);
    EXPECT_NEAR(m_Value, 50, 1);
    ASSERT_EQ(Count(5), 1);
    EXPECT_EQ(m_Messages.back().Old, "20");
    EXPECT_NEAR(m_Slider->m_DrawArgs.Rect2.Right, Middle.x, (b - a) / 100.0f + 0.5f) << "the fill ends at the thumb";
}

TEST_P(ControlFrame, AWheelStepScrollsTheListByOneItem) {
    ClickAt(Mid(m_Combo->m_BoxRect));
    m_App.Steps(10, 0.1);
    cComboBoxDropDown *l = m_Combo->GetList();
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->m_FirstVisible, 0);
    const cVec2 p = Mid(l->m_ItemRects[1]);
    const int Shown = l->m_VisibleCount;
    for (int Step = 1; Step <= 2; Step++) {
        m_App.Wheel((int)p.x, H - (int)p.y, -1);
        m_App.Step();
        EXPECT_EQ(l->m_FirstVisible, Step);
        EXPECT_EQ(l->m_LastVisible, Step + Shown - 1);
    }
    m_App.Wheel((int)p.x, H - (int)p.y, 1);
    m_App.Step();
    EXPECT_EQ(l->m_FirstVisible, 1);
    EXPECT_TRUE(m_Messages.empty()) << "scrolling chooses nothing";
}

INSTANTIATE_TEST_SUITE_P(Themes, ControlFrame,
                         ::testing::Values(ThemeCase{"Standard", true}, ThemeCase{"Fragile", false}),
                         framesupport::ThemeCaseName);

// The standard theme's editing colours: the selection after the click, then the caret, black
// on even half-periods of the clock from its last move and gone on odd ones.
class ControlFrameStandard : public ControlFrame {};

TEST_P(ControlFrameStandard, SelectionAndBlinkingCaret) {
    const cRect Box = m_IntEdit->m_BoxRect;
    ClickAt(Mid(Box));
    ASSERT_TRUE(m_App.Shoot());
    EXPECT_GT(CountNear(Box, 10, 36, 106, 2), 20) << "the selected text's highlight";

    // An empty buffer leaves the caret the only black in the box.
    m_App.PressKey(SDL_SCANCODE_DELETE);
    const double Moved = m_IntEdit->m_CaretTime;
    const float Blink = m_Theme->CaretBlinkSec;
    auto BlackAfter = [&](double Seconds) {
        // The field's times are the engine clock's, which the next frame moves on by the step.
        m_App.Step(Moved + Seconds - cTimer::GetTimeSec());
        EXPECT_TRUE(m_App.Shoot());
        return CountNear(Box, 0, 0, 0, 0);
    };
    EXPECT_EQ(BlackAfter(Blink * 1.5), 0) << "odd half-period";
    EXPECT_EQ(CountNear(Box, 10, 36, 106, 2), 0) << "nothing selected";
    EXPECT_GE(BlackAfter(Blink * 2.5), (int)(Box.GetHeight() / 2.0f)) << "the caret's column on an even one";
    EXPECT_EQ(BlackAfter(Blink * 3.5), 0);
}

// A press in the text puts the caret at the nearest character boundary; dragging selects
// from there.
TEST_P(ControlFrameStandard, PressAndDragSelectFromTheNearestBoundary) {
    const cRect Box = m_StrEdit->m_BoxRect;
    ClickAt(Mid(Box));
    ASSERT_TRUE(cWidgets::IsCaptured(m_StrEdit));
    const float Text = Box.Left + m_Theme->Edit_PadX;
    const float br = cRender::MeasureStringCells(m_Theme->Edit_FontID, "br").GetWidth();
    const float b = cRender::MeasureStringCells(m_Theme->Edit_FontID, "b").GetWidth();
    // A little right of the boundary, nearer to it than to the next one.
    const cVec2 Start(Text + br + 1.0f, Mid(Box).y);
    MoveTo(Start);
    m_App.MouseDown((int)Start.x, H - (int)Start.y);
    m_App.Step();
    EXPECT_EQ(m_StrEdit->m_Caret, 2);
    EXPECT_EQ(m_StrEdit->m_SelLength, 0);
    MoveTo(cVec2(Text + b - 1.0f, Start.y));
    EXPECT_EQ(m_StrEdit->m_SelStart, 1);
    EXPECT_EQ(m_StrEdit->m_SelLength, 1) << "dragging left of the press";
    const cVec2 End(Box.Right - 3.0f, Start.y);
    MoveTo(End);
    m_App.MouseUp((int)End.x, H - (int)End.y);
    m_App.Step();
    EXPECT_EQ(m_StrEdit->m_SelStart, 2);
    EXPECT_EQ(m_StrEdit->m_SelLength, 3) << "past the end selects to the end";
    EXPECT_EQ(m_StrEdit->m_Caret, 5);
    ASSERT_TRUE(m_App.Shoot());
    EXPECT_GT(CountNear(cRect(Text + br + 1.0f, Box.Top, Box.Right, Box.Bottom), 10, 36, 106, 2), 20)
        << "the highlight right of the press";
    EXPECT_EQ(CountNear(cRect(Box.Left, Box.Top, Text + br - 1.0f, Box.Bottom), 10, 36, 106, 2), 0)
        << "none left of it";
}

INSTANTIATE_TEST_SUITE_P(Themes, ControlFrameStandard, ::testing::Values(ThemeCase{"Standard", true}),
                         framesupport::ThemeCaseName);
