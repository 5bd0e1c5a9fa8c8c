// A recording backend that also keeps what the facade's client-memory draws hand over:
// topology, the vertex bytes (Stride bytes each, as the test says), the indices, and the
// shader constants by name.
#pragma once

#include "tests/comms/render/RecordingStub.h"

#include "comms/core/cVec2.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

// The overrides for shaders, constants and draws call RecordingStub first, so its record of calls
// stays complete, and then update the state kept here. Each draw takes a snapshot of that state,
// so later changes do not alter draws already kept.
class GeometryStub : public RecordingStub {
public:
    struct Draw {
        comms::cTopology::Enum Topology;
        int VertexCount = 0;
        std::vector<unsigned char> Bytes;
        std::vector<int> Indices;
        std::string Shader; // name and defines of the shader current at the draw; "" for none
        std::map<std::string, std::string> Consts; // the constants set up to the draw
        int Stride = 0;

        // Copies the vertex out because the byte buffer need not be aligned for V. With a Stride
        // of 16, vertex 2 starts at byte 32. The index is not checked: it must be below
        // VertexCount, and V must fit in what is left of the buffer.
        template <class V> V At(int i) const {
            V v;
            memcpy(&v, Bytes.data() + (size_t)i * Stride, sizeof(V));
            return v;
        }
        // Holds only for vertex layouts that begin with the position.
        comms::cVec3 Pos(int i) const { return At<comms::cVec3>(i); }
    };

    std::vector<Draw> Draws;
    // A draw call passes a vertex count but no vertex size, so the test must set this before
    // drawing.
    int Stride = 16;                        // bytes per vertex of the next draws
    std::map<int, int> Depths;                 // texture id -> depth; 1 when not listed
    std::map<std::string, std::string> Consts; // constant name -> last value set

    int GetTextureDepth(int id) override { return Depths.count(id) ? Depths[id] : 1; }

    int GetShaderID(const char *Name, int Format, const char *Defines) override {
        const int id = RecordingStub::GetShaderID(Name, Format, Defines);
        // The name comes first, so a test can recognise a shader by the start of this text.
        ShaderNames[id] = std::string(Name) + " [" + Defines + "]";
        return id;
    }
    void SetShader(int id) override {
        RecordingStub::SetShader(id);
        Current = ShaderNames.count(id) ? ShaderNames[id] : "";
    }
    int GetShaderConstID(int Shader, const char *Name) override {
        RecordingStub::GetShaderConstID(Shader, Name);
        // Ids go by name alone: the same constant in two shaders shares one id and one entry in
        // Consts.
        const auto i = ConstIDs.find(Name);
        if (i != ConstIDs.end()) {
            return i->second;
        }
        // The map grows by one with each new name, so ids run 100, 101, 102 and never repeat.
        const int id = (int)ConstNames.size() + 100;
        ConstIDs[Name] = id;
        ConstNames[id] = Name;
        return id;
    }
    void SetShaderConst(int id, float v) override {
        RecordingStub::SetShaderConst(id, v);
        Consts[Name(id)] = F(v);
    }
    void SetShaderConst(int id, const comms::cVec2 &v) override {
        RecordingStub::SetShaderConst(id, v);
        Consts[Name(id)] = F(v.x) + "," + F(v.y);
    }
    void SetShaderConst(int id, const comms::cVec4 &v) override {
        RecordingStub::SetShaderConst(id, v);
        Consts[Name(id)] = F(v.x) + "," + F(v.y) + "," + F(v.z) + "," + F(v.w);
    }

    void DrawArrays(comms::cTopology::Enum t, const void *v, int n) override {
        RecordingStub::DrawArrays(t, v, n);
        Keep(t, v, n, nullptr, 0);
    }
    void DrawIndexed(comms::cTopology::Enum t, const void *v, int n, const void *Indices, int IndexCount,
                     int IndexSize) override {
        RecordingStub::DrawIndexed(t, v, n, Indices, IndexCount, IndexSize);
        // Keep reads the indices as int, so their size is checked here.
        EXPECT_EQ(IndexSize, 4) << "indices are 32-bit";
        Keep(t, v, n, static_cast<const int *>(Indices), IndexCount);
    }

private:
    // An id that was not handed out by GetShaderConstID appears as its number.
    std::string Name(int id) { return ConstNames.count(id) ? ConstNames[id] : std::to_string(id); }
    void Keep(comms::cTopology::Enum t, const void *v, int n, const int *Indices, int IndexCount) {
        Draw d;
        d.Topology = t;
        d.VertexCount = n;
        d.Stride = Stride;
        d.Shader = Current;
        // Takes all constants set so far, including those set while another shader was current.
        d.Consts = Consts;
        const auto *b = static_cast<const unsigned char *>(v);
        // Copies the vertices, as the caller's memory need not outlive the call.
        d.Bytes.assign(b, b + (size_t)n * Stride);
        // DrawArrays passes null here, which leaves Indices empty.
        if (Indices != nullptr) {
            d.Indices.assign(Indices, Indices + IndexCount);
        }
        Draws.push_back(std::move(d));
    }

    std::map<int, std::string> ShaderNames;
    std::map<std::string, int> ConstIDs;
    std::map<int, std::string> ConstNames;
    std::string Current;
};
