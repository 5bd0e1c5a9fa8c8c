// The viewport background alone at 1024 x 768 on the current OpenGL driver (run with
// SDL_VIDEODRIVER=offscreen): the two-colour gradient and the sky sphere with a 512 x 256
// panorama, each drawn and finished per iteration. Against a plain SDL and libepoxy program in
// the same process, with its own window and context, drawing the same full-screen gradient quad
// and the same sphere (read from the same sky object file) through the same shader files.
//
// The pix_* counters are the colour read back at the top row, the middle and the bottom row
// (0xRRGGBB), so both sides can be seen to draw the same picture. On a shared machine, run with
// --benchmark_repetitions=6 --benchmark_enable_random_interleaving=true and compare medians.
#include "app/options/AppOptions.h"
#include "app/render/IRenderSystem.h"
#include "app/shell/Background.h"
#include "app/shell/PenInterface.h"
#include "comms/image/cImageCodecs.h"

#include "bench/BenchSupport.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int W = 1024, H = 768;
constexpr int PanoW = 512, PanoH = 256;
constexpr uint32_t Top = 0xFFC08040u, Bottom = 0xFF2060A0u;

// The panorama both sides sample: a hue that turns once around the sphere, rows darkening
// towards the poles, so every part of the sphere has its own colour.
uint32_t PanoRgb(int x, int y) {
    const float a = 6.2831853f * float(x) / PanoW, v = 0.35f + 0.65f * std::sin(3.1415926f * float(y) / PanoH);
    auto Ch = [&](float p) { return uint32_t(255.0f * v * (0.5f + 0.5f * std::cos(a + p))); };
    return (Ch(0.0f) << 16) | (Ch(2.094f) << 8) | Ch(4.189f);
}

// The colours at the top row, the middle and the bottom row of the current framebuffer.
void PixelCounters(benchmark::State &State) {
    const std::pair<const char *, int> Rows[] = {{"pix_top", H - 1}, {"pix_mid", H / 2}, {"pix_bottom", 0}};
    for (const auto &[Name, y] : Rows) {
        unsigned char p[4] = {};
        glReadPixels(W / 2, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        State.counters[Name] = double((p[0] << 16) | (p[1] << 8) | p[2]);
    }
}

// The program's render facade with its background, started once.
struct Engine {
    benchsupport::HeadlessGL Gl;
    SDL_GLContext Context = nullptr;
    int Sky = -1;
    bool Ok = false;
    Engine() {
        // The data folder is set before anything reads a file.
        if (!Gl.Start(PELM_DATA_OUTPUT_DIR, W, H)) {
            return;
        }
        comms::RegisterImageCodecs();
        Context = SDL_GL_GetCurrentContext();
        SetupVPTM();
        char Folder[] = "/tmp/pelm_background_bench_XXXXXX";
        if (mkdtemp(Folder) == nullptr) {
            return;
        }
        // A 24-bit TGA, rows bottom-up.
        const std::string Tga = std::string(Folder) + "/panorama.tga";
        std::ofstream f(Tga, std::ios::binary);
        const unsigned char Head[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, PanoW & 0xFF, PanoW >> 8, PanoH & 0xFF,
                                        PanoH >> 8, 24, 0};
        f.write(reinterpret_cast<const char *>(Head), sizeof Head);
        for (int y = PanoH - 1; y >= 0; y--) {
            for (int x = 0; x < PanoW; x++) {
                const uint32_t c = PanoRgb(x, y);
                const char p[3] = {char(c & 0xFF), char((c >> 8) & 0xFF), char((c >> 16) & 0xFF)};
                f.write(p, 3);
            }
        }
        f.close();
        Sky = IRS->GetTextureID(Tga.c_str(), true);
        CreateSkyMesh();
        Ok = Sky >= 0;
    }
};

Engine &TheEngine() {
    static Engine e;
    return e;
}

void EngineBackground(benchmark::State &State, int Mode) {
    Engine &e = TheEngine();
    if (!e.Ok) {
        State.SkipWithError("no OpenGL window, or the panorama did not load");
        return;
    }
    SDL_GL_MakeCurrent(e.Gl.Handle, e.Context);
    AppOptions::UseBackgrImage = Mode;
    AppOptions::TopBackgroundColor = Top;
    AppOptions::BottomBackgroundColor = Bottom;
    AppOptions::SkyBoxImage = e.Sky;
    PenInterface::isOrthoCamera = false;
    comms::cRender::SetBlendState(-1);
    for (auto _ : State) {
        RenderBackground(InitVP);
        // The driver draws on its own threads: the frame counts once its pixels exist.
        glFinish();
    }
    PixelCounters(State);
}
void BM_BackgroundGradient(benchmark::State &State) { EngineBackground(State, 0); }
BENCHMARK(BM_BackgroundGradient)->Unit(benchmark::kMillisecond)->MinTime(2.0);
void BM_BackgroundSky(benchmark::State &State) { EngineBackground(State, 2); }
BENCHMARK(BM_BackgroundSky)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// ---- the plain program ---------------------------------------------------------------------

std::string ReadText(const std::string &Path) {
    std::ifstream f(Path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A shader file's two stages (each after its marker line), compiled and linked with the
// attributes at the given locations; 0 on failure.
GLuint Program(const char *Name, const char *Defines, const std::vector<const char *> &Attributes) {
    const std::string Text = ReadText(std::string(PELM_DATA_OUTPUT_DIR) + "/Shaders/" + Name + ".glsl");
    const size_t Vs = Text.find("// Vertex shader"), Fs = Text.find("// Fragment shader");
    if (Vs == std::string::npos || Fs == std::string::npos || Fs < Vs) {
        return 0;
    }
    const std::string Stages[2] = {Text.substr(Text.find('\n', Vs) + 1, Fs - Text.find('\n', Vs) - 1),
                                   Text.substr(Text.find('\n', Fs) + 1)};
    const GLuint p = glCreateProgram();
    for (int k = 0; k < 2; k++) {
        const GLuint s = glCreateShader(k == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
        const char *Texts[] = {Defines, Stages[k].c_str()};
        glShaderSource(s, 2, Texts, nullptr);
        glCompileShader(s);
        GLint Ok = 0;
        glGetShaderiv(s, GL_COMPILE_STATUS, &Ok);
        if (Ok == 0) {
            return 0;
        }
        glAttachShader(p, s);
    }
    for (size_t i = 0; i < Attributes.size(); i++) {
        glBindAttribLocation(p, GLuint(i), Attributes[i]);
    }
    glLinkProgram(p);
    GLint Linked = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &Linked);
    return Linked != 0 ? p : 0;
}

struct SkyVertex {
    float Pos[3], Normal[3], TexCoord[2];
};

// The sky object's polygons as a fan of triangles over one vertex per texture coordinate.
bool ReadSky(std::vector<SkyVertex> &Vertices, std::vector<uint16_t> &Indices) {
    std::ifstream f(std::string(PELM_DATA_OUTPUT_DIR) + "/textures/sky_object.obj");
    if (!f) {
        f.open(std::string(PELM_DATA_OUTPUT_DIR) + "/Textures/sky_object.obj");
    }
    std::vector<std::array<float, 3>> Positions;
    std::string Line;
    while (std::getline(f, Line)) {
        std::istringstream s(Line);
        std::string Tag;
        s >> Tag;
        if (Tag == "v") {
            std::array<float, 3> p{};
            s >> p[0] >> p[1] >> p[2];
            Positions.push_back(p);
        } else if (Tag == "vt") {
            SkyVertex v{};
            s >> v.TexCoord[0] >> v.TexCoord[1];
            Vertices.push_back(v);
        } else if (Tag == "f") {
            std::vector<int> Corners;
            std::string c;
            while (s >> c) {
                const int p = std::atoi(c.c_str()) - 1, t = std::atoi(c.c_str() + c.find('/') + 1) - 1;
                if (p < 0 || p >= int(Positions.size()) || t < 0 || t >= int(Vertices.size())) {
                    return false;
                }
                for (int k = 0; k < 3; k++) {
                    Vertices[size_t(t)].Pos[k] = Positions[size_t(p)][size_t(k)];
                }
                Corners.push_back(t);
            }
            for (size_t k = 2; k < Corners.size(); k++) {
                Indices.insert(Indices.end(), {uint16_t(Corners[0]), uint16_t(Corners[k - 1]), uint16_t(Corners[k])});
            }
        }
    }
    return !Indices.empty() && Vertices.size() < 65536;
}

struct Plain {
    SDL_Window *Window = nullptr;
    SDL_GLContext Context = nullptr;
    GLuint Solid = 0, Sky = 0, QuadBuffer = 0, SkyBuffer = 0, SkyIndices = 0, Panorama = 0;
    GLsizei SkyCount = 0;
    float WorldViewProjection[16] = {};
    bool Ok = false;
    Plain() {
        Engine &e = TheEngine();
        if (!e.Ok) {
            return;
        }
        Window = SDL_CreateWindow("plain", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        Context = Window != nullptr ? SDL_GL_CreateContext(Window) : nullptr;
        if (Context == nullptr) {
            return;
        }
        SDL_GL_MakeCurrent(Window, Context);
        Solid = Program("SolidUI", "#define SCREEN_SPACE\n", {"Pos", "Color"});
        Sky = Program("skypreview", "", {"Pos", "Normal", "TexCoord"});
        std::vector<SkyVertex> Vertices;
        std::vector<uint16_t> Indices;
        if (Solid == 0 || Sky == 0 || !ReadSky(Vertices, Indices)) {
            return;
        }
        // The quad in pixels, y downward: the top colour on the upper edge.
        struct QuadVertex {
            float Pos[3];
            uint32_t Color;
        };
        auto Rgba = [](uint32_t Argb) {
            return ((Argb >> 16) & 0xFF) | (Argb & 0xFF00) | ((Argb & 0xFF) << 16) | (Argb & 0xFF000000u);
        };
        const QuadVertex Quad[4] = {{{0, 0, 0}, Rgba(Top)},
                                    {{float(W), 0, 0}, Rgba(Top)},
                                    {{0, float(H), 0}, Rgba(Bottom)},
                                    {{float(W), float(H), 0}, Rgba(Bottom)}};
        glGenBuffers(1, &QuadBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, QuadBuffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof Quad, Quad, GL_STATIC_DRAW);
        glGenBuffers(1, &SkyBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, SkyBuffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(Vertices.size() * sizeof(SkyVertex)), Vertices.data(),
                     GL_STATIC_DRAW);
        glGenBuffers(1, &SkyIndices);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, SkyIndices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(Indices.size() * 2), Indices.data(), GL_STATIC_DRAW);
        SkyCount = GLsizei(Indices.size());
        std::vector<uint32_t> Pixels;
        for (int y = 0; y < PanoH; y++) {
            for (int x = 0; x < PanoW; x++) {
                Pixels.push_back(Rgba(0xFF000000u | PanoRgb(x, PanoH - 1 - y)));
            }
        }
        glGenTextures(1, &Panorama);
        glBindTexture(GL_TEXTURE_2D, Panorama);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, PanoW, PanoH, 0, GL_RGBA, GL_UNSIGNED_BYTE, Pixels.data());
        // The same camera as the program's viewer, at its position.
        const comms::cViewer &v = e.Gl.Viewer;
        const comms::cMat4 M = comms::cMat4::Translation(v.m_State.Pos) * v.m_ViewProjection;
        for (int i = 0; i < 16; i++) {
            WorldViewProjection[i] = M.m[i / 4][i % 4];
        }
        Ok = true;
    }
};

Plain &ThePlain() {
    static Plain p;
    return p;
}

// What the program's background leaves: no depth written by the colour, the depth cleared.
void PlainState() {
    glViewport(0, 0, W, H);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_FALSE);
}
void ClearDepth() {
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glDepthMask(GL_FALSE);
}

void BM_PlainGradient(benchmark::State &State) {
    Plain &p = ThePlain();
    if (!p.Ok) {
        State.SkipWithError("the plain program did not start");
        return;
    }
    SDL_GL_MakeCurrent(p.Window, p.Context);
    glUseProgram(p.Solid);
    const float Identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    glUniformMatrix4fv(glGetUniformLocation(p.Solid, "g_WorldMatrix"), 1, GL_FALSE, Identity);
    glUniform1f(glGetUniformLocation(p.Solid, "g_ViewportInvWidth"), 1.0f / W);
    glUniform1f(glGetUniformLocation(p.Solid, "g_ViewportInvHeight"), 1.0f / H);
    glBindBuffer(GL_ARRAY_BUFFER, p.QuadBuffer);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glDisableVertexAttribArray(2);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 16, nullptr);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 16, reinterpret_cast<void *>(12));
    PlainState();
    for (auto _ : State) {
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        ClearDepth();
        glFinish();
    }
    PixelCounters(State);
}
BENCHMARK(BM_PlainGradient)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PlainSky(benchmark::State &State) {
    Plain &p = ThePlain();
    if (!p.Ok) {
        State.SkipWithError("the plain program did not start");
        return;
    }
    SDL_GL_MakeCurrent(p.Window, p.Context);
    glUseProgram(p.Sky);
    glUniformMatrix4fv(glGetUniformLocation(p.Sky, "g_WorldViewProjectionMatrix"), 1, GL_FALSE,
                       p.WorldViewProjection);
    glUniform1i(glGetUniformLocation(p.Sky, "s_Sampler0"), 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, p.Panorama);
    glBindBuffer(GL_ARRAY_BUFFER, p.SkyBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, p.SkyIndices);
    for (GLuint a = 0; a < 3; a++) {
        glEnableVertexAttribArray(a);
    }
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(SkyVertex), nullptr);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(SkyVertex), reinterpret_cast<void *>(12));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(SkyVertex), reinterpret_cast<void *>(24));
    PlainState();
    for (auto _ : State) {
        glDrawElements(GL_TRIANGLES, p.SkyCount, GL_UNSIGNED_SHORT, nullptr);
        ClearDepth();
        glFinish();
    }
    PixelCounters(State);
}
BENCHMARK(BM_PlainSky)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
