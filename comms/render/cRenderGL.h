// comms::cRenderGL: the OpenGL backend of the render facade, on an SDL2 window with a
// compatibility-profile context (client arrays, luminance formats and the extension string
// are used), entry points loaded by libepoxy.
//
// The object has no fields: all device state is static in cRenderGL.cpp, so there is one
// device per process. Resource and state ids index the backend's lists; freed buffer and
// shader ids are reused, the most recently freed first. Ids out of range are ignored by
// setters and draws and answer -1, 0 or false from queries.
//
// Main thread only: the context is current on the thread that called Init.
#pragma once

#include "comms/render/cRender.h"

namespace comms {

class cRenderGL : public cRender::Stub {
public:
    // Sets the SDL GL attributes of the device's pixel format (RGBA8, depth 24, stencil 8,
    // double buffer, no multisampling, compatibility profile). Call before creating the
    // window that Init will be given: some SDL drivers choose the format with the window.
    static void SetWindowAttributes();

    // Compiles and links a program from a vertex and a fragment text for a registered
    // vertex format: format attribute k is bound to input k under its name. Answers the
    // shader id (a freed id reused first) or -1 with the compile or link log as a warning.
    static int AddShaderText(const char *VertexText, const char *FragmentText, int VertexFormatID);

    int GetType() override { return 1; }
    // Window is the SDL_Window* of an SDL_WINDOW_OPENGL window; Param is unused. Creates the
    // context, logs the capability report and fails (after an error report) when a required
    // capability is missing.
    bool Init(void *Window, int Param) override;
    void Free() override;
    void SetViewport(const cRect &Rect) override;
    void SetClipRect(const cRect &Rect) override;
    const char *GetVendor() override;
    int GetMRTCount() override;
    // Probes a 32 x 32 texture of the format as the only colour attachment.
    bool SupportsFormat(cFormat::Enum Format) override;
    bool SupportsNonPowerOfTwo() override;
    bool GetDeviceRecentReset() override { return false; }
    void GetScreenSize(int *Width, int *Height) override;
    bool ReadScreenPixels(int Width, int Height, unsigned char *Rgba) override;
    int GetTextureID(const char *FileName, int SamplerStateID) override;
    // Builds the full mip chain on a copy when the sampler filters with mip maps and the
    // image has one level; DXT volumes are uncompressed first.
    int AddTexture(const cImage &Image, int SamplerStateID) override;
    void FreeTexture(int TextureID) override;
    const char *GetTextureFilePn(int TextureID) override;
    int GetTextureWidth(int TextureID) override;
    int GetTextureHeight(int TextureID) override;
    int GetTextureDepth(int TextureID) override;
    cFormat::Enum GetTextureFormat(int TextureID) override;
    int GetTextureMipMapCount(int TextureID) override;
    bool GetTextureRenderTargetUsage(int TextureID) override;
    int GetShaderID(const char *Name, int VertexFormatID, const char *Defines) override;
    int AddShader(const char *Name, int VertexFormatID, const char *Defines) override;
    int GetShaderConstID(int ShaderID, const char *Name) override;
    int GetShadersVersion() override;
    void SetShader(int ShaderID) override;
    void FreeShader(int ShaderID) override;
    // Rebuilds every live shader in place under the same id; one that fails stays unusable
    // until a later reload succeeds.
    void ReloadShaders() override;
    int AddVertexFormat(const cVertex::Format &Format) override;
    int GetVertexSize(int FormatID) override;
    int AddVertexBuffer(const void *Data, int SizeInBytes) override;
    bool UpdateVertexBuffer(int BufferID, const void *Data, int SizeInBytes) override;
    int AddIndexBuffer(const void *Data, int Count, int IndexSize) override;
    void FreeVertexBuffer(int BufferID) override;
    void FreeIndexBuffer(int BufferID) override;
    void SetVertexBuffer(int BufferID, intptr_t Offset) override;
    void SetIndexBuffer(int BufferID) override;
    void DrawArrays(cTopology::Enum Topology, int First, int Count) override;
    void DrawArrays(cTopology::Enum Topology, const void *Vertices, int Count) override;
    void DrawIndexed(cTopology::Enum Topology, int First, int Count) override;
    void DrawIndexed(cTopology::Enum Topology, const void *Vertices, int VertexCount, const void *Indices,
                     int IndexCount, int IndexSize) override;
    void SetWireframe(bool Enable) override;
    int GetSamplerStateID(cFilter::Enum Filter, cAddressMode::Enum U, cAddressMode::Enum V,
                          cAddressMode::Enum W) override;
    // Render buffers and unchanged states are left alone.
    void SetSamplerState(int TextureID, int SamplerStateID) override;
    int GetSamplerID(int ShaderID, const char *Name) override;
    void SetTexture(int SamplerID, int TextureID) override;
    void SetShaderConst(int ConstID, int Value) override;
    void SetShaderConst(int ConstID, float Value) override;
    void SetShaderConst(int ConstID, const cVec2 &Value) override;
    void SetShaderConst(int ConstID, const cVec3 &Value) override;
    void SetShaderConst(int ConstID, const cVec4 &Value) override;
    void SetShaderConst(int ConstID, const cMat3 &Value) override;
    void SetShaderConst(int ConstID, const cMat4 &Value) override;
    void SetShaderConst(int ConstID, const float *Values, int Count) override;
    void SetShaderConst(int ConstID, const cVec2 *Values, int Count) override;
    void SetShaderConst(int ConstID, const cVec3 *Values, int Count) override;
    void SetShaderConst(int ConstID, const cVec4 *Values, int Count) override;
    void SetShaderAutoConstants() override;
    int GetBlendStateID(cBlendFactor::Enum Src, cBlendFactor::Enum Dst, cBlendMode::Enum Mode,
                        unsigned Mask) override;
    void SetBlendState(int StateID) override;
    int GetDepthStateID(bool Test, bool Write, cDepthFunc::Enum Func) override;
    void SetDepthState(int StateID) override;
    void SetCullMode(cCullMode::Enum Mode) override;
    void Clear(bool ClearColor, bool ClearDepth, const cColor &Color, float Depth) override;
    void BeginFrame() override {}
    void EndFrame() override;
    int AddRenderTarget(int Width, int Height, cFormat::Enum Format, int SamplerStateID, bool Cube,
                        int Unused) override;
    int AddRenderDepth(int SizeTextureID, cFormat::Enum Format) override;
    // Refuses (with a log line, changing nothing) more targets than GetMRTCount and cube
    // faces outside 0..5.
    void SetRenderTargets(const int *Targets, int Count, int Depth, const int *Faces) override;
    // Sides are clamped to the largest render buffer; an unchanged size does nothing.
    void SetRenderTargetSize(int TextureID, int Width, int Height) override;
    bool SaveRenderTarget(int TextureID, cImage *Image) override;
    // With GL_ATI_separate_stencil when the capability report chose it, else with
    // GL_EXT_stencil_two_side.
    void ShadowVolumeStart(cShadowVolumeType::Enum Type) override;
    void ShadowVolumeLighting() override;
    void ShadowVolumeShadow() override;
    void ShadowVolumeEnd() override;

    // Which two-sided stencil calls the shadow volumes use; the capability report sets it.
    // Tests choose the path.
    static void SetStencilTwoSideATI(bool ATI);
    static bool GetStencilTwoSideATI();
};

struct cRenderGL_SHADER;

// The text every shader stage starts with, before its defines.
extern const char *const cRenderGL_ShaderPrelude;

// Told of every shader compile the backend starts (name, vertex format, defines); null by
// default, installed by the application.
extern void (*cRenderGL_OnNewShader)(const char *Name, int VertexFormatID, const char *Defines);

// Builds Shader from "Shaders/<Name>.glsl": both stages compiled after the prelude, the
// defines and a line directive, then linked with the format's attribute names.
bool CreateShader(const char *Name, int VertexFormatID, const char *Defines, cRenderGL_SHADER *Shader);

// Writes the info log of a shader or program object: a warning after a failure, a message
// after a success when longer than one character.
void LoadLog(unsigned Object, bool Success);

// True when Name is a whole entry of the space-separated extension list: the character
// after a match must end the list or be a blank or tab. Null arguments answer false.
bool glExt_IsSupported(const char *Name, const char *Extensions);

// Applies sampler state SamplerStateID to the texture bound on Target (a GL texture
// target); unknown ids are ignored.
void SetupSampler(unsigned Target, int SamplerStateID);

} // namespace comms
