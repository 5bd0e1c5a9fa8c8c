/*
 * Stacks child controls in a column under a caption that opens and closes it. OnRender drives the
 * layout through CalcRects, which measures the panel, places the children, measures again and then
 * converts to window coordinates. The hit rectangles left by that pass are what IsHot and the
 * button handlers test. A press takes the capture and the matching release gives it back; the
 * theme decides which of the two toggles the panel.
 */
#include "comms/widgets/cPanel.h"

#include "comms/platform/cInput.h"
#include "comms/widgets/cControlRects.h"
#include "comms/widgets/cPressControl.h"
#include "comms/widgets/cTheme.h"
#include "comms/widgets/cWidgets.h"

#include <cmath>

namespace comms {

using namespace controlrects;

cPanel::cPanel(cWnd *Parent, const char *Caption, bool Visible, bool Enabled) {
    press::Construct(this, Parent, Caption, 0.0f, 0.0f, 0, Visible, Enabled);
    // The level depends on the parent, so press::Construct has to store that first.
    if (GetLevel() <= 1) {
        IsBare = IsOpen = true;
    }
    TopLevel = GetTopLevelParent();
    Level = GetLevel();
}

cPanel::~cPanel() = default;

int cPanel::GetType() const { return TypePanel; }
cRect cPanel::GetRelBounds() { return RelRect; }

bool cPanel::GetTabStop() const {
    if (IsBare) {
        return false;
    }
    const cTheme *t = GetTheme();
    return IsSimple ? t != nullptr && t->Panel_LockedTakesFocus : true;
}

void cPanel::SetSimple(bool Simple) {
    IsSimple = Simple;
    IsOpen = true;
}

bool cPanel::FocusAllowed() const {
    const cTheme *t = GetTheme();
    return !IsSimple || (t != nullptr && t->Panel_LockedTakesFocus);
}

void cPanel::CalcRelBounds() {
    const cTheme *t = GetTheme();
    if (t == nullptr || m_Parent == nullptr) {
        return;
    }
    const float W = m_Parent->m_Content.ToRound().GetWidth();
    const float C = IsBare ? 0.0f : t->Panel_CaptionHeight;
    float H = C;
    if (IsOpen) {
        // An open panel without children still shows a strip of two half spacings; one whose
        // children are all hidden shrinks to its caption.
        if (m_Children.Count() == 0) {
            H = C + 2.0f * t->HalfSpacing;
        }
        // The depth of the lowest shown child below the panel's top.
        for (int i = m_Children.Count() - 1; i >= 0; i--) {
            cWnd *c = m_Children[i];
            if (c == nullptr || !c->IsVisible()) {
                continue;
            }
            const cRect b = c->GetRelBounds();
            if (b.IsEmpty()) {
                continue;
            }
            H = C + std::fabs(b.Top) + (c->GetType() == TypePanel ? 0.0f : t->HalfSpacing);
            break;
        }
    }
    RelRect = cRect(0.0f, m_Pos.y - H, W, m_Pos.y);
    if (IsBare) {
        return;
    }
    const cVec2 &o4 = t->Panel_Offset4;
    ToggleRelRect = cRect(RelRect.Left + o4.x, RelRect.Bottom - C - o4.y, RelRect.Right - o4.x, RelRect.Bottom + o4.y);
    const cVec2 &o1 = t->Panel_Offset1;
    CaptionRelRect.Left = RelRect.Left + o1.x;
    CaptionRelRect.Bottom = RelRect.Bottom + o1.y;
    // The caption is either a box of fixed extent from the panel's upper-left corner or a strip
    // across its width. As y grows upward, Panel_Offset3 must be negative for the box to reach
    // down.
    if (t->Panel_Flag1) {
        CaptionRelRect.Right = RelRect.Left + t->Panel_Offset2;
        CaptionRelRect.Top = RelRect.Bottom + t->Panel_Offset3;
    } else {
        CaptionRelRect.Right = RelRect.Right - o1.x;
        CaptionRelRect.Top = RelRect.Bottom - C - o1.y;
    }
}

void cPanel::AlignChildren() {
    const cTheme *t = GetTheme();
    if (!IsOpen || t == nullptr || TopLevel == nullptr || TopLevel->m_Client.IsEmpty()) {
        return;
    }
    const float Indent = IsBare ? 0.0f : t->Panel_Pad;
    float x;
    if (t->CompactCaptions) {
        x = std::floor(m_Content.GetWidth() * 0.5f + 0.5f);
    } else {
        const float w = TopLevel->m_Client.GetWidth();
        const float Widths = t->Panel_AlignWidth1 + t->Panel_AlignWidth2;
        // A theme without panel widths (both 0) has no column to share: 0.
        x = Widths > 0.0f ? std::floor(w * t->Panel_AlignWidth1 / Widths + 0.5f) : 0.0f;
        x = std::fmax(x, t->Panel_AlignWidth1);
        // Takes back the indent of the enclosing panels so that the columns line up. With a client
        // width of 400, align widths of 100 and 150 and a pad of 10, x is 160; at level 3 it
        // becomes 140, and two pads of 10 bring it back to 160.
        x -= Indent * (Level - 1);
    }
    float y = -t->HalfSpacing;
    const cWnd *Before = nullptr;
    for (int i = 0; i < m_Children.Count(); i++) {
        cWnd *c = m_Children[i];
        if (c == nullptr || !c->IsVisible()) {
            continue;
        }
        // A leading panel starts flush at 0, and a panel after a panel cancels the spacing already
        // subtracted, so two panels 20 high sit at 0 and -20. A panel after a control keeps the
        // gap.
        if (c->GetType() == TypePanel) {
            if (Before == nullptr) {
                y += t->HalfSpacing;
            } else if (Before->GetType() == TypePanel) {
                y += t->Spacing;
            }
        }
        c->m_Pos = cVec2(x, y);
        c->m_Align = t->CompactCaptions ? 1 : 0;
        // The bounds are derived from m_Pos, so they are computed after the move and before the
        // height is read.
        c->CalcRelBounds();
        const cRect b = c->GetRelBounds();
        if (!b.IsEmpty()) {
            y -= b.GetHeight() + t->Spacing;
        }
        Before = c;
    }
}

void cPanel::CalcRects() {
    if (ParentContentEmpty(this)) {
        return;
    }
    const cTheme *t = GetTheme();
    CalcRelBounds();
    AlignChildren();
    // The children just moved: the height follows them in this frame, not the next.
    CalcRelBounds();
    const cRect Content = m_Parent->m_Content;
    // Content.Bottom is the upper edge, from which the relative rectangles hang with negative y.
    m_Bounds = Offset(RelRect, Content.Left, Content.Bottom);
    if (IsOpen && t != nullptr) {
        m_Client = m_Bounds;
        if (!IsBare) {
            m_Client.Left += t->Panel_Pad;
            m_Client.Right -= t->Panel_Border[0];
            m_Client.Bottom += -t->Panel_CaptionHeight + t->Panel_Border[1];
            m_Client.Top += t->Panel_Border[2];
        }
    } else {
        m_Client = cRect::Empty;
    }
    cWnd::CalcRects();
    CaptionRect = Offset(CaptionRelRect, Content.Left, Content.Bottom);
    ToggleRect = Offset(ToggleRelRect, Content.Left, Content.Bottom);
    cMat4 Hot = cMat4::Identity;
    if (t != nullptr && !CaptionRect.IsEmpty()) {
        t->ScaleTransforms(CaptionRect, GrowTend[0], &GrowTransform, &Hot);
    }
    const cRect &Clip = m_Parent->m_ChildClip;
    // The hit rectangle follows the current growth and decides hover and press; the hot rectangle
    // decides whether a release counts. Both are taken before CaptionRect is rounded for drawing.
    CaptionHitRect = cWnd_Intersect(Mapped(CaptionRect, GrowTransform), Clip);
    CaptionHotRect = cWnd_Intersect(Mapped(CaptionRect, Hot), Clip);
    ToggleHitRect = cWnd_Intersect(ToggleRect, Clip);
    CaptionRect.Round();
}

void cPanel::CalcTends() {
    const cTheme *t = GetTheme();
    if (t != nullptr) {
        cTheme::MoveTend(&GrowTend[0], GrowTend[1], t->Panel_GrowRate);
        cTheme::MoveTend(&HotTend[0], HotTend[1], t->HotRate);
    }
    cWnd::CalcTends();
}

bool cPanel::MouseOnCaption(const cRect &Caption) const {
    const cVec2 m = cInput::GetMousePosition();
    return cWnd_Contains(Caption, m) || cWnd_Contains(ToggleHitRect, m);
}

bool cPanel::IsHot(bool Found) {
    const bool Captured = cWidgets::IsCaptured(this);
    const bool Hot = !Found && IsVisible() && !IsBare && (Captured || MouseOnCaption(CaptionHitRect));
    const bool Focused = HasFocus(this);
    const cTheme *t = GetTheme();
    HotTend[1] = Hot || Focused ? 1.0f : 0.0f;
    if (t != nullptr) {
        // A captured caption heads for NormalGrow even under the mouse, which makes it look
        // pressed.
        GrowTend[1] = Captured || !(Hot || Focused) ? t->NormalGrow : t->Panel_NormalGrow;
        if (FocusAllowed() && m_Parent != nullptr && t->TakesFocusOnHover(Hot, Focused, m_Parent->IsActive())) {
            SetFocus(this);
        }
    }
    return Hot;
}

void cPanel::Toggle() {
    IsOpen = !IsOpen;
    if (m_Parent != nullptr) {
        // Sent after the flip, so the parent finds the new state in IsOpen.
        m_Parent->MsgProc(cWidgets::GetWidgetID(this), 9, nullptr, nullptr);
    }
}

bool cPanel::OnButtonDown(int Key) {
    if (!IsVisible() || IsBare || m_Parent == nullptr) {
        return false;
    }
    if (cWidgets::IsCaptured(this)) {
        return true;
    }
    const bool OnCaption = MouseOnCaption(CaptionHitRect);
    if (Key == cInput::RightButton && OnCaption) {
        if (FocusAllowed()) {
            SetFocus(this);
        }
        // The right press gives the focus but is not consumed, so it passes on.
        return false;
    }
    const bool Press = (Key == cInput::LeftButton && OnCaption) ||
                       ((Key == cInput::Space || Key == cInput::Enter || Key == press::GamepadA) &&
                        HasFocusNoEnabled(this));
    if (!Press) {
        return false;
    }
    if (!m_Parent->IsActive()) {
        m_Parent->Activate();
    }
    SetFocus(this);
    const cTheme *t = GetTheme();
    // Without Panel_ClickToggles the panel toggles here, on the press; with it, OnButtonUp does
    // so. One click therefore toggles once.
    if (!IsSimple && t != nullptr && !t->Panel_ClickToggles) {
        Toggle();
    }
    cWidgets::SetCapture(this);
    // Setting value and target together makes the caption jump to its size instead of gliding
    // there.
    GrowTend[0] = GrowTend[1] = t != nullptr ? t->NormalGrow : 0.0f;
    PressKey = Key;
    return true;
}

bool cPanel::OnButtonUp(int Key) {
    if (!cWidgets::IsCaptured(this)) {
        return false;
    }
    // Other keys released during the press are swallowed and leave the capture in place.
    if (Key != PressKey) {
        return true;
    }
    const cTheme *t = GetTheme();
    // Dragging off the caption before the release cancels a mouse click; a key press counts
    // wherever the mouse is. The capture ends in both cases.
    if (MouseOnCaption(CaptionHotRect) || PressKey != cInput::LeftButton) {
        if (t != nullptr) {
            GrowTend[0] = GrowTend[1] = t->Panel_NormalGrow;
        }
        if (!IsSimple && t != nullptr && t->Panel_ClickToggles) {
            Toggle();
        }
    }
    cWidgets::ReleaseCapture();
    PressKey = -1;
    return true;
}

void cPanel::OnRender() {
    const cTheme *t = GetTheme();
    if (ParentContentEmpty(this) || t == nullptr) {
        return;
    }
    CalcRects();
    // Runs after CalcRects, so a step of the growth shows in the next frame's transform, while the
    // hot tend is drawn in this one.
    CalcTends();
    // A bare panel stops only here because its children still need the layout above.
    if (IsBare) {
        return;
    }
    cTheme::DrawArgs a;
    a.Part = cTheme::Parts::Panel;
    a.Rect = m_Bounds;
    a.Rect2 = CaptionRect;
    a.ClipRect = m_Parent->m_ChildClip;
    a.Text = Text;
    a.IsPressed = cWidgets::IsCaptured(this);
    a.HotTend = HotTend[0];
    a.Transform = GrowTransform;
    a.HasFocus = HasFocusNoEnabled(this);
    a.IsVisible = m_Visible;
    a.VisibleTend = m_VisibleTend;
    a.IsEnabled = IsEnabled();
    a.EnabledTend = m_EnabledTend;
    a.ActiveTend = m_Parent->GetCurActivity();
    a.Alpha = m_Parent->GetCurAlpha();
    a.IsExpanded = IsOpen;
    a.IsLocked = IsSimple;
    t->Draw(a);
}

} // namespace comms
