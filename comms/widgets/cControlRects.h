// Rectangle helpers the edit box, the sliders and the combo box share. Internal to the
// widgets library.
#pragma once

#include "comms/core/cMat4.h"
#include "comms/core/cRect.h"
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

} // namespace comms::controlrects
