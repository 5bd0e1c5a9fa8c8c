#include "comms/image/cImageCodecs.h"

#include "comms/core/cIO.h"
#include "comms/image/cCodecBmp.h"
#include "comms/image/cCodecDds.h"
#include "comms/image/cCodecTga.h"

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
    cIO::AddCodec("Tga", Instance<cCodecTga>());
}

} // namespace comms
