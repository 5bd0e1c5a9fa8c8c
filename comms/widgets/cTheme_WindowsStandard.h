// comms::cTheme_WindowsStandard: the flat theme (grey bevelled faces, no animation: its
// rates are infinite, so every tend jumps). It alone draws tooltips. Until its fonts and
// drawing exist it keeps the base metrics of cTheme and draws nothing.
#pragma once

#include "comms/widgets/cTheme.h"

namespace comms {

class cTheme_WindowsStandard : public cTheme {
public:
    void Draw(const DrawArgs &Args) const override;
};

} // namespace comms
