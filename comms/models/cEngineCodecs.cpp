/*
 * Hands the file hub one long-lived object for each of the engine's codecs.
 */
#include "comms/models/cEngineCodecs.h"

#include "comms/core/cIO.h"
#include "comms/models/cCodecAnim.h"
#include "comms/models/cCodecCamera.h"
#include "comms/models/cCodecMd5.h"
#include "comms/models/cCodecModel.h"
#include "comms/models/cCodecObj.h"

namespace comms {

void RegisterEngineCodecs() {
    // Alive until the program ends, as the registry requires.
    static cCodecModel Model;
    static cCodecMd5Model Md5Mesh;
    static cCodecObj Obj;
    static cCodecMd5Anim Md5Anim;
    static cCodecAnim Anim;
    static cCodecCamera Camera;
    // The order of the calls matters within a kind: cModel is tried before Md5Mesh and Obj, and
    // cAnim before Md5Anim.
    cIO::AddCodec("cModel", &Model);
    cIO::AddCodec("Md5Mesh", &Md5Mesh);
    cIO::AddCodec("Obj", &Obj);
    cIO::AddCodec("cAnim", &Anim);
    cIO::AddCodec("Md5Anim", &Md5Anim);
    cIO::AddCodec("cCamera", &Camera);
}

} // namespace comms
