#pragma once

// A zlib stream holding exactly the bytes zlib 1.2.13 gives at level 6 with a 32 KB window,
// memLevel 8 and the filtered or default strategy, when the data is handed to deflate() in
// calls of Step bytes and then finished with an empty Z_FINISH call. The PNG writer feeds
// rows that way and its files must not change.
// Most of deflate's time is the longest-match search. Here it runs for every position on
// worker threads, segment by segment, ahead of one replay thread that takes zlib's lazy
// choices, block cuts, trees and bits in order. Put is called from one thread; the object
// keeps a copy of all the data (Total bytes, below 2 GB) until it is destroyed.
#include <cstddef>
#include <memory>
#include <vector>

namespace comms {

class cLazyDeflate {
public:
    // Total: the bytes that will come; Step: the bytes of each deflate call (the last may be
    // shorter); Filtered: Z_FILTERED, else the default strategy; Workers: search threads
    // (0 or threads that cannot start: the replay searches itself).
    cLazyDeflate(size_t Total, size_t Step, bool Filtered, int Workers);
    ~cLazyDeflate();
    cLazyDeflate(const cLazyDeflate &) = delete;
    cLazyDeflate &operator=(const cLazyDeflate &) = delete;

    // Appends the next Count bytes. False when they would pass Total.
    bool Put(const unsigned char *Data, size_t Count);
    // Waits for the stream and hands it over (header, blocks, Adler-32). False, with Out
    // untouched, when fewer than Total bytes came.
    bool Finish(std::vector<unsigned char> *Out);

    struct State; // shared with the threads; defined in the .cpp

private:
    std::unique_ptr<State> m_State;
};

} // namespace comms
