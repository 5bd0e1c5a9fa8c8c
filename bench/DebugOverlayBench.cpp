// The debug overlay and the 2D grid on the current OpenGL driver (run with
// SDL_VIDEODRIVER=offscreen), 1024 x 768: 100,000 debug lines and 10,000 debug points drawn
// by DrawDbgPoints, and DrawGrid at a 4-pixel cell, each per iteration with the driver
// finished. Against a plain program drawing the same lines and points from one vertex buffer
// made once (fixed pipeline, the same matrix, the program's alpha blending), in the same
// context, each loop starting from a cleared picture. The goal: at most 1.5x.
#include "app/MC/tools/DebugOverlay.h"
#include "app/options/AppOptions.h"
#include "app/render/IRenderSystem.h"
#include "app/shell/Grid2D.h"
#include "app/tools/ScreenProjection.h"

#include "bench/BenchSupport.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <random>
#include <vector>

namespace {

constexpr int W = 1024, H = 768, Lines = 100000, Points = 10000;

struct Vertex {
    float x, y, z;
    uint8_t r, g, b, a;
};

struct Scene {
    benchsupport::HeadlessGL Gl;
    std::vector<comms::cVec3> LineEnds, PointAt;
    std::vector<uint32_t> LineColors, PointColors;
    bool Ok = false;
    Scene() {
        if (!Gl.Start(PELM_DATA_OUTPUT_DIR, W, H)) {
            return;
        }
        Gl.Viewer.SetLookAtViewProjection(comms::cVec3(40, 160, 400), comms::cVec3(0, 0, 0), 60,
                                          comms::cRect(0, 0, float(W), float(H)), 1, 10000);
        SetupVPTM();
        std::mt19937 Rng(197);
        std::uniform_real_distribution<float> Pos(-100, 100);
        std::uniform_int_distribution<uint32_t> Col(0, 0xFFFFFF);
        for (int i = 0; i < 2 * Lines; i++) {
            LineEnds.push_back(comms::cVec3(Pos(Rng), Pos(Rng), Pos(Rng)));
            LineColors.push_back(0xFF000000u | Col(Rng));
        }
        for (int i = 0; i < Points; i++) {
            PointAt.push_back(comms::cVec3(Pos(Rng), Pos(Rng), Pos(Rng)));
            PointColors.push_back(0xFF000000u | Col(Rng));
        }
        Ok = true;
    }
};

Scene &TheScene() {
    static Scene s;
    return s;
}

Vertex At(const comms::cVec3 &p, uint32_t c) {
    return {p.x, p.y, p.z, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)};
}

// The pixels that are not the clear colour: both sides draw about as much.
double Lit() {
    std::vector<uint8_t> Pixels(size_t(W) * H * 4);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, Pixels.data());
    double n = 0;
    for (size_t i = 0; i < Pixels.size(); i += 4) {
        n += (Pixels[i] | Pixels[i + 1] | Pixels[i + 2]) != 0 ? 1 : 0;
    }
    return n;
}

// The engine's last depth state may leave depth writes off, which would keep the old depths.
// The engine's generic attribute arrays stay enabled after its draws, and it counts on that;
// attribute 0 would stand in for the fixed pipeline's positions. Off for the plain draws, then
// put back.
uint32_t EngineArrays = 0;
void PlainArrays() {
    EngineArrays = 0;
    for (GLuint k = 0; k < 16; k++) {
        GLint On = 0;
        glGetVertexAttribiv(k, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &On);
        if (On != 0) {
            EngineArrays |= 1u << k;
            glDisableVertexAttribArray(k);
        }
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
}
void EngineArraysBack() {
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    for (GLuint k = 0; k < 16; k++) {
        if ((EngineArrays & (1u << k)) != 0) {
            glEnableVertexAttribArray(k);
        }
    }
}

void Clear() {
    glDepthMask(GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void BM_DebugOverlay(benchmark::State &State) {
    Scene &s = TheScene();
    if (!s.Ok) {
        State.SkipWithError("no OpenGL window");
        return;
    }
    ClearDbg();
    for (int i = 0; i < 2 * Lines; i += 2) {
        AddDbgLine(s.LineEnds[i], s.LineEnds[i + 1], s.LineColors[i], s.LineColors[i + 1]);
    }
    for (int i = 0; i < Points; i++) {
        AddDbgPoint(s.PointAt[i], s.PointColors[i]);
    }
    Clear();
    for (auto _ : State) {
        DrawDbgPoints();
        glFinish();
    }
    Clear();
    DrawDbgPoints();
    State.counters["lit"] = Lit();
    ClearDbg();
}
BENCHMARK(BM_DebugOverlay)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// One buffer: the lines, then the points; the points drawn as the overlay draws them, a 5-pixel
// and a 1-pixel square each.
void BM_PlainDebugOverlay(benchmark::State &State) {
    Scene &s = TheScene();
    if (!s.Ok) {
        State.SkipWithError("no OpenGL window");
        return;
    }
    std::vector<Vertex> Buffer;
    for (int i = 0; i < 2 * Lines; i++) {
        Buffer.push_back(At(s.LineEnds[i], s.LineColors[i]));
    }
    for (int i = 0; i < Points; i++) {
        Buffer.push_back(At(s.PointAt[i], s.PointColors[i]));
    }
    GLuint Vbo = 0;
    glGenBuffers(1, &Vbo);
    glBindBuffer(GL_ARRAY_BUFFER, Vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(Buffer.size() * sizeof(Vertex)), Buffer.data(), GL_STATIC_DRAW);
    glUseProgram(0);
    glViewport(0, 0, W, H);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(&s.Gl.Viewer.m_ViewProjection.m[0][0]);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    PlainArrays();
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), nullptr);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), reinterpret_cast<void *>(3 * sizeof(float)));
    // The program's standing blend state, which the overlay draws with.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    auto Draw = [] {
        glDisable(GL_DEPTH_TEST);
        for (float Size : {5.0f, 1.0f}) {
            glPointSize(Size);
            glDrawArrays(GL_POINTS, 2 * Lines, Points);
        }
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glDrawArrays(GL_LINES, 0, 2 * Lines);
    };
    Clear();
    for (auto _ : State) {
        Draw();
        glFinish();
    }
    Clear();
    Draw();
    State.counters["lit"] = Lit();
    EngineArraysBack();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &Vbo);
    glPointSize(1);
}
BENCHMARK(BM_PlainDebugOverlay)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void GridOptions() {
    AppOptions::ShowGrid2D = true;
    AppOptions::Grid2DSize = 4;
    AppOptions::Grid2DSub = 0;
    AppOptions::Grid2DColor = 0xFF00FF00u;
    GNC_.tex_reset();
}

void BM_DrawGrid(benchmark::State &State) {
    Scene &s = TheScene();
    if (!s.Ok) {
        State.SkipWithError("no OpenGL window");
        return;
    }
    GridOptions();
    IRS->SetViewPort(InitVP);
    Clear();
    for (auto _ : State) {
        DrawGrid();
        glFinish();
    }
    Clear();
    DrawGrid();
    State.counters["lit"] = Lit();
}
BENCHMARK(BM_DrawGrid)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same lines, made once through the grid's own transform, in window pixels.
void BM_PlainGrid(benchmark::State &State) {
    Scene &s = TheScene();
    if (!s.Ok) {
        State.SkipWithError("no OpenGL window");
        return;
    }
    GridOptions();
    CreateGridMatrix();
    std::vector<Vertex> Buffer;
    const uint32_t c = AppOptions::Grid2DColor & 0x80FFFFFFu;
    const int Ni = W / 4 + 1, Nj = H / 4 + 1;
    for (int i = 0; i <= Ni; i++) {
        const comms::cVec2 a = GetGridPoint(comms::cVec2(float(i), 0)), b = GetGridPoint(comms::cVec2(float(i), float(Nj)));
        Buffer.push_back(At(comms::cVec3(a.x, a.y, 0), c));
        Buffer.push_back(At(comms::cVec3(b.x, b.y, 0), c));
    }
    for (int j = 0; j <= Nj; j++) {
        const comms::cVec2 a = GetGridPoint(comms::cVec2(0, float(j))), b = GetGridPoint(comms::cVec2(float(Ni), float(j)));
        Buffer.push_back(At(comms::cVec3(a.x, a.y, 0), c));
        Buffer.push_back(At(comms::cVec3(b.x, b.y, 0), c));
    }
    GLuint Vbo = 0;
    glGenBuffers(1, &Vbo);
    glBindBuffer(GL_ARRAY_BUFFER, Vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(Buffer.size() * sizeof(Vertex)), Buffer.data(), GL_STATIC_DRAW);
    glUseProgram(0);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, W, H);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, W, H, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    PlainArrays();
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), nullptr);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), reinterpret_cast<void *>(3 * sizeof(float)));
    Clear();
    for (auto _ : State) {
        glDrawArrays(GL_LINES, 0, GLsizei(Buffer.size()));
        glFinish();
    }
    Clear();
    glDrawArrays(GL_LINES, 0, GLsizei(Buffer.size()));
    State.counters["lit"] = Lit();
    State.counters["lines"] = double(Buffer.size() / 2);
    EngineArraysBack();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &Vbo);
}
BENCHMARK(BM_PlainGrid)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
