/*
 * Runs a combo box and the separate list window it opens. A press on the box creates a
 * cComboBoxDropDown, which copies the items and the current index, places itself against the box's
 * m_ListAnchor and reports the choice through SelectedItem, or through a callback when it has no
 * owner. The two refer to each other by m_ListId and m_Owner, and whichever goes first clears the
 * other's link. Capture decides who receives the release: the box while m_PressHeld is set,
 * otherwise the list. Layout and fades are refreshed in each OnRender, and the input handlers rely
 * on those results.
 */
#include "comms/widgets/cComboBox.h"

#include "comms/platform/cInput.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "comms/widgets/cControlRects.h"
#include "comms/widgets/cTheme.h"
#include "comms/widgets/cWidgets.h"

#include <algorithm>
#include <cmath>

namespace comms {

using namespace controlrects;

namespace {

// ListPart is a window part, compared with m_DragPart, m_HotPart and GetMouseOver results. It
// shares the value 37 with KeyRight, but the two are never compared with each other.
enum {
    KeyUp = 34, KeyDown = 35, KeyLeft = 36, KeyRight = 37, PadLeftUp = 105, PadLeftDown = 106, LeftThumbLeft = 107,
    LeftThumbRight = 108, PadRightUp = 110, PadRightDown = 111, RightThumbLeft = 112, RightThumbRight = 113,
    PadA = 116, PadB = 117, ListPart = 37
};

bool IsStepKey(int Code) {
    return Code == KeyLeft || Code == KeyRight || Code == LeftThumbLeft || Code == LeftThumbRight ||
           Code == RightThumbLeft || Code == RightThumbRight;
}

bool IsPressKey(int Code) { return Code == PadA || Code == cInput::Enter || Code == cInput::Space; }

cRect ViewerRect() {
    return cRender::s_Viewer != nullptr ? cRender::s_Viewer->m_State.Viewport : cRect(0.0f, 0.0f, 0.0f, 0.0f);
}

} // namespace

// ---- combo box ------------------------------------------------------------------------------

cComboBox::cComboBox(cWnd *Parent, int *Index, const char *Caption, const cList<cStr> &Items, float x, float y,
                     int Align, bool Visible, bool Enabled) {
    // The index stays in the caller's int, which is read without a null test, so it must exist for
    // as long as the combo box does.
    m_pIndex = Index;
    InitControl(this, Parent, x, y, Align, Visible, Enabled);
    m_Caption = Caption != nullptr ? Caption : "";
    const cTheme *t = GetTheme();
    m_GrowTend = m_GrowTarget = t != nullptr ? t->NormalGrow : 0.0f;
    m_PressHeld = t != nullptr && t->ComboBox_CaptureList;
    SetItems(Items);
}

cComboBox::~cComboBox() {
    // The list can outlive the box. Clearing its back pointer keeps its Close and destructor from
    // touching a destroyed owner.
    if (cComboBoxDropDown *l = GetList()) {
        l->m_Owner = nullptr;
    }
}

cComboBoxDropDown *cComboBox::GetList() const {
    // Slots are reused: the id names this combo's list only while that list points back here.
    cWidget *w = cWidgets::GetWidget(m_ListId);
    auto *l = dynamic_cast<cComboBoxDropDown *>(w);
    return l != nullptr && l->m_Owner == this ? l : nullptr;
}

int cComboBox::GetType() const { return TypeComboBox; }
cRect cComboBox::GetRelBounds() { return m_RelBounds; }
float cComboBox::GetWithinToolBarWidth() { return m_RelBounds.IsEmpty() ? 0.0f : m_RelBounds.GetWidth(); }
bool cComboBox::GetTabStop() const { return m_TabStop; }
void cComboBox::SetTabStop(bool TabStop) { m_TabStop = TabStop; }

// Widths are measured once here, and CalcRelBounds sizes the box from the widest. The selected
// index is not adjusted: if a shorter list leaves it out of range, OnRender shows empty text. A
// list that is already open keeps the items it copied.
void cComboBox::SetItems(const cList<cStr> &Items) {
    m_Items.Clear();
    m_Items.AddRange(Items);
    m_WidestItem = 0.0f;
    const cTheme *t = GetTheme();
    for (int i = 0; i < m_Items.Count(); i++) {
        const float w = cRender::MeasureStringCells(t != nullptr ? t->ComboBox_FontID : -1, m_Items[i].ToCharPtr()).GetWidth();
        m_WidestItem = std::max(m_WidestItem, w);
    }
}

void cComboBox::SetIndex(int Index) {
    if (Index == *m_pIndex) {
        return;
    }
    // The parent gets the old index by address and the bound int already changed. Old lives on
    // this stack frame, so its pointer is good only during the call.
    const int Old = *m_pIndex;
    *m_pIndex = Index;
    if (m_Parent != nullptr) {
        m_Parent->MsgProc(cWidgets::GetWidgetID(this), 3, &Old, m_pIndex);
    }
}

// An index of -1 means the list closed without a choice: the selection stays and no message is
// sent.
void cComboBox::SelectedItem(int Index) {
    if (Index != -1) {
        SetIndex(Index);
    }
    m_Open = false;
}

void cComboBox::HandleSelection(int Code) {
    const bool Down = Code == KeyLeft || Code == LeftThumbLeft || Code == RightThumbLeft;
    // The upper limit is applied before the lower one, so an empty list yields 0 rather than -1.
    // With five items, stepping up from 4 gives 5, is cut back to 4, and SetIndex then sends
    // nothing.
    int i = *m_pIndex + (Down ? -1 : 1);
    i = std::min(i, m_Items.Count() - 1);
    i = std::max(i, 0);
    SetIndex(i);
}

void cComboBox::CalcTends() {
    const cTheme *t = GetTheme();
    if (t != nullptr) {
        cTheme::MoveTend(&m_GrowTend, m_GrowTarget, t->GrowRate);
        cTheme::MoveTend(&m_HotTend, m_HotTarget, t->HotRate);
        cTheme::MoveTend(&m_HighlightTend, m_HighlightTarget, t->HotRate);
    }
    cWnd::CalcTends();
}

// Normally the box is aligned at m_Pos and the caption hangs to its left. With m_LayoutFlag or
// CompactCaptions the pair is aligned as one block and then split again. For a left edge at 10, a
// box 100 wide and a caption 40 wide, the first way gives caption -30 to 10 and box 10 to 110; the
// second gives caption 10 to 50 and box 50 to 150.
void cComboBox::CalcRelBounds() {
    const cTheme *t = GetTheme();
    if (t == nullptr) {
        return;
    }
    m_BoxBounds = cRect(0.0f, 0.0f, std::max(m_WidestItem, t->ComboBox_MinWidth) + t->ComboBox_PadX + t->ComboBox_ArrowWidth,
                        t->ComboBox_Height);
    m_BoxBounds.AlignPoint(m_Align, m_Pos.x, m_Pos.y);
    const bool HasCaption = !m_Caption.IsEmpty();
    const float CaptionWidth =
        HasCaption ? cRender::MeasureStringCells(t->ComboBox_FontID, m_Caption.ToCharPtr()).GetWidth() + 2.0f * t->TextPadX
                   : 0.0f;
    m_CaptionBounds = HasCaption ? cRect(m_BoxBounds.Left - CaptionWidth, m_BoxBounds.Top, m_BoxBounds.Left, m_BoxBounds.Bottom)
                                 : cRect::Empty;
    m_RelBounds = HasCaption ? Union(m_BoxBounds, m_CaptionBounds) : m_BoxBounds;
    if (!m_LayoutFlag && !t->CompactCaptions) {
        return;
    }
    m_RelBounds.AlignPoint(m_Align, m_Pos.x, m_Pos.y);
    if (HasCaption) {
        m_CaptionBounds = cRect(m_RelBounds.Left, m_RelBounds.Top, m_RelBounds.Left + CaptionWidth, m_RelBounds.Bottom);
        const float w = m_BoxBounds.GetWidth();
        m_BoxBounds = cRect(m_CaptionBounds.Right, m_RelBounds.Top, m_CaptionBounds.Right + w, m_RelBounds.Bottom);
    } else {
        m_BoxBounds = m_RelBounds;
    }
}

void cComboBox::CalcRects() {
    if (ParentContentEmpty(this)) {
        return;
    }
    CalcRelBounds();
    const cRect Content = m_Parent->m_Content.ToRound();
    m_BoxRect = Offset(m_BoxBounds, Content.Left, Content.Bottom);
    cMat4 Hot = cMat4::Identity;
    if (const cTheme *t = GetTheme()) {
        // The first transform follows the current growth and shapes the hit bounds; the second
        // serves only to find the vertical extent for the list anchor.
        t->ScaleTransforms(m_BoxRect, m_GrowTend, &m_GrowTransform, &Hot);
    }
    m_Bounds = m_Client = Mapped(m_BoxRect, m_GrowTransform);
    const cRect Full = Mapped(m_BoxRect, Hot);
    // The list takes its width from the unscaled box but its top and bottom from the hot-scaled
    // one, so its position does not depend on how far the growth has moved when it opens.
    m_ListAnchor = cRect(m_BoxRect.Left, Full.Top, m_BoxRect.Right, Full.Bottom);
    m_ListAnchor.Round();
    m_ListAnchorHitRect = cWnd_Intersect(m_ListAnchor, m_Parent->m_ChildClip);
    m_BoxRect.Round();
    cWnd::CalcRects();
    m_CaptionRect = m_CaptionBounds.IsEmpty() ? cRect::Empty : Offset(m_CaptionBounds, Content.Left, Content.Bottom);
    m_CaptionRect.Round();
    m_CaptionHitRect = cWnd_Intersect(m_CaptionRect, m_Parent->m_ChildClip);
}

bool cComboBox::IsHot(bool Found) {
    // CloseFromOutside sets this flag to block the click that closed the list. Clearing it here
    // lets the box accept presses again from the next hover test.
    m_IgnoreNextPress = false;
    const bool Captured = cWidgets::IsCaptured(this);
    // A captured box stays hot even when the mouse has left it. An open list makes it not hot, and
    // a focused box then keeps m_HotTarget but loses its highlight.
    const bool Hot = !Found && IsVisible() && IsEnabled() && !m_Open &&
                     (Captured || cWnd_Contains(m_VisibleBounds, cInput::GetMousePosition()));
    const bool Focused = HasFocus(this);
    if (Hot) {
        m_HotTarget = m_HighlightTarget = 1.0f;
    } else if (Focused) {
        m_HotTarget = 1.0f;
        m_HighlightTarget = m_Open ? 0.0f : 1.0f;
    } else {
        m_HotTarget = m_HighlightTarget = 0.0f;
    }
    const cTheme *t = GetTheme();
    if (t != nullptr) {
        m_GrowTarget = Captured ? t->PressedGrow : ((Hot || Focused) && !m_Open ? t->HotGrow : t->NormalGrow);
        // Hover takes the focus only while nothing holds the capture, so passing over the box
        // during another control's drag does not move the focus.
        if (t->FocusOnHover && Hot && !Focused && m_Parent != nullptr && m_Parent->IsActive() &&
            !cWidgets::IsCaptured()) {
            SetFocus(this);
        }
    }
    return Hot;
}

// Success also guarantees a parent, which OnButtonDown uses without testing again.
bool cComboBox::Usable() const {
    return IsVisible() && IsEnabled() && !m_IgnoreNextPress && m_Parent != nullptr &&
           m_Parent->GetFormState() != 0;
}

bool cComboBox::OnButtonDown(int Code) {
    if (!Usable()) {
        return false;
    }
    if (cWidgets::IsCaptured(this)) {
        return true;
    }
    const cVec2 Mouse = cInput::GetMousePosition();
    const bool Inside = cWnd_Contains(m_VisibleBounds, Mouse);
    const bool OnCaption = cWnd_Contains(m_CaptionHitRect, Mouse);
    // The right button only gives focus, on the box or its caption. Returning false leaves the
    // press unconsumed.
    if (Code == cInput::RightButton) {
        if (Inside || OnCaption) {
            SetFocus(this);
        }
        return false;
    }
    if (Code == cInput::LeftButton) {
        if (!Inside) {
            if (OnCaption) {
                SetFocus(this);
            }
            return false;
        }
    } else if (!IsPressKey(Code) || !HasFocus(this)) {
        return false;
    }
    const cTheme *t = GetTheme();
    // Keys and pad buttons make the box hold the capture until release. The left button does so
    // only when the theme asks for it; otherwise the list takes over the press, allowing press,
    // drag and release on an item.
    m_PressHeld = (t != nullptr && t->ComboBox_CaptureList) || Code != cInput::LeftButton;
    if (m_PressHeld) {
        cWidgets::SetCapture(this);
    }
    if (!m_Parent->IsActive()) {
        m_Parent->Activate();
    }
    if (t != nullptr) {
        m_GrowTend = m_GrowTarget = m_PressHeld ? t->PressedGrow : t->NormalGrow;
    }
    // An earlier list may still be fading out. Detaching it stops its destructor from resetting
    // m_ListId and m_Open after the new list has set them.
    if (cComboBoxDropDown *Old = GetList()) {
        Old->m_Owner = nullptr;
    }
    // The constructor places the list from m_ListAnchor, so CalcRects must have run before. Its
    // Init also sets m_OpenedByMouse and m_HeldCode, which is why these are assigned only
    // afterwards.
    auto *l = new cComboBoxDropDown(this);
    l->m_OpenedByMouse = Code == cInput::LeftButton;
    m_ListId = cWidgets::AddWidget(l, 4);
    if (m_ListId == -1) {
        // The list still has its owner, so its destructor also resets m_ListId and m_Open here.
        delete l;
        if (m_PressHeld && cWidgets::IsCaptured(this)) {
            cWidgets::ReleaseCapture();
        }
        return true;
    }
    // The list starts as if its rows were already being dragged with the left button, so the
    // release of this same press arrives at its OnButtonUp.
    if (!m_PressHeld) {
        cWidgets::SetCapture(m_ListId);
        l->m_DragPart = ListPart;
        l->m_HeldCode = cInput::LeftButton;
        m_Open = true;
    }
    m_OpeningCode = Code;
    return true;
}

bool cComboBox::OnButtonUp(int Code) {
    if (!cWidgets::IsCaptured(this)) {
        return false;
    }
    // Stepping and opening both use the box's capture, and m_Stepping tells them apart. Only the
    // code that began the action ends it. For a held opening press, m_Open becomes true at this
    // release, not at the press.
    if (m_Stepping) {
        if (Code == m_SteppingCode) {
            cWidgets::ReleaseCapture();
            m_Stepping = false;
            m_SteppingCode = -1;
        }
    } else if (Code == m_OpeningCode) {
        cWidgets::ReleaseCapture();
        m_Open = true;
        m_OpeningCode = -1;
    }
    return true;
}

bool cComboBox::OnChar(int Code, bool IsCode) {
    if (!Usable() || !IsCode) {
        return false;
    }
    if (cWidgets::IsCaptured(this)) {
        // While the capture is held, only the key that began stepping moves the selection; other
        // codes are swallowed.
        if (m_Stepping && Code == m_SteppingCode) {
            HandleSelection(Code);
        }
        return true;
    }
    if (!IsStepKey(Code) || !HasFocus(this)) {
        return false;
    }
    HandleSelection(Code);
    // The capture lasts until OnButtonUp sees the same code, so repeats of the held key come
    // through the branch above.
    cWidgets::SetCapture(this);
    m_Stepping = true;
    m_SteppingCode = Code;
    return true;
}

void cComboBox::OnRender() {
    // Fades move first because CalcRects builds the transform from m_GrowTend.
    CalcTends();
    if (ParentContentEmpty(this)) {
        return;
    }
    CalcRects();
    const cTheme *t = GetTheme();
    if (t == nullptr) {
        return;
    }
    const bool Captured = cWidgets::IsCaptured(this);
    cTheme::DrawArgs a;
    a.Part = cTheme::Parts::ComboBox;
    a.Rect = m_BoxRect;
    // A held press looks pressed only while captured; a press handed to the list keeps the box
    // pressed for as long as the list is open.
    a.IsPressed = m_PressHeld ? Captured : m_Open;
    a.HotTend = m_HotTend;
    a.Tend2 = m_HighlightTend;
    a.Text = *m_pIndex >= 0 && *m_pIndex < m_Items.Count() ? m_Items[*m_pIndex] : cStr();
    a.Text2 = m_Caption;
    a.Rect2 = m_CaptionRect;
    a.ClipRect = m_Parent->m_ChildClip;
    a.Transform = m_GrowTransform;
    a.IsEnabled = IsEnabled();
    a.EnabledTend = m_EnabledTend;
    a.IsVisible = IsVisible();
    a.VisibleTend = m_VisibleTend;
    a.ActiveTend = m_Parent->GetCurActivity();
    a.Alpha = m_Parent->GetCurAlpha();
    a.HasFocus = HasFocus(this) && !m_Open && !Captured;
    t->Draw(a);
}

// ---- drop-down list -------------------------------------------------------------------------

cComboBoxDropDown::cComboBoxDropDown(cComboBox *Owner) {
    m_Owner = Owner;
    if (Owner != nullptr) {
        m_Theme = Owner->m_Parent != nullptr ? Owner->m_Parent->GetTheme() : Owner->GetTheme();
        m_Items.AddRange(Owner->m_Items);
        m_Current = *Owner->m_pIndex;
    }
    Init();
}

// A list without an owner opens at the mouse and reports to Callback, which receives -1 when the
// list is dismissed.
cComboBoxDropDown::cComboBoxDropDown(void (*Callback)(int), const cList<cStr> &Items, int Current) {
    m_Callback = Callback;
    m_Theme = cTheme::WindowsStandard;
    m_Items.AddRange(Items);
    m_Current = Current;
    Init();
}

cComboBoxDropDown::~cComboBoxDropDown() {
    // A list with an owner is that owner's newest one (opening another detaches this one).
    if (m_Owner != nullptr) {
        m_Owner->m_ListId = -1;
        m_Owner->m_Open = false;
    }
}

// CalcPreRects must precede ScrollToCurSel, which needs m_VScroll and m_VisibleCount. One
// rectangle is added per item, so m_ItemRects and m_Items share indexes. The visible fade starts
// at its target, so the list appears at once.
void cComboBoxDropDown::Init() {
    m_PressTend = m_PressTarget = 0.0f;
    m_ReleasedOnce = false;
    m_OpenedByMouse = true;
    m_HeldCode = -1;
    m_ItemRects.Clear();
    m_ItemRects.Add(cRect::Empty, m_Items.Count());
    CalcPreRects();
    ScrollToCurSel();
    m_Visible = m_Enabled = true;
    m_VisibleTend = m_VisibleTarget = 1.0f;
    m_EnabledTend = m_EnabledTarget = 1.0f;
}

float cComboBoxDropDown::GetArrowScrollSpeed() {
    const cTheme *t = GetTheme();
    return t != nullptr ? t->ComboBox_ItemHeight : 0.0f;
}
float cComboBoxDropDown::GetWheelScrollSpeed() { return GetArrowScrollSpeed(); }
bool cComboBoxDropDown::IsActive() { return true; }
// Close only hides the list; it counts as dead once its fade has also reached zero.
bool cComboBoxDropDown::IsDead() { return !m_Visible && m_VisibleTend <= 0.0f; }

float cComboBoxDropDown::ScrollPos() const { return m_RelClient.Bottom; }

// The scroll position is the Bottom edge of m_RelClient, 0 at the first row and growing towards
// later ones. Top moves with it to keep the height.
void cComboBoxDropDown::SetScrollPos(float Pos) {
    const float h = m_RelClient.GetHeight();
    m_RelClient.Bottom = Pos;
    m_RelClient.Top = Pos - h;
}

void cComboBoxDropDown::CalcPreRects() {
    const cTheme *t = GetTheme();
    if (t == nullptr) {
        return;
    }
    const cRect Screen = ViewerRect();
    const int Count = m_Items.Count();
    cRect Anchor;
    float Width = 0.0f;
    if (m_Owner != nullptr) {
        Anchor = m_Owner->m_ListAnchor;
        Width = Anchor.GetWidth();
        m_VisibleCount = std::min(Count, t->ComboBox_MaxItems);
    } else {
        const cVec2 m = cInput::GetMousePosition();
        Anchor = cRect(m.x, m.y, m.x, m.y);
        float Widest = 0.0f;
        for (int i = 0; i < Count; i++) {
            Widest = std::max(Widest, cRender::MeasureStringCells(t->ComboBox_FontID, m_Items[i].ToCharPtr()).GetWidth());
        }
        Width = std::max(Widest, t->ComboBox_MinWidth) + t->ComboBox_PadX + t->ComboBox_ArrowWidth;
        m_VisibleCount = Count;
    }
    // Y grows upwards here, so a rectangle's Top is its smaller y, and the room below the anchor
    // is measured from its Top.
    const float Below = Anchor.Top - Screen.Top, Above = Screen.Bottom - Anchor.Bottom;
    // Drops one row at a time until the list fits or reaches ComboBox_MinItems, choosing the side
    // again each time. With 100 below, 150 above, border 1 and rows of 18, ten rows need 182 and
    // nine need 164, but eight need 146 and open upwards.
    for (;;) {
        const float Height = 2.0f * t->ComboBox_ListBorder + std::max(m_VisibleCount, 1) * t->ComboBox_ItemHeight;
        const bool HangBelow = Height <= Below || Above <= Below;
        if (HangBelow) {
            m_Bounds = cRect(Anchor.Left, Anchor.Top - Height, Anchor.Left + Width, Anchor.Top);
        } else {
            m_Bounds = cRect(Anchor.Left, Anchor.Bottom, Anchor.Left + Width, Anchor.Bottom + Height);
        }
        const bool Fits = Height <= (HangBelow ? Below : Above);
        if (Fits || m_VisibleCount <= t->ComboBox_MinItems) {
            break;
        }
        m_VisibleCount--;
    }
    if (m_Bounds.Right > Screen.Right) {
        m_Bounds = Offset(m_Bounds, Screen.Right - m_Bounds.Right, 0.0f);
    }
    // Tested after the right edge, so a list wider than the screen keeps its left side visible.
    if (m_Bounds.Left < Screen.Left) {
        m_Bounds = Offset(m_Bounds, Screen.Left - m_Bounds.Left, 0.0f);
    }
    m_VScroll = m_VisibleCount < Count;
    if (m_VScroll) {
        const float h = Count * t->ComboBox_ItemHeight - t->ComboBox_ItemHeight / 3.0f;
        m_RelClient = cRect(0.0f, -h, 0.0f, 0.0f);
    }
    m_WheelScroll = m_WheelAnywhere = m_WheelWhileCaptured = true;
    const float b = t->ComboBox_ListBorder;
    m_ItemWidth = m_Bounds.GetWidth() - 2.0f * b - (m_VScroll ? t->ScrollBar_Width : 0.0f);
    m_Client = cRect(m_Bounds.Left + b, m_Bounds.Top + b, m_Bounds.Right - b, m_Bounds.Bottom - b);
    if (m_VScroll && !t->ScrollBar_ShareCorner) {
        m_Client.Right -= t->ScrollBar_Width;
    }
    m_FirstVisible = 0;
    m_LastVisible = m_VisibleCount - 1;
}

void cComboBoxDropDown::ScrollToCurSel() {
    const cTheme *t = GetTheme();
    if (!m_VScroll || t == nullptr) {
        return;
    }
    const float h = t->ComboBox_ItemHeight;
    // Adding half a row before the floor rounds to the nearest row. With rows of 18, position 26
    // gives row 1 and 27 gives row 2.
    const int First = static_cast<int>(std::floor((ScrollPos() + h / 2.0f) / h));
    const int Last = First + m_VisibleCount - 1;
    if (m_Current < First) {
        SetScrollPos(ScrollPos() - (First - m_Current) * h);
    } else if (m_Current > Last) {
        // Scrolls just far enough to make the selection the last visible row. At position 0 with
        // eight rows of 18, item 12 lies five past row 7, so the position becomes 90 and rows 5 to
        // 12 show.
        SetScrollPos(ScrollPos() + (m_Current - Last) * h);
    }
    m_FirstVisible = static_cast<int>(std::floor((ScrollPos() + h / 2.0f) / h));
    m_LastVisible = m_FirstVisible + m_VisibleCount - 1;
}

void cComboBoxDropDown::CalcTends() {
    // A list opened by mouse lights up while the mouse is over its rows. One opened by key or pad
    // lights up once no capture is held, that is, after the opening key is released.
    m_PressTarget = m_DragPart == ListPart || (m_OpenedByMouse ? m_HotPart == ListPart : !cWidgets::IsCaptured())
                        ? 1.0f
                        : 0.0f;
    cWnd::CalcTends();
}

void cComboBoxDropDown::CalcRects() {
    const cTheme *t = GetTheme();
    if (t == nullptr) {
        return;
    }
    // The press fade stops moving once the list is closed, so the row keeps its look while fading
    // out.
    if (m_Visible) {
        cTheme::MoveTend(&m_PressTend, m_PressTarget, t->HotRate);
    }
    cWnd::CalcRects();
    const float h = t->ComboBox_ItemHeight;
    m_FirstVisible = h > 0.0f ? static_cast<int>(std::floor((ScrollPos() + h / 2.0f) / h)) : 0;
    m_LastVisible = m_FirstVisible + m_VisibleCount - 1;
    // Rows scrolled out of view get an empty rectangle. The others run down from the client's
    // Bottom: with Bottom 300, height 18 and first row 5, item 7 spans 246 to 264.
    for (int i = 0; i < m_ItemRects.Count(); i++) {
        if (i < m_FirstVisible || i > m_LastVisible) {
            m_ItemRects[i] = cRect::Empty;
            continue;
        }
        const float Top = m_Client.Bottom - (i - m_FirstVisible) * h;
        m_ItemRects[i] = cRect(m_Client.Left, Top - h, m_Client.Left + m_ItemWidth, Top);
    }
    if (m_VScroll && m_HeldCode == cInput::LeftButton) {
        const cVec2 m = cInput::GetMousePosition();
        m_AutoScroll = m.y >= m_VisibleScrollRect.Top && m.y <= m_VisibleScrollRect.Bottom;
    }
}

// This also changes state: finding a row under the mouse makes it m_Current. Rows are tested only
// when the base reports no part, no other widget has the capture and no other part is being
// dragged. Away from the rows the selection stays.
int cComboBoxDropDown::GetMouseOver() {
    const cVec2 m = cInput::GetMousePosition();
    if (!cWnd_Contains(m_VisibleBounds, m)) {
        return 0;
    }
    const int Part = cWnd::GetMouseOver();
    if (Part != 0 || !m_Visible || (cWidgets::IsCaptured() && !cWidgets::IsCaptured(this)) ||
        (m_DragPart != 0 && m_DragPart != ListPart)) {
        return Part;
    }
    for (int i = m_FirstVisible; i <= m_LastVisible && i < m_ItemRects.Count(); i++) {
        if (i >= 0 && cWnd_Contains(m_ItemRects[i], m)) {
            m_Current = i;
            return ListPart;
        }
    }
    return 0;
}

// Without an owner every click counts as inside. With one, a click counts only if the theme sets
// ComboBox_CloseOnLeave and the mouse is within the owner's top-level window.
bool cComboBoxDropDown::ClickCountsInside() const {
    if (m_Owner == nullptr) {
        return true;
    }
    const cTheme *t = GetTheme();
    if (t == nullptr || !t->ComboBox_CloseOnLeave) {
        return false;
    }
    cComboBox *o = m_Owner;
    cWnd *Top = o->GetTopLevelParent();
    return Top != nullptr && cWnd_Contains(Top->m_Bounds, cInput::GetMousePosition());
}

bool cComboBoxDropDown::IsHot(bool Found) {
    const bool Hot = cWnd::IsHot(Found);
    // A list without an owner is hot wherever the mouse is, even when another widget was already
    // found.
    return Hot || m_Owner == nullptr || (!Found && m_Owner != nullptr && ClickCountsInside());
}

// The choice is reported before the list hides. Once m_Visible is false the button and character
// handlers refuse input, so a list closes through them only once.
void cComboBoxDropDown::Close(int Index) {
    if (m_Owner != nullptr) {
        m_Owner->SelectedItem(Index);
    } else if (m_Callback != nullptr) {
        m_Callback(Index);
    }
    if (cWidgets::IsCaptured(this)) {
        cWidgets::ReleaseCapture();
    }
    m_Visible = false;
    m_VisibleTarget = 0.0f;
    m_HeldCode = -1;
    m_DragPart = 0;
}

void cComboBoxDropDown::StartPress(int Code) {
    m_DragPart = ListPart;
    cWidgets::SetCapture(this);
    m_HeldCode = Code;
    m_AutoScroll = false;
}

bool cComboBoxDropDown::CloseFromOutside() {
    const cVec2 m = cInput::GetMousePosition();
    if (m_Owner != nullptr && cWnd_Contains(m_Owner->m_ListAnchorHitRect, m)) {
        // The same click must not reopen the list on the box.
        m_Owner->m_IgnoreNextPress = true;
    }
    // A click on the list itself or one that counts as inside is used up; any other is returned as
    // unconsumed.
    const bool Consumed = cWnd_Contains(m_Bounds, m) || ClickCountsInside();
    Close(-1);
    return Consumed;
}

bool cComboBoxDropDown::OnButtonDown(int Code) {
    if (!m_Visible) {
        return false;
    }
    const bool Inside = ClickCountsInside();
    const bool BaseTook = cWnd::OnButtonDown(Code);
    // Outside mouse presses close the list, while keys fall through to the handling below wherever
    // the mouse is.
    if (!BaseTook && !Inside) {
        if (cInput::IsMouseCode(Code)) {
            return CloseFromOutside();
        }
    } else {
        if (m_DragPart != 0) {
            return true;
        }
        if (Code == cInput::LeftButton) {
            // The call also selects the row under the mouse, which the later release will choose.
            if (GetMouseOver() != ListPart) {
                return CloseFromOutside();
            }
            StartPress(Code);
            return true;
        }
    }
    // Esc and PadB cancel, Tab accepts at once, and press keys accept on release. Other codes are
    // still consumed while the list is visible.
    if (Code == cInput::Esc || Code == PadB) {
        Close(-1);
    } else if (Code == cInput::Tab) {
        Close(m_Current);
    } else if (IsPressKey(Code)) {
        StartPress(Code);
    }
    return true;
}

bool cComboBoxDropDown::OnButtonUp(int Code) {
    if (!m_Visible) {
        return false;
    }
    // With no press of its own pending, the release belongs to the base window.
    if (m_HeldCode == -1) {
        return cWnd::OnButtonUp(Code);
    }
    if (Code != m_HeldCode || m_DragPart != ListPart) {
        return true;
    }
    const bool InClient = cWnd_Contains(m_Client, cInput::GetMousePosition());
    if (Code == cInput::LeftButton) {
        const cTheme *t = GetTheme();
        const bool HeldByCombo = m_Owner != nullptr ? m_Owner->m_PressHeld : (t != nullptr && t->ComboBox_CaptureList);
        // A plain click on the box presses and releases outside the rows; this first release
        // leaves the list open and drops the capture. Dragging onto a row and releasing there
        // chooses it instead, and a later press released outside the client cancels.
        if (!HeldByCombo && !m_ReleasedOnce && !InClient) {
            m_ReleasedOnce = true;
            m_HeldCode = -1;
            if (cWidgets::IsCaptured(this)) {
                cWidgets::ReleaseCapture();
            }
            m_DragPart = 0;
            return true;
        }
        m_ReleasedOnce = true;
        Close(InClient ? m_Current : -1);
        return true;
    }
    Close(m_Current);
    return true;
}

bool cComboBoxDropDown::OnChar(int Code, bool IsCode) {
    if (!m_Visible) {
        return false;
    }
    // While the box still holds the key that opened the list, characters are swallowed without
    // moving the selection.
    if ((cWidgets::IsCaptured() && m_DragPart != ListPart) || !IsCode) {
        return true;
    }
    const bool LeftStickHeld = cInput::IsDown(PadLeftUp) || cInput::IsDown(PadLeftDown);
    int Step = 0;
    // PadRightUp and PadRightDown are ignored while PadLeftUp or PadLeftDown is held, so using
    // both does not step twice.
    if (Code == KeyUp || Code == PadLeftUp || (Code == PadRightUp && !LeftStickHeld)) {
        Step = -1;
    } else if (Code == KeyDown || Code == PadLeftDown || (Code == PadRightDown && !LeftStickHeld)) {
        Step = 1;
    }
    // The count test matters because std::clamp needs an upper limit no lower than 0. From -1, a
    // step down selects item 0.
    if (Step != 0 && m_Items.Count() > 0) {
        m_Current = std::clamp(m_Current + Step, 0, m_Items.Count() - 1);
        ScrollToCurSel();
    }
    return true;
}

void cComboBoxDropDown::OnRender() {
    CalcRects();
    CalcTends();
    const cTheme *t = GetTheme();
    if (t == nullptr) {
        return;
    }
    // Called for its effect on m_Current, after CalcRects has placed the rows and before the hot
    // row is sent.
    const int Over = GetMouseOver();
    cTheme::DrawArgs a;
    a.Part = cTheme::Parts::ComboBoxList;
    a.Rect = m_Bounds;
    a.ClipRect = ViewerRect();
    for (int i = std::max(m_FirstVisible, 0); i <= m_LastVisible && i < m_Items.Count(); i++) {
        a.Items.Add(m_Items[i]);
        a.ItemRects.Add(m_ItemRects[i]);
    }
    a.VisibleTend = m_VisibleTend;
    a.IsVisible = m_Visible;
    a.IsEnabled = true;
    a.EnabledTend = 1.0f;
    // Only visible rows are sent, so the hot index counts from the first of them: item 12 with
    // first row 5 becomes 7.
    a.HotItem = m_Current - m_FirstVisible;
    a.HotTend = m_PressTend;
    const bool HotItemValid = m_Current >= 0 && m_Current < m_ItemRects.Count();
    // A held key shows the row pressed wherever the mouse is; the left button does so only while
    // the mouse is on the current row.
    a.IsPressed = m_Visible && m_HeldCode != -1 && cInput::IsDown(m_HeldCode) && m_DragPart == ListPart &&
                  (m_HeldCode != cInput::LeftButton ||
                   (HotItemValid && cWnd_Contains(m_ItemRects[m_Current], cInput::GetMousePosition())));
    a.HasScrollBar = m_VScroll;
    a.Alpha = 1.0f;
    (void)Over;
    t->Draw(a);
    cWnd::OnRender();
}

} // namespace comms
