// Registration of the image codecs that sit on outside libraries.
#pragma once

namespace comms {

// Registers "Jpg" and "Png" and, through AddTiffCodec, "TIF", "TIFF" and "EXR" with the file
// hub. Names already taken are left as they are. Start-up only; later calls do nothing new.
void RegisterLibraryImageCodecs();

} // namespace comms
