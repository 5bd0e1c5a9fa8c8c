// DXT block coders used by cImage::Compress, Uncompress and Flip.
//
// A block covers 4 x 4 pixels, block rows from the bottom like the image's rows; inside a
// block pixel (r, c) is row r, column c. Colour block (8 bytes): colour 0 and colour 1 as
// 5:6:5 words, then a 32-bit index word with 2 bits per pixel at bit 8r + 2c. Dxt3 puts four
// 16-bit alpha row words before it (4 bits per pixel at bit 4c), Dxt5 two alpha endpoints
// and a 48-bit index field (3 bits per pixel at bit 12r + 3c). All little-endian.
#pragma once

#include "comms/image/cFormat.h"

#include <cstdint>

namespace comms {

// Each encoder codes the Columns x Rows (1..4 each) pixels at First, PixelStride bytes
// apart in a row and RowStride bytes between rows, and answers the block's 8 bytes as a
// little-endian 64-bit value. Pixels outside the covered part get index 0.

// 8-bit RGB at First[0..2]. Colour 0 always ends up greater than colour 1 (four-colour mode).
uint64_t EncodeDXTColorBlock(int Columns, int Rows, int PixelStride, int64_t RowStride, const unsigned char *First);
// One 8-bit grey sample per pixel.
uint64_t EncodeGrayDXTColorBlock(int Columns, int Rows, int PixelStride, int64_t RowStride, const unsigned char *First);
// One 8-bit alpha sample per pixel, eight-value mode.
uint64_t EncodeDXT5AlphaBlock(int Columns, int Rows, int PixelStride, int64_t RowStride, const unsigned char *First);

// Turns one level, face or slice of Width x Height pixels upside down in place by reversing
// block rows and the rows inside blocks. Heights 1, 2, 3 and multiples of 4 can be flipped
// this way; any other height answers false and changes nothing.
bool FlipCompressedImage(unsigned char *Data, int Width, int Height, cFormat::Enum Format);

} // namespace comms
