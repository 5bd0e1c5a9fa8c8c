// A recording backend for the paint mesh's drawing: vertex sizes of the formats it uses, what
// each draw from memory and each upload received, shaders by name and defines, constants by
// name, textures by file name and the render targets drawn into. The fixture puts it under the
// render facade with the two application formats registered, and empties PMS around a test.
#pragma once

#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/RenderSystem.h"
#include "app/render/VertexFormats.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"
#include "tests/comms/render/RecordingStub.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// Hands out IDs for shaders, constants, textures and buffers and keeps what is drawn, so a test
// can look results up by name. Render target changes go into the inherited call log, and each draw
// finds its target by searching that log backwards. Clearing the log therefore also forgets the
// current target.
class DrawStub : public RecordingStub {
public:
    struct Draw {
        comms::cTopology::Enum Topology;
        // Indices and IndexSize are 0 for a draw without indices.
        int Vertices, Indices, IndexSize;
        std::vector<uint8_t> Data; // the vertex bytes
        int Target;                // the render target drawn into, -1 the screen
    };
    struct Shader {
        std::string Name, Defines;
        int Format;
    };
    // Vertex size in bytes by format ID, filled in by the fixture.
    std::map<int, int> Sizes;
    std::vector<Draw> Draws;
    std::vector<std::pair<int, int>> IndexBuffers; // count, index size
    std::map<int, Shader> Shaders;
    // A constant's ID is its position in this list, so entries may be added but not removed or
    // reordered.
    std::vector<std::string> ConstNames;
    std::map<std::string, std::vector<float>> Consts; // last value per name
    std::map<std::string, int> Lookups;               // constant lookups per name
    int Version = -1;                                 // the shaders version it answers
    std::map<std::string, int> Textures;
    std::vector<int> TargetStack;
    // Vertex and index buffers draw on one counter, so their IDs never coincide.
    int Buffers = 40;

    int GetVertexSize(int f) override { return Sizes.count(f) ? Sizes[f] : 0; }
    int AddVertexBuffer(const void *, int) override { return Buffers++; }
    int AddIndexBuffer(const void *, int Count, int Size) override {
        IndexBuffers.push_back({Count, Size});
        return Buffers++;
    }
    void DrawIndexed(comms::cTopology::Enum t, const void *V, int VC, const void *, int IC, int IS) override {
        Keep(t, V, VC, IC, IS);
    }
    void DrawArrays(comms::cTopology::Enum t, const void *V, int Count) override { Keep(t, V, Count, 0, 0); }
    // The same name, format and defines give the same ID again; a difference in any of them makes
    // a new shader. IDs start at 1.
    int GetShaderID(const char *Name, int Format, const char *Defines) override {
        for (auto &s : Shaders) {
            if (s.second.Name == Name && s.second.Format == Format && s.second.Defines == Defines) {
                return s.first;
            }
        }
        const int id = int(Shaders.size()) + 1;
        Shaders[id] = {Name, Defines, Format};
        return id;
    }
    int GetShadersVersion() override { return Version; }
    // The shader is ignored, so a constant of the same name in two shaders shares one ID and one
    // recorded value. Every call is counted, even for a known name, which lets a test see whether
    // the caller remembers its IDs.
    int GetShaderConstID(int, const char *Name) override {
        Lookups[Name]++;
        for (size_t i = 0; i < ConstNames.size(); i++) {
            if (ConstNames[i] == Name) {
                return int(i);
            }
        }
        ConstNames.push_back(Name);
        return int(ConstNames.size()) - 1;
    }
    // The ID must have come from GetShaderConstID, as it indexes the name list unchecked.
    void SetShaderConst(int id, float v) override { Consts[ConstNames[size_t(id)]] = {v}; }
    void SetShaderConst(int id, const comms::cVec3 &v) override { Consts[ConstNames[size_t(id)]] = {v.x, v.y, v.z}; }
    void SetShaderConst(int id, const comms::cVec4 &v) override {
        Consts[ConstNames[size_t(id)]] = {v.x, v.y, v.z, v.w};
    }
    int GetTextureID(const char *Name, int) override {
        if (!Textures.count(Name)) {
            // The count is taken before the new entry is added, so the first texture gets 100.
            const int id = 100 + int(Textures.size());
            Textures[Name] = id;
        }
        return Textures[Name];
    }
    // Only the first target is recorded, and -1 stands for none. Keep parses this exact text, so
    // the two must change together.
    void SetRenderTargets(const int *t, int Count, int, const int *) override {
        Log("Target " + std::to_string(Count > 0 ? t[0] : -1));
    }
    int DrawsInto(int Target) const {
        int n = 0;
        for (const Draw &d : Draws) {
            n += d.Target == Target;
        }
        return n;
    }

private:
    // The most recent target entry wins, and with none in the log the draw counts as going to the
    // screen. The vertex bytes are copied, so they stay readable whatever the caller does with its
    // memory later: 4 vertices of 32 bytes keep 128 bytes.
    void Keep(comms::cTopology::Enum t, const void *V, int VC, int IC, int IS) {
        int Target = -1;
        for (auto i = Calls.rbegin(); i != Calls.rend(); ++i) {
            if (i->rfind("Target ", 0) == 0) {
                Target = std::stoi(i->substr(7));
                break;
            }
        }
        // An unknown format counts as 16 bytes per vertex.
        const int Size = GetVertexSize(CurrentFormat);
        const uint8_t *p = static_cast<const uint8_t *>(V);
        Draws.push_back({t, VC, IC, IS, std::vector<uint8_t>(p, p + size_t(VC) * size_t(Size > 0 ? Size : 16)), Target});
    }

public:
    // A draw call does not say its format, so a test drawing another one has to set it here first;
    // too large a size would read past the caller's vertices.
    int CurrentFormat = -1;
};

// Puts the stub under the renderer and empties the global mesh before and after each test.
class DrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        comms::cLog::Init();
        comms::cRender::SetInstance(&Stub);
        ASSERT_TRUE(comms::cRender::Init(nullptr, 0));
        comms::cVertex::Format Uvts;
        Uvts.Add("TexCoord", comms::cVertexUsage::TexCoord, comms::cVertexType::Float, 2);
        comms::VertexUVTS::FormatID = comms::cRender::AddVertexFormat(Uvts);
        comms::cVertex::Format Tbn;
        Tbn.Add("Pos", comms::cVertexUsage::Position, comms::cVertexType::Float, 3);
        comms::VertexTBN::FormatID = comms::cRender::AddVertexFormat(Tbn);
        // Format IDs are known only after registration, so the sizes are filled in here. They are
        // given by hand: the second format is registered with its position alone but counts as 32
        // bytes.
        Stub.Sizes = {{comms::cVertex::PositionNormalTextured::FormatID, 32},
                      {comms::VertexUVTS::FormatID, 16},
                      {comms::VertexTBN::FormatID, 32},
                      {comms::cVertex::PositionColored::FormatID, 16}};
        Stub.CurrentFormat = comms::VertexUVTS::FormatID;
        cMeshDraw_Services::ResetAll();
        PMS.Clear(true);
        CPMS = &PMS;
        PolyMesh::GeoChanged = false;
        // Cleared last, so that a test sees only the calls it causes itself.
        Stub.Calls.clear();
    }
    // The mesh and the line and polygon lists are emptied while the renderer is still up. The
    // instance pointer is dropped last, because the stub dies with the fixture.
    void TearDown() override {
        PMS.Clear(true);
        cMeshDraw_Services::ResetAll();
        comms::s_RsLines3D.Clear();
        comms::s_RsPoly3D.Clear();
        comms::cRender::Free(false);
        comms::cRender::SetInstance(nullptr);
    }
    DrawStub Stub;
};
