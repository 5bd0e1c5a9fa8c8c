// A render backend that records the calls the facade forwards, one text line per call.
#pragma once

#include "comms/image/cImage.h"
#include "comms/render/cRender.h"

#include <map>
#include <string>
#include <vector>

// Overrides here append a text line to Calls, answer with a fixed value, or do both, so that a
// test can replay what the facade asked for, in order, without a driver. The lines are meant to be
// compared as strings: a changed word, space or number format here changes what such a comparison
// sees.
class RecordingStub : public comms::cRender::Stub {
public:
    // Grows in call order and is not cleared by any method here. Queries that log nothing, such as
    // GetMRTCount or AddVertexFormat, leave no trace in it.
    std::vector<std::string> Calls;
    // Filled by the user of the stub, not by AddTexture. An id without an entry has width and
    // height -1.
    std::map<int, std::pair<int, int>> TextureSizes; // id -> width, height
    // Count of formats added and also the next id: AddVertexFormat returns the value before the
    // increment, so the first format gets 0.
    int FormatsAdded = 0;
    // Set to false before Init to play a backend that fails to start; the call is logged either
    // way.
    bool InitResult = true;
    // Optional flag owned by the test. It must outlive the stub, because the destructor writes
    // through it.
    bool *Deleted = nullptr;

    // Calls dies with the object, so destruction has to be reported outside it. The flag is only
    // ever set to true; the test has to start it at false.
    ~RecordingStub() override {
        if (Deleted != nullptr) {
            *Deleted = true;
        }
    }

    void Log(const std::string &s) { Calls.push_back(s); }
    static std::string Rect(const comms::cRect &r) {
        // %g drops trailing zeros: a rectangle 0, 0, 640, 480 becomes "0,0,640,480". A number
        // takes at most 13 characters this way, so four of them and three commas fit into the 96
        // bytes.
        char b[96];
        snprintf(b, sizeof b, "%g,%g,%g,%g", r.Left, r.Top, r.Right, r.Bottom);
        return b;
    }

    int GetType() override { return 1; }
    bool Init(void *, int) override {
        Log("Init");
        return InitResult;
    }
    void Free() override { Log("Free"); }
    void SetViewport(const comms::cRect &r) override { Log("SetViewport " + Rect(r)); }
    void SetClipRect(const comms::cRect &r) override { Log("SetClipRect " + Rect(r)); }
    const char *GetVendor() override { return "Recorder"; }
    int GetMRTCount() override { return 1; }
    // Accepts whatever format is asked about, so a caller's fallback for a missing format is not
    // reached. The question is logged with the enum's number.
    bool SupportsFormat(comms::cFormat::Enum f) override {
        Log("SupportsFormat " + std::to_string((int)f));
        return true;
    }
    bool SupportsNonPowerOfTwo() override { return true; }
    bool GetDeviceRecentReset() override { return false; }
    // An 8 by 8 screen. Both pointers are written unchecked and must not be null.
    void GetScreenSize(int *w, int *h) override { *w = 8, *h = 8; }
    // Reports failure and leaves the caller's buffer as it was.
    bool ReadScreenPixels(int, int, unsigned char *) override { return false; }
    // Any name gives 7 while AddTexture gives 5, so the id in a later SetTexture line tells which
    // of the two the texture came from.
    int GetTextureID(const char *Name, int Sampler) override {
        Log(std::string("GetTextureID ") + Name + " " + std::to_string(Sampler));
        return 7;
    }
    int AddTexture(const comms::cImage &Image, int Sampler) override;
    void FreeTexture(int id) override { Log("FreeTexture " + std::to_string(id)); }
    const char *GetTextureFilePn(int) override { return "recorded"; }
    // The lookup goes through count first, as operator[] alone would insert a 0 by 0 entry for an
    // unknown id and the answer would be 0 instead of -1.
    int GetTextureWidth(int id) override { return TextureSizes.count(id) ? TextureSizes[id].first : -1; }
    int GetTextureHeight(int id) override { return TextureSizes.count(id) ? TextureSizes[id].second : -1; }
    int GetTextureDepth(int) override { return 1; }
    comms::cFormat::Enum GetTextureFormat(int) override { return comms::cFormat::Rgba8; }
    int GetTextureMipMapCount(int) override { return 1; }
    bool GetTextureRenderTargetUsage(int) override { return false; }
    // The defines go in between brackets with their line breaks, so one entry of Calls may span
    // several lines of text. Nothing is cached: asking twice for the same shader gives two ids.
    // Name and Defines must not be null.
    int GetShaderID(const char *Name, int Format, const char *Defines) override {
        Log(std::string("GetShaderID ") + Name + " " + std::to_string(Format) + " [" + Defines + "]");
        return ShaderIDs++;
    }
    int AddShader(const char *Name, int Format, const char *Defines) override {
        Log(std::string("AddShader ") + Name + " " + std::to_string(Format) + " [" + Defines + "]");
        return ShaderIDs++;
    }
    // All constants share id 0, so the name is found in this line and not in the "Const" lines
    // that follow.
    int GetShaderConstID(int, const char *Name) override {
        Log(std::string("GetShaderConstID ") + Name);
        return 0;
    }
    void SetShader(int id) override { Log("SetShader " + std::to_string(id)); }
    void FreeShader(int id) override { Log("FreeShader " + std::to_string(id)); }
    void ReloadShaders() override { Log("ReloadShaders"); }
    int AddVertexFormat(const comms::cVertex::Format &) override { return FormatsAdded++; }
    int GetVertexSize(int) override { return 0; }
    // Buffers are created without a log line and all get id 0, for vertices and indices alike.
    int AddVertexBuffer(const void *, int) override { return 0; }
    int AddIndexBuffer(const void *, int, int) override { return 0; }
    void FreeVertexBuffer(int id) override { Log("FreeVertexBuffer " + std::to_string(id)); }
    void FreeIndexBuffer(int id) override { Log("FreeIndexBuffer " + std::to_string(id)); }
    void SetVertexBuffer(int, intptr_t) override { Log("SetVertexBuffer"); }
    void SetIndexBuffer(int) override { Log("SetIndexBuffer"); }
    void DrawArrays(comms::cTopology::Enum, int, int) override { Log("DrawArrays"); }
    // The word "memory" tells this overload from the one that draws out of a buffer.
    void DrawArrays(comms::cTopology::Enum, const void *, int) override { Log("DrawArrays memory"); }
    void DrawIndexed(comms::cTopology::Enum, int, int) override { Log("DrawIndexed"); }
    void DrawIndexed(comms::cTopology::Enum t, const void *Vertices, int VertexCount, const void *Indices,
                     int IndexCount, int IndexSize) override {
        Log("DrawIndexed memory");
        IndexedTopology = t;
        // Only the pointer is kept, so it may be read only while the caller's block is alive.
        IndexedVertices = Vertices;
        IndexedVertexCount = VertexCount;
        // Cleared first, so the list holds the indices of the last draw and not a sum of several.
        IndexedIndices.clear();
        // The size test sits in the loop condition: with 2-byte indices the loop ends before the
        // first read and the list stays empty. Reading those as int would run past the end of the
        // caller's block.
        for (int i = 0; i < IndexCount && IndexSize == 4; i++) {
            IndexedIndices.push_back(static_cast<const int *>(Indices)[i]);
        }
    }
    // The vertices of the last indexed draw from memory (the caller's block, not copied) and
    // its 4-byte indices.
    comms::cTopology::Enum IndexedTopology = comms::cTopology::PointList;
    const void *IndexedVertices = nullptr;
    int IndexedVertexCount = 0;
    std::vector<int> IndexedIndices;
    void SetWireframe(bool b) override { Log(std::string("SetWireframe ") + (b ? "1" : "0")); }
    int GetSamplerStateID(comms::cFilter::Enum, comms::cAddressMode::Enum, comms::cAddressMode::Enum,
                          comms::cAddressMode::Enum) override {
        return 0;
    }
    void SetSamplerState(int t, int s) override {
        Log("SetSamplerState " + std::to_string(t) + " " + std::to_string(s));
    }
    int GetSamplerID(int, const char *Name) override {
        Log(std::string("GetSamplerID ") + Name);
        return 0;
    }
    void SetTexture(int s, int t) override { Log("SetTexture " + std::to_string(s) + " " + std::to_string(t)); }
    // Six significant digits: 1.0f gives "1", 0.1f gives "0.1" and 1234567 gives "1.23457e+06".
    // Values that differ beyond the sixth digit look the same in the log.
    static std::string F(float v) {
        char b[32];
        snprintf(b, sizeof b, "%g", v);
        return b;
    }
    void SetShaderConst(int id, int v) override { Log("Const int " + std::to_string(id) + " " + std::to_string(v)); }
    void SetShaderConst(int id, float v) override { Log("Const float " + std::to_string(id) + " " + F(v)); }
    void SetShaderConst(int id, const comms::cVec2 &v) override {
        Log("Const vec2 " + std::to_string(id) + " " + F(v.x) + "," + F(v.y));
    }
    void SetShaderConst(int id, const comms::cVec3 &v) override {
        Log("Const vec3 " + std::to_string(id) + " " + F(v.x) + "," + F(v.y) + "," + F(v.z));
    }
    void SetShaderConst(int id, const comms::cVec4 &v) override {
        Log("Const vec4 " + std::to_string(id) + " " + F(v.x) + "," + F(v.y) + "," + F(v.z) + "," + F(v.w));
    }
    void SetShaderConst(int id, const comms::cMat3 &) override { Log("Const mat3 " + std::to_string(id)); }
    void SetShaderConst(int id, const comms::cMat4 &) override { Log("Const mat4 " + std::to_string(id)); }
    // For float, vec2 and vec3 arrays the id and the count are logged but not the values; the vec4
    // overload logs the values too.
    void SetShaderConst(int id, const float *, int n) override {
        Log("Const float[] " + std::to_string(id) + " " + std::to_string(n));
    }
    void SetShaderConst(int id, const comms::cVec2 *, int n) override {
        Log("Const vec2[] " + std::to_string(id) + " " + std::to_string(n));
    }
    void SetShaderConst(int id, const comms::cVec3 *, int n) override {
        Log("Const vec3[] " + std::to_string(id) + " " + std::to_string(n));
    }
    // One vector (1, 0, 0.5, 1) set on id 2 gives "Const vec4[] 2 1 1,0,0.5,1". With n at 0 the
    // line ends after the count and v is not read.
    void SetShaderConst(int id, const comms::cVec4 *v, int n) override {
        std::string s = "Const vec4[] " + std::to_string(id) + " " + std::to_string(n);
        for (int i = 0; i < n; i++) {
            s += " " + F(v[i].x) + "," + F(v[i].y) + "," + F(v[i].z) + "," + F(v[i].w);
        }
        Log(s);
    }
    void SetShaderAutoConstants() override { Log("SetShaderAutoConstants"); }
    // Blend states, like depth and sampler states, all come out as id 0 and their creation is not
    // logged.
    int GetBlendStateID(comms::cBlendFactor::Enum, comms::cBlendFactor::Enum, comms::cBlendMode::Enum,
                        unsigned) override {
        return 0;
    }
    void SetBlendState(int id) override { Log("SetBlendState " + std::to_string(id)); }
    int GetDepthStateID(bool, bool, comms::cDepthFunc::Enum) override { return 0; }
    void SetDepthState(int id) override { Log("SetDepthState " + std::to_string(id)); }
    void SetCullMode(comms::cCullMode::Enum m) override { Log("SetCullMode " + std::to_string((int)m)); }
    void ShadowVolumeStart(comms::cShadowVolumeType::Enum t) override {
        Log("ShadowVolumeStart " + std::to_string((int)t));
    }
    void ShadowVolumeLighting() override { Log("ShadowVolumeLighting"); }
    void ShadowVolumeShadow() override { Log("ShadowVolumeShadow"); }
    void ShadowVolumeEnd() override { Log("ShadowVolumeEnd"); }
    void Clear(bool, bool, const comms::cColor &, float) override { Log("Clear"); }
    void BeginFrame() override { Log("BeginFrame"); }
    void EndFrame() override { Log("EndFrame"); }
    // Target 3 without a depth target or faces gives "SetRenderTargets 3 depth -1". With Count at
    // 0 Targets is not read. Of Faces only its presence is noted, not the values.
    void SetRenderTargets(const int *Targets, int Count, int Depth, const int *Faces) override {
        std::string s = "SetRenderTargets";
        for (int i = 0; i < Count; i++) {
            s += " " + std::to_string(Targets[i]);
        }
        s += " depth " + std::to_string(Depth) + (Faces != nullptr ? " faces" : "");
        Log(s);
    }
    // Colour targets get 3 and depth targets 4, so the two cannot be mistaken for each other in a
    // SetRenderTargets line.
    int AddRenderTarget(int w, int h, comms::cFormat::Enum f, int, bool, int) override {
        Log("AddRenderTarget " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string((int)f));
        return 3;
    }
    int AddRenderDepth(int id, comms::cFormat::Enum f) override {
        Log("AddRenderDepth " + std::to_string(id) + " " + std::to_string((int)f));
        return 4;
    }
    void SetRenderTargetSize(int id, int w, int h) override {
        Log("SetRenderTargetSize " + std::to_string(id) + " " + std::to_string(w) + "x" + std::to_string(h));
    }
    // Claims success without touching the image, so the caller goes on with whatever the image
    // already held.
    bool SaveRenderTarget(int id, comms::cImage *) override {
        Log("SaveRenderTarget " + std::to_string(id));
        return true;
    }
    // Next shader id, shared by GetShaderID and AddShader: a get, an add and another get return 0,
    // 1 and 2.
    int ShaderIDs = 0;
};

// TextureSizes gets no entry for the returned 5, so its width reads as -1 until the test adds one.
// The definition is outside the class in a header and needs inline, or two sources including it
// would clash at link time.
inline int RecordingStub::AddTexture(const comms::cImage &Image, int Sampler) {
    Log("AddTexture " + std::to_string(Image.Width) + "x" + std::to_string(Image.Height) + " " +
        std::to_string(Sampler));
    return 5;
}
