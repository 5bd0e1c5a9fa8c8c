// What the label and the colour and image swatches share: construction, the caption left of
// the box, placement in the parent's content, and the drawing request. Each keeps the same
// named fields (Text, Value, RelBounds, BoxRelRect, CaptionRelRect, CaptionRect). Internal to
// the widgets library.
#pragma once

#include "comms/render/cRender.h"
#include "comms/widgets/cControlRects.h"
#include "comms/widgets/cTheme.h"
#include "comms/widgets/cWnd.h"

#include <cmath>

namespace comms::captioned {

template <class T, class V>
void Construct(T *s, cWnd *Parent, V *Value, const char *Caption, float x, float y, int Align, bool Visible,
               bool Enabled) {
    s->m_Parent = Parent;
    if (Parent != nullptr) {
        s->m_Theme = Parent->GetTheme();
    }
    s->Text = Caption != nullptr ? Caption : "";
    s->Value = Value;
    s->m_Pos = cVec2(x, y);
    s->m_Align = Align;
    s->m_Visible = Visible;
    s->m_Enabled = Enabled;
    s->m_VisibleTend = s->m_VisibleTarget = s->IsVisible() ? 1.0f : 0.0f;
    s->m_EnabledTend = s->m_EnabledTarget = s->IsEnabled() ? 1.0f : 0.0f;
}

// The box of Size aligned at m_Pos, the caption (measured in FontID) just left of it, and
// their union.
template <class T> void Place(T *s, const cVec2 &Size, int FontID) {
    const cTheme *t = s->GetTheme();
    s->BoxRelRect = cRect(0.0f, 0.0f, Size.x, Size.y).AlignPoint(s->m_Align, s->m_Pos.x, s->m_Pos.y);
    s->CaptionRelRect = cRect::Empty;
    s->RelBounds = s->BoxRelRect;
    if (s->Text.Length() == 0 || t == nullptr) {
        return;
    }
    const float w = cRender::MeasureStringCells(FontID, s->Text.ToCharPtr()).GetWidth() + 2.0f * t->TextPadX;
    const cRect &b = s->BoxRelRect;
    s->CaptionRelRect = cRect(b.Left - w, b.Bottom - b.GetHeight(), b.Left, b.Bottom);
    s->RelBounds = controlrects::Union(s->BoxRelRect, s->CaptionRelRect);
}

// The box and caption shifted by the parent content's point that the alignment names (the
// swatches) or by its corner (Left, Bottom; the label): the two agree for alignment 0.
template <class T> void CalcRects(T *s, bool ByAlignPoint) {
    if (controlrects::ParentContentEmpty(s)) {
        return;
    }
    s->CalcRelBounds();
    const cRect &Content = s->m_Parent->m_Content;
    const cVec2 o = ByAlignPoint ? Content.GetPoint(s->m_Align) : cVec2(Content.Left, Content.Bottom);
    s->m_Bounds = controlrects::Offset(s->BoxRelRect, o.x, o.y).ToRound();
    s->m_Client = s->m_Bounds;
    s->cWnd::CalcRects();
    s->CaptionRect = controlrects::Offset(s->CaptionRelRect, o.x, o.y).ToRound();
}

// The request each sends; the caller adds its value. False (nothing to draw) before the
// parent's first layout.
template <class T> bool Request(T *s, cTheme::Parts::Enum Part, cTheme::DrawArgs *a) {
    if (controlrects::ParentContentEmpty(s) || s->GetTheme() == nullptr) {
        return false;
    }
    s->CalcRects();
    s->cWnd::CalcTends();
    a->Part = Part;
    a->Rect = s->m_Bounds;
    a->ClipRect = s->m_Parent->m_ChildClip;
    a->Text = s->Text;
    a->Rect2 = s->CaptionRect;
    a->IsEnabled = s->IsEnabled();
    a->EnabledTend = s->m_EnabledTend;
    a->IsVisible = s->IsVisible();
    a->VisibleTend = s->m_VisibleTend;
    a->ActiveTend = s->m_Parent->GetCurActivity();
    a->Alpha = s->m_Parent->GetCurAlpha();
    return true;
}

} // namespace comms::captioned
