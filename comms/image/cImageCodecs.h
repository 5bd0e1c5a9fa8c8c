// Registration of the engine's built-in image codecs with the file hub.
#pragma once

namespace comms {

// Registers the built-in image codecs ("Dds", "Bmp", "Jpg", "Tga", "Png", then "TIF",
// "TIFF" and "EXR"), in the order the hub tries them for a path without an extension. Names
// already taken are left as they are, so later calls change nothing. Start-up only (main
// thread).
void RegisterImageCodecs();

} // namespace comms
