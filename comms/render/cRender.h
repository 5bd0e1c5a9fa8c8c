// comms::cRender: the one road to the screen. A static facade over the installed backend
// (cRender::Stub; the OpenGL one is cRenderGL).
//
// The facade tracks the states the engine relies on (viewer, world and texture matrices,
// clip rectangle, depth/blend/cull state ids, wireframe, frame flag) with unbounded stacks to
// save and restore them, and sends a state to the backend only when it differs from the
// current one, so callers set states freely before every draw. Everything else is forwarded
// unchanged. Resources and states are int ids handed out by the backend, -1 meaning none or
// failure; popping an empty stack does nothing.
//
// With no backend installed, forwarding calls do nothing and answer -1, 0, false or null.
//
// Main thread only: global state without locks, and the GL context is current there only.
#pragma once

#include "comms/core/cColor.h"
#include "comms/core/cList.h"
#include "comms/core/cMat3.h"
#include "comms/core/cMat4.h"
#include "comms/core/cRect.h"
#include "comms/image/cFormat.h"
#include "comms/render/cVertex.h"

#include <cstdint>

namespace comms {

class cBounds;
class cFile;
class cFrustum;
class cImage;
class cQuat;
class cStr;
class cVec2;
class cVec3;
class cVec4;
class cViewer;

struct cCullMode {
    enum Enum : int { None = 0, Back = 1, Front = 2 };
};
struct cDepthFunc {
    enum Enum : int { Never = 0, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
};
struct cBlendFactor {
    enum Enum : int { Zero = 0, One, SrcColor, InvSrcColor, SrcAlpha, InvSrcAlpha, DstAlpha, InvDstAlpha, DstColor,
                InvDstColor, SrcAlphaSat };
};
struct cBlendMode {
    enum Enum : int { Add = 0, Subtract, RevSubtract, Min, Max };
};
struct cTopology {
    enum Enum : int { PointList = 0, LineList, LineStrip, TriangleList, TriangleStrip, TriangleFan };
};
struct cFilter {
    enum Enum : int { Nearest = 0, Linear, Bilinear, Trilinear, BilinearAniso, TrilinearAniso };
    // "Nearest" .. "Trilinear Aniso"; "" for a value outside the enumeration.
    static const char *ToString(int Filter);
};
struct cAddressMode {
    enum Enum : int { Wrap = 0, Clamp };
    // "Wrap", "Clamp"; "" for a value outside the enumeration.
    static const char *ToString(int Mode);
};
struct cShadowVolumeType {
    enum Enum : int { ZPass = 0, ZFail };
};

class cRender {
public:
    cRender() = delete;

    // The backend interface. A backend is deleted by the facade's Free(true).
    class Stub {
    public:
        virtual ~Stub() = default;
        virtual int GetType() = 0;
        // Creates the device on the platform window; false (and a log line) on failure.
        virtual bool Init(void *Window, int Param) = 0;
        virtual void Free() = 0;
        virtual void SetViewport(const cRect &Rect) = 0;
        virtual void SetClipRect(const cRect &Rect) = 0;
        virtual const char *GetVendor() = 0;
        virtual int GetMRTCount() = 0;
        // Whether the format can be rendered to (depth formats answer true untested).
        virtual bool SupportsFormat(cFormat::Enum Format) = 0;
        virtual bool SupportsNonPowerOfTwo() = 0;
        virtual bool GetDeviceRecentReset() = 0;
        // Size in pixels of the window's drawable; 0, 0 without one.
        virtual void GetScreenSize(int *Width, int *Height) = 0;
        // Reads Width x Height pixels from the window's lower-left corner into Rgba
        // (4 * Width * Height bytes, caller-owned): R, G, B, A interleaved, row 0 = bottom
        // row. False when the size is not positive or Rgba is null.
        virtual bool ReadScreenPixels(int Width, int Height, unsigned char *Rgba) = 0;
        // Textures. GetTextureID shares a texture per file name (letter case ignored) and
        // sampler state, loading it on first use; -1 on failure.
        virtual int GetTextureID(const char *FileName, int SamplerStateID) = 0;
        virtual int AddTexture(const cImage &Image, int SamplerStateID) = 0;
        virtual void FreeTexture(int TextureID) = 0;
        // Queries answer null, -1, None, 1 or false for an id that names no texture.
        virtual const char *GetTextureFilePn(int TextureID) = 0;
        virtual int GetTextureWidth(int TextureID) = 0;
        virtual int GetTextureHeight(int TextureID) = 0;
        virtual int GetTextureDepth(int TextureID) = 0;
        virtual cFormat::Enum GetTextureFormat(int TextureID) = 0;
        virtual int GetTextureMipMapCount(int TextureID) = 0;
        virtual bool GetTextureRenderTargetUsage(int TextureID) = 0;
        // Shaders are named by file name (letter case ignored), vertex format and defines
        // text; GetShaderID compiles a triple once, AddShader always. -1 on failure.
        virtual int GetShaderID(const char *Name, int VertexFormatID, const char *Defines) = 0;
        virtual int AddShader(const char *Name, int VertexFormatID, const char *Defines) = 0;
        virtual int GetShaderConstID(int ShaderID, const char *Name) = 0;
        // Moves whenever a shader is made, freed or rebuilt, so constant and sampler ids looked
        // up while it holds one value stay right; -1 when ids are not to be kept.
        virtual int GetShadersVersion() { return -1; }
        virtual void SetShader(int ShaderID) = 0;
        virtual void FreeShader(int ShaderID) = 0;
        virtual void ReloadShaders() = 0;
        // -1 when the format has an invalid attribute or more than 16 attributes.
        virtual int AddVertexFormat(const cVertex::Format &Format) = 0;
        // Stride in bytes; 0 for an unknown id.
        virtual int GetVertexSize(int FormatID) = 0;
        // Data holds SizeInBytes bytes, copied; -1 on failure.
        virtual int AddVertexBuffer(const void *Data, int SizeInBytes) = 0;
        // Data holds Count indices of IndexSize (2 or 4) bytes, copied; -1 on failure.
        virtual int AddIndexBuffer(const void *Data, int Count, int IndexSize) = 0;
        // Overwrites the first SizeInBytes bytes of a vertex buffer in place; false (nothing
        // written) for an unknown id, data past the buffer's size, or a backend without it.
        virtual bool UpdateVertexBuffer(int, const void *, int) { return false; }
        virtual void FreeVertexBuffer(int BufferID) = 0;
        virtual void FreeIndexBuffer(int BufferID) = 0;
        // BufferID -1: Offset is the address of vertices in memory.
        virtual void SetVertexBuffer(int BufferID, intptr_t Offset) = 0;
        virtual void SetIndexBuffer(int BufferID) = 0;
        // Count -1: to the end of the bound buffer.
        virtual void DrawArrays(cTopology::Enum Topology, int First, int Count) = 0;
        virtual void DrawArrays(cTopology::Enum Topology, const void *Vertices, int Count) = 0;
        virtual void DrawIndexed(cTopology::Enum Topology, int First, int Count) = 0;
        virtual void DrawIndexed(cTopology::Enum Topology, const void *Vertices, int VertexCount,
                                 const void *Indices, int IndexCount, int IndexSize) = 0;
        virtual void SetWireframe(bool Enable) = 0;
        virtual int GetSamplerStateID(cFilter::Enum Filter, cAddressMode::Enum U, cAddressMode::Enum V,
                                      cAddressMode::Enum W) = 0;
        virtual void SetSamplerState(int TextureID, int SamplerStateID) = 0;
        virtual int GetSamplerID(int ShaderID, const char *Name) = 0;
        virtual void SetTexture(int SamplerID, int TextureID) = 0;
        // Constants of the current shader; unknown ids or no current shader: ignored.
        virtual void SetShaderConst(int ConstID, int Value) = 0;
        virtual void SetShaderConst(int ConstID, float Value) = 0;
        virtual void SetShaderConst(int ConstID, const cVec2 &Value) = 0;
        virtual void SetShaderConst(int ConstID, const cVec3 &Value) = 0;
        virtual void SetShaderConst(int ConstID, const cVec4 &Value) = 0;
        virtual void SetShaderConst(int ConstID, const cMat3 &Value) = 0;
        virtual void SetShaderConst(int ConstID, const cMat4 &Value) = 0;
        virtual void SetShaderConst(int ConstID, const float *Values, int Count) = 0;
        virtual void SetShaderConst(int ConstID, const cVec2 *Values, int Count) = 0;
        virtual void SetShaderConst(int ConstID, const cVec3 *Values, int Count) = 0;
        virtual void SetShaderConst(int ConstID, const cVec4 *Values, int Count) = 0;
        virtual void SetShaderAutoConstants() = 0;
        virtual int GetBlendStateID(cBlendFactor::Enum Src, cBlendFactor::Enum Dst, cBlendMode::Enum Mode,
                                    unsigned Mask) = 0;
        virtual void SetBlendState(int StateID) = 0;
        virtual int GetDepthStateID(bool Test, bool Write, cDepthFunc::Enum Func) = 0;
        virtual void SetDepthState(int StateID) = 0;
        virtual void SetCullMode(cCullMode::Enum Mode) = 0;
        // Colour is red, green, blue, alpha.
        virtual void Clear(bool ClearColor, bool ClearDepth, const cColor &Color, float Depth) = 0;
        virtual void BeginFrame() = 0;
        virtual void EndFrame() = 0;
        // A colour render target (not DXT); the last argument is unused. -1 on failure.
        virtual int AddRenderTarget(int Width, int Height, cFormat::Enum Format, int SamplerStateID, bool Cube,
                                    int Unused) = 0;
        // A depth buffer of SizeTextureID's size in a depth format; -1 otherwise.
        virtual int AddRenderDepth(int SizeTextureID, cFormat::Enum Format) = 0;
        // Count 0 with null targets returns drawing to the window.
        virtual void SetRenderTargets(const int *Targets, int Count, int Depth, const int *Faces) = 0;
        virtual void SetRenderTargetSize(int TextureID, int Width, int Height) = 0;
        // Reads a colour target into Image in the target's own format; drawing goes to the
        // window afterwards.
        virtual bool SaveRenderTarget(int TextureID, cImage *Image) = 0;
        // Stencil shadow volumes of a point light (see cShadowVolume). Start clears the
        // stencil buffer and sets it up to count volume crossings (colour and depth writes
        // off, no culling, set through the facade); the volumes are drawn next. Lighting
        // then lets draws reach only pixels outside every volume, Shadow only pixels inside
        // one; End turns the stencil test off. Depth, blend and cull states are the
        // caller's to restore.
        virtual void ShadowVolumeStart(cShadowVolumeType::Enum Type) = 0;
        virtual void ShadowVolumeLighting() = 0;
        virtual void ShadowVolumeShadow() = 0;
        virtual void ShadowVolumeEnd() = 0;

        // Reads "// Vertex shader" and "// Fragment shader" (or "// Pixel shader") stages of
        // a shader file; the line numbers are those of each stage's first line.
        bool LoadShader(const char *FilePn, cStr *VertexText, cStr *FragmentText, int *VertexLine,
                        int *FragmentLine);
        bool LoadShaderFromCache(const char *FileName, const char *Defines, cFile *VertexFile,
                                 cFile *FragmentFile) {
            (void)FileName, (void)Defines, (void)VertexFile, (void)FragmentFile;
            return false;
        }
    };

    // The values the backend computes itself for uniforms of these names.
    struct AutoConst {
        enum Enum : int {
            ViewportWidth = 0, ViewportHeight, ViewportInvWidth, ViewportInvHeight, WorldMatrix,
            WorldMatrixInverse, ViewerPos, WorldViewMatrix, ViewProjectionMatrix, WorldViewProjectionMatrix,
            ProjectionMatrix, ScreenMatrix, ScreenMatrixInverse, NormalMatrix, NormalViewMatrix, TimeSec,
            FrameTimeSec, TextureMatrix0, TextureMatrix1, TextureMatrix2, TextureMatrix3, Count
        };
        // Null outside 0..20.
        static const char *ToString(int Index);
        // -1 for a name not in the table (compared with letter case).
        static int FromString(const char *Name);
    };

    // Direction of a gradient fill.
    struct LinearGradient {
        enum Enum : int { Horizontal = 0, Vertical, DiagonalUp, DiagonalDown };
    };

    // The ground grid in the x-z plane (DrawGrid).
    struct GridArgs {
        float Extent;      // the grid covers -Extent to +Extent in x and z
        float AxisHeight;  // length of the y axis line
        float Step;        // spacing of the major lines
        int32_t Divisions; // minor cells per major cell
        bool ShowAxes;
        bool ShowMajorLines;
        bool ShowMinorLines;
        // 20, 20, 5, 5 and everything shown.
        void SetDefaults();
        // An AxisHeight or Step below cMath::Epsilon becomes 20 or 5, Divisions below 1
        // becomes 1; Extent is left alone.
        void Validate();
    };

    // Look of an icon drawn by DrawIcon; other values draw as Normal.
    struct IconState {
        enum Enum : int { Normal = 0, Disabled, Hot };
    };

    // Shape flags of FillSegmentRadialGradient, any combination.
    struct RadialGradient {
        enum Enum : int {
            CaveFrom = 0x001,         // concave start
            CutFrom = 0x002,          // the shape is cut off at the start
            FlatFrom = 0x004,         // flat start, cut there
            CaveTo = 0x008,
            CutTo = 0x010,
            FlatTo = 0x020,
            HalfDownLeft = 0x040,     // only the half below (or left of) the segment
            HalfDownLeftFlat = 0x080, // as HalfDownLeft with a flat side
            HalfUpRight = 0x100,      // only the half above (or right of) the segment
            HalfUpRightFlat = 0x200,
        };
    };

    // One entry of the render-target stack.
    struct RenderTarget {
        cList<int> Targets; // colour target texture ids in attachment order
        int Depth = -1;     // depth target id, -1 for none
        cList<int> Faces;   // one cube face (0..5) per target; empty when none were given
    };

    // Instance and start-up.
    static void SetInstance(Stub *Instance) { s_Instance = Instance; }
    static Stub *GetInstance() { return s_Instance; }
    // 0 without a backend; the OpenGL backend answers 1.
    static int GetType();
    // Initialises the backend on the window, resets the states and registers the vertex
    // formats. False when the backend fails (or none is installed).
    static bool Init(void *Window, int Param);
    // Frees the backend (and deletes it when asked) and empties every stack.
    static void Free(bool DeleteInstance);
    static void ResetStates();
    static bool GetFlipRenderTarget();

    // Frames do not nest: a second BeginFrame, or EndFrame without one, does nothing.
    static void BeginFrame();
    static void EndFrame();
    static void Clear(bool ClearColor, bool ClearDepth, const cColor &Color, float Depth);
    // Makes the viewer current and sends its viewport; null is ignored.
    static void SetViewer(cViewer *Viewer);

    // Matrices; the inverse and normal matrix are computed on first request after a change
    // (identity for a singular world matrix).
    static void SetWorldMatrix(const cMat4 &M);
    static const cMat4 &GetWorldMatrix() { return s_WorldMatrix; }
    static const cMat4 &GetWorldMatrixInverse();
    static const cMat3 &GetNormalMatrix();
    static void PushWorldMatrix();
    static void PopWorldMatrix();
    // Stages 0..3; SetTextureMatrix ignores others, GetTextureMatrix answers stage 0.
    static void SetTextureMatrix(const cMat4 &M, int Stage);
    static const cMat4 &GetTextureMatrix(int Stage);

    // Edges within cMath::Epsilon of the current ones count as unchanged; an empty
    // rectangle switches clipping off.
    static void SetClipRect(const cRect &Rect);
    static const cRect &GetClipRect() { return s_CurClipRect; }
    static void PushClipRect();
    static void PopClipRect();
    static void SetWireframe(bool Enable);

    // States. The backend answers the same id for equal arguments. Set ids are recorded
    // unvalidated (the backend ignores ids it does not know).
    static int GetDepthStateID(bool Test, bool Write, cDepthFunc::Enum Func);
    static void SetDepthState(int StateID);
    static int GetDepthState() { return s_CurDepthStateID; }
    static void PushDepthState();
    static void PopDepthState();
    // Mask: bit 0 red, 1 green, 2 blue, 3 alpha. Id -1: blending off, all channels written.
    static int GetBlendStateID(cBlendFactor::Enum Src, cBlendFactor::Enum Dst, cBlendMode::Enum Mode,
                               unsigned Mask);
    static void SetBlendState(int StateID);
    static int GetBlendState() { return s_CurBlendStateID; }
    static void PushBlendState();
    static void PopBlendState();
    static void SetCullMode(cCullMode::Enum Mode);
    static cCullMode::Enum GetCullMode() { return s_CurCullMode; }
    static void PushCullMode();
    static void PopCullMode();
    static int GetSamplerStateID(cFilter::Enum Filter, cAddressMode::Enum U, cAddressMode::Enum V,
                                 cAddressMode::Enum W);

    // Render targets. Count must be at least 1 (otherwise nothing happens). Saves the
    // viewer's state and the clip rectangle, points the viewer at the first target and
    // switches clipping off; PopRenderTarget undoes one push.
    static void PushRenderTarget(const int *Targets, int Count, int Depth, const int *Faces, bool KeepAspect);
    static void PopRenderTarget();
    static int GetRenderTargetDepth() { return s_RenderTargetsStack.Count(); }
    // (0, 0, width, height) of a texture; (0, 0, -1, -1) for an id that names none.
    static cRect GetTextureRect(int TextureID);

    // Forwarded.
    static const char *GetVendor();
    static int GetMRTCount();
    static bool SupportsFormat(cFormat::Enum Format);
    static bool SupportsNonPowerOfTwo();
    static bool GetDeviceRecentReset();
    static void GetScreenSize(int *Width, int *Height);
    static bool ReadScreenPixels(int Width, int Height, unsigned char *Rgba);
    // Replaces Image with the window's pixels as Rgba8, row 0 the bottom row. False (Image
    // emptied) without a backend, a window or memory, or for a null Image.
    static bool ScreenShot(cImage *Image);
    static int AddVertexFormat(const cVertex::Format &Format);
    static int GetVertexSize(int FormatID);
    static int AddVertexBuffer(const void *Data, int SizeInBytes);
    static int AddIndexBuffer(const void *Data, int Count, int IndexSize);
    static bool UpdateVertexBuffer(int BufferID, const void *Data, int SizeInBytes);
    // The two frees do nothing without a backend (static owners may free after shutdown).
    static void FreeVertexBuffer(int BufferID);
    static void FreeIndexBuffer(int BufferID);
    static void SetVertexBuffer(int BufferID, intptr_t Offset);
    static void SetIndexBuffer(int BufferID);
    static void DrawArrays(cTopology::Enum Topology, int First, int Count);
    static void DrawArrays(cTopology::Enum Topology, const void *Vertices, int Count);
    static void DrawIndexed(cTopology::Enum Topology, int First, int Count);
    static void DrawIndexed(cTopology::Enum Topology, const void *Vertices, int VertexCount, const void *Indices,
                            int IndexCount, int IndexSize);
    static void ShadowVolumeStart(cShadowVolumeType::Enum Type);
    static void ShadowVolumeLighting();
    static void ShadowVolumeShadow();
    static void ShadowVolumeEnd();
    static void SetShader(int ShaderID);
    static void FreeShader(int ShaderID);

    // Textures and render targets.
    static int GetTextureID(const char *FileName, int SamplerStateID);
    // Sides that are not powers of two are resized on a copy first; -1 when that fails.
    static int AddTexture(const cImage &Image, int SamplerStateID);
    // Loads the file each time (nothing cached); -1 when it cannot be loaded or resized.
    static int AddTexture(const char *FileName, int SamplerStateID);
    // Loads an image file with power-of-two sides; false (logged) when it cannot.
    static bool LoadTextureImage(const char *FileName, cImage *Image);
    // Does nothing without a backend (static owners may free after shutdown).
    static void FreeTexture(int TextureID);
    static const char *GetTextureFilePn(int TextureID);
    static int GetTextureWidth(int TextureID);
    static int GetTextureHeight(int TextureID);
    static int GetTextureDepth(int TextureID);
    // From height and depth: 1D, 2D, 3D (depth above 1), cube (depth 0); None for no texture.
    static cDimension::Enum GetTextureDimension(int TextureID);
    static cFormat::Enum GetTextureFormat(int TextureID);
    static int GetTextureMipMapCount(int TextureID);
    static bool GetTextureRenderTargetUsage(int TextureID);
    static void SetSamplerState(int TextureID, int SamplerStateID);
    static int AddRenderTarget(int Width, int Height, cFormat::Enum Format, int SamplerStateID, bool Cube,
                               int Unused);
    // A Depth24Stencil8 buffer of the texture's size.
    static int AddRenderDepth(int SizeTextureID);
    // A depth buffer of the texture's size in Format (Depth16, Depth24 or Depth24Stencil8).
    static int AddRenderDepth(int SizeTextureID, cFormat::Enum Format);
    static void SetRenderTargetSize(int TextureID, int Width, int Height);
    static bool SaveRenderTarget(int TextureID, cImage *Image);

    // Shaders. A non-empty defines text is given a final line feed before it is passed on.
    static int GetShaderID(const char *Name, int VertexFormatID, const char *Defines);
    static int AddShader(const char *Name, int VertexFormatID, const char *Defines);
    static int GetShaderConstID(int ShaderID, const char *Name);
    static int GetSamplerID(int ShaderID, const char *Name);
    // The backend's shaders version; -1 without a backend or when ids are not to be kept.
    static int GetShadersVersion();
    static void ReloadShaders();
    static void SetTexture(int SamplerID, int TextureID);
    static void SetShaderConst(int ConstID, int Value);
    static void SetShaderConst(int ConstID, float Value);
    static void SetShaderConst(int ConstID, const cVec2 &Value);
    static void SetShaderConst(int ConstID, const cVec3 &Value);
    static void SetShaderConst(int ConstID, const cVec4 &Value);
    static void SetShaderConst(int ConstID, const cMat3 &Value);
    static void SetShaderConst(int ConstID, const cMat4 &Value);
    static void SetShaderConst(int ConstID, const float *Values, int Count);
    static void SetShaderConst(int ConstID, const cVec2 *Values, int Count);
    static void SetShaderConst(int ConstID, const cVec3 *Values, int Count);
    static void SetShaderConst(int ConstID, const cVec4 *Values, int Count);
    // Sent as (red, green, blue, alpha).
    static void SetShaderConst(int ConstID, const cColor &Value);
    static void SetShaderConst(int ConstID, const cColor *Values, int Count);
    // Sent as (Left, Top, Right, Bottom).
    static void SetShaderConst(int ConstID, const cRect &Value);
    // Precompiled shader caches serve other graphics APIs; this build has no compiler for
    // them, so it logs that and changes nothing.
    static void PrecompileShaders(int Platform);

    // Immediate 2D drawing in viewport pixels (y down) through the world matrix. Ids are
    // looked up on a routine's first call after each backend start.
    static void DrawLine(const cVec2 &From, const cVec2 &To, const cColor &Color);
    static void DrawLine(float x1, float y1, float x2, float y2, const cColor &Color);
    static void DrawLine(int x1, int y1, int x2, int y2, const cColor &Color);
    // One-pixel outline with no pixel drawn twice.
    static void DrawRectangle(const cRect &Rect, const cColor &Color);
    static void DrawRectangle(float x, float y, float Width, float Height, const cColor &Color);
    static void DrawRectangle(int x, int y, int Width, int Height, const cColor &Color);
    static void DrawRectanglesDot(const cRect *Rects, int Count, const cColor &Color);
    static void DrawRectangleDot(const cRect &Rect, const cColor &Color);
    static void FillRectanglesSolid(const cRect *Rects, int Count, const cColor &Color);
    static void FillRectangleSolid(const cRect &Rect, const cColor &Color);
    static void FillRectangleSolid(float x, float y, float Width, float Height, const cColor &Color);
    static void FillRectangleSolid(int x, int y, int Width, int Height, const cColor &Color);
    // Kinds outside the enumeration draw as Horizontal.
    static void FillRectanglesLinearGradient(const cRect *Rects, int Count, const cColor &c1, const cColor &c2,
                                             LinearGradient::Enum Kind);
    static void FillRectangleLinearGradient(const cRect &Rect, const cColor &c1, const cColor &c2,
                                            LinearGradient::Enum Kind);
    static void FillRectangleLinearGradient(float x, float y, float Width, float Height, const cColor &c1,
                                            const cColor &c2, LinearGradient::Enum Kind);
    static void FillRectangleLinearGradient(int x, int y, int Width, int Height, const cColor &c1,
                                            const cColor &c2, LinearGradient::Enum Kind);
    // Angles in degrees.
    static void DrawCircle(const cVec2 &Center, float Radius, float Start, float Sweep, const cColor &Color,
                           int Segments);
    static void FillCircleColoredCurShader(const cVec2 &Center, float Radius, const cColor &Color, float Start,
                                           float Sweep, int Segments);
    static void FillCircleSolid(const cVec2 &Center, float Radius, const cColor &Color, float Start, float Sweep,
                                int Segments);
    static void FillCircleSolid(float x, float y, float Radius, const cColor &Color, float Start, float Sweep,
                                int Segments);
    static void FillCircleSolid(int x, int y, int Radius, const cColor &Color, int Start, int Sweep, int Segments);
    // Two colours in a pattern anchored at Origin (rounded to whole pixels).
    static void FillRectangleDither(const cRect &Rect, const cVec2 &Origin, const cColor &c0, const cColor &c1);
    // A thick diagonal cross marking a missing preview.
    static void DrawNoPreview(const cRect &Rect, const cColor &Color);

    // Immediate 3D drawing in world coordinates through the world matrix and the current
    // viewer. No routine sets a depth, cull or blend state: the caller's apply. Routines
    // named ...CurShader set no shader and draw positions only (cVertex::PositionOnly).
    static void DrawLine(const cVec3 &From, const cVec3 &To, const cColor &Color);
    static void DrawBounds(const cBounds &Box, const cColor &Color);
    static void DrawCubeWire(const cVec3 &Center, float Edge, const cColor &Color);
    static void DrawCubeSolid(const cVec3 &Center, float Edge, const cColor &Color, const cQuat &Rotation);
    // Centers and Edges hold Count entries.
    static void DrawCubesCurShader(const cVec3 *Centers, const float *Edges, int Count);
    static void DrawCrossHair(const cVec3 &Center, float HalfLength, const cColor &Color);
    // One draw per segment.
    static void DrawCircle(const cVec3 &Center, float Radius, const cVec3 &Normal, const cColor &Color,
                           int Segments);
    // The segments of the circle's half that faces the viewer.
    static void DrawFacingCircle(const cVec3 &Center, float Radius, const cVec3 &Normal, const cColor &Color,
                                 int Segments);
    // A filled, outlined fan from From to To, one triangle per Step degrees, turned to face
    // the viewer. Nothing for a Step that is not above 0 or a zero direction.
    static void DrawSector(const cVec3 &Center, float Radius, const cVec3 &From, const cVec3 &To,
                           const cColor &Outline, const cColor &Fill, float Step);
    // Dir points from the base centre, Height behind the apex, to the apex.
    static void DrawConeWire(const cVec3 &Apex, const cVec3 &Dir, float Radius, float Height, const cColor &Color,
                             int Segments);
    static void DrawConeSolid(const cVec3 &Apex, const cVec3 &Dir, float Radius, float Height,
                              const cColor &Color, int Segments);
    // Meridians from pole to pole about the unit Axis and Rings - 1 latitude circles.
    // Nothing for fewer than 1 meridian or 2 rings.
    static void DrawSphereWire(const cVec3 &Center, float Radius, const cColor &Color, int Meridians, int Rings,
                               const cVec3 &Axis);
    static void DrawFrustumWire(const cFrustum &Frustum, const cColor &Color);
    static void DrawFrustumWireCurShader(const cFrustum &Frustum);
    static void DrawFrustumSolidCurShader(const cFrustum &Frustum);
    // A camera glyph in model space (the world matrix places it).
    static void DrawCamera(const cColor &Color);
    // Axes, major and minor lines in one draw; the arguments are used as Validate would.
    static void DrawGrid(GridArgs Args);

    // Billboards: squares facing the camera (the viewer's Right and Up unless given), all
    // points of a call in one draw. Arrays hold Count entries.
    static void DrawBillboardQuadsSolid(const cVec3 *Points, int Count, float Size, const cColor &Color);
    static void DrawBillboardQuadsTextured(const cVec3 *Points, int Count, float Size, int TextureID,
                                           const cColor &Modulator);
    static void DrawBillboardQuadsTexturedCurShader(const cVec3 *Points, int Count, float Size);
    static void DrawBillboardQuadsColoredTextured(const cVec3 *Points, const cColor *Colors, const float *Sizes,
                                                  int Count, int TextureID);
    static void DrawBillboardQuadsColoredTexturedCurShader(const cVec3 *Points, const cColor *Colors,
                                                           const float *Sizes, int Count, const cColor &Modulator,
                                                           const cVec3 &Right, const cVec3 &Up);
    // Streaks Size wide from half a size ahead of each point to Size + speed behind it.
    static void DrawBillboardSparksColoredTexturedCurShader(const cVec3 *Points, const cColor *Colors,
                                                            const float *Sizes, const cVec3 *Velocities, int Count,
                                                            const cColor &Modulator, const cVec3 &Right,
                                                            const cVec3 &Up);

    // Textured rectangles in viewport pixels. Alpha -1 keeps the texture's alpha; any other
    // value (NaN included) replaces it. Nothing for an id that names no texture. No blend
    // state is set.
    static void FillRectangleTextured(const cRect &Rect, int TextureID, float Alpha, bool AlphaChannelAsColor);
    // Texture coordinates 0 to 1 (v swapped when Flip); drawn filled even in wireframe mode.
    static void FillRectangleTexturedCurShader(const cRect &Rect, bool Flip);
    // Cell Index of a strip of CellWidth x CellHeight cells along the texture's v = 1 edge.
    static void DrawIcon(const cRect &Rect, int TextureID, int Index, IconState::Enum State, float Alpha,
                         int CellWidth, int CellHeight);

    // Radial gradients in viewport pixels: the colour runs from CenterColor near a segment
    // to BoundColor GradRadius away, shaped by Power. Flags: RadialGradient::Enum bits.
    static void FillSegmentRadialGradient(const cVec2 &From, const cVec2 &To, float Radius, float GradRadius,
                                          float Power, int Flags, const cColor &CenterColor,
                                          const cColor &BoundColor);
    // A capsule along the rectangle's longer side; GradRadius 0 means the capsule's radius.
    static void FillSegmentRadialGradient(const cRect &Rect, float GradRadius, float Power, int Flags,
                                          const cColor &CenterColor, const cColor &BoundColor);
    static void FillCircleRadialGradient(const cVec2 &Center, float Radius, float GradRadius, float Power,
                                         const cColor &CenterColor, const cColor &BoundColor);
    static void FillCircleRadialGradient(float x, float y, float Radius, float GradRadius, float Power,
                                         const cColor &CenterColor, const cColor &BoundColor);
    static void FillCircleRadialGradient(int x, int y, int Radius, int GradRadius, int Power,
                                         const cColor &CenterColor, const cColor &BoundColor);
    // A rectangle with a gradient rim Radius wide; GradRadius 0 means Radius.
    static void FillRectangleRadialGradient(const cRect &Rect, float Radius, float GradRadius, float Power,
                                            const cColor &CenterColor, const cColor &BoundColor);
    // Two concave ends meeting at (Left, Bottom), sized by the rectangle's smaller side.
    static void DrawCaveCaveCorner(const cRect &Rect, float GradRadius, float Power, const cColor &CenterColor,
                                   const cColor &BoundColor);

    // ---- Bitmap fonts (cRenderFont.cpp) ----
    // A font is a glyph texture "Fonts/<name>" and a format file "Fonts/<name>.ff" giving, for
    // each byte value, the glyph's texture rectangle, placement and advance. Fonts load on
    // first request and stay for the life of the process; a font id indexes s_Fonts. Texts
    // are drawn byte by byte on one line; "#" and eight hexadecimal digits (rrggbbaa) inside a
    // text is a colour code. Screen pixels, y growing downward.

    // Bits of DrawString's flags.
    struct TextFlags {
        enum Enum : int {
            AlignCenterX = 1,  // centre the rectangle horizontally on x
            AlignRight = 2,    // right edge at x (ignored with AlignCenterX)
            AlignCenterY = 4,  // centre the rectangle vertically on y
            AlignTopShift = 8, // move down by the font's TopShift (ignored with AlignCenterY)
            AlignTop = 16,     // top edge at y (ignored with AlignCenterY or AlignTopShift)
            NoDraw = 32,       // lay out only
            Tight = 64         // the box of the visible pixels instead of the line cells
        };
    };

    // The font format file as stored: 32-bit little-endian values, 10,256 bytes.
    struct FontFormat {
        struct Pair {
            int32_t x, y;
        };
        struct Glyph {
            cRect UV;        // texture rectangle: left, top, right, bottom (texture coordinates)
            Pair Offset;     // pen to the box's left edge (x) and up to its bottom edge (y)
            int32_t Width;   // box size in pixels, margin included
            int32_t Height;
            Pair Advance;    // pen movement after the glyph
        };
        int32_t TopShift;    // downward shift of AlignTopShift
        int32_t Spare;       // kept, not used
        int32_t CellHeight;  // height of a line cell
        Glyph Glyphs[256];   // by byte value
        int32_t GlyphMargin; // blank margin around each glyph box's visible pixels

        // Reads the 2,564 words from File's position; false when the file ends before the last
        // one (the words read so far are kept). Values are not validated: safe on any bytes,
        // but drawing trusts them.
        bool Read(const cFile &File);
        // Inserts the 10,256 bytes at File's position.
        void Write(cFile *File) const;
    };

    struct Font {
        cStr Name;         // as first requested
        FontFormat Format{};
        int32_t TextureID = -1;
    };

    // Appended, never removed; a font id is an index.
    static cList<Font> s_Fonts;

    // The id of the font Name (letter case ignored), loading "Fonts/<Name>.ff" and its
    // texture on first request. -1 (logged) for a null or empty name, a missing file, a file
    // shorter than 10,256 bytes or a texture that cannot be loaded; a failure is not
    // remembered, so the next request tries again.
    static int GetFontID(const char *Name);
    // Null for an id outside s_Fonts. The pointer lives until the next font is loaded.
    static const Font *GetFont(int FontID);

    // Lays Text out at (x, y) (rounded to whole pixels) with TextFlags, draws it unless NoDraw
    // is set, and answers its rectangle: the line cells (bottom on y, CellHeight high), or with
    // Tight the box of the visible pixels, moved by the alignment flags. Color null: black, and
    // colour codes in the text apply; otherwise codes are skipped. ExtraBlankSpacing widens
    // each blank. cRect::Zero for an unknown font id or a text without characters; an empty
    // rectangle at the origin for a tight measurement of blanks only. The blend (source
    // alpha), depth (off) and cull (none) states of a draw stay set afterwards.
    static cRect DrawString(int FontID, const char *Text, float x, float y, int Flags, const cColor *Color,
                            int ExtraBlankSpacing);
    // Shorter forms: flags 0, no colour, no extra spacing where not given.
    static cRect DrawString(int FontID, const char *Text, float x, float y);
    static cRect DrawString(int FontID, const char *Text, float x, float y, int Flags);
    static cRect DrawString(int FontID, const char *Text, float x, float y, const cColor &Color);
    static cRect DrawString(int FontID, const char *Text, float x, float y, int Flags, const cColor &Color);
    static cRect DrawString(int FontID, const char *Text, const cVec2 &p);
    static cRect DrawString(int FontID, const char *Text, const cVec2 &p, int Flags);
    static cRect DrawString(int FontID, const char *Text, const cVec2 &p, const cColor &Color);
    static cRect DrawString(int FontID, const char *Text, const cVec2 &p, int Flags, const cColor &Color);
    // At a world position through the current viewer's WorldToScreen matrix; cRect::Zero,
    // nothing drawn, when the viewer culls it (or there is no viewer).
    static cRect DrawString(int FontID, const char *Text, const cVec3 &p, int Flags, const cColor &Color);
    static cRect DrawString(int FontID, const char *Text, const cVec3 &p, const cColor &Color);
    // The point is in the space of the current world matrix; the screen position is rounded.
    static cRect DrawString(int FontID, const char *Text, const cVec3 &p, int Flags);
    static cRect DrawString(int FontID, const char *Text, const cVec3 &p);
    // Left 0, bottom 0, right the total advance, top -CellHeight.
    static cRect MeasureStringCells(int FontID, const char *Text);
    // The box of the visible pixels with its left and bottom edges at 0.
    static cRect MeasureStringTightRect(int FontID, const char *Text);

    // Counts backend starts; cached ids of an older start are looked up again.
    static int GetGeneration() { return s_Generation; }

    static Stub *s_Instance;
    static cViewer *s_Viewer;
    static cRect s_CurClipRect;
    static cList<cRect> s_ClipRectsStack;
    static cMat4 s_WorldMatrix;
    static cMat4 s_WorldMatrixInverse;
    static bool s_WorldMatrixInverseIsValid;
    static cMat3 s_NormalMatrix;
    static bool s_NormalMatrixIsValid;
    static cList<cMat4> s_WorldMatricesStack;
    static cMat4 s_TextureMatrix[4];
    static int32_t s_CurDepthStateID;
    static int32_t s_CurBlendStateID;
    static cCullMode::Enum s_CurCullMode;
    static cList<int> s_DepthStatesStack;
    static cList<int> s_BlendStatesStack;
    static cList<cCullMode::Enum> s_CullModesStack;
    static cList<RenderTarget> s_RenderTargetsStack;
    static bool s_Wireframe;
    static int s_Generation;
};

// The stored layout: 3 header words, 256 records of 10 words, the margin word.
static_assert(sizeof(cRender::FontFormat::Glyph) == 40, "glyph record layout");
static_assert(sizeof(cRender::FontFormat) == 10256, "font format file layout");

// A frame has been begun and not yet ended.
extern bool s_BeginFrame;

} // namespace comms
