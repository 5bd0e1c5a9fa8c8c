// Windows for the window base's tests: a top-level window that counts as active (as a form
// does), lays its client out over its bounds and records the drawing requests it makes.
#pragma once

#include "comms/platform/cInput.h"
#include "comms/platform/cTimer.h"
#include "comms/widgets/cTheme_WindowsStandard.h"
#include "comms/widgets/cWidgets.h"
#include "comms/widgets/cWnd.h"

#include <functional>
#include <vector>

namespace wndtest {

// The standard metrics with the requests recorded instead of drawn.
class RecordingTheme : public comms::cTheme_WindowsStandard {
public:
    void Draw(const DrawArgs &Args) const override { Drawn.push_back(Args); }
    mutable std::vector<DrawArgs> Drawn;
};

inline RecordingTheme &Theme() {
    static RecordingTheme *t = new RecordingTheme;
    return *t;
}

class TestWnd : public comms::cWnd {
public:
    explicit TestWnd(comms::cWnd *Parent = nullptr) {
        m_Parent = Parent;
        m_Theme = Parent != nullptr ? Parent->GetTheme() : &Theme();
        m_Visible = m_Enabled = true;
        m_VisibleTend = m_VisibleTarget = m_EnabledTend = m_EnabledTarget = 1.0f;
    }
    bool IsActive() override { return m_Parent != nullptr ? comms::cWnd::IsActive() : Active; }
    void Activate() override {
        Activations++;
        comms::cWnd::Activate();
    }
    // Bounds and client alike; the layout is computed twice so that the corner sharing
    // sees this layout's scroll flags.
    void Place(const comms::cRect &r) {
        m_Bounds = m_Client = r;
        CalcRects();
        CalcRects();
    }
    void OnRender() override {
        CalcTends();
        CalcRects();
        comms::cWnd::OnRender();
    }
    void MsgProc(int ID, int Msg, const void *Old, const void *New) override {
        if (OnMsg) {
            OnMsg(ID, Msg, Old, New);
        } else {
            comms::cWnd::MsgProc(ID, Msg, Old, New);
        }
    }
    int GetType() const override { return Type; }
    bool IsClosedPanel() const override { return Closed; }

    bool Active = true;
    int Activations = 0;
    int Type = 0;
    bool Closed = false;
    std::function<void(int, int, const void *, const void *)> OnMsg;
};

// Scrollable content of Width x Height in the window's coordinates (scrolled to the start).
inline void SetContent(comms::cWnd *w, float Width, float Height) {
    w->m_RelClient = comms::cRect(0.0f, -Height, Width, 0.0f);
}

} // namespace wndtest
