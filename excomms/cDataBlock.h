// comms::cDataBlock: a read-ahead block over a cData, for readers that take a few bytes at a
// time (STL facets, PLY values and lines). Bytes are read from the stream in large blocks; a
// reader may look at the held bytes directly (Bytes[At..End)). Belongs to one reader.
#pragma once

#include <cstddef>
#include <vector>

namespace comms {

class cData;

struct cDataBlock {
    explicit cDataBlock(cData &Data, size_t Size = size_t(1) << 16);

    // Moves the held bytes to the front and reads more after them, growing the block when it
    // is full (a line longer than the block); false when the stream gave nothing more.
    bool Refill();
    // Up to n bytes into Out (which must hold n); the count delivered.
    int Take(void *Out, int n);
    // The next byte (0..255) without / with taking it; -1 at the end of the data.
    int Peek() { return At < End || Refill() ? (unsigned char)Bytes[At] : -1; }
    int Get() { return At < End || Refill() ? (unsigned char)Bytes[At++] : -1; }
    // The bytes the stream and the block can still deliver.
    long long Left() const;

    cData &Data;
    std::vector<char> Bytes;
    size_t At = 0, End = 0;
};

} // namespace comms
