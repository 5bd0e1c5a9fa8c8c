// ImageMagick on one thread, behind plain calls, for holding the layer adjustments against it
// (tests and benchmarks): an image of Width x Height 0xAARRGGBB words, its colour channels
// evaluated in place (pow or multiply by Value), its words read back. In a file of its own:
// ImageMagick's headers declare a PointInfo that clashes with the paint mesh's.
#pragma once

#include <cstdint>

// Null when ImageMagick refuses the pixels.
void *MagickImageFrom(const uint32_t *Pixels, int Width, int Height);
void MagickEvaluateColour(void *Img, bool Pow, double Value);
// Out holds Width x Height words.
void MagickPixels(void *Img, int Width, int Height, uint32_t *Out);
void MagickFree(void *Img);
