// A scrollable engine window in the program's real frame on the offscreen window, drawn by
// the standard theme and driven by pushed SDL events: the scroll bar's pixels, the wheel,
// a held arrow, a thumb drag, sizing by the left border and the tooltip. Every test keeps
// its screenshot as "WndFrame.<test>.png" in the working folder.
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"
#include "comms/main/cMacMain.h"
#include "comms/platform/cInput.h"
#include "comms/widgets/cTheme.h"
#include "comms/widgets/cThemeDraw.h"
#include "comms/widgets/cWidgets.h"
#include "comms/widgets/cWnd.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"

#include "tests/comms/widgets/FrameSupport.h"
#include "tests/comms/widgets/Probe.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace comms;
using pelmtest::OffscreenApp;

namespace {

constexpr int W = 320, H = 240;
constexpr uint32_t Face = 0xFFC8D0D4u, White = 0xFFFFFFFFu, Dark = 0xFF404040u, Black = 0xFF000000u;
constexpr uint32_t Red = 0xFF0000FFu, ToolTip = 0xFFE1FFFFu;

// A 200 x 160 window whose content, 200 x 480, holds a red marker 100 pixels below its top.
class ScrollWnd : public cWnd {
public:
    ScrollWnd() {
        m_Theme = cTheme::WindowsStandard;
        m_Visible = m_Enabled = true;
        m_VisibleTend = m_VisibleTarget = m_EnabledTend = m_EnabledTarget = 1.0f;
        m_VScroll = true;
        m_WheelScroll = true;
        m_RelClient = cRect(0.0f, -480.0f, 200.0f, 0.0f);
        m_Bounds = m_Client = cRect(20.0f, 20.0f, 220.0f, 180.0f);
        CalcRects();
        CalcRects();
    }
    bool IsActive() override { return true; }
    bool OnSetToolTip(cStr *Text, const cTheme **Theme) override {
        *Text = "Scroll me";
        *Theme = cTheme::WindowsStandard;
        return true;
    }
    void OnRender() override {
        // Sizing moves the bounds; the client follows them.
        m_Client = m_Bounds;
        CalcTends();
        CalcRects();
        cThemeDraw::SetClipRect(m_ChildClip);
        cThemeDraw::FillRectangleSolid(
            cRect(m_Content.Left + 10.0f, m_Content.Bottom - 110.0f, m_Content.Left + 30.0f, m_Content.Bottom - 100.0f),
            cColor(1.0f, 0.0f, 0.0f, 1.0f));
        cThemeDraw::SetClipRect(cRect::Empty);
        cWnd::OnRender();
    }
};

class WndFrame : public ::testing::Test {
protected:
    void SetUp() override {
        widgettest::ResetHost();
        ASSERT_TRUE(m_App.IsUp());
        ASSERT_NE(cTheme::WindowsStandard, nullptr);
        // The 2D drawing maps through the current viewer's viewport, which the frame sets
        // to the window each frame.
        m_Viewer.m_State.Viewport = cRect(0.0f, 0.0f, (float)W, (float)H);
        m_Viewer.Update();
        cRender::SetViewer(&m_Viewer);
        m_Wnd = new ScrollWnd;
        ASSERT_NE(cWidgets::AddWidget(m_Wnd, 3), -1);
        m_App.MouseMove(300, 230);
        m_App.Step();
    }
    void TearDown() override {
        framesupport::KeepShot(m_App, "WndFrame");
        widgettest::ResetHost();
    }
    // The first screenshot row of the marker in column 35, -1 when it is not shown.
    int MarkerRow() {
        EXPECT_TRUE(m_App.Shoot());
        for (int y = 0; y < H; y++) {
            if (m_App.Pixel(35, y) == Red) {
                return y;
            }
        }
        return -1;
    }
    OffscreenApp m_App{W, H};
    cViewer m_Viewer;
    ScrollWnd *m_Wnd = nullptr;
};

} // namespace

TEST_F(WndFrame, ScrollBarPixels) {
    ASSERT_TRUE(m_App.Shoot());
    // The bar: x 204..219; the up arrow at the top (rows 60..75), the thumb below it (rows
    // 76..123, 48 high: a third of the 120-pixel track plus 8), the track down to the down
    // arrow (rows 124..203, 204..219).
    m_App.ExpectPixel(212, 100, Face, 2, "thumb face");
    m_App.ExpectPixel(210, 77, White, 2, "thumb's inner upper edge");
    m_App.ExpectPixel(205, 100, White, 2, "thumb's inner left edge");
    m_App.ExpectPixel(210, 123, Dark, 2, "thumb's outer lower edge");
    m_App.ExpectPixel(219, 100, Dark, 2, "thumb's outer right edge");
    // The track's dither: white and face alternate along a row and down a column.
    for (int x = 206; x < 216; x++) {
        const uint32_t a = m_App.Pixel(x, 160), b = m_App.Pixel(x + 1, 160), c = m_App.Pixel(x, 161);
        EXPECT_TRUE((a == White && b == Face) || (a == Face && b == White)) << x;
        EXPECT_NE(a, c) << x;
    }
    // The up arrow's glyph: black at the table's offsets from (211, 171), window y upward.
    const struct {
        int dx, dy;
    } Arrow[] = {{0, 2}, {-1, 1}, {0, 1}, {1, 1}, {-2, 0}, {2, 0}, {-3, -1}, {0, -1}, {3, -1}};
    for (const auto &p : Arrow) {
        m_App.ExpectPixel(211 + p.dx, H - 1 - (171 + p.dy), Black, 2, "arrow pixel");
    }
    m_App.ExpectPixel(211, H - 1 - 174, Face, 2, "above the arrow's tip");
    m_App.ExpectPixel(207, H - 1 - 170, Face, 2, "beside its base");
    EXPECT_EQ(MarkerRow(), 160) << "the marker 100 pixels below the content's top (row 60)";
}

TEST_F(WndFrame, AWheelStepMovesTheContentByForty) {
    const int Before = MarkerRow();
    ASSERT_GE(Before, 0);
    m_App.MouseMove(100, 100);
    m_App.Wheel(100, 100, -1);
    m_App.Step();
    EXPECT_EQ(MarkerRow(), Before - 40);
    m_App.Wheel(100, 100, 1);
    m_App.Step();
    EXPECT_EQ(MarkerRow(), Before);
}

TEST_F(WndFrame, AHeldDownArrowScrollsAtOnceAndAgainAfterTheDelay) {
    const int Before = MarkerRow();
    m_App.MouseMove(212, 211);
    m_App.Step();
    m_App.MouseDown(212, 211);
    m_App.Step();
    EXPECT_EQ(MarkerRow(), Before - 16) << "one step at once";
    m_App.Step(0.3);
    EXPECT_EQ(MarkerRow(), Before - 16) << "nothing before 0.4 s";
    m_App.Step(0.11);
    // The frame's scrolling step runs after the window drew its content: it shows next frame.
    m_App.Step(0.0);
    EXPECT_EQ(MarkerRow(), Before - 32) << "the second step after 0.4 s";
    m_App.MouseUp(212, 211);
    m_App.Step();
}

TEST_F(WndFrame, AThumbDragMovesByTheDragOverTheRatio) {
    const int Before = MarkerRow();
    m_App.MouseMove(212, 100);
    m_App.Step();
    m_App.MouseDown(212, 100);
    m_App.Step();
    m_App.MouseMove(212, 110);
    m_App.Step();
    // 120 track pixels stand for 480 content pixels: 10 down moves the content 40 up.
    EXPECT_EQ(MarkerRow(), Before - 40);
    m_App.MouseUp(212, 110);
    m_App.Step();
}

TEST_F(WndFrame, DraggingTheLeftBorderMovesOnlyTheLeftEdge) {
    m_Wnd->m_Sizable = true;
    m_App.MouseMove(22, 140);
    m_App.Step();
    m_App.Step();
    EXPECT_EQ(cMacMain_CurCursorIndex, (int)cInput::Cursor::ResizeLeftRight) << "cursor 2";
    m_App.MouseDown(22, 140);
    m_App.Step();
    m_App.MouseMove(12, 150);
    m_App.Step();
    EXPECT_EQ(m_Wnd->m_Bounds, cRect(10.0f, 20.0f, 220.0f, 180.0f));
    EXPECT_EQ(cMacMain_CurCursorIndex, (int)cInput::Cursor::ResizeLeftRight) << "still cursor 2 while dragging";
    m_App.MouseUp(12, 150);
    m_App.Step();
    ASSERT_TRUE(m_App.Shoot());
    // The content's origin follows the left edge: the marker moved from x 30 to 20.
    EXPECT_EQ(m_App.Pixel(20, 165), Red);
    EXPECT_NE(m_App.Pixel(19, 165), Red);
    m_App.ExpectPixel(212, 100, Face, 2, "the bar stays at the right edge");
}

TEST_F(WndFrame, AToolTipShowsBesideThePointerAfterHalfASecond) {
    // Long enough away from anything with a tooltip that the full delay applies.
    m_App.Step(0.6);
    m_App.MouseMove(100, 150);
    m_App.Step(0.1);
    for (int i = 0; i < 4; i++) {
        m_App.Step(0.1);
    }
    ASSERT_TRUE(m_App.Shoot());
    EXPECT_NE(m_App.Pixel(101, 141), ToolTip) << "not before 0.5 s";
    // Float frame times may leave a sliver of the delay after exactly 0.5 s.
    m_App.Step(0.11);
    ASSERT_TRUE(m_App.Shoot());
    // The box stands on the pointer's point (100, 90 upward): x from 100, rows 134..149.
    m_App.ExpectPixel(101, 141, ToolTip, 2, "the tooltip's fill beside the pointer");
    m_App.ExpectPixel(100, 141, Black, 2, "its black outline");
    m_App.ExpectPixel(101, 134, Black, 2, "its upper edge");
    EXPECT_EQ(cWidgets::s_ToolTipStr, cStr("Scroll me"));
}

TEST_F(WndFrame, AToolTipNearTheCornerStaysInsideTheViewer) {
    m_Wnd->m_Bounds = cRect(20.0f, 20.0f, 318.0f, 236.0f);
    m_App.Step(0.6);
    m_App.MouseMove(310, 10);
    for (int i = 0; i < 8; i++) {
        m_App.Step(0.1);
    }
    ASSERT_TRUE(m_App.Shoot());
    // Moved left to end at the viewer's right edge and down to its top: rows 0..15.
    m_App.ExpectPixel(319, 8, Black, 2, "the right outline on the viewer's last column");
    m_App.ExpectPixel(318, 8, ToolTip, 2, "the fill inside it");
    m_App.ExpectPixel(318, 0, Black, 2, "the upper outline on the first row");
    m_App.ExpectPixel(318, 15, Black, 2, "the lower outline");
}
