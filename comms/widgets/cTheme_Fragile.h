// comms::cTheme_Fragile: the animated theme (rounded gradient shapes, pale faces that brighten
// as a control becomes hot, controls that grow when hovered, focus that follows the mouse, a
// caret that fades). Its metrics scale with Scale, the ratio of the pixel heights of
// "Calibri 16" and "Calibri 11"; without usable font records it keeps the base metrics of
// cTheme and still draws with them.
//
// Main thread only.
#pragma once

#include "comms/widgets/cTheme.h"

namespace comms {

class cTheme_Fragile : public cTheme {
public:
    cTheme_Fragile();
    void Draw(const DrawArgs &Args) const override;

    // The caret's alpha factor at time Now (seconds) for a caret last moved at CaretTime:
    // it fades out over one blink period and in over the next.
    float CaretFade(float Now, float CaretTime) const;

    // The ratio the metrics were scaled by.
    float Scale = 1.0f;

private:
    // A scaled size rounded to whole pixels.
    float S(float k) const;
    void DrawScrollPart(const DrawArgs &Args) const;
    void DrawFormPart(const DrawArgs &Args) const;
    void DrawControl(const DrawArgs &Args) const;
    void DrawComboList(const DrawArgs &Args) const;
    void DrawEdit(const DrawArgs &Args, float Factor) const;
    void DrawPanel(const DrawArgs &Args) const;
    void DrawCaption(const DrawArgs &Args, int FontID, const cColor &Text) const;
};

} // namespace comms
