// Interface text decoding and glyph pages.
//
// Texts are byte strings in the encoding of the current language ("ENCODING"); ReadUTF8
// decodes one character of them. Glyphs come from up to ten pre-rendered pages
// ("Unicode/Font%02d.bf" records with the texture "Unicode/Font%02d.dds"); UniTbl maps a
// character code (16 bits) to its glyph. Glyphs are batched per texture and drawn by
// FlushUText, which every caller that draws something else after glyphs calls first.
//
// Code points above U+FFFF decode but have no glyph: they are zero wide and draw nothing.
// Page files are outside input: a record count is the file size / 11, nothing more.
// Main thread only.
#pragma once

#include "app/core/DynArray.h"

#include <cstddef>
#include <cstdint>

struct OneUniChar {
    int16_t Texture;
    uint16_t Code;
    int16_t x, y;
    uint8_t w, h;
    uint8_t Advance;
    uint8_t dx, dy;
    uint8_t Unused;
};

// 0 single bytes, 1 GB2312, 2 UTF8, 3 Shift_JIS, 4 RUS, 5 POLISH, 6 Win1250, 7 CP949.
extern int EnableUnicode;
// 65536 glyph indexes (0xFFFF none); null until a page has loaded.
extern uint16_t *UniTbl;
extern DynArray<OneUniChar> UCharSet;
extern int PrevUTex;
extern int FDY;
extern const uint16_t _enc8859_2[96];
// Windows-1250 for the bytes 0x80..0xFF: the 123 defined code points in byte order.
extern const uint16_t _Win1250[123];

// The whole Windows-1250 upper half; its five undefined bytes keep their byte value.
uint16_t Win1250ToUnicode(unsigned char Byte);

// Loads the glyph pages once; later calls return at once.
void InitUniTbl();
// Sets EnableUnicode from the current language's "ENCODING" text.
void SetEncodingFromLanguage();

// Decodes one character of Text in encoding Encoding, whatever is loaded: the code (0 at the
// end of the text) and, in Length, its bytes (at least 1 for a non-empty text). Invalid input
// gives the first byte with length 1.
int DecodeChar(int Encoding, const char *Text, int &Length);
// DecodeChar in EnableUnicode once a page has loaded; bytes pass through before, and 0x85
// always does.
int ReadUTF8(const char *Text, int &Length);
// One character of GB2312 (code page 936) or Shift_JIS X0213 into Out; 2 or 1 bytes.
int gb2312(wchar_t *Out, const char *Text, unsigned long Size);
int Shift_JIS(wchar_t *Out, const char *Text, unsigned long Size);
// The two-byte decoders' tables (built once from the C library's converters): the code
// point of a lead/trail pair, 0 when the pair is not one character of the encoding.
// Encoding 1, 3 or 7.
uint16_t TwoByteChar(int Encoding, unsigned char Lead, unsigned char Trail);

// Adds glyph records (11 bytes each, little-endian) of one page whose texture is Texture of
// Width x Height pixels; a partial trailing record is ignored. Makes UniTbl on first use.
// False when memory ran out.
bool AddGlyphPage(const uint8_t *Records, size_t Size, int Texture, int Width, int Height);
// Drops every page and glyph (tests).
void ResetGlyphPages();

int GetUCharWidth(unsigned short Code);
// Glyph width of the decoded character, for a code above U+FFFF 0.
int GetCodeWidth(int Code);
// GetCodeWidth of the codes 0 to 127 with the pages loaded now. Loading pages never changes a
// table handed out: a stale one is renewed by the next call with a null Scratch, while a call
// with Scratch (128 ints) computes the widths there and leaves the kept table as it is.
const int *AsciiGlyphWidths(int *Scratch);
// Changes whenever the kept table of AsciiGlyphWidths is renewed.
unsigned AsciiGlyphWidthsStamp();
int GetUTF8Width(const char *Text, int &Length);
// Sum of the advance widths; at most 10000 bytes are consumed.
int GetUStrWidth(const char *Text);

// Batches one glyph; y is the top of the line.
void DrawUChar(int x, int y, unsigned Color, unsigned short Code);
// A glyph of a laid-out text: where it lies from the text's origin, and its byte in the text.
struct PlacedGlyph {
    int dx, dy, Pos;
};
// DrawUChar of each glyph's byte at the origin (x, y) plus its offset, in order: for texts whose
// bytes are their own codes (plain bytes below 0x80).
void DrawPlacedGlyphs(int x, int y, unsigned Color, const char *Text, const PlacedGlyph *Glyphs, int Count);
void DrawUTF8Char(int x, int y, const char *Text, unsigned Color);
void FlushUText();

// The screen shader of that name, looked up again only when the renderer was started anew.
int ScreenShader(const char *Name, int &Shader, int &Generation);
// Batches a textured rectangle given in the tree's coordinates (y down from the viewer's top)
// with texture coordinates from the image's top row; the batcher counts y and v upward.
void DrawTexturedRectDown(float x, float y, float w, float h, float u, float v, float du, float dv, unsigned Color);
