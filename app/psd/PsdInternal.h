// Helpers shared by the PSD reader, writer and codec.
#pragma once

#include <cstdint>

class BinStream;

namespace psd_detail {

// Reads n bytes into Data in pieces; false when the stream delivered fewer.
bool ReadAll(BinStream *In, unsigned char *Data, uint64_t n);
// Inflates a zlib stream of SrcSize bytes into exactly DstSize bytes; false otherwise.
bool Inflate(const unsigned char *Src, uint64_t SrcSize, unsigned char *Dst, uint64_t DstSize);
// Undoes the per-row difference coding of ZIP-with-prediction channels (16-bit samples still
// big-endian).
void UndoRowDelta(unsigned char *Plane, int w, int h, int BytesPerSample);
// Turns big-endian 16-bit samples into host order in place.
void BigEndianToHost16(unsigned char *Plane, uint64_t Samples);
// The fewest PackBits bytes that can decode to Decoded bytes.
uint64_t MinPackBitsBytes(uint64_t Decoded);
// The colour operation of a key (first character in the high byte); 0 when unknown.
int BlendOpOfKey(unsigned int Key);
// The key of a colour operation (first character in the high byte); "norm" when it has none.
unsigned int KeyOfBlendOp(int Op);

} // namespace psd_detail
