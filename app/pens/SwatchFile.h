// Colour swatch files: big-endian 16-bit words, a version (0, 1 or 2), a count and that many
// records (colour space, four components, and in version 2 a name of 16-bit characters).
// RGB (space 0) and grey (space 8) swatches become opaque packed colours (0xAARRGGBB);
// records of other spaces are read and dropped. Written files are version 1 of RGB swatches.
//
// Pure functions on memory: safe on untrusted bytes, any thread.
#pragma once

#include "app/core/DynArray.h"

#include <cstddef>
#include <cstdint>

class MemoryBinStream;

// The swatches of a whole file's bytes, in file order, replacing Out. False with one log line
// naming Name, Out untouched, when the data is empty, the version is above 2, or the data
// ends before the count's records (a name included) or memory runs out. Bytes after the
// last record are ignored.
bool ReadSwatches(const uint8_t *Data, size_t Size, DynArray<unsigned int> &Out, const char *Name);

// Appends the version 1 file of the swatches to Out: each channel byte written twice (c x 257),
// the fourth byte not stored. False with a log line when there are more swatches than a
// 16-bit count holds (nothing written) or memory ran out.
bool WriteSwatches(const DynArray<unsigned int> &Swatches, MemoryBinStream &Out);
