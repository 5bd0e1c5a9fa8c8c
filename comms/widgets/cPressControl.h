// The behaviour buttons and check boxes share: layout at m_Pos with a grow transform, the hot
// and grow tends, the press rules and the drawing request. Each control keeps the same named
// fields (HotTend, GrowTend, RelRect, DrawRect, HitRect, GrowTransform, PressKey); these
// templates work on them. Internal to the widgets library.
#pragma once

#include "comms/platform/cInput.h"
#include "comms/widgets/cControlRects.h"
#include "comms/widgets/cTheme.h"
#include "comms/widgets/cWidgets.h"
#include "comms/widgets/cWnd.h"

#include <cmath>

namespace comms::press {

// The gamepad's A button.
constexpr int GamepadA = 116;

using controlrects::ParentContentEmpty;

// The box of Size at m_Pos with m_Align.
inline cRect PlaceBox(const cWnd *c, const cVec2 &Size) {
    cRect r(0.0f, 0.0f, Size.x, Size.y);
    r.AlignPoint(c->m_Align, c->m_Pos.x, c->m_Pos.y);
    return r;
}

// RelRect (CalcRelBounds), then the drawn, bounding and hit rectangles.
template <class T> void CalcRects(T *c) {
    if (ParentContentEmpty(c)) {
        return;
    }
    const cTheme *t = c->GetTheme();
    c->CalcRelBounds();
    const cRect &Content = c->m_Parent->m_Content;
    const cRect &r = c->RelRect;
    c->DrawRect = cRect(r.Left + Content.Left, r.Top + Content.Bottom, r.Right + Content.Left, r.Bottom + Content.Bottom);
    cMat4 Hot = cMat4::Identity;
    if (t != nullptr) {
        t->ScaleTransforms(c->DrawRect, c->GrowTend[0], &c->GrowTransform, &Hot);
    }
    auto Bound = [](cRect b, const cMat4 &M) {
        b.Transform(M);
        return cRect(std::fmin(b.Left, b.Right), std::fmin(b.Top, b.Bottom), std::fmax(b.Left, b.Right),
                     std::fmax(b.Top, b.Bottom));
    };
    c->m_Bounds = c->m_Client = Bound(c->DrawRect, c->GrowTransform);
    c->HitRect = cWnd_Intersect(Bound(c->DrawRect, Hot), c->m_Parent->m_ChildClip);
    c->DrawRect.Round();
    c->cWnd::CalcRects();
}

template <class T> void MoveTends(T *c) {
    const cTheme *t = c->GetTheme();
    if (t != nullptr) {
        cTheme::MoveTend(&c->GrowTend[0], c->GrowTend[1], t->GrowRate);
        cTheme::MoveTend(&c->HotTend[0], c->HotTend[1], t->HotRate);
    }
}

// Hot: not found hot elsewhere, shown and enabled, captured or under the mouse. A hot control
// takes the focus under a theme whose focus follows the mouse.
template <class T> bool IsHot(T *c, bool Found) {
    const bool Captured = cWidgets::IsCaptured(c);
    const bool Hot = !Found && c->IsVisible() && c->IsEnabled() &&
                     (Captured || cWnd_Contains(c->m_VisibleBounds, cInput::GetMousePosition()));
    const bool Focused = c->HasFocus(c);
    const cTheme *t = c->GetTheme();
    const float Normal = t != nullptr ? t->NormalGrow : 0.0f, Grown = t != nullptr ? t->HotGrow : 0.0f;
    c->HotTend[1] = Hot || Focused ? 1.0f : 0.0f;
    c->GrowTend[1] = Captured ? Normal : (Hot || Focused ? Grown : Normal);
    if (t != nullptr && c->m_Parent != nullptr &&
        t->TakesFocusOnHover(Hot, Focused, c->m_Parent->IsActive())) {
        c->SetFocus(c);
    }
    return Hot;
}

// TakesFocus: whether a press or right click gives the focus (an icon button's does not).
template <class T> bool OnButtonDown(T *c, int Key, bool TakesFocus) {
    if (!c->IsVisible() || !c->IsEnabled() || c->m_Parent == nullptr || c->m_Parent->GetFormState() == 0) {
        return false;
    }
    if (cWidgets::IsCaptured(c)) {
        return true;
    }
    const bool Inside = cWnd_Contains(c->m_VisibleBounds, cInput::GetMousePosition());
    if (Key == cInput::RightButton) {
        if (Inside && TakesFocus) {
            c->SetFocus(c);
        }
        return false;
    }
    bool Press = false;
    if (Key == cInput::LeftButton) {
        Press = Inside;
    } else if (Key == cInput::Space || Key == cInput::Enter || Key == GamepadA) {
        Press = c->HasFocus(c);
    }
    if (!Press) {
        return false;
    }
    cWidgets::SetCapture(c);
    if (!c->m_Parent->IsActive()) {
        c->m_Parent->Activate();
    }
    const cTheme *t = c->GetTheme();
    c->GrowTend[0] = c->GrowTend[1] = t != nullptr ? t->NormalGrow : 0.0f;
    if (TakesFocus) {
        c->SetFocus(c);
    }
    c->PressKey = Key;
    return true;
}

// Whether the release of the press key counts: a mouse press only over the hit rectangle.
template <class T> bool ReleaseCounts(const T *c) {
    return c->PressKey != cInput::LeftButton || cWnd_Contains(c->HitRect, cInput::GetMousePosition());
}

template <class T> void SnapToHot(T *c) {
    const cTheme *t = c->GetTheme();
    c->GrowTend[0] = c->GrowTend[1] = t != nullptr ? t->HotGrow : 0.0f;
}

// The drawing request of Part, or false when the parent shows no content.
template <class T> bool FillArgs(T *c, cTheme::Parts::Enum Part, cTheme::DrawArgs *a) {
    if (ParentContentEmpty(c)) {
        return false;
    }
    c->CalcRects();
    a->Part = Part;
    a->Rect = c->DrawRect;
    a->ClipRect = c->m_Parent->m_ChildClip;
    a->IsPressed = cWidgets::IsCaptured(c) && ReleaseCounts(c);
    a->HotTend = c->HotTend[0];
    a->Text = c->Text;
    a->Transform = c->GrowTransform;
    a->IsEnabled = c->IsEnabled();
    a->EnabledTend = c->m_EnabledTend;
    a->IsVisible = c->IsVisible();
    a->VisibleTend = c->m_VisibleTend;
    a->ActiveTend = c->m_Parent->GetCurActivity();
    a->Alpha = c->m_Parent->GetCurAlpha();
    a->HasFocus = c->HasFocus(c);
    return true;
}

// Base construction shared by both controls.
template <class T> void Construct(T *c, cWnd *Parent, const char *Text, float x, float y, int Align, bool Visible,
                                  bool Enabled) {
    c->m_Parent = Parent;
    if (Parent != nullptr) {
        c->m_Theme = Parent->GetTheme();
    }
    c->Text = Text != nullptr ? Text : "";
    c->m_Pos = cVec2(x, y);
    c->m_Align = Align;
    c->m_Visible = Visible;
    c->m_Enabled = Enabled;
    c->m_VisibleTend = c->m_VisibleTarget = c->IsVisible() ? 1.0f : 0.0f;
    c->m_EnabledTend = c->m_EnabledTarget = c->IsEnabled() ? 1.0f : 0.0f;
    const cTheme *t = c->GetTheme();
    c->GrowTend[0] = c->GrowTend[1] = t != nullptr ? t->NormalGrow : 0.0f;
}

} // namespace comms::press
