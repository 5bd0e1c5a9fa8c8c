// comms::cImage: the engine's in-memory image. One owned byte buffer holds every stored mip
// level of a 1D, 2D, volume or cube-map image in one comms::cFormat.
//
// Pixel convention of the whole program: row 0 is the BOTTOM row of the picture, rows run
// upward; inside a row pixels run left to right, and each pixel interleaves its channels
// R, G, B, A (as many as the format has). Samples wider than a byte are little-endian.
//
// Buffer layout: levels from level 0 (largest) down; inside a level the slices of a volume
// follow each other, or the six faces of a cube map in the order +X, -X, +Y, -Y, +Z, -Z;
// inside a slice or face the rows follow each other. Level k measures max(1, Width >> k) by
// max(1, Height >> k) with max(1, Depth >> k) slices. A DXT level is made of 4 x 4 blocks
// (ceil(w / 4) per block row, ceil(h / 4) block rows per slice; 8 bytes for Dxt1, 16 for
// Dxt3 and Dxt5), block rows from the bottom.
//
// The kind follows from the fields: Depth 1 and Height 1 is 1D, Depth 1 and Height > 1 is
// 2D, Depth > 1 a volume, Depth 0 a cube map. An empty image has every field 0 and Pixels
// null. The buffer comes from array new; copies are deep. Byte counts are 64-bit.
//
// Not thread-safe: one thread at a time uses an image. Every operation that installs a new
// buffer releases the old one, which invalidates pointers into it.
#pragma once

#include "comms/image/cFormat.h"

#include <cstdint>

namespace comms {

class cImage {
public:
    enum ECopyCtor { ECopy };
    enum ESetCtor { ESet };

    cImage() = default;
    cImage(const cImage &Other);
    cImage &operator=(const cImage &Other);
    // As Create / Copy / Set; bad arguments leave the image empty (with a log line).
    cImage(cFormat::Enum Format, int Width, int Height, int Depth, int MipMapCount);
    cImage(ECopyCtor, const void *Data, cFormat::Enum Format, int Width, int Height, int Depth, int MipMapCount);
    cImage(ESetCtor, void *Data, cFormat::Enum Format, int Width, int Height, int Depth, int MipMapCount);
    ~cImage() { Free(); }

    // Sets the fields and allocates GetMipMappedSize(0, MipMapCount) bytes, contents
    // undefined. Width and Height must be at least 1, Depth at least 0 (0: cube map),
    // MipMapCount at least 1 and Format in the table. False with a log line, the image
    // emptied, on bad arguments, on a byte count that does not fit 64 bits or when memory
    // runs out.
    bool Create(cFormat::Enum Format, int Width, int Height, int Depth, int MipMapCount);
    // Adopts Data (from array new, GetMipMappedSize(0, MipMapCount) bytes) without copying.
    // The image always takes Data over: on refusal (as Create) it releases it at once.
    bool Set(void *Data, cFormat::Enum Format, int Width, int Height, int Depth, int MipMapCount);
    // A deep copy of Other (copying an empty image empties this one). False only when
    // memory runs out; the image is then empty.
    bool Copy(const cImage &Other);
    // As Create, then copies GetMipMappedSize(0, MipMapCount) bytes from Data (non-null).
    bool Copy(const void *Data, cFormat::Enum Format, int Width, int Height, int Depth, int MipMapCount);
    // Releases the buffer; the image is empty afterwards.
    void Free();
    // Keeps level 0 alone when two or more levels are stored.
    void RemoveMipMaps();

    // ---- Sizes (a Format of None stands for the image's own) ----

    // Bytes of Count levels from FirstLevel. The walk ends after a 1 x 1 x 1 level, so
    // asking for more levels than exist counts the existing ones. -1 when the count does
    // not fit 64 bits (only possible for a format other than the image's own).
    int64_t GetMipMappedSize(int FirstLevel, int Count, cFormat::Enum Format = cFormat::None) const;
    // Pixels of the same levels (six faces counted for a cube map).
    int64_t GetPixelCount(int FirstLevel, int Count) const;
    // First byte of the level; null when the level is not stored (beyond MipMapCount or
    // past the 1 x 1 x 1 level). Callers walk the levels until it answers null.
    unsigned char *GetPixels(int Level) const;
    // Bytes of one slice or face of the level.
    int64_t GetSliceSize(int Level, cFormat::Enum Format = cFormat::None) const;
    // Bytes of one row of the level; for DXT, of one row of blocks.
    int64_t GetRowSize(int Level, cFormat::Enum Format = cFormat::None) const;
    // floor(log2(max(Width, Height))) + 1, the length of a full chain; 0 for an empty image.
    int GetMipMapCountFromDimensions() const;

    cDimension::Enum GetDimension() const;
    bool IsEmpty() const { return Pixels == nullptr; }

    // ---- Conversions (false leaves the image unchanged unless said otherwise) ----

    // Converts every stored pixel. Sources: R8..Rgba32f, and Rgbe8 to Rgb32f or Rgba32f only.
    // Targets: R8..Rgba32f, Rgbe8, Rgb10a2. The same format answers true at once.
    bool ToFormat(cFormat::Enum Target);
    // Turns every 2D slice upside down; a 1D image stays as it is. False for depth formats,
    // and with a warning for a DXT image whose sides are not multiples of 4.
    bool Flip();
    // Resamples level 0 to NewWidth x NewHeight (depth kept): linear for 8-bit, 16-bit and
    // float samples, nearest for half floats. A DXT image is decompressed and mip levels are
    // dropped first, and those steps stay done even when the resize is then refused (cube
    // maps, packed formats, sides below 1 or a byte count too large).
    bool Resize(int NewWidth, int NewHeight);
    // Rounds each side to a power of two (down when it is below 3/4 of the next one up) and
    // resizes; true at once when both sides already are powers of two.
    bool MakePowerOfTwo();
    // Stores Count levels (lowered to the full chain) built by 2 x 2 x 2 box filtering. Levels
    // of packed formats are zeroed. False for DXT images and a Count below 1.
    bool CreateMipMaps(int Count);
    // Rgb8/Rgba8 to R8, Rgb16/Rgba16 to R16 with (77 R + 151 G + 28 B + 128) >> 8.
    bool ToGrayScale();
    // Keeps the flagged channels packed to the front; the format becomes the family's format
    // with that many channels. False for no channel kept; true, unchanged, for all kept.
    bool RemoveChannels(bool KeepR, bool KeepG, bool KeepB, bool KeepA);
    // Channel operations on R8..Rgba32f; false for other formats and indices outside
    // 0 .. channel count - 1.
    bool SwapChannels(int Channel0, int Channel1);
    bool CopyChannel(int From, int To);
    // 255 - v, 65535 - v or 1 - v.
    bool InvertChannel(int Channel);

    // ---- DXT ----

    // R8 and Rgb8 become Dxt1, Rgba8 becomes Dxt5. False (image unchanged) for other formats
    // and when memory runs out (logged).
    bool Compress();
    // Dxt1 becomes Rgb8, Dxt3 and Dxt5 become Rgba8; a side that is not a power of two drops
    // the mip levels first. False (unchanged) for other formats and when memory runs out.
    bool Uncompress();

    // ---- Normal maps ----

    // Turns a height image into a tangent-space normal map. A DXT image is decompressed, only
    // level 0 is kept and the sides are made powers of two; Rgb8 and Rgba8 become grey, and
    // the grey bytes are the heights. Slopes come from 5 x 5 Sobel kernels over a wrapping
    // neighbourhood, with z = Scale * 128 / max(Width, Height); a zero normal (flat heights
    // at scale 0) is coded as (0, 0, 1). Targets: Rg8 (bytes ny, nx), Rgba8 (nx, ny, nz and
    // the height), Rgb565 and Rgb10a2 (the height's two low bits on top); every face of a
    // cube map is converted. KeepAlpha with an Rgba8 source and target puts the source's
    // alpha in place of the height. A volume (Depth 2 or more) is coded slice by slice at
    // scale 1 into Rgba8 or Rgb8. False for another target, a source that does not end up
    // grey 8-bit, or when memory runs out (logged); the steps done before the refusal
    // (decompressed, one level, power-of-two sides, grey) stay done.
    bool ToNormalMap(cFormat::Enum Target, float Scale, bool KeepAlpha);

    int Width = 0;
    int Height = 0;
    int Depth = 0;
    cFormat::Enum Format = cFormat::None;
    int MipMapCount = 0;
    unsigned char *Pixels = nullptr;

private:
    // Number of levels actually stored: MipMapCount cut at the 1 x 1 x 1 level.
    int StoredLevels() const;
    // Faces or slices of a level.
    int SliceCount(int Level) const;
    void Adopt(unsigned char *Data, cFormat::Enum NewFormat);
};

// Byte size of Count levels of an image of the given measures (Depth 0: cube map); -1 for
// bad measures or a count that does not fit 64 bits.
int64_t GetImageSize(cFormat::Enum Format, int Width, int Height, int Depth, int Count);

} // namespace comms
