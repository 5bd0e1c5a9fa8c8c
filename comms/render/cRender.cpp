/*
 * Static front end of the renderer: calls go to one backend object, s_Instance, and without it
 * they do nothing there or answer a neutral value such as -1, 0, false or an empty string. Depth,
 * blend, cull, clip, wireframe and matrix state is mirrored in statics, so that repeated settings
 * can be dropped and the stacks can restore earlier ones. A backend must be in place before Init,
 * which brings mirror and device to the same defaults; drawing then goes between BeginFrame and
 * EndFrame. Render targets tie several parts together, since pushing one also saves and replaces
 * the viewer state and the clip rectangle. The rest prepares textures, shader texts and constants
 * for the backend.
 */
#include "comms/render/cRender.h"

#include "comms/core/cMath.h"
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/image/cImage.h"
#include "comms/platform/cLog.h"
#include "comms/render/cViewer.h"

#include <cmath>
#include <cstring>
#include <string>

namespace comms {

// Free(true) deletes the backend through this pointer, so it has to come from new. Free(false)
// keeps it, and Init can start the same object again.
cRender::Stub *cRender::s_Instance = nullptr;
// Borrowed: nothing here deletes the viewer, so it must outlive its use as the current one.
// SetViewer ignores null and therefore cannot clear it.
cViewer *cRender::s_Viewer = nullptr;
// An empty rectangle means no clipping; ResetStates and PushRenderTarget use it to lift the limit.
cRect cRender::s_CurClipRect = cRect::Empty;
cList<cRect> cRender::s_ClipRectsStack;
cMat4 cRender::s_WorldMatrix = cMat4::Identity;
cMat4 cRender::s_WorldMatrixInverse = cMat4::Identity;
// Tells whether s_WorldMatrixInverse belongs to the present s_WorldMatrix. It starts true because
// the identity is its own inverse.
bool cRender::s_WorldMatrixInverseIsValid = true;
cMat3 cRender::s_NormalMatrix = cMat3::Identity;
bool cRender::s_NormalMatrixIsValid = true;
cList<cMat4> cRender::s_WorldMatricesStack;
cMat4 cRender::s_TextureMatrix[4] = {cMat4::Identity, cMat4::Identity, cMat4::Identity, cMat4::Identity};
// -1 is the default state, the same id ResetStates hands to the backend. The mirror is only right
// while state changes go through the setters here.
int32_t cRender::s_CurDepthStateID = -1;
int32_t cRender::s_CurBlendStateID = -1;
cCullMode::Enum cRender::s_CurCullMode = cCullMode::None;
cList<int> cRender::s_DepthStatesStack;
cList<int> cRender::s_BlendStatesStack;
cList<cCullMode::Enum> cRender::s_CullModesStack;
// Holds copies of the id lists, because PopRenderTarget must bind an outer target again long after
// the caller's arrays are gone.
cList<cRender::RenderTarget> cRender::s_RenderTargetsStack;
bool cRender::s_Wireframe = false;
// Grows by one with each successful Init, so a value remembered earlier shows whether the backend
// has been started again since.
int cRender::s_Generation = 0;
// True between BeginFrame and EndFrame; it keeps the two calls paired for the backend.
bool s_BeginFrame = false;

// The table is indexed by the enum value, so both must keep the same order: 3 gives "Trilinear". A
// value outside 0 to 5 gives an empty string, not null.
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

// A missing or failing backend returns false before any shared state is touched. The steps after
// it depend on a started backend, so they cannot move ahead of its Init.
bool cRender::Init(void *Window, int Param) {
    if (s_Instance == nullptr || !s_Instance->Init(Window, Param)) {
        return false;
    }
    s_Generation++;
    // cMat4 receives the function rather than a value, so it sees the type of whichever instance
    // is current, and 0 once there is none.
    cMat4::RenderType = &cRender::GetType;
    // The setters skip a value equal to the mirrored one. Without this reset a value left from an
    // earlier run could match, and the fresh device would not be told.
    ResetStates();
    cLog::Message("Registering vertex formats...");
    cVertex::Register();
    // A frame left open before a restart is forgotten; otherwise the next BeginFrame would return
    // at once without reaching the backend.
    s_BeginFrame = false;
    return true;
}

// Stops the backend, optionally deletes it, then drops saved state. After Free(true) a second call
// finds no instance and does nothing.
void cRender::Free(bool DeleteInstance) {
    if (s_Instance == nullptr) {
        return;
    }
    s_Instance->Free();
    if (DeleteInstance) {
        delete s_Instance;
        s_Instance = nullptr;
    }
    // The saved ids and targets belong to the backend just stopped; a later pop must not hand them
    // to the next one.
    s_DepthStatesStack.Clear();
    s_BlendStatesStack.Clear();
    s_CullModesStack.Clear();
    s_RenderTargetsStack.Clear();
    s_ClipRectsStack.Clear();
    s_WorldMatricesStack.Clear();
    // The old window's clipping would narrow every viewport asked for until the next start.
    s_CurClipRect = cRect::Empty;
}

// Sets mirror and backend to the defaults together. It calls the instance directly, because
// SetDepthState and its like would skip a value that the mirror already holds. The push stacks are
// left as they are, so a later pop can still bring back an older state.
void cRender::ResetStates() {
    s_CurDepthStateID = -1;
    s_CurBlendStateID = -1;
    s_CurCullMode = cCullMode::None;
    if (s_Instance != nullptr) {
        s_Instance->SetDepthState(-1);
        s_Instance->SetBlendState(-1);
        s_Instance->SetCullMode(cCullMode::None);
    }
    // The inverse and normal matrix of the identity are known, so they are stored at once and
    // marked valid instead of being computed later.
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
    // A second BeginFrame before EndFrame is ignored, so nested callers open one backend frame.
    // The first EndFrame closes it for all of them.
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

// Call it again after changing the current viewer's state, as PushRenderTarget does: the viewport
// is handed to the backend only here. The constants are refreshed last because they include
// viewport size, viewer position and view matrices, which must already be the new ones.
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
    // Only marks the derived matrices stale. The inversion is paid for when a getter asks, so
    // several changes in a row cost none.
    s_WorldMatrixInverseIsValid = false;
    s_NormalMatrixIsValid = false;
    if (s_Instance != nullptr) {
        s_Instance->SetShaderAutoConstants();
    }
}

const cMat4 &cRender::GetWorldMatrixInverse() {
    if (!s_WorldMatrixInverseIsValid) {
        // A matrix without an inverse, such as one that flattens an axis, yields the identity. It
        // is marked valid all the same, so the failed inversion is not tried again until the world
        // matrix changes.
        if (!cMat4::Invert(s_WorldMatrix, &s_WorldMatrixInverse)) {
            s_WorldMatrixInverse = cMat4::Identity;
        }
        s_WorldMatrixInverseIsValid = true;
    }
    return s_WorldMatrixInverse;
}

// Computed on the first request after a SetWorldMatrix. The reference points at the shared cache,
// so copy the value if it must survive a later change.
const cMat3 &cRender::GetNormalMatrix() {
    if (!s_NormalMatrixIsValid) {
        s_NormalMatrix = s_WorldMatrix.ToNormalMatrix();
        s_NormalMatrixIsValid = true;
    }
    return s_NormalMatrix;
}

// Saves a copy and leaves the current matrix in force, so the caller can build on it.
void cRender::PushWorldMatrix() { s_WorldMatricesStack.Add(s_WorldMatrix); }

void cRender::PopWorldMatrix() {
    if (s_WorldMatricesStack.IsEmpty()) {
        return;
    }
    // Goes through SetWorldMatrix so that the derived matrices become stale and the shader
    // constants follow. The argument refers to the list element itself, so the removal has to come
    // after the call; the other pops keep the same order.
    SetWorldMatrix(s_WorldMatricesStack.GetLast());
    s_WorldMatricesStack.RemoveAt(s_WorldMatricesStack.Count() - 1);
}

void cRender::SetTextureMatrix(const cMat4 &M, int Stage) {
    // Stages run from 0 to 3; a write to another one is dropped.
    if (Stage < 0 || Stage > 3) {
        return;
    }
    s_TextureMatrix[Stage] = M;
    if (s_Instance != nullptr) {
        s_Instance->SetShaderAutoConstants();
    }
}

// A stage out of range reads stage 0, as the reference returned must refer to something.
const cMat4 &cRender::GetTextureMatrix(int Stage) {
    return Stage >= 0 && Stage <= 3 ? s_TextureMatrix[Stage] : s_TextureMatrix[0];
}

// ---- clip rectangle and wireframe ---------------------------------------------------------

void cRender::SetClipRect(const cRect &Rect) {
    // Two empty rectangles both mean no clipping, even when their coordinates differ, so they are
    // caught before the edges are compared.
    if (s_CurClipRect.IsEmpty() && Rect.IsEmpty()) {
        return;
    }
    const cRect &c = s_CurClipRect;
    // All four edges must lie within Epsilon for the call to be skipped. The stored rectangle then
    // stays as it was, so small steps add up: two moves of 0.6 Epsilon the same way are 1.2 from
    // the stored edge, and the second one is applied.
    if (std::fabs(Rect.Left - c.Left) <= cMath::Epsilon && std::fabs(Rect.Top - c.Top) <= cMath::Epsilon &&
        std::fabs(Rect.Right - c.Right) <= cMath::Epsilon && std::fabs(Rect.Bottom - c.Bottom) <= cMath::Epsilon) {
        return;
    }
    s_CurClipRect = Rect;
    if (s_Instance != nullptr) {
        s_Instance->SetClipRect(Rect);
    }
}

// Saves the rectangle without changing it; an empty one is saved too, and popping it lifts the
// clipping again.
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
    // Ids are made by the backend and mean nothing to another one. Without a backend the answer is
    // -1, which SetDepthState takes as the default state.
    return s_Instance != nullptr ? s_Instance->GetDepthStateID(Test, Write, Func) : -1;
}

// Skips the backend when the id is already current. The mirror is updated even without a backend;
// Init resets both sides later, so they cannot start out different.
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
    // A pop without a matching push leaves the current state alone.
    if (s_DepthStatesStack.IsEmpty()) {
        return;
    }
    SetDepthState(s_DepthStatesStack.GetLast());
    s_DepthStatesStack.RemoveAt(s_DepthStatesStack.Count() - 1);
}

int cRender::GetBlendStateID(cBlendFactor::Enum Src, cBlendFactor::Enum Dst, cBlendMode::Enum Mode, unsigned Mask) {
    return s_Instance != nullptr ? s_Instance->GetBlendStateID(Src, Dst, Mode, Mask) : -1;
}

// Filters repeats like SetDepthState, so a blend change made on the backend directly would leave
// the mirror wrong and a needed call could be skipped.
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

// Saving does not alter the mode, so a push is normally followed by SetCullMode and later by one
// PopCullMode.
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
    // Nothing is pushed for a null or empty list, so such a call must not be matched by
    // PopRenderTarget, which would take off an outer target.
    if (Targets == nullptr || Count < 1) {
        return;
    }
    RenderTarget rt;
    rt.Targets.AddRange(Targets, Count);
    rt.Depth = Depth;
    // Faces, when given, needs Count entries, one for each target. An empty list records that none
    // were given, and PopRenderTarget turns it back into null.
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
            // The aspect is read while the old viewport is still set and then stored in the state,
            // so the view keeps its proportions in a target of another shape, such as a wide view
            // drawn into a 512x512 texture.
            s_Viewer->m_State.Aspect = s_Viewer->GetAspectUsed();
            s_Viewer->Update();
        }
        // The viewport covers the first target, whose size therefore counts for the whole set. The
        // second Update follows because the viewport has changed since the first.
        s_Viewer->m_State.Viewport = GetTextureRect(Targets[0]);
        s_Viewer->Update();
        SetViewer(s_Viewer);
    }
    // A clip rectangle meant for the previous output would cut into the new target, so it is saved
    // and lifted. PopRenderTarget restores it.
    PushClipRect();
    SetClipRect(cRect::Empty);
}

void cRender::PopRenderTarget() {
    if (s_RenderTargetsStack.IsEmpty()) {
        return;
    }
    // Removed first, so that the last entry is now the enclosing target, the one to bind again.
    s_RenderTargetsStack.RemoveAt(s_RenderTargetsStack.Count() - 1);
    if (s_Instance != nullptr) {
        if (!s_RenderTargetsStack.IsEmpty()) {
            const RenderTarget &Top = s_RenderTargetsStack.GetLast();
            s_Instance->SetRenderTargets(Top.Targets.ToPtr(), Top.Targets.Count(), Top.Depth,
                                         Top.Faces.IsEmpty() ? nullptr : Top.Faces.ToPtr());
        } else {
            // No outer target is left: no colour targets and depth -1 tell the backend that
            // nothing is pushed any more.
            s_Instance->SetRenderTargets(nullptr, 0, -1, nullptr);
        }
    }
    // The state is popped from the viewer that is current now. It must be the one that was current
    // at the push, or one viewer keeps an extra state and the other loses one.
    if (s_Viewer != nullptr) {
        s_Viewer->PopState();
        SetViewer(s_Viewer);
    }
    PopClipRect();
}

cRect cRender::GetTextureRect(int TextureID) {
    if (s_Instance == nullptr) {
        // Right and bottom of -1 match what GetTextureWidth and GetTextureHeight answer without a
        // backend.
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
    // Without a backend both sizes become 0, which ScreenShot takes as a failure. Either pointer
    // may be null on this path.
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

// Replaces the contents of Image with the screen as RGBA, four bytes a pixel: 800 by 600 needs
// 1,920,000 bytes. The old contents are freed first, so they are lost even when the shot fails,
// and a failed read frees the new buffer as well.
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

// Answers the format id that GetVertexSize and the shader calls take, or -1 without a backend.
int cRender::AddVertexFormat(const cVertex::Format &Format) {
    return s_Instance != nullptr ? s_Instance->AddVertexFormat(Format) : -1;
}
int cRender::GetVertexSize(int FormatID) { return s_Instance != nullptr ? s_Instance->GetVertexSize(FormatID) : 0; }

int cRender::AddVertexBuffer(const void *Data, int SizeInBytes) {
    return s_Instance != nullptr ? s_Instance->AddVertexBuffer(Data, SizeInBytes) : -1;
}
bool cRender::UpdateVertexBuffer(int BufferID, const void *Data, int SizeInBytes) {
    return s_Instance != nullptr && s_Instance->UpdateVertexBuffer(BufferID, Data, SizeInBytes);
}
// The length is a number of indices with their size given apart, unlike AddVertexBuffer, which
// takes the whole size in bytes.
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
// Buffer bindings are not mirrored here: each call reaches the backend, and there is no push or
// pop to restore the earlier binding.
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
// Takes the vertices from memory instead of a range of the buffer set before; the pointer must
// hold Count vertices.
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
void cRender::ShadowVolumeStart(cShadowVolumeType::Enum Type) {
    if (s_Instance != nullptr) {
        s_Instance->ShadowVolumeStart(Type);
    }
}
void cRender::ShadowVolumeLighting() {
    if (s_Instance != nullptr) {
        s_Instance->ShadowVolumeLighting();
    }
}
void cRender::ShadowVolumeShadow() {
    if (s_Instance != nullptr) {
        s_Instance->ShadowVolumeShadow();
    }
}
void cRender::ShadowVolumeEnd() {
    if (s_Instance != nullptr) {
        s_Instance->ShadowVolumeEnd();
    }
}
// Not filtered like the depth or blend state, so setting the same shader twice reaches the backend
// twice.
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


bool cRender::SupportsFormat(cFormat::Enum Format) {
    return s_Instance != nullptr && s_Instance->SupportsFormat(Format);
}

// ---- textures and render targets ---------------------------------------------------------

namespace {

// n & (n - 1) clears the lowest set bit, which leaves 0 only when there was a single one: 256 &
// 255 is 0, but 300 & 299 is 296. The test n > 0 keeps out 0, which would pass otherwise.
bool IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

} // namespace

int cRender::GetTextureID(const char *FileName, int SamplerStateID) {
    return s_Instance != nullptr ? s_Instance->GetTextureID(FileName, SamplerStateID) : -1;
}

// The backend is given power of two sizes only. An image that fits goes through without a copy;
// for another the resizing is done on a private copy, since the caller's image is const. A failed
// copy or resize gives -1.
int cRender::AddTexture(const cImage &Image, int SamplerStateID) {
    if (s_Instance == nullptr) {
        return -1;
    }
    if (IsPowerOfTwo(Image.Width) && IsPowerOfTwo(Image.Height)) {
        return s_Instance->AddTexture(Image, SamplerStateID);
    }
    cImage Copy;
    if (!Copy.Copy(Image) || !Copy.MakePowerOfTwo()) {
        return -1;
    }
    return s_Instance->AddTexture(Copy, SamplerStateID);
}

int cRender::AddTexture(const char *FileName, int SamplerStateID) {
    if (s_Instance == nullptr || FileName == nullptr) {
        return -1;
    }
    cImage Image;
    // LoadTextureImage has already brought the local image to power of two sizes, so the overload
    // that checks and copies is not needed.
    return LoadTextureImage(FileName, &Image) ? s_Instance->AddTexture(Image, SamplerStateID) : -1;
}

// Loads and resizes in place. On false the image is not emptied here, so the caller must go by the
// result and not by the contents.
bool cRender::LoadTextureImage(const char *FileName, cImage *Image) {
    if (!cIO::LoadImage(FileName, Image)) {
        return false;
    }
    if (!Image->MakePowerOfTwo()) {
        cLog::Warning(" > Texture \"%s\" has non power of two dimensions", FileName);
        return false;
    }
    return true;
}

void cRender::FreeTexture(int TextureID) {
    if (s_Instance != nullptr) {
        s_Instance->FreeTexture(TextureID);
    }
}
// Answers null without a backend, unlike GetVendor, which gives an empty string; check before
// using it as text.
const char *cRender::GetTextureFilePn(int TextureID) {
    return s_Instance != nullptr ? s_Instance->GetTextureFilePn(TextureID) : nullptr;
}
int cRender::GetTextureWidth(int TextureID) {
    return s_Instance != nullptr ? s_Instance->GetTextureWidth(TextureID) : -1;
}
int cRender::GetTextureHeight(int TextureID) {
    return s_Instance != nullptr ? s_Instance->GetTextureHeight(TextureID) : -1;
}
int cRender::GetTextureDepth(int TextureID) {
    return s_Instance != nullptr ? s_Instance->GetTextureDepth(TextureID) : -1;
}
// The kind is read from the sizes. Depth 0 marks a cube map, above 1 a volume, and with depth 1
// the height decides: 256x1 is D1 and 256x256 is D2. The -1 answered without a backend falls
// through to None.
cDimension::Enum cRender::GetTextureDimension(int TextureID) {
    const int Depth = GetTextureDepth(TextureID);
    const int Height = GetTextureHeight(TextureID);
    if (Depth == 1) {
        if (Height == 1) return cDimension::D1;
        return Height > 1 ? cDimension::D2 : cDimension::None;
    }
    if (Depth > 1) return cDimension::D3;
    if (Depth == 0) return cDimension::Cube;
    return cDimension::None;
}
cFormat::Enum cRender::GetTextureFormat(int TextureID) {
    return s_Instance != nullptr ? s_Instance->GetTextureFormat(TextureID) : cFormat::None;
}
// Falls back to 1 rather than -1, so a loop over the levels still has a usable count.
int cRender::GetTextureMipMapCount(int TextureID) {
    return s_Instance != nullptr ? s_Instance->GetTextureMipMapCount(TextureID) : 1;
}
bool cRender::GetTextureRenderTargetUsage(int TextureID) {
    return s_Instance != nullptr && s_Instance->GetTextureRenderTargetUsage(TextureID);
}
void cRender::SetSamplerState(int TextureID, int SamplerStateID) {
    if (s_Instance != nullptr) {
        s_Instance->SetSamplerState(TextureID, SamplerStateID);
    }
}
int cRender::AddRenderTarget(int Width, int Height, cFormat::Enum Format, int SamplerStateID, bool Cube,
                             int Unused) {
    return s_Instance != nullptr ? s_Instance->AddRenderTarget(Width, Height, Format, SamplerStateID, Cube, Unused)
                                 : -1;
}
// The short form picks a depth format that also has stencil bits.
int cRender::AddRenderDepth(int SizeTextureID) { return AddRenderDepth(SizeTextureID, cFormat::Depth24Stencil8); }
int cRender::AddRenderDepth(int SizeTextureID, cFormat::Enum Format) {
    return s_Instance != nullptr ? s_Instance->AddRenderDepth(SizeTextureID, Format) : -1;
}
void cRender::SetRenderTargetSize(int TextureID, int Width, int Height) {
    if (s_Instance != nullptr) {
        s_Instance->SetRenderTargetSize(TextureID, Width, Height);
    }
}
bool cRender::SaveRenderTarget(int TextureID, cImage *Image) {
    return s_Instance != nullptr && s_Instance->SaveRenderTarget(TextureID, Image);
}

// ---- shaders ------------------------------------------------------------------------------

namespace {

// Null counts as empty; a non-empty text is given a final line feed.
cStr DefinesWithLineFeed(const char *Defines) {
    cStr d(Defines != nullptr ? Defines : "");
    // The length test comes first because an empty text has no last character. "#define A 1" gains
    // a line feed, so text joined after it starts on a new line; one that already ends in a line
    // feed stays as it is.
    if (d.Length() > 0 && d.ToCharPtr()[d.Length() - 1] != '\n') {
        d.Append("\n");
    }
    return d;
}

} // namespace

// Texts that differ only in the final line feed reach the backend as the same string, here and in
// AddShader, so both see equal defines. The string is a temporary that lives until the call
// returns; a backend that keeps the defines has to copy them.
int cRender::GetShaderID(const char *Name, int VertexFormatID, const char *Defines) {
    return s_Instance != nullptr
               ? s_Instance->GetShaderID(Name, VertexFormatID, DefinesWithLineFeed(Defines).ToCharPtr())
               : -1;
}
int cRender::AddShader(const char *Name, int VertexFormatID, const char *Defines) {
    return s_Instance != nullptr
               ? s_Instance->AddShader(Name, VertexFormatID, DefinesWithLineFeed(Defines).ToCharPtr())
               : -1;
}
int cRender::GetShaderConstID(int ShaderID, const char *Name) {
    return s_Instance != nullptr ? s_Instance->GetShaderConstID(ShaderID, Name) : -1;
}
int cRender::GetSamplerID(int ShaderID, const char *Name) {
    return s_Instance != nullptr ? s_Instance->GetSamplerID(ShaderID, Name) : -1;
}
int cRender::GetShadersVersion() { return s_Instance != nullptr ? s_Instance->GetShadersVersion() : -1; }
void cRender::ReloadShaders() {
    if (s_Instance != nullptr) {
        s_Instance->ReloadShaders();
    }
}
void cRender::SetTexture(int SamplerID, int TextureID) {
    if (s_Instance != nullptr) {
        s_Instance->SetTexture(SamplerID, TextureID);
    }
}

// Each use defines one overload that passes the value on unchanged. Type is the full parameter
// type, so larger types are given as const references.
#define PELM_FORWARD_CONST(Type)                                                                                 \
    void cRender::SetShaderConst(int ConstID, Type Value) {                                                    \
        if (s_Instance != nullptr) {                                                                           \
            s_Instance->SetShaderConst(ConstID, Value);                                                        \
        }                                                                                                      \
    }
// The array form: Type is the bare element type and Count is in elements, so 2 cVec4 values are
// Count 2, not 8. Pointer and count go on unchecked.
#define PELM_FORWARD_CONSTS(Type)                                                                                \
    void cRender::SetShaderConst(int ConstID, const Type *Values, int Count) {                                 \
        if (s_Instance != nullptr) {                                                                           \
            s_Instance->SetShaderConst(ConstID, Values, Count);                                                \
        }                                                                                                      \
    }
PELM_FORWARD_CONST(int)
PELM_FORWARD_CONST(float)
PELM_FORWARD_CONST(const cVec2 &)
PELM_FORWARD_CONST(const cVec3 &)
PELM_FORWARD_CONST(const cVec4 &)
PELM_FORWARD_CONST(const cMat3 &)
PELM_FORWARD_CONST(const cMat4 &)
PELM_FORWARD_CONSTS(float)
PELM_FORWARD_CONSTS(cVec2)
PELM_FORWARD_CONSTS(cVec3)
PELM_FORWARD_CONSTS(cVec4)
#undef PELM_FORWARD_CONST
#undef PELM_FORWARD_CONSTS

void cRender::SetShaderConst(int ConstID, const cColor &Value) {
    // Colours travel as a four-part vector in the order r, g, b, a.
    SetShaderConst(ConstID, cVec4(Value.r, Value.g, Value.b, Value.a));
}

void cRender::SetShaderConst(int ConstID, const cColor *Values, int Count) {
    if (s_Instance == nullptr || Values == nullptr || Count <= 0) {
        return;
    }
    // The backend has no colour array call here, so the values are converted into a temporary
    // list. It is gone after the call, and the early return above means it is not empty.
    cList<cVec4> v;
    for (int i = 0; i < Count; i++) {
        v.Add(cVec4(Values[i].r, Values[i].g, Values[i].b, Values[i].a));
    }
    s_Instance->SetShaderConst(ConstID, v.ToPtr(), Count);
}

void cRender::SetShaderConst(int ConstID, const cRect &Value) {
    // The shader receives the four edges, not a position with width and height.
    SetShaderConst(ConstID, cVec4(Value.Left, Value.Top, Value.Right, Value.Bottom));
}

void cRender::PrecompileShaders(int Platform) {
    cLog::Warning("Shader precompilation for platform %d is unavailable on this system", Platform);
}

// Splits one shader file into its vertex and fragment texts by marker comments, which may come in
// either order. Any of the four outputs may be null. They are written only after both markers are
// found, so a false result leaves them untouched.
bool cRender::Stub::LoadShader(const char *FilePn, cStr *VertexText, cStr *FragmentText, int *VertexLine,
                               int *FragmentLine) {
    cFile File;
    if (FilePn == nullptr || !cIO::LoadFile(FilePn, &File, true)) {
        return false;
    }
    cLog::Message(" * Loading shader \"%s\"...", FilePn);
    // The bytes need not end in a zero, so a string of the exact size is made first. Going through
    // c_str then ends the text at the first zero byte, if the file has one.
    const cStr Text(std::string(reinterpret_cast<const char *>(File.GetBytes()), (size_t)File.GetSize()).c_str());
    const int Vs = Text.IndexOf("// Vertex shader", 0, Text.Length(), true);
    int Fs = Text.IndexOf("// Fragment shader", 0, Text.Length(), true);
    // The second stage may carry either name; the pixel marker is looked for only when there is no
    // fragment marker.
    if (Fs < 0) {
        Fs = Text.IndexOf("// Pixel shader", 0, Text.Length(), true);
    }
    if (Vs < 0) {
        cLog::Warning("No vertex shader found.");
        return false;
    }
    if (Fs < 0) {
        cLog::Warning("No fragment / pixel shader found");
        return false;
    }
    // A stage starts on the line after its marker and ends at the later marker or the end.
    auto Stage = [&Text](int Marker, int Other, cStr *Out, int *Line) {
        int Start = Marker;
        while (Start < Text.Length() && Text[Start] != '\n') {
            Start++;
        }
        // Steps over the line feed. A marker on the last line without one leaves Start at the end
        // of the text, and the stage comes out empty.
        if (Start < Text.Length()) {
            Start++;
        }
        // With markers at 0 and 500, the stage at 0 ends at 500, while the one at 500 sees the
        // other behind it and runs to the end.
        const int End = Other > Marker ? Other : Text.Length();
        int n = 1;
        for (int i = 0; i < Start; i++) {
            n += Text[i] == '\n';
        }
        if (Out != nullptr) {
            // With both markers on one line, Start lies beyond End; the length is then 0 instead
            // of negative.
            Out->Copy(Text.ToCharPtr(), Start, End > Start ? End - Start : 0);
        }
        if (Line != nullptr) {
            *Line = n;
        }
    };
    Stage(Vs, Fs, VertexText, VertexLine);
    Stage(Fs, Vs, FragmentText, FragmentLine);
    return true;
}

// Names must follow the order of the enum. The array is sized by Count, so a new value without a
// name would leave a null entry here, which FromString would pass to strcmp.
const char *cRender::AutoConst::ToString(int Index) {
    static const char *const Names[Count] = {
        "g_ViewportWidth", "g_ViewportHeight", "g_ViewportInvWidth", "g_ViewportInvHeight", "g_WorldMatrix",
        "g_WorldMatrixInverse", "g_ViewerPos", "g_WorldViewMatrix", "g_ViewProjectionMatrix",
        "g_WorldViewProjectionMatrix", "g_ProjectionMatrix", "g_ScreenMatrix", "g_ScreenMatrixInverse",
        "g_NormalMatrix", "g_NormalViewMatrix", "g_TimeSec", "g_FrameTimeSec", "g_TextureMatrix0",
        "g_TextureMatrix1", "g_TextureMatrix2", "g_TextureMatrix3"};
    return Index >= 0 && Index < Count ? Names[Index] : nullptr;
}

// The reverse of ToString, by an exact, case-sensitive comparison: "g_ViewportHeight" gives 1.
// Null or a name outside the table gives -1, which marks a constant that is not automatic.
int cRender::AutoConst::FromString(const char *Name) {
    if (Name == nullptr) {
        return -1;
    }
    for (int i = 0; i < Count; i++) {
        if (strcmp(ToString(i), Name) == 0) {
            return i;
        }
    }
    return -1;
}

} // namespace comms
