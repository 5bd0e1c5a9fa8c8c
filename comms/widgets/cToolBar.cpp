/*
 * Lays out a form's tool buttons in a row and lets the middle mouse button drag that row sideways.
 * Each render recomputes the bar's rectangles from the parent form and theme, then places the
 * children from Scroll. A press captures the mouse through cWidgets, moves change Scroll, and the
 * next layout shows the result. Releasing the middle button ends the capture.
 */
#include "comms/widgets/cToolBar.h"

#include "comms/platform/cInput.h"
#include "comms/widgets/cForm.h"
#include "comms/widgets/cTheme.h"
#include "comms/widgets/cWidgets.h"

#include <cmath>

namespace comms {

cToolBar::cToolBar(cForm *Form, bool Visible, bool Enabled) {
    m_Parent = Form;
    if (Form != nullptr) {
        m_Theme = Form->GetTheme();
    }
    m_Visible = Visible;
    m_Enabled = Enabled;
    // Tend and target start equal, so a new bar has no transition to run.
    m_VisibleTend = m_VisibleTarget = IsVisible() ? 1.0f : 0.0f;
    m_EnabledTend = m_EnabledTarget = IsEnabled() ? 1.0f : 0.0f;
    if (Form != nullptr) {
        Form->SetToolBar(this);
    }
}

void cToolBar::AlignChildren() {
    RowX = Scroll;
    RowY = -m_Content.GetHeight() / 2.0f;
    for (int i = 0; i < m_Children.Count(); i++) {
        cWnd *c = m_Children[i];
        if (c == nullptr || !c->IsVisible()) {
            continue;
        }
        c->m_Pos = cVec2(RowX, RowY);
        c->m_Align = 4;
        RowX += c->GetWithinToolBarWidth();
    }
    // RowX already includes Scroll: with W 300, children 400 wide and Scroll -50, RowX is 350 and
    // MinScroll is -100. The limit stays fixed during a drag.
    if (!cWidgets::IsCaptured(this)) {
        const float W = m_Content.GetWidth();
        MinScroll = Scroll + (RowX > W ? W - RowX : 0.0f);
    }
}

void cToolBar::CalcRects() {
    const cTheme *t = GetTheme();
    if (m_Parent == nullptr || t == nullptr) {
        return;
    }
    if (m_Parent->m_ChildClip.IsEmpty()) {
        m_ChildClip = m_VisibleBounds = cRect::Empty;
        return;
    }
    const cRect &f = m_Parent->m_Bounds;
    const float *In = t->Form_ClientInset;
    const float Bottom = f.Bottom + In[1];
    m_Bounds = cRect(f.Left + In[0], Bottom - t->ToolBar_Height, f.Right + In[2], Bottom);
    m_Client = m_VisibleBounds = m_ChildClip = m_Content = m_Bounds;
    m_RelClient = cRect(0.0f, -m_Bounds.GetHeight(), m_Bounds.GetWidth(), 0.0f);
    AlignChildren();
    // Children that end inside the bar, say after it widened, slide back to its right end.
    const float W = m_Content.GetWidth();
    // The second pass is needed because child positions and MinScroll derive from Scroll. With
    // Scroll -100, RowX 300 and W 360, Scroll becomes -40.
    if (!cWidgets::IsCaptured(this) && RowX < W) {
        Scroll = std::fmin(0.0f, Scroll + W - RowX);
        AlignChildren();
    }
}

bool cToolBar::OnButtonDown(int Code) {
    if (!IsVisible() || !IsEnabled() || m_Parent == nullptr || (Scroll == 0.0f && MinScroll == 0.0f)) {
        return false;
    }
    // Further presses during a drag are consumed, leaving the grab point unchanged.
    if (cWidgets::IsCaptured(this)) {
        return true;
    }
    const cVec2 m = cInput::GetMousePosition();
    if (Code != cInput::MiddleButton || !cWnd_Contains(m_VisibleBounds, m)) {
        return false;
    }
    cWidgets::SetCapture(this);
    if (!m_Parent->IsActive()) {
        m_Parent->Activate();
    }
    GrabScroll = Scroll;
    GrabX = m.x;
    return true;
}

bool cToolBar::OnMouseMove() {
    if (!cWidgets::IsCaptured(this)) {
        return false;
    }
    const float x = cInput::GetMousePosition().x;
    // Measured from the press, not the previous move, so clamping accumulates no error.
    Scroll = std::fmin(0.0f, std::fmax(MinScroll, x - GrabX + GrabScroll));
    return true;
}

bool cToolBar::OnButtonUp(int Code) {
    if (!cWidgets::IsCaptured(this)) {
        return false;
    }
    if (Code == cInput::MiddleButton) {
        cWidgets::ReleaseCapture();
    }
    // Other buttons' releases are consumed too, but the drag continues.
    return true;
}

bool cToolBar::IsHot(bool Found) { return !Found && cWidgets::IsCaptured(this); }

bool cToolBar::OnSetCursor(cInput::Cursor::Enum *Cursor) {
    if (!cWidgets::IsCaptured(this)) {
        return false;
    }
    *Cursor = cInput::Cursor::OpenHand;
    return true;
}

void cToolBar::OnRender() {
    if (m_Parent != nullptr && !m_Parent->m_Content.IsEmpty()) {
        CalcRects();
    }
}

} // namespace comms
