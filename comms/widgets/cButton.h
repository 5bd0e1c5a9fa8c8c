// comms::cButton: a push button showing a caption, or an icon with the caption as its
// tooltip. A click (the release of the pressing key over the button, or of any non-mouse key
// that pressed it) sends message 0 to the button's m_Listener, then to its parent.
//
// Main thread only.
#pragma once

#include "comms/core/cMat4.h"
#include "comms/core/cStr.h"
#include "comms/widgets/cWnd.h"

namespace comms {

class cButton : public cWnd {
public:
    // The caller adds the button to its parent (AddChild) and may then set IconIndex or
    // IsToolButton.
    cButton(cWnd *Parent, const char *Text, float x, float y, int Align, bool Visible, bool Enabled);

    bool OnButtonDown(int Key) override;
    bool OnButtonUp(int Key) override;
    void OnRender() override;
    bool IsHot(bool Found) override;
    bool OnSetToolTip(cStr *Text, const cTheme **Theme) override;
    int GetType() const override;
    cRect GetRelBounds() override;
    float GetWithinToolBarWidth() override;
    void CalcRects() override;
    void CalcRelBounds() override;
    bool GetTabStop() const override;
    void CalcTends();

    cStr Text;
    // -1: a text button.
    int IconIndex = -1;
    bool IsToolButton = false;
    // Current value and target.
    float HotTend[2] = {0.0f, 0.0f};
    float GrowTend[2] = {0.0f, 0.0f};
    cRect RelRect = cRect::Empty;
    cRect DrawRect = cRect::Empty;
    cRect HitRect = cRect::Empty;
    cMat4 GrowTransform = cMat4::Identity;
    // The key or button that pressed it; -1 when not pressed.
    int PressKey = -1;

private:
    cVec2 MeasureSize() const;
};

} // namespace comms
