// comms::cLabel: shows a caller-owned string in a box, with an optional caption to its left.
// No input, no messages: a changed string shows on the next frame.
//
// Main thread only.
#pragma once

#include "comms/core/cStr.h"
#include "comms/widgets/cWnd.h"

namespace comms {

class cLabel : public cWnd {
public:
    // Value must not be null and must outlive the label.
    cLabel(cWnd *Parent, const cStr *Value, const char *Caption, float x, float y, int Align, bool Visible,
           bool Enabled);
    ~cLabel() override;

    // Takes no input: false.
    bool OnButtonDown(int Code) override;
    void OnRender() override;
    int GetType() const override;
    cRect GetRelBounds() override;
    void CalcRects() override;
    void CalcRelBounds() override;

    cStr Text;
    const cStr *Value = nullptr;
    cRect RelBounds = cRect::Empty;
    cRect BoxRelRect = cRect::Empty;
    cRect CaptionRelRect = cRect::Empty;
    cRect CaptionRect = cRect::Empty;
};

} // namespace comms
