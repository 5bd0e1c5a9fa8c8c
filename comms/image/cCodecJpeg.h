// comms::cCodecJpeg: the file hub's "Jpg" codec over libjpeg.
//
// Decode reads R8 (grey), Rgb8 or Rgba8 (four-component files) from the cFile's bytes at
// its position; Encode appends a baseline JPEG of an R8 or Rgb8 image to the cFile. Rows
// are turned between the file's top-down order and the image's bottom-up order.
// Safe on untrusted input: corrupt or truncated data answers false (the image left empty),
// never stops the program. No global state: calls may run on several threads at once.
#pragma once

#include "comms/core/cIO.h"

namespace comms {

class cCodecJpeg : public cIO::ImageCodec {
public:
    // Quality (0..100) of every encode.
    static int Quality;

    // False, image empty, for data that is not a complete JPEG of 1, 3 or 4 components.
    bool Decode(const cFile &File, cImage *Image) override;
    // False for formats other than R8 and Rgb8, or when the library fails; File then
    // keeps what it held before.
    bool Encode(const cImage &Image, cFile *File) override;
};

} // namespace comms
