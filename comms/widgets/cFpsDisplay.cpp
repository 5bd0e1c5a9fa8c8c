/*
 * Draws the frame rate in a box that hangs from a docking point of the viewport. OnRender does the
 * layout as well as the drawing: it turns dock code and offset into m_Rect, then picks a new
 * docking point or clamps the offset. The button and mouse handlers only change m_Offset and the
 * drag state, so a drag shows at the next render. The widget holds the capture from the left press
 * to the left release.
 */
#include "comms/widgets/cFpsDisplay.h"

#include "comms/core/cColor.h"
#include "comms/core/cStr.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cTimer.h"
#include "comms/render/RenderLookup.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "comms/widgets/cControlRects.h"
#include "comms/widgets/cThemeDraw.h"
#include "comms/widgets/cWidgets.h"

#include <algorithm>

namespace comms {

using namespace controlrects;

namespace {

cColor WithAlpha(const cColor &c, float a) { return cColor(c.r, c.g, c.b, a); }

} // namespace

cFpsDisplay::cFpsDisplay(int Dock, float x, float y) : m_Offset(x, y), m_Dock(Dock) {}

cFpsDisplay::~cFpsDisplay() = default;

cStr cFpsDisplay::Text(float ShownFps) {
    if (cTimer::GetPause()) {
        return "Paused";
    }
    return cStr::Format("%s FPS", cStr::ToString(ShownFps, 0).ToCharPtr());
}

void cFpsDisplay::OnRender() {
    static float ShownFPS = 0.0f;
    static float Vis = 0.0f;
    // Looked up again after every backend start: a display drawn before the fonts could load
    // would otherwise keep no font for good.
    static cRenderCachedID Font;
    const int FontID = Font.Get([] { return cRender::GetFontID("Comic Sans MS BI24"); });

    const float Fps = cTimer::GetFramesPerSecond();
    float Direction = -1.0f;
    // A rate of 0 leaves ShownFPS alone, so the last real rate stays readable while the box fades
    // out.
    if (Fps != 0.0f) {
        ShownFPS = Fps;
        Direction = 1.0f;
    }
    // At 5 per second a full fade takes 0.2 seconds; a frame of 0.02 seconds moves Vis by 0.1.
    // This runs before the viewer test, so the fade advances without a viewer too.
    Vis = std::clamp(Vis + cTimer::GetFrameTimeSec() * Direction * 5.0f, 0.0f, 1.0f);
    const cStr s = Text(ShownFPS);
    if (cRender::s_Viewer == nullptr) {
        return;
    }
    const cRect A = cRender::s_Viewer->m_State.Viewport;

    cRect Box = cRender::MeasureStringTightRect(FontID, s.ToCharPtr());
    Box = cRect(Box.Left - 6.0f, Box.Top - 6.0f, Box.Right + 6.0f, Box.Bottom + 6.0f);
    Box.AlignPoint(m_Dock, A);
    m_Rect = Offset(Box, m_Offset.x, m_Offset.y);

    // An empty region marks the first render, which replaces the constructor's dock code by the
    // one found for the box's actual place.
    if (m_Dragging || m_DockRegion.IsEmpty()) {
        const int c = A.GetDockingAlign(m_Rect, nullptr, nullptr);
        if (c != m_Dock || m_DockRegion.IsEmpty()) {
            // Stays where it is, now measured from the new docking point.
            const cVec2 p = m_Rect.GetPoint(c), q = A.GetPoint(c);
            m_Dock = c;
            // With p at (790, 590) and q at (800, 600) the offset becomes (-10, -10).
            m_Offset = cVec2(p.x - q.x, p.y - q.y);
        }
        m_DockRegion = A.GetDockingRegion(m_Rect, m_Dock);
    } else {
        // A shrunk viewer keeps the box inside its docking region.
        const cRect Region = A.GetDockingRegion(m_Rect, m_Dock);
        const cVec2 o = Region.GetPoint(m_Dock);
        // Moving the region's docking point to the origin turns its sides into the limits of the
        // offset: a region from x 600 to 800 docked at 800 allows -200 to 0. The clamped offset
        // takes effect at the next render, as m_Rect is already set.
        const cRect r = Offset(Region, -o.x, -o.y);
        m_Offset.x = std::clamp(m_Offset.x, std::min(r.Left, r.Right), std::max(r.Left, r.Right));
        m_Offset.y = std::clamp(m_Offset.y, std::min(r.Top, r.Bottom), std::max(r.Top, r.Bottom));
    }

    // The box lives in window pixels (y upward) like every widget; the facade draws in
    // viewport pixels (y downward).
    if (m_Dragging) {
        cThemeDraw::FillRectangleSolid(m_DockRegion,
                                       cColor(10.0f / 255.0f, 35.0f / 255.0f, 105.0f / 255.0f, 100.0f / 255.0f));
    }
    cThemeDraw::FillRectangleSolid(m_Rect, WithAlpha(cColor::White, 0.3f * Vis));
    const cRect Inner(m_Rect.Left + 3.0f, m_Rect.Top + 3.0f, m_Rect.Right - 3.0f, m_Rect.Bottom - 3.0f);
    cThemeDraw::FillRectangleSolid(Inner, WithAlpha(cColor::Blue, 0.3f * Vis));
    // The text's visible pixels hang from 6 pixels inside the box's upper-left corner.
    const cVec2 Text = cThemeDraw::CornerToView(m_Rect.Left + 6.0f, m_Rect.Bottom - 6.0f);
    cRender::DrawString(FontID, s.ToCharPtr(), Text.x, Text.y, cRender::TextFlags::Tight | cRender::TextFlags::AlignTop,
                        WithAlpha(cColor::Yellow, 0.8f * Vis));
}

bool cFpsDisplay::OnButtonDown(int Code) {
    if (cWidgets::IsCaptured(this)) {
        return true;
    }
    const cVec2 m = cInput::GetMousePosition();
    if (Code != cInput::LeftButton || !cWnd_Contains(m_Rect, m)) {
        return false;
    }
    m_LastMousePos = m;
    m_Dragging = true;
    cWidgets::SetCapture(this);
    return true;
}

bool cFpsDisplay::OnMouseMove() {
    if (!m_Dragging) {
        return false;
    }
    const cVec2 m = cInput::GetMousePosition();
    // Adding steps rather than measuring from the press keeps the drag right when OnRender
    // rewrites m_Offset for a new docking point.
    m_Offset = cVec2(m_Offset.x + m.x - m_LastMousePos.x, m_Offset.y + m.y - m_LastMousePos.y);
    m_LastMousePos = m;
    return true;
}

bool cFpsDisplay::OnButtonUp(int Code) {
    if (!m_Dragging) {
        return false;
    }
    if (Code == cInput::LeftButton) {
        m_Dragging = false;
        cWidgets::ReleaseCapture();
    }
    // Releases of other buttons are swallowed during a drag and do not end it.
    return true;
}

} // namespace comms
