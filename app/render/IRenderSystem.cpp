#include "app/render/IRenderSystem.h"
#include "comms/core/cHookRegistry.h"

#include "app/reflection/MemberTypes.h"
#include "app/render/cTools.h"
#include "comms/core/cIO.h"
#include "comms/core/cMath.h"
#include "comms/main/cMacDialogs.h"
#include "comms/platform/cLog.h"
#include "comms/render/cFreeViewer.h"
#include "comms/render/cRender.h"
#include "comms/render/cRenderGL.h"
#include "comms/render/cVertex.h"
#include "comms/render/cViewer.h"
#include "comms/widgets/cWidgets.h"

#include <SDL.h>
#include <dlfcn.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

using namespace comms;

namespace {

void NoText(int, int, const char *, int, uint32_t, int &, int, uint8_t, bool) {}
int NoWidth(int) { return 0; }
int NoStrWidth(const char *) { return 0; }
bool NoDock(float *, float *, float *, float *) { return false; }
int Zero() { return 0; }
void Nothing() {}
void PointAsIs(cVec3 &) {}
int EngineAlert(const char *Text, const char *Caption, const char *const *, int Count, int) {
    if (Count <= 1) {
        cMessageBox::Ok(Caption, Text);
        return 1;
    }
    return cMessageBox::YesNo(Caption, Text) ? 1 : 2;
}
bool No() { return false; }

} // namespace

#define PELM_IRS_SERVICES_ENTRIES(X, T)            \
    X(T, DrawMultilineText, NoText, Hook)          \
    X(T, GetUCharWidth, NoWidth, Hook)             \
    X(T, GetUStrWidth, NoStrWidth, Hook)           \
    X(T, EmptyDock, NoDock, Hook)                  \
    X(T, LeftToolsetWidth, Zero, Hook)             \
    X(T, PrepareWorldToScreenSpace, Nothing, Seam) \
    X(T, WorldToScreenSpace, PointAsIs, Hook)      \
    X(T, ShowModalMessageBox, EngineAlert, Seam)   \
    X(T, DebugShadersMode, No, Hook)               \
    X(T, LowShadersQuality, No, Hook)
PELM_HOOK_TABLE(IRS_Services, PELM_IRS_SERVICES_ENTRIES)

IRenderSystem m_IRS;
IRenderSystem *IRS = &m_IRS;

cMat4 VPTM = cMat4::Zero;
Rct InitVP = {0, 0, 0, 0};
Rct WorkVP = {0, 0, 0, 0};
bool LoggingStarted = false;

// ---- sampler states

namespace {

// An id kept for the process; looked up again after a backend restart, whose ids are new.
struct KeptID {
    int ID = -1;
    int Generation = -1;
};

int Sampler(KeptID &Kept, cFilter::Enum Filter, cAddressMode::Enum Mode) {
    if (Kept.ID < 0 || Kept.Generation != cRender::GetGeneration()) {
        Kept.ID = cRender::GetSamplerStateID(Filter, Mode, Mode, Mode);
        Kept.Generation = cRender::GetGeneration();
    }
    return Kept.ID;
}

} // namespace

int GetNearestSID() {
    static KeptID ID;
    return Sampler(ID, cFilter::Nearest, cAddressMode::Wrap);
}
int GetLinearSID() {
    static KeptID ID;
    return Sampler(ID, cFilter::Linear, cAddressMode::Wrap);
}
int GetLinearSIDClamp() {
    static KeptID ID;
    return Sampler(ID, cFilter::Linear, cAddressMode::Clamp);
}
int GetBilinearSID() {
    static KeptID ID;
    return Sampler(ID, cFilter::Bilinear, cAddressMode::Wrap);
}
int GetBilinearSIDClamp() {
    static KeptID ID;
    return Sampler(ID, cFilter::Bilinear, cAddressMode::Clamp);
}

// ---- matrices, areas and the pick ray

cMat4 *IRenderSystem::GetWorldViewProjTM() { return &VPTM; }
void IRenderSystem::SetWorldViewProjTM(cMat4 M) { VPTM = M; }

namespace {

// Clip rectangles count rows down from the top of the surface drawn to, and the backend turns
// them into rows up from its bottom by that surface's height. A bound target of another height
// than InitVP (the voxel frame's kept image is a power of two high) would move Rct rows by the
// difference, so they are shifted by it here.
float TargetShift() {
    const auto &Stack = cRender::s_RenderTargetsStack;
    const int Target = Stack.IsEmpty() ? -1 : Stack.GetLast().Targets[0];
    const int Height = Target >= 0 ? cRender::GetTextureHeight(Target) : 0;
    return Height > 0 ? float(Height) - InitVP.h : 0.0f;
}

} // namespace

Rct IRenderSystem::GetViewPort() {
    const float H = InitVP.h;
    cRect C = cRender::GetClipRect();
    if (C.Left <= C.Right) {
        const float Shift = TargetShift();
        C.Top -= Shift;
        C.Bottom -= Shift;
    }
    const cRect V = cRender::s_Viewer != nullptr ? cRender::s_Viewer->m_State.Viewport : cRect(0, 0, InitVP.w, H);
    cRect A = V;
    if (C.Left <= C.Right) {
        A = cRect(std::max(C.Left, V.Left), std::max(C.Top, V.Top), std::min(C.Right, V.Right),
                  std::min(C.Bottom, V.Bottom));
    }
    return Rct{A.Left, H - A.Bottom, A.Right - A.Left, A.Bottom - A.Top};
}

void IRenderSystem::SetViewPort(Rct R) {
    const float H = InitVP.h;
    cRect C(R.x, H - R.y - R.h, R.x + R.w, H - R.y);
    if (C.Right < 0 || C.Top < 0) {
        C = cRect(0, 0, 1, 1);
    }
    const float Shift = TargetShift();
    C.Top += Shift;
    C.Bottom += Shift;
    cRender::SetClipRect(C);
}

namespace {

// A squared length a few steps either side of 1, as a scaled direction has it: its square root
// and that root's reciprocal, made once with the same operations, so that the scalings after
// the first wait on a table read instead of a square root and a division.
struct NearOne {
    static constexpr uint32_t Half = 64, One = 0x3f800000u; // the bits of 1.0f
    float Root[2 * Half], Inv[2 * Half];
    NearOne() {
        for (uint32_t i = 0; i < 2 * Half; i++) {
            float Sq = 0;
            const uint32_t b = One - Half + i;
            std::memcpy(&Sq, &b, sizeof(Sq));
            Root[i] = __builtin_sqrtf(Sq);
            Inv[i] = 1.0f / Root[i];
        }
    }
    // The entry of a squared length, 2 * Half when it has none.
    static uint32_t Slot(float Sq) {
        uint32_t b = 0;
        std::memcpy(&b, &Sq, sizeof(b));
        const uint32_t k = b - (One - Half);
        return k < 2 * Half ? k : 2 * Half;
    }
};
// Made on first use, whatever the order static objects are made in.
const NearOne &Near1() {
    static const NearOne Table;
    return Table;
}

// cViewer::GetPickRay, cVec3::Normalize and cSeg::SetFromRay as one inline run, the same
// operations in the same order, so that their square roots and divisions follow each other
// without calls. Where a value is not a number, the operand order the compiler picks for
// each copy decides its sign and payload: such rays are made by the calls instead.
// In two steps: the window point at depth 0 in the world with the ray's direction before it is
// made unit, then the ray along them.
inline void PickLineOf(const cViewer &V, const cVec2 &At, cVec3 &p, cVec3 &Dir) {
    const cMat4 &M = V.m_ScreenToWorld;
    p = cVec3(At.x * M.m[0][0] + At.y * M.m[1][0] + 0.0f * M.m[2][0] + M.m[3][0],
              At.x * M.m[0][1] + At.y * M.m[1][1] + 0.0f * M.m[2][1] + M.m[3][1],
              At.x * M.m[0][2] + At.y * M.m[1][2] + 0.0f * M.m[2][2] + M.m[3][2]);
    const float W = At.x * M.m[0][3] + At.y * M.m[1][3] + 0.0f * M.m[2][3] + M.m[3][3];
    if (W != 1.0f) {
        p = p * (1.0f / W);
    }
    Dir = V.m_State.IsOrtho ? V.m_Forward : p - V.m_State.Pos;
}

inline cSeg RayAlong(const cVec3 &p, cVec3 Dir) {
    // The viewer's ray, made unit unless shorter than Epsilon; then Normalize.
    const float L0 = Dir.Length();
    if (!(L0 < cMath::Epsilon)) {
        Dir *= 1.0f / L0;
    }
    cSeg Ray;
    Ray.A = p;
    Ray.Eps = cMath::Epsilon;
    // The square root of the squared length is exactly 1 for these two squares alone (1 and the
    // float after it), and the test needs no root.
    const float Sq1 = Dir.LengthSq();
    uint32_t Bits1 = 0;
    std::memcpy(&Bits1, &Sq1, sizeof(Bits1));
    if (Bits1 - NearOne::One <= 1u) {
        // Most of the time already unit: the scalings below are then by exactly 1 (no flushing of
        // tiny values is ever turned on) and the length stays 1, so they are left out. Taken as
        // foreseen, the work after the pick goes on without waiting for the test.
        Ray.B = p + Dir;
        Ray.Dir = Dir;
        Ray.Length = 1.0f;
        Ray.InvLength = 1.0f;
        return Ray;
    }
    const NearOne &Near = Near1();
    const uint32_t k1 = NearOne::Slot(Sq1);
    if (k1 < 2 * NearOne::Half) {
        // A root near 1 is above 0 and not below Epsilon: both scalings are made, by the table's
        // reciprocals.
        Dir *= Near.Inv[k1];
        Ray.B = p + Dir;
        Ray.Dir = Dir;
        const uint32_t k2 = NearOne::Slot(Dir.LengthSq());
        if (k2 < 2 * NearOne::Half) {
            Ray.Length = Near.Root[k2];
            Ray.InvLength = Near.Inv[k2];
            Ray.Dir *= Ray.InvLength;
            return Ray;
        }
    } else {
        const float L1 = __builtin_sqrtf(Sq1);
        if (L1 > 0.0f) {
            Dir *= 1.0f / L1;
        }
        Ray.B = p + Dir;
        Ray.Dir = Dir;
    }
    Ray.Length = Ray.Dir.Length();
    if (Ray.Length < cMath::Epsilon) {
        Ray.InvLength = 1.0f;
    } else {
        Ray.InvLength = 1.0f / Ray.Length;
        Ray.Dir *= Ray.InvLength;
    }
    return Ray;
}

cSeg InlinePickRay(const cViewer &V, const cVec2 &At) {
    cVec3 p, Dir;
    PickLineOf(V, At, p, Dir);
    return RayAlong(p, Dir);
}

bool AnyNaN(const cSeg &s) {
    const float v[] = {s.A.x, s.A.y, s.A.z, s.B.x, s.B.y, s.B.z, s.Dir.x, s.Dir.y, s.Dir.z, s.Length, s.InvLength};
    bool n = false;
    for (const float x : v) {
        n |= x != x;
    }
    return n;
}

} // namespace

cSeg IRenderSystem::GetPickRay(cVec2 Point) {
    cSeg Ray;
    if (cRender::s_Viewer == nullptr) {
        Ray.SetFromRay(cVec3::Zero, cVec3::AxisNegZ, cMath::Epsilon);
        return Ray;
    }
    const cVec2 At(Point.x, InitVP.h - Point.y);
    Ray = InlinePickRay(*cRender::s_Viewer, At);
    if (!AnyNaN(Ray)) {
        return Ray;
    }
    const cSeg Picked = cRender::s_Viewer->GetPickRay(At);
    Ray.SetFromRay(Picked.A, cVec3::Normalize(Picked.Dir), cMath::Epsilon);
    return Ray;
}

bool IRenderSystem::GetPickLine(cVec2 Point, cVec3 &Orig, cVec3 &Dir) {
    if (cRender::s_Viewer == nullptr) {
        return false;
    }
    PickLineOf(*cRender::s_Viewer, cVec2(Point.x, InitVP.h - Point.y), Orig, Dir);
    // x - x is 0 for every finite x, NaN for the rest.
    const float Finite = (Orig.x - Orig.x) + (Orig.y - Orig.y) + (Orig.z - Orig.z) + (Dir.x - Dir.x) +
                         (Dir.y - Dir.y) + (Dir.z - Dir.z);
    const float Big = std::max({std::fabs(Dir.x), std::fabs(Dir.y), std::fabs(Dir.z)});
    // Within this range the squared length neither overflows nor flushes to zero, so the unit
    // ray is this direction scaled, and its origin is this one: no value along the way is NaN.
    return Finite == 0 && Big >= 1e-15f && Big <= 1e15f;
}

cSeg IRenderSystem::PickRayAlong(const cVec3 &Orig, const cVec3 &Dir) { return RayAlong(Orig, Dir); }

// ---- shaders

namespace {

int Variant(const char *Prefix, const char *Name, int VertexFormatID, const char *Defines) {
    const cStr Prefixed = cStr::Format("%s/%s", Prefix, Name);
    return cRender::GetShaderID(Prefixed.ToCharPtr(), VertexFormatID, Defines);
}

int LowVariant(const char *Name, int VertexFormatID, const char *Defines) {
    const int ID = Variant("Low", Name, VertexFormatID, Defines);
    return ID >= 0 ? ID : Variant("VeryLow", Name, VertexFormatID, Defines);
}

// Asks until the shader compiles or the user skips it; -1 after a skip.
int AskWithRetry(const char *Name, int VertexFormatID, const char *Defines) {
    static const char *const Buttons[] = {"Retry", "Skip"};
    for (;;) {
        const size_t Before = cLog::GetLog().size();
        const int ID = cRender::GetShaderID(Name, VertexFormatID, Defines);
        if (ID >= 0) {
            LogNewShader(Name, VertexFormatID, Defines);
            return ID;
        }
        const std::string Log = cLog::GetLog();
        const cStr Text = cStr::Format("shader: %s\ndefines: %s\ncompiling log:\n%s", Name,
                                       Defines != nullptr ? Defines : "",
                                       Log.size() > Before ? Log.c_str() + Before : "");
        if (IRS_Services::ShowModalMessageBox(Text.ToCharPtr(), "Unable to compile shader", Buttons, 2, 0) != 1) {
            return -1;
        }
    }
}

} // namespace

int IRenderSystem::GetShaderID(const char *Name, int VertexFormatID, const char *Defines) {
    if (Name == nullptr) {
        return -1;
    }
    if (IRS_Services::DebugShadersMode()) {
        const int ID = AskWithRetry(Name, VertexFormatID, Defines);
        if (ID >= 0) {
            return ID;
        }
    }
    // "Custom" shaders are the user's own: low quality does not replace them by a variant.
    const bool Low = IRS_Services::LowShadersQuality() && cStr(Name).IndexOf("Custom") < 0;
    if (Low) {
        const int ID = LowVariant(Name, VertexFormatID, Defines);
        if (ID >= 0) {
            return ID;
        }
    }
    const int Plain = cRender::GetShaderID(Name, VertexFormatID, Defines);
    if (Plain >= 0 && !Low) {
        return Plain;
    }
    const int ID = LowVariant(Name, VertexFormatID, Defines);
    return ID >= 0 ? ID : Plain;
}

namespace {

// Texture memory assumed when the driver names none.
constexpr int DefaultTexMemory = 377487360;

int SaturatedBytes(unsigned long long Bytes) {
    return Bytes > static_cast<unsigned long long>(INT_MAX) ? INT_MAX : static_cast<int>(Bytes);
}

// The GLX query needs a current GLX context. The program never loads a GLX library itself:
// the entry points are taken only from one the window layer has already loaded, and the
// query only when the current display names the extension.
unsigned long long GlxVideoMemoryMB() {
    using CurrentContextFn = void *(*)();
    using CurrentDisplayFn = void *(*)();
    using ExtensionsFn = const char *(*)(void *Display, int Screen);
    using ProcFn = void *(*)(const unsigned char *Name);
    using QueryFn = int (*)(int Attribute, unsigned int *Value);
    constexpr int GLX_RENDERER_VIDEO_MEMORY_MESA = 0x8187;
    for (const char *Library : {"libGLX.so.0", "libGL.so.1"}) {
        void *Handle = dlopen(Library, RTLD_LAZY | RTLD_NOLOAD);
        if (Handle == nullptr) {
            continue;
        }
        auto Context = reinterpret_cast<CurrentContextFn>(dlsym(Handle, "glXGetCurrentContext"));
        auto Display = reinterpret_cast<CurrentDisplayFn>(dlsym(Handle, "glXGetCurrentDisplay"));
        auto Extensions = reinterpret_cast<ExtensionsFn>(dlsym(Handle, "glXQueryExtensionsString"));
        auto Proc = reinterpret_cast<ProcFn>(dlsym(Handle, "glXGetProcAddressARB"));
        unsigned int MB = 0;
        if (Context != nullptr && Display != nullptr && Extensions != nullptr && Proc != nullptr &&
            Context() != nullptr && Display() != nullptr &&
            comms::glExt_IsSupported("GLX_MESA_query_renderer", Extensions(Display(), 0))) {
            auto Query = reinterpret_cast<QueryFn>(
                Proc(reinterpret_cast<const unsigned char *>("glXQueryCurrentRendererIntegerMESA")));
            if (Query == nullptr || Query(GLX_RENDERER_VIDEO_MEMORY_MESA, &MB) == 0) {
                MB = 0;
            }
        }
        dlclose(Handle);
        if (MB != 0) {
            return MB;
        }
    }
    return 0;
}

unsigned long long NvxVideoMemoryKB() {
    constexpr GLenum GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX = 0x9047;
    // Without a current context the GL entry points cannot be resolved.
    if (SDL_GL_GetCurrentContext() == nullptr) {
        return 0;
    }
    const char *Extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    if (!comms::glExt_IsSupported("GL_NVX_gpu_memory_info", Extensions)) {
        return 0;
    }
    GLint KB = 0;
    glGetIntegerv(GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX, &KB);
    return KB > 0 ? static_cast<unsigned long long>(KB) : 0;
}

} // namespace

int IRenderSystem::GetTexMemorySize() {
    if (const unsigned long long MB = GlxVideoMemoryMB()) {
        return SaturatedBytes(MB << 20);
    }
    if (const unsigned long long KB = NvxVideoMemoryKB()) {
        return SaturatedBytes(KB << 10);
    }
    return DefaultTexMemory;
}

int IRenderSystem::GetWorldShader(const char *Name) {
    return GetShaderID(Name, cVertex::PositionColoredTextured2::FormatID, "#define WORLD_SPACE");
}

int IRenderSystem::GetScreenShader(const char *Name) {
    const int ID = GetShaderID(Name, cVertex::PositionColoredTextured2::FormatID, "#define SCREEN_SPACE");
    if (ID >= 0) {
        return ID;
    }
    return cRender::GetShaderID("hud_smooth", cVertex::PositionColoredTextured2::FormatID, "#define SCREEN_SPACE");
}

void IRenderSystem::SetShader(int ShaderID) { cRender::SetShader(ShaderID); }

int IRenderSystem::GetShaderVarID(int ShaderID, const char *Name) {
    return ShaderID == -1 ? -1 : cRender::GetShaderConstID(ShaderID, Name);
}

void IRenderSystem::SetShaderVar(int ShaderID, int ConstID, float Value) {
    if (ShaderID != -1) {
        cRender::SetShaderConst(ConstID, Value);
    }
}
void IRenderSystem::SetShaderVar(int ShaderID, int ConstID, const cVec3 &Value) {
    if (ShaderID != -1) {
        cRender::SetShaderConst(ConstID, Value);
    }
}
void IRenderSystem::SetShaderVar(int ShaderID, int ConstID, const cVec4 &Value) {
    if (ShaderID != -1) {
        cRender::SetShaderConst(ConstID, Value);
    }
}
void IRenderSystem::SetShaderVar(int ShaderID, int ConstID, const cMat4 &Value) {
    if (ShaderID != -1) {
        cRender::SetShaderConst(ConstID, Value);
    }
}

void LogNewShader(const char *Name, int VertexFormatID, const char *Defines) {
    static cList<cStr> Recorded;
    if (!LoggingStarted || Name == nullptr) {
        return;
    }
    // The facade ends defines with a line feed; the call written keeps one line and names the
    // same shader as the defines without it.
    cStr d(Defines != nullptr ? Defines : "");
    if (d.EndsWith("\n")) {
        d.Remove(d.Length() - 1, 1);
    }
    d.Replace("\n", "\\n", 0, d.Length());
    const cStr Line =
        cStr::Format("    IRS->GetShaderID(\"%s\",%d,\"%s\");\n", Name, VertexFormatID, d.ToCharPtr());
    for (int i = 0; i < Recorded.Count(); i++) {
        if (Recorded[i] == Line) {
            return;
        }
    }
    Recorded.Add(Line);
    cIO::SaveFile("UnknownShaders.txt", Line.ToCharPtr(), (unsigned long)Line.Length(), true, true);
}

// ---- textures and render targets

int IRenderSystem::GetTextureID(const char *FileName, bool Clamp) {
    return cRender::GetTextureID(FileName, Clamp ? GetLinearSIDClamp() : GetLinearSID());
}
void IRenderSystem::DeleteTexture(int TextureID) { cRender::FreeTexture(TextureID); }
int IRenderSystem::GetTextureWidth(int TextureID) { return cRender::GetTextureWidth(TextureID); }
int IRenderSystem::GetTextureHeight(int TextureID) { return cRender::GetTextureHeight(TextureID); }

const char *IRenderSystem::GetTextureName(int TextureID) {
    const char *Path = cRender::GetTextureFilePn(TextureID);
    return Path != nullptr ? Path : "";
}

void IRenderSystem::SetTexture(int SamplerID, int TextureID) { cRender::SetTexture(SamplerID, TextureID); }

int IRenderSystem::AddRenderTargetRGBA(int Width, int Height, bool Linear) {
    return cRender::AddRenderTarget(Width, Height, cFormat::Rgba8, Linear ? GetLinearSID() : GetNearestSID(), false,
                                    1);
}

void IRenderSystem::PushRenderTarget(int TargetID) {
    const int Face = 0;
    cRender::PushRenderTarget(&TargetID, 1, -1, &Face, false);
}
void IRenderSystem::PopRenderTarget() { cRender::PopRenderTarget(); }
void IRenderSystem::ClearDevice() { cRender::Clear(true, false, cColor::Zero, 1.0f); }

namespace {

// The host owns the gizmo from here on; null when it cannot be made or placed.
template <class T> T *AddToSceneLayer() {
    T *Gizmo = new (std::nothrow) T();
    if (Gizmo != nullptr && cWidgets::AddWidget(Gizmo, 1) == -1) {
        delete Gizmo;
        return nullptr;
    }
    return Gizmo;
}

} // namespace

CMoveTool *IRenderSystem::AddMoveTool() { return AddToSceneLayer<CMoveTool>(); }
CRotateTool *IRenderSystem::AddRotateTool() { return AddToSceneLayer<CRotateTool>(); }
CScaleTool *IRenderSystem::AddScaleTool() { return AddToSceneLayer<CScaleTool>(); }

// ---- viewers and the frame's set-up

cViewer *GetViewer() { return cRender::s_Viewer; }
cFreeViewer *GetFreeViewer() { return dynamic_cast<cFreeViewer *>(cRender::s_Viewer); }

void ResetCameras() {
    if (cFreeViewer *Viewer = GetFreeViewer()) {
        Viewer->Home();
    }
}

void SetupVPTM() {
    const cViewer *Viewer = cRender::s_Viewer;
    if (Viewer == nullptr) {
        return;
    }
    VPTM = Viewer->m_ViewProjection;
    const cRect &V = Viewer->m_State.Viewport;
    InitVP = Rct{0, 0, V.Right - V.Left, V.Bottom - V.Top};
    WorkVP = InitVP;
    float x, y, w, h;
    if (IRS_Services::EmptyDock(&x, &y, &w, &h)) {
        const float L = (float)IRS_Services::LeftToolsetWidth();
        WorkVP = Rct{L + x, y + 19, w - (L + 1), h - 19};
    }
    IRS->SetViewPort(InitVP);
    IRS_Services::PrepareWorldToScreenSpace();
}

cVec3 SwapSpace(const cVec3 &v) { return v; }

// ---- texts

int GetTextHeight() { return 16; }
int GetCharWidth(int Code) { return IRS_Services::GetUCharWidth(Code); }
int GetTextWidth(const char *Text) { return IRS_Services::GetUStrWidth(Text != nullptr ? Text : ""); }

namespace {

void DrawSized(float x, float y, uint32_t Color, const char *Text, int Size) {
    int MaxWidth = 10000;
    IRS_Services::DrawMultilineText((int)x, (int)y, Text != nullptr ? Text : "", Size, Color, MaxWidth, 100000, 0,
                                    true);
}

} // namespace

void DrawText(float x, float y, uint32_t Color, const char *Text) { DrawSized(x, y, Color, Text, 12); }
void DrawSmallText(float x, float y, uint32_t Color, const char *Text) { DrawSized(x, y, Color, Text, 8); }
void DrawText(const cVec3 &Point, uint32_t Color, const char *Text) {
    cVec3 p = Point;
    IRS_Services::WorldToScreenSpace(p);
    DrawSized(p.x, p.y, Color, Text, 12);
}

int GetFID() {
    static int ID = -1;
    static int Generation = -1;
    if (Generation != cRender::GetGeneration()) {
        ID = cRender::GetFontID("Calibri 11");
        Generation = cRender::GetGeneration();
    }
    return ID;
}

// ---- hooks of the layers below

namespace {

const char *TextureNameOf(int ID) { return IRS->GetTextureName(ID); }
// An empty name is a member without texture, not a failed lookup.
int TextureIdOf(const char *Name, int Flags) {
    return Name == nullptr || *Name == 0 ? -1 : IRS->GetTextureID(Name, Flags != 0);
}

} // namespace

void IRS_InstallHooks() {
    // The gizmos ask whether another widget holds the capture before they light up.
    cWidget_Host::IsAnyCaptured = [] { return cWidgets::IsCaptured(); };
    _TextureID::GetTextureName = TextureNameOf;
    _TextureID::GetTextureID = TextureIdOf;
    cRenderGL_OnNewShader = LogNewShader;
}
