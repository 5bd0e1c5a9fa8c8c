#include "comms/platform/cTimer.h"
#include "comms/widgets/cFpsDisplay.h"

#include "tests/comms/render/GeometryStub.h"
#include "tests/comms/widgets/ControlRig.h"
#include "tests/comms/widgets/FrameSupport.h"

#include <cstring>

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

// The fade on a recording backend: the box's outer fill is white at 0.3 and the text yellow
// at 0.8 of the fade, which moves by five times the frame time towards shown while there is a
// rate and towards hidden while there is none, still measuring the last rate.
TEST_F(FpsDisplayTest, FadesWithinAFifthOfASecondKeepingTheLastRate) {
    // A display drawn before the backend starts finds no font; the font is found once it has.
    cRender::Stub *Before = cRender::GetInstance();
    cRender::SetInstance(nullptr);
    cFpsDisplay(0, 10.0f, -10.0f).OnRender();
    GeometryStub Stub;
    cRender::SetInstance(&Stub);
    ASSERT_TRUE(cRender::Init(nullptr, 0));
    const int Font = cRender::GetFontID("Comic Sans MS BI24");
    ASSERT_GE(Font, 0) << "the shipped font";
    cFpsDisplay d(0, 10.0f, -10.0f);
    // One frame of the display alone; the alpha bytes of its fill and its text.
    struct Alphas {
        int Fill = -1, Text = -1;
    };
    auto Step = [&] {
        s_Clock += 0.1;
        cTimer::Acquire();
        Stub.Draws.clear();
        d.OnRender();
        Alphas a;
        for (const GeometryStub::Draw &Dr : Stub.Draws) {
            uint32_t c = 0;
            std::memcpy(&c, Dr.Bytes.data() + 12, sizeof c);
            int *Slot = Dr.Shader.rfind("SolidUI", 0) == 0 ? &a.Fill : Dr.Shader.rfind("Font", 0) == 0 ? &a.Text : nullptr;
            if (Slot != nullptr && *Slot == -1) {
                *Slot = (int)(c >> 24);
            }
        }
        return a;
    };
    auto Byte = [](float f) { return (int)(cColor(1.0f, 1.0f, 1.0f, f).ToDword() >> 24); };
    auto WidthOf = [&](const char *Text) { return cRender::MeasureStringTightRect(Font, Text).GetWidth() + 12.0f; };

    // Hidden first, whatever an earlier display left in the shared fade.
    for (int i = 0; i < 3; i++) {
        Step();
    }
    // 100 frames 0.1 s apart make the first rate, 10, and that frame fades in half way.
    Alphas a = Step();
    for (int n = 0; cTimer::GetFramesPerSecond() == 0.0f && n < 200; n++) {
        EXPECT_EQ(a.Fill, 0) << "hidden while there is no rate";
        a = Step();
    }
    ASSERT_EQ(cTimer::GetFramesPerSecond(), 10.0f);
    ASSERT_EQ(d.m_Rect.GetWidth(), WidthOf("10 FPS")) << "measured in the font";
    EXPECT_EQ(a.Fill, Byte(0.3f * 0.5f)) << "half way in after 0.1 s";
    EXPECT_EQ(a.Text, Byte(0.8f * 0.5f));
    const struct {
        bool Rate;
        float Vis;
        const char *Why;
    } Rows[] = {
        {true, 1.0f, "shown after 0.2 s"},
        {true, 1.0f, "and no further"},
        {false, 0.5f, "no rate: half way out"},
        {false, 0.0f, "gone after 0.2 s"},
    };
    bool First = true;
    for (const auto &r : Rows) {
        if (!r.Rate && First) {
            // The rate back to 0; this first frame has no time yet, so the fade holds.
            cTimer::Reset();
            EXPECT_EQ(Step().Fill, Byte(0.3f)) << "no time, no fade";
            First = false;
        }
        const Alphas a = Step();
        EXPECT_EQ(a.Fill, Byte(0.3f * r.Vis)) << r.Why;
        EXPECT_EQ(a.Text, Byte(0.8f * r.Vis)) << r.Why;
        EXPECT_EQ(d.m_Rect.GetWidth(), WidthOf("10 FPS")) << "the last rate: " << r.Why;
    }
    EXPECT_NE(WidthOf("10 FPS"), WidthOf("0 FPS"));
    cRender::Free(false);
    cRender::SetInstance(Before);
}
