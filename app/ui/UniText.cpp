/*
 * Turns encoded text into glyph widths and textured quads. A decoder chosen by EnableUnicode
 * yields a character code, UniTbl maps the code to an index, and that index serves both UCharSet
 * and g_Quads, which must therefore grow and shrink together. Drawing loads the glyph pages on
 * first use through InitUniTbl; measuring does not, and gives 0 for a code while there is no
 * table. Adding or resetting pages marks the cached ASCII widths and quads as stale, and they are
 * rebuilt when next asked for.
 */
#include "app/ui/UniText.h"

#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/render/RenderSystem.h"
#include "app/ui/TextManager.h"
#include "comms/core/cCoreHooks.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"

#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

// The encoding number handed to DecodeChar; at 0 ReadUTF8 passes single bytes through.
int EnableUnicode = 0;
// Null until the first page is added, then 65536 entries from character code to glyph index, with
// 0xFFFF for a code that has no glyph.
uint16_t *UniTbl = nullptr;
DynArray<OneUniChar> UCharSet;
// Texture of the glyphs being batched; -1 makes the next glyph set shader and texture anew.
int PrevUTex = -1;
int FDY = 1;

// Indexed by byte - 0xA0: byte 0xA1 reads entry 1, 0x0104.
const uint16_t _enc8859_2[96] = {
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7, 0x00A8, 0x0160, 0x015E, 0x0164,
    0x0179, 0x00AD, 0x017D, 0x017B, 0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7,
    0x00B8, 0x0161, 0x015F, 0x0165, 0x017A, 0x02DD, 0x017E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170,
    0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Holds 123 entries for the 128 bytes from 0x80 on, because five bytes have no entry; the index is
// therefore not simply byte - 0x80.
const uint16_t _Win1250[123] = {
    0x20AC, 0x201A, 0x201E, 0x2026, 0x2020, 0x2021, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D,
    0x0179, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x2122, 0x0161, 0x203A, 0x015B,
    0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8,
    0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4,
    0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A,
    0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158,
    0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4,
    0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111,
    0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC,
    0x00FD, 0x0163, 0x02D9,
};

uint16_t Win1250ToUnicode(unsigned char Byte) {
    if (Byte < 0x80) {
        return Byte;
    }
    // Counts the bytes below this one that do have an entry. For 0x8A these are the ten from 0x80
    // to 0x89 less 0x81, 0x83 and 0x88, so entry 7, 0x0160, is read. The five bytes without an
    // entry come back unchanged.
    int k = 0;
    for (int b = 0x80; b < Byte; b++) {
        if (b != 0x81 && b != 0x83 && b != 0x88 && b != 0x90 && b != 0x98) {
            k++;
        }
    }
    if (Byte == 0x81 || Byte == 0x83 || Byte == 0x88 || Byte == 0x90 || Byte == 0x98) {
        return Byte;
    }
    return _Win1250[k];
}

namespace {

// Code page tables: index lead * 256 + trail, 0 for a pair that is no single character.
struct TwoByteTable {
    // Says that building was tried, not that it succeeded.
    bool Built = false;
    std::vector<uint16_t> Map;
};

// Slots 0, 1 and 2 belong to encodings 1, 3 and 7.
TwoByteTable g_Tables[3];

const char *ConverterName(int Encoding) {
    switch (Encoding) {
    case 1: return "CP936";
    case 3: return "SHIFT_JISX0213";
    default: return "CP949";
    }
}

// Decides by byte ranges alone whether a pair may be looked up. Lead 0x90 takes trail 0x41 but not
// 0x5B, and lead 0xC9 takes none, as it lies outside every range.
bool CP949PairShape(unsigned char Lead, unsigned char Trail) {
    const bool Ext = (Trail >= 0x41 && Trail <= 0x5A) || (Trail >= 0x61 && Trail <= 0x7A);
    if (Lead >= 0x81 && Lead <= 0xA0) {
        return Ext || (Trail >= 0x81 && Trail <= 0xFE);
    }
    if (Lead >= 0xA1 && Lead <= 0xC6 && (Ext || (Trail >= 0x81 && Trail <= 0xA0))) {
        return true;
    }
    const bool KsLead = (Lead >= 0xA1 && Lead <= 0xAC) || (Lead >= 0xB0 && Lead <= 0xC8) || (Lead >= 0xCA && Lead <= 0xFD);
    return KsLead && Trail >= 0xA1 && Trail <= 0xFE;
}

void BuildTable(int Slot, int Encoding) {
    TwoByteTable &T = g_Tables[Slot];
    // Set before the work starts, so that a failure is reported once and not at every character.
    // After a failure the map is empty or all zero, and TwoByteChar gives 0 in both cases.
    T.Built = true;
    try {
        T.Map.assign(65536, 0);
    } catch (const std::bad_alloc &) {
        comms::CoreError("Out of memory for the %s table", ConverterName(Encoding));
        return;
    }
    iconv_t cd = iconv_open("UTF-16LE", ConverterName(Encoding));
    if (cd == (iconv_t)-1) {
        comms::CoreError("No converter for %s: its texts show byte by byte", ConverterName(Encoding));
        return;
    }
    for (int Lead = 0x80; Lead <= 0xFF; Lead++) {
        // Trail 0 is left out because it ends a text.
        for (int Trail = 1; Trail <= 0xFF; Trail++) {
            if (Encoding == 7 && !CP949PairShape((unsigned char)Lead, (unsigned char)Trail)) {
                continue;
            }
            char In[2] = {(char)Lead, (char)Trail};
            char Out[16];
            char *ip = In, *op = Out;
            size_t il = 2, ol = sizeof Out;
            const size_t r = iconv(cd, &ip, &il, &op, &ol);
            // The converter may hold a character back until it sees the next one: flush.
            const size_t f = iconv(cd, nullptr, nullptr, &op, &ol);
            // Puts the converter back into its initial state, so that one pair cannot influence
            // the next.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // Input left over means that the two bytes were not taken as a whole.
            if (r == (size_t)-1 || f == (size_t)-1 || il != 0) {
                continue;
            }
            // Exactly one UTF-16 unit is wanted. Two separate characters, or one that needs a
            // surrogate pair, fill four bytes and are left as 0.
            if (sizeof Out - ol != 2) {
                continue;
            }
            // The output was asked for as little-endian, so it is put together low byte first
            // whatever the host's order.
            const uint16_t u = (uint16_t)((unsigned char)Out[0] | ((unsigned char)Out[1] << 8));
            if (u >= 0xD800 && u <= 0xDFFF) {
                continue;
            }
            T.Map[Lead * 256 + Trail] = u;
        }
    }
    iconv_close(cd);
}

// Decodes one character; a malformed sequence gives its first byte as the code and a Length of 1,
// so the caller always moves on. E2 82 AC starts with v = 2, goes to 130 and then to 8364, which
// is 0x20AC with a Length of 3.
int DecodeUtf8(const unsigned char *s, int &Length) {
    Length = 1;
    const unsigned c = s[0];
    if (c < 0x80) {
        return (int)c;
    }
    int n;
    unsigned v;
    unsigned Min;
    if ((c & 0xE0) == 0xC0) {
        n = 2, v = c & 0x1F, Min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, v = c & 0x0F, Min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, v = c & 0x07, Min = 0x10000;
    } else {
        return (int)c;
    }
    for (int i = 1; i < n; i++) {
        // The terminating zero fails this test too, so a sequence cut short is not read beyond the
        // end of the text.
        if ((s[i] & 0xC0) != 0x80) {
            return (int)c;
        }
        v = (v << 6) | (s[i] & 0x3F);
    }
    // Min refuses forms longer than needed: C0 80 would yield 0, below 0x80, and is returned as
    // 0xC0.
    if (v < Min || v > 0x10FFFF) {
        return (int)c;
    }
    Length = n;
    return (int)v;
}

int DecodeTwoByte(int Encoding, const unsigned char *s, int &Length) {
    Length = 1;
    // A lead byte that ends the text stands alone.
    if (s[0] == 0 || s[1] == 0) {
        return s[0];
    }
    if (Encoding == 7 && s[0] < 0x80) {
        return s[0];
    }
    const uint16_t u = TwoByteChar(Encoding, s[0], s[1]);
    // For an unknown pair only the lead is used up, and the next call starts at the trail byte.
    if (u == 0) {
        return s[0];
    }
    Length = 2;
    return u;
}

// Texture sizes of the loaded pages, by texture id.
struct PageTexture {
    int Texture;
    int Width;
    int Height;
};
DynArray<PageTexture> g_Pages;
// Set by the first InitUniTbl even if it finds no page; only ResetGlyphPages clears it.
bool g_Tried = false;

// The texture rectangle (u, v, du, dv), v counted from the image's top row, as the batcher
// takes it: left, top, right, bottom with v counted upward.
comms::cRect BatcherUV(float u, float v, float du, float dv) {
    // With v at 0.25 and dv at 0.125 the result runs from 0.625 to 0.75.
    const float Top = 1.0f - v - dv;
    return comms::cRect(u, Top, u + du, Top + dv);
}

// Batches a textured rectangle given in the tree's coordinates (y down from the viewer's top).
void RectDown(float x, float y, float w, float h, const comms::cRect &UV, unsigned Color) {
    const comms::cViewer *Viewer = comms::cRender::s_Viewer;
    // Turns y round: in a viewport 600 high, a rectangle at 10 that is 20 high runs from 570 to
    // 590. Without a viewer the height counts as 0.
    const float H = Viewer != nullptr ? Viewer->m_State.Viewport.Bottom - Viewer->m_State.Viewport.Top : 0.0f;
    const float Top = H - y - h;
    comms::rsRect(comms::cRect(x, Top, x + w, Top + h), UV, 0.0f, Color);
}

const PageTexture *FindPage(int Texture) {
    for (int i = 0; i < g_Pages.Count(); i++) {
        if (g_Pages[i].Texture == Texture) {
            return &g_Pages[i];
        }
    }
    return nullptr;
}

} // namespace

uint16_t TwoByteChar(int Encoding, unsigned char Lead, unsigned char Trail) {
    // Encodings without a table get slot -1 and thus the answer 0, as does a lead below 0x80. The
    // table of a slot is built at its first lookup.
    const int Slot = Encoding == 1 ? 0 : Encoding == 3 ? 1 : Encoding == 7 ? 2 : -1;
    if (Slot < 0 || Lead < 0x80) {
        return 0;
    }
    if (!g_Tables[Slot].Built) {
        BuildTable(Slot, Encoding);
    }
    const std::vector<uint16_t> &M = g_Tables[Slot].Map;
    return M.empty() ? 0 : M[Lead * 256 + Trail];
}

int DecodeChar(int Encoding, const char *Text, int &Length) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(Text);
    Length = 1;
    if (s[0] == 0) {
        return 0;
    }
    // Has to come before the switch, where this byte could be taken for the lead of a pair or be
    // mapped through a table.
    if (s[0] == 0x85) {
        return 0x85;
    }
    switch (Encoding) {
    case 1:
    case 3:
    case 7: return DecodeTwoByte(Encoding, s, Length);
    case 2: return DecodeUtf8(s, Length);
    case 4:
        // The offset moves 0xC0 to 0x410 and 0xFF to 0x44F. The two bytes tested next lie outside
        // that run and are mapped singly.
        if (s[0] >= 0xC0) {
            return s[0] + 848;
        }
        return s[0] == 0xA8 ? 0x401 : s[0] == 0xB8 ? 0x451 : s[0];
    case 5: return s[0] >= 0xA0 ? _enc8859_2[s[0] - 0xA0] : s[0];
    case 6: return Win1250ToUnicode(s[0]);
    default: return s[0];
    }
}

// Despite the name it decodes whichever encoding EnableUnicode selects. Callers step on by Length,
// which may be more than 1.
int ReadUTF8(const char *Text, int &Length) {
    if (UniTbl == nullptr || EnableUnicode == 0) {
        Length = 1;
        return (unsigned char)Text[0];
    }
    return DecodeChar(EnableUnicode, Text, Length);
}

int gb2312(wchar_t *Out, const char *Text, unsigned long Size) {
    int Length = 1;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(Text);
    // With fewer than two bytes left the second must not be read, so the first is given as it
    // stands. The return value is the number of bytes used.
    const int c = Size >= 2 ? DecodeTwoByte(1, s, Length) : s[0];
    *Out = (wchar_t)c;
    return Length;
}

int Shift_JIS(wchar_t *Out, const char *Text, unsigned long Size) {
    int Length = 1;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(Text);
    // The same guard as in gb2312, with the table of encoding 3.
    const int c = Size >= 2 ? DecodeTwoByte(3, s, Length) : s[0];
    *Out = (wchar_t)c;
    return Length;
}

void SetEncodingFromLanguage() { EnableUnicode = EncodingFromName(TextManager::GetText("ENCODING"), true); }

namespace {
// Widths of the bytes below 0x80, renewed whenever the glyph tables change: every text
// layout reads them, and a lookup per call would cost more than the layout itself.
int g_AsciiWidths[128] = {};
bool g_AsciiValid = false;
unsigned g_AsciiStamp = 0; // counts the renewals of g_AsciiWidths

// A glyph's quad as DrawUChar emits it, its page's texture rectangle worked out once: a label
// draws its glyphs anew every frame. One per UCharSet entry; the rest is renewed whenever the
// pages change, as a page added later may be the one a glyph's texture names.
struct GlyphQuad {
    int Texture = -1;
    int dx = 0, dy = 0;
    float w = 0, h = 0;
    comms::cRect UV{0, 0, 0, 0}; // v counted upward
    bool Drawable = false;       // its page is known and has a size
};
DynArray<GlyphQuad> g_Quads;
bool g_QuadsValid = false;

// Hands out the quads, working them out again only when a page has changed. Its loop counts by
// UCharSet and relies on g_Quads being just as long, which AddGlyphPage sees to.
const GlyphQuad *GlyphQuads() {
    if (!g_QuadsValid) {
        for (int k = 0; k < UCharSet.Count(); k++) {
            const OneUniChar &g = UCharSet[k];
            GlyphQuad &q = g_Quads[k];
            const PageTexture *p = FindPage(g.Texture);
            q = GlyphQuad{};
            q.Texture = g.Texture;
            q.Drawable = p != nullptr && p->Width > 0 && p->Height > 0;
            if (q.Drawable) {
                const float tw = (float)p->Width, th = (float)p->Height;
                // The small addition moves the corner just inside its texel, so that rounding does
                // not fall into the neighbouring one.
                const float u = ((float)g.x + 0.0005f) / tw, v = ((float)g.y + 0.0005f) / th;
                const float du = (float)g.w / tw, dv = (float)g.h / th;
                q.dx = g.dx, q.dy = g.dy;
                q.w = (float)g.w, q.h = (float)g.h;
                q.UV = BatcherUV(u, v, du, dv);
            }
        }
        g_QuadsValid = true;
    }
    return g_Quads.ToPtr();
}
} // namespace

bool AddGlyphPage(const uint8_t *Records, size_t Size, int Texture, int Width, int Height) {
    // Both caches are dropped before anything can fail, since a run that stops halfway leaves its
    // earlier glyphs in place.
    g_AsciiValid = false;
    g_QuadsValid = false;
    if (UniTbl == nullptr) {
        UniTbl = new (std::nothrow) uint16_t[65536];
        if (UniTbl == nullptr) {
            comms::CoreError("Out of memory for the glyph table");
            return false;
        }
        // Filling with 0xFF bytes makes each 16-bit entry 0xFFFF, the mark for no glyph.
        std::memset(UniTbl, 0xFF, 65536 * sizeof(uint16_t));
    }
    // A texture already known keeps its entry, so further records can be added to the same page.
    if (FindPage(Texture) == nullptr && g_Pages.Add(PageTexture{Texture, Width, Height}) < 0) {
        return false;
    }
    // A record takes 11 bytes and an incomplete one at the end is passed over: 25 bytes hold two
    // records.
    for (size_t i = 0; i + 11 <= Size; i += 11) {
        const uint8_t *r = Records + i;
        OneUniChar g;
        g.Texture = (int16_t)Texture;
        // Two-byte fields come low byte first: 0x41 0x04 is code 0x0441.
        g.Code = (uint16_t)(r[0] | (r[1] << 8));
        g.x = (int16_t)(r[2] | (r[3] << 8));
        g.y = (int16_t)(r[4] | (r[5] << 8));
        g.w = r[6];
        g.h = r[7];
        g.Advance = r[8];
        g.dx = r[9];
        g.dy = r[10];
        g.Unused = 0;
        // The table holds 16-bit indexes and 0xFFFF means none.
        if (UCharSet.Count() >= 0xFFFF) {
            comms::CoreError("Too many glyphs: the rest of the page is left out");
            return false;
        }
        const int k = UCharSet.Add(g);
        if (k < 0) {
            return false;
        }
        if (g_Quads.Add(GlyphQuad{}) < 0) {
            // Takes the glyph back out so that both arrays keep the same length and indexes.
            UCharSet.Del(k, 1);
            return false;
        }
        // Written last, once both entries exist. A code that turns up again points to the later
        // glyph.
        UniTbl[g.Code] = (uint16_t)k;
    }
    return true;
}

void ResetGlyphPages() {
    g_AsciiValid = false;
    g_QuadsValid = false;
    delete[] UniTbl;
    UniTbl = nullptr;
    UCharSet.Clear();
    g_Quads.Clear();
    g_Pages.Clear();
    // Lets the next InitUniTbl load the pages again.
    g_Tried = false;
    PrevUTex = -1;
}

void InitUniTbl() {
    if (g_Tried) {
        return;
    }
    // Set before loading, so a missing font is not looked for again at every character drawn.
    g_Tried = true;
    for (int Page = 0; Page < 10; Page++) {
        char Name[64];
        std::snprintf(Name, sizeof Name, "Unicode/Font%02d.bf", Page);
        FILE *f = OpenFILE(Name, "rb");
        if (f == nullptr) {
            // Page numbers must run without a gap: the first missing file ends the search, whereas
            // a page with an unusable texture is merely skipped.
            break;
        }
        std::snprintf(Name, sizeof Name, "Unicode/Font%02d.dds", Page);
        const int Tex = IRS->GetTextureID(Name, false);
        const int w = Tex >= 0 ? IRS->GetTextureWidth(Tex) : 0;
        const int h = Tex >= 0 ? IRS->GetTextureHeight(Tex) : 0;
        if (w <= 0 || h <= 0) {
            CloseFILE(f);
            continue;
        }
        std::vector<uint8_t> Bytes;
        uint8_t Buf[4096];
        size_t n;
        bool Ok = true;
        while ((n = std::fread(Buf, 1, sizeof Buf, f)) > 0) {
            try {
                Bytes.insert(Bytes.end(), Buf, Buf + n);
            } catch (const std::bad_alloc &) {
                Ok = false;
                break;
            }
        }
        CloseFILE(f);
        if (!Ok) {
            comms::CoreError("Out of memory reading glyph page %d", Page);
            break;
        }
        if (Bytes.size() % 11 != 0) {
            comms::CoreWarning("Glyph page %d: %zu trailing bytes ignored", Page, Bytes.size() % 11);
        }
        if (!AddGlyphPage(Bytes.data(), Bytes.size(), Tex, w, h)) {
            break;
        }
        // Done only once a page is in; while there are no glyphs, the encoding is left as it was.
        SetEncodingFromLanguage();
    }
}

int GetCodeWidth(int Code) {
    if (UniTbl == nullptr || Code < 0 || Code > 0xFFFF) {
        return 0;
    }
    // A blank is given the width of code 99, whatever its own record says.
    if (Code == 32) {
        Code = 99;
    }
    const uint16_t k = UniTbl[Code];
    return k == 0xFFFF ? 0 : UCharSet[k].Advance;
}

int GetUCharWidth(unsigned short Code) { return GetCodeWidth(Code); }

// Returns the shared widths if they are current, even when Scratch is given, so callers must read
// through the returned pointer. Otherwise Scratch is filled and the shared table and its stamp
// stay untouched; only a call without Scratch renews them.
const int *AsciiGlyphWidths(int *Scratch) {
    if (g_AsciiValid) {
        return g_AsciiWidths;
    }
    int *Out = Scratch != nullptr ? Scratch : g_AsciiWidths;
    for (int c = 0; c < 128; c++) {
        Out[c] = GetCodeWidth(c);
    }
    if (Scratch == nullptr) {
        g_AsciiValid = true;
        g_AsciiStamp++;
    }
    return Out;
}

unsigned AsciiGlyphWidthsStamp() { return g_AsciiStamp; }

int GetUTF8Width(const char *Text, int &Length) {
    const int c = ReadUTF8(Text, Length);
    // Code 0, the end of the text, still gets a width of its own.
    if (c > 0) {
        return GetCodeWidth(c);
    }
    return GetCharWidth(0) + 1;
}

int GetUStrWidth(const char *Text) {
    if (Text == nullptr) {
        return 0;
    }
    int w = 0;
    int Pos = 0;
    // Stops after 10000 bytes even if no end has come; each step moves on by at least one.
    while (Pos < 10000 && Text[Pos] != 0) {
        int L = 1;
        const int c = ReadUTF8(Text + Pos, L);
        w += GetCodeWidth(c);
        Pos += L;
    }
    return w;
}

void FlushUText() {
    FlushText();
    rsRestoreShader();
    PrevUTex = -1;
}

namespace {
// A looked-up glyph at (x, y), its page's texture set first when another one is in use.
[[gnu::always_inline]] inline void PutGlyph(int x, int y, unsigned Color, const GlyphQuad &q) {
    if (q.Texture != PrevUTex) {
        // What is batched so far belongs to the old texture and must go out first. FlushUText also
        // resets PrevUTex, so the new value is stored after it.
        FlushUText();
        PrevUTex = q.Texture;
        static int Shader = -1, Generation = -1;
        rsSetShader(ScreenShader("text2", Shader, Generation));
        rsSetTexture(q.Texture, 0);
    }
    if (q.Drawable) {
        RectDown((float)(x + q.dx), (float)(y + q.dy + FDY), q.w, q.h, q.UV, Color);
    }
}
} // namespace

void DrawUChar(int x, int y, unsigned Color, unsigned short Code) {
    InitUniTbl();
    if (UniTbl == nullptr) {
        // Ends a glyph batch still open from before the table went away.
        if (PrevUTex != -1) {
            FlushUText();
        }
        PrevUTex = -1;
        return;
    }
    const uint16_t k = UniTbl[Code];
    if (k == 0xFFFF) {
        return;
    }
    PutGlyph(x, y, Color, GlyphQuads()[k]);
}

void DrawPlacedGlyphs(int x, int y, unsigned Color, const char *Text, const PlacedGlyph *Glyphs, int Count) {
    if (Count <= 0) {
        return;
    }
    InitUniTbl();
    if (UniTbl == nullptr) {
        for (int i = 0; i < Count; i++) {
            DrawUChar(x + Glyphs[i].dx, y + Glyphs[i].dy, Color, (unsigned char)Text[Glyphs[i].Pos]);
        }
        return;
    }
    // Drawing loads no page: the table and the quads stay as they are for the whole text.
    const GlyphQuad *Quads = GlyphQuads();
    for (int i = 0; i < Count; i++) {
        const PlacedGlyph &g = Glyphs[i];
        // Reads one byte per glyph and uses it directly as the code, so no decoder is involved
        // here.
        const uint16_t k = UniTbl[(unsigned char)Text[g.Pos]];
        if (k != 0xFFFF) {
            PutGlyph(x + g.dx, y + g.dy, Color, Quads[k]);
        }
    }
}

// The caller keeps both variables, and the shader is looked up again only when the renderer's
// generation has changed. Starting Generation at -1, as PutGlyph does, is meant to force the first
// lookup.
int ScreenShader(const char *Name, int &Shader, int &Generation) {
    if (Generation != comms::cRender::GetGeneration()) {
        Shader = IRS->GetScreenShader(Name);
        Generation = comms::cRender::GetGeneration();
    }
    return Shader;
}

void DrawTexturedRectDown(float x, float y, float w, float h, float u, float v, float du, float dv, unsigned Color) {
    RectDown(x, y, w, h, BatcherUV(u, v, du, dv), Color);
}

void DrawUTF8Char(int x, int y, const char *Text, unsigned Color) {
    int L = 1;
    const int c = ReadUTF8(Text, L);
    // Without this test the cast to 16 bits would draw a wrong glyph: 0x1F600 would turn into
    // 0xF600.
    if (c <= 0 || c > 0xFFFF) {
        return;
    }
    DrawUChar(x, y, Color, (unsigned short)c);
}
