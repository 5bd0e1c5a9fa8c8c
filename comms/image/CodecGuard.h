// The edge of every image codec towards outside data (not part of any codec's interface).
#pragma once

#include "comms/core/cBadAlloc.h"
#include "comms/core/cFile.h"
#include "comms/image/cImage.h"

namespace comms {

// Runs a decoder: a file that needs more memory than there is answers false like any other
// bad file, and a refused file leaves the image empty.
inline bool DecodeGuarded(bool (*Decode)(const cFile &, cImage *), const cFile &File, cImage *Image) {
    const bool Done = FalseOnBadAlloc("Can't decode image", [&] { return Decode(File, Image); });
    if (!Done && Image != nullptr) {
        Image->Free();
    }
    return Done;
}

inline bool EncodeGuarded(bool (*Encode)(const cImage &, cFile *), const cImage &Image, cFile *File) {
    return FalseOnBadAlloc("Can't encode image", [&] { return Encode(Image, File); });
}

} // namespace comms
