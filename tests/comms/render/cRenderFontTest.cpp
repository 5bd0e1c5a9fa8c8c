// Bitmap fonts: the generated font files against FreeType, loading by name, the layout of
// texts on a recording backend, and the pixels of a real draw.
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/image/cImageCodecs.h"
#include "comms/render/cViewer.h"
#include "tests/comms/render/GLWindow.h"
#include "tests/comms/render/RecordingStub.h"
#include "tests/support/TestUtil.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstring>
#include <filesystem>

using namespace comms;
namespace fs = std::filesystem;
using Flags = cRender::TextFlags;
using PCT = cVertex::PositionColoredTextured;

namespace {

// The shipped fonts and the faces they are drawn from (points at 96 dpi).
const struct {
    // Name is both the file stem of the .ff and .tga pair and the name passed to GetFontID. Face
    // is the file FreeType opens to check the generated metrics.
    const char *Name, *Face;
    int Points;
} Shipped[] = {
    {"Calibri 11", "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf", 11},
    {"Calibri 16", "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf", 16},
    {"Calibri B24", "/usr/share/fonts/truetype/crosextra/Carlito-Bold.ttf", 24},
    {"Comic Sans MS BI24", "/usr/share/fonts/truetype/crosextra/Carlito-BoldItalic.ttf", 24},
    {"Tahoma 8", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 8},
    {"Tahoma B8", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 8},
};

// Ext includes its dot, as in ".ff".
std::string GeneratedFont(const std::string &Name, const char *Ext) {
    return std::string(PELM_FONTS_DIR) + "/" + Name + Ext;
}

// The generated fonts, copied into the test's data folder once.
void InstallShippedFonts() {
    // The static local runs the copy on the first call in the process, and later calls do nothing,
    // so any test may call this without caring about order.
    static const bool Done = [] {
        std::error_code e;
        fs::create_directories(rendertest::DataDir() + "/Fonts", e);
        for (const auto &f : Shipped) {
            for (const char *Ext : {".ff", ".tga"}) {
                // Files left by an earlier run are overwritten, so the tests see the current
                // fonts. Copy errors are only stored in e; a font that didn't arrive shows up
                // later, when loading it fails.
                fs::copy_file(GeneratedFont(f.Name, Ext), rendertest::DataDir() + "/Fonts/" + f.Name + Ext,
                              fs::copy_options::overwrite_existing, e);
            }
        }
        return true;
    }();
    (void)Done;
}

// RelPath is relative to the test's data folder, and missing parent folders are created. A failed
// write marks the test as failed but returns only from this helper, so the caller carries on.
void WriteDataFile(const std::string &RelPath, const std::string &Bytes) {
    std::error_code e;
    fs::create_directories(fs::path(rendertest::DataDir() + "/" + RelPath).parent_path(), e);
    ASSERT_TRUE(pelmtest::WriteFile(rendertest::DataDir() + "/" + RelPath, Bytes));
}

// Serialises through FontFormat::Write, so comparing two results compares all the fields that are
// written.
std::string FormatBytes(const cRender::FontFormat &f) {
    cFile File;
    f.Write(&File);
    return std::string(reinterpret_cast<const char *>(File.GetBytes()), (size_t)File.GetSize());
}

// A font of boxes: every glyph 10 x 12 placed at (1, 2) from the pen, advancing 8; the blank
// advances 5 and byte 0xE9 advances 11. Texture coordinates name the byte.
cRender::FontFormat GridFormat() {
    cRender::FontFormat f{};
    // The AlignTopShift rows rely on this: a text at y = 50 moves down by 3 and its cells span 39
    // to 53.
    f.TopShift = 3;
    // A value found nowhere else in the record, so losing or swapping this field changes the bytes
    // compared in the round trip.
    f.Spare = 77;
    f.CellHeight = 14;
    f.GlyphMargin = 1;
    for (int b = 0; b < 256; b++) {
        cRender::FontFormat::Glyph &g = f.Glyphs[b];
        // Top is larger than Bottom because v grows upward in the texture. Dividing by 256 is
        // exact in a float, so the tests can compare coordinates with plain equality: byte 65
        // spans 65/256 to 66/256.
        g.UV = cRect((float)b / 256.0f, 0.5f, (float)(b + 1) / 256.0f, 0.25f);
        g.Offset = {1, 2};
        g.Width = 10;
        g.Height = 12;
        // The advance of 8 is smaller than the box width of 10, so neighbouring boxes overlap and
        // a layout that mistakes width for advance gives different rectangles.
        g.Advance = {b == ' ' ? 5 : b == 0xE9 ? 11 : 8, 0};
    }
    return f;
}

std::string Str(const cRect &r) { return RecordingStub::Rect(r); }

// A recording backend started through the facade (new ids every test) with the grid font
// in its data folder.
class FontLayout : public ::testing::Test {
protected:
    // The stub is installed before Init so that the start itself goes to it, and the font file is
    // written before it's requested. The record is cleared last, leaving a test with its own calls
    // only.
    void SetUp() override {
        cLog::Init();
        cRender::SetInstance(&m_Stub);
        ASSERT_TRUE(cRender::Init(nullptr, 0));
        WriteDataFile("Fonts/Grid.ff", FormatBytes(GridFormat()));
        m_Grid = cRender::GetFontID("Grid");
        ASSERT_GE(m_Grid, 0);
        m_Stub.Calls.clear();
    }
    // Free runs while the stub is still installed, and the stub is then removed before the fixture
    // destroys it. The viewer is reset because a test may have pointed it at a local, and the
    // world matrix because a test may have moved it.
    void TearDown() override {
        cRender::Free(false);
        cRender::SetInstance(nullptr);
        cRender::s_Viewer = nullptr;
        cRender::SetWorldMatrix(cMat4::Identity);
    }
    // True if an indexed draw from memory has been recorded since the calls were last cleared.
    // Clear them first when checking a single DrawString.
    bool Drew() const {
        for (const std::string &c : m_Stub.Calls) {
            if (c == "DrawIndexed memory") {
                return true;
            }
        }
        return false;
    }
    // Shows the vertices recorded for the latest indexed draw. A call that draws nothing leaves
    // the earlier ones in place, so check the draw before trusting them.
    const PCT *Vertices() const { return static_cast<const PCT *>(m_Stub.IndexedVertices); }
    RecordingStub m_Stub;
    int m_Grid = -1;
};

} // namespace

// ---- the generated files ------------------------------------------------------------------

TEST(GeneratedFonts, FormatFilesReadBackWithFreeTypesAdvances) {
    FT_Library Library;
    ASSERT_EQ(FT_Init_FreeType(&Library), 0);
    for (const auto &f : Shipped) {
        SCOPED_TRACE(f.Name);
        const std::string Bytes = pelmtest::ReadFile(GeneratedFont(f.Name, ".ff"));
        // The size is three 4-byte words, 256 glyph records of 40 bytes and one last word: 12 +
        // 10240 + 4 = 10256.
        ASSERT_EQ(Bytes.size(), 10256u);
        cFile File;
        File.Copy(Bytes.data(), (int)Bytes.size(), f.Name);
        cRender::FontFormat Format{};
        ASSERT_TRUE(Format.Read(File));
        EXPECT_EQ(File.GetPosition(), 10256);
        EXPECT_GT(Format.CellHeight, 0);
        EXPECT_EQ(Format.GlyphMargin, 1);

        FT_Face Face;
        ASSERT_EQ(FT_New_Face(Library, f.Face, 0, &Face), 0);
        // FreeType takes the size in 64ths of a point, so 8 points are passed as 512. A width of 0
        // means the same as the height.
        ASSERT_EQ(FT_Set_Char_Size(Face, 0, f.Points * 64, 96, 96), 0);
        for (int c = 32; c <= 126; c++) {
            ASSERT_EQ(FT_Load_Char(Face, (FT_ULong)c, FT_LOAD_RENDER), 0);
            // FreeType's advance is in 64ths of a pixel. Adding 32 before the shift rounds to the
            // nearest pixel: 480, which is 7.5 pixels, becomes 512 >> 6 = 8.
            EXPECT_EQ(Format.Glyphs[c].Advance.x, (Face->glyph->advance.x + 32) >> 6) << c;
            EXPECT_EQ(Format.Glyphs[c].Advance.y, 0) << c;
            if (c != ' ') {
                // The stored box is the bitmap plus a margin of one pixel on each side, hence the
                // 2. The blank has no ink to compare, so it's left out.
                EXPECT_EQ(Format.Glyphs[c].Width, (int)Face->glyph->bitmap.width + 2) << c;
                EXPECT_EQ(Format.Glyphs[c].Height, (int)Face->glyph->bitmap.rows + 2) << c;
            }
        }
        FT_Done_Face(Face);
        // Bytes without a glyph advance like a blank (UTF-8 pieces, control bytes).
        for (int c : {0, 9, 31, 127, 0xC3, 0xE9, 255}) {
            EXPECT_EQ(Format.Glyphs[c].Advance.x, Format.Glyphs[32].Advance.x) << c;
        }
        // The glyph texture loads through the hub with power-of-two sides.
        RegisterImageCodecs();
        cImage Image;
        ASSERT_TRUE(cIO::LoadImage(GeneratedFont(f.Name, ".tga").c_str(), &Image));
        EXPECT_EQ(Image.Format, cFormat::Rgba8);
        // A power of two shares no bit with the number below it: 256 & 255 is 0, while 200 & 199
        // is 192.
        EXPECT_EQ(Image.Width & (Image.Width - 1), 0);
        EXPECT_EQ(Image.Height & (Image.Height - 1), 0);
    }
    FT_Done_FreeType(Library);
}

TEST(FontFormat, WriteThenReadGivesTheSameFields) {
    const cRender::FontFormat f = GridFormat();
    const std::string Bytes = FormatBytes(f);
    ASSERT_EQ(Bytes.size(), 10256u);
    int32_t Word;
    // The word is copied out because a byte string gives no promise of alignment for an int32_t.
    std::memcpy(&Word, Bytes.data() + 8, 4);
    EXPECT_EQ(Word, 14) << "CellHeight at offset 8";
    // Inside a record the UV rectangle takes 16 bytes, the offset 8, width and height 4 each, so
    // the advance starts at 32. For byte 0xE9, which is 233, that is 12 + 9320 + 32 = 9364.
    std::memcpy(&Word, Bytes.data() + 12 + 40 * 0xE9 + 32, 4);
    EXPECT_EQ(Word, 11) << "Advance x of byte 0xE9 at 12 + 40 x 0xE9 + 32";
    std::memcpy(&Word, Bytes.data() + 10252, 4);
    EXPECT_EQ(Word, 1) << "GlyphMargin last";

    // A longer file reads from the position and leaves the tail; a short one fails.
    cFile File;
    // Two bytes in front and four behind show that Read starts at the current position and moves
    // by exactly one record, not to the end of the file.
    const std::string Padded = "xy" + Bytes + "tail";
    File.Copy(Padded.data(), (int)Padded.size(), "f");
    File.SetPosition(2);
    cRender::FontFormat r{};
    ASSERT_TRUE(r.Read(File));
    EXPECT_EQ(File.GetPosition(), 2 + 10256);
    // Writing the result out again compares the whole record at once instead of field by field.
    EXPECT_EQ(FormatBytes(r), Bytes);
    File.Copy(Bytes.data(), 10255, "f");
    EXPECT_FALSE(r.Read(File));
    File.Copy(nullptr, 0, "f");
    EXPECT_FALSE(r.Read(File));
}

// ---- loading by name ----------------------------------------------------------------------

TEST_F(FontLayout, ShortCopyWarnsThenTheNextRequestTriesAgain) {
    InstallShippedFonts();
    const std::string Full = pelmtest::ReadFile(GeneratedFont("Calibri 11", ".ff"));
    ASSERT_EQ(Full.size(), 10256u);
    WriteDataFile("Fonts/Cut 11.ff", Full.substr(0, 10255));
    // The count is taken first because a failed load must leave no entry behind; a leftover one
    // would answer the second request and the repaired file would never be read.
    const int Fonts = cRender::s_Fonts.Count();
    // Failure is reported as a value equal to npos, which is -1 once stored in an int. That's why
    // success is tested with ASSERT_GE(id, 0).
    EXPECT_EQ(cRender::GetFontID("Cut 11"), std::string::npos);
    EXPECT_NE(cLog::GetLog().find("Font format file \"Fonts/Cut 11.ff\" has wrong size."), std::string::npos);
    EXPECT_EQ(cRender::s_Fonts.Count(), Fonts);

    WriteDataFile("Fonts/Cut 11.ff", Full);
    const int id = cRender::GetFontID("Cut 11");
    ASSERT_GE(id, 0);
    EXPECT_NE(cLog::GetLog().find(" - Loading font \"Cut 11\"..."), std::string::npos);
    EXPECT_NE(cLog::GetLog().find("Loaded font format file \"Fonts/Cut 11.ff\""), std::string::npos);
    EXPECT_EQ(cRender::GetFontID("cUT 11"), id) << "letter case ignored";
    EXPECT_EQ(cRender::GetFontID("CUT 11"), id);
    const cRender::Font *f = cRender::GetFont(id);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->Name.ToCharPtr(), "Cut 11") << "the name as first requested";
    // 7 is the texture id the stub hands out; the draw tests see it again as "SetTexture 0 7".
    EXPECT_EQ(f->TextureID, 7);
    EXPECT_EQ(f->Format.CellHeight, cRender::GetFont(cRender::GetFontID("Calibri 11"))->Format.CellHeight);
    // The glyph texture is requested by the font's own name without an extension. No .tga was
    // written for this font, since the stub doesn't need one.
    EXPECT_NE(std::find(m_Stub.Calls.begin(), m_Stub.Calls.end(), "GetTextureID Fonts/Cut 11 0"),
              m_Stub.Calls.end());
}

TEST_F(FontLayout, RequestsThatFindNoFont) {
    const int Fonts = cRender::s_Fonts.Count();
    EXPECT_EQ(cRender::GetFontID(nullptr), std::string::npos);
    EXPECT_EQ(cRender::GetFontID(""), std::string::npos);
    EXPECT_EQ(cRender::GetFontID("No Such Font"), std::string::npos);
    EXPECT_EQ(cRender::GetFont(-1), nullptr);
    // Ids index the font list, so the count itself is the first id out of range.
    EXPECT_EQ(cRender::GetFont(Fonts), nullptr);
    // A texture the backend cannot load adds no font.
    struct NoTextures : RecordingStub {
        int GetTextureID(const char *, int) override { return -1; }
    } Stub;
    // Only the backend is swapped; the facade keeps its fonts, so the count taken at the top can
    // still be compared.
    cRender::SetInstance(&Stub);
    WriteDataFile("Fonts/Untextured.ff", FormatBytes(GridFormat()));
    // The format file is valid here, so the missing texture alone makes the request fail.
    EXPECT_EQ(cRender::GetFontID("Untextured"), std::string::npos);
    EXPECT_EQ(cRender::s_Fonts.Count(), Fonts);
    // The fixture's stub goes back before the local one is destroyed, and TearDown then frees
    // through the one that was started.
    cRender::SetInstance(&m_Stub);
}

// ---- layout -------------------------------------------------------------------------------

TEST_F(FontLayout, RectanglesOfTexts) {
    const cColor Red(1, 0, 0, 1);
    const struct {
        const char *Text;
        float x, y;
        // Alignment moves the finished box. "AB" is 16 wide, so at x = 100 it starts at 92 when
        // centred and at 84 when right-aligned; centred on y = 50, its 14 rows span 43 to 57.
        int Flags;
        const cColor *Color;
        // Added to each blank, not to each glyph: "A B" with 3 is 8 + (5 + 3) + 8 = 24, and two
        // trailing blanks give 8 + 2 x 8 = 24 as well.
        int Extra;
        // Left, top, right, bottom. Without flags the box starts at the rounded x, is as wide as
        // the sum of the advances and ends at the rounded y: "AB" at (10.4, 20.6) gives 10, 21 -
        // 14 = 7, 10 + 16 = 26 and 21.
        const char *Rect;
        int Quads; // -1: nothing drawn
        const char *Why;
    } Rows[] = {
        {"", 0, 0, 0, nullptr, 0, "0,0,0,0", -1, "no characters"},
        {nullptr, 0, 0, 0, nullptr, 0, "0,0,0,0", -1, "no text"},
        {"#ff0000ff#00ff00FF", 5, 5, 0, nullptr, 0, "0,0,0,0", -1, "colour codes only"},
        {"#ff0000ff", 5, 5, 0, &Red, 0, "0,0,0,0", -1, "codes count nothing with a colour too"},
        {"A", 0, 0, 0, nullptr, 0, "0,-14,8,0", 1, "one cell, bottom on y"},
        {"AB", 10.4f, 20.6f, 0, nullptr, 0, "10,7,26,21", 2, "the origin rounds to whole pixels"},
        {"#12z", 0, 0, 0, nullptr, 0, "0,-14,32,0", 4, "# and two hex digits are glyphs"},
        {"#12345678", 0, 0, 0, nullptr, 0, "0,0,0,0", -1, "eight digits are a code"},
        {"#1234567g", 0, 0, 0, nullptr, 0, "0,-14,72,0", 9, "a non-digit in the eighth place"},
        {"A B", 0, 0, 0, nullptr, 0, "0,-14,21,0", 2, "the blank advances by its own record"},
        {"A B", 0, 0, 0, nullptr, 3, "0,-14,24,0", 2, "extra spacing widens blanks"},
        {"A  ", 0, 0, 0, nullptr, 3, "0,-14,24,0", 1, "trailing blanks count"},
        {"\xE9", 0, 0, 0, nullptr, 0, "0,-14,11,0", 1, "high bytes use their own records"},
        {"   ", 0, 0, 0, nullptr, 0, "0,-14,15,0", -1, "blanks have cells but no quads"},
        {"   ", 3, 4, Flags::Tight, nullptr, 0, "0,0,0,0", -1, "blanks have no visible box"},
        {"  #ff0000ff ", 3, 4, Flags::Tight | Flags::NoDraw, nullptr, 0, "0,0,0,0", -1, "nor with codes"},
        {"AB", 100, 50, Flags::AlignCenterX, nullptr, 0, "92,36,108,50", 2, "centred on x"},
        {"AB", 100, 50, Flags::AlignRight, nullptr, 0, "84,36,100,50", 2, "right edge at x"},
        {"AB", 100, 50, Flags::AlignCenterX | Flags::AlignRight, nullptr, 0, "92,36,108,50", 2, "centre wins"},
        {"AB", 100, 50, Flags::AlignCenterY, nullptr, 0, "100,43,116,57", 2, "centred on y"},
        {"AB", 100, 50, Flags::AlignTopShift, nullptr, 0, "100,39,116,53", 2, "down by TopShift"},
        {"AB", 100, 50, Flags::AlignTop, nullptr, 0, "100,50,116,64", 2, "top at y"},
        {"AB", 100, 50, Flags::AlignCenterY | Flags::AlignTopShift | Flags::AlignTop, nullptr, 0, "100,43,116,57", 2,
         "vertical centre wins"},
        {"AB", 100, 50, Flags::AlignTopShift | Flags::AlignTop, nullptr, 0, "100,39,116,53", 2, "TopShift wins"},
        {"AB", 100, 50, Flags::NoDraw, nullptr, 0, "100,36,116,50", -1, "laid out only"},
        {"AB", 100, 50, Flags::Tight, nullptr, 0, "100,40,116,50", 2, "ink box moved to x, y"},
        {"AB", 100, 50, Flags::Tight | Flags::NoDraw, nullptr, 0, "100,40,116,50", -1, "measured only"},
        {"AB", 100, 50, Flags::Tight | Flags::AlignCenterX | Flags::AlignCenterY, nullptr, 0, "92,45,108,55", 2,
         "tight box centred"},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        m_Stub.Calls.clear();
        // Emptied for each row so that indices from an earlier draw can't satisfy the count.
        m_Stub.IndexedIndices.clear();
        const cRect Rect = cRender::DrawString(m_Grid, r.Text, r.x, r.y, r.Flags, r.Color, r.Extra);
        // Tight rows use the glyph boxes less their margin. A's ink spans 2 to 10 from the pen and
        // B's 10 to 18, so "AB" is 16 wide, and it is 12 - 2 = 10 high, which puts it at
        // 100,40,116,50.
        EXPECT_EQ(Str(Rect), r.Rect);
        EXPECT_EQ(Drew(), r.Quads >= 0);
        if (r.Quads >= 0) {
            // Each visible glyph is a quad of four vertices and two triangles. Blanks add width
            // but no quad, so "A B" has two quads for three cells.
            EXPECT_EQ(m_Stub.IndexedVertexCount, 4 * r.Quads);
            EXPECT_EQ(m_Stub.IndexedIndices.size(), 6u * r.Quads);
        }
    }
    EXPECT_EQ(Str(cRender::DrawString(m_Grid + 1000, "A", 0.0f, 0.0f)), "0,0,0,0") << "unknown font";
    EXPECT_EQ(Str(cRender::DrawString(-1, "A", 0.0f, 0.0f)), "0,0,0,0");
}

TEST_F(FontLayout, MeasuringHelpers) {
    // The helpers measure as if the text stood at the origin with its bottom on y = 0, so the top
    // comes out negative.
    EXPECT_EQ(Str(cRender::MeasureStringCells(m_Grid, " ")), "0,-14,5,0") << "a blank's advance, a cell high";
    EXPECT_EQ(Str(cRender::MeasureStringCells(m_Grid, "AB")), "0,-14,16,0");
    EXPECT_EQ(Str(cRender::MeasureStringTightRect(m_Grid, "AB")), "0,-10,16,0");
    EXPECT_EQ(Str(cRender::MeasureStringTightRect(m_Grid, "  ")), "0,0,0,0");
    // Checked once at the end: the calls were cleared in SetUp, so this covers all four
    // measurements.
    EXPECT_FALSE(Drew());
}

TEST_F(FontLayout, QuadsCarryGlyphBoxesTextureAndColour) {
    // The tight shift moves every vertex with the rectangle: left from 101 + 1 to 100.
    cRender::DrawString(m_Grid, "A#00ff00ffB", 100.0f, 50.0f, Flags::Tight, nullptr, 0);
    ASSERT_EQ(m_Stub.IndexedVertexCount, 8);
    const PCT *v = Vertices();
    // Before the shift A's box spans x 101 to 111 and y 36 to 48. Its ink starts at 102 and ends
    // at 47 once the margin is taken off, so reaching (100, 50) takes -2 and +3.
    const float dx = -2, dy = 3;
    const float l = 101 + dx, b = 48 + dy, r = 111 + dx, t = 36 + dy;
    // Corners run bottom left, top left, top right, bottom right. The zero colours are
    // placeholders; colours are checked separately further down.
    const PCT Expected[4] = {{cVec3(l, b, 0), 0, cVec2(65 / 256.0f, 0.25f)},
                             {cVec3(l, t, 0), 0, cVec2(65 / 256.0f, 0.5f)},
                             {cVec3(r, t, 0), 0, cVec2(66 / 256.0f, 0.5f)},
                             {cVec3(r, b, 0), 0, cVec2(66 / 256.0f, 0.25f)}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(v[i].Pos.x, Expected[i].Pos.x) << i;
        EXPECT_EQ(v[i].Pos.y, Expected[i].Pos.y) << i;
        EXPECT_EQ(v[i].Pos.z, 0.0f) << i;
        EXPECT_EQ(v[i].TexCoord.x, Expected[i].TexCoord.x) << i;
        EXPECT_EQ(v[i].TexCoord.y, Expected[i].TexCoord.y) << i;
        // The nine characters of the colour code between A and B take no room, so B is one advance
        // of 8 to the right.
        EXPECT_EQ(v[4 + i].Pos.x, Expected[i].Pos.x + 8) << "B one advance on";
    }
    // Each quad is split along the diagonal from its first to its third corner, and the second
    // quad's indices start at 4.
    EXPECT_EQ(m_Stub.IndexedIndices, (std::vector<int>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    EXPECT_EQ(m_Stub.IndexedTopology, cTopology::TriangleList);
    // Without a colour: black, then the code's colour.
    EXPECT_EQ(v[0].Color, 0xFF000000u);
    // The code is written red, green, blue, alpha, while the vertex keeps red in the low byte, so
    // #00ff00ff becomes 0xFF00FF00.
    EXPECT_EQ(v[4].Color, 0xFF00FF00u);
    // A colour argument ignores the codes, which still take no room.
    const cColor Red(1, 0, 0, 1);
    EXPECT_EQ(Str(cRender::DrawString(m_Grid, "A#00ff00ffB", 0.0f, 0.0f, Red)), "0,-14,16,0");
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(Vertices()[i].Color, 0xFF0000FFu) << i;
    }
}

TEST_F(FontLayout, DrawSetsTextStatesAndBindsTheGlyphTexture) {
    // Depth, cull and wireframe start at values text drawing doesn't use, so that each change has
    // to appear in the record.
    cRender::SetDepthState(5);
    cRender::SetCullMode(cCullMode::Back);
    cRender::SetWireframe(true);
    m_Stub.Calls.clear();
    cRender::DrawString(m_Grid, "A", 0.0f, 0.0f);
    const std::vector<std::string> Expected = {"SetWireframe 0", "SetBlendState 0", "SetDepthState -1",
                                               "SetCullMode 0", "SetShader", "SetTexture 0 7",
                                               "DrawIndexed memory", "SetWireframe 1"};
    std::vector<std::string> Got;
    for (const std::string &c : m_Stub.Calls) {
        // Lookups are left out of the ordered comparison and checked on their own below, so their
        // place among the state calls doesn't matter.
        if (c.rfind("GetShaderID", 0) == 0 || c.rfind("GetSamplerID", 0) == 0 || c.rfind("GetTextureID", 0) == 0) {
            continue;
        }
        // The shader id is dropped because this list is about order; the second draw below checks
        // the id itself.
        Got.push_back(c.rfind("SetShader ", 0) == 0 ? "SetShader" : c);
    }
    EXPECT_EQ(Got, Expected);
    EXPECT_NE(std::find(m_Stub.Calls.begin(), m_Stub.Calls.end(),
                        "GetShaderID Font " + std::to_string(PCT::FormatID) + " []"),
              m_Stub.Calls.end());
    EXPECT_NE(std::find(m_Stub.Calls.begin(), m_Stub.Calls.end(), "GetSamplerID s_Glyphs"), m_Stub.Calls.end());
    // Depth and cull stay as the text draw left them, while wireframe is put back. Code that draws
    // after a text must set its own depth and cull states.
    EXPECT_EQ(cRender::GetDepthState(), std::string::npos);
    EXPECT_EQ(cRender::GetCullMode(), cCullMode::None);
    EXPECT_TRUE(cRender::s_Wireframe);
    // States already set are not sent again; the shader and sampler were looked up once.
    m_Stub.Calls.clear();
    cRender::DrawString(m_Grid, "A", 0.0f, 0.0f);
    // Blend, depth and cull already match and are skipped. Wireframe was switched back on after
    // the first draw, so it has to be turned off and on again.
    EXPECT_EQ(m_Stub.Calls, (std::vector<std::string>{"SetWireframe 0", "SetShader 0", "SetTexture 0 7",
                                                      "DrawIndexed memory", "SetWireframe 1"}));
}

TEST_F(FontLayout, FontsAskForTheirTextureAgainAfterARestart) {
    auto TextureRequests = [this] {
        // Counts requests since the record was last cleared, which is why it's cleared after the
        // first draw.
        return std::count(m_Stub.Calls.begin(), m_Stub.Calls.end(), "GetTextureID Fonts/Grid 0");
    };
    cRender::DrawString(m_Grid, "A", 0.0f, 0.0f);
    m_Stub.Calls.clear();
    cRender::DrawString(m_Grid, "A", 0.0f, 0.0f);
    EXPECT_EQ(TextureRequests(), 0);
    // Init runs again with no Free before it. The font keeps its id and its metrics, and only the
    // backend's texture id has to be fetched anew.
    ASSERT_TRUE(cRender::Init(nullptr, 0));
    EXPECT_EQ(cRender::GetFontID("grid"), m_Grid);
    EXPECT_EQ(TextureRequests(), 0) << "a lookup alone loads nothing";
    cRender::MeasureStringCells(m_Grid, "A");
    EXPECT_EQ(TextureRequests(), 0) << "nor does measuring";
    cRender::DrawString(m_Grid, "A", 0.0f, 0.0f);
    cRender::DrawString(m_Grid, "A", 0.0f, 0.0f);
    // Two draws but one request: the first draw after the restart fetches the id and the second
    // reuses it.
    EXPECT_EQ(TextureRequests(), 1);
}

TEST_F(FontLayout, PointForms) {
    const struct {
        // Lambdas without captures convert to plain function pointers, so each row can pick one
        // overload and all rows share the same loop.
        cRect (*Draw)(int);
        // The point is (3, 20) in all rows: its cell spans 6 to 20 by default, and 20 to 34 with
        // AlignTop.
        const char *Rect;
        unsigned Color;
    } Rows[] = {
        {[](int f) { return cRender::DrawString(f, "A", 3.0f, 20.0f); }, "3,6,11,20", 0xFF000000u},
        {[](int f) { return cRender::DrawString(f, "A", 3.0f, 20.0f, Flags::AlignTop); }, "3,20,11,34", 0xFF000000u},
        {[](int f) { return cRender::DrawString(f, "A", 3.0f, 20.0f, cColor(1, 0, 0, 1)); }, "3,6,11,20",
         0xFF0000FFu},
        {[](int f) { return cRender::DrawString(f, "A", 3.0f, 20.0f, Flags::AlignTop, cColor(1, 0, 0, 1)); },
         "3,20,11,34", 0xFF0000FFu},
        {[](int f) { return cRender::DrawString(f, "A", cVec2(3, 20)); }, "3,6,11,20", 0xFF000000u},
        {[](int f) { return cRender::DrawString(f, "A", cVec2(3, 20), Flags::AlignTop); }, "3,20,11,34",
         0xFF000000u},
        {[](int f) { return cRender::DrawString(f, "A", cVec2(3, 20), cColor(1, 0, 0, 1)); }, "3,6,11,20",
         0xFF0000FFu},
        {[](int f) { return cRender::DrawString(f, "A", cVec2(3, 20), Flags::AlignTop, cColor(1, 0, 0, 1)); },
         "3,20,11,34", 0xFF0000FFu},
    };
    for (const auto &r : Rows) {
        EXPECT_EQ(Str(r.Draw(m_Grid)), r.Rect);
        // Forms without a colour argument draw in black, since "A" carries no colour code.
        EXPECT_EQ(Vertices()[0].Color, r.Color);
    }
}

TEST_F(FontLayout, WorldPointsAgainstWorldMatrixPoints) {
    cViewer Viewer;
    Viewer.SetLookAtViewProjection(cVec3(0, 0, 10), cVec3(0, 0, 0), 60.0f, cRect(0, 0, 200, 100), 0.1f, 100.0f);
    cRender::s_Viewer = &Viewer;
    const cVec3 World(1.3f, 0.7f, 0.0f);
    // The expected place is computed with the viewer's own matrix, so the test compares the
    // overloads with each other and needs no hand-worked screen coordinates.
    const cVec3 s = cVec3::TransformCoordinate(World, Viewer.m_WorldToScreen);
    const cColor Red(1, 0, 0, 1);
    const cRect AtScreen = cRender::DrawString(m_Grid, "A", s.x, s.y, 0, &Red, 0);

    // The colour forms take a world position; the world matrix plays no part.
    cRender::SetWorldMatrix(cMat4::Translation(0.5f, 0.0f, 0.0f));
    // The matrix now moves points by 0.5 in x. If this form applied it, the text would land away
    // from the reference drawn before.
    EXPECT_EQ(Str(cRender::DrawString(m_Grid, "A", World, Red)), Str(AtScreen));
    EXPECT_EQ(Str(cRender::DrawString(m_Grid, "A", World, Flags::AlignTop, Red)),
              Str(cRender::DrawString(m_Grid, "A", s.x, s.y, Flags::AlignTop, &Red, 0)));
    EXPECT_EQ(Vertices()[0].Color, 0xFF0000FFu);
    // The others take the point in the world matrix's space and round the screen position.
    const cVec3 Local(World.x - 0.5f, World.y, World.z);
    // Adding 0.5 and taking the floor rounds to the nearest pixel. Local lies 0.5 to the left of
    // World, so the matrix brings it back to the same screen point.
    const cRect Rounded = cRender::DrawString(m_Grid, "A", std::floor(s.x + 0.5f), std::floor(s.y + 0.5f));
    EXPECT_EQ(Str(cRender::DrawString(m_Grid, "A", Local)), Str(Rounded));
    EXPECT_EQ(Str(cRender::DrawString(m_Grid, "A", Local, Flags::Tight)),
              Str(cRender::DrawString(m_Grid, "A", std::floor(s.x + 0.5f), std::floor(s.y + 0.5f), Flags::Tight)));
    EXPECT_EQ(Vertices()[0].Color, 0xFF000000u);

    // Behind the eye: culled, nothing drawn, whichever form.
    m_Stub.Calls.clear();
    // The eye is at z = 10 and looks toward the origin, so z = 20 is behind it.
    const cVec3 Behind(0, 0, 20);
    EXPECT_EQ(cRender::DrawString(m_Grid, "A", Behind, Red), cRect::Zero);
    EXPECT_EQ(cRender::DrawString(m_Grid, "A", Behind, Flags::AlignTop, Red), cRect::Zero);
    // These forms still go through the 0.5 translation, so x = -0.5 ends up at 0, the same point
    // as above.
    EXPECT_EQ(cRender::DrawString(m_Grid, "A", cVec3(-0.5f, 0, 20)), cRect::Zero);
    EXPECT_EQ(cRender::DrawString(m_Grid, "A", cVec3(-0.5f, 0, 20), Flags::AlignTop), cRect::Zero);
    EXPECT_FALSE(Drew());
    // In front in world space but behind once the world matrix moves it.
    cRender::SetWorldMatrix(cMat4::Translation(0.0f, 0.0f, 15.0f));
    // World has z = 0, and the matrix lifts it to 15, past the eye at 10. The colour form below
    // ignores the matrix and still draws.
    EXPECT_EQ(cRender::DrawString(m_Grid, "A", World), cRect::Zero);
    EXPECT_NE(cRender::DrawString(m_Grid, "A", World, Red), cRect::Zero);
}

// ---- pixels -------------------------------------------------------------------------------

namespace {

class FontPixels : public rendertest::GLWindow {
protected:
    // Font files and image codecs must be in place before a test requests its first font, because
    // loading one reads both its files.
    void SetUp() override {
        InstallShippedFonts();
        RegisterImageCodecs();
        GLWindow::SetUp();
    }
};

// Writes Width x Height RGBA pixels (row 0 at the bottom) as a PNG.
bool WritePng(const std::string &Path, int Width, int Height, const std::vector<unsigned char> &Rgba) {
    png_image Image = {};
    // libpng refuses the structure unless the version is filled in; the remaining fields rely on
    // the zero initialisation.
    Image.version = PNG_IMAGE_VERSION;
    Image.width = (png_uint_32)Width;
    Image.height = (png_uint_32)Height;
    Image.format = PNG_FORMAT_RGBA;
    // A negative row stride tells libpng that the rows are stored bottom first, while the pointer
    // still names the start of the buffer. The result is nonzero on success.
    return png_image_write_to_file(&Image, Path.c_str(), 0, Rgba.data(), -Width * 4, nullptr) != 0;
}

} // namespace

TEST_F(FontPixels, Calibri11MatchesThePictureComposedFromItsTexture) {
    const int id = cRender::GetFontID("Calibri 11");
    ASSERT_GE(id, 0) << cLog::GetLog();
    const cRender::FontFormat &F = cRender::GetFont(id)->Format;
    cImage Glyphs;
    ASSERT_TRUE(cIO::LoadImage("Fonts/Calibri 11", &Glyphs));
    ASSERT_EQ(Glyphs.Format, cFormat::Rgba8);

    // The sample mixes a capital, letters and a comma that reach below the baseline, and a wide
    // sign, so offsets and heights differ from glyph to glyph.
    const char *Text = "Hgj&Q,";
    cRender::Clear(true, true, cColor(0, 0, 0, 1), 1.0f);
    const cRect Cells = cRender::DrawString(id, Text, 10.0f, 20.0f, cColor(1, 1, 1, 1));
    const auto p = Read();

    // The expected picture: each glyph box's texels at its place, blended over black in order.
    std::vector<float> Want((size_t)W * H, 0.0f);
    int PenX = 10;
    // The limits start inverted, so the first glyph box replaces all four.
    cRect Visible(1e9f, 1e9f, -1e9f, -1e9f); // the glyph boxes less their margins
    for (const char *c = Text; *c != 0; c++) {
        // The cast keeps bytes above 127 from becoming negative indices where char is signed.
        const cRender::FontFormat::Glyph &g = F.Glyphs[(unsigned char)*c];
        // Offset.y is measured upward from the baseline at y = 20 while the screen grows downward,
        // so the top is found by subtracting both the offset and the height.
        const int l = PenX + g.Offset.x, t = 20 - g.Offset.y - g.Height;
        const int m = F.GlyphMargin;
        Visible = cRect(std::min(Visible.Left, (float)(l + m)), std::min(Visible.Top, (float)(t + m)),
                        std::max(Visible.Right, (float)(l + g.Width - m)),
                        std::max(Visible.Bottom, (float)(t + g.Height - m)));
        // Texture coordinates are fractions of the image size. Rounding the product gives back the
        // whole texel column without float error.
        const int u0 = (int)std::lround(g.UV.Left * Glyphs.Width);
        const int vTop = (int)std::lround(g.UV.Top * Glyphs.Height); // row above the box's top row
        for (int j = 0; j < g.Height; j++) {
            for (int i = 0; i < g.Width; i++) {
                const int x = l + i, y = t + j;
                if (x < 0 || y < 0 || x >= W || y >= H) {
                    continue;
                }
                // Image rows count from the bottom, so going down the screen means going down in
                // row number, starting just below vTop.
                const int Row = vTop - 1 - j;
                // Byte 3 of the texel is alpha, used here as the glyph's coverage. The text is
                // white, so coverage equals the brightness expected on black.
                const float a = Glyphs.GetPixels(0)[((size_t)Row * Glyphs.Width + u0 + i) * 4 + 3] / 255.0f;
                float &w = Want[(size_t)y * W + x];
                // White blended over what's there: 0.5 on top of 0.5 gives 0.75. This matters
                // where neighbouring boxes overlap.
                w = a + w * (1.0f - a);
            }
        }
        PenX += g.Advance.x;
    }
    // The cells end where the pen stopped, so the returned width is the sum of the advances and
    // not the extent of the ink.
    EXPECT_EQ(Str(Cells), Str(cRect(10, 20 - (float)F.CellHeight, (float)PenX, 20)));

    int Worst = 0, InkL = W, InkT = H, InkR = -1, InkB = -1;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            const int Got = (int)(AtTop(p, x, y) & 255u);
            Worst = std::max(Worst, std::abs(Got - (int)std::lround(Want[(size_t)y * W + x] * 255.0f)));
            if (Got > 0) {
                // Right and bottom are stored one past the last lit pixel, to match the way a
                // rectangle's edges are given.
                InkL = std::min(InkL, x), InkT = std::min(InkT, y), InkR = std::max(InkR, x + 1),
                InkB = std::max(InkB, y + 1);
            }
        }
    }
    // Blending on the card and the float sum here round differently, so a few steps of 255 are
    // allowed.
    EXPECT_LE(Worst, 3) << "largest difference from the composed picture";
    // The ink box is the tight measurement moved to where the text was drawn.
    const cRect Tight = cRender::MeasureStringTightRect(id, Text);
    // The boxes less their margins must match the ink exactly, which also shows that the margins
    // hold no visible pixels.
    EXPECT_EQ(Str(cRect((float)InkL, (float)InkT, (float)InkR, (float)InkB)), Str(Visible));
    // The measurement has the same size but stands at the origin with its bottom on 0, so only
    // width and height are carried over.
    EXPECT_EQ(Str(Tight), Str(cRect(0, -Visible.GetHeight(), Visible.GetWidth(), 0)));
}

TEST_F(FontPixels, TextStatesStaySetAfterADraw) {
    const int id = cRender::GetFontID("Tahoma 8");
    ASSERT_GE(id, 0);
    // Depth testing and culling are turned on first, so finding them off afterwards is the text
    // draw's doing.
    cRender::SetDepthState(cRender::GetDepthStateID(true, true, cDepthFunc::Less));
    cRender::SetCullMode(cCullMode::Back);
    cRender::DrawString(id, "x", 5.0f, 20.0f);
    GLint Src = 0, Dst = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &Src);
    glGetIntegerv(GL_BLEND_DST_RGB, &Dst);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    // Read from GL itself and not from the facade's record, so this shows what the context was
    // really given.
    EXPECT_EQ(Src, GL_SRC_ALPHA);
    EXPECT_EQ(Dst, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
}

TEST_F(FontPixels, AllShippedFontsPictureIsKept) {
    // A reviewer's picture: each font's name and sample text, one line each, white on black.
    const int PW = 512, PH = 200;
    const int Nearest =
        cRender::GetSamplerStateID(cFilter::Nearest, cAddressMode::Clamp, cAddressMode::Clamp, cAddressMode::Clamp);
    const int Target = cRender::AddRenderTarget(PW, PH, cFormat::Rgba8, Nearest, false, 0);
    ASSERT_GE(Target, 0);
    cRender::PushRenderTarget(&Target, 1, -1, nullptr, false);
    cRender::Clear(true, true, cColor(0, 0, 0, 1), 1.0f);
    float y = 4.0f;
    for (const auto &f : Shipped) {
        const int id = cRender::GetFontID(f.Name);
        ASSERT_GE(id, 0) << f.Name;
        // The line opens with a white code because text without a colour argument starts out black
        // and would vanish on the black background. The word "jumps" switches colour and the next
        // code switches back.
        const std::string Line = "#ffffffff" + std::string(f.Name) + ": The quick brown fox #ffcc00ffjumps#ffffffff 0123456789";
        const cRect r = cRender::DrawString(id, Line.c_str(), 4.0f, y, Flags::AlignTop, nullptr, 0);
        EXPECT_GT(r.GetWidth(), 0.0f);
        // With AlignTop, y is the top of the line, so the next line starts 4 pixels under the
        // returned bottom, whatever the font's height.
        y = r.Bottom + 4.0f;
    }
    cRender::PopRenderTarget();
    cImage Out;
    ASSERT_TRUE(cRender::SaveRenderTarget(Target, &Out));
    ASSERT_EQ(Out.Format, cFormat::Rgba8);
    int Lit = 0;
    for (int i = 0; i < PW * PH; i++) {
        // Tests the red byte, which is full in both the white text and the #ffcc00 word, so both
        // count as ink.
        Lit += Out.GetPixels(0)[(size_t)i * 4] > 128;
    }
    EXPECT_GT(Lit, 2000) << "every line leaves ink";
    const std::vector<unsigned char> Pixels(Out.GetPixels(0), Out.GetPixels(0) + (size_t)PW * PH * 4);
    // Made absolute so that the path printed below can be opened from any folder; the file itself
    // goes into the current directory.
    const std::string Path = fs::absolute("fonts.png").string();
    ASSERT_TRUE(WritePng(Path, PW, PH, Pixels));
    std::printf("font picture: %s\n", Path.c_str());
}
