/*
 * Turns drag deltas and menu codes into changes of the viewer, the light, the shading mode and the
 * texture view. The camera functions fetch the viewer on each call, while the light functions edit
 * the vector passed in or the ambient option. The PenInterface methods dispatch on a numeric code,
 * and codes without a case go straight to the common ending.
 */
#include "app/shell/ViewOperations.h"

#include "app/options/AppOptions.h"
#include "app/painttools/StdPen.h"
#include "app/render/IRenderSystem.h"
#include "app/shell/PenInterface.h"
#include "app/shell/ShellServices.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "comms/render/cFreeViewer.h"

using comms::cVec2;
using comms::cVec3;

int CurTexView = 0;

void MoveCamera(float dx, float dy, int type) {
    comms::cFreeViewer *Viewer = GetFreeViewer();
    if (Viewer == nullptr) {
        return;
    }
    const cVec2 d(dx, -dy);
    switch (type) {
    case 0:
        Viewer->Tumble(d);
        break;
    case 1:
        Viewer->Track(d);
        break;
    case 2:
        Viewer->Dolly(d);
        break;
    default:
        break;
    }
}

void ChangeFov(int delta, int) {
    comms::cViewer *Viewer = GetViewer();
    if (Viewer == nullptr) {
        return;
    }
    // A delta of 30 narrows the view by about 10 degrees.
    float f = float(double(Viewer->m_State.FovDeg) + delta * -0.3333);
    if (f < 1) {
        f = 1;
    }
    if (f > 179) {
        f = 179;
    }
    Viewer->m_State.FovDeg = f;
    Viewer->Update();
}

void MoveLight(cVec3 &v, int dx, int dy) {
    const float L = v.Length();
    const cVec3 n = cVec3::Normalize(v);
    const float Step = 0.006666667f;
    const cVec3 m(Step * float(-dx), Step * float(dy), 0.0f);
    // The part of the drag at right angles to the light, as long as the drag.
    const cVec3 k = cVec3::Cross(n, m);
    // Crossing back with n removes the part of the drag along the light, which would not turn it.
    // A drag of 150 pixels makes w about 1 long, a turn of 45 degrees.
    const cVec3 w = cVec3::Normalize(cVec3::Cross(k, n)) * m.Length();
    cVec3 t = cVec3::Normalize(n + w);
    // A light swung to z = 0 is lifted to 0.3 and ends near 0.287 once normalised.
    if (t.z < 0.3f) {
        t.z = 0.3f;
        t = cVec3::Normalize(t);
    }
    v = t * L;
}

void MoveLightBright(cVec3 &v, int delta, int) {
    float b = v.Length() + float(delta) / 256.0f;
    // The floor keeps the vector from reaching zero, where its direction would be lost.
    if (double(b) < 0.1) {
        b = 0.1f;
    }
    if (b > 2) {
        b = 2;
    }
    v = cVec3::Normalize(v) * b;
}

void MoveLightAmbient(int delta, int) {
    float &a = AppOptions::LightAmbient;
    a += float(delta) / 256.0f;
    if (a < 0) {
        a = 0;
    }
    if (a > 1) {
        a = 1;
    }
}

bool PenInterface::ToggleOrthoCamera() {
    isOrthoCamera = !isOrthoCamera;
    return true;
}

void PenInterface::ShowOrtho() {
    // The cast gives null for a widget of another type, and no icon changes then.
    auto *Button = dynamic_cast<DrawTexRect *>(BaseWidget::CurrentWidget);
    if (Button != nullptr) {
        Button->SetIcon(Button->Textures[0], isOrthoCamera ? 11 : 7, 4, 4);
    }
}

bool PenInterface::SelectViewType(int type) {
    switch (type) {
    case 0:
    case 1:
    case 2:
        cShell_Services::AutoShift(ColorTexturePreview);
        CurTexView = type;
        break;
    case 3:
    case 4:
        cShell_Services::SetFeezeView(true);
        ShadeMode = type - 3;
        break;
    case 5:
    case 6:
    case 7:
    case 8:
        ShadeMode = type - 3;
        break;
    case 9:
        AppOptions::ShowGrid2D = !AppOptions::ShowGrid2D;
        // Returns early so that GeneralPen::ViewType keeps its value; the other types reset it to
        // -1.
        return false;
    default:
        break;
    }
    GeneralPen::ViewType = -1;
    return false;
}

bool PenInterface::SetViewDir(int code, int, int) {
    switch (code) {
    case 8:
        StdPenTool::AddCamShortcut();
        break;
    case 9:
        StdPenTool::DelCamShortcut(-1);
        break;
    case 10:
        StdPenTool::ActivateCamShortcut(-1, true);
        break;
    case 11:
        StdPenTool::ActivateCamShortcut(1, true);
        break;
    default:
        break;
    }
    return true;
}
