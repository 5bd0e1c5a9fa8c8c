// The main interface of the whole program at 1024 x 768 on the current OpenGL driver (run with
// SDL_VIDEODRIVER=offscreen), an empty scene:
// - one frame (event poll, the application's frame, finished), against the immediate-mode
//   interface library's OpenGL 3 backend drawing as many framed rectangles and glyphs as the
//   interface's visible widgets and texts, in the same program and context;
// - one full CreatePenInterface rebuild with the deletion of the old content, against making the
//   same number of widgets and callbacks straight through the widget tree's calls and deleting
//   them.
#include "bench/BenchTemp.h"
#include "app/Main.h"
#include "app/shell/PenInterface.h"
#include "app/shell/TestObj.h"
#include "app/tools/BasicTool.h"
#include "app/ui/BasicWidgets.h"
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"
#include "comms/main/cMacMain.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

constexpr int W = 1024, H = 768;

// The shipped data seen through links in the bench's temporary folder, where the log goes.
void UseData(comms::cStr *Folder) {
    static const std::string Linked = benchsupport::LinkedDataFolder(PELM_DATA_OUTPUT_DIR);
    *Folder = Linked.c_str();
}
bool AlwaysActive() { return true; }
void BenchSize(int *Width, int *Height) { *Width = W, *Height = H; }

class IdleTool : public BasicTool {
public:
    bool IsActive() override { return Active; }
    void Activate() override { Active = true; }
    void DeActivate() override { Active = false; }
    bool Active = false;
};

void PushMove(int i) {
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(cMacMain_rWnd);
    e.motion.x = W / 2 + (i & 1) * 7;
    e.motion.y = H / 2 + (i & 1) * 5;
    SDL_PushEvent(&e);
}

void Frame(int i) {
    PushMove(i);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        cMacMain_DispatchEvent(e);
    }
    cMacMain_OnRender(nullptr, nullptr);
    glFinish();
}

// What one frame of the interface shows: visible widgets that draw, and glyphs of their texts.
struct Shown {
    int Frames = 0, Glyphs = 0, Widgets = 0, Callbacks = 0;
    void Walk(BaseWidget *w, bool VisibleOnly) {
        if (w == nullptr || w->IsDead() || (VisibleOnly && !w->IsVisible())) {
            return;
        }
        Widgets++;
        Callbacks += w->Callbacks.Count();
        if (dynamic_cast<FrameWidget *>(w) != nullptr || dynamic_cast<DrawTexRect *>(w) != nullptr) {
            Frames++;
        }
        if (TextWidget *t = dynamic_cast<TextWidget *>(w)) {
            Glyphs += t->Text.Length();
        }
        for (int i = 0; i < w->SubWidgets.Count(); i++) {
            Walk(w->SubWidgets[i], VisibleOnly);
        }
    }
};

struct Program {
    bool Up = false;
    IdleTool Tool;
    Program() {
        char Home[] = "/tmp/pelm_iface_bench_XXXXXX";
        if (mkdtemp(Home) == nullptr) {
            return;
        }
        setenv("HOME", Home, 1);
        setenv("PELM_FILES_PATH", Home, 1);
        comms::cMain_OnInitPath = &UseData;
        comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return (int)comms::cLog::DialogClosed; };
        IgnoreSystemPause = true;
        cMain_InstallHooks();
        ShellSteps::CreatePenInterface = PenInterface::CreatePenInterface;
        cMacMain_Services::CreationSize = BenchSize;
        const char *Argv[] = {"pelmora", nullptr};
        if (cMacMain_Startup(1, const_cast<char **>(Argv)) != 0) {
            return;
        }
        SDL_SetWindowSize(cMacMain_rWnd, W, H);
        comms::cInput_Platform::IsWindowActive = AlwaysActive;
        BasicTool::InstallTool(&Tool, "BenchTool");
        BasicTool::ActivateTool("BenchTool");
        for (int i = 0; i < 3; i++) {
            Frame(i);
        }
        Up = PenInterface::Root != nullptr;
    }
};

Program &TheProgram() {
    static Program p;
    return p;
}

Shown OnScreen() {
    Shown s;
    for (int i = 0; i < Widgets::ActiveWidgets.Count(); i++) {
        s.Walk(Widgets::ActiveWidgets[i], true);
    }
    return s;
}

void BM_InterfaceFrame(benchmark::State &State) {
    Program &p = TheProgram();
    if (!p.Up) {
        State.SkipWithError("the program did not start");
        return;
    }
    int i = 0;
    for (auto _ : State) {
        Frame(i++);
    }
    const Shown s = OnScreen();
    State.counters["frames"] = s.Frames;
    State.counters["glyphs"] = s.Glyphs;
}
BENCHMARK(BM_InterfaceFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same number of framed rectangles and glyphs, laid out as a menu bar and panels would be.
void BM_ImGuiInterfaceFrame(benchmark::State &State) {
    Program &p = TheProgram();
    if (!p.Up) {
        State.SkipWithError("the program did not start");
        return;
    }
    const Shown s = OnScreen();
    comms::cRender::SetShader(-1);
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(W, H);
    io.IniFilename = nullptr;
    if (!ImGui_ImplOpenGL3_Init("#version 130")) {
        State.SkipWithError("the OpenGL 3 backend did not start");
        ImGui::DestroyContext();
        return;
    }
    const int PerFrame = s.Frames > 0 ? (s.Glyphs + s.Frames - 1) / s.Frames : 0;
    const std::string Label(size_t(PerFrame), 'M');
    int i = 0;
    for (auto _ : State) {
        PushMove(i++);
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        glClearColor(0.63f, 0.63f, 0.63f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ImGui_ImplOpenGL3_NewFrame();
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        ImDrawList *d = ImGui::GetBackgroundDrawList();
        int Glyphs = 0;
        for (int k = 0; k < s.Frames; k++) {
            const float x = float((k * 97) % (W - 120)), y = float((k * 29) % (H - 30));
            d->AddRectFilled(ImVec2(x, y), ImVec2(x + 110, y + 24), 0xFF474747u, 3.0f);
            d->AddRect(ImVec2(x, y), ImVec2(x + 110, y + 24), 0xFF303030u, 3.0f);
            const int n = std::min(PerFrame, s.Glyphs - Glyphs);
            if (n > 0) {
                d->AddText(ImVec2(x + 4, y + 5), 0xFFDCDCDCu, Label.c_str(), Label.c_str() + n);
                Glyphs += n;
            }
        }
        ImGui::Render();
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        SDL_GL_SwapWindow(cMacMain_rWnd);
        glFinish();
    }
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    comms::cRender::ResetStates();
    State.counters["frames"] = s.Frames;
    State.counters["glyphs"] = s.Glyphs;
}
BENCHMARK(BM_ImGuiInterfaceFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_CreatePenInterface(benchmark::State &State) {
    Program &p = TheProgram();
    if (!p.Up) {
        State.SkipWithError("the program did not start");
        return;
    }
    for (auto _ : State) {
        PenInterface::CreatePenInterface();
        GlobalProcessWidgets();
    }
    Shown s;
    s.Walk(PenInterface::Root, false);
    State.counters["widgets"] = s.Widgets;
    State.counters["callbacks"] = s.Callbacks;
}
BENCHMARK(BM_CreatePenInterface)->Unit(benchmark::kMillisecond)->MinTime(3.0);

bool Handled() { return false; }

// The floor: the same number of widgets, each with its share of callbacks, made under one root
// through the tree's calls, then marked dead and deleted.
void BM_PlainWidgetTree(benchmark::State &State) {
    Program &p = TheProgram();
    if (!p.Up) {
        State.SkipWithError("the program did not start");
        return;
    }
    Shown s;
    s.Walk(PenInterface::Root, false);
    BaseWidget *Root = new BaseWidget;
    Widgets::AddActiveWidget(Root);
    PenInterface *Target = PenInterface::instance();
    for (auto _ : State) {
        int Callbacks = 0;
        for (int k = 0; k < s.Widgets; k++) {
            FrameWidget *w = new FrameWidget;
            w->X = float(k % 50), w->Y = float(k / 50);
            w->Width = 20, w->Height = 20;
            // A frame widget registers its own drawing and click callbacks.
            const int Own = (s.Callbacks * (k + 1)) / s.Widgets - Callbacks;
            for (int c = w->Callbacks.Count(); c < Own; c++) {
                w->AddCallback(WM_Draw, new wpcallback<PenInterface>(Target, &Handled), false);
            }
            Callbacks += w->Callbacks.Count();
            Root->AddSubWidget(w);
        }
        Root->DestroySubWidgets();
        GlobalProcessWidgets();
    }
    Widgets::RemoveActiveWidget(Root);
    GlobalProcessWidgets();
    State.counters["widgets"] = s.Widgets;
    State.counters["callbacks"] = s.Callbacks;
}
BENCHMARK(BM_PlainWidgetTree)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
