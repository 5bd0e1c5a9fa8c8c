/*
 * Packs 8-bit images into DXT blocks, unpacks them and flips them while still packed. Compress and
 * Uncompress walk levels, slices and 4 x 4 blocks in the same order, build the result in a new
 * buffer and hand it to Adopt only when it is complete, since the loops still read the old Pixels
 * and Format. Block values travel as 64-bit integers, with Load64 and Store64 fixing the byte
 * order. The colour encoders keep colour 0 above colour 1, which the decoder takes as four-colour
 * mode for Dxt1.
 */
#include "comms/image/cDxt.h"

#include "comms/core/cCoreHooks.h"
#include "comms/image/ImageBytes.h"
#include "comms/image/cImage.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace comms {

namespace {

// Writes byte by byte, lowest first, so the stored block is the same on hosts of either byte
// order.
void Store64(unsigned char *p, uint64_t v) {
    for (int i = 0; i < 8; i++) {
        p[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

uint64_t Load64(const unsigned char *p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) {
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    }
    return v;
}

uint64_t ColorBlock(unsigned int Color0, unsigned int Color1, uint32_t Indices) {
    return Color0 | Color1 << 16 | static_cast<uint64_t>(Indices) << 32;
}

// 5- and 6-bit channels expand by repeating their top bits, so that full intensity stays 255.
void Expand565(unsigned int c, int Out[3]) {
    const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    Out[0] = r << 3 | r >> 2;
    Out[1] = g << 2 | g >> 4;
    Out[2] = b << 3 | b >> 2;
}

// The four colours of a colour block.
void ColorPalette(uint64_t Block, bool AllowThreeColor, unsigned char Palette[4][3]) {
    const unsigned int c0 = Block & 0xFFFF, c1 = (Block >> 16) & 0xFFFF;
    int P0[3], P1[3];
    Expand565(c0, P0);
    Expand565(c1, P1);
    // The packed words themselves are compared, not the expanded colours. Only Dxt1 lets their
    // order select three colours plus black; the other formats use four in either order.
    const bool Four = !AllowThreeColor || c0 > c1;
    for (int k = 0; k < 3; k++) {
        Palette[0][k] = static_cast<unsigned char>(P0[k]);
        Palette[1][k] = static_cast<unsigned char>(P1[k]);
        if (Four) {
            // Adding 1 before dividing by 3 rounds to the nearest value: ends 10 and 11 give 32 /
            // 3 = 10 here and 33 / 3 = 11 in the next entry.
            Palette[2][k] = static_cast<unsigned char>((2 * P0[k] + P1[k] + 1) / 3);
            Palette[3][k] = static_cast<unsigned char>((P0[k] + 2 * P1[k] + 1) / 3);
        } else {
            Palette[2][k] = static_cast<unsigned char>((P0[k] + P1[k] + 1) / 2);
            Palette[3][k] = 0;
        }
    }
}

void Dxt5AlphaPalette(uint64_t Block, unsigned char Palette[8]) {
    const int a0 = Block & 0xFF, a1 = (Block >> 8) & 0xFF;
    Palette[0] = static_cast<unsigned char>(a0);
    Palette[1] = static_cast<unsigned char>(a1);
    // The order of the end points chooses the mode. With 255 and 0 there are six steps between
    // them, from 1530 / 7 = 218 down to 255 / 7 = 36; otherwise there are four steps plus fixed 0
    // and 255.
    if (a0 > a1) {
        for (int i = 2; i < 8; i++) {
            Palette[i] = static_cast<unsigned char>(((8 - i) * a0 + (i - 1) * a1) / 7);
        }
    } else {
        for (int i = 2; i < 6; i++) {
            Palette[i] = static_cast<unsigned char>(((6 - i) * a0 + (i - 1) * a1) / 5);
        }
        Palette[6] = 0;
        Palette[7] = 255;
    }
}

// Turns the four Bits-wide row groups at the bottom of Field upside down for a block with
// Rows used rows: all four reversed, or the outer used rows exchanged for 2 or 3.
uint64_t FlipRowGroups(uint64_t Field, int Bits, int Rows) {
    const uint64_t Mask = (uint64_t(1) << Bits) - 1;
    uint64_t g[4];
    for (int r = 0; r < 4; r++) {
        g[r] = (Field >> (Bits * r)) & Mask;
    }
    // For fewer than four rows the unused groups stay where they are, since the decoder reads used
    // rows from group 0 up.
    if (Rows >= 4) {
        std::swap(g[0], g[3]);
        std::swap(g[1], g[2]);
    } else if (Rows == 3) {
        std::swap(g[0], g[2]);
    } else if (Rows == 2) {
        std::swap(g[0], g[1]);
    }
    // Keeps bits above the four groups. Groups of 16 bits fill the whole word and need the
    // separate case, because shifting a 64-bit value by 64 is undefined.
    uint64_t Out = Bits * 4 >= 64 ? 0 : Field & ~((uint64_t(1) << (Bits * 4)) - 1);
    for (int r = 0; r < 4; r++) {
        Out |= g[r] << (Bits * r);
    }
    return Out;
}

} // namespace

uint64_t EncodeDXTColorBlock(int Columns, int Rows, int PixelStride, int64_t RowStride, const unsigned char *First) {
    int Min[3] = {255, 255, 255}, Max[3] = {0, 0, 0};
    for (int r = 0; r < Rows; r++) {
        const unsigned char *p = First + r * RowStride;
        for (int c = 0; c < Columns; c++, p += PixelStride) {
            for (int k = 0; k < 3; k++) {
                Min[k] = std::min<int>(Min[k], p[k]);
                Max[k] = std::max<int>(Max[k], p[k]);
            }
        }
    }
    // The channel with the widest range leads and its extremes become the end points; on a tie the
    // earlier channel stays.
    int Lead = 0;
    if (Max[1] - Min[1] > Max[Lead] - Min[Lead]) {
        Lead = 1;
    }
    if (Max[2] - Min[2] > Max[Lead] - Min[Lead]) {
        Lead = 2;
    }
    int E0[3], E1[3];
    E0[Lead] = Max[Lead];
    E1[Lead] = Min[Lead];

    // Least-squares line of every other channel over the leading one, evaluated at the ends.
    const int64_t N = static_cast<int64_t>(Columns) * Rows;
    int64_t Sx = 0, Sxx = 0;
    for (int r = 0; r < Rows; r++) {
        const unsigned char *p = First + r * RowStride;
        for (int c = 0; c < Columns; c++, p += PixelStride) {
            Sx += p[Lead];
            Sxx += p[Lead] * p[Lead];
        }
    }
    // D is zero only when the leading channel is constant. Then no other channel varies either,
    // and the equal Min and Max test below skips the division.
    const int64_t D = N * Sxx - Sx * Sx;
    for (int j = 0; j < 3; j++) {
        if (j == Lead) {
            continue;
        }
        if (Max[j] == Min[j]) {
            E0[j] = E1[j] = Max[j];
            continue;
        }
        int64_t Sy = 0, Sxy = 0;
        for (int r = 0; r < Rows; r++) {
            const unsigned char *p = First + r * RowStride;
            for (int c = 0; c < Columns; c++, p += PixelStride) {
                Sy += p[j];
                Sxy += p[Lead] * p[j];
            }
        }
        // A / D is the line's value at zero and B / D its slope. Two pixels with lead 0 and 100
        // and other channel 10 and 60 give D = 10000, A = 100000, B = 5000, so the ends are 60 and
        // 10. The clamp is needed because a fitted line can leave 0..255.
        const int64_t A = Sy * Sxx - Sxy * Sx, B = N * Sxy - Sy * Sx;
        E0[j] = static_cast<int>(std::clamp<int64_t>((A + B * E0[Lead]) / D, 0, 255));
        E1[j] = static_cast<int>(std::clamp<int64_t>((A + B * E1[Lead]) / D, 0, 255));
    }

    // Pixels are matched against the end points before they are cut to 5:6:5, so the indices do
    // not see that rounding.
    int Palette[4][3];
    for (int k = 0; k < 3; k++) {
        Palette[0][k] = E0[k];
        Palette[1][k] = E1[k];
        Palette[2][k] = (2 * E0[k] + E1[k]) / 3;
        Palette[3][k] = (E0[k] + 2 * E1[k]) / 3;
    }
    uint32_t Indices = 0;
    for (int r = 0; r < Rows; r++) {
        const unsigned char *p = First + r * RowStride;
        for (int c = 0; c < Columns; c++, p += PixelStride) {
            int Best = 0, BestDist = 1 << 30;
            for (int i = 0; i < 4; i++) {
                int Dist = 0;
                for (int k = 0; k < 3; k++) {
                    const int d = p[k] - Palette[i][k];
                    Dist += d * d;
                }
                // The strict comparison keeps the lowest index when two palette entries are
                // equally near.
                if (Dist < BestDist) {
                    BestDist = Dist;
                    Best = i;
                }
            }
            Indices |= static_cast<uint32_t>(Best) << (8 * r + 2 * c);
        }
    }

    // Truncates each channel to its top 5, 6 or 5 bits: (255, 128, 8) packs to 0xFC01.
    unsigned int c0 = (E0[0] & 0xF8) << 8 | (E0[1] & 0xFC) << 3 | E0[2] >> 3;
    unsigned int c1 = (E1[0] & 0xF8) << 8 | (E1[1] & 0xFC) << 3 | E1[2] >> 3;
    if (c0 == c1) {
        // Both ends quantise alike: nudge green's low bit to keep colour 0 above colour 1,
        // and point every pixel at whichever end still holds the exact colour.
        Indices = (c0 & 0x20) ? 0u : 0x55555555u;
        c0 |= 0x20;
        c1 &= ~0x20u;
    } else if (c0 < c1) {
        // The ends can come out reversed when, for example, red falls while the leading green
        // rises. Swapping them exchanges entries 0 with 1 and 2 with 3, so flipping the low bit of
        // each index keeps every pixel's colour.
        std::swap(c0, c1);
        Indices ^= 0x55555555u;
    }
    return ColorBlock(c0, c1, Indices);
}

// The smallest and largest sample of a block.
static void SampleRange(int Columns, int Rows, int PixelStride, int64_t RowStride, const unsigned char *First, int *Min,
                        int *Max) {
    int m = 255, M = 0;
    for (int r = 0; r < Rows; r++) {
        const unsigned char *p = First + r * RowStride;
        for (int c = 0; c < Columns; c++, p += PixelStride) {
            m = std::min<int>(m, *p);
            M = std::max<int>(M, *p);
        }
    }
    *Min = m;
    *Max = M;
}

// Each sample's nearest of the evenly spaced steps from m to M (M > m), mapped through
// IndexOfStep and packed at Bits per pixel, four pixels a row.
static uint64_t StepIndices(int Columns, int Rows, int PixelStride, int64_t RowStride, const unsigned char *First, int m,
                            int M, const int *IndexOfStep, int Bits) {
    const int Steps = (1 << Bits) - 1;
    const int Range = M - m;
    uint64_t Field = 0;
    for (int r = 0; r < Rows; r++) {
        const unsigned char *p = First + r * RowStride;
        for (int c = 0; c < Columns; c++, p += PixelStride) {
            // Half the range is added to round to the nearest step: m 100, M 130 and sample 112
            // with 3 steps give (36 + 15) / 30 = 1. Samples must lie within m..M, or t would index
            // outside the table.
            const int t = ((*p - m) * Steps + Range / 2) / Range;
            Field |= static_cast<uint64_t>(IndexOfStep[t]) << (4 * Bits * r + Bits * c);
        }
    }
    return Field;
}

uint64_t EncodeGrayDXTColorBlock(int Columns, int Rows, int PixelStride, int64_t RowStride, const unsigned char *First) {
    int m, M;
    SampleRange(Columns, Rows, PixelStride, RowStride, First, &m, &M);
    // Brings the extremes to 5-bit levels: 255 gives 15841 / 510 = 31 and 128 gives 7967 / 510 =
    // 15.
    int c = (62 * M + 31) / 510, d = (62 * m + 31) / 510;
    // Equal levels would lose the four-colour order, and a flat block would make StepIndices
    // divide by zero, so level and sample range are widened together. A flat 100 has level 12: c
    // becomes 13, M becomes 101, and every pixel takes colour 1, still level 12. At level 31 there
    // is no room above, so the lower end moves instead.
    if (c == d) {
        if (d == 31) {
            d = 30;
            m--;
        } else {
            c = d + 1;
            M++;
        }
    }
    // Green has one bit more: fill it like the decoder's replication so that grey stays grey.
    const unsigned int Color0 = c << 11 | ((c << 1) | (c >> 4)) << 5 | c;
    const unsigned int Color1 = d << 11 | ((d << 1) | (d >> 4)) << 5 | d;
    // Steps run from dark to light, but colour 1 is the dark end and entry 3 is the blend nearer
    // to it, hence 1, 3, 2, 0.
    static const int IndexOfStep[4] = {1, 3, 2, 0};
    const uint32_t Indices = uint32_t(StepIndices(Columns, Rows, PixelStride, RowStride, First, m, M, IndexOfStep, 2));
    return ColorBlock(Color0, Color1, Indices);
}

uint64_t EncodeDXT5AlphaBlock(int Columns, int Rows, int PixelStride, int64_t RowStride, const unsigned char *First) {
    int m, M;
    SampleRange(Columns, Rows, PixelStride, RowStride, First, &m, &M);
    // Eight-value mode needs the first end strictly above the second, and StepIndices needs a
    // range above zero. The moved end is one no pixel uses, so a flat block keeps its exact alpha.
    if (m == M) {
        if (m == 255) {
            m = 254;
        } else {
            M = m + 1;
        }
    }
    // The lowest step is the second end point, index 1. Palette entries 2 to 7 fall from the high
    // end to the low one, so rising steps count down from 7 to 2 before index 0.
    static const int IndexOfStep[8] = {1, 7, 6, 5, 4, 3, 2, 0};
    const uint64_t Field = StepIndices(Columns, Rows, PixelStride, RowStride, First, m, M, IndexOfStep, 3);
    return static_cast<uint64_t>(M) | static_cast<uint64_t>(m) << 8 | Field << 16;
}

bool FlipCompressedImage(unsigned char *Data, int Width, int Height, cFormat::Enum Format) {
    const int BlockBytes = cFormat::BytesPerBlock(Format);
    // Heights such as 6 are refused because turning them over would move pixel rows across block
    // borders, which cannot be done without recoding.
    if (BlockBytes == 0 || Width < 1 || Height < 1 || (Height > 4 && Height % 4 != 0)) {
        return false;
    }
    const int64_t RowBytes = static_cast<int64_t>((Width + 3) / 4) * BlockBytes;
    const int BlockRows = (Height + 3) / 4;
    if (Height > 4) {
        // With an odd number of block rows the middle one stays in place; the loop below still
        // turns its inner rows.
        for (int a = 0, b = BlockRows - 1; a < b; a++, b--) {
            std::swap_ranges(Data + a * RowBytes, Data + (a + 1) * RowBytes, Data + b * RowBytes);
        }
    }
    const int Rows = Height >= 4 ? 4 : Height;
    const int64_t Blocks = RowBytes / BlockBytes * BlockRows;
    for (int64_t i = 0; i < Blocks; i++) {
        unsigned char *Block = Data + i * BlockBytes;
        // The colour part is the last 8 bytes of a block in each format: offset 0 for Dxt1, 8 when
        // alpha comes first.
        unsigned char *Color = Block + BlockBytes - 8;
        const uint64_t c = Load64(Color);
        // Only index rows move; the end points in the low 32 bits stay, so flipping loses no
        // quality.
        Store64(Color, (c & 0xFFFFFFFFu) | FlipRowGroups(c >> 32, 8, Rows) << 32);
        if (Format == cFormat::Dxt3) {
            Store64(Block, FlipRowGroups(Load64(Block), 16, Rows));
        } else if (Format == cFormat::Dxt5) {
            const uint64_t v = Load64(Block);
            // The low 16 bits are the alpha end points and stay put; above them lie four rows of
            // 12 index bits.
            Store64(Block, (v & 0xFFFF) | FlipRowGroups(v >> 16, 12, Rows) << 16);
        }
    }
    return true;
}

bool cImage::Compress() {
    cFormat::Enum Target;
    if (Format == cFormat::R8 || Format == cFormat::Rgb8) {
        Target = cFormat::Dxt1;
    } else if (Format == cFormat::Rgba8) {
        Target = cFormat::Dxt5;
    } else {
        return false;
    }
    const int Levels = StoredLevels();
    unsigned char *Out = AllocImageBytes(GetMipMappedSize(0, Levels, Target));
    if (Out == nullptr) {
        return false;
    }
    const int Bpp = cFormat::BytesPerPixel(Format);
    const unsigned char *Src = Pixels;
    unsigned char *Dst = Out;
    for (int Level = 0; Level < Levels; Level++) {
        const int w = std::max(1, Width >> Level), h = std::max(1, Height >> Level);
        const int64_t RowStride = static_cast<int64_t>(w) * Bpp;
        for (int s = SliceCount(Level); s > 0; s--) {
            for (int y = 0; y < h; y += 4) {
                for (int x = 0; x < w; x += 4) {
                    // Blocks at the right and last rows may be partly filled: a width of 6 gives
                    // one block of 4 columns and one of 2.
                    const int Cols = std::min(4, w - x), Rows = std::min(4, h - y);
                    const unsigned char *p = Src + y * RowStride + static_cast<int64_t>(x) * Bpp;
                    if (Format == cFormat::R8) {
                        Store64(Dst, EncodeGrayDXTColorBlock(Cols, Rows, 1, RowStride, p));
                    } else if (Format == cFormat::Rgb8) {
                        Store64(Dst, EncodeDXTColorBlock(Cols, Rows, 3, RowStride, p));
                    } else {
                        // Alpha goes first, as the format requires. The encoder gets the address
                        // of the first alpha byte and the same pixel stride of 4.
                        Store64(Dst, EncodeDXT5AlphaBlock(Cols, Rows, 4, RowStride, p + 3));
                        Dst += 8;
                        Store64(Dst, EncodeDXTColorBlock(Cols, Rows, 4, RowStride, p));
                    }
                    Dst += 8;
                }
            }
            // Src moves on by whole slices while Dst has already advanced block by block.
            Src += GetImageSize(Format, w, h, 1, 1);
        }
    }
    Adopt(Out, Target);
    return true;
}

bool cImage::Uncompress() {
    if (!cFormat::IsDxt(Format) || Pixels == nullptr) {
        return false;
    }
    const auto PowerOfTwo = [](int v) { return v > 0 && (v & (v - 1)) == 0; };
    // Must run before StoredLevels is read, so that the buffer size and the loop both count the
    // levels that remain.
    if (!PowerOfTwo(Width) || !PowerOfTwo(Height)) {
        RemoveMipMaps();
    }
    const cFormat::Enum Target = Format == cFormat::Dxt1 ? cFormat::Rgb8 : cFormat::Rgba8;
    const int Levels = StoredLevels();
    unsigned char *Out = AllocImageBytes(GetMipMappedSize(0, Levels, Target));
    if (Out == nullptr) {
        return false;
    }
    const int Bpp = cFormat::BytesPerPixel(Target);
    const int BlockBytes = cFormat::BytesPerBlock(Format);
    const unsigned char *Src = Pixels;
    unsigned char *Dst = Out;
    for (int Level = 0; Level < Levels; Level++) {
        const int w = std::max(1, Width >> Level), h = std::max(1, Height >> Level);
        const int64_t RowStride = static_cast<int64_t>(w) * Bpp;
        for (int s = SliceCount(Level); s > 0; s--) {
            for (int y = 0; y < h; y += 4) {
                // Here Src advances block by block, also for partly used ones, and Dst by whole
                // slices: the reverse of Compress.
                for (int x = 0; x < w; x += 4, Src += BlockBytes) {
                    const uint64_t Color = Load64(Src + BlockBytes - 8);
                    unsigned char Palette[4][3];
                    ColorPalette(Color, Format == cFormat::Dxt1, Palette);
                    const uint64_t Alpha = Format == cFormat::Dxt1 ? 0 : Load64(Src);
                    unsigned char AlphaPalette[8];
                    if (Format == cFormat::Dxt5) {
                        Dxt5AlphaPalette(Alpha, AlphaPalette);
                    }
                    // Pixels of an edge block that lie outside the image are dropped; writing them
                    // would spill into the next row or past the buffer.
                    const int Cols = std::min(4, w - x), Rows = std::min(4, h - y);
                    for (int r = 0; r < Rows; r++) {
                        unsigned char *p = Dst + (y + r) * RowStride + static_cast<int64_t>(x) * Bpp;
                        for (int c = 0; c < Cols; c++, p += Bpp) {
                            // The index word sits above the two 16-bit colours, hence the offset
                            // of 32.
                            const unsigned char *rgb = Palette[(Color >> (32 + 8 * r + 2 * c)) & 3];
                            p[0] = rgb[0];
                            p[1] = rgb[1];
                            p[2] = rgb[2];
                            if (Format == cFormat::Dxt3) {
                                // Multiplying by 17 spreads 4 bits evenly over the byte range: 8
                                // gives 136 and 15 gives 255.
                                p[3] = static_cast<unsigned char>(((Alpha >> (16 * r + 4 * c)) & 15) * 17);
                            } else if (Format == cFormat::Dxt5) {
                                p[3] = AlphaPalette[(Alpha >> (16 + 12 * r + 3 * c)) & 7];
                            }
                        }
                    }
                }
            }
            Dst += static_cast<int64_t>(h) * RowStride;
        }
    }
    Adopt(Out, Target);
    return true;
}

} // namespace comms
