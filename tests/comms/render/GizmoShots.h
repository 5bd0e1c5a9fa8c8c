// Pictures of gizmos on the real driver: a render target of the given size, a viewer looking
// at the origin from above, the right and the front, the stand-in widget host and the font of
// the labels; Shoot draws gizmos as a frame would and compares the picture with the committed
// reference "<Folder>/<Name>.png" (see rendertest::ExpectMatchesReference).
#pragma once

#include "tests/comms/render/GLWindow.h"
#include "tests/comms/render/GizmoFixture.h"
#include "tests/support/TestUtil.h"

#include <initializer_list>
#include <string>

namespace gizmotest {

class GizmoShots : public rendertest::GLWindow {
protected:
    // Folder below the source root.
    GizmoShots(int Width, int Height, const char *Folder) : m_Width(Width), m_Height(Height), m_Folder(Folder) {}

    void SetUp() override {
        rendertest::InstallFont("Calibri 11");
        GLWindow::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        const int Nearest = comms::cRender::GetSamplerStateID(comms::cFilter::Nearest, comms::cAddressMode::Clamp,
                                                              comms::cAddressMode::Clamp, comms::cAddressMode::Clamp);
        m_Target = comms::cRender::AddRenderTarget(m_Width, m_Height, comms::cFormat::Rgba8, Nearest, false, 0);
        ASSERT_GE(m_Target, 0);
        m_Viewer.SetLookAtViewProjection(comms::cVec3(6, 5, 10), comms::cVec3::Zero, 50.0f,
                                         comms::cRect(0, 0, (float)m_Width, (float)m_Height), 0.1f, 100.0f);
        comms::cInput::Init();
        comms::cInput_MousePos = comms::cVec2(2, 2);
    }

    void Shoot(std::initializer_list<comms::cWidget *> Gizmos, const std::string &Name) {
        comms::cRender::PushRenderTarget(&m_Target, 1, -1, nullptr, false);
        comms::cRender::SetViewer(&m_Viewer);
        comms::cRender::Clear(true, true, comms::cColor(0.2f, 0.2f, 0.25f, 1), 1.0f);
        for (comms::cWidget *g : Gizmos) {
            comms::cRender::SetDepthState(-1);
            comms::cRender::SetCullMode(comms::cCullMode::None);
            g->IsHot(false);
            g->OnRender();
        }
        comms::cRender::PopRenderTarget();
        comms::cImage Out;
        ASSERT_TRUE(comms::cRender::SaveRenderTarget(m_Target, &Out));
        // Pixels that may differ by more than the fuzz between driver builds.
        rendertest::ExpectMatchesReference(Out, Name, pelmtest::SourceDir() + "/" + m_Folder + "/" + Name + ".png", 40);
    }

    // Puts the mouse over a world point.
    void MouseAt(const comms::cVec3 &p) const {
        const comms::cVec3 s = comms::cVec3::TransformCoordinate(p, m_Viewer.m_WorldToScreen);
        comms::cInput_MousePos = comms::cVec2(s.x, s.y);
    }

    StandInHost m_Host;
    int m_Width, m_Height;
    std::string m_Folder;
    int m_Target = -1;
};

} // namespace gizmotest
