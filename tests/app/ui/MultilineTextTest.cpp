// Multiline layout measured on a synthetic glyph page: every printable ASCII character 6
// pixels wide but '~' 30, the ellipsis (0x85) 9, and two non-ASCII letters.
#include "app/ui/MultilineText.h"
#include "app/render/RenderSystem.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/WidgetRouting.h"
#include "app/ui/UiHooks.h"
#include "app/ui/UniText.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "tests/comms/render/RecordingStub.h"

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

namespace {

using PCT2 = comms::cVertex::PositionColoredTextured2;

// Keeps every backend call and the vertices of every draw from memory.
class GlyphRecorder : public RecordingStub {
public:
    std::vector<PCT2> Triangles;
    void DrawArrays(comms::cTopology::Enum t, const void *v, int Count) override {
        Log("DrawArrays memory " + std::to_string(int(t)) + " " + std::to_string(Count));
        if (t == comms::cTopology::TriangleList) {
            const auto *p = static_cast<const PCT2 *>(v);
            Triangles.insert(Triangles.end(), p, p + Count);
        }
    }
};

class MultilineDrawn : public Multiline {
protected:
    void SetUp() override {
        comms::cLog::Init();
        comms::cRender::SetInstance(&m_Stub);
        ASSERT_TRUE(comms::cRender::Init(nullptr, 0));
        m_Viewer.m_State.Viewport = comms::cRect(0, 0, 640, 480);
        comms::cRender::SetViewer(&m_Viewer);
        m_Stub.TextureSizes[7] = {64, 64};
        Multiline::SetUp();
    }
    void TearDown() override {
        FlushUText();
        Multiline::TearDown();
        comms::cRender::Free(false);
        comms::cRender::SetInstance(nullptr);
        comms::cRender::s_Viewer = nullptr;
    }
    struct Drawn {
        int Height, Width;
        std::vector<std::string> Calls;
        std::vector<PCT2> Triangles;
    };
    // One drawing call with its glyphs flushed; Fresh first renews the glyph-width table (the
    // same widths), so no layout kept from an earlier call can serve it.
    Drawn Draw(const char *Text, int x, int y, unsigned Color, int Wrap, int Align, bool Fresh) {
        if (Fresh) {
            EXPECT_TRUE(AddGlyphPage(nullptr, 0, 7, 64, 64));
        }
        FlushUText();
        m_Stub.Calls.clear();
        m_Stub.Triangles.clear();
        Drawn d;
        d.Width = Wrap;
        d.Height = DrawMultilineText(x, y, Text, Font, Color, d.Width, 10000, (unsigned char)Align, true);
        FlushUText();
        d.Calls = m_Stub.Calls;
        d.Triangles = m_Stub.Triangles;
        return d;
    }
    GlyphRecorder m_Stub;
    comms::cViewer m_Viewer;
};

void ExpectSame(const char *Why, const std::vector<PCT2> &a, const std::vector<PCT2> &b) {
    ASSERT_EQ(a.size(), b.size()) << Why;
    EXPECT_TRUE(a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(PCT2)) == 0) << Why;
}

} // namespace

// A plain label laid out again from what an earlier call kept must reach the backend exactly as
// a full layout does: the same calls, the same vertices, the same height and width.
TEST_F(MultilineDrawn, KeptPlainLayoutsDrawAsAFreshLayout) {
    struct Row {
        const char *Text;
        int Encoding, Wrap, Align;
    } Rows[] = {
        {"Ok", 0, 10000, 0},
        {"", 0, 10000, 0},
        {"ab\ncd", 0, 1000, 0},
        {"ab\r\ncd", 0, 1000, 0},
        {" ab", 0, 1000, 0},
        {"a\tb\"c", 0, 1000, 0},
        {"ab ab ab\nx", 0, 58, 0},
        {"one two three four five", 0, 36, 0},
        {"abc", 0, 400, 1},
        {"abc", 0, 400, 2},
        {"HelloWorld", 0, 48, 0},
        {"HelloWorld", 2, 48, 0},
        {"abc", 0, 5, 0},
        {"12345678901234567890123456789012345678901234567", 0, 100, 0},
        {"123456789012345678901234567890123456789012345678", 0, 100, 0},
        {"\xD0\x96x", 2, 1000, 0},
        {"a{C R}b", 0, 1000, 0},
        // Every encoding reads the bytes below 0x80 as themselves, control bytes included.
        {"Ok\x01~\x7f", 1, 1000, 0},
        {"Ok \\~|", 3, 1000, 0},
        {"Ok\ta", 4, 1000, 0},
        {"Ok@[", 5, 1000, 0},
        {"Ok\x1f", 6, 1000, 0},
        {"O\\k", 7, 1000, 0},
        {"Ok", 9, 1000, 0},
    };
    ActiveRefCom[0] = 0;
    Draw("x", 0, 20, 0xFFFFFFFFu, 1000, 0, true); // the text shader is looked up once per backend start
    for (const Row &r : Rows) {
        EnableUnicode = r.Encoding;
        const std::string Why = std::string(r.Text) + " wrap " + std::to_string(r.Wrap);
        const Drawn Reference = Draw(r.Text, 40, 300, 0xFF102030u, r.Wrap, r.Align, true);
        int w = r.Wrap;
        EXPECT_TRUE(AddGlyphPage(nullptr, 0, 7, 64, 64));
        const int h = Measure(r.Text, w, r.Align);
        EXPECT_EQ(h, Reference.Height) << Why;
        EXPECT_EQ(w, Reference.Width) << Why;
        // Measured only, then drawn elsewhere, then drawn where the reference was.
        Draw(r.Text, 7, 90, 0xFFFFFFFFu, r.Wrap, r.Align, false);
        for (int Round = 0; Round < 2; Round++) {
            const Drawn Again = Draw(r.Text, 40, 300, 0xFF102030u, r.Wrap, r.Align, false);
            EXPECT_EQ(Again.Height, Reference.Height) << Why;
            EXPECT_EQ(Again.Width, Reference.Width) << Why;
            EXPECT_EQ(Again.Calls, Reference.Calls) << Why;
            ExpectSame(Why.c_str(), Again.Triangles, Reference.Triangles);
        }
        w = r.Wrap;
        EXPECT_EQ(Measure(r.Text, w, r.Align), Reference.Height) << Why;
        EXPECT_EQ(w, Reference.Width) << Why;
        EXPECT_STREQ(ActiveRefCom, "") << Why;
    }
}

// Another font, width, alignment, encoding or glyph page is another layout.
TEST_F(MultilineDrawn, KeptLayoutsFollowTheirInputs) {
    int w = 1000;
    EXPECT_EQ(Measure("abc", w), 16);
    EXPECT_EQ(w, 18);
    w = 1000;
    EXPECT_EQ(DrawMultilineText(0, 0, "abc", 20, 0, w, 10000, 0, false), 20) << "another font";
    w = 12;
    EXPECT_EQ(Measure("abc", w), 34) << "another wrap width";
    w = 400;
    Measure("abc", w, 2);
    EXPECT_EQ(w, 400) << "another alignment";
    // The same text on a page of wider glyphs.
    ResetGlyphPages();
    std::vector<uint8_t> Page;
    for (int c = 33; c < 126; c++) {
        const uint8_t r[11] = {(uint8_t)c, 0, 0, 0, 0, 0, 5, 9, 10, 0, 0};
        Page.insert(Page.end(), r, r + 11);
    }
    ASSERT_TRUE(AddGlyphPage(Page.data(), Page.size(), 7, 64, 64));
    w = 1000;
    EXPECT_EQ(Measure("abc", w), 16);
    EXPECT_EQ(w, 30) << "the new page's widths";
}

namespace {
int g_PointerX = 0, g_PointerY = 0;
void TestPointer(int &x, int &y) { x = g_PointerX, y = g_PointerY; }
} // namespace

// Whole interface frames: a grid of framed labels (plain, flat, hover-coloured, long texts cut
// to width, empty), pointer messages that move, press and release over it, a modal widget in
// the middle frames, each frame laid out and drawn. Every backend call and vertex byte is pinned
// to what the frames drew before the pointer walk, the frame pieces and the quad appends were
// made faster.
TEST_F(MultilineDrawn, WidgetFramesDrawAsPinned) {
    BaseWidget_InstallHooks();
    WidgetRouting_InstallHooks();
    void (*SavedPointer)(int &, int &) = WidgetRoutingHooks::PointerPos;
    WidgetRoutingHooks::PointerPos = TestPointer;
    BaseWidget *Root = new BaseWidget;
    Root->Width = 420, Root->Height = 320;
    Widgets::AddActiveWidget(Root);
    const char *Texts[] = {"Ok", "Cancel", "A label far too long for its little frame", "", "ab cd"};
    std::vector<FrameWidget *> Cells;
    for (int i = 0; i < 240; i++) {
        FrameWidget *b = new FrameWidget;
        b->X = float((i % 20) * 21), b->Y = float((i / 20) * 26);
        b->Width = 20 + float(i % 3), b->Height = 25;
        b->Text.Assign(Texts[i % 5]);
        b->Flat = i % 7 == 0 ? 1 : 0;
        b->HoverColor = i % 4 == 1 ? 0xFF336699u : 0;
        b->Flags |= i % 11 == 2 ? WidgetKeepHoverColor : 0;
        b->FrameKind = i % 9 == 4 ? -3 : -1;
        Root->AddSubWidget(b);
        Cells.push_back(b);
    }
    m_Stub.Calls.clear();
    m_Stub.Triangles.clear();
    uint64_t Hash = 1469598103934665603ull;
    const auto Mix = [&Hash](const void *p, size_t n) {
        for (size_t i = 0; i < n; i++) {
            Hash = (Hash ^ static_cast<const unsigned char *>(p)[i]) * 1099511628211ull;
        }
    };
    size_t Vertices = 0;
    for (int Frame = 0; Frame < 5; Frame++) {
        Cells[130]->Flags2 = (Cells[130]->Flags2 & ~WidgetModal) | (Frame == 2 || Frame == 3 ? WidgetModal : 0);
        for (int k = 0; k < 12; k++) {
            const int n = Frame * 12 + k;
            g_PointerX = (n * 97) % 430, g_PointerY = (n * 61) % 330;
            tagMSG m;
            m.message = n % 6 == 2 ? WM_LeftDown : n % 6 == 3 ? WM_LeftUp : WM_Move;
            m.wParam = 0;
            Widgets::ProcessWindowsMessages(m);
            for (const FrameWidget *c : Cells) {
                Mix(&c->Flags, sizeof c->Flags);
            }
        }
        Widgets::DrawWidgets();
        rsFlush();
        for (const std::string &c : m_Stub.Calls) {
            Mix(c.data(), c.size());
        }
        Mix(m_Stub.Triangles.data(), m_Stub.Triangles.size() * sizeof(PCT2));
        Vertices += m_Stub.Triangles.size();
        m_Stub.Calls.clear();
        m_Stub.Triangles.clear();
    }
    Widgets::RemoveAll();
    WidgetRoutingHooks::PointerPos = SavedPointer;
    EXPECT_EQ(Vertices, 76320u);
    EXPECT_EQ(Hash, 15258466748995193038ull);
}

// Glyphs are drawn from a table of their quads worked out per page: every quad must be the
// bytes the rectangle chain stored from the glyph record and its page's size before, for pages
// of odd sizes, sums that round in single precision, another line offset, a page of no size, and
// a page added after the glyphs that name its texture.
TEST_F(MultilineDrawn, GlyphQuadsAreTheRectangleChains) {
    struct Glyph {
        int x, y, w, h, dx, dy;
    } Glyphs[] = {{3, 7, 5, 9, 1, 2}, {1000, 36, 13, 1, 0, 255}, {-7, 30000, 255, 255, 255, 0}};
    struct Page {
        int Texture, Width, Height; // the glyphs' size of the page; Texture 70000 is 4464 to them
    } Pages[] = {{9, 100, 37}, {11, 0, 5}, {70000, 50, 20}};
    for (int p = 0; p < 3; p++) {
        std::vector<uint8_t> Records;
        for (int i = 0; i < 3; i++) {
            const Glyph &g = Glyphs[i];
            const int Code = 0x100 + p * 16 + i;
            const uint8_t r[11] = {uint8_t(Code), uint8_t(Code >> 8), uint8_t(g.x), uint8_t(g.x >> 8), uint8_t(g.y),
                                   uint8_t(g.y >> 8), uint8_t(g.w), uint8_t(g.h), 7, uint8_t(g.dx), uint8_t(g.dy)};
            Records.insert(Records.end(), r, r + 11);
        }
        ASSERT_TRUE(AddGlyphPage(Records.data(), Records.size(), Pages[p].Texture, Pages[p].Width, Pages[p].Height));
    }
    const float ViewerH = m_Viewer.m_State.Viewport.Bottom - m_Viewer.m_State.Viewport.Top;
    const auto Bytes = [] {
        const auto *b = reinterpret_cast<const unsigned char *>(comms::s_RsPoly2D.ToPtr());
        std::vector<unsigned char> v(b, b + comms::s_RsPoly2D.Count() * sizeof(PCT2));
        comms::s_RsPoly2D.Clear();
        return v;
    };
    // The glyph as the rectangle chain drew it: its page's texture rectangle, the tree's y
    // turned upward, and the four-colour rectangle through the quad.
    const auto Chain = [&](const Glyph &g, int tw, int th, int x, int y, uint32_t c) {
        const float u = ((float)g.x + 0.0005f) / (float)tw, v = ((float)g.y + 0.0005f) / (float)th;
        const float du = (float)g.w / (float)tw, dv = (float)g.h / (float)th;
        const float X = (float)(x + g.dx), Y = (float)(y + g.dy + FDY), W = (float)g.w, H = (float)g.h;
        const Rct r{X, ViewerH - Y - H, W, H}, t{u, 1.0f - v - dv, du, dv};
        comms::rsRect(comms::cRect(r.x, r.y, r.x + r.w, r.y + r.h), comms::cRect(t.x, t.y, t.x + t.w, t.y + t.h), 0.0f,
                      c, c, c, c);
        return Bytes();
    };
    const int SavedFDY = FDY;
    const auto Check = [&](int PageIndex, int Width, int Height) {
        for (int Dy : {1, 4}) {
            FDY = Dy;
            for (int i = 0; i < 3; i++) {
                for (const int x : {0, -300, 16777215}) {
                    for (const int y : {0, 77, -5}) {
                        SCOPED_TRACE(std::to_string(PageIndex) + " " + std::to_string(i) + " " + std::to_string(x) +
                                     " " + std::to_string(y) + " " + std::to_string(Dy));
                        const uint32_t c = 0x80000000u | uint32_t(x * 31 + y);
                        FlushUText();
                        DrawUChar(x, y, c, uint16_t(0x100 + PageIndex * 16 + i));
                        const std::vector<unsigned char> Got = Bytes();
                        if (Width <= 0 || Height <= 0) {
                            EXPECT_TRUE(Got.empty()) << "a page without a size draws nothing";
                        } else {
                            EXPECT_EQ(Got, Chain(Glyphs[i], Width, Height, x, y, c));
                        }
                    }
                }
            }
        }
        FDY = SavedFDY;
    };
    Check(0, 100, 37);
    Check(1, 0, 5);
    Check(2, 0, 0); // no page of texture 4464 yet
    EXPECT_TRUE(AddGlyphPage(nullptr, 0, 4464, 30, 12));
    Check(2, 30, 12);
    Check(0, 100, 37);
}

// A label keeps the answer of its last measuring. A label drawn again after any change must
// reach the backend as a new label in the same state does: a new one has nothing kept and
// cuts and measures its text as every drawing did before. The changes cover each input of
// the cutting and the measuring, a text rewritten in its own buffer, texts that are not kept
// (cut, markup, non-ASCII, long), and a glyph still waiting when a check cell or an icon is drawn.
TEST_F(MultilineDrawn, KeptLabelMeasuresDrawAsANewLabel) {
    struct State {
        const char *Text;
        float Width;
        int Font, Wrap, Align, Margin, Encoding;
        bool Checked, Icon, Wider;
        bool InPlace; // the kept label's text is overwritten in its buffer
    } Steps[] = {
        // Each step changes one input of the one before, so that a label that kept too little
        // would place its text elsewhere.
        {"Ok", 90, 16, 10000, 1, 0, 0, false, false, false, false},
        {"Ok", 90, 16, 10000, 1, 0, 0, false, false, false, false},
        {"O~", 90, 16, 10000, 1, 0, 0, false, false, false, true},
        {"O~k", 90, 16, 10000, 1, 0, 0, false, false, false, false},
        {"O~k", 90, 20, 10000, 1, 0, 0, false, false, false, false},
        {"Cancel", 44, 16, 10000, 1, 0, 0, false, false, false, false},
        {"Cancel", 30, 16, 10000, 1, 0, 0, false, false, false, false},
        {"Cancel", 44, 16, 10000, 1, 0, 0, false, false, false, false},
        {"Cancel", 44, 16, 10000, 1, 4, 0, false, false, false, false},
        {"ab cd", 90, 16, 40, 0, 0, 0, false, false, false, false},
        {"ab cd", 90, 16, 40, 1, 0, 0, false, false, false, false},
        {"ab cd", 90, 16, 20, 1, 0, 0, false, false, false, false},
        {"aaaaaaaBbbbbbbbb", 90, 16, 36, 1, 0, 0, false, false, false, false},
        {"aaaaaaaBbbbbbbbb", 90, 16, 36, 1, 0, 2, false, false, false, false},
        {"HelloWorld", 90, 16, 10000, 1, 0, 0, false, false, false, false},
        {"HelloWorld", 90, 16, 10000, 1, 0, 0, false, false, true, false},
        {"HelloWorld", 90, 16, 10000, 1, 0, 0, false, false, false, false},
        {"Ok", 90, 16, 10000, 1, 0, 0, true, false, false, false},
        {"Ok", 90, 16, 10000, 1, 0, 0, false, true, false, false},
        {"Ok", 90, 0, 10000, 1, 0, 0, true, false, false, false},
        {"a{img p.tga}b", 90, 16, 10000, 1, 0, 0, false, false, false, false},
        {"\xD0\x96x", 90, 16, 10000, 1, 0, 2, false, false, false, false},
        {"A label far too long for its frame", 60, 16, 10000, 1, 0, 0, false, false, false, false},
        {"A label far too long for its frame", 900, 16, 10000, 1, 0, 0, false, false, false, false},
        {"Ok", 90, 16, 10000, 1, 0, 0, false, false, false, false},
    };
    const auto LoadPage = [](int Advance) {
        ResetGlyphPages();
        std::vector<uint8_t> Page;
        for (int c = 33; c < 127; c++) {
            const uint8_t r[11] = {(uint8_t)c, 0, 0, 0, 0, 0, 5, 9, (uint8_t)Advance, 0, 0};
            Page.insert(Page.end(), r, r + 11);
        }
        const uint8_t z[11] = {0x16, 0x04, 0, 0, 0, 0, 5, 9, 8, 0, 0};
        Page.insert(Page.end(), z, z + 11);
        return AddGlyphPage(Page.data(), Page.size(), 7, 64, 64);
    };
    bool Checked = true;
    const auto Apply = [&](const State &s, TextWidget &t, bool InPlace) {
        if (InPlace && t.Text.Length() == int(std::strlen(s.Text))) {
            std::memcpy(t.Text.str, s.Text, std::strlen(s.Text));
        } else {
            t.Text.Assign(s.Text);
        }
        t.ScreenX = 100, t.ScreenY = 200, t.Width = s.Width, t.Height = 25;
        t.Font = s.Font, t.WrapWidth = s.Wrap, t.Align = s.Align;
        t.LeftMargin = s.Margin, t.RightMargin = s.Margin;
        t.CheckValue = s.Checked ? &Checked : nullptr;
        if (s.Icon) {
            t.AssignIcon(7, 12, 10);
        } else {
            t.IconTexture = -1;
        }
    };
    const auto DrawLabel = [&](TextWidget &t) {
        FlushUText();
        m_Stub.Calls.clear();
        m_Stub.Triangles.clear();
        DrawUTF8Char(3, 40, "Z", 0xFF00FF00u);
        t.draw();
        FlushUText();
        return Drawn{0, 0, m_Stub.Calls, m_Stub.Triangles};
    };
    {
        // Textures and shaders are looked up once per process: the first drawing would differ.
        TextWidget Once;
        Apply(Steps[0], Once, false);
        Once.CheckValue = &Checked;
        Once.AssignIcon(7, 12, 10);
        Once.ShadowColor = 0xFF000000u;
        DrawLabel(Once);
        Once.Text.Assign("{img p.tga}");
        DrawLabel(Once);
    }
    TextWidget Kept;
    bool Wider = false;
    for (size_t i = 0; i < sizeof Steps / sizeof Steps[0]; i++) {
        const State &s = Steps[i];
        SCOPED_TRACE(std::to_string(i) + ": " + s.Text);
        if (s.Wider != Wider) {
            ASSERT_TRUE(LoadPage(s.Wider ? 10 : 6));
            Wider = s.Wider;
        }
        EnableUnicode = s.Encoding;
        Apply(s, Kept, s.InPlace);
        EXPECT_STREQ(Kept.Text.cpchar(), s.Text);
        for (int Round = 0; Round < 2; Round++) {
            const Drawn Got = DrawLabel(Kept);
            TextWidget New;
            Apply(s, New, false);
            const Drawn Reference = DrawLabel(New);
            EXPECT_FALSE(Reference.Calls.empty());
            EXPECT_EQ(Got.Calls, Reference.Calls) << "round " << Round;
            ExpectSame(s.Text, Got.Triangles, Reference.Triangles);
        }
    }
}
