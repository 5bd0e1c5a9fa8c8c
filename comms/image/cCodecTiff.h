// cCodecTiff: the file hub's codec for TIFF and EXR files, through tiff_io.
//
// Decode reads 8-bit files as R8..Rgba8, 16-bit as R16..Rgba16 and 32-bit float (and EXR)
// as R32f..Rgba32f, keeping the first four channels; rows are turned into the image's
// bottom-up order. It decodes the cFile's bytes (the extension of its name picks TIFF or
// EXR), or the file named by it when the cFile is empty.
// Encode writes the file named by the cFile itself (temporary file and rename) and leaves
// the cFile empty: 8-bit, 16-bit and float images as such, half floats as 32-bit floats.
// Safe on untrusted input; no state of its own.
#pragma once

#include "comms/core/cIO.h"

namespace comms {

class cCodecTiff : public cIO::ImageCodec {
public:
    // False, image empty, when the file cannot be read or its samples are not 8, 16 or 32 bits.
    bool Decode(const cFile &File, cImage *Image) override;
    // False for formats beyond Rgba32f, an unnamed file or a failed write.
    bool Encode(const cImage &Image, cFile *File) override;
};

} // namespace comms
