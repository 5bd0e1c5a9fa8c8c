// comms::cWnd: the base of every engine window and control (forms, buttons, edits, panels...).
//
// A window is a widget of its own in the host (cWidgets): each child is registered there too,
// so the host draws it, routes input to it and frees it. On top of that a window keeps a tree
// (parent, ordered children, an optional tool bar), the rectangles its layout computes from
// m_Bounds and m_Client, scroll state for a scrollable client area with its bars, sizing
// borders, animated state values (tends) and the theme that draws it. Controls report to
// their parent with MsgProc; a message climbs the tree until a window that overrides MsgProc
// handles it and is dropped at the root.
//
// Coordinates are window pixels, x to the right, y upward from the window's lower edge; in a
// cRect, Top holds the smaller y. A rectangle is empty when Left > Right or Top > Bottom.
//
// Ownership: a window owns its children and its tool bar: its destructor frees them through
// the host (deferred while the host walks its lists) and takes itself out of its parent, so a
// control freed on its own leaves no dangling pointer behind.
//
// Main thread only.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cRect.h"
#include "comms/core/cSeg.h"
#include "comms/core/cVec2.h"
#include "comms/render/cWidget.h"

namespace comms {

class cStr;
class cTheme;
class cToolBar;

class cWnd : public cWidget {
public:
    cWnd();
    // Frees the children and the tool bar, clears the parent's focus of this window and
    // leaves the parent's lists.
    ~cWnd() override;
    cWnd(const cWnd &) = delete;
    cWnd &operator=(const cWnd &) = delete;

    // ---- cWidget ----
    bool OnButtonDown(int Code) override;
    bool OnButtonUp(int Code) override;
    bool OnMouseMove() override;
    bool OnChar(int Code, bool IsCode) override;
    // Draws the scroll bars (subclasses draw their own parts first and call this last).
    void OnRender() override;
    bool IsDead() override;
    bool IsHot(bool Found) override;
    bool OnSetCursor(cInput::Cursor::Enum *Cursor) override;
    bool OnSetToolTip(cStr *Text, const cTheme **Theme) override;
    // Raises the children, then the tool bar.
    void OnBringToFront() override;

    // ---- Added by the window base (those that ask the parent answer the value given in
    // brackets without one) ----
    virtual int GetType() const;
    // Passes the message to the parent unchanged; dropped at a window without a parent.
    virtual void MsgProc(int ID, int Msg, const void *Old, const void *New);
    virtual void Activate();
    // (false)
    virtual bool IsActive();
    // (2, normal)
    virtual int GetFormState();
    // (m_ActiveTend)
    virtual float GetCurActivity();
    // (1)
    virtual float GetCurAlpha();
    // The control's box in its parent's content coordinates; Empty here.
    virtual cRect GetRelBounds();
    virtual bool HasFocus(cWnd *Wnd);
    virtual bool HasFocusNoEnabled(cWnd *Wnd);
    virtual void SetFocus(cWnd *Wnd);
    virtual void ClearFocus(cWnd *Wnd);
    virtual float GetWithinToolBarWidth();
    // Computes every rectangle from m_Bounds and m_Client (subclasses set those first).
    virtual void CalcRects();
    virtual void CalcRelBounds();
    virtual void OnTabStop();
    virtual bool GetTabStop() const;
    virtual void SetTabStop(bool TabStop);
    virtual void GoTab(bool Forward);
    // The part under the mouse (cTheme::Parts values: scroll parts 3..12 only while the
    // content overflows on that axis, sizing zones 24..31); 0 outside m_VisibleBounds.
    virtual int GetMouseOver();
    virtual float GetArrowScrollSpeed();
    virtual float GetWheelScrollSpeed();

    // ---- Tree ----
    // Registers the child in the host on the layer of this window's top-level ancestor (layer
    // 3 when that is in no layer) and appends it to m_Children. The child's constructor sets
    // its m_Parent. Answers the child's id (-1 when the host refused it, which then is not
    // listed).
    int AddChild(cWnd *Child);
    // The same for the tool bar, kept in m_ToolBar.
    int SetToolBar(cToolBar *Bar);
    // Appends every descendant, each child followed by its own descendants. With SkipClosed
    // a closed panel is listed but nothing below it.
    void ListChildren(cList<cWnd *> *List, bool SkipClosed);
    // The theme of the top-level ancestor (of this window without a parent).
    const cTheme *GetTheme() const;
    // This window's flag and every ancestor's.
    bool IsVisible() const;
    bool IsEnabled() const;
    int GetLevel() const;
    // Null for a window without a parent.
    cWnd *GetTopLevelParent();
    // Only for panels (type 8): whether the panel is closed. Panels override it.
    virtual bool IsClosedPanel() const;

    // ---- Layout, tends, scrolling ----
    void CalcTends();
    // Shifts m_RelClient, size kept, so that it covers the scroll rectangle where it can:
    // content smaller than the view sits at Left 0 and Bottom 0.
    void RestrictRelClientToScrollRect();
    // The per-frame repeat of a held scroll part and the auto-scroll step.
    void HandleScrolling();
    bool IsScrollBarDrag() const;
    bool IsSizingBorderDrag() const;
    bool IsWndPartDrag() const;
    // Applies the scroll step of part 5..12 to m_RelClient (no rectangles are recomputed).
    void ApplyScrollStep(int Part);

    // ---- Fields (public: controls and forms share them) ----
    const cTheme *m_Theme = nullptr;
    cWnd *m_Parent = nullptr;
    cWnd *m_Listener = nullptr;
    cList<cWnd *> m_Children;
    cToolBar *m_ToolBar = nullptr;
    cVec2 m_Pos{0.0f, 0.0f};
    int m_Align = -1;
    cRect m_Bounds = cRect::Empty;
    cRect m_Client = cRect::Empty;
    cRect m_RelClient = cRect::Empty;
    cRect m_ScrollRect = cRect::Empty;
    cRect m_Content = cRect::Empty;
    cRect m_ChildClip = cRect::Empty;
    cRect m_VisibleBounds = cRect::Empty;
    cRect m_VisibleScrollRect = cRect::Empty;
    bool m_Visible = false;
    float m_VisibleTend = 0.0f, m_VisibleTarget = 0.0f;
    bool m_Enabled = false;
    float m_EnabledTend = 0.0f, m_EnabledTarget = 0.0f;
    float m_ActiveTend = 0.0f, m_ActiveTarget = 0.0f;
    int m_DragPart = 0;
    int m_HotPart = 0;
    cVec2 m_LastMousePos{0.0f, 0.0f};
    cVec2 m_GrabOffset{0.0f, 0.0f};
    cRect m_PanStartRelClient = cRect::Empty;
    bool m_FixContentWidth = false;
    float m_MinContentWidth = 0.0f;
    bool m_LayoutFlag = false;
    bool m_VScroll = false;
    bool m_HScroll = false;
    bool m_WheelScroll = false;
    bool m_WheelAnywhere = false;
    bool m_WheelWhileCaptured = false;
    bool m_AutoScroll = false;
    int m_AutoScrollPart = 0;
    bool m_MiddlePan = false;
    bool m_VScrollable = false;
    bool m_HScrollable = false;
    cRect m_VScrollBar = cRect::Empty, m_HScrollBar = cRect::Empty;
    cRect m_VThumb = cRect::Empty, m_VThumbExact = cRect::Empty;
    cRect m_HThumb = cRect::Empty, m_HThumbExact = cRect::Empty;
    cRect m_VPageUp = cRect::Empty, m_VPageDown = cRect::Empty;
    cRect m_HPageLeft = cRect::Empty, m_HPageRight = cRect::Empty;
    cRect m_VUp = cRect::Empty, m_VDown = cRect::Empty, m_HLeft = cRect::Empty, m_HRight = cRect::Empty;
    float m_VThumbHotTend = 0.0f, m_VThumbHotTarget = 0.0f;
    float m_VScrollableTend = 1.0f, m_VScrollableTarget = 1.0f;
    float m_HThumbHotTend = 0.0f, m_HThumbHotTarget = 0.0f;
    float m_HScrollableTend = 1.0f, m_HScrollableTarget = 1.0f;
    float m_VUpHotTend = 0.0f, m_VUpHotTarget = 0.0f;
    float m_VDownHotTend = 0.0f, m_VDownHotTarget = 0.0f;
    float m_HLeftHotTend = 0.0f, m_HLeftHotTarget = 0.0f;
    float m_HRightHotTend = 0.0f, m_HRightHotTarget = 0.0f;
    cSeg m_ThumbTrack{};
    float m_HThumbRatio = 0.0f, m_VThumbRatio = 0.0f;
    // cTimer::GetTimeSec of the next repeat of a held part; -1 repeats at once.
    float m_NextRepeatSec = 0.0f;
    bool m_Sizable = false;
    cRect m_SizeLeft = cRect::Empty, m_SizeTop = cRect::Empty, m_SizeRight = cRect::Empty,
          m_SizeBottom = cRect::Empty;
    cRect m_CornerTopLeft = cRect::Empty, m_CornerTopRight = cRect::Empty, m_CornerBottomRight = cRect::Empty,
          m_CornerBottomLeft = cRect::Empty;
    cRect m_InnerTopLeft = cRect::Empty, m_InnerTopRight = cRect::Empty, m_InnerBottomRight = cRect::Empty,
          m_InnerBottomLeft = cRect::Empty;

    // Window type codes (GetType).
    enum Type {
        TypeWnd = 0, TypeButton = 1, TypeBindButton = 2, TypeCheckBox = 3, TypeComboBox = 4, TypeEdit = 5,
        TypeEditSlider = 6, TypeForm = 7, TypePanel = 8, TypeSeparator = 9, TypeSlider = 10,
        TypeSliderRanged = 11, TypeToolBar = 12, TypeEditVec2 = 13, TypeEditVec3 = 14, TypeEditVec4 = 15,
        TypeFilePn = 16, TypeImageSwatch = 17, TypeColorSwatch = 18, TypeLabel = 20
    };

private:
    // Takes Child out of m_Children and m_ToolBar.
    void Forget(const cWnd *Child);
    // The layer children and the tool bar are registered on: the top-level ancestor's, or 3.
    int ChildLayer();
};

// Containment with the edges included, as every hit test of the windows uses.
bool cWnd_Contains(const cRect &r, const cVec2 &p);
// {max Left, max Top, min Right, min Bottom}.
cRect cWnd_Intersect(const cRect &a, const cRect &b);

} // namespace comms
