/*
 * Gives the file hub pointers to function-local static codecs, which are built once and live until
 * the program ends.
 */
#include "comms/image/cImageCodecsLib.h"

#include "comms/image/cCodecJpeg.h"
#include "comms/image/cCodecPng.h"
#include "comms/image/tiff_io.h"

namespace comms {

void RegisterLibraryImageCodecs() {
    static cCodecJpeg Jpeg;
    static cCodecPng Png;
    cIO::AddCodec("Jpg", &Jpeg);
    cIO::AddCodec("Png", &Png);
    AddTiffCodec();
}

} // namespace comms
