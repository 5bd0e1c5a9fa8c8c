// comms::cSeparator: a line across its parent's content, or a vertical divider inside a tool
// bar. Its parent's layout places it; it takes no input and sends nothing.
//
// Main thread only.
#pragma once

#include "comms/widgets/cWnd.h"

namespace comms {

class cSeparator : public cWnd {
public:
    cSeparator(cWnd *Parent, bool Visible);
    ~cSeparator() override;

    // Takes no input: false.
    bool OnButtonDown(int Code) override;
    void OnRender() override;
    int GetType() const override;
    cRect GetRelBounds() override;
    // Separator_Length.
    float GetWithinToolBarWidth() override;
    void CalcRects() override;
    void CalcRelBounds() override;

    cRect RelRect = cRect::Empty;

private:
    bool InToolBar() const;
};

} // namespace comms
