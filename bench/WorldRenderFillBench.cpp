// Covered texels per second of the world-position map fill of the detailed-mesh application
// (RenderUVSetPositions into a 4096 x 4096 WorldRender) against the GL driver (llvmpipe on one
// thread) drawing the same 2,000,000 triangles, positions as colour, into a 4096 x 4096 float
// target. Compare the texels_per_second counters (wall time: the driver draws on its own thread).
#include "app/paintmesh/WorldRender.h"
#include "app/scene/ImportDP.h"
#include "excomms/cMeshConatainer.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Fills a 4096 x 4096 map with interpolated surface positions in two ways and reports covered
// texels per second for each. Mesh builds one shared grid of quads. The first benchmark hands it
// to RenderUVSetPositions and counts the filled texels afterwards with the clock paused. The
// second splits the same quads into triangles, uploads them once to a hidden GL context and takes
// its count from a sample query. Both subtract the same centre and include clearing the target in
// the measured time.
constexpr int Side = 1000; // quads per side: 2,000,000 triangles
constexpr int Target = 4096;

float Height(float x, float y) { return 0.05f * std::sin(9.0f * x) * std::cos(7.0f * y); }

// A displaced plane over the UV square, one quad per cell, UVs equal to x, y.
const comms::cMeshConatainer &Mesh() {
    // Built once and kept for the whole run, since both benchmarks read it.
    static comms::cMeshConatainer *c = [] {
        auto *m = new comms::cMeshConatainer;
        for (int j = 0; j <= Side; j++) {
            for (int i = 0; i <= Side; i++) {
                const float x = float(i) / Side, y = float(j) / Side;
                m->Positions.Add(comms::cVec3(x, y, Height(x, y)));
                m->TexCoords.Add(comms::cVec2(x, y));
            }
        }
        for (int j = 0; j < Side; j++) {
            for (int i = 0; i < Side; i++) {
                // Rows hold Side + 1 = 1001 vertices, so the cell at i = 2, j = 1 has corners
                // 1003, 1004, 2005 and 2004, in order around the quad.
                const int a = j * (Side + 1) + i, b = a + 1, c2 = b + Side + 1, d = a + Side + 1;
                // Each polygon is a header entry with its corner count, followed by one entry per
                // corner, so a quad takes five entries. Position and UV share the index k because
                // the two arrays were filled in step.
                m->Polys.Add(comms::cVec<int, 3>{{4, 0, -1}});
                for (int k : {a, b, c2, d}) {
                    m->Polys.Add(comms::cVec<int, 3>{{k, k, -1}});
                }
            }
        }
        return m;
    }();
    return *c;
}

void BM_WorldRenderFill(benchmark::State &State) {
    // The cast serves only the call below. The mesh must stay unchanged, or the two benchmarks
    // would no longer draw the same triangles.
    comms::cMeshConatainer &c = const_cast<comms::cMeshConatainer &>(Mesh());
    WorldRender Map;
    int64_t Texels = 0;
    for (auto _ : State) {
        Map.CreateEmpty(Target, Target);
        RenderUVSetPositions(c, 0, comms::cVec3(0.5f, 0.5f, 0.0f), Map);
        State.PauseTiming();
        int64_t n = 0;
        for (int64_t i = 0; i < int64_t(Target) * Target; i++) {
            // A texel counts as covered when its X is below 1e6. Real values stay within about 0.5
            // of zero once the centre is taken off, so the test relies on empty texels holding
            // something far larger.
            n += Map.PosX[i] < 1e6f;
        }
        Texels += n;
        State.ResumeTiming();
    }
    State.counters["texels_per_second"] = benchmark::Counter(double(Texels), benchmark::Counter::kIsRate);
}

// A hidden compatibility context with a float RGBA target.
struct FloatTarget {
    SDL_Window *Window = nullptr;
    SDL_GLContext Context = nullptr;
    GLuint Fbo = 0, Color = 0, Vbo = 0, Query = 0;
    // Returns false at the first step that fails, and the benchmark is then skipped. The context
    // must exist before any of the gl calls.
    bool Init() {
        if (SDL_Init(SDL_INIT_VIDEO) != 0 || SDL_GL_LoadLibrary(nullptr) != 0) {
            return false;
        }
        // SDL needs these attributes before the window is created. The compatibility profile is
        // required by the matrix stack and client-state arrays used below.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        // The window can be tiny because drawing goes to the framebuffer object, not to the
        // window.
        Window = SDL_CreateWindow("fill", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (Window == nullptr || (Context = SDL_GL_CreateContext(Window)) == nullptr) {
            return false;
        }
        glGenRenderbuffers(1, &Color);
        glBindRenderbuffer(GL_RENDERBUFFER, Color);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA32F, Target, Target);
        glGenFramebuffers(1, &Fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, Fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, Color);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            return false;
        }
        // Colours carry positions, which run from -0.5 to 0.5 in x and y; with clamping on, the
        // negative half would become 0.
        glClampColor(GL_CLAMP_VERTEX_COLOR, GL_FALSE);
        glClampColor(GL_CLAMP_FRAGMENT_COLOR, GL_FALSE);
        glViewport(0, 0, Target, Target);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glShadeModel(GL_SMOOTH);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // One unit equals one texel, so vertices can be given directly in texel coordinates.
        glOrtho(0, Target, 0, Target, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glGenBuffers(1, &Vbo);
        glGenQueries(1, &Query);
        return true;
    }
    // Per vertex: x, y in texels, then r, g, b = the position less the centre.
    void Upload(const std::vector<float> &v) {
        glBindBuffer(GL_ARRAY_BUFFER, Vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
    }
    uint64_t Draw(size_t Vertices) {
        glClearColor(1e18f, 1e18f, 1e18f, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindBuffer(GL_ARRAY_BUFFER, Vbo);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        // Vertices are 20 bytes apart, with the colour starting 8 bytes in, after x and y.
        glVertexPointer(2, GL_FLOAT, 5 * sizeof(float), nullptr);
        glColorPointer(3, GL_FLOAT, 5 * sizeof(float), reinterpret_cast<void *>(2 * sizeof(float)));
        // With depth test and blending off, every rasterised sample passes, so the query gives the
        // number of texels covered; the grid's triangles do not overlap.
        glBeginQuery(GL_SAMPLES_PASSED, Query);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(Vertices));
        glEndQuery(GL_SAMPLES_PASSED);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        GLuint64 Samples = 0;
        glGetQueryObjectui64v(Query, GL_QUERY_RESULT, &Samples);
        return Samples;
    }
};

void BM_LlvmpipeFill(benchmark::State &State) {
    // One rasteriser thread, to compare with ours on one thread.
    setenv("LP_NUM_THREADS", "1", 1);
    // Created after the thread count is set, so the driver sees it when it starts. Static, because
    // the library may call this function several times.
    static FloatTarget Gl;
    static const bool Up = Gl.Init();
    if (!Up) {
        State.SkipWithError("no GL context");
        return;
    }
    // Zero also means that nothing has been uploaded yet, so later calls skip the conversion.
    static size_t Vertices = 0;
    if (Vertices == 0) {
        const comms::cMeshConatainer &c = Mesh();
        std::vector<float> v;
        v.reserve(size_t(Side) * Side * 6 * 5);
        auto Put = [&](int k) {
            // UV 0.5 lands on texel coordinate 2048.
            v.push_back(c.TexCoords[k].x * Target);
            v.push_back(c.TexCoords[k].y * Target);
            v.push_back(c.Positions[k].x - 0.5f);
            v.push_back(c.Positions[k].y - 0.5f);
            v.push_back(c.Positions[k].z);
        };
        // The step of 5 holds only because every polygon in Mesh is a quad.
        for (int H = 0; H < c.Polys.Count(); H += 5) {
            const int q[4] = {c.Polys[H + 1][0], c.Polys[H + 2][0], c.Polys[H + 3][0], c.Polys[H + 4][0]};
            // Splits the quad along q[0]-q[2], giving 6,000,000 vertices for the whole grid.
            for (int k : {q[0], q[1], q[2], q[0], q[2], q[3]}) {
                Put(k);
            }
        }
        Gl.Upload(v);
        Vertices = v.size() / 5;
    }
    int64_t Texels = 0;
    for (auto _ : State) {
        Texels += int64_t(Gl.Draw(Vertices)); // waits for the sample count: the draw has finished
    }
    State.counters["texels_per_second"] = benchmark::Counter(double(Texels), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_WorldRenderFill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LlvmpipeFill)->Unit(benchmark::kMillisecond)->UseRealTime();
