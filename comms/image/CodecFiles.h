// Whole-file reads and safe writes for the codecs that handle files by name (not part of
// any codec's interface).
#pragma once

#include "comms/core/cList.h"

#include <cstddef>

namespace comms {

// Reads the whole file at Path into Bytes (replacing its content). False for a missing or
// unreadable file or one larger than 2 GB.
bool ReadWholeFile(const char *Path, cList<unsigned char> *Bytes);
// Replaces the file at Path with Size bytes through a temporary file and a rename, so a
// failed write leaves the old file as it was. False on any failure.
bool WriteWholeFile(const char *Path, const void *Data, size_t Size);

} // namespace comms
