/*
 * Draws captions into images and turns raw float or colour buffers into picture files. A caption
 * is rasterised once into a temporary image, then blended over the target in five passes: four
 * shifted ones that darken the background and a last one that adds the text colour. The dumps
 * check their input, fill a new Rgba8 image and hand it to SaveRgbaImage, leaving the caller's
 * buffer unchanged.
 */
#include "app/render/TextOnImage.h"

#include "app/core/PackedColor.h"
#include "app/render/RgbaImage.h"
#include "comms/image/cImage.h"
#include "comms/main/cMacFont.h"
#include "comms/platform/cLog.h"

#include <cstring>

using namespace comms;

namespace {

// Outline offsets, then the text itself.
const int PassDx[5] = {-1, 1, 0, 0, 0};
const int PassDy[5] = {0, 0, -1, 1, 0};

// Dumps beyond this many pixels are refused rather than allocated.
const long long MaxDumpPixels = 1LL << 28;

bool DumpSidesOk(const char *What, const void *Data, int Width, int Height) {
    // The product is formed in 64 bits, so huge sides cannot wrap around and pass. 16384 x 16384
    // is exactly the limit and is accepted.
    if (Data == nullptr || Width <= 0 || Height <= 0 || (long long)Width * Height > MaxDumpPixels) {
        cLog::Warning("%s: no picture of %d x %d", What, Width, Height);
        return false;
    }
    return true;
}

} // namespace

void TypeTextOnImage(cImage &Image, int x, int y, const char *Text, int AlignX, int AlignY, int Size, bool Box) {
    if (Text == nullptr || Image.Format != cFormat::Rgba8 || Image.GetPixels(0) == nullptr) {
        return;
    }
    const int OldSize = cMain_GetTextSize();
    cMain_SetTextSize(Size);
    cImage Glyphs;
    int tw = 0, th = 0;
    cMain_DrawText(Text, &Glyphs, &tw, &th);
    // The shared size is put back before the glyph check, so the early return cannot leave it
    // changed.
    cMain_SetTextSize(OldSize);
    if (Glyphs.Format != cFormat::Rgba8 || Glyphs.GetPixels(0) == nullptr) {
        return;
    }
    // The measured text may not exceed the rasterised picture.
    tw = tw < Glyphs.Width ? tw : Glyphs.Width;
    th = th < Glyphs.Height ? th : Glyphs.Height;

    // Alignment turns the anchor into the text's left edge: centred at x = 100 with a width of 41,
    // it starts at 100 - 20 = 80.
    const int x0 = AlignX == 1 ? x - tw / 2 : AlignX == 2 ? x - tw : x;
    const int y0 = AlignY == 1 ? y - th / 2 : AlignY == 2 ? y - th : y;
    const uint32_t *Src = reinterpret_cast<const uint32_t *>(Glyphs.GetPixels(0));
    uint32_t *Dst = reinterpret_cast<uint32_t *>(Image.GetPixels(0));
    // Each pass covers the whole text before the next begins, so the text lands on top of the
    // finished outline.
    for (int Pass = 0; Pass < 5; Pass++) {
        const bool Outline = Pass < 4;
        // The left, right and upper copies darken at 0.3, while the copy one row below uses full
        // strength and reads as a shadow.
        const float Strength = Pass < 3 ? 0.3f : 1.0f;
        for (int d = 0; d < th; d++) {
            const int ty = y0 + d + PassDy[Pass];
            if (ty < 0 || ty >= Image.Height) {
                continue;
            }
            // The rasteriser's row 0 is its bottom: text row d counts from the top.
            const uint32_t *SrcRow = Src + (size_t)(Glyphs.Height - 1 - d) * Glyphs.Width;
            for (int k = 0; k < tw; k++) {
                const int tx = x0 + k + PassDx[Pass];
                if (tx < 0 || tx >= Image.Width) {
                    continue;
                }
                const uint32_t T = SrcRow[k];
                // The low byte of the glyph pixel serves as coverage, from 0 to 1 before the pass
                // strength is applied.
                const float a = float(T & 0xFFu) / 255.0f * Strength;
                uint32_t &Pixel = Dst[(size_t)ty * Image.Width + tx];
                cVec4 D = DW2V4D(Pixel);
                if (Outline) {
                    // Darkening multiplies what is already there, so overlapping passes add up:
                    // full coverage at 0.3 takes 200 to 140, and a second such pass takes it to
                    // 98.
                    D.x *= 1 - a, D.y *= 1 - a, D.z *= 1 - a;
                } else {
                    const cVec4 t = DW2V4D(T);
                    // With Box, faint pixels keep only 0.75 of the background while the text still
                    // adds by its real coverage. Where there is no text, 200 becomes 150.
                    const float b = Box && a < 0.15f ? 0.25f : a;
                    D.x = D.x * (1 - b) + t.x * a;
                    D.y = D.y * (1 - b) + t.y * a;
                    D.z = D.z * (1 - b) + t.z * a;
                }
                D.w = 255;
                Pixel = V4D2DW(D);
            }
        }
    }
}

bool SaveGreyFloatsToEx(const char *Path, float *Values, int Width, int Height, float Scale) {
    if (!DumpSidesOk("grey dump", Values, Width, Height)) {
        return false;
    }
    cImage Image;
    if (!CreateRgbaImage(Image, Width, Height)) {
        return false;
    }
    uint32_t *p = reinterpret_cast<uint32_t *>(Image.GetPixels(0));
    const size_t n = (size_t)Width * Height;
    for (size_t i = 0; i < n; i++) {
        const float g = Scale * Values[i] * 127.0f + 128.0f;
        // Written so that a value that is not a number ends at 0.
        const uint32_t Grey = g >= 255.0f ? 255u : g >= 0.0f ? (uint32_t)g : 0u;
        // The multiplication copies the grey byte into all three colours: 128 gives 0xFF808080.
        // Equal colours need no red and blue exchange before saving.
        p[i] = 0xFF000000u + Grey * 0x00010101u;
    }
    return SaveRgbaImage(Image, Path);
}

bool SaveGreyFloatsTo(const char *Path, float *Values, int Width, int Height) {
    return SaveGreyFloatsToEx(Path, Values, Width, Height, 1.0f);
}

bool SaveBufferTo(const char *Path, unsigned int *Colors, int Width, int Height) {
    if (!DumpSidesOk("colour dump", Colors, Width, Height)) {
        return false;
    }
    cImage Image;
    if (!CreateRgbaImage(Image, Width, Height)) {
        return false;
    }
    memcpy(Image.GetPixels(0), Colors, (size_t)Width * Height * 4);
    // The exchange works on the copy, so the caller's colours keep their order.
    ARGB2RGBA(Image);
    return SaveRgbaImage(Image, Path);
}
