// One frame of the whole program with the shell's per-frame routine, a recording tool active
// and an empty scene, at 1024 x 768 on the current OpenGL driver (run with
// SDL_VIDEODRIVER=offscreen); the cursor moves every frame, so nothing idles. Against a plain
// SDL and libepoxy program doing the same event poll, clear and swap in the same process.
//
// The offscreen driver's surface keeps the size its window was made with. The program makes
// its window at 800 x 600 and fits it to the 1024 x 768 display, so it draws 800 x 600 pixels
// of a 1024 x 768 viewport; BM_PlainFrameFitted makes its window the same way and is the
// like-for-like peer, BM_PlainFrame draws a whole 1024 x 768 surface. The surface_ counters
// give the pixels that exist.
#include "bench/BenchTemp.h"
#include "app/Main.h"
#include "app/tools/BasicTool.h"
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"
#include "comms/main/cMacMain.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cLog.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int W = 1024, H = 768;
// The size the program's spine makes its window with, before fitting it to the display.
constexpr int MadeW = 800, MadeH = 600;

// The shipped data seen through links in the bench's temporary folder, where the log goes.
void UseData(comms::cStr *Folder) {
    static const std::string Linked = benchsupport::LinkedDataFolder(PELM_DATA_OUTPUT_DIR);
    *Folder = Linked.c_str();
}
bool AlwaysActive() { return true; }

class CountingTool : public BasicTool {
public:
    bool IsActive() override { return Active; }
    void Activate() override { Active = true; }
    void DeActivate() override { Active = false; }
    bool OnMMove() override {
        Moves++;
        return false;
    }
    void Process() override { Frames++; }
    bool Active = false;
    long Moves = 0, Frames = 0;
};

// Moves the cursor between two places so that every frame has input.
void PushMove(SDL_Window *Window, int i) {
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(Window);
    e.motion.x = W / 2 + (i & 1) * 7;
    e.motion.y = H / 2 + (i & 1) * 5;
    e.motion.xrel = (i & 1) ? 7 : -7;
    e.motion.yrel = (i & 1) ? 5 : -5;
    SDL_PushEvent(&e);
}

// The size of the surface the current context draws to.
void SurfaceCounters(benchmark::State &State) {
    EGLint w = 0, h = 0;
    EGLDisplay Display = eglGetCurrentDisplay();
    EGLSurface Surface = eglGetCurrentSurface(EGL_DRAW);
    if (Display != EGL_NO_DISPLAY && Surface != EGL_NO_SURFACE) {
        eglQuerySurface(Display, Surface, EGL_WIDTH, &w);
        eglQuerySurface(Display, Surface, EGL_HEIGHT, &h);
    }
    State.counters["surface_width"] = w;
    State.counters["surface_height"] = h;
}

// The program, started once in a fresh home folder.
struct Program {
    bool Up = false;
    SDL_GLContext Context = nullptr;
    CountingTool Tool;
    Program() {
        char Home[] = "/tmp/pelm_shell_bench_XXXXXX";
        if (mkdtemp(Home) == nullptr) {
            return;
        }
        setenv("HOME", Home, 1);
        setenv("PELM_FILES_PATH", Home, 1);
        comms::cMain_OnInitPath = &UseData;
        comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return (int)comms::cLog::DialogClosed; };
        IgnoreSystemPause = true;
        cMain_InstallHooks();
        const char *Argv[] = {"pelmora", nullptr};
        if (cMacMain_Startup(1, const_cast<char **>(Argv)) != 0) {
            return;
        }
        SDL_SetWindowSize(cMacMain_rWnd, W, H);
        comms::cInput_Platform::IsWindowActive = AlwaysActive;
        Context = SDL_GL_GetCurrentContext();
        BasicTool::InstallTool(&Tool, "BenchTool");
        BasicTool::ActivateTool("BenchTool");
        Up = true;
    }
};

Program &TheProgram() {
    static Program p;
    return p;
}

void BM_ShellFrame(benchmark::State &State) {
    Program &p = TheProgram();
    if (!p.Up) {
        State.SkipWithError("the program did not start");
        return;
    }
    SDL_GL_MakeCurrent(cMacMain_rWnd, p.Context);
    int i = 0;
    for (auto _ : State) {
        PushMove(cMacMain_rWnd, i++);
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            cMacMain_DispatchEvent(e);
        }
        cMacMain_OnRender(nullptr, nullptr);
        // The driver draws on its own threads: the frame counts once its pixels exist.
        glFinish();
    }
    State.counters["tool_frames"] = double(p.Tool.Frames);
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(cMacMain_rWnd, &w, &h);
    State.counters["width"] = w;
    State.counters["height"] = h;
    SurfaceCounters(State);
}
BENCHMARK(BM_ShellFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The plain program: its own window and context, the same poll, a grey clear and a swap. Its
// window is made at MadeW x MadeH and fitted to W x H, as the program's is, when Fitted.
void PlainFrame(benchmark::State &State, bool Fitted) {
    TheProgram();
    SDL_Window *Window = SDL_CreateWindow("plain", 0, 0, Fitted ? MadeW : W, Fitted ? MadeH : H, SDL_WINDOW_OPENGL);
    SDL_GLContext Context = Window != nullptr ? SDL_GL_CreateContext(Window) : nullptr;
    if (Context == nullptr) {
        State.SkipWithError("no GL context for the plain program");
        return;
    }
    SDL_GL_MakeCurrent(Window, Context);
    if (Fitted) {
        SDL_SetWindowSize(Window, W, H);
    }
    int i = 0;
    for (auto _ : State) {
        PushMove(Window, i++);
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        glViewport(0, 0, W, H);
        glClearColor(0.63f, 0.63f, 0.63f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SDL_GL_SwapWindow(Window);
        glFinish();
    }
    SurfaceCounters(State);
    SDL_GL_DeleteContext(Context);
    SDL_DestroyWindow(Window);
}
void BM_PlainFrame(benchmark::State &State) { PlainFrame(State, false); }
BENCHMARK(BM_PlainFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);
void BM_PlainFrameFitted(benchmark::State &State) { PlainFrame(State, true); }
BENCHMARK(BM_PlainFrameFitted)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
