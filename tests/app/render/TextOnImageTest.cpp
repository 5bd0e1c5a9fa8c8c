// Captions on application images (placement, clipping, the darkening box, the outline) and
// the grey and colour dumps as files another program reads.
#include "app/render/RgbaImage.h"
#include "app/render/TextOnImage.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/main/cMacFont.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace comms;

namespace {

// These tests draw captions into a 96 by 48 image and check single pixels, then dump grey and
// colour buffers to files and read them back with ImageMagick. The caption tests share this
// fixture: SetUp readies the font, the codecs and the image, Measure renders the same text on its
// own, and its size and coverage tell which pixels of the image should have changed. Measure must
// therefore run, with the size passed to the drawing call, before those numbers are used. The dump
// tests compare decoded pixels or picture sizes, so they test the file as another reader sees it.
class Captions : public ::testing::Test {
protected:
    void SetUp() override {
        cMacMain_FontInit();
        // The style is a global, so a value left by an earlier test would change the glyph widths
        // measured here.
        cMacMain_FontStyle = 0;
        RegisterImageCodecs();
        // A fatal failure in SetUp keeps the test body from running, so the tests may take the
        // pixel pointer for granted.
        ASSERT_TRUE(CreateRgbaImage(m_Image, W, H));
    }
    void Fill(uint32_t c) {
        for (int i = 0; i < W * H; i++) {
            Px()[i] = c;
        }
    }
    uint32_t *Px() { return reinterpret_cast<uint32_t *>(m_Image.GetPixels(0)); }
    uint32_t At(int x, int y) { return Px()[y * W + x]; }
    // The text's measured size and its coverage at text row d, column k (row 0 at the top).
    void Measure(const char *Text, int Size) {
        // The text size is global state: it is put back after measuring, so that a caption drawn
        // later gets its size from its own argument and not from here.
        const int Old = cMain_GetTextSize();
        cMain_SetTextSize(Size);
        cMain_DrawText(Text, &m_Glyphs, &m_tw, &m_th);
        cMain_SetTextSize(Old);
    }
    int Coverage(int k, int d) const {
        // Points outside the text count as blank. Callers can thus ask for the neighbours of an
        // edge pixel, such as column -1, without a check of their own.
        if (k < 0 || d < 0 || k >= m_tw || d >= m_th) {
            return 0;
        }
        // Glyph rows are stored from the bottom up, so text row 0 is the last stored row. In a
        // glyph image 32 high, d = 0 reads row 31. The stride is the image's width, not m_tw, and
        // the factor 4 steps over whole pixels to their first byte.
        return m_Glyphs.Pixels[((size_t)(m_Glyphs.Height - 1 - d) * m_Glyphs.Width + k) * 4];
    }
    static constexpr int W = 96, H = 48;
    cImage m_Image, m_Glyphs;
    int m_tw = 0, m_th = 0;
};

} // namespace

TEST_F(Captions, AlignedRectangleAndClipping) {
    // The expected corners below are computed from this measured size, so the table holds for
    // whatever font is loaded. Centring halves with integer division: a text 25 wide starts at 48
    // - 12 = 36.
    Measure("Hg", 20);
    ASSERT_GT(m_tw, 4);
    ASSERT_GT(m_th, 4);
    struct Row {
        const char *Why;
        int x, y, AlignX, AlignY;
        int x0, y0; // expected top-left of the text rectangle
    } Rows[] = {
        {"left top", 3, 4, 0, 0, 3, 4},
        {"centre middle", W / 2, H / 2, 1, 1, W / 2 - m_tw / 2, H / 2 - m_th / 2},
        {"right bottom at the size ends at the edges", W, H, 2, 2, W - m_tw, H - m_th},
        {"past the top-left corner is cut", -7, -5, 0, 0, -7, -5},
        {"past the bottom-right corner is cut", W - 3, H - 2, 0, 0, W - 3, H - 2},
        {"wholly outside", W + 50, 0, 0, 0, W + 50, 0},
    };
    for (const Row &r : Rows) {
        // The fill has alpha 0 while a touched pixel ends with alpha 255, so a change shows even
        // where the colour itself would come out the same.
        Fill(0x00C0C0C0u);
        TypeTextOnImage(m_Image, r.x, r.y, "Hg", r.AlignX, r.AlignY, 20, true);
        // With the box every pixel of the rectangle changes; nothing beyond its outline does.
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                const bool Inside = x >= r.x0 && x < r.x0 + m_tw && y >= r.y0 && y < r.y0 + m_th;
                // Near is the rectangle grown by one pixel on each side, which is how far the
                // outline may reach. Pixels in that ring are checked neither way, since whether
                // they change depends on the letter shapes.
                const bool Near = x >= r.x0 - 1 && x <= r.x0 + m_tw && y >= r.y0 - 1 && y <= r.y0 + m_th;
                if (Inside) {
                    ASSERT_NE(At(x, y), 0x00C0C0C0u) << r.Why << " at " << x << "," << y;
                    ASSERT_EQ(At(x, y) >> 24, 255u) << r.Why;
                } else if (!Near) {
                    ASSERT_EQ(At(x, y), 0x00C0C0C0u) << r.Why << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(Captions, BoxDarkensWhereTheTextIsFaint) {
    Measure("H", 24);
    // A pixel of the rectangle with no ink on it or beside it.
    int kx = -1, dy = -1;
    for (int d = 0; d < m_th && kx < 0; d++) {
        for (int k = 0; k < m_tw; k++) {
            // The four neighbours must be blank too, because the outline of ink next to the pixel
            // would darken it and spoil the exact colours expected below.
            if (Coverage(k, d) + Coverage(k - 1, d) + Coverage(k + 1, d) + Coverage(k, d - 1) + Coverage(k, d + 1) ==
                0) {
                kx = k, dy = d;
                break;
            }
        }
    }
    ASSERT_GE(kx, 0) << "the letter leaves a blank pixel in its rectangle";
    struct Row {
        const char *Why;
        bool Box;
        // For the box, 0xC8 = 200 becomes 150 = 0x96, 100 becomes 75 = 0x4B, and 50 becomes 37.5,
        // rounded up to 38 = 0x26.
        uint32_t Expected;
    } Rows[] = {
        {"without the box the colour stays, alpha becomes opaque", false, 0xFFC86432u},
        {"with the box 75 % of each channel, rounded", true, 0xFF964B26u},
    };
    for (const Row &r : Rows) {
        // Alpha starts at 0x40, so a result of 0xFF proves that the call wrote it.
        Fill(0x40C86432u);
        TypeTextOnImage(m_Image, 10, 5, "H", 0, 0, 24, r.Box);
        EXPECT_EQ(At(10 + kx, 5 + dy), r.Expected) << r.Why;
    }
}

TEST_F(Captions, ShadowBelowIsDarkest) {
    Measure("H", 24);
    Fill(0xFFFFFFFFu);
    const int x0 = 10, y0 = 8;
    TypeTextOnImage(m_Image, x0, y0, "H", 0, 0, 24, false);
    // The letter's first and last ink rows match, so the rows beside them differ by strength.
    auto Darkness = [&](int y) {
        int Sum = 0;
        for (int x = x0; x < x0 + m_tw; x++) {
            // The lowest byte is enough on a white ground: an untouched pixel adds 0 and a black
            // one 255.
            Sum += 255 - int(At(x, y) & 0xFF);
        }
        return Sum;
    };
    // Row y0 + m_th is the first one under the text rectangle and y0 - 1 the last one over it, so
    // both sums hold outline alone and no letter ink.
    const int Below = Darkness(y0 + m_th), Above = Darkness(y0 - 1);
    EXPECT_GT(Above, 0);
    EXPECT_GT(Below, 2 * Above);
}

namespace {

// The file's pixels as ImageMagick reads them: "r,g,b" per pixel, row by row from the top.
std::vector<std::string> MagickPixels(const std::string &Path) {
    bool Ok = false;
    // The text dump starts with a header line, which tail drops. The sed expression keeps the
    // first three numbers inside the parentheses, so alpha and the colour names after them never
    // reach the comparison.
    const std::string Out = pelmtest::CommandOutput(
        "convert '" + Path + "' -auto-orient -depth 8 txt:- | tail -n +2 | sed 's/^[^(]*(\\([0-9]*\\),\\([0-9]*\\),\\([0-9]*\\).*/\\1,\\2,\\3/'",
        &Ok);
    std::vector<std::string> Pixels;
    size_t Start = 0;
    while (Start < Out.size()) {
        size_t End = Out.find('\n', Start);
        // A last line without a newline still counts as a pixel, and empty lines are skipped
        // below.
        if (End == std::string::npos) {
            End = Out.size();
        }
        if (End > Start) {
            Pixels.push_back(Out.substr(Start, End - Start));
        }
        Start = End + 1;
    }
    return Pixels;
}

std::string Identify(const std::string &Path) {
    // Error output is merged in, so a file that cannot be read shows its message in the failed
    // comparison.
    return pelmtest::CommandOutput("identify -format '%w %h' '" + Path + "' 2>&1");
}

} // namespace

TEST(Dumps, GreyLevels) {
    RegisterImageCodecs();
    pelmtest::TempDir Dir;
    float Values[] = {-1, 0, 1, -2, 3, 0.5f, std::nanf(""), -0.5f};
    struct Row {
        const char *Why;
        float Scale;
        // The levels follow 128 + 127 * value * scale, cut to a whole number and clamped: 0.5
        // gives 191.5 and so 191, while at scale 2 it gives 255.
        std::vector<std::string> Expected;
    } Rows[] = {
        {"-1..1 to 1..255, clamped, not a number black",
         1,
         {"1,1,1", "128,128,128", "255,255,255", "0,0,0", "255,255,255", "191,191,191", "0,0,0", "64,64,64"}},
        {"scale 2: 0.5 reaches white",
         2,
         {"0,0,0", "128,128,128", "255,255,255", "0,0,0", "255,255,255", "255,255,255", "0,0,0", "1,1,1"}},
    };
    for (const Row &r : Rows) {
        const std::string Path = Dir.File("grey.png");
        ASSERT_TRUE(r.Scale == 1 ? SaveGreyFloatsTo(Path.c_str(), Values, 4, 2)
                                 : SaveGreyFloatsToEx(Path.c_str(), Values, 4, 2, r.Scale));
        EXPECT_EQ(MagickPixels(Path), r.Expected) << r.Why;
    }
}

TEST(Dumps, ColoursKeepTheirChannels) {
    RegisterImageCodecs();
    pelmtest::TempDir Dir;
    // Colours are 0xAARRGGBB. The last one has three different channels, so a swap of red and blue
    // would turn 16,32,48 into 48,32,16.
    unsigned int Colors[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF102030u};
    const std::string Path = Dir.File("colours.png");
    ASSERT_TRUE(SaveBufferTo(Path.c_str(), Colors, 2, 2));
    EXPECT_EQ(MagickPixels(Path), (std::vector<std::string>{"255,0,0", "0,255,0", "0,0,255", "16,32,48"}));
}

TEST(Dumps, BadInputWritesNothing) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("bad.png");
    // One value stands behind each pointer, so the sizes have to be refused before any pixel is
    // read.
    float f = 0;
    unsigned int c = 0;
    struct Row {
        const char *Why;
        // The saves run while the table is being built; the loop merely reports their results.
        bool Saved;
    } Rows[] = {
        {"no values", SaveGreyFloatsTo(Path.c_str(), nullptr, 2, 2)},
        {"zero width", SaveGreyFloatsTo(Path.c_str(), &f, 0, 1)},
        {"negative height", SaveBufferTo(Path.c_str(), &c, 1, -1)},
        {"size beyond any picture", SaveBufferTo(Path.c_str(), &c, 1 << 20, 1 << 20)},
    };
    for (const Row &r : Rows) {
        EXPECT_FALSE(r.Saved) << r.Why;
    }
    EXPECT_FALSE(pelmtest::ReadFile(Path).size() > 0);
}

TEST_F(Captions, FilesReadByAnotherProgramUpright) {
    pelmtest::TempDir Dir;
    // Width and height differ, so exchanged sizes would be reported as "4 6".
    float Grey[6 * 4] = {};
    unsigned int Colors[6 * 4] = {};
    for (const char *Ext : {"png", "tga", "bmp"}) {
        const std::string g = Dir.File(std::string("grey.") + Ext), c = Dir.File(std::string("colour.") + Ext);
        ASSERT_TRUE(SaveGreyFloatsTo(g.c_str(), Grey, 6, 4)) << Ext;
        ASSERT_TRUE(SaveBufferTo(c.c_str(), Colors, 6, 4)) << Ext;
        EXPECT_EQ(Identify(g), "6 4") << Ext;
        EXPECT_EQ(Identify(c), "6 4") << Ext;

        // A caption near the top stays near the top of the picture (the targa is stored
        // bottom-up and says so; the reader turns it upright only when asked).
        Fill(0xFFFFFFFFu);
        Measure("Top", 20);
        TypeTextOnImage(m_Image, 4, 2, "Top", 0, 0, 20, false);
        const std::string Shot = Dir.File(std::string("caption.") + Ext);
        ASSERT_TRUE(SaveRgbaImage(m_Image, Shot.c_str())) << Ext;
        EXPECT_EQ(Identify(Shot), std::to_string(W) + " " + std::to_string(H)) << Ext;
        // Trimming removes the white margin and %Y prints how many rows were cut from the top. The
        // caption's rectangle starts at row 2 and its outline may reach row 1; an upside-down
        // picture would give a far larger offset.
        const std::string Trim = pelmtest::CommandOutput("convert '" + Shot + "' -auto-orient -trim -format '%Y' info:- 2>&1");
        EXPECT_TRUE(Trim == "+1" || Trim == "+2") << Ext << ": ink starts at " << Trim;
    }
}
