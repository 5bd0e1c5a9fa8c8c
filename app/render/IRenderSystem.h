// IRenderSystem: the application's road to the render facade (comms::cRender). It turns the
// application's conventions into the facade's: Rct rectangles with y upward against clip
// rectangles with y downward (the conversion is H - y, H the height of InitVP), textures and
// shaders by name with fixed sampler choices and shader-quality fallbacks, one working
// view-projection matrix (VPTM), and texts through the application's text renderer.
//
// The class holds no data; IRS points at its single instance from load time on. Services of
// higher layers are reached through IRS_Services, whose defaults keep the program running.
//
// Main thread only: the globals and caches below are unguarded.
#pragma once

#include "app/render/Rct.h"
#include "comms/core/cList.h"
#include "comms/core/cMat4.h"
#include "comms/core/cSeg.h"
#include "comms/core/cStr.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"
#include "comms/core/cVec4.h"

#include <cstdint>

namespace comms {
class CMoveTool;
class CRotateTool;
class CScaleTool;
class cFreeViewer;
class cViewer;
} // namespace comms

// Services the adapter uses from the layers above; each installed at start-up by the layer that
// provides it. Defaults: do nothing, answer 0, false or "no dock", and ShowModalMessageBox
// shows the engine's alert (one button: OK, answering 1; more: Yes for the first, No for the
// second).
struct IRS_Services {
    // The application's text renderer (x, y, text, size in pixels, colour 0xAARRGGBB, maximum
    // width by reference, maximum height, alignment, flag).
    static void (*DrawMultilineText)(int x, int y, const char *Text, int Size, uint32_t Color, int &MaxWidth,
                                     int MaxHeight, uint8_t Align, bool Flag);
    static int (*GetUCharWidth)(int Code);
    static int (*GetUStrWidth)(const char *Text);
    // The empty centre of the docking layout: its absolute screen x, y, width and height; false
    // when there is none.
    static bool (*EmptyDock)(float *x, float *y, float *Width, float *Height);
    // The width in pixels of the left tool set.
    static int (*LeftToolsetWidth)();
    // Readies WorldToScreenSpace for the frame. Default nothing: the projections read the
    // render system's matrices on every call.
    static void (*PrepareWorldToScreenSpace)();
    // Replaces a world point by its screen position (x and y in pixels).
    static void (*WorldToScreenSpace)(comms::cVec3 &Point);
    // A modal box with the given buttons; answers the chosen button counted from 1. Icon: 0 none,
    // 1 or 2 the two message icons.
    static int (*ShowModalMessageBox)(const char *Text, const char *Caption, const char *const *Buttons, int Count,
                                      int Icon);
    // The options' shader flags.
    static bool (*DebugShadersMode)();
    static bool (*LowShadersQuality)();
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

class IRenderSystem {
public:
    comms::cMat4 *GetWorldViewProjTM();
    void SetWorldViewProjTM(comms::cMat4 M);

    // The current drawing area: the clip rectangle within the viewer's viewport, or the viewport
    // when no clip rectangle is set.
    Rct GetViewPort();
    // Clips to the rectangle; one lying wholly left of or above the viewer (right edge or top
    // below 0) clips to (0, 0, 1, 1). In a bound render target the same rows up from its bottom
    // are clipped as in the window, whatever the target's height.
    void SetViewPort(Rct R);
    // The unit-length pick ray under a screen point with y upward; a ray along -z from the
    // origin when there is no viewer.
    comms::cSeg GetPickRay(comms::cVec2 Point);
    // The line GetPickRay runs along, before its direction is made unit: its origin bit for bit,
    // and a direction the unit one is a scaling of. False without a viewer, or where a value is
    // not finite or the direction's size is out of the range made unit without loss.
    bool GetPickLine(comms::cVec2 Point, comms::cVec3 &Orig, comms::cVec3 &Dir);
    // GetPickRay at the point, from the line GetPickLine gave there.
    comms::cSeg PickRayAlong(const comms::cVec3 &Orig, const comms::cVec3 &Dir);

    // Shader id or -1. Missing shaders fall back to their "Low/" and then "VeryLow/" variants;
    // with low quality set those are preferred (except for names containing "Custom"). In
    // shader debug mode a failure offers Retry and Skip.
    int GetShaderID(const char *Name, int VertexFormatID, const char *Defines);
    int GetWorldShader(const char *Name);
    // "hud_smooth" when the name has no shader.
    int GetScreenShader(const char *Name);
    void SetShader(int ShaderID);
    int GetShader() { return 0; }
    void SetShadersQuality(int) {}
    // -1 for the shader -1.
    int GetShaderVarID(int ShaderID, const char *Name);
    // Apply to the current shader; nothing for the shader -1 (the id is only tested).
    void SetShaderVar(int ShaderID, int ConstID, float Value);
    void SetShaderVar(int ShaderID, int ConstID, const comms::cVec3 &Value);
    void SetShaderVar(int ShaderID, int ConstID, const comms::cVec4 &Value);
    void SetShaderVar(int ShaderID, int ConstID, const comms::cMat4 &Value);

    // Cached per name and sampler state by the facade; -1 on failure.
    int GetTextureID(const char *FileName, bool Clamp);
    void DeleteTexture(int TextureID);
    int GetTextureWidth(int TextureID);
    int GetTextureHeight(int TextureID);
    // The texture's file path; "" when it has none.
    const char *GetTextureName(int TextureID);
    void SetTexture(int SamplerID, int TextureID);
    // The video memory in bytes that the GL driver reports (GLX_MESA_query_renderer, else
    // GL_NVX_gpu_memory_info), saturated at INT_MAX; 377487360 when neither answers.
    int GetTexMemorySize();
    int AddRenderTargetRGBA(int Width, int Height, bool Linear);
    void PushRenderTarget(int TargetID);
    void PopRenderTarget();
    // The colour buffer only, to transparent black.
    void ClearDevice();
    // A new unbound gizmo on widget layer 1, which owns it; the caller binds it every frame.
    comms::CMoveTool *AddMoveTool();
    comms::CRotateTool *AddRotateTool();
    comms::CScaleTool *AddScaleTool();
    void *GetHWND() { return nullptr; }
    const char *GetHomeDirectory() { return ""; }
    void Flush() {}
    // A screen circle (DrawThickCircle).
    void DrawCircle(float x, float y, float Radius, uint32_t Color);
};

extern IRenderSystem m_IRS;
extern IRenderSystem *IRS;

// The working view-projection matrix and the viewer's whole and work areas, as of the last
// SetupVPTM; zero before the first frame.
extern comms::cMat4 VPTM;
extern Rct InitVP;
extern Rct WorkVP;

// Sampler states created on first request and kept for the process.
int GetNearestSID();
int GetLinearSID();
int GetLinearSIDClamp();
int GetBilinearSID();
int GetBilinearSIDClamp();

// The facade's current viewer; GetFreeViewer is null when it is not a free viewer.
comms::cViewer *GetViewer();
comms::cFreeViewer *GetFreeViewer();
// Sends the free viewer home; nothing without one.
void ResetCameras();
// Takes the viewer's matrix and areas for the frame and clips to the whole viewer.
void SetupVPTM();
comms::cVec3 SwapSpace(const comms::cVec3 &v);

int GetTextHeight();
int GetCharWidth(int Code);
int GetTextWidth(const char *Text);
void DrawText(float x, float y, uint32_t Color, const char *Text);
void DrawSmallText(float x, float y, uint32_t Color, const char *Text);
void DrawText(const comms::cVec3 &Point, uint32_t Color, const char *Text);
// The bitmap font "Calibri 11", looked up once (-1 when it cannot be loaded).
int GetFID();

// Shader requests are recorded only once this is set (after the start-up shader list).
extern bool LoggingStarted;
// Appends the request to "UnknownShaders.txt" as a ready-made call, once per run per line.
void LogNewShader(const char *Name, int VertexFormatID, const char *Defines);

// Installs the adapter's functions in the hooks of the layers below it.
void IRS_InstallHooks();
