// The application's images: a comms::cImage of format Rgba8 whose pixels are handled as 32-bit
// words 0xAARRGGBB, so bytes blue, green, red, alpha in memory. The image codecs and the
// textures expect red, green, blue, alpha: ARGB2RGBA exchanges the first and third byte of
// every pixel and is its own inverse.
//
// Main thread only (textures, and the preview cache is unguarded).
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cStr.h"

#include <cstdint>

namespace comms {
class cImage;
} // namespace comms

// An Rgba8 image of one level; false (logged by the image) for bad sides.
bool CreateRgbaImage(comms::cImage &Image, int Width, int Height);
// Loads a file into an Rgba8 image of the application's byte order (DXT images are
// uncompressed); false when loading or the conversion fails.
bool LoadRgbaImage(comms::cImage &Image, const char *Path);
// Flips the image upside down (it stays flipped) and saves it; when that fails, saves it again
// as Rgb8 into a folder made on the way. False (logged) when neither save wrote the file.
// Callers exchange red and blue themselves (ARGB2RGBA) before saving.
bool SaveRgbaImage(comms::cImage &Image, const char *Path);
// Exchanges the first and third byte of every pixel in place; nothing for a null buffer.
void ARGB2RGBA(comms::cImage &Image);
void ARGB2RGBA(uint32_t *Pixels, int Count);

// A new texture on every call (-1 on failure).
int GetTextureByRgbaImage(const comms::cImage &Image);
int GetTextureByRgbaImageClamped(const comms::cImage &Image);

// A preview texture made once per path (letter case ignored) and kept for the process.
struct TexPreview {
    comms::cStr Name;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t TextureID = -1;
};
extern comms::cList<TexPreview *> TPreviews;

// The preview of an image fitted within MaxWidth x MaxHeight keeping its aspect (at least 1 x 1);
// its size goes to Width and Height. -1 with 0 x 0 when the image cannot be loaded (nothing is
// cached then, so the next request tries again).
int GetPreviewOfTexture(const char *Path, int MaxWidth, int MaxHeight, int *Width, int *Height);
