#include "comms/image/cImageCodecs.h"

#include "comms/core/cIO.h"
#include "comms/image/cCodecBmp.h"
#include "comms/image/cCodecDds.h"
#include "comms/image/cCodecJpeg.h"
#include "comms/image/cCodecPng.h"
#include "comms/image/cCodecTga.h"
#include "comms/image/tiff_io.h"

namespace comms {

namespace {

// One instance per codec class, alive until the program ends as the registry requires.
template <class Codec> cIO::ImageCodec *Instance() {
    static Codec c;
    return &c;
}

} // namespace

void RegisterImageCodecs() {
    cIO::AddCodec("Dds", Instance<cCodecDds>());
    cIO::AddCodec("Bmp", Instance<cCodecBmp>());
    cIO::AddCodec("Jpg", Instance<cCodecJpeg>());
    cIO::AddCodec("Tga", Instance<cCodecTga>());
    cIO::AddCodec("Png", Instance<cCodecPng>());
    // "TIF", "TIFF" and "EXR".
    AddTiffCodec();
}

} // namespace comms
