// Glyph pages drawn by the running program (offscreen): ink stays inside the measured box,
// colour markup reaches the pixels, every script has glyphs; and the generated pages
// themselves.
#include "app/ui/MultilineText.h"
#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"
#include "comms/core/cIO.h"
#include "comms/render/cWidget.h"
#include "comms/widgets/cWidgets.h"

#include "tests/support/OffscreenApp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs a test's drawing code from inside the render pass. Draw may be empty, since the tests take
// it away after the shot while the widget stays registered.
class Painter : public comms::cWidget {
public:
    void OnRender() override {
        if (Draw) {
            Draw();
        }
    }
    std::function<void()> Draw;
};

std::string Home() { return getenv("HOME"); }

// The program's data folder (the test's home) gets the shaders, the language and the pages.
void CopyData(const std::vector<int> &Pages) {
    // With an error code passed, the copies do not throw, for example when a file already exists.
    // The tests notice missing pages through their checks on UniTbl.
    std::error_code e;
    fs::copy(pelmtest::SourceDir() + "/data/Shaders", Home() + "/Shaders", fs::copy_options::recursive, e);
    fs::copy(pelmtest::SourceDir() + "/data/Languages", Home() + "/Languages", fs::copy_options::recursive, e);
    // Keys asked for before the language was there were collected with themselves as texts.
    fs::remove(comms::cIO::ResolveReadPath("text.xml").ToCharPtr(), e);
    fs::create_directories(Home() + "/Unicode");
    for (int p : Pages) {
        char Name[32];
        for (const char *Ext : {".bf", ".dds"}) {
            // Page numbers have two digits, so page 7 is Font07, and each page is a pair: the .bf
            // records and the .dds texture.
            snprintf(Name, sizeof Name, "/Unicode/Font%02d%s", p, Ext);
            fs::copy_file(std::string(PELM_DATA_OUTPUT_DIR) + Name, Home() + Name, e);
        }
    }
}

// Texts, pages and EnableUnicode are global and outlive a test. This runs after CopyData and
// before InitUniTbl, so that loading starts from nothing; with EnableUnicode at 0, finding 2 later
// shows that the load set it.
void FreshTexts() {
    TextManager::ResetForTests();
    ResetGlyphPages();
    EnableUnicode = 0;
}

// Starts inside out, so the first Add sets all four edges. Pixel coordinates are not negative, so
// x1 below 0 means nothing was added. Both corners are inclusive, which is why the tests compare
// x1 and y1 with "less than" against the box's end.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool Empty() const { return x1 < 0; }
    void Add(int x, int y) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
};

TEST(TextDrawing, ScriptsAndColoursStayInTheirMeasuredBoxes) {
    pelmtest::OffscreenApp App(400, 120);
    ASSERT_TRUE(App.IsUp());
    CopyData({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    FreshTexts();
    InitUniTbl();
    ASSERT_NE(UniTbl, nullptr) << "the generated pages load";
    ASSERT_EQ(EnableUnicode, 2) << "English.xml says UTF8";

    const char *Parts[] = {"\xD0\x9C\xD0\xB8\xD1\x80 ", "\xE4\xB8\xAD\xE6\x96\x87 ", "\xED\x95\x9C\xEA\xB5\xAD ",
                           "{C R}Red{C}", " ok"};
    std::string Text;
    std::vector<int> Starts;
    // Measures the text before each part is appended: w goes in as the width limit and comes back
    // as the measured width, and the last argument false means no drawing. Starts[k] is therefore
    // the left edge of part k, counted from the start of the text.
    for (const char *p : Parts) {
        int w = 10000;
        DrawMultilineText(0, 0, Text.c_str(), 12, 0, w, 10000, 0, false);
        Starts.push_back(Text.empty() ? 0 : w);
        Text += p;
    }
    int Width = 10000;
    const int Height = DrawMultilineText(0, 0, Text.c_str(), 12, 0, Width, 10000, 0, false);
    // A sixth entry closes the last part, so that Starts[k + 1] exists for k = 4.
    Starts.push_back(Width);
    ASSERT_GT(Width, 40);
    // One line at size 12; a wrapped text would be higher.
    ASSERT_EQ(Height, 12);

    Painter *P = new Painter;
    P->Draw = [&] {
        // The call overwrites w, so each frame has to start from the full limit again.
        int w = 10000;
        DrawMultilineText(10, 20, Text.c_str(), 12, 0xFF000000u, w, 10000, 0, true);
        FlushUText();
    };
    ASSERT_GE(comms::cWidgets::AddWidget(P, 3), 0);
    App.Steps(2);
    ASSERT_TRUE(App.Shoot());
    // The lambda refers to locals of this test, so it must be gone before they are.
    P->Draw = nullptr;
    EXPECT_TRUE(App.WritePng((fs::current_path() / "TextDrawing.Scripts.png").string()));

    // (2, 2) lies outside the text, which starts at (10, 20), so it gives the background colour.
    const uint32_t Back = App.Pixel(2, 2);
    // A pixel is ink if one of its three colour bytes differs from the background by more than 40;
    // fainter edge pixels are not counted.
    auto Ink = [&](uint32_t p) {
        for (int s = 0; s < 24; s += 8) {
            if (std::abs((int)((p >> s) & 255) - (int)((Back >> s) & 255)) > 40) {
                return true;
            }
        }
        return false;
    };
    // Red is the lowest byte of a pixel. The tolerance of 12 leaves out edge pixels that are
    // blended well towards the background.
    auto Red = [](uint32_t p) {
        return std::abs((int)(p & 255) - 184) <= 12 && std::abs((int)((p >> 8) & 255) - 59) <= 12 &&
               std::abs((int)((p >> 16) & 255) - 63) <= 12;
    };
    Box All, Reds;
    std::vector<int> PerPart(5, 0);
    for (int y = 0; y < App.Height(); y++) {
        for (int x = 0; x < App.Width(); x++) {
            const uint32_t p = App.Pixel(x, y);
            if (!Ink(p)) {
                continue;
            }
            All.Add(x, y);
            if (Red(p)) {
                Reds.Add(x, y);
            }
            for (int k = 0; k < 5; k++) {
                // The ranges are half open, so a pixel on a boundary counts for one part only.
                if (x >= 10 + Starts[k] && x < 10 + Starts[k + 1]) {
                    PerPart[k]++;
                }
            }
        }
    }
    ASSERT_FALSE(All.Empty());
    EXPECT_GE(All.x0, 10);
    EXPECT_LT(All.x1, 10 + Width);
    EXPECT_GE(All.y0, 20);
    EXPECT_LT(All.y1, 20 + Height);
    ASSERT_FALSE(Reds.Empty()) << "the {C R} word is drawn in (184, 59, 63)";
    // Part 3 is the coloured word. Red to the right of its range would mean that {C} did not end
    // the colour before part 4.
    EXPECT_GE(Reds.x0, 10 + Starts[3]);
    EXPECT_LT(Reds.x1, 10 + Starts[4]);
    for (int k = 0; k < 5; k++) {
        EXPECT_GT(PerPart[k], 5) << "ink of part " << k;
    }
}

TEST(TextDrawing, RightAlignedLineStartsHalfTheSpareWidthIn) {
    pelmtest::OffscreenApp App(600, 80);
    ASSERT_TRUE(App.IsUp());
    CopyData({0});
    FreshTexts();
    InitUniTbl();
    ASSERT_NE(UniTbl, nullptr);
    int LineWidth = 10000;
    DrawMultilineText(0, 0, "IIIIIIII", 12, 0, LineWidth, 10000, 0, false);
    Painter *P = new Painter;
    P->Draw = [&] {
        // Here w is the width of the box to align in, not a limit that is out of reach.
        int w = 400;
        DrawMultilineText(20, 20, "IIIIIIII", 12, 0xFF000000u, w, 10000, 2, true);
        FlushUText();
    };
    ASSERT_GE(comms::cWidgets::AddWidget(P, 3), 0);
    App.Steps(2);
    ASSERT_TRUE(App.Shoot());
    P->Draw = nullptr;
    const uint32_t Back = App.Pixel(2, 2);
    int First = -1;
    // Goes column by column from the left and stops at the first ink. If there is none, First
    // stays -1 and fails the check against Start.
    for (int x = 0; x < App.Width() && First < 0; x++) {
        for (int y = 18; y < 40; y++) {
            if (std::abs((int)(App.Pixel(x, y) & 255) - (int)(Back & 255)) > 40) {
                First = x;
                break;
            }
        }
    }
    const int Start = 20 + (400 - LineWidth) / 2;
    EXPECT_GE(First, Start);
    EXPECT_LE(First, Start + 3) << "the glyph's own left bearing at most";
}

TEST(TextDrawing, PagesLoadUpToTheFirstMissingOne) {
    pelmtest::OffscreenApp App;
    ASSERT_TRUE(App.IsUp());
    // Page 03 is copied although 02 is not, so only the gap can keep it from loading.
    CopyData({0, 1, 3});
    FreshTexts();
    InitUniTbl();
    ASSERT_NE(UniTbl, nullptr);
    // Reads the character code of a page's first 11-byte record, low byte first: 0x34 0x12 is
    // 0x1234. A file too short for one record gives -1.
    auto FirstCode = [](int Page) {
        char Name[32];
        snprintf(Name, sizeof Name, "/Unicode/Font%02d.bf", Page);
        const std::string b = pelmtest::ReadFile(std::string(PELM_DATA_OUTPUT_DIR) + Name);
        return b.size() >= 11 ? (int)(unsigned char)b[0] | ((unsigned char)b[1] << 8) : -1;
    };
    // 0xFFFF in UniTbl marks a code without a loaded glyph.
    EXPECT_NE(UniTbl[FirstCode(1)], 0xFFFF) << "page 01 loaded";
    EXPECT_EQ(UniTbl[FirstCode(3)], 0xFFFF) << "page 03 lies after the missing 02";
    EXPECT_GT(GetUCharWidth('A'), 0);
    // A blank is as wide as the letter c.
    EXPECT_EQ(GetUCharWidth(' '), GetUCharWidth('c'));
}

TEST(TextDrawing, GeneratedPagesAreWholeRecordsAndReadableTextures) {
    int Pages = 0;
    for (int p = 0; p < 10; p++) {
        char Name[32];
        snprintf(Name, sizeof Name, "/Unicode/Font%02d", p);
        const std::string Base = std::string(PELM_DATA_OUTPUT_DIR) + Name;
        // Stops at the first gap, as the loader does, so pages after a gap do not count towards
        // the minimum below.
        if (!fs::exists(Base + ".bf")) {
            break;
        }
        Pages++;
        EXPECT_EQ(fs::file_size(Base + ".bf") % 11, 0u) << Base;
        bool Ok = false;
        // Needs the ImageMagick command identify on the machine; without it Ok stays false and the
        // test fails.
        const std::string Out = pelmtest::CommandOutput("identify " + Base + ".dds", &Ok);
        EXPECT_TRUE(Ok) << "identify reads " << Base << ".dds";
        EXPECT_NE(Out.find("1024x1024"), std::string::npos) << Out;
    }
    EXPECT_GE(Pages, 4) << "Latin, CJK and Hangul need several pages";
}

} // namespace
