/*
 * Places and draws a dividing line inside a parent's content area. OnRender runs CalcRects, which
 * gets a parent-relative rectangle from CalcRelBounds and shifts it into the parent's content, so
 * the theme draws with bounds computed in the same call. The parent's type picks the shape: a
 * divider as tall as the content in a tool bar, otherwise a line as wide as the content.
 */
#include "comms/widgets/cSeparator.h"

#include "comms/widgets/cControlRects.h"
#include "comms/widgets/cTheme.h"

namespace comms {

using namespace controlrects;

cSeparator::cSeparator(cWnd *Parent, bool Visible) {
    m_Parent = Parent;
    if (Parent != nullptr) {
        m_Theme = Parent->GetTheme();
    }
    m_Visible = Visible;
    m_Enabled = true;
    m_Align = 0;
    // Current and target values start equal, so a new separator shows its final state at once
    // instead of fading in.
    m_VisibleTend = m_VisibleTarget = IsVisible() ? 1.0f : 0.0f;
    m_EnabledTend = m_EnabledTarget = IsEnabled() ? 1.0f : 0.0f;
}

cSeparator::~cSeparator() = default;

bool cSeparator::OnButtonDown(int) { return false; }
int cSeparator::GetType() const { return TypeSeparator; }
cRect cSeparator::GetRelBounds() { return RelRect; }

float cSeparator::GetWithinToolBarWidth() {
    const cTheme *t = GetTheme();
    return t != nullptr ? t->Separator_Length : 0.0f;
}

bool cSeparator::InToolBar() const { return m_Parent != nullptr && m_Parent->GetType() == TypeToolBar; }

void cSeparator::CalcRelBounds() {
    const cTheme *t = GetTheme();
    if (t == nullptr || m_Parent == nullptr) {
        return;
    }
    const cRect &Content = m_Parent->m_Content;
    if (InToolBar()) {
        RelRect = cRect(0.0f, 0.0f, t->Separator_Length, Content.GetHeight()).AlignPoint(m_Align, m_Pos.x, m_Pos.y);
        return;
    }
    // A line across the whole content at the height the layout gives.
    RelRect = cRect(0.0f, 0.0f, 0.0f, 0.0f).AlignPoint(m_Align, m_Pos.x, m_Pos.y);
    // Both horizontal edges are replaced after the alignment, so outside a tool bar m_Pos.x has no
    // effect and only the vertical placement survives.
    RelRect.Left = 0.0f;
    RelRect.Right = Content.GetWidth();
    RelRect.SetHeight(m_Align, t->Separator_Thickness);
}

void cSeparator::CalcRects() {
    if (ParentContentEmpty(this)) {
        return;
    }
    CalcRelBounds();
    const cRect &Content = m_Parent->m_Content;
    m_Bounds = m_Client = Offset(RelRect, Content.Left, Content.Bottom).ToRound();
    cWnd::CalcRects();
}

void cSeparator::OnRender() {
    const cTheme *t = GetTheme();
    if (ParentContentEmpty(this) || t == nullptr) {
        return;
    }
    CalcRects();
    cWnd::CalcTends();
    cTheme::DrawArgs a;
    a.Part = cTheme::Parts::Separator;
    a.Rect = m_Bounds;
    a.ClipRect = m_Parent->m_ChildClip;
    a.IsVisible = IsVisible();
    a.VisibleTend = m_VisibleTend;
    a.InToolBar = InToolBar();
    a.Alpha = m_Parent->GetCurAlpha();
    a.ActiveTend = m_Parent->GetCurActivity();
    t->Draw(a);
}

} // namespace comms
