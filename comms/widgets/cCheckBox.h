// comms::cCheckBox: a caption with a check mark bound to a bool. A toggle sends message 2 to
// the parent with the bound value's address (already holding the new state).
//
// Main thread only.
#pragma once

#include "comms/core/cMat4.h"
#include "comms/core/cStr.h"
#include "comms/widgets/cWnd.h"

namespace comms {

class cCheckBox : public cWnd {
public:
    // Value must not be null; it must outlive the check box.
    cCheckBox(cWnd *Parent, bool *Value, const char *Text, float x, float y, int Align, bool Visible, bool Enabled);

    bool OnButtonDown(int Key) override;
    bool OnButtonUp(int Key) override;
    void OnRender() override;
    bool IsHot(bool Found) override;
    int GetType() const override;
    cRect GetRelBounds() override;
    void CalcRects() override;
    void CalcRelBounds() override;
    bool GetTabStop() const override;
    void CalcTends();

    cStr Text;
    bool *Value = nullptr;
    // Current value and target.
    float HotTend[2] = {0.0f, 0.0f};
    float GrowTend[2] = {0.0f, 0.0f};
    float CheckTend[2] = {0.0f, 0.0f};
    cRect DrawRect = cRect::Empty;
    cRect HitRect = cRect::Empty;
    cMat4 GrowTransform = cMat4::Identity;
    cRect RelRect = cRect::Empty;
    int PressKey = -1;

private:
    cVec2 MeasureSize() const;
};

} // namespace comms
