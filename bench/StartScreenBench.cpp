// The start screen and the pie menu in the whole program at 1024 x 768 on the current OpenGL
// driver (run with SDL_VIDEODRIVER=offscreen):
// - opening the start screen with 21 thumbnails of 256 x 256 (seven in each of its three
//   folders): the screen built, one frame drawn and finished, and the screen closed again
//   (closing frees the thumbnails' textures, so every opening reads its files anew), against a
//   plain program that decodes the same 21 files with the image codec, uploads them and draws
//   them as textured quads through the immediate-mode library's OpenGL 3 backend;
// - one frame with the pie menu open (six panel tools) against the same library drawing the
//   same disc, ring cells, icons and labels over as many framed rectangles and glyphs as the
//   interface shows, in the same context.
#include "bench/BenchProgram.h"

#include "app/options/AppOptions.h"
#include "app/shell/QuickMenu.h"
#include "app/shell/QuickMenuServices.h"
#include "app/tools/BasicTool.h"
#include "app/ui/BasicWidgets.h"
#include "comms/image/cImage.h"
#include "comms/render/cRender.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The benchmarks run inside one started program, which TheProgram() creates on first use together
// with the thumbnail files. The program's own side goes through Frame(), which dispatches queued
// events, renders and waits for the GPU. The plain side draws through ImGuiSide in the same window
// and context, and tears its library context down when the benchmark returns. Both pie benchmarks
// call OpenPie(), which opens the menu once and leaves it open, so the second one finds it ready.
constexpr int W = 1024, H = 768, Side = 256, PerRow = 7;
const char *const Folders[3] = {"VoxThumbs", "DPThumbs", "PThumbs"};

class PanelTool : public BasicTool {
public:
    bool CheckIfInToolPanel() override { return true; }
};

// The event is only queued here; it takes effect when a later Frame() polls it. It carries the
// main window's ID as a real mouse event would.
void PushMove(int x, int y) {
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(cMacMain_rWnd);
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

// The queue is emptied before rendering, so the frame reflects all input pushed so far. glFinish
// blocks until the GPU is done, which puts the drawing itself, not just its submission, into the
// measured time.
void Frame() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        cMacMain_DispatchEvent(e);
    }
    cMacMain_OnRender(nullptr, nullptr);
    glFinish();
}

// An uncompressed 32-bit DDS of Side x Side in one flat colour.
bool WriteDds(const fs::path &Path, uint32_t Colour) {
    std::error_code e;
    fs::create_directories(Path.parent_path(), e);
    // The 32 words are the 4-byte magic and the 124-byte header of a DDS file. With 256 * 256 * 4
    // = 262144 bytes of pixels after them, a file is 262272 bytes long.
    uint32_t Head[32] = {};
    Head[0] = 0x20534444, Head[1] = 124, Head[2] = 0x1007, Head[3] = Head[4] = Side;
    Head[19] = 32, Head[20] = 0x41, Head[22] = 32;
    Head[23] = 0xFF0000, Head[24] = 0xFF00, Head[25] = 0xFF, Head[26] = 0xFF000000, Head[27] = 0x1000;
    std::FILE *f = std::fopen(Path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const std::vector<uint32_t> Pixels(size_t(Side) * Side, Colour);
    const bool Ok = std::fwrite(Head, 4, 32, f) == 32 && std::fwrite(Pixels.data(), 4, Pixels.size(), f) == Pixels.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts too, because buffered data may fail to reach the disk only at this point.
    return std::fclose(f) == 0 && Ok;
}

// Up stays false unless the program starts, every file is written and the interface has a root
// widget after the first frames. The benchmarks check it and skip with an error otherwise.
struct Program {
    bool Up = false;
    std::vector<std::string> Files;
    PanelTool Tools[6];
    Program() {
        char Home[] = "/tmp/pelm_start_bench_XXXXXX";
        if (!benchsupport::StartProgram(Home, W, H)) {
            return;
        }
        for (int r = 0; r < 3; r++) {
            for (int i = 0; i < PerRow; i++) {
                char Name[32];
                std::snprintf(Name, sizeof Name, "a%d.dds", i);
                const fs::path p = fs::path(Home) / "Textures" / Folders[r] / Name;
                // The factor runs from 1 to 21. The largest product, 0x203040 * 21 = 0x2A3F540,
                // spills into the top byte, but the OR with 0xFF000000 sets that byte fully
                // anyway, so alpha is 255 in every file.
                if (!WriteDds(p, 0xFF000000u | uint32_t(0x203040 * (r * PerRow + i + 1)))) {
                    return;
                }
                Files.push_back(p.string());
            }
        }
        AppOptions::ShowThumbs = true;
        for (int i = 0; i < 3; i++) {
            Frame();
        }
        Up = PenInterface::Root != nullptr;
    }
};

// OpenPie() passes pointers to this object's Tools to InstallTool; static storage keeps them valid
// until the process exits.
Program &TheProgram() {
    static Program p;
    return p;
}

int ThumbCount() {
    int n = 0;
    for (const DynArray<int> &Row : PenInterface::Thumbs) {
        n += Row.Count();
    }
    return n;
}

void BM_StartScreenOpen(benchmark::State &State) {
    Program &p = TheProgram();
    if (!p.Up) {
        State.SkipWithError("the program did not start");
        return;
    }
    int Shown = 0;
    for (auto _ : State) {
        PenInterface::CreateThumbnails();
        // The count is taken while the start screen is still open. It should be 21 when all three
        // rows of seven are there, so the counter shows whether the whole set was measured.
        Shown = ThumbCount();
        Frame();
        PenInterface::CloseThumbnails();
    }
    State.counters["thumbnails"] = Shown;
}
BENCHMARK(BM_StartScreenOpen)->Unit(benchmark::kMillisecond)->MinTime(3.0);

struct ImGuiSide {
    ImGuiIO *io = nullptr;
    bool Start() {
        comms::cRender::SetShader(-1);
        ImGui::CreateContext();
        io = &ImGui::GetIO();
        io->DisplaySize = ImVec2(W, H);
        // A null name stops the library from reading or writing a settings file, so no saved state
        // or disk access enters the measurement.
        io->IniFilename = nullptr;
        if (!ImGui_ImplOpenGL3_Init("#version 130")) {
            ImGui::DestroyContext();
            return false;
        }
        return true;
    }
    // The backend's NewFrame goes before the library's own. DeltaTime is a fixed positive step
    // because the library needs one and no platform backend supplies it here.
    void Begin() {
        glClearColor(0.63f, 0.63f, 0.63f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ImGui_ImplOpenGL3_NewFrame();
        io->DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
    }
    // Render() must finish the draw lists before GetDrawData() is used. The closing glFinish
    // charges the GPU's work to this iteration, as Frame() does.
    static void End() {
        ImGui::Render();
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        SDL_GL_SwapWindow(cMacMain_rWnd);
        glFinish();
    }
    ~ImGuiSide() {
        if (io != nullptr) {
            // The backend is shut down while its context still exists, since it keeps its data
            // there. ResetStates comes after the library's last OpenGL calls and before the
            // program draws again.
            ImGui_ImplOpenGL3_Shutdown();
            ImGui::DestroyContext();
            comms::cRender::ResetStates();
        }
    }
};

void BM_PlainThumbnailQuads(benchmark::State &State) {
    Program &p = TheProgram();
    if (!p.Up) {
        State.SkipWithError("the program did not start");
        return;
    }
    ImGuiSide Gui;
    if (!Gui.Start()) {
        State.SkipWithError("the OpenGL 3 backend did not start");
        return;
    }
    std::vector<GLuint> Tex(p.Files.size());
    for (auto _ : State) {
        glGenTextures(GLsizei(Tex.size()), Tex.data());
        for (size_t i = 0; i < p.Files.size(); i++) {
            comms::cImage Image;
            if (!comms::cIO::LoadImage(p.Files[i].c_str(), &Image)) {
                State.SkipWithError("a thumbnail did not load");
                return;
            }
            glBindTexture(GL_TEXTURE_2D, Tex[i]);
            // The default minifying filter expects mipmaps. Only level 0 is uploaded, so without
            // this setting the texture would be incomplete and would not show its picture.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, Image.Width, Image.Height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                         Image.GetPixels(0));
        }
        Gui.Begin();
        ImDrawList *d = ImGui::GetBackgroundDrawList();
        for (size_t i = 0; i < Tex.size(); i++) {
            // Integer division lays the files out in rows of seven: file 8 is row 1, column 1, at
            // x = 768 / 7 = 109 and y = 120.
            const int r = int(i) / PerRow, c = int(i) % PerRow;
            const float x = float(768 * c / PerRow), y = float(r * 120);
            d->AddImage(ImTextureID(intptr_t(Tex[i])), ImVec2(x, y), ImVec2(x + 109, y + 109));
        }
        ImGuiSide::End();
        // Deleting the textures in each iteration makes the next one decode and upload all files
        // again, to match the start screen's reopening.
        glDeleteTextures(GLsizei(Tex.size()), Tex.data());
    }
    State.counters["thumbnails"] = double(Tex.size());
}
BENCHMARK(BM_PlainThumbnailQuads)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Visible widgets that draw a frame, and glyphs of their texts, outside the pie.
struct Shown {
    int Frames = 0, Glyphs = 0;
    // A dead or hidden widget ends the walk for its whole subtree, so visible children of a hidden
    // parent are not counted. One widget adds at most one frame, even if both casts succeed, and
    // may add glyphs as well.
    void Walk(BaseWidget *w) {
        if (w == nullptr || w->IsDead() || !w->IsVisible()) {
            return;
        }
        Frames += dynamic_cast<FrameWidget *>(w) != nullptr || dynamic_cast<DrawTexRect *>(w) != nullptr ? 1 : 0;
        if (TextWidget *t = dynamic_cast<TextWidget *>(w)) {
            Glyphs += t->Text.Length();
        }
        for (int i = 0; i < w->SubWidgets.Count(); i++) {
            Walk(w->SubWidgets[i]);
        }
    }
};

// OpenPie() registers this pointer's address with AddImportantWidget. The menu can close while
// frames run, so the pointer is tested for null again after them.
BaseWidget *g_Pie = nullptr;

// The pie menu open at the window's centre with six panel tools on the current page.
bool OpenPie() {
    Program &p = TheProgram();
    if (!p.Up) {
        return false;
    }
    if (g_Pie != nullptr) {
        return true;
    }
    // Existing tools are moved to page 99 before the six are put on page 0, which leaves just
    // those six on that page.
    for (int i = 0; i < BasicTool::Tools.Count(); i++) {
        BasicTool::Tools[i]->Page = 99;
    }
    for (int i = 0; i < 6; i++) {
        BasicTool::InstallTool(&p.Tools[i], ("PieBenchTool" + std::to_string(i)).c_str());
        p.Tools[i].Page = 0;
    }
    for (int i = 0; i < 66; i++) {
        // The largest sum, for i = 65, is 0xD466F7. It fits in 24 bits, so the colours vary
        // without touching the full alpha.
        cQuickMenu_Services::GlobalPal()[i] = 0xFF000000u | uint32_t(i * 0x030507 + 0x102030);
    }
    // The pointer is moved to the centre and a frame is run to deliver that event before the menu
    // is opened.
    PushMove(W / 2, H / 2);
    Frame();
    LastOpenRM = -1;
    g_Pie = PenInterface::ShowSpaceMenuEx();
    if (g_Pie == nullptr) {
        return false;
    }
    BaseWidget::AddImportantWidget(&g_Pie);
    Frame();
    return g_Pie != nullptr;
}

void BM_PieMenuFrame(benchmark::State &State) {
    if (!OpenPie()) {
        State.SkipWithError("the pie menu did not open");
        return;
    }
    int i = 0;
    for (auto _ : State) {
        // The pointer alternates between x = 512 and 513, so each frame has a changed mouse
        // position to handle.
        PushMove(W / 2 + (i & 1), H / 2);
        i++;
        Frame();
    }
    if (g_Pie == nullptr) {
        State.SkipWithError("the pie menu closed");
    }
}
BENCHMARK(BM_PieMenuFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_ImGuiPieFrame(benchmark::State &State) {
    if (!OpenPie()) {
        State.SkipWithError("the pie menu did not open");
        return;
    }
    // The widgets are counted while the pie is open and before the timed loop, so the walk costs
    // the library side nothing.
    Shown s;
    for (int i = 0; i < Widgets::ActiveWidgets.Count(); i++) {
        s.Walk(Widgets::ActiveWidgets[i]);
    }
    const float D = g_Pie->Width;
    ImGuiSide Gui;
    if (!Gui.Start()) {
        State.SkipWithError("the OpenGL 3 backend did not start");
        return;
    }
    // Rounding up spreads the glyphs so that none are left over: 95 glyphs over 10 frames give 10
    // each for nine frames and 5 for the last. Without frames the result is 0, which avoids
    // dividing by zero.
    const int PerFrame = s.Frames > 0 ? (s.Glyphs + s.Frames - 1) / s.Frames : 0;
    const std::string Label(size_t(PerFrame), 'M');
    const float Radii[6] = {0, 0.128f, 0.25f, 0.372f, 0.492f, 0.64f};
    int i = 0;
    for (auto _ : State) {
        PushMove(W / 2 + (i++ & 1), H / 2);
        SDL_Event e;
        // The events are taken off the queue and dropped. The program's interface does not react
        // to them, and the queue does not grow from one iteration to the next.
        while (SDL_PollEvent(&e)) {
        }
        Gui.Begin();
        ImDrawList *d = ImGui::GetBackgroundDrawList();
        int Glyphs = 0;
        for (int k = 0; k < s.Frames; k++) {
            // The remainders scatter the rectangles but keep them in the window: x is at most 903,
            // so the right edge is at most 1013, and y is at most 737, so the bottom is at most
            // 761.
            const float x = float((k * 97) % (W - 120)), y = float((k * 29) % (H - 30));
            d->AddRectFilled(ImVec2(x, y), ImVec2(x + 110, y + 24), 0xFF474747u, 3.0f);
            d->AddRect(ImVec2(x, y), ImVec2(x + 110, y + 24), 0xFF303030u, 3.0f);
            const int n = std::min(PerFrame, s.Glyphs - Glyphs);
            if (n > 0) {
                d->AddText(ImVec2(x + 4, y + 5), 0xFFDCDCDCu, Label.c_str(), Label.c_str() + n);
                Glyphs += n;
            }
        }
        const float cx = W / 2, cy = H / 2;
        d->AddCircleFilled(ImVec2(cx, cy), D / 2, 0xFF505050u, 64);
        // Five rings of 32 cells make 160 quads, with Radii given as fractions of the disc's
        // radius. The innermost ring starts at 0, so its quads shrink to triangles. The colour
        // index wraps at 66, the number of palette entries OpenPie() fills.
        for (int r = 0; r < 5; r++) {
            const float ri = D * Radii[r] / 2, ro = D * Radii[r + 1] / 2;
            for (int q = 0; q < 32; q++) {
                const float a0 = 6.2831855f * float(q) / 32, a1 = 6.2831855f * float(q + 1) / 32;
                d->AddQuadFilled(ImVec2(cx + ri * std::cos(a0), cy + ri * std::sin(a0)),
                                 ImVec2(cx + ro * std::cos(a0), cy + ro * std::sin(a0)),
                                 ImVec2(cx + ro * std::cos(a1), cy + ro * std::sin(a1)),
                                 ImVec2(cx + ri * std::cos(a1), cy + ri * std::sin(a1)),
                                 cQuickMenu_Services::GlobalPal()[(r * 32 + q) % 66]);
            }
        }
        for (int t = 0; t < 6; t++) {
            const float a = 6.2831855f * float(t) / 6;
            // Subtracting 16 centres each 32-pixel square on a circle of radius 34. For t = 0 the
            // centre is (546, 384) and the corner (530, 368).
            const float x = cx + 34 * std::cos(a) - 16, y = cy + 34 * std::sin(a) - 16;
            d->AddRectFilled(ImVec2(x, y), ImVec2(x + 32, y + 32), 0xDFFFFFFFu);
            d->AddText(ImVec2(x, y + 32), 0xFFFFFFFFu, "Tool");
        }
        ImGuiSide::End();
    }
    State.counters["frames"] = s.Frames;
    State.counters["glyphs"] = s.Glyphs;
}
BENCHMARK(BM_ImGuiPieFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
