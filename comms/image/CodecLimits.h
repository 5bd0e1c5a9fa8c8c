// Plausibility bound shared by the image readers (not part of any codec's interface).
#pragma once

#include <cstdint>

namespace comms {

// Whether a file of FileBytes bytes may decode to PixelBytes bytes. Compressed image data
// cannot expand without bound (deflate stays below about 1:1032), so a header that promises
// far more pixels than the file could hold is refused before anything is allocated.
inline bool DecodedSizePlausible(int64_t PixelBytes, int64_t FileBytes) {
    if (PixelBytes < 0 || FileBytes < 0) {
        return false;
    }
    return PixelBytes / 2048 <= FileBytes + 512;
}

} // namespace comms
