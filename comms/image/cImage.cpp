/*
 * Manages the owned pixel buffer and computes where levels, slices and rows lie in it. WalkSize is
 * the common base: Create sizes its allocation with it, GetPixels turns it into an offset, and the
 * byte and pixel queries wrap it. Create, Set and the copies release the old buffer first and fill
 * the fields only once the new one is accepted, so a refusal leaves an empty image. RemoveMipMaps
 * and Adopt swap the buffer while the measures stay.
 */
#include "comms/image/cImage.h"

#include "comms/core/cCoreHooks.h"
#include "comms/core/cLargePages.h"
#include "comms/image/ImageBytes.h"

#include <cstring>
#include <new>

namespace comms {

namespace {

// The shift is held to 0..31 because a wider shift of an int is undefined. Side 12 gives 3 at
// level 2 and 1 from level 3 on; a Depth of 0 also gives 1, so a cube face walks as one slice.
int LevelSide(int Side, int Level) {
    const int s = Side >> (Level < 0 ? 0 : Level < 31 ? Level : 31);
    return s > 1 ? s : 1;
}

// The size walk shared by the image's queries and GetImageSize. Units are pixels when
// CountPixels is set, otherwise bytes. -1 on overflow.
int64_t WalkSize(cFormat::Enum Format, int Width, int Height, int Depth, int FirstLevel, int Count, bool CountPixels) {
    // A Count of 0 must give 0: GetPixels(0) uses it as the offset of level 0.
    if (Count <= 0 || FirstLevel < 0) {
        return 0;
    }
    const bool Dxt = !CountPixels && cFormat::IsDxt(Format);
    int64_t w = LevelSide(Width, FirstLevel), h = LevelSide(Height, FirstLevel), d = LevelSide(Depth, FirstLevel);
    int64_t Sum = 0;
    for (int i = 0; i < Count; i++) {
        // DXT sides round up to whole blocks, so 6 x 6 pixels take 2 x 2 blocks.
        const int64_t Area = Dxt ? ((w + 3) / 4) * ((h + 3) / 4) : w * h; // sides below 2^31
        int64_t Units;
        if (__builtin_mul_overflow(Area, d, &Units) || __builtin_add_overflow(Sum, Units, &Sum)) {
            return -1;
        }
        // Nothing follows the 1 x 1 x 1 level, so an excessive Count neither adds bytes nor keeps
        // the loop running.
        if (w == 1 && h == 1 && d == 1) {
            break;
        }
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        d = d > 1 ? d / 2 : 1;
    }
    if (!CountPixels) {
        // Scaling once at the end is enough, as each level uses the same unit. Rgb8 at 4 x 2 with
        // three levels has 8 + 2 + 1 = 11 pixels, thus 33 bytes.
        const int64_t Unit = Dxt ? cFormat::BytesPerBlock(Format) : cFormat::BytesPerPixel(Format);
        if (__builtin_mul_overflow(Sum, Unit, &Sum)) {
            return -1;
        }
    }
    // The walk counted one face of a cube map. Two levels of a 2 x 2 Rgba8 cube take (4 + 1) * 4 *
    // 6 = 120 bytes.
    if (Depth == 0 && __builtin_mul_overflow(Sum, int64_t(6), &Sum)) {
        return -1;
    }
    return Sum;
}

bool ValidMeasures(cFormat::Enum Format, int Width, int Height, int Depth, int MipMapCount) {
    return cFormat::IsValid(Format) && Width >= 1 && Height >= 1 && Depth >= 0 && MipMapCount >= 1;
}

} // namespace

unsigned char *AllocImageBytes(int64_t Size) {
    // WalkSize reports overflow as -1, and callers pass that straight in, so the refusal is logged
    // here for them.
    if (Size < 0) {
        CoreError("Image too large: its byte count does not fit 64 bits");
        return nullptr;
    }
    // A size of 0, as depth formats have, still yields a non-null pointer, so such an image does
    // not count as empty.
    unsigned char *p = new (std::nothrow) unsigned char[static_cast<size_t>(Size)];
    AdviseLargePages(p, static_cast<size_t>(Size));
    if (p == nullptr) {
        CoreError("Out of memory for an image of %lld bytes", static_cast<long long>(Size));
    }
    return p;
}

int64_t GetImageSize(cFormat::Enum Format, int Width, int Height, int Depth, int Count) {
    // The level count is checked as 1 rather than Count, so a Count of 0 answers 0 instead of -1.
    if (!ValidMeasures(Format, Width, Height, Depth, 1)) {
        return -1;
    }
    return WalkSize(Format, Width, Height, Depth, 0, Count, false);
}

// The member initialisers have already made this image empty, so the Free inside Copy has nothing
// to release.
cImage::cImage(const cImage &Other) { Copy(Other); }

cImage &cImage::operator=(const cImage &Other) {
    Copy(Other);
    return *this;
}

cImage::cImage(cFormat::Enum Format, int Width, int Height, int Depth, int MipMapCount) {
    Create(Format, Width, Height, Depth, MipMapCount);
}

cImage::cImage(ECopyCtor, const void *Data, cFormat::Enum Format, int Width, int Height, int Depth, int MipMapCount) {
    Copy(Data, Format, Width, Height, Depth, MipMapCount);
}

cImage::cImage(ESetCtor, void *Data, cFormat::Enum Format, int Width, int Height, int Depth, int MipMapCount) {
    Set(Data, Format, Width, Height, Depth, MipMapCount);
}

bool cImage::Create(cFormat::Enum NewFormat, int NewWidth, int NewHeight, int NewDepth, int NewMipMapCount) {
    Free();
    if (!ValidMeasures(NewFormat, NewWidth, NewHeight, NewDepth, NewMipMapCount)) {
        CoreError("Bad image measures %d x %d x %d, %d levels, format %d", NewWidth, NewHeight, NewDepth,
                  NewMipMapCount, static_cast<int>(NewFormat));
        return false;
    }
    unsigned char *p =
        AllocImageBytes(WalkSize(NewFormat, NewWidth, NewHeight, NewDepth, 0, NewMipMapCount, false));
    if (p == nullptr) {
        return false;
    }
    Width = NewWidth;
    Height = NewHeight;
    Depth = NewDepth;
    Format = NewFormat;
    MipMapCount = NewMipMapCount;
    Pixels = p;
    return true;
}

bool cImage::Set(void *Data, cFormat::Enum NewFormat, int NewWidth, int NewHeight, int NewDepth, int NewMipMapCount) {
    // The old buffer goes before Data is looked at, so Data must not be this image's own Pixels.
    Free();
    if (Data == nullptr || !ValidMeasures(NewFormat, NewWidth, NewHeight, NewDepth, NewMipMapCount) ||
        WalkSize(NewFormat, NewWidth, NewHeight, NewDepth, 0, NewMipMapCount, false) < 0) {
        CoreError("Bad image measures %d x %d x %d, %d levels, format %d", NewWidth, NewHeight, NewDepth,
                  NewMipMapCount, static_cast<int>(NewFormat));
        delete[] static_cast<unsigned char *>(Data);
        return false;
    }
    Width = NewWidth;
    Height = NewHeight;
    Depth = NewDepth;
    Format = NewFormat;
    MipMapCount = NewMipMapCount;
    Pixels = static_cast<unsigned char *>(Data);
    return true;
}

bool cImage::Copy(const cImage &Other) {
    if (&Other == this) {
        return true;
    }
    // An empty source has zero measures, which Create would refuse; copying it is still a success.
    if (Other.Pixels == nullptr) {
        Free();
        return true;
    }
    return Copy(Other.Pixels, Other.Format, Other.Width, Other.Height, Other.Depth, Other.MipMapCount);
}

bool cImage::Copy(const void *Data, cFormat::Enum NewFormat, int NewWidth, int NewHeight, int NewDepth,
                  int NewMipMapCount) {
    if (Data == nullptr) {
        Free();
        CoreError("Image copy from no data");
        return false;
    }
    // Create frees the current buffer before the bytes are copied, so Data must not point into it.
    if (!Create(NewFormat, NewWidth, NewHeight, NewDepth, NewMipMapCount)) {
        return false;
    }
    std::memcpy(Pixels, Data, static_cast<size_t>(GetMipMappedSize(0, MipMapCount)));
    return true;
}

void cImage::Free() {
    delete[] Pixels;
    Pixels = nullptr;
    Width = Height = Depth = MipMapCount = 0;
    Format = cFormat::None;
}

void cImage::RemoveMipMaps() {
    if (MipMapCount < 2 || Pixels == nullptr) {
        return;
    }
    // Level 0 includes all slices of a volume or all six faces of a cube map.
    const int64_t Size = GetMipMappedSize(0, 1);
    unsigned char *p = AllocImageBytes(Size);
    if (p == nullptr) {
        return; // keeping every level is still a valid image
    }
    std::memcpy(p, Pixels, static_cast<size_t>(Size));
    delete[] Pixels;
    Pixels = p;
    MipMapCount = 1;
}

// Takes ownership of Data and changes only the buffer and format. The caller must size Data for
// the measures and level count, and update those itself if they differ.
void cImage::Adopt(unsigned char *Data, cFormat::Enum NewFormat) {
    delete[] Pixels;
    Pixels = Data;
    Format = NewFormat;
}

int64_t cImage::GetMipMappedSize(int FirstLevel, int Count, cFormat::Enum AsFormat) const {
    if (Pixels == nullptr) {
        return 0;
    }
    return WalkSize(AsFormat == cFormat::None ? Format : AsFormat, Width, Height, Depth, FirstLevel, Count, false);
}

int64_t cImage::GetPixelCount(int FirstLevel, int Count) const {
    if (Pixels == nullptr) {
        return 0;
    }
    return WalkSize(Format, Width, Height, Depth, FirstLevel, Count, true);
}

int cImage::StoredLevels() const {
    if (Pixels == nullptr) {
        return 0;
    }
    // Level 0 is always there. A 4 x 1 image with MipMapCount 10 stores three levels, of widths 4,
    // 2 and 1.
    int n = 1;
    for (int w = Width, h = Height, d = Depth > 1 ? Depth : 1; n < MipMapCount && (w > 1 || h > 1 || d > 1); n++) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        d = d > 1 ? d / 2 : 1;
    }
    return n;
}

// A cube map keeps six faces at every level, while the slices of a volume halve.
int cImage::SliceCount(int Level) const { return Depth == 0 ? 6 : LevelSide(Depth, Level); }

unsigned char *cImage::GetPixels(int Level) const {
    if (Level < 0 || Level >= StoredLevels()) {
        return nullptr;
    }
    // The offset is the size of all larger levels: level 2 of an 8 x 8 Rgba8 image starts at 256 +
    // 64 = 320.
    return Pixels + GetMipMappedSize(0, Level);
}

int64_t cImage::GetSliceSize(int Level, cFormat::Enum AsFormat) const {
    const cFormat::Enum f = AsFormat == cFormat::None ? Format : AsFormat;
    const int64_t w = LevelSide(Width, Level), h = LevelSide(Height, Level);
    if (cFormat::IsDxt(f)) {
        return ((w + 3) / 4) * ((h + 3) / 4) * cFormat::BytesPerBlock(f);
    }
    return w * h * cFormat::BytesPerPixel(f);
}

int64_t cImage::GetRowSize(int Level, cFormat::Enum AsFormat) const {
    const cFormat::Enum f = AsFormat == cFormat::None ? Format : AsFormat;
    const int64_t w = LevelSide(Width, Level);
    if (cFormat::IsDxt(f)) {
        return ((w + 3) / 4) * cFormat::BytesPerBlock(f);
    }
    return w * cFormat::BytesPerPixel(f);
}

int cImage::GetMipMapCountFromDimensions() const {
    unsigned int m = static_cast<unsigned int>(Width > Height ? Width : Height);
    if (Width <= 0 && Height <= 0) {
        return 0;
    }
    int n = 0;
    // Counts the bits of the larger side: 300 needs 9 bits, so 9 levels. Depth plays no part, so a
    // 4 x 4 x 16 volume gets 3 levels and ends at 1 x 1 x 4.
    for (; m != 0; m >>= 1) {
        n++;
    }
    return n;
}

cDimension::Enum cImage::GetDimension() const {
    if (Pixels == nullptr) {
        return cDimension::None;
    }
    if (Depth == 0) {
        return cDimension::Cube;
    }
    if (Depth > 1) {
        return cDimension::D3;
    }
    return Height > 1 ? cDimension::D2 : cDimension::D1;
}

} // namespace comms
