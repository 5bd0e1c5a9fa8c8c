#include "app/shell/Background.h"

#include "app/MC/voxel/StaticFromRawMesh.h"
#include "app/core/PackedColor.h"
#include "app/options/AppOptions.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "app/render/RenderSystem.h"
#include "app/shell/PenInterface.h"
#include "comms/render/RenderLookup.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"
#include "comms/render/cViewer.h"
#include "excomms/cMeshIO.h"

using comms::cRender;

namespace background {
namespace {

comms::cMeshConatainer *mSky = nullptr;
StaticMesh *smSky = nullptr;

// The screen shaders put every pixel at the middle depth: the colour is drawn without depth
// writes and the rectangle's depth is then cleared to the far plane (ResetDepth).
int DepthAlways() {
    static comms::cRenderCachedID ID;
    return ID.Get([] { return cRender::GetDepthStateID(true, false, comms::cDepthFunc::Always); });
}

} // namespace

int SolidUI() {
    static comms::cRenderCachedID ID;
    return ID.Get([] {
        return IRS->GetShaderID("SolidUI", comms::cVertex::PositionColoredTextured2::FormatID, "#define SCREEN_SPACE");
    });
}

namespace {

// Clears the depth of r, within the drawing area already set, to the far plane, and its
// colour too when Color is given.
void Clear(const Rct &r, const uint32_t *Color) {
    const Rct Kept = IRS->GetViewPort();
    Rct Area = r;
    if (!Kept.Clip(Area)) {
        return;
    }
    IRS->SetViewPort(Area);
    const uint32_t c = Color != nullptr ? *Color : 0;
    cRender::Clear(Color != nullptr, true,
                   comms::cColor(float((c >> 16) & 0xFF) / 255, float((c >> 8) & 0xFF) / 255, float(c & 0xFF) / 255,
                                 float(c >> 24) / 255),
                   1.0f);
    IRS->SetViewPort(Kept);
}
void ResetDepth(const Rct &r) { Clear(r, nullptr); }

int HudSmooth() {
    static comms::cRenderCachedID ID;
    return ID.Get([] { return IRS->GetScreenShader("hud_smooth"); });
}

// The gradient's colour at row y (upward) of InitVP: the top colour at its top edge.
uint32_t GradientAt(float y) {
    const comms::cVec4 Top = DW2V4D(AppOptions::TopBackgroundColor);
    const comms::cVec4 Bottom = DW2V4D(AppOptions::BottomBackgroundColor);
    const float t = InitVP.h > 0 ? (InitVP.y + InitVP.h - y) / InitVP.h : 0.0f;
    comms::cVec4 c = Top + (Bottom - Top) * t;
    return V4D2DW(c);
}

// A rectangle through a screen shader of ours (the batch's default one would bind a texture of
// its own), with Texture on unit 0 unless it is -1.
void ScreenRect(const Rct &r, const Rct &uv, int Shader, int Texture, uint32_t Low, uint32_t High) {
    rsRestoreShader();
    rsSetShader(Shader);
    if (Texture != -1) {
        rsSetTexture(Texture, 0);
    }
    cRender::SetDepthState(DepthAlways());
    // The batch's first two corners lie on the rectangle's lower edge (y upward).
    rsRect(r, uv, 1.0f, Low, Low, High, High);
    rsFlush(true, true, true, true);
    rsRestoreShader();
    ResetDepth(r);
}

void Gradient(const Rct &r) {
    if (SolidUI() == -1) {
        // Without the shader the batch is left alone: its shaders would be looked up before
        // the data has them. The rectangle takes its middle row's colour.
        const uint32_t Middle = GradientAt(r.y + r.h / 2);
        Clear(r, &Middle);
        return;
    }
    ScreenRect(r, Rct{0, 0, 1, 1}, SolidUI(), -1, GradientAt(r.y), GradientAt(r.y + r.h));
}

void Image(const Rct &r) {
    if (HudSmooth() == -1) {
        Gradient(r);
        return;
    }
    const Rct &V = InitVP;
    const Rct uv{(r.x - V.x) / V.w, (r.y - V.y) / V.h, r.w / V.w, r.h / V.h};
    ScreenRect(r, uv, HudSmooth(), AppOptions::BackgrImage, 0xFFFFFFFFu, 0xFFFFFFFFu);
}

void Sky(const Rct &r) {
    CreateSkyMesh();
    comms::cViewer *Viewer = cRender::s_Viewer;
    if (smSky == nullptr || Viewer == nullptr) {
        return;
    }
    const comms::cRect KeptRect = Viewer->m_State.Viewport;
    const Rct KeptVP = IRS->GetViewPort();
    // Within the drawing area already set: a caller's clip (the voxel redraw's) holds.
    Rct Area = r;
    if (!KeptVP.Clip(Area)) {
        return;
    }
    Viewer->m_State.Viewport = comms::cRect(0, 0, InitVP.w, InitVP.h);
    Viewer->Update();
    cRender::SetViewer(Viewer);
    smSky->setTexture(AppOptions::SkyBoxImage, 0);
    cRender::SetDepthState(DepthAlways());
    IRS->SetViewPort(Area);
    // Around the camera, wherever it has moved.
    cRender::PushWorldMatrix();
    cRender::SetWorldMatrix(comms::cMat4::Translation(Viewer->m_State.Pos));
    smSky->render();
    cRender::PopWorldMatrix();
    IRS->SetViewPort(KeptVP);
    Viewer->m_State.Viewport = KeptRect;
    Viewer->Update();
    cRender::SetViewer(Viewer);
    ResetDepth(r);
}

} // namespace
} // namespace background

void CreateSkyMesh() {
    // The render mesh's buffers belong to the backend that made them.
    static comms::cRenderLookup Start;
    if (Start.Fresh() && background::smSky != nullptr) {
        background::smSky->ForgetBuffers();
        delete background::smSky;
        background::smSky = nullptr;
    }
    if (background::mSky == nullptr) {
        background::mSky = comms::cMeshIO::LoadMesh("Textures/sky_object.obj");
    }
    if (background::mSky != nullptr && background::smSky == nullptr) {
        background::smSky = CreateStaticFromRawMeshUV(background::mSky);
    }
}

void RenderBackground(Rct r) {
    if (InitVP.Clip(r)) {
        int Mode = -1;
        switch (AppOptions::UseBackgrImage) {
        case 0:
            Mode = 0;
            break;
        case 1:
            Mode = AppOptions::BackgrImage != -1 ? 1 : 0;
            break;
        case 2:
            Mode = AppOptions::SkyBoxImage == -1 || PenInterface::isOrthoCamera ? 0 : 2;
            break;
        default:
            break;
        }
        if (Mode == 0) {
            background::Gradient(r);
        } else if (Mode == 1) {
            background::Image(r);
        } else if (Mode == 2) {
            background::Sky(r);
        }
    }
    rsEnableZ(true);
}
