// A recording backend for the clustered mesh's drawing: every buffer upload with its bytes,
// shaders by name, the float constants set per shader, draws from buffers with the "Opc" then
// current, and the batched lines drawn from memory. The fixture puts it under the render facade
// with the face and wire formats registered, over the picking tests' view, and takes it away
// after emptying the mesh.
#pragma once

#include "app/render/Mesh.h"
#include "app/render/RenderSystem.h"
#include "app/render/VertexFormats.h"
#include "app/retopo/UV_map_Tool.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"
#include "tests/app/retopo/PickFixture.h"
#include "tests/comms/render/RecordingStub.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace retopotest {

// Resources are told apart by ids made here: buffers count up from Next, shaders from 1, and a
// constant's id is its index in ConstNames, the same under every shader. Values therefore have to
// be kept per shader, so Floats is keyed by the current shader's id and the constant's name, as in
// "2:Opc".
class MeshDrawStub : public RecordingStub {
public:
    using cVertex_PC = comms::cVertex::PositionColored;
    // Count is the size in bytes for a vertex buffer but the number of indices for an index
    // buffer; IndexSize is 0 for vertices.
    struct Upload {
        bool Index;
        int Id, Count, IndexSize;
        std::vector<uint8_t> Bytes;
    };
    std::map<int, int> Sizes;
    std::vector<Upload> Uploads;
    std::map<int, std::string> ShaderNames;
    std::vector<std::string> ConstNames;
    std::map<std::string, float> Floats; // "shader:name" -> last value
    std::vector<float> DrawnOpc;         // "Opc" of the current shader at each buffer draw
    std::vector<cVertex_PC> Lines;       // the batched 3D lines drawn, two vertices each
    // Next serves vertex and index buffers alike, so no two uploads share an id. Current stays -1
    // until the first SetShader.
    int Current = -1, Next = 40;

    // An unregistered format has size 0; testing count first keeps the lookup from inserting an
    // entry.
    int GetVertexSize(int f) override { return Sizes.count(f) ? Sizes[f] : 0; }
    int AddVertexBuffer(const void *Data, int Size) override {
        const uint8_t *p = static_cast<const uint8_t *>(Data);
        // The bytes are copied, so Dump can read them whatever the caller does with its memory
        // afterwards.
        Uploads.push_back({false, Next, Size, 0, std::vector<uint8_t>(p, p + Size)});
        return Next++;
    }
    int AddIndexBuffer(const void *Data, int Count, int IndexSize) override {
        const uint8_t *p = static_cast<const uint8_t *>(Data);
        Uploads.push_back({true, Next, Count, IndexSize, std::vector<uint8_t>(p, p + size_t(Count) * size_t(IndexSize))});
        return Next++;
    }
    int GetShaderID(const char *Name, int Format, const char *Defines) override {
        // The same name, format and defines give the same id again, and null defines count as
        // empty. Const and Dump find shaders by the part before the first slash, so the name must
        // stay in front.
        const std::string Key = std::string(Name) + "/" + std::to_string(Format) + "/" + (Defines ? Defines : "");
        for (auto &s : ShaderNames) {
            if (s.second == Key) {
                return s.first;
            }
        }
        const int id = int(ShaderNames.size()) + 1;
        ShaderNames[id] = Key;
        return id;
    }
    void SetShader(int id) override { Current = id; }
    int GetShaderConstID(int, const char *Name) override {
        for (size_t i = 0; i < ConstNames.size(); i++) {
            if (ConstNames[i] == Name) {
                return int(i);
            }
        }
        ConstNames.push_back(Name);
        return int(ConstNames.size()) - 1;
    }
    void SetShaderConst(int id, float v) override {
        // The id must come from GetShaderConstID, as it indexes ConstNames directly. A later value
        // replaces the earlier one, so what a draw used has to be noted at the draw, as Drawn does
        // for "Opc".
        Floats[std::to_string(Current) + ":" + ConstNames[size_t(id)]] = v;
    }
    void DrawArrays(comms::cTopology::Enum t, int, int) override { Drawn(t); }
    void DrawIndexed(comms::cTopology::Enum t, int, int) override { Drawn(t); }
    void DrawArrays(comms::cTopology::Enum t, const void *V, int Count) override {
        // Lines from memory are read as cVertex_PC; other topologies are dropped. This overload
        // bypasses Drawn, so DrawnOpc has entries for buffer draws alone.
        if (t == comms::cTopology::LineList) {
            const cVertex_PC *p = static_cast<const cVertex_PC *>(V);
            Lines.insert(Lines.end(), p, p + Count);
        }
    }
    void DrawIndexed(comms::cTopology::Enum, const void *, int, const void *, int, int) override {}

    // The float constant Name last set while the shader of that name was current; -1 unset.
    float Const(const std::string &Shader, const char *Name) {
        for (auto &s : ShaderNames) {
            // The slash ends the name, so "wires" does not match a longer name that starts with
            // it. Variants by format or defines are tried in id order, and the first with the
            // constant set gives the answer.
            if (s.second.rfind(Shader + "/", 0) == 0) {
                auto f = Floats.find(std::to_string(s.first) + ":" + Name);
                if (f != Floats.end()) {
                    return f->second;
                }
            }
        }
        return -1.0f;
    }
    // The number of batched lines drawn in the colour 0xAARRGGBB.
    int LinesOf(uint32_t Argb) const {
        // Vertex colours hold red in the low byte, so red and blue swap places while alpha and
        // green stay: 0xFFFF0000 is looked for as 0xFF0000FF.
        const uint32_t Bytes = (Argb & 0xFF00FF00u) | (Argb >> 16 & 0xFFu) | (Argb & 0xFFu) << 16;
        int n = 0;
        for (size_t i = 0; i + 1 < Lines.size(); i += 2) {
            // A line counts by the colour of its first vertex; the second one's is not looked at.
            n += Lines[i].Color == Bytes;
        }
        return n;
    }

private:
    void Drawn(comms::cTopology::Enum) {
        auto f = Floats.find(std::to_string(Current) + ":Opc");
        // The -1 for an unset "Opc" keeps one entry per draw, so the entries stay in step with the
        // draws.
        DrawnOpc.push_back(f != Floats.end() ? f->second : -1.0f);
    }
};

// A render mesh as uploaded: its vertices and indices.
struct Dumped {
    std::vector<comms::VertexTS> Faces;
    std::vector<comms::VertexPC> Wire;
    std::vector<uint32_t> Indices;
    int IndexSize = 0;
};

class MeshDraw : public PickView {
protected:
    void SetUp() override {
        PickView::SetUp();
        comms::cLog::Init();
        comms::cRender::SetInstance(&Stub);
        ASSERT_TRUE(comms::cRender::Init(nullptr, 0));
        comms::cVertex::Format Ts, Pc;
        Ts.Add("Pos", comms::cVertexUsage::Position, comms::cVertexType::Float, 3);
        Pc.Add("Pos", comms::cVertexUsage::Position, comms::cVertexType::Float, 3);
        // The format ids are static and outlast the test, so the old ones are kept before being
        // overwritten and TearDown puts them back.
        KeptTS = comms::VertexTS::FormatID;
        KeptPC = comms::VertexPC::FormatID;
        comms::VertexTS::FormatID = comms::cRender::AddVertexFormat(Ts);
        comms::VertexPC::FormatID = comms::cRender::AddVertexFormat(Pc);
        // Filled after the registration above, since the new ids are the keys. The formats list a
        // position alone, so the full strides are given here; Dump divides by the same 28 and 16.
        Stub.Sizes = {{comms::VertexTS::FormatID, 28},
                      {comms::VertexPC::FormatID, 16},
                      {comms::cVertex::PositionColored::FormatID, 16},
                      {comms::cVertex::PositionNormalTextured::FormatID, 32}};
        KeptChecker = UV_map_Tool::CheckerType;
        KeptSnap = AppOptions::SymmSnapValue;
        AppOptions::SymmSnapValue = 0;
        // T dies with the fixture, so TearDown has to reset this pointer.
        UV_map_Tool::LastActive = &T;
        M.DrawWire = true;
    }
    void TearDown() override {
        // The mesh and the shared batches are emptied while the stub is still the render instance;
        // batches left full would carry their contents into the next test.
        M.Clear();
        comms::s_RsLines3D.Clear();
        comms::s_RsPoly3D.Clear();
        comms::s_RsLines2D.Clear();
        comms::s_RsPoly2D.Clear();
        comms::cRender::Free(false);
        comms::cRender::SetInstance(nullptr);
        comms::VertexTS::FormatID = KeptTS;
        comms::VertexPC::FormatID = KeptPC;
        UV_map_Tool::CheckerType = KeptChecker;
        AppOptions::SymmSnapValue = KeptSnap;
        UV_map_Tool::LastActive = nullptr;
        PickView::TearDown();
    }
    // Render mesh i of the mesh as its buffers were uploaded (the wire by its shader).
    Dumped Dump(int i) {
        Dumped d;
        StaticMesh *m = M.DrawMeshes[i];
        for (size_t k = 0; k < Stub.Uploads.size(); k++) {
            const MeshDrawStub::Upload &u = Stub.Uploads[k];
            if (u.Index || u.Id != m->GetVB()) {
                continue;
            }
            if (Stub.ShaderNames[m->getShader()].rfind("wires/", 0) == 0) {
                // Count is in bytes here: an upload of 160 bytes holds 10 wire vertices.
                d.Wire.resize(size_t(u.Count) / 16);
                std::memcpy(d.Wire.data(), u.Bytes.data(), d.Wire.size() * 16);
            } else {
                d.Faces.resize(size_t(u.Count) / 28);
                std::memcpy(d.Faces.data(), u.Bytes.data(), d.Faces.size() * 28);
            }
            // Indices are found by position, not by id: the mesh's index buffer must be the upload
            // just before its vertex buffer. Without one there, Indices stays empty.
            if (k > 0 && Stub.Uploads[k - 1].Index) {
                const MeshDrawStub::Upload &x = Stub.Uploads[k - 1];
                d.IndexSize = x.IndexSize;
                for (int j = 0; j < x.Count; j++) {
                    // Zeroed first because a 2-byte index fills just the low half on a
                    // little-endian machine.
                    uint32_t v = 0;
                    std::memcpy(&v, x.Bytes.data() + size_t(j) * size_t(x.IndexSize), size_t(x.IndexSize));
                    d.Indices.push_back(v);
                }
            }
        }
        return d;
    }
    MeshDrawStub Stub;
    UV_map_Tool T;
    // A reference into T, so T must be declared before it.
    ClusteredMesh &M = T.Mesh;

private:
    int KeptTS = -1, KeptPC = -1, KeptChecker = 1;
    float KeptSnap = 0;
};

} // namespace retopotest
