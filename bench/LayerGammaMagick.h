// ImageMagick on one thread, behind plain calls: an image of Side x Side 0xAARRGGBB words, its
// colour channels evaluated in place (pow or multiply by Value), its words read back.
#pragma once

#include <cstdint>

// Null when ImageMagick refuses the pixels.
void *MagickImageFrom(const uint32_t *Pixels, int Side);
void MagickEvaluateColour(void *Img, bool Pow, double Value);
// Out holds Side x Side words.
void MagickPixels(void *Img, int Side, uint32_t *Out);
void MagickFree(void *Img);
