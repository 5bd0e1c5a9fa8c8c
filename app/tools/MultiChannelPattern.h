// MCLPattern: a pen image whose texels carry a colour with opacity, a signed depth, a specular
// value and an erase mask, with its ".mclp" file, conversions from and to images, TIFF and
// layered PSD files, a chain of half-size copies (mips) and wrapping bilinear samplers.
//
// A pattern holds the full form (MCLTexel), the simple form (MCLSimpleTexel: white colour and
// no erase mask) or neither; arrays are row-major, row 0 first. Pattern coordinates u and v
// run 0..1 across the width and height and wrap; there is no half-texel shift. Samplers of an
// empty pattern answer zero results.
//
// The ".mclp" file: the tag "MCLP" (full) or "MCLS" (simple) as a tag word, width and height
// as 32-bit signed, then the records; little-endian. Its reader is safe on untrusted input.
// Saves go through a temporary file renamed over the target. One thread at a time.
#pragma once

#include "app/reflection/MemberTypes.h"
#include "comms/core/cList.h"

#include <cstdint>

namespace comms {
class cVec3;
class cVec4;
} // namespace comms
class BinStream;

// Colour word: blue in bits 0-7, green 8-15, red 16-23, opacity 24-31.
struct MCLTexel {
    uint32_t Color;
    float Depth;
    float Specular; // 0..1
    float Erase;    // 0..1
};
static_assert(sizeof(MCLTexel) == 16, "the record of an \"MCLP\" file");

struct MCLSimpleTexel {
    float Opacity; // 0..1
    float Depth;
    float Specular;
};
static_assert(sizeof(MCLSimpleTexel) == 12, "the record of an \"MCLS\" file");

class MCLPattern {
public:
    MCLPattern() = default;
    ~MCLPattern();
    MCLPattern(const MCLPattern &) = delete;
    MCLPattern &operator=(const MCLPattern &) = delete;

    // Frees both texel arrays; the size and the mips stay.
    void Clear();
    // Sets the size and allocates a zero-filled full / simple array (the caller cleared the
    // pattern). False (logged, no array) for sides below 1 or when memory runs out.
    bool CreateEmpty(int w, int h);
    bool CreateEmptySimp(int w, int h);

    // Writes the simple form when the pattern has one, else the full form, and on success
    // deletes the source image (SourceName). FileName becomes Path. False (logged) for an
    // empty pattern or a failed write; the old file and the source image then stay.
    bool SaveToFile(const char *Path);
    // Clears, sets FileName and reads Path: a ".mclp" file, or any other through
    // CreateFromBitmap. False (logged, pattern empty) for a missing file, an unknown tag or a
    // size the file does not hold. A full file whose colour is all white and erase all 0 is
    // kept in the simple form.
    bool ReadFromFile(const char *Path);
    // The ".mclp" reader on a stream (Name only for the log).
    bool ReadFromStream(BinStream &In, const char *Name);

    // Builds the pattern from a ".mclp", a TIFF of 1 to 7 channels or an image; unless NoSave
    // it is then saved beside Path as ".mclp" (which deletes an image source). False
    // (logged) when the file cannot be read.
    bool CreateFromBitmap(const char *Path, bool NoSave);
    // Reads a single-layer grey stamp or the four layers SaveToPSD writes, saves to FileName
    // and activates. False (logged, pattern unchanged) for an unreadable file or another
    // layout.
    bool ReadFromPSD(const char *Path);
    // Layers "EraseMask", "Specular", "HeightMap" and "Color" of the pattern's size, 8 bits.
    // False (logged) for an empty pattern or a failed write.
    bool SaveToPSD(const char *Path);
    // Seven 16-bit channels: red, green, blue, opacity, depth, specular, erase.
    bool SaveToTIFF(const char *Path);
    bool ReadFromTIFF(const char *Path);

    // Loads the full form from FileName when absent, then builds the mips.
    void Activate();
    // Frees the full form and the mips (the simple form stays).
    void DeActivate();
    // A new pattern of half the size (caller owns it), or null when a side would be 7 or less.
    MCLPattern *GetMip();
    // Fills Mips when it is empty.
    void GenerateMips();

    // Colour (blue, green, red, opacity; 0..1) and channels (depth, specular, erase, 0) at
    // (u, v) of level L (0 the pattern, L the L-th halving, clamped to the chain). Outputs
    // untouched without a full form at that level.
    void GetPointMip(float u, float v, comms::cVec4 &Colour, comms::cVec4 &Channels, int Level);
    // (opacity, depth, specular) of the simple form at level L; zero without one.
    comms::cVec3 GetPointMipSimp(float u, float v, int Level);
    // Either form; a fractional level blends the two levels around it.
    void GetPoint(float u, float v, comms::cVec4 &Colour, comms::cVec4 &Channels, float Level);
    float GetDepthMip(float u, float v, int Level);
    float GetDepth(float u, float v, float Level);
    // Depth of the full form of the pattern itself (0 without one).
    float GetH(float u, float v);
    // The unit normal of the depth field; (0, 0, 1) for an empty pattern.
    comms::cVec3 GetNormal(float u, float v);
    // Resamples Source into this pattern's existing full form (sums for a larger source,
    // bilinear samples for a smaller one). Nothing for an empty source or target.
    void CreateInterpolatedFrom(MCLPattern &Source);

    comms::cList<MCLPattern *> Mips;
    MCLTexel *Texels = nullptr;
    MCLSimpleTexel *SimpleTexels = nullptr;
    int32_t Width = 0;
    int32_t Height = 0;
    _str FileName;
    _str SourceName;
    float DepthScale = 2.0f;

private:
    void FreeMips();
    // The pattern that level L samples.
    MCLPattern *Level(int L);
    // The full texel i of either form.
    MCLTexel FullTexel(int64_t i) const;
    // 2 x the largest |Depth|, or 2.
    void RecomputeDepthScale();
};
