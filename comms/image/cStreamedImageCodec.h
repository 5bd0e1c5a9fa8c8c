// comms::cStreamedImageCodec: an image codec that can also write its file straight to disk
// through a cFileWriter, in the bytes and order Encode would append them to a cFile.
// SaveImage uses it so that a picture's file is never held in memory whole.
#pragma once

#include "comms/core/cIO.h"

namespace comms {

class cFileWriter;

class cStreamedImageCodec : public cIO::ImageCodec {
public:
    // Writes the file's bytes to Writer. A codec that wants RGB also takes Rgba8 here and
    // drops the alpha row by row, giving the bytes of an Rgb8 copy. False when the image
    // cannot be encoded (before anything is written: the codec checks first); a failed
    // write shows in Writer->Failed().
    virtual bool EncodeTo(const cImage &Image, cFileWriter *Writer) = 0;
};

} // namespace comms
