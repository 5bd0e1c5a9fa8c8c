// The text rasteriser and the font state: image sizes, premultiplied white ink, the top edge,
// letters outside ASCII, and the picture as another program reads it.
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/main/cMacFont.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <string>

using namespace comms;

namespace {

struct Drawn {
    cImage Image;
    // Minus one is no possible measurement, so it shows whether the drawing call wrote the sizes
    // at all.
    int W = -1, H = -1;
};

Drawn Draw(const char *Text) {
    Drawn d;
    cMain_DrawText(Text, &d.Image, &d.W, &d.H);
    return d;
}

// Pixels with ink in row y (0 is the bottom row).
int InkInRow(const cImage &Image, int y) {
    int n = 0;
    for (int x = 0; x < Image.Width; x++) {
        // Four bytes per pixel with alpha last, so + 3 picks the alpha. The comparison adds 1 for
        // each pixel that is not fully clear.
        n += Image.Pixels[((size_t)y * Image.Width + x) * 4 + 3] != 0;
    }
    return n;
}

class MacFont : public ::testing::Test {
protected:
    // Size and style are global and other tests change them, so each test starts from 72 and the
    // plain style.
    void SetUp() override {
        cMacMain_FontInit();
        cMain_SetTextSize(72);
        cMacMain_FontStyle = 0;
    }
};

} // namespace

TEST(MacFontSide, PowersOfTwoWithinLimits) {
    const struct {
        int N, Side;
        const char *Why;
    } Rows[] = {
        {0, 32, "nothing measured still gives the smallest side"},
        {32, 32, "exact"},
        {33, 64, "rounds up"},
        {300, 512, "a text 300 wide"},
        {40, 64, "and 40 high"},
        {4096, 4096, "the largest side"},
        {100000, 4096, "longer texts are cut"},
    };
    for (const auto &r : Rows) {
        // The side is the next power of two, held between 32 and 4096: 33 gives 64, while 100000
        // stops at 4096.
        EXPECT_EQ(cMacFont_ImageSide(r.N), r.Side) << r.Why;
    }
}

TEST_F(MacFont, EmptyTextGivesASmallClearImage) {
    const Drawn d = Draw("");
    ASSERT_EQ(d.Image.Width, 32);
    ASSERT_EQ(d.Image.Height, 32);
    EXPECT_EQ(d.Image.Format, cFormat::Rgba8);
    // The measured size is 0 although the image has its smallest side of 32: the outputs describe
    // the text, not the image around it.
    EXPECT_EQ(d.W, 0);
    EXPECT_EQ(d.H, 0);
    for (int y = 0; y < 32; y++) {
        EXPECT_EQ(InkInRow(d.Image, y), 0);
    }
}

TEST_F(MacFont, WhitePremultipliedInkTouchingTheTop) {
    ASSERT_FALSE(cMain_GetFontName().IsEmpty()) << "fontconfig knows no font";
    const Drawn d = Draw("Sculpt");
    ASSERT_GT(d.W, 100);
    ASSERT_GT(d.H, 40);
    EXPECT_EQ(d.Image.Width, cMacFont_ImageSide(d.W));
    EXPECT_EQ(d.Image.Height, cMacFont_ImageSide(d.H));
    int Ink = 0;
    for (int i = 0; i < d.Image.Width * d.Image.Height; i++) {
        const unsigned char *p = d.Image.Pixels + (size_t)i * 4;
        // In white ink with premultiplied alpha the colour equals the coverage, so a half covered
        // edge pixel is 128, 128, 128, 128 and not 255, 255, 255, 128.
        ASSERT_TRUE(p[0] == p[3] && p[1] == p[3] && p[2] == p[3]) << "pixel " << i;
        Ink += p[3] != 0;
    }
    EXPECT_GT(Ink, 500);
    // The ink spans exactly the measured height from the top row down.
    const int TopRow = d.Image.Height - 1;
    EXPECT_GT(InkInRow(d.Image, TopRow), 0);
    EXPECT_GT(InkInRow(d.Image, TopRow - (d.H - 1)), 0);
    for (int y = 0; y < TopRow - (d.H - 1); y++) {
        EXPECT_EQ(InkInRow(d.Image, y), 0) << "row " << y << " is below the ink";
    }
}

TEST_F(MacFont, LettersOutsideAsciiAreDrawn) {
    // The dots of the u with diaeresis rise above the plain u; a stray byte is skipped.
    const Drawn u = Draw("u"), uml = Draw("\xC3\xBC"), Word = Draw("Gr\xC3\xBC\xC3\x9F" "e");
    EXPECT_GT(uml.H, u.H);
    EXPECT_GT(Word.W, Draw("Gre").W + u.W);
    // The byte 0xFF never occurs in valid UTF-8.
    const Drawn Stray = Draw("u\xFF");
    EXPECT_EQ(Stray.W, u.W);
    EXPECT_EQ(Stray.H, u.H);
}

TEST_F(MacFont, SizeAndChangeQueries) {
    EXPECT_FALSE(cMain_GetFontChanged()) << "nothing changed since the font was set";
    const int Big = Draw("H").H;
    cMain_SetTextSize(36);
    EXPECT_EQ(cMain_GetTextSize(), 36);
    EXPECT_TRUE(cMain_GetFontChanged());
    EXPECT_FALSE(cMain_GetFontChanged()) << "reported once";
    // Half the text size should give half the height. Both heights are whole pixels, so twice the
    // smaller one may be off by a few.
    EXPECT_NEAR(Draw("H").H * 2, Big, 3);
    // A size of 0 is raised to 1.
    cMain_SetTextSize(0);
    EXPECT_EQ(cMain_GetTextSize(), 1);
    // The panel's event takes only the values it carries.
    EXPECT_TRUE(cMacMain_FontHandler(false, 0, true, cMacFont_Bold, false, 0));
    EXPECT_EQ(cMacMain_FontStyle, cMacFont_Bold);
    EXPECT_EQ(cMain_GetTextSize(), 1);
    EXPECT_TRUE(cMain_GetFontChanged());
    const int16_t Old = cMacMain_FontFamily;
    // The largest value of the 16-bit family number.
    cMacMain_FontFamily = 0x7FFF;
    EXPECT_TRUE(cMain_GetFontName().IsEmpty()) << "a family outside the list has no name";
    cMain_SetTextSize(72);
    const Drawn None = Draw("H");
    EXPECT_EQ(None.Image.Width, 32);
    EXPECT_EQ(None.W, -1) << "no font: the outs stay as they were";
    // The family is global, so the valid one is put back for the tests that follow.
    cMacMain_FontFamily = Old;
}

TEST_F(MacFont, SavedPictureIsUpright) {
    RegisterImageCodecs();
    pelmtest::TempDir Dir;
    const std::string Path = Dir.Path() + "/text.png";
    const Drawn d = Draw("T");
    ASSERT_TRUE(SaveImage(Path.c_str(), d.Image));
    EXPECT_EQ(pelmtest::CommandOutput("identify -format '%w %h' '" + Path + "'"),
              std::to_string(d.Image.Width) + " " + std::to_string(d.Image.Height));
    // The bar of the T is the picture's top row; the stem alone reaches lower.
    const std::string Crop = "convert '" + Path + "' -alpha extract -crop " + std::to_string(d.Image.Width) + "x1+0+";
    // The leading "0" keeps stod from throwing when the command prints nothing, and it does not
    // change a number: "00.31" is still 0.31.
    const double TopRow = std::stod("0" + pelmtest::CommandOutput(Crop + "0 -format '%[fx:mean]' info:"));
    // Counted from the top, d.H - 1 is the last row with ink, so this one lies just above it,
    // where only the stem is left.
    const double StemRow = std::stod("0" + pelmtest::CommandOutput(Crop + std::to_string(d.H - 2) + " -format '%[fx:mean]' info:"));
    // The mean of a row grows with its covered width, and the bar is much wider than the stem. In
    // an upside-down picture the top row would not hold the bar.
    EXPECT_GT(TopRow, 2 * StemRow);
    EXPECT_GT(StemRow, 0.0);
}
