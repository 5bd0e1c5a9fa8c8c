// comms::cFpsDisplay: the current frame rate, or "Paused", in a translucent box near a corner
// of the viewer. A left drag moves it; it then docks to the nearest corner or edge and keeps
// its distance to that point when the viewer changes size. The fade and the last rate shown
// are shared by all displays and outlive them.
//
// Main thread only.
#pragma once

#include "comms/core/cRect.h"
#include "comms/core/cVec2.h"
#include "comms/render/cWidget.h"

namespace comms {

class cFpsDisplay : public cWidget {
public:
    // Dock: the alignment code by which the box hangs in the viewer; (x, y) its offset from
    // that point (window y grows upward).
    cFpsDisplay(int Dock, float x, float y);
    ~cFpsDisplay() override;

    // A left press in the box starts a drag; anything else passes on.
    bool OnButtonDown(int Code) override;
    bool OnButtonUp(int Code) override;
    bool OnMouseMove() override;
    void OnRender() override;

    // The text shown for a rate: "Paused" while the timer is paused, else "<rate> FPS".
    static cStr Text(float ShownFps);

    cVec2 m_Offset;
    int m_Dock = 0;
    cRect m_DockRegion = cRect::Empty;
    bool m_Dragging = false;
    cRect m_Rect = cRect::Empty;
    cVec2 m_LastMousePos{0.0f, 0.0f};
};

} // namespace comms
