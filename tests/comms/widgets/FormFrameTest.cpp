// A form holding two buttons, an icon button and two check boxes in the program's real frame
// on the offscreen window, in each theme, driven by pushed SDL events: caption and client
// colours, a check box's glyph and message, moving by the caption, maximising by a double
// click, the focus mark moved by Tab and closing. Every test keeps its screenshot as
// "FormFrame.<test>.png" in the working folder.
#include "comms/main/cMacMain.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "comms/widgets/cButton.h"
#include "comms/widgets/cCheckBox.h"
#include "comms/widgets/cForm.h"
#include "comms/widgets/cTheme.h"
#include "comms/widgets/cWidgets.h"

#include "tests/comms/widgets/FrameSupport.h"
#include "tests/comms/widgets/Probe.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace comms;
using pelmtest::OffscreenApp;

namespace {

// Size of the window and of the viewer, so window points and screenshot pixels match one to one.
// Window points have y upward, which makes a cRect's Top its lower edge on screen and Bottom its
// upper one.
constexpr int W = 400, H = 300;

// Packs a pixel as the screenshots hold it, red in the low byte and alpha at 255: Rgba(10, 36,
// 106) is 0xFF6A240A.
uint32_t Rgba(int r, int g, int b) { return 0xFF000000u | (uint32_t)b << 16 | (uint32_t)g << 8 | (uint32_t)r; }
int R(uint32_t p) { return (int)(p & 0xFF); }
int G(uint32_t p) { return (int)(p >> 8 & 0xFF); }
int B(uint32_t p) { return (int)(p >> 16 & 0xFF); }

// Source-over of c at alpha a (0..255) on p.
uint32_t Over(uint32_t p, int r, int g, int b, float a) {
    // At alpha 180 f is about 0.706, so white over a channel of 100 gives 100 * 0.294 + 255 *
    // 0.706, rounded to 209. The result is opaque, so calls can be chained for stacked layers.
    const float f = a / 255.0f;
    auto Mix = [f](int d, int s) { return (int)std::lround(d * (1.0f - f) + s * f); };
    return Rgba(Mix(R(p), r), Mix(G(p), g), Mix(B(p), b));
}

class TestForm : public cForm {
public:
    TestForm(const cRect &Bounds, const cTheme *Theme) : cForm(nullptr, "Tools", Bounds, Theme) {}
    // Counts by message number, with a slot for 0 to 10; values are not kept.
    void MsgProc(int, int Msg, const void *, const void *) override { Messages[Msg]++; }
    int Messages[11] = {};
};

// SetUp prepares the window and viewer without a form; a test then calls Build with the theme it
// wants before touching the m_ pointers, which are null until then.
class FormFrame : public ::testing::Test {
protected:
    void SetUp() override {
        widgettest::ResetHost();
        ASSERT_TRUE(m_App.IsUp());
        ASSERT_NE(cTheme::WindowsStandard, nullptr);
        m_Viewer.m_State.Viewport = cRect(0.0f, 0.0f, (float)W, (float)H);
        m_Viewer.Update();
        cRender::SetViewer(&m_Viewer);
        // Parks the pointer outside the form Build makes, which ends at 380 and 280, so no control
        // is drawn as hovered. The step lets the move arrive first.
        m_App.MouseMove(395, 295);
        m_App.Step();
    }
    void TearDown() override {
        // Takes a fresh screenshot, so it must run before the reset removes the form.
        framesupport::KeepShot(m_App, "FormFrame");
        widgettest::ResetHost();
        // m_Viewer dies with the fixture; the renderer must not keep its address.
        cRender::SetViewer(nullptr);
    }
    TestForm *Build(const cTheme *Theme) {
        m_Form = new TestForm(cRect(20.0f, 20.0f, 380.0f, 280.0f), Theme);
        EXPECT_NE(cWidgets::AddWidget(m_Form, 3), -1);
        // The order of adding matters: TabMovesTheFocusMark expects Tab to go from One to Two and
        // on to the first check box.
        m_One = Add(new cButton(m_Form, "One", 10, -10, 0, true, true));
        m_Two = Add(new cButton(m_Form, "Two", 10, -45, 0, true, true));
        m_Icon = Add(new cButton(m_Form, "Open", 110, -10, 0, true, true));
        m_Icon->IconIndex = 0;
        m_Check1 = Add(new cCheckBox(m_Form, &m_Value1, "First", 110, -45, 0, true, true));
        m_Check2 = Add(new cCheckBox(m_Form, &m_Value2, "Second", 110, -70, 0, true, true));
        // Long enough for the fragile theme's fades.
        for (int i = 0; i < 4; i++) {
            m_App.Step(0.5);
        }
        return m_Form;
    }
    // Returns the widget under its own type, so creating, adding and storing it fit in one line.
    template <class T> T *Add(T *w) {
        EXPECT_NE(m_Form->AddChild(w), -1);
        return w;
    }
    // Screenshot coordinates of a window point.
    static int Row(float y) { return H - 1 - (int)std::floor(y); }
    // Reads the last screenshot, not the live window, so call Shoot() after a change. Window y = 0
    // is pixel row 299.
    uint32_t At(float x, float y) { return m_App.Pixel((int)std::floor(x), Row(y)); }
    void ClickAt(float x, float y) { m_App.Click((int)x, H - (int)y); }
    // Colour within Tolerance per channel; the framebuffer's alpha is not compared.
    void ExpectRgb(float x, float y, uint32_t Want, int Tolerance, const char *Why) {
        const uint32_t p = At(x, y);
        EXPECT_LE(std::abs(R(p) - R(Want)), Tolerance) << Why << std::hex << " got " << p << " want " << Want;
        EXPECT_LE(std::abs(G(p) - G(Want)), Tolerance) << Why << std::hex << " got " << p << " want " << Want;
        EXPECT_LE(std::abs(B(p) - B(Want)), Tolerance) << Why << std::hex << " got " << p << " want " << Want;
    }
    std::vector<uint32_t> PixelsIn(const cRect &r) { return framesupport::PixelsIn(m_App, r); }
    // Counts pixels that are exactly opaque black. Top is the smaller y, so the loop climbs from
    // the lower edge, and the Right and Bottom edges are left out.
    int BlackIn(const cRect &r) {
        int n = 0;
        for (int y = (int)r.Top; y < (int)r.Bottom; y++) {
            for (int x = (int)r.Left; x < (int)r.Right; x++) {
                n += At((float)x, (float)y) == 0xFF000000u;
            }
        }
        return n;
    }

    // Declared first and therefore destroyed last, so the window outlives the viewer.
    OffscreenApp m_App{W, H};
    cViewer m_Viewer;
    TestForm *m_Form = nullptr;
    cButton *m_One = nullptr, *m_Two = nullptr, *m_Icon = nullptr;
    cCheckBox *m_Check1 = nullptr, *m_Check2 = nullptr;
    bool m_Value1 = false, m_Value2 = true;
};

cVec2 Mid(const cRect &r) { return cVec2((r.Left + r.Right) / 2.0f, (r.Top + r.Bottom) / 2.0f); }

} // namespace

TEST_F(FormFrame, StandardCaptionsAndClient) {
    TestForm *f = Build(cTheme::WindowsStandard);
    ASSERT_TRUE(m_App.Shoot());
    const cRect &c = f->m_CaptionRect;
    m_App.ExpectPixel((int)c.Left, Row(c.Top + 2), Rgba(10, 36, 106), 6, "the active caption's left end");
    // Right is exclusive, so the last caption column is one less.
    const uint32_t Right = At(c.Right - 1, c.Top + 2);
    // Blue climbs from 106 at the left end towards 240, so a value above 200 shows that the
    // gradient has run across.
    EXPECT_GT(B(Right), 200) << "toward (166, 202, 240) at the right end";
    const cRect &Cl = f->m_Client;
    m_App.ExpectPixel((int)Cl.Right - 30, Row(Cl.Top + 10), Rgba(212, 208, 200), 2, "the client's face");

    // Adding a second form takes the active state from the first. It starts at x = 250, clear of
    // the caption's left end that is sampled again below.
    auto *Other = new TestForm(cRect(250.0f, 2.0f, 398.0f, 60.0f), cTheme::WindowsStandard);
    ASSERT_NE(cWidgets::AddWidget(Other, 3), -1);
    m_App.Step();
    ASSERT_TRUE(m_App.Shoot());
    EXPECT_FALSE(f->IsActive());
    m_App.ExpectPixel((int)c.Left, Row(c.Top + 2), Rgba(128, 128, 128), 6, "the inactive caption's left end");
}

TEST_F(FormFrame, FragileBodyAndCaptionOverTheBackground) {
    TestForm *f = Build(cTheme::Fragile);
    ASSERT_TRUE(m_App.Shoot());
    // Pixel (2, 2) lies outside the form, whose edges start 20 in, so it gives the bare background
    // to blend on.
    const uint32_t Back = m_App.Pixel(2, 2);
    // The expected colours are built in layers: white at 180 over the background is the body, then
    // the client or the caption at 180 over that. With a background red of 0 the body has 180 and
    // the client 155.
    const uint32_t Body = Over(Back, 255, 255, 255, 180.0f);
    // The client lies on the body's flat middle; the caption on its rim, where a gradient
    // of power 20 is still all but its centre colour.
    const cRect &Cl = f->m_Client;
    ExpectRgb(Cl.Left + 30, Cl.Top + 30, Over(Body, 144, 152, 160, 180.0f), 4, "client");
    const cVec2 c = Mid(f->m_CaptionRect);
    ExpectRgb(c.x, c.y, Over(Body, 100, 112, 124, 180.0f), 4, "caption");
}

TEST_F(FormFrame, AClickOnACheckBoxShowsItsCheckNextFrameAndSendsOnce) {
    TestForm *f = Build(cTheme::WindowsStandard);
    ASSERT_TRUE(m_App.Shoot());
    const cRect Box = m_Check1->m_Bounds;
    // The box may hold black pixels without a check, so the test asks for more than before, not
    // for a fixed number.
    const int Before = BlackIn(Box);
    const cVec2 p = Mid(Box);
    ClickAt(p.x, p.y);
    m_App.Step();
    m_App.Step();
    ASSERT_TRUE(m_App.Shoot());
    EXPECT_TRUE(m_Value1);
    EXPECT_GT(BlackIn(Box), Before) << "the check glyph";
    // Press and release together send message 2 once.
    EXPECT_EQ(f->Messages[2], 1);
}

TEST_F(FormFrame, DraggingTheCaptionMovesTheFrame) {
    TestForm *f = Build(cTheme::WindowsStandard);
    // Copies, not references: the drag changes the form's own rectangles, and the old ones are
    // needed for comparison.
    const cRect Was = f->m_Bounds;
    const cRect Caption = f->m_CaptionRect;
    const cVec2 p = Mid(Caption);
    // SDL counts y from the top, hence H - y. Move, press, drag and release get a step each, so
    // the form sees the press at the old place before the pointer leaves it.
    m_App.MouseMove((int)p.x, H - (int)p.y);
    m_App.Step();
    m_App.MouseDown((int)p.x, H - (int)p.y);
    m_App.Step();
    // Within the viewer: the docking keeps a form's anchors inside it.
    m_App.MouseMove((int)p.x + 10, H - (int)p.y + 15);
    m_App.Step();
    m_App.MouseUp((int)p.x + 10, H - (int)p.y + 15);
    m_App.Step();
    // 15 further down in SDL's y is 15 less in window y. All four edges shift alike, so the size
    // is kept.
    EXPECT_EQ(f->m_Bounds, cRect(Was.Left + 10, Was.Top - 15, Was.Right + 10, Was.Bottom - 15));
    ASSERT_TRUE(m_App.Shoot());
    m_App.ExpectPixel((int)Caption.Left + 10, Row(Caption.Top + 2 - 15), Rgba(10, 36, 106), 6,
                      "the caption's left end moved by the drag");
    // This point is 2 right of the old left end while the caption now starts 10 right of it, so
    // caption blue here would be a leftover.
    EXPECT_NE(m_App.Pixel((int)Caption.Left + 2, Row(Caption.Top + 2)), Rgba(10, 36, 106)) << "not left behind";
}

TEST_F(FormFrame, ADoubleClickOnTheCaptionMaximisesToTheViewer) {
    TestForm *f = Build(cTheme::WindowsStandard);
    const cVec2 p = Mid(f->m_CaptionRect);
    m_App.MouseMove((int)p.x, H - (int)p.y);
    m_App.Step();
    // Built by hand because the click count has to be 2, and MouseDown takes just a position.
    SDL_Event e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = SDL_GetWindowID(cMacMain_rWnd);
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.clicks = 2;
    e.button.x = (int)p.x;
    e.button.y = H - (int)p.y;
    // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a negative
    // number on error.
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    m_App.Step();
    m_App.MouseUp((int)p.x, H - (int)p.y);
    m_App.Step();
    EXPECT_EQ(f->m_FormState, cForm::Maximized);
    // The maximised frame hangs over the viewer by this margin on all sides: a margin of 4 would
    // give (-4, -4, 404, 304).
    const float m = cTheme::WindowsStandard->Form_MaxMargin;
    EXPECT_EQ(f->m_Bounds, cRect(-m, -m, W + m, H + m));
    ASSERT_TRUE(m_App.Shoot());
    m_App.ExpectPixel((int)f->m_CaptionRect.Left + 1, Row(f->m_CaptionRect.Top + 2), Rgba(10, 36, 106), 6,
                      "the caption along the viewer's top");
}

TEST_F(FormFrame, TabMovesTheFocusMark) {
    Build(cTheme::WindowsStandard);
    m_App.PressKey(SDL_SCANCODE_TAB);
    m_App.Step();
    ASSERT_EQ(m_Form->m_Focus, m_One);
    ASSERT_TRUE(m_App.Shoot());
    const cRect One = m_One->DrawRect, Two = m_Two->DrawRect;
    // One.Top is the lower edge on screen, so this samples the middle of the outline's bottom
    // line.
    EXPECT_EQ(At(Mid(One).x, One.Top), 0xFF000000u) << "the focused button's black outline";
    EXPECT_NE(At(Mid(Two).x, Two.Top), 0xFF000000u);
    m_App.PressKey(SDL_SCANCODE_TAB);
    m_App.Step();
    ASSERT_EQ(m_Form->m_Focus, m_Two);
    ASSERT_TRUE(m_App.Shoot());
    EXPECT_NE(At(Mid(One).x, One.Top), 0xFF000000u);
    EXPECT_EQ(At(Mid(Two).x, Two.Top), 0xFF000000u);
    // The icon button is no tab stop: next come the check boxes with a dotted focus rectangle.
    const cRect Check = m_Check1->m_Bounds;
    // Still the screenshot taken with the focus on Two, so it shows the check box without its
    // focus mark.
    const std::vector<uint32_t> Before = PixelsIn(Check);
    m_App.PressKey(SDL_SCANCODE_TAB);
    m_App.Step();
    ASSERT_EQ(m_Form->m_Focus, m_Check1);
    ASSERT_TRUE(m_App.Shoot());
    EXPECT_NE(PixelsIn(Check), Before) << "the dotted rectangle";
    EXPECT_NE(At(Mid(Two).x, Two.Top), 0xFF000000u);
}

TEST_F(FormFrame, TheCloseButtonRemovesTheFormTheFrameAfterTheRelease) {
    TestForm *f = Build(cTheme::WindowsStandard);
    // Both points are taken now, because f must not be used once the form has been closed.
    const cVec2 c = Mid(f->m_CloseRect);
    const cVec2 Centre = Mid(f->m_Client);
    ClickAt(c.x, c.y);
    // One step lets the release be handled, the next lets the form go and the frame be drawn
    // without it.
    m_App.Step();
    m_App.Step();
    EXPECT_EQ(cForm::s_Forms.Count(), 0);
    ASSERT_TRUE(m_App.Shoot());
    EXPECT_NE(At(Centre.x, Centre.y), Rgba(212, 208, 200)) << "nothing of the form is drawn";
}
