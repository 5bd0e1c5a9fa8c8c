// Format conversion, flipping, resizing, mip levels and channel operations of cImage.
#include "comms/core/cColor.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cMath.h"
#include "comms/image/ImageBytes.h"
#include "comms/image/Rescale.h"
#include "comms/image/cDxt.h"
#include "comms/image/cImage.h"

#include <algorithm>
#include <cstring>

namespace comms {

namespace {

// How one sample is stored, whatever the channel count. Other gathers the formats whose samples
// cannot be addressed one by one: packed, shared exponent, depth and DXT.
enum Family { Unorm8, Unorm16, Half16, Float32, Other };

// Each test relies on the four members of a family being consecutive in cFormat::Enum.
Family FamilyOf(cFormat::Enum f) {
    if (f >= cFormat::R8 && f <= cFormat::Rgba8) {
        return Unorm8;
    }
    if (f >= cFormat::R16 && f <= cFormat::Rgba16) {
        return Unorm16;
    }
    if (f >= cFormat::R16f && f <= cFormat::Rgba16f) {
        return Half16;
    }
    if (f >= cFormat::R32f && f <= cFormat::Rgba32f) {
        return Float32;
    }
    return Other;
}

// Other would also answer 2 here, so callers have to rule it out first.
int SampleBytes(Family f) { return f == Unorm8 ? 1 : f == Float32 ? 4 : 2; }

// Built from single bytes, so it needs no alignment and reads little-endian on any machine.
uint16_t Load16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Store16(unsigned char *p, unsigned int v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
// Copying the bytes avoids the alignment and aliasing rules that a pointer cast would break.
float LoadFloat(const unsigned char *p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
void StoreFloat(unsigned char *p, float v) { std::memcpy(p, &v, 4); }
void Store32(unsigned char *p, uint32_t v) {
    for (int i = 0; i < 4; i++) {
        p[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

// Clamped to [0, 1] (NaN as 0), scaled and rounded.
unsigned int Quantise(float v, unsigned int Max) {
    // Every comparison with NaN is false, so the negated test catches it; a plain v <= 0 would let
    // it through to the integer cast.
    if (!(v > 0.0f)) {
        return 0;
    }
    // Adding a half before the cut rounds to nearest: 0.5 with Max 255 gives 127.5 + 0.5 = 128.
    return v >= 1.0f ? Max : static_cast<unsigned int>(v * static_cast<float>(Max) + 0.5f);
}

// Integer samples are scaled by 1/255 or 1/65535 into [0, 1]; half and full floats keep their
// range. Other must not get here, as the default case reads four bytes.
float ReadSample(Family f, const unsigned char *p) {
    switch (f) {
    case Unorm8: return p[0] * 0.003921569f;
    case Unorm16: return Load16(p) * 1.5259022e-05f;
    case Half16: return cMath::Half2Float(Load16(p));
    default: return LoadFloat(p);
    }
}

// The counterpart of ReadSample. Only the integer families clamp, so float targets keep negative
// values and values above 1.
void WriteSample(Family f, unsigned char *p, float v) {
    switch (f) {
    case Unorm8: p[0] = static_cast<unsigned char>(Quantise(v, 255)); break;
    case Unorm16: Store16(p, Quantise(v, 65535)); break;
    case Half16: Store16(p, cMath::Float2Half(v)); break;
    default: StoreFloat(p, v); break;
    }
}

// A power of two shares no bit with the number below it: 64 & 63 is 0, but 96 & 95 is 64. Zero
// needs the separate test.
bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

// Mean of the 2 x 2 x 2 source samples under every target sample of one level.
template <typename T, typename Acc, typename Decode, typename Encode>
void Downsample(const T *Src, T *Dst, int sw, int sh, int sd, int Channels, Decode Dec, Encode Enc) {
    // An odd side drops its last column, row or slice: 5 columns give 2 targets, made from columns
    // 0 to 3.
    const int tw = std::max(1, sw / 2), th = std::max(1, sh / 2), td = std::max(1, sd / 2);
    // A side of 1 has no neighbour, so its step is 0 and the same sample is read twice. The sum
    // therefore always has eight terms, and the encoders can divide by 8 in every case.
    const int64_t dx = sw >= 2 ? Channels : 0;
    const int64_t Row = static_cast<int64_t>(sw) * Channels;
    const int64_t dy = sh >= 2 ? Row : 0;
    const int64_t dz = sd >= 2 ? Row * sh : 0;
    for (int z = 0; z < td; z++) {
        for (int y = 0; y < th; y++) {
            // Starts at the first source sample under the target row, with slices and rows
            // advancing by two; x then advances two pixels at a time.
            const T *r = Src + (2 * z) * Row * sh + (2 * y) * Row;
            for (int x = 0; x < tw; x++, r += 2 * Channels) {
                for (int c = 0; c < Channels; c++) {
                    const T *s = r + c;
                    const Acc Near = Dec(s[0]) + Dec(s[dx]) + Dec(s[dy]) + Dec(s[dy + dx]);
                    // A single slice counts twice: the same sum without reading it again.
                    const Acc Sum = dz == 0 ? Near + Near
                                            : Near + Dec(s[dz]) + Dec(s[dz + dx]) + Dec(s[dz + dy]) + Dec(s[dz + dy + dx]);
                    *Dst++ = Enc(Sum);
                }
            }
        }
    }
}

// Picks the sample type, and the accumulator that holds eight samples. Integer sums reach at most
// 8 * 65535 = 524280, well within 32 bits, and the shift by 3 rounds down: 10, 11, 11, 11 in a
// single slice sum to 86 and give 10. Half floats are decoded before summing because their bit
// patterns cannot be averaged.
void DownsampleLevel(Family f, const unsigned char *Src, unsigned char *Dst, int sw, int sh, int sd, int Channels) {
    switch (f) {
    case Unorm8:
        Downsample<uint8_t, uint32_t>(Src, Dst, sw, sh, sd, Channels, [](uint8_t v) { return uint32_t(v); },
                                      [](uint32_t s) { return static_cast<uint8_t>(s >> 3); });
        break;
    case Unorm16:
        Downsample<uint16_t, uint32_t>(reinterpret_cast<const uint16_t *>(Src), reinterpret_cast<uint16_t *>(Dst), sw,
                                       sh, sd, Channels, [](uint16_t v) { return uint32_t(v); },
                                       [](uint32_t s) { return static_cast<uint16_t>(s >> 3); });
        break;
    case Half16:
        Downsample<uint16_t, float>(reinterpret_cast<const uint16_t *>(Src), reinterpret_cast<uint16_t *>(Dst), sw, sh,
                                    sd, Channels, [](uint16_t v) { return cMath::Half2Float(v); },
                                    [](float s) { return cMath::Float2Half(s * 0.125f); });
        break;
    default:
        Downsample<float, float>(reinterpret_cast<const float *>(Src), reinterpret_cast<float *>(Dst), sw, sh, sd,
                                 Channels, [](float v) { return v; }, [](float s) { return s * 0.125f; });
        break;
    }
}

} // namespace

// Settles whether the source and target are supported before allocating, so a refusal leaves the
// image as it was. Two common 8-bit cases copy bytes; all other pairs pass through four floats in
// R, G, B, A order. The result goes into a new buffer that replaces the old one at the end.
bool cImage::ToFormat(cFormat::Enum Target) {
    if (Pixels == nullptr) {
        return false;
    }
    const Family From = FamilyOf(Format), To = FamilyOf(Target);
    if (Format == cFormat::Rgbe8) {
        if (Target != cFormat::Rgb32f && Target != cFormat::Rgba32f) {
            return false;
        }
    } else if (From == Other) {
        return false;
    }
    if (To == Other && Target != cFormat::Rgbe8 && Target != cFormat::Rgb10a2) {
        return false;
    }
    // Only a source from the four sample families can get here with an equal target, because the
    // checks above answer for the rest.
    if (Target == Format) {
        return true;
    }
    // The new buffer holds the same pixels at the target's size; an overflowing count arrives as
    // -1 and is refused by the allocation.
    unsigned char *Out = AllocImageBytes(GetMipMappedSize(0, MipMapCount, Target));
    if (Out == nullptr) {
        return false;
    }
    // Levels, faces and slices lie back to back without padding, so one loop over the total pixel
    // count converts them all.
    const int64_t Count = GetPixelCount(0, MipMapCount);
    const int SrcBpp = cFormat::BytesPerPixel(Format), DstBpp = cFormat::BytesPerPixel(Target);
    const int SrcChannels = cFormat::ChannelCount(Format), DstChannels = cFormat::ChannelCount(Target);
    const unsigned char *s = Pixels;
    unsigned char *d = Out;
    // A one-channel target is left out because it needs the weighted sum below, not a copy of red.
    if (From == Unorm8 && To == Unorm8 && SrcChannels >= DstChannels && DstChannels >= 2) {
        // Dropping channels of 8-bit samples: the float round trip gives every byte back as it
        // was, so the kept bytes are copied.
        if (SrcBpp == 4 && DstBpp == 3) {
            for (int64_t i = 0; i < Count; i++, s += 4, d += 3) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
        } else {
            for (int64_t i = 0; i < Count; i++, s += SrcBpp, d += DstBpp) {
                std::memcpy(d, s, size_t(DstBpp));
            }
        }
    } else if (Format == cFormat::Rgb8 && Target == cFormat::Rgba8) {
        for (int64_t i = 0; i < Count; i++, s += 3, d += 4) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = 255;
        }
    } else {
        const int SrcStep = From == Other ? 0 : SampleBytes(From);
        const int DstStep = To == Other ? 0 : SampleBytes(To);
        for (int64_t i = 0; i < Count; i++, s += SrcBpp, d += DstBpp) {
            // Channels the source lacks keep these defaults: colour 0 and alpha 1, which is
            // opaque.
            float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            if (Format == cFormat::Rgbe8) {
                const cColor v = cColor::FromRgbe(s);
                c[0] = v.r;
                c[1] = v.g;
                c[2] = v.b;
            } else {
                for (int k = 0; k < SrcChannels; k++) {
                    c[k] = ReadSample(From, s + k * SrcStep);
                }
                // Grey spreads to all three colours. A two-channel source is not spread, so its
                // blue stays 0.
                if (SrcChannels == 1) {
                    c[1] = c[2] = c[0];
                }
            }
            // The weights add up to 1, so a grey source keeps its level when it goes from R8 to
            // R16, for instance. Alpha has no influence.
            if (DstChannels == 1) {
                c[0] = 0.2125f * c[0] + 0.7154f * c[1] + 0.0721f * c[2];
            }
            if (Target == cFormat::Rgbe8) {
                Store32(d, cColor(c[0], c[1], c[2], 1.0f).ToRgbe());
            } else if (Target == cFormat::Rgb10a2) {
                // The operands are unsigned, so the two alpha bits can be shifted up to bit 31.
                // Opaque red packs to 1023 | 3 << 30, which is 0xC00003FF.
                Store32(d, Quantise(c[0], 1023) | Quantise(c[1], 1023) << 10 | Quantise(c[2], 1023) << 20 |
                               Quantise(c[3], 3) << 30);
            } else {
                for (int k = 0; k < DstChannels; k++) {
                    WriteSample(To, d + k * DstStep, c[k]);
                }
            }
        }
    }
    // Width, Height, Depth and MipMapCount stay valid because only the size of a pixel changed.
    Adopt(Out, Target);
    return true;
}

bool cImage::Flip() {
    if (Pixels == nullptr || (Format >= cFormat::Depth16 && Format <= cFormat::Depth24Stencil8)) {
        return false;
    }
    const int Levels = StoredLevels();
    if (cFormat::IsDxt(Format)) {
        // Blocks can only be reordered whole: every level's height must allow it too
        // (12 rows halve to 6, which no block reordering turns upside down).
        bool Flippable = Width % 4 == 0 && Height % 4 == 0;
        for (int Level = 1; Level < Levels && Flippable; Level++) {
            const int h = std::max(1, Height >> Level);
            // A level of at most 4 rows has a single block row, so there are no block rows to
            // reorder. Height 16 passes with 8, 4, 2 and 1; height 12 fails at 6 if that level is
            // stored.
            Flippable = h <= 4 || h % 4 == 0;
        }
        if (!Flippable) {
            CoreWarning("Compressed images must have dimensions that are multiples of 4");
            return false;
        }
    }
    if (Depth == 1 && Height == 1) {
        return true;
    }
    const int64_t Size = GetMipMappedSize(0, MipMapCount);
    unsigned char *Out = AllocImageBytes(Size);
    if (Out == nullptr) {
        return false;
    }
    // DXT slices are flipped in place inside the new buffer, so it must hold the data first. Other
    // formats are written row by row from Pixels and need no copy.
    if (cFormat::IsDxt(Format)) {
        std::memcpy(Out, Pixels, static_cast<size_t>(Size));
    }
    int64_t Offset = 0;
    for (int Level = 0; Level < Levels; Level++) {
        const int w = std::max(1, Width >> Level), h = std::max(1, Height >> Level);
        const int64_t SliceBytes = GetSliceSize(Level);
        const int64_t RowBytes = static_cast<int64_t>(w) * cFormat::BytesPerPixel(Format);
        // Offset runs on through every slice of every level, in buffer order. It advances in the
        // loop header so that the continue for DXT slices moves it too.
        for (int s = SliceCount(Level); s > 0; s--, Offset += SliceBytes) {
            if (cFormat::IsDxt(Format)) {
                FlipCompressedImage(Out + Offset, w, h, Format);
                continue;
            }
            for (int y = 0; y < h; y++) {
                // Row y lands at h - 1 - y: of three rows, 0 and 2 trade places and 1 stays.
                std::memcpy(Out + Offset + (h - 1 - y) * RowBytes, Pixels + Offset + y * RowBytes,
                            static_cast<size_t>(RowBytes));
            }
        }
    }
    Adopt(Out, Format);
    return true;
}

bool cImage::Resize(int NewWidth, int NewHeight) {
    if (Pixels == nullptr) {
        return false;
    }
    if (cFormat::IsDxt(Format) && !Uncompress()) {
        return false;
    }
    // Only level 0 is resampled, and dropping the others first means Rescale sees a buffer of
    // exactly one level.
    RemoveMipMaps();
    const Family f = FamilyOf(Format);
    // Tested after decompression, so a DXT image is judged by the format it has become.
    if (f == Other || Depth == 0) {
        return false;
    }
    if (NewWidth < 1 || NewHeight < 1) {
        CoreError("Bad image size %d x %d", NewWidth, NewHeight);
        return false;
    }
    unsigned char *Out = AllocImageBytes(GetImageSize(Format, NewWidth, NewHeight, Depth, 1));
    if (Out == nullptr) {
        return false;
    }
    const int Channels = cFormat::ChannelCount(Format);
    switch (f) {
    case Unorm8: Rescale<uint8_t>(Pixels, Out, Width, Height, Depth, NewWidth, NewHeight, Depth, Channels, true); break;
    case Unorm16:
    case Half16:
        // Both 16-bit families share this call. The last argument is true only for Unorm16, since
        // blending the bit patterns of half floats as integers would give wrong values.
        Rescale<uint16_t>(reinterpret_cast<const uint16_t *>(Pixels), reinterpret_cast<uint16_t *>(Out), Width, Height,
                          Depth, NewWidth, NewHeight, Depth, Channels, f == Unorm16);
        break;
    default:
        Rescale<float>(reinterpret_cast<const float *>(Pixels), reinterpret_cast<float *>(Out), Width, Height, Depth,
                       NewWidth, NewHeight, Depth, Channels, true);
        break;
    }
    // The old measures describe the source during Rescale, so they change only after it has
    // finished.
    Width = NewWidth;
    Height = NewHeight;
    MipMapCount = 1;
    Adopt(Out, Format);
    return true;
}

bool cImage::MakePowerOfTwo() {
    if (Pixels == nullptr) {
        return false;
    }
    if (IsPowerOfTwo(Width) && IsPowerOfTwo(Height)) {
        return true;
    }
    const auto Round = [](int s) {
        // 64 bits wide because p reaches 2^31 for sides above 2^30, which an int cannot hold.
        int64_t p = 1;
        while (p < s) {
            p <<= 1;
        }
        // Compares s with three quarters of p in whole numbers. For 100, p is 128 and 400 is not
        // below 384, so it rises to 128; for 90, 360 is below 384, so it drops to 64. A side that
        // already is a power of two stays.
        return 4 * static_cast<int64_t>(s) < 3 * p ? p / 2 : p;
    };
    const int64_t w = Round(Width), h = Round(Height);
    // Only a result of 2^31 can fail here, from a side of at least 1,610,612,736.
    if (w > cMath::IntMaxValue || h > cMath::IntMaxValue) {
        CoreError("Image of %d x %d too large to round to powers of two", Width, Height);
        return false;
    }
    return Resize(static_cast<int>(w), static_cast<int>(h));
}

bool cImage::CreateMipMaps(int Count) {
    if (Pixels == nullptr || cFormat::IsDxt(Format)) {
        return false;
    }
    if (Count < 1) {
        CoreError("Bad mip level count %d", Count);
        return false;
    }
    // The limit comes from Width and Height alone, so a volume deeper than it is wide keeps
    // several slices in its last level.
    Count = std::min(Count, GetMipMapCountFromDimensions());
    // With an unchanged count the buffer is reused, and the smaller levels are recomputed in
    // place.
    if (Count != MipMapCount) {
        unsigned char *Out = AllocImageBytes(GetMipMappedSize(0, Count));
        if (Out == nullptr) {
            return false;
        }
        // Only level 0 is carried over; the loop or the memset below fills the rest.
        std::memcpy(Out, Pixels, static_cast<size_t>(GetMipMappedSize(0, 1)));
        Adopt(Out, Format);
        // Has to be set before StoredLevels and GetPixels are used below, as both stop at
        // MipMapCount.
        MipMapCount = Count;
    }
    const Family f = FamilyOf(Format);
    const int Levels = StoredLevels();
    if (f == Other) {
        // Packed formats are not averaged; zeroed levels at least hold defined bytes.
        std::memset(GetPixels(1) ? GetPixels(1) : Pixels, 0,
                    static_cast<size_t>(Levels > 1 ? GetMipMappedSize(1, Levels - 1) : 0));
        return true;
    }
    const int Channels = cFormat::ChannelCount(Format);
    // The faces of a cube map are filtered separately, each as a single slice, so no face bleeds
    // into the next. A volume is handled in one pass that also averages across slices.
    const int Faces = Depth == 0 ? 6 : 1;
    // Each level is made from the one just finished, so the order from large to small matters.
    for (int Level = 1; Level < Levels; Level++) {
        const int sw = std::max(1, Width >> (Level - 1)), sh = std::max(1, Height >> (Level - 1));
        const int sd = Depth == 0 ? 1 : std::max(1, Depth >> (Level - 1));
        const int64_t SrcFace = GetSliceSize(Level - 1), DstFace = GetSliceSize(Level);
        const unsigned char *Src = GetPixels(Level - 1);
        unsigned char *Dst = GetPixels(Level);
        for (int Face = 0; Face < Faces; Face++) {
            DownsampleLevel(f, Src + Face * SrcFace, Dst + Face * DstFace, sw, sh, sd, Channels);
        }
    }
    return true;
}

bool cImage::ToGrayScale() {
    if (Pixels == nullptr) {
        return false;
    }
    const bool Wide = Format == cFormat::Rgb16 || Format == cFormat::Rgba16;
    if (!Wide && Format != cFormat::Rgb8 && Format != cFormat::Rgba8) {
        return false;
    }
    // The target has the same sample width as the source, so 16-bit precision is kept.
    const cFormat::Enum Target = Wide ? cFormat::R16 : cFormat::R8;
    unsigned char *Out = AllocImageBytes(GetMipMappedSize(0, MipMapCount, Target));
    if (Out == nullptr) {
        return false;
    }
    const int64_t Count = GetPixelCount(0, MipMapCount);
    const int Channels = cFormat::ChannelCount(Format);
    if (Wide) {
        const uint16_t *s = reinterpret_cast<const uint16_t *>(Pixels);
        uint16_t *d = reinterpret_cast<uint16_t *>(Out);
        for (int64_t i = 0; i < Count; i++, s += Channels) {
            // The weights add up to 256, so full white stays 65535, and the sum fits 32 bits. The
            // 128 rounds to nearest.
            d[i] = static_cast<uint16_t>((77u * s[0] + 151u * s[1] + 28u * s[2] + 128u) >> 8);
        }
    } else {
        const unsigned char *s = Pixels;
        for (int64_t i = 0; i < Count; i++, s += Channels) {
            // Pure red of 255 gives (77 * 255 + 128) >> 8 = 77. A fourth channel is stepped over
            // unread.
            Out[i] = static_cast<unsigned char>((77u * s[0] + 151u * s[1] + 28u * s[2] + 128u) >> 8);
        }
    }
    Adopt(Out, Target);
    return true;
}

bool cImage::RemoveChannels(bool KeepR, bool KeepG, bool KeepB, bool KeepA) {
    const Family f = FamilyOf(Format);
    if (Pixels == nullptr || f == Other) {
        return false;
    }
    const int Channels = cFormat::ChannelCount(Format);
    // Flags for channels the format does not have are ignored, so KeepA alone on an Rgb8 image
    // keeps nothing and is refused.
    const bool Keep[4] = {KeepR, KeepG, KeepB, KeepA};
    int Kept[4], k = 0;
    for (int c = 0; c < Channels; c++) {
        if (Keep[c]) {
            Kept[k++] = c;
        }
    }
    if (k == 0) {
        return false;
    }
    if (k == Channels) {
        return true;
    }
    // Moves down inside the family by the number of dropped channels. Rgba8 has value 4, so
    // keeping two channels gives 4 + 2 - 4 = 2, which is Rg8.
    const cFormat::Enum Target = static_cast<cFormat::Enum>(Format + k - Channels);
    unsigned char *Out = AllocImageBytes(GetMipMappedSize(0, MipMapCount, Target));
    if (Out == nullptr) {
        return false;
    }
    const int Step = SampleBytes(f);
    const int64_t Count = GetPixelCount(0, MipMapCount);
    const unsigned char *s = Pixels;
    unsigned char *d = Out;
    for (int64_t i = 0; i < Count; i++, s += Channels * Step) {
        // Kept lists source channels in ascending order, so their relative order survives: keeping
        // B and A of Rgba8 puts B first and A second.
        for (int j = 0; j < k; j++, d += Step) {
            std::memcpy(d, s + Kept[j] * Step, static_cast<size_t>(Step));
        }
    }
    Adopt(Out, Target);
    return true;
}

bool cImage::SwapChannels(int Channel0, int Channel1) {
    const Family f = FamilyOf(Format);
    const int Channels = cFormat::ChannelCount(Format);
    // Testing for Other keeps packed formats out: they report channels too, but these are not
    // whole samples that could be moved.
    if (Pixels == nullptr || f == Other || Channel0 < 0 || Channel1 < 0 || Channel0 >= Channels ||
        Channel1 >= Channels) {
        return false;
    }
    const int Step = SampleBytes(f), Bpp = Channels * Step;
    const int64_t Count = GetPixelCount(0, MipMapCount);
    unsigned char *p = Pixels;
    for (int64_t i = 0; i < Count; i++, p += Bpp) {
        // Exchanges the samples as raw bytes, so one loop serves every family. The pass covers all
        // stored levels, not just level 0.
        std::swap_ranges(p + Channel0 * Step, p + (Channel0 + 1) * Step, p + Channel1 * Step);
    }
    return true;
}

bool cImage::CopyChannel(int From, int To) {
    const Family f = FamilyOf(Format);
    const int Channels = cFormat::ChannelCount(Format);
    if (Pixels == nullptr || f == Other || From < 0 || To < 0 || From >= Channels || To >= Channels) {
        return false;
    }
    const int Step = SampleBytes(f), Bpp = Channels * Step;
    const int64_t Count = GetPixelCount(0, MipMapCount);
    unsigned char *p = Pixels;
    for (int64_t i = 0; i < Count; i++, p += Bpp) {
        // From and To may be the same channel, and memmove allows the source and target to
        // overlap.
        std::memmove(p + To * Step, p + From * Step, static_cast<size_t>(Step));
    }
    return true;
}

bool cImage::InvertChannel(int Channel) {
    const Family f = FamilyOf(Format);
    const int Channels = cFormat::ChannelCount(Format);
    if (Pixels == nullptr || f == Other || Channel < 0 || Channel >= Channels) {
        return false;
    }
    const int Step = SampleBytes(f), Bpp = Channels * Step;
    const int64_t Count = GetPixelCount(0, MipMapCount);
    // Starts at the chosen channel of the first pixel and then steps by whole pixels, so it stays
    // on that channel.
    unsigned char *p = Pixels + Channel * Step;
    for (int64_t i = 0; i < Count; i++, p += Bpp) {
        switch (f) {
        case Unorm8: p[0] = static_cast<unsigned char>(255 - p[0]); break;
        case Unorm16: Store16(p, 65535u - Load16(p)); break;
        // Decoded, inverted and encoded again. Nothing is clamped in the float families, so 3
        // becomes -2.
        case Half16: Store16(p, cMath::Float2Half(1.0f - cMath::Half2Float(Load16(p)))); break;
        default: StoreFloat(p, 1.0f - LoadFloat(p)); break;
        }
    }
    return true;
}

} // namespace comms
