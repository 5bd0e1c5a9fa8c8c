#include "comms/render/cViewer.h"

namespace comms {

void cViewer::Update() {
    const cRect &v = m_State.Viewport;
    m_AspectUsed = m_State.Aspect != 0.0f ? m_State.Aspect : v.GetWidth() / v.GetHeight();
}

int cViewer::PushState() { return m_States.Add(m_State); }

void cViewer::PopState() {
    if (m_States.IsEmpty()) {
        return;
    }
    m_State = m_States.GetLast();
    m_States.RemoveAt(m_States.Count() - 1);
    Update();
}

} // namespace comms
