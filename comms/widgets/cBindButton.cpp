/*
 * Lets the user rebind one key code owned by the caller, drawn as a caption with the key's name
 * next to it. The state runs Idle, Pressed, Listening, Waiting and back to Idle: OnButtonDown
 * starts the press and later stores the new code, while OnButtonUp turns a finished press into
 * listening and ends the wait. Capture is taken with the press and held until Idle returns, so the
 * code to bind still arrives here. OnRender advances the animation, lays out the rectangles and
 * draws according to that state.
 */
#include "comms/widgets/cBindButton.h"

#include "comms/platform/cInput.h"
#include "comms/render/cRender.h"
#include "comms/widgets/cControlRects.h"
#include "comms/widgets/cPressControl.h"
#include "comms/widgets/cWidgets.h"

#include <algorithm>

namespace comms {

using namespace controlrects;

cBindButton::cBindButton(cWnd *Parent, int *Key, const char *Caption, float x, float y, int Align, bool Visible,
                         bool Enabled)
    : m_Key(Key) {
    m_Parent = Parent;
    if (Parent != nullptr) {
        m_Theme = Parent->GetTheme();
    }
    m_Text = Caption != nullptr ? Caption : "";
    m_Pos = cVec2(x, y);
    m_Align = Align;
    m_Visible = Visible;
    m_Enabled = Enabled;
    // Current values start equal to their targets, so a new button shows its final look at once
    // instead of fading in.
    m_VisibleTend = m_VisibleTarget = IsVisible() ? 1.0f : 0.0f;
    m_EnabledTend = m_EnabledTarget = IsEnabled() ? 1.0f : 0.0f;
    const cTheme *t = GetTheme();
    m_GrowTend = m_GrowTarget = t != nullptr ? t->NormalGrow : 0.0f;
}

cBindButton::~cBindButton() = default;

int cBindButton::GetType() const { return TypeBindButton; }
cRect cBindButton::GetRelBounds() { return m_RelBounds; }
bool cBindButton::GetTabStop() const { return true; }

void cBindButton::CalcRelBounds() {
    const cTheme *t = GetTheme();
    if (t == nullptr) {
        return;
    }
    // The text follows the state: dots while listening, then the new key's name as soon as it is
    // stored, even before that key is released.
    m_DrawArgs.Text2 = m_State == Listening ? cStr("...") : cInput::ToString(*m_Key);
    const int Font = t->BindButton_FontID;
    const float Caption = cRender::MeasureStringCells(Font, m_Text.ToCharPtr()).GetWidth();
    // With a caption 50 wide, a minimum of 80 and padding 10, the caption box is 80 + 20 = 100
    // wide. With BindButton_FitText it has no width, and the caption goes outside the box instead.
    const float cw =
        t->BindButton_FitText ? 0.0f : std::max(Caption, t->BindButton_MinWidth) + 2.0f * t->BindButton_PadX;
    const float kw = std::max(cRender::MeasureStringCells(Font, m_DrawArgs.Text2.ToCharPtr()).GetWidth(),
                              t->BindButton_KeyWidth) +
                     2.0f * t->BindButton_PadX;
    const float h = t->BindButton_Height;
    // The caption box and the key box side by side from (0, 0), then placed together.
    m_BoxBounds = cRect(0.0f, -h, cw + kw, 0.0f);
    m_BoxBounds.AlignPoint(m_Align, m_Pos.x, m_Pos.y);
    // Left and Bottom were 0 before the alignment, so they now hold the shift that both inner
    // boxes need.
    const float dx = m_BoxBounds.Left, dy = m_BoxBounds.Bottom;
    m_DrawArgs.Rect4 = Offset(cRect(0.0f, -h, cw, 0.0f), dx, dy);
    m_DrawArgs.Rect5 = Offset(cRect(cw, -h, cw + kw, 0.0f), dx, dy);
    m_CaptionBounds = cRect::Empty;
    // The outside caption ends at the box's left edge: 50 wide with TextPadX 4, it covers the 58
    // units before it.
    if (t->BindButton_FitText && m_Text.Length() > 0) {
        const float w = Caption + 2.0f * t->TextPadX;
        m_CaptionBounds = cRect(m_BoxBounds.Left - w, m_BoxBounds.Bottom - h, m_BoxBounds.Left, m_BoxBounds.Bottom);
    }
    m_RelBounds = m_CaptionBounds.IsEmpty() ? m_BoxBounds : Union(m_BoxBounds, m_CaptionBounds);
}

void cBindButton::CalcRects() {
    if (ParentContentEmpty(this)) {
        return;
    }
    const cTheme *t = GetTheme();
    const cRect P = m_Parent->m_Content.ToRound();
    // Rewrites Rect4 and Rect5 relative to the parent; they are moved in place below, so without
    // this call they would be shifted again on the next pass.
    CalcRelBounds();
    m_DrawArgs.Rect = Offset(m_BoxBounds, P.Left, P.Bottom);
    m_DrawArgs.Rect4 = Offset(m_DrawArgs.Rect4, P.Left, P.Bottom).ToRound();
    m_DrawArgs.Rect5 = Offset(m_DrawArgs.Rect5, P.Left, P.Bottom).ToRound();
    cMat4 Hot = cMat4::Identity;
    if (t != nullptr) {
        t->ScaleTransforms(m_DrawArgs.Rect, m_GrowTend, &m_GrowTransform, &Hot);
    }
    m_Bounds = Mapped(m_DrawArgs.Rect, m_GrowTransform);
    // The hit area comes from the Hot transform, not from the animated one used for m_Bounds, and
    // is cut to what the parent lets its children show.
    m_HitRect = cWnd_Intersect(Mapped(m_DrawArgs.Rect, Hot), m_Parent->m_ChildClip);
    m_DrawArgs.Rect.Round();
    m_Client = m_Bounds;
    cWnd::CalcRects();
    m_CaptionRect = Offset(m_CaptionBounds, P.Left, P.Bottom).ToRound();
    m_CaptionHitRect = cWnd_Intersect(m_CaptionRect, m_Parent->m_ChildClip);
}

void cBindButton::CalcTends() {
    const cTheme *t = GetTheme();
    if (t != nullptr) {
        cTheme::MoveTend(&m_GrowTend, m_GrowTarget, t->GrowRate);
        cTheme::MoveTend(&m_HotTend, m_HotTarget, t->HotRate);
    }
    cWnd::CalcTends();
}

bool cBindButton::IsHot(bool Found) {
    const bool Captured = cWidgets::IsCaptured(this);
    // Capture keeps the button hot while the cursor is elsewhere, but Found overrides even that.
    const bool Hot = !Found && IsVisible() && IsEnabled() &&
                     (Captured || cWnd_Contains(m_VisibleBounds, cInput::GetMousePosition()));
    const bool Focused = HasFocus(this);
    const cTheme *t = GetTheme();
    m_HotTarget = Hot || Focused ? 1.0f : 0.0f;
    if (t != nullptr) {
        // A held press shrinks to the normal size even under the cursor, while listening stays
        // enlarged wherever the cursor is.
        const bool Normal = m_State == Pressed || (m_State != Listening && !Hot && !Focused);
        m_GrowTarget = Normal ? t->NormalGrow : t->HotGrow;
        if (m_Parent != nullptr && t->TakesFocusOnHover(Hot, Focused, m_Parent->IsActive())) {
            SetFocus(this);
        }
    }
    return Hot;
}

bool cBindButton::OnButtonDown(int Code) {
    if (!IsVisible() || !IsEnabled() || m_Parent == nullptr) {
        return false;
    }
    // Must come before the capture test below: capture is still held while listening, and that
    // test would swallow the code to bind.
    if (m_State == Listening) {
        if (Code != cInput::Esc && Code != *m_Key) {
            const int Old = *m_Key;
            *m_Key = Code;
            // The binding is already changed when the parent hears of it. Old is a local, so its
            // pointer is good only during the call. Esc or the key already bound sends no message.
            m_Parent->MsgProc(cWidgets::GetWidgetID(this), 1, &Old, m_Key);
        }
        // A wheel step has no release to wait for.
        if (Code != cInput::Esc && Code != cInput::WheelUp && Code != cInput::WheelDown) {
            // Here *m_Key equals Code, whether just stored or bound before, so OnButtonUp can
            // recognise the release by comparing with *m_Key.
            m_State = Waiting;
        } else {
            cWidgets::ReleaseCapture();
            m_State = Idle;
        }
        return true;
    }
    if (cWidgets::IsCaptured(this)) {
        return true;
    }
    const cVec2 m = cInput::GetMousePosition();
    const bool Inside = cWnd_Contains(m_VisibleBounds, m);
    const bool ByKey = Code == cInput::Enter || Code == cInput::Space || Code == press::GamepadA;
    if ((Code == cInput::LeftButton && Inside) || (ByKey && HasFocus(this))) {
        // The widget itself, as the host's walk would name it, also when called directly.
        cWidgets::SetCapture(this);
        m_State = Pressed;
        if (!m_Parent->IsActive()) {
            m_Parent->Activate();
        }
        const cTheme *t = GetTheme();
        // Setting value and target together makes the button snap to its pressed size rather than
        // glide there.
        m_GrowTend = m_GrowTarget = t != nullptr ? t->NormalGrow : 0.0f;
        SetFocus(this);
        m_HeldCode = Code;
        return true;
    }
    if (Code == cInput::RightButton && Inside) {
        SetFocus(this);
        return false;
    }
    // A press over the outside caption only gives focus; it does not start listening and is left
    // unconsumed.
    if (cWnd_Contains(m_CaptionHitRect, m)) {
        SetFocus(this);
    }
    return false;
}

bool cBindButton::ReleaseCounts() const {
    // A key's release counts wherever the cursor is. OnRender asks this too, so dragging the mouse
    // off makes the button look released before it is.
    return m_HeldCode != cInput::LeftButton || cWnd_Contains(m_HitRect, cInput::GetMousePosition());
}

bool cBindButton::OnButtonUp(int Code) {
    if (!cWidgets::IsCaptured(this)) {
        return false;
    }
    if (m_State == Waiting) {
        // Releases of other codes are consumed but do not end the wait.
        if (Code == *m_Key) {
            m_State = Idle;
            cWidgets::ReleaseCapture();
        }
        return true;
    }
    if (Code == m_HeldCode) {
        if (ReleaseCounts()) {
            // Capture is deliberately not released on this path, unlike the cancelled one, because
            // the next press must come here.
            m_State = Listening;
            const cTheme *t = GetTheme();
            m_GrowTend = m_GrowTarget = t != nullptr ? t->HotGrow : 0.0f;
        } else {
            m_State = Idle;
            cWidgets::ReleaseCapture();
        }
        m_HeldCode = -1;
    }
    return true;
}

void cBindButton::OnRender() {
    // Runs before the early return, so the fades keep moving when nothing is drawn, and before
    // CalcRects, which scales by m_GrowTend.
    CalcTends();
    const cTheme *t = GetTheme();
    if (ParentContentEmpty(this) || t == nullptr) {
        return;
    }
    CalcRects();
    cTheme::DrawArgs &a = m_DrawArgs;
    a.Part = cTheme::Parts::BindButton;
    a.ClipRect = m_Parent->m_ChildClip;
    a.IsPressed = (m_State == Pressed && ReleaseCounts()) || m_State == Listening;
    a.HotTend = m_HotTend;
    a.Text = m_Text;
    a.Rect2 = m_CaptionRect;
    a.Transform = m_GrowTransform;
    a.IsEnabled = IsEnabled();
    a.EnabledTend = m_EnabledTend;
    a.IsVisible = IsVisible();
    a.VisibleTend = m_VisibleTend;
    a.ActiveTend = m_Parent->GetCurActivity();
    a.Alpha = m_Parent->GetCurAlpha();
    a.HasFocus = HasFocus(this);
    t->Draw(a);
}

} // namespace comms
