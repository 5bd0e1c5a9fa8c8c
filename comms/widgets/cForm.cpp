/*
 * Runs a movable window with a caption, buttons and a scrolled client area, either top-level or
 * inside another window. Input handlers change m_Bounds, m_MinOffset or m_FormState, and CalcRects
 * then derives the client, caption and button rectangles from the bounds of the current state;
 * OnRender repeats that layout before drawing. The normal and minimised placements are kept as
 * alignment codes plus offsets into the surrounding area, so they outlast a change of that area or
 * a spell in another state. The y axis points up: a rectangle's Bottom is its visually upper edge.
 */
#include "comms/widgets/cForm.h"

#include "comms/platform/cInput.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "comms/widgets/cTheme.h"
#include "comms/widgets/cToolBar.h"
#include "comms/widgets/cWidgets.h"

#include <algorithm>
#include <cmath>

namespace comms {

// Top-level forms in order of activation, the last being the one IsActive accepts. The constructor
// and destructor keep the list for forms without a parent.
cList<cForm *> cForm::s_Forms;

namespace {

// Gamepad codes of the input queue.
enum { LeftThumbUp = 105, LeftThumbDown = 106, RightThumbUp = 110, RightThumbDown = 111 };
enum { Up = 34, Down = 35 };

// Parts of the form (cTheme::Parts values).
enum {
    PartGrip = 14, PartClose = 15, PartCaption = 17, PartMinimize = 18, PartMaximize = 19, PartDockRegion = 23
};

bool IsSizingPart(int Part) { return Part >= 24 && Part <= 31; }

cRect Box(const cVec2 &Size) { return cRect(0.0f, 0.0f, Size.x, Size.y); }

cRect Moved(const cRect &r, const cVec2 &d) { return cRect(r.Left + d.x, r.Top + d.y, r.Right + d.x, r.Bottom + d.y); }

// Offset clamped into Region moved so that the area's point of Code is the origin.
cVec2 ClampOffset(const cVec2 &Offset, const cRect &Area, const cRect &Region, int Code) {
    const cVec2 o = Area.GetPoint(Code);
    // With the area's point at x = 800 and a region from 700 to 800, the allowed offsets run from
    // -100 to 0, so -130 becomes -100.
    const cRect r(Region.Left - o.x, Region.Top - o.y, Region.Right - o.x, Region.Bottom - o.y);
    // The edges are put in order first because std::clamp requires that its low bound not exceed
    // the high one.
    return cVec2(std::clamp(Offset.x, std::min(r.Left, r.Right), std::max(r.Left, r.Right)),
                 std::clamp(Offset.y, std::min(r.Top, r.Bottom), std::max(r.Top, r.Bottom)));
}

// A box of Size placed on Area by the alignment Code and moved by Offset.
cRect Docked(const cVec2 &Size, const cRect &Area, int Code, const cVec2 &Offset) {
    cRect b = Box(Size);
    b.AlignPoint(Code, Area);
    return Moved(b, Offset);
}

bool Contains(const cRect &r, const cVec2 &p) { return cWnd_Contains(r, p); }

} // namespace

cForm::cForm(cWnd *Parent, const char *Caption, const cRect &Bounds, const cTheme *Theme) {
    m_Theme = Theme;
    m_Parent = Parent;
    m_Bounds = Bounds;
    m_Caption = Caption != nullptr ? Caption : "";
    m_Visible = m_Enabled = true;
    m_VScroll = m_HScroll = m_WheelScroll = m_MiddlePan = true;
    m_RelClient = cRect(0.0f, 0.0f, 0.0f, 0.0f);
    m_VisibleTend = m_VisibleTarget = 0.0f;
    m_EnabledTend = m_EnabledTarget = 1.0f;
    if (Parent == nullptr) {
        s_Forms.Add(this);
    }
}

cForm::~cForm() {
    if (m_Parent == nullptr) {
        s_Forms.Remove(this);
    }
}

// ---- state ------------------------------------------------------------------------------

int cForm::GetType() const { return TypeForm; }
bool cForm::IsDead() { return m_Dead; }
int cForm::GetFormState() { return m_FormState; }
float cForm::GetCurActivity() { return m_ActiveTend; }
float cForm::GetCurAlpha() { return 1.0f; }

// Being last in the list is what makes a form active, so it is removed and added again at the end.
// A nested form then passes the call to its parent; a top-level one is also brought in front of
// the other widgets.
void cForm::Activate() {
    if (m_Parent != nullptr) {
        m_Parent->m_Children.Remove(this);
        m_Parent->m_Children.Add(this);
        m_Parent->Activate();
        return;
    }
    s_Forms.Remove(this);
    s_Forms.Add(this);
    cWidgets::BringToFront(static_cast<cWidget *>(this));
}

bool cForm::IsActive() {
    if (m_Dead) {
        return false;
    }
    if (m_Parent != nullptr) {
        const cList<cWnd *> &c = m_Parent->m_Children;
        // A nested form has to be the last of all the parent's children, not just of its forms,
        // and the parent has to be active too.
        return c.Count() > 0 && c.GetLast() == this && m_Parent->IsActive();
    }
    return s_Forms.Count() > 0 && s_Forms.GetLast() == this;
}

// m_Focus stays set while the form is inactive or the control hidden; it just does not count as
// focus during that time.
bool cForm::HasFocusNoEnabled(cWnd *Wnd) {
    return Wnd != nullptr && Wnd == m_Focus && IsActive() && m_Focus->IsVisible();
}

bool cForm::HasFocus(cWnd *Wnd) { return HasFocusNoEnabled(Wnd) && m_Focus->IsEnabled(); }

void cForm::SetFocus(cWnd *Wnd) { m_Focus = Wnd; }

void cForm::ClearFocus(cWnd *Wnd) {
    // Another control may hold the focus by now, and it must not lose it here.
    if (Wnd == m_Focus) {
        SetFocus(nullptr);
    }
}

// Nothing is deleted here: m_Dead stops the drawing and makes the form inactive, and a top-level
// form stays in s_Forms until its destructor runs.
void cForm::Close() {
    if (m_Parent != nullptr) {
        m_Parent->m_Children.Remove(this);
    }
    m_Dead = true;
}

// Works as a toggle: m_RestoreState remembers whether the form was normal or maximised, and
// restoring returns to that state. An m_MinAlign of -1 means that no minimised place has been
// chosen yet; later calls reuse the kept one.
void cForm::Minimize() {
    if (m_FormState == Minimized) {
        m_FormState = m_RestoreState;
    } else {
        m_RestoreState = m_FormState;
        if (m_MinAlign == -1) {
            // The first time: the minimised box keeps the visual top-right corner.
            const cTheme *t = GetTheme();
            const cVec2 Size = t != nullptr ? t->Form_MinimizedSize : cVec2(0.0f, 0.0f);
            const cRect b(m_Bounds.Right - Size.x, m_Bounds.Bottom - Size.y, m_Bounds.Right, m_Bounds.Bottom);
            m_MinAlign = GetArea().GetDockingAlign(b, &m_MinRegion, &m_MinOffset);
        }
        m_FormState = Minimized;
    }
    CalcRects();
}

// A maximised form returns to Normal; from any other state, minimised included, it becomes
// maximised. The normal size is not lost when m_Bounds is overwritten, because
// CalcNormalStateBounds rebuilds it from the two anchors.
void cForm::Maximize() {
    m_FormState = m_FormState == Maximized ? Normal : Maximized;
    CalcRects();
}

// The space the form is placed and docked in: the parent's content area, else the viewer's
// viewport, else the whole screen.
cRect cForm::GetArea() const {
    if (m_Parent != nullptr) {
        return m_Parent->m_Content.ToRound();
    }
    if (cRender::s_Viewer != nullptr) {
        return cRender::s_Viewer->m_State.Viewport;
    }
    int w = 0, h = 0;
    cRender::GetScreenSize(&w, &h);
    return cRect(0.0f, 0.0f, (float)w, (float)h);
}

bool cForm::IsToolBarShown() const { return m_ToolBar != nullptr && m_ToolBar->IsVisible(); }

bool cForm::IsInToolBar(const cWnd *w) const {
    // The walk starts at the parent, so the toolbar itself does not count as being inside.
    for (const cWnd *p = w != nullptr ? w->m_Parent : nullptr; p != nullptr; p = p->m_Parent) {
        if (m_ToolBar != nullptr && p == static_cast<const cWnd *>(m_ToolBar)) {
            return true;
        }
    }
    return false;
}

// ---- layout -----------------------------------------------------------------------------

void cForm::CalcMaxStateBounds() {
    const cTheme *t = GetTheme();
    const float m = t != nullptr ? t->Form_MaxMargin : 0.0f;
    const cRect a = GetArea();
    // A positive margin pushes the borders outside the area: 4 on a width of 1920 gives -4 to
    // 1924.
    m_Bounds = cRect(a.Left - m, a.Top - m, a.Right + m, a.Bottom + m);
}

// Records the normal bounds as two boxes of the minimum size, A in the visually upper left corner
// and B in the lower right. Bounds of 100..500 by 100..400 with a minimum of 120 by 80 give A =
// 100..220 by 320..400 and B = 380..500 by 100..180. Each box docks to the area by itself, so the
// form stretches with the area when the two hold on to opposite sides.
void cForm::SetNormalStateRels() {
    const cTheme *t = GetTheme();
    const cVec2 Size = t != nullptr ? t->Form_MinNormalSize : cVec2(0.0f, 0.0f);
    const cRect a = GetArea();
    const cRect A(m_Bounds.Left, m_Bounds.Bottom - Size.y, m_Bounds.Left + Size.x, m_Bounds.Bottom);
    const cRect B(m_Bounds.Right - Size.x, m_Bounds.Top, m_Bounds.Right, m_Bounds.Top + Size.y);
    m_NormalAlignA = a.GetDockingAlign(A, &m_NormalRegionA, &m_NormalOffsetA);
    m_NormalAlignB = a.GetDockingAlign(B, &m_NormalRegionB, &m_NormalOffsetB);
}

void cForm::CalcNormalStateBounds() {
    const cTheme *t = GetTheme();
    const cVec2 Size = t != nullptr ? t->Form_MinNormalSize : cVec2(0.0f, 0.0f);
    const cRect Area = GetArea();
    const int Part = m_DragPart;
    // On the first layout and while the form is moved or sized, m_Bounds is the source and the
    // anchors follow it. At other times the anchors are the source and m_Bounds the result.
    // Restoring a maximised form relies on the second case, since m_Bounds then still holds the
    // maximised rectangle.
    const bool Placing = m_NormalAlignA == -1 || Part == PartCaption || Part == PartGrip || IsSizingPart(Part);
    if (Placing) {
        SetNormalStateRels();
    } else {
        const int Codes[2] = {m_NormalAlignA, m_NormalAlignB};
        cRect *Regions[2] = {&m_NormalRegionA, &m_NormalRegionB};
        cVec2 *Offsets[2] = {&m_NormalOffsetA, &m_NormalOffsetB};
        for (int i = 0; i < 2; i++) {
            // The area may have changed since the anchors were set, so each region is worked out
            // anew and the offset is pulled back into it.
            cRect b = Box(Size);
            b.AlignPoint(Codes[i], Area);
            *Regions[i] = Area.GetDockingRegion(b, Codes[i]);
            *Offsets[i] = ClampOffset(*Offsets[i], Area, *Regions[i], Codes[i]);
        }
    }
    cRect A = Docked(Size, Area, m_NormalAlignA, m_NormalOffsetA);
    cRect B = Docked(Size, Area, m_NormalAlignB, m_NormalOffsetB);
    // True when the form is narrower than the minimum. Edges at 100 and 180 with a minimum of 120
    // give A = 100..220 and B = 60..180. Parts 24, 29 and 30 drag the left edge, so A moves by -40
    // and the right edge stays at 180; otherwise B moves by 40 and the left edge stays at 100.
    if (B.Right < A.Right) {
        if (Part == 24 || Part == 29 || Part == 30) {
            A = Moved(A, cVec2(B.Right - A.Right, 0.0f));
        } else {
            B = Moved(B, cVec2(A.Right - B.Right, 0.0f));
        }
    }
    // The same test for the height. Edges at 350 and 400 with a minimum of 80 give A.Bottom = 400
    // and B.Bottom = 430. For parts 25, 29 and 31 A rises by 30 and the lower edge holds;
    // otherwise B sinks by 30 and the upper edge holds.
    if (A.Bottom < B.Bottom) {
        if (Part == 25 || Part == 29 || Part == 31) {
            A = Moved(A, cVec2(0.0f, B.Bottom - A.Bottom));
        } else {
            B = Moved(B, cVec2(0.0f, A.Bottom - B.Bottom));
        }
    }
    m_Bounds = cRect(std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
                     std::max(A.Bottom, B.Bottom))
                   .ToRound();
    // The anchors follow the size actually kept, so that a drag narrowed past the minimum
    // does not move the other edge once it ends.
    if (Placing) {
        SetNormalStateRels();
    }
}

void cForm::CalcMinStateBounds() {
    const cTheme *t = GetTheme();
    const cVec2 Size = t != nullptr ? t->Form_MinimizedSize : cVec2(0.0f, 0.0f);
    const cRect Area = GetArea();
    if (m_MinAlign == -1) {
        const cRect b(m_Bounds.Right - Size.x, m_Bounds.Bottom - Size.y, m_Bounds.Right, m_Bounds.Bottom);
        m_MinAlign = Area.GetDockingAlign(b, &m_MinRegion, &m_MinOffset);
    }
    const cRect b = Docked(Size, Area, m_MinAlign, m_MinOffset);
    m_Bounds = b.ToRound();
    if (m_DragPart == PartCaption) {
        // During a drag the offset is left unclamped and the region follows the box.
        const int c = Area.GetDockingAlign(b, &m_MinRegion, nullptr);
        if (c != m_MinAlign) {
            m_MinAlign = c;
            // The offset is expressed anew from the points of the new alignment, so that the box
            // does not jump when the code changes.
            const cVec2 p = b.GetPoint(c), q = Area.GetPoint(c);
            m_MinOffset = cVec2(p.x - q.x, p.y - q.y);
        }
        return;
    }
    m_MinRegion = Area.GetDockingRegion(b, m_MinAlign);
    // This comes after m_Bounds was set, so a box left outside its region moves in at the next
    // layout.
    m_MinOffset = ClampOffset(m_MinOffset, Area, m_MinRegion, m_MinAlign);
}

void cForm::CalcRects() {
    const cTheme *t = GetTheme();
    if (t == nullptr) {
        return;
    }
    // The bounds come first because the rest of the layout is measured from m_Bounds.
    switch (m_FormState) {
    case Minimized: CalcMinStateBounds(); break;
    case Maximized: CalcMaxStateBounds(); break;
    default: CalcNormalStateBounds(); break;
    }
    const cRect &b = m_Bounds;
    if (m_FormState != Minimized) {
        const float *In = t->Form_ClientInset;
        // The insets are added on all four sides, so those for Right and Bottom have to be
        // negative to shrink the client.
        m_Client = cRect(b.Left + In[0], b.Top + In[3], b.Right + In[2], b.Bottom + In[1]);
        if (IsToolBarShown()) {
            // The toolbar takes its strip from the visually upper edge: padding of 3 and a height
            // of 24 cost 30.
            m_Client.Bottom -= 2.0f * t->ToolBar_Pad + t->ToolBar_Height;
        }
        // T collects the lowest child edge as a negative number: Tops of -40 and -120 give -120, a
        // content height of 120. Left and Bottom of m_RelClient are not touched, because they
        // carry the scroll position that ScrollToFocusedControl changes.
        float W = 0.0f, T = 0.0f;
        for (int i = 0; i < m_Children.Count(); i++) {
            const cRect r = m_Children[i]->GetRelBounds();
            if (!r.IsEmpty()) {
                W = std::max(W, r.Right);
                T = std::min(T, r.Top);
            }
        }
        if (!m_FixContentWidth) {
            m_RelClient.Right = m_RelClient.Left + W;
        }
        m_RelClient.Top = m_RelClient.Bottom - std::fabs(T);
    } else {
        m_Client = cRect::Empty;
    }
    // The sizing strips exist only in the normal state (as the hit test says).
    m_Sizable = m_FormState == Normal;
    cWnd::CalcRects();
    m_CaptionRect = cRect(b.Left + t->Form_CaptionOffset1.x, b.Bottom + t->Form_CaptionOffset2.y,
                          b.Right + t->Form_CaptionOffset2.x, b.Bottom + t->Form_CaptionOffset1.y);
    // A button's Right and Bottom sit at the form's, moved by its offset.
    auto Button = [&](const cVec2 &Size, const cVec2 &Offset) {
        const float r = b.Right + Offset.x, u = b.Bottom + Offset.y;
        return cRect(r - Size.x, u - Size.y, r, u);
    };
    m_CloseRect = Button(t->Form_CloseSize, t->Form_CloseOffset);
    m_MinimizeRect = Button(t->Form_MinimizeSize, t->Form_MinimizeOffset);
    m_MaximizeRect = Button(t->Form_MaximizeSize, t->Form_MaximizeOffset);
    // The grip is measured from the visually lower right corner. A minimised form keeps the old
    // rectangle, which GetMouseOver does not test in that state.
    if (m_FormState != Minimized) {
        const float r = b.Right + t->Form_GripOffset.x, l = b.Top + t->Form_GripOffset.y;
        m_GripRect = cRect(r - t->Form_GripSize.x, l, r, l + t->Form_GripSize.y);
    }
}

void cForm::CalcTends() {
    const cTheme *t = GetTheme();
    const float Rate = t != nullptr ? t->HotRate : cMath::Infinity;
    // A part stays lit while it is held, even after the mouse has left it.
    auto Lit = [this](int Part) { return (m_HotPart == Part || m_DragPart == Part) ? 1.0f : 0.0f; };
    m_GripHotTarget = Lit(PartGrip);
    m_CloseHotTarget = Lit(PartClose);
    m_MinimizeHotTarget = Lit(PartMinimize);
    m_MaximizeHotTarget = Lit(PartMaximize);
    cTheme::MoveTend(&m_GripHotTend, m_GripHotTarget, Rate);
    cTheme::MoveTend(&m_CloseHotTend, m_CloseHotTarget, Rate);
    cTheme::MoveTend(&m_MinimizeHotTend, m_MinimizeHotTarget, Rate);
    cTheme::MoveTend(&m_MaximizeHotTend, m_MaximizeHotTarget, Rate);
    cWnd::CalcTends();
}

// ---- input ------------------------------------------------------------------------------

int cForm::GetMouseOver() {
    const cVec2 p = cInput::GetMousePosition();
    if (!Contains(m_VisibleBounds, p)) {
        return 0;
    }
    m_Sizable = m_FormState == Normal;
    // The buttons are tested ahead of the caption, so a button lying over it gets the mouse. These
    // four parts respond in each state; a minimised form has no others.
    const cRect *Rects[4] = {&m_CloseRect, &m_MinimizeRect, &m_MaximizeRect, &m_CaptionRect};
    const int Parts[4] = {PartClose, PartMinimize, PartMaximize, PartCaption};
    for (int i = 0; i < 4; i++) {
        if (Contains(*Rects[i], p)) {
            return Parts[i];
        }
    }
    if (m_FormState == Minimized) {
        return 0;
    }
    const int Part = cWnd::GetMouseOver();
    // The grip counts only where the base class finds nothing.
    if (Part == 0 && m_FormState == Normal && Contains(m_GripRect, p)) {
        return PartGrip;
    }
    return Part;
}

bool cForm::OnButtonDown(int Code) {
    m_WheelScroll = m_FormState != Minimized;
    if (!cWnd::OnButtonDown(Code)) {
        return false;
    }
    // The base class may have begun a drag of its own, which must not be replaced.
    if (m_DragPart != 0 || Code != cInput::LeftButton) {
        return true;
    }
    const cVec2 p = cInput::GetMousePosition();
    switch (GetMouseOver()) {
    case PartGrip:
        m_DragPart = PartGrip;
        // Keeps the distance from the mouse to the dragged corner: Right at 500 grabbed at 495
        // gives 5, and a move to 520 puts Right at 525. Without it the edge would jump to the
        // mouse.
        m_GrabOffset = cVec2(m_Bounds.Right - p.x, m_Bounds.Top - p.y);
        break;
    case PartClose:
    case PartMinimize:
    case PartMaximize: m_DragPart = GetMouseOver(); break;
    case PartCaption:
        // A double click returns before a drag is set, so the layout run by Minimize or Maximize
        // does not take the current m_Bounds for a new normal placement.
        if (cInput::IsDoubleClick()) {
            if (m_FormState == Minimized) {
                Minimize();
            } else {
                Maximize();
            }
            return true;
        }
        if (m_FormState == Maximized) {
            return true;
        }
        m_DragPart = PartCaption;
        break;
    default: return true;
    }
    m_LastMousePos = p;
    cWidgets::SetCapture();
    return true;
}

bool cForm::OnMouseMove() {
    // Saved first because the base class may update m_LastMousePos, which would reduce the
    // caption's movement to zero.
    const cVec2 Last = m_LastMousePos;
    if (!cWnd::OnMouseMove()) {
        return false;
    }
    const cVec2 p = cInput::GetMousePosition();
    if (m_DragPart == PartGrip) {
        m_Bounds.Right = p.x + m_GrabOffset.x;
        m_Bounds.Top = p.y + m_GrabOffset.y;
    } else if (m_DragPart == PartCaption) {
        const cVec2 d(p.x - Last.x, p.y - Last.y);
        // CalcNormalStateBounds reads m_Bounds during a caption drag, so moving them is enough.
        // Minimised bounds are rebuilt from m_MinOffset, so there the offset has to move instead.
        if (m_FormState != Minimized) {
            m_Bounds = Moved(m_Bounds, d);
        } else {
            m_MinOffset = cVec2(m_MinOffset.x + d.x, m_MinOffset.y + d.y);
        }
        m_LastMousePos = p;
    } else {
        return true;
    }
    CalcRects();
    return true;
}

bool cForm::OnButtonUp(int Code) {
    // The held part is needed after the base class call, which can clear m_DragPart.
    const int Part = m_DragPart;
    if (!cWnd::OnButtonUp(Code)) {
        return false;
    }
    // The drag is still going on, so no button acts yet.
    if (m_DragPart != 0) {
        return true;
    }
    // A button acts only when released over the part it was pressed on; sliding off it cancels the
    // click.
    if (Part == PartClose && GetMouseOver() == PartClose) {
        Close();
    } else if (Part == PartMinimize && GetMouseOver() == PartMinimize) {
        Minimize();
    } else if (Part == PartMaximize && GetMouseOver() == PartMaximize) {
        Maximize();
    }
    return true;
}

bool cForm::OnSetCursor(cInput::Cursor::Enum *Cursor) {
    // While the grip is dragged the base class is not asked, so other parts under the mouse cannot
    // change the cursor.
    if (m_DragPart != PartGrip && cWnd::OnSetCursor(Cursor)) {
        return true;
    }
    if (m_DragPart == PartGrip || m_HotPart == PartGrip) {
        *Cursor = cInput::Cursor::Alias2;
        return true;
    }
    return false;
}

bool cForm::OnChar(int Code, bool IsCode) {
    // Input is swallowed during a capture, so the focus cannot step away in the middle of a drag.
    if (cWidgets::IsCaptured(this)) {
        return true;
    }
    if (!IsActive() || m_FormState == Minimized || !IsCode) {
        return false;
    }
    // The right stick steps only while the left one is not held (both can be pushed at once).
    const bool Held = cInput::IsDown(LeftThumbUp) || cInput::IsDown(LeftThumbDown);
    if (Code == Up || Code == LeftThumbUp || (Code == RightThumbUp && !Held)) {
        GoTab(false);
        return true;
    }
    if (Code == cInput::Tab || Code == Down || Code == LeftThumbDown || (Code == RightThumbDown && !Held)) {
        GoTab(true);
        return true;
    }
    return false;
}

// Puts the toolbar's controls ahead of the form's in one list and searches it from the focused
// entry. Wrap holds the candidate at the far end, used when nothing more follows in the direction
// of travel and the theme allows wrapping.
void cForm::GoTab(bool Forward) {
    cList<cWnd *> List;
    if (m_ToolBar != nullptr) {
        m_ToolBar->ListChildren(&List, true);
    }
    ListChildren(&List, true);
    // n is -1 without a focused control or when the list does not contain it: the forward search
    // then starts at entry 0, the backward one at the last entry.
    const int n = m_Focus != nullptr ? List.IndexOf(m_Focus) : -1;
    auto Qualifies = [](cWnd *w) {
        // A panel is accepted even when disabled, unlike the other controls.
        return w->IsVisible() && (w->IsEnabled() || w->GetType() == TypePanel) && w->GetTabStop();
    };
    cWnd *Next = nullptr, *Wrap = nullptr;
    if (Forward) {
        for (int i = 0; i < List.Count() && Wrap == nullptr; i++) {
            Wrap = Qualifies(List[i]) ? List[i] : nullptr;
        }
        for (int i = n + 1; i < List.Count() && Next == nullptr; i++) {
            Next = Qualifies(List[i]) ? List[i] : nullptr;
        }
    } else {
        for (int i = List.Count() - 1; i >= 0 && Wrap == nullptr; i--) {
            Wrap = Qualifies(List[i]) ? List[i] : nullptr;
        }
        for (int i = (n == -1 ? List.Count() : n) - 1; i >= 0 && Next == nullptr; i--) {
            Next = Qualifies(List[i]) ? List[i] : nullptr;
        }
    }
    // Stepping back from entry 0, for example, starts at -1 and finds nothing.
    if (Next == nullptr) {
        const cTheme *t = GetTheme();
        if (t == nullptr || !t->GoTabWraps) {
            return;
        }
        Next = Wrap;
    }
    if (Next == nullptr) {
        return;
    }
    // The scrolling reads m_Focus, so the control gets its chance to take the focus first.
    Next->OnTabStop();
    ScrollToFocusedControl();
}

void cForm::ScrollToFocusedControl() {
    const cTheme *t = GetTheme();
    if (m_Focus == nullptr || t == nullptr) {
        return;
    }
    cRect r = m_Focus->m_Bounds;
    const float d = t->FocusScrollMargin;
    if (IsInToolBar(m_Focus)) {
        const cRect &c = m_ToolBar->m_Client;
        if (c.Left > r.Left - d) {
            // With the client's Left at 10, the control's at 4 and a margin of 8, Scroll grows by
            // 14.
            m_ToolBar->Scroll += c.Left - r.Left + d;
        } else if (r.Right + d > c.Right) {
            // Beyond the right end: the control ends the margin inside the client.
            m_ToolBar->Scroll -= r.Right + d - c.Right;
        }
        return;
    }
    // For a panel it is enough that its caption strip comes into view.
    if (m_Focus->GetType() == TypePanel) {
        r.Top = r.Bottom - t->Panel_CaptionHeight;
    }
    const cRect &s = m_ScrollRect;
    float dx = 0.0f, dy = 0.0f;
    // Bottom is tested first, so a control taller than the view shows its upper edge. With the
    // view's Bottom at 400, the control's at 430 and a margin of 8, dy is -38 and the control's
    // Bottom lands at 392.
    if (r.Bottom + d > s.Bottom) {
        dy = s.Bottom - r.Bottom - d;
    } else if (s.Top > r.Top - d) {
        dy = s.Top - r.Top + d;
    }
    // Left takes precedence in the same way when a control is wider than the view.
    if (s.Left > r.Left - d) {
        dx = s.Left - r.Left + d;
    } else if (r.Right + d > s.Right) {
        dx = s.Right - r.Right - d;
    }
    m_RelClient = Moved(m_RelClient, cVec2(dx, dy));
}

// ---- drawing ----------------------------------------------------------------------------

void cForm::OnRender() {
    if (m_Dead) {
        return;
    }
    // The layout runs again on each draw, so changes to the children, the theme or the area are
    // picked up without a separate call.
    CalcRects();
    CalcTends();
    const cTheme *t = GetTheme();
    if (t == nullptr) {
        return;
    }
    // One argument block serves the parts below, so a field set for one of them, such as Text or
    // HasToolBar, has to be reset before the next.
    cTheme::DrawArgs a;
    a.IsActive = IsActive();
    a.ActiveTend = m_ActiveTend;
    a.Alpha = 1.0f;
    a.IsMinimized = m_FormState == Minimized;
    a.ClipRect = m_Parent != nullptr ? m_Parent->m_ChildClip : GetArea();
    a.VisibleTend = m_VisibleTend;
    a.IsVisible = IsVisible();
    a.IsEnabled = IsEnabled();
    a.EnabledTend = m_EnabledTend;
    auto Draw = [&](int Part, const cRect &r) {
        a.Part = (cTheme::Parts::Enum)Part;
        a.Rect = r;
        t->Draw(a);
    };
    const int Drag = m_DragPart;
    auto DragIn = [Drag](std::initializer_list<int> Parts) {
        return std::find(Parts.begin(), Parts.end(), Drag) != Parts.end();
    };
    if (m_FormState == Minimized) {
        // Dock regions are drawn ahead of the form, which therefore covers them where they
        // overlap.
        if (Drag == PartCaption) {
            Draw(PartDockRegion, m_MinRegion);
        }
    } else if (m_FormState == Normal) {
        // Region A shows for parts that move the left or upper edge, region B for the right or
        // lower one; the caption, 17, moves both.
        if (DragIn({17, 24, 25, 29, 30, 31})) {
            Draw(PartDockRegion, m_NormalRegionA);
        }
        if (DragIn({14, 17, 26, 27, 28, 30, 31})) {
            Draw(PartDockRegion, m_NormalRegionB);
        }
    }
    a.HasToolBar = IsToolBarShown();
    Draw(cTheme::Parts::Form, m_Bounds);
    a.HasToolBar = false;
    Draw(cTheme::Parts::FormCaption, m_CaptionRect);
    a.Text = m_Caption;
    Draw(cTheme::Parts::FormCaptionText, m_CaptionRect);
    a.Text = cStr();
    a.IsPressed = Drag == PartClose && m_HotPart == PartClose;
    a.HotTend = m_CloseHotTend;
    Draw(PartClose, m_CloseRect);
    // Part is the code the mouse handling uses and Shown the picture drawn, so a restore button
    // still answers as PartMinimize or PartMaximize.
    auto Slot = [&](int Part, int Shown, const cRect &r, float Hot) {
        a.IsPartCaptured = Drag == Part;
        a.IsPartHot = m_HotPart == Part;
        a.IsPressed = a.IsPartCaptured && a.IsPartHot;
        a.HotTend = Hot;
        Draw(Shown, r);
    };
    Slot(PartMinimize, m_FormState == Minimized ? cTheme::Parts::FormRestoreMinimized : cTheme::Parts::FormMinimize,
         m_MinimizeRect, m_MinimizeHotTend);
    Slot(PartMaximize, m_FormState == Maximized ? cTheme::Parts::FormRestoreMaximized : cTheme::Parts::FormMaximize,
         m_MaximizeRect, m_MaximizeHotTend);
    a.IsPartCaptured = a.IsPartHot = false;
    if (m_FormState != Minimized) {
        // Slot left the last button's state in IsPressed and HotTend.
        a.IsPressed = false;
        a.HotTend = 0.0f;
        Draw(cTheme::Parts::FormClient, m_Client);
        if (m_FormState != Maximized) {
            a.IsPressed = Drag == PartGrip;
            a.HotTend = m_GripHotTend;
            Draw(PartGrip, m_GripRect);
        }
        // Comes after the client background, which would otherwise paint over what the base class
        // draws; a minimised form skips both.
        cWnd::OnRender();
    }
}

} // namespace comms
