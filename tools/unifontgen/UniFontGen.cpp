// Build-time generator of the interface glyph pages: draws the characters the interface texts
// need (Latin with the ISO 8859-2 and Windows-1250 letters, Greek, Cyrillic, CJK ideographs,
// kana, Hangul) with FreeType at 10 pixels, so that a 12-pixel line holds ascent and descent,
// into 1024 x 1024 white textures whose alpha is the coverage ("Unicode/FontNN.dds", 32-bit,
// top row first) and writes beside each the 11-byte
// records that place its glyphs ("Unicode/FontNN.bf"). Code 0x85 holds the ellipsis, which
// shortened texts end with.
//
//   unifontgen <data folder> <Latin face> <CJK face>
//
// Latin, Greek and Cyrillic come from the first face, everything it lacks from the second;
// characters neither face has are left out. Exits non-zero when a face cannot be read or a
// file cannot be written (a page is written to a temporary file and renamed).
#include <ft2build.h>
#include FT_FREETYPE_H

#include "../GeneratedFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int PageSize = 1024;
constexpr int PixelSize = 10;
constexpr int MaxPages = 10;
// The interface line is 12 pixels and glyphs are drawn one pixel below the line's top: every
// glyph is kept within the 11 rows below that.
constexpr int Room = 11;

struct Range {
    unsigned First, Last;
};

// In page order: related characters share a page, so a text rarely changes texture.
const Range Ranges[] = {
    {0x20, 0x7E},     {0xA0, 0x24F},    {0x2C6, 0x2DD},   {0x370, 0x3FF},   {0x400, 0x4FF},
    {0x2010, 0x2044}, {0x20AC, 0x20AC}, {0x2122, 0x2122}, {0x3000, 0x30FF}, {0x3130, 0x318F},
    {0xFF00, 0xFFEF}, {0x4E00, 0x9FFF}, {0xF900, 0xFAFF}, {0xAC00, 0xD7A3},
};

struct Page {
    std::vector<uint8_t> Alpha = std::vector<uint8_t>(PageSize * PageSize, 0);
    std::vector<uint8_t> Records;
    int PenX = 1, PenY = 1, RowHeight = 0;
};

void Put16(std::vector<uint8_t> &Out, unsigned v) {
    Out.push_back((uint8_t)v);
    Out.push_back((uint8_t)(v >> 8));
}

void Put32(std::vector<uint8_t> &Out, size_t At, uint32_t v) {
    for (int i = 0; i < 4; i++) {
        Out[At + i] = (uint8_t)(v >> (8 * i));
    }
}

std::vector<uint8_t> Dds(const Page &P) {
    std::vector<uint8_t> Out(128, 0);
    std::memcpy(Out.data(), "DDS ", 4);
    const uint32_t Head[] = {124, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000, PageSize, PageSize, PageSize * 4, 0, 1};
    for (int i = 0; i < 7; i++) {
        Put32(Out, 4 + 4 * i, Head[i]);
    }
    const uint32_t Format[] = {32, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    for (int i = 0; i < 8; i++) {
        Put32(Out, 76 + 4 * i, Format[i]);
    }
    Put32(Out, 108, 0x1000);
    Out.reserve(128 + PageSize * PageSize * 4);
    for (uint8_t a : P.Alpha) {
        Out.push_back(255);
        Out.push_back(255);
        Out.push_back(255);
        Out.push_back(a);
    }
    return Out;
}

FT_Face Open(FT_Library Lib, const char *Path) {
    FT_Face Face = nullptr;
    if (FT_New_Face(Lib, Path, 0, &Face) != 0 || FT_Set_Pixel_Sizes(Face, 0, PixelSize) != 0) {
        std::fprintf(stderr, "unifontgen: cannot read %s\n", Path);
        return nullptr;
    }
    return Face;
}

// Draws one character into the pages under Code; false when the pages are full.
bool Place(std::vector<Page> &Pages, FT_Face Face, int Ascent, unsigned Char, unsigned Code) {
    if (FT_Load_Char(Face, Char, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) {
        return true;
    }
    const FT_GlyphSlot g = Face->glyph;
    const int w = std::min<int>((int)g->bitmap.width, 255), h = std::min<int>((int)g->bitmap.rows, 255);
    Page *P = &Pages.back();
    if (P->PenX + w + 1 > PageSize) {
        P->PenX = 1;
        P->PenY += P->RowHeight + 1;
        P->RowHeight = 0;
    }
    if (P->PenY + h + 1 > PageSize) {
        if ((int)Pages.size() == MaxPages) {
            return false;
        }
        Pages.emplace_back();
        P = &Pages.back();
    }
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            P->Alpha[(size_t)(P->PenY + y) * PageSize + P->PenX + x] = g->bitmap.buffer[y * g->bitmap.pitch + x];
        }
    }
    Put16(P->Records, Code);
    Put16(P->Records, (unsigned)P->PenX);
    Put16(P->Records, (unsigned)P->PenY);
    P->Records.push_back((uint8_t)w);
    P->Records.push_back((uint8_t)h);
    P->Records.push_back((uint8_t)std::clamp<long>((g->advance.x + 32) >> 6, 0, 255));
    P->Records.push_back((uint8_t)std::clamp(g->bitmap_left, 0, 255));
    P->Records.push_back((uint8_t)std::clamp(Ascent - g->bitmap_top, 0, std::max(0, Room - h)));
    P->PenX += w + 1;
    P->RowHeight = std::max(P->RowHeight, h);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: unifontgen <data folder> <Latin face> <CJK face>\n");
        return 2;
    }
    FT_Library Lib;
    if (FT_Init_FreeType(&Lib) != 0) {
        return 1;
    }
    FT_Face Latin = Open(Lib, argv[2]);
    FT_Face Cjk = Open(Lib, argv[3]);
    if (Latin == nullptr || Cjk == nullptr) {
        return 1;
    }
    // The baseline: the ascender line less a pixel, which leaves the descenders their room.
    const int Ascent = (int)((Latin->size->metrics.ascender + 63) >> 6) - 1;
    std::vector<Page> Pages(1);
    bool Room = Place(Pages, Latin, Ascent, 0x2026, 0x85);
    for (const Range &r : Ranges) {
        for (unsigned c = r.First; c <= r.Last && Room; c++) {
            FT_Face Face = FT_Get_Char_Index(Latin, c) != 0 ? Latin : FT_Get_Char_Index(Cjk, c) != 0 ? Cjk : nullptr;
            if (Face != nullptr) {
                Room = Place(Pages, Face, Ascent, c, c);
            }
        }
    }
    if (!Room) {
        std::fprintf(stderr, "unifontgen: the glyphs do not fit in %d pages\n", MaxPages);
        return 1;
    }
    const std::string Folder = std::string(argv[1]) + "/Unicode";
    mkdir(argv[1], 0755);
    mkdir(Folder.c_str(), 0755);
    // Pages left from an earlier run with more pages would load after these.
    for (size_t i = Pages.size(); i < MaxPages; i++) {
        char Name[32];
        std::snprintf(Name, sizeof Name, "/Font%02d", (int)i);
        std::remove((Folder + Name + ".bf").c_str());
        std::remove((Folder + Name + ".dds").c_str());
    }
    for (size_t i = 0; i < Pages.size(); i++) {
        char Name[32];
        std::snprintf(Name, sizeof Name, "/Font%02d", (int)i);
        if (!WriteFile(Folder + Name + ".bf", Pages[i].Records) || !WriteFile(Folder + Name + ".dds", Dds(Pages[i]))) {
            std::fprintf(stderr, "unifontgen: cannot write %s%s\n", Folder.c_str(), Name);
            return 1;
        }
    }
    FT_Done_Face(Latin);
    FT_Done_Face(Cjk);
    FT_Done_FreeType(Lib);
    return 0;
}
