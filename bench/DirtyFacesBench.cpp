// The paint mesh's texture update for 2,000 dirty faces of 32 x 32 grid points into one render
// target's normal and colour textures, against uploading and drawing the same amount of vertex
// and index data with plain glBufferSubData and glDrawElements into the same two targets with
// the same two shaders. Runs headless with SDL_VIDEODRIVER=offscreen.
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/VertexFormats.h"
#include "bench/BenchSupport.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <vector>

namespace {

constexpr int Faces = 2000, Grid = 32, Tiles = 45, TargetSize = 2048;

struct Scene {
    benchsupport::HeadlessGL Gl;
    bool Ok = false;
    Scene() {
        if (!Gl.Start(PELM_SOURCE_DATA_DIR)) {
            return;
        }
        comms::cVertex::Format Uvts;
        Uvts.Add("TexCoord", comms::cVertexUsage::TexCoord, comms::cVertexType::Float, 2);
        Uvts.Add("Color", comms::cVertexUsage::Generic, comms::cVertexType::UByte, 4);
        Uvts.Add("Specular", comms::cVertexUsage::Generic, comms::cVertexType::UByte, 4);
        comms::VertexUVTS::FormatID = comms::cRender::AddVertexFormat(Uvts);

        // 2,000 quads, each on a tile of a 45 x 45 atlas, each with a painted 32 x 32 grid.
        for (int f = 0; f < Faces; f++) {
            const float u0 = float(f % Tiles) / Tiles, v0 = float(f / Tiles) / Tiles, d = 0.9f / Tiles;
            const comms::cVec2 uv[4] = {{u0, v0}, {u0 + d, v0}, {u0 + d, v0 + d}, {u0, v0 + d}};
            unsigned c[4];
            for (int k = 0; k < 4; k++) {
                VertexUV Corner{};
                Corner.PosIndex = unsigned(PMS.AddVertexPos(comms::cVec3(uv[k].x, uv[k].y, 0)));
                Corner.UV = uv[k];
                c[k] = unsigned(PMS.AddVertexUV(&Corner));
            }
            for (int k = 0; k < 5; k++) {
                PMS.AddFaceVertex(unsigned(f), c[k % 4]);
            }
            PMS.FinalizeFace(unsigned(f));
            FaceInfo &F = PMS.Faces[f];
            F.GridW = F.GridH = Grid;
            F.Points = new SurfPoint3D[Grid * Grid];
            for (int i = 0; i < Grid * Grid; i++) {
                F.Points[i] = SurfPoint3D{comms::cVec3(0, 0, 0), comms::cVec3(0, 0, 1), 0x80000000u | unsigned(i * 977),
                                          0.0f, 1.0f, comms::cVec3(0, 0, 1)};
            }
        }
        MRenderTarget *t = new MRenderTarget;
        t->rtSizeX = t->rtSizeY = TargetSize;
        PMS.RenderTargets.Add(t);
        PMS.CreateMultiRenderTargets(-1);
        Ok = t->ColorTexture != -1;
    }
};

Scene &TheScene() {
    static Scene s;
    return s;
}

void BM_UpdateDirtyFaces(benchmark::State &State) {
    Scene &s = TheScene();
    if (!s.Ok) {
        State.SkipWithError("no OpenGL window or render target");
        return;
    }
    for (auto _ : State) {
        PMS.SetAllDirty();
        PMS.UpdateDirtyFaces(false, -1);
        glFinish();
    }
}
BENCHMARK(BM_UpdateDirtyFaces)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same batches (45 faces of 34 x 34 vertices and 33 x 33 x 2 triangles each, the rest in a
// last batch) uploaded into one vertex and one index buffer and drawn twice.
void BM_PlainGL(benchmark::State &State) {
    Scene &s = TheScene();
    if (!s.Ok) {
        State.SkipWithError("no OpenGL window or render target");
        return;
    }
    constexpr int PerBatch = 45, V = (Grid + 2) * (Grid + 2), I = (Grid + 1) * (Grid + 1) * 6;
    // Every face's block where the update puts it: its grid and ring over its atlas tile.
    std::vector<comms::VertexUVTS> Verts(size_t(Faces) * V);
    for (int f = 0; f < Faces; f++) {
        const float u0 = float(f % Tiles) / Tiles, v0 = float(f / Tiles) / Tiles, d = 0.9f / Tiles;
        for (int k = 0; k < V; k++) {
            const float u = (float(k % (Grid + 2)) - 0.5f) / Grid, v = (float(k / (Grid + 2)) - 0.5f) / Grid;
            Verts[size_t(f) * V + size_t(k)] = {comms::cVec2(u0 + d * u, v0 + d * v), 0xFF000000u | unsigned(k * 977),
                                                0x80FF8080u};
        }
    }
    std::vector<uint16_t> Inds(size_t(PerBatch) * I);
    for (int f = 0; f < PerBatch; f++) {
        int n = f * I;
        for (int r = 0; r <= Grid; r++) {
            for (int c = 0; c <= Grid; c++) {
                const int a = f * V + r * (Grid + 2) + c;
                const int Tri[6] = {a, a + 1, a + Grid + 2, a + 1, a + Grid + 3, a + Grid + 2};
                for (int q : Tri) {
                    Inds[size_t(n++)] = uint16_t(q);
                }
            }
        }
    }
    MRenderTarget *t = PMS.RenderTargets[0];
    const int Color = IRS->GetShaderID("obj_render_color", comms::VertexUVTS::FormatID, "");
    const int Normal = IRS->GetShaderID("obj_render_normals", comms::VertexUVTS::FormatID, "");
    GLuint Buffers[2];
    glGenBuffers(2, Buffers);
    glBindBuffer(GL_ARRAY_BUFFER, Buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(PerBatch) * V * sizeof(comms::VertexUVTS)), nullptr,
                 GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, Buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(Inds.size() * 2), nullptr, GL_STREAM_DRAW);
    auto Draw = [&](int Target, int Shader, int Count) {
        IRS->PushRenderTarget(Target);
        comms::cRender::SetShader(Shader);
        glBindBuffer(GL_ARRAY_BUFFER, Buffers[0]);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, Buffers[1]);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 16, reinterpret_cast<void *>(8));
        glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, 16, reinterpret_cast<void *>(12));
        glDrawElements(GL_TRIANGLES, Count, GL_UNSIGNED_SHORT, nullptr);
        IRS->PopRenderTarget();
    };
    for (auto _ : State) {
        for (int Done = 0; Done < Faces; Done += PerBatch) {
            const int n = Done + PerBatch <= Faces ? PerBatch : Faces - Done;
            // Fresh storage for every batch, so that an upload never waits for the previous draw.
            glBindBuffer(GL_ARRAY_BUFFER, Buffers[0]);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(PerBatch) * V * sizeof(comms::VertexUVTS)), nullptr,
                         GL_STREAM_DRAW);
            glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(size_t(n) * V * sizeof(comms::VertexUVTS)),
                            Verts.data() + size_t(Done) * V);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, Buffers[1]);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(Inds.size() * 2), nullptr, GL_STREAM_DRAW);
            glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, GLsizeiptr(size_t(n) * I * 2), Inds.data());
            Draw(t->NormalTexture, Normal, n * I);
            Draw(t->ColorTexture, Color, n * I);
        }
        glFinish();
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDeleteBuffers(2, Buffers);
}
BENCHMARK(BM_PlainGL)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
