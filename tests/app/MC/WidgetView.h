// A hidden window with a camera on the origin for the widget scheme tests: the screen
// projection and pick rays of the render system, keys and the left button set by hand, and the
// preset mesh library emptied around each test (its render meshes die with the backend).
#pragma once

#include "app/MC/prims/PrimLib.h"
#include "app/MC/prims/SimpleHandlers.h"
#include "app/MC/prims/WidgetsScheme.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "app/tools/ScreenProjection.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "comms/core/cIO.h"
#include "comms/platform/cInput.h"
#include "excomms/cMeshConatainer.h"
#include "tests/comms/render/GLWindow.h"

#include <gtest/gtest.h>

namespace widgettest {

constexpr float NoHit = 3.4028235e38f;

// Empties the gizmo mesh pairs InitPrimitives loaded.
inline void FreeGizmoMeshes() {
    StaticMesh **R[] = {&shm_Cylinder, &shm_Pyramid, &shm_Cube, &shm_Sphere, &shm_Octa, &shm_Gear, &shm_Sector};
    comms::cMeshConatainer **M[] = {&sh_Cylinder, &sh_Pyramid, &sh_Cube, &sh_Sphere, &sh_Octa, &sh_Gear, &sh_Sector};
    for (int i = 0; i < 7; i++) {
        delete *R[i];
        delete *M[i];
        *R[i] = nullptr;
        *M[i] = nullptr;
    }
}

class WidgetView : public rendertest::GLWindow {
protected:
    void SetUp() override {
        rendertest::GLWindow::SetUp();
        // The program starts the file hub before any mesh is read; relative names resolve only
        // after that.
        comms::cIO::Init();
        SavedToScreen = IRS_Services::WorldToScreenSpace;
        IRS_Services::WorldToScreenSpace = WorldToScreenSpace;
        InitWinCodes();
        comms::cInput::Init();
        Look({0, 0, 100});
        FreeMeshLib();
        FreeGizmoMeshes();
    }
    void TearDown() override {
        for (int vk : {0x58, 0x59, 0x5A, 16, 17}) {
            Key(vk, false);
        }
        comms::cInput_MouseState.Left = false;
        Widgets::lPressed = false;
        IRS_Services::WorldToScreenSpace = SavedToScreen;
        FreeMeshLib();
        FreeGizmoMeshes();
        rendertest::GLWindow::TearDown();
    }

    // A perspective camera at Eye looking at the origin, taken as the frame's projection.
    void Look(const comms::cVec3 &Eye) {
        m_Viewer.SetLookAtViewProjection(Eye, {0, 0, 0}, 60, comms::cRect(0, 0, W, H), 1, 1000);
        SetupVPTM();
    }
    static void Key(int VK, bool Down) { comms::cInput_KeyboardState.KeyDown[GetCodeByVK(VK)] = Down; }
    static void Left(bool Down) { comms::cInput_MouseState.Left = Down; }
    static void Mouse(const comms::cVec2 &m) { Widgets::MouseX = int(m.x), Widgets::MouseY = int(m.y); }
    // The window position of a world point (pixels, y down), as the mouse would give it.
    static comms::cVec2 At(const comms::cVec3 &p) {
        comms::cVec3 s = p;
        WorldToScreenSpace(s);
        return {s.x, s.y};
    }
    static comms::cSeg RayAt(const comms::cVec3 &p) { return IRS->GetPickRay(At(p)); }

    void (*SavedToScreen)(comms::cVec3 &) = nullptr;
};

} // namespace widgettest
