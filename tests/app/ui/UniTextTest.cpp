// Character decoding in every encoding, against Python's codecs where it has them, and the
// glyph table's widths.
#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"

#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Every two-byte pair that Python decodes to one BMP character: lead * 256 + trail -> code.
std::map<int, int> PythonPairs(const char *Codec) {
    // Tries each lead byte 0x80 to 0xFF with each trail byte 1 to 0xFF; a zero trail is left out
    // because it ends a C string. A pair that decodes to two one-byte characters is dropped by
    // len(s) == 1. For GBK's 0xD6 0xD0 the line printed is "54992 20013", the second number being
    // 0x4E2D.
    const std::string Script = std::string("import sys\n"
                                           "for a in range(0x80, 0x100):\n"
                                           "  for b in range(1, 0x100):\n"
                                           "    try: s = bytes((a, b)).decode('") +
                               Codec +
                               "')\n"
                               "    except Exception: continue\n"
                               "    if len(s) == 1 and ord(s) < 0x10000: print(a * 256 + b, ord(s))\n";
    const std::string Path = "pairs.py";
    pelmtest::WriteFile(Path, Script);
    bool Ok = false;
    const std::string Out = pelmtest::CommandOutput("python3 " + Path, &Ok);
    std::map<int, int> Pairs;
    std::istringstream In(Out);
    int k, c;
    // Reading stops at the first thing that is not a number, so empty output leaves the map empty,
    // which the caller asserts against.
    while (In >> k >> c) {
        Pairs[k] = c;
    }
    return Pairs;
}

TEST(UniText, TwoByteTablesAgreeWithPython) {
    struct Row {
        int Encoding;
        const char *Codec;
        // Pairs for which both sides give a character, the variants included: for Shift_JIS, 10890
        // equal ones and 6 that differ.
        int Agree;
        std::vector<int> Variants; // pairs the two libraries map to different code points
    } Rows[] = {
        {1, "gbk", 21791, {}},
        {3, "shift_jisx0213", 10896, {0x815C, 0x815F, 0x81B0, 0x81D4, 0x81D5, 0xFC5A}},
        {7, "cp949", 17048, {}},
    };
    for (const Row &r : Rows) {
        const std::map<int, int> Py = PythonPairs(r.Codec);
        ASSERT_FALSE(Py.empty()) << "python3 is needed for " << r.Codec;
        int Agree = 0;
        std::vector<int> Differ;
        for (const auto &p : Py) {
            const int Ours = TwoByteChar(r.Encoding, (unsigned char)(p.first >> 8), (unsigned char)p.first);
            if (Ours == p.second) {
                Agree++;
            } else if (Ours != 0) {
                // Pairs our table lacks come back as 0 and count on neither side, so losing one
                // lowers the total checked below. The map is ordered by pair, which puts Differ in
                // the ascending order of Variants.
                Differ.push_back(p.first);
            }
        }
        EXPECT_EQ(Agree + (int)r.Variants.size(), r.Agree) << r.Codec << ": pairs both give one character";
        EXPECT_EQ(Differ, r.Variants) << r.Codec;
        // Through the decoder: the pair gives its character and two bytes.
        const int Key = Py.begin()->first;
        const char Pair[3] = {(char)(Key >> 8), (char)Key, 0};
        int L = 0;
        // Python's lowest pair may be one the table lacks; then there is no two-byte character to
        // expect.
        if (TwoByteChar(r.Encoding, (unsigned char)Pair[0], (unsigned char)Pair[1]) != 0) {
            EXPECT_EQ(DecodeChar(r.Encoding, Pair, L), Py.begin()->second);
            EXPECT_EQ(L, 2);
        }
    }
}

TEST(UniText, SingleByteCodePagesAgreeWithPython) {
    bool Ok = false;
    const std::string Out = pelmtest::CommandOutput(
        "python3 -c \"import sys\n"
        "for c in ('iso8859_2', 'cp1250'):\n"
        "  print(' '.join(str(ord(bytes((b,)).decode(c, 'replace'))) for b in range(0x80, 0x100)))\"",
        &Ok);
    ASSERT_TRUE(Ok);
    std::istringstream In(Out);
    // In the order of the script's two output lines: iso8859_2 is 5 and cp1250 is 6.
    const int Encodings[] = {5, 6};
    for (int e : Encodings) {
        for (int b = 0x80; b < 0x100; b++) {
            int Py = 0;
            // One number is taken for every byte, also where it goes unused, to keep the stream in
            // step with b.
            In >> Py;
            const char s[2] = {(char)b, 0};
            int L = 0;
            const int Ours = DecodeChar(e, s, L);
            // This case comes first because cp1250 has U+2026 for 0x85, which the decoder does not
            // give.
            if (b == 0x85) {
                EXPECT_EQ(Ours, 0x85) << "the ellipsis byte is always itself";
            } else if (Py == 0xFFFD || (e == 5 && b < 0xA0)) {
                EXPECT_EQ(Ours, b) << "undefined bytes keep their value: " << b;
            } else {
                EXPECT_EQ(Ours, Py) << "encoding " << e << " byte " << b;
            }
            EXPECT_EQ(L, 1);
        }
    }
}

// A sequence that cannot be decoded yields its first byte and length 1, so a caller can move on by
// one byte and try the next. For E4 B8 AD the parts are 0x4000, 0xE00 and 0x2D, together 0x4E2D.
// An empty text reports code 0 but still length 1, so the end shows in the code and not in the
// length.
TEST(UniText, DecodingCases) {
    struct Row {
        int Encoding;
        const char *Text;
        int Code, Length;
        const char *Why;
    } Rows[] = {
        {2, "\xD0\x96", 0x416, 2, "two-byte UTF-8"},
        {2, "\xC0\x80", 0xC0, 1, "overlong"},
        {2, "\x96", 0x96, 1, "a lone continuation byte"},
        {2, "\xE4\xB8\xAD", 0x4E2D, 3, "three bytes"},
        {2, "\xF0\x9F\x98\x80", 0x1F600, 4, "four bytes"},
        {2, "\xF4\x90\x80\x80", 0xF4, 1, "above U+10FFFF"},
        {2, "\xE4\xB8", 0xE4, 1, "cut short"},
        {4, "\xE0", 0x430, 1, "RUS lower a"},
        {4, "\xA8", 0x401, 1, "RUS Yo"},
        {4, "\xB8", 0x451, 1, "RUS yo"},
        {4, "\x41", 0x41, 1, "RUS ASCII"},
        {1, "\x85\xB0", 0x85, 1, "0x85 is always the ellipsis"},
        {1, "AB", 0x41, 1, "ASCII in GB2312"},
        {1, "\xD6\xD0", 0x4E2D, 2, "GB2312"},
        {3, "\x82\xA0", 0x3042, 2, "Shift_JIS hiragana a"},
        {7, "\xB0\xA1", 0xAC00, 2, "KS X 1001 Hangul"},
        {7, "\x81\x41", 0xAC02, 2, "Unified Hangul Code"},
        {7, "\xC9\xA1", 0xC9, 1, "a lead byte outside every range"},
        {7, "\xB0", 0xB0, 1, "a lead byte at the end"},
        {0, "\xD0\x96", 0xD0, 1, "no decoding"},
        {2, "", 0, 1, "the end"},
    };
    for (const Row &r : Rows) {
        int L = 0;
        EXPECT_EQ(DecodeChar(r.Encoding, r.Text, L), r.Code) << r.Why;
        EXPECT_EQ(L, r.Length) << r.Why;
    }
    wchar_t w = 0;
    EXPECT_EQ(gb2312(&w, "\xD6\xD0", 2), 2);
    EXPECT_EQ(w, (wchar_t)0x4E2D);
    EXPECT_EQ(Shift_JIS(&w, "A", 1), 1);
    EXPECT_EQ(w, (wchar_t)'A');
}

// Glyph records: code, x, y, w, h, advance, dx, dy.
void PutGlyph(std::vector<uint8_t> &Out, int Code, int Advance) {
    // The code is stored low byte first: 0x416 becomes 0x16, 0x04. Width and height are fixed at 5
    // and 9, so a measured text width can be traced to the advance byte alone.
    const uint8_t r[11] = {(uint8_t)Code, (uint8_t)(Code >> 8), 0, 0, 0, 0, 5, 9, (uint8_t)Advance, 0, 0};
    Out.insert(Out.end(), r, r + 11);
}

// The glyph pages and EnableUnicode are global, so both are cleared afterwards for the tests that
// follow.
class GlyphTable : public ::testing::Test {
protected:
    // A program started earlier in the process leaves its pages loaded.
    void SetUp() override { ResetGlyphPages(); }
    void TearDown() override {
        ResetGlyphPages();
        EnableUnicode = 0;
    }
};

TEST_F(GlyphTable, WidthsComeFromTheTable) {
    EXPECT_EQ(GetUCharWidth('a'), 0) << "no page loaded";
    int L = 0;
    EXPECT_EQ(ReadUTF8("\xD0\x96", L), 0xD0) << "bytes pass through before a page loads";
    std::vector<uint8_t> Page;
    PutGlyph(Page, 'c', 6);
    PutGlyph(Page, 'a', 5);
    PutGlyph(Page, 0x416, 9);
    PutGlyph(Page, 'a', 7); // a later record of the same code wins
    Page.push_back(0x41);   // a partial record is ignored
    // 45 bytes hold four records of 11 and one byte over.
    ASSERT_TRUE(AddGlyphPage(Page.data(), Page.size(), 3, 64, 64));
    EXPECT_EQ(GetUCharWidth('a'), 7);
    EXPECT_EQ(GetUCharWidth(' '), 6) << "the blank measures as 'c'";
    EXPECT_EQ(GetUCharWidth('z'), 0);
    // 2 is the number EncodingFromName gives for UTF8, so D0 96 measures as one character of width
    // 9.
    EnableUnicode = 2;
    EXPECT_EQ(GetUStrWidth("a\xD0\x96 "), 7 + 9 + 6);
    EXPECT_EQ(GetCodeWidth(0x1F600), 0) << "no glyph above U+FFFF";
    EXPECT_EQ(GetUStrWidth("\xF0\x9F\x98\x80"), 0) << "not the glyph of its low 16 bits";
    std::string Long(10001, 'a');
    EXPECT_EQ(GetUStrWidth(Long.c_str()), 10000 * 7) << "at most 10000 bytes";
    // The lead byte is the 10000th and last within the limit, its trail byte the first beyond it.
    // The character is still measured whole, giving 69993 + 9 = 70002.
    Long[9999] = '\xD0';
    Long[10000] = '\x96';
    EXPECT_EQ(GetUStrWidth(Long.c_str()), 9999 * 7 + 9) << "to the end of the character crossing the limit";
}

// The layout reads the widths of the bytes below 0x80 from a kept table; it must follow every
// change of the pages, and a table already handed out must not change under its reader.
TEST_F(GlyphTable, KeptAsciiWidthsFollowThePages) {
    // A null argument stands for the outermost reader, for whom the kept table may be renewed. A
    // nested reader passes space of its own, since renewing would change the table the outer one
    // is still using.
    const int *Empty = AsciiGlyphWidths(nullptr);
    EXPECT_EQ(Empty[int('a')], 0) << "no page loaded";
    std::vector<uint8_t> Page;
    PutGlyph(Page, 'a', 5);
    ASSERT_TRUE(AddGlyphPage(Page.data(), Page.size(), 3, 64, 64));
    EXPECT_EQ(Empty[int('a')], 0) << "loading a page leaves a handed-out table as it was";
    int Scratch[128];
    const int *Nested = AsciiGlyphWidths(Scratch);
    EXPECT_EQ(Nested, Scratch) << "a stale kept table is not renewed for a nested reader";
    EXPECT_EQ(Nested[int('a')], 5);
    EXPECT_EQ(Empty[int('a')], 0);
    // From here on the old pointer is not read any more: the renewal may reuse its memory.
    EXPECT_EQ(AsciiGlyphWidths(nullptr)[int('a')], 5) << "renewed for the outermost reader";
    EXPECT_EQ(AsciiGlyphWidths(Scratch), AsciiGlyphWidths(nullptr)) << "a current table is shared";
    Page.clear();
    PutGlyph(Page, 'a', 8);
    PutGlyph(Page, 'c', 6);
    ASSERT_TRUE(AddGlyphPage(Page.data(), Page.size(), 4, 64, 64));
    EXPECT_EQ(AsciiGlyphWidths(nullptr)[int('a')], 8) << "a later page wins";
    EXPECT_EQ(AsciiGlyphWidths(nullptr)[int(' ')], 6) << "the blank measures as 'c'";
    ResetGlyphPages();
    EXPECT_EQ(AsciiGlyphWidths(nullptr)[int('a')], 0) << "reset drops the widths";
}

TEST_F(GlyphTable, EncodingNamesAreExact) {
    // Case and trailing blanks count, and an unknown name gives 0, which means no decoding.
    struct Row {
        const char *Name;
        int Encoding;
    } Rows[] = {{"GB2312", 1}, {"UTF8", 2}, {"Shift_JIS", 3}, {"RUS", 4}, {"POLISH", 5}, {"Win1250", 6},
                {"CP949", 7}, {"utf8", 0}, {"UTF8 ", 0}, {"", 0}};
    for (const Row &r : Rows) {
        EXPECT_EQ(EncodingFromName(r.Name, true), r.Encoding) << r.Name;
    }
    EXPECT_EQ(EncodingFromName("Win1250", false), 0) << "the glyph list does not know it";
}

} // namespace
