// The texture preview's wireframe of every face (mode 2) over a 1000 x 2000 quad grid, two
// million faces, on the current OpenGL driver (run with SDL_VIDEODRIVER=offscreen): the
// corner lists walked, the wires batched and flushed and the driver finished, per iteration.
// Against a plain program drawing the same segments in the same colours from one vertex buffer
// made once (fixed pipeline, window pixels), in the same context. The goal: at most 1.5x.
#include "app/files/TexPreview.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/shell/UVView.h"
#include "app/tools/ScreenProjection.h"

#include "bench/BenchSupport.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <vector>

namespace {

constexpr int W = 1024, H = 768, Nx = 1000, Ny = 2000;

struct Scene {
    benchsupport::HeadlessGL Gl;
    PolyMesh Mesh;
    Rct Screen{0, 0, float(W), float(H)};
    bool Ok = false;
    Scene() {
        if (!Gl.Start(PELM_DATA_OUTPUT_DIR, W, H)) {
            return;
        }
        SetupVPTM();
        for (int j = 0; j <= Ny; j++) {
            for (int i = 0; i <= Nx; i++) {
                VertexUV c{};
                c.PosIndex = c.NormalIndex = unsigned(Mesh.AddVertexPos(comms::cVec3(float(i), float(j), 0)));
                c.UV = c.UV0 = comms::cVec2(float(i) / Nx, float(j) / Ny);
                Mesh.AddVertexUV(&c);
            }
        }
        for (int j = 0; j < Ny; j++) {
            for (int i = 0; i < Nx; i++) {
                const unsigned f = unsigned(Mesh.Faces.Count()), a = unsigned(j * (Nx + 1) + i);
                for (unsigned c : {a, a + 1, a + Nx + 2, a + Nx + 1, a}) {
                    Mesh.AddFaceVertex(f, c);
                }
                Mesh.FinalizeFace(f);
                Mesh.Faces[int(f)].RTIndex = 0;
                Mesh.Faces[int(f)].Visible = 1;
            }
        }
        // The unit square fills the picture's width.
        TexPreviewL = float(W);
        TexPreviewH = float(H);
        GlobalRTX = GlobalRTY = float(W);
        ScaleUV = 1;
        ShiftU = ShiftV = 0;
        BaseUVX = BaseUVY = 0;
        Ok = true;
    }
};

Scene &TheScene() {
    static Scene s;
    return s;
}

void BM_PreviewWires(benchmark::State &State) {
    Scene &s = TheScene();
    if (!s.Ok) {
        State.SkipWithError("no OpenGL window");
        return;
    }
    IRS->SetViewPort(s.Screen);
    for (auto _ : State) {
        DrawPreviewWires(s.Mesh, 2, 0, s.Screen);
        glFinish();
    }
    State.counters["faces"] = double(s.Mesh.Faces.Count());
}
BENCHMARK(BM_PreviewWires)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_PlainLines(benchmark::State &State) {
    Scene &s = TheScene();
    if (!s.Ok) {
        State.SkipWithError("no OpenGL window");
        return;
    }
    std::vector<PreviewWire> Wires;
    CollectPreviewWires(s.Mesh, 2, 0, s.Screen, Wires);
    struct Vertex {
        float x, y;
        uint8_t r, g, b, a;
    };
    std::vector<Vertex> Buffer;
    Buffer.reserve(Wires.size() * 2);
    for (const PreviewWire &w : Wires) {
        const uint8_t r = uint8_t(w.Color >> 16), g = uint8_t(w.Color >> 8), b = uint8_t(w.Color), a = uint8_t(w.Color >> 24);
        Buffer.push_back({w.a.x, w.a.y, r, g, b, a});
        Buffer.push_back({w.b.x, w.b.y, r, g, b, a});
    }
    // A vertex array object of its own: the renderer leaves its attribute arrays enabled on
    // the last batch's client memory, which this draw must not read.
    GLint KeptVao = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &KeptVao);
    GLuint Vao = 0;
    glGenVertexArrays(1, &Vao);
    glBindVertexArray(Vao);
    GLuint Vbo = 0;
    glGenBuffers(1, &Vbo);
    glBindBuffer(GL_ARRAY_BUFFER, Vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(Buffer.size() * sizeof(Vertex)), Buffer.data(), GL_STATIC_DRAW);
    glUseProgram(0);
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, W, H);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, W, H, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_FLOAT, sizeof(Vertex), nullptr);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), reinterpret_cast<void *>(2 * sizeof(float)));
    for (auto _ : State) {
        glDrawArrays(GL_LINES, 0, GLsizei(Buffer.size()));
        glFinish();
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &Vbo);
    glBindVertexArray(GLuint(KeptVao));
    glDeleteVertexArrays(1, &Vao);
    State.counters["segments"] = double(Wires.size());
}
BENCHMARK(BM_PlainLines)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
