// comms::cComboBox: a closed selector showing one item, bound to a caller-owned index. Opening
// it puts a comms::cComboBoxDropDown on widget layer 4, above every window; choosing an item
// there writes the index and sends code 3 to the combo's parent. Left and Right step the index
// of a focused closed box. A free-standing drop-down list reports through a callback instead.
//
// Main thread only.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cMat4.h"
#include "comms/core/cStr.h"
#include "comms/widgets/cWnd.h"

namespace comms {

class cComboBoxDropDown;

class cComboBox : public cWnd {
public:
    // Index must outlive the combo box; the items are copied.
    cComboBox(cWnd *Parent, int *Index, const char *Caption, const cList<cStr> &Items, float x, float y, int Align,
              bool Visible, bool Enabled);
    // Detaches a list that is still its own.
    ~cComboBox() override;

    bool OnButtonDown(int Code) override;
    bool OnButtonUp(int Code) override;
    bool OnChar(int Code, bool IsCode) override;
    void OnRender() override;
    bool IsHot(bool Found) override;
    int GetType() const override;
    cRect GetRelBounds() override;
    float GetWithinToolBarWidth() override;
    void CalcRects() override;
    void CalcRelBounds() override;
    bool GetTabStop() const override;
    void SetTabStop(bool TabStop) override;

    void SetItems(const cList<cStr> &Items);
    // The list's choice as it closes; -1 for none.
    void SelectedItem(int Index);
    // Steps the index for a Left/Right code.
    void HandleSelection(int Code);
    void CalcTends();
    // The open list that this combo opened, or null.
    cComboBoxDropDown *GetList() const;

    bool m_TabStop = true;
    cStr m_Caption;
    cList<cStr> m_Items;
    int m_ListId = -1;
    int *m_pIndex = nullptr;
    cRect m_BoxBounds = cRect::Empty;
    cRect m_CaptionBounds = cRect::Empty;
    float m_HotTend = 0.0f, m_HotTarget = 0.0f;
    float m_GrowTend = 0.0f, m_GrowTarget = 0.0f;
    float m_HighlightTend = 0.0f, m_HighlightTarget = 0.0f;
    cRect m_RelBounds = cRect::Empty;
    cRect m_BoxRect = cRect::Empty;
    cRect m_ListAnchor = cRect::Empty;
    cRect m_ListAnchorHitRect = cRect::Empty;
    cRect m_CaptionRect = cRect::Empty;
    cRect m_CaptionHitRect = cRect::Empty;
    cMat4 m_GrowTransform = cMat4::Identity;
    bool m_Open = false;
    bool m_IgnoreNextPress = false;
    bool m_PressHeld = false;
    int m_OpeningCode = -1;
    bool m_Stepping = false;
    int m_SteppingCode = -1;
    float m_WidestItem = 0.0f;

private:
    bool Usable() const;
    void SetIndex(int Index);
};

class cComboBoxDropDown : public cWnd {
public:
    explicit cComboBoxDropDown(cComboBox *Owner);
    // A free-standing list at the mouse in the standard theme.
    cComboBoxDropDown(void (*Callback)(int), const cList<cStr> &Items, int Current);
    // Clears its owner's id of it.
    ~cComboBoxDropDown() override;

    bool OnButtonDown(int Code) override;
    bool OnButtonUp(int Code) override;
    bool OnChar(int Code, bool IsCode) override;
    void OnRender() override;
    bool IsDead() override;
    bool IsHot(bool Found) override;
    bool IsActive() override;
    void CalcRects() override;
    int GetMouseOver() override;
    float GetArrowScrollSpeed() override;
    float GetWheelScrollSpeed() override;

    void Init();
    // Size, side and visible count against the viewer; once when the list opens.
    void CalcPreRects();
    void ScrollToCurSel();
    void CalcTends();

    void (*m_Callback)(int) = nullptr;
    cComboBox *m_Owner = nullptr;
    cList<cStr> m_Items;
    int m_Current = 0;
    int m_FirstVisible = 0, m_LastVisible = 0;
    bool m_OpenedByMouse = true;
    cList<cRect> m_ItemRects;
    float m_PressTend = 0.0f, m_PressTarget = 0.0f;
    bool m_ReleasedOnce = false;
    int m_HeldCode = -1;
    int m_VisibleCount = 0;
    float m_ItemWidth = 0.0f;

private:
    // Whether a click counts as inside: no owner, or the owner's window with CloseOnLeave.
    bool ClickCountsInside() const;
    void Close(int Index);
    // Closes with no choice after a click outside; whether the click is used up.
    bool CloseFromOutside();
    void StartPress(int Code);
    float ScrollPos() const;
    void SetScrollPos(float Pos);
};

} // namespace comms
