// Opening an FBX scene from a file's bytes, shared by the FBX codecs.
#pragma once

#include "platform/fbx/KFbxImporter.h"

namespace comms {

class cFile;

// Imports the file's bytes into a scene and runs Convert on it, answering its answer. False,
// with "Unable to open file ..." or "Unable to import file ..." logged, when the bytes do not
// import. The scene lives until Convert returns.
bool cCodecFbx_OpenScene(const cFile &File, bool (*Convert)(fbxsdk_2006_11_1::KFbxSdkManager *, fbxsdk_2006_11_1::KFbxScene *, void *),
                         void *Context);

} // namespace comms
