// Fresh multi-megabyte blocks are filled page by page; asking for large pages first turns
// thousands of page faults into a few, which dominates reading and writing big files.
#pragma once

#include <cstddef>

namespace comms {

// Asks for large pages over the whole 2 MB pages inside the block; a hint only, nothing for
// blocks under 4 MB or where the system does not offer them.
void AdviseLargePages(void *Block, size_t Bytes);

} // namespace comms
