// comms::cViewer: the engine camera, reduced to the part the render facade moves when it
// switches render targets: the viewport rectangle in window pixels and the aspect, saved and
// restored as one state block. The current viewer is cRender::s_Viewer.
//
// Main thread only; a plain object without locks.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cRect.h"

namespace comms {

class cViewer {
public:
    // The block that PushState saves and PopState restores.
    struct State {
        cRect Viewport{0.0f, 0.0f, 640.0f, 480.0f}; // window area in pixels
        float Aspect = 0.0f;                         // width / height; 0: from the viewport
    };

    cViewer() { Update(); }
    virtual ~cViewer() = default;

    // Recomputes what follows from the state; call after writing state fields.
    void Update();
    // The aspect actually used (the field, or the viewport's when the field is 0).
    float GetAspectUsed() const { return m_AspectUsed; }

    // Saves a copy of the state; answers its index on the stack.
    int PushState();
    // Restores the last saved state and updates; nothing with an empty stack.
    void PopState();

    State m_State;

private:
    cList<State> m_States;
    float m_AspectUsed = 0.0f;
};

} // namespace comms
