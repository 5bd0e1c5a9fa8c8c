// A render backend for the curve tests that takes mesh uploads without GL: display meshes are
// built on every curve rebuild.
#pragma once

#include "comms/platform/cLog.h"
#include "comms/render/cVertex.h"
#include "comms/render/cRender.h"
#include "tests/comms/render/RecordingStub.h"

class SplineRenderStub : public RecordingStub {
public:
    int GetVertexSize(int f) override {
        using Textured = comms::cVertex::PositionNormalTextured;
        using Plain = comms::cVertex::PositionNormal;
        return f == Textured::FormatID ? int(sizeof(Textured)) : f == Plain::FormatID ? int(sizeof(Plain)) : 0;
    }
    int AddVertexBuffer(const void *, int) override { return 1; }
    int AddIndexBuffer(const void *, int, int) override { return 2; }
    int Draws() const {
        int n = 0;
        for (const std::string &c : Calls) n += c.rfind("Draw", 0) == 0;
        return n;
    }
};

// Installs the stub for a test's lifetime.
struct SplineRenderScope {
    SplineRenderStub Stub;
    SplineRenderScope() {
        comms::cLog::Init();
        comms::cRender::SetInstance(&Stub);
        comms::cRender::Init(nullptr, 0);
    }
    ~SplineRenderScope() {
        comms::cRender::Free(false);
        comms::cRender::SetInstance(nullptr);
    }
};
