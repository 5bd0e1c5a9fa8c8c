// comms::cEdit: a one-line text field bound to a caller-owned int, float or string. Idle it
// shows the value; a click or a tab stop loads the value into the buffer, captures input and
// selects everything; Enter, Tab, Up, Down, a click outside or the wheel commit, Esc drops the
// edit. A committed change goes to the parent's MsgProc: code 6 (int), 7 (float) or 8 (string)
// with the old and the new value.
//
// Main thread only.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cMat4.h"
#include "comms/core/cStr.h"
#include "comms/widgets/cWnd.h"

namespace comms {

class cEdit : public cWnd {
public:
    // One undo step.
    struct UndoInfo {
        cStr m_Buffer;
        int m_Caret = 0;
        int m_SelStart = 0;
        int m_SelLength = 0;
    };

    // Value must not be null and must outlive the field, as must the limits set later.
    cEdit(cWnd *Parent, cStr *Value, const char *Caption, float x, float y, int Align, bool Visible, bool Enabled);
    cEdit(cWnd *Parent, float *Value, const char *Caption, float x, float y, int Align, bool Visible, bool Enabled);
    cEdit(cWnd *Parent, int *Value, const char *Caption, float x, float y, int Align, bool Visible, bool Enabled);
    ~cEdit() override;

    bool OnButtonDown(int Code) override;
    bool OnButtonUp(int Code) override;
    bool OnMouseMove() override;
    bool OnChar(int Code, bool IsCode) override;
    void OnRender() override;
    bool IsHot(bool Found) override;
    bool OnSetCursor(cInput::Cursor::Enum *Cursor) override;
    int GetType() const override;
    cRect GetRelBounds() override;
    void CalcRects() override;
    void CalcRelBounds() override;
    void OnTabStop() override;
    bool GetTabStop() const override;

    void Init(cWnd *Parent, const char *Caption, float x, float y, int Align, bool Visible, bool Enabled);
    void SetBufferFromValue();
    void SetValueFromBuffer();
    // Clamps the bound number into its limits in place (no message); the buffer follows.
    void Clamp();
    void Clamp(int *Value) const;
    void Clamp(float *Value) const;
    // Keeps a range pair apart by the gap after this field's value changed.
    void NotifySibling();
    void RecordUndo();
    void Undo();
    // The caret index nearest to a mouse x in window pixels.
    int ToCarriagePos(float MouseX) const;
    void Scroll();
    void CalcTends();
    // Drops the edit without committing.
    void Cancel();

    cStr m_Caption;
    cStr m_Buffer;
    int *m_pInt = nullptr;
    float *m_pFloat = nullptr;
    cStr *m_pStr = nullptr;
    const int *m_pMinInt = nullptr, *m_pMaxInt = nullptr;
    const float *m_pMinFloat = nullptr, *m_pMaxFloat = nullptr;
    float m_HotTend = 0.0f, m_HotTarget = 0.0f;
    float m_GrowTend = 0.0f, m_GrowTarget = 0.0f;
    cRect m_BoxRect = cRect::Empty;
    cMat4 m_GrowTransform = cMat4::Identity;
    cRect m_BoxBounds = cRect::Empty;
    cRect m_CaptionBounds = cRect::Empty;
    cRect m_CaptionRect = cRect::Empty;
    cRect m_CaptionHitRect = cRect::Empty;
    float m_CaretTime = 0.0f;
    cRect m_RelBounds = cRect::Empty;
    int m_Caret = 0;
    int m_SelStart = 0, m_SelLength = 0;
    float m_Scroll = 0.0f;
    bool m_MouseSelecting = false;
    bool m_ReadOnly = false, m_ReadOnlyRequest = false;
    cList<UndoInfo> m_Undo;
    cEdit *m_UpperSibling = nullptr, *m_LowerSibling = nullptr;

private:
    void Commit();
    void LatchReadOnly();
    void ClearSelection();
    void SelectAll();
    // Removes the selection and puts the caret at its start.
    void DeleteSelection();
    // Moves the caret to p, extending the selection from its anchor with Shift held.
    void MoveCaretTo(int p, bool Extend);
    float MeasureWidth(int Count) const;
};

} // namespace comms
