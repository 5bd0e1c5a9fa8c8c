/*
 * Implements a rendering device on the OpenGL compatibility context of an SDL window. Init creates
 * the context and checks its extensions; Free deletes the GL objects and the context. Buffers,
 * textures, states and shaders live in file-level lists, and the ids given to callers are indices
 * into them; freed buffer, texture and shader ids are reused. A draw from a buffer needs SetShader
 * first, which picks the vertex format, then SetVertexBuffer, which sets the attribute pointers.
 * Cached current ids skip repeated work, so code that changes GL bindings directly has to reset
 * them.
 */
#include "comms/render/cRenderGL.h"

#include "comms/image/cImage.h"
#include "comms/platform/cLog.h"
#include "comms/platform/cTimer.h"
#include "comms/render/cViewer.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace comms {

struct cRenderGL_DEPTH_STATE {
    bool Test = false;
    bool Write = false;
    cDepthFunc::Enum Func = cDepthFunc::Never;
};

struct cRenderGL_BLEND_STATE {
    cBlendFactor::Enum Src = cBlendFactor::One;
    cBlendFactor::Enum Dst = cBlendFactor::Zero;
    cBlendMode::Enum Mode = cBlendMode::Add;
    // Colour channels written, one bit each: 1 red, 2 green, 4 blue, 8 alpha. 15 writes all four,
    // 7 leaves destination alpha alone and 0 writes no colour.
    unsigned Mask = 15;
    bool Enabled = false; // false exactly for One, Zero
};

struct cRenderGL_SAMPLER_STATE {
    GLenum MinFilter = GL_NEAREST, MagFilter = GL_NEAREST;
    GLenum WrapS = GL_REPEAT, WrapT = GL_REPEAT, WrapR = GL_REPEAT;
    bool Aniso = false;
    // Makes AddTexture build a mipmap chain for an uncompressed image that brings a single level.
    bool MipMaps = false;
};

// Layout of one interleaved vertex. The slot index is also the attribute location: LinkAndSort
// binds the k-th attribute's name to location k, and SetVertexBuffer points location k at slot k.
struct cRenderGL_VERTEX_FORMAT {
    cVertex::Format Attribs;
    struct Slot {
        cVertexType::Enum Type = cVertexType::Float;
        int Count = 0; // 0: slot unused
        int Offset = 0;
    } Slots[16];
    int Stride = 0;
};

struct cRenderGL_VERTEX_BUFFER {
    GLuint Name = 0;
    int Size = 0;
};

struct cRenderGL_INDEX_BUFFER {
    GLuint Name = 0;
    int Count = 0;
    // Bytes in one index, 2 or 4; Count is in indices, not bytes.
    int Size = 4;
};

// A texture, a render target or a depth renderbuffer; GLTarget tells which bind and delete calls
// apply. GLName 0 marks a free record. SamplerStateID stays -1 for depth renderbuffers, which are
// not sampled.
struct cRenderGL_TEXTURE {
    cStr FilePn;
    int SamplerStateID = -1;
    cFormat::Enum Format = cFormat::None;
    // For textures, Depth is 0 for a cube map, 1 for a flat image and more than 1 for a volume.
    int Width = 0, Height = 0, Depth = 0;
    int MipMapCount = 1;
    // Set by AddRenderTarget for cube targets; a cube map uploaded by AddTexture is told by its
    // GLTarget instead.
    bool IsCube = false;
    bool RenderTargetUsage = false;
    GLuint GLName = 0;
    GLenum GLTarget = 0;
};

// A linked program with its description and its uniforms sorted by use. The GL names are plain
// numbers and there is no destructor: copying the record copies the names, so exactly one of the
// copies may call Free.
struct cRenderGL_SHADER {
    struct Sampler {
        cStr Name;
        int Unit = 0;
    };
    struct AutoConst {
        int Kind = 0;
        GLint Location = -1;
    };
    struct Const {
        cStr Name;
        GLint Location = -1;
    };
    // A name's hash and its index in Samplers or Consts, sorted by hash then index; made at
    // link time, so the per-frame lookups by name compare no text until the hashes agree.
    struct NameKey {
        uint32_t Hash = 0;
        int Index = 0;
        bool operator<(const NameKey &o) const { return Hash != o.Hash ? Hash < o.Hash : Index < o.Index; }
    };

    cStr Name;
    int VertexFormatID = -1;
    cStr Defines;
    cStr FilePn;
    GLuint Program = 0, VertexShader = 0, FragmentShader = 0;
    // The ids answered by GetSamplerID and GetShaderConstID are indices into Samplers and Consts.
    // They hold for this shader and this link of it.
    cList<Sampler> Samplers;
    cList<AutoConst> AutoConsts;
    cList<Const> Consts;
    std::vector<NameKey> SamplerKeys, ConstKeys;

    // Forgets the GL names without deleting them, so Free has to run first on a record that owns
    // objects.
    void Clear() { *this = cRenderGL_SHADER(); }
    // Deletes the GL objects only; the description stays.
    void Free() {
        if (Program != 0) {
            glDeleteProgram(Program);
        }
        if (VertexShader != 0) {
            glDeleteShader(VertexShader);
        }
        if (FragmentShader != 0) {
            glDeleteShader(FragmentShader);
        }
        Program = VertexShader = FragmentShader = 0;
    }
};

// CreateShader puts these macros ahead of both stages, so shader text may use saturate and lerp,
// which GLSL does not define. AddShaderText passes its text without them.
const char *const cRenderGL_ShaderPrelude = "#define saturate(x) clamp(x, 0.0, 1.0)\n#define lerp mix\n";

// Optional hook, called by AddShader before the shader is built, so it also hears of shaders that
// then fail. ReloadShaders does not call it.
void (*cRenderGL_OnNewShader)(const char *Name, int VertexFormatID, const char *Defines) = nullptr;

// The tables from here to cRenderGL_TOPOLOGY are indexed by the engine's enum values, so their
// order must match the enums. The code using them checks the range first, such as Func < 8 for
// these eight entries.
const GLenum cRenderGL_DEPTH_FUNC[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL,
                                       GL_ALWAYS};
const GLenum cRenderGL_BLEND_FACTOR[] = {GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
                                         GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
                                         GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA_SATURATE};
const GLenum cRenderGL_BLEND_MODE[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
// Rows 4 and 5 repeat the filters of rows 2 and 3, so GetSamplerStateID has to compare Aniso as
// well to keep such states apart.
const GLenum cRenderGL_MIN_FILTER[] = {GL_NEAREST, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR,
                                       GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR};
const GLenum cRenderGL_ADDRESS_MODE[] = {GL_REPEAT, GL_CLAMP_TO_EDGE};
const GLenum cRenderGL_TOPOLOGY[] = {GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP,
                                     GL_TRIANGLE_FAN};
// Indexed by cFormat::Enum; 0 where the format has no GL form.
const GLenum cRenderGL_INTERNAL_FORMAT[27] = {
    0, GL_INTENSITY8, GL_LUMINANCE8_ALPHA8, GL_RGB8, GL_RGBA8, GL_INTENSITY16, GL_LUMINANCE16_ALPHA16, GL_RGB16,
    GL_RGBA16, GL_INTENSITY16F_ARB, GL_LUMINANCE_ALPHA16F_ARB, GL_RGB16F_ARB, GL_RGBA16F_ARB,
    GL_INTENSITY32F_ARB, GL_LUMINANCE_ALPHA32F_ARB, GL_RGB32F_ARB, GL_RGBA32F_ARB, 0, GL_RGB5, GL_RGBA4,
    GL_RGB10_A2, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT24, GL_DEPTH24_STENCIL8_EXT,
    GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT};
// Indexed by channel count.
const GLenum cRenderGL_SRC_FORMAT[5] = {0, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB, GL_RGBA};
// Component type of uploaded pixels, indexed by cFormat::Enum. The compressed rows at the end hold
// 0, since glCompressedTexImage2D takes no type.
const GLenum cRenderGL_SRC_TYPE[27] = {
    0, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT,
    GL_UNSIGNED_SHORT, GL_UNSIGNED_SHORT, GL_UNSIGNED_SHORT, GL_HALF_FLOAT_ARB, GL_HALF_FLOAT_ARB,
    GL_HALF_FLOAT_ARB, GL_HALF_FLOAT_ARB, GL_FLOAT, GL_FLOAT, GL_FLOAT, GL_FLOAT, 0, GL_UNSIGNED_SHORT_5_6_5,
    GL_UNSIGNED_SHORT_4_4_4_4_REV, GL_UNSIGNED_INT_2_10_10_10_REV, 0, 0, 0, 0, 0, 0};

namespace {

// Borrowed from the caller of Init; Free forgets it without destroying it.
SDL_Window *s_Window = nullptr;
SDL_GLContext s_OglContext = nullptr;
std::string s_Vendor;
int s_MaxAnisotropy = 0;
bool s_StencilTwoSideATI = false;
bool s_StencilTwoSideEXT = false;
int s_FrameBufferMaxSize = 0;
// Colour targets usable at once: 1 to 8 after Init, matching the room in s_DrawBuffers, and 0
// after Free.
int s_MRT_CurCount = 0;
bool s_SupportsNonPowerOfTwo = false;
GLenum s_DrawBuffers[8] = {};
// One framebuffer object, made by BindFbo on first use and shared by drawing, reading back and
// format probing. Its attachments are therefore rewritten for each of these uses.
GLuint s_Fbo = 0;
// The first colour target drawn to; -1 while drawing to the window.
int s_CurTarget = -1;
cList<cRenderGL_VERTEX_FORMAT> s_VertexFormats;
cList<cRenderGL_VERTEX_BUFFER> s_VertexBuffers;
cList<int> s_VertexBuffersFreeID;
cList<cRenderGL_INDEX_BUFFER> s_IndexBuffers;
cList<int> s_IndexBuffersFreeID;
cList<cRenderGL_DEPTH_STATE> s_DepthStates;
cList<cRenderGL_BLEND_STATE> s_BlendStates;
cList<cRenderGL_SAMPLER_STATE> s_SamplerStates;
cList<cRenderGL_TEXTURE> s_Textures;
cList<int> s_TexturesFreeID;
cList<cRenderGL_SHADER> s_Shaders;
cList<int> s_ShadersFreeID;
// Counts changes to s_Shaders over every start; never reset, so an id kept from an earlier
// start is never taken for current.
int s_ShadersVersion = 0;
int s_CurShaderID = -1;
// Format of the shader selected last; its slots are the attribute arrays now enabled in GL. It
// outlives SetShader(-1), so that the next SetShader still knows which arrays to turn off.
int s_CurVertexFormatID = -1;
int s_CurVertexBufferID = -1;
// Byte offset into the current buffer, or a client memory address while no buffer is bound.
intptr_t s_CurOffset = 0;
// Format the attribute pointers were last set for. When it differs from s_CurVertexFormatID the
// pointers are stale, and SetVertexBuffer sets them again.
int s_SelVertexFormatID = -1;
int s_CurIndexBufferID = -1;

const char *const Dashes = "------------------------------------------------------------";

// Reads the single extension string, which compatibility contexts provide. The context has to be
// current.
bool IsSupported(const char *Name) {
    return glExt_IsSupported(Name, reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS)));
}

int GetInt(GLenum Name) {
    GLint v = 0;
    glGetIntegerv(Name, &v);
    return v;
}

void AddLine(std::string &Text, const std::string &Line) {
    Text += Line;
    Text += cLog::EndLn;
}

// Takes the most recently freed id, or -1 when none is free.
int TakeFreeID(cList<int> &FreeIDs) {
    if (FreeIDs.IsEmpty()) {
        return -1;
    }
    const int id = FreeIDs.GetLast();
    FreeIDs.RemoveAt(FreeIDs.Count() - 1);
    return id;
}

// Stores Record at the most recently freed id, or appends it; answers its id.
template <class T> int StoreRecord(cList<T> &List, cList<int> &FreeIDs, const T &Record) {
    // Because ids are reused, an id kept after its record was freed may later name a different
    // record.
    int id = TakeFreeID(FreeIDs);
    if (id >= 0) {
        List[id] = Record;
    } else {
        id = List.Add(Record);
    }
    return id;
}

bool IsTopology(int t) { return t >= 0 && t < 6; }

// Format id -1, the value before the first shader, uses no slots.
bool FormatUsesSlot(int FormatID, int Slot) {
    return FormatID >= 0 && FormatID < s_VertexFormats.Count() && s_VertexFormats[FormatID].Slots[Slot].Count > 0;
}

} // namespace

bool glExt_IsSupported(const char *Name, const char *Extensions) {
    if (Name == nullptr || Extensions == nullptr || *Name == '\0') {
        return false;
    }
    const size_t n = strlen(Name);
    // A hit counts when the name ends there, so longer extension names are passed over. Looking
    // for GL_EXT_texture in "GL_EXT_texture3D GL_EXT_texture", the first hit is followed by 3 and
    // rejected, and the search goes on to the second.
    for (const char *p = strstr(Extensions, Name); p != nullptr; p = strstr(p + 1, Name)) {
        const char After = p[n];
        if (After == '\0' || After == ' ' || After == '\t') {
            return true;
        }
    }
    return false;
}

// Writes a sampler state into the texture bound to Target on the active unit, so the caller binds
// the texture first. GL keeps these parameters in the texture object, which is why a texture
// carries one sampler state at a time. An unknown state id leaves the texture as it is.
void SetupSampler(unsigned Target, int SamplerStateID) {
    if (SamplerStateID < 0 || SamplerStateID >= s_SamplerStates.Count()) {
        return;
    }
    const cRenderGL_SAMPLER_STATE &s = s_SamplerStates[SamplerStateID];
    glTexParameteri(Target, GL_TEXTURE_WRAP_S, (GLint)s.WrapS);
    if (Target != GL_TEXTURE_1D) {
        glTexParameteri(Target, GL_TEXTURE_WRAP_T, (GLint)s.WrapT);
    }
    if (Target == GL_TEXTURE_3D) {
        glTexParameteri(Target, GL_TEXTURE_WRAP_R, (GLint)s.WrapR);
    }
    glTexParameteri(Target, GL_TEXTURE_MAG_FILTER, (GLint)s.MagFilter);
    glTexParameteri(Target, GL_TEXTURE_MIN_FILTER, (GLint)s.MinFilter);
    if (s.Aniso && Target == GL_TEXTURE_2D && s_MaxAnisotropy > 0) {
        glTexParameteri(Target, GL_TEXTURE_MAX_ANISOTROPY_EXT, s_MaxAnisotropy);
    }
}

// ---- device -------------------------------------------------------------------------------

void cRenderGL::SetWindowAttributes() {
    // The compatibility profile keeps what the rest of the code relies on: the single
    // GL_EXTENSIONS string, luminance and intensity formats, and vertex arrays read from client
    // memory.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    // SDL uses the buffer sizes when the window is created, so the caller has to run this before
    // creating it. Init runs it again ahead of making the context.
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    // Shadow volumes keep their face counts in these bits.
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
}

// Brings up the context and fills the capability statics. Failure leaves no context behind: the
// early exit deletes what it made, and a missing required extension goes through Free. The window
// must have been created with SDL_WINDOW_OPENGL.
bool cRenderGL::Init(void *Window, int) {
    SDL_Window *w = static_cast<SDL_Window *>(Window);
    if (w == nullptr || (SDL_GetWindowFlags(w) & SDL_WINDOW_OPENGL) == 0) {
        cLog::Error("Couldn't choose pixel format");
        return false;
    }
    SetWindowAttributes();
    s_OglContext = SDL_GL_CreateContext(w);
    if (s_OglContext == nullptr) {
        cLog::Error("Couldn't create context");
        return false;
    }
    if (SDL_GL_MakeCurrent(w, s_OglContext) != 0) {
        cLog::Error("Couldn't make context current");
        SDL_GL_DeleteContext(s_OglContext);
        s_OglContext = nullptr;
        return false;
    }
    s_Window = w;

    // These lists double as the verdict: a feature written to Unsupported makes Init fail further
    // down. Anisotropic filtering, two-sided stencil, draw buffers, float textures and non power
    // of two sizes are optional and are simply not reported when missing.
    std::string Supported, Unsupported;
    if (IsSupported("GL_ARB_multitexture")) {
        AddLine(Supported, "Multitexture (units: " + std::to_string(GetInt(GL_MAX_TEXTURE_UNITS_ARB)) + ")");
    } else {
        AddLine(Unsupported, "Multitexture");
    }
    if (IsSupported("GL_EXT_texture_filter_anisotropic")) {
        GLfloat Level = 0.0f;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &Level);
        s_MaxAnisotropy = (int)Level;
        AddLine(Supported, "Anisotropic filtering (level: " + std::to_string(s_MaxAnisotropy) + ")");
    } else {
        s_MaxAnisotropy = 0;
    }
    AddLine(IsSupported("GL_ARB_texture_compression") ? Supported : Unsupported, "Texture Compression");
    s_StencilTwoSideEXT = IsSupported("GL_EXT_stencil_two_side");
    // The EXT form wins when both extensions are present. With neither flag set,
    // SetTwoSidedStencil uses the core calls.
    if (s_StencilTwoSideEXT) {
        AddLine(Supported, "Stencil two side (Multivendor)");
        s_StencilTwoSideATI = false;
    } else if (IsSupported("GL_ATI_separate_stencil")) {
        AddLine(Supported, "Stencil two side (ATI)");
        s_StencilTwoSideATI = true;
    }
    AddLine(IsSupported("GL_ARB_vertex_buffer_object") ? Supported : Unsupported, "Vertex Buffer Object");
    if (IsSupported("GL_ARB_vertex_program")) {
        AddLine(Supported, "Vertex Attributes (count: " + std::to_string(GetInt(GL_MAX_VERTEX_ATTRIBS_ARB)) + ")");
    } else {
        AddLine(Unsupported, "Vertex Attributes");
    }
    {
        bool All = true;
        for (const char *Name : {"GL_ARB_shading_language_100", "GL_ARB_shader_objects", "GL_ARB_vertex_shader",
                                 "GL_ARB_fragment_shader"}) {
            All = All && IsSupported(Name);
        }
        AddLine(All ? Supported : Unsupported, "OpenGL Shading Language");
    }
    s_FrameBufferMaxSize = 0;
    if (IsSupported("GL_EXT_framebuffer_object")) {
        s_FrameBufferMaxSize = GetInt(GL_MAX_RENDERBUFFER_SIZE_EXT);
        const std::string Size = std::to_string(s_FrameBufferMaxSize);
        AddLine(Supported, "Frame Buffer Object (max size: " + Size + " X " + Size + ")");
    } else {
        AddLine(Unsupported, "Frame Buffer Object");
    }
    // One target is available without the extension. With it the driver's count is clamped to
    // 1..8: 4 stays 4, 16 becomes 8 and 0 becomes 1.
    s_MRT_CurCount = 1;
    if (IsSupported("GL_ARB_draw_buffers")) {
        const int n = GetInt(GL_MAX_DRAW_BUFFERS_ARB);
        AddLine(Supported, "MRT (targets: " + std::to_string(n) + ")");
        s_MRT_CurCount = n < 8 ? (n > 1 ? n : 1) : 8;
    }
    if (IsSupported("GL_ARB_texture_float") || IsSupported("GL_ATI_texture_float")) {
        AddLine(Supported, "Float texture");
    }
    s_SupportsNonPowerOfTwo = IsSupported("GL_ARB_texture_non_power_of_two");
    if (s_SupportsNonPowerOfTwo) {
        AddLine(Supported, "Non power of two");
    }

    auto Str = [](GLenum Name) {
        // glGetString can answer null, from which a std::string must not be built.
        const char *s = reinterpret_cast<const char *>(glGetString(Name));
        return std::string(s != nullptr ? s : "");
    };
    s_Vendor = Str(GL_VENDOR);
    const std::string Renderer = Str(GL_RENDERER), Version = Str(GL_VERSION);

    std::string Report;
    AddLine(Report, Dashes);
    AddLine(Report, "               Graphics card and driver info");
    AddLine(Report, Dashes);
    AddLine(Report, "OpenGL Renderer");
    AddLine(Report, "");
    AddLine(Report, "Vendor: " + s_Vendor);
    AddLine(Report, "Renderer: " + Renderer);
    AddLine(Report, "OpenGL Version: " + Version);
    if (!Supported.empty()) {
        AddLine(Report, "");
        AddLine(Report, "Supported:");
        Report += Supported;
    }
    if (!Unsupported.empty()) {
        AddLine(Report, "");
        AddLine(Report, "Unsupported:");
        Report += Unsupported;
    }
    AddLine(Report, "");
    if (!Unsupported.empty()) {
        cLog::Error("%s", Report.c_str());
        Free();
        return false;
    }
    cLog::Message("%s", Report.c_str());

    // Rows are packed without padding in both directions. With GL's default alignment of 4, an
    // RGB8 row of 3 pixels, 9 bytes long, would be taken as 12 bytes and the following rows would
    // shift.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    s_SelVertexFormatID = -1;

    cLog::Message("%s%s", Dashes, cLog::EndLn);
    for (int i = 0; i < 8; i++) {
        // Entries past the count hold 0, which is GL_NONE.
        s_DrawBuffers[i] = i < s_MRT_CurCount ? GL_COLOR_ATTACHMENT0_EXT + i : 0;
    }
    return true;
}

// GL objects are deleted while the context is still current, and the context goes last. Without a
// context the GL calls are skipped and the lists are just emptied, so this also works after a
// failed Init. Ids given out before are invalid afterwards.
void cRenderGL::Free() {
    const bool HasContext = s_OglContext != nullptr;
    s_VertexFormats.Free();
    s_CurVertexFormatID = -1;
    s_SelVertexFormatID = -1;
    for (cRenderGL_VERTEX_BUFFER &b : s_VertexBuffers) {
        if (b.Name != 0 && HasContext) {
            glDeleteBuffers(1, &b.Name);
        }
    }
    s_VertexBuffers.Free();
    s_VertexBuffersFreeID.Free();
    s_CurVertexBufferID = -1;
    s_CurOffset = 0;
    for (cRenderGL_INDEX_BUFFER &b : s_IndexBuffers) {
        if (b.Name != 0 && HasContext) {
            glDeleteBuffers(1, &b.Name);
        }
        b = cRenderGL_INDEX_BUFFER();
    }
    s_IndexBuffers.Free();
    s_IndexBuffersFreeID.Free();
    s_CurIndexBufferID = -1;
    for (int i = 0; i < s_Shaders.Count(); i++) {
        if (HasContext) {
            if (i == s_CurShaderID) {
                glUseProgram(0);
            }
            s_Shaders[i].Free();
        }
    }
    s_Shaders.Free();
    s_ShadersFreeID.Free();
    // Raised even when there were no shaders, so an id kept with the old number is seen to be out
    // of date after a restart.
    s_ShadersVersion++;
    s_CurShaderID = -1;
    s_DepthStates.Free();
    s_BlendStates.Free();
    s_SamplerStates.Free();
    for (cRenderGL_TEXTURE &t : s_Textures) {
        if (t.GLName != 0 && HasContext) {
            // Renderbuffers and textures have separate name spaces, so the delete call must match
            // GLTarget; the wrong one could delete an unrelated object with the same number.
            if (t.GLTarget == GL_RENDERBUFFER_EXT) {
                glDeleteRenderbuffersEXT(1, &t.GLName);
            } else {
                glDeleteTextures(1, &t.GLName);
            }
        }
    }
    s_Textures.Free();
    s_TexturesFreeID.Free();
    if (s_Fbo != 0 && HasContext) {
        glDeleteFramebuffers(1, &s_Fbo);
    }
    s_Fbo = 0;
    s_CurTarget = -1;
    if (HasContext) {
        SDL_GL_MakeCurrent(s_Window, nullptr);
        SDL_GL_DeleteContext(s_OglContext);
        s_OglContext = nullptr;
    }
    s_Window = nullptr;
    s_Vendor.clear();
    s_MaxAnisotropy = 0;
    s_MRT_CurCount = 0;
    memset(s_DrawBuffers, 0, sizeof(s_DrawBuffers));
}

namespace {

// With PELM_FRAME_FILE set, the number of frames shown so far, rewritten in place after every
// swap (fixed width, so a reader never meets a shorter text): whoever drives the program from
// outside waits for frames drawn instead of for time.
void CountShownFrame() {
    // -2 means the variable has not been looked up yet, -1 that there is no counting now or later;
    // other values are the open file.
    static int Fd = -2;
    static unsigned long long Count = 0;
    if (Fd == -2) {
        const char *Path = std::getenv("PELM_FRAME_FILE");
        Fd = -1;
        if (Path != nullptr && Path[0] != 0) {
            Fd = open(Path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (Fd < 0) {
                cLog::Warning("Cannot write the frame count to %s: %s", Path, std::strerror(errno));
            }
        }
    }
    if (Fd < 0) {
        return;
    }
    // 20 digits hold the largest 64-bit count; with the newline and the terminator that takes 22
    // of the 24 bytes. The third frame writes nineteen zeros, a 3 and a newline.
    char Text[24];
    const int n = std::snprintf(Text, sizeof Text, "%020llu\n", ++Count);
    // Writing at offset 0 replaces the previous text in one call, whatever the file position. A
    // short write is treated like an error and ends the counting for good.
    if (pwrite(Fd, Text, size_t(n), 0) != n) {
        cLog::Warning("The frame count stops: %s", std::strerror(errno));
        close(Fd);
        Fd = -1;
    }
}

} // namespace

void cRenderGL::EndFrame() {
    SDL_GL_SwapWindow(s_Window);
    // Waits until GL has carried out the frame, so the counter is raised for finished frames and
    // not for queued ones.
    glFinish();
    CountShownFrame();
}

void cRenderGL::SetViewport(const cRect &r) {
    glViewport((GLint)r.Left, (GLint)r.Top, (GLsizei)(r.Right - r.Left), (GLsizei)(r.Bottom - r.Top));
}

// An empty rectangle means no clipping, not clipping everything away. The flip uses the height of
// the surface drawn to at this moment, so the rectangle has to be set again after SetRenderTargets
// moves to a surface of another height.
void cRenderGL::SetClipRect(const cRect &r) {
    if (r.IsEmpty()) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    // Clip rectangles count y down from the top of the surface drawn to; GL's scissor counts
    // it up from the bottom.
    int Height = 0;
    if (s_CurTarget >= 0 && s_CurTarget < s_Textures.Count()) {
        Height = s_Textures[s_CurTarget].Height;
    } else if (s_Window != nullptr) {
        SDL_GL_GetDrawableSize(s_Window, nullptr, &Height);
    }
    glEnable(GL_SCISSOR_TEST);
    // On a surface 600 high, Top 10 and Bottom 110 give y = 600 - 110 = 490 and a height of 100.
    glScissor((GLint)r.Left, (GLint)(Height - r.Bottom), (GLsizei)(r.Right - r.Left), (GLsizei)(r.Bottom - r.Top));
}

// glClear obeys the write masks, so a state with writes off would leave the buffers uncleared. The
// masks are read, opened for the clear and put back, which keeps the blend and depth states in
// force. An enabled scissor rectangle still limits the area cleared.
void cRenderGL::Clear(bool ClearColor, bool ClearDepth, const cColor &Color, float Depth) {
    GLbitfield Bits = 0;
    GLboolean ColorMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    GLboolean DepthMask = GL_TRUE;
    if (ClearColor) {
        glClearColor(Color.r, Color.g, Color.b, Color.a);
        glGetBooleanv(GL_COLOR_WRITEMASK, ColorMask);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        Bits |= GL_COLOR_BUFFER_BIT;
    }
    if (ClearDepth) {
        glClearDepth(Depth);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &DepthMask);
        glDepthMask(GL_TRUE);
        Bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (Bits != 0) {
        glClear(Bits);
    }
    if (ClearColor) {
        glColorMask(ColorMask[0], ColorMask[1], ColorMask[2], ColorMask[3]);
    }
    if (ClearDepth) {
        glDepthMask(DepthMask);
    }
}

void cRenderGL::SetWireframe(bool Enable) { glPolygonMode(GL_FRONT_AND_BACK, Enable ? GL_LINE : GL_FILL); }

void cRenderGL::SetCullMode(cCullMode::Enum Mode) {
    switch (Mode) {
    case cCullMode::None: glDisable(GL_CULL_FACE); break;
    case cCullMode::Back:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        break;
    case cCullMode::Front:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        break;
    default: break;
    }
}

const char *cRenderGL::GetVendor() { return s_Vendor.c_str(); }
int cRenderGL::GetMRTCount() { return s_MRT_CurCount; }
bool cRenderGL::SupportsNonPowerOfTwo() { return s_SupportsNonPowerOfTwo; }

// Answers the drawable's size in pixels, which can exceed the window size on high-density
// displays. Either pointer may be null; without a window both sizes are 0.
void cRenderGL::GetScreenSize(int *Width, int *Height) {
    int w = 0, h = 0;
    if (s_Window != nullptr) {
        SDL_GL_GetDrawableSize(s_Window, &w, &h);
    }
    if (Width != nullptr) {
        *Width = w;
    }
    if (Height != nullptr) {
        *Height = h;
    }
}

// Reads from the lower left corner of the bound framebuffer, bottom row first as GL delivers it.
// Rgba must have room for Width * Height * 4 bytes, which is 1228800 for 640 by 480.
bool cRenderGL::ReadScreenPixels(int Width, int Height, unsigned char *Rgba) {
    if (Width <= 0 || Height <= 0 || Rgba == nullptr || s_OglContext == nullptr) {
        return false;
    }
    // Errors of earlier calls stay pending until someone asks; only the read's own counts.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; i++) {
    }
    glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, Rgba);
    return glGetError() == GL_NO_ERROR;
}

// ---- states -------------------------------------------------------------------------------

int cRenderGL::GetDepthStateID(bool Test, bool Write, cDepthFunc::Enum Func) {
    // Equal values give the same id back, so callers may ask again at no cost in list growth. Ids
    // stay valid until Free empties the list.
    for (int i = 0; i < s_DepthStates.Count(); i++) {
        const cRenderGL_DEPTH_STATE &s = s_DepthStates[i];
        if (s.Test == Test && s.Write == Write && s.Func == Func) {
            return i;
        }
    }
    cRenderGL_DEPTH_STATE s;
    s.Test = Test;
    s.Write = Write;
    s.Func = Func;
    return s_DepthStates.Add(s);
}

// Id -1 stands for no use of depth: no test and no writes. Other ids outside the list change
// nothing.
void cRenderGL::SetDepthState(int StateID) {
    if (StateID < -1 || StateID >= s_DepthStates.Count()) {
        return;
    }
    if (StateID == -1) {
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glDepthFunc(GL_NEVER);
        return;
    }
    const cRenderGL_DEPTH_STATE &s = s_DepthStates[StateID];
    if (s.Test) {
        glEnable(GL_DEPTH_TEST);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    // GL writes no depth while the depth test is disabled, so for draws Write has an effect only
    // together with Test.
    glDepthMask(s.Write ? GL_TRUE : GL_FALSE);
    if (s.Func >= 0 && s.Func < 8) {
        glDepthFunc(cRenderGL_DEPTH_FUNC[s.Func]);
    }
}

int cRenderGL::GetBlendStateID(cBlendFactor::Enum Src, cBlendFactor::Enum Dst, cBlendMode::Enum Mode,
                               unsigned Mask) {
    for (int i = 0; i < s_BlendStates.Count(); i++) {
        const cRenderGL_BLEND_STATE &s = s_BlendStates[i];
        if (s.Src == Src && s.Dst == Dst && s.Mode == Mode && s.Mask == Mask) {
            return i;
        }
    }
    cRenderGL_BLEND_STATE s;
    s.Src = Src;
    s.Dst = Dst;
    s.Mode = Mode;
    s.Mask = Mask;
    // Source times one plus destination times zero is the source itself, so blending can stay off.
    s.Enabled = !(Src == cBlendFactor::One && Dst == cBlendFactor::Zero);
    return s_BlendStates.Add(s);
}

void cRenderGL::SetBlendState(int StateID) {
    if (StateID < -1 || StateID >= s_BlendStates.Count()) {
        return;
    }
    if (StateID == -1) {
        glDisable(GL_BLEND);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        return;
    }
    const cRenderGL_BLEND_STATE &s = s_BlendStates[StateID];
    // Guards the lookups in the tables of 11 factors and 5 modes. A state with a value outside
    // them draws unblended but still gets its colour mask.
    const bool Known = s.Src >= 0 && s.Src <= 10 && s.Dst >= 0 && s.Dst <= 10 && s.Mode >= 0 && s.Mode <= 4;
    if (s.Enabled && Known) {
        glEnable(GL_BLEND);
        glBlendFunc(cRenderGL_BLEND_FACTOR[s.Src], cRenderGL_BLEND_FACTOR[s.Dst]);
        glBlendEquation(cRenderGL_BLEND_MODE[s.Mode]);
    } else {
        glDisable(GL_BLEND);
    }
    glColorMask((s.Mask & 1) != 0, (s.Mask & 2) != 0, (s.Mask & 4) != 0, (s.Mask & 8) != 0);
}

// Translates the enums into GL values and looks for an equal state before adding one. Values
// outside the tables give -1, which AddTexture and AddRenderTarget refuse.
int cRenderGL::GetSamplerStateID(cFilter::Enum Filter, cAddressMode::Enum U, cAddressMode::Enum V,
                                 cAddressMode::Enum W) {
    if (Filter < 0 || Filter > 5 || U < 0 || U > 1 || V < 0 || V > 1 || W < 0 || W > 1) {
        return -1;
    }
    cRenderGL_SAMPLER_STATE c;
    c.MinFilter = cRenderGL_MIN_FILTER[Filter];
    // GL has no mipmapped magnification filter, so filters other than Nearest magnify linearly.
    c.MagFilter = Filter == cFilter::Nearest ? GL_NEAREST : GL_LINEAR;
    c.WrapS = cRenderGL_ADDRESS_MODE[U];
    c.WrapT = cRenderGL_ADDRESS_MODE[V];
    c.WrapR = cRenderGL_ADDRESS_MODE[W];
    c.Aniso = Filter == cFilter::BilinearAniso || Filter == cFilter::TrilinearAniso;
    c.MipMaps = Filter >= cFilter::Bilinear;
    for (int i = 0; i < s_SamplerStates.Count(); i++) {
        const cRenderGL_SAMPLER_STATE &s = s_SamplerStates[i];
        if (s.MinFilter == c.MinFilter && s.MagFilter == c.MagFilter && s.WrapS == c.WrapS && s.WrapT == c.WrapT &&
            s.WrapR == c.WrapR && s.Aniso == c.Aniso) {
            return i;
        }
    }
    return s_SamplerStates.Add(c);
}

// ---- vertex formats and buffers ----------------------------------------------------------

int cRenderGL::AddVertexFormat(const cVertex::Format &Format) {
    // Slots has 16 entries, and SetShader and SetVertexBuffer walk exactly that many.
    if (Format.Count() > 16) {
        return -1;
    }
    cRenderGL_VERTEX_FORMAT f;
    int Offset = 0;
    for (int i = 0; i < Format.Count(); i++) {
        const cVertex::Attrib &a = Format[i];
        if (!a.IsValid()) {
            return -1;
        }
        f.Slots[i].Type = a.Type;
        f.Slots[i].Count = a.Count;
        f.Slots[i].Offset = Offset;
        // Attributes lie end to end without padding: three floats followed by two floats get
        // offsets 0 and 12 and a stride of 20.
        Offset += a.Count * cVertexType::SizeOf(a.Type);
    }
    f.Attribs = Format;
    f.Stride = Offset;
    const int Before = s_VertexFormats.Count();
    const int id = s_VertexFormats.Add(f);
    return id == Before ? id : -1;
}

int cRenderGL::GetVertexSize(int FormatID) {
    return FormatID >= 0 && FormatID < s_VertexFormats.Count() ? s_VertexFormats[FormatID].Stride : 0;
}

// Makes a buffer of fixed size and fills it; UpdateVertexBuffer can later overwrite the contents
// but not enlarge it. Size 0 is accepted, also with null data.
int cRenderGL::AddVertexBuffer(const void *Data, int SizeInBytes) {
    if (SizeInBytes < 0 || (Data == nullptr && SizeInBytes > 0)) {
        return -1;
    }
    cRenderGL_VERTEX_BUFFER b;
    glGenBuffers(1, &b.Name);
    glBindBuffer(GL_ARRAY_BUFFER, b.Name);
    glBufferData(GL_ARRAY_BUFFER, SizeInBytes, Data, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    b.Size = SizeInBytes;
    // The array binding changed under the cached pointers.
    s_CurVertexBufferID = -1;
    s_CurOffset = 0;
    s_SelVertexFormatID = -1;
    return StoreRecord(s_VertexBuffers, s_VertexBuffersFreeID, b);
}

// Overwrites the first SizeInBytes bytes and leaves the rest. Whichever buffer was updated, the
// cached binding is dropped, so SetVertexBuffer has to be called again before the next draw from a
// buffer.
bool cRenderGL::UpdateVertexBuffer(int BufferID, const void *Data, int SizeInBytes) {
    if (BufferID < 0 || BufferID >= s_VertexBuffers.Count() || s_VertexBuffers[BufferID].Name == 0 ||
        SizeInBytes < 0 || SizeInBytes > s_VertexBuffers[BufferID].Size || (Data == nullptr && SizeInBytes > 0)) {
        return false;
    }
    glBindBuffer(GL_ARRAY_BUFFER, s_VertexBuffers[BufferID].Name);
    glBufferSubData(GL_ARRAY_BUFFER, 0, SizeInBytes, Data);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The array binding changed under the cached pointers.
    s_CurVertexBufferID = -1;
    s_CurOffset = 0;
    s_SelVertexFormatID = -1;
    return true;
}

int cRenderGL::AddIndexBuffer(const void *Data, int Count, int IndexSize) {
    if (Count < 0 || (IndexSize != 2 && IndexSize != 4) || (Data == nullptr && Count > 0)) {
        return -1;
    }
    cRenderGL_INDEX_BUFFER b;
    glGenBuffers(1, &b.Name);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.Name);
    // The product is formed in pointer width: on a 64-bit platform 600000000 indices of 4 bytes
    // give 2400000000 bytes, more than an int can hold.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)Count * IndexSize, Data, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    s_CurIndexBufferID = -1;
    b.Count = Count;
    b.Size = IndexSize;
    return StoreRecord(s_IndexBuffers, s_IndexBuffersFreeID, b);
}

void cRenderGL::FreeVertexBuffer(int BufferID) {
    if (BufferID < 0 || BufferID >= s_VertexBuffers.Count() || s_VertexBuffers[BufferID].Name == 0) {
        return;
    }
    glDeleteBuffers(1, &s_VertexBuffers[BufferID].Name);
    // Clearing the record sets Name to 0, so a second call for the same id returns above and the
    // id cannot enter the free list twice.
    s_VertexBuffers[BufferID] = cRenderGL_VERTEX_BUFFER();
    s_VertexBuffersFreeID.Add(BufferID);
    if (s_CurVertexBufferID == BufferID) {
        s_CurVertexBufferID = -1;
        s_CurOffset = 0;
        s_SelVertexFormatID = -1;
    }
}

void cRenderGL::FreeIndexBuffer(int BufferID) {
    if (BufferID < 0 || BufferID >= s_IndexBuffers.Count() || s_IndexBuffers[BufferID].Name == 0) {
        return;
    }
    glDeleteBuffers(1, &s_IndexBuffers[BufferID].Name);
    s_IndexBuffers[BufferID] = cRenderGL_INDEX_BUFFER();
    s_IndexBuffersFreeID.Add(BufferID);
    if (s_CurIndexBufferID == BufferID) {
        s_CurIndexBufferID = -1;
    }
}

// Skips the bind if the buffer is already current. A negative id unbinds, which makes GL read
// indices from client memory; an unknown or freed id keeps the present buffer.
void cRenderGL::SetIndexBuffer(int BufferID) {
    if (BufferID == s_CurIndexBufferID) {
        return;
    }
    if (BufferID < 0) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        s_CurIndexBufferID = -1;
        return;
    }
    if (BufferID >= s_IndexBuffers.Count() || s_IndexBuffers[BufferID].Name == 0) {
        return;
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s_IndexBuffers[BufferID].Name);
    s_CurIndexBufferID = BufferID;
}

// Points the attributes of the current format into a buffer, so it has to follow SetShader, which
// chooses that format. With BufferID -1 no buffer is bound and GL takes Offset as a client memory
// address.
void cRenderGL::SetVertexBuffer(int BufferID, intptr_t Offset) {
    if (BufferID != -1 &&
        (BufferID < 0 || BufferID >= s_VertexBuffers.Count() || s_VertexBuffers[BufferID].Name == 0)) {
        return;
    }
    // glVertexAttribPointer records the buffer bound at the time of the call, so the bind has to
    // come first.
    glBindBuffer(GL_ARRAY_BUFFER, BufferID == -1 ? 0 : s_VertexBuffers[BufferID].Name);
    // The same buffer and offset are not enough to skip the rest: after a shader with another
    // format the pointers would still describe the old layout.
    if (BufferID == s_CurVertexBufferID && Offset == s_CurOffset && s_CurVertexFormatID == s_SelVertexFormatID) {
        return;
    }
    if (s_CurVertexFormatID >= 0 && s_CurVertexFormatID < s_VertexFormats.Count()) {
        const cRenderGL_VERTEX_FORMAT &f = s_VertexFormats[s_CurVertexFormatID];
        for (GLuint k = 0; k < 16; k++) {
            const cRenderGL_VERTEX_FORMAT::Slot &s = f.Slots[k];
            if (s.Count > 0) {
                // GL_TRUE scales integer attributes to 0..1, so a byte of 255 arrives as 1.0;
                // float attributes are unaffected.
                glVertexAttribPointer(k, s.Count, s.Type == cVertexType::Float ? GL_FLOAT : GL_UNSIGNED_BYTE,
                                      GL_TRUE, f.Stride, reinterpret_cast<const void *>(Offset + s.Offset));
            }
        }
    }
    s_CurVertexBufferID = BufferID;
    s_CurOffset = Offset;
    s_SelVertexFormatID = s_CurVertexFormatID;
}

// ---- draws --------------------------------------------------------------------------------

namespace {

bool HasShader() {
    return s_CurShaderID >= 0 && s_CurShaderID < s_Shaders.Count() && s_Shaders[s_CurShaderID].Program != 0;
}

} // namespace

// Draws from the buffer chosen by SetVertexBuffer. Bad arguments, or a missing shader or buffer,
// drop the draw silently.
void cRenderGL::DrawArrays(cTopology::Enum Topology, int First, int Count) {
    if (!HasShader() || !IsTopology(Topology) || s_CurVertexBufferID < 0 ||
        s_CurVertexBufferID >= s_VertexBuffers.Count()) {
        return;
    }
    SetIndexBuffer(-1);
    // The stride comes from the current shader's format. For a buffer of 1000 bytes bound at
    // offset 200 with stride 20, Avail below is 40: First 30 with Count 10 is drawn and Count 11
    // is refused.
    const int Stride = GetVertexSize(s_CurVertexFormatID);
    if (Stride <= 0 || First < 0) {
        return;
    }
    // Vertices the buffer holds past the bound offset.
    const intptr_t Avail = (s_VertexBuffers[s_CurVertexBufferID].Size - s_CurOffset) / Stride;
    if (Count == -1) {
        Count = (int)(s_VertexBuffers[s_CurVertexBufferID].Size / Stride) - First;
    }
    // Reading past the buffer's end is undefined in GL: refuse such a draw.
    if (Count <= 0 || First + (intptr_t)Count > Avail) {
        return;
    }
    glDrawArrays(cRenderGL_TOPOLOGY[Topology], First, Count);
}

// Count -1 takes the indices from First to the end: with 36 indices and First 6 that is 30. The
// index values themselves are not compared with the vertex buffer, so they have to fit it.
void cRenderGL::DrawIndexed(cTopology::Enum Topology, int First, int Count) {
    if (!HasShader() || !IsTopology(Topology) || s_CurVertexBufferID < 0 || s_CurIndexBufferID < 0 ||
        s_CurIndexBufferID >= s_IndexBuffers.Count()) {
        return;
    }
    const cRenderGL_INDEX_BUFFER &b = s_IndexBuffers[s_CurIndexBufferID];
    if (Count == -1) {
        Count = b.Count - First;
    }
    if (First < 0 || Count <= 0 || First + Count > b.Count) {
        return;
    }
    // With an index buffer bound, GL reads the last argument as a byte offset: First 6 with 2-byte
    // indices gives 12.
    glDrawElements(cRenderGL_TOPOLOGY[Topology], Count, b.Size == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                   reinterpret_cast<const void *>((intptr_t)First * b.Size));
}

// GL reads the client memory during the call, so Vertices need not outlive it; the data must
// follow the current shader's format. Afterwards no vertex buffer is current, and a draw from a
// buffer needs SetVertexBuffer again.
void cRenderGL::DrawArrays(cTopology::Enum Topology, const void *Vertices, int Count) {
    if (!HasShader() || !IsTopology(Topology) || Vertices == nullptr || Count <= 0) {
        return;
    }
    // This resets the cached offset to 0, so the next call differs from the cache and sets the
    // pointers even if the same address was used last time.
    SetVertexBuffer(-1, 0);
    SetVertexBuffer(-1, reinterpret_cast<intptr_t>(Vertices));
    SetIndexBuffer(-1);
    glDrawArrays(cRenderGL_TOPOLOGY[Topology], 0, Count);
}

// The unnamed parameter is not used. IndexSize 2 means 16-bit indices; other values are read as
// 32-bit.
void cRenderGL::DrawIndexed(cTopology::Enum Topology, const void *Vertices, int, const void *Indices,
                            int IndexCount, int IndexSize) {
    if (!HasShader() || !IsTopology(Topology) || Vertices == nullptr || Indices == nullptr || IndexCount <= 0) {
        return;
    }
    // With an index buffer still bound, GL would take the Indices pointer for an offset into it.
    SetIndexBuffer(-1);
    SetVertexBuffer(-1, 0);
    SetVertexBuffer(-1, reinterpret_cast<intptr_t>(Vertices));
    glDrawElements(cRenderGL_TOPOLOGY[Topology], IndexCount, IndexSize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                   Indices);
}

// ---- textures -----------------------------------------------------------------------------

namespace {

// Freed records stay in the list with GLName 0, so an index inside the list is not proof of a
// texture.
bool IsTexture(int id) { return id >= 0 && id < s_Textures.Count() && s_Textures[id].GLName != 0; }

bool HasGLForm(cFormat::Enum f) { return f > cFormat::None && f <= cFormat::Dxt5 && cRenderGL_INTERNAL_FORMAT[f] != 0; }

GLenum SrcFormat(cFormat::Enum f) {
    const int n = cFormat::ChannelCount(f);
    return n >= 1 && n <= 4 ? cRenderGL_SRC_FORMAT[n] : GL_RGBA;
}

// Storage allocated without pixels takes floats for the half-float and shared-exponent rows.
GLenum AllocType(cFormat::Enum f) {
    return f >= cFormat::R16f && f <= cFormat::Rgbe8 ? GL_FLOAT : cRenderGL_SRC_TYPE[f];
}

int StoreTexture(const cRenderGL_TEXTURE &t) { return StoreRecord(s_Textures, s_TexturesFreeID, t); }

// Attaches Name (a 2D texture or a cube face target) as the only colour attachment.
void AttachAlone(GLenum Target, GLuint Name) {
    // Leftovers of an earlier use have to go: EXT_framebuffer_object wants attachments of equal
    // size, so an old colour or depth buffer of other dimensions would make the framebuffer
    // incomplete. BindFbo has to run before this.
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, Target, Name, 0);
    for (int i = 1; i < s_MRT_CurCount; i++) {
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + i, GL_TEXTURE_2D, 0, 0);
    }
    glDrawBuffers(1, s_DrawBuffers);
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 0);
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 0);
}

void BindFbo() {
    if (s_Fbo == 0) {
        glGenFramebuffersEXT(1, &s_Fbo);
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, s_Fbo);
}

// Returns drawing to the window. The shared framebuffer must be bound on entry, because the detach
// calls act on the bound one and GL refuses them for the window's own.
void DetachAllAndUnbind() {
    for (int i = 0; i < s_MRT_CurCount; i++) {
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + i, GL_TEXTURE_2D, 0, 0);
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    s_CurTarget = -1;
}

} // namespace

// Finds a texture by file name, ignoring case, and sampler state, and loads it on a miss. The same
// file asked for with two sampler states becomes two textures, since the sampler parameters live
// in the texture object.
int cRenderGL::GetTextureID(const char *FileName, int SamplerStateID) {
    if (SamplerStateID < 0 || SamplerStateID >= s_SamplerStates.Count() || FileName == nullptr || *FileName == 0) {
        return -1;
    }
    for (int i = 0; i < s_Textures.Count(); i++) {
        const cRenderGL_TEXTURE &t = s_Textures[i];
        if (t.GLName != 0 && t.SamplerStateID == SamplerStateID &&
            cStr::CompareNoCase(t.FilePn.ToCharPtr(), FileName) == 0) {
            return i;
        }
    }
    cImage Image;
    if (!cRender::LoadTextureImage(FileName, &Image)) {
        return -1;
    }
    const int id = AddTexture(Image, SamplerStateID);
    if (id >= 0) {
        // Textures made by calling AddTexture directly keep an empty name, so the search above
        // cannot match them.
        s_Textures[id].FilePn = FileName;
    }
    return id;
}

// Uploads an image with its mipmaps and answers the new id, or -1. Source is not changed;
// conversions happen on the copy in Work.
int cRenderGL::AddTexture(const cImage &Source, int SamplerStateID) {
    if (SamplerStateID < 0 || SamplerStateID >= s_SamplerStates.Count() || Source.IsEmpty() ||
        !HasGLForm(Source.Format)) {
        return -1;
    }
    const cImage *Image = &Source;
    cImage Work;
    // If the copy or the chain fails, Image still points to Source and the single level is
    // uploaded. Compressed images are not given a chain.
    if (s_SamplerStates[SamplerStateID].MipMaps && Source.MipMapCount <= 1 && !cFormat::IsDxt(Source.Format)) {
        if (Work.Copy(Source) && Work.CreateMipMaps(127)) {
            Image = &Work;
        }
    }
    // The upload below has no compressed path for volumes, so a compressed volume is unpacked
    // first. Unlike the mipmap step, failure here gives up.
    if (Source.Depth > 1 && cFormat::IsDxt(Source.Format)) {
        if (!Work.Copy(Source) || !Work.Uncompress()) {
            return -1;
        }
        Image = &Work;
    }
    cRenderGL_TEXTURE t;
    t.SamplerStateID = SamplerStateID;
    t.Format = Image->Format;
    t.Width = Image->Width;
    t.Height = Image->Height;
    t.Depth = Image->Depth;
    t.MipMapCount = Image->MipMapCount;
    // Depth 0 means a cube map and more than 1 a volume. A flat image one pixel high becomes a 1D
    // texture, so the shader has to read it through a 1D sampler.
    t.GLTarget = Image->Depth == 0  ? GL_TEXTURE_CUBE_MAP
                 : Image->Depth > 1 ? GL_TEXTURE_3D
                 : Image->Height > 1 ? GL_TEXTURE_2D
                                     : GL_TEXTURE_1D;
    glGenTextures(1, &t.GLName);
    glBindTexture(t.GLTarget, t.GLName);
    SetupSampler(t.GLTarget, SamplerStateID);
    const GLenum Internal = cRenderGL_INTERNAL_FORMAT[t.Format], Src = SrcFormat(t.Format),
                 Type = cRenderGL_SRC_TYPE[t.Format];
    const bool Compressed = cFormat::IsDxt(t.Format);
    int Levels = 0;
    // Levels run until the image has no more pixels to give, so their number comes from the data
    // and not from MipMapCount.
    for (int n = 0; Image->GetPixels(n) != nullptr; n++, Levels++) {
        const unsigned char *Data = Image->GetPixels(n);
        // Sides halve per level and stop at 1: a 256 by 64 image is 2 by 1 at level 7.
        const int w = std::max(1, t.Width >> n), h = std::max(1, t.Height >> n), d = std::max(1, t.Depth >> n);
        const GLsizei Size = (GLsizei)Image->GetMipMappedSize(n, 1);
        switch (t.GLTarget) {
        case GL_TEXTURE_1D: glTexImage1D(GL_TEXTURE_1D, n, (GLint)Internal, w, 0, Src, Type, Data); break;
        case GL_TEXTURE_2D:
            if (Compressed) {
                glCompressedTexImage2D(GL_TEXTURE_2D, n, Internal, w, h, 0, Size, Data);
            } else {
                glTexImage2D(GL_TEXTURE_2D, n, (GLint)Internal, w, h, 0, Src, Type, Data);
            }
            break;
        case GL_TEXTURE_CUBE_MAP:
            // A level holds its six faces back to back, so Data moves on by a sixth of the level's
            // size. The face targets are consecutive enum values starting at positive X.
            for (int f = 0; f < 6; f++, Data += Size / 6) {
                const GLenum Face = GL_TEXTURE_CUBE_MAP_POSITIVE_X + f;
                if (Compressed) {
                    glCompressedTexImage2D(Face, n, Internal, w, h, 0, Size / 6, Data);
                } else {
                    glTexImage2D(Face, n, (GLint)Internal, w, h, 0, Src, Type, Data);
                }
            }
            break;
        default: glTexImage3D(GL_TEXTURE_3D, n, (GLint)Internal, w, h, d, 0, Src, Type, Data); break;
        }
    }
    // Sampling stops at the levels given, so a short chain still forms a complete texture.
    glTexParameteri(t.GLTarget, GL_TEXTURE_MAX_LEVEL, std::max(0, Levels - 1));
    return StoreTexture(t);
}

// Deletes the GL object and frees the id. AddUnique keeps an id freed twice from being listed
// twice, which would hand it to two later textures.
void cRenderGL::FreeTexture(int TextureID) {
    if (TextureID < 0 || TextureID >= s_Textures.Count()) {
        return;
    }
    cRenderGL_TEXTURE &t = s_Textures[TextureID];
    if (t.GLName != 0) {
        if (t.GLTarget == GL_RENDERBUFFER_EXT) {
            glDeleteRenderbuffersEXT(1, &t.GLName);
        } else {
            glDeleteTextures(1, &t.GLName);
        }
    }
    t = cRenderGL_TEXTURE();
    s_TexturesFreeID.AddUnique(TextureID);
}

// These getters accept bad and freed ids and answer null, -1, None, one level or false for them.
const char *cRenderGL::GetTextureFilePn(int id) { return IsTexture(id) ? s_Textures[id].FilePn.ToCharPtr() : nullptr; }
int cRenderGL::GetTextureWidth(int id) { return IsTexture(id) ? s_Textures[id].Width : -1; }
int cRenderGL::GetTextureHeight(int id) { return IsTexture(id) ? s_Textures[id].Height : -1; }
int cRenderGL::GetTextureDepth(int id) { return IsTexture(id) ? s_Textures[id].Depth : -1; }
cFormat::Enum cRenderGL::GetTextureFormat(int id) { return IsTexture(id) ? s_Textures[id].Format : cFormat::None; }
int cRenderGL::GetTextureMipMapCount(int id) { return IsTexture(id) ? s_Textures[id].MipMapCount : 1; }
bool cRenderGL::GetTextureRenderTargetUsage(int id) { return IsTexture(id) && s_Textures[id].RenderTargetUsage; }

// Changes the sampler state of an existing texture; depth renderbuffers, known by state -1, are
// left alone. Mipmaps are not built here: a texture uploaded with one level keeps that one even
// under a mipmapping filter.
void cRenderGL::SetSamplerState(int TextureID, int SamplerStateID) {
    if (!IsTexture(TextureID) || s_TexturesFreeID.IndexOf(TextureID) >= 0 || SamplerStateID < 0 ||
        SamplerStateID >= s_SamplerStates.Count()) {
        return;
    }
    cRenderGL_TEXTURE &t = s_Textures[TextureID];
    if (t.SamplerStateID == -1 || t.SamplerStateID == SamplerStateID) {
        return;
    }
    glBindTexture(t.GLTarget, t.GLName);
    SetupSampler(t.GLTarget, SamplerStateID);
    t.SamplerStateID = SamplerStateID;
}

// ---- render targets -----------------------------------------------------------------------

int cRenderGL::AddRenderTarget(int Width, int Height, cFormat::Enum Format, int SamplerStateID, bool Cube, int) {
    // Depth formats are turned away because AddRenderDepth handles them, with renderbuffers
    // instead of textures.
    if (SamplerStateID < 0 || SamplerStateID >= s_SamplerStates.Count() || cFormat::IsDxt(Format) ||
        !HasGLForm(Format) || Format >= cFormat::Depth16) {
        return -1;
    }
    cRenderGL_TEXTURE t;
    t.SamplerStateID = SamplerStateID;
    t.Format = Format;
    t.RenderTargetUsage = true;
    t.IsCube = Cube;
    t.Depth = Cube ? 0 : 1;
    t.GLTarget = Cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    glGenTextures(1, &t.GLName);
    glBindTexture(t.GLTarget, t.GLName);
    SetupSampler(t.GLTarget, SamplerStateID);
    // Render targets carry one level.
    glTexParameteri(t.GLTarget, GL_TEXTURE_MAX_LEVEL, 0);
    // The record is stored with size 0 by 0, so SetRenderTargetSize sees a change and allocates
    // the storage.
    const int id = StoreTexture(t);
    SetRenderTargetSize(id, Width, Height);
    return id;
}

// Makes a depth renderbuffer as large as an existing texture, since attachments of one framebuffer
// have to match. It does not follow later changes: whoever resizes the texture has to resize this
// one too.
int cRenderGL::AddRenderDepth(int SizeTextureID, cFormat::Enum Format) {
    if ((Format != cFormat::Depth16 && Format != cFormat::Depth24 && Format != cFormat::Depth24Stencil8) ||
        !IsTexture(SizeTextureID)) {
        return -1;
    }
    const int w = s_Textures[SizeTextureID].Width, h = s_Textures[SizeTextureID].Height;
    cRenderGL_TEXTURE t;
    t.Format = Format;
    t.GLTarget = GL_RENDERBUFFER_EXT;
    glGenRenderbuffersEXT(1, &t.GLName);
    const int id = StoreTexture(t);
    SetRenderTargetSize(id, w, h);
    return id;
}

// Allocates new storage, so the old contents are lost. Sizes are clamped before they are compared:
// with a limit of 16384, asking twice for 20000 by 20000 counts the second time as unchanged.
void cRenderGL::SetRenderTargetSize(int TextureID, int Width, int Height) {
    if (!IsTexture(TextureID)) {
        return;
    }
    cRenderGL_TEXTURE &t = s_Textures[TextureID];
    Width = std::min(Width, s_FrameBufferMaxSize);
    Height = std::min(Height, s_FrameBufferMaxSize);
    if (Width == t.Width && Height == t.Height) {
        return;
    }
    t.Width = Width;
    t.Height = Height;
    // A size of 0 or less is recorded without touching GL, which keeps its old storage until a
    // usable size comes.
    if (Width <= 0 || Height <= 0) {
        return;
    }
    const GLenum Internal = cRenderGL_INTERNAL_FORMAT[t.Format];
    if (t.GLTarget == GL_RENDERBUFFER_EXT) {
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, t.GLName);
        glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, Internal, Width, Height);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
        return;
    }
    glBindTexture(t.GLTarget, t.GLName);
    for (int f = 0; f < (t.IsCube ? 6 : 1); f++) {
        const GLenum Target = t.IsCube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + f : GL_TEXTURE_2D;
        glTexImage2D(Target, 0, (GLint)Internal, Width, Height, 0, SrcFormat(t.Format), AllocType(t.Format),
                     nullptr);
    }
}

// Points drawing at Count textures, or back at the window when Targets is null. Faces picks the
// side of each cube target and is ignored for flat ones. Count and face numbers are checked before
// the framebuffer is touched, so a refusal there leaves the present targets in use.
void cRenderGL::SetRenderTargets(const int *Targets, int Count, int Depth, const int *Faces) {
    if (Targets == nullptr) {
        s_CurTarget = -1;
        // Detaching acts on the bound framebuffer, so the shared one is bound once more before it
        // is let go.
        if (s_Fbo != 0) {
            glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, s_Fbo);
            DetachAllAndUnbind();
        }
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        return;
    }
    // The draw-buffer table has s_MRT_CurCount entries and cube faces are 0..5.
    if (Count < 1 || Count > s_MRT_CurCount) {
        cLog::Warning("Can't set %d render targets (at most %d)", Count, s_MRT_CurCount);
        return;
    }
    for (int i = 0; Faces != nullptr && i < Count; i++) {
        if (IsTexture(Targets[i]) && s_Textures[Targets[i]].IsCube && (Faces[i] < 0 || Faces[i] > 5)) {
            cLog::Warning("Can't set render target cube face %d", Faces[i]);
            return;
        }
    }
    BindFbo();
    for (int i = 0; i < Count; i++) {
        if (!IsTexture(Targets[i])) {
            return;
        }
        const cRenderGL_TEXTURE &t = s_Textures[Targets[i]];
        if (t.IsCube && Faces == nullptr) {
            return;
        }
        const GLenum Target = t.IsCube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + Faces[i] : GL_TEXTURE_2D;
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + i, Target, t.GLName, 0);
    }
    // Attachments persist in the framebuffer object: after a call with 3 targets, a call with 1
    // has to remove numbers 1 and 2.
    for (int i = Count; i < s_MRT_CurCount; i++) {
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + i, GL_TEXTURE_2D, 0, 0);
    }
    glDrawBuffers(Count, s_DrawBuffers);
    // Depth is optional. For -1, or an id that is not a renderbuffer, name 0 is attached, which
    // removes the previous depth buffer.
    const bool HasDepth = IsTexture(Depth) && s_Textures[Depth].GLTarget == GL_RENDERBUFFER_EXT;
    const GLuint DepthName = HasDepth ? s_Textures[Depth].GLName : 0;
    // A packed depth and stencil buffer is attached at both points under one name; the plain depth
    // formats leave the stencil point empty.
    const bool Stencil = HasDepth && s_Textures[Depth].Format == cFormat::Depth24Stencil8;
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, DepthName);
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                 Stencil ? DepthName : 0);
    // SetClipRect takes the height for its flip from this target.
    s_CurTarget = Targets[0];
}

// Copies a flat colour target into Image, which is created anew with the target's format and size.
// The read reuses the shared framebuffer, so drawing goes to the window afterwards and the caller
// has to set its targets again.
bool cRenderGL::SaveRenderTarget(int TextureID, cImage *Image) {
    if (Image == nullptr || !IsTexture(TextureID)) {
        return false;
    }
    const cRenderGL_TEXTURE &t = s_Textures[TextureID];
    if (!t.RenderTargetUsage || t.GLTarget == GL_RENDERBUFFER_EXT || t.IsCube) {
        return false;
    }
    if (!Image->Create(t.Format, t.Width, t.Height, 1, 1)) {
        return false;
    }
    BindFbo();
    AttachAlone(GL_TEXTURE_2D, t.GLName);
    const bool Complete = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
    // With an incomplete framebuffer nothing is read: Image then has its size but no pixels of the
    // target, and the answer is false.
    if (Complete) {
        glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
        // Half-float targets come back as half floats, so the image keeps its own format.
        glReadPixels(0, 0, t.Width, t.Height, SrcFormat(t.Format), cRenderGL_SRC_TYPE[t.Format], Image->GetPixels(0));
    }
    DetachAllAndUnbind();
    return Complete;
}

// Answers whether a colour format can be rendered to, by attaching a 32 by 32 texture and asking
// the driver; depth formats are accepted without asking. The probe ends with the window bound, so
// render targets set before it have to be set again.
bool cRenderGL::SupportsFormat(cFormat::Enum Format) {
    if (Format == cFormat::Depth16 || Format == cFormat::Depth24 || Format == cFormat::Depth24Stencil8) {
        return true;
    }
    if (!HasGLForm(Format) || s_OglContext == nullptr) {
        return false;
    }
    // The id points into s_SamplerStates, which Free empties, so it is looked up again when
    // cRender's generation number changes.
    static int Sampler = -1;
    static int Generation = -1;
    if (Generation != cRender::GetGeneration()) {
        Sampler = GetSamplerStateID(cFilter::Nearest, cAddressMode::Clamp, cAddressMode::Clamp, cAddressMode::Clamp);
        Generation = cRender::GetGeneration();
    }
    GLuint Name = 0;
    glGenTextures(1, &Name);
    glBindTexture(GL_TEXTURE_2D, Name);
    SetupSampler(GL_TEXTURE_2D, Sampler);
    if (cFormat::IsDxt(Format)) {
        const GLsizei Size = (GLsizei)GetImageSize(Format, 32, 32, 1, 1);
        std::string Zero((size_t)Size, '\0');
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, cRenderGL_INTERNAL_FORMAT[Format], 32, 32, 0, Size, Zero.data());
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, (GLint)cRenderGL_INTERNAL_FORMAT[Format], 32, 32, 0, SrcFormat(Format),
                     AllocType(Format), nullptr);
    }
    BindFbo();
    AttachAlone(GL_TEXTURE_2D, Name);
    const bool Complete = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
    DetachAllAndUnbind();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &Name);
    return Complete;
}

// ---- shaders ------------------------------------------------------------------------------

namespace {

// The shader object is returned even if compilation failed, so the caller has to store it and
// delete it. Null lengths tell GL that the pieces are zero-terminated; it joins them in order.
GLuint CompileStage(GLenum Kind, const char *const *Texts, int Count, bool *Ok) {
    const GLuint s = glCreateShader(Kind);
    glShaderSource(s, Count, Texts, nullptr);
    glCompileShader(s);
    GLint Status = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &Status);
    *Ok = Status != 0;
    LoadLog(s, *Ok);
    return s;
}

// FNV-1a over the bytes of a name.
uint32_t NameHash(const char *Name) {
    // The product wraps at 32 bits as the hash requires, and bytes are read unsigned so that
    // characters above 127 do not depend on the sign of char. The name "a" gives 0xE40C292C.
    uint32_t h = 2166136261u;
    for (const unsigned char *c = (const unsigned char *)Name; *c != 0; c++) {
        h = (h ^ *c) * 16777619u;
    }
    return h;
}

// The keys store list indices, so they hold until the list changes and are then rebuilt as a
// whole.
template <class Entry> void IndexNames(const cList<Entry> &c, std::vector<cRenderGL_SHADER::NameKey> &Keys) {
    Keys.clear();
    Keys.reserve((size_t)c.Count());
    for (int i = 0; i < c.Count(); i++) {
        Keys.push_back({NameHash(c[i].Name.ToCharPtr()), i});
    }
    std::sort(Keys.begin(), Keys.end());
}

// Binds the format's named attributes, links and sorts the active uniforms into samplers
// (on units 0, 1, ... in GL's order), auto constants and constants.
bool LinkAndSort(cRenderGL_SHADER &s) {
    // glBindAttribLocation has no effect until the program is linked, hence its place before
    // glLinkProgram.
    const cVertex::Format &f = s_VertexFormats[s.VertexFormatID].Attribs;
    for (int k = 0; k < f.Count(); k++) {
        if (!f[k].Name.empty()) {
            glBindAttribLocation(s.Program, (GLuint)k, f[k].Name.c_str());
        }
    }
    cLog::Message("Linking program...");
    glLinkProgram(s.Program);
    GLint Linked = 0;
    glGetProgramiv(s.Program, GL_LINK_STATUS, &Linked);
    LoadLog(s.Program, Linked != 0);
    if (Linked == 0) {
        return false;
    }
    // glUniform1i writes to the program in use, so this one is made current to receive its sampler
    // units. The previous program is put back at the end, which keeps s_CurShaderID in step with
    // GL.
    GLint Previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &Previous);
    glUseProgram(s.Program);
    GLint Count = 0, MaxLength = 0;
    glGetProgramiv(s.Program, GL_ACTIVE_UNIFORMS, &Count);
    glGetProgramiv(s.Program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &MaxLength);
    // MaxLength counts the terminator while Length does not. The minimum of 1 covers a program
    // without uniforms.
    std::string Name((size_t)std::max(MaxLength, 1), '\0');
    for (GLint i = 0; i < Count; i++) {
        GLsizei Length = 0;
        GLint Size = 0;
        GLenum Type = 0;
        glGetActiveUniform(s.Program, (GLuint)i, MaxLength, &Length, &Size, &Type, Name.data());
        std::string n(Name.data(), (size_t)Length);
        // GL reports an array by its first element, so Bones[0] is stored, and later found, as
        // Bones.
        if (n.size() > 3 && n.compare(n.size() - 3, 3, "[0]") == 0) {
            n.resize(n.size() - 3);
        }
        // Built-in uniforms have no location that could be set.
        if (n.compare(0, 3, "gl_") == 0) {
            continue;
        }
        const GLint Location = glGetUniformLocation(s.Program, n.c_str());
        // The sampler types handled here are consecutive enum values between these two.
        if (Type >= GL_SAMPLER_1D && Type <= GL_SAMPLER_2D_RECT_SHADOW_ARB) {
            cRenderGL_SHADER::Sampler Sm;
            Sm.Name = n.c_str();
            // For active uniforms sampler A, float B and sampler C, the samplers get units and ids
            // 0 and 1, and B, if it is no auto constant, gets constant id 0.
            Sm.Unit = s.Samplers.Count();
            glUniform1i(Location, Sm.Unit);
            s.Samplers.Add(Sm);
        } else if (const int Kind = cRender::AutoConst::FromString(n.c_str()); Kind >= 0) {
            s.AutoConsts.Add(cRenderGL_SHADER::AutoConst{Kind, Location});
        } else {
            cRenderGL_SHADER::Const c;
            c.Name = n.c_str();
            c.Location = Location;
            s.Consts.Add(c);
        }
    }
    IndexNames(s.Samplers, s.SamplerKeys);
    IndexNames(s.Consts, s.ConstKeys);
    glUseProgram((GLuint)Previous);
    return true;
}

// Additions raise the version too, because the new shader may take over the id of a freed one.
int StoreShader(const cRenderGL_SHADER &s) {
    s_ShadersVersion++;
    return StoreRecord(s_Shaders, s_ShadersFreeID, s);
}

// Asks the free list and not Program, because a shader whose rebuild failed has no program yet
// keeps its id for the next ReloadShaders.
bool IsShader(int id) { return id >= 0 && id < s_Shaders.Count() && s_ShadersFreeID.IndexOf(id) < 0; }

bool IsCurrentShader() { return s_CurShaderID >= 0 && s_CurShaderID < s_Shaders.Count(); }

// The constant's location in the current shader; -1 when there is none.
GLint ConstLocation(int ConstID) {
    // Constant ids are relative to the shader current now; an id looked up in another shader may
    // hit a different constant.
    if (!IsCurrentShader()) {
        return -1;
    }
    const cList<cRenderGL_SHADER::Const> &c = s_Shaders[s_CurShaderID].Consts;
    return ConstID >= 0 && ConstID < c.Count() ? c[ConstID].Location : -1;
}

} // namespace

// Logs the compiler's or linker's text as a warning on failure, and as a message on success if it
// is longer than one character. GL has separate queries for programs and shaders, so the kind of
// object is asked first.
void LoadLog(unsigned Object, bool Success) {
    GLint Length = 0;
    const bool IsProgram = glIsProgram(Object) == GL_TRUE;
    if (IsProgram) {
        glGetProgramiv(Object, GL_INFO_LOG_LENGTH, &Length);
    } else {
        glGetShaderiv(Object, GL_INFO_LOG_LENGTH, &Length);
    }
    if (Length <= 0) {
        return;
    }
    std::string Text((size_t)Length, '\0');
    if (IsProgram) {
        glGetProgramInfoLog(Object, Length, nullptr, Text.data());
    } else {
        glGetShaderInfoLog(Object, Length, nullptr, Text.data());
    }
    // Length includes the terminator, so the text is cut at the first zero byte.
    Text.resize(strlen(Text.c_str()));
    if (!Success) {
        cLog::Warning("%s", Text.c_str());
    } else if (Text.size() > 1) {
        cLog::Message("%s", Text.c_str());
    }
}

// Builds a shader from its file into an empty record. On failure the record may already own GL
// objects, so the caller has to call Free on it, as AddShader and ReloadShaders do. Null Defines
// are stored as an empty text, which GetShaderID can compare.
bool CreateShader(const char *Name, int VertexFormatID, const char *Defines, cRenderGL_SHADER *Shader) {
    if (Name == nullptr || *Name == 0 || VertexFormatID < 0 || VertexFormatID >= s_VertexFormats.Count() ||
        s_OglContext == nullptr) {
        return false;
    }
    const cStr Path = cStr::Format("Shaders/%s.glsl", Name);
    cStr Vs, Fs;
    int VsLine = 1, FsLine = 1;
    if (!cRender::s_Instance->LoadShader(Path.ToCharPtr(), &Vs, &Fs, &VsLine, &FsLine)) {
        return false;
    }
    cRenderGL_SHADER &s = *Shader;
    s.Name = Name;
    s.VertexFormatID = VertexFormatID;
    s.Defines = Defines != nullptr ? Defines : "";
    s.FilePn = Path;
    s.Program = glCreateProgram();
    if (s.Defines.Length() > 0) {
        cLog::Message("%s", s.Defines.ToCharPtr());
    }
    bool VsOk = true, FsOk = true;
    // "#line N" numbers the following line N + 1 in this shading-language version.
    if (Vs.Length() > 0) {
        cLog::Message("Compiling VS...");
        const cStr Line = cStr::Format("#line %d\n", VsLine - 1);
        // GL joins the four pieces without separators, so non-empty Defines have to end in a
        // newline for #line to start a line of its own.
        const char *Texts[] = {cRenderGL_ShaderPrelude, s.Defines.ToCharPtr(), Line.ToCharPtr(), Vs.ToCharPtr()};
        s.VertexShader = CompileStage(GL_VERTEX_SHADER, Texts, 4, &VsOk);
        if (VsOk) {
            glAttachShader(s.Program, s.VertexShader);
        }
    }
    if (Fs.Length() > 0) {
        cLog::Message("Compiling FS...");
        const cStr Line = cStr::Format("#line %d\n", FsLine - 1);
        const char *Texts[] = {cRenderGL_ShaderPrelude, s.Defines.ToCharPtr(), Line.ToCharPtr(), Fs.ToCharPtr()};
        s.FragmentShader = CompileStage(GL_FRAGMENT_SHADER, Texts, 4, &FsOk);
        if (FsOk) {
            glAttachShader(s.Program, s.FragmentShader);
        }
    }
    // Both stages have been compiled by now, so one attempt logs the errors of both; linking runs
    // only if both are good.
    return VsOk && FsOk && LinkAndSort(s);
}

// Builds a shader from text in memory. The record keeps no name, so GetShaderID does not find it
// and a second call with the same text makes a second shader.
int cRenderGL::AddShaderText(const char *VertexText, const char *FragmentText, int VertexFormatID) {
    if (s_OglContext == nullptr || VertexText == nullptr || FragmentText == nullptr || VertexFormatID < 0 ||
        VertexFormatID >= s_VertexFormats.Count()) {
        return -1;
    }
    cRenderGL_SHADER s;
    s.VertexFormatID = VertexFormatID;
    s.Program = glCreateProgram();
    bool VsOk = false, FsOk = false;
    s.VertexShader = CompileStage(GL_VERTEX_SHADER, &VertexText, 1, &VsOk);
    s.FragmentShader = CompileStage(GL_FRAGMENT_SHADER, &FragmentText, 1, &FsOk);
    if (!VsOk || !FsOk) {
        // The local record is the sole owner of these objects until StoreShader, so it has to
        // delete them here.
        s.Free();
        return -1;
    }
    glAttachShader(s.Program, s.VertexShader);
    glAttachShader(s.Program, s.FragmentShader);
    if (!LinkAndSort(s)) {
        s.Free();
        return -1;
    }
    return StoreShader(s);
}

// Finds a shader by name, ignoring case, and by exact format and defines, or builds it. Null and
// empty defines count as equal. A failed build is not remembered, so the next request tries again.
int cRenderGL::GetShaderID(const char *Name, int VertexFormatID, const char *Defines) {
    if (Name == nullptr || *Name == 0 || VertexFormatID < 0 || VertexFormatID >= s_VertexFormats.Count()) {
        return -1;
    }
    const char *d = Defines != nullptr ? Defines : "";
    for (int i = 0; i < s_Shaders.Count(); i++) {
        const cRenderGL_SHADER &s = s_Shaders[i];
        if (IsShader(i) && s.VertexFormatID == VertexFormatID && s.Defines == d &&
            cStr::CompareNoCase(s.Name.ToCharPtr(), Name) == 0) {
            return i;
        }
    }
    return AddShader(Name, VertexFormatID, Defines);
}

// Does not look for an equal shader, so two calls give two ids; GetShaderID is the call that
// shares.
int cRenderGL::AddShader(const char *Name, int VertexFormatID, const char *Defines) {
    if (cRenderGL_OnNewShader != nullptr) {
        cRenderGL_OnNewShader(Name, VertexFormatID, Defines);
    }
    cRenderGL_SHADER s;
    if (!CreateShader(Name, VertexFormatID, Defines, &s)) {
        s.Free();
        return -1;
    }
    return StoreShader(s);
}

namespace {

// Index of the first entry named Name exactly; -1 for none, an empty name or a bad shader.
// Keys holds the list's hashes in (hash, index) order, so the first match is the lowest index.
template <class Entry>
int FindByName(int ShaderID, const char *Name, cList<Entry> cRenderGL_SHADER::*List,
               std::vector<cRenderGL_SHADER::NameKey> cRenderGL_SHADER::*Keys) {
    // A freed shader has an empty record, so a lookup in it ends in -1 as well.
    if (Name == nullptr || *Name == 0 || ShaderID < 0 || ShaderID >= s_Shaders.Count()) {
        return -1;
    }
    const cRenderGL_SHADER &s = s_Shaders[ShaderID];
    const cList<Entry> &c = s.*List;
    const std::vector<cRenderGL_SHADER::NameKey> &k = s.*Keys;
    const uint32_t h = NameHash(Name);
    // The search lands on the first key whose hash is at least h. The loop then covers the run of
    // equal hashes and compares the text, since two names can share a hash.
    for (auto i = std::lower_bound(k.begin(), k.end(), cRenderGL_SHADER::NameKey{h, 0}); i != k.end() && i->Hash == h;
         ++i) {
        if (c[i->Index].Name == Name) {
            return i->Index;
        }
    }
    return -1;
}

} // namespace

int cRenderGL::GetShaderConstID(int ShaderID, const char *Name) {
    return FindByName(ShaderID, Name, &cRenderGL_SHADER::Consts, &cRenderGL_SHADER::ConstKeys);
}

// A shader, sampler or constant id kept together with this number is good while the number stays
// the same; after a change it has to be looked up again.
int cRenderGL::GetShadersVersion() { return s_ShadersVersion; }

int cRenderGL::GetSamplerID(int ShaderID, const char *Name) {
    return FindByName(ShaderID, Name, &cRenderGL_SHADER::Samplers, &cRenderGL_SHADER::SamplerKeys);
}

// Selects a shader, switches the attribute arrays to its format and sends its auto constants.
// Selecting the current shader again does nothing, so after a change of matrices or viewer
// SetShaderAutoConstants has to be called directly. With a bad id no shader is selected and draws
// are dropped.
void cRenderGL::SetShader(int ShaderID) {
    if (ShaderID == s_CurShaderID) {
        return;
    }
    if (!IsShader(ShaderID)) {
        glUseProgram(0);
        s_CurShaderID = -1;
        return;
    }
    const cRenderGL_SHADER &s = s_Shaders[ShaderID];
    // Touches just the slots that differ. Going from a format with slots 0 to 2 to one with 0 and
    // 1 turns slot 2 off; left on, GL would go on fetching through its old pointer. The pointers
    // for the new format are set by the next SetVertexBuffer.
    if (s.VertexFormatID != s_CurVertexFormatID) {
        for (int k = 0; k < 16; k++) {
            const bool Old = FormatUsesSlot(s_CurVertexFormatID, k);
            const bool New = FormatUsesSlot(s.VertexFormatID, k);
            if (Old && !New) {
                glDisableVertexAttribArray((GLuint)k);
            } else if (New && !Old) {
                glEnableVertexAttribArray((GLuint)k);
            }
        }
        s_CurVertexFormatID = s.VertexFormatID;
    }
    if (s.Program != 0 && s.VertexShader != 0 && s.FragmentShader != 0) {
        glUseProgram(s.Program);
        s_CurShaderID = ShaderID;
        // Has to follow the two lines above: it reads the record of s_CurShaderID and writes to
        // the program in use.
        SetShaderAutoConstants();
    } else {
        glUseProgram(0);
        s_CurShaderID = -1;
    }
}

void cRenderGL::FreeShader(int ShaderID) {
    if (ShaderID < 0 || ShaderID >= s_Shaders.Count()) {
        return;
    }
    if (ShaderID == s_CurShaderID) {
        glUseProgram(0);
        s_CurShaderID = -1;
    }
    s_Shaders[ShaderID].Free();
    s_Shaders[ShaderID].Clear();
    s_ShadersFreeID.AddUnique(ShaderID);
    s_ShadersVersion++;
}

// Rebuilds named shaders from their files in place, so their ids survive. Sampler and constant ids
// may not, since an edited shader can list its uniforms differently. No shader is selected
// afterwards.
void cRenderGL::ReloadShaders() {
    SetShader(-1);
    for (cRenderGL_SHADER &s : s_Shaders) {
        s.Free();
    }
    for (int i = 0; i < s_Shaders.Count(); i++) {
        if (s_ShadersFreeID.IndexOf(i) >= 0 || s_Shaders[i].Name.Length() == 0) {
            continue;
        }
        // Copied out first, because Clear empties the record while CreateShader still needs these
        // values.
        const cStr Name = s_Shaders[i].Name, Defines = s_Shaders[i].Defines;
        const int Format = s_Shaders[i].VertexFormatID;
        s_Shaders[i].Clear();
        if (!CreateShader(Name.ToCharPtr(), Format, Defines.ToCharPtr(), &s_Shaders[i])) {
            s_Shaders[i].Free();
            // Keeps its name so that a later reload can rebuild it.
            s_Shaders[i].Name = Name;
            s_Shaders[i].Defines = Defines;
            s_Shaders[i].VertexFormatID = Format;
        }
    }
    // Last, so that no id looked up while the shaders were being rebuilt is kept.
    s_ShadersVersion++;
}

// Binds a texture to the unit which linking gave this sampler, so the shader has to be selected
// first. Bad ids leave the unit's old texture in place.
void cRenderGL::SetTexture(int SamplerID, int TextureID) {
    if (!IsCurrentShader() || !IsTexture(TextureID)) {
        return;
    }
    const cList<cRenderGL_SHADER::Sampler> &Samplers = s_Shaders[s_CurShaderID].Samplers;
    if (SamplerID < 0 || SamplerID >= Samplers.Count()) {
        return;
    }
    const cRenderGL_TEXTURE &t = s_Textures[TextureID];
    glActiveTexture(GL_TEXTURE0 + Samplers[SamplerID].Unit);
    glBindTexture(t.GLTarget, t.GLName);
    // The other functions here bind textures without choosing a unit and rely on unit 0 being
    // active. AddTexture, SetSamplerState and SetRenderTargetSize thus replace the texture on unit
    // 0, so a shader's textures have to be set after such calls.
    glActiveTexture(GL_TEXTURE0);
}

// Engine matrices are rows of row vectors; read column by column they form the matrix that
// multiplies column vectors in the shading language.
void cRenderGL::SetShaderConst(int id, int v) {
    // A constant the current shader lacks is skipped, which also covers uniforms the GLSL compiler
    // removed as unused. The overloads below do the same.
    if (const GLint l = ConstLocation(id); l >= 0) {
        glUniform1i(l, v);
    }
}
void cRenderGL::SetShaderConst(int id, float v) {
    if (const GLint l = ConstLocation(id); l >= 0) {
        glUniform1f(l, v);
    }
}
void cRenderGL::SetShaderConst(int id, const cVec2 &v) {
    if (const GLint l = ConstLocation(id); l >= 0) {
        glUniform2f(l, v.x, v.y);
    }
}
void cRenderGL::SetShaderConst(int id, const cVec3 &v) {
    if (const GLint l = ConstLocation(id); l >= 0) {
        glUniform3f(l, v.x, v.y, v.z);
    }
}
void cRenderGL::SetShaderConst(int id, const cVec4 &v) {
    if (const GLint l = ConstLocation(id); l >= 0) {
        glUniform4f(l, v.x, v.y, v.z, v.w);
    }
}
void cRenderGL::SetShaderConst(int id, const cMat3 &v) {
    if (const GLint l = ConstLocation(id); l >= 0) {
        glUniformMatrix3fv(l, 1, GL_FALSE, &v.m[0][0]);
    }
}
void cRenderGL::SetShaderConst(int id, const cMat4 &v) {
    if (const GLint l = ConstLocation(id); l >= 0) {
        glUniformMatrix4fv(l, 1, GL_FALSE, &v.m[0][0]);
    }
}
void cRenderGL::SetShaderConst(int id, const float *v, int Count) {
    if (const GLint l = ConstLocation(id); l >= 0 && v != nullptr && Count > 0) {
        glUniform1fv(l, Count, v);
    }
}
void cRenderGL::SetShaderConst(int id, const cVec2 *v, int Count) {
    if (const GLint l = ConstLocation(id); l >= 0 && v != nullptr && Count > 0) {
        // The vector overloads pass the address of the first component, so the type has to be
        // tightly packed: 3 elements are read as 6 consecutive floats.
        glUniform2fv(l, Count, &v[0].x);
    }
}
void cRenderGL::SetShaderConst(int id, const cVec3 *v, int Count) {
    if (const GLint l = ConstLocation(id); l >= 0 && v != nullptr && Count > 0) {
        glUniform3fv(l, Count, &v[0].x);
    }
}
void cRenderGL::SetShaderConst(int id, const cVec4 *v, int Count) {
    if (const GLint l = ConstLocation(id); l >= 0 && v != nullptr && Count > 0) {
        glUniform4fv(l, Count, &v[0].x);
    }
}

// Sends the engine's matrices, viewport, eye position and times as they stand now. GL keeps them
// in the program, so they go stale when those values change.
void cRenderGL::SetShaderAutoConstants() {
    if (!IsCurrentShader()) {
        return;
    }
    const cViewer *V = cRender::s_Viewer;
    const cRect Vp = V != nullptr ? V->m_State.Viewport : cRect(0, 0, 0, 0);
    const float w = Vp.Right - Vp.Left, h = Vp.Bottom - Vp.Top;
    const cMat4 &World = cRender::GetWorldMatrix();
    // Without a viewer the view matrices are identity and the eye is the origin.
    const cMat4 &I = cMat4::Identity;
    const cMat4 &View = V != nullptr ? V->m_View : I, &Projection = V != nullptr ? V->m_Projection : I;
    const cMat4 &ViewProjection = V != nullptr ? V->m_ViewProjection : I;
    const cMat4 &ToScreen = V != nullptr ? V->m_ToScreen : I, &FromScreen = V != nullptr ? V->m_FromScreen : I;
    // An orthographic view has no eye: a point far behind the view stands in for it.
    const cVec3 ViewerPos = V == nullptr          ? cVec3::Zero
                            : V->m_State.IsOrtho ? V->m_Forward * -1e8f
                                                 : V->m_State.Pos;
    for (const cRenderGL_SHADER::AutoConst &a : s_Shaders[s_CurShaderID].AutoConsts) {
        const GLint l = a.Location;
        auto M4 = [l](const cMat4 &m) { glUniformMatrix4fv(l, 1, GL_FALSE, &m.m[0][0]); };
        auto M3 = [l](const cMat3 &m) { glUniformMatrix3fv(l, 1, GL_FALSE, &m.m[0][0]); };
        switch (a.Kind) {
        case cRender::AutoConst::ViewportWidth: glUniform1f(l, w); break;
        case cRender::AutoConst::ViewportHeight: glUniform1f(l, h); break;
        case cRender::AutoConst::ViewportInvWidth: glUniform1f(l, 1.0f / w); break;
        case cRender::AutoConst::ViewportInvHeight: glUniform1f(l, 1.0f / h); break;
        case cRender::AutoConst::WorldMatrix: M4(World); break;
        case cRender::AutoConst::WorldMatrixInverse: M4(cRender::GetWorldMatrixInverse()); break;
        case cRender::AutoConst::ViewerPos: glUniform3f(l, ViewerPos.x, ViewerPos.y, ViewerPos.z); break;
        // With row vectors the left matrix applies first, so world stands before view.
        case cRender::AutoConst::WorldViewMatrix: M4(World * View); break;
        case cRender::AutoConst::ViewProjectionMatrix: M4(ViewProjection); break;
        case cRender::AutoConst::WorldViewProjectionMatrix: M4(World * ViewProjection); break;
        case cRender::AutoConst::ProjectionMatrix: M4(Projection); break;
        case cRender::AutoConst::ScreenMatrix: M4(ToScreen); break;
        case cRender::AutoConst::ScreenMatrixInverse: M4(FromScreen); break;
        case cRender::AutoConst::NormalMatrix: M3(cRender::GetNormalMatrix()); break;
        case cRender::AutoConst::NormalViewMatrix: M3(cRender::GetNormalMatrix() * View.ToMat3()); break;
        case cRender::AutoConst::TimeSec: glUniform1f(l, cTimer::GetTimeSec()); break;
        case cRender::AutoConst::FrameTimeSec: glUniform1f(l, cTimer::GetFrameTimeSec()); break;
        // Kinds not named above are taken as texture matrices counted from TextureMatrix0:
        // TextureMatrix0 + 2 sends matrix 2.
        default: M4(cRender::GetTextureMatrix(a.Kind - cRender::AutoConst::TextureMatrix0)); break;
        }
    }
}

// ---- stencil shadow volumes ----------------------------------------------------------------

void cRenderGL::SetStencilTwoSideATI(bool ATI) { s_StencilTwoSideATI = ATI; }
bool cRenderGL::GetStencilTwoSideATI() { return s_StencilTwoSideATI; }

namespace {

// Stencil settings of one face: always passes, operations on stencil fail, depth fail and pass.
struct StencilFace {
    GLenum Fail, DepthFail, Pass;
};

void SetTwoSidedStencil(const StencilFace &Back, const StencilFace &Front) {
    // Tested first, so SetStencilTwoSideATI(true) selects this form even where Init chose the EXT
    // one.
    if (s_StencilTwoSideATI) {
        glStencilFuncSeparateATI(GL_ALWAYS, GL_ALWAYS, 0, ~0u);
        glStencilOpSeparateATI(GL_BACK, Back.Fail, Back.DepthFail, Back.Pass);
        glStencilOpSeparateATI(GL_FRONT, Front.Fail, Front.DepthFail, Front.Pass);
    } else if (s_StencilTwoSideEXT) {
        glActiveStencilFaceEXT(GL_BACK);
        glStencilFunc(GL_ALWAYS, 0, ~0u);
        glStencilOp(Back.Fail, Back.DepthFail, Back.Pass);
        // Front has to be the face left active: the plain stencil calls in TestStencilCount change
        // the active face, and with two-sided testing off GL uses the front state.
        glActiveStencilFaceEXT(GL_FRONT);
        glStencilFunc(GL_ALWAYS, 0, ~0u);
        glStencilOp(Front.Fail, Front.DepthFail, Front.Pass);
    } else {
        // A driver with neither extension has the same per-face state in core GL 2.0,
        // which the shading-language requirement implies.
        glStencilFuncSeparate(GL_FRONT_AND_BACK, GL_ALWAYS, 0, ~0u);
        glStencilOpSeparate(GL_BACK, Back.Fail, Back.DepthFail, Back.Pass);
        glStencilOpSeparate(GL_FRONT, Front.Fail, Front.DepthFail, Front.Pass);
    }
}

// After the volumes: one-sided test of the count against 0, the stencil left unchanged.
void TestStencilCount(GLenum Func) {
    if (s_StencilTwoSideEXT && !s_StencilTwoSideATI) {
        glDisable(GL_STENCIL_TEST_TWO_SIDE_EXT);
    }
    // Keeping the stencil on each outcome lets several passes test the same counts.
    glStencilFunc(Func, 0, ~0u);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

} // namespace

// Prepares the stencil for counting volume faces. Then follow the drawing of the volumes, the
// scene under ShadowVolumeLighting or ShadowVolumeShadow, and ShadowVolumeEnd. The depth buffer
// must already hold the scene, since the volumes are tested against it without writing to it.
void cRenderGL::ShadowVolumeStart(cShadowVolumeType::Enum Type) {
    glEnable(GL_STENCIL_TEST);
    if (s_StencilTwoSideEXT && !s_StencilTwoSideATI) {
        glEnable(GL_STENCIL_TEST_TWO_SIDE_EXT);
    }
    // glClear obeys the stencil write mask, so the mask is opened first.
    glStencilMask(~0u);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);

    // Asked each time rather than kept: ids kept across a restart of the device would name
    // states of the old one.
    cRender::SetBlendState(cRender::GetBlendStateID(cBlendFactor::One, cBlendFactor::Zero, cBlendMode::Add, 0));
    // The blend state above has mask 0, so the volumes change the stencil but no colour. Colour
    // writes stay off until another blend state is set.
    cRender::SetDepthState(cRender::GetDepthStateID(true, false, cDepthFunc::Less));
    // Front and back faces both have to be rasterised, as they count in opposite directions.
    cRender::SetCullMode(cCullMode::None);

    if (Type == cShadowVolumeType::ZFail) {
        // Counts faces hidden behind the scene, which also works with the eye inside a volume. A
        // surface inside a volume has just the back face behind it and gets 1; a surface in front
        // of the whole volume has both behind it and gets 1 - 1 = 0.
        SetTwoSidedStencil({GL_KEEP, GL_INCR_WRAP, GL_KEEP}, {GL_KEEP, GL_DECR_WRAP, GL_KEEP});
    } else {
        // Counts faces in front of the scene. A surface inside a volume has just the front face
        // before it, so an 8-bit count wraps from 0 to 255; that still differs from 0, which is
        // what the later test asks. With both faces in front the count returns to 0.
        SetTwoSidedStencil({GL_KEEP, GL_KEEP, GL_INCR_WRAP}, {GL_KEEP, GL_KEEP, GL_DECR_WRAP});
    }
}

// Passes where the count is 0, which is outside the volumes; ShadowVolumeShadow passes on the
// other pixels.
void cRenderGL::ShadowVolumeLighting() { TestStencilCount(GL_EQUAL); }
void cRenderGL::ShadowVolumeShadow() { TestStencilCount(GL_NOTEQUAL); }
// Ends the stencil test alone. The blend, depth and cull states chosen by ShadowVolumeStart stay
// until they are replaced.
void cRenderGL::ShadowVolumeEnd() { glDisable(GL_STENCIL_TEST); }

} // namespace comms
