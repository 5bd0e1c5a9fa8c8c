#include "comms/render/cRender.h"

#include "comms/core/cMath.h"
#include "comms/image/cImage.h"
#include "comms/platform/cLog.h"
#include "comms/render/cViewer.h"

#include <cmath>

namespace comms {

cRender::Stub *cRender::s_Instance = nullptr;
cViewer *cRender::s_Viewer = nullptr;
cRect cRender::s_CurClipRect = cRect::Empty;
cList<cRect> cRender::s_ClipRectsStack;
cMat4 cRender::s_WorldMatrix = cMat4::Identity;
cMat4 cRender::s_WorldMatrixInverse = cMat4::Identity;
bool cRender::s_WorldMatrixInverseIsValid = true;
cMat3 cRender::s_NormalMatrix = cMat3::Identity;
bool cRender::s_NormalMatrixIsValid = true;
cList<cMat4> cRender::s_WorldMatricesStack;
cMat4 cRender::s_TextureMatrix[4] = {cMat4::Identity, cMat4::Identity, cMat4::Identity, cMat4::Identity};
int32_t cRender::s_CurDepthStateID = -1;
int32_t cRender::s_CurBlendStateID = -1;
cCullMode::Enum cRender::s_CurCullMode = cCullMode::None;
cList<int> cRender::s_DepthStatesStack;
cList<int> cRender::s_BlendStatesStack;
cList<cCullMode::Enum> cRender::s_CullModesStack;
cList<cRender::RenderTarget> cRender::s_RenderTargetsStack;
bool cRender::s_Wireframe = false;
bool s_BeginFrame = false;

const char *cFilter::ToString(int Filter) {
    static const char *const Names[] = {"Nearest", "Linear", "Bilinear", "Trilinear", "Bilinear Aniso",
                                        "Trilinear Aniso"};
    return Filter >= 0 && Filter < 6 ? Names[Filter] : "";
}

const char *cAddressMode::ToString(int Mode) {
    static const char *const Names[] = {"Wrap", "Clamp"};
    return Mode >= 0 && Mode < 2 ? Names[Mode] : "";
}

// ---- instance and start-up -------------------------------------------------------------

int cRender::GetType() { return s_Instance != nullptr ? s_Instance->GetType() : 0; }

bool cRender::Init(void *Window, int Param) {
    if (s_Instance == nullptr || !s_Instance->Init(Window, Param)) {
        return false;
    }
    ResetStates();
    cLog::Message("Registering vertex formats...");
    cVertex::Register();
    s_BeginFrame = false;
    return true;
}

void cRender::Free(bool DeleteInstance) {
    if (s_Instance == nullptr) {
        return;
    }
    s_Instance->Free();
    if (DeleteInstance) {
        delete s_Instance;
        s_Instance = nullptr;
    }
    s_DepthStatesStack.Clear();
    s_BlendStatesStack.Clear();
    s_CullModesStack.Clear();
    s_RenderTargetsStack.Clear();
    s_ClipRectsStack.Clear();
    s_WorldMatricesStack.Clear();
}

void cRender::ResetStates() {
    s_CurDepthStateID = -1;
    s_CurBlendStateID = -1;
    s_CurCullMode = cCullMode::None;
    if (s_Instance != nullptr) {
        s_Instance->SetDepthState(-1);
        s_Instance->SetBlendState(-1);
        s_Instance->SetCullMode(cCullMode::None);
    }
    s_WorldMatrix = cMat4::Identity;
    s_WorldMatrixInverse = cMat4::Identity;
    s_NormalMatrix = cMat3::Identity;
    s_WorldMatrixInverseIsValid = true;
    s_NormalMatrixIsValid = true;
    for (cMat4 &m : s_TextureMatrix) {
        m = cMat4::Identity;
    }
    s_Wireframe = false;
    s_CurClipRect = cRect::Empty;
    if (s_Instance != nullptr) {
        s_Instance->SetWireframe(false);
        s_Instance->SetClipRect(s_CurClipRect);
    }
}

bool cRender::GetFlipRenderTarget() { return s_Instance != nullptr && s_Instance->GetType() == 2; }

// ---- frames and viewer -------------------------------------------------------------------

void cRender::BeginFrame() {
    if (s_BeginFrame || s_Instance == nullptr) {
        return;
    }
    s_Instance->BeginFrame();
    s_BeginFrame = true;
}

void cRender::EndFrame() {
    if (!s_BeginFrame || s_Instance == nullptr) {
        return;
    }
    s_Instance->EndFrame();
    s_BeginFrame = false;
}

void cRender::Clear(bool ClearColor, bool ClearDepth, const cColor &Color, float Depth) {
    if (s_Instance != nullptr) {
        s_Instance->Clear(ClearColor, ClearDepth, Color, Depth);
    }
}

void cRender::SetViewer(cViewer *Viewer) {
    if (Viewer == nullptr) {
        return;
    }
    s_Viewer = Viewer;
    if (s_Instance != nullptr) {
        s_Instance->SetViewport(Viewer->m_State.Viewport);
        s_Instance->SetShaderAutoConstants();
    }
}

// ---- matrices -----------------------------------------------------------------------------

void cRender::SetWorldMatrix(const cMat4 &M) {
    s_WorldMatrix = M;
    s_WorldMatrixInverseIsValid = false;
    s_NormalMatrixIsValid = false;
    if (s_Instance != nullptr) {
        s_Instance->SetShaderAutoConstants();
    }
}

const cMat4 &cRender::GetWorldMatrixInverse() {
    if (!s_WorldMatrixInverseIsValid) {
        if (!cMat4::Invert(s_WorldMatrix, &s_WorldMatrixInverse)) {
            s_WorldMatrixInverse = cMat4::Identity;
        }
        s_WorldMatrixInverseIsValid = true;
    }
    return s_WorldMatrixInverse;
}

const cMat3 &cRender::GetNormalMatrix() {
    if (!s_NormalMatrixIsValid) {
        s_NormalMatrix = s_WorldMatrix.ToNormalMatrix();
        s_NormalMatrixIsValid = true;
    }
    return s_NormalMatrix;
}

void cRender::PushWorldMatrix() { s_WorldMatricesStack.Add(s_WorldMatrix); }

void cRender::PopWorldMatrix() {
    if (s_WorldMatricesStack.IsEmpty()) {
        return;
    }
    SetWorldMatrix(s_WorldMatricesStack.GetLast());
    s_WorldMatricesStack.RemoveAt(s_WorldMatricesStack.Count() - 1);
}

void cRender::SetTextureMatrix(const cMat4 &M, int Stage) {
    if (Stage < 0 || Stage > 3) {
        return;
    }
    s_TextureMatrix[Stage] = M;
    if (s_Instance != nullptr) {
        s_Instance->SetShaderAutoConstants();
    }
}

const cMat4 &cRender::GetTextureMatrix(int Stage) {
    return Stage >= 0 && Stage <= 3 ? s_TextureMatrix[Stage] : s_TextureMatrix[0];
}

// ---- clip rectangle and wireframe ---------------------------------------------------------

void cRender::SetClipRect(const cRect &Rect) {
    if (s_CurClipRect.IsEmpty() && Rect.IsEmpty()) {
        return;
    }
    const cRect &c = s_CurClipRect;
    if (std::fabs(Rect.Left - c.Left) <= cMath::Epsilon && std::fabs(Rect.Top - c.Top) <= cMath::Epsilon &&
        std::fabs(Rect.Right - c.Right) <= cMath::Epsilon && std::fabs(Rect.Bottom - c.Bottom) <= cMath::Epsilon) {
        return;
    }
    s_CurClipRect = Rect;
    if (s_Instance != nullptr) {
        s_Instance->SetClipRect(Rect);
    }
}

void cRender::PushClipRect() { s_ClipRectsStack.Add(s_CurClipRect); }

void cRender::PopClipRect() {
    if (s_ClipRectsStack.IsEmpty()) {
        return;
    }
    SetClipRect(s_ClipRectsStack.GetLast());
    s_ClipRectsStack.RemoveAt(s_ClipRectsStack.Count() - 1);
}

void cRender::SetWireframe(bool Enable) {
    if (Enable == s_Wireframe) {
        return;
    }
    if (s_Instance != nullptr) {
        s_Instance->SetWireframe(Enable);
    }
    s_Wireframe = Enable;
}

// ---- states -----------------------------------------------------------------------------

int cRender::GetDepthStateID(bool Test, bool Write, cDepthFunc::Enum Func) {
    return s_Instance != nullptr ? s_Instance->GetDepthStateID(Test, Write, Func) : -1;
}

void cRender::SetDepthState(int StateID) {
    if (StateID == s_CurDepthStateID) {
        return;
    }
    if (s_Instance != nullptr) {
        s_Instance->SetDepthState(StateID);
    }
    s_CurDepthStateID = StateID;
}

void cRender::PushDepthState() { s_DepthStatesStack.Add(s_CurDepthStateID); }

void cRender::PopDepthState() {
    if (s_DepthStatesStack.IsEmpty()) {
        return;
    }
    SetDepthState(s_DepthStatesStack.GetLast());
    s_DepthStatesStack.RemoveAt(s_DepthStatesStack.Count() - 1);
}

int cRender::GetBlendStateID(cBlendFactor::Enum Src, cBlendFactor::Enum Dst, cBlendMode::Enum Mode, unsigned Mask) {
    return s_Instance != nullptr ? s_Instance->GetBlendStateID(Src, Dst, Mode, Mask) : -1;
}

void cRender::SetBlendState(int StateID) {
    if (StateID == s_CurBlendStateID) {
        return;
    }
    if (s_Instance != nullptr) {
        s_Instance->SetBlendState(StateID);
    }
    s_CurBlendStateID = StateID;
}

void cRender::PushBlendState() { s_BlendStatesStack.Add(s_CurBlendStateID); }

void cRender::PopBlendState() {
    if (s_BlendStatesStack.IsEmpty()) {
        return;
    }
    SetBlendState(s_BlendStatesStack.GetLast());
    s_BlendStatesStack.RemoveAt(s_BlendStatesStack.Count() - 1);
}

void cRender::SetCullMode(cCullMode::Enum Mode) {
    if (Mode == s_CurCullMode) {
        return;
    }
    if (s_Instance != nullptr) {
        s_Instance->SetCullMode(Mode);
    }
    s_CurCullMode = Mode;
}

void cRender::PushCullMode() { s_CullModesStack.Add(s_CurCullMode); }

void cRender::PopCullMode() {
    if (s_CullModesStack.IsEmpty()) {
        return;
    }
    SetCullMode(s_CullModesStack.GetLast());
    s_CullModesStack.RemoveAt(s_CullModesStack.Count() - 1);
}

int cRender::GetSamplerStateID(cFilter::Enum Filter, cAddressMode::Enum U, cAddressMode::Enum V,
                               cAddressMode::Enum W) {
    return s_Instance != nullptr ? s_Instance->GetSamplerStateID(Filter, U, V, W) : -1;
}

// ---- render targets -----------------------------------------------------------------------

void cRender::PushRenderTarget(const int *Targets, int Count, int Depth, const int *Faces, bool KeepAspect) {
    if (Targets == nullptr || Count < 1) {
        return;
    }
    RenderTarget rt;
    rt.Targets.AddRange(Targets, Count);
    rt.Depth = Depth;
    if (Faces != nullptr) {
        rt.Faces.AddRange(Faces, Count);
    }
    s_RenderTargetsStack.Add(rt);
    if (s_Instance != nullptr) {
        s_Instance->SetRenderTargets(Targets, Count, Depth, Faces);
    }
    if (s_Viewer != nullptr) {
        s_Viewer->PushState();
        if (KeepAspect) {
            s_Viewer->m_State.Aspect = s_Viewer->GetAspectUsed();
            s_Viewer->Update();
        }
        s_Viewer->m_State.Viewport = GetTextureRect(Targets[0]);
        s_Viewer->Update();
        SetViewer(s_Viewer);
    }
    PushClipRect();
    SetClipRect(cRect::Empty);
}

void cRender::PopRenderTarget() {
    if (s_RenderTargetsStack.IsEmpty()) {
        return;
    }
    s_RenderTargetsStack.RemoveAt(s_RenderTargetsStack.Count() - 1);
    if (s_Instance != nullptr) {
        if (!s_RenderTargetsStack.IsEmpty()) {
            const RenderTarget &Top = s_RenderTargetsStack.GetLast();
            s_Instance->SetRenderTargets(Top.Targets.ToPtr(), Top.Targets.Count(), Top.Depth,
                                         Top.Faces.IsEmpty() ? nullptr : Top.Faces.ToPtr());
        } else {
            s_Instance->SetRenderTargets(nullptr, 0, -1, nullptr);
        }
    }
    if (s_Viewer != nullptr) {
        s_Viewer->PopState();
        SetViewer(s_Viewer);
    }
    PopClipRect();
}

cRect cRender::GetTextureRect(int TextureID) {
    if (s_Instance == nullptr) {
        return cRect(0.0f, 0.0f, -1.0f, -1.0f);
    }
    return cRect(0.0f, 0.0f, (float)s_Instance->GetTextureWidth(TextureID),
                 (float)s_Instance->GetTextureHeight(TextureID));
}

// ---- forwarded ----------------------------------------------------------------------------

const char *cRender::GetVendor() { return s_Instance != nullptr ? s_Instance->GetVendor() : ""; }
int cRender::GetMRTCount() { return s_Instance != nullptr ? s_Instance->GetMRTCount() : 0; }
bool cRender::SupportsNonPowerOfTwo() { return s_Instance != nullptr && s_Instance->SupportsNonPowerOfTwo(); }
bool cRender::GetDeviceRecentReset() { return s_Instance != nullptr && s_Instance->GetDeviceRecentReset(); }

void cRender::GetScreenSize(int *Width, int *Height) {
    if (s_Instance != nullptr) {
        s_Instance->GetScreenSize(Width, Height);
        return;
    }
    if (Width != nullptr) {
        *Width = 0;
    }
    if (Height != nullptr) {
        *Height = 0;
    }
}

bool cRender::ReadScreenPixels(int Width, int Height, unsigned char *Rgba) {
    return s_Instance != nullptr && s_Instance->ReadScreenPixels(Width, Height, Rgba);
}

bool cRender::ScreenShot(cImage *Image) {
    if (Image == nullptr) {
        return false;
    }
    Image->Free();
    int w = 0, h = 0;
    GetScreenSize(&w, &h);
    if (w <= 0 || h <= 0 || !Image->Create(cFormat::Rgba8, w, h, 1, 1)) {
        return false;
    }
    if (!ReadScreenPixels(w, h, Image->GetPixels(0))) {
        Image->Free();
        return false;
    }
    return true;
}

int cRender::AddVertexFormat(const cVertex::Format &Format) {
    return s_Instance != nullptr ? s_Instance->AddVertexFormat(Format) : -1;
}
int cRender::GetVertexSize(int FormatID) { return s_Instance != nullptr ? s_Instance->GetVertexSize(FormatID) : 0; }

int cRender::AddVertexBuffer(const void *Data, int SizeInBytes) {
    return s_Instance != nullptr ? s_Instance->AddVertexBuffer(Data, SizeInBytes) : -1;
}
int cRender::AddIndexBuffer(const void *Data, int Count, int IndexSize) {
    return s_Instance != nullptr ? s_Instance->AddIndexBuffer(Data, Count, IndexSize) : -1;
}
void cRender::FreeVertexBuffer(int BufferID) {
    if (s_Instance != nullptr) {
        s_Instance->FreeVertexBuffer(BufferID);
    }
}
void cRender::FreeIndexBuffer(int BufferID) {
    if (s_Instance != nullptr) {
        s_Instance->FreeIndexBuffer(BufferID);
    }
}
void cRender::SetVertexBuffer(int BufferID, intptr_t Offset) {
    if (s_Instance != nullptr) {
        s_Instance->SetVertexBuffer(BufferID, Offset);
    }
}
void cRender::SetIndexBuffer(int BufferID) {
    if (s_Instance != nullptr) {
        s_Instance->SetIndexBuffer(BufferID);
    }
}
void cRender::DrawArrays(cTopology::Enum Topology, int First, int Count) {
    if (s_Instance != nullptr) {
        s_Instance->DrawArrays(Topology, First, Count);
    }
}
void cRender::DrawArrays(cTopology::Enum Topology, const void *Vertices, int Count) {
    if (s_Instance != nullptr) {
        s_Instance->DrawArrays(Topology, Vertices, Count);
    }
}
void cRender::DrawIndexed(cTopology::Enum Topology, int First, int Count) {
    if (s_Instance != nullptr) {
        s_Instance->DrawIndexed(Topology, First, Count);
    }
}
void cRender::DrawIndexed(cTopology::Enum Topology, const void *Vertices, int VertexCount, const void *Indices,
                          int IndexCount, int IndexSize) {
    if (s_Instance != nullptr) {
        s_Instance->DrawIndexed(Topology, Vertices, VertexCount, Indices, IndexCount, IndexSize);
    }
}
void cRender::SetShader(int ShaderID) {
    if (s_Instance != nullptr) {
        s_Instance->SetShader(ShaderID);
    }
}
void cRender::FreeShader(int ShaderID) {
    if (s_Instance != nullptr) {
        s_Instance->FreeShader(ShaderID);
    }
}

} // namespace comms
