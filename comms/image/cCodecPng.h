// comms::cCodecPng: the file hub's "Png" codec over libpng.
//
// Decode reads grey, grey and alpha, RGB and RGBA files of 8 and 16 bits into R8..Rgba8 or
// R16..Rgba16 (16-bit samples become little-endian), grey files of 1, 2 and 4 bits scaled
// to R8, and palette files of 1 to 8 bits into Rgb8 (transparency chunks are not applied).
// Encode appends a PNG of an R8..Rgba8 or R16..Rgba16 image to the cFile. Rows are turned
// between the file's top-down order and the image's bottom-up order. The file holds the
// bytes libpng writes with its default settings; rows are filtered on up to two helper
// threads while this thread compresses, and pictures of 1 MB and more have deflate's match
// search spread over one thread per core (cLazyDeflate).
// Safe on untrusted input: bad or truncated data answers false with the image left empty.
// No global state: calls may run on several threads at once.
#pragma once

#include "comms/image/cStreamedImageCodec.h"

namespace comms {

class cCodecPng : public cStreamedImageCodec {
public:
    // False, image empty, when the bytes at File's position are not a complete PNG.
    bool Decode(const cFile &File, cImage *Image) override;
    // False for other formats or when the library fails; File then keeps what it held.
    bool Encode(const cImage &Image, cFile *File) override;
    // As Encode, straight to the file.
    bool EncodeTo(const cImage &Image, cFileWriter *Writer) override;
};

} // namespace comms
