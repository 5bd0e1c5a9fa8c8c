// Multiline layout measured on a synthetic glyph page: every printable ASCII character 6
// pixels wide but '~' 30, the ellipsis (0x85) 9, and two non-ASCII letters.
#include "app/ui/MultilineText.h"
#include "app/ui/UiHooks.h"
#include "app/ui/UniText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int Font = 16; // line height 16, line gap 2

class Multiline : public ::testing::Test {
protected:
    void SetUp() override {
        // The ellipsis' width comes through the render-system adapter.
        AppUi_InstallHooks();
        std::vector<uint8_t> Page;
        auto Put = [&](int Code, int Advance) {
            const uint8_t r[11] = {(uint8_t)Code, (uint8_t)(Code >> 8), 0, 0, 0, 0, 5, 9, (uint8_t)Advance, 0, 0};
            Page.insert(Page.end(), r, r + 11);
        };
        for (int c = 33; c < 126; c++) {
            Put(c, 6);
        }
        Put('~', 30);
        Put(0x85, 9);
        Put(0x416, 8);
        Put(0x4E2D, 12);
        ASSERT_TRUE(AddGlyphPage(Page.data(), Page.size(), 7, 64, 64));
        EnableUnicode = 0;
    }
    void TearDown() override {
        ResetGlyphPages();
        EnableUnicode = 0;
    }
    // Height, and the used width in Width.
    static int Measure(const char *Text, int &Width, int Align = 0) {
        return DrawMultilineText(0, 0, Text, Font, 0xFFFFFFFFu, Width, 10000, (unsigned char)Align, false);
    }
};

TEST_F(Multiline, LayoutCases) {
    struct Row {
        const char *Text;
        int Encoding, Wrap, Align;
        int Width, Height;
        const char *Why;
    } Rows[] = {
        {"abc", 0, 1000, 0, 18, 16, "one line: the font's line height, no gap"},
        {"", 0, 1000, 0, 0, 0, "nothing"},
        {"ab\ncd", 0, 1000, 0, 12, 34, "two lines: heights plus one gap"},
        {"ab\r\ncd", 0, 1000, 0, 12, 34, "CR LF is one break"},
        {"ab{dy10}cd", 0, 1000, 0, 12, 44, "dy ends the line and adds its space"},
        {"a{C R}b{C}c", 0, 1000, 0, 18, 16, "colour commands take no room"},
        {"\"a{C R}\"", 0, 1000, 0, 48, 16, "after an odd number of quotes a brace is text"},
        {"a{unknown}b", 0, 1000, 0, 12, 16, "unknown commands are ignored"},
        {"HelloWorld", 0, 48, 0, 30, 34, "CamelCase breaks before the capital with single bytes"},
        {"HelloWorld", 2, 48, 0, 42, 34, "UTF-8 breaks only at blanks: the last fitting letter moves too"},
        {"ab ab ab\nx", 0, 58, 0, 53, 34, "5 spare pixels per blank: justified"},
        {"ab ab ab\nx", 0, 60, 0, 48, 34, "6 spare pixels per blank: not justified"},
        {"ab ab ab\nx{R 0 c}y{C}", 0, 58, 0, 48, 34, "a link in the text turns justification off"},
        {"ab ab ab", 0, 58, 0, 48, 16, "a single line is never justified"},
        {"abc", 0, 400, 2, 400, 16, "right alignment reports the wrap width"},
        {"abc", 0, 4000, 1, 18, 16, "not for a wrap width of 2000 or more"},
        {"a{ico3}b", 0, 1000, 0, 28, 16, "an icon takes 16 pixels"},
        {"a{img nothing.tga}b", 0, 1000, 0, 12, 16, "a missing picture takes no room"},
        {"a{tex 20 10 -1}b", 0, 1000, 0, 12, 16, "texture -1 draws nothing"},
        {" ab", 0, 1000, 0, 12, 16, "one leading blank is skipped"},
        {"\xD0\x96\xE4\xB8\xAD", 2, 1000, 0, 20, 16, "decoded glyphs"},
    };
    for (const Row &r : Rows) {
        EnableUnicode = r.Encoding;
        int w = r.Wrap;
        const int h = Measure(r.Text, w, r.Align);
        EXPECT_EQ(w, r.Width) << r.Why << ": " << r.Text;
        EXPECT_EQ(h, r.Height) << r.Why << ": " << r.Text;
    }
}

TEST_F(Multiline, WrappingKeepsEveryCharacterAndStopsAt2500Lines) {
    int w = 36;
    EXPECT_EQ(Measure("one two three four five", w), 5 * 16 + 4 * 2) << "one / two / three / four / five";
    EXPECT_EQ(w, 30);
    w = 30;
    EXPECT_EQ(Measure("three four", w), 3 * 16 + 2 * 2)
        << "a blank that does not fit is no break yet: thre / e / four";
    w = 5;
    EXPECT_EQ(Measure("abc", w), 0) << "nothing fits: every line ends empty until 2500 lines";
}

TEST_F(Multiline, NullTextOrFontGivesNothing) {
    int w = 100;
    EXPECT_EQ(DrawMultilineText(0, 0, nullptr, Font, 0, w, 10000, 0, true), 0);
    EXPECT_EQ(DrawMultilineText(0, 0, "abc", 0, 0, w, 10000, 0, true), 0);
}

TEST_F(Multiline, FrameBoxesReachDownward) {
    int w = 1000;
    EXPECT_EQ(Measure("{lframe abc}x", w), 16 + 8) << "a box is its text's height plus 8";
    w = 200;
    const int h = Measure("{Rframe abc}x", w);
    EXPECT_EQ(h, 1000000) << "a box reaching to the end";
    EXPECT_EQ(w, 200) << "a right box reports the wrap width";
}

TEST_F(Multiline, ShortenedLines) {
    struct Row {
        const char *Source;
        int Size, Width;
        const char *Front, *Back;
        const char *Why;
    } Rows[] = {
        {"abcdefgh", 64, 48, "abcdefgh", "abcdefgh", "fits"},
        {"abcdefgh", 64, 30, "abc\x85", "...gh", "cut at the ellipsis' room"},
        {"abcdefgh", 64, -1, "abcdefgh", "abcdefgh", "a negative width cuts nothing"},
        {"abc", 64, 1, "abc", "abc", "three bytes are never cut"},
        {"abcdefgh", 9, 1000, "abcd", "abcd", "at most size - 5 bytes are copied"},
        {"abcdefgh", 64, 42, "abcde\x85", "...efgh", ""},
        {"~abcdefg", 64, 60, "~abc\x85", "...cdefg", "up to three bytes removed: dots over them"},
    };
    for (const Row &r : Rows) {
        char Out[64];
        LimitString(r.Source, Out, r.Size, r.Width);
        EXPECT_STREQ(Out, r.Front) << r.Why;
        LimitStringBack(r.Source, Out, r.Size, r.Width);
        EXPECT_STREQ(Out, r.Back) << r.Why;
    }
    char Out[8];
    EXPECT_EQ(LimitStringBack("abcdefghij", Out, 3, 10), 0) << "no room: empty";
    EXPECT_STREQ(Out, "");
}

TEST_F(Multiline, AlignedHelpers) {
    EXPECT_EQ(DrawBottomAlignedText(0, 100, "ab\ncd", 1000, Font, 0, 0, false), 100 - 34);
    EXPECT_EQ(DrawCenetrAlignedText(0, 0, "abc", 1000, Font, 0), 18);
}

} // namespace
