// comms::cCodecTga: Targa images for the file hub ("Tga").
//
// Reads 8-bit grey, 8-bit colour-mapped (24 or 32-bit map entries), 16, 24 and 32-bit true
// colour, plain or run-length coded, bottom-up or top-down, into R8, Rgb8 or Rgba8 with row
// 0 at the bottom. Writes R8 (with a grey colour map), Rgb8 and Rgba8 bottom-up, uncoded.
// Safe on untrusted input: the id, the colour map, every index and every run are checked
// against the header and the file; a failed decode leaves the image empty. Writes no log
// lines (the hub logs the outcome).
#pragma once

#include "comms/image/cStreamedImageCodec.h"

namespace comms {

class cCodecTga : public cStreamedImageCodec {
public:
    // Reads from the file's position; false for a damaged, short or unsupported file,
    // including run-length data that ends before the image is full.
    bool Decode(const cFile &File, cImage *Image) override;
    // Appends the file's bytes; false for formats other than R8, Rgb8 and Rgba8.
    bool Encode(const cImage &Image, cFile *File) override;
    // As Encode, straight to the file.
    bool EncodeTo(const cImage &Image, cFileWriter *Writer) override;
};

} // namespace comms
