// comms::Rescale: the resampling kernel behind cImage::Resize, for 8-bit, 16-bit and float
// samples (half floats go through the 16-bit instance with nearest sampling).
#pragma once

#include <cstdint>

namespace comms {

// Fills Dst (DstWidth * DstHeight * DstDepth pixels of Channels samples) from Src
// (SrcWidth * SrcHeight * SrcDepth pixels), slice by slice, row by row, left to right; all
// measures at least 1. Linear: target index i samples source coordinate
// (S - 1) / (N - 1) * i (N - 1 taken as 1 below 2), blended trilinearly, so the corner
// samples land on the corners; integer results are truncated. Nearest: source index
// i * (S - 1) / N.
template <typename T>
void Rescale(const T *Src, T *Dst, int SrcWidth, int SrcHeight, int SrcDepth, int DstWidth, int DstHeight,
             int DstDepth, int Channels, bool Linear);

extern template void Rescale<uint8_t>(const uint8_t *, uint8_t *, int, int, int, int, int, int, int, bool);
extern template void Rescale<uint16_t>(const uint16_t *, uint16_t *, int, int, int, int, int, int, int, bool);
extern template void Rescale<float>(const float *, float *, int, int, int, int, int, int, int, bool);

} // namespace comms
