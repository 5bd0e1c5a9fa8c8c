// A render backend that records the calls the facade forwards, one text line per call.
#pragma once

#include "comms/render/cRender.h"

#include <map>
#include <string>
#include <vector>

class RecordingStub : public comms::cRender::Stub {
public:
    std::vector<std::string> Calls;
    std::map<int, std::pair<int, int>> TextureSizes; // id -> width, height
    int FormatsAdded = 0;
    bool InitResult = true;
    bool *Deleted = nullptr;

    ~RecordingStub() override {
        if (Deleted != nullptr) {
            *Deleted = true;
        }
    }

    void Log(const std::string &s) { Calls.push_back(s); }
    static std::string Rect(const comms::cRect &r) {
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
    bool SupportsNonPowerOfTwo() override { return true; }
    bool GetDeviceRecentReset() override { return false; }
    void GetScreenSize(int *w, int *h) override { *w = 8, *h = 8; }
    bool ReadScreenPixels(int, int, unsigned char *) override { return false; }
    int GetTextureWidth(int id) override { return TextureSizes.count(id) ? TextureSizes[id].first : -1; }
    int GetTextureHeight(int id) override { return TextureSizes.count(id) ? TextureSizes[id].second : -1; }
    void SetShader(int id) override { Log("SetShader " + std::to_string(id)); }
    void FreeShader(int id) override { Log("FreeShader " + std::to_string(id)); }
    int AddVertexFormat(const comms::cVertex::Format &) override { return FormatsAdded++; }
    int GetVertexSize(int) override { return 0; }
    int AddVertexBuffer(const void *, int) override { return 0; }
    int AddIndexBuffer(const void *, int, int) override { return 0; }
    void FreeVertexBuffer(int id) override { Log("FreeVertexBuffer " + std::to_string(id)); }
    void FreeIndexBuffer(int id) override { Log("FreeIndexBuffer " + std::to_string(id)); }
    void SetVertexBuffer(int, intptr_t) override { Log("SetVertexBuffer"); }
    void SetIndexBuffer(int) override { Log("SetIndexBuffer"); }
    void DrawArrays(comms::cTopology::Enum, int, int) override { Log("DrawArrays"); }
    void DrawArrays(comms::cTopology::Enum, const void *, int) override { Log("DrawArrays memory"); }
    void DrawIndexed(comms::cTopology::Enum, int, int) override { Log("DrawIndexed"); }
    void DrawIndexed(comms::cTopology::Enum, const void *, int, const void *, int, int) override {
        Log("DrawIndexed memory");
    }
    void SetWireframe(bool b) override { Log(std::string("SetWireframe ") + (b ? "1" : "0")); }
    int GetSamplerStateID(comms::cFilter::Enum, comms::cAddressMode::Enum, comms::cAddressMode::Enum,
                          comms::cAddressMode::Enum) override {
        return 0;
    }
    void SetShaderAutoConstants() override { Log("SetShaderAutoConstants"); }
    int GetBlendStateID(comms::cBlendFactor::Enum, comms::cBlendFactor::Enum, comms::cBlendMode::Enum,
                        unsigned) override {
        return 0;
    }
    void SetBlendState(int id) override { Log("SetBlendState " + std::to_string(id)); }
    int GetDepthStateID(bool, bool, comms::cDepthFunc::Enum) override { return 0; }
    void SetDepthState(int id) override { Log("SetDepthState " + std::to_string(id)); }
    void SetCullMode(comms::cCullMode::Enum m) override { Log("SetCullMode " + std::to_string((int)m)); }
    void Clear(bool, bool, const comms::cColor &, float) override { Log("Clear"); }
    void BeginFrame() override { Log("BeginFrame"); }
    void EndFrame() override { Log("EndFrame"); }
    void SetRenderTargets(const int *Targets, int Count, int Depth, const int *Faces) override {
        std::string s = "SetRenderTargets";
        for (int i = 0; i < Count; i++) {
            s += " " + std::to_string(Targets[i]);
        }
        s += " depth " + std::to_string(Depth) + (Faces != nullptr ? " faces" : "");
        Log(s);
    }
};
