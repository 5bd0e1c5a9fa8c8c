// comms::cPanel: a titled, collapsible group stacking its child controls in a column, their
// value column lined up with every other panel of the same top-level window; nested panels
// are indented. A panel directly in a form (level 1 or less) is bare: no caption, no frame,
// no input, always open. Opening or closing by user input sends message 9 to the parent.
//
// Main thread only.
#pragma once

#include "comms/core/cMat4.h"
#include "comms/core/cStr.h"
#include "comms/widgets/cWnd.h"

namespace comms {

class cPanel : public cWnd {
public:
    // The caller adds the panel to its parent (AddChild); its level is taken from the parent.
    cPanel(cWnd *Parent, const char *Caption, bool Visible, bool Enabled);
    ~cPanel() override;

    bool OnButtonDown(int Key) override;
    bool OnButtonUp(int Key) override;
    void OnRender() override;
    bool IsHot(bool Found) override;
    int GetType() const override;
    cRect GetRelBounds() override;
    void CalcRects() override;
    void CalcRelBounds() override;
    // False for a bare panel, Panel_LockedTakesFocus for a simple one, else true.
    bool GetTabStop() const override;

    void CalcTends();
    // Places the children of an open panel in a column at the shared value column.
    void AlignChildren();
    // A simple panel cannot be collapsed by the user; setting it opens the panel.
    void SetSimple(bool Simple);

    cStr Text;
    bool IsOpen = false;
    bool IsBare = false;
    bool IsSimple = false;
    cRect RelRect = cRect::Empty;
    cRect CaptionRelRect = cRect::Empty;
    cRect CaptionRect = cRect::Empty;
    cRect CaptionHitRect = cRect::Empty;
    cRect CaptionHotRect = cRect::Empty;
    cRect ToggleRelRect = cRect::Empty;
    cRect ToggleRect = cRect::Empty;
    cRect ToggleHitRect = cRect::Empty;
    // Current value and target.
    float HotTend[2] = {0.0f, 0.0f};
    float GrowTend[2] = {0.0f, 0.0f};
    cMat4 GrowTransform = cMat4::Identity;
    cWnd *TopLevel = nullptr;
    int Level = 0;
    // The key that pressed the caption; -1 when not pressed.
    int PressKey = -1;

private:
    void Toggle();
    bool MouseOnCaption(const cRect &Caption) const;
    bool FocusAllowed() const;
};

} // namespace comms
