#include "comms/models/cEngineCodecs.h"

#include "comms/core/cIO.h"
#include "comms/models/cCodecModel.h"

namespace comms {

void RegisterEngineCodecs() {
    // Alive until the program ends, as the registry requires.
    static cCodecModel Model;
    cIO::AddCodec("cModel", &Model);
}

} // namespace comms
