// A fixed viewer made current, a stand-in widget host that records the capture, and the
// mouse and Control key set by hand: what the gizmo tests drive the gizmos with. The host
// is the real one's contract: at most one capture, never taken over while held.
#pragma once

#include "comms/platform/cInput.h"
#include "comms/render/cGizmo.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "comms/render/cWidget.h"

#include <gtest/gtest.h>

#include <memory>

namespace gizmotest {

inline const comms::cWidget *g_Captured = nullptr;

// Installs the stand-in host's capture for its lifetime; the hooks it found come back after.
class StandInHost {
public:
    StandInHost()
        : m_IsCaptured(comms::cWidget_Host::IsCaptured), m_SetCapture(comms::cWidget_Host::SetCapture),
          m_ReleaseCapture(comms::cWidget_Host::ReleaseCapture), m_IsAnyCaptured(comms::cWidget_Host::IsAnyCaptured) {
        comms::cWidget_Host::IsCaptured = [](const comms::cWidget *w) { return w != nullptr && w == g_Captured; };
        comms::cWidget_Host::SetCapture = [](const comms::cWidget *w) {
            if (g_Captured == nullptr) {
                g_Captured = w;
            }
        };
        comms::cWidget_Host::ReleaseCapture = [] { g_Captured = nullptr; };
        comms::cWidget_Host::IsAnyCaptured = [] { return g_Captured != nullptr; };
        g_Captured = nullptr;
        comms::g_RepeatManipulator.Clear();
    }
    ~StandInHost() {
        comms::cWidget_Host::IsCaptured = m_IsCaptured;
        comms::cWidget_Host::SetCapture = m_SetCapture;
        comms::cWidget_Host::ReleaseCapture = m_ReleaseCapture;
        comms::cWidget_Host::IsAnyCaptured = m_IsAnyCaptured;
        g_Captured = nullptr;
        comms::g_RepeatManipulator.Clear();
    }
    StandInHost(const StandInHost &) = delete;
    StandInHost &operator=(const StandInHost &) = delete;

private:
    bool (*m_IsCaptured)(const comms::cWidget *);
    void (*m_SetCapture)(const comms::cWidget *);
    void (*m_ReleaseCapture)();
    bool (*m_IsAnyCaptured)();
};

class GizmoFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_Host = std::make_unique<StandInHost>();
        comms::cInput::Init();
        SetControl(false);
        // Away from every gizmo: a pointer left over one by an earlier test would light it up.
        MouseAt(comms::cVec2(0, 0));
        m_SavedViewer = comms::cRender::s_Viewer;
        // Looking at the origin from above, the right and the front: no axis is hidden.
        Look(comms::cVec3(6, 5, 10), comms::cVec3::Zero);
        comms::cRender::s_Viewer = &m_Viewer;
    }
    void TearDown() override {
        m_Host.reset();
        SetControl(false);
        comms::cRender::s_Viewer = m_SavedViewer;
    }

    void Look(const comms::cVec3 &Eye, const comms::cVec3 &Target) {
        m_Viewer.SetLookAtViewProjection(Eye, Target, 60.0f, comms::cRect(0, 0, 640, 480), 0.1f, 1000.0f);
    }
    // An orthographic viewer looking along -Z, one world unit per pixel.
    void LookOrthoAlongNegZ() {
        Look(comms::cVec3(0, 0, 50), comms::cVec3::Zero);
        m_Viewer.m_State.IsOrtho = true;
        m_Viewer.m_State.OrthoZoom = 1.0f;
        m_Viewer.m_State.OrthoDepth = 1000.0f;
        m_Viewer.Update();
    }

    // The window point (y upward) that a world point maps to.
    comms::cVec2 ScreenOf(const comms::cVec3 &p) const {
        const comms::cVec3 s = comms::cVec3::TransformCoordinate(p, m_Viewer.m_WorldToScreen);
        return comms::cVec2(s.x, s.y);
    }
    static void MouseAt(const comms::cVec2 &p) { comms::cInput_MousePos = p; }
    void MouseAt(const comms::cVec3 &p) const { MouseAt(ScreenOf(p)); }
    static void SetControl(bool Down) { comms::cInput_KeyboardState.KeyDown[comms::cInput::Control] = Down; }
    static bool Captured(const comms::cWidget *w) { return g_Captured == w; }

    // Press, move through the points and release, all with the left button.
    template <class Gizmo> static bool Drag(Gizmo &g, const comms::cVec2 &From, const comms::cVec2 &To) {
        MouseAt(From);
        if (!g.OnButtonDown(comms::cInput::LeftButton)) {
            return false;
        }
        MouseAt(To);
        g.OnMouseMove();
        g.OnButtonUp(comms::cInput::LeftButton);
        return true;
    }

    comms::cViewer m_Viewer;

private:
    std::unique_ptr<StandInHost> m_Host;
    comms::cViewer *m_SavedViewer = nullptr;
};

inline void ExpectVec(const comms::cVec3 &a, const comms::cVec3 &b, float Tolerance, const char *Why = "") {
    EXPECT_NEAR(a.x, b.x, Tolerance) << Why;
    EXPECT_NEAR(a.y, b.y, Tolerance) << Why;
    EXPECT_NEAR(a.z, b.z, Tolerance) << Why;
}

} // namespace gizmotest
