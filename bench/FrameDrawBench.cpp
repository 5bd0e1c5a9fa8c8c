// One 1920 x 1080 interface frame on the current OpenGL driver: 10,000 batched rectangles,
// 5,000 2D lines and 500 labelled framed buttons, flushed and finished; against an immediate-
// mode interface library drawing the same rectangles, lines and labelled framed buttons through
// its OpenGL 3 backend. Runs headless with SDL_VIDEODRIVER=offscreen.
#include "app/render/DrawFrame.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"
#include "comms/image/cImageCodecs.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "comms/render/cRenderGL.h"
#include "comms/render/cViewer.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <cstdio>

namespace {

// Draws the same interface frame through our renderer and through Dear ImGui, in one hidden
// window. TheWindow sets up SDL, the renderer and the viewer on first use, and both benchmarks
// skip if that did not succeed. Positions come from the same formulas on both sides, so the two
// frames carry the same load. The ImGui benchmark creates and destroys its context around its own
// loop and then resets the renderer's states.
constexpr int W = 1920, H = 1080;

void UseData(comms::cStr *Folder) { *Folder = PELM_DATA_OUTPUT_DIR; }

// The window, the backend and a viewer over the whole frame, made once for both sides.
struct Window {
    SDL_Window *Handle = nullptr;
    comms::cViewer Viewer;
    // Set as the last step of the constructor, so an early return at any stage leaves it false.
    bool Ok = false;
    Window() {
        comms::cMain_OnInitPath = &UseData;
        // Answers dialogs in code, so that a headless run does not wait for a person.
        comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return (int)comms::cLog::DialogClosed; };
        comms::RegisterImageCodecs();
        if (SDL_Init(SDL_INIT_VIDEO) != 0 || SDL_GL_LoadLibrary(nullptr) != 0) {
            return;
        }
        // SDL applies OpenGL attributes when a window is created, so they have to be set before
        // SDL_CreateWindow.
        comms::cRenderGL::SetWindowAttributes();
        Handle = SDL_CreateWindow("bench", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (Handle == nullptr) {
            return;
        }
        comms::cRender::SetInstance(new comms::cRenderGL);
        if (!comms::cRender::Init(Handle, 0)) {
            return;
        }
        Viewer.m_State.Viewport = comms::cRect(0, 0, W, H);
        Viewer.Update();
        comms::cRender::SetViewer(&Viewer);
        SetupVPTM();
        Ok = true;
    }
};

Window &TheWindow() {
    static Window w;
    return w;
}

// Positions shared by both sides: rectangle i, line i, button i.
float Rx(int i) { return static_cast<float>((i * 37) % (W - 20)); }
// The remainder keeps the start in 0 to 1059, so a rectangle 8 high ends inside the frame. Ry(19)
// is 1007 and Ry(20) is back at 0.
float Ry(int i) { return static_cast<float>((i * 53) % (H - 20)); }

void BM_BatcherFrame(benchmark::State &State) {
    Window &w = TheWindow();
    if (!w.Ok) {
        State.SkipWithError("no OpenGL window");
        return;
    }
    const int Font = GetFID();
    comms::cRender::SetDepthState(-1);
    comms::cRender::SetCullMode(comms::cCullMode::None);
    comms::cRender::SetBlendState(comms::cRender::GetBlendStateID(
        comms::cBlendFactor::SrcAlpha, comms::cBlendFactor::InvSrcAlpha, comms::cBlendMode::Add, 15));
    for (auto _ : State) {
        comms::cRender::Clear(true, true, comms::cColor(0.2f, 0.2f, 0.2f, 1), 1.0f);
        for (int i = 0; i < 10000; i++) {
            // The unsigned product wraps at 32 bits, and the shift clears the top byte for the
            // opaque alpha. For i = 1 the product is 0x9E3779B1 and the colour 0xFF9E3779.
            rsRect(Rct{Rx(i), Ry(i), 12, 8}, 0, 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8));
        }
        for (int i = 0; i < 5000; i++) {
            rsLine(Rx(i), Ry(i), Rx(i) + 40, Ry(i + 1), 0, 0xFFFFFF00u);
        }
        rsFlush(true, true, true, true);
        for (int i = 0; i < 500; i++) {
            // Twenty buttons to a row, 25 rows. The last one, i = 499, starts at 1810, 1013 and
            // ends at 1900, 1039, still inside the frame.
            const float x = static_cast<float>((i % 20) * 95 + 5), y = static_cast<float>((i / 20) * 42 + 5);
            DrawFrame(Rct{x, y, 90, 26}, -1, Rct{0, 0, 1, 1}, 0xFFFFFFFFu, -1, 1, 1);
            if (Font >= 0) {
                // The text's y is flipped against the frame's: the first button has y = 5 and its
                // label gets 1055.
                comms::cRender::DrawString(Font, "Button", x + 8, static_cast<float>(H) - y - 20, 0, nullptr, 0);
            }
        }
        // Waits until the driver has finished all drawing; without it a pass could end with work
        // still queued.
        glFinish();
    }
}
BENCHMARK(BM_BatcherFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_ImGuiFrame(benchmark::State &State) {
    Window &w = TheWindow();
    if (!w.Ok) {
        State.SkipWithError("no OpenGL window");
        return;
    }
    comms::cRender::SetShader(-1);
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    // No platform backend is used, so the display size and the time step must be filled in by
    // hand.
    io.DisplaySize = ImVec2(W, H);
    // Stops ImGui from reading or writing a settings file.
    io.IniFilename = nullptr;
    if (!ImGui_ImplOpenGL3_Init("#version 130")) {
        State.SkipWithError("the OpenGL 3 backend did not start");
        // The backend did not start, so only the context has to be undone.
        ImGui::DestroyContext();
        return;
    }
    for (auto _ : State) {
        glClearColor(0.2f, 0.2f, 0.2f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ImGui_ImplOpenGL3_NewFrame();
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        // The background list can be drawn to without opening an ImGui window.
        ImDrawList *d = ImGui::GetBackgroundDrawList();
        for (int i = 0; i < 10000; i++) {
            const ImU32 c = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
            d->AddRectFilled(ImVec2(Rx(i), Ry(i)), ImVec2(Rx(i) + 12, Ry(i) + 8), c);
        }
        for (int i = 0; i < 5000; i++) {
            // ImGui keeps red in the lowest byte by default, which makes this colour opaque
            // yellow.
            d->AddLine(ImVec2(Rx(i), Ry(i)), ImVec2(Rx(i) + 40, Ry(i + 1)), 0xFF00FFFFu);
        }
        for (int i = 0; i < 500; i++) {
            const float x = static_cast<float>((i % 20) * 95 + 5), y = static_cast<float>((i / 20) * 42 + 5);
            // The corner colours run clockwise from the top left, giving a light top edge and a
            // darker bottom edge.
            d->AddRectFilledMultiColor(ImVec2(x, y), ImVec2(x + 90, y + 26), 0xFFE0E0E0u, 0xFFE0E0E0u, 0xFFA0A0A0u,
                                       0xFFA0A0A0u);
            d->AddRect(ImVec2(x, y), ImVec2(x + 90, y + 26), 0xFF404040u, 4.0f);
            d->AddText(ImVec2(x + 8, y + 6), 0xFF000000u, "Button");
        }
        ImGui::Render();
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glFinish();
    }
    // The backend keeps its data in the current context, so it is shut down before the context is
    // destroyed.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    // These frames reached OpenGL without going through comms::cRender, so its states are reset
    // for whatever draws next in the shared window.
    comms::cRender::ResetStates();
}
BENCHMARK(BM_ImGuiFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
