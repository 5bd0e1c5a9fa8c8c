// comms::cTheme_Fragile: the animated theme (rounded gradient shapes, controls that grow
// when hovered, focus that follows the mouse). Its metrics scale with the ratio of two font
// heights, Scale. Until its fonts and drawing exist it keeps the base metrics of cTheme
// and draws nothing.
#pragma once

#include "comms/widgets/cTheme.h"

namespace comms {

class cTheme_Fragile : public cTheme {
public:
    void Draw(const DrawArgs &Args) const override;

    // The ratio the metrics were scaled by.
    float Scale = 1.0f;
};

} // namespace comms
