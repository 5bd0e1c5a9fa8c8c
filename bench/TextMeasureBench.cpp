// Measuring wrapped interface text: the multiline layout over the generated glyph pages
// against the immediate-mode library's CalcTextSizeA at the same wrap width, on the same
// 60,000-glyph text. Both only measure; neither draws. The ratio of the two times is the
// figure of interest (ours / theirs).
#include "app/ui/MultilineText.h"

#include "bench/BenchGlyphPages.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

namespace {

constexpr int Wrap = 400;
constexpr float FontPixels = 10.0f;

const std::string &Text() {
    static const std::string t = [] {
        static const char *Words[] = {"brush", "layer", "voxel", "surface", "retopology", "painting", "with",
                                      "the",   "a",     "smooth", "CamelCaseTool", "export", "texture", "of"};
        std::string s;
        for (int i = 0; s.size() < 60000; i++) {
            // The i / 3 term varies the sequence: i = 0, 1, 2, 3 picks words 0, 7, 0, 8, while i *
            // 7 alone would only alternate between 0 and 7.
            s += Words[(i * 7 + i / 3) % 14];
            // Every seventeenth word ends its line, so the text has hard breaks as well as wrapped
            // ones.
            s += (i % 17 == 16) ? "\n" : " ";
        }
        // The last word can overshoot, so the text is cut to exactly 60,000 ASCII characters, one
        // byte per glyph.
        s.resize(60000);
        return s;
    }();
    return t;
}

// The outcome is cached, so a failed load is not tried again.
bool LoadPages() {
    static const bool Loaded = BenchGlyphPages(PELM_DATA_OUTPUT_DIR);
    return Loaded;
}

void BM_MultilineMeasure(benchmark::State &State) {
    if (!LoadPages()) {
        State.SkipWithError("no glyph pages: build pelm_unicode");
        return;
    }
    const char *t = Text().c_str();
    int h = 0;
    for (auto _ : State) {
        // Set again on each pass, so every call starts from the same wrap width.
        int w = Wrap;
        h = DrawMultilineText(0, 0, t, 12, 0xFF000000u, w, 10000, 0, false);
        benchmark::DoNotOptimize(h);
    }
    State.counters["height"] = h;
    State.SetItemsProcessed(State.iterations() * (int64_t)Text().size());
}
BENCHMARK(BM_MultilineMeasure)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_ImGuiCalcTextSize(benchmark::State &State) {
    static ImFont *Font = [] {
        ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        ImFont *f = io.Fonts->AddFontFromFileTTF("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", FontPixels);
        unsigned char *Pixels;
        int w, h;
        // Called to have the font atlas built before any measuring; the pixels themselves are not
        // used.
        io.Fonts->GetTexDataAsRGBA32(&Pixels, &w, &h);
        return f;
    }();
    if (Font == nullptr) {
        State.SkipWithError("no font");
        return;
    }
    const char *t = Text().c_str();
    ImVec2 Size;
    for (auto _ : State) {
        // The huge maximum width leaves line breaking to the wrap width and the newlines. Passing
        // the end pointer spares a search for the terminator.
        Size = Font->CalcTextSizeA(FontPixels, 1e9f, (float)Wrap, t, t + Text().size());
        benchmark::DoNotOptimize(Size);
    }
    State.counters["height"] = Size.y;
    State.SetItemsProcessed(State.iterations() * (int64_t)Text().size());
}
BENCHMARK(BM_ImGuiCalcTextSize)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace
