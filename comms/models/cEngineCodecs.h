// Registration of the engine's model, animation and camera codecs with the file hub, which
// sits below this library and cannot name them itself.
#pragma once

namespace comms {

// Registers the engine's codecs, each first of its kind (the hub tries them in registration
// order for a path without an extension): the model codecs "cModel", "Md5Mesh" and "Obj",
// the animation codecs "cAnim" and "Md5Anim" and the camera codec "cCamera". Names already taken are left as they are, so
// later calls change nothing. Start-up only (main thread).
void RegisterEngineCodecs();

} // namespace comms
