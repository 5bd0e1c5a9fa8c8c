/*
 * Resamples by first turning each axis into a table of source offsets, one entry per target index,
 * and then walking the tables slice by slice, row by row. The offsets are already scaled by the
 * axis' stride, so the inner loops find a sample by adding three of them to Src. Nearest sampling
 * copies whole pixels, while linear sampling blends up to eight neighbours per channel as floats.
 */
#include "comms/image/Rescale.h"

#include <algorithm>
#include <vector>

namespace comms {

namespace {

struct Tap {
    int64_t i0, i1; // source indices, already multiplied by the axis' stride
    float f;        // weight of i1
};

// With S = 4 and N = 7 the scale is 3 / 6 = 0.5, so i = 3 gives s = 1.5, i0 = 1, i1 = 2 and f =
// 0.5. The last index gives s = 3, where i1 is held at 3 so that it never points past the axis.
std::vector<Tap> LinearTaps(int S, int N, int64_t Stride) {
    std::vector<Tap> Taps(static_cast<size_t>(N));
    const float Scale = static_cast<float>(S - 1) / static_cast<float>(N < 2 ? 1 : N - 1);
    for (int i = 0; i < N; i++) {
        const float s = Scale * static_cast<float>(i);
        const int i0 = std::min(S - 1, static_cast<int>(s));
        const int i1 = std::min(S - 1, i0 + 1);
        Taps[static_cast<size_t>(i)] = {i0 * Stride, i1 * Stride, s - static_cast<float>(i0)};
    }
    return Taps;
}

// The division truncates to a whole sample before the stride is applied; swapping the two would
// give offsets inside a pixel or row. For S = 5 and N = 8, i = 5 gives 5 * 4 / 8 = 2.
std::vector<int64_t> NearestTaps(int S, int N, int64_t Stride) {
    std::vector<int64_t> Taps(static_cast<size_t>(N));
    for (int i = 0; i < N; i++) {
        Taps[static_cast<size_t>(i)] = static_cast<int64_t>(i) * (S - 1) / N * Stride;
    }
    return Taps;
}

} // namespace

template <typename T>
void Rescale(const T *Src, T *Dst, int SrcWidth, int SrcHeight, int SrcDepth, int DstWidth, int DstHeight,
             int DstDepth, int Channels, bool Linear) {
    const int64_t PixelStride = Channels;
    const int64_t RowStride = PixelStride * SrcWidth;
    const int64_t SliceStride = RowStride * SrcHeight;
    if (!Linear) {
        const std::vector<int64_t> X = NearestTaps(SrcWidth, DstWidth, PixelStride);
        const std::vector<int64_t> Y = NearestTaps(SrcHeight, DstHeight, RowStride);
        const std::vector<int64_t> Z = NearestTaps(SrcDepth, DstDepth, SliceStride);
        for (const int64_t z : Z) {
            for (const int64_t y : Y) {
                for (const int64_t x : X) {
                    std::copy(Src + z + y + x, Src + z + y + x + Channels, Dst);
                    Dst += Channels;
                }
            }
        }
        return;
    }
    const std::vector<Tap> X = LinearTaps(SrcWidth, DstWidth, PixelStride);
    const std::vector<Tap> Y = LinearTaps(SrcHeight, DstHeight, RowStride);
    const std::vector<Tap> Z = LinearTaps(SrcDepth, DstDepth, SliceStride);
    for (const Tap &tz : Z) {
        for (const Tap &ty : Y) {
            const T *r00 = Src + tz.i0 + ty.i0, *r01 = Src + tz.i0 + ty.i1;
            const T *r10 = Src + tz.i1 + ty.i0, *r11 = Src + tz.i1 + ty.i1;
            for (const Tap &tx : X) {
                for (int c = 0; c < Channels; c++) {
                    // a + (b - a) f rather than a (1 - f) + b f: equal samples blend to
                    // exactly themselves, so truncation cannot lose one.
                    const auto Lerp = [](float a, float b, float f) { return a + (b - a) * f; };
                    const auto Row = [&](const T *r) {
                        return Lerp(static_cast<float>(r[tx.i0 + c]), static_cast<float>(r[tx.i1 + c]), tx.f);
                    };
                    float v = Lerp(Row(r00), Row(r01), ty.f);
                    // A source of depth 1 has weight 0 here, so flat images skip the second
                    // slice's four reads per channel.
                    if (tz.f != 0.0f) {
                        v = Lerp(v, Lerp(Row(r10), Row(r11), ty.f), tz.f);
                    }
                    *Dst++ = static_cast<T>(v);
                }
            }
        }
    }
}

template void Rescale<uint8_t>(const uint8_t *, uint8_t *, int, int, int, int, int, int, int, bool);
template void Rescale<uint16_t>(const uint16_t *, uint16_t *, int, int, int, int, int, int, int, bool);
template void Rescale<float>(const float *, float *, int, int, int, int, int, int, int, bool);

} // namespace comms
