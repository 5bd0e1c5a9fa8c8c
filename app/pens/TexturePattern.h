// TexturePattern: a picture sampled by normalised texture coordinates, wrapping at the edges and
// filtered bilinearly, so that it tiles endlessly under a stroke. It owns its texel arrays; the
// warp grid it points to belongs to the material or stencil that set it.
//
// Colour words are those of the image loader: blue in bits 0-7, green 8-15, red 16-23, alpha
// 24-31; a sample lists the bytes lowest first (x = blue ... w = alpha), each 0..255.
//
// Loading and building run on the main thread; sampling only reads and may run on any thread
// while the pattern is not rebuilt.
#pragma once

#include "app/reflection/MemberTypes.h"
#include "comms/core/cVec3.h"
#include "comms/core/cVec4.h"
#include "comms/platform/cThread.h"

#include <cstdint>

namespace comms {
class cImage;
} // namespace comms

class DistortedGrid;

// When set, loading logs every stage.
extern unsigned char DebugAddMaterial;

class TexturePattern {
public:
    // Empty, with neutral adjustments, a random change counter and the next serial number.
    TexturePattern();
    ~TexturePattern();
    TexturePattern(const TexturePattern &) = delete;
    TexturePattern &operator=(const TexturePattern &) = delete;

    // Frees the texel arrays and the pattern's texture; the grid, adjustments and statistics stay.
    void clear();
    // Loads an image file (flipped so that row 0 is the picture's top). False when the file
    // does not load: the pattern is then empty, named after Path.
    bool LoadTexture(const char *Path, bool Grey);
    // Builds the texels and statistics from an Rgba8 image of the loader's byte order. Name only
    // decides opacity: ".jpg" and ".bmp" pictures are opaque. The caller clears first.
    void CreateFromImage(comms::cImage &Image, bool Grey, const char *Name);
    int getWidth() const { return Width; }
    int getHeight() const { return Height; }
    // The filtered sample at (u, v); (1, 1, 1, 1) for an empty pattern, (0, 0, 0, 0) for
    // coordinates that are not finite.
    comms::cVec4 getPixelUV(float u, float v) const;
    // Blends the samples at p and q by q.z (cube mapping).
    comms::cVec4 getPixelUV2(const comms::cVec3 &p, const comms::cVec3 &q) const;
    // One texel, wrapped; (0, 0, 0, 0) without colour texels.
    comms::cVec4 getPixelXY(int x, int y) const;
    // AdjustedTexels from Source (Width x Height words) through the six adjustments, in bands
    // of rows on up to 32 threads (the processor count); with every adjustment neutral it is
    // freed instead. With Upload the result also becomes the pattern's texture (TextureID).
    // The pattern must not change until the call returns.
    void ApplyHSLBC(const uint32_t *Source, bool Upload);
    // The number of bands ApplyHSLBC cuts the rows into: the processor count, 1 to 32.
    static int BandCount();

    _str FileName;
    int32_t Width = 0, Height = 0;
    uint32_t *Texels = nullptr;
    uint32_t *WarpedTexels = nullptr;
    uint32_t *AdjustedTexels = nullptr;
    uint8_t *GreyTexels = nullptr;
    int32_t PreviewTextureID = -1;
    int32_t TextureID = -1;
    comms::cVec4 MeanColor{0, 0, 0, 0};
    comms::cVec4 BlackLevel{0, 0, 0, 0};
    comms::cVec4 WhiteLevel{0, 0, 0, 0};
    int32_t ChangeCount = 0;
    float Hue = 0.0f;
    float Saturation = 1.0f;
    float Value = 1.0f;
    float Brightness = 0.0f;
    float Contrast = 0.0f;
    float Gamma = 1.0f;
    DistortedGrid *Grid = nullptr;
    // Names the pattern in warp undo records and the warp mesh's hash: unique in the run and
    // never 0, so that a record cannot reach a later pattern at a reused address.
    const uint32_t Serial;

private:
    const uint32_t *Source() const;
};

// Swaps bytes 0 and 2 of every word and reverses the row order, in place.
void SwapF(uint32_t *Words, int Width, int Height);
// Swaps bytes 0 and 2 of the word.
void SwapDW(uint32_t &Word);
// The sixteenth root of x (four square roots in double precision).
float sq8(double x);

struct HSLBCTables;
// One band of ApplyHSLBC: rows First up to, not including, End of Source into the pattern's
// AdjustedTexels, through the tables ApplyHSLBC built for all bands.
struct HSLBCWork {
    comms::cThread::Handle Thread = 0;
    const HSLBCTables *Tables = nullptr;
    const uint32_t *Source = nullptr;
    TexturePattern *Pattern = nullptr;
    int First = 0, End = 0;
};
// The worker of one band; Work is an HSLBCWork.
void AppHSLBC_thread(void *Work);
