// A form holding every engine control (a tool bar, and in its panel a label, a separator, a
// vector edit, both swatches, a file picker, a key-binding button and a closed nested panel)
// in the program's real frame on the offscreen window, in each theme, driven by pushed SDL
// events; the frame-rate display of the settings on top. Every test keeps its screenshot as
// "LayoutFrame.<test>.png" in the working folder.
#include "comms/core/cIO.h"
#include "comms/image/cImage.h"
#include "comms/main/cMacMain.h"
#include "comms/platform/cInput.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "comms/settings/cSettings.h"
#include "comms/widgets/cBindButton.h"
#include "comms/widgets/cButton.h"
#include "comms/widgets/cColorSwatch.h"
#include "comms/widgets/cEdit.h"
#include "comms/widgets/cEditVec.h"
#include "comms/widgets/cFilePn.h"
#include "comms/widgets/cFpsDisplay.h"
#include "comms/widgets/cImageSwatch.h"
#include "comms/widgets/cLabel.h"
#include "comms/widgets/cPanel.h"
#include "comms/widgets/cSeparator.h"
#include "comms/widgets/cTheme.h"
#include "comms/widgets/cToolBar.h"
#include "comms/widgets/cWidgets.h"

#include "tests/comms/widgets/ControlRig.h"
#include "tests/comms/widgets/FrameSupport.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace comms;
using controltest::Message;
using controltest::Mid;
using controltest::MsgForm;
using framesupport::ThemeCase;
using pelmtest::OffscreenApp;

namespace {

// The starting size. One test resizes the window, so the helpers below ask m_App or the screenshot
// for the height instead of using H.
constexpr int W = 800, H = 600;
// The engine's code of F5.
constexpr int F5 = 5;

const char *const ChosenFile = "Textures/Chosen.png";
// Counts the file dialogs asked for; SetUp sets it back to 0 because it outlives a test.
int s_Dialogs = 0;
// Stands in for the load dialog: accepts at once with ChosenFile, so no real dialog stops the
// test.
bool AnswerDialog(const char *, const cList<cStr> &, cStr *Path, const char *, const char *) {
    s_Dialogs++;
    *Path = ChosenFile;
    return true;
}

class LayoutFrame : public ::testing::TestWithParam<ThemeCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_App.IsUp());
        // The settings stay in the host (they make the frame-rate display); the program's other
        // widgets go.
        ASSERT_NE(g_Settings, nullptr);
        // Passing false takes the settings out of the host but keeps the object, which is added
        // again below. Without this the reset would sweep them out with the other widgets.
        cWidgets::FreeWidget(g_Settings, false);
        widgettest::ResetHost();
        ASSERT_NE(cWidgets::AddWidget(g_Settings, 4), -1);
        m_Theme = GetParam().Standard ? cTheme::WindowsStandard : cTheme::Fragile;
        ASSERT_NE(m_Theme, nullptr);
        m_Viewer.m_State.Viewport = cRect(0.0f, 0.0f, (float)W, (float)H);
        m_Viewer.Update();
        cRender::SetViewer(&m_Viewer);
        // Kept for TearDown, since the dialog hook is global.
        m_SavedDialog = cIO::s_LoadFileDialog;
        cIO::s_LoadFileDialog = AnswerDialog;
        s_Dialogs = 0;
        // Outside the form, which ends 20 short of the window's edges, so nothing starts hovered.
        m_App.MouseMove(W - 5, H - 5);
        m_App.Step();
        // Made before the image swatch, which gets the address of m_Texture and should find a
        // valid ID there.
        m_Texture = HalvesTexture();

        m_Form = new MsgForm(cRect(20.0f, 20.0f, W - 20.0f, H - 20.0f), m_Theme, &m_Messages);
        m_Form->m_FixContentWidth = true;
        ASSERT_NE(cWidgets::AddWidget(m_Form, 3), -1);
        auto *Bar = new cToolBar(m_Form, true, true);
        for (int i = 0; i < 3; i++) {
            auto *b = new cButton(Bar, "Tool", 0.0f, 0.0f, 0, true, true);
            b->IconIndex = i;
            EXPECT_NE(Bar->AddChild(b), -1);
        }
        // The controls under test hang below this panel; the edit and the second label go one
        // level deeper, into m_Nested.
        m_Root = Add(m_Form, new cPanel(m_Form, "Root", true, true));
        Add(m_Root, new cLabel(m_Root, &m_Status, "Status", 0.0f, 0.0f, 0, true, true));
        Add(m_Root, new cSeparator(m_Root, true));
        Add(m_Root, new cEditVec(3, m_Root, m_Offset, "Offset", true, true));
        m_Colour = Add(m_Root, new cColorSwatch(m_Root, m_Tint, "Tint", 0.0f, 0.0f, 0, true, true));
        m_Image = Add(m_Root, new cImageSwatch(m_Root, &m_Texture, "Map", 0.0f, 0.0f, 0, true, true));
        m_Picker = Add(m_Root, new cFilePn(m_Root, &m_File, "Texture", true, true));
        m_Bind = Add(m_Root, new cBindButton(m_Root, &m_Key, "Undo", 0.0f, 0.0f, 0, true, true));
        // Starts closed, so its two children stay hidden until a click on the caption opens it.
        m_Nested = Add(m_Root, new cPanel(m_Root, "More", true, true));
        m_Inner = Add(m_Nested, new cEdit(m_Nested, &m_Count, "Count", 0.0f, 0.0f, 0, true, true));
        Add(m_Nested, new cLabel(m_Nested, &m_Status, "Also", 0.0f, 0.0f, 0, true, true));
        // Long enough for the fragile theme's fades.
        for (int i = 0; i < 4; i++) {
            m_App.Step(0.5);
        }
    }
    void TearDown() override {
        // Takes its own screenshot, so the widgets must still be there.
        framesupport::KeepShot(m_App, "LayoutFrame");
        widgettest::ResetHost();
        // TearDown also runs when SetUp stopped at an assertion, for example the one that finds
        // g_Settings null. ShowFps is switched off because the settings outlast the test and the
        // next one would start with the display on.
        if (g_Settings != nullptr) {
            g_Settings->ShowFps = false;
        }
        cRender::SetViewer(nullptr);
        cIO::s_LoadFileDialog = m_SavedDialog;
    }
    template <class T> static T *Add(cWnd *Parent, T *w) {
        EXPECT_NE(Parent->AddChild(w), -1);
        return w;
    }
    // A 64 x 32 texture, red on the left half and blue on the right.
    static int HalvesTexture() {
        cImage Image(cFormat::Rgba8, 64, 32, 1, 1);
        unsigned char *p = Image.GetPixels(0);
        for (int y = 0; y < 32; y++) {
            // Columns 0 to 31 are red and 32 to 63 blue; p advances 4 bytes a pixel and runs on
            // from row to row.
            for (int x = 0; x < 64; x++, p += 4) {
                const bool Left = x < 32;
                p[0] = Left ? 255 : 0, p[1] = 0, p[2] = Left ? 0 : 255, p[3] = 255;
            }
        }
        // Nearest filtering keeps the border between the halves sharp, so samples inside a half
        // are pure red or blue.
        const int Nearest =
            cRender::GetSamplerStateID(cFilter::Nearest, cAddressMode::Clamp, cAddressMode::Clamp, cAddressMode::Clamp);
        return cRender::AddTexture(Image, Nearest);
    }

    // Window points have y upward; SDL's from the top.
    int SdlY(float y) const { return m_App.Height() - (int)y; }
    // Takes a step itself, so the click has been handled on return. A changed look may need one
    // more step before it is in a screenshot.
    void ClickAt(const cVec2 &p) {
        m_App.Click((int)p.x, SdlY(p.y));
        m_App.Step();
    }
    // The last screenshot's pixel at a window point, whatever the window's size now.
    uint32_t At(float x, float y) const {
        return m_App.Pixel((int)std::floor(x), m_App.Shot().Height - 1 - (int)std::floor(y));
    }
    std::vector<uint32_t> PixelsIn(const cRect &r) const { return framesupport::PixelsIn(m_App, r); }
    // Hands Test the red, green and blue of the last screenshot's pixels, 0 to 255 each, and
    // counts those it accepts.
    int CountIn(const cRect &r, const std::function<bool(int, int, int)> &Test) const {
        int n = 0;
        for (uint32_t p : PixelsIn(r)) {
            n += Test((int)(p & 0xFF), (int)(p >> 8 & 0xFF), (int)(p >> 16 & 0xFF));
        }
        return n;
    }
    int Count(int Msg) const { return controltest::CountOf(m_Messages, Msg); }

    // First member, so the window is destroyed after everything declared below it.
    OffscreenApp m_App{W, H};
    cViewer m_Viewer;
    const cTheme *m_Theme = nullptr;
    MsgForm *m_Form = nullptr;
    std::vector<Message> m_Messages;
    cPanel *m_Root = nullptr, *m_Nested = nullptr;
    cEdit *m_Inner = nullptr;
    cColorSwatch *m_Colour = nullptr;
    cImageSwatch *m_Image = nullptr;
    cFilePn *m_Picker = nullptr;
    cBindButton *m_Bind = nullptr;
    cStr m_Status = "Ready";
    float m_Offset[3] = {1.0f, 2.0f, 3.0f};
    float m_Tint[4] = {0.2f, 0.6f, 0.9f, 1.0f};
    int m_Texture = -1;
    cStr m_File;
    int m_Key = 68; // Q
    int m_Count = 7;
    bool (*m_SavedDialog)(const char *, const cList<cStr> &, cStr *, const char *, const char *) = nullptr;
};

} // namespace

TEST_P(LayoutFrame, ANestedPanelOpensOnItsCaptionAndShowsItsChildren) {
    ASSERT_FALSE(m_Nested->IsOpen);
    // Copied before the click, since opening the panel lays the form out again.
    const cRect Caption = m_Nested->CaptionHitRect;
    ASSERT_FALSE(Caption.IsEmpty());
    ASSERT_TRUE(m_App.Shoot());
    // The column below the caption, as wide as the panel: empty client before.
    const cRect Below(m_Nested->m_Bounds.Left, m_Nested->m_Bounds.Top - 60.0f, m_Nested->m_Bounds.Right,
                      m_Nested->m_Bounds.Top);
    const std::vector<uint32_t> Before = PixelsIn(Below);

    ClickAt(Mid(Caption));
    EXPECT_TRUE(m_Nested->IsOpen);
    // Fatal on purpose: m_Messages.back() below needs at least one message.
    ASSERT_EQ(Count(9), 1);
    EXPECT_EQ(m_Messages.back().ID, cWidgets::GetWidgetID(m_Nested));
    // The next frame, long enough for the fragile theme's fade.
    m_App.Step(0.5);
    ASSERT_TRUE(m_App.Shoot());
    // Bottom is the child's upper edge and Caption.Top the caption's lower one, so this says the
    // child hangs under the caption, give or take a pixel.
    EXPECT_LT(m_Inner->m_Bounds.Bottom, Caption.Top + 1.0f) << "the child below the caption";
    // If the child lay deeper than the 60 units of Below, the pixel comparison would not be
    // looking at all of it.
    EXPECT_GT(m_Inner->m_Bounds.Top, Below.Top) << "within the column looked at";
    EXPECT_NE(PixelsIn(Below), Before) << "the children's pixels";
    m_App.Steps(3);
    EXPECT_EQ(Count(9), 1) << "sent once";
}

TEST_P(LayoutFrame, TheKeyButtonListensThenShowsAndSendsF5) {
    // The key field as drawn with the old key. Later looks read Rect5 again, as the field may
    // change with its text.
    const cRect Key = m_Bind->m_DrawArgs.Rect5;
    ASSERT_TRUE(m_App.Shoot());
    const std::vector<uint32_t> Idle = PixelsIn(Key);
    // ClickAt's step handles the click and the next one draws the button waiting for a key.
    ClickAt(Mid(m_Bind->m_Bounds));
    m_App.Step();
    EXPECT_EQ(m_Bind->m_State, cBindButton::Listening);
    EXPECT_STREQ(m_Bind->m_DrawArgs.Text2.ToCharPtr(), "...");
    ASSERT_TRUE(m_App.Shoot());
    const std::vector<uint32_t> Listening = PixelsIn(m_Bind->m_DrawArgs.Rect5);
    EXPECT_NE(Listening, Idle) << "\"...\" instead of \"Q\"";

    m_App.PressKey(SDL_SCANCODE_F5);
    EXPECT_EQ(m_Key, F5);
    ASSERT_EQ(Count(1), 1);
    // Message 1 carries ints, which the log keeps as decimal text: 68 before, 5 after.
    EXPECT_EQ(m_Messages.back().Old, "68");
    EXPECT_EQ(m_Messages.back().New, "5");
    EXPECT_EQ(m_Bind->m_State, cBindButton::Idle) << "F5's release ended the wait";
    EXPECT_FALSE(cWidgets::IsCaptured(m_Bind));
    // Text2 belongs to the last drawing, so the new key's name needs another frame.
    m_App.Step();
    EXPECT_STREQ(m_Bind->m_DrawArgs.Text2.ToCharPtr(), "F5");
    ASSERT_TRUE(m_App.Shoot());
    const std::vector<uint32_t> Bound = PixelsIn(m_Bind->m_DrawArgs.Rect5);
    // The field must differ from both earlier looks: neither still waiting nor back to the old
    // key.
    EXPECT_NE(Bound, Listening);
    EXPECT_NE(Bound, Idle);
}

TEST_P(LayoutFrame, TheFrameRateDisplayDocksAndKeepsItsCorner) {
    ASSERT_NE(g_Settings, nullptr);
    g_Settings->ShowFps = true;
    // A rate after 100 frames, then 0.2 s of fade.
    m_App.Steps(120);
    // Gives null both for an ID without a widget and for a widget of another type.
    auto *d = dynamic_cast<cFpsDisplay *>(cWidgets::GetWidget(g_Settings->FpsDisplayID));
    ASSERT_NE(d, nullptr);
    // The upper bits of a widget ID hold its layer: IDs on layer 4 start at 4 << 16, which is
    // 262144.
    EXPECT_EQ(g_Settings->FpsDisplayID >> 16, 4) << "on the top layer";
    EXPECT_EQ(d->m_Rect.Left, 10.0f);
    // Bottom is the upper edge on screen, so the display starts 10 from the window's top left
    // corner.
    EXPECT_EQ(d->m_Rect.Bottom, H - 10.0f);
    ASSERT_TRUE(m_App.Shoot());
    // Loose limits, so that the softened edges of the letters count too.
    auto Yellow = [](int r, int g, int b) { return r > 200 && g > 200 && b < 100; };
    EXPECT_GT(CountIn(d->m_Rect, Yellow), 20) << "the yellow text";

    const cVec2 From = Mid(d->m_Rect);
    const float w = d->m_Rect.GetWidth(), h = d->m_Rect.GetHeight();
    // Where the centre must go for the display to end 30 from the right and bottom edges. With a
    // width of 100, x is 800 - 30 - 50 = 720 and the right edge 770.
    const cVec2 To(W - 30.0f - w / 2.0f, 30.0f + h / 2.0f);
    m_App.MouseMove((int)From.x, SdlY(From.y));
    m_App.MouseDown((int)From.x, SdlY(From.y));
    m_App.Step();
    m_App.MouseMove((int)To.x, SdlY(To.y));
    m_App.Step();
    m_App.MouseUp((int)To.x, SdlY(To.y));
    m_App.Steps(2);
    EXPECT_EQ(d->m_Dock, 10) << "docked to the bottom-right corner";
    // The distances really reached. The mouse moves in whole pixels, so they may miss 30 by up to
    // 1; after the resize these very values are expected.
    const float dx = W - d->m_Rect.Right, dy = d->m_Rect.Top;
    EXPECT_NEAR(dx, 30.0f, 1.0f);
    EXPECT_NEAR(dy, 30.0f, 1.0f);
    // The form covers the window up to 20 from its edges, so the drag passes over it. An empty log
    // shows that the display kept the mouse to itself.
    EXPECT_TRUE(m_Messages.empty()) << "the form under it saw nothing";

    const int W2 = 700, H2 = 500;
    SDL_SetWindowSize(cMacMain_rWnd, W2, H2);
    // Lets the resize arrive and the display be placed and drawn at the new size.
    m_App.Steps(2);
    EXPECT_EQ(W2 - d->m_Rect.Right, dx) << "its distance to the corner";
    EXPECT_EQ(d->m_Rect.Top, dy);
    ASSERT_TRUE(m_App.Shoot());
    // Makes sure the screenshot has the new size before its pixels are counted.
    ASSERT_EQ(m_App.Shot().Width, W2);
    EXPECT_GT(CountIn(d->m_Rect, Yellow), 20) << "drawn there";
}

// Runs each LayoutFrame test once per theme, with the theme's name at the end of the test's name.
INSTANTIATE_TEST_SUITE_P(Themes, LayoutFrame,
                         ::testing::Values(ThemeCase{"Standard", true}, ThemeCase{"Fragile", false}),
                         framesupport::ThemeCaseName);

// What only the standard theme draws: the swatches, and tool buttons such as the file
// picker's (the fragile theme gives them no size).
class LayoutFrameStandard : public LayoutFrame {};

// The bound colour fills the colour swatch; the image swatch shows the texture (red left,
// blue right) fitted into its field.
TEST_P(LayoutFrameStandard, SwatchesShowTheColourAndTheTexture) {
    ASSERT_TRUE(m_App.Shoot());
    const cVec2 c = Mid(m_Colour->m_Bounds);
    // The tint times 255: 0.2 gives 51, 0.6 gives 153 and 0.9 gives 229.5, so 230 with a tolerance
    // of 2.
    EXPECT_TRUE(framesupport::NearRgb(At(c.x, c.y), 51, 153, 230, 2)) << std::hex << At(c.x, c.y);

    const cRect &f = m_Image->m_Bounds;
    // Wide enough that the quarter points lie more than 2 pixels inside the field, off its border.
    ASSERT_GT(f.GetWidth(), 8.0f);
    const float y = Mid(f).y;
    // A quarter in from either side is the middle of a colour half: in a field 40 wide, 10 from
    // the left is red and 10 from the right blue.
    const float Quarter = f.GetWidth() / 4.0f;
    EXPECT_TRUE(framesupport::NearRgb(At(f.Left + Quarter, y), 255, 0, 0, 2)) << std::hex << At(f.Left + Quarter, y);
    EXPECT_TRUE(framesupport::NearRgb(At(f.Right - Quarter, y), 0, 0, 255, 2)) << std::hex << At(f.Right - Quarter, y);

    // Written straight into the bound array with no message sent: the swatch has to read its
    // colour again when it draws.
    m_Tint[1] = 0.2f;
    m_App.Step();
    ASSERT_TRUE(m_App.Shoot());
    EXPECT_TRUE(framesupport::NearRgb(At(c.x, c.y), 51, 51, 230, 2)) << "a changed colour on the next frame";
}

TEST_P(LayoutFrameStandard, TheFilePickersButtonShowsTheChosenPath) {
    cEdit *Box = m_Picker->GetEdit();
    cButton *Browse = m_Picker->GetButton();
    ASSERT_NE(Box, nullptr);
    ASSERT_NE(Browse, nullptr);
    ASSERT_TRUE(m_App.Shoot());
    // The text field alone, so a change in the button's look cannot pass for the path being shown.
    const cRect Field = Box->m_BoxRect;
    const std::vector<uint32_t> Empty = PixelsIn(Field);
    ClickAt(Mid(Browse->m_Bounds));
    EXPECT_EQ(s_Dialogs, 1);
    EXPECT_STREQ(m_File.ToCharPtr(), ChosenFile);
    // Fatal, because m_Messages[0] is read next. Finding message 10 there also shows that nothing
    // was sent before it.
    ASSERT_EQ(Count(10), 1);
    EXPECT_EQ(m_Messages[0].Msg, 10);
    EXPECT_EQ(m_Messages[0].ID, cWidgets::GetWidgetID(m_Picker));
    EXPECT_EQ(m_Messages[0].New, ChosenFile);
    // Gives the box time to take over the new m_File and draw it.
    m_App.Steps(2);
    EXPECT_STREQ(Box->m_Buffer.ToCharPtr(), ChosenFile);
    ASSERT_TRUE(m_App.Shoot());
    EXPECT_NE(PixelsIn(Field), Empty) << "the path in the box";
}

// A suite of its own with one theme; the tests of LayoutFrame are not run again through the
// derived class.
INSTANTIATE_TEST_SUITE_P(Themes, LayoutFrameStandard, ::testing::Values(ThemeCase{"Standard", true}),
                         framesupport::ThemeCaseName);

