/*
 * Implements the base window: a node in a tree of windows that lays out its scroll bars and sizing
 * borders, draws the bars through the theme and turns mouse input into scrolling, panning and
 * resizing. CalcRects derives the part rectangles from m_Bounds, m_Client and m_RelClient;
 * GetMouseOver turns the mouse position into a part number with them, and the input handlers keep
 * the held part in m_DragPart under the host's capture. Scrolling means moving m_RelClient, which
 * the next CalcRects clamps. A parent must be laid out before its children, because they clip to
 * its m_ChildClip.
 */
#include "comms/widgets/cWnd.h"

#include "comms/core/cMath.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cTimer.h"
#include "comms/widgets/cTheme.h"
#include "comms/widgets/cToolBar.h"
#include "comms/widgets/cWidgets.h"

#include <cmath>

namespace comms {

// Edges count as inside. The y axis points up and Bottom holds the larger y, so a rectangle's
// Bottom is its upper edge on screen and Top its lower one; all the layout below relies on this.
bool cWnd_Contains(const cRect &r, const cVec2 &p) {
    return p.x >= r.Left && p.x <= r.Right && p.y >= r.Top && p.y <= r.Bottom;
}

// Rectangles that don't overlap give an inverted result, which contains no point: spans 0..10 and
// 20..30 give Left 20 and Right 10.
cRect cWnd_Intersect(const cRect &a, const cRect &b) {
    return cRect(std::fmax(a.Left, b.Left), std::fmax(a.Top, b.Top), std::fmin(a.Right, b.Right),
                 std::fmin(a.Bottom, b.Bottom));
}

namespace {

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

void Shift(cRect *r, float dx, float dy) {
    r->Left += dx;
    r->Right += dx;
    r->Top += dy;
    r->Bottom += dy;
}

// The scroll-bar and sizing metrics; all 0 for a window without a theme.
struct Metrics {
    float w = 0.0f, a = 0.0f, m = 0.0f, b = 0.0f, s = 0.0f;
    bool Share = false;
    cVec2 VOffset{0.0f, 0.0f}, HOffset{0.0f, 0.0f};
    float VStart = 0.0f, HEnd = 0.0f;
    explicit Metrics(const cTheme *t) {
        if (t != nullptr) {
            w = t->ScrollBar_Width;
            a = t->ScrollBar_ArrowLength;
            m = t->ScrollBar_MinThumb;
            b = t->Form_MaxMargin;
            s = t->Form_Metric1;
            Share = t->ScrollBar_ShareCorner;
            VOffset = t->ScrollBar_VOffset;
            HOffset = t->ScrollBar_HOffset;
            VStart = t->ScrollBar_VStart;
            HEnd = t->ScrollBar_HEnd;
        }
    }
};

// Visible fraction and track pixels per content pixel of one axis.
void ThumbRatio(float Track, float Content, float View, float *f, float *Ratio) {
    // Empty content counts as fully visible, which also keeps the divisions below from dividing by
    // zero.
    if (Content == 0.0f) {
        *f = 1.0f;
        *Ratio = 1.0f;
        return;
    }
    *f = Clamp01(View / Content);
    *Ratio = Clamp01(Track / Content);
}

} // namespace

cWnd::cWnd() = default;

cWnd::~cWnd() {
    // The children leave this window before they go: one freed at once would otherwise take
    // itself out of the list being walked, and one whose deletion the host defers must not
    // reach back into this window once it is gone.
    cList<cWnd *> Children;
    Children.AddRange(m_Children);
    m_Children.Clear();
    cToolBar *Bar = m_ToolBar;
    m_ToolBar = nullptr;
    for (int i = 0; i < Children.Count(); i++) {
        Children[i]->m_Parent = nullptr;
    }
    if (Bar != nullptr) {
        static_cast<cWnd *>(Bar)->m_Parent = nullptr;
    }
    for (int i = 0; i < Children.Count(); i++) {
        cWidgets::FreeWidget(static_cast<cWidget *>(Children[i]), true);
    }
    if (Bar != nullptr) {
        cWidgets::FreeWidget(static_cast<cWidget *>(Bar), true);
    }
    // A window detached by its parent's destructor has no parent here and skips this. Otherwise
    // the focus must be dropped while the chain up to the root is still linked, or it could stay
    // on a deleted window.
    if (m_Parent != nullptr) {
        m_Parent->ClearFocus(this);
        m_Parent->Forget(this);
        // A composite's part has the composite's parent as its own: the composite is a
        // sibling that lists it and would free it again.
        for (int i = 0; i < m_Parent->m_Children.Count(); i++) {
            m_Parent->m_Children[i]->Forget(this);
        }
    }
}

// Goes backwards so that a removal doesn't skip the next entry, and removes duplicates too. It
// only unlinks; the child itself is neither freed nor changed.
void cWnd::Forget(const cWnd *Child) {
    for (int i = m_Children.Count() - 1; i >= 0; i--) {
        if (m_Children[i] == Child) {
            m_Children.RemoveAt(i);
        }
    }
    if (m_ToolBar != nullptr && static_cast<const cWnd *>(m_ToolBar) == Child) {
        m_ToolBar = nullptr;
    }
}

// ---- tree -------------------------------------------------------------------------------

int cWnd::ChildLayer() {
    cWnd *Top = GetTopLevelParent();
    const int Layer = cWidgets::GetWidgetLayer(Top != nullptr ? Top : this);
    return Layer != -1 ? Layer : 3;
}

// The child is listed only once the host has accepted it; on -1 the window is unchanged and the
// child is not taken over.
int cWnd::AddChild(cWnd *Child) {
    const int ID = Child != nullptr ? cWidgets::AddWidget(Child, ChildLayer()) : -1;
    if (ID != -1) {
        m_Children.Add(Child);
    }
    return ID;
}

int cWnd::SetToolBar(cToolBar *Bar) {
    const int ID = Bar != nullptr ? cWidgets::AddWidget(Bar, ChildLayer()) : -1;
    if (ID != -1) {
        m_ToolBar = Bar;
    }
    return ID;
}

// Appends in depth-first order, each window before its descendants, without clearing the list.
// With SkipClosed a closed panel is still listed but nothing under it is. The tool bar is not part
// of the walk.
void cWnd::ListChildren(cList<cWnd *> *List, bool SkipClosed) {
    for (int i = 0; i < m_Children.Count(); i++) {
        cWnd *c = m_Children[i];
        List->Add(c);
        if (SkipClosed && c->GetType() == TypePanel && c->IsClosedPanel()) {
            continue;
        }
        c->ListChildren(List, SkipClosed);
    }
}

bool cWnd::IsClosedPanel() const { return false; }

// Only the root's theme counts here; one set on a window further down is passed over. CalcRects
// differs: it tries the window's own theme first.
const cTheme *cWnd::GetTheme() const {
    const cWnd *w = this;
    while (w->m_Parent != nullptr) {
        w = w->m_Parent;
    }
    return w->m_Theme;
}

// A window shows only if it and all its ancestors are visible, so hiding a parent hides the
// subtree without touching the children's own flags. IsEnabled works the same way.
bool cWnd::IsVisible() const {
    for (const cWnd *w = this; w != nullptr; w = w->m_Parent) {
        if (!w->m_Visible) {
            return false;
        }
    }
    return true;
}

bool cWnd::IsEnabled() const {
    for (const cWnd *w = this; w != nullptr; w = w->m_Parent) {
        if (!w->m_Enabled) {
            return false;
        }
    }
    return true;
}

int cWnd::GetLevel() const {
    int n = 0;
    for (const cWnd *w = m_Parent; w != nullptr; w = w->m_Parent) {
        n++;
    }
    return n;
}

// Null for a root, not the root itself, so callers such as ChildLayer must fall back to the window
// they hold.
cWnd *cWnd::GetTopLevelParent() {
    if (m_Parent == nullptr) {
        return nullptr;
    }
    cWnd *w = m_Parent;
    while (w->m_Parent != nullptr) {
        w = w->m_Parent;
    }
    return w;
}

// ---- virtual operations answered by the parent ------------------------------------------

bool cWnd::OnChar(int Code, bool IsCode) { return cWidget::OnChar(Code, IsCode); }
bool cWnd::IsDead() { return false; }
bool cWnd::OnSetToolTip(cStr *, const cTheme **) { return false; }

// The host calls this after raising the window, so the children land above it in list order and
// the tool bar above them. For children A and B and bar T the order ends as window, A, B, T, with
// A's own children between A and B, since each raise recurses through this method.
void cWnd::OnBringToFront() {
    for (int i = 0; i < m_Children.Count(); i++) {
        cWidgets::BringToFront(static_cast<cWidget *>(m_Children[i]));
    }
    if (m_ToolBar != nullptr) {
        cWidgets::BringToFront(static_cast<cWidget *>(m_ToolBar));
    }
}

int cWnd::GetType() const { return TypeWnd; }

// Messages climb from parent to parent until an override handles them; at a root without one they
// are dropped.
void cWnd::MsgProc(int ID, int Msg, const void *Old, const void *New) {
    if (m_Parent != nullptr) {
        m_Parent->MsgProc(ID, Msg, Old, New);
    }
}

void cWnd::Activate() {
    if (m_Parent != nullptr) {
        m_Parent->Activate();
    }
}

// From here on the state queries climb the same way, and an override in an ancestor decides for
// its whole subtree. The value after the colon is the answer of a root that doesn't override.
bool cWnd::IsActive() { return m_Parent != nullptr ? m_Parent->IsActive() : false; }
int cWnd::GetFormState() { return m_Parent != nullptr ? m_Parent->GetFormState() : 2; }
float cWnd::GetCurActivity() { return m_Parent != nullptr ? m_Parent->GetCurActivity() : m_ActiveTend; }
float cWnd::GetCurAlpha() { return m_Parent != nullptr ? m_Parent->GetCurAlpha() : 1.0f; }
cRect cWnd::GetRelBounds() { return cRect::Empty; }
bool cWnd::HasFocus(cWnd *Wnd) { return m_Parent != nullptr ? m_Parent->HasFocus(Wnd) : false; }
bool cWnd::HasFocusNoEnabled(cWnd *Wnd) { return m_Parent != nullptr ? m_Parent->HasFocusNoEnabled(Wnd) : false; }

void cWnd::SetFocus(cWnd *Wnd) {
    if (m_Parent != nullptr) {
        m_Parent->SetFocus(Wnd);
    }
}

void cWnd::ClearFocus(cWnd *Wnd) {
    if (m_Parent != nullptr) {
        m_Parent->ClearFocus(Wnd);
    }
}

float cWnd::GetWithinToolBarWidth() { return 0.0f; }
void cWnd::CalcRelBounds() {}
void cWnd::OnTabStop() { SetFocus(this); }
bool cWnd::GetTabStop() const { return false; }
void cWnd::SetTabStop(bool) {}
void cWnd::GoTab(bool) {}

float cWnd::GetArrowScrollSpeed() {
    const cTheme *t = GetTheme();
    return t != nullptr ? t->ScrollBar_ArrowSpeed : 0.0f;
}

float cWnd::GetWheelScrollSpeed() {
    const cTheme *t = GetTheme();
    return t != nullptr ? t->ScrollBar_WheelSpeed : 0.0f;
}

// Part numbers used throughout: 3 and 4 are the vertical and horizontal thumbs, 5 and 6 page up
// and down, 7 and 8 page left and right, 9 to 12 the up, down, left and right arrows, 16 the
// middle-button pan, 24 to 27 the left, upper, right and lower borders, 28 to 31 the lower right,
// upper left, lower left and upper right corners. 0 means none.
bool cWnd::IsScrollBarDrag() const { return m_DragPart >= 3 && m_DragPart <= 12; }
bool cWnd::IsSizingBorderDrag() const { return m_DragPart >= 24 && m_DragPart <= 31; }
bool cWnd::IsWndPartDrag() const { return IsScrollBarDrag() || IsSizingBorderDrag() || m_DragPart == 16; }

// ---- layout -----------------------------------------------------------------------------

void cWnd::RestrictRelClientToScrollRect() {
    // m_RelClient is the content rectangle measured from the client's upper left corner:
    // unscrolled it has Left 0 and Bottom 0, and scrolling down raises Bottom. In a view 100 high,
    // content 400 high with Bottom 350 and Top -50 is moved back to Bottom 300 and Top -100.
    const float W = m_ScrollRect.GetWidth(), H = m_ScrollRect.GetHeight();
    cRect &r = m_RelClient;
    if (r.Right < W) {
        Shift(&r, W - r.Right, 0.0f);
    }
    if (r.Top > -H) {
        Shift(&r, 0.0f, -H - r.Top);
    }
    // The left and upper edges are fixed last so that they win when the content is smaller than
    // the view. Content 60 high in a view of 100 is first pushed down by 40, then brought back to
    // Bottom 0.
    if (r.Left > 0.0f) {
        Shift(&r, -r.Left, 0.0f);
    }
    if (r.Bottom < 0.0f) {
        Shift(&r, 0.0f, -r.Bottom);
    }
}

void cWnd::CalcRects() {
    // The window's own theme comes first, so a subwindow can have bar metrics that differ from its
    // root's.
    const Metrics M(m_Theme != nullptr ? m_Theme : GetTheme());
    const float w = M.w, a = M.a, m = M.m, b = M.b, s = M.s;

    m_VisibleBounds = m_Parent != nullptr ? cWnd_Intersect(m_Bounds, m_Parent->m_ChildClip) : m_Bounds;
    // With no client area only m_VisibleBounds and m_ChildClip are refreshed. The empty clip hides
    // the children, while the bar and sizing rectangles keep their last values.
    if (m_Client.IsEmpty()) {
        m_ChildClip = cRect::Empty;
        return;
    }

    m_ScrollRect = m_Client;
    // The scrollable flags read here come from the previous call, as they are worked out further
    // down. A bar that becomes scrollable now takes its strip from the view at the next call.
    if (M.Share) {
        if (m_VScrollable) {
            m_ScrollRect.Right -= w;
        }
        if (m_HScrollable) {
            m_ScrollRect.Top += w;
        }
    }
    // The content follows the view's width but never goes below the minimum: with a minimum of
    // 300, a view of 200 gives 300 and a view of 500 gives 500.
    if (m_FixContentWidth) {
        m_RelClient.Right = m_RelClient.Left + std::fmax(m_MinContentWidth, m_ScrollRect.GetWidth());
    }
    m_VisibleScrollRect = m_Parent != nullptr ? cWnd_Intersect(m_ScrollRect, m_Parent->m_ChildClip) : m_ScrollRect;
    m_ChildClip = m_VisibleScrollRect;

    // An axis without a scroll bar has its content pinned to the client size, which discards any
    // offset that panning or a drag put there. For the horizontal axis it also overrides the fixed
    // content width above.
    if (!m_VScroll) {
        m_RelClient.Bottom = 0.0f;
        m_RelClient.Top = -m_Client.GetHeight();
    }
    if (!m_HScroll) {
        m_RelClient.Left = 0.0f;
        m_RelClient.Right = m_Client.GetWidth();
    }
    if (m_VScroll || m_HScroll) {
        RestrictRelClientToScrollRect();
    }
    // From here on the content is in the same coordinates as m_Client, so hidden amounts are plain
    // differences of edges.
    m_Content = m_RelClient;
    Shift(&m_Content, m_Client.Left, m_Client.Bottom);

    if (m_VScroll) {
        cRect &Bar = m_VScrollBar;
        Bar.Right = m_Client.Right + M.VOffset.x;
        Bar.Left = Bar.Right - w;
        Bar.Bottom = m_Client.Bottom + M.VOffset.y;
        Bar.Top = m_Client.Top + M.VStart + (M.Share && m_HScrollable ? w : 0.0f);
        m_VUp = cRect(Bar.Left, Bar.Bottom - a, Bar.Right, Bar.Bottom);
        m_VDown = cRect(Bar.Left, Bar.Top, Bar.Right, Bar.Top + a);
        // The length the thumb can share out. A bar of 200 with arrows of 10 and a minimum thumb
        // of 20 leaves 160; at fraction 0.5 and ratio 0.4 the thumb is 100 long and travels 80 for
        // 200 hidden pixels, and 100 + 80 fills the 180 between the arrows.
        const float L = Bar.GetHeight() - 2.0f * a - m;
        float f = 1.0f;
        ThumbRatio(L, m_Content.GetHeight(), m_ScrollRect.GetHeight(), &f, &m_VThumbRatio);
        m_VScrollable = std::fabs(f - 1.0f) > cMath::Epsilon;
        const float Ratio = m_VThumbRatio;

        // The unrounded thumb serves only to set up the drag track; the rounded m_VThumb below is
        // what is drawn and hit-tested.
        const float Exact = f * L + m;
        m_VThumbExact = cRect(Bar.Left, Bar.Bottom - Exact, Bar.Right, Bar.Bottom);
        Shift(&m_VThumbExact, 0.0f, -((m_Content.Bottom - m_ScrollRect.Bottom) * Ratio + a));

        const float Len = std::floor(f * L + 0.5f) + m;
        // d is the content hidden below the view and u the content hidden above. The thumb is
        // placed from the nearer end, so it touches the arrow exactly at either limit. Measured
        // from the top alone, a length of 77.5 and an offset of 77.5 would both round to 78 and
        // overrun the lower arrow by a pixel.
        const float d = m_ScrollRect.Top - m_Content.Top, u = m_Content.Bottom - m_ScrollRect.Bottom;
        if (d < 0.0f || d >= u) {
            const float Top = Bar.Bottom - (std::floor(u * Ratio + 0.5f) + a);
            m_VThumb = cRect(Bar.Left, Top - Len, Bar.Right, Top);
        } else {
            const float Low = Bar.Top + std::floor(d * Ratio + 0.5f) + a;
            m_VThumb = cRect(Bar.Left, Low, Bar.Right, Low + Len);
        }
        // The page areas fill what is left between thumb and arrows, so they must come after the
        // thumb and shrink to nothing at the limits.
        m_VPageUp = cRect(m_VUp.Left, m_VThumb.Bottom, m_VThumb.Right, m_VUp.Top);
        m_VPageDown = cRect(m_VDown.Left, m_VDown.Bottom, m_VThumb.Right, m_VThumb.Top);
    }

    if (m_HScroll) {
        cRect &Bar = m_HScrollBar;
        Bar.Left = m_Client.Left + M.HOffset.x;
        Bar.Top = m_Client.Top + M.HOffset.y;
        Bar.Bottom = Bar.Top + w;
        Bar.Right = m_Client.Right + M.HEnd - (M.Share && m_VScrollable ? w : 0.0f);
        m_HLeft = cRect(Bar.Left, Bar.Top, Bar.Left + a, Bar.Bottom);
        m_HRight = cRect(Bar.Right - a, Bar.Top, Bar.Right, Bar.Bottom);
        const float L = Bar.GetWidth() - 2.0f * a - m;
        float f = 1.0f;
        ThumbRatio(L, m_Content.GetWidth(), m_ScrollRect.GetWidth(), &f, &m_HThumbRatio);
        m_HScrollable = std::fabs(f - 1.0f) > cMath::Epsilon;
        const float Ratio = m_HThumbRatio;

        const float Exact = f * L + m;
        m_HThumbExact = cRect(Bar.Left, Bar.Top, Bar.Left + Exact, Bar.Bottom);
        Shift(&m_HThumbExact, (m_ScrollRect.Left - m_Content.Left) * Ratio + a, 0.0f);

        const float Len = std::floor(f * L + 0.5f) + m;
        // Same rule as for the vertical bar: d is hidden to the right, u to the left, and the
        // nearer end anchors the thumb.
        const float d = m_Content.Right - m_ScrollRect.Right, u = m_ScrollRect.Left - m_Content.Left;
        if (d < 0.0f || d >= u) {
            const float Left = Bar.Left + std::floor(u * Ratio + 0.5f) + a;
            m_HThumb = cRect(Left, Bar.Top, Left + Len, Bar.Bottom);
        } else {
            const float Right = Bar.Right - std::floor(d * Ratio + 0.5f) - a;
            m_HThumb = cRect(Right - Len, Bar.Top, Right, Bar.Bottom);
        }
        m_HPageLeft = cRect(m_HLeft.Right, m_HLeft.Top, m_HThumb.Left, m_HLeft.Bottom);
        m_HPageRight = cRect(m_HThumb.Right, m_HRight.Top, m_HRight.Left, m_HRight.Bottom);
    }

    if (m_Sizable) {
        // Each corner is a square of side s, and its inner rectangle leaves out the outer strip of
        // width b. The grip is the corner without the inner part: with s 16 and b 4, an L with
        // arms 16 long and 4 thick. The side strips run between the corners.
        const cRect &B = m_Bounds;
        m_CornerTopLeft = cRect(B.Left, B.Bottom - s, B.Left + s, B.Bottom);
        m_InnerTopLeft = cRect(B.Left + b, B.Bottom - s, B.Left + s, B.Bottom - b);
        m_CornerTopRight = cRect(B.Right - s, B.Bottom - s, B.Right, B.Bottom);
        m_InnerTopRight = cRect(B.Right - s, B.Bottom - s, B.Right - b, B.Bottom - b);
        m_CornerBottomRight = cRect(B.Right - s, B.Top, B.Right, B.Top + s);
        m_InnerBottomRight = cRect(B.Right - s, B.Top + b, B.Right - b, B.Top + s);
        m_CornerBottomLeft = cRect(B.Left, B.Top, B.Left + s, B.Top + s);
        m_InnerBottomLeft = cRect(B.Left + b, B.Top + b, B.Left + s, B.Top + s);
        m_SizeLeft = cRect(B.Left, B.Top + s, B.Left + b, B.Bottom - s);
        m_SizeRight = cRect(B.Right - b, B.Top + s, B.Right, B.Bottom - s);
        m_SizeTop = cRect(B.Left + s, B.Bottom - b, B.Right - s, B.Bottom);
        m_SizeBottom = cRect(B.Left + s, B.Top, B.Right - s, B.Top + b);
    }
}

void cWnd::CalcTends() {
    const cTheme *t = GetTheme();
    const float Inf = cMath::Infinity;
    // Without a theme the rates passed to MoveTend are infinite.
    const float HotRate = t != nullptr ? t->HotRate : Inf, VisibleRate = t != nullptr ? t->VisibleRate : Inf;
    const float EnabledRate = t != nullptr ? t->EnabledRate : Inf, ActiveRate = t != nullptr ? t->ActiveRate : Inf;

    m_VisibleTarget = IsVisible() ? 1.0f : 0.0f;
    m_EnabledTarget = IsEnabled() ? 1.0f : 0.0f;
    cTheme::MoveTend(&m_VisibleTend, m_VisibleTarget, VisibleRate);
    cTheme::MoveTend(&m_EnabledTend, m_EnabledTarget, EnabledRate);
    m_ActiveTarget = IsActive() ? 1.0f : 0.0f;
    cTheme::MoveTend(&m_ActiveTend, m_ActiveTarget, ActiveRate);

    // A held part stays lit even when the mouse has left it, because IsHot then clears m_HotPart
    // but m_DragPart remains.
    auto Lit = [this](int Part) { return (m_HotPart == Part || m_DragPart == Part) ? 1.0f : 0.0f; };
    if (m_VScroll) {
        m_VThumbHotTarget = Lit(3);
        m_VUpHotTarget = Lit(9);
        m_VDownHotTarget = Lit(10);
        cTheme::MoveTend(&m_VThumbHotTend, m_VThumbHotTarget, HotRate);
        cTheme::MoveTend(&m_VUpHotTend, m_VUpHotTarget, HotRate);
        cTheme::MoveTend(&m_VDownHotTend, m_VDownHotTarget, HotRate);
        m_VScrollableTarget = m_VScrollable ? 1.0f : 0.0f;
        cTheme::MoveTend(&m_VScrollableTend, m_VScrollableTarget, EnabledRate);
    }
    if (m_HScroll) {
        m_HThumbHotTarget = Lit(4);
        m_HLeftHotTarget = Lit(11);
        m_HRightHotTarget = Lit(12);
        cTheme::MoveTend(&m_HThumbHotTend, m_HThumbHotTarget, HotRate);
        cTheme::MoveTend(&m_HLeftHotTend, m_HLeftHotTarget, HotRate);
        cTheme::MoveTend(&m_HRightHotTend, m_HRightHotTarget, HotRate);
        m_HScrollableTarget = m_HScrollable ? 1.0f : 0.0f;
        cTheme::MoveTend(&m_HScrollableTend, m_HScrollableTarget, EnabledRate);
    }
}

int cWnd::GetMouseOver() {
    const cVec2 p = cInput::GetMousePosition();
    // The clipped bounds are tested first, so a part scrolled out of the parent's view can't be
    // hit.
    if (!cWnd_Contains(m_VisibleBounds, p)) {
        return 0;
    }
    if (m_VScrollable) {
        // Rectangles share edges and edges are inclusive, so the order decides: a point on the
        // border of thumb and page area is the thumb. Bars are also tested before the sizing
        // borders, and only while there is something to scroll.
        const cRect *r[5] = {&m_VThumb, &m_VPageUp, &m_VPageDown, &m_VUp, &m_VDown};
        const int Parts[5] = {3, 5, 6, 9, 10};
        for (int i = 0; i < 5; i++) {
            if (cWnd_Contains(*r[i], p)) {
                return Parts[i];
            }
        }
    }
    if (m_HScrollable) {
        const cRect *r[5] = {&m_HThumb, &m_HPageLeft, &m_HPageRight, &m_HLeft, &m_HRight};
        const int Parts[5] = {4, 7, 8, 11, 12};
        for (int i = 0; i < 5; i++) {
            if (cWnd_Contains(*r[i], p)) {
                return Parts[i];
            }
        }
    }
    if (m_Sizable) {
        const cRect *Strips[4] = {&m_SizeRight, &m_SizeLeft, &m_SizeTop, &m_SizeBottom};
        const int StripParts[4] = {26, 24, 25, 27};
        for (int i = 0; i < 4; i++) {
            if (cWnd_Contains(*Strips[i], p)) {
                return StripParts[i];
            }
        }
        const cRect *Corners[4] = {&m_CornerTopLeft, &m_CornerBottomRight, &m_CornerBottomLeft, &m_CornerTopRight};
        const cRect *Inner[4] = {&m_InnerTopLeft, &m_InnerBottomRight, &m_InnerBottomLeft, &m_InnerTopRight};
        const int CornerParts[4] = {29, 28, 30, 31};
        for (int i = 0; i < 4; i++) {
            if (cWnd_Contains(*Corners[i], p) && !cWnd_Contains(*Inner[i], p)) {
                return CornerParts[i];
            }
        }
    }
    return 0;
}

// ---- drawing ----------------------------------------------------------------------------

void cWnd::OnRender() {
    cTheme::DrawArgs Args;
    Args.IsActive = IsActive();
    Args.ActiveTend = m_ActiveTend;
    Args.Alpha = GetCurAlpha();
    Args.IsVisible = IsVisible();
    Args.VisibleTend = m_VisibleTend;
    // Auto-repeat is driven from drawing, so it advances once per render and goes on without a
    // theme. It may call CalcRects, so the rectangles are read only afterwards.
    HandleScrolling();
    Args.ClipRect = m_VisibleBounds;
    const cTheme *t = GetTheme();
    if (t == nullptr) {
        return;
    }
    // Page areas and arrows look pressed only while the mouse is over the held part; the thumb
    // looks pressed for the whole drag.
    auto Held = [this](int Part) { return m_DragPart == Part && m_HotPart == Part; };
    auto DrawBar = [&](int BarPart, const cRect &Bar, int Page0, const cRect &PageRect0, int Page1,
                       const cRect &PageRect1, int Thumb, const cRect &ThumbRect, float ThumbHot, bool Scrollable,
                       float ScrollableTend, int Arrow0, const cRect &ArrowRect0, float ArrowHot0, int Arrow1,
                       const cRect &ArrowRect1, float ArrowHot1) {
        Args.Part = (cTheme::Parts::Enum)BarPart;
        Args.Rect = Bar;
        t->Draw(Args);
        const int Pages[2] = {Page0, Page1};
        const cRect *PageRects[2] = {&PageRect0, &PageRect1};
        for (int i = 0; i < 2; i++) {
            Args.Part = (cTheme::Parts::Enum)Pages[i];
            Args.Rect = *PageRects[i];
            Args.IsPressed = Held(Pages[i]);
            t->Draw(Args);
        }
        Args.Part = (cTheme::Parts::Enum)Thumb;
        Args.Rect = ThumbRect;
        Args.IsPressed = m_DragPart == Thumb;
        Args.HotTend = ThumbHot;
        // The arrows drawn below share Args and so take over the enabled state set here for the
        // thumb.
        Args.IsEnabled = Scrollable;
        Args.EnabledTend = ScrollableTend;
        t->Draw(Args);
        const int Arrows[2] = {Arrow0, Arrow1};
        const cRect *ArrowRects[2] = {&ArrowRect0, &ArrowRect1};
        const float ArrowHot[2] = {ArrowHot0, ArrowHot1};
        for (int i = 0; i < 2; i++) {
            Args.Part = (cTheme::Parts::Enum)Arrows[i];
            Args.Rect = *ArrowRects[i];
            Args.IsPressed = Held(Arrows[i]);
            Args.HotTend = ArrowHot[i];
            t->Draw(Args);
        }
    };
    if (m_VScroll) {
        DrawBar(1, m_VScrollBar, 5, m_VPageUp, 6, m_VPageDown, 3, m_VThumb, m_VThumbHotTend, m_VScrollable,
                m_VScrollableTend, 9, m_VUp, m_VUpHotTend, 10, m_VDown, m_VDownHotTend);
    }
    if (m_HScroll) {
        DrawBar(2, m_HScrollBar, 7, m_HPageLeft, 8, m_HPageRight, 4, m_HThumb, m_HThumbHotTend, m_HScrollable,
                m_HScrollableTend, 11, m_HLeft, m_HLeftHotTend, 12, m_HRight, m_HRightHotTend);
    }
}

// ---- input ------------------------------------------------------------------------------

void cWnd::ApplyScrollStep(int Part) {
    const float Arrow = GetArrowScrollSpeed();
    float dx = 0.0f, dy = 0.0f;
    switch (Part) {
    case 5: dy = -m_ScrollRect.GetHeight(); break;
    case 6: dy = m_ScrollRect.GetHeight(); break;
    case 7: dx = m_ScrollRect.GetWidth(); break;
    case 8: dx = -m_ScrollRect.GetWidth(); break;
    case 9: dy = -Arrow; break;
    case 10: dy = Arrow; break;
    case 11: dx = Arrow; break;
    case 12: dx = -Arrow; break;
    default: return;
    }
    Shift(&m_RelClient, dx, dy);
}

bool cWnd::IsHot(bool Found) {
    m_HotPart = 0;
    if (Found || !IsVisible() || !IsEnabled()) {
        return false;
    }
    // While a part is held the window stays hot wherever the mouse goes, but the part counts as
    // hot only while the mouse is over it. During a pan no part is hot, since GetMouseOver never
    // answers 16.
    if (m_DragPart != 0) {
        const int Part = GetMouseOver();
        m_HotPart = Part == m_DragPart ? Part : 0;
        return true;
    }
    if (cWnd_Contains(m_VisibleBounds, cInput::GetMousePosition())) {
        m_HotPart = GetMouseOver();
        return true;
    }
    return false;
}

bool cWnd::OnButtonDown(int Code) {
    if (!IsVisible() || !IsEnabled()) {
        return false;
    }
    const bool Captured = cWidgets::IsCaptured(this);
    const cVec2 p = cInput::GetMousePosition();
    if (Code == cInput::WheelUp || Code == cInput::WheelDown) {
        // A captured window swallows the wheel if it opted out, or while a drag or auto-scroll is
        // already moving the content.
        if (Captured && (!m_WheelWhileCaptured || IsWndPartDrag() || m_AutoScrollPart != 0)) {
            return true;
        }
        // Returning Captured means that the capture holder still consumes the event, while
        // otherwise it goes on to the next widget.
        if (!IsActive() || !m_WheelScroll) {
            return Captured;
        }
        if (!m_WheelAnywhere && !cWnd_Contains(m_VisibleBounds, p)) {
            return Captured;
        }
        const float Delta = cInput::GetWheelDelta(), Speed = GetWheelScrollSpeed();
        // Over the horizontal bar the wheel scrolls sideways, elsewhere vertically. The offset is
        // not clamped here but in the next CalcRects.
        if (m_HScrollable && cWnd_Contains(m_HScrollBar, p)) {
            Shift(&m_RelClient, Speed * Delta, 0.0f);
        } else if (m_VScrollable) {
            Shift(&m_RelClient, 0.0f, -(Delta * Speed));
        }
        return true;
    }
    // A second button pressed during a drag is consumed without effect, so it can't replace
    // m_DragPart or the grab data.
    if (Captured) {
        return true;
    }
    if (!cInput::IsMouseCode(Code) || !cWnd_Contains(m_VisibleBounds, p)) {
        return false;
    }
    if (!IsActive()) {
        Activate();
    }
    if (Code == cInput::MiddleButton && m_MiddlePan) {
        if (cWnd_Contains(m_ScrollRect, p) && (m_VScroll || m_HScroll)) {
            m_DragPart = 16;
            m_GrabOffset = p;
            // The pan keeps its starting offset, and OnMouseMove recomputes from it each time.
            m_PanStartRelClient = m_RelClient;
            cWidgets::SetCapture(this);
        }
        return true;
    }
    if (Code != cInput::LeftButton) {
        return true;
    }
    const int Part = GetMouseOver();
    // The track holds the mouse positions that bring the thumb from one limit to the other, built
    // from the room on each side of the exact thumb. With the thumb at 90..190 between arrows
    // ending at 190 and 10, a grab at y 150 gives a track from 150 to 70.
    if (Part == 3) {
        m_ThumbTrack.SetFromEnds(cVec3(p.x, p.y + (m_VUp.Top - m_VThumbExact.Bottom), 0.0f),
                                 cVec3(p.x, p.y - (m_VThumbExact.Top - m_VDown.Bottom), 0.0f), cMath::Epsilon);
    } else if (Part == 4) {
        m_ThumbTrack.SetFromEnds(cVec3(p.x - (m_HThumbExact.Left - m_HLeft.Right), p.y, 0.0f),
                                 cVec3(p.x + (m_HRight.Left - m_HThumbExact.Right), p.y, 0.0f), cMath::Epsilon);
    } else if (Part >= 5 && Part <= 12) {
        // The first step happens at the press itself; HandleScrolling repeats it after the delay.
        // CalcRects must run in between so that the offset is clamped and the thumb has moved
        // before the next hit test.
        ApplyScrollStep(Part);
        CalcRects();
        const cTheme *t = GetTheme();
        m_NextRepeatSec = cTimer::GetTimeSec() + (t != nullptr ? t->ScrollBar_RepeatDelaySec : 0.0f);
    } else if (Part >= 24 && Part <= 31) {
        const bool LeftEdge = Part == 24 || Part == 25 || Part == 29 || Part == 30;
        const bool UpperEdge = Part == 24 || Part == 25 || Part == 29 || Part == 31;
        // Keeps the edge from jumping to the mouse: grabbing a left edge of 100 at x 102 stores
        // -2, and moving to 110 puts the edge at 108. For a side strip only one of the two
        // coordinates is used later.
        m_GrabOffset = cVec2((LeftEdge ? m_Bounds.Left : m_Bounds.Right) - p.x,
                             (UpperEdge ? m_Bounds.Bottom : m_Bounds.Top) - p.y);
    } else {
        // A press on the plain client area is consumed but starts no drag and takes no capture.
        return true;
    }
    m_DragPart = Part;
    m_LastMousePos = p;
    cWidgets::SetCapture(this);
    return true;
}

bool cWnd::OnButtonUp(int Code) {
    if (!cWidgets::IsCaptured(this)) {
        return false;
    }
    // Only the button that began the drag ends it: middle for a pan, left for the rest. Releases
    // of other buttons are consumed while captured.
    if (m_DragPart == 16) {
        if (Code == cInput::MiddleButton) {
            m_DragPart = 0;
            cWidgets::ReleaseCapture();
        }
    } else if (Code == cInput::LeftButton) {
        cWidgets::ReleaseCapture();
        m_DragPart = 0;
    }
    return true;
}

bool cWnd::OnMouseMove() {
    if (!cWidgets::IsCaptured(this)) {
        return false;
    }
    const cVec2 p = cInput::GetMousePosition();
    const int Part = m_DragPart;
    if (Part == 16) {
        // Restarting from the saved offset prevents drift from clamping: after overshooting a
        // limit by 50, the mouse must come back 50 before the content moves again.
        m_RelClient = m_PanStartRelClient;
        Shift(&m_RelClient, p.x - m_GrabOffset.x, p.y - m_GrabOffset.y);
        return true;
    }
    if (Part == 3 || Part == 4) {
        // Thumb drags are incremental: the last and the current mouse position are both projected
        // on the track, and their distance divided by the ratio gives content pixels. At ratio
        // 0.4, 10 pixels of thumb move the content by 25, against the mouse's direction.
        const cVec3 Prev = m_ThumbTrack.ProjectPoint(0x30, cVec3(m_LastMousePos.x, m_LastMousePos.y, 0.0f)).Point;
        const cVec3 Cur = m_ThumbTrack.ProjectPoint(0x30, cVec3(p.x, p.y, 0.0f)).Point;
        // A bar too short for its arrows and minimum thumb has no track to map: nothing moves.
        if (Part == 3 && m_VThumbRatio > 0.0f) {
            Shift(&m_RelClient, 0.0f, (Prev.y - Cur.y) / m_VThumbRatio);
        } else if (Part == 4 && m_HThumbRatio > 0.0f) {
            Shift(&m_RelClient, (Prev.x - Cur.x) / m_HThumbRatio, 0.0f);
        }
    } else if (Part >= 24 && Part <= 31) {
        // Corners take part in two of the tests below, so both of their edges move. The upper edge
        // is stored in Bottom, hence parts 25, 29 and 31 write it.
        const float x = p.x + m_GrabOffset.x, y = p.y + m_GrabOffset.y;
        if (Part == 24 || Part == 29 || Part == 30) {
            m_Bounds.Left = x;
        }
        if (Part == 26 || Part == 28 || Part == 31) {
            m_Bounds.Right = x;
        }
        if (Part == 25 || Part == 29 || Part == 31) {
            m_Bounds.Bottom = y;
        }
        if (Part == 27 || Part == 28 || Part == 30) {
            m_Bounds.Top = y;
        }
        CalcRects();
    }
    if (Part != 0) {
        m_LastMousePos = p;
    }
    return true;
}

bool cWnd::OnSetCursor(cInput::Cursor::Enum *Cursor) {
    auto Kind = [](int Part) -> int {
        switch (Part) {
        case 28:
        case 29: return cInput::Cursor::Alias2;
        case 24:
        case 26: return cInput::Cursor::ResizeLeftRight;
        case 25:
        case 27: return cInput::Cursor::ResizeUpDown;
        case 30:
        case 31: return cInput::Cursor::Alias;
        default: return -1;
        }
    };
    // The held part is asked before the hovered one, so a resize keeps its cursor when the mouse
    // runs off the border. If neither has a cursor, *Cursor is left untouched and the answer is
    // false.
    int k = m_DragPart == 16 ? (int)cInput::Cursor::OpenHand : Kind(m_DragPart);
    if (k == -1) {
        k = Kind(m_HotPart);
    }
    if (k == -1) {
        return false;
    }
    *Cursor = (cInput::Cursor::Enum)k;
    return true;
}

void cWnd::HandleScrolling() {
    const cTheme *t = GetTheme();
    const float Rate = t != nullptr ? t->ScrollBar_RepeatRateSec : 0.0f;
    const float Now = cTimer::GetTimeSec();
    for (int Part = 5; Part <= 12; Part++) {
        // At most one part is stepped per call, because the loop breaks after the first match.
        if (Part != m_DragPart && Part != m_AutoScrollPart) {
            continue;
        }
        // A held page area stops repeating once the thumb arrives under the mouse, as GetMouseOver
        // then answers the thumb. Leaving the part sets the time to -1, so coming back steps at
        // once. An auto-scroll part needs no hover.
        if (GetMouseOver() == Part || Part == m_AutoScrollPart) {
            if (m_NextRepeatSec == -1.0f || Now >= m_NextRepeatSec) {
                ApplyScrollStep(Part);
                CalcRects();
                // Counts from now rather than from the missed time, so a slow frame doesn't cause
                // a burst of steps.
                m_NextRepeatSec = Now + Rate;
            }
        } else {
            m_NextRepeatSec = -1.0f;
        }
        break;
    }

    if (!m_AutoScroll) {
        return;
    }
    // Auto-scroll serves only drags whose part number is none of this class's own; bar, border and
    // pan drags, or no drag, cancel it.
    if (m_DragPart == 0 || IsWndPartDrag()) {
        m_AutoScrollPart = 0;
        return;
    }
    const cVec2 p = cInput::GetMousePosition();
    const cRect &r = m_VisibleScrollRect;
    if (m_AutoScrollPart == 0) {
        if (cWnd_Contains(r, p)) {
            return;
        }
        int Part = 0;
        // The vertical direction wins when the mouse is outside on both axes; the horizontal one
        // is tried only if it gave nothing. The first step is taken at once and repeats follow at
        // the repeat rate, without the longer press delay.
        if (m_VScrollable) {
            Part = p.y > r.Bottom ? 9 : (p.y < r.Top ? 10 : 0);
        }
        if (Part == 0 && m_HScrollable) {
            Part = p.x > r.Right ? 12 : (p.x < r.Left ? 11 : 0);
        }
        if (Part != 0) {
            ApplyScrollStep(Part);
            CalcRects();
            m_AutoScrollPart = Part;
            m_NextRepeatSec = Now + Rate;
        }
        return;
    }
    // Only the edge that was crossed is checked. With the mouse above and to the right, part 9
    // runs until the mouse drops to the upper edge; the following call may then start part 12.
    const bool Back = (m_AutoScrollPart == 9 && p.y <= r.Bottom) || (m_AutoScrollPart == 10 && p.y >= r.Top) ||
                      (m_AutoScrollPart == 11 && p.x >= r.Left) || (m_AutoScrollPart == 12 && p.x <= r.Right);
    if (Back) {
        m_AutoScrollPart = 0;
    }
}

} // namespace comms
