// Buffer allocation shared by the image's files (not part of the image's interface).
#pragma once

#include <cstdint>

namespace comms {

// Array-new buffer of Size bytes, or null with an error in the log (Size -1 stands for a
// byte count that overflowed).
unsigned char *AllocImageBytes(int64_t Size);

} // namespace comms
