// comms::cColorSwatch: shows a caller-owned RGBA colour (four floats) as a field, with an
// optional caption to its left. No input, no messages: a changed colour shows on the next
// frame.
//
// Main thread only.
#pragma once

#include "comms/core/cStr.h"
#include "comms/widgets/cWnd.h"

namespace comms {

class cColorSwatch : public cWnd {
public:
    // Color (R, G, B, A) must not be null and must outlive the swatch.
    cColorSwatch(cWnd *Parent, const float *Color, const char *Caption, float x, float y, int Align, bool Visible,
                 bool Enabled);
    ~cColorSwatch() override;

    // Takes no input: false.
    bool OnButtonDown(int Code) override;
    void OnRender() override;
    int GetType() const override;
    cRect GetRelBounds() override;
    void CalcRects() override;
    void CalcRelBounds() override;

    cStr Text;
    const float *Value = nullptr;
    cRect RelBounds = cRect::Empty;
    cRect BoxRelRect = cRect::Empty;
    cRect CaptionRelRect = cRect::Empty;
    cRect CaptionRect = cRect::Empty;
};

} // namespace comms
