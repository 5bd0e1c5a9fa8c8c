// comms::cToolBar: the row of tool buttons a window may carry above its client (m_ToolBar).
// Until its layout and drawing exist it is a plain window of its own type.
#pragma once

#include "comms/widgets/cWnd.h"

namespace comms {

class cToolBar : public cWnd {
public:
    int GetType() const override { return TypeToolBar; }

    // How far the row is scrolled to the right, in pixels; a form scrolls its focused
    // control into view through it.
    float Scroll = 0.0f;
};

} // namespace comms
