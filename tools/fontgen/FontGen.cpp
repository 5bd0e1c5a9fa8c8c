// Build-time generator of the engine's bitmap fonts: for each font named on the command line
// it draws bytes 32 to 126 of a TrueType face with FreeType into one white glyph texture whose
// alpha is the coverage ("<name>.tga", 32-bit, bottom-up), and writes the font format file
// ("<name>.ff", 10,256 bytes, 32-bit little-endian words) that places the glyphs.
//
//   fontgen <output folder> <name> <font file> <points> [<name> <font file> <points>]...
//
// Points are at 96 dpi. The pen's y is the bottom of the line cell (the descender line);
// every other byte gets an empty glyph with a blank's advance (texts are UTF-8, so bytes
// above 127 are pieces of characters this font does not draw). Exits non-zero, writing
// nothing for that font, when a face cannot be read or a file cannot be written.
#include <ft2build.h>
#include FT_FREETYPE_H

#include "../GeneratedFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int Margin = 1; // blank pixels around each glyph's visible pixels
constexpr int FirstGlyph = 32, LastGlyph = 126;

struct Glyph {
    float UV[4] = {0, 0, 0, 0}; // left, top, right, bottom
    int32_t OffsetX = 0, OffsetY = 0, Width = 0, Height = 0, AdvanceX = 0, AdvanceY = 0;
};

struct Bitmap {
    int Width = 0, Rows = 0, Left = 0, Top = 0;
    std::vector<unsigned char> Alpha; // Rows x Width, top row first
    int AtlasX = 0, AtlasY = 0;       // box corner in the texture, y from the top
};

void Put32(std::vector<unsigned char> &Out, uint32_t v) {
    for (int i = 0; i < 4; i++) {
        Out.push_back((unsigned char)(v >> (8 * i)));
    }
}

void PutFloat(std::vector<unsigned char> &Out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(Out, v);
}

int NextPowerOfTwo(int n) {
    int p = 1;
    while (p < n) {
        p *= 2;
    }
    return p;
}

bool Generate(FT_Library Library, const std::string &Folder, const std::string &Name, const std::string &FontFile,
              int Points) {
    FT_Face Face;
    if (FT_New_Face(Library, FontFile.c_str(), 0, &Face) != 0) {
        std::fprintf(stderr, "fontgen: cannot read %s\n", FontFile.c_str());
        return false;
    }
    if (FT_Set_Char_Size(Face, 0, Points * 64, 96, 96) != 0) {
        std::fprintf(stderr, "fontgen: %s has no size %d\n", FontFile.c_str(), Points);
        FT_Done_Face(Face);
        return false;
    }
    const int Ascent = (int)((Face->size->metrics.ascender + 63) >> 6);
    const int Descent = (int)((-Face->size->metrics.descender + 63) >> 6);

    std::vector<Bitmap> Bitmaps(256);
    std::vector<Glyph> Glyphs(256);
    for (int c = FirstGlyph; c <= LastGlyph; c++) {
        if (FT_Load_Char(Face, (FT_ULong)c, FT_LOAD_RENDER) != 0) {
            std::fprintf(stderr, "fontgen: %s has no glyph %d\n", FontFile.c_str(), c);
            FT_Done_Face(Face);
            return false;
        }
        const FT_GlyphSlot s = Face->glyph;
        Bitmap &b = Bitmaps[c];
        b.Width = (int)s->bitmap.width;
        b.Rows = (int)s->bitmap.rows;
        b.Left = s->bitmap_left;
        b.Top = s->bitmap_top;
        b.Alpha.resize((size_t)b.Width * b.Rows);
        for (int y = 0; y < b.Rows; y++) {
            std::memcpy(&b.Alpha[(size_t)y * b.Width], s->bitmap.buffer + (ptrdiff_t)y * s->bitmap.pitch,
                        (size_t)b.Width);
        }
        Glyphs[c].AdvanceX = (int32_t)((s->advance.x + 32) >> 6);
        Glyphs[c].AdvanceY = (int32_t)((s->advance.y + 32) >> 6);
    }
    FT_Done_Face(Face);

    // Shelf packing; the first box (margins only) at the corner serves the empty glyphs.
    int AtlasWidth = 128;
    int Used = 0;
    for (;; AtlasWidth *= 2) {
        int x = 2 * Margin, y = 0, Shelf = 2 * Margin;
        bool Fits = true;
        for (int c = FirstGlyph; c <= LastGlyph; c++) {
            Bitmap &b = Bitmaps[c];
            const int w = b.Width + 2 * Margin, h = b.Rows + 2 * Margin;
            if (w > AtlasWidth) {
                Fits = false;
                break;
            }
            if (x + w > AtlasWidth) {
                x = 0, y += Shelf, Shelf = 0;
            }
            b.AtlasX = x, b.AtlasY = y;
            x += w;
            Shelf = std::max(Shelf, h);
        }
        Used = y + Shelf;
        if (Fits && Used <= AtlasWidth) {
            break;
        }
    }
    const int W = AtlasWidth, H = NextPowerOfTwo(Used);

    // RGBA rows from the top; white, alpha the coverage.
    std::vector<unsigned char> Pixels((size_t)W * H * 4, 0);
    for (size_t i = 0; i < Pixels.size(); i += 4) {
        Pixels[i] = Pixels[i + 1] = Pixels[i + 2] = 255;
    }
    auto SetUV = [W, H](Glyph &g, int x, int y, int w, int h) {
        g.UV[0] = (float)x / (float)W;
        g.UV[1] = (float)(H - y) / (float)H; // texture rows run from the bottom
        g.UV[2] = (float)(x + w) / (float)W;
        g.UV[3] = (float)(H - y - h) / (float)H;
    };
    for (int c = 0; c < 256; c++) {
        Glyph &g = Glyphs[c];
        const Bitmap &b = Bitmaps[c];
        if (c < FirstGlyph || c > LastGlyph || c == ' ') {
            // No visible pixels: a box of margins whose inside is the pen's point on the
            // baseline.
            g.Width = g.Height = 2 * Margin;
            g.OffsetX = -Margin;
            g.OffsetY = Descent - Margin;
            SetUV(g, 0, 0, 2 * Margin, 2 * Margin);
            if (c != ' ') {
                g.AdvanceX = Glyphs[' '].AdvanceX;
                g.AdvanceY = Glyphs[' '].AdvanceY;
            }
            continue;
        }
        g.Width = b.Width + 2 * Margin;
        g.Height = b.Rows + 2 * Margin;
        g.OffsetX = b.Left - Margin;
        g.OffsetY = Descent + (b.Top - b.Rows) - Margin;
        SetUV(g, b.AtlasX, b.AtlasY, g.Width, g.Height);
        for (int y = 0; y < b.Rows; y++) {
            for (int x = 0; x < b.Width; x++) {
                const size_t At = ((size_t)(b.AtlasY + Margin + y) * W + (b.AtlasX + Margin + x)) * 4;
                Pixels[At + 3] = b.Alpha[(size_t)y * b.Width + x];
            }
        }
    }

    // The format file.
    const int CellHeight = Ascent + Descent;
    std::vector<unsigned char> Ff;
    Put32(Ff, (uint32_t)CellHeight); // TopShift: a y at the line's top moves the cell below it
    Put32(Ff, 0);                    // Spare
    Put32(Ff, (uint32_t)CellHeight);
    for (const Glyph &g : Glyphs) {
        for (float f : g.UV) {
            PutFloat(Ff, f);
        }
        for (int32_t v : {g.OffsetX, g.OffsetY, g.Width, g.Height, g.AdvanceX, g.AdvanceY}) {
            Put32(Ff, (uint32_t)v);
        }
    }
    Put32(Ff, (uint32_t)Margin);
    if (Ff.size() != 10256) {
        std::fprintf(stderr, "fontgen: internal layout error\n");
        return false;
    }

    // Uncompressed true-colour Targa, 32 bits with 8 alpha bits, rows from the bottom.
    std::vector<unsigned char> Tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Tga.push_back((unsigned char)(W & 255)), Tga.push_back((unsigned char)(W >> 8));
    Tga.push_back((unsigned char)(H & 255)), Tga.push_back((unsigned char)(H >> 8));
    Tga.push_back(32), Tga.push_back(8);
    for (int y = H - 1; y >= 0; y--) {
        for (int x = 0; x < W; x++) {
            const unsigned char *p = &Pixels[((size_t)y * W + x) * 4];
            Tga.insert(Tga.end(), {p[2], p[1], p[0], p[3]});
        }
    }

    const std::string Base = Folder + "/" + Name;
    if (!WriteFile(Base + ".tga", Tga) || !WriteFile(Base + ".ff", Ff)) {
        std::fprintf(stderr, "fontgen: cannot write %s\n", Base.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 5 || (argc - 2) % 3 != 0) {
        std::fprintf(stderr, "usage: fontgen <output folder> <name> <font file> <points> ...\n");
        return 2;
    }
    FT_Library Library;
    if (FT_Init_FreeType(&Library) != 0) {
        std::fprintf(stderr, "fontgen: FreeType did not start\n");
        return 1;
    }
    bool Ok = true;
    for (int i = 2; i + 2 < argc && Ok; i += 3) {
        const int Points = std::atoi(argv[i + 2]);
        Ok = Points > 0 && Generate(Library, argv[1], argv[i], argv[i + 1], Points);
    }
    FT_Done_FreeType(Library);
    return Ok ? 0 : 1;
}
