// comms::cForm: the engine's top-level window, framed and captioned, with close, minimise and
// maximise buttons, a size grip, sizing borders and a scrollable client area of controls.
//
// A form owns the keyboard focus of its controls and decides which form is active: among the
// forms without a parent (s_Forms) the last one; among a parent's children its last child. It
// moves the focus with Tab, the arrow keys and the gamepad's sticks, and keeps its place in
// its area (the parent's content, or the viewer's rectangle without a parent) in three states:
// normal (two anchor boxes docked to the area), minimised (one small docked box) and
// maximised (the whole area).
//
// Main thread only.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cStr.h"
#include "comms/widgets/cWnd.h"

namespace comms {

class cForm : public cWnd {
public:
    enum State { Minimized = 0, Maximized = 1, Normal = 2 };

    // A form without a parent joins s_Forms and so becomes the active form. The creator
    // registers it with the widget host or adds it to its parent with AddChild.
    cForm(cWnd *Parent, const char *Caption, const cRect &Bounds, const cTheme *Theme);
    ~cForm() override;

    // ---- cWidget / cWnd ----
    bool OnButtonDown(int Code) override;
    bool OnButtonUp(int Code) override;
    bool OnMouseMove() override;
    bool OnChar(int Code, bool IsCode) override;
    void OnRender() override;
    bool IsDead() override;
    bool OnSetCursor(cInput::Cursor::Enum *Cursor) override;
    int GetType() const override;
    void Activate() override;
    bool IsActive() override;
    int GetFormState() override;
    float GetCurActivity() override;
    float GetCurAlpha() override;
    bool HasFocus(cWnd *Wnd) override;
    bool HasFocusNoEnabled(cWnd *Wnd) override;
    void SetFocus(cWnd *Wnd) override;
    void ClearFocus(cWnd *Wnd) override;
    void CalcRects() override;
    void GoTab(bool Forward) override;
    int GetMouseOver() override;

    // Leaves the parent's children and marks the form dead; the host frees it.
    void Close();
    // Minimises (remembering the state to restore), or restores a minimised form.
    void Minimize();
    // Maximised becomes normal; anything else becomes maximised.
    void Maximize();
    void ScrollToFocusedControl();
    void CalcMinStateBounds();
    void CalcMaxStateBounds();
    void CalcNormalStateBounds();
    void SetNormalStateRels();
    void CalcTends();
    // The parent's content rounded to whole pixels, or the viewer's rectangle.
    cRect GetArea() const;

    bool m_Dead = false;
    cWnd *m_Focus = nullptr;
    int m_FormState = Normal;
    int m_RestoreState = Normal;
    cStr m_Caption;
    cVec2 m_NormalOffsetA{0.0f, 0.0f}, m_NormalOffsetB{0.0f, 0.0f};
    int m_NormalAlignA = -1, m_NormalAlignB = -1;
    cRect m_NormalRegionA = cRect::Empty, m_NormalRegionB = cRect::Empty;
    cVec2 m_MinOffset{0.0f, 0.0f};
    int m_MinAlign = -1;
    cRect m_MinRegion = cRect::Empty;
    cRect m_GripRect = cRect::Empty, m_CloseRect = cRect::Empty, m_CaptionRect = cRect::Empty,
          m_MinimizeRect = cRect::Empty, m_MaximizeRect = cRect::Empty;
    float m_GripHotTend = 0.0f, m_GripHotTarget = 0.0f;
    float m_CloseHotTend = 0.0f, m_CloseHotTarget = 0.0f;
    float m_MinimizeHotTend = 0.0f, m_MinimizeHotTarget = 0.0f;
    float m_MaximizeHotTend = 0.0f, m_MaximizeHotTarget = 0.0f;

    // The forms without a parent in activation order; the last is the active one.
    static cList<cForm *> s_Forms;

private:
    bool IsToolBarShown() const;
    bool IsInToolBar(const cWnd *w) const;
};

} // namespace comms
