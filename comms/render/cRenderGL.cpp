#include "comms/render/cRenderGL.h"

#include "comms/platform/cLog.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstring>
#include <string>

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
    unsigned Mask = 15;
    bool Enabled = false; // false exactly for One, Zero
};

struct cRenderGL_SAMPLER_STATE {
    GLenum MinFilter = GL_NEAREST, MagFilter = GL_NEAREST;
    GLenum WrapS = GL_REPEAT, WrapT = GL_REPEAT, WrapR = GL_REPEAT;
    bool Aniso = false;
    bool MipMaps = false;
};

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
    int Size = 4;
};

struct cRenderGL_SHADER {
    GLuint Program = 0, VertexShader = 0, FragmentShader = 0;
    int VertexFormatID = -1;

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
        *this = cRenderGL_SHADER();
    }
};

const GLenum cRenderGL_DEPTH_FUNC[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL,
                                       GL_ALWAYS};
const GLenum cRenderGL_BLEND_FACTOR[] = {GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
                                         GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
                                         GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA_SATURATE};
const GLenum cRenderGL_BLEND_MODE[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
const GLenum cRenderGL_MIN_FILTER[] = {GL_NEAREST, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR,
                                       GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR};
const GLenum cRenderGL_ADDRESS_MODE[] = {GL_REPEAT, GL_CLAMP_TO_EDGE};
const GLenum cRenderGL_TOPOLOGY[] = {GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP,
                                     GL_TRIANGLE_FAN};

namespace {

SDL_Window *s_Window = nullptr;
SDL_GLContext s_OglContext = nullptr;
std::string s_Vendor;
int s_MaxAnisotropy = 0;
bool s_StencilTwoSideATI = false;
int s_FrameBufferMaxSize = 0;
int s_MRT_CurCount = 0;
bool s_SupportsNonPowerOfTwo = false;
GLenum s_DrawBuffers[8] = {};
GLuint s_Fbo = 0;
cList<cRenderGL_VERTEX_FORMAT> s_VertexFormats;
cList<cRenderGL_VERTEX_BUFFER> s_VertexBuffers;
cList<int> s_VertexBuffersFreeID;
cList<cRenderGL_INDEX_BUFFER> s_IndexBuffers;
cList<int> s_IndexBuffersFreeID;
cList<cRenderGL_DEPTH_STATE> s_DepthStates;
cList<cRenderGL_BLEND_STATE> s_BlendStates;
cList<cRenderGL_SAMPLER_STATE> s_SamplerStates;
cList<cRenderGL_SHADER> s_Shaders;
cList<int> s_ShadersFreeID;
int s_CurShaderID = -1;
int s_CurVertexFormatID = -1;
int s_CurVertexBufferID = -1;
intptr_t s_CurOffset = 0;
int s_SelVertexFormatID = -1;
int s_CurIndexBufferID = -1;

const char *const Dashes = "------------------------------------------------------------";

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

bool IsTopology(int t) { return t >= 0 && t < 6; }

// The stage's info log: a warning after a failure, a message after a success when longer
// than one character.
void LogInfo(GLuint Object, bool IsProgram, bool Success) {
    GLint Length = 0;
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
    Text.resize(strlen(Text.c_str()));
    if (!Success) {
        cLog::Warning("%s", Text.c_str());
    } else if (Text.size() > 1) {
        cLog::Message("%s", Text.c_str());
    }
}

GLuint CompileStage(GLenum Kind, const char *Text, bool *Ok) {
    const GLuint s = glCreateShader(Kind);
    glShaderSource(s, 1, &Text, nullptr);
    glCompileShader(s);
    GLint Status = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &Status);
    *Ok = Status != 0;
    LogInfo(s, false, *Ok);
    return s;
}

bool FormatUsesSlot(int FormatID, int Slot) {
    return FormatID >= 0 && FormatID < s_VertexFormats.Count() && s_VertexFormats[FormatID].Slots[Slot].Count > 0;
}

} // namespace

bool glExt_IsSupported(const char *Name, const char *Extensions) {
    if (Name == nullptr || Extensions == nullptr || *Name == '\0') {
        return false;
    }
    const size_t n = strlen(Name);
    for (const char *p = strstr(Extensions, Name); p != nullptr; p = strstr(p + 1, Name)) {
        const char After = p[n];
        if (After == '\0' || After == ' ' || After == '\t') {
            return true;
        }
    }
    return false;
}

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
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
}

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
    if (IsSupported("GL_EXT_stencil_two_side")) {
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

    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    s_SelVertexFormatID = -1;

    cLog::Message("%s%s", Dashes, cLog::EndLn);
    for (int i = 0; i < 8; i++) {
        s_DrawBuffers[i] = i < s_MRT_CurCount ? GL_COLOR_ATTACHMENT0_EXT + i : 0;
    }
    return true;
}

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
    s_CurShaderID = -1;
    s_DepthStates.Free();
    s_BlendStates.Free();
    s_SamplerStates.Free();
    if (s_Fbo != 0 && HasContext) {
        glDeleteFramebuffers(1, &s_Fbo);
    }
    s_Fbo = 0;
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

void cRenderGL::EndFrame() {
    SDL_GL_SwapWindow(s_Window);
    glFinish();
}

void cRenderGL::SetViewport(const cRect &r) {
    glViewport((GLint)r.Left, (GLint)r.Top, (GLsizei)(r.Right - r.Left), (GLsizei)(r.Bottom - r.Top));
}

void cRenderGL::SetClipRect(const cRect &r) {
    if (r.IsEmpty()) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    glEnable(GL_SCISSOR_TEST);
    glScissor((GLint)r.Left, (GLint)r.Top, (GLsizei)(r.Right - r.Left), (GLsizei)(r.Bottom - r.Top));
}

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

bool cRenderGL::ReadScreenPixels(int Width, int Height, unsigned char *Rgba) {
    if (Width <= 0 || Height <= 0 || Rgba == nullptr || s_OglContext == nullptr) {
        return false;
    }
    glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, Rgba);
    return glGetError() == GL_NO_ERROR;
}

// Textures arrive with the texture store; until then no id names one.
int cRenderGL::GetTextureWidth(int) { return -1; }
int cRenderGL::GetTextureHeight(int) { return -1; }

void cRenderGL::SetRenderTargets(const int *, int Count, int, const int *) {
    if (Count == 0) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
}

// ---- states -------------------------------------------------------------------------------

int cRenderGL::GetDepthStateID(bool Test, bool Write, cDepthFunc::Enum Func) {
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

int cRenderGL::GetSamplerStateID(cFilter::Enum Filter, cAddressMode::Enum U, cAddressMode::Enum V,
                                 cAddressMode::Enum W) {
    if (Filter < 0 || Filter > 5 || U < 0 || U > 1 || V < 0 || V > 1 || W < 0 || W > 1) {
        return -1;
    }
    cRenderGL_SAMPLER_STATE c;
    c.MinFilter = cRenderGL_MIN_FILTER[Filter];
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
    int id = TakeFreeID(s_VertexBuffersFreeID);
    if (id >= 0) {
        s_VertexBuffers[id] = b;
    } else {
        id = s_VertexBuffers.Add(b);
    }
    return id;
}

int cRenderGL::AddIndexBuffer(const void *Data, int Count, int IndexSize) {
    if (Count < 0 || (IndexSize != 2 && IndexSize != 4) || (Data == nullptr && Count > 0)) {
        return -1;
    }
    cRenderGL_INDEX_BUFFER b;
    glGenBuffers(1, &b.Name);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.Name);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)Count * IndexSize, Data, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    s_CurIndexBufferID = -1;
    b.Count = Count;
    b.Size = IndexSize;
    int id = TakeFreeID(s_IndexBuffersFreeID);
    if (id >= 0) {
        s_IndexBuffers[id] = b;
    } else {
        id = s_IndexBuffers.Add(b);
    }
    return id;
}

void cRenderGL::FreeVertexBuffer(int BufferID) {
    if (BufferID < 0 || BufferID >= s_VertexBuffers.Count() || s_VertexBuffers[BufferID].Name == 0) {
        return;
    }
    glDeleteBuffers(1, &s_VertexBuffers[BufferID].Name);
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

void cRenderGL::SetVertexBuffer(int BufferID, intptr_t Offset) {
    if (BufferID != -1 &&
        (BufferID < 0 || BufferID >= s_VertexBuffers.Count() || s_VertexBuffers[BufferID].Name == 0)) {
        return;
    }
    glBindBuffer(GL_ARRAY_BUFFER, BufferID == -1 ? 0 : s_VertexBuffers[BufferID].Name);
    if (BufferID == s_CurVertexBufferID && Offset == s_CurOffset && s_CurVertexFormatID == s_SelVertexFormatID) {
        return;
    }
    if (s_CurVertexFormatID >= 0 && s_CurVertexFormatID < s_VertexFormats.Count()) {
        const cRenderGL_VERTEX_FORMAT &f = s_VertexFormats[s_CurVertexFormatID];
        for (GLuint k = 0; k < 16; k++) {
            const cRenderGL_VERTEX_FORMAT::Slot &s = f.Slots[k];
            if (s.Count > 0) {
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

void cRenderGL::DrawArrays(cTopology::Enum Topology, int First, int Count) {
    if (!HasShader() || !IsTopology(Topology) || s_CurVertexBufferID < 0 ||
        s_CurVertexBufferID >= s_VertexBuffers.Count()) {
        return;
    }
    SetIndexBuffer(-1);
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
    glDrawElements(cRenderGL_TOPOLOGY[Topology], Count, b.Size == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                   reinterpret_cast<const void *>((intptr_t)First * b.Size));
}

void cRenderGL::DrawArrays(cTopology::Enum Topology, const void *Vertices, int Count) {
    if (!HasShader() || !IsTopology(Topology) || Vertices == nullptr || Count <= 0) {
        return;
    }
    SetVertexBuffer(-1, 0);
    SetVertexBuffer(-1, reinterpret_cast<intptr_t>(Vertices));
    SetIndexBuffer(-1);
    glDrawArrays(cRenderGL_TOPOLOGY[Topology], 0, Count);
}

void cRenderGL::DrawIndexed(cTopology::Enum Topology, const void *Vertices, int, const void *Indices,
                            int IndexCount, int IndexSize) {
    if (!HasShader() || !IsTopology(Topology) || Vertices == nullptr || Indices == nullptr || IndexCount <= 0) {
        return;
    }
    SetIndexBuffer(-1);
    SetVertexBuffer(-1, 0);
    SetVertexBuffer(-1, reinterpret_cast<intptr_t>(Vertices));
    glDrawElements(cRenderGL_TOPOLOGY[Topology], IndexCount, IndexSize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                   Indices);
}

// ---- shaders ------------------------------------------------------------------------------

int cRenderGL::AddShaderText(const char *VertexText, const char *FragmentText, int VertexFormatID) {
    if (s_OglContext == nullptr || VertexText == nullptr || FragmentText == nullptr || VertexFormatID < 0 ||
        VertexFormatID >= s_VertexFormats.Count()) {
        return -1;
    }
    cRenderGL_SHADER s;
    s.VertexFormatID = VertexFormatID;
    s.Program = glCreateProgram();
    bool VsOk = false, FsOk = false;
    s.VertexShader = CompileStage(GL_VERTEX_SHADER, VertexText, &VsOk);
    s.FragmentShader = CompileStage(GL_FRAGMENT_SHADER, FragmentText, &FsOk);
    if (!VsOk || !FsOk) {
        s.Free();
        return -1;
    }
    glAttachShader(s.Program, s.VertexShader);
    glAttachShader(s.Program, s.FragmentShader);
    const cVertex::Format &f = s_VertexFormats[VertexFormatID].Attribs;
    for (int k = 0; k < f.Count(); k++) {
        if (!f[k].Name.empty()) {
            glBindAttribLocation(s.Program, (GLuint)k, f[k].Name.c_str());
        }
    }
    cLog::Message("Linking program...");
    glLinkProgram(s.Program);
    GLint Linked = 0;
    glGetProgramiv(s.Program, GL_LINK_STATUS, &Linked);
    LogInfo(s.Program, true, Linked != 0);
    if (Linked == 0) {
        s.Free();
        return -1;
    }
    int id = TakeFreeID(s_ShadersFreeID);
    if (id >= 0) {
        s_Shaders[id] = s;
    } else {
        id = s_Shaders.Add(s);
    }
    return id;
}

void cRenderGL::SetShader(int ShaderID) {
    if (ShaderID == s_CurShaderID) {
        return;
    }
    if (ShaderID < 0 || ShaderID >= s_Shaders.Count() || s_ShadersFreeID.IndexOf(ShaderID) >= 0) {
        glUseProgram(0);
        s_CurShaderID = -1;
        return;
    }
    const cRenderGL_SHADER &s = s_Shaders[ShaderID];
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
    s_ShadersFreeID.AddUnique(ShaderID);
}

} // namespace comms
