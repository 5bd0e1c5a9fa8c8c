/*
 * Edits one line of text in a buffer of its own and writes it back to the bound value only on
 * commit. Input capture is the editing state: OnTabStop takes it, Commit and Cancel give it up,
 * and keys edit the text only while it is held. OnButtonDown handles the mouse, commit, cancel,
 * Home, End, copy and cut; OnChar handles typing, arrows, deletion, paste, undo and moving to the
 * next field. OnRender drives each frame in a fixed order: clamp, tends, layout, scroll, then a
 * buffer refresh while idle. Caret, selection and undo steps are indices into the buffer, so they
 * must change together with it.
 */
#include "comms/widgets/cEdit.h"

#include "comms/core/cIO.h"
#include "comms/core/cMath.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cTimer.h"
#include "comms/render/cRender.h"
#include "comms/widgets/cControlRects.h"
#include "comms/widgets/cTheme.h"
#include "comms/widgets/cWidgets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace comms {

using namespace controlrects;

namespace {

// Input codes the field handles beyond those cInput names.
enum {
    KeyHome = 30, KeyEnd = 31, KeyUp = 34, KeyDown = 35, KeyLeft = 36, KeyRight = 37, KeyC = 54, KeyV = 73,
    KeyX = 75, KeyZ = 77, PadStart = 102, PadLeftUp = 105, PadLeftDown = 106, PadRightUp = 110,
    PadRightDown = 111, PadA = 116
};

} // namespace

// Each constructor sets one of the three value pointers and leaves the other two null; later code
// picks the value's type by testing which one is set. Init does not touch these pointers, so they
// may be set before it runs.
cEdit::cEdit(cWnd *Parent, cStr *Value, const char *Caption, float x, float y, int Align, bool Visible, bool Enabled) {
    m_pStr = Value;
    Init(Parent, Caption, x, y, Align, Visible, Enabled);
}

cEdit::cEdit(cWnd *Parent, float *Value, const char *Caption, float x, float y, int Align, bool Visible, bool Enabled) {
    m_pFloat = Value;
    Init(Parent, Caption, x, y, Align, Visible, Enabled);
}

cEdit::cEdit(cWnd *Parent, int *Value, const char *Caption, float x, float y, int Align, bool Visible, bool Enabled) {
    m_pInt = Value;
    Init(Parent, Caption, x, y, Align, Visible, Enabled);
}

// A partner is unlinked only if it still points back here, so one that has since been paired with
// another field keeps its new link.
cEdit::~cEdit() {
    // A partner freed first must not be written through later.
    if (m_UpperSibling != nullptr && m_UpperSibling->m_LowerSibling == this) {
        m_UpperSibling->m_LowerSibling = nullptr;
    }
    if (m_LowerSibling != nullptr && m_LowerSibling->m_UpperSibling == this) {
        m_LowerSibling->m_UpperSibling = nullptr;
    }
}

// Limits, siblings and the read-only request are reset here, so an owner has to set them after
// construction.
void cEdit::Init(cWnd *Parent, const char *Caption, float x, float y, int Align, bool Visible, bool Enabled) {
    InitControl(this, Parent, x, y, Align, Visible, Enabled);
    m_Caption = Caption != nullptr ? Caption : "";
    m_Buffer = "";
    m_pMinInt = m_pMaxInt = nullptr;
    m_pMinFloat = m_pMaxFloat = nullptr;
    m_HotTend = m_HotTarget = 0.0f;
    const cTheme *t = GetTheme();
    // The tend starts at its target, so a new field does not animate into its normal size.
    m_GrowTend = m_GrowTarget = t != nullptr ? t->NormalGrow : 0.0f;
    m_BoxRect = m_BoxBounds = m_CaptionBounds = m_CaptionRect = m_CaptionHitRect = m_RelBounds = cRect::Empty;
    m_GrowTransform = cMat4::Identity;
    m_CaretTime = 0.0f;
    m_Caret = m_SelStart = m_SelLength = 0;
    m_Scroll = 0.0f;
    m_MouseSelecting = false;
    m_ReadOnly = m_ReadOnlyRequest = false;
    m_Undo.Clear();
    m_UpperSibling = m_LowerSibling = nullptr;
}

int cEdit::GetType() const { return TypeEdit; }
cRect cEdit::GetRelBounds() { return m_RelBounds; }
bool cEdit::GetTabStop() const { return true; }

// Caret and selection stay as they are; OnTabStop follows this with SelectAll, which fits them to
// the new text.
void cEdit::SetBufferFromValue() {
    if (m_pInt != nullptr) {
        m_Buffer = "";
        m_Buffer.Append(*m_pInt);
    } else if (m_pFloat != nullptr) {
        m_Buffer = cStr::ToString(*m_pFloat, 3);
    } else if (m_pStr != nullptr) {
        m_Buffer = *m_pStr;
    }
}

// A null limit leaves that side open. The upper limit is tested last and so wins if the two cross:
// with limits 10 and 5, a value of 7 becomes 10 and then 5.
void cEdit::Clamp(int *Value) const {
    if (m_pMinInt != nullptr && *Value < *m_pMinInt) {
        *Value = *m_pMinInt;
    }
    if (m_pMaxInt != nullptr && *Value > *m_pMaxInt) {
        *Value = *m_pMaxInt;
    }
}

// A NaN fails both comparisons and passes through unchanged.
void cEdit::Clamp(float *Value) const {
    if (m_pMinFloat != nullptr && *Value < *m_pMinFloat) {
        *Value = *m_pMinFloat;
    }
    if (m_pMaxFloat != nullptr && *Value > *m_pMaxFloat) {
        *Value = *m_pMaxFloat;
    }
}

// Works on a copy, so the buffer is rewritten only when the bound number really was out of range.
// Text being typed is not limited here: with a maximum of 100, a typed 250 stays in the buffer
// until commit.
void cEdit::Clamp() {
    if (m_pInt != nullptr) {
        int v = *m_pInt;
        Clamp(&v);
        if (v != *m_pInt) {
            *m_pInt = v;
            SetBufferFromValue();
        }
    } else if (m_pFloat != nullptr) {
        float v = *m_pFloat;
        Clamp(&v);
        if (v != *m_pFloat) {
            *m_pFloat = v;
            SetBufferFromValue();
        }
    }
}

// Text that does not parse leaves the value alone, and the next idle OnRender shows the old value
// again. Clamping comes before the comparison, so typing 250 into a field that already holds its
// maximum of 100 counts as no change and sends no message.
void cEdit::SetValueFromBuffer() {
    const int ID = cWidgets::GetWidgetID(this);
    if (m_pInt != nullptr) {
        int v = 0;
        if (!cStr::ToInt(m_Buffer.ToCharPtr(), &v)) {
            return;
        }
        Clamp(&v);
        if (v == *m_pInt) {
            return;
        }
        // The message carries pointers, so the old value is kept in a local that lives until
        // MsgProc returns.
        const int Old = *m_pInt;
        *m_pInt = v;
        // The partner is moved before the parent hears of the change, so the handler already sees
        // the pair in order.
        NotifySibling();
        if (m_Parent != nullptr) {
            m_Parent->MsgProc(ID, 6, &Old, m_pInt);
        }
    } else if (m_pFloat != nullptr) {
        float v = 0.0f;
        if (!cStr::ToFloat(m_Buffer.ToCharPtr(), &v)) {
            return;
        }
        Clamp(&v);
        if (v == *m_pFloat && !std::isnan(v)) {
            return;
        }
        const float Old = *m_pFloat;
        *m_pFloat = v;
        NotifySibling();
        if (m_Parent != nullptr) {
            m_Parent->MsgProc(ID, 7, &Old, m_pFloat);
        }
    } else if (m_pStr != nullptr) {
        if (cStr::Compare(m_Buffer.ToCharPtr(), m_pStr->ToCharPtr()) == 0) {
            return;
        }
        const cStr Old = *m_pStr;
        *m_pStr = m_Buffer;
        if (m_Parent != nullptr) {
            m_Parent->MsgProc(ID, 8, Old.ToCharPtr(), m_pStr->ToCharPtr());
        }
    }
}

// Pushes the partner's number away directly, with no message for the partner and no step on to the
// partner's own sibling. With an upper value of 10, setting this one to 12 makes the upper 13;
// with a lower value of 5, setting this one to 3 makes the lower 2. Partners bound to another type
// are skipped.
void cEdit::NotifySibling() {
    if (m_pInt != nullptr) {
        if (m_UpperSibling != nullptr && m_UpperSibling->m_pInt != nullptr && *m_pInt > *m_UpperSibling->m_pInt - 1) {
            *m_UpperSibling->m_pInt = *m_pInt + 1;
        } else if (m_LowerSibling != nullptr && m_LowerSibling->m_pInt != nullptr &&
                   *m_pInt < *m_LowerSibling->m_pInt + 1) {
            *m_LowerSibling->m_pInt = *m_pInt - 1;
        }
    } else if (m_pFloat != nullptr) {
        // Floats have no next whole step, so a small fixed gap keeps the pair apart: if both reach
        // 1.0, the upper one becomes 1.001.
        const float Gap = 0.001f;
        if (m_UpperSibling != nullptr && m_UpperSibling->m_pFloat != nullptr &&
            *m_pFloat > *m_UpperSibling->m_pFloat - Gap) {
            *m_UpperSibling->m_pFloat = *m_pFloat + Gap;
        } else if (m_LowerSibling != nullptr && m_LowerSibling->m_pFloat != nullptr &&
                   *m_pFloat < *m_LowerSibling->m_pFloat + Gap) {
            *m_LowerSibling->m_pFloat = *m_pFloat - Gap;
        }
    }
}

// Must run before the buffer changes, since the step holds the state to return to. Each typed
// character adds its own step.
void cEdit::RecordUndo() {
    UndoInfo u;
    u.m_Buffer = m_Buffer;
    u.m_Caret = m_Caret;
    u.m_SelStart = m_SelStart;
    u.m_SelLength = m_SelLength;
    m_Undo.Add(u);
}

void cEdit::Undo() {
    if (m_Undo.Count() == 0) {
        return;
    }
    // The entry is removed only after its fields are copied out, because u can refer to the list's
    // own storage.
    const UndoInfo &u = m_Undo.GetLast();
    m_Buffer = u.m_Buffer;
    m_Caret = u.m_Caret;
    m_SelStart = u.m_SelStart;
    m_SelLength = u.m_SelLength;
    m_Undo.RemoveLast();
}

// Gives the width of the first Count characters before the grow transform; a Count past the end
// measures the whole buffer.
float cEdit::MeasureWidth(int Count) const {
    const cTheme *t = GetTheme();
    if (t == nullptr || Count <= 0) {
        return 0.0f;
    }
    cStr Part;
    Part.Append(m_Buffer, 0, std::min(Count, m_Buffer.Length()));
    return cRender::MeasureStringCells(t->Edit_FontID, Part.ToCharPtr()).GetWidth();
}

// Walks the text one character at a time and maps each left edge through the grow transform, so
// that it compares with the mouse as drawn. With cells 10 wide starting at 100 and no growth, a
// mouse at 114 is 14, 4 and 6 away from the first three edges, which gives index 1. On a tie the
// earlier index wins.
int cEdit::ToCarriagePos(float MouseX) const {
    const cTheme *t = GetTheme();
    const float PadX = t != nullptr ? t->Edit_PadX : 0.0f;
    const int FontID = t != nullptr ? t->Edit_FontID : -1;
    float x = m_BoxRect.Left + PadX + m_Scroll;
    float Best = cMath::Infinity;
    int BestIndex = 0;
    for (int k = 0; k < m_Buffer.Length(); k++) {
        const char Ch[2] = {m_Buffer[k], 0};
        const cRect Cell = cRender::MeasureStringCells(FontID, Ch);
        cRect r(x, m_BoxRect.Top, x + Cell.GetWidth(), m_BoxRect.Bottom);
        r.Transform(m_GrowTransform);
        const float d = std::fabs(MouseX - r.Left);
        if (d < Best) {
            Best = d;
            BestIndex = k;
        }
        x += Cell.GetWidth();
    }
    // The position after the last character has no cell of its own, so it is tested separately; a
    // click to the right of the text lands here.
    cRect End(x, m_BoxRect.Top, x, m_BoxRect.Bottom);
    End.Transform(m_GrowTransform);
    if (std::fabs(MouseX - End.Left) < Best) {
        BestIndex = m_Buffer.Length();
    }
    return BestIndex;
}

// m_Scroll is zero or negative and shifts the text left so that the caret stays in the box. An
// idle field goes back to zero and shows the start of its text.
void cEdit::Scroll() {
    if (!cWidgets::IsCaptured(this)) {
        m_Scroll = 0.0f;
        return;
    }
    const cTheme *t = GetTheme();
    const float PadX = t != nullptr ? t->Edit_PadX : 0.0f;
    const float CaretWidth = t != nullptr ? t->Edit_CaretWidth : 0.0f;
    const float Left = m_BoxRect.Left + PadX, Right = m_BoxRect.Right - PadX - CaretWidth;
    const float w = MeasureWidth(m_Caret);
    const float CaretX = Left + m_Scroll + w;
    if (CaretX < Left) {
        m_Scroll = -w;
    } else if (CaretX > Right) {
        // In a text area 100 wide, a caret at 130 gives a scroll of -30, which puts it on the
        // right edge. The second term stops the text from being pulled further left than its end
        // needs.
        m_Scroll = std::max((Right - Left) - w, (Right - Left) - MeasureWidth(m_Buffer.Length()));
    }
    if (m_Scroll > 0.0f) {
        m_Scroll = 0.0f;
    }
}

// The theme supplies the rates, so without one the hot and grow tends stand still while the base
// tends still move.
void cEdit::CalcTends() {
    const cTheme *t = GetTheme();
    if (t != nullptr) {
        cTheme::MoveTend(&m_GrowTend, m_GrowTarget, t->GrowRate);
        cTheme::MoveTend(&m_HotTend, m_HotTarget, t->HotRate);
    }
    cWnd::CalcTends();
}

void cEdit::CalcRelBounds() {
    const cTheme *t = GetTheme();
    if (t == nullptr) {
        return;
    }
    // Numbers get the theme's minimum width and strings the full one.
    const float Width = (m_pInt != nullptr || m_pFloat != nullptr ? t->Edit_MinWidth : t->Edit_Width) + 2.0f * t->Edit_PadX;
    m_BoxBounds = cRect(0.0f, 0.0f, Width, t->Edit_Height);
    m_BoxBounds.AlignPoint(m_Align, m_Pos.x, m_Pos.y);
    const bool HasCaption = !m_Caption.IsEmpty();
    auto PlaceCaption = [&]() {
        const float w = cRender::MeasureStringCells(t->Edit_FontID, m_Caption.ToCharPtr()).GetWidth() + 2.0f * t->TextPadX;
        m_CaptionBounds = cRect(m_BoxBounds.Left - w, m_BoxBounds.Top, m_BoxBounds.Left, m_BoxBounds.Bottom);
    };
    if (HasCaption) {
        PlaceCaption();
        m_RelBounds = Union(m_BoxBounds, m_CaptionBounds);
    } else {
        // CalcRects takes an empty rectangle here to mean that there is no caption.
        m_CaptionBounds = cRect::Empty;
        m_RelBounds = m_BoxBounds;
    }
    // From here the box and caption are aligned as one block; otherwise only the box is aligned
    // and the caption hangs off its left side.
    if (!t->CompactCaptions) {
        return;
    }
    if (!HasCaption) {
        m_RelBounds.AlignPoint(m_Align, m_Pos.x, m_Pos.y);
        m_BoxBounds = m_RelBounds;
        return;
    }
    // The block is aligned as if it were Edit_PadX narrower. Take a box from 0 to 100, a caption
    // 40 wide and a pad of 4: the block runs from -36 to 100. If aligning moves it to 0 to 136,
    // the box shifts by 36 to end at 136, and the caption is placed again from -4 to 36.
    m_RelBounds.Left += t->Edit_PadX;
    m_RelBounds.AlignPoint(m_Align, m_Pos.x, m_Pos.y);
    m_BoxBounds = Offset(m_BoxBounds, m_RelBounds.Right - m_BoxBounds.Right, m_RelBounds.Bottom - m_BoxBounds.Bottom);
    PlaceCaption();
    m_RelBounds = Union(m_BoxBounds, m_CaptionBounds);
}

void cEdit::CalcRects() {
    if (ParentContentEmpty(this)) {
        return;
    }
    CalcRelBounds();
    const cRect Content = m_Parent->m_Content.ToRound();
    // Relative bounds are measured from the content's left and bottom edges.
    m_BoxRect = Offset(m_BoxBounds, Content.Left, Content.Bottom);
    const cTheme *t = GetTheme();
    if (t != nullptr) {
        t->ScaleTransforms(m_BoxRect, m_GrowTend, &m_GrowTransform, nullptr);
    }
    // The bounds are taken from the grown box before it is rounded, while the box itself stays at
    // its normal size and is drawn with the transform.
    m_Bounds = m_Client = Mapped(m_BoxRect, m_GrowTransform);
    m_BoxRect.Round();
    cWnd::CalcRects();
    m_CaptionRect = m_CaptionBounds.IsEmpty() ? cRect::Empty : Offset(m_CaptionBounds, Content.Left, Content.Bottom);
    m_CaptionRect.Round();
    // Clipped to the parent, so a part of the caption that is cut off cannot be clicked.
    m_CaptionHitRect = cWnd_Intersect(m_CaptionRect, m_Parent->m_ChildClip);
}

// The result reports real hover only, and Found suppresses it when another window already has it.
// The highlight also stays on while the field is focused or being edited.
bool cEdit::IsHot(bool Found) {
    const bool Hot = !Found && IsVisible() && IsEnabled() && cWnd_Contains(m_VisibleBounds, cInput::GetMousePosition());
    const bool Captured = cWidgets::IsCaptured(this);
    const bool Focused = HasFocus(this);
    m_HotTarget = Hot || Captured || Focused ? 1.0f : 0.0f;
    const cTheme *t = GetTheme();
    if (t != nullptr) {
        m_GrowTarget = Captured || Hot || Focused ? t->HotGrow : t->NormalGrow;
        // Hovering takes focus only in an active parent and while nothing holds capture, so
        // passing over a field cannot disturb an edit going on elsewhere.
        if (t->FocusOnHover && Hot && !Focused && m_Parent != nullptr && m_Parent->IsActive() &&
            !cWidgets::IsCaptured()) {
            SetFocus(this);
        }
    }
    return Hot;
}

bool cEdit::OnSetCursor(cInput::Cursor::Enum *Cursor) {
    if (!cWidgets::IsCaptured(this)) {
        return false;
    }
    *Cursor = cInput::Cursor::IBeam;
    return true;
}

// Starts an edit for a click as well as for the tab key. The buffer is loaded first because the
// caret and selection are set from its length.
void cEdit::OnTabStop() {
    if (m_Parent != nullptr && !m_Parent->IsActive()) {
        m_Parent->Activate();
    }
    SetBufferFromValue();
    cWidgets::SetCapture(this);
    SetFocus(this);
    m_CaretTime = cTimer::GetTimeSec();
    m_Caret = m_Buffer.Length();
    SelectAll();
}

// The buffer is read before capture is released, since an uncaptured field has its buffer
// overwritten at the next OnRender. Undo steps do not outlive the edit.
void cEdit::Commit() {
    SetValueFromBuffer();
    if (cWidgets::IsCaptured(this)) {
        cWidgets::ReleaseCapture();
    }
    m_Undo.Clear();
    m_MouseSelecting = false;
}

// The typed text stays in the buffer for the moment; with capture gone, the next OnRender replaces
// it with the bound value.
void cEdit::Cancel() {
    if (cWidgets::IsCaptured(this)) {
        cWidgets::ReleaseCapture();
    }
    m_Undo.Clear();
    m_MouseSelecting = false;
}

// Works one way: dropping the request later does not make the field writable again.
void cEdit::LatchReadOnly() {
    if (m_ReadOnlyRequest) {
        m_ReadOnly = true;
    }
}

void cEdit::ClearSelection() {
    m_SelStart = 0;
    m_SelLength = 0;
}

// With the caret at the end, the anchor is the start, so Shift+Left shrinks the selection from the
// right.
void cEdit::SelectAll() {
    m_SelStart = 0;
    m_SelLength = m_Buffer.Length();
    m_Caret = m_Buffer.Length();
    if (m_SelLength == 0) {
        ClearSelection();
    }
}

// Records no undo step; callers do that first.
void cEdit::DeleteSelection() {
    m_Buffer.Remove(m_SelStart, m_SelLength);
    m_Caret = m_SelStart;
    ClearSelection();
}

void cEdit::MoveCaretTo(int p, bool Extend) {
    if (p != m_Caret) {
        m_CaretTime = cTimer::GetTimeSec();
    }
    if (!Extend) {
        ClearSelection();
        m_Caret = p;
        return;
    }
    // The anchor is the selection end away from the caret.
    int Anchor = m_Caret;
    // Relies on the caret sitting at one end of the selection. With a selection from 2 to 5 and
    // the caret at 5, the anchor is 2, and moving to 1 selects from 1 to 2.
    if (m_SelLength > 0) {
        Anchor = m_Caret == m_SelStart ? m_SelStart + m_SelLength : m_SelStart;
    }
    m_Caret = p;
    m_SelStart = std::min(Anchor, p);
    m_SelLength = std::abs(Anchor - p);
    if (m_SelLength == 0) {
        ClearSelection();
    }
}

bool cEdit::OnButtonDown(int Code) {
    if (!IsVisible() || !IsEnabled()) {
        return false;
    }
    const cVec2 Mouse = cInput::GetMousePosition();
    const bool Inside = cWnd_Contains(m_VisibleBounds, Mouse);
    const bool IsMouse = Code == cInput::LeftButton || Code == cInput::RightButton || Code == cInput::MiddleButton;
    if (!cWidgets::IsCaptured(this)) {
        if (Code == cInput::LeftButton && Inside) {
            OnTabStop();
            return true;
        }
        // A click on the caption gives focus without starting an edit and is reported as not
        // handled.
        if ((Code == cInput::LeftButton || Code == cInput::RightButton) && !Inside &&
            cWnd_Contains(m_CaptionHitRect, Mouse)) {
            SetFocus(this);
            return false;
        }
        if (Code == cInput::RightButton && Inside) {
            SetFocus(this);
        }
        return false;
    }
    // The outside click commits but is not used up, so it can still act on whatever it hit.
    if (IsMouse && !Inside) {
        Commit();
        return false;
    }
    // During a drag the press point is the selection's anchor, so further presses are swallowed
    // until the left button is released.
    if (m_MouseSelecting) {
        return true;
    }
    if (Code == cInput::LeftButton) {
        // Selects all only if nothing is selected. On an idle field the first press has already
        // selected any text there is, so the second press of a double click places the caret
        // instead.
        if (m_SelLength == 0 && cInput::IsDoubleClick()) {
            SelectAll();
        } else {
            const int p = ToCarriagePos(Mouse.x);
            if (p != m_Caret) {
                m_CaretTime = cTimer::GetTimeSec();
            }
            m_Caret = p;
            ClearSelection();
            // The caret is now at the press point with no selection, which makes it the anchor
            // that OnMouseMove extends from.
            m_MouseSelecting = true;
        }
        return true;
    }
    // The wheel ends the edit and is passed on, so it can still scroll.
    if (Code == cInput::WheelUp || Code == cInput::WheelDown) {
        Commit();
        return false;
    }
    const bool Shift = cInput::IsDown(cInput::Shift);
    const bool Control = cInput::IsDown(cInput::Control);
    switch (Code) {
    case cInput::Enter:
    case PadA:
        Commit();
        return true;
    case PadStart:
        Commit();
        return false;
    case cInput::Esc:
        Cancel();
        return true;
    case KeyHome:
        MoveCaretTo(0, Shift);
        return true;
    case KeyEnd:
        MoveCaretTo(m_Buffer.Length(), Shift);
        return true;
    case cInput::A:
        if (Control) {
            SelectAll();
        }
        return true;
    case KeyC:
        if (Control && m_SelLength > 0) {
            cStr Text;
            Text.Append(m_Buffer, m_SelStart, m_SelLength);
            cIO::CopyToClipboard(Text.ToCharPtr());
        }
        return true;
    case KeyX:
        if (!Control) {
            return true;
        }
        // A pending request has to take effect before the cut, which could otherwise still change
        // the text once.
        if (m_ReadOnlyRequest) {
            LatchReadOnly();
            return true;
        }
        if (m_ReadOnly || m_SelLength == 0) {
            return true;
        }
        RecordUndo();
        {
            cStr Text;
            Text.Append(m_Buffer, m_SelStart, m_SelLength);
            cIO::CopyToClipboard(Text.ToCharPtr());
        }
        // Comes after the copy, which needs the selected text still in the buffer.
        DeleteSelection();
        return true;
    // Other keys are swallowed while editing so that they do not act as commands elsewhere.
    default:
        return true;
    }
}

bool cEdit::OnButtonUp(int Code) {
    if (!cWidgets::IsCaptured(this)) {
        return false;
    }
    if (Code == cInput::LeftButton) {
        m_MouseSelecting = false;
    }
    return true;
}

bool cEdit::OnMouseMove() {
    if (!cWidgets::IsCaptured(this)) {
        return false;
    }
    if (!m_MouseSelecting) {
        return true;
    }
    const int p = ToCarriagePos(cInput::GetMousePosition().x);
    if (p != m_Caret) {
        MoveCaretTo(p, true);
    }
    return true;
}

// With IsCode false, Code is a character to insert; otherwise it is a key.
bool cEdit::OnChar(int Code, bool IsCode) {
    if (!cWidgets::IsCaptured(this)) {
        return false;
    }
    if (m_MouseSelecting) {
        return true;
    }
    LatchReadOnly();
    if (!IsCode) {
        if (m_ReadOnly) {
            return true;
        }
        // Recorded before the selection goes, so a single undo brings back the replaced text along
        // with the caret and selection.
        RecordUndo();
        if (m_SelLength > 0) {
            DeleteSelection();
            Scroll();
        }
        m_CaretTime = cTimer::GetTimeSec();
        m_Buffer.Insert(m_Caret, static_cast<char>(Code));
        m_Caret++;
        return true;
    }
    const bool Shift = cInput::IsDown(cInput::Shift);
    const bool Control = cInput::IsDown(cInput::Control);
    const bool LeftStickHeld = cInput::IsDown(PadLeftUp) || cInput::IsDown(PadLeftDown);
    cWnd *Top = GetTopLevelParent();
    switch (Code) {
    // The right-hand pad codes are ignored while a left-hand one is down, so both together do not
    // each move the focus.
    case PadRightUp:
        if (LeftStickHeld) {
            return true;
        }
        [[fallthrough]];
    case KeyUp:
    case PadLeftUp:
        // Commit comes before GoTab so that the value is stored and capture is free before the
        // next control's OnTabStop takes it.
        Commit();
        if (Top != nullptr) {
            Top->GoTab(false);
        }
        return true;
    case PadRightDown:
        if (LeftStickHeld) {
            return true;
        }
        [[fallthrough]];
    case KeyDown:
    case cInput::Tab:
    case PadLeftDown:
        Commit();
        if (Top != nullptr) {
            Top->GoTab(true);
        }
        return true;
    case KeyLeft:
        if (m_Caret > 0) {
            MoveCaretTo(m_Caret - 1, Shift);
        } else if (!Shift) {
            // At the very start there is nowhere to move, but a plain arrow still drops the
            // selection; the right arrow does the same at the end.
            ClearSelection();
        }
        return true;
    case KeyRight:
        if (m_Caret < m_Buffer.Length()) {
            MoveCaretTo(m_Caret + 1, Shift);
        } else if (!Shift) {
            ClearSelection();
        }
        return true;
    case cInput::BackSpace:
    case cInput::Delete:
        if (m_ReadOnly) {
            return true;
        }
        // A selection is removed whole by either key. Otherwise a step is recorded only if there
        // is a character to remove, so undo has no empty steps.
        if (m_SelLength > 0) {
            RecordUndo();
            m_CaretTime = cTimer::GetTimeSec();
            DeleteSelection();
        } else if (Code == cInput::BackSpace && m_Caret > 0) {
            RecordUndo();
            m_CaretTime = cTimer::GetTimeSec();
            m_Buffer.Remove(m_Caret - 1, 1);
            m_Caret--;
        } else if (Code == cInput::Delete && m_Caret < m_Buffer.Length()) {
            RecordUndo();
            m_Buffer.Remove(m_Caret, 1);
        }
        return true;
    case KeyV:
        if (Control && !m_ReadOnly) {
            cStr Text;
            cIO::CopyFromClipboard(&Text);
            Text.EnsurePrintable();
            // Tested after the text is made printable. An empty paste over a selection still
            // deletes it and so needs an undo step, while an empty paste with no selection changes
            // nothing.
            if (m_SelLength > 0 || !Text.IsEmpty()) {
                RecordUndo();
            }
            if (m_SelLength > 0) {
                DeleteSelection();
            }
            m_Buffer.Insert(m_Caret, Text, 0, Text.Length());
            m_Caret += Text.Length();
        }
        return true;
    case KeyZ:
        if (Control && !m_ReadOnly) {
            Undo();
        }
        return true;
    default:
        return true;
    }
}

// Clamping and tends run even before the parent's first layout; the rest needs its content
// rectangle.
void cEdit::OnRender() {
    Clamp();
    CalcTends();
    if (ParentContentEmpty(this)) {
        return;
    }
    CalcRects();
    // Needs the box that CalcRects has just placed.
    Scroll();
    // An idle field follows outside changes to its value, while one being edited keeps the typed
    // text.
    if (!cWidgets::IsCaptured(this)) {
        SetBufferFromValue();
    }
    // Latched before drawing, so a new request shows in this same frame.
    LatchReadOnly();
    const cTheme *t = GetTheme();
    if (t == nullptr) {
        return;
    }
    cTheme::DrawArgs a;
    a.Part = cTheme::Parts::Edit;
    a.ClipRect = m_Parent->m_ChildClip;
    a.Rect = m_BoxRect;
    a.IsPressed = cWidgets::IsCaptured(this);
    a.ActiveTend = m_Parent->GetCurActivity();
    a.HotTend = m_HotTend;
    a.Text = m_Buffer;
    a.Transform = m_GrowTransform;
    a.Text2 = m_Caption;
    a.Rect2 = m_CaptionRect;
    a.IsEnabled = m_Enabled && m_Parent->IsEnabled();
    a.EnabledTend = m_EnabledTend;
    a.IsVisible = m_Visible && m_Parent->IsVisible();
    a.VisibleTend = m_VisibleTend;
    a.HasFocus = HasFocus(this);
    a.Cursor = m_Caret;
    a.SelStart = m_SelStart;
    a.SelLength = m_SelLength;
    a.CaretTime = m_CaretTime;
    a.ScrollX = m_Scroll;
    a.IsReadOnly = m_ReadOnly;
    a.Alpha = m_Parent->GetCurAlpha();
    t->Draw(a);
}

} // namespace comms
