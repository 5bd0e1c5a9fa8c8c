#include "comms/core/cCoreHooks.h"
#include "excomms/cMeshLwo.h"

namespace comms {

bool cMeshLwo::Encode(cMeshConatainer &, cData *) {
    CoreWarning("cMeshLwo::Encode(): Writing LWO files is not available.");
    return false;
}

} // namespace comms
