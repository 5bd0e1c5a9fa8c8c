/*
 * Keeps the chosen font as a family number, style bits and a pixel size, and draws UTF-8 text with
 * it into an image. fontconfig supplies the sorted family list and the file for a family and
 * style, and FreeType renders the glyphs from that file. The global shorts are the shared state:
 * the panel handler and the size setter write the current values, and the change query copies them
 * to the previous ones. Public functions that use this state call cMacMain_FontInit first, so that
 * a default is in place. Drawing walks the text twice, once to measure and once to copy pixels.
 */
#include "comms/main/cMacFont.h"
#include "comms/core/cHookRegistry.h"

#include "comms/core/cCoreHooks.h"
#include "comms/image/cImage.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <string>
#include <vector>

using namespace comms;

// The -1 is also what cMacMain_FontInit tests, so setting the family back to -1 brings the default
// font, style and size back on the next call.
int16_t cMacMain_FontFamily = -1;
int16_t cMacMain_FontStyle = 0;
int16_t cMacMain_FontSize = 72;
int16_t cMacMain_PrevFontFamily = -1;
int16_t cMacMain_PrevFontStyle = 0;
int16_t cMacMain_PrevFontSize = 72;

namespace {

void NoPanel() { CoreLog("No font panel available"); }

// A FreeType face for the current family and style, reloaded when either changes.
struct FaceCache {
    FT_Library Library = nullptr;
    FT_Face Face = nullptr;
    // The font last loaded or tried. Size is not part of the key, because drawing sets the pixel
    // size on the face each time.
    int16_t Family = -1, Style = -1;
    bool Failed = false;

    // A face belongs to its library, so it is released first.
    ~FaceCache() {
        if (Face != nullptr) {
            FT_Done_Face(Face);
        }
        if (Library != nullptr) {
            FT_Done_FreeType(Library);
        }
    }
};

FaceCache &Cache() {
    static FaceCache c;
    return c;
}

// The file and face index fontconfig matches for a family name and style bits; false when
// nothing matches.
bool MatchFile(const char *Family, int Style, std::string *File, int *Index) {
    FcPattern *Pattern = FcPatternCreate();
    if (Pattern == nullptr) {
        return false;
    }
    FcPatternAddString(Pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(Family));
    FcPatternAddInteger(Pattern, FC_WEIGHT, (Style & cMacFont_Bold) != 0 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(Pattern, FC_SLANT, (Style & cMacFont_Italic) != 0 ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // fontconfig needs both substitutions before a match: the first applies the configured rules
    // and aliases, the second fills in what the pattern leaves open.
    FcConfigSubstitute(nullptr, Pattern, FcMatchPattern);
    FcDefaultSubstitute(Pattern);
    FcResult Result = FcResultNoMatch;
    // This finds the nearest font, so a family that is not installed usually yields another
    // family's file instead of a failure.
    FcPattern *Match = FcFontMatch(nullptr, Pattern, &Result);
    FcPatternDestroy(Pattern);
    bool Found = false;
    FcChar8 *Path = nullptr;
    // Path points into Match, so the name is copied to File before Match is destroyed.
    if (Match != nullptr && FcPatternGetString(Match, FC_FILE, 0, &Path) == FcResultMatch && Path != nullptr) {
        *File = reinterpret_cast<const char *>(Path);
        *Index = 0;
        // A collection file holds several faces; the 0 set above stays when the match carries no
        // index.
        FcPatternGetInteger(Match, FC_INDEX, 0, Index);
        Found = true;
    }
    if (Match != nullptr) {
        FcPatternDestroy(Match);
    }
    return Found;
}

// The face of the current font; null (logged once per font) when it cannot be loaded.
FT_Face CurrentFace() {
    FaceCache &c = Cache();
    // A null face is a valid hit: a font that failed is neither retried nor logged again until the
    // family or style changes.
    if (c.Family == cMacMain_FontFamily && c.Style == cMacMain_FontStyle) {
        return c.Face;
    }
    if (c.Face != nullptr) {
        FT_Done_Face(c.Face);
        c.Face = nullptr;
    }
    // Recorded before the attempts below, so that each early return leaves the failure cached.
    c.Family = cMacMain_FontFamily;
    c.Style = cMacMain_FontStyle;
    // Library stays null after a failure, so the next change of font tries to start FreeType
    // again.
    if (c.Library == nullptr && FT_Init_FreeType(&c.Library) != 0) {
        c.Library = nullptr;
        CoreLog("The text rasteriser could not start FreeType");
        return nullptr;
    }
    const cStr Name = cMain_GetFontName();
    if (Name.IsEmpty()) {
        CoreLog("No font family is chosen");
        return nullptr;
    }
    std::string File;
    int Index = 0;
    if (!MatchFile(Name.ToCharPtr(), c.Style, &File, &Index)) {
        CoreLog("No font file matches the family \"%s\"", Name.ToCharPtr());
        return nullptr;
    }
    if (FT_New_Face(c.Library, File.c_str(), Index, &c.Face) != 0) {
        c.Face = nullptr;
        CoreLog("The font file \"%s\" cannot be loaded", File.c_str());
    }
    return c.Face;
}

// The next code point of UTF-8 text; invalid or overlong sequences are skipped a byte at a
// time. -1 at the end.
int NextCodePoint(const unsigned char *&s) {
    while (*s != 0) {
        const unsigned char b = *s;
        int Extra = 0, c = 0;
        if (b < 0x80) {
            s++;
            return b;
        } else if ((b & 0xE0) == 0xC0) {
            // The lead byte gives the number of bytes that follow and the top bits of the value.
            // For C3 A9, c starts as 3 and ends as (3 << 6) | 0x29 = 0xE9.
            Extra = 1, c = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            Extra = 2, c = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            Extra = 3, c = b & 0x07;
        } else {
            s++;
            continue;
        }
        int i = 1;
        for (; i <= Extra; i++) {
            // The terminating zero is not a continuation byte, so a sequence cut short at the end
            // of the text stops here without reading past it.
            if ((s[i] & 0xC0) != 0x80) {
                break;
            }
            c = (c << 6) | (s[i] & 0x3F);
        }
        if (i <= Extra) {
            // Only the lead byte is skipped, as the byte that broke the sequence may start a
            // character: C3 41 still yields "A".
            s++;
            continue;
        }
        // The smallest value that needs this many extra bytes. C0 80 decodes to 0, below 0x80, and
        // is dropped as overlong.
        static const int Least[4] = {0, 0x80, 0x800, 0x10000};
        s += Extra + 1;
        // Surrogates and values above 0x10FFFF are dropped too. The complete sequence has already
        // been stepped over.
        if (c < Least[Extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            continue;
        }
        return c;
    }
    return -1;
}

// Walks the glyphs of Text on a baseline at pen x 0, calling Visit with each rendered bitmap
// and its left and top (pixels, y up from the baseline).
template <class F> void WalkGlyphs(FT_Face Face, const char *Text, F Visit) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(Text);
    // In FreeType's 26.6 fixed point, 64 units to a pixel: 832 >> 6 is pixel 13. Fractions add up
    // across the text and are cut only when a glyph is placed.
    long PenX = 0;
    FT_UInt Prev = 0;
    const bool Kerning = FT_HAS_KERNING(Face);
    for (int c = NextCodePoint(s); c >= 0; c = NextCodePoint(s)) {
        const FT_UInt Glyph = FT_Get_Char_Index(Face, (FT_ULong)c);
        // Glyph 0 stands for a missing character and takes no part in kerning.
        if (Kerning && Prev != 0 && Glyph != 0) {
            FT_Vector Delta;
            if (FT_Get_Kerning(Face, Prev, Glyph, FT_KERNING_DEFAULT, &Delta) == 0) {
                PenX += Delta.x;
            }
        }
        Prev = Glyph;
        // A glyph that cannot be loaded draws nothing and does not move the pen.
        if (FT_Load_Glyph(Face, Glyph, FT_LOAD_RENDER) != 0) {
            continue;
        }
        const FT_GlyphSlot g = Face->glyph;
        // A space has no bitmap but still advances the pen below.
        if (g->bitmap.width > 0 && g->bitmap.rows > 0 && g->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            // The bitmap lives in the face's glyph slot and is overwritten by the next load, so
            // Visit must finish with it before returning.
            Visit(g->bitmap, (int)(PenX >> 6) + g->bitmap_left, g->bitmap_top);
        }
        PenX += g->advance.x;
    }
}

} // namespace

#define PELM_MAC_FONT_UI_ENTRIES(X, T) \
    X(T, TogglePanel, NoPanel, Hook)
PELM_HOOK_TABLE(cMacFont_UI, PELM_MAC_FONT_UI_ENTRIES)

const cList<cStr> &cMacFont_Families() {
    static cList<cStr> Families;
    static bool Read = false;
    if (Read) {
        return Families;
    }
    // Set before the listing, so an empty result is kept as well. The list never changes
    // afterwards, which keeps family numbers valid for the whole run.
    Read = true;
    // An empty pattern matches every font; the object set asks for the family name alone.
    FcPattern *Pattern = FcPatternCreate();
    FcObjectSet *Objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet *Set = Pattern != nullptr && Objects != nullptr ? FcFontList(nullptr, Pattern, Objects) : nullptr;
    std::vector<std::string> Names;
    for (int i = 0; Set != nullptr && i < Set->nfont; i++) {
        FcChar8 *Name = nullptr;
        if (FcPatternGetString(Set->fonts[i], FC_FAMILY, 0, &Name) == FcResultMatch && Name != nullptr) {
            Names.emplace_back(reinterpret_cast<const char *>(Name));
        }
    }
    if (Set != nullptr) {
        FcFontSetDestroy(Set);
    }
    if (Objects != nullptr) {
        FcObjectSetDestroy(Objects);
    }
    if (Pattern != nullptr) {
        FcPatternDestroy(Pattern);
    }
    // std::unique removes only neighbouring duplicates, so the sort has to come first. A family
    // appears once for each of its fonts, such as regular and bold.
    std::sort(Names.begin(), Names.end());
    Names.erase(std::unique(Names.begin(), Names.end()), Names.end());
    // Family numbers are 16-bit.
    for (size_t i = 0; i < Names.size() && i < 0x7FFF; i++) {
        Families.Add(cStr(Names[i].c_str()));
    }
    return Families;
}

void cMacMain_FontInit() {
    if (cMacMain_FontFamily != -1) {
        return;
    }
    const cList<cStr> &Families = cMacFont_Families();
    // Stays 0, the first family, when the match is not in the list. With no fonts at all it is
    // still 0, and cMain_GetFontName then answers "".
    int16_t Family = 0;
    FcPattern *Pattern = FcNameParse(reinterpret_cast<const FcChar8 *>("Times New Roman"));
    if (Pattern != nullptr) {
        FcConfigSubstitute(nullptr, Pattern, FcMatchPattern);
        FcDefaultSubstitute(Pattern);
        FcResult Result = FcResultNoMatch;
        FcPattern *Match = FcFontMatch(nullptr, Pattern, &Result);
        FcChar8 *Name = nullptr;
        if (Match != nullptr && FcPatternGetString(Match, FC_FAMILY, 0, &Name) == FcResultMatch && Name != nullptr) {
            // Name points into Match, so the search has to finish before Match is destroyed.
            for (int i = 0; i < Families.Count(); i++) {
                if (Families[i] == reinterpret_cast<const char *>(Name)) {
                    Family = (int16_t)i;
                    break;
                }
            }
        }
        if (Match != nullptr) {
            FcPatternDestroy(Match);
        }
        FcPatternDestroy(Pattern);
    }
    cMacMain_FontFamily = Family;
    cMacMain_FontStyle = 0;
    cMacMain_FontSize = 72;
    cMacMain_PrevFontFamily = cMacMain_FontFamily;
    cMacMain_PrevFontStyle = cMacMain_FontStyle;
    cMacMain_PrevFontSize = cMacMain_FontSize;
}

bool cMacMain_FontHandler(bool HasFamily, int16_t Family, bool HasStyle, int16_t Style, bool HasSize, int16_t Size) {
    // Must come before the values are taken: with the family still -1, a later initialisation
    // would overwrite a style or size set here.
    cMacMain_FontInit();
    if (HasFamily) {
        cMacMain_FontFamily = Family;
    }
    if (HasStyle) {
        cMacMain_FontStyle = Style;
    }
    if (HasSize) {
        cMacMain_FontSize = Size;
    }
    return true;
}

// 100 goes 32, 64, 128. Zero or a negative N gives 32, and 5000 gives 4096, so a caller has to
// clip what does not fit.
int cMacFont_ImageSide(int N) {
    int Side = 32;
    while (Side < N && Side < 4096) {
        Side *= 2;
    }
    return Side;
}

namespace comms {

void cMain_DrawText(const char *Text, cImage *Image, int *Width, int *Height) {
    if (Image == nullptr) {
        return;
    }
    cMacMain_FontInit();
    if (Text == nullptr) {
        Text = "";
    }
    // Made before the font is touched, so that the early returns for a missing face leave a blank
    // image instead of the old content.
    if (!Image->Create(cFormat::Rgba8, 32, 32, 1, 1)) {
        return;
    }
    std::fill(Image->Pixels, Image->Pixels + Image->GetMipMappedSize(0, 1), 0);
    FT_Face Face = CurrentFace();
    // Width 0 tells FreeType to use the height for both. The lower bound of 1 is needed because
    // the panel handler stores sizes unchecked.
    if (Face == nullptr || FT_Set_Pixel_Sizes(Face, 0, (FT_UInt)std::max<int>(1, cMacMain_FontSize)) != 0) {
        return;
    }

    // Ink bounds, y up from the baseline.
    bool Any = false;
    int Right = 0, Top = 0, Bottom = 0;
    WalkGlyphs(Face, Text, [&](const FT_Bitmap &Bitmap, int Left, int GlyphTop) {
        const int r = Left + (int)Bitmap.width, b = GlyphTop - (int)Bitmap.rows;
        Right = Any ? std::max(Right, r) : r;
        Top = Any ? std::max(Top, GlyphTop) : GlyphTop;
        Bottom = Any ? std::min(Bottom, b) : b;
        Any = true;
    });
    const int MeasuredW = std::max(0, Right), MeasuredH = Any ? Top - Bottom : 0;
    if (Width != nullptr) {
        *Width = MeasuredW;
    }
    if (Height != nullptr) {
        *Height = MeasuredH;
    }

    // Text beyond 4096 pixels is clipped by the row and column tests below, while Width and Height
    // keep the full measure.
    const int W = cMacFont_ImageSide(MeasuredW), H = cMacFont_ImageSide(MeasuredH);
    if (!Image->Create(cFormat::Rgba8, W, H, 1, 1)) {
        return;
    }
    unsigned char *Pixels = Image->Pixels;
    std::fill(Pixels, Pixels + Image->GetMipMappedSize(0, 1), 0);
    // The ink's top is the image's top row (H - 1, as row 0 is the bottom).
    WalkGlyphs(Face, Text, [&](const FT_Bitmap &Bitmap, int Left, int GlyphTop) {
        for (unsigned int gy = 0; gy < Bitmap.rows; gy++) {
            // Top - GlyphTop is how far this glyph starts below the highest ink. With H 64, Top 50
            // and GlyphTop 40, its first row lands on 63 - 10 = 53.
            const int Row = H - 1 - (Top - GlyphTop) - (int)gy;
            if (Row < 0 || Row >= H) {
                continue;
            }
            // Rows are pitch bytes apart, which may be more than the width. The signed cast keeps
            // the product right for a negative pitch.
            const unsigned char *Src = Bitmap.buffer + (ptrdiff_t)gy * Bitmap.pitch;
            for (unsigned int gx = 0; gx < Bitmap.width; gx++) {
                const int x = Left + (int)gx;
                // Left is negative when a first glyph reaches back past the pen's start; those
                // columns are cut off.
                if (x < 0 || x >= W || Src[gx] == 0) {
                    continue;
                }
                unsigned char *p = Pixels + ((size_t)Row * W + x) * 4;
                // Neighbouring glyph boxes can overlap, so the stronger coverage is kept and a
                // faint edge does not erase ink already drawn.
                const unsigned char v = std::max(p[3], Src[gx]);
                p[0] = p[1] = p[2] = p[3] = v;
            }
        }
    });
}

int cMain_GetTextSize() {
    cMacMain_FontInit();
    return cMacMain_FontSize;
}

void cMain_SetTextSize(int Size) {
    cMacMain_FontInit();
    // The upper bound keeps the cast from wrapping: 40000 becomes 32767.
    cMacMain_FontSize = (int16_t)std::clamp(Size, 1, 0x7FFF);
}

void cMain_ChooseFont() {
    cMacMain_FontInit();
    cMacFont_UI::TogglePanel();
}

bool cMain_GetFontChanged() {
    cMacMain_FontInit();
    if (cMacMain_FontFamily == cMacMain_PrevFontFamily && cMacMain_FontStyle == cMacMain_PrevFontStyle &&
        cMacMain_FontSize == cMacMain_PrevFontSize) {
        return false;
    }
    // Answering true consumes the change, so a second caller asking right after gets false.
    cMacMain_PrevFontFamily = cMacMain_FontFamily;
    cMacMain_PrevFontStyle = cMacMain_FontStyle;
    cMacMain_PrevFontSize = cMacMain_FontSize;
    return true;
}

cStr cMain_GetFontName() {
    cMacMain_FontInit();
    const cList<cStr> &Families = cMacFont_Families();
    // The panel handler does not check family numbers, so one outside the list is caught here.
    if (cMacMain_FontFamily < 0 || cMacMain_FontFamily >= Families.Count()) {
        return cStr();
    }
    return Families[cMacMain_FontFamily];
}

} // namespace comms
