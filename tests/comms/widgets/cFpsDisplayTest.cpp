#include "comms/platform/cTimer.h"
#include "comms/widgets/cFpsDisplay.h"

#include "tests/comms/widgets/ControlRig.h"

using namespace controltest;

namespace {

class FpsDisplayTest : public EditTest {
protected:
    cFpsDisplay *NewDisplay() {
        auto *d = new cFpsDisplay(0, 10.0f, -10.0f);
        EXPECT_NE(cWidgets::AddWidget(d, 4), -1);
        Frame();
        return d;
    }
    static void Drag(const cVec2 &From, const cVec2 &To) {
        Queue(cInput::KindMove, -1, false, From.x, From.y);
        Queue(cInput::KindButton, cInput::LeftButton, true, From.x, From.y);
        Frame();
        Queue(cInput::KindMove, -1, false, To.x, To.y);
        Frame();
        Queue(cInput::KindButton, cInput::LeftButton, false, To.x, To.y);
        Frame();
    }
};

} // namespace

TEST_F(FpsDisplayTest, TextForARateAndWhilePaused) {
    EXPECT_STREQ(cFpsDisplay::Text(59.6f).ToCharPtr(), "60 FPS");
    cTimer::SetUserPause(true);
    EXPECT_STREQ(cFpsDisplay::Text(59.6f).ToCharPtr(), "Paused");
    cTimer::SetUserPause(false);
}

TEST_F(FpsDisplayTest, StartsTenPixelsInsideTheTopLeftCorner) {
    cFpsDisplay *d = NewDisplay();
    const cRect &A = m_Viewer.m_State.Viewport;
    EXPECT_EQ(d->m_Rect.Left, A.Left + 10.0f);
    EXPECT_EQ(d->m_Rect.Bottom, A.Bottom - 10.0f);
    EXPECT_EQ(d->m_Dock, 0);
    EXPECT_FALSE(d->m_DockRegion.IsEmpty());
}

TEST_F(FpsDisplayTest, DraggedToTheBottomRightItDocksThereAndKeepsItsDistance) {
    cFpsDisplay *d = NewDisplay();
    const cRect &A = m_Viewer.m_State.Viewport;
    const cVec2 From = Mid(d->m_Rect);
    // To 30 pixels from the right and the bottom edge (window y grows upward).
    const float w = d->m_Rect.GetWidth(), h = d->m_Rect.GetHeight();
    const cVec2 To(A.Right - 30.0f - w / 2.0f, A.Top + 30.0f + h / 2.0f);
    Drag(From, To);
    EXPECT_FALSE(d->m_Dragging);
    EXPECT_FALSE(cWidgets::IsCaptured(d));
    EXPECT_EQ(d->m_Dock, 10) << "the right end of the lower edge";
    EXPECT_NEAR(A.Right - d->m_Rect.Right, 30.0f, 0.5f);
    EXPECT_NEAR(d->m_Rect.Top - A.Top, 30.0f, 0.5f);

    m_Viewer.m_State.Viewport = cRect(0.0f, 0.0f, 640.0f, 400.0f);
    Frame();
    Frame();
    EXPECT_NEAR(640.0f - d->m_Rect.Right, 30.0f, 0.5f) << "after a resize";
    EXPECT_NEAR(d->m_Rect.Top, 30.0f, 0.5f);
}

TEST_F(FpsDisplayTest, ClicksOutsideAndRightClicksPassOn) {
    cFpsDisplay *d = NewDisplay();
    const cVec2 In = Mid(d->m_Rect);
    const struct {
        cVec2 At;
        int Code;
        const char *Why;
    } Rows[] = {
        {cVec2(In.x + 200.0f, In.y - 200.0f), cInput::LeftButton, "outside the box"},
        {In, cInput::RightButton, "a right click on it"},
    };
    for (const auto &r : Rows) {
        Queue(cInput::KindMove, -1, false, r.At.x, r.At.y);
        Frame();
        EXPECT_FALSE(d->OnButtonDown(r.Code)) << r.Why;
        EXPECT_FALSE(d->m_Dragging) << r.Why;
        EXPECT_FALSE(d->OnButtonUp(r.Code)) << r.Why;
    }
    EXPECT_FALSE(d->IsHot(false)) << "never hot";
}
