// comms::cCodecDds: DirectDraw Surface files for the file hub ("Dds").
//
// 2D images, volumes and cube maps with all their mip levels, in the 8-bit, 16-bit,
// half-float, float and DXT formats. A 2D image is stored top row first and turned to row 0
// at the bottom on reading (a DXT image whose sides are not multiples of 4 cannot be turned
// and keeps the file's order); volume slices and cube faces keep the file's row order.
// Safe on untrusted input: the header's measures are checked against the file size in
// 64-bit arithmetic before anything is allocated, and a failed decode leaves the image
// empty. Writes no log lines of its own (the hub logs the outcome).
#pragma once

#include "comms/core/cIO.h"

namespace comms {

class cCodecDds : public cIO::ImageCodec {
public:
    // Reads from the file's position; false for a foreign, short or unsupported file.
    bool Decode(const cFile &File, cImage *Image) override;
    // Appends the file's bytes; false for Rgb16, Rgb16f, Rgb32f, Rgbe8, Rgb565, Rgba4,
    // Rgb10a2, the depth formats and an empty image.
    bool Encode(const cImage &Image, cFile *File) override;
};

} // namespace comms
