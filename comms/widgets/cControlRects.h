// Rectangle and composite helpers the edit box, the sliders, the combo box, the vector edit
// and the swatches share. Internal to the widgets library.
#pragma once

#include "comms/core/cMat4.h"
#include "comms/core/cRect.h"
#include "comms/widgets/cWidgets.h"
#include "comms/widgets/cWnd.h"

#include <algorithm>

namespace comms::controlrects {

// Children are laid out in the parent's content, which is empty before its first layout.
inline bool ParentContentEmpty(const cWnd *w) {
    return w->m_Parent == nullptr || w->m_Parent->m_Content.ToRound().IsEmpty();
}

inline cRect Union(const cRect &a, const cRect &b) {
    return cRect(std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                 std::max(a.Bottom, b.Bottom));
}

inline cRect Offset(const cRect &r, float dx, float dy) {
    return cRect(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy);
}

// The rectangle through M, corners ordered again.
inline cRect Mapped(cRect r, const cMat4 &M) {
    r.Transform(M);
    return cRect(std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
                 std::max(r.Top, r.Bottom));
}

// The window's flags and tends from its own flags and its parent's, as every control starts.
inline void InitControl(cWnd *w, cWnd *Parent, float x, float y, int Align, bool Visible, bool Enabled) {
    w->m_Parent = Parent;
    if (Parent != nullptr) {
        w->m_Theme = Parent->GetTheme();
    }
    w->m_Pos = cVec2(x, y);
    w->m_Align = Align;
    w->m_Visible = Visible;
    w->m_Enabled = Enabled;
    w->m_VisibleTend = w->m_VisibleTarget = Visible && (Parent == nullptr || Parent->IsVisible()) ? 1.0f : 0.0f;
    w->m_EnabledTend = w->m_EnabledTarget = Enabled && (Parent == nullptr || Parent->IsEnabled()) ? 1.0f : 0.0f;
}

// A composite starts like a control but takes no position: its owner places it.
inline void InitComposite(cWnd *w, cWnd *Parent, bool Visible, bool Enabled) {
    w->m_Parent = Parent;
    if (Parent != nullptr) {
        w->m_Theme = Parent->GetTheme();
    }
    w->m_Visible = Visible;
    w->m_Enabled = Enabled;
}

// A composite places its parts (CalcRelBounds), then the window base lays them out; not
// before the parent's first layout.
inline void LayOutComposite(cWnd *w) {
    if (ParentContentEmpty(w)) {
        return;
    }
    w->CalcRelBounds();
    w->cWnd::CalcRects();
}

// A composite's part at Index while it is still in the host: a part keeps the composite's
// parent as its parent, so one freed on its own does not leave the composite's child list.
template <class T> T *ChildAs(const cWnd *w, int Index, int Type) {
    if (Index < 0 || Index >= w->m_Children.Count()) {
        return nullptr;
    }
    cWnd *c = w->m_Children[Index];
    if (c == nullptr || cWidgets::GetWidgetID(c) == -1 || c->GetType() != Type) {
        return nullptr;
    }
    return static_cast<T *>(c);
}

} // namespace comms::controlrects
