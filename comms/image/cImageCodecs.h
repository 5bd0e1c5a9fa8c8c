// Registration of the engine's built-in image codecs with the file hub.
#pragma once

namespace comms {

// Registers the built-in image codecs once, in the order the hub tries them for a path
// without an extension. Later calls change nothing. Start-up only (main thread).
void RegisterImageCodecs();

} // namespace comms
